// Resolving file paths by id: the plain case, a fallback chain that tests
// the disk, and the code-page conversion beside it.
#include <benchmark/benchmark.h>

#include "platform/file_path.h"
#include "platform/text.h"

namespace {

void BM_DataPath(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GetFilePath(DataPathTable, 20, "effect_fire01"));
}
BENCHMARK(BM_DataPath);

void BM_DataPathWithFallback(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GetFilePath(DataPathTable, 9, "se002"));
}
BENCHMARK(BM_DataPathWithFallback);

void BM_UserPath(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GetFilePathW(UserPathTable, 1, 7));
}
BENCHMARK(BM_UserPath);

void BM_ShiftJisToWide(benchmark::State& state) {
  const char text[] = "\x8a\x6d\x94\x46\x82\xb5\x82\xdc\x82\xb7\x81\x42 confirm";
  for (auto _ : state) benchmark::DoNotOptimize(MultiByteToWideString(text, -1, 3));
}
BENCHMARK(BM_ShiftJisToWide);

}  // namespace

BENCHMARK_MAIN();
