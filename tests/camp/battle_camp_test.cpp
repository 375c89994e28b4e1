// The camp over a battle: the battle scene's menu key opens the dungeon's
// camp (the camp port the shell installs) over the floor, and the battle
// waits on it until it closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "battle/unit/type_word.h"
#include "camp/command_menu.h"
#include "camp/facilities.h"
#include "battle/main/keycfg.h"
#include "sys/input.h"
#include "tests/battle/main/scene_fixture.h"
#include "tests/camp/camp_fixture.h"
#include "vlib/inputter_state.h"

namespace VARUNE_TEST_NS {

namespace vc = varune::camp;
namespace vu = varune::battle::unit;

// The battle scene's common set-up, run inside a camp test.
class battle_scene_t : public testsupport::SceneTest {
 public:
  using SceneTest::SetUp;
  using SceneTest::TearDown;
  using SceneTest::clock;
  using SceneTest::frame;
  using SceneTest::rec;
  using SceneTest::scene;
  using SceneTest::system;
  using SceneTest::world;
  // The test base class leaves TestBody pure virtual; this empty body lets the fixture be created
  // as a plain object.
  void TestBody() override {}
};

// Joins two fixtures: the camp's is the base and is run by the test framework, the battle scene's
// is a member whose set-up and tear-down are called by hand.
class BattleCamp : public camptest::CampTest {
 protected:
  // The order counts: the battle fixture comes up after the camp's, and the shell's camp port goes
  // in after both so that it replaces the fake. The player unit is entered in the system's unit
  // map by hand, under its own id.
  void SetUp() override {
    CampTest::SetUp();
    battle = std::make_unique<battle_scene_t>();
    battle->SetUp();
    keys = varune::data::default_key_config();
    battle->scene->key_config = &keys;
    battle->scene->defeat_watch = false;
    // The shell's camp in place of the port fake.
    vc::install_camp_port();
    auto u = battle->world.add(0x100, vu::friend_player, 3, 3, 4);
    battle->system->units[u->id] = u;
  }
  // Camp bodies are released while the battle they stand over still exists, then the fixtures come
  // down in reverse order of set-up. The loop relies on Release() changing the process's body.
  void TearDown() override {
    while (CProcess* body = vc::camp_process().body) body->Release();
    battle->TearDown();
    battle.reset();
    CampTest::TearDown();
  }
  // Sends press and release as two separate steps. input.step() runs before on_input() so that the
  // scene reads the new key state.
  void Tap(int code) {
    input.key(code, true);
    input.step();
    battle->scene->on_input(battle->frame);
    input.key(code, false);
    input.step();
    battle->scene->on_input(battle->frame);
  }
  // Searches from the newest focus entry down. The stack holds weak references, so an expired one
  // locks to null and is passed over like a node of another type. Null comes back when no command
  // menu is found.
  std::shared_ptr<vc::command_menu_t> Menu() {
    for (auto it = vc::focus_stack().rbegin(); it != vc::focus_stack().rend(); ++it) {
      if (auto node = std::dynamic_pointer_cast<vc::command_menu_t>(it->lock())) return node;
    }
    return nullptr;
  }

  std::unique_ptr<battle_scene_t> battle;
  testsupport::fake_input_t input;
  // A member because the scene is given a pointer to it, which has to stay valid between calls.
  varune::data::KEYCFG keys;
};

TEST_F(BattleCamp, TheMenuKeyOpensTheDungeonCampOverTheFloorAndTheBattleWaitsOnIt) {
  battle->clock.counter_value = 25000;
  battle->scene->in_control = true;
  Tap(sys::DIK_ESCAPE);
  ASSERT_NE(vc::camp_process().body, nullptr) << "the camp's process";
  EXPECT_EQ(GetTopProcess(), vc::camp_process().body) << "over the floor";
  auto menu = Menu();
  ASSERT_TRUE(menu && menu->menu) << "the command menu";
  std::vector<std::int64_t> rows;
  for (int i = 0; i < menu->menu->item_count(); ++i) rows.push_back(menu->menu->value_at(i)->as_int());
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), 33);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), 41), 0) << "in a dungeon 41 is the close button";
  EXPECT_TRUE(menu->menu->button(varune::widget::menu::menu_t::close_slot));
  EXPECT_TRUE(battle->scene->is_waiting()) << "the camp is a screen of the battle";

  // Closing the camp gives the floor back.
  varune::inputter::state_t state;
  state.input_enabled = true;
  const any::CAny close(static_cast<std::int32_t>(41));
  menu->on_decide(menu->current_entry(), &close, state, false);
  // Lets go of the test's own reference so that it does not keep the menu alive. The frame loop
  // ends after ten turns, so a camp that stays open fails the check instead of hanging the test.
  menu.reset();
  for (int i = 0; i < 10 && vc::camp_process().body; ++i) Frame(1.0 / 60);
  EXPECT_EQ(vc::camp_process().body, nullptr);
  EXPECT_FALSE(battle->scene->is_waiting());
}

}  // namespace VARUNE_TEST_NS

// ---------------------------------------------------------------------------
// The number keys over the floor open the shortcuts list on their slot.

#include "camp/item_menu.h"
#include "camp/shortcuts_menu.h"

namespace VARUNE_TEST_NS {

TEST_F(BattleCamp, ANumberKeyOpensTheShortcutsListOnItsSlot) {
  battle->clock.counter_value = 25000;
  battle->scene->in_control = true;
  Tap(sys::DIK_3);
  ASSERT_NE(vc::camp_process().body, nullptr) << "the camp's process";
  std::shared_ptr<vc::itemlike_menu_t> list;
  // Takes the newest item-like menu; the plugin's type, checked below, tells the shortcuts list
  // from other lists built on the same menu.
  for (auto it = vc::focus_stack().rbegin(); it != vc::focus_stack().rend() && !list; ++it) {
    list = std::dynamic_pointer_cast<vc::itemlike_menu_t>(it->lock());
  }
  ASSERT_TRUE(list && list->menu);
  EXPECT_TRUE(dynamic_cast<vc::shortcuts_menu_t::plugin_t*>(list->plugin.get()));
  EXPECT_TRUE(battle->scene->is_waiting()) << "a node the battle waits on";
  // The cursor is read after a frame has run. Rows count from 0, so key 3 stands on row 2.
  Frame(1.0 / 60);
  EXPECT_EQ(list->menu->grid->GetCursor().row, 2) << "slot 2";
  EXPECT_EQ(list->menu->item_count(), 11) << "ten slots and the caption; the close button in a dungeon";
}

}  // namespace VARUNE_TEST_NS

// ---------------------------------------------------------------------------
// Returning to the title from the dungeon's camp saves the interrupt record
// under the floor's name, unless the dungeon forbids saving.

#include "battle/records/btText.h"
#include "data/save_file.h"
#include "tests/battle/floor_fixture.h"
#include "tools/common/fldpack.h"

namespace VARUNE_TEST_NS {

// Floor 1201 resolves to Cave, which fills the %s of text 99. Floor 77 gives the text "No floor"
// as it stands, outside that format. The third case repeats the first floor with saving forbidden,
// so the flag alone accounts for the empty record.
TEST_F(BattleCamp, ReturnToTitleSavesUnderTheFloorNameUnlessTheDungeonForbidsIt) {
  std::vector<std::uint8_t> table;
  std::string message;
  ASSERT_TRUE(fldpack::Encode(floortest::floor_rows(), &table, &message)) << message;
  WriteProgramFile("data/btFloor.dat", std::string(table.begin(), table.end()));
  // Unloads the table so that the next lookup works from the file just written.
  varune::info::floor_table().unload();
  floortest::load_texts({{0, 19, "No floor"},
                         {0, 30, "Return to the title?"},
                         {0, 31, "Return"},
                         {0, 32, "Returning."},
                         {0, 99, "Saved on %s"},
                         {1, floortest::kDungeon, "Cave"}});
  ASSERT_EQ(varune::battle::battle_process().start([&] { return battle->system; }), 1);
  struct case_t {
    std::int32_t floor;
    bool forbidden;
    const char* title;  // null: no save
  };
  for (const case_t c : {case_t{1201, false, "Saved on Cave"}, case_t{77, false, "No floor"},
                         case_t{1201, true, nullptr}}) {
    varune::data::set_ivalue(7, c.floor);
    battle->system->save_disabled = c.forbidden;
    // Clears the previous case's header; otherwise its title and marker could pass for a new save,
    // above all in the forbidden case.
    varune::data::interrupt_record().reset();
    battle->clock.counter_value += 1000;
    battle->scene->in_control = true;
    Tap(sys::DIK_ESCAPE);
    auto menu = Menu();
    ASSERT_TRUE(menu) << c.floor;
    varune::inputter::state_t state;
    state.input_enabled = true;
    const any::CAny cell(static_cast<std::int32_t>(40));
    menu->on_decide(menu->current_entry(), &cell, state, false);
    ASSERT_TRUE(Scene());
    camptest::answer_box(*Scene(), 1);  // yes
    const varune::data::save_header_t& header = varune::data::interrupt_record().header;
    if (c.title) {
      EXPECT_STREQ(header.title, c.title) << c.floor;
      EXPECT_EQ(header.marker, varune::data::kSaveMarker) << "a record made";
    } else {
      EXPECT_EQ(header.marker, 0u) << "nothing saved where the dungeon forbids it";
      EXPECT_STREQ(header.title, "");
    }
    // The case ends by dropping the menu reference, releasing the camp and running the scene once
    // without it, before the next case taps the key again.
    menu.reset();
    while (CProcess* body = vc::camp_process().body) body->Release();
    battle->scene->on_input(battle->frame);
  }
  battle->system->save_disabled = false;
  // The battle process was started with a lambda that refers to this fixture, so its body is
  // dropped before the fixture goes. The floor table and the texts are program-wide and are reset
  // for later tests.
  varune::battle::drop_current_body();
  varune::info::floor_table().unload();
  varune::bt_text_reset();
}

}  // namespace VARUNE_TEST_NS

// ---------------------------------------------------------------------------
// The manual row of the dungeon camp's settings asks the battle's own io
// (79): the battle opens its controls manual, answers 6 (back to the
// battle), and waits on the manual until it closes.

#include "camp/settings_menu.h"

namespace VARUNE_TEST_NS {

TEST_F(BattleCamp, TheManualRowOpensTheBattlesControlsManualAndTheBattleWaitsOnIt) {
  battle->clock.counter_value = 25000;
  battle->scene->in_control = true;
  Tap(sys::DIK_ESCAPE);
  // Finds the row by its settings value and decides on that row's own item. When no row carries
  // the value, it is sent from the current entry instead.
  auto decide = [](vc::menu_node_t& node, std::int32_t value) {
    varune::inputter::state_t state;
    state.input_enabled = true;
    for (int i = 0; node.menu && i < node.menu->item_count(); ++i) {
      const any::CAny* v = node.menu->value_at(i);
      if (!v || vc::settings_row_value(v) != value) continue;
      node.on_decide(node.menu->grid->GetItem({0, i}), v, state, false);
      return;
    }
    const any::CAny cell(value);
    node.on_decide(node.current_entry(), &cell, state, false);
  };
  auto commands = Menu();
  ASSERT_TRUE(commands);
  decide(*commands, vc::kSettingsCommand);
  commands.reset();
  std::shared_ptr<vc::config_menu_t> settings;
  for (auto it = vc::focus_stack().rbegin(); it != vc::focus_stack().rend() && !settings; ++it)
    settings = std::dynamic_pointer_cast<vc::config_menu_t>(it->lock());
  ASSERT_TRUE(settings) << "the settings menu";
  // Forgets the calls recorded so far, so that the labels compared below come from the manual row
  // alone.
  battle->rec->calls.clear();
  decide(*settings, vc::kManualRow);
  settings.reset();
  EXPECT_EQ(battle->rec->labels(), std::vector<std::string>{"make_battle_menu"});
  ASSERT_EQ(battle->rec->screens.size(), 1u);
  EXPECT_EQ(battle->rec->screens[0].kind, "battle_menu");
  // Two waits overlap here: the camp closes while the manual still holds the battle, and the floor
  // is free again once the manual's screen closes too.
  for (int i = 0; i < 10 && vc::camp_process().body; ++i) Frame(1.0 / 60);
  EXPECT_EQ(vc::camp_process().body, nullptr) << "answer 6: the camp closes into the battle";
  EXPECT_TRUE(battle->scene->is_waiting()) << "the manual's click wait is live";
  EXPECT_EQ(battle->rec->close_screens(), 1u);
  EXPECT_FALSE(battle->scene->is_waiting()) << "its close gives the floor back";
}

}  // namespace VARUNE_TEST_NS
