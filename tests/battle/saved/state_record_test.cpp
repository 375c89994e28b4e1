// The battle state record (reader defaults and conversions) and the restore
// of a saved battle through BTL_RestoreData: the floor from its seeds with
// its radar, the units and floor objects under fresh ids, the translated
// references, the replayed milestones, and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "battle/unit/controllers.h"
#include "battle/saved/restore.h"
#include "battle/saved/state_record.h"
#include "battle/setup/amounts.h"
#include "battle/unit/factory.h"
#include "data/record_cells.h"
#include "tests/battle/entry_battle_fixture.h"
#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"

namespace VARUNE_TEST_NS {

using namespace entrytest;
namespace vu = varune::battle::unit;
using varune::packed_value_t;
using varune::value_writer_t;

// Keeps the bytes and the record parsed from them as members, so both stay alive while a test
// looks at the system that read them.
class StateRecordTest : public EntryBattleTest {
 protected:
  // A fresh core reads the record; its values are compared with a second
  // fresh core's.
  vb::system_t& read(const std::vector<std::uint8_t>& bytes) {
    bytes_ = bytes;
    record_ = varune::data::cells::parse(bytes_);
    // Made before the record is read, because an engine the record does not name keeps the state
    // it gets here.
    vb::system_t& s = make(kSmallRoom);
    vb::read_battle_state(s, record_);
    return s;
  }
  // Builds the smallest record used here, two empty lists; more adds its keys ahead of them. The
  // braces around each list end its writer before the next member is begun.
  static std::vector<std::uint8_t> units_and_lowers_only(const std::function<void(value_writer_t&)>& more = {}) {
    value_writer_t w = value_writer_t::object();
    if (more) more(w);
    { auto u = w.member_array("units"); }
    { auto l = w.member_array("lowers"); }
    return w.finish();
  }
  std::vector<std::uint8_t> bytes_;
  packed_value_t record_;
};

TEST_F(StateRecordTest, AMinimalRecordTakesTheDefaultsAndKeepsTheEngines) {
  vb::system_t& fresh = make(kSmallRoom);
  // Copied out, since the system they come from is destroyed below before the second one is made.
  const std::uint64_t ritem = fresh.ritem.x, reloc = fresh.reloc.x, rtrap = fresh.rtrap.x;
  const auto racq0 = fresh.racqs[0].x;
  system.reset();
  // A value other than 0, so that the 0 read back later must have been put there while the system
  // was made or the record was read.
  varune::data::set_ivalue(25, 7);
  vb::system_t& s = read(units_and_lowers_only());
  EXPECT_EQ(s.turn_first, 1);
  EXPECT_EQ(s.turn_second, 1);
  EXPECT_TRUE(s.side_start_valets);
  EXPECT_TRUE(s.side_start_enemies);
  EXPECT_EQ(s.turn_total, 0);
  EXPECT_EQ(s.player_turns, 0);
  EXPECT_EQ(s.floor_start_turn, 0);
  EXPECT_TRUE(s.first_turn_pending);
  EXPECT_EQ(s.player_cell, -1);
  EXPECT_EQ(s.win_event, 0);
  EXPECT_EQ(s.condition_word, 0u);
  EXPECT_EQ(varune::data::get_ivalue(25), 0);
  EXPECT_FALSE(s.floor_state.alert);
  EXPECT_FALSE(s.floor_state.anacoustic);
  EXPECT_FALSE(s.floor_state.loss);
  EXPECT_FALSE(s.floor_state.dkfh);
  EXPECT_FALSE(s.floor_state.stw);
  EXPECT_TRUE(s.floor_state.gacnd.empty());
  EXPECT_FALSE(s.hi);
  EXPECT_FALSE(s.renemy);
  // Both systems were made alike, so equal engine states mean that reading a record without them
  // changed nothing.
  EXPECT_EQ(s.ritem.x, ritem);
  EXPECT_EQ(s.reloc.x, reloc);
  EXPECT_EQ(s.rtrap.x, rtrap);
  EXPECT_EQ(s.racqs[0].x, racq0);
}

TEST_F(StateRecordTest, ListsPairUpAndDropZerosAndOddSizes) {
  // One table row: write adds keys to the minimal record and check looks at the system that read
  // it.
  struct case_t {
    const char* name;
    std::function<void(value_writer_t&)> write;
    std::function<void(vb::system_t&)> check;
  };
  const std::vector<case_t> cases = {
      {"gacnd 3 ids 2 words",
       [](value_writer_t& w) {
         // Two parallel lists, ids and words, are paired by position: 11 with 0x10 and 12 with
         // 0x20. Id 13 has no word and is dropped.
         auto g = w.member_array("gacnd");
         {
           auto ids = g.open_array();
           for (int i : {11, 12, 13}) ids.write(i);
         }
         auto words = g.open_array();
         words.write(0x10u);
         words.write(0x20u);
       },
       [](vb::system_t& s) {
         ASSERT_EQ(s.floor_state.gacnd.size(), 2u);
         EXPECT_EQ(s.floor_state.gacnd[1], (std::pair<std::int32_t, std::uint32_t>{12, 0x20u}));
         EXPECT_EQ(s.floor_state.combined_flags() & 0x30u, 0x30u);
       }},
      {"hi 0 5 0",
       [](value_writer_t& w) {
         // Zeros are dropped one by one, which leaves the single id 5.
         auto h = w.member_array("hi");
         for (int i : {0, 5, 0}) h.write(i);
       },
       [](vb::system_t& s) {
         ASSERT_TRUE(s.hi);
         EXPECT_EQ(std::vector<varune::gameid::UNIT_ID>(s.hi->begin(), s.hi->end()), std::vector<varune::gameid::UNIT_ID>{5});
       }},
      {"hi all zeros",
       [](value_writer_t& w) {
         // Nothing is left once the zeros are dropped, and the optional then stays unset instead
         // of holding an empty list.
         auto h = w.member_array("hi");
         for (int i : {0, 0}) h.write(i);
       },
       [](vb::system_t& s) { EXPECT_FALSE(s.hi); }},
      {"seeds of 15 bytes",
       [](value_writer_t& w) {
         // One byte short of four 32-bit words, so the blob is ignored and the seeds stay as
         // worked out from the variables.
         const std::uint8_t bytes[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
         w.write(std::string_view("seeds"));
         w.write_binary(bytes, bytes + 15);
       },
       [](vb::system_t& s) {
         const varune::xorshift128_t constructed = vb::seeds_from_variables();
         EXPECT_EQ(s.seeds.x, constructed.x);
         EXPECT_EQ(s.seeds.w, constructed.w);
       }},
      {"general item 8 true",
       [](value_writer_t& w) {
         auto g = w.member_array("general");
         // Seven fillers put the value at index 7, the eighth item; true is read as level 1 and
         // also stored in variable 25.
         for (int i = 0; i < 7; ++i) g.write(0);
         g.write(true);
       },
       [](vb::system_t& s) {
         EXPECT_EQ(s.floor_state.condition_level, 1);
         EXPECT_EQ(varune::data::get_ivalue(25), 1);
       }},
      {"general item 8 false, item 4 as 5",
       [](value_writer_t& w) {
         auto g = w.member_array("general");
         g.write(300);
         for (int i = 0; i < 2; ++i) g.write(0);
         // The fourth item is read as a flag, so 5 comes back as 1, while the first item keeps its
         // number 300.
         g.write(5);
         for (int i = 0; i < 3; ++i) g.write(0);
         g.write(false);
       },
       [](vb::system_t& s) {
         EXPECT_EQ(s.player_cell, 300);
         EXPECT_EQ(s.mutant_reserved, 1);
         EXPECT_EQ(s.floor_state.condition_level, 0);
       }},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    vb::system_t& s = read(units_and_lowers_only(c.write));
    c.check(s);
    system.reset();
  }
}

TEST_F(StateRecordTest, RatesThatAreWholeNumbersAreWrittenAsIntegers) {
  vb::system_t& s = make(kSmallRoom);
  // 2.0 has no fraction and 1.5 has one, so the two states take the two different number types
  // when written.
  s.floor_state.alert = std::make_unique<vb::alert_state_t>(vb::alert_state_t{3, 2.0f, 1});
  s.floor_state.anacoustic = std::make_unique<vb::alert_state_t>(vb::alert_state_t{4, 1.5f, 0});
  value_writer_t w = value_writer_t::object();
  vb::write_battle_state(s, w);
  const std::vector<std::uint8_t> bytes = w.finish();
  const packed_value_t record = varune::data::cells::parse(bytes);
  ASSERT_TRUE(record.find("alert"));
  EXPECT_EQ(record.find("alert")->at(1)->type(), varune::packed_int);
  EXPECT_EQ(record.find("anacoustic")->at(1)->type(), varune::packed_real);
  // Keys the writer leaves out when their condition does not hold.
  for (const char* key : {"gacnd", "loss", "hi", "lyki", "lyriki", "dkfh", "stw", "renemy", "stratum"})
    EXPECT_FALSE(record.find(key)) << key;
  system.reset();

  vb::system_t& back = read(bytes);
  ASSERT_TRUE(back.floor_state.alert);
  // Saved as an integer, the rate still comes back as the float 2.0.
  EXPECT_EQ(back.floor_state.alert->rate, 2.0f);
  EXPECT_EQ(back.floor_state.alert->turns, 3);
  EXPECT_EQ(back.floor_state.anacoustic->rate, 1.5f);
}

TEST(StageNames, SavedNamesMayNotLeaveTheDataFolders) {
  // Two dots are refused as a whole path part but not inside a name, so a..b passes. An empty name
  // and a backslash between folders pass as well.
  for (const char* good : {"", "dungeon\\cave", "cave", "a..b\\c"}) EXPECT_TRUE(vb::stage_name_allowed(good)) << good;
  // Refused are a .. part at the start, in the middle or at the end, a leading slash of either
  // kind, and a drive letter.
  for (const char* bad : {"..\\x", "a\\..\\b", "\\abs", "/abs", "C:x", "x\\..", "a/../b"})
    EXPECT_FALSE(vb::stage_name_allowed(bad)) << bad;
}

// ---- the restore ----

class RestoreTest : public StateRecordTest {
 protected:
  void SetUp() override {
    StateRecordTest::SetUp();
    // The factory is installed for the whole process, so TearDown takes it out again before the
    // base fixture is torn down.
    vb::install_unit_factory(std::make_shared<vu::unit_factory_t>());
  }
  void TearDown() override {
    vb::install_unit_factory(nullptr);
    StateRecordTest::TearDown();
  }
  // A generated 9 x 7 floor with the player, a valet, two enemies, a trap,
  // an item and an object off the floor, ids starting far from the new
  // battle's; its record is in battle_restore_bytes().
  void save_populated(std::uint32_t floor_type = 0) {
    // The floor type goes in the upper 16 bits: type 2 gives 0x00020003. It is set before the
    // battle is initialised.
    varune::data::set_ivalue(6, static_cast<std::int32_t>((floor_type << 16) | 3));
    vb::do_BTL_Initialize(true, false);
    vb::system_t& s = *vb::current_system();
    EXPECT_TRUE(s.generate_stratum(9, 7, varune::basic_string_t<char>("cave"), 2, true));
    (*s.stratum)->mark_cell_seen(int_point_t{4, 4}, 1);
    *s.stratum_token = 0x40;
    auto init = [&](std::int32_t row, std::int32_t x, std::int32_t z, std::uint32_t type) {
      return vu::unit_init_from_parameters(s, &this->row(row), x, z, 4, type, nullptr);
    };
    auto player = vu::make_player_unit(init(0x10, 3, 3, vu::friend_player));
    player->life_meter = 9900;  // regeneration kept below one life point
    s.units[player->id] = player;
    auto valet = vu::make_valet_unit(init(0x11, 4, 3, vu::friend_valet));
    s.units[valet->id] = valet;
    // Among these units, the valet alone joins the turn order, which is why one entry is expected
    // after the restore.
    s.enter_turn_order(valet);
    auto enemy1 = vu::make_enemy_unit(init(0x100, 6, 4, 0x100));
    s.units[enemy1->id] = enemy1;
    auto enemy2 = vu::make_enemy_unit(init(0x101, 7, 5, 0x100));
    s.units[enemy2->id] = enemy2;
    // The valets were regrouped at turn 3; the first enemy gathered.
    auto valet_ai = std::make_shared<varune::battle::logic::ai_t>();
    valet_ai->turn_stamp = 3;
    valet->ai_controller = valet_ai;
    auto enemy_ai = std::make_shared<varune::battle::logic::ai_t>();
    enemy_ai->merge_count = 2;
    enemy_ai->gather_counter = -1;
    enemy_ai->gather_stamp = 3;
    enemy1->ai_controller = enemy_ai;
    vu::object_init_t trap = init(5, 5, 5, 0);
    s.lowers.add(vu::make_ltrap(trap));
    vu::object_init_t item = init(0x200, 2, 2, 0);
    // An item reuses fields of the common init record: its id goes in dir and its count in
    // npc_tail[0].
    item.dir = 0x200;
    item.npc_tail[0] = 1;
    s.lowers.add(vu::make_litem(item));
    // Its x equals floor_width, one past the last column, so this object has no cell.
    s.lowers.add(vu::make_lower(init(0x3F7, static_cast<std::int32_t>(varune::stratum::floor_width), 3, 0)));
    // 7 is the id of no unit, so the restore has one reference it can translate and one it cannot.
    s.hi.emplace(std::deque<varune::gameid::UNIT_ID>{enemy2->id, 7});
    rec->markers = {enemy2->id, 7};  // the presentation's marker set
    s.turn_total = 12;
    s.turn_second = 4;
    // Both engines are stepped so that their saved states differ from those of newly made ones.
    s.ritem.step();
    s.race_distributer().hit_engine.step();
    s.floor_state.loss = std::make_unique<std::int32_t>(2);
    s.lyki = {3, 9};
    saved.enemy2 = enemy2->id;
    saved.old_ids = {player->id, valet->id, enemy1->id, enemy2->id};
    saved.floor = (*s.stratum)->state_record();
    saved.ritem = s.ritem.x;
    saved.hit = s.renemy->hit_engine.x;
    saved.seeds = s.seeds;
    value_writer_t w = value_writer_t::object();
    vb::write_battle_state(s, w);
    // BTL_RestoreData takes its record from here, so no save file is involved.
    vb::battle_restore_bytes() = w.finish();
  }
  // Expected values are held by copy, because the restore replaces the system they were read from.
  struct saved_t {
    varune::gameid::UNIT_ID enemy2 = 0;
    std::vector<varune::gameid::UNIT_ID> old_ids;
    std::vector<std::uint8_t> floor;
    std::uint64_t ritem = 0;
    std::uint64_t hit = 0;
    varune::xorshift128_t seeds;
  } saved;
};

TEST_F(RestoreTest, APopulatedFloorComesBackUnderFreshIds) {
  // Two milestones (turns 5 and 10), both reached before the save.
  load_config({{53, 2}, {54, 5}, {57, 10}});
  save_populated();
  EXPECT_EQ(run("return BTL_HasRestore()"), "true");
  log.clear();
  EXPECT_EQ(run("return BTL_RestoreData()"), "true");
  // A restore uses the bytes up: afterwards nothing is left to restore and a second call fails.
  EXPECT_EQ(run("return BTL_HasRestore(), BTL_RestoreData()"), "false,false");

  vb::system_t& r = *vb::current_system();
  ASSERT_TRUE(r.stratum && *r.stratum);
  EXPECT_EQ((*r.stratum)->state_record(), saved.floor);  // the same tiles, radar flags included
  EXPECT_EQ(r.seeds.x, saved.seeds.x);
  EXPECT_EQ(r.ritem.x, saved.ritem);
  ASSERT_TRUE(r.renemy);
  EXPECT_EQ(r.renemy->hit_engine.x, saved.hit);
  ASSERT_TRUE(r.floor_state.loss);
  EXPECT_EQ(*r.floor_state.loss, 2);
  EXPECT_EQ(r.lyki, (std::set<std::int32_t>{3, 9}));
  EXPECT_EQ(r.turn_total, 12);
  EXPECT_FALSE(r.first_turn_pending);
  ASSERT_TRUE(r.stratum_desc);
  EXPECT_EQ(r.stratum_desc->name.view(), "cave");

  ASSERT_EQ(r.units.size(), 4u);
  // The saved ids started from 0x40 in the token, so an id that was carried over instead of newly
  // given would show here.
  for (const auto& [id, object] : r.units)
    EXPECT_EQ(std::count(saved.old_ids.begin(), saved.old_ids.end(), id), 0) << std::hex << id;
  ASSERT_TRUE(r.active_player());
  EXPECT_TRUE(dynamic_cast<vu::player_unit_t*>(r.active_player().get()));
  EXPECT_EQ(r.active_player()->has_area_t::area.x0, 3);
  EXPECT_EQ(r.active_player()->life_meter, 9900);
  // The regrouping stamp and the merge and gather counters come back.
  int checked = 0;
  for (const auto& [id, object] : r.units) {
    const auto* u = dynamic_cast<const vu::unit_t*>(object.get());
    ASSERT_NE(u, nullptr);
    // Ids have changed, so units are told apart by their data row: 0x11 is the valet and 0x100 the
    // first enemy.
    const std::int32_t row_id = u->initial_row->id();
    if (row_id != 0x11 && row_id != 0x100) continue;
    ASSERT_TRUE(u->ai_controller) << std::hex << row_id;
    EXPECT_EQ(u->ai_controller->turn_stamp, row_id == 0x11 ? 3 : 0);
    EXPECT_EQ(u->ai_controller->merge_count, row_id == 0x100 ? 2 : 0);
    EXPECT_EQ(u->ai_controller->gather_counter, row_id == 0x100 ? -1 : 0);
    EXPECT_EQ(u->ai_controller->gather_stamp, row_id == 0x100 ? 3 : 0);
    ++checked;
  }
  // Without this count the loop could pass by skipping all the units.
  EXPECT_EQ(checked, 2);
  // The valet is in the turn order again; the enemy of "hi" is found by its new id.
  EXPECT_EQ(r.turn_order.size(), 1u);
  ASSERT_TRUE(r.hi);
  ASSERT_EQ(r.hi->size(), 2u);
  const auto enemy2 = r.units.find(r.hi->front());
  ASSERT_NE(enemy2, r.units.end());
  EXPECT_EQ(enemy2->second->initial_row->id(), 0x101);
  // The unknown id 7 becomes 0 and keeps its place, so the list still has two entries.
  EXPECT_EQ(r.hi->back(), 0);
  // The marker set comes back under the new id (7 has none); the
  // presentation's own set was emptied.
  const auto listed = std::find_if(rec->calls.begin(), rec->calls.end(),
                                   [](const auto& c) { return c.label == "list_markers"; });
  ASSERT_NE(listed, rec->calls.end());
  EXPECT_NE(listed->args.find(std::to_string(r.hi->front())), std::string::npos) << listed->args;
  EXPECT_TRUE(rec->markers.empty());

  ASSERT_EQ(r.lowers.size(), 3u);
  EXPECT_NE(r.lowers.version, 0);
  // The cells are worked out by refresh, so it runs before they are compared.
  r.lowers.refresh();
  EXPECT_EQ(r.lowers.entries.back().cell, 0xFFFFFFFFu);  // x = floor_width: no cell
  EXPECT_TRUE(dynamic_cast<vu::ltrap_t*>(r.lowers.entries[0].object.get()) ||
              dynamic_cast<vu::ltrap_t*>(r.lowers.entries[1].object.get()));
  // Every unit and floor object has its actor again, on the blocking node;
  // each object is named under its new id, without a view refresh of its own.
  const auto count_of = [&](const std::string& label, const std::string& args) {
    // Counts calls whose arguments begin with args; an empty args counts all calls of that label.
    return std::count_if(rec->calls.begin(), rec->calls.end(),
                         [&](const auto& c) { return c.label == label && c.args.rfind(args, 0) == 0; });
  };
  EXPECT_EQ(count_of("add_actor", ""), 7);
  for (const auto& entry : r.lowers.entries) {
    // The closing space keeps id 12 from also matching 123.
    const std::string unit = "unit=" + std::to_string(entry.object->id) + " ";
    EXPECT_EQ(count_of("set_footer_text", unit), 1) << unit;
    EXPECT_EQ(count_of("show", unit), 0) << "no trap here hides";
  }

  // The last milestone reached is replayed (the walk then stops at the
  // earlier one), without log lines; no MP gain is shown.
  const std::vector<std::string> labels = rec->labels();
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "milestone"), 1);
  EXPECT_EQ(r.rate_index, 1);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "post_log"), 0);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "show_log"), 0);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "mp_gain_callback"), 0);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "set_loss"), 1);
  EXPECT_EQ(r.milestone_passed, 12);
  EXPECT_EQ(r.checked_turn, 12);
  EXPECT_FALSE(r.entry_pending);
}

TEST_F(RestoreTest, TwoRestoresInARowKeepEveryVersionAboveZero) {
  // The second round saves and restores in a process that has already restored once, so a version
  // left at 0 by the rebuilding would show.
  for (int round = 0; round < 2; ++round) {
    save_populated();
    EXPECT_EQ(run("return BTL_RestoreData()"), "true");
    vb::system_t& r = *vb::current_system();
    EXPECT_NE(r.lowers.version, 0);
    EXPECT_NE(r.units_version, 0);
  }
}

// A restored floor is set up again, not appeared during play: the valet's
// actor brings its cockpit gauge back, and no actor works out the
// player's view again.
TEST_F(RestoreTest, RestoredActorsAreSetUpAsAtTheFloorsStart) {
  save_populated();
  // Calls recorded while saving are cleared, so that what is looked at below comes from the
  // restore.
  rec->calls.clear();
  ports.log.clear();
  ASSERT_EQ(run("return BTL_RestoreData()"), "true");
  std::vector<const testsupport::rec_presentation_t::call_t*> gauges;
  for (const auto& c : rec->calls)
    if (c.label == "update_valet") gauges.push_back(&c);
  ASSERT_EQ(gauges.size(), 1u) << rec->dump();
  // 17 is the valet's data row 0x11 in decimal.
  EXPECT_NE(gauges.front()->args.find("valet=17 "), std::string::npos) << gauges.front()->args;
  // The gauge update is made from within add_actor, not as a separate step afterwards.
  EXPECT_EQ(gauges.front()->parent, "add_actor");
  EXPECT_TRUE(calls("turn_step_port::refresh_player_markers").empty());
}

TEST_F(RestoreTest, BytesThatAreNoRecordReleaseTheBattle) {
  std::vector<std::uint8_t> cut = units_and_lowers_only();
  // The first three bytes of a valid record, so decoding runs out in the middle.
  cut.resize(3);
  for (const std::vector<std::uint8_t>& bytes : {std::vector<std::uint8_t>{0x99, 0x01}, std::vector<std::uint8_t>{0x04}, cut}) {
    vb::battle_restore_bytes() = bytes;
    EXPECT_EQ(run("return BTL_RestoreData()"), "false");
    // A failed restore leaves no current battle and still uses the bytes up, so a repeat cannot
    // read the same record.
    EXPECT_EQ(vb::current_system(), nullptr);
    EXPECT_TRUE(vb::battle_restore_bytes().empty());
  }
  // An empty object is no record either.
  value_writer_t w = value_writer_t::object();
  // It decodes without error but holds no keys, and is refused like broken bytes.
  vb::battle_restore_bytes() = w.finish();
  EXPECT_EQ(run("return BTL_RestoreData()"), "false");
  EXPECT_EQ(vb::current_system(), nullptr);
}

TEST_F(RestoreTest, TheStageModeIsTheRestoredFloorsType) {
  save_populated(2);
  EXPECT_EQ(run("return BTL_RestoreData()"), "true");
  ASSERT_NE(vb::current_system(), nullptr);
  EXPECT_EQ(vb::current_system()->stage_mode, 2);
}

TEST_F(RestoreTest, WithoutAStratumTheFloorIsEmptyAndEveryCellIsNone) {
  save_populated();
  // The same record without its "stratum".
  const std::vector<std::uint8_t> bytes = vb::battle_restore_bytes();
  const packed_value_t record = varune::data::cells::parse(bytes);
  value_writer_t w = value_writer_t::object();
  for (const char* key : {"turn", "units", "lowers"}) {
    ASSERT_TRUE(record.find(key));
  }
  { auto u = w.member_array("units"); }
  {
    auto l = w.member_array("lowers");
    auto o = l.open_object();
    // The object has just its old id, its row and its position; other fields may be missing.
    o.member("unit", 0x20000050);
    o.member("race", 5);
    o.member("x", 3);
    o.member("z", 3);
  }
  vb::battle_restore_bytes() = w.finish();
  EXPECT_EQ(run("return BTL_RestoreData()"), "true");
  vb::system_t& r = *vb::current_system();
  EXPECT_FALSE(*r.stratum);
  // Addresses are compared: without a floor a cell lookup gives the one shared off-floor cell.
  EXPECT_EQ(&r.stratum->cell_at(int_point_t{3, 3}), &varune::stratum::off_floor_cell);
  ASSERT_EQ(r.lowers.size(), 1u);
  r.lowers.refresh();
  EXPECT_EQ(r.lowers.entries[0].cell, 0xFFFFFFFFu);
  // (3, 3) would lie on the 9 x 7 floor saved above, but without a floor it has no number.
  EXPECT_EQ(varune::stratum::to_grid_no(int_point_t{3, 3}), -1);
}

TEST_F(RestoreTest, ARefusedStageNameStillBuildsTheFloor) {
  value_writer_t w = value_writer_t::object();
  {
    auto o = w.member_object("stratum");
    o.member("type", 2);
    o.member("ver", 2);
    // A name with a .. part is refused, as in the stage name test, while the size beside it is
    // still used.
    o.member("name", "..\\x");
    o.member("x", 6);
    o.member("z", 5);
  }
  { auto u = w.member_array("units"); }
  { auto l = w.member_array("lowers"); }
  vb::battle_restore_bytes() = w.finish();
  log.clear();
  EXPECT_EQ(run("return BTL_RestoreData()"), "true");
  vb::system_t& r = *vb::current_system();
  ASSERT_TRUE(*r.stratum);
  EXPECT_EQ(r.floor_entry.width, 6);
  ASSERT_TRUE(r.stratum_desc);
  EXPECT_TRUE(r.stratum_desc->name.empty());
  EXPECT_TRUE(log.contains("is refused")) << log.utf8();
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

TEST_F(RestoreTest, TheListWalkersSkipWhatIsNoMapAndGiveTheLastResult) {
  vb::system_t& s = make(kSmallRoom);
  value_writer_t w = value_writer_t::object();
  {
    auto l = w.member_array("lowers");
    // Numbers and texts stand before, between and after the two maps. Each is passed over, so two
    // objects come out of five entries.
    l.write(7);
    {
      auto o = l.open_object();
      o.member("unit", 0x20000050);
      o.member("race", 5);
      o.member("x", 3);
      o.member("z", 3);
    }
    l.write("text");
    {
      auto o = l.open_object();
      o.member("unit", 0x20000051);
      o.member("race", 0x3F7);
      o.member("x", 4);
      o.member("z", 3);
    }
    l.write(1.5);
  }
  {
    auto u = w.member_array("units");
    u.write(3);
    u.write_null();
  }
  const std::vector<std::uint8_t> bytes = w.finish();
  const packed_value_t record = varune::data::cells::parse(bytes);
  // Its old_to_new map collects the new id given to each restored object.
  vb::restore_context_t context;
  // The last entry, 1.5, is no map and does not turn the result into null: the object from the map
  // before it is returned.
  const std::shared_ptr<vu::lower_t> last = vb::restore_lowers(s, *record.find("lowers"), context);
  EXPECT_EQ(s.lowers.size(), 2u);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->id, context.old_to_new.at(0x20000051)) << "the last map restored";
  EXPECT_NE(last->id, 0x20000051u) << "under a fresh id";
  EXPECT_EQ(vb::restore_units(s, *record.find("units"), context), nullptr) << "no map: nothing restored";
}

}  // namespace VARUNE_TEST_NS

#include "battle/unit/controllers.h"
#include "battle/unit/hug.h"
#include "platform/clock_seam.h"
#include "sys/clock.h"
#include "tests/support/manual_clock.h"

namespace VARUNE_TEST_NS {

// Every unit kind through the battle state writer and BTL_RestoreData: the
// player, three valets in a chain (the last holding an enemy), five enemies
// with items, stock and forms, traps with no, ext and rem, and floor items.
// The restored state equals the saved one once the load rules apply: the
// player's sight reads 0, an NPC's sight ±2, and with the clock at 0 the
// NPC streams are not advanced.
TEST_F(RestoreTest, EveryUnitKindComesBackWithTheSameState) {
  // Sets the clock to a manual one for the length of the test. It is declared first, so it is
  // destroyed after the other locals, and the destructor body takes the source out before the
  // clock member itself goes away.
  struct clock_at_zero_t {
    testsupport::manual_clock_t clock;
    clock_at_zero_t() {
      sys::SetClockSource(&clock);
      RestartSecondsForTest();
    }
    ~clock_at_zero_t() {
      sys::SetClockSource(nullptr);
      RestartSecondsForTest();
    }
  } clock;

  vb::do_BTL_Initialize(true, false);
  vb::system_t& s = *vb::current_system();
  ASSERT_TRUE(s.generate_stratum(14, 10, varune::basic_string_t<char>("cave"), 2, true));
  *s.stratum_token = 0x80;  // ids far from the restored battle's
  auto init = [&](std::int32_t row, std::int32_t x, std::int32_t z, std::uint32_t type) {
    return vu::unit_init_from_parameters(s, &this->row(row), x, z, 4, type, nullptr);
  };
  auto player = vu::make_player_unit(init(0x10, 3, 3, vu::friend_player));
  s.units[player->id] = player;
  // A reference into the player's controller, which stays alive through the player in s.units; it
  // is used again after the record is written.
  vb::logic::pc_t& pc = vb::logic::unit_controller(*player);
  pc.sight = -1;
  pc.last_room_cell = 45;
  pc.player_mode = true;
  pc.trail = {46, 45};
  pc.marked_word = 9;  // not saved: comes back as 0

  std::vector<std::shared_ptr<vu::valet_unit_t>> valets;
  for (std::int32_t i = 0; i < 3; ++i) {
    auto valet = vu::make_valet_unit(init(0x11 + i, 4 + i, 3, vu::friend_valet));
    s.units[valet->id] = valet;
    s.enter_turn_order(valet);
    // Sights alternate 1, -1, 1 so that both signs pass through the load rule.
    vb::logic::npc_controller(*valet).sight = i == 1 ? -1 : 1;
    valets.push_back(valet);
  }

  // One enemy of the test; form is the row to change into, and empty items, a stock of 0 or a form
  // of 0 leave that step out.
  struct enemy_spec_t {
    std::int32_t row, x, z;
    std::vector<std::int32_t> items;
    std::int32_t stock;
    std::int32_t form;  // 0: none
  };
  const std::vector<enemy_spec_t> specs = {
      {0x100, 7, 3, {0x200}, 0, 0},        // held by the third valet
      {0x101, 8, 5, {0x200, 0x200}, 7, 0},
      {0x100, 2, 6, {}, 3, 0x101},
      {0x102, 5, 6, {0x200}, 0, 0x100},
      {0x103, 9, 6, {}, 0, 0},
  };
  std::vector<std::shared_ptr<vu::enemy_unit_t>> enemies;
  for (const enemy_spec_t& spec : specs) {
    auto e = vu::make_enemy_unit(init(spec.row, spec.x, spec.z, 0x100));
    s.units[e->id] = e;
    for (std::int32_t id : spec.items) e->state_for_change().add_item_id(id);
    if (spec.stock) e->add_stock(spec.stock);
    if (spec.form) {
      EXPECT_TRUE(e->set_form(&row(spec.form), false, 0));
    }
    vb::logic::ai_t& ai = vb::logic::npc_controller(*e);
    // The size before push_back is the enemy's index: sights run 1, -1, 1, -1, 1 and goal cells 30
    // to 34, so a mix-up between enemies shows.
    ai.sight = enemies.size() % 2 ? -1 : 1;
    ai.goal_cell = 30 + static_cast<std::int32_t>(enemies.size());
    ai.hits_taken = static_cast<std::int32_t>(enemies.size());
    ai.trail = {50, 51};
    ai.down_level = 4;  // not saved
    enemies.push_back(e);
  }
  // The first argument is the held unit and the second the holder; the link is made once both are
  // in the battle.
  vu::hug_link(enemies[0], valets[2]);

  // A trap takes its number from dir, ext from seeds[0] and rem from seeds[1]; the items below use
  // the same init fields for other things.
  auto trap = [&](std::int32_t row, std::int32_t x, std::int32_t z, std::int32_t no, bool ext, std::int32_t rem) {
    vu::object_init_t t = init(row, x, z, 0);
    t.dir = no;
    t.seeds[0] = ext ? 1u : 0u;
    t.seeds[1] = static_cast<std::uint32_t>(rem);
    s.lowers.add(vu::make_ltrap(t));
  };
  // The three traps cover a count of 2, no count and a count of 0, so that none and zero are kept
  // apart.
  trap(5, 5, 5, 3, true, 2);
  trap(7, 6, 5, 0, false, vu::kTrapNoCount);
  trap(5, 10, 2, 0, true, 0);
  for (std::int32_t count : {1, 4}) {
    vu::object_init_t item = init(0x200, 2 + count, 2, 0);
    item.dir = 0x200;
    item.seeds[1] = 0;  // the flag word
    item.npc_tail[0] = count;
    s.lowers.add(vu::make_litem(item));
  }

  std::vector<varune::gameid::UNIT_ID> old_ids;
  for (const auto& [id, object] : s.units) old_ids.push_back(id);
  for (const auto& entry : s.lowers.entries) old_ids.push_back(entry.object->id);
  const std::string saved_state = testsupport::unit_state_dump(s);
  // Makes sure the link is in the dump, as otherwise the comparison below could not notice its
  // loss.
  ASSERT_NE(saved_state.find("hug u"), std::string::npos) << saved_state;
  value_writer_t w = value_writer_t::object();
  vb::write_battle_state(s, w);
  vb::battle_restore_bytes() = w.finish();

  // The load rules on the saved battle: what the restored one must show.
  pc.sight = 0;
  pc.marked_word = 0;
  for (const auto& [id, object] : s.units)
    if (auto* u = dynamic_cast<vu::unit_t*>(object.get()); u && u->ai_controller) {
      // The sign decides and the amount does not: 1 becomes 2, -1 becomes -2 and 0 stays 0.
      u->ai_controller->sight = u->ai_controller->sight > 0 ? 2 : u->ai_controller->sight < 0 ? -2 : 0;
      u->ai_controller->down_level = 0;
    }
  const std::string expected = testsupport::unit_state_dump(s);
  // Guards against rules that changed nothing, in which case they would not be tested.
  ASSERT_NE(expected, saved_state);
  // The local pointers share ownership of the old units, which would otherwise live on after their
  // system is replaced.
  enemies.clear();
  valets.clear();
  player.reset();

  EXPECT_EQ(run("return BTL_RestoreData()"), "true");
  // A rebuilt system: the old one is gone (an allocator may hand its address
  // back), so what shows it new is that no unit keeps an old id (below).
  vb::system_t& r = *vb::current_system();
  EXPECT_EQ(r.units.size(), 9u);
  EXPECT_EQ(r.lowers.size(), 5u);
  for (const auto& [id, object] : r.units)
    EXPECT_EQ(std::count(old_ids.begin(), old_ids.end(), id), 0) << std::hex << id;
  for (const auto& entry : r.lowers.entries)
    EXPECT_EQ(std::count(old_ids.begin(), old_ids.end(), entry.object->id), 0) << std::hex << entry.object->id;
  const std::string restored = testsupport::unit_state_dump(r);
  // The dumps are equal although all ids differ, so a dump names units by order: u3 is the third
  // valet when the player is u0.
  EXPECT_EQ(restored, expected);
  EXPECT_EQ(restored.find("unlinked"), std::string::npos) << restored;
  EXPECT_NE(restored.find("held by u3"), std::string::npos) << restored;

  // The restored hug links the live units both ways.
  std::shared_ptr<vu::unit_t> holder;
  // One pair was linked, so the unit with a hug set is taken as holder and the link is then
  // followed in both directions.
  for (const auto& [id, object] : r.units)
    if (auto u = std::dynamic_pointer_cast<vu::unit_t>(object); u && u->hug) holder = u;
  ASSERT_TRUE(holder);
  const auto held = vu::hug_held_of(*holder);
  ASSERT_TRUE(held);
  EXPECT_EQ(vu::hug_holder_of(*held), holder);
  EXPECT_EQ(held->initial_row->id(), 0x100);
  EXPECT_EQ(r.turn_order.size(), 3u);
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// A restored floor rebuilds what only the presentation and the floor entry
// made: the boss joins the staying units (so the staying factor of the
// amounts applies again), the partners' actors are linked again (no lift),
// and the NPCs' state marks show, a foe's at once and a valet's after
// 0.5 s.
TEST_F(RestoreTest, StayingUnitsPartnersAndStateMarksComeBack) {
  // Amount 48 is 3; with 52 set to 2 it should read 6 while the boss counts as staying.
  load_config({{52, 2}, {48, 3}});
  vb::do_BTL_Initialize(true, false);
  vb::system_t& s = *vb::current_system();
  ASSERT_TRUE(s.generate_stratum(9, 7, varune::basic_string_t<char>("cave"), 2, true));
  *s.stratum_token = 0x40;
  auto init = [&](std::int32_t row, std::int32_t x, std::int32_t z, std::uint32_t type) {
    return vu::unit_init_from_parameters(s, &this->row(row), x, z, 4, type, nullptr);
  };
  auto player = vu::make_player_unit(init(0x10, 3, 3, vu::friend_player));
  s.units[player->id] = player;
  auto valet = vu::make_valet_unit(init(0x11, 4, 3, vu::friend_valet));
  s.units[valet->id] = valet;
  s.enter_turn_order(valet);
  auto boss = vu::make_enemy_unit(init(0x100, 6, 4, vu::foe_class1 | vu::foe_boss));
  s.units[boss->id] = boss;
  auto held = vu::make_enemy_unit(init(0x101, 7, 4, vu::foe_class1));
  s.units[held->id] = held;
  vu::hug_link(held, boss);
  s.turn_second = 4;
  value_writer_t w = value_writer_t::object();
  vb::write_battle_state(s, w);
  vb::battle_restore_bytes() = w.finish();
  // Dropped so that no local pointer keeps a unit of the replaced battle alive.
  player.reset();
  valet.reset();
  boss.reset();
  held.reset();

  EXPECT_EQ(run("return BTL_RestoreData()"), "true");
  vb::system_t& r = *vb::current_system();
  std::shared_ptr<vu::unit_t> new_boss, new_held, new_valet;
  for (const auto& [id, object] : r.units) {
    auto u = std::dynamic_pointer_cast<vu::unit_t>(object);
    ASSERT_TRUE(u);
    // The boss is tested first because it has foe flags too and would otherwise be taken for the
    // held enemy.
    if (u->type_word().is_boss()) new_boss = u;
    else if (u->type_word().foe_flags() != 0) new_held = u;
    else if (u->type_word().friend_flags() & vu::friend_valet) new_valet = u;
  }
  ASSERT_TRUE(new_boss && new_held && new_valet);
  ASSERT_EQ(r.staying_units.size(), 1u);
  // The list refers to units weakly, so the entry must be locked, and it must be the new boss and
  // not the old one.
  EXPECT_EQ(r.staying_units.front().lock(), new_boss);
  EXPECT_EQ(vb::scaled_config_amount(r, 48), 6) << "the staying factor applies";

  // Finds the first recorded call with this label whose arguments begin with the unit's id, or
  // gives null when there is none.
  const auto command = [&](const std::string& label, vu::unit_t& unit) -> const testsupport::rec_presentation_t::call_t* {
    for (const auto& c : rec->calls)
      if (c.label == label && c.args.rfind("unit=" + std::to_string(unit.id), 0) == 0) return &c;
    return nullptr;
  };
  const auto* link = command("rehug", *new_boss);
  ASSERT_NE(link, nullptr) << rec->dump();
  EXPECT_EQ(link->args, "unit=" + std::to_string(new_boss->id) + " carrier=" + std::to_string(new_held->id));
  EXPECT_EQ(link->parent, "blocking");
  // 60 steps of 1/30 s make 2 s, well past the 0.5 s the valet's mark waits.
  for (int i = 0; i < 60; ++i) rec->drive(1.0 / 30.0);
  // Becomes the later start of the two foes' marks; -1 lies below any start time.
  double foes = -1.0;
  for (vu::unit_t* u : {new_boss.get(), new_held.get()}) {
    const auto* mark = command("unit_status_command", *u);
    ASSERT_NE(mark, nullptr) << std::hex << u->id;
    ASSERT_TRUE(mark->ran) << std::hex << u->id;
    foes = std::max(foes, mark->started_at);
  }
  const auto* valet_mark = command("unit_status_command", *new_valet);
  ASSERT_NE(valet_mark, nullptr);
  ASSERT_TRUE(valet_mark->ran);
  // The lower bound allows for rounding in the summed steps, the upper one for two steps of delay:
  // just under 0.567 s.
  EXPECT_GE(valet_mark->started_at - foes, 0.5 - 1e-9);
  EXPECT_LT(valet_mark->started_at - foes, 0.5 + 2.0 / 30.0);
  EXPECT_EQ(command("unit_status_command", *std::dynamic_pointer_cast<vu::unit_t>(r.active_player())), nullptr)
      << "the player has no state mark";
}

}  // namespace VARUNE_TEST_NS
