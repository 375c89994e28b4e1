/*
 * Connects the Direct3D layer's window handles to SDL and EGL: it makes windows, gives the OpenGL
 * back end a context to draw with, and answers questions about the desktop, its modes and the
 * driver. A window is made first and its handle then goes to CreateGlContext; without a window the
 * context comes from EGL's surfaceless platform. Either kind is handed back current, with the GL
 * functions already loaded into the shared table gl. SDL video and the EGL display are each
 * started at most once per process. The context classes share a per-thread note of the current EGL
 * context, which a switch made through SDL must clear.
 */
#include "sys/gfx/window.h"
#include "sys/ui_host.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "sys/debug_output.h"
#include "sys/gfx/backends.h"
#include "sys/gfx/direct3d.h"
#include "sys/gfx/gl_api.h"
#include "sys/gfx/gl_context.h"
#include "sys/gfx/swap_pacer.h"
#include "sys/headless.h"
#include "sys/window_size.h"

// What an HWND points to: a heap object made by CreateRenderWindow and deleted by
// DestroyRenderWindow. A null window inside it is treated like a null handle, so CreateGlContext
// then goes headless.
struct sys::d3d9::HWND__ {
  SDL_Window* window = nullptr;
};

namespace sys::gfx {

using namespace d3d9;

namespace {

// Each byte becomes one wide character, with no UTF-8 decoding, so only ASCII text is sure to come
// through unchanged.
void Report(const std::string& text) {
  std::wstring w(text.begin(), text.end());
  w += L"\r\n";
  sys::OutputDebugStringW(w.c_str());
}

// Why SDL video did not start (empty while it did or was not asked for).
std::string& VideoError() {
  // A function static exists from its first use, whatever order the static objects of the program
  // are built in.
  static std::string error;
  return error;
}

// SDL video stays initialised for the rest of the process once asked for.
bool EnsureVideo() {
  // The lambda runs once, even when threads race to it, and its result is kept: a failed start is
  // not tried again, and later callers find the reason in VideoError.
  static bool ok = [] {
    KeepGlDriverLoaded();
    SDL_ClearError();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      VideoError() = SDL_GetError();
      Report("SDL_InitSubSystem(video): " + VideoError());
      return false;
    }
    return true;
  }();
  return ok;
}

// Both a missing platform and a failed eglInitialize end as EGL_NO_DISPLAY, so callers have one
// value to test. The display is kept for the whole process and shared by the headless contexts,
// which is why EglContext destroys its context but leaves the display initialised.
EGLDisplay SurfacelessDisplay() {
  static EGLDisplay display = [] {
    KeepGlDriverLoaded();
    EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) return d;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) return static_cast<EGLDisplay>(EGL_NO_DISPLAY);
    return d;
  }();
  return display;
}

void* EglLoader(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }
void* SdlLoader(const char* name) { return SDL_GL_GetProcAddress(name); }

// The headless context this thread made current, remembered: the device
// makes its context current before every call, and asking EGL instead
// costs a system call each time. Whatever makes another context current
// forgets it.
thread_local EGLContext t_current_egl = EGL_NO_CONTEXT;

class EglContext final : public GlContext {
 public:
  EglContext(EGLDisplay d, EGLContext c) : display_(d), context_(c) {}
  ~EglContext() override {
    // The note can be empty while EGL still has this context current, for example after
    // ForgetCurrentGlContext, so EGL is asked as well. A context destroyed while current would
    // live on until it is released.
    if (t_current_egl == context_ || eglGetCurrentContext() == context_) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      t_current_egl = EGL_NO_CONTEXT;
    }
    eglDestroyContext(display_, context_);
  }
  bool MakeCurrent() override {
    if (t_current_egl == context_) return true;
    // Cleared before the switch, so that a failed eglMakeCurrent leaves no note that would let a
    // later call return early.
    t_current_egl = EGL_NO_CONTEXT;
    if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) != EGL_TRUE) return false;
    t_current_egl = context_;
    return true;
  }
  void SwapBuffers() override {}
  void SetSwapInterval(int) override {}
  // There is no surface to measure; false tells the caller that the two sizes were not written.
  bool DrawableSize(int*, int*) override { return false; }
  void SetFullscreen(bool, int, int) override {}
  void SetCursor(const std::uint32_t*, int, int, int, int, bool) override {}

 private:
  EGLDisplay display_;
  EGLContext context_;
};

class SdlContext final : public GlContext {
 public:
  SdlContext(SDL_Window* w, SDL_GLContext c) : window_(w), context_(c) {}
  ~SdlContext() override {
    if (cursor_) SDL_FreeCursor(cursor_);
    if (SDL_GL_GetCurrentContext() == context_) {
      // Released before deletion, while window_ is still needed: the window must outlive this
      // context, which does not own it.
      SDL_GL_MakeCurrent(window_, nullptr);
      ForgetCurrentGlContext();
    }
    SDL_GL_DeleteContext(context_);
  }
  bool MakeCurrent() override {
    if (SDL_GL_GetCurrentContext() == context_) return true;
    // SDL may itself work through EGL or GLX, so after its switch the noted EGL context can no
    // longer be taken as current.
    ForgetCurrentGlContext();
    return SDL_GL_MakeCurrent(window_, context_) == 0;
  }
  void SwapBuffers() override {
    SDL_GL_SwapWindow(window_);
    pacer_.AfterSwap();
  }
  // Drivers without a display to wait for, or a refused interval, are paced
  // here instead, so a synchronised present does not run uncapped.
  void SetSwapInterval(int interval) override {
    const bool refused = SDL_GL_SetSwapInterval(interval) != 0;
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string name = driver ? driver : "";
    const bool no_display = name == "offscreen" || name == "dummy";
    // The pacer gets the interval only when nothing else waits. Interval 1 on "offscreen" gives
    // the pacer 1; interval 1 accepted on a driver such as "x11" gives it 0, so that a frame does
    // not wait twice.
    pacer_.SetInterval(interval != 0 && (refused || no_display) ? interval : 0);
  }
  // What the window system says when it was asked (a window manager can
  // keep a size that SDL does not know).
  bool DrawableSize(int* w, int* h) override {
    if (!KeptWindowSize(window_, w, h)) SDL_GL_GetDrawableSize(window_, w, h);
    return true;
  }
  void SetFullscreen(bool on, int width, int height) override {
    if (!on) {
      SDL_SetWindowFullscreen(window_, 0);
      return;
    }
    // SDL returns a negative index on failure; the first display is used then.
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
    SDL_DisplayMode desktop{}, wanted{}, found{};
    wanted.w = width;
    wanted.h = height;
    const bool is_desktop = SDL_GetDesktopDisplayMode(display, &desktop) == 0 && desktop.w == width &&
                            desktop.h == height;
    // SDL's closest mode may be larger than the one asked for, so only an exact size is taken. If
    // 800x600 is wanted and 1024x768 is found, or any step fails, the window covers the desktop at
    // its present mode instead. A request for the desktop's own size goes there directly, with no
    // mode change.
    if (!is_desktop && SDL_GetClosestDisplayMode(display, &wanted, &found) && found.w == width &&
        found.h == height && SDL_SetWindowDisplayMode(window_, &found) == 0 &&
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) == 0) {
      return;
    }
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  void SetCursor(const std::uint32_t* argb, int width, int height, int hotX, int hotY, bool show) override {
    if (argb && width > 0 && height > 0) {
      // The surface borrows the caller's pixels without copying them, rows packed at four bytes a
      // pixel; it is needed only until the cursor has been made from it.
      SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(argb), width, height, 32,
                                                          width * 4, SDL_PIXELFORMAT_ARGB8888);
      if (s) {
        SDL_Cursor* c = SDL_CreateColorCursor(s, hotX, hotY);
        SDL_FreeSurface(s);
        if (c) {
          // The new cursor is in use before the old one is freed. If making it fails, the old one
          // stays.
          SDL_SetCursor(c);
          if (cursor_) SDL_FreeCursor(cursor_);
          cursor_ = c;
        }
      }
    }
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
  }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
  SDL_Cursor* cursor_ = nullptr;
  SwapPacer pacer_;
};

std::unique_ptr<GlContext> CreateHeadless() {
  EGLDisplay d = SurfacelessDisplay();
  if (d == EGL_NO_DISPLAY) {
    Report("eglGetPlatformDisplay(surfaceless): no display");
    return nullptr;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) return nullptr;
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  // No config is named because the context is never bound to a surface; this relies on EGL's
  // no-config context extension.
  EGLContext c = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (c == EGL_NO_CONTEXT) {
    Report("eglCreateContext: failed");
    return nullptr;
  }
  auto ctx = std::make_unique<EglContext>(d, c);
  // GL functions are loaded only once the context is current. On failure ctx goes out of scope and
  // destroys the context.
  if (!ctx->MakeCurrent() || !LoadGl(EglLoader)) {
    Report("EGL context: cannot make current or load GL 3.3");
    return nullptr;
  }
  return ctx;
}

std::unique_ptr<GlContext> CreateOnWindow(SDL_Window* w) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GLContext c = SDL_GL_CreateContext(w);
  if (!c) {
    Report(std::string("SDL_GL_CreateContext: ") + SDL_GetError());
    return nullptr;
  }
  auto ctx = std::make_unique<SdlContext>(w, c);
  if (!ctx->MakeCurrent() || !LoadGl(SdlLoader)) {
    Report("SDL GL context: cannot make current or load GL 3.3");
    return nullptr;
  }
  return ctx;
}

}  // namespace

void ForgetCurrentGlContext() { t_current_egl = EGL_NO_CONTEXT; }

std::unique_ptr<GlContext> CreateGlContext(d3d9::HWND window) {
  if (window && window->window) return CreateOnWindow(window->window);
  return CreateHeadless();
}

// The caller owns the handle and gives it back through DestroyRenderWindow. On failure the result
// is null and error, which may itself be null, receives the reason; on success error is left as it
// was.
d3d9::HWND CreateRenderWindow(const char* title, int width, int height, bool visible, std::string* error) {
  if (!EnsureVideo()) {
    if (error) {
      *error = "the video system did not start";
      if (!VideoError().empty()) *error += ": " + VideoError();
    }
    return nullptr;
  }
  // Set before the window is made because SDL chooses the window's GL setup at creation;
  // CreateOnWindow sets them again for the context.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | (visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
  SDL_ClearError();  // what SDL says after the call is about the call
  SDL_Window* w = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                   flags);
  if (!w) {
    std::string why = SDL_GetError();
    if (why.empty()) why = "SDL gave no reason";
    Report("SDL_CreateWindow: " + why);
    if (error) *error = why;
    return nullptr;
  }
  auto* h = new HWND__;
  h->window = w;
  return h;
}

void DestroyRenderWindow(d3d9::HWND window) {
  if (!window) return;
  if (window->window) SDL_DestroyWindow(window->window);
  delete window;
}

// The size is in SDL's window units, which on a high-density display can differ from the pixels
// DrawableSize reports.
bool GetClientSize(d3d9::HWND window, int* width, int* height) {
  if (!window || !window->window) return false;
  SDL_GetWindowSize(window->window, width, height);
  return true;
}

bool SetClientSize(d3d9::HWND window, int width, int height) {
  if (!window || !window->window || width <= 0 || height <= 0) return false;
  SDL_SetWindowSize(window->window, width, height);
  return true;
}

void* NativeWindowOf(d3d9::HWND window) { return window ? window->window : nullptr; }

bool DesktopDisplayMode(D3DDISPLAYMODE* mode) {
  // A headless driver's desktop is no monitor: the stand-in desktop of the
  // null device is taken instead.
  if (!EnsureVideo() || !UiHostHasDisplay()) return false;
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(0, &m) != 0) return false;
  mode->Width = static_cast<UINT>(m.w);
  mode->Height = static_cast<UINT>(m.h);
  // SDL gives 0 when the rate is unknown; 60 stands in for it.
  mode->RefreshRate = m.refresh_rate > 0 ? static_cast<UINT>(m.refresh_rate) : 60;
  mode->Format = D3DFMT_X8R8G8B8;
  return true;
}

bool DisplayModes(std::vector<D3DDISPLAYMODE>* modes) {
  if (!EnsureVideo() || !UiHostHasDisplay()) return false;
  // A negative count, SDL's sign of an error, simply skips the loop.
  const int n = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
    D3DDISPLAYMODE d{static_cast<UINT>(m.w), static_cast<UINT>(m.h),
                     m.refresh_rate > 0 ? static_cast<UINT>(m.refresh_rate) : 60u, D3DFMT_X8R8G8B8};
    // SDL can list one size and rate several times with different pixel formats. As the format
    // reported here is fixed, those would be equal entries, so only the first is kept. Entries
    // already in the caller's vector count too.
    if (std::find_if(modes->begin(), modes->end(), [&](const D3DDISPLAYMODE& e) {
          return e.Width == d.Width && e.Height == d.Height && e.RefreshRate == d.RefreshRate;
        }) == modes->end()) {
      modes->push_back(d);
    }
  }
  // Orders by width, then height, then rate: 800x600 at 60, 800x600 at 75, 1024x768 at 60.
  std::sort(modes->begin(), modes->end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
    if (a.Width != b.Width) return a.Width < b.Width;
    if (a.Height != b.Height) return a.Height < b.Height;
    return a.RefreshRate < b.RefreshRate;
  });
  return !modes->empty();
}

// Only the first call asks the driver; its answer, failure included, is kept for later calls. The
// lock covers the whole probe, so a second thread waits for the finished strings. The three
// pointers must not be null.
bool ProbeGlDriver(std::string* renderer, std::string* version, std::string* vendor) {
  static std::mutex m;
  static bool probed = false, ok = false;
  static std::string r, v, ve;
  std::lock_guard<std::mutex> lock(m);
  if (!probed) {
    probed = true;
    auto text = [](GLenum name) {
      const GLubyte* s = gl.GetString(name);
      return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
    };
    // A context that is current already answers (a thread cannot switch
    // between GLX and EGL contexts while one is current).
    const bool sdlCurrent = SDL_WasInit(SDL_INIT_VIDEO) && SDL_GL_GetCurrentContext();
    if ((sdlCurrent || eglGetCurrentContext() != EGL_NO_CONTEXT) && gl.GetString) {
      r = text(GL_RENDERER);
      v = text(GL_VERSION);
      ve = text(GL_VENDOR);
      ok = !r.empty();
      *renderer = r;
      *version = v;
      *vendor = ve;
      return ok;
    }
    // Keep whatever context the caller has current.
    EGLContext prevEgl = eglGetCurrentContext();
    EGLDisplay prevDisplay = eglGetCurrentDisplay();
    SDL_GLContext prevSdl = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GL_GetCurrentContext() : nullptr;
    SDL_Window* prevWindow = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GL_GetCurrentWindow() : nullptr;
    // Creating the headless context reloads the table gl, so the entries of the caller's context
    // are set aside here.
    const GlApi saved = gl;
    if (auto ctx = CreateHeadless()) {
      r = text(GL_RENDERER);
      v = text(GL_VERSION);
      ve = text(GL_VENDOR);
      ok = !r.empty();
    }
    // The probe's context is already destroyed here, as ctx ended with the block above. An empty
    // saved table is not put back, so the functions just loaded stay.
    if (saved.GetString) gl = saved;
    if (prevSdl && prevWindow) {
      SDL_GL_MakeCurrent(prevWindow, prevSdl);
      ForgetCurrentGlContext();
    } else if (prevEgl != EGL_NO_CONTEXT) {
      eglMakeCurrent(prevDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, prevEgl);
    }
  }
  *renderer = r;
  *version = v;
  *vendor = ve;
  return ok;
}

// Both results are zeroed first, so a caller that gets E_NOTIMPL reads 0. The OpenGL back end must
// be selected and a context current on this thread.
d3d9::HRESULT QueryVideoMemory(VideoMemoryKind kind, std::uint64_t* total, std::uint64_t* free) {
  if (total) *total = 0;
  if (free) *free = 0;
  const bool current = (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GL_GetCurrentContext()) ||
                       eglGetCurrentContext() != EGL_NO_CONTEXT;
  if (SelectedBackend() != Backend::OpenGL || !current || !gl.GetIntegerv || !gl.GetError) return E_NOTIMPL;
  // GL_NVX_gpu_memory_info, in KiB; a driver without it answers with an
  // enum error.
  constexpr GLenum kDedicated = 0x9047, kTotalAvailable = 0x9048, kCurrentAvailable = 0x9049;
  // Drains errors left by earlier GL calls, which would otherwise be blamed on the queries below.
  // The limit of 16 ends the loop even if the driver keeps reporting errors.
  for (int i = 0; i < 16 && gl.GetError() != GL_NO_ERROR; ++i) {
  }
  GLint dedicated = 0, available = 0, free_now = 0;
  gl.GetIntegerv(kDedicated, &dedicated);
  gl.GetIntegerv(kTotalAvailable, &available);
  gl.GetIntegerv(kCurrentAvailable, &free_now);
  // One check serves all three queries, since GL holds an error until it is read.
  if (gl.GetError() != GL_NO_ERROR || dedicated <= 0) return E_NOTIMPL;
  const std::uint64_t kib = 1024;
  std::uint64_t t = static_cast<std::uint64_t>(dedicated) * kib;
  // The clamp keeps free memory between 0 and the total. Widening comes before the multiplication,
  // as 8388608 KiB is 8589934592 bytes, too much for 32 bits.
  std::uint64_t f = static_cast<std::uint64_t>(std::clamp(free_now, 0, dedicated)) * kib;
  if (kind == VideoMemoryKind::NonLocal) {
    // What the driver can use beyond its own memory.
    t = available > dedicated ? static_cast<std::uint64_t>(available - dedicated) * kib : 0;
    // None of the three figures tells how much of this part is free, so it is reported as wholly
    // free. With 8388608 KiB dedicated and 12582912 available, both results are 4194304 KiB, or 4
    // GiB.
    f = t;
  }
  if (total) *total = t;
  if (free) *free = f;
  return S_OK;
}

}  // namespace sys::gfx
