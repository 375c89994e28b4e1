// Detector, jamming and retreat: the detection masks of the floor, the
// revealed traps, the count base and the retreat token.
#include <gtest/gtest.h>

#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/logic/actions/detection.h"
#include "battle/step/effect_helpers.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/lower_world.h"
#include "tests/support/order_parts.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

// Runs detector, jamming and retreat actions against the fixture's floor state and checks what
// each changes there and which suborders it leaves behind. Every run appends to one shared order,
// and logs() and parts() read the results back from it. A test that wants only the latest run's
// output therefore clears order.suborders first.
class DetectionTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    testsupport::load_battle_texts({{2, {{7, "all seen"}, {70, "items seen"}, {72, "traps seen"}}}});
    user_unit = put(vu::friend_player, 2, 2);
    user = std::make_unique<vl::combatant_t>(user_unit);
    // The relocated list is reached through a function and outlives the fixture, so it is emptied
    // on both sides of a test; a leftover entry would break the size checks.
    vb::step::relocated_units().clear();
  }
  void TearDown() override {
    vb::step::relocated_units().clear();
    varune::bt_text_reset();
    ActionTest::TearDown();
  }
  // Builds a skill record with p1, p2 and p3 stored as 32-bit values at byte offsets 32, 36 and
  // 40. For the detector these act as mask, duration and count base.
  static skillinf_t row(std::int32_t kind, std::int32_t p1, std::int32_t p2 = 0, std::int32_t p3 = -2147483647 - 1) {
    skillinf_t r = skill(0x10000100, kind);
    varune::fld_detail::store_i32(r.bytes + 32, p1);
    varune::fld_detail::store_i32(r.bytes + 36, p2);
    varune::fld_detail::store_i32(r.bytes + 40, p3);
    return r;
  }
  // Runs only the global step of action A, with an empty combatant list, so the effects seen here
  // don't depend on targets.
  template <class A>
  bool run(const skillinf_t& r) {
    A a(&order, user.get(), &pool, nullptr, &r, nullptr);
    vl::combatant_list_t none;
    return a.global_before_compute(none);
  }
  std::vector<std::string> logs() const { return testsupport::log_texts_of(order); }
  template <class T>
  std::vector<const T*> parts() const { return testsupport::parts_of<T>(order); }

  std::shared_ptr<testsupport::unit_double_t> user_unit;
  std::unique_ptr<vl::combatant_t> user;
  vb::act::action_t order;
  vl::item_pool_t pool;
};

TEST_F(DetectionTest, PermanentBitsAndTheUsageFilter) {
  auto& floor = system->floor_state;
  const std::uint32_t before = floor.flags[2];
  EXPECT_TRUE(run<vl::detector_t>(row(16, 0x02, vl::kDetectForFloor)));
  EXPECT_EQ(floor.flags[2], before | 0x02u);
  EXPECT_TRUE(floor.gacnd.empty()) << "no timed entry for the rest of the floor";
  EXPECT_NE(floor.combined_flags() & 0x02u, 0u);
  EXPECT_EQ(logs(), (std::vector<std::string>{"items seen"}));
  // The result is 2 when every requested bit is already on. Mask 0x03 gives 0 because one missing
  // bit is enough.
  EXPECT_EQ(vl::detector_usable(*system, row(16, 0x02)), 2) << "nothing new to switch on";
  EXPECT_EQ(vl::detector_usable(*system, row(16, 0x03)), 0) << "bit 0x01 is not on yet";
  // The marker refresh carries the combined mask and a NaN delay.
  const auto markers = parts<vb::act::update_marker_t>();
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_TRUE(markers[0]->with_detect);
  EXPECT_EQ(static_cast<std::uint32_t>(markers[0]->detect), floor.combined_flags());
  std::uint64_t bits = 0;
  // NaN never compares equal, even to itself, so the delay is compared by its bit pattern.
  std::memcpy(&bits, &markers[0]->delay, sizeof bits);
  EXPECT_EQ(bits, 0x7FF8000000000000ull);
}

TEST_F(DetectionTest, TimedEntriesAndJamming) {
  auto& floor = system->floor_state;
  EXPECT_TRUE(run<vl::detector_t>(row(16, 0x08, 3)));
  EXPECT_TRUE(run<vl::detector_t>(row(16, 0x0A, 5)));
  // Each timed detector keeps its own entry of duration and mask. Bit 0x08 stays in both entries
  // instead of being merged.
  EXPECT_EQ(floor.gacnd, (std::vector<std::pair<std::int32_t, std::uint32_t>>{{3, 0x08}, {5, 0x0A}}));
  EXPECT_EQ(floor.combined_flags() & 0x0Au, 0x0Au);
  order.suborders.clear();
  EXPECT_TRUE(run<vl::jamming_t>(row(67, 0x08)));
  // Jamming 0x08 strips that bit from each entry: 0x08 becomes 0 and its entry is dropped, while
  // 0x0A becomes 0x02 and keeps its duration of 5.
  EXPECT_EQ(floor.gacnd, (std::vector<std::pair<std::int32_t, std::uint32_t>>{{5, 0x02}}));
  EXPECT_EQ(floor.combined_flags() & 0x0Au, 0x02u);
  EXPECT_TRUE(logs().empty()) << "jamming logs nothing";
  EXPECT_EQ(parts<vb::act::update_marker_t>().size(), 1u);
  // Jamming clears the permanent bits too.
  EXPECT_TRUE(run<vl::detector_t>(row(16, 0x10, vl::kDetectForFloor)));
  // Mask 0x12 covers the permanent 0x10 and the remaining timed 0x02, so one run empties both
  // stores.
  EXPECT_TRUE(run<vl::jamming_t>(row(67, 0x12)));
  EXPECT_EQ(floor.flags[2] & 0x10u, 0u);
  EXPECT_TRUE(floor.gacnd.empty()) << "an entry whose mask becomes 0 goes";
}

TEST_F(DetectionTest, RevealsHiddenTrapsFirstOneMarked) {
  testsupport::lower_world_t lowers;
  auto a = lowers.add_trap(0x300, 1, 1, 0, true);
  auto shown = lowers.add_trap(0x300, 2, 1, 0, false);
  auto b = lowers.add_trap(0x300, 3, 1, 0, true);
  for (const auto& t : {a, shown, b}) system->lowers.add(t);
  // Mask 0x09 joins 0x08, which alone logs text 72, with 0x01, which makes text 7 win.
  EXPECT_TRUE(run<vl::detector_t>(row(16, 0x09, 4)));
  EXPECT_FALSE(a->ext);
  EXPECT_FALSE(b->ext);
  const auto ignites = parts<vb::act::ignite_actor_t>();
  // The trap that was already visible gets no ignite, and only the first revealed trap carries the
  // sound.
  ASSERT_EQ(ignites.size(), 2u);
  EXPECT_EQ(ignites[0]->unit, a->id);
  EXPECT_TRUE(ignites[0]->with_sound);
  EXPECT_EQ(ignites[1]->unit, b->id);
  EXPECT_FALSE(ignites[1]->with_sound);
  EXPECT_EQ(logs(), (std::vector<std::string>{"all seen"})) << "bit 0x01 chooses text 7";
  // A second reveal finds nothing and still logs text 72.
  order.suborders.clear();
  EXPECT_TRUE(run<vl::detector_t>(row(16, 0x08, 4)));
  EXPECT_TRUE(parts<vb::act::ignite_actor_t>().empty());
  EXPECT_EQ(logs(), (std::vector<std::string>{"traps seen"}));
}

TEST_F(DetectionTest, CountBaseChangeResetsTheCountLimitCache) {
  system->count_base = 3;
  auto& status = varune::data::status_store_t::body_for_change(varune::data::status_store());
  status.unsaved[0] = 7;
  // The fourth argument is p3, here equal to the current base of 3; the later run passes 5 and
  // triggers the reset.
  EXPECT_TRUE(run<vl::detector_t>(row(16, 0x00, 4, 3)));
  EXPECT_EQ(status.unsaved[0], 7) << "an equal base changes nothing";
  EXPECT_TRUE(vb::step::relocated_units().empty());
  EXPECT_TRUE(run<vl::detector_t>(row(16, 0x00, 4, 5)));
  EXPECT_EQ(system->count_base, 5);
  EXPECT_EQ(status.unsaved[0], 0);
  ASSERT_EQ(vb::step::relocated_units().size(), 1u);
  EXPECT_EQ(vb::step::relocated_units()[0].lock(), user_unit);
  EXPECT_TRUE(logs().empty()) << "p1 without message bits logs nothing";
}

TEST_F(DetectionTest, RetreatSetsOnlyAMissingResultAndHandsOverItsToken) {
  // -1 stands for a missing result and becomes 1; an existing 3 must survive.
  for (const std::int32_t start : {-1, 3}) {
    SCOPED_TRACE(start);
    order.suborders.clear();
    varune::data::result_section().first = start;
    // Expired tokens stay in the list, so the second pass starts with a longer one and the check
    // compares growth, not a fixed size.
    const std::size_t tokens = system->busy_tokens.tokens.size();
    EXPECT_TRUE(run<vl::retreat_t>(row(17, 0)));
    EXPECT_EQ(varune::data::result_section().first, start == -1 ? 1 : start);
    ASSERT_EQ(system->busy_tokens.tokens.size(), tokens + 1);
    const auto discards = parts<vb::act::discard_object_t<0>>();
    ASSERT_EQ(discards.size(), 1u);
    EXPECT_EQ(discards[0]->timing, 7);
    // Alive while the order holds it; gone when the order drops it.
    EXPECT_FALSE(system->busy_tokens.tokens.back().expired());
    order.suborders.clear();
    EXPECT_TRUE(system->busy_tokens.tokens.back().expired());
  }
}

}  // namespace VARUNE_TEST_NS
