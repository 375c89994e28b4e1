/*
 * Checks the start-up code: the log's opening lines, the picture's place in the window, and the
 * safe start dialog with its stored mark. The fixtures build on FoldersTest, so a test writes its
 * settings and program files under root. ComputeView leaves its results in globals, which the view
 * test reads after each call. The dialog test puts hooks in place of the dialog, the opener and
 * the clipboard, and drives ShowSafeStartDialog with a prepared list of answers.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/safe_start.h"
#include "app/settings.h"
#include "platform/log.h"
#include "platform/program_info.h"
#include "platform/shell_settings.h"
#include "sys/clipboard.h"
#include "sys/dialog.h"
#include "sys/opener.h"
#include "tests/platform/folders.h"
#include "tests/support/log_capture.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

using namespace varune::app;

TEST(StartupLog, RevisionLetters) {
  // Revisions count from 1; 0 has no letter and gives a space.
  EXPECT_EQ(RevisionLetter(0), ' ');
  EXPECT_EQ(RevisionLetter(1), 'a');
  EXPECT_EQ(RevisionLetter(3), 'c');
}

TEST(StartupLog, TheTimeLineCarriesTheZoneOrZ) {
  {
    testsupport::ScopedEnv tz("TZ", "Asia/Kolkata");
    const std::string line = TimeLine();
    EXPECT_EQ(line.rfind("Time:            ", 0), 0u);
    // Comparing only the length with a sample line keeps the check independent of the clock.
    EXPECT_EQ(line.size(), std::string("Time:            2026-01-01T00:00:00+05:30").size());
    EXPECT_EQ(line.substr(line.size() - 6), "+05:30");
  }
  {
    testsupport::ScopedEnv tz("TZ", "America/St_Johns");  // -03:30 or -02:30
    const std::string line = TimeLine();
    // Daylight saving moves the hour alone, so the minutes and the sign, six characters from the
    // end, hold all year.
    EXPECT_EQ(line.substr(line.size() - 3), ":30");
    EXPECT_EQ(line[line.size() - 6], '-');
  }
  {
    testsupport::ScopedEnv tz("TZ", "Nowhere/Missing");
    const std::string line = TimeLine();
    EXPECT_EQ(line.back(), 'Z');
    EXPECT_EQ(line.size(), std::string("Time:            2026-01-01T00:00:00Z").size());
  }
}

class StartupLines : public testsupport::FoldersTest {
 protected:
  void SetUp() override { LogSetPath(L""); }
};

TEST_F(StartupLines, ProductLinesInOrder) {
  testsupport::LogCapture log;
  LogProductLines();
  const std::string text = log.utf8();
  const std::vector<std::string> prefixes = {
      std::string("Product:         ") + GetFileDescription() + " Ver.",
      "Locale:          ja-JP\r\n",
      "Time:            ",
      "ExecutePath:     " + program_dir() + "\r\n",
      "WritePath:       " + documents_dir() + "/QuillfenWorks/brevane_1/\r\n",
      "LogPath:         ",
  };
  std::size_t at = 0;
  for (const std::string& p : prefixes) {
    // Each search starts behind the previous match, so a line out of order is not found.
    const std::size_t found = text.find(p, at);
    ASSERT_NE(found, std::string::npos) << p << "\n" << text;
    at = found + p.size();
  }
}

TEST(StartupView, ScaleRectangleAndAspect) {
  struct Case {
    int w, h;
    double scale;
    DrawingRect rect;
  };
  // The picture keeps 1280:720 and is centred in the space left over: 1280x1024 needs 720 rows, so
  // 304 remain and the picture runs from 152 to 872.
  const Case cases[] = {
      {1280, 720, 1.0, {0, 0, 1280, 720}},
      {1920, 1080, 1.5, {0, 0, 1920, 1080}},
      {1280, 1024, 1.0, {0, 152, 1280, 872}},
      {1600, 720, 1.0, {160, 0, 1440, 720}},
      {640, 480, 0.5, {0, 60, 640, 420}},
  };
  for (const Case& c : cases) {
    ComputeView(c.w, c.h);
    EXPECT_DOUBLE_EQ(ScreenScale, c.scale) << c.w << "x" << c.h;
    EXPECT_EQ(DrawingRectangle.left, c.rect.left) << c.w << "x" << c.h;
    EXPECT_EQ(DrawingRectangle.top, c.rect.top) << c.w << "x" << c.h;
    EXPECT_EQ(DrawingRectangle.right, c.rect.right) << c.w << "x" << c.h;
    EXPECT_EQ(DrawingRectangle.bottom, c.rect.bottom) << c.w << "x" << c.h;
    EXPECT_NEAR(Shell().view_aspect, 1280.0 / 720.0, 1e-12);
  }
  ComputeView(1366, 768);  // the width truncates: 1365 x 768
  EXPECT_EQ(DrawingRectangle.right - DrawingRectangle.left, 1365);
  // 768 * 1280 / 720 is 1365.33; the stored aspect follows the cut width, not the ideal ratio.
  EXPECT_NEAR(Shell().view_aspect, 1365.0 / 768.0, 1e-12);
  ComputeView(1280, 720);
}

class SafeStart : public testsupport::FoldersTest {
 protected:
  void SetUp() override { LogSetPath(L""); }
  // The answerer holds references to locals of the test body, so it must not stay installed after
  // the test.
  void TearDown() override { sys::SetDialogAnswerer(nullptr); }
  std::uint32_t Stored(const char* name) {
    std::uint32_t v = 0xDEADBEEF;
    ReadSettingDword("main", name, &v);
    return v;
  }
};

TEST_F(SafeStart, TheExplanationIsUtf16AndItsOddByteIsDropped) {
  EXPECT_EQ(LoadEmergencyText(), "");
  // The explicit length is needed because the zero byte would otherwise end the literal after 'A'.
  std::string bytes = std::string("\xFF\xFE", 2) + std::string("A\0\x42\x30", 4) + "Z";  // BOM, "Aあ", odd byte
  root.write("program/doc/emergency.txt", bytes);
  EXPECT_EQ(LoadEmergencyText(), "\xEF\xBB\xBF" "A" "\xE3\x81\x82") << "the mark stays the first character";
}

TEST_F(SafeStart, StartClearsTheMarkQuitLeavesIt) {
  // The four bytes are stored lowest first, so 01000000 reads as 1.
  root.write("config/Quillfen/brevane_1/main.cfg", "varune-settings 1\nREG_DWORD 01000000 SafetyQuit\n");
  std::vector<int> answers = {kSafeStartSupportMail, kSafeStartQuit};
  std::vector<sys::DialogModel> shown;
  sys::SetDialogAnswerer([&](const sys::DialogModel& m) {
    shown.push_back(m);
    // front() needs a non-empty list, so answers must hold one entry for each dialog that opens.
    const int a = answers.front();
    answers.erase(answers.begin());
    return a;
  });
  std::vector<std::string> mails;
  sys::SetOpenerSpawnForTest([&](const std::vector<std::string>& argv) {
    mails.push_back(argv.back());
    return 0;
  });
  sys::SetClipboardHookForTest([](const std::string&) { return true; });
  EXPECT_EQ(ShowSafeStartDialog(), kSafeStartQuit);
  sys::SetOpenerSpawnForTest(nullptr);
  sys::SetClipboardHookForTest(nullptr);
  EXPECT_EQ(shown.size(), 2u) << "the support mail keeps the dialog open";
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].rfind("mailto:", 0), 0u);
  EXPECT_EQ(Stored("SafetyQuit"), 1u);
  // The size check above does not stop the test, so this guards the shown[0] accesses.
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0].default_id, kSafeStartStart);
  EXPECT_EQ(shown[0].cancel_id, kSafeStartQuit);
  EXPECT_EQ(sys::AutoAnswerFor(shown[0], "yes"), kSafeStartStart);
  EXPECT_EQ(sys::AutoAnswerFor(shown[0], "cancel"), kSafeStartQuit);
  // The way out names this system's desktop, with its accelerator X.
  for (const auto& button : shown[0].buttons) {
    EXPECT_EQ(button.label.find("Windows"), std::string::npos) << button.label;
    if (button.id == kSafeStartQuit) {
      EXPECT_EQ(button.label, "デスクトップに戻る(&X)");
    }
  }

  // The answerer captured the list by reference, so refilling it is enough for the second run.
  answers = {kSafeStartStart};
  EXPECT_EQ(ShowSafeStartDialog(), kSafeStartStart);
  EXPECT_EQ(Stored("SafetyQuit"), 0u);
}

}  // namespace
