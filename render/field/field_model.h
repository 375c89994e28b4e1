#pragma once
// CModel: one placed instance of a mesh object in a field, with its world
// and local matrices, its own animation time and speed, flags and a draw
// hook. The field data drawing needs is kept with the mesh object (bounds,
// highest layer per blend class) and with its containers (one draw record
// per material, shared by every model of the mesh). All models are on one
// list; the class passes draw them class by class and layer by layer.
// Main thread only; skinning runs on the workers of render/skinning.h.
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/mesh_hierarchy.h"
#include "render/xfile_extend.h"
#include "vlib/d3dx_math.h"

class CFieldMap;
class CModel;
class D3DObject;
struct SFieldLoadRecord;
struct SMaterialDrawRecord;

namespace ModelFlag {
enum : std::uint32_t {
  Draw = 0x1,         // drawn by the class passes
  Update = 0x2,       // updated by UpdateAllModels
  FollowClock = 0x4,  // time follows the model clock
  MirrorCull = 0x8,   // cull mode swapped while drawn
};
}  // namespace ModelFlag

// Blend classes 0..14 use 32 slots of highest layers.
constexpr int kFieldBlendClasses = 32;

// A field material's working copy of its extension entry.
struct SFieldMaterialExtend : SCommonMaterialExtend {
  std::int32_t blend = 1;
  std::vector<std::uint32_t> saved_colors;  // bump materials' vertex colours
};

using MaterialUpdateCallback = int (*)(CModel* model, MeshFrame* frame, MeshContainer* container,
                                       SMaterialDrawRecord* record, CFieldMap* field_map, double step);
using MaterialDrawCallback = int (*)(CModel* model, MeshFrame* frame, MeshContainer* container,
                                     SMaterialDrawRecord* record, CFieldMap* field_map);
// Called for every material of a newly prepared mesh; negative ends the walk.
using MaterialPrepareHook = int (*)(CModel* model, MeshFrame* frame, MeshContainer* container,
                                    SMaterialDrawRecord* record, SFieldLoadRecord* load_record);
// phase 1 before the model's draw (non-zero skips it), 0 after.
using ModelDrawHook = int (*)(CModel* model, int phase, int blend, int layer, std::uint32_t mask,
                              CFieldMap* field_map, void* user);
// VisitMaterials: container and record are none at the outer levels.
using MaterialVisitor = int (*)(CModel* model, MeshFrame* frame, MeshContainer* container,
                                SMaterialDrawRecord* record, void* context);

struct SMaterialDrawRecord {
  DWORD index = 0;
  int blend = 1;
  int layer = 0;
  std::uint32_t flags = 0;
  std::vector<std::uint16_t> vertices;  // sorted distinct vertices of the material's faces
  D3DXVECTOR3 centre{0.0f, 0.0f, 0.0f};
  MaterialUpdateCallback update = nullptr;
  MaterialDrawCallback draw = nullptr;
  D3DXVECTOR3 light_cache{0.0f, 0.0f, 0.0f};
  std::unique_ptr<SFieldMaterialExtend> extension;
};

// The draw records of a container's materials (none before preparation).
std::vector<SMaterialDrawRecord>* MaterialRecords(MeshContainer* container);

struct SFieldModelInfo {
  D3DXVECTOR3 min;
  D3DXVECTOR3 max;
  D3DXVECTOR3 centre{0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
  int max_layer[kFieldBlendClasses];
  SFieldModelInfo();
};

// The field data kept with a mesh object (none before the first load).
SFieldModelInfo* FieldModelInfo(const D3DObject* object);

class alignas(16) CModel {
 public:
  CModel();  // reference count 1, flags Draw | Update, on the model list
  CModel(const CModel&) = delete;
  CModel& operator=(const CModel&) = delete;

  int AddRef() { return ++ref_count; }
  void Release();  // at zero the model deletes itself

  // Loads or shares the mesh object of path (a duplicate when private_copy
  // or when the object animates) and prepares the field data of a mesh
  // loaded for the first time. S_OK or the failure.
  HRESULT Load(const char* path, SFieldLoadRecord* record, const D3DXMATRIX* transform, bool private_copy,
               std::uint32_t load_options);
  void SetMatrix(const D3DXMATRIX& matrix);
  void Update(double dt, CFieldMap* field_map);
  bool IsVisible() const;
  // layer INT_MAX: every layer of the model in that class.
  HRESULT Draw(int blend, int layer, std::uint32_t mask, CFieldMap* field_map);
  int VisitMaterials(MaterialVisitor visitor, void* context);
  // Root matrix = local x world and the frames' matrices from it.
  void PoseFrames();
  // Appends the matching materials to the sorted pass's list.
  void Collect(MeshFrame* frame, int blend, int layer, std::uint32_t mask, const D3DXMATRIX& view);
  // Skins now what an update out of view left unskinned.
  void CatchUpSkinning();

  int ref_count = 1;
  D3DObject* object = nullptr;
  alignas(16) D3DXMATRIX world;
  alignas(16) D3DXMATRIX local;
  double time = 0.0;
  double speed = 1.0;
  std::uint32_t flags = ModelFlag::Draw | ModelFlag::Update;
  ModelDrawHook draw_hook = nullptr;
  void* hook_user = nullptr;

 protected:
  virtual ~CModel();

 private:
  int PrepareFrames(MeshFrame* frame, MaterialPrepareHook hook, SFieldLoadRecord* record);
  int UpdateMaterials(MeshFrame* frame, CFieldMap* field_map, double step);
  HRESULT DrawFrames(MeshFrame* frame, int blend, int layer, std::uint32_t mask, CFieldMap* field_map);
  void ReleaseObject();

  bool skin_stale_ = false;
  SFieldModelInfo* info_ = nullptr;  // the object's field data, while it is held
};

// The draw context the walks set for the callbacks they invoke.
struct SModelDrawContext {
  int blend = 0;
  int layer = 0;
  std::uint32_t mask = 0;
  void* context = nullptr;
};
SModelDrawContext& ModelDrawContext();

// The sum of every dt given to UpdateAllModels.
double& ModelClock();
// The models in creation order.
std::size_t ModelCount();

// The preparation every newly loaded mesh runs (the field materials').
MaterialPrepareHook& FieldPrepareHook();

HRESULT UpdateAllModels(CFieldMap* field_map, double dt);
// layer INT_MAX: layers 0..MaxLayerOfClass(blend), each across all models.
HRESULT DrawModels(int blend, int layer, std::uint32_t mask, CFieldMap* field_map);
// The same, each layer's materials back to front (ties in list order).
HRESULT DrawModelsSorted(int blend, int layer, std::uint32_t mask, CFieldMap* field_map);
int MaxLayerOfClass(int blend);
void RecomputeMaxLayers();
// Widens min and max by the world-space box of every container of the tree.
HRESULT ComputeBoundingBoxMesh(MeshFrame* frame, D3DXVECTOR3* min, D3DXVECTOR3* max);
