/*
 * Checks how passive rows become changes to a unit's four stats, first with rows built by hand and
 * then with rows from the table fixtures. The hand-made tests fill a passive set directly and
 * compare the result with sums worked out beside them. The fixture test hires a valet, gives it
 * youkon points, and follows those points into table rows and from there into stats. The valet
 * caches are reset once the rules are in place, so nothing from another test carries over.
 */
#include "data/companion_stats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "data/valets.h"
#include "tests/data/rules_fixture.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

// Hand-made passive rows: kind, target, add and rate.
class Rows {
 public:
  // Writes the four fields at their byte offsets in the raw row, after zeroing the rest so that no
  // other field holds stray data. The pointer stays good for the life of this object.
  const info::passiveinf_t* make(std::int32_t kind, std::int32_t target, float add, float rate) {
    info::passiveinf_t& r = rows_.emplace_back();
    std::memset(r.bytes, 0, sizeof r.bytes);
    std::memcpy(r.bytes + 12, &kind, 4);
    std::memcpy(r.bytes + 16, &target, 4);
    std::memcpy(r.bytes + 32, &add, 4);
    std::memcpy(r.bytes + 36, &rate, 4);
    return &r;
  }
  static void put(passive_set_t& set, const info::passiveinf_t* row, unsigned int count) {
    set.emplace(row->kind(), std::make_pair(passive_t{0, 0, row}, count));
  }

 private:
  // A deque keeps earlier elements in place when it grows; a vector could move them and break the
  // pointers make() gave out.
  std::deque<info::passiveinf_t> rows_;
};

TEST(StatsWithPassives, KindOneRowsRaiseTheirStat) {
  Rows rows;
  const stats4_t base = {100, 100, 40, 8};
  passive_set_t empty;
  EXPECT_EQ(stats_with_passives(base, empty), base);
  EXPECT_EQ(stat0_with_passives(base, empty), 100);

  passive_set_t set;
  Rows::put(set, rows.make(1, 1, 5.0f, 0.5f), 2);    // 100 + (50 + 5) x 2
  Rows::put(set, rows.make(1, 2, 0.0f, 0.125f), 1);  // rates use the base, not the running total
  Rows::put(set, rows.make(1, 2, 0.0f, 0.125f), 1);
  Rows::put(set, rows.make(1, 0, 3.0f, 0.0f), 1);
  Rows::put(set, rows.make(1, 7, 1000.0f, 0.0f), 1);  // names no stat: skipped
  Rows::put(set, rows.make(1, -1, 1000.0f, 0.0f), 1);
  Rows::put(set, rows.make(5, 3, 1000.0f, 0.0f), 1);  // another kind
  // Stat 1 is 100 + 2 x 55 = 210; stat 2 is 40 + 5 + 5 = 50, from two equal rows that both have to
  // count.
  EXPECT_EQ(stats_with_passives(base, set), (stats4_t{103, 210, 50, 8}));
  EXPECT_EQ(stat0_with_passives(base, set), 103) << "only rows of stat 0";
  EXPECT_EQ(add_stats({1, 2, 3, 4}, {10, 20, 30, 40}), (stats4_t{11, 22, 33, 44}));
}

TEST(StatsWithPassives, RemapClamped) {
  struct case_t {
    double x, a, b, c, d, want;
  };
  const case_t cases[] = {
      {5, 0, 10, 0, 100, 50}, {20, 0, 10, 0, 100, 100}, {5, 3, 3, 10, 20, 20},
      {5, 0, 10, 100, 0, 50}, {-5, 0, 10, 0, 100, 0},   {5, 0, 10, 7, 7, 7},
      {20, 0, 10, 100, 0, 0},
  };
  for (const case_t& c : cases) EXPECT_EQ(remap_clamped(c.x, c.a, c.b, c.c, c.d), c.want) << c.x << " " << c.c;
}

class CompanionStats : public testsupport::RulesFixture {
 protected:
  void SetUp() override {
    RulesFixture::SetUp();
    use_rules({"btUnit", "btPassive", "btMaster", "btSkill"});
    reset_valet_caches();
  }
};

TEST_F(CompanionStats, YoukonPointsBringTheirRowsInOrder) {
  EXPECT_EQ(youkon_owner_id(1, 1), 0x2C010101);
  EXPECT_EQ(youkon_owner_id(3, 12), 0x2C01030C);
  valet_record_t* r = hire_valet(0x11, 1).first;
  ASSERT_NE(r, nullptr);
  // Three points at index 1 and one at index 3 should give four rows; the filter on the upper half
  // of the owner id leaves out passives from other sources.
  r->youkon[1] = 3;
  r->youkon[3] = 1;
  const info::unitinf_t& row = *info::unit_table().find(0x11);
  passive_set_ptr holder;
  const passive_set_ptr set = companion_passive_set(holder, row, {}, false);
  std::vector<std::int32_t> youkon_owners;
  const auto [first, last] = set->equal_range(1);
  for (auto it = first; it != last; ++it)
    if ((it->second.first.row->owner_id() & 0xFFFF0000) == 0x2C010000) youkon_owners.push_back(it->second.first.row->owner_id());
  EXPECT_EQ(youkon_owners, (std::vector<std::int32_t>{0x2C010101, 0x2C010102, 0x2C010103, 0x2C010301}));
  EXPECT_EQ(holder, set);
  const std::size_t size = set->size();
  EXPECT_EQ(companion_passive_set(holder, row, {}, false), set) << "a held set is kept";
  EXPECT_EQ(set->size(), size);

  // Stat 0 gets 1 and 4 + 0.25 x base from the rows of points 1-1 and 3-1.
  const stats4_t base = {100, 10, 10, 10};
  EXPECT_EQ(companion_stat0(base, row, {}), 100 + 1 + 4 + 25);
  EXPECT_EQ(companion_stats(base, row, {}), (stats4_t{130, 12, 18, 10}));
  EXPECT_EQ(valet_stat0(base, 0x11, 1, 0), 130);
  // An id of 0, or one without a unit row, gives the base stat back unchanged.
  EXPECT_EQ(valet_stat0(base, 0, 1, 0), 100);
  EXPECT_EQ(valet_stat0(base, 0x7777, 1, 0), 100);
  EXPECT_EQ(valet_test_status(0x11, 100), 130);
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data
