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
// sides and the median, lowest and highest ratio of the pairs.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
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

// Runs a program (this one in a child mode, or the bare one); the child
// prints its monotonic time at the moment to measure. Returns that time
// minus the spawn time, in seconds, or a negative value on failure.
double ChildSeconds(const std::string& program, const char* mode) {
  char folder_template[] = "/tmp/bench-shell-XXXXXX";
  const char* folder = ::mkdtemp(folder_template);
  if (!folder) return -1;
  const std::string base = folder;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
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
  std::int64_t reported = -1;
  if (rc == 0) {
    char text[64] = {};
    ssize_t n = ::read(pipe_fds[0], text, sizeof text - 1);
    if (n > 0) reported = std::strtoll(text, nullptr, 10);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(pipe_fds[0]);
  std::error_code ignored;
  fs::remove_all(base, ignored);
  return reported < 0 ? -1 : static_cast<double>(reported - start) / 1e9;
}

void Report(std::int64_t at) {
  const char* fd_text = std::getenv("BENCH_SHELL_FD");
  if (!fd_text) std::_Exit(2);
  const int fd = std::atoi(fd_text);
  const std::string text = std::to_string(at);
  if (::write(fd, text.data(), text.size()) < 0) std::_Exit(3);
  std::_Exit(0);
}

// Child: the whole start-up; reports at the first present.
int StartupChild() {
  varune::app::GetFrameEnvironment().presented = [] { Report(MonotonicNs()); };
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
  std::vector<double> game, bare_s, ratio;
  bool game_first = true;
  for (auto _ : state) {
    double g = 0, b = 0;
    if (game_first) {
      g = ChildSeconds(self, "--startup-child");
      b = ChildSeconds(bare, nullptr);
    } else {
      b = ChildSeconds(bare, nullptr);
      g = ChildSeconds(self, "--startup-child");
    }
    game_first = !game_first;
    if (g < 0 || b <= 0) {
      state.SkipWithError("a child reported nothing");
      return;
    }
    game.push_back(g);
    bare_s.push_back(b);
    ratio.push_back(g / b);
    state.SetIterationTime(g);
  }
  state.counters["game_ms"] = Median(game) * 1e3;
  state.counters["bare_ms"] = Median(bare_s) * 1e3;
  state.counters["ratio"] = Median(ratio);
  state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
  state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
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
