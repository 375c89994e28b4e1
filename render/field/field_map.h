#pragma once
// A field: one X-file model whose materials the material-extension text
// extends, and the process-wide state that every field draw shares (the
// features the loaded fields need, the pass targets, the shadow map, the
// material effect and the water plane). Main thread only.
#include <cstdint>
#include <string>

#include "render/xfile_extend.h"
#include "vlib/d3dx_math.h"

class CModel;
class CFieldMap;
class CShadowMap;
struct SMaterialEffect;
class D3DTexture;

// Bits of SFieldRenderState::features beside the gathered MaterialFlag bits.
namespace FieldFeature {
enum : std::uint32_t {
  BgImage = 0x1000000,
  SkyImage = 0x2000000,
  Glare = 0x8000000,
  ShadowCast = 0x10000000,
  ShadowReceive = 0x20000000,
};
}  // namespace FieldFeature

// Bits of SFieldRenderState::pass_flags; zero while the plain scene is drawn.
// They equal MaterialFlag Reflect and WaterSecond and the two shadow
// features, so one test serves material flags and passes alike.
namespace FieldPass {
enum : std::uint32_t {
  Reflect = 0x20,
  Under = 0x4000000,
  ShadowDepth = 0x10000000,
  ShadowReceive = 0x20000000,
};
}  // namespace FieldPass

using FieldPhaseHook = int (*)(int phase, std::uint32_t pass_flags, CFieldMap* field_map);

struct SFieldRenderState {
  std::uint32_t features = 0;
  FieldPhaseHook phase_hook = nullptr;
  void* phase_hook_context = nullptr;
  D3DTexture* bg_texture = nullptr;
  D3DTexture* reflect_target = nullptr;
  D3DTexture* under_target = nullptr;
  D3DTexture* sky_texture = nullptr;
  D3DTexture* scene_target = nullptr;
  D3DTexture* glare_target = nullptr;
  std::uint32_t pass_flags = 0;
  CShadowMap* shadow = nullptr;
  SMaterialEffect* material_effect = nullptr;
  D3DXVECTOR3 water_point{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 water_normal{0.0f, 0.0f, 0.0f};
  D3DXPLANE water_plane{0.0f, 0.0f, 0.0f, 0.0f};
};

// The one shared record.
SFieldRenderState& FieldRenderState();

// Built by CFieldMap::Load and handed to the material preparation for
// every material of the model.
struct SFieldLoadRecord {
  const CXFileExtend* extend = nullptr;
  void* context = nullptr;
  std::uint32_t feature_bits = 0;
  D3DXVECTOR3 water_bottom{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 best_normal{0.0f, 0.0f, 0.0f};
  std::uint32_t water_count = 0;
};

class CFieldMap {
 public:
  // Reference count 1; the first field map of an empty list resets the
  // shared state. Joins the field-map list.
  CFieldMap();
  CFieldMap(const CFieldMap&) = delete;
  CFieldMap& operator=(const CFieldMap&) = delete;

  int AddRef() { return ++ref_count; }
  // Drops one reference; at zero the field map deletes itself.
  void Release();

  // Loads the field's model from path (the previous model is released
  // first); extend is the material-extension reader or none, left as it
  // was. The first field map of a path adds its features and water data to
  // the shared state. None on failure.
  CModel* Load(const char* path, const CXFileExtend* extend, void* context, const D3DXMATRIX* transform,
               bool private_copy, std::uint32_t load_options);

  int ref_count = 1;
  CModel* model = nullptr;
  std::string name;

 protected:
  // Leaves the list; the last field map releases the shared resources.
  virtual ~CFieldMap();
};

// The first field map whose model's mesh object was loaded from path
// (ignoring case); maps without a model are passed over.
CFieldMap* FindFieldMap(const char* path);
// The field maps in creation order.
std::size_t FieldMapCount();
CFieldMap* FirstFieldMap();

// The shadow map and material effect the frame rendering creates; the last
// field map destroys them through these.
void DestroyShadowMap(CShadowMap* shadow);
void DestroyMaterialEffect(SMaterialEffect* effect);
