// The unit card of the barn's build-up list: a companion with 10 master
// entries and 30 passive rows, described as a cursor move onto its row
// describes it (the card in build-up mode and the price of one level, then
// the balloon's two advances over which it is rebuilt), beside the same
// card outside build-up mode (no build-up marker: the card reads the
// record as stored) and one item description of the belongings list for
// scale. The demo's program folder is copied and its master, passive and
// skill tables get the companion's rows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/camp_device.h"
#include "camp/belongings.h"
#include "camp/buildup_menu.h"
#include "camp/facilities.h"
#include "camp/system.h"
#include "camp/unit_card.h"
#include "camp/viewers.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/valets.h"
#include "platform/file_path.h"
#include "tools/common/fldpack.h"
#include "vlib/inputter_state.h"

namespace {

namespace fs = std::filesystem;
namespace vc = varune::camp;
namespace vd = varune::data;

constexpr std::int32_t kCompanion = 0x210;
constexpr std::int32_t kFirstSkill = 0x10000100;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool write_table(const fs::path& path, const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::string message;
  if (!fldpack::Encode(text, &bytes, &message)) {
    std::fprintf(stderr, "camp_card: %s: %s\n", path.string().c_str(), message.c_str());
    return false;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

char hex_digit(int v) { return "0123456789abcdef"[v & 15]; }

std::string hex(std::uint32_t v) {
  std::string s = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) s += hex_digit(static_cast<int>(v >> shift));
  return s;
}

// The demo's folder with the companion's rows: ten skills (the first the
// summary of its innate passives), a master row naming them (seven by
// level, three by youriki rank) and thirty passive rows of six kinds.
bool make_program(const fs::path& root) {
  const fs::path demo = fs::path(VARUNE_BENCH_SOURCE_DIR) / ".." / "demo";
  std::error_code error;
  fs::remove_all(root, error);
  fs::copy(demo / "src" / "pak", root, fs::copy_options::recursive, error);
  if (error) return false;
  const fs::path tables = demo / "src" / "tables";
  std::string skills = read_text(tables / "btSkill.fld");
  std::string master = read_text(tables / "btMaster.fld");
  std::string passives = read_text(tables / "btPassive.fld");
  for (int i = 0; i < 10; ++i) {
    skills += "row i32:" + hex(static_cast<std::uint32_t>(kFirstSkill + i)) + (i == 0 ? " at:87 u8:0x80" : "") + "\n";
  }
  master += "row i32:" + hex(kCompanion) + " at:8";
  for (int i = 0; i < 10; ++i) {
    const bool by_rank = i >= 7;
    master += " i32:" + hex(static_cast<std::uint32_t>(kFirstSkill + i)) +
              (by_rank ? " i16:32767 i16:" + std::to_string(i - 6) : " i16:" + std::to_string(1 + 2 * i) + " i16:100") +
              " f32:1";
  }
  master += "\n";
  const int kinds[] = {2, 3, 5, 19, 21, 138};
  for (int i = 0; i < 30; ++i) {
    passives += "row i32:" + hex(kCompanion) + " at:8 i32:" + hex(static_cast<std::uint32_t>(kFirstSkill + 1 + i % 9)) +
                " i32:" + std::to_string(kinds[i % 6]) + " i32:" + hex(static_cast<std::uint32_t>(kFirstSkill + (i + 3) % 10)) +
                " i32:" + std::to_string(5 + i) + (i % 4 == 0 ? " at:44 u8:4" : "") + "\n";
  }
  return write_table(root / "data" / "btSkill.dat", skills) && write_table(root / "data" / "btMaster.dat", master) &&
         write_table(root / "data" / "btPassive.dat", passives);
}

struct bench_camp_t {
  bench_camp_t() {
    camp_bench_device_t& d = device();
    if (!d.ok) return;
    root = fs::temp_directory_path() / ("varune_camp_card_" + std::to_string(::getpid()));
    if (!make_program(root)) return;
    setenv("VARUNE_PROGRAM_DIR", root.string().c_str(), 1);
    InstallFilePathTables();
    varune::info::unload_info_tables();
    ok = true;
  }
  ~bench_camp_t() {
    std::error_code error;
    if (!root.empty()) fs::remove_all(root, error);
  }
  static camp_bench_device_t& device() {
    static camp_bench_device_t d;
    return d;
  }
  fs::path root;
  bool ok = false;
};

bench_camp_t& program() {
  static bench_camp_t p;
  return p;
}

// The camp of `facility` with the companion hired.
vc::system_t* open_camp(std::shared_ptr<vc::facilitator_t> facility) {
  vd::reset_game_record();
  vd::reset_valet_caches();
  vd::valet_record_t* record = vd::hire_valet(kCompanion, 5).first;
  if (!record) return nullptr;
  record->youkon[1] = 10;
  record->youkon[2] = 5;
  record->youkon[3] = 5;
  vd::keyed_section_t::entries(vd::game_record().bexp)[kCompanion] = 1 << 20;
  vd::keyed_section_t::entries(vd::game_record().vyriki)[kCompanion] = 40;
  vd::set_ivalue(3, 1 << 24);
  vc::launch_camp_process(vc::make_camp_io(), std::move(facility));
  vc::system_t* scene = vc::running_camp();
  if (!scene) return nullptr;
  for (int i = 0; i < 2; ++i) step_process(vc::camp_process().body);
  return scene;
}

void close_camp() {
  vc::buildup_markers().clear();
  while (CProcess* body = vc::camp_process().body) body->Release();
}

varune::inputter::state_t advance_step() {
  varune::inputter::state_t step;
  step.frame_time = step.advance_time = 1.0 / 60;
  step.running = step.top = step.top_running = step.foreground = true;
  return step;
}

// A cursor move onto a row: its description, then the balloon's two
// advances; `describe` makes the description into the attachments.
template <class Describe>
void cursor_moves(benchmark::State& state, vc::system_t& scene, Describe describe) {
  vc::balloon_viewer_t& balloon = *scene.balloon_viewer;
  const varune::inputter::state_t step = advance_step();
  const std::shared_ptr<const void> shown_balloon = balloon.show();
  const std::uint64_t builds_before = balloon.builds;
  for (auto _ : state) {
    vc::attachments_t shown;
    describe(shown);
    balloon.advance(step);
    balloon.advance(step);
    benchmark::DoNotOptimize(shown.data());
  }
  state.counters["balloon_builds"] =
      static_cast<double>(balloon.builds - builds_before) / static_cast<double>(state.iterations());
}

void card(benchmark::State& state, bool buildup) {
  if (!program().ok) {
    state.SkipWithError("no device or no program folder");
    return;
  }
  vc::system_t* scene = open_camp(std::make_shared<vc::barn_t>());
  if (!scene || !scene->balloon_viewer || !varune::info::master_table().find(kCompanion)) {
    state.SkipWithError("no camp or no companion");
    close_camp();
    return;
  }
  // The build-up list's marker switches the card to build-up mode.
  const auto marker = std::make_shared<bool>(true);
  if (buildup) vc::buildup_markers().push_back(marker);
  const vc::buildup_menu_t::data_t row(scene, {}, kCompanion);
  cursor_moves(state, *scene, [&](vc::attachments_t& shown) { row.describe_at_cursor(shown); });
  close_camp();
}

void BM_UnitCardBuildUpMode(benchmark::State& state) { card(state, true); }
BENCHMARK(BM_UnitCardBuildUpMode)->Unit(benchmark::kMicrosecond);

void BM_UnitCardStoredRecord(benchmark::State& state) { card(state, false); }
BENCHMARK(BM_UnitCardStoredRecord)->Unit(benchmark::kMicrosecond);

void BM_ItemDescription(benchmark::State& state) {
  if (!program().ok) {
    state.SkipWithError("no device or no program folder");
    return;
  }
  // The belongings list's row in the camp.
  vc::system_t* scene = open_camp(std::make_shared<vc::camp_t>(false));
  const varune::info::unitinf_t* item = nullptr;
  for (const varune::info::unitinf_t& row : varune::info::unit_table().rows()) {
    if (row.type() >= 7 && row.type() <= 9) {
      item = &row;
      break;
    }
  }
  if (!scene || !scene->balloon_viewer || !item) {
    state.SkipWithError("no camp or no item");
    close_camp();
    return;
  }
  vd::item_t slot;
  slot.id = item->id();
  slot.info = item;
  slot.flags = vd::item_t::equipment;
  const vc::belongings_menu_t::data_t row(scene, slot, 0);
  cursor_moves(state, *scene, [&](vc::attachments_t& shown) { row.describe_at_cursor(shown); });
  close_camp();
}
BENCHMARK(BM_ItemDescription)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
