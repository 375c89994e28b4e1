#include "app/script_shell_port.h"

#include <string>

#include "adv/choice_menu.h"
#include "adv/message_box.h"
#include "app/main_window.h"
#include "app/settings_dialog.h"
#include "platform/log.h"
#include "platform/online.h"
#include "platform/shell_settings.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"
#include "vlib/input_info.h"
#include "widget/legacy/menu.h"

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
  bool is_full_screen() override { return !WindowMode; }
  void open_settings_dialog(std::uint32_t command) override { OpenSettingsDialog(command); }
  // The same command as the window menu's and Alt+Enter.
  void change_screen_mode() override {
    sys::PostMessage(sys::MainWindow(), sys::WM_COMMAND, kCmdScreenMode, 0);
  }
  // Sets the pointer where it is: the window gets a mouse move at its place,
  // so a title shown or woken under a still pointer sees what lies under it
  // (its hover and balloon follow). Nothing while no pointer is known.
  void refresh_mouse_cursor() override {
    int x = 0, y = 0;
    const auto& pointer = input_info::environment().pointer;
    if (!pointer || !pointer(&x, &y)) return;
    sys::PostMessage(sys::MainWindow(), sys::WM_MOUSEMOVE, 0, sys::MAKELPARAM(x, y));
  }
  bool is_logged_in() override { return ::IsLogin(); }
  // The information server's answer (offline, without an account or on a
  // failed request: nothing).
  std::string request_game_server(std::string_view path, std::string_view query) override {
    const std::string p(path), q(query);
    return RequestGameServer(p.c_str(), q.c_str());
  }
  // Only with the player's consent to go online, and over https.
  bool check_update() override {
    if (!ConnectNetwork) return false;
    if (!IsHttpsUrl(UpdateServerBase())) {
      LogPrintf("CheckUpdate: the update server is not https; refused %s", UrlForLog(UpdateServerBase()).c_str());
      return false;
    }
    return ::CheckUpdate();
  }
};

}  // namespace detail_script_shell

bind::ScriptPorts WithShellPort(bind::ScriptPorts ports) {
  static detail_script_shell::ShellPort port;
  ports.shell = &port;
  return ports;
}

namespace detail_script_shell {

class MenuPort : public bind::MenuPort {
 public:
  void show_choice_menu(const story::choice_menu_t& menu) override { adv::show_choice_menu(menu); }
  void set_default_menu_frame(const std::string& path) override { CMenu::LoadFrameTextures(path.c_str()); }
  void show_message_box(std::string_view text, std::int32_t y, bool wait) override {
    adv::show_message_box(text, y, wait);
  }
};

}  // namespace detail_script_shell

bind::ScriptPorts WithMenuPort(bind::ScriptPorts ports) {
  static detail_script_shell::MenuPort port;
  ports.menu = &port;
  return ports;
}

}  // namespace varune::app
