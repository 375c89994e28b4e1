// The frame skin: "mainFrame.dat", the standard frame's geometry, its draw
// and the blurred backdrop behind it; recording device and OpenGL goldens.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/render/render_files.h"
#include "tests/support/device_snapshot.h"
#include "tests/support/golden_image.h"
#include "tests/widget/device_fixture.h"
#include "widget/menu2/bokeh.h"
#include "widget/shapes.h"

namespace VARUNE_TEST_NS {

using namespace widgettest;

std::string Metrics(std::initializer_list<std::int32_t> values, std::size_t size = 64) {
  std::string bytes(size, '\0');
  std::size_t i = 0;
  for (std::int32_t v : values) {
    for (int k = 0; k < 4 && i * 4 + k < size; ++k) bytes[i * 4 + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    ++i;
  }
  return bytes;
}

// Frame pictures: a checker background, bordered strips and corners.
class FrameSkin : public DeviceTest {
 protected:
  void WritePictures(std::uint32_t corner = 32) {
    testsupport::TempDir& dir = root;
    rendertest::WritePng(dir, "program/bmp/frame0.png", 16, 16, [](std::uint32_t x, std::uint32_t y) {
      return ((x / 4 + y / 4) % 2) ? 0xA0304060u : 0xA0203050u;
    });
    rendertest::WritePng(dir, "program/bmp/frame1.png", corner, 16, [corner](std::uint32_t x, std::uint32_t) {
      return x < corner / 2 ? 0xFFC08040u : 0xFF4080C0u;
    });
    rendertest::WritePng(dir, "program/bmp/frame2.png", 16, corner, [corner](std::uint32_t, std::uint32_t y) {
      return y < corner / 2 ? 0xFF80C040u : 0xFFC04080u;
    });
    rendertest::WritePng(dir, "program/bmp/frame3.png", corner, corner, rendertest::Quadrants(corner, corner));
  }
  // The quads of a batch as (x0, y0, x1, y1) of their local corners.
  static std::vector<std::array<float, 4>> Quads(const menu2::QuadBatch& b) {
    std::vector<std::array<float, 4>> out;
    for (int i = 0; i < b.count; ++i) {
      out.push_back({b.local[i * 4].x, b.local[i * 4].y, b.local[i * 4 + 2].x, b.local[i * 4 + 2].y});
    }
    return out;
  }
};

TEST_F(FrameSkin, MetricsFileOfSixtyFourBytesOnlyElseZeros) {
  {
    WriteProgramFile("data/mainFrame.dat", Metrics({10, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, -14}));
    const auto& m = menu2::FrameMetrics();
    EXPECT_EQ(m[0], 10);
    EXPECT_EQ(m[5], 4);
    EXPECT_EQ(m[15], -14);
  }
  {
    menu2::ResetFrameSkinForTest();
    WriteProgramFile("data/mainFrame.dat", Metrics({10, 12}, 63));
    testsupport::LogCapture log;
    const auto& m = menu2::FrameMetrics();
    EXPECT_TRUE(log.contains("error: mainFrame size error. 64 != 63")) << log.utf8();
    for (std::int32_t v : m) EXPECT_EQ(v, 0);
  }
  {
    menu2::ResetFrameSkinForTest();
    std::filesystem::remove(Program("data/mainFrame.dat"));
    testsupport::LogCapture log;
    const auto& m = menu2::FrameMetrics();
    EXPECT_FALSE(log.contains("size error")) << log.utf8();
    for (std::int32_t v : m) EXPECT_EQ(v, 0);
  }
}

TEST_F(FrameSkin, StandardFrameGeometry) {
  MakeDevice(sys::gfx::Backend::Null);
  WritePictures();
  auto frame = std::make_shared<menu2::CStandardFrameAppearance>(100.0f, 50.0f);
  EXPECT_EQ(frame->scale, 1.0f);
  float cx, cy, l, t, r, b;
  frame->CornerSize(&cx, &cy);
  EXPECT_EQ(cx, 16);
  EXPECT_EQ(cy, 16);
  frame->Insets(&l, &t, &r, &b);
  EXPECT_EQ(l, 15);
  EXPECT_EQ(t, 15);
  EXPECT_EQ(r, 16);
  EXPECT_EQ(b, 16);
  frame->Refresh();
  using Q = std::vector<std::array<float, 4>>;
  EXPECT_EQ(Quads(frame->background), (Q{{-14.5f, -14.5f, 116.5f, 66.5f}}));
  ASSERT_EQ(frame->corners.count, 4);
  EXPECT_EQ(Quads(frame->corners)[0], (std::array<float, 4>{-15.5f, -15.5f, 0.5f, 0.5f}));
  EXPECT_EQ(Quads(frame->corners)[3], (std::array<float, 4>{99.5f, 49.5f, 115.5f, 65.5f}));
  // Sides start one pixel below the top corners, strips one pixel right of the left ones.
  EXPECT_EQ(Quads(frame->sides), (Q{{-15.5f, 0.5f, 0.5f, 49.5f}, {99.5f, 0.5f, 115.5f, 49.5f}}));
  EXPECT_EQ(Quads(frame->top_bottom), (Q{{0.5f, -15.5f, 99.5f, 0.5f}, {0.5f, 49.5f, 99.5f, 65.5f}}));
  const menu2::FloatRect outer = frame->GetOuterRect(menu2::appearance_param_t{});
  EXPECT_EQ(outer.left, -15);
  EXPECT_EQ(outer.bottom, 66);

  // No width: no strips; no height: no sides; corners always.
  frame->SetSize(0.0f, 50.0f);
  frame->Refresh();
  EXPECT_EQ(frame->top_bottom.count, 0);
  EXPECT_EQ(frame->sides.count, 2);
  EXPECT_EQ(frame->corners.count, 4);
  frame->SetSize(100.0f, 0.0f);
  frame->Refresh();
  EXPECT_EQ(frame->sides.count, 0);
  EXPECT_EQ(frame->top_bottom.count, 2);
  EXPECT_EQ(frame->corners.count, 4);
}

TEST_F(FrameSkin, MetricsAndOverridesDecideCornersAndMargins) {
  MakeDevice(sys::gfx::Backend::Null);
  WritePictures();
  WriteProgramFile("data/mainFrame.dat", Metrics({10, 12, 2, 3, 4, 5}));
  auto frame = std::make_shared<menu2::CStandardFrameAppearance>(100.0f, 50.0f);
  float cx, cy, l, t, r, b;
  frame->CornerSize(&cx, &cy);
  EXPECT_EQ(cx, 10);
  EXPECT_EQ(cy, 12);
  frame->Insets(&l, &t, &r, &b);
  EXPECT_EQ(l, 7);  // (10 - 2) - 1
  EXPECT_EQ(t, 8);  // (12 - 3) - 1
  EXPECT_EQ(r, 6);
  EXPECT_EQ(b, 7);
  frame->corner_override[0] = 20;
  frame->margin_override[0] = 0;
  frame->Insets(&l, &t, &r, &b);
  EXPECT_EQ(l, 19);
}

TEST_F(FrameSkin, SettersLeaveACleanFrameCleanOnTheSameValue) {
  MakeDevice(sys::gfx::Backend::Null);
  auto frame = std::make_shared<menu2::CStandardFrameAppearance>(100.0f, 50.0f);
  EXPECT_TRUE(frame->dirty);
  frame->SetSize(100.0f, 50.0f);
  EXPECT_TRUE(frame->dirty);  // stays dirty
  frame->dirty = false;
  frame->SetSize(100.0f, 50.0f);
  frame->SetAlpha(1.0f);
  frame->SetScale(frame->scale);
  EXPECT_FALSE(frame->dirty);
  frame->SetAlpha(0.5f);
  EXPECT_TRUE(frame->dirty);
}

TEST_F(FrameSkin, SerialsRestartWhenNothingLives) {
  {
    auto a = std::make_shared<menu2::CStandardFrameAppearance>(1.0f, 1.0f);
    auto b = std::make_shared<menu2::CStandardFrameAppearance>(1.0f, 1.0f);
    EXPECT_EQ(b->serial, a->serial + 1);
  }
  auto c = std::make_shared<menu2::CStandardFrameAppearance>(1.0f, 1.0f);
  EXPECT_EQ(c->serial, 1u);
}

TEST_F(FrameSkin, DrawIsIndexedPerBatchAndLinearOnlyWhenScaled) {
  for (UINT width : {1280u, 1920u}) {
    SCOPED_TRACE(width);
    MakeDevice(sys::gfx::Backend::Null, width, width * 9 / 16);
    WritePictures();
    auto frame = std::make_shared<menu2::CStandardFrameAppearance>(100.0f, 50.0f);
    EXPECT_EQ(frame->scale, width == 1280 ? 1.0f : 1.5f);
    Observe();
    sys::gfx::TakeCallLog();
    menu2::RefreshAndDraw(*frame, menu2::appearance_param_t{});
    ASSERT_EQ(draws.size(), 4u);  // background, sides, strips, corners
    EXPECT_EQ(draws[3].primitives, 8u);
    EXPECT_EQ(draws[3].stride, 28u);
    // The first magnification filter set by the draw.
    std::string first;
    for (const auto& line : sys::gfx::TakeCallLog()) {
      if (line.rfind("SetSamplerState(0, 5, ", 0) == 0) {
        first = line;
        break;
      }
    }
    EXPECT_EQ(first, width == 1280 ? "SetSamplerState(0, 5, 0x1)" : "SetSamplerState(0, 5, 0x2)");
    if (width != 1280) {
      // 1.5 times thicker: the top-left corner is 24 pixels.
      EXPECT_EQ(frame->corners.local[2].x - frame->corners.local[0].x, 24.0f);
    }
    sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
    frame.reset();
    menu2::ResetFrameSkinForTest();
    g_d3dApp->Destroy();
    g_d3dApp = nullptr;
  }
}

class Bokeh : public FrameSkin {};

TEST_F(Bokeh, FullScreenAsksForA1024TextureAndSqueezesTheCopy) {
  MakeDevice(sys::gfx::Backend::Null);
  Observe();
  std::shared_ptr<menu2::bokeh_t> slot;
  sys::gfx::TakeCallLog();
  const auto before = testsupport::DeviceSnapshot::Take(device);
  EXPECT_TRUE(menu2::bokeh_t::ensure(slot, 0, 0, 1280, 720, 1.0f));
  const auto log = sys::gfx::TakeCallLog();
  std::vector<std::string> creates, copies;
  for (const auto& line : log) {
    if (line.rfind("CreateTexture(1024,", 0) == 0) creates.push_back(line);
    if (line.rfind("StretchRect(", 0) == 0) copies.push_back(line);
  }
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].rfind("CreateTexture(1024, 1024, 1, 0x1,", 0), 0u) << creates[0];
  // The squeezed copy the taps sample, the screen under the kept picture,
  // pixel for pixel, and at the end the picture onto the screen (a copy: the
  // device's states would draw it unchanged).
  EXPECT_EQ(copies, (std::vector<std::string>{"StretchRect(0,0,1280,720, 0,0,1024,720, 2)",
                                              "StretchRect(0,0,1280,720, 0,0,1280,720, 0)",
                                              "StretchRect(0,0,1280,720, 0,0,1280,720, 0)"}));
  // The taps into the picture, then its alpha made opaque.
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].type, D3DPT_TRIANGLELIST);
  EXPECT_EQ(draws[0].primitives, 18u);
  EXPECT_EQ(draws[0].colour(0) >> 24, 255u);
  EXPECT_EQ(draws[0].colour(6) >> 24, 63u);
  EXPECT_EQ(draws[0].colour(30) >> 24, 31u);
  EXPECT_EQ(draws[1].primitives, 2u);
  EXPECT_EQ(draws[1].colour(0), 0xFFFFFFFFu);
  EXPECT_EQ(before.Diff(testsupport::DeviceSnapshot::Take(device)), "");

  // Opacity 0: every tap 0. A second backdrop in the frame reuses the
  // shared texture.
  const D3DTexture* shared = slot->sharedRaw->texture.get();
  std::shared_ptr<menu2::bokeh_t> other;
  EXPECT_TRUE(menu2::bokeh_t::ensure(other, 100, 100, 300, 200, 0.0f));
  ASSERT_EQ(draws.size(), 4u);
  for (std::size_t i = 0; i < 54; ++i) EXPECT_EQ(draws[2].colour(i) >> 24, 0u);
  EXPECT_EQ(other->sharedRaw, slot->sharedRaw);
  EXPECT_EQ(other->sharedRaw->texture.get(), shared);
  for (const auto& line : sys::gfx::TakeCallLog()) EXPECT_NE(line.rfind("CreateTexture(1024,", 0), 0u) << line;
}

TEST_F(Bokeh, OffScreenIsRefusedAndAResetRemakesTheTexture) {
  MakeDevice(sys::gfx::Backend::OpenGL);
  sys::gfx::SetCallRecording(true);
  std::shared_ptr<menu2::bokeh_t> slot;
  sys::gfx::TakeCallLog();
  EXPECT_FALSE(menu2::bokeh_t::ensure(slot, 2000, 100, 2100, 200, 1.0f));
  EXPECT_FALSE(menu2::bokeh_t::ensure(slot, -300, -300, -10, -10, 1.0f));
  for (const auto& line : sys::gfx::TakeCallLog()) {
    EXPECT_EQ(line.find("Set"), std::string::npos) << line;
    EXPECT_EQ(line.find("Create"), std::string::npos) << line;
  }
  EXPECT_TRUE(slot->Draw(0, 0, 200, 100, 1.0f));
  const std::uint64_t first = sys::gfx::NativeSerial(slot->sharedRaw->texture->texture);
  EXPECT_TRUE(slot->Draw(0, 0, 200, 100, 1.0f));
  EXPECT_EQ(sys::gfx::NativeSerial(slot->sharedRaw->texture->texture), first);
  sys::gfx::SimulateDeviceState(D3DERR_DEVICENOTRESET);
  ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK);
  EXPECT_FALSE(slot->sharedRaw->texture);
  EXPECT_TRUE(slot->Draw(0, 0, 200, 100, 1.0f));
  ASSERT_TRUE(slot->sharedRaw->texture);
  EXPECT_NE(sys::gfx::NativeSerial(slot->sharedRaw->texture->texture), first);
  sys::gfx::SetCallRecording(false);
}

// A backdrop keeps the picture its taps made and draws it once while the
// screen under it, its rectangle and its opacity stay the same; each
// frame's pixels are those of a backdrop drawn fresh over the same screen.
TEST_F(Bokeh, KeptPictureIsRemadeWhenWhatItShowsChanges) {
  MakeDevice(sys::gfx::Backend::OpenGL);
  const auto frame = [&](std::shared_ptr<menu2::bokeh_t>& slot, int shift, const RECT& r, float opacity,
                         std::uint64_t* passes) {
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    {
      menu2::CWidgetDrawState state(false);
      auto c = Context();
      for (int i = 0; i < 12; ++i) {
        const float x = static_cast<float>(600 + shift + i * 10);
        varune::widget::solid_box_t stripe(varune::widget::rect_t{x, 400, x + 10, 600},
                                           i % 2 ? 0xFFFFFFFFu : 0xFF2040C0u, 1.0);
        stripe.prepare(*c);
        stripe.draw(*c);
      }
    }
    const std::uint64_t before = menu2::bokeh_t::TapPasses();
    EXPECT_TRUE(menu2::bokeh_t::ensure(slot, r.left, r.top, r.right, r.bottom, opacity));
    if (passes) *passes = menu2::bokeh_t::TapPasses() - before;
    EXPECT_EQ(device->EndScene(), D3D_OK);
    UINT w = 0, h = 0;
    return BackBuffer(&w, &h);
  };
  struct Step {
    const char* what;
    int shift;
    RECT rect;
    float opacity;
    bool reset;
    std::uint64_t passes;
  };
  const RECT box{600, 400, 720, 600}, wider{590, 400, 730, 600};
  const Step steps[] = {
      {"first", 0, box, 1.0f, false, 1},
      {"same again", 0, box, 1.0f, false, 0},
      {"same a third time", 0, box, 1.0f, false, 0},
      {"scene moved", 3, box, 1.0f, false, 1},
      {"still after the move", 3, box, 1.0f, false, 0},
      {"opacity", 3, box, 0.5f, false, 1},
      {"opacity kept", 3, box, 0.5f, false, 0},
      {"rectangle", 3, wider, 0.5f, false, 1},
      {"rectangle kept", 3, wider, 0.5f, false, 0},
      {"after a reset", 3, wider, 0.5f, true, 1},
      {"full screen", 3, RECT{0, 0, 1280, 720}, 1.0f, false, 1},
      {"full screen again", 3, RECT{0, 0, 1280, 720}, 1.0f, false, 0},
  };
  std::shared_ptr<menu2::bokeh_t> kept;
  // The taps drawn in the frame; the pixels are checked against a fresh
  // backdrop's.
  const auto check = [&](const char* what, int shift, const RECT& rect, float opacity) {
    SCOPED_TRACE(what);
    std::uint64_t passes = 0;
    const auto shown = frame(kept, shift, rect, opacity, &passes);
    std::shared_ptr<menu2::bokeh_t> fresh;
    const auto expected = frame(fresh, shift, rect, opacity, nullptr);
    EXPECT_EQ(shown.size(), expected.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < std::min(shown.size(), expected.size()); ++i) differing += shown[i] != expected[i];
    EXPECT_EQ(differing, 0u);
    return passes;
  };
  for (const Step& step : steps) {
    if (step.reset) {
      sys::gfx::SimulateDeviceState(D3DERR_DEVICENOTRESET);
      ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK);
    }
    EXPECT_EQ(check(step.what, step.shift, step.rect, step.opacity), step.passes) << step.what;
  }
  // A scene that moves every frame: the taps every frame; once it stands
  // still the kept picture comes back within 17 frames and stays.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(check("moving", i % 5, box, 1.0f), 1u) << i;
  int still = 0;
  while (still < 17 && check("standing still", 4, box, 1.0f) != 0) ++still;
  EXPECT_LT(still, 17);
  EXPECT_EQ(check("standing still", 4, box, 1.0f), 0u);
}

// A full-screen backdrop over a scene where a small square moves every
// frame: the taps make only the part around the square again (and only that
// part of the screen is copied again into the shared texture), every frame's
// pixels are those of a backdrop drawn fresh, and under a stencil test the
// picture is drawn as a quad with the same pixels.
TEST_F(Bokeh, ASmallChangeRemakesOnlyItsPart) {
  MakeDevice(sys::gfx::Backend::OpenGL);
  const RECT whole{0, 0, 1280, 720};
  const auto frame = [&](std::shared_ptr<menu2::bokeh_t>& slot, int x, bool stencil, std::uint64_t* passes) {
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    {
      menu2::CWidgetDrawState state(false);
      auto c = Context();
      for (int i = 0; i < 12; ++i) {
        const float left = static_cast<float>(100 + i * 90);
        varune::widget::solid_box_t stripe(varune::widget::rect_t{left, 100, left + 45, 650},
                                           i % 2 ? 0xFFFFFFFFu : 0xFF2040C0u, 1.0);
        stripe.prepare(*c);
        stripe.draw(*c);
      }
      const float left = static_cast<float>(x);
      varune::widget::solid_box_t square(varune::widget::rect_t{left, 300, left + 40, 340}, 0xFFE02020u, 1.0);
      square.prepare(*c);
      square.draw(*c);
    }
    if (stencil) {
      device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
      device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
      device->SetRenderState(D3DRS_STENCILREF, 0);
    }
    sys::gfx::SetCallRecording(true);
    sys::gfx::TakeCallLog();
    const std::uint64_t before = menu2::bokeh_t::TapPasses();
    EXPECT_TRUE(menu2::bokeh_t::ensure(slot, whole.left, whole.top, whole.right, whole.bottom, 1.0f));
    if (passes) *passes = menu2::bokeh_t::TapPasses() - before;
    std::vector<std::string> copies;
    for (const auto& line : sys::gfx::TakeCallLog()) {
      if (line.rfind("StretchRect(", 0) == 0) copies.push_back(line);
    }
    sys::gfx::SetCallRecording(false);
    if (stencil) device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    UINT w = 0, h = 0;
    return std::make_pair(BackBuffer(&w, &h), copies);
  };
  // The kept backdrop's frames first (a fresh backdrop's copy in between
  // would take the shared texture, and the next frame would copy it all).
  std::shared_ptr<menu2::bokeh_t> kept;
  std::vector<std::pair<std::vector<std::uint32_t>, std::vector<std::string>>> frames;
  std::vector<std::uint64_t> passed;
  for (int i = 0; i < 8; ++i) {
    std::uint64_t passes = 0;
    frames.push_back(frame(kept, 500 + i * 7, i >= 6, &passes));
    passed.push_back(passes);
  }
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const bool stencil = i >= 6;
    const auto& shown = frames[static_cast<std::size_t>(i)];
    const std::uint64_t passes = passed[static_cast<std::size_t>(i)];
    std::shared_ptr<menu2::bokeh_t> fresh;
    const auto expected = frame(fresh, 500 + i * 7, stencil, nullptr);
    ASSERT_EQ(shown.first.size(), expected.first.size());
    std::size_t differing = 0;
    for (std::size_t k = 0; k < shown.first.size(); ++k) differing += shown.first[k] != expected.first[k];
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(passes, 1u);
    if (i == 0) continue;
    // The shared copy again around the square only, the screen under it
    // into the picture, then (without the stencil test) the picture onto
    // the screen.
    ASSERT_GE(shown.second.size(), 2u);
    EXPECT_NE(shown.second[0].rfind("StretchRect(0,0,1280,720,", 0), 0u) << shown.second[0];
    EXPECT_NE(shown.second[1].rfind("StretchRect(0,0,1280,720,", 0), 0u) << shown.second[1];
    EXPECT_EQ(shown.second.size(), stencil ? 2u : 3u);
  }
}

// Over a scene that stands still, the device's signature of the back buffer
// tells the backdrop that the screen under it is unchanged: from the second
// frame on nothing is read back. The same draw calls over a texture whose
// pixels were uploaded again are seen as a change: the screen is read back
// and the picture made again, with the pixels of a fresh backdrop. Two
// backdrops in a frame (the second over the first's picture) read nothing
// either once the scene stands still.
TEST_F(Bokeh, AStillSceneIsNotReadBackAndATextureUploadIsSeen) {
  MakeDevice(sys::gfx::Backend::OpenGL);
  IDirect3DTexture9* picture = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &picture, nullptr), D3D_OK);
  const auto upload = [&](std::uint32_t seed) {
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(picture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch);
      for (int x = 0; x < 4; ++x) row[x] = 0xFF000000u | ((seed * 0x10203u + static_cast<std::uint32_t>(x * 40 + y * 70)) & 0xFFFFFFu);
    }
    ASSERT_EQ(picture->UnlockRect(0), D3D_OK);
  };
  upload(1);
  struct Shown {
    std::vector<std::uint32_t> pixels;
    std::uint64_t reads, passes;
  };
  const RECT box{560, 380, 760, 620}, inner{600, 420, 700, 560};
  // One frame: the textured quad under the backdrops, then one or two
  // backdrops (the second over a frame box drawn on the first).
  const auto frame = [&](std::shared_ptr<menu2::bokeh_t>& first, std::shared_ptr<menu2::bokeh_t>* second) {
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0),
              D3D_OK);
    const std::uint64_t reads = menu2::bokeh_t::ReadBacks(), passes = menu2::bokeh_t::TapPasses();
    {
      menu2::CWidgetDrawState state(false);
      struct V {
        float x, y, z, rhw;
        D3DCOLOR c;
        float u, v;
      };
      const V quad[4] = {{499.5f, 349.5f, 0, 1, 0xFFFFFFFFu, 0, 0}, {819.5f, 349.5f, 0, 1, 0xFFFFFFFFu, 1, 0},
                         {499.5f, 649.5f, 0, 1, 0xFFFFFFFFu, 0, 1}, {819.5f, 649.5f, 0, 1, 0xFFFFFFFFu, 1, 1}};
      device->SetTexture(0, picture);
      device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
      EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
      device->SetTexture(0, nullptr);
    }
    EXPECT_TRUE(menu2::bokeh_t::ensure(first, box.left, box.top, box.right, box.bottom, 1.0f));
    if (second) {
      {
        menu2::CWidgetDrawState state(false);
        auto c = Context();
        varune::widget::solid_box_t mark(varune::widget::rect_t{620, 440, 680, 470}, 0xFFE02020u, 1.0);
        mark.prepare(*c);
        mark.draw(*c);
      }
      EXPECT_TRUE(menu2::bokeh_t::ensure(*second, inner.left, inner.top, inner.right, inner.bottom, 0.8f));
    }
    EXPECT_EQ(device->EndScene(), D3D_OK);
    UINT w = 0, h = 0;
    Shown shown{BackBuffer(&w, &h), menu2::bokeh_t::ReadBacks() - reads, menu2::bokeh_t::TapPasses() - passes};
    return shown;
  };
  const auto differing = [](const Shown& a, const Shown& b) {
    EXPECT_EQ(a.pixels.size(), b.pixels.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i) n += a.pixels[i] != b.pixels[i];
    return n;
  };
  // Made before the first frame: the device follows the signature from
  // that frame's clear on.
  auto kept = std::make_shared<menu2::bokeh_t>();
  const Shown first = frame(kept, nullptr);
  EXPECT_EQ(first.reads, 1u);
  EXPECT_EQ(first.passes, 1u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Shown still = frame(kept, nullptr);
    EXPECT_EQ(still.reads, 0u);
    EXPECT_EQ(still.passes, 0u);
    EXPECT_EQ(differing(still, first), 0u);
  }
  // Only the texture's pixels differ, under the same draw calls.
  upload(2);
  const Shown changed = frame(kept, nullptr);
  EXPECT_EQ(changed.reads, 1u);
  EXPECT_EQ(changed.passes, 1u);
  EXPECT_NE(differing(changed, first), 0u);
  const Shown again = frame(kept, nullptr);
  EXPECT_EQ(again.reads, 0u);
  EXPECT_EQ(again.passes, 0u);
  {
    std::shared_ptr<menu2::bokeh_t> fresh;
    const Shown expected = frame(fresh, nullptr);
    EXPECT_EQ(differing(changed, expected), 0u);
    EXPECT_EQ(differing(again, expected), 0u);
  }
  // Two backdrops: both read in the first frames, neither once it stands.
  std::shared_ptr<menu2::bokeh_t> under, over;
  Shown two = frame(under, &over);
  EXPECT_EQ(two.reads, 2u);
  two = frame(under, &over);
  EXPECT_LE(two.reads, 2u);
  const Shown stood = frame(under, &over);
  EXPECT_EQ(stood.reads, 0u);
  EXPECT_EQ(stood.passes, 0u);
  EXPECT_EQ(differing(stood, two), 0u);
  // The first texture again: both see it.
  upload(1);
  const Shown back = frame(under, &over);
  EXPECT_EQ(back.reads, 2u);
  {
    std::shared_ptr<menu2::bokeh_t> fresh_under, fresh_over;
    const Shown expected = frame(fresh_under, &fresh_over);
    EXPECT_EQ(differing(back, expected), 0u);
  }
  picture->Release();
}

// Pixels: frames at scales 1 and 1.5 over a striped scene, one with the
// blurred backdrop.
TEST_F(FrameSkin, GoldenFramesOnOpenGL) {
  for (UINT width : {1280u, 1920u}) {
    SCOPED_TRACE(width);
    const UINT height = width * 9 / 16;
    MakeDevice(sys::gfx::Backend::OpenGL, width, height);
    WritePictures();
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF101010u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    std::shared_ptr<menu2::CStandardFrameAppearance> plain, blurred;
    {
      menu2::CWidgetDrawState state(false);
      {
        // Stripes behind the blurred frame.
        auto c = Context();
        for (int i = 0; i < 12; ++i) {
          varune::widget::solid_box_t stripe(
              varune::widget::rect_t{static_cast<float>(600 + i * 20), 40, static_cast<float>(610 + i * 20), 300},
              i % 2 ? 0xFFFFD040u : 0xFF40A0FFu, 1.0);
          stripe.prepare(*c);
          stripe.draw(*c);
        }
      }
      plain = std::make_shared<menu2::CStandardFrameAppearance>(200.0f, 120.0f);
      blurred = std::make_shared<menu2::CStandardFrameAppearance>(200.0f, 120.0f);
      blurred->bokeh = true;
      blurred->SetAlpha(0.6f);
      menu2::appearance_param_t at;
      at.set_position(100.0f * plain->scale, 80.0f * plain->scale);
      menu2::RefreshAndDraw(*plain, at);
      menu2::appearance_param_t at2;
      at2.set_position(700.0f * blurred->scale, 100.0f * blurred->scale);
      menu2::RefreshAndDraw(*blurred, at2);
    }
    ASSERT_EQ(device->EndScene(), D3D_OK);
    UINT w = 0, h = 0;
    const auto px = BackBuffer(&w, &h);
    EXPECT_TRUE(testsupport::MatchesGolden("data/widget/golden/frame_" + std::to_string(width), px, w, h));
    plain.reset();
    blurred.reset();
    menu2::ResetFrameSkinForTest();
    g_d3dApp->Destroy();
    g_d3dApp = nullptr;
    sys::gfx::DestroyRenderWindow(window);
    window = nullptr;
  }
}


// On a device at its defaults, nothing drawn before: the frame box's alpha
// and the backdrop's taps weigh what they draw (stage 0 modulates by the
// vertex alpha while they draw), and the device is left as it was.
TEST_F(FrameSkin, AFadingFrameBoxAndTheBackdropBlendOnAFreshDevice) {
  MakeDevice(sys::gfx::Backend::OpenGL);
  WritePictures();
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  const auto before = testsupport::DeviceSnapshot::Take(device);
  for (const double alpha : {1.0, 0.5}) {
    auto c = Context();
    const float top = alpha == 1.0 ? 100.0f : 250.0f;
    varune::widget::frame_box_t box(varune::widget::rect_t{100, top, 300, top + 100});
    box.set_alpha(alpha);
    box.prepare(*c);
    box.draw(*c);
  }
  EXPECT_EQ(before.Diff(testsupport::DeviceSnapshot::Take(device)), "") << "after the frame box";
  // Stripes 10 pixels wide, then the backdrop over them.
  {
    auto c = Context();
    for (int i = 0; i < 12; ++i) {
      varune::widget::solid_box_t stripe(
          varune::widget::rect_t{static_cast<float>(600 + i * 10), 400, static_cast<float>(610 + i * 10), 600},
          i % 2 ? 0xFFFFFFFFu : 0xFF000000u, 1.0);
      stripe.prepare(*c);
      stripe.draw(*c);
    }
  }
  const auto striped = testsupport::DeviceSnapshot::Take(device);
  std::shared_ptr<menu2::bokeh_t> slot;
  ASSERT_TRUE(menu2::bokeh_t::ensure(slot, 600, 400, 720, 600, 1.0f));
  EXPECT_EQ(striped.Diff(testsupport::DeviceSnapshot::Take(device)), "") << "after the backdrop";
  ASSERT_EQ(device->EndScene(), D3D_OK);
  UINT w = 0, h = 0;
  const auto px = BackBuffer(&w, &h);
  ASSERT_EQ(w, 1280u);
  const auto red = [&](int x, int y) { return static_cast<int>((px[static_cast<std::size_t>(y) * w + x] >> 16) & 0xFF); };
  // The border (opaque in its pictures) of the faded box shows half of the
  // solid one's colour over black.
  int probed = 0;
  for (int y = 100; y < 200; ++y) {
    for (int x = 100; x < 300; ++x) {
      const int solid = red(x, y);
      if (solid < 0x80) continue;
      EXPECT_NEAR(red(x, y + 150), solid / 2, 10) << x << "," << y;
      if (++probed == 20) break;
    }
    if (probed == 20) break;
  }
  EXPECT_EQ(probed, 20) << "the solid box's border was drawn";
  // The backdrop: stripe edges are neither black nor white; the scene is
  // not merely shifted.
  int between = 0;
  for (int x = 604; x < 716; ++x) {
    const int v = red(x, 500);
    between += v > 0x10 && v < 0xEF;
  }
  // (A copy shifted by a few pixels leaves only the edges grey.)
  EXPECT_GT(between, 40) << "blurred across the stripes";
}

}  // namespace VARUNE_TEST_NS
