/*
 * Supplies the port objects through which saving and loading reach the shell and the scripts reach
 * the game data. Both objects are function-local statics, because the receivers are given plain
 * pointers to them.
 */
#include "app/save_ports.h"

#include <string>

#include "app/dialog_mode.h"
#include "app/services.h"
#include "data/save_ports.h"
#include "data/saveload.h"
#include "platform/music.h"
#include "sys/main_window.h"
#include "script/save_story_port.h"
#include "sys/codepage.h"

namespace varune::app {

namespace detail_save_ports {

class ShellSavePort : public data::shell_save_port_t {
 public:
  int message_box(const std::string& text, const std::string& caption, box_t type) override {
    const std::string t = sys::Utf8ToCp932(text), c = sys::Utf8ToCp932(caption);
    // MB_OKCANCEL | MB_DEFBUTTON2, or MB_OK.
    const unsigned flags = type == box_t::ok ? 0x0 : 0x101;
    return MessageBoxInMode(sys::MainWindow(), t.c_str(), c.c_str(), flags);
  }
  void play_load_sound() override { services().shell->play_sound("se001"); }
  void stop_music() override { MusicWindowMessage(kMusicStop, 0, 0); }
};

class GameDataPort : public bind::GameDataPort {
 public:
  void redefine_memory_var(std::optional<std::string_view> name) override {
    const std::string n = name ? std::string(*name) : std::string();
    // A missing name, an empty one and one that starts with '*' all behave differently from a
    // plain name: the first and last pass null, the empty one passes an empty string. The copy in
    // n gives the view the terminator that c_str needs.
    data::save_memory_variables(name && !n.starts_with('*') ? n.c_str() : nullptr);
  }
};

}  // namespace detail_save_ports

void InstallSavePorts() {
  static detail_save_ports::ShellSavePort shell;
  data::set_story_save_port(&story::script_save_port());
  data::set_shell_save_port(&shell);
}

bind::ScriptPorts WithGameDataPort(bind::ScriptPorts ports) {
  static detail_save_ports::GameDataPort port;
  ports.game_data = &port;
  return ports;
}

}  // namespace varune::app
