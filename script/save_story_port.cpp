// The script host's side of the save port.
#include "script/save_story_port.h"

#include "platform/file_path.h"
#include "render/texture.h"
#include "script/LuaScript.h"
#include "script/errors.h"
#include "script/runner.h"
#include "script/story_hook.h"
#include "script/story_state.h"

namespace varune::story {

// Each value leaves as the raw 64 bits of its cell, with no type attached, so
// replace_script_variables can rebuild the same cell from the bits alone.
std::vector<data::script_variable_t> script_save_port_t::script_variables() {
  std::vector<data::script_variable_t> out;
  for (const auto& [name, cell] : variables().script.cells()) out.emplace_back(name, cell.bits);
  return out;
}

// The store is cleared first, so a variable set by the running game but absent from the list does
// not survive the load.
void script_save_port_t::replace_script_variables(const std::vector<data::script_variable_t>& list) {
  var_store& store = variables().script;
  store.clear();
  for (const auto& [name, bits] : list) store.set(name, var_cell{bits});
}

std::uint64_t script_save_port_t::script_variable(const std::string& name) {
  return variables().script.get(name).bits;
}

void script_save_port_t::set_script_variable(const std::string& name, std::uint64_t value) {
  variables().script.set(name, var_cell{value});
}

std::vector<std::string> script_save_port_t::memory_variable_names() { return variables().memory.names(); }

// Depth 0 is the top frame. The null answer for an empty stack has to be tested before a
// std::string is built from it, and the copy stays usable after the frame is popped.
std::optional<std::string> script_save_port_t::top_frame_script() {
  const char* name = frame_name_at(0);
  return name ? std::optional<std::string>(name) : std::nullopt;
}

std::optional<std::string> script_save_port_t::top_frame_label() {
  const char* label = frame_label_at(0);
  return label ? std::optional<std::string>(label) : std::nullopt;
}

// The leading :: picks the global function; without it the name would find this member and call
// itself without end.
void script_save_port_t::script_init() { ::script_init(); }

bool script_save_port_t::run_script(const std::string& file, const std::string& label) {
  // File id 7: "script\<name>" with ".scb", or ".lua" when there is none.
  const char* path = GetFilePath(CurrentDataPathTable, 7, file.c_str());
  // A null or an empty path fails before ExecScript is reached, so the top frame is not replaced
  // for a file that could not be located.
  return path && path[0] && ExecScript(path, label.c_str());
}

// True means only that the label may exist, since it is also the answer when the script stopped
// before it could tell. False covers a file that cannot be located as well as a missing label.
bool script_save_port_t::has_label(const std::string& file, const std::string& label) {
  // Without a script host nothing can tell; entering the script finds out.
  if (!script_stack()) return true;
  const char* found = GetFilePath(CurrentDataPathTable, 7, file.c_str());
  if (!found || !found[0]) return false;
  // Asked apart from the running scripts: a load still undecided changes
  // nothing of them.
  return script_file_may_have_label(std::string(found), label.c_str());
}

std::uint32_t script_save_port_t::page_counter() { return static_cast<std::uint32_t>(story().page_counter); }

bool script_save_port_t::last_save_point_without_label() { return story().save_point_unlabelled; }

std::vector<std::uint64_t> script_save_port_t::choices() {
  std::vector<std::uint64_t> out;
  // Both halves travel in one number: Result 2 with Code 5 becomes 0x0000000500000002, which
  // start_replay splits again with as_int and second.
  for (const answer_t& a : story().replay.answers) out.push_back(var_cell::of_pair(a.result, a.code).bits);
  return out;
}

bool script_save_port_t::replaying() { return story().replay.replaying; }

// Old answers are dropped before the saved ones are added in order. With a hook installed, pages =
// 12 sets the counter to 12 and the target to 0 before the hook runs, and its result is ignored.
void script_save_port_t::start_replay(std::uint32_t pages, const std::vector<std::uint64_t>& choices) {
  story_t& s = story();
  s.replay = {};
  for (std::uint64_t c : choices) {
    const var_cell cell{c};
    s.replay.answers.push_back({cell.as_int(), cell.second()});
  }
  if (auto& replay = replay_hook()) {
    // The story scene replays at once up to the saved page.
    s.page_counter = static_cast<std::int32_t>(pages);
    s.replay_target = 0;
    replay();
    return;
  }
  // Without a hook the count starts over and the target holds the goal: pages = 12 gives counter 0
  // and target 12. Zero pages and no choices leave replaying false.
  s.page_counter = 0;
  s.replay_target = static_cast<std::int32_t>(pages);
  s.replay.replaying = pages > 0 || !choices.empty();
}

// The function-local static is built on the first call, so a hook can be installed at any point of
// start-up. It is returned by reference: assigning to the result installs the hook, and it tests
// false until then.
std::function<bool()>& replay_hook() {
  static std::function<bool()> hook;
  return hook;
}

std::function<void()>& end_story_hook() {
  static std::function<void()> hook;
  return hook;
}

void script_save_port_t::end_story() {
  // Calling an empty std::function throws, hence the test; with no hook installed nothing is
  // ended.
  if (auto& end = end_story_hook()) end();
}

bool script_save_port_t::has_runner() { return script_stack() != nullptr; }

void script_save_port_t::call_function(const char* name) {
  if (ScriptStack* runner = script_stack()) runner->CallFunction({name});
}

script_save_port_t& script_save_port() {
  static script_save_port_t port;
  return port;
}

// The published save-point snapshot with its mosaic state and caption.
data::story_save_port_t::snapshot_t script_save_port_t::captured_screen() {
  // Only the texture is withheld when it is no longer listed; the mosaic state and the caption are
  // still returned.
  const snapshot_state_t& snap = story().snapshot;
  // A texture freed with the device is no snapshot.
  return {snap.texture && TextureListed(snap.texture) ? snap.texture : nullptr, snap.mosaic, snap.text};
}

}  // namespace varune::story
