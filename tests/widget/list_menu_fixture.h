#pragma once
// Fixture of the list-menu tests: an owner node with a draw container and an
// input container (as the camp, HUD and save/load screens have), a fake
// input record, clock and pointer, and a "btImage" table with the buttons'
// pictures on a device of either back end.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "data/info_tables.h"
#include "platform/input.h"
#include "platform/shell_settings.h"
#include "render/font.h"
#include "render/glyph_raster.h"
#include "sys/gfx/device_core.h"
#include "tests/render/render_files.h"
#include "tests/widget/device_fixture.h"
#include "tools/common/fldpack.h"
#include "vlib/draw_context.h"
#include "vlib/input_info.h"
#include "vlib/scene_core.h"
#include "widget/image_text.h"
#include "widget/list_menu.h"
#include "widget/menu2/widgets.h"

namespace widgettest {

// The buttons' pictures: close 1021..1023 (24 x 24, centred), left arrow
// 1026..1028 and right arrow 1029..1031 (16 x 32, centred).
inline const char* ListButtonImages() {
  return R"(
format FLD1
row_size 64
row i32:1021 i32:0 f32:nan f32:nan f32:0 f32:0 f32:nan f32:nan str:32:"lm_close0"
row i32:1022 i32:0 f32:nan f32:nan f32:0 f32:0 f32:nan f32:nan str:32:"lm_close1"
row i32:1023 i32:0 f32:nan f32:nan f32:0 f32:0 f32:nan f32:nan str:32:"lm_close2"
row i32:1026 i32:0 f32:nan f32:nan f32:0 f32:0 f32:nan f32:nan str:32:"lm_left0"
row i32:1027 i32:0 f32:nan f32:nan f32:0 f32:0 f32:nan f32:nan str:32:"lm_left1"
row i32:1028 i32:0 f32:nan f32:nan f32:0 f32:0 f32:nan f32:nan str:32:"lm_left2"
row i32:1029 i32:0 f32:nan f32:nan f32:0 f32:0 f32:nan f32:nan str:32:"lm_right0"
row i32:1030 i32:0 f32:nan f32:nan f32:0 f32:0 f32:nan f32:nan str:32:"lm_right1"
row i32:1031 i32:0 f32:nan f32:nan f32:0 f32:0 f32:nan f32:nan str:32:"lm_right2"
)";
}

// The owner of list menus: its draw and input containers, one frame at a
// time.
class ListOwner {
 public:
  template <class N>
  std::shared_ptr<N> add(const std::shared_ptr<N>& node) {
    draws.add(std::static_pointer_cast<varune::draw::node_t>(node));
    inputs.add(std::static_pointer_cast<varune::inputter::node_t>(node));
    return node;
  }
  // The owner's draw pass with the view transform (null: the identity).
  void draw(const varune::graphic::matrix_ptr& transform = nullptr) {
    varune::draw_context_t context;
    context.transform = transform ? transform : varune::graphic::identity_matrix();
    draws.prepare_all(context);
    draws.draw_all(context);
  }
  // One input step; the state as it ends.
  varune::inputter::state_t input(bool enabled = true) {
    varune::inputter::state_t state;
    state.input_enabled = enabled;
    state.input_list = &inputs;
    state.cursor = &cursor;
    inputs.dispatch(state);
    return state;
  }

  varune::draw::container_t draws;
  varune::inputter::container_t inputs;
  varune::input_info::input_inf_t::cursor_t cursor;
};

// A draw node that writes a marker line into the call log.
class Marker : public varune::draw::node_t {
 public:
  explicit Marker(std::string name, std::int32_t priority) : varune::draw::node_t(priority), name(std::move(name)) {}
  void draw(varune::draw_context_t&) override { sys::gfx::RecordCall("Marker %s", name.c_str()); }
  std::string name;
};

class ListMenuTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(menu2::CWidgets::Instance()->Empty()) << "a widget outlived its test";
    menu2::CWidgets::Instance()->ResetForTest();
    GdiplusInit();
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(fldpack::Encode(ListButtonImages(), &bytes, &message)) << message;
    WriteProgramFile("data/btImage.dat", std::string(bytes.begin(), bytes.end()));
    varune::info::image_table().unload();
    for (const char* name : {"lm_close0", "lm_close1", "lm_close2"}) {
      rendertest::WritePng(root, std::string("program/bmp/") + name + ".png", 24, 24,
                           rendertest::Solid(name[8] == '0' ? 0xFFC04040u : 0xFFE08080u));
    }
    for (const char* name : {"lm_left0", "lm_left1", "lm_left2", "lm_right0", "lm_right1", "lm_right2"}) {
      rendertest::WritePng(root, std::string("program/bmp/") + name + ".png", 16, 32,
                           rendertest::Solid(0xFF40A0E0u));
    }
    input.repeat_delay = 0.5;
    input.repeat_interval = 0.04;
    varune::core::environment().input = [this] { return &input; };
    auto& env = varune::input_info::environment();
    env.clock = [this] { return now; };
    env.pointer = [this](int* x, int* y) {
      *x = pointer_x;
      *y = pointer_y;
      return true;
    };
    env.set_cursor_type = [](int) {};
    screen_scale_ = ScreenScale;
    ScreenScale = 1.0;
    shadow_ = varune::widget::menu::default_shadow_color();
  }
  void TearDown() override {
    owner.reset();
    ScreenScale = screen_scale_;
    varune::widget::menu::set_default_shadow_color(shadow_);
    SetGlyphDrawObserverForTest(nullptr, nullptr);
    varune::core::environment() = varune::core::default_environment();
    varune::input_info::environment() = varune::input_info::default_environment();
    menu2::CWidgets::Instance()->ResetForTest();
    varune::info::image_table().unload();
    ReleaseAllFonts();
    GdiplusTerm();
    DeviceTest::TearDown();
  }

  using menu_t = varune::widget::menu::menu_t;
  std::shared_ptr<menu_t> Make(std::int32_t font_size, bool two, D3DXVECTOR2 position, float width, std::int32_t rows,
                               std::pair<int, int> align = {0, 0}) {
    return owner->add(std::make_shared<menu_t>(0, font_size, two, position, width, rows, align));
  }
  // A frame of the frame step: the owner draws, then the widget container,
  // whose frame then moves on.
  void Frame(const varune::graphic::matrix_ptr& transform = nullptr) {
    owner->draw(transform);
    menu2::CWidgets::Instance()->Draw();
    menu2::CWidgets::Instance()->AdvanceFrame();
  }
  // The mouse for the next step (the previous state is the current one).
  void Mouse(bool down) {
    input.previous_mouse = input.mouse;
    input.mouse.rgbButtons[0] = down ? 0x80 : 0;
  }
  // One input step of the owner at time t.
  varune::inputter::state_t Step(double t, bool down) {
    now = t;
    Mouse(down);
    return owner->input();
  }

  std::unique_ptr<ListOwner> owner = std::make_unique<ListOwner>();
  DIApplication input;
  double now = 100.0;
  int pointer_x = 0, pointer_y = 0;

 private:
  double screen_scale_ = 1.0;
  std::uint32_t shadow_ = 0;
};

}  // namespace widgettest
