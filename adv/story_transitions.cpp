/*
 * Carries out the visible changes between pictures: wipes led by a rule picture, a fade of the
 * whole screen, and standing pictures that enter, move or swap in numbered slots. A wipe is
 * attached to a layer once and then used at each draw of that layer, through a shader or through
 * fixed-function stages. Stands are found again by comparing file names with layer names in the
 * shared layer table. Motion and fading are not done here step by step but queued as items on the
 * layers' timelines.
 */
#include "adv/story_transitions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/shell_settings.h"
#include "puppet/sprite/sprite.h"
#include "render/d3d_app.h"
#include "render/effect.h"
#include "render/shader_caps.h"
#include "render/texture.h"
#include "script/story_state.h"

namespace varune::adv {

namespace {

// Columns are x and y as fractions of the drawing rectangle, then scale and priority. In a
// rectangle of 1280 by 720 at the origin, slot 4 stands at (320, 324) with scale 0.8 and priority
// 108. Slot 1 has no place of its own: it keeps a stand where it is and sends a newcomer to slot
// 3.
constexpr stand_slot_t kSlots[kStandSlots] = {
    {0, 0, 0, 0},           {0, 0, 0, 0},           {0.5f, 0.54f, 1.2f, 120}, {0.5f, 0.45f, 0.8f, 110},
    {0.25f, 0.45f, 0.8f, 108}, {0.75f, 0.45f, 0.8f, 109}, {0.5f, 0.5f, 0.6f, 100},  {0.2f, 0.5f, 0.6f, 98},
    {0.8f, 0.5f, 0.6f, 99}, {0.2f, 0.45f, 0.8f, 106}, {0.8f, 0.45f, 0.8f, 107},
};

constexpr double kWide = 1.7777777777777777;

IDirect3DDevice9Ex* device() { return g_d3dApp ? g_d3dApp->device : nullptr; }

std::pair<UINT, UINT> back_buffer_size() {
  if (g_d3dApp && g_d3dApp->present.BackBufferWidth > 0 && g_d3dApp->present.BackBufferHeight > 0)
    return {g_d3dApp->present.BackBufferWidth, g_d3dApp->present.BackBufferHeight};
  return {1280, 720};
}

// The effect "transition" of the shader folder, shared between layers.
D3DEffect* load_transition_effect() {
  const char* path = GetFilePath(CurrentDataPathTable ? CurrentDataPathTable : DataPathTable, 13, "transition");
  if (!path || !*path) return nullptr;
  if (D3DEffect* loaded = FindEffect(path)) {
    // The caller gets a reference of its own, as with a newly created effect, so both are released
    // alike.
    loaded->AddRef();
    return loaded;
  }
  D3DEffect* made = nullptr;
  if (FAILED(CreateEffect(&made, path))) return nullptr;
  return made;
}

std::uint32_t layer_alpha(const layer_entry_t& e) {
  if (e.plane) return e.plane->colour >> 24;
  if (e.sprite && e.sprite->player) return e.sprite->player->colour >> 24;
  // Truncates: an opacity of 0.5 gives 127.
  if (e.model) return static_cast<std::uint32_t>(std::clamp(e.model->opacity(), 0.0f, 1.0f) * 255.0f);
  return 255;
}

// The second texture coordinate set of a quad: the rule picture, fitted to
// the back buffer's aspect ratio unless the layer is a mosaic.
void make_rule_coordinates(CLayer& l, const D3DTexture& rule) {
  if (l.fvf != D3DPlane::kFvfTex2 && FAILED(l.RemakeVB_TVertex2())) return;
  // The second coordinate pair fills the last 8 bytes of a 36-byte vertex, from offset 28; for
  // vertex 2 that is byte 100. Another layout would be overwritten in the wrong place, hence the
  // checks.
  if (l.vertexCount == 4 && l.vertices && l.stride == 36) {
    double u0 = 0, v0 = 0;
    // A texture may be larger than its picture: 640 pixels in a width of 1024 end at u = 0.625.
    double u1 = rule.width ? static_cast<double>(rule.imageWidth) / rule.width : 1.0;
    double v1 = rule.height ? static_cast<double>(rule.imageHeight) / rule.height : 1.0;
    if (l.mosaic <= 1) {
      const auto [bw, bh] = back_buffer_size();
      const rule_widening_t d = rule_widening(static_cast<double>(bw) / bh);
      u0 -= d.du, u1 += d.du;
      v0 -= d.dv, v1 += d.dv;
    }
    const float set[4][2] = {{static_cast<float>(u0), static_cast<float>(v0)},
                             {static_cast<float>(u1), static_cast<float>(v0)},
                             {static_cast<float>(u0), static_cast<float>(v1)},
                             {static_cast<float>(u1), static_cast<float>(v1)}};
    for (int i = 0; i < 4; ++i) std::memcpy(l.vertices + static_cast<std::size_t>(i) * 36 + 28, set[i], 8);
  }
  // The layer's colour stays on the remade vertices.
  l.flags |= D3DPlane::kDirtyColour;
  l.Transform(true);
}

// A mosaic layer's small render target: the rectangle under the layer,
// clipped at the display's left and top edges, in blocks of `mosaic` display
// pixels; the quad is scaled back over the rectangle.
void set_up_rule_mosaic(CLayer& l) {
  float x = l.translate[0], y = l.translate[1], z = l.translate[2];
  float w = l.fill_width, h = l.fill_height;
  // Moves the left edge to the display and shortens the width by the same amount: x = -100 with
  // width 500 becomes x = 0 with width 400.
  if (x < 0) {
    w += x;
    x = 0;
    z = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
    z = 0;
  }
  l.SetTranslate(x, y, z);
  l.fill_width = w;
  l.fill_height = h;
  // With a screen scale of 1 and a mosaic of 8, a width of 400 gives 50 texels, and the scale
  // below grows by 400 / 50 = 8. A size below one block, or a negative one, still gives one texel.
  const double block = ScreenScale * l.mosaic;
  const auto blocks = [block](float size) {
    const double n = std::trunc(static_cast<double>(size) / block);
    return n >= 1 ? static_cast<UINT>(std::min(n, 8192.0)) : 1u;
  };
  const UINT tw = blocks(w), th = blocks(h);
  if (FAILED(l.CreateTexture(tw, th, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, true))) {
    // With no texture left, the next draw tries again; the clipping above then changes nothing
    // more.
    if (l.texture) l.texture->Release();
    l.texture = nullptr;
    return;
  }
  l.SetScale(l.scale[0] * w / static_cast<float>(tw), l.scale[1] * h / static_cast<float>(th));
  l.flags |= D3DPlane::kDirtyColour | D3DPlane::kPixelCentres;
  l.Transform(true);
}

void set_stage1(IDirect3DDevice9Ex* dev, DWORD colour_op, DWORD alpha_op, DWORD coordinates) {
  dev->SetTextureStageState(1, D3DTSS_COLOROP, colour_op);
  dev->SetTextureStageState(1, D3DTSS_ALPHAOP, alpha_op);
  dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, coordinates);
}

void set_timeline(story::run_items_t& timeline, story::run_items_t items) {
  story::merge_run_items(timeline, items, 0);
}

}  // namespace

const stand_slot_t& stand_slot(int slot) {
  static constexpr stand_slot_t kNone{};
  return slot >= 0 && slot < kStandSlots ? kSlots[slot] : kNone;
}

stand_point_t stand_slot_point(const stand_slot_t& s) {
  const DrawingRect& r = DrawingRectangle;
  return {static_cast<float>(r.left + s.x * (r.right - r.left)), static_cast<float>(r.top + s.y * (r.bottom - r.top))};
}

// Compares by the length of the common beginning. A layer counts as a stand when its name starts
// with "s_", and it is the same picture when the whole file name begins the layer's name.
stand_match_t match_stand_name(std::string_view name, std::string_view layer, std::int32_t slot) {
  // An empty name names no stand.
  if (name.empty()) return stand_match_t::none;
  if (layer.size() < 2 || (layer[0] != 's' && layer[0] != 'S') || layer[1] != '_') return stand_match_t::none;
  std::size_t i = 0;
  while (i < name.size() && i < layer.size() && name[i] == layer[i]) ++i;
  if (i == name.size()) return stand_match_t::same;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Slot 1 also accepts another look of the same character, when the names part at a non-letter or
  // just after a digit. Against the layer "s_ab01", "s_ab02" parts at '2' and matches, while
  // "s_cd01" parts at the letter 'c' after '_' and does not.
  if (slot == 1 && (!letter(name[i]) || (i > 0 && digit(name[i - 1])))) return stand_match_t::other_look;
  return stand_match_t::none;
}

// --- Rule transitions ---

std::uint32_t rule_alpha_reference(std::uint32_t alpha) {
  // Alpha 255 gives 0, 128 gives 127 and 1 gives 254. Alpha 0 gives 256, beyond a byte, which the
  // drawing code takes as the sign to draw nothing.
  return static_cast<std::uint32_t>((1.0 - static_cast<double>(std::min(alpha, 255u)) / 255.0) * 256.0);
}

rule_widening_t rule_widening(double aspect) {
  rule_widening_t d;
  // Written this way round so that NaN is turned away too. At 4:3 the ratio to 16:9 is 0.75 and dv
  // = 0.25 * 0.5 / 1.333 = 0.09375; at 21:9 it is 1.3125 and du = 0.15625.
  if (!(aspect > 0)) return d;
  if (aspect < kWide) d.dv = (1.0 - aspect / kWide) * 0.5 / aspect;
  if (aspect > kWide) d.du = (aspect / kWide - 1.0) * 0.5;
  return d;
}

void release_rule(layer_entry_t& e) {
  if (e.rule_effect) e.rule_effect->Release();
  e.rule_effect = nullptr;
  e.rule_technique = nullptr;
  if (e.rule_texture && TextureListed(e.rule_texture)) e.rule_texture->Release();
  e.rule_texture = nullptr;
}

// An empty name means the last layer used, and an unknown one does nothing. The shader needs a
// rule, a positive vague value and pixel shader 2; otherwise the layer's effect is released. The
// old rule picture goes in any case, so an empty rule ends the wipe.
void do_trans(std::string_view name, std::string_view rule, float vague) {
  const std::string n = name.empty() ? story::story().last_layer_name : std::string(name);
  layer_entry_t* e = find_layer_by_prefix(n);
  if (!e) return;
  if (!rule.empty() && vague > 0 && HasPixelShader2()) {
    if (!e->rule_effect) e->rule_effect = load_transition_effect();
    if (e->rule_effect && e->rule_effect->effect)
      e->rule_technique = e->rule_effect->effect->GetTechniqueByName("universal");
  } else if (e->rule_effect) {
    e->rule_effect->Release();
    e->rule_effect = nullptr;
    e->rule_technique = nullptr;
  }
  if (e->rule_texture) e->rule_texture->Release();
  e->rule_texture = nullptr;
  if (!rule.empty()) {
    const std::string file = "trans\\" + std::string(rule);
    const char* resolved = GetFilePath(CurrentDataPathTable, 18, file.c_str());
    const std::string path = resolved ? resolved : file;
    D3DTexture* t = nullptr;
    if (SUCCEEDED(GetTexture(path.c_str(), &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED)) && t) {
      e->rule_texture = t;
      // 1 asks the next draw to build the second coordinate set, and -1 then marks it as built;
      // both select set 1 when drawing.
      if (e->plane) e->plane->rule_uv_pending = 1;
    } else if (t) {
      t->Release();
    }
  }
  e->rule_vague = vague;
}

void draw_rule_layer(layer_entry_t& e) {
  IDirect3DDevice9Ex* dev = device();
  if (!dev || !e.rule_texture) return;
  CLayer* p = e.plane;
  const std::uint32_t alpha = layer_alpha(e);
  if (p && p->mosaic >= 2 && !p->texture) set_up_rule_mosaic(*p);
  if (p && p->rule_uv_pending > 0) {
    p->rule_uv_pending = 0;
    make_rule_coordinates(*p, *e.rule_texture);
    p->rule_uv_pending = -1;
  }
  const DWORD coordinates = p && p->rule_uv_pending != 0 ? 1 : 0;
  ID3DXEffect* fx = e.rule_effect && e.rule_technique ? e.rule_effect->effect : nullptr;
  bool shader = false;
  // If a step fails, what was begun is ended again and the draw falls back to the fixed-function
  // stages.
  if (fx && SUCCEEDED(fx->SetTechnique(e.rule_technique)) && SUCCEEDED(e.rule_effect->Begin())) {
    if (SUCCEEDED(fx->BeginPass(0))) {
      fx->SetFloat(fx->GetParameterByName(nullptr, "Smooth"), e.rule_vague);
      // Inside a pass, a changed parameter reaches the device through CommitChanges.
      fx->CommitChanges();
      shader = true;
    } else {
      e.rule_effect->End();
    }
  }
  // Without the shader, a vague value of 0 or more gives a hard edge by alpha test, and a negative
  // one multiplies the rule picture into the layer.
  const bool threshold = !shader && e.rule_vague >= 0;
  D3DCOLOR colour = 0;
  if (threshold) {
    // At alpha 0 the reference is above every alpha: nothing shows.
    const std::uint32_t reference = rule_alpha_reference(alpha);
    if (reference > 255) return;
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev->SetRenderState(D3DRS_ALPHAREF, reference);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    // Colour stays the layer's own, while alpha is multiplied by the rule picture's. The layer's
    // fade is already in the reference, so its colour is made opaque for this draw and put back
    // afterwards; otherwise the fade would count twice.
    set_stage1(dev, D3DTOP_SELECTARG2, D3DTOP_MODULATE, coordinates);
    if (p) {
      colour = p->colour;
      p->SetColour(colour | 0xFF000000u);
    } else if (e.sprite && e.sprite->player) {
      colour = e.sprite->player->colour;
      e.sprite->player->colour = colour | 0xFF000000u;
    }
  } else if (!shader) {
    set_stage1(dev, D3DTOP_MODULATE, D3DTOP_MODULATE, coordinates);
  }
  const HRESULT hr = dev->SetTexture(1, e.rule_texture->texture);
  if (FAILED(hr)) LogFailure("D3D_SetTexture", hr);
  draw_layer_entry(e, !threshold);
  if (shader) {
    fx->EndPass();
    e.rule_effect->End();
  } else {
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    set_stage1(dev, D3DTOP_DISABLE, D3DTOP_DISABLE, 1);
    if (threshold && p) {
      p->SetColour(colour);
    } else if (threshold && e.sprite && e.sprite->player) {
      e.sprite->player->colour = colour;
    }
  }
  dev->SetTexture(1, nullptr);
}

// --- Screen fade ---

bool screen_fade(double seconds) {
  // Draws first so that the capture holds the current layers. Its priority of 199 lies above the
  // stand slots, whose highest is 120.
  layer_draw();
  if (FAILED(capture_layer("FADE", std::nullopt, 1.0, 0))) return false;
  layer_entry_t* e = find_layer_by_prefix("FADE");
  if (!e || !e->plane) return false;
  e->priority = 199;
  set_timeline(e->plane->run_items, {story::make_run_item_int(4, 0, seconds), story::make_run_item_int(10, 0, 0)});
  return true;
}

// --- Picture stands ---

void remove_layers_of_kind(std::int32_t kind) {
  layer_table().remove_if([kind](const layer_entry_t& e) { return e.kind == kind; });
}

namespace {

struct stand_found_t {
  layer_entry_t* same_picture = nullptr;
  layer_entry_t* same_character = nullptr;
};

stand_found_t find_stand(std::string_view file, std::int32_t slot) {
  stand_found_t m;
  for (layer_entry_t& e : layer_table()) {
    // Skipping entries without a plane lets the caller use the plane of a match unchecked.
    if (!e.plane) continue;
    switch (match_stand_name(file, e.name, slot)) {
      case stand_match_t::same: m.same_picture = &e; return m;
      case stand_match_t::other_look: m.same_character = &e; return m;
      case stand_match_t::none: break;
    }
  }
  return m;
}

// The last alpha item of a timeline, searching from the end.
const story::run_item_t* last_alpha_item(const story::run_items_t& items) {
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->command == 4) return &*it;
  return nullptr;
}

}  // namespace

// A picture already shown is moved. Another look takes over the old stand's place, and a new stand
// replaces whatever holds its slot. An empty file name takes the slot's stand away and returns
// null.
CLayer* place_picture_stand(std::string_view file, std::int32_t slot, double fade, std::int32_t easing) {
  if (slot < 0 || slot >= kStandSlots) {
    LogPrintf("_stand: error. slot %d of \"%.*s\" is not a stand slot", slot, static_cast<int>(file.size()),
              file.data());
    return nullptr;
  }
  const float s = static_cast<float>(ScreenScale);
  const stand_found_t match = find_stand(file, slot);
  if (layer_entry_t* e = match.same_picture) {
    CLayer& l = *e->plane;
    if (slot == 1 || slot == l.stand_slot) return &l;
    const stand_slot_t& to = stand_slot(slot);
    const story::run_item_t* alpha = last_alpha_item(l.run_items);
    // Copied before the timeline runs, which may remove the item; afterwards the pointer is just
    // tested for null.
    const std::int32_t alpha_target = alpha ? alpha->ia : 0;
    if (!l.run_items.empty()) run_layer_items(l, -1);
    const stand_point_t at = stand_slot_point(to);
    story::run_items_t items{story::make_run_item(2, easing, -fade, at.x, at.y),
                             story::make_run_item(5, easing, fade, to.scale, to.scale)};
    // An interrupted fade goes on to its old target in at most 0.3 seconds.
    if (alpha) items.push_back(story::make_run_item_int(4, alpha_target, std::min(fade, 0.3)));
    set_timeline(l.run_items, std::move(items));
    l.slot_scale = s;
    l.stand_slot = slot;
    e->priority = to.priority;
    return &l;
  }
  layer_entry_t* old = match.same_character;
  float x = 0, y = 0, scale = 0;
  std::int32_t priority = 0;
  // The place is read from the layer itself while it still exists, so a stand in motion is
  // replaced where it is at that moment.
  if (old) {
    x = old->plane->translate[0];
    y = old->plane->translate[1];
    scale = old->plane->scale[0];
    slot = old->plane->stand_slot;
    priority = old->priority;
  } else {
    if (slot == 1) slot = 3;
    for (layer_entry_t& e : layer_table()) {
      if (e.plane && e.plane->stand_slot == slot) {
        old = &e;
        break;
      }
    }
    const stand_slot_t& to = stand_slot(slot);
    const stand_point_t at = stand_slot_point(to);
    x = at.x;
    y = at.y;
    scale = to.scale * s;
    priority = to.priority;
  }
  story::run_items_t fade_in;
  if (old) {
    // The name is copied because clearing destroys the entry that owns it. The fade captures the
    // screen with the old stand still on it, so it must come before the clearing; the new stand
    // then shows through as the capture fades.
    const std::string old_name = old->name;
    if (!file.empty()) {
      screen_fade(fade);
      clear_layers(old_name);
    } else if (fade > 0) {
      set_timeline(old->plane->run_items,
                   {story::make_run_item_int(4, 0, fade), story::make_run_item_int(10, 0, 0)});
    } else {
      clear_layers(old_name);
    }
  } else if (file.empty()) {
    return nullptr;
  } else if (fade > 0) {
    // With no old stand there is no capture, so the new layer itself starts at alpha 0 and rises
    // to 255.
    fade_in = {story::make_run_item_int(4, 0, 0), story::make_run_item_int(4, 255, fade)};
  }
  if (file.empty()) return nullptr;
  std::string picture = "stand\\" + std::string(file);
  const char* resolved = GetFilePath(CurrentDataPathTable, 18, picture.c_str());
  if (!resolved || ResolveExistingPath(resolved) == 0) {
    const DrawingRect& r = DrawingRectangle;
    // A stand may have one picture for each side. With a drawing width of 1280, x = 320 takes "l",
    // and the middle, x = 640, takes "r".
    picture += x < static_cast<float>((r.right - r.left) / 2) ? "l" : "r";
  }
  // The layer is named after the file without folder or side letter, which is the name later
  // lookups compare.
  if (FAILED(create_picture_layer(1, file, picture, priority, 1.0f, 1.0f, false))) return nullptr;
  layer_entry_t& e = layer_table().back();
  CLayer& l = *e.plane;
  l.SetTranslate(x, y, 0);
  l.home_x = x;
  l.home_y = y;
  l.SetScale(scale, scale);
  l.stand_slot = slot;
  l.slot_scale = s;
  if (!fade_in.empty()) set_timeline(l.run_items, std::move(fade_in));
  return &l;
}

}  // namespace varune::adv
