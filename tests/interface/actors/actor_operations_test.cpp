// The facade's commands on actors, run on the stage's timelines: the actor
// looked up when a command runs, placement and facing, motions and their
// holds, the empty warp, the death fade, the swap pushed onto the main
// container, the puffs, the time stop and the radar reveal.
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "battle/act/orders.h"
#include "interface/act/short_orders.h"
#include "interface/actors/motion.h"
#include "interface/actors/registry.h"
#include "interface/actors/warp.h"
#include "battle/records/btConfig.h"
#include "tests/interface/actors/actor_fixture.h"
#include "tests/interface/support/hud_fixture.h"
#include "tests/support/recording_catalog.h"
#include "vlib/global_xorshift.h"
#include "vlib/sound_table.h"

namespace VARUNE_TEST_NS {

using namespace actortest;

// The configuration writer of the HUD's bench.
struct ConfigCells : testsupport::HudTest {
  using HudTest::LoadConfig;
};

// Bench for the facade's commands. A command does nothing when it is built; `run` pushes it onto
// container A and steps one frame, so whatever finishes in one step can be checked on return. The
// tile helpers reach into the stage's floor, where the radar marks are kept.
class ActorOperations : public ActorStage {
 protected:
  vi::implement_t& core() { return stage->core(); }
  // An init record with a unit id chosen by the test, for actors that enter through the
  // `add_actor` command instead of the fixture's `make`.
  std::shared_ptr<vi::unit_actor_init_t> record(std::int32_t kind, vi::UNIT_ID unit, std::int32_t x = 2,
                                                std::int32_t y = 2) {
    auto r = std::make_shared<vi::unit_actor_init_t>(init(kind, x, y));
    r->unit = unit;
    return r;
  }
  // Pushes the command onto container A and steps once.
  void run(const vi::node_ptr& command) {
    core().blocking_node()->push(command);
    frame();
  }
  // Returns a reference, so tests also write marks through it. The index must lie in 0 to
  // `cells()` - 1.
  varune::ROGUE::RogueTile& tile(int n) { return (*floor)->map->tiles[static_cast<std::size_t>(n)]; }
  std::uint32_t radar_flags(int n) { return tile(n).radar_flags; }
  int cells() const { return static_cast<int>((*floor)->map->tiles.size()); }
};

TEST_F(ActorOperations, ACommandFindsItsActorWhenItRuns) {
  // Built before the actor exists, chained after the add.
  core().blocking_node()->push(core().add_actor(record(1, 7)))->push(core().place_at_cell(7, vi::cell_t{0, 0}));
  // One frame runs both links: the add finishes and the placement after it already finds unit 7.
  frame();
  const std::shared_ptr<vi::actor_t> actor = core().find_actor(7);
  ASSERT_TRUE(actor);
  EXPECT_FLOAT_EQ(actor->base().x, -25.0f);
  EXPECT_FLOAT_EQ(actor->base().z, 15.0f);
  EXPECT_EQ(actor->marker.grid_x, 0);
  EXPECT_EQ(actor->marker.grid_y, 0);

  // Without an actor the command finishes without acting.
  run(core().place_at_cell(99, vi::cell_t{3, 3}));
  // A missing actor must not block the chain: the container is empty again after the same single
  // frame.
  EXPECT_TRUE(core().drained());
  EXPECT_FALSE(core().is_fading(99));
  EXPECT_FALSE(core().is_fading(7));
}

TEST_F(ActorOperations, PlacementConvertsCellsAndPoints) {
  const std::shared_ptr<vi::actor_t> actor = make(1, 4, 4);
  const float height = 2.5f;
  run(core().set_height(actor->unit, height));
  EXPECT_FLOAT_EQ(actor->base().y, height);
  // A NaN height means no change here, so the 2.5 set before stays.
  run(core().set_height(actor->unit, std::nanf("")));
  EXPECT_FLOAT_EQ(actor->base().y, height);

  // Cells are 5 units apart, x growing from -25 and z falling from 15, so cell (0, 0) lies at
  // (-25, 15).
  run(core().place_at_cell(actor->unit, vi::cell_t{0, 0}));
  EXPECT_FLOAT_EQ(actor->base().x, -25.0f);
  EXPECT_FLOAT_EQ(actor->base().y, height);  // kept
  EXPECT_FLOAT_EQ(actor->base().z, 15.0f);

  // One unset coordinate cancels the whole placement: the valid 3 is not applied either, and both
  // the body and the marker's grid stay at cell (0, 0).
  run(core().place_at_cell(actor->unit, vi::cell_t{vi::kUnset, 3}));
  EXPECT_FLOAT_EQ(actor->base().x, -25.0f);
  EXPECT_EQ(actor->marker.grid_x, 0);
  EXPECT_EQ(actor->marker.grid_y, 0);

  // Here NaN gives height 0, unlike `set_height` and `place_at_cell`, which keep the old one. The
  // cell gives x = -25 + 9 * 5 = 20 and z = 15 - 7 * 5 = -20.
  run(core().place_at_cell_height(actor->unit, vi::cell_t{9, 7}, std::nanf("")));
  EXPECT_FLOAT_EQ(actor->base().x, 20.0f);
  EXPECT_FLOAT_EQ(actor->base().y, 0.0f);
  EXPECT_FLOAT_EQ(actor->base().z, -20.0f);

  // The body keeps the fraction, x = -25 + 2.5 * 5 = -12.5 and z = 15 - 3.5 * 5 = -2.5, while the
  // marker needs a whole cell and rounds.
  run(core().place_at_point(actor->unit, vi::float_point_t{2.5f, 3.5f}, 1.0f));
  EXPECT_EQ(actor->marker.grid_x, 2);  // half to even
  EXPECT_EQ(actor->marker.grid_y, 4);
  EXPECT_FLOAT_EQ(actor->base().x, -12.5f);
  EXPECT_FLOAT_EQ(actor->base().y, 1.0f);
  EXPECT_FLOAT_EQ(actor->base().z, -2.5f);
}

TEST_F(ActorOperations, FaceTurnsForDirectionsUpToSevenAndTiltsOnly) {
  const std::shared_ptr<vi::actor_t> actor = make(1, 4, 4);
  run(core().face(actor->unit, 2, false, true));
  EXPECT_FLOAT_EQ(actor->facing, std::numbers::pi_v<float> / 2.0f);
  EXPECT_FLOAT_EQ(actor->puppet->impl->yaw(), std::numbers::pi_v<float> / 2.0f + actor->facing_bias);
  // Taken after the turn, so that a different roll below can only come from the tilt.
  const float roll = actor->puppet->impl->roll;

  // Direction 9 is past the last one, so the facing stays as direction 2 left it, but the tilt
  // asked for by the third argument is still applied.
  run(core().face(actor->unit, 9, true, true));
  EXPECT_FLOAT_EQ(actor->facing, std::numbers::pi_v<float> / 2.0f);
  // The tilt is one degree in radians; its sign is left open, hence the absolute value.
  EXPECT_FLOAT_EQ(std::fabs(actor->tilt), 0.017453292f);
  EXPECT_FLOAT_EQ(actor->puppet->impl->roll, actor->tilt);
  EXPECT_NE(actor->puppet->impl->roll, roll);
}

TEST_F(ActorOperations, PlayMotionKeepsItsMotionByItsKeyAndReplacesHolds) {
  const std::shared_ptr<vi::actor_t> actor = make(1, 4, 4);
  auto old_handle = std::make_shared<int>(0);
  actor->motion_handles.push_back(old_handle);
  std::weak_ptr<int> old = old_handle;
  // With the local reference gone the actor's list is the sole owner, so `old` expires exactly
  // when the list drops the handle.
  old_handle.reset();

  // An expired key, and kind 0: no motion, but the handles are replaced.
  auto hold0 = std::make_shared<int>(0);
  // The temporary owner dies at the end of this line, which leaves a key that has already expired.
  std::weak_ptr<void> expired = std::make_shared<int>(0);
  run(core().play_motion(actor->unit, 4, expired, hold0));
  EXPECT_TRUE(old.expired());
  ASSERT_EQ(actor->motion_handles.size(), 1u);
  EXPECT_EQ(actor->motion_handles[0], hold0);
  EXPECT_FALSE(requested(*actor, "DAMAGE@4"));
  auto key = std::make_shared<int>(0);
  // The key is alive but kind 0 plays nothing. The null hold is not stored, so the list ends up
  // empty instead of holding a null entry.
  run(core().play_motion(actor->unit, 0, key, nullptr));
  EXPECT_TRUE(actor->motion_handles.empty());

  // A live key: the motion lasts while the key does, whatever holds follow.
  auto first_hold = std::make_shared<int>(1);
  std::weak_ptr<int> first = first_hold;
  // The hold is moved in, so the actor owns it alone and `first` can show when it is replaced.
  run(core().play_motion(actor->unit, 4, key, std::move(first_hold)));
  EXPECT_TRUE(requested(*actor, "DAMAGE@4"));
  auto second_key = std::make_shared<int>(0);
  // The second call replaces the first hold, but not the first motion: that one hangs on `key`,
  // which is still alive, so both motions are requested together.
  run(core().play_motion(actor->unit, 109, second_key, std::make_shared<int>(2)));
  EXPECT_TRUE(first.expired());
  EXPECT_TRUE(requested(*actor, "DAMAGE@4"));
  EXPECT_TRUE(requested(*actor, "RUN@109"));
  // Dropping one key ends its own motion at the next frame; the other runs on under `second_key`.
  key.reset();
  frame();
  EXPECT_FALSE(requested(*actor, "DAMAGE@4"));
  EXPECT_TRUE(requested(*actor, "RUN@109"));

  // For a time: the motion lasts its seconds from the run, the hold stays.
  auto hold = std::make_shared<int>(3);
  run(core().play_motion_for(actor->unit, 4, 0.5, hold));
  EXPECT_TRUE(requested(*actor, "DAMAGE@4"));
  ASSERT_EQ(actor->motion_handles.size(), 1u);
  EXPECT_EQ(actor->motion_handles[0], hold);
  // Two runs of 0.3 s straddle the 0.5 s limit: still playing after the first, over after the
  // second. The hold is alive throughout, so it is the time that ends the motion.
  stage->run_for(0.3, 60.0);
  EXPECT_TRUE(requested(*actor, "DAMAGE@4"));
  stage->run_for(0.3, 60.0);
  EXPECT_FALSE(requested(*actor, "DAMAGE@4"));
}

TEST_F(ActorOperations, DeadFadesForHalfASecondOrOneStep) {
  const std::shared_ptr<vi::actor_t> slow = make(1, 2, 2);
  const std::shared_ptr<vi::actor_t> fast = make(1, 6, 6);
  const vi::UNIT_ID slow_unit = slow->unit;
  const vi::UNIT_ID fast_unit = fast->unit;
  // Drops the fixture's references; from here the checks ask the core's registry by unit id, which
  // is why the ids were copied first.
  actors.clear();
  // The two commands go onto different containers so that both run from the same frame and their
  // lengths can be compared.
  core().blocking_node()->push(core().dead(slow_unit, false));
  core().main_node()->push(core().dead(fast_unit, true));
  frame();
  EXPECT_FALSE(core().find_actor(fast_unit));
  EXPECT_TRUE(core().find_actor(slow_unit));
  // 0.4 s is short of the half second and the further 0.2 s goes past it, so the actor leaves the
  // registry between the two checks.
  stage->run_for(0.4, 60.0);
  EXPECT_TRUE(core().find_actor(slow_unit));
  stage->run_for(0.2, 60.0);
  EXPECT_FALSE(core().find_actor(slow_unit));
  EXPECT_TRUE(core().commands_idle());
}

TEST_F(ActorOperations, AnEmptyWarpPlanBuildsNothing) {
  const std::shared_ptr<vi::actor_t> actor = make(1, 4, 4);
  // The null plan is recognised while the command is being built: the result is a plain dummy,
  // which can still be pushed and finishes without leaving work behind.
  const vi::node_ptr command = core().warp(actor->unit, nullptr, std::make_shared<int>(0));
  EXPECT_TRUE(std::dynamic_pointer_cast<varune::driver::dummy_t>(command));
  run(command);
  EXPECT_TRUE(core().commands_idle());
}

TEST_F(ActorOperations, SwapStartsOnTheMainContainerAfterItsCallback) {
  const std::shared_ptr<vi::actor_t> actor = make(1, 4, 4);
  auto watched = std::make_shared<int>(0);
  run(core().swap(actor->unit, true, vi::float_point_t{4.0f, 4.0f}, watched, 0.25));
  EXPECT_TRUE(core().drained());        // the callback has finished
  EXPECT_FALSE(core().commands_idle());  // the swap waits on B
  // Twice the swap's 0.25 s has passed, yet it is still there: the watched object, not the time
  // alone, decides when it may end.
  stage->run_for(0.5, 60.0);
  EXPECT_FALSE(core().commands_idle());
  watched.reset();
  stage->run_for(0.5, 60.0);
  EXPECT_TRUE(core().commands_idle());
}

TEST_F(ActorOperations, ErasePuffMakesEightPuffsAndOneSound) {
  const std::shared_ptr<vi::actor_t> actor = make(1, 4, 4);
  std::vector<std::string> sounds;
  // The observer writes into the local `sounds` by reference, so it has to be removed before this
  // test returns.
  varune::sound::set_play_observer({[&](const char* name, float) {
                                      sounds.emplace_back(name);
                                      return true;
                                    },
                                    {}});
  testsupport::RecordingCatalog catalog;
  const D3DXVECTOR3 base = actor->base();
  run(core().erase_puff(actor->unit, 2));
  // An assert, since the loop below indexes eight calls.
  ASSERT_EQ(catalog.calls.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    const auto& call = catalog.calls[i];
    EXPECT_EQ(call.builder, "SpawnDustPuff");
    EXPECT_EQ(call.spawnFlag, 1);
    EXPECT_DOUBLE_EQ(std::stod(call.Arg("scale")), 20.0);
    // "(x,y,z)": the first four 3.3 behind the ground point, the rest 6.65.
    const std::string at = call.Arg("position");
    // Reads z as the text after the last comma; the number's parsing stops at the closing bracket.
    const float z = std::stof(at.substr(at.rfind(',') + 1));
    EXPECT_NEAR(z, base.z - (i < 4 ? 3.3f : 6.65f), 1e-3f) << at;
  }
  EXPECT_EQ(sounds, std::vector<std::string>{"sc113"});

  // Size 0: no random value is drawn.
  catalog.Clear();
  // From a known seed, the value drawn after the puff must equal the first value of a fresh
  // sequence. A single draw inside `erase_puff` would shift it.
  varune::global_xorshift_seed(1, 2, 3, 4);
  run(core().erase_puff(actor->unit, 0));
  EXPECT_EQ(catalog.calls.size(), 8u);
  const std::uint32_t next = varune::global_xorshift_next();
  varune::global_xorshift_seed(1, 2, 3, 4);
  EXPECT_EQ(next, varune::global_xorshift_next());
  varune::sound::set_play_observer({});
}

TEST_F(ActorOperations, TimeStopsLastWhileTheirReceiversKeepThem) {
  const std::shared_ptr<vi::actor_t> world = make(1, 2, 2);
  // No receiver: no stop is left.
  run(core().the_world(nullptr));
  EXPECT_TRUE(core().world_stop.expired());
  // An actor added after the call shows that no stop lingers to freeze newcomers.
  run(core().add_actor(record(1, 50, 6, 6)));
  frame();
  EXPECT_FALSE(requested(*core().find_actor(50), "FREEZE@3"));

  std::shared_ptr<const void> first;
  std::shared_ptr<const void> second;
  // The callback receives the owning reference, and the stop lasts as long as the receiver keeps
  // it. The core itself has just a weak one.
  run(core().the_world([&](std::shared_ptr<const void> stop) { first = std::move(stop); }));
  run(core().the_world([&](std::shared_ptr<const void> stop) { second = std::move(stop); }));
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  // `world_stop` names the latest stop, although the earlier one is still alive.
  EXPECT_EQ(core().world_stop.lock(), second);
  frame();
  EXPECT_TRUE(requested(*world, "FREEZE@3"));
  // Stops overlap: releasing the newest does not free the actors while another receiver holds an
  // older one.
  second.reset();
  frame();
  EXPECT_TRUE(requested(*world, "FREEZE@3"));  // the first still holds
  first.reset();
  frame();
  EXPECT_FALSE(requested(*world, "FREEZE@3"));
}

TEST_F(ActorOperations, InvertColorOffActsOnWorldActorsOnly) {
  const std::shared_ptr<vi::actor_t> world = make(1, 2, 2);
  vi::unit_actor_init_t other = init(1, 6, 6);
  // World 0 puts this actor outside the world; apart from its cell and unit, it is set up like the
  // first.
  other.world = 0;
  const std::shared_ptr<vi::actor_t> outside = make(other);
  // Kept alive to the end, so an expired holder means that the command never stored the key, not
  // that the key died.
  auto key = std::make_shared<int>(0);
  run(core().invert_color_off(world->unit, key));
  run(core().invert_color_off(outside->unit, key));
  EXPECT_FALSE(world->invert_color_holder.expired());
  EXPECT_TRUE(outside->invert_color_holder.expired());
}

TEST_F(ActorOperations, TheRevealBitDrivesTheRadarOnlyWhenItChanges) {
  ASSERT_GT(cells(), 0);
  for (int n = 0; n < cells(); ++n) tile(n).radar_flags = 0;
  // Bit 0x4 is the mark that revealing sets and clears; 0x1 stands beside it to show that other
  // marks are left alone.
  tile(5).radar_flags = 0x4 | 0x1;
  // Bit 0 unchanged (0): force does nothing to the radar.
  run(core().reveal_markers(true));
  EXPECT_EQ(radar_flags(5), 0x5u);
  EXPECT_EQ(radar_flags(6), 0u);
  // Set: the whole map is revealed.
  core().blocking_node()->push(core().set_reveal_flags(1))->push(core().reveal_markers(false));
  // Both chained commands run in this frame, the flags first, so `reveal_markers` already sees the
  // changed bit and needs no force.
  frame();
  for (int n = 0; n < cells(); ++n) EXPECT_EQ(radar_flags(n) & 0x4u, 0x4u) << n;
  EXPECT_TRUE(core().reveal_state);
  // Cleared: bit 4 goes from every cell, other bits stay.
  core().blocking_node()->push(core().set_reveal_flags(0))->push(core().reveal_markers(false));
  frame();
  for (int n = 0; n < cells(); ++n) EXPECT_EQ(radar_flags(n) & 0x4u, 0u) << n;
  // 0x5 without 0x4 leaves 0x1.
  EXPECT_EQ(radar_flags(5), 0x1u);
}

// The marker refresh order after a detect change: the markers and the
// radar map follow the new reveal flags, and the listed units stay listed.
TEST_F(ActorOperations, AMarkerRefreshOrderRevealsTheRadarAndKeepsListedMarkers) {
  ASSERT_GT(cells(), 0);
  for (int n = 0; n < cells(); ++n) tile(n).radar_flags = 0;
  const std::shared_ptr<vi::actor_t> listed = make(1, 2, 2);
  const std::shared_ptr<vi::actor_t> other = make(1, 6, 5);
  // Set on one actor alone, so the checks can tell a refresh that keeps the listing from one that
  // lists everybody.
  listed->marker.listed = true;
  varune::battle::act::upd_marker_t order;
  // The detect value becomes the core's reveal flags; 1 sets bit 0, the one the radar follows.
  order.has_detect = true;
  order.detect = 1;
  // The order's body just queues its commands on the container; the frame after it carries them
  // out.
  varune::battle::act::body(core(), core().blocking_node(), order);
  frame();
  EXPECT_EQ(core().reveal_flags, 1);
  EXPECT_TRUE(core().reveal_state);
  for (int n = 0; n < cells(); ++n) EXPECT_EQ(radar_flags(n) & 0x4u, 0x4u) << n;
  EXPECT_TRUE(listed->marker.listed);
  EXPECT_FALSE(other->marker.listed);
}

// With force and an unchanged reveal bit every marker is settled again;
// only the radar is left alone.
TEST_F(ActorOperations, AForcedRevealSettlesEveryMarkerAndLeavesTheRadar) {
  ASSERT_GT(cells(), 0);
  for (int n = 0; n < cells(); ++n) tile(n).radar_flags = 0;
  tile(5).radar_flags = 0x4 | 0x1;
  std::vector<std::shared_ptr<vi::actor_t>> held;
  // One hold shared by both actors, alive to the end, so any change in their markers comes from
  // the reveal flags.
  auto hold = std::make_shared<int>(0);
  for (const auto& [x, y] : {std::pair{2, 2}, std::pair{6, 5}}) {
    vi::unit_actor_init_t r = init(1, x, y);
    r.marker_kind = 8;
    held.push_back(make(r));
    held.back()->marker.listed = true;
    held.back()->add_marker_hold(hold);
    ASSERT_FALSE(held.back()->marker.active) << "held, kinds 7..12 not revealed";
  }
  // Written straight into the core, so no marker is settled by the change itself and the forced
  // command has to do it.
  core().reveal_flags = 0x02;  // kinds 7..12 revealed; bit 0 stays 0
  run(core().reveal_markers(true));
  for (const auto& actor : held) EXPECT_TRUE(actor->marker.active) << actor->unit;
  // The state follows bit 0, which is clear in 0x02, so the radar's marks keep their values.
  EXPECT_FALSE(core().reveal_state);
  EXPECT_EQ(radar_flags(5), 0x5u);
  EXPECT_EQ(radar_flags(6), 0u);
  // Without the reveal bit the live hold counts again, and the forced command must hide both
  // markers.
  core().reveal_flags = 0;
  run(core().reveal_markers(true));
  for (const auto& actor : held) EXPECT_FALSE(actor->marker.active) << actor->unit;
  EXPECT_EQ(radar_flags(5), 0x5u);
}

TEST_F(ActorOperations, RadarRedrawRevealsOrClearsTheRevealedMarks) {
  ASSERT_GT(cells(), 0);
  for (int n = 0; n < cells(); ++n) tile(n).radar_flags = 0;
  tile(5).radar_flags = 0x4 | 0x1;
  // A direct call on the core, not a command: it takes effect without a frame.
  core().redraw_radar(false);
  for (int n = 0; n < cells(); ++n) EXPECT_EQ(radar_flags(n) & 0x4u, 0u) << n;
  EXPECT_EQ(radar_flags(5), 0x1u) << "other marks stay";
  core().redraw_radar(true);
  for (int n = 0; n < cells(); ++n) EXPECT_EQ(radar_flags(n) & 0x4u, 0x4u) << n;
  // The core's reveal state keeps the map revealed.
  core().reveal_state = true;
  // Asked to clear, but the core's own state wins, so the marks set by the previous redraw stay.
  core().redraw_radar(false);
  EXPECT_EQ(radar_flags(6) & 0x4u, 0x4u);
}

TEST_F(ActorOperations, TpAtOrBelowTheHungerShareStartsHungryOnce) {
  // Sets the hunger share to 0.28 of the maximum, the limit that the TP values below are chosen
  // around.
  ConfigCells::LoadConfig({{27, std::nullopt, 0.28}});
  const std::shared_ptr<vi::actor_t> actor = make(1, 4, 4);
  // A handle to lose: starting the hunger motion clears the list, while a TP above the share
  // leaves it alone.
  actor->motion_handles.push_back(std::make_shared<int>(0));
  // 30 is above the share; 29 counts as 28, which is not.
  run(core().set_tp(actor->unit, 30, 100, false));
  EXPECT_FALSE(actor->hunger_motion);
  EXPECT_EQ(actor->motion_handles.size(), 1u);
  run(core().set_tp(actor->unit, 29, 100, false));
  ASSERT_TRUE(actor->hunger_motion);
  // `hunger_motion` is a pointer to void, so this cast is unchecked and relies on the object being
  // a `passive_t`.
  const auto hunger = std::static_pointer_cast<varune::puppet::passive_t>(actor->hunger_motion);
  EXPECT_EQ(hunger->name, "HUNGRY");
  EXPECT_EQ(hunger->priority, 2);
  EXPECT_TRUE(actor->motion_handles.empty());
  // Keeping the old motion alive also means that a replayed one cannot be given the same address,
  // so the comparison below is sound.
  const std::shared_ptr<void> first = actor->hunger_motion;
  run(core().set_tp(actor->unit, 10, 100, false));
  EXPECT_EQ(actor->hunger_motion, first);  // the running motion continues
  // The last argument forces a replay; with false, a hungry actor's motion is left running.
  run(core().set_tp(actor->unit, 10, 100, true));
  EXPECT_NE(actor->hunger_motion, first);  // replayed from its start
  // Over the maximum: the gauge would show 100, hunger is tested with 120.
  run(core().set_tp(actor->unit, 120, 100, false));
  EXPECT_FALSE(actor->hunger_motion);
  // The configuration is shared by the whole program, so the changed share must not stay for other
  // tests.
  varune::config_store().reset();
}

TEST_F(ActorOperations, TouchRadarMarksListedCellsOnly) {
  for (int n = 0; n < cells(); ++n) tile(n).radar_flags = 0;
  run(core().touch_radar({}));
  for (int n = 0; n < cells(); ++n) ASSERT_EQ(radar_flags(n), 0u) << n;
  // The list mixes valid cells with one below and one above the map. The bad entries are skipped
  // without ending the walk: 13 comes after -1 and is still marked.
  run(core().touch_radar({12, -1, 13, 100000}));
  for (int n = 0; n < cells(); ++n) EXPECT_EQ(radar_flags(n) & 0x1u, n == 12 || n == 13 ? 0x1u : 0u) << n;
}

TEST_F(ActorOperations, AWarpLastsUntilItsWatchedObjectDies) {
  const std::shared_ptr<vi::actor_t> actor = make(1, 2, 2);
  auto plan = std::make_shared<vi::warp_plan_t>();
  plan->unit = actor->unit;
  auto route = std::make_shared<varune::battle::warp_route_t>();
  route->first = 0;
  // The route names both ends: cell (6, 4), where the actor goes now, and cell (2, 2), where it
  // comes back to when the warp ends.
  route->return_x = 2;
  route->return_y = 2;
  route->return_direction = 6;
  route->dest_x = 6;
  route->dest_y = 4;
  route->dest_direction = 2;
  plan->route = route;
  auto watched = std::make_shared<int>(0);
  run(core().warp(actor->unit, plan, watched));
  EXPECT_TRUE(core().drained());  // the callback does not hold the chain up
  // The plan sees its executor through a weak pointer, so it expires once the running warp is
  // gone. An assert, because the rest means nothing without a warp.
  ASSERT_FALSE(plan->executor.expired());
  EXPECT_EQ(actor->base().x, vi::cell_to_world(vi::cell_t{6, 4}).x);
  // Time alone does not end the warp; with the watched object alive it is still running after half
  // a second.
  stage->run_for(0.5, 60.0);
  EXPECT_FALSE(plan->executor.expired());
  // Releasing the watched object ends the warp, and the actor is back at x = -25 + 2 * 5 = -15.
  watched.reset();
  stage->run_for(0.5, 60.0);
  EXPECT_TRUE(plan->executor.expired());
  EXPECT_EQ(actor->base().x, vi::cell_to_world(vi::cell_t{2, 2}).x);
  EXPECT_TRUE(core().commands_idle());
}

// Aura kinds come from data: those outside the actor's 22 slots are dropped.
TEST_F(ActorOperations, AuraKindsOutsideTheSlotsAreIgnored) {
  const std::shared_ptr<vi::actor_t> actor = make(1, 4, 4);
  auto aura = [](std::int32_t kind) {
    return std::make_shared<const vi::aura_value_t>(vi::aura_value_t{kind, vi::aura_scale_t{1.0f, 1.0f}});
  };
  // The slots are 0 to 21, so 22 is the first kind past the end and -1 the nearest below. A null
  // aura is ignored in the same way.
  run(core().set_aura(actor->unit, aura(22), true));
  run(core().set_aura(actor->unit, aura(-1), true));
  run(core().set_aura(actor->unit, nullptr, true));
  EXPECT_TRUE(actor->mark_table.empty());
  // Bad entries and a null stand between good ones: each is dropped by itself, and kind 21, the
  // last slot, is still taken after them.
  run(core().set_status(actor->unit, {}, {aura(2), aura(30), aura(-5), nullptr, aura(21)}));
  std::vector<std::int32_t> kinds;
  for (const auto& [kind, scale] : actor->mark_table) kinds.push_back(kind);
  EXPECT_EQ(kinds, (std::vector<std::int32_t>{2, 21}));
}

}  // namespace VARUNE_TEST_NS
