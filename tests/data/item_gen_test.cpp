/*
 * Checks item generation: adding append values to an item's cells, settling whether an item is
 * identified, and rolling complete equipment. Exact tests set the engine states and the shuffle
 * variable by hand and compare results and leftover states, so an extra or missing draw fails even
 * where the item looks right. The larger roll test runs a second implementation, made of the ref_
 * types and functions, next to the engine from equal states and compares both after each roll.
 * ItemGen builds slots from the unit table, ItemIdentity adds hand-made rows and known-item
 * records, and ItemRolls packs drop and passive tables for the rolls. A nonzero shuffle state has
 * to be written before any exact comparison, because a zero one is replaced by a fresh seed.
 */
#include "data/item_gen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

#include "data/dungeon_records.h"
#include "data/item_lists.h"
#include "tests/data/rules_fixture.h"
#include "tools/common/fldpack.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

constexpr std::int32_t kHero = 0x10;
constexpr std::int32_t kPotion = 0x21000001;
constexpr std::int32_t kSword = 0x22000001;   // type 7, two cells
constexpr std::int32_t kCursed = 0x22000002;  // type 7, two cells, locking kind
constexpr std::int32_t kSpear = 0x22000003;   // type 7, one cell
constexpr std::int32_t kShield = 0x23000001;  // type 8, one cell
constexpr std::int32_t kRing = 0x23000002;    // type 9

// The 32-bit xorshift written out here, apart from the engine under test.
std::uint32_t step32(std::uint32_t x) {
  // The order of the three shifts and their directions define the sequence. For x = 1 the first
  // gives 0x2001, the second adds nothing, and the third gives 0x42021. Zero maps to zero, so a
  // zero state could never leave itself.
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

class ItemGen : public testsupport::RulesFixture {
 protected:
  void SetUp() override {
    RulesFixture::SetUp();
    use_rules({"btUnit"});
  }
  // The id must be in the unit table, since the result of find is dereferenced unchecked. For a
  // stackable item a and b are ignored and the stack becomes 2.
  static item_t make(std::int32_t id, std::int32_t a = 0, std::int32_t b = 0) {
    item_t s;
    item_slot_view_t::init(s, *info::unit_table().find(id), 2);
    if (s.is_equipment()) {
      s.appends[0] = a;
      s.appends[1] = b;
    } else {
      item_t::set_stack(s, 2);
    }
    return s;
  }
};

TEST_F(ItemGen, AddAppendCases) {
  struct case_t {
    const char *what;
    std::int32_t id;
    std::int32_t cells[2];
    std::uint32_t extra_flags;
    std::int32_t v;
    bool changed;
    std::int32_t after[2];
    std::uint32_t flags_set;  // flag bits expected after
  };
  // Together the rows give the order of the rules. An empty cell is filled before duplicates are
  // looked at, so [1, 0] takes a second 1, while with both cells full a 1 is refused if either
  // holds a 1. Another value already held goes to the other cell, so [3, 4] plus 3 becomes [3, 3].
  // A single cell is simply overwritten by a different value.
  const case_t cases[] = {
      {"one cell holding 5, add 5", kSpear, {5, 0}, 0, 5, false, {5, 0}, 0},
      {"one cell holding 5, add 6", kSpear, {5, 0}, 0, 6, true, {6, 0}, 0},
      {"type 8 one cell", kShield, {0, 0}, 0, 4, true, {4, 0}, 0},
      {"two cells [1, 0] add 1", kSword, {1, 0}, 0, 1, true, {1, 1}, 0},
      {"two cells [1, 1] add 1", kSword, {1, 1}, 0, 1, false, {1, 1}, 0},
      {"two cells [3, 4] add 3", kSword, {3, 4}, 0, 3, true, {3, 3}, 0},
      {"two cells [3, 3] add 3", kSword, {3, 3}, 0, 3, false, {3, 3}, 0},
      {"two cells [1, 4] add 1", kSword, {1, 4}, 0, 1, false, {1, 4}, 0},
      {"empty cells stay behind", kSword, {0, 0}, 0, 5, true, {5, 0}, 0},
      {"value 0", kSpear, {0, 0}, 0, 0, false, {0, 0}, 0},
      {"negative value", kSpear, {0, 0}, 0, -3, false, {0, 0}, 0},
      {"type 9 takes no append", kRing, {0, 0}, 0, 3, false, {0, 0}, 0},
      {"special append", kSword, {0, 0}, 0, 19, true, {0, 0}, item_t::special_append},
      {"lock on a worn type-7 item", kSpear, {0, 0}, 0, 41, true, {0, 0}, item_t::locked},
      {"lock twice", kSpear, {0, 0}, item_t::locked, 41, false, {0, 0}, item_t::locked},
      {"lock on a locking kind", kCursed, {0, 0}, 0, 41, false, {0, 0}, 0},
  };
  for (const case_t &c : cases) {
    // Written anew for each row, so no row depends on the draws of the one before it.
    set_ivalue(append_shuffle_variable, 0x12345678);
    item_t s = make(c.id, c.cells[0], c.cells[1]);
    s.set_owner(kHero);
    s.flags |= c.extra_flags;
    const std::uint32_t before = s.flags;
    EXPECT_EQ(item_t::add_append(s, c.v), c.changed) << c.what;
    EXPECT_EQ(s.appends[0], c.after[0]) << c.what;
    EXPECT_EQ(s.appends[1], c.after[1]) << c.what;
    // The whole flag word is compared, so a refused append must not disturb any other bit either.
    EXPECT_EQ(s.flags, before | c.flags_set) << c.what;
  }

  item_t potion = make(kPotion);
  EXPECT_FALSE(item_t::add_append(potion, 41)) << "a stackable item never locks";
  EXPECT_EQ(potion.flags & item_t::locked, 0u);
}

TEST_F(ItemGen, ShuffleStateLivesInVariable23) {
  // One candidate: the setter's shuffle takes one draw, which is kept.
  const std::uint32_t seed = 0x2468ACE1u;
  set_ivalue(append_shuffle_variable, static_cast<std::int32_t>(seed));
  // Cell 0 already holds 3, so only cell 1 can take the new one. The result is [3, 3] whichever
  // way the shuffle goes, which leaves the stored state as the only trace of the draw.
  item_t one = make(kSword, 3, 4);
  ASSERT_TRUE(item_t::add_append(one, 3));
  EXPECT_EQ(static_cast<std::uint32_t>(get_ivalue(append_shuffle_variable)), step32(seed));

  // Two candidates: the index draw picks the cell, the setter shuffles
  // with the next draw, and variable 23 keeps the state after the index draw.
  for (std::uint32_t s0 : {0x2468ACE1u, 0x13579BDFu, 0x0000BEEFu, 0xFFFFFFFFu, 7u}) {
    set_ivalue(append_shuffle_variable, static_cast<std::int32_t>(s0));
    item_t two = make(kSword, 3, 4);
    ASSERT_TRUE(item_t::add_append(two, 5));
    // Traced for s0 = 7: s1 is 0x1CE0E7, and s1 >> 1 is odd, so cell 1 is replaced and the cells
    // are [3, 5]. s2 is 0x1C099207, and s2 >> 1 is odd too, so they are not swapped. Variable 23
    // ends at 0x1CE0E7, not at s2.
    const std::uint32_t s1 = step32(s0), s2 = step32(s1);
    std::int32_t cells[2] = {3, 4};
    cells[(s1 >> 1) % 2] = 5;
    if ((s2 >> 1) % 2 == 0 && cells[0] != cells[1]) std::swap(cells[0], cells[1]);
    EXPECT_EQ(two.appends[0], cells[0]) << std::hex << s0;
    EXPECT_EQ(two.appends[1], cells[1]) << std::hex << s0;
    EXPECT_EQ(static_cast<std::uint32_t>(get_ivalue(append_shuffle_variable)), s1) << std::hex << s0;
  }
}

TEST_F(ItemGen, ZeroShuffleStateStartsFromAFreshSeed) {
  // The variable list is shorter than 24 entries, then holds a zero.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      // Writing a later entry first makes the list long enough to really contain entry 23. The
      // zero must then be written explicitly, because round 0 left a nonzero state there.
      set_ivalue(append_shuffle_variable + 5, 1);
      set_ivalue(append_shuffle_variable, 0);
    }
    // With 3 in cell 0 there is one candidate cell, so the expected [3, 3] holds for any seed the
    // engine picks.
    item_t s = make(kSword, 3, 4);
    ASSERT_TRUE(item_t::add_append(s, 3));
    EXPECT_NE(get_ivalue(append_shuffle_variable), 0) << round;
    EXPECT_EQ(s.appends[0], 3);
    EXPECT_EQ(s.appends[1], 3);
  }
}

// Repeats the rejection rule in a plain loop. For n = 3 the draws 0x7FFFFFFE and 0x7FFFFFFF are
// refused, which leaves 0x7FFFFFFE accepted values, a multiple of 3, so each index is equally
// likely.
TEST_F(ItemGen, UniformIndexRejectsTheTopPartialBlock) {
  // n = 3: 0x7FFFFFFF / 3 = 0x2AAAAAAA and 0x7FFFFFFF % 3 = 1, so draws
  // at or above 3 * 0x2AAAAAAA are thrown away.
  xorshift32_t engine;
  for (std::uint32_t start = 1; start < 2000; start += 37) {
    engine.x = start;
    // The copy runs ahead from the same state. Comparing the states afterwards shows that both
    // sides took the same number of draws, refused ones included.
    xorshift32_t copy = engine;
    std::uint32_t r;
    do r = copy.next();
    while (r / 3 >= 0x2AAAAAAAu);
    EXPECT_EQ(append_shuffle_t::uniform_index(engine, 3), r % 3);
    EXPECT_EQ(engine.x, copy.x);
  }
  engine.x = 99;
  EXPECT_EQ(append_shuffle_t::uniform_index(engine, 1), 0u);
}

// The query must give the answer add_append would give, yet leave the cells, the flags and the
// shuffle variable alone, even where choosing a cell would need a draw.
TEST_F(ItemGen, CanAddAppendLeavesEverything) {
  struct case_t {
    std::int32_t id;
    std::int32_t cells[2];
    std::int32_t v;
    bool answer;
  };
  const case_t cases[] = {
      {kSword, {3, 4}, 5, true},  {kSword, {3, 4}, 3, true},  {kSword, {3, 3}, 3, false},   {kSword, {1, 0}, 1, true},
      {kSpear, {5, 0}, 5, false}, {kSpear, {0, 0}, 41, true}, {kCursed, {0, 0}, 41, false}, {kSword, {0, 0}, 19, true},
  };
  for (bool short_list : {true, false}) {
    for (const case_t &c : cases) {
      reset_record_state();
      // With the short list the variable reads as 0 and must still do so afterwards, which shows
      // that asking does not seed the shuffle. The other pass checks that an existing state is not
      // advanced.
      if (!short_list) set_ivalue(append_shuffle_variable, 0x0BADCAFE);
      item_t s = make(c.id, c.cells[0], c.cells[1]);
      const item_t before = s;
      EXPECT_EQ(item_t::can_add_append(s, c.v), c.answer) << c.id << " " << c.v;
      EXPECT_EQ(s.appends[0], before.appends[0]);
      EXPECT_EQ(s.appends[1], before.appends[1]);
      EXPECT_EQ(s.flags, before.flags);
      EXPECT_EQ(get_ivalue(append_shuffle_variable), short_list ? 0 : 0x0BADCAFE);
    }
  }
  item_t potion = make(kPotion);
  EXPECT_FALSE(item_t::can_add_append(potion, 41)) << "no equipment";
}

class ItemIdentity : public ItemGen {
 protected:
  // A type-7 row of its own with the given 32-bit item flags.
  const info::unitinf_t &own_row(std::uint32_t flags, std::int32_t id = 0x22000077) {
    // The id sits at byte 0, the type at 12 and the flags at 68; all else is zero. Every call
    // rewrites the shared row_, so a reference from an earlier call then shows the new row.
    std::memset(row_.bytes, 0, sizeof row_.bytes);
    const std::int32_t type = 7;
    std::memcpy(row_.bytes, &id, 4);
    std::memcpy(row_.bytes + 12, &type, 4);
    std::memcpy(row_.bytes + 68, &flags, 4);
    return row_;
  }
  static item_t fresh(const info::unitinf_t &row) {
    item_t s;
    item_slot_view_t::init(s, row, 0);
    return s;
  }
  // Puts an entry straight into the known-item list, replacing any earlier one for the id, so that
  // a case can start from any pair of state and seen without going through settle_identity.
  static void record(std::int32_t id, std::uint8_t state, std::uint8_t seen) {
    dungeon_t &d = dungeon_store_t::body_for_change(dungeon_store());
    known_items_t::items(d.known)[id] = known_item_t{state, seen};
    d.known.saved_valid = 0;
  }
  // Keeps both identity bits, so comparing the result with one of them also proves that the other
  // is clear.
  static std::uint32_t id_flags(const item_t &s) { return s.flags & (item_t::identified | item_t::unidentified); }

  info::unitinf_t row_{};
  item_roll_context_t context{};
};

TEST_F(ItemIdentity, StartsHiddenRecordsWithoutADraw) {
  // Known-item records or a streak left by earlier tests would spare the
  // ordinary kind its draw.
  reset_record_state();
  item_generation_t::identify_streak() = streak_chance_t{};
  // A chance of one half leaves both outcomes open for the ordinary kind below, which is why its
  // checks accept either entry and then require the flag to match.
  set_real(38, 0.5f);
  context.identify.x = 0x1234567890ABCDEFull;
  item_t s = fresh(own_row(item_starts_hidden));
  // The return value tells whether the kind already had a record: false on this first meeting,
  // true for the second slot below.
  EXPECT_FALSE(item_generation_t::settle_identity(s, &context, 0, 0));
  EXPECT_EQ(context.identify.x, 0x1234567890ABCDEFull) << "no draw";
  EXPECT_EQ(keyed_c_count(dungeon_store(), s.id), 1u) << "state 1, not seen";
  EXPECT_EQ(id_flags(s), item_t::unidentified);

  // Met again: the answer says so, and the record stays.
  item_t again = fresh(row_);
  EXPECT_TRUE(item_generation_t::settle_identity(again, &context, 0, 0));
  EXPECT_EQ(keyed_c_count(dungeon_store(), s.id), 1u);

  // An ordinary kind draws its chance from the identification engine.
  item_t drawn = fresh(own_row(0, 0x22000079));
  EXPECT_FALSE(item_generation_t::settle_identity(drawn, &context, 0, 0));
  EXPECT_NE(context.identify.x, 0x1234567890ABCDEFull);
  const std::uint16_t entry = keyed_c_count(dungeon_store(), drawn.id);
  EXPECT_TRUE(entry == 1u || entry == 2u);
  EXPECT_EQ(id_flags(drawn), entry == 2u ? item_t::identified : item_t::unidentified);
}

TEST_F(ItemIdentity, RevealCases) {
  struct case_t {
    const char *what;
    std::uint8_t state, seen;
    std::uint32_t start_flags;
    std::int32_t reveal;
    std::uint32_t expect;
  };
  // Reveal 0 follows the record, 2 meaning known and 1 hidden, but keeps an identity flag the slot
  // already carries. Reveal 1 hides the item unless its kind is both known and seen. Reveal 2
  // identifies it whatever the record says.
  const case_t cases[] = {
      {"known, reveal 0", 2, 0, 0, 0, item_t::identified},
      {"hidden, reveal 0", 1, 0, 0, 0, item_t::unidentified},
      {"known, reveal 0, already unidentified", 2, 0, item_t::unidentified, 0, item_t::unidentified},
      {"hidden, reveal 0, already identified", 1, 0, item_t::identified, 0, item_t::identified},
      {"known, reveal 1", 2, 0, 0, 1, item_t::unidentified},
      {"hidden, reveal 2", 1, 0, 0, 2, item_t::identified},
      {"known and seen, reveal 1", 2, 1, 0, 1, item_t::identified},
      {"hidden and seen, reveal 1", 1, 1, 0, 1, item_t::unidentified},
  };
  for (const case_t &c : cases) {
    // All the cases use the same id, so the record of the previous case has to go first.
    reset_record_state();
    const info::unitinf_t &row = own_row(0);
    record(row.id(), c.state, c.seen);
    item_t s = fresh(row);
    s.flags |= c.start_flags;
    EXPECT_TRUE(item_generation_t::settle_identity(s, &context, 0, c.reveal)) << c.what;
    EXPECT_EQ(id_flags(s), c.expect) << c.what;
  }

  // A locked slot stays unidentified under reveal 0; a locking kind under 1.
  reset_record_state();
  record(row_.id(), 2, 0);
  item_t locked = fresh(row_);
  // The third argument is the lock request: 1 sets the lock and -1 clears it. The record says
  // known, which alone would identify the item under reveal 0, so the unidentified result comes
  // from the lock.
  item_generation_t::settle_identity(locked, &context, 1, 0);
  EXPECT_EQ(locked.flags & item_t::locked, item_t::locked);
  EXPECT_EQ(id_flags(locked), item_t::unidentified);
  // One call both unlocks and identifies, replacing the unidentified flag left by the call before.
  item_generation_t::settle_identity(locked, &context, -1, 2);
  EXPECT_EQ(locked.flags & item_t::locked, 0u);
  EXPECT_EQ(id_flags(locked), item_t::identified);
}

TEST_F(ItemIdentity, WithoutABattleTheItemIsIdentified) {
  // The kind that starts hidden, the flag already set and reveal 1 all point to an unidentified
  // item. Without a context none of them counts.
  item_t s = fresh(own_row(item_starts_hidden));
  s.flags |= item_t::unidentified;
  EXPECT_FALSE(item_generation_t::settle_identity(s, nullptr, 0, 1));
  EXPECT_EQ(id_flags(s), item_t::identified);
  EXPECT_EQ(keyed_c_count(dungeon_store(), s.id), 0u) << "nothing recorded";

  item_t empty;
  empty.flags = item_t::unidentified;
  item_generation_t::settle_identity(empty, nullptr, 0, 2);
  EXPECT_EQ(empty.flags, item_t::unidentified) << "id 0 keeps its flags";
}

// ---- equipment rolls against a reference written apart from the engine ----

// The reference: the 64-bit xorshift (13, 7, 17) and its draws, spelled out.
struct ref_engine_t {
  // A zero state stays zero through all three shifts, so the engine has to be given a nonzero
  // start.
  std::uint64_t x = 0;
  std::uint32_t next() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The state keeps all 64 bits, while a draw hands out only the lower 32.
    return static_cast<std::uint32_t>(x);
  }
  double unit() {
    // The first draw is the low half and the second the high half. Separate declarators fix that
    // order, which the operands of a single sum would not have. Draws of 0 and 0x80000000 give
    // 0.5.
    const double g1 = next(), g2 = next();
    return (g1 + g2 * 4294967296.0) / (4294967296.0 * 4294967296.0);
  }
  bool chance(double p) {
    // Certain and impossible chances take no draw. The states compared in MatchTheReference depend
    // on this, since a draw here would shift every later result of that engine.
    if (p >= 1.0) return true;
    if (p <= 0.0) return false;
    return p > unit();
  }
  std::int32_t pick(const std::vector<std::pair<double, std::int32_t>> &list, double total) {
    // Walks the list, taking each weight off v until one covers the rest. With weights 0.3 and 0.4
    // and a unit of 0.5, v starts at 0.35, drops to about 0.05 after the first, and the second is
    // chosen. The list must not be empty; its last entry catches a remainder left by rounding.
    double v = unit() * total;
    for (const auto &[w, id] : list) {
      if (w >= v) return id;
      v -= w;
    }
    return list.back().second;
  }
  std::int32_t uniform(std::int32_t a, std::int32_t b) {
    // Both ends are included, so 8 to 30 gives n = 23. The difference is formed in 64 bits so that
    // it cannot overflow.
    const std::uint64_t n = static_cast<std::uint64_t>(static_cast<std::int64_t>(b) - a) + 1;
    for (;;) {
      const std::uint64_t r = next();
      // Refuses the incomplete block at the top: for n = 23 draws from 4294967284 up are taken
      // again. If n divides 2^32, as 4 does, the second condition accepts every draw.
      if (r / n < 0xFFFFFFFFull / n || 0xFFFFFFFFull % n == n - 1)
        return static_cast<std::int32_t>(a + static_cast<std::int64_t>(r % n));
    }
  }
};

// The drop bands of the fixture table below: key → (low %, high %) over
// levels 1 to 99.
struct ref_band_t {
  std::int32_t key, low, high;
};
constexpr ref_band_t kBands[] = {
    {1, 30, 30},  {3, 20, 60},  {5, 10, 40},  {7, 0, 0},    {9, 40, 5},
    {19, 25, 25}, {21, 50, 50}, {26, 10, 90}, {39, 10, 10}, {41, 20, 35},
};
// Interpolates the percentage linearly over the levels and returns a fraction: key 3 at level 50
// has t = 0.5, so 40 percent or 0.4. A key without a band weighs 0 and therefore drops out of the
// candidate list.
double ref_weight(std::int32_t key, std::int32_t level) {
  for (const ref_band_t &b : kBands)
    if (b.key == key) {
      const double t = (level - 1) / 98.0;
      const double v = b.low == b.high ? b.low : b.low + (b.high - b.low) * t;
      return std::max(0.0, v / 100);
    }
  return 0.0;
}

struct ref_item_t {
  std::int32_t type;
  // Type, cells, innate and base are set by the caller and only read by ref_roll; the appends are
  // updated in place, and the remaining fields are results.
  int cells;  // usable append cells
  std::int32_t appends[2];
  bool locked = false, special = false;
  int innate = 0;
  double base = 0;
  std::int32_t level = 0;
};

struct ref_floor_t {
  std::int32_t level, stage, lo, hi;
};

// Only the paths the fixture items take: no marker ids, no locking kinds.
void ref_add_append(ref_item_t &it, std::int32_t v, std::uint32_t &shuffle) {
  // The lambdas advance the caller's shuffle through the reference and drop the lowest bit of each
  // state, leaving a 31-bit draw.
  auto step = [&]() {
    shuffle = step32(shuffle);
    return shuffle >> 1;
  };
  auto index2 = [&]() { return step() % 2; };
  auto setter = [&](int cell) {
    it.appends[cell] = v;
    // The draw stands first in the condition so that it is taken even if the cells are equal and a
    // swap would change nothing. Reversing the operands would leave the shuffle one step behind
    // the engine.
    if (index2() == 0 && it.appends[0] != it.appends[1]) std::swap(it.appends[0], it.appends[1]);
    // Undoes a shuffle that put the empty cell in front: [5, 0] swapped to [0, 5] becomes [5, 0]
    // again.
    if (it.appends[0] <= 0 && it.appends[1] > 0) std::swap(it.appends[0], it.appends[1]);
  };
  // With a single cell there is nothing to choose or shuffle, so the state does not move.
  if (it.cells == 1) {
    it.appends[0] = v;
    return;
  }
  for (int i = 0; i < 2; ++i)
    if (it.appends[i] <= 0) return setter(i);
  // These refusals come after the search for an empty cell, which is why [1, 0] can still take a
  // second 1. They return before any draw.
  if (v == 1 && (it.appends[0] == 1 || it.appends[1] == 1)) return;
  if (it.appends[0] == v && it.appends[1] == v) return;
  if (it.appends[0] == v) return setter(1);
  if (it.appends[1] == v) return setter(0);
  const int pick = static_cast<int>(index2());
  // The setter's draw decides the order of the cells but is then forgotten, so the next append
  // starts from the state after the index draw.
  const std::uint32_t kept = shuffle;
  setter(pick);
  shuffle = kept;
}

void ref_roll(ref_item_t &it, const ref_floor_t &f, ref_engine_t (&ctx)[4], std::uint32_t &shuffle, double c96,
              double c98, std::int32_t cap) {
  // The item rolls on a private copy while the shared engine moves on exactly one step. However
  // many draws this item uses, the next one starts from the same state. The special and lock
  // engines are drawn from directly.
  ref_engine_t local = ctx[0];
  ctx[0].next();
  const std::int32_t offset = it.type == 7 ? 0 : 20;
  auto positive = [&]() {
    int n = 0;
    for (int c = 0; c < it.cells; ++c) n += it.appends[c] > 0;
    return n;
  };
  // Starts at the number of cells already filled. A sword holding [5, 0] gets one round with i = 1
  // and so skips the special and lock chances below, which belong to round 0.
  for (int i = positive(); i < it.cells; ++i) {
    std::vector<std::pair<double, std::int32_t>> list;
    double total = 0;
    for (std::int32_t v : {1, 3, 4, 5, 6, 7, 8, 9}) {
      const double w = ref_weight(v + offset, f.level);
      if (w > 0) {
        list.emplace_back(w, v);
        total += w;
      }
    }
    // The chance of an append is the average of the candidate weights, not their sum. For type 7
    // at level 1 the weights are 0.3, 0.2, 0.1 and 0.4, so the chance is 0.25, and pick then uses
    // the same weights to choose among the four.
    if (!list.empty() && local.chance(total / list.size())) {
      const std::int32_t v = local.pick(list, total);
      bool present = false;
      for (int c = 0; c < it.cells; ++c) present |= it.appends[c] == v;
      if (it.cells == 2 || !present) ref_add_append(it, v, shuffle);
    }
    if (i == 0) {
      if (ctx[1].chance(ref_weight(19 + offset, f.level))) it.special = true;
      // The stage test comes first, so on stage 0x25000001 the lock engine is not drawn at all.
      // The lock key takes no type offset, unlike the append and special keys.
      if (f.stage != 0x25000001 && ctx[2].chance(ref_weight(41, f.level))) it.locked = true;
    }
  }
  const double t = (f.level - 1.0) / (99.0 - 1.0);
  // Moves from c96 at level 1 to c98 at level 99; with 0.5 and -1 it is -0.25 at level 50.
  const double per = c96 == c98 ? c96 : c96 + (c98 - c96) * t;
  // A sword with two appends and its innate trait counts 3. At -0.25 that is -0.75, so k = -1 and
  // the upper end drops by one. At level 1 it is 1.5, which rounds to 2 and raises the lower end
  // instead.
  const double k = std::nearbyint((it.innate + positive()) * per);
  std::int32_t lo = f.lo, hi = f.hi;
  if (k > 0) lo += static_cast<std::int32_t>(k);
  if (k < 0) hi += static_cast<std::int32_t>(k);
  // If the bonus or penalty has closed the range, the lower end is used and no draw is taken, so
  // this also decides how far the private engine runs.
  const std::int32_t strength = lo < hi ? local.uniform(lo, hi) : lo;
  it.level = static_cast<std::int32_t>(std::clamp(std::nearbyint(strength - it.base), -1.0 * cap, 1.0 * cap));
}

class ItemRolls : public ItemGen {
 protected:
  void SetUp() override {
    ItemGen::SetUp();
    std::string table = "format FLD1\nrow_size 36\n";
    for (const ref_band_t &b : kBands)
      table += "row i32:" + std::to_string(b.key) + " at:16 i16:1 i16:99 i16:" + std::to_string(b.low) +
               " i16:" + std::to_string(b.high) + "\n";
    pack("btDropped.dat", table);
    // One innate trait of the sword (kind 2) and of the shield (kind 3).
    pack("btPassive.dat",
         "format FLD1\nrow_size 48\nrow i32:0x22000001 i32:1 at:12 i32:2\n"
         "row i32:0x22000080 i32:3 at:12 i32:3 i32:0x24000014\nrow i32:0x23000001 i32:2 at:12 i32:3\n");
    drop_passive_caches();
  }
  void pack(const std::string &name, const std::string &text) {
    std::vector<std::uint8_t> bytes;
    std::string message;
    // A failed assertion leaves only this helper, not the test calling it; the data file is then
    // not written.
    ASSERT_TRUE(fldpack::Encode(text, &bytes, &message)) << message;
    write_data(name, std::string(bytes.begin(), bytes.end()));
  }
  info::floorinf_t floor_row(const ref_floor_t &f) {
    info::floorinf_t row{};
    std::memset(row.bytes, 0, sizeof row.bytes);
    std::memcpy(row.bytes + 4, &f.level, 4);
    std::memcpy(row.bytes + 8, &f.stage, 4);
    // The strength range is stored twice, at bytes 36 and 40, as pairs of 16-bit numbers. Both get
    // the same values, so lo and hi must fit in 16 bits.
    for (std::size_t at : {36u, 40u}) {
      const std::int16_t lo = static_cast<std::int16_t>(f.lo), hi = static_cast<std::int16_t>(f.hi);
      std::memcpy(row.bytes + at, &lo, 2);
      std::memcpy(row.bytes + at + 2, &hi, 2);
    }
    return row;
  }
};

TEST_F(ItemRolls, MatchTheReference) {
  // The cap of 12 and the values 0.5 and -1 are passed to ref_roll again as literals further down;
  // change both places together.
  set_int(10, 12);
  set_real(96, 0.5f);
  set_real(98, -1.0f);
  struct item_case_t {
    std::int32_t id;
    std::int32_t type;
    int cells;
    std::int32_t a, b;
    double base;
  };
  // The second sword starts with one append to cover the path that skips round 0. The base column
  // has to agree with the base strength in the unit table.
  const item_case_t items[] = {
      {kSword, 7, 2, 0, 0, 10},
      {kSword, 7, 2, 5, 0, 10},
      {kSpear, 7, 1, 0, 0, 4},
      {kShield, 8, 1, 0, 0, 10},
  };
  const ref_floor_t floors[] = {{1, 0x25000002, 8, 30}, {50, 0x25000001, 12, 20}, {99, 7, 0, 40}};
  int rolled = 0, locks = 0, specials = 0, appended = 0;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    for (const item_case_t &ic : items) {
      for (const ref_floor_t &f : floors) {
        // Setting the lowest bit keeps the state from being zero, which the engine would replace
        // with a seed the reference cannot know.
        const std::uint32_t shuffle0 = static_cast<std::uint32_t>(seed * 0x9E3779B9u) | 1u;
        set_ivalue(append_shuffle_variable, static_cast<std::int32_t>(shuffle0));
        item_roll_context_t ctx;
        ref_engine_t ref[4];
        const std::uint64_t states[4] = {seed * 0x2545F4914F6CDD1Dull, seed * 0x9E3779B97F4A7C15ull + 3,
                                         seed * 0xBF58476D1CE4E5B9ull + 5, seed * 0x94D049BB133111EBull + 7};
        ctx.append.x = states[0];
        ctx.special.x = states[1];
        ctx.lock.x = states[2];
        ctx.identify.x = states[3];
        for (int i = 0; i < 4; ++i) ref[i].x = states[i];

        item_t s = make(ic.id, ic.a, ic.b);
        const info::floorinf_t row = floor_row(f);
        item_generation_t::roll_equipment(s, &row, ctx, 0, 0, 2);

        ref_item_t it{ic.type, ic.cells, {ic.a, ic.b}};
        it.innate = ic.id == kSpear ? 0 : 1;
        it.base = ic.base;
        std::uint32_t shuffle = shuffle0;
        ref_roll(it, f, ref, shuffle, 0.5, -1.0, 12);

        const std::string where =
            std::to_string(ic.id) + " level " + std::to_string(f.level) + " seed " + std::to_string(seed);
        ASSERT_EQ(s.appends[0], it.appends[0]) << where;
        ASSERT_EQ(s.appends[1], it.appends[1]) << where;
        ASSERT_EQ((s.flags & item_t::locked) != 0, it.locked) << where;
        ASSERT_EQ((s.flags & item_t::special_append) != 0, it.special) << where;
        ASSERT_EQ(s.level(), it.level) << where;
        // Equal states prove equal numbers of draws, even when a failed chance left nothing on the
        // item. The identify state is left out because ref_roll does not model identification.
        ASSERT_EQ(ctx.append.x, ref[0].x) << where;
        ASSERT_EQ(ctx.special.x, ref[1].x) << where;
        ASSERT_EQ(ctx.lock.x, ref[2].x) << where;
        ASSERT_EQ(static_cast<std::uint32_t>(get_ivalue(append_shuffle_variable)), shuffle) << where;
        EXPECT_EQ(s.flags & item_t::identified, item_t::identified);
        ++rolled;
        locks += it.locked;
        specials += it.special;
        // Counts only items that began empty, so the sword supplied with a 5 cannot satisfy the
        // final check by itself.
        appended += it.appends[0] > 0 && ic.a == 0;
        if (f.stage == 0x25000001) {
          EXPECT_FALSE(it.locked);
        }
      }
    }
  }
  // The cases reach every branch.
  EXPECT_EQ(rolled, 40 * 4 * 3);
  EXPECT_GT(locks, 0);
  EXPECT_GT(specials, 0);
  EXPECT_GT(appended, 0);
}

TEST_F(ItemRolls, NoLockOnTheUnlockedStage) {
  set_real(38, 1.0f);
  for (std::int32_t stage : {0x25000001, 0x25000002}) {
    item_roll_context_t ctx;
    ctx.append.x = ctx.special.x = ctx.lock.x = ctx.identify.x = 0x1234567u;
    item_t s = make(kSpear);
    // At level 50 the lock weight is 27.5 percent, neither certain nor impossible, so on the other
    // stage a draw must happen and change the state.
    const info::floorinf_t row = floor_row({50, stage, 10, 10});
    item_generation_t::roll_equipment(s, &row, ctx, 0, 0, 2);
    if (stage == 0x25000001) {
      EXPECT_EQ(ctx.lock.x, 0x1234567u) << "the lock engine is not drawn";
    } else {
      EXPECT_NE(ctx.lock.x, 0x1234567u);
    }
  }
}

TEST_F(ItemRolls, AppendPenaltyLowersTheUpperEnd) {
  // Two appends and one innate trait: k = 3 x -1 lowers 13 to 10, so the
  // strength is 10 without a draw and the plus value 0.
  set_real(96, -1.0f);
  set_real(98, -1.0f);
  for (std::uint64_t seed : {1ull, 2ull, 99ull}) {
    item_roll_context_t ctx;
    ctx.append.x = seed;
    // Both cells are full, so no append is rolled, and the equal values at both ends of the level
    // scale make the penalty the same at level 20 as anywhere else.
    item_t s = make(kSword, 3, 4);
    const info::floorinf_t row = floor_row({20, 7, 10, 13});
    item_generation_t::roll_equipment(s, &row, ctx, 0, 0, 2);
    EXPECT_EQ(s.level(), 0) << seed;
  }
  // Without the penalty the same range gives plus values 0 to 3.
  set_real(96, 0.0f);
  set_real(98, 0.0f);
  std::set<std::int32_t> seen;
  for (std::uint64_t seed = 1; seed < 64; ++seed) {
    item_roll_context_t ctx;
    ctx.append.x = seed;
    item_t s = make(kSword, 3, 4);
    const info::floorinf_t row = floor_row({20, 7, 10, 13});
    item_generation_t::roll_equipment(s, &row, ctx, 0, 0, 2);
    seen.insert(s.level());
  }
  EXPECT_EQ(seen, (std::set<std::int32_t>{0, 1, 2, 3}));
}

TEST_F(ItemRolls, PlusValueRoundsHalfToEven) {
  // A row of base strength 10.5; fixed strengths 11, 12, 13 and 9.
  info::unitinf_t half{};
  std::memset(half.bytes, 0, sizeof half.bytes);
  const std::int32_t id = 0x22000078, type = 7;
  const float base = 10.5f;
  std::memcpy(half.bytes, &id, 4);
  std::memcpy(half.bytes + 12, &type, 4);
  // Byte 44 holds the base strength as a float. Floor ranges are whole numbers, so only a
  // fractional base can produce a tie.
  std::memcpy(half.bytes + 44, &base, 4);
  // The differences are 0.5, 1.5, 2.5, -1.5 and -0.5, which go to 0, 2, 2, -2 and 0. Rounding
  // halves away from zero would already give 1 for the first.
  const std::pair<std::int32_t, std::int32_t> cases[] = {{11, 0}, {12, 2}, {13, 2}, {9, -2}, {10, 0}};
  for (const auto &[strength, plus] : cases) {
    item_roll_context_t ctx;
    item_t s;
    item_slot_view_t::init(s, half, 2);
    s.appends[0] = 3;
    const info::floorinf_t row = floor_row({20, 7, strength, strength});
    item_generation_t::roll_equipment(s, &row, ctx, 0, 0, 2);
    EXPECT_EQ(s.level(), plus) << strength;
  }
}

TEST_F(ItemRolls, SeededDumpIsStable) {
  // 200 seeded rolls; refreshed only with VARUNE_REFRESH_FIXTURES set.
  set_int(10, 12);
  set_real(38, 0.5f);
  set_real(96, 0.5f);
  set_real(98, -1.0f);
  const std::int32_t ids[] = {kSword, kSpear, kShield, kSword};
  const ref_floor_t floors[] = {{3, 0x25000002, 8, 30}, {40, 0x25000001, 12, 20}, {77, 7, 0, 40}};
  auto run = [&]() {
    // The known-item records and the identify streak outlive a roll, so without this reset the
    // second run would start from what the first one left.
    reset_record_state();
    item_generation_t::identify_streak() = streak_chance_t{};
    std::string dump;
    for (std::uint32_t n = 0; n < 200; ++n) {
      set_ivalue(append_shuffle_variable, static_cast<std::int32_t>(0x9E3779B9u * (n + 1)) | 1);
      item_roll_context_t ctx;
      ctx.append.x = 0x2545F4914F6CDD1Dull * (n + 1);
      ctx.special.x = 0x9E3779B97F4A7C15ull * (n + 2);
      ctx.lock.x = 0xBF58476D1CE4E5B9ull * (n + 3);
      ctx.identify.x = 0x94D049BB133111EBull * (n + 4);
      // Every fourth item is the second sword entry, and every other one of those starts with a 4
      // in its first cell. The four ids and three floors have no common factor, so all pairings
      // occur.
      item_t s = make(ids[n % 4], n % 8 == 3 ? 4 : 0, 0);
      const info::floorinf_t row = floor_row(floors[n % 3]);
      item_generation_t::roll_equipment(s, &row, ctx, 0, 0, 0);
      char line[256];
      std::snprintf(line, sizeof line,
                    "%u %08x [%d %d] flags %03x plus %d ctx %016llx %016llx %016llx %016llx v23 %08x\n", n,
                    static_cast<unsigned>(s.id), s.appends[0], s.appends[1], s.flags, s.level(),
                    static_cast<unsigned long long>(ctx.append.x), static_cast<unsigned long long>(ctx.special.x),
                    static_cast<unsigned long long>(ctx.lock.x), static_cast<unsigned long long>(ctx.identify.x),
                    static_cast<unsigned>(get_ivalue(append_shuffle_variable)));
      dump += line;
    }
    return dump;
  };
  const std::string dump = run();
  EXPECT_EQ(dump, run()) << "the same states give the same items";
  const std::filesystem::path golden = testsupport::source_path("data/item_rolls.txt");
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read below. In a refresh run that comparison therefore reads back the dump just written.
  if (std::getenv("VARUNE_REFRESH_FIXTURES")) std::ofstream(golden, std::ios::binary) << dump;
  EXPECT_EQ(dump, testsupport::read_text_file(golden));
}

TEST_F(ItemRolls, MarkerRefusesTheSpecialAppendAndGuaranteedAppend) {
  // Own type-7 rows: 0x22000080 holds the marker passive; 0x22000081 has
  // the guaranteed-append flag.
  auto row_of = [](info::unitinf_t &row, std::int32_t id, std::uint32_t flags) {
    std::memset(row.bytes, 0, sizeof row.bytes);
    const std::int32_t type = 7;
    std::memcpy(row.bytes, &id, 4);
    std::memcpy(row.bytes + 12, &type, 4);
    std::memcpy(row.bytes + 68, &flags, 4);
  };
  // Only the first id appears in the passive table packed by SetUp. The second needs a separate id
  // so that the marker does not affect its guaranteed append.
  info::unitinf_t marked{}, guaranteed{};
  row_of(marked, 0x22000080, 0);
  row_of(guaranteed, 0x22000081, item_guaranteed_append);

  item_t m;
  item_slot_view_t::init(m, marked, 2);
  EXPECT_FALSE(item_t::can_add_append(m, 19));
  EXPECT_FALSE(item_t::add_append(m, 19));
  EXPECT_EQ(m.flags & item_t::special_append, 0u);

  // Cell value 2 is no ordinary append: the roll adds 1 over it; 3 stays.
  for (const auto &[before, after] : {std::pair{2, 1}, std::pair{3, 3}}) {
    item_t g;
    item_slot_view_t::init(g, guaranteed, 2);
    g.appends[0] = before;
    item_roll_context_t ctx;
    const info::floorinf_t row = floor_row({20, 7, 10, 10});
    item_generation_t::roll_equipment(g, &row, ctx, 0, 0, 2);
    EXPECT_EQ(g.appends[0], after) << before;
  }
}

TEST_F(ItemRolls, RewardsEndIdentifiedAndUnlocked) {
  item_roll_context_t ctx;
  ctx.append.x = ctx.special.x = ctx.lock.x = ctx.identify.x = 0xC0FFEEu;
  item_t potion = make(kPotion);
  item_generation_t::init_reward(potion, nullptr, ctx, 0, 3);
  EXPECT_EQ(potion.stack(), 3);
  EXPECT_TRUE(item_t::is_identified(potion));

  const info::floorinf_t row = floor_row({99, 7, 0, 40});
  // The cast gives both list entries one type, without which the loop's list could not be deduced.
  // A reward has to end in the same state with a floor row and without one.
  for (const info::floorinf_t *floor : {static_cast<const info::floorinf_t *>(nullptr), &row}) {
    item_t sword = make(kSword);
    // Starts from the opposite of the wanted result, so the checks pass only if init_reward itself
    // clears the lock and swaps the identity flags.
    sword.flags = (sword.flags | item_t::locked | item_t::unidentified) & ~item_t::identified;
    item_generation_t::init_reward(sword, floor, ctx, 0, 1);
    EXPECT_EQ(sword.flags & item_t::locked, 0u);
    EXPECT_EQ(sword.flags & (item_t::identified | item_t::unidentified), item_t::identified);
  }
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data
