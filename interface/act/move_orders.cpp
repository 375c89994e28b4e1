/*
 * Builds the command chains for a step, a run on the spot and an instant placement. A step gets
 * its length from step_duration, which reads and updates the shared movement rhythm, so it has to
 * be called once per order and in sequence. Ends are signalled through tokens: one command watches
 * a weak pointer while a callback elsewhere in the chain holds the strong one.
 */
#include "interface/act/move_orders.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "interface/act/busy_chain.h"

namespace varune::battle::act {

namespace detail_move_orders {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kDefaultStep = 0.25;
constexpr double kOffRhythm = 0.9999;
constexpr double kSpeedFast = 0.49;
constexpr double kSpeedFastest = 0.3233333333333333;
constexpr double kStillRest = 0.27499999999999997;
constexpr std::int32_t kMotionRun = 109;
// The largest single-precision value, as a double: the landing has no end
// of its own.
constexpr double kLandForever = 3.4028234663852886e38;

}  // namespace detail_move_orders

double step_duration(const move_t& order, std::int32_t& rhythm) {
  using namespace detail_move_orders;
  const bool diag = (order.direction & 1) != 0;
  double t;
  if (!std::isnan(order.seconds)) {
    t = diag ? order.seconds / kSqrt2 : order.seconds;
  } else {
    // The rhythm is 1 after a diagonal rhythm step and -1 after a straight one; 0 leaves the
    // default. A step outside the rhythm whose kind differs is scaled: straight against diagonal
    // gives 0.25 * 1.4142 = 0.3536 s, diagonal against straight 0.1768 s, before speed and
    // shortening.
    if (!order.rhythm && rhythm != 0 && (rhythm > 0) != diag) {
      t = diag ? kDefaultStep / kSqrt2 : kDefaultStep * kSqrt2;
    } else {
      t = kDefaultStep;
    }
    if (order.speed == 1) t *= kSpeedFast;
    if (order.speed == 2) t *= kSpeedFastest;
  }
  if (order.rhythm) {
    rhythm = diag ? 1 : -1;
  } else {
    t *= kOffRhythm;
  }
  return t;
}

// Lengths of 0.3, 0.6 and 1.0 give 0.3, 0.375 and 0.5.
double still_duration(double length) { return std::min(length, std::max(0.375, 0.5 * length)); }

void play_move(play_context_t& ctx, move_t& order) {
  if (!ctx.interface) return;
  Interface::interface_t& iface = *ctx.interface;
  node_ptr pred = busy_move_predecessor(ctx, order.unit);
  const double t = step_duration(order, move_rhythm());
  std::shared_ptr<int> token;
  if (order.hold) {
    token = std::make_shared<int>(0);
    // "hold_battle"
    pred = pred->push(iface.block_fast_forward(std::weak_ptr<const void>(token)));
  }
  // "camera_follow"
  if (order.follow_unit != 0) pred = pred->push(iface.make_focus_callback(order.follow_unit));
  // "turn"
  node_ptr turned = pred->push(iface.face(order.unit, static_cast<std::uint32_t>(order.direction), false, false));
  node_ptr ran = turned->push(iface.run(order.unit, order.to, t));
  // The callback takes over the strong reference; without it the token would expire when this
  // function returns, and the block would watch nothing.
  if (token) ran->push(iface.make_callback(std::shared_ptr<void>(std::move(token))));
}

void play_still(play_context_t& ctx, still_t& order) {
  using namespace detail_move_orders;
  if (!ctx.interface) return;
  Interface::interface_t& iface = *ctx.interface;
  auto run_token = std::make_shared<int>(0);
  auto done_token = std::make_shared<int>(0);
  const double length = iface.actor_motion_length(order.unit, basic_string_t<char>("RUN2"));
  node_ptr pred = busy_move_predecessor(ctx, order.unit);
  if (order.direction != -1) {
    pred = pred->push(iface.face(order.unit, static_cast<std::uint32_t>(order.direction), false, false));
  }
  // The weak keys must be taken before the tokens are moved out; made afterwards they would be
  // empty from the start.
  std::weak_ptr<void> run_key = run_token;
  std::weak_ptr<const void> done_key = done_token;
  pred->push(iface.make_callback(std::shared_ptr<void>(std::move(done_token))));
  pred->push(iface.play_motion(order.unit, kMotionRun, run_key, nullptr));
  pred->push(iface.make_wait_time(kStillRest));
  // The run lasts `d` from the moment the predecessor (and the turn) ran.
  node_ptr w = iface.main_node()->push(iface.make_wait_watch(done_key));
  node_ptr w2 = w->push(iface.make_wait_time(still_duration(std::isnan(length) ? 0.0 : length)));
  w2->push(iface.make_callback(std::shared_ptr<void>(std::move(run_token))));
}

push_ptr imm_move_body(Interface::interface_t& iface, const push_ptr& pred, const imm_move_t& order) {
  node_ptr turned = pred->push(iface.face(order.moved_unit, static_cast<std::uint32_t>(order.direction), false, false));
  // "place"
  node_ptr placed = turned->push(iface.place_at_cell(order.moved_unit, order.to));
  placed->push(iface.subside(order.moved_unit, detail_move_orders::kLandForever));
  // Returning the incoming node leaves the three commands as a side branch, so what the caller
  // chains next does not wait for the landing.
  return pred;
}

}  // namespace varune::battle::act
