/*
 * Answers whether a unit may act, use items or use a given skill, and decides the evasive step
 * reactions. The skill tests are layered: can_use_any_skill starts from stop_reason, can_use_skill
 * adds the seals and the row's conditions, and can_pay_and_use_skill and can_use_skill_here add
 * costs on top. The reactions draw from random streams kept in one static table, so the order and
 * number of draws affect later results until reset_saved_streams empties it.
 */
#include "battle/logic/predicates.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "battle/logic/action.h"
#include "battle/logic/resolve.h"
#include "battle/setup/amounts.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/valet_walks.h"
#include "battle/scene/system.h"
#include "battle/unit/factory.h"
#include "battle/unit/hug.h"
#include "battle/unit/player.h"
#include "battle/unit/unit.h"
#include "battle/unit/valet.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/levels.h"

namespace varune::battle::logic {

namespace detail_predicates {

constexpr std::int32_t kSealKind = 25;

// Calls `visit` with every seal word of the unit until it answers true.
bool visit_seals(const unit::unit_t& u, const std::function<bool(std::uint32_t)>& visit) {
  return u.has_passive_if(kSealKind, [&](const info::passiveinf_t& row) {
    return visit(static_cast<std::uint32_t>(row.value_a()));
  });
}

// Bits the seal words leave of a mask (low byte, second byte).
std::uint32_t mask_left(const unit::unit_t& u, std::uint32_t mask) {
  visit_seals(u, [&](std::uint32_t w) {
    // Bits outside 0x0F3A cannot be cleared. Answering false lets the walk go on, so several seals
    // add up: mask 0x0F38 with words 0x0138 and 0x0E00 goes to 0x0E00 and then to 0.
    mask &= ~(w & 0x0F3Au);
    return false;
  });
  return mask;
}

bool hug_bound(const unit::unit_t& u) { return u.hug != nullptr || !u.hug_partner.expired(); }

std::map<stream_key_t, Xorshift::xorshift_t<64>>& streams() {
  static std::map<stream_key_t, Xorshift::xorshift_t<64>> table;
  return table;
}

}  // namespace detail_predicates

std::int32_t stop_reason(const unit::unit_t& u) {
  if (u.is_static_solid()) return 1;
  // A time stop (its turn word nonzero) stops every unit with foe flags.
  const stw_state_t* world_stop = u.system ? u.system->floor_state.stw.get() : nullptr;
  // Tested before passive 54, so a unit held by both reports 6.
  if (u.type_word().foe_flags() != 0 && world_stop && world_stop->turns != 0) return 6;
  if (!u.has_passive(54)) return 0;
  const bool c4 = u.find_int_record(0x24000004);
  const bool c2 = u.find_int_record(0x24000002);
  if (c4 && c2) return 5;
  if (c4) return 3;
  if (c2) return 4;
  return 2;
}

std::int32_t skill_stop_reason(const unit::unit_t& u) {
  const std::int32_t r = stop_reason(u);
  if (r != 0) return r;
  if (!u.has_passive(detail_predicates::kSealKind)) return 0;
  // Bit 0x02 is part of this mask but not of the one in can_use_any_skill, so seals covering just
  // 0x0F38 give 0 here while that test refuses. A time stop also answers 6, so the number alone
  // does not tell the two apart.
  return detail_predicates::mask_left(u, 0x0F3Au) == 0 ? 6 : 0;
}

bool can_act(const unit::unit_t& u) {
  if (u.is_static_alt()) return false;
  if (stop_reason(u) != 0) return false;
  if (detail_predicates::visit_seals(u, [](std::uint32_t w) { return (w & 0x02) != 0; })) return false;
  return !detail_predicates::hug_bound(u);
}

bool can_use_any_skill(const unit::unit_t& u) {
  if (stop_reason(u) != 0) return false;
  if (!u.has_passive(detail_predicates::kSealKind)) return true;
  return detail_predicates::mask_left(u, 0x0F38u) != 0;
}

bool passive_class_test(const info::skillinf_t& row, std::int32_t mask) {
  const auto w = static_cast<std::uint32_t>(mask);
  if (w == 0) return true;
  // The mask combines classes, and one match is enough to refuse: 0x0208 refuses basic attacks and
  // also class_g rows whose item has type 6 to 10 and category 0x21000060.
  const std::uint32_t low = w & 0xFFu;
  const std::uint32_t high = (w >> 8) & 0xFFu;
  if ((low & 0x08) && row.has(info::fields::skill::basic_attack)) return false;
  if ((low & 0x10) && row.has(info::fields::skill::class_e)) return false;
  if ((low & 0x20) && row.has(info::fields::skill::sealed_h)) return false;
  if (row.has(info::fields::skill::class_g) && (high & 0x0E)) {
    const info::unitinf_t* item = info::unit_table().find(row.id());
    if (item && item->type() >= 6 && item->type() <= 10) {
      const std::int32_t category = item->second_id();
      if (((high & 0x02) && category == 0x21000060) || ((high & 0x04) && category == 0x21000061) ||
          ((high & 0x08) && category == 0x21000063))
        return false;
    }
  }
  if ((low & 0x80) && row_turns_target(row)) return false;
  if ((high & 0x01) && row.effect_kind() == 1) return false;
  return true;
}

bool can_use_skill(const unit::unit_t& u, const info::skillinf_t& s) {
  if (!can_use_any_skill(u)) return false;
  if (u.has_passive(detail_predicates::kSealKind)) {
    // The words are merged first, so a class closed by one seal is refused whatever the other
    // seals hold.
    std::uint32_t w = 0;
    detail_predicates::visit_seals(u, [&](std::uint32_t word) {
      w |= word;
      return false;
    });
    if (!passive_class_test(s, static_cast<std::int32_t>(w))) return false;
  }
  // With passive 40 a refused_with_40 row is turned down; without it a needs_passive_40_not row
  // is. A row with both flags is therefore refused either way.
  if (s.has(info::fields::skill::needs_passive_40_not) || s.has(info::fields::skill::refused_with_40)) {
    if (u.has_passive(40)) {
      if (s.has(info::fields::skill::refused_with_40)) return false;
    } else if (s.has(info::fields::skill::needs_passive_40_not)) {
      return false;
    }
  }
  if (s.has(info::fields::skill::not_when_hugged) && detail_predicates::hug_bound(u)) return false;
  if (s.has(info::fields::skill::needs_full_life)) {
    const double m = u.max_life();
    // Whole points are compared: a maximum of 120.8 and a life of 120.1 both truncate to 120 and
    // count as full.
    if (std::trunc(u.life_capped(m)) < std::trunc(m)) return false;
  }
  return true;
}

bool can_pay_and_use_skill(const unit::unit_t& u, const info::skillinf_t& s) {
  if (!can_use_skill(u, s)) return false;
  // Bit 0x02 of the floor settings waives the MP cost, but not the use checks before it.
  if (u.system && (u.system->floor_settings_flags & 0x02)) return true;
  const std::int32_t mp = unit::player_mp_clamped();
  // With cost 127, a player with 30 MP pays 30 and passes; with 0 MP the cost becomes 1 and the
  // test fails.
  const std::int32_t cost = s.mp_cost() == 127 ? std::max(mp, 1) : s.mp_cost();
  return mp >= cost;
}

bool can_use_skill_here(unit::unit_t& u, const info::skillinf_t& s, bool skip) {
  system_t* system = u.system;
  if (!skip) {
    if (!can_use_skill(u, s)) return false;
    if (s.action_id() == 0x220000FC) {
      std::vector<std::shared_ptr<unit::unit_t>> valets;
      if (system) unit::collect_valets(*system, true, valets);
      if (valets.empty()) return false;
    }
    const auto rows = step::equal_range_skillinf(s);
    if (system && std::any_of(rows.begin(), rows.end(), [](const info::skillinf_t& r) { return r.effect_kind() == 75; })) {
      const step::skill_valet_t check = step::find_skill_valet(*system, s.id());
      if (check.any && !check.match) return false;
    }
  }
  // The DP comparison stands even with skip; the valet checks inside this block do not. DP above
  // the highest key of the party skill set does not count, so a row dearer than that key is
  // refused however much DP there is.
  if (s.dp_cost() != 0) {
    const float cap = static_cast<float>(party_skill_set().highest_key);
    const float dp = std::min(unit::player_dp(), cap);
    if (!(dp >= static_cast<float>(s.dp_cost()))) return false;
    if (!skip) {
      if (system && step::valet_in_condition(*system)) return false;
      for (const info::skillinf_t& r : step::equal_range_skillinf(s)) {
        if (r.effect_kind() != 71) continue;
        std::int32_t free = 0;
        for (const auto& [id, entry] : data::dvalet_section()) {
          if (entry.kind != 0) continue;  // marked absent
          // alive_only is false, so a fallen valet whose unit still exists is not free. Without a
          // system each entry with kind 0 counts as free.
          if (!system || !valet_in_battle(*system, id, false)) ++free;
        }
        if (free < r.get(info::fields::skill_params::first)) return false;
      }
    }
  }
  return true;
}

bool can_use_items(const unit::unit_t& u) {
  if (!u.has_passive(detail_predicates::kSealKind)) return true;
  return !detail_predicates::visit_seals(u, [](std::uint32_t w) { return (w & 0x0100u) != 0; });
}

bool valet_in_battle(const system_t& system, std::int32_t id, bool alive_only) {
  if (id == 0) return false;
  const auto it = system.placed_valets.find(id);
  if (it == system.placed_valets.end()) return false;
  const std::shared_ptr<unit::unit_t> u = it->second.lock();
  if (alive_only) return u && u->life() >= 1.0;
  return u != nullptr;
}

std::map<stream_key_t, Xorshift::xorshift_t<64>>& saved_streams() { return detail_predicates::streams(); }

void reset_saved_streams() {
  detail_predicates::streams().clear();
  forget_party_skill_set();
}

Xorshift::xorshift_t<64>& step_reaction_stream(std::int32_t k) {
  auto& table = saved_streams();
  const stream_key_t key{-1, k};
  auto it = table.find(key);
  if (it != table.end()) return it->second;
  const std::vector<std::int32_t>& values = data::ivalue_values();
  // Values past the end of the table read as 0. With all four at 0 each word is ~k, so k = -1
  // gives two zero words.
  auto value = [&](std::size_t n) { return n < values.size() ? static_cast<std::uint32_t>(values[n]) : 0u; };
  const auto kk = static_cast<std::uint32_t>(k);
  const std::uint32_t high = ~value(10) ^ value(8) ^ kk;
  const std::uint32_t low = ~value(11) ^ value(9) ^ kk;
  Xorshift::xorshift_t<64> stream;
  stream.set_words(low, high);
  // A xorshift state of 0 would yield 0 forever, so a fixed nonzero state takes its place.
  if (stream.x == 0) stream.x = 0x0139408DCBBF7A44ull;
  // Inserts into a std::map leave references intact, so the returned stream stays valid until
  // reset_saved_streams.
  return table.emplace(key, stream).first->second;
}

bs_step_t::data_t::data_t(const unit::unit_t& u, std::int32_t kind) {
  u.has_passive_if(kind, [&](const info::passiveinf_t& row) {
    rate = std::max(rate, static_cast<double>(row.x()));
    return false;
  });
}

void bs_step_t::data_t::decide(std::int32_t k, unit::unit_t& u, unit::unit_t& foe) {
  const std::int32_t now = u.system ? u.system->turn_second : 0;
  // The first call in a turn is binding: later ones return with found and fresh untouched,
  // whichever foe they name.
  if (turn_stamp == now) return;
  fresh = false;
  turn_stamp = now;
  found.reset();
  // Checked before the draw, so a reaction that does not apply takes nothing from the stream.
  if (!applies(u, foe)) return;
  Xorshift::xorshift_t<64>& stream = step_reaction_stream(k);
  const Xorshift::xorshift_t<64> copy = stream;
  if (!stream.chance(rate)) return;
  if (std::shared_ptr<unit::unit_t> target = pick(u, foe)) {
    found = target;
    fresh = true;
  } else {
    // A successful draw that finds no target is put back, so the stream goes on as if it had not
    // been used. A failed chance keeps its draw.
    stream = copy;
  }
}

std::shared_ptr<unit::unit_t> bs_step_t::data_t::pick(unit::unit_t& u, unit::unit_t& foe) {
  const std::int32_t r = evaluate(u, foe);
  if (r == 0) return nullptr;
  if (r == 1) return std::static_pointer_cast<unit::unit_t>(foe.shared_from_this());
  // A companion of the foe's side, in turn order: 0 ends the search, 1 picks
  // it (a later 1 wins), any other answer passes it by.
  std::shared_ptr<unit::unit_t> picked;
  if (!foe.system) return picked;
  step::for_each_valet_until(*foe.system, [&](const step::valet_ptr_t& valet) {
    const std::int32_t answer = evaluate(u, *valet);
    if (answer == 1) picked = valet;
    return answer == 0;
  });
  return picked;
}

}  // namespace varune::battle::logic
