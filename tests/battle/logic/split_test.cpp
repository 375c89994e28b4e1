// Units made from a target (split, shrink, one-for-one change) and the
// merging and gathering of enemies (kind 22), on a real floor with real
// enemies.
#include <climits>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>

#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/logic/action_factory.h"
#include "battle/logic/actions/split.h"
#include "battle/logic/resolve.h"
#include "battle/logic/actions/unit_actions.h"
#include "battle/unit/controllers.h"
#include "battle/ports/factory.h"
#include "battle/step/effect_helpers.h"
#include "battle/unit/factory.h"
#include "battle/unit/unit.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/battle/logic/rule_fixture.h"
#include "tests/support/order_parts.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vl = varune::battle::logic;
namespace vu = varune::battle::unit;
using varune::info::skillinf_t;

// The ids match the rows SetUp writes to btUnit.dat. There the second i32 after offset 12 is the
// side of the footprint and the first float at 44 the life: row 0x303 has 3 and 90, so kGiant
// covers 3x3 cells with 90 life. Change both places together.
constexpr std::int32_t kOgre = 0x300;   // 1x1, 100 life
constexpr std::int32_t kSlime = 0x301;  // 1x1, 50 life
constexpr std::int32_t kKing = 0x302;   // 1x1, 100 life: the merge product
constexpr std::int32_t kGiant = 0x303;  // 3x3, 90 life
constexpr std::int32_t kBig = 0x304;    // 2x2, 10 life
constexpr std::int32_t kImp = 0x305;    // 1x1, 20 life: a product smaller than its parts

// Twelve columns by eight rows with a closed border, so units can stand on x 1 to 10 and y 1 to 6.
// A 3x3 unit placed at (5, 2) covers x 5 to 7 and y 2 to 4 and still fits.
const std::vector<std::string> kRoom = {
    "############", "#1111111111#", "#1111111111#", "#1111111111#",
    "#1111111111#", "#1111111111#", "#1111111111#", "############",
};

// A unit factory that fails.
class throwing_factory_t : public vu::unit_factory_t {
 public:
  // Throws before any unit exists, so whatever the caller changed in preparation must be undone
  // while the exception passes through it.
  std::shared_ptr<vu::unit_t> make_enemy(const vu::object_init_t&, std::int32_t, std::int32_t) override {
    throw std::runtime_error("factory failed");
  }
};

// A combine row: mode, partner kind, product kind, shown value.
skillinf_t combine_row(std::int32_t mode, std::int32_t partner, std::int32_t product, std::int32_t shown = 7) {
  // The four parameters lie side by side as 32-bit values from offset 32. In the tests below mode
  // 1 merges partner and target into the product and mode 0 only draws the partner nearer; `shown`
  // comes back as slot_value of the combine part.
  skillinf_t r = actiontest::skill(0x100000C0, 22);
  varune::fld_detail::store_i32(r.bytes + 32, mode);
  varune::fld_detail::store_i32(r.bytes + 36, partner);
  varune::fld_detail::store_i32(r.bytes + 40, product);
  varune::fld_detail::store_i32(r.bytes + 44, shown);
  return r;
}

// Real units from the real factory stand on a test floor, and the tests compare the units in the
// system before and after a call. What the call reports is read from the parts in `order`, and
// from the two step lists of made and relocated units.
class SplitTest : public ruletest::RuleTest {
 protected:
  void SetUp() override {
    RuleTest::SetUp();
    floor(kRoom);
    vb::install_unit_factory(std::make_shared<vu::unit_factory_t>());
    write_data("btLevel.dat", testsupport::fld_table(12, {"i32:0", "at:8 i32:0"}));
    // The unit table keeps rows between tests, so it is emptied before the new file is written; a
    // lookup afterwards must see the rows below and not those of an earlier test.
    varune::info::unit_table().unload();
    write_data("btUnit.dat",
               testsupport::fld_table(76, {"i32:0x300 at:12 i32:1 i32:1 at:44 f32:100 f32:0 f32:0 f32:0",
                                           "i32:0x301 at:12 i32:1 i32:1 at:44 f32:50 f32:0 f32:0 f32:0",
                                           "i32:0x302 at:12 i32:1 i32:1 at:44 f32:100 f32:0 f32:0 f32:0",
                                           "i32:0x303 at:12 i32:1 i32:3 at:44 f32:90 f32:0 f32:0 f32:0",
                                           "i32:0x304 at:12 i32:1 i32:2 at:44 f32:10 f32:0 f32:0 f32:0",
                                           "i32:0x305 at:12 i32:1 i32:1 at:44 f32:20 f32:0 f32:0 f32:0"}));
    // Each message begins with its own number, so a log comparison shows which message was chosen
    // as well as what was filled in. <unit> becomes a coloured name such as "[ff8000]Ogre[]",
    // while <str> stays plain, as in "138 [ff8000]Ogre[] Slime".
    testsupport::load_battle_texts({{1, {{kOgre, "Ogre"}, {kSlime, "Slime"}, {kKing, "King"}, {kGiant, "Giant"},
                                         {kBig, "Big"}, {kImp, "Imp"}}},
                                    {2,
                                     {{108, "108 <unit>"},
                                      {138, "138 <unit> <str>"},
                                      {139, "139 <unit>"},
                                      {158, "158 <unit>"},
                                      {165, "165 <unit>"},
                                      {167, "167 <unit>"}}}});
    for (const auto& [id, name] : std::vector<std::pair<std::int32_t, const char*>>{
             {kOgre, "Ogre"}, {kSlime, "Slime"}, {kKing, "King"}, {kGiant, "Giant"}, {kBig, "Big"}, {kImp, "Imp"}})
      text.texts[{1, id, 0}] = varune::basic_string_t<char>(name);
    // Both lists live outside the fixture and outlast a test. They are cleared here and again in
    // TearDown, because the tests count their entries exactly.
    vb::step::made_units().clear();
    vb::step::relocated_units().clear();
  }
  void TearDown() override {
    vb::step::made_units().clear();
    vb::step::relocated_units().clear();
    vb::install_unit_factory(nullptr);
    varune::bt_text_reset();
    RuleTest::TearDown();
  }
  // A real enemy of the row at the cell with the life, and its controller.
  std::shared_ptr<vu::unit_t> enemy(std::int32_t x, std::int32_t y, std::int32_t row, double life) {
    // The unit is built from its table row like any enemy, then gets its test life, which may lie
    // far below the row's maximum or even below 1. Registering it in system->units is part of the
    // job: ids() and newcomers() look there.
    vu::object_init_t init =
        vu::unit_init_from_parameters(*system, varune::info::unit_table().find(row), x, y, 4, 0x100, nullptr);
    auto e = std::dynamic_pointer_cast<vu::unit_t>(vb::unit_factory().make_enemy(init, 10, 0));
    EXPECT_NE(e, nullptr);
    // The function returns a value, so it cannot use a fatal gtest assertion; it records the
    // failure above and returns null instead.
    if (!e) return nullptr;
    // The merge and gather tests read gather_counter through npc_controller, so a unit that came
    // without an AI controller gets one here.
    if (!e->ai_controller) e->ai_controller = std::make_shared<vl::ai_t>(*e);
    e->set_life(life, false);
    system->units[e->id] = e;
    return e;
  }
  // Take this snapshot after the last enemy of the setup is placed and before the call under test.
  // An enemy added later would be counted by newcomers() as something the call made.
  std::set<varune::gameid::UNIT_ID> ids() const {
    std::set<varune::gameid::UNIT_ID> out;
    for (const auto& [id, object] : system->units) out.insert(id);
    return out;
  }
  // Objects that are not units are dropped by the cast. The result keeps the iteration order of
  // system->units, and the first split test relies on it when it matches made[1] with the third
  // subject of the order.
  std::vector<std::shared_ptr<vu::unit_t>> newcomers(const std::set<varune::gameid::UNIT_ID>& before) const {
    std::vector<std::shared_ptr<vu::unit_t>> out;
    for (const auto& [id, object] : system->units)
      if (!before.count(id))
        if (auto u = std::dynamic_pointer_cast<vu::unit_t>(object)) out.push_back(u);
    return out;
  }
  // An ogre of 30.7 at (2, 2) merges with a slime of 12.2 at (6, 2) into
  // `product`: what the merge made.
  std::vector<std::shared_ptr<vu::unit_t>> merge_ogre_and_slime(std::int32_t product,
                                                                  std::shared_ptr<vu::unit_t>* target_out = nullptr,
                                                                  std::shared_ptr<vu::unit_t>* partner_out = nullptr) {
    auto target = enemy(2, 2, kOgre, 30.7);
    auto partner = enemy(6, 2, kSlime, 12.2);
    if (target_out) *target_out = target;
    if (partner_out) *partner_out = partner;
    // Both parts already stand on the floor here, so the difference taken after apply holds just
    // the product.
    const auto before = ids();
    const skillinf_t row = combine_row(1, kSlime, product);
    // The same enemy is both user and target, but through two separate records, as one acting
    // enemy that merges on its own behalf.
    vl::combatant_t by(target);
    vl::combatant_t at(target);
    vl::combine_t a(order.get(), &by, &pool, nullptr, &row, nullptr);
    vb::act::unit_t part(*target);
    // Outcome 2 lets the action take effect; the gathering test sets 1 for a miss and expects
    // apply to return false.
    part.outcome = 2;
    EXPECT_TRUE(a.apply(part, at));
    return newcomers(before);
  }
  template <class T>
  std::vector<const T*> parts() const { return testsupport::parts_of<T>(*order); }
  std::vector<std::string> logs() const { return testsupport::log_texts_of(*order); }

  // Held by pointer so that a loop can replace it with a fresh order. parts() and logs() read all
  // that has gathered in it, and exact counts would fail if an earlier case had left its parts
  // behind.
  std::unique_ptr<vb::act::action_t> order = std::make_unique<vb::act::action_t>();
  vl::item_pool_t pool;
};

// --- units made from a target ---

TEST_F(SplitTest, SplitLifeIsHalfTheTargetsRoundedUpAndAtLeastOne) {
  struct case_t {
    double life;
    double each;
  };
  // Half of 7 is 3.5, rounded up to 4; half of 8 is exactly 4; half of 0.5 is 0.25, which must end
  // as 1, so that no new unit starts without a whole point of life.
  for (const case_t& c : {case_t{7.0, 4.0}, case_t{8.0, 4.0}, case_t{0.5, 1.0}}) {
    SCOPED_TRACE(c.life);
    order = std::make_unique<vb::act::action_t>();
    system->units.clear();
    auto target = enemy(5, 3, kOgre, c.life);
    const auto before = ids();
    vl::combatant_t record(target);
    // Two entries ask for two slimes. The last number of an entry is the side of the new unit, as
    // the 3 for kGiant and the 2 for kBig show in later tests, and it decides about shake and
    // sound.
    record.split = {{kSlime, 1, 0, 1}, {kSlime, 1, 0, 1}};
    order->targets.emplace_back(*target);
    // A value set by hand, so that finding 3 on a new subject proves it was copied from the
    // target's subject.
    order->targets.back().direction = 3;
    vl::split_target(*order, order->targets.back(), record);
    const auto made = newcomers(before);
    ASSERT_EQ(made.size(), 2u);
    for (const auto& u : made) EXPECT_EQ(u->life(), c.each);
    EXPECT_EQ(vb::step::made_units().size(), 2u);
    vb::step::made_units().clear();
    // The target's subject is marked, and each new unit got a subject with
    // the target's direction.
    ASSERT_EQ(order->targets.size(), 3u);
    // INT32_MIN marks a target that was replaced by other units. The subject is read again through
    // the order, since the split has meanwhile appended two subjects to the same vector.
    EXPECT_EQ(order->targets[0].doa_value, INT32_MIN);
    EXPECT_EQ(order->targets[1].direction, 3);
    EXPECT_EQ(order->targets[2].object_id, made[1]->id);
    // Areas are half open: {5, 3, 6, 4} is the single cell (5, 3). The target's area is changed
    // while the new units look for room, and must be back afterwards although the target itself is
    // to be erased.
    EXPECT_EQ(target->has_area_t::area, (vu::area_t{5, 3, 6, 4})) << "the target's area is restored";
    const auto erasures = parts<vb::act::erase_actors_t>();
    ASSERT_EQ(erasures.size(), 1u);
    EXPECT_EQ(erasures[0]->units, std::vector<varune::gameid::UNIT_ID>{target->id});
    EXPECT_TRUE(erasures[0]->use_hit);
    EXPECT_EQ(erasures[0]->vanish, 0);
    EXPECT_EQ(logs(), std::vector<std::string>{"158 [ff8000]Ogre[]"});
    EXPECT_EQ(parts<vb::act::show_hp_t>().size(), 2u);
    // Size 1: no shake, no sound.
    EXPECT_TRUE(parts<vb::act::shake_so>().empty());
    EXPECT_TRUE(parts<vb::act::sound_so>().empty());
  }
}

TEST_F(SplitTest, LargeSplitsShakeAndSound) {
  auto target = enemy(4, 2, kOgre, 40.0);
  vl::combatant_t record(target);
  // The target is a 1x1 ogre and the new unit a 3x3 giant, so the shake can come only from the
  // size of what is made. Size 3 gives strength 1.0, size 2 gives 0.5, and size 1 gave no shake at
  // all in the test above.
  record.split = {{kGiant, 1, 0, 3}};
  vb::act::subject_t subject(*target);
  vl::split_target(*order, subject, record);
  const auto shakes = parts<vb::act::shake_so>();
  ASSERT_EQ(shakes.size(), 1u);
  EXPECT_EQ(shakes[0]->strength, 1.0);
  EXPECT_EQ(shakes[0]->seconds, 1.0);
  EXPECT_TRUE(shakes[0]->use_hit);
  const auto sounds = parts<vb::act::sound_so>();
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_STREQ(sounds[0]->name.c_str(), "sc165");
  EXPECT_EQ(sounds[0]->volume, 1.0f);
  EXPECT_EQ(subject.doa_value, INT32_MIN);
  EXPECT_EQ(vl::size_shake_strength(2), 0.5);
}

TEST_F(SplitTest, NoFreeCellLeavesNoTraceAndAFailingFactoryRestoresTheArea) {
  // A 2x2 unit finds no cell on a one-row floor.
  floor({"#####", "#111#", "#####"});
  auto target = enemy(2, 1, kOgre, 30.0);
  const auto before = ids();
  vl::combatant_t record(target);
  // kBig needs two rows and this floor has one. A split without room must look as if it was never
  // asked for: no part in the order, no mark on the subject, no new unit, and the target's area as
  // before.
  record.split = {{kBig, 1, 0, 2}};
  vb::act::subject_t subject(*target);
  vl::split_target(*order, subject, record);
  EXPECT_EQ(ids(), before);
  EXPECT_TRUE(order->suborders.empty());
  EXPECT_EQ(subject.doa_value, 0);
  EXPECT_EQ(target->has_area_t::area, (vu::area_t{2, 1, 3, 2}));
  // With the split list emptied, the one-for-one request is the remaining one, and the same lack
  // of room is tried on that path.
  record.split.clear();
  record.creation = vl::creation_record_t{kBig, 1, 0, 2};
  vl::make_unit_from_target(*order, subject, record);
  EXPECT_TRUE(order->suborders.empty());
  // A factory that throws: the exception passes, the target is back.
  vb::install_unit_factory(std::make_shared<throwing_factory_t>());
  // The kind changes to a 1x1 unit, which has room on this floor. With kBig the search would find
  // no cell and the failing factory would not come into play.
  record.creation = vl::creation_record_t{kSlime, 1, 0, 1};
  EXPECT_THROW(vl::make_unit_from_target(*order, subject, record), std::runtime_error);
  EXPECT_EQ(target->has_area_t::area, (vu::area_t{2, 1, 3, 2}));
}

TEST_F(SplitTest, OneForOneChangeKeepsTheLifeAndNamesTheNewUnit) {
  auto target = enemy(4, 2, kGiant, 0.25);
  // Area and size are set by hand to the 3x3 square from (4, 2) up to, but not including, (7, 5),
  // matching the giant's row.
  target->has_area_t::area = {4, 2, 7, 5};
  target->size = 3;
  const auto before = ids();
  vl::combatant_t record(target);
  record.creation = vl::creation_record_t{kSlime, 1, 0, 1};
  vb::act::subject_t subject(*target);
  // The call picks the way of making units by what the record holds and returns whether there was
  // a request. With a creation it returns true; the empty record at the end of the test returns
  // false. Unlike a split, whose log names the target, this log names the new unit.
  EXPECT_TRUE(vl::build_units_from_target(*order, subject, record));
  const auto made = newcomers(before);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->life(), 1.0) << "at least 1";
  EXPECT_EQ(logs(), std::vector<std::string>{"165 [ff8000]Slime[]"});
  const auto erasures = parts<vb::act::erase_actors_t>();
  ASSERT_EQ(erasures.size(), 1u);
  EXPECT_EQ(erasures[0]->vanish, 3) << "the target row's size";
  vl::combatant_t nothing(target);
  EXPECT_FALSE(vl::build_units_from_target(*order, subject, nothing));
}

TEST_F(SplitTest, ShrinkLifeFactorSoundAndShake) {
  struct case_t {
    std::int32_t row;
    double factor;
    bool shake;
    float volume;
  };
  // The new slime takes its life from its own maximum, not from the target's 30. With a maximum of
  // 50, factor 0.5 would give 25, and 0.001 would give 0.05, raised to 1. The giant row shows that
  // shake and full volume follow the target's size, as the new unit is 1x1 in all four cases.
  for (const case_t& c : {case_t{kOgre, 1.0, false, 0.75f}, case_t{kOgre, 0.5, false, 0.75f},
                          case_t{kOgre, 0.001, false, 0.75f}, case_t{kGiant, 1.0, true, 1.0f}}) {
    SCOPED_TRACE(c.factor);
    order = std::make_unique<vb::act::action_t>();
    system->units.clear();
    auto target = enemy(4, 2, c.row, 30.0);
    const auto before = ids();
    vl::combatant_t record(target);
    record.shrink = vl::shrink_record_t{{{kSlime, 1, 0, 1}}, c.factor, 7};
    vb::act::subject_t subject(*target);
    vl::shrink_target(*order, subject, record);
    const auto made = newcomers(before);
    ASSERT_EQ(made.size(), 1u);
    const double max = made[0]->max_life();
    // These bounds keep the factors meaningful: above 2, half the maximum stays over the lower
    // limit of 1; below 1000, a thousandth of it falls under 1 and must be raised.
    ASSERT_GT(max, 2.0);
    ASSERT_LT(max, 1000.0);
    // 1.0 keeps the unit's own (full) life; below, a share of the maximum,
    // at least 1.
    EXPECT_EQ(made[0]->life(), c.factor >= 1.0 ? max : std::max(1.0, max * c.factor));
    if (c.factor < 0.01) {
      EXPECT_EQ(made[0]->life(), 1.0);
    }
    EXPECT_EQ(logs(), std::vector<std::string>{"108 [ff8000]" + std::string(c.row == kOgre ? "Ogre" : "Giant") + "[]"});
    EXPECT_EQ(parts<vb::act::shake_so>().size(), c.shake ? 1u : 0u);
    const auto sounds = parts<vb::act::sound_so>();
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_STREQ(sounds[0]->name.c_str(), "sc007");
    EXPECT_EQ(sounds[0]->volume, c.volume);
  }
  // The number is padded to three digits and longer ones are not cut. The sign does not count as a
  // digit, so -5 becomes "-005" and not "-05".
  EXPECT_STREQ(vl::shrink_sound_name(123).c_str(), "sc123");
  EXPECT_STREQ(vl::shrink_sound_name(1234).c_str(), "sc1234");
  EXPECT_STREQ(vl::shrink_sound_name(-5).c_str(), "sc-005");
}

TEST_F(SplitTest, ShrinkCellByKeysAndTheEarlierCandidateOnATie) {
  // A 3x3 target at (5, 2); the new 1x1 unit goes to a corner of its old
  // area (k2 0), the one nearest the player (k1, then k0); on a full tie
  // the earlier candidate (rows first) stays.
  struct case_t {
    const char* name;
    bool player;
    std::int32_t px, py;
    vu::area_t cell;
  };
  // The corners are (5, 2), (7, 2), (5, 4) and (7, 4). From a player at (10, 5) both right-hand
  // corners are 3 columns away, but (7, 4) is 1 row off and (7, 2) is 3, so (7, 4) wins. From (10,
  // 3) both are 3 columns and 1 row away, and (7, 2) comes first. The middle cell (7, 3) would be
  // nearer but is no corner.
  for (const case_t& c : {case_t{"no player: every corner ties", false, 0, 0, {5, 2, 6, 3}},
                          case_t{"k0 decides", true, 10, 5, {7, 4, 8, 5}},
                          case_t{"a full tie keeps the earlier", true, 10, 3, {7, 2, 8, 3}}}) {
    SCOPED_TRACE(c.name);
    order = std::make_unique<vb::act::action_t>();
    system->units.clear();
    // Emptying the units does not empty this cache, and the first case depends on there being no
    // player at all.
    system->active_player_cache.reset();
    if (c.player) {
      auto p = put(vu::friend_player, c.px, c.py);
      p->unit_class = vu::unit_class_t::player;
      p->life_value = 50;
    }
    auto target = enemy(5, 2, kGiant, 30.0);
    const auto before = ids();
    vl::combatant_t record(target);
    // A factor of 1.0 and no sound number: this test is about the cell, and the missing number
    // must give no sound part.
    record.shrink = vl::shrink_record_t{{{kSlime, 1, 0, 1}}, 1.0, std::nullopt};
    vb::act::subject_t subject(*target);
    vl::shrink_target(*order, subject, record);
    const auto made = newcomers(before);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->has_area_t::area, c.cell);
    EXPECT_TRUE(parts<vb::act::sound_so>().empty()) << "no sound named";
  }
}

// An action whose rule part leaves a split of two slimes in its target.
class split_request_t : public vl::action_t {
 public:
  using action_t::action_t;
  // Only the request is stored here. No unit is made and no part is added, so whatever the test
  // finds later was done by the resolution after apply returned true.
  bool apply(vb::act::unit_t&, vl::combatant_t& target) override {
    target.split = {{kSlime, 1, 0, 1}, {kSlime, 1, 0, 1}};
    return true;
  }
};

TEST_F(SplitTest, TheResolutionMakesTheUnitsAnActionLeftAndTheTargetLeaves) {
  varune::info::skill_table().unload();
  write_data("btSkill.dat", testsupport::fld_table(88, {"i32:0x10000010 at:28 i32:5", "i32:0x10800010 at:28 i32:3"}));
  // The hook answers for kind 3, the value the second skill row carries at offset 28, and returns
  // null for other kinds.
  vl::install_action_factory_hook([](std::int32_t kind, const vl::action_args_t& a) -> std::unique_ptr<vl::action_t> {
    if (kind != 3) return nullptr;
    return std::make_unique<split_request_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
  });
  auto actor = put(vu::friend_player, 4, 3);
  actor->unit_class = vu::unit_class_t::player;
  actor->life_value = 50;
  auto target = enemy(5, 3, kOgre, 7.0);
  const auto before = ids();
  // Were the list not emptied at the start of an action, it would hold three entries at the end
  // instead of the two slimes.
  vb::step::made_units().push_back(target);  // left from an earlier action
  vl::skill_use_t use(varune::info::skill_table().find(0x10000010), 0, 0, nullptr, 0);
  const vl::unit_ptr_list_t given{target};
  const std::array<std::uint8_t, 2> no_roll{0, 0};
  vl::perform_options_t options;
  // The options keep pointers to local variables, so `given` and `no_roll` must stay alive until
  // perform_action has returned.
  options.given_targets = &given;
  options.roll = &no_roll;
  vb::act::order_list_t orders;
  std::shared_ptr<vb::act::action_t> out;
  const std::int32_t result = vl::perform_action(orders, out, *actor, use, options);
  // The hook is global. It is removed before the first ASSERT, because a failing one leaves the
  // test at once and would keep the hook installed for the tests that follow.
  vl::install_action_factory_hook(nullptr);
  EXPECT_EQ(result, 1);
  ASSERT_NE(out, nullptr);
  const auto made = newcomers(before);
  ASSERT_EQ(made.size(), 2u);
  for (const auto& u : made) EXPECT_EQ(u->life(), 4.0);
  EXPECT_EQ(vb::step::made_units().size(), 2u) << "the list starts empty for each action";
  EXPECT_FALSE(system->units.count(target->id)) << "the target leaves without a body";
  ASSERT_GE(out->targets.size(), 3u);
  EXPECT_EQ(out->targets[0].doa_value, INT32_MIN);
  EXPECT_EQ(out->targets[0].dead_reason, vl::kDeadRemoved);
  // The resolution adds other parts too, so the test looks for one erasure that lists exactly the
  // target and does not fix its position.
  bool erased = false;
  for (const auto& so : out->suborders)
    if (const auto* e = dynamic_cast<const vb::act::erase_actors_t*>(so.get()))
      erased = erased || e->units == std::vector<varune::gameid::UNIT_ID>{target->id};
  EXPECT_TRUE(erased);
}

// --- merging and gathering ---

TEST_F(SplitTest, MergeSumsTheFlooredLivesAndLeavesOneEnemy) {
  // The caller keeps its own pointers to both parts, since the merge takes them out of
  // system->units and their controllers are still inspected below.
  std::shared_ptr<vu::unit_t> target, partner;
  const auto made = merge_ogre_and_slime(kKing, &target, &partner);
  ASSERT_EQ(made.size(), 1u);
  // 30.7 counts as 30 and 12.2 as 12, together 42. The product appears on the target's cell, so it
  // is the partner that travels: the combine part names the partner as its unit and points west,
  // from x 6 to x 2.
  EXPECT_EQ(made[0]->life(), 42.0);
  EXPECT_EQ(made[0]->has_area_t::area, (vu::area_t{2, 2, 3, 3}));
  EXPECT_FALSE(system->units.count(target->id));
  EXPECT_FALSE(system->units.count(partner->id));
  EXPECT_EQ(target->controller().mark, 0);
  EXPECT_EQ(vl::npc_controller(*target).gather_counter, -1) << "the acting NPC gathers no more";
  const auto hp = parts<vb::act::show_hp_t>();
  ASSERT_EQ(hp.size(), 1u);
  EXPECT_EQ(hp[0]->hp, 42.0);
  const auto combines = parts<vb::act::combine_t>();
  ASSERT_EQ(combines.size(), 1u);
  EXPECT_EQ(combines[0]->unit, partner->id);
  EXPECT_EQ(combines[0]->partner, target->id);
  EXPECT_EQ(combines[0]->slot_value, 7);
  EXPECT_EQ(combines[0]->toward, 6) << "west, toward the target";
  EXPECT_EQ(parts<vb::act::update_marker_t>().size(), 1u);
  EXPECT_EQ(logs(), (std::vector<std::string>{"138 [ff8000]Ogre[] Slime", "139 [ff8000]King[]"}));
}

// The merged life is the parts' whole lives added, whatever the product's
// maximum: 30.7 and 12.2 give 42 also for a product of 20.
TEST_F(SplitTest, MergedLifeIsNotCutToTheProductsMaximum) {
  struct case_t {
    std::int32_t product;
    // kKing has a maximum of 100 and kImp one of 20, so 42 lies below the first and above the
    // second; a cut to the maximum would show as 20 in the second case.
    double life;
  } cases[] = {{kKing, 42.0}, {kImp, 42.0}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.product);
    const auto made = merge_ogre_and_slime(c.product);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->life(), c.life);
    // The order is not replaced between the cases and still holds the first merge's part, so the
    // last one is compared.
    const auto hp = parts<vb::act::show_hp_t>();
    ASSERT_FALSE(hp.empty());
    EXPECT_EQ(hp.back()->hp, c.life);
  }
}

TEST_F(SplitTest, MergeWithoutALivingPartnerOrWithTheTargetAsItsOwnPartner) {
  auto target = enemy(2, 2, kOgre, 20.4);
  // A life of 0.5 does not count as living for the partner search, although it is above zero.
  auto dead = enemy(6, 2, kSlime, 0.5);
  const skillinf_t row = combine_row(1, kSlime, kKing);
  vl::combatant_t at(target);
  vl::combatant_t by(target);
  vb::act::unit_t part(*target);
  part.outcome = 2;
  {
    vl::combine_t a(order.get(), &by, &pool, nullptr, &row, nullptr);
    EXPECT_FALSE(a.apply(part, at)) << "no living partner";
    const skillinf_t no_product = combine_row(1, kSlime, 0x3FF);
    vl::combine_t b(order.get(), &by, &pool, nullptr, &no_product, nullptr);
    // The slime gets a real life for a moment, so that the unknown product 0x3FF is the one reason
    // left for the refusal. Afterwards it goes back to 0.5.
    dead->set_life(10.0, false);
    EXPECT_FALSE(b.apply(part, at)) << "no row for the product";
    dead->set_life(0.5, false);
  }
  // The target is the first living enemy of the partner kind: it merges
  // with itself, counted twice, erased once.
  const auto before = ids();
  const skillinf_t self_row = combine_row(1, kOgre, kKing);
  vl::combine_t a(order.get(), &by, &pool, nullptr, &self_row, nullptr);
  ASSERT_TRUE(a.apply(part, at));
  const auto made = newcomers(before);
  ASSERT_EQ(made.size(), 1u);
  // 20.4 counts as 20, taken once as target and once as partner. The slime is of another kind and
  // must still be there.
  EXPECT_EQ(made[0]->life(), 40.0);
  EXPECT_FALSE(system->units.count(target->id));
  EXPECT_TRUE(system->units.count(dead->id));
}

TEST_F(SplitTest, GatheringMovesThePartnerTwoCellsTowardIt) {
  auto target = enemy(2, 2, kOgre, 30.0);
  auto partner = enemy(9, 2, kSlime, 12.0);
  // A third enemy acts here, which shows whose counter is reset: the gather_counter of the actor,
  // not that of the target.
  auto actor = enemy(2, 5, kOgre, 30.0);
  const auto before = ids();
  const skillinf_t row = combine_row(0, kSlime, kKing);
  vl::combatant_t by(actor);
  vl::combatant_t at(target);
  vb::act::unit_t part(*target);
  part.outcome = 2;
  vl::combine_t a(order.get(), &by, &pool, nullptr, &row, nullptr);
  ASSERT_TRUE(a.apply(part, at));
  EXPECT_EQ(ids(), before) << "gathering makes and erases nothing";
  // The partner leaves x 9 for x 4, two columns from the target at x 2, and keeps its row. The
  // move is also noted in relocated_units, which holds weak references, hence the lock below.
  EXPECT_EQ(partner->has_area_t::area, (vu::area_t{4, 2, 5, 3}));
  EXPECT_EQ(partner->dir, 2);
  ASSERT_EQ(vb::step::relocated_units().size(), 1u);
  EXPECT_EQ(vb::step::relocated_units()[0].lock(), partner);
  EXPECT_EQ(vl::npc_controller(*actor).gather_counter, -1);
  const auto combines = parts<vb::act::combine_t>();
  ASSERT_EQ(combines.size(), 1u);
  ASSERT_NE(combines[0]->placement, nullptr);
  EXPECT_EQ(combines[0]->placement->unit_cell.x, 4);
  EXPECT_EQ(logs(), (std::vector<std::string>{"138 [ff8000]Slime[] Ogre", "167 [ff8000]Slime[]"}));
  // The target as its own partner: nothing moves, still done.
  vb::step::relocated_units().clear();
  // Both the target and the actor are ogres; the target was created first and is the one found. It
  // cannot be drawn toward itself, yet the action still reports success.
  const skillinf_t self_row = combine_row(0, kOgre, kKing);
  vl::combine_t b(order.get(), &by, &pool, nullptr, &self_row, nullptr);
  ASSERT_TRUE(b.apply(part, at));
  EXPECT_EQ(target->has_area_t::area, (vu::area_t{2, 2, 3, 3}));
  EXPECT_TRUE(vb::step::relocated_units().empty());
  // A missed, a dead or a non-foe target does nothing.
  part.outcome = 1;
  EXPECT_FALSE(b.apply(part, at));
}

TEST_F(SplitTest, AGatheringWithoutAFreeCellLeavesThePartnerAndStillCounts) {
  // A corridor crowded from the target to beyond the search's reach: the
  // partner, far down it, finds no cell two cells from the target.
  floor({std::string(22, '#'), "#" + std::string(20, '1') + "#", std::string(22, '#')});
  auto target = enemy(1, 1, kOgre, 30.0);
  // Eleven kings fill x 2 to 12, so the nearest free cell is x 13, twelve columns from the target.
  // They are of another kind than the slime, so none of them can be taken as the partner.
  for (std::int32_t x = 2; x <= 12; ++x) enemy(x, 1, kKing, 10.0);
  auto partner = enemy(19, 1, kSlime, 12.0);
  const auto before = ids();
  const skillinf_t row = combine_row(0, kSlime, kKing);
  vl::combatant_t by(target);
  vl::combatant_t at(target);
  vb::act::unit_t part(*target);
  part.outcome = 2;
  vl::combine_t a(order.get(), &by, &pool, nullptr, &row, nullptr);
  ASSERT_TRUE(a.apply(part, at)) << "done all the same";
  EXPECT_EQ(ids(), before);
  EXPECT_EQ(partner->has_area_t::area, (vu::area_t{19, 1, 20, 2})) << "back where it was";
  EXPECT_TRUE(vb::step::relocated_units().empty());
  EXPECT_EQ(vl::npc_controller(*target).gather_counter, -1);
  // The combine part is still added when the partner stays; its null placement tells the two
  // outcomes apart, while both log lines are the same as for a successful move.
  const auto combines = parts<vb::act::combine_t>();
  ASSERT_EQ(combines.size(), 1u);
  EXPECT_EQ(combines[0]->placement, nullptr) << "no new place to show";
  EXPECT_EQ(logs(), (std::vector<std::string>{"138 [ff8000]Slime[] Ogre", "167 [ff8000]Slime[]"}));
}

}  // namespace VARUNE_TEST_NS
