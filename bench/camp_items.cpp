// The camp's item lists on the demo's data: the belongings list made over a
// 500-slot inventory with the automatic tidy setting (merge, sort, first
// page) beside the same list without tidying; a cursor move onto an item
// (its description, then the balloon rebuilt over two advances) beside
// two advances without a move; and the list's own stable sort beside
// std::stable_sort on the same 500 slots with a comparator that is a
// strict weak order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "battle/records/btText.h"
#include "bench/camp_device.h"
#include "camp/belongings.h"
#include "camp/command_menu.h"
#include "camp/facilities.h"
#include "camp/item_menu.h"
#include "camp/item_sources.h"
#include "camp/system.h"
#include "camp/viewers.h"
#include "data/battle_options.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "platform/process.h"
#include "vlib/inputter_state.h"

namespace {

namespace vc = varune::camp;
namespace vd = varune::data;

constexpr std::size_t kSlots = 500;

camp_bench_device_t& device() {
  static camp_bench_device_t d;
  return d;
}

// 500 slots of the demo's item rows in a mixed order: stacks of goods in
// pieces (the tidy merges them) and unworn equipment.
std::vector<vd::item_t> mixed_slots() {
  std::vector<const varune::info::unitinf_t*> items;
  for (const varune::info::unitinf_t& row : varune::info::unit_table().rows()) {
    if (row.type() >= 6 && row.type() <= 11) items.push_back(&row);
  }
  std::vector<vd::item_t> slots;
  if (items.empty()) return slots;
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < kSlots; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const varune::info::unitinf_t* row = items[(seed >> 8) % items.size()];
    vd::item_t slot;
    slot.id = row->id();
    slot.info = row;
    if (row->type() >= 7 && row->type() <= 9) {
      slot.flags = vd::item_t::equipment;
      slot.set_level(static_cast<std::int32_t>((seed >> 4) % 5));
      slot.count = 0;
    } else {
      slot.count = 1 + static_cast<std::int32_t>((seed >> 12) % 3);
    }
    slots.push_back(slot);
  }
  return slots;
}

struct opened_camp_t {
  vc::system_t* scene = nullptr;
  std::shared_ptr<vc::menu_node_t> commands;
};

opened_camp_t open_camp() {
  opened_camp_t camp;
  vd::game_record().items.limit = static_cast<std::int32_t>(kSlots);
  vc::launch_camp_process(vc::make_camp_io(), std::make_shared<vc::camp_t>(false));
  camp.scene = vc::running_camp();
  if (!camp.scene) return camp;
  for (int i = 0; i < 2; ++i) step_process(vc::camp_process().body);
  for (auto it = vc::focus_stack().rbegin(); it != vc::focus_stack().rend(); ++it) {
    if (auto node = std::dynamic_pointer_cast<vc::command_menu_t>(it->lock())) camp.commands = node;
  }
  return camp;
}

void close_camp() {
  while (CProcess* body = vc::camp_process().body) body->Release();
}

// The belongings list made over the mixed inventory with the tidy setting.
// The device, the mixed slots and the open camp; false (the bench
// skipped) when one of them is missing.
bool prepare(benchmark::State& state, std::vector<vd::item_t>& mixed, opened_camp_t& camp) {
  if (!device().ok) {
    state.SkipWithError("no device");
    return false;
  }
  mixed = mixed_slots();
  camp = open_camp();
  if (!camp.scene || !camp.commands || mixed.empty()) {
    state.SkipWithError("no camp or no items");
    return false;
  }
  return true;
}

void list_fill(benchmark::State& state, std::int32_t setting) {
  std::vector<vd::item_t> mixed;
  opened_camp_t camp;
  if (!prepare(state, mixed, camp)) return;
  const std::int32_t saved = varune::BtlSortMode;
  varune::BtlSortMode = setting;
  std::size_t rows = 0;
  for (auto _ : state) {
    vd::item_store_t::slots_for_change(vd::game_record().items) = mixed;
    auto list = vc::make_item_menu(*camp.scene, camp.commands->path,
                                   std::make_unique<vc::belongings_menu_t::plugin_t>(camp.scene, 33));
    rows = list->menu ? static_cast<std::size_t>(list->menu->item_count()) : 0;
    list->suicide();
  }
  state.counters["lines"] = static_cast<double>(rows);
  varune::BtlSortMode = saved;
  close_camp();
}

void BM_ListFillTidySetting3(benchmark::State& state) { list_fill(state, vc::kAutoTidy); }
BENCHMARK(BM_ListFillTidySetting3)->Unit(benchmark::kMicrosecond);

void BM_ListFillTidySetting0(benchmark::State& state) { list_fill(state, 0); }
BENCHMARK(BM_ListFillTidySetting0)->Unit(benchmark::kMicrosecond);

// The cursor coming to rest on an item: its description for the panels,
// then the balloon's two advances over which it is rebuilt; `move` false:
// the two advances alone. (A whole camp frame on the null device takes
// about 25 ms under load, which would hide the move.)
void cursor_move(benchmark::State& state, bool move) {
  std::vector<vd::item_t> mixed;
  opened_camp_t camp;
  if (!prepare(state, mixed, camp)) return;
  vd::item_store_t::slots_for_change(vd::game_record().items) = mixed;
  const vc::belongings_menu_t::data_t row(camp.scene, mixed.front(), 0);
  vc::balloon_viewer_t& balloon = *camp.scene->balloon_viewer;
  varune::inputter::state_t advance;
  advance.frame_time = advance.advance_time = 1.0 / 60;
  advance.running = advance.top = advance.top_running = advance.foreground = true;
  // The list holds the balloon shown while it lives.
  const std::shared_ptr<const void> shown_balloon = balloon.show();
  const std::uint64_t builds_before = balloon.builds;
  for (auto _ : state) {
    vc::attachments_t shown;
    if (move) row.describe_at_cursor(shown);
    balloon.advance(advance);
    balloon.advance(advance);
    benchmark::DoNotOptimize(shown.data());
  }
  state.counters["balloon_builds"] =
      static_cast<double>(balloon.builds - builds_before) / static_cast<double>(state.iterations());
  close_camp();
}

void BM_CursorMoveOntoAnItem(benchmark::State& state) { cursor_move(state, true); }
BENCHMARK(BM_CursorMoveOntoAnItem)->Unit(benchmark::kMicrosecond);

void BM_TwoFramesWithoutAMove(benchmark::State& state) { cursor_move(state, false); }
BENCHMARK(BM_TwoFramesWithoutAMove)->Unit(benchmark::kMicrosecond);

// A strict weak order over slots: category, display order, larger stacks first.
bool consistent_before(const vd::item_t& a, const vd::item_t& b) {
  const std::int32_t ta = a.info ? a.info->type() : 0, tb = b.info ? b.info->type() : 0;
  if (ta != tb) return ta < tb;
  const std::int32_t pa = a.info ? a.info->file_position() : 0, pb = b.info ? b.info->file_position() : 0;
  if (pa != pb) return pa < pb;
  return a.count > b.count;
}

void BM_TidyStableSort(benchmark::State& state) {
  device();
  const std::vector<vd::item_t> mixed = mixed_slots();
  for (auto _ : state) {
    std::vector<vd::item_t> v = mixed;
    vc::tidy_stable_sort(v, consistent_before);
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_TidyStableSort)->Unit(benchmark::kMicrosecond);

void BM_StdStableSort(benchmark::State& state) {
  device();
  const std::vector<vd::item_t> mixed = mixed_slots();
  for (auto _ : state) {
    std::vector<vd::item_t> v = mixed;
    std::stable_sort(v.begin(), v.end(), consistent_before);
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_StdStableSort)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
