// The shell: the frame step's own cost per frame (an empty screen on the
// process stack, no scene drawing: on the null device with a script frame,
// so that only the shell works; on headless GL with the black clear and the
// present of a frame without scripts), and the start-up from process start
// to the first presented frame on the demo data, measured beside a bare
// program that does what that frame needs of the system and no more.
//
// The start-up runs fresh processes: the game is this program in a child
// mode; the bare side is bare_first_frame beside it, a small program that
// opens the same window and context, compiles one shader and presents one
// textured quad. Both get SDL_VIDEODRIVER=offscreen unless a driver is set,
// SDL_AUDIODRIVER=dummy, empty settings and user folders and
// VARUNE_AUTO_ANSWER=yes, and report CLOCK_MONOTONIC at their first
// present; the time is from just before posix_spawn. Each iteration is one
// pair, the game and the bare program, in alternating order, so that both
// sides meet the same machine load; the counters give the medians of both
// sides and the median, lowest and highest ratio of the pairs, and the
// game's time to its title (the first present after "demo: title shown" in
// its log, which the child watches as it is written) with its median ratio
// to the game's first present. Beside them, the medians of the steps on the
// way: the time of a few log lines (the device, the first script, the
// prologue, the title's data, the title's line) and the presents made
// before the title's.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame.h"
#include "app/services.h"
#include "app/startup.h"
#include "platform/log.h"
#include "platform/log_watch.h"
#include "platform/process.h"
#include "render/d3d_app.h"
#include "render/shell_values.h"
#include "sys/gfx/direct3d.h"
#include "sys/headless.h"
#include "tests/support/present_params.h"

namespace {

namespace fs = std::filesystem;

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// --- The frame step in this process ---

class EmptyScreen : public CProcess {
 public:
  EmptyScreen() : CProcess("Game") {}
};

// A script frame on the runner: the top screen draws (nothing) instead of
// the black clear.
class ScriptFrame : public varune::app::ScriptHostService {
 public:
  bool has_frame() override { return true; }
};

void FrameStep(benchmark::State& state, sys::gfx::Backend backend, bool script_frame) {
  LogSetPath(L"");
  sys::gfx::SelectBackend(backend);
  sys::gfx::SetCallRecording(false);
  MainWindowHandle = nullptr;
  if (!D3DApplication::Create(false)) {
    state.SkipWithError("no Direct3D object");
    return;
  }
  D3DPRESENT_PARAMETERS p = testsupport::WindowedPresent(D3DFMT_D24S8);
  p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  if (FAILED(g_d3dApp->SetDevice(&p, D3DDEVTYPE_HAL))) {
    state.SkipWithError("no device");
    return;
  }
  using namespace varune::app;
  GetFrameState() = FrameState{};
  double now = 1.0;
  FrameEnvironment& env = GetFrameEnvironment();
  env.clock = [&now] { return now; };
  env.sleep = [](std::uint32_t) {};
  env.window_minimised = [] { return false; };
  env.window_visible = [] { return true; };
  env.get_cursor = [](int*, int*) { return false; };
  env.set_cursor = [](int, int) {};
  ScriptFrame frame;
  if (script_frame) services().script = &frame;
  EmptyScreen screen;
  for (auto _ : state) {
    now += 1.0 / 60;
    RunFrame(1);
  }
  state.SetItemsProcessed(state.iterations());
  ResetServices();
  GetFrameEnvironment() = DefaultFrameEnvironment();
  g_d3dApp->Destroy();
  g_d3dApp = nullptr;
}

// The shell's own work: the null device records nothing and draws nothing.
void BM_FrameStepNullDevice(benchmark::State& state) { FrameStep(state, sys::gfx::Backend::Null, true); }
// An empty frame as the player gets it before any scene: clear to black, present.
void BM_FrameStepHeadlessGlBlackFrame(benchmark::State& state) {
  FrameStep(state, sys::gfx::Backend::OpenGL, false);
}
BENCHMARK(BM_FrameStepNullDevice);
BENCHMARK(BM_FrameStepHeadlessGlBlackFrame);

// --- Fresh processes ---

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// Log lines of the start-up's steps, in the order they come, with the
// counters' names; the last is the title.
struct StartupMark {
  const char* text;
  const char* counter;
};
constexpr StartupMark kMarks[] = {
    {"[Direct3D]", "device_ms"},
    {"demo: top loaded", "first_script_ms"},
    {"demo: story prologue set", "prologue_ms"},
    {"demo: title data loaded", "title_data_ms"},
    {"demo: title shown", "title_line_ms"},
};
constexpr int kMarkCount = static_cast<int>(std::size(kMarks));
constexpr int kTitleMark = kMarkCount - 1;

// What a child reported: seconds from its spawn to its first present and,
// for the game, to each mark and to the title's present, with the presents
// made before that one; negative when missing.
struct ChildTimes {
  double present = -1;
  double marks[kMarkCount] = {-1, -1, -1, -1, -1};
  double title = -1;
  int presents_before_title = -1;
};

// Runs a program (this one in a child mode, or the bare one); the child
// prints its monotonic time at the first present, the game also "M", a
// mark's index and its time at each mark, and at the first present after
// the title's line "T", its time, and the presents before it. With `title`,
// waits for that (at most 60 s).
ChildTimes ChildSeconds(const std::string& program, const char* mode, bool title = false) {
  ChildTimes out;
  char folder_template[] = "/tmp/bench-shell-XXXXXX";
  const char* folder = ::mkdtemp(folder_template);
  if (!folder) return out;
  const std::string base = folder;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return out;
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    if (kv.rfind("VARUNE_", 0) == 0 || kv.rfind("XDG_RUNTIME_DIR=", 0) == 0) continue;
    env_strings.push_back(kv);
  }
  if (!std::getenv("SDL_VIDEODRIVER")) env_strings.push_back("SDL_VIDEODRIVER=offscreen");
  env_strings.push_back("SDL_AUDIODRIVER=dummy");
  env_strings.push_back("VARUNE_CONFIG_DIR=" + base + "/config");
  env_strings.push_back("VARUNE_USER_DIR=" + base + "/user");
  env_strings.push_back("XDG_RUNTIME_DIR=" + base);
  env_strings.push_back("VARUNE_AUTO_ANSWER=yes");
  env_strings.push_back("BENCH_SHELL_FD=" + std::to_string(pipe_fds[1]));
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string path = program;
  std::string child_mode = mode ? mode : "";
  std::vector<char*> argv{path.data()};
  if (mode) argv.push_back(child_mode.data());
  argv.push_back(nullptr);
  const std::int64_t start = MonotonicNs();
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data());
  ::close(pipe_fds[1]);
  if (rc == 0) {
    std::string text;
    const std::int64_t limit = start + 60'000'000'000LL;
    for (;;) {
      const std::size_t line_end = text.find('\n');
      const bool have_present = out.present >= 0;
      if (have_present && (!title || out.title >= 0)) break;
      if (line_end == std::string::npos) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        const int left_ms = static_cast<int>((limit - MonotonicNs()) / 1'000'000);
        if (left_ms <= 0 || ::poll(&p, 1, left_ms) <= 0) break;
        char chunk[128];
        const ssize_t n = ::read(pipe_fds[0], chunk, sizeof chunk);
        if (n <= 0) {
          // The bare program's line has no end.
          if (text.empty()) break;
          text += '\n';
          continue;
        }
        text.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      const std::string line = text.substr(0, line_end);
      text.erase(0, line_end + 1);
      const auto seconds = [start](const char* ns) {
        return static_cast<double>(std::strtoll(ns, nullptr, 10) - start) / 1e9;
      };
      if (!line.empty() && line[0] == 'M') {
        char* rest = nullptr;
        const long index = std::strtol(line.c_str() + 1, &rest, 10);
        if (index >= 0 && index < kMarkCount) out.marks[index] = seconds(rest);
      } else if (!line.empty() && line[0] == 'T') {
        out.title = seconds(line.c_str() + 1);
        const std::size_t space = line.find(' ');
        if (space != std::string::npos) out.presents_before_title = std::atoi(line.c_str() + space + 1);
      } else {
        out.present = seconds(line.c_str());
      }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(pipe_fds[0]);
  std::error_code ignored;
  fs::remove_all(base, ignored);
  return out;
}

void Write(const std::string& text) {
  const char* fd_text = std::getenv("BENCH_SHELL_FD");
  if (!fd_text) std::_Exit(2);
  if (::write(std::atoi(fd_text), text.data(), text.size()) < 0) std::_Exit(3);
}

std::atomic<int> g_presents{0};
std::atomic<bool> g_title_line{false};

// Sees each text as the log writes it: reports the marks' times, the first
// time each comes.
void WatchLog(const wchar_t* text) {
  static bool seen[kMarkCount] = {};
  const std::wstring_view view(text);
  for (int i = 0; i < kMarkCount; ++i) {
    if (seen[i]) continue;
    const std::string mark = kMarks[i].text;
    if (view.find(std::wstring(mark.begin(), mark.end())) == std::wstring_view::npos) continue;
    seen[i] = true;
    Write("M" + std::to_string(i) + " " + std::to_string(MonotonicNs()) + "\n");
    if (i == kTitleMark) g_title_line = true;
  }
}

// Child: the whole start-up; reports at the first present, at the marks and
// at the first present that shows the title, then ends.
int StartupChild() {
  LogSetWatch(&WatchLog);
  varune::app::GetFrameEnvironment().presented = [] {
    const std::string now = std::to_string(MonotonicNs());
    const int before = g_presents.fetch_add(1);
    if (before == 0) Write(now + "\n");
    if (g_title_line) {
      Write("T" + now + " " + std::to_string(before) + "\n");
      std::_Exit(0);
    }
  };
  return varune::app::WinMain();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Manual time: the game's start-up of each pair.
void BM_StartupBesideBareProgram(benchmark::State& state) {
  const std::string self = SelfPath();
  const std::string bare = (fs::path(self).parent_path() / "bare_first_frame").string();
  std::vector<double> game, bare_s, ratio, title, title_ratio, presents;
  std::vector<double> marks[kMarkCount];
  bool game_first = true;
  for (auto _ : state) {
    ChildTimes g, b;
    if (game_first) {
      g = ChildSeconds(self, "--startup-child", true);
      b = ChildSeconds(bare, nullptr);
    } else {
      b = ChildSeconds(bare, nullptr);
      g = ChildSeconds(self, "--startup-child", true);
    }
    game_first = !game_first;
    if (g.present < 0 || g.title < 0 || b.present <= 0) {
      state.SkipWithError("a child reported nothing");
      return;
    }
    game.push_back(g.present);
    bare_s.push_back(b.present);
    ratio.push_back(g.present / b.present);
    for (int i = 0; i < kMarkCount; ++i) {
      if (g.marks[i] >= 0) marks[i].push_back(g.marks[i]);
    }
    title.push_back(g.title);
    title_ratio.push_back(g.title / g.present);
    presents.push_back(g.presents_before_title);
    state.SetIterationTime(g.present);
  }
  state.counters["game_ms"] = Median(game) * 1e3;
  state.counters["bare_ms"] = Median(bare_s) * 1e3;
  state.counters["ratio"] = Median(ratio);
  state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
  state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
  // The title beside the game's own first present, and the steps on the
  // way (a mark some start did not log is left out).
  for (int i = 0; i < kMarkCount; ++i) {
    if (!marks[i].empty()) state.counters[kMarks[i].counter] = Median(marks[i]) * 1e3;
  }
  state.counters["title_ms"] = Median(title) * 1e3;
  state.counters["title_to_present"] = Median(title_ratio);
  state.counters["presents_before_title"] = Median(presents);
}
BENCHMARK(BM_StartupBesideBareProgram)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--startup-child") == 0) return StartupChild();
  if (!std::getenv("SDL_VIDEODRIVER")) ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
  sys::KeepGlDriverLoaded();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
