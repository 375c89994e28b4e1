/*
 * Tests how start-up turns the settings file into the global settings. A test writes a whole
 * main.cfg, calls one of the read functions and checks the variables; the consent tests also check
 * what was written back. Each line of the file holds a type, the value as hex bytes with the
 * lowest first, and a name, so 03000000 is 3. The variables outlive a test, so the fixture reads
 * an empty settings file at the end to bring the defaults back.
 */
#include "app/settings.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/registry.h"
#include "data/battle_options.h"
#include "platform/shell_settings.h"
#include "sys/dialog.h"
#include "sys/main_window.h"
#include "sys/settings_store.h"
#include "tests/platform/folders.h"
#include "tests/support/log_capture.h"

namespace VARUNE_TEST_NS {

using namespace varune::app;

// A file that cannot be opened gives an empty string and no error, so the checks on the values are
// what fails then.
std::string Fixture(const std::string& name) {
  std::ifstream in(testsupport::source_path("fixtures/settings/" + name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Answers the dialogs in place of a user and keeps what they asked, so a test can check both the
// wording and how often a question came.
class StartupSettings : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    LogSetPath(L"");
    sys::SetDialogAnswerer([this](const sys::DialogModel& m) {
      questions.push_back(m.caption + "|" + m.text);
      return answer;
    });
  }
  void TearDown() override {
    // The answerer holds a pointer to this fixture, so it must be gone before the fixture is.
    sys::SetDialogAnswerer(nullptr);
    // Back to the defaults for other tests.
    WriteMain("varune-settings 1\n");
    ReadStartupSettings();
    ReadTextureFilters();  // a filter left at x2 changed every later picture's sprite edges
  }
  // Replaces the whole file, so only the values named in the text count as stored.
  void WriteMain(const std::string& text) { root.write("config/Quillfen/brevane_1/main.cfg", text); }
  // A failed read leaves v alone, so 0xDEADBEEF means that nothing fitting is stored and a stored
  // 0 can be told from a missing value.
  std::uint32_t Stored(const char* name) {
    std::uint32_t v = 0xDEADBEEF;
    ReadSettingDword("main", name, &v);
    return v;
  }

  std::vector<std::string> questions;
  int answer = sys::IDNO;
};

// One file mixes good values with ones out of range, of the wrong type, of the wrong size and
// absent. Each is judged alone, so a bad one does not keep the others from being read.
TEST_F(StartupSettings, TheTableFromASettingsFile) {
  WriteMain(Fixture("startup_main.cfg"));
  testsupport::LogCapture log;
  ReadStartupSettings();
  // Volumes: above 100 falls back to the channel's default; the master is not clamped.
  EXPECT_EQ(SoundVolume, 95);
  EXPECT_EQ(MusicVolume, 35);
  EXPECT_EQ(VoiceVolume, 100);
  EXPECT_EQ(BackVolume, 100);
  EXPECT_EQ(MasterVolume, 150);
  EXPECT_EQ(SoundMute, 1);
  // Derived levels: music 35 x 150 % linear; voices at full gain; muted sounds 0.
  EXPECT_EQ(MusicChannelLevel, 5250);
  EXPECT_EQ(VoiceChannelLevel, 10000);
  EXPECT_EQ(StoryVoiceLevel, 10000);
  EXPECT_EQ(EffectChannelLevel, 0);
  // A 12-byte WndColorHSV is ignored; WndColor gives the HSV.
  EXPECT_EQ(WndColor, 0xFF0000FFu);
  // 0xFF0000FF is alpha FF, red 00, green 00, blue FF: pure blue, which is hue 240 at full
  // saturation and value.
  EXPECT_EQ(MessageWindowColor.hue, 240);
  EXPECT_EQ(MessageWindowColor.saturation, 255);
  EXPECT_EQ(MessageWindowColor.value, 255);
  EXPECT_EQ(MessageWindowColor.alpha, 255);
  // Plain values, and values whose type or size does not fit (defaults stay).
  EXPECT_EQ(TextSpeed, 12);
  EXPECT_EQ(HSceneSkip, 0);
  EXPECT_EQ(PauseInactive, 1);
  EXPECT_EQ(CursorImage, 2);
  EXPECT_EQ(MsgAutoInterval, 1000) << "REG_SZ";
  EXPECT_EQ(MsgAutoUnit, 60) << "8-byte REG_BINARY";
  EXPECT_EQ(MsgUseRuby, 1) << "2-byte REG_DWORD";
  EXPECT_EQ(BalloonTime, 500) << "absent";
  EXPECT_EQ(varune::BtlSortMode, 2) << "absent";
  EXPECT_TRUE(log.contains("\"main\\MsgUseRuby\" is not a 4-byte REG_DWORD"));
}

TEST_F(StartupSettings, ASixteenByteHsvWinsOverWndColor) {
  // {120, 255, 255, 255}: pure green.
  WriteMain("varune-settings 1\nREG_BINARY 78000000ff000000ff000000ff000000 WndColorHSV\n"
            "REG_DWORD ff0000ff WndColor\n");
  ReadStartupSettings();
  // The 16 bytes are four numbers: hue, saturation, value and alpha, with 78000000 being 120. The
  // colour is then derived from them, so the stored blue gives way to green.
  EXPECT_EQ(MessageWindowColor.hue, 120);
  EXPECT_EQ(WndColor, 0xFF00FF00u);
}

// The sort mode 3 differs from its default 2, so the check cannot pass on a value that was never
// read.
TEST_F(StartupSettings, BattleOptionsReachTheCopyTheBattleReads) {
  WriteMain("varune-settings 1\nREG_DWORD 03000000 BtlSortMode\nREG_DWORD 01000000 BtlSkipEnable\n"
            "REG_DWORD 00000000 BtlTextVisible\nREG_DWORD 00000000 BtlExclamation\n");
  ReadStartupSettings();
  EXPECT_EQ(varune::BtlSortMode, 3);
  EXPECT_EQ(varune::BtlSkipEnable, 1);
  EXPECT_EQ(varune::BtlTextVisible, 0);
  EXPECT_EQ(varune::BtlExclamation, 0);
  varune::BtlSortMode = varune::kBtlSortModeDefault;
  varune::BtlSkipEnable = varune::kBtlSkipEnableDefault;
  varune::BtlTextVisible = varune::kBtlTextVisibleDefault;
  varune::BtlExclamation = varune::kBtlExclamationDefault;
}

// A stored 0 is a real value and must not be taken for a missing one.
TEST_F(StartupSettings, NothingStoredGivesTheDefaults) {
  WriteMain("varune-settings 1\nREG_DWORD 00000000 SoundVolume\n");
  ReadStartupSettings();
  SoundVolume = 1;  // read again: every value starts from its default
  ReadStartupSettings();
  EXPECT_EQ(SoundVolume, 0);
  // The entry is gone while the variable still holds 0, so 95 can come only from starting at the
  // default again.
  root.write("config/Quillfen/brevane_1/main.cfg", "varune-settings 1\n");
  ReadStartupSettings();
  EXPECT_EQ(SoundVolume, 95);
  EXPECT_EQ(WndColor, 0x99FFFFFFu);
  EXPECT_EQ(MessageWindowColor.value, 255);
  // The default colour is 0x99FFFFFF, and its alpha 0x99 is 153.
  EXPECT_EQ(MessageWindowColor.alpha, 153);
  EXPECT_EQ(MipMap, 1);
  EXPECT_EQ(CursorImage, 2);
  EXPECT_EQ(CaptureFormat, 3);
  EXPECT_EQ(MusicChannelLevel, 3500);
  EXPECT_EQ(EffectChannelLevel, 9927);
}

// A No is stored as 0 for both settings. That stored 0 counts as an answer, so the second call
// finds it and does not ask.
TEST_F(StartupSettings, TheConsentIsAskedOnceAndStored) {
  answer = sys::IDNO;
  ReadOnlineSettings();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], std::string("確認|") + kConsentText);
  EXPECT_EQ(ConnectNetwork, 0);
  EXPECT_EQ(AutoUpdate, 0);
  EXPECT_EQ(Stored("ConnectNetwork"), 0u);
  EXPECT_EQ(Stored("AutoUpdate"), 0u);
  ReadOnlineSettings();
  EXPECT_EQ(questions.size(), 1u) << "a second start does not ask";
}

TEST_F(StartupSettings, YesConnectsAndAStoredAutoUpdateStays) {
  // Only the connection setting is missing, so the question still comes, but Yes must not
  // overwrite the update setting already stored.
  WriteMain("varune-settings 1\nREG_DWORD 00000000 AutoUpdate\n");
  answer = sys::IDYES;
  ReadOnlineSettings();
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(ConnectNetwork, 1);
  EXPECT_EQ(AutoUpdate, 0);
  EXPECT_EQ(Stored("ConnectNetwork"), 1u);
}

// A close request (Ctrl+C, SIGTERM) that comes before the consent question
// or while it is up ends the start: the question is not taken as answered
// "no", nothing is stored, and the next start asks again.
TEST_F(StartupSettings, ACloseRequestLeavesTheConsentUnansweredAndEndsTheStart) {
  // Pushing the event only queues it. The pump right after makes the request pending before the
  // next line runs.
  const auto request_close = [] {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    sys::PumpMainWindowEvents();
  };
  struct Case {
    const char* name;
    bool before;  // the request comes before the question, else while it is up
    std::size_t asked;
  };
  const Case cases[] = {{"while asking", false, 1}, {"before asking", true, 0}};
  sys::CatchQuitSignals();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    questions.clear();
    sys::SetDialogAnswerer([&](const sys::DialogModel& m) {
      questions.push_back(m.caption);
      // The box ends as cancelled when the request comes: "no".
      request_close();
      return sys::IDNO;
    });
    if (c.before) request_close();
    // In the first case nothing may be pending yet, or the question would not come up at all.
    ASSERT_EQ(sys::QuitRequestPending(), c.before);
    EXPECT_FALSE(ReadOnlineSettings());
    EXPECT_EQ(questions.size(), c.asked);
    EXPECT_EQ(Stored("ConnectNetwork"), 0xDEADBEEFu);
    EXPECT_EQ(Stored("AutoUpdate"), 0xDEADBEEFu);
    // The request stays pending until it is forgotten, and would otherwise end the next case
    // before its question.
    sys::ForgetQuitRequestForTest();
  }
  sys::ReleaseQuitSignals();
  // Without a request the next start asks and stores the answer.
  questions.clear();
  // Replaces the answerer that asks to close, so this No is a real answer and is stored.
  sys::SetDialogAnswerer([this](const sys::DialogModel& m) {
    questions.push_back(m.caption);
    return sys::IDNO;
  });
  EXPECT_TRUE(ReadOnlineSettings());
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(Stored("ConnectNetwork"), 0u);
}

// A value that does not fit is refused with a log line, but only the first time, however often it
// is read.
TEST_F(StartupSettings, AnUnfitValueIsLoggedOnce) {
  WriteMain("varune-settings 1\nREG_QWORD 0100000000000000 UnfitOnce\nREG_BINARY 0102030405 Big\n");
  testsupport::LogCapture log;
  std::uint32_t v = 7;
  EXPECT_FALSE(ReadSettingDword("main", "UnfitOnce", &v));
  EXPECT_FALSE(ReadSettingDword("main", "UnfitOnce", &v));
  EXPECT_EQ(v, 7u);
  std::vector<std::uint8_t> bytes{9};
  EXPECT_FALSE(ReadSettingBinary("main", "Big", 4, &bytes));
  // Unlike the number above, which keeps its 7, the byte list is emptied when the size is wrong: 5
  // bytes are stored and 4 were asked for.
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(ReadSettingBinary("main", "Big", 5, &bytes));
  EXPECT_EQ(bytes.size(), 5u);
  const std::string text = log.utf8();
  const std::string line = "\"main\\UnfitOnce\" is not a 4-byte REG_DWORD";
  ASSERT_NE(text.find(line), std::string::npos);
  // The second search starts one character after the first hit, so finding nothing means that the
  // line is there once.
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
}

// With nothing stored the previous run counts as clean, so a first start is not taken for one
// after a crash.
TEST_F(StartupSettings, TheSafeExitValues) {
  EXPECT_FALSE(PreviousRunUnclean());
  WriteMain("varune-settings 1\nREG_DWORD 01000000 SafetyQuit\nREG_DWORD 01000000 SafetyPause\n");
  EXPECT_TRUE(PreviousRunUnclean());
  EXPECT_TRUE(PreviousRunPausedInBackground());
}

// Values left out of the file get their defaults beside those that are stored. The identity comes
// back as raw bytes and is not turned into a number.
TEST_F(StartupSettings, PadsAndFilters) {
  WriteMain("varune-settings 1\nREG_DWORD 01000000 PadState\nREG_BINARY 02000000 PadIdentity\n"
            "REG_DWORD 02000000 TextureFilterMin\n");
  const PadSettings pads = ReadPadSettings();
  EXPECT_EQ(pads.pad_enable, 1u);
  EXPECT_EQ(pads.pad_state, 1u);
  EXPECT_EQ(pads.identity, (std::vector<std::uint8_t>{2, 0, 0, 0}));
  ReadTextureFilters();
  EXPECT_EQ(TextureFilterMin, 2);
  EXPECT_EQ(TextureFilterMag, 1);
}

}  // namespace
