// Stand-alone driver for fuzz targets when libFuzzer is not used: feeds the
// target files given on the command line, then seeded random inputs built from
// random bytes, truncations and byte flips of those files and of earlier
// inputs. Usage: fuzz_<name> [--runs=N] [--seed=S] [files...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Each target gives a few valid inputs to start from.
std::vector<std::vector<std::uint8_t>> FuzzSeeds();

namespace {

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
  LLVMFuzzerTestOneInput(copy, input.size());
  std::free(copy);
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 10000;
  std::vector<std::vector<std::uint8_t>> corpus;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0) {
      runs = std::strtol(argv[i] + 7, nullptr, 10);
    } else if (std::strncmp(argv[i], "--seed=", 7) == 0) {
      g_state ^= std::strtoull(argv[i] + 7, nullptr, 10) * 0x2545F4914F6CDD1Dull;
      if (g_state == 0) g_state = 1;
    } else {
      std::ifstream in(argv[i], std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  for (const auto& c : corpus) run(c);
  for (auto& s : FuzzSeeds()) corpus.push_back(std::move(s));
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
