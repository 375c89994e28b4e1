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
// game's time to its title ("demo: title shown" in its log, which a thread
// of the child watches) with its median ratio to the game's first present.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/frame.h"
#include "app/services.h"
#include "app/startup.h"
#include "platform/log.h"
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

// What a child reported: seconds from its spawn to its first present and,
// for the game, to the title ("demo: title shown" in its log); negative
// when missing.
struct ChildTimes {
  double present = -1;
  double title = -1;
};

// Runs a program (this one in a child mode, or the bare one); the child
// prints its monotonic time at the first present, the game then "T" and
// its time at the title. With `title`, waits for that (at most 60 s).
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
      const bool is_title = !line.empty() && line[0] == 'T';
      const double seconds =
          static_cast<double>(std::strtoll(line.c_str() + (is_title ? 1 : 0), nullptr, 10) - start) / 1e9;
      (is_title ? out.title : out.present) = seconds;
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

// Watches the game's log for the title's line; reports its time and ends
// the process.
void WatchForTitle() {
  std::thread([] {
    // The log is UTF-16 (little-endian).
    std::string needle;
    for (const char c : std::string("demo: title shown")) needle += {c, '\0'};
    std::string seen;
    std::size_t read = 0;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      const std::wstring path = LogCurrentPath();
      if (path.empty()) continue;
      std::ifstream log(fs::path(path), std::ios::binary);
      if (!log) continue;
      log.seekg(static_cast<std::streamoff>(read));
      std::string more((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
      read += more.size();
      seen += more;
      if (seen.find(needle) != std::string::npos) {
        Write("T" + std::to_string(MonotonicNs()) + "\n");
        std::_Exit(0);
      }
      if (seen.size() > 4096) seen.erase(0, seen.size() - 64);
    }
  }).detach();
}

// Child: the whole start-up; reports at the first present and at the title.
int StartupChild() {
  WatchForTitle();
  varune::app::GetFrameEnvironment().presented = [] {
    static bool once = false;
    if (once) return;
    once = true;
    Write(std::to_string(MonotonicNs()) + "\n");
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
  std::vector<double> game, bare_s, ratio, title, title_ratio;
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
    title.push_back(g.title);
    title_ratio.push_back(g.title / g.present);
    state.SetIterationTime(g.present);
  }
  state.counters["game_ms"] = Median(game) * 1e3;
  state.counters["bare_ms"] = Median(bare_s) * 1e3;
  state.counters["ratio"] = Median(ratio);
  state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
  state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
  // The title beside the game's own first present.
  state.counters["title_ms"] = Median(title) * 1e3;
  state.counters["title_to_present"] = Median(title_ratio);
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
