/*
 * Works out which keys a unit's passives seal at this moment and removes the matching entries from
 * trigger and skill lists. Each filter first collects the keys into two sets, then makes two
 * passes over its list. Keys in the sealed set drop their entries outright. Keys in the controller
 * set do so for a unit that is not an NPC, but for an NPC they count only when its AI controller
 * also lists them in kept_keys. Collecting can change state, because a kind-122 row may draw from
 * the controller's engine and store the result.
 */
#include "battle/step/seals.h"

#include <algorithm>

#include "battle/unit/controllers.h"
#include "battle/unit/type_word.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/info_tables.h"

namespace varune::battle::step {

namespace {

bool is_npc(const unit::unit_t& u) { return unit::is_npc_class(u.unit_class); }

// Visits every row of the kind (the walk never stops early).
template <class F>
void each_row(const unit::unit_t& u, std::int32_t kind, F&& f) {
  u.has_passive_if(kind, [&](const info::passiveinf_t& row) {
    f(row);
    return false;
  });
}

// The maximum is raised to at least 1 so the division cannot be by zero, and life below 1 counts
// as none: a life of 0.5 gives a ratio of 0.
double life_ratio(const unit::unit_t& u) {
  const double m = std::max(1.0, u.max_life());
  const double h = u.life() < 1.0 ? 0.0 : u.life_capped(m);
  return h / m;
}

// The kind-122 seal of one row: whether it applies.
bool rolled_seal_applies(unit::unit_t& u, const info::passiveinf_t& row) {
  logic::ai_t& ai = logic::npc_controller(u);
  const bool ally = (u.type_word().friend_flags()) != 0;
  const std::uint8_t gate = ally ? ai.ally_roll_gate : ai.enemy_roll_gate;
  // With value_c 0 any nonzero gate byte will do, otherwise bit 0 must be set. A gate of 0x02
  // therefore passes for value_c 0, but for value_c 1 it counts as unset and the seal applies
  // without a roll.
  const bool gate_set = row.value_c() == 0 ? gate != 0 : (gate & 0x01) != 0;
  if (!gate_set) return true;
  const double p = row.x();
  // Written as a negated comparison so that a NaN chance is refused as well.
  if (!(p > 0.0)) return false;
  const auto cached = ai.seal_rolls.find(row.value_a());
  if (cached != ai.seal_rolls.end()) return cached->second;
  // A chance of 1 or more short-circuits the draw and leaves the engine's state as it was.
  const bool applies = p >= 1.0 || ai.seeds[0].draw_unit() < p;
  // The result is stored under value_a alone, so a later row with the same key gets this answer
  // even if its own chance differs.
  ai.seal_rolls[row.value_a()] = applies;
  return applies;
}

template <class T, class Key>
void drop_keys(std::vector<T>& list, Key&& key_of, const std::set<std::int32_t>& keys) {
  list.erase(std::remove_if(list.begin(), list.end(), [&](const T& e) { return keys.count(key_of(e)) != 0; }),
             list.end());
}

template <class T, class Key>
void drop_controller_keys(unit::unit_t& u, std::vector<T>& list, Key&& key_of, const seal_keys_t& keys) {
  if (!is_npc(u)) {
    drop_keys(list, key_of, keys.controller);
    return;
  }
  // The mark is set before the list is looked at, so it is left even when nothing is dropped.
  logic::npc_controller(u).kept_keys_consulted = true;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const T& e) {
                              const std::int32_t k = key_of(e);
                              // With sign 1 a true answer means the key is among the kept keys,
                              // and here that removes the entry.
                              return keys.controller.count(k) != 0 && controller_seal_allows(k, u, 1);
                            }),
             list.end());
}

}  // namespace

seal_keys_t collect_seal_keys(unit::unit_t& u) {
  seal_keys_t keys;
  if (u.has_passive(87)) {
    each_row(u, 87, [&](const info::passiveinf_t& row) {
      const bool held = u.find_int_record(row.value_a());
      // The seal holds when the record's presence agrees with value_c: 1 seals while it is held, 0
      // while it is missing. value_d then picks the set.
      if (held == (row.value_c() != 0)) (row.value_d() != 0 ? keys.sealed : keys.controller).insert(row.value_b());
    });
  }
  if ((u.type_word().foe_flags() & 0x02) == 0) return keys;
  if (u.has_passive(117)) {
    const double r = life_ratio(u);
    each_row(u, 117, [&](const info::passiveinf_t& row) {
      // The open range is above x and up to y inclusive, and the key is sealed outside it. With x
      // 0.3 and y 0.6, a ratio of 0.6 leaves the key free while 0.3 seals it.
      if (!(row.x() < r && r <= row.y())) keys.sealed.insert(row.value_a());
    });
  }
  if (u.has_passive(162)) {
    const data::dung2_t& d2 = data::dung2_store();
    each_row(u, 162, [&](const info::passiveinf_t& row) {
      const bool found = d2.rows.count(row.value_b()) != 0;
      // The sense is the reverse of kind 87: with value_c 1 the key is sealed while the row is
      // missing. Kind 165 below works the same way.
      if (found != (row.value_c() != 0)) keys.sealed.insert(row.value_a());
    });
  }
  if (u.has_passive(165)) {
    each_row(u, 165, [&](const info::passiveinf_t& row) {
      const bool held = u.find_int_record(row.value_b());
      if (held != (row.value_c() != 0)) keys.sealed.insert(row.value_a());
    });
  }
  // The class test must come first, since the roll goes straight to the NPC controller.
  if (is_npc(u) && u.has_passive(122)) {
    each_row(u, 122, [&](const info::passiveinf_t& row) {
      if (rolled_seal_applies(u, row)) (row.value_b() != 0 ? keys.sealed : keys.controller).insert(row.value_a());
    });
  }
  return keys;
}

bool controller_seal_allows(std::int32_t key, unit::unit_t& u, std::int32_t sign) {
  if (sign == 0 || !is_npc(u)) return true;
  logic::ai_t& ai = logic::npc_controller(u);
  ai.kept_keys_consulted = true;
  const bool kept = ai.kept_keys.count(key) != 0;
  return sign > 0 ? kept : !kept;
}

std::int32_t trigger_key(const info::passiveinf_t* row) {
  if (!row) return 0;
  switch (row->kind()) {
    case 87: case 116: case 130: return row->value_b();
    case 140: case 141: return row->value_a();
    default: return 0;
  }
}

void filter_passive_triggers(unit::unit_t& u, std::vector<const info::passiveinf_t*>& list) {
  // One collection serves both passes, so they work from the same rolls and conditions.
  const seal_keys_t keys = collect_seal_keys(u);
  drop_keys(list, trigger_key, keys.sealed);
  drop_controller_keys(u, list, trigger_key, keys);
}

void filter_skill_candidates(unit::unit_t& u, std::vector<skill_candidate_t>& list) {
  const seal_keys_t keys = collect_seal_keys(u);
  const auto key_of = [](const skill_candidate_t& c) { return c.row ? c.row->id() : 0; };
  drop_keys(list, key_of, keys.sealed);
  drop_controller_keys(u, list, key_of, keys);
}

}  // namespace varune::battle::step
