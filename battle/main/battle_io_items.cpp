// The battle interface's requests: skill and item uses handed to the
// player's turn, throws, equipment and the items at the player's feet.
#include <algorithm>
#include <utility>

#include "battle/act/orders.h"
#include "battle/records/btText.h"
#include "battle/setup/creation.h"
#include "battle/records/decision_serial.h"
#include "battle/unit/controllers.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/predicates.h"
#include "battle/step/steps.h"
#include "battle/logic/targets.h"
#include "battle/logic/use.h"
#include "battle/main/battle_io.h"
#include "battle/main/item_pickup.h"
#include "battle/main/main.h"
#include "battle/main/object_messages.h"
#include "battle/main/scene_callbacks.h"
#include "battle/main/trap_sequence.h"
#include "battle/ports/facade.h"
#include "battle/step/geometry.h"
#include "battle/step/item_marks.h"
#include "battle/logic/view_refresh.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"
#include "data/config_rules.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/item_calls.h"
#include "data/item_gen.h"
#include "data/item_lists.h"
#include "data/store_list.h"
#include "vlib/input_dispatch.h"
#include "vlib/inputter_state.h"

namespace varune::battle {

namespace detail_battle_io_items {

// Last resort of both item_action_skill_id and item_action_skill: an item that fits no case gets
// this id, and a computed id without a row in the skill table falls back to this row.
constexpr std::int32_t kBaseActionSkill = 0x10000030;
// Added to an item's action skill id to find its variant when the player has passive 128, e.g.
// 0x10000031 + 0x30 = 0x10000061. The variant is used only if the skill table has a row for it.
constexpr std::int32_t kPassiveVariantOffset = 0x30;
constexpr std::int32_t kPassiveActionVariant = 128;
constexpr std::int32_t kKeepAutoTargetPassive = 27;
constexpr std::int32_t kThrowBarPassive = 25;
constexpr std::int32_t kSetTextPassives[2] = {58, 59};
constexpr std::int32_t kGrantsIdentifyPassive = 143;
// The cell search and the placing of an object must use the same value: can_put_down and put_down
// search with it, and put_down then hands it to add_select_item.
constexpr std::int32_t kFloorPlacement = 6;
// Used where throw_floor splits one piece off a lying stack. The other placements in this code
// pass kFloorPlacement.
constexpr std::int32_t kSplitPlacement = 1;
constexpr std::int32_t kAutoActionPassive = 94;
constexpr std::int32_t kLockMotion = 9;
constexpr std::int32_t kLockOrder = 34;
constexpr double kLockWait = 0.75;
// The item prelude: the use kind in the item's info, the kinds it knows,
// the configuration value of the identification roll and the motion the
// record it adds presents.
constexpr std::int32_t kAppraiseUse = 1;
constexpr std::int32_t kExtraUse = 3;
constexpr std::int32_t kTransferUse = 6;
constexpr std::int32_t kIdentifyAllChance = 76;
constexpr std::int32_t kIdentifyAllMotion = 0x23000009;

const info::skillinf_t* skill_row(std::int32_t id) { return info::skill_table().find(id); }

// Clears the player's auto-target byte unless passive 27 keeps it; the
// byte as it was.
std::uint8_t take_auto_target(unit::unit_t& player) {
  logic::pc_t& pc = logic::unit_controller(player);
  // The byte is read before it is cleared, because callers hand the old value to the walk, stay or
  // action step they run next. Calling this twice for one action would pass on 0 the second time,
  // unless passive 27 keeps the byte.
  const std::uint8_t flag = pc.player_mode ? 1 : 0;
  if (!player.has_passive(kKeepAutoTargetPassive)) pc.player_mode = false;
  return flag;
}

// The item a floor object carries, as a shared pointer into the object.
std::shared_ptr<data::item_t> item_of(const std::shared_ptr<unit::litem_t>& object) {
  // The aliasing constructor shares ownership with the floor object while pointing at its item, so
  // a use request holding this pointer keeps the whole object alive even after the floor has let
  // go of it.
  return std::shared_ptr<data::item_t>(object, &object->item);
}

// A skill of the player's own that is the first record of his cached
// kind-94 passive list (his automatic action).
bool is_first_cached_passive(const unit::unit_t& player, const info::skillinf_t& entry) {
  // Rows without the basic_attack field are ruled out before the passive list is built. After that
  // only the first record of the list counts: a skill named by the second kind-94 passive is not
  // the automatic action.
  if (!entry.has(info::fields::skill::basic_attack)) return false;
  unit::passive_set_t list;
  player.passives_of_kind(list, kAutoActionPassive);
  return !list.empty() && (*list.begin())->value_a() == entry.id();
}

// A unit covering several cells is represented by the x0, y0 corner of its area, so searches and
// placements start from that corner.
stratum::int_point_t cell_of(const unit::unit_t& u) { return {u.has_area_t::area.x0, u.has_area_t::area.y0}; }

// Fills out with the ids of the owner's worn items of types 7, 8 and 9, at positions 0, 1 and 2; a
// worn item of type 8 lands in out[1]. With two of one type the earlier slot wins, and a missing
// type stays 0. Owner 0 marks an item nobody wears, so asking for it gives three zeros.
void equipped_triple(std::int32_t owner, std::int32_t out[3]) {
  out[0] = out[1] = out[2] = 0;
  for (const data::item_t& slot : data::item_store_t::slots(data::game_record().items)) {
    if (!slot.info || !slot.is_equipment() || slot.owner() != owner || owner == 0) continue;
    const std::int32_t t = slot.info->type();
    if (t >= 7 && t <= 9 && out[t - 7] == 0) out[t - 7] = slot.id;
  }
}

}  // namespace detail_battle_io_items

// Also serves as the validity test for throw modes: -1 to 2 are known, and callers refuse a use
// when this returns nullopt. They dereference the result only after such a test.
std::optional<std::int32_t> action_code_skill(std::int32_t code) {
  switch (code) {
    case -1: return 0x1000002B;
    case 0: return 0x10000020;
    case 1: return 0x10000029;
    case 2: return 0x1000002A;
    default: return std::nullopt;
  }
}

// Chooses the skill row id by which an item is acted with, from its type and, for type 10, its
// second id. An item without info, or of a type not listed, gets the base action. The id returned
// need not have a row; item_action_skill deals with that.
std::int32_t item_action_skill_id(const data::item_t& slot) {
  using namespace detail_battle_io_items;
  if (!slot.info) return kBaseActionSkill;
  const std::int32_t sub = slot.info->second_id();
  switch (slot.info->type()) {
    case 6: return 0x10000034;
    case 7: return 0x10000031;
    case 8: return 0x10000032;
    case 9: return 0x10000033;
    case 10:
      // These two kinds use the item's own id as a skill id, which is valid only if the skill
      // table has a row under it. The lookup is made here so that the base action can step in.
      if (sub == 0x21000060 || sub == 0x21000061) return skill_row(slot.id) ? slot.id : kBaseActionSkill;
      if (sub == 0x21000062) return 0x10000035;
      // Keeps the low 16 bits of the item id, sets bit 0x40 and puts the result in the 0x10000000
      // range: an id ending in 0x0012 gives 0x10000052. As the bit is set and not added, an id
      // ending in 0x0045 gives 0x10000045.
      if (sub == 0x21000063) return static_cast<std::int32_t>(0x10000000u | (static_cast<std::uint32_t>(slot.id) & 0xFFFFu) | 0x40u);
      return kBaseActionSkill;
    default: return kBaseActionSkill;
  }
}

// Tries three rows in turn: the passive 128 variant, the plain action, the base action. For a type
// 7 item with the passive that is 0x10000061, 0x10000031, 0x10000030. The result is null only if
// the base row is missing too, so callers still test it.
const info::skillinf_t* item_action_skill(const data::item_t& slot, bool passive_128) {
  using namespace detail_battle_io_items;
  const std::int32_t id = item_action_skill_id(slot);
  if (passive_128)
    if (const info::skillinf_t* variant = skill_row(id + kPassiveVariantOffset)) return variant;
  if (const info::skillinf_t* row = skill_row(id)) return row;
  return skill_row(kBaseActionSkill);
}

// --- skill entries ---

bool io_t::can_use_devil(const info::skill_entry_ref_t& skill) {
  if (!skill.entry) return false;
  const auto p = player();
  const std::shared_ptr<system_t> s = locked_system();
  const info::skillinf_t* row = detail_battle_io_items::skill_row(skill.entry->skill_id());
  // Passing the general skill rule is not enough: the action must also be in the cached list with
  // its third word set. A skill that is absent from the cache is refused.
  if (!p || !s || !row || !logic::can_use_skill(*p, *row)) return false;
  // The cached action list: {skill, word, enabled} triples.
  const std::vector<std::int32_t>& cache = s->action_cache;
  // The bound on i + 2 leaves an incomplete triple at the end of the cache unread. The first
  // triple with the row's id decides, so a later duplicate has no effect.
  for (std::size_t i = 0; i + 2 < cache.size(); i += 3)
    if (cache[i] == row->id()) return cache[i + 2] != 0;
  return false;
}

io_t::result_id io_t::use_devil(const info::skill_entry_ref_t& skill, input_t& input) {
  if (!skill.entry) return refused;
  frame_input_t frame = frame_flags_of(input);
  return use_action(detail_battle_io_items::skill_row(skill.entry->skill_id()), frame);
}

// refused means that nothing was handed to the scene. Once perform_player_action has been called
// the answer is to_battle, whatever came of the action, as its outcome is not looked at here.
io_t::result_id io_t::use_action(const info::skillinf_t* entry, frame_input_t& frame) {
  const auto p = player();
  const std::shared_ptr<main_t> scene = locked_main();
  if (!entry || !p || !scene) return refused;
  logic::skill_use_t context(entry, 0, 0, nullptr, 0);
  scene->perform_player_action(p, frame, context);
  return to_battle;
}

bool io_t::can_use_skill(const info::skill_entry_ref_t& skill) {
  return skill.entry && can_use_entry(detail_battle_io_items::skill_row(skill.entry->skill_id()));
}

bool io_t::can_use_entry(const info::skillinf_t* entry) {
  const auto p = player();
  // The order of the tests matters: the automatic action returns on can_act alone, before
  // can_use_skill and regroup_allowed are asked. It has to stay in step with use_entry, which
  // sends the same entry down the walk path.
  if (!entry || !p) return false;
  // The automatic action is gated as the walk command gates it.
  if (detail_battle_io_items::is_first_cached_passive(*p, *entry)) return logic::can_act(*p);
  if (!logic::can_use_skill(*p, *entry)) return false;
  // For this id has_player decides in place of regroup_allowed, though can_use_skill must have
  // passed first.
  if (entry->id() == 0x1000002C) return has_player();
  return regroup_allowed(*entry);
}

io_t::result_id io_t::use_skill(const info::skill_entry_ref_t& skill, input_t& input) {
  if (!skill.entry) return refused;
  frame_input_t frame = frame_flags_of(input);
  return use_entry(detail_battle_io_items::skill_row(skill.entry->skill_id()), frame);
}

io_t::result_id io_t::use_entry(const info::skillinf_t* entry, frame_input_t& frame) {
  using namespace detail_battle_io_items;
  // A null row is turned away before is_first_cached_passive takes it by reference. If the player
  // or the scene is missing, the automatic branch is skipped and use_action does the refusing.
  if (!entry) return refused;
  const auto p = player();
  const std::shared_ptr<main_t> scene = locked_main();
  if (p && scene && is_first_cached_passive(*p, *entry)) {
    // The automatic action: the walk step runs it; its orders are not kept.
    const std::uint8_t flag = take_auto_target(*p);
    act::order_list_t orders;
    scene->step_walk(orders, *p, flag, frame, nullptr);
    scene->swallow_shared = true;
    return to_battle;
  }
  return use_action(entry, frame);
}

io_t::result_id io_t::summon(std::int32_t unit_id, std::int32_t value, input_t& input) {
  using namespace detail_battle_io_items;
  const auto p = player();
  const std::shared_ptr<main_t> scene = locked_main();
  // unit_id is looked up in the skill table, so it has to be the id of a skill row; value travels
  // in the request's user_name_id.
  const info::skillinf_t* entry = skill_row(unit_id);
  if (!entry || !p || !scene) return refused;
  frame_input_t frame = frame_flags_of(input);
  logic::skill_use_t context(entry, 0, 0, nullptr, 0);
  context.user_name_id = value;
  // Taken after the last refusal, so a refused request leaves the auto-target byte as it was.
  // step_action is called directly here and needs the old byte as an argument, unlike
  // perform_player_action.
  const std::uint8_t flag = take_auto_target(*p);
  act::order_list_t orders;
  scene->step_action(orders, *p, flag, frame, context);
  return to_battle;
}

// --- inventory items ---

io_t::result_id io_t::use_on_item(std::int32_t value, std::int32_t index, input_t& input) {
  frame_input_t frame = frame_flags_of(input);
  return use_item_at(value, index, frame);
}

io_t::result_id io_t::use_item_at(std::int32_t value, std::int32_t index, frame_input_t& frame) {
  const data::item_t* slot = slot_at(index);
  const auto p = player();
  const std::shared_ptr<main_t> scene = locked_main();
  if (!slot || !p || !scene) return refused;
  // Takes the row from item_action_skill even when the item has a skill row of its own. use
  // differs here: it looks for the item's own row first.
  const info::skillinf_t* row = item_action_skill(*slot, p->has_passive(detail_battle_io_items::kPassiveActionVariant));
  if (!row) return refused;
  logic::skill_use_t context(index, row, value);
  // The request carries both the slot index and the id found there now; an index alone would name
  // another item once an earlier slot is erased.
  context.item_id = slot->id;
  scene->perform_player_action(p, frame, context);
  return to_battle;
}

bool io_t::can_use(std::int32_t index) { return use_state(index) > 0; }

// Three answers: 0 when the slot has no use of its own, -1 when it has one that can_use_skill bars
// at present, 1 when it can be used. can_use folds the first two into false, so a caller that must
// tell them apart has to ask here.
std::int32_t io_t::use_state(std::int32_t index) {
  const data::item_t* slot = slot_at(index);
  const auto p = player();
  if (!slot || !p) return 0;
  // Types 6 to 10 pass. A slot without info skips this test and is judged by its skill row alone.
  if (slot->info && (slot->info->type() < 6 || slot->info->type() > 10)) return 0;
  const info::skillinf_t* row = detail_battle_io_items::skill_row(slot->id);
  if (!row) return 0;
  return logic::can_use_skill(*p, *row) ? 1 : -1;
}

bool io_t::can_throw(std::int32_t index, bool need_flag) { return index_special_test(index, need_flag); }

// The item must not be locked to its wearer, must have own_skill_use, and the player must not have
// passive 25. With companion set it needs thrown_use as well. A slot without info fails, since
// both fields are read from it.
bool io_t::index_special_test(std::int32_t index, bool companion) {
  using namespace detail_battle_io_items;
  const data::item_t* slot = slot_at(index);
  const auto p = player();
  if (!slot || !p || locked_equipped(*slot) || !slot->info) return false;
  if (!slot->info->has(info::fields::item::own_skill_use)) return false;
  if (companion && !slot->info->has(info::fields::item::thrown_use)) return false;
  return !p->has_passive(kThrowBarPassive);
}

// Common gate of can_throw_at and can_throw_far. A non-null result means that the slot exists and
// has info, which is why both callers read slot_at(index)->info without testing it again.
const info::skillinf_t* io_t::throw_test_row(std::int32_t index, std::int32_t mode) {
  const data::item_t* slot = slot_at(index);
  const auto p = player();
  if (!slot || !p || !action_code_skill(mode) || !slot->info) return nullptr;
  if (data::item_rules_t::locked_and_worn(*slot)) return nullptr;
  return item_action_skill(*slot, p->has_passive(detail_battle_io_items::kPassiveActionVariant));
}

// Answers whether the way is free of units with friend flags in the direction the player faces.
// Nothing in reach therefore gives true, where can_throw_far gives false for the same empty reach.
bool io_t::can_throw_at(std::int32_t index, std::int32_t mode) {
  const info::skillinf_t* row = throw_test_row(index, mode);
  if (!row) return false;
  // Without a target and without the companion flag the way is clear.
  if ((row->skill_class().c1 & 0x04) != 0 && !slot_at(index)->info->has(info::fields::item::thrown_use))
    return true;
  const std::shared_ptr<system_t> s = locked_system();
  const auto p = s ? s->active_player() : nullptr;
  if (!p) return false;
  const logic::reach_t reach = logic::plain_reach(*p, p->dir);
  const view_zone_t zone = view_zone(*s, *p);
  std::vector<const logic::reach_group_t*> examined;
  if (mode == 0) {
    // Only the group whose targets lie nearest to the player.
    const logic::reach_group_t* nearest = nullptr;
    // best means nothing until nearest is set, hence the test on nearest first. The comparison is
    // strict, so at equal distance the group met earlier stays. With targets at distances 3, 2 and
    // 2 the group holding the first 2 is examined. Groups without targets are never chosen.
    std::int32_t best = 0;
    for (const logic::reach_group_t& g : reach.groups)
      for (const auto& t : g.targets) {
        const std::int32_t d = step::rect_distance(logic::rect_of(logic::area_of(*p)), logic::rect_of(logic::area_of(*t)));
        if (!nearest || d < best) {
          nearest = &g;
          best = d;
        }
      }
    if (nearest) examined.push_back(nearest);
  } else {
    for (const logic::reach_group_t& g : reach.groups) examined.push_back(&g);
  }
  // While the view zone is blind, a friend counts only if the zone touches it; otherwise every
  // friend in the examined groups counts. One counted friend is enough to answer false.
  for (const logic::reach_group_t* g : examined)
    for (const auto& t : g->targets)
      if (t->type_word().friend_flags() != 0 && (!zone.blind || zone.touches(*t))) return false;
  return true;
}

// Looks for a reason to throw rather than an obstacle: a foe in reach that the view zone touches,
// or a friend in reach. Groups are not narrowed to the nearest one, whatever the mode; mode is
// only checked for validity.
bool io_t::can_throw_far(std::int32_t index, std::int32_t mode) {
  const info::skillinf_t* row = throw_test_row(index, mode);
  if (!row) return false;
  const std::shared_ptr<system_t> s = locked_system();
  const auto p = s ? s->active_player() : nullptr;
  if (!p) return false;
  const logic::reach_t reach = logic::plain_reach(*p, p->dir);
  if (reach.groups.empty()) return false;
  const view_zone_t zone = view_zone(*s, *p);
  // The same test that lets can_throw_at answer true at once. Here it only drops the search for
  // foes, and the friends are still looked at.
  const bool no_target =
      (row->skill_class().c1 & 0x04) != 0 && !slot_at(index)->info->has(info::fields::item::thrown_use);
  if (!no_target)
    for (const logic::reach_group_t& g : reach.groups)
      for (const auto& t : g.targets)
        if (t->type_word().foe_flags() != 0 && zone.touches(*t)) return true;
  for (const logic::reach_group_t& g : reach.groups)
    for (const auto& t : g.targets)
      if (t->type_word().friend_flags() != 0 && (!zone.blind || zone.touches(*t))) return true;
  return false;
}

// Turns one piece of an inventory slot into a floor object at the player's cell and leaves it in
// prepared_ for prepare_item_use to collect. The code, both skill rows and the lock are all
// checked before the first change to the inventory.
bool io_t::prepare_throw(std::int32_t index, std::int32_t code) {
  using namespace detail_battle_io_items;
  const std::shared_ptr<system_t> s = locked_system();
  const auto p = player();
  const data::item_t* found = slot_at(index);
  if (!s || !p || !found || !action_code_skill(code) || !skill_row(*action_code_skill(code))) return false;
  if (data::item_rules_t::locked_and_worn(*found) || !found->info || !found->info->has(info::fields::item::own_skill_use))
    return false;
  if (!item_action_skill(*found, p->has_passive(kPassiveActionVariant))) return false;
  data::item_t& slot = *inventory_slot(index);
  if (slot.is_equipment() && slot.owner() != 0) {
    data::item_t::unequip(slot);
    refresh_after_equipment(*s, *p);
  }
  // Copied after the unequip, so the object starts from the slot's unworn state. A stackable item
  // is cut to one piece; equipment moves as it is, with its stack untouched.
  data::item_t copy = slot;
  if (!copy.is_equipment()) data::item_t::set_stack(copy, 1);
  const made_item_t made = add_select_item(*s, *slot.info, cell_of(*p), kFloorPlacement, copy, nullptr);
  if (!made.object) return false;
  // The slot is reduced only once the object exists, so a failed placement loses no item. A stack
  // of 5 becomes 4, while a stack of 1 or a piece of equipment is erased. Erasing moves the later
  // slots down by one, so indices held by a caller no longer fit.
  std::vector<data::item_t>& slots = data::item_store_t::slots_for_change(data::game_record().items);
  data::item_t& left = slots[static_cast<std::size_t>(index)];
  if (left.is_equipment() || left.stack() <= 1) slots.erase(slots.begin() + index);
  else data::item_t::set_stack(left, left.stack() - 1);
  prepared_ = made.object;
  return true;
}

std::unique_ptr<logic::skill_use_t> io_t::prepare_item_use(std::int32_t index, std::int32_t code) {
  using namespace detail_battle_io_items;
  const auto p = player();
  if (!p || !prepare_throw(index, code)) return nullptr;
  // Moving prepared_ out leaves it null, so the same object cannot be collected twice. From here
  // the request owns a share of the object through item_of.
  const std::shared_ptr<unit::litem_t> object = std::move(prepared_);
  // The action row is worked out from the object's item, because the inventory slot may have been
  // erased by now. Dereferencing action_code_skill is sound, as prepare_throw has already turned
  // unknown codes away.
  return std::make_unique<logic::skill_use_t>(
      item_of(object), item_action_skill(object->item, p->has_passive(kPassiveActionVariant)), *action_code_skill(code));
}

io_t::result_id io_t::throw_item(std::int32_t index, input_t& input, std::int32_t mode) {
  const auto p = player();
  const std::shared_ptr<main_t> scene = locked_main();
  // The scene must be tested before prepare_item_use, which already takes the item out of the
  // inventory. Refusing afterwards would leave the piece on the floor with no throw performed.
  if (!p || !scene) return refused;
  const std::unique_ptr<logic::skill_use_t> context = prepare_item_use(index, mode);
  if (!context) return refused;
  frame_input_t frame = frame_flags_of(input);
  scene->perform_player_action(p, frame, *context);
  return to_battle;
}

io_t::result_id io_t::use(std::int32_t index, input_t& input, const data::item_t* first, const data::item_t* second) {
  const data::item_t* found = slot_at(index);
  const auto p = player();
  const std::shared_ptr<main_t> scene = locked_main();
  // Besides a slot, the item's id needs a row in the unit table; without one the use is refused
  // even if a skill row exists.
  if (!found || !p || !scene || !info::unit_table().find(found->id)) return refused;
  const info::skillinf_t* row = detail_battle_io_items::skill_row(found->id);
  // The item's own skill row comes first, and the action for its type stands in when there is
  // none. use_state answers 0 in that second case, so this method accepts slots which can_use
  // reports as unusable.
  if (!row) row = item_action_skill(*found, p->has_passive(detail_battle_io_items::kPassiveActionVariant));
  if (!row) return refused;
  // The prelude may identify inventory slots: it works from a copy.
  const data::item_t slot = *found;
  logic::skill_use_t context(index, row, 0);
  context.item_id = slot.id;
  // Has to run before perform_player_action, since it adds the log hook, and at times an extra row
  // and motion, to the request that call receives.
  item_effect_prelude(slot, context, first, second);
  frame_input_t frame = frame_flags_of(input);
  scene->perform_player_action(p, frame, context);
  return to_battle;
}

// Completes a use request according to the item's sub_kind. Equipment, an item without info,
// another kind or a missing operand leaves the request as it was, and the use still goes ahead
// without the extra hook.
void io_t::item_effect_prelude(const data::item_t& slot, logic::skill_use_t& request, const data::item_t* first,
                               const data::item_t* second) {
  using namespace detail_battle_io_items;
  if (!slot.info || slot.is_equipment()) return;
  logic::order_hook_t builder;
  switch (slot.info->get(info::fields::item::sub_kind)) {
    case kAppraiseUse: {
      if (!second) return;
      item_slot_set_t set;
      // Only the copy is appraised in this step; second itself stays as it is. The appraised copy
      // goes into the set that the log builder receives.
      data::item_t operand = *second;
      appraise(operand);
      set.insert(operand);
      const double chance = data::config_real(kIdentifyAllChance, 0.0);
      const bool all = logic::dungeon_random_chance(logic::dungeon_random_t::item_pick, chance);
      if (all) {
        std::vector<data::item_t>& slots = data::item_store_t::slots(data::game_record().items);
        // Slots are read through slots and changed through slots_for_change, which is called just
        // for those that need appraising. Nothing is inserted or erased in the loop, so i names
        // the same slot in both. Slots already identified stay out of the set.
        for (std::size_t i = 0; i < slots.size(); ++i) {
          // A slot with id 0 enters the set as it stands and is never appraised.
          if (slots[i].id == 0) {
            set.insert(slots[i]);
            continue;
          }
          if (!unidentified(slots[i])) continue;
          data::item_t& changed = data::item_store_t::slots_for_change(data::game_record().items)[i];
          appraise(changed);
          set.insert(changed);
        }
        // label_row takes precedence over first_row. With neither, the slots are still identified
        // and logged, but no motion row is added.
        const info::skillinf_t* base = request.label_row ? request.label_row : request.first_row;
        if (base) {
          // The row is copied because the skill table's own record must keep its motion for other
          // uses; only the copy's shown field is overwritten.
          auto made = std::make_shared<info::skillinf_t>(*base);
          fld_detail::store_i32(made->bytes + info::fields::skill::shown.at, kIdentifyAllMotion);
          // rows and motion_row hold raw pointers, so both must be set before made is moved into
          // shared_a, after which made is null. Dropping or replacing shared_a while the request
          // is in use would leave both pointers dangling.
          request.rows.push_back(made.get());
          request.motion_row = made.get();
          // The request owns the record it made.
          request.shared_a = std::move(made);
        }
      }
      builder = make_item_set_log_builder(std::move(set), all);
      break;
    }
    case kExtraUse:
      if (!first || !second) return;
      builder = make_item_pair_log_builder(*first, *second);
      break;
    case kTransferUse:
      if (!second) return;
      builder = make_inert_log_builder(*second);
      break;
    default:
      return;
  }
  // An empty hook is replaced and not wrapped, so the chained version below never calls an empty
  // one.
  if (!request.order_hook) {
    request.order_hook = std::move(builder);
    return;
  }
  // The old hook is moved into the closure before the closure is assigned over it. When called,
  // the earlier hook writes to the suborder list first and the new one appends after it.
  request.order_hook = [earlier = std::move(request.order_hook), builder = std::move(builder)](
                           logic::suborder_list_t& list) {
    earlier(list);
    builder(list);
  };
}

io_t::result_id io_t::use_with(std::int32_t index, std::int32_t value, input_t& input) {
  using namespace detail_battle_io_items;
  const data::item_t* slot = slot_at(index);
  const auto p = player();
  const std::shared_ptr<main_t> scene = locked_main();
  if (!slot || !p || !scene) return refused;
  // Needs a skill row under the item's own id, with no fallback to the action for its type as in
  // use. value goes into user_name_id, and the request runs through step_action directly.
  const info::skillinf_t* row = skill_row(slot->id);
  if (!row) return refused;
  logic::skill_use_t context(index, row, 0);
  context.user_name_id = value;
  const std::uint8_t flag = take_auto_target(*p);
  frame_input_t frame = frame_flags_of(input);
  act::order_list_t orders;
  scene->step_action(orders, *p, flag, frame, context);
  return to_battle;
}

// --- equipment ---

std::int32_t io_t::equipment_set_text(unit::unit_t& player) {
  std::int32_t worn[3];
  // The worn ids are those of current_character(), while the passives come from the player passed
  // in. Both must describe the same character for the match to mean anything.
  detail_battle_io_items::equipped_triple(current_character(), worn);
  // Kind 58 is searched before 59, and the first kind that yields a text ends the search. A row
  // whose value_d is 0 is skipped, because 0 is this method's answer for no set text.
  for (const std::int32_t kind : detail_battle_io_items::kSetTextPassives) {
    std::int32_t text = 0;
    player.has_passive_if(kind, [&](const info::passiveinf_t& row) {
      if (row.value_d() == 0) return false;
      const std::int32_t filter[3] = {row.value_a(), row.value_b(), row.value_c()};
      if (!data::signs_match3(worn, filter)) return false;
      text = row.value_d();
      return true;
    });
    if (text != 0) return text;
  }
  return 0;
}

void io_t::log_item_text(system_t& system, std::int32_t id, const data::item_t& slot, const unit::unit_t* unit) {
  text_builder_t b;
  expand_text_tags(b, id, 0);
  // Kept in a local so that the pointer from c_str stays valid throughout the replacement. The
  // item's name and count are filled in before the optional unit name.
  const std::wstring name = to_wstring(data::item_calls_t::format_item_name_count(slot));
  b.replace_placeholder(placeholder_item, name.c_str(), nullptr);
  if (unit) unit::unit_colored_name(b, *unit);
  log_line(system, to_narrow_text(b.text));
}

void io_t::refresh_after_equipment(system_t& system, unit::unit_t& player) {
  // The marker is pushed even when there is no interface; only the footer's life values need one.
  step::push_upd_marker(player);
  if (!system.interface) return;
  if (const auto node = system.interface->main_node())
    node->push(system.interface->set_footer_hp(player.id, player.life(), player.max_life(), 0));
}

io_t::result_id io_t::equip(std::int32_t index, input_t& input) {
  frame_input_t frame = frame_flags_of(input);
  return equip_at(index, frame);
}

io_t::result_id io_t::equip_at(std::int32_t index, frame_input_t& frame) {
  const std::shared_ptr<system_t> s = locked_system();
  const auto p = player();
  if (!s || !p || !slot_at(index)) return refused;
  // Read before the equip so that it can be compared with the value afterwards; moved below the
  // equip, the two would be equal and no set text would be logged.
  const std::int32_t set_before = equipment_set_text(*p);
  const std::int32_t who = current_character();
  const std::int32_t result = data::with_store_list(data::game_record().items, true, [&](data::item_list_t& list) {
    return list.equip(static_cast<std::size_t>(index), who, true,
                      [this](const data::item_t&, std::int32_t) { return resists_lock(); });
  });
  // Copied after the equip, so that the log line and the id passed on describe the slot as the
  // list left it. This relies on equip leaving the item at the same index.
  const data::item_t slot = *slot_at(index);
  log_item_text(*s, 121, slot, nullptr);
  const std::int32_t set_after = equipment_set_text(*p);
  // Logged only when the equip leads to a different, non-zero text: 0 to 300 is logged, while 300
  // to 300 and 300 to 0 are not.
  if (set_after != set_before && set_after != 0) {
    text_builder_t b;
    expand_text_tags(b, set_after, 0);
    log_line(*s, to_narrow_text(b.text));
  }
  return after_equip(*s, *p, result, frame, slot.id);
}

// Carries out what follows an equip: the effects of a positive result, the presentation of a lock,
// then the stay step that spends the player's action. The two tests on result are independent, and
// the stay step is reached whatever the result was.
io_t::result_id io_t::after_equip(system_t& system, unit::unit_t& player, std::int32_t result, frame_input_t& frame,
                                  std::int32_t item_id) {
  using namespace detail_battle_io_items;
  step::push_upd_marker(player);
  Interface::interface_t* view = system.interface.get();
  if (result > 0) {
    if (view)
      if (const auto node = view->main_node()) node->push(view->set_footer_hp(player.id, player.life(), player.max_life(), 0));
    // Asked after the equip, so a passive that came with the item just put on already counts.
    if (player.has_passive(kGrantsIdentifyPassive)) identify_all_unidentified();
    step::mark_items_of_id(item_id);
    data::mark_item_seen(item_id);
    // The items of that id lying on the floor show their new name.
    for (const auto& entry : system.lowers.entries) {
      auto* object = dynamic_cast<unit::litem_t*>(entry.object.get());
      // Objects already identified are passed over, so the footer text is pushed only for those
      // whose name changes here. An item_id of 0 matches nothing.
      if (!object || item_id == 0 || object->item.id != item_id || data::item_t::is_identified(object->item)) continue;
      step::mark_item_known(object->item);
      if (view)
        if (const auto node = view->main_node()) node->push(view->set_footer_text(object->id, object->display_name()));
    }
    // And the copies the units carry.
    if (item_id != 0)
      step::mark_held_items(system, [item_id](const data::item_t& item) { return item.id == item_id; });
  }
  if (result == data::item_locked_on_unit) {
    text_builder_t b;
    expand_text_tags(b, 126, 0);
    unit::unit_colored_name(b, player);
    const basic_string_t<char> line = to_narrow_text(b.text);
    if (view) {
      // Each push is made on the node returned by the one before, which strings the steps
      // together: log line, order over the player's area, motion, wait, callback. Pushing them all
      // on the main node would lose that sequence.
      if (auto node = view->main_node()) {
        node = node->push(view->post_log(decision_serial(), line));
        const unit::area_t& a = player.has_area_t::area;
        node = node->push(view->presentation_order(kLockOrder, Interface::grid_rect_t{a.x0, a.y0, a.x1, a.y1}));
        node = node->push(view->play_motion(player.id, kLockMotion, std::weak_ptr<void>(), nullptr));
        node = node->push(view->make_wait_time(kLockWait));
        node->push(view->make_callback(std::shared_ptr<void>()));
      }
    }
  }
  const std::uint8_t flag = take_auto_target(player);
  if (const std::shared_ptr<main_t> scene = locked_main()) {
    // The list is local and dropped after the step, as in use_entry. The call is there for what
    // step_stay does with the player's turn.
    act::order_list_t orders;
    scene->step_stay(orders, player, flag, frame, nullptr);
  }
  return to_battle;
}

// Unlike equip_at, this runs no step of the turn and answers close instead of to_battle. The
// refresh comes after the unequip, so the footer gets the life values that hold without the item.
io_t::result_id io_t::unequip(std::int32_t index) {
  const std::shared_ptr<system_t> s = locked_system();
  const auto p = player();
  data::item_t* slot = inventory_slot(index);
  if (!s || !p || !slot) return refused;
  if (slot->is_equipment() && slot->owner() != 0) data::item_t::unequip(*slot);
  refresh_after_equipment(*s, *p);
  log_item_text(*s, 122, *slot, nullptr);
  return close;
}

bool io_t::can_put_down(std::int32_t index) {
  const std::shared_ptr<system_t> s = locked_system();
  const auto p = player();
  const data::item_t* slot = slot_at(index);
  if (!s || !p || !slot || !slot->info || data::item_rules_t::locked_and_worn(*slot)) return false;
  // The same search, with the same start cell, direction and placement, as put_down makes. They
  // must be changed together, or the menu would offer a put-down that is then refused.
  const step::cell_search_t search = logic::row_cell_search(*s, *slot->info, detail_battle_io_items::kFloorPlacement);
  return step::find_free_cell_around(detail_battle_io_items::cell_of(*p), p->dir, search).found;
}

// Moves a whole slot to the floor, where prepare_throw takes a single piece. flag is set to 0 only
// on success, so a refusal leaves the caller's byte alone.
io_t::result_id io_t::put_down(std::int32_t index, std::uint8_t& flag) {
  using namespace detail_battle_io_items;
  const std::shared_ptr<system_t> s = locked_system();
  const auto p = player();
  const data::item_t* found = slot_at(index);
  if (!s || !p || !found || !found->info || data::item_rules_t::locked_and_worn(*found)) return refused;
  const step::cell_search_t search = logic::row_cell_search(*s, *found->info, kFloorPlacement);
  // The cell is searched before the item is taken off, so a player with no free cell around him
  // keeps it worn.
  const step::cell_found_t cell = step::find_free_cell_around(cell_of(*p), p->dir, search);
  if (!cell.found) return refused;
  data::item_t& slot = *inventory_slot(index);
  if (slot.is_equipment() && slot.owner() != 0) {
    data::item_t::unequip(slot);
    refresh_after_equipment(*s, *p);
  }
  // This copy carries the full stack and outlives the slot. It is made after the unequip, so the
  // object on the floor is not marked as worn.
  const data::item_t whole = slot;
  const made_item_t made = add_select_item(*s, *whole.info, cell.cell, kFloorPlacement, whole, nullptr);
  if (!made.object) return refused;
  log_item_text(*s, 8, whole, nullptr);
  if (s->interface)
    if (const auto node = s->interface->main_node()) node->push(s->interface->sound("sb050", 1.0f));
  flag = 0;
  std::vector<data::item_t>& slots = data::item_store_t::slots_for_change(data::game_record().items);
  // Comes last, after the object has been created, so that a failed placement leaves the item in
  // the inventory. Later slots move down by one.
  slots.erase(slots.begin() + index);
  return close;
}

// Looks at the inventory side alone; can_swap_floor judges the item on the floor.
bool io_t::can_swap(std::int32_t index) {
  const data::item_t* slot = slot_at(index);
  return slot && slot->info && !data::item_rules_t::locked_and_worn(*slot);
}

// --- the items at the player's feet ---

std::shared_ptr<unit::litem_t> io_t::floor_item_like(const data::item_t& item) {
  // An exact equal is returned as soon as it is met, even if an object of the same kind came
  // earlier. Otherwise the first of the same kind serves, and null means that neither lies
  // underfoot.
  std::shared_ptr<unit::litem_t> same_kind;
  for (const auto& object : objects_underfoot()) {
    auto lying = std::dynamic_pointer_cast<unit::litem_t>(object);
    if (!lying) continue;
    if (data::item_t::equals(lying->item, item)) return lying;
    if (!same_kind && data::item_t::same_kind(lying->item, item)) same_kind = lying;
  }
  return same_kind;
}

namespace detail_battle_io_items {
const data::item_t* record_of(const camp::io_t::floor_item_t& object) {
  // The cast gives null for an empty handle and for an object that is no item, such as a trap, so
  // callers have one test for both. The pointer leads into the object and is valid only as long as
  // that lives.
  const auto* lying = dynamic_cast<const unit::litem_t*>(object.get());
  return lying ? &lying->item : nullptr;
}
}  // namespace detail_battle_io_items

bool io_t::can_use_floor(const floor_item_t& item) {
  const data::item_t* record = detail_battle_io_items::record_of(item);
  const auto p = player();
  if (!record || !p) return false;
  if (record->info && (record->info->type() < 6 || record->info->type() > 10)) return false;
  const info::skillinf_t* row = detail_battle_io_items::skill_row(record->id);
  return row && logic::can_use_skill(*p, *row);
}

bool io_t::can_throw_floor(const floor_item_t& item) {
  const data::item_t* record = detail_battle_io_items::record_of(item);
  const auto p = player();
  // The same conditions as index_special_test without the companion flag, applied to the record on
  // the floor.
  if (!record || !p || locked_equipped(*record) || !record->info) return false;
  if (!record->info->has(info::fields::item::own_skill_use)) return false;
  return !p->has_passive(detail_battle_io_items::kThrowBarPassive);
}

bool io_t::can_pick_up(const floor_item_t& item) {
  const data::item_t* record = detail_battle_io_items::record_of(item);
  if (!record || !player()) return false;
  // The question is put to the object really lying underfoot, which may be another of the same
  // kind than the one handed in. Worn equipment is refused before the list is asked whether it has
  // room.
  const std::shared_ptr<unit::litem_t> lying = floor_item_like(*record);
  if (!lying || (lying->item.is_equipment() && lying->item.owner() != 0)) return false;
  return data::with_store_list(data::game_record().items, false,
                               [&](data::item_list_t& list) { return list.can_add(lying->item) == data::item_ok; });
}

// equip_floor first takes the item into the inventory, so whatever prevents a pick-up prevents
// this too.
bool io_t::can_equip_floor(const floor_item_t& item) { return can_pick_up(item); }

bool io_t::can_swap_floor(const floor_item_t& item) {
  const data::item_t* record = detail_battle_io_items::record_of(item);
  if (!record || record->id == 0) return false;
  if (record->info) {
    if (record->id != record->info->id()) return false;
    const std::int32_t t = record->info->type();
    // Equipment must be of type 7 to 9, anything else of type 6, 10 or 11. A record marked as
    // equipment with type 10 fails, for instance. Without info this test is skipped.
    if (record->is_equipment() ? (t < 7 || t > 9) : !(t == 6 || t == 10 || t == 11)) return false;
  }
  // An empty inventory has nothing to give in exchange.
  return !data::item_store_t::slots(data::game_record().items).empty() && player() != nullptr;
}

// Resolves a floor handle for use_floor and use_floor_with. When it returns a value, player,
// scene, lying and row are all non-null, so neither caller tests them again. The row is taken from
// the object found underfoot, not from the record handed in.
std::optional<io_t::floor_use_t> io_t::floor_use(const floor_item_t& item) {
  const data::item_t* record = detail_battle_io_items::record_of(item);
  floor_use_t use{player(), locked_main(), nullptr, nullptr};
  if (!record || !use.player || !use.scene) return std::nullopt;
  use.lying = floor_item_like(*record);
  use.row = use.lying ? detail_battle_io_items::skill_row(use.lying->item.id) : nullptr;
  if (!use.row || !logic::can_use_skill(*use.player, *use.row)) return std::nullopt;
  return use;
}

io_t::result_id io_t::use_floor(const floor_item_t& item, input_t& input, const data::item_t* first,
                                const data::item_t* second) {
  const std::optional<floor_use_t> use = floor_use(item);
  if (!use) return refused;
  logic::skill_use_t context(detail_battle_io_items::item_of(use->lying), use->row, 0);
  // The lying item can be passed by reference here, where use needs a copy: the prelude's
  // identification changes inventory slots, and this item is not one of them.
  item_effect_prelude(use->lying->item, context, first, second);
  frame_input_t frame = frame_flags_of(input);
  use->scene->perform_player_action(use->player, frame, context);
  return to_battle;
}

io_t::result_id io_t::use_floor_with(const floor_item_t& item, std::uint8_t&, input_t& input) {
  const std::optional<floor_use_t> use = floor_use(item);
  if (!use) return refused;
  logic::skill_use_t context(detail_battle_io_items::item_of(use->lying), use->row, 0);
  // floor_use has already made every check, so the auto-target byte is cleared only for a use that
  // goes ahead. The item prelude is not run on this path.
  const std::uint8_t flag = detail_battle_io_items::take_auto_target(*use->player);
  frame_input_t frame = frame_flags_of(input);
  act::order_list_t orders;
  use->scene->step_action(orders, *use->player, flag, frame, context);
  return to_battle;
}

io_t::result_id io_t::throw_floor(const floor_item_t& item, std::uint8_t&, input_t& input, std::int32_t mode) {
  using namespace detail_battle_io_items;
  const data::item_t* record = detail_battle_io_items::record_of(item);
  const std::shared_ptr<system_t> s = locked_system();
  const auto p = player();
  const std::shared_ptr<main_t> scene = locked_main();
  if (!record || !s || !p || !scene || !action_code_skill(mode)) return refused;
  const std::int32_t wanted = record->id;
  // Objects are matched by id alone, not through floor_item_like. The first one that has
  // own_skill_use and an action row is thrown; an unsuitable one is passed over and the search
  // goes on.
  for (const auto& object : objects_underfoot()) {
    auto lying = std::dynamic_pointer_cast<unit::litem_t>(object);
    if (!lying || lying->item.id != wanted || !lying->item.info) continue;
    if (!lying->item.info->has(info::fields::item::own_skill_use)) continue;
    const info::skillinf_t* skill = item_action_skill(lying->item, p->has_passive(kPassiveActionVariant));
    if (!skill) continue;
    std::shared_ptr<unit::litem_t> thrown = lying;
    // A stack of 3 is split into a new object with 1 piece and the old one with 2. The old stack
    // is reduced only after the new object exists, so a failure changes no count. A single piece
    // or equipment is thrown as the object it already is.
    if (!lying->item.is_equipment() && lying->item.stack() >= 2) {
      data::item_t one = lying->item;
      data::item_t::set_stack(one, 1);
      const made_item_t made = add_select_item(*s, *one.info, {lying->has_lt_t::cell_x, lying->has_lt_t::cell_z},
                                               kSplitPlacement, one, nullptr);
      if (!made.object) return refused;
      data::item_t::set_stack(lying->item, lying->item.stack() - 1);
      thrown = made.object;
    }
    logic::skill_use_t context(item_of(thrown), skill, *action_code_skill(mode));
    frame_input_t frame = frame_flags_of(input);
    scene->perform_player_action(p, frame, context);
    return to_battle;
  }
  return refused;
}

// Picks up the object that floor_item_like finds for the item. index is optional and is written
// only on success, with the slot where the item ended up; refused leaves it untouched.
io_t::result_id io_t::take_floor_item(const data::item_t& item, bool quiet, std::int32_t* index) {
  const std::shared_ptr<system_t> s = locked_system();
  const auto p = player();
  const std::shared_ptr<main_t> scene = locked_main();
  if (!s || !p || !scene) return refused;
  const std::shared_ptr<unit::litem_t> lying = floor_item_like(item);
  if (!lying) return refused;
  floor_message_queue_t queue(*s);
  sequence_result_t result;
  pick_up_floor_item(*scene, result, *lying, *p, queue);
  if (result.index < 0) return refused;
  if (index) *index = result.index;
  // quiet drops the messages just before the flush. The flush and the close still run, since they
  // also attach the queue to the node the pick-up produced.
  if (quiet) queue.messages.clear();
  const floor_message_queue_t::chain_t end = queue.flush_here(result.node, std::weak_ptr<void>());
  queue.close(end);
  return close;
}

void io_t::pick_up(const floor_item_t& item, std::uint8_t& flag) {
  const data::item_t* record = detail_battle_io_items::record_of(item);
  // flag is cleared only when something was really taken.
  if (record && take_floor_item(*record, false, nullptr) != refused) flag = 0;
}

io_t::result_id io_t::equip_floor(const floor_item_t& item, std::uint8_t&, input_t& input) {
  const data::item_t* record = detail_battle_io_items::record_of(item);
  std::int32_t index = -1;
  // Taken quietly, as equip_at logs its own line for the item. index is dereferenced as a slot
  // only after the pick-up has succeeded and replaced the -1.
  if (!record || take_floor_item(*record, true, &index) == refused) return refused;
  frame_input_t frame = frame_flags_of(input);
  return equip_at(index, frame);
}

// Trades an inventory slot for an item underfoot. The slot is emptied first, so that a full
// inventory has room for the pick-up, and the whole list is put back if that fails.
io_t::result_id io_t::swap(const floor_item_t& item, std::uint8_t& flag, std::int32_t index) {
  const std::shared_ptr<system_t> s = locked_system();
  const auto p = player();
  const data::item_t* record = detail_battle_io_items::record_of(item);
  const data::item_t* found = slot_at(index);
  if (!s || !p || !record || !found || locked_equipped(*found)) return refused;
  // A copy, because record points into the floor object that the pick-up is about to consume.
  const data::item_t wanted = *record;
  // Taken before anything changes. The unequip below works on the copy removed, so this list still
  // holds the item as worn and restoring it brings that state back too.
  const std::vector<data::item_t> before = data::item_store_t::slots(data::game_record().items);
  data::item_t removed = *found;
  const bool was_worn = removed.is_equipment() && removed.owner() != 0;
  if (was_worn) data::item_t::unequip(removed);
  std::vector<data::item_t>& slots = data::item_store_t::slots_for_change(data::game_record().items);
  slots.erase(slots.begin() + index);
  const std::shared_ptr<unit::litem_t> lying = floor_item_like(wanted);
  // Read before the pick-up, while the object can still be found, so that the item given away
  // lands where the other one lay. The player's own cell stands in if no object is found.
  const stratum::int_point_t cell = lying ? stratum::int_point_t{lying->has_lt_t::cell_x, lying->has_lt_t::cell_z}
                                          : detail_battle_io_items::cell_of(*p);
  std::int32_t taken = -1;
  if (take_floor_item(wanted, true, &taken) == refused) {
    data::item_store_t::slots_for_change(data::game_record().items) = before;
    return refused;
  }
  // Left until the pick-up has succeeded, so a swap that is rolled back does not touch the footer.
  if (was_worn) refresh_after_equipment(*s, *p);
  if (removed.info) add_select_item(*s, *removed.info, cell, detail_battle_io_items::kFloorPlacement, removed, nullptr);
  text_builder_t b;
  expand_text_tags(b, 130, 0);
  b.replace_placeholder(placeholder_item, to_wstring(data::item_calls_t::format_item_name_count(removed)).c_str(),
                        nullptr);
  // Read from the slot reported by the pick-up, so the name and count are what the inventory now
  // holds. It is filled in after the item given away, and that order must be kept for the text.
  const data::item_t* now = slot_at(taken);
  if (now)
    b.replace_placeholder(placeholder_item, to_wstring(data::item_calls_t::format_item_name_count(*now)).c_str(),
                          nullptr);
  log_line(*s, to_narrow_text(b.text));
  flag = 0;
  return to_command2;
}

io_t::result_id io_t::use_floor_object(const floor_item_t& object) {
  const std::shared_ptr<system_t> s = locked_system();
  const auto p = player();
  const std::shared_ptr<main_t> scene = locked_main();
  if (!object || !s || !p || !scene) return refused;
  std::shared_ptr<unit::ltrap_t> trap;
  // Compared by pointer, so the handle must be the very object underfoot and not one like it. An
  // object that is no trap leaves trap null and is refused.
  for (const auto& o : objects_underfoot())
    if (o.get() == object.get()) trap = std::dynamic_pointer_cast<unit::ltrap_t>(o);
  if (!trap) return refused;
  floor_message_queue_t queue(*s);
  // Queued before the trap is sprung, so that the object's message stands ahead of those
  // spring_trap adds to the same queue.
  queue.queue_object_message(*trap);
  sequence_result_t result;
  spring_trap(*scene, result, *trap, *p, queue, false);
  // The flush needs a node to attach to, so a trap that produced none ends here as refused.
  if (!result.node) return refused;
  const floor_message_queue_t::chain_t end = queue.flush_here(result.node, std::weak_ptr<void>());
  queue.close(end);
  return to_battle;
}

io_t::result_id io_t::apply_battle_option(std::int32_t, std::int32_t) {
  const std::shared_ptr<main_t> scene = locked_main();
  if (!scene) return refused;
  // This request brings no input to read flags from, so the menu is opened with a default frame.
  frame_input_t frame;
  scene->open_battle_menu(frame);
  return to_battle;
}

}  // namespace varune::battle
