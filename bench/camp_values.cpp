// The camp's value helpers beside plain standard-library work of the same
// size: formatting 40 characters into the reference-counted string, and a
// deep copy of 1,000 three-entry table cells.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/variant.h"
#include "vlib/string_format.h"

namespace {

// "Potion x12 (heals 120 HP) at 1500 gold.." : 40 characters.
constexpr const char* kFormat = "%s x%d (heals %d HP) at %d gold..";

// The format and the values as the compiler cannot see them: with constants
// it works out the length of snprintf(nullptr, 0, ...) itself and drops
// the measuring call from the baseline.
struct printf_inputs_t {
  const char* format = kFormat;
  const char* name = "Potion";
  int count = 12, heal = 120, price = 1500;
  printf_inputs_t() {
    benchmark::DoNotOptimize(format);
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(heal);
    benchmark::DoNotOptimize(price);
  }
};

void BM_PrintfString(benchmark::State& state) {
  const printf_inputs_t in;
  for (auto _ : state) {
    varune::basic_string_t<char> text;
    varune::printf_string(text, in.format, in.name, in.count, in.heal, in.price);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_PrintfString);

void BM_SnprintfIntoStdString(benchmark::State& state) {
  const printf_inputs_t in;
  for (auto _ : state) {
    const int n = std::snprintf(nullptr, 0, in.format, in.name, in.count, in.heal, in.price);
    std::string text(static_cast<std::size_t>(n), '\0');
    std::snprintf(text.data(), text.size() + 1, in.format, in.name, in.count, in.heal, in.price);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_SnprintfIntoStdString);

void BM_CopyTableCells(benchmark::State& state) {
  varune::variant_t::array_t rows;
  for (int i = 0; i < 1000; ++i) {
    varune::variant_table_t t;
    t.set("id", varune::variant_t(i));
    t.set("count", varune::variant_t(i % 7));
    t.set("name", varune::variant_t("item"));
    rows.push_back(varune::variant_t::make_table(std::move(t)));
  }
  const varune::variant_t source = varune::variant_t::make_array(std::move(rows));
  for (auto _ : state) {
    varune::variant_t copy = source;
    benchmark::DoNotOptimize(copy.array_value());
  }
}
BENCHMARK(BM_CopyTableCells);

void BM_CopyUnorderedMaps(benchmark::State& state) {
  struct value_t {
    long long number;
    std::string text;
  };
  std::vector<std::unordered_map<std::string, value_t>> rows;
  for (int i = 0; i < 1000; ++i) rows.push_back({{"id", {i, {}}}, {"count", {i % 7, {}}}, {"name", {0, "item"}}});
  for (auto _ : state) {
    auto copy = rows;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyUnorderedMaps);

}  // namespace

BENCHMARK_MAIN();
