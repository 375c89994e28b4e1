/*
 * Turns an effect row into the action object that carries it out. An array indexed by effect kind
 * minus 2 holds one maker function per kind; create_action reads the kind from the row, packs its
 * parameters into an action_args_t and calls the maker found there. Four extra kinds are made
 * through extra_makers instead, each with its own create function. An installed hook replaces the
 * makers on both paths, and a kind without a maker leaves the caller's pointer null.
 */
#include "battle/logic/action_factory.h"

#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include "battle/logic/actions/appraise.h"
#include "battle/logic/actions/attack.h"
#include "battle/logic/actions/bomb.h"
#include "battle/logic/actions/calls.h"
#include "battle/logic/actions/capture.h"
#include "battle/logic/actions/condition.h"
#include "battle/logic/actions/cure.h"
#include "battle/logic/actions/detection.h"
#include "battle/logic/actions/equipment_loss.h"
#include "battle/logic/actions/items.h"
#include "battle/logic/actions/knockback.h"
#include "battle/logic/actions/message.h"
#include "battle/logic/actions/movement.h"
#include "battle/logic/actions/repair.h"
#include "battle/logic/actions/scatter.h"
#include "battle/logic/actions/reserve.h"
#include "battle/logic/actions/steal.h"
#include "battle/logic/actions/summon.h"
#include "battle/logic/actions/unit_actions.h"
#include "battle/logic/actions/traps.h"
#include "battle/logic/actions/vitals.h"
#include "battle/logic/actions/warp.h"
#include "battle/logic/actions/alert.h"
#include "battle/logic/actions/floor_state_actions.h"
#include "battle/logic/actions/zone.h"
#include "data/info_tables.h"
#include "vlib/vxlFLD.h"

namespace varune::battle::logic {

namespace detail_action_factory {
// An empty std::function tests false, and that alone selects the real makers in create_action and
// run.
action_factory_hook_t g_hook;
}  // namespace detail_action_factory

namespace {

// Gives a class that only inherits the action_t constructor a function matching action_maker_t, so
// it can sit in the table. The flag of the arguments is not passed on.
template <class T>
std::unique_ptr<action_t> make_plain(const action_args_t& a) {
  return std::make_unique<T>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

// These bounds fix the table size, 90 - 2 + 1 = 89 slots. A new kind above 90 needs kLastKind
// raised first, because build_table writes its slots without a range check.
constexpr std::int32_t kFirstKind = 2;
constexpr std::int32_t kLastKind = 90;

// Kind -> maker, kinds 2..90; the effect classes add their rows here.
std::array<action_maker_t, kLastKind - kFirstKind + 1> build_table() {
  // The braces set every slot to null, so a kind without a row below yields no action.
  std::array<action_maker_t, kLastKind - kFirstKind + 1> t{};
  // Kind 2 lands in slot 0 and kind 90 in slot 88. The order of the rows is free as long as no
  // kind appears twice; a repeated kind would silently keep the later maker.
  auto row = [&t](std::int32_t kind, action_maker_t maker) { t[static_cast<std::size_t>(kind - kFirstKind)] = maker; };
  row(2, &make_attack_action);
  row(4, &make_condition_action);
  row(24, &make_plain<mutant_t>);
  row(65, &make_plain<usage_rate_t>);
  row(16, &make_detector_action);
  row(17, &make_retreat_action);
  row(67, &make_jamming_action);
  row(21, &make_knockback_action);
  row(14, &make_refine_action);
  row(15, &make_append_action);
  row(18, &make_cremation_action);
  row(78, &make_sweets_action);
  row(19, &make_remove_action);
  row(49, &make_swap_action);
  row(51, &make_walk_action);
  row(20, &make_dash_action);
  row(7, &make_warp_action);
  row(8, &make_level_action);
  row(9, &make_curse_action);
  row(11, &make_capture_action);
  row(36, &make_appraise_action);
  row(37, &make_steal_action);
  row(62, &make_take_action);
  row(79, &make_decurse_action);
  row(80, &make_append_vital_action);
  row(83, &make_reset_hunger_action);
  row(84, &make_handover_action);
  row(86, &make_ensuite_action);
  row(3, &make_repair_action);
  row(5, &make_refresh_action);
  row(6, &make_balloon_action);
  row(23, &make_oust_action);
  row(26, &make_down_mtg_action);
  row(47, &make_greed_action);
  row(58, &make_add_tp_action);
  row(61, &make_copy_conditions_action);
  row(12, &make_summon_action);
  row(71, &make_r_summon_action);
  row(75, &make_s_summon_action);
  row(13, &make_call_action);
  row(41, &make_e_summon_action);
  row(73, &make_y_summon_action);
  row(77, &make_z_summon_action);
  row(45, &make_take_bomb_action);
  row(70, &make_unequip_action);
  row(29, &make_forget_item_action);
  row(56, &make_loss_action);
  row(30, &make_hit_action);
  row(34, &make_sacrifice_action);
  row(42, &make_absorb_action);
  row(32, &make_drop_items_action);
  row(68, &make_drop_equip_action);
  row(87, &make_reserve_1_action);
  row(88, &make_reserve_2_action);
  row(89, &make_reserve_3_action);
  row(31, &make_alert_action);
  row(52, &make_dealert_action);
  row(81, &make_anacoustic_action);
  row(82, &make_deanacoustic_action);
  row(27, &make_forget_map_action);
  row(25, &make_rev_log_action);
  row(72, &make_dark_kfh_action);
  row(76, &make_the_world_action);
  row(35, &make_add_zone_action);
  row(59, &make_add_trap_action);
  row(63, &make_add_trap_fr_action);
  row(66, &make_add_trap_ex_action);
  row(90, &make_add_trap_eff_action);
  row(69, &make_message_action);
  row(55, &make_repos_valet_action);
  row(38, &make_req_step_action);
  row(22, &make_combine_action);
  return t;
}

const std::array<action_maker_t, kLastKind - kFirstKind + 1>& table() {
  // Built on the first call and kept for the life of the program; the language guarantees a single
  // initialisation even when threads arrive together.
  static const auto t = build_table();
  return t;
}

// The kind is passed separately for the hook's sake: the callers name the extra kind they stand
// for, whatever kind the row itself holds. Without a hook it has no effect on the result.
std::unique_ptr<action_t> run(action_maker_t maker, std::int32_t kind, const action_args_t& args) {
  if (detail_action_factory::g_hook) return detail_action_factory::g_hook(kind, args);
  return maker ? maker(args) : nullptr;
}

}  // namespace

// The initialisers follow the field order of extra_makers_t. All four share one signature, so two
// swapped entries would still compile and make the wrong action.
const extra_makers_t extra_makers{&make_inflict_action, &make_bad_condition_action, &make_hug_condition_action,
                                  &make_auto_capture_action};

// 60, 64 and 74 are listed although extra_makers can make them, so a skill row with one of those
// kinds yields nothing from the table. 28 is absent here: it has no table row either, but
// create_action handles it.
bool is_classless_kind(std::int32_t kind) {
  switch (kind) {
    case 1: case 10: case 33: case 39: case 40: case 43: case 44: case 46: case 48: case 50:
    case 53: case 54: case 57: case 60: case 64: case 74: case 85:
      return true;
    default:
      return false;
  }
}

// Looks only at the table and ignores the hook. Kind 28 gives null here even though create_action
// makes an action for it.
action_maker_t action_maker_of(std::int32_t kind) {
  // kind - 2 taken unsigned: below 2 wraps above the table.
  if (static_cast<std::uint32_t>(kind) - static_cast<std::uint32_t>(kFirstKind) >
      static_cast<std::uint32_t>(kLastKind - kFirstKind))
    return nullptr;
  // These kinds have no row in build_table either; the test keeps them null even if a row were
  // added there.
  if (is_classless_kind(kind)) return nullptr;
  // The range test above must come first, since the array index itself is unchecked: kind 91 would
  // give 89, one past the last slot.
  return table()[static_cast<std::size_t>(kind - kFirstKind)];
}

// Whatever out held before is replaced in every case, by null when the kind has no maker.
void create_action(std::unique_ptr<action_t>& out, act::action_t* order, combatant_t* user, item_pool_t* pool,
                   skill_use_t* use, const info::skillinf_t& row, const info::skillinf_t* lead) {
  const std::int32_t kind = row.effect_kind();
  const action_args_t args{order, user, pool, use, &row, lead, false};
  // Tested before anything else, so the hook also sees kinds that would otherwise give null, such
  // as 1 or 91.
  if (detail_action_factory::g_hook) {
    out = detail_action_factory::g_hook(kind, args);
    return;
  }
  // Kind 28 has an empty table slot, so without this branch its rows would fall through to a null
  // action.
  if (kind == kInflictKind) {
    create_inflict_action(out, order, user, pool, use, row, lead);
    return;
  }
  const action_maker_t maker = action_maker_of(kind);
  out = maker ? maker(args) : nullptr;
}

// Reached directly or from create_action for kind 28. The maker is fixed here, so the kind stored
// in the row is not consulted.
void create_inflict_action(std::unique_ptr<action_t>& out, act::action_t* order, combatant_t* user,
                           item_pool_t* pool, skill_use_t* use, const info::skillinf_t& row,
                           const info::skillinf_t* const& lead) {
  out = run(extra_makers.inflict, kInflictKind, {order, user, pool, use, &row, lead, false});
}

// The way to this action without a hook, because create_action gives null for kind 60.
void create_bad_condition_action(std::unique_ptr<action_t>& out, act::action_t* order, combatant_t* user,
                                 item_pool_t* pool, skill_use_t* use, const info::skillinf_t& row,
                                 const info::skillinf_t* lead) {
  out = run(extra_makers.bad_condition, kBadConditionKind, {order, user, pool, use, &row, lead, false});
}

void create_hug_condition_action(std::unique_ptr<action_t>& out, act::action_t* order, combatant_t* user,
                                 item_pool_t* pool, skill_use_t* use, const info::skillinf_t& row,
                                 const info::skillinf_t* lead) {
  out = run(extra_makers.hug_condition, kHugConditionKind, {order, user, pool, use, &row, lead, false});
}

// The one create function that fills the flag of the arguments from its caller; the others pass
// false.
void create_auto_capture_action(std::unique_ptr<action_t>& out, act::action_t* order, combatant_t* user,
                                item_pool_t* pool, skill_use_t* use, const info::skillinf_t& row,
                                const info::skillinf_t* lead, const bool& flag) {
  out = run(extra_makers.auto_capture, kAutoCaptureKind, {order, user, pool, use, &row, lead, flag});
}

// References handed out stay valid while rows for other kinds are added, because std::map does not
// move its nodes.
const info::skillinf_t& extra_action_row(std::int32_t kind) {
  static std::map<std::int32_t, info::skillinf_t> rows;
  auto [it, made] = rows.try_emplace(kind);
  // Filled only when the kind was just inserted; later calls return the same row untouched.
  if (made) {
    info::skillinf_t& r = it->second;
    // Has to precede the field writes, which it would otherwise wipe.
    std::memset(r.bytes, 0, sizeof r.bytes);
    namespace f = info::fields;
    fld_detail::store_i32(r.bytes + f::skill::effect_kind.at, kind);
    r.set(f::skill::reach_far);
    // The words after the first parameter unset, the floats after them NaN.
    for (std::size_t at = f::skill_params::second.at; at < f::amount_params::rate.at; at += 4)
      fld_detail::store_i32(r.bytes + at, std::numeric_limits<std::int32_t>::min());
    // 0x7FC00000 is the bit pattern of a quiet float NaN. Readers can take NaN as no value given,
    // as appraise_t::apply does with its chance.
    for (std::size_t at = f::amount_params::rate.at; at < f::attack_params::element.at; at += 4)
      fld_detail::store_u32(r.bytes + at, 0x7FC00000u);
  }
  return it->second;
}

// Installing an empty function brings the real makers back.
void install_action_factory_hook(action_factory_hook_t hook) { detail_action_factory::g_hook = std::move(hook); }

}  // namespace varune::battle::logic
