// The knock-back crash, the scatter and the item pops: which commands they
// push after which, and their times.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/records/decision_serial.h"
#include "battle/logic/thrown.h"
#include "battle/step/action_record.h"
#include "battle/scene/system.h"
#include "data/info_tables.h"
#include "interface/act/knockback.h"
#include "tests/support/battle_world.h"
#include "tests/support/rec_presentation.h"

namespace VARUNE_TEST_NS {

namespace va = varune::battle::act;
namespace vi = varune::Interface;
using testsupport::rec_presentation_t;

// The commands go into a recorder rather than a scene. Both tracks need an origin node, and each
// origin is itself a recorded push, so calls[0] and calls[1] belong to the fixture and not to the
// code under test. rec must stay declared before tracks, because members are built in declaration
// order and tracks takes its address.
struct knock_fixture_t {
  rec_presentation_t rec;
  va::timing_tracks_t tracks{va::timing_track_t(&rec, rec.main_node()->push(rec.call({}))),
                             va::timing_track_t(&rec, rec.main_node()->push(rec.call({})))};
  va::timing_record_t timing;

  knock_fixture_t() {
    timing.lead = 0.25;
    timing.base = 0.5;
  }
  // "label <- parent" of the calls after the two origins, one per line.
  std::string structure() const {
    std::string out;
    // Starting at 2 skips the two origins. A third push in the fixture would have to move this
    // index too, or each expected structure would gain a line.
    for (std::size_t i = 2; i < rec.calls.size(); ++i)
      out += rec.calls[i].label + " <- " + rec.calls[i].parent + "\n";
    return out;
  }
  // Gives the arguments of the nth call with this label, counting from 0 in push order. nth is
  // decremented only on a label match, because && stops before it otherwise; a label pushed too
  // few times yields "(none)", so the comparison fails with readable text.
  std::string args_of(const std::string& label, int nth = 0) const {
    for (const auto& call : rec.calls)
      if (call.label == label && nth-- == 0) return call.args;
    return "(none)";
  }
};

TEST(Knockback, HighScaleFollowsTheAngle) {
  // A flat direction gives the lower bound 1.125 and a vertical one the upper bound 1.5. The
  // diagonal lies halfway between them: 1.125 + 0.375 / 2 = 1.3125. A negative component scales
  // like a positive one in these samples.
  EXPECT_FLOAT_EQ(va::high_scale(3.0f, 0.0f), 1.125f);
  EXPECT_FLOAT_EQ(va::high_scale(0.0f, -2.0f), 1.5f);
  EXPECT_NEAR(va::high_scale(-2.0f, 2.0f), 1.3125f, 1e-6);
  EXPECT_FLOAT_EQ(va::high_scale(NAN, 1.0f), 1.125f) << "NaN keeps the lower bound";
}

TEST(Knockback, CrashOfKindZeroFliesHighAndLandsOnItsCell) {
  knock_fixture_t f;
  va::crash_record_t c;
  c.object_id = 0x300;
  c.start_point = {1, 1};
  c.landing_point = {4, 4};
  c.final_cell = {4, 5};
  // The weak pointer watches the object without owning it. Dropping the local reference leaves
  // c.held as the sole owner, so the later expired() checks follow exactly what play_crash does
  // with that reference.
  auto held = std::make_shared<int>(1);
  c.held = held;
  std::weak_ptr<int> held_watch = held;
  held.reset();
  c.height = 2.0f;
  c.landing = 0.5;
  c.kind = 0;
  c.blur = true;
  c.log_text = varune::basic_string_t<char>("thrown");
  va::play_crash(c, f.rec, f.tracks, f.timing, 77);
  // Indirectly shows what runs together: blur, hiscale, toss and fly share one parent and so start
  // at the same moment, while subside hangs on fly and waits for the flight to finish. The placing
  // and the log line both wait for the descent.
  EXPECT_EQ(f.structure(),
            "make_wait_time <- call\n"
            "set_height <- make_wait_time\n"
            "hud_token <- set_height\n"
            "make_callback <- hud_token\n"
            "blur <- make_callback\n"
            "hiscale <- make_callback\n"
            "toss <- make_callback\n"
            "fly <- make_callback\n"
            "subside <- fly\n"
            "place_at_cell <- subside\n"
            "make_callback <- place_at_cell\n"
            "post_log <- subside\n");
  EXPECT_EQ(f.args_of("make_wait_time"), "seconds=0.25") << "track B's wait for the lead";
  EXPECT_EQ(f.tracks.b.waits.count(0.25), 1u);
  EXPECT_TRUE(f.tracks.a.waits.empty());
  // Unit ids are printed in decimal, so 0x300 reads as 768. The lift is 3 although the record's
  // height is 2; the record's height shows up in the toss and hiscale instead.
  EXPECT_EQ(f.args_of("set_height"), "unit=768 height=3");
  // The crash goes from (1,1) to (4,4), a diagonal, hence the halfway scale 1.3125 worked out in
  // the high_scale test.
  EXPECT_EQ(f.args_of("hiscale"), "unit=768 token=live height=2 scale=1.3125");
  EXPECT_EQ(f.args_of("toss"), "unit=768 height=2 end_height=0 seconds=0.5 landing=0.5");
  EXPECT_EQ(f.args_of("fly"), "unit=768 to=(4,4) seconds=0.5");
  EXPECT_EQ(f.args_of("subside"), "unit=768 seconds=1");
  EXPECT_EQ(f.args_of("place_at_cell"), "unit=768 cell=(4,5)");
  EXPECT_EQ(f.args_of("post_log"), "stamp=77 text=\"thrown\"");
  EXPECT_FALSE(c.held) << "the held object moved into its callback";
  EXPECT_FALSE(held_watch.expired());
  // 200 steps of 1/64 s make 3.125 s, well past the 0.25 s lead, the 0.5 s flight and the 1 s
  // descent (1.75 s together), so the callback at the end of the chain has run by then.
  for (int i = 0; i < 200; ++i) f.rec.drive(1.0 / 64.0);
  EXPECT_TRUE(held_watch.expired()) << "released when its callback ran";
}

// Each row changes height, kind, landing or the points and lists the commands expected after the
// shared head. No row sets blur or a log text, so neither blur nor post_log appears.
TEST(Knockback, CrashVariantsByHeightKindAndLanding) {
  struct case_t {
    const char* what;
    float height;
    double landing;
    std::int32_t kind;
    bool same_points;
    const char* structure;
  };
  const char* head =
      "make_wait_time <- call\nset_height <- make_wait_time\nhud_token <- set_height\nmake_callback <- hud_token\n";
  // The heights and landings sit on their limits. A height of exactly 0.01f still counts as low
  // and brings neither hiscale nor toss. The landing 0.99f widened to double is about
  // 0.9900000095, slightly above the double literal 0.99, so the cast keeps the row on the float
  // value itself. With a low crash a landing of 2.0 does not suppress the descent.
  const case_t cases[] = {
      {"kind 3, low: a 1 s descent after the flight, the sound, removed", 0.01f, 0.5, 3, false,
       "fly <- make_callback\nsubside <- fly\nsound <- subside\nremove_actor <- subside\nmake_callback <- remove_actor\n"},
      {"kind 0, low: descends and is placed", 0.0f, 2.0, 0, false,
       "fly <- make_callback\nsubside <- fly\nplace_at_cell <- subside\nmake_callback <- place_at_cell\n"},
      {"kind 0, high, landing 0.99: no descent", 1.0f, static_cast<double>(0.99f), 0, false,
       "hiscale <- make_callback\ntoss <- make_callback\nfly <- make_callback\nplace_at_cell <- fly\n"
       "make_callback <- place_at_cell\n"},
      {"kind 3, high, equal points: no high scale; the toss ends at height 3", 1.0f, 0.5, 3, true,
       "toss <- make_callback\nfly <- make_callback\nsubside <- fly\nsound <- subside\nremove_actor <- subside\n"
       "make_callback <- remove_actor\n"},
      {"another kind, low: no descent, removed", 0.0f, 0.5, 5, false,
       "fly <- make_callback\nremove_actor <- fly\nmake_callback <- remove_actor\n"},
  };
  for (const case_t& c : cases) {
    knock_fixture_t f;
    va::crash_record_t r;
    r.object_id = 0x301;
    r.start_point = {2, 2};
    // The distinct points differ only in the second coordinate. Equal points leave no direction to
    // scale by, and that row expects the toss without a hiscale.
    r.landing_point = c.same_points ? va::point_t{2, 2} : va::point_t{2, 5};
    r.height = c.height;
    r.landing = c.landing;
    r.kind = c.kind;
    va::play_crash(r, f.rec, f.tracks, f.timing, 1);
    EXPECT_EQ(f.structure(), std::string(head) + c.structure) << c.what;
    if (c.kind == 3) {
      EXPECT_EQ(f.args_of("sound"), "name=\"ef093\" volume=1") << c.what;
    }
    // Uses the same strict limit as the rows: the 0.01f row has no toss to look at. Kind 0 ends
    // its toss at height 0 because it lands on a cell, while the kind 3 row ends at 3 and comes
    // down in its subside.
    if (c.height > 0.01f) {
      EXPECT_NE(f.args_of("toss").find(c.kind ? "end_height=3" : "end_height=0"), std::string::npos) << c.what;
    }
  }
}

// Plays three entries from the origin (3,3): two that drop where they are and one that flies. The
// flight's time and height are random, so they are checked against their ranges first and then for
// repeating under fixed seeds.
TEST(Knockback, ScatterDropsNearEntriesAndFliesOthers) {
  knock_fixture_t f;
  va::scatter_record_t s;
  s.origin = {3.0f, 3.0f};
  auto watched = std::make_shared<int>(0);
  // The entries share one watched object, but each gets a held object of its own. They are moved
  // into the record, so the lambda keeps no reference to them afterwards.
  auto add = [&](vi::UNIT_ID id, va::point_t landing, std::int32_t kind, const char* log) {
    va::scatter_entry_t e;
    e.object_id = id;
    e.watched = watched;
    e.held = std::make_shared<int>(0);
    e.landing = landing;
    e.kind = kind;
    e.log_text = varune::basic_string_t<char>(log);
    s.entries.push_back(std::move(e));
  };
  add(0x400, {3, 3}, 0, "");               // within 0.1: drops in place
  add(0x401, {va::kUnset, 3}, 1, "lost");  // an unset coordinate: drops in place too
  add(0x402, {6, 7}, 3, "");               // flies 5 cells
  // Both random sources are process-wide, so their state is set here instead of relying on what
  // earlier tests drew. The seeded flags remain set for replay below, which therefore resets only
  // the engine states.
  va::presentation_random().engine.x = 12345;
  va::presentation_random().seeded = true;
  va::scatter_height_random().engine.x = 67890;
  va::scatter_height_random().seeded = true;
  va::play_scatter(s, f.rec, f.tracks, f.timing, 9);
  // Both drops begin with these five commands and differ only in how they end: kind 0 with its
  // sound and a callback, kind 1 with the sound, the removal, the log line and the callback.
  const std::string drop = "make_wait_watch <- make_wait_time\nhud_token <- make_wait_watch\n"
                           "make_callback <- hud_token\nset_height <- make_callback\nsubside <- set_height\n";
  // One make_wait_time serves all three entries; each then hangs its own watch on it. After the
  // flight the sound, the removal and the callback are siblings, so none of them waits for
  // another.
  EXPECT_EQ(f.structure(),
            "make_wait_time <- call\n" + drop +
                "sound <- subside\nmake_callback <- subside\n" + drop +
                "sound <- subside\nremove_actor <- subside\npost_log <- subside\nmake_callback <- subside\n"
                "make_wait_watch <- make_wait_time\nhud_token <- make_wait_watch\nmake_callback <- hud_token\n"
                "place_at_point <- make_callback\nhiscale <- place_at_point\ntoss <- place_at_point\n"
                "fly <- place_at_point\nsound <- fly\nremove_actor <- fly\nmake_callback <- fly\n");
  // The index follows the order of the entries. Kinds 0 and 3 play "sc033" and kind 1 plays
  // "ef093", so the sound does not depend on whether the entry dropped or flew.
  EXPECT_EQ(f.args_of("sound", 0), "name=\"sc033\" volume=1");
  EXPECT_EQ(f.args_of("sound", 1), "name=\"ef093\" volume=1");
  EXPECT_EQ(f.args_of("sound", 2), "name=\"sc033\" volume=1");
  EXPECT_EQ(f.args_of("set_height", 1), "unit=1025 height=3");
  EXPECT_EQ(f.args_of("place_at_point"), "unit=1026 point=(3,3) height=0");
  // t = 0.2 + u * 5^0.8 with u in [0.1, 0.3); h = 2 * 5^0.8 + r with r in [1, 5).
  const double reach = std::pow(5.0, 0.8);
  const std::string toss = f.args_of("toss");
  double h = 0, end = 0, t = 0, landing = 0;
  // All four fields must parse, or the range checks below would read the zeros the variables start
  // with. The landing is read only to confirm the layout of the text.
  ASSERT_EQ(std::sscanf(toss.c_str(), "unit=1026 height=%lf end_height=%lf seconds=%lf landing=%lf", &h, &end, &t,
                        &landing),
            4)
      << toss;
  EXPECT_GE(t, 0.2 + 0.1 * reach);
  EXPECT_LT(t, 0.2 + 0.3 * reach);
  EXPECT_GE(h, 2 * reach + 1.0 - 1e-5);
  EXPECT_LT(h, 2 * reach + 5.0 + 1e-5);
  // Cuts the digits between "seconds=" (8 characters) and " landing" out of the toss and expects
  // the same text in fly. The two commands must share one drawn time, or the item would arrive
  // before or after its arc ends.
  EXPECT_EQ(f.args_of("fly"), "unit=1026 to=(6,7) seconds=" + toss.substr(toss.find("seconds=") + 8,
                                                                            toss.find(" landing") - toss.find("seconds=") - 8));
  EXPECT_NE(f.args_of("hiscale").find("scale=1.3"), std::string::npos) << f.args_of("hiscale");
  // Under the same seeds the times repeat exactly; other seeds move them.
  auto replay = [&](std::uint32_t a, std::uint32_t b) {
    knock_fixture_t g;
    va::scatter_record_t copy;
    copy.origin = s.origin;
    va::scatter_entry_t e;
    e.object_id = 0x402;
    e.landing = {6, 7};
    copy.entries.push_back(std::move(e));
    va::presentation_random().engine.x = a;
    va::scatter_height_random().engine.x = b;
    va::play_scatter(copy, g.rec, g.tracks, g.timing, 9);
    return g.args_of("toss") + " " + g.args_of("fly");
  };
  EXPECT_EQ(replay(12345, 67890), toss + " " + f.args_of("fly"));
  // Changing the first seed alone is enough to give a different flight.
  EXPECT_NE(replay(54321, 67890), toss + " " + f.args_of("fly"));
}

// The flight must end at the hit, so the wait in front of it is the hit time minus the flight
// time. The four outcomes share everything up to the landing and differ only in what follows fly.
TEST(Knockback, AThrownItemFliesToItsCellAndLandsAtTheHit) {
  using flight_t = varune::battle::logic::throw_flight_t;
  struct case_t {
    const char* what;
    std::int32_t outcome;
    const char* ending;  // the commands after the flight
  };
  const case_t cases[] = {
      {"came to rest: placed on its cell", flight_t::rested, "place_at_cell <- fly\n"},
      {"struck a unit: erased where it landed", flight_t::struck, "remove_actor <- fly\n"},
      {"no place: erased", flight_t::no_place, "remove_actor <- fly\n"},
      {"broke: a puff, its line, erased", flight_t::broke,
       "post_log <- fly\nerase_puff <- fly\nremove_actor <- erase_puff\n"},
  };
  for (const case_t& c : cases) {
    knock_fixture_t f;
    f.timing.hit = 0.75;
    flight_t flight;
    flight.object_id = 0x400;
    flight.start_cell = {2, 3};
    flight.end_cell = {6, 3};
    // Only a rested item gets a rest cell other than its end cell, (6,4) against (6,3), so the
    // target of fly shows which of the two was used.
    flight.rest_cell = c.outcome == flight_t::rested ? varune::stratum::int_point_t{6, 4} : flight.end_cell;
    flight.length = 4.0f;
    // The flight time is flight_a * duration_factor = 0.5 * 0.5 = 0.25 s. flight_b, the height 3,
    // goes into the toss unscaled.
    flight.flight_a = 0.5f;
    flight.flight_b = 3.0f;
    flight.duration_factor = 0.5;
    flight.outcome = c.outcome;
    if (c.outcome == flight_t::broke) flight.texts.push_back(varune::basic_string_t<char>("It breaks."));
    va::play_throw(flight, f.rec, f.tracks, f.timing, 9);
    EXPECT_EQ(f.structure(),
              std::string("make_wait_time <- call\nplace_at_cell <- make_wait_time\ntoss <- place_at_cell\n"
                          "fly <- place_at_cell\n") +
                  c.ending)
        << c.what;
    EXPECT_EQ(f.args_of("make_wait_time"), "seconds=0.5") << "lands at the hit: 0.75 - 0.25";
    EXPECT_EQ(f.args_of("place_at_cell"), "unit=1024 cell=(2,3)") << "it leaves the thrower's cell";
    EXPECT_EQ(f.args_of("toss"), "unit=1024 height=3 end_height=0 seconds=0.25 landing=1") << c.what;
    EXPECT_EQ(f.args_of("fly"), std::string("unit=1024 to=") +
                                    (c.outcome == flight_t::rested ? "(6,4)" : "(6,3)") + " seconds=0.25")
        << c.what;
    if (c.outcome == flight_t::rested) {
      // Index 1 is the second placing, after the flight; index 0 is the one at the thrower's cell.
      EXPECT_EQ(f.args_of("place_at_cell", 1), "unit=1024 cell=(6,4)");
    }
    if (c.outcome == flight_t::broke) {
      EXPECT_EQ(f.args_of("erase_puff"), "unit=1024 size=1");
      EXPECT_EQ(f.args_of("post_log"), "stamp=9 text=\"It breaks.\"");
    }
  }
  // A record without an object plays nothing.
  knock_fixture_t f;
  va::play_throw(flight_t{}, f.rec, f.tracks, f.timing, 1);
  EXPECT_EQ(f.structure(), "");
}

TEST(Knockback, ThrowTimesAndHeights) {
  using flight_t = varune::battle::logic::throw_flight_t;
  struct case_t {
    float a, b, length;
    double factor;
    double seconds;
    float height;
  };
  // First row: 0.8 * 0.25 = 0.2 s, with the height 4 taken as given. Second row: 0.01 is too small
  // to count as a given time, and with no length the results are 0.2 s and height 2. Third row: a
  // negative height counts as not given, so the length 5 yields 2 + 2 * 5^0.8, about 9.248.
  const case_t cases[] = {
      {0.8f, 4.0f, 9.0f, 0.25, 0.2, 4.0f},                     // the row's values, shortened by the factor
      {0.01f, 0.0f, 0.0f, 1.0, 0.2, 2.0f},                     // none given, no length: the least hop
      {0.0f, -1.0f, 5.0f, 1.0, 0.5, 2.0f + 2.0f * std::pow(5.0f, 0.8f)},  // from the length
  };
  for (const case_t& c : cases) {
    flight_t flight;
    flight.flight_a = c.a;
    flight.flight_b = c.b;
    flight.length = c.length;
    flight.duration_factor = c.factor;
    EXPECT_NEAR(va::throw_seconds(flight), c.seconds, 1e-7) << c.a << " " << c.length;
    EXPECT_FLOAT_EQ(va::throw_height(flight), c.height) << c.b << " " << c.length;
  }
}

TEST(Knockback, ItemPopsFollowEachOtherHalfASecondApart) {
  for (const bool late : {false, true}) {
    knock_fixture_t f;
    va::play_item_pops({11, 12, 13}, f.rec, f.tracks, va::rect_t{5, 6, 6, 7}, late);
    EXPECT_EQ(f.structure(),
              "make_wait_time <- call\n"
              "make_wait_time <- make_wait_time\npop_item <- make_wait_time\n"
              "make_wait_time <- make_wait_time\npop_item <- make_wait_time\n"
              "make_wait_time <- make_wait_time\npop_item <- make_wait_time\n");
    // The recorder prints doubles with 17 significant digits, so 0.35 and 0.2 appear as their
    // nearest binary values. The expected text has to carry the same digits.
    EXPECT_EQ(f.args_of("make_wait_time", 0), late ? "seconds=0.34999999999999998" : "seconds=0.20000000000000001");
    EXPECT_EQ(f.args_of("make_wait_time", 1), "seconds=0");
    EXPECT_EQ(f.args_of("make_wait_time", 2), "seconds=0.5");
    EXPECT_EQ(f.args_of("make_wait_time", 3), "seconds=1");
    EXPECT_EQ(f.args_of("pop_item", 2), "info_id=13 cell=(5,6) kind=1");
    // Only the shared first wait is kept in the track's map. The three waits behind it, 0, 0.5 and
    // 1 s, are pushed directly on that wait.
    EXPECT_EQ(f.tracks.b.waits.size(), 1u) << "timed on track B";
    EXPECT_TRUE(f.tracks.a.waits.empty());
    // Driven in steps of 1/64 s, each pop starts within a step of its time.
    for (int i = 0; i < 128; ++i) f.rec.drive(1.0 / 64.0);
    std::vector<double> starts;
    for (const auto& call : f.rec.calls)
      if (call.label == "pop_item") starts.push_back(call.started_at);
    ASSERT_EQ(starts.size(), 3u);
    const double first = late ? 0.35 : 0.2;
    // The labels alone cannot tell whether the three waits fan out from the first one or follow
    // one another. The start times can: a chain would begin the third pop 1.5 s after the first,
    // while the bound here allows 1.0 s plus two steps.
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_GE(starts[k], first + 0.5 * static_cast<double>(k)) << k;
      EXPECT_LE(starts[k], first + 0.5 * static_cast<double>(k) + 2.0 / 64.0) << k;
    }
  }
}

// The action record's camera flag: cleared exactly when flag bit 49 or 50
// is set and the camera unit (the active player) holds passive 29.
TEST(ActionRecordCamera, ClearedExactlyWithBit49Or50AndPassive29) {
  namespace vb = varune::battle;
  namespace vs = varune::battle::step;
  testsupport::battle_world_t world;
  vb::system_data_t system;
  auto player = world.add(0x101, vb::unit::friend_player, 2, 3);
  auto user = world.add(0x100, 0, 6, 6);
  varune::info::skillinf_t info;
  struct case_t {
    std::uint64_t flags;
    bool passive;
    bool allowed;
  };
  const std::uint64_t b49 = std::uint64_t{1} << 49, b50 = std::uint64_t{1} << 50;
  // Bits 48 and 51 are the neighbours of the two that count. With the passive held they must leave
  // the camera allowed, which catches a mask that is shifted or too wide.
  const case_t cases[] = {
      {0, false, true},   {0, true, true},    {b49, false, true},       {b49, true, false},
      {b50, true, false}, {b49 | b50, true, false}, {std::uint64_t{1} << 48, true, true},
      {std::uint64_t{1} << 51, true, true},
  };
  for (const case_t& c : cases) {
    std::memset(&info, 0, sizeof info);
    // The flags are a 64-bit field at byte 80 of the raw row. memcpy writes them without assuming
    // that the byte array is aligned for such an integer.
    std::memcpy(info.bytes + 80, &c.flags, sizeof c.flags);
    // The player is shared by all rows of the table, so a passive inserted for one case has to go
    // before the next. The user is a separate unit and is given no passive, so the result must
    // come from the player.
    player->passives.clear();
    if (c.passive) player->passives.insert({vs::kPassiveBlind, {}});
    vs::action_parts_t p;
    p.system = &system;
    p.player = player.get();
    p.user = user.get();
    p.info = &info;
    const auto action = vs::make_act_action(p);
    EXPECT_EQ(action->camera_allowed, c.allowed) << std::hex << c.flags << " " << c.passive;
    EXPECT_EQ(action->act_record.act_flags, c.flags);
  }
  vb::test_reset_program_caches();
}

}  // namespace VARUNE_TEST_NS
