// The cut-ins of the gains queued in the second dungeon record: one named
// callback per distinct gain, their texts, pop-ups and script variables,
// and the scene's wait on the batch.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/records/decision_serial.h"
#include "battle/main/cut_ins.h"
#include "battle/main/main.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "stratum/grid.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "vlib/packed_writer.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

// Puts a scene on the system of ActionTest, with the needed texts loaded from memory and a 20 by
// 20 floor. The tests fill the queues of the second dungeon record, then read the presentation
// calls in rec->calls and the script variables in ports.log.
class CutInTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    varune::value_writer_t w = varune::value_writer_t::object();
    {
      auto g = w.member_object("2");
      g.member("206", std::string("found <item>"));
      g.member("207", std::string("one youkon"));
      g.member("208", std::string("<num> youkon"));
      g.member("272", std::string("tuisou <item> no <num>"));
    }
    const std::vector<std::uint8_t> bytes = w.finish();
    varune::bt_text_load_from(bytes.data(), bytes.size());
    scene = vb::make_main(*system, system->scene_turn_mark.data());
    system->main = scene;
    // Building the scene may record calls of its own; they are dropped so that a test sees only
    // what its cut-ins cause.
    rec->calls.clear();
    saved_width = varune::stratum::floor_width;
    saved_height = varune::stratum::floor_height;
    // The floor size is global, so the old values are saved above and put back in TearDown. Cell
    // numbers run along rows of 20.
    varune::stratum::set_floor_size(20, 20);
  }
  void TearDown() override {
    if (scene) scene->suicide();
    scene.reset();
    varune::stratum::set_floor_size(saved_width, saved_height);
    ActionTest::TearDown();
  }
  std::uint32_t saved_width = 0;
  std::uint32_t saved_height = 0;
  static varune::data::dung2_t& store() { return varune::data::dung2_store(); }
  // Gives the arguments of each call with this label, followed by " <- " and its parent, so that a
  // test can check what a command was chained to.
  std::vector<std::string> labels(const char* label) {
    std::vector<std::string> out;
    for (const auto& c : rec->calls)
      if (c.label == label) out.push_back(c.args + (c.parent.empty() ? "" : " <- " + c.parent));
    return out;
  }
  // Runs every command and then the named callbacks they queued.
  void play() {
    // Several rounds are needed because a callback can queue more commands, and a chained one has
    // to wait for its parent.
    for (int i = 0; i < 6; ++i) {
      rec->drive(1.0);
      rec->run_named_callbacks();
    }
  }
  std::vector<std::string> variables() {
    std::vector<std::string> out;
    for (const auto& c : ports.log)
      if (c.operation == "camp_port::set_story_variable") out.push_back(c.args);
    return out;
  }
  // The scene holds the batch weakly, so it stops waiting once the last copy of the callbacks has
  // been destroyed.
  bool scene_waits() {
    for (const auto& w : scene->wait_list)
      if (!w.expired()) return true;
    return false;
  }

  std::shared_ptr<vb::main_t> scene;
};

TEST_F(CutInTest, YoukonGainsAtOneCellMakeOneCallbackWithTheirCount) {
  // Two distinct cells: 12 occurs three times and 40 once, which gives two callbacks with the
  // counts 3 and 1, in the order the cells first appear.
  store().queue = {12, 12, 40, 12};
  const std::uint64_t serial = vb::decision_serial();
  EXPECT_TRUE(vb::queue_youkon_cut_ins(*system));
  EXPECT_TRUE(store().queue.empty());
  EXPECT_EQ(vb::decision_serial(), serial + 2) << "one rise per callback";
  const auto requests = labels("script_request");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("youkon"), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("<- make_wait_time"), std::string::npos) << "after the batch's 0 s wait";
  EXPECT_NE(requests[1].find("<- script_request"), std::string::npos) << "chained: " << requests[1];
  EXPECT_TRUE(scene_waits());
  play();
  EXPECT_EQ(variables(), (std::vector<std::string>{"BtlArg1=3", "BtlArg1=1"}));
  std::vector<std::string> logs;
  for (const auto& c : rec->calls)
    if (c.label == "post_log") logs.push_back(c.args);
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_NE(logs[0].find("3 youkon"), std::string::npos) << logs[0];
  EXPECT_NE(logs[1].find("one youkon"), std::string::npos) << logs[1];
  const auto popups = labels("popup_youkon");
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_NE(popups[0].find("12"), std::string::npos) << "cell 12 is (12, 0): " << popups[0];
  // With 20 cells to a row, cell 40 is (0, 2).
  EXPECT_NE(popups[1].find("0"), std::string::npos) << popups[1];
  // Each message waits 0.25 s on the main node.
  const auto waits = labels("make_wait_time");
  // The batch's own 0 s wait is in the same list, so only the 0.25 s ones are counted.
  std::size_t quarter = 0;
  for (const auto& w : waits) quarter += w.find("0.25") != std::string::npos ? 1 : 0;
  EXPECT_EQ(quarter, 2u);
  EXPECT_FALSE(scene_waits()) << "every callback copy has gone";
}

TEST_F(CutInTest, KotodamaDistinctEntriesAndItsScriptVariables) {
  // Each entry is an id and a cell. The repeated entry is merged, and the same id at cell 9 stays
  // separate.
  store().pairs = {{0x08150005, 7}, {0x08150005, 7}, {0x08150005, 9}};
  EXPECT_TRUE(vb::queue_kotodama_cut_ins(*system));
  EXPECT_EQ(labels("script_request").size(), 2u) << "identical entries once, another cell again";
  play();
  // BtlArg0 is 5, the low 16 bits of 0x08150005. BtlArg1 is 1 even for the entry that was queued
  // twice, so it is no count here.
  EXPECT_EQ(variables(), (std::vector<std::string>{"BtlArg0=5", "BtlArg1=1", "BtlArg0=5", "BtlArg1=1"}));
  const auto popups = labels("popup_kotodama");
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_NE(popups[0].find(std::to_string(0x08150005)), std::string::npos) << popups[0];
  // An id of 0 writes zeros.
  ports.log.clear();
  vb::kotodama_cut_in_t{0, 7, nullptr, system->weak_from_this()}();
  EXPECT_EQ(variables(), (std::vector<std::string>{"BtlArg0=0", "BtlArg1=0"}));
}

TEST_F(CutInTest, CapturesWaitBeforeEachCallbackAndWriteOnlyTheId) {
  store().captures = {{0x1234, 3}, {0x2345, 4}};
  EXPECT_TRUE(vb::queue_capture_cut_ins(*system));
  const auto requests = labels("script_request");
  ASSERT_EQ(requests.size(), 2u);
  // Unlike the youkon chain, where the second request follows the first directly, each capture has
  // a wait of its own in front: 1 + 2 = 3 waits in all.
  for (const auto& r : requests) EXPECT_NE(r.find("<- make_wait_time"), std::string::npos) << r;
  EXPECT_EQ(labels("make_wait_time").size(), 3u) << "the batch's wait and one per capture";
  play();
  // The whole id is written in decimal, 4660 for 0x1234, and BtlArg1 is left alone.
  EXPECT_EQ(variables(), (std::vector<std::string>{"BtlArg0=" + std::to_string(0x1234),
                                                   "BtlArg0=" + std::to_string(0x2345)}));
  EXPECT_EQ(labels("popup_capture").size(), 2u);
  EXPECT_TRUE(labels("post_log").empty()) << "no message of its own";
}

TEST_F(CutInTest, TuisouOncePerNumberAndCell) {
  store().pair_queue = {{5, 20}, {5, 20}};
  EXPECT_TRUE(vb::queue_tuisou_cut_ins(*system));
  EXPECT_EQ(labels("script_request").size(), 1u);
  play();
  // BtlArg1 carries the number 5 from the entry and not how often it was queued, which would be 2.
  EXPECT_EQ(variables(), (std::vector<std::string>{"BtlArg1=5"}));
  const auto popups = labels("popup_id");
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_NE(popups[0].find(std::to_string(0x08030000)), std::string::npos) << popups[0];
  const auto logs = labels("post_log");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("no 5"), std::string::npos) << logs[0];
}

TEST_F(CutInTest, EmptyQueuesStartNothing) {
  EXPECT_FALSE(vb::queue_youkon_cut_ins(*system));
  EXPECT_FALSE(vb::queue_kotodama_cut_ins(*system));
  EXPECT_FALSE(vb::queue_capture_cut_ins(*system));
  EXPECT_FALSE(vb::queue_tuisou_cut_ins(*system));
  // An empty queue must not leave even the batch's 0 s wait behind, as the scene would then have
  // something to wait for.
  EXPECT_TRUE(rec->calls.empty());
  EXPECT_TRUE(scene->wait_list.empty());
}

TEST_F(CutInTest, PositionsOffTheFloorAreUnset) {
  const std::int32_t count = static_cast<std::int32_t>(varune::stratum::floor_cell_count);
  ASSERT_GT(count, 0);
  // The first cell outside at either end: -1 below and the cell count itself above, so count - 1
  // is the last one with a position.
  for (std::int32_t cell : {-1, count}) {
    const varune::Interface::cell_t p = vb::cut_in_position(cell);
    EXPECT_EQ(p.x, INT_MIN) << cell;
    EXPECT_EQ(p.y, INT_MIN) << cell;
  }
  const varune::Interface::cell_t last = vb::cut_in_position(count - 1);
  EXPECT_NE(last.x, INT_MIN);
}

// The callbacks hold the system weakly: once it has gone they still write
// the script variables and show nothing.
TEST_F(CutInTest, CallbackAfterTheSystemWentWritesTheVariablesOnly) {
  // The empty weak reference stands for a system that has already gone.
  vb::youkon_cut_in_t body{12, nullptr, {}, 2};
  body();
  EXPECT_EQ(variables(), (std::vector<std::string>{"BtlArg1=2"}));
  EXPECT_TRUE(rec->calls.empty());
  // Without a scene the batch is chained but nothing waits on it.
  system->main.reset();
  store().queue = {3};
  EXPECT_TRUE(vb::queue_youkon_cut_ins(*system));
  // The fixture still owns the scene after system->main is reset, so its wait list can be read to
  // show that the batch was not added.
  EXPECT_TRUE(scene->wait_list.empty());
}

}  // namespace VARUNE_TEST_NS
