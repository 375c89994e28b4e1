/*
 * Pins constant tables and engine seeding to exact values: the record key sets with their order,
 * layout numbers, rounding, bounds given as bit patterns, mirror matrices and special key codes.
 * The engine tests replace the random value source with a fixed queue of records and compare the
 * resulting states and outputs with values worked out separately. That source is shared by the
 * whole program, so the queue object installs it when made and removes it when destroyed. The last
 * test follows ASCII lower-casing through double-byte text, directly and then through the packed
 * reader.
 */
#include "vlib/program_constants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/random.h"
#include "vlib/global_xorshift.h"
#include "vlib/packed_value.h"
#include "vlib/record_keys.h"
#include "vlib/rng.h"
#include "vlib/sjis.h"

namespace varune {
namespace VARUNE_TEST_NS {

// Copies the keys into plain strings, so that one comparison covers the texts, their number and
// their order.
std::vector<std::string> texts(std::span<const string_t> keys) {
  std::vector<std::string> out;
  for (const string_t& k : keys) out.push_back(k.str());
  return out;
}

TEST(RecordKeys, FourSetsInTheirOrder) {
  const std::vector<std::string> game = {
      "battle", "inf", "ivalue", "fvalue", "svalue", "pc", "exist", "svalet", "lvalet", "cvalet",
      "hvalet", "kvalet", "pvalet", "dvalet", "avalet", "valet", "vyriki", "ryriki", "oyriki", "skill",
      "items", "strage", "delivery", "notimport", "build", "result", "rvalue", "rflags", "key_kb", "status",
      "dungeon", "dung2", "shortcut", "pwords", "kill", "bexp", "rdrp", "rem"};
  const std::vector<std::string> controller = {"pc", "ai", "general", "t_pt", "t_ent", "move_seed"};
  const std::vector<std::string> floor = {
      "seeds", "stratum", "marker", "type", "x", "z", "dir", "name", "rank", "units", "lowers", "ver",
      "turn", "general", "gacnd", "radar", "result", "rlocate", "ritem", "rtrap", "racqs", "racq",
      "rbomb", "renemy", "alert", "anacoustic", "loss", "dkfh", "stw", "hi", "reloc", "lyki", "lyriki",
      "poison_rain"};
  const std::vector<std::string> unit = {"unit", "race", "type", "x", "z", "dir", "seeds", "m_base",
                                         "no", "ext", "item", "npc", "rem", "general", "valet", "hug2"};
  EXPECT_EQ(texts(record_keys::game_keys()), game);
  EXPECT_EQ(texts(record_keys::controller_keys()), controller);
  EXPECT_EQ(texts(record_keys::floor_keys()), floor);
  EXPECT_EQ(texts(record_keys::unit_keys()), unit);
  EXPECT_EQ(game.size(), 38u);
  EXPECT_EQ(floor.size(), 34u);
  EXPECT_EQ(unit.size(), 16u);

  // The named accessors reach the same objects.
  EXPECT_EQ(&record_keys::key(record_keys::game::rdrp), &record_keys::game_keys()[36]);
  EXPECT_EQ(record_keys::key(record_keys::floor::poison_rain).view(), "poison_rain");
  EXPECT_EQ(record_keys::key(record_keys::unit::hug2).view(), "hug2");
  EXPECT_EQ(record_keys::key(record_keys::controller::move_seed).view(), "move_seed");
  // Each string is the only owner of its block.
  for (const string_t& k : record_keys::game_keys()) EXPECT_EQ(k.use_count(), 1) << k.view();
}

// Compares each pair of keys once across the four sets. A text found twice must have two separate
// blocks but the same hash and equality, so a lookup works with the key of either set.
TEST(RecordKeys, EqualTextsInDifferentSetsAreDistinctObjectsWithEqualHashes) {
  std::vector<const string_t*> all;
  for (auto set : {record_keys::game_keys(), record_keys::controller_keys(), record_keys::floor_keys(),
                   record_keys::unit_keys()})
    for (const string_t& k : set) all.push_back(&k);
  // A set, because a text in three key sets gives three pairs: "general" is a controller, a floor
  // and a unit key. A text repeated inside one key set would turn up here as well.
  std::set<std::string> shared;
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      if (all[i]->view() != all[j]->view()) continue;
      shared.insert(all[i]->str());
      EXPECT_NE(all[i]->data(), all[j]->data()) << all[i]->view() << ": one block for two keys";
      EXPECT_EQ(all[i]->hash(), all[j]->hash());
      EXPECT_TRUE(*all[i] == *all[j]);
    }
  }
  EXPECT_EQ(shared, (std::set<std::string>{"pc", "general", "result", "rem", "type", "x", "z", "dir", "seeds",
                                           "valet"}));
}

// Comparing bit patterns pins a bound exactly, with no decimal literal to be rounded on the way.
std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint64_t bits_of(double d) { return std::bit_cast<std::uint64_t>(d); }

TEST(ProgramConstants, ValuesTable) {
  struct row_t {
    const char* name;
    double value, want;
  };
  const row_t rows[] = {
      {"status viewer left", layout::status_viewer_left, 24},
      {"status viewer column", layout::status_viewer_column, 290},
      {"status viewer width", layout::status_viewer_width, 926},
      {"balloon width", layout::balloon_width, 896},
      {"balloon height", layout::balloon_height, 144},
      {"balloon x", layout::balloon_x, 192},
      {"balloon y", layout::balloon_y, 560},
      {"camp spacing", layout::camp_spacing, 20},
      {"ties go to even", round_half_even(2.5), 2},
      {"ties go to even above", round_half_even(3.5), 4},
      {"negative", round_half_even(-1.5), -2},
  };
  for (const row_t& r : rows) EXPECT_EQ(r.value, r.want) << r.name;

  // 0x3F800000 is 1.0f, so this is the float just below it, 1 - 2^-24. A draw limited to it stays
  // under 1.
  EXPECT_EQ(bits_of(unit_float_bounds.upper), 0x3F7FFFFFu);
  EXPECT_NE(unit_float_bounds.upper, 1.0f);
  EXPECT_EQ(unit_float_bounds.upper, 0.99999994f);
  EXPECT_EQ(unit_float_bounds.lower, 0.0f);
  EXPECT_EQ(normal_float_bounds.lower, 1.17549435e-38f);
  // The smallest normal float, 2^-126; the double bound below is 2^-1022 in the same way.
  EXPECT_EQ(bits_of(normal_float_bounds.lower), 0x00800000u);
  EXPECT_EQ(closed_double_bounds.upper, 1.0);
  EXPECT_EQ(bits_of(unit_double_bounds.upper), 0x3FEFFFFFFFFFFFFFull);
  EXPECT_EQ(bits_of(normal_double_bounds.upper), 0x3FEFFFFFFFFFFFFFull);
  EXPECT_EQ(normal_double_bounds.lower, 2.2250738585072014e-308);
  EXPECT_EQ(bits_of(normal_double_bounds.lower), 0x0010000000000000ull);
}

TEST(ProgramConstants, MirrorsGroundSquareCornersAndSpecialKeys) {
  const D3DXVECTOR3 p(2.0f, 3.0f, 4.0f);
  D3DXVECTOR3 q;
  D3DXVec3TransformCoord(&q, &p, &mirror_x_matrix());
  EXPECT_EQ(q.x, -2.0f);
  EXPECT_EQ(q.y, 3.0f);
  EXPECT_EQ(q.z, 4.0f);
  D3DXVec3TransformCoord(&q, &p, &mirror_y_matrix());
  EXPECT_EQ(q.x, 2.0f);
  EXPECT_EQ(q.y, -3.0f);

  const auto square = ground_square();
  // x changes first, then z, with y at 0, so the order of the corners is checked along with their
  // places.
  const float corners[4][3] = {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(square[i].x, corners[i][0]);
    EXPECT_EQ(square[i].y, corners[i][1]);
    EXPECT_EQ(square[i].z, corners[i][2]);
  }

  const auto names = corner_names();
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), (std::vector<std::string>{"LT", "RT", "LB", "RB"}));

  // Escape, Caps Lock, Pause, SysRq, both Alt, both Windows, Apps, Kanji,
  // Power, Sleep, Wake, seven web keys, My Computer, Mail, Calculator, Mute,
  // Volume Down/Up, F1-F15, Media Select, Play/Pause, Media Stop, Next Track.
  const std::vector<std::uint8_t> want = {0x01, 0x38, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43,
                                          0x44, 0x57, 0x58, 0x64, 0x65, 0x66, 0x94, 0x99, 0xA0, 0xA1, 0xA2, 0xA4,
                                          0xAE, 0xB0, 0xB2, 0xB7, 0xB8, 0xC5, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE3,
                                          0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED};
  const auto keys = battle_special_keys();
  // The expected codes are in ascending order and the comparison goes element by element, so the
  // table has to keep that order too.
  EXPECT_EQ(std::vector<std::uint8_t>(keys.begin(), keys.end()), want);
  EXPECT_EQ(keys.size(), 45u);
  EXPECT_TRUE(is_battle_special_key(0xC5));
  EXPECT_FALSE(is_battle_special_key(0x1E));  // A
}

// Records fed to GetRandomValue in turn.
class FixedRecords {
 public:
  // The installed source captures this, so the object has to stay where it is for as long as it
  // feeds records.
  explicit FixedRecords(std::vector<RandomSeed4> records) : records_(std::move(records)) {
    // at() throws once the records run out, so an engine that takes more than the test supplied
    // cannot go unnoticed.
    SetRandomValueSourceForTest([this](RandomSeed4& out) { out = records_.at(next_++); });
  }
  // Removes the source before records_ is destroyed; otherwise a later draw would call into a dead
  // object.
  ~FixedRecords() { SetRandomValueSourceForTest(nullptr); }
  std::size_t used() const { return next_; }

 private:
  std::vector<RandomSeed4> records_;
  std::size_t next_ = 0;
};

RandomSeed4 record(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) { return {{a, b, c, d}}; }

// xorshift64 (13, 7, 17) outputs of a state, written out independently.
std::vector<std::uint32_t> reference64(std::uint64_t x, int n) {
  std::vector<std::uint32_t> out;
  for (int i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The state moves first and its low 32 bits are the output, while the next round goes on from
    // all 64 bits.
    out.push_back(static_cast<std::uint32_t>(x & 0xFFFFFFFFu));
  }
  return out;
}

TEST(ProgramEngines, EachDropChanceEngineTakesOneRecordWithTheFirstWordHigh) {
  rdrp_t& chances = drop_chances();  // made (and seeded) before the fixed records
  // The first two words of a record form the state, 0x12345678 above 0x9ABCDEF0. The words 7 to 10
  // appear in neither state.
  FixedRecords feed({record(0x12345678u, 0x9ABCDEF0u, 7, 8), record(0x0BADF00Du, 0x00C0FFEEu, 9, 10)});
  // Stale streak values, set so that the reseed can be seen to clear them.
  chances.first.last = true;
  chances.first.run = 5;
  reseed_drop_chances(chances);
  EXPECT_EQ(feed.used(), 2u);
  EXPECT_EQ(chances.first.engine.x, 0x123456789ABCDEF0ull);
  EXPECT_EQ(chances.second.engine.x, 0x0BADF00D00C0FFEEull);
  EXPECT_FALSE(chances.first.last);
  EXPECT_EQ(chances.first.run, 0);
  for (std::uint32_t want : reference64(0x123456789ABCDEF0ull, 4)) EXPECT_EQ(chances.first.engine.next(), want);
  for (std::uint32_t want : reference64(0x0BADF00D00C0FFEEull, 4)) EXPECT_EQ(chances.second.engine.next(), want);
}

TEST(ProgramEngines, TheGlobalXorshiftIsFilledFromOneRecord) {
  FixedRecords feed({record(1, 2, 3, 4)});
  global_xorshift_reseed();
  EXPECT_EQ(feed.used(), 1u);
  // x, y, z, w = 1, 2, 3, 4: t = 1 ^ (1 << 11); w' = 4 ^ (4 >> 19) ^ t ^ (t >> 8).
  const std::uint32_t t = 1u ^ (1u << 11);
  // With these words t is 2049, t >> 8 is 8 and 4 >> 19 is 0, so the output is 4 ^ 2049 ^ 8 =
  // 2061.
  EXPECT_EQ(global_xorshift_next(), 4u ^ (4u >> 19) ^ t ^ (t >> 8));
}

TEST(KeyLowerCasing, KeepsTheTrailByteOfADoubleByteCharacter) {
  // "アWalk": ア is 83 41 in CP932; its trail byte reads as 'A'.
  std::string key = "\x83\x41Walk";
  // A plain byte loop would turn the trail byte 0x41 into 0x61 and so change the character. The
  // call works in place and keeps the length.
  sjis::lower_ascii(key.data(), key.size());
  EXPECT_EQ(key, "\x83\x41walk");

  // The packed reader's lower_keys goes through the same helper.
  const std::uint8_t doc[] = {0x09, 0x17, 0x06, 0x83, 0x41, 'W', 'a', 'l', 'k', 0x14, 0x01, 0x80};
  const std::uint8_t* cursor = doc;
  // The last argument turns on the lower-casing of keys.
  const packed_value_t root = packed_parse(cursor, doc + sizeof doc, true);
  EXPECT_EQ(packed_dump(root), "{\"\x83\x41walk\":1}");
}

}  // namespace
}  // namespace varune
