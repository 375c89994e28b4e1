// The field drawn on the headless OpenGL device: the fixture stage with its
// environment (camera, light, fog), a model with its blob shadow, a sprite
// character and a billboard on effect layer 5, against golden pictures, with
// and without the zoomed after-image; then everything is gone again.
#include <cmath>

#include "effect/engine/billboard.h"
#include "effect/engine/effect.h"
#include "effect/engine/engine_port.h"
#include "puppet/sprite/sprite.h"
#include "render/texture.h"
#include "sys/image.h"
#include "tests/field/field_fixture.h"
#include "tests/render/render_files.h"
#include "tests/support/golden_image.h"
#include "vlib/effect_port.h"

namespace VARUNE_TEST_NS {

using namespace olvast;

class FieldPicture : public fieldtest::FieldTest {
 protected:
  void SetUp() override {
    fieldtest::FieldTest::SetUp();
    InstallEffectEngine();
    ClearEffects();
    // The blob shadow: a soft disc whose brightness is the darkening (the
    // shadow pass multiplies by one minus the texture's colour).
    const auto disc = [](std::uint32_t x, std::uint32_t y) {
      const double d = std::hypot(x - 15.5, y - 15.5) / 16.0;
      const auto g = static_cast<std::uint32_t>((d >= 1.0 ? 0.0 : 0.6 * (1.0 - d * d)) * 255.0 + 0.5);
      return 0xFF000000u | g * 0x010101u;
    };
    const std::vector<std::uint32_t> px = rendertest::MakePixels(32, 32, disc);
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(sys::EncodePng(px.data(), 32, 32, true, &png));
    D3DTexture* shadow = nullptr;
    ASSERT_EQ(CreateTextureFromMemory(png.data(), static_cast<UINT>(png.size()), &shadow, D3DFMT_UNKNOWN), D3D_OK);
    SetSharedShadowTexture(shadow);
    shadow->Release();
    // The billboard's picture: a warm glow.
    rendertest::WritePng(dir, "bmp/effect/glow.png", 32, 32, [](std::uint32_t x, std::uint32_t y) {
      const double d = std::hypot(x - 15.5, y - 15.5) / 16.0;
      const double a = d >= 1.0 ? 0.0 : (1.0 - d) * (1.0 - d);
      return (static_cast<std::uint32_t>(a * 255.0 + 0.5) << 24) | 0xFFD070u;
    });
  }
  void TearDown() override {
    ClearEffects();
    varune::effect_port::install(nullptr);
    fieldtest::FieldTest::TearDown();
  }

  // Builds the scene and draws `frames` frames of 1/60 s, the camera turning
  // a fifth of a degree a frame toward the open side; the last frame's back buffer.
  rendertest::Pixels Run(int frames, float after_image_alpha) {
    rendertest::Pixels shot;
    EXPECT_TRUE(LoadStageEnvironment("field\\stage01.x"));
    auto field = std::make_shared<CFieldObj>();
    if (!field->Load("field\\stage01.x")) {
      ADD_FAILURE() << LinesText();
      return shot;
    }
    field->after_image_alpha = after_image_alpha;
    field->after_image_zoom = 1.02f;
    ObjectList().insert(ObjectList().begin(), field);
    ObjectPtr model = CreateFieldObject(kModelObject, "field\\post.x");
    ObjectPtr sprite = CreateFieldObject(kSpriteObject, "field\\runner");
    if (!model || !sprite) {
      ADD_FAILURE() << LinesText();
      return shot;
    }
    model->SetPosition(-5.0f, 0.0f, 3.0f);
    model->SetYaw(0.6f);
    model->SetScale(2.0f, 2.0f, 2.0f);
    model->desc.radius = 0.8f;
    model->SetAnimation("MOVE", true, 0.0);
    sprite->SetPosition(4.0f, 0.0f, -2.0f);
    sprite->SetScale(2.5f, 2.5f, 2.5f);
    sprite->SetDirection(3);
    sprite->desc.direction_mode = 8;
    sprite->desc.radius = 1.0f;
    sprite->SetAnimation("RUN_%d", true, 0.0);
    BillboardParam p;
    const float at[3] = {0.0f, 5.0f, 4.0f}, size[2] = {2.5f, 2.5f}, uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    InitBillboardParam(&p, 0.0f, at, size, 0xFFFFFFFFu, uv);
    CBillboard* glow = AddTexturedBillboard("glow", new CBillboard(p, 5, 1e9));
    EXPECT_NE(glow->texture, nullptr) << "the glow picture";
    for (int frame = 1; frame <= frames; ++frame) {
      FieldSettings().camera.axis -= 0.2f * 0.017453292f;
      const std::vector<ObjectPtr> objects = ObjectList();
      for (const ObjectPtr& o : objects) o->Update(1.0 / 60.0);
      device->BeginScene();
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
      field->Draw(nullptr, nullptr);
      device->EndScene();
    }
    shot = rendertest::ReadBackBuffer(device);
    EXPECT_EQ(ISprite::LiveSprites().size(), 1u);
    return shot;
  }

  // The scene's objects and effects gone: no map and no sprite player left.
  void Destroy() {
    ObjectList().clear();
    ObjectTracks().clear();
    ClearEffects();
    EXPECT_EQ(FieldMapCount(), map_count_);
    EXPECT_TRUE(ISprite::LiveSprites().empty());
  }

  static ::testing::AssertionResult Matches(const char* name, const rendertest::Pixels& shot) {
    // Every second pixel of every second row keeps the file small.
    std::vector<std::uint32_t> half;
    for (UINT y = 0; y < shot.height; y += 2) {
      for (UINT x = 0; x < shot.width; x += 2) half.push_back(shot.at(x, y));
    }
    return testsupport::MatchesGolden(std::string("data/field/golden/") + name, half, shot.width / 2,
                                      shot.height / 2);
  }
};

TEST_P(FieldPicture, TheStageWithItsObjectsAndEffectAtFrameSixty) {
  const rendertest::Pixels shot = Run(60, 0.0f);
  ASSERT_EQ(shot.width, 1280u);
  EXPECT_TRUE(Matches("stage01", shot));
  Destroy();
}

TEST_P(FieldPicture, TheAfterImageLaysAZoomedCopyOverTheScene) {
  const rendertest::Pixels shot = Run(10, 0.5f);
  ASSERT_EQ(shot.width, 1280u);
  EXPECT_TRUE(Matches("stage01-afterimage", shot));
  Destroy();
}

INSTANTIATE_TEST_SUITE_P(OpenGL, FieldPicture, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
