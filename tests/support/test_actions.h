#pragma once
// Recording effect actions behind the action factory's test hook, and the
// recording defeat hooks: every call is appended to one log, each action
// behaves as its kind's script says.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "battle/logic/action_factory.h"
#include "battle/logic/resolve.h"

namespace testsupport {

namespace vl = varune::battle::logic;

// How the actions of one kind behave.
struct test_action_script_t {
  enum class shape_t { plain, hit, before, after };
  shape_t shape = shape_t::plain;
  bool apply_result = true;
  bool counts_for_order = true;  // before
  bool before_result = false;    // before
  // hit: the verdict per target (default: hit).
  std::function<bool(vl::combatant_t&)> is_hit;
  // apply: takes this much life (kind-23 write); a life below 1 marks the
  // part defeated.
  double damage = 0.0;
  bool step_again = false;  // apply sets it on the user's combatant
  // apply: runs with the part and the target.
  std::function<void(varune::battle::act::unit_t&, vl::combatant_t&)> on_apply;
  // after: runs with the action and the targets.
  std::function<void(vl::action_t&, vl::combatant_list_t&)> after;
  // before: may change the target list.
  std::function<void(vl::combatant_list_t&)> before;
};

using action_log_t = std::vector<std::string>;

// Installs the hook for its lifetime; kinds without a script make no
// action.
class test_action_factory_t {
 public:
  explicit test_action_factory_t(action_log_t* log);
  ~test_action_factory_t();
  test_action_factory_t(const test_action_factory_t&) = delete;
  test_action_factory_t& operator=(const test_action_factory_t&) = delete;

  std::map<std::int32_t, test_action_script_t> scripts;
  // Kinds made by the real classes (logged as "make real kind ..."); a
  // script of the same kind wins.
  std::set<std::int32_t> real_kinds;
  std::vector<vl::action_t*> made;  // alive during the use only

 private:
  action_log_t* log_;
};

// The defeat handling, recorded.
class rec_defeat_hooks_t : public vl::defeat_hooks_t {
 public:
  explicit rec_defeat_hooks_t(action_log_t* log, bool real_enemies = false)
      : log_(log), real_enemies_(real_enemies) {}
  void mark_dead(varune::battle::act::action_t& order, varune::battle::unit::unit_t& victim) override;
  void player_defeated(varune::battle::act::action_t& order, varune::battle::unit::unit_t* killer,
                       varune::battle::unit::unit_t& victim, std::int32_t reason) override;
  void valet_defeated(varune::battle::act::action_t& order, varune::battle::unit::unit_t* killer,
                      varune::battle::unit::unit_t& victim, std::int32_t reason) override;
  void push_show_dark(varune::battle::act::action_t& order) override;
  void enemy_defeated(varune::battle::act::action_t& order, varune::battle::unit::unit_t* killer,
                      varune::battle::unit::unit_t& victim, const varune::info::skillinf_t* label,
                      std::int32_t reason, const std::shared_ptr<varune::Interface::warp_t>& warping) override;
  void unit_removed(varune::battle::act::action_t& order, varune::battle::unit::unit_t* actor,
                    varune::battle::unit::unit_t& unit, std::int32_t count) override;
  void bosses_defeated(varune::battle::act::action_t& order, varune::battle::unit::unit_t* actor,
                       const std::set<varune::gameid::UNIT_ID>& bosses, const std::set<varune::gameid::UNIT_ID>& fallen,
                       const vl::removal_check_t& removal) override;

 private:
  action_log_t* log_;
  // An enemy's defeat, the leaders' fall and a unit's leaving are also
  // handled for real (rewards, the enemies sent off and their orders, the
  // leaving's kind on its part).
  bool real_enemies_ = false;
};

// Installs recording defeat hooks for its lifetime.
class defeat_hooks_scope_t {
 public:
  explicit defeat_hooks_scope_t(action_log_t* log, bool real_enemies = false);
  ~defeat_hooks_scope_t();
  defeat_hooks_scope_t(const defeat_hooks_scope_t&) = delete;
  defeat_hooks_scope_t& operator=(const defeat_hooks_scope_t&) = delete;
};

// The log, one entry a line.
std::string join_log(const action_log_t& log);

}  // namespace testsupport
