// The back buffer's signature: a running hash of what was drawn into it this
// frame, so that a caller can know the back buffer holds the same pixels as
// at an earlier moment without reading them back (see BackBufferSignature
// in sys/gfx/direct3d.h).
//
// Sound by construction: a draw's pixels are a function of the states the
// back end reads (all of them are hashed), the bytes it draws from (hashed,
// or named by buffer and generation), the textures it samples (named by
// object and generation, bumped on every write) and what the targets held
// before. The colour is a function of the hash only from a clear of the
// whole back buffer on, the depth and the stencil only from a whole clear
// of the depth surface on; a draw that reads a part that is not (a depth
// or stencil test against unknown values) makes what it writes unknown,
// and so does every write the hash does not follow (a lock, an update of
// the back buffer, a failed call).
#include <atomic>
#include <cstring>

#include "sys/gfx/device_core.h"
#include "sys/gfx/direct3d.h"

namespace sys::gfx {

using namespace d3d9;

namespace {

// Vertex or index ranges of a buffer larger than this are named by buffer
// and generation instead of hashed (a model's buffers are written once; a
// small buffer written again every frame with the same bytes still
// compares equal).
constexpr std::size_t kHashedBytes = 16 * 1024;

struct Hash {
  std::uint64_t h;
  void Word(std::uint64_t v) {
    const unsigned __int128 m = static_cast<unsigned __int128>(h ^ v) * 0x9E3779B97F4A7C15ull;
    h = static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64) ^ 0x2545F4914F6CDD1Dull;
  }
  static std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 m = static_cast<unsigned __int128>(a ^ b) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
  }
  void Bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    Word(n);
    std::size_t i = 0;
    if (n >= 64) {
      // Four lanes side by side (the state block is a few kilobytes per
      // draw).
      std::uint64_t lane[4] = {h, h ^ 0x510E527FADE682D1ull, h ^ 0x9B05688C2B3E6C1Full, h ^ 0x1F83D9ABFB41BD6Bull};
      for (; i + 32 <= n; i += 32) {
        std::uint64_t v[4];
        std::memcpy(v, p + i, 32);
        for (int k = 0; k < 4; ++k) lane[k] = Mix(lane[k], v[k]);
      }
      for (std::uint64_t l : lane) Word(l);
    }
    for (; i + 8 <= n; i += 8) {
      std::uint64_t v;
      std::memcpy(&v, p + i, 8);
      Word(v);
    }
    if (i < n) {
      std::uint64_t v = 0;
      std::memcpy(&v, p + i, n - i);
      Word(v);
    }
  }
  template <class T>
  void Of(const T& v) {
    Bytes(&v, sizeof v);
  }
};

std::uint64_t Uid(const Surface* s) { return s ? s->uid : 0; }

std::atomic<int> g_users{0};

}  // namespace

void WantBackBufferSignature(bool on) { g_users.fetch_add(on ? 1 : -1, std::memory_order_relaxed); }

bool DeviceCore::SigFollowing() {
  if (KeepsSignature() && g_users.load(std::memory_order_relaxed) > 0) return true;
  // Not followed now: nothing is known until the next frame's whole clear.
  sigColour_ = sigZ_ = sigStencil_ = false;
  return false;
}

void DeviceCore::SigFrameStart() {
  sigColour_ = sigZ_ = sigStencil_ = false;
  sigDepth_ = 0;
  sig_ = 0x6A09E667F3BCC908ull ^ Uid(backBuffer_);
}

std::optional<std::uint64_t> DeviceCore::BackBufferSignature() const {
  if (!KeepsSignature() || g_users.load(std::memory_order_relaxed) <= 0 || !sigColour_ || !backBuffer_ ||
      renderTargets_[0] != backBuffer_) {
    return std::nullopt;
  }
  return sig_;
}

std::uint64_t DeviceCore::SigStateBlock() {
  if (!sigStateDirty_) return sigState_;
  Hash h{0x3C6EF372FE94F82Bull};
  h.Of(rs_);
  h.Of(samp_);
  h.Of(tss_);
  h.Of(world_);
  h.Of(view_);
  h.Of(proj_);
  h.Of(texm_);
  h.Word(lights_.size());
  for (std::size_t i = 0; i < lights_.size(); ++i) {
    h.Word((lightSet_[i] ? 1u : 0u) | (lights_[i].enabled ? 2u : 0u));
    if (lightSet_[i]) h.Of(lights_[i].light);
  }
  h.Of(material_);
  h.Of(clip_);
  sigState_ = h.h;
  sigStateDirty_ = false;
  return sigState_;
}

void DeviceCore::TargetsWritten(bool colour, bool depth) {
  if (colour) {
    for (Surface* t : renderTargets_) {
      if (t && t != backBuffer_) ContentChanged(*t);
    }
  }
  if (depth && depthStencil_) ContentChanged(*depthStencil_);
}

void DeviceCore::SigClear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) {
  const bool target = (flags & D3DCLEAR_TARGET) != 0;
  TargetsWritten(target, (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0);
  if (!SigFollowing()) return;
  const RECT area = ClearArea();
  auto covers = [&](const Surface* s) {
    return s && count == 0 && area.left <= 0 && area.top <= 0 && area.right >= static_cast<LONG>(s->desc.Width) &&
           area.bottom >= static_cast<LONG>(s->desc.Height);
  };
  if (target) {
    for (int i = 1; i < kMaxRenderTargets; ++i) {
      if (renderTargets_[i] == backBuffer_) sigColour_ = false;
    }
  }
  Surface* ds = depthStencil_;
  const bool zWhole = ds && (flags & D3DCLEAR_ZBUFFER) && covers(ds);
  const bool sWhole = ds && (flags & D3DCLEAR_STENCIL) && ds->info->stencil && covers(ds);
  if ((zWhole || sWhole) && ds->uid != sigDepth_) {
    // A whole clear starts following another depth surface.
    sigDepth_ = ds->uid;
    sigZ_ = sigStencil_ = false;
  }
  // A part still known but not cleared now depends on what came before.
  const bool tracked = ds && ds->uid == sigDepth_;
  const bool history = (sigZ_ && !(tracked && zWhole)) || (sigStencil_ && !(tracked && sWhole));
  if (tracked) {
    sigZ_ = sigZ_ || zWhole;
    sigStencil_ = sigStencil_ || sWhole;
  }
  if (target && renderTargets_[0] == backBuffer_ && covers(backBuffer_)) {
    sigColour_ = true;
    // A whole clear of the back buffer starts the hash again (the frames
    // of a program that clears without presenting compare too), unless a
    // depth or stencil part known from before goes on.
    if (!history) sig_ = 0xBB67AE8584CAA73Bull ^ Uid(backBuffer_);
  }
  Hash h{sig_};
  h.Word(0xC1EA5);
  h.Word(flags);
  h.Word(colour);
  h.Of(z);
  h.Word(stencil);
  h.Of(area);
  h.Word(count);
  if (count && rects) h.Bytes(rects, sizeof(RECT) * count);
  for (const Surface* t : renderTargets_) h.Word(Uid(t));
  h.Word(Uid(ds));
  sig_ = h.h;
}

void DeviceCore::SigCopyIntoBack(const Surface* source, const RECT& sourceRect, const RECT& destRect, DWORD filter,
                                 D3DCOLOR colour) {
  if (!SigFollowing()) return;
  Hash h{sig_};
  h.Word(0xC0B1);
  h.Word(source ? source->uid : 0);
  h.Word(source ? source->generation : 0);
  h.Word(source ? static_cast<std::uint64_t>(source->desc.Format) : 0);
  h.Of(sourceRect);
  h.Of(destRect);
  h.Word(filter);
  h.Word(colour);
  sig_ = h.h;
}

void DeviceCore::SigDraw(const DrawCall& c) {
  Surface* ds = depthStencil_;
  const bool zOn = ds && rs_[D3DRS_ZENABLE] != D3DZB_FALSE;
  const bool zWrite = zOn && rs_[D3DRS_ZWRITEENABLE] != FALSE;
  const bool sOn = ds && rs_[D3DRS_STENCILENABLE] != FALSE && ds->info->stencil;
  TargetsWritten(true, zWrite || sOn);
  if (!SigFollowing()) return;
  const bool tracked = ds && ds->uid == sigDepth_;
  const bool zKnown = tracked && sigZ_, sKnown = tracked && sigStencil_;
  // What the draw reads besides its inputs: the target's colour always
  // (blending, and the pixels it does not cover), depth and stencil when
  // their tests are on.
  const bool readsKnown = (!zOn || zKnown) && (!sOn || sKnown);
  for (int i = 0; i < kMaxRenderTargets; ++i) {
    if (renderTargets_[i] == backBuffer_ && (i > 0 || !readsKnown)) sigColour_ = false;
  }
  if (tracked) {
    if (zWrite) sigZ_ = zKnown && (!sOn || sKnown);
    if (sOn) sigStencil_ = sKnown && (!zOn || zKnown);
  }
  if (!sigColour_ && !sigZ_ && !sigStencil_) return;  // nothing known follows from it

  Hash h{sig_};
  h.Word(0xD8A3);
  h.Word(SigStateBlock());
  h.Of(viewport_);
  h.Of(scissor_);
  for (const Surface* t : renderTargets_) h.Word(Uid(t));
  h.Word(Uid(ds));
  h.Word(fvf_);
  if (decl_) h.Bytes(decl_->elements.data(), decl_->elements.size() * sizeof(D3DVERTEXELEMENT9));
  else h.Word(0);
  if (effect_) {
    h.Word(effect_->uid);
    h.Bytes(effect_->words.data(), effect_->words.size() * 4u);
  } else {
    h.Word(0);
  }
  for (DWORD i = 0; i < kMaxSamplers; ++i) {
    const TextureBase* t = textureImpl_[i];
    h.Word(t ? t->uid : 0);
    h.Word(t ? t->generation : 0);
  }
  h.Word(c.type);
  h.Word(c.primitiveCount);
  h.Word(c.vertexCount);
  h.Word((c.indexed ? 1u : 0u) | (c.user ? 2u : 0u));
  h.Word(c.startVertex);
  h.Word(static_cast<std::uint64_t>(static_cast<std::int64_t>(c.baseVertex)));
  h.Word(c.minIndex);
  h.Word(c.numVertices);
  h.Word(c.startIndex);
  h.Word(c.indexFormat);
  const std::size_t isz = c.indexFormat == D3DFMT_INDEX32 ? 4 : 2;
  auto buffer_by_name = [&](const Buffer* b) {
    h.Word(b ? b->uid : 0);
    h.Word(b ? b->generation : 0);
  };
  if (c.user) {
    h.Word(c.stride);
    const auto* v = static_cast<const std::uint8_t*>(c.vertices);
    if (c.indexed) {
      h.Bytes(v + static_cast<std::size_t>(c.minIndex) * c.stride, static_cast<std::size_t>(c.numVertices) * c.stride);
      h.Bytes(c.indices, static_cast<std::size_t>(c.vertexCount) * isz);
    } else {
      h.Bytes(v, static_cast<std::size_t>(c.vertexCount) * c.stride);
    }
  } else {
    // Stream 0: the bytes the draw reads, when not too many.
    const Stream& s = streams_[0];
    std::size_t first = c.startVertex, last = static_cast<std::size_t>(c.startVertex) + c.vertexCount;
    bool named = false;
    if (c.indexed) {
      const std::uint8_t* p = indices_->data.data() + static_cast<std::size_t>(c.startIndex) * isz;
      const std::size_t bytes = static_cast<std::size_t>(c.vertexCount) * isz;
      if (bytes <= kHashedBytes) {
        h.Bytes(p, bytes);
      } else {
        buffer_by_name(indices_);
        h.Word(c.startIndex);
        named = true;
      }
      std::uint32_t lo = 0xFFFFFFFFu, hi = 0;
      for (UINT i = 0; !named && i < c.vertexCount; ++i) {
        const std::uint32_t v = IndexAt(p, i, isz);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      first = static_cast<std::size_t>(static_cast<std::int64_t>(c.baseVertex) + lo);
      last = static_cast<std::size_t>(static_cast<std::int64_t>(c.baseVertex) + hi) + 1;
    }
    const std::size_t begin = s.offset + first * s.stride, end = s.offset + last * s.stride;
    if (!named && s.buffer && begin <= end && end <= s.buffer->data.size() && end - begin <= kHashedBytes) {
      h.Bytes(s.buffer->data.data() + begin, end - begin);
    } else {
      buffer_by_name(s.buffer);
    }
    h.Word(s.offset);
    h.Word(s.stride);
  }
  // Streams a declaration may take besides the first: named.
  for (int i = 1; i < kMaxStreams; ++i) {
    buffer_by_name(streams_[i].buffer);
    h.Word(streams_[i].offset);
    h.Word(streams_[i].stride);
  }
  sig_ = h.h;
}

std::optional<std::uint64_t> BackBufferSignature(IDirect3DDevice9* device) {
  auto* core = dynamic_cast<DeviceCore*>(device);
  if (!core) return std::nullopt;
  return core->BackBufferSignature();
}

}  // namespace sys::gfx
