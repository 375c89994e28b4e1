// The weapon and character skills of the second catalogue on the headless
// OpenGL device against their golden sheets, at fixed times from a fixed
// seed, with the demo's effect pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "effect/catalog/b/sword_skills.h"
#include "effect/engine/effect_scene.h"
#include "render/d3d_transform.h"
#include "tests/support/fx_stage.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

namespace fx = efEffect;

// Common base point of the effects on these sheets, half a unit above y = 0. CAzusaSkill7 is the
// exception and starts from a point of its own.
const float kStand[3] = {0.0f, 0.5f, 0.0f};

class SwordsPicture : public testsupport::FxStage {
 protected:
  void SetUp() override {
    // The stage has to be set up first, because the mesh is then written into the data it
    // provides.
    FxStage::SetUp();
    // The demo's crush block in the program's obj folder.
    std::ifstream in(testsupport::source_path("../demo/src/pak/mesh/obj/crush_break.x"), std::ios::binary);
    // The stream iterators copy raw bytes without skipping white space, so the stored mesh matches
    // the source byte for byte.
    data.write("mesh/obj/crush_break.x", std::string(std::istreambuf_iterator<char>(in), {}));
  }
};

// A crush block standing on the floor, with its mesh.
void Crush() {
  const float size[3] = {2.0f, 1.5f, 2.0f};
  // Nothing here deletes the effect. The pointer is kept just long enough to load the mesh, which
  // is a step separate from construction.
  auto* crush = new fx::CCrush(kStand, size);
  crush->LoadMesh();
}

// The sheet's camera turned by `yaw` about the vertical through its target.
void TurnCamera(float yaw) {
  const float at[3] = {0.0f, 1.5f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
  // Yaw 0 puts the eye at (0, 6, -30), looking towards +z. A quarter turn puts it at (-30, 6, 0),
  // looking towards +x, at the same distance and height.
  const float eye[3] = {-30.0f * std::sin(yaw), 6.0f, -30.0f * std::cos(yaw)};
  SetLookAt(eye, at, up);
  // Keep this order: the look-at is set, the view matrices are updated from it, and the scene is
  // applied last, before an effect is built.
  UpdateViewMatrices();
  CEffectScene::Apply();
}

TEST_P(SwordsPicture, FireStorm) {
  // Each entry pairs a builder with its time in seconds. The second picture changes only the scale
  // of the first, and the third only its cold flag, so a difference can be traced to one argument.
  EXPECT_TRUE(render_sheet("fire storm", {{[] { new fx::CFireStorm(kStand, false, 0.5f); }, 0.3},
                                          {[] { new fx::CFireStorm(kStand, false, 1.0f); }, 0.3},
                                          {[] { new fx::CFireStorm(kStand, true, 0.5f); }, 0.3}}));
}

TEST_P(SwordsPicture, Slashes) {
  EXPECT_TRUE(render_sheet("slashes",
                           {{[] { new fx::CSwordSkill04(kStand, 3.0f); }, 0.4},
                            {[] { fx::SpawnSlashImpacts(kStand, 0x8CC85032u, 3.0f, 0.6f, 0xC8C85032u); }, 0.1},
                            {[] { fx::SpawnSpiralSlash(kStand, 3.0f, 0.6f); }, 0.4},
                            {[] { new fx::CSwordSkill05(kStand, 3.0f); }, 0.5}}));
}

TEST_P(SwordsPicture, Crush) {
  EXPECT_TRUE(render_sheet("crush", {{[] { new fx::CCriticalHit(kStand, 0x78C83232u, 0xA0C83232u, 0.15f); }, 0.2},
                                     {[] { new fx::CCriticalHit(kStand, 0x7864B4DCu, 0xA06464C8u, 0.15f); }, 0.2},
                                     {[] {
                                        // Same hit and time as the first entry. The camera turns
                                        // before the hit is built, because the slash takes its
                                        // direction from the view.
                                        TurnCamera(1.5707964f);
                                        new fx::CCriticalHit(kStand, 0x78C83232u, 0xA0C83232u, 0.15f);
                                      },
                                      0.2},
                                     {Crush, 0.1},
                                     {Crush, 1.2},
                                     {Crush, 2.2}}));
}

TEST_P(SwordsPicture, Thrusts) {
  const float across[3] = {1.0f, 0.0f, 0.0f};
  // Six units to the left of the middle as the unturned camera sees it, so an effect aimed along
  // +x points across the picture.
  const float left[3] = {-6.0f, 1.5f, 0.0f};
  EXPECT_TRUE(render_sheet("thrusts", {{[&] { new fx::CHitThrust3(kStand, across, false, 2.0f); }, 0.1},
                                       {[&] { new fx::CHitThrust3(kStand, across, true, 2.0f); }, 0.1},
                                       {[&] { new fx::CAzusaSkill7(left, across, 10.0f); }, 0.15},
                                       {[] { fx::SpawnAzusaThrust(kStand, true, 1.5707964f, 1.5f); }, 0.15}}));
}

TEST_P(SwordsPicture, Pillars) {
  const float across[3] = {1.0f, 0.0f, 0.0f};
  EXPECT_TRUE(render_sheet("pillars", {{[] { new fx::CYayoiSkill7(kStand, 0, 0.0, 2.0f); }, 0.5},
                                       {[] { new fx::CYayoiSkill7(kStand, 1, 0.2, 2.0f); }, 0.5},
                                       {[] { new fx::CHoumeizan(kStand, 2.0f); }, 0.3},
                                       {[&] { new fx::CGodPower(kStand, across, 6, 2.0f); }, 1.0}}));
}

INSTANTIATE_TEST_SUITE_P(OpenGL, SwordsPicture, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
