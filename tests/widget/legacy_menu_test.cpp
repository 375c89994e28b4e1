// The legacy menu: layout, scroll parts, drawing and its states, keys, pad,
// mouse and wheel over a fake input record, focus and callbacks that destroy
// their menu; recording device and an OpenGL golden of two menus.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/shell_settings.h"
#include "render/d3d_transform.h"
#include "render/font.h"
#include "render/glyph_raster.h"
#include "render/texture.h"
#include "tests/render/render_files.h"
#include "tests/support/device_snapshot.h"
#include "tests/support/golden_image.h"
#include "tests/widget/device_fixture.h"
#include "vlib/input_info.h"
#include "vlib/scene_core.h"
#include "widget/legacy/menu.h"

namespace VARUNE_TEST_NS {

using namespace widgettest;

// Every notice of every menu, in order: "<name> <code> <value>".
struct Owner {
  // An Owner is handed to Init as the user pointer and must live as long as its menu's callback
  // can be called. Without a log nothing is recorded, and without an answer each notice gets 0.
  std::string name;
  std::vector<std::string>* log = nullptr;
  std::function<int(CMenu*, int code, std::intptr_t value)> answer{};
};

// The line is logged before the answer runs, so a notice that destroys the menu is still recorded;
// afterwards the menu is not touched. Codes left out of the log still reach the answer.
int Notice(CMenu* menu, int code, std::intptr_t value, void* user) {
  auto* o = static_cast<Owner*>(user);
  if (o->log && code != 15 && code != 16 && code != 18 && code != 19 && code != 3 && code != 4) {
    o->log->push_back(o->name + " " + std::to_string(code) + " " + std::to_string(value));
  }
  return o->answer ? o->answer(menu, code, value) : 0;
}

class LegacyMenu : public DeviceTest {
 protected:
  // Replaces process-wide hooks and switches, so whatever is set here has to be put back in
  // TearDown. The hooks capture this and must not outlive the fixture.
  void SetUp() override {
    DeviceTest::SetUp();
    GdiplusInit();
    WriteFrames();
    rendertest::WritePng(root, "program/bmp/balloon.png", 64, 64, rendertest::Solid(0xFFF0F0F0u));
    // With the 0.125 s default of Step, the delay is four updates and the interval one.
    input.repeat_delay = 0.5;
    input.repeat_interval = 0.125;
    input.wheel_step = 120;
    input.wheel_half_step = 60;
    input.wheel_rearm = 59;
    input.axis_min = -1000;
    input.axis_max = 1000;
    varune::core::environment().input = [this] { return &input; };
    varune::core::environment().main_window_active = [] { return true; };
    auto& env = varune::input_info::environment();
    env.pointer = [this](int* x, int* y) {
      *x = pointer_x;
      *y = pointer_y;
      return true;
    };
    env.set_cursor_type = [this](int type) { cursor_types.push_back(type); };
    saved_enable_ = BalloonEnable;
    saved_time_ = BalloonTime;
    saved_wheel_ = WheelEnable;
    BalloonEnable = 1;
    BalloonTime = 500;
    WheelEnable = 1;
    // The menu input state is shared by the whole process; resetting it keeps a latch, hint or
    // drag of one test out of the next.
    LegacyMenuInput() = CMenuInputState{};
  }
  // Deleting a menu sends its owner a notice, so the callbacks are cleared before the menus go.
  // The loop relies on the destructor taking the menu out of the list; otherwise it would not end.
  // Environments and fonts follow, and the device goes last.
  void TearDown() override {
    // The owners were locals of the test body.
    for (CMenu* m : CMenu::List()) m->callback = nullptr;
    while (!CMenu::List().empty()) delete CMenu::List().back();
    LegacyMenuInput() = CMenuInputState{};
    CMenu::ReleaseFrameTextures();
    BalloonEnable = saved_enable_;
    BalloonTime = saved_time_;
    WheelEnable = saved_wheel_;
    varune::core::environment() = varune::core::default_environment();
    varune::input_info::environment() = varune::input_info::default_environment();
    ReleaseAllFonts();
    GdiplusTerm();
    DeviceTest::TearDown();
  }
  // LoadFrameTextures("frame.png") finds these by putting the number 0 to 4 before the extension.
  // The edge pictures are 16 pixels wide and high, which gives the insets of 8 that the layout
  // test expects.
  void WriteFrames(bool with_scroll_parts = true) {
    rendertest::WritePng(root, "program/bmp/frame0.png", 16, 16, [](std::uint32_t x, std::uint32_t y) {
      return ((x / 4 + y / 4) % 2) ? 0xE0304060u : 0xE0203050u;
    });
    rendertest::WritePng(root, "program/bmp/frame1.png", 16, 16, rendertest::Solid(0xFFC08040u));
    rendertest::WritePng(root, "program/bmp/frame2.png", 16, 16, rendertest::Solid(0xFF80C040u));
    rendertest::WritePng(root, "program/bmp/frame3.png", 16, 16, rendertest::Quadrants(16, 16));
    if (with_scroll_parts) {
      rendertest::WritePng(root, "program/bmp/frame4.png", 32, 32, rendertest::Quadrants(32, 32));
    }
  }

  // A menu with `count` items; the list is `height` tall when given.
  CMenu* Make(Owner* owner, int count, int item_height = 30, std::uint32_t style = 0, int height = INT_MIN) {
    // Set before Init, which already sends notice 0; a later assignment would lose it.
    owner->log = &log;
    CMenu* m = (new CMenu())->Init(INT_MIN, item_height, Notice, owner, style);
    // Init gives null when the owner refuses. The menu is destroyed by then, so there is nothing
    // to delete.
    if (!m) return nullptr;
    for (int i = 0; i < count; ++i) {
      CMenu::ItemTemplate t;
      const std::string text = "item " + std::to_string(i);
      t.text = text.c_str();
      m->AddItem(t);
    }
    // INT_MIN stands for "not given". Ten items of 30 with a height of 90 show three rows and can
    // scroll by at most 300 - 90 = 210; many tests below use these numbers.
    m->fixedHeight = height;
    m->Layout();
    return m;
  }
  // One update of 0.125 s; this frame's keys and buttons become the
  // previous ones after it.
  void Step(double dt = 0.125) {
    // The update must see the old previous state, since the difference between the two is what
    // makes a key newly pressed. Copying before the update would turn each press into a held key.
    CMenu::Update(dt);
    std::copy(std::begin(input.keys), std::end(input.keys), std::begin(input.previous_keys));
    input.previous_mouse = input.mouse;
    input.previous_pad_state = input.pad_state;
    // The wheel value is a movement and not a position, so leaving it would give another notch in
    // each later update.
    input.mouse.lZ = 0;
  }
  // 0x80 is the bit DirectInput sets for a key that is down.
  void Key(int code, bool down) { input.keys[code] = down ? 0x80 : 0; }
  // Down for one update, then up for one.
  void Press(int code) {
    // The key is down for one update only, far below the repeat delay of 0.5 s, so it acts once.
    Key(code, true);
    Step();
    Key(code, false);
    Step();
  }
  // Hands over the log and leaves it empty, so the next call returns only newer notices. Tests
  // also call it just to drop what their preparation caused.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }

  DIApplication input;
  int pointer_x = 0, pointer_y = 0;
  std::vector<int> cursor_types;
  std::vector<std::string> log;

 private:
  int saved_enable_ = 1, saved_time_ = 500, saved_wheel_ = 1;
};

// --- Layout ---

TEST_F(LegacyMenu, ItemHeightFromMultiLineItemsAndPlacementOnTheBackBuffer) {
  // The Null backend is enough here, because only rectangles and numbers are checked.
  MakeDevice(sys::gfx::Backend::Null);
  CMenu::LoadFrameTextures("frame.png");
  Owner o{"m"};
  CMenu* m = Make(&o, 1, 30);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->itemHeight, 30);  // a one-line item leaves it
  ASSERT_TRUE(m->font);
  const char* three = "a\nb\nc";
  const int h = m->font->MeasureText(three).cy;
  ASSERT_GT(h, 0);
  CMenu::ItemTemplate t;
  t.text = three;
  m->AddItem(t);
  // The cast cuts off the fraction. The height covers three lines with some spare room and then
  // applies to the whole menu, not to this item alone.
  EXPECT_EQ(m->itemHeight, static_cast<int>(3.8 * h));  // 20 px: 76
  EXPECT_EQ(m->linesPerItem, 3);

  // Centred on the back buffer; insets are half the edge pictures.
  m->fixedWidth = 200;
  m->fixedHeight = 90;
  m->Layout();
  EXPECT_EQ(m->leftInset, 8);
  EXPECT_EQ(m->topInset, 8);
  // With no position set the list is centred: 540 from the left and 315 from the top. The outer
  // rectangle then starts one inset further out, at 532.
  EXPECT_EQ(m->listRect.left, (1280 - 200) / 2);
  EXPECT_EQ(m->listRect.top, (720 - 90) / 2);
  EXPECT_EQ(m->outerRect.left, m->listRect.left - 8);
  // A right overhang moves it left, never past the left inset.
  m->x = 1200;
  m->Layout();
  // 1200 + 200 would end at 1400, so the list moves back to 1280 - 8 - 200 = 1072.
  EXPECT_EQ(m->listRect.left, 1280 - 8 - 200);
  m->fixedWidth = 1400;
  m->Layout();
  // The same sum for a width of 1400 gives -128, and the left inset of 8 wins: the menu then runs
  // off the right side, not the left.
  EXPECT_EQ(m->listRect.left, 8);

  // An item height of 0 from the owner becomes 1.
  Owner z{"z"};
  CMenu* zero = (new CMenu())->Init(INT_MIN, 0, nullptr, nullptr, 0);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->itemHeight, 1);
}

TEST_F(LegacyMenu, RefusedInitDestroysTheMenu) {
  MakeDevice(sys::gfx::Backend::Null);
  Owner o{"m"};
  o.answer = [](CMenu*, int code, std::intptr_t) { return code == 0 ? 1 : 0; };
  EXPECT_EQ(Make(&o, 0), nullptr);
  // Notice 0 is the question that was refused, and notice 20 comes from the destruction that
  // follows. The owner must therefore still be there after it has said no.
  EXPECT_EQ(Take(), (std::vector<std::string>{"m 0 0", "m 20 0"}));
  EXPECT_TRUE(CMenu::List().empty());
}

// --- Drawing ---

TEST_F(LegacyMenu, ScrollPartsShowOnlyWhereTheyLead) {
  MakeDevice(sys::gfx::Backend::Null);
  CMenu::LoadFrameTextures("frame.png");
  Owner o{"m"};
  CMenu* m = Make(&o, 10, 30, 0, 90);
  m->SetFocus();
  struct Case {
    int cursor, scroll;
    bool up, down;
  };
  // The largest scroll is 210. At scroll 30 with the cursor on row 0 the up arrow is hidden
  // although a row lies above, and at 210 the down arrow is hidden although the cursor is only on
  // row 5.
  for (const Case& c : {Case{0, 0, false, true}, Case{3, 30, true, true}, Case{0, 30, false, true},
                        Case{9, 210, true, false}, Case{5, 210, true, false}}) {
    m->cursor = c.cursor;
    m->scroll = c.scroll;
    m->Draw();
    // Draw leaves an empty rectangle for a part it does not show. Hit tests use the same
    // rectangles, so a hidden part cannot be clicked.
    const bool up = m->upArrowRect.right > m->upArrowRect.left;
    const bool down = m->downArrowRect.right > m->downArrowRect.left;
    EXPECT_EQ(up, c.up) << "cursor " << c.cursor << " scroll " << c.scroll;
    EXPECT_EQ(down, c.down) << "cursor " << c.cursor << " scroll " << c.scroll;
    EXPECT_GT(m->thumbRect.bottom, m->thumbRect.top);
  }
  // A hidden thumb keeps no rectangle to be dragged by.
  m->style |= CMenu::kNoThumb;
  m->Draw();
  EXPECT_EQ(m->thumbRect.bottom - m->thumbRect.top, 0);
  // Without the scroll-part picture nothing is drawn and nothing is hit.
  m->style &= ~CMenu::kNoThumb;
  ReleaseListedTexture(m->frameTextures[4]);
  // The slot is cleared right after the release, so that the next Draw does not reach a texture
  // the menu has given up.
  m->frameTextures[4] = nullptr;
  m->Draw();
  EXPECT_EQ(m->thumbRect.bottom - m->thumbRect.top, 0);
  EXPECT_EQ(m->downArrowRect.bottom - m->downArrowRect.top, 0);
}

TEST_F(LegacyMenu, HighlightPulseBackdropAndDrawAllStates) {
  MakeDevice(sys::gfx::Backend::Null);
  CMenu::LoadFrameTextures("frame.png");
  Owner o{"m"};
  CMenu* m = Make(&o, 3, 30, CMenu::kBackdrop);
  m->SetFocus();
  m->cursor = 1;
  // Sets the phase of the highlight by hand. The alpha is |cos(2 * 0.3)| * 255 = 210, or 0xD2, so
  // the quad looked for below has the colour 0xD20000A0.
  LegacyMenuInput().hoverTime = 0.3;
  Observe();
  // Taken on both sides of DrawAll: the menu changes these states while drawing and has to restore
  // them for whatever is drawn next.
  const auto before = testsupport::DeviceSnapshot::Take(device);
  CMenu::DrawAll();
  const auto after = testsupport::DeviceSnapshot::Take(device);
  for (DWORD state :
       {D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ZFUNC, D3DRS_ALPHATESTENABLE, D3DRS_ALPHAFUNC, D3DRS_ALPHAREF}) {
    EXPECT_EQ(before.render[state], after.render[state]) << "render state " << state;
  }
  const std::uint32_t alpha = static_cast<std::uint32_t>(std::fabs(std::cos(0.6)) * 255.0);
  const std::uint32_t pulse = (alpha << 24) | 0xA0u;
  bool found = false;
  for (const Observed& d : draws) {
    // The highlight is recognised as an untextured quad of four vertices in exactly the pulse
    // colour.
    if (!d.texture && d.count() == 4 && d.colour(0) == pulse) {
      found = true;
      // Row 1 starts 30 below the top of the list. The vertices lie half a pixel up and left, as
      // Direct3D 9 needs for pixels to line up, so 0.5 is added back.
      EXPECT_FLOAT_EQ(d.f(0, 1) + 0.5f, static_cast<float>(m->listRect.top + 30));
    }
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(m->backdrop);
  EXPECT_TRUE(m->style & CMenu::kBackdropPresent);
  // Clearing the style is enough: the next DrawAll drops the backdrop and its present bit.
  m->style &= ~CMenu::kBackdrop;
  CMenu::DrawAll();
  EXPECT_FALSE(m->backdrop);
  EXPECT_FALSE(m->style & CMenu::kBackdropPresent);
  // An empty focused menu draws without a cursor item.
  Owner e{"e"};
  CMenu* empty = Make(&e, 0);
  empty->SetFocus();
  CMenu::DrawAll();
  // Asking for item -1 throws, so the DrawAll above would have failed had it looked up a cursor
  // item in the empty menu.
  EXPECT_THROW(empty->GetItem(-1), std::out_of_range);
}

// The pointer goes to the cursor row through the frame step's glide (the
// row's x range holding the pointer's x), or at once to the row's right end
// after up or down from keys; any other action ends a glide in progress.
TEST_F(LegacyMenu, PointerGlidesOrWarpsToTheCursorRowAndOtherActionsEndTheGlide) {
  MakeDevice(sys::gfx::Backend::Null);
  CMenu::LoadFrameTextures("frame.png");
  std::vector<std::pair<int, int>> warps;
  varune::input_info::environment().warp_pointer = [&warps](int x, int y) { warps.emplace_back(x, y); };
  // The glide is part of the shared frame state, so a copy is kept and written back at the end of
  // the test.
  FrameState& glide = GetFrameState();
  const FrameState saved = glide;
  Owner o{"m"};
  CMenu* m = Make(&o, 3, 30, 0);
  m->SetFocus();
  m->cursor = 1;
  const RECT list = m->listRect;
  // The middle of row 1: one row of 30 down, then half a row.
  const int middle = list.top + 30 + 15;
  struct Case {
    const char* what;
    int pointer_x;
    int target_x;
  };
  const Case cases[] = {
      {"left of the row", list.left - 40, list.left + 8},
      {"inside the row", list.left + 20, list.left + 20},
      {"right of the row", list.right + 40, list.right - 8},
  };
  for (const Case& c : cases) {
    // The starting values differ from the expected ones, so that each check proves a write: the
    // target must leave -1, and the position must go from 5.0 to -1.0.
    glide.cursor_target_x = glide.cursor_target_y = -1;
    glide.cursor_x = glide.cursor_y = 5.0;
    pointer_x = c.pointer_x;
    pointer_y = 3;
    m->style |= CMenu::kPointerToCursor;
    CMenu::DrawAll();
    EXPECT_EQ(glide.cursor_target_x, c.target_x) << c.what;
    EXPECT_EQ(glide.cursor_target_y, middle) << c.what;
    EXPECT_EQ(glide.cursor_x, -1.0) << c.what;
    EXPECT_EQ(glide.cursor_y, -1.0) << c.what;
    // The request is good for one drawing. If the bit stayed, the pointer would be pulled back to
    // the row in each frame.
    EXPECT_FALSE(m->style & CMenu::kPointerToCursor) << c.what;
  }
  EXPECT_TRUE(warps.empty());
  // Up or down from keys: the system pointer jumps to the row's right end.
  m->style |= CMenu::kWarpFromKeys;
  CMenu::DrawAll();
  ASSERT_EQ(warps.size(), 1u);
  // The warp goes to the last pixel of the row, while the glide stops 8 pixels before its end. It
  // is also one-shot, as the next DrawAll shows.
  EXPECT_EQ(warps[0], std::make_pair(static_cast<int>(list.right) - 1, middle));
  EXPECT_FALSE(m->style & CMenu::kWarpFromKeys);
  CMenu::DrawAll();
  EXPECT_EQ(warps.size(), 1u);
  // Left from keys (no pointer warping) ends the glide that was set; the
  // first update only clears the opening latch.
  Step();
  // The target of the last case is still set after an idle update, so it is the key below that
  // ends the glide and not the update as such.
  ASSERT_EQ(glide.cursor_target_x, static_cast<int>(list.right) - 8);
  Key(0xCB, true);
  Step();
  Key(0xCB, false);
  EXPECT_EQ(glide.cursor_target_x, -1);
  EXPECT_EQ(glide.cursor_target_y, -1);
  glide = saved;
}

TEST_F(LegacyMenu, FocusedMenuInFrontGoldenOnOpenGL) {
  MakeDevice(sys::gfx::Backend::OpenGL, 480, 270);
  CMenu::LoadFrameTextures("frame.png");
  Owner a{"a"}, b{"b"};
  CMenu* first = Make(&a, 5, 30, 0, 90);
  CMenu* second = Make(&b, 2, 30);
  // The first list covers x 120 to 280 and y 60 to 150, the second starts at 200, 110. They
  // overlap, so the picture shows which menu is drawn on top.
  first->x = 120;
  first->y = 60;
  first->fixedWidth = 160;
  first->Layout();
  second->x = 200;
  second->y = 110;
  second->fixedWidth = 160;
  second->Layout();
  // The newer menu would lie in front by order of creation alone; giving the focus to the older
  // one makes the golden depend on the focus rule.
  first->SetFocus();  // the older menu has the focus
  first->cursor = 1;
  // At time 0 the cosine is 1 and the highlight is fully opaque, so the picture does not depend on
  // the clock.
  LegacyMenuInput().hoverTime = 0.0;
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  CMenu::DrawAll();
  ASSERT_EQ(device->EndScene(), D3D_OK);
  UINT w = 0, h = 0;
  const auto px = BackBuffer(&w, &h);
  testsupport::GoldenOptions options;
  // Leaves room for small differences in colour between OpenGL drivers.
  options.tolerance = 8;
  EXPECT_TRUE(testsupport::MatchesGolden("data/widget/golden/legacy_menus", px, w, h, options));
}

// --- Input ---

TEST_F(LegacyMenu, CursorMovesScrollsClampsWrapsAndSkips) {
  MakeDevice(sys::gfx::Backend::Null);
  Owner o{"m"};
  CMenu* m = Make(&o, 10, 30, 0, 90);
  m->SetFocus();
  Step();  // clears the input latch
  Take();
  struct Case {
    const char* what;
    std::uint32_t style;
    int from;
    int key;
    int cursor, scroll;
  };
  // From row 2 down to row 3: that row ends at 120 and the list shows 90, so the scroll becomes
  // 30. A page is the three visible rows. The last case uses 0x50, the numeric pad's key, in place
  // of 0xD0.
  const Case cases[] = {
      {"down scrolls", 0, 2, 0xD0, 3, 30},     {"page down", 0, 0, 0xD1, 3, 30},
      {"clamped at the top", 0, 0, 0xC8, 0, 0}, {"clamped at the end", 0, 9, 0xD0, 9, 210},
      {"wraps up", CMenu::kWrap, 0, 0xC8, 9, 210}, {"wraps down", CMenu::kWrap, 9, 0x50, 0, 0},
  };
  for (const Case& c : cases) {
    m->style = c.style;
    m->cursor = c.from;
    // Places the starting row at the bottom of the view: row 9 gives 270 - 60 = 210, while row 2
    // still fits at scroll 0.
    m->scroll = c.from * 30 > 60 ? c.from * 30 - 60 : 0;
    Press(c.key);
    EXPECT_EQ(m->cursor, c.cursor) << c.what;
    EXPECT_EQ(m->scroll, c.scroll) << c.what;
  }
  // Skipped items are never the cursor; accepting a 0x10 item sends nothing.
  m->style = 0;
  m->items[3]->flags = CMenu::kItemSkipped;
  m->items[4]->flags = CMenu::kItemSkipped;
  m->items[5]->flags = CMenu::kItemNoAccept;
  m->cursor = 2;
  m->scroll = 0;
  Press(0xD0);
  // Rows 3 and 4 are jumped over in one press.
  EXPECT_EQ(m->cursor, 5);
  Take();
  Press(0x1C);
  // rfind with position 0 is a "starts with" test. The space after the 1 keeps codes such as 10
  // and 14 from matching.
  for (const std::string& line : Take()) EXPECT_NE(line.rfind("m 1 ", 0), 0u) << line;
  m->cursor = 2;
  Press(0x1C);
  const auto accepted = Take();
  // The counterpart on a plain row, showing that the accept key does work and that the silence
  // before came from the item's flag.
  EXPECT_NE(std::find(accepted.begin(), accepted.end(), "m 1 2"), accepted.end());
}

TEST_F(LegacyMenu, LatchRepeatAndWheel) {
  MakeDevice(sys::gfx::Backend::Null);
  Key(0xD0, true);  // held while the menu opens
  Step();
  Owner o{"m"};
  CMenu* m = Make(&o, 10, 30, 0, 90);
  m->SetFocus();
  Step();
  Step();
  // Nothing moved in two updates: the latch set when the menu opened holds until an update passes
  // with no key down.
  EXPECT_EQ(m->cursor, 0);  // the held key does nothing
  Key(0xD0, false);
  Step();  // one update without a key
  // A held key: once, again after 0.5 s, then every 0.125 s.
  Key(0xD0, true);
  std::vector<int> cursors;
  for (int i = 0; i < 7; ++i) {
    Step();
    cursors.push_back(m->cursor);
  }
  // The first update acts at once, the next three fall within the delay, the fifth is 0.5 s after
  // the press, and from there each update is one interval.
  EXPECT_EQ(cursors, (std::vector<int>{1, 1, 1, 1, 2, 3, 4}));
  Key(0xD0, false);
  Step();
  // A held accept key accepts once.
  Take();
  Key(0x1C, true);
  // Eight updates reach 0.875 s after the press, enough for four repeats if the accept key had
  // any.
  for (int i = 0; i < 8; ++i) Step();
  Key(0x1C, false);
  int accepts = 0;
  for (const std::string& line : Take()) accepts += line.rfind("m 1 ", 0) == 0;
  EXPECT_EQ(accepts, 1);

  // A wheel notch towards the user: code 13 with 1, answered 0: one row
  // down, and the cursor with it.
  m->cursor = 0;
  m->scroll = 0;
  Step();
  Take();
  input.mouse.lZ = -120;
  Step();
  const auto wheel = Take();
  ASSERT_FALSE(wheel.empty());
  // The owner is asked before anything moves, so the wheel notice is the first in the log.
  EXPECT_EQ(wheel.front(), "m 13 1");
  EXPECT_EQ(m->scroll, 30);
  EXPECT_EQ(m->cursor, 1);
  // Answered nonzero: nothing moves.
  o.answer = [](CMenu*, int code, std::intptr_t) { return code == 13 ? 1 : 0; };
  input.mouse.lZ = -120;
  Step();
  EXPECT_EQ(m->scroll, 30);
  EXPECT_EQ(m->cursor, 1);
}

TEST_F(LegacyMenu, StickAndPadButtons) {
  MakeDevice(sys::gfx::Backend::Null);
  input.device_flags |= 4;
  Owner o{"m"};
  CMenu* m = Make(&o, 10, 30, 0, 90);
  m->SetFocus();
  Step();
  struct Case {
    const char* what;
    int x, y;  // the stick, range -1000..1000, up negative
    int button;  // pressed this frame, -1 none
    const char* notice;  // the first notice, "" none
    int cursor;
  };
  // In the labels the axis that "goes" is the one dropped. With 940 and 950 the vertical stays and
  // sends code 10; with 950 on both the horizontal stays and sends code 8. The value 880 lies
  // under the limit of 900. The value in each notice is the cursor before the move.
  const Case cases[] = {
      {"down", 0, 950, -1, "m 10 0", 1},
      {"within 90 % counts as rest", 880, 0, -1, "", 0},
      {"right", 950, 0, -1, "m 8 0", 0},
      {"both axes: the smaller goes", 940, 950, -1, "m 10 0", 1},
      {"equal axes: the vertical goes", 950, 950, -1, "m 8 0", 0},
      {"button 3 accepts", 0, 0, 3, "m 1 0", 0},
      {"button 2 cancels", 0, 0, 2, "m 2 0", 0},
      {"button 5 pages down", 0, 0, 5, "m 6 0", 3},
  };
  for (const Case& c : cases) {
    m->cursor = 0;
    m->scroll = 0;
    Take();
    input.pad_state.merged_x = c.x;
    input.pad_state.merged_y = c.y;
    if (c.button >= 0) input.pad_state.js.rgbButtons[c.button] = 0x80;
    Step();
    // One update at rest between the cases, so that the next deflection or button counts as newly
    // pressed and not as held.
    input.pad_state = DIPadState{};
    Step();
    std::vector<std::string> got = Take();
    // Codes 17 and 14 accompany other actions and would hide the notice under test.
    got.erase(std::remove_if(got.begin(), got.end(),
                             [](const std::string& l) { return l.rfind("m 17 ", 0) == 0 || l.rfind("m 14 ", 0) == 0; }),
              got.end());
    EXPECT_EQ(got.empty() ? std::string() : got.front(), c.notice) << c.what;
    EXPECT_EQ(m->cursor, c.cursor) << c.what;
  }
}

TEST_F(LegacyMenu, AClickBesideTheCursorOfAKeepFocusMenuIsReportedBeforeTheArrowActs) {
  MakeDevice(sys::gfx::Backend::Null);
  CMenu::LoadFrameTextures("frame.png");
  struct Case {
    const char* what;
    std::uint32_t style;
    int answer_to_minus_one;
    std::vector<std::string> notices;
    int cursor;
  };
  // Code 1 with -1 reports a click that hit no item. Answer 0 lets the arrow act as usual; answer
  // 1 ends the click there, and the cursor stays on 0. A menu without keep-focus skips the
  // question.
  const Case cases[] = {
      {"keep-focus menu", CMenu::kKeepFocus, 0, {"m 1 -1", "m 12 0", "m 10 0", "m 14 1"}, 1},
      {"keep-focus menu, the owner takes the click", CMenu::kKeepFocus, 1, {"m 1 -1"}, 0},
      {"plain menu", 0, 0, {"m 12 0", "m 10 0", "m 14 1"}, 1},
  };
  for (const Case& c : cases) {
    Owner o{"m"};
    const int answer = c.answer_to_minus_one;
    o.answer = [answer](CMenu*, int code, std::intptr_t value) { return code == 1 && value == -1 ? answer : 0; };
    CMenu* m = Make(&o, 10, 30, c.style, 90);
    m->SetFocus();
    Step();
    // The arrow gets its rectangle only when the menu is drawn, and the click position is taken
    // from it.
    m->Draw();
    ASSERT_GT(m->downArrowRect.right, m->downArrowRect.left) << c.what;
    pointer_x = m->downArrowRect.left + 1;
    pointer_y = m->downArrowRect.top + 1;
    Take();
    input.mouse.rgbButtons[0] = 0x80;
    Step();
    input.mouse.rgbButtons[0] = 0;
    Step();
    std::vector<std::string> got = Take();
    got.erase(std::remove_if(got.begin(), got.end(), [](const std::string& l) { return l.rfind("m 17 ", 0) == 0; }),
              got.end());
    EXPECT_EQ(got, c.notices) << c.what;
    EXPECT_EQ(m->cursor, c.cursor) << c.what;
    o.answer = nullptr;
    // Deleted inside the loop while its Owner is still alive, so each case starts with a single
    // menu.
    delete m;
  }
}

TEST_F(LegacyMenu, EmptyFocusedMenuHasNoCursorItem) {
  MakeDevice(sys::gfx::Backend::Null);
  Owner o{"m"};
  CMenu* m = Make(&o, 0);
  m->SetFocus();
  Step();
  Take();
  Press(0x1C);
  Press(0xD0);
  // A full second is twice the balloon time, so a hint would have appeared if there were an item
  // to take it from.
  Step(1.0);
  for (const std::string& line : Take()) EXPECT_NE(line.rfind("m 1 ", 0), 0u) << line;
  EXPECT_EQ(LegacyMenuInput().hint, nullptr);
}

TEST_F(LegacyMenu, ThumbDragWithoutTrackKeepsTheScroll) {
  MakeDevice(sys::gfx::Backend::Null);
  CMenu::LoadFrameTextures("frame.png");
  Owner o{"m"};
  CMenu* m = Make(&o, 10, 30, 0, 90);
  m->SetFocus();
  Step();
  m->Draw();
  ASSERT_GT(m->thumbRect.bottom, m->thumbRect.top);
  m->scroll = 60;
  // The thumb becomes 110 tall in a list of 90, which leaves -20 to drag along. It is set by hand
  // after Draw, and Step does not redraw, so the rectangle stays as written.
  m->thumbRect.top = m->listRect.top - 10;  // taller than the list: no track
  m->thumbRect.bottom = m->listRect.bottom + 10;
  pointer_x = m->thumbRect.left + 1;
  pointer_y = m->listRect.top + 5;
  input.mouse.rgbButtons[0] = 0x80;
  Step();
  // The button is still down from the update before, which makes this movement a drag. With no
  // track to turn 40 pixels into a scroll, the old value of 60 must stay.
  pointer_y += 40;
  Step();
  EXPECT_EQ(m->scroll, 60);
  input.mouse.rgbButtons[0] = 0;
  Step();
}

// --- Focus and callbacks ---

TEST_F(LegacyMenu, SetFocusNoticesWithSuppression) {
  MakeDevice(sys::gfx::Backend::Null);
  Owner a{"a"}, b{"b"};
  CMenu* ma = Make(&a, 3);
  CMenu* mb = Make(&b, 3);
  ma->SetFocus();
  Take();
  mb->cursor = 2;
  mb->SetFocus();
  // The menu losing the focus hears first: code 21 with the address of its successor, then 14 with
  // -1 for no cursor. The new one gets 22 and 14, both with its cursor row.
  EXPECT_EQ(Take(), (std::vector<std::string>{"a 21 " + std::to_string(reinterpret_cast<std::intptr_t>(mb)),
                                              "a 14 -1", "b 22 2", "b 14 2"}));
  // A nonzero answer to 21 or 22 suppresses only the code 14 that would follow for that menu; the
  // focus still changes.
  a.answer = [](CMenu*, int code, std::intptr_t) { return code == 22 ? 1 : 0; };
  b.answer = [](CMenu*, int code, std::intptr_t) { return code == 21 ? 1 : 0; };
  ma->SetFocus();
  EXPECT_EQ(Take(), (std::vector<std::string>{"b 21 " + std::to_string(reinterpret_cast<std::intptr_t>(ma)),
                                              "a 22 0"}));
  EXPECT_EQ(CMenu::Focused(), ma);
  // Destroying the focused menu passes the focus to the newest candidate.
  delete ma;
  EXPECT_EQ(CMenu::Focused(), mb);
}

TEST_F(LegacyMenu, HoverMovesTheFocusUnlessTheFocusedMenuKeepsIt) {
  MakeDevice(sys::gfx::Backend::Null);
  Owner a{"a"}, b{"b"};
  CMenu* ma = Make(&a, 3);
  CMenu* mb = Make(&b, 3);
  ma->x = 100;
  ma->y = 100;
  ma->fixedWidth = 200;
  ma->Layout();
  mb->x = 500;
  mb->y = 100;
  mb->fixedWidth = 200;
  mb->Layout();
  ma->SetFocus();
  pointer_x = 550;
  // 165 is 65 below the list's top, which is row 2 at 30 per row.
  pointer_y = 100 + 2 * 30 + 5;
  ma->style |= CMenu::kKeepFocus;
  // 0x0200 is WM_MOUSEMOVE. The keep-focus style counts on the menu that has the focus, not on the
  // one under the pointer.
  CMenu::OnWindowMessage(0x0200);
  EXPECT_EQ(CMenu::Focused(), ma);
  ma->style &= ~CMenu::kKeepFocus;
  mb->level = 1;  // a higher level is a target too
  CMenu::OnWindowMessage(0x0200);
  EXPECT_EQ(CMenu::Focused(), mb);
  EXPECT_EQ(mb->cursor, 2);
  // A lower level is not.
  ma->level = 0;
  pointer_x = 150;
  // The pointer is now over the first menu, but its level 0 lies below the focused menu's 1.
  CMenu::OnWindowMessage(0x0200);
  EXPECT_EQ(CMenu::Focused(), mb);
}

TEST_F(LegacyMenu, CallbackDestroyingItsMenuEndsTheUpdate) {
  MakeDevice(sys::gfx::Backend::Null);
  struct Case {
    int code;
    std::function<void()> provoke;
  };
  // Each pair names a notice and the shortest input that causes it. Code 17 needs no key at all,
  // only an update.
  const Case cases[] = {
      {1, [this] { Press(0x1C); }},
      {2, [this] { Press(0x01); }},
      {13, [this] {
         input.mouse.lZ = -120;
         Step();
       }},
      {14, [this] { Press(0xD0); }},
      {17, [this] { Step(); }},
  };
  for (const Case& c : cases) {
    Owner o{"m"};
    CMenu* m = Make(&o, 5, 30, 0, 90);
    m->SetFocus();
    Step();
    const int code = c.code;
    // Set after the first update; earlier, the case of code 17 would delete the menu during
    // preparation. The lambda touches nothing of the menu after the delete.
    o.answer = [code](CMenu* menu, int got, std::intptr_t) {
      if (got == code) delete menu;
      return 0;
    };
    c.provoke();
    // The pointer may be dangling here, so it is only passed to IsLive and not used otherwise. The
    // extra update then checks that nothing still refers to the dead menu.
    EXPECT_FALSE(CMenu::IsLive(m)) << "code " << c.code;
    Step();
  }
}

TEST_F(LegacyMenu, HintAfterBalloonTimeWithoutMovementGoneOnTheNextMove) {
  MakeDevice(sys::gfx::Backend::Null);
  Owner o{"m"};
  // Built by hand because Make gives no hints. The log is connected only after Init, so the
  // opening notice is not recorded.
  CMenu* m = (new CMenu())->Init(INT_MIN, 30, Notice, &o, 0);
  o.log = &log;
  for (int i = 0; i < 3; ++i) {
    CMenu::ItemTemplate t;
    t.text = "item";
    t.hint = "a hint";
    m->AddItem(t);
  }
  m->SetFocus();
  // Three updates make 375 ms, under the balloon time of 500; the fourth reaches it exactly, so
  // the limit is inclusive.
  for (int i = 0; i < 3; ++i) {
    Step();
    EXPECT_EQ(LegacyMenuInput().hint, nullptr) << i;
  }
  Step();  // 500 ms
  ASSERT_NE(LegacyMenuInput().hint, nullptr);
  EXPECT_EQ(LegacyMenuInput().hint->anchorX, (m->listRect.left + m->listRect.right) / 2);
  // The cursor is on row 0, whose top is the top of the list.
  EXPECT_EQ(LegacyMenuInput().hint->anchorY, m->listRect.top);
  Press(0xD0);
  EXPECT_EQ(LegacyMenuInput().hint, nullptr);
  BalloonEnable = 0;
  // Six updates are 750 ms, enough for a hint if the switch were still on.
  for (int i = 0; i < 6; ++i) Step();
  EXPECT_EQ(LegacyMenuInput().hint, nullptr);
}

// --- Files ---

TEST_F(LegacyMenu, FrameTexturesLoadedByNameAndReleasedOnDestroy) {
  MakeDevice(sys::gfx::Backend::Null);
  CMenu::LoadFrameTextures("frame.png");
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(CMenu::FrameTexture(i), nullptr) << i;
    // A std::string must not be built from a null pointer, so a missing path becomes an empty one
    // and the search below reports it.
    const std::string path = CMenu::FrameTexture(i)->path ? CMenu::FrameTexture(i)->path : "";
    EXPECT_NE(path.find("frame" + std::to_string(i) + ".png"), std::string::npos) << path;
  }
  // A menu shares them; the window's destruction releases the program's.
  Owner o{"m"};
  CMenu* m = Make(&o, 1);
  EXPECT_EQ(m->frameTextures[2], CMenu::FrameTexture(2));
  // 0x0002 is WM_DESTROY. The program and the menu each hold their own reference, so the textures
  // stay listed until the menu goes as well.
  CMenu::OnWindowMessage(0x0002);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(CMenu::FrameTexture(i), nullptr);
  EXPECT_TRUE(TextureListed(m->frameTextures[0]));  // still the menu's
  // A missing picture leaves its slot empty.
  delete m;
  std::filesystem::remove(Program("bmp/frame4.png"));
  CMenu::LoadFrameTextures("frame.png");
  EXPECT_NE(CMenu::FrameTexture(3), nullptr);
  // Only the missing picture is skipped; the others load and the slots keep their numbers.
  EXPECT_EQ(CMenu::FrameTexture(4), nullptr);
}

// The script function hands over a resolved path; it loads the same pictures.
TEST_F(LegacyMenu, FrameTexturesLoadedByResolvedPath) {
  MakeDevice(sys::gfx::Backend::Null);
  const std::string resolved = std::filesystem::path(Program("bmp/frame.png")).string();
  CMenu::LoadFrameTextures(resolved.c_str());
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(CMenu::FrameTexture(i), nullptr) << i;
    const std::string path = CMenu::FrameTexture(i)->path ? CMenu::FrameTexture(i)->path : "";
    EXPECT_NE(path.find("frame" + std::to_string(i) + ".png"), std::string::npos) << path;
  }
  // A second load replaces the first completely: when none of the numbered pictures exists, the
  // five slots end up empty and do not keep the old textures.
  CMenu::LoadFrameTextures((std::filesystem::path(Program("bmp")) / "nothing.png").string().c_str());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(CMenu::FrameTexture(i), nullptr) << i;
}

}  // namespace VARUNE_TEST_NS
