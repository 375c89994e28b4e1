// The recording null back end: every resource lives in memory, states are
// stored by the shared core, clears and copies really happen on the memory
// surfaces, draws and presentation are only recorded.
#include "sys/gfx/backends.h"
#include "sys/gfx/device_core.h"

namespace sys::gfx {

using namespace d3d9;

namespace {

class NullDevice final : public DeviceCore {
 public:
  using DeviceCore::DeviceCore;
  ~NullDevice() override { Shutdown(); }

 protected:
  bool InMemory(D3DPOOL) const override { return true; }
  HRESULT ClearNative(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z,
                      DWORD stencil) override {
    return ClearMemory(count, rects, flags, colour, z, stencil);
  }
  HRESULT DrawNative(const DrawCall&) override { return D3D_OK; }
  HRESULT PresentNative() override { return D3D_OK; }
};

}  // namespace

HRESULT CreateNullDevice(const D3DCAPS9& caps, const D3DDISPLAYMODE& desktop, D3DPRESENT_PARAMETERS* present,
                         IDirect3DDevice9** out) {
  auto* d = new NullDevice(caps, desktop);
  HRESULT hr = d->Initialise(*present);
  if (FAILED(hr)) {
    d->Release();
    return hr;
  }
  *out = d;
  return D3D_OK;
}

}  // namespace sys::gfx
