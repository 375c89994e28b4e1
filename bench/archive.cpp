// Archive mount, lookup and read rates, and "ZF" blobs beside plain zlib.
//
// Mounts are timed warm (BM_ArchiveMount: the same 10,000-entry archive
// mounted again and again in this process) and in fresh processes
// (BM_ArchiveMountFresh: this program in a child mode mounts one archive
// once and reports the time of OpenArchive and its peak resident memory):
// the 10,000-entry archive cold, as the game's first mount meets it, and an
// archive of a million files (100 folders of 100 folders of 100 files,
// names of 7 to 26 characters, sizes, times and offsets varied) against the aim of a second and 200 MiB. The child
// also looks up its archive's first, middle and last file.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "platform/archive.h"
#include "platform/zf.h"
#include "sys/codepage.h"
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

// --- Mounts in fresh processes ---

constexpr int kBigTop = 100, kBigSub = 100, kBigFiles = 100;  // a million files

// Names of 7 to 26 characters from a few stems, the file's number and an
// extension, as a real index has them.
std::string BigName(int i) {
  static const char* const kStems[] = {"a", "bg", "voice", "face_", "se", "motion", "effect_part", "map"};
  static const char* const kKinds[] = {".dat", ".png", ".ogg", ".bin", ".txt", ".mesh"};
  const std::uint32_t h = static_cast<std::uint32_t>(i) * 2654435761u;
  return kStems[(h >> 8) % 8] + std::to_string(i) + kKinds[(h >> 16) % 6];
}

// The million-file archive: the records point at a pool of 997 stored
// small files of different sizes, each record at one of them, with times of
// their own, so the archive is mostly its index.
struct BigFixture {
  std::wstring path;
  std::vector<std::wstring> probes;  // first, middle and last file
  BigFixture() {
    constexpr int kPool = 997;
    std::string stored;
    std::vector<std::uint64_t> offsets, sizes, packed_sizes;
    for (int k = 0; k < kPool; ++k) {
      const std::string data = SmallFile(k);
      const std::string packed = pakbuild::Deflate(data);
      offsets.push_back(stored.size());
      sizes.push_back(data.size());
      packed_sizes.push_back(packed.size());
      stored += packed;
    }
    constexpr std::uint64_t kTime = 133500000000000000ull;  // a FILETIME in 2024
    std::string index;
    index.reserve(80u << 20);
    int i = 0;
    for (int t = 0; t < kBigTop; ++t) {
      index += pakbuild::EncodeRecord(0, kBigSub, 0, pakbuild::kFolderAttribute, 1, 1, 1, "dir" + std::to_string(t));
      for (int s = 0; s < kBigSub; ++s) {
        index += pakbuild::EncodeRecord(0, kBigFiles, 0, pakbuild::kFolderAttribute, 1, 1, 1,
                                        "sub" + std::to_string(s));
        for (int f = 0; f < kBigFiles; ++f, ++i) {
          const int k = static_cast<int>(static_cast<std::uint32_t>(i) * 7919u % kPool);
          const std::uint64_t written = kTime + (static_cast<std::uint64_t>(i) * 48271u % 100000u) * 10000000u;
          index += pakbuild::EncodeRecord(offsets[k], sizes[k], packed_sizes[k], pakbuild::kFileAttribute,
                                          written - 3600u * 10000000u, written + 60u * 10000000u, written,
                                          BigName(i));
        }
      }
    }
    for (int at : {0, kBigTop * kBigSub * kBigFiles / 2 + 4321, kBigTop * kBigSub * kBigFiles - 1}) {
      const int t = at / (kBigSub * kBigFiles), s = at / kBigFiles % kBigSub;
      probes.push_back(sys::Utf8ToWide("dir" + std::to_string(t) + "\\sub" + std::to_string(s) + "\\" + BigName(at)));
    }
    const std::string packed = stored;
    const std::string bytes = pakbuild::Assemble(index, kBigTop, packed);
    path = sys::TempFolder() + L"/bench_archive_million.pak";
    sys::File out;
    out.Open(path, sys::FileMode::CreateAlways);
    out.Write(bytes.data(), bytes.size());
  }
};

std::unique_ptr<BigFixture> g_big;

const BigFixture& BigArchive() {
  if (!g_big) g_big = std::make_unique<BigFixture>();
  return *g_big;
}

long long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0) return std::atoll(line.c_str() + n);
  return -1;
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Child: mounts the archive, looks the probes up and writes "seconds
// peak_KiB before_KiB found cpu_seconds" to the descriptor (the CPU time
// of the process over the mount reads true on a loaded machine too).
int MountChild(const char* path_text, const char* fd_text, int argc, char** argv) {
  const long long before = StatusKiB("VmRSS:");
  const std::wstring path = sys::Utf8ToWide(path_text);
  const double cpu0 = ProcessCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  const int mounted = OpenArchive(path);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = ProcessCpuSeconds() - cpu0;
  int found = 0;
  FileFindRecord record;
  for (int i = 0; i < argc; ++i) found += FindArchiveFile(&record, sys::Utf8ToWide(argv[i]).c_str());
  const long long peak = StatusKiB("VmHWM:");
  const std::string text = std::to_string(mounted ? seconds : -1.0) + " " + std::to_string(peak) + " " +
                           std::to_string(before) + " " + std::to_string(found) + " " + std::to_string(cpu);
  if (::write(std::atoi(fd_text), text.data(), text.size()) < 0) return 3;
  std::_Exit(0);
}

struct ChildMount {
  double seconds = -1;
  double cpu_seconds = 0;
  double peak_mib = 0;
  double growth_mib = 0;
  int found = 0;
};

ChildMount MountInChild(const std::wstring& path, const std::vector<std::wstring>& probes) {
  ChildMount result;
  int fds[2];
  if (::pipe(fds) != 0) return result;
  std::vector<std::string> args{"/proc/self/exe", "--mount-child", sys::WideToUtf8(path), std::to_string(fds[1])};
  for (const std::wstring& p : probes) args.push_back(sys::WideToUtf8(p));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ);
  ::close(fds[1]);
  if (rc == 0) {
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::waitpid(pid, nullptr, 0);
    double seconds = -1, cpu = 0;
    long long peak = 0, before = 0;
    int found = 0;
    if (std::sscanf(text.c_str(), "%lf %lld %lld %d %lf", &seconds, &peak, &before, &found, &cpu) == 5) {
      result.seconds = seconds;
      result.cpu_seconds = cpu;
      result.peak_mib = static_cast<double>(peak) / 1024.0;
      result.growth_mib = static_cast<double>(peak - before) / 1024.0;
      result.found = found;
    }
  }
  ::close(fds[0]);
  return result;
}

// Argument 0: the 10,000-entry archive, 1: the million-file one. Manual
// time: the mount; counters: medians of the mount (wall and the child's
// CPU time), of the process's peak resident memory and of its growth over
// the mount.
void BM_ArchiveMountFresh(benchmark::State& state) {
  std::wstring path;
  std::vector<std::wstring> probes;
  if (state.range(0) == 0) {
    const Fixture& f = Archive();
    path = f.path;
    probes = {f.names.front(), f.names[f.names.size() / 2], f.names.back()};
  } else {
    const BigFixture& f = BigArchive();
    path = f.path;
    probes = f.probes;
  }
  std::vector<double> ms, cpu_ms, peak, growth;
  for (auto _ : state) {
    const ChildMount m = MountInChild(path, probes);
    if (m.seconds < 0 || m.found != static_cast<int>(probes.size())) {
      state.SkipWithError("the child's mount or lookups failed");
      return;
    }
    state.SetIterationTime(m.seconds);
    ms.push_back(m.seconds * 1e3);
    cpu_ms.push_back(m.cpu_seconds * 1e3);
    peak.push_back(m.peak_mib);
    growth.push_back(m.growth_mib);
  }
  state.counters["mount_ms"] = bench::Median(ms);
  state.counters["mount_cpu_ms"] = bench::Median(cpu_ms);
  state.counters["peak_MiB"] = bench::Median(peak);
  state.counters["growth_MiB"] = bench::Median(growth);
}
BENCHMARK(BM_ArchiveMountFresh)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// Plain zlib with the allocation "ZF" does: a new block of deflateBound
// bytes for packing, of the raw size for unpacking. Empty on failure.
sys::LocalBlock ZlibDeflate(const std::string& in) {
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return {};
  sys::LocalBlock out = sys::LocalBlock::Allocate(deflateBound(&z, in.size()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = deflate(&z, Z_FINISH);
  out.Shrink(z.total_out);
  deflateEnd(&z);
  return r == Z_STREAM_END ? std::move(out) : sys::LocalBlock{};
}

sys::LocalBlock ZlibInflate(const sys::LocalBlock& in, std::size_t raw) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  sys::LocalBlock out = sys::LocalBlock::Allocate(raw);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return r == Z_STREAM_END && z.total_out == raw ? std::move(out) : sys::LocalBlock{};
}

bool SameAs(const sys::LocalBlock& block, const std::string& b) {
  return block.size() == b.size() && std::memcmp(block.data(), b.data(), b.size()) == 0;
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
  sys::LocalBlock packed = ZlibDeflate(b);
  for (auto _ : state) benchmark::DoNotOptimize(ZlibInflate(packed, b.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.size()));
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

// Minor page faults of the process so far.
long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

using bench::Median;

// "ZF" against plain zlib on the same 16 MiB, paired: every iteration times
// one pack and one unpack of each side in this thread's CPU time, the order
// of the two sides swapped from one iteration to the next, after an untimed
// warm-up round. Both sides do the same work around the stream: a new
// LocalBlock for the output, one stream call with Z_FINISH, the block handed
// back and freed (outside the timing) before the other side runs. So both
// get their output block from the same heap: after the warm-up it holds
// pages already faulted in, and neither side pays a first touch (the fault
// counters show it; a new 16 MiB block costs about 4,100 faults, which on a
// busy virtual machine can take as long as the inflate itself). An earlier
// version inflated zlib into a block touched once up front and "ZF" into a
// new one each time, and showed "ZF" 2 to 4 times slower for that reason
// alone.
//
// What differs is the stream format: "ZF" is a raw deflate stream behind a
// 12-byte header, zlib adds a 2-byte header and an Adler-32 check that
// inflate verifies, so "ZF" unpacks about 10% faster; packing is dominated
// by deflate and comes out even.
//
// Counters: the median over the pairs of "ZF" time / zlib time with the
// lowest and highest pair, the median milliseconds of each side, and the
// page faults per unpack of each side.
void BM_ZfOverZlib(benchmark::State& state) {
  using clock = bench::ThreadCpuClock;
  const std::string& b = Buffer();
  const auto size = static_cast<std::uint32_t>(b.size());
  std::vector<double> pack_ratio, unpack_ratio, zf_pack, zlib_pack, zf_unpack, zlib_unpack;
  const sys::LocalBlock zf_blob = ByteToZip(b.data(), -1, size);
  const sys::LocalBlock zlib_stream = ZlibDeflate(b);
  if (!zf_blob || !zlib_stream || !SameAs(ZipToByte(zf_blob.data(), zf_blob.size()), b) ||
      !SameAs(ZlibInflate(zlib_stream, b.size()), b)) {
    state.SkipWithError("round trip failed");
    return;
  }
  double t[4] = {};  // milliseconds: zf pack, zlib pack, zf unpack, zlib unpack
  long faults[4] = {};
  bool ok = true;
  auto run = [&](int which) {
    const long before = MinorFaults();
    const auto t0 = clock::now();
    sys::LocalBlock out;
    switch (which) {
      case 0: out = ByteToZip(b.data(), -1, size); break;
      case 1: out = ZlibDeflate(b); break;
      case 2: out = ZipToByte(zf_blob.data(), zf_blob.size()); break;
      default: out = ZlibInflate(zlib_stream, b.size()); break;
    }
    const auto t1 = clock::now();
    t[which] = std::chrono::duration<double, std::milli>(t1 - t0).count();
    faults[which] += MinorFaults() - before;
    ok = ok && out && (which < 2 || SameAs(out, b));
  };
  auto round = [&](bool zf_first) {
    for (int pass : {0, 2}) {
      run(pass + (zf_first ? 0 : 1));
      run(pass + (zf_first ? 1 : 0));
    }
  };
  round(true);  // warm-up: the allocator's heap reaches its working size
  std::fill(std::begin(faults), std::end(faults), 0);
  bool zf_first = true;
  for (auto _ : state) {
    round(zf_first);
    zf_first = !zf_first;
    if (!ok) state.SkipWithError("round trip failed");
    zf_pack.push_back(t[0]);
    zlib_pack.push_back(t[1]);
    zf_unpack.push_back(t[2]);
    zlib_unpack.push_back(t[3]);
    pack_ratio.push_back(t[0] / t[1]);
    unpack_ratio.push_back(t[2] / t[3]);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["pack_ratio"] = Median(pack_ratio);
  state.counters["pack_ratio_lo"] = *std::min_element(pack_ratio.begin(), pack_ratio.end());
  state.counters["pack_ratio_hi"] = *std::max_element(pack_ratio.begin(), pack_ratio.end());
  state.counters["unpack_ratio"] = Median(unpack_ratio);
  state.counters["unpack_ratio_lo"] = *std::min_element(unpack_ratio.begin(), unpack_ratio.end());
  state.counters["unpack_ratio_hi"] = *std::max_element(unpack_ratio.begin(), unpack_ratio.end());
  state.counters["zf_pack_ms"] = Median(zf_pack);
  state.counters["zlib_pack_ms"] = Median(zlib_pack);
  state.counters["zf_unpack_ms"] = Median(zf_unpack);
  state.counters["zlib_unpack_ms"] = Median(zlib_unpack);
  state.counters["zf_unpack_faults"] = static_cast<double>(faults[2]) / n;
  state.counters["zlib_unpack_faults"] = static_cast<double>(faults[3]) / n;
}
BENCHMARK(BM_ZfOverZlib)->Unit(benchmark::kMillisecond)->Iterations(16);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--mount-child") == 0) return MountChild(argv[2], argv[3], argc - 4, argv + 4);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_archive) sys::DeleteFile(g_archive->path);
  if (g_big) sys::DeleteFile(g_big->path);
  return 0;
}
