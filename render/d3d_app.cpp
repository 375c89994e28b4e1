/*
 * Runs the life of the Direct3D 9Ex objects: Create makes the interface, SetDevice the device,
 * Reset changes its presentation, and Destroy takes everything down. D3DSurface objects enter a
 * global list when constructed, which lets LoseSurfaces and RestoreSurfaces free and rebuild the
 * default-pool ones around a reset. Other resource kinds join in through hooks, and other code
 * through reset callbacks. The surface list is guarded by ResourceLock, while the callback list
 * and the hooks take no lock of their own.
 */
#include "render/d3d_app.h"

#include <cstdlib>
#include <cstring>
#include <list>
#include <utility>
#include <vector>

#include "platform/error_text.h"
#include "platform/log.h"
#include "platform/system_library.h"
#include "render/d3d_transform.h"
#include "render/mesh_hierarchy.h"
#include "render/resource_lock.h"
#include "render/shell_values.h"
#include "sys/gfx/direct3d.h"

// Null until Create. Destroy deletes the object but does not clear this pointer, so whoever calls
// Destroy has to null it, as Create does.
D3DApplication* g_d3dApp = nullptr;

// SetDevice reads this window and the adapter number below on each call, so both have to be set
// beforehand.
HWND MainWindowHandle = nullptr;
UINT AdapterSetting = 0;

// Recursive because holders call each other: Reset keeps it while LoseSurfaces and RestoreSurfaces
// take it again, which would deadlock on a plain mutex. As a function static it exists from the
// first use, even when that comes from another static's constructor.
std::recursive_mutex& ResourceLock() {
  static std::recursive_mutex lock;
  return lock;
}

namespace {

// Never destroyed: a callback may be removed from a static's destructor.
std::list<std::pair<DeviceResetCallback, void*>>& ResetCallbacks() {
  static auto* list = new std::list<std::pair<DeviceResetCallback, void*>>;
  return *list;
}

// Raw pointers that hold no reference; a surface leaves the list in its last Release. Touch the
// list only under ResourceLock.
std::list<D3DSurface*>& SurfaceList() {
  static std::list<D3DSurface*> list;
  return list;
}

// One slot for each kind, indexed by the enum value, so Count itself must not be passed. Users
// test a hook before calling it, and a kind without hooks is simply passed over.
DeviceResourceHooks& Hooks(DeviceResourceKind kind) {
  static DeviceResourceHooks hooks[static_cast<int>(DeviceResourceKind::Count)];
  return hooks[static_cast<int>(kind)];
}

// Phase 0 comes before resources are freed and phase 1 after the reset attempt; ok says something
// only in phase 1. Since the calls run from a copy, a callback that an earlier one unregisters in
// the same pass is still called.
void CallResetCallbacks(int phase, int ok) {
  // A copy, so that a callback may unregister itself.
  const std::vector<std::pair<DeviceResetCallback, void*>> calls(ResetCallbacks().begin(), ResetCallbacks().end());
  for (const auto& [function, context] : calls) function(phase, ok, context);
}

// Allocated with malloc to match the std::free in SetName and Release. The length includes the
// terminator: "abc" takes 4 bytes. Null comes back for null text and when memory runs out.
char* CopyText(const char* text) {
  if (!text) return nullptr;
  const std::size_t n = std::strlen(text) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (p) std::memcpy(p, text, n);
  return p;
}

}  // namespace

void LogFailure(const char* label, HRESULT hr) {
  LogPrintf("%s: %s", label, GetErrorText(static_cast<std::uint32_t>(hr)));
}

void LogNamedFailure(const char* label, HRESULT hr, const char* name) {
  LogPrintf("%s: %s \"%s\"", label, GetErrorText(static_cast<std::uint32_t>(hr)), name ? name : "no name");
}

void SetDeviceResourceHooks(DeviceResourceKind kind, const DeviceResourceHooks& hooks) { Hooks(kind) = hooks; }

// --- Formats ---

const char* D3DFormatName(D3DFORMAT format, UINT* bits) {
  struct Entry {
    D3DFORMAT format;
    const char* name;
    UINT bits;
  };
  // A size of 0 means that no figure is given, as for the DXT formats. An unlisted format also
  // reports 0, so only the name "Unknown" tells the two apart.
  static constexpr Entry kTable[] = {
      {D3DFMT_R8G8B8, "R8G8B8", 24},
      {D3DFMT_A8R8G8B8, "A8R8G8B8", 32},
      {D3DFMT_X8R8G8B8, "X8R8G8B8", 32},
      {D3DFMT_R5G6B5, "R5G6B5", 16},
      {D3DFMT_X1R5G5B5, "X1R5G5B5", 16},
      {D3DFMT_A1R5G5B5, "A1R5G5B5", 16},
      {D3DFMT_A4R4G4B4, "A4R4G4B4", 16},
      {D3DFMT_R3G3B2, "R3G3B2", 8},
      {D3DFMT_A8, "A8", 8},
      {D3DFMT_A8R3G3B2, "A8R3G3B2", 16},
      {D3DFMT_X4R4G4B4, "X4R4G4B4", 16},
      {D3DFMT_A2B10G10R10, "A2B10G10R10", 32},
      {D3DFMT_A8B8G8R8, "A8B8G8R8", 32},
      {D3DFMT_X8B8G8R8, "X8B8G8R8", 32},
      {D3DFMT_G16R16, "G16R16", 32},
      {D3DFMT_A2R10G10B10, "A2R10G10B10", 32},
      {D3DFMT_A16B16G16R16, "A16B16G16R16", 64},
      {D3DFMT_A8P8, "A8P8", 16},
      {D3DFMT_P8, "P8", 8},
      {D3DFMT_L8, "L8", 8},
      {D3DFMT_A8L8, "A8L8", 16},
      {D3DFMT_A4L4, "A4L4", 8},
      {D3DFMT_V8U8, "V8U8", 16},
      {D3DFMT_L6V5U5, "L6V5U5", 16},
      {D3DFMT_X8L8V8U8, "X8L8V8U8", 32},
      {D3DFMT_Q8W8V8U8, "Q8W8V8U8", 32},
      {D3DFMT_V16U16, "V16U16", 32},
      {D3DFMT_A2W10V10U10, "A2W10V10U10", 32},
      {D3DFMT_D16_LOCKABLE, "D16_LOCKABLE", 16},
      {D3DFMT_D32, "D32", 32},
      {D3DFMT_D15S1, "D15S1", 16},
      {D3DFMT_D24S8, "D24S8", 32},
      {D3DFMT_D24X8, "D24X8", 32},
      {D3DFMT_D24X4S4, "D24X4S4", 32},
      {D3DFMT_D16, "D16", 16},
      {D3DFMT_L16, "L16", 16},
      {D3DFMT_D32F_LOCKABLE, "D32F_LOCKABLE", 32},
      {D3DFMT_D24FS8, "D24FS8", 32},
      {D3DFMT_VERTEXDATA, "VERTEXDATA", 0},
      {D3DFMT_INDEX16, "INDEX16", 16},
      {D3DFMT_INDEX32, "INDEX32", 32},
      {D3DFMT_Q16W16V16U16, "Q16W16V16U16", 64},
      {D3DFMT_R16F, "R16F", 16},
      {D3DFMT_G16R16F, "G16R16F", 32},
      {D3DFMT_A16B16G16R16F, "A16B16G16R16F", 64},
      {D3DFMT_R32F, "R32F", 32},
      {D3DFMT_G32R32F, "G32R32F", 64},
      {D3DFMT_A32B32G32R32F, "A32B32G32R32F", 128},
      {D3DFMT_CxV8U8, "CxV8U8", 16},
      {D3DFMT_MULTI2_ARGB8, "MULTI2_ARGB8", 0},
      {D3DFMT_DXT1, "DXT1", 0},
      {D3DFMT_DXT2, "DXT2", 0},
      {D3DFMT_DXT3, "DXT3", 0},
      {D3DFMT_DXT4, "DXT4", 0},
      {D3DFMT_DXT5, "DXT5", 0},
      {D3DFMT_YUY2, "YUY2", 0},
      {D3DFMT_UYVY, "UYVY", 0},
      {D3DFMT_G8R8_G8B8, "G8R8_G8B8", 32},
      {D3DFMT_R8G8_B8G8, "R8G8_B8G8", 32},
  };
  for (const Entry& e : kTable) {
    if (e.format == format) {
      if (bits) *bits = e.bits;
      return e.name;
    }
  }
  if (bits) *bits = 0;
  return "Unknown";
}

// --- Reset callbacks ---

void AddDeviceResetCallback(DeviceResetCallback function, void* context) {
  // Duplicates are kept: a pair added twice is called twice and needs two removals.
  ResetCallbacks().emplace_back(function, context);
}

int RemoveDeviceResetCallback(DeviceResetCallback function, void* context) {
  auto& list = ResetCallbacks();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first == function && it->second == context) {
      // Leaves at once, since erase invalidates the iterator. Only the first match goes, and
      // function and context must both be equal.
      list.erase(it);
      return 1;
    }
  }
  return 0;
}

// --- D3DSurface ---

D3DSurface::D3DSurface() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  SurfaceList().push_back(this);
}

D3DSurface::~D3DSurface() = default;

// The last Release deletes the object, so a D3DSurface must be created with new. It leaves the
// list under the lock before the delete, so LoseSurfaces and RestoreSurfaces do not meet a dead
// pointer. The destructor frees nothing; all cleanup is here.
int D3DSurface::Release() {
  // Copied to a local because refCount is gone once the object is deleted.
  const int left = --refCount;
  if (left == 0) {
    std::lock_guard<std::recursive_mutex> lock(ResourceLock());
    if (surface) surface->Release();
    surface = nullptr;
    std::free(name);
    name = nullptr;
    SurfaceList().remove(this);
    delete this;
  }
  return left;
}

void D3DSurface::SetName(const char* text) {
  std::free(name);
  name = CopyText(text);
}

// Takes over the caller's reference to s. When hr is a failure the former surface and its
// description stay as they were. The description is stored because RestoreSurfaces rebuilds from
// it after the surface itself is gone.
HRESULT D3DSurface::Adopt(IDirect3DSurface9* s, HRESULT hr, const char* label) {
  if (FAILED(hr)) {
    LogNamedFailure(label, hr, name);
    return hr;
  }
  if (surface) surface->Release();
  surface = s;
  hr = surface->GetDesc(&desc);
  if (FAILED(hr)) LogNamedFailure(label, hr, name);
  return hr;
}

HRESULT D3DSurface::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                       DWORD quality, BOOL lock, const char* label) {
  if (!g_d3dApp || !g_d3dApp->device) return E_FAIL;
  std::lock_guard<std::recursive_mutex> guard(ResourceLock());
  IDirect3DSurface9* s = nullptr;
  HRESULT hr = g_d3dApp->device->CreateRenderTarget(width, height, format, ms, quality, lock, &s, nullptr);
  hr = Adopt(s, hr, label);
  if (SUCCEEDED(hr)) {
    // lockable and discard also record what kind of surface this is. A lockable other than -1
    // means a render target, a discard other than -1 a depth surface, and -1 in both a plain one.
    // RestoreSurfaces picks its create call by this, so each create function must set both.
    lockable = lock;
    discard = -1;
  }
  return hr;
}

HRESULT D3DSurface::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                              DWORD quality, BOOL disc, const char* label) {
  if (!g_d3dApp || !g_d3dApp->device) return E_FAIL;
  std::lock_guard<std::recursive_mutex> guard(ResourceLock());
  IDirect3DSurface9* s = nullptr;
  HRESULT hr = g_d3dApp->device->CreateDepthStencilSurface(width, height, format, ms, quality, disc, &s, nullptr);
  hr = Adopt(s, hr, label);
  if (SUCCEEDED(hr)) {
    // The BOOL is kept as given, so the rebuilt depth surface gets the same discard setting.
    discard = disc;
    lockable = -1;
  }
  return hr;
}

HRESULT D3DSurface::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                const char* label) {
  if (!g_d3dApp || !g_d3dApp->device) return E_FAIL;
  std::lock_guard<std::recursive_mutex> guard(ResourceLock());
  IDirect3DSurface9* s = nullptr;
  HRESULT hr = g_d3dApp->device->CreateOffscreenPlainSurface(width, height, format, pool, &s, nullptr);
  hr = Adopt(s, hr, label);
  if (SUCCEEDED(hr)) lockable = discard = -1;
  return hr;
}

// Only the Direct3D surface is dropped. The wrapper and its description stay, so pointers to the
// D3DSurface remain valid, with surface null until RestoreSurfaces succeeds.
void LoseSurfaces() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  for (D3DSurface* s : SurfaceList()) {
    if (s->surface && s->desc.Pool == D3DPOOL_DEFAULT) {
      s->surface->Release();
      s->surface = nullptr;
    }
  }
}

HRESULT RestoreSurfaces() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  if (!g_d3dApp || !g_d3dApp->device) return E_FAIL;
  IDirect3DDevice9Ex* device = g_d3dApp->device;
  for (D3DSurface* s : SurfaceList()) {
    // Surfaces that still exist are passed over, so a repeated call creates nothing twice. A
    // rebuilt surface has the old size and format but not the old pixels.
    if (s->desc.Pool != D3DPOOL_DEFAULT || s->surface) continue;
    const D3DSURFACE_DESC& d = s->desc;
    HRESULT hr;
    if (s->lockable != -1) {
      hr = device->CreateRenderTarget(d.Width, d.Height, d.Format, d.MultiSampleType, d.MultiSampleQuality,
                                      s->lockable, &s->surface, nullptr);
    } else if (s->discard != -1) {
      hr = device->CreateDepthStencilSurface(d.Width, d.Height, d.Format, d.MultiSampleType, d.MultiSampleQuality,
                                             s->discard, &s->surface, nullptr);
    } else {
      hr = device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_DEFAULT, &s->surface, nullptr);
    }
    if (FAILED(hr)) {
      // Null marks it as still lost, so a later call tries it again. The walk stops at the first
      // failure, and surfaces further down the list stay lost as well.
      s->surface = nullptr;
      LogNamedFailure("D3DSurface::Restore", hr, s->name);
      return hr;
    }
  }
  return D3D_OK;
}

// --- D3DApplication ---

bool D3DApplication::Create(bool /*prefer9On12*/) {
  // A second Create replaces the first application together with its device and resources.
  if (g_d3dApp) {
    g_d3dApp->Destroy();
    g_d3dApp = nullptr;
  }
  auto* app = new D3DApplication();
  g_d3dApp = app;
  IDirect3D9Ex* d3d = nullptr;
  const HRESULT hr = Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d);
  if (FAILED(hr) || !d3d) {
    // Destroy also deletes app, so only the global pointer is left to clear.
    app->Destroy();
    g_d3dApp = nullptr;
    return false;
  }
  app->d3d = d3d;
  return true;
}

// Fills caps, adapter and deviceType for SetDevice. In modeFlags, bit 0 says that X8R8G8B8 works
// full screen and bit 1 that the desktop's format works in a window. A missing full-screen mode is
// no error, but a failed windowed check fails the call.
HRESULT D3DApplication::QueryAdapter(UINT adapterIndex, D3DDEVTYPE type) {
  HRESULT hr = d3d->GetDeviceCaps(adapterIndex, type, &caps);
  if (FAILED(hr)) {
    LogFailure("", hr);
    return hr;
  }
  D3DDISPLAYMODE mode{};
  hr = d3d->GetAdapterDisplayMode(adapterIndex, &mode);
  if (FAILED(hr)) {
    LogFailure("", hr);
    return hr;
  }
  if (SUCCEEDED(d3d->CheckDeviceType(adapterIndex, type, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE))) modeFlags |= 1;
  hr = d3d->CheckDeviceType(adapterIndex, type, mode.Format, mode.Format, TRUE);
  adapter = adapterIndex;
  deviceType = type;
  if (FAILED(hr)) {
    LogFailure("", hr);
    return hr;
  }
  modeFlags |= 2;
  return hr;
}

D3DDISPLAYMODEEX D3DApplication::FullscreenMode() const {
  // The first member is the structure's own size: six four-byte fields make 24.
  return {24, present.BackBufferWidth, present.BackBufferHeight, present.FullScreen_RefreshRateInHz,
          present.BackBufferFormat, D3DSCANLINEORDERING_UNKNOWN};
}

HRESULT D3DApplication::SetDevice(const D3DPRESENT_PARAMETERS* newPresent, D3DDEVTYPE type) {
  static const char* kLabel = "D3DApp::SetDevice";
  HWND focus = MainWindowHandle;
  const UINT adapterIndex = AdapterSetting;
  // Null keeps the parameters of the previous call.
  if (newPresent) present = *newPresent;
  if (device) {
    device->Release();
    device = nullptr;
  }
  HRESULT hr = QueryAdapter(adapterIndex, type);
  if (FAILED(hr)) {
    LogFailure(kLabel, hr);
    return hr;
  }
  // The comparison is strict: vertex shader 1.1 still gets software processing, 2.0 gets hardware
  // if the device also transforms and lights.
  const bool hardware = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) && caps.VertexShaderVersion > D3DVS_VERSION(1, 1);
  const DWORD flags = hardware ? 0x46 : 0x26;
  const char* behaviour = hardware ? "Hardware vp" : "Software vp";
  D3DDISPLAYMODEEX mode = FullscreenMode();
  // The display mode is passed only for full screen; a windowed device takes null. present goes in
  // by address because the runtime may fill in members such as a zero back buffer size, and the
  // viewport below uses the result.
  hr = d3d->CreateDeviceEx(adapterIndex, type, focus, flags, &present, present.Windowed ? nullptr : &mode, &device);
  if (FAILED(hr)) {
    device = nullptr;
    LogFailure(kLabel, hr);
    return hr;
  }
  adapter = adapterIndex;
  // From here on an error is returned with the device already in place, so a failed result does
  // not mean that device is null.
  hr = d3d->GetAdapterIdentifier(adapter, 0, &identifier);
  if (FAILED(hr)) {
    LogFailure(kLabel, hr);
    return hr;
  }
  LogPrintf("Display Driver Name: %s", identifier.Description);
  LogPrintf("Driver File Name: %s", identifier.Driver);
  // The version is four 16-bit words, highest first: 0x001F000F000E0BB8 prints as 31.15.14.3000.
  const auto v = static_cast<std::uint64_t>(identifier.DriverVersion);
  LogPrintf("Driver Version: %d.%02d.%02d.%04d", static_cast<int>((v >> 48) & 0xFFFF),
            static_cast<int>((v >> 32) & 0xFFFF), static_cast<int>((v >> 16) & 0xFFFF), static_cast<int>(v & 0xFFFF));
  if (identifier.WHQLLevel != 0) LogPrintf("WHQL Certified.");
  const char* typeName = type == D3DDEVTYPE_HAL ? "HAL" : type == D3DDEVTYPE_REF ? "REF"
                                                      : type == D3DDEVTYPE_NULLREF ? "NULLREF" : "Unknown";
  LogPrintf("Device Type: %s", typeName);
  LogPrintf("Behavior: %s", behaviour);
  LogPrintf("Pixel Shader: %d.%d", D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion),
            D3DSHADER_VERSION_MINOR(caps.PixelShaderVersion));
  LogPrintf("Vertex Shader: %d.%d", D3DSHADER_VERSION_MAJOR(caps.VertexShaderVersion),
            D3DSHADER_VERSION_MINOR(caps.VertexShaderVersion));
  // This device never runs over Direct3D 12.
  LogPrintf("Backend: Direct3D %d", 9);
  D3DDISPLAYMODE desktop{};
  hr = d3d->GetAdapterDisplayMode(adapter, &desktop);
  if (FAILED(hr)) {
    LogFailure(kLabel, hr);
    return hr;
  }
  UINT bits = 0;
  D3DFormatName(desktop.Format, &bits);
  if (desktop.RefreshRate) {
    LogPrintf("Desktop: %dx%dx%d(%dHz)", desktop.Width, desktop.Height, bits, desktop.RefreshRate);
  } else {
    LogPrintf("Desktop: %dx%dx%d", desktop.Width, desktop.Height, bits);
  }
  // Covers the whole back buffer with the full depth range.
  const D3DVIEWPORT9 vp{0, 0, present.BackBufferWidth, present.BackBufferHeight, 0.0f, 1.0f};
  hr = SetDeviceViewport(&vp);
  LogDisplayMode();
  return hr;
}

void LogDisplayMode() {
  if (!g_d3dApp || !g_d3dApp->device) return;
  IDirect3DDevice9Ex* device = g_d3dApp->device;
  const D3DPRESENT_PARAMETERS& p = g_d3dApp->present;
  D3DDISPLAYMODE mode{};
  if (SUCCEEDED(device->GetDisplayMode(0, &mode))) {
    UINT bits = 0;
    D3DFormatName(mode.Format, &bits);
    LogPrintf(p.Windowed ? "\r\nChanged windowed mode: %dx%dx%d:%dHz" : "\r\nChanged fullscreen mode: %dx%dx%d:%dHz",
              p.BackBufferWidth, p.BackBufferHeight, bits, mode.RefreshRate);
  }
  IDirect3DSurface9* s = nullptr;
  D3DSURFACE_DESC d{};
  if (SUCCEEDED(device->GetRenderTarget(0, &s))) {
    if (SUCCEEDED(s->GetDesc(&d))) LogPrintf("Back Buffer:  %dx%d(%s)", d.Width, d.Height, D3DFormatName(d.Format, nullptr));
    // GetRenderTarget added a reference, which must be given back; one left over would keep the
    // back buffer alive. The depth surface below is handled the same way.
    s->Release();
  }
  if (p.EnableAutoDepthStencil && SUCCEEDED(device->GetDepthStencilSurface(&s))) {
    if (SUCCEEDED(s->GetDesc(&d))) LogPrintf("Depth Buffer: %dx%d(%s)", d.Width, d.Height, D3DFormatName(d.Format, nullptr));
    s->Release();
  }
}

void D3D_DispInfo() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  if (g_d3dApp && g_d3dApp->device) {
    LogPrintf("\r\n%-24s: %s", "AvailableTextureMem", ByteCountText(g_d3dApp->device->GetAvailableTextureMem()));
  }
  struct Row {
    const char* name;
    sys::gfx::VideoMemoryKind kind;
  };
  const Row rows[] = {{"Video Memory", sys::gfx::VideoMemoryKind::All},
                      {"Local Video Memory", sys::gfx::VideoMemoryKind::Local},
                      {"Non-Local Video Memory", sys::gfx::VideoMemoryKind::NonLocal},
                      {"Texture Memory", sys::gfx::VideoMemoryKind::Texture}};
  for (const Row& row : rows) {
    std::uint64_t total = 0, free = 0;
    const HRESULT hr = sys::gfx::QueryVideoMemory(row.kind, &total, &free);
    // A failed query puts its error text in the row, and the other rows are still printed.
    if (SUCCEEDED(hr)) {
      LogPrintf("%-24s: %s(free: %s)", row.name, ByteCountText(total), ByteCountText(free));
    } else {
      LogPrintf("%-24s: %s", row.name, GetErrorText(static_cast<std::uint32_t>(hr)));
    }
  }
  // Taken and let go: whoever holds the mesh lists finishes first.
  varune::critical_section_lock_t meshes(MeshRegistryLock());
}

HRESULT D3DApplication::Reset(const D3DPRESENT_PARAMETERS* newPresent) {
  static const char* kLabel = "D3DApplication::Reset";
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  if (!device) return E_FAIL;
  HRESULT hr = device->TestCooperativeLevel();
  // Returns before the phase 0 callbacks, so a lost device leaves resources untouched and callers
  // can simply try again later.
  if (hr == D3DERR_DEVICELOST) {
    LogFailure(kLabel, hr);
    return hr;
  }
  // Callbacks go first, while the resources they may want to let go still exist. Planes are then
  // lost before textures and, further down, restored after them, so the plane hooks run on the
  // side of the reset where the texture hooks have not yet lost, or have already restored, their
  // resources.
  CallResetCallbacks(0, 0);
  if (auto lose = Hooks(DeviceResourceKind::Effects).lose) lose();
  LoseSurfaces();
  if (auto lose = Hooks(DeviceResourceKind::Planes).lose) lose();
  if (auto lose = Hooks(DeviceResourceKind::Textures).lose) lose();
  if (surface) {
    surface->Release();
    surface = nullptr;
  }
  if (newPresent) present = *newPresent;
  D3DDISPLAYMODEEX mode = FullscreenMode();
  hr = device->ResetEx(&present, present.Windowed ? nullptr : &mode);
  if (SUCCEEDED(hr)) {
    const DeviceResourceKind order[] = {DeviceResourceKind::Effects, DeviceResourceKind::Textures,
                                        DeviceResourceKind::Planes};
    for (DeviceResourceKind k : order) {
      if (auto restore = Hooks(k).restore) {
        hr = restore();
        // The first failure ends the restoring: later kinds and the surfaces are not attempted,
        // and hr carries the error to the log and the caller.
        if (FAILED(hr)) break;
      }
    }
    if (SUCCEEDED(hr)) hr = RestoreSurfaces();
  }
  int ok = 0;
  if (SUCCEEDED(hr)) {
    LogDisplayMode();
    ok = 1;
  } else {
    LogFailure(kLabel, hr);
  }
  // Sent after a failure too, with ok 0, so that a callback that let go in phase 0 also hears how
  // the reset ended.
  CallResetCallbacks(1, ok);
  return hr;
}

void D3DApplication::Destroy() {
  std::lock_guard<std::recursive_mutex> outer(ResourceLock());
  std::lock_guard<std::recursive_mutex> inner(ResourceLock());
  // Resources go before the device, and the device before the interface that made it. The surface
  // loop drops one reference at a time until the list is empty: a surface with three references
  // takes three rounds. Anyone still holding a D3DSurface is then left with a deleted object.
  if (auto release = Hooks(DeviceResourceKind::Fonts).releaseAll) release();
  if (auto release = Hooks(DeviceResourceKind::Meshes).releaseAll) release();
  if (auto release = Hooks(DeviceResourceKind::Effects).releaseAll) release();
  while (!SurfaceList().empty()) SurfaceList().front()->Release();
  if (auto release = Hooks(DeviceResourceKind::Planes).releaseAll) release();
  if (auto release = Hooks(DeviceResourceKind::Textures).releaseAll) release();
  if (auto release = Hooks(DeviceResourceKind::ImageCache).releaseAll) release();
  if (surface) surface->Release();
  surface = nullptr;
  if (device) device->Release();
  device = nullptr;
  if (d3d) d3d->Release();
  d3d = nullptr;
  // The object must come from new, as in Create. The two guards unlock after this delete, which
  // works because the mutex is a function static and not a member.
  delete this;
}
