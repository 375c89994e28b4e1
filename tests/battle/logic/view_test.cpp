// What the player's unit sees: visibility and markers, NPC hiding, the view
// refresh with its move bookkeeping, and the follow-ups of moved units.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/orders.h"
#include "battle/act/suborders.h"
#include "battle/unit/controllers.h"
#include "battle/ports/turn_step.h"
#include "battle/step/hiding.h"
#include "battle/logic/view_refresh.h"
#include "battle/logic/visibility.h"
#include "battle/scene/system.h"
#include "battle/unit/enemy.h"
#include "battle/unit/factory.h"
#include "battle/unit/lower.h"
#include "battle/unit/player.h"
#include "battle/unit/valet.h"
#include "data/battle_options.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "stratum/floor.h"
#include "tests/battle/unit_fixture.h"
#include "tests/support/ascii_floor.h"
#include "tests/support/order_dump.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vu = varune::battle::unit;
namespace vl = varune::battle::logic;
namespace vs = varune::battle::step;
namespace va = varune::battle::act;
using testsupport::fld_table;
using testsupport::passive_row;
using unit_ptr = std::shared_ptr<testsupport::unit_double_t>;

// A lit room (x 1..4, y 1..3) with its doorway at (5, 2) and a passage
// east of it to (9, 2); a second room (x 11..13) at the passage's end.
const std::vector<std::string> kFloor = {
    "###############",
    "#1111######222#",
    "#1111......222#",
    "#1111######222#",
    "###############",
};

// An order counts when its dynamic type is T or a class derived from T, because dynamic_cast
// accepts both; a null entry counts as none. Keep this in mind when counting a base order type.
template <class T>
std::size_t count_of(const va::order_list_t& orders) {
  std::size_t n = 0;
  for (const auto& o : orders) n += dynamic_cast<T*>(o.get()) != nullptr;
  return n;
}

// The pointer is borrowed from the list, so it dangles once the list is cleared and the last owner
// is gone. Null means no match, which is why callers assert on it before reading a field.
template <class T>
T* first_of(const va::order_list_t& orders) {
  for (const auto& o : orders)
    if (auto* t = dynamic_cast<T*>(o.get())) return t;
  return nullptr;
}

// The tests build the floor with floor() before they place units, then drive the view steps
// directly and read the result from three places: the returned scope or order list, the tokens
// held by the units, and the sets held by the system. The hiding set and the exclamation switch
// are global, so both are reset around each test.
class ViewTest : public testsupport::UnitBattleTest {
 protected:
  void SetUp() override {
    UnitBattleTest::SetUp();
    vu::hiding_npcs().clear();
    varune::BtlExclamation = 1;
  }
  void TearDown() override {
    // Resetting here as well as in SetUp keeps a test that ends with the switch at 0 or with units
    // still registered from changing the start of a later test in the same process.
    vu::hiding_npcs().clear();
    varune::BtlExclamation = 1;
    UnitBattleTest::TearDown();
  }
  vb::system_t& floor() {
    vb::system_t& s = battle();
    s.stratum = std::make_shared<varune::stratum::floor_holder_t>();
    // The seed is fixed so that the build is repeatable. EXPECT is used because the ASSERT macros
    // return without a value and do not compile in a function that returns a reference.
    EXPECT_TRUE(s.stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0, testsupport::ascii_floor(kFloor)));
    return s;
  }
  // Makes a unit double through the world helper, sets its class and files it in the system's unit
  // map under its id. The map and the caller share ownership, so erasing the map entry does not
  // destroy a unit the test still holds.
  unit_ptr put(std::uint32_t type, vu::unit_class_t cls, std::int32_t x, std::int32_t y) {
    auto u = world.add(0x100, type, x, y);
    u->unit_class = cls;
    system->units[u->id] = u;
    return u;
  }
  unit_ptr player(std::int32_t x, std::int32_t y, std::int32_t range = 2) {
    auto p = put(vu::friend_player, vu::unit_class_t::player, x, y);
    // The pair is the sight range and the blind flag; {0, true} is the blind player used further
    // down.
    p->count_limit_value = {range, false};
    // Steps that ask for the active player find this unit through the cache; a test that needs a
    // battle without one has to reset it.
    system->active_player_cache = p;
    return p;
  }
  unit_ptr enemy_at(std::int32_t x, std::int32_t y) { return put(0x100, vu::unit_class_t::enemy, x, y); }
  static std::int32_t cell(std::int32_t x, std::int32_t y) { return varune::stratum::to_grid_no({x, y}); }
  // One sight-mode walk of the player and its parts.
  vs::scoped_t sight_walk(vu::unit_t& viewer, std::int32_t range) {
    // The scope starts empty for each walk, so its hides, discards and marks describe that walk
    // alone. What links two walks is kept outside it, in the units' view tokens and the system's
    // sets.
    vs::scoped_t s(vl::unit_controller(viewer));
    vs::view_sight_mode(s, *system, viewer, range);
    return s;
  }
  // Returned by reference into the dungeon store, so an assignment changes the flags that a later
  // walk reads.
  std::uint8_t& map_flags() { return varune::data::dungeon_store_t::body(varune::data::dungeon_store()).map_flags; }
};

// ---- visibility ----

TEST_F(ViewTest, ASecondWalkHidesAndShowsNothingAgain) {
  floor();
  auto p = player(2, 2);
  auto near = enemy_at(3, 2);
  auto far = enemy_at(12, 2);
  // From (2, 2) with range 2 the enemy at (3, 2) is one cell away and gets marked, while the one
  // at (12, 2) is ten away and gets hidden.
  vs::scoped_t first = sight_walk(*p, 2);
  EXPECT_EQ(first.hides.size(), 1u);  // the far one
  EXPECT_EQ(std::get<0>(first.hides[0]), far->id);
  EXPECT_EQ(first.marked, (std::set<std::int32_t>{near->id}));
  // Nobody moved, so the far enemy still holds its token and is not hidden a second time, and the
  // near one has no token to give back.
  vs::scoped_t second = sight_walk(*p, 2);
  EXPECT_TRUE(second.hides.empty());
  EXPECT_TRUE(second.discard.empty());
  // Set although nothing was hidden or shown, so dirty must not be read as a sign that the view
  // changed.
  EXPECT_TRUE(second.dirty);
  EXPECT_EQ(second.marked, first.marked);
  // Walking up to it shows it again: its token goes to the discards.
  p->place(11, 2);
  vs::scoped_t third = sight_walk(*p, 2);
  EXPECT_EQ(third.discard.size(), 1u) << "the far one (hidden by the view: no exclamation)";
  // The unit gives up its own reference when it is shown; from then on the scope's discard list
  // holds the token.
  EXPECT_EQ(far->view_token, nullptr);
}

// A unit new on the floor (a summon, a call): out of the player's sight it
// is hidden by one hides_so<5> part and its token is the answer; in sight
// nothing is added. Without an active player nothing is asked.
TEST_F(ViewTest, NewUnitsOutOfSightAreHiddenWithTheirToken) {
  floor();
  auto near = enemy_at(3, 2);
  auto far = enemy_at(12, 2);
  vb::turn_step_port view;  // the battle's own service, not a fake
  va::action_t without_player;
  // An expired weak pointer is the answer for "nothing was hidden". Here the unit stands far away,
  // yet no part is added because there is no player to measure from.
  EXPECT_TRUE(view.push_new_unit_markers(without_player, *far).expired());
  EXPECT_TRUE(without_player.suborders.empty());

  auto p = player(2, 2);
  vl::unit_controller(*p);  // a placed player has its controller
  va::action_t order;
  EXPECT_TRUE(view.push_new_unit_markers(order, *near).expired());
  EXPECT_TRUE(order.suborders.empty());
  const std::weak_ptr<void> token = view.push_new_unit_markers(order, *far);
  ASSERT_FALSE(token.expired());
  // The answer is only a weak reference to the token that the unit itself keeps in view_token, so
  // it expires when the unit is shown and the token discarded.
  EXPECT_EQ(token.lock(), far->view_token);
  ASSERT_EQ(order.suborders.size(), 1u);
  const auto* hides = dynamic_cast<const va::hides_so<5>*>(order.suborders[0].get());
  ASSERT_NE(hides, nullptr);
  ASSERT_EQ(hides->elements.size(), 1u);
  EXPECT_EQ(std::get<0>(hides->elements[0]), far->id);
  // Asked again, the unit is already hidden: nothing more.
  EXPECT_TRUE(view.push_new_unit_markers(order, *far).expired());
  // The same order is passed again, so a count still at 1 shows that the repeated call added no
  // part.
  EXPECT_EQ(order.suborders.size(), 1u);
}

TEST_F(ViewTest, RevealingByTheMapFlag) {
  passives({passive_row(0x7001, 85)});
  floor();
  auto p = player(2, 2);
  auto plain = enemy_at(12, 1);
  auto hidden85 = enemy_at(12, 3);
  give(*hidden85, varune::info::passive_table().rows()[0]);
  // The floor object is filled in by hand and goes into the system's lowers, not its units, so the
  // walk has to cover both collections to hide it.
  vu::object_init_t init;
  init.system = system.get();
  init.id = 0x30000001;
  init.x = 13;
  init.z = 2;
  auto object = std::make_shared<vu::lower_t>(init);
  system->lowers.add(object);
  map_flags() = 0x02;
  // With range 1 from (2, 2) all three things in the far room are out of sight, so a mark can come
  // only from map flag 0x02. The plain enemy gets it; the other two receive view tokens instead.
  vs::scoped_t s = sight_walk(*p, 1);
  EXPECT_EQ(s.marked, (std::set<std::int32_t>{plain->id})) << "passive 85 and floor objects stay unrevealed";
  EXPECT_NE(hidden85->view_token, nullptr);
  EXPECT_NE(object->view_token, nullptr);
  // The flags are an argument here, so the rule is checked apart from the store: for the plain
  // enemy bit 0x02 reveals and 0x01 alone does not, and the object stays unrevealed even with
  // 0x02.
  EXPECT_FALSE(vs::revealed_on_floor(*object, 2));
  EXPECT_FALSE(vs::revealed_on_floor(*plain, 1));
  EXPECT_TRUE(vs::revealed_on_floor(*plain, 2));
}

// Room number -1 means that the cell belongs to no room. The enemy is then hidden although it
// stands one cell from the player and is listed among the known ids.
TEST_F(ViewTest, RoomModeOutsideEveryRoomHidesAllAndMarksNothing) {
  floor();
  auto p = player(2, 2);
  auto e = enemy_at(3, 2);
  vs::scoped_t s(vl::unit_controller(*p));
  auto known = std::make_unique<std::set<std::int32_t>>(std::set<std::int32_t>{e->id});
  vs::view_room_mode(s, *system, *p, 2, known, -1);
  EXPECT_TRUE(s.marked.empty());
  EXPECT_EQ(s.hides.size(), 1u);
  EXPECT_EQ(known, nullptr) << "the known ids are released";
  // In the room the same enemy is marked and shown.
  vs::scoped_t in(vl::unit_controller(*p));
  // known is null by now, and the call accepts that as having no known ids. The single discard
  // expected below is the token handed out by the hide in the first call.
  vs::view_room_mode(in, *system, *p, 2, known, vs::room_of(*system, cell(2, 2)));
  EXPECT_EQ(in.marked, (std::set<std::int32_t>{e->id}));
  EXPECT_EQ(in.discard.size(), 1u);
}

TEST_F(ViewTest, ExclamationBookkeeping) {
  floor();
  // Player at (12, 2) and enemy at (2, 2) with range 1: moving the player between (12, 2) and (3,
  // 2) hides and shows the enemy in turn.
  auto p = player(12, 2, 1);
  auto e = enemy_at(2, 2);
  varune::BtlExclamation = 0;
  sight_walk(*p, 1);
  p->place(3, 2);
  sight_walk(*p, 1);
  // With the switch at 0 a full round of hiding and showing leaves the exclamation state
  // untouched; only the view tokens were in play.
  EXPECT_TRUE(system->hidden_units.empty());
  EXPECT_TRUE(system->exclamation_units.empty());
  EXPECT_TRUE(system->exclamation_token.expired());

  varune::BtlExclamation = 1;
  p->place(12, 2);
  sight_walk(*p, 1);
  // With the switch on, hiding also files the id in hidden_units. That entry is what later tells a
  // unit the view hid from one that is newly seen.
  EXPECT_EQ(system->hidden_units.count(e->id), 1u);
  p->place(3, 2);
  vs::scoped_t seen = sight_walk(*p, 1);
  EXPECT_TRUE(system->hidden_units.empty());
  EXPECT_TRUE(system->exclamation_units.empty()) << "a unit hidden by the view is only taken off the hidden set";
  EXPECT_EQ(seen.discard.size(), 1u);
  // One hidden before the switch came on comes into the exclamation set
  // with the exclamation token (made anew once the old expired).
  varune::BtlExclamation = 0;
  p->place(12, 2);
  // This hide happens with the switch off, so the enemy gets a view token but no entry in
  // hidden_units. When it is shown after the switch comes on, the missing entry makes it count as
  // newly seen.
  sight_walk(*p, 1);
  varune::BtlExclamation = 1;
  p->place(3, 2);
  vs::scoped_t again = sight_walk(*p, 1);
  EXPECT_EQ(system->exclamation_units.count(e->id), 1u);
  // The first discard is the enemy's view token and the second the exclamation token. The system
  // refers to the latter only weakly, so something such as this list must hold it for the lock
  // below to find it.
  ASSERT_EQ(again.discard.size(), 2u);
  EXPECT_EQ(again.discard[1], system->exclamation_token.lock());
}

TEST_F(ViewTest, ViewPartsMarkAfterAnyExaminationAndOtherwiseOnlyOnChange) {
  floor();
  auto p = player(2, 2);
  auto e = enemy_at(3, 2);
  vl::pc_t& pc = vl::unit_controller(*p);
  va::action_t order;
  vs::scoped_t s = sight_walk(*p, 2);
  // The scope comes from a real walk, and the controller has neither a blind mode nor a marked set
  // yet, so both parts are sent, the blind part ahead of the marker.
  vs::push_view_parts(order, s, 0, 2, false);
  ASSERT_EQ(order.suborders.size(), 2u);  // blind mode 2 is new
  EXPECT_NE(dynamic_cast<va::marker_blind_so*>(order.suborders[0].get()), nullptr);
  auto* marker = dynamic_cast<va::marker_so*>(order.suborders[1].get());
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->marked, (std::set<std::int32_t>{e->id}));
  // The marked ids are moved into the marker part. A scope has to be filled again before it can be
  // pushed a second time.
  EXPECT_TRUE(s.marked.empty());
  // Nothing examined, the same set: nothing unless forced.
  vs::scoped_t same(pc);
  // The scope has not been through a walk and its set equals the one the controller remembers from
  // the first push, so the plain call below has nothing to send.
  same.marked = {e->id};
  va::action_t quiet;
  vs::push_view_parts(quiet, same, 0, 2, false);
  EXPECT_TRUE(quiet.suborders.empty());
  same.marked = {e->id};
  vs::push_view_parts(quiet, same, 0, 2, true);
  // Forcing resends the marker only; blind mode 2 was already sent, so no second blind part
  // appears.
  EXPECT_EQ(quiet.suborders.size(), 1u);
  // An empty set forgets the previous one and marks nothing.
  vs::scoped_t empty(pc);
  vs::push_view_parts(quiet, empty, 0, 2, false);
  EXPECT_EQ(quiet.suborders.size(), 1u);
  // Forgetting the set matters for the next push: the same enemy coming back will then differ from
  // the remembered set and be marked again.
  EXPECT_TRUE(pc.marked_set.empty());
}

// ---- NPC hiding ----

class HidingTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    factory = std::make_shared<vu::unit_factory_t>();
    // The factory is installed for the whole process, so TearDown has to uninstall it before the
    // fixture lets go of it.
    vb::install_unit_factory(factory);
  }
  void TearDown() override {
    vb::install_unit_factory(nullptr);
    ViewTest::TearDown();
  }
  // Writes a unit table of 76-byte rows, with the id at offset 0, two ints from 12 and four floats
  // from 44. It has to run before real_enemy or real_valet, because they look the id up in that
  // table.
  void unit_rows(const std::vector<std::int32_t>& ids) {
    std::vector<std::string> rows;
    for (std::int32_t id : ids)
      rows.push_back("i32:" + std::to_string(id) + " at:12 i32:0 i32:1 at:44 f32:100 f32:0 f32:0 f32:0");
    write_data("btUnit.dat", fld_table(76, rows));
  }
  // Unlike put(), this goes through the factory and yields the real enemy class, which the hiding
  // steps need for its hide token and controller. The result is null when the factory makes no
  // such unit, so callers assert on it.
  std::shared_ptr<vu::enemy_unit_t> real_enemy(std::int32_t id, std::int32_t x, std::int32_t y) {
    vu::object_init_t init = vu::unit_init_from_parameters(*system, varune::info::unit_table().find(id), x, y, 4,
                                                           0x100, nullptr);
    auto e = std::dynamic_pointer_cast<vu::enemy_unit_t>(vb::unit_factory().make_enemy(init, 1, 0));
    if (e) {
      system->units[e->id] = e;
      // Called for its effect: it gives the enemy the controller that the tests read through
      // ai_controller.
      vl::npc_controller(*e);
    }
    return e;
  }
  // The same path as real_enemy, with the valet type and default extra data; the valet also has
  // the watcher that hide_decision fills.
  std::shared_ptr<vu::valet_unit_t> real_valet(std::int32_t id, std::int32_t x, std::int32_t y) {
    vu::object_init_t init = vu::unit_init_from_parameters(*system, varune::info::unit_table().find(id), x, y, 4,
                                                           vu::friend_valet, nullptr);
    auto v = std::dynamic_pointer_cast<vu::valet_unit_t>(vb::unit_factory().make_valet(init, vb::valet_extra_t{}));
    if (v) {
      system->units[v->id] = v;
      vl::npc_controller(*v);
    }
    return v;
  }

  std::shared_ptr<vu::unit_factory_t> factory;
};

TEST_F(HidingTest, HideOnceShowWithAndWithoutAnimation) {
  unit_rows({0x100});
  floor();
  auto e = real_enemy(0x100, 3, 2);
  ASSERT_NE(e, nullptr);
  va::order_list_t orders;
  vs::hide_unit_orders(*e, orders, nullptr);
  vs::hide_unit_orders(*e, orders, nullptr);
  ASSERT_EQ(orders.size(), 1u) << "hidden the same way already";
  EXPECT_TRUE(e->ai_controller->hidden);
  auto* hide = first_of<va::hide_t>(orders);
  ASSERT_NE(hide, nullptr);
  // The order refers to the token weakly while the unit owns it, so the hide lasts until the token
  // is released.
  EXPECT_EQ(hide->object.lock(), e->hide_token);
  EXPECT_EQ(hide->mode, 2);

  va::order_list_t shown;
  // Copied beforehand because push_show takes the token away from the unit, and the discard order
  // is compared with it afterwards.
  auto token = e->hide_token;
  vs::push_show(*e, shown, true, nullptr);
  // The sequence counts: the show order starts first, the wait of 0.1 follows, and the token is
  // discarded last, so the hide ends only after the animation has had its time.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_NE(dynamic_cast<va::show_t*>(shown[0].get()), nullptr);
  auto* wait = dynamic_cast<va::waited_discard_t*>(shown[1].get());
  ASSERT_NE(wait, nullptr);
  EXPECT_DOUBLE_EQ(wait->delay, 0.1);
  auto* discard = dynamic_cast<va::discard_t*>(shown[2].get());
  ASSERT_NE(discard, nullptr);
  // The second cast rules out another waited discard in last place.
  ASSERT_TRUE(discard->is_active() && !dynamic_cast<va::waited_discard_t*>(shown[2].get()));
  EXPECT_EQ(discard->objects[0], token);
  EXPECT_EQ(e->hide_token, nullptr);
  EXPECT_EQ(e->applied_hide_level, 1.0);

  va::order_list_t plain;
  vs::hide_unit_orders(*e, plain, nullptr);
  // Drops the hide order so that the count below covers only what push_show adds. The unit still
  // holds its token, so there is something to discard.
  plain.clear();
  vs::push_show(*e, plain, false, nullptr);
  EXPECT_EQ(plain.size(), 1u);
  EXPECT_EQ(count_of<va::discard_t>(plain), 1u);
  // Never hidden: nothing, the flag cleared.
  e->ai_controller->hidden = true;
  va::order_list_t none;
  vs::push_show(*e, none, true, nullptr);
  EXPECT_TRUE(none.empty());
  // There was no token to release, but the controller's flag is brought back in line with the unit
  // all the same.
  EXPECT_FALSE(e->ai_controller->hidden);
}

TEST_F(HidingTest, ValetOpacityFollowsItsPassivesAndTheBlindPlayer) {
  unit_rows({0x100, 0x200});
  // Two rows of kind 91 belong to the valet's id 0x200 and apply without give(); the kind 29 row
  // is handed to the player later in the test.
  passives({passive_row(0x200, 91, 0, 0, 0.3f), passive_row(0x200, 91, 0, 0, 0.6f), passive_row(0x7001, 29)});
  floor();
  auto v = real_valet(0x200, 3, 2);
  ASSERT_NE(v, nullptr);
  auto p = player(2, 2);
  // The expected value is widened from float because 0.6f as a double is not 0.6, and
  // EXPECT_DOUBLE_EQ would tell them apart.
  EXPECT_DOUBLE_EQ(vs::hidden_opacity(*v), static_cast<double>(0.6f));
  // Kind 29 on the player overrides the valet's own 0.6 and makes it fully transparent.
  give(*p, varune::info::passive_table().rows()[2]);
  EXPECT_EQ(vs::hidden_opacity(*v), 0.0);
  // Hidden at 0.0, then at 0.6 with the same token.
  va::order_list_t orders;
  vs::hide_unit_orders(*v, orders, nullptr);
  p->passives.clear();
  vs::hide_unit_orders(*v, orders, nullptr);
  // A changed opacity brings a new order even for a unit that is already hidden, unlike a repeat
  // at the same opacity. Both orders share one token, so a single discard ends them together.
  ASSERT_EQ(orders.size(), 2u);
  auto* a = dynamic_cast<va::hide_t*>(orders[0].get());
  auto* b = dynamic_cast<va::hide_t*>(orders[1].get());
  EXPECT_EQ(a->opacity, 0.0);
  EXPECT_DOUBLE_EQ(b->opacity, static_cast<double>(0.6f));
  EXPECT_EQ(a->object.lock(), b->object.lock());
}

// The answers are 0 for keep, 1 for hide and 2 for show. Apart from the forced flag they depend on
// who is near, on near_turn, the last turn somebody was, and on whether the test may run at this
// point.
TEST_F(HidingTest, HideDecisions) {
  unit_rows({0x100, 0x200});
  floor();
  auto p = player(2, 2);
  auto e = real_enemy(0x100, 3, 2);
  auto v = real_valet(0x200, 12, 2);
  system->turn_second = 5;
  // An enemy next to the player with the recheck asked: hide, stamped.
  e->hiding_recheck = true;
  EXPECT_EQ(vs::hide_decision(*e, false), 1);
  EXPECT_EQ(e->ai_controller->near_turn, 5u);
  // The request is used up by the decision; a later recheck has to be asked for anew.
  EXPECT_FALSE(e->hiding_recheck);
  // Nobody near: one turn later keep, two later show again; forced at once.
  p->place(9, 2);
  system->turn_second = 6;
  // Near turn 5 and turn 6 differ by 1, so the state is kept; at turn 7 the difference is 2 and
  // the unit is shown. Forcing does not wait for that.
  EXPECT_EQ(vs::hide_decision(*e, false), 0);
  EXPECT_EQ(vs::hide_decision(*e, true), 2);
  system->turn_second = 7;
  EXPECT_EQ(vs::hide_decision(*e, false), 2);
  // A valet counts units of no party only, and remembers the one it met.
  p->place(11, 2);
  EXPECT_EQ(vs::hide_decision(*v, false), 2) << "the player does not count for a valet";
  auto foe = enemy_at(13, 2);
  EXPECT_EQ(vs::hide_decision(*v, false), 1);
  // The watcher is a weak reference, so remembering a unit does not keep it alive.
  EXPECT_EQ(v->watcher.lock(), foe);
  foe->life_value = 0.5;
  // Moves far past the turn on which the foe was last near; otherwise the one-turn delay could
  // give 0 and hide the fact that the foe no longer counts.
  system->turn_second = 20;
  EXPECT_EQ(vs::hide_decision(*v, false), 2) << "a unit below 1 life is never near";
  // Early turns without the request and with the scene not ready: no test,
  // the unit waits.
  system->turn_second = 1;
  foe->life_value = 10.0;
  e->ai_controller->near_turn = 1;
  // The player now stands right beside the enemy, so a test would answer 1. The 0 below shows that
  // it was not run, and the id in pending_units that the enemy is queued for later.
  p->place(4, 2);
  EXPECT_EQ(vs::hide_decision(*e, false), 0);
  EXPECT_EQ(system->pending_units.count(e->id), 1u);
  // Forcing answers 2 even on an early turn with the player on the next cell.
  EXPECT_EQ(vs::hide_decision(*e, true), 2);
  // Markable: an enemy off the floor only with type bit 0x100.
  e->has_area_t::area = {-1, 0, 0, 1};
  e->type = 0;
  // The area's x of -1 puts the enemy off the floor. Only the type changes between the two checks,
  // so bit 0x100 alone decides.
  EXPECT_FALSE(vs::is_markable(*e));
  e->type = 0x100;
  EXPECT_TRUE(vs::is_markable(*e));
}

// ---- view refresh ----

TEST_F(ViewTest, EnteringTheRoomFromThePassage) {
  floor();
  auto p = player(7, 2, 1);
  auto e = enemy_at(3, 2);
  va::order_list_t orders;
  // The new cell comes first and the old one second. The step leads along the passage, so sight
  // mode applies: a scope of value 1 for the range, and the enemy in the room hidden.
  vs::player_moved_orders(orders, *p, cell(7, 2), cell(8, 2), 0, false);
  ASSERT_NE(first_of<va::scope_t>(orders), nullptr) << testsupport::order_dump(orders);
  EXPECT_EQ(first_of<va::scope_t>(orders)->value, 1);
  ASSERT_NE(first_of<va::hides_t>(orders), nullptr);
  // The controller keeps the scope's token in marker_link. The test holds on to it so that it can
  // be found among the discards once the player enters the room.
  auto scope = vl::unit_controller(*p).marker_link;
  ASSERT_NE(scope, nullptr);
  // Into the room: the scope goes, the room is shown, the enemy marked.
  orders.clear();
  // The unit is moved first, since the step reports a move that has already taken place.
  p->place(4, 2);
  vs::player_moved_orders(orders, *p, cell(4, 2), cell(5, 2), 0, false);
  auto* discard = first_of<va::discard_t>(orders);
  ASSERT_NE(discard, nullptr) << testsupport::order_dump(orders);
  // The token has to be discarded exactly once, and the link must be empty afterwards, or the old
  // sight scope would still be referred to inside the room.
  EXPECT_EQ(std::count(discard->objects.begin(), discard->objects.end(), scope), 1);
  EXPECT_EQ(e->view_token, nullptr);
  ASSERT_NE(first_of<va::marker_t>(orders), nullptr);
  EXPECT_EQ(first_of<va::marker_t>(orders)->marked, (std::set<std::int32_t>{e->id}));
  EXPECT_EQ(vl::unit_controller(*p).marker_link, nullptr);
  EXPECT_EQ(vl::unit_controller(*p).last_room_cell, -1) << "room to room or into a room sets no exit cell";
  // A second step in the room: room mode only on mode or force.
  orders.clear();
  p->place(3, 3);
  vs::player_moved_orders(orders, *p, cell(3, 3), cell(4, 2), 0, false);
  EXPECT_EQ(count_of<va::hides_t>(orders) + count_of<va::discard_t>(orders) + count_of<va::marker_t>(orders), 0u)
      << testsupport::order_dump(orders);
  // The old and new cell are equal, so only the force flag can bring a marker. The list was not
  // cleared, but the check before it found no marker there.
  vs::player_moved_orders(orders, *p, cell(3, 3), cell(3, 3), 0, true);
  EXPECT_EQ(count_of<va::marker_t>(orders), 1u);
}

TEST_F(ViewTest, SightChangesAndBlindness) {
  floor();
  auto p = player(7, 2, 1);
  va::order_list_t orders;
  // The sight pair is passed in directly and takes the place of the unit's own value. This first
  // call only creates the range 1 scope that the next one has to replace.
  vs::refresh_view_orders(orders, *p, cell(7, 2), {1, false}, 0, false);
  auto old_scope = vl::unit_controller(*p).marker_link;
  orders.clear();
  vs::refresh_view_orders(orders, *p, cell(7, 2), {3, false}, 0, false);
  ASSERT_NE(first_of<va::scope_t>(orders), nullptr);
  EXPECT_EQ(first_of<va::scope_t>(orders)->value, 3);
  ASSERT_NE(first_of<va::discard_t>(orders), nullptr);
  // A changed range is not edited in place: a new scope of value 3 is pushed and the old token is
  // discarded.
  EXPECT_EQ(first_of<va::discard_t>(orders)->objects[0], old_scope);
  // Blind in the room: sight mode, scope 0, blind true; then seeing again.
  p->place(2, 2);
  orders.clear();
  // The player stands in a lit room, where room mode would apply, but blindness forces sight mode
  // with range 0.
  vs::refresh_view_orders(orders, *p, cell(2, 2), {0, true}, 0, false);
  ASSERT_NE(first_of<va::scope_t>(orders), nullptr);
  EXPECT_EQ(first_of<va::scope_t>(orders)->value, 0);
  ASSERT_NE(first_of<va::marker_blind_t>(orders), nullptr);
  EXPECT_TRUE(first_of<va::marker_blind_t>(orders)->blind);
  orders.clear();
  vs::refresh_view_orders(orders, *p, cell(2, 2), {2, false}, 0, false);
  ASSERT_NE(first_of<va::marker_blind_t>(orders), nullptr);
  EXPECT_FALSE(first_of<va::marker_blind_t>(orders)->blind);
  // A blind move explores no room.
  auto* f = system->stratum->get();
  // Set to -1 first, so that any exploring done by the blind move would show as a changed room
  // number.
  f->current_room = -1;
  p->count_limit_value = {0, true};
  vs::note_player_move(*p, cell(3, 2), cell(2, 2), vs::sight_of(*p), nullptr);
  EXPECT_EQ(f->current_room, -1);
}

TEST_F(ViewTest, MarkerRefreshPlaysOnlyWhatChanged) {
  floor();
  auto p = player(2, 2);
  vs::push_upd_marker(*p);  // the first one shows the room
  // The port log keeps growing, so its length is noted and only the entries added by the second
  // refresh are examined.
  const std::size_t before = ports.log.size();
  vs::push_upd_marker(*p);
  for (std::size_t i = before; i < ports.log.size(); ++i)
    EXPECT_NE(ports.log[i].operation, "presentation_link::play_now");
  auto e = enemy_at(3, 2);
  // push_upd_marker plays its orders through the presentation link and hands none back, so this
  // link copies the list to let the test look inside.
  struct link_t : vb::presentation_link {
    void play_now(varune::Interface::interface_t&, va::order_list_t& orders) override { played = orders; }
    va::order_list_t played;
  };
  auto link = std::make_shared<link_t>();
  vb::install_presentation_link(link);
  vs::push_upd_marker(*p);
  vb::install_presentation_link(nullptr);
  // The new enemy stands in the player's own room and was not hidden before, so there is a marker
  // to send but no scope, hide or discard.
  EXPECT_EQ(link->played.size(), 1u) << testsupport::order_dump(link->played);
  EXPECT_EQ(count_of<va::marker_t>(link->played), 1u);
  (void)e;
}

TEST_F(ViewTest, ExitCellAndDoorNotes) {
  floor();
  auto p = player(4, 2);
  auto inside = enemy_at(2, 1);
  auto outside = enemy_at(12, 2);
  vl::pc_t& pc = vl::unit_controller(*p);
  // In place: nothing.
  vs::note_player_move(*p, cell(4, 2), cell(4, 2), vs::sight_of(*p), nullptr);
  EXPECT_EQ(pc.last_room_cell, -1);
  EXPECT_TRUE(vl::npc_controller(*inside).entrances.empty());
  // Out through the doorway.
  vs::note_player_move(*p, cell(5, 2), cell(4, 2), vs::sight_of(*p), nullptr);
  // Stepping from (4, 2) onto the doorway at (5, 2) leaves the room, and the doorway cell is kept
  // as the exit.
  EXPECT_EQ(pc.last_room_cell, cell(5, 2));
  EXPECT_TRUE(vl::npc_controller(*inside).entrances.empty()) << "the only doorway is the one used";
  EXPECT_TRUE(vl::npc_controller(*outside).entrances.empty());
  // Room 2 has its doorway at (10, 2): an enemy in it notes it when the
  // player leaves by a jump.
  auto other = enemy_at(12, 1);
  // The old cell (12, 2) lies in the second room and the new one in the first. The doorway at (10,
  // 2) was not the one used, so the enemy left behind queues it as a possible entrance.
  vs::note_player_move(*p, cell(4, 2), cell(12, 2), vs::sight_of(*p), nullptr);
  EXPECT_EQ(vl::npc_controller(*other).entrances, (vl::cell_queue_t{cell(10, 2)}));
  EXPECT_EQ(pc.last_room_cell, cell(5, 2)) << "room to room leaves the exit cell";
}

TEST_F(ViewTest, LosingTheAuraReportsOffOnce) {
  passives({passive_row(0x7001, 79)});
  floor();
  auto p = player(2, 2);
  // Both this floor flag and the kind 79 passive are in place before the first update, which then
  // reports the aura as on.
  system->floor_flags = 0x0200;
  give(*p, varune::info::passive_table().rows()[0]);
  std::vector<bool> heard;
  const vs::aura_callback_t hear = [&heard](bool on) { heard.push_back(on); };
  // Four updates give two reports: on at the first, nothing at the second, off at the first one
  // after the passives are cleared, nothing at the last. The callback hears changes, not states.
  vs::update_aura(*p, vl::unit_controller(*p), hear);
  vs::update_aura(*p, vl::unit_controller(*p), hear);
  p->passives.clear();
  vs::update_aura(*p, vl::unit_controller(*p), hear);
  vs::update_aura(*p, vl::unit_controller(*p), hear);
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
  // Starts as true so that a repeated "off" report would turn it to false and be noticed.
  bool flag = true;
  vs::update_aura(*p, vl::unit_controller(*p), vs::flag_aura_callback(flag));
  EXPECT_TRUE(flag) << "no aura work after the last report";
}

// ---- moved units ----

TEST_F(ViewTest, FollowUpsOfMovedUnits) {
  floor();
  auto p = player(7, 2);
  auto e = enemy_at(3, 3);
  auto v = put(vu::friend_valet, vu::unit_class_t::valet, 8, 2);
  vl::npc_controller(*e);
  va::action_t order;
  // Maps each moved unit to the cell it left: the valet now stands at (8, 2) and came from (9, 2).
  vs::moved_cells_t moved{{v, cell(9, 2)}};
  EXPECT_EQ(vs::follow_moved_units_with_action(order, moved, false, false), -1);
  EXPECT_TRUE(vl::npc_controller(*e).step_flags[4]) << "an ally's move makes the enemies plan again";
  va::order_list_t orders;
  // Only the valet moved, but the force flag still refreshes the player's view and brings one
  // marker.
  EXPECT_EQ(vs::follow_moved_units(orders, moved, false, true), 0);
  EXPECT_EQ(count_of<va::marker_t>(orders), 1u) << testsupport::order_dump(orders);
  moved.emplace(p, cell(6, 2));
  orders.clear();
  // The answer is 1 once the player itself is among the moved units. Its trail then begins with
  // (7, 2), the cell it stands on now, not the (6, 2) it left.
  EXPECT_EQ(vs::follow_moved_units(orders, moved, false, false), 1);
  EXPECT_EQ(vl::unit_controller(*p).trail.front(), cell(7, 2));
  system->active_player_cache.reset();
  // The cache and the map entry both go, so that the player cannot be found again by a look
  // through the units.
  system->units.erase(p->id);
  EXPECT_EQ(vs::follow_moved_units(orders, vs::moved_cells_t{{v, cell(9, 2)}}, false, false), 0)
      << "without an active player";
}

}  // namespace VARUNE_TEST_NS
