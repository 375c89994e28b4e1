// The latest battle result after a load: writing one of its three values
// keeps the other two that the save holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "battle/lifecycle.h"
#include "data/game_record.h"
#include "data/game_reset.h"

namespace VARUNE_TEST_NS {

namespace vd = varune::data;

class LatestResultTest : public testing::Test {
 protected:
  void SetUp() override { varune::reset_game_state(); }
  void TearDown() override { varune::reset_game_state(); }

  static std::vector<std::uint8_t> save() {
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(vd::write_game_record(out));
    return out;
  }
  static void load(const std::vector<std::uint8_t>& bytes) {
    varune::reset_game_state();
    const std::uint8_t* cursor = bytes.data();
    ASSERT_TRUE(vd::read_game_record(cursor, bytes.data() + bytes.size()));
  }
  // Saves and loads again: the section as the save holds it.
  static vd::result_t saved() {
    load(save());
    return vd::result_section();
  }
};

TEST_F(LatestResultTest, OneValueWrittenAfterALoadKeepsTheOthers) {
  struct case_t {
    const char* what;
    std::function<void()> write;
    std::int32_t result, value;
    std::uint32_t flags;
  };
  const case_t cases[] = {
      {"the value", [] { varune::battle::set_latest_value(9); }, 3, 9, 0x200},
      {"the result", [] { varune::battle::set_latest_result(5); }, 5, 7, 0x200},
      {"the flags", [] { varune::battle::set_latest_flags(0x11); }, 3, 7, 0x11},
  };
  // A save whose section holds (3, 7, 0x200).
  vd::result_t& held = vd::result_section_for_change();
  held.first = 3;
  held.second = 7;
  held.third = 0x200;
  const std::vector<std::uint8_t> bytes = save();
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    load(bytes);
    c.write();
    const vd::result_t r = saved();
    EXPECT_EQ(r.first, c.result);
    EXPECT_EQ(r.second, c.value);
    EXPECT_EQ(r.third, c.flags);
  }
}

}  // namespace VARUNE_TEST_NS
