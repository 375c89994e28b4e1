/*
 * Drives the battle's main scene inside a real system_t, with test doubles for the presentation,
 * clock, input and sound output. The fixture installs process-wide hooks, start() makes a scene
 * and links it weakly to the system, and the tests then change the system's flags, the clock or
 * the frame input and ask is_waiting, logic_ready or update_control what follows. A started scene
 * stays registered with the system until suicide(), so a test that starts several ends each one
 * before the next. FloorEntryVoice adds a voice table and notes what is spoken; the last test
 * covers the driver's sounds without a scene.
 */
#include "battle/main/main.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "battle/act/orders.h"
#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "battle/ports/widget_stack.h"
#include "battle/unit/type_word.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "platform/clock.h"
#include "platform/file_path.h"
#include "platform/clock_seam.h"
#include "platform/input.h"
#include "platform/process.h"
#include "sys/clock.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/fake_input.h"
#include "tests/support/manual_clock.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"
#include "vlib/debugdraw.h"
#include "vlib/packed_writer.h"
#include "vlib/pre_shared.h"
#include "vlib/sound_table.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vu = varune::battle::unit;

// The opening notice: game text group 6, id 0.
void load_group6(const std::string& opening) { testsupport::load_battle_texts({{6, {{0, opening}}}}); }

class MainScene : public ::testing::Test {
 protected:
  // The counter is set to 5000 before RestartSecondsForTest, so that count becomes second 0. The
  // presentation maker has to be in place before the system is made, because rec is filled through
  // its address. The empty opening text keeps the notice box out of tests that do not ask for it.
  void SetUp() override {
    vb::test_reset_program_caches();
    varune::data::reset_record_state();
    varune::Interface::install_presentation_maker(testsupport::rec_presentation_t::maker(&rec));
    vb::main_test_hooks() = {};
    clock.counter_value = 5000;
    sys::SetClockSource(&clock);
    RestartSecondsForTest();
    load_group6("");
    system = varune::pre_shared::make_pre_shared<vb::system_t>(false, false);
    world.system = system.get();
    vb::install_widget_top_query([this] { return widget_top; });
    GetFramePressRecord().reset();
  }
  // The scene goes first, since the system's container keeps it alive after the test has dropped
  // its own pointer. The widget query and the clock source refer to members of this fixture and
  // are taken out before those die.
  void TearDown() override {
    if (auto scene = system ? system->main.lock() : nullptr) scene->suicide();
    system.reset();
    vb::install_widget_top_query(nullptr);
    sys::SetClockSource(nullptr);
    RestartSecondsForTest();
    varune::Interface::install_presentation_maker(nullptr);
    varune::data::reset_record_state();
    varune::bt_text_reset();
    GetFramePressRecord().reset();
    vb::test_reset_program_caches();
  }
  // Makes the scene the way the start callable does: kept weakly.
  std::shared_ptr<vb::main_t> start() {
    std::shared_ptr<vb::main_t> scene = vb::make_main(*system, system->scene_turn_mark.data());
    system->main = scene;
    return scene;
  }
  // 1000 counts make one second above the base of 5000: set_seconds(2.0) puts the counter at 7000.
  void set_seconds(double seconds) { clock.counter_value = 5000 + static_cast<std::int64_t>(seconds * 1000.0); }
  // How often the scene sits in the system's three containers.
  int input_entries(const vb::main_t& scene) const {
    int n = 0;
    for (const auto& entry : system->input_list.entries())
      if (entry.lock().get() == static_cast<const varune::inputter::node_t*>(&scene)) ++n;
    return n;
  }
  int owned_entries(const vb::main_t& scene) const {
    int n = 0;
    for (const auto& entry : system->owned)
      if (entry.get() == static_cast<const varune::suicider::node_t*>(&scene)) ++n;
    return n;
  }
  // The comparison is between void pointers, so the scene is first cast to the node base and only
  // then to void. With several bases the scene's own address may be a different one, and the entry
  // would be missed.
  int node_entries(const vb::main_t& scene) const {
    int n = 0;
    for (const auto& entry : system->scene_nodes)
      if (entry.lock().get() == static_cast<const void*>(static_cast<const varune::suicider::node_t*>(&scene))) ++n;
    return n;
  }
  std::vector<std::string> debug_lines() const {
    std::vector<std::string> lines;
    for (const auto& weak : system->debug->implement->text_raw->sources) {
      auto source = weak.lock();
      const char* line = source ? source->line(0) : nullptr;
      if (line) lines.emplace_back(line);
    }
    return lines;
  }
  static varune::frame_input_t ready_frame() {
    varune::frame_input_t frame;
    frame.enabled = true;
    frame.active = true;
    frame.accepting = true;
    return frame;
  }
  // The scene's logic snapshot taken and the clock past hold_until.
  void make_ready(vb::main_t& scene) {
    system->scene_turn_mark = {system->turn_first, system->turn_second};
    // The seconds start at 0 in these tests and the gate asks for a time strictly after
    // hold_until, so -1.0 opens it at once.
    scene.hold_until = -1.0;
  }

  testsupport::battle_shell_t shell;
  testsupport::ports_t ports;
  testsupport::battle_world_t world;
  testsupport::rec_presentation_t* rec = nullptr;
  testsupport::manual_clock_t clock;
  std::shared_ptr<vb::system_t> system;
  const void* widget_top = nullptr;
};

TEST_F(MainScene, LivesThroughItsOwnRegistrationsAndEndsByItself) {
  std::shared_ptr<vb::main_t> made = start();
  vb::main_t* scene = made.get();
  // From here the test holds no owner. The raw pointer stays good until suicide() further down,
  // after which it must not be used.
  made.reset();
  ASSERT_NE(system->main.lock(), nullptr) << "the suicider container keeps it";
  EXPECT_EQ(input_entries(*scene), 1);
  EXPECT_EQ(owned_entries(*scene), 1);
  EXPECT_EQ(node_entries(*scene), 1);
  EXPECT_EQ(scene->pick, scene->pointer_pick.get());
  EXPECT_EQ(scene->weak_self().lock().get(), scene);
  const std::vector<std::string> lines = debug_lines();
  ASSERT_EQ(lines.size(), 3u);
  // The first two lines are compared by their beginning only: rfind with position 0 can match
  // nowhere but at the start. NaN and -2147483648 (INT32_MIN) are what the lines show before any
  // frame input has reached the scene.
  EXPECT_EQ(lines[0].rfind("OffScreen world(nan,nan,nan) screen(nan,nan)", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("grid(nan,nan) internal(nan,nan:-1) offset(0,0)", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "grid(-2147483648,-2147483648) internal(-2147483648,-2147483648:-1) offset(0,0) dir(Unknown) "
                      "turn(1:1:0)");
  // Registered key tables go with the scene.
  system->input_flag = true;
  scene->on_input(ready_frame());
  EXPECT_EQ(varune::key_table_registry(0).entries().size(), 1u);
  EXPECT_EQ(varune::key_table_registry(1).entries().size(), 1u);
  EXPECT_EQ(varune::key_table_registry(2).entries().size(), 1u);

  EXPECT_EQ(vb::main_test_hooks().constructed, 1);
  // lock() makes a temporary owner that lasts for this check only, so the scene is destroyed by
  // the time the counts are read.
  ASSERT_TRUE(system->main.lock()->suicide());
  EXPECT_EQ(vb::main_test_hooks().destroyed, 1);
  EXPECT_TRUE(system->main.expired());
  EXPECT_TRUE(debug_lines().empty()) << "the three texts are gone";
  for (int which = 0; which < 3; ++which) EXPECT_TRUE(varune::key_table_registry(which).entries().empty()) << which;
}

TEST_F(MainScene, KeyTablesFollowTheActiveAndInputFlags) {
  auto scene = start();
  varune::frame_input_t frame = ready_frame();
  scene->on_input(frame);
  EXPECT_EQ(scene->key_slot_a, 0) << "the system's input flag is clear";
  system->input_flag = true;
  // The null entry takes number 1 in the second registry only, so the scene's table gets 2 there
  // and 1 in the others. A slot of 0 means not registered.
  varune::key_table_registry(1).insert(nullptr);  // someone else's entry first
  scene->on_input(frame);
  EXPECT_EQ(scene->key_slot_a, 1);
  EXPECT_EQ(scene->key_slot_b, 2) << "the last number + 1";
  EXPECT_EQ(scene->key_slot_c, 1);
  scene->on_input(frame);
  EXPECT_EQ(varune::key_table_registry(0).entries().size(), 1u) << "registered once";
  // An inactive frame takes the tables out again. Only the scene's own entry may go, so the slot
  // has to identify it among others.
  frame.active = false;
  scene->on_input(frame);
  EXPECT_EQ(scene->key_slot_a, 0);
  EXPECT_EQ(scene->key_slot_b, 0);
  EXPECT_EQ(varune::key_table_registry(1).entries().size(), 1u) << "the other entry stays";
  scene->unregister_key_tables();  // twice is harmless
  // The registry outlives the scene, so the foreign entry is removed by hand.
  varune::key_table_registry(1).clear();
}

TEST_F(MainScene, AFailedConstructionLeavesNothingBehind) {
  const std::uint32_t inputs_before = system->input_list.size();
  for (std::int32_t step = 2; step <= 6; ++step) {
    SCOPED_TRACE(step);
    vb::main_test_hooks() = {};
    // Construction is made to fail after each step from 2 to 6. C++ does not run the destructor of
    // an object whose constructor throws, so both counts stay 0, and the registrations made so far
    // have to be undone without the help of the destructor body.
    vb::main_test_hooks().throw_after_step = step;
    const std::size_t owned_before = system->owned.size();
    EXPECT_THROW(vb::make_main(*system, system->scene_turn_mark.data()), std::runtime_error);
    EXPECT_EQ(vb::main_test_hooks().destroyed, 0);
    EXPECT_EQ(vb::main_test_hooks().constructed, 0);
    EXPECT_EQ(system->owned.size(), owned_before) << "the suicider container lets go";
    EXPECT_TRUE(debug_lines().empty());
    for (const auto& entry : system->scene_nodes) EXPECT_TRUE(entry.expired());
  }
  // Each failed scene left an expired inputter entry behind the debug
  // switchboard, purged by the next registration: one is left.
  EXPECT_EQ(system->input_list.size(), inputs_before + 1);
  EXPECT_TRUE(system->input_list.entries().back().expired());
  vb::main_test_hooks() = {};
  // This registration purges the expired entry and adds a live one, so the size is again one above
  // the start.
  auto scene = start();
  EXPECT_EQ(input_entries(*scene), 1);
  EXPECT_EQ(system->input_list.size(), inputs_before + 1);
}

TEST_F(MainScene, PushWeakEntryPurgesTheExpiredFrontUnlessWalked) {
  struct node_t : varune::inputter::node_t {
    void input(varune::inputter::state_t&) override {}
  };
  varune::inputter::container_t list;
  auto first = std::make_shared<node_t>();
  auto second = std::make_shared<node_t>();
  auto live = std::make_shared<node_t>();
  auto added = std::make_shared<node_t>();
  list.add(first);
  list.add(second);
  list.add(live);
  first.reset();
  second.reset();
  // Two expired entries leave from the front before the new one goes in: 3 - 2 + 1 = 2, with the
  // live one first.
  EXPECT_EQ(vb::push_weak_entry(list, std::shared_ptr<node_t>(added)), added);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.entries().front().lock(), live);
  EXPECT_EQ(list.entries().back().lock(), added);
  EXPECT_EQ(added->self.lock(), added) << "the node's own link";

  // During a walk nothing is removed: the front entry expires while the
  // walk is on the second one.
  varune::inputter::container_t walked;
  auto a = std::make_shared<node_t>();
  auto b = std::make_shared<node_t>();
  walked.add(a);
  walked.add(b);
  auto late = std::make_shared<node_t>();
  int visits = 0;
  walked.for_each([&](varune::inputter::node_t&) {
    // The push comes on the second visit, when the front entry has been passed and can expire. A
    // purge at this point would shift the entries under the running walk; pass_depth() is 1, so
    // the list grows to 3 instead.
    if (++visits == 2) {
      a.reset();
      EXPECT_EQ(walked.pass_depth(), 1);
      vb::push_weak_entry(walked, std::shared_ptr<node_t>(late));
      EXPECT_EQ(walked.size(), 3u);
    }
  });
  EXPECT_TRUE(walked.entries().front().expired());
  EXPECT_EQ(walked.size(), 3u);
  EXPECT_EQ(vb::push_weak_entry(walked, std::shared_ptr<node_t>()), nullptr);
}

TEST_F(MainScene, TheOpeningNoticeHoldsTheScene) {
  load_group6("\x83\x65\x83\x58\x83\x67");  // CP932
  // The word is 0x10003: its third byte is 1, which together with a text brings up the notice. The
  // next test shows that 0 and 3 in that place do not.
  system->floor_entry.floor_word = (1 << 16) | 3;
  vb::test_set_decision_serial(41);
  auto scene = start();
  ASSERT_EQ(rec->boxes.size(), 1u);
  EXPECT_EQ(rec->boxes[0]->text, "\x83\x65\x83\x58\x83\x67");
  const std::string dump = rec->dump();
  EXPECT_NE(dump.find("post_log(stamp=41 text=\"\x83\x65\x83\x58\x83\x67\") <- main"), std::string::npos) << dump;
  EXPECT_TRUE(scene->is_waiting());
  rec->drive(0.0);  // the log line runs
  rec->boxes[0]->close();
  // Asking is what clears the list: is_waiting() drops entries whose box is gone, so this line has
  // to come before the check for an empty list.
  EXPECT_FALSE(scene->is_waiting());
  EXPECT_TRUE(scene->wait_list.empty());
}

TEST_F(MainScene, NoOpeningNoticeWithoutItsTextOrTheFloorByte) {
  struct case_t {
    const char* text;
    std::int32_t third_byte;
  };
  for (const case_t c : {case_t{"", 1}, case_t{"notice", 0}, case_t{"notice", 3}}) {
    load_group6(c.text);
    system->floor_entry.floor_word = c.third_byte << 16;
    // The record is emptied before each start, so the calls found below come from this scene
    // alone.
    rec->calls.clear();
    auto scene = start();
    EXPECT_TRUE(rec->boxes.empty()) << c.text << " " << c.third_byte;
    EXPECT_TRUE(rec->calls.empty()) << rec->dump();
    EXPECT_FALSE(scene->is_waiting());
    scene->suicide();
  }
}

TEST_F(MainScene, TheGateOfTheLogic) {
  auto scene = start();
  make_ready(*scene);
  EXPECT_FALSE(scene->is_waiting());
  EXPECT_TRUE(scene->logic_ready());

  // A live command on the blocking timeline holds the logic; one on the
  // main timeline plays on beside it.
  rec->blocking_node()->push(rec->make_wait_time(1.0));
  EXPECT_TRUE(scene->is_waiting());
  EXPECT_FALSE(scene->logic_ready());
  rec->drive(1.0);
  EXPECT_FALSE(scene->is_waiting());
  rec->main_node()->push(rec->make_wait_time(1.0));
  EXPECT_FALSE(scene->is_waiting()) << "the main timeline is no part of the test";
  EXPECT_TRUE(scene->logic_ready());
  rec->drive(1.0);

  // Only expired wait entries: gone after the call.
  {
    auto box = std::make_shared<int>(0);
    auto live = std::make_shared<int>(0);
    // The list holds weak entries, and the same box may stand in it twice. Once both owners are
    // gone, all three entries have expired, and the next is_waiting() removes them and answers
    // false.
    scene->wait_list = {live, box, box};
    EXPECT_TRUE(scene->is_waiting());
    box.reset();
    live.reset();
    EXPECT_FALSE(scene->is_waiting());
    EXPECT_TRUE(scene->wait_list.empty());
  }

  system->busy = true;
  EXPECT_TRUE(scene->is_waiting());
  system->busy = false;

  // A foreign menu on top, then the own one.
  auto own_menu = std::make_shared<int>(0);
  int foreign = 0;
  // While menu_open is set, the scene waits until this widget is on top of the stack; a foreign
  // widget or an empty stack keeps it waiting. is_waiting() is no pure query here: the call that
  // finds the own menu on top also clears the flag.
  system->menu_widget = own_menu;
  system->menu_open = true;
  widget_top = &foreign;
  EXPECT_TRUE(scene->is_waiting());
  EXPECT_TRUE(system->menu_open);
  widget_top = nullptr;
  EXPECT_TRUE(scene->is_waiting()) << "an empty stack";
  widget_top = own_menu.get();
  EXPECT_FALSE(scene->is_waiting());
  EXPECT_FALSE(system->menu_open) << "the flag is cleared";

  // The clock: strictly after hold_until.
  set_seconds(2.0);
  scene->hold_until = 2.0;
  EXPECT_FALSE(scene->logic_ready());
  set_seconds(2.001);
  EXPECT_TRUE(scene->logic_ready());

  // The turn snapshot.
  ++system->turn_second;
  EXPECT_FALSE(scene->logic_ready());
  // The second number matches again but the first is one off: both halves of the mark have to
  // agree with the system's turn.
  system->scene_turn_mark = {system->turn_first + 1, system->turn_second};
  EXPECT_FALSE(scene->logic_ready());
  system->scene_turn_mark = {system->turn_first, system->turn_second};
  EXPECT_TRUE(scene->logic_ready());
  EXPECT_TRUE(system->logic_ready());
  // can_command() holds through in_control even while busy closes the gate of the logic.
  scene->in_control = true;
  system->busy = true;
  EXPECT_TRUE(scene->can_command()) << "in control";
  EXPECT_FALSE(system->logic_ready());
}

TEST_F(MainScene, GainingControl) {
  auto scene = start();
  auto player = world.add(0x100, vu::friend_player, 3, 4);
  system->units[player->id] = player;
  make_ready(*scene);
  // Leftovers from before the gain. The move time, turn request, walk plan and hover cell are to
  // be cleared when control is gained, the last step kind only if the left button is up.
  scene->last_move_time = 4.0;
  scene->turn_request = {true, true};
  scene->walk_plan = std::make_unique<varune::click_record_t>();
  scene->hover.last_x = 7;
  scene->last_step_kind = 3;
  // Keeps the floor-entry voice out of this test; FloorEntryVoice covers it.
  system->opening_pending = false;
  varune::frame_input_t frame = ready_frame();
  frame.cursor.wheel = 9;

  // A pending press of the frame loop withholds control for that frame.
  FramePressRecord& press = GetFramePressRecord();
  // A recorded press is spent by the frame that finds it: its four fields go back to -1 and
  // control has to wait for the next call, though input_ready and wheel_mark are already updated.
  press.index = 3;
  press.second = 1;
  press.first_value = 2.0;
  scene->update_control(frame);
  EXPECT_TRUE(scene->input_ready);
  EXPECT_EQ(scene->wheel_mark, 9);
  EXPECT_FALSE(scene->in_control);
  EXPECT_EQ(press.index, -1);
  EXPECT_EQ(press.second, -1);
  EXPECT_EQ(press.first_value, -1.0);
  EXPECT_EQ(press.second_value, -1.0);
  EXPECT_EQ(scene->last_step_kind, 3) << "nothing reset yet";

  // The left button held keeps the last step kind.
  testsupport::fake_input_t input;
  input.mouse_button(0, true);
  input.step();
  scene->update_control(frame);
  EXPECT_TRUE(scene->in_control);
  EXPECT_EQ(scene->last_move_time, 0.0);
  EXPECT_EQ(scene->turn_request, (varune::data::press_t{}));
  EXPECT_EQ(scene->walk_plan, nullptr);
  EXPECT_EQ(scene->hover.last_x, INT32_MIN);
  EXPECT_EQ(scene->last_step_kind, 3);

  // Losing control and gaining it again with the button up.
  frame.accepting = false;
  // Control has to be lost first, so that the next accepting frame is a gain again, this time with
  // the button up: then last_step_kind goes from 3 to 0.
  scene->update_control(frame);
  EXPECT_FALSE(scene->in_control);
  EXPECT_FALSE(scene->input_ready);
  frame.accepting = true;
  input.mouse_button(0, false);
  input.step();
  scene->update_control(frame);
  EXPECT_TRUE(scene->in_control);
  EXPECT_EQ(scene->last_step_kind, 0);

  // No player, no control.
  system->units.clear();
  // The player has owners in the system, in the world double and in this test, besides the cache.
  // Each is dropped, or the lookup could still find him.
  system->active_player_cache.reset();
  player.reset();
  world.units.clear();
  scene->update_control(frame);
  EXPECT_FALSE(scene->in_control);
}

// Any press index that is not negative is a pending press, the first
// entry (0) included; only an empty record lets control through.
TEST_F(MainScene, APendingPressOfAnyIndexWithholdsControl) {
  auto scene = start();
  auto player = world.add(0x100, vu::friend_player, 3, 4);
  system->units[player->id] = player;
  make_ready(*scene);
  const varune::frame_input_t frame = ready_frame();
  // The sign of index alone decides: {-7, 0} lets control through although second is 0, while {0,
  // -1} withholds it although second is -1.
  const struct {
    int index, second;
    bool control;
  } cases[] = {{-1, -1, true}, {-1, 5, true}, {-7, 0, true}, {0, -1, false}, {0, 2, false}, {1, -1, false},
               {3, 1, false}};
  for (const auto& c : cases) {
    // Control is cleared by hand so that each case is a fresh attempt to gain it.
    scene->in_control = false;
    FramePressRecord& press = GetFramePressRecord();
    press.index = c.index;
    press.second = c.second;
    press.first_value = 2.0;
    scene->update_control(frame);
    EXPECT_EQ(scene->in_control, c.control) << "index " << c.index << " second " << c.second;
    if (!c.control) {
      EXPECT_EQ(press.index, -1) << c.index;
      EXPECT_EQ(press.second, -1) << c.index;
      EXPECT_EQ(press.first_value, -1.0) << c.index;
    } else {
      EXPECT_EQ(press.index, c.index) << "an empty record stays as it was";
      EXPECT_EQ(press.second, c.second);
    }
    press.reset();
  }
}

// The floor-entry voice through the scene and the sound layer: units of
// rows of their own, the voice table in a program folder, and what the
// sound layer was asked to play.
class FloorEntryVoice : public MainScene {
 protected:
  void SetUp() override {
    MainScene::SetUp();
    InstallFilePathTables();
    // Lines of kind 1 for rows 0x120 (the player's), 0x121 (a boss's),
    // 0x122 (an enemy's) and 0x124 (a row that does not speak).
    root.write("program/data/btVoice.dat",
               testsupport::fld_table(44, {"i16:0x120 i8:0 i8:1 at:8 str:12:\"p1\"",
                                           "i16:0x121 i8:0 i8:1 at:8 str:12:\"b1\"",
                                           "i16:0x122 i8:0 i8:1 at:8 str:12:\"e1\"",
                                           "i16:0x124 i8:0 i8:1 at:8 str:12:\"m1\""}));
    // Flag byte 70 bit 0x20: the row speaks; 0x123 speaks but has no line.
    rows = testsupport::fld_table(76, {"i32:0x120 at:16 i32:1 at:70 u8:0x20", "i32:0x121 at:16 i32:1 at:70 u8:0x20",
                                       "i32:0x122 at:16 i32:1 at:70 u8:0x20", "i32:0x123 at:16 i32:1 at:70 u8:0x20",
                                       "i32:0x124 at:16 i32:1"});
    // A table loaded by an earlier test would hide the one written above, so it is dropped;
    // TearDown drops this one for the same reason.
    varune::sound::voice_table().unload();
    // Each voice is noted as number/sub/klass, with the number in decimal: row 0x120 appears as
    // 288/0/1 and 0x121 as 289/0/1. Returning true accepts the voice. The first member, for
    // effects by name, stays empty.
    varune::sound::set_play_observer({nullptr, [this](const varune::sound::voice_t& v, float) {
                                        heard.push_back(std::to_string(v.number) + "/" + std::to_string(v.sub) + "/" +
                                                        std::to_string(v.klass));
                                        return true;
                                      }});
  }
  void TearDown() override {
    varune::sound::set_play_observer({});
    varune::sound::voice_table().unload();
    MainScene::TearDown();
  }
  const varune::info::unitinf_t* row(std::int32_t id) const {
    // Rows follow a 16-byte head at 76 bytes each, in id order from 0x120: row 0x121 is at 92 and
    // 0x124 at 320. The result points into rows, so that string must not change while units use
    // it.
    return reinterpret_cast<const varune::info::unitinf_t*>(rows.data() + 16 + 76 * (id - 0x120));
  }
  std::shared_ptr<testsupport::unit_double_t> put(std::int32_t row_id, std::uint32_t type, std::int32_t x) {
    auto u = world.add_row(row(row_id), type, x, 1);
    system->units[u->id] = u;
    return u;
  }
  // The first control of a floor whose record has the third byte, with the
  // stored floor number and the pending notice.
  void enter(std::int32_t third_byte, std::int32_t stored, bool notice) {
    // Field 7 holds the stored floor number and flag 0 the pending notice. The floor entered here
    // has number 5, from the low part of the floor word, so a stored 5 means the same floor and 0
    // a new one.
    varune::data::dungeon_t& dungeon = varune::data::dungeon_store_t::body(varune::data::dungeon_store());
    dungeon.ints[7] = stored;
    dungeon.flags[0] = notice;
    system->floor_entry.floor_word = (third_byte << 16) | 5;
    system->opening_pending = true;
    auto scene = start();
    make_ready(*scene);
    scene->update_control(ready_frame());
    ASSERT_TRUE(scene->in_control);
    EXPECT_FALSE(system->opening_pending);
    // A second frame in control must add no voice: the callers compare the complete list of what
    // was heard.
    scene->update_control(ready_frame());
    scene->suicide();
  }

  // program is built from root.path(), so root has to be declared before it.
  testsupport::TempDir root;
  testsupport::ScopedEnv program{"VARUNE_PROGRAM_DIR", (root.path() / "program").string()};
  std::string rows;
  std::vector<std::string> heard;
};

TEST_F(FloorEntryVoice, ThePendingNoticeIsThePlayersLineWhenHeMaySpeakIt) {
  struct case_t {
    const char* name;
    std::int32_t row;
    double life;
    bool sealed;
    std::vector<std::string> heard;
  } cases[] = {
      {"alive", 0x120, 10.0, false, {"288/0/1"}},
      {"fallen", 0x120, 0.0, false, {}},
      {"sealed (condition 0x24000005)", 0x120, 10.0, true, {}},
      {"a row without a line", 0x123, 10.0, false, {}},
      {"a row that does not speak", 0x124, 10.0, false, {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    system->units.clear();
    // Without clearing the cache the system could still answer with the player of the previous
    // case.
    system->active_player_cache.reset();
    heard.clear();
    auto player = put(c.row, vu::friend_player, 1);
    player->life_value = c.life;
    if (c.sealed) player->condition_map.insert({7, vu::condition_entry_t{0x24000005, 0, nullptr, nullptr, 3.0}});
    put(0x122, 0, 3);  // an enemy with a line: not asked
    // An ASSERT inside enter() only leaves that helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(enter(0, 0, true));
    EXPECT_EQ(heard, c.heard);
    EXPECT_FALSE(varune::data::dungeon_store_t::body(varune::data::dungeon_store()).flags[0]) << "the notice is spent";
  }
}

TEST_F(FloorEntryVoice, ANewBossFloorHearsTheBossesAloneAndKeepsTheFloorNumber) {
  // Each of the three rows has a line and speaks, so a single 289 in the list shows that only the
  // foe_boss unit was asked.
  put(0x120, vu::friend_player, 1);
  put(0x121, vu::foe_boss, 3);
  put(0x122, 0, 5);
  // The third byte 3 marks the boss floor, and the stored 0 differs from floor 5, so the floor
  // counts as new. Entering it stores the 5.
  ASSERT_NO_FATAL_FAILURE(enter(3, 0, false));
  EXPECT_EQ(heard, std::vector<std::string>{"289/0/1"});
  EXPECT_EQ(varune::data::dungeon_store_t::body(varune::data::dungeon_store()).ints[7], 5);

  // The same floor again, the notice pending: the player's line.
  heard.clear();
  ASSERT_NO_FATAL_FAILURE(enter(3, 5, true));
  EXPECT_EQ(heard, std::vector<std::string>{"288/0/1"});
  // Neither: nothing.
  heard.clear();
  ASSERT_NO_FATAL_FAILURE(enter(3, 5, false));
  EXPECT_TRUE(heard.empty());
}

TEST_F(MainScene, TheSystemSide) {
  // The system answers on behalf of its scene, so each of these is false while there is none.
  EXPECT_FALSE(system->main_mode_active());
  EXPECT_FALSE(system->logic_ready());
  EXPECT_FALSE(system->can_command());
  auto scene = start();
  EXPECT_FALSE(system->main_mode_active());
  scene->relocation = std::make_unique<vb::relocation_t>();
  EXPECT_TRUE(system->main_mode_active());
  scene->suicide();
  // suicide() ends the registrations, but this pointer would still keep the system's weak link
  // alive.
  scene.reset();
  EXPECT_FALSE(system->main_mode_active()) << "the scene is gone";
}

// An NPC whose held-back turn-end orders are one empty order each.
class deferring_unit_t : public testsupport::unit_double_t {
 public:
  using unit_double_t::unit_double_t;
  // Replaces the unit's orders for the flush: it notes the mode, adds a single discard_t and
  // writes its id to the shared log. Only a raw pointer to that log is held, so the log must
  // outlive the unit.
  void pending_turn_end_orders(std::vector<std::shared_ptr<vb::act::order_t>>& orders, std::int32_t mode) override {
    modes.push_back(mode);
    orders.push_back(std::make_shared<vb::act::discard_t>());
    if (order_log) order_log->push_back(id);
  }
  std::vector<std::int32_t> modes;
  std::vector<varune::gameid::UNIT_ID>* order_log = nullptr;
};

TEST_F(MainScene, DeferredTurnEndsAreFlushedInOneRun) {
  std::vector<varune::gameid::UNIT_ID> order;
  auto make_unit = [&](varune::gameid::UNIT_ID id) {
    vu::object_init_t init;
    init.system = system.get();
    init.id = id;
    init.row = world.rows.find(0x100);
    auto u = std::make_shared<deferring_unit_t>(init);
    u->order_log = &order;
    return u;
  };
  // The units are made and deferred in the order 3, 1, 2, so the expected flush order 1, 2, 3
  // follows the ids and not the order of the calls.
  auto c = make_unit(0x20000003);
  auto a = make_unit(0x20000001);
  auto b = make_unit(0x20000002);
  system->defer_turn_end(*c, true);
  system->defer_turn_end(*a, true);
  system->defer_turn_end(*b, true);
  EXPECT_EQ(system->pending_units.size(), 3u);
  system->defer_turn_end(*b, false);
  EXPECT_EQ(system->pending_units.count(b->id), 0u);
  system->defer_turn_end(*b, true);
  // This unit dies while still deferred. The flush has to pass over it, which leaves one order
  // from each of the other three, hence play_orders(3).
  auto gone = make_unit(0x20000004);
  system->defer_turn_end(*gone, true);
  gone.reset();
  ports.log.clear();
  system->flush_deferred_turn_ends();
  EXPECT_TRUE(system->pending_units.empty());
  EXPECT_EQ(order, (std::vector<varune::gameid::UNIT_ID>{0x20000001, 0x20000002, 0x20000003}));
  EXPECT_EQ(a->modes, (std::vector<std::int32_t>{0}));
  ASSERT_EQ(ports.presentation->dumps.size(), 1u) << "one run";
  EXPECT_NE(ports.dump().find("presentation_link::play_orders(3)"), std::string::npos) << ports.dump();
}

TEST_F(MainScene, WaitsFollowThePresentationAndTheKeepAliveTokens) {
  auto scene = start();
  make_ready(*scene);
  int runs = 0;
  auto wait = rec->blocking_node()->push(rec->make_wait_time(0.5));
  // Hung below the wait, the call runs only after the 0.5 s have passed. Four drives of 0.2 make
  // 0.8 s, enough even if a follow-up starts one drive late.
  wait->push(rec->call([&runs] { ++runs; }));
  EXPECT_TRUE(scene->is_waiting());
  rec->drive(0.2);
  rec->drive(0.2);
  EXPECT_EQ(runs, 0) << "0.4 s driven";
  rec->drive(0.2);
  rec->drive(0.2);
  EXPECT_EQ(runs, 1) << "at the latest on the drive after 0.5 s";
  rec->drive(0.2);
  EXPECT_EQ(runs, 1) << "once";
  EXPECT_FALSE(scene->is_waiting());

  // A sequence's token: the scene waits until the last copy of the
  // callable that holds it is gone.
  auto token = std::make_shared<int>(0);
  scene->wait_list.push_back(token);
  std::function<void()> callable = [token] {};
  // The callable now holds the sole owner, and its copy adds a second. The scene's list counts for
  // nothing here, since it holds the token weakly.
  token.reset();
  std::function<void()> copy = callable;
  EXPECT_TRUE(scene->is_waiting());
  callable = nullptr;
  EXPECT_TRUE(scene->is_waiting());
  copy = nullptr;
  EXPECT_FALSE(scene->is_waiting());

  // A query box answers once and closes.
  std::vector<bool> answers;
  scene->wait_list.push_back(rec->make_query_msgbox(varune::basic_string_t<char>("Leave?"),
                                                    varune::basic_string_t<char>("yes"),
                                                    [&answers](bool yes) { answers.push_back(yes); }, false));
  EXPECT_TRUE(scene->is_waiting());
  rec->boxes.back()->answer(true);
  rec->boxes.back()->answer(false);
  EXPECT_EQ(answers, (std::vector<bool>{true}));
  EXPECT_FALSE(scene->is_waiting());
}

// The driver's direct sounds go to the sound table: an effect by name at
// the caller's volume, and one voice out of the collected candidates.
TEST(DriverSounds, PlayThroughTheSoundTable) {
  std::vector<std::string> heard;
  varune::sound::set_play_observer(
      {[&heard](const char* name, float factor) {
         heard.push_back(std::string(name) + " " + std::to_string(factor));
         return true;
       },
       [&heard](const varune::sound::voice_t& voice, float factor) {
         heard.push_back("voice " + std::to_string(voice.number) + " " + std::to_string(factor));
         return voice.number == 7;  // the first candidate is refused
       }});
  vb::driver_sounds().play("se003", 1.0f);
  // Candidates are tried in turn until one is accepted: 3 is refused, 7 is taken, and 9 is not
  // asked. The empty list on the next line asks for nothing.
  vb::driver_sounds().play_voice_choice({{3, 1, 0}, {7, 1, 0}, {9, 1, 0}});
  vb::driver_sounds().play_voice_choice({});
  // The observers hold references to heard and have to go before it does.
  varune::sound::set_play_observer({});
  EXPECT_EQ(heard, (std::vector<std::string>{"se003 1.000000", "voice 3 1.000000", "voice 7 1.000000"}));
}

}  // namespace VARUNE_TEST_NS
