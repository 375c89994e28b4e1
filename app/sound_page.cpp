/*
 * Ties five volume channels to one settings page and to the global volume, mute and level
 * variables behind the game's sound. A dialog message is offered to the channels in turn; the one
 * that owns the control stores the new value, has its notifier recompute the playing level, then
 * brings its controls and the playing buffers into line. The master's notifier passes its changes
 * on to the other four. The channels are statics that outlive the page, so they must be attached
 * when it opens and detached when it closes. Closing also writes the settings to the registry.
 */
#include "app/sound_page.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "app/dialog_mode.h"
#include "app/settings_dialog.h"
#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/music.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "sys/message_queue.h"
#include "vlib/sound_table.h"

namespace varune::app {

namespace detail_sound_page {

constexpr int kVoicePowerBox = 1247;
constexpr int kResetPageButton = 1248;
constexpr unsigned kMusicVolumeMessage = 1027;

// The number in a field: digits only, at most 100; false without one.
bool ReadPercent(const std::string& text, int* value) {
  // Nine digits at most keep atoi within an int: 999999999 fits, while ten digits could overflow.
  // The cap comes afterwards, so "250" gives 100.
  if (text.empty() || text.size() > 9) return false;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
  }
  *value = std::min(std::atoi(text.c_str()), 100);
  return true;
}

int g_back_voice_pak = -1;  // -1: not asked yet

bool BackVoicePakExists() {
  // The disk is asked once and the answer kept until ResetBackVoiceCheck puts -1 back. A null path
  // counts as no file.
  if (g_back_voice_pak < 0) {
    const char* path = GetFilePath(CurrentDataPathTable, 0, "backvoice.pak");
    g_back_voice_pak = path && ResolveExistingPath(path) == 1 ? 1 : 0;
  }
  return g_back_voice_pak == 1;
}

// The master mute silences a channel without touching the channel's own flag, so lifting it brings
// back each channel's earlier state.
long Silenced(int own_mute) { return (MasterMute != 0 || own_mute != 0) ? 1 : 0; }

// Declared ahead because the notifiers call the channels while the channels are built from the
// notifiers.
volume_t& Master();
volume_t& Music();
se_volume_t& Effects();
se_volume_t& Voices();
se_volume_t& BackVoices();

// A master change makes the other four recompute their levels, and a master mute makes them enable
// or grey their controls again. Reset restores just the master's two variables; volume_t::reset
// sends the other two codes after it.
long MasterNotify(volume_t::notify_t code) {
  switch (code) {
    case volume_t::notify_t::changed:
      Music().notify(code);
      Effects().notify(code);
      Voices().notify(code);
      BackVoices().notify(code);
      return 0;
    case volume_t::notify_t::mute_changed:
      Music().sync_mute();
      Effects().sync_mute();
      Voices().sync_mute();
      BackVoices().sync_mute();
      return 0;
    case volume_t::notify_t::reset:
      MasterVolume = 100;
      MasterMute = 0;
      return 0;
    case volume_t::notify_t::silenced:
      return MasterMute != 0 ? 1 : 0;
    default:
      return 0;
  }
}

long MusicNotify(volume_t::notify_t code) {
  switch (code) {
    case volume_t::notify_t::changed:
      MusicChannelLevel = ComputeMusicVolume();
      // Without a music window the new level is just stored; with one it is also posted, so the
      // page does not wait for the music to follow.
      if (sys::HWND music = MusicWindow()) {
        sys::PostMessage(music, kMusicVolumeMessage, static_cast<sys::WPARAM>(MusicChannelLevel), 0);
      }
      return 0;
    case volume_t::notify_t::reset:
      MusicVolume = kDefaultMusicVolume;
      MusicMute = 0;
      return 0;
    case volume_t::notify_t::silenced:
      return Silenced(MusicMute);
    case volume_t::notify_t::level:
      return MusicChannelLevel;
    default:
      return 0;
  }
}

// Reset restores the settings but leaves EffectChannelLevel as it was, so a changed code must
// follow before the level code gives the new value. The silenced and level codes are queries and
// alter nothing.
long EffectsNotify(volume_t::notify_t code) {
  switch (code) {
    case volume_t::notify_t::changed:
      EffectChannelLevel = ComputeSoundVolume();
      varune::sound::reset_play_factors();
      return 0;
    case volume_t::notify_t::reset:
      SoundVolume = kDefaultSoundVolume;
      SoundMute = 0;
      return 0;
    case volume_t::notify_t::silenced:
      return Silenced(SoundMute);
    case volume_t::notify_t::level:
      return EffectChannelLevel;
    default:
      return 0;
  }
}

long VoicesNotify(volume_t::notify_t code) {
  switch (code) {
    case volume_t::notify_t::changed:
      VoiceChannelLevel = ComputeVoiceVolume();
      // The story's voices follow the voice channel, so both levels are set together.
      StoryVoiceLevel = VoiceChannelLevel;
      varune::sound::reset_play_factors();
      return 0;
    case volume_t::notify_t::reset:
      VoiceVolume = kDefaultVoiceVolume;
      VoiceMute = 0;
      return 0;
    case volume_t::notify_t::silenced:
      return Silenced(VoiceMute);
    case volume_t::notify_t::level:
      return VoiceChannelLevel;
    default:
      return 0;
  }
}

long BackVoicesNotify(volume_t::notify_t code) {
  switch (code) {
    case volume_t::notify_t::changed:
      BackVoiceChannelLevel = ComputeBackVolume();
      return 0;
    case volume_t::notify_t::reset:
      BackVolume = kDefaultBackVolume;
      BackMute = 0;
      return 0;
    case volume_t::notify_t::silenced:
      return Silenced(BackMute);
    case volume_t::notify_t::level:
      return BackVoiceChannelLevel;
    default:
      return 0;
  }
}

// Built on first use and kept to the end of the program. The ids go in as slider, number field,
// mute box and "％" label, which is not their numeric order: 1232, 1233, 1231, 1234.
volume_t& Master() {
  static volume_t channel(1232, 1233, 1231, 1234, &MasterVolume, &MasterMute, &MasterNotify);
  return channel;
}
volume_t& Music() {
  static volume_t channel(1236, 1237, 1235, 1238, &MusicVolume, &MusicMute, &MusicNotify);
  return channel;
}
se_volume_t& Effects() {
  static se_volume_t channel(1240, 1241, 1239, 1242, &SoundVolume, &SoundMute, &EffectsNotify, 1, "se076");
  return channel;
}
se_volume_t& Voices() {
  static se_volume_t channel(1244, 1245, 1243, 1246, &VoiceVolume, &VoiceMute, &VoicesNotify, 2, "Ys00046");
  return channel;
}
// Shares group 2 with Voices, so apply_preview on either channel sets the volume of the same
// buffers.
se_volume_t& BackVoices() {
  static se_volume_t channel(1252, 1254, 1250, 1256, &BackVolume, &BackMute, &BackVoicesNotify, 2, "");
  return channel;
}

// Master, music, sound effects, voices, background voices.
volume_t* Channels(int i) {
  switch (i) {
    case 0: return &Master();
    case 1: return &Music();
    case 2: return &Effects();
    case 3: return &Voices();
    case 4: return &BackVoices();
    default: return nullptr;
  }
}

// One stored setting: its registry name, the variable behind it and the default handed over when
// it is written. Closing the page writes this table and resetting it deletes the same names, so a
// new setting needs a row here for both.
struct Written {
  const char* name;
  int* value;
  int default_value;
};
const Written kWritten[] = {
    {"MasterVolume", &MasterVolume, 100}, {"SoundVolume", &SoundVolume, 95}, {"MusicVolume", &MusicVolume, 35},
    {"VoiceVolume", &VoiceVolume, 100},   {"BackVolume", &BackVolume, 100},  {"MasterMute", &MasterMute, 0},
    {"SoundMute", &SoundMute, 0},         {"MusicMute", &MusicMute, 0},      {"VoiceMute", &VoiceMute, 0},
    {"BackMute", &BackMute, 0},           {"VoicePower", &VoiceBoostSetting, 0},
};

struct Tip {
  int control;
  const char* text;
};
const Tip kTips[] = {
    {1232, "全体の音量を調整します。"},
    {1233, "全体の音量を調整します。"},
    {1236, "音楽の音量を調整します。"},
    {1237, "音楽の音量を調整します。"},
    {1240, "効果音の音量を調整します。"},
    {1241, "効果音の音量を調整します。"},
    {1244, "音声の音量を調整します。"},
    {1245, "音声の音量を調整します。"},
    {1252, "バックボイスの音量を調整します。"},
    {1254, "バックボイスの音量を調整します。"},
    {1231, "音を鳴らさないようにします。"},
    {1235, "音楽を鳴らさないようにします。"},
    {1239, "効果音を鳴らさないようにします。"},
    {1243, "音声を鳴らさないようにします。"},
    {1250, "バックボイスを鳴らさないようにします。"},
    {1247, "音声の音量を増幅します。"},
    {1248, ""},
    {2, "ウィンドウを閉じてゲームに戻ります。"},
};

// A row of the page: its caption, mute box, slider, number field and "％".
void AddRow(std::vector<sys::ControlModel>* controls, int label_id, const char* caption, int mute, int slider,
            int number, int percent, int y) {
  // The texts are 10 high and sit 2 below the 14 high slider's top, which centres them on it.
  controls->push_back({label_id, sys::ControlKind::Static, caption, 10, y + 2, 56, 10, 0});
  controls->push_back({slider, sys::ControlKind::TrackBar, "", 70, y, 130, 14, 0});
  controls->push_back({number, sys::ControlKind::Edit, "", 206, y, 24, 14, sys::CS_NUMBER});
  controls->push_back({percent, sys::ControlKind::Static, "％", 232, y + 2, 10, 10, 0});
  controls->push_back({mute, sys::ControlKind::CheckBox, "消音", 10, y + 14, 56, 10, 0});
}

}  // namespace detail_sound_page

namespace sp = detail_sound_page;

// The value and mute pointers are borrowed and must outlive the channel. No control is touched
// until attach sets dialog_.
volume_t::volume_t(int slider_id, int number_id, int mute_id, int label_id, int* value, int* muted,
                   notifier_t notify)
    : slider_id_(slider_id),
      number_id_(number_id),
      mute_id_(mute_id),
      label_id_(label_id),
      value_(value),
      muted_(muted),
      notify_(std::move(notify)) {}

// The dialog is stored first, since the sync calls skip the controls without one, and the range is
// set before sync_value places the slider in it.
void volume_t::attach(sys::Dialog& page) {
  dialog_ = &page;
  page.SetRange(slider_id_, 0, 100);
  page.LimitText(number_id_, 5);
  sync_value();
  sync_mute();
  notify(notify_t::attached);
}

bool volume_t::on_scroll(int slider, unsigned code) {
  if (!dialog_ || slider != slider_id_) return false;
  const int position = std::clamp(dialog_->Position(slider_id_), 0, 100);
  if (position != *value_) {
    *value_ = position;
    // Notified before sync_value, because that ends in apply_preview, which asks for the level
    // that this code recomputes.
    notify(notify_t::changed);
    sync_value();
  }
  // Dragging sends this code again and again; start_preview keeps a sample that is already
  // playing.
  if (code == kThumbTrack) start_preview();
  if (code == kThumbPosition) stop_preview();
  return true;
}

bool volume_t::on_command(int id, unsigned code) {
  if (!dialog_) return false;
  // Text that is no number is replaced by the current value. With 80 stored, "250" reads as 100,
  // is stored and the field is rewritten as "100"; with 7 stored, "007" changes no value but is
  // tidied to "7".
  if (id == number_id_ && (code == sys::EN_CHANGE)) {
    int number = 0;
    if (!sp::ReadPercent(dialog_->ItemText(number_id_), &number)) {
      sync_value();
    } else if (number != *value_) {
      *value_ = number;
      notify(notify_t::changed);
      sync_value();
    } else if (dialog_->ItemText(number_id_) != std::to_string(number)) {
      sync_value();
    }
    return true;
  }
  if (id == mute_id_ && code == sys::BN_CLICKED) {
    const int muted = dialog_->IsChecked(mute_id_) ? 1 : 0;
    if (muted != *muted_) {
      *muted_ = muted;
      // The level is recomputed first, so that the mute syncs after it, the other channels'
      // included, apply the new one.
      notify(notify_t::changed);
      notify(notify_t::mute_changed);
      sync_mute();
    }
    return true;
  }
  return false;
}

// The variables go back first, then the levels, then the controls. It also works with no page
// attached, as the syncs then leave the controls alone.
void volume_t::reset() {
  stop_preview();
  notify(notify_t::reset);
  notify(notify_t::changed);
  notify(notify_t::mute_changed);
  sync_value();
  sync_mute();
}

void volume_t::sync_value() {
  if (dialog_) {
    // Written only when different, so a change notice caused by this very write finds nothing left
    // to do and the exchange ends.
    if (dialog_->Position(slider_id_) != *value_) dialog_->SetPosition(slider_id_, *value_);
    const std::string text = std::to_string(*value_);
    if (dialog_->ItemText(number_id_) != text) dialog_->SetItemText(number_id_, text);
  }
  apply_preview();
}

void volume_t::sync_mute() {
  if (dialog_) {
    if ((dialog_->IsChecked(mute_id_) != 0) != (*muted_ != 0)) dialog_->CheckButton(mute_id_, *muted_ ? 1 : 0);
    // The mute box itself stays enabled, so the player can lift the mute. With only the master
    // muted, a channel's box stays unticked while its slider is grey.
    const bool on = notify(notify_t::silenced) == 0;
    dialog_->EnableItem(slider_id_, on);
    dialog_->EnableItem(number_id_, on);
    dialog_->EnableItem(label_id_, on);
  }
  apply_preview();
}

se_volume_t::se_volume_t(int slider_id, int number_id, int mute_id, int label_id, int* value, int* muted,
                         notifier_t notify, int group, std::string sample)
    : volume_t(slider_id, number_id, mute_id, label_id, value, muted, std::move(notify)),
      group_(group),
      sample_(std::move(sample)) {}

se_volume_t::~se_volume_t() {
  // The channels are statics: the sound layer may be gone by now.
  preview_ = nullptr;
}

void se_volume_t::start_preview() {
  // A failure on the way leaves preview_ null, so the next drag message tries again.
  if (!preview_ && !sample_.empty() && DirectSound::Instance()) {
    const char* path = GetFilePath(CurrentDataPathTable, group_ == 2 ? 11 : 9, sample_.c_str());
    DSSound* made = nullptr;
    if (path && sys::SUCCEEDED(DirectSound::CreateWaveBuffer(path, &made, 0x80, 0, 1.0f)) && made) {
      preview_ = made;
      // apply_preview finds buffers by group and scales them by percentage, so both are filled in
      // before it runs below.
      made->group = group_;
      made->percentage = 100;
      made->Play(sys::DSBPLAY_LOOPING);
    }
  }
  apply_preview();
}

void se_volume_t::stop_preview() {
  // A second call finds no preview and releases nothing, so closing the page may call this on
  // every channel.
  if (preview_) {
    DSSound* old = preview_;
    preview_ = nullptr;
    if (DirectSound::Instance()) sound_buffer_release(old);
  }
  apply_preview();
}

// Reaches every buffer of the group, not just the preview, so sounds already playing follow the
// slider too.
void se_volume_t::apply_preview() {
  const long level = notify(notify_t::level);
  DirectSound* ds = DirectSound::Instance();
  if (!ds) return;
  std::lock_guard<std::recursive_mutex> guard(SoundLock());
  for (DSSound* s : ds->buffers) {
    if (s->group != group_) continue;
    // DirectSound counts volume in hundredths of a decibel, from 0 (full) down to -10000 (silent).
    // Percentage 100 at level 8000 gives -2000; percentage 50 at the same level gives -6000.
    const std::int32_t target = static_cast<std::int32_t>(s->percentage * level / 100 - 10000);
    if (target != s->current_volume) s->SetVolume(target);
  }
}

// The index must be 0 to 4, as Channels returns null for others and the result is dereferenced
// here.
volume_t& SoundChannel(int index) { return *sp::Channels(index); }

void ResetBackVoiceCheck() { sp::g_back_voice_pak = -1; }

const sys::DialogModel& SoundPageTemplate() {
  static const sys::DialogModel model = [] {
    sys::DialogModel m;
    m.template_id = 126;
    m.width = 280;
    m.height = 196;
    m.x = 4;
    m.y = 16;
    std::vector<sys::ControlModel>& c = m.controls;
    // A row takes 24 units and the next starts 28 below it: this one has its slider at 8 to 22 and
    // its mute box at 22 to 32, and the next begins at 36.
    sp::AddRow(&c, 1386, "全体", 1231, 1232, 1233, 1234, 8);
    sp::AddRow(&c, 1385, "音楽", 1235, 1236, 1237, 1238, 36);
    sp::AddRow(&c, 1384, "効果音", 1239, 1240, 1241, 1242, 64);
    sp::AddRow(&c, 1383, "音声", 1243, 1244, 1245, 1246, 92);
    sp::AddRow(&c, 1382, "バックボイス", 1250, 1252, 1254, 1256, 120);
    c.push_back({sp::kVoicePowerBox, sys::ControlKind::CheckBox, "音声を大きくする", 10, 152, 120, 12, 0});
    c.push_back({sp::kResetPageButton, sys::ControlKind::Button, kResetButton, 140, 172, 132, 16, 0});
    return m;
  }();
  return model;
}

sys::INT_PTR SoundPageProc(sys::Dialog& page, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  switch (message) {
    case sys::WM_INITDIALOG: {
      sys::EmbedTabPage(page);
      // Attached last to first, so Voices comes after BackVoices and its level is the one left on
      // the buffers of group 2.
      for (int i = 4; i >= 0; --i) sp::Channels(i)->attach(page);
      page.CheckButton(sp::kVoicePowerBox, VoiceBoostSetting ? 1 : 0);
      if (!sp::BackVoicePakExists()) {
        // Only the controls are hidden; the channel stays attached and its settings are still
        // written on closing.
        for (int id : {1382, 1250, 1252, 1254, 1256}) page.ShowItem(id, false);
        MoveControlDown(page, 1386, 8);
        // Each further row moves 16 more than the one above, which widens the gaps evenly into the
        // hidden row's space.
        for (int id : {1385, 1235, 1236, 1237, 1238}) MoveControlDown(page, id, 16);
        for (int id : {1384, 1239, 1240, 1241, 1242}) MoveControlDown(page, id, 32);
        for (int id : {1383, 1243, 1244, 1245, 1246}) MoveControlDown(page, id, 48);
      }
      for (const sp::Tip& tip : sp::kTips) {
        if (*tip.text) AttachTooltip(page, tip.control, tip.text);
      }
      return 1;
    }
    case sys::WM_HSCROLL:
      for (int i = 0; i < 5; ++i) {
        // Here lparam carries the slider's control id, not a window handle as in Win32.
        if (sp::Channels(i)->on_scroll(static_cast<int>(lparam), sys::LOWORD(wparam))) return 1;
      }
      return 0;
    case sys::WM_COMMAND: {
      const int id = static_cast<int>(sys::LOWORD(wparam));
      const unsigned code = sys::HIWORD(wparam);
      for (int i = 0; i < 5; ++i) {
        if (sp::Channels(i)->on_command(id, code)) return 1;
      }
      if (id == sp::kVoicePowerBox && code == sys::BN_CLICKED) {
        VoiceBoostSetting = page.IsChecked(sp::kVoicePowerBox) ? 1 : 0;
        const char* path = GetFilePath(CurrentDataPathTable, 11, "Ys00046");
        if (path && DirectSound::Instance()) {
          // A single play lets the player hear the choice, boosted or at gain 1. Subtracting 10000
          // puts the level on the same scale as in apply_preview.
          DirectSound::PlayWave(path, ComputeVoiceVolume() - 10000, 0x80, VoiceBoostSetting ? VoiceBoostGain : 1.0f);
        }
        return 1;
      }
      if (id == sp::kResetPageButton && code == sys::BN_CLICKED) {
        // A refused reset still counts as handled and changes nothing.
        if (!AskResetPage(page)) return 1;
        for (int i = 0; i < 5; ++i) sp::Channels(i)->reset();
        VoiceBoostSetting = 0;
        VoiceBoostGain = 2.0f;
        if (const sys::Control* box = page.Item(sp::kVoicePowerBox); box && box->enabled) {
          page.CheckButton(sp::kVoicePowerBox, 0);
        }
        // Removed at once, whereas other changes on the page reach the registry when it closes.
        for (const sp::Written& w : sp::kWritten) DeleteRegistryValue(HKEY_CURRENT_USER, "main", w.name);
        return 1;
      }
      return 0;
    }
    case sys::WM_DESTROY:
      // A page closed in mid-drag gets no release code, so the looping sample is stopped here.
      // Detaching then keeps the static channels from holding a pointer to a destroyed dialog.
      for (int i = 4; i >= 0; --i) sp::Channels(i)->stop_preview();
      for (int i = 0; i < 5; ++i) sp::Channels(i)->detach();
      for (const sp::Written& w : sp::kWritten) {
        WriteRegistryDwordIfChanged("main", w.name, static_cast<std::uint32_t>(*w.value),
                                    static_cast<std::uint32_t>(w.default_value));
      }
      return 1;
    default:
      return 0;
  }
}

}  // namespace varune::app
