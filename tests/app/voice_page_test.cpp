/*
 * Drives the voice page of the settings dialog as a user would and checks the controls, the
 * speaker table in memory and the registry. A test prepares the registry, story.speakers or
 * story.voices(), then Open runs the dialog with a callback that clicks and inspects the page; the
 * volume window opens nested inside such a click. Registry checks follow once Open has returned.
 * Other tests call the preview and voice map functions directly. Row 0 is MENS with controls 1191
 * and 1100, row 1 YSMO with 1034 and 1101, row 2 LADIES with 1192 and 1102.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/settings_dialog.h"
#include "app/voice_page.h"
#include "platform/file_path.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "sys/audio.h"
#include "vlib/sound_table.h"
#include "tests/app/shell_fixture.h"

namespace apptest {
namespace VARUNE_TEST_NS {

// A short 16-bit mono WAV file.
std::string ShortWav() {
  // 2205 frames at 22050 per second last a tenth of a second. They make 4410 data bytes, and the
  // RIFF header says 4446 because it does not count its own first 8 bytes.
  const std::uint32_t frames = 2205, rate = 22050;
  std::string data(frames * 2, '\0');
  // Just the high byte of a little-endian sample is set, so the samples are 0x2000 or 0xE000, that
  // is 8192 or -8192. The sign changes after 20 frames, which gives a square wave of about 551 Hz.
  for (std::uint32_t i = 0; i < frames; ++i) data[i * 2 + 1] = static_cast<char>((i / 20) % 2 ? 0x20 : 0xE0);
  auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  return "RIFF" + u32(36 + static_cast<std::uint32_t>(data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
         u32(rate) + u32(rate * 2) + u16(2) + u16(16) + "data" + u32(static_cast<std::uint32_t>(data.size())) + data;
}

// Binds the voice page to the shell fixture and supplies the dialog driver. box_answer and
// volume_driver are looked up when a box opens, so a test can change them between two calls of
// Open.
class VoicePageTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    InstallFilePathTables();
    // Registers the template and the procedure under 41015, the id that Open passes to
    // OpenSettingsDialog.
    SetSettingsPage(41015, &VoicePageTemplate(), &VoicePageProc);
    // VoiceSkip is a global that outlives the fixture, so it is cleared before and after a test;
    // otherwise one test's setting would show up in the next.
    VoiceSkip = 0;
  }
  void TearDown() override {
    VoiceSkip = 0;
    ShellTest::TearDown();
  }
  // Runs the settings dialog on the voice page; message boxes get
  // box_answer, the volume window the volume driver.
  void Open(std::function<void(sys::Dialog&)> driver) {
    // One driver serves nested dialogs too and tells them apart by template id: 113 is the
    // settings dialog, 132 the volume window. Whatever else appears is closed with box_answer, and
    // so is a volume window while volume_driver is empty.
    sys::SetDialogDriver([this, driver](sys::Dialog& d) {
      if (d.model().template_id == 113) {
        ASSERT_NE(CurrentSettingsPage(), nullptr);
        driver(*CurrentSettingsPage());
        return;
      }
      if (d.model().template_id == 132 && volume_driver) {
        volume_driver(d);
        return;
      }
      d.Click(box_answer);
    });
    OpenSettingsDialog(41015);
    // Removed once the dialog is over, since the driver refers to this fixture and to the test's
    // callback.
    sys::SetDialogDriver(nullptr);
    Pump();
  }
  static bool Voice(const char* name, std::uint32_t* value) { return ReadSettingDword("voice", name, value); }
  void WriteProgramFile(const std::string& relative, const std::string& bytes) {
    // An ofstream cannot create directories, so the missing parents are made first; binary mode
    // keeps the WAV bytes unchanged.
    const std::filesystem::path file = root.path() / "program" / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  int box_answer = sys::IDNO;
  std::function<void(sys::Dialog&)> volume_driver;
};

TEST_F(VoicePageTest, RowsShowTheirValues) {
  // 0x1003C is 0x3C = 60 plus bit 16. The row shows 60 % from the low part and an unchecked box
  // from the bit, so a speaker who is off keeps the volume.
  WriteRegistryDword("voice", "YSMO", 0x1003C);
  story.speakers[1].value = 0x1003C;
  Open([](sys::Dialog& page) {
    // Each row got its volume button right after its check box.
    ASSERT_NE(page.Item(1100), nullptr);
    ASSERT_NE(page.Item(1101), nullptr);
    EXPECT_EQ(page.ItemText(1100), "100 %") << "an absent value counts as 100 %";
    EXPECT_EQ(page.ItemText(1101), "60 %");
    EXPECT_EQ(page.IsChecked(1034), 0);
    EXPECT_TRUE(page.Item(1034)->enabled) << "the switch of the speaker stays usable";
    EXPECT_FALSE(page.Item(1101)->enabled) << "a speaker who is off has no volume";
    // The button's right edge lies at 176. The next check makes sure the check box gave up at
    // least the button's width.
    EXPECT_EQ(page.Item(1101)->x + page.Item(1101)->width, 16 + 160) << "the button ends where the box ended";
    EXPECT_LT(page.Item(1034)->width, 160 - page.Item(1101)->width + 1);
    EXPECT_EQ(page.Item(1100)->tooltip, " その他（男性）の音量を調整します。");
    EXPECT_EQ(page.Item(1191)->tooltip, " その他（男性）の音声をON/OFFします。");
    auto order = [&page](int id) {
      for (std::size_t i = 0; i < page.controls().size(); ++i) {
        if (page.controls()[i].id == id) return static_cast<int>(i);
      }
      return -1;
    };
    EXPECT_EQ(order(1101), order(1034) + 1) << "tab order";
  });
}

TEST_F(VoicePageTest, HiddenRowReadsQuestionMarksUntilItsValueExists) {
  // Nothing is stored for LADIES here, so the name stays masked and both controls are disabled,
  // although the box still reads as checked.
  story.speakers[2].hidden = 1;
  Open([](sys::Dialog& page) {
    EXPECT_EQ(page.ItemText(1192), "？？？");
    EXPECT_EQ(page.IsChecked(1192), 1);
    EXPECT_FALSE(page.Item(1192)->enabled);
    EXPECT_FALSE(page.Item(1102)->enabled);
  });
}

TEST_F(VoicePageTest, GenderSwitchDisablesItsRowsAndWritesOnlyStoredValues) {
  // LADIES is the one speaker with a stored value. MENS and YSMO stay absent so that the checks at
  // the end can tell updating from creating.
  WriteRegistryDword("voice", "LADIES", 80);
  story.speakers[2].value = 80;
  Open([](sys::Dialog& page) {
    page.Click(1307);  // 男性 off
    EXPECT_FALSE(page.Item(1191)->enabled);
    EXPECT_FALSE(page.Item(1100)->enabled);
    EXPECT_TRUE(page.Item(1034)->enabled) << "women keep their rows";
    page.Click(1308);  // 女性 off
    EXPECT_FALSE(page.Item(1192)->enabled);
  });
  std::uint32_t v = 0;
  EXPECT_TRUE(Voice("male", &v));
  EXPECT_EQ(v, 0u);
  EXPECT_NE(story.speakers[0].value & kSpeakerGenderOff, 0u);
  EXPECT_FALSE(Voice("MENS", &v)) << "an absent speaker value is not created by the switch";
  EXPECT_FALSE(Voice("YSMO", &v));
  ASSERT_TRUE(Voice("LADIES", &v)) << "a stored one is kept current";
  // The volume 80 survives in the low bits; the gender bit is added to it and is separate from
  // kSpeakerOff, the speaker's own switch.
  EXPECT_EQ(v, 80u | kSpeakerGenderOff);
}

TEST_F(VoicePageTest, SpeakerSwitchAndVolumeWindow) {
  volume_driver = [](sys::Dialog& w) {
    EXPECT_EQ(w.caption(), "ミカ");
    EXPECT_EQ(w.Position(kSpeakerSlider), 100);
    EXPECT_EQ(w.Item(kSpeakerSlider)->tooltip, "ミカの音量を調整します。");
    w.Type(kSpeakerNumber, "150");
    EXPECT_EQ(w.Position(kSpeakerSlider), 100) << "clamped to 100";
    w.Type(kSpeakerNumber, "45");
    EXPECT_EQ(w.Position(kSpeakerSlider), 45);
    w.Click(sys::IDOK);
  };
  Open([](sys::Dialog& page) {
    // The click opens the volume window and volume_driver runs to its end inside it, so the new
    // text can be read on the next line.
    page.Click(1101);
    EXPECT_EQ(page.ItemText(1101), "45 %");
    page.Click(1191);  // the men's row off
    EXPECT_FALSE(page.Item(1100)->enabled);
  });
  std::uint32_t v = 0;
  ASSERT_TRUE(Voice("YSMO", &v));
  EXPECT_EQ(v, 45u);
  ASSERT_TRUE(Voice("MENS", &v));
  // Unlike the gender switch, a speaker's own switch creates a missing value, here the default 100
  // with the off bit.
  EXPECT_EQ(v, 100u | kSpeakerOff);

  // Cancel keeps the volume.
  volume_driver = [](sys::Dialog& w) {
    w.Type(kSpeakerNumber, "10");
    w.PressEscape();
  };
  Open([](sys::Dialog& page) { page.Click(1101); });
  ASSERT_TRUE(Voice("YSMO", &v));
  EXPECT_EQ(v, 45u);
}

TEST_F(VoicePageTest, PreviewPlaysTheSpeakersLastLine) {
  EXPECT_STREQ(SpeakerPreviewSample(0), "") << "a '*' row has no sample";
  EXPECT_STREQ(SpeakerPreviewSample(1), kDefaultVoiceSample);
  story.voices()[1] = "Ys01234";
  story.voices()[0] = "Me00001";
  EXPECT_STREQ(SpeakerPreviewSample(1), "Ys01234");
  EXPECT_STREQ(SpeakerPreviewSample(0), "Me00001");
  story.voices()[1] = "";
  EXPECT_STREQ(SpeakerPreviewSample(1), kDefaultVoiceSample) << "an empty entry is none";
  // With the map empty again, row 1 falls back to the default sample and row 0 has none, which the
  // two volume windows below rely on.
  story.voices().clear();

  WriteProgramFile("voice/Ys00046.wav", ShortWav());
  sys::SetAudioManualPull(true);
  ASSERT_EQ(DirectSound::Initialize(window), sys::S_OK);
  DirectSound* ds = DirectSound::Instance();
  // Counted after Initialize, so buffers that already exist then do not disturb the comparisons.
  const std::size_t before = ds->buffers.size();
  int row = 1;
  // row is captured by reference and set to 0 between the two clicks, so one callback covers the
  // speaker with a sample and the one without.
  volume_driver = [&](sys::Dialog& w) {
    // Drag holds the thumb and starts the preview; the Scroll further down lets go and stops it.
    EXPECT_TRUE(w.Drag(kSpeakerSlider, 50));
    if (row == 1) {
      EXPECT_TRUE(SpeakerPreviewPlaying());
      ASSERT_EQ(ds->buffers.size(), before + 1);
      // Slider 50 becomes the factor 0.5. DirectSound volumes run from -10000 to 0, hence the
      // shift of the channel level by 10000.
      EXPECT_EQ(ds->buffers.back()->current_volume, varune::sound::attenuate(VoiceChannelLevel - 10000, 0.5));
    } else {
      EXPECT_FALSE(SpeakerPreviewPlaying()) << "the '*' row is silent";
      EXPECT_EQ(ds->buffers.size(), before);
    }
    EXPECT_TRUE(w.Scroll(kSpeakerSlider, 50));
    EXPECT_FALSE(SpeakerPreviewPlaying()) << "released: the preview stops";
    w.Click(sys::IDOK);
  };
  Open([&](sys::Dialog& page) {
    page.Click(1101);
    row = 0;
    page.Click(1100);
  });
  EXPECT_EQ(ds->buffers.size(), before);
  DirectSound::Shutdown();
  sys::SetAudioManualPull(false);
}

TEST_F(VoicePageTest, ResetTurnsEverySpeakerOn) {
  WriteRegistryDword("voice", "male", 0);
  WriteRegistryDword("voice", "YSMO", 30 | kSpeakerOff);
  WriteRegistryDword("main", "VoiceSkip", 1);
  VoiceSkip = 1;
  story.speakers[0].value = 100 | kSpeakerGenderOff;
  story.speakers[1].value = 30 | kSpeakerOff;
  box_answer = sys::IDYES;
  Open([](sys::Dialog& page) {
    EXPECT_EQ(page.IsChecked(1307), 0);
    EXPECT_EQ(page.IsChecked(1309), 1);
    page.Click(1310);
    EXPECT_EQ(page.IsChecked(1307), 1);
    EXPECT_EQ(page.IsChecked(1308), 1);
    EXPECT_EQ(page.IsChecked(1309), 0);
    for (int id : {1191, 1034, 1192}) {
      EXPECT_EQ(page.IsChecked(id), 1) << id;
      EXPECT_TRUE(page.Item(id)->enabled) << id;
    }
    EXPECT_EQ(page.ItemText(1101), "100 %");
  });
  for (const auto& row : story.speakers) EXPECT_EQ(row.value, 100u) << row.name;
  std::uint32_t v = 0;
  // The gender value is gone after the reset, while the stored speaker value below stays and
  // becomes 100.
  EXPECT_FALSE(Voice("male", &v));
  ASSERT_TRUE(Voice("YSMO", &v)) << "a stored value is overwritten, not deleted";
  EXPECT_EQ(v, 100u);
  EXPECT_FALSE(Voice("MENS", &v));
  EXPECT_FALSE(ReadSettingDword("main", "VoiceSkip", &v)) << "the default is not written back";
  EXPECT_EQ(VoiceSkip, 0);
}

TEST_F(VoicePageTest, VoiceSkipIsWrittenWhenThePageCloses) {
  Open([](sys::Dialog& page) { page.Click(1309); });
  EXPECT_EQ(VoiceSkip, 1);
  EXPECT_EQ(Stored("VoiceSkip"), 1u);
}

// The last lines of an earlier run come back: the preview of a speaker
// plays the line the stored map names.
TEST_F(VoicePageTest, VoiceMapIsReadBackOnFirstUse) {
  // The sizes count the terminating NUL: 7 characters make 8 bytes, the empty string 1.
  WriteRegistryValue(HKEY_CURRENT_USER, "voice", "S_YSMO", sys::REG_SZ, "Ys00321", 8);
  WriteRegistryValue(HKEY_CURRENT_USER, "voice", "S_MENS", sys::REG_SZ, "Me00005", 8);
  WriteRegistryValue(HKEY_CURRENT_USER, "voice", "S_LADIES", sys::REG_SZ, "", 1);
  EXPECT_STREQ(SpeakerPreviewSample(1), "Ys00321");
  EXPECT_STREQ(SpeakerPreviewSample(0), "Me00005");
  EXPECT_STREQ(SpeakerPreviewSample(2), "") << "an empty stored line is none";
  // The keys are row indices, 0 for S_MENS and 1 for S_YSMO; the empty S_LADIES gets no entry.
  EXPECT_EQ(story.voices(), (std::map<int, std::string>{{0, "Me00005"}, {1, "Ys00321"}}));
  // Loaded once: what the story plays afterwards replaces it.
  WriteRegistryValue(HKEY_CURRENT_USER, "voice", "S_YSMO", sys::REG_SZ, "Ys00999", 8);
  story.voices()[1] = "Ys00400";
  EXPECT_STREQ(SpeakerPreviewSample(1), "Ys00400");
}

TEST_F(VoicePageTest, VoiceMapIsWrittenAtExit) {
  WriteRegistryValue(HKEY_CURRENT_USER, "voice", "S_LADIES", sys::REG_SZ, "La00007", 8);
  story.voices()[1] = "Ys00100";
  // An empty entry is written as an empty string, whereas a row without an entry, such as LADIES,
  // is left alone.
  story.voices()[0] = "";
  story.voices()[7] = "Zz00001";  // no such row
  SaveVoiceMap();
  char text[64] = {};
  std::uint32_t size = 0;
  ASSERT_TRUE(ReadRegistryValue(HKEY_CURRENT_USER, "voice", "S_YSMO", text, sizeof(text), &size));
  EXPECT_STREQ(text, "Ys00100");
  ASSERT_TRUE(ReadRegistryValue(HKEY_CURRENT_USER, "voice", "S_MENS", text, sizeof(text), &size));
  EXPECT_STREQ(text, "");
  ASSERT_TRUE(ReadRegistryValue(HKEY_CURRENT_USER, "voice", "S_LADIES", text, sizeof(text), &size));
  EXPECT_STREQ(text, "La00007") << "a speaker who never spoke keeps the old value";
  // Saving also empties the map, including entry 7, which matches no row.
  EXPECT_TRUE(story.voices().empty());
}

}  // namespace VARUNE_TEST_NS
}  // namespace apptest
