/*
 * Works out what follows when a unit's condition list changes, by comparing the sorted ids before
 * and after. apply_condition_change runs the steps in a fixed order: look and life, condition 6,
 * the level gain, the hug partner, and last the log lines of ended conditions. The unit and its
 * partner are altered directly, while what has to be shown goes out through the callbacks. The end
 * of condition 0x24000028 can cancel the first three steps, but the hug and log steps still run.
 * The smaller functions supply texts, row ids and footer looks for those steps.
 */
#include "battle/logic/condition_change.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>

#include "battle/scene/actor_setup.h"
#include "battle/records/btText.h"
#include "battle/logic/actions/vitals.h"
#include "battle/unit/controllers.h"
#include "battle/ports/turn_step.h"
#include "battle/unit/hug.h"
#include "battle/unit/unit.h"
#include "data/config_rules.h"
#include "data/game_ports.h"
#include "data/info_tables.h"
#include "data/item_passives.h"

namespace varune::battle::step {

namespace detail_condition_change {

constexpr condition_id kHug = 0x24000007;
constexpr condition_id kCondition6 = 0x24000006;
constexpr condition_id kTransformed = 0x24000011;
constexpr condition_id kMasked = 0x24000012;
constexpr condition_id kDormant = 0x24000019;
constexpr condition_id kCondition28 = 0x24000028;
constexpr condition_id kLevelUp = 0x2400002d;
constexpr condition_id kShrunk = 0x24000035;
constexpr condition_id kQuiet11 = 0x24800001;
constexpr condition_id kQuietMasked = 0x24800002;
constexpr condition_id kQuiet35 = 0x24800003;

struct end_text_row_t {
  condition_id id;
  std::int32_t message;
  std::int32_t timing;
  bool with_second;
};
// 0x24000007 is not listed: its message depends on the text flag.
constexpr end_text_row_t kEndTexts[] = {
    {0x24000001, 24, 0, false},  {0x24000002, 27, 0, false},  {0x24000003, 30, 0, false},
    {0x24000004, 33, 0, true},   {0x24000005, 36, 0, false},  {0x24000006, 39, 0, false},
    {0x24000008, 42, 0, false},  {0x24000009, 42, 0, false},  {0x2400000a, 50, 0, false},
    {0x2400000b, 50, 0, false},  {0x2400000c, 53, 0, false},  {0x2400000d, 53, 0, false},
    {0x2400000e, 56, 0, false},  {0x2400000f, 56, 0, false},  {0x24000010, 65, 0, false},
    {0x24000011, 76, 0, false},  {0x24000015, 47, 2, false},  {0x24000017, 50, 0, false},
    {0x2400001a, 171, 0, false}, {0x2400001b, 68, 0, false},  {0x2400001f, 189, 0, false},
    {0x24000021, 192, 0, false}, {0x24000022, 79, 0, false},  {0x24000023, 227, 0, false},
    {0x24000032, 264, 0, false}, {0x24000035, 268, 0, false}, {0x24000036, 271, 0, false},
};

const end_text_row_t* end_row(condition_id id) {
  for (const end_text_row_t& r : kEndTexts)
    if (r.id == id) return &r;
  return nullptr;
}

// Binary search, so an unsorted list would give wrong answers without any error.
bool holds(const condition_ids_t& ids, condition_id id) { return std::binary_search(ids.begin(), ids.end(), id); }

// The look state of one id list.
struct look_state_t {
  bool h11 = false;
  bool h19 = false;
  bool h35 = false;
  bool masked = false;
};
look_state_t look_state(const condition_ids_t& ids, std::uint32_t type) {
  look_state_t s;
  s.h11 = holds(ids, kTransformed);
  s.h19 = holds(ids, kDormant);
  s.h35 = holds(ids, kShrunk);
  // Dormancy hides the mask. A unit with type bit 0x800 counts as masked in both lists unless
  // dormant, so for such a unit it is the dormant condition coming or going that flips this flag.
  s.masked = !s.h19 && ((type & 0x800u) != 0 || holds(ids, kMasked));
  return s;
}

// Type bit 10 or a form bit (2, 3).
bool formed(std::uint32_t type) { return (type & 0x400u) != 0 || (type & 0x0Cu) != 0; }

// The two rank bits of the foe byte.
std::int32_t rank_of(std::uint32_t type) { return static_cast<std::int32_t>((type >> 9) & 3u); }

// Step 2 of the change: the look and life of a transformation.
void change_look(unit::unit_t& u, const look_state_t& was, const look_state_t& now, const condition_ids_t& after,
                 const condition_change_callbacks_t& cb) {
  // Copied before set_form, so the later tests all use the type the unit had when the change
  // began.
  const std::uint32_t type = u.type;
  // A quiet id in the new list silences its own kind of change: 0x24800001 the transformation,
  // 0x24800002 the mask, 0x24800003 the shrinking. The look callback receives the opposite of this
  // flag.
  bool noticed = (was.h11 != now.h11 && !holds(after, kQuiet11)) ||
                 (was.masked != now.masked && !holds(after, kQuietMasked)) ||
                 (was.h35 != now.h35 && !holds(after, kQuiet35));
  look_footer_t footer;
  footer.current = std::numeric_limits<double>::quiet_NaN();
  std::int32_t marker = 0;
  const info::unitinf_t* identity_row = nullptr;
  if (u.unit_class == unit::unit_class_t::enemy && now.h19) {
    dormant_identity_t identity = dormant_identity_text(u);
    marker = identity.marker;
    identity_row = identity.row;
    if (identity.text.c_str() && *identity.text.c_str()) {
      footer.text = std::move(identity.text);
      noticed = false;
    }
  }
  const info::unitinf_t* row = nullptr;
  if (now.h11) {
    // A dormant unit of type 0x400 is plain and takes row 0x122, while the same unit awake is
    // formed and takes 0x124. Bit 0x200 rules out the plain row in either case.
    const bool plain = (type & 0x200u) == 0 && (now.h19 || !formed(type));
    row = info::unit_table().find(transformed_row_id(plain, rank_of(type)));
    if (row) marker = 0;
  }
  // Order of preference: the transformed row, then the dormant identity, then the unit's first
  // row. With no row, or when set_form declines, the life stays as it is and neither the look nor
  // the aura is reported.
  if (!row) row = identity_row ? identity_row : u.initial_row;
  if (!row) return;
  // Both values must be read before set_form, since the life step below compares the old maximum
  // with the new one.
  const double old_maximum = u.base_max_life();
  const double old_effective = u.effective_life();
  if (!u.set_form(row, now.masked, now.h35 ? 1 : 0)) return;
  const double new_maximum = u.base_max_life();
  // When a unit with a bit in the high type byte loses its mask, the life is fitted to the new
  // maximum: 80 life under a new maximum of 50 becomes 50, and 0 becomes 1. The inner max also
  // keeps the upper bound from falling below the lower one, which std::clamp does not allow.
  if ((type & 0xFF00u) != 0 && was.masked && !now.masked) {
    // A maximum below 1 keeps the life at 1.
    u.set_life(std::clamp(u.life(), 1.0, std::max(1.0, new_maximum)), false);
  } else {
    // Whole points are compared: from 40.6 to 55.2 the gain is 55 - 40 = 15, added to the
    // effective life from before. A gain below one point, or a loss, leaves the life alone here.
    const double d = std::floor(new_maximum) - std::floor(old_maximum);
    if (d >= 1.0) u.set_life(old_effective + d, false);
  }
  footer.current = u.life();
  footer.maximum = u.max_life();
  footer.danger = u.in_pinch() ? 1 : 0;
  const footer_look_t look = footer_look(u, now.h35, now.h19);
  cb.look(look.appearance, look.alpha, look.scale, !now.h19 && formed(type), !noticed, marker, footer);
  const aura_change_t aura = turn_step().aura_state_of(u.controller(), u, u.has_passive(79));
  if (aura.changed) cb.aura(aura.state > 0);
}

basic_string_t<char> level_text(const basic_string_t<char>& rule_text) {
  text_builder_t b;
  expand_text_tags(b, 245, 0);
  b.replace_placeholder_str(placeholder_str, rule_text, nullptr);
  return to_narrow_text(b.text);
}

}  // namespace detail_condition_change

namespace dcc = detail_condition_change;

std::int32_t transformed_row_id(bool plain, std::int32_t rank) {
  if (plain) return 0x122;
  if (rank < 2) return 0x123;
  return rank == 2 ? 0x124 : 0x125;
}

std::int32_t condition_end_message(condition_id id, std::uint8_t text_flag) {
  // The hug id has two messages, 154 with flag 0 and 155 with flag 1. As it has no table row,
  // condition_text leaves its timing at 0 and its second-unit flag false.
  if (id == dcc::kHug) return 154 + text_flag;
  const dcc::end_text_row_t* r = dcc::end_row(id);
  return r ? r->message : 0;
}

condition_end_text_t condition_text(const unit::unit_t& unit, condition_id id, std::uint8_t text_flag) {
  condition_end_text_t out;
  const std::int32_t message = condition_end_message(id, text_flag);
  if (message == 0) return out;
  if (const dcc::end_text_row_t* r = dcc::end_row(id)) {
    out.timing = r->timing;
    out.with_second = r->with_second;
  }
  out.text = logic::unit_text(message, unit);
  return out;
}

// Takes the enemy by non-const reference because asking for the disguise can create both the
// controller and the disguise. A disguise id without a unit row gives the same empty result as no
// disguise.
dormant_identity_t dormant_identity_text(unit::unit_t& enemy) {
  dormant_identity_t out;
  logic::disguise_of(enemy);  // made on first request
  const auto& disguise = logic::npc_controller(enemy).disguise;
  if (!disguise) return out;
  const info::unitinf_t* row = info::unit_table().find(disguise->unit);
  if (!row) return out;
  out.text = data::text_find(1, row->id());
  out.marker = 3;
  out.row = row;
  return out;
}

footer_look_t footer_look(const unit::unit_t& unit, bool has_35, bool has_19) {
  footer_look_t out;
  const info::unitinf_t* row = unit.current_row ? unit.current_row : unit.initial_row;
  out.appearance = row ? picture_id_of(*row) : 0;
  if (!has_19 && dcc::formed(unit.type)) {
    const bool party = unit.type_word().friend_flags() != 0;
    out.alpha = static_cast<float>(data::config_real(party ? 110 : 111, 1.0));
  }
  if (has_35) {
    // The smallest factor among the rows of kind 159 wins: 0.8 and 0.6 give 0.6. Without such a
    // row, or when the smallest exceeds 10, the scale is 0.5.
    float smallest = FLT_MAX;
    bool any = false;
    for (const info::passiveinf_t& r : data::passive_rows_for(dcc::kShrunk)) {
      if (r.kind() != 159) continue;
      smallest = std::min(smallest, r.x());
      any = true;
    }
    out.scale = (!any || smallest > 10.0f) ? 0.5f : smallest;
  }
  return out;
}

// The callbacks are called without a test for being set, and an empty std::function throws, so the
// caller must fill in those its changes can reach.
void apply_condition_change(unit::unit_t& unit, const condition_ids_t& before, const condition_ids_t& after,
                            const std::set<condition_id>& extra, std::uint8_t text_flag,
                            const condition_change_callbacks_t& callbacks) {
  // Holds the unit alive while the callbacks run, provided a shared pointer owns it; otherwise
  // this is simply null.
  const std::shared_ptr<unit::object_t> keep = unit.weak_from_this().lock();
  bool skip = false;
  if (dcc::holds(before, dcc::kCondition28) && !dcc::holds(after, dcc::kCondition28))
    skip = callbacks.condition_28_ended();
  if (!skip) {
    const dcc::look_state_t was = dcc::look_state(before, unit.type);
    const dcc::look_state_t now = dcc::look_state(after, unit.type);
    if (was.h11 != now.h11 || was.h19 != now.h19 || was.masked != now.masked || was.h35 != now.h35)
      dcc::change_look(unit, was, now, after, callbacks);
    const bool had_6 = dcc::holds(before, dcc::kCondition6);
    const bool has_6 = dcc::holds(after, dcc::kCondition6);
    if (had_6 != has_6) callbacks.condition_6(has_6);
    // The level comes from the end of the condition, not its start, and player units are excluded.
    // The callback runs only if change_level really changed something.
    if ((unit.type & unit::friend_player) == 0 && dcc::holds(before, dcc::kLevelUp) &&
        !dcc::holds(after, dcc::kLevelUp)) {
      const logic::level_change_result_t r = logic::change_level(unit, 1);
      if (r.changed) callbacks.level(r.result, dcc::level_text(r.text));
    }
  }
  const bool had_hug = dcc::holds(before, dcc::kHug);
  const bool has_hug = dcc::holds(after, dcc::kHug);
  if (had_hug && !has_hug) {
    const unit::hug_released_t released = unit.hug ? unit::hug_release(unit.hug) : unit::hug_released_t{};
    if (released.held) {
      unit::unit_t& p = *released.held;
      // The partner gets its area back, built from the release point and its own size, before the
      // callback can look at it. A partner of size 1 released at 4, 7 receives {4, 7, 5, 8}.
      p.has_area_t::area = {released.x, released.z, released.x + p.size, released.z + p.size};
      callbacks.hug_partner(p, true);
    }
  } else if (!had_hug && has_hug) {
    if (std::shared_ptr<unit::unit_t> partner = unit::hug_held_of(unit)) callbacks.hug_partner(*partner, false);
  }
  // Lines come out in id order. An id without an end message yields an empty text and is passed
  // over.
  for (condition_id id : before) {
    if (dcc::holds(after, id) || extra.count(id)) continue;
    condition_end_text_t t = condition_text(unit, id, text_flag);
    if (t.text.c_str() && *t.text.c_str()) callbacks.log(t.text, t.timing, t.with_second);
  }
}

}  // namespace varune::battle::step
