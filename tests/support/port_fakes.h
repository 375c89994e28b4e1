#pragma once
// Recording fakes of the battle's ports: every call is recorded as
// {operation, converted arguments}; answers come from a script (a queue per
// operation), else the default named below. install() puts all of them in
// place; the destructor of ports_t puts the stand-ins back.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "battle/ports/ai.h"
#include "battle/ports/camp.h"
#include "battle/ports/driver.h"
#include "battle/ports/factory.h"
#include "battle/ports/presentation_link.h"
#include "battle/ports/turn_step.h"

namespace testsupport {

namespace vb = varune::battle;

struct port_call_t {
  std::string operation;
  std::string args;
};
using port_log_t = std::vector<port_call_t>;

class turn_step_fake_t : public vb::turn_step_port {
 public:
  explicit turn_step_fake_t(port_log_t* log) : log_(log) {}
  // Logs the unit; answers the handle scripted for its id (empty without).
  std::weak_ptr<void> push_new_unit_markers(vb::act::action_t& order, vb::unit::unit_t& unit) override;
  vb::aura_change_t aura_state_of(vb::logic::log_t& controller, vb::unit::unit_t& unit, bool has_aura) override;
  void player_moved_orders(std::vector<std::shared_ptr<vb::act::order_t>>& orders, vb::unit::unit_t& unit,
                           std::int32_t new_cell, std::int32_t old_cell, std::int32_t mode, bool force) override;
  void npc_moved_orders(std::vector<std::shared_ptr<vb::act::order_t>>& orders, vb::unit::unit_t& unit,
                        std::int32_t old_cell, std::int32_t new_cell, bool view) override;
  bool condition_28_end_rule(vb::unit::unit_t& unit, std::vector<std::shared_ptr<vb::act::order_t>>& orders) override;
  // Logs "<row id> <user id or -> <target id>"; answers from
  // `skill_effect_answers`, else does not apply.
  vb::skill_effect_t evaluate_skill_effect(const varune::info::skillinf_t& row, vb::unit::unit_t* user,
                                           vb::unit::unit_t& target) override;
  // Both log the unit (and the cause); nothing is appended.
  void death_follow_up(vb::unit::unit_t& unit, std::vector<std::shared_ptr<vb::act::order_t>>& orders,
                       const vb::unit::unit_t* partner) override;
  void death_outcome(vb::unit::unit_t& unit, std::vector<std::shared_ptr<vb::act::order_t>>& orders,
                     const vb::unit::unit_t* partner, std::int32_t cause_kind, std::uint64_t cause_detail) override;

  // Logs the call; answers the next scripted list (else none).
  std::vector<std::shared_ptr<vb::unit::unit_t>> spawn_units(vb::system_t& system, std::int32_t x, std::int32_t y,
                                                             std::int32_t a, std::int32_t b, std::int32_t c,
                                                             std::int32_t d) override;
  // Logs the player, the cell and whether an action takes the parts.
  void refresh_player_markers(std::vector<std::shared_ptr<vb::act::order_t>>& orders, vb::act::action_t* action,
                              vb::unit::unit_t& player, std::int32_t cell, std::int32_t mode, bool force) override;
  // Logs "kind owner key"; then runs on_reserve when set.
  void perform_reserve(const varune::data::reserve_t<0>& record, std::vector<std::shared_ptr<vb::act::order_t>>& orders,
                       vb::system_t& system, std::int32_t spare,
                       const std::shared_ptr<vb::unit::unit_t>& actor) override;

  // Log "<unit> <partner or -> <mode> <full>" (the enemy's without full).
  void on_step_end(vb::unit::unit_t& unit, std::vector<std::shared_ptr<vb::act::order_t>>& orders,
                   const vb::unit::unit_t* partner, std::int32_t mode, bool full) override;
  void on_enemy_step(vb::unit::unit_t& unit, std::vector<std::shared_ptr<vb::act::order_t>>& orders,
                     const vb::unit::unit_t* partner, std::int32_t mode) override;
  void follow_weapon_flick(std::vector<std::shared_ptr<vb::act::order_t>>& orders, vb::unit::unit_t& unit) override;

  std::deque<std::vector<std::shared_ptr<vb::unit::unit_t>>> spawn_answers;
  // "<entry id> <operand 1> <operand 2> <variant>" of each context that
  // run_unit_step_with_action was handed ("-" for no entry).
  std::vector<std::string> action_contexts;
  // Shown each of those contexts too, when set.
  std::function<void(vb::logic::skill_use_t&)> on_action_context;
  std::function<void(const varune::data::reserve_t<0>&, std::vector<std::shared_ptr<vb::act::order_t>>&)> on_reserve;
  std::map<varune::gameid::UNIT_ID, std::shared_ptr<void>> marker_handles;
  std::deque<vb::skill_effect_t> skill_effect_answers;
  // Default: unchanged (-1, false).
  std::deque<vb::aura_change_t> aura_answers;
  // Default: false.
  std::deque<bool> condition_28_answers;
  // skip_test: the ids that answer true (the player's unit never does).
  std::set<varune::gameid::UNIT_ID> skipped_units;
  bool skip_test(const vb::unit::unit_t& unit) override;
  // The unit step: logs the player and the flag ("with_action", "auto" for
  // the entries), runs the player's callback, then asks the AI port once
  // for every other unit of the player's battle in key order. The entries
  // raise the decision serial by one (their own rise without a record).
  void run_unit_step(vb::act::order_list_t& orders, vb::unit::unit_t& player, std::uint8_t move_flag,
                     const vb::step::step_callback_t& callback, bool continuing = false) override;
  void run_unit_step_with_action(vb::act::order_list_t& orders, vb::unit::unit_t& player, std::uint8_t move_flag,
                                 vb::logic::skill_use_t& context) override;
  void run_unit_step_auto(vb::act::order_list_t& orders, vb::unit::unit_t& player, std::uint8_t move_flag,
                          const std::uint8_t* spare) override;
  // Logs the call and appends the front of turn_end_answers (none when
  // empty).
  void turn_end_orders(vb::system_t& system, vb::act::order_list_t& orders) override;
  std::deque<vb::act::order_list_t> turn_end_answers;

 private:
  port_log_t* log_;
};

// The scripted NPC: a step of one cell toward the player's unit (-1);
// acting when already next to it (the `attack` hook's verdict, else 1);
// passing (-1) when it may not move; doing nothing (0) without a player.
// `decide`, when set, answers instead. Each decision raises the decision
// serial by one. It never touches ai_t::seeds[2] and seeds[3].
class ai_fake_t : public vb::ai_port {
 public:
  explicit ai_fake_t(port_log_t* log) : log_(log) {}
  std::int32_t decide_npc_action(vb::act::order_list_t& orders, std::int32_t step, vb::unit::unit_t& unit,
                                       std::int32_t mode, varune::gameid::UNIT_ID main_target, std::int32_t phase,
                                       bool may_use_skill, bool may_move, bool follow_flag) override;
  // The scripted NPC's own step (logged as ai_port::make_move_order).
  bool make_move_order(vb::act::order_list_t& orders, vb::unit::unit_t& unit, std::int32_t direction);
  // Records the call (the record's id and the captured values) and answers
  // from `swap_answers`, else false.
  bool replace_skill_by_passive(const vb::skill_swap_t& swap, const varune::info::passiveinf_t& record) override;

  // The player's unit the NPCs walk to (none: every NPC does nothing).
  std::function<const vb::unit::unit_t*()> player;
  // The attack of an NPC next to the player's unit: its verdict.
  std::function<std::int32_t(vb::act::order_list_t&, vb::unit::unit_t& unit, const vb::unit::unit_t& target)> attack;
  // Whether the unit may step in the direction (unset: always). Refused,
  // the two directions beside it are tried; all refused, a pass.
  std::function<bool(const vb::unit::unit_t& unit, std::int32_t direction)> can_step;
  // A scripted decision (unit, mode, phase, may use a skill, may move,
  // follow flag): its verdict.
  std::function<std::int32_t(vb::act::order_list_t&, vb::unit::unit_t& unit, std::int32_t mode, std::int32_t phase,
                             bool may_use_skill, bool may_move, bool follow_flag)>
      decide;
  // Each skill swap: the captured values and the record, in call order.
  struct swap_call_t {
    vb::skill_swap_t swap;
    const varune::info::passiveinf_t* record = nullptr;
  };
  std::vector<swap_call_t> swaps;
  std::deque<bool> swap_answers;

 private:
  port_log_t* log_;
};

// walk_over_items answers the scripted lists (else three empty lists).
class driver_fake_t : public vb::driver_port {
 public:
  explicit driver_fake_t(port_log_t* log) : log_(log) {}
  vb::walk_over_result_t walk_over_items(vb::unit::unit_t& unit) override;
  bool index_special_test(std::int32_t index, bool companion) override;
  // Logs "<index> <code>"; answers a use of the next row of `use_rows`
  // (made as a skill row's use; null: refused; none left: refused).
  std::unique_ptr<vb::logic::skill_use_t> prepare_item_use(std::int32_t index, std::int32_t code) override;
  // Answer from `key_texts` ({device, action} -> names; absent: nothing
  // bound) and `key_names`.
  varune::basic_string_t<char> input_key_text(std::int32_t device, std::int32_t action) override;
  vb::input_key_names_t input_key_names() override;
  // Log "<entry id>"; answer from `can_use_answers` (else false) and
  // `use_answers` (else -1).
  bool can_use_entry(vb::io_t& io, const varune::info::skillinf_t& entry) override;
  std::int32_t use_entry(vb::io_t& io, const varune::info::skillinf_t& entry, varune::frame_input_t& frame) override;

  std::map<std::pair<int, int>, std::string> key_texts;
  vb::input_key_names_t key_names;
  std::deque<vb::walk_over_result_t> walk_answers;
  std::deque<bool> special_answers;
  std::deque<const varune::info::skillinf_t*> use_rows;
  std::deque<bool> can_use_answers;
  std::deque<std::int32_t> use_answers;

 private:
  port_log_t* log_;
};

// Keeps every played list (the order_dump of each in `dumps`).
class presentation_link_fake_t : public vb::presentation_link {
 public:
  explicit presentation_link_fake_t(port_log_t* log) : log_(log) {}
  void play_orders(varune::Interface::interface_t& iface, const vb::act::order_list_t& orders) override;
  void play_now(varune::Interface::interface_t& iface, vb::act::order_list_t& orders) override;
  // Logs the unit's id; the answer is a command that does nothing.
  varune::Interface::node_ptr play_self_action(varune::Interface::interface_t& iface,
                                               const vb::unit::unit_t& unit) override;
  // Logs the list's size and the chain's presence, keeps its dump.
  void play_after(varune::Interface::interface_t& iface, const varune::Interface::node_ptr& chain,
                  vb::act::order_list_t& orders) override;

  std::vector<std::string> dumps;

 private:
  port_log_t* log_;
};

class camp_fake_t : public vb::camp_port {
 public:
  explicit camp_fake_t(port_log_t* log) : log_(log) {}
  void on_battle_end(std::int32_t result) override;
  std::int32_t story_variable(const char* name) override;
  void set_story_variable(const char* name, std::int32_t value) override;
  bool save_allowed() override;
  void automatic_save(const char* label) override;
  void refresh_save_availability() override;
  void hide_operation_guide() override;
  bool valet_preparation_setting() override;
  bool status_hidden() override;
  bool camp_open() override;
  void player_switched(std::int32_t member_id) override;
  // Records "kind=K mode=M ids=a,b" and answers open_facility_answer.
  bool open_facility(const vb::facility_request_t& request) override;
  // Records "kind=K position=P io=battle|camp|none", keeps the interface in
  // `shortcut_io` and answers a facility with `shortcut_caption` and a
  // fresh node (none when `shortcut_refused`), kept in `shortcut_node`.
  vb::shortcut_facility_t make_shortcut_facility(std::shared_ptr<varune::camp::io_t> io, std::int32_t kind,
                                                 std::int32_t position) override;

  std::map<std::string, std::int32_t> variables;
  bool save_allowed_answer = false;
  bool valet_preparation = true;
  bool status_hidden_answer = false;
  bool camp_open_answer = false;
  bool open_facility_answer = true;
  std::string shortcut_caption = "shortcuts";
  bool shortcut_refused = false;
  std::shared_ptr<varune::camp::io_t> shortcut_io;
  std::shared_ptr<void> shortcut_node;

 private:
  port_log_t* log_;
};

// The recording unit factory: makes battle_world's unit doubles from the
// creation record and records {operation, the record's values}; floor
// objects are live stand-ins that nothing may dereference. `refuse` makes
// every later call make nothing; `life` / `max_life` set the new unit's.
class unit_factory_fake_t : public vb::unit_factory_port {
 public:
  explicit unit_factory_fake_t(port_log_t* log) : log_(log) {}
  std::shared_ptr<vb::unit::unit_t> make_player(const vb::unit::object_init_t& init,
                                                const vb::unit::unit_t* previous) override;
  std::shared_ptr<vb::unit::unit_t> make_valet(const vb::unit::object_init_t& init,
                                               const vb::valet_extra_t& extra) override;
  std::shared_ptr<vb::unit::unit_t> make_enemy(const vb::unit::object_init_t& init, std::int32_t level,
                                               std::int32_t extra) override;
  std::shared_ptr<vb::unit::lower_t> make_lower(const vb::lower_request_t& request) override;
  void set_trap_hidden(vb::unit::lower_t& lower, bool hidden) override;
  std::shared_ptr<vb::unit::litem_t> make_item(const vb::item_request_t& request) override;

  bool refuse = false;
  double life = 10.0;
  double max_life = 10.0;
  // Every creation record handed over, in order.
  std::vector<vb::unit::object_init_t> records;
  std::vector<vb::lower_request_t> lower_requests;
  std::vector<vb::item_request_t> item_requests;

 private:
  std::shared_ptr<vb::unit::unit_t> make(const char* operation, const vb::unit::object_init_t& init,
                                         const std::string& extra);
  port_log_t* log_;
};

// All fakes, installed for the fixture's lifetime.
class ports_t {
 public:
  ports_t();
  ~ports_t();
  ports_t(const ports_t&) = delete;
  ports_t& operator=(const ports_t&) = delete;

  // "operation(args)" per call, one per line.
  std::string dump() const;

  port_log_t log;
  std::shared_ptr<turn_step_fake_t> turn_step;
  std::shared_ptr<ai_fake_t> ai;
  std::shared_ptr<driver_fake_t> driver;
  std::shared_ptr<presentation_link_fake_t> presentation;
  std::shared_ptr<camp_fake_t> camp;
  std::shared_ptr<unit_factory_fake_t> factory;
};

}  // namespace testsupport
