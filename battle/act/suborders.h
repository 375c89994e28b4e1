#pragma once
// Sub-orders: small presentation steps attached to an action order, fired
// at a moment of the action's timing record. The templated families keep
// their data in instance 0; instance N only fixes the timing kind (0 the
// track's origin, 1 point0, 2 lead, 3 point1, 4 hit, 5 point2, 6 point3,
// 7 end, 8 end + 1/30 s).
#include <cstdint>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "battle/act/orders.h"

namespace varune::battle {
class system_t;
}

namespace varune::battle::act {

class suborder_visitor;

class suborder_t {
 public:
  virtual ~suborder_t() = default;
  virtual void accept(suborder_visitor& visitor) = 0;
};

template <int N>
class timing_suborder_t;

template <>
class timing_suborder_t<0> : public suborder_t {
 public:
  explicit timing_suborder_t(std::int32_t timing_kind = 0) : timing(timing_kind) {}

  std::int32_t timing;  // 0..8; any other value fires at 0.0
};

// The family pattern: instance N derives from instance 0 and sets timing N.
#define VARUNE_ACT_TIMING_FAMILY(name)                            \
  template <int N>                                                \
  class name : public name<0> {                                   \
   public:                                                        \
    name() : name<0>(N) {}                                        \
  };

template <int N>
class show_log_t;
template <>
class show_log_t<0> : public timing_suborder_t<0> {
 public:
  using timing_suborder_t<0>::timing_suborder_t;
  void accept(suborder_visitor& visitor) override;

  std::uint64_t serial = 0;  // the decision serial when made
  basic_string_t<char> text;
  std::weak_ptr<void> source;
  std::weak_ptr<void> tail;  // always empty
};
VARUNE_ACT_TIMING_FAMILY(show_log_t)  // 0..8

template <int N>
class discard_object_t;
template <>
class discard_object_t<0> : public timing_suborder_t<0> {
 public:
  using timing_suborder_t<0>::timing_suborder_t;
  void accept(suborder_visitor& visitor) override;

  std::shared_ptr<void> object;  // let go at the fire time
};
VARUNE_ACT_TIMING_FAMILY(discard_object_t)  // 0, 2, 3, 4, 6, 7

template <int N>
class discard_objects_t;
template <>
class discard_objects_t<0> : public timing_suborder_t<0> {
 public:
  using timing_suborder_t<0>::timing_suborder_t;
  void accept(suborder_visitor& visitor) override;

  std::vector<std::shared_ptr<void>> objects;
};
VARUNE_ACT_TIMING_FAMILY(discard_objects_t)  // 0, 4

template <int N>
class burn_item_t;
template <>
class burn_item_t<0> : public timing_suborder_t<0> {
 public:
  using timing_suborder_t<0>::timing_suborder_t;
  void accept(suborder_visitor& visitor) override;

  std::int32_t holder = 0;  // the unit that held the item, 0 none
  std::int32_t cell_x = 0;
  std::int32_t cell_y = 0;
  std::int32_t item = 0;    // the item's key in the unit table
};
VARUNE_ACT_TIMING_FAMILY(burn_item_t)  // 0, 3, 6

template <class E>
class show_hide_so : public timing_suborder_t<0> {
 public:
  using timing_suborder_t<0>::timing_suborder_t;

  std::vector<E> elements;
  std::uint8_t option_a = 0;
  std::uint8_t option_b = 0;
  std::int32_t mode = 0;  // in a hide, 2 forces opacity 0
};

using show_element_t = std::pair<UNIT_ID, std::weak_ptr<void>>;
using hide_element_t = std::tuple<UNIT_ID, double, std::weak_ptr<void>>;

template <int N>
class shows_so;
template <>
class shows_so<0> : public show_hide_so<show_element_t> {
 public:
  using show_hide_so<show_element_t>::show_hide_so;
  void accept(suborder_visitor& visitor) override;
};
VARUNE_ACT_TIMING_FAMILY(shows_so)  // 0, 3

template <int N>
class hides_so;
template <>
class hides_so<0> : public show_hide_so<hide_element_t> {
 public:
  using show_hide_so<hide_element_t>::show_hide_so;
  void accept(suborder_visitor& visitor) override;
};
VARUNE_ACT_TIMING_FAMILY(hides_so)  // 0, 5, 7

#undef VARUNE_ACT_TIMING_FAMILY

// --- actors ---

class dead_to_hide_like_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  UNIT_ID unit = 0;
  std::int32_t info_key = 0;
  bool animate = false;  // play the death motion first
  bool instant = false;
};

class add_actor_t : public suborder_t, public base_add_unit_actor_t {
 public:
  using base_add_unit_actor_t::base_add_unit_actor_t;
  void accept(suborder_visitor& visitor) override;

  UNIT_ID object_id = 0;
  double gauge_after = 0.0;
  double gauge_maximum = 0.0;
  std::vector<std::int32_t> conditions;
  std::vector<std::int32_t> extra;
  std::int32_t entry_kind = 0;  // 1 drop in, 2/3 behind an effect, 4 unseen 1 s, 5 "ENTRY"
  std::uint8_t maker_flag = 0;
  std::shared_ptr<battle::unit::unit_t> maker_unit;
  std::vector<std::shared_ptr<void>> held;  // let go when the actor enters
  std::weak_ptr<void> hide_key;             // the actor stays unseen while it lives
};

class erase_actor_t : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  UNIT_ID unit = 0;
  double fade = 0.0;  // seconds between hiding and erasing
  bool use_hit = false;
};

class erase_actors_t : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  std::vector<UNIT_ID> units;
  std::shared_ptr<void> held;
  bool use_hit = false;
  std::int32_t vanish = 0;  // 0 none, else the dust-puff size
};

class hide_actor_t : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  UNIT_ID unit = 0;
  std::weak_ptr<int> key;
  std::uint8_t option_a = 0;
  std::uint8_t option_b = 0;
  bool make_key = false;
};

class modify_actor_s : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  UNIT_ID unit = 0;
  shape_t shape;
  footer_value_t footer;  // look 0: no footer
  double gauge_after = 0.0;
  double gauge_maximum = 0.0;
  std::int32_t gauge_value = 0;
  bool immediate = false;
};

class ignite_actor_t : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  UNIT_ID unit = 0;
  bool burning = false;
  bool with_sound = false;
};

class turn_actor_t : public suborder_t {
 public:
  std::int32_t word = 0;
  std::int32_t direction = 0;
};

class move_actor_t : public turn_actor_t {
 public:
  std::int32_t cell_x = 0;
  std::int32_t cell_y = 0;
  bool camera = false;  // the camera follows
};

class dash_actor_t : public move_actor_t {
 public:
  void accept(suborder_visitor& visitor) override;

  UNIT_ID unit = 0;
};

class begin_hug_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  UNIT_ID unit = 0;           // the holder
  std::int32_t partner = 0;   // the unit taken in the arms
  std::uint8_t hug_flag = 0;
};

class end_hug_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  UNIT_ID unit = 0;
  std::int32_t cell_x = 0;
  std::int32_t cell_y = 0;
  std::int32_t direction = 0;
};

class actor_condition_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  UNIT_ID unit = 0;
  bool at_point3 = false;
  bool at_end = false;
  std::vector<std::int32_t> conditions;
  std::vector<std::int32_t> extra;
};

class change_aura_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  UNIT_ID unit = 0;
  double aura_value = 0.0;
  std::int32_t aura_kind = 0;
  bool aura_flag = false;
};

// --- gauges, values, logs ---

class show_hp_t : public suborder_t, public unit_t {
 public:
  void accept(suborder_visitor& visitor) override;

  std::uint8_t display = 0;  // bit 0 the player's display, bit 1 a companion's
  UNIT_ID unit = 0;
  double hp = 0.0;
  double hp_max = 0.0;
  std::int32_t gauge_kind = 0;
  bool immediate = false;
};

class show_dp_t : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  std::int32_t dp = 0;
};

class show_tp_t : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  UNIT_ID unit = 0;
  std::int32_t tp = 0;
  std::int32_t tp_max = 0;
  std::uint8_t tp_flag = 0;
};

class show_levelup_t : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  std::uint8_t display = 0;
  UNIT_ID unit = 0;
  rect_t position;
  std::int32_t level = 0;
  double hp = 0.0;
  double hp_max = 0.0;
  std::int32_t gauge_kind = 0;
  std::int32_t levels_gained = 0;  // > 0 plays the level-up effect
  std::uint8_t effect_flag = 0;    // with its sound
};

class show_consumed_t : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  UNIT_ID unit = 0;
  double hp = kNaN;               // NaN: no change
  std::int32_t mp = kUnset;       // kUnset: none
  std::int32_t tp = kUnset;
  float dp = static_cast<float>(kNaN);
  double hp_max = 0.0;
  std::int32_t mp_max = 0;
  std::int32_t tp_max = 0;
  std::shared_ptr<voice_list_t> voices;
  float dp_max = 0.0f;
};

class add_valet_cockpit_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  std::int32_t info_key = 0;
  std::int32_t valet_value = 0;
  double value_a = 0.0;
  double value_b = 0.0;
  UNIT_ID unit = 0;
  panel_t panel;
};

class show_valet_turn_t : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  std::array<std::int32_t, 4> words = {};  // not read when fired
};

class footer_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  UNIT_ID unit = 0;
  footer_value_t footer;
};

// --- markers, radar, overlays ---

class scope_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  std::int32_t scope_value = 0;
  std::weak_ptr<void> object;
  std::uint8_t scope_flag = 0;
};

class marker_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  std::set<UNIT_ID> marked;
  bool early = false;
};

class marker_blind_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  bool blind = false;
};

class reset_marker_t : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  bool with_detect = false;
  std::int32_t detect = 0;
  std::set<UNIT_ID> marker_value;  // the units whose markers are reset (by reference)
};

class update_marker_t : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  bool with_detect = false;
  std::int32_t detect = 0;
  std::set<UNIT_ID> marker_value;  // the marker state (by reference; the refresh does not read it)
  double delay = kNaN;  // NaN: at point1
};

class hide_marker_t : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  UNIT_ID unit = 0;
  std::weak_ptr<void> key;
};

class update_detect_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  std::int32_t detect = 0;
};

class touch_ladar_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  std::vector<std::int32_t> cells;
};

class show_alert_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  bool on = false;
};

class show_anacoustic_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  bool on = false;
};

class the_world_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  // The battle scene (pre-shared): held weakly, the command runs frames
  // later and may outlive it.
  std::weak_ptr<battle::system_t> owner;
};

class show_loss_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  bool on = false;
};

class show_dark_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  float density = 0.0f;
  std::int32_t dark_mode = 0;
};

// --- effects, sounds, shakes ---

class singly_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  std::int32_t effect = 0;
  std::int32_t from_unit = 0;
  rect_t from;
  UNIT_ID to_unit = 0;
  rect_t to;
  double offset = 0.0;
  bool at_end = false;
};

class flash_unit_so : public singly_so {
 public:
  void accept(suborder_visitor& visitor) override;
};

class effect_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  std::int32_t effect = 0;
  std::int32_t effect_arg = 0;
  rect_t from;
  double offset = 0.0;
  bool at_end = false;
};

class sound_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  basic_string_t<char> name;
  float volume = 0.0f;
  bool use_hit = false;
};

class shake_so : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  std::int32_t word = 0;
  double strength = 0.0;
  double seconds = 0.0;
  bool use_hit = false;
  double lead_fraction = 0.0;
};

// --- items ---

class drop_items_t : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  std::vector<std::pair<std::int32_t, std::weak_ptr<driver::node_t>>> items;
  std::shared_ptr<void> held;  // let go before the items fall
};

// --- combining units ---

// Where the two units of a combine stand afterwards.
struct combine_placement_t {
  point_t unit_cell;
  std::int32_t unit_direction = 0;
  point_t partner_cell;
  std::int32_t partner_direction = 0;
};

// One unit of a combine: it plays "COMBINE", turns toward its partner and
// then to the partner's facing; at the end both actors go, or stand back
// on their cells when a placement is given.
class combine_t : public suborder_t {
 public:
  void accept(suborder_visitor& visitor) override;

  UNIT_ID unit = 0;
  std::int32_t info_key = 0;
  std::int32_t toward = 0;           // toward the partner's centre
  std::int32_t final_direction = 0;  // the partner's facing
  UNIT_ID partner = 0;
  std::int32_t slot_value = 0;       // handed to the combining command
  std::shared_ptr<void> keep;        // kept until point1; emptied when fired
  std::unique_ptr<combine_placement_t> placement;
};

}  // namespace varune::battle::act
