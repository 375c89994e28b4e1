#pragma once
// The story scene's sounds as the scripts drive them: the background music
// by number (script variable "MusicNo"), looping sounds by name, the
// playing voices with their fades, and the background-voice channels. It
// sits on the sound device (platform/sound.h) and the music window
// (platform/music.h); without a device nothing plays.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vlib/rng.h"

class DSSound;

namespace varune::story {

// A looping sound of the sound list.
struct looping_sound_t {
  DSSound* buffer = nullptr;
  std::int32_t volume = 100;  // requested, percent
  std::optional<std::string> name;
  std::string file;
};

// A voice started by the script (or replayed from the backlog); it stays
// in the list after it ends, until every voice is stopped.
struct voice_t {
  DSSound* buffer = nullptr;
  std::string name;
  std::int32_t volume = 100;  // the speaker volume, percent
};

// A candidate line of a background-voice channel.
struct back_voice_entry_t {
  std::string name;
  std::int32_t volume = 100;
};

// A numbered channel of background voices: it plays its candidates one
// after the other in a shuffled order (each twice per round), and fades
// its voice out when the same speaker talks in the foreground.
struct back_voice_channel_t {
  struct fading_t {
    DSSound* buffer = nullptr;
    double remaining = 1.0;
  };
  std::vector<back_voice_entry_t> candidates;
  std::vector<std::size_t> bag;  // indices into candidates
  xorshift128_t random;
  DSSound* current = nullptr;
  std::int32_t current_volume = 100;  // its speaker volume
  std::deque<fading_t> fading;
  std::string current_name;
  bool active = false;
  double countdown = 0;

  back_voice_channel_t();
  back_voice_channel_t(const back_voice_channel_t&) = delete;
  back_voice_channel_t& operator=(const back_voice_channel_t&) = delete;
  ~back_voice_channel_t() { stop_now(); }
  // The current voice fades out; the channel falls silent.
  void fade_out_current();
  // Every buffer stops at once.
  void stop_now();
  void update(double dt);
};

// A music request kept while the scene replays silently.
struct music_request_t {
  std::int32_t number = 0;
  std::uint32_t mode = 0;
  std::int32_t volume = 100;
};

struct sound_state_t {
  std::vector<looping_sound_t> sounds;
  std::vector<voice_t> voices;
  std::map<std::int32_t, back_voice_channel_t> back_voices;
  // Set by every play_voice; cleared when every voice stops.
  bool voice_started = false;
  // The next play_voice stops every voice first (a new page, a replay).
  bool stop_voices_first = false;
  // Replayed voices are named "@@" + name.
  bool replay_name_prefix = false;
  // The level (0..10000) of the last voice started, for the fades.
  std::int32_t current_voice_level = 10000;
  bool restart_pending = false;
  std::optional<music_request_t> stored_music;  // while replaying
  std::optional<std::int32_t> stored_music_volume;
  std::string music_path;
  std::int32_t music_plays = 0;  // play requests sent to the music window
  std::int32_t playing_number = 0;  // the music last started (0 none)
};

sound_state_t& sound_state();
// Stops and releases every sound and voice, forgets the channels.
void reset_sounds();

// The countdown that makes every channel check on its next update.
constexpr double kVoiceTiming = -2.2250738585072014e-308;

void play_bgm(std::int32_t number, std::uint32_t mode, std::int32_t volume);
void stop_bgm();
// When a silent replay ends: the music request and volume kept during it
// are carried out.
void apply_stored_music();
void set_music_volume(std::int32_t volume, double seconds);
void play_sound(std::string_view file, std::string_view name, std::int32_t volume, std::int32_t loop);
void stop_sound(std::string_view name);
void fade_sound(std::string_view name, std::int32_t volume, double seconds);
// Loads a voice at its speaker's volume: nullptr (and `volume` 0) when it
// is not to be played, or while skipping when its file exists; `failed`
// when the file could not be made into a buffer.
DSSound* load_voice(std::string_view name, bool remember, std::int32_t* volume, bool* failed);
// Plays a voice (see voice_t); false when it failed to load. A voice not to
// be played counts as played. `remember`: the voice becomes its speaker's
// last voice.
bool play_voice(std::string_view name, bool remember = true);
// Releases every voice and clears voice_started and stop_voices_first.
void stop_voices();
// The game is blocked (window inactive with pausing on): the looping
// sounds stop, every voice stops and the voice list is released. Unblocked,
// the looping sounds play again, looping.
void block_sounds(bool blocked);
// True while a voice of the list plays (the first only: `first_only`).
bool voices_playing(bool first_only = false);
// The length of a voice; nullopt or "*": the longest time left of the
// playing ones.
double voice_time(std::optional<std::string_view> name);
void fade_voices(std::int32_t volume, double seconds);
// Every channel takes its step (once per frame of the story scene).
void update_back_voices(double dt);
// Ends of the story: voices stop and channels go.
void stop_story_voices();
// The fade's timer interval in ms; nullopt: no fade, the volume is set at once.
std::optional<std::uint32_t> fade_interval(double seconds);
void back_voice(std::int32_t channel, const std::vector<std::pair<std::string, double>>& pairs);
void stop_back_voice(std::int32_t channel);
// The first speaker row whose prefix begins the name (case ignored): true
// when the "voice" settings hold a 4-byte value under its name or its flag
// is 0.
bool is_once_play_voice(std::string_view name);

}  // namespace varune::story
