#pragma once
// The script host's side of the game data's save port: the script variables
// and memory-variable names of script/story_state.h, the runner's top frame,
// the script re-initialisation and the entry at a label, and the replay
// state of the story (page counter, untitled save point, recorded answers:
// an 8-byte record each, "Result" in the low and "Code" in the high four
// bytes). The captured screen is the published save-point snapshot.
#include <functional>

#include "data/save_ports.h"

namespace varune::story {

class script_save_port_t : public data::story_save_port_t {
 public:
  std::vector<data::script_variable_t> script_variables() override;
  void replace_script_variables(const std::vector<data::script_variable_t>& variables) override;
  std::uint64_t script_variable(const std::string& name) override;
  void set_script_variable(const std::string& name, std::uint64_t value) override;
  std::vector<std::string> memory_variable_names() override;
  std::optional<std::string> top_frame_script() override;
  std::optional<std::string> top_frame_label() override;
  std::uint32_t page_counter() override;
  bool last_save_point_without_label() override;
  std::vector<std::uint64_t> choices() override;
  bool replaying() override;
  void start_replay(std::uint32_t pages, const std::vector<std::uint64_t>& choices) override;
  void end_story() override;
  void script_init() override;
  bool run_script(const std::string& file, const std::string& label) override;
  // Asked of the running script host, whose error count it leaves as it
  // was: the running script goes on whatever the answer.
  bool has_label(const std::string& file, const std::string& label) override;
  bool has_runner() override;
  void call_function(const char* name) override;
  snapshot_t captured_screen() override;
};

// The replay after loading (installed by the story scene): start_replay
// sets the page counter and the recorded answers and calls it. Without it
// the scene replays frame by frame up to the page.
std::function<bool()>& replay_hook();

// The end of the story scene before a load (installed by the story scene):
// the scripts, the screens and the menus of the running game go, so that
// the loaded script starts in a runner of its own.
std::function<void()>& end_story_hook();

// The program-wide port (registered by the shell at start-up).
script_save_port_t& script_save_port();

}  // namespace varune::story
