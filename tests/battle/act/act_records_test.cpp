/*
 * Builds order and sub-order records in memory and checks their defaults, their copy and move
 * behaviour, their printed form and their dispatch to visitors. The smaller tests make a record,
 * change a field or two and read it back. every_kind() gives the last two tests a list of 44
 * orders, ending in an action that owns 45 sub-orders: one test walks it with two counting
 * visitors, the other dumps it as text. The decision serial is program-wide state that an action
 * reads while it is constructed, so a test that depends on its value sets it before making the
 * action.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <climits>
#include <limits>
#include <memory>
#include <string>

#include "battle/act/describe.h"
#include "battle/act/visitor.h"
#include "battle/records/decision_serial.h"
#include "tests/support/golden.h"
#include "tests/support/order_dump.h"

namespace VARUNE_TEST_NS {

namespace va = varune::battle::act;

// One record of every order kind; the action carries one of every sub-order
// kind (the timing families as one of their instances).
va::order_list_t every_kind() {
  varune::battle::test_set_decision_serial(41);
  va::order_list_t list;
  auto log = std::make_shared<va::log_t>();
  log->serial = 40;
  log->text = varune::basic_string_t<char>("a line");
  // Orders are held by shared_ptr, so a copy of the list would point at the same records.
  // Sub-orders are held by unique_ptr and belong to their one action.
  list.push_back(log);
  // From here to still_t the records are default-constructed, so what they contribute to the
  // golden text is their default member values. A kind goes in once: a second instance would raise
  // its count to 2 in VisitorsSeeEveryKindOnce.
  list.push_back(std::make_shared<va::turnend_t>());
  list.push_back(std::make_shared<va::discard_t>());
  list.push_back(std::make_shared<va::waited_discard_t>());
  list.push_back(std::make_shared<va::on_enemy_t>());
  list.push_back(std::make_shared<va::scope_t>());
  list.push_back(std::make_shared<va::hide_t>());
  list.push_back(std::make_shared<va::show_t>());
  list.push_back(std::make_shared<va::hides_t>());
  list.push_back(std::make_shared<va::marker_t>());
  list.push_back(std::make_shared<va::marker_blind_t>());
  list.push_back(std::make_shared<va::upd_marker_t>());
  list.push_back(std::make_shared<va::speak_t>());
  list.push_back(std::make_shared<va::show_alert_t>());
  list.push_back(std::make_shared<va::show_anacoustic_t>());
  list.push_back(std::make_shared<va::show_loss_t>());
  list.push_back(std::make_shared<va::show_dark_t>());
  list.push_back(std::make_shared<va::restore_the_world_t>());
  list.push_back(std::make_shared<va::singly_od>());
  list.push_back(std::make_shared<va::change_dp_t>());
  list.push_back(std::make_shared<va::change_valet_turn_t>());
  list.push_back(std::make_shared<va::pop_item_t>());
  list.push_back(std::make_shared<va::add_valet_cockpit_t>());
  list.push_back(std::make_shared<va::imm_move_t>());
  list.push_back(std::make_shared<va::actor_condition_t>());
  list.push_back(std::make_shared<va::add_unit_actor_t>());
  list.push_back(std::make_shared<va::change_aura_t>());
  list.push_back(std::make_shared<va::change_hp_t>());
  list.push_back(std::make_shared<va::change_lv_t>());
  list.push_back(std::make_shared<va::change_tp_t>());
  list.push_back(std::make_shared<va::dead_anime_t>());
  list.push_back(std::make_shared<va::dead_to_hide_t>());
  list.push_back(std::make_shared<va::dead_to_hide_like_t>());
  list.push_back(std::make_shared<va::del_unit_actor_t>());
  list.push_back(std::make_shared<va::end_hug_t>());
  list.push_back(std::make_shared<va::flash_unit_t>());
  list.push_back(std::make_shared<va::footer_t>());
  list.push_back(std::make_shared<va::mirror_t>());
  list.push_back(std::make_shared<va::modify_actor_t>());
  list.push_back(std::make_shared<va::pop_hp_t>());
  list.push_back(std::make_shared<va::se_speak_t>());
  list.push_back(std::make_shared<va::move_t>());
  list.push_back(std::make_shared<va::still_t>());
  auto action = std::make_shared<va::action_t>();
  // One subject is made in place and given an id, so the action goes out with a non-empty target
  // list; the subject's other fields keep their defaults.
  action->targets.emplace_back();
  action->targets.back().object_id = 0x20000002;
  // The number in angle brackets picks the instance of a timing family. The visitor has an
  // overload for <0>, and <7> is counted there as show_log_t<0>; the 3, 4, 6, 3 and 5 of the
  // families below go the same way. A second instance of one family would therefore count as a
  // repeat of the same kind.
  auto line = std::make_unique<va::show_log_t<7>>();
  line->serial = 42;
  line->text = varune::basic_string_t<char>("a hit");
  action->suborders.push_back(std::move(line));
  action->suborders.push_back(std::make_unique<va::discard_object_t<3>>());
  action->suborders.push_back(std::make_unique<va::discard_objects_t<4>>());
  action->suborders.push_back(std::make_unique<va::burn_item_t<6>>());
  action->suborders.push_back(std::make_unique<va::shows_so<3>>());
  action->suborders.push_back(std::make_unique<va::hides_so<5>>());
  // From here on the kinds are plain classes, each with a visitor overload of its own.
  action->suborders.push_back(std::make_unique<va::dead_to_hide_like_so>());
  action->suborders.push_back(std::make_unique<va::add_actor_t>());
  action->suborders.push_back(std::make_unique<va::erase_actor_t>());
  action->suborders.push_back(std::make_unique<va::erase_actors_t>());
  action->suborders.push_back(std::make_unique<va::hide_actor_t>());
  action->suborders.push_back(std::make_unique<va::modify_actor_s>());
  action->suborders.push_back(std::make_unique<va::ignite_actor_t>());
  action->suborders.push_back(std::make_unique<va::dash_actor_t>());
  action->suborders.push_back(std::make_unique<va::begin_hug_so>());
  action->suborders.push_back(std::make_unique<va::end_hug_so>());
  action->suborders.push_back(std::make_unique<va::actor_condition_so>());
  action->suborders.push_back(std::make_unique<va::change_aura_so>());
  action->suborders.push_back(std::make_unique<va::show_hp_t>());
  action->suborders.push_back(std::make_unique<va::show_dp_t>());
  action->suborders.push_back(std::make_unique<va::show_tp_t>());
  action->suborders.push_back(std::make_unique<va::show_levelup_t>());
  action->suborders.push_back(std::make_unique<va::show_consumed_t>());
  action->suborders.push_back(std::make_unique<va::add_valet_cockpit_so>());
  action->suborders.push_back(std::make_unique<va::show_valet_turn_t>());
  action->suborders.push_back(std::make_unique<va::footer_so>());
  action->suborders.push_back(std::make_unique<va::scope_so>());
  action->suborders.push_back(std::make_unique<va::marker_so>());
  action->suborders.push_back(std::make_unique<va::marker_blind_so>());
  action->suborders.push_back(std::make_unique<va::reset_marker_t>());
  action->suborders.push_back(std::make_unique<va::update_marker_t>());
  action->suborders.push_back(std::make_unique<va::hide_marker_t>());
  action->suborders.push_back(std::make_unique<va::update_detect_so>());
  action->suborders.push_back(std::make_unique<va::touch_ladar_so>());
  action->suborders.push_back(std::make_unique<va::show_alert_so>());
  action->suborders.push_back(std::make_unique<va::show_anacoustic_so>());
  action->suborders.push_back(std::make_unique<va::the_world_so>());
  action->suborders.push_back(std::make_unique<va::show_loss_so>());
  action->suborders.push_back(std::make_unique<va::show_dark_so>());
  action->suborders.push_back(std::make_unique<va::singly_so>());
  action->suborders.push_back(std::make_unique<va::flash_unit_so>());
  action->suborders.push_back(std::make_unique<va::effect_so>());
  action->suborders.push_back(std::make_unique<va::sound_so>());
  action->suborders.push_back(std::make_unique<va::shake_so>());
  action->suborders.push_back(std::make_unique<va::drop_items_t>());
  list.push_back(action);
  // Runs last: the action took its serial at construction, so the 41 in the list does not depend
  // on what is reset here.
  varune::battle::test_reset_program_caches();
  return list;
}

// Tallies top-level orders by the overload that accept() ends in, under the name of the parameter
// type. A missing name means that its overload was not reached, and a value above 1 means that
// several calls ended in the same one. An action counts as one order: its sub-orders are not
// walked here, because they take the other visitor type.
class counting_orders_t final : public va::order_visitor {
 public:
  void visit(va::turnend_t&) override { ++counts["turnend_t"]; }
  void visit(va::discard_t&) override { ++counts["discard_t"]; }
  void visit(va::waited_discard_t&) override { ++counts["waited_discard_t"]; }
  void visit(va::on_enemy_t&) override { ++counts["on_enemy_t"]; }
  void visit(va::scope_t&) override { ++counts["scope_t"]; }
  void visit(va::hide_t&) override { ++counts["hide_t"]; }
  void visit(va::show_t&) override { ++counts["show_t"]; }
  void visit(va::hides_t&) override { ++counts["hides_t"]; }
  void visit(va::marker_t&) override { ++counts["marker_t"]; }
  void visit(va::marker_blind_t&) override { ++counts["marker_blind_t"]; }
  void visit(va::upd_marker_t&) override { ++counts["upd_marker_t"]; }
  void visit(va::speak_t&) override { ++counts["speak_t"]; }
  void visit(va::show_alert_t&) override { ++counts["show_alert_t"]; }
  void visit(va::show_anacoustic_t&) override { ++counts["show_anacoustic_t"]; }
  void visit(va::show_loss_t&) override { ++counts["show_loss_t"]; }
  void visit(va::show_dark_t&) override { ++counts["show_dark_t"]; }
  void visit(va::restore_the_world_t&) override { ++counts["restore_the_world_t"]; }
  void visit(va::log_t&) override { ++counts["log_t"]; }
  void visit(va::singly_od&) override { ++counts["singly_od"]; }
  void visit(va::change_dp_t&) override { ++counts["change_dp_t"]; }
  void visit(va::change_valet_turn_t&) override { ++counts["change_valet_turn_t"]; }
  void visit(va::pop_item_t&) override { ++counts["pop_item_t"]; }
  void visit(va::add_valet_cockpit_t&) override { ++counts["add_valet_cockpit_t"]; }
  void visit(va::imm_move_t&) override { ++counts["imm_move_t"]; }
  void visit(va::actor_condition_t&) override { ++counts["actor_condition_t"]; }
  void visit(va::add_unit_actor_t&) override { ++counts["add_unit_actor_t"]; }
  void visit(va::change_aura_t&) override { ++counts["change_aura_t"]; }
  void visit(va::change_hp_t&) override { ++counts["change_hp_t"]; }
  void visit(va::change_lv_t&) override { ++counts["change_lv_t"]; }
  void visit(va::change_tp_t&) override { ++counts["change_tp_t"]; }
  void visit(va::dead_anime_t&) override { ++counts["dead_anime_t"]; }
  void visit(va::dead_to_hide_t&) override { ++counts["dead_to_hide_t"]; }
  void visit(va::dead_to_hide_like_t&) override { ++counts["dead_to_hide_like_t"]; }
  void visit(va::del_unit_actor_t&) override { ++counts["del_unit_actor_t"]; }
  void visit(va::end_hug_t&) override { ++counts["end_hug_t"]; }
  void visit(va::flash_unit_t&) override { ++counts["flash_unit_t"]; }
  void visit(va::footer_t&) override { ++counts["footer_t"]; }
  void visit(va::mirror_t&) override { ++counts["mirror_t"]; }
  void visit(va::modify_actor_t&) override { ++counts["modify_actor_t"]; }
  void visit(va::pop_hp_t&) override { ++counts["pop_hp_t"]; }
  void visit(va::se_speak_t&) override { ++counts["se_speak_t"]; }
  void visit(va::move_t&) override { ++counts["move_t"]; }
  void visit(va::still_t&) override { ++counts["still_t"]; }
  void visit(va::action_t&) override { ++counts["action_t"]; }

  // operator[] creates an entry at 0 on first use, so the map holds just the kinds that were seen
  // and its size() is the number of different kinds.
  std::map<std::string, int> counts;
};

// The same tally for the sub-orders of an action. The timing families are keyed with <0> even when
// the record was made with another number. combine_t has an overload too, but every_kind() puts
// none in the action, so that key stays absent.
class counting_suborders_t final : public va::suborder_visitor {
 public:
  void visit(va::show_log_t<0>&) override { ++counts["show_log_t<0>"]; }
  void visit(va::discard_object_t<0>&) override { ++counts["discard_object_t<0>"]; }
  void visit(va::discard_objects_t<0>&) override { ++counts["discard_objects_t<0>"]; }
  void visit(va::burn_item_t<0>&) override { ++counts["burn_item_t<0>"]; }
  void visit(va::shows_so<0>&) override { ++counts["shows_so<0>"]; }
  void visit(va::hides_so<0>&) override { ++counts["hides_so<0>"]; }
  void visit(va::dead_to_hide_like_so&) override { ++counts["dead_to_hide_like_so"]; }
  void visit(va::add_actor_t&) override { ++counts["add_actor_t"]; }
  void visit(va::erase_actor_t&) override { ++counts["erase_actor_t"]; }
  void visit(va::erase_actors_t&) override { ++counts["erase_actors_t"]; }
  void visit(va::hide_actor_t&) override { ++counts["hide_actor_t"]; }
  void visit(va::modify_actor_s&) override { ++counts["modify_actor_s"]; }
  void visit(va::ignite_actor_t&) override { ++counts["ignite_actor_t"]; }
  void visit(va::dash_actor_t&) override { ++counts["dash_actor_t"]; }
  void visit(va::begin_hug_so&) override { ++counts["begin_hug_so"]; }
  void visit(va::end_hug_so&) override { ++counts["end_hug_so"]; }
  void visit(va::actor_condition_so&) override { ++counts["actor_condition_so"]; }
  void visit(va::change_aura_so&) override { ++counts["change_aura_so"]; }
  void visit(va::show_hp_t&) override { ++counts["show_hp_t"]; }
  void visit(va::show_dp_t&) override { ++counts["show_dp_t"]; }
  void visit(va::show_tp_t&) override { ++counts["show_tp_t"]; }
  void visit(va::show_levelup_t&) override { ++counts["show_levelup_t"]; }
  void visit(va::show_consumed_t&) override { ++counts["show_consumed_t"]; }
  void visit(va::add_valet_cockpit_so&) override { ++counts["add_valet_cockpit_so"]; }
  void visit(va::show_valet_turn_t&) override { ++counts["show_valet_turn_t"]; }
  void visit(va::footer_so&) override { ++counts["footer_so"]; }
  void visit(va::scope_so&) override { ++counts["scope_so"]; }
  void visit(va::marker_so&) override { ++counts["marker_so"]; }
  void visit(va::marker_blind_so&) override { ++counts["marker_blind_so"]; }
  void visit(va::reset_marker_t&) override { ++counts["reset_marker_t"]; }
  void visit(va::update_marker_t&) override { ++counts["update_marker_t"]; }
  void visit(va::hide_marker_t&) override { ++counts["hide_marker_t"]; }
  void visit(va::update_detect_so&) override { ++counts["update_detect_so"]; }
  void visit(va::touch_ladar_so&) override { ++counts["touch_ladar_so"]; }
  void visit(va::show_alert_so&) override { ++counts["show_alert_so"]; }
  void visit(va::show_anacoustic_so&) override { ++counts["show_anacoustic_so"]; }
  void visit(va::the_world_so&) override { ++counts["the_world_so"]; }
  void visit(va::show_loss_so&) override { ++counts["show_loss_so"]; }
  void visit(va::show_dark_so&) override { ++counts["show_dark_so"]; }
  void visit(va::singly_so&) override { ++counts["singly_so"]; }
  void visit(va::flash_unit_so&) override { ++counts["flash_unit_so"]; }
  void visit(va::effect_so&) override { ++counts["effect_so"]; }
  void visit(va::sound_so&) override { ++counts["sound_so"]; }
  void visit(va::shake_so&) override { ++counts["shake_so"]; }
  void visit(va::drop_items_t&) override { ++counts["drop_items_t"]; }
  void visit(va::combine_t&) override { ++counts["combine_t"]; }

  std::map<std::string, int> counts;
};

// Pins pieces of the text that describe() gives by searching for substrings. A field that is not
// named here can change without failing this test; the whole text is held by OrderDumpGolden.
TEST(ActRecords, PinnedLines) {
  // The constructor argument ends up as lane=2. The rest of the expected text is defaults, with
  // flags written as 0 or 1 and an empty list as [].
  va::scope_t scope(2);
  EXPECT_NE(va::describe(scope).find("scope_t unit=0 units=[] follow_chain=0 wait_idle=1 lane=2 fresh=1"),
            std::string::npos)
      << va::describe(scope);
  va::imm_move_t imm(1);
  // The spaces on both sides make this a whole-word match: without the last one, lane=10 would
  // pass as well.
  EXPECT_NE(va::describe(imm).find(" lane=1 "), std::string::npos);

  // A subject made without a unit still has a full printed form: direction starts at -1, and
  // hit_offset starts as NaN, which is written as nan.
  const va::subject_t subject;
  const std::string s = va::describe(subject);
  for (const char* part : {"direction=-1", "hit_offset=nan", "defeat_state=0"}) {
    EXPECT_NE(s.find(part), std::string::npos) << part << " in " << s;
  }

  // The action takes the program-wide serial, which earlier tests in the
  // same process may have moved.
  varune::battle::test_set_decision_serial(0);
  // Made after the serial is set to 0, since the constructor reads it; setting it later would
  // leave the old value in log_serial. The four equal numbers expected for focus_rect are
  // INT32_MIN, the value its corners start with.
  const va::action_t action;
  const std::string a = va::describe(action);
  for (const char* part : {"focus_rect=(-2147483648,-2147483648,-2147483648,-2147483648)", "camera_allowed=1",
                           "hold_time=0", "log_serial=0"}) {
    EXPECT_NE(a.find(part), std::string::npos) << part << " in " << a;
  }

  va::change_aura_t aura;
  // 0.1 has no exact binary form, so it shows how many digits are written: 17 significant ones for
  // a double, enough to read back the same value.
  aura.value = 0.1;
  EXPECT_NE(va::describe(aura).find("value=0.10000000000000001"), std::string::npos);
  va::show_dark_t dark;
  // A float gets 9 significant digits, again enough for a full round trip. With 17 it would read
  // 0.10000000149011612.
  dark.density = 0.1f;
  EXPECT_NE(va::describe(dark).find("density=0.100000001"), std::string::npos);
}

TEST(ActRecords, DefaultsOfTheUnitAndActionRecords) {
  const va::subject_t subject;
  EXPECT_EQ(subject.direction, -1);
  // NaN is unequal even to itself, so an equality check could not hold here and isnan is needed.
  EXPECT_TRUE(std::isnan(subject.hit_offset));
  // self holds the subject's own address from construction on; the vector test below checks that
  // copies and moves keep this true.
  EXPECT_EQ(subject.self, &subject);
  EXPECT_FALSE(subject.has_motion());
  va::action_t action;
  // The pointer refers to a member of the same action. A member-wise copy would carry along the
  // address of the source's rectangle.
  EXPECT_EQ(action.focus_rect_ptr, &action.focus_rect);
  EXPECT_TRUE(action.camera_allowed);
  EXPECT_EQ(action.hold_time, 0.0);
  va::toppable_t* top = nullptr;
  va::discard_t discard;
  // is_active() is asked through the base pointer, the way code that knows just toppable_t would
  // ask it.
  top = &discard;
  EXPECT_FALSE(top->is_active());  // nothing to keep
  // What the pointer refers to does not matter here, just that the vector stops being empty. The
  // same record is asked twice, so the answer has to follow the vector's present state and not a
  // value stored at construction.
  discard.objects.push_back(std::make_shared<int>(1));
  EXPECT_TRUE(top->is_active());
}

TEST(ActRecords, ActionTakesTheDecisionSerialWhenMade) {
  // 77 differs from the 41 and 0 that other tests set, so a match shows that the constructor read
  // the value set on this line.
  varune::battle::test_set_decision_serial(77);
  const va::action_t action;
  EXPECT_EQ(action.log_serial, 77u);
  varune::battle::test_reset_program_caches();
}

// A subject stores its own address in self, so its copy and move operations have to write the
// address of the new object. A member-wise copy would point at the source, and the source here is
// a local that dies at the end of each loop pass.
TEST(ActRecords, SubjectsKeepPointingAtThemselvesWhenTheVectorGrows) {
  va::action_t action;
  // Room for one element makes the second push_back reallocate already, and the vector grows
  // several more times on its way to 40 elements.
  action.targets.reserve(1);
  for (int i = 0; i < 40; ++i) {
    va::subject_t subject;
    // Gives each element its own id, from 0x20000000 to 0x20000027, so a self pointer to some
    // other subject would also show in the id.
    subject.object_id = 0x20000000 + i;
    subject.motion = std::make_unique<va::motion_record_t>();
    action.targets.push_back(subject);  // copies, and moves on growth
  }
  for (const va::subject_t& subject : action.targets) {
    // ASSERT ends the test at the first wrong pointer, because the next line dereferences it and
    // could read memory that a growth has freed.
    ASSERT_EQ(subject.self, &subject);
    EXPECT_EQ(subject.self->object_id, subject.object_id);  // read through it: ASan checks the memory
    EXPECT_TRUE(subject.has_motion());
  }
  va::subject_t copy;
  // Assignment to a subject that already exists is a path of its own: the motion is taken over
  // from the front element, while self has to keep the address of copy.
  copy = action.targets.front();
  EXPECT_EQ(copy.self, &copy);
  // The move takes the motion along but not the address, which is written anew for moved. copy is
  // not read after this point.
  va::subject_t moved(std::move(copy));
  EXPECT_EQ(moved.self, &moved);
  EXPECT_TRUE(moved.has_motion());
}

// aux and the trailing fields stay with the record they were set on. The copy constructor and the
// assignment both leave them empty in the result, while ordinary data such as voice_ids is copied.
TEST(ActRecords, CopiesOfUnitRecordsLeaveAuxBehind) {
  va::pre_unit_t a;
  a.aux = std::make_shared<int>(3);
  a.voice_ids = {1, 2};
  a.trailing_a = 5;
  a.trailing_b = 6;
  a.trailing_flag = 1;
  const va::pre_unit_t b(a);
  EXPECT_EQ(b.aux, nullptr);
  EXPECT_EQ(b.voice_ids, a.voice_ids);
  EXPECT_EQ(b.trailing_a, 0);
  EXPECT_EQ(b.trailing_b, 0);
  EXPECT_EQ(b.trailing_flag, 0);
  va::pre_unit_t c;
  // c gets values of its own first, to show that assignment clears the target's fields and does
  // not just skip them. trailing_b would be 2 if skipped and 6 if copied; it has to be 0.
  c.aux = std::make_shared<int>(4);
  c.trailing_b = 2;
  c = a;
  EXPECT_EQ(c.aux, nullptr);
  EXPECT_EQ(c.trailing_b, 0);
  EXPECT_EQ(c.voice_ids, a.voice_ids);
}

// shown_change() picks one whole number from the real change, after minus before, and the recorded
// delta. A blow larger than the life left is thus shown in full: 20 to 0 with a delta of -30 gives
// -30.
TEST(ActRecords, ShownChangeOfHitPointRecords) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct case_t {
    // Filled in the order before, after, maximum, delta and the forced flag.
    va::hp_ex hp;
    // A 32-bit result: a change of 4e9, as from -2e9 to 2e9, is cut to INT32_MAX, 2147483647.
    std::int32_t shown;
  };
  // In the rows without the flag, the delta can win when life ends at 0 or below, or at the
  // maximum; a row that stops in between gives after minus before. That is why 20 to 10 with a
  // delta of minus infinity gives -10, while 20 to 0 with a NaN delta gives INT32_MIN. In the
  // first forced row 100 - 10 = 90 beats the delta of 5; the last forced row still gives its delta
  // of -1.
  const case_t cases[] = {
      {{20, 0, 100, -30, false}, -30},  // the smaller of -20 and -30
      {{40, 10, 100, -30, false}, -30},
      {{20, 0, 100, -10, false}, -20},
      {{50, 40, 100, -10, false}, -10},
      {{90, 100, 100, 50, false}, 50},
      {{90, 100, 100, 5, false}, 10},
      {{90, 95, 100, 5, false}, 5},
      {{10, 15, 100, 5, true}, 90},  // forced: the larger of 90 and 5
      {{10, 10, 100, 0, false}, 0},
      // NaN, infinities and values out of range count as INT32_MIN; the sums
      // are clamped to 32 bits.
      {{kNaN, 0, 100, -10, false}, -10},
      {{20, 0, 100, kNaN, false}, INT32_MIN},
      {{20, 10, 100, -kInf, false}, -10},
      {{0, kInf, 100, 5, false}, INT32_MIN},
      {{1e12, 0, 100, -1e12, false}, INT32_MIN},
      {{-2e9, 2e9, 100, 0, false}, INT32_MAX},
      {{-2e9, 0, 2e9, 5, true}, INT32_MAX},
      {{INT32_MIN, 0, 100, -1, true}, -1},
  };
  for (const case_t& c : cases) EXPECT_EQ(c.hp.shown_change(), c.shown) << c.hp.before << " -> " << c.hp.after;
}

TEST(ActRecords, VisitorsSeeEveryKindOnce) {
  const va::order_list_t list = every_kind();
  counting_orders_t orders;
  counting_suborders_t suborders;
  for (const auto& order : list) {
    order->accept(orders);
    // The order visitor does not go down into an action, so the test finds the action by
    // dynamic_cast and walks the sub-orders itself. For the other 43 orders the cast gives null.
    if (auto* action = dynamic_cast<va::action_t*>(order.get())) {
      for (const auto& sub : action->suborders) sub->accept(suborders);
    }
  }
  // The size and the single counts are needed together. If one kind were sent to the overload of
  // another, the size would be 43 and one count would be 2.
  EXPECT_EQ(orders.counts.size(), 44u);
  for (const auto& [kind, count] : orders.counts) EXPECT_EQ(count, 1) << kind;
  // 45 is the number of sub-orders that every_kind() pushes. Adding a kind there, combine_t for
  // instance, means raising this number too.
  EXPECT_EQ(suborders.counts.size(), 45u);
  for (const auto& [kind, count] : suborders.counts) EXPECT_EQ(count, 1) << kind;
}

// Compares the whole dump with a stored text, which also covers fields that no other test here
// names. A new kind in every_kind() or a changed default alters the dump, and the stored text then
// has to change with it.
TEST(ActRecords, OrderDumpGolden) {
  EXPECT_TRUE(testsupport::MatchesGoldenText("act_defaults", testsupport::order_dump(every_kind())));
}

}  // namespace VARUNE_TEST_NS
