// The orders of rewards and state changes: DP, experience, levels,
// conditions, a fallen follower and the record of the player's defeat.
#include "battle/act/orders.h"
#include "battle/logic/order_makers.h"
#include "battle/unit/hug.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "tests/battle/logic/attack_fixture.h"
#include "tests/support/order_parts.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

constexpr std::int32_t kPoison = 0x24000001;  // texts 22 (renewed) and 23 (new)
// As with poison, the lower text is for a renewed condition and the higher for a new one, so a
// fresh sleep writes 26.
constexpr std::int32_t kSleep = 0x24000002;   // texts 25 and 26
// The fixture's texts name this skill "Blaze"; 0x10000072 gets no name there, which lets the DP
// test check that nameless skills are left out.
constexpr std::int32_t kSkill = 0x10000071;

// Shared ground for the tests: a player, an enemy, texts that can be recognised by number, and one
// empty target for each of the two forms of order maker.
class OrderMakersTest : public AttackTest {
 protected:
  // The base fixture is set up first because the units and texts made here build on it.
  void SetUp() override {
    AttackTest::SetUp();
    std::map<std::int32_t, std::string> lines;
    // Each line begins with its own text id, so a test can read back which text was chosen without
    // depending on real wording.
    for (std::int32_t id : {3, 4, 22, 23, 25, 26, 229}) lines[id] = std::to_string(id) + " <unit>";
    lines[5] = "5 <unit> <skill>";
    lines[140] = "140 <skill>";
    lines[20] = "20 <unit> <num>";
    lines[177] = "177 <unit> <num>";
    // Group 1 holds the names that fill the placeholders and group 2 the lines. The keys 0x200 and
    // 0x201 match the ids of the two unit rows below.
    testsupport::load_battle_texts({{1, {{0x200, "Hero"}, {0x201, "Imp"}, {kSkill, "Blaze"}}}, {2, lines}});
    hero = unit(hero_row, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
    imp = unit(imp_row, vu::foe_class1, 4, 4, 30.0, vu::unit_class_t::enemy);
  }
  template <class T>
  static std::vector<const T*> parts(const vb::act::action_t& order) { return testsupport::parts_of<T>(order); }
  // Picks the orders of one type in list order, so index 0 is the first one pushed. The pointers
  // still belong to the list and dangle once it is cleared.
  template <class T>
  static std::vector<const T*> of(const vb::act::order_list_t& orders) {
    std::vector<const T*> out;
    for (const auto& o : orders)
      if (const auto* p = dynamic_cast<const T*>(o.get())) out.push_back(p);
    return out;
  }
  static std::vector<std::string> texts(const vb::act::order_list_t& orders) {
    std::vector<std::string> out;
    // A log without text becomes an empty string, because building a std::string from a null
    // pointer is undefined.
    for (const auto* log : of<vb::act::log_t>(orders)) out.emplace_back(log->text.c_str() ? log->text.c_str() : "");
    return out;
  }
  // Reads the leading number and stops at the space, so "177 Hero 12" gives 177. A line that does
  // not start with digits gives 0.
  static std::vector<int> ids(const std::vector<std::string>& lines) {
    std::vector<int> out;
    for (const auto& l : lines) out.push_back(std::atoi(l.c_str()));
    return out;
  }

  unit_row_t hero_row{0x200, 11};
  unit_row_t imp_row{0x201, 77};
  std::shared_ptr<testsupport::unit_double_t> hero, imp;
  // The in-action makers add parts to this single action, while the other makers push whole orders
  // onto the list below.
  vb::act::action_t order;
  vb::act::order_list_t orders;
};

TEST_F(OrderMakersTest, SubjectsAndDPShownAtLeastZero) {
  EXPECT_EQ(vl::subject_ids(*hero, nullptr), std::vector<varune::gameid::UNIT_ID>{hero->id});
  // The second unit goes in front of the subject, an order that the DP, level-up and log checks
  // rely on.
  EXPECT_EQ(vl::subject_ids(*hero, imp.get()), (std::vector<varune::gameid::UNIT_ID>{imp->id, hero->id}));
  // The two calls cover both ends of the conversion: -3.5 is raised to 0 and 12.9 loses its
  // fraction to become 12.
  vl::push_change_dp(orders, *hero, -3.5, nullptr);
  vl::push_change_dp(orders, *hero, 12.9, imp.get());
  const auto dp = of<vb::act::change_dp_t>(orders);
  ASSERT_EQ(dp.size(), 2u);
  EXPECT_EQ(dp[0]->value, 0);
  EXPECT_EQ(dp[0]->unit, hero->id);
  EXPECT_TRUE(dp[0]->units.empty());
  EXPECT_TRUE(dp[0]->wait_idle);
  EXPECT_EQ(dp[1]->value, 12);
  // With a second unit the ids travel in the units list and the single unit field stays 0; without
  // one it is the other way round.
  EXPECT_EQ(dp[1]->unit, 0u);
  EXPECT_EQ(dp[1]->units, (std::vector<varune::gameid::UNIT_ID>{imp->id, hero->id}));
  // The in-action form: the shown DP, then text 140 per usable skill
  // (skills without a name are left out); nothing without a change.
  vl::report_dp_change_in_action(order, system.get(), {false, 5.0, {kSkill}});
  // The false flag alone suppresses the report, even though a DP value and a named skill are
  // supplied.
  EXPECT_TRUE(order.suborders.empty());
  // A follower in the turn order is flashed when a skill became usable.
  auto follower = unit(hero_row, vu::friend_valet, 2, 2, 40.0, vu::unit_class_t::valet);
  follower->order_key = {1, 0};
  // The report is given only the system, so the follower has to be in the turn order to be found
  // and flashed.
  system->turn_order[follower->order_key] = follower;
  vl::report_dp_change_in_action(order, system.get(), {true, -1.0, {kSkill, 0x10000072}});
  ASSERT_EQ(parts<vb::act::flash_unit_so>(order).size(), 1u);
  EXPECT_EQ(parts<vb::act::flash_unit_so>(order)[0]->to_unit, follower->id);
  const auto shown = parts<vb::act::show_dp_t>(order);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->dp, 0);
  EXPECT_EQ(log_lines(order), std::vector<std::string>{"140 [ff80ff]Blaze[]"});
  // The list still holds the two DP orders from the start of the test, which would spoil the
  // counts below.
  orders.clear();
  vl::report_dp_change(orders, system.get(), *hero, {true, 7.0, {kSkill}}, nullptr);
  ASSERT_EQ(of<vb::act::change_dp_t>(orders).size(), 1u);
  EXPECT_EQ(texts(orders), std::vector<std::string>{"140 [ff80ff]Blaze[]"});
  ASSERT_EQ(of<vb::act::flash_unit_t>(orders).size(), 1u);
  // The flash comes last, after the DP change and the skill text.
  EXPECT_EQ(orders.back().get(), of<vb::act::flash_unit_t>(orders)[0]);
  // No usable skill, no flash.
  orders.clear();
  vl::report_dp_change(orders, system.get(), *hero, {true, 7.0, {}}, nullptr);
  EXPECT_EQ(orders.size(), 1u);
}

TEST_F(OrderMakersTest, ExperienceAndLevelTexts) {
  // The same report picks its text by unit: 177 for the player and 20 for the enemy.
  vl::report_exp(order, *hero, 12);
  vl::report_exp(order, *imp, 7);
  EXPECT_EQ(ids(log_lines(order)), (std::vector<int>{177, 20}));
  EXPECT_NE(log_lines(order)[0].find("12"), std::string::npos);
  // The sign of kind picks text 3 for a rise or 4 for a fall, and 0 writes nothing. Skill lines
  // follow only for the player.
  struct case_t {
    std::int32_t kind;
    bool player;
    std::vector<int> texts;
  };
  const case_t cases[] = {
      {2, true, {3, 5, 5}}, {1, false, {3}}, {-1, true, {4, 5, 5}}, {-1, false, {4}}, {0, true, {}},
  };
  for (const case_t& c : cases) {
    varune::info::level_result_t r{c.kind, 3, 4};
    // The same skill is passed twice and gives two lines of text 5, so duplicates are not merged.
    // They appear for kind -1 too: whether a level teaches is decided in learned_skills, not here.
    const auto lines = vl::level_texts(r, c.player ? *hero : *imp, {kSkill, kSkill});
    std::vector<int> got;
    for (const auto& t : lines) got.push_back(std::atoi(t.c_str()));
    EXPECT_EQ(got, c.texts) << c.kind << c.player;
  }
}

// The skills a new highest level teaches: those of the unit's master row at
// the new highest level that it lacked at the old one. Only a new highest
// level teaches; they reach the level texts of both forms.
TEST_F(OrderMakersTest, LearnedSkillsReachTheLevelTexts) {
  // Master row 0x200: skill entries (id, from, to, factor) of 12 bytes.
  write_data("btMaster.dat",
             testsupport::fld_table(128, {"i32:0x200 at:8 i32:0x10000071 i16:1 i16:99 f32:0 i32:0x10000072 i16:3 "
                                          "i16:99 f32:0 i32:0x10000073 i16:5 i16:99 f32:0 i32:0x10000074 i16:1 "
                                          "i16:4 f32:0"}));
  // Names the two skills that the report below is expected to teach, so that their lines can be
  // told apart.
  testsupport::load_battle_texts({{1, {{0x200, "Hero"}, {0x10000072, "Frost"}, {0x10000073, "Gale"}}},
                                  {2, {{3, "3 <unit>"}, {5, "5 <unit> <skill>"}}}});
  struct case_t {
    varune::info::level_result_t result;
    std::vector<std::int32_t> learned;
  };
  // Each result is kind, old highest level, new highest level. For {2, 2, 5}, the skills starting
  // at 3 and 5 are held at 5 but not at 2; 0x10000071 starts at 1 and is held at both, so it is
  // not new.
  const case_t cases[] = {
      {{2, 2, 5}, {0x10000072, 0x10000073}},  // 0x10000074 was known at 2
      {{2, 3, 4}, {}},                        // 0x10000072 was known at 3
      {{2, 4, 6}, {0x10000073}},
      {{1, 2, 5}, {}},                        // risen below the highest level
      {{-1, 5, 5}, {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.result.highest_after);
    EXPECT_EQ(vl::learned_skills(*hero, c.result), c.learned);
  }
  const varune::info::level_result_t up{2, 2, 5};
  vl::report_levelup_in_action(order, *hero, up, 0, vl::learned_skills(*hero, up));
  const std::vector<std::string> lines = log_lines(order);
  // The level text leads, and the skills follow in the order learned_skills returned them.
  ASSERT_EQ(ids(lines), (std::vector<int>{3, 5, 5}));
  EXPECT_NE(lines[1].find("[ff80ff]Frost[]"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("[ff80ff]Gale[]"), std::string::npos) << lines[2];
}

TEST_F(OrderMakersTest, LevelUpInBothFormsAndAtTheHolderWhenHeld) {
  // Kind 0 means no level change, and both forms must then add nothing at all, not even a display
  // part.
  const varune::info::level_result_t none{0, 1, 1};
  vl::report_levelup_in_action(order, *imp, none, 1);
  vl::report_levelup(orders, *imp, none, nullptr);
  EXPECT_TRUE(order.suborders.empty());
  EXPECT_TRUE(orders.empty());
  imp->level_value = 5;
  const varune::info::level_result_t up{2, 4, 5};
  vl::report_levelup_in_action(order, *imp, up, 1);
  const auto shown = parts<vb::act::show_levelup_t>(order);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->unit, imp->id);
  EXPECT_EQ(shown[0]->level, 5);
  EXPECT_DOUBLE_EQ(shown[0]->hp, 30.0);
  // The count is the result's first number, 2, and not the difference of the highest levels, which
  // is 5 - 4 = 1.
  EXPECT_EQ(shown[0]->levels_gained, 2);
  // No learned skills are passed here, so the level text stands alone.
  EXPECT_EQ(ids(log_lines(order)), std::vector<int>{3});
  auto effects = parts<vb::act::singly_so>(order);
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0]->effect, 345);
  EXPECT_EQ(effects[0]->from.x0, 4);
  EXPECT_DOUBLE_EQ(effects[0]->offset, 0.1);
  vl::report_levelup(orders, *imp, up, hero.get());
  ASSERT_EQ(of<vb::act::change_lv_t>(orders).size(), 1u);
  EXPECT_EQ(of<vb::act::change_lv_t>(orders)[0]->level, 5);
  const auto logs = of<vb::act::log_t>(orders);
  ASSERT_EQ(logs.size(), 1u);
  // The second unit, here the hero, again precedes the one whose level changed.
  EXPECT_EQ(logs[0]->units, (std::vector<varune::gameid::UNIT_ID>{hero->id, imp->id}));
  ASSERT_EQ(of<vb::act::singly_od>(orders).size(), 1u);
  EXPECT_EQ(of<vb::act::singly_od>(orders)[0]->effect_id, 345);
  // Held in a hug: the effect sits at the holder's origin.
  auto holder = unit(hero_row, vu::friend_valet, 5, 4, 40.0, vu::unit_class_t::valet);
  // The holder is placed at 5,4 and the imp at 4,4, so the start of the effect shows whose
  // position was used.
  ASSERT_TRUE(vu::hug_link(imp, holder));
  // A fresh action keeps the effect of the earlier level-up out of the count.
  vb::act::action_t held;
  vl::report_levelup_in_action(held, *imp, up, 1);
  effects = parts<vb::act::singly_so>(held);
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0]->from.x0, holder->has_area_t::area.x0);
  EXPECT_EQ(effects[0]->from.y0, holder->has_area_t::area.y0);
  // Only the starting point moves to the holder; the effect is still aimed at the imp.
  EXPECT_EQ(effects[0]->to_unit, imp->id);
}

TEST_F(OrderMakersTest, ConditionReportsWriteTheirTextsAndTheDisplay) {
  // The table needs these rows before the lookups, whose pointers are then passed to the reports.
  condition_rows({"i32:" + std::to_string(kPoison), "i32:" + std::to_string(kSleep)});
  const auto* poison = varune::info::condition_table().find(kPoison);
  const auto* sleep = varune::info::condition_table().find(kSleep);
  ASSERT_TRUE(poison && sleep);
  // Poison renewed (22), sleep new (26); a row not held now has no text.
  const std::vector<varune::condition_id> before{kPoison}, now{kPoison, kSleep};
  vl::report_conditions_in_action(order, *imp, {poison, sleep, nullptr}, before, now);
  // Text 229 heads the report. Poison is in both lists and gives 22, sleep is only in the second
  // and gives 26, and the null entry is skipped.
  EXPECT_EQ(ids(log_lines(order)), (std::vector<int>{229, 22, 26}));
  const auto display = parts<vb::act::actor_condition_so>(order);
  ASSERT_EQ(display.size(), 1u);
  EXPECT_EQ(display[0]->unit, imp->id);
  EXPECT_TRUE(display[0]->at_point3 && display[0]->at_end);
  vl::report_conditions(orders, *imp, {sleep}, {}, {kPoison});
  EXPECT_EQ(ids(texts(orders)), std::vector<int>{229}) << "sleep is not held now";
  // The display is refreshed even when no condition text was written, and it comes after the log.
  ASSERT_EQ(of<vb::act::actor_condition_t>(orders).size(), 1u);
  EXPECT_EQ(orders.back().get(), of<vb::act::actor_condition_t>(orders)[0]);
}

TEST_F(OrderMakersTest, AFallenFollowerIsKeptWithPassive134) {
  passive_rows({testsupport::passive_row(0x2C000701, 134)});
  auto follower = unit(hero_row, vu::friend_valet, 7, 8, 0.0, vu::unit_class_t::valet);
  follower->dir = 3;
  // The dungeon store outlives a single call, so an old record has to be cleared before its
  // absence can prove anything.
  varune::data::dungeon_store_t::body_for_change(varune::data::dungeon_store()).level_state.reset();
  vl::push_dead_to_hide(orders, *follower, 9, false);
  EXPECT_FALSE(varune::data::dungeon_store_t::body(varune::data::dungeon_store()).level_state)
      << "no passive 134, no record";
  give(*follower, passive_by_owner(0x2C000701));
  vl::push_dead_to_hide(orders, *follower, 9, false);
  const auto& kept = varune::data::dungeon_store_t::body(varune::data::dungeon_store()).level_state;
  ASSERT_TRUE(kept);
  // The first three slots are the follower's x, y and direction: 7, 8 and 3.
  EXPECT_EQ((*kept)[0], 7);
  EXPECT_EQ((*kept)[1], 8);
  EXPECT_EQ((*kept)[2], 3);
  EXPECT_EQ((*kept)[6], 0x200) << "the race id";
  const auto bodies = of<vb::act::dead_to_hide_t>(orders);
  // Both calls pushed a body order, so keeping the record does not replace hiding the body.
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[1]->target, follower->id);
  EXPECT_EQ(bodies[1]->unit, follower->id);
  EXPECT_EQ(bodies[1]->info_key, 0x200);
  EXPECT_TRUE(bodies[1]->no_script) << "on the player's side";
  EXPECT_EQ(bodies[1]->kind, 9);
}

TEST_F(OrderMakersTest, ThePlayersDefeatRecordByKillerCauseAndReason) {
  unit_row_t ten{10, 1};
  auto self_row = unit(ten, vu::foe_class1, 9, 9, 0.0, vu::unit_class_t::enemy);  // row id 10, dead
  // The boss shares the imp's row, so both give cause id 0x201 and only the foe class separates
  // their bits.
  auto boss = unit(imp_row, vu::foe_boss, 8, 8, 5.0, vu::unit_class_t::enemy);
  struct case_t {
    const char* what;
    const vu::unit_t* killer;
    bool with_cause;
    std::int32_t reason;
    std::int32_t cause_id;
    std::uint32_t third;
  };
  // The killer or cause record picks the id and bits, and the reason can change the bits. Reason 3
  // adds 0x40 to the imp's 0x04 for 0x44 and keeps its id, while reasons 1, 4 and 5 without a
  // killer give their own bit instead of the plain 0x40.
  const case_t cases[] = {
      {"the player itself", hero.get(), false, 0, 0x200, 0x40 | 0x01},
      {"an enemy (foe bit 0x01 -> 0x04)", imp.get(), false, 0, 0x201, 0x04},
      {"a boss (foe bit 0x02 -> 0x10)", boss.get(), false, 0, 0x201, 0x10},
      {"cause id 10 becomes 0 with 0x40", self_row.get(), false, 0, 0, 0x44},
      {"a cause record", nullptr, true, 0, 0x333, 0x02 | 0x08},
      {"neither", nullptr, false, 0, 0, 0x40},
      {"reason 1", nullptr, false, 1, 0, 0x20},
      {"reason 3", imp.get(), false, 3, 0x201, 0x44},
      {"reason 4", nullptr, false, 4, 0, 0x80},
      {"reason 5", nullptr, false, 5, 0, 0x100},
  };
  const vl::defeat_cause_t cause{0x333, 0x02, 0x04};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // The record is filled only while empty, so without this reset each later case would see the
    // first case's result.
    varune::data::result_section() = {};
    vl::record_player_defeat(system.get(), c.killer, *hero, c.reason, c.with_cause ? &cause : nullptr);
    const varune::data::result_t& r = varune::data::result_section();
    EXPECT_EQ(r.first, 3);
    EXPECT_EQ(r.second, c.cause_id);
    EXPECT_EQ(r.third, c.third);
    EXPECT_TRUE(r.flag) << "the boss lives";
  }
  // Filled once: a stored result stays.
  vl::record_player_defeat(system.get(), imp.get(), *hero, 0, nullptr);
  // The last case left id 0. Had the imp's defeat been stored over it, this would be 0x201.
  EXPECT_EQ(varune::data::result_section().second, 0);
  boss->life_value = 0.0;
  varune::data::result_section() = {};
  // The boss has no life left, so the flag turns false. The trailing true adds 0x200 to the 0x40
  // for a defeat with neither killer nor cause, giving 0x240.
  vl::record_player_defeat(system.get(), nullptr, *hero, 0, nullptr, true);
  EXPECT_FALSE(varune::data::result_section().flag);
  EXPECT_EQ(varune::data::result_section().third, 0x240u) << "items kept: 2 in the second byte";
}

TEST_F(OrderMakersTest, RevealDropsTheHugConditionOfHolderThenUnit) {
  constexpr std::int32_t kHug = 0x24000007;
  condition_rows({"i32:" + std::to_string(kHug)});
  // The condition and the passive share one id, which ties the condition to passive kind 200 so
  // that the reveal can recognise it.
  passive_rows({testsupport::passive_row(kHug, 200)});
  const auto* hug = varune::info::condition_table().find(kHug);
  ASSERT_NE(hug, nullptr);
  auto holder = unit(hero_row, vu::friend_valet, 5, 4, 40.0, vu::unit_class_t::valet);
  ASSERT_TRUE(vu::hug_link(imp, holder));
  holder->add_condition(*hug, 5);
  imp->add_condition(*hug, 5);
  ASSERT_TRUE(holder->find_int_record(kHug) && imp->find_int_record(kHug));
  // Only the imp is passed; the holder is reached through the hug link and is handled first.
  vl::reveal_unit(*imp, orders);
  const auto shown = of<vb::act::actor_condition_t>(orders);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0]->target, holder->id);
  EXPECT_EQ(shown[1]->target, imp->id);
  EXPECT_FALSE(holder->find_int_record(kHug));
  EXPECT_FALSE(imp->find_int_record(kHug));
  // Nothing left to drop: nothing shown.
  orders.clear();
  vl::reveal_unit(*imp, orders);
  EXPECT_TRUE(orders.empty());
  // The in-action form: the same drops as condition display parts.
  holder->add_condition(*hug, 5);
  // The conditions are put back without linking again, and the holder is still found below, so a
  // reveal drops the condition but leaves the link in place.
  imp->add_condition(*hug, 5);
  vl::reveal_unit_in_action(*imp, order);
  const auto parted = parts<vb::act::actor_condition_so>(order);
  ASSERT_EQ(parted.size(), 2u);
  EXPECT_EQ(parted[0]->unit, holder->id);
  EXPECT_EQ(parted[1]->unit, imp->id);
  EXPECT_FALSE(holder->find_int_record(kHug));
  EXPECT_FALSE(imp->find_int_record(kHug));
  // The in-action form writes only to the action and leaves the order list untouched.
  EXPECT_TRUE(orders.empty());
  order.suborders.clear();
  vl::reveal_unit_in_action(*imp, order);
  EXPECT_TRUE(order.suborders.empty());

  auto erase = vl::make_erase_actors(imp->id, nullptr, true, 2);
  // With no second unit the list holds just the erased unit, as with subject_ids.
  EXPECT_EQ(erase->units, std::vector<varune::gameid::UNIT_ID>{imp->id});
  EXPECT_TRUE(erase->use_hit);
  EXPECT_EQ(erase->vanish, 2);
}

}  // namespace VARUNE_TEST_NS
