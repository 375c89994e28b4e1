/*
 * Builds grid meshes in Direct3D 9 buffers, then recolours, draws, animates or shatters them.
 * Edits to a live mesh take one path: a Begin call locks the device buffer and hands out the
 * processor copy, the caller changes the copy, and the matching Commit copies it across and
 * unlocks. The processor copy is therefore the master, from which buffers are refilled after a
 * device reset and from which Shatter reads. A model must be built before colouring or drawing has
 * any effect. For the effect, Update derives the current values from the start values and pushes
 * colours into the mesh, and Draw turns the remaining values into device state around the mesh's
 * own draw.
 */
#include "effect/engine/effect_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/geometry.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "vlib/fmath.h"

namespace detail_effect_model {

constexpr double kPi = 3.14159265358979323846;

// Null while there is no application object; buffer creation and drawing test for this before
// touching the device.
IDirect3DDevice9Ex* device() { return g_d3dApp ? g_d3dApp->device : nullptr; }

// Every live buffer set, for the device-reset callback. Never destroyed:
// models that outlive the statics at exit still leave it safely.
std::vector<ModelBufferSet*>& live_sets() {
  static auto* sets = new std::vector<ModelBufferSet*>;
  return *sets;
}

// Phase 0 drops the device buffers and any other phase rebuilds them. A failed rebuild is not
// reported here: that set simply keeps a null buffer, so its draws return false until a later
// restore or resize makes the buffer.
void on_device_reset(int phase, int, void*) {
  for (ModelBufferSet* set : live_sets()) {
    if (phase == 0) {
      set->ReleaseDeviceBuffers();
    } else {
      set->RestoreDeviceBuffers();
    }
  }
}

// The callback is registered once, with the first set, and serves all later sets through the
// shared list.
void track(ModelBufferSet* set) {
  static bool registered = false;
  if (!registered) {
    AddDeviceResetCallback(on_device_reset, nullptr);
    registered = true;
  }
  live_sets().push_back(set);
}

void untrack(ModelBufferSet* set) {
  auto& sets = live_sets();
  sets.erase(std::remove(sets.begin(), sets.end(), set), sets.end());
}

// A colour component in 0..1 as a byte: 255 from 1 up, 0 from 0 down, else rounded.
std::uint32_t component_byte(double c) {
  // NaN fails both this comparison and the c > 0 test below, so it ends as 0. For 0.5 the result
  // is 0.5 × 255 + 0.5 = 128.
  if (c >= 1.0) return 255u;
  if (!(c > 0.0)) return 0u;
  return static_cast<std::uint32_t>(c * 255.0 + 0.5);
}

std::uint32_t clamp_byte(std::int64_t v) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 255)); }

// The integer part of a double, saturated to the int range (NaN: 0).
std::int64_t int_part(double v) {
  // Only NaN differs from itself. It has to be caught before the clamp and the cast, because
  // converting NaN to an integer is undefined.
  if (!(v == v)) return 0;
  return static_cast<std::int64_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Splits an ARGB word into floats in the order R, G, B, A; the factor is about 1/255, so a byte of
// 255 comes out as about 1.
void unpack(std::uint32_t argb, float out[4]) {
  out[0] = static_cast<float>((argb >> 16) & 0xFFu) * 0.003921569f;
  out[1] = static_cast<float>((argb >> 8) & 0xFFu) * 0.003921569f;
  out[2] = static_cast<float>(argb & 0xFFu) * 0.003921569f;
  out[3] = static_cast<float>(argb >> 24) * 0.003921569f;
}

// An empty slot runs DefaultChannel. The phase scope must stay alive while the function is called,
// so it is a named local and not a temporary.
bool run_tween(const ModelTween& t, float* out, const float* in, double elapsed, double duration) {
  const ChannelFunction fn = t.fn ? t.fn : DefaultChannel;
  const ChannelPhaseScope phase(t.phase);
  return fn(out, in, elapsed, duration, t.user, t.a, t.b);
}

void log_texture_failure(HRESULT hr) { LogFailure("D3D_SetTexture", hr); }

}  // namespace detail_effect_model

// --- Buffers ---

IDirect3DVertexBuffer9* CBasicVertexBuffer<IDirect3DVertexBuffer9>::Create(std::uint32_t n) {
  // Only makes the buffer. Storing it, setting the count and releasing the previous one are left
  // to remake, which is why a failure here leaves the object unchanged.
  IDirect3DDevice9Ex* d = detail_effect_model::device();
  IDirect3DVertexBuffer9* b = nullptr;
  if (!d || FAILED(d->CreateVertexBuffer(stride * n, 0, fvf, D3DPOOL_DEFAULT, &b, nullptr))) return nullptr;
  return b;
}

IDirect3DIndexBuffer9* CBasicIndexBuffer<IDirect3DIndexBuffer9>::Create(std::uint32_t n) {
  IDirect3DDevice9Ex* d = detail_effect_model::device();
  IDirect3DIndexBuffer9* b = nullptr;
  if (!d || FAILED(d->CreateIndexBuffer(elementSize * n, 0, static_cast<D3DFORMAT>(format), D3DPOOL_DEFAULT, &b,
                                        nullptr))) {
    return nullptr;
  }
  return b;
}

ModelBufferSet::ModelBufferSet() { detail_effect_model::track(this); }

ModelBufferSet::~ModelBufferSet() { detail_effect_model::untrack(this); }

namespace detail_effect_model {

// Makes a buffer of `count` elements filled from `data` (count × size bytes).
template <class Buffer>
bool remake(Buffer& buffer, std::uint32_t count, const void* data, std::size_t bytes) {
  // The new buffer is made and filled before the old one is released, so every failure leaves the
  // old buffer and its count in place. For a moment both exist on the device.
  auto* made = buffer.Create(count);
  if (!made) return false;
  if (bytes) {
    void* p = nullptr;
    if (FAILED(made->Lock(0, 0, &p, D3DLOCK_NOSYSLOCK)) || !p) {
      // The unfilled buffer belongs to nobody yet and would leak without this release.
      made->Release();
      return false;
    }
    std::memcpy(p, data, bytes);
    made->Unlock();
  }
  buffer.ReleaseInterface();
  buffer.iface = made;
  buffer.count = count;
  return true;
}

}  // namespace detail_effect_model

bool ModelBufferSet::Resize(std::uint32_t vertexCount, std::uint32_t indexCount) {
  // An equal count is still rebuilt when the interface is missing, for example after a device
  // reset whose restore failed.
  if (vertexCount != vertexBuffer.count || (vertexCount && !vertexBuffer.iface)) {
    if (vertexCount == 0) {
      vertexBuffer.ReleaseInterface();
      vertexBuffer.count = 0;
      vertices.clear();
    } else {
      // Elements beyond the old contents start as zeros, with a diffuse of 0, which is transparent
      // black. Shrinking cuts off the tail.
      std::vector<ModelVertex> next(vertexCount, ModelVertex{0.0f, 0.0f, 0.0f, 0u, 0.0f, 0.0f});
      std::copy_n(vertices.begin(), std::min<std::size_t>(vertices.size(), vertexCount), next.begin());
      if (!detail_effect_model::remake(vertexBuffer, vertexCount, next.data(), next.size() * sizeof(ModelVertex))) {
        return false;
      }
      // The copy is replaced only once the device buffer holds the same data, so the two never
      // disagree after a failure.
      vertices = std::move(next);
    }
  }
  // The vertex half is already in effect at this point, so a failure from here on returns false
  // with the vertices resized and the indices as they were.
  if (indexCount != indexBuffer.count || (indexCount && !indexBuffer.iface)) {
    if (indexCount == 0) {
      indexBuffer.ReleaseInterface();
      indexBuffer.count = 0;
      indices.clear();
    } else {
      std::vector<std::uint16_t> next(indexCount, 0);
      std::copy_n(indices.begin(), std::min<std::size_t>(indices.size(), indexCount), next.begin());
      if (!detail_effect_model::remake(indexBuffer, indexCount, next.data(), next.size() * 2)) return false;
      indices = std::move(next);
    }
  }
  return true;
}

bool ModelBufferSet::DrawIndexed(std::uint32_t triangles) {
  IDirect3DDevice9Ex* d = detail_effect_model::device();
  if (!d || !vertexBuffer.iface || !indexBuffer.iface) return false;
  if (FAILED(d->SetIndices(indexBuffer.iface))) return false;
  if (FAILED(d->SetStreamSource(0, vertexBuffer.iface, 0, vertexBuffer.stride))) return false;
  if (FAILED(d->SetFVF(vertexBuffer.fvf))) return false;
  // Base vertex, lowest index and start index are 0, so the whole vertex buffer is in range and
  // drawing begins at the first triangle.
  return SUCCEEDED(d->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(primitiveType), 0, 0, vertexBuffer.count, 0,
                                           triangles));
}

// After a non-null result the device buffer stays locked until CommitVertexWrite, so each success
// needs its commit. The returned pointer is into `vertices`, which must not be resized in between.
// Since the copy keeps its earlier contents, a caller may change single fields and leave the rest
// alone.
ModelVertex* ModelBufferSet::BeginVertexWrite() {
  locked_ = nullptr;
  if (!vertexBuffer.iface || vertices.empty()) return nullptr;
  if (FAILED(vertexBuffer.iface->Lock(0, 0, &locked_, D3DLOCK_NOSYSLOCK)) || !locked_) {
    locked_ = nullptr;
    return nullptr;
  }
  return vertices.data();
}

void ModelBufferSet::CommitVertexWrite() {
  // Without a successful Begin there is nothing locked, and the call does nothing.
  if (!locked_) return;
  std::memcpy(locked_, vertices.data(), vertices.size() * sizeof(ModelVertex));
  vertexBuffer.iface->Unlock();
  locked_ = nullptr;
}

// Works as the vertex pair does, with a lock pointer of its own, so both buffers can be open for
// writing at once.
std::uint16_t* ModelBufferSet::BeginIndexWrite() {
  lockedIndices_ = nullptr;
  if (!indexBuffer.iface || indices.empty()) return nullptr;
  if (FAILED(indexBuffer.iface->Lock(0, 0, &lockedIndices_, D3DLOCK_NOSYSLOCK)) || !lockedIndices_) {
    lockedIndices_ = nullptr;
    return nullptr;
  }
  return indices.data();
}

void ModelBufferSet::CommitIndexWrite() {
  if (!lockedIndices_) return;
  std::memcpy(lockedIndices_, indices.data(), indices.size() * 2);
  indexBuffer.iface->Unlock();
  lockedIndices_ = nullptr;
}

// The counts and processor copies stay, since RestoreDeviceBuffers rebuilds from them.
void ModelBufferSet::ReleaseDeviceBuffers() {
  vertexBuffer.ReleaseInterface();
  indexBuffer.ReleaseInterface();
}

bool ModelBufferSet::RestoreDeviceBuffers() {
  // Both buffers are tried even if the first fails. A buffer that still exists is left alone, so
  // the call can be repeated.
  bool ok = true;
  if (!vertexBuffer.iface && !vertices.empty()) {
    ok = detail_effect_model::remake(vertexBuffer, static_cast<std::uint32_t>(vertices.size()), vertices.data(),
                                     vertices.size() * sizeof(ModelVertex)) && ok;
  }
  if (!indexBuffer.iface && !indices.empty()) {
    ok = detail_effect_model::remake(indexBuffer, static_cast<std::uint32_t>(indices.size()), indices.data(),
                                     indices.size() * 2) && ok;
  }
  return ok;
}

// --- C3DModel ---

C3DModel::~C3DModel() { delete buffers; }

bool C3DModel::CreateGrid(std::uint32_t segs, std::uint32_t rngs) {
  // All checks come before the old buffers are deleted, so a refused size leaves the model usable.
  // Bounding each count first also keeps the products below small.
  if (segs == 0 || rngs == 0 || segs >= kModelMaxVertices || rngs >= kModelMaxVertices) return false;
  // There is one more column than segments because the seam is stored twice, once with u = 0 and
  // once with u = 1. 255 × 255 cells give 256 × 256 = 65,536 vertices, exactly the limit.
  const std::uint64_t vertexCount = (static_cast<std::uint64_t>(segs) + 1) * (static_cast<std::uint64_t>(rngs) + 1);
  if (vertexCount > kModelMaxVertices) return false;
  const std::uint64_t indexCount = static_cast<std::uint64_t>(segs) * rngs * 6;
  // These change together with the buffer set: from here the vertex copy is either empty or holds
  // (segments + 1) × (rings + 1) entries, on which the ring loops rely for their indexing.
  segments = segs;
  rings = rngs;
  delete buffers;
  buffers = new ModelBufferSet;
  if (!buffers->Resize(static_cast<std::uint32_t>(vertexCount), static_cast<std::uint32_t>(indexCount))) return false;
  std::uint16_t* p = buffers->BeginIndexWrite();
  if (!p) return false;
  for (std::uint32_t v = 0; v < rngs; ++v) {
    for (std::uint32_t u = 0; u < segs; ++u) {
      // `a` is the cell's corner on ring v and `b` the one below it on ring v + 1. With 2 segments
      // the first cell has a = 0 and b = 3, giving the triangles 0, 1, 3 and 1, 4, 3. The casts
      // lose nothing, as the highest index is at most 65,535.
      const auto a = static_cast<std::uint16_t>(v * (segs + 1) + u);
      const auto b = static_cast<std::uint16_t>(a + segs + 1);
      *p++ = a;
      *p++ = static_cast<std::uint16_t>(a + 1);
      *p++ = b;
      *p++ = static_cast<std::uint16_t>(a + 1);
      *p++ = static_cast<std::uint16_t>(b + 1);
      *p++ = b;
    }
  }
  buffers->CommitIndexWrite();
  return true;
}

// Vertices are written ring by ring, the order the index pattern and the colour methods expect.
// Every vertex takes defaultColor, so a colour to be built in must be set beforehand. The
// divisions are sound because CreateGrid refuses zero counts and no buffers exist before it has
// run.
template <class F>
bool C3DModel::FillGrid(F position) {
  ModelVertex* out = buffers ? buffers->BeginVertexWrite() : nullptr;
  if (!out) return false;
  for (std::uint32_t v = 0; v <= rings; ++v) {
    const double t = static_cast<double>(v) / rings;
    for (std::uint32_t u = 0; u <= segments; ++u) {
      const double s = static_cast<double>(u) / segments;
      // The circle starts at -π/2, so u = 0 lies towards -z and u = 0.25 towards +x for a positive
      // radius.
      const double phi = 2.0 * detail_effect_model::kPi * s - detail_effect_model::kPi / 2.0;
      float xyz[3];
      position(t, std::cos(phi), std::sin(phi), xyz);
      *out++ = ModelVertex{xyz[0], xyz[1], xyz[2], defaultColor, static_cast<float>(s), static_cast<float>(t)};
    }
  }
  buffers->CommitVertexWrite();
  return true;
}

// With a single ring step t takes only the values 0 and 1, so the two radii are used as given and
// the triangles form the straight side between them.
bool C3DModel::BuildShape(std::uint32_t segs, float r0, float r1) {
  if (!CreateGrid(segs, 1)) return false;
  return FillGrid([r0, r1](double t, double c, double s, float* out) {
    const double radius = r0 + (static_cast<double>(r1) - r0) * t;
    out[0] = static_cast<float>(c * radius);
    out[1] = static_cast<float>(1.0 - t);
    out[2] = static_cast<float>(s * radius);
  });
}

bool C3DModel::BuildArc(std::uint32_t segs, std::uint32_t rngs, float theta0, float theta1) {
  if (!CreateGrid(segs, rngs)) return false;
  return FillGrid([theta0, theta1](double t, double c, double s, float* out) {
    // The quarter turn makes sin α equal cos θ and cos α equal -sin θ. At θ = 0 the height is 1
    // and the radius 0; at θ = π/2 the height is 0 and the radius factor -1. The negative factor
    // puts u = 0 towards +z, opposite to where BuildShape has it.
    const double alpha = theta0 + detail_effect_model::kPi / 2.0 + (static_cast<double>(theta1) - theta0) * t;
    out[0] = static_cast<float>(c * std::cos(alpha));
    out[1] = static_cast<float>(std::sin(alpha));
    out[2] = static_cast<float>(s * std::cos(alpha));
  });
}

bool C3DModel::SetRingColor(float r0, float g0, float b0, float a0, float r1, float g1, float b1, float a1,
                            EaseFunction easing) {
  ModelVertex* out = buffers ? buffers->BeginVertexWrite() : nullptr;
  if (!out) return false;
  using detail_effect_model::component_byte;
  auto pack = [](double r, double g, double b, double a) {
    return (component_byte(a) << 24) | (component_byte(r) << 16) | (component_byte(g) << 8) | component_byte(b);
  };
  for (std::uint32_t v = 0; v <= rings; ++v) {
    const double f = static_cast<double>(v) / rings;
    // The curve is evaluated once per ring. It may overshoot 0..1, because component_byte clamps
    // the mixed colour.
    const double e = easing ? easing(f) : f;
    const std::uint32_t c = pack(r0 + (static_cast<double>(r1) - r0) * e, g0 + (static_cast<double>(g1) - g0) * e,
                                 b0 + (static_cast<double>(b1) - b0) * e, a0 + (static_cast<double>(a1) - a0) * e);
    for (std::uint32_t u = 0; u <= segments; ++u) out[v * (segments + 1) + u].diffuse = c;
  }
  buffers->CommitVertexWrite();
  // Affects only vertices written by a later build; those in the buffer already have their ring
  // colours.
  defaultColor = pack(r0, g0, b0, a0);
  return true;
}

bool C3DModel::SetRingAlpha(int a0, int a1, EaseFunction easing) {
  ModelVertex* out = buffers ? buffers->BeginVertexWrite() : nullptr;
  if (!out) return false;
  for (std::uint32_t v = 0; v <= rings; ++v) {
    const double f = static_cast<double>(v) / rings;
    const double e = easing ? easing(f) : f;
    // The offset is cut to a whole number before a0 is added, so it moves towards a0: halfway from
    // 0 to 255 gives 127, halfway from 255 to 0 gives 255 - 127 = 128. The 64-bit sum cannot
    // overflow, and clamping comes last. Unlike SetUniformAlpha, this leaves defaultColor alone.
    const std::int64_t alpha = a0 + detail_effect_model::int_part(e * (static_cast<double>(a1) - a0));
    const std::uint32_t byte = detail_effect_model::clamp_byte(alpha) << 24;
    for (std::uint32_t u = 0; u <= segments; ++u) {
      ModelVertex& m = out[v * (segments + 1) + u];
      m.diffuse = (m.diffuse & 0x00FFFFFFu) | byte;
    }
  }
  buffers->CommitVertexWrite();
  return true;
}

bool C3DModel::SetUniformColor(std::uint32_t argb) {
  ModelVertex* out = buffers ? buffers->BeginVertexWrite() : nullptr;
  if (!out) return false;
  // The loop runs over the same storage `out` points to; `out` itself only tells whether the lock
  // succeeded.
  for (ModelVertex& m : buffers->vertices) m.diffuse = argb;
  buffers->CommitVertexWrite();
  defaultColor = argb;
  return true;
}

bool C3DModel::SetUniformAlpha(std::uint32_t alpha) {
  ModelVertex* out = buffers ? buffers->BeginVertexWrite() : nullptr;
  if (!out) return false;
  const std::uint32_t byte = std::min(alpha, 255u) << 24;
  for (ModelVertex& m : buffers->vertices) m.diffuse = (m.diffuse & 0x00FFFFFFu) | byte;
  buffers->CommitVertexWrite();
  defaultColor = (defaultColor & 0x00FFFFFFu) | byte;
  return true;
}

bool C3DModel::Draw() {
  if (!buffers || !buffers->vertexBuffer.iface || !buffers->indexBuffer.iface) return false;
  const auto triangles = static_cast<std::uint32_t>(buffers->indices.size() / 3);
  // A vertex format with normals is drawn under whatever lighting state is current; the default
  // format has none and takes the guarded path below.
  if (buffers->vertexBuffer.fvf & D3DFVF_NORMAL) return buffers->DrawIndexed(triangles);
  varune::graphic::render_state_guard_t lighting(D3DRS_LIGHTING, FALSE);
  return buffers->DrawIndexed(triangles);
}

// Breaks the mesh into one flying triangle per index triple: each starts
// where its face is, flies away from the mesh's mean (velocity × √elapsed),
// turns about a random axis, shows fully for 70 % of its life and then
// fades out linearly.
bool C3DModel::Shatter(const char* textureName, int kind, const D3DXMATRIX* positionMatrix,
                       const D3DXMATRIX* textureMatrix, double life, float speed) {
  if (!buffers || !buffers->vertexBuffer.iface || !buffers->indexBuffer.iface) return false;
  // These pointers are never read: the geometry comes from the processor copies. Both locks are
  // held until the end, however, so any exit added in between has to release them.
  void* vp = nullptr;
  void* ip = nullptr;
  if (FAILED(buffers->vertexBuffer.iface->Lock(0, 0, &vp, D3DLOCK_NOSYSLOCK | D3DLOCK_READONLY))) return false;
  if (FAILED(buffers->indexBuffer.iface->Lock(0, 0, &ip, D3DLOCK_NOSYSLOCK | D3DLOCK_READONLY))) {
    buffers->vertexBuffer.iface->Unlock();
    return false;
  }
  const std::vector<ModelVertex>& verts = buffers->vertices;
  std::vector<D3DXVECTOR3> positions(verts.size());
  std::vector<D3DXVECTOR2> uvs(verts.size());
  D3DXVECTOR3 mean(0.0f, 0.0f, 0.0f);
  for (std::size_t i = 0; i < verts.size(); ++i) {
    D3DXVECTOR3 p(verts[i].x, verts[i].y, verts[i].z);
    if (positionMatrix) D3DXVec3TransformCoord(&p, &p, positionMatrix);
    D3DXVECTOR2 t{verts[i].u, verts[i].v};
    if (textureMatrix) D3DXVec2TransformCoord(&t, &t, textureMatrix);
    positions[i] = p;
    uvs[i] = t;
    mean = mean + p;
  }
  // The mean is taken after positionMatrix is applied, so flight directions lie in the same space
  // as the triangles. An empty mesh skips the division by zero.
  if (!verts.empty()) mean = mean * (1.0f / static_cast<float>(verts.size()));
  const std::vector<std::uint16_t>& idx = buffers->indices;
  constexpr float kTwoPi = static_cast<float>(2.0 * detail_effect_model::kPi);
  for (std::size_t k = 0; k + 2 < idx.size(); k += 3) {
    const std::uint16_t corner[3] = {idx[k], idx[k + 1], idx[k + 2]};
    // A triple naming a vertex that does not exist is skipped, and the remaining triangles still
    // fly.
    if (corner[0] >= verts.size() || corner[1] >= verts.size() || corner[2] >= verts.size()) continue;
    const D3DXVECTOR3 c = (positions[corner[0]] + positions[corner[1]] + positions[corner[2]]) * 0.33333334f;
    const float rLife = varune::random_unit_float({0.0f, 1.0f});
    const D3DXVECTOR3 axis = RandomDirection();
    const float axisArray[3] = {axis.x, axis.y, axis.z};
    BillboardParam param;
    const float pos[3] = {c.x, c.y, c.z}, size[2] = {1.0f, 1.0f}, uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    InitBillboardParam(&param, 0.0f, pos, size, 0xFFFFFFFFu, uv);
    // The random factor spreads lifetimes between 0.7 and 1.3 times `life`: for a life of 2 the
    // pieces last from 1.4 to 2.6. Without the spread they would all vanish together.
    auto* tri = new CTriangle(param, kind, (0.7 + 0.6 * rLife) * life, axisArray);
    for (int j = 0; j < 3; ++j) {
      // Corners are stored relative to the face's centre, which is the billboard's position, so
      // that turning happens about the centre and movement is applied to one point.
      const D3DXVECTOR3 off = positions[corner[j]] - c;
      tri->vertices[j][0] = off.x;
      tri->vertices[j][1] = off.y;
      tri->vertices[j][2] = off.z;
      tri->texOffsets[j][0] = uvs[corner[j]].x;
      tri->texOffsets[j][1] = uvs[corner[j]].y;
      tri->colors[j] = verts[corner[j]].diffuse;
    }
    tri->orient = 0;
    D3DXVECTOR3 away = c - mean;
    D3DXVec3Normalize(&away, &away);
    const float rSpeed = varune::random_unit_float({0.0f, 1.0f});
    // The speed is spread in the same way, 0.7 to 1.3 times `speed`, from a separate random
    // number, so fast pieces are not necessarily the long-lived ones.
    const float k2 = (0.7f + 0.6f * rSpeed) * speed;
    const float velocity[3] = {away.x * k2, away.y * k2, away.z * k2};
    const float rTurn = varune::random_unit_float({0.0f, 1.0f});
    // Maps 0..1 to -π..π, so pieces turn in either direction.
    const float rate = kTwoPi * rTurn - static_cast<float>(detail_effect_model::kPi);
    const float fadeA = 0.0f, fadeB = 0.7f;
    tri->channels[CHANNEL_POSITION].Set(MoveByVelocity, EaseRoot2, velocity, nullptr, 3);
    tri->channels[CHANNEL_ROTATION].Set(MoveByRate, EaseLinear, &rate, nullptr, 1);
    tri->channels[CHANNEL_ALPHA].Set(FadeWindow, EaseLinear, &fadeA, &fadeB, 1);
    // When the billboard is refused, the triangle still belongs to this method and must be deleted
    // here.
    if (!AddTexturedBillboard(textureName, tri)) delete tri;
  }
  buffers->indexBuffer.iface->Unlock();
  buffers->vertexBuffer.iface->Unlock();
  return true;
}

// --- CEffectModel ---

CEffectModel::CEffectModel(const EffectModelParams& params, int layer_, double duration_)
    : CEffect(layer_, 1, 1, 0.0, 5), start(params), duration(duration_), angle(params.angle),
      colour0(params.colour0), colour1(params.colour1) {
  // Only colour0 reaches the mesh this way, when it is built after construction. Update recolours
  // only through tweens, so a creator who wants colour1 visible without them has to grade the
  // rings after building.
  model.defaultColor = params.colour0;
  std::memcpy(position, params.position, sizeof position);
  std::memcpy(scale, params.scale, sizeof scale);
  std::memcpy(textureWindow, params.textureWindow, sizeof textureWindow);
}

CEffectModel::~CEffectModel() { SetTexture(nullptr); }

void CEffectModel::SetTexture(D3DTexture* t) {
  // The new reference is taken before the old one is released, so setting the texture already in
  // use cannot drop its last reference.
  if (t) t->AddRef();
  if (texture) ReleaseListedTexture(texture);
  texture = t;
}

bool CEffectModel::Update(double) {
  using namespace detail_effect_model;
  // At expiry no tween runs, so the values of the previous update stay. The handler's result is
  // returned as it is; while it returns true and the time stays past the end, it is called again
  // at each update.
  if (elapsed >= duration) return onExpiry ? onExpiry(this) : false;
  // Tweens read from `start` and write the current value, so each result depends on the elapsed
  // time and errors do not build up from update to update.
  run_tween(positionTween, position, start.position, elapsed, duration);
  run_tween(scaleTween, scale, start.scale, elapsed, duration);
  run_tween(angleTween, &angle, &start.angle, elapsed, duration);
  run_tween(textureWindowTween, textureWindow, start.textureWindow, elapsed, duration);
  // With both slots at their default the mesh colours are left alone, which preserves any
  // colouring the creator applied.
  if (!colour0Tween.IsDefault() || !colour1Tween.IsDefault()) {
    float in0[4], in1[4];
    unpack(start.colour0, in0);
    unpack(start.colour1, in1);
    float out0[4] = {in0[0], in0[1], in0[2], in0[3]}, out1[4] = {in1[0], in1[1], in1[2], in1[3]};
    run_tween(colour0Tween, out0, in0, elapsed, duration);
    run_tween(colour1Tween, out1, in1, elapsed, duration);
    const std::uint32_t c0 = PackColor(out0), c1 = PackColor(out1);
    // Rewriting the vertices means locking the buffer, so it is done only when a packed colour
    // really changes.
    if (c0 != colour0 || c1 != colour1) {
      colour0 = c0;
      colour1 = c1;
      if (c0 == c1) {
        model.SetUniformColor(c0);
      } else {
        float f0[4], f1[4];
        // Exact byte values: the ring colours round back to the same bytes.
        for (int i = 0; i < 4; ++i) {
          // Shifts for R, G, B and A within the ARGB word: 0x80FF0000 yields 1, 0, 0 and 128/255,
          // about 0.502.
          const int shift[4] = {16, 8, 0, 24};
          f0[i] = static_cast<float>((c0 >> shift[i]) & 0xFFu) / 255.0f;
          f1[i] = static_cast<float>((c1 >> shift[i]) & 0xFFu) / 255.0f;
        }
        model.SetRingColor(f0[0], f0[1], f0[2], f0[3], f1[0], f1[1], f1[2], f1[3], colourEasing);
      }
    }
  }
  // This has to follow the colour step, which writes whole colours including alpha. The factor
  // applies to the start alphas, so with this tween in use it replaces the alpha of the colour
  // tweens: a start alpha of 200 and a factor of 0.5 give 100.
  if (!alphaTween.IsDefault()) {
    const float one = 1.0f;
    float f = 1.0f;
    run_tween(alphaTween, &f, &one, elapsed, duration);
    const std::int64_t a0 = int_part(static_cast<double>(start.colour0 >> 24) * f);
    const std::int64_t a1 = int_part(static_cast<double>(start.colour1 >> 24) * f);
    if (a0 != static_cast<std::int64_t>(colour0 >> 24) || a1 != static_cast<std::int64_t>(colour1 >> 24)) {
      if (a0 == a1) {
        model.SetUniformAlpha(clamp_byte(a0));
      } else {
        // The ends are passed unclamped, so a factor above 1 keeps its slope across the rings and
        // each ring is clamped on its own.
        model.SetRingAlpha(static_cast<int>(a0), static_cast<int>(a1), alphaEasing);
      }
    }
    // Keeps the stored colours in step with the mesh, since the next update compares against them.
    colour0 = (colour0 & 0x00FFFFFFu) | (clamp_byte(a0) << 24);
    colour1 = (colour1 & 0x00FFFFFFu) | (clamp_byte(a1) << 24);
  }
  return true;
}

void CEffectModel::WorldMatrix(D3DXMATRIX* out) const {
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
  const D3DXVECTOR3 ax(axis[0], axis[1], axis[2]);
  D3DXQUATERNION q;
  if (!alignToAxis) {
    // Without alignment the mesh turns by `angle` about `axis` itself; with it, `axis` is where
    // the mesh's y axis should point and `angle` spins the mesh about that y axis.
    D3DXQuaternionRotationAxis(&q, &ax, angle);
  } else {
    D3DXQUATERNION spin, turn;
    if (angle != 0.0f) {
      D3DXQuaternionRotationAxis(&spin, &up, angle);
    } else {
      D3DXQuaternionIdentity(&spin);
    }
    D3DXVECTOR3 between;
    float turnAngle = 0.0f;
    RotationBetween(&up, &ax, &between, &turnAngle);
    D3DXQuaternionRotationAxis(&turn, &between, turnAngle);
    // The left operand acts first: spin about y, then tilt. The other order would turn the tilted
    // mesh about the world's y axis and swing it off `axis`.
    D3DXQuaternionMultiply(&q, &spin, &turn);
  }
  if (faceCamera) {
    const CEffectScene& scene = CEffectScene::Get();
    // The turn that takes +y to the direction opposite the view is applied after the rotation so
    // far. A mesh whose y axis is still upright thus faces the viewer, while one tilted by `axis`
    // keeps that tilt relative to the view.
    const D3DXVECTOR3 back(-scene.viewDir[0], -scene.viewDir[1], -scene.viewDir[2]);
    D3DXVECTOR3 between;
    float turnAngle = 0.0f;
    RotationBetween(&up, &back, &between, &turnAngle);
    D3DXQUATERNION turn, r;
    D3DXQuaternionRotationAxis(&turn, &between, turnAngle);
    D3DXQuaternionMultiply(&r, &q, &turn);
    q = r;
  }
  const D3DXVECTOR3 s(scale[0], scale[1], scale[2]);
  const D3DXVECTOR3 p(position[0], position[1], position[2]);
  // Scale is applied first, along the mesh's own axes, then rotation, then translation.
  D3DXMatrixTransformation(out, nullptr, nullptr, &s, nullptr, &q, &p);
}

bool CEffectModel::Draw() {
  IDirect3DDevice9Ex* d = detail_effect_model::device();
  // Having no device is not an error for the effect. The result is true in every case, even when
  // the mesh could not be drawn.
  if (!d) return true;
  using namespace varune::graphic;
  D3DXMATRIX world;
  WorldMatrix(&world);
  // The world matrix, texture matrix and texture set here are not put back on return, so whatever
  // draws next must set its own.
  SetDeviceTransform(D3DTS_WORLD, &world);
  texture_stage_guard_t transformFlags(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  const float uMin = textureWindow[0], vMin = textureWindow[1];
  D3DXMATRIX texMatrix;
  const D3DXVECTOR3 texScale(textureWindow[2] - uMin, textureWindow[3] - vMin, 0.0f);
  const D3DXVECTOR3 texOffset(uMin, vMin, 0.0f);
  D3DXMatrixTransformation(&texMatrix, nullptr, nullptr, &texScale, nullptr, nullptr, &texOffset);
  // Two-component coordinates enter the texture matrix as (u, v, 1), so the offset must sit in the
  // third row, while D3DXMatrixTransformation puts it in the fourth. For a window from 0.25 to
  // 0.5, u = 1 becomes 0.25 × 1 + 0.25 = 0.5; without the copy the offset would be lost.
  for (int c = 0; c < 4; ++c) texMatrix.m[2][c] = texMatrix.m[3][c];
  d->SetTransform(D3DTS_TEXTURE0, &texMatrix);
  if (const HRESULT hr = d->SetTexture(0, texture ? texture->texture : nullptr); FAILED(hr)) {
    detail_effect_model::log_texture_failure(hr);
  }
  render_state_guard_t cullMode(D3DRS_CULLMODE, cull ? D3DCULL_CCW : D3DCULL_NONE);
  render_state_guard_t zEnable(D3DRS_ZENABLE, depthTest);
  sampler_state_guard_t addressU(0, D3DSAMP_ADDRESSU, addressMode);
  sampler_state_guard_t addressV(0, D3DSAMP_ADDRESSV, addressMode);
  if (clip) {
    float saved[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The former plane is restored only if it could be read, so a failed read does not overwrite
    // the device's plane with zeros.
    const bool read = SUCCEEDED(d->GetClipPlane(0, saved));
    d->SetClipPlane(0, clipPlane);
    {
      // The inner block ends the guard before the former plane is put back. The value names plane
      // 0 alone, so other clip planes are off during this draw.
      render_state_guard_t clipEnable(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
      model.Draw();
    }
    if (read) d->SetClipPlane(0, saved);
  } else {
    model.Draw();
  }
  return true;
}
