#pragma once
// The story scene's sounds as the scripts drive them: the background music
// by number (script variable "MusicNo"), looping sounds by name, the
// playing voices with their fades, and the background-voice channels. It
// sits on the sound device (platform/sound.h) and the music window
// (platform/music.h); without a device nothing plays.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class DSSound;

namespace varune::story {

// A looping sound of the sound list.
struct looping_sound_t {
  DSSound* buffer = nullptr;
  std::int32_t volume = 100;  // requested, percent
  std::optional<std::string> name;
  std::string file;
};

// A playing voice.
struct voice_t {
  DSSound* buffer = nullptr;
  std::string name;
  std::int32_t volume = 100;
};

// A background-voice channel.
struct back_voice_channel_t {
  std::vector<std::pair<std::string, double>> voices;
  double timing = 0;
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
  bool restart_pending = false;
  std::optional<music_request_t> stored_music;  // while replaying
  std::optional<std::int32_t> stored_music_volume;
  std::string music_path;
  std::int32_t music_plays = 0;  // play requests sent to the music window
};

sound_state_t& sound_state();
// Stops and releases every sound and voice, forgets the channels.
void reset_sounds();

// The timing value of the channels while a voice plays.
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
// True when the voice plays.
bool play_voice(std::string_view name);
void stop_voices();
// The length of a voice; nullopt: the longest time left of the playing ones.
double voice_time(std::optional<std::string_view> name);
void fade_voices(std::int32_t volume, double seconds);
// The fade's timer interval in ms; nullopt: no fade, the volume is set at once.
std::optional<std::uint32_t> fade_interval(double seconds);
void back_voice(std::int32_t channel, const std::vector<std::pair<std::string, double>>& pairs);
void stop_back_voice(std::int32_t channel);
// The first speaker row whose prefix begins the name (case ignored): true
// when the "voice" settings hold a 4-byte value under its name or its flag
// is 0.
bool is_once_play_voice(std::string_view name);

}  // namespace varune::story
