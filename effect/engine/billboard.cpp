/*
 * Runs animated screen quads from attachment to drawing. AddBillboard files a billboard under the
 * manager of its kind, and that manager's Update moves the billboard's clock and lets its channels
 * compute the current values from the initial ones. Draw then projects each visible billboard into
 * the shared vertex buffer and flushes a batch whenever texture, depth test or vertex format
 * changes or the buffer is full. A billboard that ends is detached first and then deleted, unless
 * its owner marked it external. The buffer and index table are shared by the managers, so one Draw
 * must finish before another begins.
 */
#include "effect/engine/billboard.h"

#include <cmath>
#include <cstring>

#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "vlib/convert.h"

namespace detail_billboard {

void log_texture_failure(HRESULT hr) { LogFailure("D3D_SetTexture", hr); }

IDirect3DBaseTexture9* native(const D3DTexture* t) { return t ? t->texture : nullptr; }

}  // namespace detail_billboard

EffectVertexScratch EffectVertexBuffer;
std::uint16_t EffectQuadIndices[1536] = {0xFFFF};
CVertexMgr* EffectVertexMgrs[kVertexMgrKinds] = {};

void BuildEffectQuadIndices() {
  // A built table starts with index 0, so the 0xFFFF marker is gone after the first run and later
  // calls cost one comparison.
  if (EffectQuadIndices[0] != 0xFFFF) return;
  for (int i = 0; i < 256; ++i) {
    const auto q = static_cast<std::uint16_t>(4 * i);
    std::uint16_t* p = EffectQuadIndices + 6 * i;
    // The pattern expects corners in the order top left, top right, bottom left, bottom right.
    // Quad 1 becomes 4, 5, 6, 6, 5, 7, and quad 255 ends at 1023, the last vertex the buffer can
    // hold.
    p[0] = q;
    p[1] = static_cast<std::uint16_t>(q + 1);
    p[2] = static_cast<std::uint16_t>(q + 2);
    p[3] = static_cast<std::uint16_t>(q + 2);
    p[4] = static_cast<std::uint16_t>(q + 1);
    p[5] = static_cast<std::uint16_t>(q + 3);
  }
}

void InitBillboardParam(BillboardParam* param, float rotation, const float position[3], const float size[2],
                        std::uint32_t color, const float uv[4]) {
  std::memcpy(param->position, position, sizeof param->position);
  std::memcpy(param->size, size, sizeof param->size);
  param->anchor[0] = param->anchor[1] = 0.0f;
  param->rotation = rotation;
  param->color = color;
  std::memcpy(param->uv, uv, sizeof param->uv);
}

bool DefaultChannel(float*, const float*, double, double, EaseFunction, const float*, const float*) { return true; }

// A null block keeps the values already stored, and phase is not touched, so reusing a channel
// needs those set separately. A count above 4 is cut to 4.
void BillboardChannel::Set(ChannelFunction f, EaseFunction curve, const float* blockA, const float* blockB,
                           int count) {
  fn = f ? f : DefaultChannel;
  user = curve;
  for (int i = 0; i < count && i < 4; ++i) {
    if (blockA) a[i] = blockA[i];
    if (blockB) b[i] = blockB[i];
  }
}

// Components should lie in 0..1, because the mask wraps instead of clamping: 0.5 gives 127 (0x7F),
// but 1.01 gives 257, which is stored as 1.
std::uint32_t PackColor(const float rgba[4]) {
  auto byte = [](float v) {
    return static_cast<std::uint32_t>(varune::to_i32(static_cast<double>(v) * 255.0)) & 0xFFu;
  };
  return (byte(rgba[3]) << 24) | (byte(rgba[0]) << 16) | (byte(rgba[1]) << 8) | byte(rgba[2]);
}

// Integer division rounds down: 0x80FF8000 has alpha 128, so red becomes 128, green 128 * 128 /
// 255 = 64, and the result is 0x80804000.
std::uint32_t PremultiplyColor(std::uint32_t argb) {
  const std::uint32_t a = argb >> 24;
  const std::uint32_t r = ((argb >> 16) & 0xFFu) * a / 255u;
  const std::uint32_t g = ((argb >> 8) & 0xFFu) * a / 255u;
  const std::uint32_t b = (argb & 0xFFu) * a / 255u;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Takes life before elapsed, the reverse of ChannelFunction's order; both are doubles, so the
// compiler will not catch a swap.
bool InvokeScalarChannel(float* out, const float* in, double life, const BillboardChannel& channel,
                         double elapsed) {
  const ChannelFunction fn = channel.fn ? channel.fn : DefaultChannel;
  const ChannelPhaseScope phase(channel.phase);
  return fn(out, in, elapsed, life, channel.user, channel.a, channel.b);
}

double EffectRandomBetween(double a, double b) {
  // Equal bounds return without calling EffectRandomCore.
  if (a == b) return a;
  return EffectRandomCore({a < b ? a : b, a < b ? b : a});
}

bool OrbitChannel(float* out, const float* in, double elapsed, double life, EaseFunction user, const float* a,
                  const float* b) {
  // A zero life counts as finished, which avoids the division. The fraction is not clamped: a
  // channel held past its life gets values above 1 and, without a curve, keeps moving beyond B.
  const double f = life != 0.0 ? elapsed / life : 1.0;
  const double s = user ? user(f) : f;
  const double yaw = a[0] + (b[0] - a[0]) * s;
  const double pitch = a[1] + (b[1] - a[1]) * s;
  const double radius = a[2] + (b[2] - a[2]) * s;
  out[0] = static_cast<float>(in[0] + std::cos(yaw) * std::cos(pitch) * radius);
  out[1] = static_cast<float>(in[1] + std::sin(pitch) * radius);
  out[2] = static_cast<float>(in[2] + std::sin(yaw) * std::cos(pitch) * radius);
  return true;
}

// --- CBillboard ---

CBillboard::CBillboard(const BillboardParam& param, int kind_, double life_) { Reset(param, kind_, life_); }

namespace {
// Counts from 1, so the field's default of 0 never matches a billboard that has been built.
std::uint64_t NextBillboardSerial() {
  static std::uint64_t next = 0;
  return ++next;
}
}  // namespace

void CBillboard::Reset(const BillboardParam& param, int kind_, double life_) {
  serial = NextBillboardSerial();
  // The destructor finds the manager through kind, so an attached billboard must be reset with the
  // kind it already has.
  kind = kind_;
  initial = current = param;
  life = life_;
  initialAlpha = static_cast<float>(param.color >> 24) / 255.0f;
  // Clears STARTED and EXTERNAL as well, so an owner that keeps the billboard has to set EXTERNAL
  // again after a reset.
  flags &= BILLBOARD_ATTACHED;
  updateMask = EffectSpawnFlag ? 2u : 1u;
  drawMask = 1;
  elapsed = 0.0;
  timeScale = 1.0;
  SetTexture(nullptr);
  depthTest = 1;
  for (BillboardChannel& c : channels) c = BillboardChannel{};
  holdMask = 0;
}

CBillboard::CBillboard(const CBillboard& o)
    : slot(o.slot),
      kind(o.kind),
      initial(o.initial),
      life(o.life),
      initialAlpha(o.initialAlpha),
      flags(o.flags),
      updateMask(o.updateMask),
      drawMask(o.drawMask),
      elapsed(o.elapsed),
      timeScale(o.timeScale),
      texture(o.texture),
      depthTest(o.depthTest),
      current(o.current),
      holdMask(o.holdMask),
      serial(NextBillboardSerial()) {
  for (int i = 0; i < kBillboardChannelCount; ++i) channels[i] = o.channels[i];
  // The copied slot still names the original's entry; it means nothing until AddBillboard assigns
  // a new one.
  flags &= ~BILLBOARD_ATTACHED;
  if (texture) texture->AddRef();
}

CBillboard::~CBillboard() {
  // A billboard ended by its manager arrives here already detached and skips this. One deleted
  // directly must give up its entry, or the manager would keep a dangling pointer.
  if (flags & BILLBOARD_ATTACHED) {
    if (kind >= 0 && kind < kVertexMgrKinds && EffectVertexMgrs[kind]) EffectVertexMgrs[kind]->Detach(this);
  }
  SetTexture(nullptr);
}

void CBillboard::SetTexture(D3DTexture* t) {
  // The new reference is taken before the old one is dropped, so setting the texture it already
  // holds cannot free it in between.
  if (t) t->AddRef();
  if (texture) ReleaseListedTexture(texture);
  texture = t;
}

namespace detail_billboard_phase {
int current = 0;
}  // namespace detail_billboard_phase

int ChannelPhase() { return detail_billboard_phase::current; }
// The previous phase is saved and put back, so a channel function may itself run another channel
// without losing its own phase.
ChannelPhaseScope::ChannelPhaseScope(int phase) : saved_(detail_billboard_phase::current) {
  detail_billboard_phase::current = phase;
}
ChannelPhaseScope::~ChannelPhaseScope() { detail_billboard_phase::current = saved_; }

// Each function is given the initial value and the elapsed time, so a channel can work out its
// result without depending on the number of updates so far.
bool CBillboard::RunChannel(int index) {
  const BillboardChannel& c = channels[index];
  const ChannelFunction fn = c.fn ? c.fn : DefaultChannel;
  const ChannelPhaseScope phase(c.phase);
  switch (index) {
    case CHANNEL_POSITION:
      return fn(current.position, initial.position, elapsed, life, c.user, c.a, c.b);
    case CHANNEL_SIZE:
      return fn(current.size, initial.size, elapsed, life, c.user, c.a, c.b);
    case CHANNEL_ANCHOR:
      return fn(current.anchor, initial.anchor, elapsed, life, c.user, c.a, c.b);
    case CHANNEL_ROTATION:
      return fn(&current.rotation, &initial.rotation, elapsed, life, c.user, c.a, c.b);
    case CHANNEL_COLOR: {
      // A default channel leaves current.color as it stands, instead of rebuilding it from the
      // initial colour.
      if (c.IsDefault()) return true;
      const std::uint32_t k = initial.color;
      const float in[4] = {static_cast<float>((k >> 16) & 0xFFu) / 255.0f, static_cast<float>((k >> 8) & 0xFFu) / 255.0f,
                           static_cast<float>(k & 0xFFu) / 255.0f, static_cast<float>(k >> 24) / 255.0f};
      float out[4] = {in[0], in[1], in[2], in[3]};
      const bool on = fn(out, in, elapsed, life, c.user, c.a, c.b);
      current.color = PackColor(out);
      return on;
    }
    case CHANNEL_ALPHA: {
      if (c.IsDefault()) return true;
      float out = initialAlpha;
      const bool on = fn(&out, &initialAlpha, elapsed, life, c.user, c.a, c.b);
      const std::uint32_t a = static_cast<std::uint32_t>(varune::to_i32(static_cast<double>(out) * 255.0)) & 0xFFu;
      // Alpha runs after colour and replaces just the top byte. With both channels set, the colour
      // channel's alpha is lost; with alpha at its default, it stays.
      current.color = (current.color & 0x00FFFFFFu) | (a << 24);
      return on;
    }
    case CHANNEL_UV:
      return fn(current.uv, initial.uv, elapsed, life, c.user, c.a, c.b);
    default:
      return true;
  }
}

// The clock is advanced by the manager, so the argument is unused. Until life is reached the
// channel results are ignored; afterwards just the held channels run, and each one that returns
// false loses its bit. The billboard ends when no bit is left. Holding a default channel keeps it
// going indefinitely, since that function returns true.
bool CBillboard::Update(double) {
  if (elapsed < life) {
    for (int i = 0; i < kBillboardChannelCount; ++i) RunChannel(i);
    return true;
  }
  if (holdMask == 0) return false;
  for (int i = 0; i < kBillboardChannelCount; ++i) {
    if ((holdMask & HoldBit(i)) && !RunChannel(i)) holdMask &= ~HoldBit(i);
  }
  return holdMask != 0;
}

// Texture rectangles are given over the image, which may fill just part of the allocated surface:
// an image 100 wide in a 128 wide texture gives 0.78125, so a u of 1 stops at the image's edge.
void CBillboard::TextureScale(float* su, float* sv) const {
  *su = *sv = 1.0f;
  if (!texture) return;
  if (texture->width) *su = static_cast<float>(texture->imageWidth) / static_cast<float>(texture->width);
  if (texture->height) *sv = static_cast<float>(texture->imageHeight) / static_cast<float>(texture->height);
}

int CBillboard::WriteVertices(void* out) {
  const CEffectScene& scene = CEffectScene::Get();
  const D3DXVECTOR3 p(current.position[0], current.position[1], current.position[2]);
  D3DXVECTOR4 t;
  D3DXVec3Transform(&t, &p, &scene.viewProj);
  // A point in front of the near plane is dropped before the division by w.
  if (t.z < 0.0f) return 0;
  std::uint32_t diffuse = current.color;
  if (kind == 6) diffuse = PremultiplyColor(diffuse);
  const std::uint32_t specular = scene.fog.active ? scene.FogFactor(t.w, 0) : 0u;
  const float rhw = 1.0f / t.w;
  const float sx = (t.x * rhw + scene.offsetX) * scene.halfWidth;
  // Screen y grows downwards while projected y grows upwards, hence the subtraction here and the
  // addition for x.
  const float sy = (scene.offsetY - t.y * rhw) * scene.halfHeight;
  const float sz = t.z * rhw;
  // The half size shrinks with distance: size 0.5 at pixel scale 1000 and w = 10 gives 50 pixels.
  WriteScreenQuad(out, sx, sy, sz, rhw, scene.pixelScale * current.size[0] * rhw,
                  scene.pixelScale * current.size[1] * rhw, diffuse, specular);
  return 4;
}

void CBillboard::WriteScreenQuad(void* out, float sx, float sy, float sz, float rhw, float hw, float hh,
                                 std::uint32_t diffuse, std::uint32_t specular) const {
  const float ax = current.anchor[0], ay = current.anchor[1];
  // Offsets are measured from the anchor point. With hw = 50, anchor 0 gives -50 and 50, while
  // anchor -1 gives 0 and 100, putting the point on the left edge.
  const float left = -(ax + 1.0f) * hw, right = (1.0f - ax) * hw;
  const float top = -(ay + 1.0f) * hh, bottom = (1.0f - ay) * hh;
  float su, sv;
  TextureScale(&su, &sv);
  const float u0 = current.uv[0] * su, v0 = current.uv[1] * sv, u1 = current.uv[2] * su, v1 = current.uv[3] * sv;
  float corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
  // The corners are still relative to the anchor point, so the quad turns about it, clockwise on
  // screen for a positive angle.
  if (current.rotation != 0.0f) {
    const float c = std::cos(current.rotation), s = std::sin(current.rotation);
    for (auto& k : corners) {
      const float dx = k[0], dy = k[1];
      k[0] = c * dx - s * dy;
      k[1] = c * dy + s * dx;
    }
  }
  const float uvs[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
  auto* v = static_cast<ScreenSpaceVertex*>(out);
  for (int i = 0; i < 4; ++i) {
    v[i] = {sx + corners[i][0], sy + corners[i][1], sz, rhw, diffuse, specular, uvs[i][0], uvs[i][1]};
  }
}

CEffect::Record HitRecord(const CBillboard& b) {
  float r[4];
  b.GetRect(r);
  CEffect::Record record;
  std::memcpy(record.bytes, r, sizeof r);
  return record;
}

// Rotation is ignored: the result is the unrotated quad. With anchor y at -1, the top lies at the
// position and the bottom 2 * h below it.
void CBillboard::GetRect(float rect[4]) const {
  const float w = current.size[0], h = current.size[1];
  const float ax = current.anchor[0], ay = current.anchor[1];
  rect[0] = current.position[0] - (ax + 1.0f) * w;
  rect[1] = current.position[1] + (ay + 1.0f) * h;
  rect[2] = current.position[0] + (1.0f - ax) * w;
  rect[3] = current.position[1] - (1.0f - ay) * h;
}

// The count just tells whether there is anything to draw. A list draws one triangle from three
// vertices, a strip two triangles from four. Depth and other render states stay as the caller left
// them.
bool CBillboard::DrawAlone(const void* vertices, int count, bool list) {
  IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
  if (!device || count == 0) return false;
  device->SetFVF(GetFVF());
  if (const HRESULT hr = device->SetTexture(0, detail_billboard::native(texture)); FAILED(hr)) {
    detail_billboard::log_texture_failure(hr);
  }
  device->DrawPrimitiveUP(list ? D3DPT_TRIANGLELIST : D3DPT_TRIANGLESTRIP, list ? 1 : 2, vertices, GetStride());
  return true;
}

bool CBillboard::DrawDirect() {
  // Room for four vertices of 32 bytes; a derived class that writes more has to override this
  // method.
  alignas(16) std::uint8_t local[128];
  return DrawAlone(local, WriteVertices(local), false);
}

// --- CVertexMgr ---

CVertexMgr::CVertexMgr(int kind_) : CEffect(kind_, 0xFFFFFFFFu, 0xFFFFFFFFu, 0.0, 0), kind(kind_) {
  Register(5);
  // The index is not checked here; AddBillboard has already confined kind to 0..15, and any other
  // creator must do the same.
  EffectVertexMgrs[kind] = this;
  BuildEffectQuadIndices();
}

CVertexMgr::~CVertexMgr() {
  for (std::size_t i = 0; i < billboards.size(); ++i) {
    CBillboard* b = billboards[i];
    if (!b) continue;
    // The entry and the ATTACHED bit are cleared before the delete, so the billboard's destructor
    // does not call back into this manager during the walk.
    billboards[i] = nullptr;
    b->flags &= ~CBillboard::BILLBOARD_ATTACHED;
    if (!(b->flags & CBillboard::BILLBOARD_EXTERNAL)) delete b;
  }
  // The entry is cleared just when it still points here, so another manager of the same kind keeps
  // its place.
  if (kind >= 0 && kind < kVertexMgrKinds && EffectVertexMgrs[kind] == this) EffectVertexMgrs[kind] = nullptr;
}

namespace detail_billboard {
AttachRefusal& refusal() {
  static AttachRefusal r = nullptr;
  return r;
}
}  // namespace detail_billboard

AttachRefusal SetAttachRefusal(AttachRefusal refusal) {
  const AttachRefusal old = detail_billboard::refusal();
  detail_billboard::refusal() = refusal;
  return old;
}

// On success the manager deletes the billboard when it ends, unless it is external. On a null
// result nothing was taken over, and the caller still has to delete it.
CBillboard* CVertexMgr::AddBillboard(CBillboard* billboard) {
  if (!billboard) return nullptr;
  if (billboard->flags & CBillboard::BILLBOARD_ATTACHED) return billboard;
  if (detail_billboard::refusal() && detail_billboard::refusal()(billboard)) return nullptr;
  const int k = billboard->kind;
  if (k < 0 || k >= kVertexMgrKinds) {
    LogPrintf("CVertexMgr::AddBillboard: kind %d is not 0..15", k);
    return nullptr;
  }
  CVertexMgr* m = EffectVertexMgrs[k];
  // The constructor enters the new manager in EffectVertexMgrs itself, so the pointer needs no
  // storing here.
  if (!m) m = new CVertexMgr(k);
  int index;
  if (!m->freeSlots.empty()) {
    // Slot order is also drawing order, so a billboard in a reused slot can be drawn before older
    // ones.
    index = m->freeSlots.back();
    m->freeSlots.pop_back();
  } else {
    index = m->Append();
  }
  m->billboards[static_cast<std::size_t>(index)] = billboard;
  billboard->slot = index;
  billboard->flags |= CBillboard::BILLBOARD_ATTACHED;
  return billboard;
}

int CVertexMgr::Append() {
  billboards.push_back(nullptr);
  return static_cast<int>(billboards.size()) - 1;
}

void CVertexMgr::Detach(CBillboard* b) {
  const int i = b->slot;
  // The entry must still hold this very billboard. This turns a repeated detach or a stale slot
  // into a no-op and keeps an index from being freed twice, which would upset LiveCount.
  if (i < 0 || static_cast<std::size_t>(i) >= billboards.size() || billboards[static_cast<std::size_t>(i)] != b) {
    return;
  }
  billboards[static_cast<std::size_t>(i)] = nullptr;
  freeSlots.push_back(i);
  b->flags &= ~CBillboard::BILLBOARD_ATTACHED;
}

void CVertexMgr::End(CBillboard* b) {
  Detach(b);
  if (b->flags & CBillboard::BILLBOARD_EXTERNAL) {
    // On a detached external billboard this bit tells the owner that it has ended.
    b->flags |= CBillboard::BILLBOARD_STARTED;
  } else {
    delete b;
  }
}

bool CVertexMgr::Update(double dt) {
  // Indexing stays valid if a channel attaches another billboard and the vector grows during the
  // walk.
  for (std::size_t i = 0; i < billboards.size(); ++i) {
    CBillboard* b = billboards[i];
    if (!b) continue;
    double d = dt * b->timeScale;
    // The start delay runs down whatever the update mask. The step that crosses zero is not added
    // twice: from -0.05 with a step of 0.1 the clock reaches 0.05, and the first update runs at
    // that time because the billboard has not started.
    if (b->elapsed < 0.0) {
      b->elapsed += d;
      if (b->elapsed < 0.0) continue;
    }
    // A masked billboard is still updated, but with its clock standing still.
    if (!(b->flags & CBillboard::BILLBOARD_STARTED) || !(b->updateMask & EffectUpdateMask)) d = 0.0;
    b->elapsed += d;
    if (b->Update(d)) {
      b->flags |= CBillboard::BILLBOARD_STARTED;
    } else {
      End(b);
    }
  }
  return LiveCount() > 0;
}

void CVertexMgr::Flush() {
  IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
  const int count = EffectVertexBuffer.count;
  // Emptied before the device check, so vertices that cannot be drawn are dropped and do not leak
  // into the next batch.
  EffectVertexBuffer.count = 0;
  if (!device || count == 0) return;
  device->SetFVF(batchFvf_);
  if (const HRESULT hr = device->SetTexture(0, detail_billboard::native(batchTexture_)); FAILED(hr)) {
    detail_billboard::log_texture_failure(hr);
  }
  device->SetRenderState(D3DRS_ZENABLE, batchDepth_);
  // Four vertices make two triangles, so the count must be a multiple of 4; a full buffer of 1024
  // gives 512 triangles and uses all 1536 indices.
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(count), static_cast<UINT>(count / 2),
                                 EffectQuadIndices, D3DFMT_INDEX16, EffectVertexBuffer.bytes, batchStride_);
}

bool CVertexMgr::Draw() {
  if (LiveCount() <= 0) return true;
  using namespace varune::graphic;
  sampler_state_guard_t addressU(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  sampler_state_guard_t addressV(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  render_state_guard_t zEnable(D3DRS_ZENABLE, FALSE);
  render_state_guard_t lighting(D3DRS_LIGHTING, FALSE);
  set_world_transform(world_identity_ptr());
  EffectVertexBuffer.count = 0;
  BuildEffectQuadIndices();
  // The first visible billboard sets the batch state, so that the buffer offset below has a valid
  // stride even when no change is detected.
  for (CBillboard* b : billboards) {
    if (b && (b->drawMask & EffectDrawMask)) {
      batchTexture_ = b->texture;
      batchDepth_ = b->depthTest;
      batchFvf_ = b->GetFVF();
      batchStride_ = b->GetStride();
      break;
    }
  }
  for (std::size_t i = 0; i < billboards.size(); ++i) {
    CBillboard* b = billboards[i];
    if (!b || b->elapsed < 0.0 || !(b->drawMask & EffectDrawMask)) continue;
    if (!(b->flags & CBillboard::BILLBOARD_STARTED)) {
      // A billboard attached since the last update has not run its channels yet. They run here
      // without moving the clock, and STARTED stays clear, so the manager's next update still
      // begins with a zero step.
      if (!b->Update(0.0)) {
        End(b);
        continue;
      }
    }
    const std::uint32_t fvf = b->GetFVF();
    // Stride is not compared, so billboards with the same vertex format must share one stride.
    // With four vertices each, at most 1020 are waiting after this test, which leaves room for one
    // more quad.
    if (b->texture != batchTexture_ || b->depthTest != batchDepth_ || fvf != batchFvf_ ||
        EffectVertexBuffer.count >= kEffectVertexCapacity) {
      // Flush draws with the batch fields, so it must run before they change.
      if (EffectVertexBuffer.count) Flush();
      batchTexture_ = b->texture;
      batchDepth_ = b->depthTest;
      batchFvf_ = fvf;
      batchStride_ = b->GetStride();
    }
    void* at = EffectVertexBuffer.bytes + static_cast<std::size_t>(EffectVertexBuffer.count) * batchStride_;
    // A billboard that writes nothing leaves the count alone, and the next one uses the same
    // space.
    EffectVertexBuffer.count += b->WriteVertices(at);
  }
  if (EffectVertexBuffer.count) Flush();
  // The manager holds no reference to this texture, so the pointer must not outlive the drawing.
  batchTexture_ = nullptr;
  return true;
}

CBillboard* AddTexturedBillboard(const char* textureName, CBillboard* billboard) {
  CBillboard* b = CVertexMgr::AddBillboard(billboard);
  if (!b) return nullptr;
  D3DTexture* t = nullptr;
  // If the texture cannot be loaded, the billboard stays attached and is returned with the texture
  // it had.
  if (textureName && LoadEffectTexture(t, textureName)) {
    b->SetTexture(t);
    // SetTexture took its own reference, so the one from loading is given back.
    t->Release();
  }
  return b;
}
