// The actor's radar marker: kinds, holds, the defer flag and its watcher,
// and the marker set's backup and restore.
#include <algorithm>

#include "data/game_record.h"
#include "tests/interface/actors/actor_fixture.h"
#include "tests/support/log_capture.h"
#include "vlib/packed_writer.h"

namespace VARUNE_TEST_NS {

using namespace actortest;

// Checks a radar marker through three separate results: `active`, `marked`, and the unit's entry
// in the core's marker set, which this helper counts. The tests build actors with a chosen marker
// kind, set `listed` or add holds, then settle the marker by `update` or let a stage step do it
// through the watcher. The later tests carry the set through a backup store as bytes and back, and
// feed the restore damaged bytes. The defer flag and the reveal flags outlive a single call, so a
// test that raises them lowers them again before going on.
std::size_t in_set(vi::implement_t& core, vi::UNIT_ID unit) {
  return varune::data::keyed_section_t::entries_b(core.marker_set).count(unit);
}

TEST_F(ActorStage, MarkerKindsAtConstructionAndFirstUpdate) {
  vi::unit_actor_init_t always = init(1);
  // Kind 13 needs no listing: it is marked from construction, but becomes active only with the
  // first update.
  always.marker_kind = 13;
  auto shown = make(always);
  EXPECT_TRUE(shown->marker.marked);
  EXPECT_FALSE(shown->marker.active);
  shown->marker.update(stage->core());
  EXPECT_TRUE(shown->marker.active);

  // Actor kind 8's row overrides the marker kind: the record still asks for 1 and the marker keeps
  // that in `requested_kind`, while `kind` becomes 3.
  auto forced = make(8);
  EXPECT_EQ(forced->marker.kind, 3) << "row bit 4";
  EXPECT_EQ(forced->marker.requested_kind, 1);

  vi::unit_actor_init_t none = init(1);
  none.marker_kind = 0;
  auto hidden = make(none);
  // Listed on purpose, so that kind 0 is what keeps the marker hidden.
  hidden->marker.listed = true;
  hidden->marker.update(stage->core());
  EXPECT_FALSE(hidden->marker.active);
}

TEST_F(ActorStage, ListedMarkersSettleByKindAndHolds) {
  vi::implement_t& core = stage->core();
  vi::unit_actor_init_t r8 = init(1);
  r8.marker_kind = 8;
  auto eight = make(r8);
  eight->marker.listed = true;
  eight->marker.update(core);
  EXPECT_TRUE(eight->marker.active);
  EXPECT_FALSE(eight->marker.marked) << "kind 8 is never marked";

  auto hold = std::make_shared<int>(1);
  // Adding a hold settles the marker at once; no update is needed before the check. The hold lasts
  // as long as the shared object does.
  eight->add_marker_hold(hold);
  EXPECT_FALSE(eight->marker.active) << "held, reveal bit 1 clear";
  // Bit 0x02 reveals kinds 7 to 12, so kind 8 shows although its hold is still alive.
  core.reveal_flags = 0x02;
  eight->marker.update(core);
  EXPECT_TRUE(eight->marker.active) << "revealed";
  core.reveal_flags = 0;

  vi::unit_actor_init_t r2 = init(1);
  r2.marker_kind = 2;
  auto two = make(r2);
  two->marker.listed = true;
  two->marker.update(core);
  EXPECT_TRUE(two->marker.active);
  EXPECT_TRUE(two->marker.marked);
  EXPECT_EQ(in_set(core, two->unit), 1u);

  // Holds only leave from the back.
  auto below = std::make_shared<int>(1), above = std::make_shared<int>(2);
  vi::unit_actor_init_t r5 = init(1);
  r5.marker_kind = 5;
  auto five = make(r5);
  five->marker.listed = true;
  five->add_marker_hold(below);
  five->add_marker_hold(above);
  // The lower hold is dead but the live one above it shields it: cleaning stops at the back entry,
  // so both stay and the marker remains hidden.
  below.reset();
  five->marker.update(core);
  EXPECT_EQ(five->marker.holds.size(), 2u);
  EXPECT_FALSE(five->marker.active);
  // Now the back entry is dead, and popping it exposes the dead one below, so one step empties the
  // list without a call to `update`.
  above.reset();
  step(1.0 / 60.0);
  EXPECT_TRUE(five->marker.holds.empty()) << "the watcher popped both";
  EXPECT_TRUE(five->marker.marked);
}

TEST(ActorMarker, RevealBitsTable) {
  namespace vi = varune::Interface;
  // Each bit is tried at the edges of its kinds: 0x02 takes 7 and 12 but not 6, and 0x40 takes 5
  // and 6. Kinds 13 and 0 stay out even with bits 1 to 6 set (0x7E), and bit 0 reveals no marker
  // of kind 1.
  const struct {
    std::int32_t flags, kind;
    bool shown;
  } cases[] = {{0x02, 7, true},  {0x02, 12, true}, {0x02, 6, false}, {0x04, 1, true}, {0x08, 4, true},
               {0x10, 3, true},  {0x20, 2, true},  {0x40, 5, true},  {0x40, 6, true}, {0x7E, 13, false},
               {0x01, 1, false}, {0x7E, 0, false}};
  for (const auto& c : cases) EXPECT_EQ(vi::reveal_shows(c.flags, c.kind), c.shown) << c.flags << " " << c.kind;
}

TEST_F(ActorStage, DeferredMarkersWaitForTheirWatcher) {
  vi::implement_t& core = stage->core();
  auto actor = make(1);
  actor->marker.listed = true;
  vi::marker_defer_flag() = 1;
  // With the flag up, update does not settle the marker; it leaves a watcher to do so on a later
  // step.
  actor->marker.update(core);
  EXPECT_FALSE(actor->marker.active);
  EXPECT_FALSE(actor->marker.watcher.expired());
  auto hold = std::make_shared<int>(1);
  actor->add_marker_hold(hold);
  step(1.0 / 60.0);
  EXPECT_FALSE(actor->marker.active) << "waiting while held";
  hold.reset();
  step(1.0 / 60.0);
  EXPECT_TRUE(actor->marker.active) << "settled whatever the flag";
  EXPECT_TRUE(actor->marker.marked);
  EXPECT_EQ(vi::marker_defer_flag(), 1) << "the flag is restored";
  // The flag is reached through a free function, not through the core, so the test lowers it
  // itself.
  vi::marker_defer_flag() = 0;
  step(1.0 / 60.0);
  EXPECT_TRUE(actor->marker.watcher.expired());
}

TEST_F(ActorStage, MarkerSetBackupAndRestore) {
  vi::implement_t& core = stage->core();
  vi::backup_store_t store;
  auto a = make(1), b = make(1), c = make(1);
  // b is left out as the control: it exists but its id is not in the applied set.
  vi::apply_marker_set(core, {a->unit, c->unit}, false);
  EXPECT_TRUE(a->marker.marked);
  EXPECT_FALSE(b->marker.marked);
  // What the battle's saved record writes under "marker".
  varune::Interface::interface_t& facade = core;
  EXPECT_EQ(facade.marker_ids(), (std::vector<std::int32_t>{a->unit, c->unit}));
  vi::backup_marker_set(core, store);
  ASSERT_EQ(store.count("marker"), 1u);
  EXPECT_FALSE(store["marker"].empty());

  // Restoring hands the ids back to the caller and empties the core's set, so they count again
  // only after `apply_marker_set`.
  const std::set<vi::UNIT_ID> back = vi::restore_marker_set(core, store);
  EXPECT_EQ(back, (std::set<vi::UNIT_ID>{a->unit, c->unit}));
  EXPECT_EQ(in_set(core, a->unit), 0u) << "the core's set is left empty";
  // A new battle's actors take the restored set.
  stage->core().actors.clear();
  actors.clear();
  vi::unit_actor_init_t again = init(1);
  // The set holds unit ids, not actors, so a new body with c's id takes the mark. The id of a is
  // applied too, with no actor in the registry to take it.
  again.unit = c->unit;
  auto fresh = make(again);
  vi::apply_marker_set(core, back, false);
  EXPECT_TRUE(fresh->marker.marked);
  EXPECT_EQ(in_set(core, c->unit), 1u);

  vi::backup_store_t empty;
  // A store without a "marker" entry is a valid case and gives an empty set.
  EXPECT_TRUE(vi::restore_marker_set(core, empty).empty());
  // The restore's clear empties the set (the marks stay on the bodies).
  facade.clear_marker_ids();
  EXPECT_TRUE(facade.marker_ids().empty());
  EXPECT_EQ(in_set(core, c->unit), 0u);
  // Applied again so that the reset below has an entry to remove.
  vi::apply_marker_set(core, back, false);

  // Reset: unmarked and out of the set.
  fresh->marker.reset(core);
  EXPECT_FALSE(fresh->marker.marked);
  EXPECT_EQ(in_set(core, c->unit), 0u);
}

TEST_F(ActorStage, MalformedMarkerBytesGiveAnEmptySetAndOneLine) {
  vi::implement_t& core = stage->core();
  const std::vector<std::vector<std::uint8_t>> bad = {
      {0xFF, 0xFF, 0xFF}, {0x05}, std::vector<std::uint8_t>(64, 0xDC)};
  for (const auto& bytes : bad) {
    vi::backup_store_t damaged{{"marker", bytes}};
    // A new capture for each input, so the count of one line belongs to that input alone.
    testsupport::LogCapture log;
    EXPECT_TRUE(vi::restore_marker_set(core, damaged).empty());
    const std::string text = log.utf8();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
  // A whole value of the wrong kind is refused too.
  varune::value_writer_t object(varune::packed_object);
  // These bytes are complete and readable, but hold an object where the set is expected.
  vi::backup_store_t wrong{{"marker", object.finish()}};
  testsupport::LogCapture log;
  EXPECT_TRUE(vi::restore_marker_set(core, wrong).empty());
}

}  // namespace VARUNE_TEST_NS
