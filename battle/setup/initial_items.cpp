// Initial items of a floor.
#include "battle/setup/initial_items.h"

#include <algorithm>

#include "battle/setup/creation.h"
#include "battle/setup/populate.h"
#include "battle/records/reward_ids.h"
#include "battle/scene/lifecycle.h"
#include "data/config_rules.h"
#include "data/drop_tables.h"
#include "data/game_record.h"
#include "data/item_calls.h"
#include "data/item_slot.h"
#include "vlib/rng.h"

namespace varune::battle {

namespace detail_initial_items {

constexpr std::int32_t kUnset = static_cast<std::int32_t>(0x80000000u);

// Returns a reference, so draws advance the engine the system holds, whichever of the two is in
// use.
Xorshift::xorshift_t<64>& trap_engine(system_t& system) {
  return system.rtrap_source ? *system.rtrap_source : system.rtrap;
}

// Slot 0 is left out because it holds the total that this sum is compared with.
std::int64_t category_sum(const item_counts_t& counts) {
  std::int64_t sum = 0;
  for (std::size_t c = 1; c <= 13; ++c) sum += counts[c];
  return sum;
}

// The low 16 bits are the floor number and the next 8 must be zero: 0x00002 passes, 0x10002 and
// 0x00004 do not. The top byte is ignored.
bool is_early_ordinary_floor(const floor_entry_t& entry) {
  const std::uint32_t word = static_cast<std::uint32_t>(entry.floor_word);
  const std::uint32_t number = word & 0xFFFFu;
  return number >= 1 && number <= 3 && ((word >> 16) & 0xFFu) == 0;
}

}  // namespace detail_initial_items

item_counts_t initial_item_counts(system_t& system, const info::floorinf_t& row, bool list_mode) {
  item_counts_t counts{};
  for (std::size_t i = 0; i < 13; ++i) {
    // The row stores signed byte pairs, minimum then maximum: slot 3 reads elements 6 and 7.
    // Thirteen pairs fill slots 0 to 12.
    const std::int32_t minimum = row.element<std::int8_t>(info::fields::floor_row::initial_items, 2 * i);
    const std::int32_t maximum = row.element<std::int8_t>(info::fields::floor_row::initial_items, 2 * i + 1);
    // In normal mode a pair with minimum at or above maximum gives the minimum without a draw, so
    // such pairs do not advance ritem.
    std::int32_t n = list_mode ? std::max(minimum, maximum)
                               : (minimum < maximum ? uniform_int(system.ritem, minimum, maximum) : minimum);
    counts[i] = std::max(n, 0);
  }
  counts[13] = 0;
  return counts;
}

void trim_item_counts(system_t& system, item_counts_t& counts) {
  namespace d = detail_initial_items;
  const std::int64_t total = counts[0];
  // Leaving here before an engine is touched keeps rtrap unchanged when the counts already fit.
  if (d::category_sum(counts) <= total) return;
  Xorshift::xorshift_t<64>& rtrap = d::trap_engine(system);
  if (d::is_early_ordinary_floor(system.floor_entry)) {
    while (d::category_sum(counts) > total) {
      std::vector<std::size_t> picks;
      for (std::size_t c = 1; c <= 13; ++c) {
        if (counts[c] <= 0) continue;
        const bool kept = c <= 5 || c == 7;
        // Each entry is one ticket in the draw. Categories 1 to 5 and 7 get one, others two, or
        // three while they hold more than one item. With counts of 2 in category 1 and 2 in
        // category 6, category 6 is hit three times in four.
        const int entries = kept ? 1 : counts[c] > 1 ? 3 : 2;
        for (int k = 0; k < entries; ++k) picks.push_back(c);
      }
      std::int64_t sum = d::category_sum(counts);
      while (!picks.empty() && sum > total) {
        const std::size_t at = rtrap.next() % picks.size();
        const std::size_t c = picks[at];
        --counts[c];
        --sum;
        // A category that reaches 0 loses all its tickets, so no count can go negative; otherwise
        // only the drawn ticket goes.
        if (counts[c] == 0) std::erase(picks, c);
        else picks.erase(picks.begin() + static_cast<std::ptrdiff_t>(at));
        // With fewer than two tickets left, the outer loop builds a fresh list from the current
        // counts and goes on until the sum fits.
        if (picks.size() < 2) break;
      }
    }
    return;
  }
  // The shuffles run on a copy, so rtrap itself advances by exactly one value per item removed.
  // The copy is made once and keeps its own state between rounds.
  Xorshift::xorshift_t<64> shuffler = rtrap;
  for (;;) {
    std::vector<std::size_t> picks;
    for (std::size_t c = 1; c <= 13; ++c) {
      if (counts[c] <= 0) continue;
      const int entries = counts[c] > 1 ? 3 : 2;
      for (int k = 0; k < entries; ++k) picks.push_back(c);
    }
    if (d::category_sum(counts) <= total || picks.empty()) break;
    shuffle_values(shuffler, picks.begin(), picks.end());
    --counts[picks[rtrap.next() % picks.size()]];
  }
}

namespace detail_initial_items {

// The plan, each item laid down as soon as its cell is chosen when `lay`.
std::vector<initial_item_t> initial_items(system_t& system, bool list_mode, bool lay, bool& placed) {
  namespace d = detail_initial_items;
  std::vector<initial_item_t> plan;
  const info::floorinf_t* table = enemy_table_row(system);
  if (!table) return plan;
  item_counts_t counts = initial_item_counts(system, *table, list_mode);
  if (!list_mode) {
    // Only normal mode stops on a total below 1 or trims; list mode uses the counts just as a
    // filter further down.
    if (counts[0] < 1) return plan;
    trim_item_counts(system, counts);
  }
  // The candidate cells are gathered once and shared by all the items below.
  const std::vector<std::int32_t> cells = system.placement_cells(1, false, false, true, nullptr);
  // Every source of items ends here. A missing row or no cell skips the item silently. The plan
  // entry is added before laying, so it stays even if no object is made; `placed` needs a real
  // object. Without `lay` no attributes are rolled.
  const auto place = [&](const info::unitinf_t* row) {
    if (!row) return;
    stratum::int_point_t point{d::kUnset, d::kUnset};
    std::uint32_t dir = 4;
    if (!system.choose_placement_cell(*row, point, dir, cells, 0.0)) return;
    plan.push_back({row, point});
    if (!lay) return;
    data::item_t item = floor_item_record(*row, true);
    roll_floor_item(system, item);
    if (add_select_item(system, *row, point, 0, item, nullptr).object) placed = true;
  };
  // The two rare drops, each with its streak record of "rdrp".
  const std::size_t column = static_cast<std::size_t>(difficulty_column(system.floor_entry));
  struct rare_t {
    info::fields::block_t chances;
    std::int32_t first_id;
    std::int32_t choices;
  };
  // The rare drops come first and do not count against the category counts. A win picks uniformly
  // from consecutive ids, the first list starting at 0x6300001 with 8 choices, the second at
  // 0x620000A with 2.
  for (const rare_t& rare : {rare_t{info::fields::difficulty::rare_drop_a, 0x6300001, 8},
                             rare_t{info::fields::difficulty::rare_drop_b, 0x620000A, 2}}) {
    const double p = system.difficulty ? system.difficulty->element<float>(rare.chances, column) : 0.0;
    if (!(p > 0.0)) continue;
    rdrp_t& rdrp = data::rdrp_section();
    // This is written even when only a plan is made, so planning is not free of side effects on
    // the game record.
    data::game_record().rdrp.saved_valid = 0;
    if (!streak_chance_of(rare.chances.at == info::fields::difficulty::rare_drop_a.at ? rdrp.first : rdrp.second, p))
      continue;
    place(info::unit_table().find(rare.first_id + uniform_below(system.ritem, rare.choices)));
  }
  const std::int32_t level = system.floor_entry.floor_level;
  const std::int32_t difficulty = data::script_variable_int("Difficulty");
  for (std::int32_t id : data::fixed_item_ids_at(level, difficulty)) place(info::unit_table().find(id));
  const data::weighted_list_t drawn = data::weighted_items_at(level, difficulty);
  // List mode places each candidate once instead of drawing. Categories above 13 are clamped to
  // 13, whose count is always 0, so they are left out.
  if (list_mode) {
    for (const auto& c : drawn.candidates) {
      const info::unitinf_t* row = info::unit_table().find(c.id);
      if (row && counts[static_cast<std::size_t>(std::clamp(info::unitinf_t::category(*row), 0, 13))] > 0) place(row);
    }
    return plan;
  }
  struct list_t {
    std::vector<weighted_entry_t> entries;
    double total = 0.0;
  };
  // Candidates are sorted by category, with the weight sum kept beside each list because the
  // weighted pick needs it. Categories outside 1 to 13 are dropped here.
  std::array<list_t, 14> lists;
  for (const auto& c : drawn.candidates) {
    const info::unitinf_t* row = info::unit_table().find(c.id);
    if (!row) continue;
    const int category = info::unitinf_t::category(*row);
    if (category < 1 || category > 13) continue;
    list_t& list = lists[static_cast<std::size_t>(category)];
    list.entries.push_back({c.weight, static_cast<std::uint32_t>(c.id)});
    list.total += c.weight;
  }
  for (std::size_t c = 1; c <= 13; ++c) {
    // Entries are not removed after a pick, so one id can come up several times. A category
    // without candidates is skipped and its count is not passed to another.
    for (std::int32_t n = 0; n < counts[c] && !lists[c].entries.empty(); ++n) {
      const auto id = static_cast<std::int32_t>(pick_weighted_entry(system.ritem, lists[c].entries, lists[c].total));
      place(info::unit_table().find(id));
    }
  }
  return plan;
}

}  // namespace detail_initial_items

// Runs the same steps as laying down, so in normal mode it also draws from ritem and can trim with
// rtrap.
std::vector<initial_item_t> plan_initial_items(system_t& system, bool list_mode) {
  bool placed = false;
  return detail_initial_items::initial_items(system, list_mode, false, placed);
}

bool add_initial_item(system_t& system, bool list_mode) {
  bool placed = false;
  detail_initial_items::initial_items(system, list_mode, true, placed);
  return placed;
}

bool do_BTL_AddSelectItem(system_t& system, std::int32_t x, std::int32_t z) {
  namespace d = detail_initial_items;
  const data::item_t* selected = data::selected_item(data::selected_item_ref());
  if (!selected) return false;
  const info::unitinf_t* row = info::unit_table().find(selected->id);
  if (!row) return false;
  // Script coordinates are shifted by 2 on each axis, so (0, 0) means cell (2, 2). An unset
  // coordinate must pass unshifted, or it would no longer be recognised as unset.
  stratum::int_point_t point{x == d::kUnset ? x : x + 2, z == d::kUnset ? z : z + 2};
  std::uint32_t dir = 4;
  if (!system.place_in_random_room_cell(*row, point, dir, 1, false, 0.0)) return false;
  // Work on a copy, so filling in the missing info pointer leaves the scripts' selected item as it
  // was.
  data::item_t item = *selected;
  if (!item.info) item.info = row;
  return add_select_item(system, *row, point, 2, item, nullptr).object != nullptr;
}

data::item_t floor_item_record(const info::unitinf_t& row, bool default_stack) {
  data::item_t item;
  item.id = row.id();
  // The record keeps a pointer to the row, so the row must outlive the item.
  item.info = &row;
  const std::int32_t type = row.type();
  if (type >= 7 && type <= 9) {
    item.flags = data::item_t::equipment;
    return item;
  }
  // A kind 10 row with a default stack of 5 gives 5, and one with 0 gives 1; a kind 2 row gives 1
  // whatever its default.
  item.count = default_stack && (type == 6 || type == 10 || type == 11) ? std::max(row.stack_init(), 1) : 1;
  return item;
}

void with_acquisition_engines(system_t& system, const std::function<void(data::item_roll_context_t&)>& roll) {
  data::item_roll_context_t context{system.racqs[0], system.racqs[1], system.racqs[2], system.racqs[3]};
  roll(context);
  // The order here must match the one the context was built in, or the engines would swap roles on
  // the next roll.
  system.racqs = {context.append, context.special, context.lock, context.identify};
}

namespace detail_initial_items {

class battle_items_t final : public data::battle_items_port_t {
 public:
  bool roll_with_battle_engines(const std::function<void(data::item_roll_context_t&)>& roll) override {
    // The battle is looked up on each call, so one registered port serves every battle. False
    // means `roll` was not run.
    system_t* system = current_system();
    if (!system) return false;
    with_acquisition_engines(*system, roll);
    return true;
  }
};

}  // namespace detail_initial_items

void install_battle_item_engines() {
  // The port is static because only its address is registered; it must stay alive after this
  // function returns.
  static detail_initial_items::battle_items_t port;
  data::item_calls_t::set_battle_items_port(&port);
}

void roll_floor_item(system_t& system, data::item_t& item) {
  // An item without info counts as type 0, so it takes the equipment roll when there is a table
  // row.
  const std::int32_t type = item.info ? item.info->type() : 0;
  const info::floorinf_t* table = enemy_table_row(system);
  with_acquisition_engines(system, [&](data::item_roll_context_t& context) {
    if (type == 6 || type == 10 || type == 11 || !table) {
      data::item_generation_t::settle_identity(item, &context, 0, 0);
    } else {
      data::item_generation_t::roll_equipment(item, table, context, data::script_variable_int("Difficulty"), 0, 0);
    }
  });
}

}  // namespace varune::battle
