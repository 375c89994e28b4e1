// Hug links: making, querying, releasing and dropping them, their saved
// form, and their restore after a load.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/type_word.h"
#include "tests/battle/unit_fixture.h"
#include "tests/support/battle_shell.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"
#include "vlib/pre_shared.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vu = varune::battle::unit;

// One static buffer serves each call of the static restore, so a new restore overwrites the saved
// bytes of the one before.
class Hugs : public testsupport::UnitBattleTest {
 protected:
  // Packs the values into an array, parses it back and builds a link from it, so a test can choose
  // the saved words freely. The first word is the held unit's id, the second the holder's, the
  // third the direction, and the ninth is held_cell[1]. No unit is looked up, so a restored link
  // needs a relink before it can reach its units.
  static std::shared_ptr<vu::hug_t> restore(const std::vector<std::int32_t>& values) {
    varune::value_writer_t w = varune::value_writer_t::array();
    for (std::int32_t v : values) w.write(v);
    bytes = w.finish();
    const std::uint8_t* cursor = bytes.data();
    const varune::packed_value_t array = varune::packed_parse(cursor, bytes.data() + bytes.size());
    return vu::hug_t::restore(array);
  }

  static inline std::vector<std::uint8_t> bytes;
};

// A direction counts eighths of a turn clockwise from 0, which is up, with z growing downward: 2
// is right, 4 below, 6 left, and the odd values are the diagonals. It tells where the held unit
// stands as seen from the holder.
TEST_F(Hugs, DirectionAndHeldCell) {
  auto held = world.add(0x100, 0, 4, 5);
  auto holder = world.add(0x100, vu::foe_boss, 5, 5);
  const auto link = vu::hug_link(held, holder);
  EXPECT_EQ(link->direction, 6) << "the held unit lies left of the holder";
  EXPECT_EQ(holder->hug, link);
  // The holder has the link in hug, while the held unit has just a weak pointer to it. The queries
  // below start from either side and cross over through the link.
  EXPECT_EQ(held->hug_partner.lock(), link);
  EXPECT_EQ(vu::hug_held_cell(*link), std::make_pair(4, 5)) << "a holder that has not moved";
  EXPECT_EQ(vu::hug_holder_of(*held), holder);
  EXPECT_EQ(vu::hug_held_of(*holder), held);
  EXPECT_EQ(vu::hug_of_held(*held), link);
  EXPECT_TRUE(vu::unit_in_hug(*held));
  EXPECT_TRUE(vu::unit_in_hug(*holder));

  // The movement rules move the holder cell; the held unit follows.
  link->holder_cell[0] = 6;
  // The held cell is worked out from holder_cell and direction: (6,5) plus (-1,0) gives (5,5),
  // though neither unit has moved.
  EXPECT_EQ(vu::hug_held_cell(*link), std::make_pair(5, 5)) << "left of the holder's new cell";
  EXPECT_EQ(vu::hug_held_area(*link), (vu::area_t{5, 5, 6, 6}));

  // Directions by offset: above the holder 0, right 2, below-left 5.
  struct case_t {
    std::int32_t dx, dz, direction;
  };
  for (const case_t c : {case_t{0, -1, 0}, case_t{1, 0, 2}, case_t{-1, 1, 5}, case_t{1, 1, 3}, case_t{0, 0, 0}}) {
    auto a = world.add(0x100, 0, 10 + c.dx, 10 + c.dz);
    auto b = world.add(0x100, 0, 10, 10);
    EXPECT_EQ(vu::hug_link(a, b)->direction, c.direction) << c.dx << "," << c.dz;
  }
  // A big holder whose centre is the small unit's: coinciding centres.
  auto small = world.add(0x100, 0, 11, 11);
  auto big = world.add(0x101, 0, 11, 11);  // size 2: centre (11.5, 11.5)
  auto tiny = world.add(0x100, 0, 11, 11);
  EXPECT_EQ(vu::hug_link(small, tiny)->direction, 0);
  // The offset is (-0.5,-0.5). Compared by their first cells the two would coincide and give 0, so
  // the centres must keep their halves.
  EXPECT_EQ(vu::hug_link(small, big)->direction, 7) << "(11,11) lies up-left of the centre (11.5,11.5)";
}

TEST_F(Hugs, FacingRelinkAndRelease) {
  auto held = world.add(0x100, 0, 3, 3);
  auto holder = world.add(0x100, 0, 2, 3);
  {
    // Facing is the link's direction turned half a circle: 2 plus 4 is 6. The inner scope lets go
    // of the local link before the expiry check below, since an owner left here could keep an
    // ended link alive.
    const auto [link, facing] = vu::hug_link_facing(held, holder);
    EXPECT_EQ(link->direction, 2);
    EXPECT_EQ(facing, 6);
  }

  // A new link involving either unit ends the earlier one.
  auto other = world.add(0x100, 0, 3, 2);
  vu::hug_link(other, holder);
  EXPECT_TRUE(held->hug_partner.expired());
  EXPECT_EQ(vu::hug_holder_of(*held), nullptr);

  // Relinking keeps the cells and the direction of the current link.
  holder->hug->holder_cell[0] = 9;
  // The units' own cells would give direction 2 and column 2, so finding 4 and 9 afterwards shows
  // that they were carried over, not computed anew.
  holder->hug->direction = 4;
  const auto relinked = vu::hug_relink(held, holder);
  EXPECT_EQ(relinked->held_id, held->id);
  EXPECT_EQ(relinked->direction, 4);
  EXPECT_EQ(relinked->holder_cell[0], 9);
  EXPECT_TRUE(other->hug_partner.expired());

  // Release: the held cell and both units; the held unit is free.
  const vu::hug_released_t released = vu::hug_release(holder->hug);
  // Holder cell (9,3) with direction 4 puts the held unit one row below, at (9,4).
  EXPECT_EQ(released.x, 9);
  EXPECT_EQ(released.z, 4);
  EXPECT_EQ(released.holder, holder);
  EXPECT_EQ(released.held, held);
  EXPECT_TRUE(held->hug_partner.expired());

  // An expired held unit gives an all-zero result and changes nothing.
  auto gone = world.add(0x100, 0, 6, 6);
  auto keeper = world.add(0x100, 0, 7, 6);
  vu::hug_link(gone, keeper);
  // Both the map entry and the local pointer must go, or the link could still reach the held unit.
  world.units.erase(gone->id);
  gone.reset();
  const vu::hug_released_t nothing = vu::hug_release(keeper->hug);
  EXPECT_EQ(nothing.x, 0);
  EXPECT_EQ(nothing.z, 0);
  EXPECT_EQ(nothing.holder, nullptr);
  EXPECT_EQ(nothing.held, nullptr);
  EXPECT_NE(keeper->hug, nullptr) << "the holder keeps its link";
  EXPECT_EQ(vu::hug_held_area(*keeper->hug), (vu::area_t{6, 6, 7, 7})) << "one cell";
  vu::hug_drop(*keeper);
  EXPECT_EQ(keeper->hug, nullptr);
  EXPECT_FALSE(vu::unit_in_hug(*keeper));
}

// Overrides are weak pointers, and the last one pushed is the top. An expired top is removed when
// the area is asked for, and the next live one gives the place. The size still comes from the
// unit: (7,8) with size 2 ends at (9,10).
TEST_F(Hugs, EffectiveAreaFollowsTheLiveTopOverride) {
  auto unit = world.add(0x101, 0, 1, 1);
  auto kept = std::make_shared<vu::position_record_t>(vu::position_record_t{{0, 7, 8}});
  unit->position_overrides.push_back(kept);
  {
    auto passing = std::make_shared<vu::position_record_t>(vu::position_record_t{{0, 3, 3}});
    unit->position_overrides.push_back(passing);
  }
  EXPECT_EQ(vu::unit_effective_area(*unit), (vu::area_t{7, 8, 9, 10}));
  EXPECT_EQ(unit->position_overrides.size(), 1u) << "the expired top was popped";
  kept.reset();
  EXPECT_EQ(vu::unit_effective_area(*unit), (vu::area_t{1, 1, 3, 3}));

  // Parked and lifted units: centres never overflow.
  auto parked = world.add(0x100, 0, -100, -100);
  auto lifted = world.add(0x100, 0, INT_MIN, INT_MIN);
  // INT_MAX - 1 leaves room for the far edge of a one-cell area, INT_MAX. The distance from
  // INT_MIN does not fit 32 bits, so for that pair just the range 0 to 7 is checked.
  auto near = world.add(0x100, 0, INT_MAX - 1, INT_MAX - 1);
  EXPECT_EQ(vu::hug_link(parked, near)->direction, 7);
  const auto link = vu::hug_link(lifted, near);
  EXPECT_GE(link->direction, 0);
  EXPECT_LE(link->direction, 7);
}

TEST_F(Hugs, ShortSavedArraysTakeTheDefaults) {
  const auto two = restore({0x20000004, 0x20000003});
  EXPECT_EQ(two->held_id, 0x20000004u);
  EXPECT_EQ(two->holder_id, 0x20000003u);
  EXPECT_EQ(two->direction, -1);
  EXPECT_EQ(two->holder_start_cell[0], -2);
  EXPECT_EQ(two->holder_start_cell[1], -2);
  EXPECT_EQ(two->holder_cell[0], -1);
  EXPECT_EQ(two->held_cell[1], -1);
  EXPECT_TRUE(two->holder.expired());
  const auto nine = restore({1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(nine->direction, 3);
  EXPECT_EQ(nine->held_cell[1], 9);
}

TEST_F(Hugs, RelinkAfterALoadMapsIdsOrDropsTheLink) {
  battle();
  auto holder = world.add(0x100, 0, 2, 2);
  auto held = world.add(0x100, 0, 3, 2);
  system->units[holder->id] = holder;
  system->units[held->id] = held;
  // As loaded: old ids, no weak pointers.
  holder->hug = restore({0x20000050, 0x20000040, 2, 2, 2, 2, 2, 3, 2});
  vu::id_map_t ids{{0x20000050, held->id}, {0x20000040, holder->id}};
  holder->relink(ids);
  ASSERT_NE(holder->hug, nullptr);
  EXPECT_EQ(holder->hug->held_id, held->id);
  EXPECT_EQ(holder->hug->holder_id, holder->id);
  EXPECT_EQ(holder->hug->direction, 2) << "the saved direction is kept";
  EXPECT_EQ(vu::hug_holder_of(*held), holder);
  EXPECT_FALSE(vu::hug_relink_loaded(*held, ids, nullptr)) << "a held unit holds nothing";

  // The held unit did not come back: the link goes.
  auto lonely = world.add(0x100, 0, 5, 5);
  system->units[lonely->id] = lonely;
  lonely->hug = restore({0x20000060, 0x20000041});
  // The map has no entry for the held id 0x20000060, so the link is cleared although the holder's
  // own id is known.
  lonely->relink(vu::id_map_t{{0x20000041, lonely->id}});
  EXPECT_EQ(lonely->hug, nullptr);
  EXPECT_FALSE(vu::hug_relink_loaded(*lonely, {}, nullptr)) << "no link: nothing to do";

  // A unit whose own partner link is alive is left alone.
  auto third = world.add(0x100, 0, 1, 2);
  vu::hug_link(holder, third);
  // The unit is now held by third, so its hug_partner is live, and hug_relink_loaded returns false
  // without mapping the ids of the link put here.
  holder->hug = restore({0x20000050, 0x20000040});
  EXPECT_FALSE(vu::hug_relink_loaded(*holder, ids, nullptr));
  EXPECT_EQ(holder->hug->holder_id, 0x20000040u) << "ids untouched";
}

}  // namespace VARUNE_TEST_NS
