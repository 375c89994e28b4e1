// What the renderer draws: M1's quadrants where its UVs point, parameter
// shifts, blend modes, culling, opacity and premultiplied textures, into an
// offscreen frame and the back buffer of the OpenGL device; and the states
// a draw leaves behind.
#include "rig2d/framework/rig_renderer_d3d9.h"

#include "tests/rig2d/rig_renderer_fixture.h"
#include "tests/support/device_snapshot.h"
#include "tests/support/golden_image.h"

namespace rigtest {
namespace VARUNE_TEST_NS {

// Each test calls Start first, builds a model from bytes with Model, wires it to a renderer in
// Prepare, draws, and then probes single pixels with Near. Most probes sit at the centre of a
// colour quadrant, far from the seams, so a tolerance of a few levels is enough. Models and
// textures belong to the fixture and live until TearDown, after the test's own renderers are gone.
// The state test shares these helpers but compares device snapshots instead of pixels, so it can
// also run on a backend that draws nothing.
constexpr Rgb8 kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0}, kGrey{128, 128, 128};

class RigDrawTest : public RigRendererTest {
 protected:
  // Draws the model over grey into a 400 x 400 frame and reads it back.
  std::vector<std::uint32_t> DrawIntoFrame(Renderer& renderer) {
    rig2d::RigOffscreenFrame_D3D9 frame;
    // These checks are EXPECT because ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(frame.CreateFrame(dev, 400, 400));
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    frame.BeginDraw(dev);
    // 128 / 255 comes back as byte 128, which is kGrey; the expected blend results below are
    // worked out from this background.
    frame.ClearFrame(dev, 128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1.0f);
    renderer.DrawModel();
    frame.EndDraw(dev);
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    // Read after EndScene but while the frame is still in scope, since the pixels come from the
    // frame's own texture.
    return FramePixels(frame);
  }
  // A renderer of the model with M1's texture bound and the 400 px MVP.
  void Prepare(Renderer& renderer, rig2d::RigModel* model, const Bytes& texture = M1Texture()) {
    ASSERT_NE(model, nullptr);
    // Start must have run before this: without the constant settings, initialisation only logs an
    // error and the renderer gets no model.
    renderer.InitializeRenderer(model, 1);
    renderer.BindTexture(0, Texture(texture, 4, 4));
    const rig2d::RigMatrix44 mvp = Mvp400();
    renderer.SetMvpMatrix(&mvp);
  }
  // Rows are 400 pixels wide, so (300, 100) is index 100 * 400 + 300 = 40300. Pixels of a target
  // of another width would be misread.
  static std::uint32_t At(const std::vector<std::uint32_t>& px, int x, int y) { return px[y * 400 + x]; }
};

TEST_P(RigDrawTest, M1ShowsEachQuadrantWhereItsUvPointsIntoAFrameAndTheBackBuffer) {
  Start();
  Renderer renderer;
  Prepare(renderer, Model(M1()));
  const auto px = DrawIntoFrame(renderer);
  // The quad spans -2..2 model units, which at 100 px per unit fills the frame; its quadrants meet
  // at 200, so 100 and 300 are their centres.
  EXPECT_TRUE(Near(At(px, 100, 100), kRed));
  EXPECT_TRUE(Near(At(px, 300, 100), kGreen));
  EXPECT_TRUE(Near(At(px, 100, 300), kBlue));
  EXPECT_TRUE(Near(At(px, 300, 300), kYellow));
  EXPECT_TRUE(testsupport::MatchesGolden("data/rig2d/golden/m1_frame", px, 400, 400));

  // The same renderer now draws with no offscreen frame bound, over the same grey: 0x80 is 128.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080, 1.0f, 0);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  renderer.DrawModel();
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  const auto bb = BackBuffer();
  EXPECT_TRUE(Near(At(bb, 100, 100), kRed));
  EXPECT_TRUE(Near(At(bb, 300, 300), kYellow));
  EXPECT_TRUE(testsupport::MatchesGolden("data/rig2d/golden/m1_backbuffer", bb, 400, 400));
}

TEST_P(RigDrawTest, ParamXOneShiftsTheMeshByOneUnit) {
  Start();
  Renderer renderer;
  rig2d::RigModel* model = Model(M1());
  Prepare(renderer, model);
  model->SetParameterValue(model->GetParameterIndex(rig2d::GetRigId("ParamX")), 1.0f);
  // Model already updated once with the default value, so the vertices only move after this second
  // update.
  model->Update();
  const auto px = DrawIntoFrame(renderer);
  // The mesh now spans x 100..400 px (model -1..3): red starts at 100.
  EXPECT_TRUE(Near(At(px, 50, 100), kGrey));
  EXPECT_TRUE(Near(At(px, 150, 100), kRed));
  // The seam between red and green moved from 200 to 300, so this pixel, green without the shift,
  // is now red.
  EXPECT_TRUE(Near(At(px, 250, 100), kRed));
  EXPECT_TRUE(Near(At(px, 350, 100), kGreen));
  EXPECT_TRUE(Near(At(px, 150, 300), kBlue));
  EXPECT_TRUE(Near(At(px, 350, 300), kYellow));
}

TEST_P(RigDrawTest, BlendModesOverGrey) {
  struct Case {
    const char* name;
    std::uint8_t flags;
    Rgb8 red, yellow;  // where the texture is red and where it is yellow
  };
  // Additive adds the texture to the grey and clamps: red gives 255 + 128, held at 255, and 0 +
  // 128 = 128 in the other two channels.
  const Case cases[] = {
      {"normal", 0, kRed, kYellow},
      {"additive", rigBlendAdditive, {255, 128, 128}, {255, 255, 128}},
      // Multiplicative: destination times source colour (+ destination x (1 - alpha) = 0).
      {"multiplicative", rigBlendMultiplicative, {128, 0, 0}, {128, 128, 0}},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer renderer;
    // The blend mode is part of the model's bytes, so each case builds its own model.
    Prepare(renderer, Model(M1With(c.flags, false).Build()));
    const auto px = DrawIntoFrame(renderer);
    EXPECT_TRUE(Near(At(px, 100, 100), c.red));
    EXPECT_TRUE(Near(At(px, 300, 300), c.yellow));
  }
}

TEST_P(RigDrawTest, BlendModeSevenDrawsAsNormalAndOpacityZeroDrawsNothing) {
  Start();
  Renderer renderer;
  rig2d::RigModel* model = Model(M1());
  Prepare(renderer, model);
  // Calls DrawMeshDX9 directly, so blend mode and opacity come from the arguments rather than from
  // the model.
  auto draw = [&](int blend, float opacity) {
    rig2d::RigOffscreenFrame_D3D9 frame;
    EXPECT_TRUE(frame.CreateFrame(dev, 400, 400));
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    frame.BeginDraw(dev);
    frame.ClearFrame(dev, 128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1.0f);
    renderer.DrawMeshDX9(0, 0, model->GetDrawableVertexIndexCount(0), model->GetDrawableVertexCount(0),
                         model->GetDrawableVertexIndices(0),
                         reinterpret_cast<const float*>(model->GetDrawableVertexPositions(0)),
                         reinterpret_cast<const float*>(model->GetDrawableVertexUvs(0)), model->GetMultiplyColor(0),
                         model->GetScreenColor(0), opacity, blend, false);
    frame.EndDraw(dev);
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    return FramePixels(frame);
  };
  const auto normal = draw(0, 1.0f);
  EXPECT_TRUE(Near(At(normal, 100, 100), kRed));
  // Compares all 160,000 pixels exactly, with no tolerance.
  EXPECT_EQ(draw(7, 1.0f), normal);
  const auto none = draw(0, 0.0f);
  EXPECT_TRUE(Near(At(none, 100, 100), kGrey));
  EXPECT_TRUE(Near(At(none, 300, 300), kGrey));
  // Half opacity: half the texture over half the grey.
  EXPECT_TRUE(Near(At(draw(0, 0.5f), 100, 100), {191, 64, 64}));
}

TEST_P(RigDrawTest, AOneSidedMeshWoundClockwiseIsCulledAndItsDoubleSidedTwinIsNot) {
  Start();
  struct Case {
    const char* name;
    std::uint8_t flags;
    bool reversed, drawn;
  };
  // The last two cases share the reversed winding and differ only in the flag, so the flag alone
  // accounts for the different result.
  const Case cases[] = {{"one-sided", 0, false, true},
                        {"one-sided clockwise", 0, true, false},
                        {"double-sided clockwise", rigIsDoubleSided, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer renderer;
    Prepare(renderer, Model(M1With(c.flags, c.reversed).Build()));
    const auto px = DrawIntoFrame(renderer);
    EXPECT_TRUE(Near(At(px, 100, 100), c.drawn ? kRed : kGrey));
    EXPECT_TRUE(Near(At(px, 300, 300), c.drawn ? kYellow : kGrey));
  }
}

TEST_P(RigDrawTest, ThePremultipliedTechniqueGivesTheSamePixelsForPremultipliedTextures) {
  Start();
  Bytes straight = M1Texture(), premultiplied = M1Texture();
  for (std::size_t i = 0; i < straight.size(); i += 4) {
    straight[i + 3] = 128;
    // Scales colour by the alpha of 128: 255 becomes 255 * 128 / 255 = 128 and 0 stays 0.
    for (int k = 0; k < 3; ++k) premultiplied[i + k] = static_cast<std::uint8_t>(straight[i + k] * 128 / 255);
    premultiplied[i + 3] = 128;
  }
  Renderer plain;
  Prepare(plain, Model(M1()), straight);
  const auto expected = DrawIntoFrame(plain);
  // Alpha 128 is about one half: red is 255 * 0.502 + 128 * 0.498, about 191, and the others keep
  // about 64 of the grey.
  EXPECT_TRUE(Near(At(expected, 100, 100), {191, 64, 64}));
  Renderer premul;
  Prepare(premul, Model(M1()), premultiplied);
  premul.SetPremultipliedAlpha(true);
  const auto actual = DrawIntoFrame(premul);
  // (200, 200) is where the four quadrants meet, so mixed texels are compared too. The first
  // element spells out std::pair so that the list's type can be deduced.
  for (auto [x, y] : {std::pair{100, 100}, {300, 100}, {100, 300}, {300, 300}, {200, 200}}) {
    const Rgb8 e = Channels(At(expected, x, y));
    EXPECT_TRUE(Near(At(actual, x, y), e, 2)) << x << ", " << y;
  }
}

// M3 on 400 x 400 px: A (100..300, 100..300) masks B (0..200, 0..200), C
// (200..400, 0..200, inverted) and, with E (50..150, 250..350), D (0..200,
// 200..400). Each quad shows the four quadrants of M1's texture over its
// own extent; the background is grey.
TEST_P(RigDrawTest, MasksClipM3) {
  Start();
  Renderer renderer;
  Prepare(renderer, Model(M3()));
  const auto px = DrawIntoFrame(renderer);
  // B's quadrants meet at (100, 100), so this is its yellow one; A alone would show red here.
  EXPECT_TRUE(Near(At(px, 150, 150), kYellow)) << "B inside A";
  EXPECT_TRUE(Near(At(px, 50, 50), kGrey)) << "B outside A";
  EXPECT_TRUE(Near(At(px, 350, 50), kGreen)) << "C outside A";
  // C's own colour here would be blue, so green proves that the inverted mask cut C away and left
  // A.
  EXPECT_TRUE(Near(At(px, 250, 150), kGreen)) << "C inside A: A shows";
  // A alone would be blue here, so green comes from D drawn over it.
  EXPECT_TRUE(Near(At(px, 175, 225), kGreen)) << "D inside A";
  EXPECT_TRUE(Near(At(px, 25, 375), kGrey)) << "D outside A and E";
  EXPECT_TRUE(Near(At(px, 250, 250), kYellow)) << "A alone";
  EXPECT_TRUE(testsupport::MatchesGolden("data/rig2d/golden/m3_masks", px, 400, 400));
}

TEST_P(RigDrawTest, AMaskDrawableOfOpacityZeroStillWritesItsMask) {
  Start();
  Renderer renderer;
  Prepare(renderer, Model(M3With(0.0f).Build()));
  const auto px = DrawIntoFrame(renderer);
  EXPECT_TRUE(Near(At(px, 150, 150), kYellow)) << "B inside A";
  EXPECT_TRUE(Near(At(px, 50, 50), kGrey)) << "B outside A";
  // The masks test finds A's green here; with A invisible and C still cut by A's mask, only the
  // background is left.
  EXPECT_TRUE(Near(At(px, 250, 150), kGrey)) << "C inside A, A not drawn";
  EXPECT_TRUE(Near(At(px, 250, 250), kGrey)) << "A not drawn";
}

TEST_P(RigDrawTest, HighPrecisionMasksClipM3TheSameWay) {
  Start();
  Renderer renderer;
  Prepare(renderer, Model(M3()));
  renderer.UseHighPrecisionMask(true);
  const auto px = DrawIntoFrame(renderer);
  EXPECT_TRUE(Near(At(px, 150, 150), kYellow)) << "B inside A";
  EXPECT_TRUE(Near(At(px, 50, 50), kGrey)) << "B outside A";
  EXPECT_TRUE(Near(At(px, 350, 50), kGreen)) << "C outside A";
  EXPECT_TRUE(Near(At(px, 250, 150), kGreen)) << "C inside A: A shows";
  EXPECT_TRUE(Near(At(px, 175, 225), kGreen)) << "D inside A";
  EXPECT_TRUE(Near(At(px, 25, 375), kGrey)) << "D outside A and E";
  // Every context sits on channel 0 over the whole texture.
  for (const auto* context : renderer.GetClippingManager()->GetClippingContextListForMask()) {
    EXPECT_EQ(context->_layoutChannelNo, 0);
    EXPECT_EQ(context->_layoutBounds->Width, 1.0f);
  }
}

// Every state a draw touches is put back, but for the mip filter of stages
// 0 and 1, which the anisotropy of 1 turns off.
class RigDrawStateTest : public RigDrawTest {};

TEST_P(RigDrawStateTest, ADrawLeavesTheStatesAsItFoundThemButTheMipFilter) {
  Start();
  Renderer renderer;
  Prepare(renderer, Model(M3()));
  // Linear filtering gives the draw something to turn off; otherwise the expected difference might
  // not appear.
  for (DWORD s = 0; s < 2; ++s) dev->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // The caller's textures on the two stages the effect uses, and its program.
  IDirect3DTexture9* mine[2] = {Texture(M1Texture(), 4, 4), Texture(M1Texture(), 4, 4)};
  dev->SetTexture(0, mine[0]);
  dev->SetTexture(1, mine[1]);
  ID3DXEffect* effect = Renderer::GetShaderManager()->GetShaderEffect();
  ASSERT_NE(effect, nullptr);
  effect->SetTechnique("ShaderNames_Normal");
  // With D3DXFX_DONOTSAVESTATE, End restores nothing, so the pass's program stays bound and stands
  // in for the caller's.
  effect->Begin(nullptr, D3DXFX_DONOTSAVESTATE);
  effect->BeginPass(0);
  effect->EndPass();
  effect->End();
  sys::gfx::IEffectProgram* program = nullptr;
  ASSERT_EQ(sys::gfx::GetEffectProgram(dev, &program), D3D_OK);
  ASSERT_NE(program, nullptr);
  // The pass may have changed the stage textures, so the caller's are bound again before the
  // snapshot.
  dev->SetTexture(0, mine[0]);
  dev->SetTexture(1, mine[1]);
  const testsupport::DeviceSnapshot before = testsupport::DeviceSnapshot::Take(dev);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  renderer.DrawModel();
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  const testsupport::DeviceSnapshot after = testsupport::DeviceSnapshot::Take(dev);
  // Sampler state 7 is D3DSAMP_MIPFILTER; 2 is D3DTEXF_LINEAR and 0 is D3DTEXF_NONE. Any other
  // state left changed would add to this text and fail.
  EXPECT_EQ(before.Diff(after), "sampler 0.7: 0x2 -> 0x0\nsampler 1.7: 0x2 -> 0x0\n");
  sys::gfx::IEffectProgram* bound = nullptr;
  ASSERT_EQ(sys::gfx::GetEffectProgram(dev, &bound), D3D_OK);
  EXPECT_EQ(bound, program);
  if (bound) bound->Release();
  program->Release();
  // Unbinds everything so the device keeps no reference to the textures when TearDown releases
  // them.
  dev->SetTexture(0, nullptr);
  dev->SetTexture(1, nullptr);
  sys::gfx::SetEffectProgram(dev, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Backends, RigDrawStateTest,
                         ::testing::Values(sys::gfx::Backend::Null, sys::gfx::Backend::OpenGL), RigBackendName);

// Pixel checks need a backend that really rasterises. The empty subclass gives the state test a
// backend list of its own without running these tests twice.
INSTANTIATE_TEST_SUITE_P(Backends, RigDrawTest, ::testing::Values(sys::gfx::Backend::OpenGL), RigBackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace rigtest
