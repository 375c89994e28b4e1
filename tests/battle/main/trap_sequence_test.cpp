// A trap under the player: suppression, the avoidance roll, protective
// items, the common presentation, and the class actions (exits, tuisou).
#include "battle/main/trap_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/records/gameid.h"
#include "battle/main/main.h"
#include "battle/main/object_messages.h"
#include "battle/unit/lower.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/item_slot.h"
#include "data/save_ports.h"
#include "stratum/grid.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/battle/logic/rule_fixture.h"
#include "tests/support/ascii_floor.h"
#include "tests/support/battle_world.h"
#include "tests/support/test_actions.h"
#include "vlib/sound_table.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

// Script variables by name, as the story layer keeps them.
class story_vars_t : public varune::data::story_save_port_t {
 public:
  // A name that was never set reads as 0. `find` is used so that reading does not add an entry to
  // the map.
  std::uint64_t script_variable(const std::string& name) override {
    const auto it = vars.find(name);
    return it == vars.end() ? 0 : it->second;
  }
  void set_script_variable(const std::string& name, std::uint64_t value) override { vars[name] = value; }
  std::map<std::string, std::uint64_t> vars;
};

// Trap rows: id, kind, class, act, effect, flag byte.
struct trap_row_t {
  std::int32_t id;
  std::int32_t kind;
  // Selects the action after the common part. In the tests below 1 plays a skill, 2 is a plain
  // exit, 3 and 4 are falling exits, 6 is the tuisou, and 5 and 7 do nothing.
  std::int32_t cls;
  std::int32_t act;
  std::int32_t effect;
  // Bit 0x01 reveals the trap, 0x02 removes it from the floor, and 0x04 marks a held trap. When
  // 0x01 and 0x02 are both set, removal wins.
  std::uint8_t flags;
};

// Fixture with a main, a player at cell (3, 3), a message queue and an empty inventory. Tests
// build traps with `trap`, run them with `spring`, then read the outcome from the sequence result,
// the queue, the recorded presentation calls and the object list.
class TrapSequenceTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    vb::main_test_hooks() = {};
    // Texts are grouped by table number and then id. Table 0 holds the questions and answers,
    // table 2 the log lines. Id 25 is left out on purpose, so the outside exit has to fall back to
    // the answer with id 1.
    testsupport::load_battle_texts({{0,
                                     {{1, "OK"},
                                      {20, "leave?"},
                                      {21, "go"},
                                      {22, "stairs?"},
                                      {23, "climb"},
                                      {24, "outside?"},
                                      {26, "unused"},
                                      {28, "fall into %s? %d%n"},
                                      {29, "fall"}}},
                                    {2,
                                     {{114, "saved by <item>"},
                                      {115, "avoided"},
                                      {123, "passed <trap>"},
                                      {134, "an exit"},
                                      {135, "stairs"},
                                      {166, "the way out"},
                                      {242, "sealed <trap>"}}}});
    scene = vb::make_main(*system, system->scene_turn_mark.data());
    system->main = scene;
    // The player's row speaks (flag byte 70 bit 0x20) and has lines of
    // kinds 13 (avoided, held) and 14 (protected).
    player_row = testsupport::fld_table(76, {"i32:0x130 at:16 i32:1 at:70 u8:0x20"});
    write_data("btVoice.dat", testsupport::fld_table(44, {"i16:0x130 i8:0 i8:13 at:8 str:12:\"t13\"",
                                                          "i16:0x130 i8:0 i8:14 at:8 str:12:\"t14\""}));
    // The unit row begins 16 bytes into the built table. The pointer refers to `player_row`'s own
    // storage, so that string is a fixture member and must not be changed while the player is in
    // use.
    player = world.add_row(reinterpret_cast<const varune::info::unitinf_t*>(player_row.data() + 16), vu::friend_player,
                           3, 3);
    system->units[player->id] = player;
    queue = std::make_unique<vb::floor_message_queue_t>(*system);
    auto& store = varune::data::game_record().items;
    store.limit = 10;
    varune::data::item_store_t::slots_for_change(store).clear();
    // The story port and the floor size are global settings. Their old values are kept here and
    // put back in `TearDown`, so later tests do not see this fixture's substitutes.
    previous_story = varune::data::set_story_save_port(&story);
    saved_size = {varune::stratum::floor_width, varune::stratum::floor_height};
    varune::stratum::set_floor_size(20, 20);
  }
  void TearDown() override {
    // The queue was built on the system, so it goes first. The scene is ended next, and the base
    // fixture's own teardown comes last.
    queue.reset();
    if (scene) scene->suicide();
    scene.reset();
    varune::data::set_story_save_port(previous_story);
    varune::stratum::set_floor_size(saved_size.first, saved_size.second);
    ActionTest::TearDown();
  }
  // Builds a trap on the player's own cell and adds it to the floor objects. The destination of an
  // exit travels in `dir`, and the first seed says whether the trap starts hidden.
  std::shared_ptr<vu::ltrap_t> trap(const trap_row_t& r, std::int32_t destination = 0, bool hidden = true) {
    // The bytes are stored in the fixture because `init.row` below points into them, and they have
    // to outlast this call.
    row_bytes.push_back(
        testsupport::fld_table(76, {"i32:" + std::to_string(r.id) + " at:12 i32:" + std::to_string(r.kind) +
                                    " i32:1 i32:" + std::to_string(r.cls) + " i32:" + std::to_string(r.act) +
                                    " i32:" + std::to_string(r.effect) + " at:70 u8:" + std::to_string(r.flags)}));
    vu::object_init_t init;
    // The serial rises with each trap, so several traps in one test get different unit ids even
    // when their rows share a row id.
    init.id = varune::gameid::unit_id_of_serial(0x400 + serial++);
    init.row = reinterpret_cast<const varune::info::unitinf_t*>(row_bytes.back().data() + 16);
    init.x = 3;
    init.z = 3;
    init.dir = destination;
    init.seeds[0] = hidden ? 1u : 0u;
    init.seeds[1] = static_cast<std::uint32_t>(vu::kTrapNoCount);
    auto t = std::make_shared<vu::ltrap_t>(init);
    system->lowers.add(t);
    return t;
  }
  // Each call starts from a fresh result, so flags from an earlier spring cannot carry over.
  // `not_stepped` is true for a trap that was reached without being stepped on.
  vb::sequence_result_t spring(vu::ltrap_t& t, bool not_stepped = false) {
    vb::sequence_result_t result;
    vb::spring_trap(*scene, result, t, *player, *queue, not_stepped);
    return result;
  }
  std::vector<std::string> texts_of_queue() const {
    std::vector<std::string> out;
    for (const auto& m : queue->messages) out.emplace_back(m.text.c_str());
    return out;
  }
  static vb::floor_message_t message(const char* text, bool first) {
    return {varune::basic_string_t<char>(text), first};
  }
  // Returns the call with this label after skipping `nth` earlier ones, or null if there are too
  // few. The counter only drops on a label match, because `&&` leaves `nth--` unevaluated
  // otherwise.
  const testsupport::rec_presentation_t::call_t* find_call(const std::string& label, std::size_t nth = 0) const {
    for (const auto& c : rec->calls)
      if (c.label == label && nth-- == 0) return &c;
    return nullptr;
  }
  std::size_t count(const std::string& label) const {
    std::size_t n = 0;
    for (const auto& c : rec->calls) n += c.label == label ? 1 : 0;
    return n;
  }
  // Compares addresses and not ids, so the answer is about this very object.
  bool on_floor(const vu::lower_t& object) const {
    for (const auto& e : system->lowers.entries)
      if (e.object.get() == &object) return true;
    return false;
  }
  void hold_item(std::int32_t id, std::int32_t count, std::uint32_t flags = 0) {
    varune::data::item_t it{};
    it.id = id;
    it.flags = flags;
    it.count = count;
    varune::data::item_store_t::slots_for_change(varune::data::game_record().items).push_back(it);
  }
  static std::vector<varune::data::item_t>& inventory() {
    return varune::data::item_store_t::slots(varune::data::game_record().items);
  }

  std::shared_ptr<vb::main_t> scene;
  std::string player_row;
  std::shared_ptr<testsupport::unit_double_t> player;
  std::unique_ptr<vb::floor_message_queue_t> queue;
  std::vector<std::string> row_bytes;
  std::int32_t serial = 0;
  story_vars_t story;
  varune::data::story_save_port_t* previous_story = nullptr;
  std::pair<std::uint32_t, std::uint32_t> saved_size;
  testsupport::driver_sound_recorder_t sounds;
};

TEST_F(TrapSequenceTest, ClassesFiveAndSevenDoNothingAtAll) {
  for (const std::int32_t cls : {5, 7}) {
    // Act, effect and both the reveal and remove flags are set, so a trap of another class would
    // leave traces. No new presentation call, an untouched queue and the trap still on the floor
    // show that these classes return before the common part.
    auto t = trap({0x01000005, 4, cls, 9, 9, 0x03});
    queue->messages.push_back(message("kept", true));
    const std::size_t before = rec->calls.size();
    const auto r = spring(*t);
    EXPECT_FALSE(r.suppressed);
    EXPECT_FALSE(r.restart);
    EXPECT_EQ(r.index, -1);
    EXPECT_EQ(r.node, nullptr);
    EXPECT_EQ(r.question, nullptr);
    EXPECT_EQ(rec->calls.size(), before) << cls;
    EXPECT_TRUE(on_floor(*t));
    EXPECT_EQ(texts_of_queue(), (std::vector<std::string>{"kept"}));
    queue->messages.clear();
  }
}

TEST_F(TrapSequenceTest, SuppressionPlaysSe001AndLogsTheTrapUnlessKindThree) {
  system->floor_state.trap_suppression = 1;
  auto t = trap({0x01000010, 4, 1, 5, 6, 0x02});
  const auto r = spring(*t);
  EXPECT_TRUE(r.suppressed);
  // The suppressed path still hands back the main node, so a caller can chain further orders after
  // the sound.
  EXPECT_EQ(r.node, rec->main_node());
  ASSERT_NE(find_call("sound"), nullptr);
  EXPECT_NE(find_call("sound")->args.find("se001"), std::string::npos);
  ASSERT_EQ(queue->messages.size(), 1u);
  EXPECT_NE(texts_of_queue()[0].find("sealed"), std::string::npos);
  EXPECT_TRUE(on_floor(*t)) << "a suppressed trap is not removed";
  // Kind 3 springs anyway.
  auto three = trap({0x01000011, 3, 0, 0, 0, 0x02});
  EXPECT_FALSE(spring(*three).suppressed);
  EXPECT_FALSE(on_floor(*three));
}

TEST_F(TrapSequenceTest, ReachedTrapReplacesItsOwnLinesWithTheReachedLine) {
  auto t = trap({0x01000020, 4, 1, 5, 6, 0x04});
  // The bool marks the first line of a group. The trap's own group runs from "trap a" to the end,
  // so those three lines are replaced by one and the group "earlier" is left alone: four messages
  // become two.
  queue->messages = {message("earlier", true), message("trap a", true), message("trap b", false),
                     message("trap c", false)};
  const auto r = spring(*t, true);
  ASSERT_EQ(queue->messages.size(), 2u);
  EXPECT_EQ(texts_of_queue()[0], "earlier");
  EXPECT_EQ(texts_of_queue()[1].rfind("passed", 0), 0u);
  EXPECT_EQ(count("presentation_order") + count("speak_voices") + count("play_singly_effect"), 0u)
      << "no act, voice or effect: " << rec->dump();
  EXPECT_EQ(r.question, nullptr);
  EXPECT_TRUE(scene->container != nullptr);
}

TEST_F(TrapSequenceTest, AvoidanceRollFollowsConfigurationAndPassiveWeights) {
  // Passive 13 rows: value 1 x factor.
  passive_rows({testsupport::passive_row(0x24000001, 13, 1, 0, 1e-9f),
                testsupport::passive_row(0x24000002, 13, 1, 0, 2.0f),
                testsupport::passive_row(0x24000003, 13, 1, 0, -2.0f)});
  const auto& rows = varune::info::passive_table().rows();
  struct case_t {
    double p;
    int passive;  // -1: none
    bool avoided;
  } cases[] = {
      {0.0, -1, false},  // the default: always springs
      {1.0, -1, true},   // base success, no weight
      {1.0, 0, true},    // a tiny weight whose draw fails
      {1.0, 1, false},   // a weight of 2 takes the avoidance back
      {0.0, 2, true},    // base failure, a weight of -2 avoids
  };
  // The configured chance decides first, then the passive weight may turn that result round. With
  // chance 1 a weight of 1 x 2.0 = 2 cancels the avoidance, and with chance 0 a weight of 1 x -2.0
  // = -2 grants it. The chosen values leave no practical room for chance.
  for (const case_t& c : cases) {
    player->passives.clear();
    if (c.passive >= 0) give(*player, rows[static_cast<std::size_t>(c.passive)]);
    set_real(30, c.p);
    queue->messages.clear();
    // The recorder keeps the calls of earlier cases, so the scan below starts at the first call
    // made by this one.
    const std::size_t first_call = rec->calls.size();
    auto t = trap({0x01000030, 4, 0, 0, 0x7000, 0});
    spring(*t);
    const bool avoided = !queue->messages.empty() && texts_of_queue()[0] == "avoided";
    EXPECT_EQ(avoided, c.avoided) << c.p << " " << c.passive;
    bool effect = false, voice13 = false;
    for (std::size_t i = first_call; i < rec->calls.size(); ++i) {
      effect |= rec->calls[i].label == "play_singly_effect";
      // The arguments begin with the player's row id, 0x130 = 304, and end with the line kind,
      // here 13 for an avoided trap.
      voice13 |= rec->calls[i].label == "speak_voices" && rec->calls[i].args.find("(304,0,13)") != std::string::npos;
    }
    EXPECT_EQ(effect, !c.avoided) << c.p << " " << c.passive;
    EXPECT_EQ(voice13, c.avoided);
  }
  // The weight sums value x factor over the unit's kind-13 passives.
  player->passives.clear();
  give(*player, rows[1]);
  give(*player, rows[2]);
  // The two weights are 2 and -2, so their sum is exactly 0. This shows the passives are added
  // together and that the sign is kept.
  EXPECT_DOUBLE_EQ(vb::passive_weight(*player), 0.0);
}

TEST_F(TrapSequenceTest, ProtectiveItemUsesOneUnitAndTakesTheClassAway) {
  // The kind-70 passive names the protecting item by its id. Both the passive and a held item with
  // that id are needed for protection.
  passive_rows({testsupport::passive_row(0x24000001, 70, 0x02000050)});
  give(*player, varune::info::passive_table().rows()[0]);
  // A neighbouring id placed ahead of the right one, so the search has to compare ids and not take
  // the first slot. This slot must survive the whole test.
  hold_item(0x02000049, 1);
  hold_item(0x02000050, 2);
  auto t = trap({0x01000040, 12, 2, 0, 0, 0});
  const auto r = spring(*t);
  ASSERT_EQ(inventory().size(), 2u);
  EXPECT_EQ(inventory()[1].count, 1) << "a stack of two keeps one";
  EXPECT_EQ(r.question, nullptr) << "the exit class is taken away";
  ASSERT_EQ(queue->messages.size(), 1u);
  EXPECT_EQ(texts_of_queue()[0].rfind("saved by", 0), 0u);
  ASSERT_NE(find_call("speak_voices"), nullptr);
  EXPECT_NE(find_call("speak_voices")->args.find("(304,0,14)"), std::string::npos) << find_call("speak_voices")->args;
  // The last unit goes with its slot.
  queue->messages.clear();
  // The same trap can be sprung again because its flag byte is 0, so it was neither removed nor
  // revealed. One unit is left, and using it erases the slot instead of leaving a count of 0.
  spring(*t);
  ASSERT_EQ(inventory().size(), 1u);
  EXPECT_EQ(inventory()[0].id, 0x02000049);
  // Without the item the trap acts.
  queue->messages.clear();
  EXPECT_NE(spring(*t).question, nullptr);
}

TEST_F(TrapSequenceTest, RemovalWinsOverRevealAndBumpsTheSerialSkippingZero) {
  auto both = trap({0x01000050, 12, 0, 0, 0, 0x03});
  // One step up from -1 would be 0, a value the version never takes, so the expected result is 1.
  system->lowers.version = -1;
  spring(*both);
  EXPECT_FALSE(on_floor(*both));
  EXPECT_TRUE(both->ext) << "removed, not revealed";
  EXPECT_EQ(system->lowers.version, 1);
  ASSERT_NE(find_call("remove_actor"), nullptr);
  EXPECT_EQ(count("show"), 0u);

  auto reveal = trap({0x01000051, 12, 0, 0, 0x7001, 0x01});
  const auto r = spring(*reveal);
  EXPECT_TRUE(on_floor(*reveal));
  EXPECT_FALSE(reveal->ext);
  EXPECT_EQ(count("show"), 1u);
  EXPECT_EQ(r.node, rec->main_node());
  // A revealed trap handed in again springs again.
  spring(*reveal);
  // Both effects come from the revealed trap, once per spring. The removed trap had effect 0 and
  // added none.
  EXPECT_EQ(count("play_singly_effect"), 2u);
}

TEST_F(TrapSequenceTest, ActEffectAndHoldAreChainedInOrder) {
  // Class 3 with the hold flag: 0.8 s and voice 13 although not avoided.
  auto t = trap({0x01000060, 12, 3, 0x34, 0x7002, 0x04});
  const auto r = spring(*t);
  const auto* act = find_call("presentation_order");
  ASSERT_NE(act, nullptr);
  // With an act the returned node is the act's order. Without one, as in the reveal test above, it
  // stays the main node. Later orders must hang on this node to play after the act.
  EXPECT_NE(r.node, rec->main_node()) << "the act's order is the chain node";
  const auto* voice = find_call("speak_voices");
  ASSERT_NE(voice, nullptr);
  EXPECT_NE(voice->args.find("(304,0,13)"), std::string::npos) << voice->args;
  // The parents show the order of play: voice and effect both hang on the act, and the 0.8 second
  // wait hangs on the effect.
  EXPECT_EQ(voice->parent, "presentation_order");
  ASSERT_NE(find_call("play_singly_effect"), nullptr);
  EXPECT_EQ(find_call("play_singly_effect")->parent, "presentation_order");
  bool held = false;
  for (const auto& c : rec->calls)
    held |= c.label == "make_wait_time" && c.args.find("0.8") != std::string::npos && c.parent == "play_singly_effect";
  EXPECT_TRUE(held) << rec->dump();
  EXPECT_EQ(count("make_wait_watch"), 2u) << "the effect's token on the side node, the question's hold";
}

TEST_F(TrapSequenceTest, TheTrapsVoiceIsThePlayersLineOnlyWhenHeMaySpeakIt) {
  struct case_t {
    const char* name;
    bool sealed;
    bool line_in_table;
    bool heard;
  } cases[] = {
      {"may speak", false, true, true},
      {"sealed (condition 0x24000005)", true, true, false},
      {"no line of kind 13 for his row", false, false, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    player->condition_map.clear();
    // The condition alone silences the player here, since the voice table still holds his line of
    // kind 13.
    if (c.sealed) player->condition_map.insert({7, vu::condition_entry_t{0x24000005, 0, nullptr, nullptr, 3.0}});
    if (!c.line_in_table) {
      // The new table holds only kind 14, and the loaded copy is dropped so that the file is read
      // again. The full table is not put back, so this case has to stay last.
      write_data("btVoice.dat", testsupport::fld_table(44, {"i16:0x130 i8:0 i8:14 at:8 str:12:\"t14\""}));
      varune::sound::voice_table().unload();
    }
    // Clearing the record makes `find_call` return this case's voice and not one from an earlier
    // case.
    rec->calls.clear();
    // A held class-3 trap asks for kind 13.
    spring(*trap({0x01000070, 12, 3, 0x34, 0x7002, 0x04}));
    ASSERT_NE(find_call("play_singly_effect"), nullptr) << "the trap springs";
    const auto* voice = find_call("speak_voices");
    EXPECT_EQ(voice != nullptr, c.heard) << rec->dump();
    // The speaker is the row, not the unit's object id.
    if (voice) {
      EXPECT_NE(voice->args.find("(304,0,13)"), std::string::npos) << voice->args;
    }
    EXPECT_EQ(count("speak"), 0u);
  }
}

TEST_F(TrapSequenceTest, PlainExitAsksByDestinationAndYesLeavesTheFloor) {
  struct case_t {
    std::int32_t destination;
    const char* question;
    const char* answer;
    const char* line;
  } cases[] = {
      {vb::kExitOutside, "outside?", "OK", "the way out"},  // id 25 is empty: id 1 answers
      {vb::kExitDownward, "stairs?", "climb", "stairs"},
      {vb::kExitUpward, "stairs?", "climb", "stairs"},
      {17, "leave?", "go", "an exit"},
  };
  for (const case_t& c : cases) {
    queue->messages.clear();
    // Act, effect and flags are all 0, so only the exit's question and log line remain, and they
    // depend on the destination alone. A destination matching none of the three named constants
    // gets the general wording.
    auto t = trap({0x01000070, 12, 2, 0, 0, 0}, c.destination);
    const auto r = spring(*t);
    ASSERT_NE(r.question, nullptr) << c.destination;
    ASSERT_FALSE(rec->boxes.empty());
    EXPECT_EQ(rec->boxes.back()->text, c.question);
    EXPECT_EQ(rec->boxes.back()->answer_text, c.answer);
    EXPECT_TRUE(rec->boxes.back()->default_choice);
    EXPECT_EQ(texts_of_queue(), (std::vector<std::string>{c.line}));
    EXPECT_EQ(varune::data::get_ivalue(22), 0);
    // Something is now waiting in the scene, so the battle cannot run on while the question is
    // open.
    EXPECT_FALSE(scene->wait_list.empty());
  }
  EXPECT_EQ(std::count_if(sounds.played.begin(), sounds.played.end(),
                          [](const std::string& s) { return s.rfind("se001", 0) == 0; }),
            4)
      << "each box is announced";
  // No closes nothing; yes records the exit and ends the scene.
  rec->boxes[0]->answer(false);
  EXPECT_NE(scene->container, nullptr);
  EXPECT_EQ(varune::data::result_section().first, -1);
  rec->boxes[1]->answer(true);
  EXPECT_EQ(scene->container, nullptr);
  EXPECT_EQ(varune::data::result_section().first, 4);
  EXPECT_EQ(varune::data::result_section().second, vb::kExitDownward);
  // An exit already recorded is kept.
  rec->boxes[3]->answer(true);
  EXPECT_EQ(varune::data::result_section().second, vb::kExitDownward);
}

TEST_F(TrapSequenceTest, FallingExitsDropThePlayerThenAskWithTheTrapsName) {
  for (const std::int32_t cls : {3, 4}) {
    rec->calls.clear();
    // The destination is 9 for both classes, so what differs below comes from the class alone:
    // class 4 sets value 22 to 1 and class 3 leaves it at 0.
    auto t = trap({0x01000080, 12, cls, 0, 0, 0}, 9);
    const auto r = spring(*t);
    ASSERT_NE(r.question, nullptr);
    const std::vector<std::string> fall = {"make_drop_focus_callback", "sound", "drop"};
    // Starts at 1 because each step is checked against the one before it. The focus callback is
    // covered as the parent of the sound, and the drop must hang on the sound.
    for (std::size_t i = 1; i < fall.size(); ++i) {
      ASSERT_NE(find_call(fall[i]), nullptr) << rec->dump();
      EXPECT_EQ(find_call(fall[i])->parent, fall[i - 1]);
    }
    EXPECT_NE(find_call("sound")->args.find("sc183"), std::string::npos);
    const auto& box = *rec->boxes.back();
    EXPECT_EQ(box.text.rfind("fall into ", 0), 0u);
    // The text keeps its "%d" and "%n" as plain characters. The trap's name is put in for "%s" by
    // replacement, and the message is not run through a printf-style formatter.
    EXPECT_NE(box.text.find("? %d%n"), std::string::npos) << "only the one %s is filled: " << box.text;
    EXPECT_EQ(box.answer_text, "fall");
    EXPECT_EQ(varune::data::get_ivalue(22), cls == 4 ? 1 : 0);
    // The player's leaving motion waits on the box.
    ASSERT_NE(find_call("play_motion"), nullptr);
    EXPECT_EQ(find_call("play_motion")->parent, "drop");
  }
}

TEST_F(TrapSequenceTest, TuisouIsTakenOnceAndQueuedForItsCutIn) {
  // A reference to the global store, so it is emptied before use and again at the end to keep
  // entries from leaking between tests.
  auto& queued = varune::data::dung2_store().pair_queue;
  queued.clear();
  auto t = trap({0x01000090, 12, 6, 0, 0, 0});
  const auto cell = static_cast<std::uint32_t>(varune::stratum::to_grid_no({3, 3}));
  varune::data::set_ivalue(39, 5);
  spring(*t);
  // Value 39 carries the number to be taken and is reset to 0 once used. The number 5 becomes the
  // two-digit variable name "Tuisou05", and the queue receives the number with the cell where the
  // trap lies.
  EXPECT_EQ(varune::data::get_ivalue(39), 0);
  EXPECT_EQ(story.vars["Tuisou05"], 1u);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0], (std::pair<std::int32_t, std::uint32_t>{5, cell}));
  EXPECT_EQ(count("sound"), 1u);
  // Held already: nothing more is queued.
  varune::data::set_ivalue(39, 5);
  // The story variable is already 1, so no second pair is queued. Value 39 is still cleared, and
  // the sound still plays, which accounts for the count of 2 at the end.
  spring(*t);
  EXPECT_EQ(queued.size(), 1u);
  EXPECT_EQ(varune::data::get_ivalue(39), 0);
  // Out of range: only the common part.
  for (const std::int32_t n : {33, 0, -1}) {
    varune::data::set_ivalue(39, n);
    spring(*t);
    EXPECT_EQ(varune::data::get_ivalue(39), n);
  }
  EXPECT_EQ(count("sound"), 2u);
  EXPECT_EQ(queued.size(), 1u);
  queued.clear();
}

// A class-1 trap plays its skill with the player as the user: the first
// use of the skill's action here puts the player two cells on before it
// computes its targets. A player moved by the skill asks the phases for a
// restart; one left in place does not.
TEST_F(TrapSequenceTest, AClassOneTrapWhoseSkillMovesThePlayerAsksForARestart) {
  // The skill needs a real floor to work on. The map is open in the rows around the player, so
  // both his cell (3, 3) and the target (5, 3) can be stood on.
  system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
  ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                     testsupport::ascii_floor({"#########", "#1111111#", "#1111111#", "#1111111#",
                                                               "#1111111#", "#########"})));
  // The skill's reach: the user's own cell.
  const std::vector<std::uint8_t> range = ruletest::pack("{\"570425424\": {\"1\": [0, [0, 0]]}}");
  write_data("btRange.dat", std::string(range.begin(), range.end()));
  varune::battle::logic::drop_range_table();
  // The first id in each row matches the trap's own id, which ties trap to skill. The action
  // number 5 is the key under which the script is registered in the factory.
  skill_rows({"i32:0x01000070 at:12 i32:0x22000050 at:28 i32:5 at:84 u8:0x20",
              "i32:0x01000071 at:12 i32:0x22000050 at:28 i32:5 at:84 u8:0x20"});
  testsupport::action_log_t log;
  testsupport::test_action_factory_t factory(&log);
  int uses = 0;
  testsupport::test_action_script_t script;
  script.shape = testsupport::test_action_script_t::shape_t::before;
  // Captures `uses` by reference so the test can count the calls. Only the first call moves the
  // player, which lets one script serve both halves of the test.
  script.before = [&uses, this](vl::combatant_list_t&) {
    if (++uses == 1) player->place(5, 3);
  };
  factory.scripts[5] = script;

  auto moving = trap({0x01000070, 4, 1, 0x21, 0x7001, 0x02});
  queue->messages.push_back(message("a trap", true));
  const auto r = spring(*moving);
  ASSERT_EQ(uses, 1) << testing::PrintToString(log);
  EXPECT_EQ(player->has_area_t::area.x0, 5);
  EXPECT_EQ(player->has_area_t::area.y0, 3);
  // The restart is asked for because the player ended on (5, 3) while the trap lay on (3, 3). The
  // phases then have to look again at the cell he now stands on.
  EXPECT_TRUE(r.restart) << "the player left the trap's cell";
  EXPECT_EQ(r.question, nullptr);
  EXPECT_TRUE(queue->messages.empty()) << "the trap's lines lead the skill's orders";
  EXPECT_FALSE(on_floor(*moving)) << "flag 0x02 removes it";
  ASSERT_NE(find_call("presentation_order"), nullptr) << "the act still plays";

  // The second use leaves the player where it stands.
  player->place(3, 3);
  auto staying = trap({0x01000071, 4, 1, 0x21, 0x7001, 0x00});
  const auto again = spring(*staying);
  EXPECT_EQ(uses, 2);
  EXPECT_EQ(player->has_area_t::area.x0, 3);
  EXPECT_FALSE(again.restart);
}

}  // namespace VARUNE_TEST_NS
