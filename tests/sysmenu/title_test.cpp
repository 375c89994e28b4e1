// The title screen: its easing curves, the items its files make, their
// animation and drawing (device call order), the keyboard cursor, and the
// pointer's hover, press and click on the "Title" process.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/shell_settings.h"
#include "script/story_state.h"
#include "script/title_state.h"
#include "platform/input.h"
#include "sys/menu.h"
#include "sys/message_queue.h"
#include "sysmenu/title/curves.h"
#include "sysmenu/title/cursor.h"
#include "sysmenu/title/items.h"
#include "sysmenu/title/screen.h"
#include "tests/render/render_files.h"
#include "tests/support/fake_input.h"
#include "tests/support/log_capture.h"
#include "tests/sysmenu/sysmenu_fixture.h"
#include "vlib/input_info.h"
#include "widget/legacy/menu.h"

namespace VARUNE_TEST_NS {

namespace tt = varune::sysmenu::title;

// --- Records as the files hold them ---

struct record_spec_t {
  std::int32_t key = 1;
  std::string pictures[3] = {"a", "", ""};
  std::int32_t layer = 0, flags = 0, columns = 1, rows = 1, maximum = 1, layout = 1;
  std::int32_t cell_w = 40, cell_h = 30, step_x = 50, step_y = 40, x = 100, y = 50;
  std::int32_t source[3][2] = {};
  std::string script = "*", label = "go";
  std::int32_t left = 7, right = -1, gate = -1, page = 0;
};

void put(std::string& s, std::int32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
}
void put(std::string& s, float f) {
  std::int32_t v;
  std::memcpy(&v, &f, 4);
  put(s, v);
}
void put_name(std::string& s, const std::string& name) {
  std::string field = name.empty() ? std::string("*") : name;
  field.resize(32, '\0');
  s += field;
}

std::string item_bytes(const record_spec_t& r) {
  std::string s;
  put(s, r.key);
  for (const std::string& p : r.pictures) put_name(s, p);
  for (std::int32_t v : {r.layer, r.flags, r.columns, r.rows, r.maximum, r.layout, r.cell_w, r.cell_h, r.step_x,
                         r.step_y, r.x, r.y})
    put(s, v);
  for (const auto& src : r.source) put(s, src[0]), put(s, src[1]);
  put_name(s, r.script);
  put_name(s, r.label);
  for (std::int32_t v : {r.left, r.right, r.gate, r.page}) put(s, v);
  return s;
}

std::string anim_bytes(std::int32_t key, std::int32_t flags, float start, float duration, std::int32_t type,
                       std::int32_t curve, std::int32_t reverse, std::array<float, 4> q) {
  std::string s;
  put(s, key), put(s, flags), put(s, start), put(s, duration), put(s, 0.0f);
  put(s, type), put(s, curve), put(s, reverse);
  for (float v : q) put(s, v);
  return s;
}

std::vector<tt::item_record_t> records(const std::string& bytes) {
  return tt::read_item_records(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
std::vector<tt::anim_t> anims(const std::string& bytes) {
  return tt::read_anim_records(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// --- Curves ---

TEST(TitleCurves, TableAtFivePoints) {
  struct row_t {
    int curve;
    double at[5];  // t = 0, 0.25, 0.5, 1, -0.25
    bool check[5];
  };
  const row_t rows[] = {
      {3, {0, 0.1464466, 0.5, 1, 0}, {true, true, true, true, false}},
      {14, {0, 0.5, 1, 0, 0}, {true, true, true, true, false}},
      {12, {0, 0.5, 1, 0, -0.5}, {true, true, true, true, true}},
      {20, {0, 0.25, 1, 0, 0.25}, {true, true, true, true, true}},
      {0, {1, 1, 1, 1, 1}, {true, true, true, true, true}},
      {8, {1, 1, 1, 1, 1}, {true, true, true, true, true}},
      {19, {1, 1, 1, 1, 1}, {true, true, true, true, true}},
      {1, {0, 0.25, 0.5, 1, -0.25}, {true, true, true, true, true}},
      {10, {0, 0.015625, 0.125, 1, -0.015625}, {true, true, true, true, true}},
  };
  const double ts[5] = {0, 0.25, 0.5, 1, -0.25};
  for (const row_t& r : rows) {
    for (int i = 0; i < 5; ++i) {
      if (!r.check[i]) continue;
      EXPECT_NEAR(tt::title_curve(r.curve, ts[i]), r.at[i], 1e-6) << "curve " << r.curve << " at " << ts[i];
    }
  }
  for (int curve : {4, 5, 6, 7, 15, 16, 17, 18})
    EXPECT_TRUE(std::isnan(tt::title_curve(curve, -0.25))) << curve;
  EXPECT_TRUE(std::isnan(tt::title_curve(23, 0.5)) && std::isnan(tt::title_curve(-1, 0.5)));
}

// --- Items ---

class TitleItems : public ::testing::Test {
 protected:
  // Pictures of 64 x 48; "missing" does not load.
  tt::build_context_t context() {
    tt::build_context_t c;
    c.names = &names;
    c.flags = &flags;
    c.load_picture = [this](const std::string& name) {
      loaded.push_back(name);
      tt::picture_t p;
      if (name == "title\\missing") return p;
      p.texture = std::shared_ptr<D3DTexture>(new D3DTexture(), smart_ptr::releaser_t{});
      p.width = 64, p.height = 48;
      return p;
    };
    return c;
  }
  std::vector<tt::item_t> build(const std::string& bytes, const std::string& anim = "", std::int32_t page = -1,
                                bool* ok = nullptr) {
    tt::build_context_t c = context();
    c.page = page;
    std::vector<tt::item_t> items;
    const bool made = tt::build_items(records(bytes), anims(anim), c, items);
    if (ok) *ok = made;
    return items;
  }
  std::vector<std::string> names{"ev_a+ev_b", "*blank", "ev_c", "ev_d"};
  std::vector<std::uint8_t> flags{1, 0, 0, 4};
  std::vector<std::string> loaded;
};

// A record without rows or columns makes no cell, whatever the other
// count: two billion columns of no rows were walked one by one.
TEST_F(TitleItems, ARecordWithoutRowsOrColumnsMakesNothing) {
  for (const std::int32_t layout : {0, 1, 2, 3}) {
    for (const bool no_rows : {true, false}) {
      record_spec_t empty;
      empty.layout = layout, empty.maximum = 4;
      (no_rows ? empty.rows : empty.columns) = 0;
      (no_rows ? empty.columns : empty.rows) = std::numeric_limits<std::int32_t>::max();
      bool ok = false;
      EXPECT_TRUE(build(item_bytes(empty), "", -1, &ok).empty()) << layout << no_rows;
      EXPECT_TRUE(ok);
    }
  }
}

// A page filter of the lowest value ("any page but 2^31") is not negated
// into an overflow: the record shows on every page.
TEST_F(TitleItems, TheLowestPageFilterShowsOnEveryPage) {
  record_spec_t any;
  any.page = std::numeric_limits<std::int32_t>::min();
  for (const std::int32_t page : {-1, 0, 1, std::numeric_limits<std::int32_t>::max()}) {
    EXPECT_EQ(build(item_bytes(any), "", page).size(), 1u) << page;
  }
}

TEST_F(TitleItems, GridsMakeTheirCellsWithRunningResults) {
  record_spec_t grid;
  grid.columns = 3, grid.rows = 2, grid.maximum = 4, grid.layout = 1, grid.left = 10, grid.right = 20;
  std::vector<tt::item_t> items = build(item_bytes(grid));
  ASSERT_EQ(items.size(), 4u);
  const int cells[4][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(items[i].screen.left, 100 + 50 * cells[i][0]) << i;
    EXPECT_EQ(items[i].screen.top, 50 + 40 * cells[i][1]) << i;
    EXPECT_EQ(items[i].left_result, 10 + i);
    EXPECT_EQ(items[i].right_result, 20 + i);
    EXPECT_EQ(items[i].source[0].left, (40 * cells[i][0]) % 64) << "sources wrap by the picture's width";
    EXPECT_EQ(items[i].source[0].top, 30 * cells[i][1]);
    EXPECT_EQ(items[i].name_index, -1);
  }
  EXPECT_EQ(items[0].script, "title") << "'*' is the title script";
  // Column by column (layout 2) walks the other way.
  grid.layout = 2;
  items = build(item_bytes(grid));
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[1].screen.top, 90);
  EXPECT_EQ(items[1].screen.left, 100);
  // The diagonal: one at (0,0), three at (1,1), five at (2,2).
  record_spec_t diagonal;
  diagonal.columns = 3, diagonal.rows = 3, diagonal.maximum = 9, diagonal.layout = 3;
  items = build(item_bytes(diagonal));
  ASSERT_EQ(items.size(), 9u);
  int at[3] = {};
  for (const tt::item_t& it : items) ++at[(it.screen.left - 100) / 50];
  EXPECT_EQ((std::vector<int>{at[0], at[1], at[2]}), (std::vector<int>{1, 3, 5}));
  // Negative counts make nothing; a huge maximum stops at the grid.
  record_spec_t odd;
  odd.columns = -3, odd.rows = 1000000, odd.maximum = 2000000000;
  EXPECT_TRUE(build(item_bytes(odd)).empty());
  odd.columns = 2, odd.rows = 3;
  EXPECT_EQ(build(item_bytes(odd)).size(), 6u);
}

TEST_F(TitleItems, PagesGatesAndPicturesDecideWhatIsMade) {
  record_spec_t only2, but2, plain;
  only2.page = 2, but2.page = -2;
  const std::string bytes = item_bytes(only2) + item_bytes(but2) + item_bytes(plain);
  EXPECT_EQ(build(bytes, "", 2).size(), 2u) << "page 2: the first and the last";
  EXPECT_EQ(build(bytes, "", 1).size(), 2u) << "page 1: the second and the last";
  EXPECT_EQ(build(bytes, "", -1).size(), 2u);
  // Gate 2 makes the seen entries, gate 1 the unseen ones (not clickable); a
  // '*' entry neither.
  record_spec_t seen;
  seen.columns = 4, seen.maximum = 4, seen.left = 0, seen.gate = 2;
  record_spec_t unseen = seen;
  unseen.gate = 1;
  std::vector<tt::item_t> items = build(item_bytes(seen), "", 1);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name_index, 0);
  EXPECT_EQ(items[1].name_index, 3);
  EXPECT_EQ(items[1].left_result, 3);
  items = build(item_bytes(unseen), "", 1);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name_index, 2);
  EXPECT_EQ(items[0].left_result, -1);
  // An unloadable picture ends the build; the items before it stay.
  record_spec_t bad;
  bad.pictures[1] = "missing";
  bool ok = true;
  items = build(item_bytes(plain) + item_bytes(bad) + item_bytes(plain), "", -1, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(items.size(), 1u);
  // At 1920 x 1080 the cell lands scaled by 1.5.
  tt::build_context_t c = context();
  c.scale = 1.5;
  items.clear();
  ASSERT_TRUE(tt::build_items(records(item_bytes(plain)), {}, c, items));
  EXPECT_EQ(items[0].screen, (tt::rect_t{150, 75, 210, 120}));
  // A tail shorter than a record is not read; an animation joins by key.
  std::string tail = item_bytes(plain) + "x";
  EXPECT_EQ(records(tail).size(), 1u);
  items = build(item_bytes(plain), anim_bytes(1, 1, 0, 1, 1, 1, 0, {1, 2, 0, 0}) +
                                       anim_bytes(2, 1, 0, 1, 1, 1, 0, {1, 2, 0, 0}));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].anims.size(), 1u);
}

TEST(TitleAnimations, ValuesFollowTheirCurvesAndRuns) {
  tt::item_t item;
  // A 2 s move on curve 1: elapsed is capped at 1 s, so it stops half way,
  // and snaps back when it ends.
  tt::anim_t move;
  move.flags = 1, move.duration = 2, move.type = 1, move.curve = 1, move.q[0] = 100, move.q[1] = 40;
  item.anims = {move};
  std::vector<tt::item_t> items{item};
  tt::advance_items(items, 0.5f);
  EXPECT_FLOAT_EQ(tt::anim_values(items[0], 0).offset_x, 25);
  tt::advance_items(items, 1.0f);
  EXPECT_FLOAT_EQ(tt::anim_values(items[0], 0).offset_x, 50);
  tt::advance_items(items, 0.6f);
  EXPECT_FLOAT_EQ(tt::anim_values(items[0], 0).offset_x, 0) << "ended at 2 s";
  // Reversed on curve 3: from (q1, q2) into place.
  move.reverse = 1, move.curve = 3, move.duration = 1;
  items[0].anims = {move};
  EXPECT_FLOAT_EQ(tt::anim_values(items[0], 0).offset_y, 40);
  tt::advance_items(items, 0.999f);
  EXPECT_NEAR(tt::anim_values(items[0], 0).offset_y, 0, 1e-3);
  // Of consecutive scales only the first running one acts; a later one
  // acts once the first has ended. A pressed-only entry does not run in
  // the normal state.
  tt::anim_t first, second, pressed;
  first.flags = second.flags = 1, pressed.flags = 2;
  first.type = second.type = pressed.type = 2;
  first.curve = second.curve = pressed.curve = 0;
  first.duration = 1, second.duration = 3, pressed.duration = 3;
  first.q[0] = first.q[1] = 2, second.q[0] = second.q[1] = 3, pressed.q[0] = 5;
  items[0].anims = {first, second};
  EXPECT_FLOAT_EQ(tt::anim_values(items[0], 0).scale_x, 2);
  tt::advance_items(items, 1.5f);
  EXPECT_FLOAT_EQ(tt::anim_values(items[0], 0).scale_x, 3);
  items[0].anims = {pressed};
  EXPECT_FLOAT_EQ(tt::anim_values(items[0], 0).scale_x, 1);
  EXPECT_FLOAT_EQ(tt::anim_values(items[0], 2).scale_x, 5);
  // A curve outside the table is passed over, with one log line.
  testsupport::LogCapture log;
  tt::anim_t wild = first;
  wild.curve = 40;
  items[0].anims = {wild, wild};
  EXPECT_FLOAT_EQ(tt::anim_values(items[0], 0).scale_x, 1);
  EXPECT_FLOAT_EQ(tt::anim_values(items[0], 0).scale_x, 1);
  const std::string text = log.utf8();
  const std::string line = "Title: an animation with curve 40 is passed over.";
  const std::size_t first_at = text.find(line);
  EXPECT_TRUE(first_at == std::string::npos || text.find(line, first_at + 1) == std::string::npos) << text;
}

// --- Keyboard cursor ---

struct posted_t {
  sys::UINT message;
  sys::WPARAM wparam;
  sys::LPARAM lparam;
  bool operator==(const posted_t&) const = default;
};

class TitleCursor : public ::testing::Test {
 protected:
  void SetUp() override {
    cursor.post = [this](sys::UINT m, sys::WPARAM w, sys::LPARAM l) { posts.push_back({m, w, l}); };
    cursor.warp_pointer = [this](int x, int y) { warps.push_back({x, y}); };
  }
  static tt::item_t item(int left, int top, int w, int h, int result) {
    tt::item_t it;
    it.screen = {left, top, left + w, top + h};
    it.left_result = result;
    return it;
  }
  tt::title_cursor_t cursor;
  std::vector<posted_t> posts;
  std::vector<std::pair<int, int>> warps;
};

TEST_F(TitleCursor, NeighboursOfAGridAndOfASingleItem) {
  // 0 1 2
  // 3 4 5   (and an unselectable item, which has no entry)
  std::vector<tt::item_t> items;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) items.push_back(item(100 + 200 * c, 100 + 150 * r, 120, 80, r * 3 + c));
  items.insert(items.begin() + 2, item(0, 0, 50, 50, -1));
  cursor.rebuild(items);
  ASSERT_EQ(cursor.entries().size(), 6u);
  const int expected[6][4] = {// left, up, right, down
                              {0, 0, 1, 3}, {0, 1, 2, 4}, {1, 2, 2, 5},
                              {3, 0, 4, 3}, {3, 1, 5, 4}, {4, 2, 5, 5}};
  for (int i = 0; i < 6; ++i)
    for (int d = 0; d < 4; ++d) EXPECT_EQ(cursor.entry(i)->neighbours[d], expected[i][d]) << i << " " << d;
  cursor.rebuild({item(10, 10, 20, 20, 4)});
  for (int d = 0; d < 4; ++d) EXPECT_EQ(cursor.entry(0)->neighbours[d], 0);
}

TEST_F(TitleCursor, KeysWarpAndClick) {
  std::vector<tt::item_t> items{item(100, 100, 100, 40, 0), item(100, 300, 100, 40, 1), item(600, 500, 80, 40, 1001),
                                item(0, 600, 10, 10, -1)};
  cursor.rebuild(items);
  // Outside every item: the nearest below, else the nearest.
  EXPECT_TRUE(cursor.on_key(150, 200, sys::VK_DOWN));
  EXPECT_EQ(warps.back(), (std::pair<int, int>{150, 339}));
  EXPECT_EQ(posts.back(), (posted_t{sys::WM_MOUSEMOVE, 0, (339 << 16) | 150}));
  EXPECT_TRUE(cursor.on_key(150, 700, sys::VK_DOWN));
  EXPECT_EQ(warps.back(), (std::pair<int, int>{150, 339})) << "nothing below: the nearest";
  // On an item: its neighbour.
  EXPECT_TRUE(cursor.on_key(150, 120, sys::VK_DOWN));
  EXPECT_EQ(warps.back(), (std::pair<int, int>{150, 339}));
  // Page Up finds the result-1001 item, warps there and clicks.
  posts.clear();
  EXPECT_TRUE(cursor.on_key(0, 0, sys::VK_PRIOR));
  EXPECT_EQ(warps.back(), (std::pair<int, int>{640, 539}));
  EXPECT_EQ(posts, (std::vector<posted_t>{{sys::WM_MOUSEMOVE, 0, (539 << 16) | 640},
                                          {sys::WM_LBUTTONDOWN, 0, 0},
                                          {sys::WM_LBUTTONUP, 0, 0}}));
  posts.clear();
  EXPECT_TRUE(cursor.on_key(0, 0, sys::VK_RETURN));
  EXPECT_TRUE(cursor.on_key(0, 0, sys::VK_ESCAPE));
  EXPECT_FALSE(cursor.on_key(0, 0, sys::VK_HOME));
  EXPECT_EQ(posts, (std::vector<posted_t>{{sys::WM_LBUTTONDOWN, 0, 0},
                                          {sys::WM_LBUTTONUP, 0, 0},
                                          {sys::WM_RBUTTONDOWN, 0, 0},
                                          {sys::WM_RBUTTONUP, 0, 0}}));
  cursor.rebuild({});
  EXPECT_FALSE(cursor.on_key(0, 0, sys::VK_RETURN)) << "no entries";
}

// --- The screen: drawing and the pointer ---

class TitleScreen : public sysmenutest::MenuLayerTest {
 protected:
  void SetUp() override {
    MenuLayerTest::SetUp();
    root.write("program/sound/se004.ogg", "");
    tt::reset_screen();
    varune::title::state() = varune::title::title_state_t{};
    varune::title::state().data.emplace();
    env_ = varune::input_info::environment();
    auto& env = varune::input_info::environment();
    env.pointer = [this](int* x, int* y) {
      *x = px, *y = py;
      return true;
    };
    env.set_cursor_type = [this](int type) { cursor_types.push_back(type); };
    env.warp_pointer = [this](int x, int y) { px = x, py = y; };
    tt::screen_post_hook() = [this](sys::UINT m, sys::WPARAM w, sys::LPARAM l) { posts.push_back({m, w, l}); };
    rendertest::WritePng(root, "program/bmp/title/a.png", 64, 64, rendertest::Solid(0xFFC04020u));
    rendertest::WritePng(root, "program/bmp/title/b.png", 64, 64, rendertest::Solid(0xFF20C040u));
    TypedText[0] = 0;
  }
  void TearDown() override {
    tt::reset_screen();
    tt::screen_post_hook() = nullptr;
    varune::title::state() = varune::title::title_state_t{};
    varune::input_info::environment() = env_;
    MenuLayerTest::TearDown();
  }
  // Two items side by side: A (result 5, right result 9) and B (result 6),
  // both with a hovered picture; a background item below them.
  void TwoItems() {
    record_spec_t back;
    back.pictures[0] = "b", back.cell_w = 1280, back.cell_h = 720, back.x = back.y = 0, back.left = -1;
    back.label = "*";
    record_spec_t a;
    a.key = 2, a.pictures[1] = "b", a.layer = 3, a.flags = 1 | 2, a.columns = 2, a.maximum = 2, a.cell_w = 100;
    a.cell_h = 50, a.step_x = 200, a.x = 200, a.y = 300, a.left = 5, a.right = 9;
    root.write("program/data/t_items.dat", item_bytes(back) + item_bytes(a));
    ASSERT_TRUE(tt::add_item("t_items", ""));
    tt::screen_port_t port(nullptr);
    port.end_title_items();
  }
  int Send(sys::UINT message, int x, int y) {
    px = x, py = y;
    return process()->HandleMessage(nullptr, message, 0, 0);
  }
  tt::title_process_t* process() {
    if (!tt::screen().process) tt::screen().process = new tt::title_process_t();
    return tt::screen().process;
  }
  std::int32_t selection(int i) { return varune::title::state().data->selection[i]; }
  std::int32_t result() { return varune::story::variables().script.get_int("Result"); }

  int px = 0, py = 0;
  std::vector<int> cursor_types;
  std::vector<posted_t> posts;
  varune::input_info::environment_t env_;
};

TEST_F(TitleScreen, ClicksHoverPressAndChoose) {
  MakeDevice(sys::gfx::Backend::Null);
  TwoItems();
  ASSERT_EQ(tt::title_items().size(), 3u);
  varune::story::variables().script.set_int("Result", -1);
  // Entering a selectable item: "se004" and the hand cursor.
  EXPECT_EQ(Send(sys::WM_MOUSEMOVE, 250, 320), 0);
  EXPECT_EQ(selection(tt::kHover), 1);
  EXPECT_EQ(cursor_types.back(), 2);
  EXPECT_EQ(sounds, (std::vector<std::string>{"se004.ogg"}));
  Send(sys::WM_MOUSEMOVE, 10, 10);
  EXPECT_EQ(cursor_types.back(), 1) << "the background is not selectable";
  // Down on A, up on B: B hovered, nothing chosen.
  sounds.clear();
  Send(sys::WM_LBUTTONDOWN, 250, 320);
  Send(sys::WM_LBUTTONUP, 450, 320);
  EXPECT_EQ(selection(tt::kHover), 2);
  EXPECT_EQ(selection(tt::kChosen), -1);
  EXPECT_EQ(result(), -1);
  // Down and up on A: chosen, "Result" its left result, "se001".
  Send(sys::WM_LBUTTONDOWN, 250, 320);
  Send(sys::WM_LBUTTONUP, 250, 320);
  EXPECT_EQ(selection(tt::kChosen), 1);
  EXPECT_EQ(selection(tt::kClicked), 1);
  EXPECT_EQ(result(), 5);
  EXPECT_EQ(sounds, (std::vector<std::string>{"se001.ogg"}));
  // A right click chooses the item with a right result; hover and clicked
  // stay.
  Send(sys::WM_MOUSEMOVE, 450, 320);
  sounds.clear();
  Send(sys::WM_RBUTTONDOWN, 250, 320);
  Send(sys::WM_RBUTTONUP, 250, 320);
  EXPECT_EQ(result(), 9);
  EXPECT_EQ(selection(tt::kHover), 2);
  EXPECT_EQ(selection(tt::kClicked), 1);
  EXPECT_EQ(sounds, (std::vector<std::string>{"se002.ogg"}));
  // After ActiveMouse input is locked until every button is up.
  tt::screen_port_t(nullptr).activate_title_process();
  EXPECT_EQ(Send(sys::WM_LBUTTONDOWN, 250, 320), 1);
  // Keys go to the cursor: Return clicks where the pointer is.
  tt::screen().input_lock = false;
  posts.clear();
  process()->HandleMessage(nullptr, sys::WM_KEYDOWN, 0x5D, 0);  // the Applications key is Escape
  EXPECT_EQ(posts, (std::vector<posted_t>{{sys::WM_RBUTTONDOWN, 0, 0}, {sys::WM_RBUTTONUP, 0, 0}}));
}

TEST_F(TitleScreen, TheFullOpenCodeMarksEveryEntrySeen) {
  MakeDevice(sys::gfx::Backend::Null);
  varune::title::state().flag_bytes = {0, 3, 0};
  std::strcpy(TypedText, "helloXXQARVIMTZ");
  process()->Update(1.0 / 60);
  EXPECT_EQ(varune::title::state().flag_bytes, (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(TypedText[0], 0);
}

TEST_F(TitleScreen, DrawingGoesLayerByLayerWithTheHoveredItemOnTop) {
  MakeDevice(sys::gfx::Backend::Null);
  TwoItems();
  tt::reset_shadow_colour();
  Send(sys::WM_MOUSEMOVE, 250, 320);  // A hovered
  tt::screen().hover_time = 0.1;
  Observe();
  sys::gfx::TakeCallLog();
  tt::draw_title_now();
  sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
  // The background, B's two shadow quads and picture, then A's shadow, its
  // hovered picture and its glow.
  ASSERT_EQ(draws.size(), 1u + 3 + 4);
  EXPECT_NE(draws[0].texture, nullptr);
  EXPECT_FLOAT_EQ(draws[0].f(0, 0), -0.5f);
  // B's shadow: right of it and below, 6 pixels out, untextured.
  EXPECT_EQ(draws[1].texture, nullptr);
  EXPECT_FLOAT_EQ(draws[1].f(0, 0), 500 - 0.5f);
  EXPECT_FLOAT_EQ(draws[1].f(0, 1), 306 - 0.5f);
  EXPECT_FLOAT_EQ(draws[2].f(3, 1), 356 - 0.5f);
  EXPECT_FLOAT_EQ(draws[3].f(0, 0), 400 - 0.5f);
  // A last: its picture 1 and a blue glow at |cos 0.3| x 255.
  EXPECT_FLOAT_EQ(draws[6].f(0, 0), 200 - 0.5f);
  EXPECT_EQ(draws[7].texture, nullptr);
  EXPECT_EQ(draws[7].colour(0), static_cast<std::uint32_t>(static_cast<int>(std::fabs(std::cos(0.3)) * 255)) << 24 |
                                     0x9Fu);
  // The destination blends in order: the set-up's inverse source alpha, B's
  // shadow multiplying (source colour), the effects of layer 5 added when
  // layer 8 begins, A's shadow, A's glow added; each put back.
  std::vector<std::string> destination;
  const std::string prefix = "SetRenderState(" + std::to_string(D3DRS_DESTBLEND) + ", 0x";
  for (const std::string& call : sys::gfx::TakeCallLog())
    if (call.starts_with(prefix)) destination.push_back(call.substr(prefix.size(), call.size() - prefix.size() - 1));
  EXPECT_EQ(destination, (std::vector<std::string>{"6", "3", "6", "2", "6", "3", "6", "2", "6"}));
}

// The memory menu: a legacy menu of the entries; a disabled one refuses
// ("se003"), a seen one is chosen ("se001") and the next update enters
// "_mecall" with it as "Result".
TEST_F(TitleScreen, TheMemoryMenuChoosesASeenPart) {
  MakeDevice(sys::gfx::Backend::Null);
  tt::screen_port_t port(nullptr);
  port.open_gallery_popup({{"one", 0, 0xFFFFFFFFu}, {"two", 8, 0xFF808080u}, {"three", 0, 0xFFFFFFFFu}});
  auto* menu = static_cast<CMenu*>(tt::screen().memory_menu);
  ASSERT_TRUE(menu && CMenu::IsLive(menu));
  ASSERT_EQ(menu->ItemCount(), 3);
  EXPECT_EQ(menu->GetItem(1).colour, 0xFF808080u);
  EXPECT_EQ(Send(sys::WM_LBUTTONDOWN, 10, 10), 1) << "the menu takes the input";
  EXPECT_EQ(menu->Notify(1, 1), 0);
  EXPECT_EQ(sounds, (std::vector<std::string>{"se003.ogg"}));
  EXPECT_EQ(varune::title::state().memory_chosen, -1);
  EXPECT_EQ(menu->Notify(1, 2), 1);
  EXPECT_FALSE(CMenu::IsLive(menu));
  EXPECT_EQ(varune::title::state().memory_chosen, 2);
  EXPECT_EQ(sounds.back(), "se001.ogg");
  process()->Update(1.0 / 60);
  EXPECT_EQ(varune::title::state().memory_chosen, -1);
  EXPECT_EQ(result(), 2);
  // Nine entries open nothing.
  port.open_gallery_popup(std::vector<varune::bind::TitlePort::popup_entry_t>(9));
  EXPECT_EQ(tt::screen().memory_menu, nullptr);
}

// The memory menu's lines are 1.2 message-font heights, it writes in the
// message font and has its own frame pictures (those that exist).
TEST_F(TitleScreen, TheMemoryMenuTakesTheMessageFontAndItsOwnFrame) {
  MakeDevice(sys::gfx::Backend::Null);
  for (const char* name : {"frame0", "frame1", "frame3"})
    rendertest::WritePng(root, std::string("program/bmp/") + name + ".png", 32, 32, rendertest::Solid(0xFF808080u));
  varune::story::font_desc_t font = varune::story::builtin_message_font();
  font.height = -30;
  varune::story::story().message_font = font;
  tt::screen_port_t port(nullptr);
  port.open_gallery_popup({{"one", 0, 0xFFFFFFFFu}, {"two", 0, 0xFFFFFFFFu}});
  varune::story::story().message_font.reset();
  auto* menu = static_cast<CMenu*>(tt::screen().memory_menu);
  ASSERT_TRUE(menu && CMenu::IsLive(menu));
  EXPECT_EQ(menu->itemHeight, 36);
  EXPECT_EQ(menu->fontDesc.logfont.lfHeight, -30);
  EXPECT_EQ(std::string(menu->fontDesc.logfont.lfFaceName), std::string(font.face()));
  const bool present[5] = {true, true, false, true, false};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(menu->frameTextures[i] != nullptr, present[i]) << i;
  tt::reset_memory_menu();
}

// The private message opens the main menu's first sub-menu of its first
// sub-menu at the pointer, centred, in dialog-box mode.
TEST_F(TitleScreen, TheUserMessageOpensTheMainMenusFirstPopup) {
  MakeDevice(sys::gfx::Backend::Null);
  sys::Menu* bar = sys::CreateMenu();
  sys::Menu* system = sys::CreatePopupMenu();
  sys::Menu* inner = sys::CreatePopupMenu();
  sys::AppendMenuW8(inner, sys::MF_STRING, 41002, "タイトルに戻る");
  sys::AppendMenuW8(system, sys::MF_POPUP, reinterpret_cast<std::uintptr_t>(inner), "ゲーム");
  sys::AppendMenuW8(system, sys::MF_STRING, 41003, "終了");
  sys::AppendMenuW8(bar, sys::MF_POPUP, reinterpret_cast<std::uintptr_t>(system), "システム");
  shell.menu = bar;
  std::vector<std::string> shown;
  sys::SetMenuPicker([&](sys::MenuSession& session) {
    shown.push_back((session.root() == inner ? std::string("inner") : std::string("other")) +
                    (session.centred() ? " centred" : "") + " after " + shell.calls.back());
    return sys::UINT{41002};
  });
  EXPECT_EQ(process()->HandleMessage(nullptr, sys::WM_USER, 0, 0), 0);
  sys::SetMenuPicker(nullptr);
  shell.menu = nullptr;
  EXPECT_EQ(shown, std::vector<std::string>{"inner centred after dialog on"});
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"dialog on", "dialog off"}));
  // A main menu without such a sub-menu opens nothing.
  sys::Menu* flat = sys::CreateMenu();
  sys::AppendMenuW8(flat, sys::MF_STRING, 41003, "終了");
  shell.menu = flat;
  int picks = 0;
  sys::SetMenuPicker([&](sys::MenuSession&) { return static_cast<sys::UINT>(++picks); });
  EXPECT_EQ(process()->HandleMessage(nullptr, sys::WM_USER, 0, 0), 0);
  sys::SetMenuPicker(nullptr);
  shell.menu = nullptr;
  EXPECT_EQ(picks, 0);
  sys::DestroyMenu(flat);
  sys::DestroyMenu(bar);
}

// Pad, stick and wheel over the title: each poll's input becomes the window
// messages that the keyboard cursor and the pointer handlers take.
class TitleInput : public TitleScreen {
 protected:
  void SetUp() override {
    TitleScreen::SetUp();
    DIApplication& in = input.app();
    in.xinput = std::make_unique<DIXInputRecord>();
    in.axis_min = -1000;
    in.axis_max = 1000;  // threshold 900
    in.repeat_delay = 0.5;
    in.repeat_interval = 0.1;
    wheel_ = varune::input_info::environment().wheel_enable;
  }
  void TearDown() override {
    varune::input_info::environment().wheel_enable = wheel_;
    input.app().xinput.reset();
    TitleScreen::TearDown();
  }
  // One poll with the stick at (x, y); the posted messages' names.
  std::vector<std::string> Poll(int x, int y, double dt = 0.2, double* scaled = nullptr) {
    input.step();
    input.app().pad_state.merged_x = x;
    input.app().pad_state.merged_y = y;
    posts.clear();
    const double out = tt::title_input(dt);
    if (scaled) *scaled = out;
    std::vector<std::string> names;
    for (const posted_t& p : posts) {
      if (p.message != sys::WM_KEYDOWN) {
        names.push_back("msg " + std::to_string(p.message));
        continue;
      }
      switch (p.wparam) {
        case sys::VK_LEFT: names.push_back("left"); break;
        case sys::VK_RIGHT: names.push_back("right"); break;
        case sys::VK_UP: names.push_back("up"); break;
        case sys::VK_DOWN: names.push_back("down"); break;
        case sys::VK_RETURN: names.push_back("return"); break;
        case sys::VK_ESCAPE: names.push_back("escape"); break;
        case sys::VK_PRIOR: names.push_back("prior"); break;
        case sys::VK_NEXT: names.push_back("next"); break;
        default: names.push_back("key " + std::to_string(p.wparam)); break;
      }
    }
    return names;
  }
  testsupport::fake_input_t input;
  bool wheel_ = false;
};

using names_t = std::vector<std::string>;

TEST_F(TitleInput, TheStickStepsThenRepeatsAfterTheDelayAtTheInterval) {
  MakeDevice(sys::gfx::Backend::Null);
  // Held down: a step, the 0.5 s delay (three polls of 0.2 s), then one
  // every interval.
  const names_t timeline[] = {{"down"}, {}, {}, {"down"}, {"down"}};
  for (const names_t& expected : timeline) EXPECT_EQ(Poll(0, 950), expected);
  // Let go and pushed again: the delay starts over.
  EXPECT_EQ(Poll(0, 0), names_t{});
  EXPECT_EQ(Poll(0, -950), names_t{"up"});
  EXPECT_EQ(Poll(0, -950), names_t{});
  // Inside the threshold nothing steps; of both axes the larger one wins.
  EXPECT_EQ(Poll(0, 0), names_t{});
  EXPECT_EQ(Poll(-899, 0), names_t{});
  EXPECT_EQ(Poll(-950, 920), names_t{"left"});
  EXPECT_EQ(Poll(0, 0), names_t{});
  EXPECT_EQ(Poll(0, 0), names_t{});
  EXPECT_EQ(Poll(930, 960), names_t{"down"});
  // Without a pad the stick is ignored.
  input.app().xinput.reset();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Poll(950, 0), names_t{}) << i;
}

TEST_F(TitleInput, TheWheelStepsOnceInEveryPollItMoves) {
  MakeDevice(sys::gfx::Backend::Null);
  varune::input_info::environment().wheel_enable = true;
  struct row_t {
    int delta;
    names_t expected;
  };
  const row_t rows[] = {{120, {"up"}}, {120, {"up"}}, {-240, {"down"}}, {0, {}}, {-120, {"down"}}};
  for (const row_t& r : rows) {
    input.wheel(r.delta);
    EXPECT_EQ(Poll(0, 0), r.expected) << r.delta;
  }
  varune::input_info::environment().wheel_enable = false;
  input.wheel(120);
  EXPECT_EQ(Poll(0, 0), names_t{});
}

TEST_F(TitleInput, PadButtonsAreKeysAndButtonTwoHurries) {
  MakeDevice(sys::gfx::Backend::Null);
  struct row_t {
    int button;
    names_t expected;
  };
  const row_t rows[] = {{0, {"return"}}, {3, {"return"}}, {1, {"escape"}}, {4, {"prior"}},
                        {6, {"prior"}},  {5, {"next"}},   {7, {"next"}}};
  for (const row_t& r : rows) {
    input.pad_button(r.button, true);
    double dt = 0;
    EXPECT_EQ(Poll(0, 0, 0.02, &dt), r.expected) << r.button;
    EXPECT_DOUBLE_EQ(dt, 0.02);
    // Held: no second message.
    EXPECT_EQ(Poll(0, 0), names_t{}) << r.button;
    input.pad_button(r.button, false);
  }
  // Button 2: Escape on its press, ten times the time while it is held.
  input.pad_button(2, true);
  double dt = 0;
  EXPECT_EQ(Poll(0, 0, 0.02, &dt), names_t{"escape"});
  EXPECT_DOUBLE_EQ(dt, 0.2);
  EXPECT_EQ(Poll(0, 0, 0.02, &dt), names_t{});
  EXPECT_DOUBLE_EQ(dt, 0.2);
  input.pad_button(2, false);
  EXPECT_EQ(Poll(0, 0, 0.02, &dt), names_t{});
  EXPECT_DOUBLE_EQ(dt, 0.02);
  // Mouse buttons: left and right as clicks, the side buttons page.
  input.mouse_button(3, true);
  EXPECT_EQ(Poll(0, 0), names_t{"prior"});
  input.mouse_button(3, false);
  input.mouse_button(0, true);
  EXPECT_EQ(Poll(0, 0), names_t{"msg " + std::to_string(sys::WM_LBUTTONDOWN)});
  input.mouse_button(0, false);
  EXPECT_EQ(Poll(0, 0), names_t{"msg " + std::to_string(sys::WM_LBUTTONUP)});
}

// A title made (or woken by ActiveMouse) in a frame whose script step took
// long: a click made meanwhile reaches it only after that frame, as the
// window's button messages and as the next polls' button states. It
// chooses nothing; the next click does.
TEST_F(TitleInput, AClickMadeWhileTheTitleWasMadeIsNotTaken) {
  MakeDevice(sys::gfx::Backend::Null);
  TwoItems();
  const auto frame = [this] {
    input.step();
    ++input.app().poll_count;
    posts.clear();
    tt::title_input(1.0 / 60);
    for (const posted_t& p : posts) process()->HandleMessage(nullptr, p.message, p.wparam, p.lparam);
  };
  const auto click = [&](bool queued) {
    px = 250, py = 320;  // on A
    if (queued) {
      process()->HandleMessage(nullptr, sys::WM_LBUTTONDOWN, 0, 0);
      process()->HandleMessage(nullptr, sys::WM_LBUTTONUP, 0, 0);
    }
    input.mouse_button(0, true);
    frame();
    input.mouse_button(0, false);
    frame();
  };
  struct row_t {
    const char* name;
    std::function<void()> make;
  };
  const row_t rows[] = {{"a new title", [] { tt::screen_port_t(nullptr).create_title_process(); }},
                        {"ActiveMouse", [] { tt::screen_port_t(nullptr).activate_title_process(); }}};
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    tt::screen().input_lock = false;
    for (std::int32_t& i : varune::title::state().data->selection) i = -1;
    varune::story::variables().script.set_int("Result", -1);
    frame();
    // The frame that makes the title runs its update at once.
    r.make();
    tt::title_input(0);
    click(true);
    EXPECT_EQ(selection(tt::kChosen), -1);
    EXPECT_EQ(result(), -1);
    click(true);
    EXPECT_EQ(selection(tt::kChosen), 1);
    EXPECT_EQ(result(), 5);
  }
}

// Two quick clicks made while the title was being made: the window's
// messages came all at once, and the device keeps the second click's
// button states queued for the polls after the first click's. Neither
// click chooses; the lock lasts until the queue is empty.
TEST_F(TitleInput, ClicksStillQueuedWhenTheFirstIsLetGoAreNotTakenEither) {
  MakeDevice(sys::gfx::Backend::Null);
  TwoItems();
  DIApplication& in = input.app();
  const std::array<std::uint8_t, 8> down{0x80}, up{};
  // One poll: the next queued state when there is one.
  const auto frame = [&](bool left) {
    input.mouse_button(0, left);
    input.step();
    ++in.poll_count;
    if (!in.mouse_queue.empty()) in.mouse_queue.pop_front();
    posts.clear();
    tt::title_input(1.0 / 60);
    for (const posted_t& p : posts) process()->HandleMessage(nullptr, p.message, p.wparam, p.lparam);
  };
  varune::story::variables().script.set_int("Result", -1);
  frame(false);
  tt::screen_port_t(nullptr).create_title_process();
  tt::title_input(0);
  px = 250, py = 320;  // on A
  for (int i = 0; i < 2; ++i) {
    process()->HandleMessage(nullptr, sys::WM_LBUTTONDOWN, 0, 0);
    process()->HandleMessage(nullptr, sys::WM_LBUTTONUP, 0, 0);
  }
  in.mouse_queue = {down, up, down, up};
  for (const bool left : {true, false, true, false}) frame(left);
  EXPECT_TRUE(in.mouse_queue.empty());
  EXPECT_EQ(selection(tt::kChosen), -1);
  EXPECT_EQ(result(), -1);
  frame(true);
  frame(false);
  EXPECT_EQ(selection(tt::kChosen), 1) << "a click once the queue is empty";
  EXPECT_EQ(result(), 5);
}

}  // namespace VARUNE_TEST_NS
