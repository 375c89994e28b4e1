// The floor-initialised event: ageing of the carried items under the
// player's kind-110 passives, and the floor-start reveals.
#include <gtest/gtest.h>

#include <bit>

#include "battle/floor/floor_initialized.h"
#include "battle/setup/creation.h"
#include "battle/unit/factory.h"
#include "data/item_slot.h"
#include "interface/actors/actor.h"
#include "interface/core/actorinf.h"
#include "interface/core/implement.h"
#include "tests/battle/entry_fixture.h"
#include "vlib/sound_table.h"

namespace VARUNE_TEST_NS {

using namespace entrytest;
namespace vu = varune::battle::unit;
using varune::data::item_t;

// Checks the two halves of the floor-initialised event: do_BTL_OnInitializedFloor_a ages the
// carried items, and do_BTL_OnInitializedFloor_b reveals what its flags name. Tests on the
// recording presentation start with make and count the recorded calls. Tests on the game's own
// presentation start with make_on_real_presentation and must call run before looking at results,
// since effects and markers are queued commands. Either way the battle has to exist before
// player(), which places its unit in the current system. The carried items live in the global game
// record, not in the battle.
class FloorInitializedTest : public EntryTest {
 protected:
  void SetUp() override {
    EntryTest::SetUp();
    // Drops rows loaded by an earlier test, so that the next lookup reads the table written below.
    varune::info::passive_table().unload();
    // 0x200 ages into 0x3F7: +0.5 rot a floor, at most 6; passive 85 hides
    // from the floor-start reveal.
    root.write("program/data/btPassive.dat",
               testsupport::fld_table(48, {"i32:0x10 at:12 i32:110 at:16 i32:0x200 i32:0x3F7 at:32 f32:0.5 f32:6",
                                           "i32:0x100 at:12 i32:85"}));
  }
  void TearDown() override {
    // The observer captures a local of its test that is gone by now, so it is removed before the
    // base teardown destroys the battle.
    varune::sound::set_play_observer({});
    varune::Interface::actorinf_table().unload();
    varune::info::passive_table().unload();
    EntryTest::TearDown();
  }
  // The battle on the presentation the game installs, which keeps the
  // battle's floor holder; null when it is not that presentation.
  varune::Interface::implement_t* make_on_real_presentation() {
    // The maker has to be installed before the system is made, because the new system already
    // holds its presentation.
    varune::Interface::install_presentation_maker(varune::Interface::make_battle_presentation);
    system = varune::pre_shared::make_pre_shared<vb::system_t>(true, false);
    // Builds into the holder the system came with, where make() assigns a new one; replacing it
    // here would leave the presentation on a holder without this floor.
    if (!system->stratum || !system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                                    testsupport::ascii_floor(kSmallRoom)))
      return nullptr;
    world.system = system.get();
    return dynamic_cast<varune::Interface::implement_t*>(system->interface.get());
  }
  static void run(varune::Interface::implement_t& core) {
    // Steps at most 30 frames, half a second of battle time, and stops early once step_commands
    // returns false. The bound keeps a command that does not finish from hanging the test.
    for (int i = 0; i < 30 && core.step_commands(1.0 / 60.0); ++i) {
    }
  }
  // Indexes follow the order of the table written in SetUp: 0 is the ageing passive of kind 110, 1
  // the hiding one of kind 85.
  const varune::info::passiveinf_t& passive(std::size_t i) { return varune::info::passive_table().rows()[i]; }
  static void give(testsupport::unit_double_t& u, const varune::info::passiveinf_t& row) {
    u.passives.emplace(row.kind(), std::pair(varune::data::passive_t{row.owner_id(), row.second(), &row}, 1u));
  }
  std::shared_ptr<testsupport::unit_double_t> player() {
    auto p = put(vu::friend_player, 1, 1, 0x10);
    give(*p, passive(0));
    return p;
  }
  static item_t slot(std::uint32_t flags, float rot) {
    item_t item;
    item.id = 0x200;
    item.info = varune::info::unit_table().find(0x200);
    item.flags = flags;
    item.count = 1;
    // One field serves two readings: equipment keeps an integer level in it, ageing items the raw
    // bits of a float. A numeric conversion instead of bit_cast would store a different rot.
    item.level_bits = std::bit_cast<std::uint32_t>(rot);
    return item;
  }
  static std::vector<item_t>& inventory() {
    return varune::data::item_store_t::slots_for_change(varune::data::game_record().items);
  }
  static float rot(const item_t& item) { return std::bit_cast<float>(item.level_bits); }
  std::size_t count(const std::string& label) const {
    const std::vector<std::string> labels = rec->labels();
    return static_cast<std::size_t>(std::count(labels.begin(), labels.end(), label));
  }
};

TEST_F(FloorInitializedTest, SnowKeepsEveryItemAsItWas) {
  vb::system_t& s = make(kSmallRoom);
  player();
  inventory() = {slot(0, 3.0f)};
  s.condition_word = 0x0402;  // weather kind 2 rolled
  EXPECT_FALSE(vb::do_BTL_OnInitializedFloor_a(s));
  // Growth would have made this 3.5, so an unchanged 3.0 shows that the whole pass was skipped.
  EXPECT_EQ(rot(inventory()[0]), 3.0f);
  EXPECT_EQ(inventory()[0].id, 0x200);
}

TEST_F(FloorInitializedTest, TransformationComesBeforeGrowthAndSkipsEquipment) {
  vb::system_t& s = make(kSmallRoom);
  player();
  const std::uint32_t level = 7;
  item_t equipment = slot(item_t::equipment, 0.0f);
  // Treated as a rot, the bits of 7 would be a tiny float that grows to 0.5 and is raised to 1.0,
  // so the level would be lost.
  equipment.level_bits = level;
  // Fresh (rot 0), worn, concealed and ripe (rot 100: certain).
  inventory() = {slot(0, 0.0f), equipment, slot(item_t::unidentified, 100.0f)};
  // Rot 0 means chance 0 and rot 100 means chance 1, so neither item may advance this generator.
  const std::uint64_t ritem = s.ritem.x;
  rec->calls.clear();
  EXPECT_TRUE(vb::do_BTL_OnInitializedFloor_a(s));
  EXPECT_EQ(s.ritem.x, ritem);  // chances 0 and 1 draw nothing
  EXPECT_EQ(inventory()[0].id, 0x200);
  EXPECT_EQ(rot(inventory()[0]), 1.0f);  // 0 + 0.5, raised to 1.0
  EXPECT_EQ(inventory()[1].level_bits, level);
  EXPECT_EQ(inventory()[2].id, 0x3F7);
  EXPECT_EQ(rot(inventory()[2]), 0.0f);  // not grown: it is another item now
  EXPECT_EQ(count("post_log"), 0u);      // concealed: silent
  EXPECT_EQ(count("play_named_effect"), 0u);
  EXPECT_EQ(varune::data::game_record().items.saved_valid, 0u);

  // Growth stops at the maximum.
  inventory() = {slot(0, 5.8f)};
  vb::do_BTL_OnInitializedFloor_a(s);
  EXPECT_EQ(rot(inventory()[0]), 6.0f);
}

TEST_F(FloorInitializedTest, KnownItemsAreLoggedWithOneEffect) {
  vb::system_t& s = make(kSmallRoom);
  player();
  inventory() = {slot(item_t::identified, 100.0f), slot(item_t::identified, 100.0f)};
  rec->calls.clear();
  EXPECT_TRUE(vb::do_BTL_OnInitializedFloor_a(s));
  // Two known items turn in one pass: each gets its own log line, while the effect is shared.
  EXPECT_EQ(count("post_log"), 2u);
  EXPECT_EQ(count("play_named_effect"), 1u);
  EXPECT_EQ(inventory()[1].id, 0x3F7);
}

// On the presentation the game installs the effect is heard: its sound cue
// plays once for the two items.
TEST_F(FloorInitializedTest, TheTransformationEffectPlaysOnTheGamesPresentation) {
  varune::Interface::implement_t* core = make_on_real_presentation();
  ASSERT_NE(core, nullptr);
  std::vector<std::string> played;
  varune::sound::set_play_observer({[&](const char* name, float) {
                                      played.emplace_back(name);
                                      return true;
                                    },
                                    {}});
  player();
  inventory() = {slot(item_t::identified, 100.0f), slot(item_t::identified, 100.0f)};
  ASSERT_TRUE(vb::do_BTL_OnInitializedFloor_a(*system));
  // The effect waits in the command queue, so its cue is heard only while the core is stepped.
  run(*core);
  EXPECT_EQ(std::count(played.begin(), played.end(), "ef098"), 1) << played.size();
}

// On the presentation the game installs the revealed objects' markers
// come up and the remembered kinds stay marked; the objects outside the
// set are left as they were, an earlier listing included.
TEST_F(FloorInitializedTest, RevealedObjectsShowTheirMarkersOnTheGamesPresentation) {
  root.write("program/data/btUnit.dat",
             testsupport::fld_table(76, {"i32:0x10 at:16 i32:1", "i32:0x210 at:8 i32:0x21FFFFFF i32:6 at:16 i32:1",
                                         "i32:0x702 at:8 i32:0x21FFFFFF i32:3 at:16 i32:1"}));
  // Unloading makes the next lookup read the new file. It comes before the battle is made because
  // items and units keep pointers to table rows.
  varune::info::unit_table().unload();
  root.write("program/data/btActor.dat",
             testsupport::fld_table(96, {"i32:0x210 i32:0x53 i32:1 at:56 f32:4 at:80 f32:1",
                                         "i32:0x702 i32:0x53 i32:1 at:56 f32:8 at:80 f32:2"}));
  varune::Interface::actorinf_table().unload();
  varune::Interface::implement_t* core = make_on_real_presentation();
  ASSERT_NE(core, nullptr);
  // Takes the place of the recording factory from the port fakes, so that the objects made below
  // are real ones with actors on the presentation.
  vb::install_unit_factory(std::make_shared<vu::unit_factory_t>());
  item_t record;
  record.id = 0x210;
  record.count = 1;
  const vb::made_item_t made = vb::add_select_item(*system, row(0x210), {2, 2}, 0, record, nullptr);
  const auto trap = system->add_lower(row(0x702), {3, 2}, 0, 0, nullptr, 0);
  const auto other = system->add_lower(row(0x702), {4, 2}, 0, 0, nullptr, 0);
  ASSERT_TRUE(made.object && trap.object && other.object);
  // Wraps the item's id so that it reads as .handle, like trap and other.
  struct {
    varune::gameid::UNIT_ID handle;
  } item{made.object->id};
  // Lists one object before any reveal, to show later that revealing others does not take its
  // listing away.
  system->interface->main_node()->push(system->interface->list_markers({other.handle}));
  run(*core);
  for (const auto h : {item.handle, trap.handle, other.handle}) ASSERT_NE(core->find_actor(h), nullptr) << h;
  // The marker starts inactive, so finding it active later can only come from the reveal.
  ASSERT_FALSE(core->find_actor(item.handle)->marker.active);

  vb::do_BTL_OnInitializedFloor_b(*system, vb::kRevealItems);
  run(*core);
  EXPECT_TRUE(core->find_actor(item.handle)->marker.active);
  EXPECT_TRUE(core->find_actor(item.handle)->marker.marked);
  EXPECT_FALSE(core->find_actor(trap.handle)->marker.active);
  EXPECT_TRUE(core->find_actor(other.handle)->marker.listed);
  const std::vector<std::int32_t> saved = core->marker_ids();
  EXPECT_NE(std::find(saved.begin(), saved.end(), static_cast<std::int32_t>(item.handle)), saved.end());

  // A second reveal adds to the first: the trap's marker comes up and the item's stays.
  vb::do_BTL_OnInitializedFloor_b(*system, vb::kRevealTraps);
  run(*core);
  EXPECT_TRUE(core->find_actor(trap.handle)->marker.active);
  EXPECT_TRUE(core->find_actor(item.handle)->marker.active);
  // The battle goes before the factory it was built with is removed. The core belongs to its
  // presentation, so the pointer must not be used after this.
  system.reset();
  vb::install_unit_factory(nullptr);
}

TEST_F(FloorInitializedTest, WithoutAPlayerNothingAges) {
  vb::system_t& s = make(kSmallRoom);
  inventory() = {slot(0, 3.0f)};
  // The ageing passive is carried by the player's unit; with no player standing there is nothing
  // to apply, and the item keeps its 3.0.
  EXPECT_FALSE(vb::do_BTL_OnInitializedFloor_a(s));
  EXPECT_EQ(rot(inventory()[0]), 3.0f);
}

TEST_F(FloorInitializedTest, RevealsByFlag) {
  vb::system_t& s = make(kSmallRoom);
  player();
  // Of three enemies just this one may be revealed: the next carries the hiding passive and the
  // third is flagged as away. The 0x100 is the type word; the row defaults to the same number.
  auto seen = put(0x100, 2, 1);
  auto hidden = put(0x100, 3, 1);
  give(*hidden, passive(1));
  auto away = put(0x100, 4, 1);
  away->away_value = true;
  auto lower = [&](std::int32_t row, std::int32_t x) {
    // The parameter hides the fixture's row(), hence this->. Row 5 is built as a trap, the other
    // rows as plain lower objects.
    auto init = vu::unit_init_from_parameters(s, &this->row(row), x, 3, 4, 0, nullptr);
    auto made = row == 5 ? std::shared_ptr<vu::lower_t>(vu::make_ltrap(init)) : vu::make_lower(init);
    s.lowers.add(made);
    return made->id;
  };
  const auto trap = lower(5, 1);
  const auto item = lower(0x200, 2);
  // Its id is dropped on purpose: this object is neither trap nor item and must appear in none of
  // the expected sets.
  lower(0x3F7, 3);

  // Revealing the map changes the floor's own state and sends no reveal_objects, so it is checked
  // by comparing state records.
  const std::vector<std::uint8_t> before = (*s.stratum)->state_record();
  rec->calls.clear();
  vb::do_BTL_OnInitializedFloor_b(s, vb::kRevealMap);
  EXPECT_NE((*s.stratum)->state_record(), before);
  EXPECT_EQ(count("reveal_objects"), 0u);

  const auto ids = [&] {
    for (const auto& call : rec->calls)
      if (call.label == "reveal_objects") return call.args;
    return std::string("(none)");
  };
  struct case_t {
    std::uint32_t flags;
    std::set<varune::gameid::UNIT_ID> expected;
  };
  // The cases share one battle, so the last one also shows that a trap and an item revealed before
  // are sent again.
  for (const case_t& c : {case_t{vb::kRevealEnemies, {seen->id}}, case_t{vb::kRevealTraps, {trap}},
                          case_t{vb::kRevealItems, {item}}, case_t{vb::kRevealTraps | vb::kRevealItems, {trap, item}}}) {
    rec->calls.clear();
    vb::do_BTL_OnInitializedFloor_b(s, c.flags);
    std::string expected;
    // The set yields ids in ascending order, and the braces in the search text make the match
    // exact: an extra or missing id would break it.
    for (auto id : c.expected) expected += (expected.empty() ? "" : ",") + std::to_string(id);
    EXPECT_NE(ids().find("{" + expected + "}"), std::string::npos) << c.flags << ": " << ids();
  }
}

}  // namespace VARUNE_TEST_NS
