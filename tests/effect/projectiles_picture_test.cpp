// The ice needle row, the projectiles, the explosions and the fire balls
// and wind blades on the headless OpenGL device against their golden
// sheets, at fixed times from a fixed seed, with the demo's effect
// pictures and meshes.
#include <gtest/gtest.h>

#include <filesystem>

#include "effect/catalog/b/catalog_b.h"
#include "effect/dispatch/in_place.h"
#include "tests/support/fx_stage.h"
#include "tests/support/temp_dir.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

namespace fx = efEffect;

// At namespace scope the lambdas below can use it without capturing it.
const float kStand[3] = {0.0f, 0.5f, 0.0f};

// Each test hands render_sheet a list of cells, each one a function that makes the effect and the
// time at which it is pictured. The fixture adds the demo's meshes to the stage's data folder
// first.
class ThrowsPicture : public testsupport::FxStage {
 protected:
  void SetUp() override {
    FxStage::SetUp();
    namespace fs = std::filesystem;
    // The parent folder must exist before the link can be made inside it. Linking the demo's mesh
    // folder lets the loader find the files under mesh/obj without copying them.
    fs::create_directories(data.path() / "mesh");
    fs::create_directory_symlink(testsupport::source_path("../demo/src/pak/mesh/obj"), data.path() / "mesh" / "obj");
  }
};

TEST_P(ThrowsPicture, IceNeedles) {
  // The points live inside the lambda because it runs later, from render_sheet. The two rows run
  // along +x and along +z, so an error in the orientation shows in one of them.
  EXPECT_TRUE(render_sheet("ice needles", {{[] {
                                              const float from[3] = {-6.0f, 0.0f, 0.0f};
                                              const float along[3] = {1.0f, 0.0f, 0.0f};
                                              new fx::CIceNeedle2(from, along, 4, 2.0f);
                                            },
                                            0.3},
                                           {[] {
                                              const float from[3] = {0.0f, 0.0f, -6.0f};
                                              const float along[3] = {0.0f, 0.0f, 1.0f};
                                              new fx::CIceNeedle2(from, along, 3, 1.5f);
                                            },
                                            0.3}}));
}

TEST_P(ThrowsPicture, Projectiles) {
  // An arrow over an apex 5 up: pointing up-right at p = 0.25, down-right
  // at 0.75; a kunai, a star, a rock and two thrown pictures half way.
  const float a[3] = {-10.0f, 0.0f, 0.0f}, b[3] = {0.0f, 5.0f, 0.0f}, c[3] = {10.0f, 0.0f, 0.0f};
  // Captured by value, the arrays and the loop variable are copied into each cell, so a cell keeps
  // its own kind or time after the loop moves on.
  std::vector<testsupport::FxCell> cells;
  for (double at : {0.25, 0.75}) cells.push_back({[=] { new fx::CProjectile(0, a, b, c, 1.5f, 1.0); }, at});
  // The flight lasts 1 s, so a picture time of 0.4 s is also p = 0.4.
  for (int kind : {1, 3, 4, 5, 6, 8})
    cells.push_back({[=] { new fx::CProjectile(kind, a, b, c, 1.5f, 1.0); }, 0.4});
  EXPECT_TRUE(render_sheet("projectiles", cells));
}

TEST_P(ThrowsPicture, Explosions) {
  // The three plain explosions differ in their fourth argument, 1, 7 and 0, and the first also in
  // its third; the blasts and the spray come from the spawn functions.
  EXPECT_TRUE(render_sheet("explosions", {{[] { new fx::CExplosion(kStand, false, 1.0f, 1, 3.0f); }, 0.3},
                                          {[] { new fx::CExplosion(kStand, false, 0.0f, 7, 3.0f); }, 0.3},
                                          {[] { new fx::CExplosion(kStand, false, 0.0f, 0, 3.0f); }, 0.3},
                                          {[] { fx::SpawnFireBlast(kStand, 3.0f); }, 0.2},
                                          {[] { fx::SpawnFireBlastLarge(kStand, 3.0f); }, 0.2},
                                          {[] { fx::SpawnFireSpray(kStand, 4.0f); }, 0.3}}));
}

TEST_P(ThrowsPicture, FireballsAndBlades) {
  // The path is 16 long at height 1 and centred on the origin. The lambdas that use it copy both
  // points, while the last two need just kStand.
  const float from[3] = {-8.0f, 1.0f, 0.0f}, to[3] = {8.0f, 1.0f, 0.0f};
  EXPECT_TRUE(render_sheet("fireballs and blades",
                           {{[=] { fx::SpawnFireballElement(from, to, 3.0f, 1, 0.6); }, 0.3},
                            {[=] { fx::SpawnFireballElement(from, to, 3.0f, 7, 0.3); }, 0.6},
                            {[=] { fx::SpawnWindBladeThrow(from, to, 3.0f, false, false, 0.6); }, 0.3},
                            {[=] { fx::SpawnWindBladeThrow(from, to, 3.0f, true, false, 0.2); }, 0.3},
                            {[] { new fx::CReppa(kStand, 3.0f, 0.0); }, 0.2},
                            {[] { fx::SpawnHeartBurst(kStand, 3.0f); }, 0.15}}));
}

// A parameterised test runs only for the values listed in an instantiation; here that is the
// OpenGL backend, which can produce pixels to compare.
INSTANTIATE_TEST_SUITE_P(OpenGL, ThrowsPicture, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
