/*
 * Gives NPC units their hiding state, cached passive sources and limits, and lookups of
 * complete-resist passives. finish_npc_construction must run before enlist_hider, since it decides
 * whether the unit can hide and still waits to be listed. Resist caches are shared between units:
 * a registry of weak pointers finds a live one by key, the units using it own it, and it fills
 * itself id by id as find is called.
 */
#include "battle/unit/npc.h"

#include <unordered_map>

#include "battle/unit/controllers.h"
#include "data/companion_stats.h"
#include "data/game_ports.h"
#include "data/info_tables.h"
#include "data/passive_sets.h"

namespace varune::battle::unit {

namespace detail_npc {

std::uint64_t& rows_read() {
  static std::uint64_t n = 0;
  return n;
}

using registry_t = std::unordered_map<std::int32_t, std::weak_ptr<const complete_resist_passives_t>>;

registry_t& registry() {
  static registry_t map = [] {
    registry_t m(8);
    m.max_load_factor(1.0f);
    return m;
  }();
  return map;
}

bool in_served_range(std::int32_t id) { return (id >= 110 && id <= 199) || (id >= 310 && id <= 399); }

}  // namespace detail_npc

// Takes the tens digit, so ids of both ranges share a cache: 123 and 325 both give 2. Served ids
// give 1 to 9.
std::int32_t complete_resist_key(std::int32_t id) {
  if (!detail_npc::in_served_range(id)) return -1;
  return (id % 100) / 10;
}

std::uint64_t complete_resist_rows_read() { return detail_npc::rows_read(); }

const complete_resist_t* complete_resist_passives_t::find(std::int32_t id) const {
  if ((id % 100) / 10 != key) return nullptr;
  std::size_t index = 0;
  // The last digit picks the slot, with the ranges ten apart: 123 goes to slot 13, 325 to slot 5.
  if (id >= 110 && id <= 199) {
    index = 10 + static_cast<std::size_t>(id % 10);
  } else if (id >= 310 && id <= 399) {
    index = static_cast<std::size_t>(id % 10);
  } else {
    return nullptr;
  }
  slot_t& slot = slots[index];
  // An engaged slot without an entry means the table was searched and held nothing, so null comes
  // back without another search.
  if (slot.engaged) return slot.entry.get();
  auto entry = std::make_unique<complete_resist_t>();
  bool any = false;
  const auto rows = info::passive_table().rows();
  for (const info::passiveinf_t& row : rows) {
    if (row.owner_id() != id) continue;
    ++detail_npc::rows_read();
    const std::int32_t kind = row.kind();
    if (kind != 3 && kind != 5) continue;
    auto& triple = kind == 3 ? entry->kind3 : entry->kind5;
    const float columns[3] = {row.x(), row.y(), row.z()};
    for (std::size_t j = 0; j < 3; ++j) {
      // One row can feed several sets: columns (1, 0, 1) put value_a into sets 0 and 2.
      if (columns[j] >= 1.0f) {
        triple[j].insert(row.value_a());
        any = true;
      }
    }
  }
  slot.engaged = true;
  if (any) slot.entry = std::move(entry);
  return slot.entry.get();
}

std::list<std::weak_ptr<npc_unit_t>>& hiding_npcs() {
  static std::list<std::weak_ptr<npc_unit_t>> list;
  return list;
}

npc_unit_t::npc_unit_t(const object_init_t& init) : unit_t(init) {}

npc_unit_t::~npc_unit_t() {
  hide_token.reset();
  resist_cache.reset();
}

void npc_unit_t::finish_npc_construction() {
  can_hide = has_passive(91);
  applied_hide_level = 1.0;
  hider_enlisted = can_hide ? -1 : 1;
}

const passive_source_t* npc_unit_t::cached_passive_source(std::shared_ptr<passive_source_t>& cache,
                                                          bool companion) const {
  if (!cache && current_row) {
    const bool flag = (type & 0x400u) != 0 || (type & 0x0Cu) != 0;
    std::shared_ptr<passive_source_t> holder;
    const std::vector<info::skill_entry_ref_t> present = skill_list().choices;
    // Building the skill list may have asked for the source already.
    if (!cache) {
      if (companion)
        data::companion_passive_set(holder, *current_row, present, flag);
      else
        data::unit_passive_set(holder, *current_row, present, flag);
      cache = std::move(holder);
    }
  }
  return cache.get();
}

count_limit_t npc_unit_t::cached_count_limit(std::int32_t& view_cache) const {
  // Tested ahead of the cache and not stored in it. A cached 0 means not read yet.
  if (has_passive(29)) return {0, true};
  if (view_cache == 0) view_cache = data::config_int(89, 2);
  return {view_cache, false};
}

bool npc_unit_t::is_present() const { return !is_away(); }

std::vector<std::int32_t> npc_unit_t::planned_route() const {
  if (!ai_controller) return {};
  return {ai_controller->held_cells.begin(), ai_controller->held_cells.end()};
}

bool npc_unit_t::is_away() const { return can_hide && ai_controller && ai_controller->hidden; }

void npc_unit_t::enlist_hider() {
  // Only a negative mark passes, and it becomes 1 before the push, so the unit is listed once.
  // shared_from_this needs a shared pointer to own the unit already.
  if (hider_enlisted >= 0) return;
  hider_enlisted = 1;
  hiding_npcs().push_back(std::static_pointer_cast<npc_unit_t>(shared_from_this()));
}

const complete_resist_passives_t* npc_unit_t::complete_resist_passives() {
  const std::int32_t id = current_row ? current_row->id() : 0;
  const std::int32_t key = complete_resist_key(id);
  if (key < 0) return nullptr;
  if (resist_view && resist_key == key) return resist_view;
  std::weak_ptr<const complete_resist_passives_t>& slot = detail_npc::registry()[key];
  std::shared_ptr<const complete_resist_passives_t> cache = slot.lock();
  if (!cache) {
    cache = std::make_shared<const complete_resist_passives_t>(key);
    slot = cache;
  }
  // This strong pointer keeps the shared cache alive. Changing to another key may free the old
  // cache, and pointers obtained from it end with it.
  resist_cache = std::move(cache);
  resist_key = key;
  resist_view = resist_cache.get();
  return resist_view;
}

}  // namespace varune::battle::unit
