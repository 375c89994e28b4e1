// The effect tables and commands: "btSingly" spots on the targets' bodies,
// silent and half-volume spawns with their settling step, the pop-ups, and
// the point pairs, parameters, order and timing of "btEffect" rows.
#include "interface/actors/effect_commands.h"

#include <cmath>
#include <stdexcept>

#include "interface/actors/effect_tables.h"
#include "interface/actors/flight.h"
#include "interface/core/commands.h"
#include "interface/core/helpers.h"
#include "platform/shell_settings.h"
#include "stratum/grid.h"
#include "tests/interface/actors/actor_fixture.h"
#include "tests/support/effect_port_fake.h"
#include "tests/support/recording_catalog.h"
#include "vlib/fmath.h"
#include "vlib/sound_table.h"

namespace VARUNE_TEST_NS {

using namespace actortest;

constexpr float kPi = 3.14159265358979f;

// btSingly: 15 (first in the file) half volume and sized, 10 a height
// ratio, 11 no height, 12 flags 3, 13 no effect, 14 the white flash.
const char* kSinglyRows =
    "format FLD1\nrow_size 32\n"
    "row i32:15 i32:103 f32:1 hex:0000C07F hex:0000C07F f32:2 f32:0 i32:2\n"
    "row i32:10 i32:100 hex:0000C07F hex:0000C07F f32:0.5 hex:0000C07F f32:0 i32:0\n"
    "row i32:11 i32:101 hex:0000C07F hex:0000C07F hex:0000C07F hex:0000C07F f32:0 i32:0\n"
    "row i32:12 i32:102 f32:2 f32:1.5 hex:0000C07F hex:0000C07F f32:0 i32:3\n"
    "row i32:13 i32:65537 f32:1 hex:0000C07F hex:0000C07F hex:0000C07F f32:0 i32:0\n"
    "row i32:14 i32:65536 f32:1 hex:0000C07F hex:0000C07F hex:0000C07F f32:0 i32:0\n";

// btEffect: id, effect, flags0..2, scale, depth, source angle/radius/
// height, -, target angle/radius/height, -, param1, param2, four times.
std::string effect_row(int id, int effect, int f0, int f1, int f2, float target_radius, float p1, float p2,
                       double travel, double a = 0.1, double b = 0.5, double c = 1.0) {
  // The fields add up to the row_size of 92 declared in SetUp: two i32 and four bytes make 12,
  // twelve floats 48 and four doubles 32. A field added here has to change that number too.
  return "row i32:" + std::to_string(id) + " i32:" + std::to_string(effect) + " u8:" + std::to_string(f0) +
         " u8:" + std::to_string(f1) + " u8:" + std::to_string(f2) + " u8:0 f32:1 f32:0 f32:0 f32:0 f32:0 f32:0" +
         " f32:0 f32:" + std::to_string(target_radius) + " f32:0 f32:0 f32:" + std::to_string(p1) +
         " f32:" + std::to_string(p2) + " f64:" + std::to_string(travel) + " f64:" + std::to_string(a) +
         " f64:" + std::to_string(b) + " f64:" + std::to_string(c) + "\n";
}

// Both tables are written as files and read back through the normal lookups. The catalog records
// each spawn with the channel levels and spawn flag of that moment, and the engine fake logs the
// calls of the settling step.
class EffectCommands : public ActorStage {
 protected:
  void SetUp() override {
    ActorStage::SetUp();
    // The tables are process-wide, so rows kept from an earlier test are dropped before the new
    // files are written.
    vi::singlyinf_table().unload();
    vi::effectinf_table().unload();
    Write("btSingly", kSinglyRows);
    std::string effects = "format FLD1\nrow_size 92\n";
    // Row 28 comes ahead of row 20, so a lookup can't rely on the file being in order.
    effects += effect_row(28, 202, 0x09, 0, 0, 0, 0, 0, 0.2);
    effects += effect_row(20, 200, 0x01, 0, 0, 0, 0, 0, 0.2);
    effects += effect_row(21, 201, 0, 0, 0, 0, 7.5f, 0, 0.25);
    effects += effect_row(22, 201, 0, 0x40, 0, 0, 7.5f, 0, 0.25);
    effects += effect_row(25, 203, 0, 0x08, 0, 3, 0, 0, 0);
    effects += effect_row(26, 204, 0, 0x80, 0x01, 0, 5, 3, 0);
    // 65537 and 65536 aren't catalog effects: here they make the item flight and the white flash,
    // while in btSingly 65537 makes nothing.
    effects += effect_row(27, 65537, 0x08, 0, 0, 0, 0, 2, 0.5);
    effects += effect_row(29, 65536, 0, 0, 0, 0, 0.5f, 0, 0);
    Write("btEffect", effects);
    saved_levels = {EffectChannelLevel, VoiceChannelLevel};
    EffectChannelLevel = 8000;
    VoiceChannelLevel = 7000;
    // Clearing the flag makes the spot generator seed itself again, so no test continues another's
    // sequence.
    vi::singly_random_t::instance().seeded = false;
  }
  // Levels, tables, the player number source and the seed flag are shared by the whole process and
  // are reset here, before the base stage is taken down.
  void TearDown() override {
    EffectChannelLevel = saved_levels.first;
    VoiceChannelLevel = saved_levels.second;
    vi::set_player_number_source(nullptr);
    vi::singlyinf_table().unload();
    vi::effectinf_table().unload();
    vi::singly_random_t::instance().seeded = false;
    ActorStage::TearDown();
    ClearEffects();
  }
  // The rows are packed from text into the binary .dat form. A failed ASSERT returns from this
  // helper alone; the caller goes on.
  void Write(const std::string& name, const std::string& rows) {
    std::vector<std::uint8_t> table;
    std::string message;
    ASSERT_TRUE(fldpack::Encode(rows, &table, &message)) << message;
    root.write("program/data/" + name + ".dat", std::string(table.begin(), table.end()));
  }
  vi::implement_t& core() { return stage->core(); }
  // Pushes the command onto the main container and steps once.
  void Run(const vi::node_ptr& command) {
    ASSERT_TRUE(command);
    core().main_node()->push(command);
    step(1.0 / 60.0);
  }
  static vi::grid_rect_t cell(int x, int y) { return {x, y, x + 1, y + 1}; }
  static D3DXVECTOR3 at(const testsupport::RecordedRequest& r) {
    return {r.request.position[0], r.request.position[1], r.request.position[2]};
  }
  // Counts the flashes the scene owns at this moment, so a flash already released no longer
  // counts.
  std::size_t flashes() const {
    std::size_t n = 0;
    for (const auto& node : stage->scene->owned)
      if (std::dynamic_pointer_cast<vi::white_t>(node)) ++n;
    return n;
  }

  testsupport::RecordingCatalog catalog;
  testsupport::EffectPortFake engine;
  std::pair<std::int32_t, std::int32_t> saved_levels;
};

TEST_F(EffectCommands, TablesLoadSortedAndUnknownRowsDoNothing) {
  ASSERT_NE(vi::find_singlyinf(15), nullptr);
  EXPECT_EQ(vi::find_singlyinf(15)->effect, 103);
  EXPECT_EQ(vi::find_singlyinf(10)->effect, 100);
  EXPECT_TRUE(std::isnan(vi::find_singlyinf(10)->height));
  EXPECT_EQ(vi::find_singlyinf(12)->flags, 3);
  EXPECT_EQ(vi::find_singlyinf(99), nullptr);
  const vi::effectinf_t* row = vi::find_effectinf(28);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->flags0, 0x09);
  EXPECT_DOUBLE_EQ(row->time_travel, 0.2);
  EXPECT_DOUBLE_EQ(vi::find_effectinf(26)->time_c, 1.0);
  EXPECT_FLOAT_EQ(vi::find_effectinf(26)->param2, 3.0f);
  EXPECT_EQ(vi::find_effectinf(99), nullptr);

  // Unknown rows: zero timing, commands that spawn nothing.
  EXPECT_EQ(core().effectinf_timing(99, cell(2, 2), {5.0f, 2.0f}), (std::array<double, 4>{0, 0, 0, 0}));
  Run(core().play_singly_effect(99, cell(2, 2), 0, cell(3, 2)));
  Run(core().play_effectinf(99, cell(2, 2), 2, {{5.0f, 2.0f}}, {}));
  Run(core().make_singly_at_unit(99, 0));
  EXPECT_TRUE(catalog.requests.empty());

  // A travel time per cell toward a target 3 cells away.
  const std::array<double, 4> t = core().effectinf_timing(20, cell(2, 2), {5.0f, 2.0f});
  // Row 20 has bit 0x01 in flags0, so its travel time counts per cell: 0.2 x 3 = 0.6. The row's
  // 0.1, 0.5 and 1.0 are then added to that, giving 0.7, 1.1 and 1.6.
  EXPECT_NEAR(t[0], 0.6, 1e-6);
  EXPECT_NEAR(t[1], 0.7, 1e-6);
  EXPECT_NEAR(t[2], 1.1, 1e-6);
  EXPECT_NEAR(t[3], 1.6, 1e-6);
  // Without the flag the times are the row's.
  EXPECT_EQ(core().effectinf_timing(21, cell(2, 2), {5.0f, 2.0f}), (std::array<double, 4>{0.25, 0.1, 0.5, 1.0}));
}

TEST_F(EffectCommands, SpotsSitOnTheTargetsBody) {
  // A height ratio of 0.5 on a unit 8 high: 4 above the cell centre.
  auto eight = [](vi::UNIT_ID, vi::rs_volume_t& v) {
    // A body with a height but a NaN width: the height is used as it is, the width must fall back
    // to the default.
    v.height = 8.0f;
    v.width = std::numeric_limits<float>::quiet_NaN();
    return true;
  };
  vi::singly_plan_t plan = vi::plan_singly(10, cell(1, 1), {7}, {cell(4, 3)}, eight);
  ASSERT_EQ(plan.spots.size(), 1u);
  const D3DXVECTOR3 centre = varune::stratum::rect_to_world({4, 3, 5, 4});
  EXPECT_FLOAT_EQ(plan.spots[0].position.y, centre.y + 4.0f);
  EXPECT_FLOAT_EQ(plan.spots[0].position.x, centre.x);
  EXPECT_FALSE(plan.scaled);
  // A size ratio takes the width, the NaN width the default 2.5.
  vi::singly_plan_t sized = vi::plan_singly(15, cell(1, 1), {7}, {cell(4, 3)}, eight);
  EXPECT_TRUE(sized.scaled);
  // Size ratio 2 times the default width 2.5 gives 5.
  EXPECT_FLOAT_EQ(sized.spots[0].scale, 5.0f);
  EXPECT_EQ(sized.sound, vi::spot_sound_t::half);
  // Through the facade the body is the actor's: row 1 is 3 high.
  auto body = make(1, 4, 3);
  std::pair<float, float> size;
  ASSERT_TRUE(core().actor_volume(body->unit, size));
  EXPECT_FLOAT_EQ(size.second, 3.0f);
  EXPECT_FALSE(core().actor_volume(999, size));
  Run(core().play_singly_effect(10, cell(1, 1), body->unit, cell(4, 3)));
  Run(core().play_singly_effect(10, cell(1, 1), 999, cell(4, 3)));
  ASSERT_EQ(catalog.requests.size(), 2u);
  // Ratio 0.5 on the actor's height 3 gives 1.5. The unknown unit still gets its effect, at 3.75,
  // half of a default height of 7.5.
  EXPECT_FLOAT_EQ(at(catalog.requests[0]).y, centre.y + 1.5f);
  EXPECT_FLOAT_EQ(at(catalog.requests[1]).y, centre.y + 3.75f) << "no actor: the default body";
  EXPECT_EQ(catalog.requests[0].spawnFlag, 1);
  // No target, no row: nothing.
  EXPECT_TRUE(vi::plan_singly(10, cell(1, 1), {}, {}, eight).spots.empty());

  // Neither height: 1.75 from the target toward the subject, within 95
  // degrees, 1 to 6 above; on one cell the direction is pi.
  struct case_t {
    vi::grid_rect_t subject;
    float toward;  // the world angle atan2(x, z) from the target to the subject
  };
  const D3DXVECTOR3 target = varune::stratum::rect_to_world({5, 2, 6, 3});
  // From x 5 to x 2 the difference is negative and along x alone, so atan2 gives -pi/2. With
  // subject and target on one cell there is no direction to take, and pi is used.
  for (const case_t& c : {case_t{cell(2, 2), -kPi / 2.0f}, case_t{cell(5, 2), kPi}}) {
    for (int i = 0; i < 200; ++i) {
      vi::singly_plan_t p = vi::plan_singly(11, c.subject, {7}, {cell(5, 2)}, {});
      ASSERT_EQ(p.spots.size(), 1u);
      const D3DXVECTOR3 s = p.spots[0].position;
      const float dx = s.x - target.x;
      const float dz = s.z - target.z;
      EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 1.75f, 1e-4f);
      // Wraps the difference into -pi..pi before taking its size. With toward = pi and a spot at
      // -3.0 the plain difference is 6.14, but -3.0 wraps to 3.28, and less pi leaves 0.14.
      const float off = std::fabs(varune::wrap_to_period(std::atan2(dx, dz) - c.toward + kPi, 2.0f * kPi) - kPi);
      EXPECT_LE(off, 1.6580628f + 1e-4f);
      EXPECT_GE(s.y, 1.0f - 1e-4f);
      EXPECT_LE(s.y, 6.0f + 1e-4f);
    }
  }

  // The spots repeat under one process seed.
  auto run = [&] {
    // The seed comes from a fixed source, and clearing seeded makes the generator fetch it again.
    // Without that the second run would carry on the first one's sequence and the lists would
    // differ.
    SetRandomValueSourceForTest([](RandomSeed4& out) { out = RandomSeed4{{7, 8, 9, 10}}; });
    vi::singly_random_t::instance().seeded = false;
    std::vector<float> out;
    for (int i = 0; i < 5; ++i) {
      const vi::singly_plan_t p = vi::plan_singly(11, cell(2, 2), {7}, {cell(5, 2)}, {});
      out.insert(out.end(), {p.spots[0].position.x, p.spots[0].position.y, p.spots[0].position.z});
    }
    return out;
  };
  EXPECT_EQ(run(), run());
}

TEST_F(EffectCommands, SilentSpotsSettleAndPutTheLevelsBack) {
  engine.Take();
  Run(core().play_singly_effect(12, cell(2, 2), 0, cell(4, 2)));
  ASSERT_EQ(catalog.requests.size(), 1u);
  const testsupport::RecordedRequest& r = catalog.requests[0];
  EXPECT_EQ(r.request.id, 102);
  EXPECT_EQ(r.spawnFlag, 1);
  EXPECT_EQ(r.effectLevel, 0) << "flags 3 is silent";
  EXPECT_EQ(r.voiceLevel, 0);
  // Row 12 gives height 2 and scale 1.5 directly, not as ratios, so the target's body plays no
  // part.
  EXPECT_FLOAT_EQ(r.request.scale[0], 1.5f);
  EXPECT_FLOAT_EQ(at(r).y, 2.0f);
  // The recorded request saw level 0, yet the globals read 8000 and 7000 again: the levels are
  // lowered for the spawn and put back afterwards.
  EXPECT_EQ(EffectChannelLevel, 8000);
  EXPECT_EQ(VoiceChannelLevel, 7000);
  EXPECT_EQ(EffectSpawnFlag, 0);
  // Silent spawns are followed by one update of zero length, so no time passes in it; the order of
  // the four calls is part of the check.
  EXPECT_EQ(engine.Take(), (std::vector<std::string>{"apply", "lights", "update 0", "flags cleared"}));

  // Half volume: both levels at half while spawning.
  Run(core().play_singly_effect(15, cell(2, 2), 0, cell(4, 2)));
  ASSERT_EQ(catalog.requests.size(), 2u);
  // The half levels are taken from the override itself rather than worked out here. It returns the
  // previous levels, kept in half, and those go back at restore_channels; want holds the lowered
  // ones.
  const std::pair<std::int32_t, std::int32_t> half = varune::sound::override_channels(0.5);
  const std::pair<std::int32_t, std::int32_t> want{EffectChannelLevel, VoiceChannelLevel};
  varune::sound::restore_channels(half);
  // Without this check the two below would also pass if the override changed nothing.
  EXPECT_NE(want.first, 8000);
  EXPECT_EQ(catalog.requests[1].effectLevel, want.first);
  EXPECT_EQ(catalog.requests[1].voiceLevel, want.second);
  EXPECT_EQ(EffectChannelLevel, 8000);

  // A plain row spawns at the levels as they are, without a step.
  engine.Take();
  Run(core().play_singly_effect(10, cell(2, 2), 0, cell(4, 2)));
  ASSERT_EQ(catalog.requests.size(), 3u);
  EXPECT_EQ(catalog.requests[2].effectLevel, 8000);
  EXPECT_EQ(catalog.requests[2].spawnFlag, 1);
  EXPECT_TRUE(engine.Take().empty());

  // A spawn that throws: the flag, the step and the levels all come back.
  struct throwing_t : testsupport::RecordingCatalog {
    void Request(const EffectRequest&) override { throw std::runtime_error("spawn"); }
  };
  {
    throwing_t thrower;
    vi::node_ptr command = core().play_singly_effect(12, cell(2, 2), 0, cell(4, 2));
    // The action is called directly, so the exception reaches EXPECT_THROW without passing through
    // the node container.
    auto* callback = dynamic_cast<vi::callback_t*>(command.get());
    ASSERT_NE(callback, nullptr);
    EXPECT_THROW(callback->action(), std::runtime_error);
  }
  EXPECT_EQ(EffectSpawnFlag, 0);
  EXPECT_EQ(EffectChannelLevel, 8000);
  EXPECT_EQ(VoiceChannelLevel, 7000);
  // The same four calls as after a good spawn: the settling step runs even when the spawn ends in
  // an exception.
  EXPECT_EQ(engine.Take(), (std::vector<std::string>{"apply", "lights", "update 0", "flags cleared"}));
}

TEST_F(EffectCommands, NoEffectAndTheWhiteFlash) {
  Run(core().play_singly_effect(13, cell(2, 2), 0, cell(4, 2)));
  EXPECT_TRUE(catalog.requests.empty());
  EXPECT_EQ(flashes(), 0u);
  // Effect 65536 makes a white_t node in the scene instead of a catalog request.
  Run(core().play_singly_effect(14, cell(2, 2), 0, cell(4, 2)));
  EXPECT_TRUE(catalog.requests.empty());
  EXPECT_EQ(flashes(), 1u);
}

TEST_F(EffectCommands, PopUps) {
  std::vector<std::string> sounds;
  // The observer writes to the local list by reference, so it has to be removed before this test
  // returns.
  varune::sound::set_play_observer({[&](const char* name, float) {
                                      sounds.push_back(name);
                                      return true;
                                    },
                                    {}});
  struct case_t {
    double value;
    bool flag;
    std::int32_t id;
    std::int32_t shown;
  };
  // The sign picks the effect and the number is shown without it: -12 gives 701 with 12, 5 gives
  // 700. At zero the flag decides, and -3.7 is cut to 3, not rounded to 4.
  for (const case_t& c : {case_t{-12.0, false, 701, 12}, case_t{5.0, false, 700, 5}, case_t{0.0, false, 700, 0},
                          case_t{0.0, true, 701, 0}, case_t{-3.7, false, 701, 3}}) {
    catalog.Clear();
    Run(core().show_popup_number(cell(3, 3), 0, c.value, c.flag));
    ASSERT_EQ(catalog.requests.size(), 1u) << c.value;
    EXPECT_EQ(catalog.requests[0].request.id, c.id) << c.value;
    EXPECT_EQ(catalog.requests[0].request.param1.AsInt(), c.shown) << c.value;
    EXPECT_EQ(catalog.requests[0].spawnFlag, 1);
  }
  catalog.Clear();
  Run(core().show_popup_697(cell(3, 3), 0, false));
  Run(core().show_popup_697(cell(3, 3), 0, true));
  Run(core().show_popup_696(cell(3, 3), 0, 4.0f));
  ASSERT_EQ(catalog.requests.size(), 3u);
  EXPECT_EQ(catalog.requests[0].request.id, 697);
  EXPECT_EQ(catalog.requests[2].request.id, 696);
  for (const auto& r : catalog.requests) EXPECT_EQ(r.spawnFlag, 1);
  // The list covers all eight pop-ups of this test, and a single sound is expected among them.
  EXPECT_EQ(sounds, std::vector<std::string>{"se076"});
  varune::sound::set_play_observer({});
}

TEST_F(EffectCommands, PairsPlaySilentlyThenTheFirstWithSound) {
  const std::vector<vi::float_point_t> points{{5.0f, 2.0f}, {6.0f, 2.0f}, {7.0f, 2.0f}};
  engine.Take();
  Run(core().play_effectinf(21, cell(2, 2), 2, points, {}));
  ASSERT_EQ(catalog.requests.size(), 3u);
  // Pairs 2 and 3 silently, one step, then pair 1 with sound.
  const auto& r = catalog.requests;
  // The x position tells the pairs apart: the requests come for destinations 6, 7 and then 5.
  EXPECT_LT(at(r[0]).x, at(r[1]).x);
  EXPECT_LT(at(r[2]).x, at(r[0]).x);
  EXPECT_EQ(r[0].effectLevel, 0);
  EXPECT_EQ(r[1].effectLevel, 0);
  EXPECT_EQ(r[2].effectLevel, 8000);
  for (const auto& q : r) {
    EXPECT_EQ(q.spawnFlag, 1);
    EXPECT_FLOAT_EQ(q.request.param1.AsFloat(), 7.5f);
  }
  // One settling step serves both silent pairs; it is not repeated per pair.
  EXPECT_EQ(engine.Take(), (std::vector<std::string>{"apply", "lights", "update 0", "flags cleared"}));

  // Reversed: pair 3 with sound, then 2 and 1 silently.
  catalog.Clear();
  // r refers to the catalog's own list, so after Clear it reads the new requests. Row 22 differs
  // from row 21 in bit 0x40 of flags1, which turns the order round.
  Run(core().play_effectinf(22, cell(2, 2), 2, points, {}));
  ASSERT_EQ(catalog.requests.size(), 3u);
  EXPECT_GT(at(r[0]).x, at(r[1]).x);
  EXPECT_GT(at(r[1]).x, at(r[2]).x);
  EXPECT_EQ(r[0].effectLevel, 8000);
  EXPECT_EQ(r[1].effectLevel, 0);
  EXPECT_EQ(r[2].effectLevel, 0);
  EXPECT_EQ(EffectChannelLevel, 8000);

  // One pair: with sound, no step.
  engine.Take();
  catalog.Clear();
  Run(core().play_effectinf(21, cell(2, 2), 2, {{5.0f, 2.0f}}, {}));
  ASSERT_EQ(catalog.requests.size(), 1u);
  EXPECT_EQ(catalog.requests[0].effectLevel, 8000);
  EXPECT_TRUE(engine.Take().empty());
  // No destination: nothing.
  catalog.Clear();
  Run(core().play_effectinf(21, cell(2, 2), 2, {}, {}));
  EXPECT_TRUE(catalog.requests.empty());
}

TEST_F(EffectCommands, ParametersFromThePlayerAndTheCaller) {
  struct case_t {
    int f0, f1, f2;
    std::int32_t first, second;
  };
  // Integers both; player 12.
  for (const case_t& c : {case_t{0xC0, 0x00, 0x0C, 0, 20},  // partner of 10 (rounded)
                          case_t{0xC0, 0x02, 0x0C, 10, 20},  // + first = the player, rounded
                          case_t{0xC0, 0x00, 0x0E, 12, 20},  // first through the battle: not rounded
                          case_t{0xC0, 0x06, 0x0C, 0, 20},   // bit 2 wins: 0
                          case_t{0xC0, 0x00, 0x04, 0, 0}}) {  // 12 has no partner
    // Player 12 rounds down to 10, whose partner is 20. With flags2 at 0x04 the rounding bit 0x08
    // is off, and 12 itself has no partner, so the second parameter is 0.
    vi::effectinf_t row{};
    row.flags0 = static_cast<std::uint8_t>(c.f0);
    row.flags1 = static_cast<std::uint8_t>(c.f1);
    row.flags2 = static_cast<std::uint8_t>(c.f2);
    const EffectRequest r = vi::effect_template(row, 0.0, 12);
    EXPECT_EQ(r.param1.AsInt(), c.first) << c.f1 << " " << c.f2;
    EXPECT_EQ(r.param2.AsInt(), c.second) << c.f1 << " " << c.f2;
  }
  // Integer parameters out of range give the fixed "indefinite" value.
  vi::effectinf_t wild{};
  wild.flags0 = vi::effectinf_t::kParam1Int;
  wild.param1 = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(vi::effect_template(wild, 0.0, 12).param1.AsInt(), std::numeric_limits<std::int32_t>::min());
  // 3e9 is above 2147483647, the largest std::int32_t; casting it directly would be undefined in
  // C++, so the range has to be checked first.
  wild.param1 = 3e9f;
  EXPECT_EQ(vi::effect_template(wild, 0.0, 12).param1.AsInt(), std::numeric_limits<std::int32_t>::min());
  vi::effectinf_t value_row{};
  value_row.flags0 = vi::effectinf_t::kParam1Value;
  value_row.param1 = 9.0f;
  EXPECT_FLOAT_EQ(vi::effect_template(value_row, 0.75, 12).param1.AsFloat(), 0.75f);
  value_row.flags0 = 0;
  EXPECT_FLOAT_EQ(vi::effect_template(value_row, 0.75, 12).param1.AsFloat(), 9.0f);

  // Through the core: the player's number comes from its source.
  vi::set_player_number_source([] { return 12; });
  EXPECT_EQ(vi::active_player_number(core()), 12);
  // With no source the number is looked up in the battle, and without a battle it is 0.
  vi::set_player_number_source(nullptr);
  EXPECT_EQ(vi::active_player_number(core()), 0) << "no battle on the stage";

  // The nearest destination's travel time is the caller's value.
  Run(core().play_effectinf(28, cell(2, 2), 2, {{7.0f, 2.0f}, {4.0f, 2.0f}, {9.0f, 2.0f}}, {}));
  ASSERT_EQ(catalog.requests.size(), 3u);
  // Row 28 takes 0.2 per cell. The destinations are 5, 2 and 7 cells away, so the nearest gives
  // 0.4, and all three requests carry that value, not their own times.
  for (const auto& q : catalog.requests) EXPECT_NEAR(q.request.param1.AsFloat(), 0.4f, 1e-6f);
}

TEST_F(EffectCommands, NegationOnlyForANegativeAngle) {
  // Toward smaller x the request angle is -pi/2: both parameters flip.
  Run(core().play_effectinf(26, cell(5, 4), 2, {{2.0f, 4.0f}}, {}));
  Run(core().play_effectinf(26, cell(5, 4), 2, {{8.0f, 4.0f}}, {}));
  ASSERT_EQ(catalog.requests.size(), 2u);
  // Row 26 holds 5 and 3. The first command goes from x 5 to x 2 and gets a negative rotation, so
  // -5 and -3; the second goes to x 8 and keeps them.
  EXPECT_LT(catalog.requests[0].request.rotation[0], 0.0f);
  EXPECT_FLOAT_EQ(catalog.requests[0].request.param1.AsFloat(), -5.0f);
  EXPECT_FLOAT_EQ(catalog.requests[0].request.param2.AsFloat(), -3.0f);
  EXPECT_GT(catalog.requests[1].request.rotation[0], 0.0f);
  EXPECT_FLOAT_EQ(catalog.requests[1].request.param1.AsFloat(), 5.0f);
  EXPECT_FLOAT_EQ(catalog.requests[1].request.param2.AsFloat(), 3.0f);
}

TEST_F(EffectCommands, PointPairs) {
  // A ray of 3 at 45 degrees reaches the cell 3 steps away diagonally.
  const vi::effectinf_t* ray = vi::find_effectinf(25);
  vi::effect_targets_t targets;
  targets.points = {{5.0f, 5.0f}};
  // The radius counts cell steps: 3 reaches (5, 5) from (2, 2), although the straight distance is
  // about 4.24 cells.
  std::vector<vi::effect_pair_t> pairs = vi::effect_pairs(*ray, cell(2, 2), 2, targets);
  ASSERT_EQ(pairs.size(), 1u);
  const D3DXVECTOR3 want = varune::stratum::point_to_world({5.0f, 5.0f}, 0.0f);
  EXPECT_NEAR(pairs[0].second.x, want.x, 1e-4f);
  EXPECT_NEAR(pairs[0].second.z, want.z, 1e-4f);
  EXPECT_NEAR(pairs[0].first.x, varune::stratum::point_to_world({2.0f, 2.0f}, 0.0f).x, 1e-5f);

  // Swapped rows, the cell list with unset coordinates, a self pair.
  vi::effectinf_t row{};
  row.flags0 = vi::effectinf_t::kSwap;
  pairs = vi::effect_pairs(row, cell(2, 2), 2, targets);
  EXPECT_NEAR(pairs[0].first.x, want.x, 1e-4f);
  row.flags0 = 0;
  row.flags1 = vi::effectinf_t::kFromCells;
  // Two cells against one point: a result of two pairs shows that the cell list was used. An unset
  // coordinate still yields a pair, with NaN in it, so pairs and cells keep matching up.
  targets.cells = {{6, 2}, {vi::kUnset, 3}};
  pairs = vi::effect_pairs(row, cell(2, 2), 2, targets);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_FLOAT_EQ(pairs[0].second.x, varune::stratum::point_to_world({6.0f, 2.0f}, 0.0f).x);
  EXPECT_TRUE(std::isnan(pairs[1].second.x));
  row.flags1 = 0;
  row.flags0 = vi::effectinf_t::kSelfPair;
  // The self pair ignores the target lists and gives one pair. Radius 1 along +x comes out as 5
  // world units.
  row.target_radius = 1.0f;
  pairs = vi::effect_pairs(row, cell(2, 2), 2, targets);  // facing 2: +x
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_NEAR(pairs[0].second.x - pairs[0].first.x, 5.0f, 1e-4f);
  // 9 is no valid facing; the pair is still returned, but its second point is NaN, which callers
  // have to expect.
  pairs = vi::effect_pairs(row, cell(2, 2), 9, targets);
  EXPECT_TRUE(std::isnan(pairs[0].second.x)) << "a forced direction outside 0..7";
}

TEST_F(EffectCommands, TheItemFlightAndTheFlashInPairs) {
  // Emptied first so that back() can only be something this command made.
  made.clear();
  Run(core().play_effectinf(27, cell(2, 2), 2, {{5.0f, 2.0f}}, {}));
  EXPECT_TRUE(catalog.requests.empty());
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(made.back(), "S BATTLE\\ITEM");
  Run(core().play_effectinf(29, cell(2, 2), 2, {{5.0f, 2.0f}}, {}));
  EXPECT_TRUE(catalog.requests.empty());
  EXPECT_EQ(flashes(), 1u);
}

}  // namespace VARUNE_TEST_NS
