// The shell's side of the script functions.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/main_window.h"
#include "app/script_shell_port.h"
#include "platform/online.h"
#include "platform/shell_settings.h"
#include "sys/message_queue.h"
#include "vlib/input_info.h"

namespace VARUNE_TEST_NS {

TEST(ScriptShellPort, TheServerAddressCarriesPathAndQueryButNoAccount) {
  SetServerAddresses("https://info.example.invalid/game/", "https://update.example.invalid/");
  const std::vector<std::uint8_t> saved = UserAccount;
  UserAccount = {'u', 's', 'e', 'r'};
  EXPECT_EQ(varune::app::ServerAddress("rank.php", "a=1&b=2"),
            "https://info.example.invalid/game/brevane_1/rank.php?a=1&b=2");
  EXPECT_EQ(varune::app::ServerAddress("news.php", ""), "https://info.example.invalid/game/brevane_1/news.php");
  EXPECT_EQ(varune::app::ServerAddress("q.php?x=1", "y=2"),
            "https://info.example.invalid/game/brevane_1/q.php?x=1&y=2");
  const varune::bind::ScriptPorts ports = varune::app::WithShellPort({});
  ASSERT_NE(ports.shell, nullptr);
  EXPECT_EQ(ports.shell->build_server_url("rank.php", "a=1"),
            "https://info.example.invalid/game/brevane_1/rank.php?a=1");
  UserAccount = saved;
  SetServerAddresses(kDefaultInfoServer, kDefaultUpdateServer);
}

TEST(ScriptShellPort, TheUpdateCheckNeedsConsentAndHttps) {
  const varune::bind::ScriptPorts ports = varune::app::WithShellPort({});
  const int saved = ConnectNetwork;
  ConnectNetwork = 0;
  SetServerAddresses(kDefaultInfoServer, "https://127.0.0.1:1/");
  EXPECT_FALSE(ports.shell->check_update()) << "no consent: no request";
  ConnectNetwork = 1;
  SetServerAddresses(kDefaultInfoServer, "http://127.0.0.1:1/");
  EXPECT_FALSE(ports.shell->check_update()) << "plain http is refused";
  ConnectNetwork = saved;
  SetServerAddresses(kDefaultInfoServer, kDefaultUpdateServer);
}

TEST(ScriptShellPort, ScreenSizeAndModeComeFromTheShell) {
  const varune::bind::ScriptPorts ports = varune::app::WithShellPort({});
  varune::app::ShellState& s = varune::app::Shell();
  const varune::app::ShellState saved = s;
  s.present.BackBufferWidth = 0;
  s.present.BackBufferHeight = 0;
  EXPECT_EQ(ports.shell->client_width(), 1280) << "before the device: the initial size";
  EXPECT_EQ(ports.shell->client_height(), 720);
  s.present.BackBufferWidth = 1920;
  s.present.BackBufferHeight = 1080;
  WindowMode = false;
  EXPECT_EQ(ports.shell->client_width(), 1920);
  EXPECT_EQ(ports.shell->client_height(), 1080);
  EXPECT_TRUE(ports.shell->is_full_screen());
  s = saved;
}

// The title sets the pointer where it is when it is shown or woken
// (_ExecTitle, ActiveMouse): the window gets a mouse move at the pointer, so
// the title's hover follows a pointer that did not move while a memory or
// another screen stood above it. Without a known pointer nothing is sent.
TEST(ScriptShellPort, SettingThePointerWhereItIsSendsAMouseMove) {
  const varune::bind::ScriptPorts ports = varune::app::WithShellPort({});
  auto& pointer = varune::input_info::environment().pointer;
  const auto saved = pointer;
  sys::ResetMessageQueue();
  pointer = [](int* x, int* y) {
    *x = 300, *y = 200;
    return true;
  };
  ports.shell->refresh_mouse_cursor();
  sys::MSG msg;
  ASSERT_TRUE(sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<sys::UINT>(sys::WM_MOUSEMOVE));
  EXPECT_EQ(sys::GET_X_LPARAM(msg.lParam), 300);
  EXPECT_EQ(sys::GET_Y_LPARAM(msg.lParam), 200);
  pointer = [](int*, int*) { return false; };
  ports.shell->refresh_mouse_cursor();
  EXPECT_FALSE(sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE));
  pointer = saved;
  sys::ResetMessageQueue();
}

}  // namespace VARUNE_TEST_NS
