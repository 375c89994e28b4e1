// The battle's debug traces: the floor line, the dump helpers, the dump
// orders (also with NaN) and the state dump in blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "battle/records/decision_serial.h"
#include "battle/unit/controllers.h"
#include "battle/main/after_action.h"
#include "battle/main/debug_log.h"
#include "battle/scene/system.h"
#include "battle/ports/factory.h"
#include "battle/unit/enemy.h"
#include "battle/unit/factory.h"
#include "battle/unit/lower.h"
#include "battle/unit/valet.h"
#include "data/dungeon_modes.h"
#include "data/info_tables.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "tests/battle/main/scene_fixture.h"
#include "tests/data/fakes.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;

// Runs the dump helper into a fresh stream and returns what it wrote, so a pair that writes
// nothing comes back as an empty string.
std::string modifier(char letter, double a, double b) {
  std::ostringstream out;
  vb::dump_modifier(out, letter, a, b);
  return out.str();
}

// The search resumes one character after the start of the last match, so overlapping matches
// count: "aa" is found twice in "aaa". A part that ends in a line end still counts once per line.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The log switch and the game mode are global state. The fixture sets both to known values before
// a test and puts them back afterwards, so a test may change them freely.
class DebugLog : public testsupport::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // The old switch is saved before it is forced on; the captures below stay empty while logging
    // is off.
    previous_enabled_ = LogEnabled;
    LogEnabled = 1;
    varune::data::reset_game_mode();
  }
  // Undoes SetUp in reverse order, with the scene torn down last. It also repairs the switch when
  // a test stops while logging is off.
  void TearDown() override {
    varune::data::reset_game_mode();
    LogEnabled = previous_enabled_;
    SceneTest::TearDown();
  }
  // The trap's number travels in the init's direction field and its remaining count in the second
  // seed word; the dump shows them as "no:1234" and "remain:3". The trap joins the system's
  // lowers, where the dump finds it.
  std::shared_ptr<vb::unit::ltrap_t> add_trap(std::int32_t x, std::int32_t z, std::int32_t no, std::int32_t rem) {
    vb::unit::object_init_t init;
    init.system = system.get();
    init.id = next_id_++;
    init.x = x;
    init.z = z;
    init.dir = no;
    init.seeds[1] = static_cast<std::uint32_t>(rem);
    auto trap = std::make_shared<vb::unit::ltrap_t>(init);
    system->lowers.add(trap);
    return trap;
  }
  int previous_enabled_ = 1;
  // Goes up by one with each trap, so the traps of one test have distinct ids.
  varune::gameid::UNIT_ID next_id_ = 0x20000001;
};

// The line of the dump that holds `part`, without its line end.
std::string line_with(const std::string& text, const std::string& part) {
  const std::size_t at = text.find(part);
  // A missing part gives a readable marker instead of an exception, so the failing check can print
  // what was looked for.
  if (at == std::string::npos) return "(no line with" + part + ")";
  const std::size_t begin = text.rfind('\n', at);
  // Without an earlier line feed the part is on the first line, which starts at 0. If no line end
  // follows, the length passes the end of the text and substr cuts it there.
  const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
  return text.substr(from, text.find("\r\n", at) - from);
}

// The dump over tables on disk: an enemy row for units made as the battle
// makes them, and the drop tables of the floor.
class DebugLogTables : public DebugLog {
 protected:
  // The tables are unloaded after the unit file is written, so the next lookup reads from the
  // temporary directory and not from rows loaded earlier.
  void SetUp() override {
    DebugLog::SetUp();
    InstallFilePathTables();
    // One row of 76 bytes whose id is 0x100, the id that make_enemy looks up.
    root.write("program/data/btUnit.dat", testsupport::fld_table(76, {"i32:0x100 at:12 i32:1 at:16 i32:1"}));
    varune::info::unit_table().unload();
    varune::info::dropped_table().unload();
  }
  // Drops the rows read from this test's directory, so a later test does not see them once the
  // directory is gone.
  void TearDown() override {
    varune::info::unit_table().unload();
    varune::info::dropped_table().unload();
    DebugLog::TearDown();
  }
  // An enemy made on the floor by the battle's own factory.
  std::shared_ptr<vb::unit::enemy_unit_t> make_enemy(std::int32_t x, bool mutant) {
    // The real factory is installed just for this one call; the fixture's own factory goes back
    // right after it. An early return between the two would leave the real one in place.
    vb::install_unit_factory(std::make_shared<vb::unit::unit_factory_t>());
    // The lookup result is dereferenced at once, so the row written by SetUp must exist.
    const auto made = system->make_npc_unit(*varune::info::unit_table().find(0x100), {x, 1}, 4, 1, 3, false, mutant,
                                            true, nullptr, 0, 0);
    vb::install_unit_factory(ports.factory);
    // The cast gives null when the unit is of another type, which is why callers check the result
    // first.
    return std::dynamic_pointer_cast<vb::unit::enemy_unit_t>(made.unit);
  }
  // Must stay declared before the variable below, whose initializer reads this path. Members are
  // destroyed in reverse, so the variable goes before the directory.
  testsupport::TempDir root;
  testsupport::ScopedEnv program{"VARUNE_PROGRAM_DIR", (root.path() / "program").string()};
};

TEST_F(DebugLog, FloorLineFields) {
  struct Case {
    std::uint32_t type_word;
    std::int32_t maze, sub;
    std::int32_t fourth;
    const char* part;     // must appear
    const char* absent;   // must not appear (null: nothing)
  };
  // The rows come in pairs where a zero matters: a maze value of 0 leaves out the second number,
  // and a start turn of 0 leaves out ":tw". A type word of 9 is printed as a number in brackets.
  const Case cases[] = {
      {0x0503, 0, 0, 0, "@T\tserial:12 floor:4 level:3 type:boss:no_rest:last style:", " maze_like"},
      {0x0009, 0, 0, 0, " type:(9) ", nullptr},
      {0x0000, 2, 0, 0, " maze_like:2 difficulty:", " maze_like:2:"},
      {0x0000, 2, 5, 0, " maze_like:2:5 ", nullptr},
      {0x0000, 0, 0, 0, " turn:pc7:ex1:en9", ":tw"},
      {0x0000, 0, 0, 4, " turn:pc7:ex1:en9:tw4", nullptr},
  };
  system->stratum_desc = std::make_unique<vb::stratum_desc_t>();
  for (const Case& c : cases) {
    system->floor_entry.floor_serial = 12;
    system->floor_entry.floor_level = 3;
    // The low half is the floor number and the high half the type word: 0x0503 gives 0x05030004,
    // shown as "floor:4" with its type names. The shift is done unsigned, before the cast.
    system->floor_entry.floor_word = static_cast<std::int32_t>(4u | (c.type_word << 16));
    varune::data::game_mode_state().maze_rank = c.maze;
    varune::data::game_mode_state().maze_value = c.sub;
    // These three counters appear in this order as "pc7:ex1:en9".
    system->player_turns = 7;
    system->stopped_turns = 1;
    system->turn_total = 9;
    system->floor_start_turn = c.fourth;
    const std::string line = vb::floor_line_text(*system, "@T");
    EXPECT_NE(line.find(c.part), std::string::npos) << line;
    if (c.absent) {
      EXPECT_EQ(line.find(c.absent), std::string::npos) << line;
    }
  }
  testsupport::LogCapture log;
  // The log form must be the same text plus a line end. It uses the state left by the last row of
  // the table.
  vb::log_floor_line(*system, "@X");
  EXPECT_EQ(log.utf8(), vb::floor_line_text(*system, "@X") + "\r\n");
}

TEST_F(DebugLog, ModifierPairs) {
  struct Case {
    double a, b;
    const char* text;
  };
  // Values become whole numbers first, and a pair of two zeros writes nothing, as 0.4 and -0.4
  // show. The double just below 3 must print as 3, not 2. Huge values stop at the int limits, and
  // not-a-number counts as 0 but still prints when its partner is 5.
  const Case cases[] = {
      {2.0, -1.0, " A:+2-1"},
      {0.0, 0.0, ""},
      {0.4, -0.4, ""},
      {2.9999999999999996, 0.0, " A:+3+0"},
      {-2.9999999999999996, 1.0, " A:-3+1"},
      {1e300, -1e300, " A:+2147483647-2147483648"},
      {std::numeric_limits<double>::quiet_NaN(), 5.0, " A:+0+5"},
  };
  for (const Case& c : cases) EXPECT_EQ(modifier('A', c.a, c.b), c.text) << c.a << " " << c.b;
}

TEST_F(DebugLog, FlushWordsAndBlocks) {
  testsupport::LogCapture log;
  {
    vb::dump_context_t context;
    context.text << "kept back";
    // With logging off the flush must still empty the text, or a long run would keep collecting
    // it, but it counts no block.
    LogEnabled = 0;
    vb::dump_flush(context);
    EXPECT_EQ(context.text.str(), "") << "emptied with logging off";
    EXPECT_EQ(context.blocks, 0u);
    LogEnabled = 1;
    vb::dump_flush(context);
    EXPECT_EQ(context.blocks, 0u) << "an empty text writes nothing";
  }
  EXPECT_EQ(log.utf8(), "");
  // Words: a line past 150 characters ends after the word that passes it.
  vb::dump_context_t context;
  // Each word takes five characters with its space. After 30 words the line holds 150, which is
  // not yet past the limit; the 31st makes it 155 and ends the line. The other nine words reach 45
  // and cause no second break.
  for (int i = 0; i < 40; ++i) vb::dump_word(context, "word");
  vb::dump_word(context, "");
  const std::string text = context.text.str();
  EXPECT_EQ(count_of(text, "\r\n"), 1u);
  EXPECT_EQ(text.find("\r\n"), 155u) << "31 words of five characters";
  // Lines past the block size reach the log in blocks.
  vb::dump_context_t big;
  // 700 lines of 62 characters make 43400. The line end is where a full block may go out, so the
  // peak can pass the block size by less than one more block.
  for (int i = 0; i < 700; ++i) {
    big.text << std::string(60, 'x');
    vb::dump_line_end(big);
  }
  // Writes the rest that did not fill a block; without it the last lines would be missing from the
  // count.
  vb::dump_flush(big);
  EXPECT_GE(big.blocks, 2u);
  EXPECT_LT(big.peak, 2 * vb::dump_context_t::kBlock);
  EXPECT_EQ(count_of(log.utf8(), std::string(60, 'x') + "\r\n"), 700u) << "nothing lost between blocks";
}

TEST_F(DebugLog, UnitOrderPlayerValetsOthersThenDevils) {
  using key = vb::unit_dump_key_t;
  // The fields are order, devil flag and id. The player has order -1, valets their own number, and
  // other units 0x7fffffff, where the id breaks the tie: 5 before 9. The flag outweighs the order,
  // so devils 2 and 4 come after those.
  std::vector<key> keys = {{0x7fffffff, false, 9}, {2, true, 4}, {3, false, 8}, {-1, false, 20},
                           {1, false, 30},         {0x7fffffff, false, 5}, {1, true, 2}};
  std::sort(keys.begin(), keys.end(), vb::unit_dump_order);
  std::vector<std::int32_t> ids;
  for (const key& k : keys) ids.push_back(k.id);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{20, 30, 8, 5, 9, 2, 4}));
}

TEST_F(DebugLog, LowerOrderIsStrictWeakEvenWithNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The items share definition and item id, so their place depends on the fields passed here:
  // flags, then count, then the real value, then the serial.
  auto item = [](std::int32_t serial, std::uint32_t flags, std::int32_t count, std::int32_t level, double real) {
    vb::lower_dump_key_t k;
    k.definition = 7;
    k.item = true;
    k.item_id = 100;
    k.flags = flags;
    k.second = count;
    k.third = level;
    k.real = real;
    k.serial = serial;
    return k;
  };
  std::vector<vb::lower_dump_key_t> keys = {item(1, 0, 1, 0, nan), item(2, 0, 1, 0, 0.5), item(3, 0, 1, 0, nan),
                                            item(4, 0, 1, 0, -1.0), item(5, 1, 9, 3, nan), item(6, 1, 1, 2, 0.0),
                                            item(7, 0, 0, 0, 9.0)};
  vb::lower_dump_key_t trap;
  trap.definition = 3;
  trap.name = "b";
  trap.serial = 50;
  // Differs from the first trap by name and serial. "a" must come first although its serial 60 is
  // higher, so the name is compared before the serial.
  vb::lower_dump_key_t other = trap;
  other.name = "a";
  other.serial = 60;
  keys.push_back(trap);
  keys.push_back(other);
  // Sorting needs an order that is irreflexive and never true both ways. A plain less-than on
  // reals breaks the rules with NaN: it would tie with both -1.0 and 0.5, which differ from each
  // other.
  for (const auto& a : keys) {
    EXPECT_FALSE(vb::lower_dump_order(a, a)) << a.serial;
    for (const auto& b : keys)
      if (vb::lower_dump_order(a, b)) {
        EXPECT_FALSE(vb::lower_dump_order(b, a)) << a.serial << " " << b.serial;
      }
  }
  // The fixed seed repeats the same shuffles on each run. Since the sort is stable, one result
  // from different starting orders also shows that no two of these keys tie.
  std::mt19937 shuffle(5);
  for (int round = 0; round < 4; ++round) {
    std::shuffle(keys.begin(), keys.end(), shuffle);
    std::stable_sort(keys.begin(), keys.end(), vb::lower_dump_order);
    std::vector<std::int32_t> serials;
    for (const auto& k : keys) serials.push_back(k.serial);
    // Serial 7 leads the items because its count is 0, despite its real value of 9. Serials 1 and
    // 3 are both NaN and fall back to the serial; 6 and 5 come last for their flags.
    EXPECT_EQ(serials, (std::vector<std::int32_t>{60, 50, 7, 4, 2, 1, 3, 6, 5})) << "NaN after the numbers";
  }
}

TEST_F(DebugLog, DumpListsUnitsAndTrapsInOrderAndFlushesInBlocks) {
  testsupport::LogCapture log;
  // The enemy is added before the player on purpose: the dump must reorder them.
  auto enemy = world.add(0x100, vb::unit::foe_boss, 4, 5, 1);
  auto player = world.add(0x100, vb::unit::friend_player, 1, 2, 1);
  system->units[enemy->id] = enemy;
  system->units[player->id] = player;
  // The codes with the top bit set print as words, 0x1234 prints as a hex number, and 0 prints no
  // number. The casts are needed because the codes do not fit a positive 32-bit int.
  const std::int32_t kinds[] = {static_cast<std::int32_t>(0x80000001u), static_cast<std::int32_t>(0x80000002u),
                                static_cast<std::int32_t>(0x80000003u), static_cast<std::int32_t>(0x80000005u),
                                static_cast<std::int32_t>(0x80000007u), static_cast<std::int32_t>(0x80000008u),
                                0x1234, 0};
  // The trap's column is its index, and just the last one has a count, which gives " Pos:(7,9)
  // remain:3".
  for (std::int32_t i = 0; i < 8; ++i) add_trap(i, 9, kinds[i], i == 7 ? 3 : vb::unit::kTrapNoCount);
  vb::dump_context_t context;
  vb::run_state_dump(*scene, context);
  const std::string text = log.utf8();
  // The dump's head starts a line (a missing name table is logged before
  // it by the first process-wide lookup).
  const std::size_t head = text.find("@LOG\t");
  ASSERT_NE(head, std::string::npos) << text.substr(0, 80);
  EXPECT_TRUE(head == 0 || text[head - 1] == '\n') << text.substr(0, 80);
  const std::string separator = "\r\n-------------------------\r\n";
  EXPECT_NE(text.find(separator), std::string::npos);
  const std::size_t p = text.find(" Pos:(1,2)");
  const std::size_t e = text.find(" Pos:(4,5)");
  ASSERT_NE(p, std::string::npos);
  ASSERT_NE(e, std::string::npos);
  EXPECT_LT(p, e) << "the player first";
  EXPECT_NE(text.find(" boss\r\n", e), std::string::npos);
  std::size_t at = 0;
  for (const char* kind : {" next\r\n", " skip\r\n", " exit\r\n", " exit2\r\n", " retreat\r\n", " rescue\r\n",
                           " no:1234\r\n", " Pos:(7,9) remain:3\r\n"}) {
    // The search starts at the previous hit, so the words must appear in this order. After a miss
    // the position stays put and the later words are still checked.
    const std::size_t found = text.find(kind, at);
    EXPECT_NE(found, std::string::npos) << kind;
    at = found == std::string::npos ? at : found;
  }
  // A big floor reaches the log in several blocks, none twice the block.
  log.clear();
  // The cells run from (0,10) to (9,33) without repeats. The count of 5 sets these traps apart
  // from the eight earlier ones, so the 700 below counts the new ones alone.
  for (std::int32_t i = 0; i < 700; ++i) add_trap(i % 30, 10 + i / 30, 0x1234 + i, 5);
  vb::dump_context_t big;
  vb::run_state_dump(*scene, big);
  EXPECT_GE(big.blocks, 2u);
  EXPECT_LT(big.peak, 2 * vb::dump_context_t::kBlock);
  EXPECT_EQ(count_of(log.utf8(), " remain:5\r\n"), 700u);
  // With logging off nothing but nothing is written.
  log.clear();
  LogEnabled = 0;
  vb::run_state_dump(*scene);
  LogEnabled = 1;
  EXPECT_EQ(log.utf8(), "");
}

TEST_F(DebugLog, DumpWritesHistoryMoneyAndTheMessageLog) {
  system->floor_entry.width = 5;
  system->floor_entry.height = 5;
  auto player = world.add(0x100, vb::unit::friend_player, 1, 2);
  system->units[player->id] = player;
  auto enemy = world.add(0x100, 0x100, 3, 3);
  system->units[enemy->id] = enemy;
  enemy->log_controller = std::make_shared<vb::logic::log_t>();
  // Trail entries are cell indexes on a floor of width 5: 7 is column 2, row 1, and 12 is column
  // 2, row 2. The negative entry prints as it is.
  enemy->log_controller->trail = {7, 12, -1};
  // This stored value is the player's money in the dump; the enemy has no stock, so its line shows
  // none.
  varune::data::set_ivalue(3, 250);
  testsupport::LogCapture log;
  // Remembers where the dump's own calls begin, so an earlier "dump_log" cannot satisfy the check.
  const std::size_t from = rec->calls.size();
  vb::run_state_dump(*scene);
  const std::string text = log.utf8();
  const std::size_t p = text.find(" Pos:(1,2)");
  ASSERT_NE(p, std::string::npos) << text;
  const std::string player_line = text.substr(p, text.find("\r\n", p) - p);
  EXPECT_NE(player_line.find(" Money:250"), std::string::npos) << player_line;
  EXPECT_EQ(player_line.find(" history:"), std::string::npos) << "an empty trail writes nothing";
  const std::size_t e = text.find(" Pos:(3,3)");
  ASSERT_NE(e, std::string::npos) << text;
  const std::string enemy_line = text.substr(e, text.find("\r\n", e) - e);
  EXPECT_NE(enemy_line.find(" history:(2,1),(2,2),(-1)"), std::string::npos) << enemy_line;
  EXPECT_EQ(enemy_line.find(" Money:"), std::string::npos) << enemy_line;
  bool asked = false;
  for (std::size_t i = from; i < rec->calls.size(); ++i) asked = asked || rec->calls[i].label == "dump_log";
  EXPECT_TRUE(asked) << "the message log follows the floor objects";
  EXPECT_EQ(count_of(text, "-------------------------\r\n"), 6u) << text;
}

TEST_F(DebugLog, DumpListsValetsByOrderAndDevilsLast) {
  // The devil flag is the valet's recalled flag: such valets follow even
  // the other units.
  auto valet = [&](std::int32_t order, bool devil, std::int32_t x) {
    vb::unit::object_init_t init =
        vb::unit::unit_init_from_parameters(*system, nullptr, x, 7, 4, vb::unit::friend_valet, nullptr);
    init.id = 0x7000 + x;  // apart from the doubles' ids
    // The tail carries the valet's order and then its recalled flag.
    init.npc_tail[0] = order;
    init.npc_tail[1] = devil ? 1 : 0;
    auto v = std::make_shared<vb::unit::valet_unit_t>(init);
    system->units[v->id] = v;
    return v;
  };
  // Order 0 would put this valet ahead of the other two if the flag were not compared first. The
  // units are added out of dump order for the same reason.
  auto devil = valet(0, true, 5);
  auto second = valet(2, false, 2);
  auto enemy = world.add(0x100, 0x100, 4, 5);
  system->units[enemy->id] = enemy;
  auto first = valet(1, false, 3);
  auto player = world.add(0x100, vb::unit::friend_player, 1, 2);
  system->units[player->id] = player;
  testsupport::LogCapture log;
  vb::run_state_dump(*scene);
  const std::string text = log.utf8();
  std::size_t at = 0;
  for (const char* part : {" Pos:(1,2)", " Pos:(3,7)", " order:1 ", " Pos:(2,7)", " order:2 ", " Pos:(4,5)",
                           " Pos:(5,7)", " order:0.devil ungained\r\n"}) {
    // Searching on from the last hit checks the order. The test stops at a miss, since later
    // searches would start from a wrong place.
    const std::size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\n" << text;
    at = found;
  }
  EXPECT_EQ(count_of(text, ".devil"), 1u);
}

TEST_F(DebugLog, CandidateDistanceOrderPutsNaNFarthest) {
  const vb::candidate_distance_order farther{0.0f, 0.0f};
  // Measured from the origin. The two INT_MIN cells and the null object have no usable distance
  // and tie with each other; the plain traps lie at 1, 3 and 2.
  std::vector<vb::lower_candidate_t> list = {{add_trap(1, 0, 0, 1), false},
                                             {add_trap(INT_MIN, 0, 0, 1), false},
                                             {nullptr, false},
                                             {add_trap(3, 0, 0, 1), false},
                                             {add_trap(0, INT_MIN, 0, 1), true},
                                             {add_trap(2, 0, 0, 1), false}};
  for (const auto& a : list) {
    EXPECT_FALSE(farther(a, a));
    for (const auto& b : list)
      if (farther(a, b)) {
        EXPECT_FALSE(farther(b, a));
      }
  }
  // The sort must be stable: the three ties keep their input order, and the others follow as 3, 2,
  // 1.
  std::stable_sort(list.begin(), list.end(), farther);
  EXPECT_EQ(list[0].object->cell_x, INT_MIN) << "not-a-number first, in their order";
  EXPECT_EQ(list[1].object, nullptr);
  EXPECT_TRUE(list[2].stepped);
  EXPECT_EQ(list[3].object->cell_x, 3);
  EXPECT_EQ(list[4].object->cell_x, 2);
  EXPECT_EQ(list[5].object->cell_x, 1);
}

TEST_F(DebugLog, SceneDebugTextsFollowThePointerAndTheCounters) {
  auto lines = [&] {
    std::vector<std::string> out;
    // The sources are held weakly, so expired ones are skipped, as are those without a line. The
    // lock keeps a source alive while its text is copied.
    for (const auto& weak : system->debug->implement->text_raw->sources) {
      auto source = weak.lock();
      const char* line = source ? source->line(0) : nullptr;
      if (line) out.emplace_back(line);
    }
    return out;
  };
  system->floor_entry.width = 5;
  system->floor_entry.height = 5;
  scene->pick->pointer_input = 1;
  // Column 5 is one past the last column, so the cell index is -1. The grid position counts from
  // the middle: 5 - 2 = 3 and 0 - 2 = -2.
  scene->pick->cell_x = 5;
  scene->pick->cell_y = 0;
  system->turn_second = 3;
  system->turn_first = 2;
  system->turn_total = 7;
  system->floor_start_turn = 0;
  std::vector<std::string> text = lines();
  ASSERT_EQ(text.size(), 3u);
  EXPECT_EQ(text[0].rfind("on screen world(", 0), 0u) << text[0];
  EXPECT_EQ(text[2], "grid(3,-2) internal(5,0:-1) offset(0,0) dir(Unknown) turn(3:2:7)") << "x equal to the width";
  // A captured pointer changes the first line to "On Screen" with capitals.
  scene->pick->captured = 1;
  // A cell inside the floor has a real index: row 1 times width 5 plus 4 is 9.
  scene->pick->cell_x = 4;
  scene->pick->cell_y = 1;
  // The counter is printed unsigned, so -1 shows as 4294967295. The start turn of 4 adds "-4",
  // which is left out at 0.
  system->turn_second = -1;
  system->floor_start_turn = 4;
  text = lines();
  EXPECT_EQ(text[0].rfind("On Screen world(", 0), 0u) << text[0];
  EXPECT_EQ(text[2], "grid(2,-1) internal(4,1:9) offset(0,0) dir(Unknown) turn(4294967295:2:7-4)");
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

TEST_F(DebugLogTables, EnemyLinesCarryTheirMoneyAndMutantKinds) {
  // Marks "leave the stock alone". It has to differ from 0 and -4, which are real stocks in the
  // table and print no money either.
  constexpr std::int32_t kNone = INT_MIN;
  struct Case {
    bool mutant;          // made as a mutant
    int form;             // -1: as made; 0, 1: the form bit after a change
    std::int32_t stock;   // kNone: never set
    const char* part;     // must appear
    const char* absent;   // must not appear
  };
  // Money needs a stock above zero. A unit made as a mutant shows both marks; clearing the form
  // bit drops (f) and keeps (i), while setting it on a plain enemy gives (f) alone.
  const Case cases[] = {
      {false, -1, 120, " Money:120", " mutant"},
      {false, -1, kNone, " HP:", " Money:"},
      {false, -1, 0, " HP:", " Money:"},
      {false, -1, -4, " HP:", " Money:"},
      {true, -1, kNone, " mutant(f)(i)", " Money:"},
      {true, 0, kNone, " mutant(i)", "(f)"},
      {false, 1, 5, " Money:5 mutant(f)", "(i)"},
  };
  std::int32_t x = 1;
  for (const Case& c : cases) {
    auto enemy = make_enemy(x, c.mutant);
    ASSERT_NE(enemy, nullptr);
    // Passes the current row and flag back unchanged, so the form bit is the one thing that
    // differs.
    if (c.form >= 0) enemy->set_form(enemy->current_row, c.form == 1, enemy->form_flag);
    if (c.stock != kNone) {
      vb::unit::enemy_state_t& state = enemy->state_for_change();
      state.stock = c.stock;
      state.stock_set = true;
    }
    testsupport::LogCapture log;
    vb::run_state_dump(*scene);
    const std::string line = line_with(log.utf8(), " Pos:(" + std::to_string(x) + ",1)");
    EXPECT_NE(line.find(c.part), std::string::npos) << line;
    EXPECT_EQ(line.find(c.absent), std::string::npos) << line;
    // Removes the enemy so the next case's dump does not list it; the next one also stands one
    // column further.
    system->units.erase(enemy->id);
    ++x;
  }
}

TEST_F(DebugLogTables, OnlyHiddenTrapsAreMarkedHidden) {
  auto hidden = add_trap(1, 1, 0, vb::unit::kTrapNoCount);
  hidden->ext = true;
  auto found = add_trap(2, 1, 0, vb::unit::kTrapNoCount);
  found->view_token = std::make_shared<int>(0);  // out of the player's view
  testsupport::LogCapture log;
  vb::run_state_dump(*scene);
  const std::string text = log.utf8();
  const std::string hidden_line = line_with(text, " Pos:(1,1)");
  // Comparing the rest of the line exactly shows that the mark is the last thing on it.
  EXPECT_EQ(hidden_line.substr(hidden_line.find(" Pos:")), " Pos:(1,1) hide");
  EXPECT_EQ(line_with(text, " Pos:(2,1)").find(" hide"), std::string::npos) << line_with(text, " Pos:(2,1)");
}

TEST_F(DebugLogTables, FloorTablesListFixedThenWeightedByName) {
  // A row: id, fixed at every level from 1 (step 1) or never (step 0), and
  // a weight in percent over levels 1..99.
  const auto row = [](std::uint32_t id, std::int32_t step, std::int32_t percent) {
    char b[128];
    // The weight is the same at both ends of the level range, so it does not depend on the floor
    // level used.
    std::snprintf(b, sizeof b, "u32:0x%08x i16:1 i16:99 i32:%d at:16 i16:1 i16:99 i16:%d i16:%d at:32 u8:1", id,
                  step, percent, percent);
    return std::string(b);
  };
  root.write("program/data/btDropped.dat",
             testsupport::fld_table(36, {row(0x100, 1, 0), row(0x101, 0, 30),
                                         row(0x01000001, 0, 50), row(0x01000002, 0, 0),
                                         row(0x02000001, 1, 0), row(0x02000002, 0, 100), row(0x02000003, 0, 0),
                                         row(0x26000005, 0, 100), row(0x29000006, 1, 0), row(0x2a000007, 0, 100)}));
  varune::info::dropped_table().unload();
  testsupport::FakeText names;
  // An item's name is looked up by its full id, but the stopper 0x26000005 by 5 alone. Ids without
  // a name print as hex.
  names.texts[{1, 0x02000002, 0}] = varune::basic_string_t<char>("Potion");
  names.texts[{1, 5, 0}] = varune::basic_string_t<char>("Rock");
  system->floor_entry.floor_level = 4;
  struct Case {
    std::int32_t maze_rank, maze_value;
    const char* stoppers;
  };
  // Outside a maze the stopper is 0x26000005. With a maze rank set, the sign of the value decides:
  // -3 picks 0x29000006 and 7 picks 0x2a000007.
  const Case cases[] = {
      {0, 0, " stopper Rock"},
      {0, -3, " stopper Rock"},  // no maze: the value is not read
      {1, -3, " stopper 0x29000006"},
      {2, 7, " stopper 0x2a000007"},
  };
  for (const Case& c : cases) {
    varune::data::game_mode_state().maze_rank = c.maze_rank;
    varune::data::game_mode_state().maze_value = c.maze_value;
    testsupport::LogCapture log;
    vb::run_state_dump(*scene);
    const std::string text = log.utf8();
    const std::string tables =
        std::string("-------------------------\r\n") + " item 0x02000001 Potion\r\n" +
        " extra 0x00000100 0x00000101\r\n" + " trap 0x01000001\r\n" + c.stoppers + "\r\n" +
        "-------------------------\r\n";
    EXPECT_NE(text.find(tables), std::string::npos) << c.maze_rank << ":" << c.maze_value << "\n" << text;
  }
  // A long list wraps past 150 characters (14 names a line); when its last
  // name wraps, the table adds no empty line.
  std::vector<std::string> many;
  // A nameless id takes 11 characters with its space. The first line passes 150 at its 14th name
  // (5 + 154 = 159) and the second at its own 14th (154), so the wrap falls exactly on the last
  // name.
  for (std::uint32_t i = 0; i < 28; ++i) many.push_back(row(0x02000100 + i, 0, 100));
  root.write("program/data/btDropped.dat", testsupport::fld_table(36, many));
  varune::info::dropped_table().unload();
  testsupport::LogCapture log;
  vb::run_state_dump(*scene);
  const std::string text = log.utf8();
  const std::size_t item = text.find(" item 0x02000100");
  ASSERT_NE(item, std::string::npos) << text;
  const std::size_t extra = text.find("\r\n extra\r\n", item);
  ASSERT_NE(extra, std::string::npos) << text;
  // The slice stops before the line end that leads to "extra", so the single break counted is the
  // one between the two lines.
  const std::string lines = text.substr(item, extra - item);
  EXPECT_EQ(count_of(lines, "\r\n"), 1u) << lines;
  EXPECT_EQ(count_of(lines, " 0x0200"), 28u) << lines;
  EXPECT_EQ(lines.find("\r\n\r\n"), std::string::npos) << "no empty line" << lines;
}

}  // namespace VARUNE_TEST_NS
