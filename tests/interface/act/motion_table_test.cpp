// The motion table "btMotion": loading, lifetime, timing keys and the two
// passes over a motion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/game_reset.h"
#include "interface/act/motion_table.h"
#include "interface/act/play_context.h"
#include "interface/act/step_part.h"
#include "tests/support/log_capture.h"
#include "tests/support/rec_presentation.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"
#include "tools/common/valpack.h"

namespace VARUNE_TEST_NS {

namespace va = varune::battle::act;
using testsupport::rec_presentation_t;

// 1/64 is exact in binary, so adding up steps brings no rounding error into the clock.
constexpr double kStep = 1.0 / 64.0;

// Packs the text in memory and loads the table from the bytes. The bytes are freed on return while
// the table lives on, so the loader must not leave it pointing into them. The check is an EXPECT
// because gtest's ASSERT cannot be used in a function that returns a value.
va::motion_table_t load_text(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::string message;
  EXPECT_TRUE(valpack::Encode(text, valpack::Options{}, &bytes, &message)) << message;
  va::motion_table_t table;
  va::load_motion_table(table, bytes.data(), bytes.data() + bytes.size());
  return table;
}

std::size_t count_parts(const va::part_group_t& group) {
  std::size_t n = 0;
  for (const auto& [key, offsets] : group)
    for (const auto& [offset, parts] : offsets) n += parts.size();
  return n;
}

// The (key, offset) places of a group, "key@offset" in order.
std::string places(const va::part_group_t& group) {
  // The x after the offset introduces the number of parts and is not a hex prefix: "0x100@0x2 " is
  // key 0x100, offset 0, two parts. The stream goes back to decimal before the count, and each
  // place ends with a space that the expected texts must include.
  std::ostringstream out;
  for (const auto& [key, offsets] : group)
    for (const auto& [offset, parts] : offsets)
      out << std::hex << "0x" << key << std::dec << "@" << offset << "x" << parts.size() << " ";
  return out.str();
}

// Takes the first part at the lowest key and offset. The group must not be empty, since begin() is
// dereferenced unchecked; a first part of another type makes the reference cast throw
// std::bad_cast.
const va::step_t& first_step(const va::part_group_t& group) {
  return dynamic_cast<const va::step_t&>(*group.begin()->second.begin()->second.front());
}

// The table read through file id 5 from the fixture's program folder.
class MotionTableFile : public ::testing::Test {
 protected:
  // The table is process-wide and may still hold what an earlier test loaded. Dropping it makes
  // the next lookup read from the folder that the member below has already set.
  void SetUp() override { va::drop_motion_table(); }
  // Removes the table and its reset hook, so that neither the fixture's motions nor a hook for
  // them reaches later tests.
  void TearDown() override {
    va::drop_motion_table();
    varune::clear_reset_hooks(varune::reset_hook_t::presentation_tables);
  }
  testsupport::ScopedEnv program{"VARUNE_PROGRAM_DIR", testsupport::source_path("data/act/motions").string()};
};

TEST_F(MotionTableFile, LookupsAndCellsReadAsTheyShould) {
  struct case_t {
    const char* what;
    std::function<void()> check;
  };
  // Each check is a void lambda, so a failed ASSERT leaves only that lambda and the remaining
  // cases still run. SCOPED_TRACE adds the case's text to its failures.
  const case_t cases[] = {
      {"set 7 with only (id, 0) gives (id, 0); neither gives null; set 0 looks (id, 0) up",
       [] {
         const va::motion_t* m = va::find_motion(1, 7);
         ASSERT_NE(m, nullptr);
         // Comparing addresses shows that the fallback hands out the (1, 0) motion itself and not
         // a copy. Motion 2 has its own set 7, so only its set 3 falls back.
         EXPECT_EQ(m, va::find_motion(1, 0));
         EXPECT_EQ(m->motion_name.view(), "attack");
         EXPECT_EQ(va::find_motion(1000, 7), nullptr);
         EXPECT_EQ(va::find_motion(1000, 0), nullptr);
         EXPECT_EQ(va::find_motion(2, 7)->motion_name.view(), "two_seven");
         EXPECT_EQ(va::find_motion(2, 3)->motion_name.view(), "two");
       }},
      {"a number then null: number set, empty name, the null skipped",
       [] {
         const va::motion_t* m = va::find_motion(3, 0);
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(m->number, 5);
         EXPECT_TRUE(m->motion_name.empty());
         EXPECT_EQ(places(m->parts), "0x100@0x1 ");
         EXPECT_TRUE(m->has_prepass);
       }},
      {"a first cell that is a row becomes the empty name and is lost",
       [] {
         const va::motion_t* m = va::find_motion(4, 0);
         ASSERT_NE(m, nullptr);
         EXPECT_TRUE(m->motion_name.empty());
         EXPECT_EQ(count_parts(m->parts), 1u);
         EXPECT_FLOAT_EQ(first_step(m->parts).distance, 0.5f);
       }},
      {"a part row before any timing row plays at (0x100, 0); 0x200 without cell 1 files under (0x200, 0)",
       [] {
         const va::motion_t* m = va::find_motion(5, 0);
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(places(m->parts), "0x100@0x1 0x200@0x1 ");
         va::timing_record_t t;
         t.point0 = 0.3;
         // Key 0x100 counts from 0, so an offset of 0 gives time 0 even though point0 is 0.3.
         EXPECT_EQ(va::timing_time(t, 0x100, 0.0), 0.0);
         EXPECT_FLOAT_EQ(first_step(m->parts).distance, 0.1f);
       }},
      {"bits 16 + 17 file two objects into multi and plain, none into parts; 19 moved, 20 stayed; 6 and 30 nothing",
       [] {
         const va::motion_t* m = va::find_motion(6, 0);
         ASSERT_NE(m, nullptr);
         // A row with group bits leaves the common group entirely, which is why parts is empty
         // although four groups received something.
         EXPECT_TRUE(m->parts.empty());
         EXPECT_TRUE(m->parts_special.empty());
         ASSERT_EQ(count_parts(m->parts_multi), 1u);
         ASSERT_EQ(count_parts(m->parts_plain), 1u);
         EXPECT_NE(&first_step(m->parts_multi), &first_step(m->parts_plain)) << "one object per group";
         EXPECT_FLOAT_EQ(first_step(m->parts_multi).distance, 1.0f);
         EXPECT_FLOAT_EQ(first_step(m->parts_plain).distance, 1.0f);
         ASSERT_EQ(count_parts(m->parts_moved), 1u);
         EXPECT_FLOAT_EQ(first_step(m->parts_moved).distance, 2.0f);
         ASSERT_EQ(count_parts(m->parts_stayed), 1u);
         EXPECT_FLOAT_EQ(first_step(m->parts_stayed).distance, 3.0f);
       }},
      {"an integer column fed 1e20 converts to INT32_MIN; text cells by the atoi and atof rules",
       [] {
         const va::motion_t* m = va::find_motion(7, 0);
         ASSERT_NE(m, nullptr);
         const auto& list = m->parts.begin()->second.begin()->second;
         ASSERT_EQ(list.size(), 2u);
         const auto& big = dynamic_cast<const va::step_t&>(*list[0]);
         // Casting an out-of-range double to an integer is undefined in C++, so INT32_MIN is a
         // result the loader has to guarantee and not one a plain cast promises.
         EXPECT_EQ(big.end_base, std::numeric_limits<std::int32_t>::min());
         EXPECT_FLOAT_EQ(big.approach, 0.5f);
         const auto& text = dynamic_cast<const va::step_t&>(*list[1]);
         EXPECT_FLOAT_EQ(text.distance, 1.5f);
         EXPECT_FLOAT_EQ(text.distance2, 0.0f) << "\"x\" reads as atof does";
         EXPECT_DOUBLE_EQ(text.time1, 0.3);
         EXPECT_DOUBLE_EQ(text.tail, 0.5);
         EXPECT_EQ(text.end_base, 3);
         EXPECT_FLOAT_EQ(text.approach, 0.45f) << "a missing cell takes the default";
       }},
      {"an end row keeps the running key and offset and its group bits",
       [] {
         const va::motion_t* m = va::find_motion(8, 0);
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(m->end_key, 0x800);
         EXPECT_EQ(m->end_offset, 0.25);
         EXPECT_EQ(m->end_flags, 0x10000u);
         EXPECT_EQ(places(m->parts), "0x800@0.25x1 ");
         // (8, 1) and (8, 2) make no entries of their own, so both lookups fall back to (8, 0).
         // Motion 9 has no entry at set 0 either and gives null.
         EXPECT_EQ(va::find_motion(8, 1), m) << "an empty array is skipped";
         EXPECT_EQ(va::find_motion(8, 2), m) << "a number is skipped";
         EXPECT_EQ(va::find_motion(9, 0), nullptr);
         EXPECT_EQ(va::find_motion(1, 0)->end_key, 0) << "no end row";
       }},
      {"keys 12 and 012 merge: the later number and name, rows appended from (0x100, 0) afresh",
       [] {
         // "012" is read as decimal 12 and not as octal 10, so both keys name one motion. The
         // second one replaces number and name but adds its rows to those already there.
         const va::motion_t* m = va::find_motion(12, 0);
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(m->number, 2);
         EXPECT_EQ(m->motion_name.view(), "second");
         EXPECT_EQ(places(m->parts), "0x100@0x1 0x400@0.5x1 ");
         EXPECT_FLOAT_EQ(first_step(m->parts).distance, 2.5f);
       }},
      {"a key that is not a number counts as 0",
       [] {
         const va::motion_t* m = va::find_motion(0, 0);
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(m->motion_name.view(), "zero");
       }},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    c.check();
  }
  // The eleven are (1,0), (2,0), (2,7), one each for 3 to 8, (12,0) and (0,0). The skipped cells
  // add nothing, and the merged 12 counts once.
  EXPECT_EQ(va::motion_table().size(), 11u);
}

TEST_F(MotionTableFile, ReadOnceAndAgainAfterTheGameStateReset) {
  // The counter runs on across tests, so only differences from this value are checked. The two
  // lookups cost one read; after the reset the next lookup costs another.
  const std::size_t before = va::motion_table_reads();
  ASSERT_NE(va::find_motion(1, 0), nullptr);
  ASSERT_NE(va::find_motion(2, 7), nullptr);
  EXPECT_EQ(va::motion_table_reads(), before + 1);
  varune::reset_game_state();
  ASSERT_NE(va::find_motion(1, 0), nullptr);
  EXPECT_EQ(va::motion_table_reads(), before + 2);
}

// Points the program at an empty folder. Two lookups and a direct access must leave a single log
// line, which shows that a failed load is remembered as an empty table instead of being tried
// again on each lookup.
TEST(MotionTableMissing, GivesAnEmptyTableWithTheFileLayersLineOnly) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv program{"VARUNE_PROGRAM_DIR", dir.path().string()};
  va::drop_motion_table();
  testsupport::LogCapture log;
  EXPECT_EQ(va::find_motion(1, 0), nullptr);
  EXPECT_EQ(va::find_motion(1, 7), nullptr);
  EXPECT_TRUE(va::motion_table().empty());
  std::istringstream lines(log.utf8());
  std::string line;
  int found = 0;
  while (std::getline(lines, line)) {
    // Log lines may end in CRLF; getline strips only the newline, so an empty line can arrive as a
    // lone carriage return.
    if (line.empty() || line == "\r") continue;
    EXPECT_NE(line.find("File not found."), std::string::npos) << line;
    ++found;
  }
  EXPECT_EQ(found, 1);
  va::drop_motion_table();
  varune::clear_reset_hooks(varune::reset_hook_t::presentation_tables);
}

// demo/src/tables/btMotion.val, packed into the demo archive at build time.
TEST(MotionTableDemo, TheDemoTableLoads) {
  std::ifstream in(testsupport::source_path("../demo/src/tables/btMotion.val"), std::ios::binary);
  ASSERT_TRUE(in);
  // The extra parentheses around the first iterator keep the compiler from reading this line as a
  // function declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Goes through load_text and not find_motion, so the process-wide table is not involved and
  // needs no dropping here. at() throws for a missing motion, so a lost entry fails the test
  // instead of adding an empty one.
  const va::motion_table_t table = load_text(text);
  ASSERT_EQ(table.size(), 5u);
  const va::motion_t& attack = table.at({1, 0});
  EXPECT_EQ(attack.motion_name.view(), "attack");
  EXPECT_EQ(places(attack.parts), "0x100@0x1 0x800@0x1 ");
  EXPECT_EQ(attack.end_key, 0x1000);
  EXPECT_TRUE(attack.has_prepass);
  EXPECT_EQ(places(table.at({2, 0}).parts), "0x400@0.1x1 ");
  const va::motion_t& strike = table.at({3, 0});
  EXPECT_EQ(places(strike.parts), "0x100@0x2 0x200@0x2 0x800@0x5 ");
  EXPECT_EQ(places(strike.parts_multi), "0x800@0x1 ");
  EXPECT_TRUE(strike.has_prepass);
  EXPECT_TRUE(strike.has_damage);
  // The small battle's blows, keyed by their skill rows: the swing's gleam
  // at point0, at the hit the effect, the damage (and the sword's shake);
  // no part moves a unit, so no prepass moves the hit off the sprite's time.
  for (const auto& [id, hit] :
       {std::pair{0x10000050, "0x200@0x1 0x800@0x3 "}, std::pair{0x10000052, "0x200@0x1 0x800@0x2 "}}) {
    SCOPED_TRACE(id);
    const va::motion_t& blow = table.at({id, 0});
    EXPECT_EQ(blow.motion_name.view(), "STRIKE");
    EXPECT_EQ(places(blow.parts), hit);
    EXPECT_TRUE(blow.has_damage);
    EXPECT_FALSE(blow.has_prepass);
  }
}

TEST(MotionTiming, KeysGiveTheirTimes) {
  // The five times are distinct and exact in binary, so a key that picks the wrong point cannot
  // give the right sum by accident of rounding.
  va::timing_record_t t;
  t.point0 = 0.125;
  t.point1 = 0.25;
  t.hit = 0.375;
  t.point2 = 0.5;
  t.point3 = 0.75;
  struct case_t {
    std::int32_t key;
    double offset;
    double expected;
  };
  // A single bit gives its point plus the offset, and key 0 counts from point3: 0.75 - 0.25 = 0.5.
  // With two bits the lower one supplies the factor: 0.5 + (0.1 - 0.5) * 0.25 = 0.4. In the last
  // row the third bit is ignored: 0.25 - 0.25 * 0.125 = 0.21875.
  const case_t cases[] = {
      {0x200, 0.1, 0.125 + 0.1},
      {0, 0.1, 0.75 + 0.1},
      {0, -0.25, 0.5},
      {0x100, 0.3, 0.3},
      {0x400, 0.0, 0.25},
      {0x800, 0.5, 0.875},
      {0x1000, 0.25, 0.75},
      // Two bits: T1 = point1, T2 = point2: T2 + (offset - T2) * T1.
      {0x400 | 0x1000, 0.1, 0.5 + (0.1 - 0.5) * 0.25},
      {0x400 | 0x1000, 0.5, 0.5},
      // T1 of 0x100 is 0: T2 whatever the offset.
      {0x100 | 0x800, 0.2, 0.375},
      // Only the first two bits count.
      {0x200 | 0x400 | 0x800, 0.0, 0.25 + (0.0 - 0.25) * 0.125},
  };
  for (const case_t& c : cases)
    EXPECT_DOUBLE_EQ(va::timing_time(t, c.key, c.offset), c.expected) << std::hex << c.key << " " << c.offset;
  // Returns the lowest set bit above the one passed in, or 0 when none is left, so a caller can
  // walk a key by feeding each result back in.
  EXPECT_EQ(va::next_timing_bit(0x400 | 0x1000, 0), 0x400u);
  EXPECT_EQ(va::next_timing_bit(0x400 | 0x1000, 0x400), 0x1000u);
  EXPECT_EQ(va::next_timing_bit(0x400, 0x400), 0u);
  // With the offset equal to the second time the difference is 0, so the first time has no
  // influence.
  EXPECT_EQ(va::two_bit_time(0.25, 0.5, 0.5), 0.5);
}

// A part that records what the passes hand it.
class probe_part_t : public va::part_t {
 public:
  // Keeps the address of the pair as well as copies of its two nodes. The tests read the copies,
  // because the pair itself need not outlive the call to play.
  struct seen_t {
    double time;
    const va::pred_pair_t* preds;
    std::shared_ptr<varune::driver::node_t> first;
    std::shared_ptr<varune::driver::node_t> second;
  };
  explicit probe_part_t(bool prepass, std::vector<std::string>* log = nullptr, std::string name = {})
      : prepass_(prepass), log_(log), name_(std::move(name)) {}
  bool needs_prepass() const override { return prepass_; }
  // Despite its name this is the prepass call, so it fills prepared and logs "prepare"; the second
  // pass arrives in play below.
  void on_play(va::play_context_t*, va::action_t*, double time, va::timing_record_t*) override {
    prepared.push_back(time);
    if (log_) log_->push_back("prepare " + name_);
  }
  void play(const va::pred_pair_t* preds, va::play_context_t*, va::action_t*, double time, va::timing_record_t*,
            const va::motion_t*, bool follow_up) override {
    played.push_back({time, preds, preds->first, preds->second});
    last_follow_up = follow_up;
    if (log_) log_->push_back("play " + name_);
  }
  std::vector<double> prepared;
  std::vector<seen_t> played;
  bool last_follow_up = false;

 private:
  bool prepass_;
  std::vector<std::string>* log_;
  std::string name_;
};

// As in the other recorder fixtures, rec comes before tracks and ctx because both take its
// address. The motion is built by hand and no table is loaded.
struct pass_fixture_t {
  rec_presentation_t rec;
  va::timing_tracks_t tracks{va::timing_track_t(&rec, rec.main_node()->push(rec.call({}))),
                             va::timing_track_t(&rec, rec.main_node()->push(rec.call({})))};
  va::play_context_t ctx{&rec};
  va::action_t action;
  va::timing_record_t timing;
  va::motion_t motion;

  pass_fixture_t() {
    timing.point1 = 0.5;
    timing.point3 = 1.0;
    timing.end = 1.0;
  }
  // Files a probe under key and offset and returns it, so the test can read what it recorded.
  // has_prepass is set by hand because no loader runs here, and prepare reaches the parts only
  // when it is set.
  std::shared_ptr<probe_part_t> add(va::part_group_t& group, std::int32_t key, double offset, bool prepass = false) {
    auto p = std::make_shared<probe_part_t>(prepass);
    group[key][offset].push_back(p);
    if (prepass) motion.has_prepass = true;
    return p;
  }
};

TEST(MotionPasses, PartsOfOneTimeShareOneWaitPerTrack) {
  pass_fixture_t f;
  auto a = f.add(f.motion.parts, 0x100, 0.0);
  auto b = f.add(f.motion.parts, 0x400, 0.0);   // point1 = 0.5
  auto c = f.add(f.motion.parts, 0x100, 0.5);   // 0.5
  auto d = f.add(f.motion.parts, 0x100, 1.0);
  f.motion.play(&f.tracks, &f.ctx, &f.action, &f.timing, false);
  ASSERT_EQ(a->played.size(), 1u);
  EXPECT_EQ(a->played[0].time, 0.0);
  // At time 0 no wait is made; the parts hang straight on the track origins.
  EXPECT_EQ(a->played[0].first, f.tracks.a.origin);
  EXPECT_EQ(a->played[0].second, f.tracks.b.origin);
  // 0x100@0.5 sorts before 0x400@0: both at 0.5 share the same waits.
  EXPECT_EQ(c->played[0].time, 0.5);
  EXPECT_EQ(b->played[0].time, 0.5);
  EXPECT_EQ(b->played[0].first, c->played[0].first);
  EXPECT_EQ(b->played[0].second, c->played[0].second);
  // The time is the map key, so 0x400 at point1 = 0.5 and 0x100 at offset 0.5 find the same node.
  // Each track still has a wait of its own, two times on two tracks, which makes the 4 waits
  // counted at the end.
  EXPECT_EQ(c->played[0].first, f.tracks.a.waits.at(0.5));
  EXPECT_EQ(c->played[0].second, f.tracks.b.waits.at(0.5));
  EXPECT_NE(c->played[0].first, c->played[0].second);
  EXPECT_EQ(d->played[0].first, f.tracks.a.waits.at(1.0));
  EXPECT_EQ(d->played[0].second, f.tracks.b.waits.at(1.0));
  EXPECT_EQ(f.tracks.a.waits.size(), 2u);
  EXPECT_EQ(f.tracks.b.waits.size(), 2u);
  // The waits run 0.5 s and 1.0 s after the origins.
  for (int i = 0; i < 70; ++i) f.rec.drive(kStep);
  int waits = 0;
  for (const auto& call : f.rec.calls) {
    if (call.label != "make_wait_time") continue;
    ++waits;
    EXPECT_TRUE(call.args == "seconds=0.5" || call.args == "seconds=1") << call.args;
  }
  EXPECT_EQ(waits, 4);
}

TEST(MotionPasses, WithoutAPrepassPartOnPlayIsNeverCalledButTheEndExtends) {
  pass_fixture_t f;
  auto a = f.add(f.motion.parts, 0x100, 0.25);
  f.motion.end_key = 0x400;
  // The end row is due at point1 + offset = 0.5 + 0.75 = 1.25, later than the 1.0 of point3 and
  // end, so both are pushed out, and point2 with them.
  f.motion.end_offset = 0.75;  // 1.25 > point3
  f.motion.prepare(&f.ctx, &f.action, &f.timing);
  EXPECT_TRUE(a->prepared.empty());
  EXPECT_EQ(f.timing.point3, 1.25);
  EXPECT_EQ(f.timing.point2, 1.25);
  EXPECT_EQ(f.timing.end, 1.25);
  // With a prepass part every group's parts are prepared at their times.
  pass_fixture_t g;
  auto p = g.add(g.motion.parts, 0x400, 0.25, true);
  auto q = g.add(g.motion.parts_plain, 0x100, 0.125, true);
  auto r = g.add(g.motion.parts_stayed, 0x100, 0.0, true);
  // The action here has neither several targets nor a moved user, so multi is not among the groups
  // prepared, even though its part asks for a prepass.
  auto skipped = g.add(g.motion.parts_multi, 0x100, 0.0, true);
  g.motion.prepare(&g.ctx, &g.action, &g.timing);
  EXPECT_EQ(p->prepared, (std::vector<double>{0.75}));
  EXPECT_EQ(q->prepared, (std::vector<double>{0.125}));
  EXPECT_EQ(r->prepared, (std::vector<double>{0.0}));
  EXPECT_TRUE(skipped->prepared.empty());
  EXPECT_EQ(g.timing.point3, 1.0) << "no end row: nothing moves";
}

TEST(MotionPasses, TheEndExtensionFollowsTheEndRowsGroupBits) {
  struct case_t {
    std::uint32_t end_flags;
    std::int32_t multi_count;
    bool special;
    bool moves_point2;
  };
  // point3 moves in each row; the last column concerns point2 and end. Bit 16 needs a count above
  // 1. Bits 17 and 26 move them only in the rows that have both a count above 1 and a special
  // target. Flags without such a bit move them regardless.
  const case_t cases[] = {
      {0, 0, false, true},
      {0x10000, 1, false, false},  // multi_count 1, bit 16: only point3
      {0x20000, 1, true, false},
      {0x4000000, 0, true, false},
      {0x10000, 2, false, true},
      {0x20000, 2, false, false},  // bit 17 needs special targets
      {0x20000, 2, true, true},
      {0x4000000, 3, true, true},
      {0x80000, 0, false, true},   // bit 19 is no count bit
  };
  for (const case_t& c : cases) {
    pass_fixture_t f;
    // point2 and end start at values that differ from each other and from 1.5, so an untouched
    // time can be told from a moved one.
    f.timing.point2 = 0.8;
    f.timing.end = 0.9;
    f.motion.end_key = 0;
    f.motion.end_offset = 0.5;  // point3 + 0.5 = 1.5
    f.motion.end_flags = c.end_flags;
    f.action.multi_count = c.multi_count;
    va::subject_t special;
    if (c.special) f.action.special_targets.push_back(&special);
    f.motion.prepare(&f.ctx, &f.action, &f.timing);
    EXPECT_EQ(f.timing.point3, 1.5) << std::hex << c.end_flags;
    EXPECT_EQ(f.timing.point2, c.moves_point2 ? 1.5 : 0.8) << std::hex << c.end_flags << " " << c.multi_count;
    EXPECT_EQ(f.timing.end, c.moves_point2 ? 1.5 : 0.9) << std::hex << c.end_flags << " " << c.multi_count;
  }
}

TEST(MotionPasses, GroupsFollowTheCountTheSpecialTargetsAndTheMove) {
  struct case_t {
    std::int32_t multi_count;
    bool special;
    bool moved;
    const char* played;
  };
  // A count above 1 picks multi, even when there is a special target. Otherwise a special target
  // picks special, and its absence picks plain. parts plays in each case, and the user's move
  // decides between moved and stayed.
  const case_t cases[] = {
      {0, false, false, "parts plain stayed"},
      {1, true, false, "parts special stayed"},
      {2, true, false, "parts multi stayed"},
      {5, false, true, "parts multi moved"},
      {1, false, true, "parts plain moved"},
  };
  for (const case_t& c : cases) {
    pass_fixture_t f;
    std::vector<std::string> log;
    auto add = [&](va::part_group_t& group, const char* name) {
      // All probes sit at the same key and offset, so the logged order comes from the order in
      // which the groups are taken and not from their times.
      group[0x100][0.0].push_back(std::make_shared<probe_part_t>(false, &log, name));
    };
    add(f.motion.parts, "parts");
    add(f.motion.parts_multi, "multi");
    add(f.motion.parts_special, "special");
    add(f.motion.parts_plain, "plain");
    add(f.motion.parts_moved, "moved");
    add(f.motion.parts_stayed, "stayed");
    f.action.multi_count = c.multi_count;
    va::subject_t special;
    if (c.special) f.action.special_targets.push_back(&special);
    f.action.user.from = {1, 1, 2, 2};
    // The user counts as moved when the two rectangles differ; here the second one is shifted by
    // one cell.
    f.action.user.to = c.moved ? va::rect_t{2, 1, 3, 2} : va::rect_t{1, 1, 2, 2};
    EXPECT_EQ(va::user_moved(f.action), c.moved);
    f.motion.play(&f.tracks, &f.ctx, &f.action, &f.timing, false);
    std::string played;
    // Each log entry is "play " plus the group's name, and substr(5) cuts that prefix off.
    for (const std::string& l : log) played += (played.empty() ? "" : " ") + l.substr(5);
    EXPECT_EQ(played, c.played) << c.multi_count;
  }
}

TEST(MotionPasses, FollowUpIsHandedOn) {
  pass_fixture_t f;
  auto a = f.add(f.motion.parts, 0x100, 0.0);
  f.motion.play(&f.tracks, &f.ctx, &f.action, &f.timing, true);
  EXPECT_TRUE(a->last_follow_up);
}

}  // namespace VARUNE_TEST_NS
