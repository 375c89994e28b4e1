// Puppet parts: the direction and time rules they share, the factory, and
// the sprite and articulated parts playing, turning and drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/random.h"
#include "puppet/articulated_part.h"
#include "puppet/holder.h"
#include "puppet/model_part.h"
#include "puppet/sprite/sprite.h"
#include "puppet/sprite_part.h"
#include "render/render_state.h"
#include "tests/puppet/articulated_fixture.h"
#include "tests/puppet/puppet_fakes.h"
#include "tests/puppet/sprite_fixture.h"
#include "tests/render/render_test_app.h"
#include "vlib/holder_3d.h"

namespace VARUNE_TEST_NS {

using varune::string_t;
using namespace varune::puppet;
constexpr float kPi = std::numbers::pi_v<float>;
// Rounded, so the angle tests stay a full degree away from each threshold, for example 14 and 16
// around 15.
constexpr float kDegree = 0.0174533f;

// A part with nothing behind it, to drive the shared rules.
class BarePart : public holder_t {
 public:
  // These overrides only make the class concrete. They report failure or do nothing, so the
  // direction state that the tests read can change only through the base class functions they
  // call.
  double motion_length(const string_t&) const override { return 0.0; }
  double animation_length(const string_t&) const override { return 0.0; }
  bool play(const string_t&, bool) override { return false; }
  bool play_at(const string_t&, double) override { return false; }
  bool play_repeat(const string_t&, double, int) override { return false; }
  void stop() override {}
  void advance(double) override {}
  void pose(const varune::render_context_t*, const float*, const float*, double, float, std::uint32_t) override {}
  void render(const varune::render_context_t&, int, const render_params_t&) override {}
};

TEST(PuppetRules, ClassificationOfTheDirectionalVariants) {
  struct Case {
    // Entry i tells whether the variant with digit i exists. All five give mode 4, digits 1 and 3
    // give mode 2, digits 0, 2 and 4 give mode 3, and digit 0 alone gives mode 1. The third row
    // has 0, 1 and 3 and still yields 2, so the pair is preferred to the single picture.
    bool found[5];
    int mode;
  } cases[] = {
      {{true, true, true, true, true}, 4}, {{false, true, false, true, false}, 2},
      {{true, true, false, true, false}, 2}, {{true, false, true, false, true}, 3},
      {{true, false, false, false, false}, 1}, {{true, true, false, false, false}, 1},
      {{false, false, false, false, false}, 0}, {{false, true, true, false, true}, 0},
  };
  for (const Case& c : cases) {
    BarePart part;
    // Any value other than -1 would do; it makes a reset visible. A new part is already in mode 0,
    // so the rows that end in 0 change nothing and keep the 3.
    part.direction = 3;
    bool all = true;
    for (bool f : c.found) all = all && f;
    part.classify_directions(c.found, all);
    EXPECT_EQ(part.direction_mode, c.mode);
    EXPECT_EQ(part.direction, c.mode == 0 ? 3 : -1) << "a change of mode resets the direction";
  }
}

TEST(PuppetRules, FiveVariantsPickTheDigitAndMirror) {
  struct Case {
    float facing;
    int digit;
    bool mirrored;
  } cases[] = {
      {0.0f, 4, false}, {kPi / 4, 3, true}, {kPi / 2, 2, true}, {3 * kPi / 4, 1, true},
      {kPi, 0, false},  {5 * kPi / 4, 1, false}, {3 * kPi / 2, 2, false}, {-kPi / 4, 3, false},
  };
  // Five pictures serve eight directions. From facing 0 each eighth of a turn lowers the digit by
  // one, from 4 down to 0 at half a turn, with the pictures in between mirrored; the other half
  // climbs back through 1, 2 and 3 unmirrored. The bias of one degree is too small to move any of
  // these facings into a neighbouring sector.
  for (const Case& c : cases) {
    BarePart part;
    part.direction_mode = 4;
    EXPECT_EQ(part.select_direction(c.facing, kDegree), c.mirrored) << c.facing;
    EXPECT_EQ(part.direction, c.digit) << c.facing;
    EXPECT_EQ(part.last_facing, c.facing);
    EXPECT_EQ(part.last_bias, kDegree);
  }
}

TEST(PuppetRules, TwoVariantsKeepTheirSideAlongTheMirrorAxis) {
  for (bool before : {false, true}) {
    // Both facings lie on the mirror axis, where neither side is the better one, so the earlier
    // side has to survive. Without that a puppet facing along the axis could flip back and forth.
    for (float facing : {0.0f, kPi}) {
      BarePart part;
      part.direction_mode = 2;
      part.mirrored = before;
      EXPECT_EQ(part.select_direction(facing, 0.0f), before) << facing;
      EXPECT_EQ(part.direction, facing == 0.0f ? 3 : 1);
    }
  }
  // One part makes all three turns, so each result must come from the new facing and not from the
  // side left by the turn before. The c in the notes is the facing in eighths of a turn plus 4: a
  // quarter turn is two eighths and gives 6.
  BarePart part;
  part.direction_mode = 2;
  EXPECT_TRUE(part.select_direction(kPi / 2, 0.0f));  // c = 6
  EXPECT_EQ(part.direction, 1);
  EXPECT_FALSE(part.select_direction(-kPi / 2, 0.0f));  // c = 2
  EXPECT_EQ(part.direction, 1);
  EXPECT_TRUE(part.select_direction(kPi / 4, 0.0f));  // c = 5
  EXPECT_EQ(part.direction, 3);
}

TEST(PuppetRules, ThreeVariantsAndTheHysteresisOfNoVariants) {
  BarePart three;
  three.direction_mode = 3;
  EXPECT_FALSE(three.select_direction(0.0f, 0.0f));
  EXPECT_EQ(three.direction, 4);
  EXPECT_TRUE(three.select_direction(kPi / 2, 0.0f));
  EXPECT_EQ(three.direction, 2);
  // The part was mirrored by the previous call and is not any more: unlike two variants, three do
  // not keep their side on the axis.
  EXPECT_FALSE(three.select_direction(kPi, 0.0f));
  EXPECT_EQ(three.direction, 0);

  // Degrees from the unmirrored and the mirrored side: 15°..165° mirrors,
  // 195°..345° unmirrors.
  struct Case {
    bool before;
    float degrees;
    bool after;
  } cases[] = {
      {false, 14.0f, false}, {false, 16.0f, true},  {false, 164.0f, true}, {false, 166.0f, false},
      {true, 194.0f, true},  {true, 196.0f, false}, {true, 344.0f, false}, {true, 346.0f, true},
      {true, 5.0f, true},    {false, 350.0f, false},
  };
  // Modes 0 and 1 have a single picture, so only the mirror can show a turn. Within 15 degrees of
  // the axis the old side stays: a mirrored part at 346 or 5 degrees remains mirrored, while an
  // unmirrored one at 350 remains unmirrored. This keeps small movements around the axis from
  // flipping the picture.
  for (int mode : {0, 1}) {
    for (const Case& c : cases) {
      BarePart part;
      part.direction_mode = mode;
      part.mirrored = c.before;
      EXPECT_EQ(part.select_direction(c.degrees * kDegree, 0.0f), c.after) << c.degrees;
      EXPECT_EQ(part.direction, 0);
    }
  }
}

TEST(PuppetRules, DirectionalNamesOfAnyLength) {
  // The second argument chooses the form of the suffix: 0 gives one digit, as in WALK_3, and 1
  // puts a zero before it, as in WALK_04.
  directional_name_t a = format_directional_name("WALK", 0);
  a.set_digit(3);
  EXPECT_EQ(a.text, "WALK_3");
  directional_name_t b = format_directional_name("WALK", 1);
  b.set_digit(4);
  EXPECT_EQ(b.text, "WALK_04");
  const std::string long_name(300, 'X');
  directional_name_t c = format_directional_name(long_name, 1);
  c.set_digit(2);
  EXPECT_EQ(c.text, long_name + "_02");
  // The name fills places 0 to 299, the underscore is at 300 and the zero at 301, so the digit to
  // replace is at 302.
  EXPECT_EQ(c.digit_at, 302u);
}

TEST(PuppetRules, NormaliseTime) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct Case {
    // The position runs over all plays together, and whole plays are taken off it: 2.5 with 3
    // plays of 1.0 becomes 0.5 with 1 play left. An infinite position ends at the length with no
    // plays left. A length of zero or NaN gives position 0 and leaves the plays alone, and
    // negative plays become 0.
    double position;
    int plays;
    double length;
    double want_position;
    int want_plays;
  } cases[] = {
      {2.5, 3, 1.0, 0.5, 1},    {0.5, 0, 1.0, 0.5, 0},    {3.0, 2, 1.0, 1.0, 0},   {inf, 4, 2.0, 2.0, 0},
      {kEndOfTime, 4, 2.0, 2.0, 0}, {0.7, 3, 0.0, 0.0, 3}, {0.7, 3, nan, 0.0, 3}, {0.7, -2, 1.0, 0.7, 0},
      {1e300, 5, 1.0, 1e300 - 4.0, 0},
  };
  for (const Case& c : cases) {
    // Position and plays are changed in place, so the call works on copies and the messages below
    // can still print the input.
    double p = c.position;
    int n = c.plays;
    normalise_time(p, n, c.length);
    EXPECT_DOUBLE_EQ(p, c.want_position) << c.position << " " << c.plays << " " << c.length;
    EXPECT_EQ(n, c.want_plays) << c.position << " " << c.plays << " " << c.length;
  }
  // A single position has no count of plays to use up, so it simply wraps: 2.25 in a length of 1.0
  // is 0.25. Infinity means the end, and a length of zero gives 0 instead of a division by it.
  EXPECT_DOUBLE_EQ(play_at_position(2.25, 1.0), 0.25);
  EXPECT_DOUBLE_EQ(play_at_position(inf, 1.5), 1.5);
  EXPECT_DOUBLE_EQ(play_at_position(2.0, 0.0), 0.0);
}

TEST(PuppetRules, RandomStartsRepeatWithTheSeedAndStayInTheFirstThreeQuarters) {
  SetRandomValueSourceForTest([](RandomSeed4& s) { s = RandomSeed4{{11u, 22u, 33u, 44u}}; });
  auto draw = [] {
    // Reseeding takes the fixed seed installed above, so both calls of the lambda start from the
    // same state. The seed source may be put back only after the second one.
    reseed_random_start();
    std::vector<double> v;
    for (int i = 0; i < 200; ++i) v.push_back(random_start_offset(true, 2.0));
    return v;
  };
  const std::vector<double> first = draw(), second = draw();
  SetRandomValueSourceForTest(nullptr);
  EXPECT_EQ(first, second);
  for (double d : first) {
    EXPECT_GE(d, 0.0);
    // Three quarters of the length 2.0.
    EXPECT_LT(d, 1.5);
  }
  EXPECT_NE(first[0], first[1]);
  // No offset is drawn when a random start is not wanted, or when the length is zero or infinite
  // and has no usable range.
  EXPECT_EQ(random_start_offset(false, 2.0), 0.0);
  EXPECT_EQ(random_start_offset(true, 0.0), 0.0);
  EXPECT_EQ(random_start_offset(true, std::numeric_limits<double>::infinity()), 0.0);
}

// --- Sprite parts ---

// WALK has five variants (suffixes 00..04, 1 s each; variant 2 shows frames
// 4..7, the others 0..3); STAND has none.
constexpr const char* kWalker =
    "version SPA5\ntexture sheet.png 0\n"
    "part 0 0 0 0 16 16 -8 -16\npart 0 1 16 0 16 16 -8 -16\npart 0 2 32 0 16 16 -8 -16\n"
    "part 0 3 48 0 16 16 -8 -16\npart 0 4 0 16 16 16 -8 -16\npart 0 5 16 16 16 16 -8 -16\n"
    "part 0 6 32 16 16 16 -8 -16\npart 0 7 48 16 16 16 -8 -16\npart 0 8 0 0 32 32 -16 -32\n"
    "anim WALK_00 s250 p0-3\nanim WALK_01 s250 p0-3\nanim WALK_02 s250 p4-7\nanim WALK_03 s250 p0-3\n"
    "anim WALK_04 s250 p0-3\nanim STAND s1000 p8\n";

class SpritePartTest : public spritetest::SpriteTest {
 protected:
  // The sheet has to be written before the part is made from it. The form flag becomes name_form
  // 1, which suits the two-digit suffixes of the sheet's variants.
  std::unique_ptr<holder_t> Part(char kind = 'S', bool form = true) {
    Write("walker", kWalker);
    return make_part(kind, string_t("walker"), false, false, form, &owner);
  }
  // The cast to a reference throws when the part is of another kind, so a wrong type ends the test
  // instead of yielding a null pointer.
  static sprite_t& AsSprite(holder_t& h) { return dynamic_cast<sprite_t&>(h); }
  puppettest::RecordingOwner owner;
};

TEST_F(SpritePartTest, FactoryBuildsTheKindOfItsLetter) {
  auto sprite = Part('S');
  ASSERT_NE(AsSprite(*sprite).player(), nullptr);
  EXPECT_EQ(AsSprite(*sprite).player()->flags & 1, 0);
  EXPECT_EQ(AsSprite(*sprite).name_form, 1);
  EXPECT_FALSE(sprite->in_front());
  // The letter must match exactly, so a lower-case s counts as unknown too. An unknown letter
  // still yields a sprite part, but one without a player, and all its calls have to cope with
  // that.
  for (char other : {'X', 'E', 's', '\0'}) {
    auto empty = make_part(other, string_t("walker"), false, false, true, &owner);
    sprite_t& part = AsSprite(*empty);
    EXPECT_EQ(part.player(), nullptr);
    EXPECT_EQ(part.name_form, 0);
    EXPECT_FALSE(empty->play(string_t("WALK"), false));
    EXPECT_FALSE(empty->play_at(string_t("WALK"), 0.0));
    EXPECT_FALSE(empty->play_repeat(string_t("WALK"), 0.0, 1));
    EXPECT_EQ(empty->motion_length(string_t("WALK")), 0.0);
    EXPECT_EQ(empty->animation_length(string_t("STAND")), 0.0);
    const float p[3] = {0, 0, 0}, s[2] = {1, 1};
    empty->pose(nullptr, p, s, 0.0, 0.0f, 0xFFFFFFFFu);
    varune::render_context_t pass;
    pass.pass = 1;
    empty->render(pass, 255, owner.params);  // draws nothing, no device needed
  }
  EXPECT_NE(dynamic_cast<model_t*>(make_part('M', string_t("none"), false, true, false, &owner).get()), nullptr);
  EXPECT_NE(dynamic_cast<articulated_t*>(make_part('A', string_t("none"), false, false, false, &owner).get()),
            nullptr);
}

TEST_F(SpritePartTest, LengthsAndTheFiveVariants) {
  auto part = Part();
  // Four frames of 250 ms. The motion length finds WALK through its variants, whereas the
  // animation length needs the exact name and so reports 0 for WALK below.
  EXPECT_DOUBLE_EQ(part->motion_length(string_t("WALK")), 1.0);
  EXPECT_DOUBLE_EQ(part->animation_length(string_t("STAND")), 1.0);
  EXPECT_EQ(part->animation_length(string_t("WALK")), 0.0);
  sprite_t& s = AsSprite(*part);
  part->facing = 0.0f;
  ASSERT_TRUE(part->play(string_t("WALK"), false));
  EXPECT_EQ(part->direction_mode, 4);
  EXPECT_EQ(part->direction, 4);
  EXPECT_FALSE(part->flip);
  EXPECT_EQ(s.player()->animationName, "WALK_04");
  EXPECT_EQ(s.player()->flags & 0x18, 0x10) << "repeat set, advance left to the part";
  // An eighth of a turn selects digit 3 mirrored, as in the rule for five variants.
  part->facing = kPi / 4;
  ASSERT_TRUE(part->play(string_t("WALK"), false));
  EXPECT_EQ(s.player()->animationName, "WALK_03");
  EXPECT_TRUE(part->flip);
  // The extra flip reverses the mirror that the facing asked for, so two flips cancel out.
  part->extra_flip = true;
  ASSERT_TRUE(part->play(string_t("WALK"), false));
  EXPECT_FALSE(part->flip);
  // No variants: the plain name.
  ASSERT_TRUE(part->play(string_t("STAND"), false));
  EXPECT_EQ(part->direction_mode, 0);
  EXPECT_EQ(s.player()->animationName, "STAND");
  // A name that resolves to nothing leaves the running motion alone.
  EXPECT_FALSE(part->play(string_t(std::string(300, 'Q')), false));
  EXPECT_FALSE(part->play_repeat(string_t("RUN"), 0.0, 2));
  EXPECT_TRUE(part->playing);
  EXPECT_EQ(s.player()->animationName, "STAND");
  // play_at stops it.
  EXPECT_FALSE(part->play_at(string_t("RUN"), 0.0));
  EXPECT_FALSE(part->playing);
}

TEST_F(SpritePartTest, CountedPlays) {
  auto part = Part();
  sprite_t& s = AsSprite(*part);
  ASSERT_TRUE(part->play_repeat(string_t("STAND"), 0.0, 1));
  EXPECT_TRUE(part->playing);
  // STAND lasts 1.0: the first 0.6 stays inside it and the second reaches 1.2, past the end of its
  // only play.
  part->advance(0.6);
  EXPECT_TRUE(part->playing);
  part->advance(0.6);
  EXPECT_FALSE(part->playing);
  EXPECT_EQ(s.player()->endCallback, nullptr);

  ASSERT_TRUE(part->play_repeat(string_t("STAND"), 2.5, 3));
  // The same sum as in the time rules: two whole plays come off 2.5, leaving 0.5 and one play. The
  // advances below then reach 0.9 and 1.1.
  EXPECT_EQ(s.remaining_plays, 1);
  EXPECT_NEAR(s.player()->totalTime, 0.5, 1e-9);
  part->advance(0.4);
  EXPECT_TRUE(part->playing);
  part->advance(0.2);
  EXPECT_FALSE(part->playing);

  ASSERT_TRUE(part->play_repeat(string_t("STAND"), 0.5, 0));
  EXPECT_FALSE(part->playing) << "the end state at once, through the once handler";
  EXPECT_EQ(s.player()->flags & 0x18, 0);

  // Three plays: two wraps keep it going, the third end stops it.
  ASSERT_TRUE(part->play_repeat(string_t("STAND"), 0.0, 3));
  // The extra 0.05 keeps every later step clear of a play's end, so rounding cannot decide whether
  // a wrap is counted. The totals are 1.05, 2.05 and 3.05.
  part->advance(1.05);
  part->advance(1.0);
  EXPECT_TRUE(part->playing);
  EXPECT_EQ(s.remaining_plays, 1);
  part->advance(1.0);
  EXPECT_FALSE(part->playing);
  // Nothing advances while not playing.
  const double t = s.player()->totalTime;
  part->advance(0.3);
  EXPECT_EQ(s.player()->totalTime, t);
}

TEST_F(SpritePartTest, TurningSwitchesTheVariantAtTheSameTime) {
  auto part = Part();
  sprite_t& s = AsSprite(*part);
  const float p[3] = {1, 2, 3}, scale[2] = {2, 3};
  part->facing = kPi / 2;
  ASSERT_TRUE(part->play_repeat(string_t("WALK"), 0.0, 5));
  part->pose(nullptr, p, scale, 0.0, std::nanf(""), 0xFF102030u);
  EXPECT_EQ(s.player()->animationName, "WALK_02");
  EXPECT_TRUE(part->flip);
  EXPECT_EQ(s.player()->flags & 0x2, 0x2);
  part->advance(0.6);
  // After 0.6 the third frame of 250 ms is showing. WALK_02 starts at 4, so that is 6; after the
  // turn WALK_00 starts at 0, so the same moment shows 2.
  EXPECT_EQ(s.player()->currentFrame, 6);
  part->facing = kPi;
  part->pose(nullptr, p, scale, 0.0, 0.5f, 0xFF102030u);
  EXPECT_EQ(s.player()->animationName, "WALK_00");
  EXPECT_EQ(s.player()->currentFrame, 2);
  EXPECT_NEAR(s.player()->totalTime, 0.6, 1e-6);
  EXPECT_FALSE(part->flip);
  EXPECT_EQ(s.player()->flags & 0x2, 0);
  // Moving the new variant to the old time must not count as the end of a play. Otherwise each
  // turn would use up one of the five.
  EXPECT_EQ(s.remaining_plays, 5) << "the end handler was not called";
  EXPECT_NE(s.player()->endCallback, nullptr) << "and is back in place";
  EXPECT_EQ(s.player()->flags & 0x40008, 0x40000) << "ground given, advance left to the part";
  EXPECT_EQ(s.player()->colour, 0xFF102030u);
  EXPECT_EQ(s.player()->x, 1.0f);
  EXPECT_EQ(s.player()->depth, 3.0f);
  EXPECT_EQ(s.player()->scaleY, 3.0f);
  // A pose brings only two scales, so the third stays at 1.
  EXPECT_EQ(s.player()->scaleZ, 1.0f);
}

TEST_F(SpritePartTest, ACloneSharesTheDataAndNeverCallsItsSource) {
  auto source = Part();
  ASSERT_TRUE(source->play_repeat(string_t("STAND"), 0.0, 2));
  source->facing = 1.0f;
  const std::size_t loaded = LoadedSpriteDataCount();
  std::unique_ptr<holder_t> clone = source->clone();
  sprite_t& c = AsSprite(*clone);
  ASSERT_NE(c.player(), nullptr);
  EXPECT_EQ(LoadedSpriteDataCount(), loaded);
  EXPECT_EQ(c.player()->data, AsSprite(*source).player()->data);
  EXPECT_NE(c.player()->serial, AsSprite(*source).player()->serial);
  // The handler belongs to the source. Copied along, it would call back into a part that may be
  // gone before the clone.
  EXPECT_EQ(c.player()->endCallback, nullptr);
  EXPECT_FALSE(clone->playing);
  EXPECT_EQ(clone->facing, 1.0f);
  // The count is copied although the clone is not playing; the next play_repeat sets it anew.
  EXPECT_EQ(c.remaining_plays, 2);
  source.reset();  // the clone plays on alone (ASan would see a call into the source)
  // With both bits set the player repeats and advances by itself. Three seconds pass several ends
  // of the 1.0 animation, which would run any handler that had been left in place.
  c.player()->flags |= 0x18;
  c.player()->Advance(3.0);
  ASSERT_TRUE(clone->play_repeat(string_t("STAND"), 0.0, 1));
  clone->advance(1.5);
  EXPECT_FALSE(clone->playing);

  std::vector<std::shared_ptr<void>> kept;
  clone->collect_resources(kept);
  ASSERT_EQ(kept.size(), 1u);
  // The pointers are collected without their type, so the reader must know that a sprite part
  // hands out an ISprite.
  EXPECT_EQ(static_cast<ISprite*>(kept[0].get())->data, c.player()->data);
}

// --- Drawing, seen on the recording device ---

struct DrawSeen {
  std::vector<int> blend_modes;  // the extended blend preset in force at each draw
};
// Runs at each draw, while the state set for it is still in force. A draw without an extended
// preset is recorded as -2, so it cannot be taken for preset 2.
void ObserveDraw(const sys::gfx::DrawObservation&, void* context) {
  std::shared_ptr<varune::graphic::raw_blend_ex_t> now;
  varune::graphic::raw_blend_ex_t::capture(&now);
  static_cast<DrawSeen*>(context)->blend_modes.push_back(now ? now->mode : -2);
}

class PartDrawTest : public rendertest::AppTest {
 protected:
  void SetUp() override {
    rendertest::AppTest::SetUp();
    SetSpriteResources(&resources);
    sys::gfx::SetDrawObserverForTest(ObserveDraw, &seen);
    SpriteCamera cam;
    D3DXMATRIX view, projection, viewport, m;
    const D3DXVECTOR3 eye(0, 2, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.7853982f, 1280.0f / 720.0f, 1.0f, 100.0f);
    D3DXMatrixIdentity(&viewport);
    // Maps the projected range -1 to 1 onto 1280 by 720 pixels; the vertical scale is negative
    // because pixel rows count downwards.
    viewport._11 = 640, viewport._22 = -360, viewport._41 = 640, viewport._42 = 360;
    D3DXMatrixMultiply(&m, &view, &projection);
    D3DXMatrixMultiply(&cam.worldToScreen, &m, &viewport);
    cam.eye[0] = 0, cam.eye[1] = 2, cam.eye[2] = -10;
    // Half the screen height divided by the tangent of half the view angle, about 869 pixels,
    // which agrees with the projection above.
    cam.focal = 360.0f / std::tan(0.7853982f / 2);
    SetFixedSpriteCamera(&cam);
  }
  void TearDown() override {
    // The camera, observer and resources are global hooks, two of them pointing into this fixture,
    // so they are cleared before its members go away.
    SetFixedSpriteCamera(nullptr);
    sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
    SetSpriteResources(nullptr);
    rendertest::AppTest::TearDown();
  }
  puppettest::ProgramFolder program;
  // A reference into the member above, which therefore has to be declared first.
  testsupport::TempDir& dir = program.dir;
  spritetest::RecordingResources resources;
  DrawSeen seen;
};

TEST_P(PartDrawTest, ASpriteInFrontDrawsItsBodyInPassFiveInsideBlendPresetTwo) {
  std::vector<std::uint8_t> bytes;
  std::string message;
  ASSERT_TRUE(sprpack::Encode(kWalker, &bytes, &message)) << message;
  dir.write("sprite/walker.spr", std::string(bytes.begin(), bytes.end()));
  puppettest::RecordingOwner owner;
  auto part = make_part('S', string_t("walker"), false, false, true, &owner);
  ASSERT_TRUE(part->play(string_t("STAND"), false));
  const float p[3] = {0, 0, 0}, s[2] = {1, 1};
  part->pose(nullptr, p, s, 0.0, std::nanf(""), 0xFFFFFFFFu);
  varune::render_context_t pass;
  pass.pass = 1;
  part->render(pass, 255, owner.params);
  EXPECT_EQ(seen.blend_modes.size(), 2u) << "the body: two passes of group 0";
  part->set_in_front(true);
  seen.blend_modes.clear();
  sys::gfx::TakeCallLog();
  part->render(pass, 255, owner.params);
  // Being in front moves the body out of pass 1 altogether, so it is not drawn twice in a frame.
  EXPECT_TRUE(seen.blend_modes.empty());
  pass.pass = 5;
  part->render(pass, 128, owner.params);
  ASSERT_EQ(seen.blend_modes.size(), 2u) << "the body twice; group 2 (blend mode 2) has no part";
  EXPECT_EQ(seen.blend_modes[0], 2);
  EXPECT_EQ(seen.blend_modes[1], 2);
  const std::vector<std::string> log = sys::gfx::TakeCallLog();
  std::string text;
  for (const std::string& line : log) text += line + "\n";
  EXPECT_NE(text.find("SetRenderState(24, 0xf7)"), std::string::npos) << text;
  EXPECT_EQ(dynamic_cast<sprite_t&>(*part).player()->flags & 1, 0) << "bit 0 only for the draw";
  // Alpha 0 draws nothing.
  seen.blend_modes.clear();
  part->render(pass, 0, owner.params);
  EXPECT_TRUE(seen.blend_modes.empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, PartDrawTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
