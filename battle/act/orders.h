#pragma once
// The top-level and movement orders. Each top-level order (toppable_t) has
// the toppable_t members first, then, for orders that name a target unit,
// has_target_t's target, then its own members.
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "battle/act/units.h"
#include "vlib/basic_string.h"
#include "vlib/sound_table.h"

namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::act {

using voice_list_t = std::vector<sound::voice_t>;

// The five values of an actor modification.
struct shape_t {
  std::int32_t a = 0;
  std::int32_t b = 0;
  std::int32_t c = 0;
  bool flag = false;
  std::int32_t d = 0;
};

// A valet cockpit panel: a value and a flag byte.
struct panel_t {
  std::int32_t value = 0;
  std::uint8_t flag = 0;
};

// The actor-making group shared by add_unit_actor_t and add_actor_t; the
// constructor copies the unit's cell and direction (zeros without a unit).
struct base_add_unit_actor_t {
  base_add_unit_actor_t() = default;
  explicit base_add_unit_actor_t(const std::shared_ptr<battle::unit::unit_t>& unit);

  std::weak_ptr<battle::unit::unit_t> battle_unit;  // the battle unit
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t direction = 0;
};

// --- 17.101 ---

class discard_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  bool is_active() const override { return !objects.empty(); }
  void accept(order_visitor& visitor) override;

  std::vector<std::shared_ptr<void>> objects;  // kept alive until reached
};

class waited_discard_t : public discard_t {
 public:
  using discard_t::discard_t;
  void accept(order_visitor& visitor) override;

  double delay = 0.0;
};

class on_enemy_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;
};

// --- without a target ---

class scope_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  std::int32_t value = 0;
  std::weak_ptr<void> object;
  bool flag = false;
};

class hide_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  std::weak_ptr<void> object;
  double opacity = 0.0;
  UNIT_ID object_unit = 0;  // the unit whose actor is hidden
  // The fader's priority (2: an NPC that hides itself); every mode fades
  // to `opacity`, 2 too.
  std::int32_t mode = 0;
  bool flag_a = false;
  bool flag_b = false;
};

class show_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  std::weak_ptr<void> object;
  UNIT_ID object_unit = 0;
  std::int32_t mode = 0;
  bool flag_a = false;
  bool flag_b = false;
};

struct hide_item_t {
  std::weak_ptr<void> object;
  double opacity = 0.0;
  UNIT_ID unit = 0;
};

class hides_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  std::vector<hide_item_t> items;
  bool flag = false;
};

class marker_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  std::set<UNIT_ID> marked;
};

class marker_blind_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  bool blind = false;
};

class upd_marker_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  bool has_detect = false;
  std::int32_t detect = 0;
  std::set<UNIT_ID> marker;  // the "marker value" (by reference; the refresh does not read it)
};

class speak_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  std::shared_ptr<voice_list_t> voices;
};

class show_alert_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  bool on = false;
};

class show_anacoustic_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  bool on = false;
};

class show_loss_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  bool on = false;
};

class show_dark_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  float density = 0.0f;
  std::int32_t dark_mode = 0;
};

class restore_the_world_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;
};

// A battle-log line.
class log_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  std::uint64_t serial = 0;  // the decision serial
  basic_string_t<char> text;
  std::weak_ptr<void> source;
  double delay = 0.0;
};

class singly_od : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  std::int32_t effect_id = 0;
  rect_t rect;
  UNIT_ID effect_unit = 0;  // the unit the effect is placed for
  rect_t rect_b;
  double delay = 0.0;
};

class change_dp_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  std::int32_t value = 0;
};

class change_valet_turn_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  // The maker's values; playing reads none of them.
  std::int32_t race = 0;
  std::int32_t first = 0;
  std::int32_t second = 0;
};

class pop_item_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  std::int32_t item_key = 0;
  point_t cell;
  bool alternate = false;  // style 2 instead of 1
};

class add_valet_cockpit_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  std::int32_t info_key = 0;
  std::int32_t valet_value = 0;
  double value_a = 0.0;
  double value_b = 0.0;
  UNIT_ID valet_unit = 0;
  panel_t panel;
};

// A unit put onto a cell at once; made with lane 1 (the second container).
class imm_move_t : public toppable_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  UNIT_ID moved_unit = 0;
  point_t to;
  std::int32_t direction = 0;  // 8 or more: no turn
};

// --- with a target ---

class actor_condition_t : public toppable_t, public has_target_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  std::vector<std::int32_t> conditions;
  std::vector<std::int32_t> extra;
};

class add_unit_actor_t : public toppable_t, public base_add_unit_actor_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  std::int32_t appearance = 0;  // 1 = drop in
};

class change_aura_t : public toppable_t, public has_target_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  double value = 0.0;
  std::int32_t kind = 0;
  bool flag = false;
};

class change_hp_t : public toppable_t, public has_target_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  hp_ex hp;
  std::int32_t gauge_value = 0;
  rect_t rect;
  bool player = false;
  bool companion = false;
  bool pop = false;
  double delay = 0.0;
};

class change_lv_t : public toppable_t, public has_target_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  std::int32_t level = 0;
  double hp_after = 0.0;
  double hp_maximum = 0.0;
  std::int32_t gained = 0;
  rect_t rect;
  std::int32_t gauge_value = 0;
  bool player = false;
  bool companion = false;
  bool fanfare_flag = false;
  UNIT_ID focus = 0;  // 0 no camera work, -1 camera work without refocus
};

class change_tp_t : public toppable_t, public has_target_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  std::int32_t tp = 0;
  std::int32_t tp_maximum = 0;
  bool flag = false;
};

class dead_anime_t : public toppable_t, public has_target_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  double delay = 0.0;
};

class dead_to_hide_t : public toppable_t, public has_target_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  std::int32_t info_key = 0;
  rect_t rect;
  bool no_script = false;
  bool script_flag = false;
  bool instant = false;
  std::int32_t kind = 0;
};

class dead_to_hide_like_t : public toppable_t, public has_target_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  std::int32_t info_key = 0;
  bool instant = false;
  double delay = 0.0;
};

class del_unit_actor_t : public toppable_t, public has_target_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  double delay = 0.0;
};

class end_hug_t : public toppable_t, public has_target_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  point_t position;
  std::int32_t direction = 0;
};

class flash_unit_t : public toppable_t, public has_target_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;
};

class footer_t : public toppable_t, public has_target_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  footer_value_t footer;
};

class mirror_t : public toppable_t, public has_target_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  rect_t rect;
};

class modify_actor_t : public toppable_t, public has_target_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  rect_t target_rect;
  bool force_effects = false;
  shape_t shape;
  bool skip_effects = false;
  bool quick = false;
  footer_value_t footer;  // look 0 = unset
  double gauge_after = 0.0;
  double gauge_maximum = 0.0;
  std::int32_t gauge_value = 0;
};

class pop_hp_t : public toppable_t, public has_target_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  hp_ex hp;
  rect_t rect;
  bool damage = false;
  double delay = 0.0;
};

class se_speak_t : public toppable_t, public has_target_t {
 public:
  using toppable_t::toppable_t;
  void accept(order_visitor& visitor) override;

  basic_string_t<char> sound;  // empty = none
  voice_list_t voices;
};

// --- movement (busy orders) ---

// One step onto a neighbouring cell.
class move_t : public busiable_t {
 public:
  void accept(order_visitor& visitor) override;

  UNIT_ID unit = 0;
  point_t to;
  std::int32_t direction = 0;  // 0..7, odd = diagonal
  double seconds = kNaN;       // NaN: the default timing
  bool rhythm = false;         // this step sets the movement rhythm
  bool hold = false;           // keep the battle waiting until shown
  std::int32_t speed = 0;      // 0 normal, 1 fast, 2 fastest
  UNIT_ID follow_unit = 0;     // the camera follows from this step on
  std::uint8_t contact = 0;    // the player's unit ended next to something (not read here)
};

// A run on the spot.
class still_t : public busiable_t {
 public:
  void accept(order_visitor& visitor) override;

  UNIT_ID unit = 0;
  std::int32_t direction = -1;  // -1: keep the facing
};

}  // namespace varune::battle::act
