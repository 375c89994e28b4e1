// The step part: its columns and row flags, the end of a step, which units
// step, and the distances and lengths it hands to the step commands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "data/info_tables.h"
#include "interface/act/action_targets.h"
#include "interface/act/motion_table.h"
#include "interface/act/play_context.h"
#include "interface/act/step_part.h"
#include "tests/support/rec_presentation.h"
#include "tools/common/valpack.h"

namespace VARUNE_TEST_NS {

namespace va = varune::battle::act;
namespace vi = varune::Interface;
using testsupport::rec_presentation_t;

// Keeps the raw arguments of the step commands.
class step_recorder_t : public rec_presentation_t {
 public:
  // One recorded call, step and step_held alike. The overrides fill it by position, so the field
  // order here and the order of values in both push_back calls must change together. The return
  // point is not kept, and of the warp only whether one was given.
  struct step_call_t {
    vi::UNIT_ID unit;
    vi::cell_t home;
    std::int32_t direction;
    float out_hop;
    double out_time;
    double hold;
    double back_time;
    bool warp;
    bool held;            // step_held
    float distance;       // step
    vi::float_point_t target;  // step_held
    float back_hop;
  };
  // Records first, then hands the unchanged arguments to the base recorder. The same call thus
  // also appears in rec.calls under the label "step", which the tests use to check what follows a
  // step.
  vi::node_ptr step(vi::UNIT_ID unit, vi::cell_t home, std::int32_t direction, vi::float_point_t return_point, float out_hop,
                double out_time, double hold, double back_time, std::shared_ptr<vi::warp_t> warp, float distance,
                float back_hop) override {
    steps.push_back({unit, home, direction, out_hop, out_time, hold, back_time, warp != nullptr, false, distance, {},
                     back_hop});
    return rec_presentation_t::step(unit, home, direction, return_point, out_hop, out_time, hold, back_time, warp,
                                    distance, back_hop);
  }
  // Reads through target while recording, so it must not be null. A held step has a target point
  // and no distance; the 0.0f only fills the slot, and held tells the two kinds apart.
  vi::node_ptr step_held(vi::UNIT_ID unit, vi::cell_t home, std::int32_t direction, vi::float_point_t return_point,
                     float out_hop, double out_time, double hold, double back_time, std::shared_ptr<vi::warp_t> warp,
                     const vi::float_point_t* target, float back_hop) override {
    steps.push_back({unit, home, direction, out_hop, out_time, hold, back_time, warp != nullptr, true, 0.0f, *target,
                     back_hop});
    return rec_presentation_t::step_held(unit, home, direction, return_point, out_hop, out_time, hold, back_time, warp,
                                         target, back_hop);
  }
  std::vector<step_call_t> steps;
};

// A unit information row of a size.
struct size_row_t {
  // Starts from an all-zero row and writes only the size, at bytes 16 to 19. The row is raw bytes,
  // hence memcpy. Actions keep a bare pointer to the row, so the object must outlive the play that
  // reads it.
  explicit size_row_t(std::int32_t size) {
    std::memset(row.bytes, 0, sizeof row.bytes);
    std::memcpy(row.bytes + 16, &size, sizeof size);
  }
  varune::info::unitinf_t row;
};

// Builds a part the way the program does: the text row is packed, loaded as a motion table and
// fetched back under key {1, 0}, which matches the "1" and "0" of the JSON. Returns null if no
// group holds a part or if the part is not a step_t, so callers assert the result before use. The
// shared pointer keeps the part alive after the local table is gone.
std::shared_ptr<va::step_t> make_step(const std::string& row) {
  std::vector<std::uint8_t> bytes;
  std::string message;
  EXPECT_TRUE(valpack::Encode("{\"1\": {\"0\": [\"m\", " + row + "]}}", valpack::Options{}, &bytes, &message))
      << message;
  va::motion_table_t table;
  va::load_motion_table(table, bytes.data(), bytes.data() + bytes.size());
  // The row's flags can put the part into different groups, so each one is searched. The table
  // holds a single row, and the first part of the first non-empty group is therefore the one
  // wanted.
  for (const va::part_group_t* g : {&table[{1, 0}].parts, &table[{1, 0}].parts_multi, &table[{1, 0}].parts_special,
                                    &table[{1, 0}].parts_plain, &table[{1, 0}].parts_moved,
                                    &table[{1, 0}].parts_stayed})
    if (!g->empty()) return std::dynamic_pointer_cast<va::step_t>(g->begin()->second.begin()->second.front());
  return nullptr;
}

// A stage for playing one step part. Member order matters: rec is built first because the tracks
// and the context take its address, and preds copies the origins of tracks. Building the tracks
// already records two calls, so rec.calls is not empty at the start.
struct step_fixture_t {
  step_recorder_t rec;
  va::timing_tracks_t tracks{va::timing_track_t(&rec, rec.main_node()->push(rec.call({}))),
                             va::timing_track_t(&rec, rec.main_node()->push(rec.call({})))};
  va::play_context_t ctx{&rec};
  va::action_t action;
  va::timing_record_t timing;
  va::pred_pair_t preds{tracks.a.origin, tracks.b.origin};

  // The user stands on cell (4,4) facing 2. The timing points all differ, so a result shows which
  // one was used: point1 + hit_span gives 0.4, hit 0.45, point2 0.6 and end 1.0.
  step_fixture_t() {
    action.user.object_id = 0x100;
    action.user.from = action.user.to = {4, 4, 5, 5};
    action.user_direction = 2;
    timing.point1 = 0.3;
    timing.hit_span = 0.1;
    timing.hit = 0.45;
    timing.point2 = 0.6;
    timing.end = 1.0;
  }
  // Adds a target whose class follows from its fields: a repeat of 2 makes it multi, a non-zero
  // voice_key special, and with both it counts as multi. The result refers to the element just
  // added; callers finish with it before they add the next target.
  va::subject_t& target(vi::UNIT_ID id, bool multi, bool special, va::rect_t to) {
    va::subject_t t;
    t.object_id = id;
    t.repeat = multi ? 2 : 0;
    t.voice_key = special ? 7 : 0;
    t.from = t.to = to;
    action.targets.push_back(t);
    return action.targets.back();
  }
  void play(va::step_t& s, double t, bool follow_up = false) {
    s.play(&preds, &ctx, &action, t, &timing, nullptr, follow_up);
  }
};

// A row with only its header leaves the columns at their defaults. NaN in distance2 and time2
// marks a value that was not given, which 0 could not do, since 0 is a valid number there.
TEST(StepPart, ColumnsDefaultsAndPrepass) {
  const auto s = make_step("[0x1]");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->distance, 0.0f);
  EXPECT_TRUE(std::isnan(s->distance2));
  EXPECT_EQ(s->time1, 0.1);
  EXPECT_TRUE(std::isnan(s->time2));
  EXPECT_EQ(s->tail, 0.25);
  EXPECT_EQ(s->end_base, 1);
  EXPECT_FLOAT_EQ(s->approach, 0.45f);
  // The prepass needs nothing but the timing record: on_play is called with null for its first two
  // arguments and leaves its mark in step_flag.
  EXPECT_TRUE(s->needs_prepass());
  va::timing_record_t t;
  s->on_play(nullptr, nullptr, 0.0, &t);
  EXPECT_TRUE(t.step_flag);
  // Fixes the column order after the header: distance, distance2, time1, time2, tail, end_base,
  // approach. The exact comparison with 0.2 and 0.3 also requires the two times to stay doubles; a
  // pass through float would change them.
  const auto full = make_step("[0x1, 0.5, 0.25, 0.2, 0.3, 0.125, 3, -0.75]");
  EXPECT_EQ(full->distance, 0.5f);
  EXPECT_EQ(full->distance2, 0.25f);
  EXPECT_EQ(full->time1, 0.2);
  EXPECT_EQ(full->time2, 0.3);
  EXPECT_EQ(full->tail, 0.125);
  EXPECT_EQ(full->end_base, 3);
  EXPECT_EQ(full->approach, -0.75f);
}

TEST(StepPart, RowFlagsChooseWhoSteps) {
  struct case_t {
    const char* header;
    bool user, targets, special, multi, point;
  };
  // Bit 22 opens the targets. Without it the user steps, and with it the user steps only if bit 21
  // is set too. Bits 16, 23 and 26 add to bit 22; bit 26 alone leaves to_special false. Example:
  // 0x410001 is bits 22, 16 and 0, so ordinary and multi targets.
  const case_t cases[] = {
      {"0x1", true, false, false, false, false},          // no target bits: the user
      {"0x400001", false, true, false, false, false},     // bit 22 alone: ordinary targets
      {"0x600001", true, true, false, false, false},      // 21 + 22
      {"0x4400001", false, true, true, false, false},     // 26 + 22
      {"0x4000001", true, false, false, false, false},    // 26 without 22: the user
      {"0x10400001", false, true, false, false, false},   // bit 28 is no row flag
      {"0x410001", false, true, false, true, false},      // 16 + 22
      {"0xC00001", false, true, false, false, true},      // 22 + 23
  };
  for (const case_t& c : cases) {
    const auto s = make_step(std::string("[") + c.header + "]");
    ASSERT_TRUE(s) << c.header;
    EXPECT_EQ(s->to_user, c.user) << c.header;
    EXPECT_EQ(s->to_targets, c.targets) << c.header;
    EXPECT_EQ(s->to_special, c.special) << c.header;
    EXPECT_EQ(s->to_multi, c.multi) << c.header;
    EXPECT_EQ(s->to_point, c.point) << c.header;
  }
}

TEST(StepPart, EndBaseAndDuration) {
  step_fixture_t f;
  const auto s = make_step("[0x1]");
  struct case_t {
    std::int32_t end_base;
    double base;
  };
  // Base 1 is hit_span + point1, 2 is hit and 3 is point2; other values, negative ones included,
  // fall back to end.
  const case_t cases[] = {{1, 0.1 + 0.3}, {2, 0.45}, {3, 0.6}, {0, 1.0}, {4, 1.0}, {-1, 1.0}};
  for (const case_t& c : cases) {
    s->end_base = c.end_base;
    EXPECT_DOUBLE_EQ(s->end_base_time(f.timing), c.base) << c.end_base;
    // The step ends at base + tail but not after timing.end, and the duration runs from the start
    // time to there. Base 1 gives 0.4 + 0.25 - 0.1 = 0.55; base 0 gives 1.25, cut to 1.0, less 0.1
    // = 0.9.
    EXPECT_DOUBLE_EQ(s->duration(f.timing, 0.1), std::min(c.base + 0.25, 1.0) - 0.1) << c.end_base;
  }
  s->end_base = 1;
  // The end is 0.65 here, so a start at 0.9 would give -0.25 and is raised to 0.
  EXPECT_EQ(s->duration(f.timing, 0.9), 0.0) << "never below 0";
  EXPECT_DOUBLE_EQ(s->duration(f.timing, 0.5), 0.15);
}

// The second play, without follow_up, steps both the user and the target. This proves that the row
// does select units and that the first play stayed silent because of follow_up alone.
TEST(StepPart, FollowUpPushesNothing) {
  step_fixture_t f;
  f.target(0x200, false, false, {5, 4, 6, 5});
  const auto s = make_step("[0x600001]");
  const std::size_t before = f.rec.calls.size();
  f.play(*s, 0.0, true);
  EXPECT_EQ(f.rec.calls.size(), before);
  f.play(*s, 0.0, false);
  EXPECT_EQ(f.rec.steps.size(), 2u);
}

TEST(StepPart, TheUserStepsThenWaitsAndTargetsByTheirClass) {
  step_fixture_t f;
  f.target(0x200, false, false, {5, 4, 6, 5});  // ordinary
  f.target(0x201, true, false, {6, 4, 7, 5});   // multi
  f.target(0x202, false, true, {7, 4, 8, 5});   // special
  f.target(0x203, true, true, {8, 4, 9, 5});    // multi (flag_b clear wins)
  {
    step_fixture_t g;
    // f only supplies the targets. Each play gets a fixture of its own, so its recorder holds the
    // steps of that play and no others.
    g.action.targets = f.action.targets;
    const auto user = make_step("[0x1, 0.5, 0.25, 0.1, 0.2]");
    g.play(*user, 0.2);
    ASSERT_EQ(g.rec.steps.size(), 1u);
    EXPECT_EQ(g.rec.steps[0].unit, 0x100);
    EXPECT_EQ(g.rec.steps[0].home, (vi::cell_t{4, 4}));
    EXPECT_EQ(g.rec.steps[0].direction, 2);
    // The hold is the part's duration from the play time: 0.3 + 0.1 + 0.25 = 0.65, less 0.2.
    EXPECT_DOUBLE_EQ(g.rec.steps[0].hold, 0.45);
    EXPECT_EQ(g.rec.steps[0].distance, 0.45f);
    // The step, then a 0.1 s wait after it.
    const auto& calls = g.rec.calls;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].label, "step");
    EXPECT_EQ(calls.back().label, "make_wait_time");
    EXPECT_EQ(calls.back().args, "seconds=0.10000000000000001");
  }
  struct case_t {
    const char* header;
    std::vector<vi::UNIT_ID> units;
  };
  // Units step in the order of action.targets, with the user ahead of them. 0x203 is both multi
  // and special but counts as multi: it appears with bit 16 and is absent from 0x4400001, which
  // asks for special targets only.
  const case_t cases[] = {
      {"0x400001", {0x200}},
      {"0x410001", {0x200, 0x201, 0x203}},
      {"0x4400001", {0x200, 0x202}},
      {"0x4410001", {0x200, 0x201, 0x202, 0x203}},
      {"0x600001", {0x100, 0x200}},
  };
  for (const case_t& c : cases) {
    step_fixture_t g;
    g.action.targets = f.action.targets;
    const auto s = make_step(std::string("[") + c.header + "]");
    g.play(*s, 0.0);
    std::vector<vi::UNIT_ID> units;
    for (const auto& call : g.rec.steps) units.push_back(call.unit);
    EXPECT_EQ(units, c.units) << c.header;
    for (const auto& call : g.rec.steps) {
      if (call.unit == 0x100) continue;
      // Eight directions, 0 to 7, so the opposite lies four further on: 2 + 4 = 6.
      EXPECT_EQ(call.direction, 6) << "the opposite of the user's direction";
      EXPECT_FALSE(call.warp) << "targets get no warp";
    }
  }
  // A user direction above 7 gives the targets none.
  step_fixture_t g;
  g.action.targets = f.action.targets;
  g.action.user_direction = 8;
  const auto s = make_step("[0x400001]");
  g.play(*s, 0.0);
  // The step itself is still issued; only its direction becomes -1.
  ASSERT_EQ(g.rec.steps.size(), 1u);
  EXPECT_EQ(g.rec.steps[0].direction, -1);
}

TEST(StepPart, LargeUnitsScaleTheirDistancesAndLengths) {
  const size_row_t one(1), two(2), four(4);
  struct case_t {
    const varune::info::unitinf_t* info;
    std::uint32_t unit_id;
    std::int32_t user_direction;
    float approach;
    float scale;     // of both distances
    float length;    // the signed step length
  };
  const float r2 = std::sqrt(2.0f);
  const double c2 = 1.2599210498948732;
  // Both hops grow with the square root of the size. Above size 1 the length is size + |approach|
  // - 1.5 with the sign of approach put back at the end: size 2 and -0.45 give -0.95, not 0.05.
  // Direction 3 also multiplies it by c2. The unit_id bits change the hops but leave the length at
  // approach, and a null info counts as size 1.
  const case_t cases[] = {
      {&two.row, 0, 2, 0.45f, r2, 2.0f + 0.45f - 1.5f},
      {&two.row, 0, 3, 0.45f, r2, static_cast<float>((2.0f + 0.45f - 1.5f) * c2)},
      {&two.row, 0, 3, -0.45f, r2, -static_cast<float>((2.0f + 0.45f - 1.5f) * c2)},
      {&two.row, 0, 2, -0.45f, r2, -(2.0f + 0.45f - 1.5f)},
      {&four.row, 0, 2, 0.45f, 2.0f, 4.0f + 0.45f - 1.5f},
      {&one.row, 0, 3, 0.45f, 1.0f, 0.45f},        // size 1: approach whatever the direction
      {&one.row, 1u << 2, 3, 0.45f, r2, 0.45f},    // unit_id bits 2, 3, 10: sqrt 2
      {nullptr, 1u << 10, 1, -0.3f, r2, -0.3f},
      {nullptr, 1u << 4, 1, 0.3f, 1.0f, 0.3f},
  };
  for (const case_t& c : cases) {
    step_fixture_t f;
    f.action.user.info = c.info;
    f.action.user.unit_id = c.unit_id;
    f.action.user_direction = c.user_direction;
    const auto s = make_step("[0x1, 0.5, 0.25]");
    s->approach = c.approach;
    f.play(*s, 0.0);
    ASSERT_EQ(f.rec.steps.size(), 1u);
    EXPECT_FLOAT_EQ(f.rec.steps[0].out_hop, 0.5f * c.scale) << c.approach << " dir " << c.user_direction;
    EXPECT_FLOAT_EQ(f.rec.steps[0].back_hop, 0.25f * c.scale);
    EXPECT_FLOAT_EQ(f.rec.steps[0].distance, c.length) << c.approach << " dir " << c.user_direction;
  }
}

// Bits 22 and 23 send targets toward the point with step_held. Here approach is a fraction of the
// way to the aim and not a length.
TEST(StepPart, TowardThePointTheAimMovesBySizeDifference) {
  const size_row_t one(1), three(3);
  step_fixture_t f;
  f.action.user.info = &one.row;
  f.action.user.to = {4, 4, 5, 5};  // centre (4, 4)
  va::subject_t& small = f.target(0x200, false, false, {6, 4, 7, 5});
  small.info = &one.row;
  // A centre is (low + high - 1) / 2, so 6 to 9 gives 7 and a unit of one cell has its own cell as
  // centre.
  va::subject_t& big = f.target(0x201, false, false, {6, 6, 9, 9});  // centre (7, 7)
  big.info = &three.row;
  const auto s = make_step("[0xC00001, 0.5]");
  s->approach = 0.5f;
  f.play(*s, 0.0);
  ASSERT_EQ(f.rec.steps.size(), 2u);
  EXPECT_TRUE(f.rec.steps[0].held);
  // c + approach * (aim - c): (6 + 0.5 * (4 - 6), 4 + 0.5 * (4 - 4)).
  EXPECT_FLOAT_EQ(f.rec.steps[0].target.x, 5.0f);
  EXPECT_FLOAT_EQ(f.rec.steps[0].target.y, 4.0f);
  EXPECT_FLOAT_EQ(f.rec.steps[0].out_hop, 0.5f);
  // Size 3 against 1: the aim moves by -(3 - 1) * 0.5 = -1 to (3, 3).
  EXPECT_FLOAT_EQ(f.rec.steps[1].target.x, 7.0f + 0.5f * (3.0f - 7.0f));
  EXPECT_FLOAT_EQ(f.rec.steps[1].target.y, 7.0f + 0.5f * (3.0f - 7.0f));
  EXPECT_FLOAT_EQ(f.rec.steps[1].out_hop, 0.5f * std::sqrt(3.0f));
}

// Multi is tested first and needs flag_b clear and a repeat above 1; then a non-zero voice_key
// makes a target special; the rest are ordinary. With flag_b set, a repeat of 5 no longer counts
// and voice_key decides.
TEST(ActionTargets, TargetsSortIntoMultiSpecialAndOrdinary) {
  va::action_t action;
  auto add = [&](bool flag_b, std::int32_t repeat, std::int32_t voice_key) {
    va::subject_t t;
    t.flag_b = flag_b;
    t.repeat = repeat;
    t.voice_key = voice_key;
    action.targets.push_back(t);
  };
  add(false, 2, 0);  // multi
  add(true, 2, 0);   // ordinary: flag_b set
  add(false, 1, 3);  // special
  add(true, 5, 3);   // special
  add(false, 3, 3);  // multi
  add(false, 0, 0);  // ordinary
  va::sort_targets(action);
  ASSERT_EQ(action.multi_targets.size(), 2u);
  // The lists hold pointers into action.targets, not copies, so the sort comes after the last
  // target has been added.
  EXPECT_EQ(action.multi_targets[0], &action.targets[0]);
  EXPECT_EQ(action.multi_targets[1], &action.targets[4]);
  ASSERT_EQ(action.special_targets.size(), 2u);
  EXPECT_EQ(action.special_targets[0], &action.targets[2]);
  EXPECT_EQ(action.special_targets[1], &action.targets[3]);
  EXPECT_EQ(va::target_class(action.targets[1]), va::target_class_t::ordinary);
  va::sort_targets(action);
  EXPECT_EQ(action.multi_targets.size(), 2u) << "sorted afresh";
}

// The pointed-to record has every bit set and the action's own word none, so each answer reveals
// which word was read. The listed record bits follow act_record_ptr when it is set and use the own
// word when it is null; the others ignore the pointer.
TEST(ActionTargets, RecordFlagsAreReadThroughTheRecordPointer) {
  const unsigned record_bits[] = {10, 18, 49, 50, 59, 61};
  const unsigned own_bits[] = {7, 12, 19, 32, 40, 41, 42, 43, 51};
  va::action_t action;
  va::act_record_t other;
  other.act_flags = ~std::uint64_t{0};
  action.act_record.act_flags = 0;
  for (unsigned bit : record_bits) {
    EXPECT_TRUE(va::flag_read_through_record(bit)) << bit;
    EXPECT_FALSE(va::action_flag(action, bit)) << "no pointer: the own word, bit " << bit;
  }
  action.act_record_ptr = &other;
  for (unsigned bit : record_bits) EXPECT_TRUE(va::action_flag(action, bit)) << bit;
  for (unsigned bit : own_bits) {
    EXPECT_FALSE(va::flag_read_through_record(bit)) << bit;
    EXPECT_FALSE(va::action_flag(action, bit)) << "always the own word, bit " << bit;
  }
  action.act_record.act_flags = std::uint64_t{1} << 43;
  EXPECT_TRUE(va::action_flag(action, 43));
  // A bit number past the 64-bit word must read as false; shifting by 64 would be undefined.
  EXPECT_FALSE(va::action_flag(action, 64));
}

}  // namespace VARUNE_TEST_NS
