/*
 * Lets one set of menus run against different game states through a wide virtual interface. The
 * abstract camp::io_t names the operations, data::io_t implements those that work on the item
 * stores and the level and stat records, and camp_io_t completes it, with empty or refusing
 * answers for whatever needs a dungeon floor. Operations mostly come in pairs: a can_ question
 * without effect, then the action, which repeats only part of the checks. Items are addressed by
 * their index in a store, so an index should be taken afresh after an action that removed a slot.
 * make_camp_io chooses the implementation, and callers hold it by shared_ptr.
 */
#pragma once
// The game-state interface of the camp's and the battle's menus: questions
// about the game and actions on it, each action answering what the menu
// does next. `data::io_t` holds what both sides share; `camp_io_t` is the
// game outside a dungeon. The battle's own implementation registers a
// factory that `make_camp_io` asks first.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "data/item_slot.h"
#include "data/levels.h"
#include "vlib/basic_string.h"

namespace varune::inputter {
// A declaration is enough, since the interface passes this type only by reference; the same goes
// for object_t, which is held only in shared pointers.
struct state_t;
}
namespace varune::battle::unit {
class object_t;
}

namespace varune::camp {

// The trailing numbers follow the order of declaration, and data::io_t carries on from 80.
class io_t {
 public:
  // What a menu does with the answer of an action.
  enum result_id : std::int32_t {
    // Also the default code of count_result_t, so a result that was never filled in reads as a
    // refusal.
    refused = -1,
    stay = 0,
    // The menu stays but its list has changed: transfer answers this, and so does the camp's use
    // while some of the stack is left.
    rebuild = 1,
    // Also given by remove and refine when nothing changed, so there the count, not the code,
    // tells whether anything happened.
    close = 2,
    close_parent = 3,
    // The camp's use answers this once the last of a stack is spent and its slot no longer exists.
    to_command = 4,
    to_command2 = 5,
    to_battle = 6,
  };

  using input_t = inputter::state_t;
  using floor_item_t = std::shared_ptr<battle::unit::object_t>;
  using stats4_t = std::array<double, 4>;

  // The entries are shared pointers, so an object stays alive for as long as a menu holds the
  // list.
  struct feet_objects_t {
    std::vector<floor_item_t> items;
    std::vector<floor_item_t> traps;
  };
  // Kept as doubles; the camp fills both fields with the same value.
  struct hit_points_t {
    double current = 0.0;
    double maximum = 0.0;
  };
  struct gauge_t {
    std::int32_t current = 0;
    std::int32_t maximum = 0;
  };
  // Filled by data::io_t::level_record. Below the level cap to_next is at least 1; at the cap
  // experience and to_next are both 0, so a to_next of 0 marks the cap. That method does not set
  // fifth or flag, which keep 0 and 1.
  struct level_record_t {
    std::int32_t character = 0;
    std::int32_t level = 0;
    std::int32_t master_level = 0;
    std::int32_t experience = 0;
    std::int32_t to_next = 0;
    std::int32_t fifth = 0;
    std::uint8_t flag = 1;
  };
  // total and difference use the same order of four as stats4_t, cut to whole numbers. Without a
  // candidate difference stays zero, and a type that the character does not wear leaves its
  // equipment text empty.
  struct stats_record_t {
    std::int32_t total[4] = {0, 0, 0, 0};
    std::int32_t difference[4] = {0, 0, 0, 0};
    basic_string_t<char> equipment[3];  // types 7, 8, 9
  };
  // One owned companion, as the companion menus list them.
  struct valet_row_t {
    std::int32_t id = 0;
    std::int32_t value = 0;
    std::int32_t zero[3] = {0, 0, 0};
    std::int32_t id2 = 0;
    std::int32_t present = 0;
  };
  // Seven 32-bit fields of 4 bytes make 28; adding a field or changing a type stops the build
  // here.
  static_assert(sizeof(valet_row_t) == 28);
  // A use or throw preview on the battle floor, shown while the holder
  // keeps `handle`; `below` when marked cells lie under the player.
  struct preview_record_t {
    // A shared_ptr to void keeps the deleter of the object it was made from, so dropping the last
    // copy ends the preview without the menu knowing its type.
    std::shared_ptr<void> handle;
    bool below = false;
  };
  // The count is what was really done, not what was asked: fewer units than wanted from remove,
  // and a signed level change from refine, negative when the level went down.
  struct count_result_t {
    result_id code = refused;
    std::int32_t count = 0;
  };
  using skill_list_t = std::vector<info::skill_entry_ref_t>;

  // Declaring the deleted copy constructor suppresses the implicit default one, so it has to be
  // asked for here.
  io_t() = default;
  io_t(const io_t&) = delete;
  io_t& operator=(const io_t&) = delete;
  // Implementations are held and destroyed through this base, so the destructor must be virtual.
  virtual ~io_t() = default;

  virtual bool in_dungeon() = 0;                                              // 1
  virtual feet_objects_t feet_objects() = 0;                                  // 2
  virtual bool details_shown() = 0;                                           // 3
  // This and the three below have default answers; a side overrides them only when its answer
  // differs, and camp_io_t keeps all four.
  virtual bool player_has_passive_37() { return false; }                      // 4
  virtual bool mode_flag() { return false; }                                  // 5
  virtual bool menu_allowed() { return true; }                                // 6
  virtual std::int32_t battle_caption_id() { return 0; }                      // 7
  virtual std::int32_t current_character() = 0;                               // 8
  virtual hit_points_t hit_points() = 0;                                      // 9
  virtual gauge_t skill_gauge() = 0;                                          // 10
  virtual level_record_t level_record() = 0;                                  // 11
  virtual stats4_t base_stats() = 0;                                          // 12
  // With replace set, the candidate is weighed as taking the place of what is worn, and only then
  // can a colour mark it in the equipment texts. A null candidate gives plain totals.
  virtual stats_record_t stats_with_equipment(std::int32_t character, const data::item_t* candidate, bool replace,
                                              std::uint32_t colour) = 0;  // 13
  virtual stats_record_t stats_with_equipment(const data::item_t* candidate, bool replace,
                                              std::uint32_t colour) = 0;  // 14
  // A separate entry point that forwards to the three-argument form by default, so overriding that
  // form changes this one as well.
  virtual stats_record_t stats_with_equipment2(const data::item_t* candidate, bool replace,
                                               std::uint32_t colour) {  // 15
    return stats_with_equipment(candidate, replace, colour);
  }
  // With a null candidate, data::io_t leaves the differences at zero and treats the colour as 0,
  // so this is the plain report of the current equipment.
  virtual stats_record_t stats_with_equipment() { return stats_with_equipment(nullptr, true, 0); }  // 16
  virtual std::vector<std::int32_t> valets_on_floor() = 0;                                         // 17
  virtual std::int32_t valet_count_on_floor() = 0;                                                 // 18
  virtual std::vector<valet_row_t> valet_records() = 0;                                            // 19
  virtual bool valet_present(std::int32_t id) = 0;                                                 // 20
  // Answers false when no caption could be shown; in the camp that includes the case where no port
  // is registered.
  virtual bool show_caption(const basic_string_t<char>& text, std::shared_ptr<void> holder, bool reset) = 0;  // 21
  virtual void refresh() {}                                                                        // 22
  virtual skill_list_t skill_list() = 0;                                                           // 23
  virtual skill_list_t devil_list() = 0;                                                           // 24
  virtual std::shared_ptr<void> mark_player_cell() = 0;                                            // 25
  virtual preview_record_t preview_use(const info::skillinf_t* entry, std::int32_t extra) = 0;      // 26
  virtual preview_record_t preview_throw(const info::skillinf_t* entry, const data::item_t* item) = 0;  // 27
  // An implementation may ignore row: the camp finds the name by the skill number alone.
  virtual basic_string_t<char> skill_name(std::int32_t skill, const info::skillinf_t* row) = 0;    // 28
  virtual bool can_use_devil(const info::skill_entry_ref_t& skill) = 0;                            // 29
  virtual result_id use_devil(const info::skill_entry_ref_t& skill, input_t& input) = 0;           // 30
  virtual basic_string_t<char> skill_note(const info::skill_entry_ref_t& skill) = 0;               // 31
  virtual bool can_use_skill(const info::skill_entry_ref_t& skill) = 0;                            // 32
  virtual result_id summon(std::int32_t unit, std::int32_t value, input_t& input) = 0;             // 33
  virtual result_id use_on_item(std::int32_t value, std::int32_t index, input_t& input) = 0;       // 34
  virtual result_id use_skill(const info::skill_entry_ref_t& skill, input_t& input) = 0;           // 35
  virtual void appraise(data::item_t& slot) = 0;                                                   // 36
  virtual bool can_take(const data::item_t& item) = 0;                                             // 37
  virtual result_id take(const data::item_t& item) = 0;                                            // 38
  // The store is a parameter here, so the operations up to transfer also serve stores other than
  // the inventory. can_remove turns down an item that is locked and worn; remove itself checks
  // just the index.
  virtual bool can_remove(data::item_store_t& store, std::int32_t index) = 0;                      // 39
  virtual count_result_t remove(data::item_store_t& store, std::int32_t index, std::int32_t count) = 0;   // 40
  // The sign of change gives the direction: negative lowers the level, positive raises it.
  virtual bool can_refine(data::item_store_t& store, std::int32_t index, std::int32_t change) = 0;        // 41
  virtual count_result_t refine(data::item_store_t& store, std::int32_t index, std::int32_t change) = 0;  // 42
  // The target comes before the source, and index counts in the source; both parameters have the
  // same type, so the compiler will not notice a swap.
  virtual bool can_transfer(data::item_store_t& target, data::item_store_t& source, std::int32_t index) = 0;  // 43
  virtual result_id transfer(data::item_store_t& target, data::item_store_t& source, std::int32_t index,
                             bool all) = 0;                                                        // 44
  virtual bool has_player() = 0;                                                                   // 45
  virtual bool can_summon(std::int32_t unit) = 0;                                                  // 46
  virtual std::shared_ptr<void> decision_guard() = 0;                                              // 47
  virtual bool can_throw_at(std::int32_t index, std::int32_t mode) = 0;                            // 48
  virtual bool can_throw_far(std::int32_t index, std::int32_t mode) = 0;                           // 49
  virtual bool can_use(std::int32_t index) = 0;                                                    // 50
  // Falls back on can_use as 1 or 0; a side with more states to tell apart overrides it.
  virtual std::int32_t use_state(std::int32_t index) { return can_use(index) ? 1 : 0; }            // 51
  virtual bool can_throw(std::int32_t index, bool need_flag) = 0;                                  // 52
  // accept_locked lets the answer be true when a locked item in the way is the one obstacle; other
  // reasons still give false.
  virtual bool can_equip(std::int32_t index, bool accept_locked) = 0;                              // 53
  virtual bool can_equip2(std::int32_t index, bool accept_locked) = 0;                             // 54
  virtual bool can_unequip(std::int32_t index, bool accept_locked) = 0;                            // 55
  virtual bool can_put_down(std::int32_t index) = 0;                                               // 56
  // 57 and 70 take the item operands of the target lists: the appraise and
  // transfer lists hand (null, a copy of the target slot), the extra list
  // (a copy of the target, the target slot); the plain use hands none.
  virtual result_id use(std::int32_t index, input_t& input, const data::item_t* first,
                        const data::item_t* second) = 0;  // 57
  virtual result_id throw_item(std::int32_t index, input_t& input, std::int32_t mode) = 0;               // 58
  virtual result_id use_with(std::int32_t index, std::int32_t value, input_t& input) = 0;                // 59
  virtual result_id equip(std::int32_t index, input_t& input) = 0;                                       // 60
  virtual result_id unequip(std::int32_t index) = 0;                                                     // 61
  virtual result_id put_down(std::int32_t index, std::uint8_t& flag) = 0;                                // 62
  virtual bool can_use_floor(const floor_item_t& item) = 0;                                              // 63
  virtual bool can_throw_floor(const floor_item_t& item) = 0;                                            // 64
  virtual bool can_equip_floor(const floor_item_t& item) = 0;                                            // 65
  virtual bool can_pick_up(const floor_item_t& item) = 0;                                                // 66
  virtual bool can_swap(std::int32_t index) = 0;                                                         // 67
  virtual bool can_swap_floor(const floor_item_t& item) = 0;                                             // 68
  virtual bool can_use_floor_object(const floor_item_t& object) = 0;                                     // 69
  virtual result_id use_floor(const floor_item_t& item, input_t& input, const data::item_t* first,
                              const data::item_t* second) = 0;                                           // 70
  virtual result_id throw_floor(const floor_item_t& item, std::uint8_t& flag, input_t& input,
                                std::int32_t mode) = 0;                                                  // 71
  virtual result_id use_floor_with(const floor_item_t& item, std::uint8_t& flag, input_t& input) = 0;    // 72
  virtual result_id equip_floor(const floor_item_t& item, std::uint8_t& flag, input_t& input) = 0;       // 73
  // There is no result_id here, so the flag is the only thing the call can hand back to the menu.
  virtual void pick_up(const floor_item_t& item, std::uint8_t& flag) = 0;                                // 74
  virtual result_id swap(const floor_item_t& item, std::uint8_t& flag, std::int32_t index) = 0;          // 75
  virtual result_id use_floor_object(const floor_item_t& object) = 0;                                    // 76
  virtual std::int32_t notice(const basic_string_t<char>& text, std::int32_t value) = 0;                 // 77
  virtual std::int32_t announce(const basic_string_t<char>& text) = 0;                                   // 78
  virtual result_id apply_battle_option(std::int32_t first, std::int32_t second) = 0;                    // 79
};

}  // namespace varune::camp

namespace varune::data {

// The operations both sides share, and four more each side answers.
class io_t : public camp::io_t {
 public:
  // Its answer feeds the short stats_with_equipment, can_equip and the camp's base_stats, so one
  // override redirects them all.
  std::int32_t current_character() override;
  level_record_t level_record() override;
  stats_record_t stats_with_equipment(std::int32_t character, const item_t* candidate, bool replace,
                                      std::uint32_t colour) override;
  // Overriding some overloads hides the others of that name; the using-declaration below keeps the
  // form without arguments callable on this class.
  stats_record_t stats_with_equipment(const item_t* candidate, bool replace, std::uint32_t colour) override;
  using camp::io_t::stats_with_equipment;
  // Equipment that has an owner cannot be taken, so it has to be unequipped first.
  bool can_take(const item_t& item) override;
  result_id take(const item_t& item) override;
  bool can_remove(item_store_t& store, std::int32_t index) override;
  count_result_t remove(item_store_t& store, std::int32_t index, std::int32_t count) override;
  bool can_refine(item_store_t& store, std::int32_t index, std::int32_t change) override;
  count_result_t refine(item_store_t& store, std::int32_t index, std::int32_t change) override;
  bool can_transfer(item_store_t& target, item_store_t& source, std::int32_t index) override;
  result_id transfer(item_store_t& target, item_store_t& source, std::int32_t index, bool all) override;
  // Unlike can_remove, the equip questions take no store: their index counts in the game record's
  // own items.
  bool can_equip(std::int32_t index, bool accept_locked) override;
  // Calls the virtual can_equip, so a side that overrides that one changes both unless it
  // overrides this too.
  bool can_equip2(std::int32_t index, bool accept_locked) override;
  bool can_unequip(std::int32_t index, bool accept_locked) override;

  // The hook that stats_with_equipment builds on. It returns untruncated values, because rounding
  // happens once, after bonus and equipment have been added.
  virtual stats4_t base_stats_of(std::int32_t unit) = 0;                          // 80
  // base must be the unit's result from base_stats_of, since the bonus is computed against it.
  // stats_with_equipment calls this two-argument form.
  virtual stats4_t rule_bonus(std::int32_t unit, const stats4_t& base) = 0;       // 81
  virtual stats4_t rule_bonus(const stats4_t& base) = 0;                          // 82
  // equip passes this to the item list as its lock question; camp_io_t keeps the default of true.
  virtual bool resists_lock() { return true; }                                    // 83
};

// The camp's bodies of the base-stat and rule-bonus operations, shared by
// the battle for units other than its player.
io_t::stats4_t camp_base_stats_of(std::int32_t unit);
// Meant to be given the result of camp_base_stats_of for the same unit. For the current character
// it also counts the passives of the status, when there is one.
io_t::stats4_t camp_rule_bonus(std::int32_t unit, const io_t::stats4_t& base);

}  // namespace varune::data

namespace varune::camp {

// The game state outside a dungeon.
class camp_io_t : public data::io_t {
 public:
  // equip also hands this answer to the item list as its reveal argument, so equipping in the camp
  // passes false.
  bool in_dungeon() override { return false; }
  // There is no floor in the camp, so both lists are empty; the valet lists below are empty for
  // the same reason.
  feet_objects_t feet_objects() override { return {}; }
  bool details_shown() override { return true; }
  hit_points_t hit_points() override;
  gauge_t skill_gauge() override;
  // Goes through the virtual base_stats_of, so it agrees with the base that stats_with_equipment
  // uses for the current character.
  stats4_t base_stats() override { return base_stats_of(current_character()); }
  std::vector<std::int32_t> valets_on_floor() override { return {}; }
  std::int32_t valet_count_on_floor() override { return 0; }
  std::vector<valet_row_t> valet_records() override { return {}; }
  bool valet_present(std::int32_t) override { return false; }
  bool show_caption(const basic_string_t<char>& text, std::shared_ptr<void> holder, bool reset) override;
  skill_list_t skill_list() override;
  skill_list_t devil_list() override { return {}; }
  // A null handle is a valid answer: the caller holds it like any other and nothing happens when
  // it is dropped.
  std::shared_ptr<void> mark_player_cell() override { return nullptr; }
  preview_record_t preview_use(const info::skillinf_t*, std::int32_t) override { return {}; }
  preview_record_t preview_throw(const info::skillinf_t*, const data::item_t*) override { return {}; }
  basic_string_t<char> skill_name(std::int32_t skill, const info::skillinf_t* row) override;
  // Question and action answer alike for the skills and for what is below: the question says false
  // and the action refuses, so a menu that skips the question still changes nothing.
  bool can_use_devil(const info::skill_entry_ref_t&) override { return false; }
  result_id use_devil(const info::skill_entry_ref_t&, input_t&) override { return refused; }
  basic_string_t<char> skill_note(const info::skill_entry_ref_t&) override { return {}; }
  bool can_use_skill(const info::skill_entry_ref_t&) override { return false; }
  result_id summon(std::int32_t, std::int32_t, input_t&) override { return refused; }
  result_id use_on_item(std::int32_t, std::int32_t, input_t&) override { return refused; }
  result_id use_skill(const info::skill_entry_ref_t&, input_t&) override { return refused; }
  // Leaves the slot as it is.
  void appraise(data::item_t&) override {}
  bool has_player() override { return false; }
  bool can_summon(std::int32_t) override { return false; }
  std::shared_ptr<void> decision_guard() override { return {}; }
  bool can_throw_at(std::int32_t, std::int32_t) override { return false; }
  bool can_throw_far(std::int32_t, std::int32_t) override { return false; }
  // Judges by the item's subkind and skill class. It does not look at the operands, while use
  // refuses if either of them is null.
  bool can_use(std::int32_t index) override;
  bool can_throw(std::int32_t, bool) override { return false; }
  bool can_put_down(std::int32_t) override { return false; }
  result_id use(std::int32_t index, input_t& input, const data::item_t* first, const data::item_t* second) override;
  result_id throw_item(std::int32_t, input_t&, std::int32_t) override { return refused; }
  result_id use_with(std::int32_t, std::int32_t, input_t&) override { return refused; }
  // Answers refused only for an index outside the list; otherwise it answers close, whatever the
  // list reports, so can_equip must be asked first.
  result_id equip(std::int32_t index, input_t& input) override;
  result_id unequip(std::int32_t index) override;
  // The flag is left untouched here, as in the other refusing actions that take one, so the caller
  // must give it a value before the call.
  result_id put_down(std::int32_t, std::uint8_t&) override { return refused; }
  bool can_use_floor(const floor_item_t&) override { return false; }
  bool can_throw_floor(const floor_item_t&) override { return false; }
  bool can_equip_floor(const floor_item_t&) override { return false; }
  bool can_pick_up(const floor_item_t&) override { return false; }
  bool can_swap(std::int32_t) override { return false; }
  bool can_swap_floor(const floor_item_t&) override { return false; }
  bool can_use_floor_object(const floor_item_t&) override { return false; }
  result_id use_floor(const floor_item_t&, input_t&, const data::item_t*, const data::item_t*) override {
    return refused;
  }
  result_id throw_floor(const floor_item_t&, std::uint8_t&, input_t&, std::int32_t) override { return refused; }
  result_id use_floor_with(const floor_item_t&, std::uint8_t&, input_t&) override { return refused; }
  result_id equip_floor(const floor_item_t&, std::uint8_t&, input_t&) override { return refused; }
  void pick_up(const floor_item_t&, std::uint8_t&) override {}
  result_id swap(const floor_item_t&, std::uint8_t&, std::int32_t) override { return refused; }
  result_id use_floor_object(const floor_item_t&) override { return refused; }
  // Nothing is shown and 0 comes back; the same holds for announce.
  std::int32_t notice(const basic_string_t<char>&, std::int32_t) override { return 0; }
  std::int32_t announce(const basic_string_t<char>&) override { return 0; }
  result_id apply_battle_option(std::int32_t, std::int32_t) override { return refused; }

  // The body is a free function, so the battle can use the same calculation for other units
  // without a camp_io_t object.
  stats4_t base_stats_of(std::int32_t unit) override { return data::camp_base_stats_of(unit); }
  stats4_t rule_bonus(std::int32_t unit, const stats4_t& base) override { return data::camp_rule_bonus(unit, base); }
  // Fills in the current character and goes through the virtual two-argument form, so both
  // overloads agree on the bonus.
  stats4_t rule_bonus(const stats4_t& base) override { return rule_bonus(current_character(), base); }
};

// The camp's caption viewer, registered by the camp (none: no caption can
// be shown).
class caption_port_t {
 public:
  virtual ~caption_port_t() = default;
  // Shows text with its holder, creating the viewer when none lives;
  // `clear` drops the captions shown before.
  virtual bool show(const basic_string_t<char>& text, std::shared_ptr<void> holder, bool clear) = 0;
};
// Returns the port that was registered before, so a caller can put it back. The pointer is not
// owned: whoever registers a port must keep it alive and register null or another port before
// destroying it.
caption_port_t* set_caption_port(caption_port_t* port);

// The battle registers this while a battle system exists; it answers its
// own interface, or null to let the camp's be made.
using battle_io_factory_t = std::function<std::shared_ptr<io_t>()>;
// Hands back the previous factory for restoring later; an empty function takes the registration
// away, and make_camp_io then makes the camp's interface. Interfaces already handed out are not
// affected.
battle_io_factory_t set_battle_io_factory(battle_io_factory_t factory);
// The interface a camp menu works through.
std::shared_ptr<io_t> make_camp_io();

}  // namespace varune::camp
