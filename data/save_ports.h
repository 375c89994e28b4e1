#pragma once
// What saving and loading reach above the game data: the story scene (its
// script variables, the runner's top frame, its end, resume and replay, the
// page counter, the choices and the captured screen) and the shell (message
// boxes, the load sound, the music). The script host and the shell register
// their implementations; without one every call is neutral (no variables,
// no frame, message boxes answered OK, nothing played).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class D3DTexture;

namespace varune::data {

using script_variable_t = std::pair<std::string, std::uint64_t>;

class story_save_port_t {
 public:
  virtual ~story_save_port_t() = default;
  // The script variables in map order.
  virtual std::vector<script_variable_t> script_variables() { return {}; }
  // Replaces every script variable.
  virtual void replace_script_variables(const std::vector<script_variable_t>&) {}
  virtual std::uint64_t script_variable(const std::string&) { return 0; }
  virtual void set_script_variable(const std::string&, std::uint64_t) {}
  virtual std::vector<std::string> memory_variable_names() { return {}; }
  // The runner's top frame: its script and label (nullopt without one).
  virtual std::optional<std::string> top_frame_script() { return std::nullopt; }
  virtual std::optional<std::string> top_frame_label() { return std::nullopt; }
  // Replay state of the story scene.
  virtual std::uint32_t page_counter() { return 0; }
  virtual bool state_flag() { return false; }
  virtual bool last_save_point_without_label() { return false; }
  virtual std::vector<std::uint64_t> choices() { return {}; }
  virtual bool replaying() { return false; }
  virtual void start_replay(std::uint32_t /*pages*/, const std::vector<std::uint64_t>& /*choices*/) {}
  // Ends the story scene before a load.
  virtual void end_story() {}
  // Switches save points on and sets the resume flags of a load.
  virtual void set_resume_flags() {}
  // Re-initialises the script host.
  virtual void script_init() {}
  // Enters the script file (file id 7) at the label; false when it cannot run.
  virtual bool run_script(const std::string& /*file*/, const std::string& /*label*/) { return false; }
  // Whether the script file (file id 7) is there and has the label, asked
  // before a load changes anything; true when no script host can tell.
  virtual bool has_label(const std::string& /*file*/, const std::string& /*label*/) { return true; }
  virtual bool has_runner() { return false; }
  virtual void call_function(const char* /*name*/) {}
  // The screen the story scene captured for a save: texture (may be null),
  // flag and caption.
  struct snapshot_t {
    D3DTexture* texture = nullptr;
    bool flag = false;
    std::string caption;
  };
  virtual snapshot_t captured_screen() { return {}; }
};

class shell_save_port_t {
 public:
  virtual ~shell_save_port_t() = default;
  enum class box_t { ok, ok_cancel_default_cancel };
  // A message box owned by the main window, in dialog-box mode (UTF-8
  // texts). 1 OK, 2 Cancel.
  virtual int message_box(const std::string& /*text*/, const std::string& /*caption*/, box_t) { return 1; }
  // The load steps: "se001" at the effect level, then the music stops.
  virtual void play_load_sound() {}
  virtual void stop_music() {}
};

// Registration (null: the neutral port); returns the previous one.
story_save_port_t* set_story_save_port(story_save_port_t* port);
shell_save_port_t* set_shell_save_port(shell_save_port_t* port);
story_save_port_t& story_save_port();
shell_save_port_t& shell_save_port();

}  // namespace varune::data
