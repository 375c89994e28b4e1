/*
 * Provides a stand-alone implementation of interface_t that shows nothing, together with the
 * factory that decides which implementation callers get. make_presentation uses the maker given to
 * install_presentation_maker if there is one, and otherwise builds the stub through
 * make_stub_presentation and make_stub_operations. The stub keeps no record of units, camera or
 * gauges, so what one call sets is not seen by a later query; its only state is two containers
 * that it hands out for callers to push nodes onto. A maker has to be installed before
 * make_presentation is called, since objects already built are not replaced.
 */
#include <memory>

#include "battle/ports/facade.h"
#include "battle/ports/not_built.h"

namespace varune::Interface {

namespace detail_facade_stub {

// Every operation logs once and gives an empty command (or the neutral
// answer); the two timelines are real, so callers can push onto them.
class stub_presentation_t final : public interface_t {
 public:
  // Each call returns the same container, so nodes pushed through separate calls gather in one
  // timeline. Ownership is shared: a caller that keeps the pointer keeps the container alive even
  // after the stub is destroyed.
  std::shared_ptr<driver::has_push_t> main_node() override {
    // The first argument names the interface rather than stub_presentation_t, so reports from here
    // and from the base class defaults read alike.
    varune::battle::not_built_yet("interface_t", "main_node");
    return main_;
  }
  // Hands out the second container, which is separate from the one behind main_node. A node pushed
  // here does not appear in the other, so callers must choose the timeline they mean.
  std::shared_ptr<driver::has_push_t> blocking_node() override {
    varune::battle::not_built_yet("interface_t", "blocking_node");
    return blocking_;
  }
  // The function is not run and not copied. The null result means there is no handle whose
  // lifetime could mark the end of the wait.
  std::shared_ptr<void> wait_drive(const std::function<void()>&) override {
    varune::battle::not_built_yet("interface_t", "wait_drive");
    return nullptr;
  }
  node_ptr join_after_unit(UNIT_ID, bool) override {
    varune::battle::not_built_yet("interface_t", "join_after_unit");
    // Each call allocates a new node, so the result is not null and is not shared with earlier
    // calls. Callers can push it or chain it without a null test, and two results never compare
    // equal while both are alive.
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr join_after_units(UNIT_ID, UNIT_ID, bool) override {
    varune::battle::not_built_yet("interface_t", "join_after_units");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr join_after_unit_list(const std::vector<UNIT_ID>&) override {
    varune::battle::not_built_yet("interface_t", "join_after_unit_list");
    return std::make_shared<driver::dummy_t>();
  }
  // The answer is null for every id, even one that was just passed to add_actor. Callers must test
  // it before dereferencing.
  std::shared_ptr<actor_t> find_actor(UNIT_ID) override {
    varune::battle::not_built_yet("interface_t", "find_actor");
    return nullptr;
  }
  // The duration does not reach the node, which is default-constructed: a wait of 0.0 and a wait
  // of 5.0 give the same kind of dummy.
  node_ptr make_wait_time(double) override {
    varune::battle::not_built_yet("interface_t", "make_wait_time");
    return std::make_shared<driver::dummy_t>();
  }
  // The weak_ptr is not locked here, so the watched object is not kept alive, and one that has
  // already expired is handled in the same way as a live one.
  node_ptr make_wait_watch(std::weak_ptr<const void>) override {
    varune::battle::not_built_yet("interface_t", "make_wait_watch");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr odd_watch(std::weak_ptr<const void>) override {
    varune::battle::not_built_yet("interface_t", "odd_watch");
    return std::make_shared<driver::dummy_t>();
  }
  // An rvalue reference only permits a move, and none is made here. After the call the caller's
  // vector still holds its entries, so code must not count on finding it empty.
  node_ptr make_waits_watch(std::vector<std::weak_ptr<const void>>&&) override {
    varune::battle::not_built_yet("interface_t", "make_waits_watch");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr make_wait_adv() override {
    varune::battle::not_built_yet("interface_t", "make_wait_adv");
    return std::make_shared<driver::dummy_t>();
  }
  // The pointer is taken by rvalue reference and not moved from, so the caller still owns its
  // object after the call. The object is released when the caller's own pointer goes away, not
  // when the returned node runs or is destroyed.
  node_ptr make_callback(std::shared_ptr<void>&&) override {
    varune::battle::not_built_yet("interface_t", "make_callback");
    return std::make_shared<driver::dummy_t>();
  }
  // No copy is taken, so the reference count is the same before and after the call.
  node_ptr make_callback_copy(const std::shared_ptr<void>&) override {
    varune::battle::not_built_yet("interface_t", "make_callback_copy");
    return std::make_shared<driver::dummy_t>();
  }
  // The vector is not moved from and nothing in it is reset. With three pointers passed in, the
  // caller's vector still holds three afterwards, and they are released only when that vector is
  // cleared or destroyed.
  node_ptr make_release_all_callback(std::vector<std::shared_ptr<void>>&&) override {
    varune::battle::not_built_yet("interface_t", "make_release_all_callback");
    return std::make_shared<driver::dummy_t>();
  }
  // The text is not read, so the pointer is never dereferenced here. A string literal selects this
  // overload, because array-to-pointer conversion beats a user-defined conversion to
  // basic_string_t. Both overloads report the same name, so a report does not tell which one was
  // called.
  node_ptr sound(const char*, float) override {
    varune::battle::not_built_yet("interface_t", "sound");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr sound(const basic_string_t<char>&, float) override {
    varune::battle::not_built_yet("interface_t", "sound");
    return std::make_shared<driver::dummy_t>();
  }
  // The function is neither invoked nor copied into the node. Game state that a caller changes
  // inside it therefore stays unchanged when this implementation is in use, and captured
  // references need not outlive the call.
  node_ptr call(const std::function<void()>&) override {
    varune::battle::not_built_yet("interface_t", "call");
    return std::make_shared<driver::dummy_t>();
  }
  // Neither function is called or stored, so a caller that continues only from one of them will
  // not be resumed from here.
  node_ptr script_request(const basic_string_t<char>&, const std::function<void()>&, const std::function<void()>&) override {
    varune::battle::not_built_yet("interface_t", "script_request");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr block_fast_forward(std::weak_ptr<const void>) override {
    varune::battle::not_built_yet("interface_t", "block_fast_forward");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr make_fast_forward_blocker(bool, std::weak_ptr<const void>) override {
    varune::battle::not_built_yet("interface_t", "make_fast_forward_blocker");
    return std::make_shared<driver::dummy_t>();
  }
  // The result is a new node that holds no link to the one passed in. The caller must still push
  // the original node itself if it is meant to run.
  node_ptr watch_chain(const node_ptr&) override {
    varune::battle::not_built_yet("interface_t", "watch_chain");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr make_focus_callback(UNIT_ID) override {
    varune::battle::not_built_yet("interface_t", "make_focus_callback");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr make_drop_focus_callback() override {
    varune::battle::not_built_yet("interface_t", "make_drop_focus_callback");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr camera_look_at_point(float_point_t, float) override {
    varune::battle::not_built_yet("interface_t", "camera_look_at_point");
    return std::make_shared<driver::dummy_t>();
  }
  // Declaring this overload hides the base class overloads of the same name. The using-declaration
  // after it brings back the one with a leading integer, which this class inherits; without it, a
  // three-argument call on the stub type itself would not compile.
  node_ptr camera_look_at_rect(const grid_rect_t&, float) override {
    varune::battle::not_built_yet("interface_t", "camera_look_at_rect");
    return std::make_shared<driver::dummy_t>();
  }
  using interface_t::camera_look_at_rect;
  node_ptr camera_look_at_cell(cell_t, float, float) override {
    varune::battle::not_built_yet("interface_t", "camera_look_at_cell");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr make_camera_shake_callback(float, double) override {
    varune::battle::not_built_yet("interface_t", "make_camera_shake_callback");
    return std::make_shared<driver::dummy_t>();
  }
  // The array is passed by value, so the caller may reuse or change its own copy at once.
  node_ptr make_camera_orbit_callback(std::array<float, 3>, float) override {
    varune::battle::not_built_yet("interface_t", "make_camera_orbit_callback");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr make_camera_fov_callback(float, float) override {
    varune::battle::not_built_yet("interface_t", "make_camera_fov_callback");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr make_camera_lens_callback(float, float, float) override {
    varune::battle::not_built_yet("interface_t", "make_camera_lens_callback");
    return std::make_shared<driver::dummy_t>();
  }
  // The shared_ptr is a by-value parameter and is not stored. If the caller moved in its only
  // reference, the actor_init_t is destroyed by the end of the calling expression.
  node_ptr add_actor(std::shared_ptr<actor_init_t>) override {
    varune::battle::not_built_yet("interface_t", "add_actor");
    return std::make_shared<driver::dummy_t>();
  }
  // Removal needs no earlier add_actor: an unknown id, or the same id twice, gives the same result
  // as a first removal.
  node_ptr remove_actor(UNIT_ID) override {
    varune::battle::not_built_yet("interface_t", "remove_actor");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr dead(UNIT_ID, bool) override {
    varune::battle::not_built_yet("interface_t", "dead");
    return std::make_shared<driver::dummy_t>();
  }
  // The cell is neither checked nor remembered, so a position outside the floor is accepted here
  // and no later query can return it.
  node_ptr place_at_cell(UNIT_ID, cell_t) override {
    varune::battle::not_built_yet("interface_t", "place_at_cell");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr place_at_cell_height(UNIT_ID, cell_t, float) override {
    varune::battle::not_built_yet("interface_t", "place_at_cell_height");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr place_at_point(UNIT_ID, float_point_t, float) override {
    varune::battle::not_built_yet("interface_t", "place_at_point");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr set_height(UNIT_ID, float) override {
    varune::battle::not_built_yet("interface_t", "set_height");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr face(UNIT_ID, std::uint32_t, bool, bool) override {
    varune::battle::not_built_yet("interface_t", "face");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr scale(UNIT_ID, float, double) override {
    varune::battle::not_built_yet("interface_t", "scale");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr time_alpha(UNIT_ID, double, double, double, double) override {
    varune::battle::not_built_yet("interface_t", "time_alpha");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr show(UNIT_ID, bool, bool) override {
    varune::battle::not_built_yet("interface_t", "show");
    return std::make_shared<driver::dummy_t>();
  }
  // The weak_ptr is ignored, so the fade is not tied to its owner's life, and passing an empty one
  // makes no difference.
  node_ptr fade_back(UNIT_ID, std::weak_ptr<void>, duration_t, duration_t, std::int32_t) override {
    varune::battle::not_built_yet("interface_t", "fade_back");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr fade_to(UNIT_ID, std::weak_ptr<void>, duration_t, duration_t, std::int32_t, double) override {
    varune::battle::not_built_yet("interface_t", "fade_to");
    return std::make_shared<driver::dummy_t>();
  }
  // False is returned even straight after fade_to or fade_back for the same unit, so a loop that
  // waits for a fade to end leaves at its first test.
  bool is_fading(UNIT_ID) override {
    varune::battle::not_built_yet("interface_t", "is_fading");
    return false;
  }
  node_ptr change_appearance(UNIT_ID, std::int32_t, float, float, std::int32_t) override {
    varune::battle::not_built_yet("interface_t", "change_appearance");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr erase_puff(UNIT_ID, std::int32_t) override {
    varune::battle::not_built_yet("interface_t", "erase_puff");
    return std::make_shared<driver::dummy_t>();
  }
  // The shared_ptr comes in by value and the node does not take it over. Anything that treats its
  // release as the end of the motion sees that end at once if no other owner remains.
  node_ptr play_motion(UNIT_ID, std::int32_t, std::weak_ptr<void>, std::shared_ptr<void>) override {
    varune::battle::not_built_yet("interface_t", "play_motion");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr crossfade_motion(UNIT_ID, const basic_string_t<char>&, bool, double, std::shared_ptr<void>) override {
    varune::battle::not_built_yet("interface_t", "crossfade_motion");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr crossfade_kind(UNIT_ID, std::int32_t, bool, double, std::shared_ptr<void>) override {
    varune::battle::not_built_yet("interface_t", "crossfade_kind");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr stop_crossfade(UNIT_ID) override {
    varune::battle::not_built_yet("interface_t", "stop_crossfade");
    return std::make_shared<driver::dummy_t>();
  }
  // Nothing is kept beyond the call: the by-value pointer drops its reference by the end of the
  // calling expression. An object that must live longer needs another owner on the caller's side.
  node_ptr keep(UNIT_ID, std::shared_ptr<void>) override {
    varune::battle::not_built_yet("interface_t", "keep");
    return std::make_shared<driver::dummy_t>();
  }
  std::pair<float, float> actor_extent(UNIT_ID, float) override {
    varune::battle::not_built_yet("interface_t", "actor_extent");
    // Both halves of the pair are 0.0f, for any unit and any scale argument. A caller that divides
    // by an extent has to allow for zero.
    return {};
  }
  // The length is 0.0 for any motion name, including an empty one. Delays computed as a fraction
  // of it come out as zero: half of the length is 0.0, so a follow-up set for the midpoint falls
  // at the start.
  double actor_motion_length(UNIT_ID, const basic_string_t<char>&) override {
    varune::battle::not_built_yet("interface_t", "actor_motion_length");
    return 0.0;
  }
  node_ptr run(UNIT_ID, cell_t, double) override {
    varune::battle::not_built_yet("interface_t", "run");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr fly(UNIT_ID, cell_t, double) override {
    varune::battle::not_built_yet("interface_t", "fly");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr launch(UNIT_ID, double) override {
    varune::battle::not_built_yet("interface_t", "launch");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr subside(UNIT_ID, double) override {
    varune::battle::not_built_yet("interface_t", "subside");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr drop(UNIT_ID, float, double) override {
    varune::battle::not_built_yet("interface_t", "drop");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr toss(UNIT_ID, float, float, double, double) override {
    varune::battle::not_built_yet("interface_t", "toss");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr hiscale(UNIT_ID, std::weak_ptr<const void>, float, float) override {
    varune::battle::not_built_yet("interface_t", "hiscale");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr unit_wait(UNIT_ID, std::weak_ptr<const void>) override {
    varune::battle::not_built_yet("interface_t", "unit_wait");
    return std::make_shared<driver::dummy_t>();
  }
  // The warp_t pointer is shared by value and released with the other arguments, so the returned
  // node carries no reference to it.
  node_ptr step(UNIT_ID, cell_t, std::int32_t, float_point_t, float, double, double, double, std::shared_ptr<warp_t>, float, float) override {
    varune::battle::not_built_yet("interface_t", "step");
    return std::make_shared<driver::dummy_t>();
  }
  // Takes a const float_point_t* where step has a float, and does not dereference it. Null is
  // accepted, and the pointed-to value can go away as soon as the call returns.
  node_ptr step_held(UNIT_ID, cell_t, std::int32_t, float_point_t, float, double, double, double, std::shared_ptr<warp_t>, const float_point_t*, float) override {
    varune::battle::not_built_yet("interface_t", "step_held");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr step_hit(UNIT_ID, cell_t, std::int32_t, float, double, double, double, std::shared_ptr<warp_t>, float, float) override {
    varune::battle::not_built_yet("interface_t", "step_hit");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr step_out(UNIT_ID, cell_t, std::int32_t, float, double, double, double, float) override {
    varune::battle::not_built_yet("interface_t", "step_out");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr stepback(UNIT_ID, float_point_t, std::int32_t, float, double) override {
    varune::battle::not_built_yet("interface_t", "stepback");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr move2(UNIT_ID, cell_t, std::int32_t, std::int32_t, double, std::uint8_t, float) override {
    varune::battle::not_built_yet("interface_t", "move2");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr recipro(UNIT_ID, cell_t, float_point_t, double, double, double) override {
    varune::battle::not_built_yet("interface_t", "recipro");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr dynamic(UNIT_ID, std::int32_t, std::int32_t, std::int32_t, UNIT_ID, std::int32_t, double, std::int32_t) override {
    varune::battle::not_built_yet("interface_t", "dynamic");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr blur(UNIT_ID, std::weak_ptr<const void>) override {
    varune::battle::not_built_yet("interface_t", "blur");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr swap(UNIT_ID, bool, float_point_t, std::weak_ptr<const void>, double) override {
    varune::battle::not_built_yet("interface_t", "swap");
    return std::make_shared<driver::dummy_t>();
  }
  // Both pointers are by-value parameters that the node does not take over. A plan that the caller
  // still holds is left unmodified.
  node_ptr warp(UNIT_ID, std::shared_ptr<warp_plan_t>, std::shared_ptr<void>) override {
    varune::battle::not_built_yet("interface_t", "warp");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr set_aura(UNIT_ID, std::shared_ptr<const aura_value_t>, bool) override {
    varune::battle::not_built_yet("interface_t", "set_aura");
    return std::make_shared<driver::dummy_t>();
  }
  // The two lists are not compared in length or walked. Passing by const reference also means that
  // no aura_value_t gains an owner.
  node_ptr set_status(UNIT_ID, const std::vector<std::int32_t>&, const std::vector<std::shared_ptr<const aura_value_t>>&) override {
    varune::battle::not_built_yet("interface_t", "set_status");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr set_footer_text(UNIT_ID, const basic_string_t<char>&) override {
    varune::battle::not_built_yet("interface_t", "set_footer_text");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr set_footer_hp(UNIT_ID, double, double, std::int32_t) override {
    varune::battle::not_built_yet("interface_t", "set_footer_hp");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr set_footer(UNIT_ID, const basic_string_t<char>&, std::int32_t, double, double) override {
    varune::battle::not_built_yet("interface_t", "set_footer");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr freeze_footer_gauges(std::weak_ptr<void>) override {
    varune::battle::not_built_yet("interface_t", "freeze_footer_gauges");
    return std::make_shared<driver::dummy_t>();
  }
  // The set is not iterated, so an empty one still yields a node rather than null.
  node_ptr list_markers(const unit_set_t&) override {
    varune::battle::not_built_yet("interface_t", "list_markers");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr reset_markers(const unit_set_t&) override {
    varune::battle::not_built_yet("interface_t", "reset_markers");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr defer_markers(bool) override {
    varune::battle::not_built_yet("interface_t", "defer_markers");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr set_reveal_flags(std::int32_t) override {
    varune::battle::not_built_yet("interface_t", "set_reveal_flags");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr reveal_markers(bool) override {
    varune::battle::not_built_yet("interface_t", "reveal_markers");
    return std::make_shared<driver::dummy_t>();
  }
  // The hold is not recorded, and the weak_ptr does not extend the life of what it points to.
  // Dropping the owner later has no effect here.
  node_ptr add_marker_hold(UNIT_ID, std::weak_ptr<void>) override {
    varune::battle::not_built_yet("interface_t", "add_marker_hold");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr add_radar_hold(UNIT_ID, std::weak_ptr<void>) override {
    varune::battle::not_built_yet("interface_t", "add_radar_hold");
    return std::make_shared<driver::dummy_t>();
  }
  // No pairing between the two units is stored. begin_hug, rehug and end_hug can therefore be
  // called in any order, or with the same unit twice, with the same kind of result.
  node_ptr begin_hug(UNIT_ID, UNIT_ID, bool) override {
    varune::battle::not_built_yet("interface_t", "begin_hug");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr rehug(UNIT_ID, UNIT_ID) override {
    varune::battle::not_built_yet("interface_t", "rehug");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr end_hug(UNIT_ID) override {
    varune::battle::not_built_yet("interface_t", "end_hug");
    return std::make_shared<driver::dummy_t>();
  }
  // The function is destroyed without being called, so the shared_ptr<const void> it expects is
  // never delivered. Work placed inside it does not run.
  node_ptr the_world(std::function<void(std::shared_ptr<const void>)>) override {
    varune::battle::not_built_yet("interface_t", "the_world");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr invert_color_off(UNIT_ID, std::shared_ptr<void>) override {
    varune::battle::not_built_yet("interface_t", "invert_color_off");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr preroll_auras() override {
    varune::battle::not_built_yet("interface_t", "preroll_auras");
    return std::make_shared<driver::dummy_t>();
  }
  // The base class play_singly_sized also ends up here, since it forwards to this virtual. A
  // report of "play_singly" can thus come from either entry point. The unit list and the rectangle
  // list are not checked for equal length.
  node_ptr play_singly(std::int32_t, const grid_rect_t&, const std::vector<UNIT_ID>&, const std::vector<grid_rect_t>&) override {
    varune::battle::not_built_yet("interface_t", "play_singly");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr play_singly_effect(std::int32_t, const grid_rect_t&, UNIT_ID, const grid_rect_t&) override {
    varune::battle::not_built_yet("interface_t", "play_singly_effect");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr make_singly_at_unit(std::int32_t, UNIT_ID) override {
    varune::battle::not_built_yet("interface_t", "make_singly_at_unit");
    return std::make_shared<driver::dummy_t>();
  }
  // The base class play_effectinf_aimed arrives here with its pointers already turned into points
  // and with an empty cell list. An empty point list is accepted too.
  node_ptr play_effectinf(std::int32_t, const grid_rect_t&, std::int32_t, const std::vector<float_point_t>&, const std::vector<cell_t>&) override {
    varune::battle::not_built_yet("interface_t", "play_effectinf");
    return std::make_shared<driver::dummy_t>();
  }
  std::array<double, 4> effectinf_timing(std::int32_t, const grid_rect_t&, float_point_t) override {
    varune::battle::not_built_yet("interface_t", "effectinf_timing");
    // All four entries are 0.0 through value-initialization, whatever effect row is asked for.
    // Sums built on them add no delay: a start at 1.5 plus any entry stays 1.5.
    return {};
  }
  node_ptr show_popup_number(const grid_rect_t&, UNIT_ID, double, bool) override {
    varune::battle::not_built_yet("interface_t", "show_popup_number");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr show_popup_696(const grid_rect_t&, UNIT_ID, float) override {
    varune::battle::not_built_yet("interface_t", "show_popup_696");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr show_popup_697(const grid_rect_t&, UNIT_ID, bool) override {
    varune::battle::not_built_yet("interface_t", "show_popup_697");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr speak(UNIT_ID, std::int32_t, const reply_table_t&) override {
    varune::battle::not_built_yet("interface_t", "speak");
    return std::make_shared<driver::dummy_t>();
  }
  // The list is held by shared_ptr only for the length of the call. A caller that shares it
  // elsewhere keeps it intact.
  node_ptr speak_list(std::shared_ptr<voice_list_t>, const reply_table_t&) override {
    varune::battle::not_built_yet("interface_t", "speak_list");
    return std::make_shared<driver::dummy_t>();
  }
  // Despite the rvalue reference the list is not moved from, so the caller's object keeps its
  // contents and frees them itself.
  node_ptr speak_voices(voice_list_t&&, const reply_table_t&) override {
    varune::battle::not_built_yet("interface_t", "speak_voices");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr post_log(std::uint64_t, const basic_string_t<char>&) override {
    varune::battle::not_built_yet("interface_t", "post_log");
    return std::make_shared<driver::dummy_t>();
  }
  // The shared_ptr<bool> is not written through, so the flag keeps the value the caller gave it:
  // one that starts false stays false, and code that waits for a change must not rely on this
  // call.
  node_ptr show_log(std::uint64_t, const basic_string_t<char>&, std::weak_ptr<void>, std::shared_ptr<bool>) override {
    varune::battle::not_built_yet("interface_t", "show_log");
    return std::make_shared<driver::dummy_t>();
  }
  // The empty weak_ptr is expired from the start. Code that waits until the box is gone therefore
  // goes straight on.
  std::weak_ptr<const void> make_notice_msgbox(const basic_string_t<char>&) override {
    varune::battle::not_built_yet("interface_t", "make_notice_msgbox");
    return {};
  }
  // The std::function<void(bool)> is dropped uncalled, so neither true nor false is delivered. A
  // caller that only watches the returned handle sees it expired and moves on without an answer.
  std::weak_ptr<const void> make_query_msgbox(const basic_string_t<char>&, const basic_string_t<char>&,
                                              std::function<void(bool)>, bool) override {
    varune::battle::not_built_yet("interface_t", "make_query_msgbox");
    return {};
  }
  // Returns true without a report, unlike the methods around it, so polling it each frame adds
  // nothing to the log and never holds the caller back.
  bool commands_idle() override { return true; }
  // The answer is constant and does not look at blocking_. It remains true after a caller has
  // pushed onto the container from blocking_node, so it says nothing about that container's
  // contents.
  bool blocking_drained() override { return true; }
  // The values are not clamped or compared, so a current value above the maximum, a negative one
  // or a zero maximum all pass through without effect.
  node_ptr set_hp(double, double, bool) override {
    varune::battle::not_built_yet("interface_t", "set_hp");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr set_level(std::int32_t) override {
    varune::battle::not_built_yet("interface_t", "set_level");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr set_face(std::int32_t) override {
    varune::battle::not_built_yet("interface_t", "set_face");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr set_mp(std::int32_t, std::int32_t, bool) override {
    varune::battle::not_built_yet("interface_t", "set_mp");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr flash_mp_pip(std::int32_t) override {
    varune::battle::not_built_yet("interface_t", "flash_mp_pip");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr set_tp(UNIT_ID, std::int32_t, std::int32_t, bool) override {
    varune::battle::not_built_yet("interface_t", "set_tp");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr set_dp(std::int32_t, bool) override {
    varune::battle::not_built_yet("interface_t", "set_dp");
    return std::make_shared<driver::dummy_t>();
  }
  // The leading integers are not used as an index into anything, so no range applies to them here;
  // a negative value or one past the last valet is accepted.
  node_ptr update_valet(std::int32_t, std::int32_t, std::int32_t, double, double, valet_order_t, bool) override {
    varune::battle::not_built_yet("interface_t", "update_valet");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr set_valet_level(std::int32_t, std::int32_t) override {
    varune::battle::not_built_yet("interface_t", "set_valet_level");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr set_linked_valet_level(std::int32_t, std::int32_t) override {
    varune::battle::not_built_yet("interface_t", "set_linked_valet_level");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr set_valet_hp(std::int32_t, double, double, bool) override {
    varune::battle::not_built_yet("interface_t", "set_valet_hp");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr set_linked_valet_hp(std::int32_t, double, double, bool) override {
    varune::battle::not_built_yet("interface_t", "set_linked_valet_hp");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr relocate_valets() override {
    varune::battle::not_built_yet("interface_t", "relocate_valets");
    return std::make_shared<driver::dummy_t>();
  }
  // The shared_ptr is not handed to the node, so if the caller gave up its own reference, the
  // object is released around the time of the call instead of when the caption would end.
  node_ptr show_caption(const basic_string_t<char>&, std::shared_ptr<void>, std::int32_t) override {
    varune::battle::not_built_yet("interface_t", "show_caption");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr show_caption2(const basic_string_t<char>&, const basic_string_t<char>&, std::weak_ptr<void>) override {
    varune::battle::not_built_yet("interface_t", "show_caption2");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr show_scope(std::int32_t, std::weak_ptr<void>, bool) override {
    varune::battle::not_built_yet("interface_t", "show_scope");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr set_loss(bool, bool) override {
    varune::battle::not_built_yet("interface_t", "set_loss");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr set_darkness(std::int32_t, float) override {
    varune::battle::not_built_yet("interface_t", "set_darkness");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr set_miasma(std::int32_t, bool) override {
    varune::battle::not_built_yet("interface_t", "set_miasma");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr show_alert(bool) override {
    varune::battle::not_built_yet("interface_t", "show_alert");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr show_anacoustic(bool) override {
    varune::battle::not_built_yet("interface_t", "show_anacoustic");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr pop_item(std::int32_t, cell_t, std::int32_t) override {
    varune::battle::not_built_yet("interface_t", "pop_item");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr pop_exclamation(cell_t) override {
    varune::battle::not_built_yet("interface_t", "pop_exclamation");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr popup_kotodama(std::int32_t, cell_t) override {
    varune::battle::not_built_yet("interface_t", "popup_kotodama");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr popup_youkon(cell_t) override {
    varune::battle::not_built_yet("interface_t", "popup_youkon");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr popup_sprite(std::int32_t, cell_t) override {
    varune::battle::not_built_yet("interface_t", "popup_sprite");
    return std::make_shared<driver::dummy_t>();
  }
  // An empty list is not a special case and also gives a node.
  node_ptr touch_radar(const std::vector<std::int32_t>&) override {
    varune::battle::not_built_yet("interface_t", "touch_radar");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr reset_pings(std::int32_t) override {
    varune::battle::not_built_yet("interface_t", "reset_pings");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr music(std::int32_t) override {
    varune::battle::not_built_yet("interface_t", "music");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr milestone(std::int32_t, bool) override {
    varune::battle::not_built_yet("interface_t", "milestone");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr ignite(UNIT_ID, bool, bool) override {
    varune::battle::not_built_yet("interface_t", "ignite");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr play_motion_for(UNIT_ID, std::int32_t, double, std::shared_ptr<void>) override {
    varune::battle::not_built_yet("interface_t", "play_motion_for");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr hud_token(UNIT_ID, std::shared_ptr<void>) override {
    varune::battle::not_built_yet("interface_t", "hud_token");
    return std::make_shared<driver::dummy_t>();
  }
  // False is returned for every unit, even after show was called with true. Code that branches on
  // this takes its hidden-actor path throughout.
  bool actor_is_shown(UNIT_ID) override {
    varune::battle::not_built_yet("interface_t", "actor_is_shown");
    return false;
  }
  // No projection is done: every input point gives the same value-initialized result, so two
  // different points cannot be told apart by their screen positions.
  float_point_t project_to_screen(float_point_t, float) override {
    varune::battle::not_built_yet("interface_t", "project_to_screen");
    return {};
  }
  node_ptr unit_status_command(UNIT_ID) override {
    varune::battle::not_built_yet("interface_t", "unit_status_command");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr floor_opening_command() override {
    varune::battle::not_built_yet("interface_t", "floor_opening_command");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr presentation_order(std::int32_t, const grid_rect_t&) override {
    varune::battle::not_built_yet("interface_t", "presentation_order");
    return std::make_shared<driver::dummy_t>();
  }
  // There is no return value and neither cockpit_values_t is copied, so the caller's values need
  // to live only through this call.
  void setup_cockpit(UNIT_ID, std::int32_t, const cockpit_values_t&, const cockpit_values_t&, std::uint16_t) override {
    varune::battle::not_built_yet("interface_t", "setup_cockpit");
  }
  node_ptr show_floor_flags(std::uint32_t) override {
    varune::battle::not_built_yet("interface_t", "show_floor_flags");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr show_dungeon_floor_flag(bool) override {
    varune::battle::not_built_yet("interface_t", "show_dungeon_floor_flag");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr mp_gain_callback(std::int32_t) override {
    varune::battle::not_built_yet("interface_t", "mp_gain_callback");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr status_gauge(std::int32_t) override {
    varune::battle::not_built_yet("interface_t", "status_gauge");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr status_follow_up() override {
    varune::battle::not_built_yet("interface_t", "status_follow_up");
    return std::make_shared<driver::dummy_t>();
  }
  void prepare_actor(std::int32_t) override { varune::battle::not_built_yet("interface_t", "prepare_actor"); }
  node_ptr make_radar(std::int32_t) override {
    varune::battle::not_built_yet("interface_t", "make_radar");
    return std::make_shared<driver::dummy_t>();
  }
  // Leaves the vector exactly as it was, with no report. Entries already gathered by the caller
  // stay in place, so a list of two still has two.
  void append_backup_resources(std::vector<std::shared_ptr<void>>&) override {}
  // Returns a value-initialized state that does not reflect earlier camera calls. A caller that
  // saves it and later restores it does not get back the view it last asked for.
  camera_state_t camera_state() override {
    varune::battle::not_built_yet("interface_t", "camera_state");
    return {};
  }
  // Takes its target by value and its unit by id, and holds on to neither. The duration is
  // likewise unused, so zero is not a special case.
  node_ptr camera_look_over(std::array<float, 3>, UNIT_ID, double) override {
    varune::battle::not_built_yet("interface_t", "camera_look_over");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr camera_fov_over(float, double) override {
    varune::battle::not_built_yet("interface_t", "camera_fov_over");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr camera_angles_over(float, float, float, double, bool) override {
    varune::battle::not_built_yet("interface_t", "camera_angles_over");
    return std::make_shared<driver::dummy_t>();
  }
  node_ptr camera_projection_over(float, float, double) override {
    varune::battle::not_built_yet("interface_t", "camera_projection_over");
    return std::make_shared<driver::dummy_t>();
  }
  // The array is passed by reference only to avoid copying 26 floats; it is not read or kept.
  node_ptr focus_effect(std::weak_ptr<const void>, const std::array<float, 26>&, double, double) override {
    varune::battle::not_built_yet("interface_t", "focus_effect");
    return std::make_shared<driver::dummy_t>();
  }

 private:
  // Built by the default member initializer, so the container exists before main_node can be
  // called and its pointer is never null. The declared type is the concrete container_t, while
  // callers see only has_push_t.
  std::shared_ptr<driver::container_t> main_ = std::make_shared<driver::container_t>(-2147483645);
  // The constructor argument is one lower than the one given to main_, so the two containers are
  // created with distinct values: -2147483646 here against -2147483645 there.
  std::shared_ptr<driver::container_t> blocking_ = std::make_shared<driver::container_t>(-2147483646);
};

// Holds the one maker shared by the whole program. As a function-local static it is constructed on
// first use, so install_presentation_maker also works from another file's static initializer. It
// starts out empty. Only its construction is guarded against concurrent threads; reading and
// assigning it are not synchronized, so install it before other threads ask for a presentation.
presentation_maker_t& installed_maker() {
  static presentation_maker_t maker;
  return maker;
}

}  // namespace detail_facade_stub

// Replaces the maker from any earlier call, so the last one installed wins. Passing an empty maker
// returns make_presentation to the stub.
void install_presentation_maker(presentation_maker_t maker) {
  detail_facade_stub::installed_maker() = std::move(maker);
}

// A maker must not call this function itself: it is still installed, so the call would come back
// to it without end. To build on the stub it can call make_stub_presentation or
// make_stub_operations, which do not consult the maker.
std::unique_ptr<interface_t> make_presentation(const presentation_setup_t& setup) {
  // The test comes first because an empty maker cannot be called. Its result is returned
  // unexamined, so a maker that yields null gives the caller null and does not fall back to the
  // stub.
  if (detail_facade_stub::installed_maker()) return detail_facade_stub::installed_maker()(setup);
  return make_stub_presentation(setup);
}

// The setup is not read, so every setup gives an equivalent stub with its own two empty
// containers.
std::unique_ptr<interface_t> make_stub_presentation(const presentation_setup_t&) {
  // Reports "make_presentation" rather than this function's own name, so the log shows the
  // fallback under the name callers use. The same text appears when this function is called
  // directly.
  varune::battle::not_built_yet("interface_t", "make_presentation");
  return make_stub_operations();
}

// Builds the stub without a report of its own, which suits a caller that wants it on purpose. Each
// call gives a separate object that the caller solely owns, and nodes pushed onto one stub's
// timelines do not show up in another's.
std::unique_ptr<interface_t> make_stub_operations() {
  return std::make_unique<detail_facade_stub::stub_presentation_t>();
}

}  // namespace varune::Interface
