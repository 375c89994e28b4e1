/*
 * Replaces effect actions and defeat handling with versions that write each call as a line to one
 * log, which a test can compare as text. The factory's hook looks up the kind and makes a
 * recording action of the scripted shape, a real action, or none. Recording actions point to the
 * log and into the factory's script map, so both must outlive them. The defeat hooks log first and
 * can then pass some calls on to the real handling. Each installer clears its hook when it goes
 * and does not bring back an earlier one, so scopes of the same sort must not be nested.
 */
#include "tests/support/test_actions.h"

#include <cstdio>
#include <utility>

#include "battle/act/action.h"
#include "battle/act/units.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"

namespace testsupport {

namespace detail_test_actions {

namespace vb = varune::battle;

// A unit with id 12 reads "#12", no unit reads "-".
std::string id_of(const vb::unit::unit_t* u) { return u ? "#" + std::to_string(u->id) : "-"; }

// The shared behaviour of the recording classes.
struct recorder_t {
  // Both pointers are borrowed. Entries of a std::map keep their address when others are added, so
  // a test can add kinds, or change this one's script, after the action was made.
  action_log_t* log = nullptr;
  const test_action_script_t* script = nullptr;
  std::int32_t kind = 0;

  std::string name(const vl::action_t& a) const {
    return "kind " + std::to_string(kind) + " serial " + std::to_string(a.serial);
  }
  bool apply(vl::action_t& a, vb::act::unit_t& part, vl::combatant_t& target) const {
    log->push_back("apply " + name(a) + " " + id_of(target.unit.get()));
    if (script->damage > 0.0 && target.unit) {
      // The life is read back after the write, so what was really stored decides. If the write
      // keeps the value, life 10 with damage 9.5 leaves 0.5 and marks the part, while damage 9
      // leaves 1.0 and does not. A target without a unit is logged but takes no damage.
      const double life = target.unit->life() - script->damage;
      vl::write_unit_value(target, 23, life);
      if (target.unit->life() < 1.0) part.doa_value = 1;
    }
    if (script->step_again && a.user) a.user->step_again = true;
    // Runs last, so the function sees the new life, the part's mark and step_again already set.
    if (script->on_apply) script->on_apply(part, target);
    return script->apply_result;
  }
  bool execute(vl::action_t& a, vb::act::unit_t& part, vl::combatant_t& target) const {
    log->push_back("execute " + name(a) + " " + id_of(target.unit.get()));
    // Goes through the action's virtual apply, so an "execute" line is followed by its "apply"
    // line, and apply's result is passed back.
    return a.apply(part, target);
  }
};

class plain_t : public vl::base_add_condition_t {
 public:
  // The recorder is copied into the action, but the log and script it points to stay shared.
  plain_t(const vl::action_args_t& args, recorder_t r)
      : vl::base_add_condition_t(args.order, args.user, args.pool, args.use, args.row, args.lead), rec(r) {}
  bool apply(vb::act::unit_t& part, vl::combatant_t& target) override { return rec.apply(*this, part, target); }
  bool execute(vb::act::unit_t& part, vl::combatant_t& target, vl::combatant_list_t&) override {
    return rec.execute(*this, part, target);
  }
  recorder_t rec;
};

class hit_t : public plain_t, public vl::has_is_hit_t {
 public:
  using plain_t::plain_t;
  bool is_hit(vl::combatant_t& target) override {
    // Without a verdict function each target is hit. The line is written after the verdict, so
    // anything the function logs itself comes before it.
    const bool hit = rec.script->is_hit ? rec.script->is_hit(target) : true;
    rec.log->push_back("is_hit " + rec.name(*this) + " " + id_of(target.unit.get()) + (hit ? " yes" : " no"));
    return hit;
  }
};

class before_t : public plain_t, public vl::has_global_before_compute_t {
 public:
  using plain_t::plain_t;
  bool global_before_compute(vl::combatant_list_t& targets) override {
    // The size is logged before the script may change the list, so it is the number of targets
    // that came in.
    rec.log->push_back("before " + rec.name(*this) + " targets " + std::to_string(targets.size()));
    if (rec.script->before) rec.script->before(targets);
    return rec.script->before_result;
  }
  bool counts_for_order() const override { return rec.script->counts_for_order; }
};

class after_t : public plain_t, public vl::has_global_after_compute_t {
 public:
  using plain_t::plain_t;
  void global_after_compute(vl::combatant_list_t& targets, std::int32_t stage) override {
    rec.log->push_back("after " + rec.name(*this) + " stage " + std::to_string(stage) + " targets " +
                       std::to_string(targets.size()));
    // Gets the action itself as well as the targets, but not the stage, which is only logged.
    if (rec.script->after) rec.script->after(*this, targets);
  }
};

}  // namespace detail_test_actions

test_action_factory_t::test_action_factory_t(action_log_t* log) : log_(log) {
  namespace d = detail_test_actions;
  // The hook holds this object's address, which is why the class cannot be copied and the
  // destructor has to clear the hook.
  vl::install_action_factory_hook([this](std::int32_t kind, const vl::action_args_t& args)
                                      -> std::unique_ptr<vl::action_t> {
    const auto it = scripts.find(kind);
    // Real kinds are used only where no script exists, so a script wins over real_kinds.
    if (it == scripts.end() && real_kinds.count(kind)) {
      const vl::action_maker_t maker = kind == vl::kInflictKind        ? vl::extra_makers.inflict
                                       : kind == vl::kAutoCaptureKind ? vl::extra_makers.auto_capture
                                                                      : vl::action_maker_of(kind);
      // Without a maker, or when the maker makes nothing, null is returned and no line is logged.
      // Real actions are not added to made.
      std::unique_ptr<vl::action_t> a = maker ? maker(args) : nullptr;
      if (a) {
        char b[16];
        // Eight hex digits, so row id 255 reads 0x000000FF; a missing row reads as zeros.
        std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(args.row ? args.row->id() : 0));
        log_->push_back("make real kind " + std::to_string(kind) + " serial " + std::to_string(a->serial) + " row 0x" +
                        b);
      }
      return a;
    }
    if (it == scripts.end()) {
      log_->push_back("no action kind " + std::to_string(kind));
      return nullptr;
    }
    // Takes the address of the map's entry, not a copy, so erasing the kind from scripts while the
    // action lives would leave it dangling.
    const d::recorder_t rec{log_, &it->second, kind};
    std::unique_ptr<vl::action_t> a;
    using shape = test_action_script_t::shape_t;
    switch (it->second.shape) {
      case shape::plain: a = std::make_unique<d::plain_t>(args, rec); break;
      case shape::hit: a = std::make_unique<d::hit_t>(args, rec); break;
      case shape::before: a = std::make_unique<d::before_t>(args, rec); break;
      case shape::after: a = std::make_unique<d::after_t>(args, rec); break;
    }
    // Logged after the action exists, because the serial is read from it. The flag is added for
    // the auto-capture kind alone.
    log_->push_back("make kind " + std::to_string(kind) + " serial " + std::to_string(a->serial) + " row 0x" +
                    [&] {
                      char b[16];
                      std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(args.row ? args.row->id() : 0));
                      return std::string(b);
                    }() +
                    (kind == vl::kAutoCaptureKind ? (args.flag ? " flag 1" : " flag 0") : ""));
    // Only the address is kept; the caller owns the action, and the pointer is dead once the
    // caller destroys it.
    made.push_back(a.get());
    return a;
  });
}

test_action_factory_t::~test_action_factory_t() { vl::install_action_factory_hook(nullptr); }

namespace {
std::string name_of(const varune::battle::unit::unit_t* u) { return detail_test_actions::id_of(u); }
}  // namespace

void rec_defeat_hooks_t::mark_dead(varune::battle::act::action_t&, varune::battle::unit::unit_t& victim) {
  // Recorded only: this one, the player's and valet's defeats and push_show_dark never reach the
  // base class, whatever real_enemies_ says.
  log_->push_back("mark_dead " + name_of(&victim));
}
void rec_defeat_hooks_t::player_defeated(varune::battle::act::action_t&, varune::battle::unit::unit_t* killer,
                                         varune::battle::unit::unit_t& victim, std::int32_t reason) {
  log_->push_back("player_defeated " + name_of(&victim) + " by " + name_of(killer) + " reason " +
                  std::to_string(reason));
}
void rec_defeat_hooks_t::valet_defeated(varune::battle::act::action_t&, varune::battle::unit::unit_t* killer,
                                        varune::battle::unit::unit_t& victim, std::int32_t reason) {
  log_->push_back("valet_defeated " + name_of(&victim) + " by " + name_of(killer) + " reason " +
                  std::to_string(reason));
}
void rec_defeat_hooks_t::push_show_dark(varune::battle::act::action_t&) { log_->push_back("push_show_dark"); }
void rec_defeat_hooks_t::enemy_defeated(varune::battle::act::action_t& order, varune::battle::unit::unit_t* killer,
                                        varune::battle::unit::unit_t& victim, const varune::info::skillinf_t* label,
                                        std::int32_t reason, const std::shared_ptr<varune::Interface::warp_t>& warping) {
  log_->push_back("enemy_defeated " + name_of(&victim) + " by " + name_of(killer) + " reason " +
                  std::to_string(reason));
  // Comes after the log line, so lines caused by the real handling follow it.
  if (real_enemies_) vl::defeat_hooks_t::enemy_defeated(order, killer, victim, label, reason, warping);
}
void rec_defeat_hooks_t::unit_removed(varune::battle::act::action_t& order, varune::battle::unit::unit_t* actor,
                                      varune::battle::unit::unit_t& unit, std::int32_t count) {
  log_->push_back("unit_removed " + name_of(&unit) + " by " + name_of(actor) + " count " + std::to_string(count));
  if (real_enemies_) vl::defeat_hooks_t::unit_removed(order, actor, unit, count);
}
void rec_defeat_hooks_t::bosses_defeated(varune::battle::act::action_t& order, varune::battle::unit::unit_t* actor,
                                         const std::set<varune::gameid::UNIT_ID>& bosses,
                                         const std::set<varune::gameid::UNIT_ID>& fallen,
                                         const vl::removal_check_t& removal) {
  std::string text = "bosses_defeated";
  // A set runs in ascending order, so the text does not depend on the order of the falls: 7 and 3
  // read "bosses_defeated #3 #7". The fallen units are not logged, only passed on.
  for (const auto id : bosses) text += " #" + std::to_string(id);
  log_->push_back(text);
  if (real_enemies_) vl::defeat_hooks_t::bosses_defeated(order, actor, bosses, fallen, removal);
}

defeat_hooks_scope_t::defeat_hooks_scope_t(action_log_t* log, bool real_enemies) {
  // The hooks object is shared with whoever holds the installed hook; the log is borrowed and must
  // outlive the scope.
  vl::install_defeat_hooks(std::make_shared<rec_defeat_hooks_t>(log, real_enemies));
}
defeat_hooks_scope_t::~defeat_hooks_scope_t() { vl::install_defeat_hooks(nullptr); }

std::string join_log(const action_log_t& log) {
  std::string out;
  // The last line gets its newline too, so an empty log gives an empty string.
  for (const std::string& line : log) out += line + "\n";
  return out;
}

}  // namespace testsupport
