/*
 * Drives the settings dialog without a user: a driver callback takes the place of the event loop,
 * clicks, types and drags on the dialog or its current page, and the test then checks the global
 * volume settings, the stored values and the messages left after closing. Settings live in globals
 * shared by the whole process, so the fixture sets them to their defaults before and after each
 * test. A command number from 41011 to 41015 picks the tab to open. Most checks on the page run
 * inside the driver, because the page exists only while the dialog is open.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/message_page.h"
#include "app/other_page.h"
#include "app/settings_dialog.h"
#include "app/sound_page.h"
#include "app/system_info_page.h"
#include "app/voice_page.h"
#include "platform/file_path.h"
#include "platform/sound.h"
#include "platform/volume_requests.h"
#include "sys/audio.h"
#include "sys/codepage.h"
#include "sys/timer.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/golden_image.h"

namespace apptest {
namespace VARUNE_TEST_NS {

// The settings as start-up leaves them with nothing stored.
void DefaultVolumes() {
  // Only the settings themselves are set here. The channel levels derived from them stay as they
  // were until ApplyChannelVolumes or a control on the page recomputes them.
  MasterVolume = 100;
  MusicVolume = 35;
  SoundVolume = 95;
  VoiceVolume = 100;
  BackVolume = 100;
  MasterMute = MusicMute = SoundMute = VoiceMute = BackMute = 0;
  VoiceBoostSetting = 0;
  VoiceBoostGain = 2.0f;
}

// A short 16-bit mono WAV file.
std::string TinyWav() {
  // 2205 frames at 22050 Hz last a tenth of a second, and at 2 bytes a frame they make 4410 data
  // bytes.
  const std::uint32_t frames = 2205, rate = 22050;
  std::string data(frames * 2, '\0');
  // Only the high byte of each little-endian sample is set, and its sign flips after 20 frames.
  // The result is a square wave between -8192 and 8192 with a period of 40 frames, about 551 Hz.
  for (std::uint32_t i = 0; i < frames; ++i) data[i * 2 + 1] = static_cast<char>((i / 20) % 2 ? 0x20 : 0xE0);
  // WAV numbers are little-endian, so the lowest byte comes first whatever the byte order of the
  // host.
  auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  // The RIFF size counts what follows it: 36 bytes of headers plus 4410 of data, 4446 here. The
  // format block then gives PCM, one channel, the rate, bytes per second, 2 bytes a frame and 16
  // bits.
  return "RIFF" + u32(36 + static_cast<std::uint32_t>(data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
         u32(rate) + u32(rate * 2) + u16(2) + u16(16) + "data" + u32(static_cast<std::uint32_t>(data.size())) + data;
}

// Holds what the tests share: a way to run the dialog under a driver, a canned answer for message
// boxes and a copy of the last box shown.
class SettingsDialogTest : public ShellTest {
 protected:
  // The check for the background-voice archive and the remembered tab outlive a dialog, so both
  // are reset here. Otherwise the result of a test would depend on the one before it.
  void SetUp() override {
    ShellTest::SetUp();
    InstallFilePathTables();
    DefaultVolumes();
    ResetBackVoiceCheck();
    SetRememberedSettingsTab(0);
  }
  // HostOpensTabsAndSwapsPages swaps in its own page handlers, which refer to a local variable of
  // that test. The real templates and handlers must be back before another dialog opens.
  void TearDown() override {
    SetSettingsPage(41011, &SystemInfoPageTemplate(), &SystemInfoPageProc);
    SetSettingsPage(41014, &OtherPageTemplate(), &OtherPageProc);
    SetSettingsPage(41013, &MessagePageTemplate(), &MessagePageProc);
    SetSettingsPage(41015, &VoicePageTemplate(), &VoicePageProc);
    DefaultVolumes();
    ApplyChannelVolumes();
    ShellTest::TearDown();
  }
  // Runs the dialog of the command with the driver; the messages pumped after.
  std::vector<sys::UINT> Open(unsigned command, std::function<void(sys::Dialog&)> driver) {
    // The same driver is called for the settings dialog and for a box opened on top of it, so the
    // template number tells them apart: 113 is the settings dialog, and anything else is taken for
    // a message box. The box is answered from box_answer at that moment, so a test sets it before
    // calling Open.
    sys::SetDialogDriver([this, driver](sys::Dialog& d) {
      if (d.model().template_id == 113) {
        driver(d);
        return;
      }
      asked = d.model();  // a message box: the test's answer
      d.Click(box_answer);
    });
    OpenSettingsDialog(command);
    // The driver refers to locals of the test, so it is removed as soon as the dialog has closed.
    // Pump then returns the messages the closing left in the queue.
    sys::SetDialogDriver(nullptr);
    return Pump();
  }
  // Creates the folders on the way, as an output stream does not. Binary mode keeps the bytes of a
  // WAV file unchanged.
  void WriteProgramFile(const std::string& relative, const std::string& bytes) {
    const std::filesystem::path file = root.path() / "program" / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  // No by default, so a test that wants the reset to happen has to say so.
  int box_answer = sys::IDNO;
  sys::DialogModel asked;
  // Gives an empty string when the tab control is missing or nothing is selected, so a wrong state
  // shows up as a failed comparison instead of an index out of range.
  static std::string TabLabel(sys::Dialog& d) {
    const sys::Control* tab = d.Item(kSettingsTabControl);
    return tab && tab->selection >= 0 ? tab->items[static_cast<std::size_t>(tab->selection)] : "";
  }
};

// Each function key opens the dialog on its tab through the window's own
// keys; every page is drawn by the offscreen path and matches its golden
// picture.
TEST_F(SettingsDialogTest, FunctionKeysOpenEachPage) {
  FixedMachine machine;
  FixedEnvironment environment(machine);
  // No sound device from an earlier test in the picture.
  auto& sound_devices = const_cast<std::vector<SoundDeviceRecord>&>(SoundDeviceRecords());
  const std::vector<SoundDeviceRecord> kept = sound_devices;
  sound_devices.clear();
  ShellPartsService real;
  services().shell = &real;
  CommandRecorder top;
  testsupport::EventInjector keys(window);
  std::vector<std::string> seen;
  int drew = 0;
  sys::SetDialogDriver([&](sys::Dialog& d) {
    // An ASSERT in this callback leaves only the callback, not the test. The counter drew is
    // raised on its last line, so the check for 5 after the loop shows that each page got through.
    if (d.model().template_id != 113) return;
    seen.push_back(TabLabel(d));
    sys::Dialog* page = CurrentSettingsPage();
    struct Built {
      const char* label;
      int template_id;
      const char* golden;
    };
    // Pairs each tab label with the template its page must have and the picture it must match. The
    // page is looked up by the label shown, so the order of the keys does not matter here.
    const Built built[] = {{"サウンド", 126, "data/app/golden/settings-sound"},
                           {"メッセージ", 119, "data/app/golden/settings-message"},
                           {"ボイス", 131, "data/app/golden/settings-voice"},
                           {"その他", 115, "data/app/golden/settings-other"},
                           {"動作環境", 117, "data/app/golden/settings-system"}};
    const Built* which = nullptr;
    for (const Built& b : built) {
      if (TabLabel(d) == b.label) which = &b;
    }
    ASSERT_NE(which, nullptr);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->model().template_id, which->template_id);
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(sys::DrawDialogOffscreen(d, &pixels, &w, &h));
    EXPECT_EQ(w, 600);
    EXPECT_EQ(h, 500);
    // A picture of one flat colour has a single entry in this set, so a failed drawing is told
    // apart from one that merely differs from the golden picture.
    std::set<std::uint32_t> colours(pixels.begin(), pixels.end());
    EXPECT_GT(colours.size(), 8u) << "not a blank picture";
    EXPECT_TRUE(testsupport::MatchesGolden(which->golden, pixels, static_cast<std::uint32_t>(w),
                                           static_cast<std::uint32_t>(h), {.tolerance = 24}));
    ++drew;
  });
  const SDL_Keycode fkeys[] = {SDLK_F7, SDLK_F8, SDLK_F9, SDLK_F10, SDLK_F11};
  int settings_messages = 0;
  for (SDL_Keycode key : fkeys) {
    keys.Press(key);
    // Pump runs after each key and delivers it to the window, which opens the dialog, runs the
    // driver and closes again before the next key is pressed.
    for (sys::UINT m : Pump()) settings_messages += m == WM_GAME_SETTINGS;
  }
  sys::SetDialogDriver(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"動作環境", "サウンド", "メッセージ", "その他", "ボイス"}));
  EXPECT_EQ(drew, 5);
  sound_devices = kept;
  EXPECT_EQ(settings_messages, 5) << "every close posts 1046";
  EXPECT_EQ(DialogNesting(), 0);
}

// A page another tab brings must not show the first page's picture: the
// offscreen path draws the live page.
TEST_F(SettingsDialogTest, OffscreenPictureFollowsThePage) {
  std::vector<std::uint32_t> sound, other;
  Open(41012, [&](sys::Dialog& d) {
    int w = 0, h = 0;
    ASSERT_TRUE(sys::DrawDialogOffscreen(d, &sound, &w, &h));
    // Tab 3, counted from 0, is the page that command 41014 opens.
    d.Choose(kSettingsTabControl, 3);
    ASSERT_TRUE(sys::DrawDialogOffscreen(d, &other, &w, &h));
  });
  ASSERT_EQ(sound.size(), other.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < sound.size(); ++i) {
    // Compares the three low bytes of each pixel one at a time and leaves out the top byte. The
    // break counts a pixel once even when several of its channels differ.
    for (int shift = 0; shift < 24; shift += 8) {
      const int a = static_cast<int>(sound[i] >> shift & 0xFF), b = static_cast<int>(other[i] >> shift & 0xFF);
      if (std::abs(a - b) > 24) {
        ++differ;
        break;
      }
    }
  }
  // The dialog has 600 x 500 = 300000 pixels, so one in sixty must differ by more than the 24 that
  // the golden comparison tolerates.
  EXPECT_GT(differ, 5000u) << "another page is another picture";
}

// Replaces two pages with recorders to see when the host creates and destroys them, then checks
// the remembered tab and the ways to close.
TEST_F(SettingsDialogTest, HostOpensTabsAndSwapsPages) {
  std::vector<std::string> events;
  static const sys::DialogModel kPage = [] {
    sys::DialogModel m;
    m.template_id = 115;
    m.width = 100;
    m.height = 100;
    return m;
  }();
  auto page = [&events](const std::string& name) {
    return [&events, name](sys::Dialog&, sys::UINT message, sys::WPARAM, sys::LPARAM) -> sys::INT_PTR {
      // Creation and destruction are logged by name in one list, so the test can check their order
      // across both pages.
      if (message == sys::WM_INITDIALOG) events.push_back("create " + name);
      if (message == sys::WM_DESTROY) events.push_back("destroy " + name);
      return 0;
    };
  };
  SetSettingsPage(41014, &kPage, page("other"));
  SetSettingsPage(41011, &kPage, page("system"));

  std::string first;
  Open(41014, [&](sys::Dialog& d) { first = TabLabel(d); });
  EXPECT_EQ(first, "その他");
  Open(41011, [&](sys::Dialog& d) {
    first = TabLabel(d);
    events.push_back("-- change");
    d.Choose(kSettingsTabControl, 3);
  });
  EXPECT_EQ(first, "動作環境");
  // Only the page in view exists: the old one is destroyed before the new one is created, and
  // closing destroys the last. The system page is not created for the first dialog, which opens on
  // the other tab.
  EXPECT_EQ(events, (std::vector<std::string>{"create other", "destroy other", "create system", "-- change",
                                              "destroy system", "create other", "destroy other"}));
  // The remembered tab survives closing.
  EXPECT_EQ(RememberedSettingsTab(), 3);

  // Closing posts 1046 even when nothing changed; Escape and the close box
  // close too; the script operation opens on the sound tab.
  for (int how = 0; how < 3; ++how) {
    const std::vector<sys::UINT> seen = Open(41013, [how](sys::Dialog& d) {
      if (how == 0) d.Click(1);
      if (how == 1) d.PressEscape();
      if (how == 2) d.CloseBox();
      EXPECT_TRUE(d.ended());
    });
    // Exactly one message for each way of closing: two would mean that a closing path posts it
    // twice.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), WM_GAME_SETTINGS), 1) << how;
  }
  sys::SetDialogDriver([&first](sys::Dialog& d) { first = TabLabel(d); });
  OpenConfigOperation();
  sys::SetDialogDriver(nullptr);
  EXPECT_EQ(first, "サウンド");
  EXPECT_EQ(DialogNesting(), 0);
}

// The reset button asks first. The fixture answers No, and the box must also have No as its
// default button.
TEST_F(SettingsDialogTest, ResetQuestion) {
  MasterVolume = 40;
  Open(41012, [](sys::Dialog&) { CurrentSettingsPage()->Click(1248); });
  EXPECT_EQ(asked.text, "このページの設定を全て初期設定に戻しますか？");
  EXPECT_EQ(asked.caption, "確認");
  ASSERT_EQ(asked.buttons.size(), 2u);
  EXPECT_EQ(asked.buttons[0].id, sys::IDYES);
  EXPECT_EQ(asked.buttons[1].id, sys::IDNO);
  EXPECT_EQ(asked.default_id, sys::IDNO);
  EXPECT_EQ(MasterVolume, 40) << "No keeps the page";
}

// Music is linear: master x music, so 50 x 35 = 1750 of 10000. Sounds multiply the two as gains
// and convert the product, so 50 % of 95 % gives GainToVolume(0.475). Either mute gives 0, and so
// does a sound at 1 % of 1 %.
TEST_F(SettingsDialogTest, ChannelLevels) {
  struct Case {
    int master, music, sound;
    int master_mute, own_mute;
    int music_level, sound_level;
  };
  const Case cases[] = {
      {100, 35, 95, 0, 0, 3500, 9927},
      {50, 35, 95, 0, 0, 1750, GainToVolume(0.475)},
      {1, 35, 1, 0, 0, 35, 0},
      {100, 35, 95, 1, 0, 0, 0},
      {100, 35, 95, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    MasterVolume = c.master;
    MusicVolume = c.music;
    SoundVolume = c.sound;
    MasterMute = c.master_mute;
    MusicMute = SoundMute = c.own_mute;
    EXPECT_EQ(ComputeMusicVolume(), c.music_level) << c.master << "/" << c.music;
    EXPECT_EQ(ComputeSoundVolume(), c.sound_level) << c.master << "/" << c.sound;
  }
}

// The number field, the slider, the setting and the channel level must follow each other,
// whichever control is used. Control 1237 is the music number and 1236 its slider; 1233 and 1232
// are the same pair for the master.
TEST_F(SettingsDialogTest, NumberFieldsAndMutes) {
  Open(41012, [](sys::Dialog&) {
    sys::Dialog& page = *CurrentSettingsPage();
    EXPECT_EQ(page.ItemText(1237), "35");
    EXPECT_EQ(page.Position(1236), 35);
    // 150 is cut to 100, and the cut value goes back into the field and on to the slider.
    EXPECT_TRUE(page.Type(1237, "150"));
    EXPECT_EQ(MusicVolume, 100);
    EXPECT_EQ(page.ItemText(1237), "100");
    EXPECT_EQ(page.Position(1236), 100);
    EXPECT_EQ(MusicChannelLevel, 10000);
    EXPECT_TRUE(page.Type(1237, ""));
    EXPECT_EQ(page.ItemText(1237), "100") << "no digits: the value comes back";
    EXPECT_EQ(MusicVolume, 100);
    EXPECT_TRUE(page.Scroll(1232, 50));
    EXPECT_EQ(MasterVolume, 50);
    EXPECT_EQ(page.ItemText(1233), "50");
    EXPECT_EQ(MusicChannelLevel, 5000) << "the master recomputes the channels under it";
    // The master mute silences every row.
    EXPECT_TRUE(page.Click(1231));
    EXPECT_EQ(MasterMute, 1);
    EXPECT_EQ(MusicChannelLevel, 0);
    EXPECT_EQ(EffectChannelLevel, 0);
    // The rows under the master are also disabled while it is muted, and enabled again when the
    // mute is lifted.
    EXPECT_FALSE(page.Item(1236)->enabled);
    EXPECT_FALSE(page.Item(1241)->enabled);
    EXPECT_TRUE(page.Click(1231));
    EXPECT_TRUE(page.Item(1236)->enabled);
  });
  EXPECT_EQ(Stored("MusicVolume"), 100u);
  EXPECT_EQ(Stored("MasterVolume"), 50u);
  // 0xDEADBEEF stands for a value that is not in the store.
  EXPECT_EQ(Stored("SoundVolume"), 0xDEADBEEFu) << "an untouched default is not written";
}

// Yes to the reset question removes the stored values at once, while the dialog is still open, and
// shows the defaults. Closing must not write them back.
TEST_F(SettingsDialogTest, ResetDeletesTheValues) {
  const char* const names[] = {"MasterVolume", "SoundVolume", "MusicVolume", "VoiceVolume",
                               "BackVolume",   "MasterMute",  "SoundMute",   "MusicMute",
                               "VoiceMute",    "BackMute",    "VoicePower"};
  // Each setting starts away from its default, both in the store and in memory, so a name the
  // reset left out would be noticed.
  for (const char* name : names) WriteRegistryDword("main", name, 1);
  MasterVolume = MusicVolume = SoundVolume = VoiceVolume = BackVolume = 1;
  MasterMute = SoundMute = MusicMute = VoiceMute = BackMute = VoiceBoostSetting = 1;
  VoiceBoostGain = 3.0f;
  box_answer = sys::IDYES;
  Open(41012, [&](sys::Dialog&) {
    sys::Dialog& page = *CurrentSettingsPage();
    EXPECT_EQ(page.IsChecked(1247), 1);
    page.Click(1248);
    for (const char* name : names) EXPECT_EQ(Stored(name), 0xDEADBEEFu) << name;
    EXPECT_EQ(page.IsChecked(1247), 0);
    EXPECT_EQ(page.ItemText(1241), "95");
  });
  EXPECT_EQ(MasterVolume, 100);
  EXPECT_EQ(MusicVolume, 35);
  EXPECT_EQ(SoundVolume, 95);
  EXPECT_EQ(MasterMute + SoundMute + MusicMute + VoiceMute + BackMute + VoiceBoostSetting, 0);
  EXPECT_EQ(VoiceBoostGain, 2.0f);
  for (const char* name : names) EXPECT_EQ(Stored(name), 0xDEADBEEFu) << name << ": closing writes no default";
}

// Without the archive the fifth row is hidden and the others spread into its space: the sliders
// 1236, 1240 and 1246 move down by 16, 32 and 48 pixels, while the master's 1232 stays.
TEST_F(SettingsDialogTest, RowsWithoutBackVoices) {
  struct Row {
    int id, dy;
  };
  const Row rows[] = {{1386, 8}, {1385, 16}, {1236, 16}, {1384, 32}, {1240, 32}, {1383, 48}, {1246, 48}, {1232, 0}};
  Open(41012, [&](sys::Dialog&) {
    sys::Dialog& page = *CurrentSettingsPage();
    for (int id : {1382, 1250, 1252, 1254, 1256}) EXPECT_FALSE(page.Item(id)->visible) << id;
    for (const Row& r : rows) {
      const sys::ControlModel* model = nullptr;
      for (const sys::ControlModel& c : SoundPageTemplate().controls) {
        if (c.id == r.id) model = &c;
      }
      ASSERT_NE(model, nullptr);
      // Positions are in dialog units, so the distance from the template is converted to pixels
      // before it is compared.
      EXPECT_EQ((page.Item(r.id)->y - model->y) * sys::kDialogUnitPixels, r.dy) << r.id;
    }
  });
  // With the archive the fifth row stays where it is.
  WriteProgramFile("backvoice.pak", "x");
  // The check has to be reset after the file is written, since the dialog above already ran it
  // without the archive.
  ResetBackVoiceCheck();
  Open(41012, [&](sys::Dialog&) {
    sys::Dialog& page = *CurrentSettingsPage();
    EXPECT_TRUE(page.Item(1252)->visible);
    EXPECT_EQ(page.Item(1236)->y, 36);
  });
}

// The dummy audio device: the preview sample while dragging, the level
// applied to every buffer of the group.
TEST_F(SettingsDialogTest, SliderPreviews) {
  // The files must be there before the dialog opens: the preview is loaded from the first, and the
  // background-voice slider used below is hidden without the second.
  WriteProgramFile("sound/se076.wav", TinyWav());
  WriteProgramFile("backvoice.pak", "x");
  sys::SetAudioManualPull(true);
  ASSERT_EQ(DirectSound::Initialize(window), sys::S_OK);
  DirectSound* ds = DirectSound::Instance();
  ASSERT_NE(ds, nullptr);
  // A voice already playing in group 2.
  DSSound* voice = nullptr;
  const sys::PCMWAVEFORMAT format{sys::WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16};
  const std::vector<std::uint8_t> silence(4410, 0);
  ASSERT_EQ(DirectSound::CreateBuffer(&voice, 0, &format, silence.data(), 4410), sys::S_OK);
  // The group decides which channel level applies to a buffer, and the percentage scales that
  // level for this buffer alone.
  voice->group = 2;
  voice->percentage = 50;
  ApplyChannelVolumes();

  Open(41012, [&](sys::Dialog&) {
    sys::Dialog& page = *CurrentSettingsPage();
    // Searches the live buffer list anew on each call, so a released preview is no longer found.
    auto group = [ds](int g) {
      std::vector<DSSound*> found;
      for (DSSound* s : ds->buffers) {
        if (s->group == g) found.push_back(s);
      }
      return found;
    };
    // Drag moves the thumb and keeps it held; Scroll further down is the release at the final
    // position.
    EXPECT_TRUE(page.Drag(1240, 60));
    const std::vector<DSSound*> playing = group(1);
    ASSERT_EQ(playing.size(), 1u) << "se076 plays while the thumb is held";
    // Levels run from 0 to 10000 while DirectSound volumes run from -10000 to 0, hence the
    // subtraction: a full level of 10000 becomes 0, no attenuation.
    EXPECT_EQ(playing[0]->current_volume, EffectChannelLevel - 10000);
    EXPECT_TRUE(page.Drag(1240, 30));
    EXPECT_EQ(group(1).size(), 1u) << "one preview while dragging";
    EXPECT_EQ(group(1)[0]->current_volume, ComputeSoundVolume() - 10000);
    EXPECT_TRUE(page.Scroll(1240, 30));
    EXPECT_TRUE(group(1).empty()) << "released: the preview stops";

    // The background-voice slider plays nothing but re-applies its level.
    const std::size_t before = ds->buffers.size();
    EXPECT_TRUE(page.Drag(1252, 40));
    EXPECT_EQ(ds->buffers.size(), before);
    // Half of the channel level, as the buffer's percentage is 50, and then the same shift by
    // 10000.
    EXPECT_EQ(voice->current_volume, 50 * ComputeBackVolume() / 100 - 10000);
    EXPECT_TRUE(page.Scroll(1252, 40));
  });
  // The buffer goes before the device that it was created on.
  sound_buffer_release(voice);
  DirectSound::Shutdown();
  sys::SetAudioManualPull(false);
}

}  // namespace VARUNE_TEST_NS
}  // namespace apptest
