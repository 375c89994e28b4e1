/*
 * Checks battle helpers that write directions and vectors as text, values that count for a short
 * time after their stamp, and the walk over units that may die while it runs. The time tests put a
 * manual clock behind GetSeconds() and take it out again at the end. The walk tests build a real
 * system whose `units` map owns the enemies, while `units_by_id` merely refers to them, so an
 * entry can outlive its unit until a walk clears it.
 */
#include "battle/main/utility.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "battle/records/decision_serial.h"
#include "battle/scene/system.h"
#include "battle/unit/type_word.h"
#include "platform/clock.h"
#include "platform/clock_seam.h"
#include "sys/clock.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/manual_clock.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "vlib/pre_shared.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vu = varune::battle::unit;

TEST(MainUtility, DirectionsAndVectorsInText) {
  const char* names[] = {"North", "NE", "East", "SE", "South", "SW", "West", "NW"};
  for (int d = 0; d < 8; ++d) {
    std::ostringstream out;
    vb::write_direction(out, d);
    EXPECT_EQ(out.str(), names[d]);
  }
  struct case_t {
    std::int32_t direction;
    const char* text;
  };
  // Of the values outside 0 to 7 tried here, -1 has a word of its own; 8 and -2 come out as plain
  // numbers.
  for (const case_t c : {case_t{-1, "Unknown"}, case_t{8, "8"}, case_t{-2, "-2"}}) {
    std::ostringstream out;
    vb::write_direction(out, c.direction);
    EXPECT_EQ(out.str(), c.text);
  }
  std::ostringstream out;
  vb::write_vec3(out, 1.5f, 0.0f, -2.0f);
  out << '|';
  vb::write_point(out, 3, -1);
  out << '|';
  vb::write_vec2(out, 0.25f, -0.5f);
  EXPECT_EQ(out.str(), "(1.5,0,-2)|(3,-1)|(0.25,-0.5)");
}

TEST(MainUtility, RecentValuesCountForThreeTenthsOfASecond) {
  testsupport::manual_clock_t clock;
  sys::SetClockSource(&clock);
  // The restart has to follow the clock change, so that seconds count from the manual clock and
  // begin at 0.
  RestartSecondsForTest();
  ASSERT_EQ(GetSeconds(), 0.0);
  vb::stamped_value_t value;
  // Set beforehand so that the check below shows that stamping clears the flag.
  value.flag = 1;
  vb::stamp_value(value, 77);
  EXPECT_EQ(value.time, 0.0);
  EXPECT_EQ(value.value, 77);
  EXPECT_EQ(value.flag, 0);

  vb::stamped_pair_t latch{0.0, 1, 1};
  // An age of exactly 0.30 s still counts. Taking the pair also zeroes it, so the same latch can't
  // answer twice.
  clock.counter_value = 300;  // 0.30 s
  EXPECT_EQ(vb::take_recent_value(latch), std::make_pair(std::uint8_t{1}, std::uint8_t{1}));
  EXPECT_EQ(latch.first, 0);
  EXPECT_EQ(latch.second, 0);
  latch = {0.0, 1, 0};
  clock.counter_value = 310;  // 0.31 s
  EXPECT_EQ(vb::take_recent_value(latch), std::make_pair(std::uint8_t{0}, std::uint8_t{0}));
  EXPECT_EQ(latch.first, 0) << "cleared all the same";
  // The clock lives on this test's stack, so the program-wide pointer to it must be dropped before
  // the test returns.
  sys::SetClockSource(nullptr);
  RestartSecondsForTest();
}

class LiveUnitWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    vb::test_reset_program_caches();
    // Must be in place before the system is built: `rec` is filled in when a presentation is made
    // through this maker.
    varune::Interface::install_presentation_maker(testsupport::rec_presentation_t::maker(&rec));
    system = varune::pre_shared::make_pre_shared<vb::system_t>(false, false);
    // Four real enemies, owned by the unit map.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{2, 0}, std::pair{2, 1}, std::pair{0, 2}}) {
      auto u = testsupport::add_real_enemy(*system, rows.find(0x100), vu::foe_class1, x, y, 10.0);
      ASSERT_TRUE(u);
      system->units_by_id[u->id] = u;
      ids.push_back(u->id);
    }
  }
  void TearDown() override {
    // The system goes first, while the maker and caches it was built with are still there.
    system.reset();
    varune::Interface::install_presentation_maker(nullptr);
    vb::test_reset_program_caches();
  }
  // Removes the owner but leaves the entry in `units_by_id`, which is then expired.
  void drop(std::size_t index) { system->units.erase(ids[index]); }
  vu::unit_t& unit_at(std::size_t index) {
    return dynamic_cast<vu::unit_t&>(*system->units.at(ids[index]));
  }

  testsupport::battle_shell_t shell;
  testsupport::ports_t ports;
  testsupport::battle_rows_t rows;
  testsupport::rec_presentation_t* rec = nullptr;
  std::shared_ptr<vb::system_t> system;
  std::vector<varune::gameid::UNIT_ID> ids;
};

TEST_F(LiveUnitWalk, OnlyTheOutermostWalkErasesExpiredEntries) {
  drop(1);
  std::vector<varune::gameid::UNIT_ID> outer;
  std::vector<varune::gameid::UNIT_ID> inner;
  vb::for_each_live_unit(*system, [&](vu::unit_t& unit) {
    outer.push_back(unit.id);
    if (unit.id == ids[0]) {
      // Unit 1 is already gone and unit 3 goes now, so both walks see units 0 and 2. The map keeps
      // its 4 entries until the outer walk ends, because erasing in the nested one could break the
      // outer iteration.
      drop(3);  // the handler drops the last owner of a later unit
      vb::for_each_live_unit(*system, [&](vu::unit_t& nested) { inner.push_back(nested.id); });
      EXPECT_EQ(system->units_by_id.size(), 4u) << "the nested walk erases nothing";
    }
  });
  EXPECT_EQ(outer, (std::vector<varune::gameid::UNIT_ID>{ids[0], ids[2]}));
  EXPECT_EQ(inner, (std::vector<varune::gameid::UNIT_ID>{ids[0], ids[2]}));
  ASSERT_EQ(system->units_by_id.size(), 2u) << "the outer walk erased both";
  EXPECT_EQ(system->units_by_id.count(ids[1]), 0u);
  EXPECT_EQ(system->units_by_id.count(ids[3]), 0u);
  EXPECT_EQ(system->units_by_id_walk, 0);
}

TEST_F(LiveUnitWalk, AttachingNeedsAnAttachmentAndAnActor) {
  auto& unit = unit_at(0);
  rec->actors.insert(ids[0]);
  unit.attachment.reset();
  unit.attach_to_actor();
  // Even a step of zero seconds lets queued commands run, so an attach would show up here.
  rec->drive(0.0);
  EXPECT_TRUE(rec->attached.empty()) << "no attachment";

  auto& other = unit_at(1);
  other.attachment = std::make_shared<int>(5);
  other.attach_to_actor();
  rec->drive(0.0);
  EXPECT_TRUE(rec->attached.empty()) << "a unit without actor";

  unit.attachment = std::make_shared<int>(7);
  unit.attach_to_actor();
  rec->drive(0.0);
  ASSERT_EQ(rec->attached[ids[0]].size(), 1u);
  // Shared pointers compare by address: this asks for the same object, not for another one holding
  // 7.
  EXPECT_EQ(rec->attached[ids[0]][0], unit.attachment);
}

}  // namespace VARUNE_TEST_NS
