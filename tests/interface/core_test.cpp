/*
 * Drives the presentation core through battle_stage_t, which supplies a scene and a core and steps
 * them frame by frame. Commands go onto two containers: A, reached by blocking_node(), and B,
 * reached by main_node(). A wait_drive fires when a pass finds A empty, whatever B still holds, so
 * the tests mostly push commands, step by chosen times and check what ran and in which pass. Some
 * tests call step_commands() instead, which advances both containers without a scene step. The
 * rest cover keep-alive holders, the per-unit residuum records, and one call of each facade
 * operation with its result run afterwards.
 */
#include "interface/core/implement.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "battle/ports/not_built.h"
#include "interface/core/cockpit.h"
#include "interface/core/commands.h"
#include "tests/interface/support/battle_stage.h"
#include "tests/support/golden.h"
#include "tests/support/log_capture.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;
using testsupport::battle_stage_t;

// A key-0 command that names itself in the frame trace and finishes on the
// step number `finish_on` (0: never).
class probe_t : public vi::sustained_command_t, public varune::advancer::node_t, public testsupport::traced_t {
 public:
  // The command base gets the owner and the frame node gets key 0, which places a probe after both
  // containers and before the core.
  probe_t(vi::implement_t* owner, std::string label, int finish_on)
      : vi::sustained_command_t(owner), varune::advancer::node_t(0), label(std::move(label)), finish_on(finish_on) {}
  void advance(const varune::inputter::state_t&) override {
    // The step is counted before the comparison, so finish_on 1 finishes on the very first step.
    // Equality lets the finish happen once, and 0 is not matched because the count is already 1 at
    // the first test.
    if (++steps == finish_on) varune::driver::finish_command(*this);
  }
  std::string trace_name() const override { return label; }

  std::string label;
  int finish_on;
  int steps = 0;
};

// Frame order: A, B, the wait_drives, key-0 nodes in insertion order, the
// core; a wait started mid-pass is stepped after the core in that frame and
// in its key-0 place from the next one.
TEST(PresentationCore, FrameOrder) {
  // Three probes are spread over A and B so the trace can tell the container a command hangs on
  // from the order it is stepped in. Probes 1 and 3 go on B and don't finish; probe 2 goes on A
  // and finishes at once.
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  core.main_node()->push(std::make_shared<probe_t>(&core, "probe 1", 0));
  auto second = std::make_shared<probe_t>(&core, "probe 2", 1);
  core.blocking_node()->push(second);
  // Finishing on its first step starts a wait that keeps A busy one frame more.
  second->push(core.make_wait_time(0.02));
  // Drops the test's own reference, so from here on the command lives only as long as the core's
  // side keeps it.
  second.reset();
  core.main_node()->push(std::make_shared<probe_t>(&core, "probe 3", 0));
  core.wait_drive([&stage] { stage.note("wait_drive 1 fired"); });
  core.wait_drive([&stage] { stage.note("wait_drive 2 fired"); });
  // The wait of 0.02 s is longer than one frame of 1/60 s (about 0.0167) and shorter than two
  // (about 0.0333). Four frames therefore cover the wait as well as frames after A has emptied.
  for (int i = 0; i < 4; ++i) stage.step(1.0 / 60.0);
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("interface/golden", "frame_order", stage.frames_text()));
  // What is left after four frames: the two endless probes on B in insertion order, and nothing on
  // A, since probe 2 and its wait are done.
  EXPECT_EQ(stage.trace(), "B: probe 1\nB: probe 3\n");
}

TEST(PresentationCore, OrderKeysAndMembers) {
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  EXPECT_EQ(core.priority, 0x7FFFFFFD);
  // The keys are negative as signed 32-bit values, hence the cast before comparing with the hex
  // literal. Signed order gives A (0x80000002), B (0x80000003), key 0, then the core at
  // 0x7FFFFFFD, which is the frame order the test above relies on.
  EXPECT_EQ(static_cast<std::uint32_t>(core.container_a->engine()->priority), 0x80000002u);
  EXPECT_EQ(static_cast<std::uint32_t>(core.container_b->engine()->priority), 0x80000003u);
  // Pins which container is which: the main timeline is B and the blocking one is A. Swapping them
  // would make wait_drives wait for the wrong commands.
  EXPECT_EQ(core.main_node().get(), core.raw_b);
  EXPECT_EQ(core.blocking_node().get(), core.raw_a);
  ASSERT_NE(core.cockpit, nullptr);
  EXPECT_EQ(core.cockpit->owner, &core);
  // Despite its name, the cockpit's core member points to the scene; the implement_t is its owner.
  EXPECT_EQ(core.cockpit->core, stage.scene.get());
  EXPECT_EQ(core.cockpit->dp_value, 0);
  EXPECT_EQ(vi::battle_hud_menu_flag(), 1);
  EXPECT_EQ(core.cockpit->dark_light_state(), (vi::dark_light_t{false, -1, 0}));
  // An id without an actor answers with a null pointer, so callers have to test the result.
  EXPECT_EQ(core.find_actor(0), nullptr);
  EXPECT_EQ(core.find_actor(7), nullptr);
  // A fresh core counts as drained, so a wait_drive made now needs no earlier command to finish
  // before it can fire.
  EXPECT_TRUE(core.drained());
}

// callback -> wait 0.5 -> callback on A keeps A busy until the wait
// finishes: the summed 1/fps falls short of 0.5 by about 1e-16 at 15, 30
// and 72 steps.
TEST(PresentationCore, BlockingChainDrainsOnTheStepTheWaitFinishes) {
  struct case_t {
    double fps;
    // Number of the step on which A is first found drained. It is half the frame rate plus one,
    // for example 30 * 0.5 + 1 = 16, because of the rounding described above.
    int step;
  };
  for (const case_t c : {case_t{30, 16}, case_t{60, 31}, case_t{144, 73}}) {
    battle_stage_t stage;
    vi::implement_t& core = stage.core();
    int ran = 0;
    auto first = core.call([&ran] { ++ran; });
    // The chain is put together before it is attached to A, so nothing in it can run yet. The
    // second callback hangs on the wait and not on the first callback.
    first->push(core.make_wait_time(0.5))->push(core.call([&ran] { ++ran; }));
    core.blocking_node()->push(std::move(first));
    // The leading callback has already run although no step was made: attaching it to the running
    // container is enough to start it.
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(core.drained());
    // Asks for drained() and not for the second callback, so it also proves that the callback ends
    // in the same step as the wait and costs no extra frame.
    EXPECT_EQ(stage.steps_until([&core] { return core.drained(); }, c.fps), c.step) << c.fps;
    EXPECT_EQ(ran, 2);
  }
}

TEST(PresentationCore, WaitDriveFiresOnTheNextPassInCreationOrder) {
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  std::vector<std::string> fired;
  // Will hold a strong reference to the third wait_drive past its firing. The first two results
  // are discarded on purpose: those drives must fire without the caller keeping them.
  std::shared_ptr<void> held;
  core.wait_drive([&] {
    fired.push_back("first");
    // Pushes a one-step wait onto A: the second waits for A to drain again.
    core.blocking_node()->push(core.make_wait_time(0.0));
  });
  core.wait_drive([&] { fired.push_back("second"); });
  EXPECT_TRUE(fired.empty()) << "never inside the call";
  // The first drive finds A empty and fires, and its push makes A busy before the second drive
  // looks, so a single pass fires only one of them.
  stage.step(1.0 / 60.0);
  // The pushed wait ran later in the same pass, after the second had looked.
  EXPECT_EQ(fired, (std::vector<std::string>{"first"}));
  // The zero-length wait ended in the previous pass, so A is empty again when the second drive
  // looks.
  stage.step(1.0 / 60.0);
  EXPECT_EQ(fired, (std::vector<std::string>{"first", "second"}));
  // An endless watch on B holds nothing up; an empty function calls nothing
  // and still leaves.
  auto token = std::make_shared<int>(0);
  // The watch lasts as long as the token lives. It sits on B, so it affects commands_idle() but
  // not drained().
  core.main_node()->push(core.make_wait_watch(token));
  held = core.wait_drive([&] { fired.push_back("third"); });
  // Keeping only a weak_ptr leaves the core as the owner, so expiry shows that the core let the
  // drive go after its pass, even with no function to call.
  const std::weak_ptr<void> empty_drive = core.wait_drive(nullptr);
  stage.step(1.0 / 60.0);
  EXPECT_EQ(fired.back(), "third");
  EXPECT_TRUE(empty_drive.expired());
  stage.step(1.0 / 60.0);
  EXPECT_EQ(fired.size(), 3u) << "a held wait_drive fires once";
  // A has drained but B still watches: the scene is idle only when B's
  // watch ends too.
  EXPECT_TRUE(core.drained());
  EXPECT_FALSE(core.commands_idle());
  // Releasing the last strong reference ends the watch, but that is noticed on a step, which is
  // why one more step comes before the check.
  token.reset();
  stage.step(1.0 / 60.0);
  EXPECT_TRUE(core.commands_idle());
}

// The synchronous step drives both containers outside the scene's list:
// a 0.5 s wait on A and one of 0.2 s on B end within their times, and the
// answer turns false with the last of them.
TEST(PresentationCore, StepCommandsDrivesBothContainersUntilIdle) {
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  int ran = 0;
  core.blocking_node()->push(core.make_wait_time(0.5))->push(core.call([&ran] { ++ran; }));
  // Adds 10 where A's callback adds 1, so the total tells which of them ran: 10 is B alone, 11 is
  // both.
  core.main_node()->push(core.make_wait_time(0.2))->push(core.call([&ran] { ran += 10; }));
  // 0.25 s covers B's 0.2 s but not A's 0.5 s, so the answer stays true for A's sake.
  EXPECT_TRUE(core.step_commands(0.25));
  EXPECT_EQ(ran, 10) << "B's wait ended, A's goes on";
  EXPECT_FALSE(core.drained());
  // The times add up across calls: 0.25 + 0.3 = 0.55 s passes A's 0.5 s. Its callback runs within
  // this call, so the answer is already false here.
  EXPECT_FALSE(core.step_commands(0.3));
  EXPECT_EQ(ran, 11);
  EXPECT_TRUE(core.commands_idle());
  EXPECT_FALSE(core.step_commands(0.1)) << "nothing left";
}

// Closing commands chained on the last node run after what the main
// timeline holds when it is taken, not beside it; later main commands do not
// hold them back.
TEST(PresentationCore, LastNodeRunsAfterTheQueuedMainCommands) {
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  std::vector<std::string> ran;
  core.main_node()->push(core.make_wait_time(0.2))->push(core.call([&ran] { ran.push_back("queued"); }));
  // The order of these pushes matters: last_node() is taken after the queued chain and before the
  // later one, so it waits for the first and not for the second.
  core.last_node()->push(core.call([&ran] { ran.push_back("closing"); }));
  core.main_node()->push(core.make_wait_time(1.0))->push(core.call([&ran] { ran.push_back("later"); }));
  core.step_commands(0.1);
  EXPECT_TRUE(ran.empty()) << "the closing call waits for the queued wait";
  // Brings the total to 0.25 s, past the queued wait of 0.2 s. The closing call needs the short
  // extra pass that follows.
  core.step_commands(0.15);
  core.step_commands(0.01);
  EXPECT_EQ(ran, (std::vector<std::string>{"queued", "closing"})) << "the join after the queued call takes one pass";
  // Relies on step_commands() turning false once both containers are idle. The remaining 1.0 s
  // wait ends within two of these steps; an endless command on either container would keep the
  // loop running forever.
  while (core.step_commands(0.5)) {
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"queued", "closing", "later"}));
}

// Everything goes with the core and the scene: no wait_drive fires, and
// commands outliving the core do nothing.
TEST(PresentationCore, DestroyedWithRunningCommandsPendingDrivesAndHolders) {
  int fired = 0;
  std::shared_ptr<varune::driver::node_t> outliving;
  auto token = std::make_shared<int>(1);
  {
    battle_stage_t stage;
    vi::implement_t& core = stage.core();
    core.blocking_node()->push(core.make_wait_time(5.0))->push(core.call([&fired] { ++fired; }));
    core.main_node()->push(core.make_wait_adv());
    // Keeps the watch command itself alive beyond the block, so its link to the core can be
    // examined after both core and scene are gone.
    outliving = core.main_node()->push(core.make_wait_watch(token));
    core.wait_drive([&fired] { ++fired; });
    core.wait_drive([&fired] { ++fired; });
    // The holder's 100 s are far from over when the scene goes, so it is torn down while still
    // holding its object.
    vi::make_unsell(*stage.scene, 100.0, std::make_shared<int>(3));
    vi::make_watcher(*stage.scene, token, std::make_shared<int>(4));
    // One step with everything alive, so the commands are under way when the core is destroyed.
    // A's 5 s wait keeps both wait_drives pending.
    stage.step(1.0 / 60.0);
    stage.presentation.reset();  // the core first, the scene after
    token.reset();
    // Steps the scene without its core, after the watched token has gone. A command that still
    // reached for its owner would touch a destroyed object here.
    stage.step(1.0 / 60.0);
  }
  EXPECT_EQ(fired, 0);
  // The command must report no owner instead of a dangling pointer. The cast result is used
  // unchecked, so this also requires push() to have returned a vi::command_t.
  EXPECT_EQ(std::dynamic_pointer_cast<vi::command_t>(outliving)->live_owner(), nullptr);
}

TEST(PresentationCore, KeepAliveHoldersRunOnRunningSteps) {
  battle_stage_t stage;
  auto timed = std::make_shared<int>(1);
  auto watched_object = std::make_shared<int>(2);
  auto by_watch = std::make_shared<int>(3);
  // Weak references watch the two payloads without prolonging them. The strong ones are moved into
  // the holders below, so expiry means the holder released its object.
  std::weak_ptr<int> timed_watch = timed, by_watch_watch = by_watch;
  vi::make_unsell(*stage.scene, 0.05, std::move(timed));
  vi::make_watcher(*stage.scene, watched_object, std::move(by_watch));
  stage.step(0.04);
  // A step with running off must not count. If it did, 0.04 + 0.04 = 0.08 s would pass the 0.05 s
  // limit and release the object here; the running steps alone reach 0.04 and then 0.06 s.
  stage.step(0.04, {.running = false, .top_running = false});
  EXPECT_FALSE(timed_watch.expired());
  stage.step(0.02);
  EXPECT_TRUE(timed_watch.expired()) << "0.05 s of running steps";
  watched_object.reset();
  // The watched object is already gone, yet its holder reacts only on a running step, so the
  // payload survives this one.
  stage.step(0.01, {.running = false, .top_running = false});
  EXPECT_FALSE(by_watch_watch.expired());
  stage.step(0.01);
  EXPECT_TRUE(by_watch_watch.expired());
}

TEST(PresentationCore, ResiduumKeepsTheFirstRecordOfAUnit) {
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  vi::residuum_t first;
  first.at = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
  vi::residuum_t second;
  second.at = D3DXVECTOR3(9.0f, 9.0f, 9.0f);
  EXPECT_TRUE(core.keep_residuum(5, first));
  // The return value tells whether the record was stored. A second record for the same unit is
  // refused and leaves the first untouched, so x stays 1 and does not become 9.
  EXPECT_FALSE(core.keep_residuum(5, second));
  EXPECT_EQ(core.residua->at(5).position().x, 1.0f);
  EXPECT_EQ(core.residua->at(5).position().z, 3.0f);
}

TEST(PresentationCore, ResiduaAgeByOneTurnAndGoAtThree) {
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  vi::residuum_t fresh;
  vi::residuum_t older;
  // Starts one turn ahead of the other record, so the two reach the limit on different calls: this
  // one goes 1, 2, 3 and is dropped on the second call, the fresh one on the third.
  older.turns = 1;
  core.keep_residuum(5, fresh);
  core.keep_residuum(6, older);
  core.age_residues();
  // The size is asserted first because the lookups below need both records to be present.
  ASSERT_EQ(core.residua->size(), 2u);
  EXPECT_EQ(core.residua->at(5).turns, 1);
  EXPECT_EQ(core.residua->at(6).turns, 2);
  core.age_residues();
  ASSERT_EQ(core.residua->size(), 1u) << "the older one reached 3";
  EXPECT_EQ(core.residua->count(5), 1u);
  core.age_residues();
  EXPECT_TRUE(core.residua->empty());
}

// Every operation of the facade has a body: calling each once and running
// what it built logs no "not built yet" line. (The screens the battle main
// opens, the battle menu, the log's click wait and the manual, are made and
// dropped; the HUD's tests show them open and close.)
TEST(PresentationCore, EveryOperationIsBuilt) {
  varune::battle::forget_not_built_yet();
  // Created before the stage and before any facade call, so the text checked at the end includes
  // lines logged while the core is being set up.
  testsupport::LogCapture log;
  battle_stage_t stage;
  vi::implement_t& c = stage.core();
  // The calls go through the interface type; the concrete core is kept only for the radar flag,
  // which is read at the end.
  vi::interface_t& f = c;
  const vi::grid_rect_t rect{1, 1, 2, 2};
  const vi::cell_t cell{1, 1};
  const vi::float_point_t point{1.5f, 1.5f};
  const varune::basic_string_t<char> text("text");
  auto token = std::make_shared<int>(0);
  std::vector<vi::node_ptr> made;
  // Collects the commands without starting them. They are pushed together at the bottom, so the
  // queries in between see a core on which none of them has run.
  auto add = [&made](vi::node_ptr node) { made.push_back(std::move(node)); };

  add(f.make_wait_time(0.0));
  add(f.make_wait_watch(token));
  add(f.odd_watch(token));
  add(f.make_waits_watch({token}));
  add(f.make_wait_adv());
  add(f.make_callback(std::make_shared<int>(0)));
  add(f.make_callback_copy(token));
  add(f.make_release_all_callback({std::make_shared<int>(0)}));
  add(f.sound("sc001", 1.0f));
  add(f.sound(text, 1.0f));
  add(f.call([] {}));
  add(f.script_request(text, [] {}, [] {}));
  add(f.block_fast_forward(token));
  add(f.make_fast_forward_blocker(false, token));
  add(f.watch_chain(f.make_wait_time(0.0)));
  add(f.join_after_unit(5, true));
  add(f.join_after_units(5, 6, false));
  add(f.join_after_unit_list({5}));
  add(f.make_focus_callback(5));
  add(f.make_drop_focus_callback());
  add(f.make_clear_move_carry_callback());
  add(f.camera_look_at_point(point, 0.0f));
  add(f.camera_look_at_rect(rect, 0.0f));
  add(f.camera_look_at_cell(cell, 0.0f, 1.0f));
  add(f.make_camera_shake_callback(1.0f, 0.1));
  add(f.make_camera_orbit_callback({0.0f, 0.0f, 0.0f}, 1.0f));
  add(f.make_camera_fov_callback(0.5f, 1.0f));
  add(f.make_camera_lens_callback(0.5f, 1.5f, 1.0f));
  add(f.add_actor(nullptr));
  add(f.remove_actor(5));
  add(f.dead(5, true));
  add(f.place_at_cell(5, cell));
  add(f.place_at_cell_height(5, cell, 1.0f));
  add(f.place_at_point(5, point, 1.0f));
  add(f.set_height(5, 1.0f));
  add(f.face(5, 2, false, true));
  add(f.scale(5, 2.0f, 0.1));
  add(f.time_alpha(5, 0.5, 0.1, 0.0, 0.0));
  add(f.show(5, true, true));
  add(f.fade_back(5, token, true, false, 0));
  add(f.fade_to(5, token, true, false, 0, 0.5));
  // Unit 5 has no actor at this point. Queries about it must still answer with a neutral value:
  // false here, zeros for extent and motion length below.
  EXPECT_FALSE(f.is_fading(5));
  add(f.change_appearance(5, 1, 1.0f, 1.0f, 0));
  add(f.erase_puff(5, 0));
  add(f.play_motion(5, 1, token, nullptr));
  add(f.crossfade_motion(5, text, false, 0.1, nullptr));
  add(f.crossfade_kind(5, 1, false, 0.1, nullptr));
  add(f.stop_crossfade(5));
  add(f.keep(5, token));
  EXPECT_EQ(f.actor_extent(5, 0.0f), (std::pair<float, float>{0.0f, 0.0f}));
  EXPECT_EQ(f.actor_motion_length(5, text), 0.0);
  add(f.run(5, cell, 0.1));
  add(f.fly(5, cell, 0.1));
  add(f.launch(5, 0.1));
  add(f.subside(5, 0.1));
  add(f.drop(5, 1.0f, 0.1));
  add(f.toss(5, 1.0f, 0.0f, 0.1, 0.1));
  add(f.hiscale(5, token, 1.0f, 1.0f));
  add(f.unit_wait(5, token));
  add(f.step(5, cell, 2, point, 0.0f, 0.1, 0.0, 0.1, nullptr, 0.5f, 0.0f));
  // Takes the address of a local, which stays valid through the run because point lives until the
  // test ends.
  add(f.step_held(5, cell, 2, point, 0.0f, 0.1, 0.0, 0.1, nullptr, &point, 0.0f));
  add(f.step_hit(5, cell, 2, 0.0f, 0.1, 0.0, 0.1, nullptr, 0.5f, 0.0f));
  add(f.step_out(5, cell, 2, 0.0f, 0.1, 0.0, 0.1, 0.5f));
  add(f.stepback(5, point, 2, 0.0f, 0.1));
  add(f.move2(5, cell, 0, 2, 0.1, 0, 0.0f));
  add(f.recipro(5, cell, point, 0.1, 0.0, 0.1));
  add(f.dynamic(5, 1, 0, 4, 6, 0, 0.1, 0));
  add(f.blur(5, token));
  add(f.swap(5, true, point, token, 0.1));
  add(f.warp(5, nullptr, nullptr));
  add(f.set_aura(5, nullptr, true));
  add(f.set_status(5, {}, {}));
  add(f.set_footer_text(5, text));
  add(f.set_footer_hp(5, 1.0, 2.0, 1));
  add(f.set_footer(5, text, 1, 2.0, 1.0));
  add(f.freeze_footer_gauges(token));
  add(f.list_markers({5}));
  add(f.reset_markers({5}));
  add(f.defer_markers(false));
  add(f.set_reveal_flags(0));
  add(f.reveal_markers(false));
  add(f.add_marker_hold(5, token));
  add(f.add_radar_hold(5, token));
  add(f.begin_hug(5, 6, false));
  add(f.rehug(5, 6));
  add(f.end_hug(5));
  add(f.the_world({}));
  add(f.invert_color_off(5, token));
  add(f.preroll_auras());
  add(f.play_singly(1, rect, {5}, {rect}));
  add(f.play_singly_effect(1, rect, 5, rect));
  add(f.make_singly_at_unit(1, 5));
  add(f.play_effectinf(1, rect, 0, {point}, {cell}));
  (void)f.effectinf_timing(1, rect, point);
  add(f.show_popup_number(rect, 5, 3.0, false));
  add(f.show_popup_696(rect, 5, 0.0f));
  add(f.show_popup_697(rect, 5, false));
  add(f.speak(5, 1, {}));
  add(f.speak_list(std::make_shared<vi::voice_list_t>(), {}));
  add(f.speak_voices(vi::voice_list_t{}, {}));
  add(f.post_log(1, text));
  add(f.show_log(2, text, {}, nullptr));
  (void)f.make_notice_msgbox(text);
  (void)f.make_query_msgbox(text, text, [](bool) {}, true);
  (void)f.commands_idle();
  add(f.set_hp(5.0, 10.0, true));
  add(f.set_level(3));
  add(f.set_face(1));
  add(f.set_mp(1, 3, true));
  add(f.flash_mp_pip(0));
  add(f.set_tp(5, 50, 100, false));
  add(f.set_dp(4, true));
  add(f.update_valet(9, 1, 2, 3.0, 4.0, {}, true));
  add(f.set_valet_level(1, 3));
  add(f.set_linked_valet_level(9, 3));
  add(f.set_valet_hp(1, 2.0, 4.0, true));
  add(f.set_linked_valet_hp(9, 2.0, 4.0, true));
  add(f.relocate_valets());
  add(f.show_caption(text, nullptr, 0));
  add(f.show_caption2(text, text, token));
  add(f.show_scope(1, token, true));
  add(f.set_loss(false, true));
  add(f.set_darkness(1, 0.0f));
  add(f.set_miasma(0, true));
  add(f.show_alert(false));
  add(f.show_anacoustic(false));
  add(f.pop_item(1, cell, 0));
  add(f.pop_exclamation(cell));
  add(f.popup_kotodama(0x00300000, cell));
  add(f.popup_youkon(cell));
  add(f.popup_sprite(1, cell));
  add(f.touch_radar({}));
  add(f.reset_pings(0));
  add(f.music(1));
  add(f.milestone(0, false));
  add(f.ignite(5, true, false));
  add(f.play_motion_for(5, 1, 0.5, token));
  add(f.hud_token(5, token));
  EXPECT_FALSE(f.actor_is_shown(5));
  (void)f.project_to_screen(point, 0.0f);
  add(f.unit_status_command(5));
  add(f.floor_opening_command());
  add(f.presentation_order(34, rect));
  f.setup_cockpit(5, 1, {10.0, 10.0, 1, 3}, {10.0, 10.0, 1, 3}, 1);
  add(f.show_floor_flags(0));
  add(f.show_dungeon_floor_flag(false));
  add(f.mp_gain_callback(1));
  add(f.status_gauge(3));
  add(f.status_follow_up());
  f.prepare_actor(1);
  add(f.make_radar(0));
  std::vector<std::shared_ptr<void>> resources;
  f.append_backup_resources(resources);
  add(f.join_after_unit_list_main({5}));
  // A separate overload with a leading integer; the call further up starts with the rect. Each
  // overload needs its own call to show that it has a body.
  add(f.camera_look_at_rect(0, rect, 0.0f));
  add(f.hold_attachment(5, token, token));
  add(f.play_named_motion(5, text, 1, token, 0.0));
  add(f.modify_actor(5, 1, 0, 0, false, 0));
  add(f.actor_condition(5, {}, {}));
  add(f.change_aura(5, 1.0, 2, true));
  add(f.add_valet_cockpit(6, 1, 2, 3.0, 4.0, 0, 0));
  (void)f.marker_ids();
  add(f.popup_youkon_amount(3, cell));
  add(f.reveal_objects({5}));
  add(f.play_named_effect("ef098"));
  // With no actor to ask, all five timing values come back as zero.
  EXPECT_EQ(f.motion_timing(5, text), (std::array<double, 5>{}));
  EXPECT_EQ(f.model_motion_timing(1, text), (std::array<double, 5>{}));
  add(f.clear_cockpit_indicator(13));
  std::ostringstream dump;
  f.dump_log(dump);
  (void)f.open_log_history(0, [] {});
  std::pair<float, float> size;
  EXPECT_FALSE(f.actor_volume(5, size));
  add(f.play_singly_sized(1, rect, {5}, {rect}, [](vi::UNIT_ID, std::pair<float, float>&) { return false; }));
  // Without an actor there is nothing to locate, so null is the expected answer here, unlike the
  // marks below, which must all exist.
  EXPECT_EQ(f.make_puppet_locater(5), nullptr);
  add(f.play_effectinf_aimed(1, rect, 0, {&point}, {}, 0, {}));
  add(f.change_look(5, 1, 1.0f, 1.0f, text, 0, 0, false));
  add(f.change_shown_name(5, text));
  f.clear_marker_ids();
  (void)f.step_commands(0.0);
  (void)f.direct_pusher();
  (void)f.second_pusher();
  (void)f.camera_state();
  add(f.camera_look_over({0.0f, 0.0f, 0.0f}, 5, 0.5));
  add(f.camera_fov_over(0.5f, 0.5));
  add(f.camera_angles_over(0.1f, 0.2f, 30.0f, 0.5, false));
  add(f.camera_projection_over(0.5f, 1.5f, 0.5));
  add(f.focus_effect(token, {}, 0.5, 0.5));
  f.flag_radar();
  f.set_floor_display_option(true);
  // The vector owns the marks until the end of the test, so they are still alive while the
  // commands run.
  std::vector<std::shared_ptr<void>> marks = {f.make_hover_highlight(rect), f.make_pointer_mark(2),
                                               f.make_area_mark({cell}, 0xFFFFD680u), f.make_turn_arrows(rect),
                                               f.make_facing_arrow(cell, 2), f.flight_marker(point, point, 1.0f, 0.5f, 0.3)};
  for (const auto& mark : marks) EXPECT_NE(mark, nullptr);
  add(f.popup_id(0x08030000, cell));
  add(f.popup_capture(40, cell));
  (void)f.make_battle_menu([] {});
  (void)f.make_log_click_wait(0, [] {});
  (void)f.open_manual([] {});
  EXPECT_EQ(f.find_actor(5), nullptr);
  f.redraw_radar(false);
  f.age_residues();
  EXPECT_NE(f.blocking_node(), nullptr);
  EXPECT_NE(f.last_node(), nullptr);

  for (const vi::node_ptr& node : made) {
    // Stops the test at a null command, since pushing it would follow. Every command is pushed on
    // the main node itself, so they run beside each other and an endless one does not hold back
    // the rest.
    ASSERT_NE(node, nullptr);
    f.main_node()->push(node);
  }
  // Gives up the test's own reference before the run, so commands watching the token can end once
  // nothing else holds it.
  token.reset();
  stage.run_for(2.0, 60.0);
  // Checked only after the run, because the command from make_radar() has to be executed before
  // there is a radar to take the mode.
  EXPECT_EQ(f.set_radar_mode(3), 3) << "the radar that make_radar made";
  EXPECT_TRUE(c.radar_flag);
  const std::string all = log.utf8();
  // Searches for the facade's prefix only, so a not-built line from another part does not fail
  // this test. The whole log is printed on failure to show which operation lacks a body.
  EXPECT_EQ(all.find("not built yet: interface_t::"), std::string::npos) << all;
}

}  // namespace VARUNE_TEST_NS
