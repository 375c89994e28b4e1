#pragma once
// The short orders played on the recording presentation: a play context
// with its order player, the unit table of the death orders (written from
// tests/data/info/death_units.fld with the fldpack encoder), and the
// recorded calls looked up by label.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/visitor.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "interface/act/play_context.h"
#include "interface/act/short_orders.h"
#include "platform/file_path.h"
#include "tests/platform/folders.h"
#include "tests/support/rec_presentation.h"
#include "tools/common/fldpack.h"
#include "tests/support/temp_dir.h"

namespace short_orders_test {

namespace va = varune::battle::act;
namespace vi = varune::Interface;
using testsupport::rec_presentation_t;
using call_t = rec_presentation_t::call_t;

using text_t = varune::basic_string_t<char>;

inline vi::footer_value_t footer_of(std::int32_t look, const char* text, double maximum, double current) {
  vi::footer_value_t f;
  f.look = look;
  f.text = text_t(text);
  f.maximum = maximum;
  f.current = current;
  return f;
}

// 1/64 s steps: summed step times are exact.
constexpr double kStep = 1.0 / 64.0;

// The unit table's bytes from its fldpack source.
inline std::string death_units() {
  std::ifstream in(testsupport::source_path("").string() + "data/info/death_units.fld");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::uint8_t> bytes;
  std::string message;
  EXPECT_TRUE(fldpack::Encode(text, &bytes, &message)) << message;
  return std::string(bytes.begin(), bytes.end());
}

// Distinct times in every field of an action's timing record, so a wrong
// field shows.
inline va::timing_record_t distinct_timing() {
  va::timing_record_t t;
  t.point0 = 0.125;
  t.point1 = 0.25;
  t.point2 = 0.5;
  t.point3 = 0.75;
  t.point4 = 0.875;
  t.lead = 0.0625;
  t.hit = 0.375;
  t.start = 0.0625;
  t.end = 1.0;
  t.hit_span = 0.125;
  t.base = 0.0625;
  return t;
}

// An actor maker that records "make_unit_actor" with the unit's area and
// direction as they stand while the actor is made.
inline va::unit_actor_maker_t recording_actor_maker() {
  return [](vi::interface_t& iface, varune::battle::unit::unit_t& u) -> vi::node_ptr {
    const auto& a = u.has_area_t::area;
    return static_cast<rec_presentation_t&>(iface).command(
        "make_unit_actor",
        "area=(" + std::to_string(a.x0) + "," + std::to_string(a.y0) + "," + std::to_string(a.x1) + "," +
            std::to_string(a.y1) + ") dir=" + std::to_string(u.dir),
        u.id);
  };
}

// A play of orders on a fresh recording presentation.
struct stage_t {
  rec_presentation_t rec;
  va::play_context_t ctx{&rec};
  va::order_player_t player{ctx};

  void play(va::order_t& order) { order.accept(player); }
  // A probe of the unit's chain: a sound named `name` after its chain end.
  void chained_sound(vi::UNIT_ID unit, const char* name) {
    va::on_enemy_t probe(2);
    probe.unit = unit;
    probe.follow_chain = true;
    probe.wait_idle = false;
    va::play_toppable(ctx, probe, [name](vi::interface_t& iface, const va::push_ptr& pred) -> va::push_ptr {
      return pred->push(iface.sound(name, 1.0f));
    });
  }
  void run(int steps) {
    for (int i = 0; i < steps; ++i) rec.drive(kStep);
  }
  // The first call with the label whose arguments contain `args`.
  const call_t* find(const std::string& label, const std::string& args = "") const {
    for (const call_t& call : rec.calls) {
      if (call.label == label && call.args.find(args) != std::string::npos) return &call;
    }
    return nullptr;
  }
  double started(const std::string& label, const std::string& args = "") const {
    const call_t* call = find(label, args);
    return call ? call->started_at : -2.0;
  }
  std::size_t count(const std::string& label) const {
    std::size_t n = 0;
    for (const call_t& call : rec.calls) n += call.label == label ? 1 : 0;
    return n;
  }
  std::size_t commands() const {
    std::size_t n = 0;
    for (const call_t& call : rec.calls) n += call.is_command ? 1 : 0;
    return n;
  }
};

// The unit table of the death orders in the program folder.
class ShortOrdersTest : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    InstallFilePathTables();
    varune::info::unit_table().unload();
    root.write("program/data/btUnit.dat", death_units());
  }
  void TearDown() override {
    va::set_unit_actor_maker(nullptr);
    varune::info::unit_table().unload();
  }
};

}  // namespace short_orders_test
