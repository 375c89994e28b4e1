/*
 * Supplies default bodies for a group of interface_t methods, so that a concrete class such as
 * stub_presentation_t can be created without overriding them. Apart from two forwarding methods, a
 * body ignores its arguments, passes its own name to not_built_yet and ends with a fixed result,
 * for instance a new driver::dummy_t where a node is due or an empty pointer where a handle is
 * due. The two exceptions, play_singly_sized and play_effectinf_aimed, reduce their arguments and
 * call the shorter play_singly and play_effectinf, so whatever the concrete class does there also
 * serves these longer forms.
 */
#include <memory>

#include "battle/ports/facade.h"
#include "battle/ports/not_built.h"

namespace varune::Interface {

node_ptr interface_t::join_after_unit_list_main(const std::vector<UNIT_ID>&) {
  varune::battle::not_built_yet("interface_t", "join_after_unit_list_main");
  return std::make_shared<driver::dummy_t>();
}

node_ptr interface_t::camera_look_at_rect(std::int32_t, const grid_rect_t&, float) {
  varune::battle::not_built_yet("interface_t", "camera_look_at_rect");
  return std::make_shared<driver::dummy_t>();
}

// The shared_ptr arrives by value and is not stored, so it is released by the end of the calling
// expression. A caller that passes its last reference loses the attachment then, not when the
// returned node finishes.
node_ptr interface_t::hold_attachment(UNIT_ID, std::shared_ptr<void>, std::weak_ptr<const void>) {
  varune::battle::not_built_yet("interface_t", "hold_attachment");
  return std::make_shared<driver::dummy_t>();
}

node_ptr interface_t::play_named_motion(UNIT_ID, const basic_string_t<char>&, std::int32_t, std::weak_ptr<void>,
                                        double) {
  varune::battle::not_built_yet("interface_t", "play_named_motion");
  return std::make_shared<driver::dummy_t>();
}

node_ptr interface_t::modify_actor(UNIT_ID, std::int32_t, std::int32_t, std::int32_t, bool, std::int32_t) {
  varune::battle::not_built_yet("interface_t", "modify_actor");
  return std::make_shared<driver::dummy_t>();
}

node_ptr interface_t::actor_condition(UNIT_ID, const std::vector<std::int32_t>&, const std::vector<std::int32_t>&) {
  varune::battle::not_built_yet("interface_t", "actor_condition");
  return std::make_shared<driver::dummy_t>();
}

node_ptr interface_t::change_aura(UNIT_ID, double, std::int32_t, bool) {
  varune::battle::not_built_yet("interface_t", "change_aura");
  return std::make_shared<driver::dummy_t>();
}

node_ptr interface_t::add_valet_cockpit(UNIT_ID, std::int32_t, std::int32_t, double, double, std::int32_t,
                                        std::uint8_t) {
  varune::battle::not_built_yet("interface_t", "add_valet_cockpit");
  return std::make_shared<driver::dummy_t>();
}

// --- asked by the action sequence ---
std::array<double, 5> interface_t::motion_timing(UNIT_ID, const basic_string_t<char>&) {
  varune::battle::not_built_yet("interface_t", "motion_timing");
  // Empty braces value-initialize the array, so the caller reads five 0.0 entries rather than
  // indeterminate doubles.
  return {};
}

std::array<double, 5> interface_t::model_motion_timing(std::int32_t, const basic_string_t<char>&) {
  varune::battle::not_built_yet("interface_t", "model_motion_timing");
  return {};
}

node_ptr interface_t::clear_cockpit_indicator(std::int32_t) {
  varune::battle::not_built_yet("interface_t", "clear_cockpit_indicator");
  return std::make_shared<driver::dummy_t>();
}

// Nothing is written to the stream; a caller that dumps into a string gets that string back
// unchanged.
void interface_t::dump_log(std::ostream&) { varune::battle::not_built_yet("interface_t", "dump_log"); }
// The function is neither called nor kept, so code that waits for it to fire gets no signal from
// here. The empty weak_ptr already reports expired() as true, which a watcher reads as a window
// that is gone.
std::weak_ptr<const void> interface_t::open_log_history(std::int32_t, std::function<void()>) {
  varune::battle::not_built_yet("interface_t", "open_log_history");
  return {};
}
std::weak_ptr<const void> interface_t::open_manual(std::function<void()>) {
  varune::battle::not_built_yet("interface_t", "open_manual");
  return {};
}

// --- asked by the action parts ---
bool interface_t::actor_volume(UNIT_ID, std::pair<float, float>&) {
  varune::battle::not_built_yet("interface_t", "actor_volume");
  // The pair passed by reference is left as it was, so a caller must test the result before using
  // it.
  return false;
}

// Drops the actor_size_t and forwards the rest unchanged. play_singly is virtual, so the call
// reaches the concrete class; on stub_presentation_t the name reported is therefore "play_singly",
// not this one.
node_ptr interface_t::play_singly_sized(std::int32_t row, const grid_rect_t& subject,
                                        const std::vector<UNIT_ID>& targets,
                                        const std::vector<grid_rect_t>& target_rects, actor_size_t) {
  return play_singly(row, subject, targets, target_rects);
}

std::shared_ptr<puppet::locater_t> interface_t::make_puppet_locater(UNIT_ID) {
  varune::battle::not_built_yet("interface_t", "make_puppet_locater");
  return nullptr;
}

// Turns a list of optional pointers into the plain point list that play_effectinf takes. The
// second pointer list, the integer after it and the effect_follow_t are not passed on, so a class
// that needs them has to override this method.
node_ptr interface_t::play_effectinf_aimed(std::int32_t effect, const grid_rect_t& origin, std::int32_t direction,
                                           const std::vector<const float_point_t*>& aims,
                                           const std::vector<const float_point_t*>&, std::int32_t,
                                           effect_follow_t) {
  std::vector<float_point_t> points;
  points.reserve(aims.size());
  // A null entry becomes a value-initialized point instead of being skipped, which keeps positions
  // aligned: aims of {a, null, b} give three points, with b still at index 2. The points are
  // copies, so the pointers need to be valid only during this call.
  for (const float_point_t* p : aims) points.push_back(p ? *p : float_point_t{});
  // The last argument is an empty cell list, as this form receives no cells to hand over.
  return play_effectinf(effect, origin, direction, points, {});
}

// --- asked by the floor's population ---
node_ptr interface_t::change_look(UNIT_ID, std::int32_t, float, float, const basic_string_t<char>&, std::int32_t,
                                  std::int32_t, bool) {
  varune::battle::not_built_yet("interface_t", "change_look");
  return std::make_shared<driver::dummy_t>();
}

node_ptr interface_t::change_shown_name(UNIT_ID, const basic_string_t<char>&) {
  varune::battle::not_built_yet("interface_t", "change_shown_name");
  return std::make_shared<driver::dummy_t>();
}

// The result is null and the function is dropped uncalled, so callers must test the handle before
// using it.
std::shared_ptr<void> interface_t::make_battle_menu(std::function<void()>) {
  varune::battle::not_built_yet("interface_t", "make_battle_menu");
  return nullptr;
}

std::shared_ptr<void> interface_t::make_log_click_wait(std::int32_t, std::function<void()>) {
  varune::battle::not_built_yet("interface_t", "make_log_click_wait");
  return nullptr;
}

std::shared_ptr<void> interface_t::flight_marker(float_point_t, float_point_t, float, float, double) {
  varune::battle::not_built_yet("interface_t", "flight_marker");
  return nullptr;
}

std::int32_t interface_t::set_radar_mode(std::int32_t) {
  varune::battle::not_built_yet("interface_t", "set_radar_mode");
  // The answer is 1 whatever mode was asked for, so a caller cannot take it as an echo of its
  // argument: asking for 0 also gives 1.
  return 1;
}

bool interface_t::step_commands(double) {
  varune::battle::not_built_yet("interface_t", "step_commands");
  // The answer is false for any time step, including zero, and no time is accumulated.
  return false;
}

void interface_t::redraw_radar(bool) { varune::battle::not_built_yet("interface_t", "redraw_radar"); }

void interface_t::age_residues() { varune::battle::not_built_yet("interface_t", "age_residues"); }

node_ptr interface_t::make_clear_move_carry_callback() {
  varune::battle::not_built_yet("interface_t", "make_clear_move_carry_callback");
  return std::make_shared<driver::dummy_t>();
}

node_ptr interface_t::popup_id(std::int32_t, cell_t) {
  varune::battle::not_built_yet("interface_t", "popup_id");
  return std::make_shared<driver::dummy_t>();
}

node_ptr interface_t::popup_capture(std::int32_t, cell_t) {
  varune::battle::not_built_yet("interface_t", "popup_capture");
  return std::make_shared<driver::dummy_t>();
}

std::shared_ptr<void> interface_t::make_turn_arrows(const grid_rect_t&) {
  varune::battle::not_built_yet("interface_t", "make_turn_arrows");
  return nullptr;
}

std::shared_ptr<void> interface_t::make_facing_arrow(cell_t, std::int32_t) {
  varune::battle::not_built_yet("interface_t", "make_facing_arrow");
  return nullptr;
}

std::shared_ptr<void> interface_t::make_hover_highlight(const grid_rect_t&) {
  varune::battle::not_built_yet("interface_t", "make_hover_highlight");
  return nullptr;
}

std::shared_ptr<void> interface_t::make_pointer_mark(std::int32_t) {
  varune::battle::not_built_yet("interface_t", "make_pointer_mark");
  return nullptr;
}

std::shared_ptr<void> interface_t::make_area_mark(const std::vector<cell_t>&, std::uint32_t) {
  varune::battle::not_built_yet("interface_t", "make_area_mark");
  return nullptr;
}

void interface_t::flag_radar() { varune::battle::not_built_yet("interface_t", "flag_radar"); }

void interface_t::set_floor_display_option(bool) {
  varune::battle::not_built_yet("interface_t", "set_floor_display_option");
}

}  // namespace varune::Interface
