// Balloon hints of the widget container: the countdown in whole passes of
// 0.125 s, order changes and settings that take a hint away, and the hint's
// draw at the end of the widget pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell_settings.h"
#include "render/d3d_transform.h"
#include "render/font.h"
#include "render/glyph_raster.h"
#include "tests/render/render_files.h"
#include "tests/support/device_snapshot.h"
#include "tests/widget/device_fixture.h"
#include "tests/widget/widget_fixture.h"
#include "widget/legacy/balloon.h"

namespace VARUNE_TEST_NS {

using namespace widgettest;

class Hint : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    GdiplusInit();
    rendertest::WritePng(root, "program/bmp/balloon.png", 64, 64, rendertest::Solid(0xFFF0F0F0u));
    MakeDevice(sys::gfx::Backend::Null);
    ASSERT_TRUE(widgets()->Empty());
    widgets()->ResetForTest();
    input.wheel_step = 120;
    input.wheel_half_step = 60;
    input.wheel_rearm = 59;
    varune::core::environment().input = [this] { return &input; };
    auto& env = varune::input_info::environment();
    env.pointer = [this](int* x, int* y) {
      *x = pointer_x;
      *y = pointer_y;
      return true;
    };
    env.set_cursor_type = [](int) {};
    saved_enable_ = BalloonEnable;
    saved_time_ = BalloonTime;
    BalloonEnable = 1;
    BalloonTime = 500;
  }
  void TearDown() override {
    widgets()->ResetForTest();
    BalloonEnable = saved_enable_;
    BalloonTime = saved_time_;
    varune::core::environment() = varune::core::default_environment();
    varune::input_info::environment() = varune::input_info::default_environment();
    ReleaseAllFonts();
    GdiplusTerm();
    DeviceTest::TearDown();
  }
  static menu2::CWidgets* widgets() { return menu2::CWidgets::Instance(); }
  void Pass() { widgets()->Update(0.125); }

  DIApplication input;
  int pointer_x = 10, pointer_y = 10;

 private:
  int saved_enable_ = 1, saved_time_ = 500;
};

TEST_F(Hint, MadeInTheFourthPassAfterARequestBetweenPasses) {
  const std::uint32_t id = widgets()->RequestBalloon("hint", 100.4f, 200.6f);
  ASSERT_NE(id, 0u);
  for (int pass = 1; pass <= 3; ++pass) {
    Pass();
    EXPECT_EQ(widgets()->ShownBalloon(), nullptr) << "pass " << pass;
    EXPECT_NE(widgets()->PendingBalloon(), nullptr);
  }
  Pass();
  CBalloon* shown = widgets()->ShownBalloon();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->flags & CBalloon::kOwnerDrawn, CBalloon::kOwnerDrawn);
  EXPECT_EQ(shown->anchorX, 100);
  EXPECT_EQ(shown->anchorY, 201);
  EXPECT_EQ(widgets()->ShownBalloonId(), id);
  EXPECT_EQ(widgets()->PendingBalloon(), nullptr);
  // The next request gets the next id; a holder cancels only its own.
  menu2::BalloonHintHolder other{id + 7};
  widgets()->CancelBalloonHint(other);
  EXPECT_NE(widgets()->ShownBalloon(), nullptr);
  EXPECT_EQ(other.id, 0u);
  menu2::BalloonHintHolder mine{id};
  widgets()->CancelBalloonHint(mine);
  EXPECT_EQ(widgets()->ShownBalloon(), nullptr);
}

TEST_F(Hint, ARequestFromAHoverInPassNIsMadeInPassNPlusThree) {
  auto probe = MakeProbe("p", {0, 0, 200, 200});
  probe->drawnFrame = widgets()->lastDrawnFrame;
  bool asked = false;
  probe->on_input = [&asked](const menu2::SInputEvent& e) {
    if (e.id == menu2::Input_PointerMove && !asked) {
      asked = true;
      menu2::CWidgets::Instance()->RequestBalloon("hover", 50, 50);
    }
  };
  Pass();  // pass N: the pointer is seen for the first time
  ASSERT_TRUE(asked);
  EXPECT_NE(widgets()->PendingBalloon(), nullptr);
  Pass();
  probe->drawnFrame = widgets()->lastDrawnFrame;
  Pass();
  EXPECT_EQ(widgets()->ShownBalloon(), nullptr);
  Pass();  // N + 3
  EXPECT_NE(widgets()->ShownBalloon(), nullptr);
  probe.reset();
}

TEST_F(Hint, OrderChangesTakeThePendingOrShownHintAway) {
  auto a = MakeProbe("a");
  auto b = MakeProbe("b");
  widgets()->RequestBalloon("x", 10, 10);
  widgets()->BringToFront(a.get());
  EXPECT_EQ(widgets()->PendingBalloon(), nullptr);  // at once

  BalloonTime = -1;
  widgets()->RequestBalloon("x", 10, 10);
  Pass();  // a negative time shows in the next pass
  ASSERT_NE(widgets()->ShownBalloon(), nullptr);
  {
    auto c = MakeProbe("c");  // a new widget: gone in the same pass
    Pass();
    EXPECT_EQ(widgets()->ShownBalloon(), nullptr);
  }

  widgets()->RequestBalloon("x", 10, 10);
  Pass();
  ASSERT_NE(widgets()->ShownBalloon(), nullptr);
  // An empty text asks for nothing, and the previous hint is gone.
  EXPECT_EQ(widgets()->RequestBalloon("", 10, 10), 0u);
  EXPECT_EQ(widgets()->RequestBalloon(nullptr, 10, 10), 0u);
  EXPECT_EQ(widgets()->ShownBalloon(), nullptr);

  widgets()->RequestBalloon("x", 10, 10);
  Pass();
  ASSERT_NE(widgets()->ShownBalloon(), nullptr);
  BalloonEnable = 0;
  Pass();
  EXPECT_EQ(widgets()->ShownBalloon(), nullptr);
  EXPECT_EQ(widgets()->RequestBalloon("x", 10, 10), 0u);
}

TEST_F(Hint, DrawnAtTheEndOfTheWidgetPassAtDepthZeroWithStatesRestored) {
  BalloonTime = 0;
  widgets()->RequestBalloon("hint", 300, 300);
  Pass();
  CBalloon* shown = widgets()->ShownBalloon();
  ASSERT_NE(shown, nullptr);
  // The end-of-frame balloon pass leaves it alone.
  Observe();
  CBalloon::DrawAll();
  EXPECT_TRUE(draws.empty());

  QuadDepth = 0.5f;
  const auto before = testsupport::DeviceSnapshot::Take(device);
  widgets()->Draw();
  const auto after = testsupport::DeviceSnapshot::Take(device);
  EXPECT_EQ(QuadDepth, 0.5f);
  ASSERT_FALSE(draws.empty());
  for (const Observed& d : draws) {
    if (d.texture == shown->sheet->texture) {
      EXPECT_EQ(d.f(0, 2), 0.0f);
    }
  }
  // The balloon's own states (filters, addressing, blending) stay set, as
  // it leaves them; the pass restores what it set.
  for (DWORD state : {D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ZFUNC, D3DRS_ALPHATESTENABLE, D3DRS_ALPHAFUNC,
                      D3DRS_ALPHAREF}) {
    EXPECT_EQ(before.render[state], after.render[state]) << "render state " << state;
  }
  QuadDepth = 0.0f;
}

}  // namespace VARUNE_TEST_NS
