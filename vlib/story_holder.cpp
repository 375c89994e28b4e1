/*
 * Runs queued script-label calls in order until one starts a story scene, and holds a busy token
 * in the core around them. step_hook works through the queue while the scene is the top process;
 * draw_hook gives the token back once the queue is empty and the scene is on top again. The
 * callback of the call taken last waits in completion until a later step or the destructor runs
 * it.
 */
#include "vlib/story_holder.h"

#include <cstring>

#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/process.h"
#include "vlib/script_host_port.h"

namespace varune::core {

namespace {

// Case-insensitive over ASCII letters; `word` is lower case.
bool equals_word(const char* name, std::size_t length, const char* word) {
  if (length != std::strlen(word)) return false;
  for (std::size_t i = 0; i < length; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// The name up to its extension.
std::size_t stem_length(const char* name) {
  // Only the last dot counts: "test.lua" has the stem "test" and matches a harness name, while
  // "test.old.lua" keeps "test.old" and does not.
  const char* dot = std::strrchr(name, '.');
  return dot ? static_cast<std::size_t>(dot - name) : std::strlen(name);
}

bool is_test_harness(const char* name) {
  const std::size_t length = stem_length(name);
  return equals_word(name, length, "battle_test") || equals_word(name, length, "test");
}

int collect_all(lua_State* state) {
  lua_gc(state, LUA_GCCOLLECT, 0);
  return 0;
}

// A full collection runs finalisers, which may fail: it runs as a protected
// call, so that an error never unwinds through the scene's constructor.
void collect_garbage() {
  lua_State* state = script_host::state();
  // A failed lua_cpcall leaves one error value on the stack, which the pop below removes;
  // lua_tostring gives null when that value is neither a string nor a number.
  if (!state || lua_cpcall(state, &collect_all, nullptr) == 0) return;
  const char* message = lua_tostring(state, -1);
  LogPrintf("script state: garbage collection failed: %s", message ? message : "(no message)");
  lua_pop(state, 1);
}

}  // namespace

string_t find_script_file() {
  const char* innermost = script_host::frame_name(0);
  if (!innermost) return {};
  const char* taken = innermost;
  for (int depth = 0;; ++depth) {
    const char* name = script_host::frame_name(depth);
    if (!name || !*name) break;
    if (!is_test_harness(name)) {
      taken = name;
      break;
    }
  }
  if (!*taken) return {};
  const char* path = GetFilePath(CurrentDataPathTable, 7, taken);
  return path ? string_t(path) : string_t();
}

has_adv_t::has_adv_t(core_t& core)
    : script_state(script_host::state()), default_file(find_script_file()), core(&core) {
  collect_garbage();
}

has_adv_t::~has_adv_t() {
  if (completion) {
    const std::function<void()> held = std::move(completion);
    completion = nullptr;
    held();
  }
  token.reset();
  collect_garbage();
  calls.clear();
  default_file.release();
}

void has_adv_t::take_token() {
  if (token) return;
  token = std::make_shared<int>(1);
  core->busy_tokens.tokens.push_back(token);
}

bool has_adv_t::scene_on_top() const {
  const CProcess* process = core->process;
  return process && GetTopProcess() == process;
}

bool has_adv_t::step_hook() {
  if (!calls.empty()) take_token();
  if (completion) {
    // The slot is cleared before the callback runs, so a completion it installs is not wiped
    // afterwards. A moved-from std::function has an unspecified state, hence the explicit null.
    const std::function<void()> held = std::move(completion);
    completion = nullptr;
    held();
  }
  // Tested afresh, since the completion just run may have queued calls.
  if (!calls.empty() && scene_on_top()) return run_calls();
  return false;
}

bool has_adv_t::run_calls() {
  while (!calls.empty()) {
    // The call leaves the queue before its callbacks run, so calls that `before` queues are
    // appended behind the rest and reached by this same loop.
    queued_call_t call = std::move(calls.front());
    calls.pop_front();
    completion = std::move(call.completion);
    if (call.before) call.before();

    script_host::stop_auto_mode();
    if (script_host::fast_forward_choice()) script_host::toggle_fast_forward();

    string_t path = default_file;
    if (!call.file.empty()) {
      // A refused name (logged by the resolver) calls nothing rather than
      // the innermost frame's script.
      const char* resolved = GetFilePath(CurrentDataPathTable, 7, call.file.data());
      if (!resolved || !*resolved) continue;
      path.assign(resolved);
    }
    if (script_host::call_script_label(path.data(), call.label.data()) != 0) {
      in_call = true;
      return true;
    }
  }
  return false;
}

void has_adv_t::draw_hook() {
  if (calls.empty()) {
    // Testing the token makes input blocking happen once per busy spell, not on every idle draw.
    if (token && scene_on_top()) {
      token.reset();
      core->block_input();
    }
  } else {
    take_token();
  }
}

}  // namespace varune::core
