/*
 * Takes unit type words apart and checks what their bits say about a unit. One table pairs words
 * with their expected answers, and a single loop puts the same queries to each.
 */
#include "battle/unit/type_word.h"

#include <gtest/gtest.h>

namespace VARUNE_TEST_NS {

namespace vu = varune::battle::unit;

TEST(TypeWord, BytesAndKinds) {
  struct case_t {
    std::uint32_t type;
    std::uint32_t friend_flags;
    std::uint32_t foe_flags;
    bool player;
    bool valet;
    bool enemy_kind;
    bool boss;
    std::uint32_t flag;  // a constant the word holds (0: none checked)
  };
  // The low byte holds the friend flags, the next byte the foe flags. 0x300 includes 0x200 and so
  // is a boss; 0x500 does not. The word 0 has no friend bit and counts as an enemy kind.
  const case_t cases[] = {
      {0x00000001, 0x01, 0x00, true, false, false, false, vu::friend_player},
      {0x00000002, 0x02, 0x00, false, true, false, false, vu::friend_valet},
      {0x0000000A, 0x0A, 0x00, false, true, false, false, vu::friend_valet_form},
      {0x00000005, 0x05, 0x00, true, false, false, false, vu::friend_player_form},
      {0x00000300, 0x00, 0x03, false, false, true, true, vu::foe_class1},
      {0x00000500, 0x00, 0x05, false, false, true, false, vu::foe_class4},
      {0x00000000, 0x00, 0x00, false, false, true, false, 0},
  };
  for (const case_t& c : cases) {
    const vu::type_word_t w{c.type};
    SCOPED_TRACE(c.type);
    EXPECT_EQ(w.friend_flags(), c.friend_flags);
    EXPECT_EQ(w.foe_flags(), c.foe_flags);
    EXPECT_EQ(w.is_player(), c.player);
    EXPECT_EQ(w.is_valet(), c.valet);
    EXPECT_EQ(w.is_enemy_kind(), c.enemy_kind);
    EXPECT_EQ(w.is_boss(), c.boss);
    EXPECT_EQ(vu::is_boss(c.type), c.boss);
    if (c.flag) {
      EXPECT_TRUE(w.has(c.flag));
    }
  }
  // 0x0A is 0x02 plus 0x08, and the plain valet 0x02 lacks the second bit.
  EXPECT_TRUE((vu::type_word_t{0x0A}.has_valet_form()));
  EXPECT_FALSE((vu::type_word_t{0x02}.has_valet_form()));
  EXPECT_EQ(vu::foe_boss, 0x200u);
}

}  // namespace VARUNE_TEST_NS
