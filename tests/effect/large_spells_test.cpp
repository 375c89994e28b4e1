// The large spells on the stage: the camera spells holding and giving back
// the camera path (two keys set here: nothing in the game fills them), their
// timelines on the fixture meshes, the world's end on its doubled clock and
// Byako's bolts; golden traces of every builder and the ids on the built
// catalogue.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/a/fire.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/catalog/b/large_spells.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/effect_scene.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "render/d3d_transform.h"
#include "render/field/field_map.h"
#include "render/field/field_model.h"
#include "tests/support/draw_ledger.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"
#include "tests/support/temp_dir.h"
#include "vlib/rng.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::Frames;
using testsupport::FxStage;
using testsupport::Long;
namespace fx = efEffect;

const float kAt[3] = {1.0f, 0.5f, -2.0f};
// A power of two, so sums of frames are exact in a double and the clock checks can compare against
// values such as 40.0 / 64.0 without drift.
constexpr double kFrame = 1.0 / 64.0;

// A file that can't be opened yields an empty string and no error, so a wrong path shows up later,
// as a mesh that fails to load.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The tests step time by hand and read the effects' own fields between frames. An effect is
// deleted when it ends, so a test takes its LifeToken() beforehand and asks the token, not the
// pointer, whether it is gone.
class LargeSpells : public FxStage {
 protected:
  // The spells' meshes and their material texts in mesh\effect, the meshes
  // in the text or the binary encoding.
  void InstallMeshes(bool binary = false) {
    // Both encodings are written under the same names in mesh/effect, so a second call with the
    // other flag replaces the first set. The material texts come from the same source folder
    // either way.
    for (const char* name : {"ice04", "eftest_tornad", "space_stone01", "space_stone02"}) {
      const std::string x = std::string(name) + ".x", txt = std::string(name) + ".txt";
      const std::filesystem::path from = binary ? testsupport::binary_path("effect_xbin") / x
                                                : testsupport::source_path("data/effect/x/" + x);
      data.write("mesh/effect/" + x, ReadAll(from));
      data.write("mesh/effect/" + txt, ReadAll(testsupport::source_path("data/effect/x/" + txt)));
    }
  }
  // The spell an id builds (found in the registry: the dispatcher need not
  // hand it back).
  static CEffect* Spell(int id) {
    // The slots are remembered before the dispatch, and whatever turns up afterwards is new. A
    // request may also start other effects, hence the casts to the four spell classes. The result
    // is null when no spell was built, so callers assert on it.
    const std::set<CEffect*> before(RegistrySlots().begin(), RegistrySlots().end());
    EffectRequest r = MakeEffectRequest(id, kAt, nullptr, 1.0f);
    DispatchEffect(r);
    for (CEffect* e : RegistrySlots()) {
      if (!e || before.count(e)) continue;
      if (dynamic_cast<fx::CIceberg*>(e) || dynamic_cast<fx::CTempest*>(e) || dynamic_cast<fx::CCatastrophe*>(e) ||
          dynamic_cast<fx::CWorldEnd*>(e))
        return e;
    }
    return nullptr;
  }
  // Two keys the camera runs between over two seconds: the eye goes from
  // (0, 0, −10) to (20, 0, −30).
  static void TwoKeys() {
    // The keys have no rotation, so the eye sits Distance() behind the look-at point on z. Key b
    // looks at x = 20 from 30 away, which gives (20, 0, −30). With duration 2.0, one second in is
    // the middle: (10, 0, −20).
    EffectCameraPath& path = EffectCameraPath::Get();
    CameraKey a, b;
    a.Up()[1] = b.Up()[1] = 1.0f;
    a.Distance() = 10.0f;
    b.LookAt()[0] = 20.0f;
    b.Distance() = 30.0f;
    path.keys = {a, b};
    path.total = 1.0;
    path.duration = 2.0;
    path.clock = 0.0;
    path.current = a;
  }
  D3DXVECTOR3 Eye() const {
    D3DMATRIX view;
    EXPECT_EQ(device->GetTransform(D3DTS_VIEW, &view), D3D_OK);
    D3DXMATRIX inverse;
    const D3DXMATRIX m(view);
    // A view matrix takes world space to camera space, so its inverse carries the camera's origin
    // back to the world. Direct3D uses row vectors, which puts that position in the fourth row.
    D3DXMatrixInverse(&inverse, nullptr, &m);
    return {inverse._41, inverse._42, inverse._43};
  }
  static void StageCamera() {
    // The height of 5 tells this camera from the path of TwoKeys(), whose eye stays at y = 0
    // throughout.
    const float eye[3] = {0.0f, 5.0f, -20.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    SetLookAt(eye, at, up);
  }
  bool Logged(const std::string& text) const {
    // A substring match over the captured log lines. The lines pile up, so a caller that cares
    // about one step clears them first.
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  static fx::CFieldFade* LastFieldFade() {
    // Searches from the end of the registry, so with several field fades on, the one in the
    // highest slot is returned; null if there is none.
    for (int i = EffectRegistry::Count() - 1; i >= 0; --i)
      if (auto* f = dynamic_cast<fx::CFieldFade*>(EffectRegistry::At(i))) return f;
    return nullptr;
  }
  // Frames of 1/64 s until the effect's clock reaches `until`; fn after each.
  template <class F>
  static void RunTo(const CEffect* e, double until, F fn) {
    // Steps while one more frame would still not pass `until`, so the clock stops less than a
    // frame short of it; the 1e-9 absorbs rounding. The effect is read after each frame, so
    // `until` must lie before its end. The sum also expects the clock to gain 1/64 s a frame,
    // which the doubled clock of CWorldEnd does not.
    while (e->elapsed + kFrame <= until + 1e-9) {
      run({Frames(1)});
      fn();
    }
  }
  std::vector<CBillboard*> Shards() {
    // The shatter's pieces are picked out by class, since CBBAfter billboards sit among the other
    // parts and may carry either of two textures.
    std::vector<CBillboard*> out;
    for (CBillboard* b : Parts())
      if (dynamic_cast<CBBAfter*>(b)) out.push_back(b);
    return out;
  }
};

// ---- camera spells ----

struct SpellCase {
  const char* name;
  int id;
  // Seconds on the spell's own clock at which it is deleted. The first test brackets it, alive
  // 0.01 s before and gone 0.01 s after.
  double end;
};
const SpellCase kSpells[] = {{"iceberg", 425, 6.8}, {"catastrophe", 426, 7.5}, {"tempest", 427, 7.0}};

TEST_P(LargeSpells, EachCameraSpellDrivesTheCameraAlongThePathAndGivesItBack) {
  InstallMeshes();
  for (const SpellCase& c : kSpells) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    EffectCameraPath& path = EffectCameraPath::Get();
    path.Reset();
    StageCamera();
    CEffect* spell = Spell(c.id);
    ASSERT_NE(spell, nullptr);
    EXPECT_EQ(path.users, 1);
    TwoKeys();
    // One second of the path's two: x is half of 20, and the distance is half way from 10 to 30,
    // so z is −20.
    run({Long(0.0), Long(1.0)});
    const D3DXVECTOR3 eye = Eye();
    EXPECT_NEAR(eye.x, 10.0f, 1e-3);
    EXPECT_NEAR(eye.z, -20.0f, 1e-3) << "half way along the keys";

    CFieldMap* map = nullptr;
    if (auto* ice = dynamic_cast<fx::CIceberg*>(spell)) map = ice->model.map;
    if (auto* tempest = dynamic_cast<fx::CTempest*>(spell)) map = tempest->model.map;
    if (c.id != 426) {
      ASSERT_NE(map, nullptr) << "the fixture mesh loaded";
      // The test takes a reference of its own, so the map outlives the spell and its count can
      // still be read once the spell is gone. The Release() below pairs with this.
      map->AddRef();
    } else {
      // The catastrophe has no field model of its own to check, so its loaded textures stand as
      // the sign that its resources are there.
      EXPECT_FALSE(static_cast<fx::CCatastrophe*>(spell)->resources.textures.empty());
    }
    const int refs = map ? map->ref_count : 0;
    const auto life = spell->LifeToken();
    // The clock is at 1.0 already, so this brings it to 0.01 before the end: for the iceberg 1.0 +
    // 5.79 = 6.79. The next 0.02 takes it to 6.81, past 6.8.
    run({Long(c.end - 1.0 - 0.01)});
    EXPECT_FALSE(life.expired()) << "still on before its end";
    run({Long(0.02)});
    EXPECT_TRUE(life.expired());
    EXPECT_EQ(path.users, 0);
    EXPECT_TRUE(path.keys.empty()) << "the last user empties the path";
    // On its way out the spell starts a fade of the field to 1.0 over one second, the counterpart
    // of the fade to 0.0 that the tempest test finds while the spell is on.
    fx::CFieldFade* fade = LastFieldFade();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->target, 1.0f);
    EXPECT_EQ(fade->duration, 1.0);
    if (map) {
      EXPECT_EQ(map->ref_count, refs - 1) << "the mesh let go";
      map->Release();
    }
    // The camera is set again after the spell's end and one frame is run. Anything still driving
    // the path would overwrite it within that frame.
    StageCamera();
    run({Frames(1)});
    EXPECT_NEAR(Eye().z, -20.0f, 1e-3);
    // The height is the telling check: z = −20 also occurs half way along the keys, but y = 5 does
    // not.
    EXPECT_NEAR(Eye().y, 5.0f, 1e-3) << "the camera is left alone";
  }
}

TEST_P(LargeSpells, OverlappingSpellsKeepTheCameraUntilTheSecondEnds) {
  InstallMeshes();
  EffectCameraPath& path = EffectCameraPath::Get();
  path.Reset();
  CEffect* iceberg = Spell(425);
  CEffect* funnel = Spell(427);
  ASSERT_TRUE(iceberg && funnel);
  const auto ice = iceberg->LifeToken(), tempest = funnel->LifeToken();
  EXPECT_EQ(path.users, 2);
  TwoKeys();
  // 6.9 lies between the iceberg's end at 6.8 and the tempest's at 7.0, so exactly one of the two
  // users is left and the keys must survive.
  run({Long(0.0), Long(6.9)});
  EXPECT_TRUE(ice.expired());
  EXPECT_FALSE(tempest.expired());
  EXPECT_EQ(path.users, 1);
  ASSERT_EQ(path.keys.size(), 2u);
  // Moves the camera off the path first; without this the check below could pass on a view left
  // over from an earlier frame. The two seconds of the path are long over, so the driven eye
  // stands on key b at x = 20.
  StageCamera();
  run({Frames(1)});
  EXPECT_NEAR(Eye().x, 20.0f, 1e-3) << "the tempest still drives it, on the last key";
  // 6.9 plus one frame plus 0.2 is about 7.116, past the tempest's 7.0.
  run({Long(0.2)});
  EXPECT_TRUE(tempest.expired());
  EXPECT_EQ(path.users, 0);
  EXPECT_TRUE(path.keys.empty());
}

TEST_P(LargeSpells, WithoutTheirMeshesTheIcebergAndTempestEndAtOnceAndStillGiveBack) {
  EffectCameraPath& path = EffectCameraPath::Get();
  path.Reset();
  // InstallMeshes() is deliberately not called here. The spells are still built and still count as
  // users of the path, so the early end has to undo that as a normal end does.
  CEffect* iceberg = Spell(425);
  CEffect* funnel = Spell(427);
  ASSERT_TRUE(iceberg && funnel);
  const auto ice = iceberg->LifeToken(), tempest = funnel->LifeToken();
  EXPECT_EQ(path.users, 2);
  EXPECT_EQ(CueCount("ef077b"), 0) << "no mesh, no sound";
  // A frame of no length is enough: the missing mesh is noticed in the first update, whatever the
  // clock says. Each spell leaves its own field fade, hence two below.
  run({Long(0.0)});
  EXPECT_TRUE(ice.expired());
  EXPECT_TRUE(tempest.expired());
  EXPECT_EQ(path.users, 0);
  EXPECT_EQ(Effects<fx::CFieldFade>().size(), 2u);
}

TEST_P(LargeSpells, ClearingTheEffectsAlsoEndsTheFadesTheSpellsStartOnTheirWayOut) {
  InstallMeshes();
  run({Long(0.0)});  // the billboard managers, if any, from an earlier test are gone
  for (int id : {425, 426, 427}) ASSERT_NE(Spell(id), nullptr);
  run({Long(0.5)});
  // Destroying a spell starts a new field fade, so effects are being added while the stage is
  // cleared. The clear has to reach those as well, not just the ones present when it began.
  ClearEffects();
  EXPECT_EQ(EffectRegistry::LiveCount(), 0);
  EXPECT_EQ(EffectLayerCounts[16], 0) << "no field fade left behind out of the registry";
  EXPECT_EQ(EffectCameraPath::Get().users, 0);
}

TEST_P(LargeSpells, BothMeshEncodingsLoad) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary);
    InstallMeshes(binary);
    // Built on the stack rather than through the dispatcher, so both spells are destroyed at the
    // end of each pass, before the other encoding is installed.
    fx::CTempest tempest(kAt, 0.6f);
    ASSERT_NE(tempest.model.map, nullptr);
    // The mesh height times the scale: 100 × 0.6 = 60.
    EXPECT_NEAR(tempest.height, 60.0f, 1e-3) << "the funnel is 100 high";
    EXPECT_GT(tempest.extent, 20.0f);
    EXPECT_EQ(tempest.model.alphaHigh, 0.0f) << "it starts unseen";
    // The temporary array lives until the end of this declaration, which is long enough for the
    // constructor to read the scale but not for a pointer to it to be kept.
    fx::CIceberg ice(kAt, std::array<float, 3>{0.7f, 0.25f, 0.7f}.data(), 0.35f);
    EXPECT_NE(ice.model.map, nullptr);
  }
}

// ---- iceberg ----

TEST_P(LargeSpells, IcebergOpensRaisesFrostAndFlashes) {
  InstallMeshes();
  const float scale[3] = {0.7f, 0.25f, 0.7f};
  // H is the height above kAt that the frost level reaches and where the flash gathers later. The
  // level starts 10 r below the point, at 0.5 − 3.5 = −3.0, and reaches 0.5 + 15 = 15.5 when its
  // time is 1.27 s.
  const float r = 0.35f, H = 15.0f;
  auto* ice = new fx::CIceberg(kAt, scale, r);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef077b"}));
  ClearCues();
  run({Long(0.0), Long(0.125)});
  // A 0.05 s frame: five ticks, each a cross mote and two ball motes at
  // the level of its own time.
  ForgetNewParts();
  // The results are dropped on purpose. These calls mark the motes already on the stage as seen,
  // so the next NewParts() returns just those made by the frame in between.
  NewParts("cross_00");
  NewParts("ball_02");
  run({Long(0.05)});
  const std::vector<CBillboard*> crosses = NewParts("cross_00"), balls = NewParts("ball_02");
  ASSERT_EQ(crosses.size(), 5u);
  ASSERT_EQ(balls.size(), 10u);
  for (int j = 0; j < 5; ++j) {
    SCOPED_TRACE(j);
    // The ticks start at the clock before the frame, not after it: 0.125, 0.135 and so on to
    // 0.165. For the first, u = (0.125 / 1.27)³ ≈ 0.00095, so the level is −3.0 + 18.5 × 0.00095 ≈
    // −2.98. Placing all five at the frame's end would give them one common level.
    const double t = ice->elapsed - 0.05 + 0.01 * j;
    const float u = static_cast<float>(std::pow(t / 1.27, 3.0));
    const float level = kAt[1] - 10.0f * r + (H + 10.0f * r) * u, g = 1.0f + u * r;
    EXPECT_LE(std::fabs(crosses[j]->initial.position[1] - level), 10.0f * g);
    EXPECT_EQ(crosses[j]->channels[CHANNEL_ALPHA].user, EaseFlicker);
    EXPECT_LT(crosses[j]->channels[CHANNEL_POSITION].a[1], 0.0f) << "it falls";
    for (int c = 0; c < 2; ++c) EXPECT_LE(std::fabs(balls[2 * j + c]->initial.position[1] - level), 6.0f * g);
    // The order in the list matters: the two balls of tick j are at 2j and 2j + 1, and they differ
    // in colour. The mask drops the alpha byte.
    EXPECT_EQ(balls[2 * j]->initial.color & 0xFFFFFFu, 0x643296u);
    EXPECT_EQ(balls[2 * j + 1]->initial.color & 0xFFFFFFu, 0x6464C8u);
  }
  EXPECT_TRUE(Cues().empty());
  run({Long(0.33)});  // to 0.505: the opening
  EXPECT_EQ(PartsTextured("cross_01").size(), 2u);
  // The list has been gathering since the ClearCues() after construction, so this also shows that
  // nothing else sounded before the opening.
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef933", "ef075", "ef805"}));
  run({Long(1.0)});  // to 1.505: the frost is over
  ForgetNewParts();
  NewParts("cross_00");
  // Four frames take the clock from 1.505 to 1.5675, several 0.01 s ticks, so a frost still
  // running would have left new crosses.
  run({Frames(4)});
  EXPECT_TRUE(NewParts("cross_00").empty());
  ClearCues();
  run({Long(0.5)});  // to 2.005: the flash
  std::vector<fx::CConcentrate*> gathers = Effects<fx::CConcentrate>();
  ASSERT_EQ(gathers.size(), 1u);
  EXPECT_FLOAT_EQ(gathers[0]->streakSize, 40.0f * r);
  EXPECT_FLOAT_EQ(gathers[0]->pos[1], kAt[1] + H);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef051", "ef093", "ef095"}));
  // Rings every 0.05 s from 2.7 to 3.5 s, on frames of 1/64 s.
  run({Long(0.625)});  // 2.6925
  // The clock is 1.505 + 0.0625 + 0.5 + 0.625 = 2.6925, just short of the first ring at 2.7, so
  // none is missed by starting the count here.
  int rings = 0;
  RunTo(ice, 3.6, [&] {
    // A part made in this frame has run for no time yet, while one from the frame before has a
    // whole frame behind it. Half a frame separates the two, so a ring that stays on for many
    // frames is counted once.
    for (CBillboard* b : PartsTextured("circle_11")) rings += b->elapsed < 0.5 * kFrame;
  });
  EXPECT_EQ(rings, 1 + 16) << "the 2.7 s flash and sixteen rings";
}

TEST_P(LargeSpells, IcebergShattersTowardsTheCameraWhereverItLooks) {
  InstallMeshes();
  const float scale[3] = {0.7f, 0.25f, 0.7f};
  // The directions are not of unit length; the third measures about 1.025. The test divides by the
  // length itself.
  const float looks[3][3] = {{0.0f, -1.0f, 0.0f}, {0.3f, -0.5f, 0.8f}, {-1.0f, 0.2f, 0.1f}};
  for (const auto& look : looks) {
    SCOPED_TRACE(look[0]);
    ClearEffects();
    auto* ice = new fx::CIceberg(kAt, scale, 0.35f);
    run({Long(0.0), Long(4.875)});
    CEffectScene& scene = CEffectScene::Get();
    // Written after the last frame before the shatter, since the pieces take their direction from
    // the scene at the moment they are made.
    std::copy(look, look + 3, scene.viewDir);
    ForgetNewParts();
    NewParts("ball_02");
    run({Long(1.0 / 32.0)});  // crosses 4.9
    const std::vector<CBillboard*> shards = Shards();
    ASSERT_EQ(shards.size(), 64u);
    std::vector<CBillboard*> chips = PartsTextured("ice_04"), quarters = PartsTextured("ice_05");
    EXPECT_EQ(chips.size() + quarters.size(), 64u);
    const float n = std::sqrt(look[0] * look[0] + look[1] * look[1] + look[2] * look[2]);
    // The view direction points away from the camera, so a piece flies towards it when its offset
    // from kAt has a non-negative dot product with −look. The small tolerance admits pieces that
    // go exactly sideways.
    auto towardsCamera = [&](const CBillboard* b) {
      const float* e = b->channels[CHANNEL_POSITION].a;
      float dot = 0.0f;
      for (int i = 0; i < 3; ++i) dot += (e[i] - kAt[i]) * -look[i] / n;
      return dot >= -1e-3f;
    };
    for (CBillboard* b : shards) {
      EXPECT_TRUE(towardsCamera(b));
      auto* after = static_cast<CBBAfter*>(b);
      EXPECT_DOUBLE_EQ(after->afterLife, after->life / 3.0);
      // This is 0.1f widened to double. The comparison is exact, so writing 0.1 here would fail.
      EXPECT_EQ(after->spawnInterval, 0.10000000149011612);
    }
    for (CBillboard* b : chips) {
      EXPECT_TRUE(towardsCamera(b));
      EXPECT_EQ(b->initial.uv[0], 0.5f);
      EXPECT_EQ(b->initial.uv[1], 0.5f);
    }
    for (CBillboard* b : quarters) {
      EXPECT_TRUE(towardsCamera(b));
      const float u = b->initial.uv[0], v = b->initial.uv[1];
      // Pieces of this texture show one quarter of it, and three of the four quarters occur: the
      // one at (0, 0.5) is not used.
      EXPECT_TRUE((u == 0.0f && v == 0.0f) || (u == 0.5f && v == 0.0f) || (u == 0.5f && v == 0.5f)) << u << "," << v;
      EXPECT_EQ(b->initial.uv[2], u + 0.5f);
    }
    // The first streak tick lies before 4.9: reach 0, at the centre.
    const std::vector<CBillboard*> streaks = NewParts("ball_02");
    // The streaks come in pairs, one pair a tick, so the first two entries belong to the earliest
    // tick of the frame.
    ASSERT_GE(streaks.size(), 2u);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(streaks[c]->initial.position[i], kAt[i]);
    CModel* model = ice->model.map->model;
    run({Long(1.25)});  // 6.15625
    EXPECT_TRUE(model->flags & ModelFlag::Update);
    // 6.15625 + 0.0625 = 6.21875, the first step past 6.2. The spell itself lasts until 6.8, so
    // its model can still be read here.
    run({Long(0.0625)});
    EXPECT_FALSE(model->flags & ModelFlag::Update) << "from 6.2 s the mesh stands still";
    const auto life = ice->LifeToken();
    run({Long(0.6)});
    EXPECT_TRUE(life.expired());
  }
}

// ---- tempest and catastrophe ----

TEST_P(LargeSpells, TempestWaitsShowsTheFunnelFromTheTopStrikesAndThrowsStones) {
  InstallMeshes();
  auto* tempest = new fx::CTempest(kAt, 0.6f);
  ClearCues();
  run({Long(0.0), Long(0.75)});
  EXPECT_TRUE(Cues().empty());
  EXPECT_TRUE(Parts().empty());
  EXPECT_EQ(tempest->model.alphaHigh, 0.0f) << "nothing before 0.8 s";
  // The spell's second clock E' runs 0.8 s behind its own: 0.75 + 1.05 − 0.8 = 1.0. The low alpha
  // is 2.0 below the high one, which is what makes the funnel appear from one end.
  run({Long(1.05)});  // E' = 1.0
  EXPECT_FLOAT_EQ(tempest->model.alphaHigh, 1.5f);
  EXPECT_FLOAT_EQ(tempest->model.alphaLow, -0.5f) << "its top shows, its foot not yet";
  EXPECT_EQ(CueCount("ef117b"), 1);
  fx::CFieldFade* dark = LastFieldFade();
  ASSERT_NE(dark, nullptr);
  EXPECT_EQ(dark->target, 0.0f);
  EXPECT_TRUE(Effects<CLightningVolt>().empty());

  int bolts = 0;
  double firstBolt = -1.0, lastStone = -1.0;
  ForgetFresh();
  // As with NewParts(), the first call marks the effects already on as seen. Stones thrown before
  // this point therefore don't count as fresh.
  FreshEffects<CLightningVolt>();
  FreshEffects<fx::CCatasStone>();
  RunTo(tempest, 6.9, [&] {
    const auto b = FreshEffects<CLightningVolt>().size();
    if (b && firstBolt < 0.0) firstBolt = tempest->elapsed;
    bolts += static_cast<int>(b);
    const auto s = FreshEffects<fx::CCatasStone>().size();
    if (s) lastStone = tempest->elapsed;
  });
  // E' = 1.4 is 2.2 on the spell's clock, and the bolt shows in the first frame that reaches it.
  EXPECT_GE(firstBolt, 2.2 - 1e-9);
  EXPECT_LT(firstBolt, 2.2 + kFrame);
  // (4.8 − 1.4) / 0.2 + 1 = 18 marks, with both ends counted.
  EXPECT_EQ(bolts, 2 * 18) << "two a 0.2 s mark of E' from 1.4 to 4.8";
  EXPECT_LT(lastStone, 4.3);
  EXPECT_GT(lastStone, 4.3 - 0.1);
  const double Ep = tempest->elapsed - 0.8;
  // The run stops at 6.89375, so E' = 6.09375 and the high alpha is 1.5 × 0.90625 ≈ 1.36, the low
  // one about −0.64.
  EXPECT_NEAR(tempest->model.alphaHigh, 1.5 * (7.0 - Ep), 1e-5);
  EXPECT_NEAR(tempest->model.alphaLow, 1.5 * (7.0 - Ep) - 2.0, 1e-5) << "gone from the bottom up";
  const auto life = tempest->LifeToken();
  run({Long(0.2)});
  EXPECT_TRUE(life.expired());
}

TEST_P(LargeSpells, CatastropheThrowsStonesThenAlternatingBurstsAndEnds) {
  InstallMeshes();
  auto* cat = new fx::CCatastrophe(kAt, 0.4f);
  run({Long(0.0)});
  int stones = 0, explodes = 0;
  double lastStone = 0.0;
  // FreshEffects() is not called to mark anything as seen here, so the counts below would include
  // whatever the still first frame had made.
  ForgetFresh();
  RunTo(cat, 7.4, [&] {
    const auto s = FreshEffects<fx::CCatasStone>().size();
    if (s) lastStone = cat->elapsed;
    stones += static_cast<int>(s);
    explodes += static_cast<int>(FreshEffects<fx::CExplode>().size());
  });
  EXPECT_LT(lastStone, 4.4);
  EXPECT_GT(lastStone, 4.4 - 0.03);
  // 146 × 0.03 = 4.38 lies below 4.4 and 147 × 0.03 = 4.41 does not. There is no stone at time 0.
  EXPECT_EQ(stones, 146) << "one a 0.03 s mark below 4.4 s";
  // (5.9 − 0.6) / 0.1 + 1 = 54 marks, with both ends counted; half of them, 27, bring an
  // explosion.
  EXPECT_EQ(cat->bursts, 54) << "one a 0.1 s mark from 0.6 to 5.9 s";
  EXPECT_EQ(explodes, 27) << "every second burst throws stones with its explosion";
  EXPECT_EQ(CueCount("ef147"), 2);
  EXPECT_EQ(CueCount("ef148"), 2);
  const auto life = cat->LifeToken();
  run({Long(0.15)});
  EXPECT_TRUE(life.expired());
}

TEST_P(LargeSpells, EachThrownStoneTakesItsModelAndItsSoundFromTwoRawSteps) {
  InstallMeshes();
  // Seeds where the two steps come out even-even, odd-odd and mixed.
  const std::uint32_t seeds[][4] = {{1u, 2u, 3u, 4u}, {11u, 7u, 5u, 3u}, {99u, 98u, 97u, 96u}, {5u, 6u, 7u, 8u}};
  for (const auto& w : seeds) {
    SCOPED_TRACE(w[0]);
    ClearEffects();
    ClearCues();
    new fx::CCatastrophe(kAt, 0.4f);
    // The first update runs before the generator is seeded, so no draw made by the constructor or
    // that update shifts the sequence replayed below.
    run({Long(0.0)});
    seed(w[0], w[1], w[2], w[3]);
    // A second generator in the same state, stepped by hand. The test depends on the exact order
    // and number of draws: one draw more or less before the model's step and the parities read
    // here belong to other values.
    varune::xorshift128_t replay{w[0], w[1], w[2], w[3]};
    // The stone's draws: a life (two steps), five units, then the model's
    // step, the stone's own start angle, then the sound's step.
    for (int i = 0; i < 7; ++i) replay.next();
    const bool secondModel = replay.next() % 2u == 1u;
    replay.next();
    const bool secondSound = replay.next() % 2u == 1u;
    run({Long(0.03)});  // one 0.03 mark
    std::vector<fx::CCatasStone*> stones = Effects<fx::CCatasStone>();
    ASSERT_EQ(stones.size(), 1u);
    // The two stones differ in their bounds.
    EffectFieldModel want;
    ASSERT_TRUE(LoadEffectFieldModel(want, secondModel ? "effect\\space_stone02" : "effect\\space_stone01", 21, true));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(stones[0]->model.boundsMax[i], want.boundsMax[i]);
    EXPECT_EQ(Cues(), (std::vector<std::string>{secondSound ? "ef060" : "ef073"}));
  }
}

// ---- world's end ----

TEST_P(LargeSpells, WorldsEndRunsOnADoubledClock) {
  auto* w = new fx::CWorldEnd(kAt, 0xA0D2F0u, 0xFFFFFFu, 1.5f);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef075", "ef104"}));
  const auto life = w->LifeToken();
  run({Long(0.0), Frames(20)});
  // Twenty frames of 1/64 s advance it by 2/64 each.
  EXPECT_DOUBLE_EQ(w->elapsed, 40.0 / 64.0);
  const std::size_t parts = Parts().size();
  run({Long(0.0), Long(0.0)});
  EXPECT_DOUBLE_EQ(w->elapsed, 40.0 / 64.0) << "a still frame stops its clock";
  EXPECT_EQ(Parts().size(), parts);
  EXPECT_EQ(w->phase, 0);
  run({Frames(11)});  // 62/64
  EXPECT_EQ(w->phase, 0);
  run({Frames(1)});  // 64/64: the 1.0 crossing
  EXPECT_EQ(w->phase, 1);
  // Motes until the late path; bars two a 0.3 mark.
  auto isBar = [](const CBillboard* b) { return b->initial.anchor[1] == -1.0f; };
  int lastMote = 0, bars = 0;
  // n counts the updates since the still first one, so the clock after update n is n / 32: 33
  // gives 1.03125, 96 gives 3.0 and 120 gives 3.75.
  for (int n = 33; n <= 120; ++n) {
    ForgetNewParts();
    NewParts("ball_02");
    run({Frames(1)});
    int motes = 0;
    for (CBillboard* b : NewParts("ball_02")) isBar(b) ? ++bars : ++motes;
    if (motes) lastMote = n;
  }
  EXPECT_EQ(lastMote, 96) << "the last early update: 2.96875 → 3.0";
  // The marks are 1.2, 1.5, 1.8, 2.1, 2.4, 2.7 and 3.0, with two bars at each.
  EXPECT_EQ(bars, 2 * 7) << "marks 1.2 … 3.0 (3.0 in the last early update)";
  // 120 + 87 = 207 updates put the clock at 6.46875, and one more brings it to exactly 6.5.
  run({Frames(87)});  // 207 updates of 1/64 after the still first
  EXPECT_FALSE(life.expired());
  run({Frames(1)});
  EXPECT_TRUE(life.expired()) << "6.5 on its clock: 3.25 s";
}

TEST_P(LargeSpells, WorldsEndLatePathMakesOneEventAnUpdate) {
  struct case_t {
    const char* name;
    double before, frame;  // engine seconds to the last frame, the last frame
    std::size_t discs;
    // On the doubled clock the last frames run 3.75 → 4.05, 3.95 → 4.55 and 4.4 → 4.52. The second
    // crosses both 4.0 and 4.5 yet makes a disc and no flash: an update handles one event, and the
    // flash gives way. It appears when 4.5 is crossed alone.
    bool flash;
  } cases[] = {{"3.8 and 4.0 at once", 1.875, 0.15, 1, false}, {"4.0 and 4.5 at once", 1.975, 0.3, 1, false},
               {"4.5 alone", 2.2, 0.06, 0, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    auto* w = new fx::CWorldEnd(kAt, 0xA0D2F0u, 0xFFFFFFu, 1.5f);
    run({Long(0.0), Long(1.5), Long(c.before - 1.5)});
    std::size_t discs = 0;
    for (CEffectModel* m : Effects<CEffectModel>()) discs += m->layer == 2;
    ForgetFresh();
    FreshEffects<CEffectModel>();
    run({Long(c.frame)});
    std::size_t made = 0;
    for (CEffectModel* m : FreshEffects<CEffectModel>()) {
      ++made;
      EXPECT_EQ(m->faceCamera, 1);
      EXPECT_EQ(m->depthTest, 0);
    }
    EXPECT_EQ(made, c.discs);
    EXPECT_EQ(!PartsTextured("circle_17").empty(), c.flash);
    (void)w;
    (void)discs;
  }
}

TEST_P(LargeSpells, WorldsEndFadesTheScreenInItsSecondColour) {
  for (int id : {419, 420}) {
    SCOPED_TRACE(id);
    ClearEffects();
    auto* w = dynamic_cast<fx::CWorldEnd*>(Spell(id));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->colour, id == 419 ? 0xA0D2F0u : 0x141450u);
    EXPECT_EQ(w->size, 1.5f);
    // 177 × 2/64 = 5.53125. By then exactly one screen fade is on, in the spell's second colour
    // with the alpha byte filled in: 0xFFFFFF becomes 0xFFFFFFFF.
    run({Long(0.0), Frames(177)});  // 5.53125 on its clock
    std::vector<fx::CScreenFade*> fades = Effects<fx::CScreenFade>();
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_EQ(fades[0]->colour, id == 419 ? 0xFFFFFFFFu : 0xFF000000u);
    EXPECT_EQ(fades[0]->duration, 1.5);
  }
}

// ---- Byako ----

TEST_P(LargeSpells, ABoltArrivesInTheUpdateCrossingItsTravelTime) {
  const float from[3] = {0.0f, 20.0f, 0.0f}, to[3] = {5.0f, 0.0f, 0.0f};
  auto* bolt = new fx::CByako(from, to, 2.0f, 1, 0.1);
  const auto life = bolt->LifeToken();
  run({Long(0.0)});
  ASSERT_NE(bolt->beam, nullptr);
  // The beam outlives the bolt that made it, so its pointer and its token are taken now;
  // bolt->beam can't be read once the bolt has ended.
  CEffectBeam* beam = bolt->beam;
  const auto beamLife = beam->LifeToken();
  EXPECT_EQ(beam->PointCount(), 2) << "its first point when made, one for the update";
  EXPECT_EQ(beam->colour, 0xC8B42828u);
  ASSERT_EQ(beam->heads.size(), 1u);
  EXPECT_EQ(beam->heads[0]->initial.color, 0x78FF3C28u);
  run({Frames(6)});  // 0.09375
  EXPECT_FALSE(life.expired());
  EXPECT_EQ(beam->PointCount(), 8) << "one point an update";
  EXPECT_LT(beam->points[7][1], from[1]);
  EXPECT_GT(beam->points[7][1], to[1]);
  run({Frames(1)});  // 0.109375
  EXPECT_TRUE(life.expired());
  EXPECT_EQ(beam->PointCount(), 9);
  // The bolt ends at 0.109375, after its travel time of 0.1, but the last point is exactly the
  // target: the overshoot is cut off, not extrapolated.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(beam->points[8][i], to[i]);
  const double E = 7.0 / 64.0;
  EXPECT_DOUBLE_EQ(beam->heads[0]->life, E + 0.3);
  // The share of the new life already spent, 0.109375 / 0.409375 ≈ 0.267, so that the fade takes
  // up the remaining 0.3 s.
  EXPECT_FLOAT_EQ(beam->heads[0]->channels[CHANNEL_ALPHA].b[0], static_cast<float>(E / (E + 0.3)));
  run({Long(0.25)});
  EXPECT_FALSE(beamLife.expired());
  run({Long(0.1)});
  EXPECT_FALSE(beamLife.expired()) << "its points pass 0.3 s in this update";
  run({Frames(1)});
  EXPECT_TRUE(beamLife.expired()) << "and it ends in the next";
}

TEST_P(LargeSpells, ABoltShedsAtMostOneSparkAnUpdate) {
  const float from[3] = {0.0f, 20.0f, 0.0f}, to[3] = {5.0f, 0.0f, 0.0f};
  new fx::CByako(from, to, 2.0f, 4, 1.0);
  run({Long(0.0)});
  // The lengths differ by a factor of fifteen and still give one spark, so sparks follow updates,
  // not time. Their sum of 0.42 s stays below the travel time of 1.0, so the bolt is in flight
  // throughout.
  for (double frame : {0.1, 0.02, 0.3}) {
    ForgetNewParts();
    NewParts("ball_02");
    // Made after the marking calls and just before the frame, so that it holds the draws of this
    // frame alone.
    testsupport::DrawLedger ledger;
    run({Long(frame)});
    const std::vector<CBillboard*> sparks = NewParts("ball_02");
    ASSERT_EQ(sparks.size(), 1u) << frame;
    // Its draws: life, size, alpha step, angle, radius, fall.
    EXPECT_EQ(ledger.Letters(), "E U X U* Ux2") << frame;
    const std::uint32_t alpha = sparks[0]->initial.color >> 24;
    EXPECT_GE(alpha, 100u);
    EXPECT_LE(alpha, 159u);
    EXPECT_EQ(sparks[0]->initial.color & 0xFFFFFFu, 0x8C8C50u);
  }
}

TEST_P(LargeSpells, ABoltWithoutARunnableTravelTimeArrivesAtOnce) {
  const float from[3] = {0.0f, 20.0f, 0.0f}, to[3] = {5.0f, 0.0f, 0.0f};
  // NaN makes every ordered comparison false, and an infinite time would never be crossed, so a
  // plain test for travel <= 0 would cover just the first two values.
  for (double travel : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(travel);
    ClearEffects();
    auto* bolt = new fx::CByako(from, to, 2.0f, 1, travel);
    const auto life = bolt->LifeToken();
    run({Long(0.0)});
    ASSERT_TRUE(life.expired());
    std::vector<CEffectBeam*> beams = Effects<CEffectBeam>();
    ASSERT_EQ(beams.size(), 1u);
    EXPECT_EQ(beams[0]->PointCount(), 2) << "the start and the end";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(beams[0]->points[1][i], to[i]);
    EXPECT_DOUBLE_EQ(beams[0]->heads[0]->life, 0.3) << "the glow fades over the linger time";
    ClearEffects();
    fx::SpawnByakoBolt(from, to, 1.0f, 4, travel);
    std::vector<fx::CExplosion*> blasts = Effects<fx::CExplosion>();
    ASSERT_EQ(blasts.size(), 1u);
    // Checked before any frame is run. With a usable travel time the explosion starts at minus
    // that time; here the delay must be 0 and not the raw value.
    EXPECT_EQ(blasts[0]->elapsed, 0.0) << "the explosion lands at once too";
  }
}

TEST_P(LargeSpells, ByakoStrikesStandNearThePointAtEveryScale) {
  for (float s : {0.5f, 1.0f, 3.0f}) {
    SCOPED_TRACE(s);
    ClearEffects();
    ClearCues();
    fx::SpawnByakoStrikes(kAt, s);
    std::vector<CBillboard*> discs = PartsTextured("ball_05");
    ASSERT_EQ(discs.size(), 30u);
    for (int i = 0; i < 30; ++i) {
      const float* g = discs[i]->initial.position;
      // The strikes' spread stays within 20 of the point at each scale; it is their sizes and
      // widths that grow with s.
      EXPECT_LE(std::hypot(g[0] - kAt[0], g[2] - kAt[2]), 20.0f);
      // A negative clock is a delay: the effect waits until it reaches 0. Disc i starts 0.075 × i
      // seconds in, the last one at 2.175.
      EXPECT_NEAR(-discs[i]->elapsed, 0.075 * i, 1e-12);
      EXPECT_FLOAT_EQ(discs[i]->channels[CHANNEL_SIZE].a[0], 7.0f * s);
    }
    std::vector<fx::CByako*> bolts = Effects<fx::CByako>();
    ASSERT_EQ(bolts.size(), 60u);
    for (int i = 0; i < 60; ++i) {
      // Bolts come in pairs, so i / 2 is the index of their disc. They start 1.0 s after it, and
      // the explosion follows 0.1 s later.
      EXPECT_NEAR(-bolts[i]->elapsed, 0.075 * (i / 2) + 1.0, 1e-12);
      EXPECT_EQ(bolts[i]->width, 2.0f * s);
      EXPECT_EQ(bolts[i]->end[0], discs[i / 2]->initial.position[0]);
    }
    std::vector<fx::CExplosion*> blasts = Effects<fx::CExplosion>();
    ASSERT_EQ(blasts.size(), 30u);
    int loud = 0;
    for (int i = 0; i < 30; ++i) {
      EXPECT_NEAR(-blasts[i]->elapsed, 0.075 * i + 1.1, 1e-12);
      loud += blasts[i]->sound;
    }
    EXPECT_EQ(loud, 10);
    int triples = 0;
    for (CSoundEffect* cue : Effects<CSoundEffect>()) triples += cue->name == "ef044";
    EXPECT_EQ(triples, 15);
    // The fifteen ef044 sounds counted above are still waiting as effects, so they are missing
    // from this list of cues already played.
    EXPECT_EQ(Cues(), (std::vector<std::string>{"ef077", "ef147", "ef148", "ef104"}));
  }
}

TEST_P(LargeSpells, AByakoBoltTakesItsElementsColours) {
  struct case_t {
    int element;
    std::uint32_t flash, beam;
  } cases[] = {{1, 0xC86432u, 0xC8B42828u}, {4, 0x969632u, 0xC88C8C28u}, {5, 0xC86496u, 0xC87828B4u},
               {7, 0x6464C8u, 0xC82828C8u}, {2, 0x64FA14u, 0xC828A028u}, {3, 0x64FA14u, 0xC828A028u},
               {6, 0x64FA14u, 0xC828A028u}, {0, 0x64FA14u, 0xC828A028u}, {8, 0x64FA14u, 0xC828A028u}};
  const float target[3] = {6.0f, 0.0f, 3.0f};
  for (const case_t& c : cases) {
    for (float s : {1.0f, 3.0f}) {
      SCOPED_TRACE(c.element);
      ClearEffects();
      fx::SpawnByakoBolt(kAt, target, s, c.element, 0.2);
      std::vector<fx::CByako*> bolts = Effects<fx::CByako>();
      ASSERT_EQ(bolts.size(), 2u);
      EXPECT_EQ(bolts[0]->variant, c.element);
      // The width is the same for both scales; s reaches the explosion's size and not the bolts or
      // the flashes.
      EXPECT_EQ(bolts[0]->width, 1.2f);
      std::vector<fx::CExplosion*> blasts = Effects<fx::CExplosion>();
      ASSERT_EQ(blasts.size(), 1u) << "the element's explosion at the target";
      EXPECT_EQ(blasts[0]->palette, c.element);
      EXPECT_EQ(blasts[0]->size, s);
      EXPECT_EQ(blasts[0]->position[2], target[2]);
      EXPECT_DOUBLE_EQ(blasts[0]->elapsed, -0.2) << "it lands as the bolts arrive";
      // The beams are made in the bolts' first update, so a frame of no length has to run before
      // they can be counted.
      run({Long(0.0)});
      std::vector<CEffectBeam*> beams = Effects<CEffectBeam>();
      ASSERT_EQ(beams.size(), 2u);
      EXPECT_EQ(beams[0]->colour, c.beam);
      std::vector<CBillboard*> glows = PartsTextured("shine_00");
      ASSERT_EQ(glows.size(), 6u) << "three flashes of two glows";
      EXPECT_EQ(glows[0]->initial.color & 0xFFFFFFu, c.flash);
      EXPECT_FLOAT_EQ(glows[0]->initial.size[0], 0.6f * 18.75f) << "not by the scale";
      // The glows come two to a flash, so the third is the first of the second flash, 0.07 s after
      // the first.
      EXPECT_NEAR(-glows[2]->elapsed, 0.07, 1e-12);
    }
  }
}

// ---- traces and the seam ----

TEST_P(LargeSpells, GoldenTraces) {
  InstallMeshes();
  // The last frame of the longer runs is chosen to cross an event, so its draws and parts enter
  // the trace. CWorldEnd runs on the doubled clock: 0.52 → 1.12 passes 1.0.
  const std::vector<NamedBuilder> builders = {
      {"CWorldEnd", [this] {
         new fx::CWorldEnd(kAt, 0x141450u, 0x000000u, 1.0f);
         run({Long(0.0), Long(0.26), Long(0.3)});
       }},
      {"CWorldEnd late", [this] {
         // The doubled clock goes 3.76 → 3.86, past the event at 3.8.
         new fx::CWorldEnd(kAt, 0xA0D2F0u, 0xFFFFFFu, 1.0f);
         run({Long(0.0), Long(1.88), Long(0.05)});
       }},
      {"CIceberg", [this] {
         const float scale[3] = {0.7f, 0.25f, 0.7f};
         // The last frame, 0.49 → 0.51, passes the opening at 0.5.
         new fx::CIceberg(kAt, scale, 0.35f);
         run({Long(0.0), Long(0.49), Long(0.02)});
       }},
      {"CCatastrophe", [this] {
         // The last frame, 0.59 → 0.61, passes the first burst at 0.6.
         new fx::CCatastrophe(kAt, 0.4f);
         run({Long(0.0), Long(0.59), Long(0.02)});
       }},
      {"CTempest", [this] {
         // The last frame, 2.19 → 2.21, passes the first bolts at 2.2.
         new fx::CTempest(kAt, 0.6f);
         run({Long(0.0), Long(2.19), Long(0.02)});
       }},
      {"CByako", [this] {
         const float to[3] = {5.0f, 0.0f, 0.0f};
         // Three frames are about 0.047 s of a 0.1 s travel, so the trace shows the bolt in flight
         // and not its arrival.
         new fx::CByako(kAt, to, 2.0f, 5, 0.1);
         run({Long(0.0), Frames(3)});
       }},
      {"SpawnByakoStrikes", [] { fx::SpawnByakoStrikes(kAt, 1.0f); }},
      {"SpawnByakoBolt", [] {
         const float to[3] = {5.0f, 0.0f, 0.0f};
         fx::SpawnByakoBolt(kAt, to, 1.0f, 7, 0.3);
       }}};
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "large_spells", TraceEach(builders)));
}

TEST_P(LargeSpells, TheIdsBuiltHereAnswerOnTheBuiltCatalogue) {
  InstallMeshes();
  for (int id : {400, 419, 420, 425, 426, 427, 429}) {
    SCOPED_TRACE(id);
    ClearEffects();
    // The log is emptied for each id, so a message found below belongs to this one.
    lines.clear();
    EffectRequest r = MakeEffectRequest(id, kAt, kAt, 1.0f);
    r.param1 = 0.2f;
    DispatchEffect(r);
    EXPECT_GT(Parts().size() + RegistrySlots().size(), 0u);
    run({Frames(40)});
    for (const char* name : {"CWorldEnd", "CIceberg", "CCatastrophe", "CTempest", "SpawnByakoStrikes", "SpawnByakoBolt"})
      EXPECT_FALSE(Logged(std::string("not built yet: ") + name)) << name;
  }
  // Forty frames are 0.625 s, too short for a camera spell to end by itself; clearing the stage is
  // what makes the last one give the path back.
  ClearEffects();
  EXPECT_EQ(EffectCameraPath::Get().users, 0);
  EXPECT_TRUE(EffectCameraPath::Get().keys.empty()) << "the path is empty after the last spell";
}

// These tests check state and not pixels, so the Null backend is enough, though it must still hand
// back the view matrix that Eye() reads.
INSTANTIATE_TEST_SUITE_P(Null, LargeSpells, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
