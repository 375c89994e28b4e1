// Archive mount, lookup and read rates, and "ZF" blobs beside plain zlib.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/zf.h"
#include "sys/file.h"
#include "tools/common/pak_build.h"

namespace {

constexpr int kTop = 10, kSub = 10, kFiles = 100;  // 10,000 files in three levels
constexpr int kEntries = kTop * kSub * kFiles;

std::string SmallFile(int i) {
  std::string s = "entry " + std::to_string(i) + ":";
  for (int k = 0; k < 8 + i % 24; ++k) s += " v" + std::to_string((i * 7919 + k * 104729) % 100003);
  return s;
}

std::wstring Name(int t, int s, int f) {
  return L"dir" + std::to_wstring(t) + L"\\sub" + std::to_wstring(s) + L"\\file" + std::to_wstring(f) + L".dat";
}

struct Fixture {
  std::wstring path;
  std::vector<std::wstring> names;
  std::vector<std::uint32_t> sizes;
  Fixture() {
    using pakbuild::Entry;
    std::vector<Entry> top;
    for (int t = 0; t < kTop; ++t) {
      std::vector<Entry> subs;
      for (int s = 0; s < kSub; ++s) {
        std::vector<Entry> files;
        for (int f = 0; f < kFiles; ++f) {
          int i = (t * kSub + s) * kFiles + f;
          files.push_back(Entry::File("file" + std::to_string(f) + ".dat", SmallFile(i), 1000 + i));
          names.push_back(Name(t, s, f));
          sizes.push_back(static_cast<std::uint32_t>(SmallFile(i).size()));
        }
        subs.push_back(Entry::Folder("sub" + std::to_string(s), std::move(files)));
      }
      top.push_back(Entry::Folder("dir" + std::to_string(t), std::move(subs)));
    }
    std::string bytes = pakbuild::Build(top);
    path = sys::TempFolder() + L"/bench_archive.pak";
    sys::File out;
    out.Open(path, sys::FileMode::CreateAlways);
    out.Write(bytes.data(), bytes.size());
  }
};

std::unique_ptr<Fixture> g_archive;

const Fixture& Archive() {
  if (!g_archive) g_archive = std::make_unique<Fixture>();
  return *g_archive;
}

void BM_ArchiveMount(benchmark::State& state) {
  const Fixture& f = Archive();
  for (auto _ : state) {
    if (!OpenArchive(f.path)) state.SkipWithError("mount failed");
    state.PauseTiming();
    CloseArchives();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ArchiveMount)->Unit(benchmark::kMillisecond)->UseRealTime();  // the merge runs on the loader thread

void BM_ArchiveLookup(benchmark::State& state) {
  const Fixture& f = Archive();
  OpenArchive(f.path);
  FileFindRecord record;
  for (auto _ : state) {
    for (const std::wstring& n : f.names) benchmark::DoNotOptimize(FindArchiveFile(&record, n.c_str()));
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  CloseArchives();
}
BENCHMARK(BM_ArchiveLookup)->Unit(benchmark::kMillisecond);

void BM_ArchiveReadAll(benchmark::State& state) {
  const Fixture& f = Archive();
  OpenArchive(f.path);
  std::vector<char> buffer(4096);
  for (auto _ : state) {
    for (std::size_t i = 0; i < f.names.size(); ++i) {
      std::uint32_t got = 0;
      if (!ReadArchiveEntry(f.names[i], buffer.data(), f.sizes[i], &got) || got != f.sizes[i])
        state.SkipWithError("read failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  CloseArchives();
}
BENCHMARK(BM_ArchiveReadAll)->Unit(benchmark::kMillisecond);

// 16 MiB of save-like data: records of text and numbers with some noise.
const std::string& Buffer() {
  static const std::string b = [] {
    std::string s;
    s.reserve(16u << 20);
    std::uint64_t x = 88172645463325252ull;
    while (s.size() < (16u << 20)) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      s += "unit=" + std::to_string(x % 500) + ";hp=" + std::to_string(x % 9999) + ";";
      s.push_back(static_cast<char>(x >> 56));
    }
    s.resize(16u << 20);
    return s;
  }();
  return b;
}

std::string ZlibDeflate(const std::string& in) {
  z_stream z{};
  deflateInit(&z, Z_DEFAULT_COMPRESSION);
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void ZlibInflate(const std::string& in, std::string& out) {
  z_stream z{};
  inflateInit(&z);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_FINISH);
  inflateEnd(&z);
}

void BM_ZfPack(benchmark::State& state) {
  const std::string& b = Buffer();
  for (auto _ : state) benchmark::DoNotOptimize(ByteToZip(b.data(), -1, static_cast<std::uint32_t>(b.size())));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.size()));
}
BENCHMARK(BM_ZfPack)->Unit(benchmark::kMillisecond);

void BM_ZlibDeflate(benchmark::State& state) {
  const std::string& b = Buffer();
  for (auto _ : state) benchmark::DoNotOptimize(ZlibDeflate(b));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.size()));
}
BENCHMARK(BM_ZlibDeflate)->Unit(benchmark::kMillisecond);

void BM_ZfUnpack(benchmark::State& state) {
  const std::string& b = Buffer();
  sys::LocalBlock blob = ByteToZip(b.data(), -1, static_cast<std::uint32_t>(b.size()));
  for (auto _ : state) benchmark::DoNotOptimize(ZipToByte(blob.data(), blob.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.size()));
}
BENCHMARK(BM_ZfUnpack)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state) {
  const std::string& b = Buffer();
  std::string packed = ZlibDeflate(b);
  std::string out(b.size(), '\0');
  for (auto _ : state) ZlibInflate(packed, out);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.size()));
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

// Both directions timed against plain zlib in the same run: the counters are
// the time of "ZF" over the time of zlib (should stay within 1.15).
void BM_ZfOverZlib(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const std::string& b = Buffer();
  std::string out(b.size(), '\0');
  double zf_pack = 0, zlib_pack = 0, zf_unpack = 0, zlib_unpack = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    sys::LocalBlock blob = ByteToZip(b.data(), -1, static_cast<std::uint32_t>(b.size()));
    auto t1 = clock::now();
    std::string packed = ZlibDeflate(b);
    auto t2 = clock::now();
    sys::LocalBlock back = ZipToByte(blob.data(), blob.size());
    auto t3 = clock::now();
    ZlibInflate(packed, out);
    auto t4 = clock::now();
    if (back.size() != b.size() || std::memcmp(back.data(), b.data(), b.size()) != 0 || out != b)
      state.SkipWithError("round trip failed");
    zf_pack += std::chrono::duration<double>(t1 - t0).count();
    zlib_pack += std::chrono::duration<double>(t2 - t1).count();
    zf_unpack += std::chrono::duration<double>(t3 - t2).count();
    zlib_unpack += std::chrono::duration<double>(t4 - t3).count();
  }
  state.counters["pack_ratio"] = zf_pack / zlib_pack;
  state.counters["unpack_ratio"] = zf_unpack / zlib_unpack;
}
BENCHMARK(BM_ZfOverZlib)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_archive) sys::DeleteFile(g_archive->path);
  return 0;
}
