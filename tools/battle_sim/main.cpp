// battle_sim: runs a battle script headless against the recording
// presentation and prints a frame transcript.
//
//   battle_sim [--frames N] [--keys FILE] [--orders SCENARIO] SCRIPT
//   battle_sim --resolve SCENARIO
//   battle_sim --floor [--seed N] [--steps N] [--reversed-heap] SCENARIO
//   battle_sim --battle [--seed N] [--steps N] SCENARIO
//   battle_sim --bridges SCENARIO COMMANDS
//   battle_sim --presentation real [--seed N] [--steps N] [--render DIR|--goldens [--at LIST]] SCENARIO
//   battle_sim --presentation real --battle|--bridges ...
//   battle_sim --ai-soak SEED
//   battle_sim --ai-soak-summary N
//
// --resolve runs the uses of a resolution scenario (tests/support/
// resolve_sim.h) and prints their orders and the units' state.
// --floor runs a generated-floor scenario (tests/support/floor_sim.h):
// the floor and the battle from the seed (the scenario's, or N), the party
// and the initial enemies, then the scripted steps, whose orders the order
// player plays onto the recording presentation. --reversed-heap turns the
// heap's free blocks around first: the dump must not change.
// --battle runs whole unit steps on a generated floor (tests/support/
// step_sim.h): the NPCs are the scripted AI's; the transcript is the
// order dump of each step.
// --bridges makes the battle scene over such a floor and runs a command
// file against it: the step bridges called directly, keys and buttons
// pressed (tests/support/bridge_sim.h).
// --presentation real runs a generated-floor scenario as --floor does, but
// the recording presentation passes every call on to the real one, whose
// scene steps at 1/60 s after each step until both containers ran out; the
// calls are listed with their parents, and each step's frame count.
// --render draws chosen frames of that run on the OpenGL device headless
// at 1280 x 720 and writes them as DIR/battle-<frame>.png; --at lists the
// frames, by number or "last" (default 1,120,600,last). Frames past the
// run's end are named on standard error and not written. --goldens draws
// them in the same way and compares each with the test suite's golden
// image tests/data/interface/golden/battle-<frame>.png (2 per channel):
// exit status 1 when one differs, its message on standard error.
// Before --battle or --bridges it makes those runs forward their calls to
// the real presentation too; their order lines stay what they were.
// --ai-soak plays one battle of the AI soak (tests/support/ai_soak.h) to
// its end and prints each turn's decisions and verdicts, then its summary
// line; --ai-soak-summary prints the summary lines of the soak's first N
// seeds.
// --orders hands a named order scenario ("two_orders", "short_orders",
// "battle_step") to the order player after the script ran; the transcript
// ends with the commands' start times.
//
// Exit status 0 when the script ran, 1 when it failed (the error goes to
// standard error after the transcript), 2 for bad arguments.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "interface/act/order_link.h"
#include "tests/support/ai_soak.h"
#include "tests/support/battle_frames.h"
#include "tests/support/battle_sim.h"
#include "tests/support/bridge_sim.h"
#include "tests/support/floor_sim.h"
#include "tests/support/golden_image.h"
#include "tests/support/resolve_sim.h"
#include "tests/support/step_sim.h"

namespace {

// --presentation real was given.
bool real_presentation = false;

bool read_file(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return true;
}

int usage() {
  std::cerr << "usage: battle_sim [--frames N] [--keys FILE] [--orders SCENARIO] SCRIPT\n"
               "       battle_sim --resolve SCENARIO\n"
               "       battle_sim --floor [--seed N] [--steps N] [--reversed-heap] SCENARIO\n"
               "       battle_sim --battle [--seed N] [--steps N] SCENARIO\n"
               "       battle_sim --bridges SCENARIO COMMANDS\n"
               "       battle_sim --presentation real [--seed N] [--steps N] [--render DIR|--goldens [--at LIST]]\n"
               "                  SCENARIO\n"
               "       battle_sim --presentation real --battle|--bridges ...\n"
               "       battle_sim --ai-soak SEED\n"
               "       battle_sim --ai-soak-summary N\n";
  return 2;
}

bool read_count(const char* text, long limit, long& out) {
  char* end = nullptr;
  out = std::strtol(text, &end, 0);
  return end && *end == '\0' && out >= 0 && out <= limit;
}

// The arguments of the generated-floor modes: --seed, --steps, (--floor
// only) --reversed-heap and the scenario file, read into `scenario`. The
// exit code on an error, else -1.
struct floor_args_t {
  std::optional<std::uint32_t> seed;
  std::optional<std::int32_t> steps;
  bool reversed_heap = false;
  std::string scenario;
  // --render and --at (the real presentation only).
  std::string render_dir;
  bool goldens = false;
  std::set<std::int32_t> at{1, 120, 600};
  bool at_last = true;
  bool at_given = false;
};

// "1,120,last": frame numbers (from 1) and "last".
bool read_frame_list(const std::string& text, floor_args_t& args) {
  args.at.clear();
  args.at_last = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    long value = 0;
    if (item == "last") {
      args.at_last = true;
    } else if (read_count(item.c_str(), 1000000, value) && value > 0) {
      args.at.insert(static_cast<std::int32_t>(value));
    } else {
      return false;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}
int read_floor_args(int argc, char** argv, bool with_reversed_heap, floor_args_t& args, int first = 2,
                    bool with_render = false) {
  std::string path;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    long value = 0;
    if (arg == "--seed" && i + 1 < argc) {
      if (!read_count(argv[++i], 0xFFFFFFFFl, value)) return usage();
      args.seed = static_cast<std::uint32_t>(value);
    } else if (arg == "--steps" && i + 1 < argc) {
      if (!read_count(argv[++i], 1000000, value)) return usage();
      args.steps = static_cast<std::int32_t>(value);
    } else if (with_reversed_heap && arg == "--reversed-heap") {
      args.reversed_heap = true;
    } else if (with_render && arg == "--render" && i + 1 < argc) {
      args.render_dir = argv[++i];
    } else if (with_render && arg == "--goldens") {
      args.goldens = true;
    } else if (with_render && arg == "--at" && i + 1 < argc) {
      if (!read_frame_list(argv[++i], args)) return usage();
      args.at_given = true;
    } else if (!arg.empty() && arg[0] != '-' && path.empty()) {
      path = arg;
    } else {
      return usage();
    }
  }
  if (path.empty()) return usage();
  if ((args.at_given && args.render_dir.empty() && !args.goldens) || (args.goldens && !args.render_dir.empty()))
    return usage();
  if (!read_file(path, args.scenario)) {
    std::cerr << "battle_sim: cannot read the scenario " << path << "\n";
    return 2;
  }
  return -1;
}

// Prints a run's transcript; 1 with its error when it failed.
int report(const std::string& transcript, bool ok, const std::string& error) {
  std::cout << transcript;
  if (!ok) {
    std::cerr << "battle_sim: " << error << "\n";
    return 1;
  }
  return 0;
}

int run_floor(int argc, char** argv) {
  floor_args_t args;
  if (const int code = read_floor_args(argc, argv, true, args); code >= 0) return code;
  testsupport::floor_sim_options_t options;
  options.scenario = std::move(args.scenario);
  options.seed = args.seed;
  options.steps = args.steps;
  options.reversed_heap = args.reversed_heap;
  options.link = std::make_shared<varune::battle::act::order_link_t>();
  const testsupport::floor_sim_result_t result = testsupport::run_floor_sim(options);
  return report(result.transcript, result.ok, result.error);
}

int run_presentation(int argc, char** argv) {
  floor_args_t args;
  if (const int code = read_floor_args(argc, argv, false, args, 1, true); code >= 0) return code;
  testsupport::floor_sim_options_t options;
  options.scenario = std::move(args.scenario);
  options.seed = args.seed;
  options.steps = args.steps;
  options.link = std::make_shared<varune::battle::act::order_link_t>();
  options.real_presentation = true;
  if (args.render_dir.empty() && !args.goldens) {
    const testsupport::floor_sim_result_t result = testsupport::run_floor_sim(options);
    return report(result.transcript, result.ok, result.error);
  }
  testsupport::battle_frames_options_t frames;
  frames.wanted = args.at;
  frames.with_last = args.at_last;
  const testsupport::battle_frames_result_t drawn = testsupport::run_battle_frames(std::move(options), frames);
  if (!drawn.error.empty()) {
    std::cout << drawn.run.transcript;
    std::cerr << "battle_sim: " << drawn.error << "\n";
    return 1;
  }
  for (const std::int32_t frame : args.at) {
    if (frame > drawn.run.frames)
      std::cerr << "battle_sim: frame " << frame << " is past the run's " << drawn.run.frames << " frames\n";
  }
  if (args.goldens) {
    bool same = true;
    for (const testsupport::battle_frame_t& f : drawn.frames) {
      const ::testing::AssertionResult match = testsupport::MatchesGolden(
          "data/interface/golden/battle-" + std::to_string(f.frame), f.pixels, f.width, f.height);
      if (!match) {
        std::cerr << "battle_sim: frame " << f.frame << ": " << match.message() << "\n";
        same = false;
      }
    }
    const int code = report(drawn.run.transcript, drawn.run.ok, drawn.run.error);
    return code != 0 ? code : (same ? 0 : 1);
  }
  std::string error;
  if (!testsupport::write_battle_frames(args.render_dir, drawn.frames, error)) {
    std::cout << drawn.run.transcript;
    std::cerr << "battle_sim: " << error << "\n";
    return 1;
  }
  return report(drawn.run.transcript, drawn.run.ok, drawn.run.error);
}

int run_battle(int argc, char** argv) {
  floor_args_t args;
  if (const int code = read_floor_args(argc, argv, false, args); code >= 0) return code;
  testsupport::step_sim_options_t options;
  options.scenario = std::move(args.scenario);
  options.seed = args.seed;
  options.steps = args.steps;
  options.real_presentation = real_presentation;
  const testsupport::step_sim_result_t result = testsupport::run_step_sim(options);
  return report(result.transcript, result.ok, result.error);
}

int run_bridges(int argc, char** argv) {
  if (argc != 4) return usage();
  testsupport::bridge_sim_options_t options;
  options.real_presentation = real_presentation;
  if (!read_file(argv[2], options.scenario) || !read_file(argv[3], options.commands)) {
    std::cerr << "battle_sim: cannot read " << argv[2] << " or " << argv[3] << "\n";
    return 2;
  }
  const testsupport::bridge_sim_result_t result = testsupport::run_bridge_sim(options);
  return report(result.transcript, result.ok, result.error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--presentation") {
    if (std::string(argv[2]) != "real") return usage();
    real_presentation = true;
    argv += 2;
    argc -= 2;
    if (argc < 2 || (std::string(argv[1]) != "--battle" && std::string(argv[1]) != "--bridges"))
      return run_presentation(argc, argv);
  }
  if (argc == 3 && (std::string(argv[1]) == "--ai-soak" || std::string(argv[1]) == "--ai-soak-summary")) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(argv[2], &end, 10);
    if (!end || *end != '\0' || n > 0xFFFFFFFFul) return usage();
    bool ok = true;
    std::string error;
    if (std::string(argv[1]) == "--ai-soak") {
      const testsupport::ai_soak_battle_t b = testsupport::run_ai_soak_battle(static_cast<std::uint32_t>(n), true);
      std::cout << b.transcript << testsupport::ai_soak_line(b) << "\n";
      ok = b.error.empty();
      error = b.error;
    } else {
      const std::vector<std::uint32_t>& seeds = testsupport::ai_soak_seeds();
      for (std::size_t i = 0; i < seeds.size() && i < n; ++i) {
        const testsupport::ai_soak_battle_t b = testsupport::run_ai_soak_battle(seeds[i], false);
        std::cout << testsupport::ai_soak_line(b) << std::endl;
        if (!b.error.empty() && ok) {
          ok = false;
          error = b.error;
        }
      }
    }
    if (!ok) std::cerr << "battle_sim: " << error << "\n";
    return ok ? 0 : 1;
  }
  if (argc >= 2 && std::string(argv[1]) == "--floor") return run_floor(argc, argv);
  if (argc >= 2 && std::string(argv[1]) == "--battle") return run_battle(argc, argv);
  if (argc >= 2 && std::string(argv[1]) == "--bridges") return run_bridges(argc, argv);
  if (argc == 3 && std::string(argv[1]) == "--resolve") {
    std::string scenario;
    if (!read_file(argv[2], scenario)) {
      std::cerr << "battle_sim: cannot read the scenario " << argv[2] << "\n";
      return 2;
    }
    const testsupport::resolve_sim_result_t result = testsupport::run_resolve_sim(scenario);
    return report(result.transcript, result.ok, result.error);
  }
  testsupport::battle_sim_options_t options;
  std::string script_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--frames" && i + 1 < argc) {
      char* end = nullptr;
      const long frames = std::strtol(argv[++i], &end, 10);
      if (!end || *end != '\0' || frames < 0 || frames > 100000) return usage();
      options.frames = static_cast<std::int32_t>(frames);
    } else if (arg == "--keys" && i + 1 < argc) {
      if (!read_file(argv[++i], options.keys)) {
        std::cerr << "battle_sim: cannot read the key file " << argv[i] << "\n";
        return 2;
      }
    } else if (arg == "--orders" && i + 1 < argc) {
      options.orders = argv[++i];
      options.link = std::make_shared<varune::battle::act::order_link_t>();
    } else if (!arg.empty() && arg[0] != '-' && script_path.empty()) {
      script_path = arg;
    } else {
      return usage();
    }
  }
  if (script_path.empty()) return usage();
  if (!read_file(script_path, options.script)) {
    std::cerr << "battle_sim: cannot read the script " << script_path << "\n";
    return 2;
  }
  const std::size_t slash = script_path.find_last_of('/');
  options.script_name = slash == std::string::npos ? script_path : script_path.substr(slash + 1);
  const testsupport::battle_sim_result_t result = testsupport::run_battle_sim(options);
  std::cout << result.transcript;
  if (!result.ok) {
    std::cerr << "battle_sim: " << result.error << "\n";
    return 1;
  }
  return 0;
}
