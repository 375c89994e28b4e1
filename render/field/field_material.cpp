/*
 * Prepares the materials of field models and draws them through Direct3D 9. PrepareFieldMaterial
 * has to come first: it finds a material's settings, trims its flags to the device, loads extra
 * textures, widens the vertex format and stores the chosen draw and update functions in the
 * record. Later calls work from that record, its extension and the container's secondTextures.
 * UpdateSeeThrough fades a material that hides the look-at point, and DrawSeeThrough and
 * DrawFieldMaterial then draw it according to the pass flags in FieldRenderState, ending in
 * DrawMaterialSubset for the cull and blend order.
 */
#include "render/field/field_material.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/log.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/d3d_object.h"
#include "render/d3d_transform.h"
#include "render/effect.h"
#include "render/field/field_resources.h"
#include "render/field/field_tangents.h"
#include "render/geometry.h"
#include "render/shader_caps.h"
#include "render/texture.h"

namespace detail_field_material {

// Accepts both kinds of slash, so "a/b\c.bmp" gives "c.bmp", and a path without one comes back
// whole. The result is a view into the caller's characters and must not outlive them.
std::string_view FileNamePart(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Prefers the path over the name. It gives null for an index past the list or an empty slot, and
// callers take that to mean the material has no texture.
const char* TexturePath(const MeshContainer* container, DWORD i) {
  const D3DTexture* t = i < container->textures.size() ? container->textures[i] : nullptr;
  return t ? (t->path ? t->path : t->name) : nullptr;
}

// Where the material's extra textures are looked for: beside its texture,
// else beside the X file.
std::string SiblingOf(CModel* model, const MeshContainer* container, DWORD i, const std::string& file) {
  const char* base = TexturePath(container, i);
  if (!base && model->object) base = model->object->path;
  return base ? MakeSiblingPath(base, file) : file;
}

// The static is built on the first call and lives until the program ends, so PrepareFieldMaterial
// can hold a pointer to it just like one to a table entry.
const SXFileMaterialExtend& DefaultEntry() {
  static const SXFileMaterialExtend entry(SXFileMaterialExtend::kMaterial);
  return entry;
}

// Positions and normals of the drawn mesh (skinned: its bind pose).
ID3DXMesh* SourceMesh(MeshContainer* container) {
  // A skinned container without a bind pose falls back to the drawn mesh, so the result is null
  // only when the chosen mesh is.
  return container->Skinned() && container->bindPoseMesh ? container->bindPoseMesh : container->DrawnMesh();
}

// Byte offset of the first normal inside a vertex, or -1 when there is none or the declaration
// cannot be read. Stream 0xFF marks the end of a Direct3D declaration.
int NormalOffset(ID3DXMesh* mesh) {
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  if (FAILED(mesh->GetDeclaration(decl))) return -1;
  for (int e = 0; decl[e].Stream != 0xFF; ++e) {
    if (decl[e].Usage == D3DDECLUSAGE_NORMAL && decl[e].UsageIndex == 0) return decl[e].Offset;
  }
  return -1;
}

// Adds the water data of one material to the load record.
void CollectWater(MeshContainer* container, SMaterialDrawRecord* record, SFieldLoadRecord* load) {
  ID3DXMesh* mesh = SourceMesh(container);
  if (!mesh || record->vertices.empty()) return;
  load->water_bottom = load->water_bottom + record->centre;
  void* data = nullptr;
  if (FAILED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data)) || !data) {
    // The centre has already been added to the sum above, so the material must be counted even
    // though its vertices cannot be read.
    ++load->water_count;
    return;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  const DWORD stride = mesh->GetNumBytesPerVertex();
  const int normal = NormalOffset(mesh);
  float lowest = FLT_MAX;
  for (std::uint16_t v : record->vertices) {
    const auto* p = reinterpret_cast<const float*>(bytes + static_cast<std::size_t>(v) * stride);
    lowest = std::min(lowest, p[1]);
    if (normal >= 0) {
      const auto* n = reinterpret_cast<const float*>(bytes + static_cast<std::size_t>(v) * stride + normal);
      // An all-zero best_normal means none has been taken yet, so the first normal found is
      // accepted whatever its direction. After that only a normal with a larger y replaces it,
      // which leaves the most upward one over all the materials collected.
      if (load->best_normal.x == 0.0f && load->best_normal.y == 0.0f && load->best_normal.z == 0.0f) {
        load->best_normal = D3DXVECTOR3(n[0], n[1], n[2]);
      } else if (n[1] > load->best_normal.y) {
        load->best_normal = D3DXVECTOR3(n[0], n[1], n[2]);
      }
    }
  }
  mesh->UnlockVertexBuffer();
  if (lowest < load->water_bottom.y) load->water_bottom.y = lowest;
  ++load->water_count;
}


// Looks up one element by usage and usage index and gives its byte offset in the vertex, or -1.
// The offset belongs to this mesh's layout, so it has to be asked for again after a clone.
int ElementAt(ID3DXMesh* mesh, BYTE usage, BYTE index) {
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  if (FAILED(mesh->GetDeclaration(decl))) return -1;
  for (int e = 0; decl[e].Stream != 0xFF; ++e) {
    if (decl[e].Usage == usage && decl[e].UsageIndex == index) return decl[e].Offset;
  }
  return -1;
}

// The mesh with what the material's drawing needs added to its vertices:
// a colour, for Multi a second texture coordinate set (and, through
// declarations, the normal-map frame: normals when missing, tangents and
// binormals). The clone replaces the
// drawn mesh (skinned: the bind pose, then the drawn mesh is cloned again).
void WidenVertexFormat(MeshContainer* container, std::uint32_t flags) {
  ID3DXMesh* mesh = SourceMesh(container);
  if (!mesh) return;
  // Both questions are put to the old mesh, because the clone will have the elements in any case
  // and could no longer tell which of them still need filling.
  const bool hadColour = ElementAt(mesh, D3DDECLUSAGE_COLOR, 0) >= 0;
  const bool hadNormal = ElementAt(mesh, D3DDECLUSAGE_NORMAL, 0) >= 0;
  IDirect3DDevice9* device = nullptr;
  mesh->GetDevice(&device);
  ID3DXMesh* clone = nullptr;
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  bool byDeclaration = HasPixelShader2();
  if (byDeclaration) {
    mesh->GetDeclaration(decl);
    // The length leaves out the end marker, so n is the marker's own position: the first added
    // element overwrites it, and a new marker is written after the last one.
    UINT n = D3DXGetDeclLength(decl);
    // New elements go behind the existing vertex. With 32 bytes that include a normal, and both
    // Multi and NormalMap set, colour lands at 32, the second coordinates at 36, the tangent at 44
    // and the binormal at 56, for a new size of 68.
    WORD offset = static_cast<WORD>(mesh->GetNumBytesPerVertex());
    auto add = [&](BYTE type, BYTE usage, BYTE index, WORD size) {
      // An element the mesh already has is left alone. The second test keeps one array slot free
      // for the end marker.
      if (ElementAt(mesh, usage, index) >= 0 || n + 1 >= MAX_FVF_DECL_SIZE) return;
      decl[n++] = {0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
      offset = static_cast<WORD>(offset + size);
    };
    const UINT before = n;
    add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (flags & MaterialFlag::Multi) add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1, 8);
    if (flags & MaterialFlag::NormalMap) {
      add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
      add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0, 12);
      add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0, 12);
    }
    decl[n] = D3DDECL_END();
    // When nothing was added there is no clone, and everything below except the release of the
    // device is skipped, so the mesh keeps its layout and contents.
    if (n != before && FAILED(mesh->CloneMesh(mesh->GetOptions(), decl, device, &clone))) clone = nullptr;
  } else {
    DWORD fvf = mesh->GetFVF() | D3DFVF_DIFFUSE;
    if (flags & MaterialFlag::Multi) fvf |= 0x100;
    if (fvf != mesh->GetFVF() && FAILED(mesh->CloneMeshFVF(mesh->GetOptions(), fvf, device, &clone))) {
      clone = nullptr;
    }
    // The FVF path has not filled decl, but the skinned branch below needs the clone's layout in
    // it.
    if (clone) clone->GetDeclaration(decl);
  }
  if (clone && byDeclaration && (flags & MaterialFlag::NormalMap)) {
    // A normal that was only just added holds no real direction yet, so it is computed before the
    // tangent step. Normals that came with the mesh are kept.
    if (!hadNormal && FAILED(ComputeMeshNormals(clone))) LogPrintf("D3DXComputeNormals: error.");
    if (FAILED(ComputeMeshTangents(clone, 0))) {
      LogPrintf("D3DXComputeTangent: error.");
    } else {
      FixTangentFrame(clone);
    }
  }
  if (clone && !hadColour) {
    const int colour = ElementAt(clone, D3DDECLUSAGE_COLOR, 0);
    void* data = nullptr;
    if (colour >= 0 && SUCCEEDED(clone->LockVertexBuffer(0, &data))) {
      auto* bytes = static_cast<unsigned char*>(data);
      // Opaque white is neutral when a vertex colour is multiplied in, so a mesh that had no
      // colours keeps its look.
      const std::uint32_t white = 0xFFFFFFFFu;
      for (DWORD v = 0; v < clone->GetNumVertices(); ++v) {
        std::memcpy(bytes + static_cast<std::size_t>(v) * clone->GetNumBytesPerVertex() + colour, &white, 4);
      }
      clone->UnlockVertexBuffer();
    }
  }
  if (clone) {
    // The container owns its meshes, so the old one is released as the clone takes its place. For
    // skinned containers the skin info must learn the new layout as well, and the drawn mesh is
    // cloned from the new bind pose so that source and destination of the skinning agree.
    if (container->Skinned() && container->bindPoseMesh) {
      container->bindPoseMesh->Release();
      container->bindPoseMesh = clone;
      container->pSkinInfo->SetDeclaration(decl);
      ID3DXMesh* drawn = nullptr;
      if (SUCCEEDED(clone->CloneMesh(clone->GetOptions(), decl, device, &drawn))) {
        container->MeshData.pMesh->Release();
        container->MeshData.pMesh = drawn;
      }
    } else {
      container->MeshData.pMesh->Release();
      container->MeshData.pMesh = clone;
    }
  }
  // GetDevice added a reference, which is given back here.
  if (device) device->Release();
}

// Bump materials keep the mesh's vertex colours.
void SaveColours(MeshContainer* container, SFieldMaterialExtend* e) {
  ID3DXMesh* mesh = SourceMesh(container);
  // A missing mesh also yields -1, so the test below returns before the null pointer is used.
  const int colour = mesh ? ElementAt(mesh, D3DDECLUSAGE_COLOR, 0) : -1;
  void* data = nullptr;
  if (colour < 0 || FAILED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data))) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Sized for the whole mesh and indexed by vertex number, not by position in the material's own
  // vertex list.
  e->saved_colors.resize(mesh->GetNumVertices());
  for (DWORD v = 0; v < mesh->GetNumVertices(); ++v) {
    std::memcpy(&e->saved_colors[v], bytes + static_cast<std::size_t>(v) * mesh->GetNumBytesPerVertex() + colour, 4);
  }
  mesh->UnlockVertexBuffer();
}

// Second texture coordinates of the material's vertices: the first ones
// scaled by the Multi values.
void ScaleSecondCoordinates(MeshContainer* container, const SMaterialDrawRecord* record,
                            const SFieldMaterialExtend* e) {
  // A skinned container has two meshes to change, any other only the drawn one, and the null entry
  // is skipped. Offsets and vertex size are asked of each mesh separately.
  for (ID3DXMesh* mesh : {container->Skinned() ? container->bindPoseMesh : nullptr, container->DrawnMesh()}) {
    if (!mesh) continue;
    const int first = ElementAt(mesh, D3DDECLUSAGE_TEXCOORD, 0);
    const int second = ElementAt(mesh, D3DDECLUSAGE_TEXCOORD, 1);
    void* data = nullptr;
    if (first < 0 || second < 0 || FAILED(mesh->LockVertexBuffer(0, &data))) continue;
    auto* bytes = static_cast<unsigned char*>(data);
    for (std::uint16_t v : record->vertices) {
      if (v >= mesh->GetNumVertices()) continue;
      unsigned char* at = bytes + static_cast<std::size_t>(v) * mesh->GetNumBytesPerVertex();
      float uv[2];
      std::memcpy(uv, at + first, sizeof uv);
      // The source is the first set, which stays unchanged, so a second run would give the same
      // result. With multi values 4 and 2, (0.5, 0.25) becomes (2.0, 0.5).
      uv[0] *= e->multi_value1;
      uv[1] *= e->multi_value2;
      std::memcpy(at + second, uv, sizeof uv);
    }
    mesh->UnlockVertexBuffer();
  }
}

}  // namespace detail_field_material

// Goes by the depth format in the app's present parameters, where only these three formats carry
// stencil bits. Without an app the answer is no.
bool DepthHasStencil() {
  if (!g_d3dApp) return false;
  const D3DFORMAT f = g_d3dApp->present.AutoDepthStencilFormat;
  return f == D3DFMT_D15S1 || f == D3DFMT_D24S8 || f == D3DFMT_D24X4S4;
}

std::uint32_t LimitMaterialFlags(std::uint32_t flags) {
  // Bits are only cleared here, never set. This mask removes whatever the vertex shader mask below
  // removes and bits 28 and 29 besides, so the second test makes a difference only on a device
  // with pixel shader 2 but without vertex shader 2.
  if (!HasPixelShader2()) flags &= 0xcbfff6dfu;
  if (!HasVertexShader2()) flags &= 0xfbfff6dfu;
  if (!DepthHasStencil()) flags &= ~(MaterialFlag::Poket | MaterialFlag::Clip);
  return flags;
}

// Builds n names by counting up from the number at the end of the given one, keeping its width:
// "water08.bmp" with n = 3 gives water08.bmp, water09.bmp and water10.bmp. Without a number,
// counting starts at 0, so "wave.bmp" gives wave0.bmp, wave1.bmp and so on. It expects a bare file
// name, since a dot in a folder name could be taken for the start of the extension.
std::vector<std::string> AnimationFrameNames(const std::string& texture_file, int n) {
  const std::size_t dot = texture_file.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : texture_file.substr(dot);
  std::string name = texture_file.substr(0, texture_file.size() - extension.size());
  std::size_t digits = 0;
  // At most nine digits are taken, which keeps the value within a 32-bit long; further digits to
  // the left stay part of the name.
  while (digits < name.size() && digits < 9 && name[name.size() - 1 - digits] >= '0' &&
         name[name.size() - 1 - digits] <= '9') {
    ++digits;
  }
  long first = 0;
  if (digits > 0) {
    first = std::stol(name.substr(name.size() - digits));
    name.resize(name.size() - digits);
  }
  std::vector<std::string> out;
  for (int k = 0; k < n; ++k) {
    char number[32];
    // The star takes the width from digits, so leading zeros survive. A width of 0 pads nothing,
    // and a number that outgrows the width is written in full.
    std::snprintf(number, sizeof number, "%0*ld", static_cast<int>(digits), first + k);
    out.push_back(name + number + extension);
  }
  return out;
}

// Fills the record once and returns 0 on every path. load_record may be null: the default entry is
// then used and neither water data nor feature bits are gathered.
int PrepareFieldMaterial(CModel* model, MeshFrame*, MeshContainer* container, SMaterialDrawRecord* record,
                         SFieldLoadRecord* load_record) {
  using namespace MaterialFlag;
  // A draw function or an extension already in the record means it was prepared before. Going on
  // would load the textures again and replace the fade state.
  if (!container || container->NumMaterials == 0 || record->draw || record->extension) return 0;
  const DWORD i = record->index;
  const SXFileMaterialExtend* entry = nullptr;
  if (load_record && load_record->extend) {
    // An entry for the material's name wins over one for its texture's file name. Only when both
    // searches fail does the default entry apply.
    if (i < container->materialNames.size() && container->materialNames[i]) {
      entry = load_record->extend->Find(SXFileMaterialExtend::kMaterial, *container->materialNames[i]);
    }
    const char* texture = detail_field_material::TexturePath(container, i);
    if (!entry && texture) {
      entry = load_record->extend->Find(SXFileMaterialExtend::kTexture,
                                        detail_field_material::FileNamePart(texture));
    }
  }
  if (!entry) entry = &detail_field_material::DefaultEntry();

  auto extension = std::make_unique<SFieldMaterialExtend>();
  // Copies just the common part of the entry, so the work values that change while drawing belong
  // to this material and the shared entry stays untouched.
  static_cast<SCommonMaterialExtend&>(*extension) = *entry;
  record->blend = entry->blend;
  record->layer = entry->layer;
  // Everything below reads these limited flags, so techniques the device cannot do are neither
  // loaded nor reported as features.
  record->flags = LimitMaterialFlags(entry->flags);
  const std::uint32_t flags = record->flags;
  std::uint32_t features = 0;

  // One branch at most is taken, so a material with several of these flags follows the first:
  // Trans before Poket, then Clip, then Water. The flags tested after the chain can be combined
  // with any of them.
  if (flags & Trans) {
    features |= Trans;
    record->update = UpdateSeeThrough;
    record->draw = DrawSeeThrough;
    // Keeps the material's own diffuse alpha. UpdateSeeThrough multiplies the fade by it, so a
    // material that is already translucent does not become opaque when the fade ends.
    extension->work_scale1 = i < container->NumMaterials ? container->pMaterials[i].MatD3D.Diffuse.a : 1.0f;
  } else if (flags & Poket) {
    features |= Poket;
    record->blend = 1;
    record->draw = DrawFieldMaterial;
  } else if (flags & Clip) {
    features |= Clip;
    record->blend = 1;
    record->draw = DrawSubsetOnly;
  } else if (flags & Water) {
    features |= Water;
    record->draw = DrawFieldMaterial;
    if ((flags & WaterSecond) && (flags & NormalMap)) features |= WaterSecond;
  } else {
    record->draw = DrawFieldMaterial;
  }

  if (flags & Reflect) features |= Reflect;
  if (flags & Multi) {
    features |= Multi;
    // The list is brought to one slot per material, with null for none. Normal maps use the same
    // slots later, in DrawFieldMaterial.
    if (container->secondTextures.size() < container->NumMaterials) {
      container->secondTextures.resize(container->NumMaterials, nullptr);
    }
    if (!extension->multi_texture.empty() && !container->secondTextures[i]) {
      const std::string path = detail_field_material::SiblingOf(model, container, i, extension->multi_texture);
      D3DTexture* texture = nullptr;
      if (SUCCEEDED(GetTexture(path.c_str(), &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED))) {
        container->secondTextures[i] = texture;
      } else if (texture) {
        texture->Release();
      }
    }
  }
  if (flags & Bump) features |= Bump;
  if (flags & NormalMap) features |= NormalMap;
  if ((flags & CubeMap) && !extension->cube_texture.empty()) {
    features |= CubeMap;
    const std::string path = detail_field_material::SiblingOf(model, container, i, extension->cube_texture);
    D3DTexture* cube = FindTexture(path.c_str(), 0, D3DFMT_UNKNOWN);
    if (cube) {
      // A cube found among the loaded textures is shared, so this material adds a reference of its
      // own. A new one that fails to load is released, and the extension then holds null.
      cube->AddRef();
    } else {
      cube = new D3DTexture;
      if (FAILED(cube->CreateCubeTex(path.c_str()))) {
        cube->Release();
        cube = nullptr;
      }
    }
    extension->material_texture = D3DTextureRef(cube);
  }
  const char* texture = detail_field_material::TexturePath(container, i);
  // The entry has already sized anime_frames, and that size decides how many files are looked for
  // beside the material's texture. A frame that fails to load keeps its slot, and MaterialTexture
  // shows the plain texture in its place.
  if (!extension->anime_frames.empty() && texture) {
    const std::string file(detail_field_material::FileNamePart(texture));
    const std::vector<std::string> names =
        AnimationFrameNames(file, static_cast<int>(extension->anime_frames.size()));
    for (std::size_t k = 0; k < names.size(); ++k) {
      D3DTexture* frame = nullptr;
      const std::string path = MakeSiblingPath(texture, names[k]);
      if (SUCCEEDED(GetTexture(path.c_str(), &frame, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED))) {
        extension->anime_frames[k] = D3DTextureRef(frame);
      } else if (frame) {
        frame->Release();
      }
    }
  }
  // Taken after the branches above may have forced the value. UpdateSeeThrough overwrites
  // record->blend during a fade and uses this copy to go back.
  extension->blend = record->blend;
  // Must come before the next two steps: they read and write the colour and second coordinates
  // that this call adds.
  detail_field_material::WidenVertexFormat(container, flags);
  if ((flags & Bump) && extension->saved_colors.empty()) detail_field_material::SaveColours(container, extension.get());
  if (flags & Multi) detail_field_material::ScaleSecondCoordinates(container, record, extension.get());

  if (load_record && (flags & (Reflect | WaterSecond))) {
    detail_field_material::CollectWater(container, record, load_record);
  }
  if (flags & Trans) {
    extension->trans_value3 = 2;
    D3DXVECTOR3 lo, hi;
    // The box is stored as low corner then high corner, the order RayHitsBox expects. Without a
    // box the view test has nothing to work with, so the material goes back to ordinary drawing
    // with no update function.
    if (SUCCEEDED(IndexedVerticesBox(container, record->vertices, &lo, &hi))) {
      const float corners[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
      std::memcpy(extension->work_values, corners, sizeof corners);
    } else {
      record->flags &= ~Trans;
      record->update = nullptr;
      record->draw = DrawFieldMaterial;
    }
  }
  // The bits of the materials are joined, so the load record tells which features occur at least
  // once.
  if (load_record) load_record->feature_bits |= features;
  record->extension = std::move(extension);
  return 0;
}

namespace detail_field_material {

IDirect3DDevice9* Device() { return g_d3dApp ? g_d3dApp->device : nullptr; }

// Gives 0 when there is no device or nothing could be read, which cannot be told apart from a
// state that really is 0.
DWORD State(D3DRENDERSTATETYPE state) {
  DWORD value = 0;
  if (IDirect3DDevice9* device = Device()) device->GetRenderState(state, &value);
  return value;
}

void Set(D3DRENDERSTATETYPE state, DWORD value) {
  if (IDirect3DDevice9* device = Device()) device->SetRenderState(state, value);
}

// Keeps render states and puts them back when it goes.
class SavedStates {
 public:
  // Only the first value seen for a state is recorded, so after several changes the destructor
  // still returns to the value from before the first of them.
  void Keep(D3DRENDERSTATETYPE state) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (saved_[i].first == state) return;
    }
    if (count_ < saved_.size()) saved_[count_++] = {state, State(state)};
  }
  void Change(D3DRENDERSTATETYPE state, DWORD value) {
    Keep(state);
    Set(state, value);
  }
  // Runs at the end of the scope, on early returns too. Objects in nested scopes go first, so an
  // inner one returns to the values set by the outer one.
  ~SavedStates() {
    for (std::size_t i = count_; i-- > 0;) Set(saved_[i].first, saved_[i].second);
  }

 private:
  // More than the draws ever change, kept on the stack.
  std::array<std::pair<D3DRENDERSTATETYPE, DWORD>, 32> saved_{};
  // Only the first count_ entries are valid. The array must have room for each different state one
  // object changes, because a state beyond it is not recorded.
  std::size_t count_ = 0;
};

HRESULT Subset(MeshContainer* container, DWORD i) {
  return container->DrawnMesh() ? container->DrawnMesh()->DrawSubset(i) : E_FAIL;
}

// A null texture clears the stage. A failure is logged and returned, and drawing may go on.
HRESULT SetStageTexture(DWORD stage, D3DTexture* texture) {
  IDirect3DDevice9* device = Device();
  if (!device) return E_FAIL;
  const HRESULT hr = device->SetTexture(stage, texture ? texture->texture : nullptr);
  if (FAILED(hr)) LogFailure("D3D_SetTexture", hr);
  return hr;
}

// The material's texture, or its animation frame at the model's time.
D3DTexture* MaterialTexture(const CModel* model, const MeshContainer* container, const SMaterialDrawRecord* record) {
  const SFieldMaterialExtend* e = record->extension.get();
  if (e && !e->anime_frames.empty() && e->anime_interval > 0.0f) {
    const std::int64_t n = static_cast<std::int64_t>(e->anime_frames.size());
    // anime_interval is the time for the whole cycle, not for one frame. With 4 frames, an
    // interval of 2 and a time of 3.25, k is 6 and the frame shown is 2.
    const auto k = static_cast<std::int64_t>(static_cast<double>(n) * model->time / e->anime_interval);
    // The remainder of a negative number is negative or zero in C++, so n is added and the
    // remainder taken again: k = -1 with 4 frames gives 3, a valid index.
    const std::int64_t frame = ((k % n) + n) % n;
    if (D3DTexture* t = e->anime_frames[static_cast<std::size_t>(frame)].get()) return t;
  }
  const DWORD i = record->index;
  return i < container->textures.size() ? container->textures[i] : nullptr;
}

}  // namespace detail_field_material

// Draws the material's faces under its depth, cull and blend rules and puts the changed render
// states back. The caller sets textures, transforms and lighting beforehand. The first failing
// draw ends the sequence, and its code is returned.
HRESULT DrawMaterialSubset(MeshContainer* container, SMaterialDrawRecord* record, bool mirror, bool reflect_pass) {
  using detail_field_material::Subset;
  const SFieldMaterialExtend* e = record->extension.get();
  // A mirrored picture reverses the winding of the faces, so the reflection pass swaps the two
  // cull modes. For a model that is mirrored already, the two reversals cancel.
  const bool m = reflect_pass ? !mirror : mirror;
  // Direct3D normally treats clockwise faces as front faces. Culling those first draws the far
  // sides, and the second cull mode then draws the near sides over them, the order blending needs.
  const DWORD first = m ? D3DCULL_CCW : D3DCULL_CW;
  const DWORD second = m ? D3DCULL_CW : D3DCULL_CCW;
  detail_field_material::SavedStates states;
  const DWORD i = record->index;
  // Marks a setting the material leaves open, in which case the device's current state stays.
  constexpr std::int32_t kNotGiven = 0x7fffffff;
  const std::int32_t zwrite = e ? e->zwrite : kNotGiven;
  if (e && e->zenable != kNotGiven) states.Change(D3DRS_ZENABLE, static_cast<DWORD>(e->zenable));
  if (zwrite != kNotGiven) {
    states.Change(D3DRS_ZWRITEENABLE, zwrite != 0 ? TRUE : FALSE);
    // Blending with source zero and destination one leaves the colours on screen as they are, so
    // only depth is written.
    if (zwrite == 2) {
      states.Change(D3DRS_ALPHABLENDENABLE, TRUE);
      states.Change(D3DRS_SRCBLEND, D3DBLEND_ZERO);
      states.Change(D3DRS_DESTBLEND, D3DBLEND_ONE);
    }
  }
  HRESULT hr = S_OK;
  auto drawWith = [&](DWORD cull) {
    states.Change(D3DRS_CULLMODE, cull);
    if (SUCCEEDED(hr)) hr = Subset(container, i);
  };
  if (e && e->cull != kNotGiven) {
    // 12 and 13 are no Direct3D cull modes but ask for both sides in two draws: 12 in the usual
    // order, 13 in the reverse one. Other values go to the device, with CW and CCW exchanged in
    // the reflection pass.
    if (e->cull == 12) {
      drawWith(first);
      drawWith(second);
    } else if (e->cull == 13) {
      drawWith(second);
      drawWith(first);
    } else {
      DWORD cull = static_cast<DWORD>(e->cull);
      if (reflect_pass && cull == D3DCULL_CW) {
        cull = D3DCULL_CCW;
      } else if (reflect_pass && cull == D3DCULL_CCW) {
        cull = D3DCULL_CW;
      }
      drawWith(cull);
    }
  } else if (record->blend >= 8 && record->blend <= 11) {
    drawWith(first);
    // The first draw fills only the depth buffer, so in the second the faces hidden behind others
    // of the same material no longer blend in. With zwrite 2 the draw is depth only anyway, and a
    // second one would add nothing.
    drawWith(second);
  } else if (record->blend == 2 && zwrite != 2) {
    {
      // The inner scope must close before the next draw, as its end brings back the blending that
      // makes the colours visible.
      detail_field_material::SavedStates depthOnly;
      depthOnly.Change(D3DRS_ALPHABLENDENABLE, TRUE);
      depthOnly.Change(D3DRS_SRCBLEND, D3DBLEND_ZERO);
      depthOnly.Change(D3DRS_DESTBLEND, D3DBLEND_ONE);
      hr = Subset(container, i);
    }
    if (SUCCEEDED(hr)) hr = Subset(container, i);
  } else {
    hr = Subset(container, i);
  }
  return hr;
}

namespace detail_field_material {

// A shadow pass: casters write their depth, receivers the shadow term.
int DrawShadowPassMaterial(CModel* model, MeshContainer* container, SMaterialDrawRecord* record, bool depth) {
  CShadowMap* shadow = FieldRenderState().shadow;
  const std::uint32_t needed = depth ? MaterialFlag::Caster : MaterialFlag::Receiver;
  // A material without the flag for this pass counts as handled: the caller returns this 1 and
  // does not try an ordinary draw.
  if (!shadow || !shadow->effect || !shadow->effect->effect || !(record->flags & needed)) return 1;
  ID3DXEffect* fx = shadow->effect->effect;
  D3DTexture* texture = MaterialTexture(model, container, record);
  fx->SetTexture("SceneTex", texture ? texture->texture : nullptr);
  shadow->SetObjectMatrices(depth, !depth);
  if (!depth) {
    const SFieldMaterialExtend* e = record->extension.get();
    // A material that has faded out takes a weaker shadow: with strength 0.4 the value is 0.6 at
    // full opacity and 0.8 when work_scale2 is 0.5.
    fx->SetFloat("LightAmbient", 1.0f - (e ? e->work_scale2 : 1.0f) * shadow->strength);
  }
  // Within a running effect pass, D3DX passes changed parameters to the device only on this call.
  // Without it the draw would use the previous object's values.
  fx->CommitChanges();
  Subset(container, record->index);
  return 1;
}

// The material effect's techniques: normal-mapped materials are drawn here
// (true); textured ones get techniques 0 and 1 and are then drawn by the
// fixed-function stages (false), as is everything without the effect.
bool DrawWithMaterialEffect(MeshContainer* container, SMaterialDrawRecord* record, D3DTexture* texture,
                            D3DTexture* second, bool reflect_pass) {
  using namespace MaterialFlag;
  SFieldRenderState& state = FieldRenderState();
  if (!state.material_effect || !state.material_effect->effect || !texture) return false;
  const SFieldMaterialExtend* e = record->extension.get();
  const std::uint32_t flags = record->flags;
  // Normal-mapped techniques are for the main picture. In the Reflect and Under passes such a
  // material is drawn by simpler means.
  const bool outside = !(state.pass_flags & (FieldPass::Reflect | FieldPass::Under));
  if (outside && e && (flags & NormalMap) && second) {
    const bool reflect = (flags & Reflect) && state.reflect_target;
    D3DTexture* cube = (flags & CubeMap) ? e->material_texture.get() : nullptr;
    // Needs both a non-zero value and the target. When either is missing, water takes technique 5,
    // whatever reflection or cube map it has.
    const bool under = e->water_value2 != 0.0f && state.under_target;
    int technique = 2;
    // Some cases: water with the under picture and a cube map takes 7, the same without cube map
    // or reflection takes 6, a dry material with a reflection takes 4, and a plain one with a
    // non-zero normal_value takes 3.
    if (flags & Water) technique = under ? (reflect || cube ? 7 : 6) : 5;
    else if (reflect || cube) technique = 4;
    else if (e->normal_value != 0.0f) technique = 3;
    // The caller goes on to the fixed-function stages after false, so a technique that cannot be
    // selected still leaves the material drawn.
    if (FAILED(SelectMaterialTechnique(technique))) return false;
    SetMaterialEffectParams(texture, second, reflect ? state.reflect_target : nullptr, cube,
                            (flags & Water) && under ? state.under_target : nullptr, e->water_value1, e->water_value2,
                            e->normal_value);
    SetStageTexture(0, texture);
    DrawMaterialSubset(container, record, false, reflect_pass);
    return true;
  }
  // The mirrored pass keeps the fixed-function stages: the device's user
  // clip plane reaches them, not the effect programs.
  if (reflect_pass) return false;
  // The technique stays active after the return, so that the caller's draw runs under it.
  // DrawFieldMaterial ends it afterwards.
  const int technique = e && e->scroll_mode >= 2 ? 1 : 0;
  if (SUCCEEDED(SelectMaterialTechnique(technique))) {
    SetMaterialEffectParams(texture, second, nullptr, nullptr, nullptr, 0.06f, 0.02f, 0.03f);
  }
  return false;
}

}  // namespace detail_field_material

// The general draw function, also used by DrawSeeThrough for its passes. It returns 1 on every
// path, drawn or not. SavedStates covers the render states, while texture stages, texture
// transforms and the world matrix have to be undone by hand before leaving.
int DrawFieldMaterial(CModel* model, MeshFrame*, MeshContainer* container, SMaterialDrawRecord* record,
                      CFieldMap*) {
  using namespace MaterialFlag;
  IDirect3DDevice9* device = detail_field_material::Device();
  if (!device) return 1;
  const std::uint32_t flags = record->flags;
  const std::uint32_t pass = FieldRenderState().pass_flags;
  const bool reflectPass = (pass & FieldPass::Reflect) != 0;
  // These materials are left out of the Reflect and Under passes altogether.
  if ((flags & (Reflect | WaterSecond)) && (pass & (FieldPass::Reflect | FieldPass::Under))) return 1;
  // ReflectCasterOff keeps a material out of the reflection, and ReflectCasterOn shows it there
  // only. The tests come before the shadow branch, so a ReflectCasterOn material is also skipped
  // in a shadow pass that is not a reflection pass.
  if (reflectPass && (flags & ReflectCasterOff)) return 1;
  if (!reflectPass && (flags & ReflectCasterOn)) return 1;
  // Shadow passes draw casters (depth) and receivers (shadow term) only.
  if (pass & (FieldPass::ShadowDepth | FieldPass::ShadowReceive)) {
    return detail_field_material::DrawShadowPassMaterial(model, container, record,
                                                         (pass & FieldPass::ShadowDepth) != 0);
  }
  detail_field_material::SavedStates states;
  if (flags & FogDisable) states.Change(D3DRS_FOGENABLE, FALSE);
  if (flags & LightDisable) states.Change(D3DRS_LIGHTING, FALSE);
  D3DTexture* texture = detail_field_material::MaterialTexture(model, container, record);
  if (flags & NormalLight) {
    DWORD lighting = 0;
    BOOL enabled = FALSE;
    D3DLIGHT9 light{};
    device->GetRenderState(D3DRS_LIGHTING, &lighting);
    device->GetLightEnable(0, &enabled);
    if (lighting && enabled && SUCCEEDED(device->GetLight(0, &light))) {
      // All normals of the material are set against the light's direction, so its faces are lit
      // evenly whichever way they point.
      const D3DXVECTOR3 v(-light.Direction.x, -light.Direction.y, -light.Direction.z);
      // Writing normals locks vertex buffers, so it is done only when the direction differs from
      // the one last written.
      if (v.x != record->light_cache.x || v.y != record->light_cache.y || v.z != record->light_cache.z) {
        SetMaterialNormals(container, record, v);
        record->light_cache = v;
      }
    }
  }
  const DWORD i = record->index;
  if (i < container->NumMaterials) device->SetMaterial(&container->pMaterials[i].MatD3D);
  const SFieldMaterialExtend* e = record->extension.get();
  // The number of texture stages that scroll. Clamping holds it to the two stages set up below.
  const int scrolled = e ? std::clamp(e->scroll_mode, 0, 2) : 0;
  for (int stage = 0; stage < scrolled; ++stage) {
    double t = model->time;
    float speed[2] = {e->scroll_values[0], e->scroll_values[1]};
    // A third scroll value turns the steady scroll into a swing with that period. With speed 0.2,
    // period 4 and time 1.5, the cosine of 135 degrees is about -0.707, so the offset is about
    // -0.141.
    if (e->scroll_values[2] != 0.0f) {
      const double period = e->scroll_values[2];
      t = std::cos(2.0 * 3.14159265358979323846 * std::fmod(model->time, period) / period);
      // Both factors change sign, so the offset stays the same and t is never negative.
      if (t < 0.0) {
        t = -t;
        speed[0] = -speed[0];
        speed[1] = -speed[1];
      }
    }
    D3DXMATRIX m;
    ScrollTextureMatrix(&m, speed, stage != 0, !e->anime_frames.empty(), t);
    device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), &m);
    device->SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  }
  // zbias: no polygon offset; a decal in a later layer passes the depth test as it is.
  // Trace: the material turns toward the camera until it is drawn.
  const bool traced = (flags & (TraceX | TraceY | TraceZ)) && g_d3dApp;
  // A copy of the world matrix as it was, which the two ways out after the draw put back.
  const D3DXMATRIX keptWorld = g_d3dApp ? g_d3dApp->world : D3DXMATRIX();
  if (traced) {
    const D3DXVECTOR3 d(g_d3dApp->lookAt[0] - g_d3dApp->eye[0], g_d3dApp->lookAt[1] - g_d3dApp->eye[1],
                        g_d3dApp->lookAt[2] - g_d3dApp->eye[2]);
    D3DXMATRIX q;
    D3DXMatrixIdentity(&q);
    if (flags & TraceX) {
      const D3DXVECTOR3 u(g_d3dApp->up[0], g_d3dApp->up[1], g_d3dApp->up[2]);
      D3DXVECTOR3 axis;
      D3DXVec3Cross(&axis, &u, &d);
      const float length = std::sqrt(D3DXVec3Dot(&d, &d));
      // The cross product is zero when the view runs along the up vector, and then there is no
      // axis to turn about. The turn is left out instead of using a zero axis.
      if (length > 0.0f && D3DXVec3Dot(&axis, &axis) > 0.0f) {
        // The pitch of the view less a quarter turn: a level view gives -90 degrees, and one
        // straight down gives 0. The clamp keeps rounding errors from pushing asin out of its
        // range.
        const float angle = std::asin(std::clamp(-d.y / length, -1.0f, 1.0f)) - 1.5707963f;
        D3DXMatrixRotationAxis(&q, &axis, angle);
      }
    }
    if (flags & TraceY) {
      D3DXMATRIX y;
      // Heading of the view about the vertical: looking along +z gives 0, along +x 90 degrees.
      D3DXMatrixRotationY(&y, std::atan2(d.x, d.z));
      q = q * y;
    }
    // D3DX multiplies row vectors from the left, so the turn acts in the model's own space before
    // the world matrix places it. The other order would swing the model around the world origin.
    const D3DXMATRIX turned = q * keptWorld;
    SetDeviceTransform(D3DTS_WORLD, &turned);
  }
  // The normal map: loaded on first use while normal maps are on and the
  // material effect exists, released while not. Another material's second
  // texture (Multi) stays.
  if ((flags & NormalMap) && e) {
    if (container->secondTextures.size() < container->NumMaterials) {
      container->secondTextures.resize(container->NumMaterials, nullptr);
    }
    if (i < container->secondTextures.size()) {
      // A reference to the container's slot, so a load or release here lasts for later draws.
      D3DTexture*& slot = container->secondTextures[i];
      if (BumpEnable && FieldRenderState().material_effect && !e->normal_texture.empty()) {
        if (!slot) {
          // Each step of FieldReduce halves the size, so 3 gives a divisor of 8. The clamp keeps
          // the shift count valid.
          const unsigned reduced = 1u << std::clamp(FieldReduce, 0, 16);
          const unsigned whole = 1;
          const std::string path = detail_field_material::SiblingOf(model, container, i, e->normal_texture);
          D3DTexture* loaded = nullptr;
          SetTextureLoadDivisor(&reduced);
          const HRESULT hr = GetTexture(path.c_str(), &loaded, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
          // The divisor outlives the call, so it goes back to 1 at once; otherwise textures loaded
          // later would shrink too.
          SetTextureLoadDivisor(&whole);
          if (SUCCEEDED(hr) && loaded) {
            slot = loaded;
          } else {
            if (loaded) loaded->Release();
            // Clearing the flag in the record stops a missing file from being tried again at every
            // draw. DrawWithMaterialEffect reads the record too, so it sees the change in this
            // same draw.
            record->flags &= ~NormalMap;
          }
        }
      } else if (slot) {
        slot->Release();
        slot = nullptr;
      }
    }
  }
  D3DTexture* second = i < container->secondTextures.size() ? container->secondTextures[i] : nullptr;
  const bool mirror = (model->flags & ModelFlag::MirrorCull) != 0;
  if (detail_field_material::DrawWithMaterialEffect(container, record, texture, second, reflectPass)) {
    // The effect has drawn the material, so the stages below are skipped, and the texture
    // transforms and the world matrix are undone on this way out as well.
    for (int stage = 0; stage < scrolled; ++stage) {
      device->SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    if (traced) SetDeviceTransform(D3DTS_WORLD, &keptWorld);
    return 1;
  }
  if (second && (flags & Multi)) {
    // Second coordinates scaled by a multi value above 1 run past the edge of the texture, and
    // wrapping makes it repeat there.
    device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    detail_field_material::SetStageTexture(1, second);
    detail_field_material::SetStageTexture(0, texture);
    DrawMaterialSubset(container, record, mirror, reflectPass);
    // Stage 1 is switched off and its texture unbound, or the next material drawn would be
    // multiplied by this one's second texture.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    detail_field_material::SetStageTexture(1, nullptr);
  } else if (scrolled >= 2) {
    // Both stages scroll the material texture over the first coordinates.
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
    // Multiplying two alphas darkens the result, and doubling makes up for it: 0.5 times 0.5 gives
    // 0.5 instead of 0.25.
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    detail_field_material::SetStageTexture(0, texture);
    detail_field_material::SetStageTexture(1, texture);
    DrawMaterialSubset(container, record, mirror, reflectPass);
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    detail_field_material::SetStageTexture(1, nullptr);
  } else {
    detail_field_material::SetStageTexture(0, texture);
    DrawMaterialSubset(container, record, mirror, reflectPass);
  }
  for (int stage = 0; stage < scrolled; ++stage) {
    device->SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  }
  if (traced) SetDeviceTransform(D3DTS_WORLD, &keptWorld);
  // Techniques 0 and 1 were left running for the draw above. The comparison makes sure that only
  // the material effect is ended here, not some other effect that is current.
  if (FieldRenderState().material_effect && FieldRenderState().material_effect->effect &&
      CurrentEffect() == FieldRenderState().material_effect->effect) {
    EndMaterialEffect();
  }
  return 1;
}

// Used for Clip materials. It sets no texture, material or state, so the faces are drawn with
// whatever the caller has set on the device.
int DrawSubsetOnly(CModel*, MeshFrame*, MeshContainer* container, SMaterialDrawRecord* record, CFieldMap*) {
  detail_field_material::Subset(container, record->index);
  return 1;
}

namespace detail_field_material {

int ElementOffset(ID3DXMesh* mesh, BYTE usage) {
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  if (FAILED(mesh->GetDeclaration(decl))) return -1;
  for (int e = 0; decl[e].Stream != 0xFF; ++e) {
    if (decl[e].Usage == usage && decl[e].UsageIndex == 0) return decl[e].Offset;
  }
  return -1;
}

// Cuts the ray against the box's three pairs of planes and keeps the stretch t0 to t1 that lies
// inside all of them. The box holds the low corner in 0 to 2 and the high one in 3 to 5. For a box
// from 0 to 1, origin (-1, 0.5, 0.5) and direction (2, 0, 0), x leaves 0.5 to 1 and the ray hits.
bool RayHitsBox(const D3DXVECTOR3& o, const D3DXVECTOR3& d, const float box[6]) {
  // Starting at 0 leaves out boxes behind the origin. There is no far end, so the length of d does
  // not limit the reach.
  float t0 = 0.0f, t1 = FLT_MAX;
  const float origin[3] = {o.x, o.y, o.z}, dir[3] = {d.x, d.y, d.z};
  for (int a = 0; a < 3; ++a) {
    // A ray parallel to these planes never crosses them, so the origin must already lie between
    // them. This also avoids dividing by zero.
    if (dir[a] == 0.0f) {
      if (origin[a] < box[a] || origin[a] > box[a + 3]) return false;
      continue;
    }
    float n = (box[a] - origin[a]) / dir[a], f = (box[a + 3] - origin[a]) / dir[a];
    // A negative direction meets the high plane first, so the two distances are put in order.
    if (n > f) std::swap(n, f);
    t0 = std::max(t0, n);
    t1 = std::min(t1, f);
    if (t0 > t1) return false;
  }
  return true;
}

// The Möller-Trumbore test: u and v place the hit within the triangle, and the last line requires
// it not to lie behind the origin. Both sides of a face count, because the sign of det is not
// checked. For corners (0,0,0), (1,0,0), (0,1,0), origin (0.25, 0.25, -1) and direction (0,0,1), u
// and v are 0.25 and the distance is 1.
bool RayHitsTriangle(const D3DXVECTOR3& o, const D3DXVECTOR3& d, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                     const D3DXVECTOR3& c) {
  const D3DXVECTOR3 e1 = b - a, e2 = c - a;
  D3DXVECTOR3 p;
  D3DXVec3Cross(&p, &d, &e2);
  const float det = D3DXVec3Dot(&e1, &p);
  // Near zero the ray runs along the plane of the triangle, or the triangle has no area, and the
  // division below would be meaningless.
  if (std::fabs(det) < 1e-12f) return false;
  const float inv = 1.0f / det;
  const D3DXVECTOR3 s = o - a;
  const float u = D3DXVec3Dot(&s, &p) * inv;
  if (u < 0.0f || u > 1.0f) return false;
  D3DXVECTOR3 q;
  D3DXVec3Cross(&q, &s, &e1);
  const float v = D3DXVec3Dot(&d, &q) * inv;
  if (v < 0.0f || u + v > 1.0f) return false;
  return D3DXVec3Dot(&e2, &q) * inv >= 0.0f;
}

// Whether the ray meets a face of attribute i of the mesh.
bool RayHitsSubset(ID3DXMesh* mesh, DWORD i, const D3DXVECTOR3& o, const D3DXVECTOR3& d) {
  void* vertices = nullptr;
  void* indices = nullptr;
  DWORD* attributes = nullptr;
  bool hit = false;
  // The locks are nested so that each one that succeeds is released again, whichever of the others
  // fails. A failed lock counts as no hit.
  if (SUCCEEDED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &vertices))) {
    if (SUCCEEDED(mesh->LockIndexBuffer(D3DLOCK_READONLY, &indices))) {
      if (SUCCEEDED(mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes))) {
        const auto* bytes = static_cast<const unsigned char*>(vertices);
        const DWORD stride = mesh->GetNumBytesPerVertex();
        auto index = [&](DWORD k) -> DWORD {
          return mesh->Uses32BitIndices() ? static_cast<const std::uint32_t*>(indices)[k]
                                          : static_cast<const std::uint16_t*>(indices)[k];
        };
        auto position = [&](DWORD v) {
          const auto* p = reinterpret_cast<const float*>(bytes + static_cast<std::size_t>(v) * stride);
          // Takes the position to be the first three floats of the vertex.
          return D3DXVECTOR3(p[0], p[1], p[2]);
        };
        for (DWORD f = 0; f < mesh->GetNumFaces() && !hit; ++f) {
          if (attributes[f] != i) continue;
          // Three indices make a face, and the attribute buffer has one entry per face. The loop
          // ends at the first hit, since only the fact of a hit matters.
          hit = RayHitsTriangle(o, d, position(index(f * 3)), position(index(f * 3 + 1)), position(index(f * 3 + 2)));
        }
        mesh->UnlockAttributeBuffer();
      }
      mesh->UnlockIndexBuffer();
    }
    mesh->UnlockVertexBuffer();
  }
  return hit;
}

// Writes alpha into the colour of every vertex of the material.
void WriteAlpha(MeshContainer* container, const SMaterialDrawRecord* record, DWORD alpha) {
  for (ID3DXMesh* mesh : {container->Skinned() ? container->bindPoseMesh : nullptr, container->DrawnMesh()}) {
    if (!mesh) continue;
    const int colour = ElementOffset(mesh, D3DDECLUSAGE_COLOR);
    void* data = nullptr;
    if (colour < 0 || FAILED(mesh->LockVertexBuffer(0, &data))) continue;
    auto* bytes = static_cast<unsigned char*>(data);
    const DWORD stride = mesh->GetNumBytesPerVertex();
    for (std::uint16_t v : record->vertices) {
      if (v >= mesh->GetNumVertices()) continue;
      std::uint32_t c;
      unsigned char* at = bytes + static_cast<std::size_t>(v) * stride + colour;
      std::memcpy(&c, at, sizeof c);
      // Alpha is the top byte of a Direct3D colour, so 0xFF102030 with alpha 0x80 becomes
      // 0x80102030. A value above 255 would lose its upper bits in the shift, so the caller limits
      // it.
      c = (c & 0x00FFFFFFu) | (alpha << 24);
      std::memcpy(at, &c, sizeof c);
    }
    mesh->UnlockVertexBuffer();
    if (container->Skinned()) break;  // the drawn mesh follows at the next skinning
  }
}

}  // namespace detail_field_material

// Tests whether the material stands on the line from the look-at point to the eye and moves its
// fade a step down or up. The app's world matrix must already be that of this container when it is
// called.
int UpdateSeeThrough(CModel*, MeshFrame*, MeshContainer* container, SMaterialDrawRecord* record, CFieldMap*,
                     double step) {
  SFieldMaterialExtend* e = record->extension.get();
  if (!e || !g_d3dApp) return 1;
  D3DXMATRIX inverse;
  // A world matrix that cannot be inverted leaves the fade as it is for this step.
  if (!D3DXMatrixInverse(&inverse, nullptr, &g_d3dApp->world)) return 1;
  const D3DXVECTOR3 eye(g_d3dApp->eye[0], g_d3dApp->eye[1], g_d3dApp->eye[2]);
  const D3DXVECTOR3 at(g_d3dApp->lookAt[0], g_d3dApp->lookAt[1], g_d3dApp->lookAt[2]);
  D3DXVECTOR3 origin, towardEye;
  // The two points are brought into the mesh's space once, which spares transforming each vertex
  // and lets the stored box be used directly.
  D3DXVec3TransformCoord(&origin, &at, &inverse);
  D3DXVec3TransformCoord(&towardEye, &eye, &inverse);
  const D3DXVECTOR3 direction = towardEye - origin;
  float box[6];
  std::memcpy(box, e->work_values, sizeof box);
  ID3DXMesh* mesh = detail_field_material::SourceMesh(container);
  // The box test is cheap and comes first, so the mesh buffers are locked only when the ray gets
  // near the material.
  const bool hit = mesh && detail_field_material::RayHitsBox(origin, direction, box) &&
                   detail_field_material::RayHitsSubset(mesh, record->index, origin, direction);
  const float before = e->work_scale2;
  // A full fade from 1 to 0 takes half a unit of time: a step of 0.05 changes it by 0.1. It stops
  // at trans_alpha on the way down and at 1 on the way up.
  const auto change = static_cast<float>(2.0 * step);
  e->work_scale2 = hit ? std::max(e->trans_alpha, before - change) : std::min(1.0f, before + change);
  record->blend = e->work_scale2 < 1.0f ? 9 : e->blend;
  // Vertex buffers are written only while the fade moves. At a fade of 0.5 with a diffuse alpha of
  // 1, the product 127.5 is cut to 127.
  if (e->work_scale2 != before) {
    const auto alpha = static_cast<DWORD>(e->work_scale2 * e->work_scale1 * 255.0f);
    detail_field_material::WriteAlpha(container, record, std::min<DWORD>(alpha, 255));
  }
  return 1;
}

int DrawSeeThrough(CModel* model, MeshFrame* frame, MeshContainer* container, SMaterialDrawRecord* record,
                   CFieldMap* field_map) {
  const SFieldMaterialExtend* e = record->extension.get();
  const std::uint32_t pass = FieldRenderState().pass_flags;
  IDirect3DDevice9* device = detail_field_material::Device();
  // An unfaded material needs no special order, and shadow passes have states of their own, so
  // both go straight to the ordinary draw.
  if (!e || !device || (pass & (FieldPass::ShadowDepth | FieldPass::ShadowReceive)) || e->work_scale2 >= 1.0f) {
    return DrawFieldMaterial(model, frame, container, record, field_map);
  }
  detail_field_material::SavedStates states;
  states.Keep(D3DRS_CULLMODE);
  // The blend from loading is tested, since record->blend has been replaced during the fade. Here
  // depth is laid down first without touching the colours, so the blended draw shows only the
  // nearest surface.
  if (e->blend == 1) {
    {
      detail_field_material::SavedStates depth;
      depth.Change(D3DRS_ALPHABLENDENABLE, TRUE);
      depth.Change(D3DRS_SRCBLEND, D3DBLEND_ZERO);
      depth.Change(D3DRS_DESTBLEND, D3DBLEND_ONE);
      depth.Change(D3DRS_ZWRITEENABLE, TRUE);
      // With the alpha test on, faded texels could be dropped and would leave gaps in the depth.
      depth.Change(D3DRS_ALPHATESTENABLE, FALSE);
      const DWORD i = record->index;
      if (i < container->NumMaterials) device->SetMaterial(&container->pMaterials[i].MatD3D);
      detail_field_material::SetStageTexture(0, detail_field_material::MaterialTexture(model, container, record));
      detail_field_material::Subset(container, i);
    }
    states.Change(D3DRS_ALPHABLENDENABLE, TRUE);
    states.Change(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states.Change(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Depth is complete after the first draw, so the colour draw only tests against it.
    states.Change(D3DRS_ZWRITEENABLE, FALSE);
    DrawFieldMaterial(model, frame, container, record, field_map);
  } else {
    // Two draws over both sides of the faces: the first writes depth for the texels that pass the
    // alpha test, the second blends those below the alpha reference without writing depth.
    states.Change(D3DRS_CULLMODE, D3DCULL_NONE);
    states.Change(D3DRS_ZWRITEENABLE, TRUE);
    states.Change(D3DRS_ALPHATESTENABLE, TRUE);
    DrawFieldMaterial(model, frame, container, record, field_map);
    states.Change(D3DRS_ALPHAFUNC, D3DCMP_LESS);
    states.Change(D3DRS_ZWRITEENABLE, FALSE);
    DrawFieldMaterial(model, frame, container, record, field_map);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  }
  return 1;
}

D3DXMATRIX* ScrollTextureMatrix(D3DXMATRIX* out, const float speed[2], bool second_stage, bool look_animated,
                                double t) {
  const double su = static_cast<double>(speed[0]) * t, sv = static_cast<double>(speed[1]) * t;
  // Only the fraction is kept, as whole repeats of a wrapped texture look alike. Speed 0.3 at time
  // 25 gives 7.5, so the offset is 0.5. Working in double until then keeps the scroll smooth at
  // large times.
  const auto u = static_cast<float>(su - std::trunc(su));
  const auto v = static_cast<float>(sv - std::trunc(sv));
  D3DXMatrixIdentity(out);
  if (second_stage) {
    D3DXMATRIX scale, turn;
    // The second layer is scaled, then turned by 3.6 degrees, so it does not coincide with the
    // first and the two are seen to move against each other.
    D3DXMatrixScaling(&scale, look_animated ? 0.98f : 0.6f, look_animated ? 0.98f : 0.5f, 1.0f);
    D3DXMatrixRotationZ(&turn, 0.06283186f);
    *out = scale * turn;
  }
  // For two texture coordinates Direct3D takes the offset from the third row of the matrix, not
  // the fourth as for positions.
  out->_31 += u;
  out->_32 += v;
  return out;
}

// Gives each of the material's vertices the same normal v, used as it is without normalising. The
// mesh's own normals are overwritten and not kept. In skinned containers the bind pose is changed
// too, so that the next skinning starts from the new normals.
void SetMaterialNormals(MeshContainer* container, const SMaterialDrawRecord* record, const D3DXVECTOR3& v) {
  for (ID3DXMesh* mesh : {container->Skinned() ? container->bindPoseMesh : nullptr, container->DrawnMesh()}) {
    if (!mesh) continue;
    const int normal = detail_field_material::ElementAt(mesh, D3DDECLUSAGE_NORMAL, 0);
    void* data = nullptr;
    if (normal < 0 || FAILED(mesh->LockVertexBuffer(0, &data))) continue;
    auto* bytes = static_cast<unsigned char*>(data);
    const float n[3] = {v.x, v.y, v.z};
    for (std::uint16_t k : record->vertices) {
      if (k < mesh->GetNumVertices()) {
        std::memcpy(bytes + static_cast<std::size_t>(k) * mesh->GetNumBytesPerVertex() + normal, n, sizeof n);
      }
    }
    mesh->UnlockVertexBuffer();
  }
}
