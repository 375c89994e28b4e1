#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/visitor.h"
#include "battle/records/decision_serial.h"
#include "battle/ports/presentation_link.h"
#include "interface/act/order_link.h"
#include "interface/act/play_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/golden.h"
#include "tests/support/rec_presentation.h"

namespace VARUNE_TEST_NS {

namespace va = varune::battle::act;
namespace vi = varune::Interface;
using testsupport::rec_presentation_t;

// 1/64 s steps: summed step times are exact.
constexpr double kStep = 1.0 / 64.0;

void run_steps(rec_presentation_t& rec, int steps) {
  for (int i = 0; i < steps; ++i) rec.drive(kStep);
}

// The start time of the first call with that label and arguments (part of
// them), or -2 when there is none.
double started(const rec_presentation_t& rec, const std::string& label, const std::string& args = "") {
  for (const auto& call : rec.calls) {
    if (call.label == label && call.args.find(args) != std::string::npos) return call.ran ? call.started_at : -1.0;
  }
  return -2.0;
}

// A probe body: a sound named after the order, pushed after the predecessor.
va::body_t probe(const char* name) {
  return [name](vi::interface_t& iface, const va::push_ptr& pred) -> va::push_ptr {
    return pred->push(iface.sound(name, 1.0f));
  };
}

// A command of the unit that starts at `at` seconds in the main (or the
// blocking) timeline.
void queue_unit_command(rec_presentation_t& rec, vi::UNIT_ID unit, double at, bool blocking = false) {
  auto root = blocking ? rec.blocking_node() : rec.main_node();
  root->push(rec.make_wait_time(at))->push(rec.face(unit, 2, false, false));
}

std::shared_ptr<va::on_enemy_t> order_for(vi::UNIT_ID unit, bool follow_chain, bool wait_idle, int lane = 2) {
  auto order = std::make_shared<va::on_enemy_t>(lane);
  order->unit = unit;
  order->follow_chain = follow_chain;
  order->wait_idle = wait_idle;
  return order;
}

TEST(OrderTiming, WaitsStartTheirSuccessorOnTheStepTheirTimeIsReached) {
  rec_presentation_t rec;
  auto wait = rec.main_node()->push(rec.make_wait_time(0.5));
  wait->push(rec.play_singly_effect(46, {3, 4, 4, 5}, 7, {5, 5, 6, 6}));
  auto chain = rec.main_node()->push(rec.make_wait_time(0.25));
  chain->push(rec.sound("chain", 1.0f));
  rec.watch_chain(chain)->push(rec.sound("after_chain", 1.0f));
  run_steps(rec, 31);
  EXPECT_EQ(started(rec, "play_singly_effect"), -1.0);
  run_steps(rec, 1);
  EXPECT_EQ(started(rec, "play_singly_effect"), 0.5);
  EXPECT_EQ(started(rec, "sound", "chain\""), 0.25);
  // watch_chain: on the step after the chain ran.
  EXPECT_EQ(started(rec, "sound", "after_chain"), 0.25 + kStep);
  EXPECT_TRUE(testsupport::MatchesGoldenText("order_start_times", rec.trace()));
}

// The predecessor choice, one row per case: what is queued, the order, and
// when its body's first command starts.
TEST(OrderTiming, PredecessorChoice) {
  struct case_t {
    const char* name;
    bool queue_main;      // unit 7 has a command at 0.5 in the main timeline
    bool queue_blocking;  // ... in the blocking timeline
    vi::UNIT_ID unit;
    std::vector<vi::UNIT_ID> units;
    bool wait_idle;
    int lane;
    double expected;
  };
  // A join after queued commands ends on the step after the last of them; a
  // wait for a token ends on the step after the token went.
  const case_t cases[] = {
      // Without units: after everything queued so far, or after the main node.
      {"no unit, no wait", true, false, 0, {}, false, 2, 0.5 + kStep},
      {"no unit, wait", true, false, 0, {}, true, 2, 0.0},
      // The units' last commands in the main timeline (nothing queued: the
      // first step).
      {"unit, no wait", true, false, 7, {}, false, 2, 0.5 + kStep},
      {"units, no wait", true, false, 0, {8, 7}, false, 2, 0.5 + kStep},
      {"other unit, no wait", true, false, 8, {}, false, 2, kStep},
      {"unit, no wait, blocking only", false, true, 7, {}, false, 1, kStep},
      // The wait path: the token goes after the actor's last command in the
      // lane's timeline (the blocking one is driven first, its join a step
      // later); the order starts on the step after.
      {"unit, wait, lane 2", true, false, 7, {}, true, 2, 0.5 + kStep},
      {"units, wait, lane 2", true, false, 0, {8, 7}, true, 2, 0.5 + kStep},
      {"unit, wait, lane 2 ignores the blocking timeline", false, true, 7, {}, true, 2, 2 * kStep},
      {"unit, wait, lane 1 searches the blocking timeline", false, true, 7, {}, true, 1, 0.5 + 2 * kStep},
      {"units, wait, lane 1", false, true, 0, {7, 8}, true, 1, 0.5 + 2 * kStep},
      {"unit, wait, lane 1 ignores the main timeline", true, false, 7, {}, true, 1, 2 * kStep},
  };
  std::string traces;
  for (const case_t& c : cases) {
    rec_presentation_t rec;
    if (c.queue_main) queue_unit_command(rec, 7, 0.5);
    if (c.queue_blocking) queue_unit_command(rec, 7, 0.5, true);
    va::play_context_t ctx(&rec);
    auto order = order_for(c.unit, false, c.wait_idle, c.lane);
    order->units = c.units;
    va::play_toppable(ctx, *order, probe("probe"));
    EXPECT_FALSE(order->fresh) << c.name;
    EXPECT_EQ(order->context, nullptr) << c.name;
    ctx.close();
    run_steps(rec, 40);
    const double at = started(rec, "sound", "probe");
    EXPECT_EQ(at, c.expected) << c.name << "\n" << rec.trace();
    const bool wait_path = c.wait_idle && (c.unit != 0 || !c.units.empty());
    if (wait_path) {
      EXPECT_EQ(at, started(rec, "make_callback") + kStep) << c.name;
    }
    traces += std::string("# ") + c.name + "\n" + rec.trace();
  }
  EXPECT_TRUE(testsupport::MatchesGoldenText("order_predecessors", traces));
}

TEST(OrderTiming, FollowChainStartsAfterTheCommandTheBodyReturned) {
  rec_presentation_t rec;
  queue_unit_command(rec, 7, 0.25);
  va::play_context_t ctx(&rec);
  // The first body returns its sound and queues a later command of unit 7.
  auto first = order_for(7, true, false);
  va::play_toppable(ctx, *first, [&rec](vi::interface_t& iface, const va::push_ptr& pred) -> va::push_ptr {
    auto sound = pred->push(iface.sound("first", 1.0f));
    pred->push(iface.make_wait_time(1.0))->push(rec.face(7, 4, false, false));
    return sound;
  });
  ASSERT_EQ(ctx.chain_ends.count(7), 1u);
  auto second = order_for(7, true, false);
  va::play_toppable(ctx, *second, probe("second"));
  // A third order of the same unit without the chain waits for the actor.
  auto third = order_for(7, false, false);
  va::play_toppable(ctx, *third, probe("third"));
  ctx.close();
  run_steps(rec, 100);
  // After the join on unit 7's command at 0.25.
  EXPECT_EQ(started(rec, "sound", "first"), 0.25 + kStep);
  EXPECT_EQ(started(rec, "sound", "second"), 0.25 + kStep);
  // After the later command of unit 7 that the first body queued.
  EXPECT_EQ(started(rec, "sound", "third"), 1.25 + kStep);
}

TEST(OrderTiming, UnitWithUnitsLooksUpTheUnitsChainAndRecordsForTheWholeList) {
  rec_presentation_t rec;
  va::play_context_t ctx(&rec);
  // Unit 7's chain ends at a command at 0.25.
  auto first = order_for(7, true, false);
  va::play_toppable(ctx, *first, [](vi::interface_t& iface, const va::push_ptr& pred) -> va::push_ptr {
    return pred->push(iface.make_wait_time(0.25))->push(iface.sound("first", 1.0f));
  });
  auto both = order_for(7, true, false);
  both->units = {8, 9};
  va::push_ptr result;
  va::play_toppable(ctx, *both, [&result](vi::interface_t& iface, const va::push_ptr& pred) -> va::push_ptr {
    result = pred->push(iface.sound("both", 1.0f));
    return result;
  });
  for (vi::UNIT_ID u : {7u, 8u, 9u}) EXPECT_EQ(ctx.chain_ends[u], result) << u;
  // Without a chain end the unit joins the list for good and the result is
  // recorded for all of them.
  va::play_context_t fresh(&rec);
  auto joined = order_for(5, true, false);
  joined->units = {6};
  va::play_toppable(fresh, *joined, probe("joined"));
  EXPECT_EQ(joined->unit, 0u);
  EXPECT_EQ(joined->units, (std::vector<vi::UNIT_ID>{6, 5}));
  ASSERT_TRUE(fresh.chain_ends[5]);
  EXPECT_EQ(fresh.chain_ends[5], fresh.chain_ends[6]);
  ctx.close();
  fresh.close();
  run_steps(rec, 20);
  EXPECT_GT(started(rec, "sound", "first"), 0.0);
  EXPECT_EQ(started(rec, "sound", "both"), started(rec, "sound", "first"));
}

// A presentation whose last-command queries find nothing and say so with an
// empty pointer.
class empty_query_presentation_t : public rec_presentation_t {
 public:
  vi::node_ptr join_after_unit(vi::UNIT_ID unit, bool blocking) override {
    record("join_after_unit", std::to_string(unit) + (blocking ? " blocking" : ""));
    return nullptr;
  }
  vi::node_ptr join_after_unit_list(const std::vector<vi::UNIT_ID>&) override {
    record("join_after_unit_list", "");
    return nullptr;
  }
  vi::node_ptr join_after_unit_list_main(const std::vector<vi::UNIT_ID>&) override {
    record("join_after_unit_list_main", "");
    return nullptr;
  }
};

std::string nothing_queued_trace(rec_presentation_t& rec, int lane, bool wait_idle, bool list) {
  va::order_list_t orders;
  auto order = order_for(list ? 0 : 7, false, wait_idle, lane);
  if (list) order->units = {7, 8};
  va::play_context_t ctx(&rec);
  va::play_toppable(ctx, *order, probe("probe"));
  ctx.close();
  run_steps(rec, 4);
  return rec.trace();
}

TEST(OrderTiming, NothingQueuedStartsAsSoonAsTheTokenGoesAlsoWhenTheQueryIsEmpty) {
  for (int lane : {2, 1}) {
    for (bool wait_idle : {true, false}) {
      for (bool list : {false, true}) {
        rec_presentation_t rec;
        empty_query_presentation_t empty;
        const std::string expected = nothing_queued_trace(rec, lane, wait_idle, list);
        EXPECT_EQ(nothing_queued_trace(empty, lane, wait_idle, list), expected) << lane << wait_idle << list;
        if (wait_idle) {
          // The token goes on the first step, the order starts on the next.
          EXPECT_EQ(started(rec, "make_callback"), kStep);
          EXPECT_EQ(started(rec, "sound", "probe"), 2 * kStep) << expected;
        } else {
          EXPECT_EQ(started(rec, "sound", "probe"), kStep) << expected;
        }
      }
    }
  }
}

TEST(OrderBodies, DiscardWithNothingPushesNothingAndKeepsTheChain) {
  rec_presentation_t rec;
  va::play_context_t ctx(&rec);
  auto discard = std::make_shared<va::discard_t>();
  discard->unit = 7;
  discard->follow_chain = true;
  va::order_player_t player(ctx);
  discard->accept(player);
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_TRUE(ctx.chain_ends.empty());
  EXPECT_TRUE(discard->fresh);
}

TEST(OrderBodies, WaitedDiscardLetsGoAtItsDelay) {
  rec_presentation_t rec;
  std::weak_ptr<int> object;
  {
    auto held = std::make_shared<int>(1);
    object = held;
    auto order = std::make_shared<va::waited_discard_t>();
    order->wait_idle = true;
    order->objects = {held};
    order->delay = 0.25;
    va::play_orders(rec, {order});
  }  // the list and the caller's reference are gone
  for (int step = 1; step <= 16; ++step) {
    EXPECT_FALSE(object.expired()) << step;
    rec.drive(kStep);
  }
  EXPECT_TRUE(object.expired());

  // Without a delay it plays like a plain discard.
  auto trace_of = [](std::shared_ptr<va::discard_t> order) {
    rec_presentation_t r;
    order->objects = {std::make_shared<int>(2)};
    order->wait_idle = false;
    va::play_orders(r, {order});
    run_steps(r, 3);
    return r.trace();
  };
  auto plain = std::make_shared<va::discard_t>();
  auto waited = std::make_shared<va::waited_discard_t>();
  waited->delay = 0.0;
  EXPECT_EQ(trace_of(waited), trace_of(plain));
}

TEST(OrderBodies, OnEnemyMovesTheJoinStopperOnlyWhenHeld) {
  for (bool held : {false, true}) {
    rec_presentation_t rec;
    va::play_context_t ctx(&rec);
    auto stopper = std::make_shared<varune::driver::stopper_t>();
    ctx.join_stopper = stopper;
    ctx.held = held;
    auto order = order_for(0, false, false);
    va::order_player_t player(ctx);
    order->accept(player);
    if (!held) {
      EXPECT_EQ(ctx.join_stopper, stopper);
      EXPECT_FALSE(stopper->started);
    } else {
      EXPECT_TRUE(stopper->started);  // a root of the main timeline
      ASSERT_NE(ctx.join_stopper, nullptr);
      EXPECT_NE(ctx.join_stopper, stopper);
      auto renewed = std::dynamic_pointer_cast<varune::driver::stopper_t>(ctx.join_stopper);
      ASSERT_NE(renewed, nullptr);
      ASSERT_EQ(renewed->watched.size(), 1u);
      EXPECT_EQ(renewed->watched[0].lock(), stopper);
    }
  }
}

TEST(OrderBodies, TurnEndResetsTheRhythmOnlyWhenAsked) {
  rec_presentation_t rec;
  for (bool reset : {false, true}) {
    va::move_rhythm() = 1;
    auto order = std::make_shared<va::turnend_t>();
    order->reset_rhythm = reset;
    va::play_orders(rec, {order});
    EXPECT_EQ(va::move_rhythm(), reset ? 0 : 1);
  }
  EXPECT_TRUE(rec.calls.empty());
  va::move_rhythm() = 0;
}

TEST(PlayContext, CloseReturnsTheCameraThenReleasesThePendingToken) {
  rec_presentation_t rec;
  rec.main_node()->push(rec.make_wait_time(0.5));
  std::weak_ptr<int> attached;
  {
    va::play_context_t ctx(&rec);
    auto object = std::make_shared<int>(5);
    attached = object;
    ctx.hold_until_close(rec.main_node(), 7, object);
    EXPECT_TRUE(ctx.held);
    ctx.camera_restore = true;
    ctx.camera_value = 7;
    ctx.camera_position = {2, 3, 4, 5};
    ctx.close();
    EXPECT_FALSE(ctx.camera_restore);
    EXPECT_EQ(ctx.pending_token, nullptr);
  }
  for (int step = 1; step < 32; ++step) {
    rec.drive(kStep);
    EXPECT_FALSE(attached.expired()) << step;
  }
  run_steps(rec, 4);
  EXPECT_TRUE(attached.expired());
  const double drop = started(rec, "make_drop_focus_callback");
  EXPECT_GE(drop, 0.5);
  EXPECT_EQ(started(rec, "camera_look_at_rect", "value=7 rect=(2,3,4,5) height=nan"), drop);
  EXPECT_GE(started(rec, "make_callback_copy"), 0.5);
  EXPECT_TRUE(testsupport::MatchesGoldenText("play_context_close", rec.trace()));
}

TEST(PlayContext, CloseWithNothingToDoPushesNothing) {
  rec_presentation_t rec;
  va::play_context_t ctx(&rec);
  ctx.close();
  ctx.close();
  EXPECT_TRUE(rec.calls.empty());
  // Playing an empty list, or one of null entries, builds nothing either.
  va::play_orders(rec, {});
  va::play_orders(rec, {nullptr, nullptr});
  EXPECT_TRUE(rec.calls.empty());
}

TEST(PlayContext, HoldUntilCloseReleasesTheEarlierTokenFirst) {
  rec_presentation_t rec;
  va::play_context_t ctx(&rec);
  auto first = std::make_shared<const int>(1);
  std::weak_ptr<const int> first_watch = first;
  ctx.hold_until_close(rec.main_node(), 7, first);
  const std::weak_ptr<int> first_token = ctx.pending_token;
  // A later hold lets the first token go at its predecessor and takes a new one.
  auto later = rec.main_node()->push(rec.make_wait_time(0.25));
  ctx.hold_until_close(later, 8, std::make_shared<int>(2));
  EXPECT_NE(ctx.pending_token, first_token.lock());
  first.reset();
  ctx.hold_until_close(later, 9, std::shared_ptr<int>());  // nothing to hold: only the release
  EXPECT_EQ(ctx.pending_token, nullptr);
  run_steps(rec, 15);
  EXPECT_FALSE(first_token.expired());
  run_steps(rec, 1);  // the wait ends: the first token goes
  EXPECT_TRUE(first_token.expired());
  EXPECT_FALSE(first_watch.expired());
  run_steps(rec, 1);  // the attachment is let go at the next step
  EXPECT_TRUE(first_watch.expired());
}

TEST(OrderLink, TheInstalledPlayerPlaysTheBattlesOrders) {
  varune::battle::test_reset_program_caches();
  va::install_order_player();
  rec_presentation_t rec;
  std::weak_ptr<int> object;
  {
    auto held = std::make_shared<int>(3);
    object = held;
    auto discard = std::make_shared<va::discard_t>();
    discard->objects = {held};
    discard->wait_idle = false;
    va::order_list_t orders{discard};
    varune::battle::presentation().play_now(rec, orders);
    EXPECT_TRUE(orders.empty());  // let go once played
  }
  run_steps(rec, 1);
  EXPECT_TRUE(object.expired());
  EXPECT_EQ(rec.trace(), "t=0.015625 make_release_all_callback objects=[set]\n");
  // The movement orders play through it too: an immediate move, twice.
  testsupport::LogCapture log;
  auto move = std::make_shared<va::imm_move_t>(1);
  move->wait_idle = false;
  varune::battle::presentation().play_orders(rec, {move, move});
  EXPECT_FALSE(log.contains("not built yet")) << log.utf8();
  std::size_t landings = 0;
  for (const auto& call : rec.calls) landings += call.label == "subside";
  EXPECT_EQ(landings, 2u);
  EXPECT_FALSE(move->fresh);
  varune::battle::install_presentation_link(nullptr);
  varune::battle::test_reset_program_caches();
}

}  // namespace VARUNE_TEST_NS
