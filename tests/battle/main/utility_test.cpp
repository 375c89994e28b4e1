#include "battle/main/utility.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "battle/decision_serial.h"
#include "battle/system.h"
#include "battle/unit/type_word.h"
#include "platform/clock.h"
#include "platform/clock_seam.h"
#include "sys/clock.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "vlib/pre_shared.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vu = varune::battle::unit;

struct held_clock_t : sys::ClockSource {
  std::int64_t counter_value = 0;
  bool frequency(std::int64_t* f) override {
    *f = 100;  // centiseconds
    return true;
  }
  bool counter(std::int64_t* c) override {
    *c = counter_value;
    return true;
  }
  std::uint32_t milliseconds() override { return static_cast<std::uint32_t>(counter_value * 10); }
};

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
  held_clock_t clock;
  sys::SetClockSource(&clock);
  RestartSecondsForTest();
  ASSERT_EQ(GetSeconds(), 0.0);
  vb::stamped_value_t value;
  value.flag = 1;
  vb::stamp_value(value, 77);
  EXPECT_EQ(value.time, 0.0);
  EXPECT_EQ(value.value, 77);
  EXPECT_EQ(value.flag, 0);

  vb::stamped_pair_t latch{0.0, 1, 1};
  clock.counter_value = 30;  // 0.30 s
  EXPECT_EQ(vb::take_recent_value(latch), std::make_pair(std::uint8_t{1}, std::uint8_t{1}));
  EXPECT_EQ(latch.first, 0);
  EXPECT_EQ(latch.second, 0);
  latch = {0.0, 1, 0};
  clock.counter_value = 31;  // 0.31 s
  EXPECT_EQ(vb::take_recent_value(latch), std::make_pair(std::uint8_t{0}, std::uint8_t{0}));
  EXPECT_EQ(latch.first, 0) << "cleared all the same";
  sys::SetClockSource(nullptr);
  RestartSecondsForTest();
}

class LiveUnitWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    vb::test_reset_program_caches();
    varune::Interface::install_presentation_maker(testsupport::rec_presentation_t::maker(&rec));
    system = varune::pre_shared::make_pre_shared<vb::system_t>(false, false);
    world.system = system.get();
    for (const auto& u : world.add_letters({"P.V", "..E", "E.."})) {
      system->units_by_id[u->id] = u;
      ids.push_back(u->id);
    }
  }
  void TearDown() override {
    system.reset();
    varune::Interface::install_presentation_maker(nullptr);
    vb::test_reset_program_caches();
  }
  void drop(std::size_t index) { world.units.erase(ids[index]); }

  testsupport::battle_shell_t shell;
  testsupport::ports_t ports;
  testsupport::battle_world_t world;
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
  auto& unit = *world.find(ids[0]);
  rec->actors.insert(ids[0]);
  unit.attachment.reset();
  unit.attach_to_actor();
  rec->drive(0.0);
  EXPECT_TRUE(rec->attached.empty()) << "no attachment";

  auto& other = *world.find(ids[1]);
  other.attachment = std::make_shared<int>(5);
  other.attach_to_actor();
  rec->drive(0.0);
  EXPECT_TRUE(rec->attached.empty()) << "a unit without actor";

  unit.attachment = std::make_shared<int>(7);
  unit.attach_to_actor();
  rec->drive(0.0);
  ASSERT_EQ(rec->attached[ids[0]].size(), 1u);
  EXPECT_EQ(rec->attached[ids[0]][0], unit.attachment);
}

}  // namespace VARUNE_TEST_NS
