// Waits between story commands: plain, until a point in time, or a question
// about a picture's animations; a jump of the animations ahead in time; the
// interruption of a replay.
#include <cmath>

#include "platform/clock.h"
#include "platform/shell_settings.h"
#include "script/bind/registry.h"
#include "script/bind/story_calls.h"

namespace varune::bind {

namespace ops_story_wait {
namespace {

// The shared preparation: windows settled, the indicator hidden; the time
// to wait, 0 without effects or while replaying.
double prepare_wait(double seconds) {
  story::story_t& s = st();
  scene().settle_message_windows(true);
  s.indicator_shown = false;
  scene().show_read_mode_indicator(false);
  return (AdvEffectEnable == 0 || s.replay.replaying) ? 0.0 : seconds;
}

// Seconds x 1000 into [0, 2^32 - 1]; NaN and negative: 0.
std::uint32_t wait_millis(double seconds) {
  const double ms = seconds * 1000.0;
  if (!(ms > 0)) return 0;
  if (ms >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(ms);
}

std::int32_t wait(std::string_view name, double seconds, bool reset) {
  story::story_t& s = st();
  if (reset) {
    s.snapshot.pending_text.clear();
    s.snapshot.hold = 1;
  }
  const double t = prepare_wait(seconds);
  if (!name.empty()) return script_ports().layers->timeline_state(name);
  // A replay adds the whole wait to its total instead of waiting.
  const double full = AdvEffectEnable == 0 ? 0.0 : seconds;
  s.wait.wait_ms = s.skip_mode ? 1u : wait_millis(s.replay.replaying ? full : t);
  if (s.replay.replaying) s.wait.skipped_seconds += s.wait.wait_ms / 1000.0;
  return 0;
}

void strict_wait(double deadline, bool cancellable) {
  story::story_t& s = st();
  double t = prepare_wait(deadline);
  if (s.skip_mode) t = GetSeconds() + 0.0001;
  s.wait.strict_deadline = (s.replay.replaying || !(t > 0)) ? 0.0 : t;
  s.wait.strict_wait_state = !cancellable ? 0 : (s.wait.strict_deadline == 0 ? -1 : 1);
}

void skip(double seconds) {
  story::story_t& s = st();
  if (s.replay.replaying) {
    s.wait.skipped_seconds += seconds;
    return;
  }
  EffectPort& fx = *script_ports().effect;
  fx.apply_scene_and_lights();
  fx.update_effects(seconds, 0x80000000u);
  fx.update_top_process(seconds);
  run_rig2d_commands(seconds, rig2d_input_t{});
  fx.restore_transforms();
  script_ports().layers->step_layers(seconds);
}

void interrupt_skip() { st().replay.replay_interrupted = true; }

}  // namespace
}  // namespace ops_story_wait

namespace {

constexpr Binding kStoryWait[] = {
    BIND("_wait", ops_story_wait::wait, Str, F64, Bool),
    BIND("_strict_wait", ops_story_wait::strict_wait, F64, Bool),
    BIND("_skip", ops_story_wait::skip, F64),
    BIND("InterruptSkip", ops_story_wait::interrupt_skip),
};

}  // namespace

extern const Family fam_story_wait{"waits", kStoryWait};

}  // namespace varune::bind
