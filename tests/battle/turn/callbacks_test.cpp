// The callbacks handed to passive walks, item walks and floor-object walks,
// and the first-match searches over the unit map.
#include <cmath>
#include <limits>

#include "battle/unit/controllers.h"
#include "battle/ports/ai.h"
#include "battle/turn/object_callbacks.h"
#include "battle/step/passive_callbacks.h"
#include "data/item_slot.h"
#include "stratum/grid.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/lower_world.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace vs = varune::battle::step;
namespace vi = varune::info;

// The smallest int32 marks an ivalue that is not set. filtered_factor_bounds lets such a row match
// whatever the key.
constexpr std::int32_t kUnset = std::numeric_limits<std::int32_t>::min();

// A passive row in memory: kind, ivalue[0..3], rvalue[0..2].
vi::passiveinf_t prow(std::int32_t kind, std::int32_t a, std::int32_t b = 0, std::int32_t c = 0, std::int32_t d = 0,
                      float x = 0.0f, float y = 0.0f, float z = 0.0f) {
  // The record is zeroed, then filled at fixed byte offsets: the kind at 12, the four ivalues at
  // 16 to 28, the three rvalues at 32 to 40. For example prow(3, id, 0, 0, 0, 0.25f) puts id at 16
  // and 0.25 at 32. The row's own id stays 0.
  vi::passiveinf_t r{};
  varune::fld_detail::store_i32(r.bytes + 12, kind);
  const std::int32_t iv[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) varune::fld_detail::store_i32(r.bytes + 16 + 4 * i, iv[i]);
  const float rv[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) varune::fld_detail::store_f32(r.bytes + 32 + 4 * i, rv[i]);
  return r;
}

// A walk as the visitors run it: stops at the first true answer.
bool walk(const std::vector<vi::passiveinf_t>& rows, const vs::passive_callback_t& cb) {
  // Rows are passed by reference because some callbacks keep or report a record's address, which
  // the tests compare with &rows[i]. The kind is not compared here, so a test must pass rows of
  // the kind its callback expects.
  for (const auto& r : rows)
    if (cb(r)) return true;
  return false;
}

class CallbackTest : public ActionTest {};

TEST_F(CallbackTest, Kind3AddsAndStopsAtOne) {
  auto target = put(0x100, 1, 1);
  const std::int32_t id = target->current_row->id();
  double total = 0.0;
  // The sum runs 0.25, then 1.25 after the 0x999 row is passed over. Reaching the last row would
  // have made it 1.75.
  const bool stopped = walk({prow(3, id, 0, 0, 0, 0.25f), prow(3, 0x999, 0, 0, 0, 5.0f), prow(3, id, 0, 0, 0, 1.0f),
                             prow(3, id, 0, 0, 0, 0.5f)},
                            vs::weighted_sum_by_kind(*target, 0, total));
  EXPECT_TRUE(stopped);
  EXPECT_DOUBLE_EQ(total, 1.25) << "another kind's row is skipped; the 1.0 row adds and stops";
  double second = 0.0;
  // The second argument picks the rvalue: index 1 reads 0.75 and ignores the 0.0 in rvalue[0]. The
  // total stays below 1, so the walk runs to its end and answers false.
  EXPECT_FALSE(walk({prow(3, id, 0, 0, 0, 0.0f, 0.75f)}, vs::weighted_sum_by_kind(*target, 1, second)));
  EXPECT_DOUBLE_EQ(second, 0.75);
}

TEST_F(CallbackTest, Kinds6And7ZeroRaisesOnlyThePositiveBound) {
  struct case_t {
    float v;
    double negative, positive;
  };
  // Starting from 0.5 and -0.5: 0.0 lifts the positive bound to 0.0 and leaves the negative one,
  // -0.25 lowers the negative bound alone, and 0.75 raises the positive bound alone.
  for (const case_t c : {case_t{0.0f, 0.5, 0.0}, case_t{-0.25f, -0.25, -0.5}, case_t{0.75f, 0.5, 0.75}}) {
    SCOPED_TRACE(c.v);
    vs::factor_bounds_t b{0.5, -0.5};  // set apart so that any change shows
    walk({prow(7, 0, 0, 0, 0, 0.0f, c.v)}, vs::factor_bounds(b));
    EXPECT_EQ(b.negative, c.negative);
    EXPECT_EQ(b.positive, c.positive);
  }
  // Kind 6: ivalue[0] 1 needs flag bit 0, 3 needs bit 1, others never;
  // ivalue[1] unset or the key.
  vs::factor_bounds_t b{0.0, 0.0};
  // With key 7 and flags 0x01 only the first row counts. The second needs bit 1, the third has an
  // ivalue[0] that is never accepted, and the fourth names key 8. The larger factors sit in the
  // refused rows, so a wrong match would show.
  walk({prow(6, 1, kUnset, 0, 0, 0, 0.5f), prow(6, 3, 7, 0, 0, 0, 0.75f), prow(6, 2, kUnset, 0, 0, 0, 0.9f),
        prow(6, 1, 8, 0, 0, 0, 0.95f)},
       vs::filtered_factor_bounds(7, 0x01, b));
  EXPECT_EQ(b.positive, 0.5);
  // The same bounds go in again, so 0.75 has to beat the 0.5 already there.
  walk({prow(6, 3, 7, 0, 0, 0, 0.75f)}, vs::filtered_factor_bounds(7, 0x02, b));
  EXPECT_EQ(b.positive, 0.75);
}

TEST_F(CallbackTest, Kind19ZeroAddsNothingAndOneAddsWithoutADraw) {
  varune::xorshift64_t source{0x0139408DCBBF7A44ull};
  const vs::percentage_rule_t rule{false, false, 0, 200.0};
  double total = 0.0;
  walk({prow(19, 0, 10, 0, 0, 0.0f), prow(19, 0, 20, 0, 0, 1.0f), prow(19, 5, 40, 0, 0, 1.0f)},
       vs::chance_percentage(rule, source, total));
  // 20 percent of the base 200 is 40. The row with chance 0.0 would have added 20 and the keyed
  // one 80.
  EXPECT_DOUBLE_EQ(total, 40.0) << "only the 1.0 row; the keyed one is refused";
  // Chances of 0.0 and 1.0 are settled without touching the generator. That matters to whoever
  // shares the source, since one extra draw would shift the later results.
  EXPECT_EQ(source.x, 0x0139408DCBBF7A44ull) << "no draw";
  // A chance below 1 draws: 0.6804 against 0.7 adds, scaled by ivalue[2].
  const vs::percentage_rule_t scaled{true, true, 0, 100.0};
  double t2 = 0.0;
  // ivalue[2] is a percentage on the chance: 1.0 times 70 / 100 gives 0.7. The draw of 0.6804 is
  // below it, so 10 percent of 100 is added. Under this rule the row with ivalue[0] 5 is accepted.
  walk({prow(19, 5, 10, 70, 0, 1.0f)}, vs::chance_percentage(scaled, source, t2));
  EXPECT_DOUBLE_EQ(t2, 10.0);
  EXPECT_NE(source.x, 0x0139408DCBBF7A44ull);
}

TEST_F(CallbackTest, Kind121UnsetCountsAsZeroAndFindsInfoIdZero) {
  bool flag = false;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The 9s cannot match id 0, so the match has to come from a field that holds the unset integer
  // or NaN.
  EXPECT_TRUE(walk({prow(121, 4, kUnset, 9, 9, nan, nan, nan)}, vs::id_match(4, 0, flag)));
  EXPECT_TRUE(flag);
  bool by_real = false;
  // 7.9 truncates to 7 and matches. The row also holds 1e20 and NaN, which have no int32 value; a
  // plain cast of them is undefined in C++.
  EXPECT_TRUE(walk({prow(121, 4, 1, 2, 3, 7.9f, 1e20f, nan)}, vs::id_match(4, 7, by_real))) << "truncated";
  bool other_key = false;
  // Three ivalues equal the id, but ivalue[0] is 5 and not the key 4, so the row is refused and
  // the flag is left alone.
  EXPECT_FALSE(walk({prow(121, 5, 7, 7, 7)}, vs::id_match(4, 7, other_key)));
  EXPECT_FALSE(other_key);
}

TEST_F(CallbackTest, Kind140AppendsOnlyWhenItsChancePasses) {
  varune::xorshift64_t source{0x0139408DCBBF7A44ull};  // first draw 0.6804
  std::vector<const vi::passiveinf_t*> out;
  const std::vector<vi::passiveinf_t> rows{prow(140, 0, 0, 0, 0, 0.5f), prow(140, 0, 0, 0, 0, 0.0f, 2.0f)};
  // Index 0 reads rvalue[0]: 0.5 loses to the draw of 0.6804, and 0.0 can never pass.
  walk(rows, vs::chance_list(0, source, out));
  EXPECT_TRUE(out.empty());
  // Index 1 reads rvalue[1]: 0.0 for the first row, and 2.0 for the second, which passes as any
  // chance of 1 or more.
  walk(rows, vs::chance_list(1, source, out));
  ASSERT_EQ(out.size(), 1u);
  // The list holds pointers into the caller's rows, so the rows must outlive it and must not be
  // moved.
  EXPECT_EQ(out[0], &rows[1]);
}

TEST_F(CallbackTest, Kind123HandsTheCapturedValuesAndEachRecordToTheSkillSwap) {
  vi::floorinf_t stage{};
  std::vector<vi::skill_entry_ref_t> candidates(2);
  std::vector<varune::battle::skill_swap_entry_t> extra(1);
  const std::vector<vi::passiveinf_t> rows{prow(123, 5, 0x10000001, 0x10000002), prow(123, 6, 0x10000003)};
  // The swap answers false: every record is handed over, in order.
  EXPECT_FALSE(walk(rows, vs::skill_swap(&stage, *system, candidates, extra)));
  // The AI port of the fixture records each call with its arguments, so the test can compare
  // addresses and order.
  ASSERT_EQ(ports.ai->swaps.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& call = ports.ai->swaps[i];
    EXPECT_EQ(call.record, &rows[i]) << i;
    EXPECT_EQ(call.swap.stage, &stage);
    EXPECT_EQ(call.swap.system, system.get());
    EXPECT_EQ(call.swap.candidates, &candidates) << "the caller's list itself, not a copy";
    EXPECT_EQ(call.swap.extra, &extra);
  }
  // A true answer stops the walk.
  ports.ai->swaps.clear();
  ports.ai->swap_answers = {true};
  // Two records are on offer but one answer is scripted: a true must end the walk before the
  // second record is handed over. A null stage is passed on as it is.
  EXPECT_TRUE(walk(rows, vs::skill_swap(nullptr, *system, candidates, extra)));
  ASSERT_EQ(ports.ai->swaps.size(), 1u);
  EXPECT_EQ(ports.ai->swaps[0].swap.stage, nullptr);
}

TEST_F(CallbackTest, AUnitWithoutARecordOfTheKindLeavesTheVariables) {
  auto u = put(0x100, 1, 1);
  // The starting values differ from 0, false and empty, so a callback setup that cleared its
  // output would be noticed even though no record is visited.
  double total = 0.25;
  std::int32_t value = 9;
  bool flag = true;
  std::uint32_t mask = 0x0FFFu;
  std::vector<std::int32_t> ids{1};
  EXPECT_FALSE(u->has_passive_if(3, vs::weighted_sum_by_kind(*u, 0, total)));
  EXPECT_FALSE(u->has_passive_if(106, vs::find_106(1, value, flag)));
  EXPECT_FALSE(u->has_passive_if(25, vs::state_mask_removal(mask, true)));
  EXPECT_FALSE(u->has_passive_if(141, vs::nonzero_ids(ids)));
  std::vector<vi::skill_entry_ref_t> candidates(1);
  std::vector<varune::battle::skill_swap_entry_t> extra;
  EXPECT_FALSE(u->has_passive_if(123, vs::skill_swap(nullptr, *system, candidates, extra)));
  EXPECT_TRUE(ports.ai->swaps.empty()) << "no record, no call to the AI";
  EXPECT_EQ(candidates.size(), 1u);
  EXPECT_TRUE(extra.empty());
  EXPECT_EQ(total, 0.25);
  EXPECT_EQ(value, 9);
  EXPECT_TRUE(flag);
  EXPECT_EQ(mask, 0x0FFFu);
  EXPECT_EQ(ids, std::vector<std::int32_t>{1});
}

TEST_F(CallbackTest, StateMasksAndFinds) {
  std::uint32_t mask = 0;
  walk({prow(25, 0x0003), prow(25, 0x0100)}, vs::state_mask_union(mask));
  EXPECT_EQ(mask, 0x0103u);
  std::uint32_t keep = 0x0FFFu;
  walk({prow(25, 0x0F3F)}, vs::state_mask_removal(keep, false));
  // The row asks for 0x0F3F, but its three lowest bits are not taken out: 0x0F38 is removed and
  // 0x00C7 remains.
  EXPECT_EQ(keep, 0x0FFFu & ~0x0F38u);
  std::uint32_t keep2 = 0x0FFFu;
  walk({prow(25, 0x0F3F)}, vs::state_mask_removal(keep2, true));
  // With true, bit 0x0002 is removed as well, which leaves 0x00C5; bits 0x0001 and 0x0004 stay in
  // both cases.
  EXPECT_EQ(keep2, 0x0FFFu & ~0x0F3Au);
  EXPECT_TRUE(walk({prow(25, 0x0002)}, vs::state_bit(0x0002)));
  EXPECT_FALSE(walk({prow(25, 0x0002)}, vs::state_bit(0x0100)));
  std::int32_t v = 0;
  bool f = false;
  // The first row has another key. The second stores its ivalue[1], 6, and the flag becomes true
  // although its ivalue[2] is 0.
  EXPECT_TRUE(walk({prow(104, 3, 5, 1), prow(104, 4, 6, 0)}, vs::find_104(4, v, f)));
  EXPECT_EQ(v, 6);
  EXPECT_TRUE(f);
  std::int32_t sum = 0;
  walk({prow(111, 4, 6), prow(111, 3, 100), prow(111, 4, -1)}, vs::sum_by_key(4, sum));
  // Rows with key 4 give 6 + (-1) = 5; negative values are summed like others, and the 100 belongs
  // to key 3.
  EXPECT_EQ(sum, 5);
}

class ObjectCallbackTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // The size is set through a free function and not on a member, so each test sets it anew. The
    // cells used below lie within 10 by 10.
    varune::stratum::set_floor_size(10, 10);
  }
  testsupport::lower_world_t lowers;
};

TEST_F(ObjectCallbackTest, Kind163EmptiesTheCellsWithoutAnObjectOfTheId) {
  auto obj = lowers.add_lower(0x320, 2, 2);
  system->lowers.add(obj);
  std::vector<varune::stratum::int_point_t> cells{{1, 1}, {2, 2}, {3, 3}};
  // The list is filtered in place, and the later walks go on with what this one leaves.
  walk({prow(163, 7, 0x320, 1)}, vs::cells_keeping_object(7, *system, cells));
  EXPECT_EQ(cells, (std::vector<varune::stratum::int_point_t>{{2, 2}}));
  walk({prow(163, 7, 0x320, 0), prow(163, 8, 0x321, 1)}, vs::cells_keeping_object(7, *system, cells));
  EXPECT_EQ(cells.size(), 1u) << "ivalue[2] must be 1 and ivalue[0] the key";
  // No object has the id 0x321, so the last cell goes too.
  walk({prow(163, 7, 0x321, 1)}, vs::cells_keeping_object(7, *system, cells));
  EXPECT_TRUE(cells.empty());
}

TEST_F(ObjectCallbackTest, Kind164CollectsThePointsOfTheObjectsOfTheId) {
  system->lowers.add(lowers.add_lower(0x320, 2, 3));
  system->lowers.add(lowers.add_lower(0x321, 4, 4));
  system->lowers.add(lowers.add_lower(0x320, 6, 1));
  std::vector<D3DXVECTOR3> points;
  walk({prow(164, 7, 0x320, 1), prow(164, 7, 0x320, 0), prow(164, 8, 0x320, 1)},
       vs::object_points(7, *system, points));
  // One row of the three is accepted, and two objects carry its id. Counting the row with
  // ivalue[2] 0 or the one with key 8 would give more points.
  ASSERT_EQ(points.size(), 2u);
  // A point is the centre of the object's cell, with the cell's y on the z axis: (2, 3) becomes
  // (2.5, 0, 3.5).
  EXPECT_EQ(points[0].x, 2.5f);
  EXPECT_EQ(points[0].y, 0.0f);
  EXPECT_EQ(points[0].z, 3.5f);
  EXPECT_EQ(points[1].x, 6.5f);
  EXPECT_EQ(points[1].z, 1.5f);
}

TEST_F(ObjectCallbackTest, NpcMoveTestByKingDistanceTrapFlagAndInfoId) {
  // The king distance is the larger of the x and y differences, and it may be at most 1: (6, 6) is
  // 1 away from (5, 5), (7, 5) is 2.
  const auto test = vs::npc_move_object_test({5, 5});
  EXPECT_TRUE(test(*lowers.add_lower(0x320, 6, 6))) << "diagonal neighbour";
  EXPECT_TRUE(test(*lowers.add_lower(0x320, 5, 5)));
  EXPECT_FALSE(test(*lowers.add_lower(0x320, 7, 5))) << "two cells away";
  // Both traps stand on (5, 6), within reach, so the flag alone decides between them.
  EXPECT_FALSE(test(*lowers.add_trap(0x300, 5, 6, 0, true))) << "a trap whose flag is set";
  EXPECT_TRUE(test(*lowers.add_trap(0x300, 5, 6, 0, false)));
  vi::unitinf_t never{};
  varune::fld_detail::store_i32(never.bytes, vs::kNeverStepId);
  auto obj = lowers.add_lower(0x320, 5, 6);
  // The object points at a local row, which must stay alive while the test reads it. On (5, 6) the
  // object is near enough, so the refusal comes from its id.
  obj->current_row = &never;
  EXPECT_FALSE(test(*obj));
}

TEST_F(ObjectCallbackTest, TheKnownTrapSetIsMadeOnFirstUse) {
  auto player = put(vu::friend_player, 1, 1);
  player->unit_class = vu::unit_class_t::player;
  vl::pc_t& pc = vl::unit_controller(*player);
  ASSERT_EQ(pc.stepped_off_traps, nullptr);
  const auto note = vs::note_known_trap(*player);
  // The note answers false whatever it sees, so a walk using it goes on to the next object.
  EXPECT_FALSE(note(*lowers.add_trap(0x300, 2, 2, 0, true)));
  EXPECT_EQ(pc.stepped_off_traps, nullptr) << "a set trap flag notes nothing";
  auto trap = lowers.add_trap(0x300, 3, 3, 0, false);
  EXPECT_FALSE(note(*trap));
  ASSERT_NE(pc.stepped_off_traps, nullptr);
  EXPECT_EQ(*pc.stepped_off_traps, (std::set<varune::gameid::UNIT_ID>{trap->id}));
  // A plain floor object is not a trap and is not added, so the set keeps its single id.
  EXPECT_FALSE(note(*lowers.add_lower(0x320, 4, 4)));
  EXPECT_EQ(pc.stepped_off_traps->size(), 1u);
}

TEST_F(ObjectCallbackTest, FirstUnitInRectWithANegativeMarginIsMarginZero) {
  auto a = put(0x100, 1, 1);
  auto b = put(0x100, 4, 4);
  const auto any = [](const vu::unit_t&) { return true; };
  const varune::stratum::cell_rect_t rect{4, 4, 5, 5};
  // A margin of -3 must not shrink the one-cell rectangle to nothing: it has to find the same unit
  // as 0.
  for (std::int32_t margin : {-3, 0}) {
    const auto it = vs::first_unit_in_rect_if(system->units, any, rect, margin);
    ASSERT_NE(it, system->units.end());
    EXPECT_EQ(it->first, b->id) << margin;
  }
  // The cell (2, 2) touches a only diagonally. Margins -3 and 0 find nobody, while margin 1 widens
  // the area to cells 1 to 3 and reaches a but not b on (4, 4).
  const varune::stratum::cell_rect_t near_a{2, 2, 3, 3};
  EXPECT_EQ(vs::first_unit_in_rect_if(system->units, any, near_a, -3), system->units.end());
  EXPECT_EQ(vs::first_unit_in_rect_if(system->units, any, near_a, 1)->first, a->id);
  EXPECT_EQ(vs::first_unit_if(system->units, [&](const vu::unit_t& u) { return u.id == b->id; })->first, b->id);
}

TEST_F(ObjectCallbackTest, TheCremationCollector) {
  vi::unitinf_t kind{}, other{};
  varune::fld_detail::store_i32(kind.bytes, vs::kCremationItemId);
  varune::fld_detail::store_i32(other.bytes, 0x21000001);
  std::vector<varune::data::item_t> items(5);
  items[0].info = &kind, items[0].count = 3;
  items[1].info = &kind, items[1].count = 2, items[1].flags = 0x01;  // equipped
  items[2].info = &kind, items[2].count = 0;                          // none left
  items[3].info = &other, items[3].count = 4;
  items[4].info = &kind, items[4].count = 5;
  vs::cremation_map_t map;
  const auto collect = vs::cremation_collector(map);
  // The collector answers false for each item, so a walk does not end at the first match and the
  // counts can add up.
  for (const auto& it : items) EXPECT_FALSE(collect(it));
  ASSERT_EQ(map.size(), 1u);
  const vs::cremation_entry_t& e = map[vs::kCremationItemId];
  // 3 + 5 = 8. The equipped item, the one with count 0 and the one with another id add nothing.
  EXPECT_EQ(e.total, 8.0);
  ASSERT_EQ(e.weighted.size(), 2u);
  // Each entry pairs the count with the item's address, so the items vector must not be resized
  // while the map is in use.
  EXPECT_EQ(e.weighted[0], std::make_pair(3.0, static_cast<const varune::data::item_t*>(&items[0])));
  EXPECT_EQ(e.weighted[1], std::make_pair(5.0, static_cast<const varune::data::item_t*>(&items[4])));
  // The other item walks.
  EXPECT_TRUE(vs::same_item(items[3])(items[3]));
  EXPECT_FALSE(vs::same_item(items[3])(items[4]));
  EXPECT_TRUE(vs::takeable_item(0)(items[3]));
  // The item has flags 0: the argument 0 takes it, 0x02 does not. A default item is refused even
  // with 0.
  EXPECT_FALSE(vs::takeable_item(0x02)(items[3]));
  EXPECT_FALSE(vs::takeable_item(0)(varune::data::item_t{}));
}

}  // namespace VARUNE_TEST_NS
