// The slot scan: load_slot_headers(true) over 111 slots of 64 KiB images,
// beside inflating the same blobs with raw zlib; and a later scan, which
// rebuilds the menu from the table without opening a file.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "data/save_file.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "sys/menu.h"

namespace {

// 111 slot files in a scratch documents folder, and their blobs in memory.
struct Slots {
  std::filesystem::path root;
  std::vector<std::vector<std::uint8_t>> blobs;

  // Writes each slot through the program's own save writer, then reads the finished file back, so
  // both benchmarks work on the same compressed bytes. The process id in the folder name keeps two
  // runs at once apart.
  Slots() {
    LogEnabled = 0;
    root = std::filesystem::temp_directory_path() / ("varune-bench-saves-" + std::to_string(::getpid()));
    setenv("VARUNE_USER_DIR", root.string().c_str(), 1);
    InstallFilePathTables();
    // The fixed seed gives the same noise bytes in every run, so timings stay comparable.
    std::mt19937 draw(7);
    for (int slot = 0; slot < varune::data::kSlotCount; ++slot) {
      varune::data::save_record_t r;
      r.header.marker = varune::data::kSaveMarker;
      varune::data::set_header_text(r.header.title, 64, ("slot " + std::to_string(slot)).c_str());
      // A record-like mix: small numbers, repeated names, some noise.
      r.section1.resize(64 * 1024 - 216);
      // In each 16 bytes the first 6 are random and the other 10 come from the nine letters: i = 6
      // gives 'a', i = 16 is random again. i % 9 stops at 8, so the terminator is not used.
      for (std::size_t i = 0; i < r.section1.size(); ++i)
        r.section1[i] = i % 16 < 6 ? static_cast<std::uint8_t>(draw() & 0xFF) : static_cast<std::uint8_t>("item_name"[i % 9]);
      varune::data::write_save_file(varune::data::slot_file_path(slot), r, false);
      std::FILE* f = std::fopen(std::filesystem::path(varune::data::slot_file_path(slot)).string().c_str(), "rb");
      std::vector<std::uint8_t> blob(256 * 1024);
      // Cuts the buffer to the bytes really read, because the inflate benchmark takes its input
      // length from blob.size().
      blob.resize(std::fread(blob.data(), 1, blob.size(), f));
      std::fclose(f);
      blobs.push_back(std::move(blob));
    }
  }
  ~Slots() { std::filesystem::remove_all(root); }
};

// Built on the first call and shared by the benchmarks, which call it before their loops to keep
// the file writing out of the timing. The folder goes when the static is destroyed at exit.
Slots& slots() {
  static Slots s;
  return s;
}

void BM_LoadSlotHeaders(benchmark::State& state) {
  slots();
  for (auto _ : state) {
    varune::data::load_slot_headers(true);
    if (!varune::data::slot_table()[110].present) state.SkipWithError("slot 110 not read");
  }
}
BENCHMARK(BM_LoadSlotHeaders)->Unit(benchmark::kMillisecond);

void BM_RawInflateOfTheSameBlobs(benchmark::State& state) {
  Slots& s = slots();
  std::vector<std::uint8_t> out(64 * 1024);
  for (auto _ : state) {
    for (const std::vector<std::uint8_t>& blob : s.blobs) {
      z_stream zs{};
      // Negative window bits select a raw deflate stream, without zlib header or checksum, with a
      // 32 KiB window. The stream starts after the file's first 12 bytes.
      inflateInit2(&zs, -15);
      zs.next_in = const_cast<Bytef*>(blob.data() + 12);
      zs.avail_in = static_cast<uInt>(blob.size() - 12);
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      // With Z_FINISH, Z_STREAM_END comes only if the whole stream fitted into out.
      if (inflate(&zs, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate");
      inflateEnd(&zs);
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_RawInflateOfTheSameBlobs)->Unit(benchmark::kMillisecond);

void BM_LaterScanFromTheTable(benchmark::State& state) {
  slots();
  // Fills the table before the timed loop, so that no iteration pays for the first load.
  varune::data::load_slot_headers(true);
  std::unique_ptr<sys::Menu> file(sys::CreatePopupMenu());
  sys::HMENU load = sys::CreatePopupMenu(), save = sys::CreatePopupMenu();
  for (int slot = 0; slot < varune::data::kSlotCount; ++slot) {
    sys::AppendMenuW8(load, sys::MF_STRING, varune::data::kLoadCommandBase + slot, "");
    sys::AppendMenuW8(save, sys::MF_STRING, varune::data::kSaveCommandBase + slot, "");
  }
  sys::AppendMenuW8(file.get(), sys::MF_POPUP, reinterpret_cast<std::uintptr_t>(load), "load");
  sys::AppendMenuW8(file.get(), sys::MF_POPUP, reinterpret_cast<std::uintptr_t>(save), "save");
  for (auto _ : state) varune::data::scan_save_headers(file.get());
  // Called while the menu still exists; file destroys it on return.
  varune::data::forget_slot_menu();
}
BENCHMARK(BM_LaterScanFromTheTable)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
