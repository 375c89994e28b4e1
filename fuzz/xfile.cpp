// Fuzz target of the X-file reader: any bytes through the enumeration (text
// and binary, the program's own templates, references), the binary writer
// and the hierarchy loader with the program's allocator and user data, then
// the operations on what loaded.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/log.h"
#include "render/d3d_object.h"
#include "render/mesh_hierarchy.h"
#include "render/skinning.h"
#include "render/xfile.h"

namespace {

// Goes through the object and its children depth first and reads each locked byte, so that a wrong
// size or pointer shows up as a bad read. The caller keeps its reference to d; each child fetched
// here is released after its own walk.
void Walk(ID3DXFileData* d, int depth) {
  if (depth > 80) std::abort();  // nesting is bounded by the reader
  GUID type{};
  d->GetType(&type);
  SIZE_T size = 0;
  const void* data = nullptr;
  if (SUCCEEDED(d->Lock(&size, &data))) {
    unsigned sum = 0;
    for (SIZE_T i = 0; i < size; ++i) sum += static_cast<const unsigned char*>(data)[i];
    // With size 0 the loop leaves sum at 0, so this can't abort; it only gives the sum a use.
    if (sum == 0xFFFFFFFFu && size == 0) std::abort();  // keeps the reads
    d->Unlock();
  }
  if (d->IsReference()) return;  // references may point back up the tree
  SIZE_T n = 0;
  d->GetChildren(&n);
  for (SIZE_T i = 0; i < n; ++i) {
    ID3DXFileData* c = nullptr;
    if (SUCCEEDED(d->GetChild(i, &c))) {
      Walk(c, depth + 1);
      c->Release();
    }
  }
}

// Enumerates with the standard and material-name templates; true when the
// file reads.
bool Enumerate(const void* data, std::size_t size) {
  // Objects are released in the reverse order of their creation: each data object, then the
  // enumeration, then the file. The memory block is passed by pointer, so the caller's bytes must
  // stay in place until the walk ends.
  ID3DXFile* file = nullptr;
  D3DXFileCreate(&file);
  file->RegisterTemplates(kStandardXTemplates, kStandardXTemplatesSize);
  file->RegisterTemplates(kMeshMaterialNameTemplate, std::string(kMeshMaterialNameTemplate).size());
  D3DXF_FILELOADMEMORY memory{data, size};
  ID3DXFileEnumObject* e = nullptr;
  const bool ok = SUCCEEDED(file->CreateEnumObject(&memory, D3DXF_FILELOAD_FROMMEMORY, &e));
  if (ok) {
    SIZE_T n = 0;
    e->GetChildren(&n);
    for (SIZE_T i = 0; i < n; ++i) {
      ID3DXFileData* d = nullptr;
      if (SUCCEEDED(e->GetChild(i, &d))) {
        Walk(d, 0);
        d->Release();
      }
    }
    e->Release();
  } else if (file->LastError().empty()) {
    // LastError has to be asked before the file is released.
    std::abort();  // every refusal says why
  }
  file->Release();
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LogEnabled = 0;
  if (Enumerate(data, size)) {
    // What the writer reads (standard templates only) reads back from its
    // binary form.
    std::vector<std::uint8_t> binary;
    std::string error;
    // A refusal by the writer is no error here, since Enumerate knows one template more than the
    // writer does. Only a binary form that was written and then can't be read aborts.
    if (SUCCEEDED(WriteBinaryXFile(data, size, &binary, &error)) && !Enumerate(binary.data(), binary.size())) {
      std::abort();
    }
  }

  auto* object = new D3DObject;
  AllocateHierarchy alloc(object);
  D3DObjLoadUserData user(object);
  // The material names are read first, through the same allocator that the hierarchy loader then
  // uses.
  alloc.LoadMaterialNames(data, size);
  D3DXFRAME* loaded = nullptr;
  std::vector<KeyframedAnimationSet> sets;
  if (SUCCEEDED(D3DXLoadMeshHierarchyFromXInMemory(data, static_cast<DWORD>(size), 0, nullptr, &alloc, &user,
                                                   &loaded, &sets))) {
    // A load may succeed without any frame, so root can be null; the clone and the duplicate are
    // tried only when it is set. From here the tree hangs on the object, and nothing below
    // destroys it directly.
    auto* root = static_cast<MeshFrame*>(loaded);
    object->root = root;
    const bool bound = SUCCEEDED(BindBoneMatrices(root));
    UpdateFrameMatrices(root, &object->baseMatrix);
    FindFrameBySuffix(root, "hand");
    int alpha = 100;
    ForEachMeshContainer(root, SetMeshContainerAlpha, &alpha);
    // Skinning uses the bone matrices, so it runs only after they were bound. Failed binding is
    // accepted for fuzzed input.
    if (bound) {
      ForEachMeshContainer(
          root, [](MeshContainer* c, void*) { return SkinMeshContainerNow(c); }, nullptr);
    }
    if (root) {
      MeshFrame* copy = root->Clone();
      if (!copy) std::abort();
      // A clone of a tree that could be bound must bind as well. The clone belongs to this block
      // and is destroyed here, with an allocator that has no object behind it.
      if (bound && FAILED(BindBoneMatrices(copy))) std::abort();
      AllocateHierarchy destroy(nullptr);
      D3DXFrameDestroy(copy, &destroy);
    }
    // Play every set with its events through a cross-fade, and a duplicate.
    object->SetAnimationSets(std::move(sets));
    // The sets were moved away, so from here on their number comes from the controller, which may
    // be missing.
    if (object->controller) {
      object->AssignEvent();
      object->eventCallback = [](D3DObject*, const char*, void*, std::uintptr_t) {};
      for (UINT i = 0; i < object->controller->GetNumAnimationSets(); ++i) {
        // The update of 0.37 is longer than the 0.1 given to SetAnimation, so one step carries
        // each set past its change-over.
        object->SetAnimation(static_cast<int>(i), 0.1);
        object->Update(0.37);
      }
      if (root) {
        // The twin is released while the first object still lives, so shared data must survive the
        // loss of one user.
        if (D3DObject* twin = object->Duplicate()) {
          twin->SetAnimation(0, 0.0);
          twin->Update(1.1);
          twin->Release();
        }
      }
    }
  }
  object->Release();
  // With the object gone, no container or object may remain, whether from the load, the clone or
  // the twin. The counts outlive a run, so a leak must be caught in the run that made it.
  if (MeshContainerCount() != 0 || D3DObjectCount() != 0) std::abort();
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  // A small scene that reaches most branches: a triangle and a quad that repeats vertex 0, a
  // referenced and an inline material, three names for two materials, two bones with two vertices
  // each. Hand stands at y 1 and its skin offset is y -1, so the two cancel at rest. Its animation
  // has a rotation key and a matrix key, and one event belongs to the set.
  const std::string strip = R"(xof 0303txt 0032
template MeshMaterialName { <DC475F64-B932-4f21-95D2-9254B8D0157D> DWORD nMaterials; array STRING names[nMaterials]; }
template ObjectTransform { <DC2BED6E-02A4-41C5-98E9-A38269DE0459> array FLOAT v[9]; }
template AnimationEvents { <46787183-A277-4CCB-B4FB-FA4ECA5676F6> STRING set; DWORD type; DWORD n; array DWORD e[n][3]; }
AnimTicksPerSecond { 30; }
ObjectTransform { 2;2;2; 0;90;0; 1;2;3;; }
Material Top { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { "a#b.png"; } }
Frame Root {
 FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
 Frame Hand { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,1,0,1;; } }
 Mesh Strip {
  4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;;
  2; 3;0,3,2;, 4;0,2,1,0;;
  MeshNormals { 2; 0;0;-1;, 0;0;1;; 2; 3;0,0,0;, 4;1,1,1,0;; }
  MeshTextureCoords { 4; 0;0;, 1;0;, 1;1;, 0;1;; }
  MeshVertexColors { 1; 2; 1;0;0;1;;; }
  MeshMaterialList { 2; 2; 0,1;; { Top } Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } }
  MeshMaterialName { 3; "x", "y", "z"; }
  SkinWeights { "Root"; 2; 0,1; 1,1; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
  SkinWeights { "Hand"; 2; 2,3; 1,1; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,-1,0,1;; }
 }
}
AnimationSet Bend { Animation { { Hand } AnimationKey { 0; 1; 0;4;1,0,0,0;;; } AnimationKey { 4; 1; 5;16;1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;; } } }
AnimationEvents { "Bend"; 1; 1; 0,0,7;; }
)";
  std::vector<std::vector<std::uint8_t>> seeds;
  seeds.emplace_back(strip.begin(), strip.end());
  std::vector<std::uint8_t> binary;
  std::string error;
  // A form the writer refuses is left out, so there are one to three seeds. push_back copies,
  // which lets binary be used again.
  if (SUCCEEDED(WriteBinaryXFile(strip.data(), strip.size(), &binary, &error))) seeds.push_back(binary);
  if (SUCCEEDED(WriteBinaryXFile(strip.data(), strip.size(), &binary, &error, true))) seeds.push_back(binary);
  return seeds;
}
