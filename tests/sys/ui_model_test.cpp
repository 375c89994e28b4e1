// The control model of dialogs, menus, accelerators, the desktop opener and
// the display list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sys/accelerator.h"
#include "sys/dialog.h"
#include "sys/display.h"
#include "sys/main_window.h"
#include "sys/menu.h"
#include "sys/opener.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

using sys::ControlKind;

// A settings-page-like template: an edit, a check box, a radio group, a
// combo box, a track bar and OK / Cancel.
sys::DialogModel PageModel() {
  sys::DialogModel m;
  m.template_id = 900;
  m.caption = "page";
  m.width = 200;
  m.height = 120;
  // CS_GROUP opens a radio group that runs to the next one: 12 and 13 share a group and 14 has its
  // own. The roles on the last two buttons tell which one stands for yes and which for cancel when
  // the dialog is answered without a player.
  m.controls = {
      {10, ControlKind::Edit, "", 4, 4, 100, 12, sys::CS_NUMBER},
      {11, ControlKind::CheckBox, "on", 4, 20, 60, 10},
      {12, ControlKind::RadioButton, "a", 4, 32, 40, 10, sys::CS_GROUP},
      {13, ControlKind::RadioButton, "b", 50, 32, 40, 10},
      {14, ControlKind::RadioButton, "c", 4, 44, 40, 10, sys::CS_GROUP},
      {15, ControlKind::ComboBox, "", 4, 56, 80, 12},
      {16, ControlKind::TrackBar, "", 4, 70, 100, 14},
      {sys::IDOK, ControlKind::Button, "OK", 100, 100, 40, 14, sys::CS_DEFAULT, sys::DialogRole::Yes},
      {sys::IDCANCEL, ControlKind::Button, "キャンセル", 150, 100, 40, 14, 0, sys::DialogRole::Cancel},
  };
  return m;
}

// One message as the procedure received it; the defaulted comparison lets a test compare whole
// lists in a single check.
struct Note {
  sys::UINT message;
  sys::WPARAM wparam;
  sys::LPARAM lparam;
  bool operator==(const Note&) const = default;
};

class UiModelTest : public ::testing::Test {
 protected:
  // These hooks are process-wide, and several tests install lambdas that refer to their own
  // locals, so none may stay behind.
  void TearDown() override {
    sys::SetDialogDriver(nullptr);
    sys::SetDialogAnswerer(nullptr);
    sys::SetMenuPicker(nullptr);
    sys::SetOpenerSpawnForTest(nullptr);
    sys::SetDisplayListForTest({});
  }
  // A procedure that records what it hears and ends on OK / Cancel.
  sys::DialogProc Recorder() {
    return [this](sys::Dialog& d, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) -> sys::INT_PTR {
      // Setup runs before the driver acts: it gives the combo box two items, the track bar a range
      // of 0 to 20 and the edit a limit of 4. Neither this message nor WM_DESTROY is recorded,
      // which leaves the notes with what the player caused.
      if (message == sys::WM_INITDIALOG) {
        d.AddItem(15, "first");
        d.AddItem(15, "second");
        d.SetRange(16, 0, 20);
        d.LimitText(10, 4);
        return 1;
      }
      if (message == sys::WM_DESTROY) return 0;
      notes.push_back({message, wparam, lparam});
      if (message == sys::WM_COMMAND && (sys::LOWORD(wparam) == sys::IDOK || sys::LOWORD(wparam) == sys::IDCANCEL)) {
        // The value given to End is what DialogBoxParam returns, here the id of the button.
        d.End(sys::LOWORD(wparam));
        return 1;
      }
      return 0;
    };
  }
  std::vector<Note> notes;
};

TEST_F(UiModelTest, PlayerActionsChangeTheModelAndNotifyTheProcedure) {
  sys::DialogModel model = PageModel();
  sys::SetDialogDriver([](sys::Dialog& d) {
    // The edit has CS_NUMBER, so the letter is dropped and "12345" remains; the limit of 4 then
    // makes it "1234". The whole entry sends one EN_CHANGE.
    EXPECT_TRUE(d.Type(10, "12a345"));  // digits only, cut to 4
    EXPECT_EQ(d.ItemText(10), "1234");
    EXPECT_TRUE(d.Type(10, "1234"));     // unchanged: no notification
    EXPECT_TRUE(d.Click(11));
    EXPECT_EQ(d.IsChecked(11), 1);
    EXPECT_TRUE(d.Click(12));
    EXPECT_TRUE(d.Click(14));
    // Checking 13 clears 12 without a message for 12. 14 was checked just before and stays so.
    EXPECT_TRUE(d.Click(13));
    EXPECT_EQ(d.IsChecked(12), 0) << "its group";
    EXPECT_EQ(d.IsChecked(13), 1);
    EXPECT_EQ(d.IsChecked(14), 1) << "another group";
    // Two items have the indexes 0 and 1, so 2 is refused and the procedure hears nothing.
    EXPECT_FALSE(d.Choose(15, 2));
    EXPECT_TRUE(d.Choose(15, 1));
    // The position is cut to the range before the message is built, so the procedure is told 20
    // and not 99.
    EXPECT_TRUE(d.Scroll(16, 99));
    EXPECT_EQ(d.Position(16), 20) << "clamped";
    // The check box stays in the model while disabled, but a click on it is refused just like one
    // on the missing id 99.
    d.EnableItem(11, false);
    EXPECT_FALSE(d.Click(11)) << "disabled";
    EXPECT_FALSE(d.Click(99));
    // Enter clicks the button marked CS_DEFAULT, which is OK, and the procedure then ends the
    // dialog.
    d.PressEnter();
  });
  EXPECT_EQ(sys::DialogBoxParam(model, nullptr, Recorder(), 0), sys::IDOK);
  // Refused and unchanged actions have no entry. One Scroll gives two, the position and then the
  // end of tracking, with the control's id in the last field. Enter arrives as an ordinary click
  // on OK.
  const std::vector<Note> expected = {
      {sys::WM_COMMAND, sys::MAKEWPARAM(10, sys::EN_CHANGE), 0},
      {sys::WM_COMMAND, sys::MAKEWPARAM(11, sys::BN_CLICKED), 0},
      {sys::WM_COMMAND, sys::MAKEWPARAM(12, sys::BN_CLICKED), 0},
      {sys::WM_COMMAND, sys::MAKEWPARAM(14, sys::BN_CLICKED), 0},
      {sys::WM_COMMAND, sys::MAKEWPARAM(13, sys::BN_CLICKED), 0},
      {sys::WM_COMMAND, sys::MAKEWPARAM(15, sys::CBN_SELCHANGE), 0},
      {sys::WM_HSCROLL, sys::MAKEWPARAM(sys::TB_THUMBPOSITION, 20), 16},
      {sys::WM_HSCROLL, sys::MAKEWPARAM(sys::TB_ENDTRACK, 0), 16},
      {sys::WM_COMMAND, sys::MAKEWPARAM(sys::IDOK, sys::BN_CLICKED), 0},
  };
  EXPECT_EQ(notes, expected);
}

TEST_F(UiModelTest, ADialogNobodyEndsGivesItsCancelAnswer) {
  const sys::DialogModel model = PageModel();
  // A driver that leaves it open, the close box, and no display at all.
  sys::SetDialogDriver([](sys::Dialog& d) { d.Type(10, "7"); });
  // The driver returns without ending the dialog. The call must not hang or return a value of its
  // own making, so the cancel answer is used.
  EXPECT_EQ(sys::DialogBoxParam(model, nullptr, Recorder(), 0), sys::IDCANCEL);
  sys::SetDialogDriver([](sys::Dialog& d) { d.CloseBox(); });
  EXPECT_EQ(sys::DialogBoxParam(model, nullptr, Recorder(), 0), sys::IDCANCEL);
  // The close box reaches the procedure as a click on the cancel button. The notes run on over all
  // the dialogs of this test, hence the look at the last one.
  EXPECT_EQ(notes.back(), (Note{sys::WM_COMMAND, sys::MAKEWPARAM(sys::IDCANCEL, sys::BN_CLICKED), 0}));
  sys::SetDialogDriver(nullptr);
  // Keeps an answer set in the surrounding environment from deciding this case.
  testsupport::ScopedEnv no_answer("VARUNE_AUTO_ANSWER", std::nullopt);
  EXPECT_EQ(sys::DialogBoxParam(model, nullptr, Recorder(), 0), sys::IDCANCEL);
  // The environment's word clicks the button of its role.
  testsupport::ScopedEnv yes("VARUNE_AUTO_ANSWER", "yes");
  // "yes" selects the button whose role is Yes. That is OK here, and its click goes through the
  // procedure, which ends with its id.
  EXPECT_EQ(sys::DialogBoxParam(model, nullptr, Recorder(), 0), sys::IDOK);
}

TEST_F(UiModelTest, ProceduresShapeTheDialogBeforeItShows) {
  sys::DialogModel model = PageModel();
  std::vector<int> ids;
  // The driver starts after WM_INITDIALOG has been handled, so all the checks in it see the dialog
  // as the procedure changed it.
  sys::SetDialogDriver([&](sys::Dialog& d) {
    for (const sys::Control& c : d.controls()) ids.push_back(c.id);
    EXPECT_EQ(d.caption(), "renamed");
    // This procedure adds no items, so the combo box is as empty as in the template.
    EXPECT_EQ(d.Item(15)->items.size(), 0u);
    EXPECT_FALSE(d.Type(10, "x")) << "read-only";
    d.Click(sys::IDCANCEL);
  });
  auto proc = [](sys::Dialog& d, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) -> sys::INT_PTR {
    if (message == sys::WM_INITDIALOG) {
      // The last argument of DialogBoxParam arrives here as lparam.
      EXPECT_EQ(lparam, 42);
      d.DestroyItem(12);
      d.DestroyItem(13);
      d.SetCaption("renamed");
      // Item gives access to the live control, so a style set here already applies when the driver
      // types.
      d.Item(10)->style |= sys::CS_READONLY;
      return 1;
    }
    // Ends with 5 on a click on cancel, which shows that the result comes from End and not from
    // the button.
    if (message == sys::WM_COMMAND && sys::LOWORD(wparam) == sys::IDCANCEL) d.End(5);
    return message == sys::WM_COMMAND;
  };
  EXPECT_EQ(sys::DialogBoxParam(model, nullptr, proc, 42), 5);
  EXPECT_EQ(ids, (std::vector<int>{10, 11, 14, 15, 16, sys::IDOK, sys::IDCANCEL}));
}

TEST_F(UiModelTest, MenusKeepStatesAndOnlyEnabledItemsCanBeChosen) {
  sys::HMENU bar = sys::CreateMenu();
  sys::HMENU file = sys::CreatePopupMenu();
  sys::HMENU sub = sys::CreatePopupMenu();
  sys::AppendMenuW8(sub, sys::MF_STRING, 7, "deep");
  // With MF_POPUP the id argument carries the handle of the sub-menu. The result is three levels:
  // bar, then file, then sub.
  sys::AppendMenuW8(file, sys::MF_POPUP, reinterpret_cast<std::uintptr_t>(sub), "sub");
  sys::AppendMenuW8(file, sys::MF_SEPARATOR, 0, "");
  sys::AppendMenuW8(file, sys::MF_STRING, 5, "E&xit\tAlt+F4");
  sys::AppendMenuW8(bar, sys::MF_POPUP, reinterpret_cast<std::uintptr_t>(file), "&File");
  // The call returns the state before the change: 0 for enabled, then MF_GRAYED when it is turned
  // back. An id found nowhere gives -1.
  EXPECT_EQ(sys::EnableMenuItem(bar, 7, sys::MF_GRAYED), 0) << "found in a sub-menu";
  EXPECT_EQ(sys::EnableMenuItem(bar, 7, sys::MF_ENABLED), static_cast<int>(sys::MF_GRAYED));
  EXPECT_EQ(sys::EnableMenuItem(bar, 99, sys::MF_GRAYED), -1);
  // The separator was added with id 0, so it is addressed by its position, 1.
  EXPECT_EQ(sys::EnableMenuItem(file, 1, sys::MF_BYPOSITION | sys::MF_GRAYED), 0);
  EXPECT_EQ(sys::GetMenuState(file, 1, sys::MF_BYPOSITION), sys::MF_SEPARATOR | sys::MF_GRAYED);
  EXPECT_EQ(sys::CheckMenuItem(bar, 5, sys::MF_CHECKED), 0);
  // An entry that opens a sub-menu has no command id, and all bits set says so.
  EXPECT_EQ(sys::GetMenuItemID(file, 0), 0xFFFFFFFFu);
  // A label loses the ampersand that marks its access key and everything from the tab on; a
  // doubled ampersand stands for a single one.
  EXPECT_EQ(sys::MenuLabel("E&xit\tAlt+F4"), "Exit");
  EXPECT_EQ(sys::MenuLabel("A&&B"), "A&B");

  // TrackPopupMenu tells the owner and posts the choice.
  static std::vector<Note> owner_notes;
  // The window procedure captures nothing, so its list is static and has to be emptied by hand.
  owner_notes.clear();
  sys::ResetMessageQueue();
  const sys::HWND owner = sys::CreateMessageWindow([](sys::HWND, sys::UINT m, sys::WPARAM w, sys::LPARAM l) {
    // Leaving out the creation message makes index 0 the first message about the menu.
    if (m != sys::WM_CREATE) owner_notes.push_back({m, w, l});
    return sys::LRESULT{0};
  });
  sys::EnableMenuItem(bar, 5, sys::MF_GRAYED);
  // The picker opens the sub-menu and asks for item 5 in both runs; whether that counts depends on
  // the item's state at the time.
  sys::SetMenuPicker([&](sys::MenuSession& s) {
    s.OpenPopup(sub);
    return 5u;
  });
  EXPECT_EQ(sys::TrackPopupMenu(file, 0, 0, 0, owner), 0u) << "a grayed item cannot be chosen";
  sys::EnableMenuItem(bar, 5, sys::MF_ENABLED);
  EXPECT_EQ(sys::TrackPopupMenu(file, 0, 0, 0, owner), 5u);
  sys::MSG msg;
  // The choice waits in the queue and has not reached the owner's procedure yet, so it is read
  // here and is missing from the owner's list.
  ASSERT_TRUE(sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE));
  EXPECT_EQ(msg.message, sys::WM_COMMAND);
  EXPECT_EQ(msg.wParam, 5u);
  // Two runs of four messages each: enter the loop, open the menu, open the sub-menu, leave the
  // loop. The refused run sends them as well.
  ASSERT_EQ(owner_notes.size(), 8u);
  EXPECT_EQ(owner_notes[0].message, sys::WM_ENTERMENULOOP);
  EXPECT_EQ(owner_notes[1], (Note{sys::WM_INITMENUPOPUP, reinterpret_cast<sys::WPARAM>(file), 0}));
  EXPECT_EQ(owner_notes[2], (Note{sys::WM_INITMENUPOPUP, reinterpret_cast<sys::WPARAM>(sub), 0}));
  EXPECT_EQ(owner_notes[3].message, sys::WM_EXITMENULOOP);
  // Unattended runs dismiss menus.
  sys::SetMenuPicker(nullptr);
  testsupport::ScopedEnv answer("VARUNE_AUTO_ANSWER", "yes");
  // The answer "yes" has no meaning for a menu: without a picker nothing is chosen.
  EXPECT_EQ(sys::TrackPopupMenu(file, 0, 0, 0, owner), 0u);
  sys::DestroyMenu(bar);
  sys::ResetMessageQueue();
}

TEST_F(UiModelTest, AcceleratorsNeedExactlyTheirModifiers) {
  static std::vector<unsigned> commands;
  commands.clear();
  sys::ResetMessageQueue();
  const sys::HWND window = sys::CreateMessageWindow([](sys::HWND, sys::UINT m, sys::WPARAM w, sys::LPARAM) {
    // Packs both halves of wParam into one number, the command below and its source above, so that
    // one comparison covers the two.
    if (m == sys::WM_COMMAND) commands.push_back(sys::LOWORD(w) | (sys::HIWORD(w) << 16));
    return sys::LRESULT{0};
  });
  // Combining flags gives an int, which a braced list will not narrow by itself, hence the casts.
  const sys::AcceleratorTable table{{{sys::FVIRTKEY, 0x70, 100},
                                     {static_cast<std::uint8_t>(sys::FVIRTKEY | sys::FALT), 0x0D, 101},
                                     {static_cast<std::uint8_t>(sys::FVIRTKEY | sys::FSHIFT), 'I', 102}}};
  // Bit 29 of a key message's lParam says that Alt is held down.
  const sys::LPARAM alt = 1 << 29;
  struct Case {
    sys::UINT message;
    sys::WPARAM key;
    sys::LPARAM lparam;
    bool translated;
  };
  // Only the first and third cases match. The others are a key release, 0x0D without its Alt, 0x70
  // with an Alt it does not ask for, and 'I' without its Shift.
  const Case cases[] = {{sys::WM_KEYDOWN, 0x70, 0, true},          {sys::WM_KEYUP, 0x70, 0, false},
                        {sys::WM_SYSKEYDOWN, 0x0D, alt, true},     {sys::WM_KEYDOWN, 0x0D, 0, false},
                        {sys::WM_SYSKEYDOWN, 0x70, alt, false},    {sys::WM_KEYDOWN, 'I', 0, false}};
  for (const Case& c : cases) {
    sys::MSG msg{window, c.message, c.key, c.lparam, 0};
    EXPECT_EQ(sys::TranslateAccelerator(window, &table, &msg), c.translated) << c.key << " " << c.message;
  }
  // The 1 in the upper half marks a command that came from an accelerator.
  EXPECT_EQ(commands, (std::vector<unsigned>{100 | (1u << 16), 101 | (1u << 16)}));
  sys::ResetMessageQueue();
}

TEST_F(UiModelTest, TheOpenerAllowsOnlyPagesMailsAndFolders) {
  testsupport::TempDir dir;
  const std::string folder = dir.path().string();
  const std::string file = folder + "/f.txt";
  // Makes an empty file, so that there is an existing path which is not a folder.
  std::fclose(std::fopen(file.c_str(), "w"));
  struct Case {
    std::string target;
    std::string argument;  // "" refused
  };
  // Web addresses pass with the scheme in either case, but not with a user name, an empty host or
  // a line break. A file address passes if it names a local folder, and is handed on as the plain
  // path. Targets with a leading dash are refused, since a program could take them for options.
  const Case cases[] = {
      {"https://www.example.org/a?b=c", "https://www.example.org/a?b=c"},
      {"HTTPS://Example.org/", "HTTPS://Example.org/"},
      {"mailto:support@example.org?subject=x", "mailto:support@example.org?subject=x"},
      {folder, folder},
      {"file://" + folder, folder},
      {"http://www.example.org/", "http://www.example.org/"},
      {"http://user@example.org/", ""},
      {"http://user:pw@example.org/", ""},
      {"http://", ""},
      {"-https://example.org/", ""},
      {"https://user:pw@example.org/", ""},
      {"https://", ""},
      {"javascript:alert(1)", ""},
      {"https://example.org/\n--help", ""},
      {"-h", ""},
      {"file://" + file, ""},
      {file, ""},
      {"relative/folder", ""},
      {"file://host/share", ""},
      {"mailto:", ""},
      {"", ""},
  };
  std::vector<std::vector<std::string>> spawned;
  // Takes the place of starting a program: it keeps the argument list and returns 0 for success.
  sys::SetOpenerSpawnForTest([&](const std::vector<std::string>& argv) {
    spawned.push_back(argv);
    return 0;
  });
  for (const Case& c : cases) {
    spawned.clear();
    const sys::OpenResult r = sys::OpenWithDesktop(c.target);
    if (c.argument.empty()) {
      EXPECT_EQ(r, sys::OpenResult::Refused) << c.target;
      EXPECT_TRUE(spawned.empty()) << c.target;
    } else {
      EXPECT_EQ(r, sys::OpenResult::Opened) << c.target;
      // The target must be one argument of its own, unchanged and not split or joined into a
      // command line.
      EXPECT_EQ(spawned, (std::vector<std::vector<std::string>>{{"xdg-open", c.argument}})) << c.target;
    }
  }
  // A nonzero result means that the target was allowed but the start failed, which callers can
  // tell from a refusal.
  sys::SetOpenerSpawnForTest([](const std::vector<std::string>&) { return 2; });
  EXPECT_EQ(sys::OpenWithDesktop("https://example.org/"), sys::OpenResult::Failed);
}

TEST_F(UiModelTest, RectanglesFindTheirMonitor) {
  // Each entry gives left, top, right and bottom, and handles count from 1 in this order. The
  // third monitor lies left of the primary one and has negative coordinates.
  sys::SetDisplayListForTest({{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}, {-1280, 0, 0, 1024}});
  struct Case {
    sys::RECT rect;
    sys::DWORD flags;
    sys::HMONITOR monitor;
  };
  // The second rectangle spans 1800 to 2200: 120 columns on the first monitor and 280 on the
  // second, so the second wins. One that touches no monitor gives 0, the primary or the nearest,
  // as the flag asks.
  const Case cases[] = {
      {{100, 100, 500, 400}, sys::MONITOR_DEFAULTTONULL, 1},
      {{1800, 0, 2200, 300}, sys::MONITOR_DEFAULTTONULL, 2},  // more of it on the second
      {{5000, 0, 5100, 100}, sys::MONITOR_DEFAULTTONULL, 0},
      {{5000, 0, 5100, 100}, sys::MONITOR_DEFAULTTOPRIMARY, 1},
      {{5000, 0, 5100, 100}, sys::MONITOR_DEFAULTTONEAREST, 2},
      {{-3000, 2000, -2900, 2100}, sys::MONITOR_DEFAULTTONEAREST, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(sys::MonitorFromRect(c.rect, c.flags), c.monitor) << c.rect.left;
  sys::RECT r{};
  EXPECT_TRUE(sys::GetMonitorRect(3, &r));
  EXPECT_EQ(r.left, -1280);
  EXPECT_FALSE(sys::GetMonitorRect(4, &r));
  EXPECT_EQ(sys::PrimaryScreenWidth(), 1920);
}

// Pages of a tab control: child dialogs made and destroyed by the host,
// embedded at the same place, gone with the dialog.
TEST_F(UiModelTest, ChildPagesLiveInTheirHost) {
  static const sys::DialogModel kHost = [] {
    sys::DialogModel m;
    m.template_id = 901;
    m.width = 200;
    m.height = 150;
    m.controls = {{20, ControlKind::Tab, "", 10, 6, 180, 120}};
    // No control here has the cancel role, so the id is set directly; without a procedure it is
    // what ends this dialog.
    m.cancel_id = sys::IDCANCEL;
    return m;
  }();
  static const sys::DialogModel kPage = [] {
    sys::DialogModel m = PageModel();
    // The page's place inside the tab control, which itself sits at 10, 6 in the host.
    m.x = 4;
    m.y = 14;
    return m;
  }();
  std::vector<std::string> events;
  auto page_proc = [&events](sys::Dialog& d, sys::UINT message, sys::WPARAM wparam, sys::LPARAM) -> sys::INT_PTR {
    if (message == sys::WM_INITDIALOG) {
      // Moves the page from the tab control to the dialog itself. Its offset has to take in the
      // control's own, 10 + 4 and 6 + 14, or it would jump; hence 14 and 20 below.
      sys::EmbedTabPage(d);
      events.push_back("init");
    }
    if (message == sys::WM_DESTROY) events.push_back("destroy");
    if (message == sys::WM_HSCROLL) events.push_back("scroll " + std::to_string(sys::LOWORD(wparam)));
    return 0;
  };
  sys::SetDialogDriver([&](sys::Dialog& host) {
    sys::Dialog* page = sys::CreateDialogParam(kPage, host, 20, page_proc, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->parent(), &host);
    EXPECT_EQ(page->parent_control(), 0) << "embedded in the dialog itself";
    EXPECT_TRUE(page->themed());
    int x = 0, y = 0;
    page->Origin(&x, &y);
    EXPECT_EQ(x, 14);
    EXPECT_EQ(y, 20) << "the same place as inside the tab control";
    // Dragging sends the thumb's track; the release its position.
    EXPECT_TRUE(page->Drag(16, 30));
    // A drag sends one message, code 5. The release sends two, 4 for the position and 8 for the
    // end.
    EXPECT_TRUE(page->Scroll(16, 40));
    EXPECT_TRUE(sys::DestroyDialog(page));
    EXPECT_TRUE(host.children().empty());
    EXPECT_FALSE(sys::DestroyDialog(&host)) << "no child";
    // This page is left open on purpose: the host has to destroy it when it closes, which gives
    // the last "destroy".
    sys::CreateDialogParam(kPage, host, 20, page_proc, 0);
  });
  sys::DialogBoxParam(kHost, nullptr, nullptr, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"init", "scroll 5", "scroll 4", "scroll 8", "destroy", "init",
                                              "destroy"}));
}

TEST_F(UiModelTest, ComboListsWidenToTheirLongestItem) {
  sys::SetDialogDriver([](sys::Dialog& d) {
    EXPECT_EQ(sys::FitComboDropWidth(d, 15), 0) << "an empty box answers its count";
    d.AddItem(15, "abc");
    // The box is 80 wide in the template and its list starts at 160, which is more than "abc"
    // needs.
    EXPECT_EQ(sys::FitComboDropWidth(d, 15), 160) << "a list wider than its items keeps its width";
    d.AddItem(15, "とても長い項目の名前がここに入ります");
    const int want = sys::DialogTextWidth("とても長い項目の名前がここに入ります") + 17;
    EXPECT_EQ(sys::FitComboDropWidth(d, 15), want);
    EXPECT_EQ(d.Item(15)->drop_width, want);
    // Removing the items does not take the width back, so the short item added next still finds
    // the wide list.
    d.ClearItems(15);
    d.AddItem(15, "x");
    EXPECT_EQ(sys::FitComboDropWidth(d, 15), want) << "never narrower";
  });
  sys::DialogBoxParam(PageModel(), nullptr, nullptr, 0);
}

}  // namespace
