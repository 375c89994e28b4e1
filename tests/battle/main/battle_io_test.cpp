// The battle's game-state interface: its making, its captions, the live
// player's answers, the item action tables, the index refusals, equipment
// and the objects at the player's feet.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "battle/act/suborders.h"
#include "battle/records/decision_serial.h"
#include "battle/scene/lifecycle.h"
#include "battle/logic/targets.h"
#include "battle/main/battle_io.h"
#include "battle/main/keycfg.h"
#include "battle/main/main.h"
#include "battle/ports/camp.h"
#include "battle/ports/widget_stack.h"
#include "battle/unit/lower.h"
#include "battle/unit/factory.h"
#include "battle/unit/enemy.h"
#include "data/dungeon_records.h"
#include "data/game_io.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/io_operations.h"
#include "data/item_slot.h"
#include "script/story_state.h"
#include "stratum/grid.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/battle/logic/rule_fixture.h"
#include "stratum/floor.h"
#include "stratum/overlay.h"
#include "tests/support/ascii_floor.h"
#include "tests/support/fake_input.h"
#include "tests/support/lower_world.h"
#include "tests/support/golden_image.h"
#include "tests/support/present_params.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/graphic_port_registration.h"
#include "sys/gfx/direct3d.h"
#include "sys/gfx/window.h"
#include "sys/input.h"
#include "vlib/draw_context.h"
#include "vlib/graphic_port.h"
#include "battle/logic/actions/valet_places.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
using varune::data::item_t;

// Several of these item ids are skill ids as well. SetUp enters kPotion, kArrow, kAppraiser and
// kPolisher in the skill table, and an item has its own skill when its id is found there; kStone
// is left out for contrast. A new constant needs a row in btUnit.dat, or its slot has no item data
// to work from.
constexpr std::int32_t kPotion = 0x21000001;    // kind 6, used through its own skill
constexpr std::int32_t kSword = 0x22000001;     // kind 7, locks when worn
constexpr std::int32_t kShield = 0x22000002;    // kind 8
constexpr std::int32_t kStone = 0x21000002;     // kind 6 without its own skill
constexpr std::int32_t kArrow = 0x21000003;     // kind 10, sub-kind 0x21000060 with a row
constexpr std::int32_t kBolt = 0x21000004;      // kind 10, sub-kind 0x21000061 without a row
constexpr std::int32_t kScroll = 0x21000005;    // kind 10, sub-kind 0x21000062
constexpr std::int32_t kCharm = 0x21001234;     // kind 10, sub-kind 0x21000063
constexpr std::int32_t kRing = 0x22000003;      // kind 9
constexpr std::int32_t kOdd = 0x21000006;       // kind 11
constexpr std::int32_t kHiddenRow = 0x21000007; // a floor object's row with the hide bit
constexpr std::int32_t kAppraiser = 0x21000008; // kind 6 of use kind 1 (the appraise list)
constexpr std::int32_t kPolisher = 0x21000009;  // kind 6 of use kind 3 (the extra list)
constexpr std::int32_t kAutoSkill = 0x10000070; // an own skill, the player's first kind-94 passive
constexpr std::int32_t kOwnSkill = 0x10000071;  // an own skill, his second kind-94 passive


// One operation's answer as text, for the rows a test compares; "" for a
// row it does not call.
std::string answer(varune::data::io_t& face, std::int32_t slot) {
  using varune::camp::io_t;
  // The operands are neutral: no floor item, no skill entry, a blank item. Both interfaces
  // compared by the caller thus receive the same arguments, and a difference in the text comes
  // from the interface itself.
  varune::inputter::state_t step;
  std::uint8_t flag = 1;
  auto& store = varune::data::game_record().items;
  const io_t::floor_item_t none;
  const varune::info::skill_entry_ref_t no_entry;
  const varune::data::item_t operand{};
  // Flattens a record into four total/difference pairs and the equipment texts, so a mismatch
  // prints readable values rather than one failed comparison per field.
  const auto stats = [](const io_t::stats_record_t& r) {
    std::string t;
    for (int i = 0; i < 4; ++i) t += std::to_string(r.total[i]) + "/" + std::to_string(r.difference[i]) + " ";
    for (const auto& e : r.equipment) t += e.str() + ";";
    return t;
  };
  const auto four = [](const io_t::stats4_t& v) {
    return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + " " + std::to_string(v[3]);
  };
  // The slot number selects the operation. A slot without a case gives the empty string, which the
  // caller takes as not compared, so a case that is added here must produce some text.
  switch (slot) {
    case 4: return std::to_string(face.player_has_passive_37());
    case 5: return std::to_string(face.mode_flag());
    case 7: return std::to_string(face.battle_caption_id());
    case 8: return std::to_string(face.current_character());
    case 11: {
      const auto r = face.level_record();
      return std::to_string(r.character) + " " + std::to_string(r.level) + " " + std::to_string(r.experience) + " " +
             std::to_string(r.to_next);
    }
    case 12: return four(face.base_stats());
    case 13: return stats(face.stats_with_equipment(1, nullptr, true, 0));
    case 14: return stats(face.stats_with_equipment(nullptr, true, 0));
    case 15: return stats(face.stats_with_equipment2(nullptr, true, 0));
    case 16: return stats(face.stats_with_equipment());
    case 17: return std::to_string(face.valets_on_floor().size());
    case 18: return std::to_string(face.valet_count_on_floor());
    case 20: return std::to_string(face.valet_present(7));
    case 24: return std::to_string(face.devil_list().size());
    case 29: return std::to_string(face.can_use_devil(no_entry));
    case 30: return std::to_string(face.use_devil(no_entry, step));
    case 32: return std::to_string(face.can_use_skill(no_entry));
    case 33: return std::to_string(face.summon(0x7FFF0000, 0, step));
    case 34: return std::to_string(face.use_on_item(1, 0, step));
    case 35: return std::to_string(face.use_skill(no_entry, step));
    // Reads slot 0 directly, so the inventory must hold at least one item before this is called.
    case 37: return std::to_string(face.can_take(varune::data::item_store_t::slots(store)[0]));
    case 39: return std::to_string(face.can_remove(store, 1));
    case 41: return std::to_string(face.can_refine(store, 1, 1));
    case 43: return std::to_string(face.can_transfer(store, store, 0));
    case 45: return std::to_string(face.has_player());
    case 46: return std::to_string(face.can_summon(7));
    case 47: return std::to_string(face.decision_guard() != nullptr);
    case 48: return std::to_string(face.can_throw_at(0, 0));
    case 49: return std::to_string(face.can_throw_far(0, 0));
    case 52: return std::to_string(face.can_throw(0, false));
    case 53: return std::to_string(face.can_equip(1, false));
    case 54: return std::to_string(face.can_equip2(1, true));
    case 55: return std::to_string(face.can_unequip(1, false));
    case 56: return std::to_string(face.can_put_down(0));
    case 58: return std::to_string(face.throw_item(0, step, 0));
    case 59: return std::to_string(face.use_with(0, 1, step));
    case 62: return std::to_string(face.put_down(0, flag)) + " " + std::to_string(flag);
    case 63: return std::to_string(face.can_use_floor(none));
    case 64: return std::to_string(face.can_throw_floor(none));
    case 65: return std::to_string(face.can_equip_floor(none));
    case 66: return std::to_string(face.can_pick_up(none));
    case 68: return std::to_string(face.can_swap_floor(none));
    case 69: return std::to_string(face.can_use_floor_object(none));
    case 70: return std::to_string(face.use_floor(none, step, &operand, &operand));
    case 71: return std::to_string(face.throw_floor(none, flag, step, 0));
    case 72: return std::to_string(face.use_floor_with(none, flag, step));
    case 73: return std::to_string(face.equip_floor(none, flag, step));
    case 75: return std::to_string(face.swap(none, flag, 0));
    case 76: return std::to_string(face.use_floor_object(none));
    case 80: return four(face.base_stats_of(1));
    case 81: return four(face.rule_bonus(1, {1.0, 2.0, 3.0, 4.0}));
    case 82: return four(face.rule_bonus({1.0, 2.0, 3.0, 4.0}));
    default: return "";
  }
}

// Adds to the base fixture the item, skill, passive and text tables the interface reads, a live
// scene and an inventory of ten slots. Tests get their interface from io(), call an operation and
// check three things: the answer code, the inventory in the game record and the recorded calls.
// The tables are written before the scene is made.
class BattleIo : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // The last number of a row becomes byte 68. Its bit 7 (0x80) allows a throw and its bit 2
    // locks the item when it is worn, so the 0x84 of kSword means both; 0x08 hides a floor object.
    // Tests of refusals depend on kStone having none of these bits.
    write_data("btUnit.dat",
               testsupport::fld_table(76, {item_row(kPotion, 6, 0, 0x80), item_row(kStone, 6, 0, 0),
                                           item_row(kArrow, 10, 0x21000060, 0x80), item_row(kBolt, 10, 0x21000061, 0),
                                           item_row(kScroll, 10, 0x21000062, 0), item_row(kOdd, 11, 0, 0),
                                           item_row(kHiddenRow, 6, 0, 0x08), item_row(kCharm, 10, 0x21000063, 0),
                                           item_row(kSword, 7, 0, 0x84), item_row(kShield, 8, 0, 0x80),
                                           item_row(kRing, 9, 0, 0), use_kind_row(kAppraiser, 1), use_kind_row(kPolisher, 3)}));
    // Two gaps and one pair matter here. 0x10000033 is missing, so a lookup for it falls back to
    // the base row 0x10000030, and kBolt, kScroll and kCharm have no row of their own. 0x10000034
    // has a twin 0x30 higher, taken by a player with passive 128. Byte 84 set to 128 marks a skill
    // as the player's own.
    skill_rows({"i32:" + std::to_string(0x10000020), "i32:" + std::to_string(0x10000029),
                "i32:" + std::to_string(0x1000002A), "i32:" + std::to_string(0x1000002B),
                "i32:" + std::to_string(0x10000030), "i32:" + std::to_string(0x10000031),
                "i32:" + std::to_string(0x10000032), "i32:" + std::to_string(0x10000034),
                "i32:" + std::to_string(0x10000034 + 0x30), "i32:" + std::to_string(0x10000035),
                "i32:" + std::to_string(kPotion), "i32:" + std::to_string(kArrow),
                "i32:" + std::to_string(kAppraiser) + " at:8 i32:" + std::to_string(0x23FFFFFF),
                "i32:" + std::to_string(kPolisher), "i32:" + std::to_string(kAutoSkill) + " at:84 u8:128",
                "i32:" + std::to_string(kOwnSkill) + " at:84 u8:128"});
    // The rows share the id 1 and differ by kind, so tests pick them with passive_of_kind and not
    // by id.
    passive_rows({testsupport::passive_row(1, 27), testsupport::passive_row(1, 37),
                  testsupport::passive_row(1, 107), testsupport::passive_row(1, 128),
                  testsupport::passive_row(1, 143), testsupport::passive_row(1, 29)});
    texts({{8, {"put down <item>"}}, {121, {"equipped <item>"}}, {122, {"took off <item>"}},
           {126, {"<unit> is bound"}}, {97, {"<item> appraised"}}, {101, {"<item> polished with <item>"}},
           {256, {"all known"}}});
    vb::main_test_hooks() = {};
    vb::save_pending() = false;
    // The query is global. It answers that nothing is on top for the length of a test, and
    // TearDown takes it out again.
    vb::install_widget_top_query([] { return static_cast<const void*>(nullptr); });
    scene = vb::make_main(*system, system->scene_turn_mark.data());
    system->main = scene;
    system->scene_turn_mark = {system->turn_first, system->turn_second};
    scene->hold_until = -1.0;
    frame = testsupport::fake_input_t::ready_frame();
    varune::data::set_ivalue(0, 1);  // the current character
    auto& store = varune::data::game_record().items;
    store.limit = 10;
    varune::data::item_store_t::slots_for_change(store).clear();
    saved_size = {varune::stratum::floor_width, varune::stratum::floor_height};
    varune::stratum::set_floor_size(20, 20);
  }
  void TearDown() override {
    if (scene) scene->suicide();
    scene.reset();
    vb::install_widget_top_query(nullptr);
    vb::save_pending() = false;
    varune::stratum::set_floor_size(saved_size.first, saved_size.second);
    ActionTest::TearDown();
  }
  // Lays out a row by byte offset: the id at 0, the sub-kind at 8, the kind right behind it at 12
  // and the flag byte at 68. The order of the i32 parts matters, since each one starts where the
  // previous one ended.
  static std::string item_row(std::int32_t id, std::int32_t kind, std::int32_t sub, std::uint8_t flags) {
    return "i32:" + std::to_string(id) + " at:8 i32:" + std::to_string(sub) + " i32:" + std::to_string(kind) +
           " at:68 u8:" + std::to_string(flags);
  }
  // A kind-6 item of a use kind (byte 32).
  static std::string use_kind_row(std::int32_t id, std::int32_t use) {
    return "i32:" + std::to_string(id) + " at:12 i32:6 at:32 i32:" + std::to_string(use);
  }
  // Looks the item's row up by id, so the tables must be written first. The default is one
  // identified piece; equipment is made with a count of 0 and gets its wearer through set_owner or
  // an equip.
  static item_t slot(std::int32_t id, std::uint32_t flags = item_t::identified, std::int32_t count = 1) {
    item_t it{};
    it.id = id;
    it.info = varune::info::unit_table().find(id);
    it.flags = flags;
    it.count = count;
    return it;
  }
  static std::vector<item_t>& inventory() {
    return varune::data::item_store_t::slots_for_change(varune::data::game_record().items);
  }
  std::shared_ptr<vb::io_t> io() { return vb::make_battle_io_for(system.get()); }
  std::size_t count_calls(const char* label) {
    std::size_t n = 0;
    for (const auto& c : rec->calls) n += c.label == label ? 1 : 0;
    return n;
  }
  std::vector<std::string> calls(std::initializer_list<const char*> wanted) {
    std::vector<std::string> out;
    for (const auto& c : rec->calls)
      for (const char* w : wanted)
        if (c.label == w) out.push_back(c.label + "(" + c.args + ")" + (c.parent.empty() ? "" : " <- " + c.parent));
    return out;
  }
  // Compares order, ids, flags, counts and level bits, which is what the tests mean by an
  // unchanged inventory. The info pointer is left out, as it follows from the id.
  static bool same(const std::vector<item_t>& a, const std::vector<item_t>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].id != b[i].id || a[i].flags != b[i].flags || a[i].count != b[i].count ||
          a[i].level_bits != b[i].level_bits)
        return false;
    return true;
  }

  std::shared_ptr<vb::main_t> scene;
  varune::frame_input_t frame;
  varune::inputter::state_t step;
  testsupport::lower_world_t floor;
  std::pair<std::int32_t, std::int32_t> saved_size;
};

TEST_F(BattleIo, MadeOnlyWithALiveMainAndEachRaisesTheSerialOnce) {
  EXPECT_EQ(vb::make_battle_io_for(nullptr), nullptr);
  const std::uint64_t before = vb::decision_serial();
  auto first = io();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->in_dungeon());
  // The serial counts interfaces that were really made: it goes up by one for the first and by one
  // more for the second, and the failed attempts with no system or no scene leave it alone.
  EXPECT_EQ(vb::decision_serial() - before, 1u);
  auto second = io();
  EXPECT_EQ(vb::decision_serial() - before, 2u);
  // The main gone: nothing is made and the serial stays.
  scene->suicide();
  scene.reset();
  EXPECT_EQ(io(), nullptr);
  EXPECT_EQ(vb::decision_serial() - before, 2u);
  // No battle process: the camp's factory falls back to the camp's own.
  vb::install_battle_io_hook();
  const std::shared_ptr<varune::camp::io_t> made = varune::camp::make_camp_io();
  // The factory is global, so it is removed right after the one call that needs it and before the
  // first assertion that could end the test early.
  varune::camp::set_battle_io_factory(nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<varune::camp::camp_io_t*>(made.get()), nullptr);
  EXPECT_FALSE(made->in_dungeon());
}

// A menu that outlives the battle: every operation answers its no-player
// refusal instead of touching freed objects.
TEST_F(BattleIo, AnInterfaceThatOutlivesTheBattleAnswersItsRefusals) {
  put(vu::friend_player, 3, 3);
  inventory() = {slot(kPotion)};
  auto kept = io();
  ASSERT_TRUE(kept->has_player());
  // The battle is taken apart step by step while kept still exists: the scene ends, the units go,
  // then the system. The interface must notice this by itself at its next call, since nothing
  // tells it.
  scene->suicide();
  scene.reset();
  world.units.clear();
  system.reset();
  EXPECT_FALSE(kept->has_player());
  EXPECT_FALSE(kept->can_throw(0, false));
  EXPECT_EQ(kept->throw_item(0, step, 0), varune::camp::io_t::refused);
  EXPECT_EQ(kept->equip(0, step), varune::camp::io_t::refused);
  EXPECT_TRUE(kept->valets_on_floor().empty());
  EXPECT_TRUE(kept->show_caption(varune::basic_string_t<char>("x"), nullptr, false));
  // The inventory belongs to the game record and not to the battle, so it can still be read, and
  // the refused throw and equip have left its single slot in place.
  EXPECT_EQ(inventory().size(), 1u);
}

TEST_F(BattleIo, CaptionsLeaveWithTheirMenusAndEachCallSetsTheCaptionArea) {
  auto face = io();
  using text_t = varune::basic_string_t<char>;
  // A plain shared integer can stand for a menu because the caption stack looks at the owner's
  // lifetime and at nothing else of it.
  auto menu_a = std::make_shared<int>(1);
  auto menu_b = std::make_shared<int>(2);
  const std::size_t callbacks_before = count_calls("call");
  face->show_caption(text_t("a"), menu_a, false);
  face->show_caption(text_t("b"), menu_b, false);
  ASSERT_EQ(face->captions().size(), 2u);
  // The lower menu dies: its entry stays below the live one.
  menu_a.reset();
  // An empty text with no owner pushes nothing and serves as a clean-up pass. That pass works from
  // the top and stops at the first live owner, so the dead entry of a survives below b for now and
  // goes once b is dead as well.
  face->show_caption(text_t(""), nullptr, false);
  ASSERT_EQ(face->captions().size(), 2u);
  // The top one dies: both leave at the next call, which pushes nothing.
  menu_b.reset();
  face->show_caption(text_t(""), nullptr, false);
  EXPECT_TRUE(face->captions().empty());
  // Reset with an empty text: exactly one entry, the empty text.
  auto menu_c = std::make_shared<int>(3);
  face->show_caption(text_t("c"), menu_c, false);
  face->show_caption(text_t(""), menu_c, true);
  ASSERT_EQ(face->captions().size(), 1u);
  EXPECT_TRUE(face->captions()[0].text.empty());
  // The six calls are a, b, two clean-up passes, c and the reset. A call queues its callback even
  // when it pushes no caption, because the caption area may have to change back.
  EXPECT_EQ(count_calls("call") - callbacks_before, 6u) << "one callback order per call";
  // Run, each callback sets the caption area: the floor name and the top
  // text of its moment.
  rec->drive(1.0);
  // The six callbacks run together here, long after the stack has changed, yet the first still
  // shows a. The text is therefore fixed when the callback is queued and not when it runs.
  std::vector<std::string> shown;
  for (const auto& c : rec->calls)
    if (c.label == "show_caption2") shown.push_back(c.args);
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_NE(shown[0].find("sub_text=\"a\""), std::string::npos) << shown[0];
  EXPECT_NE(shown[1].find("sub_text=\"b\""), std::string::npos) << shown[1];
  EXPECT_NE(shown[2].find("sub_text=\"b\""), std::string::npos) << "the dead lower entry is not the top: " << shown[2];
  EXPECT_NE(shown[3].find("sub_text=\"\""), std::string::npos) << "nothing left: no menu text: " << shown[3];
}

TEST_F(BattleIo, HitPointsAndGaugeOfTheLivePlayer) {
  auto face = io();
  auto& status = varune::data::status_store_t::body_for_change(varune::data::status_store());
  // A negative stored value shows how the interface guards its answer: without a player the
  // maximum comes from this field and is raised to 0.
  status.hit_points = -3.0;
  status.second = 8;
  auto& variables = varune::data::game_record().ivalue.value;
  variables.resize(14);  // fewer than 15 variables: the limit reads 0
  // No player: {0, stored hit points at least 0}; the gauge {0, capped}.
  EXPECT_EQ(face->hit_points().current, 0.0);
  EXPECT_EQ(face->hit_points().maximum, 0.0);
  EXPECT_EQ(face->skill_gauge().current, 0) << "a cap of 0";
  EXPECT_EQ(face->skill_gauge().maximum, 0);
  auto player = put(vu::friend_player, 3, 3);
  // A positive life below 1 is shown as 0, so 0.5 reads 0 while 1.0 reads 1. Above that the value
  // keeps its fraction, 7.25 staying 7.25, and is cut at the maximum, 12 of 10 reading 10.
  struct case_t {
    double life;
    double max;
    double shown;
  };
  for (const case_t& c : {case_t{0.5, 10.0, 0.0}, case_t{1.0, 10.0, 1.0}, case_t{7.25, 10.0, 7.25},
                          case_t{12.0, 10.0, 10.0}}) {
    SCOPED_TRACE(c.life);
    player->life_value = c.life;
    player->max_life_value = c.max;
    EXPECT_EQ(face->hit_points().current, c.shown);
    EXPECT_EQ(face->hit_points().maximum, c.max);
  }
  // The current value is the stored one cut to the limit and then raised to at least 0: 8 under a
  // limit of 5 gives 5, under 12 gives 8, under -4 gives 0, and -2 gives 0. The maximum is the
  // limit as it stands, so -4 is reported unchanged.
  struct gauge_case_t {
    std::int32_t limit;
    std::int32_t stored;
    std::int32_t first;
  };
  for (const gauge_case_t& c : {gauge_case_t{5, 8, 5}, gauge_case_t{12, 8, 8}, gauge_case_t{-4, 8, 0},
                                gauge_case_t{12, -2, 0}}) {
    SCOPED_TRACE(c.limit);
    varune::data::set_ivalue(14, c.limit);
    status.second = c.stored;
    EXPECT_EQ(face->skill_gauge().current, c.first);
    EXPECT_EQ(face->skill_gauge().maximum, c.limit);
  }
  // Shrinking the list removes index 14 again, so the limit of 12 from the last row is gone and
  // both parts of the gauge return to 0.
  variables.resize(14);
  status.second = 8;
  EXPECT_EQ(face->skill_gauge().current, 0) << "with a player, fewer than 15 variables";
  EXPECT_EQ(face->skill_gauge().maximum, 0);
}

TEST_F(BattleIo, ActionCodesAndTheItemActionSkillTable) {
  // Codes -1 to 2 have a skill and their neighbours on both sides have none. Later tests use code
  // 3 whenever they need a request that fails for lack of a skill.
  struct code_t {
    std::int32_t code;
    std::int64_t skill;  // -1: none
  };
  for (const code_t& c : {code_t{-1, 0x1000002B}, code_t{0, 0x10000020}, code_t{1, 0x10000029},
                          code_t{2, 0x1000002A}, code_t{3, -1}, code_t{-2, -1}}) {
    SCOPED_TRACE(c.code);
    const auto skill = vb::action_code_skill(c.code);
    EXPECT_EQ(skill ? *skill : -1, c.skill);
  }
  // The expected id is the row found, not the row asked for. Kinds 7, 8 and 9 ask for 0x10000031,
  // 0x10000032 and 0x10000033; the last is missing, so kRing gets the base row. Kind 10 depends on
  // the sub-kind: kArrow has its own row, kBolt has none and falls back. Passive 128 changes the
  // potion's row but not the sword's.
  struct row_t {
    std::int32_t id;
    bool passive_128;
    std::int32_t row;  // the row taken
  };
  item_t none{};
  none.id = 0x21009999;
  for (const row_t& c : {row_t{kPotion, false, 0x10000034}, row_t{kPotion, true, 0x10000034 + 0x30},
                         row_t{kSword, false, 0x10000031}, row_t{kSword, true, 0x10000031},
                         row_t{kShield, false, 0x10000032}, row_t{kRing, false, 0x10000030},
                         row_t{kArrow, false, kArrow}, row_t{kBolt, false, 0x10000030},
                         row_t{kScroll, false, 0x10000035}, row_t{kOdd, false, 0x10000030},
                         row_t{kCharm, false, 0x10000030}}) {
    SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.passive_128));
    const varune::info::skillinf_t* row = vb::item_action_skill(slot(c.id), c.passive_128);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->id(), c.row);
  }
  // Kind 9 asks for 0x10000033, which the table lacks: the base row.
  EXPECT_EQ(vb::item_action_skill_id(slot(kRing)), 0x10000033);
  // The id is computed from the low bits of the item id: 0x1234 with bit 0x40 set is 0x1274,
  // giving 0x10001274. The skill table has no such row, which is why the loop above found the base
  // row for kCharm.
  EXPECT_EQ(vb::item_action_skill_id(slot(kCharm)), 0x10000000 | 0x1234 | 0x40);
  EXPECT_EQ(vb::item_action_skill_id(none), 0x10000030) << "no info";
}

// Every operation that takes an inventory index refuses an index outside
// the inventory and touches nothing.
TEST_F(BattleIo, IndicesOutsideTheInventoryAreRefused) {
  put(vu::friend_player, 3, 3);
  inventory() = {slot(kPotion, item_t::identified, 3), slot(kSword, item_t::equipment | item_t::identified, 0)};
  const std::vector<item_t> before = inventory();
  auto face = io();
  std::uint8_t flag = 1;
  // With two slots, 2 is the first index past the end. The -1 catches a test of the upper bound
  // alone, and INT_MAX catches a bound computed by adding to the index.
  for (const std::int32_t index : {2, -1, INT_MAX}) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(face->can_use(index));
    EXPECT_EQ(face->use_state(index), 0);
    EXPECT_FALSE(face->can_throw(index, false));
    EXPECT_FALSE(face->can_throw_at(index, 0));
    EXPECT_FALSE(face->can_throw_far(index, 0));
    EXPECT_FALSE(face->can_put_down(index));
    EXPECT_FALSE(face->can_swap(index));
    EXPECT_FALSE(face->index_special_test(index, false));
    EXPECT_FALSE(face->prepare_throw(index, 0));
    // The operand pointers are valid slots here, so a refusal can come from the index and not from
    // a missing operand.
    EXPECT_EQ(face->use(index, step, &inventory()[0], &inventory()[0]), varune::camp::io_t::refused);
    EXPECT_EQ(face->use_on_item(1, index, step), varune::camp::io_t::refused);
    EXPECT_EQ(face->throw_item(index, step, 0), varune::camp::io_t::refused);
    EXPECT_EQ(face->use_with(index, 1, step), varune::camp::io_t::refused);
    EXPECT_EQ(face->equip(index, step), varune::camp::io_t::refused);
    EXPECT_EQ(face->unequip(index), varune::camp::io_t::refused);
    EXPECT_EQ(face->put_down(index, flag), varune::camp::io_t::refused);
    EXPECT_EQ(face->swap(nullptr, flag, index), varune::camp::io_t::refused);
    EXPECT_TRUE(same(inventory(), before));
  }
  // A successful put-down clears this flag, as a later test shows, so finding 1 after the loop
  // means that neither put_down nor swap got as far as changing anything.
  EXPECT_EQ(flag, 1);
}

TEST_F(BattleIo, ThrowRefusalsLeaveTheInventoryUnchanged) {
  put(vu::friend_player, 3, 3);
  const std::uint32_t worn_locked = item_t::equipment | item_t::identified | item_t::locked;
  item_t sword = slot(kSword, worn_locked);
  sword.set_owner(1);
  // The slots separate the causes of refusal. The sword may be thrown by its row, so its lock
  // stops it; the stone lacks the throw bit; the potion can be thrown and fails only through the
  // code or the companion test.
  inventory() = {sword, slot(kStone, item_t::identified, 2), slot(kPotion, item_t::identified, 2)};
  const std::vector<item_t> before = inventory();
  auto face = io();
  EXPECT_EQ(face->throw_item(0, step, 0), varune::camp::io_t::refused) << "locked and worn";
  EXPECT_EQ(face->throw_item(1, step, 0), varune::camp::io_t::refused) << "no byte 68 bit 7";
  EXPECT_EQ(face->throw_item(2, step, 3), varune::camp::io_t::refused) << "code 3 maps to no skill";
  EXPECT_TRUE(same(inventory(), before));
  EXPECT_FALSE(face->can_throw(0, false));
  EXPECT_FALSE(face->can_throw(1, false));
  EXPECT_TRUE(face->can_throw(2, false));
  EXPECT_FALSE(face->can_throw(2, true)) << "no byte 71 bit 2 for a companion";
}

TEST_F(BattleIo, EquippingALockingItemLocksItLogsAndTakesTheTurn) {
  auto player = put(vu::friend_player, 3, 3);
  player->initial_row = nullptr;
  inventory() = {slot(kSword, item_t::equipment | item_t::identified, 0)};
  auto face = io();
  ASSERT_FALSE(face->resists_lock());
  const std::uint64_t before = vb::decision_serial();
  EXPECT_EQ(face->equip(0, step), varune::camp::io_t::to_battle);
  EXPECT_EQ(inventory()[0].owner(), 1);
  EXPECT_NE(inventory()[0].flags & item_t::locked, 0u) << "byte 68 bit 2 locks it";
  // At least six entries are expected: the equip line and the bound line, the presentation order,
  // the motion, the wait and the callback. The later checks search the joined text, so they do not
  // fix the order of these parts.
  const std::vector<std::string> chain =
      calls({"post_log", "presentation_order", "play_motion", "make_wait_time", "make_callback"});
  ASSERT_GE(chain.size(), 6u);
  std::string joined;
  for (const auto& line : chain) joined += line + "\n";
  EXPECT_NE(joined.find("equipped"), std::string::npos) << joined;
  EXPECT_NE(joined.find("is bound"), std::string::npos) << joined;
  EXPECT_NE(joined.find("presentation_order(kind=34"), std::string::npos) << joined;
  EXPECT_NE(joined.find("play_motion("), std::string::npos) << joined;
  EXPECT_NE(joined.find("make_wait_time(seconds=0.75"), std::string::npos) << joined;
  EXPECT_EQ(scene->last_step_kind, 2) << "the stay bridge took the turn";
  EXPECT_GE(vb::decision_serial(), before);

  // With passive 107 the lock is lifted; unequip answers 2.
  give(*player, passive_of_kind(107));
  // The slot is built anew because the first equip left the sword worn and locked. The lack of a
  // lock afterwards is then the work of passive 107 and not a leftover.
  inventory() = {slot(kSword, item_t::equipment | item_t::identified, 0)};
  EXPECT_EQ(face->equip(0, step), varune::camp::io_t::to_battle);
  EXPECT_EQ(inventory()[0].flags & item_t::locked, 0u);
  EXPECT_EQ(face->unequip(0), varune::camp::io_t::close);
  EXPECT_EQ(inventory()[0].owner(), 0);
}

// The set text after an equip: the player's passives of kind 58 are read
// before those of kind 59; a record applies when its equipment ids match
// the worn ones and its text is not 0; a change to a text is logged.
TEST_F(BattleIo, TheSetTextComesFromKind58ThenKind59) {
  // The kind goes to byte 12, followed by three equipment ids and the text id. Only the middle id
  // is set by these tests. An id of 0 asks for nothing, which is how the last case below can apply
  // with nothing worn.
  const auto set_row = [](std::int32_t kind, std::int32_t shield, std::int32_t text) {
    return "i32:1 at:12 i32:" + std::to_string(kind) + " i32:0 i32:" + std::to_string(shield) + " i32:0 i32:" +
           std::to_string(text);
  };
  texts({{121, {"equipped <item>"}}, {301, {"set A"}}, {302, {"set B"}}});
  struct case_t {
    const char* what;
    std::vector<std::string> rows;
    const char* line;  // "": no set line
  };
  // The first case lists kind 59 before kind 58 and still expects set A, so the order comes from
  // the kinds and not from the table. In the last case the set text is the same before and after
  // the equip, and no change means no line.
  const std::vector<case_t> cases = {
      {"58 before 59", {set_row(59, kShield, 302), set_row(58, kShield, 301)}, "set A"},
      {"58 not worn", {set_row(58, kSword, 301), set_row(59, kShield, 302)}, "set B"},
      {"58 without a text", {set_row(58, kShield, 0), set_row(59, kShield, 302)}, "set B"},
      {"applies before the equip too", {set_row(58, 0, 301)}, ""},
  };
  auto player = put(vu::friend_player, 3, 3);
  auto face = io();
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // The passive table is replaced for every case, so the player's old passives, which belong to
    // the previous table, are cleared and given again from the new rows.
    passive_rows(c.rows);
    player->passives.clear();
    for (const auto& row : varune::info::passive_table().rows()) give(*player, row);
    inventory() = {slot(kShield, item_t::equipment | item_t::identified, 0)};
    rec->calls.clear();
    EXPECT_EQ(face->equip(0, step), varune::camp::io_t::to_battle);
    std::vector<std::string> sets;
    // The equip itself writes a line as well, so the set lines are picked out by their text before
    // they are counted.
    for (const std::string& line : calls({"post_log"}))
      if (line.find("set ") != std::string::npos) sets.push_back(line);
    if (*c.line == '\0') {
      EXPECT_TRUE(sets.empty()) << sets.front();
    } else {
      ASSERT_EQ(sets.size(), 1u);
      EXPECT_NE(sets[0].find(c.line), std::string::npos) << sets[0];
    }
  }
}

TEST_F(BattleIo, EquippingWithPassive143IdentifiesEveryUnidentifiedSlot) {
  auto player = put(vu::friend_player, 3, 3);
  give(*player, passive_of_kind(143));
  // Slots 1 to 3 cover the possible starting states: neither flag, unidentified and already
  // identified. The loop below skips slot 0, the item being worn, because its own identification
  // is not the subject here.
  inventory() = {slot(kShield, item_t::equipment | item_t::identified, 0), slot(kStone, 0),
                 slot(kPotion, item_t::unidentified), slot(kOdd, item_t::identified)};
  auto face = io();
  face->equip(0, step);
  for (std::size_t i = 1; i < inventory().size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(inventory()[i].flags & (item_t::unidentified | item_t::identified), item_t::identified);
  }
}

// Equipping an unknown item makes its id known: the items of that id lying
// on the floor take the known name on the presentation; others keep theirs.
TEST_F(BattleIo, EquippingAnUnknownItemRenamesTheFloorItemsOfItsId) {
  put(vu::friend_player, 3, 3);
  inventory() = {slot(kShield, item_t::equipment | item_t::unidentified, 0)};
  item_t same{};
  same.id = kShield;
  same.flags = item_t::equipment | item_t::unidentified;
  item_t other{};
  other.id = kPotion;
  other.count = 1;
  other.flags = item_t::unidentified;
  // The two objects differ in item id and both start out unidentified. One rename in the record
  // therefore means that the match is made by id and that the potion was left alone.
  auto lying = floor.add_item(0x310, 5, 3, same);
  auto unrelated = floor.add_item(0x311, 5, 4, other);
  system->lowers.add(lying);
  system->lowers.add(unrelated);
  auto face = io();
  EXPECT_EQ(face->equip(0, step), varune::camp::io_t::to_battle);
  EXPECT_TRUE(item_t::is_identified(lying->item));
  EXPECT_FALSE(item_t::is_identified(unrelated->item));
  const std::vector<std::string> renamed = calls({"set_footer_text"});
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_NE(renamed[0].find("unit=" + std::to_string(lying->id)), std::string::npos) << renamed[0];
}

// The copies an enemy carries are known from then on too.
TEST_F(BattleIo, EquippingAnUnknownItemMarksTheCopiesEnemiesCarry) {
  put(vu::friend_player, 3, 3);
  // The table already read is dropped first, because the rows written next would otherwise not be
  // seen. The replacement holds the enemy's row 0x300 and the two items this test needs; the other
  // item constants have no row from here on.
  varune::info::unit_table().unload();
  write_data("btLevel.dat", testsupport::fld_table(12, {"i32:0", "at:8 i32:0"}));
  write_data("btUnit.dat", testsupport::fld_table(76, {"i32:0x300 at:12 i32:0 i32:1 at:44 f32:100",
                                                       item_row(kPotion, 6, 0, 0), item_row(kShield, 8, 0, 0x80)}));
  inventory() = {slot(kShield, item_t::equipment | item_t::unidentified, 0)};
  vu::unit_factory_t factory;
  auto enemy = std::dynamic_pointer_cast<vu::enemy_unit_t>(factory.make_enemy(
      vu::unit_init_from_parameters(*system, varune::info::unit_table().find(0x300), 6, 6, 4, vu::foe_class1, nullptr),
      1, 0));
  ASSERT_NE(enemy, nullptr);
  system->units[enemy->id] = enemy;
  enemy->push_item_front(slot(kPotion, item_t::unidentified));
  // Items are pushed to the front, so the shield, added last, is at index 0 and the potion at
  // index 1 in the checks below.
  enemy->push_item_front(slot(kShield, item_t::equipment | item_t::unidentified, 0));
  auto face = io();
  EXPECT_EQ(face->equip(0, step), varune::camp::io_t::to_battle);
  const auto& carried = enemy->state().carried_items;
  ASSERT_EQ(carried.size(), 2u);
  EXPECT_TRUE(item_t::is_identified(carried[0])) << "the shield's kind is known now";
  EXPECT_FALSE(item_t::is_identified(carried[1])) << "another kind stays unknown";
}

TEST_F(BattleIo, UnderfootListsNeitherSprungTrapsNorHiddenObjects) {
  auto player = put(vu::friend_player, 3, 3);
  item_t lying{};
  lying.id = kPotion;
  lying.count = 1;
  // Five objects are placed and two may be listed: the visible item and the armed trap on the
  // player's cell. The others fail for one reason apiece: the trap is sprung, the item is hidden,
  // or it lies one cell to the right.
  auto item = floor.add_item(0x310, 3, 3, lying);
  auto armed = floor.add_trap(0x301, 3, 3);
  auto sprung = floor.add_trap(0x301, 3, 3, 0, true);
  auto hidden = floor.add_item(0x310, 3, 3, lying);
  // Only the row is exchanged, so this object has the same item and cell as the listed one and
  // differs by the hide bit of its row.
  hidden->current_row = varune::info::unit_table().find(kHiddenRow);
  auto elsewhere = floor.add_item(0x310, 4, 3, lying);
  for (const auto& o : std::vector<std::shared_ptr<vu::lower_t>>{item, armed, sprung, hidden, elsewhere})
    system->lowers.add(o);
  auto face = io();
  const auto feet = face->feet_objects();
  ASSERT_EQ(feet.items.size(), 1u);
  EXPECT_EQ(feet.items[0].get(), item.get());
  ASSERT_EQ(feet.traps.size(), 1u);
  EXPECT_EQ(feet.traps[0].get(), armed.get());
  EXPECT_TRUE(face->can_use_floor_object(armed));
}

TEST_F(BattleIo, CountTextTakesOneIntegerAndKeepsOtherSigns) {
  // The first integer sign is replaced and may carry a width, so %03d turns 7 into 007. A later
  // %d, a %s or %n and a lone % are copied as text, and %% becomes a single %. The format is thus
  // not handed over as a whole to a function that would look for more arguments.
  struct case_t {
    const char* format;
    std::int32_t value;
    const char* text;
  };
  for (const case_t& c : {case_t{"x%d", 3, "x3"}, case_t{"%s%d", 4, "%s4"}, case_t{"%d %d", 5, "5 %d"},
                          case_t{"100%% %03d", 7, "100% 007"}, case_t{"%n", 1, "%n"}, case_t{"%", 1, "%"},
                          case_t{"none", 9, "none"}}) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(vb::format_count_text(varune::basic_string_t<char>(c.format), c.value).str(), c.text);
  }
}

// A use the shortcut facility asks for runs as the player's turn in the
// same frame: the action step gets the item's skill.
TEST_F(BattleIo, AnItemUseRunsAsThePlayersTurn) {
  put(vu::friend_player, 3, 3);
  inventory() = {slot(kPotion, item_t::identified, 2)};
  auto face = io();
  frame.unconsumed = true;
  rec->blocking_node()->push(rec->make_wait_time(1000.0));  // the step's presentation plays
  EXPECT_EQ(face->use_item_at(5, 0, frame), varune::camp::io_t::to_battle);
  ASSERT_EQ(ports.turn_step->action_contexts.size(), 1u);
  // The recorded context begins with the skill id in decimal, so the test compares that prefix and
  // ignores the rest of the text.
  EXPECT_EQ(ports.turn_step->action_contexts[0].substr(0, std::to_string(0x10000034).size()),
            std::to_string(0x10000034));
  EXPECT_EQ(scene->last_step_kind, 4);
  EXPECT_FALSE(frame.unconsumed) << "the frame's input is taken";
}


// The rows the battle shares with the camp, and those that answer as the
// camp while no player stands on the floor, over one saved inventory with
// slots in every identification and lock state.
TEST_F(BattleIo, SharedAndTrivialRowsAnswerAsTheCampDoes) {
  item_t locked = slot(kSword, item_t::equipment | item_t::identified | item_t::locked);
  locked.set_owner(1);
  // No player is placed in this test, which is the condition for the two interfaces to agree. Slot
  // 0 has neither identification flag, slot 1 is worn and locked, slots 2 and 3 are unidentified
  // and slot 4 is identified, so index-based operations meet different states at indices 0 and 1.
  inventory() = {slot(kPotion, 0, 3), locked, slot(kShield, item_t::equipment | item_t::unidentified, 0),
                 slot(kStone, item_t::unidentified, 2), slot(kOdd, item_t::identified, 1)};
  varune::camp::camp_io_t camp;
  auto face = io();
  std::size_t compared = 0;
  for (const varune::data::io_operation_t& op : varune::data::io_operations) {
    const std::string battle_answer = answer(*face, op.slot);
    if (battle_answer.empty()) continue;
    const std::vector<item_t> before = inventory();
    const std::string camp_answer = answer(camp, op.slot);
    SCOPED_TRACE(std::to_string(op.slot) + " " + std::string(op.name));
    EXPECT_EQ(battle_answer, camp_answer);
    EXPECT_TRUE(same(inventory(), before)) << "nothing changes";
    ++compared;
  }
  // Guards against an empty comparison. The loop skips what answer() does not handle, so a
  // renumbered operation list could otherwise pass without comparing anything; the switch handles
  // 52 slots at present.
  EXPECT_GE(compared, 50u);
  // Rows where the battle differs even without a player.
  EXPECT_TRUE(face->in_dungeon());
  EXPECT_FALSE(camp.in_dungeon());
  EXPECT_FALSE(face->resists_lock()) << "no player: the lock holds";
  EXPECT_TRUE(camp.resists_lock());
}


TEST_F(BattleIo, FailedSwapAndPutDownWithoutRoomKeepTheInventory) {
  put(vu::friend_player, 3, 3);
  item_t worn = slot(kShield, item_t::equipment | item_t::identified, 0);
  worn.set_owner(1);
  inventory() = {slot(kPotion, item_t::identified, 2), worn, slot(kStone, item_t::unidentified, 1)};
  const std::vector<item_t> before = inventory();
  // An item lying elsewhere cannot be taken from the player's cell.
  item_t lying{};
  lying.id = kPotion;
  lying.count = 1;
  auto away = floor.add_item(0x310, 8, 8, lying);
  system->lowers.add(away);
  auto face = io();
  std::uint8_t flag = 1;
  // The indices stand for a stack, a worn item and an unidentified single. A swap that took the
  // slot out before it failed would have to restore its place in the order, its flags and its
  // count.
  for (const std::int32_t index : {0, 1, 2}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(face->swap(away, flag, index), varune::camp::io_t::refused);
    EXPECT_TRUE(same(inventory(), before)) << "restored exactly";
  }
  EXPECT_EQ(flag, 1);
  // No floor: no free cell around the player.
  varune::stratum::set_floor_size(0, 0);
  // A floor of no size has no cell to offer, so the refusal comes from the search for a place and
  // not from the item. TearDown restores the real size.
  EXPECT_FALSE(face->can_put_down(0));
  EXPECT_EQ(face->put_down(0, flag), varune::camp::io_t::refused);
  EXPECT_TRUE(same(inventory(), before));
  EXPECT_EQ(flag, 1);
}


TEST_F(BattleIo, PutDownLaysTheWholeSlotOnAFreeCell) {
  // Putting an item down needs real ground to search. The map gives a room of 4 by 3 cells inside
  // walls, and the player at (2, 2) has free cells around him.
  system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
  ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                     testsupport::ascii_floor({"######", "#1111#", "#1111#", "#1111#", "######"})));
  put(vu::friend_player, 2, 2);
  item_t worn = slot(kShield, item_t::equipment | item_t::identified, 0);
  worn.set_owner(1);
  inventory() = {slot(kPotion, item_t::identified, 3), worn};
  auto face = io();
  std::uint8_t flag = 1;
  ASSERT_TRUE(face->can_put_down(0));
  // Index 1 is the worn shield, so the operation must take it off before laying it down. The slot
  // disappears as a whole and the potion before it keeps its place.
  EXPECT_EQ(face->put_down(1, flag), varune::camp::io_t::close);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(inventory().size(), 1u);
  EXPECT_EQ(inventory()[0].id, kPotion);
  bool lying = false;
  for (const auto& e : system->lowers.entries)
    if (auto it = std::dynamic_pointer_cast<vu::litem_t>(e.object); it && it->item.id == kShield)
      lying = it->item.owner() == 0;
  EXPECT_TRUE(lying) << "taken off, then laid down";
  const auto sounds = calls({"sound"});
  ASSERT_FALSE(sounds.empty());
  EXPECT_NE(sounds.back().find("sb050"), std::string::npos) << sounds.back();
  EXPECT_EQ(count_calls("set_footer_hp"), 1u) << "the worn item's removal refreshes the hit points";
}


TEST_F(BattleIo, ThrowsTakeOneUnitOffTheStack) {
  system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
  ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                     testsupport::ascii_floor({"######", "#1111#", "#1111#", "#1111#", "######"})));
  put(vu::friend_player, 2, 2);
  rec->blocking_node()->push(rec->make_wait_time(1000.0));  // the step's presentation plays
  // Collects the counts of the potions on the player's cell, sorted, since the order of the floor
  // list is not what is being tested. A thrown piece still lies there when the test looks, because
  // the turn step of the fixture records the action.
  const auto lying_at_feet = [&] {
    std::vector<std::int32_t> counts;
    for (const auto& e : system->lowers.entries)
      if (auto it = std::dynamic_pointer_cast<vu::litem_t>(e.object))
        if (it->has_lt_t::cell_x == 2 && it->has_lt_t::cell_z == 2 && it->item.id == kPotion)
          counts.push_back(it->item.count);
    std::sort(counts.begin(), counts.end());
    return counts;
  };
  // From the inventory: one of two leaves the slot.
  inventory() = {slot(kPotion, item_t::identified, 2)};
  auto face = io();
  EXPECT_EQ(face->throw_item(0, step, 0), varune::camp::io_t::to_battle);
  // The stack of two is split: one piece stays in the slot and the other becomes a floor object of
  // its own, which the action then uses.
  ASSERT_EQ(inventory().size(), 1u);
  EXPECT_EQ(inventory()[0].count, 1);
  EXPECT_EQ(lying_at_feet(), std::vector<std::int32_t>{1});
  EXPECT_EQ(ports.turn_step->action_contexts.size(), 1u);
  // From a floor stack of 3: a stack of 2 stays, a separate object of 1 is
  // thrown.
  std::vector<varune::gameid::UNIT_ID> ids;
  // The ids are gathered first because removing objects while walking over the entries would
  // disturb the walk.
  for (const auto& e : system->lowers.entries) ids.push_back(e.object->id);
  for (const auto id : ids) system->lowers.remove_object(id);
  system->lowers.bump_version();
  item_t stack = slot(kPotion, item_t::identified, 3);
  auto pile = floor.add_item(0x310, 2, 2, stack);
  pile->item = stack;
  system->lowers.add(pile);
  std::uint8_t flag = 1;
  EXPECT_EQ(face->throw_floor(pile, flag, step, 0), varune::camp::io_t::to_battle);
  EXPECT_EQ(pile->item.count, 2);
  // The pile of three becomes a pile of two and a single piece, 2 + 1 = 3, so nothing is lost or
  // doubled. Sorting puts the single one first.
  EXPECT_EQ(lying_at_feet(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(ports.turn_step->action_contexts.size(), 2u);
  // A code without a skill splits nothing.
  EXPECT_EQ(face->throw_floor(pile, flag, step, 3), varune::camp::io_t::refused);
  EXPECT_EQ(pile->item.count, 2);
}

// The appraise list's use: the operand is identified (every slot of its
// id); on the configuration-76 roll every unidentified slot too, and the
// request presents motion 0x23000009 from a copy of its record. The
// item-set lines come out when the request is shown.
TEST_F(BattleIo, AppraisalPreludeIdentifiesByTheRoll) {
  put(vu::friend_player, 3, 3);
  // A snapshot of one request, taken while it is handed to the turn. The request is passed by
  // reference during the call, so what the checks need is copied out at that moment.
  struct seen_t {
    std::int32_t presented = 0;
    std::size_t rows = 0;
    std::vector<std::string> lines;
  };
  std::vector<seen_t> seen;
  ports.turn_step->on_action_context = [&](vl::skill_use_t& use) {
    seen_t s;
    s.presented = use.motion_row ? use.motion_row->i32(8) : 0;
    s.rows = use.rows.size();
    // The hook is called by hand, since the item lines do not exist until the request is shown.
    // From the resulting list the log lines alone are kept, in their order.
    vl::suborder_list_t list;
    if (use.order_hook) use.order_hook(list);
    for (const auto& part : list)
      if (const auto* line = dynamic_cast<const vb::act::show_log_t<4>*>(part.get())) s.lines.push_back(line->text.str());
    seen.push_back(std::move(s));
  };
  struct case_t {
    double chance;
    bool all;
  };
  for (const case_t c : {case_t{1.0, true}, case_t{0.0, false}}) {
    SCOPED_TRACE(c.chance);
    // A chance of 1.0 or 0.0 settles the roll beforehand, so both outcomes are tested without
    // depending on the random source.
    set_real(76, c.chance);
    inventory() = {slot(kAppraiser, item_t::identified, 2), slot(kStone, item_t::unidentified, 1),
                   slot(kShield, item_t::equipment | item_t::unidentified, 0), slot(kOdd, 0, 1),
                   slot(kStone, item_t::unidentified, 1)};
    // The operand is copied, so the use changes the slots without changing the item it was asked
    // about. It is the stone of slot 1, whose id appears again in slot 4.
    const item_t target = inventory()[1];
    seen.clear();
    auto face = io();
    EXPECT_EQ(face->use(0, step, nullptr, &target), varune::camp::io_t::to_battle);
    ASSERT_EQ(seen.size(), 1u) << "handed to the player's turn";
    EXPECT_TRUE(item_t::is_identified(inventory()[1])) << "the operand";
    EXPECT_TRUE(item_t::is_identified(inventory()[4])) << "every slot of the operand's id";
    EXPECT_EQ(item_t::is_identified(inventory()[2]), c.all);
    EXPECT_EQ(item_t::is_identified(inventory()[3]), c.all);
    EXPECT_EQ(seen[0].presented, c.all ? 0x23000009 : 0);
    EXPECT_EQ(seen[0].rows, c.all ? 1u : 0u);
    const auto appraised = std::count_if(seen[0].lines.begin(), seen[0].lines.end(), [](const std::string& l) {
      return l.find("appraised") != std::string::npos;
    });
    // The two stones share one line because they are one kind. With the roll won, the shield and
    // the odd item add a line each: 1 + 2 = 3.
    EXPECT_EQ(appraised, c.all ? 3 : 1) << "the operand, then the shield and the odd item";
    EXPECT_EQ(std::count(seen[0].lines.begin(), seen[0].lines.end(), "all known"), c.all ? 1 : 0);
  }
  // The extra list's use hands both operands: one pair line, no roll.
  set_real(76, 1.0);
  inventory() = {slot(kPolisher, item_t::identified, 1), slot(kStone, item_t::unidentified, 1)};
  // Both operands refer to the stone in slot 1, one as a copy and one as the slot itself, so the
  // pair line can name two items. The stone stays unidentified, since this use does not appraise.
  const item_t copy = inventory()[1];
  seen.clear();
  EXPECT_EQ(io()->use(0, step, &copy, &inventory()[1]), varune::camp::io_t::to_battle);
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].lines.size(), 1u);
  EXPECT_NE(seen[0].lines[0].find("polished with"), std::string::npos) << seen[0].lines[0];
  EXPECT_EQ(seen[0].presented, 0);
  EXPECT_FALSE(item_t::is_identified(inventory()[1]));
}

// Operation 47: the battle's registered objects as they stood when asked,
// listed while a menu holds the snapshot; nothing without registered
// objects.
TEST_F(BattleIo, DecisionGuardSnapshotsTheRegisteredObjects) {
  auto face = io();
  EXPECT_EQ(face->decision_guard(), nullptr) << "nothing registered";
  auto hero = put(vu::friend_player, 3, 3);
  auto imp = put(vu::foe_class1, 5, 5);
  // The keys put the hero before the imp, while the registration below goes the other way round.
  // The expected order of ids therefore shows that the registry sorts by key.
  hero->order_key = {1, 0};
  imp->order_key = {2, 0};
  system->register_in_turn_order(imp);
  system->register_in_turn_order(hero);
  std::shared_ptr<void> guard = face->decision_guard();
  ASSERT_NE(guard, nullptr);
  const auto held = vb::held_units_snapshots();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(static_cast<const void*>(held[0].get()), guard.get());
  std::vector<std::int32_t> ids;
  for (const auto& [key, object] : held[0]->entries) ids.push_back(object.lock() ? object.lock()->id : -1);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{hero->id, imp->id})) << "in key order";
  // Emptying the live registry shows that the snapshot has its own entries. Inside them the units
  // are weak references, so a unit that dies later would show as gone.
  system->turn_order.clear();
  EXPECT_EQ(held[0]->entries.size(), 2u) << "a copy";
  std::shared_ptr<void> second = face->decision_guard();
  EXPECT_EQ(second, nullptr) << "the registry is empty now";
  guard.reset();
  // The vector called held still owns the snapshot, which is why one is listed even after the
  // guard is released.
  EXPECT_EQ(vb::held_units_snapshots().size(), 1u) << "the list does not keep it";
}

// use_entry on the player's first cached passive: the walk step runs it at
// once, no request is built, the shared input is swallowed; 6. Another own
// skill goes through the request.
TEST_F(BattleIo, TheFirstCachedPassiveRunsTheWalkStep) {
  // Both rows are of kind 94 and differ in the skill they name. The order matters: the first one
  // given to the player is his automatic action, and the second is an ordinary own skill for
  // comparison.
  passive_rows({testsupport::passive_row(1, 94, kAutoSkill), testsupport::passive_row(1, 94, kOwnSkill)});
  auto player = put(vu::friend_player, 3, 3);
  for (const auto& row : varune::info::passive_table().rows()) give(*player, row);
  rec->blocking_node()->push(rec->make_wait_time(1000.0));  // the step's presentation plays
  auto face = io();
  const auto* first = varune::info::skill_table().find(kAutoSkill);
  const auto* other = varune::info::skill_table().find(kOwnSkill);
  ASSERT_TRUE(first && other);
  scene->swallow_shared = false;
  EXPECT_EQ(face->use_entry(first, frame), varune::camp::io_t::to_battle);
  // An automatic action bypasses the request, so no context is recorded; the port log shows the
  // automatic step in its place.
  EXPECT_TRUE(ports.turn_step->action_contexts.empty()) << "no request";
  EXPECT_EQ(scene->last_step_kind, 3) << "the walk step";
  EXPECT_TRUE(scene->swallow_shared);
  EXPECT_NE(ports.dump().find("run_unit_step_auto"), std::string::npos);
  // A fresh frame is needed because the first use has already taken the input of the old one.
  frame = testsupport::fake_input_t::ready_frame();
  EXPECT_EQ(face->use_entry(other, frame), varune::camp::io_t::to_battle);
  ASSERT_EQ(ports.turn_step->action_contexts.size(), 1u);
  EXPECT_EQ(ports.turn_step->action_contexts[0].substr(0, std::to_string(kOwnSkill).size()), std::to_string(kOwnSkill));
  EXPECT_EQ(scene->last_step_kind, 4);
}

// Operation 3 is true while no presentation wait of the battle is live;
// operation 6 is false only while the autosave is off and system flag 1
// is not set; operation 7 reads the battle's caption value. A menu that
// outlives the battle gets the camp's answers.
TEST_F(BattleIo, PresentationWaitsMenuBlockAndTheCaptionValueOfTheLiveBattle) {
  auto face = io();
  // The rows cover the four combinations of the two switches. The menu is refused in one of them,
  // with the autosave off and the save permission missing.
  struct block_t {
    bool autosave_off;
    bool flag_1;
    bool allowed;
  };
  // Flag 1 is the camp port's save permission.
  for (const block_t& b : {block_t{false, false, true}, block_t{false, true, true}, block_t{true, true, true},
                           block_t{true, false, false}}) {
    SCOPED_TRACE(std::to_string(b.autosave_off) + " " + std::to_string(b.flag_1));
    system->autosave_off = b.autosave_off;
    ports.camp->save_allowed_answer = b.flag_1;
    EXPECT_EQ(face->menu_allowed(), b.allowed);
  }
  ports.camp->save_allowed_answer = false;
  EXPECT_TRUE(face->details_shown());
  auto pending = std::make_shared<int>(0);
  auto done = std::make_shared<int>(0);
  // The list keeps weak references to both waits. Ending the first changes nothing, because one
  // live wait is enough to hold the details back.
  system->presentation_waits = {done, pending};
  done.reset();
  EXPECT_FALSE(face->details_shown()) << "one live wait";
  pending.reset();
  EXPECT_TRUE(face->details_shown()) << "every wait has ended";
  EXPECT_EQ(face->battle_caption_id(), 0) << "none";
  system->caption_value = 12;
  EXPECT_EQ(face->battle_caption_id(), 12);
  // This wait stays alive on purpose of the check: with the battle gone the answer is true all the
  // same, so it does not come from the list any more.
  auto kept = std::make_shared<int>(0);
  system->presentation_waits = {kept};
  scene->suicide();
  scene.reset();
  world.units.clear();
  system.reset();
  EXPECT_TRUE(face->details_shown()) << "no battle: the camp's answer";
  EXPECT_EQ(face->battle_caption_id(), 0);
}

// The automatic action (an own skill that is the first kind-94 passive) is
// gated as the walk command gates it: the player may act. Other entries
// take the entry test.
TEST_F(BattleIo, CanUseEntryGatesTheAutomaticActionByTheActTest) {
  // The masks have no bit in common, so either seal can be tested without touching the other gate.
  constexpr std::int32_t kNoAct = 0x02;        // seal: the unit may not act
  constexpr std::int32_t kNoSkills = 0x0F38;   // seal: every skill class
  passive_rows({testsupport::passive_row(1, 94, kAutoSkill), testsupport::passive_row(1, 94, kOwnSkill),
                testsupport::passive_row(1, 25, kNoAct), testsupport::passive_row(1, 25, kNoSkills)});
  const auto& table = varune::info::passive_table().rows();
  ASSERT_EQ(table.size(), 4u);
  auto player = put(vu::friend_player, 3, 3);
  auto face = io();
  const auto* automatic = varune::info::skill_table().find(kAutoSkill);
  const auto* other = varune::info::skill_table().find(kOwnSkill);
  ASSERT_TRUE(automatic && other);
  struct case_t {
    const char* what;
    std::int32_t seal;  // -1: none
    bool automatic;
    bool other;
  };
  // The results cross over. The seal on acting stops the automatic action but not the other skill,
  // and the seal on skills does the opposite, which shows that the two entries pass through
  // different tests.
  for (const case_t& c : {case_t{"free", -1, true, true}, case_t{"may not act", kNoAct, false, true},
                          case_t{"skills sealed", kNoSkills, true, false}}) {
    SCOPED_TRACE(c.what);
    player->passives.clear();
    give(*player, table[0]);
    give(*player, table[1]);
    if (c.seal == kNoAct) give(*player, table[2]);
    if (c.seal == kNoSkills) give(*player, table[3]);
    EXPECT_EQ(face->can_use_entry(automatic), c.automatic);
    EXPECT_EQ(face->can_use_entry(other), c.other);
  }
  // Without the kind-94 passive the same skill takes the entry test.
  player->passives.clear();
  // The same skill was allowed under this seal in the loop above. Without the kind-94 passive it
  // is no longer the automatic action, so the seal on skills now stops it.
  give(*player, table[3]);
  EXPECT_FALSE(face->can_use_entry(automatic));
}

// Menus during a battle: the shortcut menu and the number-key facility are
// made over the battle's interface; an item use asked through it runs at
// once as the player's turn, and when the menus close the scene waits for
// that turn's presentation.
TEST_F(BattleIo, AShortcutMenuItemUseRunsAsThePlayersTurnAndTheSceneWaits) {
  put(vu::friend_player, 3, 3);
  // The recorded turn step shows nothing by itself, so the test hangs a five-second wait where a
  // real presentation would play. The scene has this to wait for once the menu is closed.
  ports.turn_step->on_action_context = [&](varune::battle::logic::skill_use_t&) {
    rec->blocking_node()->push(rec->make_wait_time(5.0));  // the turn's presentation
  };
  varune::data::KEYCFG keys = varune::data::default_key_config();
  scene->key_config = &keys;
  testsupport::fake_input_t input;
  // Both ways into the shortcut facility start at position 0 and differ in the kind they ask for:
  // 1 from the menu key and 10 from the number key.
  struct case_t {
    const char* how;
    int code;
    const char* request;
  };
  for (const case_t& c : {case_t{"menu key", sys::DIK_ESCAPE, "kind=1 position=0 io=battle"},
                          case_t{"number key 1", sys::DIK_1, "kind=10 position=0 io=battle"}}) {
    SCOPED_TRACE(c.how);
    inventory() = {slot(kPotion, item_t::identified, 2)};
    ports.log.clear();
    ports.turn_step->action_contexts.clear();
    // Leftovers of the previous pass would make the scene wait or repeat its last step kind, so
    // they are cleared before the next key is pressed.
    scene->wait_list.clear();
    scene->last_step_kind = 0;
    frame = testsupport::fake_input_t::ready_frame();
    scene->in_control = true;
    input.key(c.code, true);
    // The input is stepped after the press and again after the release, so the scene sees the key
    // as newly pressed in this pass and the next pass starts with it up.
    input.step();
    scene->on_input(frame);
    input.key(c.code, false);
    input.step();
    std::vector<std::string> asked;
    for (const auto& e : ports.log)
      if (e.operation == "camp_port::make_shortcut_facility") asked.push_back(e.args);
    EXPECT_EQ(asked, std::vector<std::string>{c.request});
    // The cast shows that the facility was given the battle's interface and not the camp's, and it
    // provides the object through which the menu makes its request.
    auto* face = dynamic_cast<vb::io_t*>(ports.camp->shortcut_io.get());
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(scene->is_waiting()) << "the menu is a screen of the scene";
    EXPECT_TRUE(ports.turn_step->action_contexts.empty());
    // The menu asks for the use: the action step runs before any further
    // frame of the scene.
    EXPECT_EQ(face->use_on_item(5, 0, step), varune::camp::io_t::to_battle);
    ASSERT_EQ(ports.turn_step->action_contexts.size(), 1u);
    EXPECT_EQ(ports.turn_step->action_contexts[0].substr(0, std::to_string(0x10000034).size()),
              std::to_string(0x10000034));
    EXPECT_EQ(scene->last_step_kind, 4) << "the player's action";
    // The menus close on 6; the scene then waits for the presentation.
    ports.camp->shortcut_node.reset();
    ports.camp->shortcut_io.reset();
    EXPECT_TRUE(scene->is_waiting());
    rec->drive(10.0);
    // The first wait ended with the menu's node, yet the scene kept waiting for the five seconds
    // of the turn. Driving ten seconds passes that, and control returns.
    EXPECT_FALSE(scene->is_waiting());
  }
}

// --- previews ---

using varune::stratum::int_point_t;
using cells_t = std::vector<int_point_t>;

// Writes cells as "x,y" with spaces between them and keeps their order, so a comparison checks the
// sorting as well as the set.
std::string text_of(const cells_t& cells) {
  std::string t;
  for (const auto& c : cells) t += (t.empty() ? "" : " ") + std::to_string(c.x) + "," + std::to_string(c.y);
  return t;
}

// Replaces the bare floor size of the base fixture by real ground: 10 by 10 cells with a wall
// around an 8 by 8 room, so open cells run from 1 to 8 in both directions. Previews need it to
// drop closed cells and to own the overlays they show.
class BattlePreview : public BattleIo {
 protected:
  void SetUp() override {
    BattleIo::SetUp();
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                       testsupport::ascii_floor({"##########", "#11111111#", "#11111111#",
                                                                 "#11111111#", "#11111111#", "#11111111#",
                                                                 "#11111111#", "#11111111#", "#11111111#",
                                                                 "##########"})));
  }
  varune::stratum::implement_t& ground() { return *system->stratum->get(); }
  varune::info::unitinf_t race{};  // a valet's row, alive as long as the battle
  // Converts points to sorted cell numbers. The tests fetch an overlay by its list of cells and
  // compare pointers, so the list must be in the same order as the preview's own.
  std::vector<varune::stratum::grid_no> numbers(const cells_t& cells) {
    std::vector<varune::stratum::grid_no> out;
    for (const auto& c : cells) out.push_back(ground().cell_of(c));
    std::sort(out.begin(), out.end());
    return out;
  }
  // Sets size and area together. The area excludes its far corner, so a unit of size 2 at (6, 6)
  // covers 6 and 7 and ends at 8.
  std::shared_ptr<testsupport::unit_double_t> put_sized(std::uint32_t type, std::int32_t x, std::int32_t y,
                                                        std::int32_t size) {
    auto u = put(type, x, y);
    u->size = size;
    u->has_area_t::area = {x, y, x + size, y + size};
    return u;
  }
  // Builds a skill row with its two range ids at bytes 12 and 16. The pairs set single bytes by
  // offset, and the tests use 82, 83 and 84 to vary whom the entry reaches.
  static skillinf_t entry(std::int32_t first, std::int32_t second, std::initializer_list<std::pair<int, int>> bytes) {
    skillinf_t r = skill(0x10000099, 0, bytes);
    varune::fld_detail::store_i32(r.bytes + 12, first);
    varune::fld_detail::store_i32(r.bytes + 16, second);
    return r;
  }
};

TEST(BattlePreviewArc, ReachHeightAndTimeByFacingAndLength) {
  // The rows fit one calculation. A short throw takes 0.9 off the range and a long one 0.15, then
  // the facing applies. Facing down with range 5, the short throw gives 4.1 and is cut to 3.75,
  // and the long one gives 4.85 x 1.2 = 5.82. Facing up, range 3 gives 2.1, under the cap of 4.
  struct row_t {
    std::int32_t facing;
    float m;
    std::int32_t range;
    float reach;
    float height;
  };
  const row_t rows[] = {
      {4, 0.5f, 5, 3.75f, 3.75f},  // short, facing down: capped at 3.75
      {4, 2.0f, 5, 5.82f, 7.5f},   // long, facing down: 4.85 x 1.2
      {0, 0.5f, 5, 4.0f, 3.75f},   // short, facing up: capped at 4
      {0, 2.0f, 5, 3.88f, 7.5f},   // long, facing up: 4.85 x 0.8
      {1, 0.5f, 3, 2.1f, 3.75f},   // under the cap
      {7, 0.5f, 9, 4.0f, 3.75f},   //
      {3, 0.5f, 9, 3.75f, 3.75f},  //
      {5, -0.5f, 9, 3.75f, 3.75f}, // |m| below 1 is short
      {2, 0.5f, 9, 8.1f, 3.75f},   // sideways: unchanged
      {6, 3.0f, 9, 8.85f, 7.5f},   //
  };
  for (const row_t& r : rows) {
    const vb::throw_arc_t arc = vb::throw_arc(r.facing, r.m, r.range);
    EXPECT_NEAR(arc.reach, r.reach, 1e-5) << "facing " << r.facing << " m " << r.m;
    EXPECT_FLOAT_EQ(arc.height, r.height) << "facing " << r.facing << " m " << r.m;
    EXPECT_FLOAT_EQ(arc.start, 0.35f);
  }
  // The time is the parameter raised to the power 0.8333333, about 1.78 for 2, and at least 0.01.
  // Zero falls below that, and a negative base with a fractional exponent has no real result, so
  // both end at the minimum.
  EXPECT_NEAR(vb::throw_arc(2, 2.0f, 5).time, std::pow(2.0, 0.8333333), 1e-9);
  // Below the floor, and where the power has no real value.
  EXPECT_DOUBLE_EQ(vb::throw_arc(2, 0.0f, 5).time, 0.01);
  EXPECT_DOUBLE_EQ(vb::throw_arc(2, -2.0f, 5).time, 0.01) << "a negative parameter: NaN becomes the floor";
}

TEST_F(BattlePreview, WithoutAPlayerNothingIsMarked) {
  auto face = io();
  const skillinf_t e = entry(0, 0, {});
  EXPECT_EQ(face->mark_player_cell(), nullptr);
  // Both modes are asked, because a throw has an arc to build besides its markers, and neither
  // part may be started without a player to measure from.
  const vb::preview_t used = face->preview(&e, nullptr, false);
  const vb::preview_t thrown = face->preview(&e, nullptr, true);
  EXPECT_EQ(used.markers, nullptr);
  EXPECT_EQ(thrown.markers, nullptr);
  EXPECT_EQ(thrown.arc, nullptr);
  EXPECT_FALSE(used.below || thrown.below);
  EXPECT_EQ(face->preview_use(&e, 0).handle, nullptr) << "operation 26";
  EXPECT_EQ(face->preview_throw(&e, nullptr).handle, nullptr) << "operation 27";
  EXPECT_EQ(count_calls("flight_marker"), 0u);
}

TEST_F(BattlePreview, PlayerCellAndTheFourMarkersInOrder) {
  put(vu::friend_player, 4, 3);
  put(0x100, 4, 4);  // a foe in front of him
  auto face = io();
  const std::shared_ptr<void> mine = face->mark_player_cell();
  ASSERT_NE(mine, nullptr);
  // The ground shares its overlays: asking for the same cells in the same colour returns the
  // object that already exists. Equal pointers therefore prove both the cells and the colour,
  // provided the first handle is still held.
  EXPECT_EQ(mine.get(), ground().overlays().cell_outlines({ground().cell_of({4, 3})}, 0xFFFFFF00).get());

  const skillinf_t e = entry(0, 0, {});
  const vb::preview_t p = face->preview(&e, nullptr, false);
  ASSERT_NE(p.markers, nullptr);
  // Gives the cells without making markers, from the same inputs as the preview above. The test
  // can then rebuild the expected overlays and needs no list of its own.
  const vb::preview_cells_t cells = face->preview_cells(&e, nullptr, false);
  auto& ov = ground().overlays();
  EXPECT_EQ((*p.markers)[0].get(), ov.grid_lines(nullptr, false).get()) << "the shared overlay";
  EXPECT_EQ((*p.markers)[1].get(), ov.cell_outlines(numbers(cells.reach), 0xFFFF8000).get()) << "reach";
  EXPECT_EQ((*p.markers)[2].get(), ov.cell_outlines(numbers(cells.targets), 0xFFFFFF00).get()) << "targets";
  EXPECT_EQ((*p.markers)[3].get(), ov.cell_boxes(numbers(cells.units)).get()) << "unit cells";
  EXPECT_EQ(p.arc, nullptr) << "no arc for a use";
  // Operation 26 holds the same markers for the menu.
  const varune::data::io_t::preview_record_t held = face->preview_use(&e, 0);
  ASSERT_NE(held.handle, nullptr);
  // The record hides its type behind a void handle. It holds a whole preview, so the cast leads
  // back to the four markers, which are the shared ones and not new copies.
  const auto* whole = static_cast<const vb::preview_t*>(held.handle.get());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ((*whole->markers)[i].get(), (*p.markers)[i].get()) << i;
}

// The target rectangles of a whole-floor use: each cell once, sorted.
TEST_F(BattlePreview, OverlappingTargetsGiveEachCellOnce) {
  auto player = put(vu::friend_player, 1, 1);
  // The two units cover 3 to 4 and 4 to 5 in both directions and overlap at (4, 4). Four cells and
  // four cells with one in common make the seven expected, ordered by row and then by column.
  auto a = put_sized(0x100, 3, 3, 2);
  auto b = put_sized(0x100, 4, 4, 2);
  vl::reach_t reach;
  reach.groups.push_back({{}, {a}});
  reach.groups.push_back({{}, {b}});
  for (const int bytes83 : {0x00, 0x08}) {
    const skillinf_t e = entry(0x220000F0, 0x220000F0, {{83, bytes83}});
    const vb::preview_cells_t c = vb::preview_cells_of(*system, *player, e, reach, false, nullptr);
    EXPECT_EQ(text_of(c.targets), "3,3 4,3 3,4 4,4 5,4 4,5 5,5") << "byte 83 = " << bytes83;
    EXPECT_TRUE(c.reach.empty());
  }
}

// A throw lands on the target cell nearest the player; on a tie the target
// met first wins. Closed cells leave the reach; the reach keeps no target
// cell.
TEST_F(BattlePreview, LandingCellTieKeepsTheFirst) {
  // The two foes are two cells to the left and two to the right, so the distance cannot decide and
  // the order of the targets does.
  auto player = put(vu::friend_player, 5, 3);
  auto left = put(0x100, 3, 3);
  auto right = put(0x100, 7, 3);
  const cells_t group = {{0, 3}, {3, 3}, {4, 3}, {6, 3}, {7, 3}};  // (0, 3) is a wall
  const skillinf_t e = entry(0, 0, {});
  struct row_t {
    std::vector<std::shared_ptr<testsupport::unit_double_t>> order;
    const char* landing;
    const char* reach;
  };
  // The landing cell leaves the reach and the wall at (0, 3) drops out. With the left foe first,
  // (3, 3) is the landing and 4, 6 and 7 remain; in the other order (7, 3) is. The unit cells are
  // the same in both rows.
  const row_t rows[] = {{{left, right}, "3,3", "4,3 6,3 7,3"}, {{right, left}, "7,3", "3,3 4,3 6,3"}};
  for (const row_t& r : rows) {
    vl::reach_t reach;
    reach.groups.push_back({group, {r.order[0], r.order[1]}});
    const vb::preview_cells_t c = vb::preview_cells_of(*system, *player, e, reach, true, nullptr);
    EXPECT_EQ(text_of(c.targets), r.landing);
    EXPECT_EQ(text_of(c.reach), r.reach);
    EXPECT_EQ(text_of(c.units), "3,3 7,3");
    EXPECT_FALSE(c.below);
  }
  // Foes-only entries mark no unit cells.
  vl::reach_t reach;
  reach.groups.push_back({group, {left}});
  EXPECT_TRUE(vb::preview_cells_of(*system, *player, entry(0, 0, {{82, 0x20}}), reach, true, nullptr).units.empty());
}

TEST_F(BattlePreview, BelowMeansMoreThanOneRowUnderThePlayer) {
  auto player = put(vu::friend_player, 5, 3);
  const skillinf_t e = entry(0, 0, {});
  // The player is in row 3. Row 4 is one below and does not count yet; row 5 is two below and
  // does. Row 2, above him, does not count.
  for (const auto& [y, below] : std::vector<std::pair<std::int32_t, bool>>{{2, false}, {4, false}, {5, true}, {8, true}}) {
    vl::reach_t reach;
    reach.groups.push_back({{{5, y}}, {}});
    EXPECT_EQ(vb::preview_cells_of(*system, *player, e, reach, false, nullptr).below, below) << "row " << y;
  }
}

TEST_F(BattlePreview, ParkedUnitsGoBackToTheirExactCells) {
  auto player = put(vu::friend_player, 1, 1);
  give(*player, passive_of_kind(29));  // blind: the zone is in use
  // A unit of size 2 is used because its far corner can go wrong separately: restoring the near
  // corner alone would leave a shape of another size.
  auto far = put_sized(0x100, 6, 6, 2);
  auto ally = put_sized(vu::friend_valet, 7, 1, 1);
  auto face = io();
  // The preview moves units aside while it computes the reach and must put them back, whether the
  // entry is for foes alone (0x20) or not. The handles are made and dropped in every pass, so an
  // error in the first pass would show in the second.
  for (const int bytes : {0x20, 0x00}) {
    const skillinf_t e = entry(0, 0, {{82, bytes}, {83, 0x08}});
    const vb::preview_t p = face->preview(&e, nullptr, false);
    EXPECT_NE(p.markers, nullptr);
    EXPECT_EQ(far->has_area_t::area.x0, 6);
    EXPECT_EQ(far->has_area_t::area.y0, 6);
    EXPECT_EQ(far->has_area_t::area.x1, 8) << "the far corner";
    EXPECT_EQ(far->has_area_t::area.y1, 8);
    EXPECT_EQ(ally->has_area_t::area.x0, 7);
    EXPECT_EQ(ally->has_area_t::area.x1, 8);
  }
}

TEST_F(BattlePreview, ThrowOfAThrowKindAddsTheArcAndMarksBelowFacingDown) {
  put(vu::friend_player, 4, 3);  // facing 4
  skillinf_t e = entry(0, 0, {});
  // Byte 28 holds the kind, byte 32 the range of 5 and byte 52 the arc parameter of 0.5. Facing
  // down, these are the values of the first row in the arc test, with a reach of 3.75.
  varune::fld_detail::store_i32(e.bytes + 28, 1);
  varune::fld_detail::store_i32(e.bytes + 32, 5);
  varune::fld_detail::store_f32(e.bytes + 52, 0.5f);
  auto face = io();
  const vb::preview_t p = face->preview(&e, nullptr, true);
  EXPECT_NE(p.arc, nullptr);
  EXPECT_TRUE(p.below);
  // The figures below can be checked by hand. The arc runs from 0.35 to 3.75 cells, which is 3.4
  // cells, and 3.25 down to -13.75 is 17 units, so a cell measures 5 units. The time is 0.5 to the
  // power 0.8333333, about 0.561.
  ASSERT_EQ(count_calls("flight_marker"), 1u);
  // From 0.35 of a cell below the player to 3.75 cells below him (a short
  // throw of range 5 facing down), in floor coordinates.
  EXPECT_EQ(calls({"flight_marker"}),
            std::vector<std::string>{"flight_marker(x0=-5 y0=3.25000048 x1=-5 y1=-13.75 height=3.75 constant=3.75 "
                                     "time=0.56123103712187672)"});
  // A use of the same entry draws no arc.
  EXPECT_EQ(face->preview(&e, nullptr, false).arc, nullptr);
  EXPECT_EQ(count_calls("flight_marker"), 1u);
}

// The two throw tests over the player's plain reach (facing down): a
// companion in the way blocks the throw; any unit reached makes it reach.
TEST_F(BattlePreview, ThrowTestsReadThePlainReach) {
  // The player's plain attack strikes the eight cells around him.
  const std::vector<std::uint8_t> ranges =
      ruletest::pack("{\"570425585\": {\"1\": [0, [0, -1, 1, -1, 1, 0, 1, 1, 0, 1, -1, 1, -1, 0, -1, -1]]}}");
  // The key of the table is the range id in decimal: 570425585 is 0x220000F1, the id that the
  // attack entry below refers to.
  write_data("btRange.dat", std::string(ranges.begin(), ranges.end()));
  // Drops the ranges read earlier, so the next lookup reads the file just written.
  vl::drop_range_table();
  skillinf_t attack = entry(0x220000F1, 0, {{84, 0x30}});
  auto player = put(vu::friend_player, 4, 3);
  player->basic_skill = std::make_unique<vu::basic_skill_record_t>();
  player->basic_skill->row = &attack;
  inventory() = {slot(kPotion)};
  auto face = io();
  const vl::reach_t reach = vl::plain_reach(*player, player->dir);
  ASSERT_EQ(reach.groups.size(), 1u);
  ASSERT_FALSE(reach.groups[0].cells.empty());
  // Seeing (sight 5 in his room) or blind (then only units touching him
  // count).
  struct row_t {
    std::uint32_t type;  // 0: nobody in front
    bool blind;
    bool at;
    bool far;
  };
  // Seeing, a valet in front blocks the near throw and a foe does not, and either of them makes
  // the far test true. Blind, both answers are those of an empty cell in front: the near throw is
  // allowed and the far one is not.
  const row_t rows[] = {{0, false, true, false},           {0x100, false, true, true},
                        {vu::friend_valet, false, false, true}, {0x100, true, true, false},
                        {vu::friend_valet, true, true, false}};
  for (const row_t& r : rows) {
    player->count_limit_value = {r.blind ? 0 : 5, r.blind};
    std::shared_ptr<testsupport::unit_double_t> other;
    if (r.type != 0) other = put(r.type, 4, 4);
    for (const std::int32_t code : {0, 1}) {
      EXPECT_EQ(face->can_throw_at(0, code), r.at) << "type " << r.type << " blind " << r.blind << " code " << code;
      EXPECT_EQ(face->can_throw_far(0, code), r.far) << "type " << r.type << " blind " << r.blind << " code " << code;
    }
    // The unit is removed from the system, since it would otherwise still be in front of the
    // player in the following row.
    if (other) system->units.erase(other->id);
  }
  EXPECT_FALSE(face->can_throw_at(0, 3)) << "a code without a skill";
  EXPECT_FALSE(face->can_throw_far(0, 3));
  player->basic_skill.reset();  // the row lives in this test only
}

// Group-1 text lists of the caption test.
class caption_texts_t : public varune::data::text_port_t {
 public:
  std::map<std::pair<std::int32_t, std::int32_t>, std::vector<varune::basic_string_t<char>>> lists;
  std::map<std::pair<std::int32_t, std::int32_t>, varune::basic_string_t<char>> singles;
  const varune::basic_string_t<char>& find(std::int32_t group, std::int32_t id) override {
    const auto it = singles.find({group, id});
    return it == singles.end() ? none_ : it->second;
  }
  // Indices start at 1. An unknown list or an index outside it gives the empty member string, so
  // the returned reference stays valid after the call, as it would not with a temporary.
  const varune::basic_string_t<char>& list_item(std::int32_t group, std::int32_t id, std::int32_t index) override {
    const auto it = lists.find({group, id});
    if (it == lists.end() || index < 1 || static_cast<std::size_t>(index) > it->second.size()) return none_;
    return it->second[static_cast<std::size_t>(index - 1)];
  }
  void reset() override {}

 private:
  varune::basic_string_t<char> none_;
};

// The third text while the companion of the id is on the floor and the id
// has a kind-75 row; else the first.
TEST_F(BattlePreview, EntryCaptionPicksTheCompanionText) {
  constexpr std::int32_t kCall = 0x10000077, kPlain = 0x10000078;
  skill_rows({"i32:" + std::to_string(kCall) + " at:28 i32:75", "i32:" + std::to_string(kPlain) + " at:28 i32:3"});
  caption_texts_t texts;
  using text = varune::basic_string_t<char>;
  texts.lists[{1, kCall}] = {text("Call"), text("-"), text("Call back")};
  texts.lists[{1, kPlain}] = {text("Plain"), text("-"), text("Plain back")};
  // The port is global and now points to a local object, so the previous one is kept and put back
  // at the end of the test.
  varune::data::text_port_t* previous = varune::data::set_text_port(&texts);
  put(vu::friend_player, 1, 1);
  auto face = io();
  const skillinf_t call = skill(kCall, 75), plain = skill(kPlain, 3);
  EXPECT_EQ(std::string(face->entry_caption(&call).c_str()), "Call") << "no companion on the floor";
  auto companion = put(vu::friend_valet, 3, 3);
  // The same companion is entered for both skills, so the difference in their captions comes from
  // the kind and not from his presence.
  system->placed_valets[kCall] = companion;
  system->placed_valets[kPlain] = companion;
  EXPECT_EQ(std::string(face->entry_caption(&call).c_str()), "Call back");
  // With the row given, the name follows the companion rule; with the id alone, the first text is
  // used even though he is on the floor.
  EXPECT_EQ(std::string(face->skill_name(kCall, &call).c_str()), "Call back") << "operation 28 with a row";
  EXPECT_EQ(std::string(face->skill_name(kCall, nullptr).c_str()), "Call") << "operation 28 without one";
  EXPECT_EQ(std::string(face->entry_caption(&plain).c_str()), "Plain") << "no kind-75 row";
  // Removing the third text while everything else still asks for it shows the fallback to the
  // first.
  texts.lists[{1, kCall}].pop_back();
  EXPECT_EQ(std::string(face->entry_caption(&call).c_str()), "Call") << "no third text";
  EXPECT_TRUE(face->entry_caption(nullptr).empty());
  varune::data::set_text_port(previous);
}

// A skill of the player's own shows the group-8 text its skill record
// names while the record is not flagged; otherwise the group-1 texts.
TEST_F(BattlePreview, OwnSkillCaptionComesFromThePlayersSkillRecord) {
  constexpr std::int32_t kOwn = 0x10000079, kOther = 0x1000007A;
  caption_texts_t texts;
  using text = varune::basic_string_t<char>;
  texts.lists[{1, kOwn}] = {text("Own")};
  texts.singles[{8, 40}] = text("Not while bound");
  varune::data::text_port_t* previous = varune::data::set_text_port(&texts);
  // The two rows have the same id and differ by the bit in byte 84 that marks an own skill. With
  // the same skill record they give different captions, so the mark decides.
  const skillinf_t own = skill(kOwn, 3, {{84, 0x80}}), other = skill(kOwn, 3);
  varune::info::skill_entry_t own_entry{}, other_entry{};
  own_entry.set(kOwn, 1, 99, 1.0f);
  other_entry.set(kOther, 1, 99, 1.0f);
  auto face = io();
  EXPECT_EQ(std::string(face->entry_caption(&own).c_str()), "Own") << "no player";
  auto player = put(vu::friend_player, 1, 1);
  struct row_t {
    std::vector<varune::info::skill_entry_ref_t> records;
    const skillinf_t* entry;
    const char* caption;
  };
  // A record names its skill entry, a group-8 text id and a flag. Text 40 is the one that exists,
  // so 41 falls back to the group-1 text. The fourth row puts a flagged record of another skill in
  // front, and the search must go past it.
  const row_t rows[] = {
      {{{&own_entry, 40, 0}}, &own, "Not while bound"},
      {{{&own_entry, 40, 1}}, &own, "Own"},                             // flagged
      {{{&own_entry, 41, 0}}, &own, "Own"},                             // no such text
      {{{&other_entry, 7, 1}, {&own_entry, 40, 0}}, &own, "Not while bound"},  // the second record
      {{{&own_entry, 40, 0}}, &other, "Own"},                           // not his own skill
      {{{&other_entry, 40, 0}}, &own, "Own"},                           // no record for it
  };
  for (const row_t& r : rows) {
    player->outer_skill_list.key = 0;
    player->outer_skill_list.list = std::make_unique<vu::unit_skill_list_t>();
    player->outer_skill_list.list->choices = r.records;
    EXPECT_EQ(std::string(face->entry_caption(r.entry).c_str()), r.caption) << "records " << r.records.size();
  }
  // The records point to entries on this test's stack, so the list is dropped before they go.
  player->outer_skill_list.list.reset();
  varune::data::set_text_port(previous);
}

// A regrouping entry (kind 55) marks the valets' new cells as unit cells,
// and as reach cells; the preview leaves the saved positions as they were.
TEST_F(BattlePreview, RegroupingMarksTheValetsNewCells) {
  auto& saved = varune::data::dungeon_store_t::body_for_change(varune::data::dungeon_store()).rows;
  saved.clear();
  // A copy of row 0x100 gets the id 0x111. Saved positions are stored by this id, so the valet
  // must have an id that the test can save under without touching the shared row.
  race = *world.rows.find(0x100);
  varune::fld_detail::store_i32(race.bytes, 0x111);
  auto player = put(vu::friend_player, 4, 3);
  auto valet = world.add_row(&race, vu::friend_valet, 2, 2);
  valet->unit_class = vu::unit_class_t::valet;
  system->units[valet->id] = valet;
  system->enter_turn_order(valet);
  auto face = io();
  skillinf_t back = skill(0x10000500, 55);
  varune::fld_detail::store_i32(back.bytes + 32, vl::range_id::marked_cells);
  // The saved position is a cell number, counted along rows of 10: 6 + 6 x 10 = 66, which is the
  // cell (6, 6) expected below.
  saved[0x111] = {6u + 6u * 10u, 2};
  const vb::preview_cells_t cells = face->preview_cells(&back, nullptr, false);
  EXPECT_EQ(text_of(cells.units), "6,6");
  EXPECT_NE(text_of(cells.reach).find("6,6"), std::string::npos) << text_of(cells.reach);
  EXPECT_EQ(valet->has_area_t::area.x0, 2) << "the valet stays where it is";
  EXPECT_EQ(valet->has_area_t::area.y0, 2);
  cells_t regrouped;
  EXPECT_TRUE(vb::regroup_cells(*player, back, regrouped));
  // The vector still holds the cells of the call before. A refusal must empty it as well as answer
  // false, or a caller that ignores the answer would mark old cells.
  EXPECT_FALSE(vb::regroup_cells(*player, skill(0x10000501, 3), regrouped)) << "another kind";
  EXPECT_TRUE(regrouped.empty());

  // A first gathering would keep the positions; a preview keeps nothing.
  saved.clear();
  skillinf_t gather = skill(0x10000502, 55);
  varune::fld_detail::store_i32(gather.bytes + 32, 0x220000F0);
  const vb::preview_t p = face->preview(&gather, nullptr, false);
  ASSERT_NE(p.markers, nullptr);
  // The handle is still alive at this point, so the positions were not merely tidied up with the
  // preview; they were not kept at all.
  EXPECT_TRUE(vl::valet_positions().empty());
  EXPECT_EQ(valet->has_area_t::area.x0, 2);
  saved.clear();
}

// A regrouping back to the saved positions is offered once the valets were
// regrouped and the saved positions cover exactly the party.
TEST_F(BattleIo, RegroupingBackNeedsTheWholePartySaved) {
  put(vu::friend_player, 1, 1);
  auto face = io();
  // The three rows have the same id and differ in kind and range. The test of the saved party
  // applies just to the combination of kind 55 with 0x220000FB, and the other two must pass
  // whatever is saved.
  skillinf_t back = skill(0x10000500, 55);
  varune::fld_detail::store_i32(back.bytes + 32, 0x220000FB);
  skillinf_t gather = skill(0x10000500, 55);
  varune::fld_detail::store_i32(gather.bytes + 32, 0x220000F0);
  skillinf_t other_kind = skill(0x10000500, 3);
  varune::fld_detail::store_i32(other_kind.bytes + 32, 0x220000FB);
  auto& record = varune::data::dungeon_store_t::body_for_change(varune::data::dungeon_store());
  auto& party = varune::data::keyed_section_t::entries_b(varune::data::game_record().avalet);
  struct row_t {
    std::uint8_t regrouped;
    std::set<std::int32_t> saved;
    std::set<std::int32_t> party;
    bool usable;
  };
  // The skill is usable when the regrouped mark is set and the two id sets are equal. A comparison
  // of sizes would pass the fifth row wrongly, as both sides have one companion there. Two empty
  // sets count as equal.
  const row_t rows[] = {
      {1, {0x111}, {0x111}, true},         {0, {0x111}, {0x111}, false},  // never regrouped
      {1, {0x111, 0x112}, {0x111}, false},  // a saved companion left the party
      {1, {0x111}, {0x111, 0x112}, false},  // a new companion
      {1, {0x111}, {0x112}, false},         // same count, other keys
      {1, {}, {}, true},
  };
  for (const row_t& r : rows) {
    record.valets_repositioned = r.regrouped;
    record.rows.clear();
    for (const std::int32_t id : r.saved) record.rows[id] = {0u, 0};
    party = varune::data::id_set_t(r.party.begin(), r.party.end());
    EXPECT_EQ(face->can_use_entry(&back), r.usable) << int{r.regrouped} << " " << r.saved.size() << " " << r.party.size();
    EXPECT_TRUE(face->can_use_entry(&gather)) << "a gathering is not tested";
    EXPECT_TRUE(face->can_use_entry(&other_kind)) << "another kind is not tested";
  }
  // Both stores are global records, so the rows, the mark and the party are cleared for the tests
  // that follow.
  record.rows.clear();
  record.valets_repositioned = 0;
  party.clear();
}

// The markers of a preview on the screen: the battle scene's draw list
// holds them while the menu holds the handle.
class PreviewOnScreen : public BattlePreview {
 protected:
  // The order matters. The observer goes first, because it points to an object of the test that
  // has ended. The battle with its markers goes before the device they draw on, and the window
  // after the device. The call log is emptied and the default graphic port returns last.
  void TearDown() override {
    sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
    BattlePreview::TearDown();
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
    if (window) sys::gfx::DestroyRenderWindow(window);
    sys::gfx::TakeCallLog();
    varune::graphic::port() = varune::graphic::default_port();
  }
  // The port is registered and the backend chosen before the device is made. OpenGL needs a window
  // to draw into; with the null backend the window stays null and the calls are just observed.
  void MakeDevice(sys::gfx::Backend backend) {
    RegisterGraphicPort();
    sys::gfx::SelectBackend(backend);
    sys::gfx::ClearFailures();
    sys::gfx::SimulateDeviceState(D3D_OK);
    if (backend == sys::gfx::Backend::OpenGL) {
      window = sys::gfx::CreateRenderWindow("preview test", 1280, 720, false);
      ASSERT_NE(window, nullptr);
    }
    ASSERT_TRUE(D3DApplication::Create(false));
    D3DPRESENT_PARAMETERS present = testsupport::WindowedPresent(D3DFMT_D24S8, window);
    present.BackBufferWidth = 1280;
    present.BackBufferHeight = 720;
    present.Flags = 3;
    present.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(g_d3dApp->QueryAdapter(0, D3DDEVTYPE_HAL), D3D_OK);
    ASSERT_EQ(g_d3dApp->SetDevice(&present, g_d3dApp->deviceType), D3D_OK);
    device = g_d3dApp->device;
    const float eye[3] = {0, 60, -45}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    SetLookAt(eye, at, up);
    SetPerspectiveFov(0.8f, 16.0f / 9.0f, 1.0f, 500.0f);
    // The look-at and the projection take effect through this update, so it has to follow both.
    // The log is emptied afterwards to leave out the calls of the setup.
    UpdateViewMatrices();
    sys::gfx::TakeCallLog();
  }
  // The player at (4, 3) facing down, seeing, with a foe below him; his
  // plain attack reaches the eight cells around him.
  void PutPlayerAndFoe() {
    const std::vector<std::uint8_t> ranges =
        ruletest::pack("{\"570425585\": {\"1\": [0, [0, -1, 1, -1, 1, 0, 1, 1, 0, 1, -1, 1, -1, 0, -1, -1]]}}");
    write_data("btRange.dat", std::string(ranges.begin(), ranges.end()));
    vl::drop_range_table();
    attack = entry(0x220000F1, 0, {{84, 0x30}});
    player = put(vu::friend_player, 4, 3);
    player->count_limit_value = {5, false};
    player->basic_skill = std::make_unique<vu::basic_skill_record_t>();
    // The skill record points into a member of the fixture, not into a table. A test calls
    // ReleasePlayer before it ends, so the player does not keep a record that refers to it.
    player->basic_skill->row = &attack;
    put(0x100, 4, 4);
  }
  vb::preview_t ThrowPreview() { return io()->preview(&throw_entry, nullptr, true); }
  // The scene's draw list as a frame of the battle scene draws it: the
  // prepare pass, then the list in the flat 2-D state.
  void DrawScene() {
    system->draw_with_filter();
    varune::graphic::guard_ptr flat = varune::graphic::flat_draw_state();
    varune::draw_context_t context;
    context.make_guards();
    system->draw_list.draw_all(context);
  }
  void ReleasePlayer() {
    if (player) player->basic_skill.reset();
  }

  HWND window = nullptr;
  IDirect3DDevice9Ex* device = nullptr;
  skillinf_t attack{};
  const skillinf_t throw_entry = entry(0, 0, {});
  std::shared_ptr<testsupport::unit_double_t> player;
};

// Each draw's colour: the most opaque vertex colour (the line edges fade).
struct seen_draws_t {
  std::vector<std::uint32_t> colours;
  static void observe(const sys::gfx::DrawObservation& d, void* self) {
    std::uint32_t best = 0;
    // Reads the colour at byte 16 of every vertex and keeps the one with the highest alpha. The
    // stride is tested because a step of 0 would not advance, and the length because the last
    // vertex may be cut short. Copying the bytes avoids an unaligned read.
    for (std::size_t at = 16; d.stride && at + 4 <= d.vertices.size(); at += d.stride) {
      std::uint32_t c;
      std::memcpy(&c, d.vertices.data() + at, 4);
      if ((c >> 24) > (best >> 24)) best = c;
    }
    static_cast<seen_draws_t*>(self)->colours.push_back(best);
  }
  // Runs of one colour as one entry.
  std::vector<std::string> runs() const {
    // Neighbouring equal colours become one entry, so the test can compare the order of the layers
    // without knowing how many draws a layer takes.
    std::vector<std::string> out;
    char text[16];
    for (const std::uint32_t c : colours) {
      std::snprintf(text, sizeof text, "%08X", c);
      if (out.empty() || out.back() != text) out.push_back(text);
    }
    return out;
  }
};

TEST_F(PreviewOnScreen, TheSceneDrawsTheMarkersWhileTheHandleLives) {
  MakeDevice(sys::gfx::Backend::Null);
  PutPlayerAndFoe();
  const vb::preview_cells_t cells = io()->preview_cells(&throw_entry, nullptr, true);
  // These are the eight cells around (4, 3) without (4, 4), where the foe stands and the throw
  // lands. That leaves seven, the number of reach outlines counted further down.
  EXPECT_EQ(text_of(cells.reach), "3,2 4,2 5,2 3,3 5,3 3,4 5,4");
  EXPECT_EQ(text_of(cells.targets), "4,4");
  EXPECT_EQ(text_of(cells.units), "4,4");
  // A menu holds the record of its interface's operation 27.
  std::shared_ptr<varune::data::io_t> menu_io = io();
  varune::data::io_t::preview_record_t p = menu_io->preview_throw(&throw_entry, nullptr);
  ASSERT_NE(p.handle, nullptr);
  EXPECT_FALSE(p.below);
  seen_draws_t seen;
  // The observer is given the address of a local object, so no draw may happen after the test body
  // until TearDown has removed it.
  sys::gfx::SetDrawObserverForTest(&seen_draws_t::observe, &seen);
  DrawScene();
  // The first passes (priority 3) in marker order: the floor grid, the
  // reach, the landing cell, the foe's cell; then the faint second passes
  // (priority 6) of the three line layers.
  EXPECT_EQ(seen.runs(), (std::vector<std::string>{"BFFFFFFF", "BFFF8000", "BFFFFF00", "80FF4000", "40FFFFFF",
                                                   "40FF8000", "40FFFF00"}));
  // One outline per reach cell in each pass: seven around him, the landing
  // cell apart.
  const auto count = [&](std::uint32_t colour) {
    return std::count(seen.colours.begin(), seen.colours.end(), colour);
  };
  EXPECT_EQ(count(0xBFFF8000u), 7);
  EXPECT_EQ(count(0x40FFFF00u), 1);
  EXPECT_EQ(count(0x80FF4000u), 1) << "one draw of the unit boxes";

  // A second preview of the same cells shares the layers: nothing is drawn twice.
  varune::data::io_t::preview_record_t again = menu_io->preview_throw(&throw_entry, nullptr);
  seen.colours.clear();
  DrawScene();
  // Still seven and not fourteen: the second handle refers to the same layers, so the scene finds
  // them in its list once.
  EXPECT_EQ(count(0xBFFF8000u), 7);
  // Once the menu lets go, nothing is drawn.
  p = {};
  // Both handles have to go. The layers are shared, so the second alone would keep them on the
  // screen.
  again = {};
  seen.colours.clear();
  DrawScene();
  EXPECT_TRUE(seen.colours.empty());
  ReleasePlayer();
}

TEST_F(PreviewOnScreen, AThrownGoodThatShattersShowsTheAreaItsEffectCovers) {
  PutPlayerAndFoe();
  // The entry's range: the cell two below the thrower (0x22000040). The
  // bolt's own effect covers the 3 x 3 block round that cell (0x22000041).
  const std::vector<std::uint8_t> ranges = ruletest::pack(
      "{\"570425585\": {\"1\": [0, [0, -1, 1, -1, 1, 0, 1, 1, 0, 1, -1, 1, -1, 0, -1, -1]]},"
      " \"570425408\": {\"1\": [0, [0, 2]]},"
      " \"570425409\": {\"1\": [0, [-1, -1, 0, -1, 1, -1, -1, 0, 0, 0, 1, 0, -1, 1, 0, 1, 1, 1]]}}");
  write_data("btRange.dat", std::string(ranges.begin(), ranges.end()));
  vl::drop_range_table();
  // Both items get the same effect range. When the scroll leaves the preview as it was and the
  // bolt does not, the cause is the item's category and not a missing effect.
  skill_rows({"i32:" + std::to_string(kBolt) + " at:16 i32:" + std::to_string(0x22000041),
              "i32:" + std::to_string(kScroll) + " at:16 i32:" + std::to_string(0x22000041)});
  put(0x100, 4, 6);  // a second foe, reached by the shattering only
  const skillinf_t thrown = entry(0x22000040, 0, {{84, 0x20}});  // reaches foes
  // For the bolt the block round (4, 5) covers columns 3 to 5 and rows 4 to 6. Its top row is
  // there already or is the landing cell, so six cells are added. The second foe at (4, 6) then
  // joins the unit cells, while the landing cell stays the same.
  struct row_t {
    std::int32_t item;  // 0: no item
    const char* reach;
    const char* units;
  } rows[] = {
      {0, "3,2 4,2 5,2 3,3 5,3 3,4 5,4", "4,4"},
      {kScroll, "3,2 4,2 5,2 3,3 5,3 3,4 5,4", "4,4"},  // another category
      {kBolt, "3,2 4,2 5,2 3,3 5,3 3,4 5,4 3,5 4,5 5,5 3,6 4,6 5,6", "4,4 4,6"},
  };
  for (const row_t& r : rows) {
    varune::data::item_t item;
    item.id = r.item;
    // A lookup of id 0 is harmless to the first row, because that row passes no item at all to the
    // preview.
    item.info = varune::info::unit_table().find(r.item);
    const vb::preview_cells_t cells = io()->preview_cells(&thrown, r.item ? &item : nullptr, true);
    EXPECT_EQ(text_of(cells.reach), r.reach) << std::hex << r.item;
    EXPECT_EQ(text_of(cells.targets), "4,4") << std::hex << r.item;
    EXPECT_EQ(text_of(cells.units), r.units) << std::hex << r.item;
  }
  ReleasePlayer();
}

TEST_F(PreviewOnScreen, PictureOfAThrowPreview) {
  MakeDevice(sys::gfx::Backend::OpenGL);
  PutPlayerAndFoe();
  // The preview and the player's marker are held in variables until the drawing is done. As
  // temporaries they would be released at once and leave the picture without markers.
  const vb::preview_t p = ThrowPreview();
  const std::shared_ptr<void> mine = io()->mark_player_cell();
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  // Clears colour and depth with fixed values, since the stored picture includes the background as
  // well.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF283038u, 1.0f, 0);
  DrawScene();
  device->EndScene();
  IDirect3DSurface9* back = nullptr;
  std::vector<std::uint32_t> px;
  UINT w = 0, h = 0;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  // The read is an expectation and not an assertion, so a failure still reaches the release of the
  // back buffer, whose reference was added by GetBackBuffer.
  EXPECT_TRUE(sys::gfx::ReadSurfacePixels(device, back, &px, &w, &h));
  back->Release();
  EXPECT_TRUE(testsupport::MatchesGolden("data/battle/golden/throw-preview", px, w, h));
  ReleasePlayer();
}

}  // namespace VARUNE_TEST_NS
