// What lies on the floor after the player's step: the floor-object log
// lines, the after-action phases with their turn-end pass, the pick-up
// with its presentation and the quiet take while a unit walks.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/orders.h"
#include "battle/records/decision_serial.h"
#include "battle/scene/lifecycle.h"
#include "battle/main/after_action.h"
#include "battle/main/item_pickup.h"
#include "battle/main/main.h"
#include "battle/main/object_messages.h"
#include "battle/unit/lower.h"
#include "data/game_record.h"
#include "data/item_slot.h"
#include "stratum/grid.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/lower_world.h"
#include "vlib/packed_writer.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

// Builds a live scene over the base fixture's system. A test places objects, calls phase() or a
// free function, and then reads the traces left behind: rec->calls for the presentation nodes,
// ports.log for port calls and sprung() for the traps that fired. The inventory, the save mark and
// the floor size are process-wide state, so SetUp gives them known values, and TearDown puts the
// save mark and the floor size back.
class AfterActionTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    vb::main_test_hooks() = {};
    vb::save_pending() = false;
    // The empty strings matter. Queuing an object skips them, so the three lines of entry 110 give
    // two messages, while the pick-up keeps them, so the three lines of entry 9 give three.
    // Changing the position of an empty line changes the expected message counts below.
    texts({{9, {"got <item>", "", "bag full soon"}},
           {109, {"item <item>"}},
           {110, {"trap <trap>", "", "careful"}},
           {111, {"", "hole <trap>"}},
           {124, {"bound <unit>"}},
           {125, {"stuck <unit>"}}});
    scene = vb::make_main(*system, system->scene_turn_mark.data());
    system->main = scene;
    // The mark equals the two turn counters as they stand, which is the marked turn that lets
    // phases two and three run in one call later on. Tests that need another state overwrite it.
    system->scene_turn_mark = {system->turn_first, system->turn_second};
    inventory_room(10);
    saved_size = {varune::stratum::floor_width, varune::stratum::floor_height};
    varune::stratum::set_floor_size(20, 20);
  }
  void TearDown() override {
    // The scene is ended before its pointer is dropped, and the base TearDown comes last because
    // the scene was made from the base fixture's system.
    if (scene) scene->suicide();
    scene.reset();
    vb::save_pending() = false;
    varune::stratum::set_floor_size(saved_size.first, saved_size.second);
    ActionTest::TearDown();
  }
  // Sets the slot limit and empties the inventory. A limit of 0 therefore gives a full inventory
  // that holds no item, which the refusal test uses to tell a lack of room from an unwanted
  // change.
  static void inventory_room(std::int32_t slots) {
    auto& store = varune::data::game_record().items;
    store.limit = slots;
    varune::data::item_store_t::slots_for_change(store).clear();
  }
  static std::vector<varune::data::item_t>& inventory() {
    return varune::data::item_store_t::slots(varune::data::game_record().items);
  }
  // The object is held by the floor helper and listed in system->lowers, where the scene finds it.
  // Removing it for good means taking it out of both, as the test of the expired object does.
  std::shared_ptr<vu::litem_t> item(std::int32_t row, std::int32_t x, std::int32_t y, std::int32_t id,
                                    std::uint32_t flags = 0, std::int32_t count = 1) {
    varune::data::item_t it{};
    it.id = id;
    it.flags = flags;
    it.count = count;
    auto object = floor.add_item(row, x, y, it);
    system->lowers.add(object);
    return object;
  }
  std::shared_ptr<vu::ltrap_t> trap(std::int32_t row, std::int32_t x, std::int32_t y) {
    auto object = floor.add_trap(row, x, y);
    system->lowers.add(object);
    return object;
  }
  std::shared_ptr<vu::lower_t> plain(std::int32_t row, std::int32_t x, std::int32_t y) {
    auto object = floor.add_lower(row, x, y);
    system->lowers.add(object);
    return object;
  }
  // Compares addresses, so two floor objects with the same item id are still told apart.
  bool on_floor(const vu::lower_t& object) {
    for (const auto& e : system->lowers.entries)
      if (e.object.get() == &object) return true;
    return false;
  }
  // The recorded calls of these labels, "label(args) <- parent".
  std::vector<std::string> calls(std::initializer_list<const char*> wanted) {
    std::vector<std::string> out;
    for (const auto& c : rec->calls)
      for (const char* w : wanted)
        if (c.label == w) out.push_back(c.label + "(" + c.args + ")" + (c.parent.empty() ? "" : " <- " + c.parent));
    return out;
  }
  // Counts a label wherever it was recorded since the last clear of rec->calls, including calls
  // made while a test was still setting up.
  std::size_t count_calls(const char* label) {
    std::size_t n = 0;
    for (const auto& c : rec->calls) n += c.label == label ? 1 : 0;
    return n;
  }
  // Holds one string per sprung trap: the object's id, then 0 when the trap lay under the player
  // or 1 when it was only reached through a candidate rectangle.
  std::vector<std::string>& sprung() { return vb::main_test_hooks().sprung; }
  void phase() { scene->advance_lowers_phase(); }

  testsupport::lower_world_t floor;
  std::shared_ptr<vb::main_t> scene;
  std::pair<std::uint32_t, std::uint32_t> saved_size;
};

// --- the message queue ---

TEST_F(AfterActionTest, ObjectMessagesByKindSkipEmptyLinesAndMarkOnlyTheFirst) {
  vb::floor_message_queue_t queue(*system);
  queue.queue_object_message(*plain(0x320, 1, 1));  // kind 2: no entry
  EXPECT_TRUE(queue.messages.empty());
  queue.queue_object_message(*trap(0x301, 1, 1));  // kind 3: entry 110
  queue.queue_object_message(*trap(0x302, 1, 1));  // kind 4: entry 111, its first line empty
  // The three objects give 0 + 2 + 1 messages. The first mark is decided per object on the lines
  // that are really queued, so the hole line carries it although it is the second line of entry
  // 111.
  ASSERT_EQ(queue.messages.size(), 3u);
  EXPECT_EQ(std::string(queue.messages[0].text.c_str()).rfind("trap ", 0), 0u);
  EXPECT_STREQ(queue.messages[1].text.c_str(), "careful");
  EXPECT_EQ(std::string(queue.messages[2].text.c_str()).rfind("hole ", 0), 0u);
  EXPECT_TRUE(queue.messages[0].first);
  EXPECT_FALSE(queue.messages[1].first);
  EXPECT_TRUE(queue.messages[2].first) << "an empty line does not use up the first mark";
  // The line count includes empty lines: entry 110 counts 3 although just two of its lines become
  // messages. An unknown entry counts 0.
  EXPECT_EQ(vb::text_line_count(110), 3);
  EXPECT_EQ(vb::text_line_count(109), 1);
  EXPECT_EQ(vb::text_line_count(4242), 0);
}

TEST_F(AfterActionTest, FlushChainsOneLogPerMessageAndCloseAddsOneHalfSecondWait) {
  vb::floor_message_queue_t queue(*system);
  // An empty flush hands the node back and closing adds nothing.
  const auto start = rec->main_node()->push(rec->make_wait_time(0.0));
  EXPECT_EQ(queue.flush(start, {}), start);
  queue.close(start);
  // The single wait counted here is start itself, made above. Closing a queue that has shown
  // nothing creates no node and registers no wait.
  EXPECT_EQ(count_calls("make_wait_time"), 1u);
  EXPECT_TRUE(system->presentation_waits.empty());

  queue.queue_object_message(*trap(0x301, 1, 1));
  // The flush hangs its two lines one behind the other below start and returns the last node, so
  // the closing wait can follow the text. The shown flag then makes the first close add that wait
  // and the second do nothing.
  const auto end = queue.flush(start, {});
  EXPECT_TRUE(queue.messages.empty());
  EXPECT_TRUE(queue.shown);
  const auto logs = calls({"show_log"});
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_NE(logs[0].find("<- make_wait_time"), std::string::npos) << logs[0];
  EXPECT_NE(logs[1].find("<- show_log"), std::string::npos) << "the second after the first: " << logs[1];
  EXPECT_NE(end, start);
  queue.close(end);
  queue.close(end);
  EXPECT_FALSE(queue.shown);
  const auto waits = calls({"make_wait_time"});
  ASSERT_EQ(waits.size(), 2u) << "one closing wait however often closed";
  EXPECT_NE(waits[1].find("0.5"), std::string::npos) << waits[1];
  EXPECT_NE(waits[1].find("<- show_log"), std::string::npos) << waits[1];
  // The list holds weak references: an entry counts as a running wait as long as its node exists
  // in the recorder's tree, and expires with it.
  ASSERT_EQ(system->presentation_waits.size(), 1u);
  EXPECT_FALSE(system->presentation_waits[0].expired());
  // Without a node the messages go onto the main node.
  queue.queue_object_message(*trap(0x301, 1, 1));
  queue.flush_here(nullptr, {});
  const auto here = calls({"show_log"});
  // Two of the four lines come from the earlier flush, so index 2 is the first line of this one.
  ASSERT_EQ(here.size(), 4u);
  EXPECT_NE(here[2].find("<- main"), std::string::npos) << "straight onto the main node: " << here[2];
}

// --- pick-up and walk-over ---

TEST_F(AfterActionTest, PickUpTakesTheItemWithItsPresentationAndLines) {
  auto player = put(vu::friend_player, 3, 3);
  auto it = item(0x310, 3, 3, 0x21000001);
  vb::floor_message_queue_t queue(*system);
  queue.queue_object_message(*it);
  ASSERT_EQ(queue.messages.size(), 1u);
  vb::sequence_result_t result;
  vb::pick_up_floor_item(*scene, result, *it, *player, queue);
  // Success shows in the result as index 0 together with a node to continue from; the refusals of
  // the next test leave index -1 and no node.
  EXPECT_EQ(result.index, 0);
  EXPECT_FALSE(result.suppressed || result.restart);
  EXPECT_EQ(result.node, rec->main_node());
  ASSERT_EQ(inventory().size(), 1u);
  EXPECT_EQ(inventory()[0].id, 0x21000001);
  EXPECT_FALSE(on_floor(*it));
  const auto pushed = calls({"remove_actor", "sound"});
  ASSERT_EQ(pushed.size(), 2u);
  EXPECT_NE(pushed[0].find(std::to_string(it->id)), std::string::npos) << pushed[0];
  EXPECT_NE(pushed[1].find("sb050"), std::string::npos) << pushed[1];
  EXPECT_NE(pushed[0].find("<- main"), std::string::npos) << "both on the main node: " << pushed[0];
  EXPECT_NE(pushed[1].find("<- main"), std::string::npos) << pushed[1];
  // The object's line is replaced by the pick-up lines (the empty one kept),
  // none of them first.
  ASSERT_EQ(queue.messages.size(), 3u);
  EXPECT_EQ(std::string(queue.messages[0].text.c_str()).rfind("got ", 0), 0u);
  EXPECT_STREQ(queue.messages[2].text.c_str(), "bag full soon");
  for (const auto& m : queue.messages) EXPECT_FALSE(m.first);
}

TEST_F(AfterActionTest, PickUpOfAnUntakableOrUnfittingItemDoesNothing) {
  auto player = put(vu::friend_player, 3, 3);
  // The two refusals have different causes. The first item has the equipment flag and a count of
  // 7, which makes it worn, while ten slots are free; the second is an ordinary single item with
  // no slot free.
  struct case_t {
    const char* name;
    std::uint32_t flags;
    std::int32_t count;
    std::int32_t room;
  } cases[] = {{"worn equipment", varune::data::item_t::equipment, 7, 10}, {"full inventory", 0, 1, 0}};
  for (const case_t& c : cases) {
    inventory_room(c.room);
    rec->calls.clear();
    auto it = item(0x310, 3, 3, 0x21000001, c.flags, c.count);
    vb::floor_message_queue_t queue(*system);
    queue.queue_object_message(*it);
    vb::sequence_result_t result;
    vb::pick_up_floor_item(*scene, result, *it, *player, queue);
    EXPECT_EQ(result.index, -1) << c.name;
    EXPECT_EQ(result.node, nullptr) << c.name;
    EXPECT_TRUE(on_floor(*it)) << c.name;
    EXPECT_TRUE(inventory().empty()) << c.name;
    EXPECT_TRUE(calls({"remove_actor", "sound"}).empty()) << c.name;
    EXPECT_EQ(queue.messages.size(), 1u) << c.name << ": the object's own line stays";
  }
}

TEST_F(AfterActionTest, IdentifyingPassiveIdentifiesTheTakenSlot) {
  passive_rows({testsupport::passive_row(0x24000001, 144)});
  auto player = put(vu::friend_player, 3, 3);
  give(*player, passive_of_kind(144));
  auto it = item(0x310, 3, 3, 0x21000001, varune::data::item_t::unidentified);
  // The call works on the item record and leaves the floor object alone, so the same object can be
  // taken twice. The answers 0 and 1 are the slots filled. Masking both identification flags
  // checks that one was set and the other cleared, not merely that one changed.
  ASSERT_EQ(vb::take_into_inventory(it->item, player.get()), 0);
  EXPECT_EQ(inventory()[0].flags & (varune::data::item_t::unidentified | varune::data::item_t::identified),
            varune::data::item_t::identified);
  auto plain_player = put(vu::friend_player, 5, 5);
  ASSERT_EQ(vb::take_into_inventory(it->item, plain_player.get()), 1);
  EXPECT_EQ(inventory()[1].flags & varune::data::item_t::unidentified, varune::data::item_t::unidentified);
}

TEST_F(AfterActionTest, WalkOverTakesWhatFitsAndDefersToThePhases) {
  auto player = put(vu::friend_player, 3, 3);
  // An item and a trap: nothing taken, the phases handle the cell.
  auto a = item(0x310, 3, 3, 0x21000001);
  auto t = trap(0x302, 3, 3);
  vb::walk_over_result_t r = vb::walk_over_items(*player);
  EXPECT_TRUE(r.deferred);
  EXPECT_TRUE(r.taken.empty() && r.left.empty());
  EXPECT_TRUE(on_floor(*a));
  // Since player_cell stays at -1, phase zero still sees the cell as new and collects both objects
  // there.
  EXPECT_EQ(system->player_cell, -1) << "a deferred cell is not marked collected";
  // A passed-over object does not block; room for one of two items.
  player->has_area_t::area = {5, 5, 6, 6};
  plain(0x305, 5, 5);
  auto b = item(0x310, 5, 5, 0x21000002);
  auto c = item(0x310, 5, 5, 0x21000003);
  // With one slot and an empty inventory, b is met first and fills it, and c ends up in left. The
  // cell is recorded as collected even though c still lies there, which is why the next call takes
  // nothing after the room has grown.
  inventory_room(1);
  r = vb::walk_over_items(*player);
  EXPECT_FALSE(r.deferred);
  ASSERT_EQ(r.taken.size(), 1u);
  ASSERT_EQ(r.left.size(), 1u);
  EXPECT_EQ(r.taken[0], b);
  EXPECT_EQ(r.left[0], c);
  EXPECT_FALSE(on_floor(*b));
  EXPECT_TRUE(on_floor(*c));
  EXPECT_EQ(system->player_cell, varune::stratum::to_grid_no({5, 5}));
  // Back on the cell last collected: nothing, even with room.
  inventory_room(10);
  r = vb::walk_over_items(*player);
  EXPECT_FALSE(r.deferred);
  EXPECT_TRUE(r.taken.empty() && r.left.empty());
  EXPECT_TRUE(on_floor(*c));
  // Without the scene the phases are asked to take over.
  player->has_area_t::area = {7, 7, 8, 8};
  item(0x310, 7, 7, 0x21000004);
  // This drops the system's link to the scene; the fixture's own pointer keeps the scene for
  // TearDown.
  system->main.reset();
  EXPECT_TRUE(vb::walk_over_items(*player).deferred);
  (void)t;
}

// --- the phases ---

TEST_F(AfterActionTest, PhaseZeroCollectsOnlyWhenThePlayerChangedCell) {
  auto player = put(vu::friend_player, 3, 3);
  item(0x310, 3, 3, 0x21000001);
  auto other = item(0x310, 6, 6, 0x21000002);
  // The player's cell is recorded as collected already, so the item under him stays out of the
  // list and the one-cell rectangle at (6, 6) is the sole source of entries.
  system->player_cell = varune::stratum::to_grid_no({3, 3});
  scene->candidate_rects.push_back({6, 6, 1, 1, false});
  const std::uint64_t serial = vb::decision_serial();
  phase();
  EXPECT_EQ(vb::decision_serial(), serial + 1);
  EXPECT_EQ(scene->lowers_phase, 1);
  EXPECT_TRUE(scene->candidate_rects.empty());
  ASSERT_NE(scene->lowers, nullptr);
  ASSERT_EQ(scene->lowers->entries.size(), 1u) << "only the appended candidate";
  EXPECT_EQ(scene->lowers->entries[0].object.lock(), other);
  EXPECT_FALSE(scene->lowers->entries[0].stepped);
  // An item reached without stepping is not picked up.
  phase();
  EXPECT_TRUE(inventory().empty());
  EXPECT_TRUE(on_floor(*other));
  EXPECT_EQ(scene->lowers, nullptr);
  EXPECT_EQ(count_calls("redraw_radar"), 1u);
}

TEST_F(AfterActionTest, TrapFirstThenItemOneObjectPerCall) {
  auto player = put(vu::friend_player, 3, 3);
  auto it = item(0x311, 3, 3, 0x21000001);  // kind 7
  auto t = trap(0x302, 3, 3);               // kind 4
  // The item was added to the floor before the trap, yet the trap is handled first, so the list
  // does not follow the order of insertion.
  phase();
  ASSERT_NE(scene->lowers, nullptr);
  ASSERT_EQ(scene->lowers->entries.size(), 2u);
  EXPECT_EQ(system->player_cell, varune::stratum::to_grid_no({3, 3}));
  phase();
  EXPECT_EQ(sprung(), (std::vector<std::string>{std::to_string(t->id) + " 0"}));
  EXPECT_EQ(scene->lowers_phase, 1) << "a handled object keeps the phase";
  EXPECT_TRUE(on_floor(*it));
  phase();
  EXPECT_FALSE(on_floor(*it));
  ASSERT_EQ(inventory().size(), 1u);
  EXPECT_EQ(scene->lowers, nullptr);
  EXPECT_EQ(scene->lowers_phase, 1);
  // The trap's lines and then the pick-up's were flushed, each flush closed
  // by one wait.
  std::vector<std::string> logs;
  for (const auto& c : rec->calls)
    if (c.label == "show_log") logs.push_back(c.args);
  // One line comes from the trap, whose empty first line is skipped, and three from the pick-up,
  // which keeps its empty line: 1 + 3 = 4.
  ASSERT_EQ(logs.size(), 4u) << "the pick-up's lines are written as they are";
  EXPECT_NE(logs[0].find("hole "), std::string::npos) << logs[0];
  EXPECT_NE(logs[1].find("got "), std::string::npos) << logs[1];
  EXPECT_NE(logs[3].find("bag full soon"), std::string::npos) << logs[3];
  EXPECT_EQ(system->presentation_waits.size(), 2u);
}

TEST_F(AfterActionTest, UnderSuppressionOnlyKindThreeSprings) {
  put(vu::friend_player, 3, 3);
  system->floor_state.trap_suppression = 1;
  trap(0x302, 3, 3);                // kind 4: skipped
  auto springs = trap(0x301, 3, 3);  // kind 3: springs anyway
  plain(0x305, 3, 3);                // passed over
  phase();
  ASSERT_NE(scene->lowers, nullptr);
  // The bound exceeds the number of objects placed, so a phase that fails to advance ends in a
  // failed expectation and not in an endless loop.
  for (int i = 0; i < 4 && scene->lowers_phase == 1; ++i) phase();
  EXPECT_EQ(sprung(), (std::vector<std::string>{std::to_string(springs->id) + " 0"}));
  EXPECT_EQ(scene->lowers, nullptr);
  EXPECT_EQ(scene->lowers_phase, 2);
}

TEST_F(AfterActionTest, TrapsOfKindFourAndFiveSpringWhenOnlyReached) {
  put(vu::friend_player, 3, 3);
  system->player_cell = varune::stratum::to_grid_no({3, 3});
  auto four = trap(0x302, 5, 5);
  auto five = trap(0x303, 5, 5);
  trap(0x300, 5, 5);  // kind 12: no sequence when only reached
  // The player's own cell counts as collected, so the three traps at (5, 5) enter through this
  // rectangle as reached, not stepped on. That is what turns the last figure of the sprung strings
  // into 1.
  scene->candidate_rects.push_back({5, 5, 1, 1, false});
  phase();
  for (int i = 0; i < 5 && scene->lowers_phase == 1; ++i) phase();
  EXPECT_EQ(sprung(), (std::vector<std::string>{std::to_string(four->id) + " 1",
                                               std::to_string(five->id) + " 1"}));
  EXPECT_EQ(scene->lowers_phase, 2);
}

TEST_F(AfterActionTest, ExpiredObjectIsDroppedAndThePhasesEndWithoutStaleLowers) {
  put(vu::friend_player, 3, 3);
  auto gone = trap(0x301, 3, 3);
  auto stays = trap(0x302, 3, 3);
  phase();
  ASSERT_NE(scene->lowers, nullptr);
  ASSERT_EQ(scene->lowers->entries.size(), 2u);
  // The kind-3 trap (handled first) dies before phase 1.
  const auto id = gone->id;
  system->lowers.remove_object(id);
  floor.index.remove_object(id);
  floor.objects.erase(id);
  gone.reset();
  phase();
  EXPECT_EQ(sprung(), (std::vector<std::string>{std::to_string(stays->id) + " 0"}))
      << "the next entry is handled in the same call";
  EXPECT_EQ(scene->lowers, nullptr);
  for (int i = 0; i < 4 && scene->lowers_phase < 4; ++i) phase();
  EXPECT_EQ(scene->lowers_phase, 4);
  EXPECT_EQ(scene->lowers, nullptr);
  // A list whose only entry died is dropped and the phases still end.
  auto third = trap(0x302, 8, 8);
  // Starts the phases again from zero. The player has not moved, so the trap still lying under him
  // is not collected a second time, and the list holds just the third trap.
  scene->lowers_phase = 0;
  scene->candidate_rects.push_back({8, 8, 1, 1, false});
  phase();
  ASSERT_NE(scene->lowers, nullptr);
  system->lowers.remove_object(third->id);
  floor.index.remove_object(third->id);
  floor.objects.erase(third->id);
  third.reset();
  phase();
  EXPECT_EQ(scene->lowers, nullptr);
  // A dead entry costs no call of its own: the same call that finds the list empty moves on to
  // phase 2, whereas a handled object keeps phase 1.
  EXPECT_EQ(scene->lowers_phase, 2);
}

TEST_F(AfterActionTest, PhasesTwoAndThreeInOneCallWhenTheTurnIsMarked) {
  put(vu::friend_player, 3, 3);
  scene->lowers_phase = 2;
  phase();
  EXPECT_EQ(scene->lowers_phase, 4);
  EXPECT_TRUE(vb::save_pending()) << "the auto-save is only marked";
  EXPECT_EQ(count_calls("age_residues"), 1u);
  EXPECT_EQ(count_calls("redraw_radar"), 1u);
  // A free player on a marked turn leads to a single port call, the request for turn-end orders,
  // with no idle step before it.
  EXPECT_EQ(ports.log.size(), 1u);
  EXPECT_EQ(ports.log[0].operation, "turn_step_port::turn_end_orders");
  phase();
  EXPECT_EQ(scene->lowers_phase, 4) << "phase 4 does nothing";
}

// --- the turn-end pass ---

TEST_F(AfterActionTest, CloseTurnRunsOnlyTheIdleStepWhileSubTurnsRemain) {
  auto player = put(vu::friend_player, 3, 3);
  system->turn_first = 5;
  system->turn_second = 3;
  system->scene_turn_mark = {1, 1};
  // A residue at 2 would reach 3 and be erased if the ageing ran. Finding it at 2 afterwards shows
  // that the unequal counters, 5 and 3, stopped the pass before that step.
  rec->residues[7] = 2;
  vb::close_turn(*scene);
  ASSERT_FALSE(ports.log.empty());
  EXPECT_EQ(ports.log[0].operation, "turn_step_port::run_unit_step");
  EXPECT_NE(ports.log[0].args.find("idle continuing"), std::string::npos) << ports.log[0].args;
  EXPECT_EQ(scene->last_step_kind, 5);
  EXPECT_EQ(system->scene_turn_mark, (std::array<std::int32_t, 2>{1, 1})) << "no snapshot";
  EXPECT_EQ(rec->residues.at(7), 2);
  (void)player;
}

// A step stopped after the player's move (a floor item or a trap under
// him) counts the step but not the turn. The idle step that finishes that
// turn must count the turn only, or the counters never meet and every
// frame runs idle turns.
TEST_F(AfterActionTest, TheIdleStepOfAnOpenTurnLetsTheCountersMeet) {
  auto player = put(vu::friend_player, 3, 3);
  system->turn_first = 5;
  system->turn_second = 4;
  // The real port is used here because the fixture's port records the step without moving the
  // counters. The last argument marks a continued turn: with true, 5 and 4 become 5 and 5; with
  // false, both go up to 6.
  vb::turn_step_port real;
  varune::battle::act::order_list_t orders;
  real.run_unit_step(orders, *player, 0, vb::step::step_callback_t{}, true);
  EXPECT_EQ(system->turn_first, 5);
  EXPECT_EQ(system->turn_second, 5);
  real.run_unit_step(orders, *player, 0, vb::step::step_callback_t{}, false);
  EXPECT_EQ(system->turn_first, 6) << "a fresh step counts both";
  EXPECT_EQ(system->turn_second, 6);
}

TEST_F(AfterActionTest, CloseTurnSnapshotsAgesResiduesAndPlaysTheTurnEnd) {
  put(vu::friend_player, 3, 3);
  system->turn_first = 4;
  system->turn_second = 4;
  // Ageing adds one turn to both residues: unit 7 goes from 1 to 2 and stays, unit 8 goes from 2
  // to 3 and is erased.
  rec->residues = {{7, 1}, {8, 2}};
  auto order = std::make_shared<varune::battle::act::still_t>();
  // The port answers with one order, so the pass has something to play; without it the final check
  // on play_orders would have no cause.
  ports.turn_step->turn_end_answers.push_back({order});
  vb::close_turn(*scene);
  EXPECT_EQ(system->scene_turn_mark, (std::array<std::int32_t, 2>{4, 4}));
  EXPECT_EQ(rec->residues, (std::map<varune::gameid::UNIT_ID, std::int32_t>{{7, 2}}))
      << "one reaching 3 turns goes";
  EXPECT_EQ(ports.dump().find("run_unit_step"), std::string::npos) << "a free player: no idle step";
  EXPECT_NE(ports.dump().find("presentation_link::play_orders"), std::string::npos) << ports.dump();
}

TEST_F(AfterActionTest, CloseTurnWritesTheBlockedLinesThenRunsTheIdleStep) {
  passive_rows({testsupport::passive_row(0x24000001, 54), testsupport::passive_row(0x24000002, 28, 1)});
  auto player = put(vu::friend_player, 3, 3);
  give(*player, passive_of_kind(54));
  // Condition 0x24000004 leads to the stuck line and 0x24000002 to the bound line, with stuck
  // first when both are present. The last row has the same condition as the first but adds the
  // hold passive, which silences the line and keeps the idle step.
  struct case_t {
    const char* what;
    std::vector<std::int32_t> conditions;
    bool hold_test;
    std::vector<std::string> lines;
    bool idle;
  } cases[] = {
      {"code 3", {0x24000004}, false, {"stuck "}, true},
      {"code 4", {0x24000002}, false, {"bound "}, true},
      {"code 5", {0x24000004, 0x24000002}, false, {"stuck ", "bound "}, true},
      {"code 2", {}, false, {}, true},
      {"held in place, blocked", {0x24000004}, true, {}, true},
  };
  for (const case_t& c : cases) {
    rec->calls.clear();
    ports.log.clear();
    player->condition_map.clear();
    for (std::int32_t id : c.conditions)
      player->condition_map.emplace(0, vu::condition_entry_t{id, 0, nullptr, nullptr, 3.0});
    // The passive is not taken away again, so the hold row must stay last in the table. The check
    // after the loop depends on it too: it erases passive 54 and expects this one to remain.
    if (c.hold_test) give(*player, passive_of_kind(28));
    vb::close_turn(*scene);
    std::vector<std::string> lines;
    for (const auto& call : rec->calls)
      if (call.label == "post_log") {
        EXPECT_EQ(call.parent, "main") << c.what;
        lines.push_back(call.args);
      }
    ASSERT_EQ(lines.size(), c.lines.size()) << c.what;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NE(lines[i].find(c.lines[i]), std::string::npos) << c.what << ": " << lines[i];
      EXPECT_NE(lines[i].find("[80ffff]"), std::string::npos) << "the player's coloured name: " << lines[i];
    }
    EXPECT_EQ(ports.dump().find("run_unit_step") != std::string::npos, c.idle) << c.what << "\n" << ports.dump();
    EXPECT_EQ(ports.dump().find("continuing"), std::string::npos) << "a blocked player's idle step is a whole step";
  }
  // Held in place and free: nothing at all.
  rec->calls.clear();
  ports.log.clear();
  player->condition_map.clear();
  player->passives.erase(54);
  vb::close_turn(*scene);
  EXPECT_EQ(ports.dump().find("run_unit_step"), std::string::npos) << ports.dump();
}

// A player whose seals close every skill class (passive kind 25) cannot act:
// the turn-end pass runs its idle step, as for the other blocked codes, and
// writes no line; closing only part of the classes leaves it free.
TEST_F(AfterActionTest, CloseTurnPassesTheTurnOfAPlayerSealedWhole) {
  // The two masks combine to 0x0F3A. The first closes bits of the low byte only, so with it alone
  // the player still counts as free; adding the second, which closes bits of the next byte, blocks
  // him.
  passive_rows({testsupport::passive_row(0x24000001, 25, 0x3A), testsupport::passive_row(0x24000002, 25, 0x0F00)});
  auto player = put(vu::friend_player, 3, 3);
  const auto& rows = varune::info::passive_table().rows();
  give(*player, rows[0]);
  vb::close_turn(*scene);
  EXPECT_EQ(ports.dump().find("run_unit_step"), std::string::npos) << "the second byte still open\n" << ports.dump();
  give(*player, rows[1]);
  ports.log.clear();
  rec->calls.clear();
  vb::close_turn(*scene);
  EXPECT_NE(ports.dump().find("run_unit_step"), std::string::npos) << ports.dump();
  EXPECT_EQ(count_calls("post_log"), 0u);
}

}  // namespace VARUNE_TEST_NS
