/*
 * Checks the helpers behind battle records: a weighted picker, packed kotodama ids, streak rolls
 * and numbers stored under a key in packed records. Engines start from fixed seeds, so a random
 * result can be worked out beforehand on a copy and compared exactly. The record tests write bytes
 * with the value writer, parse them and read them through the helpers, covering absent keys, other
 * kinds of value and cut payloads.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "battle/records/distributer.h"
#include "battle/records/keyed_values.h"
#include "battle/records/reward_ids.h"
#include "battle/records/seeds.h"
#include "battle/scene/system.h"
#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"
#include "vlib/rng.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
using race_distributer_t = vb::system_data_t::race_distributer_t;

// The shared starting point: distributers built from it begin with equal engines and so can be
// compared with each other.
const varune::xorshift128_t kSeeds{123456789u, 362436069u, 521288629u, 88675123u};

// Lists the values in their present order, which prepare() changes.
std::vector<std::int32_t> values(const race_distributer_t& d) {
  std::vector<std::int32_t> out;
  for (const auto& e : d.entries) out.push_back(e.value);
  return out;
}

TEST(RaceDistributer, HeavierEntryLastAndItsRange) {
  race_distributer_t d(kSeeds);
  EXPECT_EQ(d.engine.x, vb::engine_from_seeds(kSeeds, 1, 0).x);
  EXPECT_EQ(d.hit_engine.x, d.engine.x);
  EXPECT_EQ(d.margin, 0.5);
  d.add(90.0, 2);
  d.add(10.0, 1);
  // Moves the heaviest entry to the end and sets the range from the total: 90 + 10 = 100 gives 0
  // to 99.
  d.prepare();
  EXPECT_EQ(values(d), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(d.low, 0.0);
  EXPECT_EQ(d.high, 99.0);
  EXPECT_EQ(d.margin, 0.1);
  // e = u * 99 lies in [0, 99): the light entry answers below 10.
  int light = 0;
  for (int i = 0; i < 2000; ++i) {
    const varune::Xorshift::xorshift_t<64> before = d.engine;
    // Drawing from a copy tells what pick() will draw while leaving the distributer's own engine
    // untouched.
    varune::Xorshift::xorshift_t<64> copy = before;
    const double e = copy.draw_unit() * 99.0;
    const std::int32_t picked = d.pick(-1);
    EXPECT_EQ(picked, e < 10.0 ? 1 : 2) << e;
    light += picked == 1;
  }
  // 10 parts in 99 of 2000 picks is about 202, so the limits leave wide room on both sides.
  EXPECT_GT(light, 100);
  EXPECT_LT(light, 320);
}

TEST(RaceDistributer, TheLaterOfEqualMaximaStaysLast) {
  race_distributer_t d(kSeeds);
  d.add(50.0, 7);
  d.add(50.0, 8);
  // With two entries just one is left to shuffle, so the order depends solely on which maximum
  // goes last. Choosing the first 50 would give 8, 7.
  d.prepare();
  EXPECT_EQ(values(d), (std::vector<std::int32_t>{7, 8}));
  // The heaviest moves to the end; the entries after it come first.
  race_distributer_t two(kSeeds);
  two.add(80.0, 1);
  two.add(5.0, 2);
  two.prepare();
  EXPECT_EQ(values(two), (std::vector<std::int32_t>{2, 1}));
}

TEST(RaceDistributer, PrepareLeavesTheEngineSoEqualDistributersAgree) {
  race_distributer_t a(kSeeds);
  race_distributer_t b(kSeeds);
  for (std::int32_t v = 1; v <= 8; ++v) {
    // The weights run from 3 to 24, so value 8 is the heaviest and ends up last while the other
    // seven are shuffled.
    a.add(v * 3.0, v);
    b.add(v * 3.0, v);
  }
  const std::uint64_t engine_before = a.engine.x;
  a.prepare();
  b.prepare();
  // If the shuffle drew from this engine, the later picks would depend on whether and how often
  // prepare() had run.
  EXPECT_EQ(a.engine.x, engine_before);
  EXPECT_EQ(values(a), values(b));
  EXPECT_EQ(values(a).back(), 8);
  EXPECT_NE(values(a), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8})) << "shuffled";
  for (int i = 0; i < 50; ++i) EXPECT_EQ(a.pick(0), b.pick(0));
}

TEST(RaceDistributer, EmptyAndZeroTotals) {
  race_distributer_t d(kSeeds);
  d.prepare();
  EXPECT_EQ(d.low, 0.0);
  EXPECT_EQ(d.high, 1.0);
  EXPECT_EQ(d.margin, 0.0) << "a zero total sets the margin to 0";
  // With no entries the caller's own value comes back; two different values rule out a constant.
  EXPECT_EQ(d.pick(42), 42);
  EXPECT_EQ(d.pick(43), 43);
  race_distributer_t e(kSeeds);
  e.set_total(50.0);
  // A range taken from this total would end at -1, so the 49 from the total of 50 is kept and just
  // the margin becomes 0.
  e.set_total(0.0);
  EXPECT_EQ(e.high, 49.0) << "the range stays";
  EXPECT_EQ(e.margin, 0.0);
  vb::distributer_t<void> plain(vb::engine_from_seeds(kSeeds, 1, 0));
  plain.set_total(0.0);
  EXPECT_EQ(plain.high, 1.0);
}

TEST(KotodamaId, FloorGroupAndKind) {
  // 12345 goes down to 12340, which is 0x3034. Kind 3 at bit 20 adds 0x300000 and the fixed top
  // part is 0x08000000.
  EXPECT_EQ(vb::make_kotodama_id(12345, 3), 0x08303034u);
  // Four bits of the kind count, so 16 acts as kind 0 and gives no id, while 17 below acts as kind
  // 1.
  EXPECT_EQ(vb::make_kotodama_id(5, 16), 0u);
  EXPECT_EQ(vb::make_kotodama_id(0, 7), 0u);
  EXPECT_EQ(vb::make_kotodama_id(7, 0), 0u);
  EXPECT_EQ(vb::make_kotodama_id(5, 17), 0x08100000u) << "kind 1, group 0";
  EXPECT_EQ(vb::make_kotodama_id(0xFF000014u, 2), 0x08200014u) << "the top byte of a is dropped";
}

TEST(KotodamaId, StreakChanceRollsTheEntry) {
  varune::streak_chance_t entry;
  entry.engine.x = 0x1234567890ABCDEFull;
  // Copied before the first roll. Both sides then roll in step, and equal engines and runs at the
  // end show that the helper changes the entry it was given and not a copy.
  varune::streak_chance_t same = entry;
  for (double p : {0.0, 0.3, 0.5, 1.0}) EXPECT_EQ(vb::streak_chance_of(entry, p), same.roll(p)) << p;
  EXPECT_EQ(entry.engine.x, same.engine.x);
  EXPECT_EQ(entry.run, same.run);
}

// A record of one member whose value is written by `write`.
template <class Write>
varune::packed_value_t record_of(std::vector<std::uint8_t>& bytes, Write write) {
  // Gives an object whose single key "k" gets the value from `write`. The buffer belongs to the
  // caller, so it stays alive beside the returned record; filling it again is for when that record
  // is no longer used.
  varune::value_writer_t w = varune::value_writer_t::object();
  w.write("k");
  write(w);
  bytes = w.finish();
  const std::uint8_t* cursor = bytes.data();
  return varune::packed_parse(cursor, bytes.data() + bytes.size());
}

TEST(KeyedValues, ReadShortByKind) {
  std::vector<std::uint8_t> bytes;
  struct case_t {
    const char* name;
    std::function<void(varune::value_writer_t&)> write;
    std::int16_t expected;
  };
  // 70000 is 0x11170, and its low 16 bits, 0x1170, are 4464. Fractions are cut toward zero, so
  // -7.9 gives -7. A boolean is not taken for a number and gives the fallback, which is -1 in the
  // loop below.
  const std::vector<case_t> cases = {
      {"text", [](auto& w) { w.write("123"); }, 123},
      {"four-byte integer keeps its low 16 bits", [](auto& w) { w.write(std::int32_t{70000}); }, 4464},
      {"one signed byte", [](auto& w) { w.write(std::int32_t{-5}); }, -5},
      {"one unsigned byte", [](auto& w) { w.write(std::uint32_t{200}); }, 200},
      {"eight bytes", [](auto& w) { w.write(std::int64_t{0x100000007}); }, 7},
      {"zero", [](auto& w) { w.write(std::int32_t{0}); }, 0},
      {"double truncates", [](auto& w) { w.write(-7.9); }, -7},
      {"float", [](auto& w) { w.write(3.5f); }, 3},
      {"real past the range", [](auto& w) { w.write(1e300); }, -1},
      {"boolean", [](auto& w) { w.write(true); }, -1},
  };
  for (const case_t& c : cases) {
    const varune::packed_value_t record = record_of(bytes, c.write);
    EXPECT_EQ(vb::read_short_by_key(record, "k", -1), c.expected) << c.name;
  }
  const varune::packed_value_t record = record_of(bytes, [](auto& w) { w.write(std::int32_t{9}); });
  EXPECT_EQ(vb::read_short_by_key(record, "absent", 77), 77);
  EXPECT_EQ(vb::read_int_by_key(record, "k", 0), 9);
  EXPECT_EQ(vb::read_int_by_key(record, "absent", -3), -3);
}

TEST(KeyedValues, ShortPayloadGivesTheFallback) {
  // A four-byte integer whose payload is cut after two bytes.
  std::vector<std::uint8_t> bytes;
  varune::packed_value_t record = record_of(bytes, [](auto& w) { w.write(std::int32_t{70000}); });
  const varune::packed_value_t* value = record.find("k");
  ASSERT_NE(value, nullptr);
  const std::uint8_t* tag = value->data();
  // One tag byte and two of the four payload bytes. The reader must notice the early end instead
  // of reading on past it.
  const varune::packed_value_t cut = varune::packed_value_t::make_view(tag, tag + 3, nullptr);
  varune::packed_value_t holder = varune::packed_value_t::make_object();
  holder.object()->emplace(varune::basic_string_t<char>("k"), cut);
  EXPECT_EQ(vb::read_short_by_key(holder, "k", 55), 55);
  // A different fallback from the line above, so each reader is seen to give back its own.
  EXPECT_EQ(vb::read_int_by_key(holder, "k", 56), 56);
}

TEST(KeyedValues, WriteShortUsesTheFewestBytes) {
  struct case_t {
    std::int16_t value;
    std::size_t payload;
  };
  // 0 needs no payload at all, -1 and 127 fit one signed byte, and -129 and 300 need two.
  for (const case_t c : {case_t{-1, 1}, case_t{300, 2}, case_t{0, 0}, case_t{-129, 2}, case_t{127, 1}}) {
    varune::value_writer_t w = varune::value_writer_t::object();
    vb::write_short_by_key(w, "n", c.value);
    const std::vector<std::uint8_t> bytes = w.finish();
    // object tag, inline key (tag, length, 'n'), value tag, payload, end.
    const std::uint8_t* cursor = bytes.data();
    const varune::packed_value_t record = varune::packed_parse(cursor, bytes.data() + bytes.size());
    const varune::packed_value_t* value = record.find("n");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(varune::packed_tag_type(*value->data()), varune::packed_int);
    const unsigned size_class = varune::packed_tag_class(*value->data());
    // Size class 0 means no payload; from class 1 on the size doubles: 1 byte, then 2, then 4.
    EXPECT_EQ(size_class == 0 ? 0u : (1u << (size_class - 1)), c.payload) << c.value;
    EXPECT_EQ(vb::read_short_by_key(record, "n", 99), c.value);
  }
}

}  // namespace VARUNE_TEST_NS
