// A step's life changes: the passive gains and losses gathered into the
// tally and logged line by line, their rounding, the special loss texts,
// the tally applied to the unit with its life orders and deaths, the sweep
// of removed floor objects and the enemy massacre.
#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "battle/act/describe.h"
#include "battle/act/orders.h"
#include "battle/records/btText.h"
#include "battle/unit/controllers.h"
#include "battle/logic/deaths.h"
#include "battle/logic/step_changes.h"
#include "battle/unit/enemy.h"
#include "battle/unit/factory.h"
#include "battle/unit/lower.h"
#include "data/passive_sets.h"
#include "stratum/grid.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/lower_world.h"
#include "vlib/packed_writer.h"
#include "vlib/sound_table.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace vs = varune::battle::step;
namespace va = varune::battle::act;
using text_t = varune::basic_string_t<char>;

// Rows keyed with kPoison are the ones that passives 124 and 76 act on below, while kOther serves
// as a held key with no such special treatment. kOwner marks the rows that give_rows hands to a
// unit.
constexpr std::int32_t kPoison = 0x24000001;
constexpr std::int32_t kOther = 0x24000010;
constexpr std::int32_t kOwner = 0x2C000100;

// A null c_str() is turned into an empty string, because building a std::string from a null
// pointer is undefined behaviour.
std::string str(const text_t& t) { return t.c_str() ? t.c_str() : ""; }

// Reduces each order to the text before the first space of its description, so describe() has to
// put the type name first. With no space in it, find returns npos and substr keeps the whole
// description.
std::vector<std::string> kinds(const vs::order_list_t& list) {
  std::vector<std::string> out;
  for (const auto& o : list) {
    const std::string d = va::describe(*o);
    out.push_back(d.substr(0, d.find(' ')));
  }
  return out;
}

// Picks orders by dynamic_cast, so an order of a class derived from T matches as well, and list
// order is kept. The pointers are borrowed from the list and dangle as soon as orders.clear()
// runs.
template <class T>
std::vector<T*> of_kind(const vs::order_list_t& list) {
  std::vector<T*> out;
  for (const auto& o : list)
    if (auto* t = dynamic_cast<T*>(o.get())) out.push_back(t);
  return out;
}

std::vector<std::string> log_texts(const vs::order_list_t& list) {
  std::vector<std::string> out;
  for (auto* l : of_kind<va::log_t>(list)) out.push_back(str(l->text));
  return out;
}

// Shared ground for the gather and apply tests. One orders list lives through a whole test and the
// step functions append to it, so a test that runs several cases has to clear it between them.
class StepTallyTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // Each text starts with a word of its own, so the first word of a log tells which text number
    // was chosen: "gain" is 16, "cure" 159, "hurt" 14, "fell" 105, "died" 106 and "broke" 141.
    texts({{16, {"gain <unit> <num>"}},
           {159, {"cure <num>"}},
           {133, {"regen <num>"}},
           {14, {"hurt <num>"}},
           {15, {"poison <num>"}},
           {151, {"hug <num>"}},
           {160, {"mirror <num>"}},
           {161, {"floor <num>"}},
           {105, {"fell <unit>"}},
           {106, {"died <unit>"}},
           {141, {"broke <unit>"}}});
  }
  // Passive rows of owner kOwner; every row is given to the unit.
  void give_rows(testsupport::unit_double_t& u, const std::vector<std::string>& rows) {
    // The rows go through the passive table first and are then read back from it, so the unit is
    // given real table rows rather than loose copies.
    passive_rows(rows);
    for (const auto& r : varune::info::passive_table().rows())
      if (r.owner_id() == kOwner) give(u, r);
    // The table has just been rewritten, so whatever was cached from its earlier rows has to go
    // before a gather looks passives up.
    varune::data::drop_passive_caches();
  }
  // y stays 0 unless a case needs the row's second value too, as the difficulty test does to get
  // the same loss on both sides.
  static std::string row(std::int32_t kind, std::int32_t key, float x, float y = 0.0f) {
    return testsupport::passive_row(kOwner, kind, key, 0, x, y);
  }
  // The unit holds the keyed record `id`.
  static void hold(testsupport::unit_double_t& u, std::int32_t id) {
    // Only the id is filled in. That is enough for a gather to find the key held, but the record
    // has no condition row, level or duration; the footer test builds a fuller one by hand.
    varune::data::passive_value_t v;
    v.id = id;
    u.condition_map.emplace(0, v);
  }
  void set_difficulty(std::int32_t flags) {
    // The flags are one 32-bit word at byte 192 of the difficulty row. The tests use bit 0x10 for
    // the cap on a gathered loss and bit 0x04 for keeping a friend-side unit at 1 life.
    varune::fld_detail::store_i32(difficulty.bytes + 192, flags);
    // The system gets a pointer to the fixture's own member, so a later call changes the flags in
    // place and the setting lasts until the test ends.
    system->difficulty = &difficulty;
  }
  // Every call starts from a fresh tally but appends to the shared orders. In parts, 1 is the
  // passive part and 2 the floor objects, so the default 3 gathers both. The closing false means
  // the gather is not skipped.
  vs::step_tally_t gather(testsupport::unit_double_t& u, std::int32_t parts = 3) {
    vs::step_tally_t tally;
    vs::gather_step_changes(u, orders, nullptr, tally, parts, false);
    return tally;
  }

  varune::info::difficultyinf_t difficulty{};
  vs::order_list_t orders;
};

TEST_F(StepTallyTest, NothingToGatherLeavesTallyAndOrders) {
  auto u = put(vu::friend_player, 2, 2);
  // The counter and the held record would both open the passive part, so the empty result comes
  // from the lack of matching passive rows and not from a closed gate.
  u->controller().mark = 1;
  hold(*u, kOther);
  const vs::step_tally_t tally = gather(*u);
  EXPECT_TRUE(orders.empty());
  // NaN marks a maximum life that was never worked out. It has to be tested with isnan, since NaN
  // compares unequal even to itself.
  EXPECT_TRUE(std::isnan(tally.maximum));
  EXPECT_EQ(tally.total, 0);
  EXPECT_TRUE(tally.singles.empty());
  // -1 means no loss has been noted yet; a gain leaves it as it is.
  EXPECT_EQ(tally.first_loss_kind, -1);
  // A skipped gather does nothing even with passives.
  give_rows(*u, {row(23, kOther, 5.0f)});
  vs::step_tally_t skipped;
  vs::gather_step_changes(*u, orders, nullptr, skipped, 3, true);
  EXPECT_EQ(skipped.total, 0);
  EXPECT_TRUE(orders.empty());
}

TEST_F(StepTallyTest, HeldKeyKeepsTheStrongestGainOnlyWhileTheCounterIsPositive) {
  auto u = put(vu::friend_player, 2, 2);
  // With a maximum of 40 the two rows are worth 0.05 * 40 = 2 and 0.03 * 40 = 1.2. Taking the
  // strongest gives 2, while the sum 3.2 would round to 3, so the total tells the two rules apart.
  u->max_life_value = 40.0;
  give_rows(*u, {row(22, -3, 0.05f), row(22, -3, 0.03f)});
  u->controller().mark = 1;
  vs::step_tally_t tally = gather(*u);
  EXPECT_EQ(tally.total, 2) << "the strongest (+5 % of 40), not the sum 3.2";
  EXPECT_EQ(tally.singles, std::vector<std::int32_t>{2});
  EXPECT_EQ(tally.maximum, 40.0);
  EXPECT_TRUE(orders.empty()) << "the held-key gain has no text";
  u->controller().mark = 0;
  hold(*u, kOther);  // a keyed record opens the passive part, but key -3 needs the counter
  tally = gather(*u);
  EXPECT_EQ(tally.total, 0);
  EXPECT_TRUE(tally.singles.empty());
}

TEST_F(StepTallyTest, AmountsRoundHalfToEvenAwayFromZero) {
  // Amounts go to the nearest integer with halves to the even one, so 2.5 gives 2 and 3.5 gives 4.
  // An amount that would round to zero becomes one in its own direction: 0.4 gives 1 and -0.2
  // gives -1. A loss beyond the 32-bit range, such as -1e30, ends at INT32_MIN.
  struct case_t {
    float amount;
    std::int32_t single;
    const char* line;
  } cases[] = {
      {0.4f, 1, "gain"}, {2.5f, 2, "gain"}, {3.5f, 4, "gain"},
      {-0.2f, -1, "hurt"}, {-2.5f, -2, "hurt"}, {-1e30f, INT32_MIN, "hurt"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.amount);
    orders.clear();
    auto u = put(vu::friend_player, 2, 2);
    hold(*u, kOther);
    give_rows(*u, {row(23, kOther, c.amount)});
    const vs::step_tally_t tally = gather(*u);
    EXPECT_EQ(tally.singles, std::vector<std::int32_t>{c.single});
    EXPECT_EQ(tally.total, c.single);
    // This has to be an ASSERT: with no order in the list, the at(0) below would throw instead of
    // reporting a failed check.
    ASSERT_EQ(orders.size(), 1u);
    const std::string line = log_texts(orders).at(0);
    EXPECT_EQ(line.substr(0, line.find(' ')), c.line);
    EXPECT_NE(line.find(std::to_string(c.single)), std::string::npos) << line;
    // A loss from a row of kind 23 is noted as loss kind 3, while a gain leaves the -1 of a fresh
    // tally.
    EXPECT_EQ(tally.first_loss_kind, c.single < 0 ? 3 : -1);
  }
}

// The row takes 30 % of 100 life, which is 30. Flag 0x10 cuts that to 1 for the valet; without the
// flag the valet loses all 30, and so does the foe even with the flag set.
TEST_F(StepTallyTest, DifficultyCapsAFriendSideLossAtOne) {
  struct case_t {
    std::uint32_t type;
    std::int32_t flags;
    std::int32_t total;
  } cases[] = {
      {vu::friend_valet, 0x10, -1},
      {vu::friend_valet, 0, -30},
      {vu::foe_class1, 0x10, -30},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.type);
    set_difficulty(c.flags);
    auto u = put(c.type, 2, 2);
    u->max_life_value = 100.0;
    hold(*u, kOther);
    // -30 % on every side index.
    passive_rows({row(22, kOther, -0.3f, -0.3f)});
    for (const auto& r : varune::info::passive_table().rows()) give(*u, r);
    EXPECT_EQ(gather(*u).total, c.total);
  }
}

TEST_F(StepTallyTest, Passive124TurnsPoisonIntoAGainAnd76RemovesIt) {
  {
    // The same loss of 5 is held in both halves and only the second passive differs. Passive 124
    // flips -5 to +5 and logs it with text 159; passive 76 drops it, so neither a single amount
    // nor a log is left.
    auto u = put(vu::friend_player, 2, 2);
    hold(*u, kPoison);
    give_rows(*u, {row(23, kPoison, -5.0f), row(124, 0, 0.0f)});
    const vs::step_tally_t tally = gather(*u);
    EXPECT_EQ(tally.total, 5);
    EXPECT_EQ(log_texts(orders), std::vector<std::string>{"cure 5"});
  }
  // The gather appends, so without this the "cure 5" log would still be in the list when the
  // second half expects it empty.
  orders.clear();
  {
    auto u = put(vu::friend_player, 3, 3);
    hold(*u, kPoison);
    give_rows(*u, {row(23, kPoison, -5.0f), row(76, 0, 0.0f)});
    const vs::step_tally_t tally = gather(*u);
    EXPECT_EQ(tally.total, 0);
    EXPECT_TRUE(tally.singles.empty());
    EXPECT_TRUE(orders.empty());
  }
}

TEST_F(StepTallyTest, EveryNonEmptyLineIsOneLogWithTheSameWait) {
  // The empty fourth line ends the text: "never" stands after it and must not be logged, which is
  // why three logs are expected and not four.
  texts({{16, {"one <num>  ", "two", "three <unit>", "", "never"}}});
  auto u = put(vu::friend_player, 2, 2);
  vs::step_tally_t tally;
  tally.wait_a = 0.3;
  vs::step_log_t log{*u, nullptr, orders, tally};
  vs::log_gain(log, 16, 2.0);
  const auto logs = of_kind<va::log_t>(orders);
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(str(logs[0]->text), "one 2") << "trailing spaces dropped";
  EXPECT_EQ(str(logs[1]->text), "two");
  for (const auto* l : logs) EXPECT_EQ(l->delay, 0.3);
  EXPECT_EQ(logs[0]->unit, u->id) << "subject form without a partner";
  auto partner = put(vu::friend_valet, 3, 2);
  orders.clear();
  // Both logs write to the same orders and the same tally. With a partner given, the log names two
  // units, the partner first and then the unit whose life changes.
  vs::step_log_t pair{*u, partner.get(), orders, tally};
  vs::log_gain(pair, 16, 1.0);
  ASSERT_FALSE(orders.empty());
  auto* first = of_kind<va::log_t>(orders).at(0);
  EXPECT_EQ(first->units, (std::vector<varune::gameid::UNIT_ID>{partner->id, u->id}));
  // Nothing for a non-positive gain or a non-negative loss.
  orders.clear();
  // The gains above went through this same tally, so the check compares with the total as it
  // stands now and does not assume 0.
  const std::int32_t before = tally.total;
  vs::log_gain(log, 16, 0.0);
  // NaN is neither above nor below zero, so a gain has to be tested for being positive; a test for
  // "not negative" would let it through.
  vs::log_gain(log, 16, std::nan(""));
  vs::log_loss(log, 14, 3, 0, 0.0);
  EXPECT_TRUE(orders.empty());
  EXPECT_EQ(tally.total, before);
}

TEST_F(StepTallyTest, MirrorLossRaisesTheWaitAndNamesEveryUnit) {
  auto u = put(vu::friend_player, 2, 2);
  // A second unit on the floor, so the list in the mirror order has to hold more than the unit
  // that loses life.
  auto other = put(vu::foe_class1, 4, 4);
  for (const double wait : {0.2, 0.7}) {
    SCOPED_TRACE(wait);
    orders.clear();
    vs::step_tally_t tally;
    tally.wait_a = wait;
    vs::step_log_t log{*u, nullptr, orders, tally};
    vs::log_loss(log, 160, 5, 0, -3.0);
    // The wait is raised to at least 0.5 and never lowered: 0.2 becomes 0.5, while 0.7 stays.
    EXPECT_EQ(tally.wait_a, std::max(wait, 0.5));
    EXPECT_EQ(kinds(orders), (std::vector<std::string>{"mirror_t", "log_t"}));
    auto* mirror = of_kind<va::mirror_t>(orders).at(0);
    std::vector<varune::gameid::UNIT_ID> ids;
    // The expected ids are taken in the iteration order of system->units, so the order of the list
    // is compared as well as its content.
    for (const auto& [id, object] : system->units) ids.push_back(id);
    EXPECT_EQ(mirror->units, ids);
    EXPECT_TRUE(mirror->follow_chain);
    EXPECT_FALSE(mirror->wait_idle);
    EXPECT_EQ(mirror->target, u->id);
    EXPECT_EQ(of_kind<va::log_t>(orders).at(0)->delay, tally.wait_a) << "the log plays after the raised wait";
    EXPECT_EQ(tally.first_loss_kind, 5);
  }
  (void)other;
}

TEST_F(StepTallyTest, FloorLossSpeaksOnlyWhenTheUnitIsInView) {
  auto u = put(vu::friend_player, 2, 2);
  for (const bool in_view : {true, false}) {
    SCOPED_TRACE(in_view);
    std::vector<varune::Interface::float_point_t> projected;
    // The projection is replaced to steer the view test. For the unseen case only x is moved, to
    // -5, which is left of the screen. Each point asked about is recorded, so the test can check
    // which point was used and that it was asked once.
    rec->projection = [in_view, &projected](varune::Interface::float_point_t p, float) {
      projected.push_back(p);
      return in_view ? p : varune::Interface::float_point_t{-5.0f, p.y};
    };
    orders.clear();
    vs::step_tally_t tally;
    vs::step_log_t log{*u, nullptr, orders, tally};
    vs::log_loss(log, 161, 5, 0, -2.0);
    std::vector<std::string> want{"log_t"};
    // The sound comes before the log when the unit is in view; out of view the log alone remains.
    if (in_view) want.insert(want.begin(), "se_speak_t");
    EXPECT_EQ(kinds(orders), want);
    if (in_view) {
      EXPECT_EQ(str(of_kind<va::se_speak_t>(orders).at(0)->sound), "sb024");
    }
    // The unit's centre is its cell's own point, as every centre of an area.
    ASSERT_EQ(projected.size(), 1u);
    EXPECT_EQ(projected[0].x, 2.0f);
    EXPECT_EQ(projected[0].y, 2.0f);
  }
}

TEST_F(StepTallyTest, FloorObjectDamageCountsTheFirstObjectOnly) {
  skill_rows({"i32:1015 at:28 i32:2"});
  auto u = put(vu::friend_player, 2, 2);
  testsupport::lower_world_t lowers;
  // The object's row is a copy of row 0x320 renumbered to 1015, the number of the skill row
  // written above. The objects keep a pointer to this local copy.
  varune::info::unitinf_t row1015 = *lowers.rows.find(0x320);
  varune::fld_detail::store_i32(row1015.bytes, 1015);
  // The floor size is global to the program, so it is saved here and put back at the end. An
  // ASSERT that failed in between would return early and leave 8 by 8 to the tests that follow.
  const std::uint32_t width = varune::stratum::floor_width, height = varune::stratum::floor_height;
  varune::stratum::set_floor_size(8, 8);
  for (int i = 0; i < 2; ++i) {
    auto object = lowers.add_lower(0x320, 2, 2);
    object->current_row = &row1015;
    system->lowers.add(object);
  }
  // One answer is queued for each of the two objects on the cell. Only the 3 is taken, giving -3
  // and leaving one answer in the queue; counting both would give -7.
  ports.turn_step->skill_effect_answers = {{true, 3.0}, {true, 4.0}};
  texts({{161, {"floor <num>"}}});
  const vs::step_tally_t tally = gather(*u, 2);
  EXPECT_EQ(tally.total, -3);
  EXPECT_EQ(log_texts(orders), std::vector<std::string>{"floor -3"});
  EXPECT_EQ(ports.turn_step->skill_effect_answers.size(), 1u) << "the visit stops at the first counted object";
  // Without the floor part, nothing is asked.
  orders.clear();
  EXPECT_EQ(gather(*u, 1).total, 0);
  EXPECT_TRUE(orders.empty());
  varune::stratum::set_floor_size(width, height);
}

TEST_F(StepTallyTest, FooterShowsAnEndedConditionAndCanLeaveTheAdvanceOut) {
  conditions({condition_row(kOther, 0, 0)});
  auto u = put(vu::foe_class1, 2, 2);
  varune::data::passive_value_t v;
  v.id = kOther;
  v.level = 1;
  v.condition = varune::info::condition_table().find(kOther);
  // A remaining value of 0 is what makes the condition end at the next advance.
  v.value = 0.0;
  u->condition_map.emplace(0, v);
  // The last argument leaves the advance out: the ended condition stays on the unit and nothing is
  // ordered. The second call, with false, removes it.
  vs::run_step_footer(*u, orders, nullptr, true);
  EXPECT_TRUE(orders.empty()) << "the advance left out";
  EXPECT_TRUE(u->find_int_record(kOther));
  vs::run_step_footer(*u, orders, nullptr, false);
  EXPECT_FALSE(u->find_int_record(kOther));
  ASSERT_FALSE(orders.empty());
  // Just the last order is compared, so orders placed before the condition display do not matter
  // here.
  EXPECT_EQ(kinds(orders).back(), "actor_condition_t");
}

// --- the tally applied ---

class StepDeathTest : public StepTallyTest {
 protected:
  // A copy of a row with flag bytes 68 and 69.
  const varune::info::unitinf_t* flagged(const varune::info::unitinf_t& base, std::uint8_t b68, std::uint8_t b69) {
    // The caller stores the returned address in a unit's current_row, so the copy has to stay
    // where it is when more rows are added.
    rows_.push_back(base);
    rows_.back().bytes[68] = b68;
    rows_.back().bytes[69] = b69;
    return &rows_.back();
  }
  // A deque keeps the addresses of its elements on push_back. A vector could move them when it
  // grows and leave the units' row pointers dangling.
  std::deque<varune::info::unitinf_t> rows_;
};

TEST_F(StepDeathTest, DifficultyKeepsAFriendSideUnitAtOne) {
  set_difficulty(0x04);
  auto u = put(vu::friend_valet, 2, 2);
  u->life_value = 3.0;
  vs::step_tally_t tally;
  // 3 - 10 would be -7. Flag 0x04 holds the valet at 1, so the tally is rewritten to the loss that
  // really happened, 1 - 3 = -2, and the call reports no death.
  tally.total = -10;
  tally.singles = {-10};
  EXPECT_FALSE(vs::apply_step_hp_change(*u, orders, tally, nullptr));
  EXPECT_EQ(u->life_value, 1.0);
  EXPECT_EQ(tally.total, -2);
  EXPECT_EQ(kinds(orders), (std::vector<std::string>{"change_hp_t", "pop_hp_t"}));
  EXPECT_EQ(of_kind<va::change_hp_t>(orders).at(0)->hp.after, 1.0);
}

// The write keeps the cap; the order of an enemy carries the life the step
// computed, while the player's and a companion's show what they keep.
TEST_F(StepDeathTest, CappedHealShowsTheComputedLifeExceptOnThePartysDisplays) {
  // The units here have a maximum of 10. An enemy at 9 healed by 3 is ordered with 12 although 10
  // is written, while the player's order says 10. A player or companion already at 10 gets no
  // order, so the 0.0 in those rows is never compared.
  struct case_t {
    const char* name;
    std::uint32_t type;
    double life;
    std::int32_t total;
    bool ordered;
    double after;
  } cases[] = {
      {"enemy cut by the cap", vu::foe_class1, 9.0, 3, true, 12.0},
      {"enemy at full life", vu::foe_class1, 10.0, 2, true, 12.0},
      {"enemy below the cap", vu::foe_class1, 5.0, 3, true, 8.0},
      {"enemy loss", vu::foe_class1, 5.0, -3, true, 2.0},
      {"player cut by the cap", vu::friend_player, 9.0, 3, true, 10.0},
      {"player at full life", vu::friend_player, 10.0, 2, false, 0.0},
      {"companion cut by the cap", vu::friend_valet, 9.0, 3, true, 10.0},
      {"companion at full life", vu::friend_valet, 10.0, 2, false, 0.0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    orders.clear();
    auto u = put(c.type, 2, 2);
    u->life_value = c.life;
    vs::step_tally_t tally;
    tally.total = c.total;
    EXPECT_FALSE(vs::apply_step_hp_change(*u, orders, tally, nullptr));
    EXPECT_EQ(u->life_value, std::min(c.life + c.total, 10.0)) << "the write keeps its cap";
    const auto changes = of_kind<va::change_hp_t>(orders);
    ASSERT_EQ(changes.size(), c.ordered ? 1u : 0u);
    if (!c.ordered) continue;
    EXPECT_EQ(changes[0]->hp.before, c.life);
    EXPECT_EQ(changes[0]->hp.after, c.after);
    // The delta is the full tally even where the cap cut the gain: a player going from 9 to 10
    // still carries a delta of 3.
    EXPECT_EQ(changes[0]->hp.delta, static_cast<double>(c.total));
  }
}

TEST_F(StepDeathTest, PopUpsFollowOneAnotherAfterBothWaits) {
  auto u = put(vu::friend_player, 2, 2);
  vs::step_tally_t tally;
  // The singles cancel out and the total stays 0, so life is not written and no life order
  // appears, but each single still gets its own pop-up.
  tally.singles = {2, -2};
  tally.wait_a = 0.3;
  tally.wait_b = 0.05;
  EXPECT_FALSE(vs::apply_step_hp_change(*u, orders, tally, nullptr));
  EXPECT_EQ(kinds(orders), (std::vector<std::string>{"pop_hp_t", "pop_hp_t"}));
  const auto pops = of_kind<va::pop_hp_t>(orders);
  // The first pop-up waits wait_a + wait_b = 0.3 + 0.05 = 0.35, and the next one follows 0.25
  // later at 0.60. These sums are not exact in binary, hence the comparison with a small
  // tolerance.
  EXPECT_DOUBLE_EQ(pops[0]->delay, 0.35);
  EXPECT_DOUBLE_EQ(pops[1]->delay, 0.60);
  EXPECT_EQ(u->life_writes, 0);
}

TEST_F(StepDeathTest, DeathOrdersByTheUnitsFlags) {
  // The log depends on side and row flags: a valet "fell" and a foe "died". Bit 0x02 of byte 69
  // changes that to "broke", and bit 0x40 of byte 68 drops the log. Bit 0x20 of byte 69 adds a
  // speak order between the log and the death animation.
  struct case_t {
    std::uint32_t type;
    std::uint8_t b68, b69;
    std::vector<std::string> kinds;
    std::string log;
  } cases[] = {
      {vu::friend_valet, 0, 0, {"change_hp_t", "pop_hp_t", "log_t", "dead_anime_t"}, "fell"},
      {vu::foe_class1, 0, 0x02, {"change_hp_t", "pop_hp_t", "log_t", "dead_anime_t"}, "broke"},
      {vu::foe_class1, 0, 0, {"change_hp_t", "pop_hp_t", "log_t", "dead_anime_t"}, "died"},
      {vu::foe_class1, 0x40, 0, {"change_hp_t", "pop_hp_t", "dead_anime_t"}, ""},
      {vu::foe_class1, 0, 0x20, {"change_hp_t", "pop_hp_t", "log_t", "speak_t", "dead_anime_t"}, "died"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.log + std::to_string(c.b68) + "/" + std::to_string(c.b69));
    orders.clear();
    auto u = put(c.type, 2, 2);
    u->current_row = flagged(*u->current_row, c.b68, c.b69);
    u->life_value = 4.0;
    vs::step_tally_t tally;
    tally.total = -5;
    tally.singles = {-5};
    tally.wait_a = 0.5;
    EXPECT_TRUE(vs::apply_step_hp_change(*u, orders, tally, nullptr));
    EXPECT_EQ(kinds(orders), c.kinds);
    const auto logs = log_texts(orders);
    if (!c.log.empty()) {
      ASSERT_EQ(logs.size(), 1u);
      EXPECT_EQ(logs[0].substr(0, logs[0].find(' ')), c.log);
    }
    // The death animation waits for wait_a alone, here 0.5.
    EXPECT_EQ(of_kind<va::dead_anime_t>(orders).at(0)->delay, 0.5);
  }
}

// The death voice is the row's line of kind 16 from the voice table: a fall
// may speak it, a seal (condition 0x24000005) keeps it silent.
TEST_F(StepDeathTest, TheDeathVoiceIsTheRowsLineOfKindSixteen) {
  // The row holds number 0x100 = 256, sub 0 and kind 16, which is what the expected "(256,0,16)"
  // spells out.
  write_data("btVoice.dat", testsupport::fld_table(44, {"i16:0x100 i8:0 i8:16 at:8 str:12:\"d16\""}));
  struct case_t {
    const char* name;
    std::uint8_t b70;
    bool sealed;
    std::vector<std::string> voices;
  } cases[] = {
      {"a speaking row", 0x20, false, {"(256,0,16)"}},
      {"sealed", 0x20, true, {}},
      {"a row that does not speak", 0x00, false, {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    orders.clear();
    auto u = put(vu::foe_class1, 2, 2);
    rows_.push_back(*u->current_row);
    rows_.back().bytes[69] = 0x20;  // the death voice
    rows_.back().bytes[70] = c.b70;
    u->current_row = &rows_.back();
    // The seal is a condition on the unit and not a row flag, so this case has the same row bytes
    // as the speaking one.
    if (c.sealed) u->condition_map.insert({7, vu::condition_entry_t{0x24000005, 0, nullptr, nullptr, 3.0}});
    u->life_value = 4.0;
    vs::step_tally_t tally;
    tally.total = -5;
    tally.singles = {-5};
    EXPECT_TRUE(vs::apply_step_hp_change(*u, orders, tally, nullptr));
    const auto speaks = of_kind<va::speak_t>(orders);
    // Bit 0x20 of byte 69 yields the speak order in all three cases. Silence shows as an empty
    // voice list inside it, so the list pointer has to be set even when nothing is spoken.
    ASSERT_EQ(speaks.size(), 1u);
    ASSERT_TRUE(speaks[0]->voices);
    std::vector<std::string> voices;
    for (const varune::sound::voice_t& v : *speaks[0]->voices)
      voices.push_back("(" + std::to_string(v.number) + "," + std::to_string(v.sub) + "," + std::to_string(v.klass) + ")");
    EXPECT_EQ(voices, c.voices);
  }
}

TEST_F(StepDeathTest, TallyOfADeathRunsTheFollowUpAndTheOutcome) {
  auto u = put(vu::foe_class1, 2, 2);
  u->life_value = 2.0;
  vs::step_tally_t tally;
  vs::apply_step_tally(orders, *u, tally, nullptr);
  EXPECT_TRUE(orders.empty()) << "no change: nothing";
  tally.total = -3;
  tally.singles = {-3};
  // The noted kind and detail travel unchanged into the outcome call, which is why 1 and 7 are
  // looked for in the dump after the unit's id.
  tally.first_loss_kind = 1;
  tally.first_loss_detail = 7;
  vs::apply_step_tally(orders, *u, tally, nullptr);
  EXPECT_NE(ports.dump().find("death_follow_up"), std::string::npos) << ports.dump();
  EXPECT_NE(ports.dump().find("death_outcome(#" + std::to_string(u->id) + " 1 7)"), std::string::npos)
      << ports.dump();
}

TEST_F(StepDeathTest, SweepErasesRemovedObjectsAndMovesTheVersion) {
  testsupport::lower_world_t lowers;
  auto a = lowers.add_lower(0x320, 1, 1);
  auto b = lowers.add_lower(0x320, 2, 1);
  auto c = lowers.add_lower(0x320, 3, 1);
  for (const auto& o : {a, b, c}) system->lowers.add(o);
  // The version is compared as a signed -1 but counts as unsigned. Adding one would wrap to 0, and
  // 0 is skipped, so the next version is 1.
  system->lowers.version = -1;  // 0xFFFFFFFF
  EXPECT_TRUE(vs::sweep_removed_lowers(*system).empty());
  EXPECT_EQ(system->lowers.version, -1) << "nothing removed: the version stays";
  // State 4 marks an object as removed. Only a and c get it, so b has to survive between two
  // erased neighbours.
  a->state = 4;
  c->state = 4;
  // This call sweeps the list itself and adds one order per erased object, in list order.
  vs::push_del_unit_actors(*system, orders);
  EXPECT_EQ(kinds(orders), (std::vector<std::string>{"del_unit_actor_t", "del_unit_actor_t"}));
  EXPECT_EQ(of_kind<va::del_unit_actor_t>(orders).at(0)->target, a->id);
  EXPECT_EQ(of_kind<va::del_unit_actor_t>(orders).at(1)->target, c->id);
  ASSERT_EQ(system->lowers.entries.size(), 1u);
  EXPECT_EQ(system->lowers.entries[0].object, b);
  EXPECT_EQ(system->lowers.version, 1) << "0xFFFFFFFF + 1 skips 0";
}

TEST_F(StepDeathTest, MassacreTakesFollowersBeforeLeaders) {
  auto factory = std::make_shared<vu::unit_factory_t>();
  vb::install_unit_factory(factory);
  // The table has to be unloaded so that the lookup of 0x300 below reads the file written next and
  // not rows loaded earlier.
  varune::info::unit_table().unload();
  write_data("btLevel.dat", testsupport::fld_table(12, {"i32:0", "at:8 i32:0"}));
  write_data("btUnit.dat", testsupport::fld_table(76, {"i32:0x300 at:12 i32:0 i32:1 at:44 f32:100 f32:0 f32:0 f32:0"}));
  // Makes a real enemy through the installed factory and lists it under its id, since the massacre
  // works on system->units.
  const auto enemy = [&](std::uint32_t type, std::int32_t x) {
    vu::object_init_t init =
        vu::unit_init_from_parameters(*system, varune::info::unit_table().find(0x300), x, 5, 4, type, nullptr);
    auto e = std::dynamic_pointer_cast<vu::unit_t>(vb::unit_factory().make_enemy(init, 1, 0));
    system->units[e->id] = e;
    return e;
  };
  // The leader is made first on purpose of the check: going through the enemies in order of
  // creation would kill it first, yet it has to come last.
  auto leader = enemy(vu::foe_boss, 1);
  auto first = enemy(vu::foe_class1, 3);
  auto second = enemy(vu::foe_class1, 5);
  auto player = put(vu::friend_player, 1, 1);
  const vs::order_list_t out = vs::massacre_enemies(*system);
  std::vector<varune::gameid::UNIT_ID> dead;
  for (auto* d : of_kind<va::dead_anime_t>(out)) {
    dead.push_back(d->target);
    EXPECT_EQ(d->delay, 0.0);
  }
  EXPECT_EQ(dead, (std::vector<varune::gameid::UNIT_ID>{first->id, second->id, leader->id}));
  EXPECT_EQ(system->units.size(), 1u);
  EXPECT_EQ(system->units.count(player->id), 1u);
  // The factory is installed for the whole program, so it is taken out again for the tests that
  // follow.
  vb::install_unit_factory(nullptr);
}

}  // namespace VARUNE_TEST_NS
