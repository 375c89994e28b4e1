// Target search on ASCII floors: range records, aims, area shapes, hugging
// pairs, the random picks against independent generators, and the reach
// distance of a skill list.
#include <cstring>

#include "battle/logic/targets.h"
#include "battle/unit/hug.h"
#include "battle/unit/lower.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "stratum/floor.h"
#include "tests/battle/logic/rule_fixture.h"
#include "tests/support/rng_oracle.h"
#include "vlib/d3dx_math.h"
#include "vlib/vxlFLD.h"
#include "vlib/global_xorshift.h"

namespace VARUNE_TEST_NS {

using namespace ruletest;

// Range ids of the file below (decimal keys of the document).
constexpr std::int32_t kBasic = 0x220000F1;   // the units' normal attack: the front cell
constexpr std::int32_t kSquare = 0x22000010;  // 5 x 5 around the unit
constexpr std::int32_t kAtUnit = 0x22000011;  // aims at a unit, three cells up
constexpr std::int32_t kAnySide = 0x22000012;
constexpr std::int32_t kRay = 0x22000013;      // five cells to the right, ray aim
constexpr std::int32_t kCross = 0x22000014;    // the four neighbours
constexpr std::int32_t kEmpty = 0x22000015;    // an entry without cells
constexpr std::int32_t kAreaRight2 = 0x22000016;  // area shape: two cells right
constexpr std::int32_t kFive = 0x22000017;     // five cells in a row, to the right

std::string range_document() {
  const auto key = [](std::int32_t id) { return "\"" + std::to_string(id) + "\""; };
  std::string square;
  for (int y = -2; y <= 2; ++y)
    for (int x = -2; x <= 2; ++x) square += (square.empty() ? "" : ", ") + std::to_string(x) + ", " + std::to_string(y);
  return "{" + key(kBasic) + ": {\"1\": [0, [0, -1], [1, -1]]}, " +  //
         key(kSquare) + ": {\"1\": [0, [" + square + "]]}, " +        //
         key(kAtUnit) + ": {\"1\": [0x100, [0, -1, 0, -2, 0, -3]]}, " +
         key(kAnySide) + ": {\"1\": [0x102, [0, -1, 0, -2, 0, -3]]}, " +
         key(kRay) + ": {\"1\": [0x4000, [1, 0, 2, 0, 3, 0, 4, 0, 5, 0]]}, " +
         key(kCross) + ": {\"1\": [0, [0, -1, 1, 0, 0, 1, -1, 0]]}, " +  //
         key(kEmpty) + ": {\"1\": [0]}, " +                              //
         key(kAreaRight2) + ": {\"1\": [0, [2, 0]]}, " +                    //
         key(kFive) + ": {\"1\": [0, [1, 0, 2, 0, 3, 0, 4, 0, 5, 0]]}}";
}

varune::info::skillinf_t skill(std::int32_t id, std::int32_t range, std::int32_t kind, std::uint8_t targeting) {
  varune::info::skillinf_t row{};
  std::memcpy(row.bytes, &id, 4);
  std::memcpy(row.bytes + 12, &range, 4);
  std::memcpy(row.bytes + 16, &kind, 4);
  row.bytes[84] = targeting;
  return row;
}

// A passive row of the kind with values A-D.
varune::info::passiveinf_t passive(std::int32_t kind, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  varune::info::passiveinf_t row{};
  const std::int32_t owner = 0x24000100;
  std::memcpy(row.bytes, &owner, 4);
  std::memcpy(row.bytes + 12, &kind, 4);
  std::memcpy(row.bytes + 16, &a, 4);
  std::memcpy(row.bytes + 20, &b, 4);
  std::memcpy(row.bytes + 24, &c, 4);
  std::memcpy(row.bytes + 28, &d, 4);
  return row;
}

const std::vector<std::string> kRoom = {
    "#########",  //
    "#1111111#",  //
    "#1111111#",  //
    "#1111111#",  //
    "#1111111#",  //
    "#1111111#",  //
    "#########",  //
};

class TargetTest : public RuleTest {
 protected:
  void SetUp() override {
    RuleTest::SetUp();
    range_file(range_document());
    floor(kRoom);
  }
  vl::candidate_list_t search(const varune::info::skillinf_t& row, const testsupport::unit_double_t& actor,
                              bool keep_aim, std::int32_t kind = -1, bool wide = false) {
    vl::random_source_t source;
    source.kind = kind < 0 ? row.source_kind() : kind;
    source.state.x = vl::standard_seed;
    vl::candidate_list_t out;
    vl::find_skill_targets(out, row, {}, false, actor, actor.dir, keep_aim, wide, false, source);
    return out;
  }
};

TEST_F(TargetTest, NormalAttackRecordAndAreaKindZero) {
  auto actor = put(0x01, 4, 3, 0);
  auto enemy = put(0x100, 4, 2);
  const auto by_id = search(skill(1, vb::logic::range_id::basic_attack, 0, 0x20), *actor, false);
  const auto direct = search(skill(1, kBasic, 0, 0x20), *actor, false);
  EXPECT_EQ(cells_text(by_id.range_cells), "4,2");
  EXPECT_EQ(vl::dump_candidates(by_id), vl::dump_candidates(direct));
  ASSERT_EQ(by_id.candidates.size(), 1u);
  EXPECT_EQ(by_id.candidates[0].units, (vl::unit_list_t{enemy}));
  // Area kind 0 is 0x220000F1.
  const auto f1 = search(skill(1, kSquare, vb::logic::range_id::area_default, 0x20), *actor, true);
  const auto zero = search(skill(1, kSquare, 0, 0x20), *actor, true);
  EXPECT_EQ(vl::dump_candidates(f1), vl::dump_candidates(zero));
  EXPECT_EQ(zero.range_marked, 1);  // a plain entry
  EXPECT_EQ(direct.range_marked, 0);
}

TEST_F(TargetTest, AimAtUnitFarthestCellAndAnySideFixedAim) {
  auto actor = put(0x01, 4, 5, 0);
  // Nobody in range: the farthest range cell.
  auto none = search(skill(1, kAtUnit, 0, 0x20), *actor, true);
  EXPECT_EQ(none.auto_aimed, 1);
  ASSERT_EQ(none.candidates.size(), 1u);
  EXPECT_EQ(none.candidates[0].area, (cell_rect_t{4, 2, 5, 3}));
  EXPECT_TRUE(none.candidates[0].units.empty());
  // With aim_any_side the nearest enemy is collected, but a row that only
  // reaches allies (mode 1) fails its own test: the aim stays fixed on the
  // enemy and no unit is hit.
  auto enemy = put(0x100, 4, 3);
  auto fixed = search(skill(1, kAnySide, 0, 0x10), *actor, true);
  ASSERT_EQ(fixed.candidates.size(), 1u);
  EXPECT_EQ(fixed.candidates[0].area, (cell_rect_t{4, 3, 5, 4}));
  EXPECT_TRUE(fixed.candidates[0].units.empty());
  // The row's own reach (enemies) passes: the enemy is the target.
  auto hit = search(skill(1, kAnySide, 0, 0x20), *actor, true);
  ASSERT_EQ(hit.candidates.size(), 1u);
  EXPECT_EQ(hit.candidates[0].units, (vl::unit_list_t{enemy}));
  EXPECT_EQ(hit.candidates[0].area, (cell_rect_t{4, 3, 5, 4}));
}

TEST_F(TargetTest, RayAimStopsAtTheFirstClosedCell) {
  floor({
      "#########",  //
      "#1111#11#",  //
      "#########",  //
  });
  auto actor = put(0x01, 1, 1, 2);
  const auto out = search(skill(1, kRay, 0, 0x20), *actor, true);
  EXPECT_EQ(out.ray, 1);
  EXPECT_EQ(cells_text(out.range_cells), "4,1");
  ASSERT_EQ(out.candidates.size(), 1u);
  EXPECT_EQ(out.candidates[0].area, (cell_rect_t{4, 1, 5, 2}));
}

TEST_F(TargetTest, HuggingPairMakesOneCandidateAndKeepAimGivesOneEmpty) {
  auto actor = put(0x01, 4, 5, 0);
  auto holder = put(0x100, 3, 3);
  auto held = put(0x100, 3, 3);
  auto alone = put(0x100, 6, 3);
  vb::unit::hug_link(held, holder);
  const auto out = search(skill(1, kSquare, 0, 0x20), *actor, false);
  ASSERT_EQ(out.candidates.size(), 2u);
  EXPECT_EQ(out.candidates[0].units, (vl::unit_list_t{held, holder}));
  EXPECT_EQ(out.candidates[0].area, (cell_rect_t{3, 3, 4, 4}));
  EXPECT_EQ(out.candidates[1].units, (vl::unit_list_t{alone}));

  // Nothing in range (an entry without cells), keep_aim: one empty
  // candidate at the actor's own area.
  const auto empty = search(skill(1, kEmpty, 0, 0x20), *actor, true);
  ASSERT_EQ(empty.candidates.size(), 1u);
  EXPECT_TRUE(empty.candidates[0].units.empty());
  EXPECT_EQ(empty.candidates[0].area, (cell_rect_t{4, 5, 5, 6}));
  EXPECT_TRUE(search(skill(1, kEmpty, 0, 0x20), *actor, false).candidates.empty());
  // A range id without an entry: no cells either.
  EXPECT_EQ(search(skill(1, 0x22000099, 0, 0x20), *actor, true).candidates.size(), 1u);
}

TEST_F(TargetTest, PassiveFiftyNineExtraOffsetsAroundTheActor) {
  auto actor = put(0x01, 4, 4, 0);
  // Not fitting (a positive A wants item 77 equipped), fitting but an area
  // kind without cells, then fitting with two cells right: only that one
  // counts.
  static const varune::info::passiveinf_t unfit = passive(59, 77, 0, 0, kCross);
  static const varune::info::passiveinf_t empty = passive(59, 0, 0, 0, kEmpty);
  static const varune::info::passiveinf_t right = passive(59, 0, 0, -5, kAreaRight2);
  static const varune::info::passiveinf_t later = passive(59, 0, 0, 0, kCross);
  for (const auto* row : {&unfit, &empty, &right, &later}) give(*actor, *row);
  // A basic-attack row (targeting bit 7) of area kind 0x220000F1 over the
  // front cell: the area is the aim cell's own shape (the cell in front of
  // it) plus the actor's cell moved two right.
  const auto out = search(skill(1, kBasic, vb::logic::range_id::area_default, 0xA0), *actor, true);
  ASSERT_EQ(out.candidates.size(), 1u);
  EXPECT_EQ(cells_text(out.candidates[0].cells), "4,2 6,4");
  // Without the bit the extra offsets play no part.
  const auto plain = search(skill(1, kBasic, vb::logic::range_id::area_default, 0x20), *actor, true);
  ASSERT_EQ(plain.candidates.size(), 1u);
  EXPECT_EQ(cells_text(plain.candidates[0].cells), "4,3");
}

TEST_F(TargetTest, RandomCellPickFollowsTheStandardSeed) {
  auto actor = put(0x01, 1, 3, 2);
  // Five cells to the right: the pick is the standard seed advanced four
  // steps, then one uniform index below 5 (computed with the reference
  // xorshift64, rejecting the incomplete top block).
  const std::uint64_t state = testsupport::oracle::xorshift64_steps(vl::standard_seed, 4);
  std::uint64_t x = state;
  std::uint32_t index = 0;
  for (;;) {
    x = testsupport::oracle::xorshift64(x);
    const auto r = static_cast<std::uint32_t>(x);
    if (r < 4294967295u - 4294967295u % 5u || 4294967295u % 5u == 4u) {
      index = r % 5u;
      break;
    }
  }
  EXPECT_EQ(index, 4u);  // tests/battle/logic/rule_picks.py: "pick 5 4"
  for (const std::int32_t kind : {vb::logic::range_id::random_cell, vb::logic::range_id::random_unit_cell}) {
    const auto out = search(skill(1, kFive, kind, 0x20), *actor, true);
    ASSERT_EQ(out.candidates.size(), 1u);
    EXPECT_EQ(cells_text(out.candidates[0].cells), std::to_string(2 + index) + ",3") << kind;
    EXPECT_EQ(vl::dump_candidates(out), vl::dump_candidates(search(skill(1, kFive, kind, 0x20), *actor, true)));
  }
  // 0x220000F7 keeps to the cells of reachable units.
  put(0x100, 5, 3);
  const auto on_unit = search(skill(1, kFive, vb::logic::range_id::random_unit_cell, 0x20), *actor, true);
  ASSERT_EQ(on_unit.candidates.size(), 1u);
  EXPECT_EQ(cells_text(on_unit.candidates[0].cells), "5,3");
  EXPECT_EQ(on_unit.candidates[0].units.size(), 1u);
}

TEST_F(TargetTest, AimTieDrawsOnceFromTheProgramGenerator) {
  auto actor = put(0x01, 4, 3, 0);
  varune::global_xorshift_seed(11, 22, 33, 44);
  // Four cells at the same distance, nobody there, keep_aim: one draw picks
  // among them (cells in y, then x order).
  const auto tie = search(skill(1, kCross, 0, 0x20), *actor, true);
  testsupport::oracle::xorshift128_t g{11, 22, 33, 44};
  const std::uint32_t draw = g.next();
  const point_list_t order = {{4, 2}, {3, 3}, {5, 3}, {4, 4}};
  EXPECT_EQ(draw % 4, 3u);  // tests/battle/logic/rule_picks.py: "index of 4: 3"
  ASSERT_EQ(tie.candidates.size(), 1u);
  EXPECT_EQ(tie.candidates[0].area.x0, order[draw % 4].x);
  EXPECT_EQ(tie.candidates[0].area.y0, order[draw % 4].y);
  const varune::xorshift128_t after = varune::global_xorshift_state();
  EXPECT_EQ(after.w, g.w);
  EXPECT_EQ(after.x, g.x);
  // A single range cell: no draw.
  const auto one = search(skill(1, kBasic, 0, 0x20), *actor, true);
  EXPECT_EQ(one.candidates[0].area, (cell_rect_t{4, 2, 5, 3}));
  EXPECT_EQ(varune::global_xorshift_state().w, g.w);
}

TEST_F(TargetTest, WholeFloorAndBoundingSphere) {
  auto actor = put(0x01, 1, 1, 4);
  auto enemy = put(0x100, 7, 5);
  const auto out = search(skill(1, vb::logic::range_id::whole_floor, vb::logic::range_id::whole_floor, 0x20), *actor,
                          false);
  EXPECT_EQ(out.range_cells.size(), 35u);
  EXPECT_EQ(out.range_marked, 1);
  ASSERT_EQ(out.candidates.size(), 1u);
  EXPECT_EQ(out.candidates[0].units, (vl::unit_list_t{enemy}));
  // The sphere's centre is the mean of the points.
  const D3DXVECTOR3 points[3] = {{1.5f, 0.0f, 2.5f}, {4.5f, 0.0f, 2.5f}, {3.0f, 3.0f, 7.0f}};
  D3DXVECTOR3 centre;
  float radius = 0.0f;
  ASSERT_EQ(D3DXComputeBoundingSphere(points, 3, sizeof(D3DXVECTOR3), &centre, &radius), D3D_OK);
  EXPECT_FLOAT_EQ(centre.x, 3.0f);
  EXPECT_FLOAT_EQ(centre.y, 1.0f);
  EXPECT_FLOAT_EQ(centre.z, 4.0f);
  EXPECT_FLOAT_EQ(radius, std::sqrt(9.0f + 4.0f));
  EXPECT_EQ(D3DXComputeBoundingSphere(points, 0, sizeof(D3DXVECTOR3), &centre, &radius), D3DERR_INVALIDCALL);
}

// Range 0x220000FB covers the cells of the companions' saved positions in
// the dungeon record, each once.
TEST_F(TargetTest, SavedCompanionCellsRange) {
  auto actor = put(0x01, 1, 1, 4);
  auto standing = put(0x02, 5, 3);
  const varune::stratum::implement_t& f = *system->stratum->get();
  const auto cell = [&](int x, int y) { return static_cast<std::uint32_t>(f.cell_of({x, y})); };
  auto& rows = varune::data::dungeon_store_t::body_for_change(varune::data::dungeon_store()).rows;
  rows[0x210] = {cell(5, 3), 2};
  rows[0x220] = {cell(2, 4), 6};
  rows[0x230] = {cell(5, 3), 0};  // a second companion saved on the same cell
  const auto out = search(skill(1, 0x220000FB, vb::logic::range_id::whole_floor, 0x30), *actor, false);
  EXPECT_EQ(out.range_cells, (vl::point_list_t{{5, 3}, {2, 4}}));
  EXPECT_EQ(out.range_marked, 1);
  ASSERT_EQ(out.candidates.size(), 1u);
  EXPECT_EQ(out.candidates[0].units, (vl::unit_list_t{standing}));
}

TEST_F(TargetTest, ObjectCentreThroughTheFloorObjectList) {
  auto actor = put(0x01, 1, 1, 4);
  static varune::info::unitinf_t marker{};
  static varune::info::unitinf_t other{};
  varune::fld_detail::store_i32(marker.bytes, 0x01000042);
  varune::fld_detail::store_i32(other.bytes, 0x01000043);
  const auto lay = [&](const varune::info::unitinf_t& row, std::int32_t x, std::int32_t z) {
    vb::unit::object_init_t init{};
    init.system = system.get();
    init.id = 0x20000F00 + x * 16 + z;
    init.row = &row;
    init.x = x;
    init.z = z;
    system->lowers.add(std::make_shared<vb::unit::ltrap_t>(init));
  };
  const auto row = skill(7, vb::logic::range_id::object_centre, vb::logic::range_id::object_centre, 0x20);
  // No kind-164 passive for the skill: no cell, no candidate area.
  lay(marker, 2, 2);
  lay(marker, 6, 4);
  lay(other, 7, 1);
  EXPECT_TRUE(search(row, *actor, true).range_cells.empty());

  // Passives of kind 164: (skill, object row, 1) collects; another skill or
  // a third value other than 1 does not. The centre of the cells' middles
  // (2.5, 2.5) and (6.5, 4.5) is (4.5, 3.5): cell (4, 3).
  static const varune::info::passiveinf_t wrong_skill = passive(164, 8, 0x01000043, 1, 0);
  static const varune::info::passiveinf_t not_one = passive(164, 7, 0x01000043, 2, 0);
  static const varune::info::passiveinf_t fits = passive(164, 7, 0x01000042, 1, 0);
  for (const auto* p : {&wrong_skill, &not_one, &fits}) give(*actor, *p);
  const auto out = search(row, *actor, true);
  EXPECT_EQ(cells_text(out.range_cells), "4,3");
  EXPECT_EQ(out.range_marked, 1);
  ASSERT_EQ(out.candidates.size(), 1u);
  EXPECT_EQ(out.candidates[0].area, (cell_rect_t{4, 3, 5, 4}));

  // A third object of the row moves the centre: (2.5+6.5+6.5)/3 = 5.17,
  // (2.5+4.5+1.5)/3 = 2.83: cell (5, 2).
  lay(marker, 6, 1);
  EXPECT_EQ(cells_text(search(row, *actor, true).range_cells), "5,2");
}

TEST_F(TargetTest, SkillReachDistance) {
  // Skill rows: 1 a table range (offsets up to 2), 2 the whole floor, 3 a
  // row an enemy may not count (no targeting bit 5).
  write_data("btSkill.dat", testsupport::fld_table(88, {"i32:1 at:12 i32:" + std::to_string(kSquare) + " at:84 u8:32",
                                                       "i32:2 at:12 i32:" + std::to_string(0x220000F0) + " at:84 u8:16",
                                                       "i32:3 at:12 i32:" + std::to_string(kFive) + " at:84 u8:32"}));
  varune::info::skill_entry_t entries[3];
  entries[0].set(1, 1, 99, 1.0f);
  entries[1].set(2, 1, 99, 1.0f);
  entries[2].set(3, 1, 99, 1.0f);
  auto unit = put(0x01, 2, 2);
  vb::unit::unit_skill_list_t list;
  list.choices.push_back({&entries[0], 0, 1});
  EXPECT_EQ(vl::skill_reach_distance(list, *unit), 3);  // configuration 175's default is larger
  list.choices.push_back({&entries[2], 0, 1});
  EXPECT_EQ(vl::skill_reach_distance(list, *unit), 5);
  list.choices.push_back({&entries[1], 0, 1});
  EXPECT_EQ(vl::skill_reach_distance(list, *unit), 10);  // configuration 176, nothing added
  // An enemy skips row 2 (no bit 5).
  auto enemy = put(0x100, 4, 4);
  EXPECT_EQ(vl::skill_reach_distance(list, *enemy), 5);
  // Bit 3 of byte 72 of the unit's row adds configuration 177 (2).
  static varune::info::unitinf_t row{};
  row.bytes[16] = 1;
  row.bytes[72] = 0x08;
  const std::int32_t id = 0x555;
  std::memcpy(row.bytes, &id, 4);
  auto marked = world.add_row(&row, 0x100, 5, 5);
  EXPECT_EQ(vl::skill_reach_distance(list, *marked), 7);
}

}  // namespace VARUNE_TEST_NS
