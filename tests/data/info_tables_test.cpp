/*
 * Checks the info tables at two levels. The InfoTables tests load fixture files through the shared
 * tables and look at row order, equal keys, loading on first use and the cap put on floor weights
 * while loading. The other tests need no table order: they build rows byte by byte, or pass plain
 * numbers, and check the rules, names and field positions. A table is read once, even if its file
 * was missing, and keeps that result until it is unloaded, so a test that changes a file or a
 * config cell has to unload before it looks again.
 */
#include "data/info_tables.h"

#include <gtest/gtest.h>

#include <bit>

#include <cstring>
#include <string>
#include <vector>

#include "tests/data/fakes.h"

namespace varune::info {
namespace VARUNE_TEST_NS {

using InfoTables = testsupport::TableFixture;

TEST_F(InfoTables, UnitsSortByIdAndKeepTheirFilePositions) {
  use_fixtures("info");
  auto rows = unit_table().rows();
  ASSERT_EQ(rows.size(), 4u);
  std::vector<int> ids, positions;
  for (const unitinf_t& r : rows) {
    ids.push_back(r.id());
    positions.push_back(r.file_position());
  }
  // The file holds the keys 5, 9, 1, 5 at positions 0 to 3. Sorting must keep equal keys in file
  // order, which gives positions 2, 0, 3, 1; an unstable sort could swap the two rows with key 5.
  EXPECT_EQ(ids, (std::vector<int>{1, 5, 5, 9}));
  EXPECT_EQ(positions, (std::vector<int>{2, 0, 3, 1})) << "the third row of the file holds 2";
  ASSERT_NE(unit_table().find(5), nullptr);
  EXPECT_EQ(unit_table().find(5)->file_position(), 0) << "equal keys: the first in file order";
  // 4 lies between the keys 1 and 5, so a binary search ends next to an existing row and still has
  // to compare the key before it returns one.
  EXPECT_EQ(unit_table().find(4), nullptr);
  EXPECT_EQ(unitinf_t::category(*unit_table().find(1)), 3);
  EXPECT_EQ(unitinf_t::category(*unit_table().find(9)), 10);
  EXPECT_EQ(unitinf_t::category(rows[1]), 6);
  EXPECT_EQ(unitinf_t::category(rows[2]), 8);
  EXPECT_TRUE(unit_table().find(1)->has(fields::item::two_appends));

  const auto skills = skill_table().rows();
  ASSERT_EQ(skills.size(), 5u);
  EXPECT_EQ(skill_table().find(102)->file_position(), 0);
  EXPECT_EQ(skill_table().find(104)->file_position(), 4);
  EXPECT_EQ(log, "");
}

TEST_F(InfoTables, RaceNumbersOrderAsUnsigned64BitKeys) {
  use_fixtures("info");
  std::vector<int> order;
  for (const racenoinf_t& r : raceno_table().rows()) order.push_back(r.i32(8));
  // The row with 1 has the key 0x8000000000000000. It comes last only if the keys compare as
  // unsigned; a signed comparison would make it the smallest.
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
  ASSERT_NE(raceno_table().find(0x8000000000000000ull), nullptr);
  EXPECT_EQ(raceno_table().find(0x8000000000000000ull)->i32(8), 1);
  EXPECT_EQ(raceno_table().find(0x100000005ull)->i32(8), 2);
  // 5 is the low half of the key 0x100000005, so a lookup that compared just 32 bits would find
  // that row.
  EXPECT_EQ(raceno_table().find(5ull), nullptr);
}

TEST_F(InfoTables, FileOrderTablesAndFld0) {
  use_fixtures("info");
  std::vector<int> values;
  for (const expansioninf_t& r : expansion_table().rows()) values.push_back(r.value());
  EXPECT_EQ(values, (std::vector<int>{30, 10, 20})) << "no sort, partial row ignored";
  ASSERT_EQ(level_table().size(), 4u);
  EXPECT_EQ(level_table().rows()[3].experience(), 300);
}

TEST_F(InfoTables, MissingTablesStayEmptyUntilUnloaded) {
  // No fixture file exists yet. The failed read still counts as the load, so supplying the file
  // afterwards changes nothing until unload_info_tables() runs.
  EXPECT_EQ(unit_table().find(1), nullptr);
  EXPECT_TRUE(unit_table().rows().empty());
  EXPECT_NE(log.find("File not found."), std::string::npos);
  use_fixtures("info");
  EXPECT_EQ(unit_table().find(1), nullptr) << "not read again before an unload";
  unload_info_tables();
  ASSERT_NE(unit_table().find(1), nullptr);

  // Reading again after an unload picks up a changed file.
  write_data("btUnit.dat", std::string("FLD1\x10\0\0\0\x4c\0\0\0\0\0\0\0", 16));
  unload_info_tables();
  EXPECT_EQ(unit_table().find(1), nullptr);
}

TEST_F(InfoTables, ResetLeavesRaceNumbersLoaded) {
  use_fixtures("info");
  // Both tables are loaded first. Otherwise needs_load() would be true for a table that had never
  // been read and would say nothing about the unload.
  ASSERT_EQ(raceno_table().size(), 3u);
  ASSERT_EQ(unit_table().size(), 4u);
  unload_info_tables();
  EXPECT_TRUE(unit_table().needs_load());
  EXPECT_FALSE(raceno_table().needs_load());
}

TEST_F(InfoTables, FloorWeightsAreCappedOnLoad) {
  testsupport::FakeConfig config;
  // The cells are read while the floor table loads, so they must be set before the first
  // floor_table() call. Cell 91 names the column to cap, and cells 92 and 93 hold the two caps,
  // 0.3 and 0.5; which of them applies depends on the row.
  config.cells[91] = variant_t::make_int(3);
  config.cells[92] = variant_t::make_float(0.3f);
  config.cells[93] = variant_t::make_float(0.5f);
  use_fixtures("info");
  const floorinf_t* capped = floor_table().find(1);
  ASSERT_NE(capped, nullptr);
  // Column 3 of this row holds 0.9 in the file. The cap cuts it to 0.3, and the 0.6 taken away is
  // shared equally between the two other positive columns: 0.5 + 0.3 = 0.8 each.
  EXPECT_FLOAT_EQ(capped->weight(3), 0.3f);
  EXPECT_FLOAT_EQ(capped->weight(1), 0.8f);
  EXPECT_FLOAT_EQ(capped->weight(2), 0.8f);
  // Single precision: 0.5f plus (0.9f - 0.3f) / 2 rounds to even, one ulp below 0.8f.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(capped->weight(1)), 0x3F4CCCCCu);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(capped->weight(2)), 0x3F4CCCCCu);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(capped->weight(3)), 0x3E99999Au);
  EXPECT_EQ(capped->weight(4), 0.0f);
  const floorinf_t* alone = floor_table().find(2);
  // With no other column to receive the excess the weight stays as it is, so the row keeps its
  // sum.
  EXPECT_FLOAT_EQ(alone->weight(3), 0.9f) << "no other positive weight";
  EXPECT_FLOAT_EQ(floor_table().find(3)->weight(3), 0.9f) << "no cap flag";
  const floorinf_t* second = floor_table().find(4);
  // This row is under the second cap, 0.5. Column 2 is 0 and stays 0: a share goes to positive
  // weights only, so the cap never makes an unused column possible.
  EXPECT_FLOAT_EQ(second->weight(3), 0.5f);
  EXPECT_FLOAT_EQ(second->weight(1), 0.7f);
  EXPECT_FLOAT_EQ(second->weight(4), 0.45f);
  EXPECT_EQ(second->weight(2), 0.0f);

  // Column 0 or 17 names none: nothing changes.
  for (int column : {0, 17}) {
    config.cells[91] = variant_t::make_int(column);
    // Without the unload the table would keep the weights worked out for column 3, and the changed
    // cell would have no effect.
    floor_table().unload();
    EXPECT_FLOAT_EQ(floor_table().find(1)->weight(3), 0.9f) << column;
  }
}

TEST(InfoRules, FlagSetsMatchClassBytes) {
  struct case_t {
    std::uint32_t set;
    std::uint8_t c0, c1;
    bool want;
  };
  // Bit 0 of the set chooses the sense: with it, one of the named classes must be present; without
  // it, none may be. So for c0 = 1, set 0x03 matches and 0x02 does not. Bits 0x02 and 0x04 stand
  // for 1 and 2 in c0, 0x08 and 0x10 for 1 and 2 in c1, and 0x20 for 4 in c1 or 4 or 8 in c0. A
  // set that names no class (0x00, 0x01) matches everything. Bit 0x40 finds nothing in either
  // byte, so 0x41 fails and 0x40 matches.
  const case_t cases[] = {
      {0x00, 0, 0, true},   {0x01, 3, 7, true},  {0x03, 0, 0, false}, {0x02, 1, 0, false},
      {0x03, 1, 0, true},   {0x04, 2, 0, false}, {0x05, 2, 0, true},  {0x09, 0, 1, true},
      {0x11, 0, 2, true},   {0x11, 0, 1, false}, {0x21, 0, 4, true},  {0x21, 4, 0, true},
      {0x21, 8, 0, true},   {0x21, 0x10, 0, false}, {0x20, 0, 4, false}, {0x41, 0xFF, 0xFF, false},
      {0x40, 0xFF, 0xFF, true}, {0x1F, 0, 0, false}, {0x1E, 0, 0, true},
  };
  for (const case_t& c : cases)
    EXPECT_EQ(flag_set_t::matches(c.set, {c.c0, c.c1}), c.want) << std::hex << c.set << " " << int(c.c0) << " "
                                                                 << int(c.c1);
  // Only the second byte decides: 0xFF in the first changes nothing, and 6, which is 2 with
  // another bit added, still counts as 2.
  EXPECT_EQ(skill_class_t::kind3({0, 0}), 0);
  EXPECT_EQ(skill_class_t::kind3({0xFF, 1}), 1);
  EXPECT_EQ(skill_class_t::kind3({0, 2}), 2);
  EXPECT_EQ(skill_class_t::kind3({0, 6}), 2);
}

unitinf_t unit_row(std::int32_t type, std::int32_t second_id, std::int32_t stack_limit) {
  // The row starts zeroed, so the category can depend only on the three words written here, at
  // bytes 8, 12 and 24.
  unitinf_t row{};
  fld_detail::store_i32(row.bytes + 8, second_id);
  fld_detail::store_i32(row.bytes + 12, type);
  fld_detail::store_i32(row.bytes + 24, stack_limit);
  return row;
}

TEST(InfoRules, UnitCategories) {
  struct case_t {
    std::int32_t type, second_id, stack_limit;
    int want;
  };
  // Types 6, 8 and 9 give 6, 7 and 8 although the same second id gives 1 under type 7. For type 7
  // the bits of the word at byte 24 come before the second id: 0x01 gives 1 even with 0x21000063,
  // which is 12 under type 1, and 0x12 gives 2 because its lower bit wins over 0x10, which alone
  // gives 5. Type 1 goes by the second id, and several ids share category 8. The last row fits
  // none of these and ends at 13.
  const case_t cases[] = {
      {6, 0x21000020, 0, 6},           {8, 0x21000020, 0, 7},          {9, 0x21000020, 0, 8},
      {7, 0x21000063, 0x01, 1},        {7, 0, 0x12, 2},                {7, 0, 0x10, 5},
      {7, 0x21000050, 0x100, 6},       {7, 0x21000020, 0, 1},          {1, 0x21000021, 0, 2},
      {1, 0x21000022, 0, 3},           {1, 0x21000023, 0, 4},          {1, 0x21000024, 0, 5},
      {1, 0x21000030, 0, 7},           {1, 0x21000040, 0, 8},          {1, 0x21000080, 0, 8},
      {1, 0x21000081, 0, 8},           {1, 0x21000060, 0, 9},          {1, 0x21000061, 0, 10},
      {1, 0x21000062, 0, 11},          {1, 0x21000063, 0, 12},         {1, 0x21000064, 0, 13},
      {10, 0, 0, 13},
  };
  for (const case_t& c : cases)
    EXPECT_EQ(unitinf_t::category(unit_row(c.type, c.second_id, c.stack_limit)), c.want)
        << c.type << " " << std::hex << c.second_id << " " << c.stack_limit;
}

effect_entry_t effect(std::int32_t kind, std::int32_t a, std::int32_t b, std::int32_t c) {
  effect_entry_t e{};
  fld_detail::store_i32(e.bytes + 28, kind);
  fld_detail::store_i32(e.bytes + 32, a);
  fld_detail::store_i32(e.bytes + 36, b);
  fld_detail::store_i32(e.bytes + 40, c);
  return e;
}

TEST_F(InfoTables, NegativeEffects) {
  use_fixtures("info");
  struct case_t {
    effect_entry_t e;
    bool want;
  };
  // Kinds 2, 9, 11, 18 and 34 are negative even with all values 0, and kind 3 is not, even with
  // all values -1. Kind 8 goes by sign: one value below 0 is enough, wherever the others stand.
  // Kind 4 depends on the first value, where 4 is negative and 5 and 6 are not.
  const case_t cases[] = {
      {effect(2, 0, 0, 0), true},   {effect(9, 0, 0, 0), true},    {effect(11, 0, 0, 0), true},
      {effect(18, 0, 0, 0), true},  {effect(34, 0, 0, 0), true},   {effect(3, -1, -1, -1), false},
      {effect(8, 0, 0, 0), false},  {effect(8, 0, -1, 5), true},   {effect(8, 0, 0, -9), true},
      {effect(4, 4, 0, 0), true},   {effect(4, 6, 0, 0), false},   {effect(4, 5, 0, 0), false},
  };
  for (const case_t& c : cases)
    EXPECT_EQ(effect_entry_t::is_negative(c.e), c.want) << c.e.kind() << " " << c.e.value(0);
}

TEST(InfoNames, HexAndDisplayNames) {
  EXPECT_STREQ(id_hex_name(0x29000005), "0x29000005");
  EXPECT_STREQ(id_hex_name(-1), "0xffffffff");
  // Eight buffers in turn.
  const char* first = id_hex_name(1);
  for (int i = 0; i < 7; ++i) id_hex_name(2);
  EXPECT_STREQ(first, "0x00000001");
  id_hex_name(3);
  EXPECT_STREQ(first, "0x00000003");

  {
    testsupport::FakeText text;
    // With no text for the key, the hex form of the full id is returned. For 0x29, 0x2a and 0x26
    // in the top byte the key is the id without that byte, so 0x29000005 asks for 5. Other ids are
    // looked up whole: 620756997 is 0x25000005.
    EXPECT_STREQ(id_display_name(0x29000005), "0x29000005");
    EXPECT_EQ(text.calls.back(), "1/5/0") << "stop kinds look their key up without the kind byte";
    text.texts[{1, 5, 0}] = basic_string_t<char>("Stop five");
    EXPECT_STREQ(id_display_name(0x2a000005), "Stop five");
    EXPECT_STREQ(id_display_name(0x26000005), "Stop five");
    EXPECT_STREQ(id_display_name(0x25000005), "0x25000005");
    EXPECT_EQ(text.calls.back(), "1/620756997/0");
    EXPECT_STREQ(id_display_name(5), "Stop five");
  }
  // The fake text table ended with the block above, so the same id that gave a text there falls
  // back to its hex form.
  EXPECT_STREQ(id_display_name(5), "0x00000005") << "no text table";
}

TEST(InfoNames, EquipmentStates) {
  testsupport::FakeText text;
  text.texts[{0, 0x100, 5}] = basic_string_t<char>("weapon-a");
  text.texts[{0, 0x108, 5}] = basic_string_t<char>("weapon-i");
  text.texts[{0, 0x101, 10}] = basic_string_t<char>("protect-b");
  text.texts[{0, 0x10C, 0}] = basic_string_t<char>("broken");
  struct case_t {
    int state;
    const char* want;
  };
  // States -1, 0, 2 and 22 have fixed names that need no text entry. The others build a text key:
  // state 1 asks for 0x100 and state 9 for 0x108, with 5 as the last number for weapons and 10 for
  // protection. States whose key has no text (12, 19, 21, 40) show their number in hex.
  const case_t cases[] = {
      {-1, "seal"},          {0, "none"},          {2, "weapon_not_use"}, {22, "protect_not_use"},
      {1, "weapon-a"},       {9, "weapon-i"},      {39, "protect-b"},     {41, "broken"},
      {12, "0x0000000c"},    {19, "0x00000013"},   {21, "0x00000015"},    {40, "0x00000028"},
  };
  for (const case_t& c : cases) EXPECT_STREQ(equip_state_name(c.state), c.want) << c.state;
  text.calls.clear();
  equip_state_name(19);
  equip_state_name(23);
  // The fake records the keys in decimal: 257 is 0x101 and 258 is 0x102. State 19 asks with 5, as
  // the weapon states do, and state 23 with 10, as state 39 does.
  EXPECT_EQ(text.calls, (std::vector<std::string>{"0/257/5", "0/258/10"}));
}


// Rows made byte by byte at the offsets the table layouts give, read back
// through the named fields: a field placed on the wrong bytes reads
// another value.
template <class Row, class T>
void put(Row& row, std::size_t at, T value) {
  // The type of the value sets how many bytes are written, so callers spell it out, as in
  // std::int16_t{7}. The check stops a write past the end of the row, but it returns from put()
  // only. The copy goes through memcpy because an offset need not suit the alignment of the type.
  ASSERT_LE(at + sizeof value, sizeof row.bytes);
  std::memcpy(row.bytes + at, &value, sizeof value);
}

TEST(RowFields, ConditionRows) {
  namespace c = fields::condition;
  conditioninf_t row{};
  put(row, 0, std::int32_t{0x24000005});
  put(row, 4, std::int32_t{11});
  put(row, 8, std::int32_t{12});
  put(row, 12, std::int32_t{13});
  put(row, 20, std::int32_t{0x24000006});
  // Level 1, class 1: the pair at 24 + (3 + 1) * 4.
  put(row, 40, std::int16_t{7});
  put(row, 42, std::int16_t{0x7FFF});
  put(row, 48, std::int8_t{-3});
  put(row, 49, std::int8_t{5});
  EXPECT_EQ(row.id(), 0x24000005);
  EXPECT_EQ(row.removes(0), 11);
  EXPECT_EQ(row.removes(1), 12);
  EXPECT_EQ(row.removes(2), 13);
  EXPECT_EQ(row.removes(3), 0) << "past the three removed conditions";
  EXPECT_EQ(row.get(c::reflected_a), 0);
  EXPECT_EQ(row.get(c::reflected_b), 0x24000006);
  EXPECT_TRUE(row.has_variants());
  // The index counts 16-bit halves from byte 24: half 8 is byte 40 and half 9 is byte 42. Half 12
  // would be byte 48, where the table has ended and the two adjustments -3 and 5 stand, so it must
  // give 0 and not those bytes.
  EXPECT_EQ(row.duration_half(8), 7);
  EXPECT_EQ(row.duration_half(9), 0x7FFF);
  EXPECT_EQ(row.duration_half(12), 0) << "past the duration table";
  EXPECT_EQ(row.get(c::same_side_adjust), -3);
  EXPECT_EQ(row.get(c::other_side_adjust), 5);

  struct flag_case_t {
    fields::flag_t flag;
    std::size_t byte;
    std::uint8_t bit;
  };
  const flag_case_t flags[] = {
      {c::kept_when_transient, 50, 0x02}, {c::spares_companions, 50, 0x04}, {c::renewal_resisted, 50, 0x08},
      {c::clears_under_38, 50, 0x10},     {c::untimed, 50, 0x20},           {c::oustable, 50, 0x40},
      {c::any_immunity, 50, 0x80},        {c::negative, 51, 0x01},          {c::doubled_on_boss_floor, 51, 0x02},
      {c::wakes, 51, 0x04},               {c::bad, 51, 0x10},               {c::copied_to_same, 51, 0x20},
      {c::copied_to_other, 51, 0x40},     {c::stuns_player, 51, 0x80},      {c::marks, 52, 0x02},
  };
  // Sets one bit at a time and asks for all the flags, so a flag placed on a wrong bit fails
  // twice: it misses its own bit and answers to another. Comparing addresses works because both
  // loops go over the same array by reference.
  for (const flag_case_t& set : flags) {
    conditioninf_t one{};
    one.bytes[set.byte] = set.bit;
    for (const flag_case_t& asked : flags)
      EXPECT_EQ(one.has(asked.flag), &asked == &set) << "byte " << set.byte << " bit " << int(set.bit);
  }
  conditioninf_t accessors{};
  // The named accessors have to read the same bits as the flags checked above: 0x01, 0x20 and 0x40
  // of byte 51, and 0x02 of byte 50.
  accessors.bytes[51] = 0x01 | 0x20 | 0x40;
  accessors.bytes[50] = 0x02;
  EXPECT_TRUE(accessors.negative());
  EXPECT_TRUE(accessors.copied_to_same());
  EXPECT_TRUE(accessors.copied_to_other());
  EXPECT_TRUE(accessors.kept_when_transient());
}

// Byte 68 of the unit rows and the passive row's flag byte: each bit set
// alone answers to its own name only.
TEST(RowFields, UnitAndPassiveFlagBytes) {
  struct flag_case_t {
    fields::flag_t flag;
    std::size_t byte;
    std::uint8_t bit;
  };
  namespace i = fields::item;
  const flag_case_t item_flags[] = {
      {i::always_identified, 68, 0x01}, {i::dungeon_only, 68, 0x02},  {i::binds_when_worn, 68, 0x04},
      {i::two_appends, 68, 0x08},       {i::touches_data, 68, 0x40},  {i::own_skill_use, 68, 0x80},
      {i::static_drop, 69, 0x08},       {i::thrown_use, 71, 0x04},    {i::transforms, 74, 0x02},
  };
  for (const flag_case_t& set : item_flags) {
    unitinf_t one{};
    one.bytes[set.byte] = set.bit;
    for (const flag_case_t& asked : item_flags)
      EXPECT_EQ(one.has(asked.flag), &asked == &set) << "byte " << set.byte << " bit " << int(set.bit);
  }

  namespace c = fields::creature;
  unitinf_t creature{};
  // Byte 68 is read differently for creatures than for items. Here 0x04 and 0x10 are weapon
  // classes, while 0x40 and 0x80 are separate flags that the mask must leave out: 0xD4 becomes
  // 0x14.
  creature.bytes[68] = 0x40 | 0x80 | 0x04 | 0x10;
  EXPECT_EQ(creature.bits(c::weapon_classes), 0x14) << "the weapon classes are bits 0-4 only";
  EXPECT_TRUE(creature.has(c::takes_unkeyed_passives));
  EXPECT_TRUE(creature.has(c::no_death_log));
  // The reverse case: all five weapon class bits are set, and neither flag may answer.
  creature.bytes[68] = 0x1F;
  EXPECT_FALSE(creature.has(c::takes_unkeyed_passives));
  EXPECT_FALSE(creature.has(c::no_death_log));

  namespace p = fields::passive;
  const flag_case_t passive_flags[] = {{p::cured, 44, 0x01}, {p::reaches_others, 44, 0x02}, {p::without_source, 44, 0x04}};
  for (const flag_case_t& set : passive_flags) {
    passiveinf_t one{};
    one.bytes[set.byte] = set.bit;
    for (const flag_case_t& asked : passive_flags)
      EXPECT_EQ(one.has(asked.flag), &asked == &set) << "bit " << int(set.bit);
    EXPECT_EQ(one.cured(), set.bit == 0x01);
  }

  levelinf_t level{};
  // 12.5 is a double, so it fills bytes 0 to 7 and the experience starts right behind it at byte
  // 8.
  put(level, 0, 12.5);
  put(level, 8, std::int32_t{4000});
  EXPECT_EQ(level.defeat_bonus(), 12.5);
  EXPECT_EQ(level.experience(), 4000);

  skillinf_t skill{};
  skill.bytes[32] = 0x40;
  EXPECT_TRUE(skill.has(fields::amount_params::no_amounts));
  // 0xBF is every bit but 0x40, so a test on any other bit of the byte would wrongly answer yes.
  skill.bytes[32] = 0xBF;
  EXPECT_FALSE(skill.has(fields::amount_params::no_amounts));
}

TEST(RowFields, PassiveRowsAndTheCounterValues) {
  passiveinf_t row{};
  put(row, 0, std::int32_t{0x24000010});
  put(row, 4, std::int32_t{2});
  put(row, 8, std::int32_t{0x10000033});
  put(row, 12, std::int32_t{46});
  put(row, 16, std::int32_t{101});
  put(row, 20, std::int32_t{102});
  put(row, 24, std::int32_t{103});
  put(row, 28, std::uint8_t{1});
  put(row, 29, std::uint8_t{0});
  put(row, 30, std::uint8_t{7});
  put(row, 32, 1.5f);
  put(row, 36, 2.5f);
  put(row, 40, 3.5f);
  put(row, 44, std::uint8_t{0x01});
  EXPECT_EQ(row.owner_id(), 0x24000010);
  EXPECT_EQ(row.second(), 2);
  EXPECT_EQ(row.source(), 0x10000033);
  EXPECT_EQ(row.kind(), 46);
  EXPECT_EQ(row.value_a(), 101);
  EXPECT_EQ(row.value_b(), 102);
  EXPECT_EQ(row.value_c(), 103);
  // value_d is the four bytes from 28 on read as one number, lowest byte first: 1, 0, 7, 0 gives
  // 0x00070001.
  EXPECT_EQ(row.value_d(), 0x070001);
  EXPECT_EQ(row.x(), 1.5f);
  EXPECT_EQ(row.y(), 2.5f);
  EXPECT_EQ(row.z(), 3.5f);
  EXPECT_TRUE(row.cured());
  namespace counter = fields::counter_values;
  // The counter view lies over the same row: its type is the word that value_b() reads, and its
  // three switches are the single bytes 28, 29 and 30 that value_d() joins into one number.
  EXPECT_EQ(row.get(counter::type), 102);
  EXPECT_EQ(row.get(counter::shown), 1);
  EXPECT_EQ(row.get(counter::may_kill), 0);
  EXPECT_EQ(row.get(counter::always), 7);
}

TEST(RowFields, ImageRaceNumberGoodsAndReminiscenceRows) {
  imageinf_t image{};
  put(image, 0, std::int32_t{0x30});
  put(image, 4, std::int32_t{0x2a});
  put(image, 8, 3.0f);
  EXPECT_EQ(image.id(), 0x30);
  EXPECT_EQ(image.icon(), 0x2a);

  racenoinf_t race{};
  put(race, 0, std::int32_t{0x00010008});
  put(race, 4, std::int32_t{0x00000105});
  put(race, 8, std::int32_t{77});
  EXPECT_EQ(race.code(), 0x10008);
  EXPECT_EQ(race.unit(), 0x105);
  EXPECT_EQ(race.race(), 77);
  // Since the table orders by this key as an unsigned number, rows sort by unit first and by code
  // within a unit.
  EXPECT_EQ(race.key(), 0x0000010500010008ull) << "the unit id is the high half";

  shopinf_t shop{};
  exchangeinf_t exchange{};
  put(shop, 0, std::int32_t{3});
  put(exchange, 0, std::int32_t{4});
  // The two row types have the same layout, so each gets its own range of values; a read from the
  // wrong row would show 0x7 in place of 0x6.
  for (std::size_t i = 0; i < 4; ++i) {
    put(shop, 4 + 4 * i, static_cast<std::int32_t>(0x6000000 + i));
    put(exchange, 4 + 4 * i, static_cast<std::int32_t>(0x7000000 + i));
  }
  EXPECT_EQ(shop.id(), 3);
  EXPECT_EQ(exchange.id(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(shop.goods(i), 0x6000000 + i);
    EXPECT_EQ(exchange.goods(i), 0x7000000 + i);
  }
  EXPECT_EQ(shop.goods(4), 0) << "four goods a row";

  reminiscenceinf_t memory{};
  put(memory, 0, std::int32_t{0x25000101});
  // The top bit is set on purpose: read as a signed number, the mask would come back negative.
  put(memory, 4, std::uint32_t{0x80000002u});
  put(memory, 8, std::int32_t{0x25000100});
  put(memory, 12, std::int32_t{0x25000109});
  EXPECT_EQ(memory.id(), 0x25000101);
  EXPECT_EQ(memory.mask(), 0x80000002u);
  EXPECT_EQ(memory.get(fields::reminiscence::first_floor), 0x25000100);
  EXPECT_EQ(memory.get(fields::reminiscence::last_floor), 0x25000109);
}

TEST(RowFields, DifficultyAndFloorColumns) {
  namespace d = fields::difficulty;
  difficultyinf_t row{};
  put(row, 12, 0.5f);
  put(row, 16, 2.0f);
  // Depth entry 2: threshold at 76 + 12, column 1's offset two bytes on.
  put(row, 88, std::uint16_t{9});
  put(row, 91, std::int8_t{-4});
  put(row, 113, std::int8_t{2});
  put(row, 118, std::int8_t{-1});
  put(row, 123, std::int8_t{6});
  put(row, 132, 0.25f);
  put(row, 140, 0.125f);
  put(row, 168, 0.75f);
  EXPECT_EQ(row.get(d::damage_factor), 0.5f);
  EXPECT_EQ(row.get(d::foe_damage_factor), 2.0f);
  // Cuts one entry out of the depth table. Entries are 6 bytes long, so entry 2 begins 2 x 6 = 12
  // bytes in, at byte 88: a 16-bit threshold and then one signed byte per column. element() counts
  // in units of the type asked for, so byte index 3 is byte 91, the offset of column 1.
  const fields::block_t entry{d::depth_offsets.at + 12, 6};
  EXPECT_EQ(row.element<std::uint16_t>(entry, 0), 9);
  EXPECT_EQ(row.element<std::int8_t>(entry, 3), -4);
  // Each table is asked for a different column, which fixes where it begins: 113 - 1 = 112, 118 -
  // 2 = 116 and 123 - 3 = 120. The float tables follow in the same way, with 132 - 2 x 4 = 124,
  // 140 and 168 - 3 x 4 = 156.
  EXPECT_EQ(row.element<std::int8_t>(d::object_offsets, 1), 2);
  EXPECT_EQ(row.element<std::int8_t>(d::reward_offsets, 2), -1);
  EXPECT_EQ(row.element<std::int8_t>(d::extra_offsets, 3), 6);
  EXPECT_EQ(row.element<float>(d::bonus_rare, 2), 0.25f);
  EXPECT_EQ(row.element<float>(d::rare_drop_a, 0), 0.125f);
  EXPECT_EQ(row.element<float>(d::rare_drop_b, 3), 0.75f);
  EXPECT_EQ(row.element<float>(d::rare_drop_b, 4), 0.0f) << "four columns";

  floorinf_t floor{};
  put(floor, 44, std::int8_t{1});
  put(floor, 45, std::int8_t{3});
  put(floor, 68, std::int8_t{-2});
  put(floor, 69, std::int8_t{4});
  put(floor, 84, 30.0f);
  put(floor, 88, 60.0f);
  namespace f = fields::floor_row;
  EXPECT_EQ(floor.element<std::int8_t>(f::initial_items, 0), 1);
  EXPECT_EQ(floor.element<std::int8_t>(f::initial_items, 1), 3);
  // Items are pairs of signed bytes from byte 44 on, so pair 12, counted from 0, is at 44 + 2 x 12
  // = 68 and has the element indexes 24 and 25.
  EXPECT_EQ(floor.element<std::int8_t>(f::initial_items, 24), -2) << "the thirteenth pair";
  EXPECT_EQ(floor.element<std::int8_t>(f::initial_items, 25), 4);
  EXPECT_EQ(floor.get(f::youkon_rate), 30.0f);
  EXPECT_EQ(floor.get(f::youkon_rate_b), 60.0f);
}

// The views of the other effect kinds over one row: five words of 101 to
// 105 at bytes 32 to 48, floats of 6.5 to 8.5 at 52 to 60.
TEST(RowFields, CallRefreshAndAmountViews) {
  skillinf_t row{};
  // Each word has its own value, so a wrong result tells which bytes were read: 103 where 102 is
  // wanted means the field lies four bytes too far on.
  for (std::int32_t k = 0; k < 5; ++k) put(row, 32 + 4 * static_cast<std::size_t>(k), 101 + k);
  put(row, 52, 6.5f);
  put(row, 56, 7.5f);
  put(row, 60, 8.5f);
  struct word_case_t {
    fields::word_t<std::int32_t> field;
    std::int32_t want;
    const char* name;
  };
  namespace f = fields;
  // The views share the same bytes, and which of them has a meaning depends on the effect kind of
  // the row. A field moved in one view therefore cannot be noticed through another, and each has
  // to be listed.
  const word_case_t words[] = {
      {f::call_params::count, 101, "call count"},           {f::call_params::keeps_plan, 102, "call plan"},
      {f::e_summon_params::unit, 101, "e unit"},            {f::e_summon_params::level, 102, "e level"},
      {f::e_summon_params::count, 103, "e count"},          {f::e_summon_params::most_foes, 104, "e most foes"},
      {f::e_summon_params::distance, 105, "e distance"},    {f::y_summon_params::count, 101, "y count"},
      {f::y_summon_params::columns, 102, "y columns"},      {f::y_summon_params::duration, 103, "y duration"},
      {f::y_summon_params::condition_a, 104, "y first"},    {f::y_summon_params::condition_b, 105, "y second"},
      {f::z_summon_params::unit, 101, "z unit"},            {f::z_summon_params::room, 102, "z room"},
      {f::z_summon_params::most_foes, 103, "z most foes"},  {f::refresh_params::condition, 101, "refresh"},
      {f::refresh_params::own_side, 102, "own side"},       {f::refresh_params::other_side, 103, "other side"},
      {f::balloon_params::with_user, 101, "balloon"},       {f::greed_params::duration, 101, "greed"},
      {f::amount_params::boosted, 102, "boosted"},          {f::amount_params::sub_kind, 103, "from"},
      {f::lower_params::value, 101, "lowered"},             {f::add_tp_params::amount, 101, "tp"},
  };
  for (const word_case_t& c : words) EXPECT_EQ(row.get(c.field), c.want) << c.name;
  struct float_case_t {
    fields::word_t<float> field;
    float want;
    const char* name;
  };
  const float_case_t floats[] = {
      {f::call_params::balance, 6.5f, "balance"},          {f::e_summon_params::level_factor, 6.5f, "factor"},
      {f::y_summon_params::chance_high, 6.5f, "y high"},   {f::y_summon_params::chance_low, 7.5f, "y low"},
      {f::z_summon_params::chance_at_most, 6.5f, "z most"}, {f::z_summon_params::chance_at_none, 7.5f, "z none"},
      {f::amount_params::rate, 6.5f, "rate"},              {f::amount_params::base, 7.5f, "base"},
      {f::amount_params::scale, 8.5f, "scale"},            {f::lower_params::amount, 6.5f, "lowered by"},
  };
  for (const float_case_t& c : floats) EXPECT_EQ(row.get(c.field), c.want) << c.name;
  // The list begins at the second word, byte 36. Its index 3 would be byte 48, which holds 105
  // here, so the 0 expected below shows that the limit is checked and not that the row is empty
  // there.
  EXPECT_EQ(row.element<std::int32_t>(f::greed_params::conditions, 0), 102);
  EXPECT_EQ(row.element<std::int32_t>(f::greed_params::conditions, 2), 104);
  EXPECT_EQ(row.element<std::int32_t>(f::greed_params::conditions, 3), 0) << "three conditions";
}

// Every view of the other effect kinds over one row: words of 101 to 105
// at bytes 32 to 48, floats of 6.5 to 9.5 at 52 to 64. Each field is
// listed with the byte its effect reads (the word or float found there
// says whether the view put it on those bytes, and read it as that type).
TEST(RowFields, EffectKindViewsReadTheirBytes) {
  skillinf_t row{};
  for (std::int32_t k = 0; k < 5; ++k) put(row, 32 + 4 * static_cast<std::size_t>(k), 101 + k);
  for (std::int32_t k = 0; k < 4; ++k) put(row, 52 + 4 * static_cast<std::size_t>(k), 6.5f + static_cast<float>(k));
  namespace f = fields;
  struct word_case_t {
    fields::word_t<std::int32_t> field;
    std::size_t at;
    const char* name;
  };
  const word_case_t words[] = {
      {f::warp_params::variant, 32, "warp variant"},
      {f::warp_params::destination, 36, "warp destination"},
      {f::level_params::delta_class_0, 32, "level class 0"},
      {f::level_params::delta_class_1, 36, "level class 1"},
      {f::level_params::delta_class_2, 40, "level class 2"},
      {f::curse_params::curses, 32, "curses"},
      {f::refine_params::amount, 32, "refine amount"},
      {f::refine_params::item_kind, 36, "refine kind"},
      {f::append_params::ability, 32, "ability"},
      {f::append_params::enabled, 36, "append switch"},
      {f::detection_params::bits, 32, "detection bits"},
      {f::detection_params::duration, 36, "detection duration"},
      {f::detection_params::count_base, 40, "count base"},
      {f::cremation_params::party_only, 32, "party only"},
      {f::remove_params::kinds, 32, "remove kinds"},
      {f::remove_params::text, 36, "remove text"},
      {f::dash_params::distance, 32, "dash distance"},
      {f::dash_params::shown, 36, "dash shown"},
      {f::knockback_params::along_facing, 32, "along facing"},
      {f::knockback_params::cells, 36, "pushed cells"},
      {f::knockback_params::turns_about, 40, "turns about"},
      {f::combine_params::merges, 32, "merges"},
      {f::combine_params::partner, 36, "partner"},
      {f::combine_params::product, 40, "product"},
      {f::combine_params::slot_value, 44, "slot value"},
      {f::forget_item_params::count, 32, "forget count"},
      {f::forget_item_params::most, 36, "forget most"},
      {f::forget_item_params::mode, 40, "forget mode"},
      {f::alert_params::turns, 32, "alert turns"},
      {f::alert_params::spawn_cap_add, 36, "cap addend"},
      {f::alert_params::text, 40, "alert text"},
      {f::drop_items_params::count, 32, "drop count"},
      {f::drop_items_params::most, 36, "drop most"},
      {f::drop_items_params::mode, 40, "drop mode"},
      {f::zone_params::zone, 32, "zone"},
      {f::money_params::kind, 32, "money kind"},
      {f::money_params::value, 36, "money value"},
      {f::absorb_params::flags, 32, "absorb flags"},
      {f::absorb_params::value, 36, "absorbed value"},
      {f::bomb_params::bomb, 32, "bomb"},
      {f::bomb_params::least, 36, "least bombs"},
      {f::bomb_params::most, 40, "most bombs"},
      {f::bomb_params::most_static_foes, 44, "static foes"},
      {f::bomb_params::least_distance, 48, "bomb distance"},
      {f::swap_params::keeps_facing, 32, "swap facing"},
      {f::swap_params::shown, 36, "swap shown"},
      {f::walk_params::distance, 32, "walk"},
      {f::repos_params::range, 32, "repos range"},
      {f::repos_params::in_line, 36, "repos line"},
      {f::loss_params::turns, 32, "loss turns"},
      {f::strewn_trap_params::trap, 32, "strewn trap"},
      {f::strewn_trap_params::message, 36, "strewn message"},
      {f::drop_equip_params::classes, 32, "dropped classes"},
      {f::drop_equip_params::strewn_a, 36, "strewn a"},
      {f::drop_equip_params::strewn_b, 40, "strewn b"},
      {f::message_params::text, 32, "message"},
      {f::unequip_params::classes, 32, "unequipped classes"},
      {f::world_params::turns, 32, "world turns"},
      {f::decurse_params::item_kind, 32, "decurse kind"},
      {f::vital_params::tp, 32, "tp bonus"},
      {f::follow_up_params::next_skill, 32, "next skill"},
      {f::follow_up_params::order_value, 36, "order value"},
  };
  // The wanted value follows from the byte offset: a field at byte 44 is word (44 - 32) / 4 = 3
  // and must read 104. A new field needs only its offset in the table above.
  for (const word_case_t& c : words)
    EXPECT_EQ(row.get(c.field), 101 + static_cast<std::int32_t>((c.at - 32) / 4)) << c.name;
  struct float_case_t {
    fields::word_t<float> field;
    std::size_t at;
    const char* name;
  };
  const float_case_t floats[] = {
      {f::curse_params::chance, 52, "curse chance"},
      {f::cremation_params::chance, 52, "burn chance"},
      {f::cremation_params::two_chance, 56, "two burn"},
      {f::cremation_params::three_chance, 60, "three burn"},
      {f::combine_params::curve_x0, 52, "curve x0"},
      {f::combine_params::curve_x1, 56, "curve x1"},
      {f::combine_params::curve_y0, 60, "curve y0"},
      {f::combine_params::curve_y1, 64, "curve y1"},
      {f::alert_params::spawn_factor_add, 52, "factor addend"},
      {f::appraise_params::appraise_chance, 52, "appraise"},
      {f::money_params::rate, 52, "money rate"},
      {f::absorb_params::factor, 52, "absorb factor"},
      {f::absorb_params::addend, 56, "absorb addend"},
      {f::strewn_trap_params::ignited_share, 52, "ignited share"},
      {f::strewn_trap_params::normal_share, 56, "normal share"},
      {f::unequip_params::chance, 52, "unequip chance"},
      {f::dark_params::density, 52, "darkness"},
      {f::vital_params::life, 52, "life bonus"},
  };
  // The same sum for floats, counted from byte 52: a field at byte 60 is the third float and must
  // read 6.5 + 2 = 8.5.
  for (const float_case_t& c : floats)
    EXPECT_EQ(row.get(c.field), 6.5f + static_cast<float>((c.at - 52) / 4)) << c.name;

  // The ring traps' usage value is the low half of the first word only: a
  // message in the high half leaves it 0.
  skillinf_t rings{};
  put(rings, 34, std::int16_t{-300});
  EXPECT_EQ(rings.get(f::trap_ring_params::while_hidden), 0);
  // The low half is read as unsigned: a signed read of 0x8000 would give -32768.
  put(rings, 32, std::uint16_t{0x8000});
  EXPECT_EQ(rings.get(f::trap_ring_params::while_hidden), 0x8000);
  // The target set's player bit is bit 1 of byte 72.
  skillinf_t set{};
  set.bytes[72] = 0x02;
  EXPECT_NE(set.get(f::skill::target_set) & f::kTargetsPlayer, 0u);
  // 0xFD is all bits but bit 1, so the mask must give 0 although the rest of the byte is full.
  set.bytes[72] = 0xFD;
  EXPECT_EQ(set.get(f::skill::target_set) & f::kTargetsPlayer, 0u);
}

TEST(RowFields, SkillParameterViews) {
  // One row is filled once and then read through several views, so the same word has to come out
  // in different forms: -9 at byte 36 is a target type, a duration, and a throw message.
  skillinf_t row{};
  put(row, 32, std::int32_t{0x24000003});
  put(row, 36, std::int32_t{-9});
  put(row, 40, std::int32_t{0x0203FB});  // bytes 40..42: -5, 3, 2
  put(row, 44, std::int32_t{12});
  put(row, 48, std::int32_t{1});
  put(row, 52, 0.5f);
  put(row, 56, 1.5f);
  put(row, 60, 2.5f);
  put(row, 64, 3.5f);
  put(row, 68, std::int32_t{-2});
  put(row, 72, std::uint32_t{0x0000000Bu});
  row.bytes[81] = 0x20;

  namespace a = fields::attack_params;
  // 0x24000003 is stored lowest byte first, as 03 00 00 24. The three flag bytes are the first
  // three, and the 0x24 belongs to none of them.
  EXPECT_EQ(row.get(a::flags_a), 0x03);
  EXPECT_EQ(row.get(a::flags_b), 0x00);
  EXPECT_EQ(row.get(a::flags_c), 0x00);
  EXPECT_EQ(row.get(a::target_type), -9);
  EXPECT_EQ(row.get(a::guard_percent), -5);
  EXPECT_EQ(row.get(a::miss_percent), 3);
  EXPECT_EQ(row.get(a::critical_percent), 2);
  EXPECT_EQ(row.get(a::scale), 0.5f);
  EXPECT_EQ(row.get(a::offset), 1.5f);
  EXPECT_EQ(row.get(a::power), 2.5f);
  EXPECT_EQ(row.get(a::element), -2);

  namespace c = fields::condition_params;
  EXPECT_EQ(row.get(c::condition), 0x24000003);
  // The durations begin at byte 36, so index 2 is byte 44 and gives 12. The word between them is
  // the one the attack view splits into its three percentages.
  EXPECT_EQ(row.element<std::int32_t>(c::durations, 0), -9);
  EXPECT_EQ(row.element<std::int32_t>(c::durations, 2), 12);
  EXPECT_EQ(row.get(c::level), 1);
  EXPECT_EQ(row.get(c::near_chance), 0.5f);
  EXPECT_EQ(row.get(c::far_chance), 1.5f);
  EXPECT_EQ(row.get(c::extra_duration), 2.5f);
  EXPECT_EQ(row.get(c::item_text), 3.5f);

  namespace t = fields::throw_params;
  EXPECT_EQ(row.get(t::range), 0x24000003);
  EXPECT_EQ(row.get(t::message), -9);
  EXPECT_EQ(row.get(t::flight_a), 0.5f);
  EXPECT_EQ(row.get(t::flight_b), 1.5f);

  namespace p = fields::pack_params;
  EXPECT_EQ(row.element<std::int32_t>(p::skills, 0), 0x24000003);
  // Four skills run from byte 32 and four factors from byte 52, so the index 3 entries sit at
  // bytes 44 and 64.
  EXPECT_EQ(row.element<std::int32_t>(p::skills, 3), 12);
  EXPECT_EQ(row.element<float>(p::factors, 3), 3.5f);

  EXPECT_EQ(row.get(fields::skill_params::third), 0x0203FB);
  EXPECT_EQ(row.get(fields::skill::target_set), 0x0Bu);
  EXPECT_TRUE(row.has(fields::skill::no_reaction_codes));
  EXPECT_FALSE(row.has(fields::skill::calls_companions));
  skillinf_t made{};
  // Both flags are in byte 84, so the second set() has to add its bit to the first; if it
  // overwrote the byte, only one of the two bits in 0x60 would remain.
  made.set(fields::skill::reach_far);
  made.set(fields::skill::line);
  EXPECT_EQ(made.bytes[84], 0x60);

  skillinf_t rings{};
  put(rings, 34, std::int16_t{-300});
  put(rings, 36, std::int8_t{1});
  put(rings, 39, std::int8_t{-1});
  put(rings, 52, 0.25f);
  put(rings, 64, 0.75f);
  namespace r = fields::trap_ring_params;
  // The message is the signed high half of the first word, so -300 must keep its sign. The four
  // counts are single signed bytes from 36 on, and the four chances are floats from 52 on, which
  // puts the last of them at byte 64.
  EXPECT_EQ(rings.get(r::message), -300);
  EXPECT_EQ(rings.element<std::int8_t>(r::counts, 0), 1);
  EXPECT_EQ(rings.element<std::int8_t>(r::counts, 3), -1);
  EXPECT_EQ(rings.element<float>(r::chances, 0), 0.25f);
  EXPECT_EQ(rings.element<float>(r::chances, 3), 0.75f);
}

}  // namespace
}  // namespace varune::info
