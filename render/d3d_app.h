#pragma once
// The device wrapper: creating the Direct3D object and device, logging what
// they are, the device reset with its callbacks and the stand-alone surfaces
// that survive resets; the cached transforms live in render/d3d_transform.h.
#include <cstdint>

#include "render/d3d.h"
#include "vlib/d3dx_math.h"

class D3DApplication {
 public:
  // Creates the object and publishes it in g_d3dApp (an existing one is
  // destroyed first). False (and no object) when Direct3D cannot be made.
  // The 9-on-12 entry point does not exist here, so the preference is moot.
  static bool Create(bool prefer9On12);
  // Releases everything and frees the object; the caller clears g_d3dApp.
  void Destroy();
  HRESULT QueryAdapter(UINT adapter, D3DDEVTYPE type);
  // present null keeps the stored present parameters.
  HRESULT SetDevice(const D3DPRESENT_PARAMETERS* present, D3DDEVTYPE type);
  HRESULT Reset(const D3DPRESENT_PARAMETERS* present);

  IDirect3D9Ex* d3d = nullptr;
  IDirect3DDevice9Ex* device = nullptr;
  IDirect3DSurface9* surface = nullptr;  // released before every reset and on destruction
  UINT adapter = 0;
  D3DPRESENT_PARAMETERS present{};
  D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
  std::uint32_t modeFlags = 0;  // bit 0: full-screen X8R8G8B8 works; bit 1: windowed desktop format works
  D3DCAPS9 caps{};
  D3DADAPTER_IDENTIFIER9 identifier{};
  // Cached camera and transforms (render/d3d_transform.h).
  float fovY = 0.0f, aspect = 0.0f, zNear = 0.0f, zFar = 0.0f;
  float eye[3] = {}, lookAt[3] = {}, up[3] = {};
  D3DXMATRIX world, view, projection;
  D3DVIEWPORT9 viewport{};
  float viewDir[3] = {};
  float pixelsPerUnit = 0.0f;
  D3DXMATRIX viewportMatrix;
  D3DXMATRIX viewProj;
  D3DXMATRIX viewProjViewport;
  D3DXMATRIX* inverseValid = nullptr;  // &inverseViewProjViewport, null when singular
  D3DXMATRIX inverseViewProjViewport;

 private:
  D3DApplication() = default;
  ~D3DApplication() = default;
  D3DDISPLAYMODEEX FullscreenMode() const;
};

// The one object; null while none exists.
extern D3DApplication* g_d3dApp;

// Logs the current display mode, back buffer and depth buffer.
void LogDisplayMode();
// Logs the texture memory the device has left and, row by row, the video
// memory the driver reports ("%-24s: total(free: free)", or the error text
// where it reports nothing).
void D3D_DispInfo();

// Reset callbacks: phase 0 (ok 0) before the reset, phase 1 after it with
// ok 1 when the reset and every restore succeeded.
using DeviceResetCallback = void (*)(int phase, int ok, void* context);
void AddDeviceResetCallback(DeviceResetCallback function, void* context);
// Removes the first pair equal in both values: 1 when one was removed, else 0.
int RemoveDeviceResetCallback(DeviceResetCallback function, void* context);

// The enumerator name of a format without "D3DFMT_" ("Unknown" for others)
// and its bits per pixel (bits may be null).
const char* D3DFormatName(D3DFORMAT format, UINT* bits);

// The failure lines of the rendering layer: "label: error text" and
// "label: error text \"name\"" ("no name" when name is null).
void LogFailure(const char* label, HRESULT hr);
void LogNamedFailure(const char* label, HRESULT hr, const char* name);

// Resource kinds that other parts of the rendering layer keep on their own
// lists; the reset and Destroy reach them through these hooks, in the order
// effects, (surfaces), planes, textures for losing and effects, textures,
// planes, (surfaces) for restoring.
enum class DeviceResourceKind { Effects, Planes, Textures, Fonts, Meshes, ImageCache, Count };
struct DeviceResourceHooks {
  void (*lose)() = nullptr;         // release device objects before a reset
  HRESULT (*restore)() = nullptr;   // recreate them after it (stops the reset at a failure)
  void (*releaseAll)() = nullptr;   // Destroy: drop every object of the kind
};
void SetDeviceResourceHooks(DeviceResourceKind kind, const DeviceResourceHooks& hooks);

// A stand-alone surface that survives device resets.
class D3DSurface {
 public:
  D3DSurface();  // reference count 1, on the surface list
  int Release();  // remaining count; the record is deleted at zero
  int AddRef() { return ++refCount; }

  // The creators: make the surface, read its description, set the kind
  // field. Failures are logged with the given label and the record's name.
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                             DWORD quality, BOOL lockable, const char* label);
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                    DWORD quality, BOOL discard, const char* label);
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, const char* label);
  void SetName(const char* text);

  int refCount = 1;
  char* name = nullptr;
  IDirect3DSurface9* surface = nullptr;
  D3DSURFACE_DESC desc{};
  int lockable = -1;  // -1: not a render target
  int discard = -1;   // -1: not a depth-stencil surface

 private:
  ~D3DSurface();
  HRESULT Adopt(IDirect3DSurface9* s, HRESULT hr, const char* label);
  friend class D3DApplication;
  friend HRESULT RestoreSurfaces();
};

// Surface-list passes of the reset (exposed for tests).
void LoseSurfaces();
HRESULT RestoreSurfaces();
