// The rule core's target search on a 48 x 48 floor with 30 units: a basic
// attack, a 5 x 5 area and the whole floor, and the range expansion alone
// for the same records (items per second = calls per second).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/logic/range_table.h"
#include "battle/logic/reach.h"
#include "battle/logic/targets.h"
#include "battle/scene/system.h"
#include "bench/battle_unit.h"
#include "data/info_tables.h"
#include "platform/log.h"
#include "stratum/floor.h"
#include "tests/support/ascii_floor.h"
#include "tools/common/valpack.h"
#include "vlib/pre_shared.h"

namespace {

namespace vl = varune::battle::logic;
namespace vu = varune::battle::unit;

// These ids are both the keys of the range table that world_t writes and the values that the
// benchmarks put into their records, so the two uses must stay in step.
constexpr std::int32_t kBasic = 0x220000F1;
constexpr std::int32_t kSquare5 = 0x22000120;

// Builds the range table, the floor and the units in that order. The actor must exist before the
// last enemy, whose position is read from the actor's area.
struct world_t {
  world_t() {
    // A global switch, left off for the rest of the run.
    LogEnabled = 0;
    std::string square;
    // Writes the 25 offsets as one flat list of 50 numbers, from -2, -2 to 2, 2 with x changing
    // fastest. The separator is dropped before the first pair alone.
    for (int y = -2; y <= 2; ++y)
      for (int x = -2; x <= 2; ++x) square += (square.empty() ? "" : ", ") + std::to_string(x) + ", " + std::to_string(y);
    // The keys come out in decimal, as to_string writes them: 0x220000F1 becomes 570425585.
    const std::string text = "{\"" + std::to_string(kBasic) + "\": {\"1\": [0x200, [0, -1], [1, -1]]}, \"" +
                             std::to_string(kSquare5) + "\": {\"1\": [0, [" + square + "]]}}";
    std::vector<std::uint8_t> bytes;
    std::string message;
    valpack::Encode(text, valpack::Options{}, &bytes, &message);
    vl::range_table_t table;
    vl::load_range_table(table, bytes.data(), bytes.data() + bytes.size());
    vl::install_range_table(std::move(table));

    // Four rooms joined by passages.
    std::vector<std::string> rows(48, std::string(48, '#'));
    // The loops leave the outermost cells as wall. The double walls at 23 and 24 then cut the
    // inside into rooms of 22 x 22 cells, 1 to 22 and 25 to 46 each way.
    for (int y = 1; y < 47; ++y)
      for (int x = 1; x < 47; ++x) {
        const bool wall_x = x == 23 || x == 24, wall_y = y == 23 || y == 24;
        // The digit names the room: x above 24 adds 1 and y above 24 adds 2, so x = 30, y = 40
        // gives '4'. The passages cross the walls at 10 and 37 and are two cells long, the
        // thickness of the wall.
        if (!wall_x && !wall_y) rows[y][x] = static_cast<char>('1' + (x > 24 ? 1 : 0) + (y > 24 ? 2 : 0));
        else if ((wall_x && y == 10) || (wall_y && x == 10) || (wall_x && y == 37) || (wall_y && x == 37)) rows[y][x] = '.';
      }
    system = varune::pre_shared::make_pre_shared<varune::battle::system_t>(true, false);
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0, testsupport::ascii_floor(rows));
    unit_row.bytes[16] = 1;
    const std::int32_t row_id = 0x100;
    std::memcpy(unit_row.bytes, &row_id, 4);
    std::int32_t serial = 1;
    for (int i = 0; i < 30; ++i) {
      vu::object_init_t init;
      init.system = system.get();
      init.id = vu::next_object_id(serial);
      init.row = &unit_row;
      // Both coordinates stay within 3 to 44. As 11 and 42 share no factor, the thirty z values
      // all differ and no two of these units are given the same cell; unit 6, for one, gets x = 3,
      // z = 27.
      init.x = 3 + (i * 7) % 42;
      init.z = 3 + (i * 11) % 42;
      init.dir = i % 8;
      // Unit 0 is the actor, units 1 to 5 get type 0x02 and the other 24 get 0x100.
      init.type = i == 0 ? 0x01u : (i < 6 ? 0x02u : 0x100u);
      auto u = std::make_shared<benchsupport::bench_unit_t>(init);
      // The container is keyed by id, so a repeated id would replace an earlier unit.
      system->units[u->id] = u;
      if (i == 0) actor = u;
    }
    // An enemy in front of the actor.
    vu::object_init_t init;
    init.system = system.get();
    init.id = vu::next_object_id(serial);
    init.row = &unit_row;
    init.x = actor->area()->x0;
    init.z = actor->area()->y0 - 1;
    init.type = 0x100u;
    auto front = std::make_shared<benchsupport::bench_unit_t>(init);
    system->units[front->id] = front;
  }
  // Returns a zeroed record with just the two ids and one byte set, so the benchmarks' searches
  // differ in nothing but those ids and the matching source kind.
  varune::info::skillinf_t row_of(std::int32_t range, std::int32_t kind) const {
    varune::info::skillinf_t row{};
    std::memcpy(row.bytes + 12, &range, 4);
    std::memcpy(row.bytes + 16, &kind, 4);
    row.bytes[84] = 0x20;
    return row;
  }

  varune::info::unitinf_t unit_row{};
  std::shared_ptr<varune::battle::system_t> system;
  std::shared_ptr<benchsupport::bench_unit_t> actor;
};

// The first benchmark to run, whichever the filter picks, builds the world and installs the range
// table. The later ones reuse both.
world_t& world() {
  static world_t w;
  return w;
}

void search(benchmark::State& state, std::int32_t range, std::int32_t kind) {
  world_t& w = world();
  const varune::info::skillinf_t row = w.row_of(range, kind);
  vl::random_source_t source;
  source.kind = kind;
  std::size_t found = 0;
  for (auto _ : state) {
    // A new list for each search, so candidates do not build up and its allocation is part of the
    // time.
    vl::candidate_list_t out;
    vl::find_skill_targets(out, row, {}, false, *w.actor, w.actor->dir, true, false, false, source);
    found += out.candidates.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  // The mean number of candidates per search, 3 if 1000 searches found 3000. It shows whether a
  // search found anything at all, and the maximum with 1 keeps the divisor above zero.
  state.counters["candidates"] = static_cast<double>(found) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}

// Times the cells of a range without looking for units on them.
void expand(benchmark::State& state, std::int32_t range) {
  world_t& w = world();
  vl::range_record_t record;
  record.action_id = range;
  for (auto _ : state) {
    if (range == vl::range_id::whole_floor) {
      // The whole floor is no table entry: its cells are every open cell.
      vl::point_list_t cells;
      // Tests all 2304 cells on each iteration. The list grows as it goes, so its reallocations
      // are timed too.
      for (std::int32_t y = 0; y < 48; ++y)
        for (std::int32_t x = 0; x < 48; ++x)
          if (vl::cell_open(w.system.get(), {x, y})) cells.push_back({x, y});
      benchmark::DoNotOptimize(cells);
    } else {
      vl::point_list_t cells = vl::range_cells_of_record(record, *w.actor, 0, w.actor->dir, 1);
      benchmark::DoNotOptimize(cells);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_SearchBasicAttack(benchmark::State& s) { search(s, kBasic, 0); }
// The area search still has the basic range as its first id and passes the square as its second,
// while BM_ExpandArea5x5 expands the square alone. The difference between their times is therefore
// not purely the cost of finding units.
void BM_SearchArea5x5(benchmark::State& s) { search(s, kBasic, kSquare5); }
void BM_SearchWholeFloor(benchmark::State& s) { search(s, vl::range_id::whole_floor, vl::range_id::whole_floor); }
void BM_ExpandBasicAttack(benchmark::State& s) { expand(s, kBasic); }
void BM_ExpandArea5x5(benchmark::State& s) { expand(s, kSquare5); }
void BM_ExpandWholeFloor(benchmark::State& s) { expand(s, vl::range_id::whole_floor); }

}  // namespace

BENCHMARK(BM_SearchBasicAttack);
BENCHMARK(BM_SearchArea5x5);
BENCHMARK(BM_SearchWholeFloor);
BENCHMARK(BM_ExpandBasicAttack);
BENCHMARK(BM_ExpandArea5x5);
BENCHMARK(BM_ExpandWholeFloor);
BENCHMARK_MAIN();
