/*
 * Loads X-file objects for tests and turns them into text, so that two loads, or a load and a
 * manifest, can be compared as strings. Load puts a new object into an ObjectHolder, which
 * releases it at the end of the scope. Describe then gives a summary of names and counts, and Dump
 * the values as well. Both walk the frame tree the same way: a frame, its chain of mesh
 * containers, its children, then its next sibling. Their output is compared as text, so a change
 * of order or number format changes every expected result.
 */
#pragma once
// The X-file fixtures (tests/data/render/x/, and their binary forms written
// by xconv at build time) and text descriptions of what loads from them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/d3d_object.h"
#include "render/texture.h"
#include "tests/support/temp_dir.h"

namespace xtest {

inline std::string TextPath(const std::string& name) {
  return testsupport::source_path("data/render/x/" + name).string();
}
inline std::string BinaryPath(const std::string& name) { return testsupport::binary_path("xbin").string() + "/" + name; }

// Reads in binary mode, so bytes arrive unchanged, in blocks of 4096. A file that cannot be opened
// gives an empty string, the same as an empty file.
inline std::string ReadFile(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

inline std::string FrameName(const D3DXFRAME* f) { return f->Name ? f->Name : "(unnamed)"; }

// Takes n floats that lie one after another, so callers pass the first member of a vector,
// quaternion or matrix. Six significant digits are printed; smaller differences between two loads
// do not show.
inline std::string Floats(const float* v, int n) {
  std::string s;
  char text[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(text, sizeof text, "%s%.6g", i ? " " : "", static_cast<double>(v[i]));
    s += text;
  }
  return s;
}

// One line per frame, container, skin and animation set: what a manifest
// lists.
inline void DescribeFrames(const MeshFrame* frame, const std::string& parent, std::string* out) {
  // Siblings are handled by the loop and children by recursion, so the depth of the calls is that
  // of the tree. Siblings share the parent path: with a root A and children B and C the lines read
  // A, A/B and A/C.
  for (const MeshFrame* f = frame; f; f = f->Sibling()) {
    const std::string path = parent.empty() ? FrameName(f) : parent + "/" + FrameName(f);
    *out += "frame " + path + "\n";
    // The cast relies on the containers having been created as MeshContainer; the chain can hold
    // several meshes for one frame.
    for (const MeshContainer* c = static_cast<const MeshContainer*>(f->pMeshContainer); c; c = c->Next()) {
      const std::string name = c->Name ? c->Name : "(unnamed)";
      *out += "mesh " + name + " vertices " + std::to_string(c->DrawnMesh()->GetNumVertices()) + " faces " +
              std::to_string(c->DrawnMesh()->GetNumFaces()) + " materials " + std::to_string(c->NumMaterials) +
              "\n";
      for (std::size_t m = 0; m < c->materialNames.size(); ++m) {
        *out += "material " + std::to_string(m) + " " +
                (c->materialNames[m] ? "\"" + *c->materialNames[m] + "\"" : std::string("(none)")) + "\n";
      }
      if (c->pSkinInfo) {
        *out += "skin " + std::to_string(c->pSkinInfo->GetNumBones()) + " bones";
        // Each bone is written as its name and the number of vertices it influences, as in
        // "arm:12".
        for (DWORD b = 0; b < c->pSkinInfo->GetNumBones(); ++b) {
          *out += std::string(" ") + c->pSkinInfo->GetBoneName(b) + ":" +
                  std::to_string(c->pSkinInfo->GetNumBoneInfluences(b));
        }
        *out += "\n";
      }
    }
    if (f->FirstChild()) DescribeFrames(f->FirstChild(), path, out);
  }
}

inline std::string Describe(const D3DObject& o) {
  std::string out;
  DescribeFrames(o.root, "", &out);
  for (const KeyframedAnimationSet& s : o.animationSets) {
    char ticks[32];
    // %g leaves out trailing zeros, so 4800 is written as 4800, where std::to_string would give
    // 4800.000000.
    std::snprintf(ticks, sizeof ticks, "%g", s.ticksPerSecond);
    out += "set " + s.name + " ticks " + ticks + "\n";
    for (const KeyframedAnimation& a : s.animations) {
      out += "animation " + a.frameName + " rotation " + std::to_string(a.rotationKeys.size()) + " scale " +
             std::to_string(a.scaleKeys.size()) + " translation " + std::to_string(a.translationKeys.size()) +
             " matrix " + std::to_string(a.matrixKeys.size()) + "\n";
    }
  }
  if (o.eventTables) {
    // The tables are optional, hence the null check; without them no events line is written.
    for (const auto& [set, table] : *o.eventTables) {
      out += "events " + set + " playback " + std::to_string(table->playbackType) + " count " +
             std::to_string(table->events.size()) + "\n";
    }
  }
  return out;
}

// Everything that loaded, values included, for comparing two loads.
inline void DumpMesh(ID3DXMesh* m, std::string* out) {
  char line[128];
  std::snprintf(line, sizeof line, "  options %#x fvf %#x stride %u\n", m->GetOptions(), m->GetFVF(),
                m->GetNumBytesPerVertex());
  *out += line;
  const std::uint8_t* v = nullptr;
  // The lock wants a plain void pointer, so the const is cast away; the data is just read, as the
  // lock flag says. The buffer must be unlocked again before the function goes on.
  m->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(const_cast<std::uint8_t**>(&v)));
  const std::size_t bytes = static_cast<std::size_t>(m->GetNumVertices()) * m->GetNumBytesPerVertex();
  // Goes through the vertices four bytes at a time and prints everything as a float, packed
  // colours and indices included. That is enough to compare two loads, but not to read such
  // fields. The total size must be a multiple of 4. A line ends after eight values, wherever a
  // vertex ends.
  for (std::size_t i = 0; i < bytes; i += 4) {
    float f;
    std::memcpy(&f, v + i, 4);
    *out += Floats(&f, 1) + ((i / 4) % 8 == 7 ? "\n" : " ");
  }
  m->UnlockVertexBuffer();
  *out += "\n";
  const void* ib = nullptr;
  m->LockIndexBuffer(D3DLOCK_READONLY, const_cast<void**>(&ib));
  for (DWORD i = 0; i < m->GetNumFaces() * 3; ++i) {
    // The width of an index depends on how the mesh was created; reading 16-bit indices as 32-bit
    // ones would join two into one.
    const unsigned index = m->Uses32BitIndices() ? static_cast<const std::uint32_t*>(ib)[i]
                                                 : static_cast<const std::uint16_t*>(ib)[i];
    *out += std::to_string(index) + " ";
  }
  m->UnlockIndexBuffer();
  *out += "\n";
  DWORD n = 0;
  // The first call, without a buffer, asks for the number of ranges; the second fills a table of
  // that size.
  m->GetAttributeTable(nullptr, &n);
  std::vector<D3DXATTRIBUTERANGE> table(n);
  m->GetAttributeTable(table.data(), &n);
  for (const auto& r : table) {
    std::snprintf(line, sizeof line, "  range %u: faces %u+%u vertices %u+%u\n", r.AttribId, r.FaceStart,
                  r.FaceCount, r.VertexStart, r.VertexCount);
    *out += line;
  }
}

// Unlike the summary, this writes the bare frame name without its path, followed by the 16 values
// of its matrix.
inline void DumpFrames(const MeshFrame* frame, std::string* out) {
  for (const MeshFrame* f = frame; f; f = f->Sibling()) {
    *out += "frame " + FrameName(f) + " " + Floats(&f->TransformationMatrix._11, 16) + "\n";
    for (const MeshContainer* c = static_cast<const MeshContainer*>(f->pMeshContainer); c; c = c->Next()) {
      *out += "container " + std::string(c->Name ? c->Name : "(unnamed)") + "\n";
      DumpMesh(c->DrawnMesh(), out);
      // Present on some containers alone, so it is dumped as a second mesh right after the drawn
      // one.
      if (c->bindPoseMesh) DumpMesh(c->bindPoseMesh, out);
      for (DWORD m = 0; m < c->NumMaterials; ++m) {
        // D3DMATERIAL9 is four colours of four floats and the power: 4 x 4 + 1 = 17 floats, read
        // from the first one on. The flags and names are indexed by the same number, so they need
        // an entry for each material.
        const D3DMATERIAL9& mat = c->pMaterials[m].MatD3D;
        *out += "  material " + Floats(&mat.Diffuse.r, 17) + " flags " + std::to_string(c->materialFlags[m]) +
                " name " + (c->materialNames[m] ? *c->materialNames[m] : "(none)") + "\n";
      }
      *out += "  adjacency";
      // The cast to int turns 0xFFFFFFFF, which D3DX stores for an edge without a neighbour, into
      // -1.
      for (DWORD a : c->adjacencyStore) *out += " " + std::to_string(static_cast<int>(a));
      *out += "\n";
      if (c->pSkinInfo) {
        for (DWORD b = 0; b < c->pSkinInfo->GetNumBones(); ++b) {
          // The count comes first because GetBoneInfluence writes into arrays the caller has to
          // size.
          const DWORD n = c->pSkinInfo->GetNumBoneInfluences(b);
          std::vector<DWORD> vertices(n);
          std::vector<float> weights(n);
          c->pSkinInfo->GetBoneInfluence(b, vertices.data(), weights.data());
          *out += std::string("  bone ") + c->pSkinInfo->GetBoneName(b) + " " +
                  Floats(&c->pSkinInfo->GetBoneOffsetMatrix(b)->_11, 16) + "\n   ";
          for (DWORD i = 0; i < n; ++i) *out += " " + std::to_string(vertices[i]) + ":" + Floats(&weights[i], 1);
          *out += "\n";
        }
      }
    }
    if (f->FirstChild()) DumpFrames(f->FirstChild(), out);
  }
}

inline std::string Dump(const D3DObject& o) {
  std::string out = "base " + Floats(&o.baseMatrix._11, 16) + "\n";
  DumpFrames(o.root, &out);
  for (const KeyframedAnimationSet& s : o.animationSets) {
    out += "set " + s.name + " " + std::to_string(s.ticksPerSecond) + "\n";
    for (const KeyframedAnimation& a : s.animations) {
      out += " animation " + a.frameName + " " + std::to_string(a.openClosed) + " " +
             std::to_string(a.positionQuality) + "\n";
      // A key is written as its time and then its value: four floats for a rotation quaternion,
      // three for a scale or translation, 16 for a matrix.
      for (const auto& k : a.rotationKeys) out += "  r " + Floats(&k.Time, 1) + " " + Floats(&k.Value.x, 4) + "\n";
      for (const auto& k : a.scaleKeys) out += "  s " + Floats(&k.Time, 1) + " " + Floats(&k.Value.x, 3) + "\n";
      for (const auto& k : a.translationKeys) {
        out += "  t " + Floats(&k.Time, 1) + " " + Floats(&k.Value.x, 3) + "\n";
      }
      for (const auto& k : a.matrixKeys) out += "  m " + Floats(&k.Time, 1) + " " + Floats(&k.Value._11, 16) + "\n";
    }
  }
  if (o.eventTables) {
    for (const auto& [set, table] : *o.eventTables) {
      out += "events " + set + " " + std::to_string(table->playbackType) + ":";
      // Written as time/kind/value, in the order the table holds them.
      for (const AnimationEventCopy& e : table->events) {
        out += " " + std::to_string(e.time) + "/" + std::to_string(e.kind) + "/" + std::to_string(e.value);
      }
      out += "\n";
    }
  }
  return out;
}

// A loaded object, released at the end of the scope.
struct ObjectHolder {
  D3DObject* object = nullptr;
  ObjectHolder() = default;
  explicit ObjectHolder(D3DObject* o) : object(o) {}
  // Copying is ruled out because two holders of one object would both release it.
  ObjectHolder(const ObjectHolder&) = delete;
  ObjectHolder& operator=(const ObjectHolder&) = delete;
  ~ObjectHolder() {
    if (object) object->Release();
  }
  // Neither operator checks for null, so a test has to make sure the load succeeded before it uses
  // them.
  D3DObject* operator->() const { return object; }
  D3DObject& operator*() const { return *object; }
};

// Pass an empty holder: the pointer is overwritten without releasing what was there. It is also
// stored when the call fails, together with the returned error.
inline HRESULT Load(const std::string& path, ObjectHolder* out) {
  D3DObject* o = nullptr;
  const HRESULT hr = CreateD3DObject(&o, path.c_str(), 0);
  out->object = o;
  return hr;
}

// The first container of the frame named `frame`, the n-th of its chain.
inline MeshContainer* ContainerOf(const D3DObject& o, const char* frame, int n = 0) {
  // Searches the whole tree below the root by name. The result is null if the frame is missing or
  // its chain has n containers or fewer; n = 0 is the first.
  auto* f = static_cast<MeshFrame*>(D3DXFrameFind(o.root, frame));
  if (!f) return nullptr;
  auto* c = static_cast<MeshContainer*>(f->pMeshContainer);
  while (c && n-- > 0) c = c->Next();
  return c;
}

}  // namespace xtest
