/*
 * Decodes sound files into a cache of shared buffers and plays them through DirectSound, either by
 * file name or as voice lines picked from a table. A request goes from play, or from play_voice
 * through a table row and one of its variant files, to get_buffer for the samples and then to
 * play_buffer, which turns the factor and the channel level into a DirectSound volume. Each buffer
 * remembers its last play factor until another factor is requested or reset_play_factors marks it
 * stale. An installed observer takes the place of playing in both play and play_voice.
 */
#include "vlib/sound_table.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "platform/volume_requests.h"
#include "platform/wave.h"
#include "sys/local_alloc.h"
#include "vlib/critical_section.h"
#include "vlib/sjis.h"

namespace varune::sound {

namespace {

constexpr int kEffectFolder = 9;
constexpr int kVoiceFolder = 11;
constexpr std::size_t kVariantBytes = 12;

struct cache_entry_t {
  double last_used = 0.0;
  std::uint64_t order = 0;  // breaks ties of equal times: older requests first
  buffer_ptr buffer;
};

// The lock guards the entries, the request counter and the decoding in get_buffer, so two threads
// that ask for the same name do not decode it twice.
struct cache_t {
  critical_section_t lock;
  std::unordered_map<string_t, cache_entry_t, string_hash_t, string_equal_t> entries;
  std::uint64_t next_order = 0;

  // Call with the lock held; the counter is shared by all entries.
  void touch(cache_entry_t& entry) {
    entry.last_used = GetSeconds();
    entry.order = ++next_order;
  }
};

cache_t& cache() {
  static cache_t instance;
  return instance;
}

// The name with its ASCII letters upper-cased; double-byte characters are
// left alone.
std::string upper_key(const char* name) {
  std::string key(name);
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    if (sjis::is_lead_byte(c)) {
      // The skip above keeps a pair such as 0x83 0x61 whole, although 0x61 alone would be the
      // letter a.
      if (i + 1 < key.size()) ++i;
    } else if (c >= 'a' && c <= 'z') {
      key[i] = static_cast<char>(c - ('a' - 'A'));
    }
  }
  return key;
}

// 100 percent leaves the factor of a voice unchanged.
std::int32_t default_speaker_volume(const char*, std::uint8_t) { return 100; }
std::atomic<speaker_voice_volume_t> g_speaker_volume{default_speaker_volume};


// A DirectSound pan from -1 (left) .. 1 (right).
std::int32_t pan_value(float p) {
  if (p <= -1.0f) return -10000;
  if (p < 0.0f) return std::max(static_cast<std::int32_t>(std::trunc(std::log10(1.0 + p) * 3320.0000000000005)), -10000);
  if (p < 1.0f) {
    const double v = std::trunc(std::log10(1.0 - p) * -3320.0000000000005);
    return static_cast<std::int32_t>(std::min(std::max(v, 0.0), 10000.0));
  }
  if (p >= 1.0f) return 10000;
  return 0;  // not a number
}

// Class priorities, built on first use.
struct priorities_t {
  // call_once lets class_priority be entered from several threads while the values are built a
  // single time.
  std::once_flag built;
  std::vector<std::int16_t> values;
};

priorities_t& priorities() {
  static priorities_t instance;
  return instance;
}

// Plays one variant file of a row: "*name" is a sound effect.
buffer_ptr play_variant(const std::string& file, std::uint8_t flag, float factor, float pan) {
  const bool effect = !file.empty() && file[0] == '*';
  const std::string name = effect ? file.substr(1) : file;
  return play_voice_file(effect ? kCategoryEffect : kCategoryVoice, name.c_str(), flag, factor, pan);
}

// Forces the seeding during static initialization instead of at the first random choice. An
// earlier caller is served as well, since the engine is a function-local static.
[[maybe_unused]] const bool g_engine_seeded = (random_engine(), true);

}  // namespace

std::int32_t speaker_voice_volume(const char* name, std::uint8_t flag) { return g_speaker_volume.load()(name, flag); }

// The buffer owns the samples that LoadWaveData allocated, so they live until the last buffer_ptr
// is gone, even after the cache has dropped its entry.
buffer_t::~buffer_t() { sys::LocalFree(data); }

// The fields start at bytes 8, 20 and 32 for index 0, 1 and 2. A name that fills all 12 bytes has
// no terminator, hence the bounded length.
std::string voiceinf_t::variant(int index) const {
  const char* field = reinterpret_cast<const char*>(bytes + 8 + kVariantBytes * static_cast<std::size_t>(index));
  return std::string(field, strnlen(field, kVariantBytes));
}

voice_table_t& voice_table() {
  static voice_table_t table("btVoice");
  return table;
}

xorshift32_t& random_engine() {
  static xorshift32_t engine = [] {
    RandomSeed4 seed;
    GetRandomValue(seed);
    xorshift32_t e;
    e.x = seed.word[0];
    return e;
  }();
  return engine;
}

// Draws evenly from 0 to n - 1 by rejecting values past the largest multiple of n within kRange.
// For n = 3 the limit is 2147483646, so 2147483646 and 2147483647 are drawn again; a plain
// remainder would favour the low results. n must not exceed kRange, or the limit becomes 0 and the
// loop never ends. With n of 0 or 1 the engine does not advance.
std::uint32_t draw_below(xorshift32_t& engine, std::uint32_t n) {
  if (n <= 1) return 0;
  constexpr std::uint32_t kRange = 0x80000000u;
  const std::uint32_t limit = kRange - kRange % n;
  std::uint32_t v;
  do {
    v = engine.next();
  } while (v >= limit);
  return v % n;
}

// Null puts the default of 100 percent back. Factors already stored in buffers keep the old volume
// until they are computed again.
void set_speaker_voice_volume(speaker_voice_volume_t fn) {
  g_speaker_volume.store(fn ? fn : default_speaker_volume);
}

// ---- the cache ----

buffer_ptr get_buffer(std::int32_t category, const char* name, std::uint8_t speaker_flag) {
  if (!name || !*name) return {};
  const std::string key = upper_key(name);
  cache_t& c = cache();
  critical_section_lock_t guard(c.lock);
  auto it = c.entries.find(std::string_view(key));
  // The entry is made before decoding and has no buffer yet; the failure path below must erase it.
  // The iterator stays valid because nothing else can insert while the lock is held.
  if (it == c.entries.end()) it = c.entries.try_emplace(string_t(key)).first;
  if (it->second.buffer) {
    c.touch(it->second);
    return it->second.buffer;
  }

  // The gain is applied while decoding, so a changed boost setting reaches a cached voice only
  // after it has left the cache and is decoded again.
  const float gain = (VoiceBoostSetting && category == kCategoryVoice) ? VoiceBoostGain : 1.0f;
  // A refused name is logged by the path layer; a missing file is not.
  const char* resolved =
      GetFilePath(CurrentDataPathTable, category == kCategoryVoice ? kVoiceFolder : kEffectFolder, name);
  const std::string path = resolved ? resolved : "";
  sys::PCMWAVEFORMAT format{};
  void* data = nullptr;
  // Logging is switched off around the load alone and then put back to its former value, which may
  // already have been 0.
  const int log_was = LogEnabled;
  LogEnabled = 0;
  const std::uint32_t bytes = path.empty() ? 0 : LoadWaveData(path.c_str(), &format, &data, 0, gain);
  LogEnabled = log_was;
  if (bytes == 0) {
    sys::LocalFree(data);
    c.entries.erase(it);  // the next request decodes again
    return {};
  }

  auto buffer = std::make_shared<buffer_t>();
  buffer->name = string_t(key);
  buffer->category = category;
  buffer->speaker_flag = speaker_flag;
  buffer->data = data;
  buffer->byte_count = bytes;
  buffer->format = format;
  // 88200 bytes at 44100 bytes per second last 2 seconds. A rate of 0 gives the smallest positive
  // double, which avoids the division and keeps the duration above zero.
  buffer->duration = format.nAvgBytesPerSec ? static_cast<double>(bytes) / format.nAvgBytesPerSec
                                            : std::numeric_limits<double>::denorm_min();
  it->second.buffer = buffer;
  c.touch(it->second);

  // The new entry was touched first, so it carries the newest order and loses no tie of equal
  // times. One entry is added per call, so removing one restores the limit. Holders of the evicted
  // buffer keep it alive.
  if (c.entries.size() > kCacheCapacity) {
    auto oldest = c.entries.begin();
    for (auto e = c.entries.begin(); e != c.entries.end(); ++e) {
      const cache_entry_t& a = e->second;
      const cache_entry_t& b = oldest->second;
      if (a.last_used < b.last_used || (a.last_used == b.last_used && a.order < b.order)) oldest = e;
    }
    c.entries.erase(oldest);
  }
  return buffer;
}

std::size_t cache_size() {
  cache_t& c = cache();
  critical_section_lock_t guard(c.lock);
  return c.entries.size();
}

bool cache_contains(const char* name) {
  if (!name) return false;
  cache_t& c = cache();
  critical_section_lock_t guard(c.lock);
  return c.entries.find(std::string_view(upper_key(name))) != c.entries.end();
}

void clear_cache() {
  cache_t& c = cache();
  critical_section_lock_t guard(c.lock);
  c.entries.clear();
}

// The NaN is what makes play_buffer compute the factor again, whatever factor is requested next.
// Buffers that have left the cache are not reached.
void reset_play_factors() {
  cache_t& c = cache();
  critical_section_lock_t guard(c.lock);
  for (auto& [key, entry] : c.entries) {
    if (!entry.buffer) continue;
    entry.buffer->play_factor = std::numeric_limits<float>::quiet_NaN();
    entry.buffer->factor_key = 1.0f;
  }
}

// ---- playing ----

bool buffer_factor(buffer_t& buffer, float r) {
  buffer.factor_key = r;
  float f = 0.0f;
  if (r > 0.0f && !buffer.name.empty()) {
    if (buffer.category == kCategoryEffect) {
      if (ApplyMasterVolume(EffectChannelLevel) > 0) f = r;
    } else if (buffer.category == kCategoryVoice) {
      if (ApplyMasterVolume(VoiceChannelLevel) > 0) {
        const std::int32_t v = speaker_voice_volume(buffer.name.data(), buffer.speaker_flag);
        if (v > 0) f = r * static_cast<float>(v) / 100.0f;
      }
    }
  }
  buffer.play_factor = f;
  return f > 0.0f;
}

// Scales a DirectSound volume by going through linear loudness, since hundredths of a decibel
// cannot be multiplied directly. A volume of -1000 is about 0.5 linear, so a scale of 0.5 passes
// about 0.25 to LinearToVolume. Silence stays silence, and a volume of 0 or more counts as full.
std::int32_t attenuate(std::int32_t volume, double scale) {
  if (volume <= -10000) return -10000;
  if (volume >= 0) return LinearToVolume(scale);
  const double linear = std::min(std::max(std::pow(10.0, volume / 100.0 / 33.2), 0.0), 1.0);
  return LinearToVolume(linear * scale);
}

// Returns a sound that is not yet playing and that the caller must play or release; null without a
// DirectSound device or when the creation fails. A pan other than 0 needs DSBCAPS_CTRLPAN in the
// flags, as DirectSound refuses SetPan otherwise.
DSSound* make_dssound(std::uint32_t flags, const buffer_t& buffer, float pan, std::int32_t volume, float factor) {
  if (!DirectSound::Instance()) return nullptr;
  DSSound* s = nullptr;
  if (sys::FAILED(DirectSound::CreateBuffer(&s, flags, &buffer.format, buffer.data, buffer.byte_count))) return nullptr;
  if (pan != 0.0f) s->buffer->SetPan(pan_value(pan));
  s->group = buffer.category;  // the settings page's sliders find it by its channel
  const std::int32_t v = factor != 1.0f ? attenuate(volume, factor) : volume;
  if (v != s->current_volume) s->SetVolume(v);
  return s;
}

// One started copy is enough for success. Without a list each copy is handed to PlayAndRelease;
// with one, the caller gets the started sounds and has to release them.
bool play_buffer(const buffer_ptr& buffer, float r, float pan, std::int32_t level, dssound_list_t* list) {
  if (!buffer || !buffer->data || buffer->byte_count == 0) return false;
  if (buffer->factor_key != r || std::isnan(buffer->play_factor)) buffer_factor(*buffer, r);
  const float f = buffer->play_factor;
  if (!(f > 0.0f)) return false;
  // Levels run up to 10000 while DirectSound volumes run from -10000 to 0, so level 10000 becomes
  // 0, the full volume.
  const std::int32_t volume = level - 10000;
  const std::uint32_t flags = sys::DSBCAPS_CTRLVOLUME | (pan != 0.0f ? sys::DSBCAPS_CTRLPAN : 0u);

  // Above 1 two copies at half the factor, which together are as loud.
  const int copies = f <= 1.0f ? 1 : 2;
  // A factor of 1.5 becomes two copies at 0.75, because a DirectSound volume cannot go above the
  // full level.
  const float each = f <= 1.0f ? f : f * 0.5f;
  DSSound* made[2] = {nullptr, nullptr};
  for (int i = 0; i < copies; ++i) made[i] = make_dssound(flags, *buffer, pan, volume, each);

  bool started = false;
  for (DSSound* s : made) {
    if (!s) continue;
    if (!list) {
      if (sys::SUCCEEDED(s->PlayAndRelease())) started = true;
    } else if (sys::SUCCEEDED(s->Play(0))) {
      list->push_back(s);
      started = true;
    } else {
      s->Release();
    }
  }
  return started;
}

namespace {
play_observer_t& observer() {
  static play_observer_t installed;
  return installed;
}
// Carries only a name, so that a caller sees a non-null buffer for a sound the observer accepted.
buffer_ptr stand_in(const char* name) {
  auto buffer = std::make_shared<buffer_t>();
  buffer->name = string_t(name);
  return buffer;
}
}  // namespace

void set_play_observer(play_observer_t installed) { observer() = std::move(installed); }

// A leading * selects the voice category here, the reverse of its meaning in a table row's
// variant, where it marks an effect. The loudness comes from the effect channel in both cases.
buffer_ptr play(const char* name, float factor, float pan, dssound_list_t* list) {
  if (!(factor > 0.0f) || !name) return {};
  // The observer is asked before the channel level is read, so it also sees sounds while the
  // effect channel is off.
  if (observer().sound) return observer().sound(name, factor) ? stand_in(name) : buffer_ptr{};
  const std::int32_t level = ApplyMasterVolume(EffectChannelLevel);
  if (level <= 0 || !*name) return {};
  std::int32_t category = kCategoryEffect;
  if (name[0] == '*') {
    category = kCategoryVoice;
    ++name;
  }
  buffer_ptr buffer = get_buffer(category, name, 0);
  if (buffer && play_buffer(buffer, factor, pan, level, list)) return buffer;
  return {};
}

// ---- voices ----

const voiceinf_t* find_voice_row(std::uint32_t key) { return voice_table().find(key); }

// Only rows whose number is 0 set a priority, and the last such row of a class wins. Classes
// without one, and classes beyond the largest in the table, have priority 0. The values are built
// once and do not follow later changes of the table.
std::int32_t class_priority(std::uint8_t klass) {
  priorities_t& p = priorities();
  std::call_once(p.built, [&p] {
    const auto rows = voice_table().rows();
    int largest = -1;
    for (const voiceinf_t& row : rows) largest = std::max(largest, static_cast<int>(row.class_index()));
    p.values.assign(static_cast<std::size_t>(largest + 1), 0);
    for (const voiceinf_t& row : rows) {
      if (row.number() == 0) p.values[row.class_index()] = row.priority();
    }
  });
  return klass < p.values.size() ? p.values[klass] : 0;
}

// Judges the row by variant 0 alone, so a row with an empty first variant is not played even if
// others are filled. Effects skip the speaker volume.
bool voice_playable(const voiceinf_t& row, float r) {
  const std::string file = row.variant(0);
  const bool effect = !file.empty() && file[0] == '*';
  const std::string name = effect ? file.substr(1) : file;
  if (!(r > 0.0f) || ApplyMasterVolume(VoiceChannelLevel) <= 0 || name.empty()) return false;
  if (effect) return true;
  const std::int32_t v = speaker_voice_volume(name.c_str(), row.speaker_flag());
  return v > 0 && r * static_cast<float>(v) / 100.0f > 0.0f;
}

// Effects named by a table row also take their loudness from the voice channel.
buffer_ptr play_voice_file(std::int32_t category, const char* name, std::uint8_t speaker_flag, float r, float pan) {
  buffer_ptr buffer = get_buffer(category, name, speaker_flag);
  if (buffer && play_buffer(buffer, r, pan, ApplyMasterVolume(VoiceChannelLevel), nullptr)) return buffer;
  return {};
}

// Tries variant 2, then 1, and falls back to 0. The count is fixed by the highest filled variant:
// with three, variant 2 has a chance of 2/3, variant 1 gets 2/3 of the rest, 2/9, and variant 0
// the last 1/9; with two, each has 1/2. A variant that fails to play passes the turn to the lower
// ones.
buffer_ptr play_voice_row(const voiceinf_t& row, float r, float pan) {
  if (!voice_playable(row, r)) return {};
  xorshift32_t& engine = random_engine();
  std::uint32_t count = 0;
  for (int d = 2; d >= 1; --d) {
    const std::string file = row.variant(d);
    if (file.empty()) continue;
    if (count == 0) count = static_cast<std::uint32_t>(d) + 1;
    if (draw_below(engine, count) != 0) {
      if (buffer_ptr played = play_variant(file, row.speaker_flag(), r, pan)) return played;
    }
  }
  return play_variant(row.variant(0), row.speaker_flag(), r, pan);
}

// Number 0 or class 0 means no voice, while sub may be 0.
buffer_ptr play_voice_key(std::int32_t number, std::int32_t sub, std::int32_t klass, float r, float pan) {
  if (number == 0 || klass == 0 || !(r > 0.0f) || VoiceChannelLevel <= 0) return {};
  const voiceinf_t* row = find_voice_row(voice_t{number, sub, klass}.key());
  return row ? play_voice_row(*row, r, pan) : buffer_ptr{};
}

namespace {

voice_result_t play_one_voice(const std::vector<voice_t>& candidates, float r, float pan) {
  if (candidates.empty()) return {};
  if (observer().voice) {
    // The first candidate the observer takes.
    for (const voice_t& c : candidates) {
      if (observer().voice(c, r)) return {stand_in(("voice " + std::to_string(c.key())).c_str()), c.number, c.sub, c.klass};
    }
    return {};
  }
  // A single candidate returns its numbers even when nothing played, so callers must test the
  // buffer to know whether a line was heard.
  if (candidates.size() == 1) {
    const voice_t& c = candidates.front();
    return {play_voice_key(c.number, c.sub, c.klass, r, pan), c.number, c.sub, c.klass};
  }
  if (!(r > 0.0f) || VoiceChannelLevel <= 0) return {};
  // Each row with the request that named it: the result carries the
  // request's own numbers (a speaker id may be wider than the row's).
  std::vector<std::pair<const voiceinf_t*, const voice_t*>> rows;
  for (const voice_t& c : candidates) {
    if (const voiceinf_t* row = find_voice_row(c.key())) rows.emplace_back(row, &c);
  }
  if (rows.empty()) return {};
  const auto result = [](const voice_t& request, buffer_ptr played) {
    return voice_result_t{std::move(played), request.number, request.sub, request.klass};
  };
  if (rows.size() == 1) return result(*rows[0].second, play_voice_row(*rows[0].first, r, pan));

  // The shuffle followed by a stable sort puts lower priority values first and leaves rows of
  // equal priority in random order. An unstable sort would not promise to keep that order. The
  // loop below then takes the first row that really plays.
  xorshift32_t& engine = random_engine();
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::size_t j = draw_below(engine, static_cast<std::uint32_t>(i + 1));
    std::swap(rows[i], rows[j]);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return class_priority(a.first->class_index()) < class_priority(b.first->class_index());
  });
  for (const auto& [row, request] : rows) {
    if (buffer_ptr played = play_voice_row(*row, r, pan)) return result(*request, std::move(played));
  }
  return {};
}

}  // namespace

voice_result_t play_voice(const std::vector<voice_t>& candidates, float r, float pan) {
  voice_result_t played = play_one_voice(candidates, r, pan);
  // Every line heard goes to the program's log too.
  if (played.buffer) {
    LogPrintf("voice line: speaker 0x%X, line %d, kind %d (%s)", static_cast<unsigned>(played.number), played.sub,
              played.klass, played.buffer->name.data());
  }
  return played;
}

// Lowers both channels and returns the former levels for restore_channels; nested overrides must
// be undone in reverse order. A factor of 1 or more changes nothing. The two converters take
// different scales: 0.5 is passed as 50 for effects and as 0.5 for voices.
std::pair<std::int32_t, std::int32_t> override_channels(double factor) {
  const std::pair<std::int32_t, std::int32_t> saved{EffectChannelLevel, VoiceChannelLevel};
  if (factor <= 0.0) {
    EffectChannelLevel = 0;
    VoiceChannelLevel = 0;
  } else if (factor < 1.0) {
    EffectChannelLevel = EffectLevelFromFactor(factor * 100.0);
    VoiceChannelLevel = VoiceLevelFromFactor(factor);
  }
  return saved;
}

void restore_channels(std::pair<std::int32_t, std::int32_t> saved) {
  EffectChannelLevel = saved.first;
  VoiceChannelLevel = saved.second;
}

}  // namespace varune::sound
