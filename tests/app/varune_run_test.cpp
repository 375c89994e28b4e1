// Runs the program itself on the demo data beside it, headless, the way a
// player's start and end would: a first start, a clean close, a killed run,
// the safe start, a second copy.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <tuple>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "battle/main/keycfg.h"
#include "data/game_record.h"
#include "data/record_cells.h"
#include "data/save_file.h"
#include "data/saveload.h"
#include "effect/catalog/built.h"
#include "platform/file_path.h"
#include "sys/codepage.h"
#include "sys/image.h"
#include "tests/support/caps.h"
#include "tests/support/golden_image.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"
#include "vlib/packed_writer.h"
#include "vlib/record_keys.h"

namespace VARUNE_TEST_NS {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path ProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Under the sanitizers a start takes a few seconds. The waits below are caps
// (tests/support/caps.h): a time that holds on the two-core CI machine,
// times the caps' factor.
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
    const std::vector<pid_t> left = running;
    for (pid_t pid : left) {
      // A script's group: the program closes, then the script stops its server.
      ::kill(::getpgid(pid) == pid ? -pid : pid, SIGTERM);
      if (WaitExit(pid, 30s) == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }

  // The demo opens on its title, which waits for the player: a run that
  // names no start plays the story at once (VARUNE_DEMO_START=story); an
  // empty value is the natural start.
  pid_t Start(std::map<std::string, std::string> extra = {}) {
    extra.try_emplace("VARUNE_DEMO_START", "story");
    return Spawn(program.string(), {}, std::move(extra));
  }

  // scripts/run-demo.sh on the program beside the tests, without a display,
  // in a process group of its own (as a terminal starts it).
  pid_t StartDemoScript(const std::string& demo_program, std::map<std::string, std::string> extra = {}) {
    extra["VARUNE_DEMO_PROGRAM"] = demo_program;
    extra["DISPLAY"] = "";
    extra["WAYLAND_DISPLAY"] = "";
    extra["SDL_VIDEODRIVER"] = "";
    return Spawn("/bin/bash", {testsupport::source_path("../scripts/run-demo.sh").string()}, std::move(extra), true);
  }

  // The children of a process.
  static std::vector<pid_t> Children(pid_t parent) {
    std::vector<pid_t> found;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(e.path() / "stat");
      std::string stat;
      std::getline(in, stat);
      const std::size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      char state = 0;
      pid_t ppid = 0;
      rest >> state >> ppid;
      if (ppid == parent) found.push_back(std::stoi(name));
    }
    return found;
  }

  pid_t Spawn(const std::string& path, std::vector<std::string> args, std::map<std::string, std::string> extra,
              bool own_group = false) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      const auto eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    env["SDL_VIDEODRIVER"] = "offscreen";
    env["SDL_AUDIODRIVER"] = "dummy";
    // Mesa's rasteriser starts a thread per core in every game: with several
    // games at once (CTest counts two processors for each) that many threads
    // make a frame wait for the slowest.
    env.try_emplace("LP_NUM_THREADS", "2");
    env["VARUNE_CONFIG_DIR"] = (root.path() / "config").string();
    env["VARUNE_USER_DIR"] = (root.path() / "user").string();
    env["XDG_RUNTIME_DIR"] = (root.path() / "runtime").string();
    env.erase("VARUNE_AUTO_ANSWER");
    env.erase("VARUNE_PROGRAM_DIR");
    for (auto& [k, v] : extra) {
      if (v.empty()) {
        env.erase(k);
      } else {
        env[k] = v;
      }
    }
    std::vector<std::string> strings;
    for (auto& [k, v] : env) strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string file = path;
    std::vector<char*> argv{file.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (root.path() / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // As a shell starts a program: no signal blocked or ignored, whatever
    // an earlier test left in this process.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (own_group) {
      flags |= POSIX_SPAWN_SETPGROUP;
      posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, file.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    running.push_back(pid);
    return pid;
  }

  // The exit status, or -1 when it did not end within the cap.
  int WaitExit(pid_t pid, std::chrono::seconds limit = kPatience) {
    const auto end = testsupport::deadline(limit);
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

  // The demo's archive, packed into the run's program folder, with a start
  // script that enters the label "battle" at once (after the prologue), from
  // the natural start or the story's.
  static bool DemoBattleArchiveCanBeStaged() {
    return fs::exists(ProgramFolder() / "pakpack") &&
           fs::exists(ProgramFolder().parent_path() / "demo-pak" / "script" / "top.scb");
  }
  // `edit` may change the staged files before they are packed.
  bool StageDemoBattleArchive(const std::function<void(const fs::path&)>& edit = nullptr) {
    fs::copy(ProgramFolder().parent_path() / "demo-pak", root.path() / "pak", fs::copy_options::recursive);
    if (edit) edit(root.path() / "pak");
    {
      std::ofstream top(root.path() / "pak" / "script" / "top.scb", std::ios::app | std::ios::binary);
      top << "\nlocal jump, loop = _top_jump_, _top_loop_\n"
             "_top_jump_ = function(label) if label == 'top' or label == 'story' then prologue() label = 'battle' end "
             "return jump(label) end\n"
             "_top_loop_ = function(label) if label == 'top' or label == 'story' then label = 'battle' end "
             "return loop(label) end\n";
    }
    fs::create_directories(root.path() / "program");
    const std::string pack = (ProgramFolder() / "pakpack").string() + " " + (root.path() / "pak").string() + " " +
                             (root.path() / "program" / "demo.pak").string() + " > /dev/null";
    return std::system(pack.c_str()) == 0;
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

  // True once the log holds the text; false when the cap runs out.
  bool WaitForLog(const std::string& text, std::chrono::seconds limit = kPatience) {
    return testsupport::wait_until([&] { return Has(Log(), text); }, limit);
  }
  // A short look for a line that a later press may bring instead (its time
  // running out is no failure, so it is not a cap).
  bool LookForLog(const std::string& text, std::chrono::seconds probe) {
    const auto end = std::chrono::steady_clock::now() + probe;
    for (;;) {
      if (Has(Log(), text)) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(50ms);
    }
  }

  std::string Stderr() const { return root.read("stderr.txt"); }
  bool WaitForStderr(const std::string& text, std::chrono::seconds limit = kPatience) {
    return testsupport::wait_until([&] { return Has(Stderr(), text); }, limit);
  }
  static std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  std::string Settings() const { return root.read("config/Quillfen/brevane_1/main.cfg"); }
  void WriteSettings(const std::string& text) const { root.write("config/Quillfen/brevane_1/main.cfg", text); }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  // Starts, waits until the first script ran (or the log shows `until`),
  // closes the window as the system would (SIGTERM becomes a quit request)
  // and returns the status.
  int RunAndClose(std::map<std::string, std::string> extra = {},
                  const std::string& until = "demo: top entered at ") {
    std::error_code ignored;
    fs::remove(LogPath(), ignored);  // the new run writes a new one
    const pid_t pid = Start(std::move(extra));
    EXPECT_TRUE(WaitForLog(until)) << Log();
    ::kill(pid, SIGTERM);
    return WaitExit(pid);
  }

  // Runs varune-gallery on the demo's archive with a loose scene list of
  // one scene until that scene's second capture is saved, then ends it.
  // The captures' folder; empty when it did not get that far.
  fs::path RunGalleryScene(const std::string& scene) {
    const fs::path gallery = ProgramFolder() / "varune-gallery";
    const fs::path folder = root.path() / (scene + "-data");
    fs::create_directories(folder / "data");
    fs::create_symlink(ProgramFolder() / "demo.pak", folder / "demo.pak");
    root.write(scene + "-data/data/showcase.txt", scene + "\n");
    const fs::path captures = root.path() / "captures";
    const pid_t pid = Spawn(gallery.string(), {},
                            {{"VARUNE_PROGRAM_DIR", folder.string()},
                             {"VARUNE_AUTO_ANSWER", "no"},
                             {"VARUNE_SHOWCASE_CAPTURE", captures.string()}});
    const fs::path last = captures / (scene + "-2.png");
    const auto end = testsupport::deadline(kPatience);
    while (!fs::exists(last) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(50ms);
    }
    const bool captured = fs::exists(last);
    EXPECT_TRUE(captured) << Log() << Stderr();
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid), 0) << Stderr();
    return captured ? captures : fs::path();
  }

  // The two captures of a scene, decoded; false when one cannot be read.
  static bool ReadCaptures(const fs::path& captures, const std::string& scene, std::vector<std::uint32_t>* first,
                           std::vector<std::uint32_t>* second) {
    for (auto [index, px] : {std::pair{1, first}, std::pair{2, second}}) {
      std::ifstream file(captures / (scene + "-" + std::to_string(index) + ".png"), std::ios::binary);
      const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      sys::ImageInfo info{};
      if (!sys::DecodeImage(data.data(), data.size(), px, &info)) return false;
    }
    return first->size() == second->size();
  }

  // What savedump (beside the program) prints for the arguments; a failing
  // run is a test failure.
  static std::string Savedump(const std::string& args) {
    std::string text;
    FILE* pipe = ::popen(((ProgramFolder() / "savedump").string() + " " + args + " 2>/dev/null").c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << args;
    return text;
  }
  // savedump prints the save with the given lines and prints the same again
  // once it has written its text back.
  void ExpectSavedumpReads(const fs::path& save, const std::vector<std::string>& lines) {
    if (!fs::exists(ProgramFolder() / "savedump")) return;
    const std::string dump = Savedump("'" + save.string() + "'");
    for (const std::string& line : lines) EXPECT_TRUE(Has(dump, "\n" + line + "\n")) << line << "\n" << dump;
    root.write("save.txt", dump);
    Savedump("--write '" + (root.path() / "save.txt").string() + "' '" + (root.path() / "again.dat").string() + "'");
    EXPECT_EQ(Savedump("'" + (root.path() / "again.dat").string() + "'"), dump);
  }

  // Each scene runs in the real gallery on the built catalogue: no builder
  // it answers is left to the stand-in, every picture loads, the two
  // captures differ.
  void ExpectRunsOnTheBuiltCatalogue(const std::vector<std::string>& scenes) {
    if (!fs::exists(ProgramFolder() / "varune-gallery")) GTEST_SKIP() << "varune-gallery is not built beside the tests";
    for (const std::string& scene : scenes) {
      SCOPED_TRACE(scene);
      const fs::path captures = RunGalleryScene(scene);
      ASSERT_FALSE(captures.empty());
      const std::string log = Log();
      namespace cat = efEffect::catalog;
      std::istringstream lines(log);
      for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (int b = 0; b < cat::kBuilderCount; ++b) {
          const auto builder = static_cast<cat::Builder>(b);
          const std::string stub = std::string("not built yet: ") + cat::Manifest(builder).name;
          if (cat::BuiltAnswers(builder) && line.size() >= stub.size() &&
              line.compare(line.size() - stub.size(), stub.size(), stub) == 0)
            ADD_FAILURE() << line;
        }
      }
      EXPECT_FALSE(Has(log, "D3D_SetTexture")) << log;
      std::vector<std::uint32_t> first, second;
      ASSERT_TRUE(ReadCaptures(captures, scene, &first, &second));
      int differing = 0;
      for (std::size_t i = 0; i < first.size(); ++i) differing += first[i] != second[i] ? 1 : 0;
      EXPECT_GT(differing, 1000);
      fs::remove_all(captures);
    }
  }

  testsupport::TempDir root;
  fs::path program;
  std::vector<pid_t> running;
};

TEST_F(VaruneRun, AFirstStartAsksOnceRunsTheStartScriptAndClosesCleanly) {
  // The camp's data is kept after the first screen is shown.
  ASSERT_EQ(RunAndClose({{"VARUNE_AUTO_ANSWER", "yes"}, {"TZ", "Asia/Kolkata"}}, "demo: camp party"), 0) << Log();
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
  // The launcher answered (the start button, once the archives were
  // loaded) before the main window opened.
  const std::size_t launcher = log.find("\r\n-> ゲームを開始します (VARUNE_AUTO_ANSWER=yes)");
  ASSERT_NE(launcher, std::string::npos) << log;
  const std::size_t starts = log.find("launcher: the game starts", launcher);
  ASSERT_NE(starts, std::string::npos) << log;
  EXPECT_LT(starts, log.find("[DirectSound]")) << log;
  EXPECT_TRUE(Has(log, "demo: top loaded"));
  EXPECT_TRUE(Has(log, "demo: start number 1, the die shows ")) << "the script's value starts at 0";
  EXPECT_TRUE(Has(log, "demo: story prologue set, wait 0, memo ''")) << log;
  EXPECT_FALSE(Has(log, "script stub: show_choice_menu")) << "the choice menu is real";
  // The demo's battle configuration loads and passes its integrity check.
  EXPECT_FALSE(Has(log, "btConfig")) << log;
  // The title data of the demo; the gallery flag is written for the next run.
  EXPECT_TRUE(Has(log, "demo: title data loaded true, river seen false")) << log;
  EXPECT_TRUE(Has(log, "demo: river seen now true, gallery complete false")) << log;
  EXPECT_TRUE(Has(log, "demo: title page 1 of mode 0")) << log;
  EXPECT_TRUE(Has(log, "demo: scene active true, version ")) << log;
  EXPECT_TRUE(Has(log, "demo: camp party true, active 200, money 120, youkon 50 (+20) of 999, camp, shortcut true, "
                       "0 items carried"))
      << log;
  // The close (SIGTERM: no question), then the shutdown in its order.
  at = 0;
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
  EXPECT_TRUE(Has(second, "-> ゲームを開始します (VARUNE_AUTO_ANSWER=no)")) << "only cancel leaves";
  const std::size_t time = second.find("Time:            ");
  ASSERT_NE(time, std::string::npos);
  EXPECT_EQ(second.substr(second.find("\r\n", time) - 1, 1), "Z") << "no zone data: UTC";
  EXPECT_TRUE(Has(Settings(), "REG_DWORD 01000000 ConnectNetwork"));
  // The script's "Main" is the settings' "main".
  EXPECT_TRUE(Has(second, "demo: start number 2, the die shows ")) << second;
  EXPECT_TRUE(Has(second, "demo: title data loaded true, river seen true")) << second;
  EXPECT_TRUE(Has(Settings(), "REG_DWORD 02000000 DemoRuns"));

  // "cancel" leaves at the launcher: no window, no script, a clean end.
  const pid_t left = Start({{"VARUNE_AUTO_ANSWER", "no,127=cancel"}});
  EXPECT_EQ(WaitExit(left), 0);
  const std::string third = Log();
  EXPECT_TRUE(Has(third, "launcher: the player left (2)")) << third;
  EXPECT_FALSE(Has(third, "[DirectSound]")) << third;
  EXPECT_FALSE(Has(third, "demo: start number 3")) << third;
  EXPECT_FALSE(Has(third, "not built yet: effect engine")) << "no effect was ever made: " << third;
}

TEST_F(VaruneRun, TheGalleryShowsItsScenesAndTheGameHasNoShowcase) {
  const fs::path gallery = ProgramFolder() / "varune-gallery";
  if (!fs::exists(gallery)) GTEST_SKIP() << "varune-gallery is not built beside the tests";
  const fs::path captures = root.path() / "captures";
  const pid_t pid = Spawn(gallery.string(), {},
                          {{"VARUNE_AUTO_ANSWER", "no"}, {"VARUNE_SHOWCASE_CAPTURE", captures.string()}});
  // The third scene, "sprites", starts 20 s in, "articulated" 30 s in; their
  // captures follow.
  // A loaded machine stretches the scene time: wait longer for the last one.
  const auto end = testsupport::deadline(kPatience + 70s);
  while (!fs::exists(captures / "articulated-2.png") && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(fs::exists(captures / "layers-2.png")) << Log() << Stderr();
  ASSERT_TRUE(fs::exists(captures / "sprites-2.png")) << Log() << Stderr();
  ASSERT_TRUE(fs::exists(captures / "articulated-2.png")) << Log() << Stderr();
  ::kill(pid, SIGTERM);
  ASSERT_EQ(WaitExit(pid), 0) << Stderr();
  std::string log = Log();
  EXPECT_FALSE(Has(log, "not built yet: widgets")) << log;
  EXPECT_FALSE(Has(log, "not built yet: sprite players")) << log;
  EXPECT_FALSE(Has(log, "ISprite::Create: error")) << log;
  {
    // The widgets scene counts on its image-font number (x 420 to 530,
    // y 255 to 315), drawn from the demo's own image and glyph tables.
    std::vector<std::uint32_t> first, second;
    sys::ImageInfo a{}, b{};
    for (auto [name, px, info] : {std::tuple{"widgets-1.png", &first, &a}, std::tuple{"widgets-2.png", &second, &b}}) {
      std::ifstream file(captures / name, std::ios::binary);
      const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      ASSERT_TRUE(sys::DecodeImage(data.data(), data.size(), px, info)) << name;
    }
    ASSERT_EQ(first.size(), second.size());
    int counter = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
      const std::size_t x = i % a.width, y = i / a.width;
      if (first[i] != second[i] && x >= 420 && x < 530 && y >= 255 && y < 315) ++counter;
    }
    EXPECT_GT(counter, 100);
  }
  {
    // The sprites animate: the two captures differ within the row of sprites
    // (y 300 to 480) and nowhere else but the caption.
    std::vector<std::uint32_t> first, second;
    sys::ImageInfo a{}, b{};
    for (auto [name, px, info] : {std::tuple{"sprites-1.png", &first, &a}, std::tuple{"sprites-2.png", &second, &b}}) {
      std::ifstream file(captures / name, std::ios::binary);
      const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      ASSERT_TRUE(sys::DecodeImage(data.data(), data.size(), px, info)) << name;
    }
    ASSERT_EQ(first.size(), second.size());
    int inside = 0, outside = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
      if (first[i] == second[i]) continue;
      const std::size_t y = i / a.width;
      (y >= 300 && y < 480 ? inside : outside) += 1;
    }
    EXPECT_GT(inside, 500);
    EXPECT_EQ(outside, 0);
  }
  {
    // The articulated figure moves: the captures differ inside the figure
    // (x 440 to 840, y 200 to 640) and nowhere else.
    std::vector<std::uint32_t> first, second;
    sys::ImageInfo a{}, b{};
    for (auto [name, px, info] :
         {std::tuple{"articulated-1.png", &first, &a}, std::tuple{"articulated-2.png", &second, &b}}) {
      std::ifstream file(captures / name, std::ios::binary);
      const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      ASSERT_TRUE(sys::DecodeImage(data.data(), data.size(), px, info)) << name;
    }
    ASSERT_EQ(first.size(), second.size());
    int inside = 0, outside = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
      if (first[i] == second[i]) continue;
      const std::size_t x = i % a.width, y = i / a.width;
      (x >= 440 && x < 840 && y >= 200 && y < 640 ? inside : outside) += 1;
    }
    EXPECT_GT(inside, 500);
    EXPECT_EQ(outside, 0);
    EXPECT_FALSE(Has(log, "articulated::")) << log;
  }
  EXPECT_EQ(log.rfind("shutdown: done\r\n"), log.size() - 16) << log;
  // The scene stands still: its first capture is the showcase's picture.
  std::ifstream in(captures / "layers-1.png", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::uint32_t> pixels;
  sys::ImageInfo info{};
  ASSERT_TRUE(sys::DecodeImage(bytes.data(), bytes.size(), &pixels, &info));
  EXPECT_TRUE(testsupport::MatchesGolden("data/app/golden/showcase-layers", pixels, info.width, info.height));

  // The game on the same data starts and ends as before.
  ASSERT_EQ(RunAndClose({{"VARUNE_AUTO_ANSWER", "no"}}), 0) << Log();
  log = Log();
  EXPECT_FALSE(Has(log, "not built yet: widgets")) << log;
  EXPECT_FALSE(Has(log, "showcase")) << log;
  EXPECT_EQ(log.rfind("shutdown: done\r\n"), log.size() - 16) << log;
}

TEST_F(VaruneRun, TheGalleryDrawsLegacyMenusAndBalloons) {
  if (!fs::exists(ProgramFolder() / "varune-gallery")) GTEST_SKIP() << "varune-gallery is not built beside the tests";
  const fs::path captures = RunGalleryScene("legacy");
  ASSERT_FALSE(captures.empty());
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "not built yet: legacy menus")) << log;
  EXPECT_FALSE(Has(log, "not built yet: speech balloons")) << log;
  {
    // Both legacy menus have their frame (the demo's gold border) at their
    // corners: 16-pixel boxes at the outer corners not covered by the other.
    std::vector<std::uint32_t> px;
    sys::ImageInfo info{};
    std::ifstream file(captures / "legacy-1.png", std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(sys::DecodeImage(data.data(), data.size(), &px, &info));
    auto gold_pixels = [&](std::size_t x0, std::size_t y0) {
      int n = 0;
      for (std::size_t y = y0; y < y0 + 16; ++y) {
        for (std::size_t x = x0; x < x0 + 16; ++x) {
          const std::uint32_t c = px[y * info.width + x];
          n += ((c >> 16) & 0xFF) > 180 && ((c >> 8) & 0xFF) > 140 && (c & 0xFF) < 140;
        }
      }
      return n;
    };
    for (auto [x, y] : {std::pair{284, 134}, std::pair{284, 270}, std::pair{520, 134}, std::pair{464, 244},
                        std::pair{740, 410}, std::pair{464, 410}}) {
      EXPECT_GT(gold_pixels(x, y), 20) << "corner at " << x << ", " << y;
    }
  }
}

// A gallery capture beside a golden picture: the channels of a region that
// differ by more than 8.
class CaptureComparison {
 public:
  ::testing::AssertionResult Load(const fs::path& capture, const std::string& golden) {
    if (!Read(capture, &shot_, &a_)) return ::testing::AssertionFailure() << "cannot read " << capture;
    if (!Read(testsupport::source_path(golden), &golden_, &b_)) return ::testing::AssertionFailure() << golden;
    if (a_.width != b_.width || a_.height != b_.height) return ::testing::AssertionFailure() << "sizes differ";
    return ::testing::AssertionSuccess();
  }
  int Differing(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const std::uint32_t p = shot_[static_cast<std::size_t>(y) * a_.width + x];
        const std::uint32_t q = golden_[static_cast<std::size_t>(y) * b_.width + x];
        for (int k = 0; k < 24; k += 8) n += std::abs(static_cast<int>((p >> k) & 0xFF) - static_cast<int>((q >> k) & 0xFF)) > 8;
      }
    }
    return n;
  }

 private:
  static bool Read(const fs::path& path, std::vector<std::uint32_t>* px, sys::ImageInfo* info) {
    std::ifstream file(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return sys::DecodeImage(data.data(), data.size(), px, info);
  }
  std::vector<std::uint32_t> shot_, golden_;
  sys::ImageInfo a_{}, b_{};
};

TEST_F(VaruneRun, TheGalleryShowsTheGridMenuAsItsGoldenImage) {
  if (!fs::exists(ProgramFolder() / "varune-gallery")) GTEST_SKIP() << "varune-gallery is not built beside the tests";
  const fs::path captures = RunGalleryScene("grid");
  ASSERT_FALSE(captures.empty());
  ASSERT_TRUE(fs::exists(captures / "grid-1.png"));
  CaptureComparison compare;
  ASSERT_TRUE(compare.Load(captures / "grid-1.png", "data/widget/golden/grid-720.png"));
  // The frame's corners and the column-title row (the cursor pulses and a
  // hint may show elsewhere).
  auto differing = [&compare](int x0, int y0, int x1, int y1) { return compare.Differing(x0, y0, x1, y1); };
  for (auto [x, y] : {std::pair{324, 184}, std::pair{940, 184}, std::pair{324, 396}, std::pair{940, 396}}) {
    EXPECT_EQ(differing(x, y, x + 16, y + 16), 0) << "corner at " << x << ", " << y;
  }
  EXPECT_EQ(differing(400, 200, 940, 224), 0) << "column titles";
}

// The list scene's capture against the list golden: the title row and the
// close and page-arrow buttons (the cursor pulses, the pointer may hover).
class GalleryListRun : public VaruneRun {};

TEST_F(GalleryListRun, TheGalleryShowsTheListMenuAsItsGoldenImage) {
  if (!fs::exists(ProgramFolder() / "varune-gallery")) GTEST_SKIP() << "varune-gallery is not built beside the tests";
  const fs::path captures = RunGalleryScene("list");
  ASSERT_FALSE(captures.empty());
  CaptureComparison compare;
  ASSERT_TRUE(compare.Load(captures / "list-1.png", "data/widget/golden/list.png"));
  auto differing = [&compare](int x0, int y0, int x1, int y1) { return compare.Differing(x0, y0, x1, y1); };
  // 360 x 338 at (460, 191): the title row, then the buttons at the top
  // right corner and the middles of the left and right edges.
  EXPECT_EQ(differing(470, 193, 800, 215), 0) << "title row";
  EXPECT_EQ(differing(808, 179, 832, 203), 0) << "close button";
  EXPECT_EQ(differing(448, 361, 472, 385), 0) << "left arrow";
  EXPECT_EQ(differing(808, 361, 832, 385), 0) << "right arrow";
}

// A suite of its own: the runs above take most of one suite's time on a
// loaded machine.
class GalleryWeatherRun : public VaruneRun {};

TEST_F(GalleryWeatherRun, TheWeatherSnowsAroundATurningCamera) {
  if (!fs::exists(ProgramFolder() / "varune-gallery")) GTEST_SKIP() << "varune-gallery is not built beside the tests";
  const fs::path captures = RunGalleryScene("weather");
  ASSERT_FALSE(captures.empty());
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "scene: texture")) << log;
  EXPECT_FALSE(Has(log, "D3D_SetTexture")) << log;
  std::vector<std::uint32_t> first, second;
  ASSERT_TRUE(ReadCaptures(captures, "weather", &first, &second));
  int differing = 0, lit = 0;
  for (std::size_t i = 0; i < first.size(); ++i) {
    differing += first[i] != second[i] ? 1 : 0;
    lit += (first[i] & 0xFF) > 40 ? 1 : 0;
  }
  EXPECT_GT(differing, 2000);  // the flakes fall and the camera turns
  EXPECT_GT(lit, 3000);        // textured flakes, not an empty sky
}

// A camp opens over the showcase: its menu stands below y 133 at 2.0 s and
// has closed by 2.5 s, while the showcase beneath goes on.
class GalleryCampRun : public VaruneRun {};

TEST_F(GalleryCampRun, ACampMenuOpensOverTheShowcaseAndCloses) {
  if (!fs::exists(ProgramFolder() / "varune-gallery")) GTEST_SKIP() << "varune-gallery is not built beside the tests";
  const fs::path captures = RunGalleryScene("camp");
  ASSERT_FALSE(captures.empty());
  std::vector<std::uint32_t> first, second;
  ASSERT_TRUE(ReadCaptures(captures, "camp", &first, &second));
  ASSERT_EQ(first.size(), 1280u * 720u);
  auto lit_in_menu_band = [](const std::vector<std::uint32_t>& px) {
    int lit = 0;
    for (int y = 133; y < 360; ++y) {
      for (int x = 320; x < 960; ++x) {
        const std::uint32_t p = px[static_cast<std::size_t>(y) * 1280 + x];
        lit += ((p & 0xFF) > 60 || ((p >> 8) & 0xFF) > 60 || ((p >> 16) & 0xFF) > 60) ? 1 : 0;
      }
    }
    return lit;
  };
  EXPECT_GT(lit_in_menu_band(first), 2000) << "the menu over the showcase";
  EXPECT_LT(lit_in_menu_band(second), 50) << "the camp has closed";
}

// A message box opens over the picture of "menu layer" at 1 s and is
// answered at 2.25 s: outside the box the first capture is the dimmed
// picture, the second the picture as before.
class GalleryMenuLayerRun : public VaruneRun {};

TEST_F(GalleryMenuLayerRun, ThePictureDimsBehindABoxAndComesBack) {
  if (!fs::exists(ProgramFolder() / "varune-gallery")) GTEST_SKIP() << "varune-gallery is not built beside the tests";
  const fs::path captures = RunGalleryScene("menu layer");
  ASSERT_FALSE(captures.empty());
  std::vector<std::uint32_t> first, second;
  ASSERT_TRUE(ReadCaptures(captures, "menu layer", &first, &second));
  ASSERT_EQ(first.size(), 1280u * 720u);
  ASSERT_EQ(second.size(), first.size());
  // Sums of the three channels over the screen's top band (the box stands
  // in the middle).
  auto brightness = [](const std::vector<std::uint32_t>& px) {
    std::uint64_t sum = 0;
    for (int y = 20; y < 120; ++y) {
      for (int x = 0; x < 1280; ++x) {
        const std::uint32_t p = px[static_cast<std::size_t>(y) * 1280 + x];
        sum += (p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF);
      }
    }
    return sum;
  };
  const std::uint64_t dimmed = brightness(first), shown = brightness(second);
  EXPECT_GT(shown, 0u);
  EXPECT_LT(dimmed * 10, shown * 7) << "outside the box the picture is darker while it is open";
  // The picture itself, not a blank texture of the same name the story
  // beneath holds: the dusk sky is blue at the top.
  const std::uint32_t sky = second[10 * 1280 + 640];
  EXPECT_GT(sky & 0xFF, ((sky >> 16) & 0xFF) + 32) << std::hex << sky;
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "not built yet: system menu")) << log;
}

// A suite of its own too: the effect models, bolts, beam and thunder ball
// of "lightning" move between the two captures, with every picture found.
class GalleryLightningRun : public VaruneRun {};

TEST_F(GalleryLightningRun, TheLightningSceneMovesBetweenItsCaptures) {
  if (!fs::exists(ProgramFolder() / "varune-gallery")) GTEST_SKIP() << "varune-gallery is not built beside the tests";
  const fs::path captures = RunGalleryScene("lightning");
  ASSERT_FALSE(captures.empty());
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "D3D_SetTexture")) << log;
  EXPECT_FALSE(Has(log, "thunder_")) << log;  // no picture failed to load
  std::vector<std::uint32_t> first, second;
  ASSERT_TRUE(ReadCaptures(captures, "lightning", &first, &second));
  int differing = 0, lit = 0;
  for (std::size_t i = 0; i < first.size(); ++i) {
    differing += first[i] != second[i] ? 1 : 0;
    lit += (first[i] & 0xFFFFFF) != 0 ? 1 : 0;
  }
  EXPECT_GT(differing, 2000);
  EXPECT_GT(lit, 10000);
}

// Suites of their own: the effect catalogues' scenes run in the real
// gallery: none of the builders they answer is left to the stand-in, every
// picture loads, and the two captures differ.

TEST_F(VaruneRun, TheCatalogueScenesRunOnTheBuiltCatalogue) {
  ExpectRunsOnTheBuiltCatalogue({"effect parts", "fades and lights", "hit bursts", "rising burst", "fire", "ice"});
}

class ElementScenesRun : public VaruneRun {};

TEST_F(ElementScenesRun, TheElementScenesRunOnTheBuiltCatalogue) {
  ExpectRunsOnTheBuiltCatalogue({"thunder", "wind and fire", "frost and dark"});
}

class HitScenesRun : public VaruneRun {};

TEST_F(HitScenesRun, TheHitScenesRunOnTheBuiltCatalogue) {
  ExpectRunsOnTheBuiltCatalogue({"arrows", "upper hits", "thrusts and blood"});
}

class BlowScenesRun : public VaruneRun {};

TEST_F(BlowScenesRun, TheBlowScenesRunOnTheBuiltCatalogue) {
  ExpectRunsOnTheBuiltCatalogue({"skill hits", "fire bombs", "spark balls", "melee hits", "spin attacks"});
}

class SwordSkillScenesRun : public VaruneRun {};

TEST_F(SwordSkillScenesRun, TheSwordSkillScenesRunOnTheBuiltCatalogue) {
  ExpectRunsOnTheBuiltCatalogue({"fire storm", "slashes", "crush"});
}

TEST_F(SwordSkillScenesRun, TheThrustAndPillarScenesRunOnTheBuiltCatalogue) {
  ExpectRunsOnTheBuiltCatalogue({"thrusts", "pillars"});
}

class KnifeScenesRun : public VaruneRun {};

TEST_F(KnifeScenesRun, TheKnifeAndStrikeScenesRunOnTheBuiltCatalogue) {
  ExpectRunsOnTheBuiltCatalogue({"knives", "whirls", "strikes"});
}

class TrapScenesRun : public VaruneRun {};

TEST_F(TrapScenesRun, TheKeptMarkScenesRunOnTheBuiltCatalogue) {
  ExpectRunsOnTheBuiltCatalogue({"traps", "ground fire", "capture and light"});
}

class LargeSpellScenesRun : public VaruneRun {};

TEST_F(LargeSpellScenesRun, TheLargeSpellScenesRunOnTheBuiltCatalogue) {
  ExpectRunsOnTheBuiltCatalogue({"world's end", "iceberg", "tempest", "byako"});
}

class MarkScenesRun : public VaruneRun {};

TEST_F(MarkScenesRun, TheMarksAndCutInScenesRunOnTheBuiltCatalogue) {
  ExpectRunsOnTheBuiltCatalogue({"marks and heals", "cut-in"});
}

// A suite of its own as well: the field stage turns under the camera, the
// walker strides and the runner runs between the two captures; every file
// of the scene is found and the gallery ends cleanly.
class GalleryFieldRun : public VaruneRun {};

TEST_F(GalleryFieldRun, TheFieldSceneTurnsBetweenItsCaptures) {
  if (!fs::exists(ProgramFolder() / "varune-gallery")) GTEST_SKIP() << "varune-gallery is not built beside the tests";
  const fs::path captures = RunGalleryScene("field");
  ASSERT_FALSE(captures.empty());
  const std::string log = Log();
  for (const char* failure : {"D3D_SetTexture", "field\\", "walker", "ball_02", "not built yet: effect engine"}) {
    EXPECT_FALSE(Has(log, failure)) << failure << "\n" << log;
  }
  std::vector<std::uint32_t> first, second;
  ASSERT_TRUE(ReadCaptures(captures, "field", &first, &second));
  int differing = 0, lit = 0;
  for (std::size_t i = 0; i < first.size(); ++i) {
    differing += first[i] != second[i] ? 1 : 0;
    lit += (first[i] & 0xFFFFFF) != 0 ? 1 : 0;
  }
  EXPECT_GT(differing, 20000);
  EXPECT_GT(lit, static_cast<int>(first.size() / 2)) << "the stage fills the picture";
}

TEST_F(VaruneRun, AKilledRunLeavesTheMarkAndTheNextStartOffersTheSafeStart) {
  WriteSettings("varune-settings 1\nREG_DWORD 00000000 ConnectNetwork\n");
  const pid_t pid = Start();
  ASSERT_TRUE(WaitForLog("demo: top entered at ")) << Log();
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
  EXPECT_TRUE(Has(after_cancel.substr(killed_log.size()), "デスクトップに戻る(X) (VARUNE_AUTO_ANSWER=cancel)"))
      << after_cancel.substr(killed_log.size());
  EXPECT_TRUE(Has(Settings(), "REG_DWORD 01000000 SafetyQuit"));

  // Nobody clicked: the answer and what follows are on standard error too.
  const std::string err = Stderr();
  EXPECT_TRUE(Has(err, "-> デスクトップに戻る(X) (VARUNE_AUTO_ANSWER=cancel)\n")) << err;
  EXPECT_TRUE(Has(err, "varune: safe start: the previous run did not end cleanly; the game ends here")) << err;
  EXPECT_TRUE(Has(after_cancel, "safe start: the previous run did not end cleanly; the game ends here"));

  // Start: the mark is cleared by the dialog, set for the run, cleared at a clean close.
  ASSERT_EQ(RunAndClose({{"VARUNE_AUTO_ANSWER", "yes"}}), 0);
  EXPECT_TRUE(Has(Log(), "ゲームを起動する(G) (VARUNE_AUTO_ANSWER=yes)")) << "reported in the new log";
  EXPECT_TRUE(Has(Log(), "safe start: the previous run did not end cleanly; the game starts"));
  EXPECT_TRUE(Has(Stderr(), "varune: safe start: the previous run did not end cleanly; the game starts")) << Stderr();
  EXPECT_TRUE(Has(Settings(), "REG_DWORD 00000000 SafetyQuit"));
}

TEST_F(VaruneRun, WithoutGameDataAMessageNamesTheFolderAndTheRunEndsCleanlyWithAnError) {
  fs::create_directories(root.path() / "empty");
  for (const fs::path& folder : {root.path() / "empty", root.path() / "nowhere"}) {
    SCOPED_TRACE(folder.string());
    std::error_code ignored;
    fs::remove(LogPath(), ignored);
    fs::remove(root.path() / "stderr.txt", ignored);
    const pid_t pid = Start({{"VARUNE_PROGRAM_DIR", folder.string()}, {"VARUNE_AUTO_ANSWER", "no"}});
    EXPECT_EQ(WaitExit(pid), 1);
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "[エラー] ゲームのデータが見つかりません。\r\nフォルダ: " + folder.string() +
                             "\r\nアーカイブ (*.pak) も開始スクリプト (script/top.scb) もありません。\r\n-> OK "
                             "(VARUNE_AUTO_ANSWER=no)"))
        << log;
    EXPECT_TRUE(Has(log, "no game data in \"" + folder.string() + "\""));
    EXPECT_EQ(log.rfind("shutdown: done\r\n"), log.size() - 16) << log;
    EXPECT_TRUE(Has(Stderr(), "varune: no game data in \"" + folder.string() +
                                  "\": no archive (*.pak) and no start script (script/top.scb)"))
        << Stderr();
    EXPECT_FALSE(Has(Settings(), "SafetyQuit")) << "the window was never made";
  }

  // A loose start script is enough.
  root.write("empty/script/top.scb", "print('loose: top')\n");
  const pid_t pid = Start({{"VARUNE_PROGRAM_DIR", (root.path() / "empty").string()}});
  EXPECT_TRUE(WaitForLog("loose: top")) << Log();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_FALSE(Has(Log(), "no game data"));
}

// Damaged data in the program and user folders (a suite of its own: each
// case is a start of its own).
class DamagedDataRun : public VaruneRun {};

TEST_F(DamagedDataRun, ADamagedArchiveIsNamedWithItsReasonAndTheRunEndsWithAnError) {
  std::ifstream in(ProgramFolder() / "demo.pak", std::ios::binary);
  const std::string demo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(demo.size(), 4096u);
  std::string random(demo.size(), '\0');
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::string every_kib = demo;
  for (std::size_t i = 512; i < every_kib.size(); i += 1024) every_kib[i] = static_cast<char>(~every_kib[i]);
  // Cut where the files' data begins, past the header and the deflated
  // index: whole index, no data, whatever the archive holds (a cut in half
  // can fall after the start script's data once the archive grows).
  const auto byte = [&](std::size_t at) { return std::size_t(std::uint8_t(demo[at])); };
  const auto u16 = [&](std::size_t at) { return byte(at) | byte(at + 1) << 8; };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const std::size_t header_size = u16(4);
  const std::size_t data_start = header_size + u32(header_size) + u32(header_size + 16);
  ASSERT_LT(data_start + 64, demo.size());
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"random", random},
      {"empty", ""},
      {"cut where the data begins", demo.substr(0, data_start)},
      {"a byte damaged every KiB", every_kib},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = root.path() / ("damaged" + std::to_string(++n));
    root.write(folder.filename().string() + "/demo.pak", c.bytes);
    std::error_code ignored;
    fs::remove(LogPath(), ignored);
    fs::remove(root.path() / "stderr.txt", ignored);
    const pid_t pid = Start({{"VARUNE_PROGRAM_DIR", folder.string()}, {"VARUNE_AUTO_ANSWER", "no"}});
    EXPECT_EQ(WaitExit(pid), 1) << "ends at once, no window left open";
    const std::string log = Log();
    const std::string named = "demo.pak could not be read: ";
    EXPECT_TRUE(Has(log, "[エラー] ゲームのデータを読めません。\r\nフォルダ: " + folder.string() + "\r\n" + named)) << log;
    EXPECT_TRUE(Has(log, "damaged game data in \"" + folder.string() + "\": " + named)) << log;
    EXPECT_FALSE(Has(log, "no archive (*.pak)")) << "there is one";
    EXPECT_TRUE(Has(Stderr(), "varune: damaged game data in \"" + folder.string() + "\": " + named)) << Stderr();
    EXPECT_FALSE(Has(Stderr(), "VARUNE_PROGRAM_DIR")) << "the folder is the right one";
    EXPECT_FALSE(Has(Settings(), "SafetyQuit")) << "the window was never made";
  }
}

TEST_F(DamagedDataRun, ARandomSettingsFileIsKeptAndTheGameGoesOnWithDefaults) {
  std::string random(900, '\0');
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 40503u + 17) >> 5);
  WriteSettings(random);
  ASSERT_EQ(RunAndClose({{"VARUNE_AUTO_ANSWER", "no"}}), 0);
  const std::string file = (root.path() / "config/Quillfen/brevane_1/main.cfg").string();
  const std::string kept = file + ".damaged";
  const std::string line = "the settings file \"" + file +
                           "\" is damaged; the game goes on with the defaults, its bytes are kept in \"" + kept + "\"";
  EXPECT_EQ(Count(Log(), "is damaged"), 1u) << Log();
  EXPECT_TRUE(Has(Log(), line + "\r\n")) << Log();
  EXPECT_EQ(Count(Stderr(), "varune: " + line + "\n"), 1u) << Stderr();
  EXPECT_EQ(root.read("config/Quillfen/brevane_1/main.cfg.damaged"), random);
  EXPECT_TRUE(Settings().starts_with("varune-settings 1\n")) << "written anew";
  EXPECT_TRUE(Has(Settings(), "REG_DWORD 00000000 SafetyQuit")) << "a clean end, as with no settings";
}

TEST_F(VaruneRun, UnwritableFoldersAreSaidOnceEachAndTheGameGoesOn) {
  root.write("user", "");    // the documents folder and
  root.write("config", "");  // the settings folder lie below regular files
  const pid_t pid = Start({{"VARUNE_DEBUG_OUTPUT", "1"}, {"VARUNE_AUTO_ANSWER", "no"}});
  ASSERT_TRUE(WaitForStderr("demo: top entered at ")) << Stderr();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string err = Stderr();
  const std::string log = (root.path() / "user/QuillfenWorks/brevane_1/brevane_1.log").string();
  const std::string main = (root.path() / "config/Quillfen/brevane_1/main.cfg").string();
  EXPECT_EQ(Count(err, "varune: cannot write the log file \"" + log + "\": Not a directory\n"), 1u) << err;
  EXPECT_EQ(Count(err, "varune: cannot save the settings \"" + main + "\": Not a directory\n"), 1u) << err;
  EXPECT_EQ(Count(err, "Settings cannot be saved: Not a directory \"" + main + "\""), 1u) << err;
  // The demo's start counter is a setting too, in the scripts' "Main".
  const std::string script_main = (root.path() / "config/Quillfen/brevane_1/Main.cfg").string();
  EXPECT_EQ(Count(err, "varune: cannot save the settings \"" + script_main + "\": Not a directory\n"), 1u) << err;
  EXPECT_EQ(Count(err, "varune: cannot "), 3u) << "nothing else failed: " << err;
  EXPECT_TRUE(Has(err, "shutdown: done")) << err;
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
  // The first copy has no display at all: it says how it runs.
  const pid_t first = Start({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}});
  ASSERT_TRUE(WaitForLog("demo: top entered at ")) << Log();
  const std::string log = Log();
  const std::string err = Stderr();
  EXPECT_EQ(Count(err, "varune: no display: the game runs without a window; Ctrl+C stops it\n"), 1u) << err;
  const pid_t second = Start({{"VARUNE_AUTO_ANSWER", "yes"}});
  EXPECT_EQ(WaitExit(second), 0);
  EXPECT_EQ(Log().rfind(log, 0), 0u) << "the running copy's log is untouched";
  EXPECT_FALSE(Has(Log(), "VARUNE_AUTO_ANSWER")) << "the second copy asked nothing";
  EXPECT_EQ(Stderr().substr(err.size()), "varune is already running (process " + std::to_string(first) + ")\n");
  ::kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first), 0);
  EXPECT_TRUE(Has(Settings(), "REG_DWORD 00000000 SafetyQuit"));
}

}  // namespace

namespace VARUNE_TEST_NS {

// The demo script without a display, with a stand-in program or varune itself.
// The lines of the log that begin with one of the prefixes, in order.
std::vector<std::string> LinesOf(const std::string& log, const std::vector<std::string>& prefixes) {
  std::vector<std::string> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (const std::string& p : prefixes) {
      if (line.rfind(p, 0) == 0) {
        out.push_back(line);
        break;
      }
    }
  }
  return out;
}

std::string ReadSource(const std::string& relative) {
  std::ifstream in(testsupport::source_path(relative), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The story scene in the running program (a suite of its own: each start
// takes seconds under the sanitizers).
class StoryRun : public VaruneRun {};

TEST_F(StoryRun, TheStoryScreenStepsTheStartScriptOncePerFrame) {
  const fs::path pakpack = ProgramFolder() / "pakpack";
  if (!fs::exists(pakpack)) GTEST_SKIP() << "pakpack is not built beside the tests";
  // A program folder whose archive holds the step helper as "_global" and
  // the loop fixture as the start script "top".
  std::string top = ReadSource("fixtures/script/st_loop.scb");
  for (std::size_t at = top.find("st_loop"); at != std::string::npos; at = top.find("st_loop", at)) {
    top.replace(at, 7, "top");
  }
  root.write("pak/script/_global.scb", ReadSource("fixtures/script/_story_steps.scb") +
                                           "\nfunction reload() end\nfunction init() end\n"
                                           "function initialized() end\n");
  root.write("pak/script/top.scb", top);
  fs::create_directories(root.path() / "program");
  const std::string pack = pakpack.string() + " " + (root.path() / "pak").string() + " " +
                           (root.path() / "program" / "loop.pak").string() + " > /dev/null";
  ASSERT_EQ(std::system(pack.c_str()), 0);

  const pid_t pid = Start({{"VARUNE_PROGRAM_DIR", (root.path() / "program").string()},
                           {"VARUNE_AUTO_ANSWER", "no,116=yes"}});
  ASSERT_TRUE(WaitForLog("loop second 12")) << Log() << Stderr();
  const std::vector<std::string> first = LinesOf(Log(), {"loop ", "jump "});
  ASSERT_TRUE(WaitForLog("loop second 40")) << Log();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  const std::vector<std::string> lines = LinesOf(log, {"loop ", "jump "});
  ASSERT_GE(lines.size(), 40u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
            (std::vector<std::string>{"jump top", "loop top 1", "loop top 2", "loop top 3", "jump second",
                                      "loop second 4"}));
  // Then one line per frame, numbered without a gap, until the close.
  for (std::size_t i = 6; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], "loop second " + std::to_string(i - 1)) << i;
  }
  EXPECT_GT(lines.size(), first.size());
  EXPECT_TRUE(Has(log, "shutdown: done")) << log;
}

TEST_F(StoryRun, TheDemoPlaysItsStorySceneUnattended) {
  std::error_code ignored;
  fs::remove(LogPath(), ignored);
  const pid_t pid = Start({{"VARUNE_AUTO_ANSWER", "no,116=yes"}});
  // The pages come in order, the auto interval (1 s) apart at least.
  std::vector<std::chrono::steady_clock::time_point> seen;
  for (const std::string page : {"demo: page 1", "demo: page 2", "demo: page 3"}) {
    testsupport::wait_until([&] { return Has(Log(), page); }, kPatience, 5ms);
    ASSERT_TRUE(Has(Log(), page)) << page << "\n" << Log();
    seen.push_back(std::chrono::steady_clock::now());
  }
  ASSERT_TRUE(WaitForLog("demo: the scene is over")) << Log();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GE(seen[i] - seen[i - 1], 950ms) << "page " << i + 1;
  }
  const std::string log = Log();
  EXPECT_EQ(LinesOf(log, {"demo: page "}),
            (std::vector<std::string>{"demo: page 1", "demo: page 2", "demo: page 3"}));
  // Page 1's voice (a tone of 1.5 s made at build time) plays on the dummy
  // audio driver: right after it starts, its time left lies in (0, 1.5].
  const std::string voice_prefix = "demo: voice Ys001, ";
  const std::vector<std::string> voice = LinesOf(log, {voice_prefix});
  ASSERT_EQ(voice.size(), 1u) << log;
  const double left = std::atof(voice[0].substr(voice_prefix.size()).c_str());
  EXPECT_GT(left, 0) << voice[0];
  EXPECT_LE(left, 1.5) << voice[0];
  // The story service's operations that the scene has replaced (save-point
  // snapshots are not built yet).
  for (const char* stub : {"not built yet: story scene shutdown", "not built yet: story wheel value",
                           "not built yet: story system flags", "not built yet: story skip mode"}) {
    EXPECT_FALSE(Has(log, stub)) << stub;
  }
}

// The capture switch on the demo (a suite of its own: the captures are slow
// under the sanitizers).
class StoryCaptureRun : public VaruneRun {};

TEST_F(StoryCaptureRun, CapturesOfTheFirstPageShowItsFrameNameAndRevealedText) {
  std::error_code ignored;
  fs::remove(LogPath(), ignored);
  const fs::path captures = root.path() / "captures";
  // Every frame of the first 20: a capture slows its frame down, so the
  // first page (after the prologue's half-second wait) starts within them.
  const pid_t pid = Start({{"VARUNE_AUTO_ANSWER", "no,116=yes"}, {"VARUNE_CAPTURE", captures.string() + ":1-20"}});
  ASSERT_TRUE(WaitForLog("capture: " + (captures / "frame-20.png").string(), kPatience + 60s)) << Log() << Stderr();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  // The captures logged after "demo: page 1" (and before page 2). Page 1
  // is the voiced page: its voice has started before the first of them.
  std::vector<std::string> page;
  bool on_page = false, voiced = false;
  for (const std::string& line : LinesOf(Log(), {"capture: ", "demo: page ", "demo: voice "})) {
    if (line == "demo: page 1") on_page = true;
    if (line == "demo: page 2") break;
    if (on_page && line.rfind("demo: voice Ys001, ", 0) == 0) {
      EXPECT_TRUE(page.empty()) << "the voice starts with the page's text";
      voiced = true;
    }
    if (on_page && line.rfind("capture: ", 0) == 0) page.push_back(line.substr(9));
  }
  EXPECT_TRUE(voiced) << Log();
  ASSERT_GE(page.size(), 2u) << Log();
  const auto load = [](const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> px;
    sys::ImageInfo info{};
    EXPECT_TRUE(sys::DecodeImage(data.data(), data.size(), &px, &info)) << path;
    EXPECT_EQ(info.width, 1280u);
    return px;
  };
  const auto channel = [](std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); };
  // Near-white text pixels from (262, 584), a line high and 440 wide.
  const auto text_pixels = [&](const std::vector<std::uint32_t>& px) {
    int n = 0;
    for (int y = 584; y < 620; ++y) {
      for (int x = 262; x < 702; ++x) {
        const std::uint32_t p = px[static_cast<std::size_t>(y) * 1280 + x];
        if (channel(p, 16) > 230 && channel(p, 8) > 230 && channel(p, 0) > 230) ++n;
      }
    }
    return n;
  };
  const std::vector<std::uint32_t> last = load(page.back());
  ASSERT_EQ(last.size(), 1280u * 720u);
  EXPECT_GT(text_pixels(last), 200) << page.back();
  // The speaker's name in pink from (262, 558) leftwards (centred there,
  // moved one character left by its record), on the frame's name plate.
  int name = 0;
  for (int y = 556; y < 584; ++y) {
    for (int x = 150; x < 360; ++x) {
      const std::uint32_t p = last[static_cast<std::size_t>(y) * 1280 + x];
      if (channel(p, 16) > 200 && channel(p, 8) < 200 && channel(p, 0) > 150) ++name;
    }
  }
  EXPECT_GT(name, 50) << page.back();
  // The frame's gold rule across the top of the window (the face covers
  // its right end).
  int gold = 0;
  for (int x = 0; x < 1280; x += 8) {
    for (int y = 530; y < 545; ++y) {
      const std::uint32_t p = last[static_cast<std::size_t>(y) * 1280 + x];
      if (channel(p, 16) > 180 && channel(p, 8) > 140 && channel(p, 0) < 130) {
        ++gold;
        break;
      }
    }
  }
  EXPECT_GT(gold, 120) << "the rule spans the screen";
  // The reveal: two captures of the page differ in the text area.
  bool revealing = false;
  int previous = -1;
  for (const std::string& path : page) {
    const int n = text_pixels(load(path));
    if (previous >= 0 && n != previous) revealing = true;
    previous = n;
  }
  EXPECT_TRUE(revealing) << "the text grows between captures";
}

// The demo's Rig2D stand on captures (a suite of its own: the captures are
// slow under the sanitizers).
class StoryStandRun : public VaruneRun {};

TEST_F(StoryStandRun, TheDemoCharacterAppearsAndMovesOnItsStand) {
  std::error_code ignored;
  fs::remove(LogPath(), ignored);
  const fs::path captures = root.path() / "captures";
  const pid_t pid = Start({{"VARUNE_AUTO_ANSWER", "no,116=yes"},
                           {"VARUNE_CAPTURE", captures.string() + ":1-6,80,140"}});
  ASSERT_TRUE(WaitForLog("capture: " + (captures / "frame-140.png").string(), kPatience + 60s)) << Log() << Stderr();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  // The first capture, taken before the stand was placed.
  std::string before;
  for (const std::string& line : LinesOf(log, {"capture: ", "demo: stand"})) {
    if (line == "demo: stand") break;
    if (before.empty()) before = line.substr(9);
  }
  ASSERT_FALSE(before.empty()) << log;
  const auto load = [](const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> px;
    sys::ImageInfo info{};
    EXPECT_TRUE(sys::DecodeImage(data.data(), data.size(), &px, &info)) << path;
    return px;
  };
  // Pixels that differ inside a rectangle.
  const auto differing = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int x0, int y0,
                            int x1, int y1) {
    int n = 0;
    if (a.size() != 1280u * 720u || b.size() != a.size()) return -1;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if ((a[static_cast<std::size_t>(y) * 1280 + x] ^ b[static_cast<std::size_t>(y) * 1280 + x]) & 0xFFFFFF) ++n;
    return n;
  };
  const std::vector<std::uint32_t> empty = load(before);
  const std::vector<std::uint32_t> shown = load(captures / "frame-80.png");
  const std::vector<std::uint32_t> later = load(captures / "frame-140.png");
  // Slot 3 (the centre) above the message window.
  EXPECT_GT(differing(empty, shown, 440, 40, 840, 520), 20000) << before;
  // Breath, blink and hair move the character between the two.
  EXPECT_GT(differing(shown, later, 450, 40, 800, 300), 50);
  EXPECT_TRUE(Has(log, "demo: stand")) << log;
  EXPECT_FALSE(Has(log, "[RIG][E]")) << log;
  EXPECT_FALSE(Has(log, "[APP]")) << log;
  EXPECT_TRUE(Has(log, "shutdown: Rig2D")) << log;
}

// The demo's closing choice on a capture: sparse captures until the demo
// offers the choice, then the next capture shows the menu (a suite of its
// own: the captures are slow under the sanitizers).
class StoryChoiceRun : public VaruneRun {};

TEST_F(StoryChoiceRun, TheClosingChoiceShowsItsMenuAboveTheLowerWindow) {
  std::error_code ignored;
  fs::remove(LogPath(), ignored);
  const fs::path captures = root.path() / "captures";
  std::string frames;
  for (int f = 100; f <= 6000; f += 20) frames += (frames.empty() ? "" : ",") + std::to_string(f);
  const pid_t pid = Start({{"VARUNE_AUTO_ANSWER", "no,116=yes"}, {"VARUNE_CAPTURE", captures.string() + ":" + frames}});
  ASSERT_TRUE(WaitForLog("demo: choice", kPatience + 60s)) << Log() << Stderr();
  // The first capture logged after the choice was offered.
  std::string shot;
  const auto end = testsupport::deadline(kPatience);
  while (shot.empty() && std::chrono::steady_clock::now() < end) {
    bool offered = false;
    for (const std::string& line : LinesOf(Log(), {"capture: ", "demo: choice"})) {
      if (line == "demo: choice") offered = true;
      if (offered && line.rfind("capture: ", 0) == 0) {
        shot = line.substr(9);
        break;
      }
    }
    if (shot.empty()) std::this_thread::sleep_for(50ms);
  }
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  ASSERT_FALSE(shot.empty()) << Log();
  std::ifstream file(shot, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::uint32_t> px;
  sys::ImageInfo info{};
  ASSERT_TRUE(sys::DecodeImage(data.data(), data.size(), &px, &info)) << shot;
  ASSERT_EQ(px.size(), 1280u * 720u);
  // Near-white option text in each row of the menu, which stands centred
  // above the lower window (whose frame rule is at y 536).
  const auto white_in = [&px](int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = 440; x < 840; ++x) {
        const std::uint32_t p = px[static_cast<std::size_t>(y) * 1280 + x];
        if (((p >> 16) & 0xFF) > 220 && ((p >> 8) & 0xFF) > 220 && (p & 0xFF) > 220) ++n;
      }
    }
    return n;
  };
  EXPECT_GT(white_in(326, 360), 150) << "the first option: " << shot;
  EXPECT_GT(white_in(360, 394), 150) << "the second option: " << shot;
  EXPECT_EQ(white_in(420, 530), 0) << "nothing of it over the window: " << shot;
}

class DemoScript : public VaruneRun {
 protected:
  void SetUp() override {
    if (!HasTool("Xvfb") || !HasTool("xauth")) GTEST_SKIP() << "Xvfb and xauth are not installed";
    VaruneRun::SetUp();
  }
  static bool HasTool(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
      if (::access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
  }
  // The status once the group has had Ctrl+C, as a terminal sends it.
  int Interrupt(pid_t script) {
    ::kill(-script, SIGINT);
    return WaitExit(script);
  }
};

TEST_F(DemoScript, CtrlCReachesTheProgramAloneAndTheServerStopsAfterIt) {
  // A stand-in: notes its display, and on Ctrl+C whether the server is
  // still there, then ends with its own status.
  const fs::path stand_in = root.write("stand-in.sh",
                                       "#!/bin/sh\n"
                                       "dir=$(dirname \"$0\")\n"
                                       "trap 'if [ -S \"/tmp/.X11-unix/X${DISPLAY#:}\" ]; then echo up > \"$dir/server\"; fi; "
                                       "exit 7' INT\n"
                                       "echo \"$DISPLAY $VARUNE_AUTO_ANSWER\" > \"$dir/seen.tmp\" && mv \"$dir/seen.tmp\" \"$dir/seen\"\n"
                                       "while :; do sleep 0.05; done\n");
  fs::permissions(stand_in, fs::perms::owner_all, fs::perm_options::replace);
  const pid_t script = StartDemoScript(stand_in.string());
  testsupport::wait_until([&] { return fs::exists(root.path() / "seen"); }, 30s, 20ms);
  const std::string seen = root.read("seen");
  ASSERT_EQ(seen.rfind(":", 0), 0u) << "the program runs on a display of its own: " << seen << Stderr();
  EXPECT_TRUE(Has(Stderr(), "run-demo: no display here: varune runs on a virtual X server of its own (" +
                                seen.substr(0, seen.find(' ')) +
                                "), without a window you can see; Ctrl+C stops it\n"))
      << Stderr();
  EXPECT_TRUE(Has(seen, " no,116=yes\n")) << "dialogs answered no, the safe start yes: " << seen;
  const std::string number = seen.substr(1, seen.find(' ') - 1);

  EXPECT_EQ(Interrupt(script), 7) << "the script ends with the program's status";
  EXPECT_EQ(root.read("server"), "up\n") << "Ctrl+C did not reach the server";
  EXPECT_FALSE(fs::exists("/tmp/.X11-unix/X" + number)) << "the server was stopped";
  EXPECT_FALSE(fs::exists("/tmp/.X" + number + "-lock"));
}

TEST_F(DemoScript, GalleryRunsTheGalleryBesideTheProgram) {
  const fs::path folder = root.path() / "bin";
  fs::create_directories(folder);
  const std::string body = "#!/bin/sh\necho \"$(basename \"$0\") $*\" > \"$(dirname \"$0\")/ran.tmp\" && "
                           "mv \"$(dirname \"$0\")/ran.tmp\" \"$(dirname \"$0\")/ran\"\n";
  for (const char* name : {"varune", "varune-gallery"}) {
    const fs::path stand_in = root.write(std::string("bin/") + name, body);
    fs::permissions(stand_in, fs::perms::owner_all, fs::perm_options::replace);
  }
  const pid_t script = Spawn("/bin/bash",
                             {testsupport::source_path("../scripts/run-demo.sh").string(), "--gallery", "--x"},
                             {{"VARUNE_DEMO_PROGRAM", (folder / "varune").string()},
                              {"DISPLAY", ":0"}},
                             true);
  EXPECT_EQ(WaitExit(script), 0) << Stderr();
  EXPECT_EQ(root.read("bin/ran"), "varune-gallery --x\n");
}

TEST_F(DemoScript, CtrlCEndsTheGameThroughItsShutdownAndAKilledRunStartsAgain) {
  // First run: the consent question gets "no"; Ctrl+C closes the game.
  const pid_t first = StartDemoScript(program.string());
  ASSERT_TRUE(WaitForLog("demo: top entered at top")) << Log() << Stderr();
  EXPECT_EQ(Interrupt(first), 0) << Stderr();
  std::string log = Log();
  EXPECT_TRUE(Has(log, "-> いいえ(N) (VARUNE_AUTO_ANSWER=no)")) << log;
  EXPECT_EQ(log.rfind("shutdown: done\r\n"), log.size() - 16) << log;
  EXPECT_TRUE(Has(Settings(), "REG_DWORD 00000000 SafetyQuit")) << Settings();
  EXPECT_TRUE(Has(Settings(), "REG_DWORD 00000000 ConnectNetwork"));

  // Second run, killed: the mark stays.
  std::error_code ignored;
  fs::remove(LogPath(), ignored);
  const pid_t second = StartDemoScript(program.string());
  ASSERT_TRUE(WaitForLog("demo: top entered at top")) << Log() << Stderr();
  std::vector<pid_t> game;
  for (pid_t child : Children(second)) {
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ec) == program) game.push_back(child);
  }
  ASSERT_EQ(game.size(), 1u);
  ::kill(game[0], SIGKILL);
  EXPECT_EQ(WaitExit(second), 128 + SIGKILL) << "the script ends with the program's status";
  EXPECT_TRUE(Has(Settings(), "REG_DWORD 01000000 SafetyQuit"));

  // Third run: the safe start is answered so that the game starts, and says so.
  fs::remove(LogPath(), ignored);
  const pid_t third = StartDemoScript(program.string());
  ASSERT_TRUE(WaitForLog("demo: top entered at top")) << Log() << Stderr();
  const std::string err = Stderr();
  EXPECT_TRUE(Has(err, "-> ゲームを起動する(G) (VARUNE_AUTO_ANSWER=116=yes)\n")) << err;
  EXPECT_TRUE(Has(err, "varune: safe start: the previous run did not end cleanly; the game starts\n")) << err;
  EXPECT_EQ(Interrupt(third), 0);
  log = Log();
  EXPECT_TRUE(Has(log, "safe start: the previous run did not end cleanly; the game starts")) << log;
  EXPECT_EQ(log.rfind("shutdown: done\r\n"), log.size() - 16) << log;
  EXPECT_TRUE(Has(Settings(), "REG_DWORD 00000000 SafetyQuit"));
}

// Ctrl+C while the first start's question about going online is up ends
// the game there: the question stays unanswered (the next start asks
// again), no launcher follows and no script runs.
TEST_F(DemoScript, CtrlCAtTheFirstQuestionEndsTheGameUnanswered) {
  // No answer for the question: it waits on the virtual display.
  const pid_t script = StartDemoScript(program.string(), {{"VARUNE_AUTO_ANSWER", "116=yes"}});
  ASSERT_TRUE(WaitForLog("LogPath:")) << Log() << Stderr();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(Interrupt(script), 0) << Stderr();
  const std::string log = Log();
  EXPECT_TRUE(Has(log, "start: a close request came before the window; the game ends")) << log;
  EXPECT_FALSE(Has(log, "launcher")) << log;
  EXPECT_FALSE(Has(log, "[DirectSound]")) << log;
  // The scripts never ran, and the shutdown does not start them.
  EXPECT_FALSE(Has(log, "demo: init")) << log;
  EXPECT_EQ(log.rfind("shutdown: done\r\n"), log.size() - 16) << log;
  EXPECT_FALSE(Has(Settings(), "ConnectNetwork")) << Settings();
}

// The demo's scenery on captures: the dusk turns to night through a rule
// picture between two log lines (a suite of its own: the captures are slow
// under the sanitizers).
class StoryTransitionRun : public VaruneRun {};

TEST_F(StoryTransitionRun, TheBackgroundChangesThroughItsRule) {
  std::error_code ignored;
  fs::remove(LogPath(), ignored);
  const fs::path captures = root.path() / "captures";
  std::string frames;
  for (int f = 60; f <= 6000; f += 6) frames += (frames.empty() ? "" : ",") + std::to_string(f);
  const pid_t pid = Start({{"VARUNE_AUTO_ANSWER", "no,116=yes"}, {"VARUNE_CAPTURE", captures.string() + ":" + frames}});
  ASSERT_TRUE(WaitForLog("demo: stand replaced", kPatience + 90s)) << Log() << Stderr();
  // The automatic save of the save point gets its thumbnail once the screen
  // stands still (the drifting moon does not count).
  ASSERT_TRUE(WaitForLog("demo: save point", kPatience)) << Log();
  const fs::path thumbnail = root.path() / "user" / "QuillfenWorks" / "brevane_1" / "save" / "save101.bmp";
  testsupport::wait_until([&] { return fs::exists(thumbnail); }, 30s, 100ms);
  EXPECT_TRUE(fs::exists(thumbnail)) << Log();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  ExpectSavedumpReads(thumbnail.parent_path() / "save101.dat", {"title 4E696768742066616C6C73", "label 6E69676874"});

  // The captures before, during and after the transition by their lines.
  std::string before, after;
  std::vector<std::string> during;
  int phase = 0;
  for (const std::string& line : LinesOf(Log(), {"capture: ", "demo: transition "})) {
    if (line == "demo: transition start") phase = 1;
    if (line == "demo: transition end") phase = 2;
    if (line.rfind("capture: ", 0) != 0) continue;
    const std::string path = line.substr(9);
    if (phase == 0) before = path;
    if (phase == 1) during.push_back(path);
    if (phase == 2 && after.empty()) after = path;
  }
  ASSERT_FALSE(before.empty()) << Log();
  ASSERT_GE(during.size(), 3u) << Log();
  ASSERT_FALSE(after.empty()) << Log();
  const auto load = [](const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> px;
    sys::ImageInfo info{};
    EXPECT_TRUE(sys::DecodeImage(data.data(), data.size(), &px, &info)) << path;
    return px;
  };
  // Sky pixels (above the hills, left of the middle where the stand comes)
  // that differ clearly, every second row and column.
  const auto differing = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    int n = 0;
    for (int y = 0; y < 380; y += 2) {
      for (int x = 0; x < 520; x += 2) {
        const std::size_t i = static_cast<std::size_t>(y) * 1280 + x;
        int d = 0;
        for (int shift : {0, 8, 16})
          d += std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF));
        if (d > 60) ++n;
      }
    }
    return n;
  };
  const std::vector<std::uint32_t> first = load(before), last = load(after);
  ASSERT_EQ(first.size(), 1280u * 720u);
  ASSERT_EQ(last.size(), 1280u * 720u);
  const int sampled = 190 * 260;
  EXPECT_GT(differing(first, last), sampled / 2) << "dusk became night";
  // A capture while the rule wipes across differs from both: part of the
  // sky is night already, part still dusk.
  bool halfway = false;
  for (const std::string& path : during) {
    const std::vector<std::uint32_t> middle = load(path);
    if (middle.size() == first.size() && differing(first, middle) > sampled / 10 &&
        differing(middle, last) > sampled / 10) {
      halfway = true;
      break;
    }
  }
  EXPECT_TRUE(halfway) << during.size() << " captures during the transition";
}

// VARUNE_DEMO_START enters the start script at a label of its own: the
// demo's battle comes without a page before it; a label the script lacks
// is logged and the run starts at "top". A suite of its own (two runs).
class DemoStartRun : public VaruneRun {};

TEST_F(DemoStartRun, TheStartLabelIsTakenWhenTheScriptHasIt) {
  ASSERT_EQ(RunAndClose({{"VARUNE_AUTO_ANSWER", "no,116=yes"}, {"VARUNE_DEMO_START", "battle"}},
                        "demo: battle runs true"),
            0)
      << Log();
  std::string log = Log();
  EXPECT_TRUE(Has(log, "start: the start script is entered at \"battle\" (VARUNE_DEMO_START)")) << log;
  EXPECT_TRUE(Has(log, "demo: top entered at battle")) << log;
  EXPECT_FALSE(Has(log, "demo: page 1")) << log;
  EXPECT_FALSE(Has(log, "SCRIPT RUNTIME ERROR")) << log;
  // No save point came before the battle: its automatic save has nowhere to
  // resume at and is skipped, which is no error.
  EXPECT_FALSE(Has(log, "error.")) << log;
  EXPECT_TRUE(Has(log, "Auto game data(100) is not written: no save point has been reached")) << log;

  ASSERT_EQ(RunAndClose({{"VARUNE_AUTO_ANSWER", "no,116=yes"}, {"VARUNE_DEMO_START", "nowhere"}}), 0) << Log();
  log = Log();
  EXPECT_TRUE(Has(log, "the start script has no label \"nowhere\" (VARUNE_DEMO_START); it is entered at \"top\""))
      << log;
}

// The demo's small battle on captures. It follows the closing choice, which
// nobody answers here: the program folder's archive is the demo's, with a
// start script that enters the label "battle" at once (after the
// prologue, whose pictures the battle clears). A suite of its own: the
// captures are slow under the sanitizers.
class StoryBattleRun : public VaruneRun {};

TEST_F(StoryBattleRun, TheDemoBattleShowsThePlayerGaugesOverItsFloor) {
  if (!DemoBattleArchiveCanBeStaged()) {
    GTEST_SKIP() << "pakpack and the demo's staged archive are not built beside the tests";
  }
  ASSERT_TRUE(StageDemoBattleArchive());

  const fs::path captures = root.path() / "captures";
  std::string frames;
  for (int f = 30; f <= 6000; f += 30) frames += (frames.empty() ? "" : ",") + std::to_string(f);
  const pid_t pid = Start({{"VARUNE_PROGRAM_DIR", (root.path() / "program").string()},
                           {"VARUNE_AUTO_ANSWER", "no,116=yes"},
                           {"VARUNE_CAPTURE", captures.string() + ":" + frames}});
  ASSERT_TRUE(WaitForLog("demo: battle runs true", kPatience + 60s)) << Log() << Stderr();
  // The second capture logged after the battle started (the first may
  // have been taken in the frame that set it up).
  // A later one (the eighth, some seconds on) shows the floor opening
  // played: the camera on the player's actor. It and the four after it
  // (half a second apart, nothing moving: the battle waits for the
  // player) show the radar's blinking mark of the player.
  std::string shot;
  std::string late;
  std::vector<std::string> still;
  const auto end = testsupport::deadline(kPatience);
  while (still.size() < 5 && std::chrono::steady_clock::now() < end) {
    int seen = 0;
    bool running = false;
    still.clear();
    for (const std::string& line : LinesOf(Log(), {"capture: ", "demo: battle runs"})) {
      if (line.rfind("demo: battle runs", 0) == 0) running = true;
      if (!running || line.rfind("capture: ", 0) != 0) continue;
      ++seen;
      if (seen == 2) shot = line.substr(9);
      if (seen == 8) late = line.substr(9);
      if (seen >= 8 && seen <= 12) still.push_back(line.substr(9));
    }
    if (still.size() < 5) std::this_thread::sleep_for(50ms);
  }
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  // The set-up, step by step: the generated floor of the demo's stage, the
  // hero entered, two imps placed, then the flask.
  const std::vector<std::string> steps = LinesOf(log, {"demo: battle "});
  ASSERT_EQ(steps.size(), 4u) << log;
  EXPECT_EQ(steps[0].rfind("demo: battle on stage 25000001, floor loaded true", 0), 0u) << steps[0];
  EXPECT_EQ(steps[1].rfind("demo: battle player true at ", 0), 0u) << steps[1];
  EXPECT_NE(steps[2].find(", 2 on the floor"), std::string::npos) << steps[2];
  EXPECT_TRUE(Has(log, "demo: floor item placed true")) << "the flask lies on the floor: " << log;
  EXPECT_FALSE(Has(log, "not built yet: interface_t")) << log;
  EXPECT_FALSE(Has(log, "error: RunScript")) << log;
  // Every table the battle reads is in the demo, and the display answers
  // need no camp.
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (Has(line, "File not found")) {
      EXPECT_FALSE(Has(line, "/data/bt")) << line;
    }
  }
  for (const char* stub : {"not built yet: camp_port::status_hidden", "not built yet: camp_port::valet_preparation",
                           "not built yet: frame-texture restore", "not built yet: story"}) {
    EXPECT_FALSE(Has(log, stub)) << stub;
  }

  ASSERT_FALSE(shot.empty()) << log;
  std::ifstream file(shot, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::uint32_t> px;
  sys::ImageInfo info{};
  ASSERT_TRUE(sys::DecodeImage(data.data(), data.size(), &px, &info)) << shot;
  ASSERT_EQ(px.size(), 1280u * 720u);
  // Pixels off the black background inside a rectangle.
  const auto lit = [&px](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (px[static_cast<std::size_t>(y) * 1280 + x] & 0xFFFFFF) ++n;
    return n;
  };
  // The player gauge's panel top left: its frame, the HP digits and bar.
  EXPECT_GT(lit(0, 8, 262, 52), 2000) << shot;
  EXPECT_GT(lit(130, 30, 256, 40), 200) << "the HP bar: " << shot;

  // The floor opening centres the player's actor: its blue body (the
  // demo's sprite, dimmed by the stage's light and fog) in the middle of
  // the screen, over the floor tiles.
  ASSERT_FALSE(late.empty()) << log;
  std::ifstream later(late, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(later)), std::istreambuf_iterator<char>());
  std::vector<std::uint32_t> view;
  ASSERT_TRUE(sys::DecodeImage(bytes.data(), bytes.size(), &view, &info)) << late;
  ASSERT_EQ(view.size(), 1280u * 720u);
  int body = 0;
  for (int y = 260; y < 460; ++y) {
    for (int x = 540; x < 740; ++x) {
      const std::uint32_t c = view[static_cast<std::size_t>(y) * 1280 + x];
      const int r = static_cast<int>((c >> 16) & 0xFF);
      const int g = static_cast<int>((c >> 8) & 0xFF);
      const int b = static_cast<int>(c & 0xFF);
      if (b > 100 && b > r + 60 && b > g + 30) ++body;
    }
  }
  EXPECT_GT(body, 50) << "the player's actor at the centre: " << late;

  // The radar sits in the lower right corner over the floor: its marks
  // blink, so between the still captures pixels change there (at most
  // the size of a few marks), and nowhere else below the gauges.
  ASSERT_EQ(still.size(), 5u) << log;
  std::vector<std::vector<std::uint32_t>> pictures;
  for (const std::string& path : still) {
    std::ifstream in(path, std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pictures.emplace_back();
    ASSERT_TRUE(sys::DecodeImage(png.data(), png.size(), &pictures.back(), &info)) << path;
    ASSERT_EQ(pictures.back().size(), 1280u * 720u) << path;
  }
  int corner = 0;
  int elsewhere = 0;
  for (std::size_t k = 1; k < pictures.size(); ++k) {
    for (int y = 60; y < 720; ++y) {
      for (int x = 0; x < 1280; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * 1280 + x;
        if ((pictures[k][i] & 0xFFFFFF) == (pictures[k - 1][i] & 0xFFFFFF)) continue;
        if (x >= 880 && y >= 400) {
          ++corner;
        } else {
          ++elsewhere;
        }
      }
    }
  }
  EXPECT_GT(corner, 20) << "the radar's mark blinks in the corner: " << still.front() << " … " << still.back();
  EXPECT_EQ(elsewhere, 0) << still.front() << " … " << still.back();
}

// Runs on a virtual X server of the test's own, driven with xdotool.
class XRun : public VaruneRun {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"}) {
      if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
    }
    VaruneRun::SetUp();
  }
  // A free display number and a server on it; the program started after it
  // ends first (the list is ended in order). Without `repeat` a held key
  // sends one press.
  // Tests running at once can pick the same free number: the server that
  // loses ends at once, and its test would otherwise send its keys to the
  // other test's game. The display is ours when its lock file names our
  // server; otherwise the next number is tried.
  // A test may name the number it would rather have in `display`.
  void StartDisplay(bool repeat = true, const std::vector<std::string>& more = {}) {
    std::vector<int> numbers;
    if (display != 0) numbers.push_back(display);
    for (int n = 140; n < 240; ++n) numbers.push_back(n);
    display = 0;
    for (const int n : numbers) {
      if (display != 0) break;
      const fs::path lock = "/tmp/.X" + std::to_string(n) + "-lock";
      const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (fs::exists(lock) || fs::exists(socket)) continue;
      std::vector<std::string> arguments{":" + std::to_string(n), "-screen", "0", screen, "-nolisten", "tcp"};
      if (!repeat) arguments.push_back("-r");
      arguments.insert(arguments.end(), more.begin(), more.end());
      const pid_t candidate = Spawn("/usr/bin/Xvfb", arguments, {});
      bool ours = false, ended = false;
      for (auto end = testsupport::deadline(20s); !ours && !ended && std::chrono::steady_clock::now() < end;) {
        ours = LockHolder(lock) == candidate && fs::exists(socket);
        if (!ours && ::waitpid(candidate, nullptr, WNOHANG) == candidate) {
          ended = true;
          running.erase(std::remove(running.begin(), running.end(), candidate), running.end());
        }
        if (!ours && !ended) std::this_thread::sleep_for(50ms);
      }
      if (ours) {
        server = candidate;
        display = n;
      } else if (!ended) {
        ASSERT_TRUE(false) << "the X server on :" << n << " did not come up: " << Stderr();
      }
    }
    ASSERT_NE(display, 0) << "no free display number";
  }
  // The process that holds an X display's lock file (0: none or unreadable).
  static pid_t LockHolder(const fs::path& lock) {
    std::ifstream in(lock);
    long pid = 0;
    return in >> pid ? static_cast<pid_t>(pid) : 0;
  }
  pid_t StartOnDisplay(std::map<std::string, std::string> extra) {
    extra["DISPLAY"] = ":" + std::to_string(display);
    extra["SDL_VIDEODRIVER"] = "x11";
    const pid_t pid = Start(std::move(extra));
    const auto at = std::find(running.begin(), running.end(), server);
    if (at != running.end()) std::rotate(running.begin(), at + 1, running.end());
    return pid;
  }
  // xdotool on the test's display; true when it succeeded.
  bool Xdo(const std::string& arguments) const {
    const std::string command = "DISPLAY=:" + std::to_string(display) + " xdotool " + arguments + " > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
  bool Press(const std::string& key) const {
    if (!Xdo("keydown " + key)) return false;
    std::this_thread::sleep_for(120ms);
    return Xdo("keyup " + key);
  }
  // A picture of the game's window: PrintScreen saves it into "ss" of the
  // user folder (pressed again when the key is lost). Empty when none came.
  std::vector<std::uint32_t> Shot() {
    const fs::path folder = root.path() / "user" / "QuillfenWorks" / "brevane_1" / "ss";
    const auto files = [&folder] {
      std::vector<fs::path> out;
      std::error_code ignored;
      if (fs::exists(folder, ignored))
        for (const fs::directory_entry& e : fs::directory_iterator(folder, ignored)) out.push_back(e.path());
      return out;
    };
    std::vector<fs::path> before = files();
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (attempt > 0) Xdo("search --name brevane windowfocus --sync");
      Press("Print");
      const auto end = testsupport::deadline(20s);
      bool next = false;
      while (!next && std::chrono::steady_clock::now() < end) {
        for (const fs::path& f : files()) {
          if (std::find(before.begin(), before.end(), f) != before.end()) continue;
          // A busy machine may still be writing it: read again until it
          // decodes whole or its own wait ends; a picture that never does
          // is passed over and the key pressed again.
          for (const auto until = testsupport::deadline(15s); std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(300ms);
            std::ifstream in(f, std::ios::binary);
            const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::vector<std::uint32_t> px;
            sys::ImageInfo info{};
            if (sys::DecodeImage(png.data(), png.size(), &px, &info) && px.size() == 1280u * 720u) return px;
          }
          before.push_back(f);
          next = true;
          break;
        }
        if (!next) std::this_thread::sleep_for(100ms);
      }
    }
    return {};
  }

  int display = 0;
  pid_t server = 0;
  std::string screen = "1280x720x24";  // the server's screen
};

// The demo's small battle played with the keyboard. The debug word "log"
// (typed with the Applications key held) writes the state dump and the
// battle log into the program's log.
class StoryBattleFight : public XRun {
 protected:
  void SetUp() override {
    XRun::SetUp();
    if (!IsSkipped() && !DemoBattleArchiveCanBeStaged()) {
      GTEST_SKIP() << "pakpack and the demo's staged archive are not built beside the tests";
    }
  }
  // A short press: one step (a held arrow key repeats).
  bool Tap(const std::string& key) const {
    if (!Xdo("keydown " + key)) return false;
    std::this_thread::sleep_for(60ms);
    if (!Xdo("keyup " + key)) return false;
    std::this_thread::sleep_for(700ms);
    return true;
  }

  // The staged battle on a server of its own, the window focused and the
  // floor opening played.
  void StartBattle(const std::function<void(const fs::path&)>& edit = nullptr) {
    ASSERT_TRUE(StageDemoBattleArchive(edit));
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    pid = StartOnDisplay({{"VARUNE_PROGRAM_DIR", (root.path() / "program").string()},
                          {"VARUNE_AUTO_ANSWER", "no,116=yes"}});
    ASSERT_TRUE(WaitForLog("demo: battle runs true", kPatience + 60s)) << Log() << Stderr();
    ASSERT_TRUE(Xdo("search --name brevane windowfocus --sync")) << "the game's window";
    // The floor opening played: the battle takes the debug word.
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(Dump()) << Log();
  }

  // The state dump: the units and the battle log's lines, one more time in
  // the log. A loaded machine can drop a key of the word: typed again until
  // it lands. The word is read in a frame that sees the Applications key
  // down, and a loaded machine draws a frame a second or less: the key is
  // held until the dump comes (or the attempt's wait ends).
  bool Dump() {
    const std::size_t before = Count(Log(), "Hero Pos:");
    // A frame of a loaded machine moves the game by at most 1/15 s: the
    // floor's opening alone can then take a minute or more. An attempt's
    // own 20 s are a probe: a word typed again only dumps once more.
    const auto give_up = testsupport::deadline(150s);
    while (std::chrono::steady_clock::now() < give_up) {
      // The keys go to the window with the focus: it is given again at each
      // attempt. xdotool itself can fail on a busy server: the next attempt
      // types it again.
      Xdo("search --name brevane windowfocus --sync");
      if (!Xdo("keydown Menu")) {
        std::this_thread::sleep_for(1s);
        continue;
      }
      for (const char* key : {"l", "o", "g"}) Press(key);
      bool dumped = false;
      const auto end = std::chrono::steady_clock::now() + 20s;
      while (!dumped && std::chrono::steady_clock::now() < end) {
        dumped = Count(Log(), "Hero Pos:") > before;
        if (!dumped) std::this_thread::sleep_for(100ms);
      }
      // Let go of the key, also when xdotool fails once on a busy server.
      for (int i = 0; i < 3 && !Xdo("keyup Menu"); ++i) std::this_thread::sleep_for(500ms);
      if (dumped) return true;
    }
    return false;
  }
  // The lines of the last dump that begin with the prefix.
  std::vector<std::string> Dumped(const std::string& prefix) {
    const std::string log = Log();
    const std::size_t last = log.rfind("Hero Pos:");
    if (last == std::string::npos) return {};
    const std::size_t from = log.rfind("\n-------", last);
    return LinesOf(log.substr(from == std::string::npos ? 0 : from), {prefix});
  }
  // The hero's cell and facing in a fresh dump; cell (-1, -1) when none
  // came.
  struct hero_t {
    int x = -1, y = -1;
    std::string facing;
    bool operator==(const hero_t&) const = default;
  };
  hero_t Hero() {
    hero_t hero;
    if (!Dump()) return hero;
    const std::vector<std::string> lines = Dumped("Hero Pos:(");
    if (lines.empty()) return hero;
    char facing[16] = {};
    std::sscanf(lines.back().c_str(), "Hero Pos:(%d,%d),%15[A-Za-z]", &hero.x, &hero.y, facing);
    hero.facing = facing;
    return hero;
  }
  // Taps the arrow until the hero stands on the cell (a loaded machine can
  // drop a key); false when it does not get there.
  bool WalkTo(const std::string& arrow, int x, int y) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!Tap(arrow)) return false;
      const hero_t hero = Hero();
      if (hero.x == x && hero.y == y) return true;
    }
    return false;
  }

  pid_t pid = 0;
};

// A suite each, as each is a start of the program of its own (and a time
// limit of its own on a loaded machine).
class StoryBattleWin : public StoryBattleFight {};
class StoryBattleDefeat : public StoryBattleFight {};
class StoryBattleKeys : public StoryBattleFight {};

// Where the room's floor ends, in screen pixels: the first of six pixels in
// a row that are wall or darkness (bluer than red) along a line from the
// middle of the screen, below the hero (down) and at its height (left and
// right). -1 where the floor does not end.
struct room_edges_t {
  int bottom = -1, left = -1, right = -1;
};
room_edges_t RoomEdges(const std::vector<std::uint32_t>& px) {
  const auto edge = [&px](int x, int y, int dx, int dy) {
    for (int run = 0; x >= 0 && x < 1280 && y >= 0 && y < 720; x += dx, y += dy) {
      const std::uint32_t c = px[static_cast<std::size_t>(y) * 1280 + x];
      run = (c & 0xFF) > ((c >> 16) & 0xFF) + 5 ? run + 1 : 0;
      if (run == 6) return dx != 0 ? x - 5 * dx : y - 5 * dy;
    }
    return -1;
  };
  return {edge(640, 400, 0, 1), edge(600, 380, -1, 0), edge(680, 380, 1, 0)};
}

// Up walks towards the top of the screen; a fixed key sequence then walks
// over the flask, which is picked up (its name in the log, gone from the
// floor), and the confirm key fights both imps, which come to the hero, to
// the win and the scene after it.
TEST_F(StoryBattleWin, AFixedKeySequencePicksUpTheFlaskAndWinsTheBattle) {
  ASSERT_NO_FATAL_FAILURE(StartBattle());
  const hero_t start = Hero();
  ASSERT_EQ(start.x, 52) << "the floor's seed fixes the start: " << Log();
  ASSERT_EQ(start.y, 17) << Log();
  EXPECT_EQ(Dumped("Imp Pos:").size(), 2u);
  EXPECT_EQ(Dumped("{00}Flask Pos:(54,16)").size(), 1u) << "two cells east, one north";

  // Up: the hero a cell north; on screen the floor's end below him comes a
  // cell nearer (it moves down), the room's sides beside him stay.
  const std::vector<std::uint32_t> before = Shot();
  ASSERT_FALSE(before.empty()) << Log();
  ASSERT_TRUE(WalkTo("Up", 52, 16)) << Log();
  std::this_thread::sleep_for(1s);  // the camera follows
  const std::vector<std::uint32_t> after = Shot();
  ASSERT_FALSE(after.empty()) << Log();
  const room_edges_t was = RoomEdges(before), now = RoomEdges(after);
  ASSERT_NE(was.bottom, -1);
  EXPECT_GT(now.bottom - was.bottom, 24) << "the floor moved down the screen";
  EXPECT_LE(std::abs(now.left - was.left), 6) << "and not sideways";
  EXPECT_LE(std::abs(now.right - was.right), 6) << "and not sideways";

  // East over the flask: picked up, its name in the log line, gone from the
  // floor.
  ASSERT_TRUE(WalkTo("Right", 53, 16)) << Log();
  ASSERT_TRUE(Tap("Right"));
  const hero_t on_flask = Hero();
  ASSERT_EQ(on_flask.x, 54) << Log();
  ASSERT_EQ(on_flask.y, 16) << Log();
  EXPECT_TRUE(Dumped("{00}Flask").empty()) << "the flask left the floor: " << Log();
  EXPECT_TRUE(Has(Log(), "Picked up Flask.")) << Log();

  // The confirm key strikes the imps that came (12 a blow, the imp's life
  // 30), they claw back (5 a blow), until one falls.
  bool fell = false;
  for (int i = 0; i < testsupport::cap(60) && !fell; ++i) {
    ASSERT_TRUE(Press("Return"));
    std::this_thread::sleep_for(400ms);
    fell = Has(Log(), "demo: battle unit 300 falls");
  }
  ASSERT_TRUE(fell) << Log();
  std::this_thread::sleep_for(3s);  // the fall plays and the body goes
  ASSERT_TRUE(Dump()) << Log();
  {
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "Hero takes 5 damage.")) << "the imp struck back: " << log;
    EXPECT_GE(Count(log, "Imp takes 12 damage."), 3u) << log;
    const std::vector<std::string> hero = Dumped("Hero Pos:");
    ASSERT_EQ(hero.size(), 1u) << log;
    EXPECT_EQ(hero[0].find(" HP:80/80 "), std::string::npos) << "the hero has taken damage: " << hero[0];
    EXPECT_EQ(Dumped("Imp Pos:").size(), 1u) << "the fallen imp has left the floor: " << log;
    // The fatal blow's line is followed by the fall's, the experience the
    // imp was worth and the hero's level up (it reaches level 2).
    EXPECT_TRUE(Has(log, "It falls and is gone.")) << log;
    EXPECT_TRUE(Has(log, "Hero gains 2 experience.")) << log;
    EXPECT_TRUE(Has(log, "Hero rises a level.")) << log;
    EXPECT_NE(hero[0].find(" Lv:2 "), std::string::npos) << hero[0];
    EXPECT_NE(hero[0].find("/85 "), std::string::npos) << "his life grows by 5 a level: " << hero[0];
  }

  // On until the battle is won.
  bool won = false;
  for (int i = 0; i < testsupport::cap(80) && !won; ++i) {
    ASSERT_TRUE(Press("Return"));
    std::this_thread::sleep_for(500ms);
    won = Has(Log(), "demo: battle won");
  }
  ASSERT_TRUE(won) << Log();
  // The units spoke: the hero's line for the floor's notice when he first
  // took control, the lines of his strikes, and each imp's line as it fell
  // to his blows.
  {
    const std::string log = Log();
    EXPECT_EQ(Count(log, "voice line: speaker 0x200, line 0, kind 1 (HERO_K01)"), 1u) << log;
    EXPECT_TRUE(Has(log, "voice line: speaker 0x200, line 0, kind 13 (HERO_K13)")) << log;
    EXPECT_EQ(Count(log, "voice line: speaker 0x300, line 0, kind 17 (IMP_K17)"), 2u) << log;
  }
  EXPECT_EQ(Count(Log(), "demo: battle unit 300 falls"), 2u);
  ASSERT_TRUE(WaitForLog("demo: battle over, result 1", 30s)) << Log();
  // The page after it, then the camp.
  bool camp = false;
  for (int i = 0; i < testsupport::cap(20) && !camp; ++i) {
    ASSERT_TRUE(Press("Return"));
    camp = LookForLog("demo: top entered at camp", 3s) && WaitForLog("demo: camp\r\n", 30s);
  }
  EXPECT_TRUE(camp) << Log();
  EXPECT_FALSE(Has(Log(), "demo: the camp did not open")) << Log();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "not built yet: interface_t")) << log;
  EXPECT_FALSE(Has(log, "SCRIPT RUNTIME ERROR")) << log;
}

// Imps that strike far harder (the claws' damage, the float at 56 of the
// skill row 0x10000052, raised in the staged table): the hero falls, the
// battle asks the defeat question (its cyan line on screen), the confirm key
// answers it and the script goes on.
TEST_F(StoryBattleDefeat, StrongerImpsBringTheDefeatQuestionAndItsAnswer) {
  ASSERT_NO_FATAL_FAILURE(StartBattle([](const fs::path& pak) {
    const fs::path table = pak / "data" / "btSkill.dat";
    std::string bytes;
    {
      std::ifstream in(table, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto word = [&bytes](std::size_t at) {
      std::uint32_t v = 0;
      std::memcpy(&v, bytes.data() + at, 4);
      return v;
    };
    // "FLD1", the file's size, the row size and the row count, then the rows.
    ASSERT_GE(bytes.size(), 16u);
    const std::uint32_t size = word(8), rows = word(12);
    int patched = 0;
    for (std::uint32_t i = 0; i < rows && 16 + (i + 1) * size <= bytes.size(); ++i) {
      if (word(16 + i * size) != 0x10000052u) continue;
      const float damage = 45.0f;
      std::memcpy(bytes.data() + 16 + i * size + 56, &damage, 4);
      ++patched;
    }
    ASSERT_EQ(patched, 1) << "the claws' row";
    std::ofstream(table, std::ios::binary | std::ios::trunc) << bytes;
  }));
  // The confirm key until the question shows; then it answers it.
  const auto question_shown = [](const std::vector<std::uint32_t>& px) {
    int cyan = 0;
    for (int y = 200; y < 420; ++y) {
      for (int x = 300; x < 980; ++x) {
        const std::uint32_t c = px[static_cast<std::size_t>(y) * 1280 + x];
        if (((c >> 16) & 0xFF) < 60 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) > 200) ++cyan;
      }
    }
    return cyan > 200;
  };
  bool asked = false;
  for (int i = 0; i < testsupport::cap(20) && !asked && !Has(Log(), "demo: battle over"); ++i) {
    const std::vector<std::uint32_t> px = Shot();
    ASSERT_FALSE(px.empty()) << "shot " << i << ": " << Log();
    asked = question_shown(px);
    if (!asked) {
      // Long enough for a fall and the question after it, so that no
      // press answers a question not yet captured.
      ASSERT_TRUE(Press("Return"));
      std::this_thread::sleep_for(2500ms);
    }
  }
  ASSERT_TRUE(asked) << "the defeat question on screen: " << Log();
  bool over = false;
  for (int i = 0; i < testsupport::cap(10) && !over; ++i) {
    ASSERT_TRUE(Press("Return"));
    over = LookForLog("demo: battle over", 3s);
  }
  ASSERT_TRUE(over) << Log();
  EXPECT_TRUE(Has(Log(), "demo: battle over, result 3")) << Log();
  EXPECT_FALSE(Has(Log(), "demo: battle won")) << Log();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
}

// F2 shows the controls manual over the battle, and F2 closes it; no key of
// a table leaves the hero unable to walk: after each sequence an arrow
// still moves the hero a cell.
TEST_F(StoryBattleKeys, NoKeyLeavesTheHeroUnableToWalkAndF2ShowsTheManual) {
  ASSERT_NO_FATAL_FAILURE(StartBattle());
  const std::vector<std::uint32_t> plain = Shot();
  ASSERT_FALSE(plain.empty()) << Log();
  ASSERT_TRUE(Press("F2"));
  std::this_thread::sleep_for(1s);
  const std::vector<std::uint32_t> manual = Shot();
  ASSERT_FALSE(manual.empty()) << Log();
  // The manual's label column (a blue band left of the table's middle) and
  // its white grid lines, where the floor was.
  int band = 0, changed = 0;
  for (int y = 150; y < 600; y += 2) {
    for (int x = 72; x < 1208; x += 2) {
      const std::uint32_t c = manual[static_cast<std::size_t>(y) * 1280 + x];
      if ((c & 0xFFFFFF) != (plain[static_cast<std::size_t>(y) * 1280 + x] & 0xFFFFFF)) ++changed;
      const int r = static_cast<int>((c >> 16) & 0xFF), g = static_cast<int>((c >> 8) & 0xFF),
                b = static_cast<int>(c & 0xFF);
      if (x < 272 && b > r + 30 && b > g + 10) ++band;
    }
  }
  EXPECT_GT(changed, 60000) << "the manual covers the middle of the screen";
  EXPECT_GT(band, 5000) << "its label column";

  struct case_t {
    const char* what;
    std::vector<std::string> keys;
    const char* arrow;
  };
  const case_t cases[] = {
      {"F2 closes the manual", {"F2"}, "Left"},
      {"the manual closed by Escape", {"F2", "Escape"}, "Right"},
      {"the manual closed by Return", {"F2", "Return"}, "Left"},
      {"Tab", {"Tab"}, "Right"},
      {"Escape (the battle menu: the manual) twice", {"Escape", "Escape"}, "Left"},
      {"arrows into the wall below", {"Down", "Down", "Down"}, "Up"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& key : c.keys) {
      ASSERT_TRUE(Press(key));
      std::this_thread::sleep_for(600ms);
    }
    const hero_t from = Hero();
    ASSERT_NE(from.x, -1) << Log();
    // The arrow walks the hero, or turns him where an imp or a wall stands
    // in the way (tapped once more should the machine drop the key).
    hero_t to = from;
    for (int attempt = 0; attempt < 2 && to == from; ++attempt) {
      ASSERT_TRUE(Tap(c.arrow));
      to = Hero();
    }
    EXPECT_FALSE(to == from) << c.arrow << " from (" << from.x << "," << from.y << ") " << from.facing;
  }
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
}

// An imp's swipe (the demo's btEffect row 20: the rotating hit, id 84) in
// the demo battle, the confirm key only, on the played run's stepped clock:
// the frame drawn after the blow's battle log line ("Hero takes 5 damage.",
// which the program's log shows in the frame it comes) has barely begun
// the hit's red rings about the hero; the frame 9 frames (0.225 s) later
// has them wide. The frames are found from the log line, not by number.
class StoryBattleBlowRun : public VaruneRun {
 protected:
  // The ring-red pixels about the hero (the middle of the view, clear of
  // the imps beside him).
  static int RingPixels(const std::vector<std::uint32_t>& px) {
    int red = 0;
    for (int y = 315; y < 415; ++y) {
      for (int x = 595; x < 685; ++x) {
        const std::uint32_t c = px[static_cast<std::size_t>(y) * 1280 + x];
        const int r = static_cast<int>((c >> 16) & 0xFF), g = static_cast<int>((c >> 8) & 0xFF),
                  b = static_cast<int>(c & 0xFF);
        if (r > 150 && r > g + 70 && r > b + 70) ++red;
      }
    }
    return red;
  }
  std::vector<std::uint32_t> Shot(const std::string& name) const {
    std::ifstream file(root.path() / "shots" / (name + ".png"), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> px;
    sys::ImageInfo info{};
    if (!sys::DecodeImage(data.data(), data.size(), &px, &info) || info.width != 1280 || info.height != 720) return {};
    return px;
  }
  // The frame a "play: shot" line names.
  static int ShotFrame(const std::string& log, const std::string& name) {
    for (const std::string& line : LinesOf(log, {"play: shot " + name + " at frame "})) {
      return std::atoi(line.substr(line.rfind(' ') + 1).c_str());
    }
    return -1;
  }
};

TEST_F(StoryBattleBlowRun, AnImpsSwipeShowsTheRotatingHitsRingsAboutTheHero) {
  const fs::path script = root.path() / "blow.play";
  {
    std::ofstream out(script, std::ios::binary);
    out << "fps 40\n"
           "until demo: battle runs true\n"
           "wait 160\n"
           "press Return every 12 until Hero takes 5 damage.\n"
           "shot blow\n"
           "wait 9\n"
           "shot after\n"
           "press Return every 12 until demo: battle unit 300 falls\n";
  }
  const pid_t pid = Start({{"VARUNE_DEMO_START", "battle"},
                           {"VARUNE_AUTO_ANSWER", "no,116=yes"},
                           {"VARUNE_PLAY", script.string()},
                           {"VARUNE_PLAY_SHOTS", (root.path() / "shots").string()}});
  ASSERT_TRUE(WaitForLog("play: the script is over", kPatience + 120s)) << Log() << Stderr();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "not built yet: CRotateHit")) << log;
  EXPECT_FALSE(Has(log, "play: line ")) << "an until waited in vain: " << log;
  // The first blow the hero takes is the imp's swipe.
  const std::size_t taken = log.find("Hero takes ");
  ASSERT_NE(taken, std::string::npos) << log;
  EXPECT_EQ(log.compare(taken, 20, "Hero takes 5 damage."), 0) << log;
  const int blow = ShotFrame(log, "blow"), later = ShotFrame(log, "after");
  ASSERT_GT(blow, 0) << log;
  EXPECT_EQ(later - blow, 9) << "0.225 s apart at 40 frames a second";
  const std::vector<std::uint32_t> before = Shot("blow"), after = Shot("after");
  ASSERT_FALSE(before.empty()) << log;
  ASSERT_FALSE(after.empty()) << log;
  const int was = RingPixels(before), now = RingPixels(after);
  EXPECT_LT(was, 50) << "as the blow lands (frame " << blow << ")";
  EXPECT_GT(now, 600) << "0.225 s after it (" << was << " ring pixels as it landed)";
}


// The story scene's keys on the demo: F4 the automatic advance, F3 skip,
// F5 the backlog, and Shift+PrintScreen the state report, whose flag line
// shows the read modes. Auto mode waits ten minutes a page here, so the
// scene stands on its first page until a key moves it. The function keys
// reach the window before the report's keys (one queue), so each report
// shows what the keys before it did; the test waits for log lines only.
class StoryKeys : public XRun {
 protected:
  // Shift held around PrintScreen; the new report's flag line with a
  // space after it, empty when none came.
  std::string Report() {
    const std::size_t before = Count(Log(), "Flags      :");
    if (!Xdo("keydown shift")) return "";
    std::string line;
    if (Press("Print")) {
      for (auto end = testsupport::deadline(90s); line.empty() && std::chrono::steady_clock::now() < end;) {
        const std::vector<std::string> lines = LinesOf(Log(), {"Flags      :"});
        if (lines.size() > before) line = lines.back() + " ";
        std::this_thread::sleep_for(50ms);
      }
    }
    Xdo("keyup shift");
    return line;
  }
  // A key, then the report.
  std::string KeyThenReport(const std::string& key) { return Press(key) ? Report() : ""; }
};

TEST_F(StoryKeys, F3F4AndF5SwitchTheReadModesAndOpenTheBacklogAndShiftPrintScreenWritesTheReport) {
  // Skipping unread pages is allowed; skip mode outlasts a choice's
  // opening; an automatic page waits 600 s.
  WriteSettings("varune-settings 1\nREG_DWORD 01000000 MsgSkipUnseen\nREG_DWORD 01000000 MsgSkipLowCancel\n"
                "REG_DWORD C0270900 MsgAutoInterval\n");
  ASSERT_NO_FATAL_FAILURE(StartDisplay(false));  // Escape is held below
  const pid_t pid = StartOnDisplay({{"VARUNE_AUTO_ANSWER", "no,116=yes"}});
  ASSERT_TRUE(WaitForLog("demo: page 1", kPatience + 60s)) << Log() << Stderr();
  ASSERT_TRUE(Xdo("search --name brevane windowfocus --sync")) << "the game's window";

  std::string flags = Report();
  ASSERT_FALSE(flags.empty()) << Log();
  EXPECT_TRUE(Has(flags, " MsgAutoMode ")) << "the demo reads in auto mode: " << flags;
  flags = KeyThenReport("F4");
  EXPECT_FALSE(Has(flags, " MsgAutoMode ")) << "F4 stops it: " << flags;
  flags = KeyThenReport("F4");
  EXPECT_TRUE(Has(flags, " MsgAutoMode ")) << "F4 starts it again: " << flags;

  // F5: the backlog view opens over page 1, which ends the automatic
  // advance; while it is shown F4 is greyed and does nothing.
  flags = KeyThenReport("F5");
  EXPECT_FALSE(Has(flags, " MsgAutoMode ")) << "the backlog's opening ends auto mode: " << flags;
  flags = KeyThenReport("F4");
  EXPECT_FALSE(Has(flags, " MsgAutoMode ")) << "F4 is greyed over the backlog: " << flags;
  // Escape (read by the scene's frame, so held until a frame took it)
  // closes the view; F4 works again.
  ASSERT_TRUE(Xdo("keydown Escape"));
  bool closed = false;
  for (int i = 0; i < testsupport::cap(30) && !closed; ++i) closed = Has(KeyThenReport("F4"), " MsgAutoMode ");
  Xdo("keyup Escape");
  EXPECT_TRUE(closed) << "Escape closes the backlog: " << Log();

  // F3: skip mode runs through the pages to the choice, where it stays on
  // until F3 switches it off.
  ASSERT_TRUE(Press("F3"));
  ASSERT_TRUE(WaitForLog("demo: choice", 120s)) << "skipped to the choice: " << Log();
  flags = Report();
  EXPECT_TRUE(Has(flags, " MsgSkipMode ")) << flags;
  EXPECT_FALSE(Has(flags, " MsgAutoMode ")) << "skip ends auto mode: " << flags;
  flags = KeyThenReport("F3");
  EXPECT_FALSE(Has(flags, " MsgSkipMode ")) << "F3 switches skip off: " << flags;

  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "not built yet: story")) << log;
  // The report: the automatic save's name, the header, the stacks.
  for (const char* line : {"AutoSave   : ", "ProductName: ", "ProcessStack: ", "ScriptStack: ", "ScreenInfo"}) {
    EXPECT_TRUE(Has(log, line)) << line;
  }
  // Shift+PrintScreen saves no picture.
  const fs::path shots = root.path() / "user" / "QuillfenWorks" / "brevane_1" / "ss";
  EXPECT_TRUE(!fs::exists(shots) || fs::is_empty(shots)) << "a screenshot was saved";
}

// The window menu on a virtual X server of the test's own, whose screen
// Xvfb keeps in a file (-fbdir, in the XWD format): the menu bar opened
// with Alt and a drop-down opened with a click cover their own rectangles
// alone, the game's picture stays beneath, the item under the pointer is
// highlighted and Escape leaves the menu. Nothing answers menus here: only
// the launcher (127) is answered.
class WindowMenuRun : public XRun {
 protected:
  // ImGui's light colours: the menu bar, a menu and a hovered item.
  static constexpr std::uint32_t kBar = 0xDBDBDB, kMenu = 0xFFFFFF, kHovered = 0x68ABFB, kWindowGrey = 0xF0F0F0;

  struct Screen {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  };

  // Options the server starts with besides the frame buffer file.
  std::vector<std::string> server_options;

  bool StartServer() {
    fs::create_directories(root.path() / "fb");
    std::vector<std::string> options{"-fbdir", (root.path() / "fb").string()};
    options.insert(options.end(), server_options.begin(), server_options.end());
    StartDisplay(true, options);
    return display != 0;
  }

  // The screen now: an XWD header of big-endian words (its size, then
  // width, height, byte order and bytes per line among them), the colour
  // map, then 32-bit pixels.
  Screen Grab() const {
    const std::string data = root.read("fb/Xvfb_screen0");
    Screen s;
    auto word = [&data](std::size_t i) {
      const auto* b = reinterpret_cast<const unsigned char*>(data.data()) + 4 * i;
      return static_cast<std::uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
    };
    if (data.size() < 100 || word(11) != 32) return s;
    const std::size_t start = word(0) + static_cast<std::size_t>(word(19)) * 12, line = word(12);
    const int width = static_cast<int>(word(4)), height = static_cast<int>(word(5));
    if (start + line * height > data.size()) return s;
    s.width = width;
    s.height = height;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + start + y * line + 4 * x;
        s.pixels.push_back(static_cast<std::uint32_t>(p[2]) << 16 | p[1] << 8 | p[0]);
      }
    }
    return s;
  }

  // The screen once all the pixels show the colour; empty when they never
  // did.
  Screen WaitForPixels(std::initializer_list<std::pair<int, int>> at, std::uint32_t colour) const {
    for (auto end = testsupport::deadline(60s); std::chrono::steady_clock::now() < end;) {
      Screen s = Grab();
      bool all = !s.pixels.empty();
      for (auto [x, y] : at) all = all && s.width > x && s.height > y && s.at(x, y) == colour;
      if (all) return s;
      std::this_thread::sleep_for(200ms);
    }
    return {};
  }

  // The screen once the pixel shows the colour (or not); empty when it
  // never did.
  Screen WaitForPixel(int x, int y, std::uint32_t colour, bool equal = true,
                      std::chrono::seconds patience = 60s) const {
    for (auto end = testsupport::deadline(patience); std::chrono::steady_clock::now() < end;) {
      Screen s = Grab();
      if (s.width > x && s.height > y && (s.at(x, y) == colour) == equal) return s;
      std::this_thread::sleep_for(200ms);
    }
    return {};
  }
};

TEST_F(WindowMenuRun, TheBarAndADropDownCoverOnlyThemselvesAndTheItemUnderThePointerLightsUp) {
  ASSERT_TRUE(StartServer()) << Stderr();
  WriteSettings("varune-settings 1\nREG_DWORD 00000000 ConnectNetwork\n");
  const pid_t pid = Start({{"VARUNE_AUTO_ANSWER", "127=no"},
                           {"DISPLAY", ":" + std::to_string(display)},
                           {"SDL_VIDEODRIVER", "x11"}});
  // The program ends before its server (the list is ended in order).
  std::rotate(running.begin(), running.begin() + 1, running.end());
  ASSERT_TRUE(WaitForLog("demo: page 2", kPatience + 60s)) << Log() << Stderr();
  ASSERT_TRUE(Xdo("search --name brevane windowfocus --sync")) << "the game's window";
  ASSERT_TRUE(Xdo("mousemove 900 500"));

  // Alt: the bar spans the window's top; the game stays drawn below it.
  // A busy machine can lose a press made and let go between two frames:
  // pressed again while the bar does not show.
  Screen bar;
  for (int attempt = 0; attempt < 4 && bar.pixels.empty(); ++attempt) {
    ASSERT_TRUE(Press("alt"));
    bar = WaitForPixel(1000, 10, kBar, true, 15s);
  }
  ASSERT_FALSE(bar.pixels.empty()) << "the menu bar did not open";
  EXPECT_NE(bar.at(1000, 40), kBar) << "one strip high";

  // A click on 表示(V): its drop-down below it, the game beside it.
  ASSERT_TRUE(Xdo("mousemove 160 12 click 1"));
  // Both corners of the drop-down drawn: a grab can catch the server
  // half-way through a frame.
  const Screen drop = WaitForPixels({{540, 140}, {300, 67}}, kMenu);
  ASSERT_FALSE(drop.pixels.empty()) << "the drop-down did not open";
  EXPECT_EQ(drop.at(1000, 10), kBar);
  // The former 640 x 420 panel: outside the drop-down (x 118 to 566, y 24
  // to 150) the game's picture, the same as under the bar alone.
  std::size_t differing = 0, grey = 0, probes = 0;
  for (int y = 30; y < 420; y += 3) {
    for (int x = 0; x < 640; x += 3) {
      if (x >= 100 && x < 580 && y < 160) continue;
      ++probes;
      differing += drop.at(x, y) != bar.at(x, y);
      grey += drop.at(x, y) == kWindowGrey || drop.at(x, y) == kMenu;
    }
  }
  EXPECT_EQ(differing, 0u) << "of " << probes;
  EXPECT_LT(grey, probes / 100) << "no panel of the menu's own colours";

  // The pointer on 画像を保存する(S): that item lights up.
  EXPECT_EQ(drop.at(300, 67), kMenu);
  ASSERT_TRUE(Xdo("mousemove 200 67"));
  EXPECT_FALSE(WaitForPixel(300, 67, kHovered).pixels.empty()) << "no highlight under the pointer";

  // Escape leaves the menu; the game goes on.
  ASSERT_TRUE(Press("Escape"));
  EXPECT_FALSE(WaitForPixel(1000, 10, kBar, false).pixels.empty()) << "the bar stayed open";
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
}


// The camp hub of the demo, started at its label: the command menu stands
// on the blurred story picture with the leader's status panel and the money
// and youkon caption at the top right; the camp's port is the camp's own.
// A suite of its own (slow under the sanitizers).
// The camp in the running program: the demo entered at a label of its
// start script ("camp" or a stop of its round), captures after a log line,
// and on a virtual X server a scripted drive of keys (boxes are answered by
// their keys), each sent once the log shows the line it waits for.
// The launcher on a display of its own (1280 x 720: the launcher sits at
// (240, 112)), the online question answered by the settings: its settings
// tab, the resolution list opened with a click, Escape. The list closes and
// the launcher stays: a click on the start button starts the game (with
// the list still open it would only close the list).
class LauncherRun : public WindowMenuRun {
 protected:
  static constexpr std::uint32_t kPage = 0xFCFCFC, kListItem = 0xC3DDFD;
};

TEST_F(LauncherRun, EscapeClosesTheOpenResolutionListOnly) {
  ASSERT_TRUE(StartServer()) << Stderr();
  WriteSettings("varune-settings 1\nREG_DWORD 00000000 ConnectNetwork\n");
  const pid_t pid = StartOnDisplay({{"VARUNE_DEMO_START", "camp"}});
  ASSERT_FALSE(WaitForPixel(600, 400, kPage).pixels.empty()) << "the launcher's page: " << Log() << Stderr();
  // 環境設定, then the list's arrow shows; the list opens below its box.
  Screen settings;
  for (int attempt = 0; attempt < 3 && settings.pixels.empty(); ++attempt) {
    Xdo("mousemove 378 136 click 1");
    settings = WaitForPixel(987, 217, 0x000000, true, 20s);
  }
  ASSERT_FALSE(settings.pixels.empty()) << "the settings tab";
  Screen list;
  for (int attempt = 0; attempt < 3 && list.pixels.empty(); ++attempt) {
    Xdo("mousemove 690 217 click 1");
    list = WaitForPixel(690, 247, kListItem, true, 20s);
  }
  ASSERT_FALSE(list.pixels.empty()) << "the resolution list";
  ASSERT_TRUE(Press("Escape"));
  EXPECT_FALSE(WaitForPixel(690, 247, kListItem, false, 30s).pixels.empty()) << "Escape closes the list";
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the launcher ended: " << Log();
  EXPECT_FALSE(Has(Log(), "launcher: the player left")) << Log();
  for (int attempt = 0; attempt < 3 && !Has(Log(), "launcher: the game starts"); ++attempt) {
    Xdo("mousemove 930 580 click 1");  // ゲームを開始します
    testsupport::wait_until([&] { return Has(Log(), "launcher: the game starts"); }, 5s, 100ms);
  }
  EXPECT_TRUE(WaitForLog("demo: camp\r\n", kPatience)) << Log();
}

// The game under a window manager (openbox, whose Alt+F4 closes the
// window): the close brings the quit question alone (no menu bar takes the
// keys), and its Y quits.
class WindowManagerRun : public WindowMenuRun {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "/usr/bin/openbox is not installed";
    // Without it the server resets each time the checks below leave it
    // alone, and a manager connecting meanwhile is refused.
    server_options = {"-noreset"};
    WindowMenuRun::SetUp();
  }
  // The manager on the display, once it has taken the screen ("window id"
  // only: without a manager xprop says "no such atom on any window").
  bool StartWindowManager() {
    fs::create_directories(root.path() / "home");
    const pid_t manager = Spawn("/usr/bin/openbox", {"--sm-disable"},
                                {{"DISPLAY", ":" + std::to_string(display)}, {"HOME", (root.path() / "home").string()}});
    const std::string check = "DISPLAY=:" + std::to_string(display) +
                              " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'";
    bool ended = false;
    const bool up = testsupport::wait_until(
        [&] {
          if (::waitpid(manager, nullptr, WNOHANG) == manager) {
            ended = true;
            running.erase(std::remove(running.begin(), running.end(), manager), running.end());
            return true;
          }
          return std::system(check.c_str()) == 0;
        },
        30s, 200ms);
    return up && !ended;
  }
};

TEST_F(WindowManagerRun, AltF4BringsTheQuitQuestionAloneAndYQuits) {
  if (::access("/usr/bin/xprop", X_OK) != 0) GTEST_SKIP() << "/usr/bin/xprop is not installed";
  ASSERT_TRUE(StartServer()) << Stderr();
  ASSERT_TRUE(StartWindowManager()) << Stderr();
  WriteSettings("varune-settings 1\nREG_DWORD 00000000 ConnectNetwork\n");
  const pid_t pid = StartOnDisplay({{"VARUNE_AUTO_ANSWER", "127=no"}});
  ASSERT_TRUE(WaitForLog("demo: page 2", kPatience + 60s)) << Log() << Stderr();
  ASSERT_TRUE(Xdo("search --name brevane windowactivate --sync")) << "the game's window";
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(Xdo("keydown alt"));
  std::this_thread::sleep_for(150ms);
  ASSERT_TRUE(Press("F4"));
  std::this_thread::sleep_for(150ms);
  ASSERT_TRUE(Xdo("keyup alt"));
  int status = -1;
  for (int attempt = 0; attempt < 3 && status == -1; ++attempt) {
    std::this_thread::sleep_for(2s);
    Press("y");
    status = WaitExit(pid, 20s);
  }
  EXPECT_EQ(status, 0) << "Y answers the quit question: " << Log();
  EXPECT_TRUE(Has(Log(), "shutdown: done")) << Log();
}

class CampRun {
 public:
  // Pixels of a 1280 x 720 picture inside a rectangle that pass the test.
  template <class Test>
  static int Count(const std::vector<std::uint32_t>& px, int x0, int y0, int x1, int y1, Test test) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const std::uint32_t c = px[static_cast<std::size_t>(y) * 1280 + x];
        if (test(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF)))
          ++n;
      }
    }
    return n;
  }
  static bool White(int r, int g, int b) { return r > 220 && g > 220 && b > 220; }
  static bool Gold(int r, int g, int b) { return r > 170 && g > 120 && b < 110 && r > b + 80; }
  static bool Yellow(int r, int g, int b) { return r > 200 && g > 200 && b < 90; }

  // The path of the nth capture logged after the line `opened` (the whole
  // line), waiting for it; empty when none came in time.
  static std::string CaptureAfter(const std::function<std::string()>& log, const std::string& opened, int nth) {
    const auto end = testsupport::deadline(kPatience);
    while (std::chrono::steady_clock::now() < end) {
      int seen = 0;
      bool open = false;
      for (const std::string& line : LinesOf(log(), {"capture: ", opened})) {
        if (line == opened) open = true;
        if (open && line.rfind("capture: ", 0) == 0 && ++seen == nth) return line.substr(9);
      }
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }
  // A capture's pixels (empty when it does not decode as 1280 x 720).
  static std::vector<std::uint32_t> Picture(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> px;
    sys::ImageInfo info{};
    if (!sys::DecodeImage(data.data(), data.size(), &px, &info) || px.size() != 1280u * 720u) px.clear();
    return px;
  }
};

// Alt+Enter in the camp under the window manager, on a screen of
// 1280 x 720 (full screen in the game's size) and of 1280 x 800 (no such
// mode: the launcher says フルスクリーン不可, the switch is refused with
// the mode-switch dialog, answered "resume"). The switching key's Return
// does not confirm the camp's highlighted command; full screen covers the
// screen without the frame; the window comes back with its frame and not
// on top.
TEST_F(WindowManagerRun, AltEnterSwitchesWithoutReturnAndTheWindowComesBackAsItWas) {
  if (::access("/usr/bin/xprop", X_OK) != 0) GTEST_SKIP() << "/usr/bin/xprop is not installed";
  for (const bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "1280 x 720 screen" : "1280 x 800 screen");
    if (!allowed) {
      TearDown();  // the first round's game, manager and server
      running.clear();
      display = 0;
      std::error_code ignored;
      fs::remove(LogPath(), ignored);
    }
    screen = allowed ? "1280x720x24" : "1280x800x24";
    ASSERT_TRUE(StartServer()) << Stderr();
    ASSERT_TRUE(StartWindowManager()) << Stderr();
    const pid_t pid = StartOnDisplay({{"VARUNE_AUTO_ANSWER", "no,116=yes,112=yes"}, {"VARUNE_DEMO_START", "camp"}});
    ASSERT_TRUE(WaitForLog("demo: camp\r\n", kPatience + 60s)) << Log() << Stderr();
    ASSERT_TRUE(Xdo("search --name brevane windowactivate --sync")) << "the game's window";
    std::this_thread::sleep_for(2s);
    const auto property = [this](const std::string& name) {
      std::string text;
      const std::string command = "DISPLAY=:" + std::to_string(display) +
                                  " xprop -id $(DISPLAY=:" + std::to_string(display) +
                                  " xdotool search --name brevane | head -1) " + name + " 2>/dev/null";
      if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        ::pclose(pipe);
      }
      return text;
    };
    const std::string frame = property("_NET_FRAME_EXTENTS");
    ASSERT_TRUE(Has(frame, "=")) << frame;
    ASSERT_FALSE(Has(frame, "= 0, 0, 0, 0")) << "a frame at first: " << frame;
    const auto alt_enter = [this] {
      Xdo("keydown alt");
      std::this_thread::sleep_for(150ms);
      Press("Return");
      std::this_thread::sleep_for(150ms);
      Xdo("keyup alt");
      std::this_thread::sleep_for(4s);
    };
    alt_enter();
    if (allowed) {
      EXPECT_TRUE(Has(property("_NET_WM_STATE"), "_NET_WM_STATE_FULLSCREEN")) << property("_NET_WM_STATE");
      alt_enter();
    } else {
      EXPECT_TRUE(Has(Stderr(), "解像度を切り替えずに、ゲームを再開")) << "the refusal's dialog: " << Stderr();
    }
    const std::string state = property("_NET_WM_STATE");
    EXPECT_FALSE(Has(state, "_NET_WM_STATE_FULLSCREEN")) << state;
    EXPECT_FALSE(Has(state, "_NET_WM_STATE_ABOVE")) << "not on top: " << state;
    EXPECT_EQ(property("_NET_FRAME_EXTENTS"), frame) << "the frame again";
    // The hub as it was: no command confirmed (Belongings would list the
    // items right of the menu). The screen holds the window where the
    // manager placed it (openbox keeps PrintScreen for itself).
    int x = 0, y = 0;
    {
      std::string text;
      const std::string command = "DISPLAY=:" + std::to_string(display) +
                                  " xdotool search --name brevane getwindowgeometry 2>/dev/null";
      if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        ::pclose(pipe);
      }
      const std::size_t at = text.find("Position: ");
      ASSERT_NE(at, std::string::npos) << text;
      std::sscanf(text.c_str() + at, "Position: %d,%d", &x, &y);
    }
    const Screen hub = Grab();
    ASSERT_FALSE(hub.pixels.empty());
    const auto white = [&](int x0, int y0, int x1, int y1) {
      int n = 0;
      for (int py = std::max(0, y + y0); py < std::min(hub.height, y + y1); ++py)
        for (int px = std::max(0, x + x0); px < std::min(hub.width, x + x1); ++px) {
          const std::uint32_t c = hub.at(px, py);
          n += ((c >> 16) & 0xFF) > 220 && ((c >> 8) & 0xFF) > 220 && (c & 0xFF) > 220;
        }
      return n;
    };
    EXPECT_GT(white(70, 133, 230, 300), 300) << "the hub's menu";
    EXPECT_LT(white(365, 160, 820, 260), 150) << "no list opened";
    EXPECT_FALSE(Has(Log(), "error: RunScript")) << Log();
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid), 0);
  }
}

// The game under a window manager that keeps its window in a shape of its
// own, as tiling window managers do (tests/support/shape_wm.py stands in
// for one): 1280 x 960 for the 1280 x 720 picture. The picture shows whole
// between black bars above and below, and a click on the camp's Settings
// row, where the bars move it to, opens the settings menu.
class OtherShapeRun : public WindowMenuRun {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is not installed";
    WindowMenuRun::SetUp();
  }
  // White pixels of the screen inside a rectangle.
  static int White(const Screen& s, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const std::uint32_t c = s.at(x, y);
        n += ((c >> 16) & 0xFF) > 220 && ((c >> 8) & 0xFF) > 220 && (c & 0xFF) > 220;
      }
    }
    return n;
  }
};

TEST_F(OtherShapeRun, ThePictureKeepsItsShapeBetweenBlackBarsAndAClickLandsOnTheRowUnderIt) {
  constexpr int kTop = 120;  // the bar above the picture: (960 - 720) / 2
  screen = "1280x960x24";
  ASSERT_TRUE(StartServer()) << Stderr();
  const fs::path ready = root.path() / "wm-ready";
  Spawn("/usr/bin/python3",
        {testsupport::source_path("support/shape_wm.py").string(), "--name", "brevane", "--width", "1280",
         "--height", "960", "--ready", ready.string()},
        {{"DISPLAY", ":" + std::to_string(display)}});
  testsupport::wait_until([&] { return fs::exists(ready); }, 30s, 100ms);
  ASSERT_TRUE(fs::exists(ready)) << "the window manager did not start: " << Stderr();
  const pid_t pid = StartOnDisplay({{"VARUNE_AUTO_ANSWER", "no,116=yes"}, {"VARUNE_DEMO_START", "camp"}});
  ASSERT_TRUE(WaitForLog("demo: camp\r\n", kPatience + 60s)) << Log() << Stderr();
  // The pointer on the picture, off the menus (the server draws it into
  // the screen).
  ASSERT_TRUE(Xdo("mousemove 1270 500"));

  // The hub's menu where the picture's rows 133 to 300 show, and nothing
  // but black above and below the picture.
  Screen hub;
  int lit = -1;
  for (auto end = testsupport::deadline(60s); std::chrono::steady_clock::now() < end;) {
    hub = Grab();
    if (hub.width == 1280 && hub.height == 960 && White(hub, 70, kTop + 133, 230, kTop + 300) > 300) {
      lit = 0;
      for (int y = 0; y < 960; ++y) {
        if (y == kTop) y = kTop + 720;
        for (int x = 0; x < 1280; ++x) lit += (hub.at(x, y) & 0xFFFFFF) != 0;
      }
      if (lit == 0) break;
    }
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_EQ(hub.width, 1280) << Stderr();
  EXPECT_GT(White(hub, 70, kTop + 133, 230, kTop + 300), 300) << "the hub's menu in the picture";
  EXPECT_EQ(lit, 0) << "pixels of the bars that are not black";
  EXPECT_GT(White(hub, 0, kTop, 1280, kTop + 720), 1000) << "the picture between them";

  // Settings, the picture's (130, 185): its menu opens right of the hub's.
  const auto settings_shown = [](const Screen& s) { return White(s, 205, kTop + 165, 300, kTop + 260) > 250; };
  EXPECT_FALSE(settings_shown(hub));
  bool opened = false;
  for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
    Xdo("mousemove 130 " + std::to_string(kTop + 185) + " click 1");
    for (auto end = testsupport::deadline(20s); !opened && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(300ms);
      opened = settings_shown(Grab());
    }
  }
  EXPECT_TRUE(opened) << "a click on the Settings row: " << Log();
  EXPECT_FALSE(Has(Log(), "error: RunScript")) << Log();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
}

class CampHubRun : public VaruneRun {};

TEST_F(CampHubRun, TheCampShowsItsMenuPanelsAndCaption) {
  const fs::path captures = root.path() / "captures";
  std::string frames;
  for (int f = 30; f <= 6000; f += 30) frames += (frames.empty() ? "" : ",") + std::to_string(f);
  const pid_t pid = Start({{"VARUNE_AUTO_ANSWER", "no,116=yes"},
                           {"VARUNE_DEMO_START", "camp"},
                           {"VARUNE_CAPTURE", captures.string() + ":" + frames}});
  ASSERT_TRUE(WaitForLog("demo: camp\r\n", kPatience)) << Log() << Stderr();
  // The second capture after the camp opened (the first may show the frame
  // that opened it).
  const std::string shot = CampRun::CaptureAfter([this] { return Log(); }, "demo: camp", 2);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_TRUE(Has(log, "demo: camp belongings 15")) << log;
  EXPECT_FALSE(Has(log, "not built yet: camp_port")) << log;
  EXPECT_FALSE(Has(log, "camp: no dungeon facility maker")) << log;
  EXPECT_FALSE(Has(log, "demo: the camp did not open")) << log;
  EXPECT_FALSE(Has(log, "error: RunScript")) << log;

  ASSERT_FALSE(shot.empty()) << log;
  const std::vector<std::uint32_t> px = CampRun::Picture(shot);
  ASSERT_FALSE(px.empty()) << shot;
  // The menu's lines from (70, 133) on, in its gold frame.
  EXPECT_GT(CampRun::Count(px, 70, 133, 230, 300, CampRun::White), 300) << "the command lines: " << shot;
  EXPECT_GT(CampRun::Count(px, 50, 110, 70, 300, CampRun::Gold), 40) << "the menu's frame: " << shot;
  // The status panel's frame along its left edge and its texts inside.
  EXPECT_GT(CampRun::Count(px, 906, 205, 926, 457, CampRun::Gold), 100) << "the status frame: " << shot;
  EXPECT_GT(CampRun::Count(px, 926, 205, 1216, 457, CampRun::White), 300) << "the status texts: " << shot;
  // The caption at the top right over its dark band.
  EXPECT_GT(CampRun::Count(px, 960, 40, 1240, 80, CampRun::White), 100) << "the caption: " << shot;
}

// The round's shop entered at its label: its two yellow commands, the
// balloon describing the command under the cursor, the three-line account.
TEST_F(CampHubRun, TheShopShowsItsCommandsBalloonAndAccount) {
  const fs::path captures = root.path() / "captures";
  std::string frames;
  for (int f = 30; f <= 6000; f += 30) frames += (frames.empty() ? "" : ",") + std::to_string(f);
  const pid_t pid = Start({{"VARUNE_AUTO_ANSWER", "no,116=yes"},
                           {"VARUNE_DEMO_START", "shop"},
                           {"VARUNE_CAPTURE", captures.string() + ":" + frames}});
  ASSERT_TRUE(WaitForLog("demo: shop opened true", kPatience)) << Log() << Stderr();
  const std::string shot = CampRun::CaptureAfter([this] { return Log(); }, "demo: shop opened true", 2);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "error: RunScript")) << log;
  ASSERT_FALSE(shot.empty()) << log;
  const std::vector<std::uint32_t> px = CampRun::Picture(shot);
  ASSERT_FALSE(px.empty()) << shot;
  // Buy and Sell in yellow at the top of the menu, Items and Leave white.
  EXPECT_GT(CampRun::Count(px, 70, 133, 230, 190, CampRun::Yellow), 150) << "43 and 44: " << shot;
  EXPECT_GT(CampRun::Count(px, 70, 190, 230, 260, CampRun::White), 150) << "34 and 41: " << shot;
  // The balloon: its pale box along the bottom, its dark text from
  // (192, 560) on.
  EXPECT_GT(CampRun::Count(px, 200, 640, 1080, 700, [](int r, int g, int b) { return r > 230 && g > 220 && b > 190; }),
            45000)
      << "the balloon's box: " << shot;
  EXPECT_GT(CampRun::Count(px, 190, 570, 460, 625, [](int r, int g, int b) { return r + g + b < 150; }), 150)
      << "the balloon's text: " << shot;
  // The account: three lines of labels and numbers at the top right.
  for (const int line : {0, 1, 2}) {
    const int y = 30 + 20 * line;
    EXPECT_GT(CampRun::Count(px, 1060, y, 1240, y + 20, [](int r, int g, int) { return r > 200 && g > 90; }), 20)
        << "account line " << line << ": " << shot;
  }
}

// The camp on a server of its own, driven by the pointer and keys. A busy
// server can lose an event: each act is repeated, a picture of the window
// after each, until the picture shows what it should.
class CampKeysRun : public XRun {
 protected:
  using picture_t = std::vector<std::uint32_t>;
  // The demo entered at the label on the server, its window focused once
  // the line shows, and the command menu's opening over: the menu glides
  // the pointer onto its cursor line, and a click sent during the glide
  // lands wherever the pointer is then (off the lines, or on a line it
  // passes). So the pointer is waited for on the menu, still across a
  // picture (the game has drawn frames meanwhile).
  void StartAt(const std::string& label, const std::string& shown) {
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    StartOnDisplay({{"VARUNE_AUTO_ANSWER", "no,116=yes"}, {"VARUNE_DEMO_START", label}});
    ASSERT_TRUE(WaitForLog(shown + "\r\n", kPatience + 60s)) << Log() << Stderr();
    ASSERT_TRUE(Xdo("search --name brevane windowfocus --sync")) << "the game's window";
    const auto on_menu = [](std::pair<int, int> p) {
      return p.first >= 50 && p.first < 260 && p.second >= 110 && p.second < 310;
    };
    bool rested = false;
    for (auto end = testsupport::deadline(40s); !rested && std::chrono::steady_clock::now() < end;) {
      const std::pair<int, int> before = Pointer();
      const picture_t shot = Shot();
      rested = shot.size() == 1280u * 720u && on_menu(before) && Pointer() == before;
    }
    EXPECT_TRUE(rested) << "the command menu with the pointer resting on it";
  }
  // Acts, then takes pictures until one passes with the pointer still
  // (a menu it opened has ended its glide), for some seconds before acting
  // again (at most three acts): an act that reached the game is not
  // repeated because the game was slow to show it. The last picture.
  picture_t Until(const std::function<void()>& act, const std::function<bool(const picture_t&)>& done) {
    picture_t shot;
    for (int attempt = 0; attempt < 3; ++attempt) {
      act();
      bool passed = false;
      for (auto end = testsupport::deadline(8s); std::chrono::steady_clock::now() < end;) {
        const std::pair<int, int> before = Pointer();
        shot = Shot();
        passed = shot.size() == 1280u * 720u && done(shot);
        if (passed && Pointer() == before) return shot;
      }
      if (passed) return shot;
    }
    return shot;
  }
  // The pointer on the test's display ({-1, -1} when unread).
  std::pair<int, int> Pointer() const {
    const std::string command = "DISPLAY=:" + std::to_string(display) + " xdotool getmouselocation --shell 2>/dev/null";
    std::pair<int, int> at{-1, -1};
    if (FILE* out = ::popen(command.c_str(), "r")) {
      char line[64];
      while (std::fgets(line, sizeof line, out)) {
        std::sscanf(line, "X=%d", &at.first);
        std::sscanf(line, "Y=%d", &at.second);
      }
      ::pclose(out);
    }
    return at;
  }
  // A message box's text: white in the middle of the screen, where the
  // demo's hub shows the sky.
  static bool BoxShown(const picture_t& px) {
    return px.size() == 1280u * 720u && CampRun::Count(px, 480, 340, 800, 385, CampRun::White) > 200;
  }
  static bool MenuLit(const picture_t& px) {
    return px.size() == 1280u * 720u && CampRun::Count(px, 70, 133, 230, 300, CampRun::White) > 300;
  }
};

// A grey command answers with its notice, which Return closes, the hub
// staying; Escape in the hub then leaves it: "Result" is 0 once, and the
// round's first stop opens.
TEST_F(CampKeysRun, EscapeLeavesTheHubOnceAfterAGreyCommandsNotice) {
  ASSERT_NO_FATAL_FAILURE(StartAt("camp", "demo: camp"));
  // The demo's hub greys Save (system flag 1 is clear): a click on it.
  const picture_t notice = Until([this] { Xdo("mousemove 110 215 click 1"); }, BoxShown);
  ASSERT_TRUE(BoxShown(notice)) << "the notice of the grey Save";
  EXPECT_FALSE(MenuLit(notice)) << "the menu dims under the box";
  const picture_t hub = Until([this] { Press("Return"); }, [](const picture_t& px) { return !BoxShown(px); });
  ASSERT_FALSE(BoxShown(hub)) << "Return closes the notice";
  EXPECT_TRUE(MenuLit(hub)) << "the hub's menu again";
  EXPECT_FALSE(Has(Log(), "demo: shop opened")) << "the hub stays open";

  ASSERT_TRUE(Press("Escape"));
  if (!WaitForLog("demo: shop opened true", 30s)) {
    ASSERT_TRUE(Press("Escape"));
  }
  ASSERT_TRUE(WaitForLog("demo: shop opened true", 60s)) << Log();
  std::this_thread::sleep_for(2s);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "demo: camp\r\n"), 1u) << log;
  EXPECT_EQ(Count(log, "demo: shop opened true"), 1u) << "Result 0 written once: " << log;
  EXPECT_FALSE(Has(log, "demo: camp result")) << log;
  EXPECT_FALSE(Has(log, "error: RunScript")) << log;
}

// The save screen over the demo's story (VARUNE_DEMO_START=saves) with
// saves in slots 0, 3 and 57 of the user folder: it opens on page "6"
// (the newest save's), its frame skin at (255, 85); SIGTERM ends the run
// without a question.
class SaveScreenRun : public VaruneRun {
 protected:
  std::wstring damaged;
};

TEST_F(SaveScreenRun, TheSaveScreenOpensOnTheNewestSavesPage) {
  {
    testsupport::ScopedEnv user{"VARUNE_USER_DIR", (root.path() / "user").string()};
    InstallFilePathTables();
    for (const int slot : {0, 3, 57}) {
      varune::data::save_record_t record;
      record.header.marker = varune::data::kSaveMarker;
      varune::data::set_header_text(record.header.title, sizeof record.header.title,
                                    ("Slot " + std::to_string(slot)).c_str());
      record.section1 = {0, 0, 0, 0};
      ASSERT_TRUE(varune::data::write_save_file(varune::data::slot_file_path(slot), record, true)) << slot;
      // Slot 57 written last is the newest.
      std::this_thread::sleep_for(20ms);
    }
    // Slot 51 (page "6", second cell) holds bytes that are no save.
    damaged = varune::data::slot_file_path(51);
    std::string noise(2000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream(fs::path(damaged), std::ios::binary) << noise;
  }
  const fs::path captures = root.path() / "captures";
  std::string frames;
  for (int f = 30; f <= 6000; f += 30) frames += (frames.empty() ? "" : ",") + std::to_string(f);
  const pid_t pid = Start({{"VARUNE_AUTO_ANSWER", "no,116=yes"},
                           {"VARUNE_DEMO_START", "saves"},
                           {"VARUNE_CAPTURE", captures.string() + ":" + frames}});
  ASSERT_TRUE(WaitForLog("demo: save screen opened true", kPatience)) << Log() << Stderr();
  const std::string shot = CampRun::CaptureAfter([this] { return Log(); }, "demo: save screen opened true", 2);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "error: RunScript")) << log;
  EXPECT_FALSE(Has(log, "script stub: open_save_menu")) << log;
  ASSERT_FALSE(shot.empty()) << log;
  const std::vector<std::uint32_t> px = CampRun::Picture(shot);
  ASSERT_FALSE(px.empty()) << shot;
  // The frame skin's gold border along the frame's top left corner.
  EXPECT_GT(CampRun::Count(px, 245, 75, 300, 100, CampRun::Gold), 20) << "the frame at (255, 85): " << shot;
  // Page "6"'s tab tinted green-blue, page "1"'s not.
  auto tinted = [](int r, int g, int b) { return g > r + 50 && b > r + 30; };
  const int tab = 82, left = 330;
  EXPECT_GT(CampRun::Count(px, left + 5 * tab + 2, 82, left + 6 * tab - 2, 108, tinted), 500) << shot;
  EXPECT_LT(CampRun::Count(px, left + 2, 82, left + tab - 2, 108, tinted), 100) << shot;
  // The damaged slot 51 is said and kept aside, and its cell's title
  // (「データ破損」) is not the empty slot 52's below it (「データ無し」):
  // cells of 450 x 110 from (255, 115), the title 46 px in and 16 down.
  EXPECT_TRUE(Has(log, sys::WideToUtf8(damaged) + "\" does not read (the compressed data is damaged)")) << log;
  EXPECT_TRUE(fs::exists(fs::path(damaged + L".damaged")));
  int differing = 0;
  for (int y = 238; y < 266; ++y)
    for (int x = 298; x < 420; ++x)
      differing += px[static_cast<std::size_t>(y) * 1280 + x] != px[static_cast<std::size_t>(y + 110) * 1280 + x];
  EXPECT_GT(differing, 40) << "the damaged cell reads as the empty one: " << shot;
}

// The demo's staff roll (VARUNE_DEMO_START=staffroll): its credits scroll
// up in white on black in step with the music (with the frame clock on a
// machine without a sound device, where no music plays); two captures
// during the roll differ in the text area, and the story goes on after the
// fade.
class StaffRollRun : public VaruneRun {
 protected:
  void ExpectTheCreditsScrollAndTheStoryGoesOn(const std::string& audio_driver) {
    const fs::path captures = root.path() / "captures";
    std::string frames;
    for (int f = 20; f <= 3000; f += 20) frames += (frames.empty() ? "" : ",") + std::to_string(f);
    const pid_t pid = Start({{"VARUNE_AUTO_ANSWER", "no,116=yes"},
                             {"VARUNE_DEMO_START", "staffroll"},
                             {"SDL_AUDIODRIVER", audio_driver},
                             {"VARUNE_CAPTURE", captures.string() + ":" + frames}});
    ASSERT_TRUE(WaitForLog("demo: staff roll started true", kPatience)) << Log() << Stderr();
    ASSERT_TRUE(WaitForLog("demo: the staff roll is over", kPatience)) << Log();
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid), 0);
    const std::string log = Log();
    EXPECT_FALSE(Has(log, "script stub: create_staff_screen")) << log;
    EXPECT_FALSE(Has(log, "script stub: begin_staff_roll")) << log;
    EXPECT_FALSE(Has(log, "staffroll begin error")) << log;
    // The captures taken while the roll ran that show its text: white on a
    // black screen.
    const auto black = [](int r, int g, int b) { return r < 20 && g < 20 && b < 20; };
    std::vector<std::string> shots;
    bool rolling = false;
    for (const std::string& line :
         LinesOf(log, {"capture: ", "demo: staff roll started true", "demo: the staff roll is over"})) {
      if (line == "demo: staff roll started true") rolling = true;
      if (line == "demo: the staff roll is over") rolling = false;
      if (!rolling || line.rfind("capture: ", 0) != 0) continue;
      const std::vector<std::uint32_t> px = CampRun::Picture(line.substr(9));
      if (!px.empty() && CampRun::Count(px, 0, 0, 1280, 720, CampRun::White) > 200 &&
          CampRun::Count(px, 0, 0, 1280, 720, black) > 1280 * 720 * 8 / 10)
        shots.push_back(line.substr(9));
    }
    ASSERT_GE(shots.size(), 2u) << log;
    const std::string first = shots.front(), later = shots.back();
    const std::vector<std::uint32_t> a = CampRun::Picture(first), b = CampRun::Picture(later);
    int differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differing += (a[i] & 0xFFFFFFu) != (b[i] & 0xFFFFFFu);
    EXPECT_GT(differing, 1000) << first << " " << later;
  }
};

TEST_F(StaffRollRun, TheCreditsScrollWithTheMusicAndTheStoryGoesOn) {
  ExpectTheCreditsScrollAndTheStoryGoesOn("dummy");
}

// SDL cannot open a driver it does not know: the game has no sound device.
TEST_F(StaffRollRun, WithoutASoundDeviceTheCreditsScrollByTheFrameClock) {
  ExpectTheCreditsScrollAndTheStoryGoesOn("no-such-driver");
}

// The roll started from the title (the machine's first: it cannot be
// skipped): clicks on START's place while the credits roll and while they
// fade do not reach the title that comes back, which waits for its own
// click.
TEST_F(StaffRollRun, ClicksDuringTheRollDoNotPressTheTitleThatComesBack) {
  root.write("roll.play",
             "until demo: title shown true\nwait 45\nclick 1130 48\nuntil demo: staff roll started true\n"
             "wait 150\nclick 640 388\nwait 120\nclick 640 388\nwait 120\nclick 640 388\nwait 60\n"
             "click 640 388\nuntil demo: the staff roll is over\nwithin 3000\nuntil demo: title shown true\n"
             "wait 150\n");
  const pid_t pid = Start({{"VARUNE_AUTO_ANSWER", "no,116=yes"},
                           {"VARUNE_DEMO_START", ""},
                           {"VARUNE_PLAY", (root.path() / "roll.play").string()}});
  EXPECT_TRUE(WaitForLog("play: the script is over", 240s)) << Log();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "play: line ")) << log;
  EXPECT_EQ(Count(log, "demo: title shown true"), 2u) << log;
  EXPECT_FALSE(Has(log, "demo: title chose 100")) << "a click of the roll started the story: " << log;
}

// The same with real clicks (xdotool) on START's place: some 20 a second
// while the credits roll and fade, and one more while the game is busy with
// the title that comes back (held here once the log says the roll is over):
// that click reaches the game only after the title was made, but it was
// made before the title showed, so it is not the title's. Once the title
// shows, a click is.
class StaffRollClickRun : public XRun {};

TEST_F(StaffRollClickRun, ClicksBeforeTheTitleShowsAgainAreNotItsClicks) {
  ASSERT_NO_FATAL_FAILURE(StartDisplay());
  WriteSettings("varune-settings 1\nREG_DWORD 00000000 ConnectNetwork\n");
  const pid_t pid = StartOnDisplay({{"VARUNE_AUTO_ANSWER", "127=no"}, {"VARUNE_DEMO_START", ""}});
  ASSERT_TRUE(WaitForLog("demo: title shown true", kPatience + 60s)) << Log() << Stderr();
  ASSERT_TRUE(Xdo("search --name brevane windowfocus --sync")) << "the game's window";
  for (int attempt = 0; attempt < 3 && !Has(Log(), "demo: staff roll started"); ++attempt) {
    Xdo("mousemove 1130 48 click 1");  // スタッフロール
    WaitForLog("demo: staff roll started", 20s);
  }
  ASSERT_TRUE(Has(Log(), "demo: staff roll started true")) << Log();
  Xdo("mousemove 640 388");
  // A watcher holds the game as soon as the log says the roll is over.
  std::atomic<bool> held{false};
  const auto end = testsupport::deadline(180s);
  std::thread watcher([&] {
    while (!held && std::chrono::steady_clock::now() < end) {
      if (Has(Log(), "demo: the staff roll is over")) {
        ::kill(pid, SIGSTOP);
        held = true;
      } else {
        std::this_thread::sleep_for(5ms);
      }
    }
  });
  while (!held && std::chrono::steady_clock::now() < end) {
    Xdo("click 1");
    std::this_thread::sleep_for(30ms);
  }
  watcher.join();
  const bool before = Count(Log(), "demo: title shown true") == 1;
  Xdo("click 1");
  std::this_thread::sleep_for(200ms);
  ::kill(pid, SIGCONT);
  ASSERT_TRUE(held) << Log();
  if (!before) GTEST_SKIP() << "the title came back before the game was held (a busy machine)";
  testsupport::wait_until([&] { return Count(Log(), "demo: title shown true") >= 2; }, 60s, 100ms);
  std::this_thread::sleep_for(3s);
  ASSERT_EQ(Count(Log(), "demo: title shown true"), 2u) << Log();
  EXPECT_FALSE(Has(Log(), "demo: title chose 100")) << "a click made before the title showed chose: " << Log();
  for (int attempt = 0; attempt < 3 && !Has(Log(), "demo: title chose 100"); ++attempt) {
    Xdo("click 1");
    WaitForLog("demo: title chose 100", 20s);
  }
  EXPECT_TRUE(Has(Log(), "demo: title chose 100")) << "the title takes a click of its own: " << Log();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
}

}  // namespace

namespace VARUNE_TEST_NS {

// The round's shop driven with keys: Buy opens the goods, Return on the
// herb opens its quantities (the cursor on one piece), Return buys it;
// Escape twice leaves the list and the shop, whose "Result" says bought.
TEST_F(CampKeysRun, TheDemoShopSellsAHerbAndReportsThePurchase) {
  ASSERT_NO_FATAL_FAILURE(StartAt("shop", "demo: shop opened true"));
  Xdo("mousemove 1270 500");  // off the menus: a hovered line holds the cursor
  const auto white_in = [](int x0, int y0, int x1, int y1) {
    return [=](const picture_t& px) { return CampRun::Count(px, x0, y0, x1, y1, CampRun::White) > 150; };
  };
  const auto not_ = [](std::function<bool(const picture_t&)> f) {
    return [f](const picture_t& px) { return px.size() == 1280u * 720u && !f(px); };
  };
  // The goods list beside the command menu, its lines from x 371.
  const auto list_shown = white_in(365, 160, 820, 260);
  // The quantity menu right of the list's line.
  const auto quantities_shown = white_in(840, 185, 905, 350);
  ASSERT_TRUE(list_shown(Until([this] { Press("Return"); }, list_shown))) << "the goods";
  ASSERT_TRUE(quantities_shown(Until([this] { Press("Return"); }, quantities_shown))) << "the herb's quantities";
  // One piece (the first cursor line) costs 20 of the demo's 120.
  const picture_t bought = Until([this] { Press("Return"); }, not_(quantities_shown));
  ASSERT_FALSE(quantities_shown(bought)) << "the purchase closes the quantities";
  EXPECT_TRUE(list_shown(bought)) << "the goods stay";
  ASSERT_TRUE(not_(list_shown)(Until([this] { Press("Escape"); }, not_(list_shown)))) << "Escape leaves the goods";
  ASSERT_TRUE(Press("Escape"));
  if (!WaitForLog("demo: shop result", 30s)) {
    ASSERT_TRUE(Press("Escape"));
  }
  ASSERT_TRUE(WaitForLog("demo: shop result", 60s)) << Log();
  const std::string log = Log();
  EXPECT_TRUE(Has(log, "demo: shop result 1")) << "bought, nothing sold: " << log;
  EXPECT_TRUE(Has(log, "demo: camp trade goods true true true true true, kotodama 10")) << log;
  EXPECT_FALSE(Has(log, "error: RunScript")) << log;
}

}  // namespace

namespace VARUNE_TEST_NS {

// The camp's settings played on a server of its own (display 187 when it
// is free): an option and a key binding changed in one run are what the
// next run on the same folders starts with.
class CampSettingsRun : public CampKeysRun {
 protected:
  std::string Settings() const { return root.read("config/Quillfen/brevane_1/main.cfg"); }
  fs::path KeyFile() const { return root.path() / "user" / "QuillfenWorks" / "brevane_1" / "save" / "save910.dat"; }
  // The hub's Settings, then the settings menu's Keys and the keyboard's
  // action list.
  picture_t OpenSettings() {
    return Until([this] { Xdo("mousemove 130 185 click 1"); }, SettingsShown);
  }
  // Back from the options to the settings menu: Escape; should a late
  // event have closed the settings menu too, the hub opens it again.
  picture_t BackToSettings() {
    return Until(
        [this] {
          const picture_t now = Shot();
          if (OptionsShown(now)) {
            Press("Escape");
          } else if (!SettingsShown(now)) {
            Xdo("mousemove 130 185 click 1");
          }
        },
        SettingsShown);
  }
  // The settings menu's Options. A click sent while the menu's glide moves
  // the pointer can open another row's page or close the menu: such a page
  // is closed with Escape and the menu opened again before the next click.
  picture_t OpenOptions() {
    return Until(
        [this] {
          picture_t now = Shot();
          if (DevicesShown(now) && !OptionsShown(now)) {
            Press("Escape");
            now = Shot();
          }
          Xdo(SettingsShown(now) ? "mousemove 245 199 click 1" : "mousemove 130 185 click 1");
        },
        OptionsShown);
  }
  // What a picture shows, for a failure's message.
  static std::string Shown(const picture_t& px) {
    if (px.size() != 1280u * 720u) return "no picture";
    return "settings " + std::to_string(CampRun::Count(px, 205, 165, 300, 260, CampRun::White)) + ", options " +
           std::to_string(CampRun::Count(px, 295, 165, 640, 355, CampRun::White)) + ", devices " +
           std::to_string(CampRun::Count(px, 310, 165, 385, 235, CampRun::White)) + " white pixels";
  }
  picture_t OpenKeyboardList() {
    const picture_t devices = Until([this] { Xdo("mousemove 231 175 click 1"); }, DevicesShown);
    if (!DevicesShown(devices)) return devices;
    return Until([this] { Xdo("mousemove 330 175 click 1"); }, ListShown);
  }
  static bool SettingsShown(const picture_t& px) {
    return px.size() == 1280u * 720u && CampRun::Count(px, 205, 165, 300, 260, CampRun::White) > 250;
  }
  static bool OptionsShown(const picture_t& px) {
    return px.size() == 1280u * 720u && CampRun::Count(px, 295, 165, 640, 355, CampRun::White) > 600;
  }
  static bool DevicesShown(const picture_t& px) {
    return px.size() == 1280u * 720u && CampRun::Count(px, 310, 165, 385, 235, CampRun::White) > 250;
  }
  static bool ListShown(const picture_t& px) {
    return px.size() == 1280u * 720u && CampRun::Count(px, 375, 165, 740, 495, CampRun::White) > 1800;
  }
  // The value cell of the list's first action (Confirm, action 2), up to
  // the scroll bar: the names are right-aligned there.
  static int FirstValue(const picture_t& px) { return CampRun::Count(px, 640, 162, 757, 186, CampRun::White); }
  // The check mark of an option row (it overdraws the row's first icon;
  // the options stand right of the settings menu's wider Japanese row).
  static int Mark(const picture_t& px, int row_y) {
    return CampRun::Count(px, 305, row_y - 12, 345, row_y + 12,
                          [](int r, int g, int b) { return g > 200 && r < 170 && b < 190; });
  }
};

TEST_F(CampSettingsRun, AnOptionAndAKeyAreKeptAfterARestart) {
  if (!fs::exists("/tmp/.X187-lock") && !fs::exists("/tmp/.X11-unix/X187")) display = 187;
  ASSERT_NO_FATAL_FAILURE(StartAt("camp", "demo: camp"));
  const pid_t first = running.front();  // the program ends before its server
  ASSERT_NE(first, server);
  ASSERT_TRUE(SettingsShown(OpenSettings())) << "the settings menu";
  const picture_t options = OpenOptions();
  ASSERT_TRUE(OptionsShown(options)) << "the options: " << Shown(options);
  EXPECT_GT(Mark(options, 198), 20) << "Show texts is on at first";
  // Show texts off: written at once.
  for (int attempt = 0; attempt < 3 && !Has(Settings(), "REG_DWORD 00000000 BtlTextVisible"); ++attempt) {
    Xdo("mousemove 350 198 click 1");
    testsupport::wait_until([&] { return Has(Settings(), "BtlTextVisible"); }, 5s, 100ms);
  }
  EXPECT_TRUE(Has(Settings(), "REG_DWORD 00000000 BtlTextVisible")) << Settings();
  ASSERT_TRUE(SettingsShown(BackToSettings())) << "back to the settings menu";

  const picture_t list = OpenKeyboardList();
  ASSERT_TRUE(ListShown(list)) << "the keyboard's actions";
  const int enter = FirstValue(list);
  // No picture while the reception waits: the picture's key (Print) is a
  // key press it would answer with its refusal.
  for (int attempt = 0; attempt < 3 && !fs::exists(KeyFile()); ++attempt) {
    Xdo("mousemove 420 175 click 1");
    std::this_thread::sleep_for(2s);
    Press("z");
    testsupport::wait_until([&] { return fs::exists(KeyFile()); }, 5s, 100ms);
  }
  ASSERT_TRUE(fs::exists(KeyFile())) << "the key file written at once";
  {
    // The file holds Z (44) for Confirm (action 2), every other binding at
    // its default.
    std::ifstream in(KeyFile(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    varune::data::KEYCFG decoded = varune::data::empty_key_config();
    ASSERT_TRUE(varune::data::read_key_config(decoded, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size()));
    EXPECT_EQ(decoded.action2.key, 44);
    varune::data::KEYCFG expected = varune::data::default_key_config();
    expected.action2.key = 44;
    EXPECT_EQ(varune::data::write_key_config(decoded), varune::data::write_key_config(expected));
  }
  ::kill(first, SIGTERM);
  ASSERT_EQ(WaitExit(first), 0);
  EXPECT_TRUE(Has(Settings(), "REG_DWORD 00000000 BtlTextVisible")) << Settings();

  // The second run on the same folders (its log starts afresh).
  const std::string first_log = Log();
  EXPECT_FALSE(Has(first_log, "error: RunScript")) << first_log;
  fs::remove(root.path() / "user" / "QuillfenWorks" / "brevane_1" / "brevane_1.log");
  StartOnDisplay({{"VARUNE_AUTO_ANSWER", "no,116=yes"}, {"VARUNE_DEMO_START", "camp"}});
  ASSERT_TRUE(WaitForLog("demo: camp\r\n", kPatience + 60s)) << Log() << Stderr();
  ASSERT_TRUE(Xdo("search --name brevane windowfocus --sync"));
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(SettingsShown(OpenSettings())) << "the settings menu again";
  const picture_t kept = OpenOptions();
  ASSERT_TRUE(OptionsShown(kept)) << "the options again: " << Shown(kept);
  EXPECT_LT(Mark(kept, 198), 5) << "Show texts stays off";
  EXPECT_GT(Mark(kept, 222), 20) << "Exclamation is on";
  ASSERT_TRUE(SettingsShown(BackToSettings()));
  const picture_t again = OpenKeyboardList();
  ASSERT_TRUE(ListShown(again));
  const int z = FirstValue(again);
  EXPECT_GT(z, 10) << "a name in Confirm's cell";
  EXPECT_LT(z * 10, enter * 7) << "Z is narrower than Enter";

  // The keyboard's reset, the row above the list's last (Leave): Up twice
  // from the first row goes there and the pointer glides onto it; the
  // question's and the notice's cursors take the pointer away; Return
  // answers both (yes is the default), and the pointer glides back onto the
  // list's cursor.
  const auto near = [](std::pair<int, int> a, std::pair<int, int> b) {
    return std::abs(a.first - b.first) <= 2 && std::abs(a.second - b.second) <= 2;
  };
  Xdo("mousemove 1270 700");
  std::this_thread::sleep_for(500ms);
  Press("Up");
  std::this_thread::sleep_for(1s);
  Press("Up");
  std::this_thread::sleep_for(2s);
  const std::pair<int, int> on_reset = Pointer();
  EXPECT_TRUE(on_reset.second >= 445 && on_reset.second <= 468) << "the Reset row's band: " << on_reset.second;
  Press("Return");
  std::this_thread::sleep_for(2s);
  const std::pair<int, int> on_question = Pointer();
  EXPECT_FALSE(near(on_question, on_reset)) << "the question's cursor took the pointer: " << on_question.first
                                            << ", " << on_question.second;
  Press("Return");
  std::this_thread::sleep_for(2s);
  Press("Return");
  testsupport::wait_until([&] { return near(Pointer(), on_reset); }, 5s, 100ms);
  const std::pair<int, int> after = Pointer();
  EXPECT_TRUE(near(after, on_reset)) << "back on the Reset row: " << after.first << ", " << after.second
                                     << " (the row at " << on_reset.first << ", " << on_reset.second << ")";
  {
    std::ifstream in(KeyFile(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    varune::data::KEYCFG decoded = varune::data::empty_key_config();
    ASSERT_TRUE(varune::data::read_key_config(decoded, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size()));
    EXPECT_EQ(decoded.action2.key, varune::data::default_key_config().action2.key)
        << "the reset wrote Confirm's default key";
  }
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "error: RunScript")) << log;
}

// The settings' Controls row in the demo's camp: the camp closes with
// "Result" 3, the script shows the controls manual (the table of keys over
// the scene) until the page is read, and the camp opens again.
TEST_F(CampSettingsRun, TheControlsRowShowsTheControlsManualAndTheCampComesBack) {
  ASSERT_NO_FATAL_FAILURE(StartAt("camp", "demo: camp"));
  ASSERT_TRUE(SettingsShown(OpenSettings())) << "the settings menu";
  for (int attempt = 0; attempt < 3 && !Has(Log(), "demo: camp result 3"); ++attempt) {
    Xdo("mousemove 245 223 click 1");
    testsupport::wait_until([&] { return Has(Log(), "demo: camp result 3"); }, 5s, 100ms);
  }
  ASSERT_TRUE(WaitForLog("demo: controls manual shown true", 60s)) << Log();
  std::this_thread::sleep_for(1s);
  // The table from the top of the screen: its header row's texts on dark
  // blue, then the rows' texts, the last one too: the message windows stay
  // hidden while the table is up.
  const picture_t manual = Shot();
  ASSERT_EQ(manual.size(), 1280u * 720u);
  EXPECT_GT(CampRun::Count(manual, 100, 5, 1180, 35, CampRun::White), 300) << "the manual's header";
  EXPECT_GT(CampRun::Count(manual, 100, 5, 1180, 35, [](int r, int g, int b) { return r + g + b < 150 && b > r; }),
            10000)
      << "the header's band";
  EXPECT_GT(CampRun::Count(manual, 100, 40, 1180, 520, CampRun::White), 3000) << "the manual's rows";
  EXPECT_GT(CampRun::Count(manual, 100, 522, 1180, 558, CampRun::White), 300) << "the last row, not under a window";
  // The page read: the camp again.
  for (int attempt = 0; attempt < 3 && Count(Log(), "demo: camp\r\n") < 2; ++attempt) {
    Xdo("mousemove 640 600 click 1");
    testsupport::wait_until([&] { return Count(Log(), "demo: camp\r\n") >= 2; }, 5s, 100ms);
  }
  EXPECT_EQ(Count(Log(), "demo: camp\r\n"), 2u) << Log();
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "error: RunScript")) << log;
}

// The demo opens on its title (the natural start): the sky, the logo, the
// menu and the gallery's pictures from the title files, drawn by the title
// screen itself (no stub line), before any page of the story.
class TitleRun : public VaruneRun {};

TEST_F(TitleRun, TheDemoOpensOnItsTitle) {
  std::error_code ignored;
  fs::remove(LogPath(), ignored);
  const fs::path captures = root.path() / "captures";
  std::string frames;
  for (int f = 30; f <= 6000; f += 30) frames += (frames.empty() ? "" : ",") + std::to_string(f);
  const pid_t pid = Start({{"VARUNE_AUTO_ANSWER", "no,116=yes"},
                           {"VARUNE_DEMO_START", ""},
                           {"VARUNE_CAPTURE", captures.string() + ":" + frames}});
  ASSERT_TRUE(WaitForLog("demo: title shown true", kPatience + 60s)) << Log() << Stderr();
  // Four captures after the title came (the animations end after 1 s).
  const auto after_title = [this] {
    std::vector<std::string> paths;
    bool shown = false;
    for (const std::string& line : LinesOf(Log(), {"capture: ", "demo: title shown"})) {
      if (line.rfind("demo: title shown", 0) == 0) shown = true;
      if (shown && line.rfind("capture: ", 0) == 0) paths.push_back(line.substr(9));
    }
    return paths;
  };
  testsupport::wait_until([&] { return after_title().size() >= 5; }, kPatience, 100ms);
  const std::vector<std::string> paths = after_title();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  ASSERT_GE(paths.size(), 5u) << Log();
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "demo: page 1")) << "the story waits for the title's START";
  EXPECT_FALSE(Has(log, "script stub: create_title_process")) << log;
  EXPECT_FALSE(Has(log, "script stub: add_title_item")) << log;
  std::ifstream file(paths.back(), std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::uint32_t> px;
  sys::ImageInfo info{};
  ASSERT_TRUE(sys::DecodeImage(data.data(), data.size(), &px, &info)) << paths.back();
  ASSERT_EQ(px.size(), 1280u * 720u);
  const auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * 1280 + x]; };
  const auto distance = [](std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16})
      d += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    return d;
  };
  // Every item rectangle (the logo, the three menu rows, the river's
  // picture) holds picture pixels far from the sky of its rows.
  struct rect_t {
    const char* name;
    int left, top, right, bottom;
  };
  const rect_t items[] = {{"logo", 320, 150, 960, 270},   {"START", 500, 360, 780, 416},
                          {"LOAD", 500, 432, 780, 488},   {"QUIT", 500, 504, 780, 560},
                          {"river", 440, 600, 560, 672}};
  for (const rect_t& r : items) {
    int far = 0;
    for (int y = r.top; y < r.bottom; y += 2)
      for (int x = r.left; x < r.right; x += 2)
        if (distance(at(x, y), at(60, y)) > 150) ++far;
    EXPECT_GT(far, 20) << r.name;
  }
  // Between them the sky shows, as it does at the left edge.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{640, 424}, {640, 496}, {420, 380}, {900, 300}})
    EXPECT_LT(distance(at(x, y), at(61, y)), 24) << x << "," << y;
}

// The barn's records (command 73, the fourth command, at (128, 246)): the
// record menu beside it; its unit view (Units at (208, 176)), the pointer
// resting on a companion's line, and the companion's card in the balloon:
// green labels down its left part and the name at the top.
TEST_F(CampKeysRun, TheBarnRecordsShowACompanionsCard) {
  ASSERT_NO_FATAL_FAILURE(StartAt("barn", "demo: barn opened true"));
  const auto records_shown = [](const picture_t& px) {
    return px.size() == 1280u * 720u && CampRun::Count(px, 195, 165, 262, 235, CampRun::White) > 60;
  };
  const auto card_shown = [](const picture_t& px) {
    return px.size() == 1280u * 720u &&
           CampRun::Count(px, 200, 590, 560, 710, [](int r, int g, int b) { return g > 100 && g > r + 40 && g > b + 40; }) >
               60;
  };
  ASSERT_TRUE(records_shown(Until([this] { Xdo("mousemove 128 246 click 1"); }, records_shown))) << "the records";
  const picture_t card = Until([this] { Xdo("mousemove 208 176 click 1"); }, card_shown);
  EXPECT_TRUE(card_shown(card)) << "the card's labels in the balloon";
  EXPECT_GT(CampRun::Count(card, 190, 565, 460, 600, [](int r, int g, int b) { return r + g + b < 150; }), 60)
      << "the companion's name";
  const std::string log = Log();
  EXPECT_TRUE(Has(log, "demo: camp companions true/true, levels 3 and 5")) << log;
  EXPECT_FALSE(Has(log, "error: RunScript")) << log;
}

// The barn's youkon list (command 54, the second command, at (128, 186)):
// the pointer resting on a companion's line shows its card in the balloon
// and, once it has rested, the companion's race figure in the bottom-right
// corner, where the command menu alone shows nothing of it.
TEST_F(CampKeysRun, TheBarnYoukonListShowsACompanionsCardAndFigure) {
  ASSERT_NO_FATAL_FAILURE(StartAt("barn", "demo: barn opened true"));
  const picture_t before = Shot();
  ASSERT_EQ(before.size(), 1280u * 720u);
  const auto list_shown = [](const picture_t& px) {
    return px.size() == 1280u * 720u && CampRun::Count(px, 400, 135, 780, 200, CampRun::White) > 60;
  };
  const auto card_shown = [](const picture_t& px) {
    return px.size() == 1280u * 720u &&
           CampRun::Count(px, 200, 590, 560, 710, [](int r, int g, int b) { return g > 100 && g > r + 40 && g > b + 40; }) >
               60;
  };
  ASSERT_TRUE(list_shown(Until([this] { Xdo("mousemove 128 186 click 1"); }, list_shown))) << "the youkon list";
  const picture_t card = Until([this] { Xdo("mousemove 500 152"); }, card_shown);
  EXPECT_TRUE(card_shown(card)) << "the card's labels in the balloon";
  int changed = 0;
  for (int y = 560; y < 715; ++y) {
    for (int x = 1100; x < 1275; ++x) {
      const std::uint32_t a = before[static_cast<std::size_t>(y) * 1280 + x], b = card[static_cast<std::size_t>(y) * 1280 + x];
      int d = 0;
      for (int shift : {0, 8, 16}) d += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
      if (d > 60) ++changed;
    }
  }
  EXPECT_GT(changed, 150) << "the race figure in the corner";
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "error: RunScript")) << log;
}

// The demo's effect test (a suite of its own): reached unattended at its
// label, over the real scene; the close asks nothing.
class EffTestRun : public VaruneRun {};

TEST_F(EffTestRun, TheDemoOpensTheEffectTestAndClosesCleanly) {
  std::error_code ignored;
  fs::remove(LogPath(), ignored);
  const fs::path captures = root.path() / "captures";
  std::string frames;
  for (int f = 30; f <= 6000; f += 30) frames += (frames.empty() ? "" : ",") + std::to_string(f);
  const pid_t pid = Start({{"VARUNE_DEMO_START", "efftest"},
                           {"VARUNE_AUTO_ANSWER", "no,116=yes"},
                           {"VARUNE_CAPTURE", captures.string() + ":" + frames}});
  ASSERT_TRUE(WaitForLog("demo: effect test ")) << Log() << Stderr();
  // The third capture after the scene opened: a second or more of it.
  const std::string shot = CampRun::CaptureAfter([this] { return Log(); }, "demo: effect test true", 3);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_TRUE(Has(log, "demo: effect test true")) << log;
  EXPECT_FALSE(Has(log, "script stub: efftest_create")) << log;
  EXPECT_FALSE(Has(log, "error: is not 3d-data.")) << log;
  EXPECT_FALSE(Has(log, "Collision: ")) << log;
  EXPECT_TRUE(Has(log, "shutdown: done")) << log;
  // The hero stands at the origin, where the following camera looks: its
  // blue shirt a little below the middle of the picture, the stage's green
  // floor around it and the brick walls beyond.
  const std::vector<std::uint32_t> px = CampRun::Picture(shot);
  ASSERT_EQ(px.size(), 1280u * 720u) << shot;
  const auto shirt = [](int r, int, int b) { return b > 150 && b > r + 80; };
  const auto floor = [](int r, int g, int b) { return g > 90 && g > r + 8 && g > b + 8; };
  const auto brick = [](int r, int g, int b) { return r > 130 && r > g + 40 && r > b + 50; };
  EXPECT_GT(CampRun::Count(px, 625, 375, 655, 415, shirt), 15) << "the hero";
  EXPECT_EQ(CampRun::Count(px, 0, 0, 1280, 720, shirt), CampRun::Count(px, 625, 375, 655, 415, shirt))
      << "nothing else is the shirt's blue";
  EXPECT_GT(CampRun::Count(px, 400, 450, 880, 700, floor), 100000) << "the floor before the hero";
  EXPECT_GT(CampRun::Count(px, 0, 0, 1280, 360, brick), 5000) << "the walls";
}

}  // namespace

// ---------------------------------------------------------------------------
// Registering a belonging to a number key in the demo's hub.

namespace VARUNE_TEST_NS {

// Number key 1 on the first belonging: the slot panel previews it in
// orange beside the registration menu; Return registers it; key 1 again,
// with the cursor on the leave line, shows the slot holding it in black.
TEST_F(CampKeysRun, ANumberKeyRegistersABelongingToAShortcut) {
  ASSERT_NO_FATAL_FAILURE(StartAt("camp", "demo: camp"));
  const auto orange = [](int r, int g, int b) { return r > 190 && g > 110 && g < 180 && b < 130; };
  const auto dark = [](int r, int g, int b) { return r + g + b < 150; };
  // Line 1 of the panel (the edited slot) and its title above it.
  const auto previewed = [&](const picture_t& px) {
    return px.size() == 1280u * 720u && CampRun::Count(px, 621, 250, 760, 275, orange) > 30;
  };
  const auto belongings = [](const picture_t& px) {
    return px.size() == 1280u * 720u && CampRun::Count(px, 200, 140, 540, 420, CampRun::White) > 100;
  };
  ASSERT_TRUE(belongings(Until([this] { Press("Return"); }, belongings))) << "the belongings";
  ASSERT_TRUE(Press("Down"));
  const picture_t first = Until([this] { Press("1"); }, previewed);
  ASSERT_TRUE(previewed(first)) << "the belonging previewed in slot 1";
  const picture_t registered = Until([this] { Press("Return"); }, [&](const picture_t& px) { return !previewed(px); });
  ASSERT_FALSE(previewed(registered)) << "Return registers and closes the menu";
  ASSERT_TRUE(previewed(Until([this] { Press("1"); }, previewed))) << "unregister previews the emptied slot";
  const picture_t held = Until([this] { Press("Down"); }, [&](const picture_t& px) { return !previewed(px); });
  EXPECT_FALSE(previewed(held));
  EXPECT_GT(CampRun::Count(held, 621, 250, 760, 275, dark), 30) << "the slot holds the belonging";
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "error: RunScript")) << log;
}

// The whole demo played from its input script (tests/data/app/demo-play):
// title, story and choice, the camp's round with its belongings, a
// purchase, youkon given in the barn's distribute grid and a youriki rank
// learnt there, a companion's card, the battle won, the camp again, a save,
// its load from the title, a second purchase, a save into another slot and
// its load from the camp, the system menu's quit. The run's clock
// moves a fixed step a frame, so its log lines and frames are the same in
// every run; the checkpoints are its "shot" lines.
class DemoPlayRun : public VaruneRun {
 protected:
  static constexpr const char* kFolder = "data/app/demo-play";

  // The "demo:" lines of a log, in order.
  static std::vector<std::string> DemoLines(const std::string& log) {
    std::vector<std::string> out = LinesOf(log, {"demo: "});
    for (std::string& line : out)
      if (!line.empty() && line.back() == '\r') line.pop_back();
    return out;
  }
  // The run's frames and log under the build folder, for a failing run.
  void KeepForInspection() const {
    const fs::path kept = ProgramFolder().parent_path() / "demo-play-failed";
    std::error_code ignored;
    fs::remove_all(kept, ignored);
    fs::create_directories(kept, ignored);
    fs::copy(root.path() / "shots", kept / "shots", fs::copy_options::recursive, ignored);
    fs::copy_file(LogPath(), kept / "brevane_1.log", ignored);
  }
};

TEST_F(DemoPlayRun, TheWholeDemoPlaysFromItsInputScript) {
  const fs::path script = testsupport::source_path(std::string(kFolder) + "/demo.play");
  ASSERT_TRUE(fs::exists(script)) << script;
  // UTC: the save screens show the saves' time of day.
  const pid_t pid = Start({{"VARUNE_DEMO_START", ""},
                           {"VARUNE_AUTO_ANSWER", "no,116=yes"},
                           {"TZ", "UTC"},
                           {"VARUNE_PLAY", script.string()},
                           {"VARUNE_PLAY_SHOTS", (root.path() / "shots").string()}});
  // The script ends the game itself, through the system menu.
  const int status = WaitExit(pid, 420s);
  const std::string log = Log();
  bool failed = false;
  const auto check = [&failed](bool ok) {
    failed = failed || !ok;
    return ok;
  };
  EXPECT_TRUE(check(status == 0)) << "exit status " << status << "\n" << Stderr() << log;
  EXPECT_TRUE(check(!Has(log, "play: line "))) << "an until waited in vain: " << log;
  // The battle's turn-end presentation orders are a known gap of the battle
  // (the README lists it); any other missing piece fails the run.
  std::string missing;
  {
    std::istringstream lines_in(log);
    for (std::string line; std::getline(lines_in, line);) {
      if (line.find("not built yet") != std::string::npos &&
          line.find("turn_step_port::turn_end_orders") == std::string::npos)
        missing += line + "\n";
    }
  }
  EXPECT_TRUE(check(missing.empty())) << missing;
  EXPECT_TRUE(check(!Has(log, "SCRIPT RUNTIME ERROR") && !Has(log, "error: RunScript"))) << log;
  // No script function reaches a placeholder port, and nothing of a normal
  // run reads like an error: unknown gallery parts, missing files, sound
  // buffers that could not be made, bad compressed data.
  std::string alarming;
  {
    std::istringstream lines_in(log);
    for (std::string line; std::getline(lines_in, line);) {
      for (const char* text : {"script stub:", "SetMeFlag error", "File not found", "CreateWaveBuffer", "ZipToByte"}) {
        if (line.find(text) != std::string::npos) {
          alarming += line + "\n";
          break;
        }
      }
    }
  }
  EXPECT_TRUE(check(alarming.empty())) << alarming;
  // The battle's units speak: the hero's line for the floor's notice, the
  // imps' as they fall to his blows.
  EXPECT_TRUE(check(Has(log, "voice line: speaker 0x200, line 0, kind 1 (HERO_K01)"))) << log;
  EXPECT_TRUE(check(Has(log, "voice line: speaker 0x300, line 0, kind 17 (IMP_K17)"))) << log;
  // The barn: the grid gave 5 of the pool's 50 to Kitsune's attack, and
  // youriki rank 1 (Foxfire) took 30 of the 100 money.
  EXPECT_TRUE(check(Has(log, "demo: barn youkon pool 45, Kitsune youkon 10/5/0, youriki rank 1, money 70"))) << log;

  // The "demo:" lines against the committed list.
  const std::vector<std::string> lines = DemoLines(log);
  const fs::path expected_file = testsupport::source_path(std::string(kFolder) + "/demo-lines.txt");
  if (testsupport::RefreshFixtures()) {
    std::ofstream out(expected_file, std::ios::binary);
    for (const std::string& line : lines) out << line << "\n";
  }
  std::vector<std::string> expected;
  {
    std::ifstream in(expected_file, std::ios::binary);
    for (std::string line; std::getline(in, line);) expected.push_back(line);
  }
  for (std::size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
    const std::string got = i < lines.size() ? lines[i] : "(none)";
    const std::string want = i < expected.size() ? expected[i] : "(none)";
    if (got != want) {
      ADD_FAILURE() << "demo line " << i + 1 << ": got \"" << got << "\", expected \"" << want << "\"";
      failed = true;
      break;
    }
  }

  // Slot 1 as the save screen wrote it: the camp's save point, the money
  // (integer variable 3) after the youriki rank and the purchase, the
  // youkon pool (variable 4) after the barn's grid, the bought flask last
  // in the belongings, the companion's level after the battle and its
  // youkon after the grid; the last word counts the player's turns (the
  // script presses Return until the victory, which waits for the main
  // timeline to drain).
  ExpectSavedumpReads(root.path() / "user" / "QuillfenWorks" / "brevane_1" / "save" / "save001.dat",
                      {"title 43616D70", "label 63616D70",
                       "ivalue 33 512 0 0 70 45 2 1 101 0 0 0 0 0 1 1 0 0 0 1 -2147483648 -2147483648 4 0 0 0 0 0 0 "
                       "0 0 0 0 19",
                       "items 20 13", "slot items 1 785 00000010 3 0 0 0", "slot items 12 784 00000010 1 0 0 0",
                       "dvalet 528 4 4 7 10 5 0"});
  // Slot 2, saved at the loaded camp after the second purchase: the camp's
  // save point again (not the first save's), the money and the herbs after
  // that purchase.
  ExpectSavedumpReads(root.path() / "user" / "QuillfenWorks" / "brevane_1" / "save" / "save002.dat",
                      {"title 43616D70", "label 63616D70",
                       "ivalue 33 512 0 0 50 45 2 1 101 0 0 0 0 0 1 1 0 0 0 1 -2147483648 -2147483648 4 0 0 0 0 0 0 "
                       "0 0 0 0 19",
                       "items 20 13", "slot items 1 785 00000010 4 0 0 0", "slot items 12 784 00000010 1 0 0 0",
                       "dvalet 528 4 4 7 10 5 0"});
  // Slot 2's script half is the loaded camp's own save point, not the
  // loaded slot 1's: the camp's round moved on one stop (the shop) between
  // the two, and no save point was refused as a nested one.
  EXPECT_TRUE(check(!Has(log, "save nest"))) << log;
  const auto camp_stop = [&](const char* file) -> std::optional<std::uint64_t> {
    varune::data::save_record_t r;
    std::vector<varune::data::script_variable_t> variables;
    const fs::path path = root.path() / "user" / "QuillfenWorks" / "brevane_1" / "save" / file;
    if (!varune::data::read_save_file(path.wstring(), r) ||
        !varune::data::parse_script_chunk(r.section1.data(), r.section1.size(), variables))
      return std::nullopt;
    for (const auto& [name, value] : variables)
      if (name == "DemoCampStop") return value;
    return std::nullopt;
  };
  const std::optional<std::uint64_t> first_stop = camp_stop("save001.dat"), second_stop = camp_stop("save002.dat");
  EXPECT_TRUE(check(first_stop && second_stop && *second_stop == *first_stop + 1))
      << ::testing::PrintToString(first_stop) << " then " << ::testing::PrintToString(second_stop);

  // The checkpoints, in the script's order, against their goldens: the
  // first that differs is named.
  std::vector<std::string> shots;
  for (const std::string& line : LinesOf(log, {"play: shot "})) {
    std::istringstream words(line.substr(11));
    std::string name;
    words >> name;
    shots.push_back(name);
  }
  EXPECT_GE(shots.size(), 10u) << log;
  std::string first_differing;
  for (const std::string& name : shots) {
    std::ifstream file(root.path() / "shots" / (name + ".png"), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> px;
    sys::ImageInfo info{};
    const bool read = sys::DecodeImage(data.data(), data.size(), &px, &info);
    const ::testing::AssertionResult same =
        read ? testsupport::MatchesGolden(std::string(kFolder) + "/" + name, px, info.width, info.height)
             : ::testing::AssertionFailure() << "no picture";
    if (!same && first_differing.empty()) first_differing = name;
    EXPECT_TRUE(same) << "checkpoint " << name;
  }
  EXPECT_TRUE(first_differing.empty()) << "the first differing checkpoint: " << first_differing;
  failed = failed || !first_differing.empty();

  failed = failed || ::testing::Test::HasFailure();
  if (failed) KeepForInspection();
}

class HealScenesRun : public VaruneRun {};

TEST_F(HealScenesRun, TheHealScenesRunOnTheBuiltCatalogue) {
  ExpectRunsOnTheBuiltCatalogue({"heals", "cures", "drain orbs", "leaves and fortune",
                                 "status effects"});
}

class ThrowScenesRun : public VaruneRun {};

TEST_F(ThrowScenesRun, TheThrownScenesRunOnTheBuiltCatalogue) {
  ExpectRunsOnTheBuiltCatalogue({"ice needles", "projectiles", "explosions", "fireballs and blades"});
}

class BombScenesRun : public VaruneRun {};

TEST_F(BombScenesRun, TheBombAndCharmScenesRunOnTheBuiltCatalogue) {
  ExpectRunsOnTheBuiltCatalogue({"bombs", "charms", "dark magic"});
}

class FieldScenesRun : public VaruneRun {};

TEST_F(FieldScenesRun, TheFieldScenesRunOnTheBuiltCatalogue) {
  ExpectRunsOnTheBuiltCatalogue({"weapon rain", "charged strikes", "curse rain", "ground bursts", "ice and thunder"});
}

class LaserStormScenesRun : public VaruneRun {};

TEST_F(LaserStormScenesRun, TheLaserStormAndCircleScenesRunOnTheBuiltCatalogue) {
  ExpectRunsOnTheBuiltCatalogue(
      {"laser and curse", "fire vortex", "petal storms", "element bursts", "magic circles", "spirals"});
}

}  // namespace

namespace VARUNE_TEST_NS {

class KeptScenesRun : public VaruneRun {};

TEST_F(KeptScenesRun, TheKeptMarkScenesRunOnTheBuiltCatalogue) {
  ExpectRunsOnTheBuiltCatalogue({"field marks", "energy balls"});
}

}  // namespace

namespace VARUNE_TEST_NS {

// The memory variables kept in save980.dat come back at start-up, so that
// the story's first automatic save, which copies itself over that file,
// keeps them; a damaged file is kept aside at start-up with its log line.
class MemoryVariablesRun : public VaruneRun {
 protected:
  fs::path SaveFolder() const { return root.path() / "user" / "QuillfenWorks" / "brevane_1" / "save"; }
};

TEST_F(MemoryVariablesRun, AKeptValueSurvivesAStartAndTheFirstAutomaticSave) {
  const fs::path tool = ProgramFolder() / "savedump";
  if (!fs::exists(tool)) GTEST_SKIP() << "savedump is not built beside the tests";
  fs::create_directories(SaveFolder());
  // "SystemFlag" and "MazeID" are memory variables; "Other" is not.
  root.write("global.txt", "var 53797374656D466C6167 7 0\nvar 4D617A654944 3 0\nvar 4F74686572 5 0\n");
  const std::string write = tool.string() + " --write '" + (root.path() / "global.txt").string() + "' '" +
                            (SaveFolder() / "save980.dat").string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(write.c_str()), 0);
  // The story's save point saves into slot 100 and over save980.dat.
  const pid_t pid = Start();
  EXPECT_TRUE(WaitForLog("demo: page 3")) << Log();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  ASSERT_TRUE(fs::exists(SaveFolder() / "save101.dat")) << Log();
  ExpectSavedumpReads(SaveFolder() / "save980.dat", {"var 53797374656D466C6167 7 0", "var 4D617A654944 3 0"});
  ExpectSavedumpReads(SaveFolder() / "save101.dat", {"var 53797374656D466C6167 7 0"});
  EXPECT_FALSE(fs::exists(SaveFolder() / "save980.dat.damaged"));
}

TEST_F(MemoryVariablesRun, ADamagedGlobalFileIsKeptAsideAtStartUp) {
  fs::create_directories(SaveFolder());
  root.write("user/QuillfenWorks/brevane_1/save/save980.dat", "not a save");
  const pid_t pid = Start();
  EXPECT_TRUE(WaitForLog("demo: top entered at ")) << Log();
  // Kept before the story's first automatic save.
  EXPECT_TRUE(fs::exists(SaveFolder() / "save980.dat.damaged"));
  EXPECT_FALSE(fs::exists(SaveFolder() / "save101.dat"));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_EQ(root.read("user/QuillfenWorks/brevane_1/save/save980.dat.damaged"), "not a save");
  EXPECT_TRUE(Has(Log(), "save980.dat\" does not read")) << Log();
}

}  // namespace

namespace VARUNE_TEST_NS {

// QSAVE on a page of the story, then QLOAD: the load resumes in the story
// at that page's save point, not on the title. Once on the last page of
// the scene, once on the page after the choice.
class QuickSaveRun : public VaruneRun {};

TEST_F(QuickSaveRun, AQuickLoadResumesTheStoryWhereTheQuickSaveWasMade) {
  // QSAVE and QLOAD are the story buttons at the bottom right; Y answers
  // the load's question.
  root.write("quick.play",
             "until demo: page 3\nwait 10\n"
             "click 1125 701\nwait 15\nclick 1241 701\nwait 15\nkey Y\n"
             "until demo: loaded\nuntil demo: page 3\nwithin 300\n"
             "wait 30\npress Return every 15 until demo: choice\nwait 30\nkey N\nuntil demo: chose 1\nwait 30\n"
             "click 1125 701\nwait 15\nclick 1241 701\nwait 15\nkey Y\n"
             "until demo: loaded\nuntil demo: chose 1\nwithin 300\n");
  const pid_t pid = Start({{"VARUNE_PLAY", (root.path() / "quick.play").string()}});
  EXPECT_TRUE(WaitForLog("play: the script is over", 240s)) << Log();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "play: line ")) << log;
  EXPECT_EQ(Count(log, "demo: loaded at "), 2u) << log;
  // Each load starts the scripts anew ("top loaded") at the label of the
  // save point before the quick save.
  const std::size_t first = log.find("demo: top loaded");
  const std::size_t first_load = log.find("demo: top loaded", first + 1);
  ASSERT_NE(first_load, std::string::npos) << log;
  const std::size_t second_load = log.find("demo: top loaded", first_load + 1);
  ASSERT_NE(second_load, std::string::npos) << log;
  EXPECT_EQ(log.find("demo: title shown", first_load), std::string::npos) << "a load brought the title: " << log;
  EXPECT_EQ(log.find("demo: top entered at ", first_load), log.find("demo: top entered at night", first_load)) << log;
  EXPECT_EQ(log.find("demo: top entered at ", second_load), log.find("demo: top entered at done", second_load))
      << log;
  // Mika stands on the stage again after each load.
  EXPECT_LT(log.find("demo: stand", first_load), second_load) << log;
  EXPECT_NE(log.find("demo: stand", second_load), std::string::npos) << log;
}

}  // namespace

namespace VARUNE_TEST_NS {

// The title's LOAD, then もどる on the load screen with nothing loaded: the
// title answers again (START plays the story).
class TitleLoadBackRun : public VaruneRun {};

TEST_F(TitleLoadBackRun, BackFromTheLoadScreenTheTitleAnswersAgain) {
  // LOAD and START of the title's menu; もどる of the screen's side menu.
  root.write("back.play",
             "until demo: title shown true\nwait 45\nclick 640 460\nuntil demo: load screen opened\nwait 30\n"
             "click 155 183\nwait 30\nclick 640 388\nuntil demo: page 1\nwithin 600\n");
  const pid_t pid = Start({{"VARUNE_AUTO_ANSWER", "no,116=yes"},
                           {"VARUNE_DEMO_START", ""},
                           {"VARUNE_PLAY", (root.path() / "back.play").string()}});
  EXPECT_TRUE(WaitForLog("play: the script is over", 240s)) << Log();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "play: line ")) << log;
  EXPECT_TRUE(Has(log, "demo: title chose 100")) << "START after the load screen: " << log;
}

}  // namespace

namespace VARUNE_TEST_NS {

// After the title's staff roll the title and the story run in the start
// frame, as after a plain start: the story's save points save, and the
// camp's Save writes a save that its Load brings back into the camp. The
// roll is left to end by itself.
class StaffRollSaveRun : public VaruneRun {};

TEST_F(StaffRollSaveRun, AfterTheStaffRollTheSavesKeepTheirPlaceAndLoadBack) {
  // スタッフロール at the top right, START, the camp's Save and Load, slot 1
  // of the screens.
  root.write("roll.play",
             "until demo: title shown true\nwait 45\nclick 1130 48\nuntil demo: staff roll started true\n"
             "until demo: the staff roll is over\nwithin 3000\nuntil demo: title shown true\nwait 45\n"
             "click 640 388\nuntil demo: page 1\nwithin 600\npress Return every 15 until demo: choice\nwait 30\n"
             "key N\nuntil demo: chose 1\nwait 20\nkey Return\nuntil demo: camp\nwait 30\n"
             "click 110 215\nuntil demo: save screen opened\nwait 30\nclick 380 170\nwait 20\n"
             "press Return every 15 until demo: camp\nwait 30\n"
             "click 110 245\nuntil demo: load screen opened\nwait 30\nclick 380 170\nwait 20\nkey Y\n"
             "until demo: top entered at camp\nuntil demo: loaded\nuntil demo: camp\n");
  const pid_t pid = Start({{"VARUNE_AUTO_ANSWER", "no,116=yes"},
                           {"VARUNE_DEMO_START", ""},
                           {"VARUNE_PLAY", (root.path() / "roll.play").string()}});
  EXPECT_TRUE(WaitForLog("play: the script is over", 300s)) << Log();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "play: line ")) << log;
  // No save point is refused as a nested one: the prologue's as START is
  // chosen, the story's and the camp's save.
  EXPECT_FALSE(Has(log, "save nest")) << log;
  EXPECT_FALSE(Has(log, "names no script or label")) << log;
  EXPECT_FALSE(Has(log, "error: RunScript")) << log;
  // The story's save point and the camp's Save name the script and label
  // they resume at.
  const fs::path saves = root.path() / "user" / "QuillfenWorks" / "brevane_1" / "save";
  std::vector<std::string> labels;
  for (int number = 101; number <= 110; ++number) {
    varune::data::save_record_t r;
    if (varune::data::read_save_file((saves / ("save" + std::to_string(number) + ".dat")).wstring(), r))
      labels.push_back(std::string(r.header.filename) + ":" + r.header.label);
  }
  EXPECT_NE(std::find(labels.begin(), labels.end(), "top:night"), labels.end()) << ::testing::PrintToString(labels);
  varune::data::save_record_t slot1;
  ASSERT_TRUE(varune::data::read_save_file((saves / "save001.dat").wstring(), slot1)) << log;
  EXPECT_STREQ(slot1.header.filename, "top");
  EXPECT_STREQ(slot1.header.label, "camp");
}

// A game saved in the demo battle loads back into that battle, and one
// saved after it into the scene after it: nothing the battle gave (the
// flask, the imps' experience) is given twice. The staged battle with
// saving allowed, as the story allows it before the camp; slots 1 and 3 are
// saved in the dungeon camp (Escape, Save), slot 2 from the system menu on
// the page after the win, slot 4 in the dungeon camp before the first step.
class BattleSaveRun : public VaruneRun {
 protected:
  // The units and floor objects of a save's battle, each "race@x,z" in
  // order; empty when the save holds no battle (savedump reads the file).
  struct battle_t {
    std::vector<std::string> units, lowers;
  };
  battle_t SavedBattle(const fs::path& save) {
    battle_t out;
    std::vector<std::uint8_t> bytes;
    for (const std::string& line : LinesOf(Savedump("'" + save.string() + "'"), {"battle "})) {
      std::istringstream words(line.substr(7));
      std::string size, hex;
      words >> size >> hex;
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    const varune::packed_value_t record = varune::data::cells::parse(bytes);
    const auto list = [&record](const char* key) {
      std::vector<std::string> items;
      const varune::packed_value_t* elements = record.is_object() ? record.find(key) : nullptr;
      for (std::size_t i = 0; elements && i < elements->size(); ++i) {
        const varune::packed_value_t& e = *elements->at(i);
        const auto number = [&e](const char* name) {
          const varune::packed_value_t* v = e.find(name);
          return v ? v->as_int32().value : -1;
        };
        char item[48];
        std::snprintf(item, sizeof item, "%x@%d,%d", static_cast<unsigned>(number("race")), number("x"), number("z"));
        items.push_back(item);
      }
      std::sort(items.begin(), items.end());
      return items;
    };
    out.units = list("units");
    out.lowers = list("lowers");
    return out;
  }
};

TEST_F(BattleSaveRun, ABattleSaveLoadsThatBattleAndASaveAfterItTheSceneAfterIt) {
  if (!DemoBattleArchiveCanBeStaged()) GTEST_SKIP() << "pakpack and the demo's staged archive are not built";
  if (!fs::exists(ProgramFolder() / "savedump")) GTEST_SKIP() << "savedump is not built beside the tests";
  ASSERT_TRUE(StageDemoBattleArchive([](const fs::path& pak) {
    std::ofstream top(pak / "script" / "top.scb", std::ios::app | std::ios::binary);
    top << "\nlocal allowing = _top_jump_\n"
           "_top_jump_ = function(label) _SetSystemFlag(1, true) _SetSystemFlag(0, true) return allowing(label) end\n";
  }));
  // The dungeon camp's Save (its last row) into a slot: the question, the
  // notice, out of the save screen and the camp. Into slot 4 at once; then
  // Up, Right, Right (the flask picked up), Return until the first imp
  // falls, and into slot 1.
  const std::string save_in_camp =
      "key Escape\nwait 40\nclick 115 327\nwait 40\nclick {slot}\nwait 30\nkey Return\nwait 30\n"
      "key Return\nwait 30\nkey Escape\nwait 30\nkey Escape\nwait 30\n";
  const auto in_slot = [&save_in_camp](const char* slot) {
    std::string text = save_in_camp;
    text.replace(text.find("{slot}"), 6, slot);
    return text;
  };
  // The system menu's ロード (F6, its second row) of a slot of the first page.
  const auto load = [](const char* slot) {
    return std::string("key F6\nwait 30\nclick 640 298\nwait 40\nclick ") + slot + "\nwait 30\nkey Y\n"
           "until demo: loaded\n";
  };
  const std::string win = "press Return every 8 until demo: battle won\nuntil demo: battle over\nwait 90\n";
  root.write("battle-save.play",
             "fps 30\nuntil demo: battle runs true\nwait 90\n" + in_slot("380 500") +
                 "key Up\nwait 20\nkey Right\nwait 20\nkey Right\nwait 20\n"
                 "press Return every 8 until demo: battle unit 300 falls\nwait 60\n" +
                 in_slot("380 170") + win +
                 // On the page after the win, the system menu's セーブ into slot
                 // 2 (the notice; the page turns to the camp).
                 "key F6\nwait 30\nclick 640 268\nwait 40\nclick 380 280\nwait 30\nkey Return\nwait 30\n"
                 "key Return\nuntil demo: camp\nwait 30\n" +
                 // Slot 1: the battle again, saved at once into slot 3, then won.
                 load("380 170") + "until demo: battle runs true\nwait 90\n" + in_slot("380 390") + win +
                 // Slot 2: the page after the win, then the camp.
                 load("380 280") + "until demo: battle over\nwait 90\nkey Return\nuntil demo: camp\n");
  const pid_t pid = Start({{"VARUNE_PROGRAM_DIR", (root.path() / "program").string()},
                           {"VARUNE_AUTO_ANSWER", "no,116=yes"},
                           {"VARUNE_PLAY", (root.path() / "battle-save.play").string()}});
  EXPECT_TRUE(WaitForLog("play: the script is over", 420s)) << Log();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  ASSERT_FALSE(Has(log, "play: line ")) << log;
  EXPECT_FALSE(Has(log, "SCRIPT RUNTIME ERROR")) << log;

  // One battle was ever set up: each load brought back the saved one.
  EXPECT_EQ(Count(log, "demo: battle on stage"), 1u) << log;
  const std::size_t first_load = log.find("demo: loaded at ");
  ASSERT_NE(first_load, std::string::npos) << log;
  const std::size_t second_load = log.find("demo: loaded at ", first_load + 1);
  ASSERT_NE(second_load, std::string::npos) << log;
  const std::string after_first = log.substr(first_load, second_load - first_load);
  const std::string after_second = log.substr(second_load);
  EXPECT_TRUE(Has(after_first, "demo: battle restored true, 1 on the floor")) << after_first;
  EXPECT_TRUE(Has(after_second, "demo: battle restored true, 0 on the floor")) << after_second;
  EXPECT_TRUE(Has(after_second, "demo: the restored battle is over already")) << after_second;
  EXPECT_FALSE(Has(after_second, "demo: battle runs")) << "the battle is not fought again: " << after_second;
  EXPECT_TRUE(Has(after_second, "demo: battle over, result 1")) << after_second;
  // The flask was picked up once; the imps gave their experience once each
  // (two in the first fight, the one left after the load).
  EXPECT_EQ(Count(log, "Picked up Flask."), 1u) << log;
  EXPECT_EQ(Count(log, "Hero gains 2 experience."), 3u) << log;
  EXPECT_EQ(Count(log, " 1 items carried"), 2u) << "the flask in the bag after each load: " << log;

  // Slot 4 (before the flask was picked up), slot 1 (one imp fallen, the
  // flask in the bag) and slot 3 (saved from the battle slot 1 brought
  // back): the flask lies on the floor in slot 4 alone, and slot 3 holds
  // slot 1's hero and imp on the same cells.
  const fs::path saves = root.path() / "user" / "QuillfenWorks" / "brevane_1" / "save";
  const battle_t before = SavedBattle(saves / "save004.dat"), saved = SavedBattle(saves / "save001.dat"),
                 again = SavedBattle(saves / "save003.dat");
  EXPECT_EQ(before.units.size(), 3u) << ::testing::PrintToString(before.units);
  ASSERT_EQ(before.lowers.size(), 1u) << ::testing::PrintToString(before.lowers);
  EXPECT_EQ(before.lowers[0].rfind("310@", 0), 0u) << "the flask: " << before.lowers[0];
  ASSERT_EQ(saved.units.size(), 2u) << ::testing::PrintToString(saved.units);
  EXPECT_EQ(std::count_if(saved.units.begin(), saved.units.end(),
                          [](const std::string& u) { return u.rfind("300@", 0) == 0; }),
            1)
      << ::testing::PrintToString(saved.units);
  EXPECT_TRUE(saved.lowers.empty()) << ::testing::PrintToString(saved.lowers);
  EXPECT_EQ(again.units, saved.units);
  EXPECT_EQ(again.lowers, saved.lowers);
}

}  // namespace

namespace VARUNE_TEST_NS {

// Escape and a right click leave the save and load screens, as every other
// menu: the title's load screen gives the title back (START plays the
// story), the story's save screen the story (Return turns its page). The
// screen closes by that key or click alone: no slot is written after it.
// No pointer is in the window before the right click, so a pointer move
// that the opening screen asked for must not carry the click away.
class SaveLoadLeaveRun : public VaruneRun {};

TEST_F(SaveLoadLeaveRun, EscapeAndARightClickLeaveTheSaveAndLoadScreens) {
  const struct {
    const char* what;
    const char* start;
    std::string play;
  } cases[] = {
      {"Escape on the title's load screen", "",
       "until demo: title shown true\nwait 45\nclick 640 460\nuntil demo: load screen opened\nwait 30\n"
       "key Escape\nwait 30\nclick 640 388\nuntil demo: page 1\nwithin 600\n"},
      {"a right click on the title's load screen", "",
       "until demo: title shown true\nwait 45\nclick 640 460\nuntil demo: load screen opened\nwait 30\n"
       "rclick 640 400\nwait 30\nclick 640 388\nuntil demo: page 1\nwithin 600\n"},
      {"Escape on the story's save screen", "saves",
       "until demo: save screen opened\nwait 30\nkey Escape\nwait 30\n"
       "press Return every 15 until demo: top entered at top\nwithin 300\n"},
      {"a right click on the story's save screen", "saves",
       "until demo: save screen opened\nwait 30\nrclick 640 400\nwait 30\n"
       "press Return every 15 until demo: top entered at top\nwithin 300\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove(LogPath(), ignored);
    root.write("leave.play", c.play);
    const pid_t pid = Start({{"VARUNE_AUTO_ANSWER", "no,116=yes"},
                             {"VARUNE_DEMO_START", c.start},
                             {"VARUNE_PLAY", (root.path() / "leave.play").string()}});
    EXPECT_TRUE(WaitForLog("play: the script is over", 240s)) << Log();
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid), 0);
    const std::string log = Log();
    EXPECT_FALSE(Has(log, "play: line ")) << log;
    EXPECT_FALSE(Has(log, "ゲームデータを")) << "nothing saved or loaded: " << log;
    // The screen closed by itself: the Return presses after it wrote no
    // slot (a save screen still open would save into its cursor's slot).
    std::vector<std::string> written;
    std::error_code none;
    for (const auto& e : fs::directory_iterator(root.path() / "user" / "QuillfenWorks" / "brevane_1" / "save", none)) {
      const std::string name = e.path().filename().string();
      if (name.size() == 11 && name.starts_with("save0") && name.ends_with(".dat")) written.push_back(name);
    }
    EXPECT_TRUE(written.empty()) << ::testing::PrintToString(written);
    for (const std::string& name : written)
      fs::remove(root.path() / "user" / "QuillfenWorks" / "brevane_1" / "save" / name, none);
  }
}

}  // namespace

namespace VARUNE_TEST_NS {

// Saves the run's player keeps in the user folder, written as the game
// writes them: a camp save point ("top" at "camp"), its record as given.
class SaveFilesRun : public VaruneRun {
 protected:
  fs::path SaveFolder() const { return root.path() / "user" / "QuillfenWorks" / "brevane_1" / "save"; }
  void WriteCampSave(int slot, const char* title, const std::vector<std::uint8_t>& record) {
    testsupport::ScopedEnv user{"VARUNE_USER_DIR", (root.path() / "user").string()};
    InstallFilePathTables();
    varune::data::save_record_t r;
    r.header.marker = varune::data::kSaveMarker;
    varune::data::set_header_text(r.header.title, sizeof r.header.title, title);
    varune::data::set_header_text(r.header.filename, sizeof r.header.filename, "top");
    varune::data::set_header_text(r.header.label, sizeof r.header.label, "camp");
    r.section1 = varune::data::build_script_chunk({});
    r.section1.insert(r.section1.end(), record.begin(), record.end());
    ASSERT_TRUE(varune::data::write_save_file(varune::data::slot_file_path(slot), r, true)) << slot;
  }
  // The game from a start label, played from the input script; its shots
  // go to Shots().
  pid_t Play(const std::string& start, const std::string& script) {
    root.write("run.play", script);
    return Start({{"VARUNE_AUTO_ANSWER", "no,116=yes"},
                  {"VARUNE_DEMO_START", start},
                  {"VARUNE_PLAY", (root.path() / "run.play").string()},
                  {"VARUNE_PLAY_SHOTS", Shots().string()}});
  }
  fs::path Shots() const { return root.path() / "shots"; }
  // The automatic slots and the global file with their bytes.
  std::map<std::string, std::string> AutomaticFiles() const {
    std::map<std::string, std::string> files;
    std::error_code none;
    for (const auto& e : fs::directory_iterator(SaveFolder(), none)) {
      const std::string name = e.path().filename().string();
      if (!(name.starts_with("save1") || name == "save980.dat") || !name.ends_with(".dat")) continue;
      std::ifstream in(e.path(), std::ios::binary);
      files[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  }
};

// The camp's Load of a slot whose record has one section that does not
// read (the belongings): refused with the load warning, the running camp
// kept (no new scripts, no automatic slot written while the warning and
// the screen stand), the slot shown as damaged (its title reads as the
// damaged slot 005's) and its bytes kept aside. Back in the camp, a save
// holds the camp's own belongings.
TEST_F(SaveFilesRun, ALoadOfARecordWithADamagedSectionIsRefusedAndTheGameKept) {
  std::vector<std::uint8_t> whole;
  varune::data::write_game_record(whole);
  ASSERT_NO_FATAL_FAILURE(WriteCampSave(0, "Camp", whole));
  varune::value_writer_t broken = varune::value_writer_t::object();
  varune::data::write_binary_entry(broken, varune::record_keys::key(varune::record_keys::game::items), {0x08, 0x14});
  ASSERT_NO_FATAL_FAILURE(WriteCampSave(2, "Broken", broken.finish()));
  root.write("user/QuillfenWorks/brevane_1/save/save005.dat", std::string(300, '\x5A'));
  // The title's LOAD and slot 001; in the camp its Load and slot 003; the
  // warning stays five seconds before Return closes it; the Right key
  // takes the screen's cursor off the left column, Escape leaves it and
  // Return turns the page to the camp; its Save into slot 004.
  const pid_t pid = Play(
      "",
      "until demo: title shown true\nwait 45\nclick 640 460\nuntil demo: load screen opened\nwait 30\n"
      "click 380 170\nwait 20\nkey Y\nuntil demo: loaded\nuntil demo: camp\nwait 60\n"
      "click 110 245\nuntil demo: load screen opened\nwait 30\nshot before\nwait 5\nclick 380 390\nwait 20\nkey Y\n"
      "wait 150\nshot warned\nwait 5\nkey Return\nwait 20\nkey Right\nmove 1240 700\nwait 30\nshot after\nwait 5\n"
      "key Escape\npress Return every 15 until demo: camp\nwait 60\n"
      "click 110 215\nuntil demo: save screen opened\nwait 30\nclick 380 500\nwait 20\n"
      "press Return every 15 until demo: camp\nwait 30\n");
  const fs::path shots = Shots();
  ASSERT_TRUE(WaitForLog("the record section \"items\" is damaged", 240s)) << Log();
  const std::map<std::string, std::string> at_refusal = AutomaticFiles();
  ASSERT_TRUE(WaitForLog("play: shot warned", 120s)) << Log();
  EXPECT_EQ(AutomaticFiles(), at_refusal) << "no automatic slot written after the refusal";
  EXPECT_TRUE(WaitForLog("play: the script is over", 240s)) << Log();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "play: line ")) << log;
  const std::size_t refusal = log.find("the record section \"items\" is damaged");
  EXPECT_EQ(Count(log, "demo: loaded at "), 1u) << "only slot 001 loaded: " << log;
  EXPECT_EQ(log.find("demo: top loaded", refusal), std::string::npos) << "the scripts did not start again: " << log;
  EXPECT_NE(log.find("demo: camp\r\n", refusal), std::string::npos) << "the camp again: " << log;
  // The bytes kept aside, the file itself as it was.
  EXPECT_EQ(root.read("user/QuillfenWorks/brevane_1/save/save003.dat.damaged"),
            root.read("user/QuillfenWorks/brevane_1/save/save003.dat"));
  EXPECT_TRUE(Has(log, "save003.dat\" does not read (the record section \"items\" is damaged)")) << log;
  // A save the player makes afterwards (the camp's Save, slot 004) holds
  // the camp's own belongings, not an emptied record.
  const fs::path tool = ProgramFolder() / "savedump";
  if (fs::exists(tool)) {
    std::string dump;
    if (FILE* pipe = ::popen((tool.string() + " '" + (SaveFolder() / "save004.dat").string() + "' 2>/dev/null").c_str(), "r")) {
      char buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) dump.append(buffer, n);
      EXPECT_EQ(::pclose(pipe), 0) << dump;
    }
    EXPECT_TRUE(Has(dump, "\nlabel 63616D70\n")) << dump;
    EXPECT_TRUE(Has(dump, "\nitems 20 12\n")) << "twelve slots of belongings: " << dump;
  }
  // The pictures: the warning over the screen, then the slot's title as
  // the damaged slot 005's (cells of 450 x 110 from (255, 115); the title
  // 43 px in, 13 to 41 down), not as its saved title before.
  const std::vector<std::uint32_t> before = CampRun::Picture((shots / "before.png").string());
  const std::vector<std::uint32_t> warned = CampRun::Picture((shots / "warned.png").string());
  const std::vector<std::uint32_t> after = CampRun::Picture((shots / "after.png").string());
  ASSERT_FALSE(before.empty() || warned.empty() || after.empty()) << log;
  const auto differing = [](const std::vector<std::uint32_t>& a, int ay, const std::vector<std::uint32_t>& b, int by,
                            int x0, int x1, int h) {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = x0; x < x1; ++x)
        n += a[static_cast<std::size_t>(ay + y) * 1280 + x] != b[static_cast<std::size_t>(by + y) * 1280 + x];
    return n;
  };
  EXPECT_GT(differing(warned, 300, after, 300, 440, 840, 120), 2000) << "the warning in the middle";
  // The title's letters (light on the dark cell; the scene shows through
  // the cells, so only the letters are compared).
  const auto letters_differing = [](const std::vector<std::uint32_t>& a, int ay, const std::vector<std::uint32_t>& b,
                                    int by) {
    const auto light = [](std::uint32_t c) { return (c & 0xFF) > 110 && ((c >> 8) & 0xFF) > 110 && ((c >> 16) & 0xFF) > 110; };
    int n = 0;
    for (int y = 0; y < 28; ++y)
      for (int x = 298; x < 420; ++x)
        n += light(a[static_cast<std::size_t>(ay + y) * 1280 + x]) != light(b[static_cast<std::size_t>(by + y) * 1280 + x]);
    return n;
  };
  EXPECT_LT(letters_differing(after, 348, after, 568), 30) << "slot 003 reads as the damaged 005";
  EXPECT_GT(letters_differing(before, 348, after, 348), 150) << "not as its saved title";
}

// A delete the save folder refuses (the folder takes no change): the slot
// stays, the player is warned, and one log line says why.
TEST_F(SaveFilesRun, ADeleteTheFolderRefusesIsToldAndLogged) {
  std::vector<std::uint8_t> whole;
  varune::data::write_game_record(whole);
  ASSERT_NO_FATAL_FAILURE(WriteCampSave(9, "Ten", whole));
  const fs::path folder = SaveFolder();
  // A folder that refuses every change: read-only, and for the super-user
  // immutable as well.
  struct refusing_t {
    fs::path folder;
    bool immutable = false;
    ~refusing_t() {
      if (immutable) set(false);
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    }
    bool set(bool on) {
      const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      if (fd < 0) return false;
      int flags = 0;
      bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
      flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
      ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
      ::close(fd);
      return ok;
    }
  } refusing{folder};
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  if (::geteuid() == 0) {
    refusing.immutable = refusing.set(true);
    if (!refusing.immutable) GTEST_SKIP() << "the folder cannot be made to refuse changes here";
  }
  // The story's save screen; 削除 of its command menu, slot 010, Yes; the
  // warning five seconds, then Return (a shot is the next frame drawn: a
  // few frames pass before the next key).
  const pid_t pid =
      Play("saves", "until demo: save screen opened\nwait 30\nclick 155 652\nwait 20\nclick 930 610\nwait 20\nkey Y\n"
                    "wait 150\nshot warned\nwait 5\nkey Return\nwait 30\nshot closed\nwait 5\n");
  const fs::path shots = Shots();
  EXPECT_TRUE(WaitForLog("play: the script is over", 240s)) << Log();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_FALSE(Has(log, "play: line ")) << log;
  EXPECT_TRUE(fs::exists(folder / "save010.dat"));
  EXPECT_EQ(Count(log, "saveload:DeleteSlot: error. 5 \"" + (folder / "save010.dat").string() + "\""), 1u) << log;
  const std::vector<std::uint32_t> warned = CampRun::Picture((shots / "warned.png").string());
  const std::vector<std::uint32_t> closed = CampRun::Picture((shots / "closed.png").string());
  ASSERT_FALSE(warned.empty() || closed.empty()) << log;
  int differing = 0;
  for (int y = 300; y < 420; ++y)
    for (int x = 440; x < 840; ++x)
      differing += warned[static_cast<std::size_t>(y) * 1280 + x] != closed[static_cast<std::size_t>(y) * 1280 + x];
  EXPECT_GT(differing, 2000) << "the warning in the middle of the screen";
}

}  // namespace

namespace VARUNE_TEST_NS {

// The Escape that closes the window's menu bar goes no further: the camp's
// hub stays (its own Escape leaves it for the shop); the next Escape, with
// the bar closed, is the camp's again.
class MenuBarEscapeRun : public WindowMenuRun {};

TEST_F(MenuBarEscapeRun, TheEscapeClosingTheBarDoesNotLeaveTheCamp) {
  ASSERT_TRUE(StartServer()) << Stderr();
  WriteSettings("varune-settings 1\nREG_DWORD 00000000 ConnectNetwork\n");
  const pid_t pid = StartOnDisplay({{"VARUNE_AUTO_ANSWER", "127=no"}, {"VARUNE_DEMO_START", "camp"}});
  ASSERT_TRUE(WaitForLog("demo: camp\r\n", kPatience + 60s)) << Log() << Stderr();
  ASSERT_TRUE(Xdo("search --name brevane windowfocus --sync")) << "the game's window";
  ASSERT_TRUE(Xdo("mousemove 1270 700"));
  std::this_thread::sleep_for(1s);
  Screen bar;
  for (int attempt = 0; attempt < 4 && bar.pixels.empty(); ++attempt) {
    ASSERT_TRUE(Press("alt"));
    bar = WaitForPixel(1000, 10, kBar, true, 15s);
  }
  ASSERT_FALSE(bar.pixels.empty()) << "the menu bar did not open";
  ASSERT_TRUE(Press("Escape"));
  ASSERT_FALSE(WaitForPixel(1000, 10, kBar, false).pixels.empty()) << "the bar stayed open";
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(Has(Log(), "demo: shop opened")) << "the bar's Escape left the camp: " << Log();
  ASSERT_TRUE(Press("Escape"));
  EXPECT_TRUE(WaitForLog("demo: shop opened true", 60s)) << "the camp hears Escape again: " << Log();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
}

// The same under a window manager, which gives the bar's window no focus:
// the keys come to the game's window, framed where the manager put it (the
// bar is found along the window's top, wherever that lies). The Escape that
// closes the bar still does not leave the camp.
TEST_F(WindowManagerRun, TheEscapeClosingTheMenuBarDoesNotLeaveTheCamp) {
  screen = "1280x800x24";  // room for the frame
  ASSERT_TRUE(StartServer()) << Stderr();
  ASSERT_TRUE(StartWindowManager()) << Stderr();
  WriteSettings("varune-settings 1\nREG_DWORD 00000000 ConnectNetwork\n");
  const pid_t pid = StartOnDisplay({{"VARUNE_AUTO_ANSWER", "127=no"}, {"VARUNE_DEMO_START", "camp"}});
  ASSERT_TRUE(WaitForLog("demo: camp\r\n", kPatience + 60s)) << Log() << Stderr();
  ASSERT_TRUE(Xdo("search --name brevane windowactivate --sync")) << "the game's window";
  ASSERT_TRUE(Xdo("mousemove 1270 790"));
  std::this_thread::sleep_for(2s);
  // True once the bar shows (or not) in the screen's top 120 rows.
  const auto bar = [this](bool shown, std::chrono::seconds patience) {
    for (auto end = testsupport::deadline(patience); std::chrono::steady_clock::now() < end;) {
      const Screen s = Grab();
      bool found = false;
      for (int y = 0; y < 120 && y < s.height && s.width > 1000; ++y) found = found || s.at(1000, y) == kBar;
      if (!s.pixels.empty() && found == shown) return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  };
  bool open = false;
  for (int attempt = 0; attempt < 4 && !open; ++attempt) {
    ASSERT_TRUE(Press("alt"));
    open = bar(true, 15s);
  }
  ASSERT_TRUE(open) << "the menu bar did not open";
  ASSERT_TRUE(Press("Escape"));
  ASSERT_TRUE(bar(false, 60s)) << "the bar stayed open";
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(Has(Log(), "demo: shop opened")) << "the bar's Escape left the camp: " << Log();
  ASSERT_TRUE(Press("Escape"));
  EXPECT_TRUE(WaitForLog("demo: shop opened true", 60s)) << "the camp hears Escape again: " << Log();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
}

}  // namespace

namespace VARUNE_TEST_NS {

// A window size stored as large as the desktop (1280 x 800 on an X server
// of 1280 x 800): the game starts in a window of the standard size, and the
// log says why.
class DesktopSizedWindowRun : public XRun {};

TEST_F(DesktopSizedWindowRun, AStoredWindowAsLargeAsTheScreenStartsAt1280x720) {
  screen = "1280x800x24";
  ASSERT_NO_FATAL_FAILURE(StartDisplay());
  WriteSettings("varune-settings 1\nREG_DWORD 00000000 ConnectNetwork\nREG_DWORD 00050000 ScreenWidth\n"
                "REG_DWORD 20030000 ScreenHeight\nREG_DWORD 00000000 Fullscreen\n");
  const pid_t pid = StartOnDisplay({{"VARUNE_AUTO_ANSWER", "127=no"}});
  ASSERT_TRUE(WaitForLog("demo: top entered at story", kPatience + 60s)) << Log() << Stderr();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_TRUE(Has(log, "display: the stored window size 1280 x 800 does not fit the desktop of 1280 x 800; "
                       "1280 x 720 is used"))
      << log;
  EXPECT_TRUE(Has(log, "Back Buffer:  1280x720")) << log;
}

}  // namespace
