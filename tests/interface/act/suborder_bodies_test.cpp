/*
 * Fires sub-orders on timing tracks backed by a recording presentation and checks which commands
 * come out, when each starts and under which parent. A test fills in a sub-order, fires it, which
 * schedules its commands, and then runs the clock in steps of 1/64 s; only then do start times and
 * released objects mean anything. Results are read from the recorder, either as a text trace or by
 * looking up single calls. Weak pointers watch the objects that sub-orders take over, to show when
 * they are let go. The last tests add a battle system, whose floor state receives the time-stop
 * overlay.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "battle/records/decision_serial.h"
#include "battle/records/floor_state.h"
#include "battle/scene/system.h"
#include "data/game_record.h"
#include "interface/act/suborder_timing.h"
#include "tests/interface/act/short_orders_fixture.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/port_fakes.h"
#include "vlib/pre_shared.h"

namespace VARUNE_TEST_NS {

using namespace short_orders_test;
namespace vb = varune::battle;

// The expected traces spell this out as unit=7, so the two must change together.
constexpr vi::UNIT_ID kUnit = 7;

// Sub-orders fired on the tracks of an action whose origins ran at t = 0.
struct firing_t : stage_t {
  // rec belongs to the base class and is therefore ready before the tracks push their origins
  // under its main node.
  va::timing_tracks_t tracks{va::timing_track_t(&rec, rec.main_node()->push(rec.call({}))),
                             va::timing_track_t(&rec, rec.main_node()->push(rec.call({})))};
  // The expected times below read off this record: point1 is 0.25, hit 0.375, point3 0.75 and end
  // 1.0. All are whole multiples of 1/64 s, so they are hit exactly; other times show up at the
  // next step.
  va::timing_record_t t = distinct_timing();

  // The sub-order is passed without const because firing may empty it: objects and keys move on
  // into the scheduled commands. Tests look at the sub-order afterwards to confirm this.
  void fire(va::suborder_t& suborder) { va::fire(rec, tracks, t, suborder); }
  // The commands other than the waits and the origins, as "t label args".
  std::string commands_trace() const {
    std::string out;
    // Lines follow the order in which calls were recorded, not the order in which they ran, so a
    // command at 1.0 can stand before one at 0.25.
    for (const call_t& call : rec.calls) {
      if (!call.is_command || call.label == "make_wait_time" || call.label == "call") continue;
      char time[32];
      // A command that was scheduled but not reached prints -1.000000 and so stays visible in the
      // trace. Six decimals are enough to show 1/64 = 0.015625 without rounding.
      std::snprintf(time, sizeof time, "%.6f", call.ran ? call.started_at : -1.0);
      out += std::string(time) + " " + call.label + (call.args.empty() ? "" : " " + call.args) + "\n";
    }
    return out;
  }
};

// make is a function rather than a ready object, so that each sub-order is built when its case
// runs and is used for one fire only.
struct fire_case_t {
  const char* name;
  std::function<std::unique_ptr<va::suborder_t>()> make;
  std::string expected;  // commands_trace() after 2 s
};

TEST_F(ShortOrdersTest, SubordersFireTheirCommandsAtTheirTime) {
  // The sub-order holds its key weakly. This reference keeps it alive through every case; an
  // expired key would produce no command.
  auto live = std::make_shared<int>(0);
  const std::vector<fire_case_t> cases = {
      {"burn_item_t with a holder",
       [] {
         // The template argument selects the timing point: 3 fires at 0.25, 6 at 0.75. A holder
         // gives kind 2 with its cell, none gives kind 1. The item 0x30 prints as 48.
         auto b = std::make_unique<va::burn_item_t<3>>();
         b->holder = 5;
         b->cell_x = 1;
         b->cell_y = 2;
         b->item = 0x30;
         return b;
       },
       "0.250000 pop_item info_id=48 cell=(1,2) kind=2\n"},
      {"burn_item_t without one",
       [] {
         auto b = std::make_unique<va::burn_item_t<6>>();
         b->item = 0x30;
         return b;
       },
       "0.750000 pop_item info_id=48 cell=(0,0) kind=1\n"},
      {"erase_actor_t without fade",
       [] {
         auto e = std::make_unique<va::erase_actor_t>();
         e->unit = kUnit;
         e->use_hit = true;
         return e;
       },
       "0.375000 remove_actor unit=7\n"},
      {"ignite_actor_t burning with sound",
       [] {
         // The sound follows the fire by seven steps: 0.25 + 7/64 = 0.359375. It is a separate
         // command and is issued only when the unit burns; the next case has with_sound set and
         // gets no sound line.
         auto i = std::make_unique<va::ignite_actor_t>();
         i->unit = kUnit;
         i->burning = i->with_sound = true;
         return i;
       },
       "0.250000 ignite unit=7 burning=1 with_sound=1\n0.359375 sound name=\"sb050\" volume=1\n"},
      {"ignite_actor_t not burning",
       [] {
         auto i = std::make_unique<va::ignite_actor_t>();
         i->unit = kUnit;
         i->with_sound = true;
         return i;
       },
       "0.250000 ignite unit=7 burning=0 with_sound=1\n"},
      {"show_hp_t with both display bits",
       [] {
         // Both bits of 3 are set, so the main gauge and the footer are updated together at end.
         // The next case has neither bit and still sets the footer, which therefore does not
         // depend on display.
         auto h = std::make_unique<va::show_hp_t>();
         h->display = 3;
         h->unit = kUnit;
         h->hp = 30.0;
         h->hp_max = 40.0;
         h->gauge_kind = 2;
         return h;
       },
       "1.000000 set_hp hp=30 max_hp=40 immediate=0\n1.000000 set_footer_hp unit=7 current=30 maximum=40 look=2\n"},
      {"show_hp_t with neither bit",
       [] {
         auto h = std::make_unique<va::show_hp_t>();
         h->unit = kUnit;
         h->hp = 30.0;
         h->hp_max = 40.0;
         // Moves the fire time from end to the origin, so the command runs in the first step, at
         // 1/64 s.
         h->immediate = true;
         return h;
       },
       "0.015625 set_footer_hp unit=7 current=30 maximum=40 look=0\n"},
      {"show_consumed_t with every sentinel", [] { return std::make_unique<va::show_consumed_t>(); }, ""},
      {"show_consumed_t with every value",
       [] {
         // Each value left at its default suppresses its own command, which is why the case before
         // this one expects an empty trace. With all of them set, the gauges change at 0.125 and
         // the voices follow at end.
         auto c = std::make_unique<va::show_consumed_t>();
         c->unit = kUnit;
         c->hp = 5.0;
         c->hp_max = 9.0;
         c->mp = 3;
         c->mp_max = 4;
         c->tp = 1;
         c->tp_max = 2;
         c->dp = 1e20f;  // beyond 32 bits: the lowest value, not undefined
         c->voices = std::make_shared<va::voice_list_t>(va::voice_list_t{{0x10, 0, 3}});
         return c;
       },
       "0.125000 set_hp hp=5 max_hp=9 immediate=0\n0.125000 set_mp mp=3 max_mp=4 immediate=0\n"
       "0.125000 set_tp unit=7 tp=1 max_tp=2 restart=0\n0.125000 set_dp value=-2147483648 immediate=0\n"
       "1.000000 speak_list voices=[(16,0,3)] replies={}\n"},
      {"update_marker_t half a second after end",
       [] {
         // The delay counts from end: 1.0 + 0.5 = 1.5. With with_detect left off no flags are
         // sent.
         auto u = std::make_unique<va::update_marker_t>();
         u->delay = 0.5;
         u->marker_value = {3, 4};
         return u;
       },
       "1.500000 reveal_markers force=0\n"},
      {"update_marker_t with detect at point1",
       [] {
         // The flags command is recorded ahead of the reveal, and both start at the same time.
         auto u = std::make_unique<va::update_marker_t>();
         u->with_detect = true;
         u->detect = 6;
         return u;
       },
       "0.250000 set_reveal_flags flags=6\n0.250000 reveal_markers force=0\n"},
      {"reset_marker_t",
       [] {
         auto r = std::make_unique<va::reset_marker_t>();
         r->marker_value = {kUnit};
         return r;
       },
       "0.250000 reset_markers units={7}\n"},
      {"shake_so leading by half its length",
       [] {
         // The lead is seconds * lead_fraction = 0.4 * 0.5 = 0.2 before hit, so 0.375 - 0.2 =
         // 0.175. The first step at or after that is 12/64 = 0.1875.
         auto s = std::make_unique<va::shake_so>();
         s->use_hit = true;
         s->strength = 2.5;
         s->seconds = 0.4;
         s->lead_fraction = 0.5;
         return s;
       },
       "0.187500 make_camera_shake_callback strength=2.5 seconds=0.40000000000000002\n"},
      {"dead_to_hide_like_so without animation",
       [] {
         auto d = std::make_unique<va::dead_to_hide_like_so>();
         d->unit = kUnit;
         d->info_key = 0x201;
         return d;
       },
       "1.000000 dead unit=7 at_once=0\n"},
      {"dead_to_hide_like_so animated",
       [] {
         // The motion starts at end and the unit is kept on hold while it plays. The loop below
         // sets the DEAD motion to 0.25 s, so the unit is removed at 1.0 + 0.25 + 0.5 = 1.75,
         // where the callback also lets the hold go.
         auto d = std::make_unique<va::dead_to_hide_like_so>();
         d->unit = kUnit;
         d->info_key = 0x202;  // the exact flag is not read: length + 0.5 s
         d->animate = true;
         return d;
       },
       "1.000000 play_motion unit=7 kind=5 key=live hold=null\n1.000000 keep unit=7 hold=set\n"
       "1.750000 dead unit=7 at_once=0\n1.750000 make_callback object=set\n"},
      {"dash_actor_t with the camera",
       [] {
         auto d = std::make_unique<va::dash_actor_t>();
         d->unit = kUnit;
         d->direction = 3;
         d->cell_x = 8;
         d->cell_y = 9;
         d->camera = true;
         return d;
       },
       "0.750000 make_drop_focus_callback\n0.750000 camera_look_at_cell cell=(8,9) height=nan rate=0\n"
       "0.750000 face unit=7 direction=3 tilt=0 now=0\n0.750000 place_at_cell unit=7 cell=(8,9)\n"},
      {"end_hug_so",
       [] {
         // The unit is put on its cell and turned before the hug ends; the trace fixes that order.
         auto e = std::make_unique<va::end_hug_so>();
         e->unit = kUnit;
         e->cell_x = 1;
         e->cell_y = 1;
         e->direction = 2;
         return e;
       },
       "0.250000 place_at_cell unit=7 cell=(1,1)\n0.250000 face unit=7 direction=2 tilt=0 now=0\n"
       "0.250000 end_hug unit=7\n"},
      {"hide_marker_t",
       [&] {
         // A tenth of a second before point1 is 0.15, which falls between steps and runs at 10/64
         // = 0.15625.
         auto h = std::make_unique<va::hide_marker_t>();
         h->unit = kUnit;
         h->key = live;
         return h;
       },
       "0.156250 add_marker_hold unit=7 key=live\n"},
      {"modify_actor_s with a footer",
       [] {
         auto m = std::make_unique<va::modify_actor_s>();
         m->unit = kUnit;
         m->shape = {1, 2, 3, false, 4};
         m->footer = footer_of(2, "f", 3.0, 1.0);
         m->immediate = true;
         return m;
       },
       "0.015625 modify_actor unit=7 a=1 b=2 c=3 flag=0 d=4\n"
       "0.015625 set_footer unit=7 text=\"f\" look=2 maximum=3 current=1\n"},
      {"show_levelup_t of a companion",
       [] {
         // With display 2 the level and the points go to the valet commands instead of set_hp. The
         // footer is set as well, after the popup.
         auto l = std::make_unique<va::show_levelup_t>();
         l->display = 2;
         l->unit = kUnit;
         l->position = {1, 1, 2, 2};
         l->level = 4;
         l->hp = 8.0;
         l->hp_max = 9.0;
         l->levels_gained = 1;
         l->effect_flag = 1;
         return l;
       },
       "1.000000 set_valet_level valet=7 level=4\n1.000000 set_valet_hp valet=7 hp=8 max_hp=9 immediate=0\n"
       "1.000000 show_popup_697 rect=(1,1,2,2) unit=7 fanfare=1\n"
       "1.000000 set_footer_hp unit=7 current=8 maximum=9 look=0\n"},
      {"effect_so at the centre of its rectangle",
       [] {
         // The point is the centre of the cells covered, (low + high - 1) / 2 on each axis: (2 + 5
         // - 1) / 2 = 3 and (3 + 5 - 1) / 2 = 3.5. The cell must be whole and takes 4 for the 3.5.
         // The offset delays the effect: 0.25 + 0.125 = 0.375.
         auto e = std::make_unique<va::effect_so>();
         e->effect = 120;
         e->effect_arg = 3;
         e->from = {2, 3, 5, 5};
         e->offset = 0.125;
         return e;
       },
       "0.375000 play_effectinf effect=120 origin=(2,3,5,5) argument=3 points=[(3,3.5)] cells=[(3,4)]\n"},
      {"effect_so at the centre of another rectangle",
       [] {
         auto e = std::make_unique<va::effect_so>();
         e->effect = 121;
         e->from = {0, 0, 1, 1};
         e->at_end = true;
         return e;
       },
       "1.000000 play_effectinf effect=121 origin=(0,0,1,1) argument=0 points=[(0,0)] cells=[(0,0)]\n"},
  };
  for (const fire_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    firing_t f;
    // Only the animated death reads this length, but it is set for each case because each has a
    // recorder of its own.
    f.rec.motion_lengths[kUnit]["DEAD"] = 0.25;
    std::unique_ptr<va::suborder_t> suborder = c.make();
    f.fire(*suborder);
    // 128 steps are 2 s, past the latest expected command at 1.75.
    f.run(128);
    EXPECT_EQ(f.commands_trace(), c.expected);
  }
}

// With point1 at 0.05 the usual lead would give -0.05. The time is held at 0, so the command runs
// in the first step instead of being lost.
TEST_F(ShortOrdersTest, MarkersHideATenthBeforePoint1ButNeverBeforeTheOrigin) {
  auto key = std::make_shared<int>(0);
  firing_t f;
  f.t.point1 = 0.05;
  va::hide_marker_t early;
  early.unit = kUnit;
  early.key = key;
  f.fire(early);
  va::hide_marker_t gone;
  gone.unit = 8;
  f.fire(gone);
  f.run(1);
  EXPECT_EQ(f.commands_trace(), "0.015625 add_marker_hold unit=7 key=live\n") << "at 0; an expired key adds nothing";
  // The shared pointer in this test is still alive, so the weak key can only read as expired
  // because firing moved it out of the sub-order.
  EXPECT_TRUE(early.key.expired()) << "the key was taken";
}

TEST_F(ShortOrdersTest, DiscardedObjectsGoAtTheirFireTime) {
  for (int kind : {3, 7}) {
    firing_t f;
    std::weak_ptr<int> object;
    // The <3> and <7> forms both convert to <0>, so one pointer type serves either fire time.
    std::unique_ptr<va::discard_object_t<0>> discard =
        kind == 3 ? std::unique_ptr<va::discard_object_t<0>>(std::make_unique<va::discard_object_t<3>>())
                  : std::make_unique<va::discard_object_t<7>>();
    {
      // The local reference ends with this block and leaves the sub-order as the only owner. From
      // then on the weak pointer expires exactly when the scheduled command lets the object go.
      auto held = std::make_shared<int>(1);
      object = held;
      discard->object = held;
    }
    f.fire(*discard);
    EXPECT_EQ(discard->object, nullptr) << "handed over";
    // Number of steps to the fire time: 0.25 / (1/64) = 16 for kind 3 and 64 for kind 7. The
    // object must survive one step less and be gone after the last.
    const int step = static_cast<int>((kind == 3 ? 0.25 : 1.0) / kStep);
    f.run(step - 1);
    EXPECT_FALSE(object.expired());
    f.run(1);
    EXPECT_TRUE(object.expired()) << kind;
  }
  // The list form lets every object go together, an empty list too.
  firing_t f;
  va::discard_objects_t<4> many;
  std::weak_ptr<int> a;
  {
    auto held = std::make_shared<int>(2);
    a = held;
    // The same object twice in the list is allowed; it goes when both references are dropped.
    many.objects = {held, held};
  }
  f.fire(many);
  va::discard_objects_t<0> none;
  f.fire(none);
  f.run(24);
  EXPECT_TRUE(a.expired());
  // One callback for each list, however long it is: the empty list still makes its own.
  EXPECT_EQ(f.count("make_release_all_callback"), 2u);
}

TEST_F(ShortOrdersTest, ShowsAndHidesSkipExpiredKeys) {
  firing_t f;
  auto kept = std::make_shared<int>(0);
  va::hides_so<7> hides;
  hides.mode = 2;
  hides.option_a = 1;
  {
    auto gone = std::make_shared<int>(0);
    // The first key dies with this block, so only unit 4 is faded. The run of 70 steps passes end
    // at 64, which means unit 3 was skipped and not merely late.
    hides.elements = {{3, 0.5, gone}, {4, 0.25, kept}};
  }
  va::shows_so<3> shows;
  shows.elements = {{5, kept}};
  f.fire(hides);
  f.fire(shows);
  f.run(70);
  EXPECT_EQ(f.commands_trace(),
            "1.000000 fade_to unit=4 key=live duration=1 return_speed=0 priority=2 target=0.25\n"
            "0.250000 fade_back unit=5 key=live duration=0 return_speed=0 priority=0\n");
  // kept is still alive here, so the entry is empty because its key was moved into the command.
  EXPECT_TRUE(std::get<2>(hides.elements[1]).expired()) << "the key was taken";
}

TEST_F(ShortOrdersTest, DroppedItemsLandAfterTheirOwnStopper) {
  firing_t f;
  // The first item may start falling once a command at 0.5 s has run; the
  // second's command is gone, so it lifts right after the release.
  vi::node_ptr own = f.rec.main_node()->push(f.rec.make_wait_time(0.5))->push(f.rec.sound("own", 1.0f));
  std::weak_ptr<varune::driver::node_t> gone;
  {
    // This node is never pushed into the tree, so it dies at the end of the block and leaves the
    // second item with an expired stopper.
    vi::node_ptr node = f.rec.sound("gone", 1.0f);
    gone = node;
  }
  std::weak_ptr<int> held;
  va::drop_items_t drop;
  {
    auto h = std::make_shared<int>(0);
    held = h;
    drop.held = h;
  }
  drop.items = {{0x40, own}, {0x41, gone}};
  // The tree still owns the node, so the weak reference in drop.items stays valid without this
  // one.
  own.reset();
  f.fire(drop);
  f.run(200);
  EXPECT_TRUE(held.expired());
  // An expired stopper falls back to the release callback as parent, and the item lifts with it at
  // 0.375. The other item hangs below its sound and waits until 0.5.
  EXPECT_EQ(f.find("set_height", "unit=65")->parent, "make_callback");
  EXPECT_EQ(f.find("set_height", "unit=64")->parent, "sound");
  EXPECT_EQ(f.find("set_height", "unit=65")->started_at, 0.375);
  EXPECT_EQ(f.started("make_callback"), 0.375);
  EXPECT_EQ(f.find("set_height", "unit=64")->started_at, 0.5);
  // Each item sinks after its own stopper, on the main node's branch.
  EXPECT_EQ(f.find("subside", "unit=65")->parent, "");
  EXPECT_GE(f.started("subside", "unit=65"), 0.375);
  EXPECT_LT(f.started("subside", "unit=65"), 0.5);
  EXPECT_GE(f.started("subside", "unit=64"), 0.5);
  EXPECT_EQ(f.count("subside"), 2u);
}

TEST_F(ShortOrdersTest, ActorsEnterByTheirEntryKind) {
  testsupport::battle_world_t world;
  // The unit covers 2 by 2 cells from (3,4) and faces 4. Each entry below creates its actor at
  // (6,6), which gives the area (6,6,8,8) in the traces.
  auto unit = world.add(0x101, 0, 3, 4, 4);
  va::set_unit_actor_maker(recording_actor_maker());
  const std::string id = std::to_string(unit->id);
  const std::string created = "0.250000 make_unit_actor area=(6,6,8,8) dir=4\n";
  const std::string bars =
      "0.250000 set_footer_hp unit=9 current=5 maximum=6 look=0\n0.250000 actor_condition unit=9 conditions=[1] extra=[2]\n";
  const std::string release = "0.250000 make_release_all_callback objects=[set]\n";
  const std::string rect = "subject=(6,6,8,8) target=" + id + " target_rect=(6,6,8,8)";
  // Kinds 2 and 3 show their effect first and create the actor 13 steps later: 0.25 + 13/64 =
  // 0.453125. The gauge and conditions move along with the creation.
  const std::string late =
      "0.453125 make_unit_actor area=(6,6,8,8) dir=4\n0.453125 set_footer_hp unit=9 current=5 maximum=6 look=0\n"
      "0.453125 actor_condition unit=9 conditions=[1] extra=[2]\n";
  struct entry_t {
    std::int32_t kind;
    std::string expected;  // the lines in any order
  };
  // Kinds 0, 6 and 7 share one plain entry: release, create, gauge and conditions. Kind 1 drops
  // the actor from height 10, kind 4 fades it in by holding a key for one second, from 0.25 to
  // 1.25, and kind 5 plays a motion and releases nothing.
  const std::vector<entry_t> entries = {
      {1, created + "0.250000 set_height unit=9 height=10\n" + release + "0.250000 subside unit=9 seconds=1\n" +
              "0.250000 play_singly_effect row=41 " + rect + "\n" + bars},
      {2, "0.250000 play_singly_effect row=35 " + rect + "\n" + release + late},
      {3, "0.250000 play_singly_effect row=32 " + rect + "\n" + release + late},
      {4, release + created + "0.250000 fade_to unit=9 key=live duration=1 return_speed=0 priority=-1 target=0\n" +
              "1.250000 make_callback object=set\n" + bars},
      {5, created + "0.250000 play_named_motion unit=9 name=\"ENTRY\" count=1 token=expired seconds=0\n" + bars},
      {0, release + created + bars},
      {6, release + created + bars},
      {7, release + created + bars},
  };
  // The lines of a trace, sorted.
  auto lines = [](const std::string& text) {
    // Cuts at each newline. Every trace line ends with one, so the last line is not lost.
    std::vector<std::string> out;
    for (std::size_t p = 0, q; (q = text.find('\n', p)) != std::string::npos; p = q + 1) out.push_back(text.substr(p, q - p));
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const entry_t& e : entries) {
    SCOPED_TRACE(e.kind);
    firing_t f;
    auto add = std::make_unique<va::add_actor_t>(unit);
    add->x = 6;
    add->y = 6;
    add->object_id = 9;
    add->gauge_after = 5.0;
    add->gauge_maximum = 6.0;
    add->conditions = {1};
    add->extra = {2};
    add->entry_kind = e.kind;
    std::weak_ptr<int> held;
    {
      auto h = std::make_shared<int>(0);
      held = h;
      add->held = {h};
    }
    f.fire(*add);
    // Checked before the clock runs: the unit takes the new cell only while its actor is being
    // made, and fire puts it back on its own before returning.
    EXPECT_EQ(unit->has_area_t::area, (varune::battle::unit::area_t{3, 4, 5, 6}));
    // 90 steps reach 1.40625 s, past the last command of kind 4 at 1.25.
    f.run(90);
    EXPECT_EQ(held.expired(), e.kind != 5) << "kind 5 keeps the held objects";
    // Both sides are sorted, so the order of commands at the same time is not tested here. The
    // parent checks that follow cover the order that matters.
    EXPECT_EQ(lines(f.commands_trace()), lines(e.expected)) << f.commands_trace();
    if (e.kind == 1) {
      // For kind 1 each command hangs below the one before it: lift, release, sink, effect. All
      // four start at 0.25, so only the parents can show this order.
      EXPECT_EQ(f.find("make_release_all_callback")->parent, "set_height");
      EXPECT_EQ(f.find("subside")->parent, "make_release_all_callback");
      EXPECT_EQ(f.find("play_singly_effect")->parent, "subside");
    }
    // True for every kind: the gauge waits for the actor and the conditions wait for the gauge,
    // because both need an actor to apply to.
    EXPECT_EQ(f.find("set_footer_hp")->parent, "make_unit_actor");
    EXPECT_EQ(f.find("actor_condition")->parent, "set_footer_hp");
  }
  // A live hide key keeps the new actor unseen; an expired one adds nothing.
  for (bool alive : {true, false}) {
    firing_t f;
    auto key = std::make_shared<int>(0);
    auto add = std::make_unique<va::add_actor_t>(unit);
    add->object_id = 9;
    add->hide_key = key;
    // Dropping the only reference before the fire leaves hide_key expired. The count needs no run,
    // since a command is recorded as soon as it is scheduled.
    if (!alive) key.reset();
    f.fire(*add);
    EXPECT_EQ(f.count("fade_to"), alive ? 1u : 0u);
  }
  // A unit that is gone makes nothing.
  firing_t f;
  va::add_actor_t none;
  f.fire(none);
  // Scheduled commands would show as -1 lines even without a run, so an empty trace means that
  // nothing was scheduled.
  EXPECT_EQ(f.commands_trace(), "");
  // A failing creation leaves the unit on its own cell and direction.
  va::set_unit_actor_maker([](vi::interface_t&, varune::battle::unit::unit_t& u) -> vi::node_ptr {
    // Proves that the new direction is in place while the maker runs. The throw that follows then
    // leaves the unit in its changed state, and fire has to restore it on the way out.
    EXPECT_EQ(u.dir, 1);
    throw std::runtime_error("no actor");
  });
  va::add_actor_t failing(unit);
  failing.x = 12;
  failing.y = 13;
  failing.direction = 1;
  // The actor is made inside fire and not when the clock runs, so the exception reaches the caller
  // here.
  EXPECT_THROW(f.fire(failing), std::runtime_error);
  EXPECT_EQ(unit->has_area_t::area, (varune::battle::unit::area_t{3, 4, 5, 6}));
  EXPECT_EQ(unit->dir, 4);
}

TEST_F(ShortOrdersTest, EraseFadesOrVanishesAndHideActorsMakeOrTakeKeys) {
  firing_t f;
  va::erase_actor_t fade;
  fade.unit = kUnit;
  // A fade delays the removal by its own length: 0.25 + 0.25 = 0.5, with a wait as the parent of
  // remove_actor.
  fade.fade = 0.25;
  f.fire(fade);
  va::erase_actors_t many;
  many.units = {3, 4};
  // Vanishing puts an erase_puff in front of each removal, and the value 2 arrives there as its
  // size.
  many.vanish = 2;
  va::erase_actors_t empty;
  std::weak_ptr<int> held;
  {
    auto h = std::make_shared<int>(0);
    held = h;
    // No units are listed, yet the held object must still be released; a shortcut for empty lists
    // would keep it alive.
    empty.held = h;
  }
  f.fire(many);
  f.fire(empty);
  va::hide_actor_t make;
  make.unit = 5;
  make.make_key = true;
  f.fire(make);
  va::hide_actor_t take;
  take.unit = 6;
  auto key = std::make_shared<int>(0);
  take.key = key;
  f.fire(take);
  f.rec.actors.insert(5);
  f.run(64);
  EXPECT_TRUE(held.expired()) << "released with no unit to erase";
  EXPECT_EQ(f.find("remove_actor", "unit=7")->parent, "make_wait_time");
  EXPECT_EQ(f.started("remove_actor", "unit=7"), 0.5);
  EXPECT_EQ(f.find("remove_actor", "unit=3")->parent, "erase_puff");
  EXPECT_NE(f.find("erase_puff", "unit=4 size=2"), nullptr);
  // The made key lives only on the actor.
  ASSERT_FALSE(make.key.expired());
  // Two counts: the reference kept on the actor and the temporary one that lock() returns. A third
  // would mean that something else also keeps the actor hidden.
  EXPECT_EQ(make.key.lock().use_count(), 2);
  // The key of this sub-order was moved into the fade command, which holds the unit at 0 while the
  // key lives.
  EXPECT_TRUE(take.key.expired());
  EXPECT_NE(f.find("fade_to", "unit=6 key=live duration=0 return_speed=0 priority=-1 target=0"), nullptr);
}

// --- the time-stop overlay ---

class TheWorld : public ::testing::Test {
 protected:
  // Clears the program caches and the record state first, so that nothing from an earlier test is
  // seen, and installs the recorder's maker before the system is created.
  void SetUp() override {
    vb::test_reset_program_caches();
    varune::data::reset_record_state();
    vi::install_presentation_maker(rec_presentation_t::maker());
    system = varune::pre_shared::make_pre_shared<vb::system_t>(true, false);
  }
  // Undoes SetUp in the opposite order: the system goes first, while the maker and the record
  // state it was built with are still in place. One test has already released the system;
  // resetting it again does nothing.
  void TearDown() override {
    system.reset();
    vi::install_presentation_maker(nullptr);
    varune::data::reset_record_state();
    vb::test_reset_program_caches();
  }
  // The shell and the ports are members, so they exist before SetUp creates the system and are
  // destroyed after TearDown has released it.
  testsupport::battle_shell_t shell;
  testsupport::ports_t ports;
  std::shared_ptr<vb::system_t> system;
};

TEST_F(TheWorld, TheOverlayGoesIntoTheTimeStopRecord) {
  firing_t f;
  va::the_world_so world;
  world.owner = system;
  system->floor_state.stw = std::make_unique<vb::stw_state_t>();
  auto previous = std::make_shared<int>(9);
  std::weak_ptr<const void> old = previous;
  // Moved in, so the record is the only owner of the old overlay. Its expiry at the end then
  // proves that the new one replaced it.
  system->floor_state.stw->overlay = std::move(previous);
  f.fire(world);
  // 47 steps reach 0.734375, one short of point3 at 0.75. The command is recorded by then but has
  // not started, hence the -1.
  f.run(47);
  EXPECT_EQ(f.count("the_world"), 1u);
  EXPECT_EQ(f.started("the_world"), -1.0) << "at point3";
  f.run(1);
  ASSERT_EQ(f.rec.world_overlays.size(), 1u);
  // The recorder keeps its overlays weakly, so the lock succeeds only because the time-stop record
  // owns the new one.
  EXPECT_EQ(system->floor_state.stw->overlay, f.rec.world_overlays[0].lock());
  EXPECT_TRUE(old.expired()) << "the previous overlay was let go";
}

TEST_F(TheWorld, NothingIsKeptWithoutARecordOrABattle) {
  {
    firing_t f;
    va::the_world_so world;
    world.owner = system;
    f.fire(world);
    f.run(60);
    ASSERT_EQ(f.rec.world_overlays.size(), 1u);
    // The overlay was made but found no record to go into, so it died at once. The command does
    // not create a record for it either, as the next check shows.
    EXPECT_TRUE(f.rec.world_overlays[0].expired());
    EXPECT_EQ(system->floor_state.stw, nullptr);
  }
  // The battle is released before the command runs.
  firing_t f;
  va::the_world_so world;
  world.owner = system;
  f.fire(world);
  // Released between fire and run, so the command finds its battle gone only when it starts. It
  // still creates the overlay, and nothing keeps it.
  system.reset();
  f.run(60);
  ASSERT_EQ(f.rec.world_overlays.size(), 1u);
  EXPECT_TRUE(f.rec.world_overlays[0].expired());
}

}  // namespace VARUNE_TEST_NS
