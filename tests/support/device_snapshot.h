/*
 * Reads a Direct3D 9 device into plain values through its getters and compares two such readings
 * as text. Take fills the vectors in a fixed index order, and Diff relies on that order to match
 * entries and to name them, so the two must change together. References obtained on the way are
 * given back at once; the stored pointers serve only as identities to compare and must not be
 * dereferenced.
 */
#pragma once
// A snapshot of the device state that drawing code must leave as it found
// it: render, sampler and texture-stage states, viewport, scissor rectangle,
// transforms, stream source 0, indices, FVF and the stage textures. Take one
// before and one after a pass and compare; Diff names what changed.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "sys/gfx/d3d9.h"

namespace testsupport {

struct DeviceSnapshot {
  std::vector<std::uint32_t> render;   // kRenderStateCount values (0 where the read failed)
  std::vector<std::uint32_t> sampler;  // kMaxSamplers x kSamplerStateCount
  std::vector<std::uint32_t> stage;    // kMaxTextureStages x kTextureStageStateCount
  sys::d3d9::D3DVIEWPORT9 viewport{};
  sys::d3d9::RECT scissor{};
  std::vector<float> transforms;  // world, view, projection, texture 0..7: 16 floats each
  const void* stream = nullptr;
  std::uint32_t stream_offset = 0, stream_stride = 0;
  const void* indices = nullptr;
  std::uint32_t fvf = 0;
  std::vector<const void*> textures;  // per sampler

  static DeviceSnapshot Take(sys::d3d9::IDirect3DDevice9* device) {
    using namespace sys::d3d9;
    DeviceSnapshot s;
    for (DWORD i = 0; i < kRenderStateCount; ++i) {
      // Starts at 0 for each state, so a getter that fails without writing still adds an entry and
      // later ones keep their index.
      DWORD v = 0;
      device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(i), &v);
      s.render.push_back(v);
    }
    for (DWORD n = 0; n < kMaxSamplers; ++n) {
      for (DWORD i = 0; i < kSamplerStateCount; ++i) {
        DWORD v = 0;
        device->GetSamplerState(n, static_cast<D3DSAMPLERSTATETYPE>(i), &v);
        s.sampler.push_back(v);
      }
    }
    for (DWORD n = 0; n < kMaxTextureStages; ++n) {
      for (DWORD i = 0; i < kTextureStageStateCount; ++i) {
        DWORD v = 0;
        device->GetTextureStageState(n, static_cast<D3DTEXTURESTAGESTATETYPE>(i), &v);
        s.stage.push_back(v);
      }
    }
    device->GetViewport(&s.viewport);
    device->GetScissorRect(&s.scissor);
    // The order here gives the number Diff prints: world 0, view 1, projection 2, texture n 3 + n,
    // each taking 16 floats.
    const D3DTRANSFORMSTATETYPE kinds[] = {D3DTS_WORLD,    D3DTS_VIEW,     D3DTS_PROJECTION, D3DTS_TEXTURE0,
                                           D3DTS_TEXTURE1, D3DTS_TEXTURE2, D3DTS_TEXTURE3,   D3DTS_TEXTURE4,
                                           D3DTS_TEXTURE5, D3DTS_TEXTURE6, D3DTS_TEXTURE7};
    for (D3DTRANSFORMSTATETYPE kind : kinds) {
      D3DMATRIX m{};
      device->GetTransform(kind, &m);
      const float* f = reinterpret_cast<const float*>(&m);
      s.transforms.insert(s.transforms.end(), f, f + 16);
    }
    IDirect3DVertexBuffer9* vb = nullptr;
    UINT offset = 0, stride = 0;
    // A failed read leaves the null pointer and zero offset and stride.
    if (device->GetStreamSource(0, &vb, &offset, &stride) >= 0) {
      s.stream = vb;
      s.stream_offset = offset;
      s.stream_stride = stride;
      // GetStreamSource adds a reference to the buffer it returns; without this Release each
      // snapshot would keep the buffer alive.
      if (vb) vb->Release();
    }
    IDirect3DIndexBuffer9* ib = nullptr;
    if (device->GetIndices(&ib) >= 0) {
      s.indices = ib;
      if (ib) ib->Release();
    }
    DWORD fvf = 0;
    device->GetFVF(&fvf);
    s.fvf = fvf;
    for (DWORD n = 0; n < kMaxSamplers; ++n) {
      IDirect3DBaseTexture9* t = nullptr;
      device->GetTexture(n, &t);
      s.textures.push_back(t);
      if (t) t->Release();
    }
    return s;
  }

  // "" when equal; else one line per difference.
  std::string Diff(const DeviceSnapshot& after) const {
    std::ostringstream out;
    auto list = [&out](const char* what, const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                       std::size_t per) {
      // The flat index is split into group and state: with per at 10, entry 23 prints as 2.3.
      for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        out << what << " " << i / per << "." << i % per << ": 0x" << std::hex << a[i] << " -> 0x" << b[i]
            << std::dec << "\n";
      }
    };
    // Render states have no groups, so the divisor is far above their indices and the first number
    // stays 0: state 27 prints as "render 0.27".
    list("render", render, after.render, 1u << 30);
    list("sampler", sampler, after.sampler, sys::d3d9::kSamplerStateCount);
    list("stage", stage, after.stage, sys::d3d9::kTextureStageStateCount);
    if (std::memcmp(&viewport, &after.viewport, sizeof(viewport)) != 0) out << "viewport\n";
    if (std::memcmp(&scissor, &after.scissor, sizeof(scissor)) != 0) out << "scissor rect\n";
    for (std::size_t i = 0; i < transforms.size(); ++i) {
      // Bytes are compared, not values: 0.0 against -0.0 counts as a change, while a NaN with the
      // same bits does not.
      if (std::memcmp(&transforms[i], &after.transforms[i], sizeof(float)) != 0) {
        out << "transform " << i / 16 << "\n";
        // Jumps to the last float of this matrix so that it is named once: a difference at 18 sets
        // i to 31, and the loop goes on at 32.
        i = (i / 16 + 1) * 16 - 1;
      }
    }
    if (stream != after.stream || stream_offset != after.stream_offset || stream_stride != after.stream_stride) {
      out << "stream source 0\n";
    }
    if (indices != after.indices) out << "indices\n";
    if (fvf != after.fvf) out << "fvf 0x" << std::hex << fvf << " -> 0x" << after.fvf << std::dec << "\n";
    for (std::size_t i = 0; i < textures.size(); ++i) {
      if (textures[i] != after.textures[i]) out << "texture " << i << "\n";
    }
    return out.str();
  }
};

}  // namespace testsupport
