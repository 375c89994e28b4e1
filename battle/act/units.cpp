/*
 * Builds and copies the records that orders carry about units, and manages the wait nodes that
 * timed steps hang on. A live unit enters through the pre_unit_t constructors, and make_user_part
 * adds the acting side's facing, passives and conditions. record_life_change folds successive HP
 * changes into one reaction, whose hp_ex::shown_change works out the number to display.
 * timing_track_t hands out one wait per offset until timing_advance moves the origins and empties
 * both caches.
 */
#include "battle/act/units.h"

#include <algorithm>
#include <cmath>
#include <climits>

#include "battle/act/action.h"
#include "battle/records/decision_serial.h"
#include "battle/unit/controllers.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "vlib/convert.h"

namespace varune::battle::act {

namespace detail_units {
constexpr condition_id kCondition5 = 0x24000005;
// Out-of-range values and NaN give INT32_MIN (as the x86 truncation does).
std::int64_t truncated(double v) { return to_i32(v); }
// Needed because a difference of two 32-bit values can need 33 bits: negating INT32_MIN gives
// 2147483648, which comes back as INT32_MAX.
std::int32_t clamped(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}
}  // namespace detail_units

// Members are truncated to 32 bits; the arithmetic runs in 64 bits and the
// result is clamped, so no input overflows.
std::int32_t hp_ex::shown_change() const {
  using detail_units::clamped;
  const std::int64_t b = detail_units::truncated(before);
  const std::int64_t a = detail_units::truncated(after);
  const std::int64_t m = detail_units::truncated(maximum);
  const std::int64_t d = detail_units::truncated(delta);
  // When forced, the sign of delta alone picks the branch, wherever `after` ended up. A delta that
  // truncates to 0, such as -0.5, falls through to the plain difference.
  if (forced) {
    if (d < 0) return clamped(std::min(-b, d));
    if (d > 0) return clamped(std::max(m - b, d));
  } else {
    // A killing blow shows the larger of the HP lost and the raw damage: before 30, after 0, delta
    // -50 shows -50, while delta -10 shows -30.
    if (d < 0 && a <= 0) return clamped(std::min(-b, d));
    // Healing that reaches the maximum likewise shows the excess: before 90, maximum 100, delta 25
    // gives max(10, 25) = 25.
    if (d > 0 && m <= a) return clamped(std::max(m - b, d));
  }
  // Each end is truncated before subtracting, so the number matches the whole values: 80.0 to 55.7
  // shows -25.
  return clamped(a - b);
}

// npc_trait_copy and either_flag read members set by earlier initialisers, so npc_trait and
// unit_flag must stay declared before them. Without a current row, info_key is 0.
detail::pre_unit_t::pre_unit_t(const battle::unit::unit_t& unit)
    : object_id(unit.id),
      info_key(unit.current_row ? unit.current_row->id() : 0),
      info(unit.current_row),
      unit_id(unit.type),
      has_condition_5(unit.find_int_record(detail_units::kCondition5)),
      npc_trait(unit.is_away()),
      npc_trait_copy(npc_trait),
      unit_flag(unit.form_flag != 0),
      either_flag(unit_flag || npc_trait) {}

pre_unit_t::pre_unit_t(const battle::unit::unit_t& unit) : detail::pre_unit_t(unit) {
  const battle::unit::area_t& a = unit.has_area_t::area;
  from = rect_t{a.x0, a.y0, a.x1, a.y1};
  // Start and destination coincide until something moves the record.
  to = from;
}

// aux and the trailing members are left out on purpose of the list, so a copy starts with their
// defaults.
pre_unit_t::pre_unit_t(const pre_unit_t& other)
    : detail::pre_unit_t(other),
      from(other.from),
      to(other.to),
      voice_ids(other.voice_ids),
      keyed(other.keyed),
      random_voice_ids(other.random_voice_ids) {}

pre_unit_t& pre_unit_t::operator=(const pre_unit_t& other) {
  // Not just a shortcut: assigning a record to itself would otherwise drop its aux and zero its
  // trailing members.
  if (this == &other) return *this;
  detail::pre_unit_t::operator=(other);
  from = other.from;
  to = other.to;
  aux.reset();
  voice_ids = other.voice_ids;
  keyed = other.keyed;
  random_voice_ids = other.random_voice_ids;
  trailing_a = 0;
  trailing_b = 0;
  trailing_flag = 0;
  return *this;
}

namespace detail_units {
// Clones the motion record so the two subjects never share one. `self` is not copied here; each
// caller sets it to its own object.
void copy_subject_part(pre_subject_t& to, const pre_subject_t& from) {
  to.direction = from.direction;
  to.motion = from.motion ? std::make_unique<motion_record_t>(*from.motion) : nullptr;
  to.pileup = from.pileup;
}
}  // namespace detail_units

subject_t::subject_t(const subject_t& other)
    : unit_t(other),
      pre_subject_t(),
      pops(other.pops ? std::make_unique<pop_record_t>(*other.pops) : nullptr),
      flag_a(other.flag_a),
      flag_b(other.flag_b),
      no_knock(other.no_knock),
      repeat(other.repeat),
      voice_key(other.voice_key),
      value_f(other.value_f),
      value_changes(other.value_changes),
      value_changes_made(other.value_changes_made) {
  detail_units::copy_subject_part(*this, other);
  // `self` must name the object it sits in; the source's value would dangle once the source is
  // gone.
  self = this;
}

// Moving the unit_t base first leaves the members declared in subject_t readable, so they can
// still be taken from `other` afterwards. `other.self` is untouched.
subject_t::subject_t(subject_t&& other) noexcept
    : unit_t(std::move(other)),
      pre_subject_t(),
      pops(std::move(other.pops)),
      flag_a(other.flag_a),
      flag_b(other.flag_b),
      no_knock(other.no_knock),
      repeat(other.repeat),
      voice_key(other.voice_key),
      value_f(other.value_f),
      value_changes(other.value_changes),
      value_changes_made(other.value_changes_made) {
  direction = other.direction;
  motion = std::move(other.motion);
  pileup = std::move(other.pileup);
  self = this;
}

subject_t& subject_t::operator=(const subject_t& other) {
  if (this == &other) return *this;
  unit_t::operator=(other);
  detail_units::copy_subject_part(*this, other);
  pops = other.pops ? std::make_unique<pop_record_t>(*other.pops) : nullptr;
  flag_a = other.flag_a;
  flag_b = other.flag_b;
  no_knock = other.no_knock;
  repeat = other.repeat;
  voice_key = other.voice_key;
  value_f = other.value_f;
  value_changes = other.value_changes;
  value_changes_made = other.value_changes_made;
  self = this;
  return *this;
}

subject_t& subject_t::operator=(subject_t&& other) noexcept {
  if (this == &other) return *this;
  unit_t::operator=(std::move(other));
  direction = other.direction;
  motion = std::move(other.motion);
  pileup = std::move(other.pileup);
  pops = std::move(other.pops);
  flag_a = other.flag_a;
  flag_b = other.flag_b;
  no_knock = other.no_knock;
  repeat = other.repeat;
  voice_key = other.voice_key;
  value_f = other.value_f;
  value_changes = other.value_changes;
  value_changes_made = other.value_changes_made;
  self = this;
  return *this;
}

timing_track_t::timing_track_t(Interface::interface_t* track_owner, Interface::node_ptr track_origin)
    : owner(track_owner), origin(std::move(track_origin)) {}

// Steps asking for the same offset share one wait node; an offset of 0 gets a node too, not the
// origin itself.
Interface::node_ptr timing_track_t::timing_at(double offset) {
  auto found = waits.find(offset);
  if (found != waits.end()) return found->second;
  Interface::node_ptr wait = origin->push(owner->make_wait_time(offset));
  waits.emplace(offset, wait);
  return wait;
}

void timing_advance(timing_tracks_t& tracks, double seconds) {
  for (timing_track_t* track : {&tracks.b, &tracks.a}) {
    // The pushed wait becomes the new origin, so repeated advances add up.
    track->origin = track->origin->push(track->owner->make_wait_time(seconds));
  }
  // Cached waits hang from the old origin. If kept, timing_at(0.2) after an advance of 0.5 would
  // return a node 0.2 s past the old origin instead of the new one.
  tracks.b.waits.clear();
  tracks.a.waits.clear();
}

// The unit is held weakly, but its corner cell and direction are copied, so they stay readable
// after it is gone.
base_add_unit_actor_t::base_add_unit_actor_t(const std::shared_ptr<battle::unit::unit_t>& unit) : battle_unit(unit) {
  if (!unit) return;
  x = unit->has_area_t::area.x0;
  y = unit->has_area_t::area.y0;
  direction = unit->dir;
}

// Merges several changes to one part into a single display. Losses of 100 to 70 and then 70 to 50
// leave before 100, after 50, delta -50. The existing reaction is edited in place, so whoever
// shares it sees the new totals.
void record_life_change(unit_t& part, double delta, std::int32_t flag, double first, double last, double third) {
  if (!part.reaction) {
    part.reaction = std::make_shared<hp_change_t>(hp_change_t{hp_ex{first, last, third, delta, false}, flag});
    return;
  }
  hp_ex& hp = part.reaction->hp;
  // The earliest known start value is kept; NaN means none was recorded yet.
  if (std::isnan(hp.before)) hp.before = first;
  hp.after = last;
  hp.maximum = third;
  hp.delta += delta;
  part.reaction->gauge_kind = flag;
}

// Writes slots 0, 1 and 3 of each group; slot 2 keeps its earlier value.
void init_value_changes(value_changes_t& groups) {
  for (value_change_t& group : groups) {
    group[0] = kUnset;
    group[1] = kUnset;
    group[3] = 0;
  }
}

void make_user_part(user_t& out, const battle::unit::unit_t& unit, bool turned, bool user_flag) {
  // Replaces the whole record, so entries and list_a hold nothing from an earlier use.
  out = user_t(unit);
  out.battle = unit.system;
  out.facing = unit.dir;
  out.down_level = unit.unit_class == battle::unit::unit_class_t::enemy && unit.ai_controller
                       ? unit.ai_controller->down_level
                       : 0;
  out.turned = turned ? 1 : 0;
  battle::unit::passive_set_t rows;
  unit.passives_of_kind(rows, 86);
  for (const info::passiveinf_t* row : rows) {
    // Packs owner id and second value into one key: 3 and 7 give 0x0000000300000007. The 32-bit
    // unsigned casts stop a negative second value from sign-extending over the owner half.
    out.entries.insert((static_cast<std::uint64_t>(static_cast<std::uint32_t>(row->owner_id())) << 32) |
                       static_cast<std::uint32_t>(row->second()));
  }
  out.user_flag = user_flag ? 1 : 0;
  if (user_flag) {
    for (const condition_id id : unit.extra_condition_ids()) out.list_a.push_back(static_cast<std::int32_t>(id));
    // Sorted so the list does not depend on the order in which the unit returns its conditions.
    std::sort(out.list_a.begin(), out.list_a.end());
  }
}

// focus_rect_ptr starts at the order's own member, so it is valid only while the order stays at
// this address. The serial is read at construction, not when the order plays.
action_t::action_t() : focus_rect_ptr(&focus_rect), log_serial(decision_serial()) {}

}  // namespace varune::battle::act
