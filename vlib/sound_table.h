#pragma once
// The game's sound table: sound effects played by name and voice lines by a
// numeric key. Each file is decoded once into a cached buffer_t (at most
// 128 kept, the least recently requested evicted); every play copies the
// PCM into a fresh DSSound, as loud as the channel levels, the volume
// requests and the speaker's voice volume allow.
//
// Voice lines come from the voice table btVoice: a row names up to three
// recorded variants of a line and, in the rows with number 0, a priority
// per speaker class. Random choices come from the table's own xorshift32
// engine, seeded once from the program's random source.
//
// Main thread, but for get_buffer, which runs under the cache lock.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sys/audio_format.h"
#include "vlib/basic_string.h"
#include "vlib/rng.h"
#include "vlib/vxlFLD.h"

class DSSound;

namespace varune::sound {

// Categories of a decoded sound: 1 effect, 2 voice; 0 loads like 1 but is
// never heard.
constexpr std::int32_t kCategorySilent = 0;
constexpr std::int32_t kCategoryEffect = 1;
constexpr std::int32_t kCategoryVoice = 2;
// Entries the cache keeps after an insertion.
constexpr std::size_t kCacheCapacity = 128;

// One decoded sound, shared by the cache and its players.
struct buffer_t {
  buffer_t() = default;
  buffer_t(const buffer_t&) = delete;
  buffer_t& operator=(const buffer_t&) = delete;
  ~buffer_t();

  string_t name;  // upper-cased: the cache key
  std::uint8_t speaker_flag = 0;
  std::int32_t category = 0;
  void* data = nullptr;  // LocalAlloc block of the PCM
  std::uint32_t byte_count = 0;
  sys::PCMWAVEFORMAT format{};
  double duration = 0.0;  // seconds
  float play_factor = std::numeric_limits<float>::quiet_NaN();  // cached buffer_factor
  float factor_key = 1.0f;
};
using buffer_ptr = std::shared_ptr<buffer_t>;

// A caller's list of buffers it stops or releases itself.
using dssound_list_t = std::vector<DSSound*>;

// A 44-byte row of the voice table, used in place.
struct voiceinf_t {
  std::uint8_t bytes[44];

  std::int16_t number() const { return fld_detail::load_i16(bytes); }
  std::int8_t sub() const { return static_cast<std::int8_t>(bytes[2]); }
  // Signed in the file; classes index the priorities as 0..255.
  std::int8_t klass() const { return static_cast<std::int8_t>(bytes[3]); }
  std::uint8_t class_index() const { return bytes[3]; }
  std::uint32_t key() const { return fld_detail::load_u32(bytes); }
  std::int16_t priority() const { return fld_detail::load_i16(bytes + 4); }
  std::uint8_t flags() const { return bytes[6]; }
  std::uint8_t speaker_flag() const { return bytes[6] & 1; }
  // Variant 0..2: at most 12 bytes, up to the first NUL.
  std::string variant(int index) const;

  // Ascending unsigned key; also compares a row with a key.
  struct fld_less {
    bool operator()(const voiceinf_t& a, const voiceinf_t& b) const { return a.key() < b.key(); }
    bool operator()(const voiceinf_t& a, std::uint32_t k) const { return a.key() < k; }
    bool operator()(std::uint32_t k, const voiceinf_t& b) const { return k < b.key(); }
  };
};
static_assert(sizeof(voiceinf_t) == 44 && alignof(voiceinf_t) == 1);

using voice_table_t = fld_t<voiceinf_t, voiceinf_t::fld_less>;
// The table "btVoice".
voice_table_t& voice_table();

// A candidate of a voice request.
struct voice_t {
  std::int32_t number = 0;
  std::int32_t sub = 0;
  std::int32_t klass = 0;

  std::uint32_t key() const {
    return (static_cast<std::uint32_t>(number) & 0xFFFFu) | (static_cast<std::uint32_t>(sub) & 0xFFu) << 16 |
           (static_cast<std::uint32_t>(klass) & 0xFFu) << 24;
  }
};
static_assert(sizeof(voice_t) == 12);

// What a voice function played: the buffer (empty when nothing played) and
// the number, sub number and class of the request whose row was chosen.
struct voice_result_t {
  buffer_ptr buffer;
  std::int32_t number = 0;
  std::int32_t sub = 0;
  std::int32_t klass = 0;
};

// Plays a sound effect: "*name" is a voice-folder file (category 2), any
// other name a sound-folder file (category 1). Nothing unless factor > 0,
// the effect channel is heard and the name is not empty. With a list the
// new DSSounds go into it; without, they clean up after playing. Returns
// the buffer when something played.
buffer_ptr play(const char* name, float factor, float pan = 0.0f, dssound_list_t* list = nullptr);
// The cached buffer of a name, decoding it on a miss (no log line for a
// missing or undecodable file; nothing is cached then).
buffer_ptr get_buffer(std::int32_t category, const char* name, std::uint8_t speaker_flag);
// Plays a decoded sound at the channel level (0..10000): one DSSound for a
// play factor up to 1, two at half the factor above. True when one started.
bool play_buffer(const buffer_ptr& buffer, float factor, float pan, std::int32_t level, dssound_list_t* list);
// A DSSound holding the buffer's PCM, panned, at the volume attenuated by
// the factor; null without a device.
DSSound* make_dssound(std::uint32_t flags, const buffer_t& buffer, float pan, std::int32_t volume, float factor);
// Computes and caches the play factor for a requested factor; true when
// it is above 0.
bool buffer_factor(buffer_t& buffer, float factor);
// A volume (hundredths of a decibel) scaled by a linear factor.
std::int32_t attenuate(std::int32_t volume, double scale);

// Plays one of the requests whose rows the table holds; a line heard is
// logged as "voice line: speaker 0x<number>, line <sub>, kind <class>
// (<file>)".
voice_result_t play_voice(const std::vector<voice_t>& candidates, float factor, float pan = 0.0f);
buffer_ptr play_voice_key(std::int32_t number, std::int32_t sub, std::int32_t klass, float factor, float pan = 0.0f);
buffer_ptr play_voice_row(const voiceinf_t& row, float factor, float pan = 0.0f);
buffer_ptr play_voice_file(std::int32_t category, const char* name, std::uint8_t speaker_flag, float factor,
                           float pan = 0.0f);
bool voice_playable(const voiceinf_t& row, float factor);
const voiceinf_t* find_voice_row(std::uint32_t key);

// Saves the effect and voice channel levels and, for a factor below 1,
// replaces them (factor <= 0: both 0). Returns {effect, voice} as saved.
std::pair<std::int32_t, std::int32_t> override_channels(double factor);
// Writes a pair that override_channels returned back to the two levels.
void restore_channels(std::pair<std::int32_t, std::int32_t> saved);

// After the player's settings changed: every cached buffer computes its
// play factor anew on its next play.
void reset_play_factors();

// The per-speaker voice volume in percent (0: that speaker is off), from
// the story scenes; until they install theirs every speaker is at 100.
using speaker_voice_volume_t = std::int32_t (*)(const char* name, std::uint8_t speaker_flag);
void set_speaker_voice_volume(speaker_voice_volume_t fn);
// The installed function's answer.
std::int32_t speaker_voice_volume(const char* name, std::uint8_t speaker_flag);

// The table's random engine (seeded at start-up).
xorshift32_t& random_engine();
// A uniform integer in [0, n - 1] from the engine's 31-bit outputs, by
// rejection; 0 for n <= 1 without a draw.
std::uint32_t draw_below(xorshift32_t& engine, std::uint32_t n);

// The class priorities (built on first use from the voice table); a class
// beyond them has priority 0.
std::int32_t class_priority(std::uint8_t klass);

// For tests and diagnostics: the cache's size, whether it holds a name,
// and emptying it (buffers held elsewhere live on).
std::size_t cache_size();
bool cache_contains(const char* name);
void clear_cache();

// Test seam: while set, sound effects and voice requests go to the observer
// instead of the device. A sound it answers true for, and the voice it
// answers with (sub number and class as requested), count as played: the
// caller gets a silent stand-in buffer named after the request.
struct play_observer_t {
  std::function<bool(const char* name, float factor)> sound;
  std::function<bool(const voice_t& chosen, float factor)> voice;
};
// An empty observer puts the device back.
void set_play_observer(play_observer_t observer);

}  // namespace varune::sound
