#pragma once
// Unit records of presentation orders: copies of what the presentation
// needs of a battle unit, made when an order is built. Also the hit point
// change record, the timing record of an action and the timing track.
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "battle/act/order.h"
#include "vlib/basic_string.h"

namespace varune::info {
struct unitinf_t;
}
namespace varune::battle::unit {
class unit_t;
}
namespace varune::battle {
class system_t;
}

namespace varune::battle::act {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A hit point change.
struct hp_ex {
  double before = 0.0;
  double after = 0.0;
  double maximum = 0.0;
  double delta = 0.0;
  bool forced = false;  // show the whole amount

  // The amount shown: a killing blow or a heal to full shows at least the
  // whole remaining or missing amount.
  std::int32_t shown_change() const;
};

// An hp_ex followed by its gauge kind.
struct hp_change_t {
  hp_ex hp;
  std::int32_t gauge_kind = 0;
};

namespace detail {

struct pre_unit_t {
  pre_unit_t() = default;
  explicit pre_unit_t(const battle::unit::unit_t& unit);
  virtual ~pre_unit_t() = default;
  pre_unit_t(const pre_unit_t&) = default;
  pre_unit_t(pre_unit_t&&) = default;
  pre_unit_t& operator=(const pre_unit_t&) = default;
  pre_unit_t& operator=(pre_unit_t&&) = default;

  UNIT_ID object_id = 0;
  std::int32_t info_key = 0;             // first word of the information row ("race id")
  const info::unitinf_t* info = nullptr;
  std::uint32_t unit_id = 0;             // the unit's type word
  bool has_condition_5 = false;          // holds condition 0x24000005 ("sealed")
  bool npc_trait = false;                // unit_t::is_away ("away")
  bool npc_trait_copy = false;           // the same ("away again")
  bool unit_flag = false;                // the form-changed byte ("changed form")
  bool either_flag = false;              // unit_flag or npc_trait ("hidden")
  // The three further flags of the logic's snapshot are false at
  // construction and read by nobody; they have no member.
};

}  // namespace detail

struct pre_unit_t : detail::pre_unit_t {
  pre_unit_t() = default;
  explicit pre_unit_t(const battle::unit::unit_t& unit);
  // A copy leaves aux and the trailing values behind.
  pre_unit_t(const pre_unit_t& other);
  pre_unit_t(pre_unit_t&& other) noexcept = default;
  pre_unit_t& operator=(const pre_unit_t& other);
  pre_unit_t& operator=(pre_unit_t&& other) noexcept = default;
  virtual bool has_motion() const { return false; }

  rect_t from;                          // the unit's cells when made
  rect_t to;                            // after the action
  std::shared_ptr<void> aux;            // owned; not copied
  // The reaction list: the kinds of the unit's voice lines when the action
  // reaches it, in the order the effect actions add them.
  std::vector<std::int32_t> voice_ids;
  std::map<std::int32_t, std::uint64_t> keyed;
  std::vector<std::int32_t> random_voice_ids;
  std::int32_t trailing_a = 0;
  std::int32_t trailing_b = 0;
  std::uint8_t trailing_flag = 0;
  // The aim point the effect part caches for one play: the centre of
  // `from` once `aim_point_set` is set.
  Interface::float_point_t aim_point;
  bool aim_point_set = false;
};

// A 36-byte entry of unit_t::extras.
struct extra_entry_t {
  std::array<std::int32_t, 9> words = {};
};

struct unit_t : pre_unit_t {
  using pre_unit_t::pre_unit_t;

  std::int32_t defeat_state = 0;  // 1 defeated; kUnset unset
  std::int32_t value_b = 0;       // selects the outcome's log text
  double hit_offset = kNaN;       // when set, the damage motion hits at end + this
  std::int32_t value_c = 0;
  std::shared_ptr<hp_change_t> reaction;
  double absorbed = 0.0;          // shown 0.4 s after the rest
  std::map<std::int32_t, extra_entry_t> extras;
  std::int32_t value_d = 0;
  // Set by the resolution's per-target stage.
  std::int32_t outcome = -1;        // 0 missed, 1 not affected, 2 hit, 3+ raised; -1 not classified
  bool quiet = false;               // the not-affected result is not shown
  std::int32_t turned_dir = -1;     // -1 not turned
  std::int32_t doa_value = 0;       // 0 alive, INT32_MIN removed without a body, else defeated
  std::int32_t dead_reason = -1;    // -1 not defeated
  std::int32_t removal_count = 0;   // positive: left the floor undefeated
  std::int32_t evaded_row = 0;      // the row id of a reflected or dodged target
  // Written by the effect actions.
  bool critical = false;                     // the hit was critical
  bool defeated = false;                     // the action brought the unit below 1 life
  bool reflected = false;                    // the hit came back to the user
  bool returned_valet = false;               // a capture sent a companion back
};

// The acting unit of an action.
struct user_t : unit_t {
  using unit_t::unit_t;

  // The passive rows of kind 86 (make_user_part), each as its owner id
  // (high word) and second word (low word): ordered by value, never by
  // address.
  std::set<std::uint64_t> entries;
  std::vector<std::int32_t> list_a;  // sorted extra condition ids (with the user flag)
  std::vector<std::int32_t> list_b;  // the 12-byte records (with the user flag)
  std::shared_ptr<void> link;
  // Filled by make_user_part.
  battle::system_t* battle = nullptr;
  std::int32_t facing = 0;       // the unit's direction
  std::int32_t down_level = 0;   // ai_t::down_level of an enemy, else 0
  std::uint8_t turned = 0;
  std::uint8_t user_flag = 0;
  std::int32_t spare_words[2] = {0, 0};
  // The cells a dash passes, one area each with its flag byte (clear).
  std::vector<std::pair<rect_t, std::uint8_t>> path;
};

// The life-change record of a unit part (unit_t::reaction): hp.before is
// the first life (NaN until set), hp.after the last, hp.maximum the third
// value, hp.delta the total change; gauge_kind the flag. The first change
// makes it; later ones keep the first life, replace last, third and flag,
// and add to the total.
void record_life_change(unit_t& part, double delta, std::int32_t flag, double first, double last, double third);

// A value-change group of a subject: first, last, maximum, total.
using value_change_t = std::array<std::int32_t, 4>;
using value_changes_t = std::array<value_change_t, 3>;
// First and last of each group to kUnset, total to 0 (maximum kept).
void init_value_changes(value_changes_t& groups);

// The user part of an action: the snapshot, the battle, direction, the
// enemy's knock-down level, the kind-86 passive rows; the sorted extra
// condition ids only with the user flag.
void make_user_part(user_t& out, const battle::unit::unit_t& unit, bool turned, bool user_flag);

// The HP change a subject or a piled-up unit shows on its own.
struct motion_record_t {
  hp_change_t change;
  std::weak_ptr<const void> start;  // holds its start time
  UNIT_ID unit = 0;
  std::uint32_t flags = 0;          // as unit_id
  rect_t from;
  rect_t to;
  std::int32_t direction = 0;
  std::int32_t defeat = 0;          // 1 = this change defeats the unit
  bool stopped = false;
};

// Optional displays; a group is present when its first word is not kUnset.
struct pop_record_t {
  std::array<std::int32_t, 2> second_resource = {kUnset, 0};  // value, maximum
  std::array<std::int32_t, 2> tp = {kUnset, 0};
  std::int32_t dp = kUnset;
};

struct pileup_t;

struct pre_subject_t {
  virtual ~pre_subject_t() = default;

  std::int32_t direction = -1;              // 0..7, -1 none
  std::unique_ptr<motion_record_t> motion;
  std::shared_ptr<pileup_t> pileup;         // the first unit pushed along
  pre_unit_t* self = nullptr;               // the enclosing record (set by each constructor)
};

// A target of an action. Copies and moves point self at the new record, so
// a vector of subjects may grow.
struct subject_t : unit_t, pre_subject_t {
  subject_t() { self = this; }
  explicit subject_t(const battle::unit::unit_t& unit) : unit_t(unit) { self = this; }
  subject_t(const subject_t& other);
  subject_t(subject_t&& other) noexcept;
  subject_t& operator=(const subject_t& other);
  subject_t& operator=(subject_t&& other) noexcept;
  ~subject_t() override = default;
  bool has_motion() const override { return motion != nullptr; }

  std::unique_ptr<pop_record_t> pops;
  bool flag_a = false;
  bool flag_b = false;
  bool no_knock = false;
  std::int32_t repeat = 0;
  std::int32_t voice_key = 0;  // 0: use info_key
  std::int32_t value_f = 0;
  // The value-change groups the actions fill (init_value_changes).
  value_changes_t value_changes = {};
  bool value_changes_made = false;  // init_value_changes ran (copied with the record)
};

// Written by the knock-back part in its preparation.
struct crash_timing_t {
  double duration = 0.0;
  double ratio = 0.0;
  double hit_time = 0.0;
  double delay = 0.0;
};

// A unit pushed into another by a knock-back.
struct pileup_t : pre_unit_t, pre_subject_t, crash_timing_t {
  pileup_t() { self = this; }
  pileup_t(const pileup_t& other)
      : pre_unit_t(other),
        pre_subject_t(),
        crash_timing_t(other),
        texts(other.texts),
        value(other.value),
        factor(other.factor),
        part(other.part) {
    self = this;
    direction = other.direction;
    pileup = other.pileup;
    if (other.motion) motion = std::make_unique<motion_record_t>(*other.motion);
    if (other.crash) crash = std::make_unique<motion_record_t>(*other.crash);
  }

  // Filled by the maker (make_pileup).
  std::vector<basic_string_t<char>> texts;  // the log lines of the push
  std::int32_t value = 0;
  double factor = 1.0;
  pre_unit_t* part = nullptr;  // the unit part that pushes it
  // The HP change of being run into by the unit before it in the chain
  // (the motion record's layout); `motion` holds its own crash into the
  // next unit or the obstacle.
  std::unique_ptr<motion_record_t> crash;
};

namespace timing_t {
struct delay_t {
  double duration = 0.0;
  double end = 0.0;  // the end before the delay was added
  basic_string_t<char> motion;
};
}  // namespace timing_t

// The timing of an action, filled before any part or sub-order plays.
struct timing_record_t {
  double point0 = 0.0;
  double point1 = 0.0;
  double point2 = 0.0;
  double point3 = 0.0;
  double point4 = 0.0;
  double lead = 0.0;
  double hit = 0.0;
  double start = 0.0;
  double end = 0.0;
  double hit_span = 0.0;
  double base = 0.0;
  bool step_flag = false;
  std::shared_ptr<timing_t::delay_t> delay;
};

// Shared waits by time offset after an origin command.
struct timing_track_t {
  timing_track_t(Interface::interface_t* owner, Interface::node_ptr origin);

  // One wait per distinct offset (exact key), pushed after the origin
  // ("wait_at").
  Interface::node_ptr timing_at(double offset);
  Interface::node_ptr wait_at(double offset) { return timing_at(offset); }

  std::map<double, Interface::node_ptr> waits;
  Interface::interface_t* owner;
  Interface::node_ptr origin;
};
// Track A and track B of an action.
struct timing_tracks_t {
  timing_track_t a;
  timing_track_t b;
};
// Moves both origins `seconds` on (B, then A) and forgets their waits
// ("advance_pair").
void timing_advance(timing_tracks_t& tracks, double seconds);

}  // namespace varune::battle::act
