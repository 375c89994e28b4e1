// The field table and the stage assembly, with the model loads recorded
// (file, X, Y, Z) instead of made.
#include "stratum/stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include "render/field/field_map.h"
#include "render/field_extend.h"
#include "vlib/holder_3d.h"
#include "stratum/floor.h"
#include "tests/stratum/floor_fixture.h"
#include "tests/support/ascii_floor.h"
#include "vlib/global_xorshift.h"

namespace varune::stratum {
namespace VARUNE_TEST_NS {

using testsupport::ascii_floor;
using testsupport::seed_of;

// The 3-D field as a list of loads.
class recording_sink_t : public stage_sink_t {
 public:
  // One attempted load. The list keeps the order of the calls, which the seed test compares entry
  // by entry.
  struct load_t {
    std::string file;  // the base name, as "t_05a"
    float x, y, z;
  };
  bool read_environment(const char* path) override {
    // The settings are initialised again before the file is read, so a value the file does not set
    // cannot linger from an earlier assembly into the same sink.
    InitFieldSettings(&settings);
    return LoadFieldExtend(&settings, path);
  }
  void default_environment(float a, float b, float c) override {
    InitFieldSettings(&settings);
    camera[0] = a;
    camera[1] = b;
    camera[2] = c;
    defaulted = true;
  }
  // The load is recorded before `failing` is consulted, so a refused piece stays in the list. That
  // is how a test sees both the refused piece and its replacement on one cell.
  bool load_piece(const char* path, const D3DXVECTOR3& at) override {
    std::string file = path;
    // "program/mesh/map/t/t_05a.x" becomes "t_05a.x" here and "t_05a" on the next line. Without a
    // slash, npos + 1 wraps to 0 and the whole name is kept.
    file = file.substr(file.find_last_of('/') + 1);
    file = file.substr(0, file.rfind(".x"));
    loads.push_back({file, at.x, at.y, at.z});
    return failing.count(file) == 0;
  }
  // The piece placed on cell (x, y) of a w x h floor (not the water).
  std::vector<std::string> at_cell(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const {
    std::vector<std::string> out;
    for (const load_t& l : loads) {
      // Pieces of the floor lie at height -0.05 and the water at 0, so the height alone tells them
      // apart.
      if (l.y != -0.05f) continue;
      // Cell (1, 1) of a 20 x 16 floor gives x = (1 - 10) * 5 = -45 and z = -(1 - 7) * 5 = 30.
      // Each result is a multiple of 2.5, which a float holds exactly, so comparing with == works.
      if (l.x == (static_cast<float>(x) - static_cast<float>(w) * 0.5f) * 5.0f &&
          l.z == -(static_cast<float>(y) - (static_cast<float>(h) * 0.5f - 1.0f)) * 5.0f)
        out.push_back(l.file);
    }
    return out;
  }

  SFieldSettings settings;
  float camera[3] = {};
  bool defaulted = false;
  std::vector<load_t> loads;
  // Base names that load_piece refuses. It belongs to the sink, so assigning a fresh sink empties
  // it along with the loads.
  std::set<std::string> failing;
};

// Two upper-case digits a byte, so "T" (0x54) gives "54". The loop variable is unsigned because a
// negative char would index before the digits.
std::string hex_of(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// One "btField" row: terrain, name (raw bytes), then the fields from byte 20.
std::string field_row(std::uint32_t terrain, const std::string& name, const std::string& rest) {
  // The terrain takes bytes 0 to 3 and the name starts at byte 4, which leaves it 16 bytes before
  // the fields at byte 20. A 16-character name fills them with no terminating zero.
  std::string row = "row u32:" + std::to_string(terrain);
  if (!name.empty()) row += " hex:" + hex_of(name);
  return row + " at:20 " + rest + "\n";
}

// Gives each test a piece folder, an environment file and a field table on disk, and a sink that
// records what the assembly asks for. The field table is shared by the whole process, so it is
// unloaded on both sides of a test.
class StageTest : public testsupport::TableFixture {
 protected:
  void SetUp() override {
    TableFixture::SetUp();
    field_table().unload();
    for (const char* piece : {"t_00a", "t_00b", "t_00c", "t_00e", "t_01a", "t_05a", "t_06a", "t_14a", "t_bg01a",
                              "t_bg01b", "t_bg01c", "t_bg05a", "t_water01a"})
      root.write(std::string("program/mesh/map/t/") + piece + ".x", "");
    root.write("program/mesh/map/t/t_env.txt", "@camera 0 0 0 45 30 120\n");
    // The row with terrain 1 is what a failed lookup returns. In the NaN row the eight bytes are
    // little-endian, so they read as 0x7FF8000000000000, a quiet NaN.
    const std::string text =
        "format FLD1\nrow_size 40\n" + field_row(1, "", "f64:0.5") +
        field_row(2, "t\\t", "f64:1.25 f32:0.25 f32:0.75 u8:0 u8:9 u8:3 u8:7") +
        field_row(fieldinf_t::colon_terrain, "colon", "f64:2") +
        field_row(4, "NAN\\X", "hex:000000000000F87F") + field_row(5, "abcdefghijklmnop", "f64:3");
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(fldpack::Encode(text, &bytes, &message)) << message;
    write_data("btField.dat", std::string(bytes.begin(), bytes.end()));
  }
  void TearDown() override {
    // Rows read from this test's file must not answer lookups in the next test.
    field_table().unload();
    TableFixture::TearDown();
  }
  // Builds the floor and assembles stage "t\t" into `sink`.
  bool assemble(const floor_generator_t& generator, std::int32_t mode = 0, const char* stage = "t\\t",
                floor_seed_t seed = seed_of(5, 6, 7, 8)) {
    // The holder is a member so that a test can assemble the same floor again after this returns.
    // Loads are appended to the sink, so a test that assembles twice assigns a fresh sink in
    // between. A failed build is only an EXPECT, since ASSERT cannot be used in a function that
    // returns a value.
    holder = std::make_unique<floor_holder_t>();
    EXPECT_TRUE(holder->build(seed, 0, 0, generator));
    return holder->get()->assemble_stage(sink, seed, mode, stage);
  }
  std::unique_ptr<floor_holder_t> holder;
  recording_sink_t sink;
};

TEST_F(StageTest, FindFieldinfMatchesUpperCaseNamesAndFillsTheTone) {
  const fieldinf_t row = find_fieldinf("t\\t");
  EXPECT_EQ(row.terrain(), 2u);
  // The row was written as "t\t" and comes back in upper case, so the stored name is folded as
  // well as the key.
  EXPECT_EQ(row.name(), "T\\T");
  EXPECT_EQ(row.tone(), 1.25);
  EXPECT_EQ(row.weather_chance_1(), 0.25f);
  EXPECT_EQ(row.weather_chance_2(), 0.75f);
  // After the f64 at byte 20 and the two floats at 28 and 32, the four single bytes sit at 36 to
  // 39: 0, 9, 3 and 7. The flags are byte 36 and the stop flags byte 38.
  EXPECT_EQ(row.flags(), 0);
  EXPECT_EQ(row.stop_flags(), 3);
  EXPECT_EQ(row.u8(37), 9);
  EXPECT_EQ(row.u8(39), 7);
  // The colon row is found only as ":".
  EXPECT_EQ(find_fieldinf(":").terrain(), fieldinf_t::colon_terrain);
  EXPECT_EQ(find_fieldinf("colon").terrain(), 1u) << "the default row";
  EXPECT_EQ(find_fieldinf("COLON").terrain(), 1u);
  // A NaN tone reports the default row's.
  const fieldinf_t nan_row = find_fieldinf("nan\\x");
  EXPECT_EQ(nan_row.terrain(), 4u);
  // Only the tone is borrowed: the terrain above is still the NaN row's own 4, while 0.5 comes
  // from the row with terrain 1.
  EXPECT_EQ(nan_row.tone(), 0.5);
  // A 16-byte name with no zero is read within its 16 bytes.
  EXPECT_EQ(find_fieldinf("abcdefghijklmnop").terrain(), 5u);
  EXPECT_EQ(find_fieldinf("ABCDEFGHIJKLMNOP").name().size(), 16u);
  // The key has 17 characters. It must not be cut to 16 and then match the row above.
  EXPECT_EQ(find_fieldinf("abcdefghijklmnop0").terrain(), 1u);
  // Null, empty and unknown keys give the default row.
  for (const char* key : {static_cast<const char*>(nullptr), "", "nowhere"}) EXPECT_EQ(find_fieldinf(key).terrain(), 1u);
}

TEST_F(StageTest, WithoutATableTheDefaultRowIsAllZero) {
  std::filesystem::remove(root.path() / "program" / "data" / "btField.dat");
  // Unloading after the removal makes the lookup go back to the disk, where there is no file now,
  // instead of answering from rows already read.
  field_table().unload();
  const fieldinf_t row = find_fieldinf("t\\t");
  EXPECT_EQ(row.terrain(), 0u);
  EXPECT_EQ(row.tone(), 0.0);
}

TEST_F(StageTest, NamesSplitAtTheLastSeparatorAndPiecesCountUpToTheFirstGap) {
  EXPECT_EQ(split_stage_name("t\\t").key(), "t\\t");
  // A name without a separator serves as both folder and file name, which is why the pieces of
  // "bare" below lie at bare/bare_05a.x.
  EXPECT_EQ(split_stage_name("cave").key(), "cave\\cave");
  EXPECT_EQ(split_stage_name("a\\b\\c").folder, "a\\b");
  const stage_pieces_t p = find_stage_pieces(split_stage_name("t\\t"));
  EXPECT_EQ(p.count[0], 3) << "a, b, c and e: the gap at d ends the count";
  EXPECT_EQ(p.count[1], 1);
  EXPECT_EQ(p.count[2], 0);
  EXPECT_EQ(p.count[14], 1);
  EXPECT_TRUE(p.corridor_pieces);
  EXPECT_TRUE(p.corridor_one);
  EXPECT_TRUE(p.water);
  // Piece 03 has no files in the fixture, so the whole alphabet is written here. The count has to
  // stop after z, where there is no gap to end it.
  for (char c = 'a'; c <= 'z'; ++c) root.write(std::string("program/mesh/map/t/t_03") + c + ".x", "");
  EXPECT_EQ(find_stage_pieces(split_stage_name("t\\t")).count[3], 26);
}

TEST_F(StageTest, CellsReceiveTheirPiecesByTheirNeighbours) {
  EXPECT_TRUE(assemble(ascii_floor({
      "#######",  //
      "#111###",  //
      "#111..#",  //
      "#111###",  //
      "###1###",  //
      "#######",  //
      "#######",
  })));
  const std::int32_t w = 7, h = 7;
  EXPECT_EQ(sink.at_cell(2, 2, w, h), (std::vector<std::string>{"t_05a"})) << "floor";
  EXPECT_EQ(sink.at_cell(4, 2, w, h), (std::vector<std::string>{"t_bg01b"})) << "room west, corridor east";
  EXPECT_EQ(sink.at_cell(5, 2, w, h), (std::vector<std::string>{"t_bg05a"})) << "a dead end";
  // Both walls touch the room on their west side. One has the corridor below it and the other
  // above, yet both take piece 6.
  EXPECT_EQ(sink.at_cell(4, 1, w, h), (std::vector<std::string>{"t_06a"})) << "north of the east door";
  EXPECT_EQ(sink.at_cell(4, 3, w, h), (std::vector<std::string>{"t_06a"})) << "south of it";
  EXPECT_EQ(sink.at_cell(1, 5, w, h), (std::vector<std::string>{"t_14a"})) << "solid";
  // Piece 2 (a wall with floor below) is missing: piece 14 stands in.
  EXPECT_EQ(sink.at_cell(2, 0, w, h), (std::vector<std::string>{"t_14a"})) << "the frame";
  EXPECT_EQ(sink.at_cell(3, 5, w, h), (std::vector<std::string>{"t_14a"})) << "north only: piece 8, missing";
  EXPECT_FALSE(sink.defaulted);
}

TEST_F(StageTest, WallsByTheirWalkableNeighboursFollowTableA) {
  EXPECT_TRUE(assemble(ascii_floor({
      "#####",  //
      "#####",  //
      "##1##",  //
      "#####",  //
      "##1##",  //
      "#####",  //
  })));
  // Cell (1, 1) touches the room at (2, 2) by its corner alone, while (2, 3) lies between the two
  // rooms.
  EXPECT_EQ(sink.at_cell(1, 1, 5, 6), (std::vector<std::string>{"t_01a"})) << "only the south-east";
  EXPECT_EQ(sink.at_cell(2, 3, 5, 6), (std::vector<std::string>{"t_14a"})) << "north and south";
}

TEST_F(StageTest, PositionsTheFrameAndTheWater) {
  // The map adds 4 to the width and 5 to the height it is asked for: 16 + 4 = 20 and 11 + 5 = 16.
  assemble(CreateOpenMap(16, 11));  // 20 x 16
  bool found = false;
  float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
  std::size_t water = 0;
  for (const auto& l : sink.loads) {
    if (l.file == "t_water01a") {
      ++water;
      EXPECT_EQ(l.y, 0.0f);
      continue;
    }
    if (l.x == -45.0f && l.z == 30.0f) found = true;
    // The placement solved for the cell: half the width is 10, and half the height less one is 7.
    // The load at (-45, 30) gives -9 + 10 = 1 and -6 + 7 = 1.
    const float cx = l.x / 5.0f + 10.0f, cy = -(l.z / 5.0f) + 7.0f;
    min_x = std::min(min_x, cx);
    max_x = std::max(max_x, cx);
    min_y = std::min(min_y, cy);
    max_y = std::max(max_y, cy);
  }
  EXPECT_TRUE(found) << "cell (1, 1) at (-45, 30)";
  // The cells of the floor run from 0 to 19 and 0 to 15, so the frame reaches 5 cells out on the
  // left and right, 4 above and 1 below.
  EXPECT_EQ(min_x, -5.0f);
  EXPECT_EQ(max_x, 24.0f);
  EXPECT_EQ(min_y, -4.0f);
  EXPECT_EQ(max_y, 16.0f);
  // TW = 32, TH = 23: 6 x 4 water pieces.
  EXPECT_EQ(water, 24u);
  // Bands 3 and 4 share their rows with bands 1 and 2: those cells get two.
  EXPECT_EQ(sink.at_cell(-5, -4, 20, 16).size(), 1u);
  EXPECT_EQ(sink.at_cell(-5, -3, 20, 16).size(), 2u);
  EXPECT_EQ(sink.at_cell(-5, 1, 20, 16).size(), 1u);

  sink = recording_sink_t{};
  assemble(CreateOpenMap(17, 10));  // 21 x 15
  bool found_odd = false;
  // An odd side puts the centre on a half cell: (1 - 10.5) * 5 = -47.5 and -(1 - 6.5) * 5 = 27.5.
  for (const auto& l : sink.loads) found_odd |= l.x == -47.5f && l.z == 27.5f && l.y == -0.05f;
  EXPECT_TRUE(found_odd) << "cell (1, 1) at (-47.5, 27.5)";
}

TEST_F(StageTest, AMissingEnvironmentGivesTheDefaultsAndFalse) {
  root.write("program/mesh/map/bare/bare_05a.x", "");
  EXPECT_FALSE(assemble(CreateOpenMap(3, 3), 0, "bare"));
  EXPECT_TRUE(sink.defaulted);
  // The three values arrive in the order axis, zoom, angle, as the field work test at the end
  // shows.
  EXPECT_EQ(sink.camera[0], 0.87266463f);
  EXPECT_EQ(sink.camera[1], 70.0f);
  EXPECT_EQ(sink.camera[2], 0.43633232f);
  // Piece 14 is missing too: walls receive nothing.
  for (const auto& l : sink.loads) EXPECT_EQ(l.file, "bare_05a");
  // The loop above would also pass on an empty list, so this makes sure that floor pieces were
  // loaded.
  EXPECT_FALSE(sink.loads.empty());
  // A stage without piece files yields only the environment.
  sink = recording_sink_t{};
  root.write("program/mesh/map/empty/empty_env.txt", "@camera 0 0 0 45 30 120\n");
  // Absent piece files are no failure. The result turns false for a missing environment or for a
  // load that was tried and refused.
  EXPECT_TRUE(assemble(CreateOpenMap(3, 3), 0, "empty"));
  EXPECT_TRUE(sink.loads.empty());
  EXPECT_FALSE(sink.defaulted);
}

TEST_F(StageTest, FailedLoadsMakeTheResultFalseButTheAssemblyRunsOn) {
  sink.failing = {"t_14a", "t_bg01b", "t_water01a"};
  EXPECT_FALSE(assemble(ascii_floor({"#####", "#1..#", "#####", "#####"})));
  EXPECT_EQ(sink.at_cell(2, 1, 5, 4), (std::vector<std::string>{"t_bg01b", "t_bg05a"})) << "replaced by 5 'a'";
  // The fresh sink also forgets the earlier failures, so the water is the only piece refused here.
  sink = recording_sink_t{};
  sink.failing = {"t_water01a"};
  EXPECT_TRUE(assemble(ascii_floor({"#####", "#1..#", "#####", "#####"}))) << "water failures do not count";
}

TEST_F(StageTest, TheSameSeedGivesTheSameLoadsAndFloorRandomIsLeftAlone) {
  // With letter a alone every draw would give the same file, so pieces 5 and 14 get more letters
  // for the seed to choose from.
  for (const char* extra : {"t_05b", "t_05c", "t_14b", "t_14c", "t_14d"})
    root.write(std::string("program/mesh/map/t/") + extra + ".x", "");
  for (std::int32_t mode : {0, 1, 2}) {
    assemble(CreateOpenMap(6, 5), mode);
    const auto first = sink.loads;
    // Taken after the first assembly, since building the floor may itself draw from the global
    // generator. Only the second assembly is measured.
    const xorshift128_t before = global_xorshift_state();
    sink = recording_sink_t{};
    holder->get()->assemble_stage(sink, seed_of(5, 6, 7, 8), mode, "t\\t");
    const xorshift128_t after = global_xorshift_state();
    EXPECT_EQ(std::tie(before.x, before.y, before.z, before.w), std::tie(after.x, after.y, after.z, after.w));
    ASSERT_EQ(sink.loads.size(), first.size());
    std::set<std::string> letters;
    for (std::size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ(sink.loads[i].file, first[i].file) << "mode " << mode << " load " << i;
      letters.insert(first[i].file);
    }
    EXPECT_TRUE(letters.count("t_05b") && letters.count("t_14d")) << "mode " << mode;
    sink = recording_sink_t{};
    holder->get()->assemble_stage(sink, seed_of(9, 9, 9, 9), mode, "t\\t");
    bool differs = false;
    // The new list is indexed up to the old length. This relies on the floor being the same one:
    // another seed may change the letters but not the number of loads.
    for (std::size_t i = 0; i < first.size(); ++i) differs |= sink.loads[i].file != first[i].file;
    EXPECT_TRUE(differs) << "another seed, mode " << mode;
    // The next mode appends to this sink through assemble(), so it must start empty.
    sink = recording_sink_t{};
  }
}

TEST_F(StageTest, TheFieldWorkRecordTakesTheEnvironmentOrTheDefaults) {
  SFieldSettings settings;
  std::vector<graphic::model_ptr> models;
  CFieldMap* field_map = new CFieldMap;
  // The record refers to the locals, so the checks below read its results straight from `settings`
  // and `models`.
  core::field_work_t work{settings, field_map, models};
  // The stage's environment is read into the settings; its pieces are empty
  // files here, which no field map can load: the result is false, no model.
  holder = std::make_unique<floor_holder_t>();
  ASSERT_TRUE(holder->build(seed_of(1, 1, 1, 1), 0, 0, CreateOpenMap(3, 3)));
  EXPECT_FALSE(holder->get()->assemble_stage(work, seed_of(1, 1, 1, 1), 0, "t\\t"));
  EXPECT_TRUE(models.empty());
  EXPECT_FLOAT_EQ(settings.camera.zoom, 120.0f) << "@camera 0 0 0 45 30 120";
  // Without an environment file: the defaults and the three camera values.
  settings.camera_min.zoom = 5.0f;
  EXPECT_FALSE(holder->get()->assemble_stage(work, seed_of(1, 1, 1, 1), 0, "nothing"));
  EXPECT_EQ(settings.camera.axis, 0.87266463f);
  EXPECT_EQ(settings.camera.zoom, 70.0f);
  EXPECT_EQ(settings.camera.angle, 0.43633232f);
  EXPECT_EQ(settings.camera_min.zoom, SFieldSettings{}.camera_min.zoom);
  // The field map is reference counted, so it is given up with Release and not with delete.
  field_map->Release();
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::stratum
