/*
 * Checks the process-wide decision serial: it starts at zero, is set to 1 by creating a battle,
 * and returns its new value when advanced; the first test needs an untouched process, and both
 * tests reset the serial at their end.
 */
#include "battle/records/decision_serial.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;

// First in this file, before anything in the process raised the serial.
TEST(DecisionSerial, StartsAtZeroAndFollowsBattleCreation) {
  EXPECT_EQ(vb::decision_serial(), 0u);
  vb::on_battle_created();
  EXPECT_EQ(vb::decision_serial(), 1u);
  vb::advance_decision_serial();
  EXPECT_EQ(vb::advance_decision_serial(), 3u);
  EXPECT_EQ(vb::decision_serial(), 3u);
  vb::on_battle_created();
  EXPECT_EQ(vb::decision_serial(), 1u);
  vb::test_reset_program_caches();
  EXPECT_EQ(vb::decision_serial(), 0u);
}

TEST(DecisionSerial, IsUnsigned64BitAndWraps) {
  static_assert(std::is_same_v<decltype(vb::decision_serial()), std::uint64_t>);
  vb::test_set_decision_serial(std::numeric_limits<std::uint64_t>::max());
  // The maximum plus one wraps to zero, as unsigned arithmetic defines.
  EXPECT_EQ(vb::advance_decision_serial(), 0u);
  EXPECT_EQ(vb::advance_decision_serial(), 1u);
  vb::test_reset_program_caches();
}

}  // namespace VARUNE_TEST_NS
