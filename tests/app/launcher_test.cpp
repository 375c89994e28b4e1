/*
 * Drives the launcher's dialogs from code and checks what they show, store in the registry, log
 * and return. LauncherTest sets up process-wide state for its tests (display seam, loader check,
 * settings globals, folders), and the pad and news fixtures build on it. A test opens a page by
 * itself through SettingsPage or DisplayOnly, or runs the whole launcher through Run, whose driver
 * plays a script on dialog 127 and answers the other boxes. Pages take their contents from the
 * registry, the seam and the globals as they open, so tests set these first and open a new page to
 * see later changes.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/display_settings.h"
#include "app/launcher.h"
#include "app/launcher_settings_page.h"
#include "app/main_window.h"
#include "app/news_html.h"
#include "app/news_page.h"
#include "app/pad_settings.h"
#include "app/services.h"
#include "app/settings.h"
#include "app/settings_dialog.h"
#include "platform/file_path.h"
#include "platform/online.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "sys/codepage.h"
#include "sys/display.h"
#include "sys/http.h"
#include "sys/input.h"
#include "sys/keyring.h"
#include "sys/opener.h"
#include "sys/timer.h"
#include "tests/platform/folders.h"
#include "tests/support/golden_image.h"
#include "tests/support/http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_keyring.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"
#include "platform/program_info.h"

namespace apptest {
namespace VARUNE_TEST_NS {

using namespace varune::app;

// The defaults, 60 Hz and the 32-bit format, suit the back buffer these tests expect. A mode in
// another format has to be spelled out in full.
D3DDISPLAYMODE Mode(unsigned w, unsigned h, unsigned hz = 60, D3DFORMAT f = D3DFMT_X8R8G8B8) { return {w, h, hz, f}; }

// The start value is one that no test expects, so a read that leaves v untouched fails the
// comparison instead of passing as 0.
std::uint32_t Stored(const char* name) {
  std::uint32_t v = 0xDEADBEEF;
  ReadSettingDword("main", name, &v);
  return v;
}
// Compared with 1 exactly, so any other result counts as absent.
bool Exists(const char* name) { return RegistryValueExists("main", name) == 1; }
void Put(const char* name, std::uint32_t value) { WriteRegistryDword("main", name, value); }

// Keeps the order of the list and drops refresh rate, format and adapter, so two modes that differ
// only in those give equal strings.
std::vector<std::string> Sizes(const std::vector<display_mode_t>& list) {
  std::vector<std::string> out;
  for (const display_mode_t& m : list) out.push_back(std::to_string(m.width) + "x" + std::to_string(m.height));
  return out;
}

// A fresh settings folder, the display seam and no loaders pending.
class LauncherTest : public testsupport::FoldersTest {
 protected:
  // The settings are process-wide globals, so each one a test may change is given its start value
  // here. In the seam an adapter is its desktop mode followed by the modes its driver offers. 1280
  // x 720 is listed only in a 16-bit format, which makes it missing for the 32-bit back buffer.
  void SetUp() override {
    seam.adapters = {{Mode(1920, 1080), {Mode(640, 480), Mode(800, 600), Mode(1024, 768), Mode(1280, 1024),
                                         Mode(1366, 768), Mode(1600, 900), Mode(1920, 1080), Mode(1920, 1200),
                                         Mode(2560, 1080), Mode(1280, 720, 60, D3DFMT_R5G6B5)}}};
    SetDisplaySeamForTest(&seam);
    SetLoadersDoneForTest([] { return true; });
    Display() = DisplayState{};
    Shell().present = {};
    ConnectNetwork = 0;
    AutoUpdate = 1;
    UserAccount.clear();
    EvrMode2 = 0;
    MovieSkip = 0;
    ShaderEnable = WheelEnable = MipMap = DwmComposition = 1;
    std::filesystem::create_directories(root.path() / "program" / "doc");
    InstallFilePathTables();
  }
  // The hooks hold pointers to this fixture's seam or captured locals of a test, so they have to
  // go before the next test opens a dialog. The globals are reset again for tests that do not use
  // this fixture.
  void TearDown() override {
    SetDisplaySeamForTest(nullptr);
    SetLoadersDoneForTest(nullptr);
    sys::SetDialogDriver(nullptr);
    sys::SetOpenerSpawnForTest(nullptr);
    sys::SetDisplayListForTest({});
    sys::SetDisplayDpiForTest(0);
    sys::SetTimerTestClock(false);
    sys::ResetHttpSettingsForTest();
    SetServerAddresses(kDefaultInfoServer, kDefaultUpdateServer);
    ResetServices();
    ConnectNetwork = 0;
    UserAccount.clear();
    Display() = DisplayState{};
    Shell().present = {};
  }

  // The launcher with a driver: `script` plays the player on the launcher,
  // `box` answers every message box (its text and caption are recorded).
  int Run(std::function<void(sys::Dialog&)> script, int box_answer = sys::IDNO) {
    // A box opened while the script is still running comes back through this same driver, so the
    // template id decides which of the two it is. Every dialog other than 127 is recorded as
    // "caption|text" and answered at once, which lets the call that opened it return into the
    // script. RunLauncher gives 1 for starting the game and 2 for leaving.
    sys::SetDialogDriver([this, script, box_answer](sys::Dialog& d) {
      if (d.model().template_id == 127) {
        script(d);
        return;
      }
      boxes.push_back(d.model().caption + "|" + d.model().text);
      d.Click(box_answer);
    });
    const int result = RunLauncher();
    // The driver captures this and the script, so it must not outlive the run.
    sys::SetDialogDriver(nullptr);
    return result;
  }
  // A settings page on its own (the launcher's page procedure).
  sys::Dialog& SettingsPage() {
    // The new page replaces the one held in page_, which destroys the old dialog. References and
    // control pointers from an earlier call of SettingsPage or DisplayOnly dangle after this, so
    // use only the newest.
    page_ = std::make_unique<sys::Dialog>(LauncherSettingsPageTemplate(), nullptr, &SettingsPageProc, 0);
    page_->Send(sys::WM_INITDIALOG, 0, 0);
    return *page_;
  }
  // The display controls of the page filled without its procedure.
  sys::Dialog& DisplayOnly() {
    // With no procedure the pad, option and account parts stay out of the way: only
    // InitDisplayPage fills controls and the present parameters. The rule about older references
    // is the same as for SettingsPage.
    page_ = std::make_unique<sys::Dialog>(LauncherSettingsPageTemplate(), nullptr, nullptr, 0);
    InitDisplayPage(page_.get());
    return *page_;
  }

  // Handed over by address in SetUp, so a test can change the adapters or depth formats at any
  // time before it opens a page.
  DisplaySeamForTest seam;
  std::vector<std::string> boxes;
  std::unique_ptr<sys::Dialog> page_;
};

// --- Display modes ---

TEST_F(LauncherTest, WindowModeOffersSmallerModesAndTheStandardOne) {
  sys::Dialog& page = DisplayOnly();
  const DisplayState& s = Display();
  // Strictly smaller than the desktop on both sides, at least 800 x 600, the
  // back buffer's format only; 1280 x 720 added although the driver lacks it.
  EXPECT_EQ(Sizes(s.shown_modes),
            (std::vector<std::string>{"800x600", "1024x768", "1280x720", "1280x1024", "1366x768", "1600x900"}));
  const sys::Control* list = page.Item(kModeList);
  ASSERT_EQ(list->items.size(), 6u);
  // Width and height are padded to four places. Index 2 is the added standard mode, marked as not
  // usable in full screen because the driver has no 32-bit mode of that size. 800 x 600 has the
  // ratio 1.33, below the standard 1.78, so it is marked as taller.
  EXPECT_EQ(list->items[2], "1280 x  720（フルスクリーン不可）");
  EXPECT_EQ(list->items[0], " 800 x  600（標準より縦に長い）");
  EXPECT_EQ(list->selection, 2) << "the stored default 1280 x 720";
  EXPECT_EQ(Shell().present.BackBufferWidth, 1280u);
  EXPECT_EQ(Shell().present.BackBufferHeight, 720u);
  EXPECT_TRUE(Shell().present.Windowed);
  EXPECT_FALSE(page.Item(kD3D9On12Box)->visible);
  EXPECT_FALSE(page.Item(kEvrBox)->visible);
  EXPECT_EQ(page.IsChecked(kEvrBox), 1);
  // With one adapter the button has no menu to split off; the two-display test below expects the
  // opposite.
  EXPECT_EQ(page.Item(kBestModeButton)->style & sys::CS_SPLIT, 0u);
}

TEST_F(LauncherTest, SmallDesktopAddsTheSmallModeAndLowersTheStoredSize) {
  // On this desktop 640 x 480 is under the minimum, 1024 x 768 is not strictly smaller, and the
  // standard 1280 x 720 is too wide to be added. 800 x 600 is offered instead although the driver
  // does not list it, so the list is not left empty, and the stored size comes down to it.
  seam.adapters = {{Mode(1024, 768), {Mode(640, 480), Mode(1024, 768)}}};
  Put("ScreenWidth", 1280);
  Put("ScreenHeight", 720);
  sys::Dialog& page = DisplayOnly();
  EXPECT_EQ(Sizes(Display().shown_modes), (std::vector<std::string>{"800x600"}));
  EXPECT_EQ(page.Selection(kModeList), 0);
  EXPECT_EQ(Shell().present.BackBufferWidth, 800u);
  EXPECT_EQ(Shell().present.BackBufferHeight, 600u);
  EXPECT_DOUBLE_EQ(Display().view_aspect, 4.0 / 3.0);
}

// A stored window as large as the desktop (1280 x 800 on a 1280 x 800
// screen, once chosen in full screen) would not fit with its frame: the
// standard size is used and the log says why. Smaller stored sizes stay.
TEST_F(LauncherTest, AStoredWindowAsLargeAsTheDesktopFallsBackToTheStandardSize) {
  // The last two sizes of a row are the expected back buffer, and said tells whether the log line
  // must appear. 1280 x 800 equals the desktop and 1600 x 900 exceeds it, so both fall back; 1024
  // x 768 fits and stays. The fallback 1280 x 720 is itself as wide as this desktop and is still
  // accepted.
  struct row_t {
    std::uint32_t width, height, want_width, want_height;
    bool said;
  } const rows[] = {{1280, 800, 1280, 720, true}, {1600, 900, 1280, 720, true}, {1024, 768, 1024, 768, false}};
  for (const row_t& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
    seam.adapters = {{Mode(1280, 800), {Mode(800, 600), Mode(1024, 768), Mode(1280, 720), Mode(1280, 800)}}};
    Put("ScreenWidth", r.width);
    Put("ScreenHeight", r.height);
    // Declared inside the loop so that a row is judged by its own log lines; the third row expects
    // the message to be missing.
    testsupport::LogCapture log;
    DisplayOnly();
    EXPECT_EQ(Shell().present.BackBufferWidth, r.want_width);
    EXPECT_EQ(Shell().present.BackBufferHeight, r.want_height);
    EXPECT_EQ(log.contains("display: the stored window size " + std::to_string(r.width) + " x " +
                           std::to_string(r.height) + " does not fit the desktop of 1280 x 800; 1280 x 720 is used"),
              r.said)
        << log.utf8();
  }
}

// The mode's last number is the adapter, counted from 0, which the label shows from 1 when there
// are several. Against the standard 1.78, 1280 x 1024 (1.25) is marked as taller and 2560 x 1080
// (2.37) as wider. A window label leaves out the refresh rate, and as the list of full-screen
// modes passed in is empty, 1600 x 900 is marked as unusable there.
TEST_F(LauncherTest, ModeLabelsNameTheAspect) {
  const std::vector<display_mode_t> none;
  const struct {
    display_mode_t mode;
    bool windowed, multi;
    const char* label;
  } cases[] = {
      {{1280, 1024, 60, D3DFMT_X8R8G8B8, 0}, false, false, "1280 x 1024 60Hz（標準より縦に長い）"},
      {{2560, 1080, 60, D3DFMT_X8R8G8B8, 0}, false, false, "2560 x 1080 60Hz（標準より横に長い）"},
      {{1920, 1080, 60, D3DFMT_X8R8G8B8, 0}, false, false, "1920 x 1080 60Hz"},
      {{1920, 1080, 75, D3DFMT_X8R8G8B8, 1}, false, true, "#2  1920 x 1080 75Hz"},
      {{1600, 900, 60, D3DFMT_X8R8G8B8, 0}, true, false, "1600 x  900（フルスクリーン不可）"},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayModeLabel(c.mode, c.windowed, c.multi, none), c.label);
}

TEST_F(LauncherTest, TwoDisplaysInFullScreenNameTheirModesAndSplitTheButton) {
  seam.adapters = {{Mode(1920, 1080), {Mode(1280, 720), Mode(1920, 1080), Mode(2560, 1440)}},
                   {Mode(1280, 1024, 75), {Mode(1024, 768, 75), Mode(1280, 1024, 75), Mode(1600, 1200, 75)}}};
  // The rectangles are left, top, right, bottom, so the second monitor is 3200 - 1920 = 1280 wide
  // and 1024 high. That is the limit for adapter 2.
  sys::SetDisplayListForTest({{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}});
  Put("Fullscreen", 1);
  sys::Dialog& page = DisplayOnly();
  const sys::Control* list = page.Item(kModeList);
  ASSERT_FALSE(list->items.empty());
  std::set<std::string> heads;
  for (const std::string& item : list->items) {
    EXPECT_EQ(item[0], '#') << item;
    // The first four characters are the adapter prefix with its two spaces. Gathering them in a
    // set shows that both adapters are present and that no third prefix turns up.
    heads.insert(item.substr(0, 4));
  }
  EXPECT_EQ(heads, (std::set<std::string>{"#1  ", "#2  "}));
  EXPECT_EQ(std::count(list->items.begin(), list->items.end(), "#2  1600 x 1200 75Hz"), 0)
      << "adapter 2 is limited to its monitor";
  EXPECT_NE(page.Item(kBestModeButton)->style & sys::CS_SPLIT, 0u);
  EXPECT_EQ(Display().best_adapter, 0u) << "2560 x 1440 is the largest picture";
}

TEST_F(LauncherTest, ASecondAdapterWithoutItsMonitorIsHeldToThePrimaryScreen) {
  seam.adapters = {{Mode(1920, 1080), {Mode(1280, 720), Mode(1920, 1080)}},
                   {Mode(1280, 1024, 75), {Mode(1024, 768, 75), Mode(1280, 1024, 75), Mode(1600, 1200, 75)}}};
  sys::SetDisplayListForTest({{0, 0, 1280, 1024}});  // one monitor: the primary
  Put("Fullscreen", 1);
  sys::Dialog& page = DisplayOnly();
  const std::vector<std::string>& items = page.Item(kModeList)->items;
  // Matches the start of a label only, because an entry such as 1280 x 1024 carries a remark on
  // its shape after the refresh rate.
  const auto offered = [&items](const std::string& head) {
    return std::count_if(items.begin(), items.end(), [&head](const std::string& i) { return i.starts_with(head); });
  };
  EXPECT_EQ(offered("#2  1280 x 1024 75Hz"), 1);
  EXPECT_EQ(offered("#2  1600 x 1200 75Hz"), 0);
  // 1920 x 1080 is larger than the 1280 x 1024 primary monitor given here and is offered all the
  // same, so the limit must not be applied to the first adapter.
  EXPECT_EQ(offered("#1  1920 x 1080 60Hz"), 1) << "adapter 1 has no limit";
}

TEST_F(LauncherTest, MissingStoredModesAreReplaced) {
  seam.adapters = {{Mode(1920, 1080), {Mode(800, 600), Mode(1280, 720), Mode(1600, 900), Mode(1920, 1080)}}};
  Put("Fullscreen", 1);
  Put("ScreenWidth", 1700);
  Put("ScreenHeight", 950);
  sys::Dialog& page = DisplayOnly();
  // 1700 x 950 is not in the driver's list, so the stored size is replaced as a whole. The mode
  // taken is the last of the four, here both the largest and the desktop's own.
  EXPECT_EQ(Shell().present.BackBufferWidth, 1920u);
  EXPECT_EQ(Shell().present.BackBufferHeight, 1080u);
  EXPECT_EQ(page.Selection(kModeList), 3);
  // A stored adapter that is gone falls back to adapter 0.
  Put("ScreenWidth", 1280);
  Put("ScreenHeight", 720);
  // There is one adapter, so index 5 points past the end. Falling back to adapter 0 must not cost
  // the stored size, which that adapter does offer.
  Put("DisplayAdapter", 5);
  DisplayOnly();
  EXPECT_EQ(Display().adapter, 0u);
  EXPECT_EQ(Shell().present.BackBufferWidth, 1280u);
}

TEST_F(LauncherTest, NoModeAtAllIsSaidInTheList) {
  seam.adapters = {{Mode(1920, 1080), {}}};
  // With no modes and no usable device the standard 1280 x 720 is not added either, although it
  // would fit this desktop.
  seam.device_usable = false;
  Put("D3D9On12", 1);
  sys::Dialog& page = DisplayOnly();
  const sys::Control* list = page.Item(kModeList);
  // The one row is a message, not a mode: it is selected as row 0 while shown_modes is empty. Code
  // that turns the selection into an index has to check for that.
  ASSERT_EQ(list->items.size(), 1u);
  EXPECT_EQ(list->items[0], kNoModeText);
  EXPECT_EQ(list->selection, 0);
  EXPECT_TRUE(Display().shown_modes.empty());
  EXPECT_EQ(page.IsChecked(kD3D9On12Box), 0);
  EXPECT_FALSE(page.Item(kD3D9On12Box)->visible);
}

TEST_F(LauncherTest, PresentParamsFollowTheSettings) {
  // The first four columns are input and the last four are expected. In a window the stored
  // adapter 1 and 75 Hz are ignored and come out as 0. Vsync 0 gives the immediate interval, and a
  // missing value counts as on. Depth setting 79 takes D24X4S4 if supported, else D24S8; setting 0
  // tries D24S8, then D24X4S4, and ends at D15S1 even when no format is supported.
  const struct {
    bool windowed;
    int vsync;  // -1: not stored
    int depth_setting;
    std::vector<D3DFORMAT> depths;
    UINT interval;
    std::uint32_t adapter;
    UINT refresh;
    D3DFORMAT depth;
  } cases[] = {
      {true, -1, 0, {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D15S1}, D3DPRESENT_INTERVAL_DEFAULT, 0, 0, D3DFMT_D24S8},
      {true, 1, 0, {D3DFMT_D24S8}, D3DPRESENT_INTERVAL_DEFAULT, 0, 0, D3DFMT_D24S8},
      {false, 0, 0, {D3DFMT_D24S8}, D3DPRESENT_INTERVAL_IMMEDIATE, 1, 75, D3DFMT_D24S8},
      {false, 1, 79, {D3DFMT_D24S8, D3DFMT_D24X4S4}, D3DPRESENT_INTERVAL_DEFAULT, 1, 75, D3DFMT_D24X4S4},
      {false, 1, 79, {D3DFMT_D24S8}, D3DPRESENT_INTERVAL_DEFAULT, 1, 75, D3DFMT_D24S8},
      {true, 0, 0, {D3DFMT_D24X4S4, D3DFMT_D15S1}, D3DPRESENT_INTERVAL_IMMEDIATE, 0, 0, D3DFMT_D24X4S4},
      {true, 1, 0, {}, D3DPRESENT_INTERVAL_DEFAULT, 0, 0, D3DFMT_D15S1},
  };
  Put("DisplayAdapter", 1);
  Put("RefreshRate", 75);
  for (const auto& c : cases) {
    if (c.vsync < 0) {
      // The value is deleted rather than left alone, so that the row tests absence and not what an
      // earlier row stored.
      DeleteRegistryValue(HKEY_CURRENT_USER, "main", "Vsync");
    } else {
      Put("Vsync", static_cast<std::uint32_t>(c.vsync));
    }
    Put("DepthFormat", static_cast<std::uint32_t>(c.depth_setting));
    seam.depth_formats = c.depths;
    // ComputePresentParams writes into these two structures, so they are cleared to keep one row's
    // result out of the next. Windowed and the depth-stencil flag are its inputs and must be set
    // after the clearing and before the call.
    Display() = DisplayState{};
    Shell().present = {};
    Shell().present.Windowed = c.windowed ? TRUE : FALSE;
    Shell().present.EnableAutoDepthStencil = TRUE;
    ComputePresentParams();
    const D3DPRESENT_PARAMETERS& p = Shell().present;
    const std::string at = "case windowed=" + std::to_string(c.windowed) + " depth=" + std::to_string(c.depth);
    EXPECT_EQ(p.PresentationInterval, c.interval) << at;
    EXPECT_EQ(Display().adapter, c.adapter) << at;
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, c.refresh) << at;
    EXPECT_EQ(p.AutoDepthStencilFormat, c.depth) << at;
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8) << at;
  }
}

// --- Pads ---

class LauncherPadTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    ASSERT_EQ(sys::DirectInput8Create(nullptr, sys::DIRECTINPUT_VERSION, &input), sys::DI_OK);
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp failed, and then there may be nothing to
    // release.
    if (input) input->Release();
    LauncherTest::TearDown();
  }
  sys::IDirectInput8A* input = nullptr;
};

TEST_F(LauncherPadTest, StoredPadsAreSelected) {
  // The two controllers take XInput ports 1 and 2 for as long as these objects live, so first is
  // needed although it is not used again. The joystick is no XInput device and is listed after the
  // four ports, at index 4.
  sys::VirtualPad first = sys::VirtualPad::GameController();
  sys::VirtualPad second = sys::VirtualPad::GameController();
  sys::VirtualPad stick = sys::VirtualPad::Joystick(2, 4, 0);
  ASSERT_TRUE(second.attached() && stick.attached());

  // A 16-byte identity: that device.
  Put("PadState", 1);
  const sys::GUID guid = stick.guid();
  WriteRegistryValue(HKEY_CURRENT_USER, "main", "PadIdentity", sys::REG_BINARY, &guid, 16);
  sys::Dialog& page = SettingsPage();
  const sys::Control* box = page.Item(kPadDeviceCombo);
  ASSERT_EQ(box->items.size(), 5u) << "four XInput ports and the stick";
  EXPECT_EQ(box->items[0], "XInput: Port 1　接続中");
  EXPECT_EQ(box->items[2], "XInput: Port 3　");
  EXPECT_EQ(box->selection, 4);
  EXPECT_TRUE(box->enabled);
  EXPECT_EQ(page.Selection(kPadModeCombo), 1);

  // A 4-byte value 1: XInput port 2, connected.
  const std::uint32_t port = 1;
  // PadIdentity has two forms told apart by size: 4 bytes are an XInput port counted from 0, so 1
  // means "Port 2", and 16 bytes are a device's GUID.
  WriteRegistryValue(HKEY_CURRENT_USER, "main", "PadIdentity", sys::REG_DWORD, &port, 4);
  sys::Dialog& again = SettingsPage();
  const sys::Control* box2 = again.Item(kPadDeviceCombo);
  // A selection of -1 would turn into a huge index in the cast below, so the test stops here
  // instead.
  ASSERT_GE(box2->selection, 0);
  EXPECT_EQ(box2->items[static_cast<std::size_t>(box2->selection)], "XInput: Port 2　接続中");

  // Choosing another item stores it: a port as 4 bytes, a device as 16.
  again.Choose(kPadDeviceCombo, 0);
  std::uint8_t bytes[16] = {};
  std::uint32_t size = 0;
  ASSERT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "main", "PadIdentity", bytes, 16, &size), 1);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(bytes[0], 0);
  // The same value is overwritten by the longer form. The size changing from 4 to 16 shows that
  // the type is written anew as well as the bytes.
  again.Choose(kPadDeviceCombo, 4);
  ASSERT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "main", "PadIdentity", bytes, 16, &size), 1);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(std::memcmp(bytes, &guid, 16), 0);
}

TEST_F(LauncherPadTest, PadStateIsAutomaticWhileThePadsAreListed) {
  sys::VirtualPad pad = sys::VirtualPad::GameController();
  Put("PadState", 1);
  const std::uint32_t port = 0;
  WriteRegistryValue(HKEY_CURRENT_USER, "main", "PadIdentity", sys::REG_DWORD, &port, 4);
  std::vector<std::uint32_t> during;
  // The hook runs while the page is listing the pads. It must see PadState 0 although 1 is stored,
  // and the 1 must be back once the page is open. Exactly one entry in during also means the list
  // is built once per page.
  SetPadListHookForTest([&] { during.push_back(Stored("PadState")); });
  SettingsPage();
  SetPadListHookForTest(nullptr);
  EXPECT_EQ(during, (std::vector<std::uint32_t>{0})) << "a driver that ends the process leaves automatic";
  EXPECT_EQ(Stored("PadState"), 1u);
}

TEST_F(LauncherPadTest, AbsentPadShowsTheChooseItem) {
  Put("PadState", 1);
  // An identity that no attached device has. It must not be matched to some other pad: a "choose"
  // row is added at the end and selected. No virtual pad exists in this test, so the four ports
  // are listed without the word for connected.
  const sys::GUID absent{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  WriteRegistryValue(HKEY_CURRENT_USER, "main", "PadIdentity", sys::REG_BINARY, &absent, 16);
  sys::Dialog& page = SettingsPage();
  const sys::Control* box = page.Item(kPadDeviceCombo);
  ASSERT_FALSE(box->items.empty());
  EXPECT_EQ(box->items.back(), kPadChooseText);
  EXPECT_EQ(box->selection, static_cast<int>(box->items.size()) - 1);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(box->items[i], "XInput: Port " + std::to_string(i + 1) + "　");
}

// Opening the page shows the defaults without writing them: PadState and PadEnable must still be
// absent afterwards. In automatic mode the device box stays empty as well as disabled.
TEST_F(LauncherPadTest, NothingStoredMeansAutomaticPads) {
  sys::Dialog& page = SettingsPage();
  EXPECT_EQ(page.IsChecked(kPadEnableBox), 1);
  EXPECT_EQ(page.Selection(kPadModeCombo), 0);
  EXPECT_FALSE(page.Item(kPadDeviceCombo)->enabled);
  EXPECT_TRUE(page.Item(kPadDeviceCombo)->items.empty());
  EXPECT_FALSE(Exists("PadState"));
  EXPECT_FALSE(Exists("PadEnable"));
  const pad_identity_t identity = ReadPadIdentity(0);
  EXPECT_EQ(identity.kind, 0);
}

// --- Settings page ---

class UpdateRecorder : public ShellPartsService {
 public:
  int run_update_check() override {
    ++checks;
    return installer;
  }
  int checks = 0;
  int installer = 0;
};

TEST_F(LauncherTest, UncheckingFullScreenOnALargeSizeBringsTheStandardSize) {
  Put("Fullscreen", 1);
  Put("ScreenWidth", 1920);
  Put("ScreenHeight", 1080);
  Put("DisplayAdapter", 0);
  sys::Dialog& page = SettingsPage();
  ASSERT_EQ(page.IsChecked(kFullscreenBox), 1);
  // 1920 x 1080 equals the desktop and cannot be a window on it, so the click stores the standard
  // size along with the cleared Fullscreen flag. The 1600 x 900 case below is smaller on both
  // sides and is kept.
  ASSERT_TRUE(page.Click(kFullscreenBox));
  EXPECT_EQ(Stored("ScreenWidth"), 1280u);
  EXPECT_EQ(Stored("ScreenHeight"), 720u);
  EXPECT_EQ(Stored("DisplayAdapter"), 0u);
  EXPECT_EQ(Stored("Fullscreen"), 0u);
  EXPECT_EQ(page.Selection(kModeList), 2) << "the list is filled again in window mode";
  // A smaller size stays.
  Put("Fullscreen", 1);
  Put("ScreenWidth", 1600);
  Put("ScreenHeight", 900);
  sys::Dialog& again = SettingsPage();
  again.Click(kFullscreenBox);
  EXPECT_EQ(Stored("ScreenWidth"), 1600u);
}

TEST_F(LauncherTest, EveryOptionBoxWritesTheMovieMode) {
  sys::Dialog& first = SettingsPage();
  first.Click(kVsyncBox);
  EXPECT_EQ(Stored("Vsync"), 0u);
  EXPECT_FALSE(Exists("ShaderEnable")) << "a default that was never stored stays out";
  // The value is deleted before both clicks, so a 1 found afterwards must come from that click.
  // The second click brings the box back to its loaded state, which shows that writing does not
  // depend on a net change.
  for (int box : {kVsyncBox, kHwCursorBox, kShaderBox, kMipMapBox, kWheelBox}) {
    DeleteRegistryValue(HKEY_CURRENT_USER, "main", "EvrMode2");
    sys::Dialog& page = SettingsPage();
    ASSERT_TRUE(page.Click(box)) << box;
    EXPECT_EQ(Stored("EvrMode2"), 1u) << box;
    DeleteRegistryValue(HKEY_CURRENT_USER, "main", "EvrMode2");
    page.Click(box);  // back as it was: written all the same
    EXPECT_EQ(Stored("EvrMode2"), 1u) << box;
  }
}

TEST_F(LauncherTest, ResetLeavesExactlyTenValues) {
  for (const char* name : {"Fullscreen", "Fullcolor", "DepthFormat", "FieldReduce", "CharReduce", "HWCursor", "Vsync",
                           "ShaderEnable", "WheelEnable", "MipMap", "DwmComposition", "D3D9On12", "MovieSkip",
                           "EvrMode2", "PadEnable", "PadState", "DrawMode", "ConnectNetwork", "AutoUpdate"}) {
    Put(name, 0);
  }
  Put("ScreenWidth", 1600);
  Put("ScreenHeight", 900);
  // The text is the four bytes of a little-endian 1. The length is passed explicitly because the
  // zero bytes would end a string.
  WriteRegistryValue(HKEY_CURRENT_USER, "main", "PadIdentity", sys::REG_DWORD, "\1\0\0\0", 4);
  sys::Dialog& page = SettingsPage();
  int asked = 0;
  // Installed after the page is open, so the only box it meets is the question. The click opens it
  // and it is answered inside that call, so asked is already final when Click returns.
  sys::SetDialogDriver([&](sys::Dialog& box) {
    ++asked;
    EXPECT_EQ(box.model().text, kResetQuestion);
    box.Click(sys::IDYES);
  });
  page.Click(kLauncherPageResetButton);
  sys::SetDialogDriver(nullptr);
  EXPECT_EQ(asked, 1);
  const std::set<std::string> written{"ScreenWidth", "ScreenHeight", "RefreshRate", "DisplayAdapter", "DrawMode",
                                      "DepthFormat", "FieldReduce",  "CharReduce",  "ConnectNetwork", "AutoUpdate"};
  // Checks both directions over 24 names: the ten in written must exist and the other fourteen
  // must be gone. RefreshRate and DisplayAdapter were not stored before, so finding them proves
  // that the reset writes defaults and does not merely spare old values.
  for (const char* name : {"Fullscreen", "Fullcolor", "DepthFormat", "FieldReduce", "CharReduce", "HWCursor", "Vsync",
                           "ShaderEnable", "WheelEnable", "MipMap", "DwmComposition", "D3D9On12", "MovieSkip",
                           "EvrMode2", "PadEnable", "PadState", "PadIdentity", "ScreenWidth", "ScreenHeight",
                           "RefreshRate", "DisplayAdapter", "DrawMode", "ConnectNetwork", "AutoUpdate"}) {
    EXPECT_EQ(Exists(name), written.count(name) == 1) << name;
  }
  EXPECT_EQ(Stored("ScreenWidth"), 1280u);
  EXPECT_EQ(Stored("ConnectNetwork"), 1u);
  EXPECT_EQ(ConnectNetwork, 1);
  EXPECT_EQ(page.IsChecked(kConnectNetworkBox), 1);
}

TEST_F(LauncherTest, AutoUpdateRunsTheCheckOnlyWhenOnline) {
  UpdateRecorder updates;
  services().shell = &updates;
  // Both globals have to be set before the page opens, since the boxes take their state from them.
  // The first click therefore switches automatic updating on, and it is that change while online
  // that runs the check.
  AutoUpdate = 0;
  ConnectNetwork = 1;
  sys::Dialog& page = SettingsPage();
  ASSERT_TRUE(page.Item(kAutoUpdateBox)->enabled);
  page.Click(kAutoUpdateBox);
  EXPECT_EQ(updates.checks, 1);
  EXPECT_EQ(AutoUpdate, 1);
  page.Click(kAutoUpdateBox);  // off: nothing runs
  EXPECT_EQ(updates.checks, 1);
  EXPECT_EQ(Stored("AutoUpdate"), 0u);
  // Offline the box is disabled after the refresh and nothing runs.
  page.Click(kConnectNetworkBox);
  EXPECT_EQ(ConnectNetwork, 0);
  EXPECT_FALSE(page.Item(kAutoUpdateBox)->enabled);
  // A disabled control refuses clicks, so without this line the test would stop at the control.
  // Enabling it by hand shows that the handler itself also asks whether the network is on.
  page.Item(kAutoUpdateBox)->enabled = true;  // as if clicked before the refresh
  page.Click(kAutoUpdateBox);
  EXPECT_EQ(updates.checks, 1);
}

TEST_F(LauncherTest, AnInstallerEndsTheLauncher) {
  UpdateRecorder updates;
  updates.installer = 1;
  services().shell = &updates;
  ConnectNetwork = 1;
  AutoUpdate = 0;
  const int result = Run([](sys::Dialog& d) {
    // The update box is on the second tab, and CurrentLauncherPage gives that page only once the
    // tab is chosen. The script never closes the launcher: the non-zero answer of the check has to
    // end it, with the same result 2 as leaving.
    d.Choose(kLauncherTabControl, 1);
    CurrentLauncherPage()->Click(kAutoUpdateBox);
  });
  EXPECT_EQ(updates.checks, 1);
  EXPECT_EQ(result, 2);
}

TEST_F(LauncherTest, AccountControlsStayHidden) {
  ConnectNetwork = 1;
  sys::Dialog& page = SettingsPage();
  for (int id : {1289, 1290, 1291, 1292, 1293, 1294}) EXPECT_FALSE(page.Item(id)->visible) << id;
  // Two clicks turn the network off and on again, so the refresh runs in both states and must not
  // bring the controls back in either.
  page.Click(kConnectNetworkBox);
  page.Click(kConnectNetworkBox);
  for (int id : {1289, 1290, 1291, 1292, 1293, 1294}) EXPECT_FALSE(page.Item(id)->visible) << id;
}

// The hidden account controls still show the stored account, and the
// clear command forgets it after the question.
TEST_F(LauncherTest, AccountIsShownAndClearedOnAsking) {
  testsupport::MemoryKeyring keyring;
  // The memory store has to be in place before StoreAccount, so that the desktop's own keyring is
  // not written. The former store is put back at the end.
  sys::SecretStore* previous = sys::SetSecretStoreForTest(&keyring);
  ConnectNetwork = 1;
  ASSERT_TRUE(StoreAccount("player", "secret"));
  sys::Dialog& page = SettingsPage();
  EXPECT_EQ(page.ItemText(kAccountUserEdit), "player");
  EXPECT_EQ(page.ItemText(kAccountPasswordEdit), "secret");
  int answer = sys::IDNO;
  std::vector<std::string> asked;
  sys::SetDialogDriver([&](sys::Dialog& box) {
    asked.push_back(box.model().caption + "|" + box.model().text);
    box.Click(answer);
  });
  // Sent as a command because the button is hidden and a click on a hidden control is refused.
  page.Send(sys::WM_COMMAND, kAccountClearButton, 0);
  EXPECT_TRUE(AccountStored()) << "No keeps it";
  answer = sys::IDYES;
  page.Send(sys::WM_COMMAND, kAccountClearButton, 0);
  sys::SetDialogDriver(nullptr);
  EXPECT_FALSE(AccountStored());
  EXPECT_EQ(page.ItemText(kAccountUserEdit), "");
  EXPECT_EQ(page.ItemText(kAccountPasswordEdit), "");
  EXPECT_EQ(asked, (std::vector<std::string>(2, "確認|本当にクリアしても良いですか？")));
  sys::SetSecretStoreForTest(previous);
}

// --- Launcher ---

TEST_F(LauncherTest, StartButtonWaitsForTheLoaders) {
  // With the test clock, timers move only through AdvanceTimers. The loaders are polled by a
  // timer, so setting loaded changes nothing until time is advanced, and then 10 ms is enough.
  sys::SetTimerTestClock(true);
  bool loaded = false;
  SetLoadersDoneForTest([&] { return loaded; });
  std::vector<std::string> captions;
  const int result = Run([&](sys::Dialog& d) {
    captions.push_back(d.ItemText(kLauncherStartButton));
    EXPECT_FALSE(d.Item(kLauncherStartButton)->enabled);
    sys::AdvanceTimers(500);
    captions.push_back(d.ItemText(kLauncherStartButton));
    EXPECT_FALSE(d.Click(kLauncherStartButton)) << "disabled while loading";
    loaded = true;
    sys::AdvanceTimers(10);
    captions.push_back(d.ItemText(kLauncherStartButton));
    EXPECT_TRUE(d.Click(kLauncherStartButton));
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(captions, (std::vector<std::string>{kLoadingCaption, kLoadingCaption, kStartCaption}));
}

TEST_F(LauncherTest, LoadersDoneBeforeTheLauncherMeanReadyAtOnce) {
  SetLoadersDoneForTest(nullptr);  // the archives' own latch: nothing mounted
  sys::SetTimerTestClock(true);
  Run([](sys::Dialog& d) {
    // Checked before any timer has run: the launcher must ask for the loaders while opening, not
    // only at its first tick.
    EXPECT_EQ(d.ItemText(kLauncherStartButton), kStartCaption);
    EXPECT_TRUE(d.Item(kLauncherStartButton)->enabled);
    d.PressEscape();
  });
}

TEST_F(LauncherTest, StartWithoutModesAsksOnTheSettingsTab) {
  seam.adapters = {{Mode(1920, 1080), {}}};
  seam.device_usable = false;
  sys::SetTimerTestClock(true);
  int tab_when_asked = -1;
  std::string page_when_asked;
  const int result = Run([&](sys::Dialog& d) {
    // Lets the poll enable the start button; before that the click could be refused and no
    // question would appear.
    sys::AdvanceTimers(100);
    EXPECT_EQ(CurrentLauncherTab(), 0);
    d.Click(kLauncherStartButton);
    EXPECT_FALSE(d.ended()) << "No keeps the launcher";
    // Read inside the script while the dialog exists. The question must already have moved the
    // launcher from the news tab to the settings tab, template 129, where the mode can be chosen.
    tab_when_asked = d.Selection(kLauncherTabControl);
    page_when_asked = std::to_string(CurrentLauncherPage()->model().template_id);
    d.CloseBox();
  });
  EXPECT_EQ(result, 2);
  EXPECT_EQ(tab_when_asked, 1);
  EXPECT_EQ(page_when_asked, "129");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::string("|") + kNoModeQuestion);
  // Yes starts the game anyway.
  EXPECT_EQ(Run([](sys::Dialog& d) {
              sys::AdvanceTimers(100);
              d.Click(kLauncherStartButton);
            }, sys::IDYES),
            1);
}

TEST_F(LauncherTest, EscapeAndTheCloseBoxLeave) {
  EXPECT_EQ(Run([](sys::Dialog& d) { d.PressEscape(); }), 2);
  EXPECT_EQ(Run([](sys::Dialog& d) { d.CloseBox(); }), 2);
}

TEST_F(LauncherTest, HiddenManualAndKeyCommandsStillWork) {
  std::ofstream(root.path() / "program" / "doc" / "manual.pdf") << "%PDF";
  std::vector<std::vector<std::string>> spawned;
  // Records the command instead of starting it. Returning 0 reports success; other values are
  // errno codes, as the link tests below use them.
  sys::SetOpenerSpawnForTest([&](const std::vector<std::string>& argv) {
    spawned.push_back(argv);
    return 0;
  });
  testsupport::LogCapture log;
  Run([&](sys::Dialog& d) {
    EXPECT_FALSE(d.Item(kManualLink)->visible);
    EXPECT_FALSE(d.Item(kKeyConfigButton)->visible);
    // A hidden link refuses the click, so the notification is sent directly to reach its handler.
    EXPECT_FALSE(d.Click(kManualLink));
    d.Send(sys::WM_NOTIFY, kManualLink, sys::NM_CLICK);
    // The key tool: missing beside the program, then there.
    d.Send(sys::WM_COMMAND, kKeyConfigButton, 0);
    std::ofstream(root.path() / "program" / "padconfig.exe") << "tool";
    d.Send(sys::WM_COMMAND, kKeyConfigButton, 0);
    std::filesystem::remove(root.path() / "program" / "doc" / "manual.pdf");
    d.Send(sys::WM_NOTIFY, kManualLink, sys::NM_CLICK);
    d.PressEscape();
  });
  // Of the four commands two start something: the manual while it exists, and the key tool once
  // its file is there. The key tool's first try gives the error box, and the manual's second try,
  // after the file is removed, gives only a log line.
  ASSERT_EQ(spawned.size(), 2u);
  EXPECT_EQ(spawned[0][0], "xdg-open");
  EXPECT_EQ(std::filesystem::path(spawned[0][1]), root.path() / "program" / "doc" / "manual.pdf");
  EXPECT_EQ(std::filesystem::path(spawned[1][0]), root.path() / "program" / "padconfig.exe");
  ASSERT_EQ(spawned[1].size(), 2u) << "the tool gets the launcher's handle";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::string("エラー|") + kKeyConfigError);
  EXPECT_TRUE(log.contains("launcher: the manual could not be opened")) << log.utf8();
}

TEST_F(LauncherTest, OpenerTakesWebPagesAndProgramDocumentsOnly) {
  std::ofstream(root.path() / "program" / "doc" / "manual.pdf") << "%PDF";
  // This file really exists, so the two refusals below come from where it lies and not from a
  // missing file. The second path begins inside doc but leads out of it through "..", so the path
  // has to be resolved before it is compared.
  std::ofstream(root.path() / "program" / "other.txt") << "x";
  const std::string manual = (root.path() / "program" / "doc" / "manual.pdf").string();
  EXPECT_EQ(sys::AllowedOpenTarget("http://example.org/a?b=1"), "http://example.org/a?b=1");
  EXPECT_EQ(sys::AllowedOpenTarget("https://example.org/"), "https://example.org/");
  EXPECT_EQ(sys::AllowedOpenTarget(manual), manual);
  EXPECT_EQ(sys::AllowedOpenTarget((root.path() / "program" / "other.txt").string()), "");
  EXPECT_EQ(sys::AllowedOpenTarget((root.path() / "program" / "doc" / ".." / "other.txt").string()), "");
  EXPECT_EQ(sys::AllowedOpenTarget("file://" + manual), "") << "file URLs of files stay refused";
  EXPECT_EQ(sys::AllowedOpenTarget("http://user:pw@example.org/"), "");
  EXPECT_EQ(sys::AllowedOpenTarget("javascript:alert(1)"), "");
}

TEST_F(LauncherTest, StartUpShowsTheLauncherModel) {
  // The service itself with nothing overridden, to show that start-up reaches the same dialog and
  // passes its result on.
  ShellPartsService real;
  std::vector<std::string> tabs;
  int template_id = 0;
  sys::SetTimerTestClock(true);
  sys::SetDialogDriver([&](sys::Dialog& d) {
    template_id = d.model().template_id;
    tabs = d.Item(kLauncherTabControl)->items;
    sys::AdvanceTimers(100);
    d.Click(kLauncherStartButton);
  });
  EXPECT_EQ(real.run_launcher(), 1);
  EXPECT_EQ(template_id, 127);
  EXPECT_EQ(tabs, (std::vector<std::string>{"お知らせ", "環境設定"}));
}

// Unattended: the start button is pressed once the loaders are done, and
// only "cancel" leaves.
TEST_F(LauncherTest, UnattendedRunsStartOnceLoaded) {
  int ticks = 0;
  // Counts how often the launcher asks and reports completion on the third time. No driver is
  // installed here, so the dialogs answer by themselves.
  SetLoadersDoneForTest([&] { return ++ticks >= 3; });
  std::vector<std::string> reports;
  sys::SetDialogReport([&](const std::string& line) { reports.push_back(line); });
  const struct {
    const char* answer;
    // The part "127=" applies an answer to that dialog alone and wins over the general "no" before
    // it. A plain "no" does not leave, since the launcher then starts as with "yes".
    int result;
  } cases[] = {{nullptr, 1}, {"yes", 1}, {"no", 1}, {"cancel", 2}, {"no,127=cancel", 2}};
  for (const auto& c : cases) {
    ticks = 0;
    testsupport::ScopedEnv env{"VARUNE_AUTO_ANSWER", c.answer ? std::optional<std::string>(c.answer) : std::nullopt};
    EXPECT_EQ(RunLauncher(), c.result) << (c.answer ? c.answer : "no display");
    // A cancelled run may end before the loaders are done, so the wait is checked only where the
    // game is started.
    if (c.result == 1) {
      EXPECT_GE(ticks, 3) << "the start waited for the loaders";
    }
  }
  sys::SetDialogReport(nullptr);
  ASSERT_EQ(reports.size(), 5u);
  EXPECT_NE(reports[0].find("-> ゲームを開始します (no display)"), std::string::npos) << reports[0];
  EXPECT_NE(reports[2].find("-> ゲームを開始します (VARUNE_AUTO_ANSWER=no)"), std::string::npos) << reports[2];
}

// --- News page ---

TEST(NewsHtml, TextAndLinks) {
  // Runs of white space become one space, while a no-break space is kept. Titles, scripts, styles
  // and comments vanish, and inline tags join text without a gap. Unknown or malformed entities
  // stay as written. Code points 0, 27 and those past 0x10FFFF each become "?", and so does each
  // single byte of broken UTF-8: the cut-off pair E3 81 gives two.
  const struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>a &amp; b &lt;c&gt; &quot;d&quot; &#x3042;&#12354; &nbsp;</p>", "a & b <c> \"d\" ああ \xC2\xA0"},
      {"line<br>next<br/>last", "line\nnext\nlast"},
      {"<p>one</p><p>two</p>", "one\n\ntwo"},
      {"  many   \n spaces\t here ", "many spaces here"},
      {"<ul><li>x</li><li><b>y<i>z</i></b></li></ul>", "x\nyz"},
      {"<head><title>T</title></head><script>var a = '<p>';</script><style>p{}</style>body", "body"},
      {"a<!-- <p>hidden</p> -->b", "ab"},
      {"&bogus; &#; &#xZZ; & alone", "&bogus; &#; &#xZZ; & alone"},
      {"&#0;&#x110000;&#27;", "???"},
      {"bad \xFF\xC0\x80 bytes \xE3\x81", "bad ??? bytes ??"},
      {"text <b unterminated", "text"},
      {"<p>unclosed <b>bold", "unclosed bold"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlToText(c.html).text, c.text) << c.html;

  // Six anchors give five links, because the one with only a name has no target. Targets may be in
  // double quotes, single quotes or none. The tab inside the last one is dropped, so a later check
  // of the scheme sees "javascript:" in full.
  const NewsDocument doc = HtmlToText(
      "<a href=\"https://a.example/?x=1&amp;y=2\">Site <b>A</b></a> <a href='mailto:m@x'>mail</a>"
      "<a href=plain>plain</a><a name=n>anchor</a><a href=\"/empty\"></a><a href=\"java\tscript:x\">t</a>");
  ASSERT_EQ(doc.links.size(), 5u);
  EXPECT_EQ(doc.links[0].href, "https://a.example/?x=1&y=2");
  EXPECT_EQ(doc.links[0].text, "Site A");
  EXPECT_EQ(doc.links[1].href, "mailto:m@x");
  EXPECT_EQ(doc.links[2].href, "plain");
  EXPECT_EQ(doc.links[3].text, "/empty") << "a link without text shows its target";
  EXPECT_EQ(doc.links[4].href, "javascript:x") << "control characters are dropped from targets";
}

class NewsPageTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    std::filesystem::copy_file(testsupport::source_path("../demo/doc/index.html"),
                               root.path() / "program" / "doc" / "index.html");
    // An account must be present so that the tests can show where it is sent and where it is left
    // out.
    UserAccount.assign(40, 0x5A);  // a header of 12 bytes and the account's data
  }
  // The news page as the launcher opens it; what it shows.
  NewsPageState Open(std::function<void(sys::Dialog&)> also = nullptr) {
    NewsPageState seen;
    Run([&](sys::Dialog& d) {
      EXPECT_EQ(CurrentLauncherPage()->model().template_id, 128);
      // Copied while the launcher is open and before the extra step runs, so the returned state
      // does not show what that step changes.
      seen = CurrentNewsPage();
      if (also) also(*CurrentLauncherPage());
      d.PressEscape();
    });
    return seen;
  }
};

TEST_F(NewsPageTest, OfflineShowsTheLocalDocumentWithoutTheAccount) {
  const NewsPageState s = Open();
  EXPECT_FALSE(s.online);
  const std::string local = (root.path() / "program" / "doc" / "index.html").string();
  // Searching from position 0 for a hit at 0 is a test for a prefix. The rest of the address is
  // not fixed here because it depends on the type and title.
  ASSERT_EQ(s.url.rfind(local + "?product=brevane_1&type=", 0), 0u) << s.url;
  EXPECT_EQ(s.url.find("account"), std::string::npos) << s.url;
  std::string title;
  // Builds the expected title by its own code: the description is turned from code page 932 into
  // UTF-8 and then escaped byte by byte. The bytes must be unsigned, as a negative char would
  // break isalnum and print as more than two hex digits. Four characters hold the percent sign,
  // two digits and the end.
  for (unsigned char c : sys::Cp932ToUtf8(GetFileDescription())) {
    char hex[4];
    std::snprintf(hex, sizeof(hex), "%%%02X", c);
    title += std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' ? std::string(1, static_cast<char>(c))
                                                                            : std::string(hex);
  }
  EXPECT_EQ(s.url.substr(s.url.find("&title=")), "&title=" + title);
  EXPECT_NE(s.document.text.find("デモ版をお試しいただき"), std::string::npos) << s.document.text;
  ASSERT_EQ(s.document.links.size(), 1u);
  EXPECT_EQ(s.document.links[0].href, "https://varune.example.org/demo/");
}

TEST_F(NewsPageTest, TitleIsPercentEncodedUtf8) {
  EXPECT_NE(LocalNewsUrl().find("&title="), std::string::npos);
  // The 7 is the length of "&title=". The title is the last part of the address, so everything
  // after it has to be an escape or an unreserved character.
  for (char c : LocalNewsUrl().substr(LocalNewsUrl().find("&title=") + 7)) {
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("%-_.~", c)) << c;
  }
}

TEST_F(NewsPageTest, OnlineFetchesTheServerPageWithTheAccount) {
  testsupport::HttpTestServer server(true);
  sys::HttpSettings settings;
  settings.ca_file = server.ca_file().string();
  // The test server signs with its own certificate authority, which the client has to be told
  // about before the page is opened.
  sys::SetHttpSettingsForTest(settings);
  server.Answer(testsupport::HttpTestServer::Ok("<p>online <a href=\"http://news.example/\">news</a></p>"));
  SetServerAddresses(server.url("/news/"), kDefaultUpdateServer);
  ConnectNetwork = 1;
  const NewsPageState s = Open([](sys::Dialog& page) {
    EXPECT_EQ(page.Item(kNewsView)->background, 0xFF000000u) << "the online page is shown on black";
  });
  EXPECT_TRUE(s.online);
  EXPECT_EQ(s.document.text, "online news");
  ASSERT_TRUE(server.WaitForRequests(1));
  const std::string request = server.requests()[0];
  EXPECT_EQ(request.rfind("GET /news/?product=brevane_1&type=", 0), 0u) << request;
  EXPECT_NE(request.find("&account=" + std::string("WlpaWlpa")), std::string::npos) << request;
}

// The account set by the fixture is what makes plain http unacceptable. The refusal has to come
// before connecting, hence the check for no connections at all and not just for no requests; the
// local document is shown instead.
TEST_F(NewsPageTest, PlainHttpWithAnAccountIsRefused) {
  testsupport::HttpTestServer server(false);
  SetServerAddresses(server.url("/news/"), kDefaultUpdateServer);
  ConnectNetwork = 1;
  testsupport::LogCapture log;
  const NewsPageState s = Open();
  EXPECT_FALSE(s.online);
  EXPECT_NE(s.document.text.find("お知らせ"), std::string::npos);
  EXPECT_EQ(server.connections(), 0);
  EXPECT_TRUE(log.contains("over https only")) << log.utf8();
}

TEST_F(NewsPageTest, FailedFetchLogsTheUrlWithoutItsQuery) {
  testsupport::HttpTestServer server(true);
  sys::HttpSettings settings;
  settings.ca_file = server.ca_file().string();
  sys::SetHttpSettingsForTest(settings);
  server.Answer(testsupport::HttpTestServer::Ok("gone", 404));
  SetServerAddresses(server.url("/news/"), kDefaultUpdateServer);
  ConnectNetwork = 1;
  testsupport::LogCapture log;
  const NewsPageState s = Open();
  EXPECT_FALSE(s.online) << "the local document stands in";
  // The address is logged without its query because the query carries the account. The two checks
  // below make sure that no other log line contains it.
  const std::string expected = "[Infomation Navigate error]\r\nStatus code: 404\r\nURL        : " +
                               server.url("/news/") + "\r\n\r\n";
  EXPECT_TRUE(log.contains(expected)) << log.utf8();
  EXPECT_FALSE(log.contains("account=")) << log.utf8();
  EXPECT_FALSE(log.contains("product=")) << log.utf8();
}

// Each click says in the log what became of the link: handed to the
// browser, not a web page, or why the browser could not be started, which
// the player is told too.
TEST_F(NewsPageTest, OnlyWebLinksGoToTheBrowser) {
  std::vector<std::string> opened;
  int spawn_error = 0;
  // Takes the address from the end of the command. The error is captured by reference, so a row
  // can choose how the next start turns out.
  sys::SetOpenerSpawnForTest([&](const std::vector<std::string>& argv) {
    opened.push_back(argv.back());
    return spawn_error;
  });
  // Replaces the copied document, and has to happen before Open because the links are read as the
  // page loads. A row's link number is the position of the link in this text.
  std::ofstream(root.path() / "program" / "doc" / "index.html")
      << "<a href=\"http://a.example/\">a</a><a href=\"https://b.example/x?k=secret\">b</a>"
         "<a href=\"mailto:c@example.org\">c</a><a href=\"relative.html\">d</a>";
  struct row_t {
    int link;
    int spawn_error;
    const char* log;
    const char* box;  // "" for none
  };
  const row_t rows[] = {
      {0, 0, "launcher: \"http://a.example/\" handed to the desktop's browser (xdg-open)", ""},
      {1, ENOENT, "launcher: the page \"https://b.example/x\" could not be opened: xdg-open is not installed",
       "エラー|ページを開けませんでした。\nhttps://b.example/x\nブラウザを開くための xdg-open がありません（パッケージ "
       "xdg-utils）。"},
      {1, EACCES, "launcher: the page \"https://b.example/x\" could not be opened: Permission denied",
       "エラー|ページを開けませんでした。\nhttps://b.example/x\nブラウザを開くための xdg-open を起動できませんでした。"},
      {2, 0, "launcher: the link \"mailto:c@example.org\" is not a web page; it is not opened", ""},
      {3, 0, "launcher: the link \"relative.html\" is not a web page; it is not opened", ""},
  };
  Open([&](sys::Dialog& page) {
    for (const row_t& r : rows) {
      SCOPED_TRACE(r.log);
      spawn_error = r.spawn_error;
      // boxes collects over the whole run, so it is emptied to compare one row's box alone.
      boxes.clear();
      testsupport::LogCapture log;
      EXPECT_TRUE(page.Choose(kNewsView, r.link));
      EXPECT_TRUE(log.contains(r.log)) << log.utf8();
      EXPECT_FALSE(log.contains("secret")) << log.utf8();
      EXPECT_EQ(boxes, *r.box ? std::vector<std::string>{r.box} : std::vector<std::string>{});
    }
  });
  // The browser gets the full address with its query, while log and box show it without. The
  // second address is here twice because failed starts also reach the opener; the mail and
  // relative links never do.
  EXPECT_EQ(opened,
            (std::vector<std::string>{"http://a.example/", "https://b.example/x?k=secret", "https://b.example/x?k=secret"}));
}

// The real xdg-open (a stand-in on the path here) runs and ends: when it
// found no program for the page ("no method available", status 3) or
// failed otherwise, the log and the player hear that the page did not open;
// a clean end is a hand-over.
TEST_F(NewsPageTest, ABrowserThatXdgOpenCannotFindIsSaidToHaveFailed) {
  std::ofstream(root.path() / "program" / "doc" / "index.html") << "<a href=\"https://a.example/p?k=secret\">a</a>";
  const std::filesystem::path bin = root.path() / "bin";
  std::filesystem::create_directories(bin);
  // The test's own folder comes first, so its script is found before an installed xdg-open. The
  // system folders stay on the path for what the script needs. No spawn hook is set, so a real
  // process runs.
  testsupport::ScopedEnv path{"PATH", bin.string() + ":/usr/bin:/bin"};
  const struct {
    const char* script;
    const char* log;
    const char* box;  // "" for none
  } rows[] = {
      {"echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3",
       "launcher: the page \"https://a.example/p\" could not be opened: xdg-open found no program for it (status 3)",
       "エラー|ページを開けませんでした。\nhttps://a.example/p\nこのページを開くブラウザが見つかりません。"},
      {"exit 4", "launcher: the page \"https://a.example/p\" could not be opened: xdg-open ended with status 4",
       "エラー|ページを開けませんでした。\nhttps://a.example/p\nブラウザがページを開けませんでした。"},
      {"exit 0", "launcher: \"https://a.example/p\" handed to the desktop's browser (xdg-open)", ""},
  };
  Open([&](sys::Dialog& page) {
    for (const auto& r : rows) {
      SCOPED_TRACE(r.script);
      // The stream is a temporary and closes at the end of the statement. That matters because a
      // file still open for writing cannot be executed. A new file has no execute permission, so
      // it is set next.
      std::ofstream(bin / "xdg-open") << "#!/bin/sh\n" << r.script << "\n";
      std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
      boxes.clear();
      testsupport::LogCapture log;
      EXPECT_TRUE(page.Choose(kNewsView, 0));
      EXPECT_TRUE(log.contains(r.log)) << log.utf8();
      // A row that expects an error box must not also claim a hand-over in the log; the row
      // without a box is let through.
      EXPECT_FALSE(log.contains("handed") && *r.box) << log.utf8();
      EXPECT_EQ(boxes, *r.box ? std::vector<std::string>{r.box} : std::vector<std::string>{});
    }
  });
}

TEST_F(NewsPageTest, DpiScaleZoomsThePage) {
  // 144 dpi against the usual 96 is 1.5, so the page is zoomed to 150 percent and the view's font
  // scaled by the same factor.
  sys::SetDisplayDpiForTest(144);
  float scale = 0;
  const NewsPageState s = Open([&](sys::Dialog& page) { scale = page.Item(kNewsView)->font_scale; });
  EXPECT_EQ(s.zoom_percent, 150);
  EXPECT_FLOAT_EQ(scale, 1.5f);
  EXPECT_EQ(NewsZoomPercent(1.25f, 1.0f), 125);
  EXPECT_EQ(NewsZoomPercent(1.0f, 1.0f), 100);
}

// Each tab of the launcher drawn by the offscreen path.
TEST_F(NewsPageTest, LauncherTabsMatchTheirPictures) {
  UserAccount.clear();
  sys::SetTimerTestClock(true);
  // A failed ASSERT inside the script returns only from the script, not from the test. The count
  // checked at the end shows that both tabs were really drawn and compared.
  int drew = 0;
  Run([&](sys::Dialog& d) {
    // Brings the start button to its ready caption before drawing, so both pictures show the same
    // state on each run. The news tab is already open, so only the second one is chosen.
    sys::AdvanceTimers(100);
    for (int tab : {0, 1}) {
      if (tab == 1) d.Choose(kLauncherTabControl, 1);
      std::vector<std::uint32_t> pixels;
      int w = 0, h = 0;
      ASSERT_TRUE(sys::DrawDialogOffscreen(d, &pixels, &w, &h));
      EXPECT_EQ(w, 800);
      EXPECT_EQ(h, 496);
      std::set<std::uint32_t> colours(pixels.begin(), pixels.end());
      EXPECT_GT(colours.size(), 8u) << "not a blank picture";
      EXPECT_TRUE(testsupport::MatchesGolden(tab == 0 ? "data/app/golden/launcher-news" : "data/app/golden/launcher-settings",
                                             pixels, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                             {.tolerance = 24}));
      ++drew;
    }
    d.PressEscape();
  });
  EXPECT_EQ(drew, 2);
}

}  // namespace VARUNE_TEST_NS
}  // namespace apptest
