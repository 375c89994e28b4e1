// The player's side of dialogs and menus: a window of its own in which Dear
// ImGui draws the live model. Every action goes through the model's player
// calls (Dialog::Click, Type, Choose, Scroll; MenuSession::Choose), so the
// procedures see exactly what tests make them see.
#include <EGL/egl.h>
#include <SDL2/SDL.h>
#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <utility>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sys/dialog.h"
#include "sys/fontconfig_load.h"
#include "sys/gfx/gl_api.h"
#include "sys/gfx/gl_context.h"
#include "sys/headless.h"
#include "sys/input.h"
#include "sys/menu.h"
#include "sys/sdl_events.h"
#include "sys/timer.h"
#include "sys/ui_host.h"
#include "sys/window_size.h"

namespace sys {

namespace {

// The label as shown and its access key: "&&" is a '&', a single '&' marks
// the access key.
std::string ShownLabel(const std::string& label, char* access_key = nullptr) {
  std::string out;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&' && i + 1 < label.size()) {
      if (label[i + 1] == '&') {
        out += '&';
        ++i;
        continue;
      }
      if (access_key) *access_key = label[i + 1];
      continue;
    }
    out += label[i];
  }
  return out;
}

// A private configuration, so that the program-wide one (and whoever uses
// it) is left alone.
std::string FindJapaneseFontFile() {
  std::string path;
  FcConfig* config = sys::font::LoadConfiguration();
  if (!config) return path;
  if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic:lang=ja"))) {
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        path = reinterpret_cast<const char*>(file);
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return path;
}

// Looked up once per process.
const std::string& JapaneseFontFile() {
  static const std::string file = FindJapaneseFontFile();
  return file;
}

// SDL video stays initialised for the rest of the process once asked for.
bool EnsureVideo() {
  static bool ok = (KeepGlDriverLoaded(), SDL_InitSubSystem(SDL_INIT_VIDEO) == 0);
  return ok;
}

Uint32 EventWindowId(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTEDITING: return e.edit.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    default: return 0;
  }
}

bool IsKeyboardEvent(const SDL_Event& e) {
  return e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT || e.type == SDL_TEXTEDITING;
}

bool IsMouseEvent(const SDL_Event& e) {
  return e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP ||
         e.type == SDL_MOUSEWHEEL;
}

// Symbols beyond the default ranges that texts of the game use (①, arrows,
// boxes, shapes, full-width forms).
const ImWchar kSymbolRanges[] = {0x2010, 0x205F, 0x2190, 0x21FF, 0x2200, 0x22FF, 0x2460, 0x24FF, 0x2500, 0x257F,
                                 0x25A0, 0x25FF, 0x2600, 0x26FF, 0x3000, 0x30FF, 0xFF00, 0xFFEF, 0};

// A new ImGui context, made current, in the light style with the glyphs of
// the title and texts (any Japanese text when typing); *ranges holds the
// glyph ranges as long as the context lives. The face.
ImFont* StartImGui(const std::string& title, const std::vector<std::string>& texts, bool typing,
                   ImGuiContext** context, ImVector<ImWchar>* ranges) {
  IMGUI_CHECKVERSION();
  *context = ImGui::CreateContext();
  ImGui::SetCurrentContext(*context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  ImGui::StyleColorsLight();

  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(io.Fonts->GetGlyphRangesDefault());
  builder.AddRanges(kSymbolRanges);
  if (typing) builder.AddRanges(io.Fonts->GetGlyphRangesJapanese());
  builder.AddText(title.c_str());
  for (const std::string& t : texts) builder.AddText(t.c_str());
  builder.BuildRanges(ranges);
  const std::string& font = JapaneseFontFile();
  ImFont* face = nullptr;
  if (!font.empty()) face = io.Fonts->AddFontFromFileTTF(font.c_str(), 18.0f, nullptr, ranges->Data);
  if (!face) face = io.Fonts->AddFontDefault();
  io.Fonts->Build();
  return face;
}

using GlViewportFn = void (*)(int, int, int, int);
using GlClearColorFn = void (*)(float, float, float, float);
using GlClearFn = void (*)(unsigned);
constexpr unsigned kGlColorBufferBit = 0x00004000;

// SDL's make-current: a headless context current before is current no more.
void MakeSdlCurrent(SDL_Window* window, SDL_GLContext context) {
  SDL_GL_MakeCurrent(window, context);
  gfx::ForgetCurrentGlContext();
}

// An edit's selection waiting for its callback (byte offsets).
struct pending_selection_t {
  int start = -1, end = -1;
  bool applied = false;
};

int ApplySelection(ImGuiInputTextCallbackData* data) {
  auto* p = static_cast<pending_selection_t*>(data->UserData);
  if (!p || p->applied) return 0;
  data->SelectionStart = std::min(p->start, data->BufTextLen);
  data->SelectionEnd = data->CursorPos = std::min(p->end, data->BufTextLen);
  p->applied = true;
  return 0;
}

// The byte offset of the character at `index` in UTF-8 text.
int Utf8Offset(const std::string& text, int index) {
  int seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == index) return static_cast<int>(i);
  }
  return static_cast<int>(text.size());
}

// What a host window's modal loop does besides its own frames.
struct HostRunHooks {
  std::function<bool()> done;
  std::function<void()> frame;  // the ImGui frame
  std::function<void()> close;  // the window's close box
  std::function<void()> quit;   // the process is asked to end
  // A mouse button went down over another window (menus: a click beside
  // them leaves them).
  std::function<void()> press_elsewhere;
  // Another window was uncovered and wants painting (menus: the game's
  // window beneath keeps its picture).
  std::function<void()> paint_elsewhere;
};

// A window with its own GL context and ImGui context.
class HostWindow {
 public:
  ~HostWindow() { Close(); }

  // texts: what the window shows (their glyphs are added); typing: the
  // player may type any Japanese text.
  // modeless: the window does not take the focus, and the contexts that
  // were current are current again when Open returns.
  bool Open(const std::string& title, const std::vector<std::string>& texts, bool typing,
            const std::function<void(ImFont*, int*, int*)>& size, bool modeless = false) {
    modeless_ = modeless;
    ImFont* face = Begin(title, texts, typing);
    if (!face) return false;
    int width = 0, height = 0;
    size(face, &width, &height);
    SetGlAttributes();
    if (modeless) SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | (modeless ? SDL_WINDOW_RESIZABLE : 0));
    if (modeless) SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "0");
    // A modeless window is drawn from the game's loop: no wait for its
    // swap.
    if (!window_ || !AttachGl(modeless ? 0 : 1)) return false;
    if (modeless) {
      ready_ = true;
      Restore();
      return true;
    }
    if (typing) SDL_StartTextInput();
    TakePointer();
    SDL_RaiseWindow(window_);
    return true;
  }

  // A menu's window over its owner, the window whose context is current
  // (the game's, or a dialog's): borderless and hidden until Fit places it
  // on the menu's own rectangles. ImGui works in the owner's client
  // coordinates. Where the video driver can, the window is shaped to the
  // rectangles, so that the owner shows between them.
  bool OpenMenu(const std::vector<std::string>& texts) {
    menu_ = true;
    if (!Begin("Menu", texts, false)) return false;
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    SetGlAttributes();
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU |
                         SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALWAYS_ON_TOP;
    window_ = SDL_CreateShapedWindow("Menu", 0, 0, 1, 1, flags);
    shaped_ = window_ != nullptr;
    if (!window_) window_ = SDL_CreateWindow("Menu", 0, 0, 1, 1, flags);
    if (!window_ || !AttachGl(1)) return false;
    TakePointer();
    const SDL_Rect owner = OwnerArea();
    int x = -1, y = -1;
    GetCursorPos(&x, &y);
    pointer_ = SDL_Point{x - owner.x, y - owner.y};
    owner_focused_ = previous_window_ && SDL_GetKeyboardFocus() == previous_window_;
    return true;
  }

  SDL_Window* window() const { return window_; }

  // The owner's client area on the desktop (the first display's bounds
  // without an owner).
  SDL_Rect OwnerArea() const {
    SDL_Rect area{0, 0, 0, 0};
    if (previous_window_) {
      SDL_GetWindowPosition(previous_window_, &area.x, &area.y);
      WindowSize(previous_window_, &area.w, &area.h);
    } else {
      SDL_GetDisplayBounds(0, &area);
    }
    return area;
  }

  // A menu's window covers these rectangles (owner client coordinates,
  // clipped to its area) and nothing else that the driver can leave out:
  // it is placed on their bounds and shaped to them. Nothing changes while
  // they stay the same; none hide the window.
  void Fit(const std::vector<SDL_Rect>& rects) {
    const SDL_Rect owner = OwnerArea();
    const SDL_Rect whole{0, 0, owner.w, owner.h};
    SDL_Rect bounds{0, 0, 0, 0};
    std::vector<SDL_Rect> kept;
    for (const SDL_Rect& r : rects) {
      SDL_Rect clipped;
      if (!SDL_IntersectRect(&r, &whole, &clipped)) continue;
      kept.push_back(clipped);
      if (bounds.w == 0) {
        bounds = clipped;
      } else {
        SDL_UnionRect(&bounds, &clipped, &bounds);
      }
    }
    const bool same = kept.size() == fitted_.size() &&
                      std::equal(kept.begin(), kept.end(), fitted_.begin(), [](const SDL_Rect& a, const SDL_Rect& b) {
                        return SDL_RectEquals(&a, &b);
                      }) &&
                      owner.x == fitted_owner_.x && owner.y == fitted_owner_.y;
    if (same) return;
    fitted_ = kept;
    fitted_owner_ = owner;
    area_ = bounds;
    if (kept.empty()) {
      SDL_HideWindow(window_);
      return;
    }
    SDL_SetWindowSize(window_, bounds.w, bounds.h);
    if (shaped_) {
      SDL_Surface* mask = SDL_CreateRGBSurfaceWithFormat(0, bounds.w, bounds.h, 32, SDL_PIXELFORMAT_RGBA32);
      if (mask) {
        SDL_FillRect(mask, nullptr, SDL_MapRGBA(mask->format, 0, 0, 0, 0));
        for (SDL_Rect r : kept) {
          r.x -= bounds.x;
          r.y -= bounds.y;
          SDL_FillRect(mask, &r, SDL_MapRGBA(mask->format, 255, 255, 255, 255));
        }
        SDL_WindowShapeMode mode;
        mode.mode = ShapeModeBinarizeAlpha;
        mode.parameters.binarizationCutoff = 1;
        SDL_SetWindowShape(window_, mask, &mode);
        SDL_FreeSurface(mask);
      }
    }
    SDL_SetWindowPosition(window_, owner.x + bounds.x, owner.y + bounds.y);
    if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN)) {
      SDL_ShowWindow(window_);
      SDL_RaiseWindow(window_);
    }
  }

  // A modeless window's event, with its own ImGui context current.
  void Event(const SDL_Event& e) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(imgui_);
    ImGui_ImplSDL2_ProcessEvent(&e);
    ImGui::SetCurrentContext(previous);
  }

  // One frame of a modeless window; the contexts that were current are
  // current again afterwards.
  void Frame(const std::function<void()>& frame) {
    previous_window_ = SDL_GL_GetCurrentWindow();
    previous_context_ = SDL_GL_GetCurrentContext();
    previous_imgui_ = ImGui::GetCurrentContext();
    MakeSdlCurrent(window_, context_);
    ImGui::SetCurrentContext(imgui_);
    Draw(frame);
    Restore();
  }

  // Runs frames until done() says so. Events of the main window are
  // translated into its messages meanwhile.
  void Run(const HostRunHooks& hooks) {
    const Uint32 id = SDL_GetWindowID(window_);
    while (!hooks.done()) {
      bool uncovered = false;
      bool pressed = false;
      SDL_Event e;
      int got = SDL_WaitEventTimeout(&e, 50);
      while (got && !hooks.done()) {
        // A key that went down is seen by a frame before anything after it
        // (its release in the same batch would hide it from ImGui).
        pressed = e.type == SDL_KEYDOWN && !e.key.repeat;
        if (e.type == SDL_QUIT) {
          TranslateSdlEvent(e);
          hooks.quit();
        } else if (EventWindowId(e) == id) {
          if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
            hooks.close();
          } else {
            if (e.type == SDL_MOUSEMOTION && menu_) pointer_ = SDL_Point{e.motion.x + area_.x, e.motion.y + area_.y};
            ImGui_ImplSDL2_ProcessEvent(&e);
          }
        } else if (IsKeyboardEvent(e)) {
          // The owner is disabled while this window is up: the keyboard is
          // ours even where the focus stayed with the owner (no window
          // manager moves it).
          ImGui_ImplSDL2_ProcessEvent(&e);
        } else if (e.type == SDL_MOUSEMOTION && menu_ && previous_window_ &&
                   e.motion.windowID == SDL_GetWindowID(previous_window_)) {
          pointer_ = SDL_Point{e.motion.x, e.motion.y};
        } else if (e.type == SDL_MOUSEBUTTONDOWN && hooks.press_elsewhere) {
          hooks.press_elsewhere();
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED && hooks.paint_elsewhere &&
                   !RouteModelessEvent(&e)) {
          uncovered = true;
        } else if (menu_ && e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                                                          e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)) {
          // A menu is part of its owner: the owner stays the active window
          // (without a window manager the focus moves to the menu's window).
        } else if (!IsMouseEvent(e)) {
          TranslateSdlEvent(e);
        }
        if (!hooks.done() && !pressed) got = SDL_PollEvent(&e);
        if (pressed) break;
      }
      if (hooks.done()) break;
      // The thread's timers fire while the window is up, as in a modal loop.
      DispatchTimers();
      if (hooks.done()) break;
      if (uncovered) PaintElsewhere(hooks.paint_elsewhere);
      Draw(hooks.frame);
    }
  }

 private:
  // The ImGui context with the glyphs of the texts; the contexts current
  // now are remembered. The face, or null.
  ImFont* Begin(const std::string& title, const std::vector<std::string>& texts, bool typing) {
    if (!EnsureVideo()) return nullptr;
    previous_window_ = SDL_GL_GetCurrentWindow();
    previous_context_ = SDL_GL_GetCurrentContext();
    previous_imgui_ = ImGui::GetCurrentContext();
    return StartImGui(title, texts, typing, &imgui_, &ranges_);
  }

  static void SetGlAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  }

  // The window's GL context and ImGui's two back ends.
  bool AttachGl(int swap_interval) {
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) return false;
    MakeSdlCurrent(window_, context_);
    SDL_GL_SetSwapInterval(swap_interval);
    viewport_ = reinterpret_cast<GlViewportFn>(SDL_GL_GetProcAddress("glViewport"));
    clear_color_ = reinterpret_cast<GlClearColorFn>(SDL_GL_GetProcAddress("glClearColor"));
    clear_ = reinterpret_cast<GlClearFn>(SDL_GL_GetProcAddress("glClear"));
    if (!viewport_ || !clear_color_ || !clear_) return false;
    if (!ImGui_ImplSDL2_InitForOpenGL(window_, context_)) return false;
    sdl_backend_ = true;
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return false;
    gl_backend_ = true;
    return true;
  }

  // The game may hide the pointer or draw its own: the player's window
  // has the ordinary arrow while it is up.
  void TakePointer() {
    previous_cursor_ = SDL_GetCursor();
    previous_shown_ = SDL_ShowCursor(SDL_QUERY);
    SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_ShowCursor(SDL_ENABLE);
    cursor_saved_ = true;
  }

  // The owner's procedure paints with its own contexts; ours are current
  // again afterwards.
  void PaintElsewhere(const std::function<void()>& paint) {
    if (previous_window_ && previous_context_) MakeSdlCurrent(previous_window_, previous_context_);
    ImGui::SetCurrentContext(previous_imgui_);
    paint();
    MakeSdlCurrent(window_, context_);
    ImGui::SetCurrentContext(imgui_);
  }

  void Draw(const std::function<void()>& frame) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    if (menu_) {
      // The owner's coordinates; the pointer where its motions over this
      // window and the owner left it (the back end reads it only for a
      // window with the focus).
      const SDL_Rect owner = OwnerArea();
      io.DisplaySize = ImVec2(static_cast<float>(owner.w), static_cast<float>(owner.h));
      io.DisplayFramebufferScale = ImVec2(1, 1);
      io.MousePos = ImVec2(static_cast<float>(pointer_.x), static_cast<float>(pointer_.y));
    }
    ImGui::NewFrame();
    frame();
    ImGui::Render();
    ImDrawData* data = ImGui::GetDrawData();
    int width = static_cast<int>(io.DisplaySize.x), height = static_cast<int>(io.DisplaySize.y);
    if (menu_) {
      if (area_.w <= 0 || area_.h <= 0) return;
      data->DisplayPos = ImVec2(static_cast<float>(area_.x), static_cast<float>(area_.y));
      data->DisplaySize = ImVec2(static_cast<float>(area_.w), static_cast<float>(area_.h));
      width = area_.w;
      height = area_.h;
    }
    viewport_(0, 0, width, height);
    clear_color_(0.94f, 0.94f, 0.94f, 1.0f);
    clear_(kGlColorBufferBit);
    ImGui_ImplOpenGL3_RenderDrawData(data);
    SDL_GL_SwapWindow(window_);
  }

  void Restore() {
    if (previous_context_ && previous_window_) {
      MakeSdlCurrent(previous_window_, previous_context_);
    } else if (window_) {
      MakeSdlCurrent(window_, nullptr);
    }
    ImGui::SetCurrentContext(previous_imgui_);
  }

  void Close() {
    if (modeless_ && ready_) {
      // Between frames the game's contexts are current: they are again
      // afterwards.
      previous_window_ = SDL_GL_GetCurrentWindow();
      previous_context_ = SDL_GL_GetCurrentContext();
      previous_imgui_ = ImGui::GetCurrentContext();
      if (previous_imgui_ == imgui_) previous_imgui_ = nullptr;
    }
    ready_ = false;
    if (imgui_) ImGui::SetCurrentContext(imgui_);
    if (context_) MakeSdlCurrent(window_, context_);
    if (cursor_saved_) {
      if (previous_cursor_) SDL_SetCursor(previous_cursor_);
      SDL_ShowCursor(previous_shown_);
      cursor_saved_ = false;
    }
    if (gl_backend_) ImGui_ImplOpenGL3_Shutdown();
    if (sdl_backend_) ImGui_ImplSDL2_Shutdown();
    gl_backend_ = sdl_backend_ = false;
    if (imgui_) ImGui::DestroyContext(imgui_);
    imgui_ = nullptr;
    if (context_) {
      MakeSdlCurrent(window_, nullptr);
      SDL_GL_DeleteContext(context_);
      context_ = nullptr;
    }
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    // Without a window manager the focus went to the menu's window and
    // would go nowhere now.
    if (menu_ && owner_focused_ && previous_window_) SDL_SetWindowInputFocus(previous_window_);
    if (previous_context_ && previous_window_) MakeSdlCurrent(previous_window_, previous_context_);
    previous_context_ = nullptr;
    ImGui::SetCurrentContext(previous_imgui_);
    previous_imgui_ = nullptr;
  }

  ImGuiContext* imgui_ = nullptr;
  ImGuiContext* previous_imgui_ = nullptr;
  bool modeless_ = false;
  bool ready_ = false;
  bool menu_ = false;
  bool shaped_ = false;
  bool owner_focused_ = false;  // the owner had the keyboard when a menu opened
  SDL_Rect area_{0, 0, 0, 0};  // a menu's window on the owner
  SDL_Point pointer_{-1, -1};   // in the owner's coordinates
  std::vector<SDL_Rect> fitted_;
  SDL_Rect fitted_owner_{0, 0, 0, 0};
  ImVector<ImWchar> ranges_;
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  SDL_Window* previous_window_ = nullptr;
  SDL_GLContext previous_context_ = nullptr;
  GlViewportFn viewport_ = nullptr;
  GlClearColorFn clear_color_ = nullptr;
  GlClearFn clear_ = nullptr;
  bool sdl_backend_ = false;
  bool gl_backend_ = false;
  SDL_Cursor* previous_cursor_ = nullptr;
  int previous_shown_ = SDL_ENABLE;
  bool cursor_saved_ = false;
};

constexpr float kPad = 16.0f;
constexpr float kButtonHeight = 30.0f;
constexpr float kBoxHeight = 280.0f;

// --- Dialogs ---

class DialogView {
 public:
  explicit DialogView(Dialog& d) : d_(d), simple_(d.model().controls.empty()) {}

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    CollectTexts(d_, &texts);
    return texts;
  }

  // Any Japanese text may show: typing, or pages that come and go.
  bool Typing() const {
    for (const Control& c : d_.controls()) {
      if (c.kind == ControlKind::Edit && !(c.style & CS_READONLY)) return true;
      if (c.kind == ControlKind::Tab) return true;
    }
    return false;
  }

  void Size(ImFont* face, int* width, int* height) const {
    const DialogModel& m = d_.model();
    if (!simple_) {
      *width = std::max(m.width, 60) * kDialogUnitPixels;
      *height = std::max(m.height, 30) * kDialogUnitPixels + static_cast<int>(BarHeight(face));
      return;
    }
    const float size = face->FontSize;
    *width = m.width;
    *height = m.height;
    if (*width <= 0) {
      const ImVec2 natural = face->CalcTextSizeA(size, FLT_MAX, 0.0f, m.text.c_str());
      float w = natural.x + 2 * kPad;
      float buttons = kPad;
      for (const DialogButton& b : m.buttons) {
        buttons += std::max(96.0f, face->CalcTextSizeA(size, FLT_MAX, 0.0f, ShownLabel(b.label).c_str()).x + 24) + 8;
      }
      w = std::max({w, buttons + kPad, 320.0f});
      if (!m.box_text.empty()) w = std::max(w, 640.0f);
      *width = static_cast<int>(std::min(w, 720.0f));
    }
    if (*height <= 0) {
      const ImVec2 wrapped =
          face->CalcTextSizeA(size, FLT_MAX, static_cast<float>(*width) - 2 * kPad, m.text.c_str());
      float h = kPad + kButtonHeight + kPad;
      if (!m.text.empty()) h += wrapped.y + kPad;
      if (!m.box_text.empty()) h += kBoxHeight + kPad;
      *height = static_cast<int>(h);
    }
  }

  // A command chosen from the menu bar in the last frame (0: none).
  UINT pending_command = 0;
  // A popup (a combo box's list, a menu) was open at the end of the last
  // frame.
  bool popup_open_ = false;

  void Frame() {
    const ImGuiIO& io = ImGui::GetIO();
    const float bar = d_.model().menu ? MenuBar() : 0.0f;
    if (d_.ended()) return;
    ImGui::SetNextWindowPos(ImVec2(0, bar));
    ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x, io.DisplaySize.y - bar));
    ImGui::Begin("##dialog", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    if (simple_) {
      SimpleLayout();
    } else {
      DrawDialog(d_);
    }
    // A list or menu that was open takes the key: Escape closes it, Return
    // chooses in it; the dialog does not answer it too.
    const ImGuiPopupFlags any_popup = ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel;
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    if (popup_open_) {
      if (escape && ImGui::IsPopupOpen("", any_popup)) ImGui::ClosePopupToLevel(0, true);
    } else if (!d_.ended() && !io.WantTextInput) {
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) d_.PressEnter();
      if (!d_.ended() && escape) d_.PressEscape();
    }
    popup_open_ = ImGui::IsPopupOpen("", any_popup);
    ImGui::End();
  }

 private:
  // The height of the menu bar of a dialog that has one.
  float BarHeight(ImFont* face) const {
    if (!d_.model().menu) return 0.0f;
    return face->FontSize + ImGui::GetStyle().FramePadding.y * 2.0f;
  }

  // The menu bar along the top; its height. A chosen command goes to the
  // dialog as WM_COMMAND.
  float MenuBar() {
    UINT chosen = 0;
    float height = 0.0f;
    if (ImGui::BeginMainMenuBar()) {
      height = ImGui::GetWindowSize().y;
      for (const MenuItem& top : d_.model().menu->items()) {
        const bool enabled = !(top.state & (MF_GRAYED | MF_DISABLED));
        if (!top.popup) {
          if (ImGui::MenuItem((MenuLabel(top.text) + "##" + std::to_string(top.id)).c_str(), nullptr, false, enabled))
            chosen = top.id;
          continue;
        }
        if (!ImGui::BeginMenu(MenuLabel(top.text).c_str(), enabled)) continue;
        for (const MenuItem& item : top.popup->items()) {
          if (item.separator) {
            ImGui::Separator();
          } else if (!item.popup) {
            const std::string shortcut = MenuShortcut(item.text);
            if (ImGui::MenuItem((MenuLabel(item.text) + "##" + std::to_string(item.id)).c_str(),
                                shortcut.empty() ? nullptr : shortcut.c_str(), (item.state & MF_CHECKED) != 0,
                                !(item.state & (MF_GRAYED | MF_DISABLED))))
              chosen = item.id;
          }
        }
        ImGui::EndMenu();
      }
      ImGui::EndMainMenuBar();
    }
    // Run after the frame: the command may destroy the dialog and its window.
    if (chosen) pending_command = chosen;
    return height;
  }

  static void CollectMenuTexts(const Menu& menu, std::vector<std::string>* texts) {
    for (const MenuItem& item : menu.items()) {
      texts->push_back(item.text);
      if (item.popup) CollectMenuTexts(*item.popup, texts);
    }
  }

  static void CollectTexts(const Dialog& d, std::vector<std::string>* texts) {
    if (d.model().menu) CollectMenuTexts(*d.model().menu, texts);
    for (const Control& c : d.controls()) {
      texts->push_back(c.text);
      texts->push_back(c.tooltip);
      for (const std::string& item : c.items) texts->push_back(item);
      for (const ListColumn& col : c.columns) texts->push_back(col.title);
      for (const std::vector<std::string>& row : c.rows) {
        for (const std::string& cell : row) texts->push_back(cell);
      }
    }
    for (const auto& child : d.children()) CollectTexts(*child, texts);
  }

  // The dialog's controls, then its pages over them.
  void DrawDialog(Dialog& d) {
    // Copies: a procedure may add or remove controls or pages meanwhile.
    const std::vector<Control> controls = d.controls();
    int ox = 0, oy = 0;
    d.Origin(&ox, &oy);
    for (const Control& c : controls) {
      if (c.visible) DrawControl(d, c, ox, oy);
      if (d_.ended()) return;
    }
    std::vector<Dialog*> pages;
    for (const auto& child : d.children()) pages.push_back(child.get());
    for (Dialog* page : pages) {
      if (page->themed()) {
        int px = 0, py = 0;
        page->Origin(&px, &py);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 origin = ImGui::GetWindowPos();
        const ImVec2 at = Px(px, py);
        const ImVec2 size = Px(page->model().width, page->model().height);
        draw->AddRectFilled(ImVec2(origin.x + at.x, origin.y + at.y),
                            ImVec2(origin.x + at.x + size.x, origin.y + at.y + size.y), IM_COL32(252, 252, 252, 255));
      }
      DrawDialog(*page);
      if (d_.ended()) return;
      // A page that went away (a tab change) takes the rest of this frame.
      bool alive = false;
      for (const auto& child : d.children()) alive |= child.get() == page;
      if (!alive) return;
    }
  }

  void SimpleLayout() {
    const ImGuiIO& io = ImGui::GetIO();
    const DialogModel& m = d_.model();
    ImGui::SetCursorPos(ImVec2(kPad, kPad));
    if (!m.text.empty()) {
      ImGui::PushTextWrapPos(io.DisplaySize.x - kPad);
      ImGui::TextUnformatted(m.text.c_str());
      ImGui::PopTextWrapPos();
    }
    if (!m.box_text.empty()) {
      box_.assign(m.box_text.begin(), m.box_text.end());
      box_.push_back('\0');
      ImGui::SetCursorPosX(kPad);
      ImGui::InputTextMultiline("##box", box_.data(), box_.size(), ImVec2(io.DisplaySize.x - 2 * kPad, kBoxHeight),
                                ImGuiInputTextFlags_ReadOnly);
    }
    // Buttons, right-aligned on the bottom row.
    float total = 0;
    std::vector<float> widths;
    for (const DialogButton& b : m.buttons) {
      widths.push_back(std::max(96.0f, ImGui::CalcTextSize(ShownLabel(b.label).c_str()).x + 24));
      total += widths.back() + 8;
    }
    ImGui::SetCursorPos(
        ImVec2(std::max(kPad, io.DisplaySize.x - kPad - total + 8), io.DisplaySize.y - kPad - kButtonHeight));
    for (std::size_t i = 0; i < m.buttons.size() && !d_.ended(); ++i) {
      const DialogButton& b = m.buttons[i];
      char key = 0;
      const std::string shown = ShownLabel(b.label, &key) + "##" + std::to_string(b.id);
      if (i) ImGui::SameLine(0, 8);
      const bool is_default = b.id == m.default_id;
      if (is_default) ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
      if (ImGui::Button(shown.c_str(), ImVec2(widths[i], kButtonHeight))) d_.Click(b.id);
      if (is_default) ImGui::PopStyleVar();
      AccessKey(key, b.id);
    }
  }

  void AccessKey(char key, int id) {
    if (!key || d_.ended() || ImGui::GetIO().WantTextInput) return;
    const char lower = static_cast<char>(key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key);
    const SDL_Scancode sc = SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(lower));
    if (sc != SDL_SCANCODE_UNKNOWN && ImGui::IsKeyPressed(sc, false)) d_.Click(id);
  }

  static ImVec2 Px(int x, int y) {
    return ImVec2(static_cast<float>(x * kDialogUnitPixels), static_cast<float>(y * kDialogUnitPixels));
  }

  void DrawControl(Dialog& d_, const Control& c, int ox, int oy) {
    const ImVec2 at = Px(c.x + ox, c.y + oy);
    const ImVec2 size = Px(c.width, c.height);
    const std::string tag = "##" + std::to_string(reinterpret_cast<std::uintptr_t>(&d_)) + "_" +
                            std::to_string(c.id) + "_" + std::to_string(static_cast<int>(c.kind));
    ImGui::SetCursorPos(at);
    ImGui::BeginDisabled(!c.enabled);
    char key = 0;
    const std::string label = ShownLabel(c.text, &key);
    switch (c.kind) {
      case ControlKind::Static: {
        ImGui::PushTextWrapPos(at.x + std::max(size.x, 1.0f));
        if (c.style & CS_CENTER) {
          const float w = ImGui::CalcTextSize(label.c_str()).x;
          if (w < size.x) ImGui::SetCursorPosX(at.x + (size.x - w) / 2);
        }
        ImGui::TextUnformatted(label.c_str());
        ImGui::PopTextWrapPos();
        break;
      }
      case ControlKind::GroupBox: {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 origin = ImGui::GetWindowPos();
        draw->AddRect(ImVec2(origin.x + at.x, origin.y + at.y + 8),
                      ImVec2(origin.x + at.x + size.x, origin.y + at.y + size.y), IM_COL32(160, 160, 160, 255));
        ImGui::SetCursorPos(ImVec2(at.x + 8, at.y));
        ImGui::TextUnformatted(label.c_str());
        break;
      }
      case ControlKind::Button: {
        const bool is_default = (c.style & CS_DEFAULT) != 0 || c.id == d_.model().default_id;
        if (is_default) ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
        // A split button keeps an arrow part at its right end.
        const float arrow = (c.style & CS_SPLIT) ? std::min(18.0f, size.x / 3) : 0.0f;
        if (ImGui::Button((label + tag).c_str(), ImVec2(size.x - arrow, size.y))) d_.Click(c.id);
        if (arrow > 0) {
          ImGui::SameLine(0, 0);
          if (ImGui::ArrowButton((tag + "_split").c_str(), ImGuiDir_Down)) {
            d_.Send(WM_NOTIFY, static_cast<WPARAM>(c.id), BCN_DROPDOWN);
          }
        }
        if (is_default) ImGui::PopStyleVar();
        AccessKey(key, c.id);
        break;
      }
      case ControlKind::Document: {
        const bool dark = c.background != 0 && ((c.background >> 16 & 0xFF) + (c.background >> 8 & 0xFF) +
                                                (c.background & 0xFF)) < 384;
        if (c.background != 0) {
          ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(c.background >> 16 & 0xFF, c.background >> 8 & 0xFF,
                                                           c.background & 0xFF, c.background >> 24 & 0xFF));
        }
        ImGui::PushStyleColor(ImGuiCol_Text, dark ? IM_COL32(235, 235, 235, 255) : IM_COL32(0, 0, 0, 255));
        ImGui::BeginChild(tag.c_str(), size, true);
        ImFont* font = ImGui::GetFont();
        const float kept_scale = font->Scale;
        font->Scale = c.font_scale > 0 ? c.font_scale : 1.0f;
        ImGui::PushFont(font);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(c.text.c_str());
        ImGui::PopTextWrapPos();
        int chosen = -1;
        for (std::size_t i = 0; i < c.items.size(); ++i) {
          ImGui::PushStyleColor(ImGuiCol_Text, dark ? IM_COL32(120, 180, 255, 255) : IM_COL32(0, 70, 200, 255));
          ImGui::TextUnformatted(c.items[i].c_str());
          ImGui::PopStyleColor();
          if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
          if (ImGui::IsItemClicked()) chosen = static_cast<int>(i);
        }
        ImGui::PopFont();
        font->Scale = kept_scale;
        ImGui::EndChild();
        ImGui::PopStyleColor(c.background != 0 ? 2 : 1);
        if (chosen >= 0) d_.Choose(c.id, chosen);
        break;
      }
      case ControlKind::CheckBox: {
        bool checked = c.check != 0;
        if (ImGui::Checkbox((label + tag).c_str(), &checked)) d_.Click(c.id);
        break;
      }
      case ControlKind::RadioButton:
        if (ImGui::RadioButton((label + tag).c_str(), c.check != 0)) d_.Click(c.id);
        break;
      case ControlKind::Edit: {
        std::vector<char> buffer(c.text.begin(), c.text.end());
        buffer.resize(c.text.size() + 1024 * 4, '\0');
        ImGuiInputTextFlags flags = 0;
        if (c.style & CS_READONLY) flags |= ImGuiInputTextFlags_ReadOnly;
        if (c.style & CS_PASSWORD) flags |= ImGuiInputTextFlags_Password;
        if (c.style & CS_NUMBER) flags |= ImGuiInputTextFlags_CharsDecimal;
        // A pending selection is taken once the edit is active (the
        // callback runs only then); it scrolls the caret into view.
        Control* live = d_.Item(c.id);
        pending_selection_t pending;
        if (live && live->pending_select_end >= 0) {
          pending.start = Utf8Offset(c.text, live->pending_select_start);
          pending.end = Utf8Offset(c.text, live->pending_select_end);
          flags |= ImGuiInputTextFlags_CallbackAlways;
        }
        if (live && live->wants_focus) {
          ImGui::SetKeyboardFocusHere();
          live->wants_focus = false;
        }
        ImFont* font = ImGui::GetFont();
        const float kept_scale = font->Scale;
        const bool scaled = c.font_scale > 0 && c.font_scale != 1.0f;
        if (scaled) {
          font->Scale = c.font_scale;
          ImGui::PushFont(font);
        }
        bool changed;
        if (c.style & CS_MULTILINE) {
          changed = ImGui::InputTextMultiline(tag.c_str(), buffer.data(), buffer.size(), size, flags,
                                              pending.end >= 0 ? ApplySelection : nullptr, &pending);
        } else {
          ImGui::SetNextItemWidth(size.x);
          changed = ImGui::InputText(tag.c_str(), buffer.data(), buffer.size(), flags,
                                     pending.end >= 0 ? ApplySelection : nullptr, &pending);
        }
        if (scaled) {
          ImGui::PopFont();
          font->Scale = kept_scale;
        }
        if (pending.applied && (live = d_.Item(c.id)) != nullptr) {
          live->pending_select_start = live->pending_select_end = -1;
        }
        if (changed) d_.Type(c.id, buffer.data());
        break;
      }
      case ControlKind::ComboBox: {
        ImGui::SetNextItemWidth(size.x);
        const char* preview = c.selection >= 0 ? c.items[static_cast<std::size_t>(c.selection)].c_str() : "";
        if (c.drop_width > 0) {
          ImGui::SetNextWindowSizeConstraints(ImVec2(static_cast<float>(c.drop_width), 0), ImVec2(FLT_MAX, FLT_MAX));
        }
        if (ImGui::BeginCombo(tag.c_str(), preview)) {
          for (std::size_t i = 0; i < c.items.size(); ++i) {
            if (ImGui::Selectable((c.items[i] + "##" + std::to_string(i)).c_str(),
                                  static_cast<int>(i) == c.selection)) {
              d_.Choose(c.id, static_cast<int>(i));
            }
          }
          ImGui::EndCombo();
        }
        break;
      }
      case ControlKind::ListBox:
        if (ImGui::BeginListBox(tag.c_str(), size)) {
          for (std::size_t i = 0; i < c.items.size(); ++i) {
            if (ImGui::Selectable((c.items[i] + "##" + std::to_string(i)).c_str(),
                                  static_cast<int>(i) == c.selection)) {
              d_.Choose(c.id, static_cast<int>(i));
            }
          }
          ImGui::EndListBox();
        }
        break;
      case ControlKind::TrackBar: {
        int value = c.position;
        bool moved;
        if (c.style & CS_VERTICAL) {
          moved = ImGui::VSliderInt(tag.c_str(), size, &value, c.range_min, c.range_max);
        } else {
          ImGui::SetNextItemWidth(size.x);
          moved = ImGui::SliderInt(tag.c_str(), &value, c.range_min, c.range_max);
        }
        // Dragging sends the thumb's track; letting go ends the drag.
        if (moved && ImGui::IsItemActive()) {
          d_.Drag(c.id, value);
        } else if (moved) {
          d_.Scroll(c.id, value);
        }
        if (ImGui::IsItemDeactivated()) d_.Scroll(c.id, value);
        break;
      }
      case ControlKind::UpDown:
        if (ImGui::ArrowButton((tag + "u").c_str(), ImGuiDir_Up)) d_.Scroll(c.id, c.position + 1);
        ImGui::SameLine();
        if (ImGui::ArrowButton((tag + "d").c_str(), ImGuiDir_Down)) d_.Scroll(c.id, c.position - 1);
        break;
      case ControlKind::Progress: {
        const int span = std::max(1, c.range_max - c.range_min);
        ImGui::ProgressBar(static_cast<float>(c.position - c.range_min) / static_cast<float>(span), size);
        break;
      }
      case ControlKind::Tab:
        if (ImGui::BeginTabBar(tag.c_str())) {
          for (std::size_t i = 0; i < c.items.size(); ++i) {
            const bool want = static_cast<int>(i) == c.selection;
            if (ImGui::BeginTabItem((c.items[i] + "##" + std::to_string(i)).c_str(), nullptr,
                                    want && first_frame_ ? ImGuiTabItemFlags_SetSelected : 0)) {
              if (!want && !first_frame_) d_.Choose(c.id, static_cast<int>(i));
              ImGui::EndTabItem();
            }
          }
          ImGui::EndTabBar();
        }
        break;
      case ControlKind::ListView: {
        int shown = 0;
        for (const ListColumn& col : c.columns) shown += col.width > 0;
        if (shown == 0) break;
        constexpr ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg | ImGuiTableFlags_Resizable |
                                          ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY |
                                          ImGuiTableFlags_SizingFixedFit;
        if (ImGui::BeginTable(tag.c_str(), shown, flags, size)) {
          ImGui::TableSetupScrollFreeze(0, 1);
          for (const ListColumn& col : c.columns) {
            if (col.width > 0) {
              ImGui::TableSetupColumn(col.title.c_str(), ImGuiTableColumnFlags_WidthFixed,
                                      static_cast<float>(col.width));
            }
          }
          ImGui::TableHeadersRow();
          ImGuiListClipper clipper;
          clipper.Begin(static_cast<int>(c.rows.size()));
          while (clipper.Step()) {
            for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
              const std::vector<std::string>& row = c.rows[static_cast<std::size_t>(r)];
              ImGui::TableNextRow();
              for (std::size_t i = 0; i < c.columns.size() && i < row.size(); ++i) {
                if (c.columns[i].width <= 0) continue;
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(row[i].c_str());
              }
            }
          }
          ImGui::EndTable();
        }
        break;
      }
      case ControlKind::Link:
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 70, 200, 255));
        ImGui::TextUnformatted(label.c_str());
        ImGui::PopStyleColor();
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::IsItemClicked()) d_.Click(c.id);
        break;
    }
    ImGui::EndDisabled();
    if (!c.tooltip.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      ImGui::SetTooltip("%s", c.tooltip.c_str());
    }
  }

 public:
  bool first_frame_ = true;

 private:
  Dialog& d_;
  bool simple_;
  std::vector<char> box_;
};

// --- Menus ---

class MenuView {
 public:
  explicit MenuView(MenuSession& s) : s_(s) {}

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    Collect(s_.root(), &texts);
    return texts;
  }

  // Where a popup menu opens (owner client coordinates): a point outside
  // the owner's area (none given) is the pointer's place.
  void Place(int x, int y, const SDL_Rect& owner) {
    if (x < 0 || y < 0 || x >= owner.w || y >= owner.h) {
      int px = 0, py = 0;
      GetCursorPos(&px, &py);
      x = std::clamp(px - owner.x, 0, std::max(0, owner.w - 1));
      y = std::clamp(py - owner.y, 0, std::max(0, owner.h - 1));
    }
    place_ = ImVec2(static_cast<float>(x), static_cast<float>(y));
  }

  // The bar (the width of the owner) with the menu that drops from it, or
  // the popup at its place; each open menu is a rectangle of rects().
  void Frame() {
    rects_.clear();
    std::set<HMENU> open_now;
    if (s_.is_bar()) {
      if (ImGui::BeginMainMenuBar()) {
        Keep();
        for (MenuItem& item : s_.root()->items()) {
          if (!item.popup) continue;
          if (ImGui::BeginMenu(MenuLabel(item.text).c_str(), !(item.state & (MF_GRAYED | MF_DISABLED)))) {
            Opened(item.popup.get(), &open_now);
            Items(item.popup.get(), &open_now);
            ImGui::EndMenu();
          }
        }
        ImGui::EndMainMenuBar();
      }
    } else {
      if (first_frame_) {
        ImGui::SetNextWindowPos(place_, ImGuiCond_Always, ImVec2(s_.centred() ? 0.5f : 0.0f, 0.0f));
        ImGui::OpenPopup("##popup");
      }
      if (ImGui::BeginPopup("##popup")) {
        Keep();
        Items(s_.root(), &open_now);
        ImGui::EndPopup();
      } else if (!first_frame_) {
        left_ = true;  // closed by ImGui (Escape)
      }
    }
    first_frame_ = false;
    open_ = open_now;
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) left_ = true;
    // Alt again leaves the menu, as on the desktop.
    if (io.KeyAlt && !alt_down_) left_ = true;
    alt_down_ = io.KeyAlt;
  }

  const std::vector<SDL_Rect>& rects() const { return rects_; }

  UINT chosen = 0;
  bool left_ = false;

 private:
  static void Collect(const Menu* m, std::vector<std::string>* texts) {
    if (!m) return;
    for (const MenuItem& item : m->items()) {
      texts->push_back(item.text);
      Collect(item.popup.get(), texts);
    }
  }

  // The current ImGui window is part of the menu (a popup only once it is
  // laid out: on the frame it appears it is sized and not drawn).
  void Keep() {
    if (ImGui::IsWindowAppearing()) return;
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const int x0 = static_cast<int>(std::floor(at.x)), y0 = static_cast<int>(std::floor(at.y));
    const int x1 = static_cast<int>(std::ceil(at.x + size.x)), y1 = static_cast<int>(std::ceil(at.y + size.y));
    rects_.push_back(SDL_Rect{x0, y0, x1 - x0, y1 - y0});
  }

  void Opened(HMENU popup, std::set<HMENU>* open_now) {
    if (!open_.count(popup)) s_.OpenPopup(popup);
    open_now->insert(popup);
    Keep();
  }

  void Items(HMENU menu, std::set<HMENU>* open_now) {
    for (MenuItem& item : menu->items()) {
      const bool enabled = !(item.state & (MF_GRAYED | MF_DISABLED));
      if (item.separator) {
        ImGui::Separator();
      } else if (item.popup) {
        if (ImGui::BeginMenu(MenuLabel(item.text).c_str(), enabled)) {
          Opened(item.popup.get(), open_now);
          Items(item.popup.get(), open_now);
          ImGui::EndMenu();
        }
      } else {
        const std::string label = MenuLabel(item.text) + "##" + std::to_string(item.id);
        const std::string shortcut = MenuShortcut(item.text);
        if (ImGui::MenuItem(label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(),
                            (item.state & MF_CHECKED) != 0, enabled)) {
          chosen = item.id;
        }
      }
    }
  }

  MenuSession& s_;
  std::set<HMENU> open_;
  std::vector<SDL_Rect> rects_;
  ImVec2 place_{0, 0};
  bool first_frame_ = true;
  bool alt_down_ = false;
};


// A modeless dialog's window.
struct modeless_window_t {
  std::unique_ptr<HostWindow> host;
  std::unique_ptr<DialogView> view;
  // A held window's place and client size on the desktop.
  bool held = false;
  SDL_Rect place{0, 0, 0, 0};
};

// The held rectangle of a model within the work area of the display that
// holds most of it: a window as tall as the screen would otherwise put
// its title bar above the screen's top.
SDL_Rect HeldPlace(const DialogModel& model, SDL_Window* window) {
  SDL_Rect place{model.held_x, model.held_y, model.held_width, std::max(1, model.held_height)};
  int top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right);
  SDL_Rect area{};
  int display = 0;
  for (int i = 0, best = -1; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect bounds{}, common{};
    if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
    const int overlap = SDL_IntersectRect(&bounds, &place, &common) ? common.w * common.h : 0;
    if (overlap > best) best = overlap, display = i;
  }
  if (SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= left + right || area.h <= top + bottom) {
    return place;
  }
  place.w = std::clamp(place.w, 1, area.w - left - right);
  place.h = std::clamp(place.h, 1, area.h - top - bottom);
  place.x = std::clamp(place.x, area.x + left, area.x + area.w - right - place.w);
  place.y = std::clamp(place.y, area.y + top, area.y + area.h - bottom - place.h);
  return place;
}

std::vector<std::pair<Dialog*, modeless_window_t>>& modeless_windows() {
  static std::vector<std::pair<Dialog*, modeless_window_t>> list;
  return list;
}

modeless_window_t* find_modeless_window(const Dialog& d) {
  for (auto& [dialog, w] : modeless_windows()) {
    if (dialog == &d) return &w;
  }
  return nullptr;
}

// A held window put back after the window manager moved, sized, minimised
// or maximised it; true when the event was one of those.
bool HoldWindow(modeless_window_t& w, Uint8 event) {
  SDL_Window* window = w.host->window();
  switch (event) {
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      SDL_RestoreWindow(window);
      return true;
    case SDL_WINDOWEVENT_MOVED: {
      int x = 0, y = 0;
      SDL_GetWindowPosition(window, &x, &y);
      if (x != w.place.x || y != w.place.y) SDL_SetWindowPosition(window, w.place.x, w.place.y);
      return true;
    }
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      int width = 0, height = 0;
      SDL_GetWindowSize(window, &width, &height);
      if (width != w.place.w || height != w.place.h) SDL_SetWindowSize(window, w.place.w, w.place.h);
      return true;
    }
    default:
      return false;
  }
}

void send_modeless_size(Dialog& d, SDL_Window* window) {
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  d.Send(WM_SIZE, 0, MAKELPARAM(w, h));
}

}  // namespace

bool UiHostHasDisplay() {
  if (!EnsureVideo()) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

bool RunDialogWindow(Dialog& d) {
  DialogView view(d);
  HostWindow host;
  if (!host.Open(d.caption(), view.Texts(), view.Typing(),
                 [&view](ImFont* face, int* w, int* h) { view.Size(face, w, h); })) {
    return false;
  }
  auto cancel = [&d] {
    if (!d.ended()) d.PressEscape();
    if (!d.ended()) {
      const int answer = d.model().cancel_id ? d.model().cancel_id : AutoAnswerFor(d.model(), "cancel");
      d.End(answer ? answer : 2);
    }
  };
  HostRunHooks hooks;
  hooks.done = [&d] { return d.ended(); };
  hooks.frame = [&view, &d] {
    d.Send(WM_ENTERIDLE, 0, 0);
    view.Frame();
    view.first_frame_ = false;
    if (const UINT command = std::exchange(view.pending_command, 0)) d.Command(command);
  };
  hooks.close = [&d] { d.CloseBox(); };
  hooks.quit = [&d, &cancel] {
    // The process is asked to end: the dialog gives its cancel answer and
    // the main window hears of it.
    cancel();
    ReportDialogAnswer(d.model(), d.result(), "the process was asked to end");
  };
  host.Run(hooks);
  return true;
}

// --- Modeless dialogs ---


bool ActivateModelessDialog(Dialog* dialog) {
  modeless_window_t* w = dialog ? find_modeless_window(*dialog) : nullptr;
  if (!w || !w->host->window()) return false;
  SDL_RaiseWindow(w->host->window());
  return true;
}

bool OpenModelessWindow(Dialog& d) {
    if (find_modeless_window(d)) return true;
  modeless_window_t w;
  w.view = std::make_unique<DialogView>(d);
  w.host = std::make_unique<HostWindow>();
  DialogView& view = *w.view;
  // Texts that come later (rows filled again) may hold any Japanese text.
  if (!w.host->Open(d.caption(), view.Texts(), true,
                    [&view](ImFont* face, int* width, int* height) { view.Size(face, width, height); }, true)) {
    return false;
  }
  SDL_Window* window = w.host->window();
  if (d.model().bottom_right) {
    SDL_Rect area{};
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window));
    if (SDL_GetDisplayUsableBounds(display, &area) == 0) {
      int width = 0, height = 0, top = 0, left = 0, bottom = 0, right = 0;
      SDL_GetWindowSize(window, &width, &height);
      SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right);
      SDL_SetWindowPosition(window, area.x + area.w - width - right, area.y + area.h - height - bottom);
    }
  }
  if (d.model().held_width > 0) {
    SDL_SetWindowResizable(window, SDL_FALSE);
    w.held = true;
    w.place = HeldPlace(d.model(), window);
    SDL_SetWindowSize(window, w.place.w, w.place.h);
    SDL_SetWindowPosition(window, w.place.x, w.place.y);
  }
  modeless_windows().emplace_back(&d, std::move(w));
  send_modeless_size(d, window);
  return true;
}

void DrawModelessWindow(Dialog& d) {
  modeless_window_t* w = find_modeless_window(d);
  if (!w) return;
  DialogView& view = *w->view;
  w->host->Frame([&view] {
    view.Frame();
    view.first_frame_ = false;
  });
  const UINT command = std::exchange(view.pending_command, 0);
  if (command) d.Command(command);  // the window may be gone after this
}

void CloseModelessWindow(Dialog& d) {
  auto& list = modeless_windows();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first == &d) {
      modeless_window_t w = std::move(it->second);
      list.erase(it);
      w.host.reset();
      return;
    }
  }
}

// A function key named as a shortcut of the dialog's menu bar ("\tF1")
// chooses its command at once (a press and release between two frames
// would be lost to the frame).
static void MenuFunctionKey(Dialog& d, SDL_Scancode scancode) {
  if (!d.model().menu || scancode < SDL_SCANCODE_F1 || scancode > SDL_SCANCODE_F12) return;
  const std::string wanted = "F" + std::to_string(scancode - SDL_SCANCODE_F1 + 1);
  for (const MenuItem& top : d.model().menu->items()) {
    if (!top.popup) continue;
    for (const MenuItem& item : top.popup->items()) {
      if (!item.popup && !item.separator && MenuShortcut(item.text) == wanted) {
        d.Command(item.id);
        return;
      }
    }
  }
}

bool RouteModelessEvent(const void* sdl_event) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(sdl_event);
  const Uint32 id = EventWindowId(e);
  if (id == 0) return false;
  for (auto& [dialog, w] : modeless_windows()) {
    if (SDL_GetWindowID(w.host->window()) != id) continue;
    Dialog* d = dialog;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
      d->CloseBox();
    } else if (e.type == SDL_KEYDOWN && !e.key.repeat && e.key.keysym.scancode >= SDL_SCANCODE_F1 &&
               e.key.keysym.scancode <= SDL_SCANCODE_F12 && d->model().menu) {
      MenuFunctionKey(*d, e.key.keysym.scancode);
    } else if (w.held && e.type == SDL_WINDOWEVENT && HoldWindow(w, e.window.event)) {
      // Moving, sizing, minimising and maximising are undone.
    } else {
      w.host->Event(e);
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        d->Send(WM_SIZE, 0, MAKELPARAM(e.window.data1, e.window.data2));
      }
    }
    return true;
  }
  return false;
}

bool DrawDialogOffscreen(Dialog& d, std::vector<std::uint32_t>* pixels, int* width, int* height) {
  pixels->clear();
  *width = *height = 0;
  // Whatever context was current (a device's) is current again afterwards.
  const EGLDisplay previous_display = eglGetCurrentDisplay();
  const EGLContext previous_context = eglGetCurrentContext();
  const EGLSurface previous_draw = eglGetCurrentSurface(EGL_DRAW);
  const EGLSurface previous_read = eglGetCurrentSurface(EGL_READ);
  std::unique_ptr<gfx::GlContext> context = gfx::CreateGlContext(nullptr);
  if (!context || !context->MakeCurrent()) return false;
  const gfx::GlApi& gl = gfx::gl;

  DialogView view(d);
  ImGuiContext* const previous_imgui = ImGui::GetCurrentContext();
  ImGuiContext* imgui = nullptr;
  ImVector<ImWchar> ranges;
  ImFont* face = StartImGui(d.caption(), view.Texts(), false, &imgui, &ranges);
  ImGuiIO& io = ImGui::GetIO();
  int w = 0, h = 0;
  view.Size(face, &w, &h);

  bool ok = ImGui_ImplOpenGL3_Init("#version 330 core");
  GLuint texture = 0, framebuffer = 0;
  if (ok) {
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.GenFramebuffers(1, &framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ok = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  if (ok) {
    io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
    io.DeltaTime = 1.0f / 60.0f;
    // Two frames: the first places the windows and selects the tabs.
    for (int frame = 0; frame < 2; ++frame) {
      ImGui_ImplOpenGL3_NewFrame();
      ImGui::NewFrame();
      view.Frame();
      view.first_frame_ = false;
      ImGui::Render();
      gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
      gl.Viewport(0, 0, w, h);
      gl.ClearColor(0.94f, 0.94f, 0.94f, 1.0f);
      gl.Clear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    pixels->resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = &rgba[static_cast<std::size_t>(h - 1 - y) * static_cast<std::size_t>(w) * 4];
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = row + x * 4;
        (*pixels)[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
            0xFF000000u | static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
      }
    }
    *width = w;
    *height = h;
  }
  if (framebuffer) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.DeleteFramebuffers(1, &framebuffer);
  }
  if (texture) gl.DeleteTextures(1, &texture);
  if (io.BackendRendererUserData) ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext(imgui);
  ImGui::SetCurrentContext(previous_imgui);
  context.reset();
  if (previous_context != EGL_NO_CONTEXT) eglMakeCurrent(previous_display, previous_draw, previous_read, previous_context);
  gfx::ForgetCurrentGlContext();
  return ok;
}

UINT RunMenuWindow(MenuSession& session) {
  MenuView view(session);
  HostWindow host;
  if (!host.OpenMenu(view.Texts())) return 0;
  const SDL_Rect owner = host.OwnerArea();
  view.Place(session.x() - owner.x, session.y() - owner.y, owner);
  HostRunHooks hooks;
  hooks.done = [&view] { return view.chosen != 0 || view.left_; };
  hooks.frame = [&view, &host] {
    view.Frame();
    host.Fit(view.rects());
  };
  hooks.close = [&view] { view.left_ = true; };
  hooks.quit = [&view] { view.left_ = true; };
  hooks.press_elsewhere = [&view] { view.left_ = true; };
  hooks.paint_elsewhere = [&session] { session.PaintOwner(); };
  host.Run(hooks);
  return view.chosen;
}

}  // namespace sys
