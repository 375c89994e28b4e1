// The unit base: construction, the saved form, life and stats, the
// controllers and their saved arrays. Literal numbers come from
// tests/battle/unit_numbers.py (the formulas alone) or tests/support/rng_oracle.h.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "battle/records/decision_serial.h"
#include "battle/unit/controllers.h"
#include "battle/unit/hug.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/passive_sets.h"
#include "platform/clock.h"
#include "sys/clock.h"
#include "tests/battle/unit_fixture.h"
#include "tests/support/battle_world.h"
#include "tests/support/golden.h"
#include "tests/support/rng_oracle.h"
#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vu = varune::battle::unit;
namespace vl = varune::battle::logic;
using testsupport::battle_world_t;

// Two lower-case digits per byte and no separators, so the saved form can be compared with hex
// literals joined from pieces. The buffer of 4 has room for two digits and the terminator.
std::string hex_of(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char b[4];
  for (std::uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02x", v);
    out += b;
  }
  return out;
}

// The parsed value views the bytes: keep them alive while it is used.
varune::packed_value_t parse(const std::vector<std::uint8_t>& bytes) {
  const std::uint8_t* cursor = bytes.data();
  return varune::packed_parse(cursor, bytes.data() + bytes.size());
}

// Opens an object, lets the unit write its members into it and closes it with finish(). Keep the
// returned vector in a named variable, because parse() gives views into these bytes.
std::vector<std::uint8_t> saved(const vu::unit_t& unit) {
  varune::value_writer_t w = varune::value_writer_t::object();
  unit.save(w);
  return w.finish();
}

// Distinct words, so a wrong index or a wrong rotation shows in the result. The id picks one of
// them for the low seed word and id / 7 picks one for the high word.
constexpr std::uint32_t kWords[4] = {0x12345678, 0x9ABCDEF0, 0x0F1E2D3C, 0x4B5A6978};
// unit_numbers.py: the seeds of ids 0x20000001-3 from kWords.
constexpr std::uint64_t kSeeds1 = 0x23456781bde13579ull;

using UnitBaseRules = testsupport::UnitTablesTest;

TEST(UnitConstruction, IdsAndSeedsFollowTheSerialAndTheSeedWords) {
  battle_world_t world;
  // Passed by reference and advanced by each call. The id is 0x20000000 plus the low part of the
  // serial: 0x1000001 gives 0x20000001, so the 0x1000000 bit does not reach the id.
  std::int32_t serial = 0x1000001;
  struct row_t {
    varune::gameid::UNIT_ID id;
    std::uint64_t seeds;
  };
  const row_t table[] = {{0x20000001, kSeeds1}, {0x20000002, 0x23456781b4f03c78ull}, {0x20000003, 0x579bde134bc25ad3ull}};
  for (const row_t& r : table) {
    const vu::object_init_t init =
        vu::unit_init_from_parameters(nullptr, serial, kWords, world.rows.find(0x101), 3, 4, 2, 0, nullptr);
    EXPECT_EQ(init.id, r.id);
    // seeds[1] is the high half and seeds[0] the low half. The cast comes before the shift because
    // a 32-bit value cannot be shifted by 32.
    EXPECT_EQ((std::uint64_t{init.seeds[1]} << 32) | init.seeds[0], r.seeds) << std::hex << r.id;
  }
  EXPECT_EQ(serial, 0x1000004) << "one step per object";
  // The formula, again through the oracle's rotation (q = id / 7).
  const std::uint32_t id = 0x20000001u, q = id / 7u;
  // Worked: q = 0x20000001 / 7 = 76695844, so q % 4 = 0 and q % 32 = 4; 0x12345678 rotated left by
  // 4 is 0x23456781, the high half of kSeeds1.
  EXPECT_EQ(vu::unit_seed_words(0x20000001, kWords)[1], testsupport::oracle::rotl32(kWords[q % 4], q % 32));
  // Worked: id % 4 = 1 and id % 31 = 17; 0x9ABCDEF0 rotated left by 17 is 0xBDE13579, the low half
  // of kSeeds1. The modulus is 31 here but 32 for the high word.
  EXPECT_EQ(vu::unit_seed_words(0x20000001, kWords)[0], testsupport::oracle::rotl32(kWords[id % 4], id % 31));
  const std::uint32_t zero[4] = {0, 0, 0, 0};
  // Rotating zeros could give only zeros, so the nonzero pair expected below shows that zero words
  // are replaced by standard ones. Its high half, 0x0139408D, is also what a saved map without
  // usable seeds gets.
  const auto standard = vu::unit_seed_words(0x20000001, zero);
  EXPECT_EQ((std::uint64_t{standard[1]} << 32) | standard[0], 0x0139408DCBBF7A44ull);

  // A size-2 row at (3, 4); the unit takes the seeds as they are.
  serial = 0x1000001;
  // The serial was set back so that the id, and with it the seeds, match kSeeds1 again. The area
  // ends are the corner plus the size: 3 + 2 = 5 and 4 + 2 = 6.
  const auto unit = std::make_shared<testsupport::unit_double_t>(
      vu::unit_init_from_parameters(nullptr, serial, kWords, world.rows.find(0x101), 3, 4, 2, 0, nullptr));
  EXPECT_EQ(*unit->area(), (vu::area_t{3, 4, 5, 6}));
  EXPECT_EQ(unit->seeds.x, kSeeds1);
  // The pointer leads to the unit's own member, so a new unit draws from its own seeds until
  // something redirects it.
  EXPECT_EQ(unit->seeds_in_use, &unit->seeds);
  EXPECT_EQ(unit->dir, 2);
}

TEST(UnitConstruction, AnInheritingUnitKeepsLogAiAttachmentGeneralAndHugButNotPc) {
  battle_world_t world;
  auto old = world.add(0x100, 0, 0, 0);
  // All three controllers are set at once, so the null pc checked below comes from the inheritance
  // rule and not from an empty source.
  old->log_controller = std::make_shared<vl::log_t>();
  old->ai_controller = std::make_shared<vl::ai_t>();
  old->pc_controller = std::make_shared<vl::pc_t>();
  old->attachment = std::make_shared<int>(5);
  old->general = 9;
  old->hug = std::make_shared<vu::hug_t>();
  std::int32_t serial = 7;
  // The old unit is handed over as a plain pointer. The shared pointers in init compare equal to
  // its own, so both refer to the same objects: log, ai, attachment and hug are shared, not
  // cloned.
  const auto init = vu::unit_init_from_parameters(nullptr, serial, kWords, old->current_row, 1, 1, 4, 0, old.get());
  EXPECT_EQ(init.log, old->log_controller);
  EXPECT_EQ(init.ai, old->ai_controller);
  EXPECT_EQ(init.pc, nullptr);
  EXPECT_EQ(init.attachment, old->attachment);
  EXPECT_EQ(init.general, 9);
  EXPECT_EQ(init.hug, old->hug);
}

TEST(UnitConstruction, SavedMapsFallBackSilentlyOnMissingOrIllTypedKeys) {
  battle_world_t world;
  // Builds a map with only the keys that fill writes and loads it. The bytes and the map end with
  // the lambda, while the returned init is read later, so init must not depend on views into them.
  const auto load = [&](const std::function<void(varune::value_writer_t&)>& fill) {
    varune::value_writer_t w = varune::value_writer_t::object();
    fill(w);
    const std::vector<std::uint8_t> bytes = w.finish();
    const varune::packed_value_t map = parse(bytes);
    std::int32_t serial = 0x30;
    return vu::unit_init_from_saved(nullptr, serial, map, world.rows.find(0x100), 0x100);
  };
  // Only x is present, so each other value checked below is a default. The id comes from the
  // serial 0x30, and the default direction is 4, not 0.
  const auto bare = load([](varune::value_writer_t& w) { w.member("x", 6); });
  EXPECT_EQ(bare.id, 0x20000030);
  EXPECT_EQ(bare.x, 6);
  EXPECT_EQ(bare.z, 0);
  EXPECT_EQ(bare.dir, 4);
  EXPECT_EQ(bare.seeds[1], 0x0139408Du);
  // Missing seeds give the standard high word with a low word of 0. This differs from the pair
  // that zero seed words give at construction, where the low half is nonzero too.
  EXPECT_EQ(bare.seeds[0], 0u);
  EXPECT_EQ(bare.general, 0);
  EXPECT_EQ(bare.type, 0x100u);
  EXPECT_EQ(bare.pc, nullptr);
  EXPECT_EQ(bare.ai, nullptr);
  EXPECT_EQ(bare.hug, nullptr);
  // Each key is present but of the wrong kind: a text for a number, a real for an integer, a
  // number or text for an array. None is converted: x = 2.5 gives 0, not 2, and "5" leaves the
  // direction at 4.
  const auto wrong = load([](varune::value_writer_t& w) {
    w.member("dir", "5");
    w.member("x", 2.5);
    w.member("seeds", 7);
    w.member("general", 3);
    w.member("pc", 1);
    w.member("hug2", "no");
  });
  EXPECT_EQ(wrong.dir, 4);
  EXPECT_EQ(wrong.x, 0);
  EXPECT_EQ(wrong.seeds[1], 0x0139408Du);
  EXPECT_EQ(wrong.general, 0);
  EXPECT_EQ(wrong.pc, nullptr);
  EXPECT_EQ(wrong.hug, nullptr);
  // The low word is valid but the high word is a text. The pair is accepted or replaced as a
  // whole: the 5 is dropped and both halves take the defaults.
  const auto half = load([](varune::value_writer_t& w) {
    auto seeds = w.member_array("seeds");
    seeds.write(5u);
    seeds.write("x");
  });
  EXPECT_EQ(half.seeds[1], 0x0139408Du);
  EXPECT_EQ(half.seeds[0], 0u);
}

// The life meter rides in "general" as a second item, only when it is not
// 0: a record of one item (an older save) reads a meter of 0.
TEST(UnitSavedForm, TheLifeMeterIsSavedBesideTheGeneralValue) {
  battle_world_t world;
  world.serial = 0x1000001;
  auto unit = world.add(0x101, vu::friend_player, 3, 4);
  unit->general = 7;
  // Zero is the case that writes no second item. The two others check that a negative and a
  // positive meter both come back with their sign and size.
  for (const std::int32_t meter : {0, -4999, 9900}) {
    SCOPED_TRACE(meter);
    unit->life_meter = meter;
    const std::vector<std::uint8_t> bytes = saved(*unit);
    const varune::packed_value_t map = parse(bytes);
    const varune::packed_value_t* general = map.find("general");
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general->size(), meter == 0 ? 1u : 2u);
    std::int32_t serial = 0x40;
    const vu::object_init_t init =
        vu::unit_init_from_saved(nullptr, serial, map, world.rows.find(0x101), vu::friend_player);
    EXPECT_EQ(init.general, 7);
    EXPECT_EQ(init.life_meter, meter);
    // Goes one step further than init: a unit built from it must take over the meter as well.
    EXPECT_EQ(testsupport::unit_double_t(init).life_meter, meter);
  }
  // A second item that is no integer is ignored.
  varune::value_writer_t w = varune::value_writer_t::object();
  {
    // The inner block ends the array writer before w.finish() is called on the object around it.
    auto general = w.member_array("general");
    general.write(3);
    general.write("x");
  }
  const std::vector<std::uint8_t> bytes = w.finish();
  std::int32_t serial = 0x40;
  // The temporary from parse() lives until the end of this full expression, and bytes outlives it,
  // so the views are valid during the whole call.
  const vu::object_init_t init = vu::unit_init_from_saved(nullptr, serial, parse(bytes), world.rows.find(0x101), 0x100);
  EXPECT_EQ(init.general, 3);
  EXPECT_EQ(init.life_meter, 0);
}

// The packed bytes of a player unit, written by hand from the format: tag =
// size class << 4 | type (int 4, uint 5, string 7, array 8, object 9, null 1,
// false 2); an end marker 0x80 merges into the next tag.
TEST(UnitSavedForm, APlayerUnitSavesItsKeysInOrderAndReloadsUnderAFreshId) {
  battle_world_t world;
  world.serial = 0x1000001;
  auto unit = world.add(0x101, vu::friend_player, 3, 4);  // id 0x20000001
  unit->unit_class = vu::unit_class_t::player;
  // The low word comes first, then the high word; together they are kSeeds1. The saved "seeds"
  // array has the same order.
  unit->seeds.set_words(0xbde13579u, 0x23456781u);
  unit->general = 7;
  vl::pc_t& pc = vl::unit_controller(*unit);
  pc.sight = -1;
  pc.trail = {12};
  auto hug = std::make_shared<vu::hug_t>();
  hug->held_id = 0x20000002;
  hug->holder_id = 0x20000001;
  // Each field of the hug is given a value so that the order of the nine saved integers can be
  // followed in the hex below: held id, holder id, direction, holder cell, holder start cell, held
  // cell.
  hug->direction = 6;
  hug->holder_cell[0] = hug->holder_start_cell[0] = 3;
  hug->holder_cell[1] = hug->holder_start_cell[1] = 4;
  hug->held_cell[0] = 2;
  hug->held_cell[1] = 4;
  unit->hug = hug;
  const std::vector<std::uint8_t> bytes = saved(*unit);
  // Multi-byte numbers are little-endian: 34 01000020 is the 4-byte int 0x20000001. 97 is the end
  // marker 80 merged with the string tag 17, and 82 is 80 merged with false. A lone 04 is an int
  // of size class 0, the value 0. In the pc array, 35 0080ffff carries -32768 as the 32-bit
  // pattern 0xffff8000. The last two 80 close the hug array and the object.
  EXPECT_EQ(hex_of(bytes),
            "09"
            "1704756e6974" "3401000020"
            "170472616365" "240101"
            "170178" "1403"
            "17017a" "1404"
            "1703646972" "1404"
            "17057365656473" "08" "357935e1bd" "3581674523"
            "97" "0474797065" "1501"
            "1702" "7063"
            "08" "1401" "02" "04" "02" "08" "140c"
            "82" "35ffffffff" "01" "14ff" "350080ffff" "14ff"
            "97" "07" "67656e6572616c" "08" "1407"
            "97" "04" "68756732" "08"
            "3402000020" "3401000020" "1406" "1403" "1404" "1403" "1404" "1402" "1404" "80" "80");

  // Reloaded: a fresh id, every saved field back; pc_t does not read sight.
  const varune::packed_value_t map = parse(bytes);
  // A serial other than the one used for saving, so the new id 0x20000040 cannot be mistaken for
  // the saved "unit" value 0x20000001.
  std::int32_t serial = 0x40;
  auto back = std::make_shared<testsupport::unit_double_t>(
      vu::unit_init_from_saved(nullptr, serial, map, world.rows.find(0x101), vu::friend_player));
  EXPECT_EQ(back->id, 0x20000040);
  EXPECT_EQ(*back->area(), (vu::area_t{3, 4, 5, 6}));
  EXPECT_EQ(back->dir, 4);
  EXPECT_EQ(back->seeds.x, kSeeds1);
  EXPECT_EQ(back->general, 7);
  ASSERT_NE(back->pc_controller, nullptr);
  EXPECT_EQ(back->ai_controller, nullptr);
  EXPECT_EQ(back->log_controller, nullptr);
  // Sight was set to -1 and written, so the 0 here is the initial value. The ai array behaves
  // differently: its sight is read back.
  EXPECT_EQ(back->pc_controller->sight, 0);
  EXPECT_EQ(back->pc_controller->trail, (vl::cell_queue_t{12}));
  EXPECT_EQ(back->pc_controller->last_room_cell, -1);
  EXPECT_EQ(back->pc_controller->stay_turn, -32768);
  ASSERT_NE(back->hug, nullptr);
  EXPECT_EQ(back->hug->held_id, 0x20000002);
  EXPECT_EQ(back->hug->direction, 6);
  EXPECT_EQ(back->hug->held_cell[0], 2);
  // The array carries ids only. Restoring it sets no link to a unit, so the holder pointer is
  // still empty and has to be found through the id.
  EXPECT_TRUE(back->hug->holder.expired());
}

// Two of the nine integers are given, and they fill the first two places in order. The others take
// their defaults; note that the second start coordinate is -2 while the other defaults checked
// here are -1.
TEST(UnitSavedForm, AShortHugArrayTakesTheDocumentedDefaults) {
  varune::value_writer_t w = varune::value_writer_t::array();
  w.write(5);
  w.write(6);
  const std::vector<std::uint8_t> bytes = w.finish();
  const auto hug = vu::hug_t::restore(parse(bytes));
  EXPECT_EQ(hug->held_id, 5);
  EXPECT_EQ(hug->holder_id, 6);
  EXPECT_EQ(hug->direction, -1);
  EXPECT_EQ(hug->holder_cell[0], -1);
  EXPECT_EQ(hug->holder_start_cell[1], -2);
  EXPECT_EQ(hug->held_cell[1], -1);
}

// A clock frozen at `counter` ticks of a 1000 Hz counter.
struct frozen_clock_t : sys::ClockSource {
  // 1000 seconds at 1000 ticks per second. It changes only when a test adds to it, so repeated
  // readings within one test agree.
  std::int64_t counter_value = 1000000;
  bool frequency(std::int64_t* f) override {
    *f = 1000;
    return true;
  }
  bool counter(std::int64_t* c) override {
    *c = counter_value;
    return true;
  }
  // At 1000 Hz one tick is one millisecond, so no conversion is needed; the cast keeps the low 32
  // bits.
  std::uint32_t milliseconds() override { return static_cast<std::uint32_t>(counter_value); }
};

// Gives each fixed stream and the optional extra stream the same state. After a reload the streams
// then differ only by the number of steps each was advanced.
std::shared_ptr<vl::ai_t> npc_ai_with_seeds(std::uint64_t seeds) {
  auto ai = std::make_shared<vl::ai_t>();
  for (auto& s : ai->seeds) s.x = seeds;
  ai->extra_seeds.emplace();
  ai->extra_seeds->x = seeds;
  return ai;
}

// save_ai adds the controller as one array inside the array opened here, so readers have to take
// at(0) of the parsed value before they count or restore anything.
std::vector<std::uint8_t> saved_ai(const vl::ai_t& ai) {
  varune::value_writer_t w = varune::value_writer_t::array();
  vl::save_ai(ai, w);
  return w.finish();
}

TEST(UnitControllers, AiArraysHold49ValuesAndReloadWithSightAndStreamsMixed) {
  auto ai = npc_ai_with_seeds(kSeeds1);
  // Comes back as -2, not -1; the reload below checks for the changed value.
  ai->sight = -1;
  ai->goal_cell = 33;
  ai->entrances = {4, 5};
  ai->step_flags = {true, false, true, false, true, true, false, true};
  ai->flee_count = 10;
  ai->hits_taken = 3;
  ai->disguise = vl::disguise_t{};
  ai->disguise->unit = 0x101;
  ai->known_ids.noted = true;
  ai->known_ids.ids = {7, 9};
  ai->hit_flags = 0x201;
  ai->warp_turn = 12;
  ai->warp_cell = 5;
  ai->down_level = 4;  // not saved
  const std::vector<std::uint8_t> bytes = saved_ai(*ai);
  const varune::packed_value_t outer = parse(bytes);
  ASSERT_EQ(outer.size(), 1u);
  const varune::packed_value_t& array = *outer.at(0);
  EXPECT_EQ(array.size(), 49u);

  frozen_clock_t clock;
  // The source is a pointer to a local object, so it must be reset before the test returns. No
  // ASSERT stands between here and the reset, since a failing one would leave the function early
  // with the pointer still set.
  sys::SetClockSource(&clock);
  // If no earlier test in the process has read the program clock, this first reading starts it and
  // gives 0. Otherwise start is some other value and the literals at the end do not apply.
  const double start = GetSeconds();
  clock.counter_value += 123400;  // 123.4 s later
  const double now = GetSeconds();
  const auto back = vl::restore_ai(&array);
  sys::SetClockSource(nullptr);
  // Restoring advances the seeds by a count taken from the time in tenths of a second. The clock
  // stands still, so this t is the same one that restore_ai worked with.
  const auto t = static_cast<std::uint64_t>(now * 10.0);
  EXPECT_EQ(back->sight, -2);
  EXPECT_EQ(back->goal_cell, 33);
  EXPECT_EQ(back->entrances, (vl::cell_queue_t{4, 5}));
  EXPECT_EQ(back->step_flags, ai->step_flags);
  EXPECT_EQ(back->flee_count, 10);
  EXPECT_EQ(back->hits_taken, 3);
  ASSERT_TRUE(back->disguise.has_value());
  EXPECT_EQ(back->disguise->unit, 0x101);
  EXPECT_EQ(back->known_ids.ids, (std::set<std::int32_t>{7, 9}));
  EXPECT_EQ(back->hit_flags, 0x201u);
  EXPECT_EQ(back->warp_turn, 12);
  EXPECT_EQ(back->warp_cell, 5);
  EXPECT_EQ(back->down_level, 0);
  // Each stream has its own modulus, so equal saved seeds part after a reload. With t = 1234 the
  // steps are 12, 18, 15 and 16, and 1234 % 11 = 2 for the extra stream.
  const std::uint64_t mods[4] = {13, 19, 23, 29};
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(back->seeds[i].x, testsupport::oracle::xorshift64_steps(kSeeds1, t % mods[i])) << i;
  EXPECT_EQ(back->extra_seeds->x, testsupport::oracle::xorshift64_steps(kSeeds1, t % 11));
  if (start != 0.0) std::printf("the program clock started before this test; t = %llu\n", static_cast<unsigned long long>(t));
  if (start == 0.0) {
    // The clock started here: t is 1234 tenths (unit_numbers.py).
    EXPECT_EQ(t, 1234u);
    EXPECT_EQ(back->seeds[0].x, 0xcc3bd5b166bfb8b4ull);
    EXPECT_EQ(back->seeds[3].x, 0x3e309420861138b9ull);
    // Two steps from kSeeds1, the same value as stream 2 in the test of the controller getters.
    EXPECT_EQ(back->extra_seeds->x, 0x7cab47994cb10081ull);
  }
}

TEST(UnitControllers, AWrongVersionOrWrongKindsKeepInitialValues) {
  varune::value_writer_t w = varune::value_writer_t::array();
  {
    auto a = w.open_array();
    // The first item is the version. With 2 the values after it are ignored, although true and 1
    // would be valid for moved and mark.
    a.write(2);
    a.write(true);
    a.write(1);
  }
  const std::vector<std::uint8_t> first_bytes = w.finish();
  const varune::packed_value_t outer = parse(first_bytes);
  const auto ai = vl::restore_ai(outer.at(0));
  EXPECT_FALSE(ai->moved);
  EXPECT_EQ(ai->mark, 0);
  EXPECT_EQ(ai->goal_cell, -1);
  EXPECT_EQ(ai->warp_turn, -2);
  // Still 0: with a refused version the seeds get neither the standard high word nor the steps
  // taken from the clock.
  EXPECT_EQ(ai->seeds[0].x, 0u);
  // The same array is given to the pc reader, which refuses the version in the same way.
  const auto pc = vl::restore_pc(outer.at(0));
  EXPECT_FALSE(pc->moved);
  EXPECT_EQ(pc->last_room_cell, -1);

  // Version 1, then values of the wrong kinds and an unreadable state.
  varune::value_writer_t v = varune::value_writer_t::array();
  {
    auto a = v.open_array();
    // With the accepted version each item is judged by itself. A wrong kind leaves that one field
    // at its initial value and reading goes on at the next place, which is why step flag 1 is
    // still read after two bad items.
    a.write(1);
    a.write(5);        // moved: not a boolean
    a.write("1");      // mark: a text
    a.write(true);     // step flag 1
    a.write(false);
    a.write(2.5);      // goal cell: a real
    a.write("seed");   // seeds 1: unreadable
  }
  const std::vector<std::uint8_t> second_bytes = v.finish();
  const varune::packed_value_t second = parse(second_bytes);
  frozen_clock_t clock;
  sys::SetClockSource(&clock);
  // Read under the same frozen clock as the restore. Its value depends on whether an earlier test
  // started the program clock, so the expected state is computed from t and not given as a
  // literal.
  const auto t = static_cast<std::uint64_t>(GetSeconds() * 10.0);
  const auto partial = vl::restore_ai(second.at(0));
  sys::SetClockSource(nullptr);
  EXPECT_FALSE(partial->moved);
  EXPECT_EQ(partial->mark, 0);
  EXPECT_TRUE(partial->step_flags[0]);
  EXPECT_EQ(partial->goal_cell, -1);
  // An unreadable saved state becomes the standard high word over a low word of 0, as in a saved
  // map, and is then advanced like a valid one.
  const std::uint64_t zero_seeded = 0x0139408D00000000ull;
  EXPECT_EQ(partial->seeds[0].x, testsupport::oracle::xorshift64_steps(zero_seeded, t % 13));
  EXPECT_EQ(partial->warp_cell, -1);
}

// The merge count, the gather counter with its stamp and the valets'
// regrouping stamp follow the 49 values only when one is set; a 49-value
// array (an older save) reads them as 0.
TEST(UnitControllers, MergeGatherAndRegroupStampsFollowThe49ValuesWhenSet) {
  struct case_t {
    std::int32_t merges, gather, gather_stamp, turn_stamp;
  };
  // No counter set, merges alone, a gather counter with its stamp, the regrouping stamp alone,
  // then all four together, the last time with the integer limits and negative stamps.
  for (const case_t c : {case_t{0, 0, 0, 0}, case_t{2, 0, 0, 0}, case_t{0, -1, 8, 0}, case_t{0, 0, 0, 37},
                         case_t{3, 5, 9, 41}, case_t{INT_MIN, INT_MAX, -7, -1}}) {
    SCOPED_TRACE(testing::Message() << c.merges << " " << c.gather << " " << c.gather_stamp << " " << c.turn_stamp);
    auto ai = npc_ai_with_seeds(kSeeds1);
    ai->warp_cell = 5;
    ai->merge_count = c.merges;
    ai->gather_counter = c.gather;
    ai->gather_stamp = c.gather_stamp;
    ai->turn_stamp = c.turn_stamp;
    const std::vector<std::uint8_t> bytes = saved_ai(*ai);
    const varune::packed_value_t outer = parse(bytes);
    const varune::packed_value_t& array = *outer.at(0);
    // One nonzero value is enough to write all four, so the size is 49 or 49 + 4 = 53 and nothing
    // between. A negative value counts as set.
    const bool any = c.merges != 0 || c.gather != 0 || c.gather_stamp != 0 || c.turn_stamp != 0;
    EXPECT_EQ(array.size(), any ? 53u : 49u);
    const auto back = vl::restore_ai(&array);
    EXPECT_EQ(back->warp_cell, 5) << "the 49 values keep their places";
    EXPECT_EQ(back->merge_count, c.merges);
    EXPECT_EQ(back->gather_counter, c.gather);
    EXPECT_EQ(back->gather_stamp, c.gather_stamp);
    EXPECT_EQ(back->turn_stamp, c.turn_stamp);
  }
  // An older save: the first 49 values of a controller whose counters are
  // set; the counters come back 0 and the rest is read as before.
  auto ai = npc_ai_with_seeds(kSeeds1);
  // One of the 49 values, set so that the reload can show that they are still read when the
  // counters are absent.
  ai->warp_turn = 12;
  ai->merge_count = 4;
  ai->gather_counter = -1;
  ai->turn_stamp = 9;
  const std::vector<std::uint8_t> full_bytes = saved_ai(*ai);
  const varune::packed_value_t full = parse(full_bytes);
  ASSERT_EQ(full.at(0)->size(), 53u);
  varune::value_writer_t w = varune::value_writer_t::array();
  {
    auto a = w.open_array();
    // Copies places 0 to 48 and leaves out places 49 to 52, which hold the four counters. Each
    // value is written again by its own kind, because the reader refuses a wrong one.
    for (std::size_t i = 0; i < 49; ++i) {
      const varune::packed_value_t* v = full.at(0)->at(i);
      if (v->is_view() && v->type() == varune::packed_true) a.write(true);
      else if (v->is_view() && v->type() == varune::packed_false) a.write(false);
      else if (v->is_view() && v->type() == varune::packed_int) a.write(v->as_int64().value);
      else if (v->is_view() && v->type() == varune::packed_uint) a.write(v->as_uint64().value);
      else a.write_null();  // the cell lists and the disguise: empty here
    }
  }
  const std::vector<std::uint8_t> old_bytes = w.finish();
  const varune::packed_value_t old = parse(old_bytes);
  const auto back = vl::restore_ai(old.at(0));
  EXPECT_EQ(back->warp_turn, 12);
  EXPECT_EQ(back->merge_count, 0);
  EXPECT_EQ(back->gather_counter, 0);
  EXPECT_EQ(back->gather_stamp, 0);
  EXPECT_EQ(back->turn_stamp, 0);
}

// A valet's regrouping stamp survives the unit's own saved form.
TEST(UnitSavedForm, AValetsRegroupingStampRidesInItsAiArray) {
  battle_world_t world;
  world.serial = 0x1000001;
  auto unit = world.add(0x101, vu::friend_valet, 3, 4);
  unit->ai_controller = std::make_shared<vl::ai_t>();
  unit->ai_controller->turn_stamp = 37;
  // A negative counter beside the stamp, to check that both pass through the unit's map and not
  // only through save_ai.
  unit->ai_controller->gather_counter = -1;
  const std::vector<std::uint8_t> bytes = saved(*unit);
  const varune::packed_value_t map = parse(bytes);
  std::int32_t serial = 0x40;
  const vu::object_init_t init = vu::unit_init_from_saved(nullptr, serial, map, world.rows.find(0x101), vu::friend_valet);
  ASSERT_NE(init.ai, nullptr);
  EXPECT_EQ(init.ai->turn_stamp, 37);
  EXPECT_EQ(init.ai->gather_counter, -1);
}

TEST(UnitControllers, GettersMakeOneControllerPerKind) {
  battle_world_t world;
  auto other = world.add(0x100, 0, 0, 0);
  // The controller is made on the first call and kept by the unit; the reference stays good for
  // later calls. This unit gets a log_t and its ai_controller stays null.
  vl::log_t& first = other->controller();
  EXPECT_EQ(&first, &other->controller()) << "the same log_t on every call";
  EXPECT_EQ(other->ai_controller, nullptr);
  auto player = world.add(0x100, vu::friend_player, 0, 0);
  // Has to be set before the first controller() call, since the class decides which kind is made:
  // pc_t for a player, ai_t for an enemy.
  player->unit_class = vu::unit_class_t::player;
  EXPECT_NE(dynamic_cast<vl::pc_t*>(&player->controller()), nullptr);
  EXPECT_EQ(player->log_controller, nullptr);
  auto enemy = world.add(0x100, 0, 0, 0);
  enemy->unit_class = vu::unit_class_t::enemy;
  // Also set before controller(): the ai streams are derived from the unit's seeds at the moment
  // the controller is made.
  enemy->seeds.x = kSeeds1;
  vl::log_t& ai = enemy->controller();
  ASSERT_NE(dynamic_cast<vl::ai_t*>(&ai), nullptr);
  EXPECT_EQ(&ai, enemy->ai_controller.get());
  // Streams 0-3: the unit's seeds advanced 0, 1, 2, 3 steps (unit_numbers.py).
  const std::uint64_t streams[4] = {0x23456781bde13579ull, 0xfb91fa6cf2de8953ull, 0x7cab47994cb10081ull,
                                    0xa9d63a23b7f862c0ull};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(enemy->ai_controller->seeds[i].x, streams[i]) << i;
    EXPECT_EQ(streams[i], testsupport::oracle::xorshift64_steps(kSeeds1, i));
  }
  // The mark is dropped when it is read without passive 28.
  ai.mark = 1;
  // Reading has a side effect: the mark set through the base reference is answered as 0 and also
  // cleared in the controller.
  EXPECT_EQ(enemy->controller_mark(), 0);
  EXPECT_EQ(ai.mark, 0);
}

TEST(UnitControllers, TrailPushKeepsNewestFirstWithoutRepeats) {
  struct step_t {
    std::int32_t cell;
    std::size_t limit;
    vl::cell_queue_t after;
  };
  const step_t steps[] = {
      {-1, 8, {-1}},                 // an empty list stores even -1
      {-1, 8, {-1}},                 // a second -1 changes nothing
      {5, 8, {5}},                   // a real cell removes the leading -1
      {5, 8, {5}},                   // the front cell: nothing
      {6, 8, {6, 5}},
      {7, 8, {7, 6, 5}},
      {5, 8, {5, 7, 6}},             // further back: moved to the front
      {1, 8, {1, 5, 7, 6}},
      {2, 8, {2, 1, 5, 7, 6}},
      {3, 8, {3, 2, 1, 5, 7, 6}},
      {4, 8, {4, 3, 2, 1, 5, 7, 6}},
      {8, 8, {8, 4, 3, 2, 1, 5, 7, 6}},
      {9, 8, {9, 8, 4, 3, 2, 1, 5, 7}},  // the 9th distinct cell drops the oldest
      {10, 5, {10, 9, 8, 4, 3}},         // entrances keep at most 5
  };
  // One list runs through the whole table, so each expected state builds on the row before it.
  // Adding or moving a row changes the rows after it.
  vl::cell_queue_t q;
  for (const step_t& s : steps) {
    // The limit is applied after the insertion and cuts from the old end: pushing 10 onto eight
    // cells makes nine, and a limit of 5 leaves 10, 9, 8, 4, 3.
    vl::trail_push(q, s.cell, s.limit);
    EXPECT_EQ(q, s.after) << "after " << s.cell;
  }
}

TEST(UnitControllers, MakeDisguisePicksAnExistingIdWithOneStep) {
  battle_world_t world;
  // Without kind-84 passives there is no id and the copy is not advanced.
  auto unit = world.add(0x100, 0, 0, 0);
  unit->seeds.x = kSeeds1;
  const vl::disguise_t none = vl::make_disguise(*unit);
  EXPECT_EQ(none.unit, 0);
  EXPECT_EQ(none.seeds.x, kSeeds1);
}

TEST(UnitStateDump, ShowsIdsRowsSeedsConditionsControllersAndLinks) {
  battle_world_t world;
  // A fixed serial keeps the ids, and the seeds made from them, the same on each run. The golden
  // text therefore depends on the order in which the units are added below.
  world.serial = 1;
  const std::uint32_t words[4] = {kWords[0], kWords[1], kWords[2], kWords[3]};
  const auto add = [&](std::int32_t row, std::uint32_t type, std::int32_t x, std::int32_t y, vu::unit_class_t c) {
    auto u = world.add(row, type, x, y);
    // The seeds are set from the fixed words and the unit's id, so the dump does not depend on
    // what world.add gave the unit.
    const auto seeds = vu::unit_seed_words(u->id, words);
    u->seeds.set_words(seeds[0], seeds[1]);
    u->unit_class = c;
    return u;
  };
  auto player = add(0x100, vu::friend_player, 2, 2, vu::unit_class_t::player);
  vl::trail_push(vl::unit_controller(*player).trail, 12, 8);
  auto enemy = add(0x101, 0, 5, 2, vu::unit_class_t::enemy);
  // Called only for its effect: it makes the controller so that the dump has one to show. The
  // seeds and the class must be in place by now, and add has set both.
  enemy->controller();
  enemy->condition_map.emplace(1, vu::condition_entry_t{0x24000040, 0, nullptr, nullptr, 5.0});
  auto rock = add(0x102, 0, 1, 1, vu::unit_class_t::other);
  rock->controller();
  auto hug = std::make_shared<vu::hug_t>();
  // Only the ids are filled in, as after a reload, and the hug is attached to the holder alone.
  hug->holder_id = enemy->id;
  hug->held_id = player->id;
  hug->direction = 6;
  enemy->hug = hug;
  EXPECT_TRUE(testsupport::MatchesGoldenText("unit_state", world.dump()));
}

// ---- with tables in the program folder ----

TEST_F(UnitBaseRules, MakeDisguiseDrawsAmongUnitRowsOfThePassiveRanges) {
  // The passive range 0x100 to 0x104 covers three existing rows: 0x100, 0x101 and 0x103. 0x200
  // lies outside it, and ids in the range without a row do not count in the draw.
  write_data("btUnit.dat", testsupport::fld_table(76, {"i32:0x100", "i32:0x101", "i32:0x103", "i32:0x200"}));
  write_data("btPassive.dat", testsupport::fld_table(48, {testsupport::passive_row(0x7001, 84, 0x100, 0x104)}));
  auto unit = world.add(0x100, 0, 0, 0);
  unit->seeds.x = kSeeds1;
  // The passive refers to a row inside the loaded table, so the entry is tied to that table's
  // lifetime.
  unit->passives.emplace(84, std::pair(varune::data::passive_t{0x7001, 0, &varune::info::passive_table().rows()[0]}, 1u));
  const vl::disguise_t d = vl::make_disguise(*unit);
  // unit_numbers.py: one step gives 0xfb91fa6cf2de8953, index 1 of 3: 0x101.
  EXPECT_EQ(d.seeds.x, 0xfb91fa6cf2de8953ull);
  EXPECT_EQ(d.unit, 0x101);
  EXPECT_EQ(d.seeds.x, testsupport::oracle::xorshift64(kSeeds1));
  // An enemy has an ai_controller, and that is where disguise_of keeps its result. The first draw
  // advanced only a copy of the seeds, so this one starts from the same state and gives 0x101
  // again.
  unit->unit_class = vu::unit_class_t::enemy;
  EXPECT_EQ(vl::disguise_of(*unit).unit, 0x101);
  EXPECT_EQ(&vl::disguise_of(*unit), &*unit->ai_controller->disguise) << "made once";

  // A range over every 32-bit id walks the table's rows, not the ids.
  write_data("btPassive.dat",
             testsupport::fld_table(48, {testsupport::passive_row(0x7002, 84, INT32_MIN, INT32_MAX)}));
  // Drops the loaded table so that the next access reads the rewritten file. The test goes on with
  // a new unit, whose passive takes its row from the reloaded table.
  varune::info::passive_table().unload();
  auto wide = world.add(0x100, 0, 0, 0);
  wide->seeds.x = kSeeds1;
  wide->passives.emplace(84, std::pair(varune::data::passive_t{0x7002, 0, &varune::info::passive_table().rows()[0]}, 1u));
  // unit_numbers.py's state 0xfb91fa6cf2de8953 mod 4 = 3: the fourth row.
  EXPECT_EQ(vl::make_disguise(*wide).unit, 0x200);
}

TEST_F(UnitBaseRules, InPinchEffectiveLifeAndNames) {
  auto unit = world.add(0x100, 0, 0, 0);
  unit->max_life_value = 10.0;
  struct row_t {
    double life;
    bool pinch;
  };
  // The default limit lies between the rows: 2.0 of 10 is a pinch and 2.5 of 10 is not.
  for (const row_t r : {row_t{2.0, true}, row_t{2.5, false}, row_t{0.5, true}, row_t{10.0, false}}) {
    unit->life_value = r.life;
    EXPECT_EQ(unit->in_pinch(), r.pinch) << r.life;
  }
  unit->life_value = 0.5;
  // A life of 0.5 counts as 0 here, although in_pinch() above still works on the stored 0.5.
  EXPECT_EQ(unit->effective_life(), 0.0);
  // With the ratio at 0.25 the limit is 10 x 0.25 = 2.5, so a life exactly on the limit is a
  // pinch.
  set_real(26, 0.25);
  unit->life_value = 2.5;
  EXPECT_TRUE(unit->in_pinch()) << "the configured pinch ratio";

  // Names from group 1 of the current row; a transformed unit shows its new
  // name; a nameless row gives "R(<initial row id>)".
  text.texts[{1, 0x101, 0}] = varune::basic_string_t<char>("Big");
  // Row 0x100 has no text, so the fallback shows its id in decimal: 0x100 = 256.
  EXPECT_EQ(unit->debug_name().str(), "R(256)");
  // True means that the form changed; the names below then follow row 0x101 and its text.
  EXPECT_TRUE(unit->set_form(world.rows.find(0x101), false, 0));
  EXPECT_EQ(unit->name().str(), "Big");
  EXPECT_EQ(unit->display_name().str(), "Big");
  EXPECT_EQ(unit->debug_name().str(), "Big");
  write_data("btUnit.dat", testsupport::fld_table(76, {"i32:7"}));
  auto nameless = world.add_row(varune::info::unit_table().find(7), 0, 0, 0);
  EXPECT_EQ(nameless->debug_name().str(), "R(7)");
}

TEST_F(UnitBaseRules, StatsAddTheKindOneBonusAndBaseStatsAreCachedByLevelAndType) {
  // Row 0x200: growth coefficients 100, 20, 30, 40 and no growth row, so the
  // base stats are the coefficients (the first scaled by the level when a
  // form bit is set: x (1 + real 114 x level / 100)).
  write_data("btUnit.dat",
             testsupport::fld_table(76, {"i32:0x200 at:16 i32:1 at:44 f32:100 f32:20 f32:30 f32:40"}));
  write_data("btPassive.dat",
             testsupport::fld_table(48, {testsupport::passive_row(0x24000040, 1, 0, 0, 10.0f, 0.5f),
                                         testsupport::passive_row(0x24000041, 1, 7, 0, 99.0f, 9.0f)}));
  auto unit = world.add_row(varune::info::unit_table().find(0x200), 0, 0, 0);
  const auto rows = varune::info::passive_table().rows();
  unit->passives.emplace(1, std::pair(varune::data::passive_t{0x24000040, 0, &rows[0]}, 1u));
  vu::stats_t s;
  unit->stats(s);
  // The ratio applies to the base value, not to the sum: 10 + 0.5 x 100 adds 60. Applied after the
  // flat bonus it would give 165.
  EXPECT_EQ(s, (vu::stats_t{160.0, 20.0, 30.0, 40.0})) << "100 + 10 + 0.5 x 100";

  // A row naming stat 7 changes nothing and is reported once.
  unit->passives.emplace(1, std::pair(varune::data::passive_t{0x24000041, 0, &rows[1]}, 1u));
  log.clear();
  unit->stats(s);
  // The second call is there for the log: it must add no further line about the same row.
  unit->stats(s);
  EXPECT_EQ(s, (vu::stats_t{160.0, 20.0, 30.0, 40.0}));
  std::size_t lines = 0;
  for (std::size_t at = log.find("0x24000041"); at != std::string::npos; at = log.find("0x24000041", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;

  // The cache: a changed configuration shows only once (level, type) changes.
  unit->type = vu::friend_player_form;
  unit->level_value = 1;
  unit->base_stats(s);
  EXPECT_DOUBLE_EQ(s[0], 101.0);
  set_real(114, 2.0);
  unit->base_stats(s);
  EXPECT_DOUBLE_EQ(s[0], 101.0) << "same level and type: cached";
  // A new level makes the changed setting take effect: 100 x (1 + 2 x 2 / 100) = 104. With the old
  // setting level 2 would give 102.
  unit->level_value = 2;
  unit->base_stats(s);
  EXPECT_DOUBLE_EQ(s[0], 104.0);
  // set_form with the same row and flag keeps every cache.
  unit->basic_skill = std::make_unique<vu::basic_skill_record_t>();
  EXPECT_FALSE(unit->set_form(unit->current_row, false, 0));
  EXPECT_NE(unit->basic_skill, nullptr);
}

}  // namespace VARUNE_TEST_NS
