#pragma once
// Procedural meshes and effect models. A C3DModel is a lathe-style grid of
// vertices (segments around the y axis times rings along it) with 16-bit
// indices, shaped as a band (BuildShape) or a zone of the unit sphere
// (BuildArc), its vertex colours graded ring by ring. A CEffectModel is the
// effect that owns one and animates its position, scale, angle, texture
// window, ring colours and alpha through tween slots.
//
// The device buffers live in the default pool; every buffer set keeps its
// vertices and indices on the processor too and re-creates and refills its
// buffers when the device is reset. Main thread only.
#include <cstdint>
#include <vector>

#include "effect/engine/billboard.h"
#include "effect/engine/effect.h"
#include "effect/engine/effect_scene.h"
#include "render/d3d.h"
#include "vlib/d3dx_math.h"

class D3DTexture;

// Position, ARGB diffuse, one texture coordinate pair (24 bytes).
struct ModelVertex {
  float x, y, z;
  std::uint32_t diffuse;
  float u, v;
  bool operator==(const ModelVertex&) const = default;
};
static_assert(sizeof(ModelVertex) == 24);
constexpr std::uint32_t kModelFvf = 0x142;  // XYZ | DIFFUSE | TEX1
// 16-bit indices address at most this many vertices.
constexpr std::uint32_t kModelMaxVertices = 65536;

// An owned device buffer and its element count.
template <class T>
class CBuffer {
 public:
  CBuffer() = default;
  CBuffer(const CBuffer&) = delete;
  CBuffer& operator=(const CBuffer&) = delete;
  // A new buffer of `count` elements in the default pool, or null.
  virtual T* Create(std::uint32_t count) = 0;
  virtual ~CBuffer() { ReleaseInterface(); }
  void ReleaseInterface() {
    if (iface) iface->Release();
    iface = nullptr;
  }

  T* iface = nullptr;
  std::uint32_t count = 0;
};

template <class T>
class CBasicVertexBuffer;
template <>
class CBasicVertexBuffer<IDirect3DVertexBuffer9> : public CBuffer<IDirect3DVertexBuffer9> {
 public:
  IDirect3DVertexBuffer9* Create(std::uint32_t count) override;
  std::uint32_t fvf = kModelFvf;
  std::uint32_t stride = sizeof(ModelVertex);
};

template <class T>
class CBasicIndexBuffer;
template <>
class CBasicIndexBuffer<IDirect3DIndexBuffer9> : public CBuffer<IDirect3DIndexBuffer9> {
 public:
  IDirect3DIndexBuffer9* Create(std::uint32_t count) override;
  std::uint32_t format = D3DFMT_INDEX16;
  std::uint32_t elementSize = 2;
};

// The buffers of one model with their processor copies. Every live set is
// known to the device-reset callback: its buffers are released before a
// reset and re-created and refilled from the copies after it.
class ModelBufferSet {
 public:
  ModelBufferSet();
  ~ModelBufferSet();
  ModelBufferSet(const ModelBufferSet&) = delete;
  ModelBufferSet& operator=(const ModelBufferSet&) = delete;

  // Vertex buffer, then index buffer: an unchanged count does nothing, 0
  // releases the buffer, another count makes a new buffer holding the old
  // contents (as far as they fit). False when a buffer cannot be made or
  // filled; the old one then stays.
  bool Resize(std::uint32_t vertices, std::uint32_t indices);
  // Indices, stream 0, FVF and the indexed draw; false at the first
  // failing call, and before any device call without both buffers.
  bool DrawIndexed(std::uint32_t triangles);

  // Locks the whole vertex buffer for writing (D3DLOCK_NOSYSLOCK): the
  // processor copy to write into, null when the lock failed. Commit copies
  // it into the locked buffer and unlocks.
  ModelVertex* BeginVertexWrite();
  void CommitVertexWrite();
  std::uint16_t* BeginIndexWrite();
  void CommitIndexWrite();

  // Device reset: phase 0 releases the buffers, phase 1 makes and fills them again.
  void ReleaseDeviceBuffers();
  bool RestoreDeviceBuffers();

  std::int32_t primitiveType = D3DPT_TRIANGLELIST;
  CBasicVertexBuffer<IDirect3DVertexBuffer9> vertexBuffer;
  CBasicIndexBuffer<IDirect3DIndexBuffer9> indexBuffer;
  std::vector<ModelVertex> vertices;  // what the vertex buffer holds
  std::vector<std::uint16_t> indices; // what the index buffer holds

 private:
  void* locked_ = nullptr;
  void* lockedIndices_ = nullptr;
};

class C3DModel {
 public:
  C3DModel() = default;
  C3DModel(const C3DModel&) = delete;
  C3DModel& operator=(const C3DModel&) = delete;
  virtual ~C3DModel();

  // (segments + 1) × (rings + 1) vertices, segments × rings × 6 indices,
  // the index pattern written. False (the old buffers kept) for a count of
  // 0 or above 65,536 vertices; false when a buffer cannot be made or locked.
  bool CreateGrid(std::uint32_t segments, std::uint32_t rings);
  // One ring step: the top circle (height 1, radius r0) and the bottom one
  // (height 0, radius r1).
  bool BuildShape(std::uint32_t segments, float r0, float r1);
  // A zone of the unit sphere from θ0 (0: the top pole) to θ1 (π: the bottom pole).
  bool BuildArc(std::uint32_t segments, std::uint32_t rings, float theta0, float theta1);
  // Colour 0 at ring 0 to colour 1 at the last ring through the easing
  // curve (null: linear); the default colour becomes colour 0. False with
  // nothing written when the vertex buffer cannot be locked.
  bool SetRingColor(float r0, float g0, float b0, float a0, float r1, float g1, float b1, float a1,
                    EaseFunction easing);
  // Only the alpha bytes, a0 at ring 0 to a1 at the last ring.
  bool SetRingAlpha(int a0, int a1, EaseFunction easing);
  // Every vertex takes the colour, which becomes the default colour.
  bool SetUniformColor(std::uint32_t argb);
  // Every vertex's alpha byte and the default colour's take the value.
  bool SetUniformAlpha(std::uint32_t alpha);
  // The indexed draw with lighting off (the vertices carry no normals);
  // false without buffers, before any device call.
  bool Draw();
  // One flying CTriangle per index triple (see the .cpp); false when a lock fails.
  bool Shatter(const char* textureName, int kind, const D3DXMATRIX* positionMatrix, const D3DXMATRIX* textureMatrix,
               double life, float speed);

  std::uint32_t VertexCount() const { return buffers ? static_cast<std::uint32_t>(buffers->vertices.size()) : 0u; }
  std::uint32_t IndexCount() const { return buffers ? static_cast<std::uint32_t>(buffers->indices.size()) : 0u; }

  ModelBufferSet* buffers = nullptr;  // owned; null until the first CreateGrid
  std::uint32_t segments = 0;
  std::uint32_t rings = 0;
  std::uint32_t defaultColor = 0xFFFFFFFFu;

 private:
  // Writes the grid's vertices: position from fn(ring fraction, cos φ, sin φ).
  template <class F>
  bool FillGrid(F position);
};

// The start values a creator passes to a CEffectModel.
struct EffectModelParams {
  float position[3] = {0.0f, 0.0f, 0.0f};
  float scale[3] = {1.0f, 1.0f, 1.0f};
  float angle = 0.0f;
  std::uint32_t colour0 = 0xFFFFFFFFu;
  std::uint32_t colour1 = 0xFFFFFFFFu;
  float textureWindow[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // uMin, vMin, uMax, vMax
};

// One animation slot: fn(out, start, elapsed, duration, curve, A, B).
using ModelTween = BillboardChannel;

class CEffectModel : public CEffect {
 public:
  // Registered with mode 5 on the layer, update and draw mask 1.
  CEffectModel(const EffectModelParams& params, int layer, double duration);
  // Releases the texture; the model's buffers go with it.
  ~CEffectModel() override;

  bool Update(double dt) override;
  bool Draw() override;
  void WorldMatrix(D3DXMATRIX* out) const;
  // Takes one reference of `t` (null: untextured), releasing the old one.
  void SetTexture(D3DTexture* t);

  EffectModelParams start;
  double duration;
  C3DModel model;
  D3DTexture* texture = nullptr;
  float position[3];
  float scale[3];
  float axis[3] = {0.0f, 1.0f, 0.0f};
  float angle;
  std::uint32_t colour0, colour1;
  float textureWindow[4];
  EaseFunction colourEasing = EaseLinear;
  EaseFunction alphaEasing = EaseLinear;
  std::uint8_t faceCamera = 0;
  std::uint8_t alignToAxis = 0;
  std::uint8_t cull = 0;
  std::uint8_t depthTest = 1;
  std::uint8_t clip = 0;
  float clipPlane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::uint32_t addressMode = D3DTADDRESS_WRAP;
  bool (*onExpiry)(CEffectModel*) = nullptr;
  std::int32_t expiryValue = 0;
  ModelTween positionTween, scaleTween, angleTween, textureWindowTween, colour0Tween, colour1Tween, alphaTween;
};
