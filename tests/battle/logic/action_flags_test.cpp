// The flags of one use of an action: passive 26 by chance on the dungeon
// record's 64-bit engine (configuration 31), passive 132 always.
#include "battle/logic/action_flags.h"
#include "battle/logic/dungeon_random.h"
#include "data/game_record.h"
#include "tests/battle/logic/action_base_fixture.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace vd = varune::data;

constexpr std::uint64_t kStandard = 0x0139408DCBBF7A44ull;  // draws 0.68037...

std::uint64_t xorshift64(std::uint64_t x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

// Every test starts with an NPC that has passive 26, and both passive rows are loaded so a test
// can add 132 itself.
class ActionFlagsTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    passive_rows({testsupport::passive_row(0x24000001, 26), testsupport::passive_row(0x24000002, 132)});
    npc = put(0x100, 2, 2);
    give(*npc, passive_of_kind(26));
  }
  // Reseeds the engine and marks the record as saved before each roll, so a roll never depends on
  // the one before it and a cleared saved_valid must come from this call.
  vl::action_flags_t roll(const vu::unit_t& u, const skillinf_t* row = nullptr) {
    vl::set_dungeon_engine_state(kStandard);
    vd::dungeon_store().saved_valid = 1;
    return vl::roll_action_flags(u, row);
  }
  std::shared_ptr<testsupport::unit_double_t> npc;
};

TEST_F(ActionFlagsTest, Passive26RollsConfiguration31OnTheDungeonEngine) {
  // One real uses two engine steps, so this is the state after exactly one draw.
  const std::uint64_t two = xorshift64(xorshift64(kStandard));
  struct case_t {
    const char* what;
    bool set;
    double p;
    bool flag1, draws;
  };
  // The flag is set when the draw lies below the probability. Values at or beyond 0 and 1 are
  // settled without touching the engine, so the state stays at kStandard.
  const case_t cases[] = {
      {"missing: 0.5 is not above 0.6804", false, 0.0, false, true},
      {"0.7 is above it", true, 0.7, true, true},
      {"1.0 always", true, 1.0, true, false},
      {"0 never", true, 0.0, false, false},
      {"below 0 never", true, -0.5, false, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // The configuration outlives a loop pass, so the entry must go or the first case's default of
    // 0.5 could not be told from a value set earlier.
    config.cells.erase(31);
    if (c.set) set_real(31, c.p);
    const vl::action_flags_t f = roll(*npc);
    EXPECT_EQ(f.flag1, c.flag1);
    EXPECT_FALSE(f.flag0);
    EXPECT_EQ(vl::dungeon_engine_state(), c.draws ? two : kStandard);
    EXPECT_EQ(vd::dungeon_store().saved_valid, 0u) << "the record is marked changed";
  }
}

TEST_F(ActionFlagsTest, Passive132SetsFlag0AndThePlayerNeedsARolledRow) {
  set_real(31, 1.0);
  give(*npc, passive_of_kind(132));
  // Probability 1.0 sets flag1 and passive 132 sets flag0. Both together pack to 0x101, one bit in
  // each of the two low bytes.
  EXPECT_EQ(roll(*npc).packed(), 0x101u);
  auto player = put(vu::friend_player, 4, 4);
  give(*player, passive_of_kind(26));
  give(*player, passive_of_kind(132));
  const skillinf_t plain = skill(0x10000001, 2);
  const skillinf_t basic = skill(0x10000001, 2, {{84, 0x80}});
  const skillinf_t marked = skill(0x10000001, 2, {{80, 0x40}});
  EXPECT_EQ(roll(*player).packed(), 0u) << "no skill row";
  EXPECT_EQ(roll(*player, &plain).packed(), 0u) << "neither row bit";
  EXPECT_EQ(roll(*player, &basic).packed(), 0x101u);
  EXPECT_EQ(roll(*player, &marked).packed(), 0x101u);
  EXPECT_EQ(vl::roll_action_flags(*player, &basic, 7).packed(), 0u) << "a use from a trap";
}

TEST_F(ActionFlagsTest, AZeroEngineStartsFromTheStandardSeed) {
  // With no entry the chance is 0.5, which forces a draw. A set 1.0 or 0 would leave the engine
  // unused and show nothing about its start.
  config.cells.erase(31);
  // Zero is a fixed point of xorshift, so it has to be replaced before stepping. The helper roll()
  // is avoided here because it would overwrite the zero.
  vl::set_dungeon_engine_state(0);
  vl::roll_action_flags(*npc, nullptr);
  EXPECT_EQ(vl::dungeon_engine_state(), xorshift64(xorshift64(kStandard)));
}

}  // namespace VARUNE_TEST_NS
