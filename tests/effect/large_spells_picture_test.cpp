// The large spells on the headless OpenGL device against their golden
// sheets, at fixed times from a fixed seed, with the demo's effect pictures
// and the fixture meshes (the sheets draw the field models).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "effect/catalog/b/large_spells.h"
#include "tests/support/fx_stage.h"
#include "tests/support/temp_dir.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

namespace fx = efEffect;

const float kStand[3] = {0.0f, 0.5f, 0.0f};

class LargeSpellsPicture : public testsupport::FxStage {
 protected:
  void SetUp() override {
    FxStage::SetUp();
    for (const char* name : {"ice04", "eftest_tornad", "space_stone01", "space_stone02"}) {
      for (const char* ext : {".x", ".txt"}) {
        std::ifstream in(testsupport::source_path(std::string("data/effect/x/") + name + ext), std::ios::binary);
        data.write(std::string("mesh/effect/") + name + ext,
                   {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
      }
    }
  }
};

TEST_P(LargeSpellsPicture, Tempest) {
  // E' = 1.0: the funnel's top shows, its foot not yet.
  EXPECT_TRUE(render_sheet("tempest", {{[] { new fx::CTempest(kStand, 0.07f); }, 1.8},
                                       {[] { new fx::CTempest(kStand, 0.07f); }, 3.0}}));
}

TEST_P(LargeSpellsPicture, Iceberg) {
  const float scale[3] = {0.21f, 0.075f, 0.21f};
  EXPECT_TRUE(render_sheet("iceberg", {{[&] { new fx::CIceberg(kStand, scale, 0.105f); }, 5.0},
                                       {[&] { new fx::CIceberg(kStand, scale, 0.105f); }, 2.05}}));
}

TEST_P(LargeSpellsPicture, WorldsEnd) {
  EXPECT_TRUE(render_sheet("world's end", {{[] { new fx::CWorldEnd(kStand, 0xA0D2F0u, 0xFFFFFFu, 0.3f); }, 2.3},
                                           {[] { new fx::CWorldEnd(kStand, 0x141450u, 0x000000u, 0.3f); }, 2.3},
                                           {[] { new fx::CWorldEnd(kStand, 0xA0D2F0u, 0xFFFFFFu, 0.3f); }, 1.0}}));
}

TEST_P(LargeSpellsPicture, Byako) {
  const float target[3] = {4.0f, 0.5f, 0.0f}, from[3] = {-4.0f, 3.0f, 0.0f};
  EXPECT_TRUE(render_sheet("byako", {{[] { fx::SpawnByakoStrikes(kStand, 0.3f); }, 1.2},
                                     {[&] { fx::SpawnByakoBolt(from, target, 1.0f, 7, 0.8); }, 0.6},
                                     {[&] { fx::SpawnByakoBolt(from, target, 1.0f, 1, 0.8); }, 0.6}}));
}

INSTANTIATE_TEST_SUITE_P(OpenGL, LargeSpellsPicture, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
