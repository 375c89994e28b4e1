// Model and sprite objects on the recording device: the factory, model
// animation switches and colour, directional sprite variants with their
// hysteresis, animation times across direction and motion changes, the
// translucent sprite's passes, and pattern names used as text.
#include <cmath>

#include "puppet/sprite/sprite.h"
#include "render/d3d_app.h"
#include "render/d3d_object.h"
#include "render/d3d_transform.h"
#include "render/d3dx_anim.h"
#include "render/field/field_map.h"
#include "render/field/field_model.h"
#include "render/mesh_hierarchy.h"
#include "tests/field/field_fixture.h"

namespace VARUNE_TEST_NS {

using namespace olvast;

// Each test makes an object through CreateFieldObject, drives it with SetAnimation, the setters
// and Update, then reads the result from the layer below: the animation controller and world
// matrix of a model, or the player of a sprite. Update(0.0) is the usual way to carry new settings
// down without moving time. The choice of a sprite variant is also tested without an object, by
// calling PickSpriteVariant with a relative angle and the previous facing. That previous facing is
// state, so the order of steps matters wherever a sprite object turns.
constexpr float kDegree = 0.017453292f;

class FieldModels : public fieldtest::FieldTest {
 protected:
  // Gives null when the factory fails or makes another class, so callers assert before use. The
  // object is also held by ObjectList, not just by the returned pointer.
  static std::shared_ptr<CModelObj> Model() {
    return std::dynamic_pointer_cast<CModelObj>(CreateFieldObject(kModelObject, "field\\post.x"));
  }
  // The description starts zeroed, so a query that writes nothing reads as a disabled track.
  static bool TrackEnabled(const D3DObject* o, UINT track) {
    D3DXTRACK_DESC desc{};
    o->controller->GetTrackDesc(track, &desc);
    return desc.Enable != 0;
  }
  // The track's own position, which a start time moves; the model's time is a separate count and
  // stays at 0 then.
  static double TrackPosition(const D3DObject* o, UINT track) {
    D3DXTRACK_DESC desc{};
    o->controller->GetTrackDesc(track, &desc);
    return desc.Position;
  }
};

TEST_P(FieldModels, TheFactoryMakesListedModelsAndNothingForOtherKindsOrMissingFiles) {
  std::shared_ptr<CModelObj> model = Model();
  ASSERT_TRUE(model) << LinesText();
  EXPECT_EQ(ObjectList().size(), 1u);
  EXPECT_EQ(model->desc.kind, kModelObject);
  EXPECT_EQ(model->map()->model->flags & (ModelFlag::Update | ModelFlag::FollowClock), 0u)
      << "the model is updated by its object, on its own clock";
  // This file has just loaded, so only the unknown kind can be the cause of the null.
  EXPECT_EQ(CreateFieldObject(4, "field\\post.x"), nullptr);
  EXPECT_EQ(CreateFieldObject(kModelObject, "field\\missing.x"), nullptr);
  EXPECT_EQ(CreateFieldObject(kSpriteObject, "field\\missing"), nullptr);
  // The three failed creations must leave no entry behind.
  EXPECT_EQ(ObjectList().size(), 1u);
  model->Unload();
  EXPECT_EQ(model->map(), nullptr);
  model->Update(0.1);  // without a model: nothing
}

TEST_P(FieldModels, AStartTimeShowsTheSetThatFarInAndLaterSwitchesBlend) {
  std::shared_ptr<CModelObj> model = Model();
  ASSERT_TRUE(model);
  CModel* m = model->map()->model;
  const D3DObject* o = m->object;
  // The start time goes to the track alone: its position becomes 0.5 while the model's time
  // remains 0.
  model->SetAnimation("STAND", true, 0.5);
  EXPECT_EQ(o->currentSetIndex, o->FindAnimationSet("STAND"));
  EXPECT_EQ(model->applied_animation(), "STAND");
  EXPECT_NEAR(TrackPosition(o, o->currentTrack), 0.5, 1e-9) << "0.5 s in";
  // The animation uses tracks 0 and 1 in turn, so XOR with 1 names the one that is not current.
  EXPECT_FALSE(TrackEnabled(o, o->currentTrack ^ 1u)) << "no blend the first time";
  EXPECT_EQ(m->time, 0.0) << "the model itself was stepped by 0";
  EXPECT_EQ(o->flags & D3DObject::kEndModeMask, 0u) << "looping";
  model->SetAnimation("MOVE", false, 0.0);
  EXPECT_EQ(o->currentSetIndex, o->FindAnimationSet("MOVE"));
  EXPECT_EQ(o->flags & D3DObject::kEndModeMask, 0x10000000u) << "played once";
  EXPECT_TRUE(TrackEnabled(o, o->currentTrack ^ 1u)) << "STAND fades out";
  // One step longer than the 0.2 s blend, so the outgoing track must be off after it. It is also
  // the first step that is not 0, which is why the model's time is exactly 0.25 afterwards.
  model->Update(0.25);
  EXPECT_FALSE(TrackEnabled(o, o->currentTrack ^ 1u)) << "after 0.2 s";
  EXPECT_NEAR(m->time, 0.25, 1e-9);
  // An unknown set keeps the current one; the request is kept.
  model->SetAnimation("NOPE", true, 0.0);
  EXPECT_EQ(o->currentSetIndex, o->FindAnimationSet("MOVE"));
  EXPECT_EQ(model->applied_animation(), "NOPE");
  EXPECT_DOUBLE_EQ(model->GetAnimationLength("STAND"), 1.0);
  // Null and an unknown name both fall back to the set that is really playing. That is still MOVE
  // here, although applied_animation() already says NOPE.
  EXPECT_DOUBLE_EQ(model->GetAnimationLength(nullptr), model->GetAnimationLength("MOVE"));
  EXPECT_DOUBLE_EQ(model->GetAnimationLength("NOPE"), model->GetAnimationLength("MOVE"));
}

TEST_P(FieldModels, TheColourReachesEveryMeshContainerAndThePlacementTheWorldMatrix) {
  std::shared_ptr<CModelObj> model = Model();
  ASSERT_TRUE(model);
  model->SetColour(1.0f, 0.5f, 0.0f, 1.0f);
  model->SetPosition(1.0f, 2.0f, 3.0f);
  // The offset is added to the height only: y becomes 2.0 + 0.5 = 2.5 in the world matrix.
  model->desc.height_offset = 0.5f;
  model->Update(0.0);
  std::vector<std::uint32_t> colours;
  // The callback is a plain function pointer and cannot capture, so the result vector travels
  // through the void pointer.
  ForEachMeshContainer(
      model->map()->model->object->root,
      [](MeshContainer* c, void* out) -> HRESULT {
        // A container may hold several materials, and each one adds an entry; the whole model must
        // give five.
        for (DWORD i = 0; i < c->NumMaterials; ++i) {
          D3DXVECTOR4 v{c->pMaterials[i].MatD3D.Diffuse.r, c->pMaterials[i].MatD3D.Diffuse.g,
                        c->pMaterials[i].MatD3D.Diffuse.b, c->pMaterials[i].MatD3D.Diffuse.a};
          static_cast<std::vector<std::uint32_t>*>(out)->push_back(PackObjectColour(v));
        }
        return S_OK;
      },
      &colours);
  EXPECT_EQ(colours, std::vector<std::uint32_t>(5, 0xFFFF8000u));
  const D3DXMATRIX& world = model->map()->model->world;
  EXPECT_EQ(std::vector<float>({world._41, world._42, world._43}), std::vector<float>({1.0f, 2.5f, 3.0f}));
  // Channels are clamped to 0..1, scaled to 255, rounded and packed as ARGB. In the second row red
  // 2 becomes FF, green -1 becomes 00, blue 0.25 gives 63.75 and so 0x40, and alpha 0.5 gives
  // 127.5 and so 0x80. A NaN channel packs as 0.
  const struct {
    D3DXVECTOR4 c;
    std::uint32_t packed;
  } packing[] = {{{1, 0.5f, 0, 1}, 0xFFFF8000u}, {{2, -1, 0.25f, 0.5f}, 0x80FF0040u}, {{NAN, 0, 0, 1}, 0xFF000000u}};
  for (const auto& p : packing) EXPECT_EQ(PackObjectColour(p.c), p.packed);
}

// Sprites: the runner with STAND_0..7 and RUN_0..7, directions by mode 8.
class FieldSprites : public fieldtest::FieldTest {
 protected:
  // The eye stands about 10 units from the origin, well inside the depth range of 1 to 200, so a
  // sprite left at the origin can be drawn. The directions do not come from this view but from
  // FieldSettings().camera.axis, which the tests set themselves.
  void SetUp() override {
    fieldtest::FieldTest::SetUp();
    const float eye[3] = {0.0f, 3.0f, -10.0f}, at[3] = {0.0f, 1.0f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    SetLookAt(eye, at, up);
    SetPerspectiveFov(0.8f, 1280.0f / 720.0f, 1.0f, 200.0f);
    UpdateViewMatrices();
  }
  // The mode is set before any animation is requested, so the first variant is already chosen
  // among eight directions. A failed creation comes back as null.
  static std::shared_ptr<CSpriteObj> Runner() {
    ObjectPtr o = CreateFieldObject(kSpriteObject, "field\\runner");
    auto sprite = std::dynamic_pointer_cast<CSpriteObj>(o);
    if (sprite) sprite->desc.direction_mode = 8;
    return sprite;
  }
};

TEST_P(FieldSprites, EightDirectionsPickTheirVariantAgainstTheCamera) {
  std::shared_ptr<CSpriteObj> sprite = Runner();
  ASSERT_TRUE(sprite) << LinesText();
  EXPECT_EQ(sprite->player()->pixelsPerUnit, 40.0f);
  EXPECT_EQ(sprite->draw_layer, 1);
  sprite->SetAnimation("RUN_%d", true, 0.0);
  // The relative angle is yaw minus camera axis: 180 - 90 = 90 in the fifth row, and 0 - 30 wraps
  // to 330 in the last. The rows share one sprite and must stay in this order, because each facing
  // depends on the one before: 330 reached from 91 snaps to 316, but from 269 it would snap to
  // 314.
  const struct {
    float camera, yaw;  // degrees
    const char* name;
    bool mirror;
    float facing;
  } cases[] = {{0, 0.5f, "RUN_4", false, 1},   {0, 180, "RUN_0", false, 179}, {0, 90, "RUN_2", true, 91},
               {0, 270, "RUN_2", false, 269}, {90, 180, "RUN_2", true, 91},   {30, 0, "RUN_3", false, 316}};
  for (const auto& c : cases) {
    FieldSettings().camera.axis = c.camera * kDegree;
    sprite->SetYaw(c.yaw * kDegree);
    sprite->Update(0.0);
    EXPECT_EQ(sprite->applied_animation(), c.name) << c.yaw;
    EXPECT_EQ(sprite->player()->animationName, c.name) << c.yaw;
    // Bit 0x2 of the player's flags carries the mirroring, which lets RUN_2 serve both the 91° and
    // the 269° side.
    EXPECT_EQ((sprite->player()->flags & 0x2) != 0, c.mirror) << c.yaw;
    EXPECT_NEAR(sprite->facing() / kDegree, c.facing, 1e-3) << c.yaw;
  }
}

TEST_P(FieldSprites, TheFacingSnapsInItsSectorsAndFollowsTheAngleInTheGaps) {
  // The facing table: each sector of whole degrees snaps to its middle, the
  // previous facing p choosing the side at the borders; the four-degree
  // gaps between the sectors keep the relative angle itself.
  struct sector_t {
    // Both ends are inclusive.
    int lo, hi;
    float (*facing)(int p);
  };
  // The sector around 0° wraps, so it takes two rows with the same rule. The sectors around 90°
  // and 270° ignore the previous facing.
  const sector_t sectors[] = {
      {0, 20, [](int p) { return p <= 179 ? 1.0f : 359.0f; }},
      {340, 359, [](int p) { return p <= 179 ? 1.0f : 359.0f; }},
      {25, 65, [](int p) { return p >= 45 && p <= 224 ? 46.0f : 44.0f; }},
      {70, 110, [](int) { return 91.0f; }},
      {115, 155, [](int p) { return p >= 135 && p <= 314 ? 136.0f : 134.0f; }},
      {160, 200, [](int p) { return p >= 180 ? 181.0f : 179.0f; }},
      {205, 245, [](int p) { return p >= 45 && p <= 224 ? 224.0f : 226.0f; }},
      {250, 290, [](int) { return 269.0f; }},
      {295, 335, [](int p) { return p >= 135 && p <= 314 ? 314.0f : 316.0f; }},
  };
  int gaps = 0;
  for (int d = 0; d < 360; ++d) {
    // Values on both sides of each border used in the table: 45, 135, 180, 225, 315 and the wrap
    // at 0.
    for (const int p : {0, 1, 44, 45, 134, 135, 179, 180, 224, 225, 314, 315, 359}) {
      // The half degree keeps the angle away from whole-degree borders, where float rounding could
      // tip it into the next sector. It also means that a snapped facing, always whole, can never
      // equal the angle by chance, which the gap count relies on.
      const float relative = static_cast<float>(d) + 0.5f;
      float expected = relative;
      for (const sector_t& s : sectors)
        if (d >= s.lo && d <= s.hi) expected = s.facing(p);
      // Counted for one previous facing only, so each degree in a gap counts once.
      if (p == 0 && expected == relative) ++gaps;
      const SpriteVariant v = PickSpriteVariant("RUN_%d", relative * kDegree, (p + 0.5f) * kDegree, 8);
      ASSERT_NEAR(v.facing / kDegree, expected, 1e-3) << relative << " from " << p;
    }
  }
  EXPECT_EQ(gaps, 4 * 8) << "eight gaps of four degrees";
  // Named variants: in a gap the facing is the angle, whichever side it
  // came from (22° gives the front variant, not the one of 44°).
  const struct {
    // At 40° the side matters: coming from 1 it snaps to 44, coming from 60 to 46, both showing
    // RUN_3. Between 157° and 161° the gap ends, so the facing goes from the angle itself to 179
    // and the variant from RUN_1 to RUN_0.
    float relative, previous;  // degrees
    float facing;
    const char* name;
  } cases[] = {
      {22, 1, 22, "RUN_4"},   {22, 44, 22, "RUN_4"},   {66, 0, 66, "RUN_3"},    {40, 1, 44, "RUN_3"},
      {40, 60, 46, "RUN_3"},  {10, 200, 359, "RUN_4"}, {10, 100, 1, "RUN_4"},   {157, 136, 157, "RUN_1"},
      {161, 136, 179, "RUN_0"}, {180, 200, 181, "RUN_0"}, {338, 300, 338, "RUN_4"},
  };
  for (const auto& c : cases) {
    const SpriteVariant v = PickSpriteVariant("RUN_%d", c.relative * kDegree, c.previous * kDegree, 8);
    EXPECT_NEAR(v.facing / kDegree, c.facing, 1e-3) << c.relative << " from " << c.previous;
    EXPECT_EQ(v.name, c.name) << c.relative << " from " << c.previous;
  }
  // The other modes at a facing of 91° (front quarter on the right).
  const struct {
    // Modes 0 and 5 are no known direction count and fall back to index 0 without mirroring.
    int mode;
    const char* name;
    bool mirror;
  } modes[] = {{1, "RUN_1", false}, {2, "RUN_1", true},  {4, "RUN_1", true},  {-8, "RUN_6", false},
               {-4, "RUN_7", false}, {-2, "RUN_1", false}, {0, "RUN_0", false}, {5, "RUN_0", false}};
  for (const auto& m : modes) {
    // Angle and previous facing are the same for each row, so any difference in the result comes
    // from the mode.
    const SpriteVariant v = PickSpriteVariant("RUN_%d", 90 * kDegree, 0.0f, m.mode);
    EXPECT_EQ(v.name, m.name) << m.mode;
    EXPECT_EQ(v.mirror, m.mirror) << m.mode;
  }
}

TEST_P(FieldSprites, PatternsReplaceOnlyTheTrailingIndexAndNamesAreCutSafely) {
  const struct {
    std::string requested;
    std::string name;
    // Length of the placeholder replaced at the end of the request, 0 if there was none. It
    // describes the request, not the result: the 40-letter name loses its index to the cut at 31
    // bytes and still reports 2.
    std::size_t suffix;
  } cases[] = {
      {"A%sB%d", "A%sB4", 2},
      {"RUN_%i", "RUN_4", 2},
      {"RUN_%u", "RUN_4", 2},
      {"RUN_%x", "RUN_%x", 0},
      {"100%", "100%", 0},
      {"%d", "4", 2},
      {"STAND", "STAND", 0},
      {std::string(40, 'A') + "%d", std::string(31, 'A'), 2},
      {std::string(30, 'A') + "\x83\x41" + "X", std::string(30, 'A'), 0},  // a double-byte character at the cut
  };
  for (const auto& c : cases) {
    // Angle 0 in mode 8 gives index 4, hence the 4 in the expected names. In the last row byte 31
    // would be the first half of a double-byte character, so the name stops at 30.
    const SpriteVariant v = PickSpriteVariant(c.requested, 0.0f, 0.0f, 8);
    EXPECT_EQ(v.name, c.name) << c.requested;
    EXPECT_EQ(v.suffix, c.suffix) << c.requested;
  }
}

TEST_P(FieldSprites, TurningKeepsTheAnimationTimeAndANewMotionRestartsIt) {
  std::shared_ptr<CSpriteObj> sprite = Runner();
  ASSERT_TRUE(sprite);
  sprite->SetAnimation("RUN_%d", true, 0.0);
  sprite->Update(0.1);
  EXPECT_NEAR(sprite->player()->totalTime, 0.1, 1e-9);
  // The variant changes but the requested pattern does not, so the time runs on: 0.1 + 0.05 =
  // 0.15.
  sprite->SetYaw(90 * kDegree);
  sprite->Update(0.05);
  EXPECT_EQ(sprite->applied_animation(), "RUN_2");
  EXPECT_NEAR(sprite->player()->totalTime, 0.15, 1e-9) << "the same run from another side";
  // A different pattern starts at 0 but keeps the facing, so the variant is STAND_2 at once,
  // without an Update.
  sprite->SetAnimation("STAND_%d", true, 0.0);
  EXPECT_EQ(sprite->applied_animation(), "STAND_2");
  EXPECT_NEAR(sprite->player()->totalTime, 0.0, 1e-9);
  sprite->SetAnimation("RUN_%d", true, 0.2);
  EXPECT_NEAR(sprite->player()->totalTime, 0.2, 1e-9) << "a start time";
  EXPECT_DOUBLE_EQ(sprite->GetAnimationLength("RUN_2"), 0.24);
  EXPECT_DOUBLE_EQ(sprite->GetAnimationLength(nullptr), 0.24);
  // Unlike a model, a sprite gives 0 for an unknown name; only null means the current animation.
  EXPECT_DOUBLE_EQ(sprite->GetAnimationLength("FLY"), 0.0);
  // The placement reaches the player.
  sprite->SetPosition(1.0f, 2.0f, 3.0f);
  sprite->desc.height_offset = 0.5f;
  // The size multiplies the x and y scale but not z: 2 × 1 = 2, 2 × 1.5 = 3, and z stays 3.
  sprite->desc.size = 2.0f;
  sprite->SetScale(1.0f, 1.5f, 3.0f);
  sprite->Update(0.0);
  const ISprite* p = sprite->player();
  EXPECT_EQ(std::vector<float>({p->x, p->y, p->depth, p->scaleX, p->scaleY, p->scaleZ}),
            std::vector<float>({1.0f, 2.5f, 3.0f, 2.0f, 3.0f, 3.0f}));
}

TEST_P(FieldSprites, ATranslucentSpriteDrawsBothPassesInPassOne) {
  std::shared_ptr<CSpriteObj> sprite = Runner();
  ASSERT_TRUE(sprite);
  sprite->SetAnimation("STAND_%d", true, 0.0);
  // Static, so that the observer below can count without capturing.
  static int draws = 0;
  sys::gfx::SetDrawObserverForTest([](const sys::gfx::DrawObservation&, void*) { ++draws; }, nullptr);
  // The runner's parts all draw in pass 0; what each field pass draws:
  const struct {
    // Alpha below 1 moves the draw from pass 0 to pass 1. In the last row the layer does not match
    // the sprite's draw layer 1, so no pass draws.
    float alpha;
    int layer;
    int draws[4];
  } cases[] = {{1.0f, 1, {1, 0, 0, 0}}, {0.5f, 1, {0, 1, 0, 0}}, {1.0f, 2, {0, 0, 0, 0}}};
  for (const auto& c : cases) {
    sprite->SetColour(1.0f, 1.0f, 1.0f, c.alpha);
    sprite->Update(0.0);
    for (int pass = 0; pass < 4; ++pass) {
      draws = 0;
      sprite->Draw(pass, c.layer);
      EXPECT_EQ(draws, c.draws[pass]) << c.alpha << " pass " << pass << " layer " << c.layer;
    }
  }
  // The last case left alpha at 1, so pass 0 on layer 1 would draw if the flag were ignored.
  sprite->flags &= ~ObjectFlag::Visible;
  draws = 0;
  sprite->Draw(0, 1);
  EXPECT_EQ(draws, 0);
  // The observer is global and would go on counting in later tests.
  sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
}

TEST_P(FieldSprites, DestroyingTheObjectDestroysItsPlayer) {
  const std::size_t before = ISprite::LiveSprites().size();
  {
    std::shared_ptr<CSpriteObj> sprite = Runner();
    ASSERT_TRUE(sprite);
    EXPECT_EQ(ISprite::LiveSprites().size(), before + 1);
    // This drops only the list's reference; the player lives until the local pointer goes at the
    // end of the block.
    ObjectList().clear();
  }
  EXPECT_EQ(ISprite::LiveSprites().size(), before);
}

// TEST_P bodies run only through an instantiation, so a new suite needs its own line here.
INSTANTIATE_TEST_SUITE_P(Null, FieldModels, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);
INSTANTIATE_TEST_SUITE_P(Null, FieldSprites, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
