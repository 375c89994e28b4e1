// Music, sounds, voices and movies for story scripts: music by number,
// named looping sounds, voices (which also go into the backlog) with their
// fades, channels of background voices. Movies are not played.
#include <string>
#include <utility>
#include <vector>

#include "script/bind/ports.h"
#include "script/bind/registry.h"
#include "script/story_backlog.h"
#include "script/story_sound.h"
#include "script/story_state.h"
#include "script/story_voice.h"

namespace varune::bind {

namespace ops_sound {
namespace {

story::story_t& st() { return story::story(); }

void play_music(std::int32_t number, std::uint32_t mode, std::int32_t volume) {
  story::play_bgm(number, mode, volume);
}
void stop_music() { story::stop_bgm(); }
void volume(std::int32_t v, double seconds) { story::set_music_volume(v, seconds); }
void play_sound(std::string_view file, std::string_view name, std::int32_t v, std::int32_t loop) {
  story::play_sound(file, name, v, loop);
}
// No key (missing, nil or empty): every listed sound.
void stop_sound(std::optional<std::string_view> name) { story::stop_sound(name.value_or(std::string_view())); }
void fade_sound(std::string_view name, std::int32_t v, double seconds) { story::fade_sound(name, v, seconds); }

// The voice enters the backlog first, so a replay records it as well, but a replay then returns
// true without playing anything or touching the background voices.
bool play_voice(std::string_view name, bool keep) {
  story::get_backlog().add_voice(name);
  if (st().replay.replaying) return true;
  // Restarts the countdown of each background channel, so these wait again when a voice begins;
  // stop_voice does the same.
  for (auto& [number, channel] : story::sound_state().back_voices) channel.countdown = story::kVoiceTiming;
  // Forced: skipping stands aside for this voice.
  const bool hold_skip = keep && st().skip_active;
  // Skip is cleared just for the call to play_voice and is set again only if it was cleared here.
  // A skip that was off therefore stays off.
  if (hold_skip) st().skip_active = false;
  const bool played = story::play_voice(name);
  if (hold_skip) st().skip_active = true;
  return played;
}

void stop_voice() {
  story::stop_voices();
  for (auto& [number, channel] : story::sound_state().back_voices) channel.countdown = story::kVoiceTiming;
}
// An absent name is handed on as nullopt and not as an empty text, unlike in stop_sound, so
// voice_time can tell the two apart.
double get_voice_time(std::optional<std::string_view> name) { return story::voice_time(name); }
bool is_once_play_voice(std::string_view name) { return story::is_once_play_voice(name); }
std::int32_t get_voice_volume(std::string_view name) { return story::speaker_voice_volume(name, true); }
void fade_voice(std::int32_t v, double seconds) { story::fade_voices(v, seconds); }

// Takes ten pairs of a text and a number, flattened into single arguments because a script call
// has no lists here. The two unnamed flags are ignored but must keep their places, or the later
// arguments would shift.
void back_voice(std::int32_t channel, bool, bool, std::string_view v1, double n1, std::string_view v2, double n2,
                std::string_view v3, double n3, std::string_view v4, double n4, std::string_view v5, double n5,
                std::string_view v6, double n6, std::string_view v7, double n7, std::string_view v8, double n8,
                std::string_view v9, double n9, std::string_view v10, double n10) {
  // Channel 0 starts nothing.
  if (channel == 0) return;
  // The list has ten entries on each call, with empty texts for unused pairs, so the receiver has
  // to deal with those. The texts are copied into strings of their own.
  const std::vector<std::pair<std::string, double>> pairs = {
      {std::string(v1), n1}, {std::string(v2), n2}, {std::string(v3), n3}, {std::string(v4), n4},
      {std::string(v5), n5}, {std::string(v6), n6}, {std::string(v7), n7}, {std::string(v8), n8},
      {std::string(v9), n9}, {std::string(v10), n10}};
  story::back_voice(channel, pairs);
}
// A call without an argument arrives as channel 0, the default that OptI32 gives in the table.
void stop_back_voice(std::int32_t channel) { story::stop_back_voice(channel); }

// No movie is played: the face and the planes go and the screen stays empty.
bool play_movie(std::string_view) {
  // The file name is ignored. Clearing the face and the layers is the whole effect, and false is
  // the answer in each case.
  StoryScenePort& scene = *script_ports().story;
  scene.set_face(std::nullopt);
  script_ports().layers->clear_layers(std::nullopt);
  return false;
}
// There is no movie to wait for, so the answer is false at once.
bool wait_movie() { return false; }
void stop_movie() {}

}  // namespace
}  // namespace ops_sound

namespace {

// Arguments that may be absent.
using OptText = Def<OptStr, std::nullopt>;
using OptI32 = Def<I32, 0>;

// The kinds must follow the parameters of the function one by one; _backvoice needs its number,
// two flags and then ten Str and F64 pairs. OptText and OptI32 mark the arguments a script may
// leave out, and they supply nullopt and 0.
constexpr Binding kSound[] = {
    BIND("_playmusic", ops_sound::play_music, I32, U32, I32),
    BIND("_stopmusic", ops_sound::stop_music),
    BIND("_volume", ops_sound::volume, I32, F64),
    BIND("_playsound", ops_sound::play_sound, Str, Str, I32, I32),
    BIND("_stopsound", ops_sound::stop_sound, OptText),
    BIND("_fadesound", ops_sound::fade_sound, Str, I32, F64),
    BIND("_playvoice", ops_sound::play_voice, Str, Bool),
    BIND("_stopvoice", ops_sound::stop_voice),
    BIND("_getvoicetime", ops_sound::get_voice_time, OptText),
    BIND("_is_onceplayvoice", ops_sound::is_once_play_voice, Str),
    BIND("_getvoicevolume", ops_sound::get_voice_volume, Str),
    BIND("_fadevoice", ops_sound::fade_voice, I32, F64),
    BIND("_backvoice", ops_sound::back_voice, I32, Bool, Bool, Str, F64, Str, F64, Str, F64, Str, F64, Str, F64, Str,
         F64, Str, F64, Str, F64, Str, F64, Str, F64),
    BIND("_stopbackvoice", ops_sound::stop_back_voice, OptI32),
    BIND("_playmovie", ops_sound::play_movie, Str),
    BIND("_waitmovie", ops_sound::wait_movie),
    BIND("_stopmovie", ops_sound::stop_movie),
};

}  // namespace

// Declared extern because a const object would otherwise be visible in this source file only.
extern const Family fam_sound{"music and sound", kSound};

}  // namespace varune::bind
