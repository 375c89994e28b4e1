// Stand-alone driver for fuzz targets when libFuzzer is not used: feeds the
// target the files given on the command line (a folder stands for every file
// in it), then seeded random inputs built from random bytes, truncations and
// byte flips of those files, of the target's seeds and of earlier inputs.
// All targets are linked into one program; its name (bin/fuzz_<name> links
// to it) or its first argument picks the target.
// Usage: fuzz_<name> [--runs=N] [--seed=S] [files or folders...]
//        fuzz_<name> --write-seeds=FOLDER   (writes the seeds as seed-N files)
//        fuzz_all <name> [the same options]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fuzz/driver/fuzz_table.h"

namespace {

// The target of this run: its entry point, and a few valid inputs it gives
// to start from.
const FuzzTarget* g_target = nullptr;

std::uint64_t g_state = 0x9E3779B97F4A7C15ull;
std::uint64_t next() {
  g_state ^= g_state << 13;
  g_state ^= g_state >> 7;
  g_state ^= g_state << 17;
  return g_state;
}

void run(const std::vector<std::uint8_t>& input) {
  // Exact-size heap copy so that AddressSanitizer sees any over-read.
  std::uint8_t* copy = static_cast<std::uint8_t*>(std::malloc(input.size() ? input.size() : 1));
  if (!input.empty()) std::memcpy(copy, input.data(), input.size());
  g_target->one(copy, input.size());
  std::free(copy);
}

// The file itself, or every file of a folder in name order.
std::set<std::filesystem::path> files_of(const char* arg) {
  std::set<std::filesystem::path> files;
  std::error_code ec;
  if (std::filesystem::is_directory(arg, ec)) {
    for (const auto& e : std::filesystem::directory_iterator(arg, ec))
      if (e.is_regular_file(ec)) files.insert(e.path());
  } else {
    files.insert(arg);
  }
  return files;
}

int write_seeds(const char* folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  int n = 0;
  for (const auto& seed : g_target->seeds()) {
    std::ofstream out(std::filesystem::path(folder) / ("seed-" + std::to_string(++n)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    if (!out) {
      std::fprintf(stderr, "fuzz: cannot write into %s\n", folder);
      return 1;
    }
  }
  std::printf("fuzz: %d seeds written to %s\n", n, folder);
  return 0;
}

const FuzzTarget* find_target(const std::string& name) {
  for (const FuzzTarget& t : FuzzTargets())
    if (name == t.name) return &t;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const std::string program = std::filesystem::path(argc > 0 ? argv[0] : "").filename().string();
  if (program.rfind("fuzz_", 0) == 0) g_target = find_target(program.substr(5));
  if (!g_target && argc > 1 && argv[1][0] != '-') {
    g_target = find_target(argv[1]);
    first = 2;
  }
  if (!g_target) {
    std::fprintf(stderr, "fuzz: name a target (fuzz_all <target> ...); the targets are:");
    for (const FuzzTarget& t : FuzzTargets()) std::fprintf(stderr, " %s", t.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  long runs = 10000;
  std::vector<std::vector<std::uint8_t>> corpus;
  for (int i = first; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0) {
      runs = std::strtol(argv[i] + 7, nullptr, 10);
    } else if (std::strncmp(argv[i], "--seed=", 7) == 0) {
      g_state ^= std::strtoull(argv[i] + 7, nullptr, 10) * 0x2545F4914F6CDD1Dull;
      if (g_state == 0) g_state = 1;
    } else if (std::strncmp(argv[i], "--write-seeds=", 14) == 0) {
      return write_seeds(argv[i] + 14);
    } else {
      for (const auto& path : files_of(argv[i])) {
        std::ifstream in(path, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    }
  }
  for (const auto& c : corpus) run(c);
  for (auto& s : g_target->seeds()) corpus.push_back(std::move(s));
  for (long r = 0; r < runs; ++r) {
    std::vector<std::uint8_t> input;
    std::uint64_t mode = next() % 4;
    if (corpus.empty() || mode == 0) {
      input.resize(next() % 64);
      for (auto& b : input) b = static_cast<std::uint8_t>(next());
    } else {
      input = corpus[next() % corpus.size()];
      if (mode == 1 && !input.empty()) {
        input.resize(next() % input.size());  // truncation
      } else {
        std::size_t flips = 1 + next() % 4;
        for (std::size_t f = 0; f < flips && !input.empty(); ++f)
          input[next() % input.size()] = static_cast<std::uint8_t>(next());
        if (mode == 3 && corpus.size() < 4096) corpus.push_back(input);
      }
    }
    run(input);
  }
  std::printf("fuzz: %ld random inputs, no fault\n", runs);
  return 0;
}
