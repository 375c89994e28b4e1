// The appraisal: one unidentified item by chance, or all of them.
#include <cmath>

#include "battle/logic/actions/appraise.h"
#include "tests/battle/logic/item_action_fixture.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace oracle = testsupport::oracle;

// The chance selects the mode as well: NaN appraises every slot, while a number picks one slot and
// is the probability of success.
skillinf_t appraise_row(float chance) {
  skillinf_t r = skill(0x10000090, 36);
  varune::fld_detail::store_f32(r.bytes + 52, chance);
  return r;
}

class AppraiseTest : public ItemActionTest {
 protected:
  void SetUp() override {
    ItemActionTest::SetUp();
    unit_rows({item_row(0x600, 0x21000040, 6), item_row(0x601, 0x21000040, 6),
               item_row(0x602, 0x21000040, 6, 9, 1, 0x01)});  // 0x602 identifies itself
    hero_unit = unit(hero, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
    hero_c = combatant(hero_unit);
  }
  // Outcome 2 is the part on which the appraisal acts. Passing 1 gives a missed part, which
  // apply() turns away.
  vb::act::unit_t part(std::int32_t outcome = 2) {
    vb::act::unit_t p(*hero_unit);
    p.outcome = outcome;
    return p;
  }
  unit_row_t hero{0x200, 11};
  std::shared_ptr<testsupport::unit_double_t> hero_unit;
  std::unique_ptr<vl::combatant_t> hero_c;
};

TEST_F(AppraiseTest, WhichSlotsAreUnidentified) {
  struct case_t {
    vd::item_t slot;
    bool open;
  };
  // The cases fix the precedence. An empty id is open even with the identified mark 0x10; then
  // 0x10 beats 0x08; the item's row counts only when neither mark is set.
  const case_t cases[] = {
      {stack(0, 1, 0x10), true},        // an empty id
      {stack(0x600, 1, 0x08), true},    // marked unidentified
      {stack(0x600, 1, 0x18), false},   // both marks: identified wins
      {stack(0x600, 1, 0x10), false},
      {stack(0x600, 1, 0x00), true},    // no mark, the row does not identify it
      {stack(0x602, 1, 0x00), false},   // no mark, the row identifies it
      {stack(0x7FF, 1, 0x00), true},    // no mark and no row
  };
  for (const case_t& c : cases) EXPECT_EQ(vl::is_unidentified(c.slot), c.open) << c.slot.id << " " << c.slot.flags;
}

TEST_F(AppraiseTest, ChanceZeroMissesAfterDrawingASlot) {
  inventory({stack(0x600, 1, 0x08), stack(0x601, 2, 0x08)});
  const std::uint32_t seed = 991u;
  // The known seed makes a draw visible as a changed state, even though a chance of 0 leaves slots
  // and pool as they were.
  state(vl::dungeon_random_t::item_pick) = seed;
  const skillinf_t row = appraise_row(0.0f);
  vl::appraise_t a(&order, hero_c.get(), &pool, nullptr, &row, nullptr);
  vb::act::unit_t p = part();
  EXPECT_FALSE(a.apply(p, *hero_c));
  EXPECT_EQ(text_ids(order), std::vector<int>{148});
  EXPECT_NE(state(vl::dungeon_random_t::item_pick), seed) << "the slot was drawn before the verdict";
  EXPECT_TRUE(pool.empty());
  EXPECT_EQ(slots()[0].flags, 0x08u);
  // Nothing to appraise: text 147.
  inventory({stack(0x600, 1, 0x10)});
  // A new order keeps text 147 apart from the 148 that the first use logged.
  vb::act::action_t none;
  vl::appraise_t b(&none, hero_c.get(), &pool, nullptr, &row, nullptr);
  EXPECT_FALSE(b.apply(p, *hero_c));
  EXPECT_EQ(text_ids(none), std::vector<int>{147});
}

TEST_F(AppraiseTest, WholeModeIdentifiesEverySlotAndFeedsThePool) {
  // Slots 0 and 2 are open, one by its mark and one by having none. Slot 1 is already marked and
  // slot 3 is identified by its row, so two lines and two pool entries are expected.
  inventory({stack(0x600, 1, 0x08), stack(0x601, 1, 0x10), stack(0x601, 2, 0x00), stack(0x602, 1, 0x00)});
  const skillinf_t row = appraise_row(std::nanf(""));
  vl::appraise_t a(&order, hero_c.get(), &pool, nullptr, &row, nullptr);
  vb::act::unit_t p = part();
  EXPECT_TRUE(a.apply(p, *hero_c));
  EXPECT_EQ(text_ids(order), (std::vector<int>{98, 98}));
  EXPECT_EQ(pool, (vl::item_pool_t{0x600, 0x601}));
  EXPECT_EQ(slots()[0].flags, 0x10u);
  EXPECT_EQ(slots()[2].flags, 0x10u);
  EXPECT_EQ(slots()[3].flags, 0x00u) << "identified by its row already";
  // With nothing left: true and no line.
  vb::act::action_t again;
  // In whole mode having nothing to do still succeeds, unlike the single mode above, which answers
  // false with text 147.
  vl::appraise_t b(&again, hero_c.get(), &pool, nullptr, &row, nullptr);
  EXPECT_TRUE(b.apply(p, *hero_c));
  EXPECT_TRUE(text_ids(again).empty());
  // A missed part does nothing.
  inventory({stack(0x600, 1, 0x08)});
  // The slot is open and the row would appraise everything, so only the missed outcome can explain
  // that it stays at 0x08.
  vb::act::unit_t missed = part(1);
  EXPECT_FALSE(b.apply(missed, *hero_c));
  EXPECT_EQ(slots()[0].flags, 0x08u);
}

TEST_F(AppraiseTest, SingleModeIdentifiesEveryStackOfThePickedId) {
  inventory({stack(0x601, 1, 0x08), stack(0x600, 3, 0x08), stack(0x601, 4, 0x08)});
  const std::uint32_t seed = 77u;
  state(vl::dungeon_random_t::item_pick) = seed;
  // The oracle's pick over three slots.
  std::uint32_t x = seed;
  std::uint32_t r = 0;
  // Repeats the pick by rejection. The values r run from 0 to 2147483647, one more than a multiple
  // of 3 plus another, so the top two, 2147483646 and 2147483647, are drawn again. The remaining
  // 2147483646 values fall evenly on the three slots.
  do {
    x = oracle::xorshift32(x);
    r = x >> 1;
  } while (r / 3 >= 0x7FFFFFFFu / 3 && 0x7FFFFFFFu % 3 != 2);
  const std::size_t picked = r % 3;
  const skillinf_t row = appraise_row(1.0f);
  vl::appraise_t a(&order, hero_c.get(), &pool, nullptr, &row, nullptr);
  vb::act::unit_t p = part();
  ASSERT_TRUE(a.apply(p, *hero_c));
  // The engine must stand exactly where the pick left it, so the sure chance of 1.0 takes no
  // further draw from it.
  EXPECT_EQ(state(vl::dungeon_random_t::item_pick), x);
  // Slot 1 holds 0x600; slots 0 and 2 both hold 0x601. A pick of either outer slot must therefore
  // identify both stacks, yet log one line and add one id to the pool.
  const std::int32_t id = picked == 1 ? 0x600 : 0x601;
  EXPECT_EQ(pool, vl::item_pool_t{id});
  for (const vd::item_t& s : slots()) EXPECT_EQ(s.flags, s.id == id ? 0x10u : 0x08u) << s.id;
  EXPECT_EQ(text_ids(order), std::vector<int>{98});
}

}  // namespace VARUNE_TEST_NS
