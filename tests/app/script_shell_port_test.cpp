// The shell's side of the script functions.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/script_shell_port.h"
#include "platform/online.h"
#include "platform/shell_settings.h"
#include "sys/http.h"
#include "sys/message_queue.h"
#include "vlib/input_info.h"

namespace VARUNE_TEST_NS {

// _RequestGameServer asks the information server (the account goes with the
// path and the query) and gives its answer; offline or without an account
// it sends nothing, and then or when the request fails it gives nothing.
TEST(ScriptShellPort, TheGameServerRequestGivesTheServersAnswer) {
  struct Case {
    const char* name;
    int connect;
    bool account;
    bool fail;
    std::string want;
    std::size_t requests;  // recorded: those that reached the server
  };
  const Case cases[] = {
      {"online with an account", 1, true, false, "100 ok\nrank=3\n", 1},
      {"offline", 0, true, false, "", 0},
      {"no account", 1, false, false, "", 0},
      {"the request fails", 1, true, true, "", 0},
  };
  const std::vector<std::uint8_t> saved_account = UserAccount;
  const int saved_connect = ConnectNetwork;
  SetServerAddresses("https://info.example.invalid/game/", "https://update.example.invalid/");
  const varune::bind::ScriptPorts ports = varune::app::WithShellPort({});
  ASSERT_NE(ports.shell, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sys::RecordingHttp http;
    sys::SetHttpBackendForTest(&http);
    sys::RecordingHttp::Answer answer;
    answer.chunks = {"100 ok\nrank=3\n"};
    answer.fail_send = c.fail;
    http.answers.push_back(answer);
    ConnectNetwork = c.connect;
    // A stored blob: its 12-byte header, then the compressed bytes "abc".
    UserAccount.clear();
    if (c.account) {
      UserAccount.assign(12, 0);
      UserAccount.insert(UserAccount.end(), {'a', 'b', 'c'});
    }
    EXPECT_EQ(ports.shell->request_game_server("rank.php", "a=1"), c.want);
    ASSERT_EQ(http.requests.size(), c.requests);
    if (c.requests == 1) {
      const std::string& url = http.requests[0].url;
      EXPECT_EQ(http.requests[0].method, "GET");
      EXPECT_EQ(url.rfind("https://info.example.invalid", 0), 0u) << url;
      EXPECT_NE(url.find("/game/brevane_1/rank.php?product=brevane_1&"), std::string::npos) << url;
      const std::string tail = "&account=YWJj&a=1";
      ASSERT_GE(url.size(), tail.size());
      EXPECT_EQ(url.substr(url.size() - tail.size()), tail) << url;
    }
    sys::SetHttpBackendForTest(nullptr);
  }
  UserAccount = saved_account;
  ConnectNetwork = saved_connect;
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
