/*
 * Keeps a shadow copy of Direct3D 9 device state so that repeated settings cost no device calls.
 * Each Apply method compares its arguments with current_, writes the whole group to the device if
 * something differs, and then records the new values. SaveState reads the device into current_ and
 * pushes that as a record; RestoreState replays the records and empties the stack. The comparison
 * holds only while changes to these states go through this object; after outside changes, use
 * ResetCache, SaveState or the force argument.
 */
#include "rig2d/framework/rig_render_state.h"

namespace rig2d {

// The zeros are placeholders, not device defaults; 0 is not even a Direct3D 9 cull mode. Valid
// starts all false, so the first Apply of each group writes to the device whatever these fields
// hold.
RigRenderState_D3D9::Stored::Stored()
    : BlendEnable(false),
      BlendSeparateAlpha(false),
      BlendSrc(0),
      BlendOp(0),
      BlendDst(0),
      BlendSrcAlpha(0),
      BlendOpAlpha(0),
      BlendDstAlpha(0),
      ViewportX(0),
      ViewportY(0),
      ViewportWidth(0),
      ViewportHeight(0),
      ViewportMinZ(0.0f),
      ViewportMaxZ(0.0f),
      ColorMask(0),
      ZEnable(0),
      ZFunc(0),
      CullMode(0),
      MinFilter{0, 0},
      MagFilter{0, 0},
      MipFilter{0, 0},
      AddressU{0, 0},
      AddressV{0, 0},
      Anisotropy{0.0f, 0.0f},
      Valid{} {}

// Forgets what is known about the device without touching it, so the next Apply of each group
// writes again. Saved records are dropped too, and a RestoreState after this does nothing until
// the next SaveState.
void RigRenderState_D3D9::ResetCache() {
  for (bool& v : current_.Valid) v = false;
  stack_.Clear();
}

void RigRenderState_D3D9::ApplyBlend(IDirect3DDevice9* device, bool enable, bool separateAlpha, std::uint32_t src,
                                     std::uint32_t op, std::uint32_t dst, std::uint32_t srcAlpha,
                                     std::uint32_t opAlpha, std::uint32_t dstAlpha, bool force) {
  Stored& c = current_;
  // Valid comes first because the stored fields mean nothing until the group has been written or
  // read once. A single difference, such as a new dst, resends all eight states.
  if (!c.Valid[State_Blend] || force || c.BlendEnable != enable || c.BlendSeparateAlpha != separateAlpha ||
      c.BlendSrc != src || c.BlendOp != op || c.BlendDst != dst || c.BlendSrcAlpha != srcAlpha ||
      c.BlendOpAlpha != opAlpha || c.BlendDstAlpha != dstAlpha) {
    device->SetRenderState(D3DRS_SRCBLEND, src);
    device->SetRenderState(D3DRS_BLENDOP, op);
    device->SetRenderState(D3DRS_DESTBLEND, dst);
    device->SetRenderState(D3DRS_SRCBLENDALPHA, srcAlpha);
    device->SetRenderState(D3DRS_BLENDOPALPHA, opAlpha);
    device->SetRenderState(D3DRS_DESTBLENDALPHA, dstAlpha);
    device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, separateAlpha ? TRUE : FALSE);
    // The factors above are sent even when blending is off, so the device agrees with every field
    // recorded below and a later call that only turns blending on compares correctly.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, enable ? TRUE : FALSE);
  }
  // Recorded whether or not the device was written; when the write was skipped, these assignments
  // change nothing.
  c.BlendEnable = enable;
  c.BlendSeparateAlpha = separateAlpha;
  c.BlendSrc = src;
  c.BlendOp = op;
  c.BlendDst = dst;
  c.BlendSrcAlpha = srcAlpha;
  c.BlendOpAlpha = opAlpha;
  c.BlendDstAlpha = dstAlpha;
  c.Valid[State_Blend] = true;
}

void RigRenderState_D3D9::ApplyViewport(IDirect3DDevice9* device, std::uint32_t x, std::uint32_t y,
                                        std::uint32_t width, std::uint32_t height, float minZ, float maxZ,
                                        bool force) {
  Stored& c = current_;
  // Depth bounds are compared exactly, so even a tiny change in minZ or maxZ causes a new
  // SetViewport.
  if (!c.Valid[State_Viewport] || force || c.ViewportX != x || c.ViewportY != y || c.ViewportWidth != width ||
      c.ViewportHeight != height || c.ViewportMinZ != minZ || c.ViewportMaxZ != maxZ) {
    D3DVIEWPORT9 vp{};
    vp.X = x;
    vp.Y = y;
    vp.Width = width;
    vp.Height = height;
    vp.MinZ = minZ;
    vp.MaxZ = maxZ;
    device->SetViewport(&vp);
  }
  c.ViewportX = x;
  c.ViewportY = y;
  c.ViewportWidth = width;
  c.ViewportHeight = height;
  c.ViewportMinZ = minZ;
  c.ViewportMaxZ = maxZ;
  c.Valid[State_Viewport] = true;
}

// The mask has one bit per channel: 7 = 1 + 2 + 4 lets red, green and blue through and leaves the
// target's alpha unchanged.
void RigRenderState_D3D9::ApplyColorMask(IDirect3DDevice9* device, std::uint32_t mask, bool force) {
  Stored& c = current_;
  if (!c.Valid[State_ColorMask] || force || c.ColorMask != mask) {
    device->SetRenderState(D3DRS_COLORWRITEENABLE, mask);
  }
  c.ColorMask = mask;
  c.Valid[State_ColorMask] = true;
}

// enable is an integer and not a bool because D3DRS_ZENABLE has a third value, D3DZB_USEW. Both
// states share one Valid flag, so they are written and recorded together.
void RigRenderState_D3D9::ApplyZEnable(IDirect3DDevice9* device, std::uint32_t enable, std::uint32_t func,
                                       bool force) {
  Stored& c = current_;
  if (!c.Valid[State_ZEnable] || force || c.ZEnable != enable || c.ZFunc != func) {
    device->SetRenderState(D3DRS_ZENABLE, enable);
    device->SetRenderState(D3DRS_ZFUNC, func);
  }
  c.ZEnable = enable;
  c.ZFunc = func;
  c.Valid[State_ZEnable] = true;
}

void RigRenderState_D3D9::ApplyCullMode(IDirect3DDevice9* device, std::uint32_t mode, bool force) {
  Stored& c = current_;
  if (!c.Valid[State_CullMode] || force || c.CullMode != mode) {
    device->SetRenderState(D3DRS_CULLMODE, mode);
  }
  c.CullMode = mode;
  c.Valid[State_CullMode] = true;
}

void RigRenderState_D3D9::ApplyTextureFilter(IDirect3DDevice9* device, int stage, std::uint32_t minFilter,
                                             std::uint32_t magFilter, std::uint32_t mipFilter,
                                             std::uint32_t addressU, std::uint32_t addressV, float anisotropy,
                                             bool force) {
  // The per-stage arrays have two slots; another stage is ignored, with neither the device nor the
  // cache touched.
  if (stage < 0 || stage > 1) return;
  Stored& c = current_;
  // Each stage has its own Valid flag, found by offset, so the flag for stage 1 must directly
  // follow State_TextureFilterStage0.
  const int flag = State_TextureFilterStage0 + stage;
  if (!c.Valid[flag] || force || c.MinFilter[stage] != minFilter || c.MagFilter[stage] != magFilter ||
      c.MipFilter[stage] != mipFilter || c.AddressU[stage] != addressU || c.AddressV[stage] != addressV ||
      c.Anisotropy[stage] != anisotropy) {
    const DWORD s = static_cast<DWORD>(stage);
    device->SetSamplerState(s, D3DSAMP_MINFILTER, minFilter);
    device->SetSamplerState(s, D3DSAMP_MAGFILTER, magFilter);
    device->SetSamplerState(s, D3DSAMP_ADDRESSU, addressU);
    device->SetSamplerState(s, D3DSAMP_ADDRESSV, addressV);
    if (anisotropy > 0.0f) {
      device->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
      device->SetSamplerState(s, D3DSAMP_MAXANISOTROPY, static_cast<DWORD>(anisotropy));
    }
  }
  c.MinFilter[stage] = minFilter;
  c.MagFilter[stage] = magFilter;
  c.MipFilter[stage] = mipFilter;
  c.AddressU[stage] = addressU;
  c.AddressV[stage] = addressV;
  c.Anisotropy[stage] = anisotropy;
  c.Valid[flag] = true;
}

// Takes a snapshot of the device's current state. Clearing the stack first means one record at a
// time: a second SaveState before RestoreState discards the first snapshot. The reads need a
// device created without D3DCREATE_PUREDEVICE, which does not support these Get calls.
void RigRenderState_D3D9::SaveState(IDirect3DDevice9* device) {
  stack_.Clear();
  for (bool& v : current_.Valid) v = false;

  // The Get calls write through DWORD pointers, so values land in locals first and are converted
  // when they go into the cache.
  DWORD blend = 0, separate = 0, src = 0, op = 0, dst = 0, srcAlpha = 0, opAlpha = 0, dstAlpha = 0;
  device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
  device->GetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, &separate);
  device->GetRenderState(D3DRS_SRCBLEND, &src);
  device->GetRenderState(D3DRS_BLENDOP, &op);
  device->GetRenderState(D3DRS_DESTBLEND, &dst);
  device->GetRenderState(D3DRS_SRCBLENDALPHA, &srcAlpha);
  device->GetRenderState(D3DRS_BLENDOPALPHA, &opAlpha);
  device->GetRenderState(D3DRS_DESTBLENDALPHA, &dstAlpha);
  // Forcing the call sends the values just read back to the device and fills the blend part of
  // current_ in one go.
  ApplyBlend(device, blend != 0, separate != 0, src, op, dst, srcAlpha, opAlpha, dstAlpha, true);

  D3DVIEWPORT9 vp{};
  device->GetViewport(&vp);
  device->SetViewport(&vp);
  // The viewport, color mask, depth and cull groups fill current_ by hand, so each must set its
  // own Valid flag as the Apply methods do. Without it, RestoreState would pass over the group.
  current_.ViewportX = vp.X;
  current_.ViewportY = vp.Y;
  current_.ViewportWidth = vp.Width;
  current_.ViewportHeight = vp.Height;
  current_.ViewportMinZ = vp.MinZ;
  current_.ViewportMaxZ = vp.MaxZ;
  current_.Valid[State_Viewport] = true;

  DWORD mask = 0;
  device->GetRenderState(D3DRS_COLORWRITEENABLE, &mask);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, mask);
  current_.ColorMask = mask;
  current_.Valid[State_ColorMask] = true;

  DWORD zEnable = 0, zFunc = 0;
  device->GetRenderState(D3DRS_ZENABLE, &zEnable);
  device->GetRenderState(D3DRS_ZFUNC, &zFunc);
  device->SetRenderState(D3DRS_ZENABLE, zEnable);
  device->SetRenderState(D3DRS_ZFUNC, zFunc);
  current_.ZEnable = zEnable;
  current_.ZFunc = zFunc;
  current_.Valid[State_ZEnable] = true;

  DWORD cull = 0;
  device->GetRenderState(D3DRS_CULLMODE, &cull);
  device->SetRenderState(D3DRS_CULLMODE, cull);
  current_.CullMode = cull;
  current_.Valid[State_CullMode] = true;

  // Covers the same two sampler stages that ApplyTextureFilter accepts.
  for (DWORD stage = 0; stage < 2; ++stage) {
    DWORD minFilter = 0, magFilter = 0, mipFilter = 0, addressU = 0, addressV = 0, anisotropy = 0;
    device->GetSamplerState(stage, D3DSAMP_MINFILTER, &minFilter);
    device->GetSamplerState(stage, D3DSAMP_MAGFILTER, &magFilter);
    device->GetSamplerState(stage, D3DSAMP_MIPFILTER, &mipFilter);
    device->GetSamplerState(stage, D3DSAMP_ADDRESSU, &addressU);
    device->GetSamplerState(stage, D3DSAMP_ADDRESSV, &addressV);
    device->GetSamplerState(stage, D3DSAMP_MAXANISOTROPY, &anisotropy);
    ApplyTextureFilter(device, static_cast<int>(stage), minFilter, magFilter, mipFilter, addressU, addressV,
                       static_cast<float>(anisotropy), true);
  }

  // Pushed last, when each group has been read and marked valid, so the record is complete.
  stack_.PushBack(current_);
}

// Works from the newest record down to the oldest and leaves the stack empty. With no record it
// does nothing, so a call without a preceding SaveState leaves the device alone.
void RigRenderState_D3D9::RestoreState(IDirect3DDevice9* device) {
  while (stack_.GetSize() > 0) {
    const int count = stack_.GetSize();
    // The newest saved record that holds each group.
    auto newest = [&](int flag) -> const Stored* {
      // Searches from the top down: with two records, if record 1 lacks a group and record 0 has
      // it, record 0 supplies it. If none has it, the null result makes the caller skip that
      // group.
      for (int i = count - 1; i >= 0; --i) {
        if (stack_[i].Valid[flag]) return &stack_[i];
      }
      return nullptr;
    };
    if (const Stored* s = newest(State_Blend)) {
      const Stored r = *s;
      // Forced, because current_ may already match the record while the device was changed
      // elsewhere.
      ApplyBlend(device, r.BlendEnable, r.BlendSeparateAlpha, r.BlendSrc, r.BlendOp, r.BlendDst, r.BlendSrcAlpha,
                 r.BlendOpAlpha, r.BlendDstAlpha, true);
    }
    if (const Stored* s = newest(State_Viewport)) {
      D3DVIEWPORT9 vp{};
      vp.X = s->ViewportX;
      vp.Y = s->ViewportY;
      vp.Width = s->ViewportWidth;
      vp.Height = s->ViewportHeight;
      vp.MinZ = s->ViewportMinZ;
      vp.MaxZ = s->ViewportMaxZ;
      // Written directly rather than through ApplyViewport; the cache catches up when current_ is
      // replaced at the end of the pass.
      device->SetViewport(&vp);
    }
    if (const Stored* s = newest(State_ColorMask)) device->SetRenderState(D3DRS_COLORWRITEENABLE, s->ColorMask);
    if (const Stored* s = newest(State_ZEnable)) {
      device->SetRenderState(D3DRS_ZENABLE, s->ZEnable);
      device->SetRenderState(D3DRS_ZFUNC, s->ZFunc);
    }
    if (const Stored* s = newest(State_CullMode)) device->SetRenderState(D3DRS_CULLMODE, s->CullMode);
    for (int stage = 0; stage < 2; ++stage) {
      if (const Stored* s = newest(State_TextureFilterStage0 + stage)) {
        const Stored r = *s;
        ApplyTextureFilter(device, stage, r.MinFilter[stage], r.MagFilter[stage], r.MipFilter[stage],
                           r.AddressU[stage], r.AddressV[stage], r.Anisotropy[stage], true);
      }
    }
    // Brings the cache, including its Valid flags, in line with the record just replayed. A group
    // missing from this record is left invalid, so its next Apply writes to the device instead of
    // trusting an old value.
    current_ = stack_[count - 1];
    if (count == 1) {
      stack_.Clear();
    } else {
      // Drops the newest record so the next pass starts from the one below, and the loop ends once
      // the last is cleared.
      stack_.Resize(count - 1, current_);
    }
  }
}

}  // namespace rig2d
