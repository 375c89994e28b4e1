// Runs the program itself on the demo data beside it, headless, the way a
// player's start and end would: a first start, a clean close, a killed run,
// the safe start, a second copy.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sys/codepage.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path ProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Under the sanitizers a start takes a few seconds.
constexpr auto kPatience = 90s;

class VaruneRun : public ::testing::Test {
 protected:
  void SetUp() override {
    program = ProgramFolder() / "varune";
    if (!fs::exists(program) || !fs::exists(ProgramFolder() / "demo.pak")) {
      GTEST_SKIP() << "varune and the demo archive are not built beside the tests";
    }
    fs::create_directories(root.path() / "runtime");
    fs::permissions(root.path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override {
    for (pid_t pid : running) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  pid_t Start(std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      const auto eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    env["SDL_VIDEODRIVER"] = "offscreen";
    env["SDL_AUDIODRIVER"] = "dummy";
    env["VARUNE_CONFIG_DIR"] = (root.path() / "config").string();
    env["VARUNE_USER_DIR"] = (root.path() / "user").string();
    env["XDG_RUNTIME_DIR"] = (root.path() / "runtime").string();
    env.erase("VARUNE_AUTO_ANSWER");
    env.erase("VARUNE_PROGRAM_DIR");
    for (auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> strings;
    for (auto& [k, v] : env) strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    std::vector<char*> argv{path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (root.path() / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    running.push_back(pid);
    return pid;
  }

  // The exit status, or -1 when it did not end in time.
  int WaitExit(pid_t pid, std::chrono::seconds limit = kPatience) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        running.erase(std::remove(running.begin(), running.end(), pid), running.end());
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        return -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

  fs::path LogPath() const { return root.path() / "user" / "QuillfenWorks" / "brevane_1" / "brevane_1.log"; }

  // The log as UTF-8 (it is UTF-16LE with a byte-order mark).
  std::string Log() const {
    std::ifstream in(LogPath(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    std::wstring wide;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return sys::WideToUtf8(wide);
  }

  bool WaitForLog(const std::string& text, std::chrono::seconds limit = kPatience) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  std::string Settings() const { return root.read("config/Quillfen/brevane_1/main.cfg"); }
  void WriteSettings(const std::string& text) const { root.write("config/Quillfen/brevane_1/main.cfg", text); }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  // Starts, waits until the first script ran, closes the window as the
  // system would (SIGTERM becomes a quit request) and returns the status.
  int RunAndClose(std::map<std::string, std::string> extra = {}) {
    std::error_code ignored;
    fs::remove(LogPath(), ignored);  // the new run writes a new one
    const pid_t pid = Start(std::move(extra));
    EXPECT_TRUE(WaitForLog("demo: top entered at top")) << Log();
    ::kill(pid, SIGTERM);
    return WaitExit(pid);
  }

  testsupport::TempDir root;
  fs::path program;
  std::vector<pid_t> running;
};

TEST_F(VaruneRun, AFirstStartAsksOnceRunsTheStartScriptAndClosesCleanly) {
  ASSERT_EQ(RunAndClose({{"VARUNE_AUTO_ANSWER", "yes"}, {"TZ", "Asia/Kolkata"}}), 0) << Log();
  const std::string log = Log();
  // The log is new: the environment block first, then the product lines.
  EXPECT_EQ(log.rfind("\xEF\xBB\xBF\r\n[Information]\r\n", 0), 0u) << log.substr(0, 80);
  std::size_t at = 0;
  for (const std::string& part : {std::string("\r\nProduct:         "), std::string(" Ver."),
                                  std::string("\r\nLocale:          ja-JP\r\n"),
                                  std::string("Time:            "), std::string("+05:30\r\n"),
                                  std::string("ExecutePath:     "), std::string("\r\nWritePath:       "),
                                  std::string("\r\nLogPath:         ")}) {
    const std::size_t found = log.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\n" << log;
    at = found + part.size();
  }
  // The consent question with its exact text, answered from the environment.
  EXPECT_TRUE(Has(log, "[確認] 起動時にインターネットで最新の情報を受け取ることが出来ます。\r\n"
                       "インターネットに接続するように設定しますか？\r\n-> はい(Y) (VARUNE_AUTO_ANSWER=yes)"))
      << log;
  EXPECT_TRUE(Has(log, "demo: top loaded"));
  // The close: the quit flow's stub, then the shutdown in its order.
  at = log.find("not built yet: quit confirmation");
  ASSERT_NE(at, std::string::npos);
  for (const char* marker : {"shutdown: story scene and scripts", "shutdown: Rig2D", "shutdown: cursor and fonts",
                             "shutdown: glyph renderer, input, Direct3D, sound", "shutdown: done"}) {
    const std::size_t found = log.find(marker, at);
    ASSERT_NE(found, std::string::npos) << marker << "\n" << log;
    at = found;
  }
  const std::string settings = Settings();
  EXPECT_TRUE(Has(settings, "REG_DWORD 01000000 ConnectNetwork"));
  EXPECT_TRUE(Has(settings, "REG_DWORD 01000000 AutoUpdate"));
  EXPECT_TRUE(Has(settings, "REG_DWORD 00000000 SafetyQuit"));

  // A second start does not ask again (and would take "no" if it did).
  ASSERT_EQ(RunAndClose({{"VARUNE_AUTO_ANSWER", "no"}, {"TZ", "Nowhere/Missing"}}), 0);
  const std::string second = Log();
  EXPECT_FALSE(Has(second, "[確認]"));
  const std::size_t time = second.find("Time:            ");
  ASSERT_NE(time, std::string::npos);
  EXPECT_EQ(second.substr(second.find("\r\n", time) - 1, 1), "Z") << "no zone data: UTC";
  EXPECT_TRUE(Has(Settings(), "REG_DWORD 01000000 ConnectNetwork"));
}

TEST_F(VaruneRun, AKilledRunLeavesTheMarkAndTheNextStartOffersTheSafeStart) {
  WriteSettings("varune-settings 1\nREG_DWORD 00000000 ConnectNetwork\n");
  const pid_t pid = Start();
  ASSERT_TRUE(WaitForLog("demo: top entered at top")) << Log();
  ::kill(pid, SIGKILL);
  EXPECT_EQ(WaitExit(pid), 128 + SIGKILL);
  EXPECT_TRUE(Has(Settings(), "REG_DWORD 01000000 SafetyQuit"));
  const std::string killed_log = Log();

  // Cancel: the program ends at once; the previous run's log stays (with
  // the answer after it).
  const pid_t cancelled = Start({{"VARUNE_AUTO_ANSWER", "cancel"}});
  EXPECT_EQ(WaitExit(cancelled), 0);
  const std::string after_cancel = Log();
  EXPECT_EQ(after_cancel.rfind(killed_log, 0), 0u) << "the old log is kept";
  EXPECT_TRUE(Has(after_cancel.substr(killed_log.size()), "Windowsに戻る(X) (VARUNE_AUTO_ANSWER=cancel)"))
      << after_cancel.substr(killed_log.size());
  EXPECT_TRUE(Has(Settings(), "REG_DWORD 01000000 SafetyQuit"));

  // Start: the mark is cleared by the dialog, set for the run, cleared at a clean close.
  ASSERT_EQ(RunAndClose({{"VARUNE_AUTO_ANSWER", "yes"}}), 0);
  EXPECT_TRUE(Has(Log(), "ゲームを起動する(G) (VARUNE_AUTO_ANSWER=yes)")) << "reported in the new log";
  EXPECT_TRUE(Has(Settings(), "REG_DWORD 00000000 SafetyQuit"));
}

TEST_F(VaruneRun, DyingInTheBackgroundTurnsOnPausingBeforeTheDialog) {
  WriteSettings("varune-settings 1\nREG_DWORD 00000000 ConnectNetwork\nREG_DWORD 01000000 SafetyQuit\n"
                "REG_DWORD 01000000 SafetyPause\n");
  EXPECT_EQ(WaitExit(Start({{"VARUNE_AUTO_ANSWER", "cancel"}})), 0);
  EXPECT_TRUE(Has(Settings(), "REG_DWORD 01000000 PauseInactive"));
  EXPECT_TRUE(Has(Settings(), "REG_DWORD 01000000 SafetyQuit"));
}

TEST_F(VaruneRun, ASecondCopyEndsBeforeItShowsOrWritesAnything) {
  WriteSettings("varune-settings 1\nREG_DWORD 00000000 ConnectNetwork\n");
  const pid_t first = Start();
  ASSERT_TRUE(WaitForLog("demo: top entered at top")) << Log();
  const std::string log = Log();
  const pid_t second = Start({{"VARUNE_AUTO_ANSWER", "yes"}});
  EXPECT_EQ(WaitExit(second), 0);
  EXPECT_EQ(Log().rfind(log, 0), 0u) << "the running copy's log is untouched";
  EXPECT_FALSE(Has(Log(), "VARUNE_AUTO_ANSWER")) << "the second copy asked nothing";
  ::kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first), 0);
  EXPECT_TRUE(Has(Settings(), "REG_DWORD 00000000 SafetyQuit"));
}

}  // namespace
