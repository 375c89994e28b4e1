/*
 * Runs the script ahead without waiting for the player, either back up to a saved page count or
 * onward until the replay is interrupted. Both entry points lower the volume ceiling, mark the
 * story as replaying, loop over replay_step, then clear the marks and restore the sound. Each step
 * releases the page's wait, runs the script once and feeds the skipped time to the layers. A count
 * of steps without progress ends a loop that would otherwise never finish.
 */
#include "adv/replay.h"

#include <cmath>
#include <string>
#include <vector>

#include "adv/backlog_view.h"
#include "adv/choice_menu.h"
#include "adv/story_layers.h"
#include "adv/story_scene.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "script/LuaScript.h"
#include "script/runner.h"
#include "script/story_backlog.h"
#include "script/story_sound.h"
#include "script/story_state.h"
#include "widget/legacy/menu.h"

namespace varune::adv {

namespace {

using story::story_t;

constexpr std::int32_t kDisableRecord = 6;

// Sounds silenced; the replay state cleared.
std::int32_t volume_ceiling() {
  // Without a sound object the configured maximum is used, so end_silence still has a value to
  // restore.
  const DirectSound* ds = DirectSound::Instance();
  return ds ? ds->master_maximum : SoundMasterMaximum;
}

std::int32_t begin_silence() {
  // Read before it is lowered; the caller must hand it back to end_silence. The -10000 is
  // DirectSound's minimum, in hundredths of a decibel.
  const std::int32_t ceiling = volume_ceiling();
  set_volume_ceiling(-10000);
  return ceiling;
}

// A replay starts: its progress cleared, replaying (and fast-forwarding).
void start_replay(story_t& s, bool fast) {
  s.replay.replaying = true;
  s.replay.stop_replay_at_choice = fast;
  s.replay.read_pos = 0;
  s.replay.replay_interrupted = false;
  s.wait.skipped_seconds = 0;
  // Requests left from earlier are dropped, so end_silence sees only what this replay asked for.
  story::sound_state().stored_music.reset();
  story::sound_state().stored_music_volume.reset();
}

// The music asked for during the replay, the ceiling back, and the looping
// sounds of the scene started again. Without a request the music stops
// after a replay from a save point and plays on after a fast-forward.
void end_silence(std::int32_t ceiling, bool fast) {
  story::sound_state_t& ss = story::sound_state();
  if (!ss.stored_music && !fast) ss.stored_music = story::music_request_t{};
  story::apply_stored_music();
  set_volume_ceiling(ceiling);
  struct again_t {
    std::string file, name;
    std::int32_t volume;
  };
  // Copies with their own strings, so the list survives whatever stop_sound does to ss.sounds.
  std::vector<again_t> again;
  for (const story::looping_sound_t& l : ss.sounds) again.push_back({l.file, l.name.value_or(""), l.volume});
  story::stop_sound("");
  for (const again_t& a : again) story::play_sound(a.file, a.name, a.volume, 1);
}

bool runner_has_frames() {
  const ScriptStack* runner = script_stack();
  return runner && !runner->frames.empty();
}

// Progress of a replay: pages, recorded answers taken, links met.
struct progress_t {
  std::int32_t pages;
  std::size_t answers;
  bool operator==(const progress_t&) const = default;
};
progress_t progress(const story_t& s) { return {s.page_counter, s.replay.read_pos}; }

// The bound of a replay that no longer advances; true when it is reached
// (logged once).
bool idle_bound(const story_t& s, progress_t& last, int& idle, const char* what) {
  // Any change of page or answer count restarts the idle count. An empty script stack ends the
  // replay at once, without waiting for the limit.
  const progress_t now = progress(s);
  if (!(now == last)) {
    last = now;
    idle = 0;
  } else {
    ++idle;
  }
  if (!runner_has_frames() || idle >= kReplayIdleSteps) {
    LogPrintf("%s: the script no longer reaches a page or a choice; the replay stops at page %d", what,
              s.page_counter);
    return true;
  }
  return false;
}

}  // namespace

// Returned by reference so the step can be replaced; replay_step skips it when it is empty.
std::function<void(double)>& replay_layer_step() {
  static std::function<void(double)> step = [](double seconds) { layer_step(seconds); };
  return step;
}

void replay_step() {
  story_t& s = story::story();
  if (s.page_wait && s.window().shown()) {
    s.page_wait = 0;
    s.wait.wait_ms = 0;
    if (s.wait.strict_wait_state != 0) s.wait.strict_wait_state = -1;
    s.wait.strict_deadline = 0;
    // Normally the current window's text is dropped and the windows hidden. With flag 19 at 1 they
    // stay, and the other window's text is dropped instead: window 0 when 1 is current, else
    // window 1.
    if (s.system_flags[19] != 1) {
      s.window().line_count = -1;
      story::hide_windows(true);
    } else {
      s.windows[s.current_window == 1 ? 0 : 1].line_count = -1;
    }
    if (VoiceSkip != 0 && !story::sound_state().voices.empty()) story::stop_voices();
  }
  s.set_auto_mode(false);
  s.skip_mode = false;
  s.system_flags[14] = 0;
  const DIApplication* in = DIApplication::Current();
  s.wheel_accumulator = in ? in->wheel_rearm : 0;
  // Zeroed before the script runs, so the value read afterwards belongs to this step alone.
  s.wait.skipped_seconds = 0;
  s.wait.wait_ms = 0;
  if (script_stack()) RunScript();
  // Skipped time is played in slices of 0.1 s, with one extra: 0.25 gives n = 2 and three slices,
  // 0 gives one. Negative, NaN or huge values give none and never reach the cast to int.
  const double n = std::trunc(s.wait.skipped_seconds / 0.1);
  if (n >= 0 && n < 1e6) {
    for (int i = 0; i <= static_cast<int>(n); ++i)
      if (auto& step = replay_layer_step()) step(0.1);
  }
}

bool replay_to_save_point() {
  if (!script_stack()) return false;
  story_t& s = story::story();
  // At page 0 there is nothing to replay, which counts as success.
  if (s.page_counter == 0) return true;
  const std::int32_t ceiling = begin_silence();
  // The count reached becomes the goal and counting restarts: from page 5, the target is 5 and the
  // loop runs until the counter is back at 5.
  s.replay_target = s.page_counter;
  s.page_counter = 0;
  start_replay(s, false);
  progress_t last = progress(s);
  int idle = 0;
  while (s.page_counter < s.replay_target) {
    replay_step();
    if (s.replay.replay_interrupted) break;
    if (s.window().line_count > 0) {
      if (s.page_counter < s.replay_target) {
        // Pages before the target leave nothing in the backlog.
        const std::int32_t record = s.system_flags[kDisableRecord];
        // commit_entry still runs for these pages; the flag's former value is put back so the
        // script's own setting survives.
        s.system_flags[kDisableRecord] = 1;
        story::get_backlog().commit_entry();
        s.system_flags[kDisableRecord] = record;
      } else {
        story::get_backlog().commit_entry();
        story::show_window(true);
      }
    }
    // Not asked once the target is reached, so a finished replay is not logged as stuck.
    if (s.page_counter < s.replay_target && idle_bound(s, last, idle, "Replay")) break;
  }
  s.replay.replaying = false;
  s.replay.replay_interrupted = false;
  s.replay_target = 0;
  end_silence(ceiling, false);
  for (auto& [channel, voices] : story::sound_state().back_voices) voices.active = !voices.candidates.empty();
  return true;
}

bool fast_forward() {
  story_t& s = story::story();
  const scene_ports_t& ports = scene_ports();
  // Refused before anything is silenced or changed, so a false result leaves the story as it was.
  // The system_menu port must be set.
  if (!script_stack() || !IsTopProcess("Script") || ports.system_menu->is_open() ||
      ports.system_menu->save_load_menu_is_open() || s.system_flags[8] == 1 || s.system_flags[12] == 1 ||
      is_view_open() || !CMenu::AllClosed() || choice_open() || s.link_mode != 0) {
    return false;
  }
  const std::int32_t ceiling = begin_silence();
  s.replay_target = 0;
  start_replay(s, true);
  progress_t last = progress(s);
  int idle = 0;
  // The first step leaves the page already on screen, which is why the loop commits only from the
  // second step on.
  replay_step();
  while (!s.replay.replay_interrupted) {
    // Committed before the next step drops the page's text; unlike in replay_to_save_point, the
    // record flag is left alone here.
    if (s.window().line_count > 0) story::get_backlog().commit_entry();
    if (idle_bound(s, last, idle, "Fast-forward")) break;
    replay_step();
  }
  s.replay.replaying = false;
  s.replay.replay_interrupted = false;
  end_silence(ceiling, true);
  return true;
}

}  // namespace varune::adv
