/*
 * Turns a line strip into one triangle list in system memory and draws it with a single
 * DrawPrimitiveUP call. Begin and End bracket the device state; Draw opens its own bracket when
 * the caller has none, so several strips can share one pair of state changes. DrawTransform
 * projects its points to pixels and passes them to Draw. After OnLostDevice, Begin and Draw fail
 * until OnResetDevice is called.
 */
#include "render/d3dx_line.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace detail_d3dx_line {

// Field order must match D3DFVF_XYZRHW | D3DFVF_DIFFUSE, because Draw passes the array as raw
// memory with sizeof(LineVertex) as the stride.
struct LineVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
};

// With rhw 1 the vertices count as already transformed, so x and y are pixels.
void Push(std::vector<LineVertex>& out, float x, float y, D3DCOLOR c) { out.push_back({x, y, 0.0f, 1.0f, c}); }

// Two triangles of the quad a-b-c-d, colours per corner.
void Quad(std::vector<LineVertex>& out, const float (&p)[4][2], const D3DCOLOR (&c)[4]) {
  // Corners must run around the quad, as both triangles share the diagonal 0-2. Winding is free
  // because Begin turns culling off.
  const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i : order) Push(out, p[i][0], p[i][1], c[i]);
}

}  // namespace detail_d3dx_line

// The device is not referenced: lines live inside its lifetime.
ID3DXLine::ID3DXLine(IDirect3DDevice9* device) : device_(device) {}

ID3DXLine::~ID3DXLine() = default;

// The destructor is private, so an outside owner can only let go through here.
unsigned long ID3DXLine::Release() {
  const unsigned long left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT ID3DXLine::SetWidth(float width) {
  width_ = width;
  return D3D_OK;
}

HRESULT ID3DXLine::SetAntialias(BOOL on) {
  antialias_ = on;
  return D3D_OK;
}

HRESULT ID3DXLine::Begin() {
  if (!device_ || lost_) return D3DERR_INVALIDCALL;
  if (begun_) return D3DERR_INVALIDCALL;
  begun_ = true;
  savedCount_ = 0;
  // saved_ has six entries, one for each call below; a further state needs a larger array. A
  // failed read is marked so that End does not write back a value that was never fetched.
  auto set = [this](D3DRENDERSTATETYPE state, DWORD value) {
    Saved& s = saved_[savedCount_++];
    s.state = state;
    s.ok = SUCCEEDED(device_->GetRenderState(state, &s.value));
    device_->SetRenderState(state, value);
  };
  set(D3DRS_ALPHABLENDENABLE, TRUE);
  set(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  set(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  set(D3DRS_ZENABLE, D3DZB_FALSE);
  set(D3DRS_CULLMODE, D3DCULL_NONE);
  set(D3DRS_ALPHATESTENABLE, FALSE);
  fvfOk_ = SUCCEEDED(device_->GetFVF(&fvf_));
  device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  // GetTexture adds a reference, which End gives back.
  textureOk_ = SUCCEEDED(device_->GetTexture(0, &texture_));
  device_->SetTexture(0, nullptr);
  return D3D_OK;
}

HRESULT ID3DXLine::End() {
  if (!begun_) return D3DERR_INVALIDCALL;
  begun_ = false;
  if (textureOk_) device_->SetTexture(0, texture_);
  // Released only after SetTexture, so the texture stays alive while it is bound again.
  if (texture_) texture_->Release();
  texture_ = nullptr;
  if (fvfOk_) device_->SetFVF(fvf_);
  for (int i = savedCount_ - 1; i >= 0; --i) {
    if (saved_[i].ok) device_->SetRenderState(saved_[i].state, saved_[i].value);
  }
  return D3D_OK;
}

HRESULT ID3DXLine::Draw(const D3DXVECTOR2* points, DWORD count, D3DCOLOR colour) {
  using namespace detail_d3dx_line;
  if (!device_ || lost_ || !points || count < 2) return D3DERR_INVALIDCALL;
  const bool own = !begun_;
  if (own && FAILED(Begin())) return D3DERR_INVALIDCALL;
  std::vector<LineVertex> v;
  // Same colour with zero alpha, so the antialiased edge fades in opacity only.
  const D3DCOLOR clear = colour & 0x00FFFFFFu;
  const float half = width_ * 0.5f;
  for (DWORD i = 0; i + 1 < count; ++i) {
    const float ax = points[i].x, ay = points[i].y, bx = points[i + 1].x, by = points[i + 1].y;
    const float dx = bx - ax, dy = by - ay;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Skips repeated points, which have no direction and would divide by zero; the negated test
    // also skips a NaN length.
    if (!(len > 0.0f)) continue;
    const float nx = -dy / len, ny = dx / len;  // unit normal
    // The falloff is centred on the nominal edge. Width 3 gives half 1.5, core 1 and an outer edge
    // at 2; width 1 gives core 0, so only the two fading strips are drawn.
    const float core = antialias_ ? std::max(half - 0.5f, 0.0f) : half;
    // Shifts both end points by d along the normal; a negative d gives the other side.
    auto edge = [&](float d, float out[2][2]) {
      out[0][0] = ax + nx * d, out[0][1] = ay + ny * d;
      out[1][0] = bx + nx * d, out[1][1] = by + ny * d;
    };
    float in_pos[2][2], in_neg[2][2];
    edge(core, in_pos);
    edge(-core, in_neg);
    const float body[4][2] = {{in_neg[0][0], in_neg[0][1]},
                              {in_neg[1][0], in_neg[1][1]},
                              {in_pos[1][0], in_pos[1][1]},
                              {in_pos[0][0], in_pos[0][1]}};
    if (core > 0.0f) Quad(v, body, {colour, colour, colour, colour});
    if (antialias_) {
      const float fall = core + 1.0f;
      float out_pos[2][2], out_neg[2][2];
      edge(fall, out_pos);
      edge(-fall, out_neg);
      const float top[4][2] = {{in_pos[0][0], in_pos[0][1]},
                               {in_pos[1][0], in_pos[1][1]},
                               {out_pos[1][0], out_pos[1][1]},
                               {out_pos[0][0], out_pos[0][1]}};
      const float bottom[4][2] = {{in_neg[0][0], in_neg[0][1]},
                                  {in_neg[1][0], in_neg[1][1]},
                                  {out_neg[1][0], out_neg[1][1]},
                                  {out_neg[0][0], out_neg[0][1]}};
      Quad(v, top, {colour, colour, clear, clear});
      Quad(v, bottom, {colour, colour, clear, clear});
    }
  }
  HRESULT hr = D3D_OK;
  // When all points coincide there is nothing to draw, and the call still succeeds.
  if (!v.empty()) {
    hr = device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(), sizeof(LineVertex));
  }
  if (own) End();
  return hr;
}

HRESULT ID3DXLine::DrawTransform(const D3DXVECTOR3* points, DWORD count, const D3DXMATRIX* transform,
                                 D3DCOLOR colour) {
  if (!device_ || !points || !transform || count < 2) return D3DERR_INVALIDCALL;
  D3DVIEWPORT9 viewport{};
  if (FAILED(device_->GetViewport(&viewport))) return D3DERR_INVALIDCALL;
  std::vector<D3DXVECTOR2> screen(count);
  const auto& m = transform->m;
  for (DWORD i = 0; i < count; ++i) {
    const D3DXVECTOR3& p = points[i];
    const float x = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0];
    const float y = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1];
    const float w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
    // A w of zero is replaced by 1 to avoid the division.
    const float iw = w != 0.0f ? 1.0f / w : 1.0f;
    // Maps -1..1 to the viewport: 0.5 in an 800 wide viewport at X 0 gives 1.5 * 800 * 0.5 = 600.
    // Below, y is flipped because screen y grows downwards.
    screen[i].x = static_cast<float>(viewport.X) + (1.0f + x * iw) * static_cast<float>(viewport.Width) * 0.5f;
    screen[i].y = static_cast<float>(viewport.Y) + (1.0f - y * iw) * static_cast<float>(viewport.Height) * 0.5f;
  }
  return Draw(screen.data(), count, colour);
}

HRESULT ID3DXLine::OnLostDevice() {
  // An open bracket is closed here, so Begin can succeed again after the reset.
  if (begun_) End();
  lost_ = true;
  return D3D_OK;
}

HRESULT ID3DXLine::OnResetDevice() {
  lost_ = false;
  return D3D_OK;
}

HRESULT D3DXCreateLine(IDirect3DDevice9* device, ID3DXLine** line) {
  if (!line) return D3DERR_INVALIDCALL;
  *line = nullptr;
  if (!device) return D3DERR_INVALIDCALL;
  *line = new ID3DXLine(device);
  return D3D_OK;
}
