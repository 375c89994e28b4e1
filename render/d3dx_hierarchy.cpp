/*
 * Turns an X file held in memory into a tree of frames with mesh containers and, if asked, a list
 * of keyframed animation sets; it also destroys and searches such trees.
 * D3DXLoadMeshHierarchyFromXInMemory has the bytes parsed, then a Loader walks the parsed objects
 * and has the caller's allocator create the frames and containers. Packed numbers come through the
 * bounds-checked Reader, and mesh geometry is gathered in a BuiltMesh before the allocator sees
 * it. New frames are linked into the tree even when loading their contents fails, so a failed load
 * is undone by destroying from the root.
 */
#include "render/d3dx_hierarchy.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/log.h"

namespace detail_d3dx_hierarchy {

// Top-level frames are depth 1, so 64 nested levels load and a 65th fails. References can form a
// loop, and this limit is what ends the recursion in LoadFrame then.
constexpr int kMaxFrameDepth = 64;

// Bounded reads over an object's packed data.
class Reader {
 public:
  explicit Reader(std::string_view data) : p_(data.data()), end_(data.data() + data.size()) {}
  bool ok() const { return ok_; }
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
  // The three number readers yield zero once the data has run out, so a caller can read a whole
  // record and test ok() once at the end.
  std::uint32_t U32() {
    std::uint32_t v = 0;
    Take(&v, 4);
    return v;
  }
  std::uint16_t U16() {
    std::uint16_t v = 0;
    Take(&v, 2);
    return v;
  }
  float F32() {
    float v = 0.0f;
    Take(&v, 4);
    return v;
  }
  // Reads up to a terminating zero, which must lie inside the data; without one the reader fails
  // and skips to the end. The view points into the object's data, so copy it before that object is
  // released.
  std::string_view Str() {
    const char* z = static_cast<const char*>(std::memchr(p_, '\0', left()));
    if (!z) {
      ok_ = false;
      p_ = end_;
      return {};
    }
    std::string_view s(p_, static_cast<std::size_t>(z - p_));
    p_ = z + 1;
    return s;
  }
  // A count of elements of `bytes` each that must fit in what is left.
  std::uint32_t Count(std::size_t bytes) {
    const std::uint32_t n = U32();
    // Dividing what is left, instead of multiplying n, cannot overflow. With 40 bytes left and
    // 12-byte elements, 3 passes and 4 fails. A failed count comes back as 0, so callers neither
    // allocate for it nor loop over it.
    if (ok_ && n > left() / bytes) ok_ = false;
    return ok_ ? n : 0;
  }
  void Matrix(D3DXMATRIX* m) { Take(m->m, 64); }

 private:
  // All fixed-size reads end here. Failure is sticky: after one short read nothing more is
  // consumed and each later output is zeroed, so values read past a failure are defined but
  // meaningless.
  void Take(void* out, std::size_t n) {
    if (!ok_ || left() < n) {
      ok_ = false;
      std::memset(out, 0, n);
      return;
    }
    std::memcpy(out, p_, n);
    p_ += n;
  }
  const char* p_;
  const char* end_;
  bool ok_ = true;
};

// Converts unit-range floats to a packed colour, clamping each channel and truncating: 0.5 gives
// 127, 1.0 and above give 255.
D3DCOLOR ColourOf(float r, float g, float b, float a) {
  auto c = [](float f) -> unsigned {
    // Written as a negated comparison so that NaN also lands here; converting NaN to an integer
    // would be undefined.
    if (!(f > 0.0f)) return 0;
    if (f >= 1.0f) return 255;
    return static_cast<unsigned>(f * 255.0f);
  };
  return D3DCOLOR_ARGB(c(a), c(r), c(g), c(b));
}

// One triangle after faces are split into fans. It keeps its source face because the file assigns
// materials per face, not per triangle.
struct Triangle {
  DWORD v[3];     // built vertices
  DWORD face;     // the file's face
};

// Working state for one mesh between BuildMesh and the allocator call. It owns one reference to
// the mesh and one to the skin and drops both when it goes out of scope, so an allocator that
// keeps them must add its own. The materials, textureNames and hasTexture vectors run in parallel.
struct BuiltMesh {
  ID3DXMesh* mesh = nullptr;
  ID3DXSkinInfo* skin = nullptr;
  D3DXMESHDATATYPE type = D3DXMESHTYPE_MESH;
  std::vector<D3DXMATERIAL> materials;
  std::vector<std::string> textureNames;
  std::vector<bool> hasTexture;
  std::vector<DWORD> adjacency;
  std::vector<ID3DXFileData*> others;  // children for the user-data loader
  bool empty = false;
  ~BuiltMesh() {
    if (mesh) mesh->Release();
    if (skin) skin->Release();
  }
};

// Face adjacency over the file's positions.
void ComputeAdjacency(const std::vector<Triangle>& tris, const std::vector<DWORD>& origin,
                      std::vector<DWORD>* adjacency) {
  // Vertices are mapped back to the positions they came from before edges are paired. Two
  // triangles that share an edge but have different normals there use different built vertices,
  // and would otherwise look unconnected.
  std::vector<DWORD> corners(tris.size() * 3);
  for (std::size_t t = 0; t < tris.size(); ++t) {
    for (int side = 0; side < 3; ++side) corners[t * 3 + static_cast<std::size_t>(side)] = origin[tris[t].v[side]];
  }
  PairFaceEdges(corners, adjacency);
}

class Loader {
 public:
  // The budget is a quarter of the file size with a floor of 1024: a 40,000-byte file may make
  // 10,000 frames and meshes, a 1,000-byte file 1024.
  Loader(DWORD options, IDirect3DDevice9* device, ID3DXAllocateHierarchy* alloc, ID3DXLoadUserData* user,
         std::size_t size)
      : options_(options), device_(device), alloc_(alloc), user_(user),
        budget_(static_cast<std::int64_t>(std::max<std::size_t>(size / 4, 1024))) {}

  // Makes two passes over the top-level objects. The first only looks for the tick rate, because
  // an animation set copies ticks_ when it is loaded and the rate may stand after it in the file.
  // The second loads everything in file order and stops at the first failure.
  HRESULT Run(ID3DXFileEnumObject* e, D3DXFRAME** root, std::vector<KeyframedAnimationSet>* animations) {
    SIZE_T count = 0;
    e->GetChildren(&count);
    for (SIZE_T i = 0; i < count; ++i) {
      ID3DXFileData* d = nullptr;
      // An object that cannot be fetched is passed over here; the second pass meets it again and
      // fails the load.
      if (FAILED(e->GetChild(i, &d))) continue;
      GUID type{};
      d->GetType(&type);
      if (IsEqualGUID(type, TID_AnimTicksPerSecond) && !haveTicks_) {
        Reader r(d->Data());
        const std::uint32_t ticks = r.U32();
        // A zero rate is ignored, so the first readable non-zero one wins and the default stays if
        // there is none.
        if (r.ok() && ticks > 0) {
          ticks_ = ticks;
          haveTicks_ = true;
        }
      }
      d->Release();
    }
    D3DXFRAME* last = nullptr;
    HRESULT hr = S_OK;
    for (SIZE_T i = 0; i < count && SUCCEEDED(hr); ++i) {
      ID3DXFileData* d = nullptr;
      hr = e->GetChild(i, &d);
      if (FAILED(hr)) break;
      GUID type{};
      d->GetType(&type);
      D3DXFRAME* frame = nullptr;
      if (IsEqualGUID(type, TID_D3DRMFrame)) {
        hr = LoadFrame(d, 1, &frame);
      } else if (IsEqualGUID(type, TID_D3DRMMesh) || IsEqualGUID(type, TID_PatchMesh)) {
        // A mesh outside any frame gets a nameless frame of its own with an identity transform,
        // since containers hang from frames.
        hr = alloc_->CreateFrame(nullptr, &frame);
        if (SUCCEEDED(hr) && !frame) hr = E_OUTOFMEMORY;
        if (SUCCEEDED(hr)) {
          D3DXMatrixIdentity(&frame->TransformationMatrix);
          hr = LoadMesh(d, frame);
        }
      } else if (IsEqualGUID(type, TID_D3DRMAnimationSet)) {
        // Without an output list, animation sets are skipped unread, so errors inside them do not
        // fail the load.
        if (animations) {
          KeyframedAnimationSet set;
          hr = LoadAnimationSet(d, &set);
          if (SUCCEEDED(hr)) animations->push_back(std::move(set));
        }
      } else if (!IsEqualGUID(type, TID_AnimTicksPerSecond) && user_) {
        hr = user_->LoadTopLevelData(d);
      }
      d->Release();
      // Linked even when hr is a failure: a half-loaded frame has to be reachable from *root, or
      // the caller's cleanup would miss it.
      if (frame) {
        if (last) {
          last->pFrameSibling = frame;
        } else {
          *root = frame;
        }
        last = frame;
      }
    }
    return hr;
  }

  const std::string& error() const { return error_; }

 private:
  // Returns hr unchanged so that callers can write "return Fail(...)". The first message is kept,
  // so an inner, more exact error is not replaced as the failure travels outwards. The format
  // attribute counts the implicit this, hence 3 and 4.
  HRESULT Fail(HRESULT hr, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    if (error_.empty()) {
      char text[256];
      va_list args;
      va_start(args, format);
      std::vsnprintf(text, sizeof text, format, args);
      va_end(args);
      error_ = text;
    }
    return hr;
  }
  static const char* NameOf(const ID3DXFileData* d) {
    return d->NameText().empty() ? "(no name)" : d->NameText().c_str();
  }

  // References can repeat a subtree many times over: frames and meshes
  // made are bounded by the file's size.
  HRESULT Spend() {
    // A budget of 1024 allows 1024 calls and fails the 1025th. The depth limit alone is not
    // enough: frames that each refer twice to the next double the work at every level.
    if (--budget_ < 0) return Fail(D3DXFERR_BADDATAREFERENCE, "more frames and meshes than the file can hold");
    return S_OK;
  }

  // Loads one frame and, by recursion, its subtree. *out is set as soon as the frame exists,
  // before its children are read, so on failure it may hold a partly filled frame, which the
  // caller must still link in.
  HRESULT LoadFrame(ID3DXFileData* d, int depth, D3DXFRAME** out) {
    if (depth > kMaxFrameDepth) {
      return Fail(D3DXFERR_BADDATAREFERENCE, "frames nested deeper than %d (a reference loop?)", kMaxFrameDepth);
    }
    if (FAILED(Spend())) return D3DXFERR_BADDATAREFERENCE;
    D3DXFRAME* frame = nullptr;
    const std::string& name = d->NameText();
    HRESULT hr = alloc_->CreateFrame(name.empty() ? nullptr : name.c_str(), &frame);
    if (FAILED(hr)) return hr;
    if (!frame) return E_OUTOFMEMORY;
    *out = frame;
    // The identity stands for frames whose file object has no transform; a transform child
    // overwrites it, and the last one wins if there are several.
    D3DXMatrixIdentity(&frame->TransformationMatrix);
    D3DXFRAME* lastChild = nullptr;
    SIZE_T count = 0;
    d->GetChildren(&count);
    for (SIZE_T i = 0; i < count && SUCCEEDED(hr); ++i) {
      ID3DXFileData* c = nullptr;
      hr = d->GetChild(i, &c);
      if (FAILED(hr)) {
        // GetChild gave no object to ask, so the name comes from the raw child entry.
        Fail(hr, "frame \"%s\" refers to \"%s\", which the file lacks", NameOf(d), d->ChildAt(i)->NameText().c_str());
        break;
      }
      GUID type{};
      c->GetType(&type);
      if (IsEqualGUID(type, TID_D3DRMFrameTransformMatrix)) {
        Reader r(c->Data());
        r.Matrix(&frame->TransformationMatrix);
        if (!r.ok()) hr = Fail(D3DXFERR_BADVALUE, "the transform of frame \"%s\" is too short", NameOf(d));
      } else if (IsEqualGUID(type, TID_D3DRMFrame)) {
        D3DXFRAME* child = nullptr;
        hr = LoadFrame(c, depth + 1, &child);
        // Tested apart from hr, so that a child that failed midway still joins the tree and is
        // destroyed with it. Children keep file order through lastChild.
        if (child) {
          if (lastChild) {
            lastChild->pFrameSibling = child;
          } else {
            frame->pFrameFirstChild = child;
          }
          lastChild = child;
        }
      } else if (IsEqualGUID(type, TID_D3DRMMesh) || IsEqualGUID(type, TID_PatchMesh)) {
        hr = LoadMesh(c, frame);
      } else if (user_) {
        hr = user_->LoadFrameChildData(frame, c);
      }
      c->Release();
    }
    return hr;
  }

  // Builds the mesh, hands it to the allocator and appends the resulting container to the frame. A
  // mesh without triangles succeeds but makes no container.
  HRESULT LoadMesh(ID3DXFileData* d, D3DXFRAME* frame) {
    if (FAILED(Spend())) return D3DXFERR_BADDATAREFERENCE;
    BuiltMesh built;
    GUID type{};
    d->GetType(&type);
    HRESULT hr = S_OK;
    // Patch meshes are not read: the allocator is called with the patch type, a null mesh, no
    // materials and no adjacency.
    if (IsEqualGUID(type, TID_PatchMesh)) {
      built.type = D3DXMESHTYPE_PATCHMESH;
    } else {
      hr = BuildMesh(d, &built);
      if (FAILED(hr)) return hr;
      if (built.empty) return S_OK;
    }
    std::vector<D3DXMATERIAL> materials = built.materials;
    for (std::size_t i = 0; i < materials.size(); ++i) {
      // These pointers reach into built.textureNames, which dies when this method returns, so the
      // allocator has to copy the names.
      materials[i].pTextureFilename = built.hasTexture[i] ? built.textureNames[i].data() : nullptr;
    }
    D3DXMESHDATA data{built.type, built.mesh};
    D3DXMESHCONTAINER* container = nullptr;
    const std::string& name = d->NameText();
    hr = alloc_->CreateMeshContainer(name.empty() ? nullptr : name.c_str(), &data,
                                     materials.empty() ? nullptr : materials.data(), nullptr,
                                     static_cast<DWORD>(materials.size()),
                                     built.adjacency.empty() ? nullptr : built.adjacency.data(), built.skin,
                                     &container);
    if (FAILED(hr)) return hr;
    // An allocator may succeed without giving a container; the mesh is then dropped, and its
    // remaining children are not offered to the user-data loader.
    if (!container) return S_OK;
    // Walks to the end of the list so that several meshes in one frame stay in file order.
    D3DXMESHCONTAINER** link = &frame->pMeshContainer;
    while (*link) link = &(*link)->pNextMeshContainer;
    *link = container;
    for (ID3DXFileData* c : built.others) {
      if (!user_) break;
      hr = user_->LoadMeshChildData(container, c);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  // Reads the geometry and the child objects, splits positions by normal, cuts faces into
  // triangles grouped by material, then fills the mesh buffers and the skin. Everything from the
  // file is range-checked while being read, so the later stages index without further checks,
  // except for texture coordinates.
  HRESULT BuildMesh(ID3DXFileData* d, BuiltMesh* out) {
    const char* meshName = NameOf(d);
    Reader r(d->Data());
    const std::uint32_t numPositions = r.Count(12);
    std::vector<float> positions(static_cast<std::size_t>(numPositions) * 3);
    for (float& f : positions) f = r.F32();
    const std::uint32_t numFaces = r.Count(4);
    // Face f owns corners faceStart[f] up to faceStart[f + 1]. A quad followed by a triangle gives
    // 0, 4, 7.
    std::vector<DWORD> faceStart(static_cast<std::size_t>(numFaces) + 1, 0);
    std::vector<DWORD> corners;
    // A guess of four corners per face, capped by the number of integers the remaining data could
    // hold.
    corners.reserve(std::min<std::size_t>(r.left() / 4, static_cast<std::size_t>(numFaces) * 4));
    for (std::uint32_t f = 0; f < numFaces && r.ok(); ++f) {
      const std::uint32_t n = r.Count(4);
      for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t v = r.U32();
        if (r.ok() && v >= numPositions) {
          return Fail(D3DXFERR_BADVALUE, "face %u of mesh \"%s\" uses vertex %u of %u", f, meshName, v,
                      numPositions);
        }
        corners.push_back(v);
      }
      faceStart[f + 1] = static_cast<DWORD>(corners.size());
    }
    if (!r.ok()) return Fail(D3DXFERR_BADVALUE, "mesh \"%s\" is shorter than its counts", meshName);

    // Children.
    std::vector<float> normals;
    std::vector<DWORD> normalCorners;
    bool haveNormals = false;
    std::vector<float> uvs;
    bool haveUvs = false;
    std::vector<std::pair<DWORD, D3DCOLOR>> colours;
    bool haveColours = false;
    std::vector<DWORD> faceMaterials;
    DWORD numMaterials = 0;
    bool haveMaterialList = false;
    struct Weights {
      std::string name;
      std::vector<DWORD> vertices;
      std::vector<float> weights;
      D3DXMATRIX offset;
    };
    std::vector<Weights> bones;
    SIZE_T count = 0;
    d->GetChildren(&count);
    for (SIZE_T i = 0; i < count; ++i) {
      ID3DXFileData* c = nullptr;
      HRESULT hr = d->GetChild(i, &c);
      if (FAILED(hr)) {
        return Fail(hr, "mesh \"%s\" refers to \"%s\", which the file lacks", meshName,
                    d->ChildAt(i)->NameText().c_str());
      }
      GUID type{};
      c->GetType(&type);
      Reader cr(c->Data());
      if (IsEqualGUID(type, TID_D3DRMMeshNormals)) {
        haveNormals = true;
        // A second normals object replaces the first instead of adding to it.
        normalCorners.clear();
        const std::uint32_t n = cr.Count(12);
        normals.resize(static_cast<std::size_t>(n) * 3);
        for (float& f : normals) f = cr.F32();
        const std::uint32_t faces = cr.Count(4);
        if (cr.ok() && faces != numFaces) {
          c->Release();
          return Fail(D3DXFERR_BADVALUE, "mesh \"%s\" has %u faces and %u normal faces", meshName, numFaces, faces);
        }
        normalCorners.reserve(corners.size());
        for (std::uint32_t f = 0; f < faces && cr.ok(); ++f) {
          const std::uint32_t k = cr.Count(4);
          // Face and corner counts must both match the mesh, because normalCorners is later
          // indexed with the same k as corners.
          if (cr.ok() && k != faceStart[f + 1] - faceStart[f]) {
            c->Release();
            return Fail(D3DXFERR_BADVALUE, "normal face %u of mesh \"%s\" has %u corners, the face %u", f, meshName,
                        k, faceStart[f + 1] - faceStart[f]);
          }
          for (std::uint32_t j = 0; j < k; ++j) {
            const std::uint32_t v = cr.U32();
            if (cr.ok() && v >= n) {
              c->Release();
              return Fail(D3DXFERR_BADVALUE, "normal face %u of mesh \"%s\" uses normal %u of %u", f, meshName, v, n);
            }
            normalCorners.push_back(v);
          }
        }
      } else if (IsEqualGUID(type, TID_D3DRMMeshTextureCoords)) {
        haveUvs = true;
        const std::uint32_t n = cr.Count(8);
        uvs.resize(static_cast<std::size_t>(n) * 2);
        for (float& f : uvs) f = cr.F32();
      } else if (IsEqualGUID(type, TID_D3DRMMeshVertexColors)) {
        haveColours = true;
        // Each entry takes 20 bytes: a vertex index and four floats.
        const std::uint32_t n = cr.Count(20);
        for (std::uint32_t k = 0; k < n && cr.ok(); ++k) {
          const std::uint32_t v = cr.U32();
          const float red = cr.F32(), green = cr.F32(), blue = cr.F32(), alpha = cr.F32();
          if (cr.ok() && v >= numPositions) {
            c->Release();
            return Fail(D3DXFERR_BADVALUE, "a vertex colour of mesh \"%s\" names vertex %u of %u", meshName, v,
                        numPositions);
          }
          colours.emplace_back(v, ColourOf(red, green, blue, alpha));
        }
      } else if (IsEqualGUID(type, TID_D3DRMMeshMaterialList)) {
        haveMaterialList = true;
        hr = ReadMaterialList(c, meshName, numFaces, &numMaterials, &faceMaterials, out);
        if (FAILED(hr)) {
          c->Release();
          return hr;
        }
      } else if (IsEqualGUID(type, TID_SkinWeights)) {
        Weights w;
        w.name = std::string(cr.Str());
        // Eight bytes per vertex cover an index and a weight, though the file holds all indices
        // first, then all weights, then the offset matrix.
        const std::uint32_t n = cr.Count(8);
        w.vertices.resize(n);
        for (DWORD& v : w.vertices) {
          v = cr.U32();
          if (cr.ok() && v >= numPositions) {
            c->Release();
            return Fail(D3DXFERR_BADVALUE, "bone \"%s\" of mesh \"%s\" weighs vertex %u of %u", w.name.c_str(),
                        meshName, v, numPositions);
          }
        }
        w.weights.resize(n);
        for (float& f : w.weights) f = cr.F32();
        cr.Matrix(&w.offset);
        bones.push_back(std::move(w));
      } else if (IsEqualGUID(type, TID_PMInfo)) {
        // The geometry is still built as an ordinary triangle mesh; only the type passed to the
        // allocator changes.
        out->type = D3DXMESHTYPE_PMESH;
      } else if (IsEqualGUID(type, TID_XSkinMeshHeader) || IsEqualGUID(type, TID_VertexDuplicationIndices) ||
                 IsEqualGUID(type, TID_DeclData) || IsEqualGUID(type, TID_FVFData) ||
                 IsEqualGUID(type, TID_EffectInstance) || IsEqualGUID(type, TID_D3DRMMeshFaceWraps)) {
        // Read by D3DX for what this program does not use.
      } else {
        out->others.push_back(c);
        c->Release();
        continue;
      }
      const bool ok = cr.ok();
      // Copied before the release because the error message below needs it.
      const std::string childType = c->TemplateName();
      c->Release();
      if (!ok) return Fail(D3DXFERR_BADVALUE, "%s of mesh \"%s\" is shorter than its counts", childType.c_str(), meshName);
    }
    (void)haveMaterialList;

    // Vertices: one per position, and one more for each further normal a
    // position is used with.
    std::vector<DWORD> origin(numPositions);
    // 0xFFFFFFFF marks a position no corner has used yet. In nextCopy the same value ends the
    // chain that links a position to its extra vertices.
    std::vector<DWORD> normalOf(numPositions, 0xFFFFFFFFu);
    std::vector<DWORD> nextCopy(numPositions, 0xFFFFFFFFu);
    for (DWORD v = 0; v < numPositions; ++v) origin[v] = v;
    std::vector<DWORD> cornerVertex(corners.size());
    for (std::size_t k = 0; k < corners.size(); ++k) {
      DWORD v = corners[k];
      if (haveNormals) {
        const DWORD n = normalCorners[k];
        // The first normal seen claims the position's own vertex; a different one searches the
        // chain and adds a copy if it is new. With 8 positions, position 5 used with normals 2, 7
        // and 2 gives vertex 5, new vertex 8, then vertex 5 again.
        if (normalOf[v] == 0xFFFFFFFFu) {
          normalOf[v] = n;
        } else {
          DWORD at = v;
          while (normalOf[at] != n && nextCopy[at] != 0xFFFFFFFFu) at = nextCopy[at];
          if (normalOf[at] != n) {
            // origin, normalOf and nextCopy must grow together, since the new index is used in all
            // three.
            const DWORD copy = static_cast<DWORD>(origin.size());
            origin.push_back(v);
            normalOf.push_back(n);
            nextCopy.push_back(0xFFFFFFFFu);
            nextCopy[at] = copy;
            at = copy;
          }
          v = at;
        }
      }
      cornerVertex[k] = v;
    }
    const DWORD numVertices = static_cast<DWORD>(origin.size());

    // Triangles (fans), sorted by material.
    std::vector<Triangle> tris;
    tris.reserve(corners.size());
    for (std::uint32_t f = 0; f < numFaces; ++f) {
      const DWORD first = faceStart[f], n = faceStart[f + 1] - first;
      // A quad a, b, c, d becomes a, b, c and a, c, d. Writing k + 1 < n rather than k < n - 1
      // keeps a face of no corners from wrapping around; faces with fewer than three corners give
      // nothing.
      for (DWORD k = 1; k + 1 < n; ++k) {
        tris.push_back({{cornerVertex[first], cornerVertex[first + k], cornerVertex[first + k + 1]}, f});
      }
    }
    if (tris.empty() || numVertices == 0) {
      // Reported as success, so one degenerate mesh does not fail the file.
      out->empty = true;
      return S_OK;
    }
    // The list may be shorter than the faces; the rest take its last entry. With a list of 0 and
    // 2, face 5 gets material 2, and a single entry covers the whole mesh.
    auto materialOf = [&](DWORD face) -> DWORD {
      if (faceMaterials.empty()) return 0;
      return face < faceMaterials.size() ? faceMaterials[face] : faceMaterials.back();
    };
    // A counting sort, shifted by one so that the running sum gives start positions. Triangle
    // counts of 2, 0 and 3 are stored as 0, 2, 0, 3 and become 0, 2, 2, 5, so material 2 starts at
    // triangle 2. File order is kept within a material.
    std::vector<DWORD> perMaterial(std::max<DWORD>(numMaterials, 1) + 1, 0);
    for (const Triangle& t : tris) ++perMaterial[materialOf(t.face) + 1];
    for (std::size_t m = 1; m < perMaterial.size(); ++m) perMaterial[m] += perMaterial[m - 1];
    std::vector<Triangle> sorted(tris.size());
    {
      std::vector<DWORD> next(perMaterial.begin(), perMaterial.end() - 1);
      for (const Triangle& t : tris) sorted[next[materialOf(t.face)]++] = t;
    }

    // The mesh.
    DWORD fvf = D3DFVF_XYZ;
    if (haveNormals) fvf |= D3DFVF_NORMAL;
    if (haveColours) fvf |= D3DFVF_DIFFUSE;
    if (haveUvs) fvf |= D3DFVF_TEX1;
    DWORD meshOptions = options_;
    // Exactly 65,536 vertices still fit 16-bit indices, as the highest index is 65,535.
    if (numVertices > 0x10000) meshOptions |= D3DXMESH_32BIT;
    HRESULT hr = D3DXCreateMeshFVF(static_cast<DWORD>(sorted.size()), numVertices, meshOptions, fvf, device_,
                                   &out->mesh);
    if (FAILED(hr)) return Fail(hr, "mesh \"%s\" of %u vertices cannot be made", meshName, numVertices);
    const UINT stride = out->mesh->GetNumBytesPerVertex();
    std::vector<D3DCOLOR> vertexColour;
    if (haveColours) {
      // Positions the file gives no colour are opaque white; if a position is named twice, the
      // later entry wins.
      vertexColour.assign(numPositions, 0xFFFFFFFFu);
      for (const auto& [v, colour] : colours) vertexColour[v] = colour;
    }
    std::uint8_t* vb = nullptr;
    out->mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&vb));
    // Fields are written in the order the FVF layout fixes: position, normal, diffuse, texture
    // coordinates. Colours and coordinates are looked up by original position, normals by built
    // vertex.
    for (DWORD v = 0; v < numVertices; ++v) {
      std::uint8_t* p = vb + static_cast<std::size_t>(v) * stride;
      const DWORD o = origin[v];
      std::memcpy(p, &positions[static_cast<std::size_t>(o) * 3], 12);
      p += 12;
      if (haveNormals) {
        const DWORD n = normalOf[v];
        if (n != 0xFFFFFFFFu) std::memcpy(p, &normals[static_cast<std::size_t>(n) * 3], 12);
        p += 12;
      }
      if (haveColours) {
        std::memcpy(p, &vertexColour[o], 4);
        p += 4;
      }
      if (haveUvs && static_cast<std::size_t>(o) * 2 + 1 < uvs.size()) {
        std::memcpy(p, &uvs[static_cast<std::size_t>(o) * 2], 8);
      }
    }
    out->mesh->UnlockVertexBuffer();
    void* ib = nullptr;
    out->mesh->LockIndexBuffer(0, &ib);
    // Asked of the mesh, not worked out from numVertices, because the caller's options can also
    // request 32-bit indices.
    const bool wide = out->mesh->Uses32BitIndices();
    for (std::size_t t = 0; t < sorted.size(); ++t) {
      for (int k = 0; k < 3; ++k) {
        if (wide) {
          static_cast<std::uint32_t*>(ib)[t * 3 + static_cast<std::size_t>(k)] = sorted[t].v[k];
        } else {
          static_cast<std::uint16_t*>(ib)[t * 3 + static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(sorted[t].v[k]);
        }
      }
    }
    out->mesh->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    out->mesh->LockAttributeBuffer(0, &attributes);
    // Since triangles are sorted by material, each used material forms one range and unused ones
    // get none.
    std::vector<D3DXATTRIBUTERANGE> table;
    for (std::size_t t = 0; t < sorted.size(); ++t) {
      const DWORD a = materialOf(sorted[t].face);
      attributes[t] = a;
      const DWORD lo = std::min({sorted[t].v[0], sorted[t].v[1], sorted[t].v[2]});
      const DWORD hi = std::max({sorted[t].v[0], sorted[t].v[1], sorted[t].v[2]});
      if (table.empty() || table.back().AttribId != a) {
        table.push_back({a, static_cast<DWORD>(t), 0, lo, 0});
        table.back().VertexCount = hi - lo + 1;
      }
      D3DXATTRIBUTERANGE& r = table.back();
      ++r.FaceCount;
      // The old end has to be taken before VertexStart moves. A range with start 4 and count 3
      // that meets vertices 2, 3, 4 keeps end 7 and becomes start 2, count 5.
      const DWORD end = std::max(r.VertexStart + r.VertexCount, hi + 1);
      r.VertexStart = std::min(r.VertexStart, lo);
      r.VertexCount = end - r.VertexStart;
    }
    out->mesh->UnlockAttributeBuffer();
    out->mesh->SetAttributeTable(table.data(), static_cast<DWORD>(table.size()));
    // Uses the sorted triangles, so that entries line up with the faces as stored in the mesh.
    ComputeAdjacency(sorted, origin, &out->adjacency);

    if (!bones.empty()) {
      // Each copy of a position carries the position's weights.
      hr = D3DXCreateSkinInfoFVF(numVertices, fvf, static_cast<DWORD>(bones.size()), &out->skin);
      if (FAILED(hr)) return hr;
      std::vector<DWORD> vertices;
      std::vector<float> weights;
      for (DWORD b = 0; b < bones.size(); ++b) {
        out->skin->SetBoneName(b, bones[b].name.c_str());
        out->skin->SetBoneOffsetMatrix(b, &bones[b].offset);
        vertices.clear();
        weights.clear();
        for (std::size_t k = 0; k < bones[b].vertices.size(); ++k) {
          // Follows the copy chain from the position, so split vertices move with their bone: a
          // weight on position 5 with a copy at 8 is written for both.
          for (DWORD v = bones[b].vertices[k]; v != 0xFFFFFFFFu; v = nextCopy[v]) {
            vertices.push_back(v);
            weights.push_back(bones[b].weights[k]);
          }
        }
        hr = out->skin->SetBoneInfluence(b, static_cast<DWORD>(vertices.size()), vertices.data(), weights.data());
        if (FAILED(hr)) return hr;
      }
    }
    return S_OK;
  }

  HRESULT ReadMaterialList(ID3DXFileData* list, const char* meshName, std::uint32_t numFaces, DWORD* numMaterials,
                           std::vector<DWORD>* faceMaterials, BuiltMesh* out) {
    // Clearing first makes a later material list replace an earlier one.
    out->materials.clear();
    out->textureNames.clear();
    out->hasTexture.clear();
    Reader r(list->Data());
    // Not bounded by the data size, because materials are child objects and not packed here. The
    // comparison at the end of this method bounds it before BuildMesh sizes anything by it.
    const std::uint32_t n = r.U32();
    const std::uint32_t indexes = r.Count(4);
    // Indices beyond the mesh's faces are still read and checked, but not stored.
    faceMaterials->resize(std::min(indexes, numFaces));
    for (std::uint32_t i = 0; i < indexes && r.ok(); ++i) {
      const std::uint32_t m = r.U32();
      if (r.ok() && m >= n) {
        return Fail(D3DXFERR_BADVALUE, "face %u of mesh \"%s\" uses material %u of %u", i, meshName, m, n);
      }
      if (i < faceMaterials->size()) (*faceMaterials)[i] = m;
    }
    if (!r.ok()) return Fail(D3DXFERR_BADVALUE, "the material list of mesh \"%s\" is too short", meshName);
    SIZE_T count = 0;
    list->GetChildren(&count);
    for (SIZE_T i = 0; i < count && out->materials.size() < n; ++i) {
      ID3DXFileData* c = nullptr;
      HRESULT hr = list->GetChild(i, &c);
      if (FAILED(hr)) {
        return Fail(hr, "the material list of mesh \"%s\" refers to \"%s\", which the file lacks", meshName,
                    list->ChildAt(i)->NameText().c_str());
      }
      GUID type{};
      c->GetType(&type);
      if (IsEqualGUID(type, TID_D3DRMMaterial)) {
        Reader mr(c->Data());
        D3DXMATERIAL m{};
        // Braced initialisers are evaluated left to right, which keeps these reads in file order;
        // a function call's arguments would give no such guarantee. Specular and emissive have
        // three floats in the file, so their alpha is set to 1.
        m.MatD3D.Diffuse = {mr.F32(), mr.F32(), mr.F32(), mr.F32()};
        m.MatD3D.Power = mr.F32();
        m.MatD3D.Specular = {mr.F32(), mr.F32(), mr.F32(), 1.0f};
        m.MatD3D.Emissive = {mr.F32(), mr.F32(), mr.F32(), 1.0f};
        std::string texture;
        bool hasTexture = false;
        SIZE_T grandchildren = 0;
        c->GetChildren(&grandchildren);
        // The first readable file name is used. A child that cannot be fetched is skipped and
        // leaves the material untextured, while a missing material fails the mesh.
        for (SIZE_T k = 0; k < grandchildren && !hasTexture; ++k) {
          ID3DXFileData* t = nullptr;
          if (FAILED(c->GetChild(k, &t))) continue;
          GUID tt{};
          t->GetType(&tt);
          if (IsEqualGUID(tt, TID_D3DRMTextureFilename)) {
            Reader tr(t->Data());
            const std::string_view s = tr.Str();
            if (tr.ok()) {
              texture = std::string(s);
              hasTexture = true;
            }
          }
          t->Release();
        }
        const bool ok = mr.ok();
        c->Release();
        if (!ok) return Fail(D3DXFERR_BADVALUE, "a material of mesh \"%s\" is too short", meshName);
        out->materials.push_back(m);
        out->textureNames.push_back(std::move(texture));
        out->hasTexture.push_back(hasTexture);
      } else {
        c->Release();
      }
    }
    if (out->materials.size() < n) {
      return Fail(D3DXFERR_BADVALUE, "the material list of mesh \"%s\" names %u materials and holds %zu", meshName, n,
                  out->materials.size());
    }
    *numMaterials = n;
    return S_OK;
  }

  // Collects the set's animations and ignores children of other types. An animation is added only
  // once it has loaded whole.
  HRESULT LoadAnimationSet(ID3DXFileData* d, KeyframedAnimationSet* set) {
    set->name = d->NameText();
    set->ticksPerSecond = ticks_;
    SIZE_T count = 0;
    d->GetChildren(&count);
    for (SIZE_T i = 0; i < count; ++i) {
      ID3DXFileData* a = nullptr;
      HRESULT hr = d->GetChild(i, &a);
      if (FAILED(hr)) {
        return Fail(hr, "animation set \"%s\" refers to \"%s\", which the file lacks", set->name.c_str(),
                    d->ChildAt(i)->NameText().c_str());
      }
      GUID type{};
      a->GetType(&type);
      if (IsEqualGUID(type, TID_D3DRMAnimation)) {
        KeyframedAnimation anim;
        hr = LoadAnimation(a, set->name, &anim);
        if (SUCCEEDED(hr)) set->animations.push_back(std::move(anim));
      }
      a->Release();
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  // Walks the raw children instead of resolving them: a reference names the animated frame, and
  // that name is all that is needed. The first name found is kept, whether from a reference or
  // from a frame written in place.
  HRESULT LoadAnimation(ID3DXFileData* a, const std::string& setName, KeyframedAnimation* anim) {
    const SIZE_T count = a->ChildCount();
    for (SIZE_T i = 0; i < count; ++i) {
      const ID3DXFileData* raw = a->ChildAt(i);
      if (raw->IsReference()) {
        if (anim->frameName.empty()) anim->frameName = raw->NameText();
        continue;
      }
      GUID type{};
      raw->GetType(&type);
      Reader r(raw->Data());
      if (IsEqualGUID(type, TID_D3DRMAnimationKey)) {
        const std::uint32_t keyType = r.U32();
        // Eight bytes is the least a key can take: its time and its value count.
        const std::uint32_t keys = r.Count(8);
        for (std::uint32_t k = 0; k < keys && r.ok(); ++k) {
          const float time = static_cast<float>(r.U32());
          const std::uint32_t n = r.Count(4);
          float v[16] = {};
          for (std::uint32_t j = 0; j < n; ++j) {
            const float f = r.F32();
            // Values past the sixteenth are consumed but dropped, so an oversized key reaches the
            // count check below without overrunning v.
            if (j < 16) v[j] = f;
          }
          // Rotations need 4 values, matrices 16, scales and translations 3. Type 3 and types
          // above 4 are refused whatever their count.
          const std::uint32_t want = keyType == 0 ? 4 : keyType == 4 ? 16 : 3;
          if (r.ok() && (n != want || (keyType == 3 || keyType > 4))) {
            return Fail(D3DXFERR_BADVALUE, "key %u of an animation of set \"%s\" has %u values for type %u", k,
                        setName.c_str(), n, keyType);
          }
          switch (keyType) {
            // The file puts w first, while D3DXQUATERNION takes x, y, z, w: the values 1, 0, 0, 0
            // become the identity 0, 0, 0, 1.
            case 0: anim->rotationKeys.push_back({time, D3DXQUATERNION{v[1], v[2], v[3], v[0]}}); break;
            case 1: anim->scaleKeys.push_back({time, D3DXVECTOR3(v[0], v[1], v[2])}); break;
            case 2: anim->translationKeys.push_back({time, D3DXVECTOR3(v[0], v[1], v[2])}); break;
            default: {
              XMatrixKey key{time, D3DXMATRIX()};
              std::memcpy(key.Value.m, v, 64);
              anim->matrixKeys.push_back(key);
              break;
            }
          }
        }
      } else if (IsEqualGUID(type, TID_D3DRMAnimationOptions)) {
        anim->openClosed = r.U32();
        anim->positionQuality = r.U32();
      } else if (IsEqualGUID(type, TID_D3DRMFrame) && anim->frameName.empty()) {
        anim->frameName = raw->NameText();
      }
      // A key cut short has already been stored with zeros by now; failing here makes
      // LoadAnimationSet discard the whole animation.
      if (!r.ok()) {
        return Fail(D3DXFERR_BADVALUE, "an animation of set \"%s\" is shorter than its counts", setName.c_str());
      }
    }
    return S_OK;
  }

  DWORD options_;
  IDirect3DDevice9* device_;
  ID3DXAllocateHierarchy* alloc_;
  ID3DXLoadUserData* user_;
  // Signed, so that going below zero can be detected in Spend.
  std::int64_t budget_;
  // Used when the file states no usable tick rate.
  double ticks_ = 4800.0;
  bool haveTicks_ = false;
  std::string error_;
};

}  // namespace detail_d3dx_hierarchy

// On failure *root is null, the animation list is empty and whatever was built has been destroyed
// through alloc. A failure code can come with an empty error text, for example when the allocator
// refuses a frame, so callers must test the result and not the message.
HRESULT D3DXLoadMeshHierarchyFromXInMemory(const void* data, DWORD size, DWORD options, IDirect3DDevice9* device,
                                           ID3DXAllocateHierarchy* alloc, ID3DXLoadUserData* userData,
                                           D3DXFRAME** root, std::vector<KeyframedAnimationSet>* animations,
                                           std::string* error) {
  if (error) error->clear();
  if (!root || !alloc || !data) return D3DERR_INVALIDCALL;
  *root = nullptr;
  if (animations) animations->clear();
  ID3DXFile* file = nullptr;
  D3DXFileCreate(&file);
  HRESULT hr = file->RegisterTemplates(kStandardXTemplates, kStandardXTemplatesSize);
  ID3DXFileEnumObject* e = nullptr;
  std::string message;
  if (SUCCEEDED(hr)) {
    D3DXF_FILELOADMEMORY memory{data, size};
    hr = file->CreateEnumObject(&memory, D3DXF_FILELOAD_FROMMEMORY, &e);
    if (FAILED(hr)) message = file->LastError();
  }
  if (SUCCEEDED(hr)) {
    detail_d3dx_hierarchy::Loader loader(options, device, alloc, userData, size);
    hr = loader.Run(e, root, animations);
    if (FAILED(hr)) {
      // Copied out here because the loader and its text end with this block.
      message = loader.error();
      D3DXFrameDestroy(*root, alloc);
      *root = nullptr;
      if (animations) animations->clear();
    }
  }
  if (e) e->Release();
  file->Release();
  if (!message.empty()) {
    LogPrintf("X file: %s", message.c_str());
    if (error) *error = message;
  }
  return hr;
}

// Destroys all containers first, then the frames. A null root is fine and does nothing, which the
// failed-load path relies on.
HRESULT D3DXFrameDestroy(D3DXFRAME* root, ID3DXAllocateHierarchy* alloc) {
  if (!alloc) return D3DERR_INVALIDCALL;
  if (!root) return D3D_OK;
  // Frames are gathered before any is destroyed, because the walk needs the child and sibling
  // links stored in them.
  std::vector<D3DXFRAME*> frames;
  ForEachFrameInOrder(root, [&](D3DXFRAME* f) {
    frames.push_back(f);
    return true;
  });
  for (D3DXFRAME* f : frames) {
    D3DXMESHCONTAINER* c = f->pMeshContainer;
    while (c) {
      // Read before the container is destroyed, as the link goes with it.
      D3DXMESHCONTAINER* next = c->pNextMeshContainer;
      alloc->DestroyMeshContainer(c);
      c = next;
    }
    f->pMeshContainer = nullptr;
  }
  for (D3DXFRAME* f : frames) alloc->DestroyFrame(f);
  return D3D_OK;
}

// Searches depth first: a frame, then its subtree, then its next sibling, including siblings of
// root. The first match wins. A null name counts as empty and so finds the first unnamed frame.
D3DXFRAME* D3DXFrameFind(const D3DXFRAME* root, const char* name) {
  const std::string_view wanted = name ? name : "";
  for (const D3DXFRAME* f = root; f; f = f->pFrameSibling) {
    if (wanted == (f->Name ? f->Name : "")) return const_cast<D3DXFRAME*>(f);
    if (D3DXFRAME* found = D3DXFrameFind(f->pFrameFirstChild, name)) return found;
  }
  return nullptr;
}
