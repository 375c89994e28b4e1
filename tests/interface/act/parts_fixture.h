#pragma once
// The action parts on the recording presentation: a part made from one
// "btMotion" row (valpack text), an action with its timing record and the
// two track origins, and the recorded commands as "label args" lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/info_tables.h"
#include "interface/act/action_targets.h"
#include "interface/act/motion_table.h"
#include "interface/act/play_context.h"
#include "tests/support/rec_presentation.h"
#include "tools/common/valpack.h"

namespace parts_test {

namespace va = varune::battle::act;
namespace vi = varune::Interface;
using testsupport::rec_presentation_t;

// 1/64 s steps: summed step times are exact.
constexpr double kStep = 1.0 / 64.0;

// The motion (id 1, set 0) of a table holding `rows` (the cells after the
// motion's name).
inline va::motion_t load_rows(const std::string& rows) {
  std::vector<std::uint8_t> bytes;
  std::string message;
  EXPECT_TRUE(valpack::Encode("{\"1\": {\"0\": [\"m\", " + rows + "]}}", valpack::Options{}, &bytes, &message))
      << message;
  va::motion_table_t table;
  va::load_motion_table(table, bytes.data(), bytes.data() + bytes.size());
  return std::move(table[{1, 0}]);
}

// The first part a row makes, as its class.
template <class T>
std::shared_ptr<T> make_part(const std::string& row) {
  const va::motion_t motion = load_rows(row);
  for (const va::part_group_t* g : {&motion.parts, &motion.parts_multi, &motion.parts_special, &motion.parts_plain,
                                    &motion.parts_moved, &motion.parts_stayed})
    if (!g->empty()) return std::dynamic_pointer_cast<T>(g->begin()->second.begin()->second.front());
  return nullptr;
}

// A unit information row of a size.
struct size_row_t {
  explicit size_row_t(std::int32_t size) {
    std::memset(row.bytes, 0, sizeof row.bytes);
    std::memcpy(row.bytes + 16, &size, sizeof size);
  }
  varune::info::unitinf_t row;
};

struct fixture_t {
  rec_presentation_t rec;
  va::timing_tracks_t tracks{va::timing_track_t(&rec, rec.main_node()->push(rec.call({}))),
                             va::timing_track_t(&rec, rec.main_node()->push(rec.call({})))};
  va::play_context_t ctx{&rec};
  va::action_t action;
  va::timing_record_t timing;
  va::pred_pair_t preds{tracks.a.origin, tracks.b.origin};
  std::size_t mark = 0;

  fixture_t() {
    action.user.object_id = 0x100;
    action.user.info_key = 31;
    action.user.from = action.user.to = {4, 4, 5, 5};
    action.origin_rect = action.user.from;
    action.user_direction = 2;
    timing.point0 = 0.1;
    timing.point1 = 0.3;
    timing.hit_span = 0.1;
    timing.hit = 0.45;
    timing.point2 = 0.6;
    timing.point3 = 0.9;
    timing.end = 1.0;
    mark = rec.calls.size();
  }
  // A target; multi: repeat 2; special: a voice key.
  va::subject_t& target(vi::UNIT_ID id, bool multi, bool special, va::rect_t at) {
    va::subject_t t;
    t.object_id = id;
    t.info_key = static_cast<std::int32_t>(id);
    t.repeat = multi ? 2 : 0;
    t.voice_key = special ? 7 : 0;
    t.from = t.to = at;
    action.targets.push_back(t);
    return action.targets.back();
  }
  void sort() { va::sort_targets(action); }
  void play(va::part_t& part, double t, bool follow_up = false, const va::motion_t* motion = nullptr) {
    mark = rec.calls.size();
    part.play(&preds, &ctx, &action, t, &timing, motion, follow_up);
  }
  // "label args" of the calls since the last play (queries included).
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (std::size_t i = mark; i < rec.calls.size(); ++i) out.push_back(rec.calls[i].label + " " + rec.calls[i].args);
    return out;
  }
  // The same as "label args <- parent", in call order.
  std::vector<std::string> pushed() const {
    std::vector<std::string> out;
    for (std::size_t i = mark; i < rec.calls.size(); ++i) {
      if (!rec.calls[i].is_command) continue;
      out.push_back(rec.calls[i].label + " " + rec.calls[i].args + " <- " + rec.calls[i].parent);
    }
    return out;
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (std::size_t i = mark; i < rec.calls.size(); ++i) out.push_back(rec.calls[i].label);
    return out;
  }
  std::size_t count(const std::string& label) const {
    std::size_t n = 0;
    for (std::size_t i = mark; i < rec.calls.size(); ++i) n += rec.calls[i].label == label;
    return n;
  }
  // The first call of `label` since the mark; fails when there is none.
  const rec_presentation_t::call_t* find(const std::string& label, std::size_t nth = 0) const {
    for (std::size_t i = mark; i < rec.calls.size(); ++i) {
      if (rec.calls[i].label == label && nth-- == 0) return &rec.calls[i];
    }
    ADD_FAILURE() << "no call " << label;
    return nullptr;
  }
  void drive(double seconds) {
    for (double t = 0.0; t < seconds; t += kStep) rec.drive(kStep);
  }
};

}  // namespace parts_test
