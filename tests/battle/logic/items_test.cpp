// Refine and append: the user's equipped items change in the party's store.
#include <gtest/gtest.h>

#include <climits>

#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/logic/actions/items.h"
#include "data/game_record.h"
#include "data/item_slot.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/use.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/rng_oracle.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

// The shared base of the refine, append, sweets and cremation tests. A test fills the party's
// slots, runs one action's global_before_compute, then checks the slots and the suborders that the
// action added to the order.
class ItemActionTest : public ActionTest {
 protected:
  // The rows are built as raw bytes: the id at offset 0 and the kind at offset 12, which is 7 for
  // the sword and 9 for the ring. The texts carry distinct words, so a logged line shows which
  // text id was used.
  void SetUp() override {
    ActionTest::SetUp();
    testsupport::load_battle_texts({{2,
                                     {{99, "refined +<num>"},
                                      {81, "locked"},
                                      {100, "sealed"},
                                      {101, "appended"},
                                      {248, "became sweets"},
                                      {249, "<item> became sweets"},
                                      {86, "<unit> lost <num>"}}}});
    std::memset(sword.bytes, 0, sizeof sword.bytes);
    varune::fld_detail::store_i32(sword.bytes, 0x21000010);
    varune::fld_detail::store_i32(sword.bytes + 12, 7);
    std::memset(ring.bytes, 0, sizeof ring.bytes);
    varune::fld_detail::store_i32(ring.bytes, 0x21000020);
    varune::fld_detail::store_i32(ring.bytes + 12, 9);
    user_unit = put(vu::friend_player, 2, 2);
    user = std::make_unique<vl::combatant_t>(user_unit);
    slots().clear();
  }
  // The slots are cleared first because their info pointers lead to the sword and ring rows, which
  // are members of this fixture and end with it.
  void TearDown() override {
    slots().clear();
    varune::bt_text_reset();
    ActionTest::TearDown();
  }
  // A reference to the live store, so assigning to it sets up the inventory and reading it shows
  // what an action changed.
  static std::vector<varune::data::item_t>& slots() {
    return varune::data::item_store_t::slots_for_change(varune::data::game_record().items);
  }
  // An equipped slot of the row, held by `holder`, at the level.
  static varune::data::item_t equipped(const varune::info::unitinf_t& row, std::int32_t holder, std::int32_t level) {
    varune::data::item_t s;
    s.id = row.id();
    s.info = &row;
    s.flags = varune::data::item_t::equipment;
    s.set_owner(holder);
    s.set_level(level);
    return s;
  }
  // Puts the first two parameters at offsets 32 and 36. Their meaning depends on the action:
  // refine reads an amount and an item kind, append an ability and a switch.
  static skillinf_t row(std::int32_t kind, std::int32_t p1, std::int32_t p2) {
    skillinf_t r = skill(0x10000300, kind);
    varune::fld_detail::store_i32(r.bytes + 32, p1);
    varune::fld_detail::store_i32(r.bytes + 36, p2);
    return r;
  }
  // Runs the action without a use and with an empty target list, since refine and append work on
  // the user's equipment. The result tells whether the action found something to work on.
  template <class A>
  bool run(const skillinf_t& r) {
    A a(&order, user.get(), &pool, nullptr, &r, nullptr);
    vl::combatant_list_t none;
    return a.global_before_compute(none);
  }
  // Picks the log lines out of the order and checks that they are shown at timing 4. Cremation
  // logs at other timings, so its tests read the suborders themselves.
  std::vector<std::string> logs() const {
    std::vector<std::string> out;
    for (const auto& so : order.suborders)
      if (const auto* log = dynamic_cast<const vb::act::show_log_t<0>*>(so.get())) {
        EXPECT_EQ(log->timing, 4);
        out.emplace_back(log->text.c_str());
      }
    return out;
  }

  varune::info::unitinf_t sword{};
  varune::info::unitinf_t ring{};
  std::shared_ptr<testsupport::unit_double_t> user_unit;
  std::unique_ptr<vl::combatant_t> user;
  vb::act::action_t order;
  vl::item_pool_t pool;
};

// The amount is added and the result kept between the lowest 32-bit value and 99. The text names
// the real gain, so 97 with 5 added becomes 99 and logs +2. An amount of INT_MAX must not wrap: 10
// becomes 99 and logs +89. A loss changes the level without a text, and INT_MIN + 1 with -5 stops
// at INT_MIN.
TEST_F(ItemActionTest, RefineStopsAtTheCap) {
  struct case_t {
    std::int32_t level, p1, after;
    const char* log;
  };
  const std::int32_t holder = user_unit->current_row->id();
  for (const case_t c : {case_t{97, 5, 99, "refined +2"}, {99, 5, 99, nullptr}, {10, INT_MAX, 99, "refined +89"},
                         {10, -3, 7, nullptr}, {INT_MIN + 1, -5, INT_MIN, nullptr}}) {
    SCOPED_TRACE(c.level);
    SCOPED_TRACE(c.p1);
    order.suborders.clear();
    // The matching item comes last, behind one of another kind and one of another holder, so the
    // action has to pass over both.
    slots() = {equipped(ring, holder, 50), equipped(sword, 0x999, 1), equipped(sword, holder, c.level)};
    const auto changes = varune::data::game_data_change_count();
    // True even at level 99, where nothing changes. The result reports a matching item, not a
    // gain.
    EXPECT_TRUE(run<vl::refine_t>(row(14, c.p1, 7)));
    EXPECT_EQ(slots()[2].level(), c.after);
    EXPECT_EQ(slots()[1].level(), 1) << "another unit's item";
    EXPECT_EQ(slots()[0].level(), 50) << "another kind";
    // The change counter must move when the level does and stay still when it does not, also for a
    // loss that logs nothing.
    EXPECT_EQ(varune::data::game_data_change_count() != changes, c.after != c.level);
    EXPECT_EQ(logs(), c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{});
  }
  // No equipped item of the kind: false.
  slots() = {equipped(sword, 0x999, 1)};
  EXPECT_FALSE(run<vl::refine_t>(row(14, 1, 7)));
}

TEST_F(ItemActionTest, AppendTextsByAbility) {
  const std::int32_t holder = user_unit->current_row->id();
  // The limit applied directly: 97 + 5 would be 102, so the cap is returned.
  EXPECT_EQ(vl::refined_value(97, 5, 99), 99);
  struct case_t {
    std::int32_t ability;
    const char* log;
  };
  for (const case_t c : {case_t{41, "locked"}, {19, "sealed"}}) {
    SCOPED_TRACE(c.ability);
    order.suborders.clear();
    // Two items are equipped but one line is expected, so the text is not repeated for each item.
    slots() = {equipped(sword, holder, 0), equipped(ring, holder, 0)};
    const auto changes = varune::data::game_data_change_count();
    EXPECT_TRUE(run<vl::append_t>(row(15, c.ability, 1)));
    EXPECT_NE(varune::data::game_data_change_count(), changes);
    EXPECT_EQ(logs(), (std::vector<std::string>{c.log}));
  }
  // The switch off: nothing, and still true.
  order.suborders.clear();
  slots() = {equipped(sword, holder, 0)};
  // The second parameter is 0, which turns the effect off. The action still answers true, but it
  // logs nothing and leaves the locked flag clear.
  EXPECT_TRUE(run<vl::append_t>(row(15, 41, 0)));
  EXPECT_TRUE(logs().empty());
  EXPECT_EQ(slots()[0].flags & varune::data::item_t::locked, 0u);
}

// --- sweets ---

class SweetsTest : public ItemActionTest {
 protected:
  // Replaces the unit table with three rows, of which the first and third can be picked. The seed
  // is set last, so each test starts from a known generator state.
  void SetUp() override {
    ItemActionTest::SetUp();
    varune::info::unit_table().unload();
    // Two rows of the sweets pool (byte 74 bit 0x02) around one that is not.
    write_data("btUnit.dat", testsupport::fld_table(76, {"i32:0x21000030 at:74 u8:2", "i32:0x21000031",
                                                         "i32:0x21000032 at:74 u8:2"}));
    state() = 12345u;
  }
  static std::uint32_t& state() { return vl::dungeon_random_state(vl::dungeon_random_t::sweets); }
  // The use carries the item id in word 1 and the slot index in word 2. The action trusts the slot
  // only if it holds that id and otherwise searches the store for the id.
  bool run_use(std::int32_t id, std::int32_t slot) {
    vl::skill_use_t use(nullptr, 0, 0, nullptr, 0);
    use.words[1] = id;
    use.words[2] = slot;
    const skillinf_t r = row(78, 0, 0);
    vl::sweets_t a(&order, user.get(), &pool, &use, &r, nullptr);
    vl::combatant_list_t none;
    return a.global_before_compute(none);
  }
  static varune::data::item_t plain(std::int32_t id, const varune::info::unitinf_t* info, std::uint32_t flags) {
    varune::data::item_t s;
    s.id = id;
    s.info = info;
    s.flags = flags;
    s.count = 1;
    return s;
  }
};

TEST_F(SweetsTest, SlotOutsideTheStoreFallsBackToTheIdSearch) {
  // The pick: one xorshift step on the stored state, (x >> 1) mod 2 over
  // the pool rows in table order.
  const std::uint32_t x = testsupport::oracle::xorshift32(12345u);
  const std::int32_t expected = (x >> 1) % 2 == 0 ? 0x21000030 : 0x21000032;
  // The store has two slots, so 2 is the first index past the end and -1 the last one before the
  // start. The lowest int is written as a subtraction because 2147483648 does not fit an int
  // literal.
  for (const std::int32_t slot : {-1, 2, 5, -2147483647 - 1}) {
    SCOPED_TRACE(slot);
    // The state and the slots are set again on each pass, because the run before it turned the
    // second slot into sweets and moved the generator.
    state() = 12345u;
    order.suborders.clear();
    pool.clear();
    slots() = {plain(0x21000001, nullptr, 0), plain(0x21000002, &sword, 0x10)};
    EXPECT_TRUE(run_use(0x21000002, slot));
    EXPECT_EQ(state(), x) << "the stored state itself steps once";
    EXPECT_EQ(slots()[0].id, 0x21000001);
    EXPECT_EQ(slots()[1].id, expected);
    // Of the two bits in the mask, the new item has 0x10 set and 0x08 clear.
    EXPECT_EQ(slots()[1].flags & 0x18u, 0x10u);
    EXPECT_EQ(slots()[1].count, 1);
    // Compared with its own first line, the list can only match if it holds exactly one. The
    // wording depends on the item's name and is left open.
    EXPECT_EQ(logs(), (std::vector<std::string>{std::string(logs().at(0))}));
  }
  // The slot given and holding the id wins over the search.
  state() = 12345u;
  // Both slots hold the id. A search would stop at slot 0, so the change in slot 1 shows that the
  // given index was used.
  slots() = {plain(0x21000002, &sword, 0x10), plain(0x21000002, nullptr, 0)};
  order.suborders.clear();
  EXPECT_TRUE(run_use(0x21000002, 1));
  EXPECT_EQ(slots()[0].id, 0x21000002);
  EXPECT_EQ(slots()[1].id, expected);
  EXPECT_EQ(logs(), (std::vector<std::string>{"became sweets"})) << "no row before: text 248";
}

// An id of 0, an id that no slot holds and a pool without rows each answer false. The state is
// compared once at the end, so none of the three may draw.
TEST_F(SweetsTest, NothingToChange) {
  slots() = {plain(0x21000002, nullptr, 0)};
  EXPECT_FALSE(run_use(0, 0));
  EXPECT_FALSE(run_use(0x21000009, 0)) << "no slot holds it";
  varune::info::unit_table().unload();
  write_data("btUnit.dat", testsupport::fld_table(76, {"i32:0x21000031"}));
  EXPECT_FALSE(run_use(0x21000002, 0)) << "an empty pool";
  EXPECT_EQ(state(), 12345u) << "the generator did not move";
}

// --- cremation ---

class CremationTest : public ItemActionTest {
 protected:
  // The herb and the seed differ in their ids but share the word at offset 8, so either of them
  // can burn in these tests.
  void SetUp() override {
    ItemActionTest::SetUp();
    std::memset(herb.bytes, 0, sizeof herb.bytes);
    varune::fld_detail::store_i32(herb.bytes, 0x21000040);
    varune::fld_detail::store_i32(herb.bytes + 8, 0x21000062);
    std::memset(seed.bytes, 0, sizeof seed.bytes);
    varune::fld_detail::store_i32(seed.bytes, 0x21000041);
    varune::fld_detail::store_i32(seed.bytes + 8, 0x21000062);
    guard() = 777u;
  }
  // The stored state of the burn source. It moves by one step for a use that can burn, and that is
  // how the tests tell such a use from one that was turned away.
  static std::uint32_t& guard() { return vl::dungeon_random_state(vl::dungeon_random_t::burn); }
  static varune::data::item_t stack(const varune::info::unitinf_t& row, std::int32_t n) {
    varune::data::item_t s;
    s.id = row.id();
    s.info = &row;
    s.count = n;
    return s;
  }
  static skillinf_t burn_row(std::int32_t p1, float p6, float p7, float p8) {
    skillinf_t r = row(18, p1, 0);
    varune::fld_detail::store_f32(r.bytes + 52, p6);
    varune::fld_detail::store_f32(r.bytes + 56, p7);
    varune::fld_detail::store_f32(r.bytes + 60, p8);
    return r;
  }
  // The player's unit is the sole target, or the list is empty. The wrapper is a local whose
  // address goes into the list, which is enough because the action runs within this call. The
  // action must answer true even when nothing burns.
  void burn(const skillinf_t& r, vl::skill_use_t* use = nullptr, bool player_target = true) {
    vl::combatant_list_t targets;
    vl::combatant_t self(user_unit);
    if (player_target) targets.push_back(&self);
    vl::cremation_t a(&order, user.get(), &pool, use, &r, nullptr);
    EXPECT_TRUE(a.global_before_compute(targets));
  }
  // The records still belong to the order, so the pointers are good only until its suborders are
  // cleared.
  std::vector<const vb::act::burn_item_t<0>*> burns() const {
    std::vector<const vb::act::burn_item_t<0>*> out;
    for (const auto& so : order.suborders)
      if (const auto* b = dynamic_cast<const vb::act::burn_item_t<0>*>(so.get())) out.push_back(b);
    return out;
  }

  varune::info::unitinf_t herb{};
  varune::info::unitinf_t seed{};
};

// The chance p6 decides whether anything burns at all. After that p7 raises the count to two and
// p8 to three, even when p7 is 0. With p6 at 0 the other two do not matter, and a p1 other than 0
// limits the count to one.
TEST_F(CremationTest, BurnCountsByTheChances) {
  struct case_t {
    float p6, p7, p8;
    std::int32_t p1, count;
  };
  for (const case_t c : {case_t{1.0f, 0.0f, 0.0f, 0, 1}, {1.0f, 1.0f, 0.0f, 0, 2}, {1.0f, 0.0f, 1.0f, 0, 3},
                         {0.0f, 1.0f, 1.0f, 0, 0}, {1.0f, 1.0f, 1.0f, 1, 1}, {-1.0f, 0.0f, 0.0f, 0, 0}}) {
    varune::xorshift32_t copy{99u};
    EXPECT_EQ(vl::burn_count(copy, c.p1, c.p6, c.p7, c.p8), c.count);
    EXPECT_EQ(copy.x, 99u) << "certain chances draw nothing";
  }
  // A chance below 1 draws: p6 = 0.5 against the oracle's real.
  const std::uint32_t x1 = testsupport::oracle::xorshift32(99u), after = testsupport::oracle::xorshift32(x1);
  // The expected real is built from two generator steps: the first gives the low 31 bits and the
  // second the high ones, divided by 2 to the power of 62.
  const bool below = ((x1 >> 1) + (after >> 1) * 2147483648.0) / (2147483648.0 * 2147483648.0) < 0.5;
  varune::xorshift32_t copy{99u};
  EXPECT_EQ(vl::burn_count(copy, 0, 0.5f, 0.0f, 0.0f), below ? 1 : 0);
  // Both steps are used up whether or not the roll succeeds.
  EXPECT_EQ(copy.x, after);
}

TEST_F(CremationTest, PartyStacksAndTheTally) {
  // One burn: a stack of 3 becomes 2; one text, one record.
  slots() = {stack(herb, 3)};
  burn(burn_row(0, 1.0f, 0.0f, 0.0f));
  EXPECT_EQ(slots()[0].count, 2);
  EXPECT_EQ(guard(), testsupport::oracle::xorshift32(777u)) << "one step per use";
  // Two burns of one id: one text with 2 and one record.
  order.suborders.clear();
  slots() = {stack(herb, 3)};
  burn(burn_row(0, 1.0f, 1.0f, 0.0f));
  EXPECT_EQ(slots()[0].count, 1);
  std::vector<std::string> texts;
  for (const auto& so : order.suborders)
    if (const auto* log = dynamic_cast<const vb::act::show_log_t<0>*>(so.get())) {
      EXPECT_EQ(log->timing, 6);
      texts.emplace_back(log->text.c_str());
    }
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("lost 2"), std::string::npos) << texts[0];
  ASSERT_EQ(burns().size(), 1u);
  EXPECT_EQ(burns()[0]->timing, 6);
  EXPECT_EQ(burns()[0]->item, 0x21000040);
  // The record names the holder by the unit's own id, unlike the equipped slots, which use the id
  // of its row.
  EXPECT_EQ(burns()[0]->holder, static_cast<std::int32_t>(user_unit->id));
  EXPECT_EQ(burns()[0]->cell_x, 2);
  // A single piece goes from the store.
  order.suborders.clear();
  slots() = {stack(herb, 1)};
  burn(burn_row(0, 1.0f, 0.0f, 0.0f));
  // The slot is removed when its last piece burns, not kept with a count of 0.
  EXPECT_TRUE(slots().empty());
}

// One piece of the item that the use itself will consume is held back. With one herb in the store
// nothing burns, with two the stack drops to one, and with one herb and one seed the seed burns
// instead.
TEST_F(CremationTest, TheItemTheUseConsumesIsSpared) {
  vl::skill_use_t use(nullptr, 0, 0, nullptr, 0);
  use.item_id = herb.id();
  use.bag_slot = 0;
  // A total of one: never burns.
  slots() = {stack(herb, 1)};
  burn(burn_row(0, 1.0f, 0.0f, 0.0f), &use);
  EXPECT_EQ(slots().size(), 1u);
  EXPECT_TRUE(burns().empty());
  // A total of two: one may burn.
  slots() = {stack(herb, 2)};
  burn(burn_row(0, 1.0f, 0.0f, 0.0f), &use);
  EXPECT_EQ(slots()[0].count, 1);
  // Another burnable item burns in its place.
  order.suborders.clear();
  slots() = {stack(herb, 1), stack(seed, 1)};
  burn(burn_row(0, 1.0f, 0.0f, 0.0f), &use);
  ASSERT_EQ(slots().size(), 1u);
  EXPECT_EQ(slots()[0].id, herb.id());
}

// The stored state moves when the use could burn something, even if no target turns up, and stays
// still when the user is refused. Both cases leave the stack at 3.
TEST_F(CremationTest, GuardStepsOnlyWhenTheUseCanBurn) {
  slots() = {stack(herb, 3)};
  // p1 = 0 without owners still steps.
  burn(burn_row(0, 1.0f, 0.0f, 0.0f), nullptr, false);
  EXPECT_EQ(guard(), testsupport::oracle::xorshift32(777u));
  EXPECT_EQ(slots()[0].count, 3);
  // p1 != 0 with a user that is not the player's unit: no step.
  guard() = 777u;
  auto other = put(vu::friend_valet, 4, 4);
  user = std::make_unique<vl::combatant_t>(other);
  burn(burn_row(1, 1.0f, 0.0f, 0.0f));
  EXPECT_EQ(guard(), 777u);
  EXPECT_EQ(slots()[0].count, 3);
  // p1 != 0 with the player: from the party, logged at timing 3.
  user = std::make_unique<vl::combatant_t>(user_unit);
  // The chances would allow three burns, but a p1 other than 0 limits the loss to one. The order
  // was not cleared before, so the single record also shows that the two earlier calls added none.
  burn(burn_row(1, 1.0f, 1.0f, 1.0f));
  EXPECT_EQ(slots()[0].count, 2) << "at most one burns";
  ASSERT_EQ(burns().size(), 1u);
  EXPECT_EQ(burns()[0]->timing, 3);
}

}  // namespace VARUNE_TEST_NS
