// What the battle scene shows of the pointer and the facing: the hover
// with its highlight and pointer mark, the turn-mode arrows (shown while
// the turn binding is held and the player is in control, rebuilt after
// every turn) and the delayed facing mark; and the movement and facing
// decoders that turn keys and the mouse into the player's next move.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "battle/logic/reach.h"
#include "battle/step/steps.h"
#include "battle/main/main.h"
#include "battle/main/utility.h"
#include "battle/step/geometry.h"
#include "battle/unit/unit.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "stratum/grid.h"

namespace varune::battle {

namespace detail_pointer_input {

// Both nodes for the player's rectangle and facing (none without a player
// or a presentation).
void make_arrow_nodes(main_t& scene, turn_arrows_t& arrows) {
  arrows.arrows.reset();
  arrows.facing.reset();
  const std::shared_ptr<unit::unit_t> player = scene.system->active_player();
  if (!player || !scene.presentation) return;
  const unit::area_t& a = player->has_area_t::area;
  arrows.arrows = scene.presentation->make_turn_arrows({a.x0, a.y0, a.x1, a.y1});
  arrows.facing = scene.presentation->make_facing_arrow({a.x0, a.y0}, player->dir);
}

constexpr double kClickMargin = 0.05;
constexpr double kLatchSeconds = 0.3;
constexpr double kTurnPause = 0.1;
constexpr double kFacingMarkDelay = 0.1;
constexpr std::uint32_t kFacingMarkColour = 0xFFFFD680u;
constexpr condition_id kNoAutoTurn = 0x24000006;
constexpr std::int32_t kSeesHidden = 133;
// Keyboard and pad, as the binding tests number them.
constexpr int kDevices[2] = {1, 2};


// Odd indexes are the diagonals. -1 is odd too, so callers must rule out a missing direction
// first.
bool diagonal(std::int32_t d) { return (d & 1) != 0; }

// The size is kept, so a player larger than one cell still overlaps the result: {0, 0, 2, 2} moved
// by (1, 0) is {1, 0, 3, 2}. Searches over it have to skip the player.
stratum::cell_rect_t shifted(const unit::area_t& a, std::int32_t d) {
  const stratum::int_point_t o = stratum::dir_offset(d);
  return {a.x0 + o.x, a.y0 + o.y, a.x1 + o.x, a.y1 + o.y};
}

// The eight-way direction from one rectangle's centre to another's.
std::int32_t direction_between(const stratum::cell_rect_t& from, const stratum::cell_rect_t& to) {
  // The sum of two edges is twice the centre, which avoids halves and keeps the ratio of dx to dy.
  // From {0, 0, 1, 1} to {2, 0, 4, 2} this gives dx = 6 - 1 = 5 and dy = 2 - 1 = 1.
  const auto dx = static_cast<float>((to.x0 + to.x1) - (from.x0 + from.x1));
  const auto dy = static_cast<float>((to.y0 + to.y1) - (from.y0 + from.y1));
  return step::direction_index_of(dx, dy);
}

// The step toward a click or the held pointer: its own direction when the
// player may step there. A point farther than the next cell follows the
// floor round a wall: the slide that the pointer's angle leans to (a
// quarter turn at a corridor's bend), else a neighbouring direction
// (clockwise first).
std::int32_t click_step_direction(const unit::unit_t& player, std::int32_t d, float distance, float angle) {
  if (d < 0 || d > 7) return -1;
  if (logic::area_in_direction(player, d, 0)) return d;
  // The limit lies just above 1.41, the distance between the centres of two diagonal neighbours.
  // The negated test also turns a NaN distance into -1.
  if (!(distance > 1.5f)) return -1;
  if (const std::int32_t slid = logic::slide_step_direction(player, d, angle); slid != -1) return slid;
  // Adding 7 modulo 8 is one step back without a negative index: d = 0 tries 1 and then 7, d = 7
  // tries 0 and then 6.
  for (const std::int32_t turn : {1, 7}) {
    const std::int32_t n = (d + turn) % 8;
    if (logic::area_in_direction(player, n, 0)) return n;
  }
  return -1;
}

// A unit other than the player on the cells next to it in the direction,
// when the player sees it (shown, or the player sees hidden units).
std::shared_ptr<unit::unit_t> visible_unit_next_to(const system_t& system, const unit::unit_t& player,
                                                   std::int32_t d) {
  if (d < 0 || d > 7) return nullptr;
  const stratum::cell_rect_t next = shifted(player.has_area_t::area, d);
  const bool sees_all = player.has_passive(kSeesHidden);
  for (const auto& [id, object] : system.units) {
    auto unit = std::dynamic_pointer_cast<unit::unit_t>(object);
    if (!unit || unit.get() == &player) continue;
    const unit::area_t& a = unit->has_area_t::area;
    // The rectangles are half open, so a shared edge is no overlap: a unit on x 2 to 3 does not
    // touch cells on x 1 to 2.
    if (!(a.x0 < next.x1 && next.x0 < a.x1 && a.y0 < next.y1 && next.y0 < a.y1)) continue;
    // A unit with a view token is passed over unless the player has passive 133. The search goes
    // on after it, so a visible unit on the same cells is still found.
    if (!unit->view_token || sees_all) return unit;
  }
  return nullptr;
}

// The first unit within the reach kind in the direction, searched with the
// player's facing margin.
std::shared_ptr<unit::unit_t> unit_in_reach(const unit::unit_t& player, std::int32_t kind, std::int32_t d) {
  ++main_test_hooks().unit_searches;
  const reach_flags_t flags = facing_reach_flags(player);
  const logic::margin_t margin{flags.value, flags.blocked};
  return logic::find_skill_target(player, kind, d, &margin);
}

// The repeat wait of a held click or button: five frame steps with the
// repeat setting 0 and `slow`, else one.
double repeat_wait(const frame_input_t& frame, bool slow) {
  // With a frame time of 0.02 the slow wait is 0.05 + 5 * 0.02 = 0.15 s and the other one 0.05 +
  // 0.02 = 0.07 s.
  const double k = click_repeat_setting == 0 && slow ? 5.0 : 1.0;
  return kClickMargin + k * frame.frame_time;
}

}  // namespace detail_pointer_input

// One state for the whole program, not one per scene, which carries click and hold timing from
// frame to frame. A time of 0.0 in it means that the wait has not been started.
click_state_t& click_state() {
  static click_state_t state;
  return state;
}

reach_flags_t facing_reach_flags(const unit::unit_t& unit) {
  const unit::area_t& a = unit.has_area_t::area;
  // Only the corner cell x0, y0 is tested for being blocked, whatever the size of the unit.
  return {unit.count_limit().count, logic::cell_is_blocked(unit.system, {a.x0, a.y0})};
}

// Derives the hover rectangle from the picked cell: the player's own, else that of a unit in
// reach, else none. The work is done only when the cell changes, so code that moves or turns the
// player sets last_x to kNoCell to have the search repeated.
void main_t::update_hover() {
  if (!pointer_manager().active) {
    hover.valid = false;
    return;
  }
  if (!pick || (pick->cell_x == hover.last_x && pick->cell_y == hover.last_y)) return;
  hover.last_x = pick->cell_x;
  hover.last_y = pick->cell_y;
  const std::shared_ptr<unit::unit_t> player = system->active_player();
  if (!player) {
    hover.valid = false;
    return;
  }
  const unit::area_t& a = player->has_area_t::area;
  if (pick->cell_x >= a.x0 && pick->cell_x < a.x1 && pick->cell_y >= a.y0 && pick->cell_y < a.y1) {
    hover.valid = true;
    hover.own = true;
    hover.x0 = a.x0;
    hover.y0 = a.y0;
    hover.x1 = a.x1;
    hover.y1 = a.y1;
    return;
  }
  // The unit under the pointer that the player's action reaches from
  // where the player stands.
  ++main_test_hooks().unit_searches;
  const reach_flags_t flags = facing_reach_flags(*player);
  const logic::margin_t margin{flags.value, flags.blocked};
  const std::shared_ptr<unit::unit_t> target = logic::find_unit_at_point(
      *player, {pick->cell_x, pick->cell_y}, logic::attack_range_cells_all(*player), &margin, 1);
  if (!target) {
    // Only valid is cleared; own and the rectangle keep their earlier values, so readers must test
    // valid first.
    hover.valid = false;
    return;
  }
  const unit::area_t& t = target->has_area_t::area;
  hover.valid = true;
  hover.own = false;
  hover.x0 = t.x0;
  hover.y0 = t.y0;
  hover.x1 = t.x1;
  hover.y1 = t.y1;
}

// Works through the value of due: 0.0 is idle, a normal time is the delay still running, and
// DBL_MAX means the present facing is settled. A facing other than the last one handled skips the
// delay.
void main_t::update_facing_mark(bool hide) {
  using namespace detail_pointer_input;
  if (hide) {
    if (facing_mark.due != 0.0) {
      facing_mark.due = 0.0;
      facing_mark.mark.reset();
    }
    return;
  }
  const double now = GetSeconds();
  if (facing_mark.due == 0.0) {
    facing_mark.due = now + kFacingMarkDelay;
    // 0.0 is reserved for idle, so a sum of exactly 0.0 is replaced by the smallest positive
    // double.
    if (facing_mark.due == 0.0) facing_mark.due = std::numeric_limits<double>::denorm_min();
  }
  const std::shared_ptr<unit::unit_t> player = system->active_player();
  if (!player || (player->dir == facing_mark.facing && !(now > facing_mark.due))) return;
  facing_mark.facing = player->dir;
  // No time is greater than DBL_MAX, so nothing is rebuilt until the facing changes or a hide sets
  // due back to 0.0. It is set before the target test, so a facing without a target is settled
  // too.
  facing_mark.due = DBL_MAX;
  if (!unit_in_reach(*player, 8, player->dir)) {
    facing_mark.mark.reset();
    return;
  }
  std::vector<Interface::cell_t> cells;
  for (const stratum::int_point_t& p : logic::attack_range_cells(*player, player->dir)) cells.push_back({p.x, p.y});
  facing_mark.mark = presentation ? presentation->make_area_mark(cells, kFacingMarkColour) : nullptr;
}

// ---- movement and facing input ----

bool main_t::click_context(const frame_input_t& frame, bool allowed) {
  using namespace detail_pointer_input;
  // This return leaves the click state untouched, while a frame without a click, handled below,
  // clears both waits so that the next click starts afresh.
  if (!allowed || !can_command()) return false;
  click_state_t& state = click_state();
  if (frame.click.kind == 0 || frame.click.direction == -1) {
    state.repeat_time = 0.0;
    state.first_due = 0.0;
    return false;
  }
  // Set once per run of click frames, so later frames do not push it back. decode_move_command
  // needs a time past it, which keeps a click from acting at the moment it is first seen.
  if (state.first_due == 0.0) state.first_due = GetSeconds() + repeat_wait(frame, held_key_down());
  state.click = frame.click;
  state.armed = true;
  return true;
}

void main_t::arm_click_repeat(const frame_input_t& frame) {
  using namespace detail_pointer_input;
  click_state_t& state = click_state();
  state.armed = false;
  const double now = GetSeconds();
  if (state.repeat_time == 0.0) state.repeat_time = now;
  // With a held key each step moves the time on by one wait. Without one it stays at the first
  // step's time, so a click in the next frame can act at once.
  if (held_key_down()) state.repeat_time = now + repeat_wait(frame, can_command());
}

std::int32_t main_t::take_click_direction(const click_record_t& click, bool allow_straight) {
  using namespace detail_pointer_input;
  if (click.kind == 0 || click.direction == -1) return -1;
  // Clicks of kind 2 skip the pause; others must come more than 0.1 s after the last move or turn.
  if (click.kind != 2 && !(GetSeconds() > last_move_time + kTurnPause)) return -1;
  if (!allow_straight && diagonal_only && !diagonal(click.direction)) return -1;
  // Reached only when a direction is handed out, so a refused click is not consumed here.
  pointer_manager().consume_click();
  hover.last_x = pointer_pick_t::kNoCell;
  return click.direction;
}

// Turns keys and mouse into at most one command: kind 1 steps, 2 stays and 3 walks on. The order
// of the branches is their priority: confirm, stay keys, floor click, latched press, held button.
// A call uses up latches and clicks, so a second call in the same frame can give another result.
main_t::move_command_t main_t::decode_move_command(frame_input_t& frame) {
  using namespace detail_pointer_input;
  click_state_t& clicks = click_state();
  // 1, 2.
  if (!mouse_down(0)) clicks.hold_start = 0.0;
  // Returns before the latches are touched, so a press latched just before control comes back can
  // still count within its 0.3 s.
  if (!(in_control && result_open && frame.unconsumed)) return {};
  // Runs ahead of the key tests because it also stores the click and starts its wait, which must
  // happen even when a key decides the command.
  const bool clicked = click_context(frame, !turn_mode);
  // 3.
  const bool overlay = system->debug && system->debug->text_shown();
  // While the debug text is up the binding tests get a false enable; the mouse branches do not use
  // it.
  const data::input_enable_t enable(!overlay);
  const double now = GetSeconds();
  // 4. Confirm: stay when the act binding is down on a device without its
  // own stay binding, else walk on.
  const bool latched = now - confirm_latch.time <= kLatchSeconds && confirm_latch.fired != 0;
  // Cleared whether or not the press was recent enough, so one press confirms at most once.
  confirm_latch.fired = confirm_latch.shared = 0;
  if (latched || key_config->action2.binding_down_any(enable)) {
    for (const int kind : kDevices) {
      if (key_config->action4.code(kind) != 0) continue;
      const bool act = key_config->action1.binding_down(kind, enable);
      if (key_config->action3.binding_down(kind, enable, act)) return {2, -1};
    }
    return {3, -1};
  }
  // 5.
  for (const int kind : kDevices) {
    if (key_config->action4.code(kind) != 0 && key_config->action4.binding_down(kind, enable)) return {2, -1};
  }
  const std::shared_ptr<unit::unit_t> player = system->active_player();
  // 6. A floor click.
  if (!turn_mode && clicked && now > clicks.first_due && now > clicks.repeat_time && player) {
    const click_record_t& click = clicks.click;
    const float angle = pick ? pick->angle : pointer_pick_t::kNaN;
    const std::int32_t d = click_step_direction(*player, click.direction, click.distance, angle);
    if (d != -1 && (!diagonal_only || diagonal(d))) {
      pointer_manager().consume_click();
      hover.last_x = pointer_pick_t::kNoCell;
      arm_click_repeat(frame);
      return {1, d};
    }
    // Reached when no step is possible or the diagonal rule refuses it. A visible unit there makes
    // the click a stay in its direction; a hidden one is treated like empty cells.
    if (visible_unit_next_to(*system, *player, click.direction)) {
      for (const int kind : kDevices) {
        key_config->action3.set_overlap_states(kind, 2);
        key_config->action1.set_overlap_states(kind, 2);
      }
      pointer_manager().consume_click();
      walk_plan.reset();
      hover.last_x = pointer_pick_t::kNoCell;
      return {2, click.direction};
    }
    // The click is kept but not consumed, so decode_facing can still turn the player toward it.
    if (!diagonal_only || diagonal(click.direction)) walk_plan = std::make_unique<click_record_t>(click);
  }
  // 7. A latched press on the floor turns the player toward it.
  const bool latch_fresh = now - pointer_latch.time <= kLatchSeconds;
  const std::int32_t latched_cell = pointer_latch.cell;
  // Taken out at once, so a press that is too old or does not fit the conditions below is dropped
  // and not tried again.
  pointer_latch.cell = -1;
  if (latch_fresh && latched_cell != -1 && (last_step_kind == 0 || last_step_kind == 3) && player && pick &&
      ((hover.valid && !hover.own) || (turn_mode && !hover.valid))) {
    const unit::area_t& a = player->has_area_t::area;
    const stratum::cell_rect_t own{a.x0, a.y0, a.x1, a.y1};
    const stratum::cell_rect_t hovered{hover.x0, hover.y0, hover.x1, hover.y1};
    bool aimed = false;
    stratum::cell_rect_t aim{};
    // A highlighted target is aimed at by its whole rectangle, so the turn goes to its centre.
    // Otherwise the single picked cell serves, provided the button is still down or the pointer is
    // still on the latched cell.
    if (!hover.no_target && !hover.highlights.empty() && !(hovered == own)) {
      aim = hovered;
      aimed = true;
    } else if (mouse_down(0) || stratum::to_grid_no({pick->cell_x, pick->cell_y}) == latched_cell) {
      aim = {pick->cell_x, pick->cell_y, pick->cell_x + 1, pick->cell_y + 1};
      aimed = true;
    }
    if (aimed) {
      // The walk-on command is returned even when no direction comes out and the player does not
      // turn.
      if (const std::int32_t d = direction_between(own, aim); d != -1) turn_player(d, true);
      return {3, -1};
    }
  }
  // 8. The held left button.
  if (!mouse_down(0)) {
    // Letting go ends the hold; 0 lets the next press start any kind of command.
    last_step_kind = 0;
    return {};
  }
  // A hold can begin only with a fresh press, so a button that was already down does not start a
  // walk. With a non-zero last kind the hold simply goes on.
  if (last_step_kind == 0 && !(pick && pick->pointer_input != 0 && mouse_pressed(0))) return {};
  if (!player || !pick) return {};
  // A hold keeps to the kind it began with: one that started as steps (1) gives neither a walk-on
  // when the right button joins in nor a stay when the pointer crosses the player.
  if (mouse_down(1)) return last_step_kind == 0 || last_step_kind == 3 ? move_command_t{3, -1} : move_command_t{};
  if (hover.valid && hover.own) {
    return last_step_kind == 0 || last_step_kind == 2 ? move_command_t{2, -1} : move_command_t{};
  }
  const std::int32_t d = pick->direction;
  if (d == -1 || turn_mode || !(now > clicks.hold_start)) return {};
  if (last_step_kind == 0 || last_step_kind == 1 || last_step_kind == 5) {
    const float distance = std::hypot(pick->offset_x, pick->offset_z);
    const std::int32_t step = click_step_direction(*player, d, distance, pick->angle);
    if (step != -1 && (!diagonal_only || diagonal(step))) {
      pointer_manager().prune_holds();
      // Set once per hold: the first step goes at once, the second waits for this time, and later
      // ones pass the test above without a further wait.
      if (clicks.hold_start == 0.0) clicks.hold_start = now + repeat_wait(frame, can_command());
      return {1, step};
    }
  }
  // Performing an action sets the last kind to 4, so keeping the button down afterwards does not
  // also set off a stay against a unit in the way.
  if (last_step_kind != 3 && last_step_kind != 4 && visible_unit_next_to(*system, *player, d)) return {2, -1};
  return {};
}

// Finds a turn for the player from a click, then from the turn request, then from pointer
// movement. The second value of the result is true only for a turn by pointer movement.
main_t::facing_command_t main_t::decode_facing(frame_input_t& frame) {
  using namespace detail_pointer_input;
  // 1.
  const data::press_t request = turn_request;
  // The request is taken before the control test, so one made while the player is not in control
  // is dropped and does not fire later.
  turn_request = {};
  const float last_x = hover.saved_x, last_y = hover.saved_y;
  if (pick) {
    hover.saved_x = pick->screen_x;
    hover.saved_y = pick->screen_y;
  }
  // 2.
  if (!(in_control && result_open)) return {};
  // 3. A click.
  if (frame.unconsumed) {
    std::int32_t d = -1;
    if (turn_mode) {
      d = take_click_direction(frame.click, false);
      if (d != -1) walk_plan.reset();
    } else {
      if (walk_plan) {
        // Moved out of the member, so a plan is tried once and is gone even if the direction is
        // refused. The scene's own click is the fallback and may be straight even in diagonal-only
        // mode.
        const std::unique_ptr<click_record_t> plan = std::move(walk_plan);
        d = take_click_direction(*plan, false);
      }
      if (d == -1) d = take_click_direction(system->input_click, true);
    }
    if (d != -1) return {d, false};
  }
  // 4. The automatic turn toward a target.
  const std::shared_ptr<unit::unit_t> player = system->active_player();
  if (request.fired && player && !player->find_int_record(kNoAutoTurn)) {
    const unit::area_t& a = player->has_area_t::area;
    // The first reach kind with a target in some direction decides, and the later kinds are not
    // searched.
    for (const std::int32_t kind : {8, 7, 1}) {
      std::int32_t first = -1, nearest = -1, found = 0;
      double best = 0.0;
      for (std::int32_t i = 0; i < 8; ++i) {
        // Starts one past the present facing and ends with it, so repeated requests go round the
        // targets. Facing 2 with targets at 2 and 5 picks 5; from there the order 6, 7, 0, 1, 2
        // leads back to 2.
        const std::int32_t d = (player->dir + 1 + i) % 8;
        const std::shared_ptr<unit::unit_t> target = unit_in_reach(*player, kind, d);
        if (!target) continue;
        ++found;
        if (first == -1) first = d;
        const stratum::cell_rect_t next = shifted(a, d);
        const unit::area_t& t = target->has_area_t::area;
        // Measured from the cells next to the player in direction d, not from the player's own
        // centre.
        const double dx = 0.5 * ((t.x0 + t.x1) - (next.x0 + next.x1));
        const double dy = 0.5 * ((t.y0 + t.y1) - (next.y0 + next.y1));
        const double distance = std::sqrt(dx * dx + dy * dy);
        // The strict comparison leaves a tie with the direction that was tried earlier.
        if (nearest == -1 || distance < best) {
          nearest = d;
          best = distance;
        }
      }
      if (first == -1) continue;
      pointer_manager().consume_click();
      hover.last_x = pointer_pick_t::kNoCell;
      // With targets all round, first would merely be the next index, so the nearest is taken
      // instead.
      return {found == 8 ? nearest : first, false};
    }
  }
  // 5. Hovering around the player.
  if (pick && pick->direction != -1 && (pick->screen_x != last_x || pick->screen_y != last_y) &&
      pointer_manager().moved && hover.no_target && (!diagonal_only || diagonal(pick->direction))) {
    // The no_target test above leaves hovered targets to update_highlight, which does its own
    // turning.
    return {pick->direction, true};
  }
  return {};
}

// Rebuilds the highlight nodes on each call. no_target stays true unless a rectangle other than
// the player's is hovered and gives a direction; the two decoders read it to tell aiming at a
// target from pointing at the floor.
void main_t::update_highlight() {
  hover.no_target = true;
  hover.highlights.clear();
  if (!(in_control && result_open && hover.valid)) return;
  if (presentation) hover.highlights.push_back(presentation->make_hover_highlight({hover.x0, hover.y0, hover.x1, hover.y1}));
  const std::shared_ptr<unit::unit_t> player = system->active_player();
  if (player) {
    const unit::area_t& a = player->has_area_t::area;
    if (a.x0 != hover.x0 || a.y0 != hover.y0 || a.x1 != hover.x1 || a.y1 != hover.y1) {
      // From centre to centre, in half cells.
      const auto dx = static_cast<float>((hover.x0 + hover.x1) - (a.x0 + a.x1));
      const auto dy = static_cast<float>((hover.y0 + hover.y1) - (a.y0 + a.y1));
      const std::int32_t direction = step::direction_index_of(dx, dy);
      if (direction != -1) {
        // turn_player saves the pointer point, so a pointer at rest on a target turns the player
        // once and not on every call.
        if (pick && (pick->screen_x != hover.saved_x || pick->screen_y != hover.saved_y)) turn_player(direction, true);
        hover.no_target = false;
        if (presentation) hover.highlights.push_back(presentation->make_pointer_mark(3));
        return;
      }
    }
  }
  // Mark 2 is for the player's own rectangle, a missing player or a direction of -1.
  if (presentation) hover.highlights.push_back(presentation->make_pointer_mark(2));
}

void main_t::update_turn_arrows() {
  if (!(in_control && result_open && turn_mode)) {
    turn_arrows.reset();
    return;
  }
  // Existing arrows are kept while turn mode lasts, so a change of facing shows only through
  // refresh_turn_arrows.
  if (turn_arrows) return;
  turn_arrows = std::make_unique<turn_arrows_t>();
  detail_pointer_input::make_arrow_nodes(*this, *turn_arrows);
}

void main_t::refresh_turn_arrows() {
  // Without arrows this does nothing, so turn_player can call it outside turn mode as well.
  if (turn_arrows) detail_pointer_input::make_arrow_nodes(*this, *turn_arrows);
}

}  // namespace varune::battle
