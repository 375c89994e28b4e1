/*
 * Checks the system information page of the settings dialog and the text helpers behind it. Open()
 * starts the settings dialog on page 41011 and hands the page to the test's driver, so the item
 * checks run while the dialog is up. A FixedEnvironment built from the fixture's machine supplies
 * the hardware and drives, and has to exist before Open() is called. The log test also catches
 * clipboard writes through a hook.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/settings_dialog.h"
#include "app/system_info_page.h"
#include "platform/log.h"
#include "platform/sound.h"
#include "sys/codepage.h"
#include "platform/system_library.h"
#include "sys/clipboard.h"
#include "tests/app/shell_fixture.h"

namespace apptest {
namespace VARUNE_TEST_NS {

// The clock counts hundredths of a megahertz, and from 100000 (1000 MHz) the text changes to GHz:
// 123456 is 1234.56 MHz, shown as 1.23GHz.
TEST(SystemInfoPage, ClockText) {
  const struct {
    std::uint32_t clock;
    const char* text;
  } cases[] = {{0, "0.00MHz"},         {5, "0.05MHz"},         {99999, "999.99MHz"},
               {100000, "1.00GHz"},    {360000, "3.60GHz"},   {123456, "1.23GHz"},
               {4294967295u, "42949.67GHz"}};
  for (const auto& c : cases) EXPECT_EQ(varune::app::ClockText(c.clock), c.text) << c.clock;
}

class SystemInfoPageTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    SetSettingsPage(41011, &SystemInfoPageTemplate(), &SystemInfoPageProc);
  }
  // Opens the settings dialog and runs driver on its current page. Dialogs with another template
  // are left alone, and the driver is taken out afterwards so it cannot act in a later dialog.
  void Open(std::function<void(sys::Dialog&)> driver) {
    sys::SetDialogDriver([driver](sys::Dialog& d) {
      if (d.model().template_id == 113) {
        ASSERT_NE(CurrentSettingsPage(), nullptr);
        driver(*CurrentSettingsPage());
      }
    });
    OpenSettingsDialog(41011);
    sys::SetDialogDriver(nullptr);
    Pump();
  }
  FixedMachine machine;
};

TEST(SystemInfoPage, DriverVersionText) {
  // Four 16-bit fields, highest first, padded to 1, 2, 2 and 4 digits: 0x001F000F12341235 splits
  // into 31, 15, 4660 and 4661.
  EXPECT_EQ(DriverVersionText(0), "0.00.00.0000");
  EXPECT_EQ(DriverVersionText(0x001F000F12341235ull), "31.15.4660.4661");
  EXPECT_EQ(DriverVersionText(0x0006000100070010ull), "6.01.07.0016");
}

TEST_F(SystemInfoPageTest, SummaryShowsTheMachine) {
  // The sound line shows the devices of the last opening: one of its own.
  ASSERT_EQ(DirectSound::Initialize(reinterpret_cast<sys::HWND>(0x5000)), sys::S_OK);
  DirectSound::Shutdown();
  const std::vector<SoundDeviceRecord>& sounds = SoundDeviceRecords();
  // Device names are held in code page 932; with no device the line is expected to be empty.
  const std::string sound_name = sounds.empty() ? "" : sys::Cp932ToUtf8(sounds[0].name);
  // Bit 4 is drive E, counting from A as bit 0.
  machine.drive_mask |= 1u << 4;
  machine.drives[4] = {sys::DRIVE_REMOVABLE, 1000, 2000, "card", "vfat"};
  machine.temp_drive = 4;  // a removable drive holding the temporary folder
  FixedEnvironment environment(machine);
  Open([&sound_name](sys::Dialog& page) {
    EXPECT_EQ(page.ItemText(1217), "Varune Test CPU @ 3.60GHz");
    EXPECT_EQ(page.ItemText(1218), "3.60GHz");
    // The 64-bit type matters: 16 << 30 does not fit a 32-bit int.
    EXPECT_EQ(page.ItemText(1219), ByteCountText(std::uint64_t{16} << 30));
    EXPECT_NE(page.ItemText(1220).find("Debian"), std::string::npos);
    EXPECT_EQ(page.Item(kDriveCombo)->items, (std::vector<std::string>{" C: ", " D: ", " E: "}));
    EXPECT_EQ(page.Selection(kDriveCombo), 2) << "the temporary folder's drive comes first";
    // The removable drive shows no name and zero sizes, although the machine gives it the label
    // "card" and the sizes 1000 and 2000.
    EXPECT_EQ(page.ItemText(1221), "");
    EXPECT_EQ(page.ItemText(1222), "0byte");
    EXPECT_EQ(page.ItemText(1223), "0byte");
    page.Choose(kDriveCombo, 0);
    EXPECT_EQ(page.ItemText(1221), "system");
    EXPECT_EQ(page.ItemText(1222), ByteCountText(std::uint64_t{20} << 30));
    EXPECT_EQ(page.ItemText(1223), ByteCountText(std::uint64_t{100} << 30));
    EXPECT_EQ(page.ItemText(1226), sound_name);
    EXPECT_FALSE(page.Item(kLogBox)->visible);
  });
}

TEST_F(SystemInfoPageTest, TemporaryDriveIsSelectedEvenWhenCIsFirst) {
  FixedEnvironment environment(machine);
  Open([](sys::Dialog& page) {
    ASSERT_EQ(page.Item(kDriveCombo)->items.size(), 2u);
    EXPECT_EQ(page.Selection(kDriveCombo), 1);
    EXPECT_EQ(page.ItemText(1221), "scratch");
  });
}

TEST_F(SystemInfoPageTest, DetailShowsTheLogAndCopiesIt) {
  const std::filesystem::path log = root.path() / "varune.log";
  LogSetPath(log.wstring());
  LogWriteW(L"ログの一行目");
  LogWriteA("second line");
  std::vector<std::string> copied;
  sys::SetClipboardHookForTest([&copied](const std::string& text) {
    copied.push_back(text);
    return true;
  });
  FixedEnvironment environment(machine);
  Open([](sys::Dialog& page) {
    // The box is filled when the page opens, before the switch makes it visible.
    const std::string shown = page.ItemText(kLogBox);
    EXPECT_NE(shown.find("ログの一行目"), std::string::npos);
    EXPECT_NE(shown.find("second line"), std::string::npos);
    EXPECT_EQ(shown.find("\xEF\xBB\xBF"), std::string::npos) << "no byte-order mark";
    page.Click(kDetailSwitch);
    EXPECT_TRUE(page.Item(kLogBox)->visible);
    EXPECT_FALSE(page.Item(1217)->visible);
    EXPECT_FALSE(page.Item(kDriveCombo)->enabled);
    page.Click(kDetailSwitch);
    EXPECT_FALSE(page.Item(kLogBox)->visible);
    EXPECT_TRUE(page.Item(1227)->visible);
    page.Click(kDetailSwitch);
    // The log has been shown twice by now; a repaint procedure added at each showing would give a
    // depth of 2.
    EXPECT_EQ(RepaintSubclassDepth(*page.Item(kLogBox)), 1) << "on, off, on: one repaint procedure";
    page.Click(kCopyLogButton);
  });
  sys::SetClipboardHookForTest(nullptr);
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_NE(copied[0].find("ログの一行目"), std::string::npos);

  // Without a log the box stays empty and the copy does nothing.
  LogSetPath(L"");
  copied.clear();
  sys::SetClipboardHookForTest([&copied](const std::string& text) {
    copied.push_back(text);
    return true;
  });
  Open([](sys::Dialog& page) {
    EXPECT_EQ(page.ItemText(kLogBox), "");
    page.Click(kCopyLogButton);
  });
  sys::SetClipboardHookForTest(nullptr);
  EXPECT_TRUE(copied.empty());
}

}  // namespace VARUNE_TEST_NS
}  // namespace apptest
