// The Direct3D object of both back ends, the back-end choice and the test
// seams (call log, injected failures, simulated device loss).
#include "sys/gfx/direct3d.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "sys/gfx/backends.h"
#include "sys/gfx/device_core.h"

namespace sys::gfx {

using namespace d3d9;

namespace detail_seams {
// True while the table of armed failures holds an entry. It changes only with the seams mutex
// held, together with the table, so InjectedFailure() can answer D3D_OK from one relaxed read and
// take the lock only when something is armed.
std::atomic<bool> failures_armed{false};
std::atomic<bool> recording{false};
}  // namespace detail_seams

namespace {

using detail_seams::failures_armed;
using detail_seams::recording;

// The mutex guards both containers. failures maps a call name to the result to return and the
// number of times still to return it; a count of zero or less has no limit.
struct Seams {
  std::mutex mutex;
  std::map<std::string, std::pair<HRESULT, int>> failures;
  std::vector<std::string> log;
};

// A function-local static is built on first use, so the seams also work when another file's static
// initialiser makes a call before this file's globals are set up.
Seams& seams() {
  static Seams s;
  return s;
}

// Stays as SimulateDeviceState() last set it. Nothing here resets it to D3D_OK, so a test that
// simulates a loss must also end it.
std::atomic<HRESULT> g_deviceState{D3D_OK};
std::atomic<std::uint64_t> g_serial{0};
// -1 means that no back end has been chosen yet; otherwise it holds a Backend value.
std::atomic<int> g_backend{-1};

// Only the exact, lower-case text "null" picks the null back end. An unset variable or any other
// value gives OpenGL.
Backend DefaultBackend() {
  const char* v = std::getenv("VARUNE_GFX");
  if (v && std::strcmp(v, "null") == 0) return Backend::Null;
  return Backend::OpenGL;
}

}  // namespace

// Also sets call recording: on for the null back end, off for OpenGL. A caller that wants another
// recording state must call SetCallRecording() after this, as an earlier setting is overwritten.
void SelectBackend(Backend backend) {
  g_backend = static_cast<int>(backend);
  SetCallRecording(backend == Backend::Null);
}

// The first query settles the choice: it goes through SelectBackend(), so it also sets the
// recording flag. Later calls just read the stored value, and a change of the environment variable
// no longer matters.
Backend SelectedBackend() {
  int b = g_backend.load();
  if (b < 0) {
    SelectBackend(DefaultBackend());
    b = g_backend.load();
  }
  return static_cast<Backend>(b);
}

// Arming a call again replaces its earlier result and count; they do not add up. The name must
// equal the text the call passes to InjectedFailure(), so a failure of CreateDevice is armed as
// "CreateDeviceEx", to which it forwards.
void FailCall(const std::string& call, HRESULT hr, int times) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().failures[call] = {hr, times};
  failures_armed = true;
}

namespace {
bool g_scissor_caps = true;
}  // namespace

// The caps are built anew on each request, so this affects the GetDeviceCaps() and
// CreateDeviceEx() calls made after it. The flag is a plain bool: set it before other threads ask
// for caps.
void SetScissorCapsForTest(bool on) { g_scissor_caps = on; }

void ClearFailures() {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().failures.clear();
  failures_armed = false;
}

// Looks the call up and uses up one of its failures. Armed with a count of 2, the first call
// lowers it to 1 and fails, the second lowers it to 0, removes the entry and still fails, and the
// third gets D3D_OK.
HRESULT detail_seams::ArmedFailure(const char* call) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  auto it = seams().failures.find(call);
  if (it == seams().failures.end()) return D3D_OK;
  // Copied out first, because the erase below invalidates the iterator.
  const HRESULT hr = it->second.first;
  // A count that starts at zero or below skips the decrement, so such an entry fails until
  // ClearFailures() or a new FailCall() for the same name.
  if (it->second.second > 0 && --it->second.second == 0) {
    seams().failures.erase(it);
    // With the last entry gone the flag drops too, and device calls return to the path without a
    // lock.
    if (seams().failures.empty()) failures_armed = false;
  }
  return hr;
}

void SimulateDeviceState(HRESULT state) { g_deviceState = state; }
HRESULT SimulatedDeviceState() { return g_deviceState.load(); }

void SetCallRecording(bool on) { recording = on; }

namespace {
std::atomic<DrawObserver> g_drawObserver{nullptr};
std::atomic<void*> g_drawObserverContext{nullptr};
}  // namespace

void SetDrawObserverForTest(DrawObserver observer, void* context) {
  g_drawObserver = nullptr;
  g_drawObserverContext = context;
  g_drawObserver = observer;
}

void CurrentDrawObserver(DrawObserver* observer, void** context) {
  *observer = g_drawObserver.load(std::memory_order_relaxed);
  *context = g_drawObserverContext.load(std::memory_order_relaxed);
}
namespace {
std::atomic<bool> g_capturePresents{false};
// Guards the pixels, their size and the valid flag as one unit, so a reader cannot pair one
// frame's pixels with another frame's size.
std::mutex g_presentedLock;
std::vector<std::uint32_t> g_presented;
int g_presentedWidth = 0, g_presentedHeight = 0;
bool g_presentedValid = false;
}  // namespace

// Switching in either direction discards a frame that was stored but not taken, so a test cannot
// pick up an image from before the switch.
void CapturePresentsForTest(bool on) {
  g_capturePresents = on;
  std::lock_guard<std::mutex> hold(g_presentedLock);
  g_presented.clear();
  g_presentedValid = false;
}
bool PresentCaptureOn() { return g_capturePresents.load(std::memory_order_relaxed); }
// Only the latest frame is kept: a second present before TakePresentedPixels() replaces the first.
// The vector is taken by value and moved in, which spares a copy when the caller hands over a
// temporary.
void StorePresentedPixels(std::vector<std::uint32_t> pixels, int width, int height) {
  std::lock_guard<std::mutex> hold(g_presentedLock);
  g_presented = std::move(pixels);
  g_presentedWidth = width;
  g_presentedHeight = height;
  g_presentedValid = true;
}
// Hands out each stored frame once. With no frame waiting it returns false and leaves the three
// outputs untouched.
bool TakePresentedPixels(std::vector<std::uint32_t>* pixels, int* width, int* height) {
  std::lock_guard<std::mutex> hold(g_presentedLock);
  if (!g_presentedValid) return false;
  *pixels = std::move(g_presented);
  *width = g_presentedWidth;
  *height = g_presentedHeight;
  // A moved-from vector has unspecified contents, so it is emptied explicitly.
  g_presented.clear();
  g_presentedValid = false;
  return true;
}

namespace detail_call_log {

// Whether the format uses only %u, %d, %x, %08x, %zu, %s, %p and %%,
// which Format writes itself.
bool Plain(const char* format) {
  for (const char* f = format; *f; ++f) {
    if (*f != '%') continue;
    ++f;
    if (*f == 'u' || *f == 'd' || *f == 'x' || *f == 's' || *f == 'p' || *f == '%') continue;
    if (f[0] == 'z' && f[1] == 'u') {
      ++f;
      continue;
    }
    if (f[0] == '0' && f[1] == '8' && f[2] == 'x') {
      f += 2;
      continue;
    }
    // A lone % at the end of the format lands here too, which stops the scan before it steps past
    // the terminator.
    return false;
  }
  return true;
}

// A line of at most 255 characters, as vsnprintf writes into 256 bytes.
struct Line {
  // Not zero-terminated; size gives the length. Characters beyond 255 are dropped silently, so a
  // long line is cut and not refused.
  char text[256];
  std::size_t size = 0;
  void Put(char c) {
    if (size < 255) text[size++] = c;
  }
  void Put(const char* s) {
    while (*s && size < 255) text[size++] = *s++;
  }
  // The digits of v in the base, at least `width` of them (zero-padded).
  void Number(unsigned long long v, unsigned base, int width) {
    // Room for the longest case in use: a 64-bit value has at most 20 decimal or 16 hexadecimal
    // digits.
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are written back in reverse. For 0x2a in base 16 with width
    // 8, n ends at 2, six zeros go out, then "2a", giving "0000002a". The do loop runs at least
    // once, so 0 prints as "0".
    do {
      digits[n++] = "0123456789abcdef"[v % base];
      v /= base;
    } while (v);
    for (int i = n; i < width; ++i) Put('0');
    while (n) Put(digits[--n]);
  }
};

// Requires a format that Plain() accepted, since the cases below skip over the rest of a specifier
// without checking it. The argument types read must match those the caller passed, which the
// printf attribute on RecordCall lets the compiler check.
std::string Format(const char* format, va_list args) {
  Line line;
  for (const char* f = format; *f; ++f) {
    if (*f != '%') {
      line.Put(*f);
      continue;
    }
    ++f;
    switch (*f) {
      case 'u': line.Number(va_arg(args, unsigned), 10, 0); break;
      case 'x': line.Number(va_arg(args, unsigned), 16, 0); break;
      case 'd': {
        // Widened before the sign is turned, since the lowest int has no positive counterpart in
        // 32 bits.
        const long long v = va_arg(args, int);
        if (v < 0) line.Put('-');
        line.Number(static_cast<unsigned long long>(v < 0 ? -v : v), 10, 0);
        break;
      }
      case 's': {
        const char* text = va_arg(args, const char*);
        // The texts for null strings and, below, null pointers are those glibc's printf writes, so
        // a line reads the same whichever path formats it.
        line.Put(text ? text : "(null)");
        break;
      }
      case 'p': {
        const void* p = va_arg(args, const void*);
        if (!p) {
          line.Put("(nil)");
        } else {
          line.Put("0x");
          line.Number(reinterpret_cast<std::uintptr_t>(p), 16, 0);
        }
        break;
      }
      case 'z':
        // Steps from z to the u of %zu; the loop's own increment then moves past it. The %08x case
        // does the same with two steps, from 0 to x.
        ++f;
        line.Number(va_arg(args, std::size_t), 10, 0);
        break;
      case '0':
        f += 2;
        line.Number(va_arg(args, unsigned), 16, 8);
        break;
      // After Plain() only %% can get here, which prints a single percent sign.
      default: line.Put('%'); break;
    }
  }
  return std::string(line.text, line.size);
}

}  // namespace detail_call_log

// Formats the common specifiers by hand and leaves the others to vsnprintf; both paths cut the
// line at 255 characters. The flag is tested again here, so a caller that skips CallRecordingOn()
// still logs nothing while recording is off.
void RecordCall(const char* format, ...) {
  if (!recording.load(std::memory_order_relaxed)) return;
  // Held while formatting as well. The mutex is not recursive, so nothing called from here may
  // log, arm a failure or take the log.
  std::lock_guard<std::mutex> lock(seams().mutex);
  if (seams().log.size() >= 1000000) return;  // full: the line would not be kept
  va_list args;
  va_start(args, format);
  if (detail_call_log::Plain(format)) {
    seams().log.push_back(detail_call_log::Format(format, args));
  } else {
    char buffer[256];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    seams().log.emplace_back(buffer);
  }
  va_end(args);
}

// Swapping empties the log in one step under the lock, so no line is lost or returned twice. It
// also makes room again once the log has reached its limit.
std::vector<std::string> TakeCallLog() {
  std::lock_guard<std::mutex> lock(seams().mutex);
  std::vector<std::string> out;
  out.swap(seams().log);
  return out;
}

// Incremented before it is returned, so the first serial is 1 and 0 stays free to mean no native
// object.
std::uint64_t NextNativeSerial() { return ++g_serial; }

// A surface answers with its texture name when it has one, otherwise with its renderbuffer name. A
// null pointer fails each dynamic_cast and gives 0, as does a resource of another kind.
std::uint32_t NativeName(IUnknown* resource) {
  if (auto* s = dynamic_cast<Surface*>(resource)) {
    const Native& n = s->NativeObject();
    return n.texture ? n.texture : n.renderbuffer;
  }
  if (auto* t = dynamic_cast<TextureBase*>(resource)) return t->native.texture;
  if (auto* b = dynamic_cast<Buffer*>(resource)) return b->glName;
  return 0;
}

// Unlike an OpenGL name, which the driver may hand out again after deletion, a serial from
// NextNativeSerial() tells a recreated object from the one before it.
std::uint64_t NativeSerial(IUnknown* resource) {
  if (auto* s = dynamic_cast<Surface*>(resource)) return s->NativeObject().serial;
  if (auto* t = dynamic_cast<TextureBase*>(resource)) return t->native.serial;
  if (auto* b = dynamic_cast<Buffer*>(resource)) return b->serial;
  return 0;
}

// --- The object ---

namespace {

// Both back ends report these same values; the driver is not asked. The structure starts zeroed,
// so a capability not set here reads as absent.
D3DCAPS9 SynthesisedCaps(D3DDEVTYPE type, UINT adapter) {
  D3DCAPS9 c{};
  c.DeviceType = type;
  c.AdapterOrdinal = adapter;
  c.Caps = 0x20000;              // reads the scan line
  c.Caps2 = 0x60020000;          // autogen mip-maps, dynamic textures, full-screen gamma
  c.Caps3 = 0x3A0;               // copies to video and system memory, alpha flip
  c.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
  c.CursorCaps = 0x1;            // colour cursor
  c.DevCaps = 0x10 | 0x20 | 0x40 | 0x80 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x8000 |
              D3DDEVCAPS_HWTRANSFORMANDLIGHT | 0x20000 | 0x80000;
  c.PrimitiveMiscCaps = 0x2 | 0x10 | 0x20 | 0x40 | 0x80 | 0x200 | 0x800 | 0x4000 | 0x20000;
  c.RasterCaps = 0x1 | 0x10 | 0x80 | 0x100 | D3DPRASTERCAPS_SCISSORTEST | 0x2000 | 0x10000 | 0x20000 | 0x1000000 |
                 0x2000000 | 0x4000000;
  if (!g_scissor_caps) c.RasterCaps &= ~D3DPRASTERCAPS_SCISSORTEST;
  c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
  c.SrcBlendCaps = c.DestBlendCaps = 0x3FFF;
  c.ShadeCaps = 0x8 | 0x200 | 0x4000 | 0x80000;
  // Neither the power-of-two nor the square-only restriction flag is set, which tells callers that
  // other texture sizes are allowed.
  c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_CUBEMAP |
                  D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
  c.TextureFilterCaps = c.CubeTextureFilterCaps =
      D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
      D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
      D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
  c.TextureAddressCaps = 0x3F;
  c.LineCaps = 0x1F;
  c.MaxTextureWidth = c.MaxTextureHeight = 8192;
  c.MaxVolumeExtent = 2048;
  c.MaxTextureRepeat = c.MaxTextureAspectRatio = 8192;
  c.MaxAnisotropy = 16;
  c.MaxVertexW = 1.0e10f;
  c.GuardBandLeft = c.GuardBandTop = -32768.0f;
  c.GuardBandRight = c.GuardBandBottom = 32768.0f;
  c.StencilCaps = 0x1FF;
  c.FVFCaps = 8 | 0x100000;
  // Clears bits 21 and 22 of the 26 operation bits, leaving 0x39FFFFF.
  c.TextureOpCaps = 0x3FFFFFF & ~(0x200000u | 0x400000u);  // no bump mapping
  c.MaxTextureBlendStages = c.MaxSimultaneousTextures = 8;
  c.VertexProcessingCaps = 0x1 | 0x2 | 0x8 | 0x10 | 0x20;
  c.MaxActiveLights = 8;
  // This limit, the stream count and the render target count come from DeviceCore's constants,
  // which also size its state arrays. Raising a number here alone would invite indices those
  // arrays do not hold.
  c.MaxUserClipPlanes = DeviceCore::kMaxClipPlanes;
  c.MaxVertexBlendMatrices = 1;
  c.MaxPointSize = 64.0f;
  c.MaxPrimitiveCount = 0xFFFFFF;
  c.MaxVertexIndex = 0xFFFFFF;
  c.MaxStreams = DeviceCore::kMaxStreams;
  c.MaxStreamStride = 255;
  c.VertexShaderVersion = D3DVS_VERSION(3, 0);
  c.MaxVertexShaderConst = 256;
  c.PixelShaderVersion = D3DPS_VERSION(3, 0);
  c.PixelShader1xMaxValue = 65504.0f;
  c.DevCaps2 = 0x1 | 0x10;
  c.MasterAdapterOrdinal = 0;
  c.AdapterOrdinalInGroup = 0;
  c.NumberOfAdaptersInGroup = 1;
  c.DeclTypes = 0x3FF;
  c.NumSimultaneousRTs = DeviceCore::kMaxRenderTargets;
  c.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                            D3DPTFILTERCAPS_MAGFLINEAR;
  c.VS20Caps = {1, 24, 32, 4};
  c.PS20Caps = {0x1F, 24, 32, 4, 512};
  c.VertexTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
  c.MaxVShaderInstructionsExecuted = c.MaxPShaderInstructionsExecuted = 65535;
  c.MaxVertexShader30InstructionSlots = c.MaxPixelShader30InstructionSlots = 32768;
  return c;
}

bool IsDisplayFormat(D3DFORMAT f) {
  return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5;
}

// A back buffer may add alpha only where the other channels keep their layout: X8R8G8B8 with
// A8R8G8B8, X1R5G5B5 with A1R5G5B5. R5G6B5 has no such partner and matches only itself.
bool IsBackBufferFormat(D3DFORMAT display, D3DFORMAT back) {
  if (back == display) return true;
  return (display == D3DFMT_X8R8G8B8 && back == D3DFMT_A8R8G8B8) ||
         (display == D3DFMT_X1R5G5B5 && back == D3DFMT_A1R5G5B5);
}

// snprintf cuts text that is too long and still terminates it, so the fixed-size identifier fields
// stay valid strings.
void CopyText(char* dst, std::size_t size, const std::string& text) {
  std::snprintf(dst, size, "%s", text.c_str());
}

// Answers the adapter queries and creates devices for the back end fixed at construction. Methods
// log before they check arguments, so refused calls appear in the log as well.
class Direct3DObject final : public IDirect3D9 {
 public:
  explicit Direct3DObject(Backend backend) : backend_(backend) {}

  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override {
    // Kept in a local because the member is gone after the delete. The count starts at 1, the
    // reference that belongs to whoever created the object.
    const unsigned long left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  UINT GetAdapterCount() override {
    if (CallRecordingOn()) RecordCall("GetAdapterCount()");
    return 1;
  }

  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* id) override {
    if (CallRecordingOn()) RecordCall("GetAdapterIdentifier(%u, %u)", adapter, flags);
    if (!id || adapter != 0) return D3DERR_INVALIDCALL;
    // Only failing codes stop the call. A success code armed with FailCall() is ignored here,
    // though it still uses up one of its times.
    if (HRESULT hr = InjectedFailure("GetAdapterIdentifier"); FAILED(hr)) return hr;
    std::memset(id, 0, sizeof(*id));
    std::string renderer, version, vendor;
    if (backend_ == Backend::Null) {
      renderer = "Varune null device";
      version = "1.0";
      vendor = "Varune";
      CopyText(id->Driver, sizeof(id->Driver), "null");
    } else {
      if (!ProbeGlDriver(&renderer, &version, &vendor)) {
        renderer = "OpenGL 3.3 renderer";
        version = "3.3";
      }
      CopyText(id->Driver, sizeof(id->Driver), "libGL.so.1");
    }
    CopyText(id->Description, sizeof(id->Description), renderer);
    CopyText(id->DeviceName, sizeof(id->DeviceName), "\\\\.\\DISPLAY1");
    // Driver version from the first "a.b.c" in the version text (the Mesa
    // release when there is one).
    unsigned part[4] = {0, 0, 0, 0};
    // For "3.3 (Core Profile) Mesa 23.1.4" the scan starts after "Mesa " and reads 23, 1 and 4.
    // For plain "3.3" it reads 3 and 3, and the unread parts stay 0.
    std::size_t pos = version.find("Mesa ");
    const char* p = version.c_str() + (pos == std::string::npos ? 0 : pos + 5);
    std::sscanf(p, "%u.%u.%u", &part[0], &part[1], &part[2]);
    // Four 16-bit fields, highest first: 23.1.4 becomes 23 << 48, 1 << 32 and 4 << 16. The last
    // field is always 0, as only three numbers are scanned.
    id->DriverVersion = (static_cast<std::int64_t>(part[0] & 0xFFFF) << 48) |
                        (static_cast<std::int64_t>(part[1] & 0xFFFF) << 32) |
                        (static_cast<std::int64_t>(part[2] & 0xFFFF) << 16) | (part[3] & 0xFFFF);
    // 32-bit FNV-1a over the renderer name, so the same renderer gives the same device identifiers
    // in every run.
    std::uint32_t h = 2166136261u;
    for (char ch : renderer) h = (h ^ static_cast<std::uint8_t>(ch)) * 16777619u;
    id->VendorId = vendor.find("Mesa") != std::string::npos ? 0x1AF4 : 0;
    id->DeviceId = h & 0xFFFF;
    id->DeviceIdentifier.Data1 = h;
    id->WHQLLevel = 0;
    return D3D_OK;
  }

  // Returns a count, not an HRESULT, so it has no injected failure; a wrong adapter or format
  // simply has no modes.
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
    if (CallRecordingOn()) RecordCall("GetAdapterModeCount(%u, %u)", adapter, format);
    if (adapter != 0 || format != D3DFMT_X8R8G8B8) return 0;
    return static_cast<UINT>(Modes().size());
  }

  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override {
    if (CallRecordingOn()) RecordCall("EnumAdapterModes(%u, %u, %u)", adapter, format, mode);
    if (!out || adapter != 0) return D3DERR_INVALIDCALL;
    if (HRESULT hr = InjectedFailure("EnumAdapterModes"); FAILED(hr)) return hr;
    if (format != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
    const std::vector<D3DDISPLAYMODE> modes = Modes();
    // Valid indices run from 0 to the count less one. With the three built-in modes, index 2
    // succeeds and index 3 ends the caller's enumeration with an error.
    if (mode >= modes.size()) return D3DERR_INVALIDCALL;
    *out = modes[mode];
    return D3D_OK;
  }

  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
    if (CallRecordingOn()) RecordCall("GetAdapterDisplayMode(%u)", adapter);
    if (!mode || adapter != 0) return D3DERR_INVALIDCALL;
    if (HRESULT hr = InjectedFailure("GetAdapterDisplayMode"); FAILED(hr)) return hr;
    *mode = Desktop();
    return D3D_OK;
  }

  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back, BOOL windowed) override {
    if (CallRecordingOn()) RecordCall("CheckDeviceType(%u, %u, %u, %u, %d)", adapter, type, display, back, windowed);
    if (adapter != 0) return D3DERR_INVALIDCALL;
    if (HRESULT hr = InjectedFailure("CheckDeviceType"); FAILED(hr)) return hr;
    if (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF) return D3DERR_NOTAVAILABLE;
    if (!IsDisplayFormat(display)) return D3DERR_NOTAVAILABLE;
    // A window shares the desktop's format, so a windowed device cannot ask for a different
    // display format; a full-screen one may.
    if (windowed && display != Desktop().Format) return D3DERR_NOTAVAILABLE;
    if (back != D3DFMT_UNKNOWN && !IsBackBufferFormat(display, back)) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
  }

  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE rtype, D3DFORMAT format) override {
    if (CallRecordingOn()) RecordCall("CheckDeviceFormat(%u, %u, %u, 0x%x, %u, %u)", adapter, type, adapterFormat, usage, rtype, format);
    if (adapter != 0) return D3DERR_INVALIDCALL;
    if (HRESULT hr = InjectedFailure("CheckDeviceFormat"); FAILED(hr)) return hr;
    const FormatInfo* f = GetFormatInfo(format);
    if (!f) return D3DERR_NOTAVAILABLE;
    // Depth formats and the depth usage must come together: a depth format without the usage is
    // refused below, and with it only plain surfaces are accepted, not textures.
    if (usage & D3DUSAGE_DEPTHSTENCIL) {
      return f->depth && rtype == D3DRTYPE_SURFACE ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    if (f->depth) return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_RENDERTARGET) && !f->renderTarget) return D3DERR_NOTAVAILABLE;
    if (rtype != D3DRTYPE_SURFACE && rtype != D3DRTYPE_TEXTURE && rtype != D3DRTYPE_CUBETEXTURE) {
      return D3DERR_NOTAVAILABLE;
    }
    return D3D_OK;
  }

  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                     D3DMULTISAMPLE_TYPE ms, DWORD* quality) override {
    if (CallRecordingOn()) RecordCall("CheckDeviceMultiSampleType(%u, %u, %u, %d, %u)", adapter, type, format, windowed, ms);
    // Cleared first, so every refusal leaves a count of 0. On success the count is 1, meaning that
    // quality level 0 is the only one.
    if (quality) *quality = 0;
    if (adapter != 0) return D3DERR_INVALIDCALL;
    if (HRESULT hr = InjectedFailure("CheckDeviceMultiSampleType"); FAILED(hr)) return hr;
    if (!GetFormatInfo(format)) return D3DERR_NOTAVAILABLE;
    // Multisampled surfaces are not offered: only "none" and the single
    // non-maskable level (drawn without multisampling).
    if (ms == D3DMULTISAMPLE_NONE || ms == D3DMULTISAMPLE_NONMASKABLE) {
      if (quality) *quality = 1;
      return D3D_OK;
    }
    return D3DERR_NOTAVAILABLE;
  }

  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT rtFormat,
                                 D3DFORMAT dsFormat) override {
    if (CallRecordingOn()) RecordCall("CheckDepthStencilMatch(%u, %u, %u, %u, %u)", adapter, type, adapterFormat, rtFormat, dsFormat);
    if (adapter != 0) return D3DERR_INVALIDCALL;
    if (HRESULT hr = InjectedFailure("CheckDepthStencilMatch"); FAILED(hr)) return hr;
    const FormatInfo* rt = GetFormatInfo(rtFormat);
    const FormatInfo* ds = GetFormatInfo(dsFormat);
    // The two formats are checked separately: any renderable colour format goes with any depth
    // format.
    if (!rt || !rt->renderTarget || !ds || !ds->depth) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
  }

  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
    if (CallRecordingOn()) RecordCall("GetDeviceCaps(%u, %u)", adapter, type);
    if (!caps || adapter != 0) return D3DERR_INVALIDCALL;
    if (HRESULT hr = InjectedFailure("GetDeviceCaps"); FAILED(hr)) return hr;
    if (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF) return D3DERR_NOTAVAILABLE;
    *caps = SynthesisedCaps(type, adapter);
    return D3D_OK;
  }

  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour, D3DPRESENT_PARAMETERS* present,
                       IDirect3DDevice9** out) override {
    return CreateDeviceEx(adapter, type, focus, behaviour, present, nullptr, out);
  }

  HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour, D3DPRESENT_PARAMETERS* present,
                         D3DDISPLAYMODEEX*, IDirect3DDevice9Ex** out) override {
    if (CallRecordingOn()) RecordCall("CreateDeviceEx(%u, %u, 0x%x)", adapter, type, behaviour);
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (HRESULT hr = InjectedFailure("CreateDeviceEx"); FAILED(hr)) return hr;
    if (!present || adapter != 0 || (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF)) {
      return D3DERR_INVALIDCALL;
    }
    if (present->EnableAutoDepthStencil) {
      const FormatInfo* ds = GetFormatInfo(present->AutoDepthStencilFormat);
      if (!ds || !ds->depth) return D3DERR_INVALIDCALL;
    }
    const D3DDISPLAYMODE desktop = Desktop();
    // The defaults are written into the caller's structure, who can read back what was chosen.
    // This comes after the argument checks, so a call they refuse leaves the structure unchanged.
    if (present->BackBufferFormat == D3DFMT_UNKNOWN) present->BackBufferFormat = desktop.Format;
    if (present->BackBufferCount == 0) present->BackBufferCount = 1;
    HWND window = present->hDeviceWindow ? present->hDeviceWindow : focus;
    const D3DCAPS9 caps = SynthesisedCaps(type, adapter);
    if (backend_ == Backend::Null) {
      // Width and height are filled in separately: 800 by 0 becomes 800 by 720. For OpenGL, zero
      // sizes are passed on to CreateGlDevice together with the window.
      if (present->BackBufferWidth == 0) present->BackBufferWidth = 1280;
      if (present->BackBufferHeight == 0) present->BackBufferHeight = 720;
      return CreateNullDevice(caps, desktop, present, out);
    }
    return CreateGlDevice(caps, desktop, window, present, out);
  }

 private:
  D3DDISPLAYMODE Desktop() const {
    // The null back end always reports this mode, so its results do not depend on the machine's
    // display.
    D3DDISPLAYMODE m{1920, 1080, 60, D3DFMT_X8R8G8B8};
    if (backend_ == Backend::OpenGL) DesktopDisplayMode(&m);
    if (m.RefreshRate == 0) m.RefreshRate = 60;
    return m;
  }

  std::vector<D3DDISPLAYMODE> Modes() const {
    std::vector<D3DDISPLAYMODE> modes;
    if (backend_ == Backend::OpenGL) DisplayModes(&modes);
    // Also covers an OpenGL back end whose display lists no modes, so callers find at least these
    // three sizes.
    if (modes.empty()) {
      // The first pair is spelled out because the list's element type is deduced from it; the bare
      // braces after it convert to that type.
      for (auto [w, h] : {std::pair{1280u, 720u}, {1600u, 900u}, {1920u, 1080u}}) {
        modes.push_back({w, h, 60, D3DFMT_X8R8G8B8});
      }
    }
    return modes;
  }

  Backend backend_;
  std::atomic<unsigned long> refs_{1};
};

}  // namespace

}  // namespace sys::gfx

namespace sys::d3d9 {

HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** out) {
  // Needs no CallRecordingOn() test, since RecordCall checks the flag itself.
  gfx::RecordCall("Direct3DCreate9Ex(%u)", sdkVersion);
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (HRESULT hr = gfx::InjectedFailure("Direct3DCreate9Ex"); FAILED(hr)) return hr;
  // The new object starts with one reference, which passes to the caller. A wrong SDK version
  // leaves the output null.
  if (sdkVersion != D3D_SDK_VERSION) return D3DERR_INVALIDCALL;
  *out = new gfx::Direct3DObject(gfx::SelectedBackend());
  return D3D_OK;
}

}  // namespace sys::d3d9
