/*
 * Decides which units and floor objects the viewer sees and turns the changes into parts of an
 * action. A view function tests the objects and hands each answer to update_visibility, which
 * gathers marks, hides and discards in the scope; push_view_parts then empties that scope into
 * suborders. An object's view token is its hidden state: it holds one while hidden and gives it up
 * once seen, so a repeated answer creates no second hide. push_new_unit_view takes a shorter path
 * for a single unit, with a scope of its own from which only the hides are passed on.
 */
#include "battle/step/visibility.h"

#include "battle/act/action.h"
#include "battle/logic/controllers.h"
#include "battle/logic/reach.h"
#include "battle/step/view_refresh.h"
#include "battle/system.h"
#include "battle/unit/npc.h"
#include "battle/unit/unit.h"
#include "data/battle_options.h"
#include "data/dungeon_records.h"
#include "data/info_tables.h"
#include "stratum/floor.h"

namespace varune::battle::logic {

scoped_t::scoped_t(pc_t& pc) : scoped_t(pc.marked_word, pc.marked_set) {}

}  // namespace varune::battle::logic

namespace varune::battle::step {

namespace detail_visibility {

const unit::unit_t* as_unit(const unit::object_t& object) { return dynamic_cast<const unit::unit_t*>(&object); }

// Bit 1 of the row's kind flags: a unit that never counts.
bool never_counts(const unit::object_t& object) {
  return object.current_row && object.current_row->has(info::fields::creature::standing);
}

bool exclamation_on() { return varune::BtlExclamation != 0; }

// The token of the exclamation display, made again once the old expired.
std::shared_ptr<void> exclamation_token(system_t& system) {
  // The system keeps only a weak reference, so the token lives just as long as its holders, such
  // as the discard lists. Enemies revealed during that time share one token.
  std::shared_ptr<void> token = system.exclamation_token.lock();
  if (!token) {
    token = std::make_shared<std::int32_t>(0);
    system.exclamation_token = token;
  }
  return token;
}

// Gives only 2 or 1: with 2 revealed_on_floor goes straight to its enemy test, with 1 it refuses
// everything. Mode 0 is passed by push_new_unit_view itself.
std::int32_t reveal_mode() { return (dungeon_map_flags() & 0x02) != 0 ? 2 : 1; }

bool sight_test(const unit::unit_t& viewer, const unit::object_t& object, std::int32_t range) {
  if (const unit::unit_t* u = as_unit(object)) return in_sight_of_unit(viewer, *u, range);
  return in_sight(viewer, object, range);
}

}  // namespace detail_visibility

namespace dv = detail_visibility;

std::uint8_t dungeon_map_flags() { return data::dungeon_store_t::body(data::dungeon_store()).map_flags; }

// -1 means no room: a negative cell or a system without a floor.
std::int32_t room_of(const system_t& system, std::int32_t cell) {
  if (cell < 0 || !system.stratum || !*system.stratum) return -1;
  return system.stratum->get()->room_of_cell(cell);
}

// Floor objects and units outside the NPC classes can always be marked, NPCs that are away never.
// An enemy also needs type bit 0x100 or a column of at least 0: at x0 = -1 with the bit clear it
// stays unmarked.
bool is_markable(const unit::object_t& object) {
  const unit::unit_t* u = dv::as_unit(object);
  if (!u) return true;
  if (!unit::is_npc_class(u->unit_class)) return true;
  if (u->is_away()) return false;
  if (u->unit_class == unit::unit_class_t::enemy) return (u->type & 0x100u) != 0 || u->has_area_t::area.x0 >= 0;
  return true;
}

bool in_sight_of_unit(const unit::unit_t& viewer, const unit::unit_t& unit, std::int32_t range) {
  return logic::unit_within_margin(viewer, unit, range, true);
}

bool in_sight(const unit::unit_t& viewer, const unit::object_t& object, std::int32_t range) {
  return logic::object_within_margin(viewer, object, range);
}

// Acts on the token only when the answer differs from the held state: seen with a token discards
// it, unseen without one creates it. The dirty flag is set on every call, even without a change,
// so the next settle_markers asks for a marker part.
void update_visibility(scoped_t& s, system_t& system, unit::object_t& object, bool seen, bool marked) {
  if (marked) s.marked.insert(object.id);
  s.dirty = true;
  const unit::unit_t* u = dv::as_unit(object);
  if (seen) {
    if (!object.view_token) return;
    // The token moves to the discard list instead of being released here, so it stays alive until
    // the part that takes over the list lets it go.
    s.discard.push_back(std::move(object.view_token));
    object.view_token.reset();
    if (!dv::exclamation_on() || !u || u->unit_class != unit::unit_class_t::enemy) return;
    if (u->type_word().foe_flags() == 0 || dv::never_counts(object)) return;
    const bool dormant = u->find_int_record(0x24000019);
    const bool hidden = u->ai_controller && u->ai_controller->hidden;
    // A dormant or hidden enemy comes into view without an exclamation; it only leaves the hidden
    // set.
    if (dormant || hidden) {
      system.hidden_units.erase(object.id);
      return;
    }
    if (system.hidden_units.erase(object.id) == 0) {
      system.exclamation_units.insert(object.id);
      s.discard.push_back(dv::exclamation_token(system));
    }
    return;
  }
  if (object.view_token) return;
  auto token = std::make_shared<std::int32_t>(0);
  object.view_token = token;
  double opacity = 0.0;
  if (const auto* npc = dynamic_cast<const unit::npc_unit_t*>(&object)) opacity = npc->hide_level();
  // The hide entry refers to the token weakly; the object stays its owner, so the entry can tell
  // when the hiding has ended. Only NPCs bring their own opacity, others use 0.0.
  s.hides.emplace_back(object.id, opacity, std::weak_ptr<void>(object.view_token));
  if (!dv::exclamation_on() || !u) return;
  if (u->type_word().foe_flags() == 0 || dv::never_counts(object)) return;
  // Entering one set goes with leaving the other, so this function never leaves an id in both.
  system.hidden_units.insert(object.id);
  system.exclamation_units.erase(object.id);
}

// Mode 0 needs a row of type 1 and map flag 0x02, while mode 2 skips both tests. What remains is
// an enemy without passive 85; floor objects never pass.
bool revealed_on_floor(const unit::object_t& object, std::int32_t mode) {
  if (mode == 1) return false;
  if (mode == 0) {
    if (!object.current_row || object.current_row->type() != 1) return false;
    if ((dungeon_map_flags() & 0x02) == 0) return false;
  }
  const unit::unit_t* u = dv::as_unit(object);
  return u && u->unit_class == unit::unit_class_t::enemy && !u->has_passive(85);
}

// All objects get the same seen answer here, decided by whether the room is valid; only the marks
// differ. With room -1 everything is hidden and nothing is marked.
void view_room_mode(scoped_t& s, system_t& system, const unit::unit_t& viewer, std::int32_t range,
                    std::unique_ptr<std::set<gameid::UNIT_ID>>& known, std::int32_t room) {
  const std::int32_t mode = dv::reveal_mode();
  const bool seen = room != -1;
  const auto marked_in_room = [&](const unit::object_t& object, bool reveal) {
    if (!seen || !is_markable(object)) return false;
    // The cheap lookup of known ids comes first; room, sight and floor reveal are tried only for
    // ids not in it.
    if (known && known->count(object.id) != 0) return true;
    const unit::area_t* a = object.area();
    if (a && room_of(system, stratum::to_grid_no({a->x0, a->y0})) == room) return true;
    if (in_sight(viewer, object, range)) return true;
    return reveal && revealed_on_floor(object, mode);
  };
  for (const auto& [id, object] : system.units) {
    if (!object || object.get() == &viewer) continue;
    update_visibility(s, system, *object, seen, marked_in_room(*object, true));
  }
  for (const auto& entry : system.lowers.entries) {
    if (!entry.object) continue;
    update_visibility(s, system, *entry.object, seen, marked_in_room(*entry.object, false));
  }
  // The known ids serve one call: the caller's pointer is emptied here.
  known.reset();
}

// Unlike the room mode, each object is judged alone, and only what is seen can be marked.
void view_sight_mode(scoped_t& s, system_t& system, const unit::unit_t& viewer, std::int32_t range) {
  const std::int32_t mode = dv::reveal_mode();
  for (const auto& [id, object] : system.units) {
    if (!object || object.get() == &viewer) continue;
    const bool seen = dv::sight_test(viewer, *object, range) || revealed_on_floor(*object, mode);
    update_visibility(s, system, *object, seen, seen && is_markable(*object));
  }
  for (const auto& entry : system.lowers.entries) {
    if (!entry.object) continue;
    const bool seen = in_sight(viewer, *entry.object, range);
    update_visibility(s, system, *entry.object, seen, seen && is_markable(*entry.object));
  }
}

void view_object(scoped_t& s, system_t& system, const unit::unit_t& viewer, std::int32_t range,
                 unit::object_t& object, std::int32_t mode) {
  const bool seen = dv::sight_test(viewer, object, range) || revealed_on_floor(object, mode);
  update_visibility(s, system, object, seen, seen && is_markable(object));
}

// Returns whether a marker part is due. blind_changed reports only a change to a nonzero mode: 0
// to 1 and 1 to 2 report, 2 to 0 is stored silently.
bool settle_markers(scoped_t& s, std::int32_t blind_mode, bool force, bool& blind_changed) {
  blind_changed = false;
  if (*s.blind_mode != blind_mode) {
    *s.blind_mode = blind_mode;
    blind_changed = blind_mode != 0;
  }
  // With nothing marked, force has no effect and the dirty flag alone decides.
  if (s.marked.empty()) {
    s.previous->clear();
  } else {
    if (force || s.marked != *s.previous) s.dirty = true;
    *s.previous = s.marked;
  }
  if (!s.dirty) return false;
  s.dirty = false;
  return true;
}

void push_view_parts(act::action_t& order, scoped_t& s, std::uint8_t mode, std::int32_t blind_mode, bool force) {
  if (!s.hides.empty()) {
    auto part = std::make_unique<act::hides_so<5>>();
    part->elements = std::move(s.hides);
    s.hides.clear();
    part->option_a = mode;
    part->option_b = 0;
    part->mode = -1;
    order.suborders.push_back(std::move(part));
  }
  if (!s.discard.empty()) {
    auto part = std::make_unique<act::discard_objects_t<4>>();
    part->objects = std::move(s.discard);
    s.discard.clear();
    order.suborders.push_back(std::move(part));
  }
  bool blind_changed = false;
  // Must run before the marks are moved into the marker part, because it copies them into the
  // previous set for the next comparison.
  const bool marker = settle_markers(s, blind_mode, force, blind_changed);
  if (blind_changed) {
    auto part = std::make_unique<act::marker_blind_so>();
    part->blind = blind_mode == 1;
    order.suborders.push_back(std::move(part));
  }
  if (marker) {
    auto part = std::make_unique<act::marker_so>();
    part->marked = std::move(s.marked);
    part->early = s.flag != 0;
    order.suborders.push_back(std::move(part));
  }
  // Cleared even when no marker part was made, so these marks do not leak into the next round.
  s.marked.clear();
}

std::weak_ptr<void> push_new_unit_view(act::action_t& order, system_t& system, const unit::unit_t& player,
                                       unit::unit_t& unit) {
  if (!player.pc_controller) return {};
  scoped_t s(*player.pc_controller);
  view_object(s, system, player, sight_of(player).range, unit, 0);
  std::weak_ptr<void> token;
  // The token has to be read before the hides are moved into the part. It stays empty when the
  // unit is in view.
  for (const act::hide_element_t& e : s.hides)
    if (std::get<0>(e) == unit.id) token = std::get<2>(e);
  if (!s.hides.empty()) {
    auto part = std::make_unique<act::hides_so<5>>();
    part->elements = std::move(s.hides);
    part->option_a = 0;
    part->option_b = 0;
    part->mode = -1;
    order.suborders.push_back(std::move(part));
  }
  return token;
}

}  // namespace varune::battle::step
