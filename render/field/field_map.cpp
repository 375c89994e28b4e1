/*
 * Keeps the list of live field maps and the one render state they share, and ties that state's
 * life to the list. The first map to join an empty list resets the state, loads merge features and
 * water data into it, and the last map to go releases its resources. The list holds plain pointers
 * and takes no reference, so a map stays findable until its destructor removes it.
 */
#include "render/field/field_map.h"

#include <list>
#include <new>

#include "render/d3d_object.h"
#include "render/effect.h"
#include "render/field/field_model.h"
#include "render/field/field_resources.h"
#include "render/texture.h"

namespace detail_field_map {

bool SameIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    const char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
  }
  // True only if both strings ended together, so "map" and "map2" differ here.
  return *a == *b;
}

std::list<CFieldMap*>& FieldMaps() {
  static std::list<CFieldMap*> maps;
  return maps;
}

void ReleaseSlot(D3DTexture*& slot) {
  if (slot) slot->Release();
  slot = nullptr;
}

}  // namespace detail_field_map

SFieldRenderState& FieldRenderState() {
  static SFieldRenderState state;
  return state;
}

void DestroyShadowMap(CShadowMap* shadow) { delete shadow; }

void DestroyMaterialEffect(SMaterialEffect* effect) {
  if (!effect) return;
  if (effect->effect) effect->effect->Release();
  delete effect;
}

CFieldMap::CFieldMap() {
  auto& maps = detail_field_map::FieldMaps();
  // Must run before the push, while the list still tells whether other maps are using the state.
  if (maps.empty()) FieldRenderState() = SFieldRenderState{};
  maps.push_back(this);
}

CFieldMap::~CFieldMap() {
  if (model) model->Release();
  model = nullptr;
  auto& maps = detail_field_map::FieldMaps();
  // Leaving first makes the emptiness test below count only the other maps.
  maps.remove(this);
  if (!maps.empty()) return;
  SFieldRenderState& state = FieldRenderState();
  for (D3DTexture** slot : {&state.bg_texture, &state.reflect_target, &state.under_target, &state.sky_texture,
                            &state.scene_target, &state.glare_target}) {
    detail_field_map::ReleaseSlot(*slot);
  }
  DestroyShadowMap(state.shadow);
  state.shadow = nullptr;
  DestroyMaterialEffect(state.material_effect);
  state.material_effect = nullptr;
}

void CFieldMap::Release() {
  if (--ref_count <= 0) delete this;
}

CFieldMap* FindFieldMap(const char* path) {
  if (!path) return nullptr;
  for (CFieldMap* map : detail_field_map::FieldMaps()) {
    if (map->model && map->model->object && map->model->object->path &&
        detail_field_map::SameIgnoringCase(map->model->object->path, path)) {
      return map;
    }
  }
  return nullptr;
}

std::size_t FieldMapCount() { return detail_field_map::FieldMaps().size(); }

CFieldMap* FirstFieldMap() {
  auto& maps = detail_field_map::FieldMaps();
  return maps.empty() ? nullptr : maps.front();
}

CModel* CFieldMap::Load(const char* path, const CXFileExtend* extend, void* context, const D3DXMATRIX* transform,
                        bool private_copy, std::uint32_t load_options) {
  // The preparation only reads the reader, so the caller's is left as it was.
  SFieldLoadRecord record;
  record.extend = extend;
  record.context = context;
  // Looked up before the new model is in place, or this map would find itself and its data would
  // never be merged. Reloading the path it already holds also counts as existing.
  CFieldMap* existing = FindFieldMap(path);
  if (model) model->Release();
  model = new (std::nothrow) CModel;
  if (model && model->Load(path, &record, transform, private_copy, load_options) < 0) {
    model->Release();
    model = nullptr;
  }
  if (!existing && model) {
    SFieldRenderState& state = FieldRenderState();
    // The constant sets all five FieldFeature bits, whatever the materials asked for.
    state.features |= record.feature_bits | 0x3b000000u;
    if (record.water_count > 0) {
      const float n = static_cast<float>(record.water_count);
      // x and z are sums and become means, while y is used undivided: a count of 4 with x 20 and y
      // -3 gives 5 and -3.
      D3DXVECTOR3 point(record.water_bottom.x / n, record.water_bottom.y, record.water_bottom.z / n);
      D3DXVECTOR3 normal;
      D3DXVec3Normalize(&normal, &record.best_normal);
      const D3DXVECTOR3& old_normal = state.water_normal;
      // A zero normal means no water has been merged yet. Later merges average pairwise, so the
      // newest counts half: heights 0, 4 and 8 give 2, then 5.
      if (old_normal.x * old_normal.x + old_normal.y * old_normal.y + old_normal.z * old_normal.z > 0.0f) {
        state.water_point = (state.water_point + point) * 0.5f;
        state.water_normal = (state.water_normal + normal) * 0.5f;
      } else {
        state.water_point = point;
        state.water_normal = normal;
      }
      D3DXPlaneFromPointNormal(&state.water_plane, &state.water_point, &state.water_normal);
    }
  }
  return model;
}
