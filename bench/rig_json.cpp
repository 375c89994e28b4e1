// Parsing a 1 MB motion document made by the model-folder writer, beside
// reading the same file into memory. A motion group is parsed when it first
// starts, so this is a load-time hitch; the goal is 40 MB/s or more.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "rig2d/app/app_allocator.h"
#include "rig2d/framework/rig_json.h"
#include "rig2d/framework/rig_json_readers.h"
#include "tools/common/rig_folder.h"
#include "tools/common/tool_files.h"

namespace {

struct Document {
  std::string path;
  std::string text;
  Document() {
    static rig2d::AppAllocator allocator;
    static rig2d::RigStartUpOptions options{nullptr, rig2d::RigLogLevel_Off};
    rig2d::RigFramework::StartUp(&allocator, &options);
    rig2d::RigFramework::Initialize();
    text = rigfolder::LargeMotion(1 << 20).Write();
    path = (std::filesystem::temp_directory_path() / "varune_bench_rig_motion.json").string();
    toolfiles::WriteAll(path, text.data(), text.size());
  }
  ~Document() { std::remove(path.c_str()); }
};

Document& Doc() {
  static Document doc;
  return doc;
}

void BM_ReadMotionFile(benchmark::State& state) {
  Document& doc = Doc();
  std::string bytes;
  for (auto _ : state) {
    toolfiles::ReadAll(doc.path, &bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doc.text.size()));
}
BENCHMARK(BM_ReadMotionFile)->Unit(benchmark::kMillisecond);

void BM_ParseMotionJson(benchmark::State& state) {
  Document& doc = Doc();
  for (auto _ : state) {
    auto* json = rig2d::Utils::RigJson::Create(reinterpret_cast<const std::uint8_t*>(doc.text.data()), doc.text.size());
    benchmark::DoNotOptimize(json);
    rig2d::Utils::RigJson::Delete(json);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doc.text.size()));
}
BENCHMARK(BM_ParseMotionJson)->Unit(benchmark::kMillisecond);

// The reader as the motion loader uses it: parse, then every segment value.
void BM_ReadMotionSegments(benchmark::State& state) {
  Document& doc = Doc();
  for (auto _ : state) {
    rig2d::RigMotionJson reader(reinterpret_cast<const std::uint8_t*>(doc.text.data()), doc.text.size());
    float sum = 0;
    const int curves = reader.GetMotionCurveCount();
    for (int c = 0; c < curves; ++c) {
      const int n = reader.GetMotionCurveSegmentCount(c);
      for (int p = 0; p < n; ++p) sum += reader.GetMotionCurveSegment(c, p);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doc.text.size()));
}
BENCHMARK(BM_ReadMotionSegments)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
