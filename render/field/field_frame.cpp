#include "render/field/field_frame.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/effect.h"
#include "render/field/field_material.h"
#include "render/field/field_model.h"
#include "render/field/field_resources.h"
#include "render/mesh_hierarchy.h"
#include "render/texture.h"

namespace detail_field_frame {

unsigned baseSize = 0;

void Release(D3DTexture*& slot) {
  if (slot) slot->Release();
  slot = nullptr;
}

// A square or sized render target in the back-buffer format, remade when
// its size differs. False when it cannot be made (the slot is then empty).
bool KeepTarget(D3DTexture*& slot, UINT width, UINT height, const char* name) {
  if (slot && slot->width == width && slot->height == height) return true;
  Release(slot);
  if (width == 0 || height == 0) return false;
  const D3DFORMAT format = g_d3dApp ? g_d3dApp->present.BackBufferFormat : D3DFMT_A8R8G8B8;
  if (FAILED(CreateBlankTexture(&slot, width, height, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT)) || !slot) {
    Release(slot);
    return false;
  }
  slot->SetName(name);
  return true;
}

// A picture of the field folder.
bool LoadFieldPicture(D3DTexture*& slot, const std::string& name) {
  const char* path = GetFilePath(CurrentDataPathTable ? CurrentDataPathTable : DataPathTable, 22, name.c_str());
  if (!path || !*path) return false;
  D3DTexture* t = nullptr;
  if (FAILED(GetTexture(path, &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED)) || !t) {
    if (t) t->Release();
    return false;
  }
  slot = t;
  return true;
}

unsigned BaseSizeFor(UINT width, UINT height) {
  const UINT side = std::min(width, height);
  unsigned base = 256;
  while (base < side && base < 0x80000000u) base <<= 1;
  return base;
}

void DestroyShadow(SFieldRenderState& state) {
  DestroyShadowMap(state.shadow);
  state.shadow = nullptr;
}

}  // namespace detail_field_frame

unsigned FieldBaseSize() { return detail_field_frame::baseSize; }

void PrepareFieldResources(const SFieldSettings* settings, CFieldMap* field_map) {
  using namespace detail_field_frame;
  using namespace MaterialFlag;
  SFieldRenderState& state = FieldRenderState();
  if (!g_d3dApp || !g_d3dApp->device) return;
  const unsigned divisor = 1u << std::clamp(FieldReduce, 0, 16);
  SetTextureLoadDivisor(&divisor);
  const unsigned base = BaseSizeFor(g_d3dApp->present.BackBufferWidth, g_d3dApp->present.BackBufferHeight);
  const bool baseChanged = base != baseSize;
  baseSize = base;

  // What this machine can do.
  // (The shader masks also take the two shadow features.)
  state.features = LimitMaterialFlags(state.features);

  const int level = ReflectLevel;
  const bool bump = BumpEnable != 0 && level >= 1;
  // Reflection target and the sky seen in it.
  if (bump && (state.features & Reflect)) {
    if ((state.features & FieldFeature::SkyImage) && settings && !settings->sky_image.empty() && !state.sky_texture) {
      if (!LoadFieldPicture(state.sky_texture, settings->sky_image)) state.features &= ~FieldFeature::SkyImage;
    }
    const UINT size = (1u << std::min(level - 1, 8)) * (base / 4) / divisor;
    if (!KeepTarget(state.reflect_target, size, size, "REFLECT")) state.features &= ~Reflect;
  } else {
    Release(state.sky_texture);
    Release(state.reflect_target);
  }
  // Under-water target.
  if (bump && (state.features & WaterSecond)) {
    const UINT size = (1u << std::min(level - 1, 8)) * (base / 2) / divisor;
    if (!KeepTarget(state.under_target, size, size, "UNDER")) state.features &= ~WaterSecond;
  } else {
    Release(state.under_target);
  }
  // Scene and glare targets.
  if (GlareEnable && settings && settings->glare_directions != 0 && settings->glare_steps != 0 &&
      (state.features & FieldFeature::Glare)) {
    const UINT glare = (base / 8) / divisor;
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
  if (settings && settings->shadowmap_strength == 0.0f) state.features &= ~kShadow;
  if (ShadowEnable && (state.features & kShadow)) {
    if (!state.shadow || baseChanged) {
      DestroyShadow(state);
      auto* shadow = new CShadowMap;
      state.shadow = shadow;
      const UINT size = base / divisor;
      if (FAILED(LoadFieldEffect("ShadowMap", &shadow->effect)) || FAILED(shadow->Create(size, size))) {
        state.features &= ~kShadow;
        DestroyShadow(state);
      } else {
        CFieldMap* map = field_map ? field_map : FirstFieldMap();
        float box[6] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
        if (map && map->model) map->model->VisitMaterials(AddReceiverBounds, box);
        std::memcpy(shadow->scene_min, box, sizeof shadow->scene_min);
        std::memcpy(shadow->scene_max, box + 3, sizeof shadow->scene_max);
      }
    }
    if (state.shadow && settings) {
      state.shadow->strength = settings->shadowmap_strength;
      state.shadow->bias = settings->shadowmap_bias;
    }
  } else {
    DestroyShadow(state);
  }
  // Material effect.
  if ((BumpEnable && (state.features & NormalMap)) || state.shadow) {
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
      state.material_effect->effect->effect->SetMatrix("mP", &g_d3dApp->projection);
    }
  } else {
    DestroyMaterialEffect(state.material_effect);
    state.material_effect = nullptr;
  }
  const unsigned whole = 1;
  SetTextureLoadDivisor(&whole);
}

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
    if (v >= mesh->GetNumVertices()) continue;
    float p[3];
    std::memcpy(p, bytes + static_cast<std::size_t>(v) * stride, sizeof p);
    for (int a = 0; a < 3; ++a) {
      box[a] = std::min(box[a], p[a]);
      box[a + 3] = std::max(box[a + 3], p[a]);
    }
  }
  mesh->UnlockVertexBuffer();
  return 1;
}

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
  device->SetRenderState(D3DRS_LIGHTING, any ? TRUE : FALSE);
  const float s = settings->color_scale;
  for (int j = 0; j < 8; ++j) {
    if (!settings->light_enabled[j]) continue;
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
  if (FAILED(device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR))) {
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
  } else {
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
  }
  device->SetRenderState(D3DRS_FOGCOLOR, settings->fog_color);
  device->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
  float start = settings->fog_start, end = settings->fog_end;
  if (settings->fog_camera_offset != 0.0f) {
    const float zoom = settings->camera.zoom;
    start = std::max(0.0f, zoom - settings->fog_camera_offset + settings->fog_start);
    end = std::max(0.0f, zoom - settings->fog_camera_offset + settings->fog_end);
  }
  DWORD bits;
  std::memcpy(&bits, &start, 4);
  device->SetRenderState(D3DRS_FOGSTART, bits);
  std::memcpy(&bits, &end, 4);
  device->SetRenderState(D3DRS_FOGEND, bits);
}
