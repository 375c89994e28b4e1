// Summons, swaps and recalls of valets, companions joining and leaving
// between actions, and units parked off the floor.
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

#include "battle/act/orders.h"
#include "battle/floor_select.h"
#include "battle/logic/action_factory.h"
#include "battle/logic/actions/summon.h"
#include "battle/logic/arrivals.h"
#include "battle/logic/parked_units.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/npc_phase.h"
#include "battle/step/position_snapshot.h"
#include "battle/unit/hug.h"
#include "battle/unit/lower.h"
#include "battle/unit/valet.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/param_store.h"
#include "data/valets.h"
#include "stratum/floor.h"
#include "stratum/floor_build.h"
#include "tests/battle/logic/item_action_fixture.h"
#include "tests/battle/logic/rule_fixture.h"
#include "tests/support/ascii_floor.h"
#include "tests/support/rng_oracle.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
using varune::stratum::int_point_t;
namespace oracle = testsupport::oracle;

constexpr std::int32_t kPixie = 0x350;   // inherits (row flag 0x04 at byte 73)
constexpr std::int32_t kGolem = 0x351;   // plain
constexpr std::int32_t kSprite = 0x352;  // inherits
constexpr std::int32_t kImp = 0x353;     // plain
constexpr std::int32_t kSkill = 0x10000520;
// kFollower is the condition a valet holds after joining, kHug the one a dismissal has to end, and
// kMark the one that swaps and recalls put on the newcomer through p2.
constexpr std::int32_t kFollower = 0x2400002b;
constexpr std::int32_t kHug = 0x24000007;
constexpr std::int32_t kMark = 0x24000030;

// The weighted pick of the rules written out: u from two 31-bit words of
// the copy, x = u * total, the first entry whose weight >= x.
std::int32_t oracle_pick(std::uint32_t seed, const std::vector<std::pair<double, std::int32_t>>& entries) {
  // The seed is passed by value, so two words are drawn here without moving the caller's state.
  // The tests check separately that the stored state moves by a single step.
  const std::uint32_t a = oracle::xorshift32(seed), b = oracle::xorshift32(a);
  // Each word loses its lowest bit, and the second one becomes the high half: u = (a31 + b31 *
  // 2^31) / 2^62, which lies between 0 and 1.
  const double u = ((a >> 1) + (b >> 1) * 2147483648.0) / (2147483648.0 * 2147483648.0);
  double total = 0.0;
  for (const auto& e : entries) total += e.first;
  double x = u * total;
  for (const auto& e : entries) {
    // x shrinks by each weight passed over. With weights 3 and 5 and u = 0.5, x starts at 4; 3 is
    // too small, x becomes 1, and 5 >= 1 picks the second entry.
    if (e.first >= x) return e.second;
    x -= e.first;
  }
  // Reached only if rounding leaves x slightly above the last weight; the last entry is then
  // taken.
  return entries.back().second;
}

// The recall shuffle written out: for i = 1 .. n-1 a j in [0, i] by
// rejection over 31-bit words, swapped when it differs.
std::vector<std::int32_t> oracle_shuffle(std::uint32_t seed, std::vector<std::int32_t> ids) {
  std::uint32_t s = seed;
  for (std::size_t i = 1; i < ids.size(); ++i) {
    const std::uint64_t d = i + 1;
    for (;;) {
      // A rejected attempt starts again with an empty value, but s keeps running, so every retry
      // uses fresh words. For short lists one 31-bit word already covers i and the inner loop runs
      // once.
      std::uint64_t value = 0, range = 0;
      while (range < i) {
        s = oracle::xorshift32(s);
        value = value * 2147483648ull + (s >> 1);
        range = range * 2147483648ull + 0x7fffffffu;
      }
      // Rejects the values of the last, incomplete group so that every remainder is equally
      // likely. For d = 3 the range is 2147483647 and range / d is 715827882, so the two values
      // from 2147483646 up are drawn again. For d = 2 the second test holds and nothing is
      // rejected.
      if (value / d < range / d || range % d == i) {
        const std::size_t j = static_cast<std::size_t>(value % d);
        if (j != i) std::swap(ids[i], ids[j]);
        break;
      }
    }
  }
  return ids;
}

// Sets up a 9 by 9 open floor with the hero in the middle and four kinds of valet. Most tests
// build a skill row, run its action's hook through hook() and then check units, order parts and
// the generator state. The order is shared by all runs of one test, so its parts add up unless
// they are cleared.
class SummonTest : public ItemActionTest {
 protected:
  void SetUp() override {
    ItemActionTest::SetUp();
    std::map<std::int32_t, std::string> lines;
    // Every text begins with its own number, which lets the tests recognise a log by its text id.
    // The tags after it bring in the names that some checks search for.
    for (std::int32_t id : {88, 229, 233, 234, 236, 238, 243})
      lines[id] = std::to_string(id) + " <unit><item><str>";
    testsupport::load_battle_texts({{1, {{0x200, "Hero"}, {kPixie, "Pixie"}, {kGolem, "Golem"}, {kSprite, "Sprite"}, {kImp, "Imp"}}},
                                    {2, lines}});
    for (const auto& [id, name] : std::vector<std::pair<std::int32_t, const char*>>{
             {0x200, "Hero"}, {kPixie, "Pixie"}, {kGolem, "Golem"}, {kSprite, "Sprite"}, {kImp, "Imp"}})
      text.texts[{1, id, 0}] = varune::basic_string_t<char>(name);
    // Byte 8 of the rows after the first goes 0, 100, 300. The level triples used below fit these
    // steps: level 2 with 120 or 150, and level 3 with 300.
    write_data("btLevel.dat", testsupport::fld_table(12, {"i32:0", "at:8 i32:0", "at:8 i32:100", "at:8 i32:300"}));
    // 0x360 is the only valet of size 2, which the parking test needs.
    unit_rows({valet_row(kPixie, 0x04), valet_row(kGolem, 0), valet_row(kSprite, 0x04), valet_row(kImp, 0), valet_row(0x360, 0, 2)});
    condition_rows({condition_row(kFollower, 0, 0), condition_row(kHug, 0, 0), condition_row(kMark, 0, 0)});
    passive_rows({full_passive(kFollower, 90, 0, 0, 0, 0, 0, 0, 0), full_passive(kHug, 91, 0, 0, 0, 0, 0, 0, 0),
                  full_passive(kMark, 92, 0, 0, 0, 0, 0, 0, 0)});
    floor(std::vector<std::string>(9, "111111111"));
    hero_unit = unit(hero, vu::friend_player, 4, 4, 100.0, vu::unit_class_t::player);
    hero_c = combatant(hero_unit);
    // The list of relocated units belongs to the program and not to the system, so entries from an
    // earlier test have to be cleared.
    vb::step::reset_step_program_state();
  }
  void TearDown() override {
    // The parameter store is global as well; dropping it keeps this test's deliverable list away
    // from later tests.
    vd::set_param_store(nullptr);
    ItemActionTest::TearDown();
  }
  // Byte 73 carries the row flags, where 0x04 marks a valet that inherits levels and also counts
  // as a swap valet.
  static std::string valet_row(std::int32_t id, std::uint8_t b73, std::int32_t size = 1) {
    return "i32:" + std::to_string(id) + " at:12 i32:1 i32:" + std::to_string(size) + " at:73 u8:" +
           std::to_string(b73);
  }
  void floor(const std::vector<std::string>& rows) {
    // Replaces the whole floor, so a test can change to a smaller one midway. A failed ASSERT in
    // here leaves only this helper, and the calling test runs on.
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                       testsupport::ascii_floor(rows)));
  }
  // The skill's deliverable list (element 0).
  void deliverable(const std::string& list) {
    // An element maps weights to valet ids, as in "{3: a, 5: b}". One weight may also hold an
    // array of ids that share it evenly.
    const std::vector<std::uint8_t> params = ruletest::pack("{\"" + std::to_string(kSkill) + "\": {deliverable: [" + list + "]}}");
    write_data("btParam.dat", std::string(params.begin(), params.end()));
    // Clears the loaded store, so the next lookup works from the file just written and not from an
    // earlier list.
    vd::set_param_store(nullptr);
  }
  // A valet already on the floor, placed as a summon.
  std::shared_ptr<vu::unit_t> valet(std::int32_t id, int_point_t at) {
    return vl::create_summoned_unit(*system, id, 0, nullptr, at, 0);
  }
  // The parameters sit at bytes 32, 36 and 40, and their use depends on the kind. For kind 75, p1
  // is the valet id or -1 to draw one, p2 a condition and p3 the choice of message. For kind 71,
  // p1 is the highest number to recall and p2 a condition. Kind 12 takes its valet from the use's
  // tag instead.
  static skillinf_t row(std::int32_t kind, std::int32_t p1 = 0, std::int32_t p2 = 0, std::int32_t p3 = 0) {
    skillinf_t r = skill(kSkill, kind);
    varune::fld_detail::store_i32(r.bytes + 32, p1);
    varune::fld_detail::store_i32(r.bytes + 36, p2);
    varune::fld_detail::store_i32(r.bytes + 40, p3);
    return r;
  }
  // One hook run of the kind's action made by the factory.
  struct run_t {
    bool ok = false;
    std::vector<vu::unit_t*> targets;
    // These are the text ids of the whole shared order, not just of this run, so a second run in
    // one test also lists the earlier texts unless the suborders were cleared.
    std::vector<int> ids;
  };
  run_t hook(const skillinf_t& r, std::int32_t tag = 0) {
    vl::skill_use_t use(&r, tag, 0, nullptr, 0);
    std::unique_ptr<vl::action_t> made;
    vl::create_action(made, &order, hero_c.get(), &pool, &use, r, nullptr);
    // The hook is an optional interface of an action, so it is found by a cast. A missing one is
    // reported with ADD_FAILURE, because ASSERT macros cannot be used in a function that returns a
    // value.
    auto* before = dynamic_cast<vl::has_global_before_compute_t*>(made.get());
    run_t out;
    if (!before) {
      ADD_FAILURE() << "no before hook for kind " << r.effect_kind();
      return out;
    }
    // The hero goes in as the only target. A summon replaces the list with the new units, and a
    // refused one empties it, so the hero never shows up in the targets of those runs.
    vl::combatant_list_t targets{hero_c.get()};
    out.ok = before->global_before_compute(targets);
    for (vl::combatant_t* c : targets) out.targets.push_back(c->unit.get());
    out.ids = text_ids(order);
    // The action is kept because the tests pass actions.back() to dismiss_units when they clear
    // the floor.
    actions.push_back(std::move(made));
    return out;
  }
  // Clears the parts, targets and kept actions between cases. Other fields of the order, such as
  // the aim area, keep their values.
  void fresh_order() {
    order.suborders.clear();
    order.targets.clear();
    actions.clear();
  }
  std::vector<std::shared_ptr<vu::unit_t>> floor_valets() { return vl::listed_valets(*system, true); }
  // The larger of the two distances has to be exactly 1, so diagonal cells count and the cell
  // itself does not. Only the corner x0, y0 is looked at, which is enough for units of size 1.
  static bool adjacent(const vu::unit_t& u, int_point_t c) {
    const auto* a = u.area();
    return std::max(std::abs(a->x0 - c.x), std::abs(a->y0 - c.y)) == 1;
  }

  unit_row_t hero{0x200, 11};
  std::shared_ptr<testsupport::unit_double_t> hero_unit;
  std::unique_ptr<vl::combatant_t> hero_c;
  // Declared last and therefore destroyed first, before the combatant and the hero the actions
  // were made with.
  std::vector<std::unique_ptr<vl::action_t>> actions;
};

// --- summon_t ---

TEST_F(SummonTest, SummonReplacesThePartyAroundTheUser) {
  auto old = valet(kGolem, {1, 1});
  ASSERT_TRUE(old);
  // A holder of passive 131 is never listed, so never dismissed.
  auto keeper = unit(hero, vu::friend_valet, 7, 7, 20.0, vu::unit_class_t::valet);
  passive_rows({full_passive(0x700, 131, 0, 0, 0, 0, 0, 0, 0), full_passive(kFollower, 90, 0, 0, 0, 0, 0, 0, 0)});
  give(*keeper, passive_of_kind(131));
  system->enter_turn_order(keeper);
  // Kind 12 reads the valet to summon from the tag, which is why the row itself has no parameters.
  const run_t r = hook(row(12), kPixie);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.targets.size(), 1u) << "the use's targets are replaced by the new unit";
  auto* made = dynamic_cast<vu::valet_unit_t*>(r.targets[0]);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->valet_id, kPixie);
  EXPECT_TRUE(adjacent(*made, {4, 4})) << "placed around the user";
  ASSERT_TRUE(made->ai_controller);
  EXPECT_EQ(made->ai_controller->step_flags, (std::array<bool, 8>{true, true, true, true, false, false, false, true}));
  EXPECT_EQ(system->placed_valets[kPixie].lock().get(), made);
  // A life below 1 counts as gone. The old valet also has to leave units_by_id, which is checked
  // next.
  EXPECT_LT(old->life(), 1.0) << "the old valet was dismissed";
  EXPECT_EQ(system->units_by_id.count(old->id), 0u);
  EXPECT_GE(keeper->life(), 1.0) << "the passive-131 holder stays";
  // The dismissal (233) is logged before the arrival (88).
  EXPECT_EQ(r.ids, (std::vector<int>{233, 88}));
  const vb::act::rect_t area{made->area()->x0, made->area()->y0, made->area()->x1, made->area()->y1};
  EXPECT_EQ(order.aim_area, area);
  // The hold, the cockpit (row id, first level value, stored life, maximum
  // life, id, chain order, recalled) and the pending units.
  const vb::act::add_valet_cockpit_so* cockpit = nullptr;
  bool held = false;
  for (const auto& so : order.suborders) {
    if (auto* c = dynamic_cast<const vb::act::add_valet_cockpit_so*>(so.get())) cockpit = c;
    // The hold order owns the unit it refers to, so it is matched by object and not by id. Any
    // hold of the new unit among the parts is enough.
    if (auto* d = dynamic_cast<const vb::act::discard_object_t<3>*>(so.get())) held = held || d->object.get() == made;
  }
  EXPECT_TRUE(held);
  ASSERT_NE(cockpit, nullptr);
  EXPECT_EQ(cockpit->info_key, kPixie);
  EXPECT_EQ(cockpit->valet_value, made->dvalet_levels().level);
  EXPECT_EQ(cockpit->value_a, vd::valet_life(kPixie));
  EXPECT_LE(cockpit->value_a, made->max_life()) << "the starting life is stored, not the full-life mark";
  EXPECT_EQ(cockpit->value_b, made->max_life());
  EXPECT_EQ(cockpit->unit, made->id);
  EXPECT_EQ(cockpit->panel.value, made->chain_order);
  EXPECT_EQ(cockpit->panel.flag, 0);
  // The list holds weak pointers and new units go to its end, so the last one is locked and
  // compared.
  ASSERT_FALSE(vb::step::relocated_units().empty());
  EXPECT_EQ(vb::step::relocated_units().back().lock().get(), made);
}

TEST_F(SummonTest, TheSummonBlockRefusesSummonsButNotRecalls) {
  auto old = valet(kGolem, {1, 1});
  system->summon_block = true;
  const run_t plain = hook(row(12), kPixie);
  EXPECT_FALSE(plain.ok);
  EXPECT_TRUE(plain.targets.empty());
  EXPECT_EQ(plain.ids, std::vector<int>{236});
  EXPECT_NE(std::string(vl::summon_message(*old, 0, 0).c_str()).find("Golem"), std::string::npos);
  ASSERT_FALSE(order.suborders.empty());
  EXPECT_NE(dynamic_cast<const vb::act::show_log_t<5>*>(order.suborders.back().get()), nullptr) << "a mode-5 log";
  EXPECT_NE(log_lines(order).back().find("Pixie"), std::string::npos) << "names the unit that was to come";
  EXPECT_GE(old->life(), 1.0) << "nothing else changes";
  // Without this the next run would list 236 twice, since the ids are read from the whole order.
  order.suborders.clear();
  const run_t swap = hook(row(75, kSprite));
  EXPECT_FALSE(swap.ok);
  EXPECT_EQ(swap.ids, std::vector<int>{236});
  // r_summon does not look at the flag.
  order.suborders.clear();
  // A recall needs a valet that has a record but is not on the floor. This record provides one, so
  // a refusal could come only from the block.
  vd::dvalet_build(kImp, 1);
  EXPECT_TRUE(hook(row(71, 1)).ok);
}

// --- s_summon_t ---

TEST_F(SummonTest, SwapDismissesOnlySwapValetsWhileOneLives) {
  // With a swap valet on the floor, kind 75 turns into a plain dismissal. It returns true, brings
  // nobody, and removes only the valets with the swap flag, so the Golem stays.
  auto swapper = valet(kPixie, {1, 1});  // row flag 0x04: swap flag
  auto plain = valet(kGolem, {7, 1});
  ASSERT_TRUE(dynamic_cast<vu::valet_unit_t*>(swapper.get())->swap_flag);
  const run_t r = hook(row(75, kSprite));
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.targets.empty()) << "nothing summoned";
  EXPECT_LT(swapper->life(), 1.0);
  EXPECT_GE(plain->life(), 1.0);
  EXPECT_EQ(r.ids, std::vector<int>{233});
}

TEST_F(SummonTest, SwapPlacesOnTheFirstValetsCellWithItsMessage) {
  // Texts by mode: p3 = 0 names the replaced valet (238), p3 set uses 243;
  // without a valet on the floor the plain arrival (88) around the user.
  struct case_t {
    bool with_valet;
    std::int32_t p3;
    int text;
  };
  // The Golem has no swap flag, so its presence does not stop the summon as the case above does;
  // it is replaced and its cell is reused.
  for (const case_t c : {case_t{true, 0, 238}, case_t{true, 1, 243}, case_t{false, 0, 88}}) {
    SCOPED_TRACE(c.text);
    fresh_order();
    std::shared_ptr<vu::unit_t> old;
    if (c.with_valet) old = valet(kGolem, {1, 1});
    const run_t r = hook(row(75, kSprite, 0, c.p3));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.targets.size(), 1u);
    const vu::unit_t& made = *r.targets[0];
    if (c.with_valet) {
      EXPECT_EQ(made.area()->x0, 1) << "the old valet's cell";
      EXPECT_EQ(made.area()->y0, 1);
      EXPECT_LT(old->life(), 1.0);
      EXPECT_EQ(r.ids, std::vector<int>{c.text}) << "dismissed silently";
      // Text 238 or 243 names both valets in one line: the one that left here, and the one that
      // came in the check after the branch.
      EXPECT_NE(log_lines(order).back().find("Golem"), std::string::npos);
    } else {
      EXPECT_TRUE(adjacent(made, {4, 4}));
      EXPECT_EQ(r.ids, std::vector<int>{88});
    }
    EXPECT_NE(log_lines(order).back().find("Sprite"), std::string::npos);
    // The floor is emptied for the next case. The Sprite's row has the swap flag, so if it stayed,
    // the next run would only dismiss it. The final true keeps the dismissal out of the log.
    std::vector<std::shared_ptr<vu::unit_t>> gone = floor_valets();
    vl::dismiss_units(*actions.back(), gone, true);
  }
}

TEST_F(SummonTest, SwapDrawsFromTheDeliverableListWithACopy) {
  // The second element gives the Golem the largest weight of all, so a pick that mixed the
  // elements would soon show it.
  deliverable("{3: " + std::to_string(kPixie) + ", 5: " + std::to_string(kSprite) + "}, {9: " +
              std::to_string(kGolem) + "}");
  for (std::uint32_t seed : {1u, 0x12345678u, 0xCAFEBABEu, 77u}) {
    SCOPED_TRACE(seed);
    fresh_order();
    vl::summon_random_state() = seed;
    const std::int32_t expected = oracle_pick(seed, {{3, kPixie}, {5, kSprite}});
    // p1 = -1 asks for a draw from the deliverable list in place of a fixed valet.
    const run_t r = hook(row(75, -1));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.targets.size(), 1u);
    EXPECT_EQ(dynamic_cast<vu::valet_unit_t*>(r.targets[0])->valet_id, expected) << "element 0 only";
    // The pick draws two words from a copy, while the stored state advances by one. Both have to
    // hold, or later summons would no longer follow the expected sequence.
    EXPECT_EQ(vl::summon_random_state(), oracle::xorshift32(seed)) << "the stored state moves one step";
    if (seed == 1u) {
      // Traced for seed 1: 8193 >> 17 is 0 and changes nothing, then 8193 << 5 = 262176, and 8193
      // ^ 262176 = 270369.
      EXPECT_EQ(vl::summon_random_state(), 270369u) << "by hand: 1 ^ 1 << 13 = 8193, ^ >> 17 keeps it, ^ << 5";
    }
    // Both candidates carry the swap flag, so the one just summoned has to go, or the next seed
    // would run into the dismissal case.
    std::vector<std::shared_ptr<vu::unit_t>> gone = floor_valets();
    vl::dismiss_units(*actions.back(), gone, true);
  }
  // Without candidates nothing is drawn and nothing comes.
  deliverable("{}");
  vl::summon_random_state() = 5;
  EXPECT_FALSE(hook(row(75, -1)).ok);
  EXPECT_EQ(vl::summon_random_state(), 5u);
}

TEST_F(SummonTest, SwapAppliesItsConditionAndInheritsTheOldValetsLevels) {
  auto old = valet(kGolem, {1, 1});
  vd::dvalet_build(kGolem, 1);
  // The triple is level, highest level and experience. It goes on the Golem's record, and the
  // Sprite has to take it over because its row carries the inherit flag.
  vd::valet_rules_t::assign(*vd::dvalet_find(kGolem), 2, 3, 150);
  const run_t r = hook(row(75, kSprite, kMark));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.targets.size(), 1u);
  EXPECT_TRUE(r.targets[0]->find_int_record(kMark));
  const vd::valet_record_t* record = vd::dvalet_find_const(kSprite);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->level, 2) << "the source valet's triple";
  EXPECT_EQ(record->experience, 150);
}

// --- r_summon_t ---

TEST_F(SummonTest, RecallShufflesTheDismissedAndRecallsUpToP1) {
  // Present entries (rows with the companion flag) and valets on the floor
  // are not recallable.
  for (std::int32_t id : {kPixie, kGolem, kImp, 0x360}) vd::dvalet_build(id, 1);
  // Four records exist, but the Pixie is ruled out by its row flag and 0x360 by standing on the
  // floor. That leaves the Golem and the Imp, so p1 = 3 can bring only two.
  auto present = valet(0x360, {1, 1});
  const std::uint32_t seed = 0x9E3779B9u;
  vl::summon_random_state() = seed;
  // The flag is global, so it is cleared first; otherwise the later check could pass on a value
  // left from elsewhere.
  vl::recall_flag() = false;
  const run_t r = hook(row(71, 3, kMark, 7));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.targets.size(), 2u) << "two recallable ids";
  const std::vector<std::int32_t> shuffled = oracle_shuffle(seed, {kGolem, kImp});
  // The shuffled list is used up from its end, so the first unit to arrive is the last id of the
  // shuffle.
  EXPECT_EQ(dynamic_cast<vu::valet_unit_t*>(r.targets[0])->valet_id, shuffled[1]) << "taken from the back";
  EXPECT_EQ(dynamic_cast<vu::valet_unit_t*>(r.targets[1])->valet_id, shuffled[0]);
  for (vu::unit_t* u : r.targets) {
    EXPECT_TRUE(dynamic_cast<vu::valet_unit_t*>(u)->recalled);
    EXPECT_TRUE(u->find_int_record(kMark));
  }
  EXPECT_TRUE(vl::recall_flag());
  EXPECT_TRUE(varune::battle::dungeon_recall_flag_for_change()) << "the flag the calls read and clear";
  // As with the swap, the shuffle works on a copy and the stored state moves one step, however
  // many words were drawn.
  EXPECT_EQ(vl::summon_random_state(), oracle::xorshift32(seed));
  EXPECT_EQ(r.ids, (std::vector<int>{88, 88}));
  // Nothing left to recall: false, but the generator still moves.
  fresh_order();
  // Both candidates are on the floor now. A recall that finds nobody still moves the state, unlike
  // a swap with an empty list, which leaves it alone.
  const std::uint32_t before = vl::summon_random_state();
  EXPECT_FALSE(hook(row(71, 3)).ok);
  EXPECT_EQ(vl::summon_random_state(), oracle::xorshift32(before));
}

TEST_F(SummonTest, TheRecallShuffleMatchesTheRejectionRule) {
  // Longer lists exercise every swap position.
  std::vector<std::int32_t> ids;
  // Nine ids give steps from i = 1 to 8, so divisors 2 to 9 are all tried.
  for (std::int32_t i = 0; i < 9; ++i) ids.push_back(0x400 + i);
  for (std::uint32_t seed : {1u, 2u, 0xDEADBEEFu}) {
    // The shuffle works on its own copy of the seed, so the written-out version starts from the
    // same value.
    std::uint32_t state = seed;
    std::vector<std::int32_t> mine = ids;
    varune::shuffle_xs32(state, mine.begin(), mine.end());
    EXPECT_EQ(mine, oracle_shuffle(seed, ids)) << seed;
  }
}

// --- dismissal ---

TEST_F(SummonTest, DismissalSkipsOutcomeOneAndEmptiesTheList) {
  auto a = valet(kPixie, {1, 1});
  auto b = valet(kGolem, {7, 1});
  // The action is built directly, without a skill use or row, because dismiss_units only needs the
  // order behind it.
  vl::summon_t action(&order, hero_c.get(), &pool, nullptr, nullptr, nullptr);
  // An outcome of 1 recorded for a unit shields it from the dismissal. Only a has such an entry,
  // so b is the one to go.
  order.targets.emplace_back(*a);
  order.targets.back().outcome = 1;
  // b is in a hug: its hug condition goes (the fixture's texts have no
  // line for its end, so the change adds no part here).
  b->add_condition(*varune::info::condition_table().find(kHug), 5);
  b->hug = std::make_shared<vu::hug_t>();
  ports.log.clear();
  // The null entry in the middle has to be passed over.
  std::vector<std::shared_ptr<vu::unit_t>> list{a, nullptr, b};
  vl::dismiss_units(action, list, false);
  EXPECT_FALSE(b->find_int_record(kHug));
  EXPECT_GE(a->life(), 1.0) << "outcome 1 keeps its unit";
  EXPECT_EQ(list[0], a);
  EXPECT_LT(b->life(), 1.0);
  // Dismissed entries are set to null in place and the list keeps its length, so positions still
  // match for the caller. The unit that was kept stays in its slot.
  EXPECT_EQ(list[2], nullptr);
  EXPECT_EQ(system->units_by_id.count(b->id), 0u);
  // The dismissed unit gets a target entry of its own behind the one for a, with outcome 2 and a
  // removal count of 3.
  ASSERT_EQ(order.targets.size(), 2u);
  EXPECT_EQ(order.targets[1].outcome, 2);
  EXPECT_EQ(order.targets[1].removal_count, 3);
  EXPECT_EQ(text_ids(order), std::vector<int>{233});
}

TEST_F(SummonTest, EnemyDepartureLeavesTheValetsAlone) {
  auto v = valet(kPixie, {1, 1});
  auto e = real_enemy(0x351, 6, 6);
  ASSERT_TRUE(e);
  // The enemy is listed by hand so that its removal from units_by_id can be seen afterwards.
  system->units_by_id[e->id] = e;
  // A value in this pointer means the floor is dark. The departure resets it, and the closing
  // check relies on that.
  system->floor_state.dkfh = std::make_unique<float>(0.5f);
  vb::act::order_list_t orders;
  EXPECT_TRUE(vl::enemy_departure(orders, *e, nullptr));
  EXPECT_LT(e->life(), 1.0);
  EXPECT_EQ(system->units_by_id.count(e->id), 0u);
  EXPECT_GE(v->life(), 1.0);
  std::vector<std::string> kinds;
  for (const auto& o : orders) {
    // The first three characters of a log are its text number, so the list below shows texts and
    // effects in the order they were appended.
    if (auto* log = dynamic_cast<const vb::act::log_t*>(o.get())) kinds.push_back(std::string(log->text.c_str()).substr(0, 3));
    if (auto* s = dynamic_cast<const vb::act::singly_od*>(o.get())) {
      kinds.push_back("singly " + std::to_string(s->effect_id));
      EXPECT_EQ(s->effect_unit, e->id);
      EXPECT_EQ(s->rect, s->rect_b);
    }
    if (dynamic_cast<const vb::act::dead_to_hide_t*>(o.get())) kinds.push_back("body");
    if (dynamic_cast<const vb::act::show_dark_t*>(o.get())) kinds.push_back("dark");
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"234", "singly 31", "body", "dark"}));
  EXPECT_FALSE(system->floor_state.dkfh) << "the darkness lifted";
}

// A departure and a dismissal in one step lift the darkness once; without
// darkness neither appends a darkness order.
TEST_F(SummonTest, OneLiftOfTheDarknessForADepartureAndADismissal) {
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark floor" : "no darkness");
    // The units of the first pass are removed, since the second pass puts its own on the same
    // cells.
    system->units.clear();
    auto v = valet(kPixie, {1, 1});
    auto e = real_enemy(0x351, 6, 6);
    ASSERT_TRUE(v && e);
    system->units_by_id[e->id] = e;
    if (dark) system->floor_state.dkfh = std::make_unique<float>(0.5f);
    vb::act::order_list_t orders;
    // The departure comes first and lifts the darkness if there is any. The dismissal then finds
    // none, so even the dark case ends with one lift order.
    vl::enemy_departure(orders, *e, nullptr);
    vl::dismiss_unit(*v, orders);
    const auto lifts = std::count_if(orders.begin(), orders.end(), [](const auto& o) {
      return dynamic_cast<const vb::act::show_dark_t*>(o.get()) != nullptr;
    });
    EXPECT_EQ(lifts, dark ? 1 : 0);
  }
}

// --- joining between actions ---

TEST_F(SummonTest, JoinDrawsWithACopyOfTheJoinGenerator) {
  const std::string key = std::to_string(kSkill);
  deliverable("{2: " + std::to_string(kPixie) + ", 6: " + std::to_string(kSprite) + "}");
  // The only candidate is the request's own extra id: nobody comes.
  deliverable("{4: " + std::to_string(kPixie) + "}");
  vl::join_random_state() = 99;
  vb::act::order_list_t orders;
  // The request holds the preferred cell, the triple of level, highest level and experience, an id
  // that must not be drawn, and the skill whose list is used.
  vl::join_request_t request{{1, 1}, {2, 2, 120}, kPixie, kSkill};
  EXPECT_EQ(vl::join_pending_valet(*system, orders, request, nullptr), nullptr);
  EXPECT_TRUE(orders.empty());
  // With its only candidate excluded the join draws nothing, so the stored state must not move.
  EXPECT_EQ(vl::join_random_state(), 99u);

  deliverable("{2: " + std::to_string(kPixie) + ", 6: " + std::to_string(kSprite) + ", 1: " +
              std::to_string(kGolem) + "}");
  const std::uint32_t seed = 0x2545F491u;
  vl::join_random_state() = seed;
  // Now the Golem is the excluded id. Its weight of 1 must not count, so the expected pick is made
  // over 2 + 6 = 8 and not over 9.
  request.extra_id = kGolem;
  const auto made = vl::join_pending_valet(*system, orders, request, nullptr);
  ASSERT_TRUE(made);
  const std::int32_t expected = oracle_pick(seed, {{2, kPixie}, {6, kSprite}});
  EXPECT_EQ(dynamic_cast<vu::valet_unit_t*>(made.get())->valet_id, expected);
  EXPECT_EQ(vl::join_random_state(), oracle::xorshift32(seed));
  EXPECT_EQ(made->area()->x0, 1) << "the preferred cell";
  EXPECT_TRUE(made->find_int_record(kFollower));
  // The inherit flag copies the triple.
  const vd::valet_record_t* record = vd::dvalet_find_const(expected);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->level, 2);
  EXPECT_EQ(record->experience, 120);
  // discard_t, singly_od 35, add_valet_cockpit_t, log.
  ASSERT_EQ(orders.size(), 4u);
  EXPECT_NE(dynamic_cast<const vb::act::discard_t*>(orders[0].get()), nullptr);
  auto* singly = dynamic_cast<const vb::act::singly_od*>(orders[1].get());
  ASSERT_NE(singly, nullptr);
  EXPECT_EQ(singly->effect_id, 35);
  auto* cockpit = dynamic_cast<const vb::act::add_valet_cockpit_t*>(orders[2].get());
  ASSERT_NE(cockpit, nullptr);
  EXPECT_EQ(cockpit->valet_unit, made->id);
  EXPECT_NE(dynamic_cast<const vb::act::log_t*>(orders[3].get()), nullptr);
}

// The join generator is derived with the dungeon record: joins between two
// companions of equal weight share out evenly instead of always the same.
TEST_F(SummonTest, JoinsFromAFreshRecordShareOutEvenly) {
  // One weight shared by two ids, so each of them should be drawn half of the time.
  deliverable("{3: [" + std::to_string(kPixie) + ", " + std::to_string(kSprite) + "]}");
  // Zero is a fixed point of xorshift: a state of 0 would stay 0 and draw the same valet every
  // time.
  EXPECT_NE(vl::join_random_state(), 0u);
  std::map<std::int32_t, int> picks;
  for (int i = 0; i < 1000; ++i) {
    vb::act::order_list_t orders;
    const vl::join_request_t request{{1, 1}, {2, 2, 120}, 0, kSkill};
    const auto made = vl::join_pending_valet(*system, orders, request, nullptr);
    ASSERT_TRUE(made) << i;
    ++picks[dynamic_cast<vu::valet_unit_t*>(made.get())->valet_id];
    // The unit is taken off the floor again, so that a thousand joins do not fill it up and each
    // round starts alike.
    system->units.erase(made->id);
  }
  ASSERT_EQ(picks.size(), 2u);
  for (const auto& [id, n] : picks) {
    // For 1000 even draws the standard deviation is about 16, so a band of 100 around 500 is more
    // than six deviations wide and chance alone will hardly leave it.
    EXPECT_GE(n, 400) << std::hex << id;
    EXPECT_LE(n, 600) << std::hex << id;
  }
}

TEST_F(SummonTest, JoinIntoACurrentOrderAndWithoutTheInheritFlag) {
  deliverable("{1: " + std::to_string(kGolem) + "}");
  vd::dvalet_build(kGolem, 1);
  // A copy of the record, not a reference: through a reference the comparison after the join would
  // look at the same object twice and always agree.
  const vd::valet_record_t kept = *vd::dvalet_find_const(kGolem);
  vb::act::order_list_t orders;
  const vl::join_request_t request{{2, 2}, {3, 3, 300}, 0, kSkill};
  // With a current order given, the same four steps as in a free join are added to it as parts and
  // the list stays empty.
  const auto made = vl::join_pending_valet(*system, orders, request, &order);
  ASSERT_TRUE(made);
  EXPECT_TRUE(orders.empty()) << "the orders became parts of the current order";
  ASSERT_EQ(order.suborders.size(), 4u);
  EXPECT_NE(dynamic_cast<const vb::act::discard_object_t<3>*>(order.suborders[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<const vb::act::singly_so*>(order.suborders[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<const vb::act::add_valet_cockpit_so*>(order.suborders[2].get()), nullptr);
  EXPECT_EQ(text_ids(order), std::vector<int>{88});
  EXPECT_EQ(vd::dvalet_find_const(kGolem)->level, kept.level) << "no inherit flag: the record it had";
  EXPECT_EQ(vd::dvalet_find_const(kGolem)->experience, kept.experience);
  // The two refusals differ: -1 for a valet whose row lacks the inherit flag, and 0 for an id
  // without a row.
  EXPECT_EQ(vl::inherit_valet_state(kGolem, {3, 3, 300}), -1);
  EXPECT_EQ(vl::inherit_valet_state(0x9999, {3, 3, 300}), 0) << "no row, no record";
}

// The NPC phase takes a parked summon out first: the unit that comes
// becomes the current actor, while the decision stays the original unit's.
TEST_F(SummonTest, AParkedSummonThatFindsAUnitTakesTheActorsPlace) {
  deliverable("{1: " + std::to_string(kGolem) + "}");
  auto foe = unit(hero, vu::foe_class1, 8, 8, 20.0, vu::unit_class_t::enemy);
  std::vector<varune::gameid::UNIT_ID> decided;
  ports.ai->decide = [&](vb::act::order_list_t&, vu::unit_t& u, std::int32_t, std::int32_t, bool, bool, bool) {
    decided.push_back(u.id);
    return 1;
  };
  vd::dungeon_t& d = vd::dungeon_store_t::body_for_change(vd::dungeon_store());
  // {x0, y0, dir, level, highest, experience, race, skill}
  d.level_state = std::array<std::int32_t, 8>{2, 2, 4, 3, 3, 300, 0, kSkill};
  vb::act::order_list_t orders;
  vb::step::step_block_t block;
  block.system = system.get();
  block.orders = &orders;
  block.player = hero_unit;
  // The snapshot is taken once the enemy stands on the floor and before the phase runs, so it
  // shows the positions from before the newcomer arrives.
  block.snapshot = vb::step::take_position_snapshot(*system);
  vb::step::npc_action_phase(block, foe, 0, 1, true, 1);
  EXPECT_FALSE(vd::dungeon_store_t::body(vd::dungeon_store()).level_state.has_value());
  ASSERT_TRUE(block.current);
  ASSERT_NE(block.current, foe);
  const auto* made = dynamic_cast<const vu::valet_unit_t*>(block.current.get());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->valet_id, kGolem);
  EXPECT_EQ(block.current->area()->x0, 2) << "the parked cell";
  EXPECT_EQ(decided, std::vector<varune::gameid::UNIT_ID>{foe->id});
  EXPECT_EQ(block.last_actor, block.current) << "the action counts for the unit that came";
  // The enemy's own id is still marked as acted, even though the last actor is the unit that came.
  EXPECT_TRUE(block.acted.count(foe->id));
  std::size_t cockpits = 0;
  // Only entries for the new valet are counted. Exactly one is allowed, or the companion would be
  // shown twice.
  for (const auto& o : orders)
    if (auto* c = dynamic_cast<const vb::act::add_valet_cockpit_t*>(o.get()); c && c->valet_unit == made->id) ++cockpits;
  EXPECT_EQ(cockpits, 1u);
}

TEST_F(SummonTest, DismissalListReleasesAHugAndLogsItFirst) {
  auto v = valet(kPixie, {1, 1});
  ASSERT_TRUE(v);
  v->add_condition(*varune::info::condition_table().find(kHug), 5);
  v->add_condition(*varune::info::condition_table().find(kMark), 5);
  v->hug = std::make_shared<vu::hug_t>();
  ASSERT_TRUE(v->find_int_record(kHug));
  vb::act::order_list_t orders;
  // A null entry in the list is skipped here too.
  vl::dismiss_unit_list({nullptr, v}, orders);
  EXPECT_FALSE(v->find_int_record(kHug));
  EXPECT_LT(v->life(), 1.0);
  std::vector<std::string> kinds;
  for (const auto& o : orders) {
    if (dynamic_cast<const vb::act::actor_condition_t*>(o.get())) kinds.push_back("conditions");
    if (auto* log = dynamic_cast<const vb::act::log_t*>(o.get())) kinds.push_back(std::string(log->text.c_str()).substr(0, 3));
    if (auto* s = dynamic_cast<const vb::act::singly_od*>(o.get())) kinds.push_back("singly " + std::to_string(s->effect_id));
    if (dynamic_cast<const vb::act::dead_to_hide_t*>(o.get())) kinds.push_back("body");
    if (dynamic_cast<const vb::act::show_dark_t*>(o.get())) kinds.push_back("dark");
  }
  // No darkness on the floor: nothing to lift.
  EXPECT_EQ(kinds, (std::vector<std::string>{"229", "conditions", "233", "singly 31", "body"}));
}

// --- parked units ---

class ParkedUnitTest : public SummonTest {
 protected:
  // Builds the reservation that goes with a parked unit: its id and, in third and fourth, the cell
  // it left. return_parked_unit and cancel_parked_unit read the way back from it.
  vd::reserve_t<3> record(const vu::unit_t& u, int_point_t left) {
    vd::reserve_t<3> r;
    r.id = u.id;
    r.third = left.x;
    r.fourth = left.y;
    return r;
  }
};

TEST_F(ParkedUnitTest, ParkingKeepsTheSize) {
  auto big = valet(0x360, {5, 5});
  ASSERT_TRUE(big);
  // The order's user has to be this unit, since parking also moves the user's target rectangle.
  order.user = vb::act::user_t(*big);
  vl::park_unit(order, big);
  // A parked unit stands at (-100, -100) and keeps its size: an edge of 2 gives the far corner
  // -100 + 2 = -98.
  EXPECT_EQ(*big->area(), (vu::area_t{-100, -100, -98, -98}));
  EXPECT_TRUE(vl::is_parked(*big));
  EXPECT_EQ(order.user.to, (vb::act::rect_t{-100, -100, -98, -98}));
}

TEST_F(ParkedUnitTest, ReturnSearchesTheSpiralTurnedTowardsTheAim) {
  auto v = valet(kPixie, {2, 4});
  v->dir = 0;
  // The cell is recorded before parking, because parking overwrites the area.
  const vd::reserve_t<3> r = record(*v, {2, 4});
  vl::park_unit(order, v);
  // The aim's centre (4, 4) is straight east of the cell it left, and the
  // hero stands on it: spiral index 1 turned east is (5, 4).
  const vu::area_t aim{4, 4, 5, 5};
  const vl::returned_t back = vl::return_parked_unit(r, *system, *v, aim);
  EXPECT_TRUE(back.moved);
  EXPECT_EQ(*v->area(), (vu::area_t{5, 4, 6, 5}));
  EXPECT_TRUE(back.turned);
  EXPECT_EQ(v->dir, 2) << "the search direction (centres differ on one axis only)";
  // Without an aim and nowhere free, the unit goes to the point itself.
  floor({"111"});
  auto w = valet(kGolem, {1, 0});
  w->dir = 4;
  const vd::reserve_t<3> r2 = record(*w, {0, 0});
  vl::park_unit(order, w);
  auto blocker = put(vu::foe_class1, 0, 0);
  auto blocker2 = put(vu::foe_class1, 1, 0);
  auto blocker3 = put(vu::foe_class1, 2, 0);
  const vl::returned_t forced = vl::return_parked_unit(r2, *system, *w, std::nullopt);
  EXPECT_TRUE(forced.moved);
  // Without an aim there is no direction to turn to, so the unit keeps the one it had.
  EXPECT_FALSE(forced.turned);
  EXPECT_EQ(*w->area(), (vu::area_t{0, 0, 1, 1}));
  // A unit that is not parked does not move.
  EXPECT_FALSE(vl::return_parked_unit(r2, *system, *w, std::nullopt).moved);
}

TEST_F(ParkedUnitTest, CancelWithTheAimOnTheNewAreaDoesNotTurn) {
  auto v = valet(kPixie, {6, 6});
  v->dir = 3;
  const vd::reserve_t<3> r = record(*v, {6, 6});
  // cancel_parked_unit gets only the reservation and the order, so the order has to carry the
  // system.
  order.system = system.get();
  vl::park_unit(order, v);
  // The aimed cell is free, so the unit lands on it. Its new area then equals the aim, no
  // direction lies between the two, and neither the unit nor the order is turned.
  order.aim_area = {1, 1, 2, 2};
  order.user_direction = 8;
  vl::cancel_parked_unit(r, order);
  EXPECT_EQ(*v->area(), (vu::area_t{1, 1, 2, 2}));
  EXPECT_EQ(v->dir, 3);
  EXPECT_EQ(order.user.to, (vb::act::rect_t{1, 1, 2, 2}));
  EXPECT_EQ(order.user_direction, 8) << "not turned";
  // An order without an aim (unset area) brings the unit back where it left.
  vl::park_unit(order, v);
  order.aim_area = {};
  vl::cancel_parked_unit(r, order);
  EXPECT_EQ(*v->area(), (vu::area_t{6, 6, 7, 7}));
}

TEST_F(ParkedUnitTest, BringBackOrdersAsOrdersOrAsPartsOfTheCurrentOrder) {
  auto v = valet(kPixie, {6, 6});
  const vd::reserve_t<3> r = record(*v, {6, 6});
  vl::park_unit(order, v);
  vb::act::order_list_t orders;
  // With no current order the move stands alone: its unit field is 0, and only moved_unit names
  // the one brought back.
  vl::bring_back_parked_unit(r, {orders, nullptr}, *system, v);
  ASSERT_EQ(orders.size(), 1u) << "the other unit is the one brought back: nothing more";
  auto* move = dynamic_cast<const vb::act::imm_move_t*>(orders[0].get());
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->moved_unit, v->id);
  EXPECT_EQ(move->to, (vb::act::point_t{6, 6}));
  EXPECT_EQ(move->unit, 0);
  // Into the current order's chain.
  vl::park_unit(order, v);
  orders.clear();
  // With a current order given, the new order still goes to the list but is tied to that order's
  // user, so the hero's id is expected in its unit field.
  order.user.object_id = hero_unit->id;
  vl::bring_back_parked_unit(r, {orders, &order}, *system, nullptr);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(dynamic_cast<const vb::act::toppable_t*>(orders[0].get())->unit, hero_unit->id);
}

TEST_F(ParkedUnitTest, RemovingObjectsOfARowRaisesTheVersionPastZero) {
  const auto* trap_row = varune::info::unit_table().find(kGolem);
  auto add = [&](const varune::info::unitinf_t* r, std::int32_t x) {
    vu::object_init_t init;
    init.system = system.get();
    // The id is built from x, so the expected ids below can be read off the cells: x = 1 gives
    // 0x20000101.
    init.id = 0x20000100 + x;
    init.row = r;
    init.x = x;
    init.z = 0;
    auto object = vu::make_lower(init);
    system->lowers.add(object);
    return object;
  };
  add(trap_row, 1);
  add(varune::info::unit_table().find(kPixie), 2);
  add(trap_row, 3);
  // An entry without an object is cleared away in the same pass. Of the four entries only the
  // Pixie's is left.
  system->lowers.entries.push_back({0xFFFFFFFFu, nullptr});
  system->lowers.version = -1;
  const vl::removed_objects_t removed = vl::remove_floor_objects_of_row(*system, kGolem);
  EXPECT_TRUE(removed.removed);
  EXPECT_EQ(removed.ids, (std::vector<varune::gameid::UNIT_ID>{0x20000101, 0x20000103}));
  EXPECT_EQ(system->lowers.version, 1) << "-1 is followed by 1";
  ASSERT_EQ(system->lowers.entries.size(), 1u);
  // Erasing empty entries alone keeps the version.
  system->lowers.entries.push_back({0xFFFFFFFFu, nullptr});
  // Nothing of this row is on the floor any more. The empty entry still goes, but the call reports
  // no removal, so the version stays at 1.
  const vl::removed_objects_t none = vl::remove_floor_objects_of_row(*system, kGolem);
  EXPECT_FALSE(none.removed);
  EXPECT_EQ(system->lowers.entries.size(), 1u);
  EXPECT_EQ(system->lowers.version, 1);
  // The ordered form: one del_unit_actor_t per object.
  add(trap_row, 4);
  vd::reserve_t<2> reservation;
  // In this kind of reservation, third holds the row id of the objects to remove, not a cell as in
  // the one for parked units.
  reservation.third = kGolem;
  vb::act::order_list_t orders;
  vl::remove_floor_objects_ordered(reservation, {orders, nullptr}, *system);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(dynamic_cast<const vb::act::del_unit_actor_t*>(orders[0].get())->target, 0x20000104);
}

}  // namespace VARUNE_TEST_NS
