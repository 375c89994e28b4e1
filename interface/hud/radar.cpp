/*
 * Keeps the state of the radar overlay and turns it into textured quads over the floor's map.
 * make_radar creates the object once, joins it to the advance and draw lists and passes on the
 * mode, and set_mode picks the scale. From then on advance only adds time to the clocks and pings,
 * while draw works out the map's corner and cell size and calls build. build refreshes the cached
 * actor list, drops finished pings and refills the shared vertex and index vectors, which draw
 * then submits in one call.
 */
#include "interface/hud/radar.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "data/game_ports.h"
#include "interface/actors/actor.h"
#include "interface/core/cockpit.h"
#include "interface/core/implement.h"
#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "stratum/floor.h"
#include "vlib/fmath.h"
#include "vlib/scene_core.h"

namespace varune::Interface {

namespace detail_radar {

// The row number is the marker kind, so rows can't be reordered without changing what actors show.
// A limit of 4 (kinds 1 and 13) counts pings of the whole kind since the last reset, not pings per
// actor.
constexpr radar_mark_t kMarks[kRadarMarkKinds] = {
    {0x00000000u, 0.0f, 0, 0, false},           // 0: never drawn
    {0xFF00FF00u, 1.25f, 4, 1, false},          // 1
    {0xFFFFC000u, 0.75f, 0, 2, false},          // 2
    {0xFF00FF00u, 0.75f, 0, 2, false},          // 3
    {0xFFFF0000u, 0.75f, 0, 3, false},          // 4
    {0x60FF8000u, 0.75f, 0, 1, false},          // 5
    {0xFFFF8000u, 0.75f, 0, 1, false},          // 6
    {0xFFFF0000u, 0.75f, 0, 1, false},          // 7
    {0xFFFF0000u, 0.75f, INT32_MAX, 1, false},  // 8
    {0xFFFF0000u, 0.75f, 0, 1, false},          // 9
    {0xFFFF0000u, 2.0f, 0, 1, false},           // 10
    {0xFFFF0000u, 3.0f, 0, 1, false},           // 11
    {0xFFFFFFFFu, 0.75f, 0, 1, false},          // 12
    {0xFFFFFFFFu, 1.25f, 4, 1, true},           // 13
};

// The upper-left corner of an atlas quarter.
constexpr float kQuarterU[4] = {0.0f, 0.5f, 0.0f, 0.5f};
// Read with kQuarterU by the same index, row by row: shape 2 starts at u 0, v 0.5.
constexpr float kQuarterV[4] = {0.0f, 0.0f, 0.5f, 0.5f};

// Null when the owner, its floor record or the floor itself is missing; callers must test for it.
stratum::implement_t* radar_floor(implement_t* owner) {
  return owner && owner->record.floor ? owner->record.floor->get() : nullptr;
}

}  // namespace detail_radar
using namespace detail_radar;

// build relies on the null to skip an actor whose kind has no row.
const radar_mark_t* radar_mark(int kind) {
  return kind >= 0 && kind < kRadarMarkKinds ? &kMarks[kind] : nullptr;
}

// The object starts in mode 1 with scale 0, so it draws nothing until set_mode is called. The
// atlas is only named here; its picture is loaded by draw.
radar_t::radar_t(implement_t& core)
    : draw::node_t(kRadarDrawOrder, 1.0f),
      advancer::node_t(0),
      owner(&core),
      normal_scale(data::config_float(73, 5.0f)),
      max_scale(data::config_float(75, 8.0f)),
      fit_factor(data::config_float(74, 0.75f)) {
  const char* path = GetFilePath(CurrentDataPathTable, 18, "battle\\radar");
  atlas = std::make_shared<graphic::file_texture_t>(path ? std::string(path) : std::string());
}

// The scale is worked out only when the mode changes. Mode 3 without a usable floor size keeps the
// earlier scale.
void radar_t::set_mode(int m) {
  if (m == mode) return;
  const int old = mode;
  mode = m;
  stratum::implement_t* floor = radar_floor(owner);
  if (m == 2) {
    scale = normal_scale;
  } else if (m == 3 && floor && floor->width > 0 && floor->height > 0) {
    const float w = 1280.0f / static_cast<float>(floor->width) * fit_factor;
    const float h = 720.0f / static_cast<float>(floor->height) * fit_factor;
    // A floor of 100 by 100 cells with fit_factor 0.75 and max_scale 8 gives w 9.6 and h 5.4, so
    // 5.4 is the smallest and the scale becomes 5.
    scale = round_half_even(std::min({w, h, max_scale}));
  }
  // Only leaving mode 1 asks for a redraw of the map; a switch between modes 2 and 3 does not.
  if (old == 1 && floor) floor->radar.RedrawRadar();
}

// Lets a kind that has used up its limit ping again on later ping frames. Rings already running
// are left alone.
void radar_t::reset_pings(int kind) {
  // Kinds outside the mark table have no count.
  if (kind >= 0 && kind < kRadarMarkKinds) ping_counts[static_cast<std::size_t>(kind)] = 0;
}

// All clocks stand still while the step is not running, so rings and blinking freeze together.
// ping_clock is not wrapped here: however long it has run, build makes one ping frame of it and
// starts again from 0.
void radar_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  ping_clock += step.advance_time;
  for (ping_t& ping : pings) ping.t += step.advance_time;
  blink_clock += step.advance_time;
}

// Corners go in as upper left, upper right, lower left, lower right. Triangles 0-1-3 and 0-2-3
// wind in opposite directions, which is why draw turns culling off. Indices are 16 bits wide,
// enough for 16384 quads a frame.
inline void radar_t::quad(float l, float t, float r, float b, std::uint32_t colour, int shape) {
  const auto base = static_cast<std::uint16_t>(vertices.size());
  const float u = kQuarterU[shape], v = kQuarterV[shape];
  vertices.push_back({l, t, 0.0f, 1.0f, colour, u, v});
  vertices.push_back({r, t, 0.0f, 1.0f, colour, u + 0.5f, v});
  vertices.push_back({l, b, 0.0f, 1.0f, colour, u, v + 0.5f});
  vertices.push_back({r, b, 0.0f, 1.0f, colour, u + 0.5f, v + 0.5f});
  for (int k : {0, 1, 3, 0, 2, 3}) indices.push_back(static_cast<std::uint16_t>(base + k));
}

void radar_t::build(float ox, float oy, float c) {
  stratum::implement_t* floor = radar_floor(owner);
  const float w = floor ? static_cast<float>(floor->width) : 0.0f;
  const float h = floor ? static_cast<float>(floor->height) : 0.0f;
  // The list is rebuilt only when the registry's stamp moves; actors that have gone since are
  // caught by the expired test below. The stable sort puts higher kinds later, so they cover lower
  // ones, and keeps registry order within a kind.
  if (owner->actors_added != registry_stamp) {
    actors.clear();
    for (const auto& [unit, actor] : owner->actors) actors.push_back({actor, actor.get()});
    const auto kind_of = [](const entry_t& e) { return e.actor ? e.actor->marker.kind : 0; };
    std::stable_sort(actors.begin(), actors.end(),
                     [&](const entry_t& a, const entry_t& b) { return kind_of(a) < kind_of(b); });
    registry_stamp = owner->actors_added;
  }
  // The clock starts at 10, so the first build is already a ping frame; later ones come at least a
  // second apart.
  const bool ping_frame = ping_clock >= 1.0;
  if (ping_frame) ping_clock = 0.0;
  vertices.clear();
  indices.clear();
  // A cell is 5 world units and the world origin is the floor's middle. Z is flipped because
  // screen y grows downwards. On a 20 by 20 floor the origin gives gx 10 and gy 9, and with c 5
  // its centre lies 52.5 and 47.5 pixels from the map's corner.
  const auto centre_of = [&](const float p[3]) {
    const float gx = p[0] / 5.0f + w / 2.0f;
    const float gy = (h - 1.0f) - (p[2] / 5.0f + h / 2.0f);
    return std::pair<float, float>{(gx + 0.5f) * c + ox, (gy + 0.5f) * c + oy};
  };
  // Each kind's half size and colour, once a frame.
  const double blink = std::fabs(std::cos(3.0 * blink_clock));
  std::array<float, kRadarMarkKinds> halves{};
  std::array<std::uint32_t, kRadarMarkKinds> colours{};
  for (int k = 0; k < kRadarMarkKinds; ++k) {
    const radar_mark_t& mark = kMarks[k];
    // With c 5, size 1.25 gives 4.53, rounded to 5, so the mark is 10 pixels wide.
    halves[static_cast<std::size_t>(k)] = round_half_even(mark.size * 0.725f * c);
    std::uint32_t colour = mark.colour;
    if (mark.blink) {
      // Alpha is taken from the table's colour each frame, so it can't drift. It reaches 0 after
      // about 0.52 seconds and repeats about every 1.05 seconds.
      const int alpha = static_cast<int>((colour >> 24) * blink);
      colour = (colour & 0x00FFFFFFu) | (static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24);
    }
    colours[static_cast<std::size_t>(k)] = colour;
  }
  for (const entry_t& entry : actors) {
    if (!entry.actor || entry.weak.expired()) continue;
    actor_t* const actor = entry.actor;
    if (!actor->marker.active) continue;
    // Any live hold hides the mark. Trimming expired holds from the back is enough to decide,
    // since whatever then stands last is live.
    std::vector<std::weak_ptr<const void>>& holds = actor->marker.radar_holds;
    while (!holds.empty() && holds.back().expired()) holds.pop_back();
    if (!holds.empty()) continue;
    const int kind = actor->marker.kind;
    const radar_mark_t* mark = radar_mark(kind);
    if (!mark || kind == 0) continue;
    // Most actors have no override: skip the call for them.
    std::pair<std::shared_ptr<D3DXVECTOR3>, const D3DXVECTOR3*> over{nullptr, &actor->position()};
    if (!actor->position_overrides.empty()) over = actor->position_override();
    // over must stay in scope while this raw pointer is used, as it carries the shared pointer
    // that goes with it.
    const D3DXVECTOR3* at = over.second;
    const float p[3] = {at->x, at->y, at->z};
    const auto [cx, cy] = centre_of(p);
    const float half = halves[static_cast<std::size_t>(kind)];
    quad(cx - half, cy - half, cx + half, cy + half, colours[static_cast<std::size_t>(kind)], mark->shape);
    std::int32_t& count = ping_counts[static_cast<std::size_t>(kind)];
    if (ping_frame && mark->ping_limit != 0 && count < mark->ping_limit) {
      // Unlimited kinds are not counted, so their count can't overflow. Two actors of kind 1 use
      // up the limit of 4 in two ping frames.
      if (mark->ping_limit != INT32_MAX) ++count;
      pings.push_back({entry.weak, 0.0, {p[0], p[1], p[2]}, kind});
    }
  }
  while (!pings.empty() && pings.front().t >= 1.0) pings.pop_front();
  for (auto it = pings.begin(); it != pings.end();) {
    if (it->t >= 1.0) {
      it = pings.erase(it);
      continue;
    }
    ping_t& ping = *it++;
    // A ring follows its actor while that lives; afterwards it finishes at the last position
    // stored.
    if (const std::shared_ptr<actor_t> actor = ping.actor.lock()) {
      const auto [keep, at] = actor->position_override();
      ping.position[0] = at->x;
      ping.position[1] = at->y;
      ping.position[2] = at->z;
    }
    const radar_mark_t& mark = kMarks[ping.kind];
    const double t = ping.t;
    // Fades from 192 at the start to 32 at one second, with 152 halfway.
    const int alpha = static_cast<int>(192.0 - 160.0 * t * t);
    const std::uint32_t colour = (mark.colour & 0x00FFFFFFu) | (static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24);
    // The ring's width grows from 1.1 to 4.5 times the mark's size in cells. Halfway, size 1.25
    // with c 5 gives a half width of 8.75 pixels.
    const float half = static_cast<float>((3.4 * t + 1.1) * mark.size) * 0.5f * c;
    const auto [cx, cy] = centre_of(ping.position);
    // Direct3D 9 has pixel centres at whole coordinates, so the half pixel lines edges up with
    // pixel borders. A right edge at 20.3 becomes 19.5, or 20.5 in mode 3.
    const auto snap_low = [](float x) { return std::floor(x) - 0.5f; };
    const auto snap_high = [&](float x) { return (mode == 3 ? std::ceil(x) : std::floor(x)) - 0.5f; };
    quad(snap_low(cx - half), snap_low(cy - half), snap_high(cx + half), snap_high(cy + half), colour, 0);
  }
}

void radar_t::draw(draw_context_t&) {
  if (mode == 1) return;
  stratum::implement_t* floor = radar_floor(owner);
  if (!floor) return;
  const float s = ScreenScale > 0.0 ? static_cast<float>(ScreenScale) : 1.0f;
  floor->radar.DrawRadar(mode == 3 ? 1 : 0, scale);
  const float c = scale * s;
  const DrawingRect& r = DrawingRectangle;
  // Dividing the free space by 2 centres the map, by 1 pushes it to the lower right. With 1280
  // pixels and a map 100 wide, ox is 590 or 1180 past the left edge.
  const float f = floor->radar.radar_layout ? 2.0f : 1.0f;
  const float ox = static_cast<float>(r.left) + (static_cast<float>(r.right - r.left) - floor->radar.radar_w) / f;
  const float oy = static_cast<float>(r.top) + (static_cast<float>(r.bottom - r.top) - floor->radar.radar_h) / f;
  // Runs before the device test, so pings are still started and dropped when nothing can be drawn.
  build(ox, oy, c);
  IDirect3DDevice9* device = g_d3dApp ? g_d3dApp->device : nullptr;
  if (!device || indices.empty()) return;
  graphic::fvf_guard_t fvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  graphic::filter_guard_t filter(D3DTEXF_LINEAR);
  graphic::render_state_guard_t alpha_test(D3DRS_ALPHATESTENABLE, FALSE);
  graphic::render_state_guard_t blending(D3DRS_ALPHABLENDENABLE, TRUE);
  graphic::render_state_guard_t culling(D3DRS_CULLMODE, D3DCULL_NONE);
  graphic::sampler_state_guard_t mip(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  graphic::sampler_state_guard_t address_u(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  graphic::sampler_state_guard_t address_v(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  graphic::texture_guard_t texture(0);
  const graphic::modulated_stage_guard_t stage;
  texture.save_and_clear();
  if (atlas) {
    // Loading waits for the first frame that has a device and something to draw.
    if (!atlas->texture && !atlas_failed) atlas_failed = FAILED(atlas->load());
    device->SetTexture(0, atlas->d3d_texture());
  }
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices.size()),
                                 static_cast<UINT>(indices.size() / 3), indices.data(), D3DFMT_INDEX16,
                                 vertices.data(), sizeof(screen_vertex_t));
}

// Mode 0 is taken as 2. Both list entries share ownership with the radar member, and later calls
// change only the mode.
void cockpit_t::make_radar(int m) {
  if (!radar) {
    radar = std::make_shared<radar_t>(*owner);
    core->advance_list.add(std::shared_ptr<advancer::node_t>(radar, static_cast<advancer::node_t*>(radar.get())));
    core->draw_list.add(std::shared_ptr<draw::node_t>(radar, static_cast<draw::node_t*>(radar.get())));
  }
  radar->set_mode(m == 0 ? 2 : m);
}

void cockpit_t::reset_pings(int kind) {
  if (radar) radar->reset_pings(kind);
}

}  // namespace varune::Interface
