/*
 * Renders one frame of a field in layers. DrawField first lets PrepareFieldResources make or drop
 * the textures, targets, shadow map and material effect, then runs DrawFieldScene for the mirrored
 * view and the under-water view when their targets exist, and once more for the main view over the
 * background; a scene target, if there is one, is finally composited with glare. These steps share
 * the record from FieldRenderState(): feature bits say what is wanted, non-null slots say what was
 * made, and pass_flags tells the drawing which pass is running. They also share the device's
 * render states, so the order of the calls matters, and code that changes a state has to leave
 * what the next step expects.
 */
#include "render/field/field_frame.h"

#include <algorithm>
#include <climits>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/effect.h"
#include "render/field/field_material.h"
#include "render/field/field_model.h"
#include "render/field/field_resources.h"
#include "render/geometry.h"
#include "render/mesh_hierarchy.h"
#include "render/texture.h"

namespace detail_field_frame {

// Size unit of the field's targets, set by PrepareFieldResources and 0 until it first runs. A
// change from the previous value is what makes the shadow map be rebuilt.
unsigned baseSize = 0;

// Gives up one reference and empties the slot, because later code takes a non-null slot as proof
// that the resource exists. An empty slot is accepted.
void Release(D3DTexture*& slot) {
  if (slot) slot->Release();
  slot = nullptr;
}

// A square or sized render target in the back-buffer format, remade when
// its size differs. False when it cannot be made (the slot is then empty).
bool KeepTarget(D3DTexture*& slot, UINT width, UINT height, const char* name) {
  // Only the size is compared, so a kept target also keeps its old format.
  if (slot && slot->width == width && slot->height == height) return true;
  // The old target goes before the zero-size test, so a request for size 0 leaves the slot empty
  // as well.
  Release(slot);
  if (width == 0 || height == 0) return false;
  const D3DFORMAT format = g_d3dApp ? g_d3dApp->present.BackBufferFormat : D3DFMT_A8R8G8B8;
  if (FAILED(CreateBlankTexture(&slot, width, height, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT)) || !slot) {
    // A failed call may still have put something in the slot; this makes it empty on each failing
    // path.
    Release(slot);
    return false;
  }
  slot->SetName(name);
  return true;
}

// A picture of the field folder.
bool LoadFieldPicture(D3DTexture*& slot, const std::string& name) {
  // Looks in the current path table when one is set and in the default table otherwise.
  const char* path = GetFilePath(CurrentDataPathTable ? CurrentDataPathTable : DataPathTable, 22, name.c_str());
  if (!path || !*path) return false;
  // Loads into a local first, so a failure leaves the slot as it was. A success overwrites the
  // slot without releasing it, which is why callers come here only with an empty slot.
  D3DTexture* t = nullptr;
  if (FAILED(GetTexture(path, &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED)) || !t) {
    if (t) t->Release();
    return false;
  }
  slot = t;
  return true;
}

// Smallest power of two that is not below the shorter side, but at least 256. For 1280 x 720 the
// side is 720 and the steps 256, 512, 1024 give 1024. The loop stops at 0x80000000 because one
// more shift would make base 0 and it would never end.
unsigned BaseSizeFor(UINT width, UINT height) {
  const UINT side = std::min(width, height);
  unsigned base = 256;
  while (base < side && base < 0x80000000u) base <<= 1;
  return base;
}

// Also called when there is no shadow map, so DestroyShadowMap has to accept null.
void DestroyShadow(SFieldRenderState& state) {
  DestroyShadowMap(state.shadow);
  state.shadow = nullptr;
}

}  // namespace detail_field_frame

unsigned FieldBaseSize() { return detail_field_frame::baseSize; }

// Brings the resources in line with the current settings and can run before each frame: what
// exists and still fits is kept, what is missing is made, what is no longer wanted is released.
// When something cannot be made its feature bit is cleared in the shared state, so the drawing
// goes on without it and later calls don't repeat the attempt unless the bit is set again.
void PrepareFieldResources(const SFieldSettings* settings, CFieldMap* field_map) {
  using namespace detail_field_frame;
  using namespace MaterialFlag;
  SFieldRenderState& state = FieldRenderState();
  if (!g_d3dApp || !g_d3dApp->device) return;
  // A power of two from FieldReduce, so 2 gives a divisor of 4; the clamp keeps the shift in
  // range. It also applies to textures loaded below until the end of the function puts it back to
  // 1, so a return added in between would have to do that too.
  const unsigned divisor = 1u << std::clamp(FieldReduce, 0, 16);
  SetTextureLoadDivisor(&divisor);
  const unsigned base = BaseSizeFor(g_d3dApp->present.BackBufferWidth, g_d3dApp->present.BackBufferHeight);
  // Has to be worked out before baseSize takes the new value.
  const bool baseChanged = base != baseSize;
  baseSize = base;

  // What this machine can do.
  // (The shader masks also take the two shadow features.)
  state.features = LimitMaterialFlags(state.features);

  const int level = ReflectLevel;
  // Gates both water targets. Requiring level 1 also keeps the level - 1 shifts below from going
  // negative.
  const bool bump = BumpEnable != 0 && level >= 1;
  // Reflection target and the sky seen in it.
  if (bump && (state.features & Reflect)) {
    // The sky is loaded once and kept. A failure clears only the sky bit, and the reflection goes
    // on without it.
    if ((state.features & FieldFeature::SkyImage) && settings && !settings->sky_image.empty() && !state.sky_texture) {
      if (!LoadFieldPicture(state.sky_texture, settings->sky_image)) state.features &= ~FieldFeature::SkyImage;
    }
    // Each level doubles the side: with base 1024 and divisor 1, level 1 gives 256 and level 3
    // gives 1024. A large divisor can bring it down to 0, which KeepTarget refuses.
    const UINT size = (1u << std::min(level - 1, 8)) * (base / 4) / divisor;
    // With the bit cleared, the next call takes the else branch and releases the sky picture too.
    if (!KeepTarget(state.reflect_target, size, size, "REFLECT")) state.features &= ~Reflect;
  } else {
    Release(state.sky_texture);
    Release(state.reflect_target);
  }
  // Under-water target.
  if (bump && (state.features & WaterSecond)) {
    // Twice the side of the reflection target at the same level: base 1024 at level 1 gives 512.
    const UINT size = (1u << std::min(level - 1, 8)) * (base / 2) / divisor;
    if (!KeepTarget(state.under_target, size, size, "UNDER")) state.features &= ~WaterSecond;
  } else {
    Release(state.under_target);
  }
  // Scene and glare targets.
  if (GlareEnable && settings && settings->glare_directions != 0 && settings->glare_steps != 0 &&
      (state.features & FieldFeature::Glare)) {
    const UINT glare = (base / 8) / divisor;
    // The scene target must match the back buffer, while the glare target is an eighth of the base
    // size. If only the glare target fails, the scene target stays for this frame and DrawField
    // composites it without glare; the cleared bit makes the next call release it.
    if (!KeepTarget(state.scene_target, g_d3dApp->present.BackBufferWidth, g_d3dApp->present.BackBufferHeight,
                    "SCENE") ||
        !KeepTarget(state.glare_target, glare, glare, "GLARE")) {
      state.features &= ~FieldFeature::Glare;
    }
  } else {
    Release(state.scene_target);
    Release(state.glare_target);
  }
  // Background picture.
  if ((state.features & FieldFeature::BgImage) && settings && !settings->bg_image.empty() && !state.bg_texture) {
    if (!LoadFieldPicture(state.bg_texture, settings->bg_image)) state.features &= ~FieldFeature::BgImage;
  }
  // Shadows.
  constexpr std::uint32_t kShadow = FieldFeature::ShadowCast | FieldFeature::ShadowReceive;
  // Zero strength would draw shadows nobody sees, so both bits are dropped and the branch below
  // frees the map.
  if (settings && settings->shadowmap_strength == 0.0f) state.features &= ~kShadow;
  if (ShadowEnable && (state.features & kShadow)) {
    // The map's side follows the base size, so a new base means a new map. Otherwise the map is
    // kept, along with the bounds measured when it was made.
    if (!state.shadow || baseChanged) {
      DestroyShadow(state);
      auto* shadow = new CShadowMap;
      state.shadow = shadow;
      const UINT size = base / divisor;
      // The map is already in the state here, so DestroyShadow can free it whichever of the two
      // calls failed.
      if (FAILED(LoadFieldEffect("ShadowMap", &shadow->effect)) || FAILED(shadow->Create(size, size))) {
        state.features &= ~kShadow;
        DestroyShadow(state);
      } else {
        CFieldMap* map = field_map ? field_map : FirstFieldMap();
        // Minimum in the first three floats, maximum in the last three. It starts inside out so
        // that the first vertex sets both ends; if no receiver is found it stays inside out.
        float box[6] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
        if (map && map->model) map->model->VisitMaterials(AddReceiverBounds, box);
        std::memcpy(shadow->scene_min, box, sizeof shadow->scene_min);
        std::memcpy(shadow->scene_max, box + 3, sizeof shadow->scene_max);
      }
    }
    // Copied on each call, so strength and bias can change without rebuilding the map.
    if (state.shadow && settings) {
      state.shadow->strength = settings->shadowmap_strength;
      state.shadow->bias = settings->shadowmap_bias;
    }
  } else {
    DestroyShadow(state);
  }
  // Material effect.
  if ((BumpEnable && (state.features & NormalMap)) || state.shadow) {
    // One effect serves both normal mapping and the shadow map, so a shadow map alone is reason
    // enough to load it. If loading fails while a shadow map exists, the next call tries again.
    if (!state.material_effect) {
      auto* holder = new SMaterialEffect;
      if (FAILED(LoadFieldEffect("NormalMap", &holder->effect))) {
        state.features &= ~NormalMap;
        DestroyMaterialEffect(holder);
        holder = nullptr;
      }
      state.material_effect = holder;
    }
    if (state.material_effect && state.material_effect->effect) {
      // Set on each call, because the projection can change while the effect is kept.
      state.material_effect->effect->effect->SetMatrix("mP", &g_d3dApp->projection);
    }
  } else {
    DestroyMaterialEffect(state.material_effect);
    state.material_effect = nullptr;
  }
  const unsigned whole = 1;
  SetTextureLoadDivisor(&whole);
}

// Scales all four bytes, alpha included, and rounds to the nearest value with a clamp at 0 and
// 255. 0xFF808080 times 1.5 gives 0xFFC0C0C0: 128 becomes 192 and 255 stays at the limit. A scale
// of exactly 1 returns the colour untouched.
std::uint32_t ScaleFieldColour(std::uint32_t c, float s) {
  if (s == 1.0f) return c;
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float v = static_cast<float>((c >> shift) & 0xFF) / 255.0f * s;
    const std::uint32_t b = v >= 1.0f ? 255u : v <= 0.0f ? 0u : static_cast<std::uint32_t>(std::floor(v * 255.0f + 0.5f));
    out |= b << shift;
  }
  return out;
}

// Visitor for VisitMaterials that widens the six-float box in context by the vertices of one
// shadow-receiving draw record. It returns 1 for skipped records as well as for used ones. The
// positions are taken as stored in the vertex buffer, with no frame transform applied.
int AddReceiverBounds(CModel*, MeshFrame*, MeshContainer* container, SMaterialDrawRecord* record, void* context) {
  if (!container || !record || !context) return 1;
  const int blend = record->blend;
  if (!(blend >= 1 && blend <= 4) && blend != 7) return 1;
  if (!record->extension || !(record->flags & MaterialFlag::Receiver)) return 1;
  ID3DXMesh* mesh = container->DrawnMesh();
  void* data = nullptr;
  if (!mesh || FAILED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data))) return 1;
  auto* box = static_cast<float*>(context);
  const auto* bytes = static_cast<const unsigned char*>(data);
  const DWORD stride = mesh->GetNumBytesPerVertex();
  for (std::uint16_t v : record->vertices) {
    // An index past the end of the buffer is skipped rather than read.
    if (v >= mesh->GetNumVertices()) continue;
    float p[3];
    // The position is expected in the first 12 bytes of each vertex. It is copied out because the
    // stride gives no promise of float alignment.
    std::memcpy(p, bytes + static_cast<std::size_t>(v) * stride, sizeof p);
    for (int a = 0; a < 3; ++a) {
      box[a] = std::min(box[a], p[a]);
      box[a + 3] = std::max(box[a + 3], p[a]);
    }
  }
  mesh->UnlockVertexBuffer();
  return 1;
}

// Both ends of the stage range are included, so 0, 1 sets two stages.
void SetStageFilters(int first, int last, DWORD min, DWORD mag, DWORD anisotropy) {
  if (!g_d3dApp || !g_d3dApp->device) return;
  for (int stage = first; stage <= last; ++stage) {
    const auto s = static_cast<DWORD>(stage);
    g_d3dApp->device->SetSamplerState(s, D3DSAMP_MINFILTER, min);
    g_d3dApp->device->SetSamplerState(s, D3DSAMP_MAGFILTER, mag);
    g_d3dApp->device->SetSamplerState(s, D3DSAMP_MAXANISOTROPY, anisotropy);
  }
}

void ApplyFieldLights(const SFieldSettings* settings) {
  if (!settings || !g_d3dApp || !g_d3dApp->device) return;
  IDirect3DDevice9* device = g_d3dApp->device;
  bool any = false;
  for (int j = 0; j < 8; ++j) any = any || settings->light_enabled[j] != 0;
  // Lighting goes on only if at least one of the eight lights is enabled; lit drawing without a
  // light would leave just ambient and emissive.
  device->SetRenderState(D3DRS_LIGHTING, any ? TRUE : FALSE);
  const float s = settings->color_scale;
  for (int j = 0; j < 8; ++j) {
    if (!settings->light_enabled[j]) continue;
    // Works on a copy, so the scale doesn't build up in the settings from frame to frame. Only
    // diffuse and ambient are scaled; specular passes through as set.
    D3DLIGHT9 light = settings->lights[j];
    if (s != 1.0f) {
      for (D3DCOLORVALUE* c : {&light.Diffuse, &light.Ambient}) {
        c->r *= s, c->g *= s, c->b *= s, c->a *= s;
      }
    }
    device->SetLight(static_cast<DWORD>(j), &light);
    device->LightEnable(static_cast<DWORD>(j), settings->light_enabled[j]);
  }
}

void ApplyFieldAmbient(const SFieldSettings* settings) {
  if (!settings || !g_d3dApp || !g_d3dApp->device) return;
  g_d3dApp->device->SetRenderState(D3DRS_AMBIENT, ScaleFieldColour(settings->ambient, settings->color_scale));
}

void ApplyFieldFog(const SFieldSettings* settings) {
  if (!settings || !g_d3dApp || !g_d3dApp->device) return;
  IDirect3DDevice9* device = g_d3dApp->device;
  device->SetRenderState(D3DRS_FOGENABLE, settings->fog_on ? TRUE : FALSE);
  if (!settings->fog_on) return;
  // Linear fog per vertex is tried first, with table fog as the fallback. Exactly one of the two
  // modes is left on.
  if (FAILED(device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR))) {
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
  } else {
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
  }
  device->SetRenderState(D3DRS_FOGCOLOR, settings->fog_color);
  device->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
  float start = settings->fog_start, end = settings->fog_end;
  // Ties the fog to the camera's distance. With zoom 100, offset 80, start 10 and end 200 the fog
  // runs from 30 to 220; negative results are held at 0.
  if (settings->fog_camera_offset != 0.0f) {
    const float zoom = settings->camera.zoom;
    start = std::max(0.0f, zoom - settings->fog_camera_offset + settings->fog_start);
    end = std::max(0.0f, zoom - settings->fog_camera_offset + settings->fog_end);
  }
  // Render states are DWORDs, so Direct3D expects the bit pattern of the float here, not its value
  // converted to an integer.
  DWORD bits;
  std::memcpy(&bits, &start, 4);
  device->SetRenderState(D3DRS_FOGSTART, bits);
  std::memcpy(&bits, &end, 4);
  device->SetRenderState(D3DRS_FOGEND, bits);
}

namespace detail_field_frame {

// Can be null. Rs, GetRs and Blend use the result unchecked, so functions that call them have to
// test Dev() first.
IDirect3DDevice9* Dev() { return g_d3dApp ? g_d3dApp->device : nullptr; }

void Rs(D3DRENDERSTATETYPE s, DWORD v) { Dev()->SetRenderState(s, v); }

// Returns 0 when the device cannot report the state.
DWORD GetRs(D3DRENDERSTATETYPE s) {
  DWORD v = 0;
  Dev()->GetRenderState(s, &v);
  return v;
}

void Blend(DWORD src, DWORD dest) {
  Rs(D3DRS_SRCBLEND, src);
  Rs(D3DRS_DESTBLEND, dest);
}

// 0 from the hook (at any phase but 15) ends the scene draw.
bool Phase(int phase, CFieldMap* field_map) {
  SFieldRenderState& state = FieldRenderState();
  // With no hook installed, no phase ends the drawing.
  if (!state.phase_hook) return true;
  return state.phase_hook(phase, state.pass_flags, field_map) != 0 || phase == 15;
}

// Stages 0 and 1 filter no finer than linear (a point filter stays) and
// without anisotropy.
void Capped(DWORD min, DWORD mag) {
  // Works because the Direct3D filter values rise with quality: point is 1, linear 2 and
  // anisotropic 3, so the minimum turns 3 into 2 and leaves 1 alone.
  SetStageFilters(0, 1, std::min<DWORD>(min, D3DTEXF_LINEAR), std::min<DWORD>(mag, D3DTEXF_LINEAR), 0);
}

// Direct3D 9 fails the whole Clear if stencil is requested on a depth format without stencil bits,
// so the flag is added only when they exist.
DWORD ClearFlags() {
  return D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (DepthHasStencil() ? D3DCLEAR_STENCIL : 0u);
}

void FullViewport(const D3DTexture* t) {
  D3DVIEWPORT9 vp{0, 0, t->width, t->height, 0.0f, 1.0f};
  SetDeviceViewport(&vp);
}

// Fog, specular and lighting off and back.
struct Unlit {
  // The constructor reads the three states before its body changes them, and the destructor writes
  // them back. DrawFieldScene relies on this when a hook makes it return from inside the block.
  DWORD fog, specular, lighting;
  Unlit() : fog(GetRs(D3DRS_FOGENABLE)), specular(GetRs(D3DRS_SPECULARENABLE)), lighting(GetRs(D3DRS_LIGHTING)) {
    Rs(D3DRS_FOGENABLE, FALSE);
    Rs(D3DRS_SPECULARENABLE, FALSE);
    Rs(D3DRS_LIGHTING, FALSE);
  }
  ~Unlit() {
    Rs(D3DRS_FOGENABLE, fog);
    Rs(D3DRS_SPECULARENABLE, specular);
    Rs(D3DRS_LIGHTING, lighting);
  }
};

// Clamps to 0..1 and rounds to the nearest byte: 0.2 gives 51 and 0.5 gives 128.
std::uint32_t GreyByte(float g) {
  return g >= 1.0f ? 255u : g <= 0.0f ? 0u : static_cast<std::uint32_t>(std::floor(g * 255.0f + 0.5f));
}

// Member order and sizes have to match the vertex format passed in ScreenQuad: position with rhw,
// colour, one texture coordinate pair.
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};

// One pre-transformed quad over rect with the texture's (u0, v0)-(u1, v1).
void ScreenQuad(D3DTexture* texture, const RECT& r, D3DCOLOR colour, float u0, float v0, float u1, float v1) {
  // Direct3D 9 puts pixel centres on whole coordinates, so the quad moves by half a pixel to line
  // texels up with pixels; without it the picture would blur slightly.
  const float l = static_cast<float>(r.left) - 0.5f, t = static_cast<float>(r.top) - 0.5f;
  const float rr = static_cast<float>(r.right) - 0.5f, b = static_cast<float>(r.bottom) - 0.5f;
  const ScreenVertex q[4] = {{l, t, 0.0f, 1.0f, colour, u0, v0},
                             {rr, t, 0.0f, 1.0f, colour, u1, v0},
                             {l, b, 0.0f, 1.0f, colour, u0, v1},
                             {rr, b, 0.0f, 1.0f, colour, u1, v1}};
  D3DTexture::DrawPrimitive(texture, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, q, sizeof(ScreenVertex));
}

void DrawOver(D3DTexture* texture, const float dest[4], D3DCOLOR colour) { texture->DrawQuad(dest, nullptr, colour, 0.0f); }

// Without rhw these vertices go through the world, view and projection transforms, unlike
// ScreenVertex.
struct SkyVertex {
  float x, y, z;
  D3DCOLOR colour;
  float u, v;
};

// Light colours may lie outside 0..1, so they are clamped before becoming bytes. Otherwise a
// channel could spill into its neighbour when shifted into place.
std::uint32_t ColourByte(float c) {
  return c >= 1.0f ? 255u : c <= 0.0f ? 0u : static_cast<std::uint32_t>(std::lround(c * 255.0f));
}

// The sky over the water, seen in the mirrored pass: turned by b about the
// axis and placed at the water point; fogged by a blended copy.
void DrawReflectionSky(D3DTexture* sky, const SFieldSettings& settings, const D3DXVECTOR3& axis, float b,
                       const D3DXVECTOR3& waterPoint) {
  D3DXMATRIX turn, place, world;
  D3DXMatrixRotationAxis(&turn, &axis, b);
  D3DXMatrixTranslation(&place, waterPoint.x, waterPoint.y, waterPoint.z);
  // Row vectors apply the left matrix first: the sky turns about the origin and is then moved to
  // the water point. The other order would swing it around the origin.
  D3DXMatrixMultiply(&world, &turn, &place);
  const D3DXMATRIX keptWorld = g_d3dApp->world;
  SetDeviceTransform(D3DTS_WORLD, &world);
  const DWORD cull = GetRs(D3DRS_CULLMODE), ambient = GetRs(D3DRS_AMBIENT), fog = GetRs(D3DRS_FOGENABLE);
  const DWORD lighting = GetRs(D3DRS_LIGHTING);
  // The light colour is white unless lighting is on and the device's first
  // light is enabled; the sky takes its byte-wise average with the ambient.
  IDirect3DDevice9* device = g_d3dApp->device;
  D3DCOLOR light = 0xFFFFFFFFu;
  BOOL lightOn = FALSE;
  D3DLIGHT9 first{};
  if (lighting && SUCCEEDED(device->GetLightEnable(0, &lightOn)) && lightOn && SUCCEEDED(device->GetLight(0, &first)))
    light = ColourByte(first.Diffuse.a) << 24 | ColourByte(first.Diffuse.r) << 16 | ColourByte(first.Diffuse.g) << 8 |
            ColourByte(first.Diffuse.b);
  // Averages each channel on its own: light 0xFF with ambient 0x40 gives (255 + 64) / 2 = 159, or
  // 0x9F. Alpha is averaged the same way.
  D3DCOLOR colour = 0;
  for (int shift = 0; shift < 32; shift += 8)
    colour |= ((((light >> shift) & 0xFFu) + ((ambient >> shift) & 0xFFu)) / 2) << shift;
  Rs(D3DRS_CULLMODE, D3DCULL_NONE);
  Rs(D3DRS_LIGHTING, FALSE);
  Rs(D3DRS_AMBIENT, 0xFFFFFFFFu);
  Rs(D3DRS_FOGENABLE, FALSE);
  // The sky neither tests nor writes depth, so the mirrored scene drawn after it covers it at any
  // distance.
  Rs(D3DRS_ZENABLE, FALSE);
  Rs(D3DRS_ZWRITEENABLE, FALSE);
  const auto time = static_cast<float>(ModelClock());
  // The offsets grow with the model clock, so the sky scrolls; the fourth extent value is how many
  // times the texture repeats across the quad.
  const float su = settings.sky_value1 * time, tv = settings.sky_value2 * time, r = settings.sky_extent[3];
  const float ex = settings.sky_extent[0], ey = settings.sky_extent[1], ez = settings.sky_extent[2];
  SkyVertex q[4] = {{-ex, ey, -ez, colour, su, tv},
                    {ex, ey, -ez, colour, su + r, tv},
                    {-ex, ey, ez, colour, su, tv + r},
                    {ex, ey, ez, colour, su + r, tv + r}};
  D3DTexture::DrawPrimitive(sky, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, q, sizeof(SkyVertex));
  if (fog) {
    // Fog colour with alpha 0x80, laid untextured over the same quad, mixes the sky about half and
    // half with the fog. Device fog was switched off above, so it isn't applied twice.
    const D3DCOLOR fogged = (GetRs(D3DRS_FOGCOLOR) & 0xFFFFFFu) | 0x80000000u;
    for (SkyVertex& v : q) v.colour = fogged;
    const DWORD blend = GetRs(D3DRS_ALPHABLENDENABLE);
    Rs(D3DRS_ALPHABLENDENABLE, TRUE);
    Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    D3DTexture::DrawPrimitive(nullptr, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, q, sizeof(SkyVertex));
    Rs(D3DRS_ALPHABLENDENABLE, blend);
  }
  // Depth test and depth writes are set to on rather than to saved values, as the scene drawn next
  // needs them.
  Rs(D3DRS_ZENABLE, D3DZB_TRUE);
  Rs(D3DRS_ZWRITEENABLE, TRUE);
  Rs(D3DRS_CULLMODE, cull);
  Rs(D3DRS_LIGHTING, lighting);
  Rs(D3DRS_AMBIENT, ambient);
  Rs(D3DRS_FOGENABLE, fog);
  SetDeviceTransform(D3DTS_WORLD, &keptWorld);
}

// foot(p): where the line from p along -normal meets the plane.
D3DXVECTOR3 Mirror(const D3DXVECTOR3& p, const D3DXPLANE& plane, const D3DXVECTOR3& normal) {
  // Dividing by the slope of the normal against the plane means neither has to be of unit length.
  // For the plane y = 0 and an upward normal, (0, 5, 0) has distance 5, its foot at the origin and
  // its mirror image at (0, -5, 0). If the normal runs along the plane, t is 0 and the point comes
  // back unchanged.
  const float distance = plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
  const float along = plane.a * normal.x + plane.b * normal.y + plane.c * normal.z;
  const float t = along != 0.0f ? distance / along : 0.0f;
  const D3DXVECTOR3 foot = p - normal * t;
  return foot * 2.0f - p;
}

}  // namespace detail_field_frame

// Draws the models for the pass named in pass_flags, which the caller sets beforehand. Solid and
// alpha-tested classes come first and fill the depth buffer; blended classes follow, tested
// against that depth but not writing it. The first argument of the draw calls selects the class
// and the third masks the materials. Returns 0 when a hook ends the drawing early, otherwise 1.
int DrawFieldScene(CFieldMap* field_map) {
  using namespace detail_field_frame;
  using namespace MaterialFlag;
  IDirect3DDevice9* device = Dev();
  if (!device) return 1;
  SFieldRenderState& state = FieldRenderState();
  const std::uint32_t all = Opaque | Trans;
  const bool reflectPass = (state.pass_flags & FieldPass::Reflect) != 0;
  // DrawField flips the projection vertically for the mirrored view, which reverses the winding on
  // screen, so the culled side has to swap with it.
  Rs(D3DRS_CULLMODE, reflectPass ? D3DCULL_CW : D3DCULL_CCW);
  if (!Phase(32, field_map)) return 0;
  // Back faces as this pass sees them (the mirrored pass turns the winding
  // over): every "cull back" below puts this mode back.
  const DWORD cullBack = GetRs(D3DRS_CULLMODE);
  DWORD minFilter = 0, magFilter = 0, anisotropy = 0;
  // Stage 0 stands for both stages here: its filters are later written back to stages 0 and 1.
  device->GetSamplerState(0, D3DSAMP_MINFILTER, &minFilter);
  device->GetSamplerState(0, D3DSAMP_MAGFILTER, &magFilter);
  device->GetSamplerState(0, D3DSAMP_MAXANISOTROPY, &anisotropy);
  auto filtersBack = [&] { SetStageFilters(0, 1, minFilter, magFilter, anisotropy); };
  auto capped = [&] { Capped(minFilter, magFilter); };
  Rs(D3DRS_ZWRITEENABLE, TRUE);
  Rs(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  Rs(D3DRS_ALPHABLENDENABLE, FALSE);
  Rs(D3DRS_ALPHATESTENABLE, FALSE);

  if (state.features & Clip) {
    const DWORD shade = GetRs(D3DRS_SHADEMODE);
    Rs(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    Rs(D3DRS_ZENABLE, FALSE);
    Rs(D3DRS_ZWRITEENABLE, FALSE);
    Rs(D3DRS_STENCILENABLE, TRUE);
    Rs(D3DRS_STENCILREF, 0);
    Rs(D3DRS_STENCILMASK, 0xFFFFFFFFu);
    Rs(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
    // Marks a pixel only while its stencil is still 0 and raises it to 1. A second surface over
    // the same pixel then fails the test, so overlaps stay at 1 and don't count up. This needs a
    // stencil cleared to 0 before the scene. The marks are what the Poket draws below test for.
    Rs(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    Rs(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    Rs(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    Rs(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    capped();
    Blend(D3DBLEND_ZERO, D3DBLEND_ONE);
    DrawModels(1, INT_MAX, Clip, field_map);
    filtersBack();
    Rs(D3DRS_SHADEMODE, shade);
    Rs(D3DRS_ZENABLE, D3DZB_TRUE);
    Rs(D3DRS_ZWRITEENABLE, TRUE);
    Rs(D3DRS_STENCILENABLE, FALSE);
  }

  constexpr std::uint32_t kShadow = FieldFeature::ShadowCast | FieldFeature::ShadowReceive;
  // The mirrored and under-water passes go without shadows, so the shadow passes run only for the
  // main view.
  const bool shadows = state.shadow && (state.features & kShadow) &&
                       !(state.pass_flags & (FieldPass::Reflect | FieldPass::Under));
  if (shadows) {
    // Zeroed first, so that the shadow map gets defined values even if the light cannot be read.
    D3DLIGHT9 light{};
    device->GetLight(0, &light);
    state.shadow->SetLight(&light);
  }
  // Pass 0 draws the colour, pass 1 the depth into the shadow map, and pass 2 draws the models
  // again to receive the shadow. Without shadows only pass 0 runs. The states are reset at the top
  // because the previous pass ends with culling off and blending on.
  for (int i = 0; i < (shadows ? 3 : 1); ++i) {
    Rs(D3DRS_CULLMODE, cullBack);
    Rs(D3DRS_ALPHABLENDENABLE, FALSE);
    Rs(D3DRS_ALPHATESTENABLE, FALSE);
    Blend(D3DBLEND_ONE, D3DBLEND_ZERO);
    if (i == 1) {
      capped();
      state.shadow->BeginFrame();
      state.shadow->BeginDepthPass();
      state.pass_flags |= FieldPass::ShadowDepth;
    } else if (i == 2) {
      state.shadow->BeginReceivePass();
      state.pass_flags |= FieldPass::ShadowReceive;
    }
    if (state.features & Poket) {
      // The depth pass ignores the stencil, since the marks belong to the camera's view. Passes 0
      // and 2 draw only where the mark is 1.
      if (i == 1) {
        DrawModels(1, INT_MAX, Poket, field_map);
      } else {
        Rs(D3DRS_STENCILENABLE, TRUE);
        Rs(D3DRS_STENCILREF, 1);
        Rs(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        Rs(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
        if (i == 2) {
          DrawModels(1, INT_MAX, Poket, field_map);
        } else {
          Rs(D3DRS_ALPHABLENDENABLE, TRUE);
          Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
          DrawModels(1, INT_MAX, Poket, field_map);
          Rs(D3DRS_ALPHABLENDENABLE, FALSE);
          Blend(D3DBLEND_ONE, D3DBLEND_ZERO);
        }
        Rs(D3DRS_STENCILENABLE, FALSE);
      }
    }
    DrawModels(1, INT_MAX, all, field_map);
    Rs(D3DRS_CULLMODE, D3DCULL_NONE);
    // DrawField sets the alpha test to keep values of 96 and up, so cut-out materials can write
    // depth without being sorted: their holes are rejected before they reach the depth buffer.
    Rs(D3DRS_ALPHATESTENABLE, TRUE);
    if (MaxLayerOfClass(4) >= 0) {
      if (i == 0) capped();
      DrawModels(4, INT_MAX, all, field_map);
      if (i == 0) filtersBack();
    }
    DrawModels(7, INT_MAX, all, field_map);
    Rs(D3DRS_CULLMODE, cullBack);
    if (!Phase(1, field_map)) return 0;
    // Only the colour pass switches to ordinary alpha blending; the shadow passes go on with the
    // factors they already have.
    if (i == 0) Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    Rs(D3DRS_ALPHABLENDENABLE, TRUE);
    Rs(D3DRS_ALPHATESTENABLE, FALSE);
    // Blended surfaces depend on what is already behind them, so they go through the sorted draw.
    DrawModelsSorted(2, INT_MAX, all, field_map);
    Rs(D3DRS_CULLMODE, D3DCULL_NONE);
    if (MaxLayerOfClass(3) >= 0) {
      Rs(D3DRS_ALPHATESTENABLE, TRUE);
      if (i == 0) capped();
      DrawModels(3, INT_MAX, all, field_map);
      if (i == 0) filtersBack();
      Rs(D3DRS_ALPHATESTENABLE, FALSE);
    }
    // Trans materials of class 9 are put in the shadow map here, though their colour comes only at
    // the end of the function. The alpha test keeps their clear parts from casting.
    if (i == 1 && (state.features & Trans)) {
      Rs(D3DRS_CULLMODE, cullBack);
      Rs(D3DRS_ALPHATESTENABLE, TRUE);
      DrawModelsSorted(9, INT_MAX, Trans, field_map);
      Rs(D3DRS_ALPHATESTENABLE, FALSE);
    }
    if (i == 1) {
      state.pass_flags &= ~FieldPass::ShadowDepth;
      state.shadow->EndDepthPass();
    } else if (i == 2) {
      state.pass_flags &= ~FieldPass::ShadowReceive;
      state.shadow->EndReceivePass();
    }
  }
  // Brings back the states pass 0 would have left, since the classes below are drawn the same way
  // with or without shadows.
  if (shadows) {
    state.shadow->EndFrame();
    Rs(D3DRS_CULLMODE, D3DCULL_NONE);
    Rs(D3DRS_ALPHABLENDENABLE, TRUE);
    Rs(D3DRS_ALPHATESTENABLE, FALSE);
    Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  }
  DrawModels(5, INT_MAX, all, field_map);
  if (!Phase(5, field_map)) return 0;
  capped();
  Rs(D3DRS_CULLMODE, D3DCULL_NONE);
  Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  // From here on surfaces are blended over the scene. They are still hidden by nearer solid ones,
  // but must not hide each other through the depth buffer.
  Rs(D3DRS_ZWRITEENABLE, FALSE);
  DrawModelsSorted(8, INT_MAX, all, field_map);
  if (!Phase(8, field_map)) return 0;
  {
    const DWORD specular = GetRs(D3DRS_SPECULARENABLE), lighting = GetRs(D3DRS_LIGHTING);
    Rs(D3DRS_SPECULARENABLE, FALSE);
    Rs(D3DRS_LIGHTING, FALSE);
    // Additive: black adds nothing and brighter colours lighten the scene.
    Blend(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    DrawModels(12, INT_MAX, all, field_map);
    // The answer is held until specular and lighting are back, so that a stop doesn't leave them
    // off.
    const bool go = Phase(12, field_map);
    Rs(D3DRS_SPECULARENABLE, specular);
    Rs(D3DRS_LIGHTING, lighting);
    if (!go) return 0;
  }
  Rs(D3DRS_CULLMODE, D3DCULL_NONE);
  Rs(D3DRS_ZWRITEENABLE, FALSE);
  // Multiplies the scene by the source colour: white leaves it alone and black darkens it fully.
  Blend(D3DBLEND_ZERO, D3DBLEND_SRCCOLOR);
  if (MaxLayerOfClass(6) >= 0) DrawModels(6, INT_MAX, 0xFFFFFFFFu, field_map);
  if (!Phase(6, field_map)) return 0;
  {
    // Fog would blend its own colour into black texels, which should have no effect here, and so
    // tint the whole surface.
    Unlit unlit;
    // The reverse of the multiply above: black leaves the scene alone and white darkens it fully.
    Blend(D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR);
    DrawModels(14, INT_MAX, 0xFFFFFFFFu, field_map);
    if (!Phase(14, field_map)) return 0;
  }
  Rs(D3DRS_CULLMODE, D3DCULL_NONE);
  Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  Rs(D3DRS_ZWRITEENABLE, FALSE);
  // Opaque materials only; the Trans ones of this class wait for the last block so that they lie
  // over the other layers.
  DrawModelsSorted(9, INT_MAX, Opaque, field_map);
  if (!Phase(9, field_map)) return 0;
  if (MaxLayerOfClass(7) >= 0) {
    Rs(D3DRS_ALPHATESTENABLE, TRUE);
    // Second half of class 7. The solid part, alpha 96 and up, was drawn earlier with depth
    // writes; now the fainter rim is blended over it without them, which gives soft edges. The
    // comparison has to go back afterwards, because other alpha-tested draws count on it.
    Rs(D3DRS_ALPHAFUNC, D3DCMP_LESS);
    DrawModels(7, INT_MAX, 0xFFFFFFFFu, field_map);
    Rs(D3DRS_ALPHATESTENABLE, FALSE);
    Rs(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  }
  DrawModelsSorted(10, INT_MAX, 0xFFFFFFFFu, field_map);
  if (!Phase(10, field_map)) return 0;
  {
    Unlit unlit;
    Blend(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    DrawModels(13, INT_MAX, 0xFFFFFFFFu, field_map);
    if (!Phase(13, field_map)) return 0;
  }
  Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  DrawModelsSorted(11, INT_MAX, 0xFFFFFFFFu, field_map);
  if (!Phase(11, field_map)) return 0;
  if (state.features & Trans) {
    // The colour first, then a second draw to receive shadows. There is no depth pass here: the
    // shadow map filled in the loop above is used again.
    for (int k = 0; k < (shadows ? 2 : 1); ++k) {
      if (k == 1) {
        state.shadow->BeginFrame();
        state.shadow->BeginReceivePass();
        state.pass_flags |= FieldPass::ShadowReceive;
      }
      Rs(D3DRS_CULLMODE, cullBack);
      if (k == 0) Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
      DrawModelsSorted(9, INT_MAX, Trans, field_map);
      Rs(D3DRS_ALPHATESTENABLE, FALSE);
      if (k == 1) {
        state.pass_flags &= ~FieldPass::ShadowReceive;
        state.shadow->EndReceivePass();
        state.shadow->EndFrame();
      }
    }
  }
  // Ends the filter cap that has held since class 8, so the next pass reads the caller's filters
  // and not the capped ones.
  filtersBack();
  return 1;
}

// Reads the fog back from the device, so it reflects what is really set and not what the settings
// asked for. With fog off only the on field is written; the rest may hold old values.
HRESULT ReadFogState(SFogState* fog) {
  if (!fog) return E_FAIL;
  IDirect3DDevice9* device = detail_field_frame::Dev();
  if (!device) return E_FAIL;
  DWORD v = 0;
  HRESULT hr = device->GetRenderState(D3DRS_FOGENABLE, &v);
  if (FAILED(hr)) return hr;
  if (!v) {
    fog->on = false;
    return S_OK;
  }
  fog->on = true;
  if (FAILED(hr = device->GetRenderState(D3DRS_RANGEFOGENABLE, &v))) return hr;
  // Range fog is computed per vertex, so its mode is in the vertex state; otherwise the table mode
  // is read.
  if (FAILED(hr = device->GetRenderState(v == 1 ? D3DRS_FOGVERTEXMODE : D3DRS_FOGTABLEMODE, &fog->mode))) return hr;
  auto readFloat = [&](D3DRENDERSTATETYPE state, float* out) {
    DWORD bits = 0;
    const HRESULT r = device->GetRenderState(state, &bits);
    if (SUCCEEDED(r)) std::memcpy(out, &bits, sizeof *out);
    return r;
  };
  // Reads only the values the mode uses: density for the exponential modes, start and end for
  // linear.
  if (fog->mode == D3DFOG_EXP || fog->mode == D3DFOG_EXP2) {
    if (FAILED(hr = readFloat(D3DRS_FOGDENSITY, &fog->density))) return hr;
  } else if (fog->mode == D3DFOG_LINEAR) {
    if (FAILED(hr = readFloat(D3DRS_FOGSTART, &fog->start))) return hr;
    if (FAILED(hr = readFloat(D3DRS_FOGEND, &fog->end))) return hr;
  }
  DWORD colour = 0;
  if (FAILED(hr = device->GetRenderState(D3DRS_FOGCOLOR, &colour))) return hr;
  fog->colour = colour;
  return S_OK;
}

// Share of the surface colour that remains: 1 is clear, 0 is all fog. Linear fog from 10 to 110
// gives (110 - 60) / 100 = 0.5 at depth 60; exponential fog of density 0.01 gives about 0.37 at
// depth 100. Modes other than these three count as clear.
float FogFactor(const SFogState& fog, float z) {
  if (!fog.on) return 1.0f;
  float f = 1.0f;
  if (fog.mode == D3DFOG_EXP) {
    f = 1.0f / std::exp(fog.density * z);
  } else if (fog.mode == D3DFOG_EXP2) {
    f = 1.0f / std::exp((fog.density * z) * (fog.density * z));
  } else if (fog.mode == D3DFOG_LINEAR) {
    // A start at or past the end fogs everything beyond the end.
    f = fog.end > fog.start ? (fog.end - z) / (fog.end - fog.start) : (z < fog.end ? 1.0f : 0.0f);
  }
  // A result that is not finite is taken as full fog, since the clamp would let a NaN through.
  return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
}

namespace detail_field_frame {

// Colour, specular and texture coordinates follow the order Direct3D requires for this format. The
// specular colour is there for its alpha, which carries the fog factor of already transformed
// vertices.
struct LandscapeVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u, v;
};

}  // namespace detail_field_frame

// Draws the texture as an endless ground plane at height bg_form_value, covering the rectangle
// from the horizon down. It finds the horizon's row, casts a ray through each corner of the
// remaining area and places the texture by where the rays hit the plane. Returns 0 with nothing
// drawn when the horizon lies below the rectangle or a corner has no hit.
int DrawLandscapeBackground(const RECT* rect, D3DTexture* texture, D3DCOLOR colour, const SFieldSettings* settings) {
  using namespace detail_field_frame;
  if (!rect || !settings || !g_d3dApp || !Dev()) return 0;
  const D3DApplication& app = *g_d3dApp;
  SFogState fog;
  if (FAILED(ReadFogState(&fog))) fog.on = false;
  // The view direction flattened onto the ground. Looking straight down leaves a zero vector,
  // which is not normalised because that would divide by zero.
  D3DXVECTOR3 d(app.lookAt[0] - app.eye[0], 0.0f, app.lookAt[2] - app.eye[2]);
  if (D3DXVec3Length(&d) > 0.0f) D3DXVec3Normalize(&d, &d);
  // With fog, the ground need reach no farther than the fog's end.
  const double far = fog.on ? static_cast<double>(settings->fog_end) : static_cast<double>(FLT_MAX);
  D3DXMATRIX viewProjection;
  D3DXMatrixMultiply(&viewProjection, &app.view, &app.projection);
  // In double: without fog the point lies FLT_MAX away.
  const double hx = app.lookAt[0] + d.x * far, hy = settings->bg_form_value, hz = app.lookAt[2] + d.z * far;
  const D3DXMATRIX& m = viewProjection;
  // Only y and w of the projected point are worked out, as they are all the row needs.
  const double y = hx * m._12 + hy * m._22 + hz * m._32 + m._42;
  const double w = hx * m._14 + hy * m._24 + hz * m._34 + m._44;
  // A horizon point behind the eye has no row.
  if (!(w > 0.0) || !std::isfinite(y / w)) return 0;
  const LONG half = (rect->bottom - rect->top) / 2;
  // Maps 1 to the top and -1 to the bottom. In a rectangle from 0 to 480, y / w = 0.25 gives 0.75
  // * 240 = row 180. A row above the top leaves the full rectangle.
  const double row = (1.0 - y / w) * half + rect->top;
  if (row >= rect->bottom) return 0;
  RECT drawn = *rect;
  if (row > rect->top) drawn.top = static_cast<LONG>(row);
  const D3DXVECTOR3 normal(0.0f, 1.0f, 0.0f);
  // The rays are wanted in the world: the cached world is set aside.
  struct KeepWorld {
    // The copy is taken before the constructor body sets identity, and the destructor puts it back
    // on each return below.
    D3DXMATRIX world = g_d3dApp->world;
    KeepWorld() { D3DXMatrixIdentity(&g_d3dApp->world); }
    ~KeepWorld() { g_d3dApp->world = world; }
  } keepWorld;
  const LONG xs[4] = {drawn.left, drawn.right, drawn.left, drawn.right};
  const LONG ys[4] = {drawn.top, drawn.top, drawn.bottom, drawn.bottom};
  LandscapeVertex q[4];
  for (int i = 0; i < 4; ++i) {
    D3DXVECTOR3 origin, direction;
    if (!ScreenRay(&origin, &direction, static_cast<int>(xs[i] - rect->left), static_cast<int>(ys[i] - rect->top),
                   rect)) {
      return 0;
    }
    const float along = D3DXVec3Dot(&direction, &normal);
    // Steps along the ray to the plane: from height 10 down to 0 with a slope of -0.5, t is 20. A
    // level ray gets -1 and is rejected along with hits behind the origin.
    const float t = along != 0.0f ? (settings->bg_form_value - origin.y) / along : -1.0f;
    if (!(t > 0.0f) || !std::isfinite(t)) return 0;
    const D3DXVECTOR4 p{origin.x + direction.x * t, settings->bg_form_value, origin.z + direction.z * t, 1.0f};
    D3DXVECTOR4 c;
    D3DXVec4Transform(&c, &p, &viewProjection);
    if (!(c.w > 0.0f)) return 0;
    const float factor = FogFactor(fog, c.w);
    const auto fogByte = static_cast<D3DCOLOR>(std::lround(factor * 255.0f));
    // 1 / w lets the device interpolate the texture in perspective. The coordinates come from the
    // world position, so the ground stays put as the camera moves: with bg_scale_u 100, x = 250
    // gives u = 2.5.
    q[i] = {static_cast<float>(xs[i]) - 0.5f, static_cast<float>(ys[i]) - 0.5f, c.z / c.w, 1.0f / c.w, colour,
            fogByte << 24, p.x / settings->bg_scale_u, -p.z / settings->bg_scale_v};
  }
  D3DTexture::DrawPrimitive(texture, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1, q,
                            sizeof(LandscapeVertex));
  return 1;
}

// Draws the whole frame into target, or into the current render target when target is null, and
// returns 0 in each case. Without settings the resources stay as they are and no background or
// clear is done for the main view.
int DrawField(D3DTexture* target, const SFieldSettings* settings, const RECT* rect, CFieldMap* field_map) {
  using namespace detail_field_frame;
  IDirect3DDevice9* device = Dev();
  if (!device) return 0;
  if (!field_map) field_map = FirstFieldMap();
  if (settings) PrepareFieldResources(settings, field_map);
  SFieldRenderState& state = FieldRenderState();
  IDirect3DSurface9* kept = nullptr;
  // GetRenderTarget adds a reference, which is released at the end of the function.
  if (FAILED(device->GetRenderTarget(0, &kept))) kept = nullptr;
  // With glare the scene has to be readable as a texture afterwards, so it goes to the scene
  // target first.
  D3DTexture* output = state.scene_target ? state.scene_target : target;

  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  Rs(D3DRS_ALPHABLENDENABLE, FALSE);
  Rs(D3DRS_ALPHATESTENABLE, FALSE);
  Rs(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  // The threshold for the cut-out draws in DrawFieldScene, which changes the comparison but never
  // this value.
  Rs(D3DRS_ALPHAREF, 96);
  Rs(D3DRS_ZENABLE, D3DZB_TRUE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

  // Read before the background code switches fog off, so it can be put back and can supply the
  // clear colour. A non-zero bg_color comes first, then the fog colour, then opaque black.
  const DWORD fogOn = GetRs(D3DRS_FOGENABLE), fogColour = GetRs(D3DRS_FOGCOLOR);
  const float colourScale = settings ? settings->color_scale : 1.0f;
  const std::uint32_t clearColour =
      settings && settings->bg_color ? settings->bg_color : fogOn ? fogColour : 0xFF000000u;

  RECT r{0, 0, 0, 0};
  if (rect) {
    r = *rect;
  } else if (output) {
    r = RECT{0, 0, static_cast<LONG>(output->width), static_cast<LONG>(output->height)};
  } else {
    r = RECT{0, 0, static_cast<LONG>(g_d3dApp->present.BackBufferWidth),
             static_cast<LONG>(g_d3dApp->present.BackBufferHeight)};
  }

  // The mirrored scene.
  if (state.reflect_target) {
    D3D_SetRenderTarget(state.reflect_target);
    FullViewport(state.reflect_target);
    device->Clear(0, nullptr, ClearFlags(), clearColour, 1.0f, 0);
    const D3DXMATRIX keptView = g_d3dApp->view, keptProjection = g_d3dApp->projection;
    const D3DXVECTOR3 eye(g_d3dApp->eye[0], g_d3dApp->eye[1], g_d3dApp->eye[2]);
    const D3DXVECTOR3 at(g_d3dApp->lookAt[0], g_d3dApp->lookAt[1], g_d3dApp->lookAt[2]);
    const D3DXVECTOR3 n = state.water_normal, yAxis(0, 1, 0);
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &yAxis, &n);
    const float length = D3DXVec3Length(&axis);
    // The cross product's length is the sine of the water's tilt, which asin limits to a quarter
    // turn; the dot product tells when the normal points downward. A normal tilted by 30 degrees
    // gives length 0.5 and b = 0.52.
    float b = std::asin(std::clamp(length, 0.0f, 1.0f));
    if (D3DXVec3Dot(&n, &yAxis) < 0.0f) b = 3.14159265f - b;
    // Level water gives no axis to turn about, so one is picked and used with angle 0.
    if (length < 0.000001f) {
      axis = D3DXVECTOR3(-1, 0, 0);
      b = 0.0f;
    }
    D3DXMATRIX turn;
    // A mirror tilted by b turns what it reflects by 2b, so 30 degrees of tilt turn the up vector
    // by 60.
    D3DXMatrixRotationAxis(&turn, &axis, 2.0f * b);
    D3DXVECTOR3 up;
    D3DXVec3TransformNormal(&up, &yAxis, &turn);
    const D3DXVECTOR3 eye2 = Mirror(eye, state.water_plane, n), at2 = Mirror(at, state.water_plane, n);
    const float e2[3] = {eye2.x, eye2.y, eye2.z}, a2[3] = {at2.x, at2.y, at2.z}, u2[3] = {up.x, up.y, up.z};
    const float keptEye[3] = {eye.x, eye.y, eye.z}, keptAt[3] = {at.x, at.y, at.z};
    const float keptUp[3] = {g_d3dApp->up[0], g_d3dApp->up[1], g_d3dApp->up[2]};
    SetLookAt(e2, a2, u2);
    D3DXMATRIX flipped = keptProjection;
    // A look-at matrix can only turn and move, never mirror. Negating the vertical scale supplies
    // the missing flip, and with it the reversed winding that DrawFieldScene allows for.
    flipped._22 = -flipped._22;
    SetDeviceTransform(D3DTS_PROJECTION, &flipped);
    // Drawn before the clip plane is switched on, so the plane cannot cut the sky.
    if (state.sky_texture && settings) DrawReflectionSky(state.sky_texture, *settings, axis, b, state.water_point);
    const float plane[4] = {state.water_plane.a, state.water_plane.b, state.water_plane.c, state.water_plane.d};
    // Keeps the side where the plane's value is not negative, so that what lies beyond the water
    // surface doesn't show up in the reflection.
    device->SetClipPlane(0, plane);
    Rs(D3DRS_CLIPPLANEENABLE, 1);
    state.pass_flags = FieldPass::Reflect;
    DrawFieldScene(field_map);
    state.pass_flags = 0;
    SetLookAt(keptEye, keptAt, keptUp);
    // SetLookAt restores the eye, target and up vectors; the saved matrix then replaces the view
    // it built, so the view is exactly the earlier one.
    SetDeviceTransform(D3DTS_VIEW, &keptView);
    SetDeviceTransform(D3DTS_PROJECTION, &keptProjection);
    Rs(D3DRS_CLIPPLANEENABLE, 0);
  }
  // The scene seen under the water.
  if (state.under_target) {
    D3D_SetRenderTarget(state.under_target);
    FullViewport(state.under_target);
    device->Clear(0, nullptr, ClearFlags(), 0xFFFFFFFFu, 1.0f, 0);
    // Uses the ordinary camera; only the flag makes this pass differ from the main one.
    state.pass_flags = FieldPass::Under;
    DrawFieldScene(field_map);
    state.pass_flags = 0;
  }

  if (output) {
    D3D_SetRenderTarget(output);
  } else {
    device->SetRenderTarget(0, kept);
  }
  D3DVIEWPORT9 vp{static_cast<DWORD>(r.left), static_cast<DWORD>(r.top), static_cast<DWORD>(r.right - r.left),
                  static_cast<DWORD>(r.bottom - r.top), 0.0f, 1.0f};
  // Setting a render target resets the viewport to the whole surface, so this has to come after
  // it.
  SetDeviceViewport(&vp);

  // Background.
  D3DTexture* bg = state.bg_texture;
  if (bg && settings && settings->bg_form == 3) {
    // The colour is cleared here because the ground covers only the part below the horizon.
    device->Clear(0, nullptr, ClearFlags(), ScaleFieldColour(clearColour, colourScale), 1.0f, 0);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    DrawLandscapeBackground(&r, bg, ScaleFieldColour(settings->bg_color, colourScale), settings);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  } else if (bg && settings) {
    // Colour is left out of this clear, as the picture is drawn over it.
    device->Clear(0, nullptr, ClearFlags() & ~D3DCLEAR_TARGET, 0, 1.0f, 0);
    const DWORD lighting = GetRs(D3DRS_LIGHTING);
    Rs(D3DRS_ALPHABLENDENABLE, FALSE);
    Rs(D3DRS_ALPHATESTENABLE, FALSE);
    Blend(D3DBLEND_ONE, D3DBLEND_ZERO);
    Rs(D3DRS_LIGHTING, FALSE);
    Rs(D3DRS_FOGENABLE, FALSE);
    Rs(D3DRS_ZENABLE, FALSE);
    Rs(D3DRS_ZWRITEENABLE, FALSE);
    const D3DCOLOR colour = ScaleFieldColour(settings->bg_color, colourScale);
    const float fov = settings->perspective[0];
    const double yaw = std::atan2(g_d3dApp->lookAt[0] - g_d3dApp->eye[0], g_d3dApp->lookAt[2] - g_d3dApp->eye[2]);
    // Scales by the part of the texture that the image fills: 640 of 1024 texels gives 0.625, so
    // the picture's edge and not the padding ends the turn.
    const float su = bg->width ? static_cast<float>(bg->imageWidth) / static_cast<float>(bg->width) * settings->bg_scale_u
                               : settings->bg_scale_u;
    constexpr double kTwoPi = 6.283185307179586;
    if (settings->bg_form == 0) {
      device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
      device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
      const int dest[4] = {r.left, r.top, r.right, r.bottom};
      const int source[4] = {0, 0, static_cast<int>(static_cast<float>(bg->imageWidth) * settings->bg_scale_u),
                             static_cast<int>(static_cast<float>(bg->imageHeight) * settings->bg_scale_v)};
      bg->DrawAt(dest, source, colour, 0.0f);
    } else if (settings->bg_form == 1) {
      device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
      // A full turn of the camera spans the picture once at scale 1. Facing 90 degrees starts at u
      // = 0.25, and a field of view of 45 degrees adds 0.125. Mirrored addressing covers values
      // outside 0..1.
      const auto u0 = static_cast<float>(yaw / kTwoPi * su);
      const auto u1 = static_cast<float>(u0 + fov / kTwoPi * su);
      ScreenQuad(bg, r, colour, u0, 0.0f, u1, 1.0f);
    } else if (settings->bg_form == 2) {
      device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
      device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
      const float sv = bg->height ? static_cast<float>(bg->imageHeight) / static_cast<float>(bg->height) *
                                        settings->bg_scale_v
                                  : settings->bg_scale_v;
      const D3DXVECTOR3 d(g_d3dApp->lookAt[0] - g_d3dApp->eye[0], g_d3dApp->lookAt[1] - g_d3dApp->eye[1],
                          g_d3dApp->lookAt[2] - g_d3dApp->eye[2]);
      const float length = D3DXVec3Length(&d);
      const auto uc = static_cast<float>(yaw / kTwoPi * su);
      const auto hw = static_cast<float>(su * fov / kTwoPi);
      // Maps the pitch to the picture's height: straight up gives 0, level 0.5 and straight down
      // 1, times sv. With eye and target at the same point there is no pitch and the middle is
      // used.
      const float vc = length > 0.0f ? (std::asin(std::clamp(-d.y / length, -1.0f, 1.0f)) / 1.5707963f + 1.0f) * 0.5f * sv
                                     : 0.5f * sv;
      const auto hh = static_cast<float>(fov / kTwoPi * settings->perspective[1] * sv);
      ScreenQuad(bg, r, colour, uc - hw, vc - hh, uc + hw, vc + hh);
    }
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    Rs(D3DRS_LIGHTING, lighting);
    Rs(D3DRS_FOGENABLE, fogOn);
    Rs(D3DRS_ZENABLE, D3DZB_TRUE);
    Rs(D3DRS_ZWRITEENABLE, TRUE);
  } else if (settings) {
    device->Clear(0, nullptr, ClearFlags(), ScaleFieldColour(clearColour, colourScale), 1.0f, 0);
  }

  state.pass_flags = 0;
  DrawFieldScene(field_map);

  // Composite with the glare.
  if (state.scene_target) {
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    Rs(D3DRS_ALPHATESTENABLE, FALSE);
    Rs(D3DRS_ALPHABLENDENABLE, FALSE);
    Blend(D3DBLEND_ONE, D3DBLEND_ZERO);
    Rs(D3DRS_FOGENABLE, FALSE);
    Rs(D3DRS_LIGHTING, FALSE);
    Rs(D3DRS_SPECULARENABLE, FALSE);
    Rs(D3DRS_ZENABLE, FALSE);
    Rs(D3DRS_ZWRITEENABLE, FALSE);
    if (state.glare_target) {
      D3D_SetRenderTarget(state.glare_target);
      FullViewport(state.glare_target);
      const float whole[4] = {0.0f, 0.0f, static_cast<float>(state.glare_target->width),
                              static_cast<float>(state.glare_target->height)};
      // Shrinking the scene into the small target drops detail, so it looks soft when stretched
      // back over the screen.
      DrawOver(state.scene_target, whole, 0xFFFFFFFFu);
    }
    if (target) {
      D3D_SetRenderTarget(target);
    } else {
      device->SetRenderTarget(0, kept);
    }
    SetDeviceViewport(&vp);
    const float dest[4] = {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                           static_cast<float>(r.bottom)};
    // With glare the scene is dimmed to 0xD9, about 85 percent, to leave room for the light added
    // on top.
    DrawOver(state.scene_target, dest, state.glare_target ? 0xFFD9D9D9u : 0xFFFFFFFFu);
    if (state.glare_target && settings) {
      Rs(D3DRS_ALPHABLENDENABLE, TRUE);
      Blend(D3DBLEND_ONE, D3DBLEND_ONE);
      // At least one step, because the step count divides below.
      const int directions = settings->glare_directions, steps = std::max(1, settings->glare_steps);
      const float length = settings->glare_length, intensity = settings->glare_intensity;
      const auto w = static_cast<float>(g_d3dApp->present.BackBufferWidth);
      const auto h = static_cast<float>(g_d3dApp->present.BackBufferHeight);
      auto grey = [](float g) {
        const std::uint32_t b = GreyByte(g);
        return 0xFF000000u | (b << 16) | (b << 8) | b;
      };
      if (directions < 2) {
        // The strength is shared out so that the added copies sum to about the intensity: 0.8 over
        // 4 steps is 0.2 each, a grey of 0x33.
        const D3DCOLOR c = grey(intensity / static_cast<float>(steps));
        for (int k = 1; k <= steps; ++k) {
          const float f = static_cast<float>(k) / static_cast<float>(steps);
          // Half the growth goes to each side, so the copies spread from the centre. At width 800
          // and length 0.1 the last one reaches 40 pixels past each side edge.
          const float gx = w * length * f * 0.5f, gy = h * length * f * 0.5f;
          const float grown[4] = {dest[0] - gx, dest[1] - gy, dest[2] + gx, dest[3] + gy};
          DrawOver(state.glare_target, grown, c);
        }
      } else {
        const D3DCOLOR c = grey(intensity / static_cast<float>(steps * directions));
        for (int j = 0; j < directions; ++j) {
          // The half step turns the pattern off the axes: four directions point to 45, 135, 225
          // and 315 degrees.
          const double angle = (j + 0.5) * 6.283185307179586 / directions;
          for (int k = 1; k <= steps; ++k) {
            const float f = static_cast<float>(k) / static_cast<float>(steps);
            const auto ox = static_cast<float>(w * length * f * std::cos(angle));
            const auto oy = static_cast<float>(h * length * f * std::sin(angle));
            float moved[4] = {dest[0], dest[1], dest[2], dest[3]};
            // Only the edge in the direction of travel moves, so the copy is stretched and still
            // covers the whole rectangle instead of leaving a gap behind.
            if (ox >= 0.0f) moved[2] += ox;
            else moved[0] += ox;
            if (oy >= 0.0f) moved[3] += oy;
            else moved[1] += oy;
            DrawOver(state.glare_target, moved, c);
          }
        }
      }
      Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
      // Lays the sharp scene back over the glare with this value as its opacity; 0.25 gives alpha
      // 64, about a quarter.
      if (settings->glare_value2 > 0.0f) {
        DrawOver(state.scene_target, dest, (GreyByte(settings->glare_value2) << 24) | 0xFFFFFFu);
      }
      Rs(D3DRS_ALPHABLENDENABLE, FALSE);
    }
  }
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  // Called after the composite and before the earlier render target returns, so what the hook
  // draws lands on the finished picture. Its answer is ignored, as nothing is left to stop.
  if (state.phase_hook) state.phase_hook(15, 0, nullptr);
  device->SetRenderTarget(0, kept);
  if (kept) kept->Release();
  return 0;
}
