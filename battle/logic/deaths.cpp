/*
 * Turns the life change gathered for a unit during a step into stored life and a list of display
 * orders, and takes dead units and removed floor objects out of play. A tally enters at
 * apply_step_tally, which lets apply_step_hp_change write the life and append the orders; only
 * when that reports a death do the turn step's follow-up and outcome run, in that order. The
 * massacre goes round the tally: it erases enemies from the system directly and hands them to the
 * defeat handling. Both paths append to one order list, so the order of the calls is the order of
 * the orders.
 */
#include "battle/logic/deaths.h"

#include <cmath>

#include "battle/records/btText.h"
#include "battle/logic/defeat_report_makers.h"
#include "battle/logic/defeat_rewards.h"
#include "battle/ports/turn_step.h"
#include "battle/step/order_makers.h"
#include "battle/scene/system.h"
#include "battle/unit/enemy.h"
#include "battle/unit/hug.h"
#include "battle/unit/lower.h"
#include "battle/unit/names.h"
#include "battle/unit/type_word.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"

namespace varune::battle::step {

namespace detail_deaths {

constexpr std::int32_t kRemovedState = 4;

bool row_has(const unit::unit_t& u, info::fields::flag_t flag) { return u.current_row && u.current_row->has(flag); }

// A non-zero low byte of the type decides first, so the row's other_death_text flag counts only
// for units whose low byte is 0. A missing current row reads as no flag and gives 106.
std::int32_t death_text_id(const unit::unit_t& u) {
  if ((u.type & 0xFFu) != 0) return 105;
  if (row_has(u, info::fields::creature::other_death_text)) return 141;
  return 106;
}

text_t death_text(const unit::unit_t& u) {
  text_builder_t b;
  expand_text_tags(b, death_text_id(u), 0);
  unit::unit_colored_name(b, u);
  return to_narrow_text(b.text);
}

std::shared_ptr<act::dead_anime_t> dead_anime(const unit::unit_t& u, const unit::unit_t* partner, double wait) {
  auto order = std::make_shared<act::dead_anime_t>(0);
  set_unit_form(*order, u, partner);
  order->target = u.id;
  order->delay = wait;
  return order;
}

// The first enemy of the map in map order whose leader bit is as asked.
std::shared_ptr<unit::enemy_unit_t> first_enemy(system_t& system, bool leader) {
  // Objects that are not enemies fail the cast and are passed over. Null means no enemy of the
  // asked kind is left, which ends the loop in massacre_enemies.
  for (const auto& [id, object] : system.units) {
    auto enemy = std::dynamic_pointer_cast<unit::enemy_unit_t>(object);
    if (enemy && enemy->type_word().is_boss() == leader) return enemy;
  }
  return nullptr;
}

}  // namespace detail_deaths

namespace ddt = detail_deaths;

void push_change_hp(order_list_t& orders, const unit::unit_t& unit, const unit::unit_t* partner,
                    const act::hp_ex& record, bool pinch, double wait, std::uint8_t flag) {
  auto order = std::make_shared<act::change_hp_t>(0);
  set_unit_form(*order, unit, partner);
  order->target = unit.id;
  order->hp = record;
  order->gauge_value = pinch ? 1 : 0;
  order->rect = unit_rect(unit);
  order->player = (unit.type & 0x01u) != 0;
  order->companion = (unit.type & 0x02u) != 0;
  order->pop = flag != 0;
  order->delay = wait;
  orders.push_back(std::move(order));
}

void push_pop_hp(order_list_t& orders, const unit::unit_t& unit, const unit::unit_t* partner,
                 const act::hp_ex& record, double wait, std::uint8_t flag) {
  auto order = std::make_shared<act::pop_hp_t>(0);
  set_unit_form(*order, unit, partner);
  order->target = unit.id;
  order->hp = record;
  order->rect = unit_rect(unit);
  order->damage = flag != 0;
  order->delay = wait;
  orders.push_back(std::move(order));
}

bool apply_step_hp_change(unit::unit_t& unit, order_list_t& orders, step_tally_t& tally,
                          const unit::unit_t* partner) {
  // NaN marks a maximum that was not set. The filled value is written back into the tally, so the
  // capped write and all the orders below use the same cap.
  if (std::isnan(tally.maximum)) tally.maximum = unit.max_life();
  const double old_life = unit.life_capped(tally.maximum);
  double new_life = old_life + tally.total;
  const std::uint32_t difficulty =
      unit.system && unit.system->difficulty ? unit.system->difficulty->get(info::fields::difficulty::flags) : 0u;
  // Under this difficulty bit a unit with a non-zero low type byte is kept at 1 life. The total is
  // rewritten to match what is shown: life 30.6 with a total of -50 becomes 1 - 30 = -29, and the
  // new life is 1.
  if ((difficulty & 0x04u) != 0 && (unit.type & 0xFFu) != 0 && new_life < 1.0) {
    tally.total = saturate_to_int32(1.0 - std::trunc(old_life));
    new_life = 1.0;
  }
  if (tally.total != 0) {
    // Life is read before and after the write, because the difference is the only sign of how much
    // the cap let through.
    const double life_before = unit.life();
    unit.set_life_capped(new_life, true, tally.maximum);
    const double stored = unit.life();
    // The order carries the computed life. The player's and companions'
    // displays show what their capped write kept instead, and a heal their
    // cap swallowed whole shows nothing.
    const bool party_display = (unit.type & 0x03u) != 0;
    if (!(party_display && tally.total > 0 && stored == life_before)) {
      act::hp_ex record;
      record.before = old_life;
      record.after = party_display && stored < new_life ? stored : new_life;
      record.maximum = tally.maximum;
      record.delta = static_cast<double>(tally.total);
      push_change_hp(orders, unit, partner, record, unit.in_pinch(), tally.wait_a, 0);
    }
  }
  // The pops start after both waits and follow each other by 0.25: with waits of 0.5 and 0.25 they
  // come at 0.75, 1.0 and 1.25. All carry the same before and after life; only the delta is their
  // own.
  double wait = tally.wait_b + tally.wait_a;
  for (const std::int32_t single : tally.singles) {
    act::hp_ex record;
    record.before = old_life;
    record.after = new_life;
    record.maximum = tally.maximum;
    record.delta = static_cast<double>(single);
    push_pop_hp(orders, unit, partner, record, wait, single < 0 ? 1 : 0);
    wait += 0.25;
  }
  // The stored life is tested, not the computed one, and anything under 1 is a death, so 0.9 life
  // left counts as dead.
  if (unit.life() >= 1.0) return false;
  if (!ddt::row_has(unit, info::fields::creature::no_death_log)) orders.push_back(make_log_order(unit, partner, ddt::death_text(unit)));
  if (ddt::row_has(unit, info::fields::creature::death_voice)) {
    auto speak = std::make_shared<act::speak_t>(0);
    set_unit_form(*speak, unit, partner);
    speak->voices = std::make_shared<act::voice_list_t>();
    unit.append_voice_entries(*speak->voices, 16, 0);
    orders.push_back(std::move(speak));
  }
  orders.push_back(ddt::dead_anime(unit, partner, tally.wait_a));
  return true;
}

std::vector<gameid::UNIT_ID> sweep_removed_lowers(system_t& system) {
  std::vector<gameid::UNIT_ID> ids;
  auto& entries = system.lowers.entries;
  // erase returns the next entry, so the iterator moves on only when nothing was removed.
  for (auto it = entries.begin(); it != entries.end();) {
    if (it->object && it->object->is_present() && it->object->state == ddt::kRemovedState) {
      ids.push_back(it->object->id);
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
  if (!ids.empty()) system.lowers.bump_version();
  return ids;
}

void push_del_unit_actors(system_t& system, order_list_t& orders) {
  for (const gameid::UNIT_ID id : sweep_removed_lowers(system)) orders.push_back(make_del_unit_actor(id));
}

order_list_t massacre_enemies(system_t& system) {
  order_list_t orders;
  push_del_unit_actors(system, orders);
  const std::shared_ptr<unit::unit_t> player = system.active_player();
  for (const bool leader : {false, true}) {
    // Reason 6 makes on_unit_defeated skip the rewards, so only the leaders, with reason 0, can
    // pay out experience, DP and drops.
    const std::int32_t reason = leader ? 0 : 6;
    // The search starts again from the front after each erase, so no iterator into the map is held
    // across it. The loop ends only because the erase takes the found enemy out, which needs the
    // map key to be the enemy's id. The local pointer keeps the enemy alive for the calls after
    // the erase.
    while (const std::shared_ptr<unit::enemy_unit_t> enemy = ddt::first_enemy(system, leader)) {
      system.units.erase(enemy->id);
      orders.push_back(ddt::dead_anime(*enemy, nullptr, 0.0));
      unit::hug_drop(*enemy);
      system.defer_turn_end(*enemy, false);
      logic::on_unit_defeated(system, player.get(), *enemy, nullptr, reason,
                              logic::defeat_reports_standalone(system, orders));
    }
  }
  return orders;
}

void apply_step_tally(order_list_t& orders, unit::unit_t& unit, step_tally_t& tally, const unit::unit_t* partner) {
  // A tally without any change stops here, so a unit already below 1 does not die a second time
  // from an empty step.
  if (tally.total == 0 && tally.singles.empty()) return;
  // Holds the unit until the end, in case the death calls release its last other owner. The unit
  // must therefore be owned by a shared_ptr.
  const auto keep = unit.shared_from_this();
  if (!apply_step_hp_change(unit, orders, tally, partner)) return;
  turn_step().death_follow_up(unit, orders, partner);
  turn_step().death_outcome(unit, orders, partner, tally.first_loss_kind, tally.first_loss_detail);
}

}  // namespace varune::battle::step
