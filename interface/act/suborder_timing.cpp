/*
 * Decides when each sub-order fires and starts its commands at those times. A visitor maps the
 * sub-order to offsets taken from the timing record; fire turns these into wait nodes on track b
 * and passes them on in the same order. fire_time returns the offsets without pushing anything,
 * and fire_all fires a whole list. combine_t takes a separate path through fire_combine.
 */
#include "interface/act/suborder_timing.h"

#include <algorithm>
#include <cmath>

#include "interface/act/combine.h"
#include "interface/act/suborder_bodies.h"

namespace varune::battle::act {

double timing_offset(std::int32_t kind, const timing_record_t& timing) {
  switch (kind) {
    case 1: return timing.point0;
    case 2: return timing.lead;
    case 3: return timing.point1;
    case 4: return timing.hit;
    case 5: return timing.point2;
    case 6: return timing.point3;
    case 7: return timing.end;
    // One thirtieth past the end: an end of 2.0 gives about 2.033, so it sorts after everything
    // placed at the end itself.
    case 8: return timing.end + 1.0 / 30.0;
    default: return 0.0;  // 0 and every unknown kind
  }
}

// Gives the neighbouring double on the side of zero, which for a positive time is the smallest
// possible step earlier. Zero and NaN come back unchanged.
double step_towards_zero(double x) {
  if (x == 0.0 || std::isnan(x)) return x;
  return std::nextafter(x, 0.0);
}

namespace detail_suborder_timing {

// Each class's fire time and its name for the not-built log.
class timing_visitor_t final : public suborder_visitor {
 public:
  explicit timing_visitor_t(const timing_record_t& timing) : t_(timing) {}

  fire_time_t result;
  // Stays empty until a visit names the class.
  const char* kind = "";

  void visit(show_log_t<0>& r) override { family(r, "show_log_t"); }
  void visit(discard_object_t<0>& r) override { family(r, "discard_object_t"); }
  void visit(discard_objects_t<0>& r) override { family(r, "discard_objects_t"); }
  void visit(burn_item_t<0>& r) override { family(r, "burn_item_t"); }
  void visit(shows_so<0>& r) override { family(r, "shows_so"); }
  void visit(hides_so<0>& r) override { family(r, "hides_so"); }
  void visit(dead_to_hide_like_so&) override { at(t_.end, "dead_to_hide_like_so"); }
  void visit(add_actor_t&) override { at(t_.point1, "add_actor_t"); }
  void visit(erase_actor_t& r) override { at(r.use_hit ? t_.hit : t_.point1, "erase_actor_t"); }
  void visit(erase_actors_t& r) override { at(r.use_hit ? t_.hit : t_.point1, "erase_actors_t"); }
  void visit(hide_actor_t&) override { at(t_.point1, "hide_actor_t"); }
  void visit(modify_actor_s& r) override { at(r.immediate ? 0.0 : t_.point1, "modify_actor_s"); }
  void visit(ignite_actor_t&) override { at(t_.point1, "ignite_actor_t"); }
  void visit(dash_actor_t&) override { at(t_.point3, "dash_actor_t"); }
  // A negative point1 is raised to 0.
  void visit(begin_hug_so&) override { at(std::max(t_.point1, 0.0), "begin_hug_so"); }
  void visit(end_hug_so&) override { at(t_.point1, "end_hug_so"); }
  void visit(actor_condition_so& r) override {
    // at_end takes precedence over at_point3; with neither flag the hit time is used.
    at(r.at_end ? t_.end : (r.at_point3 ? t_.point3 : t_.hit), "actor_condition_so");
  }
  void visit(change_aura_so&) override { at(t_.hit, "change_aura_so"); }
  void visit(show_hp_t& r) override { at(r.immediate ? 0.0 : t_.end, "show_hp_t"); }
  void visit(show_dp_t&) override { at(t_.end, "show_dp_t"); }
  void visit(show_tp_t&) override { at(t_.end, "show_tp_t"); }
  void visit(show_levelup_t&) override { at(t_.end, "show_levelup_t"); }
  void visit(show_consumed_t&) override {
    at(t_.point0, "show_consumed_t");
    // The second offset becomes the second wait, which the command body reads by index for the
    // voices. It must stay after the point0 entry.
    result.offsets.push_back(t_.point3 + 0.25);
  }
  void visit(add_valet_cockpit_so&) override { at(t_.hit, "add_valet_cockpit_so"); }
  void visit(show_valet_turn_t&) override { kind = "show_valet_turn_t"; }  // fires nothing
  void visit(footer_so&) override { at(t_.end, "footer_so"); }
  void visit(scope_so&) override { at(t_.hit, "scope_so"); }
  void visit(marker_so& r) override { at(r.early ? t_.point1 : t_.hit, "marker_so"); }
  void visit(marker_blind_so&) override { at(t_.hit, "marker_blind_so"); }
  void visit(reset_marker_t&) override { at(t_.point1, "reset_marker_t"); }
  void visit(update_marker_t& r) override {
    // A NaN delay means none: the markers update at point1. Otherwise they update at the end plus
    // the delay, which fire adds as a separate wait.
    if (std::isnan(r.delay)) {
      at(t_.point1, "update_marker_t");
    } else {
      at(t_.end, "update_marker_t");
      result.delay = r.delay;
    }
  }
  // Hides the marker 0.1 ahead of point1, but not before 0: a point1 of 0.5 gives 0.4, and 0.05
  // gives 0.
  void visit(hide_marker_t&) override { at(std::max(t_.point1 - 0.1, 0.0), "hide_marker_t"); }
  // A positive point1 is moved a hair earlier, so the reveal flags are due before the marker
  // updates that fire at point1.
  void visit(update_detect_so&) override { at(step_towards_zero(t_.point1), "update_detect_so"); }
  void visit(touch_ladar_so&) override { at(step_towards_zero(t_.point2), "touch_ladar_so"); }
  void visit(show_alert_so&) override { at(t_.point1, "show_alert_so"); }
  void visit(show_anacoustic_so&) override { at(t_.point1, "show_anacoustic_so"); }
  void visit(the_world_so&) override { at(t_.point3, "the_world_so"); }
  void visit(show_loss_so&) override { at(t_.point1, "show_loss_so"); }
  void visit(show_dark_so&) override { at(t_.point1, "show_dark_so"); }
  void visit(singly_so& r) override { at((r.at_end ? t_.end : t_.point1) + r.offset, "singly_so"); }
  void visit(flash_unit_so& r) override { at((r.at_end ? t_.end : t_.point1) + r.offset, "flash_unit_so"); }
  void visit(effect_so& r) override { at((r.at_end ? t_.end : t_.point1) + r.offset, "effect_so"); }
  void visit(sound_so& r) override { at(r.use_hit ? t_.hit : t_.point1, "sound_so"); }
  void visit(shake_so& r) override {
    // The shake starts early by a share of its length: with point1 1.0, a fraction of 0.5 and 0.4
    // seconds it starts at 0.8.
    at((r.use_hit ? t_.hit : t_.point1) - r.lead_fraction * r.seconds, "shake_so");
  }
  void visit(drop_items_t&) override { at(t_.hit, "drop_items_t"); }
  // Fires on its own times (fire_combine).
  void visit(combine_t&) override { kind = "combine_t"; }

 private:
  // Appends rather than replaces, so each call adds one more wait group.
  void at(double offset, const char* name) {
    kind = name;
    result.offsets.push_back(offset);
  }
  void family(timing_suborder_t<0>& r, const char* name) { at(timing_offset(r.timing, t_), name); }

  // Held by reference; the record must outlive the visitor.
  const timing_record_t& t_;
};

}  // namespace detail_suborder_timing

fire_time_t fire_time(suborder_t& suborder, const timing_record_t& timing) {
  detail_suborder_timing::timing_visitor_t visitor(timing);
  suborder.accept(visitor);
  // A member is not moved implicitly on return, so without the move the offsets would be copied.
  return std::move(visitor.result);
}

std::vector<Interface::node_ptr> fire(Interface::interface_t& iface, timing_tracks_t& tracks,
                                      const timing_record_t& timing, suborder_t& suborder) {
  // This has to come before the visitor, which gives combine_t no offsets. The caller gets an
  // empty list, as fire_combine keeps its own times.
  if (auto* combine = dynamic_cast<combine_t*>(&suborder)) {
    fire_combine(iface, tracks, timing, *combine);
    return {};
  }
  detail_suborder_timing::timing_visitor_t visitor(timing);
  suborder.accept(visitor);
  std::vector<Interface::node_ptr> waits;
  for (double offset : visitor.result.offsets) {
    Interface::node_ptr at = tracks.b.timing_at(offset);
    // The delayed wait is the sub-order's own, not shared.
    if (waits.empty() && !std::isnan(visitor.result.delay)) at = at->push(iface.make_wait_time(visitor.result.delay));
    waits.push_back(std::move(at));
  }
  // Also called with no waits at all; the command bodies check for that themselves.
  push_suborder_commands(iface, waits, suborder);
  return waits;
}

void fire_all(Interface::interface_t& iface, timing_tracks_t& tracks, const timing_record_t& timing,
              std::vector<std::unique_ptr<suborder_t>>& suborders) {
  // List order is kept, so sub-orders due at the same time push their commands in that order.
  // Empty slots are skipped.
  for (std::unique_ptr<suborder_t>& suborder : suborders) {
    if (suborder) fire(iface, tracks, timing, *suborder);
  }
}

}  // namespace varune::battle::act
