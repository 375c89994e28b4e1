/*
 * Moves items from the player's inventory onto the floor, either a random pick of unworn items or
 * worn equipment of chosen classes. Both paths change the slot vector of the game record directly:
 * they find a cell, make the floor object with add_select_item, erase the slot, and then write the
 * presentation into the order when there is one. The unworn path runs per target and settles
 * breakage after all items have landed but before the order entries are built, because those
 * entries read the breakage result. The equipment path runs once over the target list and acts on
 * the first player unit in it.
 */
#include "battle/logic/actions/scatter.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "battle/act/action.h"
#include "battle/records/btText.h"
#include "battle/setup/creation.h"
#include "battle/logic/actions/vitals.h"
#include "battle/unit/controllers.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/rules.h"
#include "battle/step/steps.h"
#include "battle/logic/thrown.h"
#include "battle/step/geometry.h"
#include "battle/step/orderings.h"
#include "battle/step/order_makers.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "stratum/floor.h"
#include "data/game_record.h"
#include "data/item_calls.h"
#include "data/info_tables.h"
#include "data/item_slot.h"
#include "vlib/rng.h"

namespace varune::battle::logic {

namespace detail_scatter {

// Shared by the whole program, so an installed function holds for later calls until another
// replaces it; while it is empty, break_count decides.
std::function<std::int32_t(std::int32_t)> g_break_count;

bool is_player(const unit::unit_t& u) { return (u.type & 0x01u) != 0; }
bool reacts(const act::unit_t& part) { return part.info && part.info->has(info::fields::placed::reacts); }

// Null means an empty slot (id 0) or an id without a row, so callers must test the result. A row
// pointer already on the slot wins over the table lookup.
const info::unitinf_t* row_of(const data::item_t& slot) {
  if (slot.id == 0) return nullptr;
  return slot.info ? slot.info : info::unit_table().find(slot.id);
}

// One item that landed: its floor item and where, and how much of it
// broke (0 none; below 0 units taken off a stack; above 0 destroyed).
struct landed_t {
  std::shared_ptr<unit::litem_t> object;
  stratum::int_point_t cell;
  std::shared_ptr<void> token;
  std::int32_t broken = 0;
};

// The search starts from the top-left cell of the target's area. When no cell is free the result
// is the INT_MIN pair, which the caller recognises by x alone.
stratum::int_point_t free_cell_for(system_t& system, const info::unitinf_t& row, const unit::unit_t& target) {
  const step::cell_search_t search = row_cell_search(system, row, 0);
  const unit::area_t& a = target.has_area_t::area;
  const step::cell_found_t found = step::nearest_free_cell({a.x0, a.y0}, target.dir, search, 1, std::nullopt);
  return found.found ? found.cell : stratum::int_point_t{INT_MIN, INT_MIN};
}

// Builds a list with one entry per fragile unit, each holding the index of its landed item, so a
// big stack is hit more often. A stack of 3 at index 0 and one piece of equipment at index 1 give
// {0, 0, 0, 1}; after the shuffle the first b entries break.
void break_fragile(system_t& system, std::vector<landed_t>& landed) {
  std::vector<std::size_t> units;
  for (std::size_t i = 0; i < landed.size(); ++i) {
    const data::item_t& item = landed[i].object->item;
    const info::unitinf_t* row = row_of(item);
    if (!row || row->type() < 6 || row->type() > 10 || row->second_id() != kFragileCategory) continue;
    // Equipment counts as one unit whatever its count field says. A negative count is raised to 0,
    // since the cast to size_t below would turn it into a huge number.
    const std::int32_t n = item.is_equipment() ? 1 : std::max(item.count, 0);
    units.insert(units.end(), static_cast<std::size_t>(n), i);
  }
  // Decided before any random state is touched: when nothing breaks, the break_item state stays as
  // it was.
  const std::int32_t b = fragile_break_count(static_cast<std::int32_t>(units.size()));
  if (b <= 0) return;
  // The stored state moves on by exactly one step however many units are shuffled, and the shuffle
  // itself runs on a copy of the old value. Shuffling with the stored state directly would make
  // later draws depend on the number of fragile units.
  std::uint32_t& stored = dungeon_random_state(dungeon_random_t::break_item);
  std::uint32_t copy = stored;
  xorshift32_t step{stored};
  step.step();
  stored = step.x;
  shuffle_xs32(copy, units.begin(), units.end());
  // An installed count function may answer more than there are units, so the result is capped to
  // stay inside the list.
  const std::size_t count = std::min(static_cast<std::size_t>(b), units.size());
  for (std::size_t n = 0; n < count; ++n) {
    landed_t& l = landed[units[n]];
    if (l.broken > 0) continue;
    data::item_t& item = l.object->item;
    if (!item.is_equipment() && item.count > 1) {
      --item.count;
      --l.broken;
    } else {
      // The object leaves the floor here, but the shared pointer in the landed record keeps it
      // alive for the log text and the order entry built later.
      system.lowers.remove_object(l.object->id);
      system.lowers.bump_version();
      // The sign flips to mark destruction while the size keeps the total. A stack of 3 with every
      // unit drawn goes -1, -2, then 3, because the last unit finds a count of 1 and takes this
      // branch.
      l.broken = std::abs(l.broken) + 1;
    }
  }
}

// Works from the magnitude, so a reduced stack and a destroyed item share the wording. Text 246
// serves one unit; 247 is used from two up and has its number filled in.
basic_string_t<char> broken_text(const landed_t& l) {
  const std::int32_t n = std::abs(l.broken);
  text_builder_t b;
  expand_text_tags(b, n < 2 ? 246 : 247, 0);
  if (n >= 2) b.replace_num_placeholder(n);
  b.replace_name_placeholder(l.object->item.id);
  return to_narrow_text(b.text);
}

}  // namespace detail_scatter

namespace dsc = detail_scatter;

std::int32_t fragile_break_count(std::int32_t n) {
  if (dsc::g_break_count) return dsc::g_break_count(n);
  return break_count(n);
}

void set_fragile_break_count_for_test(std::function<std::int32_t(std::int32_t)> count) {
  dsc::g_break_count = std::move(count);
}

// Answers false when the target is ruled out and true once the picking has run, even if no item
// reached the floor.
bool drop_items_t::apply(act::unit_t& act_unit, combatant_t& target) {
  unit::unit_t* u = target.unit.get();
  if (act_unit.outcome < 2 || !u || !effect || !system || u->life() < 1.0 || u->is_static() || !dsc::is_player(*u))
    return false;
  const std::int32_t mode = effect->get(info::fields::drop_items_params::mode);
  // This passive protects the items in every mode, but only mode 0 also lowers the part's outcome
  // to 1.
  if (u->has_passive(12)) {
    if (mode == 0) act_unit.outcome = 1;
    return false;
  }
  std::vector<data::item_t>& slots = data::item_store_t::slots_for_change(data::game_record().items);
  // The indices are shuffled instead of the slots, so the items that stay keep their inventory
  // order.
  std::vector<std::size_t> order_of(slots.size());
  std::iota(order_of.begin(), order_of.end(), std::size_t{0});
  shuffle_xs32(dungeon_random_state(dungeon_random_t::item_pick), order_of.begin(), order_of.end());

  std::int32_t k = effect->get(info::fields::drop_items_params::count);
  const std::int32_t upper = effect->get(info::fields::drop_items_params::most);
  if (k < upper)
    k = static_cast<std::int32_t>(uniform_int_between(static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(upper)));
  // A count still below 1 here means no limit. With count and upper bound both 0 there is no draw,
  // and every unworn item is taken.
  if (k < 1) k = INT_MAX;

  std::vector<dsc::landed_t> landed;
  for (std::size_t at = 0; at < order_of.size() && k > 0; ++at) {
    const std::size_t index = order_of[at];
    if (index >= slots.size()) continue;
    // A copy, because the erase below shifts the vector and a reference would then show a
    // different item.
    const data::item_t slot = slots[index];
    const info::unitinf_t* row = dsc::row_of(slot);
    if (!row || is_worn(slot)) continue;
    const stratum::int_point_t cell = dsc::free_cell_for(*system, *row, *u);
    made_item_t made;
    if (cell.x != INT_MIN) made = add_select_item(*system, *row, cell, 6, slot, nullptr);
    // Without a cell or a floor item the item is lost all the same.
    slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(index));
    // Erasing moves later slots down by one, so the indices still to be visited must follow. After
    // erasing index 2, a waiting 5 becomes 4 and a waiting 1 stays.
    for (std::size_t later = at + 1; later < order_of.size(); ++later)
      if (order_of[later] > index) --order_of[later];
    if (!made.object) continue;
    landed.push_back({made.object, cell, std::make_shared<std::int32_t>(0), 0});
    // Only items that landed use up the count; worn, unknown and lost ones do not.
    --k;
  }
  // Stands before the check for an empty list, so the voice is added even when nothing landed.
  if ((mode == 0 || (use && use->free_use)) && dsc::reacts(act_unit) && order && (order->play_options & 0x01) != 0)
    act_unit.voice_ids.push_back(13);
  if (landed.empty()) return true;

  dsc::break_fragile(*system, landed);
  if (order) {
    // The record is made once per order. A further target adds its entries to the same record, and
    // the origin stays at the centre of the first target's area.
    if (!order->scatter) {
      order->scatter = std::make_unique<act::scatter_record_t>();
      const unit::area_t& a = u->has_area_t::area;
      const stratum::float_point_t c = stratum::rect_center({a.x0, a.y0, a.x1, a.y1});
      order->scatter->origin = {c.x, c.y};
    }
    for (const dsc::landed_t& l : landed) {
      act::scatter_entry_t e;
      e.object_id = l.object->id;
      e.watched = l.object;
      e.held = l.token;
      e.landing = {l.cell.x, l.cell.y};
      // 0 is a whole item, 1 a destroyed one, and 2 a stack that lost some units but is still on
      // the floor.
      e.kind = l.broken == 0 ? 0 : l.broken > 0 ? 1 : 2;
      if (l.broken != 0) e.log_text = dsc::broken_text(l);
      order->scatter->entries.push_back(std::move(e));
    }
  }
  u->release_records();
  if (order) {
    text_builder_t b;
    expand_text_tags(b, 104, 0);
    const basic_string_t<char> text = to_narrow_text(b.text);
    if (text.size() != 0) step::push_show_log4(*order, text);
  }
  return true;
}

std::vector<drop_candidate_cell_t> thrown_equipment_cells(std::int32_t width, std::int32_t height,
                                                          stratum::int_point_t player,
                                                          Xorshift::xorshift_t<64> engine) {
  std::vector<drop_candidate_cell_t> cells;
  for (std::int32_t y = 1; y < height; ++y)
    for (std::int32_t x = 1; x < width; ++x) {
      // With the player at (5, 5), cell (7, 4) has d = 2 and priority 2, (9, 5) has d = 4 and
      // priority 5, and (5, 5) itself gets 4. The player's own cell thus comes after the nearby
      // ring but before everything farther out.
      const std::int32_t d = std::max(std::abs(x - player.x), std::abs(y - player.y));
      cells.push_back({x, y, d == 0 ? 4 : d <= 3 ? d : 5});
    }
  shuffle_values(engine, cells.begin(), cells.end());
  step::battle_sort(cells.begin(), cells.end(), [](const drop_candidate_cell_t& a, const drop_candidate_cell_t& b) {
    return a.priority < b.priority;
  });
  return cells;
}

bool drop_equip_t::global_before_compute(combatant_list_t& targets) {
  unit::unit_t* player = nullptr;
  for (combatant_t* c : targets)
    if (c && c->unit && dsc::is_player(*c->unit)) {
      player = c->unit.get();
      break;
    }
  if (!player || !effect || !system) return true;
  const std::int32_t mask = effect->get(info::fields::drop_equip_params::classes);
  const bool at_feet = effect->get(info::fields::drop_equip_params::strewn_a) == 0 &&
                       effect->get(info::fields::drop_equip_params::strewn_b) == 0;
  // Without a current row the wearer is 0, and since slots with owner 0 are skipped, nothing is
  // dropped.
  const std::int32_t wearer = player->current_row ? player->current_row->id() : 0;
  const unit::area_t& area = player->has_area_t::area;
  std::vector<data::item_t>& slots = data::item_store_t::slots_for_change(data::game_record().items);
  std::vector<drop_candidate_cell_t> candidates;
  std::shared_ptr<void> token;
  std::vector<std::pair<std::int32_t, std::weak_ptr<driver::node_t>>> dropped;
  std::vector<basic_string_t<char>> texts;
  // Walks from the back so that erasing slot i only shifts slots already visited.
  for (std::size_t i = slots.size(); i-- > 0;) {
    data::item_t& slot = slots[i];
    const info::unitinf_t* row = dsc::row_of(slot);
    if (!row || !slot.is_equipment() || slot.owner() == 0 || slot.owner() != wearer) continue;
    const std::int32_t c = row->type();
    // Both bits of 0x21 together keep an item on; one alone does not. Category 8 tests mask bit 1,
    // so a mask of 2 drops that category only.
    if (c < 7 || c > 9 || (slot.flags & 0x21u) == 0x21u || (mask & (1 << (c - 7))) == 0) continue;
    // Filled at the first matching item and again whenever the list has run out. At the feet this
    // happens after each drop, as the single cell is erased with its item. Without a stratum the
    // list stays empty and the item is passed over.
    if (candidates.empty()) {
      if (at_feet) {
        candidates.push_back({area.x0, area.y0, 1});
      } else if (system->stratum && *system->stratum) {
        const stratum::implement_t& floor = *system->stratum->get();
        // A unit other than an NPC has no engine of its own: a copy of the
        // battle's trap engine, which stays where it is.
        Xorshift::xorshift_t<64> engine = system->rtrap_source ? *system->rtrap_source : system->rtrap;
        if (user && user->unit && unit::is_npc_class(user->unit->unit_class)) engine = npc_controller(*user->unit).seeds[0];
        candidates = thrown_equipment_cells(static_cast<std::int32_t>(floor.width),
                                            static_cast<std::int32_t>(floor.height), {area.x0, area.y0}, engine);
      }
    }
    // Takes the first cell in priority order that accepts this item's id and size; if none does,
    // the item stays worn.
    const auto at = std::find_if(candidates.begin(), candidates.end(), [&](const drop_candidate_cell_t& cell) {
      return can_place(*system, {cell.x, cell.y}, row->id(), std::max(row->get(info::fields::placed::size), 1), c, false);
    });
    if (at == candidates.end()) continue;
    data::item_t::unequip(slot);
    const made_item_t made = add_select_item(*system, *row, {at->x, at->y}, 6, slot, nullptr);
    if (!made.object) continue;  // taken off, still in the inventory
    // One token serves all dropped items: the drop sub-order holds it and the discard sub-order
    // names it.
    if (!token) token = std::make_shared<std::int32_t>(0);
    dropped.emplace_back(made.object->id, made.command);
    text_builder_t b;
    // The text must be built before the erase, while slot still refers to this item.
    expand_text_tags(b, at_feet ? 228 : 221, 0);
    b.replace_placeholder_str(placeholder_item, data::item_calls_t::format_item_name_count(slot), nullptr);
    texts.push_back(to_narrow_text(b.text));
    slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(i));
    candidates.erase(at);
  }
  if (dropped.empty()) return true;
  player->release_records();
  if (order) {
    auto drop = std::make_unique<act::drop_items_t>();
    drop->items = std::move(dropped);
    drop->held = token;
    order->suborders.push_back(std::move(drop));
    for (basic_string_t<char>& t : texts)
      if (t.size() != 0) step::push_show_log4_moved(*order, std::move(t));
    // Queued last, behind the drop and its log lines, so the shared token is discarded only after
    // them in the order.
    auto discard = std::make_unique<act::discard_object_t<4>>();
    discard->object = token;
    order->suborders.push_back(std::move(discard));
  }
  return true;
}

std::unique_ptr<action_t> make_drop_items_action(const action_args_t& a) {
  return std::make_unique<drop_items_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

std::unique_ptr<action_t> make_drop_equip_action(const action_args_t& a) {
  return std::make_unique<drop_equip_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic
