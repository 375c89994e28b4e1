/*
 * Fills the program-wide hooks that a battle scene asks for input, window and pointer services
 * with fixed answers; the destructor puts the default ones back.
 */
#pragma once
// The shell's services a battle scene core asks for at construction, set
// for the life of the object and restored afterwards.
#include "platform/input.h"
#include "vlib/input_info.h"
#include "vlib/scene_core.h"
#include "vlib/system_menu_port.h"

namespace testsupport {

// Two must not overlap: the destructor goes back to the defaults, not to what was set before.
class battle_shell_t {
 public:
  battle_shell_t() {
    varune::core::environment_t& env = varune::core::environment();
    // The hook holds this object's address, which is why copying is deleted and the object must
    // outlive the scene.
    env.input = [this] { return &input; };
    env.poll = [] {};
    env.poll_mouse_buttons = [this] { ++mouse_polls; };
    env.main_window = [] { return reinterpret_cast<sys::HWND>(0x1234); };
    env.main_window_active = [] { return true; };
    env.post_system_menu_command = [] {};
    env.reset_sound_factors = [] {};
    varune::input_info::environment_t& ienv = varune::input_info::environment();
    // Time stands still here.
    ienv.clock = [] { return 10.0; };
    ienv.pointer = [](int*, int*) { return false; };
    ienv.set_cursor_type = [](int) {};
    varune::system_menu::set_open_query([] { return false; });
  }
  ~battle_shell_t() {
    varune::core::environment() = varune::core::default_environment();
    varune::input_info::environment() = varune::input_info::default_environment();
    varune::system_menu::set_open_query(nullptr);
  }
  battle_shell_t(const battle_shell_t&) = delete;
  battle_shell_t& operator=(const battle_shell_t&) = delete;

  DIApplication input;
  int mouse_polls = 0;
};

}  // namespace testsupport
