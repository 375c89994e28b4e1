/*
 * Runs the program's one main window on SDL behind Win32-style calls. PumpEvents drains SDL's
 * queue into TranslateSdlEvent, which offers each event to the modeless dialogs first and turns
 * the rest into posted window messages, updating the key table on the way. CreateMainWindow fills
 * the shared state before it attaches the window procedure and the pump; ReleaseMainWindow empties
 * that state before tearing them down. SdlWindowOf checks handles against it. The QueuePlayer
 * functions push made-up SDL events, so their input takes the same path as a real device's.
 */
#include "sys/main_window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "sys/codepage.h"
#include "sys/dialog.h"
#include "sys/gfx/window.h"
#include "sys/input.h"
#include "sys/instance_lock.h"
#include "sys/player_input.h"
#include "sys/sdl_events.h"
#include "sys/shown_picture.h"
#include "sys/window_size.h"
#include "sys/ui_host.h"

namespace sys {

namespace {

// What is known of the one main window, guarded by lock. While there is no window, render, window
// and handle are null and window_id is 0; quit_pending can be set in that time.
struct MainWindowState {
  std::mutex lock;
  d3d9::HWND render = nullptr;
  SDL_Window* window = nullptr;
  HWND handle = nullptr;
  Uint32 window_id = 0;
  bool quit_pending = false;  // a quit request came before the window
  DWORD style = 0;
  DWORD ex_style = 0;
  bool minimised = false;  // as last shown or reported (drivers without a window manager report nothing)
  HMENU menu = nullptr;
  std::string title;
  std::vector<std::uint32_t> icon;
  int icon_width = 0, icon_height = 0;
};

// Bit 0 of each virtual key's state: down; bit 1: toggled (every press
// flips it, as Scroll Lock and the other lock keys do).
std::atomic<std::uint8_t> g_keys[256];

// Only a change from up to down flips the toggle, so auto-repeat leaves it alone. From 0, a press
// gives 3, a repeat 3, the release 2, the next press 1 and its release 0.
void SetKey(UINT vk, bool down) {
  if (vk >= 256) return;
  const std::uint8_t was = g_keys[vk].load();
  std::uint8_t toggled = was & 2;
  if (down && !(was & 1)) toggled ^= 2;
  g_keys[vk].store(static_cast<std::uint8_t>((down ? 1 : 0) | toggled));
}

MainWindowState& State() {
  static MainWindowState state;
  return state;
}

// Registered with SDL once, on first use, and the same number is returned from then on.
Uint32 WakeEventType() {
  static Uint32 type = SDL_RegisterEvents(1);
  return type;
}

// The handle is the SDL window's own address in another type, not an index or a separate object.
HWND HandleOf(SDL_Window* w) { return reinterpret_cast<HWND>(w); }

// Null for anything but the current main window's handle, which is how callers turn away stale or
// foreign handles. It takes the state lock, which is not recursive, so it must not be called with
// that lock held.
SDL_Window* SdlWindowOf(HWND window) {
  MainWindowState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return (window && window == s.handle) ? s.window : nullptr;
}

void SetMinimised(bool minimised) {
  MainWindowState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.minimised = minimised;
}

// Messages are dropped while there is no main window. The handle is copied out and the lock let go
// before PostMessage, so the lock is not held across a call into other code.
void Post(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND target;
  {
    MainWindowState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    target = s.handle;
  }
  if (target) PostMessage(target, message, wparam, lparam);
}

// The test of s.window keeps an event with window id 0 from matching the cleared state, whose id
// is 0 too.
bool ForMainWindow(Uint32 window_id) {
  MainWindowState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.window && window_id == s.window_id;
}

// Buttons and modifiers as SDL holds them at the time of the call; they are not taken from the
// event being translated.
WPARAM MouseKeyFlags() {
  const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
  const SDL_Keymod mods = SDL_GetModState();
  WPARAM flags = 0;
  if (buttons & SDL_BUTTON_LMASK) flags |= MK_LBUTTON;
  if (buttons & SDL_BUTTON_RMASK) flags |= MK_RBUTTON;
  if (buttons & SDL_BUTTON_MMASK) flags |= MK_MBUTTON;
  if (buttons & SDL_BUTTON_X1MASK) flags |= MK_XBUTTON1;
  if (buttons & SDL_BUTTON_X2MASK) flags |= MK_XBUTTON2;
  if (mods & KMOD_SHIFT) flags |= MK_SHIFT;
  if (mods & KMOD_CTRL) flags |= MK_CONTROL;
  return flags;
}

// Alt went down and no other key or button since: letting it go opens the
// menu bar (a shortcut such as Alt+Enter does not).
std::atomic<bool> g_alt_alone{false};

// Turns one SDL key event into its messages in a fixed order: the key table is brought up to date
// first, then the key message is posted, then the menu command if Alt was tapped alone, then a
// control character.
void TranslateKey(const SDL_KeyboardEvent& key) {
  const UINT vk = VirtualKeyFromSdlKey(key.keysym.sym);
  const bool down = key.type == SDL_KEYDOWN;
  bool menu_key = false;
  if (vk == VK_MENU) {
    // Auto-repeat must not arm it again: with Alt held, pressing Enter clears the flag, and a
    // later repeat of Alt would otherwise open the menu on release.
    if (down && !key.repeat) g_alt_alone = true;
    if (!down) menu_key = g_alt_alone.exchange(false);
  } else if (down) {
    g_alt_alone = false;
  }
  // Keys without a virtual key still cleared the Alt flag above, but they post nothing and leave
  // the key table alone.
  if (vk == 0) return;
  // Alt's own release may no longer carry the Alt modifier, so the key itself counts too; its
  // release is then a WM_SYSKEYUP.
  const bool alt = (key.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU;
  // Repeat count 1, scan code, Alt (bit 29), previous state (30), transition (31).
  std::uint32_t bits = 1u | ((static_cast<std::uint32_t>(key.keysym.scancode) & 0xFFu) << 16);
  if (alt) bits |= 1u << 29;
  if (!down || key.repeat) bits |= 1u << 30;
  if (!down) bits |= 1u << 31;
  // The first press of A, SDL scancode 4, gives 0x00040001 and its release 0xC0040001. Going
  // through a signed 32-bit value makes a release negative even where LPARAM is wider.
  const LPARAM lparam = static_cast<LPARAM>(static_cast<std::int32_t>(bits));
  SetKey(vk, down);
  // The modifiers are set again from the event's own modifier mask. This merges the left and right
  // keys, so letting go of one Shift while the other is held ends with VK_SHIFT down, and it
  // corrects a modifier change that was missed.
  SetKey(VK_SHIFT, (key.keysym.mod & KMOD_SHIFT) != 0 || (vk == VK_SHIFT && down));
  SetKey(VK_CONTROL, (key.keysym.mod & KMOD_CTRL) != 0 || (vk == VK_CONTROL && down));
  SetKey(VK_MENU, (key.keysym.mod & KMOD_ALT) != 0 || (vk == VK_MENU && down));
  UINT message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
  Post(message, vk, lparam);
  if (menu_key) Post(WM_SYSCOMMAND, SC_KEYMENU, 0);
  // The control characters that text input does not report.
  if (down && !alt) {
    int ch = 0;
    if (vk == VK_RETURN) ch = 0x0D;
    if (vk == VK_BACK) ch = 0x08;
    if (vk == VK_ESCAPE) ch = 0x1B;
    if (vk == VK_TAB) ch = 0x09;
    // Enter, for instance, posts WM_KEYDOWN and then WM_CHAR 0x0D. The character is posted again
    // for each auto-repeat, since repeats arrive as key-down events.
    if (ch) Post(WM_CHAR, static_cast<WPARAM>(ch), lparam);
  }
}

// Turns changes of the window into messages. A focus change also clears the Alt flag, because the
// key's release may have gone to another window.
void TranslateWindowEvent(const SDL_WindowEvent& w) {
  switch (w.event) {
    case SDL_WINDOWEVENT_CLOSE:
      // Alt+F4 of the window manager: its F4 never reaches us, and the Alt
      // let go after it is no menu key.
      g_alt_alone = false;
      // While close requests are switched off, the event is dropped here and not kept for later.
      if (CloseRequestEnabled()) Post(WM_CLOSE, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      g_alt_alone = false;
      Post(WM_ACTIVATE, WA_ACTIVE, 0);
      Post(WM_ACTIVATEAPP, 1, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      g_alt_alone = false;
      Post(WM_ACTIVATE, WA_INACTIVE, 0);
      Post(WM_ACTIVATEAPP, 0, 0);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      SetMinimised(true);
      Post(WM_SIZE, SIZE_MINIMIZED, 0);
      break;
    case SDL_WINDOWEVENT_RESTORED:
      // Falls through because a restored window must report its size as well, through the same
      // WM_SIZE as a resize.
      SetMinimised(false);
      [[fallthrough]];
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      int width = 0, height = 0;
      if (SDL_Window* sw = SDL_GetWindowFromID(w.windowID)) SDL_GetWindowSize(sw, &width, &height);
      Post(WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
      break;
    }
    case SDL_WINDOWEVENT_EXPOSED:
      Post(WM_PAINT, 0, 0);
      break;
    default:
      break;
  }
}

// A pointer position in the window to client (back-buffer) pixels.
void WindowToClient(Uint32 window_id, int* x, int* y) {
  // The sizes start at 0, and the window's stay so when the id names no window any more. The point
  // is converted in place, so callers pass copies of the event's coordinates.
  int bw = 0, bh = 0, ww = 0, wh = 0;
  ClientBackBufferSize(&bw, &bh);
  if (SDL_Window* w = SDL_GetWindowFromID(window_id)) WindowSize(w, &ww, &wh);
  WindowToBackBufferPoint(bw, bh, ww, wh, x, y);
}

// Unknown buttons are ignored, though a press of one still ends the Alt tap. The click count is
// not read, so a double click arrives as two ordinary presses.
void TranslateMouseButton(const SDL_MouseButtonEvent& b) {
  const bool down = b.type == SDL_MOUSEBUTTONDOWN;
  if (down) g_alt_alone = false;
  UINT message = 0;
  WPARAM extra = 0;
  switch (b.button) {
    case SDL_BUTTON_LEFT: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    case SDL_BUTTON_X1: message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; extra = 1; break;
    case SDL_BUTTON_X2: message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; extra = 2; break;
    default: return;
  }
  int x = b.x, y = b.y;
  WindowToClient(b.windowID, &x, &y);
  // The high word tells which X button it was: X2 adds 0x20000 to the key flags. For the other
  // buttons it is 0.
  Post(message, MouseKeyFlags() | (extra << 16), MAKELPARAM(x, y));
}

// Another copy of the program was started: the window comes forward.
void ComeForward() {
  // A minimised window has to be restored before it is raised. Nothing happens when there is no
  // main window.
  const HWND handle = MainWindow();
  SDL_Window* w = SdlWindowOf(handle);
  if (!w) return;
  if (IsIconic(handle)) ShowWindow(handle, SW_RESTORE);
  SDL_RaiseWindow(w);
}

// Waits at most timeout_ms for the first event, then takes whatever else is queued without
// waiting; 0 or less only polls. Dialogs and requests to come forward are served once per call,
// even when no event came.
void PumpEvents(int timeout_ms) {
  SDL_Event event;
  int got = timeout_ms > 0 ? SDL_WaitEventTimeout(&event, timeout_ms) : SDL_PollEvent(&event);
  while (got) {
    TranslateSdlEvent(event);
    got = SDL_PollEvent(&event);
  }
  PumpModelessDialogs();
  if (TakeForwardRequests() > 0) ComeForward();
}

// Ends a wait in PumpEvents by queueing an event of the registered type, for which
// TranslateSdlEvent has no case of its own.
void Wake() {
  SDL_Event event{};
  event.type = WakeEventType();
  SDL_PushEvent(&event);
}

}  // namespace

void TranslateSdlEvent(const SDL_Event& event) {
  // An event taken by a modeless dialog goes no further, so the main window gets no message and
  // the key table no change from it.
  if (RouteModelessEvent(&event)) return;
  switch (event.type) {
    case SDL_QUIT: {
      MainWindowState& s = State();
      bool have_window;
      {
        std::lock_guard<std::mutex> guard(s.lock);
        have_window = s.handle != nullptr;
        // Set under the same lock as the test for a window. CreateMainWindow publishes the handle
        // and takes this flag in one locked step, so a request falls on one side or the other and
        // is not lost between them.
        if (!have_window) s.quit_pending = true;
      }
      if (have_window) Post(WM_CLOSE, kCloseFromSignal, 0);
      break;
    }
    case SDL_WINDOWEVENT:
      if (ForMainWindow(event.window.windowID)) {
        // Done before the translation, so that the stored size is refreshed by the time WM_SIZE is
        // posted.
        RefreshWindowSize(SDL_GetWindowFromID(event.window.windowID));
        TranslateWindowEvent(event.window);
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (ForMainWindow(event.key.windowID)) TranslateKey(event.key);
      break;
    case SDL_TEXTINPUT:
      if (ForMainWindow(event.text.windowID)) {
        // Each code page 932 byte is a message of its own, so a double-byte character comes as
        // two, lead byte first. The cast keeps a byte such as 0x82 from being sign-extended.
        for (char c : Utf8ToCp932(event.text.text)) Post(WM_CHAR, static_cast<unsigned char>(c), 1);
      }
      break;
    case SDL_MOUSEMOTION:
      // SDL also makes mouse events out of touches; those are skipped here, as for the buttons and
      // the wheel.
      if (event.motion.which != SDL_TOUCH_MOUSEID && ForMainWindow(event.motion.windowID)) {
        int x = event.motion.x, y = event.motion.y;
        WindowToClient(event.motion.windowID, &x, &y);
        Post(WM_MOUSEMOVE, MouseKeyFlags(), MAKELPARAM(x, y));
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (event.button.which != SDL_TOUCH_MOUSEID && ForMainWindow(event.button.windowID)) {
        TranslateMouseButton(event.button);
      }
      break;
    case SDL_MOUSEWHEEL:
      if (event.wheel.which != SDL_TOUCH_MOUSEID && ForMainWindow(event.wheel.windowID)) {
        // One notch is 120, as in Windows. A flipped wheel reports the opposite sign, which is
        // turned back here.
        int delta = event.wheel.y * 120;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        // The delta is cut to 16 bits before the shift: one notch down, -120, puts 0xFF88 in the
        // high word. Unlike the other mouse messages, this one carries screen coordinates.
        Post(WM_MOUSEWHEEL, MouseKeyFlags() | (static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16),
             MAKELPARAM(x, y));
      }
      break;
    default:
      break;
  }
}

// Goes by the key's symbol in the current layout, not by its place on the keyboard. Returns 0 for
// a key without a counterpart here, which TranslateKey then ignores.
UINT VirtualKeyFromSdlKey(std::int32_t key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<UINT>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<UINT>('0' + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<UINT>(VK_F1 + (key - SDLK_F1));
  // SDL numbers keypad 0 after keypad 9, while the virtual keys start at 0 with 0x60. So 1 to 9
  // map as a range, 5 giving 0x65, and 0 has its own case below.
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return static_cast<UINT>(0x61 + (key - SDLK_KP_1));
  switch (key) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_SCROLLLOCK: return 0x91;  // VK_SCROLL
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_KP_0: return 0x60;
    case SDLK_KP_MULTIPLY: return 0x6A;
    case SDLK_KP_PLUS: return 0x6B;
    case SDLK_KP_MINUS: return 0x6D;
    case SDLK_KP_PERIOD: return 0x6E;
    case SDLK_KP_DIVIDE: return 0x6F;
    case SDLK_SEMICOLON: return 0xBA;
    case SDLK_EQUALS: return 0xBB;
    case SDLK_COMMA: return 0xBC;
    case SDLK_MINUS: return 0xBD;
    case SDLK_PERIOD: return 0xBE;
    case SDLK_SLASH: return 0xBF;
    case SDLK_BACKQUOTE: return 0xC0;
    case SDLK_LEFTBRACKET: return 0xDB;
    case SDLK_BACKSLASH: return 0xDC;
    case SDLK_RIGHTBRACKET: return 0xDD;
    case SDLK_QUOTE: return 0xDE;
    default: return 0;
  }
}

// Makes the window, or returns null when one exists or SDL fails. The error text points into a
// static string, so it holds until the next failed call changes it; on success *error_text is left
// as it was.
HWND CreateMainWindow(const char* title, int width, int height, WNDPROC procedure, const char** error_text) {
  static std::string error;
  MainWindowState& s = State();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.window) {
      error = "the main window exists already";
      if (error_text) *error_text = error.c_str();
      return nullptr;
    }
  }
  // A close request of the window comes as its own event; SDL_QUIT then
  // only means a signal.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  const std::string utf8 = Cp932ToUtf8(title ? title : "");
  std::string why;
  d3d9::HWND render = gfx::CreateRenderWindow(utf8.c_str(), width, height, false, &why);
  SDL_Window* window = static_cast<SDL_Window*>(gfx::NativeWindowOf(render));
  if (!window) {
    error = why.empty() ? "the window could not be made" : why;
    if (error_text) *error_text = error.c_str();
    // A render window without a native window behind it is of no use, so it is destroyed before
    // the failure is reported.
    if (render) gfx::DestroyRenderWindow(render);
    return nullptr;
  }
  SDL_SetWindowResizable(window, SDL_FALSE);
  RefreshWindowSize(window);
  HWND handle = HandleOf(window);
  bool quit_pending;
  {
    // The state must be complete before the procedure is attached and WM_CREATE is sent, because
    // the procedure may already ask for the main window while handling it.
    std::lock_guard<std::mutex> guard(s.lock);
    s.render = render;
    s.window = window;
    s.handle = handle;
    s.title = utf8;
    s.window_id = SDL_GetWindowID(window);
    s.style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    s.ex_style = WS_EX_APPWINDOW;
    quit_pending = s.quit_pending;
    s.quit_pending = false;
  }
  // Registers the wake event type now, before Wake is installed and can be called.
  WakeEventType();
  AttachWindowProcedure(handle, procedure);
  SetMessagePump(&PumpEvents);
  SetMessagePumpWaker(&Wake);
  SendMessage(handle, WM_CREATE, 0, 0);
  // A quit request from before the window is delivered now. It is posted after WM_CREATE has been
  // sent, so the procedure sees the creation first.
  if (quit_pending) PostMessage(handle, WM_CLOSE, kCloseFromSignal, 0);
  return handle;
}

// Can be called before the window exists: a quit event pumped in that time is kept in quit_pending
// until CreateMainWindow picks it up.
void CatchQuitSignals() {
  // The event subsystem alone: it turns the two signals into SDL_QUIT,
  // which the pumps translate.
  SDL_InitSubSystem(SDL_INIT_EVENTS);
}

// SDL counts the starts of a subsystem, so this undoes one CatchQuitSignals and leaves events
// running for other users.
void ReleaseQuitSignals() { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

bool QuitRequestPending() {
  MainWindowState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.quit_pending;
}

void ForgetQuitRequestForTest() {
  MainWindowState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.quit_pending = false;
}

namespace {
std::atomic<bool> g_close_enabled{true};
}  // namespace

// Holds back the window's own close event only; a quit that comes as SDL_QUIT still posts
// WM_CLOSE.
void EnableCloseRequest(bool on) { g_close_enabled = on; }
bool CloseRequestEnabled() { return g_close_enabled; }

// Makes the window fully transparent, or, where the platform cannot do that, shrinks it to 1 by 1.
// The window stays alive and its handle valid either way.
bool VanishWindow(HWND window) {
  SDL_Window* w = SdlWindowOf(window);
  if (!w) return false;
  if (SDL_SetWindowOpacity(w, 0.0f) == 0) return true;
  SDL_SetWindowSize(w, 1, 1);
  return true;
}

HWND MainWindow() {
  MainWindowState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.handle;
}

d3d9::HWND RenderWindowOf(HWND window) {
  MainWindowState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return (window && window == s.handle) ? s.render : nullptr;
}

// Empties the state first and destroys afterwards, using local copies. Code that runs during the
// teardown thus finds no main window, and Post drops its messages. A second call returns early, as
// render is null by then.
void ReleaseMainWindow() {
  MainWindowState& s = State();
  d3d9::HWND render;
  HWND handle;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    render = s.render;
    handle = s.handle;
    s.render = nullptr;
    s.window = nullptr;
    s.handle = nullptr;
    s.window_id = 0;
    s.style = s.ex_style = 0;
    s.menu = nullptr;
    s.title.clear();
    s.icon.clear();
    s.icon_width = s.icon_height = 0;
    s.minimised = false;
  }
  if (!render) return;
  DestroyModelessDialogs();
  // The pump and its waker are detached before the window goes, so that nothing pumps events for a
  // window that is half destroyed.
  SetMessagePump(nullptr);
  SetMessagePumpWaker(nullptr);
  if (IsWindow(handle)) DestroyWindow(handle);
  gfx::DestroyRenderWindow(render);
}

// Returns whether the window was shown before the call, as in Windows, not whether the command
// worked; false also stands for a handle that is not the main window's.
bool ShowWindow(HWND window, int command) {
  SDL_Window* w = SdlWindowOf(window);
  if (!w) return false;
  const bool was_visible = (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN) != 0;
  switch (command) {
    case SW_HIDE: SDL_HideWindow(w); break;
    case SW_SHOWMINIMIZED:
    // The minimised state is noted by hand, since a driver without a window manager sends no event
    // for it and IsIconic would go on saying no.
    case SW_MINIMIZE: SDL_ShowWindow(w); SDL_MinimizeWindow(w); SetMinimised(true); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL: SDL_ShowWindow(w); SDL_RestoreWindow(w); SetMinimised(false); break;
    case SW_SHOW:
      // A minimised window comes back (the game shows itself again).
      SDL_ShowWindow(w);
      if (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(w);
      SetMinimised(false);
      break;
    default: SDL_ShowWindow(w); break;
  }
  return was_visible;
}

bool WindowsCanBeSeen() { return UiHostHasDisplay(); }

bool IsIconic(HWND window) {
  SDL_Window* w = SdlWindowOf(window);
  if (!w) return false;
  // The lock is taken only after SdlWindowOf has returned, because that function locks the same
  // mutex.
  MainWindowState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.minimised || (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) != 0;
}

bool IsWindowVisible(HWND window) {
  SDL_Window* w = SdlWindowOf(window);
  if (!w) return false;
  const Uint32 flags = SDL_GetWindowFlags(w);
  return (flags & SDL_WINDOW_SHOWN) != 0 && (flags & SDL_WINDOW_HIDDEN) == 0;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

bool SetCursorClientPos(HWND window, int x, int y) {
  SDL_Window* w = SdlWindowOf(window);
  if (!w) return false;
  // Back-buffer pixels to window pixels.
  int bw = 0, bh = 0, ww = 0, wh = 0;
  ClientBackBufferSize(&bw, &bh);
  WindowSize(w, &ww, &wh);
  BackBufferToWindowPoint(bw, bh, ww, wh, &x, &y);
  SDL_WarpMouseInWindow(w, x, y);
  // Reports the position in window pixels, after the conversion, the same units as SDL's own
  // motion events.
  NotePointerWarp(SDL_GetWindowID(w), x, y);
  return true;
}

void PumpMainWindowEvents() { PumpEvents(0); }

namespace {

// Where the queued pointer was last put. QueuePlayerPointer works out relative motion from it, and
// QueuePlayerButton places its clicks there.
struct player_pointer_t {
  std::mutex lock;
  int x = 0, y = 0;  // window pixels
};
player_pointer_t& PlayerPointer() {
  static player_pointer_t p;
  return p;
}

// The main window's id, made the active window on the first call.
Uint32 PlayerWindow() {
  // The activation happens once per process, so the main window should exist before the first
  // queued input.
  static std::once_flag held;
  std::call_once(held, [] { SetActiveWindowForTest(MainWindow()); });
  MainWindowState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.window_id;
}

}  // namespace

void QueuePlayerKey(std::uint8_t key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = PlayerWindow();
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = static_cast<SDL_Scancode>(ScancodeFromKeyCode(key));
  // The symbol is derived from the scancode by the current layout, because TranslateKey looks at
  // the symbol to find the virtual key.
  e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
  SDL_PushEvent(&e);
}

// Takes back-buffer pixels and queues window pixels, the reverse of what WindowToClient does when
// the event is translated.
void QueuePlayerPointer(int x, int y) {
  int bw = 0, bh = 0, ww = 0, wh = 0;
  ClientBackBufferSize(&bw, &bh);
  if (SDL_Window* w = SdlWindowOf(MainWindow())) WindowSize(w, &ww, &wh);
  BackBufferToWindowPoint(bw, bh, ww, wh, &x, &y);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = PlayerWindow();
  {
    player_pointer_t& p = PlayerPointer();
    std::lock_guard<std::mutex> guard(p.lock);
    // The difference and the new position are handled under one lock so that the steps add up:
    // moving from x 100 to 130 gives 30, and the next step starts at 130.
    e.motion.xrel = x - p.x;
    e.motion.yrel = y - p.y;
    p.x = x;
    p.y = y;
  }
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
}

void QueuePlayerButton(int button, bool down) {
  // Indexed by button: 0 left, 1 right, 2 middle. SDL numbers the middle button before the right
  // one, so adding 1 would not do.
  static constexpr Uint8 kSdlButtons[3] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
  if (button < 0 || button > 2) return;
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = PlayerWindow();
  e.button.button = kSdlButtons[button];
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  {
    player_pointer_t& p = PlayerPointer();
    std::lock_guard<std::mutex> guard(p.lock);
    e.button.x = p.x;
    e.button.y = p.y;
  }
  SDL_PushEvent(&e);
}

// Positive notches turn the wheel away from the user; 2 ends up as a delta of 240 in
// WM_MOUSEWHEEL.
void QueuePlayerWheel(int notches) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = PlayerWindow();
  e.wheel.y = notches;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  SDL_PushEvent(&e);
}

// Returns 0 for a null or empty name and for one that SDL does not know.
std::uint8_t KeyCodeFromName(const char* name) {
  if (!name || !*name) return 0;
  const SDL_Scancode code = SDL_GetScancodeFromName(name);
  return code == SDL_SCANCODE_UNKNOWN ? 0 : KeyCodeFromScancode(code);
}

// --- Styles, place and menu ---

namespace {

void Borders(SDL_Window* w, int* top, int* left, int* bottom, int* right) {
  *top = *left = *bottom = *right = 0;
  // A null or borderless window keeps the zeros set above, so callers can do their sums without a
  // special case.
  if (w && !(SDL_GetWindowFlags(w) & SDL_WINDOW_BORDERLESS)) SDL_GetWindowBordersSize(w, top, left, bottom, right);
}

}  // namespace

DWORD GetWindowLong(HWND window, int index) {
  MainWindowState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!window || window != s.handle) return 0;
  return index == GWL_STYLE ? s.style : index == GWL_EXSTYLE ? s.ex_style : 0;
}

// Stores the whole value for GetWindowLong, but only WS_POPUP and WS_EX_TOPMOST have an effect on
// the real window. Returns the previous value; 0 can also mean a wrong handle or index.
DWORD SetWindowLong(HWND window, int index, DWORD value) {
  SDL_Window* w = SdlWindowOf(window);
  if (!w) return 0;
  DWORD previous = 0;
  {
    MainWindowState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (index == GWL_STYLE) {
      previous = s.style;
      s.style = value;
    } else if (index == GWL_EXSTYLE) {
      previous = s.ex_style;
      s.ex_style = value;
    } else {
      return 0;
    }
  }
  if (index == GWL_STYLE) SDL_SetWindowBordered(w, (value & WS_POPUP) ? SDL_FALSE : SDL_TRUE);
  if (index == GWL_EXSTYLE) SDL_SetWindowAlwaysOnTop(w, (value & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
  return previous;
}

// SDL gives the position and size of the inside, so the borders are added around it. At x 100 and
// width 640 with side borders of 4, left is 96 and right 744.
bool GetWindowRect(HWND window, RECT* rect) {
  SDL_Window* w = SdlWindowOf(window);
  if (!w || !rect) return false;
  int x = 0, y = 0, width = 0, height = 0, top, left, bottom, right;
  SDL_GetWindowPosition(w, &x, &y);
  SDL_GetWindowSize(w, &width, &height);
  Borders(w, &top, &left, &bottom, &right);
  *rect = RECT{x - left, y - top, x + width + right, y + height + bottom};
  return true;
}

bool GetClientRect(HWND window, RECT* rect) {
  SDL_Window* w = SdlWindowOf(window);
  if (!w || !rect) return false;
  int width = 0, height = 0;
  // The main window's client pixels are the back buffer's, whatever size
  // the window has.
  if (window == MainWindow()) ClientBackBufferSize(&width, &height);
  // Falls back to the window's own size when there is no usable back-buffer size.
  if (width <= 0 || height <= 0) WindowSize(w, &width, &height);
  *rect = RECT{0, 0, width, height};
  return true;
}

// x, y, cx and cy describe the outer frame, as GetWindowRect returns it. Values of insert_after
// other than the two topmost ones change nothing.
bool SetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  SDL_Window* w = SdlWindowOf(window);
  if (!w) return false;
  if (!(flags & SWP_NOZORDER)) {
    if (insert_after == HWND_TOPMOST) SDL_SetWindowAlwaysOnTop(w, SDL_TRUE);
    if (insert_after == HWND_NOTOPMOST) SDL_SetWindowAlwaysOnTop(w, SDL_FALSE);
  }
  int top, left, bottom, right;
  Borders(w, &top, &left, &bottom, &right);
  if (!(flags & SWP_NOSIZE)) {
    // With side borders of 4, a cx of 648 asks for an inside of 640. The lower bound of 1 covers
    // sizes smaller than the borders.
    SDL_SetWindowSize(w, std::max(1, cx - left - right), std::max(1, cy - top - bottom));
    // A window manager may keep another size.
    RefreshWindowSize(w);
  }
  if (!(flags & SWP_NOMOVE)) SDL_SetWindowPosition(w, x + left, y + top);
  return true;
}

bool SetForegroundWindow(HWND window) {
  SDL_Window* w = SdlWindowOf(window);
  if (!w) return false;
  SDL_RaiseWindow(w);
  return true;
}

// Null means the main window here. The message is queued and nothing is painted during the call.
bool InvalidateRect(HWND window) {
  HWND target = window ? window : MainWindow();
  return target && PostMessage(target, WM_PAINT, 0, 0);
}

// Grows a client rectangle by the borders of the existing main window, not by values worked out
// from the style. A popup style, no window or a borderless one leaves the rectangle as it is and
// still succeeds.
bool AdjustWindowRectEx(RECT* rect, DWORD style, bool, DWORD) {
  if (!rect) return false;
  if (style & WS_POPUP) return true;
  int top = 0, left = 0, bottom = 0, right = 0;
  {
    MainWindowState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.window && !(SDL_GetWindowFlags(s.window) & SDL_WINDOW_BORDERLESS)) {
      SDL_GetWindowBordersSize(s.window, &top, &left, &bottom, &right);
    }
  }
  rect->left -= left;
  rect->top -= top;
  rect->right += right;
  rect->bottom += bottom;
  return true;
}

// Only remembers the menu, for GetMenu and DrawMenuBar; nothing is drawn and the SDL window is not
// touched.
bool SetMenu(HWND window, HMENU menu) {
  MainWindowState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!window || window != s.handle) return false;
  s.menu = menu;
  return true;
}

bool SetWindowText(HWND window, std::string_view utf8) {
  MainWindowState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!window || window != s.handle) return false;
  // A string_view need not end in a zero byte, so the copy is made first and SDL is given the
  // copy.
  s.title = std::string(utf8);
  if (s.window) SDL_SetWindowTitle(s.window, s.title.c_str());
  return true;
}

std::string GetWindowText(HWND window) {
  MainWindowState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return (window && window == s.handle) ? s.title : std::string();
}

// The pixels are rows of 32-bit ARGB without gaps. An empty icon, or a size that does not match
// the pixel count, removes the current icon and counts as success.
bool SetWindowIcon(HWND window, const std::vector<std::uint32_t>& argb, int width, int height) {
  MainWindowState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!window || window != s.handle) return false;
  if (width <= 0 || height <= 0 || argb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    s.icon.clear();
    s.icon_width = s.icon_height = 0;
    if (s.window) SDL_SetWindowIcon(s.window, nullptr);
    return true;
  }
  s.icon = argb;
  s.icon_width = width;
  s.icon_height = height;
  if (s.window) {
    // The surface borrows the pixels of s.icon and does not copy them, so it is freed before the
    // lock is let go and the vector can change. The row length is in bytes: a width of 32 gives
    // 128.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(s.icon.data(), width, height, 32, width * 4,
                                                              SDL_PIXELFORMAT_ARGB8888);
    if (surface) {
      SDL_SetWindowIcon(s.window, surface);
      SDL_FreeSurface(surface);
    }
  }
  return true;
}

// Hands out a copy, so the caller may keep it after the icon changes. The three output pointers
// must not be null.
bool GetWindowIcon(HWND window, std::vector<std::uint32_t>* argb, int* width, int* height) {
  MainWindowState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!window || window != s.handle) return false;
  *argb = s.icon;
  *width = s.icon_width;
  *height = s.icon_height;
  return true;
}

HMENU GetMenu(HWND window) {
  MainWindowState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return (window && window == s.handle) ? s.menu : nullptr;
}

bool DrawMenuBar(HWND window) { return GetMenu(window) != nullptr; }

// The high bit says down and the low bit toggled, so a held key tests as negative: a stored 3
// gives 0x8001. Codes outside 0 to 255 read as up.
std::int16_t GetKeyState(int vk) {
  if (vk < 0 || vk >= 256) return 0;
  const std::uint8_t k = g_keys[vk].load();
  return static_cast<std::int16_t>(((k & 1) ? 0x8000 : 0) | ((k & 2) ? 1 : 0));
}

// Forgets the toggles as well as the held keys.
void ResetKeyState() {
  for (auto& k : g_keys) k.store(0);
}

void SetSystemCursor(bool arrow) {
  // SDL's cursor calls need the video subsystem, so before it is started the request is dropped
  // and not remembered.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  if (arrow) SDL_SetCursor(SDL_GetDefaultCursor());
  SDL_ShowCursor(arrow ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace sys
