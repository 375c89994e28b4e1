// The unit kinds made by the real factories: NPC hiding and the
// complete-resistance cache, the enemy's state record and rules, valets and
// the unit chain, the player's unit, the factories and the valet walks.
#include <algorithm>
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <limits>

#include "battle/unit/controllers.h"
#include "battle/ports/turn_step.h"
#include "battle/step/valet_walks.h"
#include "battle/scene/turn_walk.h"
#include "battle/unit/factory.h"
#include "data/companion_stats.h"
#include "data/game_state_calls.h"
#include "data/record_cells.h"
#include "data/valets.h"
#include "tests/battle/unit_fixture.h"
#include "tests/support/rng_oracle.h"
#include "vlib/packed_writer.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vu = varune::battle::unit;
namespace vd = varune::data;
namespace vl = varune::battle::logic;
using testsupport::fld_table;
using testsupport::passive_row;

// Unit rows: id, type (kind), size 1, growth 100 life at every level.
std::string unit_row(std::int32_t id, std::int32_t kind = 0, std::uint8_t b69 = 0, std::uint8_t b73 = 0,
                     std::uint8_t b70 = 0, std::int32_t second = 0) {
  return "i32:" + std::to_string(id) + " at:8 i32:" + std::to_string(second) + " i32:" + std::to_string(kind) +
         " i32:1 at:44 f32:100 f32:0 f32:0 f32:0" + " at:69 u8:" + std::to_string(b69) + " u8:" + std::to_string(b70) +
         " at:73 u8:" + std::to_string(b73);
}

class UnitKindsTest : public testsupport::UnitBattleTest {
 protected:
  void SetUp() override {
    UnitBattleTest::SetUp();
    // Levels: 1 at 0, 2 at 100, 3 at 300, 4 at 600 experience.
    write_data("btLevel.dat", fld_table(12, {"i32:0", "at:8 i32:0", "at:8 i32:100", "at:8 i32:300", "at:8 i32:600"}));
    factory = std::make_shared<vu::unit_factory_t>();
    vb::install_unit_factory(factory);
  }
  void TearDown() override {
    vb::install_unit_factory(nullptr);
    vu::hiding_npcs().clear();
    UnitBattleTest::TearDown();
  }
  void units(const std::vector<std::string>& rows) { write_data("btUnit.dat", fld_table(76, rows)); }
  const varune::info::unitinf_t* row(std::int32_t id) { return varune::info::unit_table().find(id); }

  std::shared_ptr<vu::enemy_unit_t> enemy(std::int32_t id, std::int32_t level = 1, std::uint32_t type = 0x100) {
    vu::object_init_t init = vu::unit_init_from_parameters(*system, row(id), 1, 1, 4, type, nullptr);
    return std::dynamic_pointer_cast<vu::enemy_unit_t>(vb::unit_factory().make_enemy(init, level, 0));
  }
  std::shared_ptr<vu::valet_unit_t> valet(std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t join = 0) {
    vu::object_init_t init = vu::unit_init_from_parameters(*system, row(id), x, y, 4, vu::friend_valet, nullptr);
    vb::valet_extra_t extra;
    extra.join = join;
    auto v = std::dynamic_pointer_cast<vu::valet_unit_t>(vb::unit_factory().make_valet(init, extra));
    if (v) {
      system->units[v->id] = v;
      system->enter_turn_order(v);
    }
    return v;
  }
  std::shared_ptr<vu::player_unit_t> player(std::int32_t id, std::int32_t x = 5, std::int32_t y = 5) {
    vu::object_init_t init = vu::unit_init_from_parameters(*system, row(id), x, y, 4, vu::friend_player, nullptr);
    auto p = std::dynamic_pointer_cast<vu::player_unit_t>(vb::unit_factory().make_player(init, nullptr));
    if (p) system->units[p->id] = p;
    return p;
  }

  std::shared_ptr<vu::unit_factory_t> factory;
};

// ---- NPC units ----

TEST_F(UnitKindsTest, CompleteResistKeysSlotsAndSharing) {
  units({unit_row(123), unit_row(128), unit_row(150), unit_row(200)});
  passives({passive_row(125, 3, 7, 0, 0.5f, 1.0f), passive_row(310, 3, 8, 0, 0.5f, 1.0f),
            passive_row(311, 4, 9, 0, 1.0f, 1.0f)});
  battle();
  EXPECT_EQ(vu::complete_resist_key(150), 5);
  EXPECT_EQ(vu::complete_resist_key(110), 1);
  EXPECT_EQ(vu::complete_resist_key(310), 1);
  EXPECT_EQ(vu::complete_resist_key(200), -1);
  EXPECT_EQ(vu::complete_resist_key(300), -1);

  // 150 -> slot 10, 110 -> slot 10, 310 -> slot 0.
  vu::complete_resist_passives_t five(5);
  five.find(150);
  EXPECT_TRUE(five.slots[10].engaged);
  vu::complete_resist_passives_t one(1);
  one.find(110);
  EXPECT_TRUE(one.slots[10].engaged);
  const vu::complete_resist_t* r310 = one.find(310);
  ASSERT_TRUE(one.slots[0].engaged);
  ASSERT_NE(r310, nullptr);

  // A key-3 object asked for 125 (family 2): null, nothing engaged.
  vu::complete_resist_passives_t three(3);
  EXPECT_EQ(three.find(125), nullptr);
  for (const auto& slot : three.slots) EXPECT_FALSE(slot.engaged);

  // Kind-3 row with columns 0.5 / 1.0 / 2.0 -> sets 1 and 2.
  write_data("btPassive.dat", fld_table(48, {"i32:125 at:12 i32:3 i32:42 at:32 f32:0.5 f32:1.0 f32:2.0"}));
  varune::info::unload_info_tables();
  vu::complete_resist_passives_t two(2);
  const vu::complete_resist_t* r125 = two.find(125);
  ASSERT_NE(r125, nullptr);
  EXPECT_TRUE(r125->kind3[0].empty());
  EXPECT_EQ(r125->kind3[1], (std::set<std::int32_t>{42}));
  EXPECT_EQ(r125->kind3[2], (std::set<std::int32_t>{42}));
  EXPECT_TRUE(r125->kind5[1].empty());

  // No qualifying rows: engaged with null; a second find reads nothing.
  const std::uint64_t before = vu::complete_resist_rows_read();
  EXPECT_EQ(two.find(126), nullptr);
  EXPECT_TRUE(two.slots[16].engaged);
  const std::uint64_t after_first = vu::complete_resist_rows_read();
  EXPECT_EQ(two.find(126), nullptr);
  EXPECT_EQ(vu::complete_resist_rows_read(), after_first);
  EXPECT_GE(after_first, before);
}

TEST_F(UnitKindsTest, CompleteResistCacheIsSharedWhileHeld) {
  units({unit_row(123), unit_row(128), unit_row(200)});
  battle();
  auto a = enemy(123);
  auto b = enemy(128);
  ASSERT_TRUE(a && b);
  const auto* first = a->complete_resist_passives();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, b->complete_resist_passives());
  EXPECT_EQ(first->key, 2);
  std::weak_ptr<const vu::complete_resist_passives_t> watch = a->resist_cache;
  a.reset();
  b.reset();
  EXPECT_TRUE(watch.expired());
  auto c = enemy(123);
  ASSERT_NE(c->complete_resist_passives(), nullptr);
  EXPECT_NE(c->resist_cache, nullptr);
  EXPECT_EQ(enemy(200)->complete_resist_passives(), nullptr);
}

TEST_F(UnitKindsTest, HidingNeedsPassive91AndFollowsTheDecision) {
  units({unit_row(0x100), unit_row(0x101)});
  passives({passive_row(0x101, 91)});
  battle();
  auto plain = enemy(0x100);
  auto hider = enemy(0x101);
  ASSERT_TRUE(plain && hider);
  EXPECT_FALSE(plain->can_hide);
  EXPECT_EQ(plain->hider_enlisted, 1);
  EXPECT_TRUE(hider->can_hide);
  EXPECT_EQ(hider->hider_enlisted, -1);
  EXPECT_EQ(hider->applied_hide_level, 1.0);

  varune::battle::act::order_list_t orders;
  plain->update_hiding(orders, 1, nullptr);
  EXPECT_TRUE(vu::hiding_npcs().empty());

  // Nobody near and never hidden: a forced decision shows it again, which
  // adds nothing.
  hider->update_hiding(orders, 1, nullptr);
  hider->update_hiding(orders, 1, nullptr);
  EXPECT_EQ(vu::hiding_npcs().size(), 1u);
  EXPECT_TRUE(orders.empty());
  EXPECT_FALSE(hider->is_away());

  // A destroyed NPC leaves an expired entry.
  hider.reset();
  ASSERT_EQ(vu::hiding_npcs().size(), 1u);
  EXPECT_TRUE(vu::hiding_npcs().front().expired());
}

// A hider asked in the first turns while no scene can take the player's
// commands is held back; its held-back turn end is that decision asked
// again, so flushing the deferred turn ends plays its hide order.
TEST_F(UnitKindsTest, AHeldBackHidingDecisionIsPlayedWhenTheTurnEndsAreFlushed) {
  units({unit_row(0x100), unit_row(0x101)});
  passives({passive_row(0x101, 91)});
  battle();
  auto hero = player(0x100, 2, 1);
  auto hider = enemy(0x101);
  ASSERT_TRUE(hero && hider);
  system->units[hider->id] = hider;
  vl::npc_controller(*hider);
  system->turn_second = 1;
  varune::battle::act::order_list_t orders;
  hider->update_hiding(orders, 0, nullptr);
  EXPECT_TRUE(orders.empty());
  ASSERT_EQ(system->pending_units.count(hider->id), 1u) << "held back";
  hider->pending_turn_end_orders(orders, 0);
  EXPECT_TRUE(orders.empty()) << "still no scene in the first turn: held back again";
  EXPECT_EQ(system->pending_units.count(hider->id), 1u);
  system->turn_second = 2;
  ports.presentation->dumps.clear();
  system->flush_deferred_turn_ends();
  EXPECT_TRUE(system->pending_units.empty());
  EXPECT_TRUE(hider->is_away());
  ASSERT_EQ(ports.presentation->dumps.size(), 1u);
  EXPECT_NE(ports.presentation->dumps[0].find("hide_t"), std::string::npos) << ports.presentation->dumps[0];
}

// The turn step's skip test leaves out an NPC only while it is away: it
// can hide and its controller holds it hidden.
TEST_F(UnitKindsTest, SkipTestAnswersTrueOnlyForAHiddenHider) {
  units({unit_row(0x100), unit_row(0x101)});
  passives({passive_row(0x101, 91)});
  battle();
  auto plain = enemy(0x100);
  auto hider = enemy(0x101);
  ASSERT_TRUE(plain && hider);
  vb::turn_step_port port;  // the base service, not a fake
  EXPECT_FALSE(port.skip_test(*plain));
  EXPECT_FALSE(port.skip_test(*hider)) << "shown";
  varune::battle::logic::npc_controller(*plain).hidden = true;
  varune::battle::logic::npc_controller(*hider).hidden = true;
  EXPECT_FALSE(port.skip_test(*plain)) << "cannot hide";
  EXPECT_TRUE(port.skip_test(*hider));
}

// ---- enemy state ----

TEST_F(UnitKindsTest, EnemyStateEncodesToElevenValues) {
  units({unit_row(0x100), unit_row(0x300, 3), unit_row(0x301, 7)});
  battle();
  vu::enemy_state_t s = vu::enemy_state_t::make_default();
  s.levels = {4, 5, 600};
  s.life = 12.5;
  s.form_id = 0x100;
  s.origin_level = 3;
  s.stock = 9;
  s.stock_set = true;
  s.add_item_id(0x300);
  s.add_item_id(0x301);
  const std::vector<std::uint8_t> bytes = vu::encode_enemy_state(s);
  // The golden: [[],[],[], 4, 5, 12.5, 0, 0x100, [[item],[item]], 3, 9].
  varune::value_writer_t w = varune::value_writer_t::array();
  { auto a = w.open_array(); }
  { auto a = w.open_array(); }
  { auto a = w.open_array(); }
  w.write(4);
  w.write(5);
  w.write(12.5);
  w.write(0);
  w.write(0x100);
  {
    auto items = w.open_array();
    {
      auto one = items.open_array();
      one.write(0x300);
      one.write(0u);
      one.write(1);
    }
    {
      auto two = items.open_array();
      two.write(0x301);
      two.write(1u);
    }
  }
  w.write(3);
  w.write(9);
  EXPECT_EQ(bytes, w.finish());

  const varune::packed_value_t value = vd::cells::parse(bytes);
  ASSERT_TRUE(value.is_array());
  EXPECT_EQ(value.size(), 11u);
  vu::enemy_state_t back = vu::enemy_state_t::make_default();
  vu::decode_enemy_state(back, value);
  EXPECT_EQ(back.levels.level, 4);
  EXPECT_EQ(back.levels.highest, 5);
  EXPECT_EQ(back.levels.experience, 600);
  EXPECT_EQ(back.life, 12.5);
  EXPECT_EQ(back.form_id, 0x100);
  EXPECT_EQ(back.origin_level, 3);
  EXPECT_TRUE(back.stock_set);
  EXPECT_EQ(back.stock, 9);
  ASSERT_EQ(back.carried_items.size(), 2u);
  EXPECT_EQ(back.carried_items[0].id, 0x300);
  EXPECT_EQ(back.carried_items[1].id, 0x301);
  EXPECT_EQ(back.carried_items[1].flags & 1u, 1u);
}

TEST_F(UnitKindsTest, EnemyStateOldLayoutsAndBadValues) {
  units({unit_row(0x300, 3)});
  battle();
  // Seven values: the last is one carried item id; experience clamped to
  // level 3's band, highest raised to 3.
  varune::value_writer_t w = varune::value_writer_t::array();
  { auto a = w.open_array(); }
  { auto a = w.open_array(); }
  { auto a = w.open_array(); }
  w.write(3);
  w.write(1);
  w.write(7.0);
  w.write(0x300);
  const std::vector<std::uint8_t> bytes = w.finish();
  vu::enemy_state_t s = vu::enemy_state_t::make_default();
  vu::decode_enemy_state(s, vd::cells::parse(bytes));
  ASSERT_EQ(s.carried_items.size(), 1u);
  EXPECT_EQ(s.carried_items[0].id, 0x300);
  EXPECT_EQ(s.carried_items[0].count, 1);
  EXPECT_EQ(s.levels.level, 3);
  EXPECT_EQ(s.levels.highest, 3);
  EXPECT_EQ(s.levels.experience, 300);
  EXPECT_EQ(s.origin_level, 3);
  EXPECT_FALSE(s.stock_set);

  // A non-array keeps the default state.
  varune::value_writer_t n = varune::value_writer_t::array();
  n.write(5);
  const std::vector<std::uint8_t> scalar_bytes = n.finish();
  const varune::packed_value_t list = vd::cells::parse(scalar_bytes);
  vu::enemy_state_t d = vu::enemy_state_t::make_default();
  vu::decode_enemy_state(d, *vd::cells::at(list, 0));
  EXPECT_EQ(d.levels.level, 1);
  EXPECT_EQ(d.life, DBL_MAX);
  EXPECT_TRUE(d.carried_items.empty());
}

TEST_F(UnitKindsTest, EnemySaveWritesStoredBytesUntilAChange) {
  units({unit_row(0x100)});
  battle();
  auto fresh = enemy(0x100, 3);
  ASSERT_TRUE(fresh);
  varune::value_writer_t first = varune::value_writer_t::object();
  fresh->save(first);
  const std::vector<std::uint8_t> saved = fresh->state_bytes;
  ASSERT_FALSE(saved.empty());

  // Restored from those bytes: decoded once; a save after reads only
  // writes the same bytes.
  vu::object_init_t init = vu::unit_init_from_parameters(*system, row(0x100), 1, 1, 4, 0x100, nullptr);
  init.npc_state = saved;
  auto restored = vu::make_enemy_unit(init);
  EXPECT_EQ(restored->level(), 3);
  EXPECT_EQ(restored->life(), fresh->life());
  // The restored state is authoritative: its first save encodes it again,
  // to the same bytes.
  varune::value_writer_t once = varune::value_writer_t::object();
  restored->save(once);
  EXPECT_EQ(restored->state_bytes, saved);
  restored->state_bytes = {1, 2, 3};  // a marker: only a re-encode replaces it
  (void)restored->state();
  (void)restored->in_pinch();
  varune::value_writer_t again = varune::value_writer_t::object();
  restored->save(again);
  EXPECT_EQ(restored->state_bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  restored->set_life(5.0, false);
  varune::value_writer_t third = varune::value_writer_t::object();
  restored->save(third);
  EXPECT_NE(restored->state_bytes, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(UnitKindsTest, EnemyPinchLifeAndLevels) {
  units({unit_row(0x100)});
  battle();
  struct {
    std::int32_t level;
    double threshold;
  } cases[] = {{1, 0.1}, {100, 0.4}, {150, 0.4}};
  for (const auto& c : cases) {
    auto e = enemy(0x100, c.level);
    const double m = e->max_life();
    e->set_life(m * c.threshold, false);
    EXPECT_TRUE(e->in_pinch()) << c.level;
    e->set_life(m * c.threshold + 1.0, false);
    EXPECT_FALSE(e->in_pinch()) << c.level;
  }
  auto e = enemy(0x100, 5);
  e->set_life(0.5, false);
  EXPECT_TRUE(e->in_pinch());

  e->set_life(50.0, false);
  EXPECT_FALSE(e->set_life_capped(99999.0, false, 80.0));
  EXPECT_EQ(e->life(), 80.0);
  e->set_life(50.0, false);
  EXPECT_FALSE(e->set_life_capped(500.0, true, 80.0));
  EXPECT_EQ(e->life(), 80.0);
  EXPECT_TRUE(e->set_life_capped(500.0, false, 80.0));
  EXPECT_EQ(e->life(), 500.0);

  // set_level moves origin_level by the delta.
  auto l = enemy(0x100, 3);
  EXPECT_EQ(l->state().origin_level, 3);
  l->set_level(4);
  EXPECT_EQ(l->level(), 4);
  EXPECT_EQ(l->state().origin_level, 4);
  l->set_level(2);
  EXPECT_EQ(l->state().origin_level, 2);
  EXPECT_EQ(l->set_level(2).kind, 0);
}

TEST_F(UnitKindsTest, EnemyStockSaturatesAndTakesAtMostTheGrowth) {
  units({unit_row(0x100)});
  battle();
  auto e = enemy(0x100);
  EXPECT_EQ(e->add_stock(5), 5);
  EXPECT_EQ(e->add_stock(INT_MAX), 2147483642);
  EXPECT_EQ(e->state().stock, INT_MAX);
  EXPECT_EQ(e->add_stock(-3), 0);

  vd::growth_rule_t rule;
  rule.kind = 0;
  rule.value = 4;
  auto f = enemy(0x100);
  f->add_stock(20);
  EXPECT_EQ(f->take_stock(&rule, 10), 4);
  EXPECT_EQ(f->state().stock, 16);
  EXPECT_EQ(f->take_stock(nullptr, 10), 0);
}

TEST_F(UnitKindsTest, EnemyDropRoll) {
  // 0x101: the no-drop bit (flag byte 70, 0x80); 0x102: the AI's skill-pack
  // bit (flag byte 69, 0x80), which leaves the drop alone.
  units({unit_row(0x100), unit_row(0x101, 0, 0, 0, 0x80), unit_row(0x102, 0, 0x80), unit_row(0x300, 3),
         unit_row(0x301, 7)});
  battle();
  set_real(120, 1.0);
  set_real(121, 1.0);
  config.cells[122] = varune::variant_t::make_int(0x301);
  auto e = enemy(0x100);
  ASSERT_EQ(e->state().carried_items.size(), 1u);
  const vd::item_t& item = e->state().carried_items.front();
  EXPECT_EQ(item.id, 0x301);
  EXPECT_EQ(item.flags, 1u);
  EXPECT_EQ(item.count, 0);
  EXPECT_EQ(item.level_bits, 0u);
  // Type bit 0x400 never rolls.
  auto formed = enemy(0x100, 1, 0x500);
  EXPECT_TRUE(formed->state().carried_items.empty());
  EXPECT_TRUE(enemy(0x101)->state().carried_items.empty());
  EXPECT_EQ(enemy(0x102)->state().carried_items.size(), 1u);
}

// The drop roll on fixed seeds of the battle's item generator, against
// values derived from the generator's formula alone
// (tests/battle/unit_drop_numbers.py); the oracle checks the state after.
TEST_F(UnitKindsTest, DropRollIsPinnedToTheItemGenerator) {
  units({unit_row(0x100), unit_row(0x300, 3), unit_row(0x301, 3)});
  battle();
  set_real(120, 0.5);
  set_real(121, 1.0);
  config.cells[122] = varune::variant_t::make_int(0x300);
  set_real(123, 3.0);
  config.cells[124] = varune::variant_t::make_int(0x301);
  struct {
    std::uint64_t seed;
    std::int32_t item;
    std::uint64_t after;
  } cases[] = {
      {0x0000000000000001ull, 0x301, 0xF554F503555D8025ull},
      {0x0123456789ABCDEFull, 0x301, 0xBDC162A6BF8906C3ull},
      {0x9E3779B97F4A7C15ull, 0x300, 0x305F050C368DCC74ull},
      {0x0000000000000010ull, 0x0, 0x00041060C0014418ull},
  };
  for (const auto& c : cases) {
    system->ritem.x = c.seed;
    auto e = enemy(0x100);
    const auto& items = e->state().carried_items;
    EXPECT_EQ(items.empty() ? 0 : items.front().id, c.item) << std::hex << c.seed;
    EXPECT_EQ(system->ritem.x, c.after) << std::hex << c.seed;
    // Two steps per draw: one chance, one pick on success.
    const std::uint64_t steps = c.item != 0 ? 4 : 2;
    EXPECT_EQ(testsupport::oracle::xorshift64_steps(c.seed, steps), c.after);
  }
}

// ---- valets ----

TEST_F(UnitKindsTest, ValetStartingLifeAndStoredLife) {
  units({unit_row(0x200), unit_row(0x201), unit_row(0x202), unit_row(0x203)});
  battle();
  vd::set_valet_life(0x200, -3.0);
  vd::set_valet_life(0x201, 0.5);
  vd::set_valet_life(0x202, 12.0);
  EXPECT_EQ(valet(0x200, 1, 1)->life(), 1.0);
  EXPECT_EQ(valet(0x201, 2, 1)->life(), 1.0);
  EXPECT_EQ(valet(0x202, 3, 1)->life(), 12.0);
  auto fresh = valet(0x203, 4, 1);
  EXPECT_EQ(fresh->life(), DBL_MAX);

  const std::int32_t before = vu::valet_revision();
  fresh->store_life(0.0);
  EXPECT_EQ(fresh->life(), 2.2250738585072014e-308);
  EXPECT_LT(fresh->life(), 1.0);
  EXPECT_EQ(vu::valet_revision(), before + 1);

  system->no_death_flags = 0x04;
  auto kept = valet(0x202, 3, 1);
  const std::int32_t r = vu::valet_revision();
  kept->store_life(0.3);
  EXPECT_EQ(kept->life(), 1.0);
  EXPECT_EQ(vu::valet_revision(), r);
}

// A companion's passives in battle count its youkon points, as the camp's
// status card does: n points of counter k bring the rows of the first n
// owner ids of k. An enemy of the same row takes none of them.
TEST_F(UnitKindsTest, ACompanionsPassivesCountItsYoukonPoints) {
  units({unit_row(0x200), unit_row(0x201)});
  passives({passive_row(vd::youkon_owner_id(1, 1), 40), passive_row(vd::youkon_owner_id(1, 2), 41),
            passive_row(vd::youkon_owner_id(3, 1), 42)});
  battle();
  vd::valet_record_t& record = vd::dvalet_section_for_change()[0x200];
  record.id = 0x200;
  record.youkon[1] = 1;
  record.youkon[3] = 1;
  const auto pointed = valet(0x200, 1, 1);
  ASSERT_TRUE(pointed);
  EXPECT_TRUE(pointed->has_passive(40));
  EXPECT_FALSE(pointed->has_passive(41)) << "one point of counter 1: its first row only";
  EXPECT_TRUE(pointed->has_passive(42));
  const auto plain = valet(0x201, 2, 1);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->has_passive(40));
  EXPECT_FALSE(enemy(0x200)->has_passive(40));
}

// A write with the cap flag never stores more than the cap, and never cuts
// a life that is above a maximum that fell; a write without it stores what
// it is given. The player and a companion follow the same rule.
TEST_F(UnitKindsTest, CappedLifeWritesOfThePlayerAndACompanion) {
  units({unit_row(0x100), unit_row(0x200)});
  battle();
  auto p = player(0x100);
  auto v = valet(0x200, 1, 1);
  ASSERT_TRUE(p && v);
  struct case_t {
    const char* what;
    double life, x;
    bool flag;
    double expected;
  };
  const case_t cases[] = {
      {"a heal below the cap", 50.0, 60.0, true, 60.0},
      {"a heal past the cap stops at it", 50.0, 95.0, true, 80.0},
      {"a fraction at full life", 80.0, 80.5, true, 80.0},
      {"above a fallen maximum: not raised", 90.0, 95.0, true, 90.0},
      {"above a fallen maximum: not cut to the cap", 90.0, 81.0, true, 90.0},
      {"a loss below the cap", 90.0, 70.0, true, 70.0},
      {"without the flag: past the cap", 50.0, 120.0, false, 120.0},
      {"without the flag: a loss", 50.0, 20.0, false, 20.0},
  };
  for (vu::unit_t* u : {static_cast<vu::unit_t*>(p.get()), static_cast<vu::unit_t*>(v.get())}) {
    for (const case_t& c : cases) {
      SCOPED_TRACE(std::string(u == p.get() ? "player: " : "companion: ") + c.what);
      u->set_life_capped(c.life, false, 0.0);
      ASSERT_EQ(u->life(), c.life);
      u->set_life_capped(c.x, c.flag, 80.0);
      EXPECT_EQ(u->life(), c.expected);
    }
  }
  // set_life with the flag caps at the unit's own maximum.
  p->set_life(1e6, true);
  EXPECT_EQ(p->life(), p->max_life());
  v->set_life(1e6, true);
  EXPECT_EQ(v->life(), v->max_life());
}

TEST_F(UnitKindsTest, ValetRevisionRetireAndSavedArray) {
  units({unit_row(0x200)});
  battle();
  const std::int32_t r0 = vu::valet_revision();
  auto v = valet(0x200, 1, 1, 7);
  EXPECT_EQ(vu::valet_revision(), r0 + 1);
  EXPECT_NE(vd::active_valet_entry(0x200, false), nullptr);

  // Alive: retiring keeps "avalet".
  v->retire();
  EXPECT_NE(vd::active_valet_entry(0x200, false), nullptr);

  auto dead = valet(0x200, 1, 1, 8);
  dead->store_life(0.2);
  dead->retire();
  EXPECT_EQ(vd::active_valet_entry(0x200, false), nullptr);
  EXPECT_EQ(vd::valet_life(0x200), DBL_MAX);
  EXPECT_EQ(dead->life(), 0.0);

  const std::int32_t r1 = vu::valet_revision();
  system->units.erase(dead->id);
  dead.reset();
  EXPECT_EQ(vu::valet_revision(), r1 + 1);

  auto s = valet(0x200, 1, 1, 9);
  s->summon_skill = 0x10000005;
  s->recalled = true;
  varune::value_writer_t w = varune::value_writer_t::object();
  s->save(w);
  const std::vector<std::uint8_t> bytes = w.finish();
  const varune::packed_value_t map = vd::cells::parse(bytes);
  const varune::packed_value_t* array = map.find("valet");
  ASSERT_TRUE(array && array->is_array());
  EXPECT_EQ(vd::cells::i32(vd::cells::at(*array, 0), -1), 9);
  EXPECT_TRUE(vd::cells::boolean(vd::cells::at(*array, 1), false));
  EXPECT_EQ(vd::cells::i32(vd::cells::at(*array, 2), -1), 0x10000005);
}

TEST_F(UnitKindsTest, UnitChainAroundEachMember) {
  units({unit_row(0x100), unit_row(0x200), unit_row(0x201), unit_row(0x202)});
  battle();
  auto leader = player(0x100, 5, 5);
  auto a = valet(0x200, 5, 6, 0);
  auto b = valet(0x201, 5, 8, 1);
  auto c = valet(0x202, 5, 9, 2);
  const auto cells = [](const vu::chain_view_t& view) {
    std::string out;
    for (const auto& u : view.units) out += "(" + std::to_string(u->area()->x0) + "," + std::to_string(u->area()->y0) + ")";
    return out + " " + std::to_string(view.index);
  };
  vu::chain_view_t view;
  c->chain(view);
  EXPECT_EQ(cells(view), "(5,8)(5,9) 1");
  a->chain(view);
  EXPECT_EQ(cells(view), "(5,5)(5,6) 1");
  b->chain(view);
  EXPECT_EQ(cells(view), "(5,8)(5,9) 0");

  std::shared_ptr<vu::unit_t> ahead;
  a->unit_ahead(ahead, true, true);
  EXPECT_EQ(ahead, leader);
  std::shared_ptr<vu::unit_t> behind;
  c->unit_behind(behind, false);
  EXPECT_EQ(behind, nullptr);
  a->unit_behind(behind, false);
  EXPECT_EQ(behind, b);
  leader->unit_behind(behind, true);
  EXPECT_EQ(behind, a);

  // A dead leader is left out; the first valet then has nobody ahead.
  leader->set_life(0.0, false);
  a->chain(view);
  EXPECT_EQ(cells(view), "(5,6) 0");
  a->unit_ahead(ahead, true, true);
  EXPECT_EQ(ahead, nullptr);
}

TEST_F(UnitKindsTest, OnlyTheOutermostWalkErasesExpiredValets) {
  units({unit_row(0x200), unit_row(0x201)});
  battle();
  auto a = valet(0x200, 1, 1, 0);
  auto b = valet(0x201, 2, 1, 1);
  system->units.erase(b->id);
  b.reset();
  ASSERT_EQ(system->turn_order.size(), 2u);
  std::size_t inside = 0;
  {
    vb::turn_walk_t outer(*system);
    // A walk nested in another skips the expired entry and leaves it.
    vu::build_unit_chain(*a);
    inside = system->turn_order.size();
  }
  EXPECT_EQ(inside, 2u);
  std::vector<std::shared_ptr<vu::unit_t>> all;
  vu::collect_valets(*system, false, all);
  EXPECT_EQ(all.size(), 1u);
  EXPECT_EQ(system->turn_order.size(), 1u);
}

TEST_F(UnitKindsTest, SkillValetFollowsTheLinkedSkill) {
  units({unit_row(0x200, 0, 0, 0x04), unit_row(0x201, 0, 0, 0x04), unit_row(0x202)});
  battle();
  EXPECT_FALSE(vb::step::find_skill_valet(*system, 0x10000005).any);
  auto plain = valet(0x202, 3, 1, 0);
  EXPECT_FALSE(vb::step::find_skill_valet(*system, 0x10000005).any);
  auto a = valet(0x200, 1, 1, 1);
  auto b = valet(0x201, 2, 1, 2);
  b->summon_skill = 0x10000005;
  EXPECT_TRUE(a->swap_flag);
  const vb::step::skill_valet_t hit = vb::step::find_skill_valet(*system, 0x10000005);
  EXPECT_TRUE(hit.any);
  EXPECT_TRUE(hit.match);
  const vb::step::skill_valet_t miss = vb::step::find_skill_valet(*system, 0x10000006);
  EXPECT_TRUE(miss.any);
  EXPECT_FALSE(miss.match);
  b->store_life(0.5);  // a dead valet does not qualify
  EXPECT_FALSE(vb::step::find_skill_valet(*system, 0x10000005).match);
}

// ---- the player ----

TEST_F(UnitKindsTest, PlayerContinuesTheSaveData) {
  units({unit_row(0x100)});
  battle();
  vd::pc_record_t& pc = vd::pc_section_for_change();
  pc = {3, 3, 350};
  vd::status_store_t::body_for_change(vd::status_store()).hit_points = 42.0;
  auto p = player(0x100);
  EXPECT_EQ(p->level(), 3);
  EXPECT_EQ(p->life(), 42.0);
  p->set_life(30.0, false);
  p.reset();
  auto again = player(0x100);
  EXPECT_EQ(again->life(), 30.0);

  // A loss larger than the experience: 0 and level 1.
  again->add_exp(-1000);
  EXPECT_EQ(vd::pc_section().experience, 0);
  EXPECT_EQ(again->level(), 1);
  EXPECT_EQ(again->set_level(3).kind, 0);
  EXPECT_EQ(again->level(), 1);

  vd::pc_section_for_change() = {2, 2, 250};
  again->settle_exp(1);
  EXPECT_EQ(vd::pc_section().experience, 100);

  system->no_death_flags = 0x04;
  again->set_life(0.3, false);
  EXPECT_EQ(again->life(), 1.0);
  system->no_death_flags = 0;
  again->set_life(0.0, false);
  EXPECT_EQ(again->life(), 0.0);
}

TEST_F(UnitKindsTest, ExperienceSumsSaturate) {
  units({unit_row(0x100), unit_row(0x200)});
  battle();
  vd::pc_section_for_change() = {4, 4, 10};
  auto p = player(0x100);
  p->add_exp(INT_MAX);
  EXPECT_EQ(vd::pc_section().experience, INT_MAX);
  EXPECT_EQ(p->level(), 4);

  vd::dvalet_section_for_change()[0x200] = vd::valet_record_t{0x200, {0, 0, 0, 0}, 0, 4, 4, 10};
  auto v = valet(0x200, 1, 1);
  v->add_exp(INT_MAX);
  EXPECT_EQ(vd::dvalet_find_const(0x200)->experience, INT_MAX);
}

TEST_F(UnitKindsTest, PlayerCountLimitAndMaxTp) {
  units({unit_row(0x100)});
  passives({passive_row(0x100, 65, 5)});
  battle();
  system->count_base = 1;
  vd::set_ivalue(0, 0x100);  // the player's passive set is the active member's
  auto p = player(0x100);
  EXPECT_EQ(p->count_limit().count, 5);
  vd::touch_game_data();
  // The dungeon's TP bonus (raised by the vital action) adds to the second
  // limit.
  struct {
    std::int32_t a, b, bonus, want;
  } cases[] = {{1, 1, 0, 1}, {2, 5, 0, 2}, {5, 2, 0, 2}, {5, -3, 0, 0}, {9, 2, 3, 5}, {9, 2, -4, 0}, {4, 2, 3, 4}};
  for (const auto& c : cases) {
    config.cells[4] = varune::variant_t::make_int(c.a);
    config.cells[3] = varune::variant_t::make_int(c.b);
    vd::dungeon_store_t::body_for_change(vd::dungeon_store()).ints[8] = c.bonus;
    EXPECT_EQ(vu::player_max_tp(), c.want) << c.a << " " << c.b << " " << c.bonus;
  }
}

// The player's weapon id is the second word of the weapon worn for its
// current row (an element -2 attack takes it); the dungeon's life bonus
// raises its maximum life.
TEST_F(UnitKindsTest, PlayerWeaponAndDungeonLifeBonus) {
  units({unit_row(0x100, 0, 0, 0, 0, 1), "i32:5 at:8 i32:2 at:12 i32:7", "i32:6 at:8 i32:0 at:12 i32:8"});
  battle();
  vd::set_ivalue(0, 0x100);
  auto p = player(0x100);
  const auto wear = [&](std::int32_t id, std::int32_t owner) {
    vd::item_t slot;
    slot.id = id;
    slot.info = row(id);
    slot.flags = 1;
    slot.count = owner;
    vd::game_record().items.value.push_back(slot);
  };
  EXPECT_EQ(p->weapon_id(), 1);
  wear(6, 0x100);  // worn, but not a weapon
  wear(5, 0x200);  // a weapon worn by someone else
  EXPECT_EQ(p->weapon_id(), 1);
  wear(5, 0x100);
  EXPECT_EQ(p->weapon_id(), 2);

  const double before = p->max_life();
  vd::dungeon_store_t::body_for_change(vd::dungeon_store()).real = 15.0;
  EXPECT_EQ(p->max_life(), before + 15.0);
}

TEST_F(UnitKindsTest, PlayerCountLimitWithoutPassives) {
  units({unit_row(0x100)});
  battle();
  system->count_base = 1;
  EXPECT_EQ(player(0x100)->count_limit().count, 2);
}

TEST_F(UnitKindsTest, PlayerKind58Requirements) {
  units({unit_row(0x100), unit_row(5, 7), unit_row(6, 7)});
  struct {
    std::int32_t a;
    std::int32_t equipped;  // 0: nothing
    std::int32_t want;
  } cases[] = {{0, 0, 0x22000010}, {5, 5, 0x22000010}, {5, 6, 0x22FFFFFF}, {-5, 6, 0x22000010}, {-5, 5, 0x22FFFFFF}};
  for (const auto& c : cases) {
    passives({"i32:0x100 at:12 i32:58 i32:" + std::to_string(c.a) + " i32:0 i32:0 i32:" + std::to_string(0x22000010)});
    varune::info::unload_info_tables();
    reset();
    battle();
    vd::set_ivalue(0, 0x100);
    vd::game_record().items.value.clear();
    if (c.equipped != 0) {
      vd::item_t slot;
      slot.id = c.equipped;
      slot.info = row(c.equipped);
      slot.flags = 1;
      slot.count = 0x100;
      vd::game_record().items.value.push_back(slot);
    }
    auto p = player(0x100);
    std::int32_t value = 0;
    vu::basic_action_record_t out;
    p->basic_action_into(out, value);
    EXPECT_EQ(vd::status_store_t::body(vd::status_store()).unsaved[2], c.want) << c.a << " " << c.equipped;
    if (c.want != 0x22FFFFFF) {
      EXPECT_EQ(out.action_id, c.want);
    }
    // Cached: a later call does not search again.
    vd::game_record().items.value.clear();
    p->basic_action_into(out, value);
    EXPECT_EQ(vd::status_store_t::body(vd::status_store()).unsaved[2], c.want);
    p.reset();
    system->units.clear();
  }
}

TEST_F(UnitKindsTest, EquipmentCacheFollowsTheBaseStats) {
  units({unit_row(0x100)});
  battle();
  auto p = player(0x100);
  vu::stats_t out;
  p->equipment_bonus_for(out, {10.0, 1.0, 1.0, 1.0});
  p->equipment_bonus_for(out, {10.0, 1.0, 1.0, 1.0});
  EXPECT_EQ(p->equipment_rebuilds, 1u);
  p->equipment_bonus_for(out, {20.0, 1.0, 1.0, 1.0});
  EXPECT_EQ(p->equipment_rebuilds, 2u);
}

// ---- factories and walks ----

TEST_F(UnitKindsTest, LoadUnitByType) {
  units({unit_row(0x100)});
  battle();
  const auto saved = [](std::int32_t type, bool with_type) {
    varune::value_writer_t w = varune::value_writer_t::object();
    if (with_type) w.member("type", type);
    return w.finish();
  };
  struct {
    std::int32_t type;
    bool with_type;
    vu::unit_class_t want;
  } cases[] = {{1, true, vu::unit_class_t::player},
               {2, true, vu::unit_class_t::valet},
               {0, true, vu::unit_class_t::enemy},
               {0, false, vu::unit_class_t::enemy}};
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes = saved(c.type, c.with_type);
    const varune::packed_value_t map = vd::cells::parse(bytes);
    auto u = vu::load_unit(*system, map, row(0x100));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->unit_class, c.want) << c.type;
    EXPECT_EQ(u->shared_from_this(), u);
    if (auto* v = dynamic_cast<vu::valet_unit_t*>(u.get())) {
      EXPECT_EQ(v->chain_order, -2);
      EXPECT_FALSE(v->recalled);
      EXPECT_EQ(v->summon_skill, 0);
    }
  }
}

TEST_F(UnitKindsTest, ValetWalksAndPlayerDrops) {
  units({unit_row(0x100), unit_row(0x200), unit_row(0x201)});
  passives({passive_row(0x201, 131)});
  battle();
  auto a = valet(0x200, 1, 1, 0);
  auto b = valet(0x201, 2, 1, 1);
  std::vector<std::shared_ptr<vu::unit_t>> out;
  vu::collect_valets(*system, true, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], a);
  a->store_life(0.5);
  b->store_life(0.5);
  EXPECT_FALSE(vu::any_valet_alive(*system));
  EXPECT_TRUE(vu::any_valet(*system));

  auto p1 = player(0x100, 1, 2);
  auto p2 = player(0x100, 2, 2);
  system->units[0x2FFFFFFF] = nullptr;
  vu::drop_other_players(system->units, p2.get(), system->interface.get());
  EXPECT_EQ(system->units.count(p1->id), 0u);
  EXPECT_EQ(system->units.count(p2->id), 1u);
  EXPECT_EQ(system->units.count(0x2FFFFFFF), 0u);
  EXPECT_EQ(system->units.count(a->id), 1u);

  std::vector<std::pair<vu::valet_unit_t*, std::shared_ptr<vu::unit_t>>> order = {
      {b.get(), b}, {a.get(), a}};
  b->recalled = true;
  b->chain_order = 0;
  a->chain_order = 5;
  vu::sort_valets(order);
  EXPECT_EQ(order[0].first, a.get());
  EXPECT_EQ(order[1].first, b.get());
}

// The least forms of the unit queries that other parts call.
TEST_F(UnitKindsTest, LeastFormsOfTheUnitQueries) {
  units({unit_row(0x100), unit_row(0x101)});
  passives({passive_row(0x101, 91)});
  battle();
  auto e = enemy(0x100);
  auto hider = enemy(0x101);
  // is_dying is the dying flag and nothing else.
  EXPECT_FALSE(e->is_dying());
  e->dying = true;
  EXPECT_TRUE(e->is_dying());
  e->set_life(0.0, false);
  e->dying = false;
  EXPECT_FALSE(e->is_dying());
  // hidden_query: an away NPC stays out of the reveal.
  EXPECT_FALSE(hider->hidden_query());
  hider->controller();
  ASSERT_TRUE(hider->ai_controller);
  hider->ai_controller->hidden = true;
  EXPECT_TRUE(hider->hidden_query());
  EXPECT_FALSE(e->hidden_query());
  // accepts_voice: no line of the kind in the voice table, no voice.
  EXPECT_FALSE(e->accepts_voice(1));
  // planned_route: the controller's entrances, not the skill path.
  vl::ai_t& ai = vl::npc_controller(*e);
  ai.entrances = {7, 3};
  ai.held_cells = {9};
  EXPECT_EQ(e->planned_route(), (std::vector<std::int32_t>{7, 3}));
  // recompute_status: true only when the stats change.
  e->set_life(50.0, false);
  EXPECT_FALSE(e->recompute_status());
  vu::stats_t s;
  e->stats(s);
  e->stats_cache = {1.0, 1.0, 1.0, 1.0};  // stale: the data changed under it
  EXPECT_TRUE(e->recompute_status());
  vu::stats_t again;
  e->stats(again);
  EXPECT_EQ(again, s);
  EXPECT_FALSE(e->recompute_status());
  // set_identity: the shown identity and the mutant flag, which is the
  // type word's pair of mutant kinds (the form bit also drops the passive
  // source built with it).
  vu::enemy_unit_t::identity_t disguise;
  disguise.kind = 3;
  disguise.row = row(0x101);
  e->type = 0xD00;
  ASSERT_TRUE(e->mutant());
  e->passive_source();
  ASSERT_NE(e->passive_cache, nullptr);
  e->set_identity(disguise, false);
  EXPECT_FALSE(e->mutant());
  EXPECT_EQ(e->type, 0x100u) << "the other bits stay";
  EXPECT_EQ(e->passive_cache, nullptr);
  EXPECT_EQ(e->shown_identity.kind, 3);
  EXPECT_EQ(e->shown_identity.row, row(0x101));
  e->set_identity(disguise, true);
  EXPECT_EQ(e->type, 0xD00u);
}

// Handing over to its actor (at its defeat), the player's unit gives the
// marker link of its controller first, then its attachment.
TEST_F(UnitKindsTest, PlayerHandsItsMarkerLinkToItsActor) {
  units({unit_row(0x100)});
  battle();
  ASSERT_NE(rec, nullptr);
  auto p = player(0x100);
  rec->actors.insert(p->id);
  const auto link = std::make_shared<int>(1);
  vl::unit_controller(*p).marker_link = link;
  p->attachment = std::make_shared<int>(2);
  p->attach_actor();
  rec->drive(0.0);
  const auto& kept = rec->attached[p->id];
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], link);
  EXPECT_EQ(kept[1], p->attachment);
}

TEST_F(UnitKindsTest, PresentationRequestsTakeTheirPushPath) {
  units({unit_row(0x100)});
  battle();
  ASSERT_NE(rec, nullptr);
  auto e = enemy(0x100);
  vu::object_init_t init;
  init.id = 0x20000F00;
  init.row = row(0x100);
  auto lower = vu::make_lower(init);
  struct {
    bool immediate;
    int form;  // 0 unit, 1 enemy, 2 enemy on the second pusher, 3 floor object second, 4 floor object
    const char* parent;
  } cases[] = {{false, 0, "main"},   {false, 1, "main"},   {false, 2, "second"}, {false, 3, "second"},
               {false, 4, "main"},   {true, 0, "direct"},  {true, 2, "direct"},  {true, 3, "direct"}};
  for (const auto& c : cases) {
    system->immediate_presentation = c.immediate;
    rec->calls.clear();
    varune::Interface::node_ptr pushed;
    switch (c.form) {
      case 0: pushed = vu::present_unit(*system, *e); break;
      case 1: pushed = vu::present_enemy(*system, *e, false); break;
      case 2: pushed = vu::present_enemy(*system, *e, true); break;
      case 3: pushed = vu::present_lower(*system, *lower, true); break;
      default: pushed = vu::present_lower(*system, *lower, false); break;
    }
    ASSERT_TRUE(pushed);
    ASSERT_FALSE(rec->calls.empty());
    // The actor's creation takes the push path; its dressing follows it,
    // ending with the name and gauge of a unit or the name of a floor
    // object.
    const auto made = std::find_if(rec->calls.begin(), rec->calls.end(),
                                   [](const auto& call) { return call.label == "add_actor"; });
    ASSERT_NE(made, rec->calls.end()) << c.form;
    EXPECT_EQ(made->parent, c.parent) << c.immediate << " " << c.form;
    EXPECT_EQ(rec->calls.back().label, c.form <= 2 ? "set_footer" : "set_footer_text") << c.form;
    EXPECT_EQ(rec->calls.back().parent, "add_actor") << c.form;
  }
}

}  // namespace VARUNE_TEST_NS
