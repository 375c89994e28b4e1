/*
 * Checks the interface that menus use to ask about and act on the player's items, stats, skills
 * and captions. Most tests call the camp's implementation directly: questions read the game
 * record, while actions change a store there and answer with a code that tells the menu what to do
 * next. Slot indexes shift when a slot empties, so many calls below depend on the ones before
 * them. Operations that need a battle are probed one by one against a table of expected camp
 * answers, and the last test swaps in a battle implementation through the factory.
 */
#include "data/game_io.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>

#include "data/io_operations.h"
#include "data/item_names.h"
#include "tests/data/io_fakes.h"
#include "tests/data/rules_fixture.h"
#include "vlib/inputter_state.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

constexpr std::int32_t kHero = 0x10, kCompanion = 0x11;
constexpr std::int32_t kPotion = 0x21000001, kElixir = 0x21000006, kTonic = 0x21000007;
constexpr std::int32_t kSword = 0x22000001, kCursed = 0x22000002, kShield = 0x23000001;

using camp_answer = io_camp_answer;
using result = camp::io_t::result_id;

class GameIo : public testsupport::RulesFixture {
 protected:
  void SetUp() override {
    RulesFixture::SetUp();
    use_rules({"btUnit", "btSkill"});
    write_data("btLevel.dat", testsupport::read_text_file(testsupport::source_path("data/info/btLevel.dat")));
    // Variable 0 names the current character, which equip, level_record and rule_bonus below take
    // as theirs.
    set_ivalue(0, kHero);
    inventory().limit = 20;
  }
  static item_store_t& inventory() { return game_record().items; }
  // The item operand a target list hands with a use.
  item_t operand{};
  // The live vector: tests write it directly, without going through the interface or marking the
  // store as changed.
  static std::vector<item_t>& slots() { return item_store_t::slots(inventory()); }
  static item_t make(std::int32_t id, std::int32_t stack = 1) {
    item_t s;
    item_slot_view_t::init(s, *info::unit_table().find(id), 2);
    if (!s.is_equipment()) item_t::set_stack(s, stack);
    return s;
  }
  static item_t worn(std::int32_t id, std::int32_t unit, bool locked = false) {
    item_t s = make(id);
    s.set_owner(unit);
    if (locked) s.flags |= item_t::locked;
    return s;
  }
  // For equipment the count field carries the wearer's unit id, so a sword worn by the companion
  // lists as {kSword, kCompanion} and an unworn shield as {kShield, 0}.
  static std::vector<std::pair<std::int32_t, std::int32_t>> contents(item_store_t& store) {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (const item_t& s : item_store_t::slots(store)) out.emplace_back(s.id, s.count);
    return out;
  }

  camp::camp_io_t io;
  inputter::state_t input;
};

// What the camp answers to one battle-only operation, by its slot.
camp_answer probe(camp::camp_io_t& io, inputter::state_t& input, std::int32_t slot) {
  // Reduces an action's code to two outcomes: -1 is a refusal, and any other code means the camp
  // did something.
  const auto action = [](std::int32_t r) { return r == -1 ? camp_answer::refused : camp_answer::shared; };
  const auto question = [](bool b) { return b ? camp_answer::truthy : camp_answer::falsy; };
  const camp::io_t::floor_item_t none;
  const info::skill_entry_ref_t skill;
  const item_t operand{};
  // Starts at 1 so that pick_up, which returns nothing, can be seen to have left it alone.
  std::uint8_t flag = 1;
  switch (slot) {
    case 1: return question(io.in_dungeon());
    case 2: {
      const auto f = io.feet_objects();
      return question(!f.items.empty() || !f.traps.empty());
    }
    case 3: return question(io.details_shown());
    case 4: return question(io.player_has_passive_37());
    case 5: return question(io.mode_flag());
    case 6: return question(io.menu_allowed());
    case 7: return question(io.battle_caption_id() != 0);
    case 17: return question(!io.valets_on_floor().empty());
    case 18: return question(io.valet_count_on_floor() != 0);
    case 19: return question(!io.valet_records().empty());
    case 20: return question(io.valet_present(kCompanion));
    case 22: io.refresh(); return camp_answer::nothing;
    case 24: return question(!io.devil_list().empty());
    case 25: return question(io.mark_player_cell() != nullptr);
    case 26: {
      const auto p = io.preview_use(nullptr, 0);
      return question(p.handle != nullptr || p.below);
    }
    case 27: {
      const auto p = io.preview_throw(nullptr, nullptr);
      return question(p.handle != nullptr || p.below);
    }
    case 29: return question(io.can_use_devil(skill));
    case 30: return action(io.use_devil(skill, input));
    case 31: return question(!io.skill_note(skill).empty());
    case 32: return question(io.can_use_skill(skill));
    case 33: return action(io.summon(kCompanion, 1, input));
    case 34: return action(io.use_on_item(1, 0, input));
    case 35: return action(io.use_skill(skill, input));
    case 36: {
      item_t s;
      item_slot_view_t::init(s, *info::unit_table().find(kSword), 2);
      // Marks the item unidentified first, so a working appraisal would have flags to change and
      // equal flags mean that nothing was done.
      s.flags = (s.flags & ~item_t::identified) | item_t::unidentified;
      const item_t before = s;
      io.appraise(s);
      return s.flags == before.flags ? camp_answer::nothing : camp_answer::shared;
    }
    case 45: return question(io.has_player());
    case 46: return question(io.can_summon(kCompanion));
    case 47: return question(io.decision_guard() != nullptr);
    case 48: return question(io.can_throw_at(0, 0));
    case 49: return question(io.can_throw_far(0, 0));
    case 52: return question(io.can_throw(0, false));
    case 56: return question(io.can_put_down(0));
    case 58: return action(io.throw_item(0, input, 0));
    case 59: return action(io.use_with(0, 1, input));
    case 62: return action(io.put_down(0, flag));
    case 63: return question(io.can_use_floor(none));
    case 64: return question(io.can_throw_floor(none));
    case 65: return question(io.can_equip_floor(none));
    case 66: return question(io.can_pick_up(none));
    case 67: return question(io.can_swap(0));
    case 68: return question(io.can_swap_floor(none));
    case 69: return question(io.can_use_floor_object(none));
    case 70: return action(io.use_floor(none, input, &operand, &operand));
    case 71: return action(io.throw_floor(none, flag, input, 0));
    case 72: return action(io.use_floor_with(none, flag, input));
    case 73: return action(io.equip_floor(none, flag, input));
    case 74: io.pick_up(none, flag); return flag == 1 ? camp_answer::nothing : camp_answer::shared;
    case 75: return action(io.swap(none, flag, 0));
    case 76: return action(io.use_floor_object(none));
    case 77: return io.notice(string_t("n"), 1) == 0 ? camp_answer::nothing : camp_answer::shared;
    case 78: return io.announce(string_t("a")) == 0 ? camp_answer::nothing : camp_answer::shared;
    case 79: return action(io.apply_battle_option(1, 2));
    case 83: return question(io.resists_lock());
    // A slot with a fixed camp answer in the table but no case here yields none and fails the
    // comparison, so a new battle-only operation needs a case in this switch.
    default: return camp_answer::none;
  }
}

TEST_F(GameIo, CampAnswersEveryBattleOnlyOperation) {
  ASSERT_EQ(io_operations.size(), 84u);
  slots().push_back(make(kPotion, 2));  // an item in slot 0, so no refusal comes from a bad index
  std::set<std::int32_t> refused, nothing, truthy;
  for (std::size_t i = 0; i < io_operations.size(); ++i) {
    const io_operation_t& op = io_operations[i];
    EXPECT_EQ(op.slot, static_cast<std::int32_t>(i));
    switch (op.camp) {
      case camp_answer::refused: refused.insert(op.slot); break;
      case camp_answer::nothing: nothing.insert(op.slot); break;
      case camp_answer::truthy: truthy.insert(op.slot); break;
      case camp_answer::falsy: break;
      // This continues the loop, not the switch, so such operations never reach probe().
      default: continue;  // shared and camp rules have tests of their own
    }
    EXPECT_EQ(probe(io, input, op.slot), op.camp) << op.slot << " " << op.name;
  }
  // The sets and the count pin the table itself; the loop alone would still pass if table and camp
  // changed together.
  EXPECT_EQ(nothing, (std::set<std::int32_t>{22, 36, 74, 77, 78}));
  EXPECT_EQ(truthy, (std::set<std::int32_t>{3, 6, 83}));
  EXPECT_EQ(refused.size(), 14u);
  // Whatever the probes tried, the two potions are still there.
  EXPECT_EQ(contents(inventory()), (std::vector<std::pair<std::int32_t, std::int32_t>>{{kPotion, 2}}));
}

TEST_F(GameIo, LevelRecordAtAndBelowTheCap) {
  struct case_t {
    std::int32_t level, experience, cap;
    std::int32_t shown_experience, to_next;
  };
  // Level 1 with 40 experience lacks 60 of the 100 for level 2. From the cap on, experience and
  // the amount to the next level are both shown as 0, though the record keeps 500.
  const case_t cases[] = {
      {1, 40, 3, 40, 60},   // the next level at 100
      {2, 350, 3, 350, 1},  // past the next threshold: at least 1
      {3, 500, 3, 0, 0},    // at the cap
      {4, 500, 3, 0, 0},    // above it
  };
  for (const case_t& c : cases) {
    set_int(6, c.cap);
    pc_record_t& pc = pc_section_for_change();
    pc.level = c.level;
    pc.master_level = 7;
    pc.experience = c.experience;
    const auto r = io.level_record();
    EXPECT_EQ(r.character, kHero);
    EXPECT_EQ(r.level, c.level);
    EXPECT_EQ(r.master_level, 7);
    EXPECT_EQ(r.experience, c.shown_experience) << c.level;
    EXPECT_EQ(r.to_next, c.to_next) << c.level;
    EXPECT_EQ(r.fifth, 0);
    EXPECT_EQ(r.flag, 1);
  }
}

TEST_F(GameIo, RemoveTakesUnitsThenTheSlot) {
  slots() = {make(kPotion, 3), worn(kSword, kHero), make(kShield)};
  const std::uint64_t touched = game_data_change_count();
  // Asking for 5 of 3 removes the 3 there are and reports 3. The slot goes with its last unit, so
  // the sword moves from index 1 to index 0.
  auto r = io.remove(inventory(), 0, 5);
  EXPECT_EQ(r.code, result::close);
  EXPECT_EQ(r.count, 3);
  // The worn sword comes off before it goes.
  r = io.remove(inventory(), 0, 1);
  EXPECT_EQ(r.code, result::close);
  EXPECT_EQ(r.count, 1);
  EXPECT_GT(game_data_change_count(), touched);
  // Index 0 is the shield by now. Removing 0 units is accepted and changes nothing.
  r = io.remove(inventory(), 0, 0);
  EXPECT_EQ(r.code, result::close);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(contents(inventory()), (std::vector<std::pair<std::int32_t, std::int32_t>>{{kShield, 0}}));
}

TEST_F(GameIo, RefineClampsToTheLimit) {
  struct case_t {
    std::int32_t level, change;
    result code;
    std::int32_t applied, after;
  };
  // Levels stay within -99 to 99, and count is the part of the change that fitted: 97 + 5 stops at
  // 99 with 2 applied.
  const case_t cases[] = {
      {10, 0, result::refused, 0, 10},   {97, 5, result::close, 2, 99},  {-98, -3, result::close, -1, -99},
      {99, 1, result::close, 0, 99},     {-99, -1, result::close, 0, -99}, {0, 3, result::close, 3, 3},
  };
  for (const case_t& c : cases) {
    item_t sword = make(kSword);
    sword.set_level(c.level);
    slots() = {sword};
    inventory().saved_valid = 1;
    // The two methods differ at the edges. A change of 0 passes can_refine, yet refine refuses it
    // and leaves the store unmarked. At the limit can_refine says no, while refine still answers
    // close with 0 applied and marks the store.
    EXPECT_EQ(io.can_refine(inventory(), 0, c.change), c.change == 0 || c.applied != 0) << c.level << " " << c.change;
    const auto r = io.refine(inventory(), 0, c.change);
    EXPECT_EQ(r.code, c.code) << c.level << " " << c.change;
    EXPECT_EQ(r.count, c.applied) << c.level << " " << c.change;
    EXPECT_EQ(slots()[0].level(), c.after);
    EXPECT_EQ(inventory().saved_valid, c.change == 0 ? 1u : 0u) << "the store is marked changed";
  }
  slots() = {make(kPotion, 2)};
  EXPECT_FALSE(io.can_refine(inventory(), 0, 1)) << "not equipment";
  // Id 10 lowers the upper limit to 5, so 4 + 9 applies 1.
  set_int(10, 5);
  item_t sword = make(kSword);
  sword.set_level(4);
  slots() = {sword};
  EXPECT_EQ(io.refine(inventory(), 0, 9).count, 1);
  EXPECT_EQ(slots()[0].level(), 5);
}

TEST_F(GameIo, UseEquipAndUnequipInTheCamp) {
  slots() = {make(kElixir, 2), make(kTonic, 1), make(kPotion, 1), worn(kSword, kCompanion)};
  EXPECT_TRUE(io.can_use(0));
  EXPECT_TRUE(io.can_use(1));
  EXPECT_FALSE(io.can_use(2)) << "subkind 0";
  EXPECT_FALSE(io.can_use(3)) << "equipment";
  EXPECT_EQ(io.use_state(0), 1);
  EXPECT_EQ(io.use_state(2), 0);

  // A refused use takes no unit: both elixirs are still there for the two uses that succeed.
  EXPECT_EQ(io.use(0, input, nullptr, &operand), result::refused) << "no first operand";
  EXPECT_EQ(io.use(0, input, &operand, nullptr), result::refused) << "no second operand";
  EXPECT_EQ(io.use(2, input, &operand, &operand), result::refused);
  // Three calls with index 0 meet different items. The first leaves one elixir and answers
  // rebuild, the second takes the last and frees the slot, and the third finds the tonic that
  // moved down.
  EXPECT_EQ(io.use(0, input, &operand, &operand), result::rebuild);
  EXPECT_EQ(io.use(0, input, &operand, &operand), result::to_command) << "the last unit";
  EXPECT_EQ(io.use(0, input, &operand, &operand), result::to_command) << "class 14 with subkind 4";
  EXPECT_EQ(contents(inventory()),
            (std::vector<std::pair<std::int32_t, std::int32_t>>{{kPotion, 1}, {kSword, kCompanion}}));

  // The sword goes from the companion to the hero; equipping it again still answers 2.
  EXPECT_TRUE(io.can_equip(1, false));
  // The elixir and tonic slots are gone, so the sword is now at index 1; equipping it replaces the
  // companion's id in the owner with the hero's.
  EXPECT_EQ(io.equip(1, input), result::close);
  EXPECT_EQ(slots()[1].owner(), kHero);
  EXPECT_EQ(io.equip(1, input), result::close);
  EXPECT_EQ(slots()[1].owner(), kHero);
  EXPECT_TRUE(io.can_unequip(1, false));
  EXPECT_EQ(io.unequip(1), result::close);
  EXPECT_EQ(slots()[1].owner(), 0);

  // A locked worn item may come off only when the caller accepts the lock; unequip does not test it.
  slots()[1] = worn(kCursed, kHero, true);
  EXPECT_FALSE(io.can_unequip(1, false));
  EXPECT_TRUE(io.can_unequip(1, true));
  // can_remove has no argument for accepting the lock: a locked worn item cannot be removed.
  EXPECT_FALSE(io.can_remove(inventory(), 1));
  EXPECT_EQ(io.unequip(1), result::close);
  EXPECT_EQ(slots()[1].owner(), 0);
}

TEST_F(GameIo, AnIndexOutsideTheStoreTouchesNothing) {
  slots() = {make(kPotion, 2), worn(kSword, kHero)};
  item_store_t& storage = game_record().strage;
  // Leaves room in the storage, so that a refused transfer comes from the index and not from a
  // full store.
  storage.limit = 10;
  // With two items, 2 is the first index past the end. INT_MAX would overflow if a check added 1
  // to it.
  for (const std::int32_t index : {-1, 2, 1000, INT_MAX}) {
    inventory().saved_valid = 1;
    // Set again each round, so a refused transfer that marked the storage as changed would show as
    // 0 below.
    storage.saved_valid = 1;
    EXPECT_EQ(io.remove(inventory(), index, 1).code, result::refused) << index;
    EXPECT_EQ(io.transfer(storage, inventory(), index, true), result::refused) << index;
    EXPECT_EQ(io.equip(index, input), result::refused) << index;
    EXPECT_EQ(io.unequip(index), result::refused) << index;
    EXPECT_FALSE(io.can_remove(inventory(), index));
    EXPECT_FALSE(io.can_refine(inventory(), index, 1));
    EXPECT_FALSE(io.can_transfer(storage, inventory(), index));
    EXPECT_FALSE(io.can_use(index));
    EXPECT_FALSE(io.can_equip(index, true));
    EXPECT_FALSE(io.can_unequip(index, true));
    EXPECT_EQ(io.use(index, input, &operand, &operand), result::refused);
    EXPECT_EQ(storage.saved_valid, 1u) << index;
  }
  EXPECT_EQ(contents(inventory()), (std::vector<std::pair<std::int32_t, std::int32_t>>{{kPotion, 2}, {kSword, kHero}}));
  EXPECT_TRUE(item_store_t::slots(storage).empty());
}

TEST_F(GameIo, TakeAndTransferBetweenStores) {
  item_store_t& storage = game_record().strage;
  storage.limit = 10;
  EXPECT_FALSE(io.can_take(worn(kSword, kCompanion)));
  EXPECT_TRUE(io.can_take(make(kPotion, 2)));
  EXPECT_EQ(io.take(make(kPotion, 2)), result::close);
  // The destination comes first and the source second; the index counts slots of the source.
  EXPECT_TRUE(io.can_transfer(storage, inventory(), 0));
  // With the last argument false one unit moves. One potion stays behind, so the menu is rebuilt
  // instead of closed.
  EXPECT_EQ(io.transfer(storage, inventory(), 0, false), result::rebuild);
  EXPECT_EQ(contents(inventory()), (std::vector<std::pair<std::int32_t, std::int32_t>>{{kPotion, 1}}));
  EXPECT_EQ(contents(storage), (std::vector<std::pair<std::int32_t, std::int32_t>>{{kPotion, 1}}));
  // The remaining potion already fills the single slot, and a shield cannot join its stack.
  inventory().limit = 1;
  EXPECT_FALSE(io.can_take(make(kShield)));
}

TEST_F(GameIo, HitPointsAndGauge) {
  status_t& status = status_store_t::body_for_change(status_store());
  // Below 0 the hit points read as 0, and the maximum equals the current value in both cases here.
  status.hit_points = -3;
  status.second = 50;
  EXPECT_EQ(io.hit_points().current, 0.0);
  EXPECT_EQ(io.hit_points().maximum, 0.0);
  status.hit_points = 41.5;
  EXPECT_EQ(io.hit_points().current, 41.5);
  EXPECT_EQ(io.hit_points().maximum, 41.5);
  // Fewer than 15 variables: the maximum counts as 0.
  set_ivalue(14, 0);
  // Variable 14 needs a list of 15 entries. The checks below mean nothing if writing 0 made the
  // list that long, so this stops the test.
  ASSERT_LT(ivalue_values().size(), 15u);
  EXPECT_EQ(io.skill_gauge().current, 0);
  EXPECT_EQ(io.skill_gauge().maximum, 0);
  // second is 50 but variable 14 allows 30, so 30 is shown; when second is 12, the maximum comes
  // down to 12 as well.
  set_ivalue(14, 30);
  EXPECT_EQ(io.skill_gauge().current, 30);
  status.second = -4;
  EXPECT_EQ(io.skill_gauge().current, 0);
  status.second = 12;
  EXPECT_EQ(io.skill_gauge().maximum, 12);
}

TEST_F(GameIo, StatsWithACandidate) {
  item_t shield = worn(kShield, kHero);
  item_t sword = worn(kSword, kHero);
  sword.set_level(1);
  // The companion's sword is there to be ignored: the hero's list has the sword and the shield,
  // and its third entry stays empty.
  slots() = {make(kPotion, 1), sword, shield, worn(kSword, kCompanion)};
  item_t better = make(kSword);
  better.set_level(3);
  const std::string sword_name(format_item_name(sword, short_name_params()).view());
  const std::string shield_name(format_item_name(shield, short_name_params()).view());

  const auto before = io.stats_with_equipment();
  // The candidate shares its id with the worn sword, so its +3 is appended to that line in the
  // given colour, written in lower-case hex. total still describes what is worn; difference tells
  // what the swap would add.
  const auto with = io.stats_with_equipment(&better, true, 0xFF8000);
  EXPECT_EQ(with.equipment[0], sword_name + " [ff8000]+3[]");
  EXPECT_EQ(with.equipment[1], shield_name) << "another id: no highlight";
  EXPECT_TRUE(with.equipment[2].empty());
  // Worn instead of the old sword, the candidate gives the totals the differences promised.
  slots()[1] = better;
  slots()[1].set_owner(kHero);
  const auto after = io.stats_with_equipment();
  bool changed = false;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(with.total[i], before.total[i]) << i;
    EXPECT_EQ(before.total[i] + with.difference[i], after.total[i]) << i;
    EXPECT_EQ(before.difference[i], 0) << i;
    changed = changed || with.difference[i] != 0;
  }
  // Without this the loop would also pass if the candidate had no effect at all.
  EXPECT_TRUE(changed) << "the plus value shows";
  // Without the replace flag the colour is dropped.
  EXPECT_EQ(io.stats_with_equipment(&better, false, 0xFF8000).equipment[0],
            std::string(format_item_name(slots()[1], short_name_params()).view()));
}

class RecordingCaptions : public camp::caption_port_t {
 public:
  // Keeps whether a holder came along, not the holder itself, whose reference is dropped on
  // return.
  bool show(const basic_string_t<char>& text, std::shared_ptr<void> holder, bool clear) override {
    shown.push_back({text.str(), holder != nullptr, clear});
    return answer;
  }
  struct shown_t {
    std::string text;
    bool held;
    bool clear;
    bool operator==(const shown_t&) const = default;
  };
  std::vector<shown_t> shown;
  bool answer = true;
};

TEST_F(GameIo, CaptionsAndTheFactory) {
  EXPECT_FALSE(io.show_caption(string_t("none"), nullptr, false)) << "no viewer";
  RecordingCaptions captions;
  camp::caption_port_t* previous = camp::set_caption_port(&captions);
  EXPECT_TRUE(io.show_caption(string_t("hello"), std::make_shared<int>(1), true));
  EXPECT_TRUE(io.show_caption(string_t("more"), std::make_shared<int>(2), false));
  // captions is a local, so the port has to let go of it before the test ends.
  camp::set_caption_port(previous);
  EXPECT_EQ(captions.shown,
            (std::vector<RecordingCaptions::shown_t>{{"hello", true, true}, {"more", true, false}}));

  auto made = camp::make_camp_io();
  EXPECT_FALSE(made->in_dungeon());
  EXPECT_NE(dynamic_cast<camp::camp_io_t*>(made.get()), nullptr);
  auto battle = std::make_shared<camp::camp_io_t>();
  // The factory hands out the same object on each call, so pointer equality shows that
  // make_camp_io used it. When a factory returns null, a camp interface is made instead.
  camp::set_battle_io_factory([battle] { return battle; });
  EXPECT_EQ(camp::make_camp_io(), battle);
  camp::set_battle_io_factory([] { return std::shared_ptr<camp::io_t>(); });
  EXPECT_NE(camp::make_camp_io(), battle) << "no battle system: the camp's own";
  // The factory is global; left in place it would feed later tests.
  camp::set_battle_io_factory(nullptr);
}

TEST_F(GameIo, RuleBonusOfTheCurrentCharacterCountsItsStatusPassives) {
  use_rules({"btUnit", "btSkill", "btPassive"});
  const info::passiveinf_t* youkon = info::passive_table().find(0x2C010103);  // kind 1, stat 2, +3, rate 0.5
  ASSERT_NE(youkon, nullptr);
  ASSERT_EQ(youkon->kind(), 1);
  info::passiveinf_t stray = *youkon;  // the same row naming stat 9
  const std::int32_t nine = 9;
  // Offset 16 is the stat the row targets; the copy keeps kind 1, so it is the stat number that
  // gets it skipped.
  std::memcpy(stray.bytes + 16, &nine, 4);

  const camp::io_t::stats4_t base = {10, 20, 40, 8};
  EXPECT_EQ(io.rule_bonus(base), (camp::io_t::stats4_t{0, 0, 0, 0})) << "no status record";
  status_t& status = status_store_t::body_for_change(status_store());
  status.passives.emplace(1, passive_value_t{0, 0, youkon, nullptr, 0.0});
  status.passives.emplace(1, passive_value_t{0, 0, youkon, nullptr, 0.0});
  status.passives.emplace(1, passive_value_t{0, 0, &stray, nullptr, 0.0});
  // Kind 5 with a null row: entries of other kinds have to be passed over before their row is
  // read.
  status.passives.emplace(5, passive_value_t{0, 0, nullptr, nullptr, 0.0});
  EXPECT_EQ(io.rule_bonus(base), (camp::io_t::stats4_t{0, 0, 46, 0})) << "(0.5 x 40 + 3) x 2, stat 9 skipped";
  EXPECT_EQ(io.rule_bonus(kHero, base), io.rule_bonus(base));
  // The status record belongs to the current character, so another unit's id gets zeros.
  EXPECT_EQ(io.rule_bonus(kCompanion, base), (camp::io_t::stats4_t{0, 0, 0, 0})) << "not the current character";
  EXPECT_EQ(io.base_stats(), io.base_stats_of(kHero));
  EXPECT_EQ(io.base_stats_of(0x7777), (camp::io_t::stats4_t{0, 0, 0, 0})) << "no unit row";
}

TEST_F(GameIo, SkillListAndNames) {
  write_data("btMaster.dat", testsupport::read_text_file(testsupport::source_path("data/info/btMaster.dat")));
  // Variable 0 also selects the master row: 7 has one with skills by master level, 8 has none.
  set_ivalue(0, 7);
  const auto skill_ids = [](const camp::io_t::skill_list_t& refs) {
    std::vector<std::int32_t> out;
    for (const auto& r : refs) out.push_back(r.entry ? r.entry->skill_id() : -1);
    return out;
  };
  pc_section_for_change().master_level = 3;
  EXPECT_EQ(skill_ids(io.skill_list()), (std::vector<std::int32_t>{50})) << "the entries of master level 3";
  pc_section_for_change().master_level = 1;
  EXPECT_EQ(skill_ids(io.skill_list()), (std::vector<std::int32_t>{52}));
  set_ivalue(0, 8);
  EXPECT_TRUE(io.skill_list().empty()) << "no master row";

  text.texts[{1, 50, 0}] = basic_string_t<char>("first");
  text.texts[{1, 50, 1}] = basic_string_t<char>("Flame");
  // Placed in group 0 so that a lookup that ignored the group would find it.
  text.texts[{0, 51, 1}] = basic_string_t<char>("other group");
  EXPECT_EQ(io.skill_name(50, nullptr), "Flame") << "the second text of group 1";
  EXPECT_EQ(io.skill_name(51, nullptr), "");
}

TEST_F(GameIo, TheCampAnswersWhatTheMenusDoNext) {
  // The close modes the camp's menus apply (tests/camp): a use that leaves
  // units rebuilds, the last unit goes back to the command menu, equipping
  // closes the item menu, a refused action changes nothing.
  slots() = {make(kElixir, 2), worn(kSword, kCompanion)};
  EXPECT_EQ(io.use(0, input, &operand, &operand), camp::io_t::rebuild);
  EXPECT_EQ(io.use(0, input, &operand, &operand), camp::io_t::to_command);
  // The second use emptied the elixir's slot, so index 0 is the sword here and in the calls after
  // it.
  EXPECT_EQ(io.equip(0, input), camp::io_t::close);
  EXPECT_EQ(io.throw_item(0, input, 0), camp::io_t::refused);
  EXPECT_EQ(io.remove(inventory(), 0, 5).code, camp::io_t::close);
}

TEST_F(GameIo, TheBattleInterfaceWhileABattleRuns) {
  testsupport::RecordingBattleLog log;
  auto battle = std::make_shared<testsupport::FakeBattleIo>(log);
  camp::set_battle_io_factory([battle] { return battle; });
  const std::shared_ptr<camp::io_t> made = camp::make_camp_io();
  // Cleared at once: made already holds the object, and a failed assertion below cannot leave the
  // factory set for other tests.
  camp::set_battle_io_factory(nullptr);
  ASSERT_EQ(made, battle);
  EXPECT_TRUE(made->in_dungeon());

  // The questions the battle answers from its own state.
  EXPECT_TRUE(made->details_shown());
  battle->presentation_pending = true;
  EXPECT_FALSE(made->details_shown());
  // The menu is denied in one case of the four: blocked with the switch off.
  const struct {
    bool blocked, on, allowed;
  } blocks[] = {{false, false, true}, {false, true, true}, {true, true, true}, {true, false, false}};
  for (const auto& b : blocks) {
    battle->menu_blocked = b.blocked;
    battle->switch_on = b.on;
    EXPECT_EQ(made->menu_allowed(), b.allowed) << b.blocked << b.on;
  }
  battle->caption = 12;
  EXPECT_EQ(made->battle_caption_id(), 12);

  // Actions become the player's turn and close every menu; the log and the notice box get their lines.
  slots() = {make(kPotion, 3), make(kSword)};
  EXPECT_EQ(made->throw_item(0, input, 2), camp::io_t::to_battle);
  EXPECT_EQ(made->equip(1, input), camp::io_t::to_battle);
  EXPECT_EQ(made->apply_battle_option(3, 1), camp::io_t::to_battle);
  made->announce(string_t("The door opens."));
  made->notice(string_t("Level up"), 4);
  // The actions are queued, not carried out. All three reach the queue, while of them equip alone
  // also writes a log line.
  EXPECT_EQ(battle->queued, (std::vector<std::string>{"throw 0 mode 2", "equip 1", "option 3 1"}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"equip 1", "The door opens."}));
  EXPECT_EQ(log.notices, (std::vector<std::pair<std::string, std::int32_t>>{{"Level up", 4}}));
  EXPECT_EQ(slots()[1].owner(), 0) << "the battle's equip runs on its turn, not at once";

  // Without a player every action is refused; the shared bodies still work on the stores.
  battle->player = false;
  EXPECT_EQ(made->throw_item(0, input, 0), camp::io_t::refused);
  EXPECT_EQ(made->remove(inventory(), 0, 1).code, camp::io_t::close);
  // 3 - 1 = 2: the removal took one, and the queued throw had taken none.
  EXPECT_EQ(slots()[0].count, 2);
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data
