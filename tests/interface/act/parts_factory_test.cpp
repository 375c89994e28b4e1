// The part factory over a fixture with one row of each kind: every kind
// builds its class with the defaults of missing or unconvertible cells,
// the kinds without a part file nothing, and one action using most parts
// traced against its golden.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/game_reset.h"
#include "interface/act/cue_parts.h"
#include "interface/act/damage_parts.h"
#include "interface/act/look_parts.h"
#include "interface/act/motion_table.h"
#include "interface/act/move_parts.h"
#include "interface/act/step_part.h"
#include "tests/support/golden.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"
#include "tools/motion_trace/motion_trace.h"

namespace VARUNE_TEST_NS {

namespace va = varune::battle::act;

// Loads the fixture table straight from the source tree, without going through the program's
// cached table. A file that cannot be opened only yields an empty byte vector here; the ASSERT on
// the motion's key in the test is what reports it.
va::motion_table_t fixture_table() {
  std::ifstream in(testsupport::source_path("data/act/parts/data/btMotion.dat"), std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. Stream buffer iterators copy every byte, whereas istream_iterator would skip
  // whitespace.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  va::motion_table_t table;
  va::load_motion_table(table, bytes.data(), bytes.data() + bytes.size());
  return table;
}

// The parts of a motion's "always" group in row order.
std::vector<va::part_ptr> parts_of(const va::motion_t& motion) {
  // Walks the keys, then the offsets within a key, then each list. The fixed indexes used by the
  // test depend on this order. The other groups of a motion, such as parts_multi, are not visited.
  std::vector<va::part_ptr> out;
  for (const auto& [key, offsets] : motion.parts)
    for (const auto& [offset, list] : offsets) out.insert(out.end(), list.begin(), list.end());
  return out;
}

// Gives null when the part is of another class, so a check on the result is a check of the class.
// The pointer does not own the part and is good only while a part_ptr holds it.
template <class T>
const T* as(const va::part_ptr& p) {
  return dynamic_cast<const T*>(p.get());
}

TEST(PartFactory, EveryKindWithItsDefaults) {
  const va::motion_table_t table = fixture_table();
  // Stops the test here when the row is absent, before at() would throw.
  ASSERT_EQ(table.count({200, 0}), 1u);
  const va::motion_t& m = table.at({200, 0});
  const std::vector<va::part_ptr> parts = parts_of(m);
  // Has to be an ASSERT: the checks below index up to parts[22].
  ASSERT_EQ(parts.size(), 23u) << "the kinds without a part file nothing";
  EXPECT_TRUE(m.has_prepass);
  EXPECT_TRUE(m.has_damage);
  EXPECT_TRUE(m.has_flash);

  ASSERT_TRUE(as<va::step_t>(parts[0]));
  const auto* damage = as<va::damage_t>(parts[1]);
  ASSERT_TRUE(damage);
  EXPECT_EQ(damage->mode, 3);
  EXPECT_EQ(damage->motion_offset, 0);
  const auto* se = as<va::se_t>(parts[2]);
  ASSERT_TRUE(se);
  EXPECT_EQ(se->sound.str(), "");
  EXPECT_EQ(se->volume, 1.0f);
  EXPECT_FALSE(se->heavy);
  const auto* mark = as<va::hitmark_t>(parts[3]);
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->mark, 0);
  const auto* effect = as<va::effect_t>(parts[4]);
  ASSERT_TRUE(effect);
  EXPECT_EQ(effect->effect, 0);
  EXPECT_EQ(effect->aim, 0x220000F1);
  EXPECT_TRUE(effect->prepass);
  const auto* shake = as<va::shake_t>(parts[5]);
  ASSERT_TRUE(shake);
  EXPECT_EQ(shake->amplitude, 0.5f);
  EXPECT_EQ(shake->duration, 0.5);
  ASSERT_TRUE(as<va::warp_t>(parts[6]));
  EXPECT_EQ(as<va::warp_t>(parts[6])->phase, 0);
  const auto* move = as<va::user_move_t>(parts[7]);
  ASSERT_TRUE(move);
  EXPECT_EQ(move->end_base, 1);
  EXPECT_EQ(move->extra, 0.0);
  EXPECT_EQ(move->arc_height, 0.0f);
  EXPECT_FALSE(move->move_flag);
  const auto* voice = as<va::voice_t>(parts[8]);
  ASSERT_TRUE(voice);
  EXPECT_EQ(voice->speaker, 0);
  const auto* blow = as<va::blow_t>(parts[9]);
  ASSERT_TRUE(blow);
  EXPECT_EQ(blow->speed, 0.0);
  EXPECT_FALSE(blow->hold_direction);
  EXPECT_FALSE(blow->cube_root);
  // EXPECT_EQ compares exactly, so the literal's type matters: 0.9f widened to double is not equal
  // to 0.9. The suffix has to stay here, just as settle below needs the plain double 0.15.
  EXPECT_EQ(blow->recoil, 0.9f);
  EXPECT_EQ(blow->settle, 0.15);
  ASSERT_TRUE(as<va::singly_t>(parts[10]));
  EXPECT_EQ(as<va::singly_t>(parts[10])->singly, 0);
  const auto* alpha = as<va::alpha_t>(parts[11]);
  ASSERT_TRUE(alpha);
  EXPECT_TRUE(alpha->selection.to_user && alpha->selection.to_targets && alpha->selection.to_multi &&
              alpha->selection.to_special);
  ASSERT_TRUE(as<va::valets_flash_t>(parts[12]));
  const auto* recipro = as<va::recipro_t>(parts[13]);
  ASSERT_TRUE(recipro);
  EXPECT_EQ(recipro->target_mode, 0);
  EXPECT_EQ(recipro->offset_x, 0.0f);
  const auto* scale = as<va::scale_t>(parts[14]);
  ASSERT_TRUE(scale);
  EXPECT_EQ(scale->scale, 0.0f);
  EXPECT_EQ(scale->duration, 0.0);
  ASSERT_TRUE(as<va::end_regard_t>(parts[15]));
  ASSERT_TRUE(as<va::resume_music_t>(parts[16]));
  EXPECT_EQ(as<va::resume_music_t>(parts[16])->mode, 0);
  const auto* dark = as<va::dark_t>(parts[17]);
  ASSERT_TRUE(dark);
  EXPECT_EQ(dark->brightness, 0.5);
  EXPECT_EQ(dark->duration, 0.0);
  ASSERT_TRUE(as<va::support_t>(parts[18]));
  const auto* passive = as<va::passive_anime_t>(parts[19]);
  ASSERT_TRUE(passive);
  EXPECT_EQ(passive->motion_kind, 0);
  EXPECT_EQ(passive->duration, 0.0);
  const auto* bogey = as<va::pause_bogey_t>(parts[20]);
  ASSERT_TRUE(bogey);
  // The smallest positive normal double, not zero. It is written with 17 significant digits,
  // enough to read back as the same value, so the exact comparison holds.
  EXPECT_EQ(bogey->value, 2.2250738585072014e-308);
  const auto* rise = as<va::rise_t>(parts[21]);
  ASSERT_TRUE(rise);
  EXPECT_EQ(rise->duration, 1.0);
  const auto* fall = as<va::fall_t>(parts[22]);
  ASSERT_TRUE(fall);
  EXPECT_EQ(fall->fall_time, 1.0);
  EXPECT_EQ(fall->pause, 0.0);
  EXPECT_EQ(fall->back_time, 0.5);
  EXPECT_EQ(fall->back_height, 1.0f);
}

// Checks both directions over kinds 0 to 299. The list has 7 single kinds and the 16 from 14 to
// 29, together 23, the number of parts the test above expects. A new kind with a maker must be
// added to the condition.
TEST(PartFactory, OnlyPartKindsHaveMakers) {
  for (std::int32_t kind = 0; kind < 300; ++kind) {
    const bool makes = kind == 1 || kind == 2 || kind == 3 || kind == 4 || kind == 5 || kind == 9 || kind == 12 ||
                       (kind >= 14 && kind <= 29);
    EXPECT_EQ(va::part_maker(kind) != nullptr, makes) << kind;
  }
}

TEST(PartFactory, HitGoldenOfOneAction) {
  // Points the program directory at the fixture for this scope only. It must be in place before
  // the trace loads the motion table.
  testsupport::ScopedEnv program{"VARUNE_PROGRAM_DIR", testsupport::source_path("data/act/parts").string()};
  // Drops a table that an earlier test may have left loaded, so that the trace reads the fixture's
  // instead.
  va::drop_motion_table();
  std::string text;
  motiontrace::options_t options;
  options.motion_id = 201;
  options.hit = true;
  options.frames = 192;
  ASSERT_TRUE(motiontrace::trace_motion(options, text));
  EXPECT_TRUE(testsupport::MatchesGoldenText("parts_all", text));
  // The fixture's table must not stay behind for later tests in the same process, which would
  // otherwise find it already loaded.
  va::drop_motion_table();
  varune::clear_reset_hooks(varune::reset_hook_t::presentation_tables);
}

}  // namespace VARUNE_TEST_NS
