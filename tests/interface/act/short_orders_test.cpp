/*
 * Plays single battle orders on a recording presentation and compares the calls they leave, with
 * their arguments, parents and start times. A test usually builds its order with of_unit and plays
 * it on a stage_t; where the unit's chain matters, probe sounds named "first" and "next" go before
 * and after it. Calls are recorded while the order is played but start only when the stage is run,
 * so parents can be checked at once and times only after a run. What can start in the first step
 * carries the time 1/64 = 0.015625. Script events of deaths wait in a queue until the test calls
 * run_requests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "battle/script/script_port.h"
#include "script/story_state.h"
#include "tests/interface/act/short_orders_fixture.h"
#include "tests/support/battle_world.h"

namespace VARUNE_TEST_NS {

using namespace short_orders_test;

constexpr vi::UNIT_ID kUnit = 7;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const va::rect_t kRect{2, 3, 4, 5};

// An order of kUnit that follows its chain and does not wait for the
// unit's actor.
template <class T>
std::shared_ptr<T> of_unit(std::int32_t lane = 2) {
  // The lane goes to the constructor; the fields after it are the same ones that chained_sound
  // sets on its probe, so order and probes meet on one chain.
  auto order = std::make_shared<T>(lane);
  order->unit = kUnit;
  order->follow_chain = true;
  order->wait_idle = false;
  // Only types derived from has_target_t have the member target, so the assignment must be
  // compiled out for the others.
  if constexpr (std::is_base_of_v<va::has_target_t, T>) order->target = kUnit;
  return order;
}

// One row of the table below. The order is made by a function, so it is built inside the loop,
// next to the fresh stage it is played on.
struct chain_case_t {
  const char* name;
  std::function<std::shared_ptr<va::toppable_t>()> make;
  // Empty: the order forks (the next order of the unit starts with it);
  // otherwise the label of the command it ends with.
  std::string chain_end;
};

TEST_F(ShortOrdersTest, EveryShortOrderForksOrChains) {
  // Held to the end of the test because an order does not keep its object alive:
  // OrdersWithNothingToShowPushNothing shows that hides_t skips an object that is gone.
  auto object = std::make_shared<int>(1);
  testsupport::battle_world_t world;
  auto battle_unit = world.add(0x101, 0, 3, 4);
  // Each row sets just enough for its order to have something to do. For change_lv_t that is focus
  // -1: with focus 0 it pushes no waits, as LevelChangesOfOtherUnitsMoveTheCameraOnlyWithAFocus
  // shows, and could not end with make_wait_time.
  const std::vector<chain_case_t> cases = {
      {"scope_t", [&] { auto o = of_unit<va::scope_t>(); o->object = object; return o; }, ""},
      {"hide_t", [&] { auto o = of_unit<va::hide_t>(); o->object = object; o->object_unit = kUnit; return o; }, ""},
      {"show_t", [&] { auto o = of_unit<va::show_t>(); o->object = object; o->object_unit = kUnit; return o; }, ""},
      {"hides_t", [&] { auto o = of_unit<va::hides_t>(); o->items = {{object, 0.5, kUnit}}; return o; }, ""},
      {"marker_t", [] { auto o = of_unit<va::marker_t>(); o->marked = {kUnit}; return o; }, "list_markers"},
      {"marker_blind_t", [] { return of_unit<va::marker_blind_t>(); }, "defer_markers"},
      {"upd_marker_t", [] { auto o = of_unit<va::upd_marker_t>(); o->has_detect = true; return o; }, "reveal_markers"},
      {"end_hug_t", [] { return of_unit<va::end_hug_t>(); }, "end_hug"},
      {"speak_t", [] { auto o = of_unit<va::speak_t>(); o->voices = std::make_shared<va::voice_list_t>(); return o; }, ""},
      {"se_speak_t", [] { auto o = of_unit<va::se_speak_t>(); o->sound = text_t("sc001"); return o; }, ""},
      {"show_alert_t", [] { return of_unit<va::show_alert_t>(); }, ""},
      {"show_anacoustic_t", [] { return of_unit<va::show_anacoustic_t>(); }, ""},
      {"show_loss_t", [] { return of_unit<va::show_loss_t>(); }, ""},
      {"show_dark_t", [] { return of_unit<va::show_dark_t>(); }, ""},
      {"restore_the_world_t", [] { return of_unit<va::restore_the_world_t>(); }, ""},
      {"log_t", [] { auto o = of_unit<va::log_t>(); o->delay = 0.25; return o; }, ""},
      {"footer_t", [] { return of_unit<va::footer_t>(); }, ""},
      {"singly_od", [] { auto o = of_unit<va::singly_od>(); o->delay = 0.25; return o; }, ""},
      {"mirror_t", [] { auto o = of_unit<va::mirror_t>(); o->rect = kRect; return o; }, "make_wait_time"},
      {"flash_unit_t", [] { return of_unit<va::flash_unit_t>(); }, ""},
      {"actor_condition_t", [] { return of_unit<va::actor_condition_t>(); }, ""},
      {"change_aura_t", [] { return of_unit<va::change_aura_t>(); }, ""},
      {"change_tp_t", [] { return of_unit<va::change_tp_t>(); }, ""},
      {"change_dp_t", [] { return of_unit<va::change_dp_t>(); }, ""},
      {"change_valet_turn_t", [] { return of_unit<va::change_valet_turn_t>(); }, ""},
      {"pop_item_t", [] { return of_unit<va::pop_item_t>(); }, ""},
      {"add_valet_cockpit_t", [] { return of_unit<va::add_valet_cockpit_t>(); }, ""},
      {"pop_hp_t", [] { auto o = of_unit<va::pop_hp_t>(); o->delay = 0.25; return o; }, ""},
      {"change_hp_t", [] { auto o = of_unit<va::change_hp_t>(); o->delay = 0.25; return o; }, ""},
      {"change_lv_t", [] { auto o = of_unit<va::change_lv_t>(); o->focus = -1; return o; }, "make_wait_time"},
      {"add_unit_actor_t", [&] { auto o = of_unit<va::add_unit_actor_t>(); o->battle_unit = battle_unit; o->appearance = 1; return o; }, ""},
      {"del_unit_actor_t", [] { auto o = of_unit<va::del_unit_actor_t>(); o->delay = 0.25; return o; }, ""},
      {"modify_actor_t", [] { return of_unit<va::modify_actor_t>(); }, ""},
      {"dead_anime_t", [] { auto o = of_unit<va::dead_anime_t>(); o->delay = 0.25; return o; }, ""},
      {"dead_to_hide_t", [] { auto o = of_unit<va::dead_to_hide_t>(); o->info_key = 0x201; return o; }, ""},
      {"dead_to_hide_like_t", [] { auto o = of_unit<va::dead_to_hide_like_t>(); o->delay = 0.25; return o; }, ""},
  };
  for (const chain_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    stage_t s;
    // Gives the "DEAD" motion a length, which the death orders use for their waits.
    s.rec.motion_lengths[kUnit]["DEAD"] = 0.5;
    s.chained_sound(kUnit, "first");
    std::shared_ptr<va::toppable_t> order = c.make();
    s.play(*order);
    s.chained_sound(kUnit, "next");
    // 120 steps are 1.875 s. A death with a script event stops until the event has run, so the
    // queued requests are run in between and the second stretch plays what follows them.
    s.run(120);
    s.rec.run_requests();
    s.run(120);
    const call_t* next = s.find("sound", "\"next\"");
    ASSERT_NE(next, nullptr);
    // Playing an order clears this mark, whether the order forks or chains.
    EXPECT_FALSE(order->fresh);
    // After a fork the chain still ends at "first", so "next" hangs on that sound and starts in
    // the same step. An order that chained by mistake would show its own command as the parent.
    if (c.chain_end.empty()) {
      EXPECT_EQ(next->parent, "sound") << s.rec.dump();
      EXPECT_EQ(next->started_at, s.started("sound", "\"first\""));
      continue;
    }
    EXPECT_EQ(next->parent, c.chain_end) << s.rec.dump();
    // It starts with the last command of the order: no command of the
    // order starts later.
    for (const call_t& call : s.rec.calls) {
      // "next" is left out by address, not by label, because both probes are recorded as "sound".
      if (call.is_command && &call != next) {
        EXPECT_LE(call.started_at, next->started_at) << call.label;
      }
    }
  }
}

TEST_F(ShortOrdersTest, OrdersWithNothingToShowPushNothing) {
  // Set up by hand like of_unit does, but without a target.
  auto gone = std::make_shared<va::hides_t>(2);
  gone->unit = kUnit;
  gone->follow_chain = true;
  gone->wait_idle = false;
  {
    // The only owner of the object ends with this block, so both items refer to an object that is
    // gone by the time the order is played.
    auto object = std::make_shared<int>(0);
    gone->items = {{object, 0.3, kUnit}, {object, 0.0, 9}};
  }
  // These two keep their default values: no turn to show and no sound name.
  auto turn = of_unit<va::change_valet_turn_t>();
  auto quiet = of_unit<va::se_speak_t>();
  for (va::toppable_t* order : std::vector<va::toppable_t*>{gone.get(), turn.get(), quiet.get()}) {
    stage_t s;
    s.chained_sound(kUnit, "first");
    s.play(*order);
    s.chained_sound(kUnit, "next");
    // The two commands are the probe sounds themselves, so the order in between added none.
    EXPECT_EQ(s.commands(), 2u) << s.rec.dump();
    EXPECT_EQ(s.find("sound", "\"next\"")->parent, "sound");
  }
  // A line without delay shows right after its predecessor.
  stage_t s;
  s.chained_sound(kUnit, "first");
  auto line = of_unit<va::log_t>();
  line->serial = 12;
  line->text = text_t("a line");
  s.play(*line);
  s.run(1);
  const call_t* shown = s.find("show_log", "stamp=12 text=\"a line\"");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->parent, "sound");
  EXPECT_EQ(shown->started_at, kStep);
  // A delay of 0 leaves the wait out altogether instead of pushing one of length 0.
  EXPECT_EQ(s.count("make_wait_time"), 0u);
}

TEST_F(ShortOrdersTest, MirrorPreparesTheContextAndHoldsTheChainHalfASecond) {
  stage_t s;
  // The context starts with values other than the defaults in each field checked below, so a reset
  // that is left out shows.
  s.ctx.busy_kind = 2;
  s.ctx.busy_key = 5;
  // This local pointer keeps the wait alive. The watch can then read as expired only because the
  // order cleared it, not because the wait ended.
  auto busy = s.rec.make_wait_time(10.0);
  s.ctx.busy_watch = busy;
  s.ctx.search_main = 3;
  s.ctx.moved_units = {1, 2};
  s.chained_sound(kUnit, "first");
  auto mirror = of_unit<va::mirror_t>();
  mirror->rect = kRect;
  s.play(*mirror);
  s.chained_sound(kUnit, "next");
  EXPECT_EQ(s.ctx.busy_kind, 0);
  EXPECT_EQ(s.ctx.busy_key, 0);
  EXPECT_TRUE(s.ctx.busy_watch.expired()) << "released while the wait still lives";
  // Not cleared like the others: the order puts its own unit here, 7 in place of 3.
  EXPECT_EQ(s.ctx.search_main, kUnit);
  EXPECT_TRUE(s.ctx.moved_units.empty());
  EXPECT_EQ(mirror->context, nullptr);
  // 40 steps are 0.625 s, enough for "next", which starts after the half second at 0.515625.
  s.run(40);
  EXPECT_EQ(s.started("sound", "name=\"ef906\" volume=1"), kStep);
  EXPECT_EQ(s.started("play_singly_effect", "row=46 subject=(2,3,4,5) target=7 target_rect=(2,3,4,5)"), kStep);
  // The wait hangs on "first", not on the mirror's own sound or effect, so these run beside it and
  // do not lengthen the hold.
  EXPECT_EQ(s.find("make_wait_time", "seconds=0.5")->parent, "sound");
  // The wait runs its whole length from the step it started in.
  EXPECT_EQ(s.started("sound", "\"next\""), kStep + 0.5);
}

TEST_F(ShortOrdersTest, HitPointChangesPopOnlyWhatIsShown) {
  struct row_t {
    double before, after, delta;
    bool pop;
    const char* popup;  // expected arguments, or nullptr for none
  };
  // The loss shows its full delta of -30 although the unit had only 20 points, while the gain
  // shows 100 - 90 = 10 and not its delta of 5. The last row is the same loss with pop off.
  const row_t rows[] = {
      {20.0, 20.0, 0.0, true, nullptr},     // a shown change of 0
      {20.0, 0.0, -30.0, true, "amount=-30 negative_zero=1"},
      {90.0, 100.0, 5.0, true, "amount=10 negative_zero=0"},
      {20.0, 0.0, -30.0, false, nullptr},
  };
  for (const row_t& row : rows) {
    stage_t s;
    auto change = of_unit<va::change_hp_t>();
    // In order: before, after, maximum, delta and a flag.
    change->hp = {row.before, row.after, 100.0, row.delta, false};
    change->rect = kRect;
    change->gauge_value = 3;
    // A companion's gauge goes through set_valet_hp, and set_hp must not be called for it.
    change->companion = true;
    change->pop = row.pop;
    s.play(*change);
    s.run(1);
    // The gauges are updated in all rows, also where no number pops.
    EXPECT_NE(s.find("set_valet_hp", "valet=7 hp=" + std::to_string(static_cast<int>(row.after))), nullptr);
    EXPECT_EQ(s.count("set_hp"), 0u);
    EXPECT_NE(s.find("set_footer_hp", "unit=7"), nullptr);
    if (row.popup) {
      EXPECT_NE(s.find("show_popup_number", row.popup), nullptr) << s.rec.dump();
    } else {
      EXPECT_EQ(s.count("show_popup_number"), 0u) << s.rec.dump();
    }
  }
}

TEST_F(ShortOrdersTest, LevelChangesOfOtherUnitsMoveTheCameraOnlyWithAFocus) {
  // Returns the trace as one text, so the comparison covers order, start times and arguments
  // together. 100 steps are 1.5625 s, past the last start at 1.265625.
  auto trace_of = [](vi::UNIT_ID focus) {
    stage_t s;
    auto change = of_unit<va::change_lv_t>();
    change->rect = kRect;
    change->hp_after = 40.0;
    change->hp_maximum = 50.0;
    change->gauge_value = 2;
    change->focus = focus;
    change->gained = 1;
    s.play(*change);
    s.chained_sound(kUnit, "next");
    s.run(100);
    return s.rec.trace();
  };
  // Focus 0 leaves the camera alone: no waits and no effect, just the footer, and "next" starts in
  // the same step.
  EXPECT_EQ(trace_of(0),
            "t=0.015625 set_footer_hp unit=7 current=40 maximum=50 look=2 u=7\n"
            "t=0.015625 sound name=\"next\" volume=1\n");
  // Shared by the focuses -1 and 9. The camera gets 0.5 s to arrive (0.015625 + 0.5 = 0.515625),
  // then footer and effect start, and 0.75 s later the chain goes on at 1.265625.
  const std::string no_refocus =
      "t=0.015625 make_drop_focus_callback\n"
      "t=0.015625 camera_look_at_rect value=0 rect=(2,3,4,5) height=nan\n"
      "t=0.015625 make_wait_time seconds=0.5\n"
      "t=0.515625 set_footer_hp unit=7 current=40 maximum=50 look=2 u=7\n"
      "t=0.515625 play_singly_effect row=81 subject=(2,3,4,5) target=7 target_rect=(2,3,4,5)\n"
      "t=0.515625 make_wait_time seconds=0.75\n";
  EXPECT_EQ(trace_of(-1), no_refocus + "t=1.265625 sound name=\"next\" volume=1\n");
  // A real unit as focus adds one call at the end, which gives the camera to unit 9; with -1 it is
  // only released.
  EXPECT_EQ(trace_of(9), no_refocus +
                             "t=1.265625 make_focus_callback unit=9 u=9\n"
                             "t=1.265625 sound name=\"next\" volume=1\n");
}

TEST_F(ShortOrdersTest, LevelUpsOfThePlayerShowTheEffectWhenLevelsWereGained) {
  // With 0 gained, level and hit points are still written but the effect is left out.
  for (int gained : {0, 2}) {
    stage_t s;
    auto change = of_unit<va::change_lv_t>();
    change->player = true;
    change->level = 12;
    change->hp_after = 40.0;
    change->hp_maximum = 50.0;
    change->gained = gained;
    change->fanfare_flag = true;
    change->rect = kRect;
    s.play(*change);
    // The calls form a chain, level first and then hit points. The effect and the footer both hang
    // on set_hp, side by side. Nothing has to run for this, since parents are known as soon as the
    // calls are made.
    EXPECT_EQ(s.find("set_hp", "hp=40 max_hp=50 immediate=0")->parent, "set_level");
    EXPECT_EQ(s.count("show_popup_697"), gained > 0 ? 1u : 0u);
    if (gained > 0) {
      EXPECT_EQ(s.find("show_popup_697", "rect=(2,3,4,5) unit=7 fanfare=1")->parent, "set_hp");
    }
    EXPECT_EQ(s.find("set_footer_hp")->parent, "set_hp");
    EXPECT_EQ(s.count("make_drop_focus_callback"), 0u);
  }
}

TEST_F(ShortOrdersTest, DelayedRemovalFadesRemovesThenReleasesItsToken) {
  {
    stage_t s;
    auto del = of_unit<va::del_unit_actor_t>();
    // Without a delay there is no fade, no wait and no callback, only the removal.
    s.play(*del);
    s.run(1);
    EXPECT_EQ(s.rec.trace(), "t=0.015625 remove_actor unit=7 u=7\n");
  }
  stage_t s;
  auto del = of_unit<va::del_unit_actor_t>();
  // 0.3 s is 19.2 steps, so the wait ends on the 20th: 0.015625 + 20 / 64 = 0.328125. The fade
  // starts together with the wait, and the callback comes after the removal, so what it holds
  // lasts until the actor is gone.
  del->delay = 0.3;
  s.play(*del);
  s.run(30);
  EXPECT_EQ(s.rec.trace(),
            "t=0.015625 fade_to unit=7 key=live duration=0 return_speed=0 priority=-1 target=0 u=7\n"
            "t=0.015625 make_wait_time seconds=0.29999999999999999\n"
            "t=0.328125 remove_actor unit=7 u=7\n"
            "t=0.328125 make_callback object=set\n");
}

TEST_F(ShortOrdersTest, ModifiedActorsShowTheChangeEffectsUnlessSkippedOrFading) {
  // Plays one order with the given switches and returns the labels in the order the calls were
  // made, followed by the arguments of each wait. Nothing is run, so the text shows what was
  // pushed and not when it starts.
  auto trace_of = [](bool skip, bool fading, bool force, bool quick) {
    stage_t s;
    if (fading) s.rec.fading.insert(kUnit);
    auto modify = of_unit<va::modify_actor_t>();
    modify->target_rect = kRect;
    modify->shape = {1, 2, 3, true, 4};
    modify->skip_effects = skip;
    modify->force_effects = force;
    modify->quick = quick;
    modify->gauge_after = 10.0;
    modify->gauge_maximum = 20.0;
    modify->gauge_value = 1;
    s.play(*modify);
    std::string out;
    // The play step's own query first.
    for (const std::string& label : s.rec.labels()) out += label == "join_after_unit" ? "" : label + ";";
    for (const call_t& call : s.rec.calls) {
      if (call.label == "make_wait_time") out += " " + call.args;
    }
    return out;
  };
  // The part that is left out when the effects are off, together with the modify_actor and footer
  // calls that stay in both cases.
  const std::string effects =
      "play_singly_effect;play_singly_effect;play_singly_effect;play_singly_effect;sound;make_wait_time;"
      "modify_actor;set_footer_hp;make_wait_time;";
  EXPECT_EQ(trace_of(false, false, false, false), "is_fading;" + effects + " seconds=0.5 seconds=0.29999999999999999");
  // Quick keeps both waits in the chain but cuts them to the smallest normal double, so the calls
  // and their order are the same as at full length.
  EXPECT_EQ(trace_of(false, false, false, true),
            "is_fading;" + effects + " seconds=2.2250738585072014e-308 seconds=2.2250738585072014e-308");
  // Forcing comes before the fading test: is_fading is not even asked, and the effects show
  // although the unit is fading.
  EXPECT_EQ(trace_of(false, true, true, false), effects + " seconds=0.5 seconds=0.29999999999999999");
  // Skipping also settles the matter without the question, whereas a fading unit is found only by
  // asking, as the next case shows.
  EXPECT_EQ(trace_of(true, false, false, false), "modify_actor;set_footer_hp;");
  EXPECT_EQ(trace_of(false, true, false, false), "is_fading;modify_actor;set_footer_hp;");
  // The effects in order, and the footer in place of the gauge when set.
  stage_t s;
  auto modify = of_unit<va::modify_actor_t>();
  modify->target_rect = kRect;
  modify->skip_effects = true;
  // With a footer text set, the order writes the whole footer through set_footer, and the
  // gauge-only call must not follow.
  modify->footer = footer_of(5, "name", 30.0, 20.0);
  s.play(*modify);
  EXPECT_NE(s.find("set_footer", "unit=7 text=\"name\" look=5 maximum=30 current=20"), nullptr);
  EXPECT_EQ(s.count("set_footer_hp"), 0u);
  stage_t e;
  auto effect = of_unit<va::modify_actor_t>();
  effect->target_rect = kRect;
  e.play(*effect);
  std::vector<std::string> rows;
  for (const call_t& call : e.rec.calls) {
    // Six characters hold exactly "row=" and a two-digit number.
    if (call.label == "play_singly_effect") rows.push_back(call.args.substr(0, 6));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"row=40", "row=41", "row=42", "row=43"}));
  EXPECT_NE(e.find("sound", "name=\"sc112\" volume=1"), nullptr);
}

// --- deaths ---

struct death_case_t {
  std::int32_t kind;
  bool script_flag;
  bool dead_motion;       // "DEAD" played and kept
  const char* event;      // "kill", "seize"
  std::int32_t result;    // BtlResult
  bool effect31;
};

TEST_F(ShortOrdersTest, DeathsQueueTheirScriptEventAndWaitForTheMotion) {
  // For "kill" the result follows script_flag. For "seize" it follows the kind, and the flag is
  // set to the opposite of the expected result in these rows, so an order that merely copied the
  // flag would fail. Kind 3 alone plays no motion; 4 and 5 add the effect.
  const death_case_t cases[] = {
      {0, true, true, "kill", 1, false},  {0, false, true, "kill", 0, false}, {-1, true, true, "kill", 1, false},
      {1, false, true, "seize", 1, false}, {2, true, true, "seize", 0, false}, {3, true, false, "seize", 0, false},
      {4, false, true, "seize", 1, true},  {5, true, true, "seize", 0, true},
  };
  // The variables go through the camp port to the story's.
  varune::battle::install_script_story_access();
  // A reference to the story's own variables, not a copy, so what the event writes can be read
  // here afterwards.
  auto& vars = varune::story::variables().script;
  for (const death_case_t& c : cases) {
    SCOPED_TRACE(c.kind);
    stage_t s;
    s.rec.motion_lengths[kUnit]["DEAD"] = 0.75;
    auto death = of_unit<va::dead_to_hide_t>();
    death->info_key = 0x201;  // waits the motion + 0.5 s
    death->rect = kRect;
    death->kind = c.kind;
    death->script_flag = c.script_flag;
    s.play(*death);
    EXPECT_EQ(s.count("play_motion"), c.dead_motion ? 1u : 0u);
    EXPECT_EQ(s.count("keep"), c.dead_motion ? 1u : 0u);
    if (c.dead_motion) {
      EXPECT_NE(s.find("play_motion", "unit=7 kind=5 key=live hold=null"), nullptr);
    }
    EXPECT_EQ(s.count("play_singly_effect"), c.effect31 ? 1u : 0u);
    const call_t* request = s.find("script_request");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->args, std::string("label=\"") + c.event + "\" first=fn second=none");
    // A few steps bring the request into the queue, where it stays until run_requests.
    s.run(10);
    ASSERT_EQ(s.rec.requests.size(), 1u);
    EXPECT_EQ(s.rec.requests.front().label, c.event);
    // started() gives -2.0 when no such call is recorded, so a time below 0 means that the removal
    // has not begun.
    EXPECT_LT(s.started("dead"), 0.0) << "waits until the event has run";
    // Neither value is an expected one, so the checks after run_requests prove that the event
    // wrote both variables.
    vars.set_int("BtlParam", -1);
    vars.set_int("BtlResult", -1);
    s.rec.run_requests();
    EXPECT_EQ(vars.get_int("BtlParam"), 0x201);
    EXPECT_EQ(vars.get_int("BtlResult"), c.result);
    const double after_event = s.rec.now;
    s.run(100);
    // The motion's 0.75 s plus 0.5 s. Kind 3 waits just as long although it plays no motion.
    EXPECT_EQ(s.find("make_wait_time")->args, "seconds=1.25");
    // Counted from the end of the event, not from the play of the order. The wait begins with a
    // later step, hence the tolerance of one step.
    EXPECT_NEAR(s.started("dead", "at_once=0") - after_event, 1.25, kStep + 1e-9);
    EXPECT_EQ(s.find("make_callback")->parent, "dead");
    EXPECT_EQ(s.started("make_callback"), s.started("dead"));
  }
}

TEST_F(ShortOrdersTest, DeathWaitsFollowTheRowFlags) {
  struct row_t {
    std::int32_t key;
    const char* wait;  // nullptr: none
  };
  // The keys select rows of the unit table that the fixture writes. With a motion of 0.75 s, 0x201
  // waits the motion and 0.5 s more, 0x202 the motion alone, and the other keys not at all.
  const row_t rows[] = {{0x200, nullptr}, {0x201, "seconds=1.25"}, {0x202, "seconds=0.75"}, {0x203, nullptr},
                        {0x999, nullptr}};
  for (const row_t& row : rows) {
    // Both kinds of death order must read the row in the same way.
    for (bool like : {false, true}) {
      stage_t s;
      s.rec.motion_lengths[kUnit]["DEAD"] = 0.75;
      if (like) {
        auto death = of_unit<va::dead_to_hide_like_t>();
        death->info_key = row.key;
        s.play(*death);
      } else {
        auto death = of_unit<va::dead_to_hide_t>();
        death->info_key = row.key;
        // Without this the order would queue its script event and wait for it first.
        death->no_script = true;
        s.play(*death);
      }
      EXPECT_EQ(s.count("script_request") + s.count("make_wait_adv"), 0u);
      if (row.wait) {
        ASSERT_NE(s.find("make_wait_time"), nullptr) << row.key;
        EXPECT_EQ(s.find("make_wait_time")->args, row.wait);
      } else {
        EXPECT_EQ(s.count("make_wait_time"), 0u) << row.key;
      }
    }
  }
  // An instant death plays no motion and waits for nothing.
  stage_t s;
  s.rec.motion_lengths[kUnit]["DEAD"] = 0.75;
  auto death = of_unit<va::dead_to_hide_t>();
  death->info_key = 0x201;
  // The key is the one that waits 1.25 s above, so the missing wait comes from this flag alone.
  death->instant = true;
  s.play(*death);
  s.run(1);
  EXPECT_EQ(s.rec.trace(), "t=0.015625 dead unit=7 at_once=1 u=7\nt=0.015625 make_callback object=set\n");
}

TEST_F(ShortOrdersTest, DeadAnimeKeepsItsMotionTokenOnTheActor) {
  stage_t s;
  s.rec.actors.insert(kUnit);
  auto anime = of_unit<va::dead_anime_t>();
  s.play(*anime);
  s.run(1);
  EXPECT_EQ(s.rec.trace(),
            "t=0.015625 play_motion unit=7 kind=5 key=live hold=null u=7\n"
            "t=0.015625 keep unit=7 hold=set u=7\n");
  ASSERT_EQ(s.rec.attached[kUnit].size(), 1u);
  // The order is still alive here, so a count of 1 also shows that it kept no reference of its
  // own; the token goes when the actor lets go of it.
  EXPECT_EQ(s.rec.attached[kUnit][0].use_count(), 1) << "the actor holds the only reference";
}

// --- appearing ---

TEST_F(ShortOrdersTest, AppearingUnitsStandOnTheOrdersCellWhileTheirActorIsMade) {
  testsupport::battle_world_t world;
  // Stands at (3,4) facing 4. With size 2 its area is (3,4,5,6), and on the order's cell (10,11)
  // it becomes (10,11,12,13).
  auto unit = world.add(0x101, 0, 3, 4, 4);  // size 2
  std::string seen;
  bool fail = false;
  // The maker notes where the unit stands at the moment of the call, the only time the order's
  // cell is visible. It refers to locals of this test, and TearDown takes it out again.
  va::set_unit_actor_maker([&](vi::interface_t& iface, varune::battle::unit::unit_t& u) -> vi::node_ptr {
    const auto& a = u.has_area_t::area;
    seen = "(" + std::to_string(a.x0) + "," + std::to_string(a.y0) + "," + std::to_string(a.x1) + "," +
           std::to_string(a.y1) + ") dir=" + std::to_string(u.dir);
    // Thrown after the cell is noted, so the failing case can still check where the unit stood.
    if (fail) throw std::runtime_error("no actor");
    return static_cast<rec_presentation_t&>(iface).command("make_unit_actor", seen, u.id);
  });
  for (bool drop_in : {false, true}) {
    stage_t s;
    auto add = of_unit<va::add_unit_actor_t>();
    add->battle_unit = unit;
    add->x = 10;
    add->y = 11;
    add->direction = 6;
    add->appearance = drop_in ? 1 : 0;
    s.play(*add);
    EXPECT_EQ(seen, "(10,11,12,13) dir=6");
    // By the time play returns, the unit is back on its own cell with its old direction; the
    // order's place was lent for the making of the actor only.
    EXPECT_EQ(unit->has_area_t::area, (varune::battle::unit::area_t{3, 4, 5, 6}));
    EXPECT_EQ(unit->dir, 4);
    // 80 steps are 1.25 s, longer than the one second of the descent.
    s.run(80);
    if (!drop_in) {
      EXPECT_EQ(s.commands(), 1u);
      continue;
    }
    const std::string id = std::to_string(unit->id);
    // A unit that drops in is made, lifted to height 10 and let down, all from the same step, with
    // the effect on the order's cell and not on the unit's own.
    EXPECT_EQ(s.rec.trace(),
              "t=0.015625 make_unit_actor (10,11,12,13) dir=6 u=" + id + "\n"
              "t=0.015625 set_height unit=" + id + " height=10 u=" + id + "\n"
              "t=0.015625 subside unit=" + id + " seconds=1 u=" + id + "\n"
              "t=0.015625 play_singly_effect row=41 subject=(10,11,12,13) target=" + id + " target_rect=(10,11,12,13)\n");
  }
  // A failing creation leaves the unit where it stood.
  fail = true;
  stage_t s;
  auto add = of_unit<va::add_unit_actor_t>();
  add->battle_unit = unit;
  add->x = 20;
  add->y = 21;
  add->direction = 1;
  // The exception passes through play to the caller, and area and direction must be restored on
  // that way out too.
  EXPECT_THROW(s.play(*add), std::runtime_error);
  EXPECT_EQ(seen, "(20,21,22,23) dir=1");
  EXPECT_EQ(unit->has_area_t::area, (varune::battle::unit::area_t{3, 4, 5, 6}));
  EXPECT_EQ(unit->dir, 4);
  // A unit that is gone makes nothing.
  stage_t gone;
  // No battle unit is set on this order, so it has nobody to make an actor for.
  auto late = of_unit<va::add_unit_actor_t>();
  gone.play(*late);
  EXPECT_EQ(gone.commands(), 0u);
}

}  // namespace VARUNE_TEST_NS
