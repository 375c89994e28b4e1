/*
 * Scatters a random number of units of one row over free floor cells around a thrower and records
 * each landing in the order. The throw groups the floor's cells by distance, draws from the
 * nearest group that still has cells, lets a free-cell search settle the final spot and creates
 * the unit there. Cells under and around each new unit are then taken out of play for the next
 * draw. The draws here run on a local generator started from the shared placement state, which
 * this code moves on by one step per throw.
 */
#include "battle/logic/actions/bomb.h"

#include <algorithm>

#include "battle/act/action.h"
#include "battle/records/btText.h"
#include "battle/floor/floor_monsters.h"
#include "battle/logic/dungeon_random.h"
#include "battle/step/geometry.h"
#include "battle/step/order_makers.h"
#include "battle/scene/system.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "stratum/floor.h"
#include "vlib/rng.h"

namespace varune::battle::logic {

namespace detail_bomb {

using stratum::int_point_t;

constexpr std::int32_t kBombText = 157;
constexpr int kMostPicks = 8;

// The one order used for sorting, for dropping repeats and for the binary search; a list sorted in
// another way would make is_blocked miss cells.
bool by_row_then_x(const int_point_t& a, const int_point_t& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

bool inside(const unit::area_t& a, const int_point_t& p) { return p.x >= a.x0 && p.x < a.x1 && p.y >= a.y0 && p.y < a.y1; }

// Adds the area's cells (grown by `grow` on every side), kept sorted
// without repeats.
void block_area(std::vector<int_point_t>& blocked, const unit::area_t& a, std::int32_t grow) {
  // Areas are half open, so a one-cell area at (5, 5) grown by 1 gives x and y from 4 to 6, nine
  // cells.
  for (std::int32_t y = a.y0 - grow; y < a.y1 + grow; ++y)
    for (std::int32_t x = a.x0 - grow; x < a.x1 + grow; ++x) blocked.push_back({x, y});
  // unique drops only neighbouring repeats, so the sort has to come first.
  std::sort(blocked.begin(), blocked.end(), by_row_then_x);
  blocked.erase(std::unique(blocked.begin(), blocked.end()), blocked.end());
}

bool is_blocked(const std::vector<int_point_t>& blocked, const int_point_t& p) {
  return std::binary_search(blocked.begin(), blocked.end(), p, by_row_then_x);
}

// The first bucket at or after `from` that holds cells.
bomb_buckets_t::iterator first_filled(bomb_buckets_t& buckets, bomb_buckets_t::iterator from) {
  while (from != buckets.end() && from->second.empty()) ++from;
  return from;
}

basic_string_t<char> bomb_text(const unit::unit_t* thrower, std::int32_t bomb_id) {
  text_builder_t t;
  expand_text_tags(t, kBombText, 0);
  if (thrower) unit::unit_colored_name(t, *thrower);
  if (const text_handle_t* name = bt_text_find(1, bomb_id)) t.replace_placeholder_str(placeholder_str, *name, nullptr);
  return to_narrow_text(t.text);
}

}  // namespace detail_bomb

namespace dtb = detail_bomb;

// Emptied buckets stay in the map; first_filled skips them. The order inside each list is kept.
void remove_area_cells(bomb_buckets_t& buckets, const unit::area_t& area) {
  for (auto& [distance, cells] : buckets)
    std::erase_if(cells, [&](const stratum::int_point_t& p) { return dtb::inside(area, p); });
}

// With p2 = 2 and p3 = 5 the span is 4, the draw gives 0 to 3 and the count 2 to 5. The span is
// taken in 64 bits because p3 - p2 + 1 can exceed 32.
std::int64_t bomb_count(xorshift32_t& engine, std::int32_t p2, std::int32_t p3) {
  std::int64_t count = p3;
  if (p2 < p3) {
    const std::int64_t span = static_cast<std::int64_t>(p3) - p2 + 1;
    const auto d = static_cast<std::uint32_t>(std::min<std::int64_t>(span, 0x7FFFFFFF));
    count = static_cast<std::int64_t>(p2) + uniform_index(engine, d, 0x7FFFFFFFu);
  }
  return std::max<std::int64_t>(count, 1);
}

// On a floor 10 wide, cell 23 is (3, 2); from a one-cell thrower at (5, 5) its distance is max(2,
// 3) = 3. With `least` 4 it would join bucket 4: near cells are not dropped, only ranked no better
// than that bucket.
bomb_buckets_t bomb_buckets(const std::vector<std::int32_t>& cells, std::int32_t width, std::int32_t cell_count,
                            const unit::area_t& thrower, std::int32_t least) {
  bomb_buckets_t buckets;
  const stratum::cell_rect_t own = step::to_rect(thrower);
  const bool single = step::is_single_cell(own);
  for (const std::int32_t c : cells) {
    // A number off the floor names no cell.
    if (c < 0 || c >= cell_count || width <= 0) continue;
    const stratum::int_point_t p{c % width, c / width};
    const std::int32_t d = single ? std::max(std::abs(p.x - own.x0), std::abs(p.y - own.y0))
                                  : step::rect_distance(own, {p.x, p.y, p.x + 1, p.y + 1});
    buckets[std::max(d, least)].push_back(p);
  }
  for (auto& [distance, list] : buckets) std::sort(list.begin(), list.end(), dtb::by_row_then_x);
  return buckets;
}

std::int32_t take_bomb_usable(unit::unit_t& user, const info::skillinf_t& row) {
  if (!user.system) return 2;
  std::int64_t n = 0;
  for (const auto& [id, object] : user.system->units) {
    const auto* u = dynamic_cast<const unit::unit_t*>(object.get());
    if (u && ((u->type >> 8) & 0xFFu) != 0 && u->is_static() && u->life() >= 1.0) ++n;
  }
  // The limit is inclusive: with a limit of 3, three such units still give 0 and a fourth gives 2.
  return n <= row.get(info::fields::bomb_params::most_static_foes) ? 0 : 2;
}

// Returns true on every path, also when the row, the system or the thrower is missing or no bomb
// finds a cell. The target list is not used.
bool take_bomb_t::global_before_compute(combatant_list_t&) {
  const std::int32_t bomb_id = effect->get(info::fields::bomb_params::bomb);
  const info::unitinf_t* row = info::unit_table().find(bomb_id);
  if (!row || !system) return true;
  unit::unit_t* thrower = user && user->unit ? user->unit.get() : nullptr;
  if (!thrower) return true;

  std::uint32_t& stored = dungeon_random_state(dungeon_random_t::placement);
  xorshift32_t engine{stored};
  {
    // A second copy takes the step, so `engine` still starts from the old state and the stored
    // state moves by one step however many picks follow.
    xorshift32_t advance{stored};
    advance.step();
    stored = advance.x;
  }

  // Without a floor the width and cell count are 0, bomb_buckets skips every cell and the loop
  // below ends at once.
  const stratum::implement_t* floor = system->stratum && *system->stratum ? system->stratum->get() : nullptr;
  const std::vector<std::int32_t> cells = system->placement_cells(0, false, false, true, nullptr);
  const unit::area_t own = thrower->has_area_t::area;
  bomb_buckets_t buckets =
      bomb_buckets(cells, floor ? static_cast<std::int32_t>(floor->width) : 0,
                   floor ? static_cast<std::int32_t>(floor->cell_count) : 0, own,
                   effect->get(info::fields::bomb_params::least_distance));

  std::vector<stratum::int_point_t> blocked;
  for (const auto& [id, object] : system->units) {
    const auto* u = dynamic_cast<const unit::unit_t*>(object.get());
    if (!u || !(u->life() >= 1.0)) continue;
    remove_area_cells(buckets, u->has_area_t::area);
    const unit::area_t& a = u->has_area_t::area;
    // A moving unit blocks only its own cells, a static one also the ring of cells around it.
    const std::int32_t g = u->is_static() ? 1 : 0;
    for (std::int32_t y = a.y0 - g; y < a.y1 + g; ++y)
      for (std::int32_t x = a.x0 - g; x < a.x1 + g; ++x) blocked.push_back({x, y});
  }
  std::sort(blocked.begin(), blocked.end(), dtb::by_row_then_x);
  blocked.erase(std::unique(blocked.begin(), blocked.end()), blocked.end());

  const std::int64_t count =
      bomb_count(engine, effect->get(info::fields::bomb_params::least), effect->get(info::fields::bomb_params::most));
  // One counter is shared by every scatter entry and, through announce_new_units, by the
  // added-actor entries, which keep it alive.
  auto counter = std::make_shared<std::int32_t>(0);
  const step::cell_search_t search = row_cell_search(*system, *row);
  std::vector<std::shared_ptr<unit::unit_t>> bombs;
  for (std::int64_t k = 0; k < count; ++k) {
    auto bucket = dtb::first_filled(buckets, buckets.begin());
    // Every bucket is empty: no later bomb can land either.
    if (bucket == buckets.end()) break;
    std::optional<stratum::int_point_t> landing;
    while (bucket != buckets.end()) {
      std::vector<stratum::int_point_t>& list = bucket->second;
      std::size_t index = 0;
      // A blocked cell is drawn again, possibly the same one. The last pick stands even when
      // blocked, so a crowded bucket cannot hold up the loop.
      for (int pick = 1; pick <= dtb::kMostPicks; ++pick) {
        index = uniform_index(engine, static_cast<std::uint32_t>(list.size()), 0x7FFFFFFFu);
        if (!dtb::is_blocked(blocked, list[index])) break;
      }
      const stratum::int_point_t picked = list[index];
      // The pick is only where the search starts; the bomb lands on found.cell, which can be
      // another cell.
      const step::cell_found_t found = step::nearest_free_cell(picked, 4, search, 0, std::nullopt);
      // The pick leaves the list whether or not the search succeeded, so the inner loop always
      // runs out. It was copied above because the erase overwrites its place.
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
      if (found.found) {
        landing = found.cell;
        break;
      }
      if (list.empty()) bucket = dtb::first_filled(buckets, std::next(bucket));
    }
    // Getting here without a landing means that every bucket was used up, so the next pass breaks
    // off.
    if (!landing) continue;
    auto link = std::make_shared<std::int32_t>(0);
    std::shared_ptr<unit::unit_t> bomb =
        system->make_npc_unit(*row, *landing, 4, 0, static_cast<std::int32_t>(0x80000000u), false, false, false,
                              nullptr, 0, 0)
            .unit;
    if (!bomb) continue;
    if (order) {
      // Created with the first bomb, so an order whose throw placed nothing gets no scatter
      // record.
      if (!order->scatter) {
        order->scatter = std::make_unique<act::scatter_record_t>();
        const stratum::float_point_t c = stratum::rect_center(step::to_rect(own));
        order->scatter->origin = {c.x, c.y};
      }
      act::scatter_entry_t entry;
      entry.object_id = bomb->id;
      entry.watched = counter;
      entry.held = link;
      entry.landing = {landing->x, landing->y};
      order->scatter->entries.push_back(std::move(entry));
    }
    // Only the bucket in use is cleared of the bomb's cells; those in other buckets are covered by
    // the blocked list below.
    if (bucket != buckets.end()) {
      const unit::area_t& a = bomb->has_area_t::area;
      std::erase_if(bucket->second, [&](const stratum::int_point_t& p) { return dtb::inside(a, p); });
    }
    dtb::block_area(blocked, bomb->has_area_t::area, 1);
    bombs.push_back(std::move(bomb));
  }

  const basic_string_t<char> text = dtb::bomb_text(thrower, bomb_id);
  // The announcement returns false for an empty list, so no log line appears when nothing landed.
  if (announce_new_units(*this, bombs, true, 0, 0, counter) && order && text.c_str() && *text.c_str())
    step::push_show_log4(*order, text);
  return true;
}

std::unique_ptr<action_t> make_take_bomb_action(const action_args_t& args) {
  return std::make_unique<take_bomb_t>(args.order, args.user, args.pool, args.use, args.row, args.lead);
}

}  // namespace varune::battle::logic
