/*
 * Feeds made-up SDL events to the main window and checks the window messages that come out. A test
 * pushes events into SDL's queue, Translate pumps them through PeekMessage and DispatchMessage,
 * and Recorder, the window's procedure, notes each one in the list behind Seen(). The SDL queue,
 * the message queue and that list outlive a single test, so the fixture empties them around each
 * one. Create has to run before the push helpers, because they address events by the window id it
 * stores.
 */
#include "sys/main_window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "sys/gfx/window.h"
#include "sys/input.h"
#include "sys/instance_lock.h"

namespace VARUNE_TEST_NS {

struct Message {
  sys::UINT message;
  sys::WPARAM wparam;
  sys::LPARAM lparam;
};

// Recorder is a free function with no fixture to write to, so the list is a static that lasts from
// test to test. Whoever wants only new messages has to clear it first.
std::vector<Message>& Seen() {
  static std::vector<Message> seen;
  return seen;
}

// Answers 0 and never calls DefWindowProc, so a recorded WM_CLOSE does not destroy the window and
// a test can go on pushing events after it.
sys::LRESULT Recorder(sys::HWND, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  Seen().push_back({message, wparam, lparam});
  return 0;
}

class MainWindowTest : public ::testing::Test {
 protected:
  // Video has to be up before a window can be made. The flush comes after it, so events raised by
  // the start itself are dropped along with leftovers.
  void SetUp() override {
    sys::ResetMessageQueue();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    Seen().clear();
  }
  // The window goes first, while the video subsystem it belongs to is still running. What its
  // release leaves in either queue is then thrown away.
  void TearDown() override {
    sys::ReleaseMainWindow();
    sys::ResetMessageQueue();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // The handle is the SDL_Window pointer under another type, which is how the id for the pushed
  // events is found. Clearing the list at the end keeps the messages of creation, such as
  // WM_CREATE, out of a test's counts.
  sys::HWND Create() {
    sys::HWND w = sys::CreateMainWindow("test", 320, 180, &Recorder);
    EXPECT_NE(w, nullptr);
    window_id = SDL_GetWindowID(reinterpret_cast<SDL_Window*>(w));
    Seen().clear();
    return w;
  }

  // The messages the pump makes of what is queued in SDL.
  std::vector<Message> Translate() {
    Seen().clear();
    sys::MSG msg;
    while (sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE)) sys::DispatchMessage(&msg);
    // Returned by value, so a result kept by a test survives the clear at the next call.
    return Seen();
  }

  void PushWindowEvent(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window_id;
    e.window.event = static_cast<Uint8>(id);
    SDL_PushEvent(&e);
  }
  void PushKey(SDL_Keycode key, Uint16 mod, bool down = true) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window_id;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }

  Uint32 window_id = 0;
};

TEST_F(MainWindowTest, WindowEventsBecomeWindowMessages) {
  sys::HWND w = Create();
  EXPECT_EQ(sys::MainWindow(), w);
  EXPECT_NE(sys::RenderWindowOf(w), nullptr);
  // The address of a plain member stands in for a handle that is no window.
  EXPECT_EQ(sys::RenderWindowOf(reinterpret_cast<sys::HWND>(&window_id)), nullptr);

  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  PushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  // Five events make six messages: losing the focus gives both WM_ACTIVATE and WM_ACTIVATEAPP.
  // Both closes arrive as WM_CLOSE, and only wparam tells them apart: 0 for the close button,
  // kCloseFromSignal for SDL_QUIT.
  const std::vector<Message> got = Translate();
  std::vector<sys::UINT> messages;
  for (const Message& m : got) messages.push_back(m.message);
  EXPECT_EQ(messages, (std::vector<sys::UINT>{sys::WM_CLOSE, sys::WM_ACTIVATE, sys::WM_ACTIVATEAPP, sys::WM_SIZE,
                                              sys::WM_PAINT, sys::WM_CLOSE}));
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].wparam, 0u) << "the player's close";
  EXPECT_EQ(got[1].wparam, sys::WA_INACTIVE);
  EXPECT_EQ(got[2].wparam, 0u);
  EXPECT_EQ(got[3].wparam, sys::SIZE_MINIMIZED);
  EXPECT_EQ(got[5].wparam, sys::kCloseFromSignal);

  // With the close switched off the close button does nothing; a signal
  // still closes.
  sys::EnableCloseRequest(false);
  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  SDL_PushEvent(&quit);
  const std::vector<Message> switched = Translate();
  // Switched back on before the checks, since a failing ASSERT leaves the test at once and would
  // otherwise skip it.
  sys::EnableCloseRequest(true);
  ASSERT_EQ(switched.size(), 1u);
  EXPECT_EQ(switched[0].message, sys::WM_CLOSE);
  EXPECT_EQ(switched[0].wparam, sys::kCloseFromSignal);
}

TEST_F(MainWindowTest, KeysComeAsVirtualKeysWithTheirCharacters) {
  Create();
  PushKey(SDLK_F4, KMOD_LALT);
  PushKey(SDLK_RETURN, KMOD_NONE);
  PushKey(SDLK_a, KMOD_NONE, false);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = window_id;
  std::snprintf(text.text.text, sizeof text.text.text, "%s", "a\xE3\x81\x82");  // "aあ"
  SDL_PushEvent(&text);
  const std::vector<Message> got = Translate();
  // Four events make seven messages: F4 with Alt gives one, Return gives a key press and a
  // WM_CHAR, the release of A gives one, and the text gives three.
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0].message, sys::WM_SYSKEYDOWN);
  EXPECT_EQ(got[0].wparam, 0x73u);  // VK_F4
  EXPECT_NE(got[0].lparam & (1 << 29), 0) << "Alt bit";
  EXPECT_EQ(got[1].message, sys::WM_KEYDOWN);
  EXPECT_EQ(got[1].wparam, sys::VK_RETURN);
  EXPECT_EQ(got[2].message, sys::WM_CHAR);
  EXPECT_EQ(got[2].wparam, 0x0Du);
  EXPECT_EQ(got[3].message, sys::WM_KEYUP);
  EXPECT_EQ(got[3].wparam, static_cast<sys::WPARAM>('A'));
  EXPECT_LT(got[3].lparam, 0) << "transition bit of a release";
  // Characters in CP932, one message per byte.
  EXPECT_EQ(got[4].message, sys::WM_CHAR);
  // The text's four UTF-8 bytes become three in CP932: 'a' stays one byte, and E3 81 82 turns into
  // the pair 82 A0, lead byte first.
  EXPECT_EQ(got[4].wparam, static_cast<sys::WPARAM>('a'));
  EXPECT_EQ(got[5].wparam, 0x82u);
  EXPECT_EQ(got[6].wparam, 0xA0u);
}

// Alt let go with nothing between opens the menu bar: WM_SYSCOMMAND
// SC_KEYMENU right after the key's WM_SYSKEYUP.
TEST_F(MainWindowTest, AltAloneAsksForTheMenuBarAndShortcutsWithAltDoNot) {
  Create();
  struct Step {
    SDL_Keycode key;  // 0: a left click
    bool down;
    bool repeat = false;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int menus;
  };
  // The last number is how many times the menu bar should be asked for. A key press or click while
  // Alt is down cancels the request, but a repeat of Alt does not, nor does letting go of a key
  // that was pressed before Alt.
  const Case cases[] = {
      {"Alt", {{SDLK_LALT, true}, {SDLK_LALT, false}}, 1},
      {"Alt held and repeating", {{SDLK_LALT, true}, {SDLK_LALT, true, true}, {SDLK_LALT, false}}, 1},
      {"Alt+Enter", {{SDLK_LALT, true}, {SDLK_RETURN, true}, {SDLK_RETURN, false}, {SDLK_LALT, false}}, 0},
      {"Alt with a click", {{SDLK_LALT, true}, {0, true}, {0, false}, {SDLK_LALT, false}}, 0},
      {"Alt twice", {{SDLK_RALT, true}, {SDLK_RALT, false}, {SDLK_RALT, true}, {SDLK_RALT, false}}, 2},
      {"Enter let go after Alt", {{SDLK_RETURN, true}, {SDLK_LALT, true}, {SDLK_RETURN, false}, {SDLK_LALT, false}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Step& step : c.steps) {
      SDL_Event e{};
      if (step.key == 0) {
        e.type = step.down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = window_id;
        e.button.button = SDL_BUTTON_LEFT;
        SDL_PushEvent(&e);
        continue;
      }
      // The modifier state sent with a key: an Alt key's own press carries Alt and its release
      // does not, while other keys are sent with Alt held.
      const bool alt_held = step.key == SDLK_LALT || step.key == SDLK_RALT ? step.down : true;
      PushKey(step.key, alt_held ? KMOD_LALT : KMOD_NONE, step.down);
      if (step.repeat) {
        // SDL_PeepEvents takes out the oldest queued key press, here the first Alt, which goes
        // back to the end marked as a repeat. Both presses are alike, so the queue still reads
        // press, then repeat.
        SDL_Event repeat{};
        SDL_PeepEvents(&repeat, 1, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
        repeat.key.repeat = 1;
        SDL_PushEvent(&repeat);
      }
    }
    int menus = 0;
    sys::UINT before = 0;
    for (const Message& m : Translate()) {
      if (m.message == sys::WM_SYSCOMMAND && m.wparam == sys::SC_KEYMENU) {
        ++menus;
        EXPECT_EQ(before, sys::WM_SYSKEYUP);
      }
      // Kept for the next round, so a menu command can be checked against the message directly
      // ahead of it.
      before = m.message;
    }
    EXPECT_EQ(menus, c.menus);
  }
}

TEST_F(MainWindowTest, ALaterCopysRequestBringsTheWindowBackFromTheTaskbar) {
  // The process id in the name keeps test runs going on at the same time from sharing one lock.
  const std::string name = "main_window_test_" + std::to_string(::getpid());
  ASSERT_TRUE(sys::AcquireInstanceLock(name));
  sys::HWND w = Create();
  sys::ShowWindow(w, sys::SW_MINIMIZE);
  ASSERT_TRUE(sys::IsIconic(w));
  sys::PumpMainWindowEvents();
  EXPECT_TRUE(sys::IsIconic(w)) << "nobody asked";
  // The holder asks itself here, in place of a second copy. The request only waits until the next
  // pump, which restores the window.
  ASSERT_TRUE(sys::AskInstanceLockHolderForward(name));
  sys::PumpMainWindowEvents();
  EXPECT_FALSE(sys::IsIconic(w));
  sys::ReleaseInstanceLock(name);
  EXPECT_FALSE(sys::AskInstanceLockHolderForward(name)) << "nobody listens once the lock is given back";
}

TEST_F(MainWindowTest, EventsOfOtherWindowsAreNotTranslated) {
  Create();
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  // An id that is not the main window's, so the close has to be dropped.
  e.window.windowID = window_id + 100;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
  EXPECT_TRUE(Translate().empty());
}

TEST_F(MainWindowTest, AQuitBeforeTheWindowClosesItOnceItExists) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  sys::PumpMainWindowEvents();
  // Calls CreateMainWindow directly because Create would clear the WM_CREATE this test looks for.
  sys::HWND w = sys::CreateMainWindow("test", 320, 180, &Recorder);
  ASSERT_NE(w, nullptr);
  std::vector<sys::UINT> messages;
  // Copied before Translate, which empties the list. The close is then expected among the pumped
  // messages, after creation has returned.
  for (const Message& m : Seen()) messages.push_back(m.message);
  const std::vector<Message> later = Translate();
  for (const Message& m : later) messages.push_back(m.message);
  EXPECT_EQ(messages, (std::vector<sys::UINT>{sys::WM_CREATE, sys::WM_CLOSE}));
  EXPECT_EQ(later.back().wparam, sys::kCloseFromSignal) << "a signal's close";
}

TEST_F(MainWindowTest, ShowingAndHiding) {
  sys::HWND w = Create();
  EXPECT_FALSE(sys::IsWindowVisible(w)) << "made hidden";
  sys::ShowWindow(w, sys::SW_SHOW);
  EXPECT_TRUE(sys::IsWindowVisible(w));
  EXPECT_FALSE(sys::IsIconic(w));
  sys::ShowWindow(w, sys::SW_HIDE);
  EXPECT_FALSE(sys::IsWindowVisible(w));
  EXPECT_EQ(sys::CreateMainWindow("again", 10, 10, &Recorder), nullptr) << "one main window";
}

// A pointer moved by the program is where the next read finds it, before
// any event of the move has come back (a glide reads it tick by tick and
// stops when the pointer is not where it left it).
TEST_F(MainWindowTest, APointerMovedByTheProgramIsReadBackAtOnce) {
  sys::HWND w = Create();
  sys::ShowWindow(w, sys::SW_SHOW);
  // Each point differs from the one before, so a stale position would show. Reading starts from
  // -1, which none of the targets use.
  for (const auto& [x, y] : {std::pair{100, 120}, std::pair{30, 40}, std::pair{101, 120}}) {
    ASSERT_TRUE(sys::SetCursorClientPos(w, x, y));
    int rx = -1, ry = -1;
    ASSERT_TRUE(sys::GetCursorClientPos(&rx, &ry));
    EXPECT_EQ(rx, x);
    EXPECT_EQ(ry, y);
  }
}

TEST(VirtualKeys, FromSdlKeys) {
  struct Case {
    SDL_Keycode key;
    sys::UINT vk;
  };
  // Letters and digits map to their upper-case ASCII codes and function keys run on from 0x70, so
  // F12 is 0x70 + 11 = 0x7B. Left Shift gives the code for either Shift, and a key without a
  // mapping, here Caps Lock, gives 0.
  const Case cases[] = {{SDLK_a, 'A'}, {SDLK_z, 'Z'},      {SDLK_0, '0'},          {SDLK_F1, 0x70},
                        {SDLK_F12, 0x7B}, {SDLK_SPACE, 0x20}, {SDLK_PRINTSCREEN, 0x2C}, {SDLK_PAUSE, 0x13},
                        {SDLK_LSHIFT, 0x10}, {SDLK_KP_5, 0x65}, {SDLK_CAPSLOCK, 0}};
  for (const Case& c : cases) EXPECT_EQ(sys::VirtualKeyFromSdlKey(c.key), c.vk) << SDL_GetKeyName(c.key);
}

}  // namespace
