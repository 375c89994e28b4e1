// One mesh out of an X file: the frame loader builds the hierarchy, every
// mesh container is placed by its frames and appended to one mesh.
#include <cstring>
#include <memory>

#include "render/d3dx_hierarchy.h"
#include "render/d3dx_mesh.h"

namespace detail_d3dx_mesh_load {

// The mesh pointer owns one reference, taken in CreateMeshContainer and dropped in
// DestroyMeshContainer. The three vectors run in parallel: entry i of each belongs to material i.
struct Part {
  ID3DXMesh* mesh = nullptr;
  std::vector<D3DXMATERIAL> materials;
  std::vector<std::string> names;
  std::vector<bool> named;
};

// Deriving from the D3DX container lets the hierarchy carry a Part along. The casts back from
// D3DXMESHCONTAINER hold because Collect creates the containers of this hierarchy.
struct Container : D3DXMESHCONTAINER {
  Part part;
};

// Holds no state of its own, so one instance can build the hierarchy and another one destroy it.
class Collect final : public ID3DXAllocateHierarchy {
 public:
  HRESULT CreateFrame(const char*, D3DXFRAME** out) override {
    // The empty braces zero the sibling, child and container links that Gather follows until null.
    auto* f = new D3DXFRAME{};
    D3DXMatrixIdentity(&f->TransformationMatrix);
    *out = f;
    return D3D_OK;
  }
  HRESULT CreateMeshContainer(const char*, const D3DXMESHDATA* data, const D3DXMATERIAL* materials,
                              const D3DXEFFECTINSTANCE*, DWORD count, const DWORD*, ID3DXSkinInfo*,
                              D3DXMESHCONTAINER** out) override {
    auto* c = new Container{};
    if (data && data->Type == D3DXMESHTYPE_MESH && data->pMesh) {
      c->part.mesh = data->pMesh;
      // The container keeps the mesh after this callback returns, so it needs its own reference.
      c->part.mesh->AddRef();
    }
    for (DWORD i = 0; materials && i < count; ++i) {
      c->part.materials.push_back(materials[i]);
      // The file name is copied as text instead, and the pointer is set again at the end of the
      // load, when the strings have reached their final place.
      c->part.materials.back().pTextureFilename = nullptr;
      // Tells a material without a texture from one whose file name is empty; both store an empty
      // string in names.
      c->part.named.push_back(materials[i].pTextureFilename != nullptr);
      c->part.names.emplace_back(materials[i].pTextureFilename ? materials[i].pTextureFilename : "");
    }
    *out = c;
    return D3D_OK;
  }
  HRESULT DestroyFrame(D3DXFRAME* frame) override {
    delete frame;
    return D3D_OK;
  }
  HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* container) override {
    auto* c = static_cast<Container*>(container);
    if (c->part.mesh) c->part.mesh->Release();
    delete c;
    return D3D_OK;
  }
};

struct Placed {
  const Part* part;
  D3DXMATRIX world;
};

// Siblings are walked in the loop and children by recursion. Vectors are rows, so a frame's own
// matrix comes before its parent's: a frame moved by 5 in x under a parent moved by 10 puts its
// points at +15. The results point into the containers, so the hierarchy must outlive the list.
void Gather(D3DXFRAME* frame, const D3DXMATRIX& parent, std::vector<Placed>* out) {
  for (; frame; frame = frame->pFrameSibling) {
    D3DXMATRIX world;
    D3DXMatrixMultiply(&world, &frame->TransformationMatrix, &parent);
    for (D3DXMESHCONTAINER* c = frame->pMeshContainer; c; c = c->pNextMeshContainer) {
      const Part& part = static_cast<Container*>(c)->part;
      // A mesh without faces is left out whole, so its materials do not enter the joined list
      // either.
      if (part.mesh && part.mesh->GetNumFaces() > 0) out->push_back({&part, world});
    }
    Gather(frame->pFrameFirstChild, world, out);
  }
}

// Changes three floats inside a raw vertex. They go through a local copy because the byte buffer
// promises no alignment for them; a negative offset means the layout has no such element.
void TransformElement(std::uint8_t* vertex, int offset, const D3DXMATRIX& world, bool point) {
  if (offset < 0) return;
  D3DXVECTOR3 v;
  std::memcpy(&v, vertex + offset, 12);
  if (point) {
    // Points take the translation and the divide by w; directions take only the upper 3x3 part and
    // are not brought back to unit length.
    D3DXVec3TransformCoord(&v, &v, &world);
  } else {
    D3DXVec3TransformNormal(&v, &v, &world);
  }
  std::memcpy(vertex + offset, &v, 12);
}

// Offset of a three-float element of that usage, -1 when absent or not
// within the stride.
int Float3Offset(const D3DVERTEXELEMENT9* decl, BYTE usage, DWORD stride) {
  for (const D3DVERTEXELEMENT9* e = decl; e->Stream != 0xFF; ++e) {
    // Other element types are passed over, since TransformElement reads and writes exactly 12
    // bytes as floats.
    if (e->Stream == 0 && e->Usage == usage && e->UsageIndex == 0 && e->Type == D3DDECLTYPE_FLOAT3 &&
        e->Offset + 12u <= stride) {
      return e->Offset;
    }
  }
  return -1;
}

}  // namespace detail_d3dx_mesh_load

HRESULT D3DXLoadMeshFromXInMemory(const void* data, DWORD size, DWORD options, IDirect3DDevice9* device,
                                  std::vector<D3DXMATERIAL>* materials, std::vector<std::string>* textureNames,
                                  ID3DXMesh** mesh) {
  using namespace detail_d3dx_mesh_load;
  if (!mesh) return D3DERR_INVALIDCALL;
  *mesh = nullptr;
  // Cleared before loading, so a failed load leaves empty lists and not those of an earlier call.
  if (materials) materials->clear();
  if (textureNames) textureNames->clear();
  Collect alloc;
  D3DXFRAME* root = nullptr;
  HRESULT hr = D3DXLoadMeshHierarchyFromXInMemory(data, size, options, device, &alloc, nullptr, &root, nullptr);
  if (FAILED(hr)) return hr;
  // Frees the hierarchy on every return below. The meshes and materials in placed live in it, so
  // it has to stay until the join is done.
  std::unique_ptr<D3DXFRAME, void (*)(D3DXFRAME*)> frames(root, [](D3DXFRAME* f) {
    Collect a;
    D3DXFrameDestroy(f, &a);
  });
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  std::vector<Placed> placed;
  Gather(root, identity, &placed);
  if (placed.empty()) return E_FAIL;

  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  hr = placed[0].part->mesh->GetDeclaration(decl);
  if (FAILED(hr)) return hr;
  // Summed in 64 bits so the totals cannot wrap before the limit check; the face limit also keeps
  // three indices per face within 32 bits.
  std::uint64_t faces = 0, vertices = 0;
  for (const Placed& p : placed) {
    faces += p.part->mesh->GetNumFaces();
    vertices += p.part->mesh->GetNumVertices();
  }
  if (faces > 0xFFFFFFFFu / 3 || vertices > 0xFFFFFFFEu) return E_OUTOFMEMORY;
  // The index width follows the joined vertex count, not the caller's flag: 65,535 vertices have
  // 65,534 as highest index and stay at 16 bits, 65,536 switch to 32.
  DWORD joinedOptions = options & ~D3DXMESH_32BIT;
  if (vertices > 0xFFFF) joinedOptions |= D3DXMESH_32BIT;
  ID3DXMesh* joined = nullptr;
  hr = D3DXCreateMesh(static_cast<DWORD>(faces), static_cast<DWORD>(vertices), joinedOptions, decl, device, &joined);
  if (FAILED(hr)) return hr;
  const DWORD stride = joined->GetNumBytesPerVertex();
  const int position = Float3Offset(decl, D3DDECLUSAGE_POSITION, stride);
  const int normal = Float3Offset(decl, D3DDECLUSAGE_NORMAL, stride);
  std::uint8_t* vb = nullptr;
  void* ib = nullptr;
  DWORD* attributes = nullptr;
  joined->LockVertexBuffer(0, reinterpret_cast<void**>(&vb));
  joined->LockIndexBuffer(0, &ib);
  joined->LockAttributeBuffer(0, &attributes);
  std::vector<D3DXATTRIBUTERANGE> table;
  std::vector<D3DXMATERIAL> allMaterials;
  std::vector<std::string> allNames;
  std::vector<bool> allNamed;
  DWORD faceBase = 0, vertexBase = 0;
  for (const Placed& p : placed) {
    ID3DXMesh* part = nullptr;
    // The temporary clone brings the part to the joined layout and index width, so vertices can be
    // copied by one stride and indices read at one size. The mesh in the hierarchy stays as it
    // was.
    hr = p.part->mesh->CloneMesh(joinedOptions, decl, device, &part);
    if (FAILED(hr)) break;
    const DWORD nv = part->GetNumVertices(), nf = part->GetNumFaces();
    // Read before this part's materials are appended: with 3 materials already collected, the
    // part's attribute 1 becomes 4.
    const DWORD materialBase = static_cast<DWORD>(allMaterials.size());
    std::uint8_t* pv = nullptr;
    void* pi = nullptr;
    DWORD* pa = nullptr;
    part->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&pv));
    part->LockIndexBuffer(D3DLOCK_READONLY, &pi);
    part->LockAttributeBuffer(D3DLOCK_READONLY, &pa);
    const bool identityWorld = D3DXMatrixIsIdentity(&p.world);
    for (DWORD v = 0; v < nv; ++v) {
      std::uint8_t* d = vb + static_cast<std::size_t>(vertexBase + v) * stride;
      std::memcpy(d, pv + static_cast<std::size_t>(v) * stride, stride);
      if (!identityWorld) {
        TransformElement(d, position, p.world, true);
        TransformElement(d, normal, p.world, false);
      }
    }
    const bool wide = (joinedOptions & D3DXMESH_32BIT) != 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(nf) * 3; ++i) {
      if (wide) {
        std::uint32_t x;
        std::memcpy(&x, static_cast<std::uint8_t*>(pi) + i * 4, 4);
        x += vertexBase;
        std::memcpy(static_cast<std::uint8_t*>(ib) + (static_cast<std::size_t>(faceBase) * 3 + i) * 4, &x, 4);
      } else {
        std::uint16_t x;
        std::memcpy(&x, static_cast<std::uint8_t*>(pi) + i * 2, 2);
        // The sum fits, because 16-bit indices are chosen only when all vertices together number
        // at most 65,535. With vertexBase 100, index 2 becomes 102.
        x = static_cast<std::uint16_t>(x + vertexBase);
        std::memcpy(static_cast<std::uint8_t*>(ib) + (static_cast<std::size_t>(faceBase) * 3 + i) * 2, &x, 2);
      }
    }
    for (DWORD f = 0; f < nf; ++f) {
      const DWORD a = pa[f] + materialBase;
      attributes[faceBase + f] = a;
      // A range opens when the id differs from that of the face before. With materialBase 2 and
      // faceBase 10, faces of ids 0, 0, 1 give id 2 from face 10 with two faces and id 3 from face
      // 12 with one.
      if (table.empty() || table.back().AttribId != a) table.push_back({a, faceBase + f, 0, vertexBase, nv});
      ++table.back().FaceCount;
    }
    part->UnlockAttributeBuffer();
    part->UnlockIndexBuffer();
    part->UnlockVertexBuffer();
    part->Release();
    allMaterials.insert(allMaterials.end(), p.part->materials.begin(), p.part->materials.end());
    allNames.insert(allNames.end(), p.part->names.begin(), p.part->names.end());
    allNamed.insert(allNamed.end(), p.part->named.begin(), p.part->named.end());
    faceBase += nf;
    vertexBase += nv;
  }
  joined->UnlockAttributeBuffer();
  joined->UnlockIndexBuffer();
  joined->UnlockVertexBuffer();
  // A failed clone leaves the loop early and arrives here, after the joined buffers have been
  // unlocked.
  if (FAILED(hr)) {
    joined->Release();
    return hr;
  }
  joined->SetAttributeTable(table.data(), static_cast<DWORD>(table.size()));
  // The names must be in the caller's vector before pointers to them are taken below. Those
  // pointers hold only while the caller leaves the vector and its strings unchanged.
  if (textureNames) *textureNames = std::move(allNames);
  if (materials) {
    *materials = std::move(allMaterials);
    for (std::size_t i = 0; i < materials->size(); ++i) {
      (*materials)[i].pTextureFilename =
          textureNames && allNamed[i] ? (*textureNames)[i].data() : nullptr;
    }
  }
  *mesh = joined;
  return D3D_OK;
}
