// Refine and append: the user's equipped items change in the party's store.
#include <gtest/gtest.h>

#include <climits>

#include "battle/act/suborders.h"
#include "battle/btText.h"
#include "battle/logic/actions/items.h"
#include "data/game_record.h"
#include "data/item_slot.h"
#include "tests/battle/logic/action_base_fixture.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

class ItemActionTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    testsupport::load_battle_texts({{2, {{99, "refined +<num>"}, {81, "locked"}, {100, "sealed"}, {101, "appended"}}}});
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
  void TearDown() override {
    slots().clear();
    varune::bt_text_reset();
    ActionTest::TearDown();
  }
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
  static skillinf_t row(std::int32_t kind, std::int32_t p1, std::int32_t p2) {
    skillinf_t r = skill(0x10000300, kind);
    varune::fld_detail::store_i32(r.bytes + 32, p1);
    varune::fld_detail::store_i32(r.bytes + 36, p2);
    return r;
  }
  template <class A>
  bool run(const skillinf_t& r) {
    A a(&order, user.get(), &pool, nullptr, &r, nullptr);
    vl::combatant_list_t none;
    return a.global_before_compute(none);
  }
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
    slots() = {equipped(ring, holder, 50), equipped(sword, 0x999, 1), equipped(sword, holder, c.level)};
    const auto changes = varune::data::game_data_change_count();
    EXPECT_TRUE(run<vl::refine_t>(row(14, c.p1, 7)));
    EXPECT_EQ(slots()[2].level(), c.after);
    EXPECT_EQ(slots()[1].level(), 1) << "another unit's item";
    EXPECT_EQ(slots()[0].level(), 50) << "another kind";
    EXPECT_EQ(varune::data::game_data_change_count() != changes, c.after != c.level);
    EXPECT_EQ(logs(), c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{});
  }
  // No equipped item of the kind: false.
  slots() = {equipped(sword, 0x999, 1)};
  EXPECT_FALSE(run<vl::refine_t>(row(14, 1, 7)));
}

TEST_F(ItemActionTest, AppendTextsByAbility) {
  const std::int32_t holder = user_unit->current_row->id();
  EXPECT_EQ(vl::refined_value(97, 5, 99), 99);
  struct case_t {
    std::int32_t ability;
    const char* log;
  };
  for (const case_t c : {case_t{41, "locked"}, {19, "sealed"}}) {
    SCOPED_TRACE(c.ability);
    order.suborders.clear();
    slots() = {equipped(sword, holder, 0), equipped(ring, holder, 0)};
    const auto changes = varune::data::game_data_change_count();
    EXPECT_TRUE(run<vl::append_t>(row(15, c.ability, 1)));
    EXPECT_NE(varune::data::game_data_change_count(), changes);
    EXPECT_EQ(logs(), (std::vector<std::string>{c.log}));
  }
  // The switch off: nothing, and still true.
  order.suborders.clear();
  slots() = {equipped(sword, holder, 0)};
  EXPECT_TRUE(run<vl::append_t>(row(15, 41, 0)));
  EXPECT_TRUE(logs().empty());
  EXPECT_EQ(slots()[0].flags & varune::data::item_t::locked, 0u);
}

}  // namespace VARUNE_TEST_NS
