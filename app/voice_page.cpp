/*
 * Runs the voice settings page and the small volume window it opens, on top of the speaker table
 * owned by the story service. A speaker's state is one number, the volume plus two off bits, kept
 * both in the table row and in the registry. Handlers change the row, write it, and then let
 * UpdateSpeakerRow redraw from the registry, so the write has to come before the redraw. The
 * volume window edits a block on the page handler's stack and plays a looping sample through one
 * preview slot; its result counts when it ends with 1.
 */
#include "app/voice_page.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "app/dialog_mode.h"
#include "app/message_page.h"
#include "app/services.h"
#include "app/settings.h"
#include "app/settings_dialog.h"
#include "platform/file_path.h"
#include "platform/program_info.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "sys/codepage.h"
#include "sys/main_window.h"
#include "vlib/sound_table.h"

namespace varune::app {

namespace detail_voice_page {

using Rows = std::vector<StoryService::SpeakerRow>;

Rows* Table() { return services().story->speaker_table(); }

// The rows up to the terminating one (control id 0).
int RowCount() {
  // A null table counts as empty, and the row with control id 0 ends the count even if more rows
  // follow: ids 1191, 1034, 0 give 2.
  Rows* rows = Table();
  if (!rows) return 0;
  int n = 0;
  for (const StoryService::SpeakerRow& r : *rows) {
    if (r.control == 0) break;
    ++n;
  }
  return n;
}

// Null for an index outside the counted rows, so the -1 of RowOfControl can be passed straight in.
// The pointer leads into the service's own vector, so writes through it change the speaker's live
// state.
StoryService::SpeakerRow* Row(int i) {
  return i >= 0 && i < RowCount() ? &(*Table())[static_cast<std::size_t>(i)] : nullptr;
}

int RowOfControl(int control) {
  for (int i = 0; i < RowCount(); ++i) {
    if ((*Table())[static_cast<std::size_t>(i)].control == control) return i;
  }
  return -1;
}

// Both switches start at 1, so a gender with nothing stored counts as on.
void ReadSwitches(int* male, int* female) {
  *male = 1;
  *female = 1;
  ReadSettingInt("voice", "male", male);
  ReadSettingInt("voice", "female", female);
}

void WriteRow(const StoryService::SpeakerRow& row) { WriteRegistryDword("voice", row.name.c_str(), row.value); }

// The bulk changes of the page write just the rows that pass this test, because a stored value is
// what takes a hidden speaker out of the masked display.
bool RowStored(const StoryService::SpeakerRow& row) { return RegistryValueExists("voice", row.name.c_str()) != 0; }

struct Tip {
  int control;
  const char* text;
};
const Tip kTips[] = {
    {kMaleSwitch, "男性陣全ての音声をON/OFFします。"},
    {kFemaleSwitch, "女性陣全ての音声をON/OFFします。"},
    {kVoiceSkipBox, "シナリオパートで次のメッセージへ進めるときに、\r\n再生中の音声を止め、次の音声を聞き取りやすくします。"},
    {kVoiceResetButton, ""},
    {1350, "一部の音声がバックグラウンドで再生され続けます。"},
    {2, "ウィンドウを閉じてゲームに戻ります。"},
};

// The single preview slot of the volume window.
DSSound* g_preview = nullptr;

// Does nothing when the slot is empty, so each way out of the volume window may call it. The slot
// is cleared before the release, so it never holds a released buffer.
void StopPreview() {
  if (!g_preview) return;
  DSSound* old = g_preview;
  g_preview = nullptr;
  if (DirectSound::Instance()) sound_buffer_release(old);
}

void ApplyPreviewVolume(int volume) {
  if (!g_preview || !DirectSound::Instance()) return;
  // DirectSound counts volume in hundredths of a decibel from -10000 to 0, so a channel level of
  // 10000 gives 0, full volume. At 100 percent the level stays as it is; 50 hands attenuate the
  // factor 0.5.
  std::int32_t target = VoiceChannelLevel - 10000;
  if (volume < 100) target = sound::attenuate(target, volume / 100.0);
  std::lock_guard<std::recursive_mutex> guard(SoundLock());
  g_preview->SetVolume(target);
}

void StartPreview(int row) {
  // Dragging calls this again and again; a preview that already runs is kept, so the sound does
  // not start over at each step.
  if (g_preview || !DirectSound::Instance()) return;
  const char* sample = SpeakerPreviewSample(row);
  if (!*sample) return;
  const char* path = GetFilePath(CurrentDataPathTable, 11, sample);
  DSSound* made = nullptr;
  const float gain = VoiceBoostSetting ? 2.0f : 1.0f;
  if (path && sys::SUCCEEDED(DirectSound::CreateWaveBuffer(path, &made, 0x80, 0, gain)) && made) {
    // The slot is filled only once a buffer exists, so a failed creation leaves it empty and the
    // next drag step tries again.
    g_preview = made;
    made->Play(sys::DSBPLAY_LOOPING);
  }
}

// The window's number: unsigned, no number counts as 0.
int ReadNumber(const std::string& text) {
  // The cap keeps a long run of digits from overflowing. "12a" gives 12 and an empty text 0. 250
  // stays 250 here, as the limit of 100 is passed to SyncSliderEdit by the caller.
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    v = std::min(v * 10 + (c - '0'), 1000000L);
  }
  return static_cast<int>(v);
}

// Empty when the page, the row or its check box is missing; otherwise the text the box shows now,
// which becomes the volume window's caption.
std::string CheckText(sys::Dialog* page, int row) {
  const StoryService::SpeakerRow* r = Row(row);
  if (!page || !r || !page->Item(r->control)) return "";
  return page->ItemText(r->control);
}

}  // namespace detail_voice_page

namespace vp = detail_voice_page;

// Changes the row in memory alone; the callers write it. A volume of 150 with on false and the
// gender on becomes 100 + 65536 = 65636. An unknown control id is ignored.
void SetSpeakerVoice(int control, int volume, bool on) {
  StoryService::SpeakerRow* row = vp::Row(vp::RowOfControl(control));
  if (!row) return;
  int male = 1, female = 1;
  vp::ReadSwitches(&male, &female);
  const int gender_on = row->gender ? female : male;
  row->value = static_cast<std::uint32_t>(std::clamp(volume, 0, 100)) | (on ? 0u : kSpeakerOff) |
               (gender_on ? 0u : kSpeakerGenderOff);
}

void UpdateSpeakerRow(sys::Dialog& page, int i, int male_on, int female_on) {
  const StoryService::SpeakerRow* row = vp::Row(i);
  if (!row) return;
  std::uint32_t value = 100;
  // Read from the registry and not from row->value, so a change shows only after WriteRow. With
  // nothing stored the speaker shows 100 percent and counts as on.
  const bool absent = !ReadSettingDword("voice", row->name.c_str(), &value);
  if (absent) value = 100;
  const int button = kSpeakerButtonBase + i;
  char text[32];
  std::snprintf(text, sizeof(text), "%d %%", static_cast<int>(static_cast<std::int16_t>(value & 0xFFFF)));
  page.SetItemText(button, text);
  // A hidden speaker with no stored value stays masked: the name is replaced and both controls are
  // locked, so the volume window cannot be opened for it either.
  if (absent && row->hidden) {
    page.SetItemText(row->control, "？？？");
    page.EnableItem(button, false);
    page.EnableItem(row->control, false);
    page.CheckButton(row->control, 1);
    return;
  }
  const int gender_on = row->gender ? female_on : male_on;
  // The volume button needs both switches on, the check box just the gender switch, so that a
  // speaker turned off can be turned on again.
  page.EnableItem(button, gender_on && (value & kSpeakerOff) == 0);
  page.EnableItem(row->control, gender_on != 0);
  page.CheckButton(row->control, (value & kSpeakerOff) == 0 ? 1 : 0);
}

const sys::DialogModel& VoicePageTemplate() {
  static const sys::DialogModel model = [] {
    sys::DialogModel m;
    m.template_id = 131;
    m.width = 280;
    m.height = 196;
    m.x = 4;
    m.y = 16;
    using K = sys::ControlKind;
    std::vector<sys::ControlModel>& c = m.controls;
    c.push_back({1382, K::GroupBox, "音声", 8, 4, 264, 38, 0});
    c.push_back({kMaleSwitch, K::CheckBox, "男性", 16, 16, 60, 10, 0});
    c.push_back({kFemaleSwitch, K::CheckBox, "女性", 86, 16, 60, 10, 0});
    c.push_back({kVoiceSkipBox, K::CheckBox, "メッセージを進めるとき、音声を止める", 16, 28, 200, 10, 0});
    c.push_back({1383, K::GroupBox, "キャラクター別", 8, 48, 264, 70, 0});
    c.push_back({1191, K::CheckBox, " その他（男性）", 16, 62, 160, 12, 0});
    c.push_back({1034, K::CheckBox, "ミカ", 16, 80, 160, 12, 0});
    c.push_back({1192, K::CheckBox, " その他（女性）", 16, 98, 160, 12, 0});
    c.push_back({kVoiceResetButton, K::Button, kResetButton, 140, 172, 132, 16, 0});
    return m;
  }();
  return model;
}

sys::INT_PTR VoicePageProc(sys::Dialog& page, sys::UINT message, sys::WPARAM wparam, sys::LPARAM) {
  switch (message) {
    case sys::WM_INITDIALOG: {
      sys::EmbedTabPage(page);
      page.CheckButton(kVoiceSkipBox, VoiceSkip ? 1 : 0);
      int male = 1, female = 1;
      vp::ReadSwitches(&male, &female);
      page.CheckButton(kMaleSwitch, male ? 1 : 0);
      page.CheckButton(kFemaleSwitch, female ? 1 : 0);
      const float s = GetDpiScale(nullptr).y;
      // 4 and 48 are pixels at scale 1; the division brings them to the dialog units of the
      // template.
      const int gap = static_cast<int>(s * 4.0) / sys::kDialogUnitPixels;
      const int width = static_cast<int>(s * 48.0) / sys::kDialogUnitPixels;
      for (int i = 0; i < vp::RowCount(); ++i) {
        const StoryService::SpeakerRow& row = *vp::Row(i);
        sys::Control* box = page.Item(row.control);
        if (!box) continue;
        // Copied before UpdateSpeakerRow can mask the name, so the tooltips carry the template's
        // label.
        const std::string label = box->text;
        char tip[600];
        std::snprintf(tip, sizeof(tip), "%sの音声をON/OFFします。", label.c_str());
        AttachTooltip(page, row.control, tip);
        // The button takes the right end of the check box, which then shrinks to make room. With a
        // box at 16, 160 wide, a button of 24 and a gap of 2, the button starts at 152 and the box
        // keeps 134.
        const sys::ControlModel button{kSpeakerButtonBase + i, sys::ControlKind::Button, "",
                                       box->x + box->width - width, box->y, width, box->height, 0};
        if (page.CreateItem(button, row.control)) {
          std::snprintf(tip, sizeof(tip), "%sの音量を調整します。", label.c_str());
          AttachTooltip(page, kSpeakerButtonBase + i, tip);
          // Looked up again, so that nothing depends on the earlier pointer staying good while
          // CreateItem adds a control.
          box = page.Item(row.control);
          box->width = std::max(0, box->width - width - gap);
        }
        UpdateSpeakerRow(page, i, male, female);
      }
      for (const vp::Tip& t : vp::kTips) {
        if (page.Item(t.control)) AttachTooltip(page, t.control, t.text);
      }
      return 1;
    }
    case sys::WM_COMMAND: {
      const int id = static_cast<int>(sys::LOWORD(wparam));
      if (sys::HIWORD(wparam) != sys::BN_CLICKED) return 0;
      int male = 1, female = 1;
      vp::ReadSwitches(&male, &female);
      if (const int i = vp::RowOfControl(id); i >= 0) {
        StoryService::SpeakerRow& row = *vp::Row(i);
        // Bit 16 alone changes, so the volume and the gender bit survive: 80 turned off becomes
        // 65616, and 80 again when turned on.
        row.value = page.IsChecked(id) ? row.value & ~kSpeakerOff : row.value | kSpeakerOff;
        vp::WriteRow(row);
        UpdateSpeakerRow(page, i, male, female);
        return 1;
      }
      if (id >= kSpeakerButtonBase && id < kSpeakerButtonBase + vp::RowCount()) {
        const int i = id - kSpeakerButtonBase;
        StoryService::SpeakerRow& row = *vp::Row(i);
        // The window works on this copy, so leaving it by anything but OK keeps the row as it was.
        SpeakerVolumeBlock block{&page, i, static_cast<std::uint8_t>((row.value & kSpeakerOff) == 0),
                                 static_cast<int>(static_cast<std::int16_t>(row.value & 0xFFFF))};
        if (sys::DialogBoxParam(SpeakerVolumeTemplate(), sys::MainWindow(), &SpeakerVolumeProc,
                                reinterpret_cast<sys::LPARAM>(&block)) == 1) {
          SetSpeakerVoice(row.control, block.volume, block.on != 0);
          vp::WriteRow(row);
          UpdateSpeakerRow(page, i, male, female);
        }
        return 1;
      }
      if (id == kMaleSwitch || id == kFemaleSwitch) {
        male = page.IsChecked(kMaleSwitch) ? 1 : 0;
        female = page.IsChecked(kFemaleSwitch) ? 1 : 0;
        WriteRegistryDwordIfChanged("voice", "male", static_cast<std::uint32_t>(male), 1);
        WriteRegistryDwordIfChanged("voice", "female", static_cast<std::uint32_t>(female), 1);
        const std::uint8_t clicked_female = id == kFemaleSwitch ? 1 : 0;
        const int on = clicked_female ? female : male;
        for (int i = 0; i < vp::RowCount(); ++i) {
          StoryService::SpeakerRow& row = *vp::Row(i);
          if ((row.gender != 0) != (clicked_female != 0)) continue;
          // Bit 17 is kept apart from bit 16, so a speaker's own switch comes back as it was when
          // the gender is turned on again.
          row.value = on ? row.value & ~kSpeakerGenderOff : row.value | kSpeakerGenderOff;
          // A speaker with nothing stored stays so, for a write would unmask a hidden one.
          if (vp::RowStored(row)) vp::WriteRow(row);
          UpdateSpeakerRow(page, i, male, female);
        }
        return 1;
      }
      if (id == kVoiceResetButton) {
        if (!AskResetPage(page)) return 1;
        VoiceSkip = 0;
        page.CheckButton(kVoiceSkipBox, 0);
        DeleteRegistryValue(HKEY_CURRENT_USER, "main", "VoiceSkip");
        // The switches go before the loop, because SetSpeakerVoice reads them again and would
        // otherwise set bit 17 for a gender that was off.
        DeleteRegistryValue(HKEY_CURRENT_USER, "voice", "male");
        DeleteRegistryValue(HKEY_CURRENT_USER, "voice", "female");
        page.CheckButton(kMaleSwitch, 1);
        page.CheckButton(kFemaleSwitch, 1);
        for (int i = 0; i < vp::RowCount(); ++i) {
          StoryService::SpeakerRow& row = *vp::Row(i);
          SetSpeakerVoice(row.control, 100, true);
          if (vp::RowStored(row)) vp::WriteRow(row);
          UpdateSpeakerRow(page, i, 1, 1);
        }
        return 1;
      }
      return 0;
    }
    case sys::WM_DESTROY:
      // This box is saved when the page goes away, unlike the speaker and gender switches, which
      // are written at the click.
      VoiceSkip = page.IsChecked(kVoiceSkipBox) ? 1 : 0;
      WriteRegistryDwordIfChanged("main", "VoiceSkip", static_cast<std::uint32_t>(VoiceSkip), 0);
      return 1;
    default:
      return 0;
  }
}

const char* SpeakerPreviewSample(int row) {
  const StoryService::SpeakerRow* r = vp::Row(row);
  if (!r) return "";
  // The row's last voice comes first, then the default sample, except for a row with the pattern
  // "*". The pointer may lead into the map, so it holds until that entry changes or SaveVoiceMap
  // clears the map.
  if (std::map<int, std::string>* map = services().story->voice_map()) {
    const auto it = map->find(row);
    if (it != map->end() && !it->second.empty()) return it->second.c_str();
  }
  return r->pattern == "*" ? "" : kDefaultVoiceSample;
}

bool SpeakerPreviewPlaying() { return vp::g_preview != nullptr; }

const sys::DialogModel& SpeakerVolumeTemplate() {
  static const sys::DialogModel model = [] {
    sys::DialogModel m;
    m.template_id = 132;
    m.caption = "";
    m.width = 170;
    m.height = 46;
    using K = sys::ControlKind;
    std::vector<sys::ControlModel>& c = m.controls;
    c.push_back({kSpeakerSlider, K::TrackBar, "", 6, 6, 100, 14, 0});
    c.push_back({kSpeakerNumber, K::Edit, "", 110, 6, 24, 14, sys::CS_NUMBER});
    c.push_back({1391, K::Static, "%", 136, 8, 10, 10, 0});
    c.push_back({sys::IDOK, K::Button, "OK", 110, 26, 54, 14, sys::CS_DEFAULT, sys::DialogRole::Yes});
    m.default_id = sys::IDOK;
    m.cancel_id = sys::IDCANCEL;
    return m;
  }();
  return model;
}

sys::INT_PTR SpeakerVolumeProc(sys::Dialog& window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  // Null until WM_INITDIALOG stores the block, so the handlers that use it test it first.
  auto* block = static_cast<SpeakerVolumeBlock*>(window.user_data);
  switch (message) {
    case sys::WM_INITDIALOG: {
      block = reinterpret_cast<SpeakerVolumeBlock*>(lparam);
      window.user_data = block;
      if (!block) return 1;
      window.SetRange(kSpeakerSlider, 0, 100);
      window.SetPosition(kSpeakerSlider, block->volume);
      window.LimitText(kSpeakerNumber, 3);
      window.SetItemText(kSpeakerNumber, std::to_string(block->volume));
      const std::string label = vp::CheckText(block->page, block->row);
      window.SetCaption(label);
      char tip[600];
      if (!label.empty() || (vp::Row(block->row) && block->page && block->page->Item(vp::Row(block->row)->control))) {
        std::snprintf(tip, sizeof(tip), "%sの音量を調整します。", label.c_str());
      } else {
        std::snprintf(tip, sizeof(tip), "音声の音量を調整します。");
      }
      AttachTooltip(window, kSpeakerSlider, tip);
      AttachTooltip(window, kSpeakerNumber, tip);
      return 1;
    }
    case sys::WM_COMMAND: {
      const int id = static_cast<int>(sys::LOWORD(wparam));
      const unsigned code = sys::HIWORD(wparam);
      if (id == kSpeakerNumber && code == sys::EN_CHANGE && block) {
        SyncSliderEdit(window, kSpeakerSlider, kSpeakerNumber, &block->volume, vp::ReadNumber(window.ItemText(kSpeakerNumber)), 100);
        vp::ApplyPreviewVolume(block->volume);
        return 1;
      }
      if (id == sys::IDOK && code == sys::BN_CLICKED) {
        vp::StopPreview();
        window.End(1);
        return 1;
      }
      if (id == sys::IDCANCEL) {
        vp::StopPreview();
        window.End(0);
        return 1;
      }
      return 0;
    }
    case sys::WM_HSCROLL: {
      if (!block) return 0;
      SyncSliderEdit(window, kSpeakerSlider, kSpeakerNumber, &block->volume, window.Position(kSpeakerSlider), 100);
      // Read after SyncSliderEdit, which gets the address of the volume.
      const int v = block->volume;
      const unsigned code = sys::LOWORD(wparam);
      // Sent when the thumb is let go, so the sound lasts as long as the drag.
      if (code == sys::TB_THUMBPOSITION) {
        vp::StopPreview();
        return 1;
      }
      // Started before the volume is set, so that a new buffer gets the level too.
      if (code == sys::TB_THUMBTRACK) vp::StartPreview(block->row);
      vp::ApplyPreviewVolume(v);
      return 1;
    }
    case sys::WM_CLOSE:
      vp::StopPreview();
      window.End(0);
      return 1;
    default:
      return 0;
  }
}

void SaveVoiceMap() {
  std::map<int, std::string>* map = services().story->voice_map();
  if (!map) return;
  for (const auto& [key, text] : *map) {
    const StoryService::SpeakerRow* row = vp::Row(key);
    // A key that matches no row is not written, but the clear below drops it all the same.
    if (!row) continue;
    // The sample goes under a value of its own, apart from the speaker's number. The size counts
    // the closing zero, so "Ys00046" takes 8 bytes.
    const std::string name = "S_" + row->name;
    WriteRegistryValue(HKEY_CURRENT_USER, "voice", name.c_str(), sys::REG_SZ, text.c_str(),
                       static_cast<std::uint32_t>(text.size() + 1));
  }
  map->clear();
}

}  // namespace varune::app
