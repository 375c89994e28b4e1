/*
 * Works out what a skill use sets off beyond its own effects and leaves the results as queue
 * entries, order suborders and saved records. begin_reactions builds one context per use, and
 * target_reactions then takes each combatant through it, sharing the alert-table cache and the
 * route cells between targets. Reactions are not carried out here: they go to the system's
 * reaction_queue, and NPC memory (used skills, last alert, route) lives in each NPC's controller.
 * Costs, traps and footprints are separate calls that need no context. Chances come from named
 * dungeon random streams, so the number and order of draws matter.
 */
#include "battle/logic/reactions.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/act/units.h"
#include "battle/records/btText.h"
#include "battle/unit/controllers.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/predicates.h"
#include "battle/logic/reach.h"
#include "battle/logic/rules.h"
#include "battle/ports/driver.h"
#include "battle/ports/turn_step.h"
#include "battle/step/geometry.h"
#include "battle/step/order_makers.h"
#include "battle/logic/resolution_helpers.h"
#include "battle/step/seals.h"
#include "battle/logic/state_orders.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/names.h"
#include "battle/unit/npc.h"
#include "battle/unit/player.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/store_list.h"
#include "stratum/floor.h"

namespace varune::battle::logic {

namespace detail_reactions {

std::uint32_t friend_of(const unit::unit_t& u) { return u.type_word().friend_flags(); }
bool is_boss(const unit::unit_t& u) { return (u.type_word().foe_flags() & 0x02) != 0; }
bool is_npc(const unit::unit_t& u) { return unit::is_npc_class(u.unit_class); }
cell_rect_t rect_of(const unit::unit_t& u) { return logic::rect_of(u.has_area_t::area); }

const stratum::implement_t* floor_of(const system_t* system) {
  if (!system || !system->stratum || !*system->stratum) return nullptr;
  return system->stratum->get();
}

// The room is taken from the area's top-left cell alone, so a unit wider than one cell counts as
// being where that corner stands. Without a floor the result is -1.
std::int32_t room_of(const system_t* system, const unit::unit_t& u) {
  const stratum::implement_t* floor = floor_of(system);
  if (!floor) return -1;
  return floor->room_of_cell(floor->cell_of({u.has_area_t::area.x0, u.has_area_t::area.y0}));
}

// Both units must already be owned by a shared_ptr, because shared_from_this needs an owner. The
// record keeps weak links, so a unit that is gone by the time the queue is read is not kept alive
// by it. Reactor and aim may be the same unit.
void queue(system_t& system, unit::unit_t& reactor, unit::unit_t& aim, std::int32_t kind,
           const info::skillinf_t* skill, std::int32_t radius) {
  auto record = std::make_shared<reaction_record_t>();
  record->reactor = std::static_pointer_cast<unit::unit_t>(reactor.shared_from_this());
  record->aim = std::static_pointer_cast<unit::unit_t>(aim.shared_from_this());
  record->kind = kind;
  record->skill = skill;
  record->radius = radius;
  system.reaction_queue.push_back(std::move(record));
}

float column(const info::passiveinf_t& row, std::int32_t m) { return m == 0 ? row.x() : m == 1 ? row.y() : row.z(); }

// Step 2: true when a reaction skill was queued.
bool reaction_skill(reaction_context_t& c, combatant_t& target, bool opposed) {
  unit::unit_t& t = *target.unit;
  unit::unit_t& actor = *c.actor;
  // All draws below run on a copy, while the shared stream moves on by exactly one step. Later
  // draws from the shared stream therefore do not depend on how many passives were rolled or
  // shuffled here.
  xorshift32_t copy{dungeon_random_state(dungeon_random_t::reflect)};
  dungeon_random_state(dungeon_random_t::reflect) = [&] {
    xorshift32_t real = copy;
    real.discard(1);
    return real.x;
  }();
  const std::uint32_t af = friend_of(actor);
  // Picks the chance column by who is acting: 0 for an actor with friend flag 0x01, 2 for one with
  // foe flag 0x02, 1 for the rest.
  const std::int32_t m = (af & 0x01) ? 0 : (actor.type_word().foe_flags() & 0x02) ? 2 : 1;
  std::vector<const info::passiveinf_t*> rows;
  t.has_passive_if(140, [&](const info::passiveinf_t& row) {
    const double p = column(row, m);
    // A chance of 1 or more passes without a draw and one of 0 or less fails without a draw, so
    // just the fractional chances use up the copy. Returning false keeps the scan going, so
    // several rows can be collected.
    if (p >= 1.0 || (p > 0.0 && p > copy.draw_unit())) rows.push_back(&row);
    return false;
  });
  step::filter_passive_triggers(t, rows);
  if (rows.empty()) return false;
  // The shuffle comes before a stable sort so that rows with equal chances end up in random order
  // while lower chances still go first. With chances 1.0, 0.3 and 0.3, the two 0.3 rows are tried
  // first in either order, and the certain row is the fallback.
  shuffle_xs32(copy.x, rows.begin(), rows.end());
  std::stable_sort(rows.begin(), rows.end(),
                   [m](const auto* a, const auto* b) { return column(*a, m) < column(*b, m); });
  for (const info::passiveinf_t* row : rows) {
    if (!reaction_allowed(t, row->value_a(), row->value_b())) continue;
    const info::skillinf_t* skill = info::skill_table().find(row->value_a());
    if (!skill) continue;
    // A reach_far skill is aimed at the actor, a reach_near one at the reacting unit itself. A row
    // with neither is passed over and the next candidate is tried; the first one queued ends the
    // search.
    if (skill->has(info::fields::skill::reach_far) && opposed) {
      queue(*c.system, t, actor, kReactionSkill, skill, 0);
    } else if (skill->has(info::fields::skill::reach_near)) {
      queue(*c.system, t, t, kReactionSkill, skill, 0);
    } else {
      continue;
    }
    if (row->value_c() != 0) {
      // The cure returns the conditions held before it, and condition_ids() is read after it, so
      // the pushed parts describe the change from old to new. The order matters: reading the ids
      // earlier would show no change.
      const unit::condition_change_t change = t.cure_conditions();
      if (change.changed) {
        step::push_condition_change_parts(*c.order, t, change.before, t.condition_ids(), {}, 0, 0);
        target.refresh_conditions = true;
      }
    }
    return true;
  }
  return false;
}

void alert(reaction_context_t& c, bool opposed) {
  system_t& system = *c.system;
  unit::unit_t& actor = *c.actor;
  // The mark is a pair of turn and actor id that NPCs compare with their own memory. A new turn or
  // an opposed hit replaces it; a hit within one side later in the same turn leaves the earlier
  // mark standing.
  if (system.turn_mark.first != system.turn_second || opposed) system.turn_mark = {system.turn_second, actor.id};
  const std::shared_ptr<unit::unit_t> player = system.active_player();
  for (const auto& [id, object] : system.units) {
    auto* npc = dynamic_cast<unit::npc_unit_t*>(object.get());
    if (!npc) continue;
    ai_t& ai = npc_controller(*npc);
    if (npc == &actor) {
      // An acting NPC takes the mark as already seen, so its own use does not alert it.
      ai.remembered_alert = system.turn_mark;
      continue;
    }
    if (npc->life() < 1.0 || !npc->has_passive(126)) continue;
    const std::int32_t row_id = current_row_id(*npc);
    auto it = c.alert_tables.find(row_id);
    // Tables are built once per row id and use, so NPCs with the same row id share the one built
    // from the first of them.
    if (it == c.alert_tables.end()) it = c.alert_tables.emplace(row_id, build_alert_table(*npc)).first;
    // Chooses the situation: 0 for the player's room or near the player, 1 for another room, 2
    // when the player is absent or in no room. Nearness wins over rooms: with the player in no
    // room and a count limit of 2, an NPC at distance 2 gets 0 and one at distance 5 gets 2.
    std::int32_t d = 2;
    if (player && room_of(&system, *player) != -1) {
      d = room_of(&system, *npc) != room_of(&system, *player) ? 1 : 0;
    }
    if (d != 0 && player && step::rect_distance(rect_of(*player), rect_of(*npc)) <= player->count_limit().count) d = 0;
    const auto entries = it->second.find(d);
    if (entries == it->second.end()) continue;
    // The radius is measured to the actor, whereas the situation above was measured to the player.
    const std::int32_t reach = step::rect_distance(rect_of(*npc), rect_of(actor));
    std::vector<alert_entry_t> taken;
    for (const alert_entry_t& e : entries->second)
      if (e.radius >= reach && can_use_skill(*npc, *e.skill)) taken.push_back(e);
    // This function runs again for further targets of the same use, and the remembered mark stops
    // an NPC from queuing twice. The mark is stored just when a skill was available, so an NPC
    // that had none can still answer a later call.
    if (taken.empty() || ai.remembered_alert == system.turn_mark) continue;
    ai.remembered_alert = system.turn_mark;
    // The pick uses the NPC's own random seed and leaves the dungeon streams alone. The modulo is
    // valid because an empty list was turned away above.
    const alert_entry_t& chosen = taken[ai.seeds[0].next() % taken.size()];
    queue(system, *npc, *npc, kReactionAlert, chosen.skill, chosen.radius);
  }
}

// An empty route takes the cells as they come. Otherwise cells already on the route are moved to
// the front one by one, so the last one given ends up first, and cells not on it are ignored.
// Route 5, 7, 9 with cells 9, 7 becomes 9, 5, 7 and then 7, 9, 5. At most four cells are kept.
void push_route(const std::vector<std::int32_t>& cells, cell_queue_t& route) {
  if (route.empty()) {
    route.assign(cells.begin(), cells.end());
  } else {
    for (std::int32_t cell : cells) {
      const auto at = std::find(route.begin(), route.end(), cell);
      if (at == route.end()) continue;
      route.erase(at);
      route.push_front(cell);
    }
  }
  if (route.size() > 4) route.resize(4);
}

}  // namespace detail_reactions

alert_table_t build_alert_table(const unit::unit_t& npc) {
  std::map<std::int32_t, std::map<std::int32_t, alert_entry_t>> by_id;
  npc.has_passive_if(126, [&](const info::passiveinf_t& row) {
    // value_a packs two numbers: the low 16 bits are the radius and the high 16 bits the
    // situation. For example, 0x00010005 gives situation 1 and radius 5.
    const auto a = static_cast<std::uint32_t>(row.value_a());
    const auto radius = static_cast<std::int32_t>(a & 0xFFFFu);
    const auto situation = static_cast<std::int32_t>(a >> 16);
    for (const std::int32_t id : {row.value_b(), row.value_c(), row.value_d()}) {
      // This value ends the row's list of skill ids, so later columns are not read. An id missing
      // from the skill table is just skipped.
      if (static_cast<std::uint32_t>(id) == 0x80000000u) break;
      const info::skillinf_t* skill = info::skill_table().find(id);
      if (!skill) continue;
      // try_emplace leaves an existing entry as it is, so the radius has to be raised separately:
      // radii 3 and then 5 for one skill give 5.
      alert_entry_t& e = by_id[situation].try_emplace(id, alert_entry_t{skill, radius}).first->second;
      e.radius = std::max(e.radius, radius);
    }
    return false;
  });
  alert_table_t table;
  for (const auto& [situation, entries] : by_id)
    for (const auto& [id, e] : entries) table[situation].push_back(e);
  return table;
}

// The context keeps plain pointers to the system, actor, use and order, so all of them must
// outlive it.
reaction_context_t begin_reactions(system_t* system, unit::unit_t& actor, const skill_use_t& use,
                                   act::action_t& order) {
  reaction_context_t c;
  c.system = system;
  c.actor = &actor;
  c.use = &use;
  c.order = &order;
  c.first_row = use.first_row;
  c.label = use.label_row ? use.label_row : use.first_row;
  // Route cells are gathered just for a meddling actor whose label row has reach_far; otherwise
  // the list stays empty, which later switches off the route push. The area's upper bounds are
  // exclusive.
  if (c.label && c.label->has(info::fields::skill::reach_far) && is_meddling_unit(actor)) {
    const cell_rect_t r = rect_of(actor.has_area_t::area);
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) c.route_cells.push_back(stratum::to_grid_no({x, y}));
  }
  return c;
}

void target_reactions(reaction_context_t& c, combatant_t& target, const act::subject_t& part) {
  using namespace detail_reactions;
  if (!c.system || !c.use || !target.unit) return;
  unit::unit_t& t = *target.unit;
  unit::unit_t& actor = *c.actor;
  const bool c1 = !c.use->reaction_block && c.use->free_use == nullptr;
  const bool c2 = c1 && c.use->live_use != 0;
  // Opposed means that exactly one of the two units has no friend flags at all; two units with
  // different friend flags are still on one side.
  const bool opposed = (friend_of(actor) == 0) != (friend_of(t) == 0);
  // A target that was moved by the use gives neither a counterattack nor a reaction skill, but
  // alerts and the route push do not look at this.
  const bool unmoved = part.from == part.to;
  const bool w = opposed && unmoved;
  bool reacted = false;
  // 1. counterattack
  if (c1 && w && t.has_passive(90)) {
    const double p = passive_rate_sum(t, 90);
    // A summed rate of 1 or more skips the draw, so a certain counterattack does not advance the
    // reflect stream. Once one is queued, the reaction skill and the alert are both left out for
    // this target.
    if (p >= 1.0 || dungeon_random_chance(dungeon_random_t::reflect, p)) {
      queue(*c.system, t, actor, kReactionCounter, nullptr, 0);
      reacted = true;
    }
  }
  // 2. reaction skills
  if (!reacted && c2 && w && is_boss(t) && target.damage_taken > 0.0 && t.has_passive(140))
    reacted = reaction_skill(c, target, opposed);
  // 3. alert
  if (!reacted && c1 && c.first_row && c.first_row->has(info::fields::skill::class_b)) alert(c, opposed);
  // 4. route push
  if (is_npc(t) && !c.route_cells.empty()) push_route(c.route_cells, npc_controller(t).entrances);
}

void note_attacker(reaction_context_t& c, combatant_t& target) {
  using namespace detail_reactions;
  if (!c.system || !c.use || !target.unit) return;
  unit::unit_t& t = *target.unit;
  unit::unit_t& actor = *c.actor;
  const bool c1 = !c.use->reaction_block && c.use->free_use == nullptr;
  const bool opposed = (friend_of(actor) == 0) != (friend_of(t) == 0);
  if (is_meddling_unit(actor) && c1 && opposed && is_npc(t)) {
    ai_t& ai = npc_controller(t);
    // The deciders' fixed-aim second attempt reads this pair.
    ai.warp_turn = c.system->turn_second;
    ai.warp_cell = t.dir;
  }
}

// The skill id is recorded on each success, even with condition 0. With condition -1 a skill
// passes once and is then refused; after that, the same skill with condition 1 passes. Because a
// successful call changes the memory, it is not a harmless test to repeat.
bool reaction_allowed(unit::unit_t& u, std::int32_t skill_id, std::int32_t condition) {
  if (!detail_reactions::is_npc(u)) return true;
  std::set<std::int32_t>& used = npc_controller(u).known_ids.ids;
  const bool was_used = used.count(skill_id) != 0;
  if (condition > 0 && !was_used) return false;
  if (condition < 0 && was_used) return false;
  used.insert(skill_id);
  return true;
}

std::size_t equipped_item_slot(const unit::unit_t& u) {
  const std::int32_t owner = current_row_id(u);
  return data::with_store_list(data::game_record().items, false,
                               [&](data::item_list_t& list) { return list.find_equipped(owner); });
}

std::int32_t equipped_item_trigger(act::action_t&, const skill_use_t& use, const combatant_t& actor,
                                   const std::vector<combatant_t*>& targets) {
  if (!actor.unit) return 0;
  const unit::unit_t& u = *actor.unit;
  const info::skillinf_t* label = use.label_row ? use.label_row : use.first_row;
  if (!(detail_reactions::friend_of(u) & 0x01) || use.reaction_block || use.free_use) return 0;
  if (u.life() < 1.0 || u.has_passive(12) || !label || !label->has(info::fields::skill::reacted_to)) return 0;
  const std::size_t slot = equipped_item_slot(u);
  // The slot is checked against the current slot count as well as npos before it is passed to the
  // driver.
  if (slot == data::item_list_t::npos ||
      slot >= data::item_store_t::slots(data::game_record().items).size())
    return 0;
  if (!driver().index_special_test(static_cast<std::int32_t>(slot), true)) return 0;
  dungeon_random_state(dungeon_random_t::item_trigger);  // marks the record changed
  for (const combatant_t* c : targets) {
    if (!c || !c->warded || !c->unit) continue;
    unit::passive_set_t rows;
    bool found = false;
    // Rows are rolled in turn until one succeeds, and the first success among the warding targets
    // ends the whole search. Chances of 1 or more, or of 0 or less, use no draw.
    c->unit->has_passive_if(102, [&](const info::passiveinf_t& row) {
      const double x = row.x();
      found = x >= 1.0 || (x > 0.0 && x > dungeon_random_unit(dungeon_random_t::item_trigger));
      return found;
    });
    if (found) return 1;
  }
  return 0;
}

void reveal_traps(system_t& system, unit::unit_t& actor, const info::skillinf_t& label, act::action_t& order) {
  // Leaving early here also protects the front() call below, which needs at least one aim cell.
  if (order.aim_cells.empty()) return;
  std::vector<std::int32_t> cells = order.aim_cells;
  const cell_rect_t own = rect_of(actor.has_area_t::area);
  const cell_rect_t aim{order.aim_area.x0, order.aim_area.y0, order.aim_area.x1, order.aim_area.y1};
  if (step::rect_distance(own, aim) > 1 && label.effect_kind() == 2 && (label.get(info::fields::attack_params::flags_c) & 0x40)) {
    const std::int32_t ax = own.x0;
    const std::int32_t ay = own.y0;
    const bool single = own.x1 - own.x0 == 1 && own.y1 - own.y0 == 1;
    const stratum::int_point_t first = stratum::from_grid_no(order.aim_cells.front());
    const std::int32_t dx = first.x - ax;
    const std::int32_t dy = first.y - ay;
    // Straight means along a row, a column or an exact diagonal. The stepping loop below ends just
    // by landing on the aim cell, so it depends on this test.
    const bool straight = dx == 0 || dy == 0 || std::abs(dx) == std::abs(dy);
    if (single && order.aim_cells.size() == 1 && aim.x1 - aim.x0 == 1 && aim.y1 - aim.y0 == 1 &&
        aim.x0 == first.x && aim.y0 == first.y && straight) {
      const std::int32_t sx = (dx > 0) - (dx < 0);
      const std::int32_t sy = (dy > 0) - (dy < 0);
      // Adds the cells strictly between the two ends, then the actor's own cell; the aim cell is
      // already in the list. From (2,3) to (5,6) this gives (3,4) and (4,5), then (2,3).
      for (std::int32_t x = ax + sx, y = ay + sy; x != first.x || y != first.y; x += sx, y += sy)
        cells.push_back(stratum::to_grid_no({x, y}));
      cells.push_back(stratum::to_grid_no({ax, ay}));
    } else {
      // For larger areas, several aim cells or a crooked line, the segment from the actor's centre
      // to each aim cell's centre is sampled every quarter cell. From a 2x2 area at (0,0), whose
      // centre is (1,1), towards cell (4,0), the first sample is about (1.25, 0.96), which is cell
      // (1,0). A zero length skips the loop, so there is no division by zero.
      const double cx = (own.x0 + own.x1) / 2.0;
      const double cy = (own.y0 + own.y1) / 2.0;
      for (std::int32_t n : order.aim_cells) {
        const stratum::int_point_t p = stratum::from_grid_no(n);
        const double ex = p.x + 0.5 - cx;
        const double ey = p.y + 0.5 - cy;
        const double length = std::sqrt(ex * ex + ey * ey);
        for (double s = 0.25; s < length; s += 0.25) {
          const double f = s / length;
          cells.push_back(stratum::to_grid_no({static_cast<std::int32_t>(std::floor(cx + ex * f)),
                                               static_cast<std::int32_t>(std::floor(cy + ey * f))}));
        }
      }
    }
  }
  // Samples and crossing lines name the same cell many times. unique removes just neighbouring
  // duplicates, so the sort must come first.
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  std::vector<std::shared_ptr<unit::lower_t>> objects;
  system.lowers.collect_at_cells(cells, objects);
  for (const auto& object : objects) {
    auto* trap = dynamic_cast<unit::ltrap_t*>(object.get());
    // A trap whose ext is already false is skipped, and clearing it below keeps a later call from
    // announcing the same trap again.
    if (!trap || !trap->ext) continue;
    trap->ext = false;
    auto ignite = std::make_unique<act::ignite_actor_t>();
    ignite->unit = trap->id;
    ignite->burning = true;
    ignite->with_sound = true;
    order.suborders.push_back(std::move(ignite));
    text_builder_t t;
    expand_text_tags(t, 123, 0);
    unit::lower_display_name(t, *trap);
    step::push_show_log8(order, to_narrow_text(t.text));
  }
  // The touch suborder is added even when no trap was found, and it carries the full cell list,
  // line of fire included.
  auto touch = std::make_unique<act::touch_ladar_so>();
  touch->cells = cells;
  order.suborders.push_back(std::move(touch));
}

// Reports a threshold only when it is crossed downwards: 12 to 9 gives 33, 12 to 11 gives 0, and 9
// to 8 gives 0 because 10 was passed earlier. Reaching zero is tested first, so 15 to 0 gives 34,
// not 33.
std::int32_t tp_voice_kind(std::int32_t old_tp, std::int32_t new_tp) {
  if (new_tp <= 0 && 0 < old_tp) return 34;
  if ((new_tp <= 10 && 10 < old_tp) || (new_tp <= 20 && 20 < old_tp)) return 33;
  return 0;
}

namespace detail_reactions {
void speak(act::show_consumed_t& record, const unit::unit_t& u, std::int32_t kind) {
  if (kind == 0) return;
  if (!record.voices) record.voices = std::make_shared<act::voice_list_t>();
  for (const unit::object_entry_t& e : u.entries(kind))
    record.voices->push_back(varune::sound::voice_t{e.row_id, e.value, e.kind});
}
// TP = available - cost, unclamped; the record gets new and max.
void pay_tp(act::show_consumed_t& record, const unit::unit_t& speaker, std::int32_t cost) {
  // The old value is read before the new one is set, since the voice depends on both. With 5
  // available and a cost of 8, -3 is passed on and recorded, and kind 34 is spoken.
  const std::int32_t max = unit::player_max_tp();
  const std::int32_t old = unit::player_tp_available(max);
  const std::int32_t now = old - cost;
  unit::player_set_tp(now);
  record.tp = now;
  record.tp_max = max;
  speak(record, speaker, tp_voice_kind(old, now));
}
}  // namespace detail_reactions

bool use_pays(const info::skillinf_t& label, std::int32_t effect_state, std::uint8_t flags) {
  // Both bits must be set to waive the cost; 0x01 or 0x04 alone does not. After that, a row with
  // pays_on_effect pays just from effect_state 2 upwards, and other rows pay in any state.
  if ((flags & 0x05) == 0x05) return false;
  return effect_state >= 2 || !label.has(info::fields::skill::pays_on_effect);
}

void companion_tp_cost(unit::unit_t& actor, const info::skillinf_t& first_row, act::action_t& order) {
  const std::int32_t cost = first_row.get(info::fields::skill::tp_cost);
  if (cost <= 0) return;
  if (actor.system) {
    // The waiver looks at passive 68 of the active player, not of the companion, because the
    // player's TP is spent. The companion is still the unit shown and the one whose voice entries
    // are used.
    const std::shared_ptr<unit::unit_t> player = actor.system->active_player();
    if (player && player->has_passive(68)) return;
  }
  auto record = std::make_unique<act::show_consumed_t>();
  record->unit = actor.id;
  detail_reactions::pay_tp(*record, actor, cost);
  order.suborders.push_back(std::move(record));
}

void add_player_footprint(std::int32_t cell, std::int32_t dir) {
  data::dung2_t& d = data::dung2_store();
  // The addition is done unsigned so that the serial wraps at its limit instead of running into
  // undefined signed overflow.
  d.player_serial() = static_cast<std::int32_t>(static_cast<std::uint32_t>(d.player_serial()) + 1u);
  d.footprint_cell() = static_cast<std::uint32_t>(cell);
  d.footprint_dir() = dir;
  d.footprint_set() = true;
}

void add_companion_footprint(std::int32_t row_id, std::int32_t cell, std::int32_t dir) {
  // Each row id holds one footprint, so a new one replaces the last.
  data::dung2_store().companion_footprints()[row_id] = data::dungeon_row_t{static_cast<std::uint32_t>(cell), dir};
}

void record_footprint(unit::unit_t& actor, bool is_player, const info::skillinf_t& first_row) {
  // Both flags are needed. Beyond that, the player and units with friend flag 0x02 leave a
  // footprint, and other units leave none.
  if (!first_row.has(info::fields::skill::reach_far) || !first_row.has(info::fields::skill::leaves_footprint)) return;
  const std::int32_t cell = stratum::to_grid_no({actor.has_area_t::area.x0, actor.has_area_t::area.y0});
  if (is_player) {
    add_player_footprint(cell, actor.dir);
  } else if (actor.type_word().friend_flags() & 0x02) {
    add_companion_footprint(current_row_id(actor), cell, actor.dir);
  }
}

void player_costs(unit::unit_t& actor, const info::skillinf_t& row, act::action_t& order) {
  const std::uint8_t floor = actor.system ? actor.system->floor_settings_flags : 0;
  std::int32_t mp = row.get(info::fields::skill::mp_cost);
  // A cost of 127 stands for all current MP, with a minimum of 1: at 30 MP the cost is 30.
  if (mp == 127) mp = std::max(unit::player_mp_clamped(), 1);
  // Floor flag 0x02 waives MP and 0x20 waives TP; DP has no floor waiver, just the row's own flag.
  // If nothing is left to pay, no record is added to the order.
  const bool pay_mp = mp > 0 && !(floor & 0x02);
  const std::int32_t tp = row.get(info::fields::skill::tp_cost);
  const bool pay_tp = tp > 0 && !(floor & 0x20) && !actor.has_passive(68);
  const double dp = row.get(info::fields::skill::dp_cost);
  const bool pay_dp = dp > 0 && !row.has(info::fields::skill::no_dp_cost);
  if (!pay_mp && !pay_tp && !pay_dp) return;
  auto record = std::make_unique<act::show_consumed_t>();
  record->unit = actor.id;
  if (pay_mp) {
    const std::int32_t max = unit::player_max_mp();
    const std::int32_t now = unit::player_mp_available(max) - mp;
    unit::player_set_mp(now);
    record->mp = now;
    record->mp_max = max;
  }
  if (pay_dp) {
    const float max = unit::player_max_dp();
    // DP is held between 0 and the maximum, unlike MP and TP, whose differences are passed on as
    // they are. The upper bound is raised to at least 0 because std::clamp requires low not to
    // exceed high. With 3 available and a cost of 10 the result is 0.
    const float now = std::clamp(static_cast<float>(unit::player_dp_available(max) - dp), 0.0f, std::max(max, 0.0f));
    unit::player_set_dp(now);
    record->dp = now;
    record->dp_max = max;
  }
  if (pay_tp) detail_reactions::pay_tp(*record, actor, tp);
  order.suborders.push_back(std::move(record));
}

}  // namespace varune::battle::logic
