// The facilities the script and the dungeon open: their command lists (as
// _DAT_Camp from a script shows them), the shop's goods, the "Result" each
// writes when the camp ends, and the command menu's decisions.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <filesystem>

#include <string>
#include <utility>
#include <vector>

#include "battle/records/btText.h"
#include "battle/scene/lifecycle.h"
#include "battle/script/script_port.h"
#include "camp/command_menu.h"
#include "camp/facilities.h"
#include "interface/hud/msgbox.h"
#include "script/LuaScript.h"
#include "script/bind/ports.h"
#include "script/bind/utility_globals.h"
#include "script/story_state.h"
#include "tests/camp/camp_fixture.h"
#include "tests/support/battle_world.h"
#include "tests/support/fake_input.h"
#include "tests/support/log_capture.h"
#include "vlib/inputter_state.h"
#include "widget/list_menu.h"
#include "widget/menu2/appearance.h"

namespace VARUNE_TEST_NS {

using camptest::CampTest;
namespace vc = varune::camp;

// The camp's io as the dungeon answers it.
class dungeon_io_t : public vc::camp_io_t {
 public:
  bool in_dungeon() override { return true; }
  feet_objects_t feet_objects() override { return lower; }
  bool mode_flag() override { return restricted; }
  bool menu_allowed() override { return allowed; }

  // Tests fill this before the facility is made. Only the presence of an entry is set up: a single
  // null trap is enough for the dungeon case that expects row 35 open.
  feet_objects_t lower;
  bool restricted = false;
  bool allowed = true;
};

// What a test sees of one command row: its value and its first colour. A refused command carries
// its id negated and is grey, so 39 in white becomes -39 in grey.
struct row_t {
  std::int64_t value;
  std::uint32_t colour;
  bool operator==(const row_t&) const = default;
};
// Lets gtest print a row when a comparison fails. The colour is written in hex, and the stream is
// set back to decimal so that the next row's value reads normally.
std::ostream& operator<<(std::ostream& out, const row_t& r) {
  return out << r.value << "/" << std::hex << r.colour << std::dec;
}

constexpr std::uint32_t W = vc::kWhite, Y = vc::kYellow, G = vc::kGrey;

// Runs the facilities with a real script host, so a test can open a camp by script, decide a
// command by its id and read the "Result" variable afterwards. The helpers look the menus up in
// the focus stack and the draw list each time, since a decision or a frame may have replaced them.
class Facilities : public CampTest {
 protected:
  void SetUp() override {
    CampTest::SetUp();
    // The ports have to be saved before the next line installs the battle's own; the other way
    // round TearDown would put the wrong ones back.
    previous_ports_ = varune::bind::script_ports();
    varune::battle::install_script_port();
    create_script_stack();
    open_script_libraries();
    // A plain pointer into the script host. A test that destroys the host must renew this or set
    // it to null, because Lua() uses it unchecked.
    L = script_stack()->state;
    varune::story::variables().script.clear();
    // Flag 0 opens the load command (38) and flag 1 the save command (39). Both start on; a test
    // that wants the grey rows turns them off before it opens the camp.
    varune::story::set_system_flag(0, true);
    varune::story::set_system_flag(1, true);
    auto& texts = varune::bt_text_table();
    // List 37 belongs to command 37. Its last item, at index 3, is the text shown when that
    // command is refused.
    texts.groups[0].lists[37] = {varune::basic_string_t<char>("devils"), varune::basic_string_t<char>("about"),
                                 varune::basic_string_t<char>("x"), varune::basic_string_t<char>("no devils here")};
    texts.groups[0].singles[99] = varune::basic_string_t<char>("Saved on %s");
    // TearDown does the opposite, emptying the groups and setting this back to true, so the texts
    // made by hand here do not reach the next test.
    texts.needs_loading = false;
  }
  // The camp goes first, while the script host still exists, then the host, then the ports. The
  // host is checked because a test may have destroyed it already.
  void TearDown() override {
    while (CProcess* body = vc::camp_process().body) body->Release();
    if (script_stack()) destroy_script_stack();
    varune::bind::install_script_ports(previous_ports_);
    varune::bind::set_utility_globals({});
    varune::bt_text_table().groups.clear();
    varune::bt_text_table().needs_loading = true;
    CampTest::TearDown();
  }

  // Runs a chunk and gives its boolean result as a word; any other result, an error message
  // included, gives "?". The stack is emptied at the end, so index -1 in the next call is that
  // call's own result.
  std::string Lua(const std::string& chunk) {
    EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
    std::string out = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false") : "?";
    lua_settop(L, 0);
    return out;
  }
  // Searches from the top of the focus stack down, so lists opened over the command menu are
  // passed over. Entries whose node is gone lock to null and are skipped as well.
  std::shared_ptr<vc::command_menu_t> Menu() {
    for (auto it = vc::focus_stack().rbegin(); it != vc::focus_stack().rend(); ++it) {
      if (auto node = std::dynamic_pointer_cast<vc::command_menu_t>(it->lock())) return node;
    }
    return nullptr;
  }
  // Reads each row's value and colour from the first column. Without a menu the list is empty, so
  // a test fails on the comparison and does not crash.
  std::vector<row_t> Rows() {
    std::vector<row_t> rows;
    auto menu = Menu();
    if (!menu || !menu->menu) return rows;
    for (int i = 0; i < menu->menu->item_count(); ++i) {
      const any::CAny* value = menu->menu->value_at(i);
      const menu2::CMenu2Item* item = menu->menu->grid->GetItem({0, i});
      rows.push_back({value ? value->as_int() : 0, item ? item->colour[0] : 0});
    }
    return rows;
  }
  // Hands the value straight to the menu's decision, whatever the cursor rests on and whether or
  // not the menu lists it. Tests use this for ids such as 40 or 12345 that the opened menu does
  // not show.
  void Decide(std::int64_t value) {
    auto menu = Menu();
    ASSERT_TRUE(menu);
    varune::inputter::state_t state;
    state.input_enabled = true;
    const any::CAny cell(static_cast<std::int32_t>(value));
    menu->on_decide(menu->current_entry(), &cell, state, false);
  }
  // Frames until the camp has ended (at most ten).
  void RunOut() {
    for (int i = 0; i < 10 && vc::camp_process().body; ++i) Frame(1.0 / 60);
  }
  std::int32_t Result() { return varune::story::variables().script.get_int("Result"); }
  // Tests put in -1 or -5 first. The results written by a facility here are 0 to 3, so a negative
  // number left in place means that nothing was written.
  void SetResult(std::int32_t v) { varune::story::variables().script.set_int("Result", v); }
  // The notice boxes' first lines.
  std::vector<std::string> Notices() {
    std::vector<std::string> out;
    if (vc::system_t* scene = Scene()) {
      // Lists the boxes in draw order. Each text is cut by the length of the menu's prefix, so the
      // tests can compare the bare message.
      scene->draw_list.for_each([&](varune::draw::node_t& node) {
        auto* menu = dynamic_cast<varune::widget::menu::menu_t*>(&node);
        if (menu && node.priority == varune::Interface::kMsgboxDrawOrder && menu->item_count() > 0)
          out.push_back(menu->grid->GetItem({0, 0})->text.substr(menu->prefix.size()));
      });
    }
    return out;
  }

  lua_State* L = nullptr;

 private:
  varune::bind::ScriptPorts previous_ports_;
};

TEST_F(Facilities, DatCampListsTheCommandsOfEachFacility) {
  struct Case {
    const char* call;
    bool save, load;
    std::vector<row_t> rows;
  };
  const Case cases[] = {
      {"return _DAT_Camp(1)", true, true, {{33, W}, {67, W}, {39, W}, {38, W}, {41, W}}},
      {"return _DAT_Camp(1)", false, false, {{33, W}, {67, W}, {-39, G}, {-38, G}, {41, W}}},
      {"return _DAT_Camp(2, {})", true, true, {{43, Y}, {44, Y}, {34, W}, {41, W}}},
      {"return _DAT_Camp(6, 3)", true, true, {{51, Y}, {34, W}, {41, W}}},
      {"return _DAT_Camp(3)", true, true, {{42, Y}, {44, Y}, {34, W}, {41, W}}},
      {"return _DAT_Camp(4)", true, true, {{45, Y}, {46, Y}, {34, W}, {41, W}}},
      {"return _DAT_Camp(5)", true, true, {{47, Y}, {34, W}, {41, W}}},
      {"return _DAT_Camp(7)", true, true, {{52, Y}, {54, Y}, {59, Y}, {73, W}, {41, W}}},
  };
  // The flags are set before the script call because the menu is built during it. With both off
  // only 38 and 39 turn into grey negative rows. Each camp is released before the next case, so
  // Rows() cannot find an older menu.
  for (const Case& c : cases) {
    varune::story::set_system_flag(1, c.save);
    varune::story::set_system_flag(0, c.load);
    EXPECT_EQ(Lua(c.call), "true") << c.call;
    EXPECT_EQ(Rows(), c.rows) << c.call << " save " << c.save;
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
  // Kind 6, the exchange, is made as the same type as the shop and is told apart by its currency.
  auto shop = std::dynamic_pointer_cast<vc::shop_t>(vc::make_script_facility(6, {}));
  ASSERT_TRUE(shop);
  EXPECT_EQ(shop->currency(), 2) << "the exchange shows currency 2";
  EXPECT_EQ(Lua("return _DAT_Camp(8)"), "false");
  EXPECT_FALSE(vc::camp_process().body) << "an unknown kind makes nothing";
}

// The camp facility switches the program-wide backdrop on when it is made:
// a shop opened before any camp lists its commands without the blurred
// backdrop behind the frame, the camp's own menu and every later one with it.
TEST_F(Facilities, TheCampFacilitySwitchesTheBackdropOnForLaterMenus) {
  // A missing menu or another kind of frame also reads as false, so it is the two true cases that
  // prove the lookup works.
  const auto bokeh = [this] {
    auto menu = Menu();
    const auto* frame =
        menu && menu->menu ? dynamic_cast<const menu2::CStandardFrameAppearance*>(menu->menu->grid->frameAppearance.get())
                           : nullptr;
    return frame && frame->bokeh;
  };
  // The order of the cases is the test: the same shop call gives false before the camp was made
  // and true after it.
  for (const auto& [call, backdrop] : std::vector<std::pair<const char*, bool>>{
           {"return _DAT_Camp(2, {})", false}, {"return _DAT_Camp(1)", true}, {"return _DAT_Camp(2, {})", true}}) {
    EXPECT_EQ(Lua(call), "true") << call;
    EXPECT_EQ(bokeh(), backdrop) << call;
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
}

TEST_F(Facilities, TheDungeonCampFollowsItsIo) {
  struct Case {
    bool lower, restricted, allowed, save;
    std::vector<row_t> rows;
  };
  const Case cases[] = {
      {false, false, true, true, {{33, W}, {-35, G}, {36, W}, {37, W}, {58, W}, {67, W}, {39, W}}},
      {true, true, false, false, {{33, W}, {35, W}, {36, W}, {-37, G}, {-58, G}, {67, W}, {-40, G}}},
  };
  // The second case turns over all four inputs at once, so the table fixes their joint outcome and
  // not which input governs which row.
  for (const Case& c : cases) {
    auto io = std::make_shared<dungeon_io_t>();
    if (c.lower) io->lower.traps.push_back(nullptr);
    io->restricted = c.restricted;
    io->allowed = c.allowed;
    varune::story::set_system_flag(1, c.save);
    const varune::battle::shortcut_facility_t made = varune::battle::camp().make_shortcut_facility(io, 1, 0);
    EXPECT_TRUE(made.node) << "the camp scene is the node the battle waits on";
    EXPECT_EQ(Rows(), c.rows) << "41 is the close button, not a row";
    auto menu = Menu();
    ASSERT_TRUE(menu && menu->menu);
    EXPECT_TRUE(menu->menu->button(varune::widget::menu::menu_t::close_slot));
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
  // A kind the dungeon does not open (10, the shortcut list, has its own
  // tests with the shortcuts menu).
  for (const std::int32_t kind : {5}) {
    sounds.clear();
    // A refused kind gives an empty node, so the battle has nothing to wait on, and plays the
    // refusal sound once.
    const auto made = varune::battle::camp().make_shortcut_facility(std::make_shared<dungeon_io_t>(), kind, 0);
    EXPECT_FALSE(made.node) << kind;
    EXPECT_EQ(sounds, std::vector<std::string>{"se003"}) << kind;
    RunOut();
  }
}

TEST_F(Facilities, TheScriptCampWritesResultOnceWhenItEnds) {
  struct Case {
    std::int64_t decide;
    std::int32_t result;
  };
  testsupport::LogCapture log;
  // Closing (41) gives 0, saving (39) gives 1 and loading (38) gives 2; the script reads from this
  // what the player chose.
  for (const Case c : {Case{41, 0}, Case{39, 1}, Case{38, 2}}) {
    SetResult(-1);
    ASSERT_EQ(Lua("return _DAT_Camp(1)"), "true");
    Decide(c.decide);
    EXPECT_EQ(Result(), -1) << "written when the scene releases the facility";
    RunOut();
    EXPECT_FALSE(vc::camp_process().body) << c.decide;
    EXPECT_EQ(Result(), c.result) << c.decide;
    // A value no case produces. Were the result written again in a later frame, it would replace
    // the -5.
    SetResult(-5);
    Frame(1.0 / 60);
    EXPECT_EQ(Result(), -5) << "written once";
  }
  EXPECT_FALSE(log.contains("open_save_menu")) << "the script's camp hands saving to the script";
  EXPECT_FALSE(log.contains("open_load_menu"));
}

TEST_F(Facilities, ShopsAndTheRefineryWriteWhatTheyDid) {
  struct Case {
    int kind;
    bool first, second;  // shop: bought, sold; refinery: refined
    std::int32_t result;
  };
  const Case cases[] = {{2, false, false, 0}, {2, true, false, 1}, {2, false, true, 2}, {2, true, true, 3},
                        {6, true, true, 3},   {3, false, false, 0}, {3, true, false, 1}};
  // The shop's result adds 1 for bought and 2 for sold, so both together give 3. The exchange
  // follows the same sum, and the refinery writes 1 or 0.
  for (const Case& c : cases) {
    SetResult(-1);
    // The facility is made directly and not by script, so its flags can be set before start_camp
    // takes it over. For the refinery only the first flag is used.
    auto facility = vc::make_script_facility(c.kind, {});
    if (auto* shop = dynamic_cast<vc::shop_t*>(facility.get())) {
      shop->bought = c.first;
      shop->sold = c.second;
    } else if (auto* refinery = dynamic_cast<vc::refinery_t*>(facility.get())) {
      refinery->refined = c.first;
    }
    ASSERT_TRUE(vc::start_camp(std::move(facility)));
    Decide(41);
    RunOut();
    EXPECT_EQ(Result(), c.result) << c.kind << " " << c.first << c.second;
  }
  for (const int kind : {4, 5, 7}) {
    SetResult(-1);
    ASSERT_TRUE(vc::start_camp(vc::make_script_facility(kind, {})));
    Decide(41);
    RunOut();
    EXPECT_EQ(Result(), -1) << kind << " writes nothing";
  }
}

TEST_F(Facilities, NoResultFromTheDungeonCampNorAfterTheScriptHostClosed) {
  SetResult(-1);
  varune::battle::camp().make_shortcut_facility(std::make_shared<dungeon_io_t>(), 1, 0);
  Decide(41);
  RunOut();
  EXPECT_EQ(Result(), -1) << "the dungeon's camp";

  ASSERT_EQ(Lua("return _DAT_Camp(2, {})"), "true");
  // This extra reference keeps the facility alive when its scene is released, so the test decides
  // when the last one goes.
  auto facility = Scene()->facility_ref;
  // With this flag set the shop would write 1, so a Result still at -1 shows that the write was
  // really left out.
  dynamic_cast<vc::shop_t&>(*facility).bought = true;
  destroy_script_stack();
  L = nullptr;
  SetResult(-1);
  while (CProcess* body = vc::camp_process().body) body->Release();
  // Drops the last reference, after the script host is gone. Result is kept in the story's
  // variables and not in the host, so it can still be set and read here.
  facility.reset();
  EXPECT_EQ(Result(), -1) << "released at shutdown, after the script host";
}

TEST_F(Facilities, ShopGoodsAreListedOnceInDisplayOrder) {
  // The loader numbers the unit rows in file order (their display order)
  // and keeps them by id.
  auto unit = [](std::int32_t id) { return "i32:" + std::to_string(id); };
  WriteProgramFile("data/btUnit.dat", testsupport::fld_table(76, {unit(0x06000004), unit(0x06000001),
                                                                 unit(0x06000003), unit(0x06000002)}));
  // Group 7 of the shop table: two rows; group 7 of the exchange table: one.
  WriteProgramFile("data/btShop.dat", testsupport::fld_table(20, {"i32:7 i32:0x06000003 i32:0x06000001",
                                                                  "i32:7 i32:0 i32:0x06000004 i32:0x0600FFFF"}));
  WriteProgramFile("data/btExchange.dat", testsupport::fld_table(20, {"i32:7 i32:0x06000002"}));
  // Unloading makes the tables read the files just written; rows loaded earlier would otherwise
  // stay in use.
  varune::info::unit_table().unload();
  varune::info::shop_table().unload();
  varune::info::exchange_table().unload();
  auto ids_of = [](const vc::goods_t& goods) {
    std::vector<std::int32_t> ids;
    for (const auto* row : goods.units) ids.push_back(row->id());
    return ids;
  };
  struct Case {
    std::int32_t shop_kind;
    std::vector<std::int32_t> ids;
    std::vector<std::int32_t> listed;
  };
  const Case cases[] = {
      {0, {7}, {0x06000004, 0x06000001, 0x06000003}},
      {0, {0x06000003, 0x06000001, 0x06000003, 7, 0x06000009}, {0x06000004, 0x06000001, 0x06000003}},
      {2, {7, 0x06000001}, {0x06000001, 0x06000002}},
  };
  // A small number stands for a group in the table. Group 7 of the shop adds units 3, 1 and 4 (by
  // their last digit), and the file order 4, 1, 3, 2 sorts them to 4, 1, 3. Zero entries, repeats
  // and ids without a unit row drop out. Kind 2 looks in the exchange table, where group 7 adds
  // unit 2.
  for (const Case& c : cases) EXPECT_EQ(ids_of(vc::make_goods(c.shop_kind, c.ids)), c.listed) << c.ids.size();

  testsupport::LogCapture log;
  // Negative entries are not goods: they set the limit, and -3 with -5 gives 5. A limit also asks
  // for the player's own goods row, whose absence leaves own empty and is logged.
  const vc::goods_t limited = vc::make_goods(0, {-3, 0x06000002, -5});
  EXPECT_EQ(limited.limit, 5);
  EXPECT_FALSE(limited.own) << "no row 0x080200FF";
  EXPECT_EQ(ids_of(limited), std::vector<std::int32_t>{0x06000002});
  const std::string text = log.utf8();
  EXPECT_NE(text.find("0x080200ff"), std::string::npos) << text;
  // The first and the last place found are the same, so the message appears exactly once although
  // two entries set a limit.
  EXPECT_EQ(text.find("0x080200ff"), text.rfind("0x080200ff")) << "one line: " << text;
  EXPECT_EQ(vc::make_goods(2, {-3}).limit, 0) << "only the plain shop takes a limit";

  WriteProgramFile("data/btUnit.dat", testsupport::fld_table(76, {unit(vc::kOwnGoodsId), unit(0x06000001)}));
  varune::info::unit_table().unload();
  const vc::goods_t own = vc::make_goods(0, {0x06000001, -2, -4});
  ASSERT_TRUE(own.own);
  EXPECT_EQ(own.own->id(), vc::kOwnGoodsId);
  EXPECT_NE(own.own.get(), varune::info::unit_table().find(vc::kOwnGoodsId)) << "a private copy";
  // Compares pointers, not ids: the private copy leads the list, and the other unit is the table's
  // own row. Such rows belong to the table, so the list must not be used after it is unloaded.
  EXPECT_EQ(own.units, (std::vector<const varune::info::unitinf_t*>{own.own.get(),
                                                                      varune::info::unit_table().find(0x06000001)}));
  varune::info::unit_table().unload();
  varune::info::shop_table().unload();
  varune::info::exchange_table().unload();
}

TEST_F(Facilities, CommandMenuRefusalsAndTheCloseModes) {
  ASSERT_EQ(Lua("return _DAT_Camp(1)"), "true");
  sounds.clear();
  Decide(-37);
  EXPECT_EQ(sounds, std::vector<std::string>{"se003"});
  // The grey row's negative id leads to the text list of the same number: -37 shows item 3 of list
  // 37.
  EXPECT_EQ(Notices(), std::vector<std::string>{"no devils here"}) << "item 3 of the command's own list";
  EXPECT_TRUE(Menu()) << "the menu stays";
  sounds.clear();
  Decide(12345);
  EXPECT_EQ(sounds, std::vector<std::string>{"se003"});
  // The box of the first refusal is still open, so a count of 1 means that the unknown id added
  // none.
  EXPECT_EQ(Notices().size(), 1u) << "an unknown id shows nothing";
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

using camptest::answer_box;

TEST_F(Facilities, ReturnToTitleAsksSavesNothingOutsideADungeonAndRestarts) {
  auto& texts = varune::bt_text_table().groups[0].singles;
  texts[30] = varune::basic_string_t<char>("Return to the title?");
  texts[31] = varune::basic_string_t<char>("Return");
  texts[32] = varune::basic_string_t<char>("Returning.");
  varune::story::set_system_flag(1, false);
  ASSERT_EQ(Lua("return _DAT_Camp(1)"), "true");
  vc::system_t* scene = Scene();
  ASSERT_TRUE(scene);
  // The hub lists no 40; the decision is the one the dungeon camp's row
  // sends.
  sounds.clear();
  Decide(40);
  EXPECT_EQ(sounds, std::vector<std::string>{"se001"});
  EXPECT_EQ(Notices(), std::vector<std::string>{"Return to the title?"});
  // Its yes row is the second text (0, 31).
  std::string yes_row;
  scene->draw_list.for_each([&](varune::draw::node_t& node) {
    auto* box = dynamic_cast<varune::widget::menu::menu_t*>(&node);
    // The question has two rows and the yes is the second, so a box with fewer rows is left out
    // before row 1 is read.
    if (box && node.priority == varune::Interface::kMsgboxDrawOrder && box->item_count() > 1)
      yes_row = box->grid->GetItem({0, 1})->text.substr(box->prefix.size());
  });
  EXPECT_EQ(yes_row, "Return");
  answer_box(*scene, 0);  // no
  for (int i = 0; i < 3; ++i) Frame(1.0 / 60);
  EXPECT_TRUE(Menu()) << "a no changes nothing";
  EXPECT_TRUE(Notices().empty());

  // An automatic save owed before is dropped by the yes (saved or not).
  varune::battle::save_pending() = true;
  Decide(40);
  // Row 1 is the yes. It only leads to a notice; the restart waits until that notice is answered
  // below.
  answer_box(*Scene(), 1);
  Frame(1.0 / 60);
  EXPECT_EQ(Notices(), std::vector<std::string>{"Returning."});
  EXPECT_FALSE(varune::battle::save_pending());
  // Wheel notches counted on the old base: the restart re-bases them on the
  // devices' present value.
  testsupport::fake_input_t devices;
  // The restart must replace the count and not add to it: from -300 with a device value of 59 the
  // result is 59, where adding would give -241.
  devices.app().wheel_rearm = 59;
  varune::story::story().wheel_accumulator = -300;
  testsupport::LogCapture log;
  answer_box(*Scene(), 0);
  RunOut();
  EXPECT_FALSE(vc::camp_process().body) << "every menu closed";
  EXPECT_TRUE(script_stack()) << "the script host made again";
  EXPECT_EQ(varune::story::story().wheel_accumulator, 59);
}

// The save command drops an automatic save owed before, whether it could
// save or not.
TEST_F(Facilities, SavingDropsAnOwedAutomaticSave) {
  // Runs with saving allowed and refused, because the owed save has to go in both cases.
  for (const bool allowed : {true, false}) {
    varune::story::set_system_flag(1, allowed);
    ASSERT_EQ(Lua("return _DAT_Camp(1)"), "true");
    varune::battle::save_pending() = true;
    Decide(39);
    EXPECT_FALSE(varune::battle::save_pending()) << allowed;
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
  varune::story::set_system_flag(1, false);
}

TEST_F(Facilities, CloseModesFourAndFiveStopAtTheCommandMenu) {
  for (const int mode : {4, 5}) {
    ASSERT_EQ(Lua("return _DAT_Camp(4)"), "true");
    auto command = Menu();
    ASSERT_TRUE(command);
    // Builds a chain of four nodes: command menu, list, sub and subsub. The close starts at the
    // deepest one and has to work its way up.
    auto list = camptest::open_node(*Scene(), command, "list");
    auto sub = camptest::open_node(*Scene(), list, "sub");
    auto subsub = camptest::open_node(*Scene(), sub, "subsub");
    varune::inputter::state_t state;
    state.input_enabled = true;
    EXPECT_TRUE(subsub->close(mode, state));
    // From here on the list is only watched. The test's own references are dropped next, since
    // they would keep the nodes alive and spoil the count.
    const std::weak_ptr<vc::node_t> first_list = list;
    list.reset();
    sub.reset();
    subsub.reset();
    command.reset();
    Frame(1.0 / 60);
    EXPECT_EQ(!first_list.expired(), mode == 4) << "mode 4 keeps the first list";
    // Mode 4 leaves the command menu and its first list, two nodes; mode 5 leaves the command menu
    // alone.
    EXPECT_EQ(vc::live_camp_nodes(), mode == 4 ? 2 : 1) << mode;
    EXPECT_TRUE(Menu()) << "the command menu stays";
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
}

}  // namespace VARUNE_TEST_NS

// ---------------------------------------------------------------------------
// After the return-to-title notice the script restarts at "return_title" of
// the "battle" script; without that file, or when the jump fails, the main
// window is asked to restart the scripts (41036).

#include "sys/main_window.h"
#include "sys/message_queue.h"

namespace VARUNE_TEST_NS {

// Held in a function because the window procedure below is a plain function and cannot carry a
// test's state. It outlasts a single case, so each case empties it first.
std::vector<sys::WPARAM>& window_commands() {
  static std::vector<sys::WPARAM> commands;
  return commands;
}
// Keeps the number of each command sent to the window and ignores other messages, so the list
// holds commands only.
sys::LRESULT RecordCommands(sys::HWND, sys::UINT message, sys::WPARAM wparam, sys::LPARAM) {
  if (message == sys::WM_COMMAND) window_commands().push_back(wparam);
  return 0;
}

TEST_F(Facilities, ReturnToTitleJumpsIntoTheBattleScriptOrAsksForARestart) {
  auto& texts = varune::bt_text_table().groups[0].singles;
  texts[30] = varune::basic_string_t<char>("Return to the title?");
  texts[31] = varune::basic_string_t<char>("Return");
  texts[32] = varune::basic_string_t<char>("Returning.");
  varune::story::set_system_flag(1, false);
  sys::ResetMessageQueue();
  ASSERT_NE(sys::CreateMainWindow("t", 64, 64, &RecordCommands), nullptr);
  struct case_t {
    const char* script;  // the "battle" script, or null for none
    bool jumped;
  };
  // The first script knows the label and takes the jump, the second denies it, and the third case
  // has no file. The last two have to end in the same restart request.
  const case_t cases[] = {
      {"function _battle_jump_(label) jumped_to = label end\n"
       "function _battle_exist_(label) return label == 'return_title' end\n",
       true},
      {"function _battle_exist_(label) return false end\n", false},
      {nullptr, false},
  };
  for (const case_t& c : cases) {
    const std::string path = Program("script/battle.scb");
    // Removed before each case, so the case without a script does not find the file of the one
    // before.
    std::filesystem::remove(path);
    if (c.script) WriteProgramFile("script/battle.scb", c.script);
    window_commands().clear();
    // A fresh host: nothing of the previous case's script stays loaded.
    if (script_stack()) destroy_script_stack();
    create_script_stack();
    open_script_libraries();
    // The old state died with the host, so the pointer is taken again before Lua() runs.
    L = script_stack()->state;
    ASSERT_EQ(Lua("return _DAT_Camp(1)"), "true");
    Decide(40);
    answer_box(*Scene(), 1);  // yes
    Frame(1.0 / 60);
    answer_box(*Scene(), 0);  // the notice closes
    RunOut();
    ASSERT_TRUE(script_stack());
    // Read only after the camp has run out, because the return to the title makes the script host
    // anew.
    const std::vector<script_frame>& frames = script_stack()->frames;
    if (c.jumped) {
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(frames.back().name, "battle");
      EXPECT_EQ(frames.back().label, "return_title");
      EXPECT_TRUE(window_commands().empty());
    } else {
      // The denied label leaves one frame, since the script was loaded before the jump failed;
      // without a file there is none.
      EXPECT_EQ(frames.size(), c.script ? 1u : 0u) << "a failed jump leaves its frame";
      EXPECT_EQ(window_commands(), std::vector<sys::WPARAM>{vc::kRestartScriptsCommand})
          << (c.script ? "no such label" : "no battle script");
    }
  }
  std::filesystem::remove(Program("script/battle.scb"));
  sys::ReleaseMainWindow();
  sys::ResetMessageQueue();
}

}  // namespace VARUNE_TEST_NS
