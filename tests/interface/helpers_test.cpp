/*
 * Calls small stateless helpers and one program-wide random engine directly, without a stage or a
 * device. The matrix, key and opacity checks need only local objects. The random check replaces
 * the program's seed source, so it clears the engine's seeded flag first and takes its source out
 * again at the end.
 */
#include "interface/core/helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "platform/input.h"
#include "platform/random.h"
#include "vlib/draw_context.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;

TEST(PresentationHelpers, TranslationSharesTheIdentityAtTheOrigin) {
  const auto first = vi::make_translation(0.0f, 0.0f);
  const auto second = vi::make_translation(0.0f, 0.0f);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, identity_matrix_ptr());
  const auto moved = vi::make_translation(1.0f, 2.0f);
  EXPECT_NE(moved, identity_matrix_ptr());
  EXPECT_EQ(moved->m[3][0], 1.0f);
  EXPECT_EQ(moved->m[3][1], 2.0f);
  EXPECT_EQ(moved->m[3][2], 0.0f);
  EXPECT_EQ(moved->m[0][0], 1.0f);
  EXPECT_EQ(identity_matrix_ptr()->m[3][0], 0.0f) << "the shared identity is untouched";
}

TEST(PresentationHelpers, KeyPressedIsAnEdgeOfThisPoll) {
  DIApplication input;
  EXPECT_FALSE(vi::key_pressed(input, 256));
  EXPECT_FALSE(vi::key_pressed(input, -1));
  // A press needs the high bit set in keys and clear in previous_keys. Codes 256 and -1 lie
  // outside the table and answer false.
  input.keys[0x1C] = 0x80;
  EXPECT_TRUE(vi::key_pressed(input, 0x1C)) << "high now, clear before";
  input.previous_keys[0x1C] = 0x80;
  EXPECT_FALSE(vi::key_pressed(input, 0x1C)) << "held";
  input.keys[0x01] = 0x7F;
  EXPECT_FALSE(vi::key_pressed(input, 0x01)) << "only the high bit counts";
}

TEST(PresentationHelpers, ScaleAlphaIsTheDrawContextsOpacity) {
  const varune::draw_context_t context;
  // 255 * 0.5 is 127.5, cut to 0x7F. NaN gives alpha 0, and a huge factor stops at 0xFF; the
  // colour bits never change.
  EXPECT_EQ(varune::apply_opacity(context, 0xFF123456u, 0.5), 0x7F123456u);
  EXPECT_EQ(varune::apply_opacity(context, 0x80ABCDEFu, 1.0), 0x80ABCDEFu) << "bit for bit";
  EXPECT_EQ(varune::apply_opacity(context, 0xFF123456u, std::nan("")), 0x00123456u);
  EXPECT_EQ(varune::apply_opacity(context, 0xFF123456u, 0.0), 0x00123456u);
  EXPECT_EQ(varune::apply_opacity(context, 0x10123456u, 1e300), 0xFF123456u);
}

TEST(PresentationHelpers, SinglyRandomSeedsOnceFromOneProgramWord) {
  int seeds = 0;
  SetRandomValueSourceForTest([&seeds](RandomSeed4& out) {
    ++seeds;
    out = RandomSeed4{{12345u, 2u, 3u, 4u}};
  });
  vi::singly_random_t& engine = vi::singly_random_t::instance();
  // The engine is shared, so an earlier draw may have seeded it already.
  engine.seeded = false;
  varune::xorshift32_t reference{12345u};
  const float first = engine.uniform(2.0f, 4.0f);
  const float second = engine.uniform(-1.0f, 1.0f);
  EXPECT_EQ(seeds, 1);
  // The quotient is narrowed to float before it is scaled, as exact equality requires.
  EXPECT_EQ(first, 2.0f + 2.0f * static_cast<float>(reference.next() / 2147483648.0));
  EXPECT_EQ(second, -1.0f + 2.0f * static_cast<float>(reference.next() / 2147483648.0));
  EXPECT_GE(first, 2.0f);
  EXPECT_LE(first, 4.0f);
  SetRandomValueSourceForTest(nullptr);
}

}  // namespace VARUNE_TEST_NS
