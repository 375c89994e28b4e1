/*
 * Checks that a running game survives being written to a record of bytes and read back, and that
 * odd, old or damaged records load with known results. The helpers turn the global game state into
 * bytes and back, and the fixture resets that state and swaps in a settable clock around each
 * test. Reading keeps the sections as saved bytes, and the accessors decode them on first use. A
 * saved_valid mark tells the writer that those bytes still match the value, so many tests watch
 * the marks and the encode count. The last tests cover game modes, a band lookup and the choice of
 * a difficulty row.
 */
#include "data/game_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <sstream>

#include "data/dungeon_modes.h"
#include "data/game_reset.h"
#include "data/record_cells.h"
#include "tests/data/fakes.h"
#include "tests/data/record_builder.h"
#include "vlib/packed_writer.h"
#include "vlib/record_keys.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

// Time in seconds handed out by fake_clock. Set it before a read, because a loaded dungeon steps
// two of its generators by the time at loading.
double clock_seconds = 0.0;
double fake_clock() { return clock_seconds; }

// The bytes of every binary value of a record map, by key.
std::map<std::string, std::vector<std::uint8_t>> binary_sections(const std::vector<std::uint8_t>& bytes) {
  // Plain values such as the dung2 list are left out, and bytes that are not a map give an empty
  // result. Tests that must cover the plain values too compare the whole records as well.
  std::map<std::string, std::vector<std::uint8_t>> out;
  const std::uint8_t* cursor = bytes.data();
  const packed_value_t map = packed_parse(cursor, bytes.data() + bytes.size());
  if (!map.is_object()) return out;
  for (const auto& [key, value] : *map.object()) {
    const packed_bytes_t b = value.binary();
    // The bytes are copied, so the result stays usable when the input was a temporary, as in the
    // calls on write_record().
    if (b.ok) out[key.str()].assign(b.begin, b.end);
  }
  return out;
}

std::vector<std::uint8_t> write_record() {
  std::vector<std::uint8_t> out;
  // EXPECT does not stop the test, so the caller still gets whatever was written when the write
  // fails.
  EXPECT_TRUE(write_game_record(out));
  return out;
}

bool read_record(const std::vector<std::uint8_t>& bytes) {
  // The cursor is a local copy, so callers learn whether the read succeeded but not how far it
  // got.
  const std::uint8_t* cursor = bytes.data();
  return read_game_record(cursor, bytes.data() + bytes.size());
}

class GameRecord : public testsupport::TableFixture {
 protected:
  void SetUp() override {
    TableFixture::SetUp();
    clock_seconds = 0.0;
    // The earlier clock is kept and put back in TearDown, since the clock is global and would
    // otherwise stay fake for later tests.
    previous_clock_ = set_record_clock(&fake_clock);
    reset_game_state();
  }
  void TearDown() override {
    set_record_clock(previous_clock_);
    // The port can point at an object local to a test body, which is already gone when TearDown
    // runs, so it is dropped before the reset.
    set_battle_record_port(nullptr);
    reset_game_state();
    TableFixture::TearDown();
  }
  record_clock_t previous_clock_ = nullptr;
};

TEST_F(GameRecord, RoundTripKeepsEveryBinarySectionAndEncodesNothingAfterARead) {
  testsupport::BuildRecord({});
  const std::vector<std::uint8_t> first = write_record();
  ASSERT_TRUE(read_record(first));
  // Taken after the read, so the comparison below counts only what the second write encodes. It
  // must be none, because the read left every section with matching saved bytes.
  const std::uint64_t encodes = section_encode_count();
  const std::vector<std::uint8_t> second = write_record();
  EXPECT_EQ(section_encode_count(), encodes) << "no section is encoded right after a read";
  EXPECT_EQ(binary_sections(first), binary_sections(second));
  EXPECT_EQ(first, second) << "\"inf\" and \"dung2\" encode to the same list again";
  EXPECT_EQ(binary_sections(first).size(), 23u);

  // Decoding every section and encoding it again gives the same bytes.
  game_record_t& r = game_record();
  // These calls are made for their side effect: each accessor decodes its section, so the later
  // write works from decoded values and not from the bytes that were read.
  ivalue_values();
  fvalue_values();
  svalue_values();
  pc_section();
  exist_section();
  dvalet_section();
  for (auto* keyed : {&r.cvalet, &r.vyriki, &r.ryriki, &r.bexp}) keyed_section_t::entries(*keyed);
  for (auto* set : {&r.avalet, &r.kill}) keyed_section_t::entries_b(*set);
  rdrp_section();
  for (auto* store : {&r.items, &r.strage, &r.delivery}) item_store_t::slots(*store);
  notimport_section();
  build_section();
  shortcut_section();
  rem_section();
  result_section();
  // Clearing a mark forces the writer to encode that section again. There are 21 marks here, which
  // is why the encode count must later rise by more than 20.
  for (std::uint32_t* valid :
       {&r.ivalue.saved_valid, &r.fvalue.saved_valid, &r.svalue.saved_valid, &r.pc.saved_valid,
        &r.exist.saved_valid, &r.dvalet.saved_valid, &r.avalet.saved_valid, &r.cvalet.saved_valid,
        &r.vyriki.saved_valid, &r.ryriki.saved_valid, &r.rdrp.saved_valid, &r.items.saved_valid,
        &r.strage.saved_valid, &r.delivery.saved_valid, &r.notimport.saved_valid, &r.build.saved_valid,
        &r.shortcut.saved_valid, &r.kill.saved_valid, &r.bexp.saved_valid, &r.rem.saved_valid,
        &r.result.saved_valid})
    *valid = 0;
  // Status and dungeon are opened through body_for_change instead of having a mark cleared by
  // hand. Each status entry, and the dungeon's known items, carry a mark of their own, so these
  // inner parts are decoded and cleared separately.
  status_store_t::body_for_change(status_store());
  for (auto& [id, e] : status_store().entries) {
    status_entry_t::body(e);
    e.saved_valid = 0;
  }
  dungeon_t& d = dungeon_store_t::body_for_change(dungeon_store());
  known_items_t::items(d.known);
  d.known.saved_valid = 0;
  const std::vector<std::uint8_t> third = write_record();
  EXPECT_GT(section_encode_count(), encodes + 20);
  const auto a = binary_sections(first);
  const auto c = binary_sections(third);
  // Comparing key by key names the section that differs. A key missing from the third record makes
  // at() throw, and an extra key is caught by the whole comparison after the loop.
  for (const auto& [key, bytes] : a) EXPECT_EQ(bytes, c.at(key)) << key;
  EXPECT_EQ(first, third);
}

TEST_F(GameRecord, FreshGameMatchesTheHandWrittenRecord) {
  // The two rdrp engines get fixed states, so the written bytes can match a file that holds the
  // same numbers.
  game_record().rdrp.value.first.engine.x = 81985529216486895ull;
  game_record().rdrp.value.second.engine.x = 42;
  std::ifstream in(testsupport::source_path("data/record/fresh_game.rec"));
  std::stringstream text;
  text << in.rdbuf();
  const std::vector<std::uint8_t> golden = testsupport::PackRecordText(text.str());
  const std::vector<std::uint8_t> written = write_record();
  EXPECT_EQ(binary_sections(written), binary_sections(golden));
  EXPECT_EQ(written, golden) << "keys in order, no status, dungeon, dung2 or battle";

  // A record whose top value is a list is refused before the reset.
  set_ivalue(40, 3);
  value_writer_t list = value_writer_t::array();
  list.write(1);
  const std::vector<std::uint8_t> bytes = list.finish();
  EXPECT_FALSE(read_record(bytes));
  EXPECT_EQ(get_ivalue(40), 3) << "the running game stays";
  EXPECT_NE(log.find("data\\game_record(-1): error: game record is not a map.\r\n"), std::string::npos) << log;
}

// Each section here is incomplete or holds unusable elements, and the checks show what survives
// decoding.
TEST_F(GameRecord, ReaderDefaults) {
  const std::vector<std::uint8_t> bytes = testsupport::PackRecordText(R"({
    build: bin({ "0": [1, 2, 3, 4, 5, 6], "7": [1, 2, 3, 4, 5, 6], "8": 5 }),
    shortcut: bin([[1, 2], [3, 4]]),
    rem: bin([[1, 2, 3], [10, 20]]),
    delivery: bin([5u, 9, [6, 0, 2]]),
    items: bin([[6, 0, 3, 0.5]]),
    pc: bin([7]),
    result: bin([]),
    cvalet: bin([1, 2, "3", 4, 5]),
    kill: bin([0, 4, 4, "x", 2]),
  })");
  ASSERT_TRUE(read_record(bytes));
  // Only key 7 remains: id 0 is dropped, and the 5 under key 8 is not a list.
  ASSERT_EQ(build_section().size(), 1u);
  EXPECT_EQ(build_section().at(7).vyriki, 1);
  EXPECT_EQ(build_section().at(7).experience, 6);
  // Only the first of the two lists is used, and its missing places are filled with zeros.
  EXPECT_EQ(shortcut_section(), (shortcut_row_t{1, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The two lists are matched by position, 1 with 10 and 2 with 20. The 3 has no partner and is
  // dropped.
  EXPECT_EQ(rem_section(), (std::unordered_map<std::int32_t, std::int32_t>{{1, 10}, {2, 20}}));
  game_record_t& r = game_record();
  // The leading 5u reads as a limit of -1, and the bare 9 after it makes no slot, so the one slot
  // comes from the list [6, 0, 2].
  EXPECT_EQ(item_store_t::slot_limit(r.delivery), -1);
  ASSERT_EQ(item_store_t::slots(r.delivery).size(), 1u);
  EXPECT_EQ(item_store_t::slots(r.delivery)[0].stack(), 2);
  EXPECT_EQ(item_store_t::slot_limit(r.items), 0) << "a first element that is a list is a slot";
  EXPECT_EQ(item_store_t::slots(r.items)[0].rot(), 0.5f);
  EXPECT_EQ(pc_section().level, 7);
  EXPECT_EQ(pc_section().master_level, 1);
  EXPECT_EQ(result_section().first, 0) << "a list gives the zero defaults";
  // The flat list is read as id and value in turn. The text "3" counts as the number 3, and the
  // final 5 is dropped because no value follows it.
  EXPECT_EQ(keyed_section_t::entries(r.cvalet), (id_map_t{{1, 2}, {3, 4}}));
  // The 0 and the text "x" are dropped, and the repeated 4 counts once.
  EXPECT_EQ(keyed_section_t::entries_b(r.kill), (id_set_t{2, 4}));
  EXPECT_TRUE(exist_section().empty()) << "a missing key gives the default";
  EXPECT_EQ(game_record().status, nullptr);

  // A slot with id 0 is not written.
  item_store_t::slots_for_change(r.strage) = {item_t{}, item_t{.id = 9, .count = 1}};
  const auto sections = binary_sections(write_record());
  const std::uint8_t* c = sections.at("strage").data();
  const packed_value_t strage = packed_parse(c, c + sections.at("strage").size());
  // Two elements are the leading limit and the one slot with id 9.
  EXPECT_EQ(strage.size(), 2u);

  // A damaged section or one of the wrong kind decodes to its default with one log line.
  ASSERT_TRUE(read_record(testsupport::PackRecordText(R"({ pc: bin"0814", exist: bin({ a: 1 }) })")));
  // The read succeeds although both sections are bad, because nothing decodes them yet. Clearing
  // the log here proves that the two lines come from the accessors, in the order they are called.
  log.clear();
  EXPECT_EQ(pc_section().level, 1);
  EXPECT_TRUE(exist_section().empty());
  EXPECT_EQ(log,
            "data\\game_record(-1): error: damaged record section. 2 bytes\r\n"
            "data\\game_record(-1): error: record section of the wrong kind.\r\n");
}

TEST_F(GameRecord, ScriptVariables) {
  const std::uint64_t touches = game_data_change_count();
  // Swapping with a new vector also gives up the capacity, which clear() would keep, so the
  // capacity check below sees only what set_ivalue reserves.
  std::vector<std::int32_t>().swap(game_record().ivalue.value);
  set_ivalue(20, 5);
  EXPECT_EQ(ivalue_values().size(), 21u);
  EXPECT_GE(ivalue_values().capacity(), 30u);
  // Zeros at 13, 14 and 5 lie below the non-zero 20 and leave the length alone. Once 20 is zero
  // too, no non-zero value is left and the trailing zeros are trimmed down to an empty list.
  set_ivalue(13, 0);
  set_ivalue(14, 0);
  set_ivalue(5, 0);
  set_ivalue(20, 0);
  EXPECT_TRUE(ivalue_values().empty());
  EXPECT_EQ(game_data_change_count(), touches) << "only 0, 15 and 16 notify";
  for (std::uint32_t n : {0u, 15u, 16u}) set_ivalue(n, 1);
  EXPECT_EQ(game_data_change_count(), touches + 3);
  // Index 16 still holds 1, so the length stays 17 whatever is written below it.
  set_ivalue(10, 4);
  set_ivalue(3, 0);
  EXPECT_EQ(ivalue_values().size(), 17u) << "a zero in the middle is stored";

  // The write encodes the sections and sets their marks, so a mark found cleared below could only
  // come from one of the three setters.
  write_record();
  set_ivalue(10, 4);
  set_fvalue(99, 0.0);
  set_svalue(7, "");
  EXPECT_TRUE(game_record().ivalue.saved_valid) << "writing the current value leaves it clean";
  EXPECT_TRUE(game_record().fvalue.saved_valid);
  EXPECT_TRUE(game_record().svalue.saved_valid);

  // The bound lies above 65536, which is stored further down, and no higher than 1048576, which is
  // refused. Reads past it give zero or an empty text.
  set_ivalue(1048576, 1);
  set_fvalue(4000000000u, 1.0);
  EXPECT_NE(log.find("data\\game_record(-1): error: script variable index too large. 1048576\r\n"), std::string::npos);
  EXPECT_NE(log.find("script variable index too large. 4000000000\r\n"), std::string::npos);
  EXPECT_EQ(get_ivalue(1048576), 0);
  EXPECT_EQ(get_fvalue(4000000000u), 0.0);
  EXPECT_TRUE(get_svalue(2000000).empty());
  const std::size_t lines = log.size();
  set_ivalue(2000000, 0);
  set_svalue(2000000, "");
  EXPECT_EQ(log.size(), lines) << "a zero written past the bound changes nothing and logs nothing";
  set_ivalue(65536, 2);
  EXPECT_EQ(get_ivalue(65536), 2) << "the bound is above every index in use";
  set_ivalue(65536, 0);
  set_svalue(3, "abc");
  EXPECT_EQ(get_svalue(3).view(), "abc");
}

// Pins the list form of a slot: id, flags, then a count or a level, then optional parts. The rot
// of 2 adds a fourth element to potion, while plain has no such element.
TEST_F(GameRecord, ItemSlotsSavedForm) {
  struct Case {
    item_t slot;
    std::string saved;
  };
  item_t potion{.id = 7, .flags = 0x10, .count = 3};
  potion.set_rot(2.0f);
  item_t plain{.id = 7, .flags = 0x10, .count = 3};
  // In memory the flags are 0x117, but the saved word is 0x155: bit 0x02 is gone and 0x40 is
  // added. Level 3 takes the third place, where a stack has its count, and the appends 0 and 5
  // follow.
  item_t sword{.id = 9, .flags = 0x01 | 0x10 | 0x06 | 0x100, .appends = {0, 5}};
  sword.set_level(3);
  for (const Case& c : {Case{potion, "[7,16,3,2]"}, Case{plain, "[7,16,3]"},
                        Case{sword, "[9," + std::to_string(0x100 | 0x11 | 0x44) + ",3,0,5]"}}) {
    value_writer_t w = value_writer_t::array();
    write_slot_value(c.slot, w);
    const std::vector<std::uint8_t> bytes = w.finish();
    const std::uint8_t* cursor = bytes.data();
    const packed_value_t list = packed_parse(cursor, bytes.data() + bytes.size());
    EXPECT_EQ(packed_dump(list), c.saved);
    const item_t back = read_slot_value(list);
    EXPECT_TRUE(item_t::equals(back, c.slot));
    // Bits 0x02, 0x04 and 0x40 belong to the saved form and are cleared on reading. The sword had
    // 0x06 set before, so the equality above also shows that equals ignores them.
    EXPECT_EQ(back.flags & 0x46u, 0u);
  }
}

TEST_F(GameRecord, ItemComparisonsIgnoreSavedFormBits) {
  item_t a{.id = 5, .flags = 0x01 | 0x10, .count = 101};
  a.set_level(2);
  item_t loaded = a;
  loaded.flags |= 0x46;
  item_t other_owner = a;
  // With flag 0x01 set, a different count makes two items unequal but still the same kind, and the
  // lower count sorts first.
  other_owner.count = 0;
  item_t other_level = a;
  other_level.set_level(3);
  item_t stack1{.id = 6, .flags = 0x08, .count = 1};
  item_t stack2{.id = 6, .flags = 0x00, .count = 2};  // no row: counts as unidentified
  stack2.set_rot(1.5f);
  item_t identified{.id = 6, .flags = 0x18, .count = 1};
  item_t high_bit = stack1;
  high_bit.flags |= 0x20000;
  struct Case {
    const item_t* x;
    const item_t* y;
    bool equals, same_kind, less, greater;
  };
  // Each row gives equals, same_kind, x before y, and y before x. Both orders are false just for a
  // and loaded, which equals also treats as the same. Rows 4 and 5 show that bits 0x10 and 0x20000
  // separate kinds, and the last row sorts id 5 before id 6.
  const Case cases[] = {
      {&a, &loaded, true, true, false, false},
      {&a, &other_owner, false, true, false, true},
      {&a, &other_level, false, false, true, false},
      {&stack1, &stack2, false, true, true, false},
      {&stack1, &identified, false, false, true, false},
      {&stack1, &high_bit, false, false, true, false},
      {&stack1, &a, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(&c - cases));
    EXPECT_EQ(item_t::equals(*c.x, *c.y), c.equals);
    EXPECT_EQ(item_t::same_kind(*c.x, *c.y), c.same_kind);
    EXPECT_EQ(item_t::less(*c.x, *c.y), c.less);
    EXPECT_EQ(item_t::less(*c.y, *c.x), c.greater);
  }
  EXPECT_TRUE(item_t::is_identified(identified)) << "both bits count as identified";
}

TEST_F(GameRecord, DungeonRecordSeedsAndLoad) {
  set_ivalue(8, 1);
  set_ivalue(9, 2);
  dungeon_t first;
  create_dungeon(first);
  dungeon_t second;
  create_dungeon(second);
  EXPECT_EQ(first.seeds, second.seeds);

  // Getting the store does not derive the seeds yet. Variable 10 changes after this line, and
  // body() still yields the seeds for the new value, so derivation happens at the first body()
  // call.
  dungeon_t& made = dungeon_store();
  set_ivalue(10, 3);
  dungeon_t expected;
  create_dungeon(expected);
  EXPECT_NE(expected.seeds, first.seeds);
  EXPECT_EQ(dungeon_store_t::body(made).seeds, expected.seeds) << "the first use derives the seeds";
  EXPECT_EQ(&dungeon_store(), &made);

  dungeon_store_t::body_for_change(made).known.value = {{5, {2, 1}}, {6, {1, 0}}};
  const std::vector<std::uint8_t> bytes = write_record();
  const auto sections = binary_sections(bytes);
  const std::uint8_t* c = sections.at("dungeon").data();
  const packed_value_t list = packed_parse(c, c + sections.at("dungeon").size());
  ASSERT_EQ(list.size(), 52u);
  EXPECT_EQ(cells::u32(list.at(44), 0), 0xBEEFBEEFu);
  EXPECT_EQ(list.at(31)->type(), packed_null);
  EXPECT_EQ(cells::i32(list.at(51), 0), 4);
  // The fourth seed stands at position 4 of the saved list. Positions are the format here, so
  // moving an element would break records already saved.
  EXPECT_EQ(cells::u32(list.at(4), 0), expected.seeds[3]);

  for (double seconds : {0.0, 0.95, 12.34}) {
    clock_seconds = seconds;
    ASSERT_TRUE(read_record(bytes));
    dungeon_t& loaded = dungeon_store_t::body(dungeon_store());
    // Whole tenths of a second set the number of steps. At 12.34 seconds t is 123, so the fourth
    // seed advances 123 % 7 = 4 steps and the fifth 123 % 13 = 6. At 0.0 both load as saved, and
    // the sixth seed is not moved by time.
    const auto t = static_cast<std::uint64_t>(std::floor(seconds * 10));
    xorshift32_t g4{expected.seeds[3]};
    g4.discard(t % 7);
    xorshift32_t g5{expected.seeds[4]};
    g5.discard(t % 13);
    EXPECT_EQ(loaded.seeds[3], g4.x) << seconds;
    EXPECT_EQ(loaded.seeds[4], g5.x) << seconds;
    EXPECT_EQ(loaded.seeds[5], expected.seeds[5]);
    // The pair is packed with the first number in the low byte and the second in the high byte:
    // {2, 1} gives 0x0102 and {1, 0} gives 0x0001.
    EXPECT_EQ(keyed_c_count(loaded, 5), 0x0102);
    EXPECT_EQ(keyed_c_count(loaded, 6), 0x0001);
  }

  // Known items saved as -2, true, false.
  const std::vector<std::uint8_t> known = testsupport::PackRecordText(
      R"({ dungeon: bin([0, bin([1, -2, 2, true, 3, false, 0, 1, 4, 3])]) })");
  ASSERT_TRUE(read_record(known));
  dungeon_t& d = dungeon_store_t::body(dungeon_store());
  // The known items are a binary value inside the dungeon's own, holding id and value in turn.
  // Both -2 and true load as 0x0102, false as 0x0101, and a plain 3 as 0x0003.
  EXPECT_EQ(keyed_c_count(d, 1), 0x0102);
  EXPECT_EQ(keyed_c_count(d, 2), 0x0102);
  EXPECT_EQ(keyed_c_count(d, 3), 0x0101);
  EXPECT_EQ(keyed_c_count(d, 4), 0x0003);
  EXPECT_EQ(d.second_counter, 4) << "a short list keeps the defaults";
}

// The join and placement generators are derived with the record, kept by
// a save and load, and a record saved with 0 in them (a state that never
// moves) gets non-zero words on first use.
TEST_F(GameRecord, DungeonGeneratorWordsAreDerivedKeptAndNeverZero) {
  for (std::uint32_t i = 8; i <= 11; ++i) set_ivalue(i, static_cast<std::int32_t>(i * 7));
  dungeon_t first;
  create_dungeon(first);
  dungeon_t second;
  create_dungeon(second);
  for (const std::size_t w : {kDungeonJoinWord, kDungeonPlacementWord}) {
    EXPECT_NE(first.uints[w], 0u) << w;
    EXPECT_EQ(first.uints[w], second.uints[w]) << w;
  }
  EXPECT_NE(first.uints[kDungeonJoinWord], first.uints[kDungeonPlacementWord]);
  set_ivalue(8, 1);
  dungeon_t other;
  create_dungeon(other);
  EXPECT_NE(other.uints[kDungeonJoinWord], first.uints[kDungeonJoinWord]);

  dungeon_t& made = dungeon_store_t::body_for_change(dungeon_store());
  // Both words are copied out before the read, so the comparison does not depend on what the read
  // does to the record behind made.
  const std::uint32_t join = made.uints[kDungeonJoinWord];
  const std::uint32_t placement = made.uints[kDungeonPlacementWord];
  ASSERT_NE(join, 0u);
  ASSERT_TRUE(read_record(write_record()));
  dungeon_t& loaded = dungeon_store_t::body(dungeon_store());
  EXPECT_EQ(loaded.uints[kDungeonJoinWord], join);
  EXPECT_EQ(loaded.uints[kDungeonPlacementWord], placement);

  loaded.uints[kDungeonJoinWord] = 0;
  loaded.uints[kDungeonPlacementWord] = 0;
  // Copied after the words are zeroed and before either is derived, so both records start from the
  // same state and must arrive at the same word.
  dungeon_t copy = loaded;
  const std::uint32_t derived = dungeon_generator_word(loaded, kDungeonJoinWord);
  EXPECT_NE(derived, 0u);
  EXPECT_EQ(dungeon_generator_word(copy, kDungeonJoinWord), derived) << "derived from the record alone";
  EXPECT_NE(dungeon_generator_word(loaded, kDungeonPlacementWord), 0u);
  EXPECT_EQ(dungeon_generator_word(loaded, kDungeonJoinWord), derived) << "a non-zero word is kept";
}

TEST_F(GameRecord, SecondDungeonRecord) {
  dung2_t& d = dung2_store();
  // Pending entries may share a key, so two of kind 2 are kept side by side.
  for (int i = 0; i < 2; ++i) d.pending.emplace(2, std::make_unique<reserve_t<2>>());
  d.pending.emplace(3, std::make_unique<reserve_t<3>>());
  const std::vector<std::uint8_t> bytes = write_record();
  const std::uint8_t* c = bytes.data();
  const packed_value_t map = packed_parse(c, bytes.data() + bytes.size());
  const packed_value_t* list = map.find("dung2");
  ASSERT_NE(list, nullptr);
  // A bare number marks the kind of the lists after it, up to the next number. The 2 is therefore
  // written once for its two entries.
  EXPECT_EQ(packed_dump(*list->at(10)), "[2,[0,0,0,0],[0,0,0,0],3,[0,0,0,-1,-1]]");

  struct Case {
    std::string text;
    std::function<void(const dung2_t&)> check;
  };
  // In the pair lists the first number governs how much is taken: with 2 in front, 5 and 7 form a
  // pair and 0 and 9 do not, while with 1 in front no pair is taken.
  const Case cases[] = {
      {"[1, null, false, 0, 0, 0, null, 0, null, null, [[1, 2, 3], 1, [4, 5, 6]]]",
       [](const dung2_t& r) {
         ASSERT_EQ(r.pending.size(), 1u) << "a list before any marker is dropped";
         EXPECT_EQ(r.pending.begin()->second->id, 4);
       }},
      {"[1, [2, 5, 7, 0, 9]]",
       [](const dung2_t& r) { EXPECT_EQ(r.pairs, (std::vector<std::pair<std::int32_t, std::uint32_t>>{{5, 7}})); }},
      {"[1, [1, 5, 7]]", [](const dung2_t& r) { EXPECT_TRUE(r.pairs.empty()); }},
      {"[9, [2, 5, 7], true]",
       [](const dung2_t& r) {
         EXPECT_EQ(r.first, 9);
         EXPECT_EQ(r.pairs.size(), 1u);
         EXPECT_TRUE(r.flag);
         // From here on the list has ended, so these fields must hold their defaults, which are
         // not all zero.
         EXPECT_EQ(r.second, 0xFFFFFFFFu);
         EXPECT_EQ(r.third, -1);
         EXPECT_EQ(r.fourth, 0);
         EXPECT_TRUE(r.queue.empty());
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    ASSERT_TRUE(read_record(testsupport::PackRecordText("{ dung2: " + k.text + " }")));
    // The pointer is checked directly because dung2_store() hands out a record even in a fresh
    // game and would hide a read that made none.
    ASSERT_NE(game_record().dung2, nullptr);
    k.check(*game_record().dung2);
  }
}

TEST_F(GameRecord, BattleBytesAndPorts) {
  struct FakeBattle : battle_record_port_t {
    bool running = false;
    // Counts the calls, so the check for 1 after two writes shows that the port is not asked while
    // no battle runs.
    int writes = 0;
    bool battle_running() override { return running; }
    bool write_battle_state(value_writer_base_t& map) override {
      ++writes;
      map.member("turn", 3);
      return true;
    }
  } battle;
  set_battle_record_port(&battle);
  EXPECT_EQ(binary_sections(write_record()).count("battle"), 0u);
  battle.running = true;
  const std::vector<std::uint8_t> bytes = write_record();
  EXPECT_EQ(battle.writes, 1);
  ASSERT_EQ(binary_sections(bytes).count("battle"), 1u);
  // With no battle running, the bytes that were read wait undecoded in the record's battle field.
  battle.running = false;
  ASSERT_TRUE(read_record(bytes));
  EXPECT_EQ(game_record().battle, binary_sections(bytes).at("battle"));
  EXPECT_EQ(binary_sections(write_record()).count("battle"), 0u) << "waiting battle bytes are not written back";
  add_kill(42);
  EXPECT_FALSE(game_record().kill.saved_valid);
  EXPECT_EQ(keyed_section_t::entries_b(game_record().kill).count(42), 1u);
}

TEST_F(GameRecord, TruncatedRecordsAreRefused) {
  testsupport::BuildRecord({.variables = 5, .items = 2, .companions = 1});
  const std::vector<std::uint8_t> bytes = write_record();
  const std::int32_t running = get_ivalue(1);
  // The value must not be zero, or the checks in the loop could not tell a kept game from a reset
  // one.
  ASSERT_NE(running, 0);
  // Tries each shorter length from the empty range up to one byte short of the full record. The
  // log is cleared every time, so each refusal must give exactly one line.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    log.clear();
    const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    ASSERT_FALSE(read_record(part)) << cut;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(get_ivalue(1), running) << "a refused read keeps the running game";
  }
  EXPECT_EQ(write_record(), bytes) << "nothing of the record changed";
  // The reset clears the variables, so the value checked last can only come from the full record.
  reset_game_state();
  EXPECT_TRUE(read_record(bytes));
  EXPECT_EQ(get_ivalue(1), running);
}

TEST(DungeonModes, SetGameModeClampsTheRank) {
  struct Case {
    std::int32_t mode, rank, value;
    std::uint8_t flag;
    std::int32_t stored_rank;
    bool plain;
  };
  // The rank is held between 0 and 3, and mode 1 raises rank 0 to 1. Among these cases plain is
  // true only for mode 0 with the rank ending at 0: -2 becomes 0, while 5 becomes 3.
  for (const Case& c : {Case{1, 0, 0, 0, 1, false}, Case{0, 5, 0, 0, 3, false}, Case{0, -2, 0, 0, 0, true},
                        Case{3, 2, 7, 1, 2, false}}) {
    set_game_mode(c.mode, c.rank, c.value, c.flag);
    EXPECT_EQ(game_mode_state().maze_rank, c.stored_rank);
    EXPECT_EQ(game_mode_state().plain, c.plain);
    EXPECT_EQ(game_mode_state().maze_value, c.value);
  }
  // This test has no fixture to clean up after it, so the global mode is put back by hand. Mode 7
  // has no name of its own and gives its number as text.
  reset_game_mode();
  EXPECT_EQ(game_mode_name(7).view(), "7");
  EXPECT_EQ(game_mode_name(2).view(), "_rouge");
  // Pairs of an upper bound and a value: 3 falls under bound 5 and gives 10, and 7 falls under
  // bound 10 and gives 20. For 12 neither bound is enough, and the caller's own fallback pointer
  // comes back, so the fallback must outlive the result.
  const std::int16_t pairs[12] = {5, 10, 10, 20, 0, 30};
  const std::int16_t fallback = -1;
  EXPECT_EQ(*band_lookup(3, pairs, &fallback), 10);
  EXPECT_EQ(*band_lookup(7, pairs, &fallback), 20);
  EXPECT_EQ(band_lookup(12, pairs, &fallback), &fallback);
}

class Difficulty : public testsupport::TableFixture {
 protected:
  // Builds a table file with one row per id: a 16 byte header, then rows of 196 bytes that are
  // zero except for the id in front. Three ids give a stated size of 16 + 3 * 196 = 604.
  void with_ids(std::initializer_list<std::int32_t> ids) {
    std::string bytes("FLD1", 4);
    auto u32 = [&](std::uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    u32(static_cast<std::uint32_t>(16 + 196 * ids.size()));
    u32(196);
    u32(static_cast<std::uint32_t>(ids.size()));
    for (std::int32_t id : ids) {
      std::string row(196, '\0');
      std::memcpy(row.data(), &id, 4);
      bytes += row;
    }
    write_data("btDifficulty.dat", bytes);
    // Tables already loaded are dropped, so the next lookup sees the new file and not the rows of
    // an earlier call.
    info::unload_info_tables();
  }
};

TEST_F(Difficulty, FindsTheRowOrTheBuiltInOne) {
  with_ids({-1, 0, 2});
  struct Case {
    std::int32_t d, row;
  };
  // With no row 1, difficulty 1 falls back to row 0, and 5 gets row 2. A value of -3, below every
  // id, gets the first row.
  for (const Case& c : {Case{-3, -1}, Case{-1, -1}, Case{0, 0}, Case{1, 0}, Case{5, 2}})
    EXPECT_EQ(find_difficultyinf(c.d)->id(), c.row) << c.d << log;
  with_ids({1, 2});
  // Difficulty 0 without its own row gives the built-in one, compared by address. A negative value
  // still takes the first row, and 2 with only 5 and 9 present takes the last.
  EXPECT_EQ(find_difficultyinf(0), &default_difficultyinf());
  EXPECT_EQ(find_difficultyinf(-7)->id(), 1);
  with_ids({5, 9});
  EXPECT_EQ(find_difficultyinf(2)->id(), 9);
  with_ids({});
  for (std::int32_t d : {0, 4, -4}) EXPECT_EQ(find_difficultyinf(d), &default_difficultyinf()) << d;
  EXPECT_EQ(default_difficultyinf().f32(12), 1.0f);
  EXPECT_EQ(default_difficultyinf().f32(188), 1.0f);
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data
