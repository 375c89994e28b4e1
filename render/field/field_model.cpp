/*
 * Loads field models, keeps a draw record per material and runs the update and draw passes over
 * them. The first model of an object poses it at the origin, runs the prepare hook on its
 * materials and stores a box, a radius and the top layer of each blend class; later models of that
 * object reuse the result. UpdateAllModels advances the clock, animates, skins and runs update
 * callbacks; DrawModels and DrawModelsSorted then pick records by blend class, layer and mask.
 * Models can share one object and so its frame matrices, which is why a model is posed again
 * before its records are drawn. The lists, maxima and draw context are unlocked statics, so calls
 * must come from one thread.
 */
#include "render/field/field_model.h"

#include <algorithm>
#include <cstring>
#include <cfloat>
#include <cmath>
#include <list>
#include <new>
#include <string_view>
#include <unordered_map>

#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/d3d_object.h"
#include "render/d3d_transform.h"
#include "render/field/field_map.h"
#include "render/field/field_material.h"
#include "render/geometry.h"
#include "render/skinning.h"
#include "render/texture.h"

namespace detail_field_model {

// Holds plain pointers that the constructor adds and the destructor removes. The passes iterate it
// directly, so a callback must not delete the model being visited: that would invalidate the
// loop's iterator.
std::list<CModel*>& Models() {
  static std::list<CModel*> models;
  return models;
}

// Keyed by object address, one entry per object however many models share it. A missing entry is
// how Load knows that an object still has to be prepared.
std::unordered_map<const D3DObject*, SFieldModelInfo*>& Infos() {
  static std::unordered_map<const D3DObject*, SFieldModelInfo*> infos;
  return infos;
}

// The index is not checked here, so callers must keep blend within 0 to kFieldBlendClasses - 1.
int& GlobalMaxLayer(int blend) {
  static int maxima[kFieldBlendClasses];
  return maxima[blend];
}

// Set when a model left: the global maxima are taken again from each
// model's kept maxima before they are read.
bool& GlobalMaxLayersStale() {
  static bool stale = false;
  return stale;
}
void RecomputeGlobalMaxLayers();

struct MaterialRecordList {
  std::vector<SMaterialDrawRecord> records;
};

// Frame, sibling subtree, child subtree.
template <typename F>
bool WalkFrames(MeshFrame* frame, F&& visit) {
  // A frame is visited first, then its whole child subtree, then its next sibling. Only children
  // recurse, so stack depth follows the depth of the hierarchy and not the number of siblings. A
  // false from visit ends the walk at every level.
  for (; frame; frame = frame->Sibling()) {
    if (!visit(frame)) return false;
    if (frame->FirstChild() && !WalkFrames(frame->FirstChild(), visit)) return false;
  }
  return true;
}

// The visitor's result is ignored, so this walk cannot be stopped early; code that must stop on an
// error uses WalkFrames itself.
template <typename F>
void ForEachContainer(MeshFrame* root, F&& visit) {
  WalkFrames(root, [&](MeshFrame* frame) {
    for (auto* c = static_cast<MeshContainer*>(frame->pMeshContainer); c; c = c->Next()) visit(frame, c);
    return true;
  });
}

void WaitForSkinning() {
  if (SkinningPending()) WaitSkinning();
}

// Frees the per-material records and the field data of an object.
void FreeFieldData(D3DObject* object) {
  // Must run while the object's frames still exist, since the records hang on the containers.
  // Setting the count back to 0 lets PrepareFrames prepare the container afresh.
  if (!object) return;
  ForEachContainer(object->root, [](MeshFrame*, MeshContainer* c) {
    c->materialExtensions.reset();
    c->materialExtensionRefs = 0;
  });
  auto& infos = Infos();
  auto it = infos.find(object);
  if (it != infos.end()) {
    delete it->second;
    infos.erase(it);
  }
}

// Runs when the object is destroyed. A table entry left behind would make a later object at the
// same address look prepared, and Load would then skip its materials.
void DestroyFieldData(D3DObject* object, std::uintptr_t) { FreeFieldData(object); }

void Widen(D3DXVECTOR3* min, D3DXVECTOR3* max, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
  min->x = std::min(min->x, lo.x);
  min->y = std::min(min->y, lo.y);
  min->z = std::min(min->z, lo.z);
  max->x = std::max(max->x, hi.x);
  max->y = std::max(max->y, hi.y);
  max->z = std::max(max->z, hi.z);
}

IDirect3DDevice9* Device() { return g_d3dApp ? g_d3dApp->device : nullptr; }

// The default draw of material i: its material, its texture and its subset.
HRESULT DefaultDraw(MeshContainer* container, DWORD i) {
  IDirect3DDevice9* device = Device();
  if (!device || !container->DrawnMesh()) return E_FAIL;
  if (i < container->NumMaterials) device->SetMaterial(&container->pMaterials[i].MatD3D);
  D3DTexture* texture = i < container->textures.size() ? container->textures[i] : nullptr;
  // A material without a texture binds null on purpose, or the subset would show the texture of
  // the previous draw. A failed bind is logged and the subset is still drawn.
  const HRESULT bound = device->SetTexture(0, texture ? texture->texture : nullptr);
  if (FAILED(bound)) LogFailure("D3D_SetTexture", bound);
  return container->DrawnMesh()->DrawSubset(i);
}

// Draws one record: its callback, or the default draw when it has none or
// the callback leaves it (returns 0).
HRESULT DrawRecord(CModel* model, MeshFrame* frame, MeshContainer* container, SMaterialDrawRecord* record,
                   CFieldMap* field_map) {
  if (record->draw) {
    // Non-zero: drawn in place of the default; negative: failed.
    const int drawn = record->draw(model, frame, container, record, field_map);
    // A negative callback result is already a failed HRESULT by its sign, so it is passed on
    // unchanged.
    if (drawn < 0) return drawn;
    if (drawn != 0) return S_OK;
  }
  return DefaultDraw(container, record->index);
}

struct SortedEntry {
  float depth;
  std::uint32_t order;  // collection order, which keeps ties stable
  CModel* model;
  MeshFrame* frame;
  MeshContainer* container;
  SMaterialDrawRecord* record;
};

// Kept between passes so that its storage is reused. Entries hold raw pointers and are valid only
// within one pass, and a draw callback must not start another sorted pass, which would clear the
// list while it is being read.
std::vector<SortedEntry>& SortedList() {
  static std::vector<SortedEntry> entries;
  return entries;
}

bool NothingToDraw(const CModel& model, int blend, int layer);

// A view-space point projected onto the viewport (x, y), as
// D3DXVec3Project with no view and world does, without its matrix products.
D3DXVECTOR2 OnViewport(const D3DXVECTOR3& v, const D3DVIEWPORT9& vp, const D3DXMATRIX& projection) {
  D3DXVECTOR3 p;
  D3DXVec3TransformCoord(&p, &v, &projection);
  // Projected coordinates run from -1 to 1 and screen y grows downwards, hence the minus for y. On
  // an 800 by 600 viewport at 0, 0 the point (0, 0) lands on (400, 300), and y = 1 lands on the
  // top edge.
  return D3DXVECTOR2{static_cast<float>(vp.X) + (1.0f + p.x) * static_cast<float>(vp.Width) / 2.0f,
                     static_cast<float>(vp.Y) + (1.0f - p.y) * static_cast<float>(vp.Height) / 2.0f};
}

}  // namespace detail_field_model

// Null means that the container has no records yet. The cast relies on PrepareFrames having stored
// a MaterialRecordList, and the result is valid until FreeFieldData drops it.
std::vector<SMaterialDrawRecord>* MaterialRecords(MeshContainer* container) {
  if (!container || !container->materialExtensions) return nullptr;
  return &static_cast<detail_field_model::MaterialRecordList*>(container->materialExtensions.get())->records;
}

// The box starts inside out, so the first Widen replaces both corners and an object without
// vertices stays recognisable by min > max. A maximum of -1 means no material in that class, since
// layers are drawn from 0 up.
SFieldModelInfo::SFieldModelInfo() : min(FLT_MAX, FLT_MAX, FLT_MAX), max(-FLT_MAX, -FLT_MAX, -FLT_MAX) {
  std::fill(std::begin(max_layer), std::end(max_layer), -1);
}

SFieldModelInfo* FieldModelInfo(const D3DObject* object) {
  auto& infos = detail_field_model::Infos();
  auto it = infos.find(object);
  return it == infos.end() ? nullptr : it->second;
}

// Shared by all models and overwritten by each load, update and draw, so a callback can rely on it
// only during its own call.
SModelDrawContext& ModelDrawContext() {
  static SModelDrawContext context;
  return context;
}

double& ModelClock() {
  static double clock = 0.0;
  return clock;
}

std::size_t ModelCount() { return detail_field_model::Models().size(); }

// Returned by reference so that the hook can be replaced before a load. Objects that are already
// prepared do not run the new one, and a null hook leaves the records with their defaults.
MaterialPrepareHook& FieldPrepareHook() {
  static MaterialPrepareHook hook = PrepareFieldMaterial;
  return hook;
}

CModel::CModel() {
  D3DXMatrixIdentity(&world);
  D3DXMatrixIdentity(&local);
  detail_field_model::Models().push_back(this);
}

CModel::~CModel() {
  ReleaseObject();
  detail_field_model::Models().remove(this);
  // The others' own maxima are unchanged: the global ones are taken again
  // from them when next asked (no walk over their meshes).
  detail_field_model::GlobalMaxLayersStale() = true;
}

// Deletes the model itself, so it must live on the heap and the caller must not touch it after
// giving up the last reference.
void CModel::Release() {
  if (--ref_count <= 0) delete this;
}

void CModel::ReleaseObject() {
  if (!object) return;
  // Once Load has finished, the destroy callback frees the field data. This covers an object that
  // is dropped before the callback was set, and only when this model holds the last reference.
  if (object->refCount == 1 && !object->destroyCallback) detail_field_model::FreeFieldData(object);
  D3DObject* old = object;
  object = nullptr;
  info_ = nullptr;
  old->Release();
}

HRESULT CModel::Load(const char* path, SFieldLoadRecord* record, const D3DXMATRIX* transform, bool private_copy,
                     std::uint32_t load_options) {
  // The old object goes first, so a load that fails early leaves the model empty and not with its
  // previous mesh.
  ReleaseObject();
  detail_field_model::WaitForSkinning();
  if (!path) return E_FAIL;
  std::string_view name(path);
  // Objects are looked up by file name alone: "a/rock.x" and "b/rock.x" both ask for "rock.x", so
  // the second gets the object already loaded for the first.
  const std::size_t cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  D3DObject* found = FindD3DObject(std::string(name).c_str());
  if (found) {
    // An animation controller carries its own playing state, so two models sharing one would move
    // in step. Such objects are duplicated even when no private copy was asked for.
    if (private_copy || found->controller) {
      D3DObject* copy = found->Duplicate();
      if (!copy) return E_FAIL;
      // The copy must not fire events into the callback set up for the original.
      copy->eventCallback = nullptr;
      copy->eventCallbackValue = 0;
      object = copy;
    } else {
      found->AddRef();
      object = found;
    }
  } else {
    auto* created = new (std::nothrow) D3DObject;
    if (!created) return E_OUTOFMEMORY;
    const HRESULT hr = created->Load(path, load_options);
    if (FAILED(hr)) {
      created->Release();
      return hr;
    }
    object = created;
  }
  local = object->baseMatrix;
  // With row vectors the left matrix applies first: the object's base matrix, then the caller's
  // transform. The model's world matrix follows in PoseFrames.
  if (transform) local = local * *transform;
  info_ = FieldModelInfo(object);
  // The object was prepared by an earlier model, so its records, box and layers are shared and the
  // hook does not run again; this load's record is not used.
  if (info_) return S_OK;

  // Preparation needs the pose at time 0 with an identity world, so that the box and the material
  // centres come out in the object's own space. IsVisible applies local and world later.
  object->AdvanceAnimation(0.0);
  D3DXMatrixIdentity(&object->worldMatrix);
  UpdateFrameMatrices(object->root, &object->worldMatrix);
  auto* info = new (std::nothrow) SFieldModelInfo;
  if (!info) {
    ReleaseObject();
    return E_FAIL;
  }
  // Entered before PrepareFrames, which looks the info up by object to widen its box and layers.
  detail_field_model::Infos()[object] = info;
  info_ = info;
  ModelDrawContext().context = record;
  const int prepared = PrepareFrames(object->root, FieldPrepareHook(), record);
  RecomputeMaxLayers();
  // False when no mesh gave a box. Otherwise the radius is half the diagonal: a box of 3 by 4 by
  // 12 has a diagonal of 13 and a radius of 6.5, which encloses it in any orientation.
  if (info->min.x <= info->max.x) {
    info->centre = (info->min + info->max) * 0.5f;
    const D3DXVECTOR3 size = info->max - info->min;
    info->radius = std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z) * 0.5f;
  }
  object->destroyCallback = detail_field_model::DestroyFieldData;
  object->destroyCallbackValue = 0;
  return prepared < 0 ? prepared : S_OK;
}

int CModel::PrepareFrames(MeshFrame* root, MaterialPrepareHook hook, SFieldLoadRecord* record) {
  SFieldModelInfo* info = FieldModelInfo(object);
  int result = 0;
  detail_field_model::WalkFrames(root, [&](MeshFrame* frame) {
    for (auto* c = static_cast<MeshContainer*>(frame->pMeshContainer); c; c = c->Next()) {
      // The count lets a container be prepared once; a later visit only raises it. A container
      // without a mesh is passed over as well.
      if (++c->materialExtensionRefs > 1 || !c->DrawnMesh()) continue;
      if (c->attributeTable.empty()) {
        DWORD n = 0;
        // The first call, with a null table, only returns the number of entries; the second fills
        // the table once it has that size.
        if (SUCCEEDED(c->DrawnMesh()->GetAttributeTable(nullptr, &n)) && n > 0) {
          c->attributeTable.resize(n);
          c->DrawnMesh()->GetAttributeTable(c->attributeTable.data(), &n);
          c->attributeTableSize = n;
        }
      }
      if (!c->materialExtensions) {
        auto list = std::make_shared<detail_field_model::MaterialRecordList>();
        // One record per material, with the index equal to the subset number. The vector must keep
        // its size from here on, because passes hold pointers to its elements.
        list->records.resize(c->NumMaterials);
        for (DWORD i = 0; i < c->NumMaterials; ++i) list->records[i].index = i;
        c->materialExtensions = list;
      }
      SetContainerWorld(frame, c);
      SkinMeshContainerNow(c);
      D3DXMATRIX containerWorld;
      // Skinned vertices have already been through the bone matrices, so applying the frame matrix
      // again would move them twice.
      if (c->Skinned()) {
        D3DXMatrixIdentity(&containerWorld);
      } else {
        containerWorld = frame->combined;
      }
      D3DXVECTOR3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
      if (SUCCEEDED(MeshBoundingBox(c->DrawnMesh(), &lo, &hi, &containerWorld)) && info) {
        detail_field_model::Widen(&info->min, &info->max, lo, hi);
      }
      std::vector<SMaterialDrawRecord>& records = *MaterialRecords(c);
      for (DWORD i = 0; i < records.size(); ++i) {
        SMaterialDrawRecord& r = records[i];
        r.index = i;
        CollectMaterialVertices(c, i, &r.vertices);
        // An empty vertex list marks a material that no face uses. It gets no hook here, and the
        // update and draw passes test the same list to skip it.
        if (r.vertices.empty()) continue;
        D3DXVECTOR3 vmin, vmax;
        if (SUCCEEDED(IndexedVerticesBox(c, r.vertices, &vmin, &vmax))) r.centre = (vmin + vmax) * 0.5f;
        if (hook) {
          const int hr = hook(this, frame, c, &r, record);
          if (hr < 0) {
            result = hr;
            return false;
          }
        }
      }
      if (info) {
        // Read after the hook, which may have changed the blend class or layer of a record.
        for (const SMaterialDrawRecord& r : records) {
          if (r.blend >= 0 && r.blend < kFieldBlendClasses) {
            info->max_layer[r.blend] = std::max(info->max_layer[r.blend], r.layer);
          }
        }
      }
    }
    return true;
  });
  return result;
}

// The full count: it walks every model's records and renews both the kept maxima and the global
// ones. An object shared by several models is counted once for each, which is harmless because its
// maxima are reset first.
void RecomputeMaxLayers() {
  detail_field_model::GlobalMaxLayersStale() = false;
  for (int b = 0; b < kFieldBlendClasses; ++b) detail_field_model::GlobalMaxLayer(b) = -1;
  for (CModel* model : detail_field_model::Models()) {
    if (!model->object) continue;
    SFieldModelInfo* info = FieldModelInfo(model->object);
    if (!info) continue;
    std::fill(std::begin(info->max_layer), std::end(info->max_layer), -1);
    detail_field_model::ForEachContainer(model->object->root, [&](MeshFrame*, MeshContainer* c) {
      if (auto* records = MaterialRecords(c)) {
        for (const SMaterialDrawRecord& r : *records) {
          if (r.vertices.empty() || r.blend < 0 || r.blend >= kFieldBlendClasses) continue;
          info->max_layer[r.blend] = std::max(info->max_layer[r.blend], r.layer);
        }
      }
    });
    for (int b = 0; b < kFieldBlendClasses; ++b) {
      detail_field_model::GlobalMaxLayer(b) = std::max(detail_field_model::GlobalMaxLayer(b), info->max_layer[b]);
    }
  }
}

// The cheap variant: it only combines the maxima already kept per object, which is enough after a
// model has left.
void detail_field_model::RecomputeGlobalMaxLayers() {
  GlobalMaxLayersStale() = false;
  for (int b = 0; b < kFieldBlendClasses; ++b) GlobalMaxLayer(b) = -1;
  for (CModel* model : Models()) {
    if (!model->object) continue;
    const SFieldModelInfo* info = FieldModelInfo(model->object);
    if (!info) continue;
    for (int b = 0; b < kFieldBlendClasses; ++b) GlobalMaxLayer(b) = std::max(GlobalMaxLayer(b), info->max_layer[b]);
  }
}

int MaxLayerOfClass(int blend) {
  // An unknown class gives -1, so a pass running from layer 0 to this value does nothing.
  if (blend < 0 || blend >= kFieldBlendClasses) return -1;
  if (detail_field_model::GlobalMaxLayersStale()) detail_field_model::RecomputeGlobalMaxLayers();
  return detail_field_model::GlobalMaxLayer(blend);
}

void CModel::PoseFrames() {
  if (!object) return;
  // Overwrites the matrices of an object that other models may share, so the result holds only
  // until another of them is posed.
  object->worldMatrix = local * world;
  UpdateFrameMatrices(object->root, &object->worldMatrix);
}

void CModel::SetMatrix(const D3DXMATRIX& matrix) {
  world = matrix;
  if (!object) return;
  object->worldMatrix = local * world;
  // Frames are only marked here, so several moves between two passes cost one recomputation;
  // Update and Draw pose them in any case.
  object->flags |= D3DObject::kUpdateFrames;
}

void CModel::Update(double dt, CFieldMap* field_map) {
  double step;
  if (flags & ModelFlag::FollowClock) {
    // The step is whatever the shared clock gained since this model's last update: clock 12.5 and
    // time 12.0 give 0.5. A model left out for a while catches up in one step, and a time ahead of
    // the clock gives 0, never a step backwards.
    step = std::max(0.0, ModelClock() - time);
    time = ModelClock();
  } else {
    time += dt * speed;
    step = dt;
  }
  if (!object) return;
  object->AdvanceAnimation(step);
  PoseFrames();
  SModelDrawContext& context = ModelDrawContext();
  context.context = field_map;
  // UpdateMaterials takes its mask from the context. Without this the mask of the last draw would
  // decide which materials are updated.
  context.mask = 0xFFFFFFFFu;
  UpdateMaterials(object->root, field_map, step * speed);
}

void CModel::CatchUpSkinning() {
  if (!skin_stale_ || !object) return;
  skin_stale_ = false;
  detail_field_model::ForEachContainer(object->root, [&](MeshFrame*, MeshContainer* c) {
    if (c->pSkinInfo) SkinMeshContainerNow(c);
  });
}

int CModel::UpdateMaterials(MeshFrame* root, CFieldMap* field_map, double step) {
  const std::uint32_t mask = ModelDrawContext().mask;
  int result = 0;
  // A model out of view is skinned when it is next drawn, if ever.
  int visible = -1;
  detail_field_model::WalkFrames(root, [&](MeshFrame* frame) {
    for (auto* c = static_cast<MeshContainer*>(frame->pMeshContainer); c; c = c->Next()) {
      if (c->pSkinInfo) {
        // Visibility is tested at the first skinned container and kept for the rest of the walk;
        // -1 means not yet tested.
        if (visible < 0) visible = IsVisible() ? 1 : 0;
        if (visible) {
          object->QueueSkinning(c);
        } else {
          skin_stale_ = true;
        }
      }
      auto* records = MaterialRecords(c);
      if (!records) continue;
      bool placed = false;
      for (SMaterialDrawRecord& r : *records) {
        if (r.vertices.empty() || !r.update || (r.flags & mask) == 0) continue;
        // The world matrix is set only when a material really needs it, and once per container.
        if (!placed) {
          SetContainerWorld(frame, c);
          placed = true;
        }
        const int hr = r.update(this, frame, c, &r, field_map, step);
        if (hr < 0) {
          result = hr;
          return false;
        }
      }
    }
    return true;
  });
  return result;
}

HRESULT UpdateAllModels(CFieldMap* field_map, double dt) {
  if (!field_map) field_map = FirstFieldMap();
  // Advanced before the loop, so that models following the clock see this update's time and not
  // the last one's.
  ModelClock() += dt;
  // While the depth is above 0, skinning may be left pending across models. Only the outermost
  // level waits, so all of it is done before the function returns.
  ++AsyncSkinningDepth;
  for (CModel* model : detail_field_model::Models()) {
    if (model->flags & ModelFlag::Update) model->Update(dt, field_map);
  }
  if (--AsyncSkinningDepth == 0 && SkinningPending()) WaitSkinning();
  // Update callbacks receive writable records and may change a layer or class, so the maxima are
  // counted again before drawing.
  RecomputeMaxLayers();
  return S_OK;
}

bool CModel::IsVisible() const {
  if (!object || !g_d3dApp) return false;
  const SFieldModelInfo* info = info_;
  if (!info) return false;
  const D3DApplication& app = *g_d3dApp;
  // Three point transforms cost less than two matrix products and one.
  D3DXVECTOR3 inModel, inWorld, centre;
  D3DXVec3TransformCoord(&inModel, &info->centre, &local);
  D3DXVec3TransformCoord(&inWorld, &inModel, &world);
  D3DXVec3TransformCoord(&centre, &inWorld, &app.view);
  const float depth = centre.z;
  const float r = info->radius;
  // Treats the model as a sphere: it is culled when wholly before the near plane or wholly beyond
  // the far one.
  if (app.zNear > depth + r || depth - r > app.zFar) return false;
  if (app.device) {
    DWORD fog = 0;
    app.device->GetRenderState(D3DRS_FOGENABLE, &fog);
    if (fog) {
      DWORD end = 0;
      app.device->GetRenderState(D3DRS_FOGEND, &end);
      float fogEnd;
      // Direct3D stores this float state as raw bits in a DWORD, so the bits are copied; a numeric
      // conversion would give a meaningless distance.
      std::memcpy(&fogEnd, &end, sizeof fogEnd);
      if (depth - r > fogEnd) return false;
    }
  }
  // Widens the radius as the view tilts up or down: a viewDir[1] of 0 gives 1.0, and 1 or -1 gives
  // 1.5.
  const float k = std::fabs(app.viewDir[1]) * 0.5f + 1.0f;
  // A mirrored pass flips the projection upside down; what it sees is the
  // same as with the upright projection, whose margins are positive.
  D3DXMATRIX projection = app.projection;
  projection._22 = std::fabs(projection._22);
  // Depth is clamped to the near and far planes because projecting divides by it; a sphere around
  // the camera would otherwise divide by zero or flip sign.
  const D3DXVECTOR3 corner(r * k, -r * k, std::clamp(depth - r, app.zNear, app.zFar));
  const D3DXVECTOR2 m = detail_field_model::OnViewport(corner, app.viewport, projection);
  const D3DXVECTOR3 middle(centre.x, centre.y, std::clamp(depth, app.zNear, app.zFar));
  const D3DXVECTOR2 s = detail_field_model::OnViewport(middle, app.viewport, projection);
  const float width = static_cast<float>(app.present.BackBufferWidth);
  const float height = static_cast<float>(app.present.BackBufferHeight);
  // The margin is the corner's screen position, so it includes half the viewport. With a viewport
  // 800 wide at 0 and a corner projected to 0.25, m.x is 1.25 x 400 = 500, and centres between
  // -500 and 1300 pass.
  return -m.x < s.x && s.x < width + m.x && -m.y < s.y && s.y < height + m.y;
}

HRESULT CModel::Draw(int blend, int layer, std::uint32_t mask, CFieldMap* field_map) {
  if (!IsVisible()) return S_OK;
  SModelDrawContext& context = ModelDrawContext();
  context.blend = blend;
  context.layer = layer;
  context.mask = mask;
  context.context = field_map;
  // Posing comes before the skinning catch-up, which needs the current frame matrices.
  PoseFrames();
  detail_field_model::WaitForSkinning();
  CatchUpSkinning();
  // The hook is called with 1 before drawing. A non-zero result means it has taken over: nothing
  // is drawn here and the closing call with 0 is not made.
  if (draw_hook && draw_hook(this, 1, blend, layer, mask, field_map, hook_user) != 0) return S_OK;
  IDirect3DDevice9* device = detail_field_model::Device();
  DWORD cull = D3DCULL_NONE;
  const bool mirror = (flags & ModelFlag::MirrorCull) && device;
  if (mirror) {
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    // Both tests read the saved mode and not the device, so the second cannot undo the first.
    // D3DCULL_NONE has no face order and stays as it is.
    if (cull == D3DCULL_CW) device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    if (cull == D3DCULL_CCW) device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  }
  HRESULT hr = S_OK;
  // INT_MAX stands for all layers, drawn from 0 up. A top layer of 2 gives the passes 0, 1 and 2,
  // and a top of -1 gives none.
  if (layer == INT_MAX) {
    const SFieldModelInfo* info = FieldModelInfo(object);
    const int top = info && blend >= 0 && blend < kFieldBlendClasses ? info->max_layer[blend] : -1;
    for (int l = 0; l <= top && SUCCEEDED(hr); ++l) hr = DrawFrames(object->root, blend, l, mask, field_map);
  } else {
    hr = DrawFrames(object->root, blend, layer, mask, field_map);
  }
  // Reached after a failed draw too, so the swapped face order does not leak into the next model.
  if (mirror && (cull == D3DCULL_CW || cull == D3DCULL_CCW)) device->SetRenderState(D3DRS_CULLMODE, cull);
  if (draw_hook) draw_hook(this, 0, blend, layer, mask, field_map, hook_user);
  return hr;
}

HRESULT CModel::DrawFrames(MeshFrame* root, int blend, int layer, std::uint32_t mask, CFieldMap* field_map) {
  HRESULT result = S_OK;
  detail_field_model::WalkFrames(root, [&](MeshFrame* frame) {
    for (auto* c = static_cast<MeshContainer*>(frame->pMeshContainer); c; c = c->Next()) {
      auto* records = MaterialRecords(c);
      if (!records) continue;
      bool placed = false;
      for (SMaterialDrawRecord& r : *records) {
        // The layer and class must match exactly, while the mask needs only one flag in common
        // with the record.
        if (r.vertices.empty() || (mask & r.flags) == 0 || r.layer != layer || r.blend != blend) continue;
        if (!placed) {
          SetContainerWorld(frame, c);
          placed = true;
        }
        const HRESULT hr = detail_field_model::DrawRecord(this, frame, c, &r, field_map);
        if (FAILED(hr)) {
          result = hr;
          return false;
        }
      }
    }
    return true;
  });
  return result;
}

// A model without a draw hook whose materials of the class all lie below
// the layer draws nothing there: it is passed over without being culled,
// posed or skinned (its next drawing pass does that).
bool detail_field_model::NothingToDraw(const CModel& model, int blend, int layer) {
  // A hook may draw things that the records do not show, so a model with one is never skipped.
  if (model.draw_hook || blend < 0 || blend >= kFieldBlendClasses) return false;
  const SFieldModelInfo* info = FieldModelInfo(model.object);
  return info && info->max_layer[blend] < layer;
}

HRESULT DrawModels(int blend, int layer, std::uint32_t mask, CFieldMap* field_map) {
  detail_field_model::WaitForSkinning();
  const int first = layer == INT_MAX ? 0 : layer;
  const int last = layer == INT_MAX ? MaxLayerOfClass(blend) : layer;
  // Layers form the outer loop, so layer 0 of every model is drawn before layer 1 of any. The
  // result of a single model is not checked, and the others still draw.
  for (int l = first; l <= last; ++l) {
    for (CModel* model : detail_field_model::Models()) {
      if (!model->object || !(model->flags & ModelFlag::Draw)) continue;
      if (detail_field_model::NothingToDraw(*model, blend, l)) continue;
      model->Draw(blend, l, mask, field_map);
    }
  }
  return S_OK;
}

void CModel::Collect(MeshFrame* root, int blend, int layer, std::uint32_t mask, const D3DXMATRIX& view) {
  auto& entries = detail_field_model::SortedList();
  detail_field_model::WalkFrames(root, [&](MeshFrame* frame) {
    for (auto* c = static_cast<MeshContainer*>(frame->pMeshContainer); c; c = c->Next()) {
      auto* records = MaterialRecords(c);
      if (!records) continue;
      D3DXMATRIX toView;
      if (c->Skinned()) {
        toView = view;
      } else {
        toView = frame->combined * view;
      }
      for (SMaterialDrawRecord& r : *records) {
        if (r.vertices.empty() || (mask & r.flags) == 0 || r.layer != layer || r.blend != blend) continue;
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &r.centre, &toView);
        entries.push_back({p.z, static_cast<std::uint32_t>(entries.size()), this, frame, c, &r});
      }
    }
    return true;
  });
}

HRESULT DrawModelsSorted(int blend, int layer, std::uint32_t mask, CFieldMap* field_map) {
  if (!g_d3dApp) return S_OK;
  const D3DXMATRIX view = g_d3dApp->view;
  detail_field_model::WaitForSkinning();
  const int first = layer == INT_MAX ? 0 : layer;
  const int last = layer == INT_MAX ? MaxLayerOfClass(blend) : layer;
  auto& entries = detail_field_model::SortedList();
  for (int l = first; l <= last; ++l) {
    entries.clear();
    for (CModel* model : detail_field_model::Models()) {
      // The checks and the posing that Draw does for itself are done here, since this pass draws
      // records directly and never calls Draw.
      if (!model->object || !(model->flags & ModelFlag::Draw) || !model->IsVisible()) continue;
      model->PoseFrames();
      model->CatchUpSkinning();
      model->Collect(model->object->root, blend, l, mask, view);
    }
    // std::sort with the order as tie-break: stable without a scratch buffer.
    std::sort(entries.begin(), entries.end(),
              [](const detail_field_model::SortedEntry& a, const detail_field_model::SortedEntry& b) {
                // Larger view depth first, so far materials are drawn before near ones. Depths 30,
                // 10, 30 collected as 0, 1, 2 are drawn in the order 0, 2, 1.
                return a.depth != b.depth ? a.depth > b.depth : a.order < b.order;
              });
    CModel* posed = nullptr;
    MeshContainer* placed = nullptr;
    for (const detail_field_model::SortedEntry& e : entries) {
      // Collecting posed every model in turn, so a shared object now holds the matrices of the
      // last one. The model is posed again whenever the sorted order changes to another.
      if (e.model != posed) {
        e.model->PoseFrames();
        posed = e.model;
        // Models sharing an object also share its containers, so an equal pointer would not prove
        // that the world matrix is still right.
        placed = nullptr;
      }
      if (e.container != placed) {
        SetContainerWorld(e.frame, e.container);
        placed = e.container;
      }
      SMaterialDrawRecord* r = e.record;
      if (e.model->draw_hook &&
          e.model->draw_hook(e.model, 1, r->blend, r->layer, r->flags, field_map, e.model->hook_user) != 0) {
        continue;
      }
      const HRESULT hr = detail_field_model::DrawRecord(e.model, e.frame, e.container, r, field_map);
      if (e.model->draw_hook) e.model->draw_hook(e.model, 0, r->blend, r->layer, r->flags, field_map, e.model->hook_user);
      if (FAILED(hr)) {
        entries.clear();
        return S_OK;
      }
    }
  }
  entries.clear();
  return S_OK;
}

// The visitor sees each frame, then each container, then each record, told apart by the null
// arguments. Zero stops everything and makes the result 0. A negative answer skips the frame's
// containers or the container's materials, but child frames are still visited. Records without
// vertices are passed too.
int CModel::VisitMaterials(MaterialVisitor visitor, void* context) {
  if (!object || !visitor) return 0;
  ModelDrawContext().context = context;
  int result = 1;
  detail_field_model::WalkFrames(object->root, [&](MeshFrame* frame) {
    const int f = visitor(this, frame, nullptr, nullptr, context);
    if (f == 0) {
      result = 0;
      return false;
    }
    if (f < 0) return true;
    for (auto* c = static_cast<MeshContainer*>(frame->pMeshContainer); c; c = c->Next()) {
      const int k = visitor(this, frame, c, nullptr, context);
      if (k == 0) {
        result = 0;
        return false;
      }
      if (k < 0) continue;
      if (auto* records = MaterialRecords(c)) {
        for (SMaterialDrawRecord& r : *records) {
          const int m = visitor(this, frame, c, &r, context);
          if (m == 0) {
            result = 0;
            return false;
          }
        }
      }
    }
    return true;
  });
  return result;
}

// Only widens the box it is given, so the caller must start min and max with an inverted box or
// with one to be extended.
HRESULT ComputeBoundingBoxMesh(MeshFrame* root, D3DXVECTOR3* min, D3DXVECTOR3* max) {
  detail_field_model::ForEachContainer(root, [&](MeshFrame* frame, MeshContainer* c) {
    detail_field_model::WaitForSkinning();
    if (!c->DrawnMesh()) return;
    D3DXVECTOR3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    if (FAILED(MeshBoundingBox(c->DrawnMesh(), &lo, &hi, nullptr))) return;
    if (!g_d3dApp || FAILED(SetContainerWorld(frame, c)) || FAILED(SkinMeshContainerNow(c))) {
      LogPrintf("ComputeBoundingBoxMesh: warning.");
    } else {
      D3DXVECTOR3 a, b;
      D3DXVec3TransformCoord(&a, &lo, &g_d3dApp->world);
      D3DXVec3TransformCoord(&b, &hi, &g_d3dApp->world);
      lo = a;
      hi = b;
    }
    detail_field_model::Widen(min, max, lo, hi);
    // The transform can swap the corners: after a half turn, x from 1 to 3 becomes -1 and -3, so
    // lo is the larger. Merging both ways round keeps min below max.
    detail_field_model::Widen(min, max, hi, lo);
  });
  return S_OK;
}
