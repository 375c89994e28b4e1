// One order of every short kind on one unit's chain, then one sub-order of
// every class fired on an action's tracks: the start-time trace is the
// golden "orders_all".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "interface/act/suborder_timing.h"
#include "tests/interface/act/short_orders_fixture.h"
#include "tests/support/battle_world.h"
#include "tests/support/golden.h"

namespace VARUNE_TEST_NS {

using namespace short_orders_test;

// Every order below is issued for this unit, so they all share one entry in chain_ends and play as
// one chain.
constexpr vi::UNIT_ID kUnit = 7;
// Four different numbers, so a rectangle whose edges were swapped on the way to the presentation
// would show in the trace.
const va::rect_t kRect{2, 3, 4, 5};

// Makes an order of class T on lane 2, ties it to kUnit's chain and appends it to the list. The
// list and the caller share the object, so the caller may still fill in fields after the push;
// nothing reads them until the orders are accepted by the player.
template <class T>
std::shared_ptr<T> chained(va::order_list_t& list) {
  auto order = std::make_shared<T>(2);
  order->unit = kUnit;
  // With follow_chain set, an order starts after the command that the previous order's body
  // returned. Its place in the list therefore decides its start time. wait_idle is off so that the
  // order does not wait for the unit's actor as well.
  order->follow_chain = true;
  order->wait_idle = false;
  // Tested at compile time because order classes without has_target_t need not have a target
  // member; a plain if would have to compile the assignment for them too.
  if constexpr (std::is_base_of_v<va::has_target_t, T>) order->target = kUnit;
  list.push_back(order);
  return order;
}

// Builds a sub-order from the constructor arguments, moves it into the list and returns a
// reference for filling in its fields. The reference stays good when the vector grows, because
// only the unique_ptr moves and not the object it owns. It ends with the list.
template <class T, class... A>
T& sub(std::vector<std::unique_ptr<va::suborder_t>>& list, const A&... args) {
  auto made = std::make_unique<T>(args...);
  T& ref = *made;
  list.push_back(std::move(made));
  return ref;
}

TEST_F(ShortOrdersTest, EveryShortOrderAndSuborderInOneTrace) {
  testsupport::battle_world_t world;
  auto unit = world.add(0x101, 0, 3, 4, 4);
  // Set before any order is accepted, so that the maker is already in place when the orders and
  // sub-orders that add actors are played.
  va::set_unit_actor_maker(recording_actor_maker());
  // One object shared by several orders and sub-orders. This local reference keeps it alive to the
  // end of the test, so weak references to it do not expire while the trace is driven.
  auto object = std::make_shared<int>(0);
  stage_t s;
  // The recorder has to know this length before the orders are played, since the dead orders for
  // unit 7 come later in the same chain.
  s.rec.motion_lengths[kUnit]["DEAD"] = 0.5;

  va::order_list_t orders;
  {
    auto o = chained<va::scope_t>(orders);
    o->value = 3;
    o->object = object;
    o->flag = true;
  }
  {
    auto o = chained<va::hide_t>(orders);
    o->object = object;
    o->opacity = 0.5;
    o->object_unit = 8;
    o->mode = 2;
    o->flag_a = true;
  }
  {
    auto o = chained<va::show_t>(orders);
    o->object = object;
    o->object_unit = 8;
    o->mode = 1;
    o->flag_b = true;
  }
  // The first item refers to a live object, the second has an empty weak pointer and only its
  // opacity and unit, so both cases pass through the same order.
  chained<va::hides_t>(orders)->items = {{object, 0.25, 8}, {std::weak_ptr<void>(), 0.5, 9}};
  chained<va::marker_t>(orders)->marked = {7, 8};
  chained<va::marker_blind_t>(orders)->blind = true;
  {
    auto o = chained<va::upd_marker_t>(orders);
    o->has_detect = true;
    o->detect = 0x12;
    o->marker = {7};
  }
  {
    auto o = chained<va::end_hug_t>(orders);
    o->position = {5, 6};
    o->direction = 3;
  }
  chained<va::speak_t>(orders)->voices = std::make_shared<va::voice_list_t>(va::voice_list_t{{0x10, 0, 2}});
  {
    auto o = chained<va::se_speak_t>(orders);
    o->sound = text_t("se010");
    o->voices = {{0x11, 0, 4}};
  }
  // The alert, anacoustic and loss orders switch on here, and their sub-order counterparts further
  // down switch off, so the golden holds both states. The same goes for the blind marker.
  chained<va::show_alert_t>(orders)->on = true;
  chained<va::show_anacoustic_t>(orders)->on = true;
  chained<va::show_loss_t>(orders)->on = true;
  {
    auto o = chained<va::show_dark_t>(orders);
    o->density = 0.75f;
    o->dark_mode = 2;
  }
  chained<va::restore_the_world_t>(orders);
  {
    auto o = chained<va::log_t>(orders);
    o->serial = 41;
    o->text = text_t("a line");
    o->source = object;
    o->delay = 0.25;
  }
  chained<va::footer_t>(orders)->footer = footer_of(1, "footer", 20.0, 10.0);
  {
    auto o = chained<va::singly_od>(orders);
    o->effect_id = 11;
    o->rect = kRect;
    o->effect_unit = 8;
    o->rect_b = {6, 6, 7, 7};
    o->delay = 0.125;
  }
  chained<va::mirror_t>(orders)->rect = kRect;
  chained<va::flash_unit_t>(orders);
  {
    auto o = chained<va::actor_condition_t>(orders);
    o->conditions = {4, 5};
    o->extra = {6};
  }
  {
    auto o = chained<va::change_aura_t>(orders);
    o->value = 1.5;
    o->kind = 2;
    o->flag = true;
  }
  {
    auto o = chained<va::change_tp_t>(orders);
    o->tp = 3;
    o->tp_maximum = 5;
    o->flag = true;
  }
  chained<va::change_dp_t>(orders)->value = 44;
  chained<va::change_valet_turn_t>(orders);
  {
    auto o = chained<va::pop_item_t>(orders);
    o->item_key = 0x30;
    o->cell = {4, 4};
    o->alternate = true;
  }
  {
    auto o = chained<va::add_valet_cockpit_t>(orders);
    o->info_key = 0x11;
    o->valet_value = 2;
    o->value_a = 0.5;
    o->value_b = 0.25;
    o->valet_unit = 8;
    o->panel = {3, 1};
  }
  {
    auto o = chained<va::pop_hp_t>(orders);
    // The numbers agree with each other: 40 - 30 = 10, within 50. The change_hp_t order below does
    // the opposite, 10 + 20 = 30. Keep the sums consistent when editing either one.
    o->hp = {40.0, 10.0, 50.0, -30.0, false};
    o->rect = kRect;
    o->damage = true;
  }
  {
    auto o = chained<va::change_hp_t>(orders);
    o->hp = {10.0, 30.0, 50.0, 20.0, false};
    o->gauge_value = 1;
    o->rect = kRect;
    o->player = true;
    o->pop = true;
  }
  {
    auto o = chained<va::change_lv_t>(orders);
    o->level = 9;
    o->hp_after = 30.0;
    o->hp_maximum = 60.0;
    o->gained = 1;
    o->rect = kRect;
    o->focus = 8;
  }
  {
    auto o = chained<va::add_unit_actor_t>(orders);
    o->battle_unit = unit;
    o->x = 10;
    o->y = 11;
    o->direction = 2;
    o->appearance = 1;
  }
  chained<va::del_unit_actor_t>(orders)->delay = 0.25;
  {
    auto o = chained<va::modify_actor_t>(orders);
    o->target_rect = kRect;
    o->shape = {1, 2, 3, true, 4};
    o->gauge_after = 5.0;
    o->gauge_maximum = 6.0;
    o->gauge_value = 1;
  }
  chained<va::dead_anime_t>(orders);
  {
    auto o = chained<va::dead_to_hide_t>(orders);
    o->info_key = 0x201;
    o->rect = kRect;
    o->script_flag = true;
  }
  {
    auto o = chained<va::dead_to_hide_like_t>(orders);
    o->info_key = 0x202;
    o->delay = 0.125;
  }
  // Accepting in list order builds the chain: each order that plays a body looks up the unit's
  // chain end and leaves its own result there for the next. This has to be finished before
  // chain_ends is read for the tracks.
  for (const auto& order : orders) order->accept(s.player);

  // The action: its tracks start after the orders' chain.
  va::timing_record_t t;
  // All these times are whole multiples of 1/64, for example 0.0625 = 4/64 and 0.375 = 24/64. They
  // are exact in binary, so sums of them do not pick up rounding that would blur the start times
  // in the golden.
  t.point0 = 0.125;
  t.point1 = 0.25;
  t.point2 = 0.5;
  t.point3 = 0.75;
  t.lead = 0.0625;
  t.hit = 0.375;
  t.end = 1.0;
  // Read only after the loop above, when it holds the end of the whole chain. The subscript would
  // create an empty pointer for a unit without an entry, and the pushes below need a real one.
  const va::push_ptr origin = s.ctx.chain_ends[kUnit];
  // Each track gets an empty callback of its own as origin, both pushed after the same command.
  // The two tracks thus begin together but stay separate nodes to which sub-orders can attach.
  va::timing_tracks_t tracks{va::timing_track_t(&s.rec, origin->push(s.rec.call({}))),
                             va::timing_track_t(&s.rec, origin->push(s.rec.call({})))};
  // Owns the sub-orders until the end of the test, past the driving loop. Where a unit field is
  // set below it is 8 and not the chain's unit 7: the start of a sub-order comes from the tracks
  // and the timing record.
  std::vector<std::unique_ptr<va::suborder_t>> subs;
  sub<va::discard_object_t<3>>(subs).object = std::make_shared<int>(1);
  sub<va::discard_objects_t<4>>(subs).objects = {std::make_shared<int>(2)};
  {
    auto& b = sub<va::burn_item_t<6>>(subs);
    b.holder = 8;
    b.cell_x = 1;
    b.cell_y = 2;
    b.item = 0x31;
  }
  {
    auto& h = sub<va::shows_so<3>>(subs);
    h.elements = {{8, object}};
    h.option_a = 1;
  }
  {
    auto& h = sub<va::hides_so<5>>(subs);
    h.elements = {{8, 0.5, object}};
    h.mode = 2;
  }
  {
    auto& d = sub<va::drop_items_t>(subs);
    // The item carries an empty node pointer, so this covers an item with no node behind it.
    d.items = {{0x40, std::weak_ptr<varune::driver::node_t>()}};
    d.held = std::make_shared<int>(3);
  }
  {
    auto& d = sub<va::dead_to_hide_like_so>(subs);
    d.unit = 8;
    d.info_key = 0x201;
    d.animate = true;
  }
  {
    // The unit goes in through the constructor, which is why sub() forwards arguments; the other
    // classes here are default constructed.
    auto& a = sub<va::add_actor_t>(subs, unit);
    a.object_id = 9;
    a.gauge_after = 5.0;
    a.gauge_maximum = 6.0;
    a.conditions = {1};
    a.entry_kind = 2;
    a.held = {std::make_shared<int>(4)};
  }
  {
    auto& e = sub<va::erase_actor_t>(subs);
    e.unit = 8;
    e.fade = 0.25;
  }
  {
    auto& e = sub<va::erase_actors_t>(subs);
    e.units = {8, 9};
    e.use_hit = true;
    e.vanish = 3;
  }
  {
    auto& h = sub<va::hide_actor_t>(subs);
    h.unit = 8;
    h.make_key = true;
  }
  {
    auto& m = sub<va::modify_actor_s>(subs);
    m.unit = 8;
    m.shape = {5, 6, 7, false, 8};
    m.gauge_after = 1.0;
    m.gauge_maximum = 2.0;
  }
  {
    auto& i = sub<va::ignite_actor_t>(subs);
    i.unit = 8;
    i.burning = i.with_sound = true;
  }
  {
    auto& d = sub<va::dash_actor_t>(subs);
    d.unit = 8;
    d.direction = 1;
    d.cell_x = 3;
    d.cell_y = 3;
  }
  {
    auto& h = sub<va::begin_hug_so>(subs);
    h.unit = 8;
    h.partner = 9;
    h.hug_flag = 1;
  }
  {
    auto& h = sub<va::end_hug_so>(subs);
    h.unit = 8;
    h.cell_x = 2;
    h.cell_y = 2;
    h.direction = 5;
  }
  {
    auto& c = sub<va::actor_condition_so>(subs);
    c.unit = 8;
    c.at_end = true;
    c.conditions = {3};
  }
  {
    auto& c = sub<va::change_aura_so>(subs);
    c.unit = 8;
    c.aura_value = 0.5;
    c.aura_kind = 1;
  }
  {
    auto& h = sub<va::show_hp_t>(subs);
    h.display = 1;
    h.unit = 8;
    h.hp = 3.0;
    h.hp_max = 4.0;
  }
  sub<va::show_dp_t>(subs).dp = 12;
  {
    auto& p = sub<va::show_tp_t>(subs);
    p.unit = 8;
    p.tp = 1;
    p.tp_max = 3;
    p.tp_flag = 1;
  }
  {
    auto& l = sub<va::show_levelup_t>(subs);
    l.display = 1;
    l.unit = 8;
    l.position = kRect;
    l.level = 5;
    l.hp = 9.0;
    l.hp_max = 9.0;
    l.levels_gained = 1;
  }
  {
    auto& c = sub<va::show_consumed_t>(subs);
    c.unit = 8;
    c.mp = 2;
    c.mp_max = 5;
    // A fractional amount, so the golden also fixes how the fraction is treated on its way to the
    // trace.
    c.dp = 7.9f;
  }
  {
    auto& v = sub<va::add_valet_cockpit_so>(subs);
    v.info_key = 0x12;
    v.unit = 8;
    v.panel = {1, 0};
  }
  sub<va::show_valet_turn_t>(subs);
  {
    auto& f = sub<va::footer_so>(subs);
    f.unit = 8;
    f.footer = footer_of(2, "sub", 8.0, 4.0);
  }
  {
    auto& l = sub<va::show_log_t<7>>(subs);
    l.serial = 42;
    l.text = text_t("the end");
  }
  {
    auto& c = sub<va::scope_so>(subs);
    c.scope_value = 2;
    c.object = object;
  }
  {
    auto& m = sub<va::marker_so>(subs);
    m.marked = {8};
    m.early = true;
  }
  sub<va::marker_blind_so>(subs).blind = false;
  sub<va::reset_marker_t>(subs).marker_value = {8};
  sub<va::update_marker_t>(subs).delay = 0.25;
  {
    auto& h = sub<va::hide_marker_t>(subs);
    h.unit = 8;
    h.key = object;
  }
  sub<va::update_detect_so>(subs).detect = 3;
  sub<va::touch_ladar_so>(subs).cells = {10, 11};
  sub<va::show_alert_so>(subs).on = false;
  sub<va::show_anacoustic_so>(subs).on = false;
  sub<va::the_world_so>(subs);
  sub<va::show_loss_so>(subs).on = false;
  {
    auto& d = sub<va::show_dark_so>(subs);
    // Density goes back to zero with the same dark_mode as the order that set 0.75 earlier.
    d.density = 0.0f;
    d.dark_mode = 2;
  }
  {
    auto& e = sub<va::singly_so>(subs);
    e.effect = 12;
    e.from = kRect;
    e.to_unit = 8;
    e.to = {6, 6, 7, 7};
    e.offset = 0.0625;
  }
  {
    auto& e = sub<va::flash_unit_so>(subs);
    e.effect = 25;
    e.from = kRect;
    e.to_unit = 8;
    e.to = kRect;
    e.at_end = true;
  }
  {
    auto& e = sub<va::effect_so>(subs);
    e.effect = 130;
    e.effect_arg = 1;
    e.from = {1, 1, 4, 2};
  }
  {
    auto& e = sub<va::sound_so>(subs);
    e.name = text_t("se020");
    e.volume = 0.5f;
    e.use_hit = true;
  }
  {
    auto& e = sub<va::shake_so>(subs);
    e.strength = 1.0;
    e.seconds = 0.25;
    e.lead_fraction = 0.5;
  }
  // All sub-orders get the same two tracks and the same timing record, so differences between
  // their start times come from their classes and their own fields.
  va::fire_all(s.rec, tracks, t, subs);

  // 512 steps, which makes 8 seconds at 64 steps a second. The count has to cover the whole order
  // chain plus the action after it; a command that has not started by then has no start time to
  // compare.
  for (int i = 0; i < 64 * 8; ++i) {
    s.rec.drive(kStep);
    // Run after every step and not once at the end, so requests are handled between steps. Moving
    // this call out of the loop would change when their effects reach the recorder.
    s.rec.run_requests();
  }
  // Compares the whole trace. Since the orders are chained, inserting, removing or moving one can
  // shift the start of everything after it, the sub-orders included, and the golden then has to be
  // renewed as a whole.
  EXPECT_TRUE(testsupport::MatchesGoldenText("orders_all", s.rec.trace()));
}

}  // namespace VARUNE_TEST_NS
