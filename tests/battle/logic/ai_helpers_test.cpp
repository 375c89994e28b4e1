// Helpers of the NPC AI: the keep test, the weighted mode choice with its
// memory, and the filters and finders.
#include <gtest/gtest.h>

#include <cmath>

#include "battle/logic/ai_helpers.h"
#include "battle/unit/controllers.h"
#include "battle/step/seals.h"
#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "stratum/grid.h"
#include "tests/support/battle_world.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/rng_oracle.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace oracle = testsupport::oracle;
using vl::weighted_mode_t;

// The first and second uniform reals an engine at state x draws.
double draw_at(std::uint64_t x, int index) {
  // Draw number index uses steps 2 * index + 1 and 2 * index + 2: the first draw takes steps 1 and
  // 2, the second takes steps 3 and 4.
  const std::uint64_t a = oracle::xorshift64_steps(x, 2 * index + 1);
  const std::uint64_t b = oracle::xorshift64(a);
  // The casts keep the low 32 bits of each state. The earlier step gives the low half of the
  // 64-bit number and the later step the high half, so the later one dominates the result.
  const double g1 = static_cast<std::uint32_t>(a), g2 = static_cast<std::uint32_t>(b);
  return (g1 + g2 * 4294967296.0) / 18446744073709551616.0;
}
// A state whose first draw satisfies the test.
template <class Test>
std::uint64_t state_where(Test test) {
  // The search begins at a fixed state, so a given test finds the same state on every run. It has
  // no bound: a predicate that no draw can meet would loop forever.
  for (std::uint64_t x = 0x0139408DCBBF7A44ull;; x = oracle::xorshift64(x ^ 0x9E3779B97F4A7C15ull))
    if (test(draw_at(x, 0), draw_at(x, 1))) return x;
}

// The table pins three sets of shares. A count of 1 accepts s up to 0.15 and from 0.85. A count of
// 2 accepts s up to 0.3 and from 0.7. A count of 3 accepts the same as 2 plus the open band
// between 0.45 and 0.55.
TEST(ModeKeepTest, BandEdgesForOneTwoAndThreeRecords) {
  struct case_t {
    double s;
    bool n1, n2, n3;
  };
  // Targets for nextafter, which gives the neighbouring double towards 1 or 0. Testing an edge and
  // its neighbour fixes whether the edge itself belongs to the band: 0.15 passes for one record,
  // the next double does not.
  const double up = 1.0, down = 0.0;
  for (const case_t& c : {case_t{0.0, true, true, true}, case_t{0.15, true, true, true},
                          case_t{std::nextafter(0.15, up), false, true, true}, case_t{0.3, false, true, true},
                          case_t{std::nextafter(0.3, up), false, false, false}, case_t{0.45, false, false, false},
                          case_t{std::nextafter(0.45, up), false, false, true}, case_t{0.5, false, false, true},
                          case_t{std::nextafter(0.55, down), false, false, true}, case_t{0.55, false, false, false},
                          case_t{std::nextafter(0.7, down), false, false, false}, case_t{0.7, false, true, true},
                          case_t{std::nextafter(0.85, down), false, true, true}, case_t{0.85, true, true, true},
                          case_t{1.0, true, true, true}}) {
    SCOPED_TRACE(c.s);
    // A count of zero or below is refused at every share in the table, even at 0.0 and 1.0 where
    // all positive counts pass.
    EXPECT_FALSE(vl::mode_keep_test(c.s, 0));
    EXPECT_FALSE(vl::mode_keep_test(c.s, -4));
    EXPECT_EQ(vl::mode_keep_test(c.s, 1), c.n1);
    EXPECT_EQ(vl::mode_keep_test(c.s, 2), c.n2);
    EXPECT_EQ(vl::mode_keep_test(c.s, 3), c.n3);
    EXPECT_EQ(vl::mode_keep_test(c.s, 2147483647), c.n3) << "a large gap counts as three";
  }
  // NaN fails every ordered comparison, so it must land outside all bands, not slip through a
  // negated test.
  EXPECT_FALSE(vl::mode_keep_test(std::nan(""), 3));
}

TEST(WeightedModeChoice, NoOrOnePositivePairDrawsNothing) {
  vl::ai_t ai;
  vl::mode_memory_t& memory = vl::rate_smoother_of(ai);
  EXPECT_EQ(&memory, &vl::rate_smoother_of(ai)) << "made once";
  varune::Xorshift::xorshift_t<64> engine{0x0139408DCBBF7A44ull};
  // Zero, negative and NaN weights all count as not positive. With none left the fallback 9 is
  // returned.
  EXPECT_EQ(vl::weighted_mode_choice(memory, engine, {{0.0, 4}, {-1.0, 5}, {std::nan(""), 6}}, 9), 9);
  EXPECT_EQ(memory.count, 0) << "the fallback is not recorded";
  // A single positive pair wins whatever its size; 2.5 shows that weights need not be shares of 1.
  // Unlike the fallback, this choice is recorded.
  EXPECT_EQ(vl::weighted_mode_choice(memory, engine, {{0.0, 4}, {2.5, 5}, {-1.0, 6}}, 9), 5);
  EXPECT_EQ(vl::weighted_mode_choice(memory, engine, {{0.5, 5}}, 9), 5);
  EXPECT_EQ(engine.x, 0x0139408DCBBF7A44ull) << "no draw";
  EXPECT_EQ(memory.count, 2);
  EXPECT_EQ(memory.run, 2);
  EXPECT_EQ(memory.last, 5);
  // The map holds the value of count at the time of the last choice, not a tally. Value 5 was
  // chosen as number 1 and again as number 2, so it maps to 2.
  EXPECT_EQ(memory.last_seen, (std::map<std::uint8_t, std::int32_t>{{5, 2}}));
}

TEST(WeightedModeChoice, TheFirstChoiceFollowsTheDrawAndAdvancesTheEngineOnce) {
  // Sorted: (0.6, 2), (0.3, 7), (0.1, 1); r in [0.6, 0.9) picks 7.
  const std::uint64_t x = state_where([](double r, double) { return r >= 0.6 && r < 0.9; });
  varune::Xorshift::xorshift_t<64> engine{x};
  vl::mode_memory_t memory;
  // The pairs are passed lightest first, yet the bands follow the sorted order: 2 covers up to
  // 0.6, 7 up to 0.9 and 1 the rest. Walking them as passed would give 2 for the same draw.
  EXPECT_EQ(vl::weighted_mode_choice(memory, engine, {{0.1, 1}, {0.3, 7}, {0.6, 2}}, 0), 7);
  // A real needs two steps, but the caller's engine ends only one step on. Code that draws
  // straight from this engine would leave it in a different state.
  EXPECT_EQ(engine.x, oracle::xorshift64(x));
  EXPECT_EQ(memory.run, 1);
}

TEST(WeightedModeChoice, ARunAndAGapAreBrokenOnlyWhenTheKeepTestHolds) {
  // Each case gives the memory before the choice, the side on which the first draw falls, and the
  // expected answer. C in the notes below is the pair that the first draw selects.
  struct case_t {
    const char* name;
    std::vector<weighted_mode_t> pairs;
    std::uint8_t last;
    std::int32_t run, count;
    std::map<std::uint8_t, std::int32_t> seen;
    bool low_first_draw;  // r < 0.5, else r >= 0.9
    std::uint8_t want;
  };
  const std::vector<case_t> cases = {
      // C = (0.1, 3) of the last value, run 2 >= 1: drawn again without 3.
      {"run broken", {{0.9, 7}, {0.1, 3}}, 3, 2, 5, {{3, 5}, {7, 3}}, false, 7},
      // The same run but a share of 0.1 only needs 1; C is another value.
      {"other value kept", {{0.9, 7}, {0.1, 3}}, 5, 2, 5, {{5, 5}, {3, 3}}, false, 3},
      // Every pair carries C's value: C's value is answered.
      {"nothing left", {{0.25, 3}, {0.25, 3}, {0.25, 3}, {0.25, 3}}, 3, 2, 5, {{3, 5}}, false, 3},
      // C = (0.9, 2) against last 1: gap 10 - 8 = 2 keeps the last value.
      {"gap keeps last", {{0.9, 2}, {0.1, 1}}, 1, 3, 10, {{1, 8}, {2, 7}}, true, 1},
      // Gap 0: C's value.
      {"no gap", {{0.9, 2}, {0.1, 1}}, 1, 3, 10, {{1, 10}, {2, 7}}, true, 2},
      // C of the last value with a share above 0.5: C.
      {"majority repeats", {{0.9, 2}, {0.1, 1}}, 2, 9, 10, {{2, 10}, {1, 1}}, true, 2},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // With pairs of 0.9 and 0.1, a draw below 0.5 selects the heavy pair and one from 0.9 up
    // selects the light pair. With four pairs of 0.25 the high draw selects the last.
    const std::uint64_t x = state_where([&](double r, double) { return c.low_first_draw ? r < 0.5 : r >= 0.9; });
    varune::Xorshift::xorshift_t<64> engine{x};
    // The memory is filled by hand, so each case starts from its own history and not from that of
    // the case before.
    vl::mode_memory_t memory;
    memory.last = c.last;
    memory.run = c.run;
    memory.count = c.count;
    memory.last_seen = c.seen;
    EXPECT_EQ(vl::weighted_mode_choice(memory, engine, c.pairs, 0), c.want);
    EXPECT_EQ(engine.x, oracle::xorshift64(x)) << "one step, whatever the draws";
    EXPECT_EQ(memory.count, c.count + 1);
    // The answered value is recorded, not the drawn one. In "gap keeps last" the draw gives 2 but
    // the answer is 1, so 1 is stamped with 11.
    EXPECT_EQ(memory.last_seen.at(c.want), c.count + 1);
    // A repeat lengthens the run and a change restarts it at 1. In "gap keeps last" the run goes
    // from 3 to 4, and in "run broken" it falls from 2 to 1.
    EXPECT_EQ(memory.run, c.want == c.last ? c.run + 1 : 1);
  }
}

// The filters work on entry types of the caller's choice, so this small record with the members
// key, count and list is enough to exercise them.
struct entry_t {
  std::int32_t key = 0;
  std::int32_t count = 0;
  std::vector<std::int32_t> list;
};

// Reads only up to the end a filter returned. The elements past it are leftovers of the compaction
// and must not be compared.
std::vector<std::int32_t> keys(std::vector<entry_t>::iterator first, std::vector<entry_t>::iterator last) {
  std::vector<std::int32_t> out;
  for (auto it = first; it != last; ++it) out.push_back(it->key);
  return out;
}

TEST(AiFilters, CandidateFiltersKeepOrderAndFindersTakeTheFirst) {
  // Keys 5 and 3 occur twice with different counts and lists, so a filter that looked at the wrong
  // member or merged equal keys would give another result.
  const std::vector<entry_t> base = {{5, 0, {}}, {3, 2, {1}}, {5, 1, {1, 2}}, {8, -1, {1, 2, 3}}, {3, 4, {}}};
  struct case_t {
    const char* name;
    std::function<std::vector<entry_t>::iterator(std::vector<entry_t>&)> run;
    std::vector<std::int32_t> want;
  };
  // Only the key of this record matters: it matches the entries with counts 2 and 4 although its
  // own count is 0.
  const entry_t record{3, 0, {}};
  const std::vector<case_t> cases = {
      {"of key", [&](auto& v) { return vl::keep_entries_of_key(v.begin(), v.end(), record); }, {3, 3}},
      {"positive", [](auto& v) { return vl::keep_positive_counts(v.begin(), v.end()); }, {3, 5, 3}},
      {"keys in list", [](auto& v) { return vl::keep_keys_in_list(v.begin(), v.end(), {3, 8}); }, {3, 8, 3}},
      {"non-empty", [](auto& v) { return vl::keep_nonempty_entries(v.begin(), v.end()); }, {3, 5, 8}},
      {"at least 2", [](auto& v) { return vl::keep_entries_with_min(v.begin(), v.end(), 2); }, {5, 8}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // The filters compact the vector in place, so every case needs a fresh copy of base.
    std::vector<entry_t> v = base;
    const auto end = c.run(v);
    // The "at least 2" case measures the length of the list. Lists of two and three elements give
    // keys 5 and 8, while a test on count would give 3 and 3.
    EXPECT_EQ(keys(v.begin(), end), c.want);
  }
  std::vector<entry_t> v = base;
  // Entry 0 has an empty list, so the first hit is entry 1.
  EXPECT_EQ(vl::first_nonempty_entry(v.begin(), v.end()) - v.begin(), 1);
  const std::vector<int> values = {4, 7, 7, 2};
  EXPECT_EQ(vl::find_value(values.begin(), values.end(), 7) - values.begin(), 1);
  const std::map<int, int> m = {{1, 0}, {2, 0}, {4, 0}};
  // The map is walked in ascending key order: 1 is in the set, 2 is not, so 2 is returned and 4 is
  // not reached.
  EXPECT_EQ(vl::first_key_not_in_set(m.begin(), m.end(), std::set<int>{1, 4})->first, 2);
  EXPECT_EQ(vl::first_key_not_in_set(m.begin(), m.end(), std::set<int>{1, 2, 4}), m.end());
}

TEST(AiFilters, PointsAgainstARectangle) {
  const vu::area_t rect{2, 3, 4, 5};  // x 2..3, y 3..4
  // The points (4, 3) and (3, 5) lie exactly on the right and bottom bounds, which are exclusive,
  // so both are dropped. The rest keep their order.
  vl::point_list_t points = {{2, 3}, {4, 3}, {3, 4}, {1, 4}, {3, 5}, {3, 3}};
  const auto end = vl::keep_points_in_rect(points.begin(), points.end(), rect);
  EXPECT_EQ(vl::point_list_t(points.begin(), end), (vl::point_list_t{{2, 3}, {3, 4}, {3, 3}}));
  struct case_t {
    std::int32_t x, y;
    bool near;
  };
  // Near means inside the rectangle widened by one cell on each side, corners included: x 1..4 and
  // y 2..5. So (1, 2) and (4, 5) pass, and x = 5 or y = 6 is one cell too far.
  for (const case_t& c : {case_t{1, 2, true}, case_t{4, 5, true}, case_t{5, 4, false}, case_t{0, 4, false},
                          case_t{3, 6, false}, case_t{3, 2, true}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(vl::point_near_rect(rect, {c.x, c.y}), c.near);
  }
  // The right bound is already the largest 32-bit value. Widening it by one in 32 bits would
  // overflow, and the point at 2147483647 would be rejected.
  const vu::area_t edge{2147483646, 0, 2147483647, 1};
  EXPECT_TRUE(vl::point_near_rect(edge, {2147483647, 0})) << "the widened bound does not wrap";
}

class AiUnitFilters : public ActionTest {};

TEST_F(AiUnitFilters, UnitReferencesSkipAbsentUnits) {
  auto a = put(0x100, 1, 1);
  auto b = put(0x100, 2, 1);
  // Absent units stand at the start and between the others, and a occurs both as a neighbour of
  // itself and apart, which separates the finders from the duplicate filter.
  vl::unit_ref_list_t refs = {nullptr, a.get(), a.get(), nullptr, b.get(), a.get()};
  EXPECT_EQ(vl::first_unit_other_id(refs.begin(), refs.end(), *a) - refs.begin(), 4);
  EXPECT_EQ(vl::first_unit_same_id(refs.begin(), refs.end(), *a) - refs.begin(), 1);
  // The range holds only an absent unit and b. The answer is the end that was passed in, index 5,
  // not the end of the whole list.
  EXPECT_EQ(vl::first_unit_same_id(refs.begin() + 3, refs.begin() + 5, *a) - refs.begin(), 5) << "none: the end";
  vl::unit_ref_list_t same = refs;
  const auto end = vl::keep_units_same_id(same.begin(), same.end(), *a);
  EXPECT_EQ(vl::unit_ref_list_t(same.begin(), end), (vl::unit_ref_list_t{a.get(), a.get(), a.get()}));
  vl::unit_ref_list_t unique = refs;
  // Only neighbouring duplicates collapse. The pair of a at indexes 1 and 2 becomes one, while the
  // later a and both absent entries stay because something else lies between them.
  const auto unique_end = vl::unique_unit_refs(unique.begin(), unique.end());
  EXPECT_EQ(vl::unit_ref_list_t(unique.begin(), unique_end),
            (vl::unit_ref_list_t{nullptr, a.get(), nullptr, b.get(), a.get()}));
}

class AiValetWalks : public ::testing::Test {
 protected:
  // Adds a valet and enters it in the turn order. The key must be set before the insertion because
  // it is also the map key that fixes the valet's place in each walk.
  std::shared_ptr<testsupport::unit_double_t> valet(std::int32_t order, std::int32_t x, std::int32_t y) {
    auto v = world.add(0x100, vu::friend_valet, x, y);
    v->order_key = {order, 0};
    system.turn_order[v->order_key] = v;
    return v;
  }
  testsupport::battle_world_t world;
  vb::system_data_t system;
};

TEST_F(AiValetWalks, CentresAndTheValetsOnTheSameCellBeforeOne) {
  auto a = valet(1, 2, 2);
  auto b = valet(2, 5, 1);
  auto c = valet(3, 2, 2);
  auto d = valet(4, 2, 2);
  std::vector<varune::stratum::float_point_t> centres;
  vl::valet_centres(system, centres);
  ASSERT_EQ(centres.size(), 4u);
  // The second centre belongs to b, since centres come in turn order. It equals b's cell without a
  // half-cell offset.
  EXPECT_EQ(centres[1].x, 5.0f);
  EXPECT_EQ(centres[1].y, 1.0f);
  std::vector<std::shared_ptr<vu::unit_t>> same;
  // Valet a and c share cell (2, 2) with d and come earlier in the turn order. The valet b is
  // passed over for its cell, and d itself is not included.
  vl::valets_on_same_cell_before(system, *d, same);
  EXPECT_EQ(same, (std::vector<std::shared_ptr<vu::unit_t>>{a, c})) << "the walk stops at d";
  same.clear();
  // Valet a is first in turn order, so the result is empty even though c and d stand on its cell.
  vl::valets_on_same_cell_before(system, *a, same);
  EXPECT_TRUE(same.empty());
  std::vector<varune::gameid::UNIT_ID> seen;
  vl::visit_valets_for_ai(system, [&](vu::unit_t& u) { seen.push_back(u.id); });
  EXPECT_EQ(seen, (std::vector<varune::gameid::UNIT_ID>{a->id, b->id, c->id, d->id}));
}


TEST_F(AiValetWalks, OnlyValetsInPlayAndNotHiddenCountForTheAreaTests) {
  auto npc_unit = world.add(0x100, vu::foe_class1, 5, 5);
  const vu::unit_t& npc = *npc_unit;
  auto near = valet(1, 7, 5);  // two cells to the right
  auto far = valet(2, 9, 9);
  struct case_t {
    std::int32_t margin;
    bool hidden;
    bool want;
  };
  // The margin widens the NPC's area at (5, 5). A margin of 1 reaches x = 6 and misses the valet
  // at x = 7; a margin of 2 reaches it unless it is hidden.
  for (const case_t& c : {case_t{0, false, false}, case_t{1, false, false}, case_t{2, false, true},
                          case_t{2, true, false}, case_t{4, false, true}}) {
    SCOPED_TRACE(std::to_string(c.margin) + (c.hidden ? " hidden" : ""));
    near->ai_controller = std::make_shared<vl::ai_t>();
    near->ai_controller->hidden = c.hidden;
    far->ai_controller = std::make_shared<vl::ai_t>();
    // The far valet at (9, 9) is within a margin of 4, so it must stay hidden here. Otherwise the
    // last case would pass without the near one and collect two.
    far->ai_controller->hidden = true;
    EXPECT_EQ(vl::valet_overlapping_area(system, npc, c.margin), c.want);
    // Without a room the sight options decide by the same widened overlap.
    EXPECT_EQ(vl::valet_touching_area(system, npc, -1, {c.margin, false}), c.want);
    std::map<std::shared_ptr<vu::unit_t>, std::int32_t> touching;
    vl::collect_touching_valets(system, npc, -1, {c.margin, false}, touching);
    EXPECT_EQ(touching.size(), c.want ? 1u : 0u);
  }
  // Both valets in reach: both are collected, the walk test stops at one.
  near->ai_controller->hidden = false;
  // With both visible, a margin of 4 reaches x = 9 and y = 9, so the far valet is collected as
  // well.
  far->ai_controller->hidden = false;
  std::map<std::shared_ptr<vu::unit_t>, std::int32_t> touching;
  vl::collect_touching_valets(system, npc, -1, {4, false}, touching);
  EXPECT_EQ(touching.size(), 2u);
  // The margin of 2 below cannot reach the far valet, so the refusal can only come from this value
  // on the near one.
  near->away_value = true;
  EXPECT_FALSE(vl::valet_overlapping_area(system, npc, 2)) << "an away valet is out of play";
}

TEST_F(AiUnitFilters, TheFirstSkillCandidateFlaggedForTheAi) {
  // The four rows separate the condition: byte 84 needs 0x20, and in addition either 0x80 in byte
  // 84 or 0x40 in byte 80. Row 0x501 passes the first way, 0x502 the second; 0x500 and 0x503 each
  // lack one half.
  skill_rows({"i32:0x500 at:84 u8:0x20", "i32:0x501 at:84 u8:0xA0", "i32:0x502 at:80 u8:0x40 at:84 u8:0x20",
              "i32:0x503 at:80 u8:0x40 at:84 u8:0x80"});
  const auto* table = varune::info::skill_table().rows().data();
  // Its bits would pass, so its rejection shows that a candidate must also be found in the skill
  // table.
  varune::info::skillinf_t missing = skill(0x777, 2, {{84, 0xA0}});
  struct case_t {
    const char* name;
    std::vector<const varune::info::skillinf_t*> rows;
    int want;
  };
  const case_t cases[] = {
      {"0x20 alone is not enough", {&table[0], &table[1]}, 1},
      {"0x20 with byte 80 bit 0x40", {&table[3], &table[2]}, 1},
      {"a row not in the table and no row", {&missing, nullptr, &table[0]}, 3},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    vl::skill_candidate_list_t list;
    for (const auto* r : c.rows) list.push_back({r, 0, 0});
    // In the third case nothing qualifies, and index 3 is the end of the three-element list.
    EXPECT_EQ(vl::first_flagged_skill_candidate(list.begin(), list.end()) - list.begin(), c.want);
  }
}

TEST_F(AiUnitFilters, DirectionFiltersStartAtTheFirstAcceptedEntry) {
  const varune::stratum::float_point_t ref{5.0f, 5.0f};
  // Right of ref is direction 2.
  vl::point_list_t points = {{5, 2}, {8, 5}, {5, 8}, {7, 5}, {2, 2}, {9, 5}};
  // This test only finds where filtering begins. From there on the direction alone decides, so (7,
  // 5) stays although its x is below 8.
  auto test = [](varune::stratum::int_point_t p) { return p.x >= 8; };
  auto end = vl::keep_points_in_direction(points.begin(), points.end(), ref, 2, test);
  EXPECT_EQ(vl::point_list_t(points.begin(), end), (vl::point_list_t{{5, 2}, {8, 5}, {7, 5}, {9, 5}}))
      << "(5, 2) lies before the first accepted point";
  vl::point_list_t none = {{5, 2}, {2, 2}};
  // When no entry is accepted the end is returned unchanged, so the whole range survives even
  // though neither point lies to the right of ref.
  EXPECT_EQ(vl::keep_points_in_direction(none.begin(), none.end(), ref, 2, test), none.end());

  auto a = put(0x100, 5, 8);  // below: direction 4
  auto b = put(0x100, 8, 5);
  auto c = put(0x100, 8, 8);  // diagonal: direction 3
  vl::unit_ref_list_t refs = {a.get(), nullptr, b.get(), c.get()};
  // Accepts everything, so filtering starts at the first entry and the direction decides for all
  // four.
  auto all = [](const vu::unit_t*) { return true; };
  auto uend = vl::keep_units_in_direction(refs.begin(), refs.end(), ref, 4, all);
  EXPECT_EQ(vl::unit_ref_list_t(refs.begin(), uend), (vl::unit_ref_list_t{a.get()})) << "absent units dropped";
}

TEST_F(AiUnitFilters, DroppedTargetsMarkTheirCells) {
  // The floor size is shared by all tests, so it is saved here and put back at the end. An ASSERT
  // in between would return early and skip that, which is why the checks use EXPECT.
  const std::uint32_t width = varune::stratum::floor_width, height = varune::stratum::floor_height;
  varune::stratum::set_floor_size(10, 10);
  auto a = put(0x100, 1, 1);
  auto b = put(0x100, 3, 3);
  b->size = 2;
  // Placed again once the size is 2, so that b covers the block from (3, 3) to (4, 4).
  b->place(3, 3);
  auto c = put(0x100, 6, 1);
  vl::unit_ref_list_t refs = {a.get(), nullptr, b.get(), c.get()};
  std::set<std::int32_t> cells;
  // A unit for which the predicate holds is removed and its cells are marked. Absent entries and
  // refused units such as c stay and mark nothing.
  auto end = vl::drop_targets_marking_cells(refs.begin(), refs.end(),
                                            [&](const vu::unit_t& u) { return &u != c.get(); }, cells);
  EXPECT_EQ(vl::unit_ref_list_t(refs.begin(), end), (vl::unit_ref_list_t{nullptr, c.get()}));
  // A cell number is y times the floor width plus x. On a width of 10, a at (1, 1) gives 11, and
  // b's block gives 33, 34, 43 and 44.
  EXPECT_EQ(cells, (std::set<std::int32_t>{11, 33, 34, 43, 44}));
  varune::stratum::set_floor_size(width, height);
}

TEST_F(AiUnitFilters, TheFirstUnhuggedUnitAndTheMarkedCandidates) {
  auto a = put(0x100, 1, 1);
  auto b = put(0x100, 2, 1);
  auto c = put(0x100, 3, 1);
  // The unit a is excluded by its own hug record, b by a live link to a partner's record.
  a->hug = std::make_shared<vu::hug_t>();
  auto link = std::make_shared<vu::hug_t>();
  b->hug_partner = link;
  vl::unit_ref_list_t refs = {nullptr, a.get(), b.get(), c.get()};
  EXPECT_EQ(vl::first_unhugged_unit(refs.begin(), refs.end()) - refs.begin(), 3);
  // This drops the last owner of the record. The unit b does not keep it alive, so its link lapses
  // and b counts as free without being changed itself.
  link.reset();
  EXPECT_EQ(vl::first_unhugged_unit(refs.begin(), refs.end()) - refs.begin(), 2) << "b's partner record is gone";

  struct entry_t {
    std::int32_t key = 0;
    std::int32_t count = 0;
  };
  std::vector<entry_t> candidates = {{a->id, 3}, {b->id, 2}, {c->id, 5}, {a->id, 1}};
  std::map<std::int32_t, int> registered;
  // Records the call in the map and answers by the parity of the id, so the combined result below
  // can be true or false depending on the ids in play.
  auto step = [](vu::unit_t& u, std::map<std::int32_t, int>& map, int value) {
    map[u.id] = value;
    return u.id % 2 == 0;
  };
  const vl::unit_ref_list_t units = {a.get(), nullptr, c.get()};
  const bool any = vl::mark_candidates_of_units(units, registered, 7, candidates.begin(), candidates.end(), step);
  // The result is true if the step answered true for at least one unit. The map below must hold
  // both units, so a true answer for a must not stop the walk before c.
  EXPECT_EQ(any, a->id % 2 == 0 || c->id % 2 == 0);
  EXPECT_EQ(registered, (std::map<std::int32_t, int>{{a->id, 7}, {c->id, 7}}));
  std::vector<std::int32_t> counts;
  for (const entry_t& e : candidates) counts.push_back(e.count);
  // The counts of every candidate with the id of a or c become 0, both entries of a included and
  // whatever the step answered. The unit b is not in the list and keeps 2.
  EXPECT_EQ(counts, (std::vector<std::int32_t>{0, 2, 0, 0}));
}

}  // namespace VARUNE_TEST_NS
