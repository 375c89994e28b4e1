/*
 * Runs one battle step: the player's callback first, then the rows of the phase table, then the
 * step end, all writing to a local order list that reaches the caller on exit. For each acting
 * row, run_unit_step performs a due side start, collects the units that may still act, sorts them
 * and lets them act until one adds orders, then collects the same row again. A step_block_t
 * carries the shared state between these parts, such as the ids that have acted and the stop flag.
 * Plan rows (kind 4) bring hasted and slowed units back into play. The entry functions at the end
 * wrap a strike as the callback.
 */
#include "battle/turn/unit_step.h"

#include <array>
#include <cstring>
#include <functional>
#include <iterator>

#include "battle/act/action.h"
#include "battle/records/decision_serial.h"
#include "battle/logic/action_flags.h"
#include "battle/unit/controllers.h"
#include "battle/logic/entry.h"
#include "battle/logic/order_makers.h"
#include "battle/logic/reactions.h"
#include "battle/logic/resolve.h"
#include "battle/logic/rules.h"
#include "battle/logic/use.h"
#include "battle/ports/turn_step.h"
#include "battle/logic/deaths.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/hiding.h"
#include "battle/step/item_marks.h"
#include "battle/turn/npc_phase.h"
#include "battle/turn/pickups.h"
#include "battle/logic/step_changes.h"
#include "battle/turn/turn_end.h"
#include "battle/turn/unit_order.h"
#include "battle/logic/view_refresh.h"
#include "battle/scene/system.h"
#include "battle/unit/npc.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "vlib/log_stream.h"

namespace varune::battle::step {

namespace detail_unit_step {

// Life is fractional, so a unit left with 0.5 already counts as dead.
bool alive(const std::shared_ptr<unit::unit_t>& unit) { return unit && unit->life() >= 1.0; }
bool is_valet(const unit::unit_t& unit) { return unit.unit_class == unit::unit_class_t::valet; }
bool is_enemy(const unit::unit_t& unit) { return unit.unit_class == unit::unit_class_t::enemy; }
bool player_controlled(const unit::unit_t& unit) { return (unit.type_word().friend_flags() & 0x01) != 0; }
bool in_chain(const unit::unit_t& unit) { return (unit.type_word().friend_flags() & 0x02) != 0; }
// The row's kind flags: bit 0x02 of byte 70, a unit that never acts; bit
// 0x40 of byte 69, a unit that acts from the immediate actor queue.
bool never_acts(const unit::unit_t& unit) { return unit.current_row && unit.current_row->has(info::fields::creature::standing); }
bool acts_from_queue(const unit::unit_t& unit) {
  return unit.current_row && unit.current_row->has(info::fields::placed::breakable);
}
bool battle_decided() { return data::result_section().first != -1; }

std::shared_ptr<unit::unit_t> as_unit(const std::shared_ptr<unit::object_t>& object) {
  return std::dynamic_pointer_cast<unit::unit_t>(object);
}

// The units of a side's class, in unit-map order.
std::vector<std::shared_ptr<unit::unit_t>> side_units(system_t& system, std::int32_t side) {
  // The list owns its units and is separate from the map, so callers can go through it while
  // acting units change the map.
  std::vector<std::shared_ptr<unit::unit_t>> out;
  const bool valets = side == 0 || side == 1;
  for (const auto& [id, object] : system.units) {
    std::shared_ptr<unit::unit_t> unit = as_unit(object);
    if (!unit) continue;
    if (valets ? is_valet(*unit) : is_enemy(*unit)) out.push_back(std::move(unit));
  }
  return out;
}

// Rows of sides 0 and 1 share one flag and all other sides the second, so a side start done in one
// row is not repeated in the next until something sets the flag again.
bool& side_start_flag(system_t& system, std::int32_t side) {
  return side == 0 || side == 1 ? system.side_start_valets : system.side_start_enemies;
}

// The skill id the player action records (its effect record's first word).
std::int32_t action_skill_id(const act::action_t& action) {
  // Copies the bytes instead of casting the pointer, which keeps clear of alignment and aliasing
  // trouble; the record must hold at least four bytes.
  std::int32_t id = 0;
  std::memcpy(&id, action.act_record.bytes.data(), sizeof id);
  return id;
}

// The first kind-94 passive names the skill by its first value; without such a passive the result
// is null.
const info::skillinf_t* first_auto_skill(const unit::unit_t& unit) {
  unit::passive_set_t list;
  unit.passives_of_kind(list, 94);
  if (list.empty()) return nullptr;
  return info::skill_table().find((*list.begin())->value_a());
}

}  // namespace detail_unit_step

namespace dus = detail_unit_step;

// Whether a kind-127 record lets the candidate react to the player action:
// mask bits 2, 1, 4 tried in that order; the first one satisfied decides by
// the three skill ids of the record.
bool reaction_passive_matches(const info::passiveinf_t& record, const act::action_t& action,
                              const unit::unit_t& candidate) {
  const std::int32_t mask = record.value_a();
  const bool own_side = candidate.type_word().friend_flags() != 0;
  for (std::int32_t bit : {2, 1, 4}) {
    if ((mask & bit) == 0) continue;
    bool satisfied = false;
    for (const act::subject_t& target : action.targets) {
      const bool player_side = (target.unit_id & 0xFFu) != 0;
      // Bit 2 asks for a target on the candidate's side, bit 1 for one on the other side, bit 4
      // for the candidate itself. An action without targets satisfies none of them.
      if (bit == 2 && player_side == own_side) satisfied = true;
      if (bit == 1 && player_side != own_side) satisfied = true;
      if (bit == 4 && target.object_id == candidate.id) satisfied = true;
      if (satisfied) break;
    }
    if (!satisfied) continue;
    const std::int32_t skill = dus::action_skill_id(action);
    // With mask 3 and a target on the candidate's own side, bit 2 decides here: a skill that
    // matches none of the three ids gives false, and bit 1 is no longer tried.
    return skill == record.value_b() || skill == record.value_c() || skill == record.value_d();
  }
  return false;
}

namespace detail_unit_step {

// One reaction record run for the row's side (-1: after the player's
// part, where the flags are always rolled and execute_action serves every
// reacting unit).
void run_reaction(step_block_t& block, const logic::reaction_record_t& record, std::int32_t side) {
  // The record holds its units weakly, so a reaction whose reactor or aim is gone simply lapses.
  std::shared_ptr<unit::unit_t> x = record.reactor.lock();
  std::shared_ptr<unit::unit_t> t = record.aim.lock();
  if (!x || !t) return;
  const info::skillinf_t* skill = record.skill;
  if (!skill) {
    unit::passive_set_t list;
    x->passives_of_kind(list, 94);
    if (!list.empty()) skill = info::skill_table().find((*list.begin())->value_a());
  }
  // The record's state word is the flag of the aim and of the use, its
  // kind the use's value; the use names no source trap.
  const aim_t aim = aim_action(*x, *t, skill, record.state);
  if (!aim.skill) return;
  // Must be taken before the facing is overwritten below, or it would always read 0.
  const std::uint8_t turned = x->dir != aim.facing ? 1 : 0;
  logic::skill_use_t use(aim.skill, record.state, 0, t, 0);
  use.words[1] = record.kind;
  x->dir = aim.facing;
  act::order_list_t& orders = *block.orders;
  // Within a row, the player-controlled player unit reacts without a roll made here; after the
  // player's part (side -1) it takes the common path below.
  if (side >= 0 && player_controlled(*x) && x->unit_class == unit::unit_class_t::player) {
    logic::execute_action_fresh(orders, *x, use, nullptr, turned);
    return;
  }
  const logic::action_flags_t flags = logic::roll_action_flags(*x, aim.skill);
  const std::array<std::uint8_t, 2> roll = {static_cast<std::uint8_t>(flags.flag0),
                                            static_cast<std::uint8_t>(flags.flag1)};
  logic::execute_action(orders, *x, use, &roll, nullptr, turned);
  if (side < 0) {
    // plan_row passes over units on hold, so dropping the hold lets this reactor be planned again
    // later in the step.
    if (is_enemy(*x)) logic::npc_controller(*x).hold() = false;
    block.reaction_flag = true;
    return;
  }
  // The hold is dropped only for a unit reacting in the other side's row; one reacting in its own
  // side's row keeps it.
  if (is_valet(*x) && (side == 2 || side == 3)) logic::npc_controller(*x).hold() = false;
  if (is_enemy(*x) && (side == 0 || side == 1)) {
    logic::npc_controller(*x).hold() = false;
    block.reaction_flag = true;
  }
}

// The first reaction to the player's own action that may run: an enemy's,
// or one of a skill of class 0x13, with a live target.
void run_post_player_reaction(step_block_t& block) {
  auto& queue = block.system->reaction_queue;
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    const std::shared_ptr<logic::reaction_record_t> record = *it;
    if (!record) continue;
    std::shared_ptr<unit::unit_t> x = record->reactor.lock();
    const bool by_enemy = alive(x) && is_enemy(*x);
    // The class is the top byte of the id, so 0x13000005 qualifies. The cast to unsigned keeps a
    // set sign bit from spreading in the shift.
    const bool class_13 = record->skill && (static_cast<std::uint32_t>(record->skill->id()) >> 24) == 0x13;
    if (!(by_enemy || class_13) || !alive(record->aim.lock())) continue;
    // Erased before it runs, since the reaction may itself change the queue and upset the
    // iterator; the copied pointer keeps the record alive. At most one reaction runs here, and the
    // records passed over stay queued.
    queue.erase(it);
    run_reaction(block, *record, -1);
    return;
  }
}

void drain_reactions(step_block_t& block, std::int32_t side) {
  auto& queue = block.system->reaction_queue;
  while (!queue.empty()) {
    // Each record leaves the queue before it runs, so reactions that add further ones are drained
    // by the same loop. Life is checked at that moment, because an earlier reaction may have
    // killed either unit.
    std::shared_ptr<logic::reaction_record_t> record = std::move(queue.front());
    queue.pop_front();
    if (record && alive(record->reactor.lock()) && alive(record->aim.lock())) run_reaction(block, *record, side);
  }
}

void settle_slowed_valet_tally(const unit::unit_t* last, unit::unit_t& valet, act::order_list_t& orders,
                               step_tally_t& tally) {
  if (tally.total == 0 && tally.singles.empty()) return;
  // Read before the HP change, so the hide orders at the end get the state the valet had going in.
  const bool held_darkness = valet.has_passive(131);
  if (!apply_step_hp_change(valet, orders, tally, last)) return;
  if (auto* npc = dynamic_cast<unit::npc_unit_t*>(&valet)) hide_unit_orders(*npc, orders, last);
  logic::push_dead_to_hide(orders, valet, 0, held_darkness);
}

// The first row of a side whose side-start flag is set: the step ends of
// its units, and the tallies of its slowed ones.
void start_side(step_block_t& block, step_phase_t row) {
  system_t& system = *block.system;
  act::order_list_t& orders = *block.orders;
  const unit::unit_t* last = block.last_actor.get();
  // In the rows of sides 1 and 3 only units with positive haste get a step end, in mode 2.
  // Negative ones are put aside for a tally and zero is left out; in the other rows haste is not
  // asked.
  const bool hasted_block = row.side == 1 || row.side == 3;
  const std::int32_t mode = hasted_block ? 2 : 1;
  std::vector<std::shared_ptr<unit::unit_t>> slowed;
  for (const std::shared_ptr<unit::unit_t>& unit : side_units(system, row.side)) {
    if (!is_valet(*unit) && never_acts(*unit)) continue;
    if (logic::npc_controller(*unit).skip_turn()) continue;
    if (hasted_block) {
      const std::int32_t haste = unit->compare_passives_27_28();
      if (haste < 0) slowed.push_back(unit);
      if (haste <= 0) continue;
    }
    if (is_valet(*unit)) turn_step().on_step_end(*unit, orders, last, mode, row.kind != 0 || row.side != 0);
    else turn_step().on_enemy_step(*unit, orders, last, mode);
  }
  // The tallies come after the loop, so every hasted unit's step end is done before a slowed
  // unit's changes are applied.
  for (const std::shared_ptr<unit::unit_t>& unit : slowed) {
    step_tally_t tally;
    init_step_tally(tally);
    if (is_valet(*unit)) {
      gather_step_changes(*unit, orders, last, tally, 2, false);
      settle_slowed_valet_tally(last, *unit, orders, tally);
    } else {
      gather_step_changes(*unit, orders, last, tally, 2, system.floor_state.stw != nullptr);
      apply_step_tally(orders, *unit, tally, last);
    }
  }
}

// The actors of a row, in unit-map order.
unit_handles_t collect_actors(step_block_t& block, std::int32_t side, bool continuing) {
  unit_handles_t out;
  for (const std::shared_ptr<unit::unit_t>& unit : side_units(*block.system, side)) {
    if (never_acts(*unit)) continue;
    if (!player_controlled(*unit)) {
      const logic::ai_t& ai = logic::npc_controller(*unit);
      // In a continued turn, units that acted or passed in an earlier step of that turn stay out;
      // block.acted covers only the present step.
      if (continuing && (ai.acted() || ai.passed())) continue;
      if (ai.skip_turn() && unit->type_word().foe_flags() != 0) continue;
    }
    // A negative alternation value holds back only units outside the chain.
    if (!in_chain(*unit) && alternation_value(*unit) < 0) continue;
    if (block.acted.count(unit->id)) continue;
    out.push_back(unit);
  }
  return out;
}

// A step that follows an ended turn starts a new one: every side's step
// end is due again and every NPC's per-turn bytes are cleared.
void start_turn(system_t& system) {
  system.side_start_valets = true;
  system.side_start_enemies = true;
  for (const auto& [id, object] : system.units) {
    auto* unit = dynamic_cast<unit::unit_t*>(object.get());
    if (unit && unit->ai_controller) unit->ai_controller->reset_turn(false);
  }
}

// The plan row of a hasted block: true when a unit was planned.
bool plan_row(step_block_t& block, std::int32_t side) {
  bool planned = false;
  for (const std::shared_ptr<unit::unit_t>& unit : side_units(*block.system, side)) {
    const std::int32_t haste = unit->compare_passives_27_28();
    if (haste == 0) continue;
    logic::ai_t& ai = logic::npc_controller(*unit);
    if (ai.hold()) continue;
    // A hasted unit is planned even after it has acted, a slowed one only if it has not: haste 1
    // with acted set passes, haste -1 with acted set does not.
    if (!(haste > 0 || !ai.acted())) continue;
    advance_decision_serial();
    ai.reset_turn(true);
    // Without this, collect_actors would still reject the unit as having acted in this step.
    block.acted.erase(unit->id);
    planned = true;
  }
  // Makes the side's next acting row run start_side once more before its units act.
  if (planned) side_start_flag(*block.system, side) = true;
  return planned;
}

void run_immediate_actors(step_block_t& block) {
  system_t& system = *block.system;
  if (!system.hi) return;
  // The queue is tested afresh on each pass and the id popped before the unit acts, because acting
  // can add to the queue or drop it. An id whose unit has left the map is skipped.
  while (system.hi && !system.hi->empty()) {
    const gameid::UNIT_ID id = system.hi->front();
    system.hi->pop_front();
    auto found = system.units.find(id);
    if (found == system.units.end()) continue;
    std::shared_ptr<unit::unit_t> unit = as_unit(found->second);
    if (!unit || !dynamic_cast<unit::npc_unit_t*>(unit.get()) || !acts_from_queue(*unit)) continue;
    npc_action_phase(block, unit, 0, 1, true, 0);
  }
  // The queue object has to go, not just be empty: run_row_units takes its presence as a reason to
  // collect the row again.
  system.hi.reset();
}

// The unit loop of one row; true when the row is collected again.
bool run_row_units(step_block_t& block, step_phase_t row, const unit_handles_t& actors) {
  act::order_list_t& orders = *block.orders;
  // Reactions left over from the player's part or an earlier row must not run as this row's.
  block.system->reaction_queue.clear();
  const row_context_t context{row.side, orders.size()};
  const std::size_t acted_before = block.acted.size();
  for (const std::weak_ptr<unit::unit_t>& handle : actors) {
    std::shared_ptr<unit::unit_t> actor = handle.lock();
    if (!actor) continue;
    act_once_t once = act_unit_once(block, context, actor, row.kind, true);
    // A unit with passive 127 that returned 1 gets a second go when one of its records answers the
    // player's action. Life is checked again because the first go may have killed it.
    if (once.result == 1 && actor->life() >= 1.0 && actor->has_passive(127) && block.player_action) {
      const act::action_t& action = *block.player_action;
      const unit::unit_t& candidate = *actor;
      if (actor->has_passive_if(127, [&](const info::passiveinf_t& record) {
            return reaction_passive_matches(record, action, candidate);
          })) {
        const act_once_t again = act_unit_once(block, context, actor, row.kind, true);
        once.added = once.added || again.added;
      }
    } else if (once.result == 2 && actor->life() >= 1.0) {
      // Result 2 asks for a second go at once, this time as kind 2 and with the last argument
      // false.
      const act_once_t again = act_unit_once(block, context, actor, 2, false);
      once.added = once.added || again.added;
    }
    // One actor that adds orders ends the pass, so the rest are collected and sorted again by the
    // positions that now hold.
    if (once.added || block.stop) break;
  }
  drain_reactions(block, row.side);
  // The row is repeated if an immediate queue appeared, orders were added (reactions included) or
  // a new unit acted; otherwise nothing changed and the cursor may move on.
  return block.system->hi.has_value() || orders.size() > context.orders_before || block.acted.size() > acted_before;
}

}  // namespace detail_unit_step

void run_unit_step(act::order_list_t& orders, const std::shared_ptr<unit::unit_t>& unit,
                   const step_callback_t& callback, bool skip_npcs, bool continuing) {
  if (!unit || !unit->system) {
    LOG::logstream() << "unit step: no unit or no battle" << LOG::log_end_line;
    return;
  }
  system_t& system = *unit->system;
  // Only a closed turn starts a new one. After an item stop the turn is still open, and a reset
  // here would let units that have already acted in it act again.
  if (!turn_left_open(system)) dus::start_turn(system);
  step_block_t block;
  block.system = &system;
  act::order_list_t own;
  block.orders = &own;
  block.player = unit;
  // Taken before the callback, so that moved_units_since can tell which units the player's action
  // displaced.
  block.snapshot = take_position_snapshot(system);
  // The scope closes (turn end appended) on every exit, the last order of
  // the step; the orders then go to the caller.
  struct hand_over_t {
    // Declared ahead of the scope and so destroyed after it: the turn end is already in the local
    // list when the orders move over, also during an exception. The catch matters because an
    // exception leaving a destructor would end the program.
    act::order_list_t& from;
    act::order_list_t& to;
    ~hand_over_t() {
      if (to.empty()) {
        to.swap(from);
        return;
      }
      try {
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
      } catch (...) {
        // No room: the caller keeps what it had.
      }
    }
  } hand_over{own, orders};
  step_scope_t scope(system, own);
  bool item_stop = false;
  if (callback && !continuing) {
    // Leaves only reactions raised by this action for run_post_player_reaction.
    system.reaction_queue.clear();
    // Holds until the end of this block, so it covers the callback, the follow-up of moved units
    // and the reaction to the player.
    const logic::treatment_scope_t in_the_way = logic::include_meddling_units();
    block.current = unit;
    std::int32_t flick = 0;
    if (callback(own, block.player_action, flick)) block.last_actor = block.current;
    if (flick == 1) turn_step().follow_weapon_flick(own, *unit);
    moved_units_t moved = moved_units_since(block.snapshot);
    if (!moved.cells.empty()) {
      // With a player action the follow-up is handed that action, otherwise the order list. Only a
      // result of 1 looks for a pickup, and orders pushed for it make the item stop.
      const std::int32_t follow =
          block.player_action ? follow_moved_units_with_action(*block.player_action, moved.cells, moved.relocated, true)
                              : follow_moved_units(own, moved.cells, moved.relocated, true);
      if (follow == 1) item_stop = push_pickup_orders(own, *unit);
    }
    dus::run_post_player_reaction(block);
  }
  // Keeps the rows below from giving the stepping unit a second go.
  block.acted.insert(unit->id);
  if (continuing) scope.step_flag = false;
  // The step still counts but the turn does not, which turn_left_open sees on the next call.
  if (item_stop) scope.turn_flag = false;
  bool skip = skip_npcs || item_stop;
  const step_phase_t* first = kPhaseTable.data();
  const step_phase_t* last = first + kPhaseTable.size();
  // In main mode no row runs and neither step nor turn is counted, though the step end below still
  // runs.
  if (system.main_mode_active()) {
    skip = true;
    scope.step_flag = false;
    scope.turn_flag = false;
    first = last;
  } else if (skip) {
    first = &kValetsOnlyRow;
    // A single object counts as an array of one, so the same cursor loop serves this lone row.
    last = first + 1;
  }
  const auto stop_rule = [&] {
    skip = true;
    scope.turn_flag = false;
  };
  const step_phase_t* cursor = first;
  // A row re-run this many times without a new actor is left (an AI that
  // adds orders while reporting nothing done).
  std::size_t reruns = 0;
  while (cursor != last) {
    const step_phase_t row = *cursor;
    if (block.reaction_flag && (row.side == 2 || row.side == 3)) block.reaction_flag = false;
    dus::run_immediate_actors(block);
    // Checked on every pass, since any action may have decided the battle; leaving the loop still
    // leads through the step end.
    if (dus::battle_decided()) break;
    if (block.stop) {
      stop_rule();
      break;
    }
    if (row.kind == 4) {
      // If nobody was planned, a side 1 plan row skips the side 1 rows that follow it, as they
      // would have nobody to run, while a plan row of another side ends the loop.
      if (dus::plan_row(block, row.side)) {
        ++cursor;
      } else if (row.side == 1) {
        ++cursor;
        while (cursor != last && cursor->side == 1) ++cursor;
      } else {
        break;
      }
      reruns = 0;
      continue;
    }
    bool& side_start = dus::side_start_flag(system, row.side);
    if (side_start) {
      // Cleared before the side start runs, so a row that is collected again does not repeat it.
      side_start = false;
      dus::start_side(block, row);
    }
    unit_handles_t actors = dus::collect_actors(block, row.side, continuing);
    if (actors.empty()) {
      ++cursor;
      reruns = 0;
      continue;
    }
    if (actors.size() >= 2) {
      unit_order_context_t context = make_unit_order_context(system, unit);
      if (row.side == 0 || row.side == 1) sort_valets(actors, context);
      else sort_enemies(actors, context);
    }
    const std::size_t acted_before = block.acted.size();
    const bool again = dus::run_row_units(block, row, actors);
    if (block.stop) {
      stop_rule();
      break;
    }
    if (!again) {
      ++cursor;
      reruns = 0;
      continue;
    }
    // Only passes without a new actor add up. With 12 units on the map, the row is left after the
    // 20th such pass in succession.
    reruns = block.acted.size() > acted_before ? 0 : reruns + 1;
    if (reruns >= system.units.size() + 8) {
      LOG::logstream() << "unit step: row (" << row.kind << ", " << row.side
                       << ") makes orders without a new actor; left" << LOG::log_end_line;
      ++cursor;
      reruns = 0;
    }
  }
  // Has to come before the close, because the turn end must be the last order and counting effects
  // down may still add some.
  run_step_end(system, own, block.current, block.player_action.get(), skip, block.refresh_request);
  scope.close();
}

// --- entries ---

namespace detail_unit_step {

const info::skillinf_t* entry_record(const logic::skill_use_t& context) {
  return context.label_row ? context.label_row : context.first_row;
}

// Called from inside the callback, when the step scope has already cleared these fields; a note
// made before the step would be wiped.
void note_player_action(unit::unit_t& unit, const info::skillinf_t& record) {
  logic::pc_t& pc = logic::unit_controller(unit);
  pc.last_action_a = record.id();
  pc.last_action_record = &record;
  pc.last_action_set = false;
}

// The one action order of this unit with the single-strike motion that a
// strike added, or null.
act::action_t* lone_strike_order(act::order_list_t& orders, std::size_t before, const unit::unit_t& unit) {
  // Exactly one new order is required: if the strike added two, or none, the motion is left as it
  // is.
  if (orders.size() != before + 1) return nullptr;
  auto* action = dynamic_cast<act::action_t*>(orders.back().get());
  if (!action || action->user.object_id != unit.id || action->motion_id != kSingleStrikeMotion) return nullptr;
  return action;
}

}  // namespace detail_unit_step

// Double-strike flags: bit 7 of byte 81 (A) and of byte 82 (B, with
// passive 64).
bool strikes_twice(const info::skillinf_t& record, const unit::unit_t& unit) {
  return record.has(info::fields::skill::strikes_twice) || (record.has(info::fields::skill::strikes_twice_64) && unit.has_passive(64));
}

// Packs its arguments into the options of perform_action, giving the strike the form in which the
// entry callbacks call it.
std::int32_t perform_strike(act::order_list_t& orders, std::shared_ptr<act::action_t>& out, unit::unit_t& unit,
                            logic::skill_use_t& context, std::uint8_t flags,
                            const std::array<std::uint8_t, 2>* roll, std::int32_t* item_trigger) {
  logic::perform_options_t options;
  options.flags = flags;
  options.roll = roll;
  options.item_trigger = item_trigger;
  return logic::perform_action(orders, out, unit, context, options);
}

// Returning false leaves last_actor unset, while the rows and the step end still run.
step_callback_t no_player_action() {
  return [](act::order_list_t&, std::shared_ptr<act::action_t>&, std::int32_t&) { return false; };
}

// The callback shares ownership of the unit but only refers to the context, so the caller must
// keep the context alive until the step is over.
step_callback_t perform_entry_action(const std::shared_ptr<unit::unit_t>& unit, logic::skill_use_t& context,
                                     strike_t strike) {
  return [unit, &context, strike](act::order_list_t& orders, std::shared_ptr<act::action_t>& action,
                                  std::int32_t& flick) {
    const info::skillinf_t* record = dus::entry_record(context);
    if (!record) return false;
    dus::note_player_action(*unit, *record);
    return strike(orders, action, *unit, context, 0x03, nullptr, &flick) != 0;
  };
}

step_callback_t perform_entry_action_twice(const std::shared_ptr<unit::unit_t>& unit, logic::skill_use_t& context,
                                           strike_t strike) {
  return [unit, &context, strike](act::order_list_t& orders, std::shared_ptr<act::action_t>& action, std::int32_t&) {
    const info::skillinf_t* record = dus::entry_record(context);
    if (!record) return false;
    dus::note_player_action(*unit, *record);
    std::size_t before = orders.size();
    // A first strike that returns 0 ends the callback as not acted, with no second strike.
    if (strike(orders, action, *unit, context, 0x05, nullptr, nullptr) == 0) return false;
    bool rewritten = false;
    if (act::action_t* first = dus::lone_strike_order(orders, before, *unit)) {
      const std::uint64_t marks = first->act_record.act_flags;
      // Needs bit 0 and bit 11 together: marks of 0x0801 choose the marked motion, 0x0800 alone
      // the plain one.
      const bool both = (marks & 0x01) != 0 && ((marks >> 8) & 0x08) != 0;
      first->motion_id = both ? kFirstStrikeMarkedMotion : kFirstStrikeMotion;
      rewritten = true;
    }
    // The first strike may have killed the striker or decided the battle; the callback then still
    // reports that it acted.
    if (unit->life() >= 1.0 && !dus::battle_decided()) {
      const logic::action_flags_t flags = logic::roll_action_flags(*unit, record);
      const std::array<std::uint8_t, 2> roll = {static_cast<std::uint8_t>(flags.flag0),
                                                static_cast<std::uint8_t>(flags.flag1)};
      // Counted again, so that the check below sees only what the second strike adds.
      before = orders.size();
      // Kept apart from the callback's own action, which goes on naming the first strike as the
      // player action for reactions and the step end.
      std::shared_ptr<act::action_t> second;
      strike(orders, second, *unit, context, 0x02, &roll, nullptr);
      // The second motion is set only if the first was, so the two always come as a pair.
      if (rewritten) {
        if (act::action_t* again = dus::lone_strike_order(orders, before, *unit)) again->motion_id = kSecondStrikeMotion;
      }
    }
    return true;
  };
}

void run_unit_step_with_action(act::order_list_t& orders, const std::shared_ptr<unit::unit_t>& unit, bool skip_npcs,
                               logic::skill_use_t& context) {
  advance_decision_serial();
  const info::skillinf_t* record = dus::entry_record(context);
  // Without a record the step still runs, only without a player action; a null unit is logged and
  // dropped by run_unit_step.
  if (!record || !unit) {
    run_unit_step(orders, unit, no_player_action(), skip_npcs, false);
    return;
  }
  advance_decision_serial();
  if (strikes_twice(*record, *unit)) run_unit_step(orders, unit, perform_entry_action_twice(unit, context), skip_npcs, false);
  else run_unit_step(orders, unit, perform_entry_action(unit, context), skip_npcs, false);
}

void run_unit_step_auto(act::order_list_t& orders, const std::shared_ptr<unit::unit_t>& unit, bool skip_npcs,
                        std::int32_t) {
  advance_decision_serial();
  const info::skillinf_t* skill = unit ? dus::first_auto_skill(*unit) : nullptr;
  if (!skill) {
    run_unit_step(orders, unit, no_player_action(), skip_npcs, false);
    return;
  }
  // The callback refers to this local context, which is fine because the whole step finishes
  // before this function returns.
  logic::skill_use_t context(skill, 0, 0, nullptr, 0);
  run_unit_step_with_action(orders, unit, skip_npcs, context);
}

}  // namespace varune::battle::step
