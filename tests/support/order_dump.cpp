/*
 * Turns a list of battle orders into text in two passes over the list. The first pass looks for a
 * decision serial to use as the base; the second sends each non-null order through a visitor that
 * appends its text to one string. Since the base comes from the list itself, the dump does not
 * depend on how far the serial had advanced before.
 */
#include "tests/support/order_dump.h"

namespace testsupport {

namespace detail_order_dump {

namespace va = varune::battle::act;

// Lines of the records an action carries, indented under it.
class dumper_t final : public va::order_visitor {
 public:
  explicit dumper_t(std::uint64_t base) : base_(base) {}

// Defines the override for a kind that dumps as a single line. `override` makes the compiler
// reject a kind that order_visitor does not visit.
#define VARUNE_DUMP_PLAIN(kind) \
  void visit(va::kind& r) override { out += va::describe(r, base_) + "\n"; }
  VARUNE_DUMP_PLAIN(turnend_t)
  VARUNE_DUMP_PLAIN(discard_t)
  VARUNE_DUMP_PLAIN(waited_discard_t)
  VARUNE_DUMP_PLAIN(on_enemy_t)
  VARUNE_DUMP_PLAIN(scope_t)
  VARUNE_DUMP_PLAIN(hide_t)
  VARUNE_DUMP_PLAIN(show_t)
  VARUNE_DUMP_PLAIN(hides_t)
  VARUNE_DUMP_PLAIN(marker_t)
  VARUNE_DUMP_PLAIN(marker_blind_t)
  VARUNE_DUMP_PLAIN(upd_marker_t)
  VARUNE_DUMP_PLAIN(speak_t)
  VARUNE_DUMP_PLAIN(show_alert_t)
  VARUNE_DUMP_PLAIN(show_anacoustic_t)
  VARUNE_DUMP_PLAIN(show_loss_t)
  VARUNE_DUMP_PLAIN(show_dark_t)
  VARUNE_DUMP_PLAIN(restore_the_world_t)
  VARUNE_DUMP_PLAIN(log_t)
  VARUNE_DUMP_PLAIN(singly_od)
  VARUNE_DUMP_PLAIN(change_dp_t)
  VARUNE_DUMP_PLAIN(change_valet_turn_t)
  VARUNE_DUMP_PLAIN(pop_item_t)
  VARUNE_DUMP_PLAIN(add_valet_cockpit_t)
  VARUNE_DUMP_PLAIN(imm_move_t)
  VARUNE_DUMP_PLAIN(actor_condition_t)
  VARUNE_DUMP_PLAIN(add_unit_actor_t)
  VARUNE_DUMP_PLAIN(change_aura_t)
  VARUNE_DUMP_PLAIN(change_hp_t)
  VARUNE_DUMP_PLAIN(change_lv_t)
  VARUNE_DUMP_PLAIN(change_tp_t)
  VARUNE_DUMP_PLAIN(dead_anime_t)
  VARUNE_DUMP_PLAIN(dead_to_hide_t)
  VARUNE_DUMP_PLAIN(dead_to_hide_like_t)
  VARUNE_DUMP_PLAIN(del_unit_actor_t)
  VARUNE_DUMP_PLAIN(end_hug_t)
  VARUNE_DUMP_PLAIN(flash_unit_t)
  VARUNE_DUMP_PLAIN(footer_t)
  VARUNE_DUMP_PLAIN(mirror_t)
  VARUNE_DUMP_PLAIN(modify_actor_t)
  VARUNE_DUMP_PLAIN(pop_hp_t)
  VARUNE_DUMP_PLAIN(se_speak_t)
  VARUNE_DUMP_PLAIN(move_t)
  VARUNE_DUMP_PLAIN(still_t)
#undef VARUNE_DUMP_PLAIN

  void visit(va::action_t& r) override {
    // The action's own line comes first, then user, targets and sub-orders in stored order; a null
    // sub-order leaves no line.
    out += va::describe(r, base_) + "\n";
    out += "  " + va::describe(r.user) + "\n";
    for (const va::subject_t& target : r.targets) out += "  " + va::describe(target) + "\n";
    for (const auto& suborder : r.suborders) {
      if (suborder) out += "  " + va::describe(*suborder, base_) + "\n";
    }
  }

  std::string out;

 private:
  std::uint64_t base_;
};

}  // namespace detail_order_dump

std::string order_dump(const varune::battle::act::order_list_t& orders) {
  std::uint64_t base = 0;
  // The search stops at the first order for which order_serial returns true; null entries are
  // passed over before they are dereferenced.
  for (const auto& order : orders) {
    if (order && varune::battle::act::order_serial(*order, base)) break;
  }
  detail_order_dump::dumper_t dumper(base);
  for (const auto& order : orders) {
    if (order) order->accept(dumper);
  }
  return dumper.out;
}

}  // namespace testsupport
