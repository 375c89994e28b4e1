#include "app/script_shell_port.h"

#include <string>

#include "app/main_window.h"
#include "app/settings_dialog.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"

namespace varune::app {

namespace detail_script_shell {

class ShellPort : public bind::ShellPort {
 public:
  std::int32_t client_width() override {
    const auto w = static_cast<std::int32_t>(Shell().present.BackBufferWidth);
    return w > 0 ? w : 1280;
  }
  std::int32_t client_height() override {
    const auto h = static_cast<std::int32_t>(Shell().present.BackBufferHeight);
    return h > 0 ? h : 720;
  }
  bool is_full_screen() override { return !Shell().windowed; }
  void open_settings_dialog(std::uint32_t command) override { OpenSettingsDialog(command); }
  // The same command as the window menu's and Alt+Enter.
  void change_screen_mode() override {
    sys::PostMessage(sys::MainWindow(), sys::WM_COMMAND, kCmdScreenMode, 0);
  }
  // The pointer stays where it is; the next frame's input pass reports it.
  void refresh_mouse_cursor() override {}
  bool is_logged_in() override {
    bind::note_stub_call("is_logged_in");
    return false;
  }
  std::string build_server_url(std::string_view, std::string_view) override {
    bind::note_stub_call("build_server_url");
    return {};
  }
  bool check_update() override {
    bind::note_stub_call("check_update");
    return false;
  }
};

}  // namespace detail_script_shell

bind::ScriptPorts WithShellPort(bind::ScriptPorts ports) {
  static detail_script_shell::ShellPort port;
  ports.shell = &port;
  return ports;
}

}  // namespace varune::app
