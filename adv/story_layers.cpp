#include "adv/story_layers.h"
#include "render/back_buffer.h"
#include "adv/link_choice.h"
#include "adv/message_display.h"
#include "adv/story_rig2d.h"
#include "adv/story_transitions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/file_path.h"
#include "platform/text.h"
#include "sys/file.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "puppet/sprite/sprite.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/resource_text.h"
#include "render/texture.h"
#include "script/story_state.h"
#include "vlib/convert.h"
#include "vlib/effect_port.h"
#include "vlib/global_xorshift.h"

namespace varune::adv {

namespace {

struct vertex_t {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
static_assert(sizeof(vertex_t) == 28);

constexpr double kShakeStep = 0.016666668;

bool skipping() { return story::story().skip_active; }

IDirect3DDevice9Ex* device() { return g_d3dApp ? g_d3dApp->device : nullptr; }

std::pair<UINT, UINT> back_buffer_size() {
  if (g_d3dApp && g_d3dApp->present.BackBufferWidth > 0 && g_d3dApp->present.BackBufferHeight > 0)
    return {g_d3dApp->present.BackBufferWidth, g_d3dApp->present.BackBufferHeight};
  return {1280, 720};
}

// A quad of the plane's colour from (-0.5, -0.5) to (w - 0.5, h - 0.5).
HRESULT make_quad(CLayer& layer, float w, float h, float umax, float vmax, D3DCOLOR colour) {
  const vertex_t quad[4] = {{-0.5f, -0.5f, 0.1f, 1.0f, colour, 0, 0},
                            {w - 0.5f, -0.5f, 0.1f, 1.0f, colour, umax, 0},
                            {-0.5f, h - 0.5f, 0.1f, 1.0f, colour, 0, vmax},
                            {w - 0.5f, h - 0.5f, 0.1f, 1.0f, colour, umax, vmax}};
  return layer.CreateVB(D3DPT_TRIANGLESTRIP, D3DPlane::kFvfTex1, quad, 4, 0, D3DPOOL_DEFAULT);
}

void release_plane(CLayer*& plane) {
  if (plane) plane->Release();
  plane = nullptr;
}

// |amplitude| x factor as a modulus, clamped before the conversion.
std::uint32_t shake_modulus(float amplitude, double factor) {
  const double n = std::fabs(static_cast<double>(amplitude)) * factor;
  if (!(n >= 1)) return 0;
  return static_cast<std::uint32_t>(std::min(n, 2147483647.0));
}

// One shake step: the offsets from the home position, drawn at most once
// per 1/60 s.
template <class Apply>
void shake_step(float amp_x, float amp_y, double& clock, double dt, double factor, Apply apply) {
  clock += dt;
  if ((amp_x != 0 || amp_y != 0) && clock >= kShakeStep) {
    const std::uint32_t nx = shake_modulus(amp_x, factor), ny = shake_modulus(amp_y, factor);
    const std::uint32_t rx = static_cast<std::uint32_t>(global_int_draw());
    const std::uint32_t ry = static_cast<std::uint32_t>(global_int_draw());
    float ox = nx ? static_cast<float>(rx % nx / factor) : 0.0f;
    float oy = ny ? static_cast<float>(ry % ny / factor) : 0.0f;
    if ((global_int_draw() & 1) == 0) oy = -oy;
    if ((global_int_draw() & 1) == 0) ox = -ox;
    apply(ox, oy);
  }
  while (clock > kShakeStep) clock -= kShakeStep;
}

float lerp(float a, float b, float h) { return a + (b - a) * h; }

// A channel of a colour moved toward the target's.
D3DCOLOR colour_lerp(D3DCOLOR from, D3DCOLOR to, float h) {
  D3DCOLOR out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const std::int32_t a = static_cast<std::int32_t>((from >> shift) & 0xFF);
    const std::int32_t b = static_cast<std::int32_t>((to >> shift) & 0xFF);
    const std::int32_t c = a + to_i32((b - a) * static_cast<double>(h));
    out |= (static_cast<D3DCOLOR>(c) & 0xFF) << shift;
  }
  return out;
}

// The alpha byte moved toward the target; wraps at 256.
D3DCOLOR alpha_lerp(D3DCOLOR start, D3DCOLOR current, std::int32_t target, float h) {
  const std::int32_t a = static_cast<std::int32_t>(start >> 24);
  const std::int32_t v = a + to_i32((target - a) * static_cast<double>(h));
  return (current & 0x00FFFFFFu) | ((static_cast<D3DCOLOR>(v) & 0xFF) << 24);
}

layer_entry_t* entry_of_plane(const CLayer* plane) {
  for (layer_entry_t& e : layer_table())
    if (e.plane == plane) return &e;
  return nullptr;
}


// Command 15: a sound file played once at a volume (0..10000).
void play_run_sound(const story::run_item_t& item) {
  if (!DirectSound::Instance()) return;
  const char* path = GetFilePath(CurrentDataPathTable, 9, item.label.c_str());
  if (!path || !*path) return;
  DSSound* s = nullptr;
  if (sys::FAILED(DirectSound::CreateWaveBuffer(path, &s, 0x80, 0, 1.0f)) || !s) return;
  s->SetVolume(item.ia - 10000);
  s->PlayAndDelete();
}

void set_priority_by_prefix(std::string_view name, std::int32_t priority) {
  if (layer_entry_t* e = find_layer_by_prefix(name)) e->priority = priority;
}

void set_blend(CLayer& l, std::int32_t mode, std::int32_t mosaic) {
  static constexpr D3DBLEND pairs[5][2] = {{D3DBLEND_ONE, D3DBLEND_ZERO},
                                           {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                                           {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
                                           {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
                                           {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR}};
  if (mode < 0) {
    l.mosaic = mosaic;
  } else if (mode < 5) {
    l.SetBlend(pairs[mode][0], pairs[mode][1]);
  }
}

// The commands on a picture layer.
class layer_target_t final : public story::run_target_t {
 public:
  explicit layer_target_t(CLayer& l) : l_(l) {}
  bool moving = false;

  void begin(story::run_item_t& i) override {
    switch (i.command) {
      case 1: i.start_a = l_.pivot[0], i.start_b = l_.pivot[1]; break;
      case 2:
      case 3: i.start_a = l_.translate[0], i.start_b = l_.translate[1]; break;
      case 4:
      case 16: i.start_colour = l_.colour; break;
      case 5: i.start_a = l_.scale[0] / l_.slot_scale, i.start_b = l_.scale[1] / l_.slot_scale; break;
      case 6: i.start_a = l_.rotation * 57.295776f; break;
      case 8: i.start_a = l_.shake_x, i.start_b = l_.shake_y; break;
      case 14: i.start_a = l_.scroll_u, i.start_b = l_.scroll_v; break;
      default: break;
    }
  }

  void apply(const story::run_item_t& i, float h) override {
    switch (i.command) {
      case 1:
        if (i.duration == 0) {
          move_to(l_.translate[0] + (i.a - i.start_a) * l_.slot_scale,
                  l_.translate[1] + (i.b - i.start_b) * l_.slot_scale);
        }
        l_.SetPivot(lerp(i.start_a, i.a, h), lerp(i.start_b, i.b, h));
        break;
      case 2:
        move_to(lerp(i.start_a, i.a, h), lerp(i.start_b, i.b, h));
        if (i.duration != 0) moving = true;
        break;
      case 3:
        move_to(i.start_a + h * i.a, i.start_b + h * i.b);
        if (i.duration != 0) moving = true;
        break;
      case 4:
        l_.colour = alpha_lerp(i.start_colour, l_.colour, i.ia, h);
        l_.flags |= D3DPlane::kDirtyAlpha;
        break;
      case 5: {
        const float x = lerp(i.start_a, i.a, h) * l_.slot_scale, y = lerp(i.start_b, i.b, h) * l_.slot_scale;
        l_.SetScale(x, y);
        if (x != 1.0f || y != 1.0f) moving = true;
        break;
      }
      case 6: {
        const float r = lerp(i.start_a, i.a, h) * 0.017453292f;
        l_.SetRotation(r);
        if (r != 0) moving = true;
        break;
      }
      case 8:
        l_.shake_x = lerp(i.start_a, i.a, h);
        l_.shake_y = lerp(i.start_b, i.b, h);
        if (l_.shake_x == 0 && l_.shake_y == 0) l_.SetTranslate(l_.home_x, l_.home_y, 0);
        break;
      case 9: set_blend(l_, i.ia, i.ib); break;
      case 13:
        if (layer_entry_t* e = entry_of_plane(&l_)) e->priority = i.ia;
        break;
      case 14:
        l_.scroll_u = lerp(i.start_a, i.a, h);
        l_.scroll_v = lerp(i.start_b, i.b, h);
        break;
      case 15: play_run_sound(i); break;
      case 16:
        l_.colour = colour_lerp(i.start_colour, static_cast<D3DCOLOR>(i.ia), h);
        l_.flags |= D3DPlane::kDirtyColour;
        break;
      default: break;
    }
  }

 private:
  void move_to(float x, float y) {
    l_.SetTranslate(x, y, 0);
    l_.home_x = x;
    l_.home_y = y;
  }
  CLayer& l_;
};

// The commands on a sprite layer.
class sprite_target_t final : public story::run_target_t {
 public:
  explicit sprite_target_t(story_sprite_t& s) : s_(s), p_(*s.player) {}

  void begin(story::run_item_t& i) override {
    switch (i.command) {
      case 2:
      case 3: i.start_a = p_.x, i.start_b = p_.y; break;
      case 4:
      case 16: i.start_colour = p_.colour; break;
      case 5: i.start_a = p_.scaleX, i.start_b = p_.scaleY; break;
      case 8:
        i.start_a = s_.shake_x, i.start_b = s_.shake_y;
        s_.home_x = p_.x;
        s_.home_y = p_.y;
        break;
      default: break;
    }
  }

  void apply(const story::run_item_t& i, float h) override {
    const float s = static_cast<float>(ScreenScale);
    switch (i.command) {
      case 2:
        move_to(lerp(i.start_a, i.a, h), lerp(i.start_b, i.b, h));
        refresh_link_hover(s_);
        break;
      case 3:
        move_to(i.start_a + h * i.a, i.start_b + h * i.b);
        refresh_link_hover(s_);
        break;
      case 4: p_.colour = alpha_lerp(i.start_colour, p_.colour, i.ia, h); break;
      case 16: p_.colour = colour_lerp(i.start_colour, static_cast<D3DCOLOR>(i.ia), h); break;
      case 5:
        p_.scaleX = lerp(i.start_a, i.a * s, h);
        p_.scaleY = lerp(i.start_b, i.b * s, h);
        p_.scaleZ = 1.0f;
        break;
      case 8:
        s_.shake_x = lerp(i.start_a, i.a, h);
        s_.shake_y = lerp(i.start_b, i.b, h);
        if (s_.shake_x == 0 && s_.shake_y == 0) p_.x = s_.home_x, p_.y = s_.home_y;
        break;
      case 9: p_.blendMode = i.ia; break;
      case 11: p_.SetAnimationByName(i.label.c_str(), i.ia != 0 ? 25 : 9, 0); break;
      case 13: set_priority_by_prefix(s_.name, i.ia); break;
      case 15: play_run_sound(i); break;
      default: break;
    }
  }

 private:
  void move_to(float x, float y) {
    p_.x = s_.home_x = x;
    p_.y = s_.home_y = y;
  }
  story_sprite_t& s_;
  ISprite& p_;
};

// The commands on a Rig2D stand.
class model_target_t final : public story::run_target_t {
 public:
  model_target_t(stand_model_t& m, std::string_view name) : m_(m), name_(name) {}

  void begin(story::run_item_t& i) override {
    switch (i.command) {
      case 1: i.start_a = m_.pivot_x, i.start_b = m_.pivot_y; break;
      case 2:
      case 3: i.start_a = m_.x, i.start_b = m_.y; break;
      case 4:
      case 16: i.start_colour = opacity_colour(); break;
      case 5: i.start_a = m_.scale_x, i.start_b = m_.scale_y; break;
      case 6: i.start_a = m_.rotation * 57.295776f; break;
      case 8: i.start_a = m_.shake_x, i.start_b = m_.shake_y; break;
      default: break;
    }
  }

  void apply(const story::run_item_t& i, float h) override {
    switch (i.command) {
      case 1:
        if (i.duration == 0) move_to(m_.x + (i.a - i.start_a), m_.y + (i.b - i.start_b));
        m_.pivot_x = lerp(i.start_a, i.a, h);
        m_.pivot_y = lerp(i.start_b, i.b, h);
        break;
      case 2: move_to(lerp(i.start_a, i.a, h), lerp(i.start_b, i.b, h)); break;
      case 3: move_to(i.start_a + h * i.a, i.start_b + h * i.b); break;
      case 4:
      case 16: {
        // A colour's alpha byte is the opacity target.
        const std::int32_t target = i.command == 4 ? i.ia : static_cast<std::int32_t>(static_cast<std::uint32_t>(i.ia) >> 24);
        const D3DCOLOR c = alpha_lerp(i.start_colour, i.start_colour, target, h);
        m_.set_opacity(static_cast<float>(c >> 24) / 255.0f);
        break;
      }
      case 5:
        m_.scale_x = lerp(i.start_a, i.a, h);
        m_.scale_y = lerp(i.start_b, i.b, h);
        break;
      case 6: m_.rotation = lerp(i.start_a, i.a, h) * 0.017453292f; break;
      case 8:
        m_.shake_x = lerp(i.start_a, i.a, h);
        m_.shake_y = lerp(i.start_b, i.b, h);
        if (m_.shake_x == 0 && m_.shake_y == 0) m_.x = m_.home_x, m_.y = m_.home_y;
        break;
      case 11: m_.start_motion(i.label, i.ia); break;
      case 13: set_priority_by_prefix(name_, i.ia); break;
      case 15: play_run_sound(i); break;
      default: break;
    }
  }

 private:
  D3DCOLOR opacity_colour() const {
    const std::int32_t a = to_i32(static_cast<double>(m_.opacity()) * 255);
    return (static_cast<D3DCOLOR>(a) & 0xFF) << 24 | 0xFFFFFFu;
  }
  void move_to(float x, float y) {
    m_.x = m_.home_x = x;
    m_.y = m_.home_y = y;
  }
  stand_model_t& m_;
  std::string name_;
};

// Moves texture coordinates by the scroll speeds, keeping them bounded.
void scroll_step(CLayer& l, double dt) {
  if (!l.vertices || l.vertexCount == 0 || l.stride < sizeof(vertex_t)) return;
  float umin = 1e30f, umax = -1e30f, vmin = 1e30f, vmax = -1e30f;
  for (UINT k = 0; k < l.vertexCount; ++k) {
    vertex_t v;
    std::uint8_t* at = l.vertices + static_cast<std::size_t>(k) * l.stride;
    std::memcpy(&v, at, sizeof v);
    v.u += static_cast<float>(l.scroll_u * dt);
    v.v += static_cast<float>(l.scroll_v * dt);
    std::memcpy(at, &v, sizeof v);
    umin = std::min(umin, v.u), umax = std::max(umax, v.u);
    vmin = std::min(vmin, v.v), vmax = std::max(vmax, v.v);
  }
  const float du = umax < -1 ? std::trunc(umax) : (umin > 1 ? std::trunc(umin) : 0.0f);
  const float dv = vmax < -1 ? std::trunc(vmax) : (vmin > 1 ? std::trunc(vmin) : 0.0f);
  if (du != 0 || dv != 0) {
    for (UINT k = 0; k < l.vertexCount; ++k) {
      vertex_t v;
      std::uint8_t* at = l.vertices + static_cast<std::size_t>(k) * l.stride;
      std::memcpy(&v, at, sizeof v);
      v.u -= du;
      v.v -= dv;
      std::memcpy(at, &v, sizeof v);
    }
  }
  l.Transform(true);
}

}  // namespace

// --- Records ---

CLayer::~CLayer() {
  run_items.clear();
  if (staging) ReleaseListedTexture(staging);
  staging = nullptr;
}

story_sprite_t::story_sprite_t() = default;
story_sprite_t::~story_sprite_t() = default;

layer_entry_t::layer_entry_t(layer_entry_t&& o) noexcept
    : kind(o.kind),
      priority(o.priority),
      name(std::move(o.name)),
      plane(std::exchange(o.plane, nullptr)),
      sprite(std::move(o.sprite)),
      model(std::exchange(o.model, nullptr)),
      snapshot_exempt(o.snapshot_exempt),
      rule_effect(std::exchange(o.rule_effect, nullptr)),
      rule_technique(std::exchange(o.rule_technique, nullptr)),
      rule_texture(std::exchange(o.rule_texture, nullptr)),
      rule_vague(o.rule_vague) {}

layer_entry_t& layer_entry_t::operator=(layer_entry_t&& o) noexcept {
  if (this != &o) {
    release_plane(plane);
    kind = o.kind;
    priority = o.priority;
    name = std::move(o.name);
    plane = std::exchange(o.plane, nullptr);
    sprite = std::move(o.sprite);
    model = std::exchange(o.model, nullptr);
    snapshot_exempt = o.snapshot_exempt;
    release_rule(*this);
    rule_effect = std::exchange(o.rule_effect, nullptr);
    rule_technique = std::exchange(o.rule_technique, nullptr);
    rule_texture = std::exchange(o.rule_texture, nullptr);
    rule_vague = o.rule_vague;
  }
  return *this;
}

layer_entry_t::~layer_entry_t() {
  release_rule(*this);
  release_plane(plane);
}

layer_table_t& layer_table() {
  static layer_table_t table;
  return table;
}

live_capture_t& live_capture() {
  static live_capture_t capture;
  return capture;
}

// --- Finding and removing ---

bool same_layer_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

layer_entry_t* find_layer_by_prefix(std::string_view text) {
  for (layer_entry_t& e : layer_table())
    if (e.name.size() >= text.size() && same_layer_name(std::string_view(e.name).substr(0, text.size()), text))
      return &e;
  return nullptr;
}

CLayer* find_layer_plane(std::string_view name) {
  for (layer_entry_t& e : layer_table())
    if (e.plane && same_layer_name(e.name, name)) return e.plane;
  return nullptr;
}

story_sprite_t* find_layer_sprite(std::string_view name) {
  for (layer_entry_t& e : layer_table())
    if (e.sprite && same_layer_name(e.name, name)) return e.sprite.get();
  return nullptr;
}

stand_model_t* find_layer_model(std::string_view name) {
  for (layer_entry_t& e : layer_table())
    if (e.model && same_layer_name(e.name, name)) return e.model;
  return nullptr;
}

void clear_layers(std::optional<std::string_view> name) {
  layer_table().remove_if([&](const layer_entry_t& e) {
    if (!name) return true;
    if (!name->empty() && (*name)[0] == '*') return !same_layer_name(e.name, name->substr(1));
    return same_layer_name(e.name, *name);
  });
}

void push_layer_entry(layer_entry_t entry) { layer_table().push_back(std::move(entry)); }

// A plane's entry; the table takes the plane's reference.
static void push_plane_layer(CLayer* plane, std::string name, std::int32_t kind, std::int32_t priority) {
  layer_entry_t e;
  e.kind = kind;
  e.priority = priority;
  e.name = std::move(name);
  e.plane = plane;
  push_layer_entry(std::move(e));
}

// --- Creation ---

HRESULT create_color_layer(std::string_view name, D3DCOLOR colour, std::int32_t priority, double width,
                           double height) {
  const std::string n = name.empty() ? std::string("BG") : std::string(name);
  auto* layer = new CLayer();
  clear_layers(n);
  const float w = static_cast<float>(width * ScreenScale), h = static_cast<float>(height * ScreenScale);
  layer->colour = colour;
  layer->flags |= D3DPlane::kDirtyColour;
  const HRESULT hr = make_quad(*layer, w, h, 1, 1, colour);
  if (FAILED(hr)) {
    layer->Release();
    return hr;
  }
  layer->SetName(n.c_str());
  layer->SetTranslate(static_cast<float>(DrawingRectangle.left), static_cast<float>(DrawingRectangle.top), 0);
  layer->home_x = layer->translate[0];
  layer->home_y = layer->translate[1];
  layer->fill_width = w;
  layer->fill_height = h;
  push_plane_layer(layer, n, 0, priority);
  return D3D_OK;
}

HRESULT create_picture_layer(std::int32_t kind, std::string_view name, std::string_view file, std::int32_t priority,
                             float tile_x, float tile_y, bool from_visual) {
  const std::string n = name.empty() ? std::string("BG") : std::string(name);
  auto* layer = new CLayer();
  clear_layers(n);
  if (!file.empty() && file[0] == '#') {
    CLayer* src = find_layer_plane(file.substr(1));
    if (!src || !src->vertices || src->vertexCount == 0) {
      layer->Release();
      return E_FAIL;
    }
    if (src->texture) {
      src->texture->AddRef();
      layer->texture = src->texture;
    }
    layer->width = src->width;
    layer->height = src->height;
    std::copy(std::begin(src->pivot), std::end(src->pivot), layer->pivot);
    layer->SetTranslate(src->translate[0], src->translate[1], 0);
    std::copy(std::begin(src->scale), std::end(src->scale), layer->scale);
    layer->rotation = src->rotation;
    layer->colour = src->colour;
    layer->filter = src->filter;
    layer->srcBlend = src->srcBlend;
    layer->destBlend = src->destBlend;
    layer->tile_x = src->tile_x, layer->tile_y = src->tile_y;
    layer->shake_x = src->shake_x, layer->shake_y = src->shake_y;
    layer->home_x = src->home_x, layer->home_y = src->home_y;
    layer->shake_clock = src->shake_clock;
    layer->scroll_u = src->scroll_u, layer->scroll_v = src->scroll_v;
    layer->slot_scale = src->slot_scale;
    const HRESULT hr =
        layer->CreateVB(src->primitiveType, src->fvf, src->vertices, src->vertexCount, 0, D3DPOOL_DEFAULT);
    if (FAILED(hr)) {
      layer->Release();
      return hr;
    }
    layer->Transform(true);
  } else {
    const std::string rel(file);
    const char* resolved = GetFilePath(CurrentDataPathTable, 18, rel.c_str());
    const std::string path = resolved ? resolved : rel;
    bool staged = false;
    if (from_visual) {
      D3DTexture* copy = nullptr;
      if (SUCCEEDED(GetTexture(path.c_str(), &copy, 1, 0, static_cast<D3DFORMAT>(0), D3DPOOL_SYSTEMMEM)) && copy) {
        if (SUCCEEDED(layer->CreateTexture(copy->imageWidth, copy->imageHeight, 0, copy->format, true))) {
          const std::string base = PathFileNamePart(path.c_str());
          layer->texture->SetName(base.c_str());
          layer->texture->imageWidth = copy->imageWidth;
          layer->texture->imageHeight = copy->imageHeight;
          copy->SetName((base + "(Tmp)").c_str());
          layer->staging = copy;
          layer->staging_dirty = 1;
          staged = true;
        } else {
          copy->Release();
          layer->Release();
          layer = new CLayer();
        }
      } else if (copy) {
        copy->Release();
      }
    }
    if (!staged) {
      const HRESULT hr = layer->LoadTexture(path.c_str(), 0, 0, static_cast<D3DFORMAT>(0), D3DPOOL_MANAGED);
      if (FAILED(hr)) {
        layer->Release();
        return hr;
      }
    }
    D3DTexture* t = layer->texture;
    const UINT w = t->imageWidth, h = t->imageHeight;
    layer->width = w;
    layer->height = h;
    layer->SetPivot(static_cast<float>(w) * 0.5f, static_cast<float>(h) * 0.5f);
    const float px = static_cast<float>(w / 2 + DrawingRectangle.left);
    const float py = static_cast<float>(h / 2 + DrawingRectangle.top);
    layer->SetTranslate(px, py, 0);
    layer->home_x = px;
    layer->home_y = py;
    double qx = static_cast<double>(w) * tile_x, qy = static_cast<double>(h) * tile_y;
    if (kind != 1) qx *= ScreenScale, qy *= ScreenScale;
    const float umax = t->width ? static_cast<float>(w) / static_cast<float>(t->width) * tile_x : 0.0f;
    const float vmax = t->height ? static_cast<float>(h) / static_cast<float>(t->height) * tile_y : 0.0f;
    const HRESULT hr =
        make_quad(*layer, static_cast<float>(qx), static_cast<float>(qy), umax, vmax, layer->colour);
    if (FAILED(hr)) {
      layer->Release();
      return hr;
    }
    layer->tile_x = tile_x;
    layer->tile_y = tile_y;
    layer->Transform(true);
  }
  const std::string n_copy = n;
  layer->SetName(n_copy.c_str());
  push_plane_layer(layer, n, kind, priority);
  return D3D_OK;
}

story_sprite_t* create_sprite_layer(std::string_view name, std::string_view file) {
  auto sprite = std::make_unique<story_sprite_t>();
  clear_layers(name);
  if (!file.empty() && file[0] == '#') {
    story_sprite_t* src = find_layer_sprite(file.substr(1));
    if (!src || !src->player) return nullptr;
    sprite->player.reset(src->player->Copy());
  } else {
    sprite->player = std::make_unique<ISprite>();
    const std::string f(file);
    if (!sprite->player->Load(f.c_str(), 1)) return nullptr;
  }
  ISprite& p = *sprite->player;
  // The scene advances and draws its sprites itself.
  p.ownerAdvanced = 1;
  sprite->home_x = p.x;
  sprite->home_y = p.y;
  p.scaleX = p.scaleY = static_cast<float>(ScreenScale);
  p.scaleZ = 1.0f;
  p.filter = (p.rotation == 0 && p.scaleX == 1 && p.scaleY == 1 && p.x == std::floor(p.x) && p.y == std::floor(p.y))
                 ? 1
                 : 2;
  sprite->name = std::string(name);
  story_sprite_t* out = sprite.get();
  layer_entry_t e;
  e.kind = 2;
  e.priority = 110;
  e.name = std::string(name);
  e.sprite = std::move(sprite);
  push_layer_entry(std::move(e));
  return out;
}

HRESULT capture_layer(std::optional<std::string_view> name, std::optional<std::string_view> source, double scale,
                      std::int32_t priority) {
  clear_layers(name);
  const std::string n = name ? std::string(*name) : std::string("BG");
  IDirect3DDevice9Ex* dev = device();
  if (!dev) return E_FAIL;
  IDirect3DSurface9* from = nullptr;
  if (source) {
    CLayer* src = find_layer_plane(*source);
    if (!src) return 1;
    if (!src->texture || !src->texture->Texture2D() || FAILED(src->texture->Texture2D()->GetSurfaceLevel(0, &from)))
      return E_FAIL;
  } else if (FAILED(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &from))) {
    return E_FAIL;
  }
  D3DSURFACE_DESC desc{};
  from->GetDesc(&desc);
  // Only finite scales above 0 whose size the device can hold.
  const double dw_d = static_cast<double>(static_cast<float>(desc.Width * scale));
  const double dh_d = static_cast<double>(static_cast<float>(desc.Height * scale));
  D3DCAPS9 caps{};
  dev->GetDeviceCaps(&caps);
  const double max_w = caps.MaxTextureWidth ? caps.MaxTextureWidth : 8192;
  const double max_h = caps.MaxTextureHeight ? caps.MaxTextureHeight : 8192;
  if (!(scale > 0) || !std::isfinite(scale) || !(dw_d >= 1) || !(dh_d >= 1) || dw_d > max_w || dh_d > max_h) {
    LogPrintf("_capture: error. scale %g gives no usable picture of %ux%u", scale, desc.Width, desc.Height);
    from->Release();
    return E_INVALIDARG;
  }
  const UINT dw = static_cast<UINT>(dw_d), dh = static_cast<UINT>(dh_d);
  auto* layer = new CLayer();
  HRESULT hr = layer->CreateTexture(dw, dh, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, true);
  IDirect3DSurface9* to = nullptr;
  if (SUCCEEDED(hr)) hr = layer->texture->Texture2D()->GetSurfaceLevel(0, &to);
  if (SUCCEEDED(hr)) hr = dev->StretchRect(from, nullptr, to, nullptr, scale == 1 ? D3DTEXF_POINT : D3DTEXF_LINEAR);
  if (to) to->Release();
  from->Release();
  if (FAILED(hr)) {
    layer->Release();
    return hr;
  }
  layer->width = dw;
  layer->height = dh;
  layer->SetName(n.c_str());
  layer->texture->SetName(n.c_str());
  layer->SetPivot(static_cast<float>(dw) * 0.5f, static_cast<float>(dh) * 0.5f);
  const DrawingRect& r = DrawingRectangle;
  const float cx = static_cast<float>(static_cast<int>((r.left + r.right) * 0.5 + 0.5));
  const float cy = static_cast<float>(static_cast<int>((r.top + r.bottom) * 0.5 + 0.5));
  layer->SetTranslate(cx, cy, 0);
  layer->home_x = cx;
  layer->home_y = cy;
  layer->Transform(true);
  push_plane_layer(layer, n, 0, priority);
  return D3D_OK;
}

HRESULT refresh_capture(CLayer* layer) {
  if (!device() || !layer || !layer->texture) return E_FAIL;
  return capture_back_buffer(layer->texture);
}

void patch_layer(std::string_view name, const std::string& path, std::int32_t x, std::int32_t y) {
  CLayer* layer = find_layer_plane(name);
  if (!layer) return;
  // The marker file stands while the patch is written; a failure to make
  // it is ignored.
  const char* marker = GetFilePath(CurrentDataPathTable, 0, "LimitDifferenceCGCheck.dat");
  std::wstring marker_path = marker ? MultiByteToWideString(marker, -1, 3) : std::wstring();
  bool marked = false;
  if (!marker_path.empty()) {
    sys::File f;
    if (f.Open(marker_path, sys::FileMode::CreateAlwaysNoFollow)) {
      const std::uint8_t one[4] = {1, 0, 0, 0};
      f.Write(one, sizeof one);
      f.Sync();
      marked = true;
    }
  }
  if (IDirect3DDevice9Ex* dev = device()) dev->EvictManagedResources();
  const char* resolved = GetFilePath(CurrentDataPathTable, 18, path.c_str());
  const std::string file = resolved ? resolved : path;
  if (layer->staging) {
    if (SUCCEEDED(layer->staging->LoadAt(file.c_str(), x, y))) layer->staging_dirty = 1;
  } else if (layer->texture) {
    layer->texture->LoadAt(file.c_str(), x, y);
  }
  std::this_thread::yield();
  if (marked) sys::DeleteFile(marker_path);
}

// --- Timelines ---

DWORD layer_filter(const CLayer& l, bool moving) {
  const bool whole = l.pivot[0] == std::floor(l.pivot[0]) && l.pivot[1] == std::floor(l.pivot[1]);
  return (!moving && ScreenScale == 1.0 && l.scale[0] == 1 && l.scale[1] == 1 && l.rotation == 0 && whole) ? 1 : 2;
}

int run_layer_items(CLayer& l, double dt) {
  layer_target_t target(l);
  if (!l.run_items.empty() && story::run_timeline(l.run_items, dt, target, skipping()) == 0) return 0;
  shake_step(l.shake_x, l.shake_y, l.shake_clock, dt, 100.0,
             [&](float ox, float oy) { l.SetTranslate(l.home_x + ox, l.home_y + oy, 0); });
  if (l.vertexBuffer && (l.scroll_u != 0 || l.scroll_v != 0)) {
    scroll_step(l, dt);
    l.filter = 2;
  } else {
    l.filter = layer_filter(l, target.moving);
  }
  return 1;
}

int run_sprite_items(story_sprite_t& s, double dt) {
  if (!s.player) return 1;
  sprite_target_t target(s);
  if (!s.run_items.empty() && story::run_timeline(s.run_items, dt, target, skipping()) == 0) return 0;
  ISprite& p = *s.player;
  shake_step(s.shake_x, s.shake_y, s.shake_clock, dt, 1.0, [&](float ox, float oy) {
    p.x = s.home_x + ox;
    p.y = s.home_y + oy;
  });
  p.filter = (p.rotation == 0 && p.scaleX == 1 && p.scaleY == 1 && p.x == std::floor(p.x) && p.y == std::floor(p.y))
                 ? 1
                 : 2;
  return 1;
}

int run_model_items(stand_model_t& m, double dt) {
  std::string name;
  for (const layer_entry_t& e : layer_table())
    if (e.model == &m) name = e.name;
  model_target_t target(m, name);
  if (!m.run_items.empty() && story::run_timeline(m.run_items, dt, target, skipping()) == 0) return 0;
  shake_step(m.shake_x, m.shake_y, m.shake_clock, dt, 100.0, [&](float ox, float oy) {
    m.x = m.home_x + ox;
    m.y = m.home_y + oy;
  });
  return 1;
}

bool commit_run_items(std::string_view target, std::int32_t mode) {
  story::run_items_t& pending = story::story().pending_run_items;
  layer_entry_t* e = find_layer_by_prefix(target);
  int result = 1;
  bool taken = false;
  if (e && e->plane) {
    story::merge_run_items(e->plane->run_items, pending, mode);
    if (story::moves_freely(e->plane->run_items)) e->plane->stand_slot = 1;
    result = run_layer_items(*e->plane, 0);
    taken = true;
  } else if (e && e->sprite) {
    story::merge_run_items(e->sprite->run_items, pending, mode);
    if (story::moves_freely(e->sprite->run_items)) e->sprite->stand_slot = 1;
    result = run_sprite_items(*e->sprite, 0);
    taken = true;
  } else if (e && e->model) {
    story::merge_run_items(e->model->run_items, pending, mode);
    if (story::moves_freely(e->model->run_items)) e->model->stand_slot = 1;
    result = run_model_items(*e->model, 0);
    taken = true;
  }
  if (result == 0) clear_layers(target);
  pending.clear();
  return taken;
}

std::int32_t timeline_state(std::string_view name) {
  if (CLayer* l = find_layer_plane(name)) return l->run_items.empty() ? 1 : 2;
  if (story_sprite_t* s = find_layer_sprite(name)) return s->run_items.empty() ? 1 : 2;
  if (stand_model_t* m = find_layer_model(name)) return m->run_items.empty() ? 1 : 2;
  return 0;
}

// --- Passes ---

void sort_layers() {
  layer_table().sort([](const layer_entry_t& a, const layer_entry_t& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    return a.plane && b.plane && a.plane->translate[0] > b.plane->translate[0];
  });
}

void layer_step(double dt) {
  story::story_t& s = story::story();
  if (s.system_flags[21] == 1) {
    const double now = GetSeconds();
    dt = (now - s.realtime_start) - (s.realtime_last - s.realtime_start);
    s.realtime_last = now;
  }
  sort_layers();
  layer_table_t& table = layer_table();
  for (auto it = table.begin(); it != table.end();) {
    auto next = std::next(it);
    int keep = 1;
    if (it->plane) {
      keep = run_layer_items(*it->plane, dt);
    } else if (it->sprite) {
      keep = run_sprite_items(*it->sprite, dt);
      if (keep && it->sprite->player) it->sprite->player->Advance(dt);
    } else if (it->model) {
      keep = run_model_items(*it->model, dt);
    }
    if (keep == 0) table.erase(it);
    it = next;
  }
  r2d_layer_step(dt);
  if (live_capture().interval > 0) live_capture().elapsed += dt;
}

namespace {

void mosaic_draw(CLayer& l, IDirect3DDevice9Ex* dev, bool set_blend) {
  RECT rect{static_cast<LONG>(l.translate[0]), static_cast<LONG>(l.translate[1]),
            static_cast<LONG>(l.translate[0] + l.fill_width), static_cast<LONG>(l.translate[1] + l.fill_height)};
  bool drawn = false;
  if (l.texture && l.texture->Texture2D()) {
    IDirect3DSurface9 *to = nullptr, *from = nullptr;
    if (SUCCEEDED(l.texture->Texture2D()->GetSurfaceLevel(0, &to)) &&
        SUCCEEDED(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &from)) &&
        SUCCEEDED(dev->StretchRect(from, &rect, to, nullptr, D3DTEXF_POINT))) {
      l.filter = 1;
      l.Draw(set_blend);
      drawn = true;
    }
    if (to) to->Release();
    if (from) from->Release();
  }
  if (!drawn) D3D_ColorFill(&rect, 0xFFFFFFFFu);
}

void draw_entry(layer_entry_t& e, IDirect3DDevice9Ex* dev, bool set_blend = true) {
  if (e.sprite && e.sprite->player && !(e.sprite->player->flags & 1)) return;
  if (CLayer* p = e.plane) {
    if (p->staging_dirty) {
      p->staging_dirty = 0;
      if (p->staging && p->texture && p->staging->texture && p->texture->texture)
        dev->UpdateTexture(p->staging->texture, p->texture->texture);
    }
    if (p->mosaic <= 1) {
      p->Draw(set_blend);
    } else {
      mosaic_draw(*p, dev, set_blend);
    }
  } else if (e.sprite && e.sprite->player) {
    e.sprite->player->Draw(true);
  } else if (e.model) {
    e.model->draw();
    e.model->drawn = true;
  }
}

}  // namespace

void draw_layer_entry(layer_entry_t& e, bool set_blend) {
  if (IDirect3DDevice9Ex* dev = device()) draw_entry(e, dev, set_blend);
}

void layer_draw() {
  IDirect3DDevice9Ex* dev = device();
  if (!dev) return;
  const auto [bw, bh] = back_buffer_size();
  D3DVIEWPORT9 whole{0, 0, bw, bh, 0.0f, 1.0f};
  SetDeviceViewport(&whole);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 0.0f, 0);
  dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  bool underneath = false;
  for (CProcess* p : GetProcessStack()) {
    if (p && p->visible && p->name() != "Script" && p->name() != "SystemMenu") {
      p->Draw();
      underneath = true;
      break;
    }
  }
  if (!underneath) {
    const DrawingRect& r = DrawingRectangle;
    D3DVIEWPORT9 display{static_cast<DWORD>(r.left), static_cast<DWORD>(r.top), static_cast<DWORD>(r.right - r.left),
                         static_cast<DWORD>(r.bottom - r.top), 0.0f, 1.0f};
    SetDeviceViewport(&display);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, story::story().background_colour, 0.0f, 0);
  }
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
  // Texture stage 0 modulates texture and diffuse for the layers; what the
  // windows drawn after them find is put back.
  static constexpr D3DTEXTURESTAGESTATETYPE kStage[] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                                        D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
  static constexpr DWORD kLayerStage[] = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                                          D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE};
  DWORD saved[6] = {};
  for (int i = 0; i < 6; ++i) {
    dev->GetTextureStageState(0, kStage[i], &saved[i]);
    dev->SetTextureStageState(0, kStage[i], kLayerStage[i]);
  }
  r2d_draw_catch_up();
  sort_layers();
  for (layer_entry_t& e : layer_table()) {
    if (e.rule_texture) {
      draw_rule_layer(e);
    } else {
      draw_entry(e, dev);
    }
  }
  for (int i = 0; i < 6; ++i) dev->SetTextureStageState(0, kStage[i], saved[i]);
  r2d_draw_end();
  // The story's effects over the layers, added to what lies under them.
  effect_port::apply_scene();
  effect_port::apply_lights();
  DWORD blend[2] = {};
  dev->GetRenderState(D3DRS_SRCBLEND, &blend[0]);
  dev->GetRenderState(D3DRS_DESTBLEND, &blend[1]);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  effect_port::draw(5, 0x80000000u);
  if (effect_port::scene_applied()) effect_port::clear_scene_flags();
  dev->SetRenderState(D3DRS_SRCBLEND, blend[0]);
  dev->SetRenderState(D3DRS_DESTBLEND, blend[1]);
  // The operation guides and the curtain bars over everything.
  if (auto& guides = operation_guide_draw()) guides();
  draw_curtain();
  // A live capture takes the screen again once its interval has passed.
  live_capture_t& live = live_capture();
  if (live.interval > 0) {
    CLayer* l = find_layer_plane(live.name);
    if (!l) {
      live.interval = 0;
    } else if (live.elapsed >= live.interval) {
      while (live.elapsed >= live.interval) live.elapsed -= live.interval;
      refresh_capture(l);
    }
  }
}

void leave_layers(bool release) {
  if (release) {
    clear_layers();
    live_capture() = {};
  }
  story::story().links.clear();
}

}  // namespace varune::adv
