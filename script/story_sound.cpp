#include "script/story_sound.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/music.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "script/story_state.h"
#include "sys/timer.h"
#include "vlib/sjis.h"

namespace varune::story {

namespace {

// A DirectSound volume: percent of a master level (0..10000) in hundredths
// of a decibel.
std::int32_t ds_volume(std::int32_t percent, std::int32_t master) {
  return static_cast<std::int32_t>(std::int64_t{percent} * master / 100 - 10000);
}

bool replaying() { return story().replay.replaying; }

bool is_playing(DSSound* s) {
  sys::DWORD status = 0;
  return s && s->buffer && sys::SUCCEEDED(s->buffer->GetStatus(&status)) && (status & sys::DSBSTATUS_PLAYING) != 0;
}

void release(DSSound* s) {
  if (!s) return;
  s->Stop();
  sound_buffer_release(s);
}

// Voices that have ended leave the list.
void prune_voices() {
  auto& voices = sound_state().voices;
  for (auto it = voices.begin(); it != voices.end();) {
    if (!is_playing(it->buffer)) {
      release(it->buffer);
      it = voices.erase(it);
    } else {
      ++it;
    }
  }
}

DSSound* open_buffer(int id, std::string_view file) {
  if (!DirectSound::Instance()) return nullptr;
  const std::string name(file);
  const char* path = GetFilePath(CurrentDataPathTable, id, name.c_str());
  if (!path || !*path) return nullptr;
  DSSound* s = nullptr;
  if (sys::FAILED(DirectSound::CreateWaveBuffer(path, &s, 0, 0, 1.0f)) || !s) return nullptr;
  return s;
}

void mark_channels_voiced() {
  for (auto& [number, channel] : sound_state().back_voices) channel.timing = kVoiceTiming;
}

void start_music(std::int32_t number, std::uint32_t mode, std::int32_t volume) {
  sound_state_t& ss = sound_state();
  variables().script.set_int("MusicNo", number);
  ss.restart_pending = false;
  if (number == 0) {
    MusicWindowMessage(kMusicStop, 0, 0);
    return;
  }
  MusicWindowMessage(kMusicStop, 0, 0);
  const char* path = GetFilePath(CurrentDataPathTable, 2, number);
  ss.music_path = path ? std::string(path).substr(0, 259) : std::string();
  const std::int32_t level = static_cast<std::int32_t>(std::int64_t{volume} * MusicChannelLevel / 100);
  MusicLevel = level;
  MusicWindowMessage(kMusicVolume, static_cast<sys::WPARAM>(std::max(level, 0)), 0);
  ++ss.music_plays;
  MusicWindowMessage(kMusicPlay, mode, reinterpret_cast<sys::LPARAM>(ss.music_path.c_str()));
}

struct speaker_row_t {
  std::uint8_t flag;
  const char* prefix;
  const char* value_name;
};
// The male group, the heroine, the female group, the end row.
constexpr speaker_row_t kSpeakers[] = {
    {0, "m_", "male"},
    {0, "her", "heroine"},
    {0, "f_", "female"},
    {0, "", ""},
};

}  // namespace

sound_state_t& sound_state() {
  static sound_state_t s;
  return s;
}

void reset_sounds() {
  sound_state_t& ss = sound_state();
  for (looping_sound_t& s : ss.sounds) release(s.buffer);
  for (voice_t& v : ss.voices) release(v.buffer);
  ss = {};
}

void play_bgm(std::int32_t number, std::uint32_t mode, std::int32_t volume) {
  sound_state_t& ss = sound_state();
  if (number != 0 && number == variables().script.get_int("MusicNo") && !ss.restart_pending) return;
  if (replaying()) {
    ss.stored_music = music_request_t{number, mode, volume};
    return;
  }
  start_music(number, mode, volume);
}

void stop_bgm() {
  sound_state_t& ss = sound_state();
  if (replaying()) {
    ss.stored_music = music_request_t{};
  } else {
    MusicWindowMessage(kMusicStop, 0, 0);
  }
  variables().script.set_int("MusicNo", 0);
}

void apply_stored_music() {
  sound_state_t& ss = sound_state();
  if (std::optional<music_request_t> request = std::exchange(ss.stored_music, std::nullopt)) {
    if (request->number == 0) {
      MusicWindowMessage(kMusicStop, 0, 0);
      variables().script.set_int("MusicNo", 0);
    } else if (request->number != variables().script.get_int("MusicNo") || ss.restart_pending ||
               !GetMusicStatus().running) {
      start_music(request->number, request->mode, request->volume);
    }
  }
  if (std::optional<std::int32_t> volume = std::exchange(ss.stored_music_volume, std::nullopt)) {
    set_music_volume(*volume, 0);
  }
}

void set_music_volume(std::int32_t volume, double seconds) {
  if (replaying()) {
    sound_state().stored_music_volume = volume;
    return;
  }
  const std::int32_t level = static_cast<std::int32_t>(std::int64_t{volume} * MusicChannelLevel / 100);
  const double ms = story().skip_mode || !(seconds > 0) ? 0 : std::min(seconds * 1000, 4.0e9);
  BgmFade(static_cast<std::uint32_t>(ms), level);
}

void play_sound(std::string_view file, std::string_view name, std::int32_t volume, std::int32_t loop) {
  if (EffectChannelLevel == 0) return;
  const bool named = !name.empty();
  if (named) stop_sound(name);
  if (loop < 0) loop = named ? 1 : 0;
  if (replaying() && loop != 1) return;
  DSSound* s = open_buffer(9, file);
  if (!s) return;
  if (named) {
    const std::string n(name);
    s->SetName(n.c_str());
  }
  s->SetVolume(ds_volume(volume, EffectChannelLevel));
  if (loop == 1) {
    s->Play(sys::DSBPLAY_LOOPING);
    sound_state().sounds.push_back(
        {s, volume, named ? std::optional<std::string>(std::string(name)) : std::nullopt, std::string(file)});
  } else {
    s->PlayAndDelete();
  }
}

void stop_sound(std::string_view name) {
  auto& sounds = sound_state().sounds;
  for (auto it = sounds.begin(); it != sounds.end();) {
    if (name.empty() || (it->name && *it->name == name)) {
      release(it->buffer);
      it = sounds.erase(it);
    } else {
      ++it;
    }
  }
}

void fade_sound(std::string_view name, std::int32_t volume, double seconds) {
  if (name.empty()) return;
  for (looping_sound_t& s : sound_state().sounds) {
    if (!s.name || *s.name != name) continue;
    s.volume = volume;
    const std::int32_t target = ds_volume(volume, EffectChannelLevel);
    if (const std::optional<std::uint32_t> interval = fade_interval(seconds)) {
      do_fadesound(s.buffer, target, *interval * 100);
    } else {
      s.buffer->SetVolume(target);
    }
  }
}

bool play_voice(std::string_view name) {
  prune_voices();
  DSSound* s = open_buffer(11, name);
  if (!s) return false;
  const std::string n(name);
  const std::int32_t percent = sound::speaker_voice_volume(n.c_str(), 1);
  s->SetName(n.c_str());
  s->SetVolume(ds_volume(percent, StoryVoiceLevel));
  if (sys::FAILED(s->Play(0))) {
    release(s);
    return false;
  }
  sound_state().voices.push_back({s, n, percent});
  return true;
}

void stop_voices() {
  sound_state_t& ss = sound_state();
  for (voice_t& v : ss.voices) release(v.buffer);
  ss.voices.clear();
  mark_channels_voiced();
}

double voice_time(std::optional<std::string_view> name) {
  prune_voices();
  if (name && *name != "*") {
    for (const voice_t& v : sound_state().voices) {
      double d = 0;
      if (v.name == *name && sys::SUCCEEDED(v.buffer->GetDuration(&d))) return d;
    }
    DSSound* s = open_buffer(11, *name);
    if (!s) return 0;
    double d = 0;
    if (sys::FAILED(s->GetDuration(&d))) d = 0;
    release(s);
    return d;
  }
  double longest = 0;
  for (const voice_t& v : sound_state().voices) {
    double left = 0;
    if (sys::SUCCEEDED(v.buffer->GetRemaining(&left))) longest = std::max(longest, left);
  }
  return longest;
}

std::optional<std::uint32_t> fade_interval(double seconds) {
  if (!(seconds > 0)) return std::nullopt;
  const double ms = std::min(seconds * 1000, 4.0e9);
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(ms) / 100);
}

void fade_voices(std::int32_t volume, double seconds) {
  prune_voices();
  auto& voices = sound_state().voices;
  if (voices.empty()) return;
  const std::int32_t target = ds_volume(volume, StoryVoiceLevel);
  const std::optional<std::uint32_t> interval = fade_interval(seconds);
  for (voice_t& v : voices) {
    v.volume = volume;
    if (interval) {
      do_fadesound(v.buffer, target, *interval * 100);
    } else {
      if (v.buffer->owner) sys::KillTimer(v.buffer->owner->window, v.buffer->timer_id());
      v.buffer->fade_steps_left = 0;
      v.buffer->SetVolume(target);
    }
  }
}

void back_voice(std::int32_t channel, const std::vector<std::pair<std::string, double>>& pairs) {
  if (channel == 0) return;
  back_voice_channel_t& c = sound_state().back_voices[channel];
  c.voices.clear();
  for (const auto& p : pairs) {
    if (!p.first.empty() && c.voices.size() < 10) c.voices.push_back(p);
  }
  c.timing = 0;
}

void stop_back_voice(std::int32_t channel) {
  auto& channels = sound_state().back_voices;
  if (channel == 0) {
    channels.clear();
  } else {
    channels.erase(channel);
  }
}

bool is_once_play_voice(std::string_view name) {
  const speaker_row_t* row = &kSpeakers[std::size(kSpeakers) - 1];
  for (const speaker_row_t& r : kSpeakers) {
    const std::string_view prefix(r.prefix);
    if (prefix.empty()) break;
    if (name.size() >= prefix.size() && sjis::iequals(name.substr(0, prefix.size()), prefix)) {
      row = &r;
      break;
    }
  }
  std::uint32_t value = 0, size = 0;
  const bool stored = *row->value_name &&
                      ReadRegistryValue(HKEY_CURRENT_USER, "voice", row->value_name, &value, sizeof value, &size) &&
                      size == 4;
  return stored || row->flag == 0;
}

}  // namespace varune::story
