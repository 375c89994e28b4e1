#pragma once
// The passive effects of items (rows of "btPassive" owned by the item's id
// or by the ids its appends stand for) and the values an item adds to its
// holder's equipment values.
#include <cstdint>
#include <map>
#include <span>
#include <utility>

#include "data/item_slot.h"

namespace varune::data {

// A passive row in a set: the row's first two words and the row.
struct passive_t {
  std::int32_t owner = 0;
  std::int32_t second = 0;
  const info::passiveinf_t* row = nullptr;
};

// Entries keyed by passive kind, each a row with its repeat count.
using passive_set_t = std::multimap<std::int32_t, std::pair<passive_t, unsigned int>>;
// Row → total count.
using passive_counts_t = std::map<const info::passiveinf_t*, std::int32_t>;

// The owner ids of the appends.
constexpr std::int32_t append_mark_type7 = 0x800000;
constexpr std::int32_t append_mark_type8 = 0x400000;
constexpr std::int32_t special_append_passive = 0x24010001;
// The base owner id of append value v (1-9); -1 (no rows) otherwise.
std::int32_t append_passive_base(std::int32_t v);

// Passive kinds that carry a target id.
bool passive_kind_has_target(std::int32_t kind);

// The rows of the passive table owned by `owner_id`, in table order (empty
// when there are none).
std::span<const info::passiveinf_t> passive_rows_for(std::int32_t owner_id);

// Every row of owner_id under its kind with `count` (0 adds nothing).
void add_passives(passive_set_t& set, std::int32_t owner_id, unsigned int count);
passive_counts_t passive_counts(const passive_set_t& set, std::int32_t kind);
bool passive_set_has_target(const passive_set_t& set, std::int32_t kind, std::int32_t target);

struct item_passives_t {
  static void own_passives(const item_t& slot, passive_set_t& set, std::int32_t unit, bool any_unit);
  static void append_passives(const item_t& slot, passive_set_t& set, std::int32_t unit, bool any_unit);
  static passive_set_t passives(const item_t& slot, std::int32_t unit, bool any_unit);
  static passive_set_t own_passive_set(const item_t& slot);
  static passive_counts_t passive_counts(const item_t& slot, std::int32_t kind, std::int32_t unit, bool any_unit);
  // Whether the item's passives hold a kind-3 entry with target 0x24000014.
  static bool holds_marker_id(const item_t& slot);

  // The value sum of one item.
  static void add_values(const item_t& slot, double mods[4], double& target, double& passive, double& level,
                         const double scale[4], bool no_passives);
  // Into value 1 (type 6, type 7 without parameter bit 0x10), 3 (type 7
  // with it) or 2 (type 8).
  static void add_to_values(const item_t& slot, double values[4], const double scale[4], bool no_passives);
  struct parts_t {
    double level = 0, passive = 0, modifier = 0, base = 0;
  };
  static parts_t value_parts(const item_t& slot, const double scale[4]);
};

}  // namespace varune::data
