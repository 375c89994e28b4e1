// The demo's widget tables (demo/src/pak/data/*.dat) are made from their
// text sources under demo/src/tables by fldpack; VARUNE_REFRESH_FIXTURES=1
// writes them again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/golden_image.h"
#include "tests/support/temp_dir.h"
#include "tools/common/fldpack.h"
#include "tools/common/tool_files.h"

namespace VARUNE_TEST_NS {

TEST(DemoTables, MatchTheirSources) {
  const std::filesystem::path tables = testsupport::source_path("../demo/src/tables");
  const std::filesystem::path data = testsupport::source_path("../demo/src/pak/data");
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tables)) {
    if (entry.path().extension() != ".fld") continue;
    std::string text;
    ASSERT_TRUE(toolfiles::ReadAll(entry.path().string(), &text)) << entry.path();
    std::vector<std::uint8_t> made;
    std::string message;
    ASSERT_TRUE(fldpack::Encode(text, &made, &message)) << entry.path() << ": " << message;
    const std::filesystem::path target = data / (entry.path().stem().string() + ".dat");
    if (testsupport::RefreshFixtures()) {
      ASSERT_TRUE(toolfiles::WriteAll(target.string(), made.data(), made.size()));
    }
    std::string stored;
    ASSERT_TRUE(toolfiles::ReadAll(target.string(), &stored)) << target << " is missing; refresh the fixtures";
    EXPECT_EQ(stored, std::string(made.begin(), made.end())) << target << " differs from its source";
    ++checked;
  }
  // btImage, btChCode, mainFrame, btFloor, btActor, btUnit, btSkill, btMaster, btPassive, btSingly, btEffect,
  // btLevel, btGrow, btRemover, btVoice, btCapture, btDifficulty, btField, btRoom, btShop, btExchange,
  // staffroll, btRaceNo, btCondition, btExpansion
  EXPECT_EQ(checked, 25);
}

}  // namespace VARUNE_TEST_NS
