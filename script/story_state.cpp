#include "script/story_state.h"

#include <algorithm>
#include <cstring>

#include "platform/log.h"
#include "vlib/sjis.h"

namespace varune::story {

var_cell var_store::get(std::string_view name) const {
  const auto it = cells_.find(name);
  return it == cells_.end() ? var_cell{} : it->second;
}

void var_store::set(std::string_view name, var_cell cell) {
  const auto it = cells_.find(name);
  if (it != cells_.end()) {
    it->second = cell;
  } else {
    cells_.emplace(std::string(name), cell);
  }
}

void var_store::erase(std::string_view name) {
  const auto it = cells_.find(name);
  if (it != cells_.end()) cells_.erase(it);
}

bool memory_var_names::add(std::string_view name) {
  if (contains(name)) return false;
  names_.emplace_back(name);
  return true;
}

bool memory_var_names::contains(std::string_view name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

void memory_var_names::add_defaults() {
  for (const char* name : {"SystemFlag", "CompleteFlag", "MazeClear", "MazeID"}) add(name);
}

variables_t& variables() {
  static variables_t v;
  return v;
}

std::string_view font_desc_t::face() const { return {face_name, strnlen(face_name, sizeof face_name)}; }

void font_desc_t::set_face(std::string_view name) {
  const std::string_view cut = sjis::truncate_to(name, sizeof face_name - 1);
  std::memset(face_name, 0, sizeof face_name);
  std::memcpy(face_name, cut.data(), cut.size());
}

void wait_state_t::tick(double now, std::uint32_t elapsed_ms) {
  wait_ms = elapsed_ms >= wait_ms ? 0 : wait_ms - elapsed_ms;
  if (strict_deadline != 0 && now >= strict_deadline) {
    strict_deadline = 0;
    strict_mode = 0;
  }
}

void wait_state_t::click() {
  if (strict_mode != 0 && strict_deadline != 0) {
    strict_deadline = 0;
    strict_mode = -1;
  }
}

void wait_state_t::interrupt() {
  strict_deadline = 0;
  if (strict_mode != 0) strict_mode = -1;
}

std::optional<answer_t> replay_state_t::next_answer() {
  const std::size_t at = read_pos++;
  if (at < answers.size()) return answers[at];
  return std::nullopt;
}

namespace {

// Where a loop back (kind 12) continues: after the first kind 17, or the
// start.
std::size_t loop_target(const effect_run_t& run, const effect_step_t& step) {
  if (step.text.empty()) return 0;
  for (std::size_t i = 0; i < run.steps.size(); ++i)
    if (run.steps[i].kind == 17) return i + 1;
  LogPrintf("rewind error. is not found label [%s]", step.text.c_str());
  return 0;
}

}  // namespace

bool run_effects(effect_run_t& run, double seconds, effect_target_t& target) {
  bool looped = false;
  double left = seconds < 0 ? 0 : seconds;
  while (run.pos < run.steps.size()) {
    const effect_step_t& step = run.steps[run.pos];
    if (!(step.flags & effect_step_t::active)) {
      ++run.pos;
      continue;
    }
    if (step.kind == 10) return true;
    if (step.kind == 12) {
      // One loop back per run: a list without time in it goes on next frame.
      if (looped) return false;
      looped = true;
      run.pos = loop_target(run, step);
      run.elapsed = 0;
      run.started = false;
      continue;
    }
    if (step.kind == 17) {
      ++run.pos;
      continue;
    }
    if (!run.started) {
      target.begin(step);
      run.started = true;
      run.elapsed = 0;
    }
    if (step.flags & effect_step_t::timed) {
      run.elapsed += left;
      if (run.elapsed < step.duration) {
        target.apply(step, run.elapsed / step.duration);
        return false;
      }
      left = run.elapsed - step.duration;
    }
    target.apply(step, 1.0);
    ++run.pos;
    run.started = false;
    run.elapsed = 0;
  }
  return false;
}

story_t& story() {
  static story_t s;
  return s;
}

bool system_flag(std::int32_t n) {
  if (n == 22) return story().wait.strict_mode == -1;
  return n >= 0 && n < 26 && story().system_flags[n] == 1;
}

void reset_system_flag(std::int32_t n) {
  if (n == 22) {
    if (story().wait.strict_mode == -1) story().wait.strict_mode = 0;
    return;
  }
  if (n >= 0 && n < 26) story().system_flags[n] = 0;
}

bool set_system_flag(std::int32_t n, bool on) {
  if (n < 0 || n > 25 || n == 7 || n == 15 || n == 22) return false;
  story_t& s = story();
  if (n == 14 || n == 23) {
    if (s.skip_mode != on) {
      s.skip_mode = on;
      s.system_flags[14] = on ? 1 : 0;
    }
    return false;
  }
  const bool was = s.system_flags[n] == 1;
  s.system_flags[n] = on ? 1 : 0;
  return was;
}

}  // namespace varune::story
