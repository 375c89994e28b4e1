#pragma once
// Actors on a battle stage: the real presentation core, a 10 x 8 floor
// (room 3 in its middle), "btActor" rows packed by fldpack, and real
// puppets whose parts record what they are asked (the part factory seam).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "interface/actors/actor.h"
#include "interface/actors/timed.h"
#include "platform/file_path.h"
#include "platform/random.h"
#include "puppet/display.h"
#include "stratum/floor.h"
#include "tests/interface/support/battle_stage.h"
#include "tests/platform/folders.h"
#include "tests/puppet/display_fixture.h"
#include "tests/support/ascii_floor.h"
#include "tools/common/fldpack.h"

namespace actortest {

namespace vi = varune::Interface;

// Rows: 1 a unit sprite set with a lasting motion, 2 a 2x2 body raised by
// its height offset, 3 random facing, 4 floats, 5 a model, 6 the item
// picture, 7 an effect body, 8 marker kind forced to 3, 9 NaN height,
// 10 another unit sprite set, 11 a model with an aura bit, 12 NaN width and
// height, 13 a unit whose run may cross-fade, 14 a unit drawn at 1.5 times
// its size, two cells wide and three high.
inline const char* kRows =
    "format FLD1\nrow_size 96\n"
    "row i32:1 i32:0x55 i32:1 at:36 str:12:\"STAND\" at:56 f32:1 f32:1.5 f32:2 f32:0.5 f32:0.25 at:80 f32:3\n"
    "row i32:2 i32:0x55 i32:2 at:56 f32:2 f32:1 f32:4 f32:1 f32:0 at:80 f32:2\n"
    "row i32:3 i32:0x55 i32:3 at:56 f32:1 at:80 f32:2 at:92 u8:0x08\n"
    "row i32:4 i32:0x55 i32:4 at:56 f32:1 at:80 f32:2 at:92 u8:0x04\n"
    "row i32:5 i32:0x4D i32:5 str:24:\"walker\" at:48 f32:1 at:56 f32:1 at:80 f32:2\n"
    "row i32:6 i32:0x53 i32:-1 at:56 f32:1 at:80 f32:1\n"
    "row i32:7 i32:0x45 i32:7 at:48 f32:0.5 f32:0.25 f32:1 at:80 f32:1\n"
    "row i32:8 i32:0x55 i32:8 at:56 f32:1 at:80 f32:2 at:92 u8:0x10\n"
    "row i32:9 i32:0x55 i32:9 at:56 f32:1 at:80 hex:0000C07F\n"
    "row i32:10 i32:0x55 i32:10 at:56 f32:1 f32:0.5 f32:0 f32:0.75 f32:2 at:80 f32:4\n"
    "row i32:11 i32:0x4D i32:11 str:24:\"crate\" at:48 f32:-1 at:56 f32:1 at:80 f32:2 at:92 u8:0x01\n"
    "row i32:12 i32:0x55 i32:12 at:56 f32:1 at:76 hex:0000C07F hex:0000C07F\n"
    "row i32:13 i32:0x55 i32:13 at:56 f32:1 at:80 f32:2 at:92 u8:0x02\n"
    "row i32:14 i32:0x55 i32:14 at:56 f32:1.5 at:76 f32:2 f32:3\n";

class ActorStage : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    InstallFilePathTables();
    vi::actorinf_table().unload();
    std::vector<std::uint8_t> table;
    std::string message;
    ASSERT_TRUE(fldpack::Encode(kRows, &table, &message)) << message;
    root.write("program/data/btActor.dat", std::string(table.begin(), table.end()));
    const std::vector<std::uint8_t> puppets = puppettest::Pack("{}");
    root.write("program/data/btPuppet.dat", std::string(puppets.begin(), puppets.end()));
    varune::puppet::set_part_factory([this](char kind, std::string_view name) {
      auto part = std::make_unique<puppettest::RecordingPart>();
      part->lengths = {{"STAND", 1.0}, {"FREEZE", 1.0}, {"NONE", 1.0}, {"DAMAGE", 0.5}, {"RUN", 0.5}, {"MOTIONNAME12", 1.0}};
      made.push_back(std::string(1, kind) + " " + std::string(name));
      return part;
    });
    puppettest::Stage::ResetCamera();
    vi::set_actor_stand_in(&render_list, &shadow_meshes);
    SetRandomValueSourceForTest([](RandomSeed4& out) { out = RandomSeed4{{11, 22, 33, 44}}; });
    vi::reset_actor_random_engine();
    vi::marker_defer_flag() = 0;
    stage = std::make_unique<testsupport::battle_stage_t>();
    floor = std::make_unique<varune::stratum::floor_holder_t>();
    ASSERT_TRUE(floor->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                             testsupport::ascii_floor_t({"##########",
                                                         "#11#.....#",
                                                         "#11#.333.#",
                                                         "#...#333.#",
                                                         "#...#333.#",
                                                         "#........#",
                                                         "#..22....#",
                                                         "##########"})));
    stage->core().record.floor = floor.get();
  }
  void TearDown() override {
    actors.clear();
    stage.reset();
    floor.reset();
    vi::set_actor_stand_in(nullptr, nullptr);
    varune::puppet::set_part_factory(nullptr);
    SetRandomValueSourceForTest(nullptr);
    vi::reset_actor_random_engine();
    vi::marker_defer_flag() = 0;
    vi::actorinf_table().unload();
  }

  vi::unit_actor_init_t init(std::int32_t kind, std::int32_t x = 0, std::int32_t y = 0, std::uint32_t dir = 8) {
    vi::unit_actor_init_t r;
    r.unit = next_unit++;
    r.actor_kind = kind;
    r.x = x;
    r.y = y;
    r.direction = dir;
    r.marker_kind = 1;
    r.world = 1;
    r.hideable = true;
    return r;
  }
  // Makes the actor and registers it with the core, as the registry does.
  std::shared_ptr<vi::actor_t> make(const vi::unit_actor_init_t& r) {
    auto actor = vi::make_actor(r, vi::placement_of(stage->core(), r));
    stage->core().actors[r.unit] = actor;
    actors.push_back(actor);
    return actor;
  }
  std::shared_ptr<vi::actor_t> make(std::int32_t kind, std::int32_t x = 0, std::int32_t y = 0,
                                    std::uint32_t dir = 8) {
    return make(init(kind, x, y, dir));
  }
  void step(double dt, bool running = true) {
    testsupport::stage_flags_t flags;
    flags.running = running;
    stage->step(dt, flags);
  }
  void frame(double dt = 1.0 / 60.0) {
    step(dt);
    varune::render_context_t context;
    render_list.prepare_all(context);
  }
  static float opacity(const vi::actor_t& actor) {
    return varune::puppet::combine_alpha(actor.puppet->impl->alpha_tokens);
  }
  // The live motion requests of a puppet besides its two defaults,
  // "NAME@priority", sorted.
  static std::vector<std::string> requests(const vi::actor_t& actor) {
    std::vector<std::string> out;
    for (const auto& w : actor.puppet->impl->requests)
      if (auto r = w.lock())
        if (r->priority > std::numeric_limits<std::int32_t>::min() + 1)
          out.push_back(r->name + "@" + std::to_string(r->priority));
    std::sort(out.begin(), out.end());
    return out;
  }
  // The request that plays: the highest priority, the newer of equals.
  static std::string top(const vi::actor_t& actor) {
    std::string name;
    std::int32_t best = std::numeric_limits<std::int32_t>::min();
    bool any = false;
    for (const auto& w : actor.puppet->impl->requests)
      if (auto r = w.lock())
        if (!any || r->priority > best) {
          any = true;
          best = r->priority;
          name = r->name;
        }
    return name;
  }
  static bool requested(const vi::actor_t& actor, const std::string& what) {
    const std::vector<std::string> all = requests(actor);
    return std::find(all.begin(), all.end(), what) != all.end();
  }

  std::unique_ptr<testsupport::battle_stage_t> stage;
  std::unique_ptr<varune::stratum::floor_holder_t> floor;
  varune::render::container_t render_list;
  std::vector<std::weak_ptr<varune::core::SHADOW::shadow_t>> shadow_meshes;
  std::vector<std::shared_ptr<vi::actor_t>> actors;
  std::vector<std::string> made;
  vi::UNIT_ID next_unit = 101;
};

}  // namespace actortest
