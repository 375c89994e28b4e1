/*
 * Gathers the passive rows an item gives and adds up what the item contributes to its holder's
 * values. Rows come from a table sorted by owner id: own_passives looks under the item's id,
 * append_passives under ids built from its append cells, and passives joins both in one set.
 * add_values reads the numbers straight from the item's row and takes kind-66 passives from that
 * set. add_to_values and value_parts are two ways of routing its outputs. The sets hold pointers
 * to table rows, so they must not outlive the table.
 */
#include "data/item_passives.h"

#include <algorithm>

#include "data/item_lists.h"

namespace varune::data {

// Values 7 and 8 map crosswise to the endings 6 and 5, and 1 lies in another range, so arithmetic
// cannot replace the table. The caller still has to OR in the mark for the item type.
std::int32_t append_passive_base(std::int32_t v) {
  switch (v) {
    case 1: return 0x24010002;
    case 3: return 0x24000001;
    case 4: return 0x24000002;
    case 5: return 0x24000003;
    case 6: return 0x24000004;
    case 7: return 0x24000006;
    case 8: return 0x24000005;
    case 9: return 0x24000008;
    default: return -1;
  }
}

bool passive_kind_has_target(std::int32_t kind) {
  switch (kind) {
    case 2: case 3: case 22: case 23: case 32: case 50: case 55: case 56: case 62: case 63: case 95:
      return true;
    default:
      return false;
  }
}

namespace detail_item_passives {

// The rows of one owner (contiguous in the sorted table).
template <class F>
void for_owner_rows(std::int32_t owner_id, F&& f) {
  // The binary search relies on the sort by owner id. An owner without rows stops the loop at
  // once.
  const auto rows = info::passive_table().rows();
  auto it = std::lower_bound(rows.begin(), rows.end(), owner_id, id_less_t{});
  for (; it != rows.end() && it->owner_id() == owner_id; ++it) f(*it);
}

void add_row(passive_set_t& set, const info::passiveinf_t& row, unsigned int count) {
  // Entries are not merged: adding the same row twice leaves two entries under its kind, which
  // passive_counts adds together.
  set.emplace(row.kind(), std::pair(passive_t{row.owner_id(), row.second(), &row}, count));
}

}  // namespace detail_item_passives

std::span<const info::passiveinf_t> passive_rows_for(std::int32_t owner_id) {
  const auto rows = info::passive_table().rows();
  const auto first = std::lower_bound(rows.begin(), rows.end(), owner_id, id_less_t{});
  auto last = first;
  while (last != rows.end() && last->owner_id() == owner_id) ++last;
  // The span views the table itself, without a copy; for an unknown owner its length is 0.
  return {rows.data() + (first - rows.begin()), static_cast<std::size_t>(last - first)};
}

void add_passives(passive_set_t& set, std::int32_t owner_id, unsigned int count) {
  if (count == 0) return;
  detail_item_passives::for_owner_rows(owner_id, [&](const info::passiveinf_t& r) {
    detail_item_passives::add_row(set, r, count);
  });
}

passive_counts_t passive_counts(const passive_set_t& set, std::int32_t kind) {
  passive_counts_t out;
  const auto [first, last] = set.equal_range(kind);
  for (auto it = first; it != last; ++it) out[it->second.first.row] += static_cast<std::int32_t>(it->second.second);
  return out;
}

bool passive_set_has_target(const passive_set_t& set, std::int32_t kind, std::int32_t target) {
  const auto [first, last] = set.equal_range(kind);
  for (auto it = first; it != last; ++it)
    if (it->second.first.row && it->second.first.row->target_id() == target) return true;
  return false;
}

void item_passives_t::own_passives(const item_t& slot, passive_set_t& set, std::int32_t unit, bool any_unit) {
  if (!slot.info) return;
  const std::uint32_t flags = item_rules_t::row_flags(slot);
  // Passives of this sort work by being carried, so neither owner nor unit is looked at. A stack
  // of 5 counts five times, and an empty stack still counts once.
  if (flags & item_carried_passives) {
    const std::int32_t n = slot.is_equipment() ? 1 : std::max(slot.stack(), 1);
    add_passives(set, slot.id, static_cast<unsigned int>(n));
    return;
  }
  if (!slot.is_equipment()) return;
  // Gear on the asked unit gives all its rows. Gear worn by someone else gives only the rows
  // marked as reaching others, and only if the item has that flag too. Unworn gear has owner 0 and
  // gives nothing to a nonzero unit.
  if (any_unit || slot.owner() == unit) {
    add_passives(set, slot.id, 1);
  } else if (slot.owner() != 0 && (flags & item_reaches_others)) {
    detail_item_passives::for_owner_rows(slot.id, [&](const info::passiveinf_t& r) {
      if (r.has(info::fields::passive::reaches_others)) detail_item_passives::add_row(set, r, 1);
    });
  }
}

void item_passives_t::append_passives(const item_t& slot, passive_set_t& set, std::int32_t unit, bool any_unit) {
  if (!slot.is_equipment() || !slot.info) return;
  if (!any_unit && slot.owner() != unit) return;
  const std::int32_t t = slot.info->type();
  // The mark keeps the append rows of the two types apart; other types have none and stop here.
  // For type 7 the special append becomes 0x24810001.
  const std::int32_t mark = t == 7 ? append_mark_type7 : t == 8 ? append_mark_type8 : 0;
  if (!mark) return;
  if (slot.flags & item_t::special_append) add_passives(set, special_append_passive | mark, 1);
  const int cells = item_rules_t::usable_cells(slot);
  for (std::int32_t v = 1; v <= 9; ++v) {
    unsigned int j = 0;
    // Equal cells are folded into one entry with a count. A type-7 item with 3 in both usable
    // cells adds owner 0x24800001 with count 2.
    for (int c = 0; c < cells; ++c)
      if (slot.appends[c] == v) ++j;
    const std::int32_t base = append_passive_base(v);
    if (j > 0 && base != -1) add_passives(set, base | mark, j);
  }
}

passive_set_t item_passives_t::passives(const item_t& slot, std::int32_t unit, bool any_unit) {
  passive_set_t set;
  own_passives(slot, set, unit, any_unit);
  append_passives(slot, set, unit, any_unit);
  return set;
}

passive_set_t item_passives_t::own_passive_set(const item_t& slot) {
  passive_set_t set;
  own_passives(slot, set, 0, true);
  return set;
}

passive_counts_t item_passives_t::passive_counts(const item_t& slot, std::int32_t kind, std::int32_t unit,
                                                 bool any_unit) {
  // The namespace is spelled out because the member of the same name would hide the free function.
  return data::passive_counts(passives(slot, unit, any_unit), kind);
}

bool item_passives_t::holds_marker_id(const item_t& slot) {
  return passive_set_has_target(passives(slot, 0, true), 3, 0x24000014);
}

// Adds to the caller's numbers without clearing them, so several items can be summed in turn. Type
// 9 contributes modifiers only.
void item_passives_t::add_values(const item_t& slot, double mods[4], double& target, double& passive, double& level,
                                 const double scale[4], bool no_passives) {
  if (!slot.info) return;
  const info::unitinf_t& row = *slot.info;
  std::int32_t t = row.type();
  if (t == 6) t = 7;
  if (t == 7 || t == 8) target += row.f32(44);
  else if (t != 9) return;
  float sums[4] = {0, 0, 0, 0};
  bool any[4] = {false, false, false, false};
  const std::uint32_t selectors = row.u32(40);
  // Each 4-bit group describes one value: bit 8 puts it in use, bit 4 scales it, the low two bits
  // pick the target. With selectors 0xD9, values 10 and 0.5 and scale[1] of 40, both go to target
  // 1 and give 10 + 20 = 30.
  for (int k = 0; k < 4; ++k) {
    const std::uint32_t sel = (selectors >> (4 * k)) & 0xF;
    if (!(sel & 8)) continue;
    const int i = static_cast<int>(sel & 3);
    float v = row.f32(48 + 4 * static_cast<std::size_t>(k));
    if (sel & 4) v = static_cast<float>(v * scale[i]);
    sums[i] += v;
    any[i] = true;
  }
  for (int i = 0; i < 4; ++i)
    if (any[i]) mods[i] += sums[i];
  // Only equipment of types 7 and 8 goes on to passives and level; a non-equipment type 6 ends
  // here with its base and modifiers.
  if (!slot.is_equipment() || (t != 7 && t != 8)) return;
  if (!no_passives) {
    const passive_set_t set = passives(slot, 0, true);
    const auto [first, last] = set.equal_range(66);
    for (auto it = first; it != last; ++it) {
      const info::passiveinf_t* r = it->second.first.row;
      // The repeat count multiplies the value, so a row worth 5 held twice adds 10.
      passive += static_cast<double>(t == 7 ? r->f32_at32() : r->f32_at36()) * it->second.second;
    }
  }
  if (slot.level() != 0) level += slot.level();
}

namespace detail_item_passives {

// The value an item's strength goes to; 4 for none.
int value_index(const item_t& slot) {
  switch (item_rules_t::type(slot)) {
    case 6: return 1;
    case 7: return (item_rules_t::parameter(slot) & 0x10) ? 3 : 1;
    case 8: return 2;
    default: return 4;
  }
}

}  // namespace detail_item_passives

void item_passives_t::add_to_values(const item_t& slot, double values[4], const double scale[4], bool no_passives) {
  double scratch = 0;
  const int i = detail_item_passives::value_index(slot);
  double& to = i < 4 ? values[i] : scratch;
  // Base, passives and level share one reference and land in a single value, while modifiers may
  // reach all four. For types without a value of their own, scratch gives the references something
  // to bind to.
  add_values(slot, values, to, to, to, scale, no_passives);
}

item_passives_t::parts_t item_passives_t::value_parts(const item_t& slot, const double scale[4]) {
  parts_t out;
  const std::int32_t t = item_rules_t::type(slot);
  // This check also keeps value_index below 4, so the read from mods stays inside the array.
  // Modifiers for the other three values are dropped.
  if (t != 6 && t != 7 && t != 8) return out;
  double mods[4] = {0, 0, 0, 0};
  add_values(slot, mods, out.base, out.passive, out.level, scale, false);
  out.modifier = mods[detail_item_passives::value_index(slot)];
  return out;
}

}  // namespace varune::data
