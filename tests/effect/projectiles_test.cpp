// Thrown and shot projectiles on the stage: the ten kinds' meshes or
// pictures, leads, layers and sounds, the flight through the apex, the
// roll, a flight time of 0, the arrivals that explode, the glowing arrow's
// trail, the picture no manager holds, the mesh drawn with lighting off;
// the ids 19, 68 and 73; golden traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "render/d3d_object.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"
#include "tests/support/temp_dir.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::Frames;
using testsupport::Long;
namespace fx = efEffect;

// Start, apex and end of the usual flight. It is symmetric about x = 0 and lies in the plane z =
// 0, so expected points can be worked out by hand.
const float kA[3] = {-10.0f, 0.0f, 0.0f};
const float kB[3] = {0.0f, 5.0f, 0.0f};
const float kC[3] = {10.0f, 0.0f, 0.0f};
constexpr double kFrame = 1.0 / 64.0;

// Builds projectiles on a stage with real mesh files, steps them with run and reads their state,
// the sound cues, the parts in the managers and the device's call log.
class Projectiles : public FxStage {
 protected:
  void SetUp() override {
    FxStage::SetUp();
    // The meshes of the shots and throws, as the game's mesh folder holds them.
    for (const char* name : {"arrow01", "kunai", "syuriken", "rock01"}) {
      const std::string file = std::string(name) + ".x";
      std::ifstream in(testsupport::source_path("data/effect/" + file), std::ios::binary);
      // The extra parentheses around the first iterator keep this from being parsed as a function
      // declaration.
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // A file that cannot be opened reads as empty, so a missing mesh is named here instead of
      // showing up later as a null mesh.
      ASSERT_FALSE(bytes.empty()) << file;
      data.write("mesh/obj/" + file, bytes);
    }
  }
  bool Logged(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  static D3DXVECTOR3 Origin(const fx::CProjectile& shot) {
    // Matrices act on row vectors, so the translation is in the fourth row.
    return D3DXVECTOR3(shot.world._41, shot.world._42, shot.world._43);
  }
  // The model's own axis (its +y) in the world.
  static D3DXVECTOR3 Axis(const fx::CProjectile& shot) {
    // The second row is where the model's +y ends up. It also carries the scale, so it is
    // normalised before its direction is used.
    D3DXVECTOR3 a(shot.world._21, shot.world._22, shot.world._23);
    D3DXVec3Normalize(&a, &a);
    return a;
  }
};

TEST_P(Projectiles, TheTenKindsTakeTheirMeshOrPictureLeadLayerAndSounds) {
  struct case_t {
    int kind;
    const char* mesh;  // null: a picture of its own
    float lead;
    int layer;
    std::vector<std::string> sounds;
    // The picture's rectangle in texels of a 128 by 128 sheet, as left, top, right, bottom; it
    // becomes texture coordinates below.
    float uv[4];
    // Width for a size of 1. The shots here are built with size 2, so the expected width is twice
    // this.
    float width;
  } cases[] = {{0, "arrow01", 3.0f, 0, {}, {}, 0.0f},
               {1, "arrow01", 3.0f, 5, {"ef933", "ef037"}, {}, 0.0f},
               {2, "arrow01", 3.0f, 0, {"ef044", "ef037"}, {}, 0.0f},
               {3, "kunai", 3.0f, 0, {}, {}, 0.0f},
               {4, "syuriken", 0.0f, 0, {}, {}, 0.0f},
               {5, "rock01", 2.5f, 0, {}, {}, 0.0f},
               {6, nullptr, 0.0f, 0, {}, {4, 6, 28, 33}, 0.6f},
               {7, nullptr, 0.0f, 0, {}, {36, 4, 61, 37}, 0.8f},
               {8, nullptr, 0.0f, 0, {}, {3, 55, 54, 93}, 1.4f},
               {9, nullptr, 0.0f, 0, {}, {60, 44, 100, 95}, 0.8f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.kind);
    ClearEffects();
    // Cues add up across shots, so those of the previous kind must not count for this one.
    ClearCues();
    auto* shot = new fx::CProjectile(c.kind, kA, kB, kC, 2.0f, 1.0);
    EXPECT_TRUE(Registered(shot));
    EXPECT_EQ(shot->layer, c.layer);
    EXPECT_FLOAT_EQ(shot->lead, c.lead);
    if (c.mesh) {
      ASSERT_NE(shot->mesh, nullptr) << LinesText();
      EXPECT_EQ(std::string(shot->mesh->name), c.mesh);
      EXPECT_EQ(shot->own != nullptr, c.kind == 1) << "only the glowing arrow has a glow of its own";
    } else {
      EXPECT_EQ(shot->mesh, nullptr);
      ASSERT_NE(shot->own, nullptr);
      const float u0 = c.uv[0] / 128.0f, v0 = c.uv[1] / 128.0f, u1 = c.uv[2] / 128.0f, v1 = c.uv[3] / 128.0f;
      EXPECT_EQ(std::vector<float>(shot->own->initial.uv, shot->own->initial.uv + 4),
                (std::vector<float>{u0, v0, u1, v1}));
      EXPECT_FLOAT_EQ(shot->own->initial.size[0], c.width * 2.0f);
      // The height keeps the proportions of the rectangle. Kind 7 is 25 by 33 texels, so its width
      // of 1.6 gives a height of 2.112.
      EXPECT_FLOAT_EQ(shot->own->initial.size[1], (v1 - v0) / (u1 - u0) * c.width * 2.0f);
      EXPECT_FLOAT_EQ(shot->own->initial.anchor[1], 0.8f);
      EXPECT_EQ(shot->own->kind, 0);
      EXPECT_TRUE(HasTexture(shot->own->texture, "throw"));
    }
    // The step of no time uses up the first update, in which an effect sees no time pass; the
    // 0.005 s after it then count in full.
    run({Long(0.0), Long(0.005)});
    EXPECT_TRUE(Cues().empty()) << "nothing before 0.01 s";
    // The two halves add up to 0.01 s, so the cues must sound when the limit is reached, not when
    // it is passed.
    run({Long(0.005), Long(0.005)});
    EXPECT_EQ(Cues(), c.sounds) << "once, when 0.01 s is reached";
  }
}

TEST_P(Projectiles, ThePictureOfKindSixIsAsWideAsTheSheetSays) {
  auto* shot = new fx::CProjectile(6, kA, kB, kC, 1.0f, 1.0);
  ASSERT_NE(shot->own, nullptr);
  // The rectangle is 24 by 27 texels, and 27 / 24 = 1.125, so a width of 0.6 gives a height of
  // 0.675.
  EXPECT_FLOAT_EQ((shot->own->initial.uv[3] - shot->own->initial.uv[1]) /
                      (shot->own->initial.uv[2] - shot->own->initial.uv[0]),
                  1.125f);
  EXPECT_FLOAT_EQ(shot->own->initial.size[0], 0.6f);
  EXPECT_FLOAT_EQ(shot->own->initial.size[1], 0.675f);
  EXPECT_DOUBLE_EQ(shot->own->life, 1.0);
}

TEST_P(Projectiles, TheFlightFollowsTwoPiecesThroughTheApex) {
  // At p = 0.25 the middle of A → B − (C − A)/4 → B; at 0.75 of B → B +
  // (C − A)/4 → C; at the end C; pointing up-right, then down-right.
  struct case_t {
    // With a duration of 1 s the time is also p. A quarter of the chord is (5, 0, 0), so the first
    // piece bends towards (-5, 5, 0), and its middle is 0.25 × A + 0.5 × bend + 0.25 × B = (-5,
    // 3.75, 0).
    double at;
    D3DXVECTOR3 point;
    float rising;  // the sign of the flight's y
  } cases[] = {{0.25, {-5.0f, 3.75f, 0.0f}, 1.0f}, {0.75, {5.0f, 3.75f, 0.0f}, -1.0f}, {1.0, {10.0f, 0.0f, 0.0f}, -1.0f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.at);
    ClearEffects();
    auto* shot = new fx::CProjectile(6, kA, kB, kC, 1.0f, 1.0);
    run({Long(0.0), Long(c.at)});
    EXPECT_NEAR(shot->position[0], c.point.x, 1e-4f);
    EXPECT_NEAR(shot->position[1], c.point.y, 1e-4f);
    EXPECT_NEAR(shot->position[2], c.point.z, 1e-4f);
    const D3DXVECTOR3 axis = Axis(*shot);
    EXPECT_GT(axis.x, 0.0f);
    // Multiplying by the expected sign lets one comparison serve both the rising and the falling
    // half.
    EXPECT_GT(axis.y * c.rising, 0.0f);
    // Kind 6 has no lead: the world origin is the point itself.
    EXPECT_NEAR(Origin(*shot).x, c.point.x, 1e-4f);
  }
}

TEST_P(Projectiles, TheLeadPushesTheModelAheadAndShrinksToAFifth) {
  const float a[3] = {0.0f, 0.0f, 0.0f}, c[3] = {0.0f, 0.0f, 20.0f};
  // All three points lie on one line along +z, so the whole lead shows up in z and can be read as
  // a plain difference.
  const float b[3] = {0.0f, 0.0f, 10.0f};
  auto* shot = new fx::CProjectile(0, a, b, c, 2.0f, 1.0);
  run({Long(0.0)});
  // The shot's position is the point on the path; the lead is added to the world matrix alone.
  // Lead 3 at size 2 puts the origin 6 ahead at the start and 1.2 ahead at the end.
  EXPECT_NEAR(Origin(*shot).z - shot->position[2], 3.0f * 2.0f, 1e-4f) << "lead × size along the flight";
  run({Long(1.0)});
  EXPECT_NEAR(Origin(*shot).z - shot->position[2], 0.2f * 3.0f * 2.0f, 1e-4f);
}

TEST_P(Projectiles, TheRollCountsWholeSixtyFourthsOfTheFlight) {
  // A straight flight along +x: the roll turns the model's x axis about
  // the flight; trunc(D × 64) × π × p.
  const float b[3] = {0.0f, 0.0f, 0.0f};
  struct case_t {
    const char* name;
    double duration, at;
    // For 1 s the factor is 64: at 1/128 the roll is 64 × π / 128, a quarter turn, and at 1/64 a
    // half turn. A flight of 0.0125 s gives 0.8, which truncates to 0, so it does not roll.
    float turned;  // the angle of the model's z axis from its start
  } cases[] = {{"a second, 1/128 in", 1.0, 1.0 / 128.0, 1.5707964f},
               {"a second, 1/64 in", 1.0, 1.0 / 64.0, 3.1415927f},
               {"shorter than 1/64 s", 0.0125, 0.005, 0.0f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    auto* shot = new fx::CProjectile(0, kA, b, kC, 1.0f, c.duration);
    run({Long(0.0)});
    // The axis at p = 0 is the reference that the turn is measured from.
    const D3DXVECTOR3 z0(shot->world._31, shot->world._32, shot->world._33);
    run({Long(c.at)});
    const D3DXVECTOR3 z1(shot->world._31, shot->world._32, shot->world._33);
    const float cosine = D3DXVec3Dot(&z0, &z1) / (D3DXVec3Length(&z0) * D3DXVec3Length(&z1));
    // Rounding can push the cosine just past 1, where acos gives NaN, hence the clamp. acos cannot
    // tell angles beyond π apart, so the cases stop at half a turn.
    EXPECT_NEAR(std::acos(std::clamp(cosine, -1.0f, 1.0f)), c.turned, 1e-3f);
  }
}

TEST_P(Projectiles, AFlightOfNoTimeSitsAtTheEndAndTheBombsBurstAtOnce) {
  struct case_t {
    int kind;
    bool bursts;
    // The bombs end in their first update, before the 0.01 s of their launch sounds, so just the
    // sounds of the explosion are heard.
    std::vector<std::string> sounds;
  } cases[] = {{0, false, {}}, {2, true, {"ef803"}}, {7, true, {"ef060", "ef061"}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.kind);
    ClearEffects();
    ClearCues();
    auto* shot = new fx::CProjectile(c.kind, kA, kB, kC, 1.0f, 0.0);
    // The shot may be deleted during run. The token can be asked afterwards without touching the
    // pointer, which is read again only for the kind that does not burst.
    const auto life = shot->LifeToken();
    run({Long(0.0)});
    EXPECT_EQ(life.expired(), c.bursts);
    EXPECT_EQ(Effects<fx::CExplode>().size(), c.bursts ? 1u : 0u);
    EXPECT_EQ(Cues(), c.sounds);
    if (!c.bursts) {
      EXPECT_FLOAT_EQ(shot->position[0], kC[0]) << "p = 1, not 0/0";
      EXPECT_TRUE(std::isfinite(shot->world._41));
      // Twelve frames of 1/64 s make 0.1875 s, still short of the 0.2 s rest; the thirteenth
      // reaches 0.203 s.
      run({Frames(12)});
      EXPECT_FALSE(life.expired());
      run({Frames(1)});
      EXPECT_TRUE(life.expired()) << "rests 0.2 s at the end";
    }
  }
}

TEST_P(Projectiles, TheBombArrowExplodesWhereItLands) {
  auto* shot = new fx::CProjectile(2, kA, kB, kC, 2.0f, 0.5);
  const auto life = shot->LifeToken();
  // 31 frames reach 0.484 s of a flight of 0.5 s. The next one lands exactly on 0.5, since
  // sixty-fourths add up without rounding.
  run({Long(0.0), Frames(31)});
  EXPECT_FALSE(life.expired());
  EXPECT_TRUE(Effects<fx::CExplode>().empty());
  run({Frames(1)});
  EXPECT_TRUE(life.expired());
  std::vector<fx::CExplode*> bursts = Effects<fx::CExplode>();
  ASSERT_EQ(bursts.size(), 1u);
  const std::vector<CBillboard*> rings = PartsTextured("circle_04");
  ASSERT_EQ(rings.size(), 1u);
  // The ring belongs to the explosion, so its position shows that the burst was placed at the end
  // of the path and not at the last point before it.
  EXPECT_FLOAT_EQ(rings[0]->initial.position[0], kC[0]);
  EXPECT_EQ(rings[0]->initial.color, 0xC86464C8u);
  EXPECT_EQ(CueCount("ef803"), 1);
}

TEST_P(Projectiles, AShotAtItsOwnStartPointsUpInsteadOfDividingByZero) {
  // With all three points equal the flight has no direction to normalise, and the model falls back
  // to pointing straight up.
  auto* shot = new fx::CProjectile(0, kA, kA, kA, 1.0f, 0.5);
  run({Long(0.0), Long(0.1)});
  const D3DXVECTOR3 axis = Axis(*shot);
  EXPECT_NEAR(axis.y, 1.0f, 1e-5f);
  for (float v : {shot->world._41, shot->world._42, shot->world._43, shot->world._11, shot->world._22})
    EXPECT_TRUE(std::isfinite(v));
  ClearEffects();
  // For this duration D × 64 is 6.4e301, far more than any integer type holds, so the truncation
  // has to stay in floating point for the matrix to remain finite.
  auto* endless = new fx::CProjectile(4, kA, kB, kC, 1.0f, 1e300);
  run({Long(0.0), Long(0.1)});
  for (float v : {endless->world._11, endless->world._12, endless->world._41}) EXPECT_TRUE(std::isfinite(v));
}

TEST_P(Projectiles, TheGlowingArrowLeavesATrailEachFiftiethAndKeepsItsGlow) {
  const float c[3] = {10.0f, 0.0f, 0.0f};
  fx::CProjectile* shot = fx::SpawnGlowArrow(kA, c, 2.0f, 1.0);
  // The spawner makes the shot 1.5 times the size it is given, so 2 becomes 3, and the glow is 1.5
  // times that again, 4.5.
  EXPECT_FLOAT_EQ(shot->size, 3.0f);
  EXPECT_FLOAT_EQ(shot->control[0], 0.0f) << "the apex at the midpoint";
  EXPECT_FLOAT_EQ(shot->control[1], 0.0f);
  ASSERT_NE(shot->own, nullptr);
  EXPECT_FLOAT_EQ(shot->own->initial.size[0], 4.5f) << "1.5 × the size";
  EXPECT_EQ(shot->own->initial.color, 0xFF6464C8u);
  EXPECT_EQ(shot->own->slot, -1) << "no manager holds it";
  run({Long(0.0), Frames(7)});  // to 7/64 s: steps at 0.02, 0.04 ... 0.1
  // 7/64 s is about 0.109 s, so five steps have passed. Each one leaves one ball and two crosses.
  EXPECT_EQ(PartsTextured("ball_02").size(), 5u);
  EXPECT_EQ(PartsTextured("cross_00").size(), 10u);
  // The shot holds its glow itself, so the glow must not turn up among the managers' parts, where
  // it would be a second owner's billboard.
  for (CBillboard* p : Parts()) EXPECT_NE(p, shot->own);
}

TEST_P(Projectiles, DrawRendersTheMeshWithLightingOffAndRestored) {
  auto* shot = new fx::CProjectile(0, kA, kB, kC, 1.0f, 1.0);
  ASSERT_NE(shot->mesh, nullptr);
  run({Long(0.0), Long(0.25)});
  // Lighting is switched on beforehand so that the restore can be seen; taking the log then drops
  // the calls made so far.
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  sys::gfx::TakeCallLog();
  EXPECT_TRUE(shot->Draw());
  std::vector<std::string> lighting;
  bool drew = false, drewLit = false;
  bool off = false;
  for (const std::string& l : sys::gfx::TakeCallLog()) {
    // 137 is the number of D3DRS_LIGHTING, as the log prints it. The flag off follows the latest
    // value, so each draw is judged by the state in force when it was made.
    if (l.rfind("SetRenderState(137,", 0) == 0) {
      lighting.push_back(l);
      off = l == "SetRenderState(137, 0x0)";
    }
    if (l.rfind("Draw", 0) == 0) {
      drew = true;
      drewLit = drewLit || !off;
    }
  }
  EXPECT_TRUE(drew);
  EXPECT_FALSE(drewLit);
  // Exactly two changes are expected, off and back on, so a repeated or missing restore fails too.
  EXPECT_EQ(lighting, (std::vector<std::string>{"SetRenderState(137, 0x0)", "SetRenderState(137, 0x1)"}));
  EXPECT_EQ(std::memcmp(&shot->mesh->worldMatrix, &shot->world, sizeof(D3DXMATRIX)), 0);
}

#ifdef VARUNE_EFFECT_X_FIXTURES
TEST_P(Projectiles, TheBinaryMeshesDrawAsTheTextOnes) {
  // Each mesh drawn from its text file, then from xconv's binary form: the
  // same draw calls.
  for (int kind : {0, 3, 4, 5}) {
    SCOPED_TRACE(kind);
    // Index 0 holds the draws from the text files and index 1 those from the binary ones.
    std::vector<std::string> draws[2];
    for (int binary = 0; binary < 2; ++binary) {
      ClearEffects();
      // A loaded mesh can be found by its name. If one survived the first pass, the second could
      // draw it again and never read the binary file.
      ASSERT_EQ(FindD3DObject(kind == 0 ? "arrow01" : kind == 3 ? "kunai" : kind == 4 ? "syuriken" : "rock01"), nullptr)
          << "released with its projectile";
      if (binary) {
        for (const char* name : {"arrow01", "kunai", "syuriken", "rock01"}) {
          const std::string file = std::string(name) + ".x";
          std::ifstream in(testsupport::binary_path("effect_xbin").string() + "/" + file, std::ios::binary);
          std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          ASSERT_FALSE(bytes.empty()) << file;
          ASSERT_NE(bytes.compare(0, 16, "xof 0303txt 0032"), 0) << "binary, not text";
          // The binary file replaces the text file under the same name, so the projectile's own
          // loading path is used unchanged.
          data.write("mesh/obj/" + file, bytes);
        }
      }
      auto* shot = new fx::CProjectile(kind, kA, kB, kC, 1.0f, 1.0);
      ASSERT_NE(shot->mesh, nullptr) << LinesText();
      run({Long(0.0), Long(0.25)});
      sys::gfx::TakeCallLog();
      shot->Draw();
      // State and resource calls are left out; the comparison is about what is drawn.
      for (const std::string& l : sys::gfx::TakeCallLog())
        if (l.rfind("Draw", 0) == 0) draws[binary].push_back(l);
    }
    EXPECT_FALSE(draws[0].empty());
    EXPECT_EQ(draws[0], draws[1]);
  }
}
#endif

TEST_P(Projectiles, TheIdsBuildTheirShots) {
  struct case_t {
    int id;
    int kind;
    float size;
    int layer;
  } cases[] = {{19, 0, 3.0f, 0}, {68, 1, 3.0f, 5}, {73, 2, 3.0f, 0}};
  const float target[3] = {8.0f, 0.0f, 2.0f};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.id);
    ClearEffects();
    // Logged searches these lines, so they are emptied to make the last check speak for this id
    // alone.
    lines.clear();
    EffectRequest r = MakeEffectRequest(c.id, kA, target, 2.0f);
    // For these ids param1 is the flight time and param2 the height of the apex. The requested
    // size of 2 becomes 3 in each case.
    r.param1 = 0.5f;
    r.param2 = 4.0f;
    DispatchEffect(r);
    std::vector<fx::CProjectile*> shots = Effects<fx::CProjectile>();
    ASSERT_EQ(shots.size(), 1u);
    fx::CProjectile* shot = shots[0];
    EXPECT_EQ(shot->projectile, c.kind);
    EXPECT_FLOAT_EQ(shot->size, c.size);
    EXPECT_EQ(shot->layer, c.layer);
    EXPECT_DOUBLE_EQ(shot->param1, 0.5);
    EXPECT_FLOAT_EQ(shot->end[0], target[0]);
    // 19 and 73 raise the midpoint by param2; 68 flies straight.
    EXPECT_FLOAT_EQ(shot->control[1], c.id == 68 ? 0.0f : 4.0f);
    const auto life = shot->LifeToken();
    // Fifty frames are 0.78 s, past the half second of flight and the 0.2 s of rest together.
    run({Long(0.0), Frames(50)});
    EXPECT_TRUE(life.expired()) << "ends 0.2 s after its half second";
    EXPECT_FALSE(Logged("not built yet"));
  }
}

TEST_P(Projectiles, GoldenTraces) {
  // Each entry builds one shot and steps it to a telling moment: 0.03 s is past the first trail
  // step at 0.02 s, and the bomb and the fire pot fly for 0.1 s so that their trace includes the
  // burst.
  const std::vector<NamedBuilder> builders = {
      {"CProjectile arrow", [this] {
         new fx::CProjectile(0, kA, kB, kC, 1.0f, 0.5);
         run({Long(0.0), Long(0.125)});
       }},
      {"CProjectile glowing", [this] {
         new fx::CProjectile(1, kA, kB, kC, 1.0f, 0.5);
         run({Long(0.0), Long(0.03)});
       }},
      {"CProjectile bomb", [this] {
         new fx::CProjectile(2, kA, kB, kC, 1.0f, 0.1);
         run({Long(0.0), Long(0.1)});
       }},
      {"CProjectile star", [this] {
         new fx::CProjectile(4, kA, kB, kC, 1.0f, 0.5);
         run({Long(0.0), Long(0.2)});
       }},
      {"CProjectile fire pot", [this] {
         new fx::CProjectile(7, kA, kB, kC, 1.0f, 0.1);
         run({Long(0.0), Long(0.05), Long(0.05)});
       }},
      {"SpawnGlowArrow", [this] {
         fx::SpawnGlowArrow(kA, kC, 1.0f, 0.5);
         run({Long(0.0), Long(0.02)});
       }}};
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "projectiles", TraceEach(builders)));
}

// These tests read state and logged calls rather than pixels, so the Null backend is enough.
INSTANTIATE_TEST_SUITE_P(Null, Projectiles, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
