/*
 * Pins down when battle suborders fire, first as plain numbers and then as wait commands on a
 * recording presentation. fire_time turns a suborder and a timing record into offsets from the
 * origin of a track, plus an optional delay. fire turns those offsets into waits on the tracks and
 * returns them, so a test can push a named sound behind a wait, drive the recorder and read back
 * when the sound started. The sounds have to be pushed before the drive loop, because only driving
 * moves time on. The record's time points differ from one another, so a class that reads the wrong
 * one gives a wrong number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/visitor.h"
#include "interface/act/suborder_timing.h"
#include "tests/interface/act/short_orders_fixture.h"
#include "tests/support/rec_presentation.h"

namespace VARUNE_TEST_NS {

namespace va = varune::battle::act;
namespace vi = varune::Interface;
using testsupport::rec_presentation_t;
using short_orders_test::distinct_timing;

// A power of two, so a sum of steps is exact in binary and start times can be compared with ==
// instead of a tolerance.
constexpr double kStep = 1.0 / 64.0;

// Two tracks whose origins ran at t = 0.
struct tracks_fixture_t {
  // Has to stay declared before tracks: members are initialised in this order, and the initialiser
  // of tracks already pushes commands into rec.
  rec_presentation_t rec;
  va::timing_tracks_t tracks{va::timing_track_t(&rec, rec.main_node()->push(rec.call({}))),
                             va::timing_track_t(&rec, rec.main_node()->push(rec.call({})))};
};

// Runs one class through the kinds by its constructor argument. Kind 8 is the end plus 1/30 s, and
// the unlisted kinds 9 and -1 fall back to the origin, 0.0, rather than failing.
TEST(SuborderTiming, TimingKindsFireAtTheirRecordField) {
  const va::timing_record_t t = distinct_timing();
  const double expected[] = {0.0, 0.125, 0.0625, 0.25, 0.375, 0.5, 0.75, 1.0, 1.0 + 1.0 / 30.0, 0.0, 0.0};
  const int kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1};
  for (int i = 0; i < 11; ++i) {
    va::show_log_t<0> log(kinds[i]);
    const va::fire_time_t at = va::fire_time(log, t);
    // Stops the test before offsets[0] is read from an empty vector.
    ASSERT_EQ(at.offsets.size(), 1u) << kinds[i];
    EXPECT_EQ(at.offsets[0], expected[i]) << "kind " << kinds[i];
  }
  // The family instances set their kind.
  EXPECT_EQ(va::fire_time(*std::make_unique<va::discard_object_t<7>>(), t).offsets[0], 1.0);
  // The template argument alone picks the time here, by the same numbering as in the table above:
  // 5 gives 0.5.
  EXPECT_EQ(va::fire_time(*std::make_unique<va::hides_so<5>>(), t).offsets[0], 0.5);
  EXPECT_EQ(va::fire_time(*std::make_unique<va::burn_item_t<6>>(), t).offsets[0], 0.75);
  EXPECT_EQ(va::fire_time(*std::make_unique<va::shows_so<3>>(), t).offsets[0], 0.25);
  EXPECT_EQ(va::fire_time(*std::make_unique<va::discard_objects_t<4>>(), t).offsets[0], 0.375);
}

// Every class with a fire of its own, with the flags that choose its time.
TEST(SuborderTiming, EveryClassFiresAtItsTime) {
  const va::timing_record_t t = distinct_timing();
  struct case_t {
    const char* name;
    std::unique_ptr<va::suborder_t> suborder;
    std::vector<double> offsets;
    // NaN stands for "no delay", which keeps it apart from a delay of 0.
    double delay = std::numeric_limits<double>::quiet_NaN();
  };
  std::vector<case_t> cases;
  auto add = [&cases](const char* name, std::unique_ptr<va::suborder_t> s, std::vector<double> offsets,
                      double delay = std::numeric_limits<double>::quiet_NaN()) {
    cases.push_back({name, std::move(s), std::move(offsets), delay});
  };
  add("dead_to_hide_like_so", std::make_unique<va::dead_to_hide_like_so>(), {1.0});
  {
    auto s = std::make_unique<va::shake_so>();
    // The shake starts ahead of its time point by lead_fraction * seconds: 0.5 * 0.25 = 0.125
    // before point1 at 0.25, so at 0.125. With use_hit the same lead is taken from 0.375, which
    // gives 0.25.
    s->lead_fraction = 0.5;
    s->seconds = 0.25;
    add("shake_so point1", std::move(s), {0.25 - 0.125});
    auto h = std::make_unique<va::shake_so>();
    h->use_hit = true;
    h->lead_fraction = 0.5;
    h->seconds = 0.25;
    add("shake_so hit", std::move(h), {0.375 - 0.125});
  }
  {
    auto s = std::make_unique<va::singly_so>();
    // The offset is added to the chosen base and may be negative: 0.25 + 0.03125 from point1, and
    // with at_end 1.0 - 0.5 = 0.5.
    s->offset = 0.03125;
    add("singly_so", std::move(s), {0.25 + 0.03125});
    auto e = std::make_unique<va::singly_so>();
    e->at_end = true;
    e->offset = -0.5;
    add("singly_so at end", std::move(e), {0.5});
    auto f = std::make_unique<va::flash_unit_so>();
    f->at_end = true;
    add("flash_unit_so", std::move(f), {1.0});
    auto x = std::make_unique<va::effect_so>();
    x->offset = 0.5;
    add("effect_so", std::move(x), {0.75});
    auto y = std::make_unique<va::effect_so>();
    y->at_end = true;
    add("effect_so at end", std::move(y), {1.0});
  }
  {
    auto s = std::make_unique<va::sound_so>();
    add("sound_so", std::move(s), {0.25});
    auto h = std::make_unique<va::sound_so>();
    // use_hit moves the base from point1 (0.25) to the hit time (0.375); the two erase classes
    // below take the same flag.
    h->use_hit = true;
    add("sound_so hit", std::move(h), {0.375});
  }
  add("footer_so", std::make_unique<va::footer_so>(), {1.0});
  add("scope_so", std::make_unique<va::scope_so>(), {0.375});
  {
    add("marker_so", std::make_unique<va::marker_so>(), {0.375});
    auto e = std::make_unique<va::marker_so>();
    e->early = true;
    add("marker_so early", std::move(e), {0.25});
  }
  add("marker_blind_so", std::make_unique<va::marker_blind_so>(), {0.375});
  add("begin_hug_so", std::make_unique<va::begin_hug_so>(), {0.25});
  add("end_hug_so", std::make_unique<va::end_hug_so>(), {0.25});
  add("drop_items_t", std::make_unique<va::drop_items_t>(), {0.375});
  add("add_actor_t", std::make_unique<va::add_actor_t>(), {0.25});
  {
    add("erase_actor_t", std::make_unique<va::erase_actor_t>(), {0.25});
    auto h = std::make_unique<va::erase_actor_t>();
    h->use_hit = true;
    add("erase_actor_t hit", std::move(h), {0.375});
    add("erase_actors_t", std::make_unique<va::erase_actors_t>(), {0.25});
    auto l = std::make_unique<va::erase_actors_t>();
    l->use_hit = true;
    add("erase_actors_t hit", std::move(l), {0.375});
  }
  add("hide_actor_t", std::make_unique<va::hide_actor_t>(), {0.25});
  {
    add("modify_actor_s", std::make_unique<va::modify_actor_s>(), {0.25});
    auto i = std::make_unique<va::modify_actor_s>();
    // immediate skips the record and fires at the origin; show_hp_t has the same flag but
    // otherwise waits for the end.
    i->immediate = true;
    add("modify_actor_s immediate", std::move(i), {0.0});
  }
  add("reset_marker_t", std::make_unique<va::reset_marker_t>(), {0.25});
  add("ignite_actor_t", std::make_unique<va::ignite_actor_t>(), {0.25});
  add("dash_actor_t", std::make_unique<va::dash_actor_t>(), {0.75});
  {
    add("actor_condition_so", std::make_unique<va::actor_condition_so>(), {0.375});
    auto p = std::make_unique<va::actor_condition_so>();
    p->at_point3 = true;
    add("actor_condition_so point3", std::move(p), {0.75});
    auto e = std::make_unique<va::actor_condition_so>();
    e->at_point3 = true;
    // Both flags are set on purpose: at_end wins over at_point3, so the result is 1.0 and not
    // 0.75.
    e->at_end = true;
    add("actor_condition_so end", std::move(e), {1.0});
  }
  add("change_aura_so", std::make_unique<va::change_aura_so>(), {0.375});
  {
    add("update_marker_t", std::make_unique<va::update_marker_t>(), {0.25});
    auto d = std::make_unique<va::update_marker_t>();
    // A delay does two things: it moves the fire time from point1 to the end, and it is reported
    // separately. The offset stays 1.0 and is not summed to 1.5.
    d->delay = 0.5;
    add("update_marker_t delayed", std::move(d), {1.0}, 0.5);
  }
  // One representable double below point1, so the offset differs from that of the classes firing
  // at point1 itself, yet is never later. touch_ladar_so below does the same just under 0.5.
  add("update_detect_so", std::make_unique<va::update_detect_so>(), {std::nextafter(0.25, 0.0)});
  add("touch_ladar_so", std::make_unique<va::touch_ladar_so>(), {std::nextafter(0.5, 0.0)});
  add("hide_marker_t", std::make_unique<va::hide_marker_t>(), {0.25 - 0.1});
  add("add_valet_cockpit_so", std::make_unique<va::add_valet_cockpit_so>(), {0.375});
  // The one case with two offsets; the vectors are compared in order, so 0.125 has to come first.
  add("show_consumed_t", std::make_unique<va::show_consumed_t>(), {0.125, 1.0});
  {
    add("show_hp_t", std::make_unique<va::show_hp_t>(), {1.0});
    auto i = std::make_unique<va::show_hp_t>();
    i->immediate = true;
    add("show_hp_t immediate", std::move(i), {0.0});
  }
  add("show_dp_t", std::make_unique<va::show_dp_t>(), {1.0});
  add("show_tp_t", std::make_unique<va::show_tp_t>(), {1.0});
  add("show_levelup_t", std::make_unique<va::show_levelup_t>(), {1.0});
  // An empty list means that the class never fires, which is different from firing at 0.0.
  add("show_valet_turn_t", std::make_unique<va::show_valet_turn_t>(), {});
  add("show_alert_so", std::make_unique<va::show_alert_so>(), {0.25});
  add("show_anacoustic_so", std::make_unique<va::show_anacoustic_so>(), {0.25});
  add("show_loss_so", std::make_unique<va::show_loss_so>(), {0.25});
  add("show_dark_so", std::make_unique<va::show_dark_so>(), {0.25});
  add("the_world_so", std::make_unique<va::the_world_so>(), {0.75});
  for (case_t& c : cases) {
    const va::fire_time_t at = va::fire_time(*c.suborder, t);
    // Exact comparison works because the expected values are either exact in binary or written as
    // the same calculation, such as 0.25 - 0.1.
    EXPECT_EQ(at.offsets, c.offsets) << c.name;
    // NaN is not equal to itself, so presence of a delay is compared first and its value only
    // where one is expected.
    EXPECT_EQ(std::isnan(at.delay), std::isnan(c.delay)) << c.name;
    if (!std::isnan(c.delay)) {
      EXPECT_EQ(at.delay, c.delay) << c.name;
    }
  }
}

// Waits are shared by offset: suborders that fire at the same time get the same command back,
// whatever their class, and a different offset gets another one.
TEST(SuborderTiming, OneWaitPerFireTime) {
  tracks_fixture_t f;
  const va::timing_record_t t = distinct_timing();
  va::show_log_t<7> a;
  va::discard_object_t<7> b;
  va::show_log_t<8> c;
  const auto wa = va::fire(f.rec, f.tracks, t, a);
  const auto wb = va::fire(f.rec, f.tracks, t, b);
  const auto wc = va::fire(f.rec, f.tracks, t, c);
  ASSERT_EQ(wa.size(), 1u);
  ASSERT_EQ(wb.size(), 1u);
  ASSERT_EQ(wc.size(), 1u);
  EXPECT_EQ(wa[0], wb[0]);  // the same command
  EXPECT_NE(wa[0], wc[0]);  // end and end + 1/30 s
  // The commands after one wait start on the same step.
  wa[0]->push(f.rec.sound("a", 1.0f));
  wb[0]->push(f.rec.sound("b", 1.0f));
  wc[0]->push(f.rec.sound("c", 1.0f));
  // A delayed update_marker_t gets a wait of its own after the one at end.
  va::update_marker_t delayed;
  // Fires at 1.0 and then waits 0.25 more, so its wait cannot be the shared one that a and b hang
  // on.
  delayed.delay = 0.25;
  const auto wd = va::fire(f.rec, f.tracks, t, delayed);
  ASSERT_EQ(wd.size(), 1u);
  EXPECT_NE(wd[0], wa[0]);
  wd[0]->push(f.rec.sound("d", 1.0f));
  // A class that fires nothing adds nothing.
  const std::size_t before = f.rec.calls.size();
  va::show_valet_turn_t turn;
  EXPECT_TRUE(va::fire(f.rec, f.tracks, t, turn).empty());
  EXPECT_EQ(f.rec.calls.size(), before);
  // 120 steps are 1.875 s, enough to pass the latest wait, which ends near 1.25 s.
  for (int i = 0; i < 120; ++i) f.rec.drive(kStep);
  // -1 marks a sound that never started, since real start times are 0 or more.
  double at_a = -1, at_b = -1, at_c = -1, at_d = -1;
  for (const auto& call : f.rec.calls) {
    if (call.label != "sound") continue;
    // The quotes are part of the search, so a single letter elsewhere in the arguments does not
    // match.
    if (call.args.find("\"a\"") != std::string::npos) at_a = call.started_at;
    if (call.args.find("\"b\"") != std::string::npos) at_b = call.started_at;
    if (call.args.find("\"c\"") != std::string::npos) at_c = call.started_at;
    if (call.args.find("\"d\"") != std::string::npos) at_d = call.started_at;
  }
  EXPECT_EQ(at_a, 1.0);
  EXPECT_EQ(at_b, at_a);
  EXPECT_GT(at_c, at_a);
  // A wait started during a step is driven in that step too.
  EXPECT_EQ(at_d, 1.25 - kStep);
}

// The detect update must not come after what fires at point1. The loop takes an ordinary point1
// and the limit case 0.0.
TEST(SuborderTiming, DetectUpdateHasItsOwnWaitThatNeverEndsAfterPoint1) {
  for (double point1 : {0.4, 0.0}) {
    tracks_fixture_t f;
    va::timing_record_t t = distinct_timing();
    t.point1 = point1;
    va::update_detect_so detect;
    va::show_log_t<3> at_point1;
    const auto wd = va::fire(f.rec, f.tracks, t, detect);
    const auto wp = va::fire(f.rec, f.tracks, t, at_point1);
    ASSERT_EQ(wd.size(), 1u);
    ASSERT_EQ(wp.size(), 1u);
    // There is no room below 0.0, so both offsets are 0.0 and share one wait; nothing is left to
    // order.
    if (point1 == 0.0) {
      EXPECT_EQ(wd[0], wp[0]);
      continue;
    }
    EXPECT_NE(wd[0], wp[0]);
    // The nearest double below 0.4. The gap is far smaller than a step, but it is enough to make
    // the offsets unequal and so split the waits.
    EXPECT_EQ(va::fire_time(detect, t).offsets[0], 0.39999999999999997);
    wd[0]->push(f.rec.sound("detect", 1.0f));
    wp[0]->push(f.rec.sound("point1", 1.0f));
    // 40 steps are 0.625 s, past the 0.4 s both waits need.
    for (int i = 0; i < 40; ++i) f.rec.drive(kStep);
    double detect_at = -1, point1_at = -1;
    for (const auto& call : f.rec.calls) {
      if (call.label != "sound") continue;
      if (call.args.find("detect") != std::string::npos) {
        detect_at = call.started_at;
      } else {
        point1_at = call.started_at;
      }
    }
    // Rules out the -1 of a sound that never started, which would pass the next check by itself.
    EXPECT_GE(detect_at, 0.0);
    // Equal is allowed: 0.4 s is 25.6 steps, so both waits can run out on the same step.
    EXPECT_LE(detect_at, point1_at);
  }
}

TEST(SuborderTiming, NegativePoint1AndAdvancedTracks) {
  va::timing_record_t t = distinct_timing();
  t.point1 = -0.2;
  va::begin_hug_so hug;
  // A negative time is clamped to the origin, as a wait cannot end before it starts.
  EXPECT_EQ(va::fire_time(hug, t).offsets, std::vector<double>{0.0});
  va::hide_marker_t marker;
  // The clamp comes after the subtraction: -0.2 - 0.1 = -0.3 becomes 0.0.
  EXPECT_EQ(va::fire_time(marker, t).offsets, std::vector<double>{0.0});

  // After timing_advance(0.3) offsets count from 0.3.
  tracks_fixture_t f;
  const va::timing_record_t d = distinct_timing();
  va::show_log_t<0> before_advance;
  const auto w0 = va::fire(f.rec, f.tracks, d, before_advance);
  va::timing_advance(f.tracks, 0.3);
  // The stored waits count from the old origin. If they survived the advance, a later fire at the
  // same offset would be handed a wait that ends too early.
  EXPECT_TRUE(f.tracks.b.waits.empty());
  va::show_log_t<3> after_advance;  // point1 = 0.25
  const auto w1 = va::fire(f.rec, f.tracks, d, after_advance);
  va::show_log_t<0> origin;
  const auto w2 = va::fire(f.rec, f.tracks, d, origin);
  EXPECT_NE(w2[0], w0[0]);  // a new wait at the new origin
  w1[0]->push(f.rec.sound("late", 1.0f));
  w2[0]->push(f.rec.sound("origin", 1.0f));
  for (int i = 0; i < 64; ++i) f.rec.drive(kStep);
  double late = -1, at_origin = -1;
  for (const auto& call : f.rec.calls) {
    if (call.label != "sound") continue;
    if (call.args.find("late") != std::string::npos) {
      late = call.started_at;
    } else {
      at_origin = call.started_at;
    }
  }
  // 0.3 is not a multiple of a step: the advance ends on the step that
  // reaches it (20); a wait started during a step is driven in that step.
  EXPECT_EQ(at_origin, 20 * kStep);
  // The 16 steps of point1 = 0.25 include step 20 itself, so they end on 20 + 15 = 35. Counting
  // from an exact 0.3 would give 0.55 s, or step 36.
  EXPECT_EQ(late, 35 * kStep);
}

// Null entries may stand anywhere in a list, here first and last, and must neither add a wait nor
// stop the entries after them.
TEST(SuborderTiming, FireAllSkipsNullEntries) {
  tracks_fixture_t f;
  std::vector<std::unique_ptr<va::suborder_t>> list;
  list.push_back(nullptr);
  list.push_back(std::make_unique<va::show_log_t<4>>());
  list.push_back(std::make_unique<va::sound_so>());
  list.push_back(nullptr);
  va::fire_all(f.rec, f.tracks, distinct_timing(), list);
  std::vector<std::string> waits;
  for (const auto& call : f.rec.calls) {
    if (call.label == "make_wait_time") waits.push_back(call.args);
  }
  // The waits are made in list order, not in time order: 0.375 comes from the log entry of kind 4,
  // then 0.25 from the sound at point1.
  EXPECT_EQ(waits, (std::vector<std::string>{"seconds=0.375", "seconds=0.25"}));
}

}  // namespace VARUNE_TEST_NS
