// The floor entry's commands, the status refresh and the late forms of the
// order player on the stage's timelines: what each shows or answers.
#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "interface/core/cockpit.h"
#include "interface/hud/radar.h"
#include "tests/interface/actors/actor_fixture.h"

namespace VARUNE_TEST_NS {

using namespace actortest;

class FloorOperations : public ActorStage {
 protected:
  vi::implement_t& core() { return stage->core(); }
  void run(const vi::node_ptr& command) {
    core().blocking_node()->push(command);
    frame();
  }
  std::uint32_t revealed_cells() {
    std::uint32_t n = 0;
    for (const auto& t : (*floor)->map->tiles) n += (t.radar_flags & 0x4u) != 0 ? 1u : 0u;
    return n;
  }
};

TEST_F(FloorOperations, TheFloorEntryShowsItsFlagsGaugeAndMilestones) {
  for (auto& t : (*floor)->map->tiles) t.radar_flags = 0;
  // Bit 0 of the floor's flag block reveals the radar map.
  run(core().show_floor_flags(0x41));
  EXPECT_EQ(core().reveal_flags, 0x41);
  EXPECT_EQ(revealed_cells(), static_cast<std::uint32_t>((*floor)->map->tiles.size()));
  run(core().show_floor_flags(0));
  EXPECT_EQ(revealed_cells(), 0u);

  run(core().status_gauge(17));
  EXPECT_EQ(core().cockpit->dp_value, 17);
  run(core().show_dungeon_floor_flag(true));
  EXPECT_TRUE(core().dungeon_floor_flag);
  run(core().milestone(2, true));
  EXPECT_EQ(core().last_milestone, 2);
  EXPECT_TRUE(core().milestone_replayed);

  // An unset rectangle gives a command that finishes at once.
  run(core().presentation_order(34, vi::grid_rect_t{}));
  EXPECT_TRUE(core().drained());
}

TEST_F(FloorOperations, TheOpeningFocusesThePlayerActor) {
  const std::shared_ptr<vi::actor_t> player = make(1, 4, 4);
  core().home = player;
  run(core().floor_opening_command());
  EXPECT_EQ(core().focus.lock(), player);
}

TEST_F(FloorOperations, TheModificationRecordCarriesKindAlphaAndScaleAsBits) {
  const std::shared_ptr<vi::actor_t> actor = make(1, 4, 4);
  run(core().modify_actor(actor->unit, 10, std::bit_cast<std::int32_t>(1.0f), std::bit_cast<std::int32_t>(2.0f), false,
                          1));
  EXPECT_EQ(actor->kind_id, 10);
  EXPECT_FLOAT_EQ(actor->size_scale, 2.0f);

  run(core().change_look(actor->unit, 1, 1.0f, 1.0f, varune::basic_string_t<char>("Ogre"), 0, 0, false));
  EXPECT_EQ(actor->kind_id, 1);
  EXPECT_FLOAT_EQ(actor->size_scale, 1.0f);
}

TEST_F(FloorOperations, ChangeAuraKeepsTheSlotsRange) {
  const std::shared_ptr<vi::actor_t> actor = make(1, 4, 4);
  run(core().change_aura(actor->unit, 0.5, 3, true));
  run(core().change_aura(actor->unit, 0.5, 22, true));
  run(core().change_aura(actor->unit, 0.5, -1, true));
  auto shown = [&] {
    std::vector<std::size_t> kinds;
    for (std::size_t i = 0; i < actor->marks.size(); ++i)
      if (actor->marks[i]) kinds.push_back(i);
    return kinds;
  };
  EXPECT_EQ(shown(), (std::vector<std::size_t>{3}));
  run(core().change_aura(actor->unit, 0.5, 3, false));
  EXPECT_TRUE(shown().empty());
}

// The order's value carries the unit's two factors (spread, then size) as
// the bits of one double: the aura is made with both, as at set-up.
TEST_F(FloorOperations, ChangeAuraTakesBothFactorsOfTheOrdersValue) {
  const std::shared_ptr<vi::actor_t> actor = make(1, 4, 4);
  for (const vi::aura_scale_t scale : {vi::aura_scale_t{1.5f, 0.75f}, vi::aura_scale_t{1.0f, 1.0f},
                                       vi::aura_scale_t{0.0f, 2.0f}}) {
    SCOPED_TRACE(std::to_string(scale.spread) + " " + std::to_string(scale.size));
    run(core().change_aura(actor->unit, vi::pack_aura_scale(scale), 2, true));
    ASSERT_TRUE(actor->marks[2]);
    EXPECT_EQ(actor->marks[2]->scale, scale);
    EXPECT_EQ(actor->mark_anchor, scale);
  }
}

TEST_F(FloorOperations, MotionTimingReadsTheActorsMotion) {
  const std::shared_ptr<vi::actor_t> actor = make(1, 4, 4);
  const std::array<double, 5> stand = core().motion_timing(actor->unit, varune::basic_string_t<char>("STAND"));
  EXPECT_GT(stand[2], stand[1]) << "the third point lies above the second";
  const std::array<double, 5> none{};
  EXPECT_EQ(core().motion_timing(actor->unit, varune::basic_string_t<char>("NOSUCH")), none);
  EXPECT_EQ(core().motion_timing(999, varune::basic_string_t<char>("STAND")), none);
  EXPECT_EQ(core().make_puppet_locater(999), nullptr);
}

// The radar key's request: answered at once, and like the cockpit's radar
// request it makes the radar when there is none yet.
TEST_F(FloorOperations, TheRadarModeIsAnsweredAtOnce) {
  ASSERT_FALSE(core().cockpit->radar);
  EXPECT_EQ(core().set_radar_mode(3), 3) << "made by the request";
  ASSERT_TRUE(core().cockpit->radar);
  run(core().make_radar(0));
  EXPECT_EQ(core().cockpit->radar->mode, 2) << "0 selects 2";
  EXPECT_EQ(core().set_radar_mode(1), 1);
}

}  // namespace VARUNE_TEST_NS
