#pragma once
// Choosing the device back end, and the test seams of the device layer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sys/gfx/d3d9.h"

namespace sys::gfx {

enum class Backend {
  OpenGL,  // OpenGL 3.3 core in an SDL window, or headless over EGL surfaceless
  Null,    // records every call, stores every state, draws nothing
};

// The back end that Direct3DCreate9Ex creates. Default OpenGL; the
// environment variable VARUNE_GFX=null selects the null back end.
void SelectBackend(Backend backend);
Backend SelectedBackend();

// What was drawn into the back buffer so far this frame, as a 64-bit
// signature: two moments with the same signature have the same back
// buffer pixels, without a read-back. The frame begins at Present (and at
// the device's start or Reset); the signature is known from a clear of the
// whole back buffer on, while the first render target is the back buffer,
// and holds every clear, draw and copy into the back buffer since the
// frame began with what they read: every state, the vertex bytes (or
// buffers by object and generation), the textures bound by object and
// content generation (bumped by every upload, lock, update, copy, fill,
// clear or draw into them), the viewport, scissor rectangle, targets and
// effect program with its values. Empty ("unknown") on the null device,
// while no caller wants it (below), before such a clear, and for the rest of the frame after anything it
// cannot follow: a lock or update of the back buffer, a depth or stencil
// test against a surface not wholly cleared this frame, the back buffer
// as a second render target, a failed call.
std::optional<std::uint64_t> BackBufferSignature(d3d9::IDirect3DDevice9* device);
// The signature costs a hash of every draw's states and bytes, so devices
// follow it only while some caller wants it: each user says so at its
// start (true) and at its end (false). Wanted from the middle of a frame
// on, it is known from the next frame's whole clear.
void WantBackBufferSignature(bool on);

// In place of DirectDraw's report of video memory: the bytes of one kind
// of video memory and the bytes of it free, as the OpenGL driver of the
// current context says them (GL_NVX_gpu_memory_info). E_NOTIMPL when the
// driver says nothing, and on the null back end.
enum class VideoMemoryKind { All, Local, NonLocal, Texture };
d3d9::HRESULT QueryVideoMemory(VideoMemoryKind kind, std::uint64_t* total, std::uint64_t* free);

// --- Test seams (process-wide) ---

// Makes the named call ("CreateTexture", "GetRenderState", "GetDeviceCaps",
// "Present", ...) of the object or device fail with hr, the next `times`
// calls (-1: until cleared). Works on both back ends.
void FailCall(const std::string& call, d3d9::HRESULT hr, int times = -1);
void ClearFailures();

// While off, the capabilities that devices report lack
// D3DPRASTERCAPS_SCISSORTEST (both back ends; on by default).
void SetScissorCapsForTest(bool on);

// What TestCooperativeLevel reports: S_OK, D3DERR_DEVICELOST or
// D3DERR_DEVICENOTRESET. While lost, Present and Reset report
// D3DERR_DEVICELOST; a successful Reset brings the state back to S_OK.
void SimulateDeviceState(d3d9::HRESULT state);
d3d9::HRESULT SimulatedDeviceState();

// The call log of the null back end: one line per call, "Name(args)".
// Recording is on for the null back end, off for OpenGL unless asked.
void SetCallRecording(bool on);
std::vector<std::string> TakeCallLog();

// What a draw saw, for tests that check geometry and states without pixels:
// reported for every draw that reaches the back end, on both back ends.
struct DrawObservation {
  d3d9::D3DPRIMITIVETYPE type = d3d9::D3DPT_TRIANGLELIST;
  d3d9::UINT primitives = 0;
  d3d9::DWORD fvf = 0;  // 0 when a vertex declaration is bound
  d3d9::UINT stride = 0;
  // The vertices the draw reads (for indexed draws from memory: minIndex up
  // to minIndex + numVertices), as bytes.
  std::vector<std::uint8_t> vertices;
  d3d9::IDirect3DBaseTexture9* texture0 = nullptr;  // not referenced
  // Blend: ALPHABLENDENABLE, SRCBLEND, DESTBLEND, BLENDOP; alpha test:
  // ALPHATESTENABLE, ALPHAFUNC, ALPHAREF; depth: ZENABLE, ZFUNC.
  d3d9::DWORD alphaBlend = 0, srcBlend = 0, destBlend = 0, blendOp = 0;
  d3d9::DWORD alphaTest = 0, alphaFunc = 0, alphaRef = 0, zEnable = 0, zFunc = 0;
  // STENCILENABLE, STENCILFUNC, STENCILREF, STENCILMASK, STENCILWRITEMASK,
  // STENCILFAIL, STENCILZFAIL, STENCILPASS.
  d3d9::DWORD stencilEnable = 0, stencilFunc = 0, stencilRef = 0, stencilMask = 0, stencilWriteMask = 0;
  d3d9::DWORD stencilFail = 0, stencilZFail = 0, stencilPass = 0;
};
using DrawObserver = void (*)(const DrawObservation& draw, void* context);
// One observer at a time; null stops it.
void SetDrawObserverForTest(DrawObserver observer, void* context);

// What the OpenGL back end put into its window at each Present, read just
// before the swap (0xAARRGGBB, top row first). Off unless asked; taking
// hands over the last frame and forgets it.
void CapturePresentsForTest(bool on);
bool TakePresentedPixels(std::vector<std::uint32_t>* pixels, int* width, int* height);

// The native object behind a resource (a GL texture or renderbuffer name;
// 0 for memory resources and on the null back end).
std::uint32_t NativeName(d3d9::IUnknown* resource);
// A serial number unique to each native object made by the process.
std::uint64_t NativeSerial(d3d9::IUnknown* resource);

// Writes a surface (any lockable or render-target surface) as a PNG file.
bool SaveSurfacePng(d3d9::IDirect3DDevice9* device, d3d9::IDirect3DSurface9* surface, const std::string& path);
// Reads a surface into 0xAARRGGBB pixels, row by row from the top.
bool ReadSurfacePixels(d3d9::IDirect3DDevice9* device, d3d9::IDirect3DSurface9* surface,
                       std::vector<std::uint32_t>* pixels, d3d9::UINT* width, d3d9::UINT* height);

}  // namespace sys::gfx
