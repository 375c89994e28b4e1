/*
 * Turns script requests for music, sounds and voices into calls on the sound device and the music
 * window, with sound_state as the shared record of what was started. Music requests made during a
 * silent replay are stored and carried out by apply_stored_music afterwards. Looping sounds and
 * foreground voices sit in lists of raw buffer pointers, so an entry must leave its list whenever
 * its buffer is released. Background voice channels own their buffers and move on only through
 * update, which needs the frame time. Volumes are mostly held as levels from 0 to 10000 and become
 * attenuations by subtracting 10000.
 */
#include "script/story_sound.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/music.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "platform/volume_requests.h"
#include "platform/sound.h"
#include "script/story_state.h"
#include "script/story_voice.h"
#include "script/variable_list.h"
#include "sys/timer.h"
#include "vlib/sjis.h"
#include "vlib/sound_table.h"

namespace varune::story {

namespace {

// A DirectSound volume: percent of a master level (0..10000) in hundredths
// of a decibel.
std::int32_t ds_volume(std::int32_t percent, std::int32_t master) {
  // 80 percent of a master level of 7500 is 6000, which gives -4000. The product is taken in 64
  // bits so that a large script value cannot overflow before the clamp.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{percent} * master / 100 - 10000, -10000, 0));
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

// Returns nullptr without a device, without a path for the file or when the buffer cannot be made.
// Otherwise the caller has to release the buffer or pass it to PlayAndDelete.
DSSound* open_buffer(int id, std::string_view file) {
  if (!DirectSound::Instance()) return nullptr;
  const std::string name(file);
  const char* path = GetFilePath(CurrentDataPathTable, id, name.c_str());
  if (!path || !*path) return nullptr;
  DSSound* s = nullptr;
  if (sys::FAILED(DirectSound::CreateWaveBuffer(path, &s, 0, 0, 1.0f)) || !s) return nullptr;
  return s;
}

bool held_by_voices(const DSSound* s) {
  const sound_state_t& ss = sound_state();
  for (const voice_t& v : ss.voices)
    if (v.buffer == s) return true;
  // Fading background voices count too: their buffers still exist and carry a name that could
  // equal a sound key.
  for (const auto& [number, channel] : ss.back_voices) {
    if (channel.current == s) return true;
    for (const back_voice_channel_t::fading_t& f : channel.fading)
      if (f.buffer == s) return true;
  }
  return false;
}

// The first buffer named after a sound key; voices, which are named too,
// are passed over.
DSSound* keyed_sound(std::string_view key) {
  DirectSound* ds = DirectSound::Instance();
  if (!ds) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(SoundLock());
  for (DSSound* s : ds->buffers) {
    if (s->name && key == s->name.get() && !held_by_voices(s)) return s;
  }
  return nullptr;
}

// volume percent of a level (0..10000), in 64 bits, into 0..10000.
std::int32_t music_target(std::int32_t percent, std::int32_t level) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{percent} * level / 100, 0, 10000));
}

void start_music(std::int32_t number, std::uint32_t mode, std::int32_t volume) {
  sound_state_t& ss = sound_state();
  // The variable and playing_number are set before the test for 0, so a request for number 0 also
  // records that no music is wanted.
  variables().script.set_int("MusicNo", number);
  ss.restart_pending = false;
  ss.playing_number = number;
  BgmStop();
  if (number == 0) return;
  const char* path = GetFilePath(CurrentDataPathTable, 2, number);
  // The path is cut to 259 characters, and a null path becomes an empty string.
  ss.music_path = path ? std::string(path).substr(0, 259) : std::string();
  const std::int32_t level = music_target(volume, GetEffectiveVolume());
  MusicLevel = level;
  if (MusicWindow()) {
    ++ss.music_plays;
    // The message carries a pointer into music_path. That string lives in the shared state, so the
    // pointer does not refer to a local that ends with this call.
    MusicWindowMessage(kMusicPlay, mode, reinterpret_cast<sys::LPARAM>(ss.music_path.c_str()));
    MusicWindowMessage(kMusicVolume, static_cast<sys::WPARAM>(level), 0);
    MusicWindowMessage(kMusicPause, 0, 0);
  }
  refresh_variable_list();
}

}  // namespace

sound_state_t& sound_state() {
  static sound_state_t s;
  return s;
}

void reset_sounds() {
  sound_state_t& ss = sound_state();
  for (looping_sound_t& s : ss.sounds) release(s.buffer);
  for (voice_t& v : ss.voices) release(v.buffer);
  // Sounds and voices hold plain pointers and are released by hand above. The background channels
  // need no such loop, because dropping them from the map runs their destructors, which call
  // stop_now.
  ss = {};
}

void play_bgm(std::int32_t number, std::uint32_t mode, std::int32_t volume) {
  sound_state_t& ss = sound_state();
  // Asking for the number already recorded leaves the music running instead of starting it over,
  // unless a restart is pending. Number 0 always goes on, to stop the music.
  if (number != 0 && number == variables().script.get_int("MusicNo") && !ss.restart_pending) return;
  if (replaying()) {
    // A later request overwrites this one, so a replay that passes several music changes starts
    // just the last of them.
    ss.stored_music = music_request_t{number, mode, volume};
    variables().script.set_int("MusicNo", number);
    return;
  }
  start_music(number, mode, volume);
}

void stop_bgm() {
  sound_state_t& ss = sound_state();
  variables().script.set_int("MusicNo", 0);
  if (replaying()) {
    // A default request has number 0, which apply_stored_music carries out as a stop.
    ss.stored_music = music_request_t{};
  } else {
    BgmStop();
    refresh_variable_list();
  }
}

// Call this once replaying is off; otherwise set_music_volume would put the volume back into
// storage instead of setting it. The exchanges take each request out first, so it is carried out
// once.
void apply_stored_music() {
  sound_state_t& ss = sound_state();
  if (std::optional<music_request_t> request = std::exchange(ss.stored_music, std::nullopt)) {
    if (request->number == 0) {
      BgmStop();
      variables().script.set_int("MusicNo", 0);
    } else if (ss.restart_pending || !GetMusicStatus().running ||
               request->number != ss.playing_number) {
      start_music(request->number, request->mode, request->volume);
    }
  }
  // The volume comes after the music, because start_music sets a level of its own and would
  // override it.
  if (std::optional<std::int32_t> volume = std::exchange(ss.stored_music_volume, std::nullopt)) {
    set_music_volume(*volume, 0);
  }
}

void set_music_volume(std::int32_t volume, double seconds) {
  if (replaying()) {
    sound_state().stored_music_volume = volume;
    return;
  }
  const std::int32_t level = music_target(volume, GetEffectiveVolume());
  // The negated comparison also turns a NaN into 0. The upper bound of 4.0e9 keeps the value
  // within 32 unsigned bits for the cast below.
  const double ms = story().skip_mode || !(seconds > 0) ? 0 : std::min(seconds * 1000, 4.0e9);
  if (ms >= 1) {
    BgmFade(static_cast<std::uint32_t>(ms), level);
  } else {
    // At once: any fade ends.
    BgmFade(0, level);
    MusicWindowMessage(kMusicVolume, static_cast<sys::WPARAM>(level), 0);
  }
}

void play_sound(std::string_view file, std::string_view name, std::int32_t volume, std::int32_t loop) {
  const std::int32_t level = ApplyMasterVolume(EffectChannelLevel);
  if (level == 0) return;
  const bool named = !name.empty();
  if (named) stop_sound(name);
  // A negative loop value leaves the choice to the name: a named sound loops, an unnamed one plays
  // once.
  if (loop < 0) loop = named ? 1 : 0;
  // During a replay just the looping sounds start, since they would still be heard at its end. The
  // test follows stop_sound, so a named one-shot still ends the sound it replaces.
  if (replaying() && loop != 1) return;
  DSSound* s = open_buffer(9, file);
  if (!s) return;
  if (named) {
    const std::string n(name);
    s->SetName(n.c_str());
  }
  s->SetVolume(ds_volume(volume, level));
  if (loop == 1) {
    s->Play(sys::DSBPLAY_LOOPING);
    // A looping buffer does not end by itself, so it is listed here for stop_sound, fade_sound and
    // reset_sounds to find. The requested percent is kept, not the attenuation.
    sound_state().sounds.push_back(
        {s, volume, named ? std::optional<std::string>(std::string(name)) : std::nullopt, std::string(file)});
  } else {
    s->PlayAndDelete();
  }
}

void stop_sound(std::string_view name) {
  auto& sounds = sound_state().sounds;
  if (name.empty()) {
    // An empty name stops the listed looping sounds; sounds played once are not in this list and
    // play on.
    for (looping_sound_t& s : sounds) release(s.buffer);
    sounds.clear();
    return;
  }
  // The buffer of that key, looping or played once.
  DSSound* keyed = keyed_sound(name);
  if (!keyed) return;
  // A sound played once has no entry, so nothing may match here; its buffer is released all the
  // same.
  std::erase_if(sounds, [keyed](const looping_sound_t& s) { return s.buffer == keyed; });
  release(keyed);
}

// Reaches looping sounds alone, matched by the exact name they were started with. An empty name
// does nothing, unlike in stop_sound.
void fade_sound(std::string_view name, std::int32_t volume, double seconds) {
  if (name.empty()) return;
  for (looping_sound_t& s : sound_state().sounds) {
    if (!s.name || *s.name != name) continue;
    s.volume = volume;
    const std::int32_t target = ds_volume(volume, EffectChannelLevel);
    if (const std::optional<std::uint32_t> interval = fade_interval(seconds)) {
      // Multiplying by 100 turns the interval back into a whole length in ms: 2.57 s gives an
      // interval of 25 and so 2500.
      do_fadesound(s.buffer, target, *interval * 100);
    } else {
      s.buffer->SetVolume(target);
    }
  }
}

// A nullptr has two meanings that callers tell apart by `failed`: the voice is silent or skipped,
// or it could not be loaded. `volume` is written before any of the early returns. The caller owns
// a returned buffer.
DSSound* load_voice(std::string_view name, bool remember, std::int32_t* volume, bool* failed) {
  if (failed) *failed = false;
  const std::int32_t v = speaker_voice_volume(name, remember);
  if (volume) *volume = v;
  if (v <= 0) return nullptr;
  const std::string n(name);
  const char* found = GetFilePath(CurrentDataPathTable, 11, n.c_str());
  const std::string path = found ? found : std::string();
  // While skipping, voices are passed over; a missing one still fails.
  if (story().skip_active && !path.empty() && ResolveExistingPath(path.c_str()) == 1) return nullptr;
  DSSound* s = nullptr;
  if (!DirectSound::Instance() || path.empty() ||
      sys::FAILED(DirectSound::CreateWaveBuffer(path.c_str(), &s, 0x80, 0, VoiceBoostSetting ? 2.0f : 1.0f)) || !s) {
    if (failed) *failed = true;
    return nullptr;
  }
  return s;
}

// Loads the voice first and stops the others afterwards, so a voice that is missing, muted or
// skipped leaves the playing ones untouched. The new buffer then joins the voice list, which is
// what releases it later.
bool play_voice(std::string_view name, bool remember) {
  sound_state_t& ss = sound_state();
  ss.voice_started = true;
  std::int32_t volume = 0;
  bool failed = false;
  DSSound* s = load_voice(name, remember, &volume, &failed);
  if (failed) return false;
  if (!s) return true;
  if (ss.stop_voices_first) stop_voices();
  const std::string n = (ss.replay_name_prefix ? "@@" : "") + std::string(name);
  s->SetName(n.c_str());
  const std::int32_t level = effective_voice_level();
  std::int32_t attenuation = level - 10000;
  if (volume < 100) attenuation = sound::attenuate(attenuation, volume / 100.0);
  // Back on the scale from 0 to 10000, as fade_voices takes its percentages from this level. An
  // attenuation of -3000 is kept as 7000.
  ss.current_voice_level = volume < 100 ? attenuation + 10000 : level;
  s->SetVolume(attenuation);
  s->Play(0);
  wait_state_t& wait = story().wait;
  wait.wait_ms = 0;
  wait.strict_deadline = 0;
  // The new voice ends the running waits. A strict wait is marked -1, the same mark a click
  // leaves, and not 0, which means it ran out.
  if (wait.strict_wait_state != 0) wait.strict_wait_state = -1;
  ss.voices.push_back({s, n, volume});
  return true;
}

void stop_voices() {
  sound_state_t& ss = sound_state();
  for (voice_t& v : ss.voices) release(v.buffer);
  ss.voices.clear();
  ss.voice_started = false;
  ss.stop_voices_first = false;
}

void block_sounds(bool blocked) {
  sound_state_t& ss = sound_state();
  for (looping_sound_t& s : ss.sounds) {
    if (!s.buffer) continue;
    if (blocked) {
      // The buffer stays in the list, so it can be played again on unblocking. The voices below
      // are released and do not come back.
      s.buffer->Stop();
    } else {
      s.buffer->Play(sys::DSBPLAY_LOOPING);
    }
  }
  if (blocked) stop_voices();
}

bool voices_playing(bool first_only) {
  const auto& voices = sound_state().voices;
  // Voices that have ended stay in the list, so the buffer's status decides, not the size of the
  // list. The front is the one started first.
  if (first_only) return !voices.empty() && is_playing(voices.front().buffer);
  return std::any_of(voices.begin(), voices.end(), [](const voice_t& v) { return is_playing(v.buffer); });
}

double voice_time(std::optional<std::string_view> name) {
  if (name && *name != "*") {
    // The voice is loaded just to be measured and released again. With `remember` set, asking for
    // the length also makes it its speaker's last voice. A muted voice, or an existing one passed
    // over while skipping, counts as 0.
    DSSound* s = load_voice(*name, true, nullptr, nullptr);
    if (!s) return 0;
    double d = 0;
    if (sys::FAILED(s->GetDuration(&d))) d = 0;
    release(s);
    return d;
  }
  double longest = 0;
  for (const voice_t& v : sound_state().voices) {
    double left = 0;
    if (is_playing(v.buffer) && sys::SUCCEEDED(v.buffer->GetRemaining(&left)) && std::isfinite(left)) {
      longest = std::max(longest, left);
    }
  }
  return longest;
}

std::optional<std::uint32_t> fade_interval(double seconds) {
  if (!(seconds > 0)) return std::nullopt;
  const double ms = std::min(seconds * 1000, 4.0e9);
  // One hundredth of the length: 2 s gives 20. Anything shorter than 100 ms is raised to 1, since
  // an interval of 0 would be no usable timer step.
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(ms) / 100);
}

void fade_voices(std::int32_t volume, double seconds) {
  sound_state_t& ss = sound_state();
  if (ss.voices.empty()) return;
  // With a last voice level of 8000, a volume of 50 gives 4000 - 10000 = -6000. The one level
  // serves for the whole list.
  const auto target = static_cast<std::int32_t>(std::int64_t{volume} * ss.current_voice_level / 100 - 10000);
  const std::optional<std::uint32_t> interval = fade_interval(seconds);
  for (voice_t& v : ss.voices) {
    v.volume = volume;
    if (interval) {
      do_fadesound(v.buffer, target, *interval * 100);
    } else {
      // A fade that is still running has to end first, or its next timer step would change the
      // volume set here.
      if (v.buffer->owner) sys::KillTimer(v.buffer->owner->window, v.buffer->timer_id());
      v.buffer->fade_steps_left = 0;
      v.buffer->SetVolume(target);
    }
  }
}

// --- Background voices ---

namespace {

// A uniform index in 0..n-1 by rejection.
std::size_t draw_index(xorshift128_t& random, std::uint32_t n) {
  const std::uint64_t range = std::uint64_t{1} << 32;
  // Values from limit up are drawn again, since they would favour the low indices. For n = 3 the
  // limit is 4294967295, so one value in 2^32 is refused. n must not be 0.
  const std::uint64_t limit = range - range % n;
  std::uint64_t v;
  do {
    v = random.next();
  } while (v >= limit);
  return static_cast<std::size_t>(v % n);
}

std::int32_t back_level() { return ApplyMasterVolume(BackVoiceChannelLevel); }

void apply_back_volume(DSSound* s, double factor) {
  const std::int32_t a = sound::attenuate(back_level() - 10000, factor);
  // A volume that has not changed is not sent to the device again, as this runs on each frame of a
  // fade.
  if (a != s->current_volume) s->SetVolume(a);
}

// The speaker prefix of a playing foreground voice ("" for "other").
std::string prefix_of_slot(std::size_t slot) {
  speaker_rows_port_t* rows = speaker_rows();
  if (!rows || slot >= rows->count()) return {};
  return rows->row(slot).prefix;
}

}  // namespace

back_voice_channel_t::back_voice_channel_t() { seed128_t::seed(random, take_seed_record()); }

// Moves the buffer to the fading list, where update lowers and finally releases it. The bag goes
// together with the candidates because it holds indices into them.
void back_voice_channel_t::fade_out_current() {
  if (current) {
    fading.push_back({current, 1.0});
    current = nullptr;
  }
  active = false;
  bag.clear();
  candidates.clear();
}

void back_voice_channel_t::stop_now() {
  release(current);
  current = nullptr;
  current_name.clear();
  for (fading_t& f : fading) release(f.buffer);
  fading.clear();
}

void back_voice_channel_t::update(double dt) {
  // 1. Fading voices lose half a second's worth.
  for (auto it = fading.begin(); it != fading.end();) {
    if (!is_playing(it->buffer)) {
      release(it->buffer);
      it = fading.erase(it);
      continue;
    }
    it->remaining -= 2 * dt;
    // With a percentage of 80 and 0.5 remaining the factor is 0.4. A full fade lasts half a
    // second, as remaining falls from 1 at twice the frame time.
    const double factor = it->buffer->percentage * it->remaining / 100;
    if (factor <= 0) {
      release(it->buffer);
      it = fading.erase(it);
      continue;
    }
    apply_back_volume(it->buffer, factor);
    ++it;
  }
  // 2. The next check.
  if (countdown >= 0) countdown -= dt;
  if (countdown > 0 || (!current && !active)) return;
  countdown = 0.5;
  // 3. The same speaker talks in the foreground: the back voice steps aside
  // and, while the name stays, no new line starts under it.
  for (const voice_t& v : sound_state().voices) {
    if (!is_playing(v.buffer) || v.name.empty()) continue;
    const std::string prefix = prefix_of_slot(speaker_slot_of(v.name));
    // An empty prefix, as for a slot outside the rows, matches any name. current_name is left as
    // it is, so later checks still hold the channel back while that foreground voice plays.
    if (current_name.size() >= prefix.size() && sjis::iequals(std::string_view(current_name).substr(0, prefix.size()), prefix)) {
      if (current) fading.push_back({current, 1.0});
      current = nullptr;
      return;
    }
  }
  // 4. The current voice goes on, or has ended.
  if (current) {
    if (is_playing(current)) {
      if (BackMute) {
        fading.push_back({current, 1.0});
        current = nullptr;
      }
      return;
    }
    release(current);
    current = nullptr;
    current_name.clear();
  }
  // 5. The next candidate.
  if (active && !BackMute && !candidates.empty()) {
    // Voices that do not load are passed over, with at most as many tries as there are candidates,
    // so a channel of muted speakers cannot loop forever.
    for (std::size_t tries = 0; tries < candidates.size(); ++tries) {
      std::size_t pick = 0;
      if (candidates.size() > 1) {
        if (bag.empty()) {
          // Three candidates fill the bag with 0, 0, 1, 1, 2, 2, which the loop below shuffles by
          // swapping each place with a random one up to itself. The bag lasts over several updates
          // and is refilled when empty.
          for (std::size_t i = 0; i < candidates.size(); ++i) bag.insert(bag.end(), {i, i});
          for (std::size_t i = 1; i < bag.size(); ++i) {
            const std::size_t j = draw_index(random, static_cast<std::uint32_t>(i + 1));
            std::swap(bag[i], bag[j]);
          }
        }
        pick = bag.back();
        bag.pop_back();
      }
      const back_voice_entry_t& c = candidates[pick];
      std::int32_t speaker = 0;
      DSSound* s = load_voice(c.name, true, &speaker, nullptr);
      if (!s) continue;
      // A line volume of 80 for a speaker at 50 gives 40.
      const std::int32_t volume = std::clamp(c.volume * speaker / 100, 0, 100);
      s->SetName(c.name.c_str());
      s->percentage = volume;
      current = s;
      current_name = c.name;
      current_volume = volume;
      apply_back_volume(s, volume / 100.0);
      s->Play(0);
      return;
    }
  }
  // 6. Nothing started.
  countdown = 5.0;
}

void back_voice(std::int32_t channel, const std::vector<std::pair<std::string, double>>& pairs) {
  // Channel 0 is no channel of its own: stop_back_voice takes it to mean all of them.
  if (channel == 0) return;
  back_voice_channel_t& c = sound_state().back_voices[channel];
  c.fade_out_current();
  for (const auto& p : pairs) {
    if (!p.first.empty()) c.candidates.push_back({p.first, static_cast<std::int32_t>(p.second)});
  }
  // During a replay the candidates are stored, but the channel stays inactive and update starts
  // none of them.
  if (!replaying()) c.active = !c.candidates.empty();
}

void stop_back_voice(std::int32_t channel) {
  auto& channels = sound_state().back_voices;
  if (channel == 0) {
    for (auto& [number, c] : channels) c.fade_out_current();
  } else if (auto it = channels.find(channel); it != channels.end()) {
    it->second.fade_out_current();
  }
}

void update_back_voices(double dt) {
  for (auto& [number, c] : sound_state().back_voices) c.update(dt);
}

void stop_story_voices() {
  stop_voices();
  sound_state().back_voices.clear();
}

bool is_once_play_voice(std::string_view name) {
  speaker_rows_port_t* rows = speaker_rows();
  // An empty name gets the slot just past the last row, so it takes the same way out as an unknown
  // speaker and returns true.
  const std::size_t slot = name.empty() ? (rows ? rows->count() : 0) : speaker_slot_of(name);
  if (!rows || slot >= rows->count()) return true;
  const speaker_slot_t row = rows->row(slot);
  std::uint32_t value = 0, size = 0;
  const bool stored = ReadRegistryValue(HKEY_CURRENT_USER, "voice", row.value_name.c_str(), &value, sizeof value, &size) &&
                      size == 4;
  return stored || row.secret == 0;
}

}  // namespace varune::story
