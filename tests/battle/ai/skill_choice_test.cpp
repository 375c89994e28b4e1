// The NPC skill choice: the target filters and picks, the candidate list
// and its ordering, the draw sequence of the order and roll sources, the
// trial loop and the performed action through the resolution, and the
// chained follow-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "battle/ai/decider.h"
#include "battle/ai/skill_choice.h"
#include "battle/unit/controllers.h"
#include "battle/logic/reactions.h"
#include "battle/logic/resolve.h"
#include "battle/logic/use.h"
#include "battle/logic/warp_reach.h"
#include "battle/scene/system.h"
#include "battle/unit/factory.h"
#include "battle/unit/type_word.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/param_store.h"
#include "tests/battle/logic/rule_fixture.h"
#include "tests/support/test_actions.h"

namespace VARUNE_TEST_NS {

using namespace ruletest;
namespace vu = varune::battle::unit;
using varune::info::passiveinf_t;
using varune::info::skillinf_t;

// Range ids of the range document.
constexpr std::int32_t kFront = 0x22000020;  // the cell in front
constexpr std::int32_t kCross = 0x22000021;  // the four neighbours, every direction alike
constexpr std::int32_t kLine3 = 0x22000022;  // three cells straight ahead (diagonals alike)
constexpr std::int32_t kAimRing = 0x22000023;  // aims at the nearest unit of the eight neighbours
constexpr std::int32_t kSelfAhead = 0x22000024;  // the unit's own cell and the one ahead
constexpr std::int32_t kWhole = 0x220000F0;  // effect id: every unit of the range cells in one step

// Skill ids, one block.
constexpr std::int32_t kAttack = 0x10000100;   // second tier, attack
constexpr std::int32_t kHeal = 0x10000101;     // first tier, repair
constexpr std::int32_t kOther = 0x10000102;    // second tier, attack
constexpr std::int32_t kChainA = 0x10000103;   // chains to B
constexpr std::int32_t kChainB = 0x10000104;   // chains to A
constexpr std::int32_t kStandard = 0x10000105; // the standard attack
constexpr std::int32_t kNamesTwo = 0x10000106; // chain row naming A and B
constexpr std::int32_t kPack = 0x10000107;     // a skill pack
constexpr std::int32_t kPack2 = 0x10000108;    // a second pack
constexpr std::int32_t kFree = 0x10000109;     // free use
constexpr std::int32_t kLine = 0x1000010A;     // second tier, three cells ahead, one step
constexpr std::int32_t kAimed = 0x1000010B;    // second tier, aims at a neighbour
constexpr std::int32_t kAimedEmpty = 0x1000010C;  // the same, keeps empty options
constexpr std::int32_t kMend = 0x1000010D;     // first tier, full-life heal, one step
constexpr std::int32_t kMendEmpty = 0x1000010E;   // the same, keeps empty options
constexpr std::int32_t kCurse = 0x1000010F;    // second tier, condition 0x24000010 (gated)
constexpr std::int32_t kRated = 0x10000110;    // attack with a gated usage-rate row
constexpr std::int32_t kNear = 0x10000111;     // near-guarded attack
constexpr std::int32_t kSelfHit = 0x10000112;  // first tier, self-hit roll, the user and the cell ahead
constexpr std::int32_t kSelfHitFront = 0x10000113;  // the same over the cell ahead only
constexpr std::int32_t kCurseCondition = 0x24000010;

std::string range_document() {
  const auto key = [](std::int32_t id) { return "\"" + std::to_string(id) + "\""; };
  return "{" + key(0x220000F1) + ": {\"1\": [0, [0, -1], [1, -1]]}, " +  // the units' normal attack
         key(kFront) + ": {\"1\": [0, [0, -1], [0, -1]]}, " + key(kCross) +
         ": {\"1\": [0, [0, -1, 1, 0, 0, 1, -1, 0]]}, " + key(kLine3) +
         ": {\"1\": [0, [0, -1, 0, -2, 0, -3], [1, -1, 2, -2, 3, -3]]}, " + key(kAimRing) +
         ": {\"1\": [0x100, [-1, -1, 0, -1, 1, -1, -1, 0, 1, 0, -1, 1, 0, 1, 1, 1]]}, " + key(kSelfAhead) +
         ": {\"1\": [0, [0, 0, 0, -1], [0, 0, 1, -1]]}}";
}

std::string hex(std::int32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(v));
  return b;
}
// A skill row: id, range id, effect kind, then extra "at:N u8:V" bytes.
std::string skill_row(std::int32_t id, std::int32_t range, std::int32_t kind, const std::string& more = "") {
  return "i32:" + hex(id) + " at:12 i32:" + hex(range) + " at:28 i32:" + std::to_string(kind) + " " + more;
}

passiveinf_t passive(std::int32_t kind, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                     float x = 0.0f, float y = 0.0f, float z = 0.0f) {
  passiveinf_t row{};
  const std::int32_t owner = 0x24000100;
  std::memcpy(row.bytes, &owner, 4);
  std::memcpy(row.bytes + 12, &kind, 4);
  std::memcpy(row.bytes + 16, &a, 4);
  std::memcpy(row.bytes + 20, &b, 4);
  std::memcpy(row.bytes + 24, &c, 4);
  std::memcpy(row.bytes + 28, &d, 4);
  std::memcpy(row.bytes + 32, &x, 4);
  std::memcpy(row.bytes + 36, &y, 4);
  std::memcpy(row.bytes + 40, &z, 4);
  return row;
}

class SkillChoiceTest : public RuleTest {
 protected:
  void SetUp() override {
    RuleTest::SetUp();
    range_file(range_document());
    floor({"#########", "#1111111#", "#1111111#", "#1111111#", "#1111111#", "#1111111#", "#########"});
    factory = std::make_unique<testsupport::test_action_factory_t>(&log_lines);
    hooks = std::make_unique<testsupport::defeat_hooks_scope_t>(&log_lines);
    factory->scripts[2] = {};
    factory->scripts[3] = {};
    factory->scripts[4] = {};
    rows({});
  }
  void TearDown() override {
    factory.reset();
    hooks.reset();
    RuleTest::TearDown();
  }
  // The skill table: the fixed rows plus `more`.
  void rows(const std::vector<std::string>& more) {
    std::vector<std::string> all = {
        skill_row(kAttack, kFront, 2, "at:84 u8:0x20"),
        skill_row(kHeal, kCross, 3, "at:36 i32:23 at:84 u8:0x10 at:85 u8:0x10"),
        skill_row(kOther, kFront, 2, "at:84 u8:0x20"),
        skill_row(kChainA, kFront, 50, "i32:" + hex(kChainB) + " at:80 u8:0x08 at:84 u8:0x20"),
        skill_row(kChainB, kFront, 50, "i32:" + hex(kChainA) + " at:80 u8:0x08 at:84 u8:0x20"),
        skill_row(kStandard, kFront, 2, "at:84 u8:0xA0"),
        skill_row(kNamesTwo, kFront, 50, "i32:" + hex(kAttack) + " i32:" + hex(kOther) + " at:84 u8:0x20"),
        "i32:" + hex(kLine) + " at:12 i32:" + hex(kLine3) + " i32:" + hex(kWhole) + " at:28 i32:2 at:84 u8:0x20",
        skill_row(kAimed, kAimRing, 2, "at:84 u8:0x20"),
        skill_row(kAimedEmpty, kAimRing, 2, "at:84 u8:0x20 at:87 u8:0x10"),
        skill_row(kMendEmpty, kCross, 3, "at:36 i32:23 at:84 u8:0x10 at:85 u8:0x10 at:87 u8:0x10"),
        skill_row(kCurse, kFront, 4, "i32:" + hex(kCurseCondition) + " at:84 u8:0x20 at:85 u8:0x10"),
        skill_row(kRated, kFront, 2, "at:84 u8:0x20"),
        skill_row(kRated, kFront, 65, "at:84 u8:0x20 at:85 u8:0x10"),
        skill_row(kNear, kFront, 2, "at:80 u8:0x10 at:84 u8:0x20"),
        "i32:" + hex(kSelfHit) + " at:12 i32:" + hex(kSelfAhead) + " i32:" + hex(kWhole) +
            " at:28 i32:2 at:83 u8:0x02 at:84 u8:0x10",
        skill_row(kSelfHitFront, kFront, 2, "at:83 u8:0x02 at:84 u8:0x10"),
    };
    all.insert(all.end(), more.begin(), more.end());
    std::sort(all.begin(), all.end());
    varune::info::skill_table().unload();
    write_data("btSkill.dat", testsupport::fld_table(88, all));
  }
  // A candidate of the skill with a rate.
  vl::npc_skill_candidate_t candidate(std::int32_t id, float rate = 100.0f) {
    uses.emplace_back();
    uses.back().set(id, 0, 0, rate);
    return {&uses.back(), 0, 0};
  }
  std::int32_t choose(vu::unit_t& unit, const std::vector<vl::npc_skill_candidate_t>& list,
                      const vl::skill_choice_args_t& args = {}, std::int32_t reach = 2147483647) {
    return vl::choose_npc_skill_from(list, reach, orders, 0, unit, *player, args);
  }
  // A passive row that lives as long as the test.
  const passiveinf_t& keep(const passiveinf_t& row) {
    kept.push_back(row);
    return kept.back();
  }
  std::vector<std::string> lines_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : log_lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  // A unit of a copy of row 0x100 with another id and byte 69.
  std::shared_ptr<testsupport::unit_double_t> unit_of_row(std::int32_t id, std::uint32_t type, std::int32_t x,
                                                          std::int32_t y, std::uint8_t byte69 = 0,
                                                          std::uint8_t byte70 = 0) {
    unit_rows.push_back(*world.rows.find(0x100));
    varune::fld_detail::store_i32(unit_rows.back().bytes, id);
    unit_rows.back().bytes[69] = byte69;
    unit_rows.back().bytes[70] = byte70;
    auto u = world.add_row(&unit_rows.back(), type, x, y);
    system->units[u->id] = u;
    return u;
  }
  std::shared_ptr<testsupport::unit_double_t> player_at(std::int32_t x, std::int32_t y) {
    player = put(vu::friend_player, x, y);
    return player;
  }
  // The attacks (effect kind 2) executed on the unit.
  std::ptrdiff_t attacks_on(const vu::unit_t& u) const {
    const std::string tail = " #" + std::to_string(u.id);
    return std::count_if(log_lines.begin(), log_lines.end(), [&](const std::string& l) {
      return l.rfind("execute kind 2 ", 0) == 0 && l.size() >= tail.size() &&
             l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
    });
  }

  std::unique_ptr<testsupport::test_action_factory_t> factory;
  std::unique_ptr<testsupport::defeat_hooks_scope_t> hooks;
  testsupport::action_log_t log_lines;
  std::deque<varune::info::skill_entry_t> uses;
  std::deque<varune::info::unitinf_t> unit_rows;
  std::deque<passiveinf_t> kept;
  vb::act::order_list_t orders;
  std::shared_ptr<testsupport::unit_double_t> player;
};

// --- target filters and picks ---

TEST_F(SkillChoiceTest, FamiliesGroupKindsByTens) {
  const std::pair<std::int32_t, std::uint32_t> cases[] = {{305, 10}, {300, 10}, {299, 29}, {215, 21}, {0, 0}};
  for (const auto& [id, family] : cases) EXPECT_EQ(vl::unit_family(id), family) << id;
}

TEST_F(SkillChoiceTest, TheSkillSwapObeysItsConditionAndMarksNewRecords) {
  auto enemy = put(vu::foe_class1, 3, 3);
  std::vector<varune::info::skill_entry_ref_t> list = {candidate(kAttack), candidate(kOther)};
  list[1].flag = 1;
  std::vector<vb::skill_swap_entry_t> extra;
  const vb::skill_swap_t swap{nullptr, system.get(), &list, &extra};
  // Code 4 never holds: nothing changes.
  EXPECT_FALSE(vl::replace_skill_by_passive(swap, passive(123, 0, kAttack, kHeal, 0x00050002, 30.0f, 4.0f)));
  EXPECT_EQ(list.size(), 2u);
  EXPECT_TRUE(extra.empty());
  // Replacing a skill the unit lacks still appends the record, byte 1.
  vl::replace_skill_by_passive(swap, passive(123, 0, kChainA, kHeal, 0x00050002, 30.0f, 0.0f));
  ASSERT_EQ(extra.size(), 1u);
  EXPECT_EQ(extra[0].use.skill_id(), kHeal);
  EXPECT_EQ(extra[0].use.from(), 2);
  EXPECT_EQ(extra[0].use.to(), 5);
  EXPECT_EQ(extra[0].use.factor(), 30.0f);
  EXPECT_EQ(extra[0].added, 1);
  // Replacing kAttack (byte 0): it leaves the list, the new byte is 0.
  vl::replace_skill_by_passive(swap, passive(123, 0, kAttack, kStandard, 0, 10.0f, 0.0f));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].entry->skill_id(), kOther);
  EXPECT_EQ(extra.back().added, 0);
  // Without B the candidates of A are only removed; code 3 holds while no
  // live unit is of kind 0x7777.
  vl::replace_skill_by_passive(swap, passive(123, 0x7777, kOther, 0, 0, 0.0f, 3.0f));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(extra.size(), 2u);
}

TEST_F(SkillChoiceTest, PassiveCellsAndDirectionTests) {
  auto a = put(vu::foe_class1, 1, 1);
  auto big = put(0, 3, 3, 4, 0x101);  // two cells wide
  // A kind-121 record keyed by kAttack spares kind 0x101 (as its second
  // float; a NaN and a huge float count as 0).
  const passiveinf_t spare =
      passive(121, kAttack, std::numeric_limits<std::int32_t>::min(), 7, 8, std::nanf(""), 257.0f, 1e20f);
  give(*a, spare);
  vl::cell_set_t cells;
  EXPECT_TRUE(vl::collect_passive_cells(*a, kAttack, cells, big.get()));
  EXPECT_EQ(cells.size(), 4u);
  EXPECT_FALSE(vl::collect_passive_cells(*a, kOther, cells, big.get()));
  EXPECT_FALSE(vl::collect_passive_cells(*a, kAttack, cells, nullptr));
  // Direction tests: an unset cell differs from every direction.
  const varune::stratum::float_point_t origin{1.5f, 1.5f};
  for (std::int32_t d = 0; d < 8; ++d)
    EXPECT_TRUE(vl::direction_differs_cell(origin, d, varune::stratum::unset_point)) << d;
  EXPECT_FALSE(vl::direction_differs_cell({0.0f, 0.0f}, 0, {0, -2}));
  EXPECT_TRUE(vl::direction_differs_unit(origin, 0, nullptr));
}

TEST_F(SkillChoiceTest, ThePrimaryTargetPicks) {
  auto enemy = unit_of_row(0x105, vu::foe_class1, 3, 3);
  auto same1 = unit_of_row(0x106, vu::foe_class1, 4, 3);  // 261 and 262: family 26
  auto same2 = unit_of_row(0x107, vu::foe_class1, 5, 3);
  vl::ai_t& ai = vl::npc_controller(*enemy);
  vl::wants_nearest_t nearest{-1};
  vl::target_picker_t picker;
  picker.unit = enemy.get();
  picker.nearest = &nearest;
  picker.passes = [](const vu::unit_t&) { return true; };
  // All of the unit's own family: the random pick of stream 1.
  auto expect = ai.seeds[1];
  const std::uint32_t low = expect.next();
  EXPECT_EQ(picker.choose({same1, same2}, false, false), (low % 2 == 0 ? same1 : same2));
  EXPECT_EQ(ai.seeds[1].x, expect.x);
  // One target: no draw.
  EXPECT_EQ(picker.choose({same1}, false, false), same1);
  EXPECT_EQ(ai.seeds[1].x, expect.x);
  // The nearest rule with one target that is not the unit: no draw.
  nearest.cache = 1;
  EXPECT_EQ(picker.pick({same2}, true), same2);
  EXPECT_EQ(ai.seeds[1].x, expect.x);
  // The unit's own family is dropped beside other families (0x300: 56).
  auto other = unit_of_row(0x300, vu::friend_player, 2, 3);
  nearest.cache = -1;
  EXPECT_EQ(picker.choose({same1, other, same2}, false, false), other);
  EXPECT_EQ(ai.seeds[1].x, expect.x);
}

// --- candidates, ordering and draws ---

TEST_F(SkillChoiceTest, TheOrderingModeComesFromTheHighWordWithoutADraw) {
  player_at(1, 1);
  auto enemy = put(vu::foe_class1, 6, 5);  // far from the player: nothing performs
  vl::ai_t& ai = vl::npc_controller(*enemy);
  struct case_t {
    std::uint64_t stream2;
    std::uint32_t mode;
  };
  // Seed 1 advanced two steps; the standard seed (high word 0x0139408D
  // low bits 1: mode 1, shuffled).
  const case_t cases[] = {{0x100041060C011441ull, 2}, {88172645463325252ull, 1}, {0x2A33735700000000ull, 3},
                          {0x0000000400000003ull, 0}};
  for (const case_t& c : cases) {
    ai.seeds[2].x = c.stream2;
    ai.seeds[3].x = 99;
    choose(*enemy, {candidate(kAttack), candidate(kOther), candidate(kStandard)});
    const vl::skill_choice_trace_t& trace = vl::last_skill_choice_trace();
    EXPECT_EQ(trace.ordering_mode, c.mode) << std::hex << c.stream2;
    if (c.mode == 2) {
      EXPECT_EQ(trace.ordered, (std::vector<std::int32_t>{kStandard, kOther, kAttack}));
    }
    if (c.mode == 0) {
      EXPECT_EQ(trace.ordered, (std::vector<std::int32_t>{kAttack, kOther, kStandard}));
    }
    // Nothing performed: the streams stay.
    EXPECT_EQ(ai.seeds[2].x, c.stream2);
    EXPECT_EQ(ai.seeds[3].x, 99u);
  }
}

TEST_F(SkillChoiceTest, DrawsComeInOrderFromTheCopies) {
  player_at(1, 1);
  auto enemy = put(vu::foe_class1, 6, 5);
  vl::ai_t& ai = vl::npc_controller(*enemy);
  ai.seeds[2].x = 0x2A33735700000000ull;  // mode 3: shuffle
  choose(*enemy, {candidate(kAttack), candidate(kOther), candidate(kStandard)});
  const vl::skill_choice_trace_t trace = vl::last_skill_choice_trace();
  // Replay: the step-16 shuffle, then the eight directions.
  varune::xorshift64_t order;
  order.x = 0x2A33735700000000ull;
  std::vector<std::int32_t> ids = {kAttack, kOther, kStandard};
  for (std::size_t i = 1; i < ids.size(); ++i)
    std::swap(ids[i], ids[static_cast<std::size_t>(varune::uniform_int(order, 0, static_cast<std::int32_t>(i)))]);
  EXPECT_EQ(trace.ordered, ids);
  std::vector<std::int32_t> dirs = {0, 1, 2, 3, 4, 5, 6, 7};
  for (std::size_t i = 1; i < dirs.size(); ++i)
    std::swap(dirs[i], dirs[static_cast<std::size_t>(varune::uniform_int(order, 0, static_cast<std::int32_t>(i)))]);
  EXPECT_EQ(trace.directions, dirs) << "an enemy's facing is not moved to the front";
  // A valet's facing goes first.
  auto valet = put(vu::friend_valet, 6, 1, 6);
  vl::npc_controller(*valet).seeds[2].x = 0x2A33735700000000ull;
  choose(*valet, {candidate(kAttack)});
  ASSERT_FALSE(vl::last_skill_choice_trace().directions.empty());
  EXPECT_EQ(vl::last_skill_choice_trace().directions.front(), 6);
}

TEST_F(SkillChoiceTest, RepeatAvoidanceNeedsKindCandidates) {
  player_at(1, 1);
  auto enemy = put(vu::foe_class1, 6, 5);
  vl::ai_t& ai = vl::npc_controller(*enemy);
  ai.seeds[2].x = 0x0000000400000003ull;  // mode 0
  ai.last_skill() = kAttack;
  vl::skill_choice_args_t args;
  args.kind = 3;
  choose(*enemy, {candidate(kAttack), candidate(kOther), candidate(kStandard)}, args);
  EXPECT_EQ(vl::last_skill_choice_trace().ordered, (std::vector<std::int32_t>{kOther, kStandard}));
  choose(*enemy, {candidate(kAttack), candidate(kOther)}, args);
  EXPECT_EQ(vl::last_skill_choice_trace().ordered, (std::vector<std::int32_t>{kAttack, kOther}));
  // Kind 2 keeps zero rates; kind 3 drops them (standard actions stay).
  args.kind = 2;
  ai.last_skill() = 0;
  choose(*enemy, {candidate(kOther, 0.0f), candidate(kStandard, 0.0f)}, args);
  EXPECT_EQ(vl::last_skill_choice_trace().ordered, (std::vector<std::int32_t>{kOther, kStandard}));
  args.kind = 3;
  choose(*enemy, {candidate(kOther, 0.0f), candidate(kStandard, 0.0f)}, args);
  EXPECT_EQ(vl::last_skill_choice_trace().ordered, (std::vector<std::int32_t>{kStandard}));
}

TEST_F(SkillChoiceTest, ReachAndForcedCalls) {
  player_at(1, 1);
  auto enemy = put(vu::foe_class1, 6, 5);
  vl::ai_t& ai = vl::npc_controller(*enemy);
  ai.seeds[2].x = 0x0000000400000003ull;
  // Out of reach of every unit but itself: the registry walk counts the
  // unit itself, so it goes on only when it is registered.
  choose(*enemy, {candidate(kAttack)}, {}, 1);
  EXPECT_TRUE(vl::last_skill_choice_trace().ordered.empty()) << "unregistered: no unit within reach";
  system->register_in_turn_order(enemy);
  choose(*enemy, {candidate(kAttack)}, {}, 1);
  EXPECT_EQ(vl::last_skill_choice_trace().ordered, (std::vector<std::int32_t>{kAttack}));
  // A forced call keeps only standard actions and faces one direction.
  vl::skill_choice_args_t forced;
  forced.straight_only = true;
  choose(*enemy, {candidate(kAttack), candidate(kStandard)}, forced);
  EXPECT_EQ(vl::last_skill_choice_trace().ordered, (std::vector<std::int32_t>{kStandard}));
  EXPECT_EQ(vl::last_skill_choice_trace().directions, (std::vector<std::int32_t>{enemy->dir}));
}

TEST_F(SkillChoiceTest, APackExpandsIntoItsSubSkills) {
  // Pack rows: four (id, factor) pairs; a NaN factor keeps the parent's
  // rate, ids 0 and 0x80000000 are skipped; the second pack stays whole.
  const std::string nan = "f32:nan";
  rows({skill_row(kPack, kFront, 40,
                  "i32:" + hex(kAttack) + " i32:0 i32:-2147483648 i32:" + hex(kOther) + " at:52 f32:0.5 " + nan +
                      " f32:2 " + nan + " at:84 u8:0x20"),
        skill_row(kPack2, kFront, 40, "i32:" + hex(kAttack) + " at:52 f32:1 at:84 u8:0x20")});
  player_at(1, 1);
  auto enemy = unit_of_row(0x130, vu::foe_class1, 6, 5, 0x80);
  vl::ai_t& ai = vl::npc_controller(*enemy);
  ai.seeds[2].x = 0x0000000400000003ull;  // mode 0
  system->register_in_turn_order(enemy);
  choose(*enemy, {candidate(kStandard), candidate(kPack, 40.0f), candidate(kPack2, 40.0f)});
  const vl::skill_choice_trace_t& t = vl::last_skill_choice_trace();
  EXPECT_EQ(t.ordered, (std::vector<std::int32_t>{kStandard, kPack2, kAttack, kOther}));
  EXPECT_EQ(t.rates, (std::vector<float>{100.0f, 40.0f, 20.0f, 40.0f}));
}

TEST_F(SkillChoiceTest, ABossOutOfReachKeepsOnlyFreeSkills) {
  rows({skill_row(kFree, kFront, 2, "at:79 u8:0x01 at:84 u8:0x20")});
  player_at(1, 1);
  auto boss = put(vu::foe_class1 | vu::foe_boss, 6, 5);
  vl::npc_controller(*boss).seeds[2].x = 0x0000000400000003ull;
  choose(*boss, {candidate(kAttack), candidate(kFree), candidate(kOther)}, {}, 1);
  EXPECT_EQ(vl::last_skill_choice_trace().ordered, (std::vector<std::int32_t>{kFree}));
  // Registered and in play, it reaches itself: every candidate stays.
  system->register_in_turn_order(boss);
  choose(*boss, {candidate(kAttack), candidate(kFree), candidate(kOther)}, {}, 1);
  EXPECT_EQ(vl::last_skill_choice_trace().ordered.size(), 3u);
  // Unrestricted units never stop at the reach check.
  auto free_unit = unit_of_row(0x131, vu::foe_class1, 7, 5, 0x40);
  vl::npc_controller(*free_unit).seeds[2].x = 0x0000000400000003ull;
  choose(*free_unit, {candidate(kAttack)}, {}, 1);
  EXPECT_EQ(vl::last_skill_choice_trace().ordered, (std::vector<std::int32_t>{kAttack}));
}

// --- the trial and the performed action ---

TEST_F(SkillChoiceTest, AnEnemyNextToThePlayerAttacksThroughTheResolution) {
  player_at(3, 2);
  // A boss facing the player (an ordinary enemy's second-tier skill leaves
  // last_skill 0).
  auto enemy = put(vu::foe_class1 | vu::foe_boss, 3, 3, 0);
  vl::ai_t& ai = vl::npc_controller(*enemy);
  ai.seeds[2].x = 0x0000000400000003ull;
  ai.seeds[3].x = 12345;
  const auto s2 = ai.seeds[2], s3 = ai.seeds[3];
  const std::int32_t result = choose(*enemy, {candidate(kAttack)});
  EXPECT_GT(result, 0);
  EXPECT_EQ(orders.size(), 1u);
  EXPECT_EQ(ai.last_skill(), kAttack);
  EXPECT_EQ(vl::last_skill_choice_trace().performed, kAttack);
  EXPECT_FALSE(lines_starting("execute kind 2").empty());
  EXPECT_EQ(enemy->dir, 0);
  auto e2 = s2, e3 = s3;
  e2.step();
  e3.step();
  EXPECT_EQ(ai.seeds[2].x, e2.x);
  EXPECT_EQ(ai.seeds[3].x, e3.x);
  // A standard action leaves last_skill 0.
  orders.clear();
  EXPECT_GT(choose(*enemy, {candidate(kStandard)}), 0);
  EXPECT_EQ(ai.last_skill(), 0);
}

TEST_F(SkillChoiceTest, AStandardAttackIsPickedOnlyWithTheSecondTier) {
  // A valet faces an enemy; its only skill is a standard attack whose tier
  // bits vary. Only the fallback pick takes a standard action, and it asks
  // for the second tier: without it the candidate is never tried.
  constexpr std::int32_t kPlain = 0x10000114;
  rows({skill_row(kPlain, kFront, 2, "at:84 u8:0x80"), skill_row(kPlain + 1, kFront, 2, "at:84 u8:0x90"),
        skill_row(kPlain + 2, kFront, 2, "at:84 u8:0xA0"), skill_row(kPlain + 3, kFront, 2, "at:84 u8:0xB0")});
  player_at(6, 5);
  put(vu::foe_class1, 3, 2);
  auto valet = put(vu::friend_valet, 3, 3, 0);
  const struct {
    std::int32_t id;
    bool performed;
  } cases[] = {{kPlain, false}, {kPlain + 1, false}, {kPlain + 2, true}, {kPlain + 3, true}};
  for (const auto& c : cases) {
    orders.clear();
    const std::int32_t result = choose(*valet, {candidate(c.id)});
    const vl::skill_choice_trace_t& trace = vl::last_skill_choice_trace();
    EXPECT_EQ(trace.ordered, (std::vector<std::int32_t>{c.id})) << std::hex << c.id;
    EXPECT_EQ(trace.tried.empty(), !c.performed) << std::hex << c.id;
    EXPECT_EQ(result > 0, c.performed) << std::hex << c.id;
    EXPECT_EQ(trace.performed, c.performed ? c.id : 0) << std::hex << c.id;
  }
}

TEST_F(SkillChoiceTest, ACallThatPerformsNothingRepeatsItself) {
  player_at(1, 1);
  auto enemy = put(vu::foe_class1, 6, 5);
  vl::ai_t& ai = vl::npc_controller(*enemy);
  ai.seeds[2].x = 0x2A33735700000000ull;
  ai.seeds[3].x = 777;
  choose(*enemy, {candidate(kAttack, 50.0f), candidate(kNamesTwo), candidate(kOther, 50.0f)});
  const vl::skill_choice_trace_t first = vl::last_skill_choice_trace();
  EXPECT_EQ(ai.seeds[2].x, 0x2A33735700000000ull);
  EXPECT_EQ(ai.seeds[3].x, 777u);
  choose(*enemy, {candidate(kAttack, 50.0f), candidate(kNamesTwo), candidate(kOther, 50.0f)});
  EXPECT_EQ(vl::last_skill_choice_trace().ordered, first.ordered);
  EXPECT_EQ(vl::last_skill_choice_trace().tried, first.tried);
  EXPECT_TRUE(orders.empty());
}

TEST_F(SkillChoiceTest, RollsOfTheUsageRate) {
  player_at(3, 2);
  auto enemy = put(vu::foe_class1, 3, 3, 0);
  vl::ai_t& ai = vl::npc_controller(*enemy);
  ai.seeds[2].x = 0x0000000400000003ull;
  // Rate 0 (kind 2 keeps it): never; rate 100: always.
  vl::skill_choice_args_t keep_zero;
  keep_zero.kind = 2;
  for (std::uint64_t seed = 1; seed < 40; ++seed) {
    ai.seeds[3].x = seed;
    orders.clear();
    EXPECT_EQ(choose(*enemy, {candidate(kAttack, 0.0f)}, keep_zero), 0) << seed;
    EXPECT_GT(choose(*enemy, {candidate(kAttack, 100.0f)}), 0) << seed;
    EXPECT_EQ(ai.last_skill(), 0) << "an ordinary enemy's second-tier skill is not remembered";
  }
  // Passive 93 with every applying percentage 0: p becomes 0.
  give(*enemy, keep(passive(93, 0, 0, 0, 0)));
  ai.seeds[3].x = 5;
  EXPECT_EQ(choose(*enemy, {candidate(kAttack, 100.0f)}), 0);
}

// The early-turn raise (p + 0.25, at least 0.75) of a boss held in place:
// its hold test is passive 28 against passive 27, not the haste test. With
// a rate of 0 only the raise can make the skill go.
TEST_F(SkillChoiceTest, TheEarlyTurnRaiseNeedsAHeldBossInItsFirstTwoTurns) {
  player_at(3, 2);
  struct case_t {
    const char* what;
    std::uint32_t type;
    std::int32_t passive_kind;  // 0: none
    std::int32_t hold_count;
    std::int32_t turn;
    bool raised;
  };
  const case_t cases[] = {
      {"held, turn 1", vu::foe_class1 | vu::foe_boss, 28, 1, 1, true},
      {"held, turn 2", vu::foe_class1 | vu::foe_boss, 28, 1, 2, true},
      {"held, turn 3", vu::foe_class1 | vu::foe_boss, 28, 1, 3, false},
      {"held, no hold count", vu::foe_class1 | vu::foe_boss, 28, 0, 1, false},
      {"hasted, not held", vu::foe_class1 | vu::foe_boss, 27, 1, 1, false},
      {"held, not a boss", vu::foe_class1, 28, 1, 1, false},
  };
  vl::skill_choice_args_t keep_zero;
  keep_zero.kind = 2;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    auto enemy = put(c.type, 3, 3, 0);
    if (c.passive_kind != 0) give(*enemy, keep(passive(c.passive_kind, 1, 0, 0, 0)));
    vl::ai_t& ai = vl::npc_controller(*enemy);
    ai.seeds[2].x = 0x0000000400000003ull;
    system->turn_first = c.turn;
    std::int32_t used = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
      ai.mark = c.hold_count;
      ai.seeds[3].x = seed;
      orders.clear();
      used += choose(*enemy, {candidate(kAttack, 0.0f)}, keep_zero) > 0 ? 1 : 0;
    }
    if (c.raised) {
      EXPECT_GT(used, 4) << "p 0.25";
      EXPECT_LT(used, 18) << "p 0.25";
    } else {
      EXPECT_EQ(used, 0);
    }
    system->units.erase(enemy->id);
  }
}

TEST_F(SkillChoiceTest, AFavouredSkillIsNeverRolled) {
  player_at(3, 2);
  auto enemy = put(vu::foe_class1, 3, 3, 0);
  vl::ai_t& ai = vl::npc_controller(*enemy);
  ai.seeds[2].x = 0x0000000400000003ull;
  ai.seeds[3].x = 31;
  give(*enemy, keep(passive(98, kAttack, 0, 0, 0, 1.0f)));
  system->turn_first = 1;
  vl::skill_choice_args_t keep_zero;
  keep_zero.kind = 2;
  EXPECT_GT(choose(*enemy, {candidate(kAttack, 0.0f)}, keep_zero), 0);
}

TEST_F(SkillChoiceTest, ACyclicChainStopsAfter32FollowUps) {
  player_at(3, 2);
  auto enemy = put(vu::foe_class1, 3, 3, 0);
  factory->scripts[50] = {};
  vl::ai_t& ai = vl::npc_controller(*enemy);
  ai.seeds[2].x = 0x0000000400000003ull;
  EXPECT_GT(choose(*enemy, {candidate(kChainA)}), 0);
  EXPECT_EQ(vl::last_skill_choice_trace().follow_ups, 32);
  EXPECT_EQ(vl::last_skill_choice_trace().performed, kChainA);
}

TEST_F(SkillChoiceTest, TheChainCoinFlipsOnTheGivenSource) {
  // Row kNamesTwo names kAttack and kOther: B (kOther) on success.
  for (std::uint64_t seed = 1; seed < 20; ++seed) {
    varune::xorshift64_t coin, oracle;
    coin.x = oracle.x = seed;
    const bool b = oracle.chance(0.5);
    const skillinf_t* next = vl::next_chain_skill(kNamesTwo, coin);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->id(), b ? kOther : kAttack) << seed;
    EXPECT_EQ(coin.x, oracle.x);
  }
  varune::xorshift64_t coin;
  coin.x = 3;
  EXPECT_EQ(vl::next_chain_skill(kAttack, coin), nullptr) << "no chain row";
  EXPECT_EQ(coin.x, 3u);
}

// --- target options ---

// Seeds of stream 2 whose ordering mode is 0 (the high word's low bits).
std::vector<std::uint64_t> mode0_seeds() {
  std::vector<std::uint64_t> out;
  for (std::uint64_t k = 1; out.size() < 12; ++k) out.push_back((k * 0x9E3779B1ull << 34) | ((k * 2654435761ull) & 0xFFFFFFFFull));
  return out;
}

TEST_F(SkillChoiceTest, TheWidestOptionsWinInDirectionListOrder) {
  // From (4,4) the three cells ahead hold 3 valets north, 3 east and 2
  // west: the north and east options stay, the first in the shuffled
  // direction list is used.
  player_at(1, 2);
  auto enemy = put(vu::foe_class1, 4, 4, 4);
  system->register_in_turn_order(enemy);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{4, 3}, {4, 2}, {4, 1}, {5, 4}, {6, 4}, {7, 4}, {3, 4}, {2, 4}})
    put(vu::friend_valet, x, y);
  vl::ai_t& ai = vl::npc_controller(*enemy);
  std::set<std::int32_t> seen;
  for (std::uint64_t seed : mode0_seeds()) {
    ai.seeds[2].x = seed;
    orders.clear();
    ASSERT_GT(choose(*enemy, {candidate(kLine)}), 0) << seed;
    const vl::skill_choice_trace_t& t = vl::last_skill_choice_trace();
    const auto first = std::find_if(t.directions.begin(), t.directions.end(), [](std::int32_t d) { return d == 0 || d == 2; });
    ASSERT_NE(first, t.directions.end());
    EXPECT_EQ(t.direction, *first) << seed;
    seen.insert(t.direction);
  }
  EXPECT_EQ(seen, (std::set<std::int32_t>{0, 2})) << "both orders of the two widest options occur";
}

TEST_F(SkillChoiceTest, AStepOfOnlyUnwantedUnitsIsRemoved) {
  // North: a valet and a static valet (a wanted and an unwanted unit); east:
  // a static valet alone. Only the north option is left.
  player_at(1, 2);
  auto enemy = put(vu::foe_class1, 4, 4, 4);
  system->register_in_turn_order(enemy);
  put(vu::friend_valet, 4, 3);
  unit_of_row(0x140, vu::friend_valet, 4, 2, 0, 0x02);
  unit_of_row(0x141, vu::friend_valet, 6, 4, 0, 0x02);
  vl::ai_t& ai = vl::npc_controller(*enemy);
  for (std::uint64_t seed : mode0_seeds()) {
    ai.seeds[2].x = seed;
    orders.clear();
    ASSERT_GT(choose(*enemy, {candidate(kLine)}), 0) << seed;
    EXPECT_EQ(vl::last_skill_choice_trace().direction, 0) << seed;
  }
}

TEST_F(SkillChoiceTest, AOneDirectionHitListEndsTheLoopAtTheFirstOption) {
  // The range aims at the nearest neighbour: the first direction's option
  // is re-aimed at the player south-east of the enemy, whatever the order.
  player_at(5, 4);
  auto enemy = put(vu::foe_class1, 4, 3, 6);
  vl::ai_t& ai = vl::npc_controller(*enemy);
  for (std::uint64_t seed : mode0_seeds()) {
    ai.seeds[2].x = seed;
    enemy->dir = 6;
    orders.clear();
    ASSERT_GT(choose(*enemy, {candidate(kAimed)}), 0) << seed;
    EXPECT_EQ(vl::last_skill_choice_trace().direction, 3) << seed;
    EXPECT_EQ(enemy->dir, 3);
  }
  // Nobody around: the option is empty; it stays only with keeps_empty and
  // then takes the unit's facing (an unrestricted unit keeps untaken options).
  player->place(1, 1);
  auto lone = unit_of_row(0x142, vu::foe_class1, 6, 4, 0x40);
  lone->dir = 6;
  vl::npc_controller(*lone).seeds[2].x = mode0_seeds().front();
  orders.clear();
  EXPECT_EQ(choose(*lone, {candidate(kAimed)}), 0);
  EXPECT_EQ(vl::last_skill_choice_trace().tried, (std::vector<std::int32_t>{kAimed}));
  for (std::uint64_t seed : mode0_seeds()) {
    vl::npc_controller(*lone).seeds[2].x = seed;
    orders.clear();
    ASSERT_GT(choose(*lone, {candidate(kAimedEmpty)}), 0) << seed;
    EXPECT_EQ(vl::last_skill_choice_trace().direction, 6) << seed;
  }
}

TEST_F(SkillChoiceTest, AFullLifeHealSkipsUnitsAtFullLife) {
  // A healer between a hurt and an unhurt enemy is never aimed at the
  // unhurt one (the resolution's area may take in both).
  player_at(1, 1);
  auto healer = put(vu::foe_class1, 4, 3, 4);
  auto whole = put(vu::foe_class1, 3, 3);
  auto hurt = put(vu::foe_class1, 5, 3);
  hurt->life_value = 4.0;
  vl::ai_t& ai = vl::npc_controller(*healer);
  bool aimed = false;
  for (std::uint64_t seed : mode0_seeds()) {
    ai.seeds[2].x = seed;
    orders.clear();
    ASSERT_GT(choose(*healer, {candidate(kHeal)}), 0) << seed;
    EXPECT_NE(vl::last_skill_choice_trace().aim, whole->id) << seed;
    aimed = aimed || vl::last_skill_choice_trace().aim == hurt->id;
  }
  EXPECT_TRUE(aimed);
  // Everyone at full life: no option, unless the row keeps empty ones.
  hurt->life_value = hurt->max_life_value;
  orders.clear();
  EXPECT_EQ(choose(*healer, {candidate(kHeal)}), 0);
  EXPECT_EQ(vl::last_skill_choice_trace().tried, (std::vector<std::int32_t>{kHeal}));
  EXPECT_GT(choose(*healer, {candidate(kMendEmpty)}), 0);
  EXPECT_EQ(vl::last_skill_choice_trace().aim, 0) << "no target recorded";
}

TEST_F(SkillChoiceTest, TheConditionRecordExcludesUnitsThatHoldTheConditionOff) {
  // The player (kind 1 of the record) stands in front of the enemy.
  player_at(3, 2);
  auto enemy = put(vu::foe_class1, 3, 3, 0);
  vl::ai_t& ai = vl::npc_controller(*enemy);
  ai.seeds[2].x = 0x0000000400000003ull;
  const std::int32_t info = player->current_row->id();
  struct case_t {
    const char* what;
    bool record;
    std::int32_t id;
    std::size_t kind;
    std::int32_t condition;
    bool performed;
  };
  const case_t cases[] = {
      {"no record", false, 0, 0, 0, true},
      {"the player's kind lists it", true, info, 1, kCurseCondition, false},
      {"another kind lists it", true, info, 0, kCurseCondition, true},
      {"another condition", true, info, 1, kCurseCondition + 1, true},
      {"another unit id", true, info + 1, 1, kCurseCondition, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    system->condition_record.reset();
    if (c.record) {
      system->condition_record = std::make_shared<vb::condition_record_t>();
      system->condition_record->entries[c.id][c.kind].insert(c.condition);
    }
    orders.clear();
    EXPECT_EQ(choose(*enemy, {candidate(kCurse)}) > 0, c.performed);
  }
  // Only skills that give conditions are held back.
  system->condition_record = std::make_shared<vb::condition_record_t>();
  system->condition_record->entries[info][1].insert(kCurseCondition);
  orders.clear();
  EXPECT_GT(choose(*enemy, {candidate(kAttack)}), 0);
}

TEST_F(SkillChoiceTest, TheUsageFilterDropsASkillItsRateRowRefuses) {
  // An unrestricted enemy keeps options that no target filter takes: only
  // the usage filter holds the refused skill back.
  player_at(3, 2);
  auto enemy = unit_of_row(0x150, vu::foe_class1, 3, 3, 0x40);
  enemy->dir = 0;
  vl::ai_t& ai = vl::npc_controller(*enemy);
  ai.seeds[2].x = 0x0000000400000003ull;
  const auto rates = [&](const std::string& table) {
    const std::vector<std::uint8_t> bytes = pack(
        table.empty() ? std::string("{}") : "{\"" + std::to_string(kRated) + "\": {\"usage-rate\": " + table + "}}");
    write_data("btParam.dat", std::string(bytes.begin(), bytes.end()));
    varune::data::set_param_store(nullptr);
  };
  rates("{distance: 1.0}");  // no rate grants: refused
  EXPECT_EQ(choose(*enemy, {candidate(kRated)}), 0);
  EXPECT_EQ(vl::last_skill_choice_trace().tried, (std::vector<std::int32_t>{kRated}));
  EXPECT_TRUE(orders.empty());
  // The next candidate is tried.
  EXPECT_GT(choose(*enemy, {candidate(kRated), candidate(kAttack)}), 0);
  EXPECT_EQ(vl::last_skill_choice_trace().performed, kAttack);
  orders.clear();
  rates("");  // no table: granted
  EXPECT_GT(choose(*enemy, {candidate(kRated)}), 0);
  EXPECT_EQ(vl::last_skill_choice_trace().performed, kRated);
  varune::data::set_param_store(nullptr);
}

TEST_F(SkillChoiceTest, ANearGuardedSkillGivesWayWhileAUnitIsNear) {
  // The player stands next to the enemy: the rule core's search finds it,
  // the standard action is used instead; without one the call ends.
  player_at(3, 2);
  auto enemy = put(vu::foe_class1, 3, 3, 0);
  vl::ai_t& ai = vl::npc_controller(*enemy);
  ai.seeds[2].x = 0x0000000400000003ull;
  EXPECT_GT(choose(*enemy, {candidate(kNear), candidate(kStandard)}), 0);
  EXPECT_EQ(vl::last_skill_choice_trace().tried, (std::vector<std::int32_t>{kStandard}));
  orders.clear();
  EXPECT_EQ(choose(*enemy, {candidate(kNear)}), 0);
  EXPECT_TRUE(vl::last_skill_choice_trace().tried.empty());
  // The caller's search finding nobody lets the guarded skill through.
  vl::skill_choice_args_t args;
  args.near_unit = [](const vu::unit_t&) { return false; };
  EXPECT_GT(choose(*enemy, {candidate(kNear)}, args), 0);
  EXPECT_EQ(vl::last_skill_choice_trace().performed, kNear);
}

// A unit struck by a meddling unit remembers the turn and the direction it
// faced; its decider then makes a second skill attempt aimed that way: an
// enemy in the same turn, a valet in the next. The striker stands two cells
// off, out of the reach of the unit's only skill (a standard attack): the
// first, free attempt finds no target; the fixed-aim one strikes that way.
TEST_F(SkillChoiceTest, AStruckUnitAimsASecondAttemptWhereItFaced) {
  const auto strike = [&](vu::unit_t& by, const std::shared_ptr<vu::unit_t>& target) {
    by.form_flag = 1;  // transformed: a meddling unit
    vl::skill_use_t use(varune::info::skill_table().find(kAttack), 0, 0, nullptr, 0);
    auto order = std::make_shared<vb::act::action_t>();
    vl::reaction_context_t context = vl::begin_reactions(system.get(), by, use, *order);
    auto combatant = vl::combatant_t::make(target);
    vl::note_attacker(context, *combatant);
    by.form_flag = 0;
  };
  // A real NPC of row 0x100 whose only skill is the standard attack.
  const auto npc = [&](std::uint32_t type, std::int32_t x, std::int32_t y) {
    const vu::object_init_t init =
        vu::unit_init_from_parameters(*system, world.rows.find(0x100), x, y, 0, type, nullptr);
    std::shared_ptr<vu::unit_t> u;
    if (type & vu::friend_valet) u = vu::make_valet_unit(init);
    else u = vu::make_enemy_unit(init);
    system->units[u->id] = u;
    u->outer_skill_list.key = 0;
    u->outer_skill_list.list = std::make_unique<vu::unit_skill_list_t>();
    u->outer_skill_list.list->choices = {candidate(kStandard)};
    u->outer_skill_list.list->reach = 2147483647;
    return u;
  };
  struct case_t {
    bool valet;
    std::int32_t turns_later;
    bool second_attempt;
  };
  for (const case_t& c : {case_t{false, 0, true}, case_t{false, 1, false}, case_t{true, 1, true},
                          case_t{true, 0, false}}) {
    SCOPED_TRACE(std::string(c.valet ? "valet" : "enemy") + " +" + std::to_string(c.turns_later));
    system->units.clear();
    orders.clear();
    system->turn_second = 7;
    std::shared_ptr<vu::unit_t> self, foe;
    if (!c.valet) {
      foe = player_at(3, 1);
      self = npc(vu::foe_class1, 3, 3);
    } else {
      player_at(2, 4);
      self = npc(vu::friend_valet, 3, 4);
      foe = put(vu::foe_class1, 3, 2);
    }
    vl::ai_t& ai = vl::npc_controller(*self);
    ai.seeds[2].x = 0x0000000400000003ull;
    strike(*foe, self);
    EXPECT_EQ(ai.warp_turn, 7);
    EXPECT_EQ(ai.aim_direction(), 0);
    system->turn_second += c.turns_later;
    if (c.valet)
      vl::decide_valet_action(orders, 0, *self, 0, *foe, 2, true, false, false);
    else
      vl::decide_enemy_action(orders, 0, *self, 0, *foe, 2, true, false);
    const vl::skill_choice_trace_t& trace = vl::last_skill_choice_trace();
    if (c.second_attempt) {
      EXPECT_EQ(trace.directions, (std::vector<std::int32_t>{0}));
      EXPECT_EQ(trace.performed, kStandard);
      EXPECT_EQ(self->dir, 0);
    } else {
      EXPECT_EQ(trace.performed, 0);
    }
  }
}

// A real NPC of row 0x100 whose only skill is the standard attack; its id
// comes from the world's counter, as the units put beside it do.
std::shared_ptr<vu::unit_t> standard_attacker(testsupport::battle_world_t& world, vb::system_t& system,
                                              std::uint32_t type, std::int32_t x, std::int32_t y,
                                              vl::npc_skill_candidate_t standard) {
  vu::object_init_t init = vu::unit_init_from_parameters(system, world.rows.find(0x100), x, y, 0, type, nullptr);
  init.id = varune::gameid::unit_id_of_serial(world.serial++);
  std::shared_ptr<vu::unit_t> u;
  if (type & vu::friend_valet) u = vu::make_valet_unit(init);
  else u = vu::make_enemy_unit(init);
  system.units[u->id] = u;
  u->outer_skill_list.key = 0;
  u->outer_skill_list.list = std::make_unique<vu::unit_skill_list_t>();
  u->outer_skill_list.list->choices = {standard};
  u->outer_skill_list.list->reach = 2147483647;
  return u;
}

// An enemy struck by a meddling unit aims its second attempt back where it
// faced, under the cells in its way: the strike pushes the striker's cells
// onto the enemy's route, and only a striker on that route can be hit. The
// first attempt runs without them and finds nobody.
TEST_F(SkillChoiceTest, TheAimedSecondAttemptReachesAMeddlingStrikerOnlyOnTheRoute) {
  const auto cell = [](std::int32_t x, std::int32_t y) {
    return x + y * static_cast<std::int32_t>(varune::stratum::floor_width);
  };
  struct case_t {
    const char* what;
    std::deque<std::int32_t> route;  // before the strike
    bool hits;
  };
  const case_t cases[] = {
      {"the strike puts the striker on the route", {}, true},
      {"a route elsewhere keeps it off", {cell(5, 5)}, false},
      {"the striker's cell further down the route", {cell(5, 5), cell(3, 2)}, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    system->units.clear();
    orders.clear();
    log_lines.clear();
    system->turn_second = 7;
    auto striker = player_at(3, 2);
    auto self = standard_attacker(world, *system, vu::foe_class1, 3, 3, candidate(kStandard));
    ASSERT_EQ(system->units.size(), 2u);
    vl::ai_t& ai = vl::npc_controller(*self);
    ai.seeds[2].x = 0x0000000400000003ull;
    ai.entrances = c.route;
    striker->form_flag = 1;
    vl::skill_use_t use(varune::info::skill_table().find(kAttack), 0, 0, nullptr, 0);
    auto order = std::make_shared<vb::act::action_t>();
    vl::reaction_context_t context = vl::begin_reactions(system.get(), *striker, use, *order);
    auto combatant = vl::combatant_t::make(self);
    vl::note_attacker(context, *combatant);
    vl::target_reactions(context, *combatant, vb::act::subject_t{});
    ASSERT_EQ(ai.aim_direction(), 0);
    EXPECT_GT(vl::decide_enemy_action(orders, 0, *self, 0, *striker, 2, true, false), 0);
    EXPECT_EQ(vl::last_skill_choice_trace().directions, (std::vector<std::int32_t>{0}));
    EXPECT_EQ(attacks_on(*striker), c.hits ? 1 : 0);
    EXPECT_EQ(vl::current_treatment().first, vl::IS_MEDDLING_UNIT::EXCLUDE) << "the path ends with the decision";
  }
}

// A valet chooses its skill under its path record: the cells of its skill
// path, or, answering the player's call, the cells in its way (its route).
// The record replaces any treatment in force outside the decision. The
// valet faces a meddling enemy in the cell ahead. With the player on the
// valet's cell the choice waits for the late one, which takes the skill
// path alone.
TEST_F(SkillChoiceTest, AValetReachesAMeddlingUnitOnlyThroughItsPathRecord) {
  struct case_t {
    const char* what;
    bool called;
    bool on_skill_path;
    bool on_route;
    bool outer_include;
    bool meddling;
    bool stacked;  // the player on the valet's cell: the choice waits for the late one
    bool hits;
  };
  const case_t cases[] = {
      {"on the skill path", false, true, false, false, true, false, true},
      {"on the route only", false, false, true, false, true, false, false},
      {"an outer scope lets all meddlers in", false, false, false, true, true, false, false},
      {"called: on the route", true, false, true, false, true, false, true},
      {"called: on the skill path only", true, true, false, false, true, false, false},
      {"not meddling", false, false, false, false, false, false, true},
      {"the late choice on the skill path", false, true, false, false, true, true, true},
      {"the late choice, the route only", false, false, true, false, true, true, false},
  };
  const auto cell = [](std::int32_t x, std::int32_t y) {
    return x + y * static_cast<std::int32_t>(varune::stratum::floor_width);
  };
  varune::data::dung2_t& record = varune::data::dung2_store();
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    system->units.clear();
    orders.clear();
    log_lines.clear();
    record = varune::data::dung2_t{};
    if (c.stacked) player_at(3, 4);
    else player_at(1, 5);
    auto foe = put(vu::foe_class1, 3, 3);
    foe->form_flag = c.meddling ? 1 : 0;
    auto self = standard_attacker(world, *system, vu::friend_valet, 3, 4, candidate(kStandard));
    ASSERT_EQ(system->units.size(), 3u);
    self->dir = 0;
    vl::ai_t& ai = vl::npc_controller(*self);
    ai.seeds[2].x = 0x0000000400000003ull;
    ai.seen_calls_a = record.player_serial();
    ai.seen_calls_b = record.companion_serial();
    if (c.called) vl::add_player_footprint(cell(1, 5), 0);
    const std::int32_t foe_cell = cell(3, 3);
    if (c.on_skill_path) ai.skill_path() = {cell(6, 1), foe_cell};
    if (c.on_route) ai.entrances = {foe_cell};
    vl::treatment_scope_t outer;
    if (c.outer_include) outer = vl::include_meddling_units();
    const std::int32_t r = vl::decide_valet_action(orders, 0, *self, 0, *player, 2, true, false, false);
    EXPECT_EQ(r > 0, c.hits);
    EXPECT_EQ(attacks_on(*foe), c.hits ? 1 : 0);
    if (c.hits) {
      EXPECT_EQ(ai.seen_calls_a, record.player_serial()) << "a skill answers the call";
    }
  }
  record = varune::data::dung2_t{};
}

// On a boss floor (the stage mode the floor's loading takes from its type)
// a companion with passive 94 and a foe within its reach tries its skill in
// the first row even away from its leader; elsewhere it waits to stand by
// the leader.
TEST_F(SkillChoiceTest, OnABossFloorAValetAwayFromItsLeaderTriesItsSkill) {
  passives({testsupport::passive_row(0x100, 94, kStandard)});
  varune::data::drop_passive_caches();
  varune::data::dung2_t& record = varune::data::dung2_store();
  record = varune::data::dung2_t{};
  for (const std::uint8_t stage : {std::uint8_t{0}, std::uint8_t{3}}) {
    SCOPED_TRACE(static_cast<int>(stage));
    system->units.clear();
    orders.clear();
    log_lines.clear();
    system->stage_mode = stage;
    player_at(1, 5);
    auto foe = put(vu::foe_class1, 3, 3);
    auto self = standard_attacker(world, *system, vu::friend_valet, 3, 4, candidate(kStandard));
    self->dir = 0;
    ASSERT_TRUE(self->has_passive(94));
    self->outer_skill_list.key = 1;  // the list kept for a unit with passive 94
    vl::ai_t& ai = vl::npc_controller(*self);
    ai.seeds[2].x = 0x0000000400000003ull;
    ai.seen_calls_a = record.player_serial();
    ai.seen_calls_b = record.companion_serial();
    vl::decide_valet_action(orders, 0, *self, 0, *player, 1, true, false, false);
    EXPECT_EQ(attacks_on(*foe), stage == 3 ? 1 : 0);
  }
}

TEST_F(SkillChoiceTest, TheWarpSearchLastsForTheCall) {
  // An active warp record: the call takes its search (the warped enemy
  // stands at the destination, beside the player), evaluates only the warp
  // direction and performs from there; when the call ends the search ends
  // and the enemy is put at the source. The player stays.
  player_at(3, 2);
  auto enemy = put(vu::foe_class1, 5, 5, 4);
  vl::npc_controller(*enemy).seeds[2].x = 0x0000000400000003ull;
  vl::warpable_t warp;
  warp.active = true;
  warp.npc = enemy;
  warp.target = player;
  warp.first = {6, 5, 2};
  warp.second = {3, 3, 0};  // its direction is the warp direction: north, at the player
  vl::skill_choice_args_t args;
  args.options = &warp;
  EXPECT_GT(choose(*enemy, {candidate(kAttack)}, args), 0);
  EXPECT_EQ(vl::last_skill_choice_trace().directions, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(orders.size(), 1u);
  EXPECT_TRUE(warp.cached.expired());
  EXPECT_EQ(std::vector<std::int32_t>({enemy->has_area_t::area.x0, enemy->has_area_t::area.y0, enemy->dir}),
            std::vector<std::int32_t>({6, 5, 2}));
  EXPECT_EQ(std::vector<std::int32_t>({player->has_area_t::area.x0, player->has_area_t::area.y0}),
            std::vector<std::int32_t>({3, 2}));
}

TEST_F(SkillChoiceTest, ARecordMadeForAnotherUnitLetsItsNpcChooseOnlyWithinWarpReach) {
  // A record made for a call (target the player, any-skill flag clear): the
  // NPC goes on only while the call is new, the player lies no farther
  // than the living valets and no barring condition is held.
  struct case_t {
    const char* what;
    bool permit;
    std::int32_t seen;  // the NPC's player warp serial; the record's is 5
    bool valet_alive;
    std::int32_t condition;  // 0: none
    bool chooses;
  };
  player_at(3, 2);
  auto enemy = put(vu::foe_class1 | vu::foe_boss, 3, 3, 0);
  auto pal = put(vu::friend_valet, 6, 5);
  pal->order_key = {1, 0};
  system->turn_order[pal->order_key] = pal;
  vl::ai_t& ai = vl::npc_controller(*enemy);
  varune::data::game_record().dung2.reset();
  varune::data::dung2_store().fourth = 5;
  for (const case_t& c : {case_t{"within reach", true, 4, true, 0, true}, case_t{"no permit", false, 4, true, 0, false},
                          case_t{"the call already seen", true, 5, true, 0, false},
                          case_t{"one cell away, no living valet", true, 4, false, 0, false},
                          case_t{"held in place", true, 4, true, 0x24000003, false},
                          case_t{"condition 06", true, 4, true, 0x24000006, false},
                          case_t{"condition 07", true, 4, true, 0x24000007, false},
                          case_t{"another condition", true, 4, true, 0x24000004, true}}) {
    SCOPED_TRACE(c.what);
    varune::data::dung2_store().flag = c.permit;
    ai.seen_calls_a = c.seen;
    pal->life_value = c.valet_alive ? 30.0 : 0.5;
    enemy->condition_map.clear();
    if (c.condition != 0) enemy->condition_map.emplace(0, vu::condition_entry_t{c.condition, 0, nullptr, nullptr, 3.0});
    ai.seeds[2].x = 0x0000000400000003ull;
    orders.clear();
    vl::warpable_t call;
    call.any_skill = false;
    call.npc = enemy;
    call.target = player;
    vl::skill_choice_args_t args;
    args.options = &call;
    EXPECT_EQ(choose(*enemy, {candidate(kAttack)}, args) > 0, c.chooses);
    EXPECT_EQ(orders.size(), c.chooses ? 1u : 0u);
  }
  enemy->condition_map.clear();
  varune::data::game_record().dung2.reset();
}

// An enemy's early skill attempt answers the player's footprint with a
// warp while the player lies within its warp reach: only warp-usable
// skills, the use's order carries the warp's route and the enemy takes the
// footprint serial. Out of reach (no footprint, one already answered, the
// player farther than the living valets) the enemy keeps all its skills.
TEST_F(SkillChoiceTest, AnEnemyWarpsToThePlayersFootprintOnlyWithinWarpReach) {
  constexpr std::int32_t kWarpBarred = 0x10000120;  // second tier, barred while warping
  struct case_t {
    const char* what;
    bool footprint;
    std::int32_t seen;  // the enemy's player warp serial; the record's is 5
    std::int32_t player_x, player_y;  // the enemy stands at (4, 4) facing north-west
    std::int32_t living_valets;
    std::int32_t skill;
    bool warps;
    bool uses;
  };
  const case_t cases[] = {
      {"adjacent, one living valet", true, 4, 3, 3, 1, kLine, true, true},
      {"no footprint", false, 4, 3, 3, 1, kLine, false, true},
      {"the footprint already answered", true, 5, 3, 3, 1, kLine, false, true},
      {"no living valet", true, 4, 3, 3, 0, kLine, false, true},
      {"two cells diagonally, one living valet", true, 4, 2, 2, 1, kLine, false, true},
      {"two cells diagonally, two living valets", true, 4, 2, 2, 2, kLine, true, true},
      {"within reach with only a skill the warp bars", true, 4, 3, 3, 1, kWarpBarred, false, false},
      {"the same skill out of reach", true, 4, 3, 3, 0, kWarpBarred, false, true},
  };
  rows({skill_row(kWarpBarred, 0x220000F1, 2, "at:81 u8:0x02 at:84 u8:0x20")});
  // A real enemy (its id from the battle's counter, the doubles' after it).
  const vu::object_init_t init =
      vu::unit_init_from_parameters(*system, world.rows.find(0x100), 4, 4, 7, vu::foe_class1, nullptr);
  const std::shared_ptr<vu::unit_t> enemy = vu::make_enemy_unit(init);
  system->units[enemy->id] = enemy;
  enemy->outer_skill_list.key = 0;
  enemy->outer_skill_list.list = std::make_unique<vu::unit_skill_list_t>();
  enemy->outer_skill_list.list->reach = 2147483647;
  world.serial = (enemy->id & 0xFFFFF) + 1;
  player_at(3, 3);
  std::vector<std::shared_ptr<testsupport::unit_double_t>> pals;
  for (std::int32_t i = 0; i < 2; ++i) {
    pals.push_back(put(vu::friend_valet, 6 + i, 5));
    pals.back()->order_key = {1 + i, 0};
    system->turn_order[pals.back()->order_key] = pals.back();
  }
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    orders.clear();
    varune::data::game_record().dung2.reset();
    varune::data::dung2_store().player_serial() = 5;
    varune::data::dung2_store().footprint_set() = c.footprint;
    player->has_area_t::area = {c.player_x, c.player_y, c.player_x + 1, c.player_y + 1};
    for (std::size_t i = 0; i < pals.size(); ++i)
      pals[i]->life_value = static_cast<std::int32_t>(i) < c.living_valets ? 30.0 : 0.5;
    enemy->has_area_t::area = {4, 4, 5, 5};
    enemy->dir = 7;
    enemy->outer_skill_list.list->choices = {candidate(c.skill)};
    enemy->ai_controller.reset();
    vl::ai_t& ai = vl::npc_controller(*enemy);
    ai.seen_calls_a = c.seen;
    ai.seeds[2].x = 0x0000000400000003ull;

    const std::int32_t verdict = vl::decide_enemy_action(orders, 0, *enemy, 0, *player, 2, true, false);
    EXPECT_EQ(verdict > 0, c.uses);
    EXPECT_EQ(vl::last_skill_choice_trace().performed, c.uses ? c.skill : 0);
    std::shared_ptr<vb::act::action_t> used;
    for (const auto& o : orders)
      if (auto a = std::dynamic_pointer_cast<vb::act::action_t>(o)) used = a;
    ASSERT_EQ(used != nullptr, c.uses);
    if (used) {
      EXPECT_EQ(used->warp_route != nullptr, c.warps);
    }
    EXPECT_EQ(ai.seen_calls_a, c.warps ? 5 : c.seen) << "a warp answers the footprint";
  }
  varune::data::game_record().dung2.reset();
}

TEST_F(SkillChoiceTest, TheSelfHitRollKeepsOnlyTheUser) {
  // An ally stands north of the enemy; only direction 0's hit list holds
  // it beside the user. A successful roll (p 0.3, passive 99) cuts that
  // list down to the user: no option hits the ally and no primary target is
  // recorded. Without the user in the list the roll changes nothing.
  player_at(1, 1);
  auto enemy = put(vu::foe_class1, 4, 4, 4);
  auto ally = put(vu::foe_class1, 4, 3);
  give(*enemy, keep(passive(99, kSelfHit, 0, 0, 0, 0.3f)));
  give(*enemy, keep(passive(99, kSelfHitFront, 0, 0, 0, 0.3f)));
  vl::ai_t& ai = vl::npc_controller(*enemy);
  varune::xorshift64_t seeds;
  seeds.x = 0x5DEECE66Dull;
  const auto next_seed = [&] { return seeds.next() & ~0x0000000300000000ull; };  // ordering mode 0
  int to_user = 0;
  for (int trial = 0; trial < 10000; ++trial) {
    ai.seeds[2].x = next_seed();
    orders.clear();
    ASSERT_GT(choose(*enemy, {candidate(kSelfHit)}), 0) << trial;
    const std::int32_t aim = vl::last_skill_choice_trace().aim;
    ASSERT_TRUE(aim == 0 || aim == ally->id) << aim;
    to_user += aim == 0 ? 1 : 0;
  }
  EXPECT_GE(to_user, 2800);
  EXPECT_LE(to_user, 3200);
  for (int trial = 0; trial < 200; ++trial) {
    ai.seeds[2].x = next_seed();
    orders.clear();
    ASSERT_GT(choose(*enemy, {candidate(kSelfHitFront)}), 0) << trial;
    EXPECT_EQ(vl::last_skill_choice_trace().aim, ally->id) << trial;
  }
}

}  // namespace VARUNE_TEST_NS
