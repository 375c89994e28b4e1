// The articulated puppet part: counted plays, turning between variants,
// posing only what changed, and the in-front rule of pass 1.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "puppet/articulated_part.h"
#include "tests/puppet/articulated_fixture.h"
#include "tests/puppet/puppet_fakes.h"
#include "vlib/holder_3d.h"

namespace VARUNE_TEST_NS {

using namespace catest;
using namespace varune::puppet;
using varune::string_t;
constexpr float kPi = std::numbers::pi_v<float>;

class ArticulatedPartTest : public ArticulatedTest {
 protected:
  // STAND (10 fps, 10 frames: 1 s) and TURN_0 .. TURN_4 (1 s each).
  std::unique_ptr<holder_t> Part() {
    // Inside this class the name Part means the method, which hides the XML function; Part_
    // reaches that one by its full name.
    const std::string part = Part_("p");
    std::string animes = Anime("STAND", 10, 10);
    for (int d = 0; d < 5; ++d) animes += Anime("TURN_" + std::to_string(d), 10, 10);
    // The player that Make returns is dropped at once. What counts is the files it writes, which
    // make_part then loads by the name "body".
    Make("body", {Pack("body", part, animes)});
    return make_part('A', string_t("body"), false, false, false, &owner);
  }
  static std::string Part_(const char* name) { return catest::Part(name, 0, -1); }
  // A cast to a reference throws when the factory made another kind of part, so a wrong type
  // cannot go unnoticed.
  static articulated_t& As(holder_t& h) { return dynamic_cast<articulated_t&>(h); }
  // Parts are given its address. As a fixture member it outlives the parts, which are locals of
  // the tests.
  puppettest::RecordingOwner owner;
};

TEST_F(ArticulatedPartTest, CountedPlays) {
  auto part = Part();
  articulated_t& a = As(*part);
  ASSERT_NE(a.player(), nullptr);
  EXPECT_FALSE(a.player()->decoder.visible) << "the factory clears the draw-enable flag";
  // There is no animation called TURN. The motion name leads to its TURN_n variants, and each of
  // them lasts 10 / 10 = 1 s.
  EXPECT_DOUBLE_EQ(part->motion_length(string_t("TURN")), 1.0);
  EXPECT_DOUBLE_EQ(part->animation_length(string_t("STAND")), 1.0);

  // One play of 1 s: still running after 0.6 s, over after 1.2 s.
  ASSERT_TRUE(part->play_repeat(string_t("STAND"), 0.0, 1));
  part->advance(0.6);
  EXPECT_TRUE(part->playing);
  part->advance(0.6);
  EXPECT_FALSE(part->playing);
  // A finished count also takes its end hook off the player, so it cannot fire in a later play.
  EXPECT_FALSE(a.player()->EndHook);

  // A start time past the first play uses up plays: 2.5 s is two full plays and 0.5 s of the
  // third. From there 0.4 s stays inside the last play and another 0.2 s passes its end.
  ASSERT_TRUE(part->play_repeat(string_t("STAND"), 2.5, 3));
  EXPECT_NEAR(a.player()->cursor.time, 0.5, 1e-9);
  part->advance(0.4);
  EXPECT_TRUE(part->playing);
  part->advance(0.2);
  EXPECT_FALSE(part->playing);

  // A count of 0 succeeds although nothing runs.
  ASSERT_TRUE(part->play_repeat(string_t("STAND"), 0.5, 0));
  EXPECT_FALSE(part->playing) << "the end state at once";
  EXPECT_FALSE(a.player()->cursor.playing);

  // Three plays last 3 s. The total after each step is 1.05, 2.05 and 3.05 s, so only the third
  // step ends them.
  ASSERT_TRUE(part->play_repeat(string_t("STAND"), 0.0, 3));
  part->advance(1.05);
  part->advance(1.0);
  EXPECT_TRUE(part->playing);
  part->advance(1.0);
  EXPECT_FALSE(part->playing);

  EXPECT_FALSE(part->play_repeat(string_t("NONE"), 0.0, 1));
  ASSERT_TRUE(part->play(string_t("STAND"), true));
  EXPECT_TRUE(a.player()->cursor.loop);
  EXPECT_LT(a.player()->cursor.time, 0.75);
  // A failed play is not without effect: the loop started above is stopped as well.
  EXPECT_FALSE(part->play_at(string_t("NONE"), 0.0));
  EXPECT_FALSE(part->playing);
  EXPECT_FALSE(a.player()->cursor.playing);
}

TEST_F(ArticulatedPartTest, TurningKeepsTheTimeAndPoseSendsOnlyChanges) {
  auto part = Part();
  articulated_t& a = As(*part);
  articulated::CArticulated& player = *a.player();
  // With this facing the motion resolves to TURN_2; turning to kPi below leads to TURN_0.
  part->facing = kPi / 2;
  // Four plays, so the count is far from used up when the variant changes.
  ASSERT_TRUE(part->play_repeat(string_t("TURN"), 0.0, 4));
  EXPECT_EQ(part->direction_mode, 4);
  EXPECT_EQ(player.cursor.animation->name, "TURN_2");
  part->advance(0.3);
  const float p[3] = {1, 0, 2}, s[2] = {2, 2};
  part->facing = kPi;
  // pose() notices the new facing and swaps the animation. The new variant goes on from the 0.3 s
  // already played instead of starting over.
  part->pose(nullptr, p, s, 0.0, std::nanf(""), 0xFFFFFFFFu);
  EXPECT_EQ(player.cursor.animation->name, "TURN_0");
  EXPECT_NEAR(player.cursor.time, 0.3, 1e-9);
  EXPECT_FALSE(player.cursor.loop);
  EXPECT_TRUE(player.EndHook) << "the counted play goes on";
  // The part's own record must follow the swap, or it would name a variant the player has left.
  EXPECT_EQ(a.current_animation.second, player.cursor.animation);

  // The same pose again changes nothing in the player.
  player.placement.matrixDirty = false;
  // The flags are cleared by hand, so one found set later was set by the pose in between.
  player.decoder.verticesDirty = false;
  player.decoder.color = 0xFFFFFFFFu;
  // NaN does not equal itself, so a plain comparison of the ground height would report a change on
  // each call. Expecting clean flags here rules that out.
  part->pose(nullptr, p, s, 0.0, std::nanf(""), 0xFFFFFFFFu);
  EXPECT_FALSE(player.placement.matrixDirty);
  EXPECT_FALSE(player.decoder.verticesDirty);
  // Each change goes through by itself.
  part->pose(nullptr, p, s, 0.0, 0.5f, 0xFFFFFFFFu);
  // The ground height affects the vertices but not the matrix.
  EXPECT_TRUE(player.decoder.verticesDirty);
  EXPECT_FALSE(player.placement.matrixDirty);
  EXPECT_EQ(player.decoder.groundHeight, 0.5f);
  part->pose(nullptr, p, s, 0.0, 0.5f, 0x80FFFFFFu);
  EXPECT_EQ(player.decoder.color, 0x80FFFFFFu);
  EXPECT_FALSE(player.placement.matrixDirty);
  const float q[3] = {1, 0, 3};
  // Only the third coordinate differs, 3 instead of 2, and that is enough to make the matrix
  // stale.
  part->pose(nullptr, q, s, 0.0, 0.5f, 0x80FFFFFFu);
  EXPECT_TRUE(player.placement.matrixDirty);
  EXPECT_EQ(player.placement.worldPosition[2], 3.0f);
  player.placement.matrixDirty = false;
  // The pose arguments stay the same; the flag on the part alone must reach the player as mirrorX.
  part->extra_flip = true;
  part->pose(nullptr, q, s, 0.0, 0.5f, 0x80FFFFFFu);
  EXPECT_TRUE(player.placement.mirrorX);
  EXPECT_TRUE(player.placement.matrixDirty);
}

TEST_F(ArticulatedPartTest, InFrontStillDrawsInPassOneWhenThePassAsks) {
  auto part = Part();
  articulated_t& a = As(*part);
  // Draws are seen through the player's pre-draw hook.
  std::vector<std::vector<int>> drawn;
  // The hook notes the groups and then refuses the draw, so the test sees what would be drawn
  // without drawing it.
  a.player()->PreDrawHook = [&](const std::shared_ptr<articulated::CArticulated>&, bool& draw,
                                const std::vector<int>& groups) {
    drawn.push_back(groups);
    draw = false;
  };
  ASSERT_TRUE(part->play(string_t("STAND"), false));
  varune::render_context_t pass;
  pass.pass = 1;
  part->render(pass, 255, owner.params);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0], (std::vector<int>{1, 4}));
  EXPECT_FALSE(a.player()->decoder.visible) << "enabled for the render only";
  // A part in front is left out of pass 1, so the count stays at 1.
  part->set_in_front(true);
  part->render(pass, 255, owner.params);
  EXPECT_EQ(drawn.size(), 1u);
  // With reserved set, the same pass draws the part although it is still in front.
  pass.reserved = 1;
  part->render(pass, 255, owner.params);
  EXPECT_EQ(drawn.size(), 2u);
  pass.pass = 5;
  // The record is emptied so that the two entries below both come from pass 5, which draws groups
  // 1 and 4 first and group 2 after them.
  drawn.clear();
  part->render(pass, 255, owner.params);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0], (std::vector<int>{1, 4}));
  EXPECT_EQ(drawn[1], (std::vector<int>{2}));
  pass.pass = 3;
  part->render(pass, 0, owner.params);
  EXPECT_EQ(drawn.size(), 2u) << "alpha 0 draws nothing";
}

}  // namespace VARUNE_TEST_NS
