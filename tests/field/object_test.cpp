// The field object base: defaults, rotation order, directions and angle
// wrapping, the load line, lookup by id, tracks under a stopped clock, and
// the blob shadow on the recording device.
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/error_text.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/texture.h"
#include "tests/field/field_fixture.h"

namespace VARUNE_TEST_NS {

using namespace olvast;

// Most tests build a CObject directly on the stack, which keeps it out of ObjectList; shared
// objects appear where the lists or tracks need them. Settings go in through the setters or the
// public desc, and results are read back from the object, the log or the recorded draw calls. The
// shadow tests add a fixed camera and an observer that stores each draw, so that vertices can be
// compared with a projection worked out separately. The shared shadow texture is global state and
// is reset to null before the tests let go of it.
constexpr float kPi = 3.14159265f;

class FieldObjectBase : public fieldtest::FieldTest {};

TEST_P(FieldObjectBase, ANewObjectIsActiveVisibleUnscaledWhiteAndCastsNoShadow) {
  CObject o{ObjectDesc{}};
  EXPECT_EQ(o.flags, 3);
  EXPECT_EQ(fieldtest::V(*o.GetScale()), fieldtest::V(D3DXVECTOR3(1.0f, 1.0f, 1.0f)));
  const D3DXVECTOR4 c = *o.GetColour();
  EXPECT_EQ(std::vector<float>({c.x, c.y, c.z, c.w}), std::vector<float>({1.0f, 1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(o.GetTimeScale(), 1.0);
  EXPECT_EQ(o.desc.radius, 0.0f);
  EXPECT_EQ(o.desc.size, 1.0f);
  // Even with a shadow texture, a radius of 0 draws nothing.
  D3DTexture* shadow = nullptr;
  ASSERT_EQ(CreateBlankTexture(&shadow, 8, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), D3D_OK);
  SetSharedShadowTexture(shadow);
  // Drops what has been recorded so far, so the check below sees only the calls of DrawShadow.
  sys::gfx::TakeCallLog();
  o.DrawShadow();
  EXPECT_TRUE(fieldtest::Only(sys::gfx::TakeCallLog(), {"DrawPrimitiveUP"}).empty());
  SetSharedShadowTexture(nullptr);
  shadow->Release();
}

TEST_P(FieldObjectBase, RotationsAreStoredPitchYawRollAndDirectionsWrap) {
  CObject o{ObjectDesc{}};
  // Three different values that binary floats hold exactly, so a swapped axis shows up and plain
  // equality is enough.
  o.SetRotation(0.5f, 0.25f, 0.125f);  // yaw, pitch, roll
  EXPECT_EQ(fieldtest::V(*o.GetRotation()), fieldtest::V(D3DXVECTOR3(0.25f, 0.5f, 0.125f)));
  o.SetYaw(2.0f);
  EXPECT_EQ(fieldtest::V(*o.GetRotation()), fieldtest::V(D3DXVECTOR3(0.25f, 2.0f, 0.125f)));
  // An index counts steps of 45° and wraps both ways: 10 becomes 2, and -1 becomes 7. A bare %
  // would keep the minus sign.
  const struct {
    int index;
    float yaw;
  } directions[] = {{2, kPi / 2}, {0, 0.0f}, {7, 7 * kPi / 4}, {-1, 7 * kPi / 4}, {-8, 0.0f}, {10, kPi / 2}};
  for (const auto& d : directions) {
    o.SetDirection(d.index);
    EXPECT_NEAR(o.GetYaw(), d.yaw, 1e-6) << d.index;
    EXPECT_EQ(o.GetRotation()->x, 0.25f) << "pitch stays";
  }
  // Each direction covers 45° centred on its own angle, so the borders lie at 22.5° and 337.5°:
  // 22.6° is already 1 and 337.6° is back at 0. A yaw that is not finite gives 0.
  const struct {
    float yaw;
    int direction;
  } sectors[] = {{7 * kPi / 4 + 0.1f, 7},           {-0.1f, 0},
                 {337.6f * kPi / 180, 0},           {22.6f * kPi / 180, 1},
                 {kPi, 4},                          {-kPi / 2, 6},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 0}};
  for (const auto& s : sectors) {
    o.SetYaw(s.yaw);
    EXPECT_EQ(o.GetDirection(), s.direction) << s.yaw;
  }
  EXPECT_NEAR(WrapAngle(-1.0f, 2 * kPi), 2 * kPi - 1.0f, 1e-6);
  EXPECT_NEAR(WrapAngle(7.0f, 2 * kPi), 7.0f - 2 * kPi, 1e-6);
  // More than one turn has to be undone: -725 + 3 × 360 = 355.
  EXPECT_NEAR(WrapAngle(-725.0f, 360.0f), 355.0f, 1e-4);
}

TEST_P(FieldObjectBase, LoadNamesTheClassAndLookupsFindTheFirstListedObject) {
  CObject o{ObjectDesc{}};
  EXPECT_TRUE(o.Load("anything"));
  EXPECT_TRUE(Logged("class olvast::CObject Loading.").size() == 1) << LinesText();
  auto a = std::make_shared<CObject>(ObjectDesc{});
  auto b = std::make_shared<CObject>(ObjectDesc{});
  // The same id twice, so only the list order can decide the lookup by id. The lookup by entry
  // goes by address and still finds the second one.
  a->id = b->id = 7;
  ObjectList() = {a, b};
  EXPECT_EQ(FindObjectById(7), a);
  EXPECT_EQ(FindObjectById(8), nullptr);
  EXPECT_EQ(FindObjectEntry(b.get()), b);
  EXPECT_EQ(FindObjectEntry(&o), nullptr);
  D3DXVECTOR3 cylinder;
  a->desc.radius = 2.0f;
  a->desc.height = 3.0f;
  a->desc.height_offset = 0.5f;
  a->desc.size = 2.0f;
  // Radius and height are multiplied by the size, the height offset is not: 2 × 2 = 4 and 3 × 2 +
  // 0.5 = 6.5.
  EXPECT_EQ(fieldtest::V(*a->GetCylinder(&cylinder)), fieldtest::V(D3DXVECTOR3(4.0f, 6.5f, 0.0f)));
}

TEST_P(FieldObjectBase, AStoppedClockStepsNoTrack) {
  auto o = std::make_shared<CObject>(ObjectDesc{});
  ObjectList().push_back(o);
  TrackKey key;
  key.kind = kTrackPosition;
  key.duration = 1.0;
  key.values[0] = 10.0f;
  key.values[1] = key.values[2] = std::numeric_limits<float>::quiet_NaN();
  AddObjectTrack(o, {key});
  o->SetTimeScale(0.0);
  o->Update(0.5);
  o->SetTimeScale(1.0);
  // A zero step at normal speed shows that the 0.5 s passed under the stopped clock were not saved
  // up.
  o->Update(0.0);
  ASSERT_NE(FindObjectTrack(o.get()), nullptr);
  EXPECT_EQ(FindObjectTrack(o.get())->time, 0.0);
  EXPECT_EQ(o->position.x, 0.0f);
  o->flags &= ~ObjectFlag::Active;
  o->Update(0.5);
  EXPECT_EQ(o->position.x, 0.0f) << "an inactive object does not step";
  o->flags |= ObjectFlag::Active;
  // Half of the one-second track to x = 10 gives 5. Had either of the earlier half seconds
  // counted, x would be further along.
  o->Update(0.5);
  EXPECT_FLOAT_EQ(o->position.x, 5.0f);
}

// The blob shadow: four pre-transformed vertices on the ground under the
// object, drawn as a strip with the shared shadow texture.
class BlobShadow : public fieldtest::FieldTest {
 protected:
  // The eye looks down at the origin at 45°, with a depth range of 1 to 200; the positions in the
  // depth test are chosen for this view. The observer cannot capture, so it gets the fixture
  // through its user pointer.
  void SetUp() override {
    fieldtest::FieldTest::SetUp();
    const float eye[3] = {0.0f, 20.0f, -20.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    SetLookAt(eye, at, up);
    SetPerspectiveFov(0.8f, 1280.0f / 720.0f, 1.0f, 200.0f);
    UpdateViewMatrices();
    ASSERT_EQ(CreateBlankTexture(&shadow, 8, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), D3D_OK);
    sys::gfx::SetDrawObserverForTest(
        [](const sys::gfx::DrawObservation& d, void* self) { static_cast<BlobShadow*>(self)->draws.push_back(d); },
        this);
  }
  // The observer goes first, since it holds a pointer to this fixture. The texture may still be
  // null if SetUp stopped early, and it is released before the base fixture ends.
  void TearDown() override {
    sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
    SetSharedShadowTexture(nullptr);
    if (shadow) shadow->Release();
    fieldtest::FieldTest::TearDown();
  }
  // Only the x scale differs from 1, and the object's y of 3 differs from the shadow height, so
  // taking the wrong axis or height would move the corners. Returns its argument so that calls can
  // be chained.
  static CObject* Caster(CObject* o) {
    o->desc.radius = 1.0f;
    o->desc.size = 1.0f;
    o->desc.shadow_height = 0.5f;
    o->SetScale(2.0f, 1.0f, 1.0f);
    o->SetPosition(1.0f, 3.0f, 2.0f);
    o->SetOffset(0.5f, 0.0f, 0.0f);
    return o;
  }

  D3DTexture* shadow = nullptr;
  std::vector<sys::gfx::DrawObservation> draws;
};

TEST_P(BlobShadow, FourStripVerticesLieOnTheGroundUnderTheObject) {
  SetSharedShadowTexture(shadow);
  CObject o{ObjectDesc{}};
  Caster(&o)->DrawShadow();
  ASSERT_EQ(draws.size(), 1u);
  const sys::gfx::DrawObservation& d = draws[0];
  EXPECT_EQ(d.type, D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(d.primitives, 2u);
  EXPECT_EQ(d.fvf, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1));
  // Four position floats, one packed colour and two texture coordinates: 16 + 4 + 8 bytes.
  EXPECT_EQ(d.stride, 28u);
  EXPECT_EQ(d.texture0, shadow->texture);
  ASSERT_EQ(d.vertices.size(), 4u * 28u);
  // h = radius × size × scale x = 2 around (1.5, 2) at height 0.5 + 0.2.
  const float corners[4][2] = {{-0.5f, 4.0f}, {3.5f, 4.0f}, {-0.5f, 0.0f}, {3.5f, 0.0f}};
  const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  for (int i = 0; i < 4; ++i) {
    struct {
      float x, y, z, rhw;
      std::uint32_t colour;
      float u, v;
    } vertex;
    // The observation holds raw bytes, so the vertex is copied out rather than read through a cast
    // pointer.
    std::memcpy(&vertex, d.vertices.data() + i * 28, 28);
    D3DXVECTOR3 world(corners[i][0], 0.7f, corners[i][1]), screen;
    // The corners are already in world space, hence the identity as world matrix.
    D3DXVec3Project(&screen, &world, &g_d3dApp->viewport, &g_d3dApp->projection, &g_d3dApp->view, &identity);
    EXPECT_NEAR(vertex.x, screen.x, 0.01) << i;
    EXPECT_NEAR(vertex.y, screen.y, 0.01) << i;
    EXPECT_NEAR(vertex.z, screen.z, 1e-5) << i;
    EXPECT_GT(vertex.rhw, 0.0f);
    EXPECT_EQ(vertex.colour, 0xFFFFFFFFu);
    EXPECT_EQ(vertex.u, uv[i][0]);
    EXPECT_EQ(vertex.v, uv[i][1]);
  }
}

TEST_P(BlobShadow, ACornerOutsideTheDepthRangeDrawsNothingAndAFailedTextureIsLogged) {
  SetSharedShadowTexture(shadow);
  CObject o{ObjectDesc{}};
  Caster(&o);
  // The depths of its corners are all negative, from about -5.4 to -2.6.
  o.SetPosition(0.0f, 0.0f, -45.0f);  // lies behind the eye
  o.DrawShadow();
  EXPECT_TRUE(draws.empty());
  // The near corners have a depth of about 197.5, the far ones about 200.3. One corner out of
  // range is enough to drop the whole quad, as it is not clipped.
  o.SetPosition(0.0f, 0.0f, 242.0f);  // its far corners lie beyond the far plane, its near ones not
  o.DrawShadow();
  EXPECT_TRUE(draws.empty());
  o.SetPosition(0.0f, 0.0f, 0.0f);
  // Fails a single call. The two earlier shadows drew nothing, so the one draw counted below
  // belongs to this one.
  sys::gfx::FailCall("SetTexture", E_FAIL, 1);
  o.DrawShadow();
  EXPECT_EQ(draws.size(), 1u) << "the draw goes on";
  EXPECT_EQ(Logged("D3D_SetTexture"), std::vector<std::string>{std::string("D3D_SetTexture: ") + GetErrorText(E_FAIL)});
}

TEST_P(BlobShadow, OnlyAnObjectHoldingTheTextureDropsAReferenceWhenDestroyed) {
  SetSharedShadowTexture(shadow);
  // Taken after the texture is shared, so the count already includes whatever sharing adds.
  const int start = shadow->refCount;
  {
    // Never takes a reference, so its destructor must not drop one; otherwise the count would end
    // below the start.
    CObject plain{ObjectDesc{}};
    CObject holder{ObjectDesc{}};
    holder.HoldShadowTexture();
    // The flag marks the reference as taken, so a second call adds none and the destructor has
    // just one to give back.
    holder.HoldShadowTexture();  // once
    EXPECT_EQ(holder.flags & ObjectFlag::HoldsShadow, ObjectFlag::HoldsShadow);
    EXPECT_EQ(shadow->refCount, start + 1);
  }
  EXPECT_EQ(shadow->refCount, start);
}

INSTANTIATE_TEST_SUITE_P(Null, FieldObjectBase, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);
INSTANTIATE_TEST_SUITE_P(Null, BlobShadow, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
