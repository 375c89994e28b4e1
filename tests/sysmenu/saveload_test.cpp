// The save and load screens and the system menu: layout, pages and
// newest saves, cells, keys and filters, switching, choosing a slot, the
// system menu's items and messages, and the drawing (device call order and
// a golden picture from the OpenGL device).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "data/game_record.h"
#include "data/save_file.h"
#include "data/saveload.h"
#include "data/thumbnail.h"
#include "platform/file_path.h"
#include "platform/program_info.h"
#include "platform/shell_settings.h"
#include "render/font.h"
#include "render/glyph_raster.h"
#include "script/story_state.h"
#include "sys/codepage.h"
#include "sys/image.h"
#include "sys/main_window.h"
#include "sysmenu/flows.h"
#include "sysmenu/message_box.h"
#include "sysmenu/saveload.h"
#include "sysmenu/title_port.h"
#include "tests/render/render_files.h"
#include "widget/font_maker.h"
#include "widget/menu2/skins.h"
#include "tests/support/golden_image.h"
#include "tests/sys/scoped_env.h"
#include "tests/sysmenu/sysmenu_fixture.h"
#include "vlib/input_info.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

using namespace sysmenutest;
namespace sm = varune::sysmenu;
namespace data = varune::data;

std::string U8(const std::string& cp932) { return sys::Cp932ToUtf8(cp932); }

TEST(SaveLoadLayout, ValuesAtTwoScreenSizes) {
  struct row_t {
    int w, h, pages;
    int frame_left, frame_top, frame_w, frame_h, header, cell_w, cell_h, grid_y, tab_w, thumb_w, thumb_h;
    float tab_x, tab_y, margin;
    std::array<int, 4> fonts;  // r(15P), r(16P), r(18P), r(22P)
  };
  const row_t rows[] = {
      {1280, 720, 10, 255, 85, 900, 580, 30, 450, 110, 115, 82, 166, 94, 330, 80, 8, {19, 20, 23, 28}},
      {1280, 720, 12, 255, 85, 900, 580, 30, 450, 110, 115, 68, 166, 94, 330, 80, 8, {19, 20, 23, 28}},
      {1920, 1080, 10, 382, 128, 1350, 870, 45, 675, 165, 173, 123, 249, 140, 495, 120.5f, 12.5f, {28, 30, 34, 41}},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(std::to_string(r.w) + " pages " + std::to_string(r.pages));
    const sm::saveload_layout_t l = sm::saveload_layout(r.w, r.h, 0, 0, r.pages);
    EXPECT_EQ(l.frame_left, r.frame_left);
    EXPECT_EQ(l.frame_top, r.frame_top);
    EXPECT_EQ(l.frame_width, r.frame_w);
    EXPECT_EQ(l.frame_height, r.frame_h);
    EXPECT_EQ(l.header_height, r.header);
    EXPECT_EQ(l.cell_width, r.cell_w);
    EXPECT_EQ(l.cell_height, r.cell_h);
    EXPECT_EQ(l.grid_x, r.frame_left);
    EXPECT_EQ(l.grid_y, r.grid_y);
    EXPECT_EQ(l.tab_width, r.tab_w);
    EXPECT_EQ(l.thumb_width, r.thumb_w);
    EXPECT_EQ(l.thumb_height, r.thumb_h);
    EXPECT_FLOAT_EQ(l.tab_x, r.tab_x);
    EXPECT_FLOAT_EQ(l.tab_y, r.tab_y);
    EXPECT_FLOAT_EQ(l.margin, r.margin);
    EXPECT_EQ((std::array<int, 4>{l.font_grid, l.font_frame, l.font_side, l.font_prompt}), r.fonts);
  }
  // The side menu's x from the CP932 length 6 of "ロード" (9 UTF-8 bytes
  // would give 72).
  EXPECT_EQ(sm::saveload_layout(1280, 720, 0, 0, 10).side_x, 107);
  // The letterbox moves everything.
  const sm::saveload_layout_t boxed = sm::saveload_layout(1280, 800, 0, 40, 12);
  EXPECT_EQ(boxed.frame_top, 125);
  EXPECT_FLOAT_EQ(boxed.title_y, 60);
}

TEST(SaveLoadPages, NewestSaveChoosesTheOpeningPage) {
  struct row_t {
    const char* name;
    std::map<int, std::uint64_t> saves;  // slot: time
    int newest, newest_auto, load_page, save_page;
  };
  const row_t rows[] = {
      {"no saves", {}, -1, -1, 0, 0},
      {"newest 57", {{3, 10}, {57, 30}, {12, 20}}, 57, -1, 5, 5},
      {"only the quick slot", {{0, 99}}, -1, -1, 0, 0},
      {"interrupt newest", {{4, 10}, {110, 20}, {103, 5}}, 110, 103, 11, 9},
      {"interrupt older", {{4, 30}, {110, 20}}, 4, -1, 0, 0},
      {"equal times keep the earlier", {{21, 7}, {35, 7}, {101, 3}, {102, 3}}, 21, 101, 2, 2},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<data::save_slot_t> table(data::kSlotCount);
    for (const auto& [slot, t] : r.saves) {
      table[slot].present = 1;
      table[slot].saved_at = t;
    }
    const sm::newest_t n = sm::find_newest(table);
    EXPECT_EQ(n.slot, r.newest);
    EXPECT_EQ(n.auto_slot, r.newest_auto);
    EXPECT_EQ(sm::opening_page(-1, n.page, 12), r.load_page);
    EXPECT_EQ(sm::opening_page(-1, n.page, 10), r.save_page);
  }
  // A page given by a switch wins while below 12.
  EXPECT_EQ(sm::opening_page(3, 7, 12), 3);
  EXPECT_EQ(sm::opening_page(12, 7, 12), 7);
}

TEST(SaveLoadText, MemoIsCutAtACharacterBoundaryAndDatesAreLocal) {
  // Ten pixels a byte: a double-byte character is 20 wide.
  auto width = [](const std::string& s) { return static_cast<int>(s.size()) * 10; };
  const std::string kana = sys::Utf8ToCp932("あいう");  // 6 bytes
  EXPECT_EQ(sm::fit_line("ab" + kana, 70, width), "ab" + kana.substr(0, 4));
  EXPECT_EQ(sm::fit_line("ab" + kana, 50, width), "ab" + kana.substr(0, 2));
  EXPECT_EQ(sm::fit_line("ab" + kana, 80, width), "ab" + kana);
  EXPECT_EQ(sm::fit_line(kana, 10, width), "");
  // A trail byte that looks like a lead byte ("ー" is 81 5B; "\x81\x81" is
  // "＝") stays with its lead.
  const std::string tricky = "\x81\x81\x81\x81";
  EXPECT_EQ(sm::fit_line(tricky, 30, width), "\x81\x81");

  testsupport::ScopedEnv tz{"TZ", "JST-9"};
  // 2024-03-05 06:07:08 UTC as a FILETIME.
  const std::uint64_t ft = (1709618828ull + 11644473600ull) * 10000000ull;
  EXPECT_EQ(sm::slot_date_text(ft), "2024/03/05 15:07:08");
  testsupport::ScopedEnv utc{"TZ", "UTC0"};
  EXPECT_EQ(sm::slot_date_text(ft), "2024/03/05 6:07:08");
}

TEST(SaveLoadText, ASlotNumberHasThreeDigitsAtLeastAndIsNeverCut) {
  const struct {
    int slot;
    const char* text;
  } cases[] = {{0, "001"}, {12, "013"}, {998, "999"}, {999, "1000"}, {-1, "000"}, {2147483646, "2147483647"},
               {2147483647, "2147483648"}, {-2147483647 - 1, "-2147483647"}};
  for (const auto& c : cases) EXPECT_EQ(sm::slot_number_text(c.slot), c.text) << c.slot;
}

// Slots held in the table as the save files would give them; flows go to a
// recording service.
class recording_saves_t : public sm::save_service_t {
 public:
  int save(std::uint32_t command) override {
    log.push_back("save " + std::to_string(command));
    return code;
  }
  int load(std::uint32_t command) override {
    log.push_back("load " + std::to_string(command));
    return code;
  }
  std::optional<std::string> slot_title(int slot) override {
    if (slot < 0 || slot >= data::kSlotCount || !data::slot_table()[slot].present) return std::nullopt;
    return std::string(data::slot_table()[slot].header.title);
  }
  std::string state_title() override { return "state"; }
  // The file operations change the table as the save folder would.
  bool copy_slot(int target, int source) override {
    log.push_back("copy " + std::to_string(target) + " " + std::to_string(source));
    if (fail || source >= data::kInterruptSlot || target >= data::kFirstAutoSlot) return false;
    data::slot_table()[target] = data::slot_table()[source];
    return true;
  }
  bool exchange_slots(int target, int source) override {
    log.push_back("exchange " + std::to_string(target) + " " + std::to_string(source));
    if (fail || source >= data::kFirstAutoSlot || target >= data::kFirstAutoSlot) return false;
    std::swap(data::slot_table()[target], data::slot_table()[source]);
    return true;
  }
  bool delete_slot(int slot) override {
    log.push_back("delete " + std::to_string(slot));
    if (fail || slot >= data::kFirstAutoSlot) return false;
    data::slot_table()[slot].present = 0;
    return true;
  }
  // The table stays as the test made it.
  void reread_slots() override { ++rereads; }
  std::vector<std::string> log;
  int rereads = 0;
  int code = 0;
  bool fail = false;
};

class SaveLoadScreen : public MenuLayerTest {
 protected:
  void SetUp() override {
    MenuLayerTest::SetUp();
    GdiplusInit();
    InstallFilePathTables();
    sm::install_save_service(&saves);
    data::load_slot_headers(true);  // an empty save folder
    for (auto& s : data::slot_table()) s = data::save_slot_t{};
    auto& flags = varune::story::story().system_flags;
    std::copy(std::begin(flags), std::end(flags), saved_flags);
    flags[0] = 1, flags[1] = 0, flags[2] = 1;
    sys::ResetMessageQueue();
  }
  void TearDown() override {
    sm::close_all_menus();
    auto& flags = varune::story::story().system_flags;
    std::copy(std::begin(saved_flags), std::end(saved_flags), flags);
    data::clear_slot_table();
    sm::install_save_service(nullptr);
    ReleaseAllFonts();
    GdiplusTerm();
    MenuLayerTest::TearDown();
  }
  void Save(int slot, std::uint64_t time, const char* title_utf8) {
    data::save_slot_t& s = data::slot_table()[slot];
    s.present = 1;
    s.saved_at = time;
    s.header.marker = data::kSaveMarker;
    data::set_header_text(s.header.title, sizeof s.header.title, sys::Utf8ToCp932(title_utf8).c_str());
  }
  template <class T>
  std::shared_ptr<T> Screen() {
    for (const auto& m : sm::menu_stack())
      if (auto s = std::dynamic_pointer_cast<T>(m)) return s;
    return nullptr;
  }
  std::vector<std::string> Tabs(sm::save_load_menu_t& s) {
    std::vector<std::string> tabs;
    for (int t = 0; t < s.menu().ColumnCount(); ++t) tabs.push_back(U8(s.menu().GetItemAt(t, 0)->text));
    return tabs;
  }
  std::vector<std::string> Posted() {
    std::vector<std::string> out;
    sys::MSG msg{};
    while (sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE))
      out.push_back(std::to_string(msg.message) + " " + std::to_string(msg.wParam));
    return out;
  }
  // Presses a key for one frame of the host, then lets it go.
  void Key(int code) {
    input.key(code, true);
    Frame();
    input.key(code, false);
    Frame();
  }

  recording_saves_t saves;
  std::int32_t saved_flags[26] = {};
  testsupport::ScopedEnv user{"VARUNE_USER_DIR", (root.path() / "documents").string()};
};

class SaveLoadScreenNull : public SaveLoadScreen {
 protected:
  void SetUp() override {
    SaveLoadScreen::SetUp();
    MakeDevice(sys::gfx::Backend::Null);
  }
};

TEST_F(SaveLoadScreenNull, TabsPagesAndCellsOfBothScreens) {
  Save(0, 50, "quick");
  Save(3, 10, "three");
  Save(57, 30, "newest");
  Save(105, 40, "auto");
  ASSERT_TRUE(sm::open_load_menu(false));
  auto load = Screen<sm::load_menu_t>();
  ASSERT_TRUE(load);
  EXPECT_EQ(Tabs(*load), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "Auto", "中断"}));
  EXPECT_EQ(load->current_page(), 5);
  EXPECT_EQ(load->newest_slot(), 57);
  EXPECT_EQ(load->newest_auto_slot(), 105);
  EXPECT_EQ(load->menu().GetItemAt(5, 0)->colour[0], 0xFF7FF4FFu);
  EXPECT_EQ(load->menu().GetItemAt(0, 0)->colour[0], 0xFFFFFFFFu);
  const auto& c57 = load->cells().at(57);
  EXPECT_EQ(c57.texts[0].text, "058");
  EXPECT_EQ(U8(c57.texts[1].text), "newest");
  EXPECT_EQ(c57.texts[4].text, "New");  // no "new" picture
  EXPECT_TRUE(c57.enabled);
  EXPECT_FALSE(load->cells().at(50).enabled);  // empty: nothing to load
  // Page 6's grid: slots 50-54 down the left column, 55-59 the right.
  menu2::CMenu2* grid = load->page_grid(5);
  ASSERT_NE(grid, nullptr);
  auto slot_at = [&](int c, int r) {
    return static_cast<const sm::save_slot_cell_t*>(grid->GetItemAt(c, r)->GetUserPointer())->slot;
  };
  EXPECT_EQ(slot_at(0, 0), 50);
  EXPECT_EQ(slot_at(0, 4), 54);
  EXPECT_EQ(slot_at(1, 2), 57);
  EXPECT_EQ(grid->GetItemAt(0, 0)->flags & 0x10u, 0x10u);

  load->show_page(0);
  EXPECT_EQ(load->cells().at(0).texts[4].text, "Quick");
  EXPECT_TRUE(load->cells().at(0).enabled);
  EXPECT_EQ(load->cells().at(3).texts[4].text, "");
  load->show_page(11);
  for (int slot = 111; slot < 120; ++slot) {
    const auto& c = load->cells().at(slot);
    EXPECT_EQ(c.texts[0].text, std::to_string(slot + 1));
    EXPECT_EQ(U8(c.texts[1].text), "データ無し");
    EXPECT_FALSE(c.enabled);
  }
  EXPECT_EQ(load->cells().at(110).texts[0].text, "111");
  load->show_page(10);
  EXPECT_TRUE(load->cells().at(105).enabled);
  EXPECT_EQ(load->cells().at(105).texts[4].text, "New");
  sm::close_all_menus();

  ASSERT_TRUE(sm::open_save_menu(false, false));
  auto save = Screen<sm::save_menu_t>();
  ASSERT_TRUE(save);
  EXPECT_EQ(Tabs(*save).size(), 10u);
  EXPECT_EQ(save->layout().tab_width, 82);
  EXPECT_TRUE(save->cells().at(50).enabled);  // every normal slot, empty too
  save->show_page(9);
  EXPECT_TRUE(save->cells().at(99).enabled);
  save->show_page(10);  // no such page on the save screen
  EXPECT_EQ(save->current_page(), 9);
}

TEST_F(SaveLoadScreenNull, KeysWheelAndFiltersTurnPages) {
  Save(57, 30, "newest");
  ASSERT_TRUE(sm::open_load_menu(false));
  auto s = Screen<sm::load_menu_t>();
  ASSERT_TRUE(s);
  Frame();  // keys held at the opening count only once released
  struct key_t {
    int key;
    int page;
  };
  for (const key_t& k : {key_t{2, 0}, key_t{11, 9}, key_t{12, 10}, key_t{10, 8}}) {
    SCOPED_TRACE(k.key);
    sounds.clear();
    Key(k.key);
    EXPECT_EQ(s->current_page(), k.page);
    EXPECT_EQ(sounds, std::vector<std::string>{"se001.ogg"});
  }
  // Left in column 0 of page "1" goes to the last page; held, it does not.
  s->show_page(0);
  menu2::CMenu2& first = *s->page_grid(0);
  first.SetCursor({0, 2}, false);
  EXPECT_EQ(s->filter_page(first, menu2::Input_Left, true, true), -1);
  EXPECT_EQ(s->current_page(), 0);
  EXPECT_EQ(s->filter_page(first, menu2::Input_Left, false, true), -1);
  EXPECT_EQ(s->current_page(), 11);
  EXPECT_EQ(s->page_grid(11)->GetCursor(), (menu2::Cell{1, 2}));
  // The wheel stops at the ends.
  EXPECT_EQ(s->filter_page(*s->page_grid(11), menu2::Input_WheelDown, false, true), -1);
  EXPECT_EQ(s->current_page(), 11);
  EXPECT_EQ(s->filter_page(*s->page_grid(11), menu2::Input_WheelUp, false, true), -1);
  EXPECT_EQ(s->current_page(), 10);
  // Up in row 0 focuses the tabs; other codes go to the toolkit.
  menu2::CMenu2& grid = *s->page_grid(10);
  grid.SetCursor({0, 0}, false);
  EXPECT_EQ(s->filter_page(grid, menu2::Input_Up, false, true), -1);
  EXPECT_TRUE(s->menu().IsFront());
  EXPECT_EQ(s->menu().GetCursor(), (menu2::Cell{10, 0}));
  grid.SetCursor({0, 2}, false);
  EXPECT_EQ(s->filter_page(grid, menu2::Input_Up, false, true), menu2::Input_None);
  // 18 cycles side menu -> grid -> command menu; 17 back.
  s->side_menu()->BringToFront();
  s->filter_side(menu2::Input_NextTab, false, true);
  EXPECT_TRUE(grid.IsFront());
  s->filter_page(grid, menu2::Input_NextTab, false, true);
  EXPECT_TRUE(s->command_menu()->IsFront());
  s->filter_command(menu2::Input_NextTab, false, true);
  EXPECT_TRUE(s->side_menu()->IsFront());
  s->filter_side(menu2::Input_PrevTab, false, true);
  EXPECT_TRUE(s->command_menu()->IsFront());
}

TEST_F(SaveLoadScreenNull, SaveScreenKeysStopAtItsTenPages) {
  ASSERT_TRUE(sm::open_save_menu(false, false));
  auto s = Screen<sm::save_menu_t>();
  Frame();
  Key(12);  // "-": the auto page is the load screen's
  EXPECT_EQ(s->current_page(), 0);
  Key(11);
  EXPECT_EQ(s->current_page(), 9);
}

TEST_F(SaveLoadScreenNull, SwitchingKeepsPageAndCellOrRefuses) {
  Save(57, 30, "newest");
  varune::story::story().system_flags[1] = 1;
  ASSERT_TRUE(sm::open_system_menu());
  auto menu = Screen<sm::system_menu_t>();
  const menu2::Cell load_row{0, 1};
  menu->on_select(menu->menu(), true, &load_row);
  auto load = Screen<sm::load_menu_t>();
  ASSERT_TRUE(load);
  EXPECT_TRUE(load->switch_enabled());
  load->page_grid(5)->SetCursor({1, 3}, false);
  sounds.clear();
  ASSERT_TRUE(load->switch_mode(1));
  EXPECT_FALSE(Screen<sm::load_menu_t>());
  auto save = Screen<sm::save_menu_t>();
  ASSERT_TRUE(save);
  EXPECT_EQ(save->current_page(), 5);
  EXPECT_EQ(save->page_grid(5)->GetCursor(), (menu2::Cell{1, 3}));
  EXPECT_TRUE(save->side_menu()->IsFront());
  EXPECT_TRUE(save->system_group());
  EXPECT_EQ(sounds, std::vector<std::string>{"se001.ogg"});
  sm::close_all_menus();

  // A switch-forced save screen with loading forbidden: a notice, no switch.
  varune::story::story().system_flags[0] = 0;
  ASSERT_TRUE(sm::open_save_menu(true, true));
  save = Screen<sm::save_menu_t>();
  EXPECT_TRUE(save->switch_enabled());
  sounds.clear();
  EXPECT_FALSE(save->switch_mode(0));
  auto box = std::dynamic_pointer_cast<sm::messagebox_t>(sm::menu_stack().front());
  ASSERT_TRUE(box);
  EXPECT_EQ(U8(box->menu().GetItemAt(0, 0)->text), "ロード禁止です。");
  EXPECT_EQ(sounds, std::vector<std::string>{"se001.ogg"});
  EXPECT_TRUE(Screen<sm::save_menu_t>());
  sm::close_all_menus();
  // With loading allowed the forced screen goes to the load screen, which
  // keeps the switch on (its セーブ entry white and selectable) and comes
  // back.
  varune::story::story().system_flags[0] = 1;
  ASSERT_TRUE(sm::open_save_menu(true, true));
  ASSERT_TRUE(Screen<sm::save_menu_t>()->switch_mode(0));
  load = Screen<sm::load_menu_t>();
  ASSERT_TRUE(load);
  EXPECT_FALSE(load->system_group());
  EXPECT_TRUE(load->switch_enabled());
  const menu2::CMenu2Item* save_entry = load->side_menu()->GetItemAt(0, 0);
  EXPECT_EQ(save_entry->colour[0], 0xFFFFFFFFu);
  EXPECT_EQ(save_entry->flags & 0x10u, 0u);
  ASSERT_TRUE(load->switch_mode(1));
  save = Screen<sm::save_menu_t>();
  ASSERT_TRUE(save);
  EXPECT_TRUE(save->switch_enabled());
  sm::close_all_menus();
  varune::story::story().system_flags[0] = 0;
  // Without the option (and loading forbidden) the load entry is grey and
  // not selectable.
  ASSERT_TRUE(sm::open_save_menu(false, false));
  save = Screen<sm::save_menu_t>();
  EXPECT_FALSE(save->switch_enabled());
  EXPECT_EQ(save->side_menu()->GetItemAt(0, 1)->colour[0], 0xFF808080u);
  EXPECT_EQ(save->side_menu()->GetItemAt(0, 0)->colour[0], 0xFF7FF4FFu);
  EXPECT_EQ(save->side_menu()->GetCursor().row, 2);
}

TEST_F(SaveLoadScreenNull, ChoosingASlotSavesOrLoadsThenCloses) {
  Save(3, 10, "three");
  varune::story::story().system_flags[1] = 1;
  ASSERT_TRUE(sm::open_system_menu());
  auto menu = Screen<sm::system_menu_t>();
  menu2::Cell save_row{0, 0};
  menu->on_select(menu->menu(), true, &save_row);
  auto save = Screen<sm::save_menu_t>();
  ASSERT_TRUE(save);
  // Slot 5 is empty: saved without a question, screen and menu close, the
  // notice stays.
  const menu2::Cell c5{1, 0};
  save->on_page_decide(true, &c5);
  EXPECT_EQ(saves.log, std::vector<std::string>{"save 40405"});
  EXPECT_FALSE(Screen<sm::save_menu_t>());
  EXPECT_FALSE(Screen<sm::system_menu_t>());
  ASSERT_EQ(sm::menu_stack().size(), 1u);
  sm::close_all_menus();

  // A failed save keeps the screen and clears its pending slot.
  saves.log.clear();
  saves.code = 2;
  ASSERT_TRUE(sm::open_save_menu(false, false));
  save = Screen<sm::save_menu_t>();
  save->on_page_decide(true, &c5);
  EXPECT_EQ(saves.log, std::vector<std::string>{"save 40405"});
  EXPECT_TRUE(Screen<sm::save_menu_t>());
  EXPECT_EQ(save->pending_slot(), -1);
  sm::close_all_menus();

  // Loading asks first; a load that closes every menu before its completion
  // leaves the screen's weak reference empty.
  saves.code = 0;
  saves.log.clear();
  ASSERT_TRUE(sm::open_load_menu(false));
  auto load = Screen<sm::load_menu_t>();
  const menu2::Cell c3{0, 3};
  load->on_page_decide(true, &c3);
  auto question = std::dynamic_pointer_cast<sm::messagebox_t>(sm::menu_stack().front());
  ASSERT_TRUE(question);
  load.reset();
  sm::close_all_menus();
  question->finish(6);
  EXPECT_EQ(saves.log, std::vector<std::string>{"load 40203"});
  EXPECT_FALSE(Screen<sm::load_menu_t>());
}

TEST_F(SaveLoadScreenNull, CancelClosesTheScreenAndNothingElse) {
  ASSERT_TRUE(sm::open_system_menu());
  auto menu = Screen<sm::system_menu_t>();
  menu2::Cell load_row{0, 1};
  menu->on_select(menu->menu(), true, &load_row);
  auto load = Screen<sm::load_menu_t>();
  ASSERT_TRUE(load);
  sounds.clear();
  load->page_grid(load->current_page())->Report(false, nullptr, false);
  EXPECT_EQ(sounds, std::vector<std::string>{"se002.ogg"});
  EXPECT_FALSE(Screen<sm::load_menu_t>());
  EXPECT_TRUE(Screen<sm::system_menu_t>());
}

TEST_F(SaveLoadScreenNull, SystemMenuItemsFollowTheFlagsAndScreens) {
  struct row_t {
    const char* name;
    std::int32_t flags[3];
    std::vector<std::uint32_t> colours;
  };
  const std::uint32_t W = 0xFFFFFFFFu, G = 0xFF808080u;
  const row_t rows[] = {
      {"initial", {1, 0, 1}, {G, W, W, W, W, W, W}},
      {"saving on", {1, 1, 1}, {W, W, W, W, W, W, W}},
      {"nothing allowed", {0, 0, 0}, {G, G, W, W, G, W, W}},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    auto& flags = varune::story::story().system_flags;
    std::copy(std::begin(r.flags), std::end(r.flags), flags);
    ASSERT_TRUE(sm::open_system_menu());
    auto menu = Screen<sm::system_menu_t>();
    std::vector<std::uint32_t> colours;
    for (int row = 0; row < menu->menu().GetColumnCellCount(); ++row)
      colours.push_back(menu->menu().GetItemAt(0, row)->colour[0]);
    EXPECT_EQ(colours, r.colours);
    EXPECT_EQ(U8(menu->menu().GetItemAt(0, 2)->text), "フルスクリーンにする");
    sounds.clear();
    menu2::Cell first{0, 0};
    menu->on_select(menu->menu(), true, &first);
    if (r.colours[0] == G) {
      EXPECT_EQ(sounds, std::vector<std::string>{"se003.ogg"});
      EXPECT_FALSE(Screen<sm::save_menu_t>());
    } else {
      auto save = Screen<sm::save_menu_t>();
      ASSERT_TRUE(save);
      EXPECT_EQ(sm::menu_stack().front(), save);
      EXPECT_FALSE(sm::system_menu_allowed());
      // A second menu now greys both screens.
      sm::close_all_menus();
      ASSERT_TRUE(sm::open_save_menu(false, false));
      ASSERT_TRUE(sm::open_system_menu());
      auto again = Screen<sm::system_menu_t>();
      EXPECT_EQ(again->menu().GetItemAt(0, 0)->colour[0], G);
      EXPECT_EQ(again->menu().GetItemAt(0, 1)->colour[0], G);
    }
    sm::close_all_menus();
  }
}

TEST_F(SaveLoadScreenNull, SystemMenuCommandsAndMessages) {
  WindowMode = true;
  ASSERT_TRUE(sm::toggle_system_menu());
  auto menu = Screen<sm::system_menu_t>();
  ASSERT_TRUE(menu);
  EXPECT_TRUE(sm::system_menu_allowed());
  const sys::HWND w = sys::MainWindow();
  // The screen mode: 41004 posted, the menu hears it, posts 1109.
  menu2::Cell screen{0, 2};
  menu->on_select(menu->menu(), true, &screen);
  EXPECT_EQ(Posted(), std::vector<std::string>{"273 41004"});
  EXPECT_TRUE(sm::toplevel_t::current()->dispatch(w, sys::WM_COMMAND, 41004, 0));
  EXPECT_EQ(Posted(), std::vector<std::string>{"1109 0"});
  WindowMode = false;
  EXPECT_TRUE(sm::toplevel_t::current()->dispatch(w, 1109, 0, 0));
  EXPECT_EQ(U8(menu->menu().GetItemAt(0, 2)->text), "ウィンドウ表示にする");
  EXPECT_EQ(menu->menu().size[0], menu2::CMenu2::kAuto);
  WindowMode = true;
  // 41012 with the menu open closes every menu, re-posts the pointer and
  // the command, and is consumed.
  EXPECT_FALSE(sm::toplevel_t::current()->dispatch(w, sys::WM_COMMAND, 41012, 0));
  EXPECT_TRUE(sm::menu_stack().empty());
  const std::vector<std::string> posted = Posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].substr(0, 4), "512 ");
  EXPECT_EQ(posted[1], "273 41012");
  // Title, quit, back and settings.
  struct row_t {
    int row;
    std::vector<std::string> posted;
    std::vector<std::string> sounds;
    bool open_after;
  };
  const row_t rows[] = {
      {4, {"273 41002"}, {}, true},
      {5, {"16 0"}, {}, true},
      {6, {}, {"se002.ogg"}, false},
      {3, {"273 41012"}, {"se001.ogg"}, false},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.row);
    ASSERT_TRUE(sm::open_system_menu());
    menu = Screen<sm::system_menu_t>();
    sounds.clear();
    menu2::Cell c{0, r.row};
    menu->on_select(menu->menu(), true, &c);
    EXPECT_EQ(Posted(), r.posted);
    EXPECT_EQ(sounds, r.sounds);
    EXPECT_EQ(sm::system_menu_is_open(), r.open_after);
    sm::close_all_menus();
  }
  // F6 again closes it; a group box above the menu blocks the toggle.
  ASSERT_TRUE(sm::toggle_system_menu());
  EXPECT_FALSE(sm::toggle_system_menu() && sm::system_menu_is_open());
  EXPECT_FALSE(sm::system_menu_is_open());
  ASSERT_TRUE(sm::open_system_menu());
  Box("box", 0, true);
  EXPECT_FALSE(sm::system_menu_allowed());
  sm::close_all_menus();
  Quitting = 1;
  EXPECT_FALSE(sm::system_menu_allowed());
  Quitting = 0;
}

TEST_F(SaveLoadScreenNull, TitlePortOpensGroupScreensForTheCampAndOwnOnesForScripts) {
  // The port it wraps keeps the title: a fresh table's stub.
  const varune::bind::ScriptPorts previous = varune::bind::install_script_ports({});
  const varune::bind::ScriptPorts ports = sm::with_title_port(varune::bind::script_ports());
  varune::bind::TitlePort& title = *ports.title;
  // The camp (source 0): a screen of the system-menu group.
  ASSERT_TRUE(title.open_save_menu(0, false));
  auto save = Screen<sm::save_menu_t>();
  ASSERT_TRUE(save);
  EXPECT_TRUE(save->system_group());
  EXPECT_FALSE(sm::save_load_menu_is_active());
  sm::close_all_menus();
  // A script (source 1): a screen of its own; while it is open no other
  // opens.
  ASSERT_TRUE(title.open_load_menu(1));
  EXPECT_FALSE(Screen<sm::load_menu_t>()->system_group());
  EXPECT_TRUE(sm::save_load_menu_is_active());
  EXPECT_FALSE(title.open_save_menu(1, true));
  EXPECT_FALSE(title.open_load_menu(0));
  sm::close_all_menus();
  // Everything else goes to the wrapped port.
  title.create_title_process();
  EXPECT_TRUE(title.has_title_process());
  title.release_title_process();
  EXPECT_FALSE(title.has_title_process());
  varune::bind::install_script_ports(previous);
}

// Drawing: a disabled auto cell over the white empty thumbnail, the device
// calls of one cell, and the whole load screen against its golden picture.
class SaveLoadPixels : public SaveLoadScreen {
 protected:
  void SetUp() override {
    SaveLoadScreen::SetUp();
    rendertest::WritePng(root, "program/bmp/thumbnail_empty.png", 64, 36, rendertest::Solid(0xFFFFFFFFu));
  }
  // The demo's frame skin and the screens' pictures.
  void DemoPictures() {
    const std::filesystem::path demo = testsupport::source_path("") / "../demo/src/pak/bmp";
    for (const char* name : {"frame0", "frame1", "frame2", "frame3", "frame4", "frame5", "new", "quick", "load",
                             "save", "bin"}) {
      std::filesystem::copy_file(demo / (std::string(name) + ".png"),
                                 root.path() / "program" / "bmp" / (std::string(name) + ".png"),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    menu2::ResetFrameSkinForTest();
  }
  std::vector<std::uint32_t> DrawAll(UINT* w, UINT* h) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040u, 1.0f, 0);
    device->BeginScene();
    menu2::CWidgets::Instance()->Draw();
    device->EndScene();
    return BackBuffer(w, h);
  }
};

TEST_F(SaveLoadPixels, CellDrawsThumbnailThenShadowedTextsAndTintsThePendingSlot) {
  MakeDevice(sys::gfx::Backend::OpenGL, 1280, 720);
  Save(3, 10, "three");
  ASSERT_TRUE(sm::open_load_menu(false));
  auto s = Screen<sm::load_menu_t>();
  const sm::save_slot_cell_t& cell = s->cells().at(3);
  auto draw = [&] {
    Observe();
    device->BeginScene();
    s->draw_slot_cell(255, 115, 450, 110, 0, cell, 0xFFFFFFFFu);
    device->EndScene();
    sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
  };
  draw();
  // The thumbnail quad first (a textured strip), then the glyph passes of
  // the number, title and date: shadows before each text.
  ASSERT_GE(draws.size(), 4u);
  EXPECT_EQ(draws[0].type, D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(draws[0].primitives, 2u);
  EXPECT_EQ(draws[0].fvf, menu2::kScreenVertexFvf);
  EXPECT_NE(draws[0].texture, nullptr);
  EXPECT_FLOAT_EQ(draws[0].f(0, 0), 255 + 450 - 166 - 8 - 0.5f);
  EXPECT_FLOAT_EQ(draws[0].f(0, 1), 115 + 8 - 0.5f);
  for (std::size_t i = 1; i < draws.size(); ++i) EXPECT_NE(draws[i].texture, draws[0].texture) << i;
  // While its question is open the slot being loaded is tinted first: an
  // untextured quad in the load tint (red is the pending save target's).
  const menu2::Cell c3{0, 3};
  s->on_page_decide(true, &c3);
  EXPECT_EQ(s->pending_load_slot(), 3);
  EXPECT_EQ(s->pending_slot(), -1);
  draw();
  ASSERT_FALSE(draws.empty());
  EXPECT_EQ(draws[0].fvf, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE));
  EXPECT_EQ(draws[0].texture, nullptr);
  EXPECT_EQ(draws[0].colour(0), 0x64C0FF00u);
  EXPECT_EQ(draws[1].fvf, menu2::kScreenVertexFvf);
}

// A disabled cell draws every text, the date too, in its colour over a dark
// grey halo: the date has no shadow of its own, but the disabled state's.
TEST_F(SaveLoadPixels, ADisabledCellHalosEveryTextInDarkGrey) {
  MakeDevice(sys::gfx::Backend::OpenGL, 1280, 720);
  Save(3, 10, "three");
  ASSERT_TRUE(sm::open_load_menu(false));
  auto s = Screen<sm::load_menu_t>();
  sm::save_slot_cell_t cell = s->cells().at(3);
  cell.thumbnail.reset();
  struct row_t {
    int text;
    int state;
    bool halo;
  };
  for (const row_t r : {row_t{3, 2, true}, row_t{1, 2, true}, row_t{3, 0, false}}) {
    SCOPED_TRACE(r.text);
    for (int i = 0; i < 5; ++i) {
      if (i != r.text) cell.texts[static_cast<std::size_t>(i)].text.clear();
    }
    cell.texts[static_cast<std::size_t>(r.text)] = s->cells().at(3).texts[static_cast<std::size_t>(r.text)];
    ASSERT_FALSE(cell.texts[static_cast<std::size_t>(r.text)].text.empty());
    Observe();
    device->BeginScene();
    s->draw_slot_cell(255, 115, 450, 110, r.state, cell, 0);
    device->EndScene();
    sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
    std::vector<std::uint32_t> colours;
    for (const auto& d : draws) colours.push_back(d.colour(0));
    ASSERT_FALSE(colours.empty());
    EXPECT_EQ(std::count(colours.begin(), colours.end(), 0xFF303030u) > 0, r.halo);
    EXPECT_EQ(colours.back(), r.state == 2 ? 0xFF7F7F7Fu : 0xFFFFFF80u) << "the text itself last";
  }
}

// The cursor of the page grids and the tab strip lies one pixel inside the
// cell at its top and left, on the pixel centres.
TEST_F(SaveLoadPixels, TheCursorOfTabsAndCellsKeepsTheCellLinesVisible) {
  MakeDevice(sys::gfx::Backend::OpenGL, 1280, 720);
  ASSERT_TRUE(sm::open_load_menu(false));
  auto s = Screen<sm::load_menu_t>();
  for (menu2::CMenu2* menu : {s->page_grid(s->current_page()), &s->menu()}) {
    ASSERT_TRUE(menu);
    auto* cursor = dynamic_cast<menu2::CStandardCursorAppearance*>(menu->CursorAppearance());
    ASSERT_TRUE(cursor);
    cursor->SetSize(100.6f, 40.2f);
    cursor->Refresh();
    const float expected[4][2] = {{0.5f, 0.5f}, {100.5f, 0.5f}, {100.5f, 39.5f}, {0.5f, 39.5f}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(cursor->corners[i].x, expected[i][0]) << i;
      EXPECT_FLOAT_EQ(cursor->corners[i].y, expected[i][1]) << i;
      EXPECT_FLOAT_EQ(cursor->corners[i].z, 0.0f) << i;
    }
  }
}

// The memo line stands r(12P) right of the margin and is cut to the room
// left of the thumbnail from there: as many whole characters as fit.
TEST_F(SaveLoadPixels, TheMemoLineStartsTwelveScaledPixelsInAndFillsTheRoomLeft) {
  MakeDevice(sys::gfx::Backend::OpenGL, 1280, 720);
  Save(3, 10, "three");
  std::vector<std::uint8_t> bmp;
  const std::vector<std::uint32_t> grey(32 * 18, 0xFF808080u);
  ASSERT_TRUE(sys::EncodeBmp(grey.data(), 32, 18, false, &bmp));
  const std::string memo(120, 'W');
  const std::vector<std::uint8_t> file = data::make_thumbnail_file(bmp, 3, false, memo);
  const std::filesystem::path path(data::thumbnail_path(3, L".bmp"));
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
  ASSERT_TRUE(sm::open_load_menu(false));
  auto s = Screen<sm::load_menu_t>();
  const sm::saveload_layout_t& l = s->layout();
  const sm::save_slot_cell_t& cell = s->cells().at(3);
  EXPECT_FLOAT_EQ(cell.texts[2].x, l.margin + 15) << "r(12 x 1.25)";
  const std::string& fitted = cell.texts[2].text;
  ASSERT_FALSE(fitted.empty());
  ASSERT_LT(fitted.size(), memo.size());
  const auto font = menu2::MakeSharedFont(l.font_cell[2], 1, false, 0, std::numeric_limits<float>::quiet_NaN());
  const int limit = static_cast<int>(l.cell_width - 15 - l.thumb_width - 2 * l.margin + 0.5);
  EXPECT_LE(menu2::MeasureString(font.get(), fitted).cx, limit);
  EXPECT_GT(menu2::MeasureString(font.get(), fitted + "W").cx, limit) << "one more would not fit";
}

TEST_F(SaveLoadPixels, LoadScreenMatchesItsGoldenAndDisabledThumbnailsDim) {
  MakeDevice(sys::gfx::Backend::OpenGL, 1280, 720);
  DemoPictures();
  // 2026-12-15 09:00:00 UTC and minutes after.
  const std::uint64_t day = (1797325200ull + 11644473600ull) * 10000000ull, minute = 600000000ull;
  Save(0, day, "Quick one");
  Save(3, day + minute, "Forest");
  Save(57, day + 30 * minute, "Newest save");
  Save(105, day + 20 * minute, "Auto");
  testsupport::ScopedEnv tz{"TZ", "UTC0"};
  ASSERT_TRUE(sm::open_load_menu(false));
  UINT w = 0, h = 0;
  std::vector<std::uint32_t> px = DrawAll(&w, &h);
  ASSERT_EQ(w, 1280u);
  EXPECT_TRUE(testsupport::MatchesGolden("data/sysmenu/golden/load-screen", px, w, h, {3, false}));
  sm::close_all_menus();

  // The auto slot 105 holds a save; where it cannot be chosen (as on the
  // save screen) it is disabled: its white thumbnail at 128 x 0.4.
  ASSERT_TRUE(sm::open_load_menu(false));
  auto load = Screen<sm::load_menu_t>();
  load->show_page(10);
  sm::save_slot_cell_t auto_cell = load->cells().at(105);
  auto_cell.enabled = false;
  const sm::saveload_layout_t& l = load->layout();
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  device->BeginScene();
  load->draw_slot_cell(0, 0, static_cast<float>(l.cell_width), static_cast<float>(l.cell_height), 2, auto_cell,
                       0xFF808080u);
  device->EndScene();
  px = BackBuffer(&w, &h);
  const int tx = l.cell_width - l.thumb_width - static_cast<int>(l.margin) + l.thumb_width / 2;
  const int ty = static_cast<int>(l.margin) + l.thumb_height / 2;
  const std::uint32_t p = px[static_cast<std::size_t>(ty) * w + tx];
  EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 51, 3);
  EXPECT_NEAR(static_cast<int>(p & 0xFF), 51, 3);
}


// Copying, moving and deleting slots: the command menu, the Delete key and
// the drag and drop, on the recording services.
class SlotFiles : public SaveLoadScreenNull {
 protected:
  using screen_t = sm::save_load_menu_t;
  void SetUp() override {
    SaveLoadScreenNull::SetUp();
    rendertest::WritePng(root, "program/bmp/bin.png", 60, 80, rendertest::Solid(0xFF808080u));
    auto& env = varune::input_info::environment();
    saved_env = env;
    env.pointer = [this](int* x, int* y) {
      *x = px, *y = py;
      return true;
    };
    env.set_cursor_type = [this](int type) { cursors.push_back(type); };
  }
  void TearDown() override {
    varune::input_info::environment() = saved_env;
    SaveLoadScreenNull::TearDown();
  }
  std::shared_ptr<screen_t> OpenSave() {
    sm::open_save_menu(false, false);
    return Screen<sm::save_menu_t>();
  }
  std::shared_ptr<screen_t> OpenLoad() {
    sm::open_load_menu(false);
    return Screen<sm::load_menu_t>();
  }
  static menu2::Cell CellOf(int slot) { return {(slot % 10) / 5, slot % 5}; }
  void Command(screen_t& s, int row) {
    const menu2::Cell c{0, row};
    s.on_command_decide(true, &c);
  }
  void Pick(screen_t& s, int slot) {
    s.show_page(slot / 10);
    const menu2::Cell c = CellOf(slot);
    s.on_page_decide(true, &c);
  }
  std::shared_ptr<sm::messagebox_t> Question() {
    return sm::menu_stack().empty() ? nullptr : std::dynamic_pointer_cast<sm::messagebox_t>(sm::menu_stack().front());
  }
  static std::string Text(sm::messagebox_t& box) {
    std::string t;
    for (int r = 0; r < box.text_rows(); ++r) t += (r ? "\r\n" : "") + U8(box.menu().GetItemAt(0, r)->text);
    return t;
  }
  std::vector<std::string> Sounds() {
    std::vector<std::string> s;
    for (const std::string& n : sounds) s.push_back(n.substr(0, n.find('.')));
    sounds.clear();
    return s;
  }
  // The pointer at the middle of a slot's cell on the grid.
  void PointAt(const screen_t& s, int slot) {
    const sm::saveload_layout_t& l = s.layout();
    const menu2::Cell c = CellOf(slot);
    px = l.grid_x + c.column * l.cell_width + l.cell_width / 2;
    py = l.grid_y + c.row * l.cell_height + l.cell_height / 2;
  }
  // The left button goes down on a slot's cell: the toolkit's press record
  // and the first frame of the drag's watch.
  void Press(screen_t& s, int slot) {
    s.show_page(slot / 10);
    menu2::CMenu2& grid = *s.page_grid(slot / 10);
    grid.BringToFront();
    grid.press = std::make_unique<menu2::CMenu2::press_t>();
    grid.press->onCell = true;
    grid.press->cell = CellOf(slot);
    PointAt(s, slot);
    input.mouse_button(0, true);
    Frame();
  }
  void MoveBy(int dx, int dy) {
    px += dx, py += dy;
    Frame();
  }
  void Release() {
    input.mouse_button(0, false);
    Frame();
  }
  // Presses on a slot and moves 20 pixels away: a drag.
  void Drag(screen_t& s, int slot) {
    Press(s, slot);
    MoveBy(20, 0);
  }

  int px = 0, py = 0;
  std::vector<int> cursors;
  varune::input_info::environment_t saved_env;
};

TEST_F(SlotFiles, CopyAsksBeforeOverwritingAndStepsBackOnCancel) {
  Save(12, 10, "A");
  Save(15, 20, "B");
  auto s = OpenSave();
  ASSERT_TRUE(s);
  Sounds();
  Command(*s, 0);
  EXPECT_EQ(s->file_op(), screen_t::fop_copy_from);
  EXPECT_EQ(U8(s->prompt()), "コピーするデータを選んでください");
  EXPECT_EQ(s->command_menu()->GetItemAt(0, 0)->colour[0], 0xFF7FF4FFu);
  EXPECT_EQ(s->command_menu()->GetItemAt(0, 1)->colour[0], 0xFFFFFFFFu);
  EXPECT_EQ(Sounds(), std::vector<std::string>{"se001"});
  // Under a copy source every save up to the automatic ones can be chosen,
  // no empty slot.
  EXPECT_TRUE(s->cells().at(12).enabled);
  EXPECT_FALSE(s->cells().at(13).enabled);

  Pick(*s, 12);
  EXPECT_EQ(s->file_op(), screen_t::fop_copy_to);
  EXPECT_EQ(s->source_slot(), 12);
  EXPECT_EQ(U8(s->prompt()), "コピー先を選んでください");
  EXPECT_TRUE(s->cells().at(13).enabled);  // any normal slot is a target
  EXPECT_EQ(Sounds(), std::vector<std::string>{"se001"});

  // Onto the occupied 15: the question, "No" keeps choosing a target.
  Pick(*s, 15);
  auto box = Question();
  ASSERT_TRUE(box);
  EXPECT_EQ(Text(*box), "013『A』を\r\n016『B』に\r\n上書きコピーします。よろしいですか？");
  EXPECT_EQ(box->type(), 0x10000004u);
  EXPECT_EQ(box->caption(), GetFileDescription());
  EXPECT_EQ(s->pending_slot(), 15);
  box->finish(7);
  EXPECT_EQ(s->file_op(), screen_t::fop_copy_to);
  EXPECT_EQ(s->pending_slot(), -1);
  EXPECT_TRUE(saves.log.empty());
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"se001", "se002"}));
  // "Yes" copies and goes back to choosing a source.
  Pick(*s, 15);
  Question()->finish(6);
  EXPECT_EQ(saves.log, std::vector<std::string>{"copy 15 12"});
  EXPECT_EQ(s->file_op(), screen_t::fop_copy_from);
  EXPECT_EQ(U8(s->cells().at(15).texts[1].text), "A");  // rescanned

  // An empty target copies at once.
  saves.log.clear();
  Pick(*s, 12);
  Sounds();
  Pick(*s, 18);
  EXPECT_FALSE(Question());
  EXPECT_EQ(saves.log, std::vector<std::string>{"copy 18 12"});
  EXPECT_EQ(s->file_op(), screen_t::fop_copy_from);
  EXPECT_EQ(Sounds(), std::vector<std::string>{"se001"});

  // The source itself, or a slot from 100 on, ends the operation; an auto
  // slot onto itself is a slot from 100 on.
  Save(103, 5, "auto");
  struct end_t {
    int source;
    int target;
    const char* sound;
  };
  for (const end_t e : {end_t{12, 12, "se001"}, end_t{12, 103, "se003"}, end_t{103, 103, "se003"}}) {
    SCOPED_TRACE(e.target);
    Command(*s, 0);
    if (s->file_op() != screen_t::fop_copy_from) Command(*s, 0);
    s->choose_slot(e.source, -1);
    ASSERT_EQ(s->source_slot(), e.source);
    Sounds();
    s->choose_slot(e.target, -1);
    EXPECT_EQ(s->file_op(), screen_t::fop_none);
    EXPECT_EQ(s->source_slot(), -1);
    EXPECT_EQ(Sounds(), std::vector<std::string>{e.sound});
  }

  // Cancel steps back: target, source, none, closed.
  Command(*s, 0);
  Pick(*s, 12);
  s->on_cancel();
  EXPECT_EQ(s->file_op(), screen_t::fop_copy_from);
  s->on_cancel();
  EXPECT_EQ(s->file_op(), screen_t::fop_none);
  EXPECT_TRUE(Screen<sm::save_menu_t>());
  s->on_cancel();
  EXPECT_FALSE(Screen<sm::save_menu_t>());
}

TEST_F(SlotFiles, MoveExchangesWithoutAskingAndDeleteAsks) {
  Save(12, 10, "A");
  Save(15, 20, "B");
  auto s = OpenLoad();
  Command(*s, 1);
  EXPECT_EQ(U8(s->prompt()), "移動するデータを選んでください");
  Pick(*s, 12);
  EXPECT_EQ(s->file_op(), screen_t::fop_move_to);
  EXPECT_EQ(U8(s->prompt()), "移動先を選んでください");
  EXPECT_EQ(s->command_menu()->GetItemAt(0, 1)->colour[0], 0xFF7FF4FFu);
  Sounds();
  Pick(*s, 15);
  EXPECT_FALSE(Question());
  EXPECT_EQ(saves.log, std::vector<std::string>{"exchange 15 12"});
  EXPECT_EQ(s->file_op(), screen_t::fop_move_from);
  EXPECT_EQ(U8(s->cells().at(12).texts[1].text), "B");
  EXPECT_EQ(U8(s->cells().at(15).texts[1].text), "A");
  EXPECT_EQ(Sounds(), std::vector<std::string>{"se001"});

  // The same command entry again ends the operation; the current mode's
  // side entry too.
  Command(*s, 1);
  EXPECT_EQ(s->file_op(), screen_t::fop_none);
  EXPECT_TRUE(s->prompt().empty());
  Command(*s, 2);
  const menu2::Cell load_entry{0, 1};
  s->on_side_decide(true, &load_entry);
  EXPECT_EQ(s->file_op(), screen_t::fop_none);

  saves.log.clear();
  Command(*s, 2);
  EXPECT_EQ(U8(s->prompt()), "削除するデータを選んでください");
  Pick(*s, 12);
  auto box = Question();
  ASSERT_TRUE(box);
  EXPECT_EQ(Text(*box), "013『B』を\r\n削除します。よろしいですか？");
  box->finish(6);
  EXPECT_EQ(saves.log, std::vector<std::string>{"delete 12"});
  EXPECT_EQ(s->file_op(), screen_t::fop_delete);
  EXPECT_FALSE(s->cells().at(12).exists);
  // An empty slot is refused without a question.
  Sounds();
  s->choose_slot(12, -1);
  EXPECT_FALSE(Question());
  EXPECT_EQ(Sounds(), std::vector<std::string>{"se003"});
}

TEST_F(SlotFiles, FailedOperationsRefuseAndKeepTheChoice) {
  Save(12, 10, "A");
  Save(15, 20, "B");
  saves.fail = true;
  auto s = OpenSave();
  struct row_t {
    const char* name;
    int command;
    int target;
    bool question;
    screen_t::file_op_t after;
    int source_after;
  };
  const row_t rows[] = {
      {"copy to an empty slot", 0, 18, false, screen_t::fop_copy_to, 12},
      {"copy over a save", 0, 15, true, screen_t::fop_copy_to, 12},
      {"move", 1, 15, false, screen_t::fop_move_to, 12},
      {"delete", 2, -1, true, screen_t::fop_delete, -1},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    if (s->file_op() != screen_t::fop_none) s->set_file_op(screen_t::fop_none, false, -1);
    Command(*s, r.command);
    Pick(*s, 12);
    if (r.target >= 0) Pick(*s, r.target);
    if (r.question) Question()->finish(6);
    Sounds();
    EXPECT_EQ(s->file_op(), r.after);
    EXPECT_EQ(s->source_slot(), r.source_after);
    EXPECT_TRUE(data::slot_table()[12].present);
  }
  EXPECT_EQ(saves.log, (std::vector<std::string>{"copy 18 12", "copy 15 12", "exchange 15 12", "delete 12"}));
  // The delete the files refused is told, and the screen stays beneath.
  auto warning = Question();
  ASSERT_TRUE(warning);
  EXPECT_EQ(Text(*warning), "ゲームデータの削除に失敗しました。\r\n \r\nセーブフォルダへの書き込みが許可されているか確かめてください。");
  EXPECT_EQ(U8(warning->caption()), "警告！");
  warning->finish(1);
  EXPECT_EQ(Screen<sm::save_menu_t>(), s);
  // The interrupt slot is no player's slot to delete: refused without a
  // warning.
  saves.fail = false;
  sm::close_all_menus();
  Save(110, 5, "interrupt");
  auto load = OpenLoad();
  ASSERT_TRUE(load);
  Command(*load, 2);
  Pick(*load, 110);
  Question()->finish(6);
  EXPECT_FALSE(std::dynamic_pointer_cast<sm::messagebox_t>(sm::menu_stack().front()));
}

TEST_F(SlotFiles, RealServicesCopyExchangeAndDeleteTheFiles) {
  sm::save_service_t real;
  sm::install_save_service(&real);
  auto make = [](int slot, const char* title) {
    data::save_record_t r;
    r.header.marker = data::kSaveMarker;
    data::set_header_text(r.header.title, 64, title);
    r.section1.assign(10, static_cast<std::uint8_t>(slot));
    ASSERT_TRUE(data::write_save_file(data::slot_file_path(slot), r, true));
  };
  make(12, "A");
  make(15, "B");
  data::load_slot_headers(true);
  auto s = OpenSave();
  auto title = [&](int slot) { return U8(s->cells().at(slot).texts[1].text); };
  Command(*s, 0);
  Pick(*s, 12);
  Pick(*s, 17);
  EXPECT_EQ(title(17), "A");
  Command(*s, 1);
  Pick(*s, 15);
  Pick(*s, 12);
  EXPECT_EQ(title(12), "B");
  EXPECT_EQ(title(15), "A");
  Command(*s, 2);
  Pick(*s, 17);
  Question()->finish(6);
  EXPECT_EQ(title(17), "データ無し");
  // What the folder holds, read again from the files.
  data::clear_slot_table();
  data::load_slot_headers(true);
  const auto& t = data::slot_table();
  EXPECT_EQ(std::string(t[12].header.title), "B");
  EXPECT_EQ(std::string(t[15].header.title), "A");
  EXPECT_FALSE(t[17].present);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(data::slot_file_path(17))));
  sm::install_save_service(&saves);
}

// A screen that opens shows the files as they are then, not as they were
// when the game first read them; a load the record's damage refuses shows
// its slot as damaged at once.
TEST_F(SlotFiles, EveryOpeningReadsTheFilesAgain) {
  sm::save_service_t real;
  sm::install_save_service(&real);
  auto make = [](int slot, const char* title, const std::vector<std::uint8_t>& record) {
    data::save_record_t r;
    r.header.marker = data::kSaveMarker;
    data::set_header_text(r.header.title, 64, title);
    data::set_header_text(r.header.filename, 32, "story");
    data::set_header_text(r.header.label, 32, "camp");
    r.section1 = data::build_script_chunk({{"A", 1}});
    r.section1.insert(r.section1.end(), record.begin(), record.end());
    ASSERT_TRUE(data::write_save_file(data::slot_file_path(slot), r, true));
  };
  std::vector<std::uint8_t> whole;
  ASSERT_TRUE(data::write_game_record(whole));
  for (int slot : {12, 15, 16}) make(slot, ("S" + std::to_string(slot)).c_str(), whole);
  // Slot 13: the record's "pc" section cut inside.
  make(13, "S13", {0x89, 0x72, 'p', 'c', 0x1A, 2, 0x08, 0x14, 0x80});
  auto s = OpenLoad();
  ASSERT_TRUE(s);
  auto title = [&](int slot) { return U8(s->cells().at(slot).texts[1].text); };
  EXPECT_EQ(title(12), "S12");
  EXPECT_EQ(title(13), "S13");
  s->on_cancel();
  ASSERT_FALSE(Screen<sm::load_menu_t>());

  std::filesystem::remove(std::filesystem::path(data::slot_file_path(12)));
  make(15, "again", whole);
  std::ofstream(std::filesystem::path(data::slot_file_path(16)), std::ios::binary) << std::string(500, '\x33');
  s = OpenLoad();
  ASSERT_TRUE(s);
  EXPECT_EQ(title(12), "データ無し");
  EXPECT_EQ(title(15), "again");
  EXPECT_EQ(title(16), "データ破損");

  // Slot 13 refused for its damaged record: the warning, and the cell
  // reads damaged beneath it.
  Pick(*s, 13);
  Question()->finish(6);
  auto warning = Question();
  ASSERT_TRUE(warning);
  EXPECT_EQ(Text(*warning), "ゲームデータのロードに失敗しました。");
  EXPECT_EQ(title(13), "データ破損");
  EXPECT_FALSE(s->cells().at(13).enabled);
  sm::install_save_service(&saves);
}

TEST_F(SlotFiles, DeleteKeyAsksThenReturnsToTheOperationsFamily) {
  Save(3, 10, "three");
  Save(12, 20, "A");
  Save(110, 5, "interrupt");
  struct row_t {
    const char* name;
    int command;  // -1 none
    bool choose_source;
    screen_t::file_op_t after;
  };
  const row_t rows[] = {
      {"no operation", -1, false, screen_t::fop_none},
      {"copy source", 0, false, screen_t::fop_copy_from},
      {"copy target", 0, true, screen_t::fop_copy_from},
      {"move target", 1, true, screen_t::fop_move_from},
      {"delete", 2, false, screen_t::fop_delete},
  };
  auto s = OpenLoad();
  Frame();  // the keys held at the opening
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    if (s->file_op() != screen_t::fop_none) s->set_file_op(screen_t::fop_none, false, -1);
    if (r.command >= 0) Command(*s, r.command);
    if (r.choose_source) Pick(*s, 12);
    s->show_page(0);
    s->page_grid(0)->BringToFront();
    s->page_grid(0)->SetCursor(CellOf(3), false);
    saves.log.clear();
    Sounds();
    Key(211);
    auto box = Question();
    ASSERT_TRUE(box);
    EXPECT_EQ(Text(*box), "004『three』を\r\n削除します。よろしいですか？");
    EXPECT_EQ(s->file_op(), screen_t::fop_delete);
    box->finish(7);
    EXPECT_TRUE(saves.log.empty());
    EXPECT_EQ(s->file_op(), r.after);
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"se001", "se002"}));
  }
  // An empty cell refuses.
  s->set_file_op(screen_t::fop_none, false, -1);
  s->page_grid(0)->BringToFront();
  s->page_grid(0)->SetCursor(CellOf(4), false);
  Key(211);
  EXPECT_FALSE(Question());
  EXPECT_EQ(Sounds(), std::vector<std::string>{"se003"});
  // The interrupt save: asked, and the service's refusal answers "Yes".
  s->show_page(11);
  s->page_grid(11)->BringToFront();
  s->page_grid(11)->SetCursor({0, 0}, false);
  Key(211);
  ASSERT_TRUE(Question());
  Question()->finish(6);
  EXPECT_EQ(saves.log, std::vector<std::string>{"delete 110"});
  EXPECT_TRUE(data::slot_table()[110].present);
  EXPECT_TRUE(s->cells().at(110).exists);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"se001", "se003"}));
  EXPECT_EQ(s->file_op(), screen_t::fop_none);
}

TEST_F(SlotFiles, DraggingACellMovesCopiesOrDeletes) {
  struct row_t {
    const char* name;
    int slot;
    int key;        // a modifier held during the drag (0 none)
    int onto;       // a slot, -1 the bin, -2 nowhere
    bool question;  // answered "Yes"
    std::vector<std::string> log;
    std::string last_sound;
  };
  const row_t rows[] = {
      {"onto a save: exchanged", 12, 0, 15, false, {"exchange 15 12"}, "se001"},
      {"Ctrl: a copy that asks", 12, 29, 15, true, {"copy 15 12"}, "se001"},
      {"Ctrl onto an empty slot", 12, 157, 16, false, {"copy 16 12"}, "se001"},
      {"an auto slot copies", 103, 0, 4, false, {"copy 4 103"}, "se001"},
      {"Shift: an auto slot's move is refused", 103, 42, 4, false, {"exchange 4 103"}, "se003"},
      {"onto the bin: deleted", 12, 0, -1, true, {"delete 12"}, "se001"},
      {"an auto slot onto the bin", 103, 0, -1, false, {}, "se003"},
      {"dropped nowhere", 12, 0, -2, false, {}, "se002"},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    for (auto& slot : data::slot_table()) slot = data::save_slot_t{};
    Save(12, 10, "A");
    Save(15, 20, "B");
    Save(103, 30, "auto");
    saves.log.clear();
    auto s = OpenLoad();
    Frame();
    Drag(*s, r.slot);
    ASSERT_EQ(s->dragged_slot(), r.slot);
    EXPECT_EQ(s->file_op(), r.slot < 100 ? screen_t::fop_move_to : screen_t::fop_copy_to);
    EXPECT_FALSE(s->side_menu()->enabled);
    EXPECT_FALSE(s->command_menu()->enabled);
    if (r.key) input.key(r.key, true);
    Frame();
    if (r.onto >= 0) {
      s->show_page(r.onto / 10);
      PointAt(*s, r.onto);
    } else if (r.onto == -1) {
      px = (s->bin_rect()[0] + s->bin_rect()[2]) / 2, py = (s->bin_rect()[1] + s->bin_rect()[3]) / 2;
    } else {
      px = 5, py = 5;
    }
    Frame();
    if (r.key) input.key(r.key, false);
    Release();
    EXPECT_EQ(s->dragged_slot(), -1);
    EXPECT_TRUE(s->side_menu()->enabled);
    EXPECT_TRUE(s->command_menu()->enabled);
    if (r.question) {
      ASSERT_TRUE(Question());
      Question()->finish(6);
    } else {
      EXPECT_FALSE(Question());
    }
    EXPECT_EQ(saves.log, r.log);
    ASSERT_FALSE(sounds.empty());
    EXPECT_EQ(Sounds().back(), r.last_sound);
    EXPECT_EQ(s->file_op(), screen_t::fop_none);
    sm::close_all_menus();
  }
}

TEST_F(SlotFiles, ShortPressesClickAndTheDragFollowsTabsAndTheBin) {
  Save(12, 10, "A");
  Save(110, 20, "interrupt");
  auto s = OpenLoad();
  Frame();
  // Less than 16 pixels: no drag.
  Press(*s, 12);
  MoveBy(11, 11);
  EXPECT_EQ(s->dragged_slot(), -1);
  Release();
  // The interrupt save never drags.
  Drag(*s, 110);
  EXPECT_EQ(s->dragged_slot(), -1);
  Release();
  // A drag: cancel and keyboard choices are refused; hovering a tab shows
  // its page; over the bin the cursor changes.
  Drag(*s, 12);
  ASSERT_EQ(s->dragged_slot(), 12);
  Sounds();
  s->on_cancel();
  s->choose_slot(15, -1);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"se003", "se003"}));
  EXPECT_TRUE(Screen<sm::load_menu_t>());
  s->menu().SetCursor({4, 0}, false);
  EXPECT_EQ(s->current_page(), 4);
  px = s->bin_rect()[0] + 1, py = s->bin_rect()[1] + 1;
  Frame();
  px = s->bin_rect()[0] - 1;
  Frame();
  EXPECT_EQ(cursors, (std::vector<int>{2, 1}));
  // A drop on another page's cell: the move goes there.
  PointAt(*s, 43);
  Release();
  EXPECT_EQ(saves.log, std::vector<std::string>{"exchange 43 12"});
}

// The file operations' drawing: the tints of the chosen source, the pending
// target and the dragged ghost, and a save screen in the middle of a drag.
class SlotFilesPixels : public SaveLoadPixels {
 protected:
  void SetUp() override {
    SaveLoadPixels::SetUp();
    auto& env = varune::input_info::environment();
    saved_env = env;
    env.pointer = [this](int* x, int* y) {
      *x = px, *y = py;
      return true;
    };
  }
  void TearDown() override {
    varune::input_info::environment() = saved_env;
    SaveLoadPixels::TearDown();
  }
  int px = 0, py = 0;
  varune::input_info::environment_t saved_env;
};

TEST_F(SlotFilesPixels, SourcePendingAndGhostCellsAreTintedFirst) {
  MakeDevice(sys::gfx::Backend::OpenGL, 1280, 720);
  Save(12, 10, "A");
  Save(15, 20, "B");
  ASSERT_TRUE(sm::open_save_menu(false, false));
  auto s = Screen<sm::save_menu_t>();
  const menu2::Cell copy{0, 0};
  s->on_command_decide(true, &copy);
  s->show_page(1);
  const menu2::Cell c12{0, 2}, c15{1, 0};
  s->on_page_decide(true, &c12);
  s->on_page_decide(true, &c15);  // the question is open: 15 is pending
  struct row_t {
    int slot;
    bool ghost;
    std::uint32_t fill;
    int thumbnail_alpha;
  };
  for (const row_t& r : {row_t{12, false, 0x64C0FF00u, 255}, row_t{15, false, 0xA0FF0000u, 255},
                         row_t{12, true, 0xA0000000u, 127}}) {
    SCOPED_TRACE(std::to_string(r.slot) + (r.ghost ? " ghost" : ""));
    Observe();
    device->BeginScene();
    s->draw_slot_cell(255, 115, 450, 110, 0, s->cells().at(r.slot), 0, r.ghost);
    device->EndScene();
    sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
    ASSERT_GE(draws.size(), 2u);
    EXPECT_EQ(draws[0].texture, nullptr);
    EXPECT_EQ(draws[0].colour(0), r.fill);
    EXPECT_NE(draws[1].texture, nullptr);
    EXPECT_EQ(static_cast<int>(draws[1].colour(0) >> 24), r.thumbnail_alpha);
  }
  // Slot 13, neither source nor pending: the thumbnail comes first.
  Observe();
  device->BeginScene();
  s->draw_slot_cell(255, 115, 450, 110, 0, s->cells().at(13), 0);
  device->EndScene();
  sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
  ASSERT_FALSE(draws.empty());
  EXPECT_NE(draws[0].texture, nullptr);
}

TEST_F(SlotFilesPixels, SaveScreenWhileDraggingMatchesItsGolden) {
  MakeDevice(sys::gfx::Backend::OpenGL, 1280, 720);
  DemoPictures();
  const std::uint64_t day = (1797325200ull + 11644473600ull) * 10000000ull, minute = 600000000ull;
  Save(3, day, "Forest");
  Save(12, day + minute, "Harbour");
  Save(15, day + 2 * minute, "Tower");
  testsupport::ScopedEnv tz{"TZ", "UTC0"};
  ASSERT_TRUE(sm::open_save_menu(false, false));
  auto s = Screen<sm::save_menu_t>();
  Frame();
  const menu2::Cell copy{0, 0};
  s->on_command_decide(true, &copy);
  s->show_page(1);
  // Slot 15 is pressed and dragged down and left over the grid: the ghost
  // follows the pointer, the copy target is asked for.
  menu2::CMenu2& grid = *s->page_grid(1);
  grid.BringToFront();
  grid.press = std::make_unique<menu2::CMenu2::press_t>();
  grid.press->onCell = true;
  grid.press->cell = {1, 0};
  px = 255 + 450 + 100, py = 115 + 40;
  input.mouse_button(0, true);
  Frame();
  px -= 300, py += 180;
  Frame();
  ASSERT_EQ(s->dragged_slot(), 15);
  ASSERT_EQ(s->file_op(), sm::save_load_menu_t::fop_copy_to);
  UINT w = 0, h = 0;
  const std::vector<std::uint32_t> px_ = DrawAll(&w, &h);
  EXPECT_TRUE(testsupport::MatchesGolden("data/sysmenu/golden/save-screen-drag", px_, w, h, {3, false}));
  input.mouse_button(0, false);
  px = 5, py = 5;
  Frame();
  EXPECT_EQ(s->file_op(), sm::save_load_menu_t::fop_copy_from);
}
}  // namespace VARUNE_TEST_NS
