// Map forgetting, the exploration reset, darkness and the time stop.
#include <gtest/gtest.h>

#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/records/floor_state.h"
#include "battle/logic/actions/detection.h"
#include "battle/logic/actions/floor_state_actions.h"
#include "battle/ports/factory.h"
#include "battle/unit/factory.h"
#include "battle/unit/player.h"
#include "battle/unit/controllers.h"
#include "battle/step/effect_helpers.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "stratum/floor.h"
#include "stratum/radar.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/ascii_floor.h"
#include "tests/support/lower_world.h"
#include "tests/support/order_parts.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

// Runs the actions that change what is known of the floor or how it behaves: map forgetting, the
// exploration reset, darkness and the time stop. A test sets up the system's floor state, units
// and traps, builds a parameter row with row() and passes it to run(), which performs the
// floor-wide step of the action for the user; the exploration reset is instead applied target by
// target. Effects are then read from the floor state, the radar flags and the parts the action
// added to the order. The order lives as long as the test, so parts and voice codes from several
// runs pile up in it unless a test clears them.
class FloorStateActionsTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    testsupport::load_battle_texts({{2,
                                     {{112, "map forgotten"},
                                      {113, "map lost"},
                                      {239, "<unit> keeps time still"},
                                      {240, "<unit> stops time"}}}});
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    // The floor is a single room, five cells wide and three high, with no corridor. The
    // exploration reset test depends on this when it expects no entrances.
    ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                       testsupport::ascii_floor({
                                           "11111",
                                           "11111",
                                           "11111",
                                       })));
    user_unit = put(vu::friend_player, 2, 1);
    user = std::make_unique<vl::combatant_t>(user_unit);
    // This list outlives a single test, so it is emptied before and after each one; a leftover
    // unit would break the checks on its size.
    vb::step::relocated_units().clear();
  }
  void TearDown() override {
    vb::step::relocated_units().clear();
    varune::bt_text_reset();
    ActionTest::TearDown();
  }
  static skillinf_t row(std::int32_t kind, std::int32_t turns = 0, float value = 0.0f) {
    // The word at 32 holds the turns and the float at 52 the strength; a kind that needs neither
    // leaves both at zero.
    skillinf_t r = skill(0x10000300, kind);
    varune::fld_detail::store_i32(r.bytes + 32, turns);
    varune::fld_detail::store_f32(r.bytes + 52, value);
    return r;
  }
  template <class A>
  bool run(const skillinf_t& r, vl::skill_use_t* use = nullptr) {
    A a(&order, user.get(), &pool, use, &r, nullptr);
    // The target list is empty on purpose: these actions work on the floor as a whole, so whatever
    // changes was not reached through a target.
    vl::combatant_list_t none;
    return a.global_before_compute(none);
  }
  std::vector<std::string> logs() const { return testsupport::log_texts_of(order); }
  template <class T>
  std::vector<const T*> parts() const { return testsupport::parts_of<T>(order); }
  std::uint32_t radar_flags(std::int32_t x, std::int32_t y) const {
    return (*system->stratum)->cell_at(varune::stratum::int_point_t{x, y}).radar_flags;
  }
  // A unit of the static row 0x102 (never acts).
  std::shared_ptr<testsupport::unit_double_t> put_inert(std::int32_t x, std::int32_t y) {
    auto u = world.add(0x102, 0x100, x, y);
    // The unit must be entered in the system's table as well as in the test world, because the
    // actions work from the system.
    system->units[u->id] = u;
    return u;
  }
  // A trap whose kind map forgetting resets (row byte 71 bit 0x01).
  std::shared_ptr<vu::ltrap_t> resettable_trap(std::int32_t x, std::int32_t y) {
    auto t = lowers.add_trap(0x300, x, y);
    // The trap's own row is copied before the bit is set, so a trap added later from the same id
    // 0x300 stays without it. All traps made here point at this one member, which therefore has to
    // live as long as they do.
    resettable_row = *t->current_row;
    resettable_row.bytes[71] |= 0x01;
    t->current_row = &resettable_row;
    system->lowers.add(t);
    return t;
  }

  std::shared_ptr<testsupport::unit_double_t> user_unit;
  std::unique_ptr<vl::combatant_t> user;
  vb::act::action_t order;
  vl::item_pool_t pool;
  testsupport::lower_world_t lowers;
  varune::info::unitinf_t resettable_row{};
  // A blank row whose address makes a use count as coming from a source; the tests give it no
  // content.
  varune::info::unitinf_t source_row{};
};

TEST_F(FloorStateActionsTest, ForgettingIsRefusedByTheFloorRuleAndByAClearDirectUseFlag) {
  auto& floor = system->floor_state;
  floor.flags[2] = 0x01;
  floor.recompute_flags();
  const skillinf_t r = row(27);
  // The floor rule is not set yet, so this first refusal can come from the clear direct-use flag
  // alone, and it must stay silent.
  vl::skill_use_t use(&r, 0, 0, nullptr, 0);
  use.free_use = &source_row;
  use.outcome_in_free_use = 0;
  EXPECT_FALSE(run<vl::forget_map_t>(r, &use));
  EXPECT_TRUE(order.user.voice_ids.empty());

  system->floor_rule_flags = 0x01;
  EXPECT_FALSE(run<vl::forget_map_t>(r));
  EXPECT_TRUE(order.user.voice_ids.empty()) << "not from an item";
  // With the direct-use flag set, the floor rule is the remaining reason to refuse. The player now
  // gets voice code 14, which the refusal without a source did not give.
  use.outcome_in_free_use = 1;
  EXPECT_FALSE(run<vl::forget_map_t>(r, &use));
  EXPECT_EQ(order.user.voice_ids, (std::vector<std::int32_t>{14}));
  EXPECT_TRUE(order.suborders.empty());
  EXPECT_EQ(floor.flags[2], 0x01u) << "nothing forgotten";
  EXPECT_TRUE(vb::step::relocated_units().empty());
}

TEST_F(FloorStateActionsTest, ForgettingClearsTheBaseBitsTheSourcesAndTheRadar) {
  auto& floor = system->floor_state;
  // 0xC2 has bits 7, 6 and 1 set. Forgetting clears bits 0 to 5, so 0xC0 remains. Bit 0x01, which
  // reveals the map, is missing from the base byte on purpose.
  floor.flags[2] = 0xC2;
  // The first source supplies the missing 0x01, so the map is revealed through it alone. Once the
  // sources are dropped the map goes dark, and that is why "map lost" follows "map forgotten" in
  // the log.
  floor.gacnd = {{5, 0x01}, {3, 0x10}};
  floor.recompute_flags();
  auto& dungeon = varune::data::dungeon_store_t::body_for_change(varune::data::dungeon_store());
  dungeon.map_flags = 0xF3;
  (*system->stratum)->mark_cell_seen(varune::stratum::int_point_t{1, 1}, 1);
  // Without a mark to begin with, the later check for zero would pass even if the radar were never
  // cleared.
  ASSERT_NE(radar_flags(1, 1), 0u);

  EXPECT_TRUE(run<vl::forget_map_t>(row(27)));
  EXPECT_EQ(floor.flags[2], 0xC0u) << "bits 0-5 of the base byte";
  EXPECT_TRUE(floor.gacnd.empty());
  EXPECT_EQ(floor.combined_flags() & 0x3Fu, 0u);
  EXPECT_EQ(dungeon.map_flags, 0xF0);
  EXPECT_EQ(radar_flags(1, 1), 0u);
  EXPECT_EQ(logs(), (std::vector<std::string>{"map forgotten", "map lost"})) << "revealed only by a source";
  // The user is entered here although it has not moved.
  ASSERT_EQ(vb::step::relocated_units().size(), 1u);
  EXPECT_EQ(vb::step::relocated_units()[0].lock(), user_unit);
  // No floor object and no inert unit: the detection word alone.
  const auto detect = parts<vb::act::update_detect_so>();
  ASSERT_EQ(detect.size(), 1u);
  EXPECT_EQ(static_cast<std::uint32_t>(detect[0]->detect), floor.combined_flags());
  EXPECT_TRUE(parts<vb::act::reset_marker_t>().empty());
}

// A detector's count base raises the player's count limit for as long as the
// map is known: forgetting the map takes it back to the least limit.
TEST_F(FloorStateActionsTest, ForgettingTheMapEndsTheDetectorsCountBase) {
  // These small tables are written because the hero below is built by the real factory and not as
  // a test double; the unit table must hold the row 0x210 that is looked up.
  write_data("btLevel.dat", testsupport::fld_table(12, {"i32:0", "at:8 i32:0"}));
  write_data("btUnit.dat", testsupport::fld_table(76, {"i32:0x210 at:12 i32:0 i32:1 at:44 f32:100"}));
  vb::install_unit_factory(std::make_shared<vu::unit_factory_t>());
  vu::object_init_t init =
      vu::unit_init_from_parameters(*system, varune::info::unit_table().find(0x210), 1, 1, 4, vu::friend_player, nullptr);
  const auto hero = vb::unit_factory().make_player(init, nullptr);
  // The factory is installed for the whole process, so it is taken out as soon as the hero exists.
  vb::install_unit_factory(nullptr);
  ASSERT_NE(std::dynamic_pointer_cast<vu::player_unit_t>(hero), nullptr);
  // Both actions are performed by user_unit, not by this hero. Entering the hero among the
  // system's units makes it part of the floor whose count base they change.
  system->units[hero->id] = hero;
  EXPECT_EQ(hero->count_limit().count, 2);
  // A detector of the floor: bit 0x02 for good, count base 5.
  skillinf_t detector = skill(0x10000100, 16);
  // The words are the detection bit, the duration and the count base. The largest 32-bit value
  // stands for no end, so the base can go away only through the forgetting, not by running out.
  varune::fld_detail::store_i32(detector.bytes + 32, 0x02);
  varune::fld_detail::store_i32(detector.bytes + 36, 2147483647);
  varune::fld_detail::store_i32(detector.bytes + 40, 5);
  EXPECT_TRUE(run<vl::detector_t>(detector));
  EXPECT_EQ(hero->count_limit().count, 5);
  EXPECT_TRUE(run<vl::forget_map_t>(row(27)));
  // The base has to be reset and the stored limit dropped together. With the base alone at 0, the
  // hero would go on answering 5 from the stored value.
  EXPECT_EQ(system->count_base, 0);
  EXPECT_EQ(hero->count_limit().count, 2) << "the cached limit is computed again";
  // Nothing raised: forgetting leaves the cache alone.
  auto& status = varune::data::status_store_t::body_for_change(varune::data::status_store());
  // The stored value is read directly, since asking count_limit() could compute it again and hide
  // that it had been dropped.
  EXPECT_EQ(status.unsaved[0], 2);
  EXPECT_TRUE(run<vl::forget_map_t>(row(27)));
  EXPECT_EQ(status.unsaved[0], 2);
}

TEST_F(FloorStateActionsTest, AMapRevealedThroughAnotherBaseWordStaysRevealed) {
  auto& floor = system->floor_state;
  // Forgetting clears the base byte at index 2 but not this one at index 1. Bit 0x01 therefore
  // survives in the combined flags, and the "map lost" line must not appear.
  floor.flags[1] = 0x01;
  floor.recompute_flags();
  EXPECT_TRUE(run<vl::forget_map_t>(row(27)));
  EXPECT_EQ(floor.combined_flags() & 0x01u, 0x01u);
  EXPECT_EQ(logs(), (std::vector<std::string>{"map forgotten"}));
  EXPECT_EQ(radar_flags(0, 0) & varune::stratum::radar_revealed, varune::stratum::radar_revealed)
      << "the radar is revealed again at once";
}

TEST_F(FloorStateActionsTest, TrapsOfResettableKindsAreIgnitedAgainExceptTheOneThatFired) {
  auto fired = resettable_trap(0, 0);
  auto other = resettable_trap(4, 2);
  // This trap comes from the same id as the other two but keeps its original row, without the
  // reset bit. It shows that the bit decides and not the id.
  auto plain = lowers.add_trap(0x300, 3, 0);
  system->lowers.add(plain);
  auto inert = put_inert(1, 2);

  const skillinf_t r = row(27);
  vl::skill_use_t use(&r, 0, 0, nullptr, 0);
  use.free_use = &source_row;
  // The use carries the id of the trap that fired; that trap must not be armed again by its own
  // effect.
  use.spare_word = fired->id;
  EXPECT_TRUE(run<vl::forget_map_t>(r, &use));
  EXPECT_FALSE(fired->ext);
  EXPECT_TRUE(other->ext);
  EXPECT_FALSE(plain->ext) << "its kind is not reset";
  const auto ignites = parts<vb::act::ignite_actor_t>();
  ASSERT_EQ(ignites.size(), 1u);
  EXPECT_EQ(ignites[0]->unit, other->id);
  // The trap comes back unlit and without a sound.
  EXPECT_FALSE(ignites[0]->burning);
  EXPECT_FALSE(ignites[0]->with_sound);
  const auto markers = parts<vb::act::reset_marker_t>();
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_TRUE(markers[0]->with_detect);
  // The marker reset covers more than the traps that were armed again: the fired trap, the plain
  // one and the inert unit are in the set too. It also carries the detection update, so no
  // separate update_detect_so may be added.
  EXPECT_EQ(markers[0]->marker_value, (std::set<varune::gameid::UNIT_ID>{fired->id, other->id, plain->id, inert->id}));
  EXPECT_TRUE(parts<vb::act::update_detect_so>().empty());
  EXPECT_EQ(order.user.voice_ids, (std::vector<std::int32_t>{13})) << "the player set the trap off";
}

TEST_F(FloorStateActionsTest, WithoutASourceTrapTheTrapOfTheUsedRowUnderTheUserIsKept) {
  // Both traps share one row, and the user stands at (2, 1). Row and position must both match for
  // a trap to be spared, so the one at (0, 2) is armed again.
  auto under = resettable_trap(2, 1);
  auto away = resettable_trap(0, 2);
  vl::skill_use_t use(nullptr, 0, 0, nullptr, 0);
  use.free_use = &resettable_row;
  EXPECT_TRUE(run<vl::forget_map_t>(row(27), &use));
  EXPECT_FALSE(under->ext);
  EXPECT_TRUE(away->ext);
  EXPECT_EQ(order.user.voice_ids, (std::vector<std::int32_t>{13})) << "the player used it from a source";
}

TEST_F(FloorStateActionsTest, ExplorationResetQualifiesLivingHitActiveTargets) {
  auto enemy = put(0x100, 1, 1);
  enemy->unit_class = vu::unit_class_t::enemy;
  vl::ai_t& ai = vl::npc_controller(*enemy);
  // Any value other than -1 would do; 7 makes it visible whether the memory was cleared.
  ai.goal_cell = 7;
  auto dead = put(0x100, 3, 1);
  dead->life_value = 0.0;
  auto inert = put_inert(4, 1);
  const skillinf_t r = row(25);
  vl::rev_log_t a(&order, user.get(), &pool, nullptr, &r, nullptr);
  struct case_t {
    std::shared_ptr<testsupport::unit_double_t> unit;
    std::int32_t outcome;
    bool want;
  };
  // Each refused case breaks one condition: the enemy is missed, the dead unit has no life left,
  // and the inert one never acts. The user, alive and hit, shows that the same action accepts a
  // good target.
  for (const case_t& c : {case_t{enemy, 1, false}, case_t{dead, 2, false}, case_t{inert, 2, false},
                          case_t{user_unit, 2, true}}) {
    SCOPED_TRACE(c.unit->id);
    vl::combatant_t target(c.unit);
    vb::act::unit_t part;
    part.outcome = c.outcome;
    EXPECT_EQ(a.apply(part, target), c.want);
  }
  EXPECT_EQ(ai.goal_cell, 7) << "a target not hit keeps its memory";
  vl::combatant_t target(enemy);
  vb::act::unit_t part;
  // The enemy refused above is now hit, so the outcome is the one thing that changed, and its goal
  // goes from 7 to -1.
  part.outcome = 2;
  EXPECT_TRUE(a.apply(part, target));
  EXPECT_EQ(ai.goal_cell, -1);
  EXPECT_TRUE(ai.entrances.empty()) << "the doorways of the rooms: this floor has no corridor, so none";
}

TEST_F(FloorStateActionsTest, DarknessReplacesTheValueAndRefusesSources) {
  EXPECT_TRUE(run<vl::dark_kfh_t>(row(72, 0, 0.75f)));
  // The second value is smaller on purpose: keeping the larger one would leave 0.75. Both values
  // are exact in binary, so they can be compared for equality.
  EXPECT_TRUE(run<vl::dark_kfh_t>(row(72, 0, 0.25f)));
  ASSERT_NE(system->floor_state.dkfh, nullptr);
  EXPECT_EQ(*system->floor_state.dkfh, 0.25f) << "a smaller value replaces too";
  const auto shown = parts<vb::act::show_dark_so>();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1]->density, 0.25f);
  EXPECT_EQ(shown[1]->dark_mode, 1);
  EXPECT_TRUE(logs().empty());

  // 0.5 differs from the 0.25 in force, so a use that wrongly got through would show in the final
  // check.
  const skillinf_t r = row(72, 0, 0.5f);
  vl::skill_use_t use(&r, 0, 0, nullptr, 0);
  use.free_use = &source_row;
  EXPECT_FALSE(run<vl::dark_kfh_t>(r, &use)) << "even with the direct-use flag set";
  EXPECT_EQ(*system->floor_state.dkfh, 0.25f);
}

TEST_F(FloorStateActionsTest, TheTimeStopKeepsTheLongerTimeAndNamesTheUser) {
  EXPECT_TRUE(run<vl::the_world_t>(row(76, 5)));
  ASSERT_NE(system->floor_state.stw, nullptr);
  EXPECT_EQ(system->floor_state.stw->turns, 5);
  EXPECT_EQ(system->floor_state.stw->overlay, nullptr);
  // 2 turns are fewer than the 5 left, so the count stays. The run still succeeds, adds its own
  // part to the order and logs the "keeps time still" line in place of "stops time".
  EXPECT_TRUE(run<vl::the_world_t>(row(76, 2)));
  EXPECT_EQ(system->floor_state.stw->turns, 5);
  const auto world = parts<vb::act::the_world_so>();
  ASSERT_EQ(world.size(), 2u);
  EXPECT_EQ(world[0]->owner.lock(), system);
  const std::vector<std::string> texts = logs();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("stops time"), std::string::npos);
  EXPECT_NE(texts[1].find("keeps time still"), std::string::npos);
  EXPECT_EQ(texts[1].find("<unit>"), std::string::npos) << "the name is filled in";

  // 9 turns would beat the 5 in force, so an unchanged 5 shows that the use was refused and not
  // merely outlasted.
  const skillinf_t r = row(76, 9);
  vl::skill_use_t use(&r, 0, 0, nullptr, 0);
  use.free_use = &source_row;
  // The parts of the two earlier runs are removed, so an empty list means that the refused run
  // added nothing.
  order.suborders.clear();
  EXPECT_FALSE(run<vl::the_world_t>(r, &use));
  EXPECT_EQ(system->floor_state.stw->turns, 5);
  EXPECT_TRUE(order.suborders.empty());
}

}  // namespace VARUNE_TEST_NS
