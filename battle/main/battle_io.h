#pragma once
// The game-state interface of the camp's menus while a battle runs: it
// answers from the live battle (the active player, the companions on the
// floor, the objects at the player's feet) and turns the menus' requests
// into the player's turn. It holds the battle weakly: every operation locks
// what it uses and answers its no-player refusal once the battle is gone.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "battle/logic/range_table.h"
#include "battle/records/turn_key.h"
#include "data/game_io.h"
#include "vlib/basic_string.h"

namespace varune {
struct frame_input_t;
}
namespace varune::core {
class core_t;
}
namespace varune::info {
struct skillinf_t;
}
namespace varune::battle::unit {
class object_t;
class unit_t;
class lower_t;
class litem_t;
class ltrap_t;
}  // namespace varune::battle::unit

namespace varune::battle::logic {
struct reach_t;
class skill_use_t;
}

namespace varune::battle {

class system_t;
class main_t;

// The skill of an item action code: -1, 0, 1, 2; none for any other code.
std::optional<std::int32_t> action_code_skill(std::int32_t code);
// The id of the skill that carries out a use or throw of the item, by its
// info's kind and sub-kind (before the passive-128 variant and the
// fallback to the base row).
std::int32_t item_action_skill_id(const data::item_t& slot);
// The row of that skill: with passive 128 the row of id + 0x30 when the
// table has it; the row of 0x10000030 when the table lacks the chosen id.
const info::skillinf_t* item_action_skill(const data::item_t& slot, bool passive_128);
// A slot the menus must not take: equipment with an owner and the lock bit.
bool locked_equipped(const data::item_t& slot);
// Not identified: bits 0x18 clear with the info's byte 68 bit 0 clear, or
// bits 0x18 equal to 0x08.
bool unidentified(const data::item_t& slot);
// One integer into a game text: the first integer conversion (%d, %i, %u,
// with flags and width) takes the value; every other '%' stays as written.
basic_string_t<char> format_count_text(const basic_string_t<char>& format, std::int32_t value);

// The cells a regrouping entry (kind 55) would move the valets to, sorted,
// once each; false (cells empty) for another kind or when the regrouping
// finds no place. Every valet stays where it is and the dungeon record's
// saved positions are left as they were.
bool regroup_cells(unit::unit_t& player, const info::skillinf_t& entry, logic::point_list_t& cells);
// The menu test of a regrouping back to the saved positions (kind 55 with
// 0x220000FB): the valets were regrouped once, and the saved positions
// cover exactly the companions of the party. Every other entry passes.
bool regroup_allowed(const info::skillinf_t& entry);

// What a preview marks: the reach cells (not targets), the target cells
// and the cells of the target units (with a regrouping's cells), each
// sorted by y, then x, once each; `below` when a reach or target cell lies
// more than one row below the player.
struct preview_cells_t {
  logic::point_list_t reach;
  logic::point_list_t targets;
  logic::point_list_t units;
  bool below = false;
};

// The zone of the player's view: the room of his cell and his sight
// record. It is in use outside rooms or while he is blind; a unit is in
// it when it touches the player's room or sight.
struct view_zone_t {
  const unit::unit_t* player = nullptr;
  std::int32_t room = -1;
  std::int32_t range = 0;
  bool blind = false;
  bool used = false;
  bool touches(const unit::unit_t& unit) const;
};
view_zone_t view_zone(const system_t& system, const unit::unit_t& player);

// The cells a preview marks for a reach already asked: the group choice,
// the landing cell of a throw, the open-cell filter, the area a thrown
// good that shatters covers, the unit cells and the whole-floor cells
// (`zone` null: no zone; `item` the thrown inventory slot, or null).
preview_cells_t preview_cells_of(const system_t& system, const unit::unit_t& player, const info::skillinf_t& entry,
                                 logic::reach_t reach, bool throwing, const view_zone_t* zone,
                                 const data::item_t* item = nullptr);

// A preview shown on the floor while the menu holds it: the floor's shared
// overlay, the reach cells, the target cells and the unit cells, in that
// order; the throw arc; and `below` for the menu's placement. Empty when
// there is no player.
struct preview_t {
  std::shared_ptr<std::array<std::shared_ptr<void>, 4>> markers;
  std::shared_ptr<void> arc;
  bool below = false;
};

// The flight arc of a throw preview: where it ends (in cells from the
// player along the facing), the start offset, its height factor and
// time. `short_throw` when |m| is below 1.
struct throw_arc_t {
  float reach = 0.0f;
  float start = 0.35f;
  float height = 0.0f;
  double time = 0.0;
  bool short_throw = false;
};
// The arc of a throw of range `range` and real parameter `m` facing
// `facing`; a NaN time becomes the 0.01 floor.
throw_arc_t throw_arc(std::int32_t facing, float m, std::int32_t range);

// What operation 47 hands a menu while it decides: the battle's registered
// objects (its turn order, key and object) as they stood when it asked. A
// snapshot is listed program-wide while some holder keeps it.
struct units_snapshot_t {
  std::vector<std::pair<turn_key_t, std::weak_ptr<unit::object_t>>> entries;
};
// The snapshots still held, oldest first.
std::vector<std::shared_ptr<const units_snapshot_t>> held_units_snapshots();

class io_t : public data::io_t {
 public:
  // One caption: the text, and the object that pushed it (weak).
  struct caption_t {
    basic_string_t<char> text;
    std::weak_ptr<void> owner;
  };

  // Raises the decision serial by one.
  io_t(system_t& system, const std::weak_ptr<main_t>& main);
  ~io_t() override;

  const std::vector<caption_t>& captions() const { return captions_; }

  // --- 13.115's rows under the interface's names ---
  bool in_dungeon() override;
  feet_objects_t feet_objects() override;
  bool details_shown() override;
  bool player_has_passive_37() override;
  bool mode_flag() override;
  bool menu_allowed() override;
  std::int32_t battle_caption_id() override;
  hit_points_t hit_points() override;
  gauge_t skill_gauge() override;
  stats4_t base_stats() override;
  std::vector<std::int32_t> valets_on_floor() override;
  std::int32_t valet_count_on_floor() override;
  std::vector<valet_row_t> valet_records() override;
  bool valet_present(std::int32_t id) override;
  bool show_caption(const basic_string_t<char>& text, std::shared_ptr<void> holder, bool reset) override;
  void refresh() override;
  skill_list_t skill_list() override;
  skill_list_t devil_list() override;
  // The previews of the menus: the player's cell marked in the target
  // colour; the reach of using or throwing an entry (`extra` is not read;
  // `item` is the slot thrown, or null), its markers and arc held by the
  // record's handle.
  std::shared_ptr<void> mark_player_cell() override;
  preview_record_t preview_use(const info::skillinf_t* entry, std::int32_t extra) override;
  preview_record_t preview_throw(const info::skillinf_t* entry, const data::item_t* item) override;
  // With a row: entry_caption; else the first group-1 text of the skill.
  basic_string_t<char> skill_name(std::int32_t skill, const info::skillinf_t* row) override;
  bool can_use_devil(const info::skill_entry_ref_t& skill) override;
  result_id use_devil(const info::skill_entry_ref_t& skill, input_t& input) override;
  basic_string_t<char> skill_note(const info::skill_entry_ref_t& skill) override;
  bool can_use_skill(const info::skill_entry_ref_t& skill) override;
  result_id summon(std::int32_t unit, std::int32_t value, input_t& input) override;
  result_id use_on_item(std::int32_t value, std::int32_t index, input_t& input) override;
  result_id use_skill(const info::skill_entry_ref_t& skill, input_t& input) override;
  void appraise(data::item_t& slot) override;
  bool has_player() override;
  bool can_summon(std::int32_t unit) override;
  // The units snapshot (above) while the battle has registered objects;
  // else empty.
  std::shared_ptr<void> decision_guard() override;
  bool can_throw_at(std::int32_t index, std::int32_t mode) override;
  bool can_throw_far(std::int32_t index, std::int32_t mode) override;
  bool can_use(std::int32_t index) override;
  std::int32_t use_state(std::int32_t index) override;
  bool can_throw(std::int32_t index, bool need_flag) override;
  bool can_put_down(std::int32_t index) override;
  result_id use(std::int32_t index, input_t& input, const data::item_t* first, const data::item_t* second) override;
  result_id throw_item(std::int32_t index, input_t& input, std::int32_t mode) override;
  result_id use_with(std::int32_t index, std::int32_t value, input_t& input) override;
  result_id equip(std::int32_t index, input_t& input) override;
  result_id unequip(std::int32_t index) override;
  result_id put_down(std::int32_t index, std::uint8_t& flag) override;
  bool can_use_floor(const floor_item_t& item) override;
  bool can_throw_floor(const floor_item_t& item) override;
  bool can_equip_floor(const floor_item_t& item) override;
  bool can_pick_up(const floor_item_t& item) override;
  bool can_swap(std::int32_t index) override;
  bool can_swap_floor(const floor_item_t& item) override;
  bool can_use_floor_object(const floor_item_t& object) override;
  result_id use_floor(const floor_item_t& item, input_t& input, const data::item_t* first,
                      const data::item_t* second) override;
  result_id throw_floor(const floor_item_t& item, std::uint8_t& flag, input_t& input, std::int32_t mode) override;
  result_id use_floor_with(const floor_item_t& item, std::uint8_t& flag, input_t& input) override;
  result_id equip_floor(const floor_item_t& item, std::uint8_t& flag, input_t& input) override;
  void pick_up(const floor_item_t& item, std::uint8_t& flag) override;
  result_id swap(const floor_item_t& item, std::uint8_t& flag, std::int32_t index) override;
  result_id use_floor_object(const floor_item_t& object) override;
  std::int32_t notice(const basic_string_t<char>& text, std::int32_t value) override;
  std::int32_t announce(const basic_string_t<char>& text) override;
  result_id apply_battle_option(std::int32_t first, std::int32_t second) override;
  stats4_t base_stats_of(std::int32_t unit) override;
  stats4_t rule_bonus(std::int32_t unit, const stats4_t& base) override;
  stats4_t rule_bonus(const stats4_t& base) override;
  bool resists_lock() override;

  // --- the scene's own forms, on the frame of the per-frame step ---
  bool can_use_entry(const info::skillinf_t* entry);
  result_id use_entry(const info::skillinf_t* entry, frame_input_t& frame);
  result_id use_action(const info::skillinf_t* entry, frame_input_t& frame);
  result_id use_item_at(std::int32_t value, std::int32_t index, frame_input_t& frame);
  result_id equip_at(std::int32_t index, frame_input_t& frame);
  // The rule logic's tests of an inventory slot (companion: byte 71 bit 2
  // too), and its throw preparation: the slot becomes a floor object of
  // count 1 at the player's cell; false when refused (nothing changes).
  bool index_special_test(std::int32_t index, bool companion);
  bool prepare_throw(std::int32_t index, std::int32_t code);
  // A use or throw preview with its parts (the menus' operations hold it
  // whole); empty without a player or an entry.
  preview_t preview(const info::skillinf_t* entry, const data::item_t* item, bool throwing);
  // The cells a preview would mark, without parking or marking (the
  // evaluation alone); empty without a player or an entry.
  preview_cells_t preview_cells(const info::skillinf_t* entry, const data::item_t* item, bool throwing);
  // The text a menu shows for the entry: the third group-1 text of its id
  // while a companion of that id is on the floor and the id has a row of
  // kind 75, else the first.
  basic_string_t<char> entry_caption(const info::skillinf_t* entry);
  // The identification after an equip or by passive 143 (auto_identify).
  void identify_all_unidentified();
  // The floor objects at the player's cell, in index order.
  std::vector<std::shared_ptr<unit::lower_t>> objects_underfoot();

 private:
  std::shared_ptr<system_t> locked_system() const;
  std::shared_ptr<main_t> locked_main() const;
  std::shared_ptr<unit::unit_t> player() const;
  // The refusals of the two throw tests; the item's action skill when none
  // applies.
  const info::skillinf_t* throw_test_row(std::int32_t index, std::int32_t mode);
  // What a use request carries by the use kind of the slot's item (none
  // for equipment or a slot without info): kind 1 identifies the second
  // operand and, on the configuration-76 roll, every unidentified slot,
  // with a presented record of motion 0x23000009; kinds 1, 3 and 6 add
  // their log builder.
  void item_effect_prelude(const data::item_t& slot, logic::skill_use_t& request, const data::item_t* first,
                           const data::item_t* second);

  // The inventory slot at index, or null outside the inventory; the second
  // form marks the inventory changed.
  const data::item_t* slot_at(std::int32_t index);
  data::item_t* inventory_slot(std::int32_t index);
  void log_line(system_t& system, const basic_string_t<char>& text);
  void log_item_text(system_t& system, std::int32_t id, const data::item_t& slot, const unit::unit_t* unit);
  result_id after_equip(system_t& system, unit::unit_t& player, std::int32_t result, frame_input_t& frame,
                        std::int32_t item_id);
  void refresh_after_equipment(system_t& system, unit::unit_t& player);
  std::int32_t equipment_set_text(unit::unit_t& player);
  // The item lying at the player's cell equal to the record, else the
  // first of the same kind.
  std::shared_ptr<unit::litem_t> floor_item_like(const data::item_t& item);
  // A floor item's use on the live battle: its lying object and its action
  // row, when the player may use that row (else none).
  struct floor_use_t {
    std::shared_ptr<unit::unit_t> player;
    std::shared_ptr<main_t> scene;
    std::shared_ptr<unit::litem_t> lying;
    const info::skillinf_t* row = nullptr;
  };
  std::optional<floor_use_t> floor_use(const floor_item_t& item);
  // Takes the floor item like the record through the scene's pick-up; the
  // new inventory index into `index`. 2, or -1 when nothing was taken.
  result_id take_floor_item(const data::item_t& item, bool quiet, std::int32_t* index);

  std::weak_ptr<core::core_t> system_ref_;
  system_t* system_ = nullptr;  // valid only while system_ref_ locks
  std::weak_ptr<main_t> main_;
  std::vector<caption_t> captions_;
  std::shared_ptr<unit::litem_t> prepared_;  // the object prepare_throw made
};

// The interface of the running battle: empty without a battle process, a
// battle system, or a live battle main. Each one made raises the serial.
std::shared_ptr<io_t> make_battle_io();
// The same for a given system (null: empty).
std::shared_ptr<io_t> make_battle_io_for(system_t* system);

}  // namespace varune::battle
