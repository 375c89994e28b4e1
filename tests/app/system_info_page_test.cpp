#include <gtest/gtest.h>

#include "app/system_info_page.h"

namespace apptest {
namespace VARUNE_TEST_NS {

TEST(SystemInfoPage, ClockText) {
  const struct {
    std::uint32_t clock;
    const char* text;
  } cases[] = {{0, "0.00MHz"},         {5, "0.05MHz"},         {99999, "999.99MHz"},
               {100000, "1.00GHz"},    {360000, "3.60GHz"},   {123456, "1.23GHz"},
               {4294967295u, "42949.67GHz"}};
  for (const auto& c : cases) EXPECT_EQ(varune::app::ClockText(c.clock), c.text) << c.clock;
}

}  // namespace VARUNE_TEST_NS
}  // namespace apptest
