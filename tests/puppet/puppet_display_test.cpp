// The puppet display: appearance tokens, the prepare, the depth bias and
// the pull toward the camera, sub-steps and the clone.
#include <gtest/gtest.h>

#include <cmath>

#include "puppet/events.h"
#include "tests/puppet/display_fixture.h"

namespace VARUNE_TEST_NS {

using namespace varune::puppet;
using puppettest::RecordingPart;

// Drives a whole puppet on a test stage and checks what reaches its recording part. Step moves the
// timeline and advances the part, while Prepare combines the tokens for alpha, colour, brightness
// and facing, places the puppet against the camera and poses the part. The tests own the tokens
// and the puppet only watches them, so dropping a shared pointer takes its effect away at the next
// look. Make has to run before part is used; that pointer belongs to the puppet and is valid only
// while the puppet lives.
class PuppetDisplay : public ::testing::Test {
 protected:
  PuppetDisplay() : stage(puppettest::ReadTestData("motions.txt")) {
    // Gives the recording parts their motion lengths, so it has to be filled before a puppet is
    // made.
    stage.lengths = {{"STAND", 1.0}, {"WALK", 0.5}};
  }
  void Make(const char* name = "actor") {
    puppet = puppet_t::make(stage.stage(), 'S', name, 1.0f);
    // The stage notes each part as it is made, so the last one belongs to the puppet just created.
    part = stage.parts.back();
  }
  implement_t& impl() { return *puppet->impl; }

  puppettest::Stage stage;
  std::shared_ptr<puppet_t> puppet;
  RecordingPart* part = nullptr;
};

TEST_F(PuppetDisplay, AlphaTokensMultiplyAndLeaveWithTheirHolders) {
  Make();
  std::shared_ptr<double> a = puppet->add_alpha(0.5);
  std::shared_ptr<double> b = puppet->add_alpha(0.5);
  EXPECT_EQ(impl().alpha_tokens->version, 3u);
  stage.Prepare();
  // 0.5 x 0.5 = 0.25. Dropping a token changes nothing until the next Prepare, which is why one
  // follows each reset.
  EXPECT_FLOAT_EQ(impl().alpha, 0.25f);
  a.reset();
  stage.Prepare();
  EXPECT_FLOAT_EQ(impl().alpha, 0.5f);
  b.reset();
  stage.Prepare();
  EXPECT_FLOAT_EQ(impl().alpha, 1.0f);
  EXPECT_FALSE(impl().alpha_tokens) << "the list is freed when empty";
}

TEST_F(PuppetDisplay, ColourTokensTakeTheStrongestTintAndMultiplyAlphas) {
  Make();
  std::unique_ptr<token_list_t<colour_t>> list;
  auto one = std::make_shared<colour_t>(colour_t{1.0f, 0.5f, 0.5f, 1.0f});
  auto two = std::make_shared<colour_t>(colour_t{0.5f, 1.0f, 0.5f, 0.5f});
  puppet->add_color({one, nullptr, two});
  ASSERT_TRUE(impl().color_tokens);
  // The null entry is skipped, so two tokens are stored out of three.
  EXPECT_EQ(impl().color_tokens->tokens.size(), 2u);
  // Each colour channel takes the smallest value and the alphas multiply: 1 x 0.5 = 0.5, packed as
  // 0x80. Blue tells the two rules apart, as both tokens hold 0.5 and a product would give 0x40.
  EXPECT_EQ(combine_colour(impl().color_tokens), 0x80808080u);
  auto bright = std::make_shared<colour_t>(colour_t{1.5f, -0.5f, 0.25f, 2.0f});
  list = std::make_unique<token_list_t<colour_t>>();
  list->tokens.push_back(bright);
  // The fields are red, green, blue and alpha but pack with alpha on top: 2.0 gives FF, 1.5 gives
  // FF, -0.5 gives 00 and 0.25 gives 40.
  EXPECT_EQ(combine_colour(list), 0xFFFF0040u) << "above 1 packs as 255, below 0 as 0";
  EXPECT_EQ(live_tokens(impl().color_tokens).size(), 2u);
  one.reset();
  two.reset();
  // With both tokens gone the result is opaque white, and the same call frees the list, so reading
  // a colour can change the puppet's state.
  EXPECT_EQ(combine_colour(impl().color_tokens), 0xFFFFFFFFu);
  EXPECT_FALSE(impl().color_tokens);

  puppet->add_color({});
  EXPECT_FALSE(impl().color_tokens) << "an empty list makes no list";
  auto three = std::make_shared<colour_t>();
  puppet->add_color({three});
  const std::uint32_t version = impl().color_tokens->version;
  puppet->add_color({});
  puppet->add_color({nullptr});
  // Neither an empty list nor a lone null counts as a change, so code that watches the version
  // sees none.
  EXPECT_EQ(impl().color_tokens->version, version) << "nothing added, no version step";
}

TEST_F(PuppetDisplay, PrepareRunsOnceMoreWhenTheAlphaFallsToZeroThenStops) {
  Make();
  stage.Prepare();
  EXPECT_EQ(part->poses, 1);
  EXPECT_EQ(part->last_colour, 0xFFFFFFFFu);
  std::shared_ptr<double> fade = puppet->add_alpha(0.0);
  stage.Prepare();
  // The part must be told of alpha 0 once, or it would keep the last visible colour. Later
  // prepares skip the pose while the alpha byte stays 0.
  EXPECT_EQ(part->poses, 2) << "posed once more, transparent";
  EXPECT_EQ(part->last_colour >> 24, 0u);
  stage.Prepare();
  stage.Prepare();
  EXPECT_EQ(part->poses, 2);
  EXPECT_EQ(impl().alpha_byte, 0);
  *fade = 0.5;
  stage.Prepare();
  // Writing through the shared pointer is enough to bring the puppet back: the token's value is
  // read at each Prepare, even while poses are skipped.
  EXPECT_EQ(part->poses, 3);
  EXPECT_EQ(part->last_colour >> 24, 128u) << "trunc(255 x 0.5 + 0.5)";
}

TEST_F(PuppetDisplay, BrightnessScalesTheColourButNotTheAlpha) {
  Make();
  auto tint = std::make_shared<colour_t>(colour_t{0.5f, 0.5f, 0.5f, 1.0f});
  puppet->add_color({tint});
  auto brightness = std::make_shared<float>(0.5f);
  puppet->add_brightness({brightness});
  stage.Prepare();
  // 0.5 packs as 128 and brightness 0.5 halves it to 64, or 0x40. The alpha byte stays FF.
  EXPECT_EQ(part->last_colour, 0xFF404040u) << "128 becomes 64";
  *brightness = 1.5f;
  stage.Prepare();
  // Brightness above 1 has no further effect: 1.5 leaves 0x80 as it was, where scaling would have
  // given 0xC0.
  EXPECT_EQ(part->last_colour, 0xFF808080u);
  *brightness = 0.0f;
  stage.Prepare();
  EXPECT_EQ(part->last_colour, 0xFF000000u);
}

TEST_F(PuppetDisplay, TheNewestLiveFacingTokenDecides) {
  Make();
  auto yes = std::make_shared<bool>(true);
  auto no = std::make_shared<bool>(false);
  impl().add_invert(yes);
  impl().add_invert(nullptr);
  impl().add_invert(no);
  // The stamp counts the null token too, unlike the colour list, whose version ignores nulls.
  EXPECT_EQ(impl().invert_stamp, 3u);
  EXPECT_FALSE(impl().is_inverted());
  no.reset();
  EXPECT_TRUE(impl().is_inverted());
  // The question itself trims the list: from the end it drops the expired second token and the
  // null one, then stops at the first that is alive.
  EXPECT_EQ(impl().invert_tokens.size(), 1u) << "expired tokens at the end leave";
  stage.Prepare();
  EXPECT_TRUE(impl().render_params().inverted_colours);
  yes.reset();
  // Without a live token the puppet isn't inverted.
  EXPECT_FALSE(impl().is_inverted());
}

TEST_F(PuppetDisplay, SetBiasMakesAndDropsTheParameterRecord) {
  Make();
  // NaN means no value given. As the first argument it leaves the default bias at 1, so only the
  // depth bias changes.
  impl().set_bias(std::nanf(""), 2.0f);
  EXPECT_FLOAT_EQ(impl().default_bias, 1.0f);
  // set_bias only stores the numbers; the record appears or goes at the next Prepare.
  EXPECT_FALSE(impl().has_param());
  stage.Prepare();
  ASSERT_TRUE(impl().has_param());
  float at[3], scale[2];
  EXPECT_TRUE(impl().get_param(at, scale));
  impl().set_bias(0.5f, std::nanf(""));
  EXPECT_FLOAT_EQ(impl().default_bias, 0.5f);
  // With NaN as the second argument the depth bias takes the default, 0.5. The two are then equal
  // and the record isn't needed, whereas 2 against 1 called for one.
  EXPECT_FLOAT_EQ(impl().depth_bias, 0.5f);
  stage.Prepare();
  EXPECT_FALSE(impl().has_param());
}

TEST_F(PuppetDisplay, TheDepthBiasPullsThePuppetTowardTheCameraButNotNearerThanFiveUnits) {
  // Puts the camera at depth 0, so a puppet's z is also its distance in the sums below.
  puppettest::Stage::ResetCamera(0.0f);
  Make();
  impl().position[2] = 3.0f;
  stage.Prepare();
  EXPECT_FLOAT_EQ(part->position[2], 3.0f) << "max(min(3, 5), 3 - 1) = 3: not moved";
  EXPECT_FLOAT_EQ(part->scale[0], 1.0f);
  impl().position[2] = 20.0f;
  stage.Prepare();
  // max(min(20, 5), 20 - 1) = 19.
  EXPECT_FLOAT_EQ(part->position[2], 19.0f);
  // The scale shrinks by the same ratio, 19 / 20 = 0.95, so the puppet looks as large as before
  // the pull.
  EXPECT_FLOAT_EQ(part->scale[0], 0.95f);
  EXPECT_FLOAT_EQ(part->scale[1], 0.95f);
  EXPECT_FLOAT_EQ(impl().world_position[2], 20.0f) << "the world position itself stays";
  // The camera is shared by all stages, so it is put back for later tests. The checks above are
  // EXPECTs, which don't return early and skip this line.
  puppettest::Stage::ResetCamera();
}

TEST_F(PuppetDisplay, TheRenderOrderCounterMovesOnlyWhenTheDepthChanges) {
  Make();
  // The counter is shared by all containers, so the test compares it with an earlier reading, not
  // with a fixed number.
  std::uint32_t& counter = varune::render::container_t::change_counter();
  impl().position[2] = 7.0f;
  stage.Prepare();
  EXPECT_FLOAT_EQ(impl().depth, 7.0f);
  const std::uint32_t before = counter;
  stage.Prepare();
  stage.Prepare();
  EXPECT_EQ(counter, before);
  impl().position[2] = 8.0f;
  stage.Prepare();
  EXPECT_EQ(counter, before + 1);
}

TEST_F(PuppetDisplay, ModelPartsAdvanceInStepsOfAtMostTwoHundredths) {
  Make();
  part->fine = true;
  part->steps.clear();
  stage.Step(0.05);
  // 0.05 / 0.02 is 2.5, rounded up to 3 equal steps of about 0.0167 s, not two full steps and a
  // rest.
  ASSERT_EQ(part->steps.size(), 3u);
  for (double s : part->steps) EXPECT_DOUBLE_EQ(s, 0.05 / 3);
  part->steps.clear();
  stage.Step(0.015);
  EXPECT_EQ(part->steps, std::vector<double>{0.015});
  part->fine = false;
  part->steps.clear();
  stage.Step(0.05);
  // A part that doesn't ask for fine steps gets the whole time at once.
  EXPECT_EQ(part->steps, std::vector<double>{0.05});
  stage.Step(0.05, false);
  EXPECT_EQ(part->steps.size(), 1u) << "a step without the running flag does nothing";
}

TEST_F(PuppetDisplay, TheHandleAdvancesThePartOnlyAndSetsTheRenderCallback) {
  Make();
  part->Take();
  puppet->advance(0.5);
  EXPECT_EQ(part->steps, std::vector<double>{0.5});
  // The handle's advance also poses the part once, though no Prepare has run.
  EXPECT_EQ(part->poses, 1);
  // The smallest double above zero is the value the timeline starts with, so finding it here shows
  // that 0.5 s went to the part alone.
  EXPECT_DOUBLE_EQ(impl().running->elapsed, std::nextafter(0.0, 1.0)) << "the timeline does not move";
  EXPECT_FALSE(impl().has_render_callback());
  puppet->set_render_callback([](const render_callback_param_t&) { return true; });
  EXPECT_TRUE(impl().has_render_callback());
  EXPECT_TRUE(impl().render_callback(render_callback_param_t{}));
}

TEST_F(PuppetDisplay, ACloneSharesRequestsAndHasItsOwnShadow) {
  Make();
  const float offset[3] = {0.5f, 0.0f, 0.25f};
  impl().set_shadow(offset, 2.0f, 80.0f);
  ASSERT_TRUE(impl().shadow);
  request_token_t walk = puppet->request("WALK", 5, true);
  // Empties the part's record, so that the check after the Step sees only what follows.
  part->Take();

  std::shared_ptr<implement_t> bare = impl().clone();
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->owner, nullptr) << "implement_t::clone alone has no owner";
  EXPECT_EQ(bare.use_count(), 1) << "and registers nothing";
  bare.reset();

  std::shared_ptr<puppet_t> copy = puppet->clone();
  ASSERT_TRUE(copy);
  implement_t& c = *copy->impl;
  RecordingPart* copy_part = dynamic_cast<RecordingPart*>(c.holder.get());
  ASSERT_NE(copy_part, nullptr);
  EXPECT_EQ(c.owner, copy.get());
  EXPECT_FALSE(c.has_event_callback());
  EXPECT_FALSE(c.has_render_callback());
  ASSERT_TRUE(c.shadow);
  // A separate object with equal values: changing one puppet's shadow can't alter the other's.
  EXPECT_NE(c.shadow, impl().shadow);
  EXPECT_FLOAT_EQ(c.shadow->offset[0], 0.5f);
  EXPECT_FLOAT_EQ(c.shadow->offset[2], 0.25f);
  EXPECT_FLOAT_EQ(c.shadow->size, 2.0f);
  EXPECT_FLOAT_EQ(c.shadow->opacity, 80.0f);
  // Both puppets refer to the same token weakly, so walk remains its only owner.
  EXPECT_EQ(c.current.lock(), walk) << "the request held by the source's owner drives the copy";
  EXPECT_EQ(copy_part->Take(), "play WALK random");
  EXPECT_EQ(stage.advance_list.size(), 2u);
  EXPECT_EQ(stage.render_list.size(), 2u);

  walk.reset();
  stage.Step(0.1);
  // STAND returns only at the Step: dropping the token starts nothing by itself.
  EXPECT_EQ(part->Take(), "play STAND random");
  EXPECT_EQ(copy_part->Take(), "play STAND random") << "dropping the token removed it from both";
}

TEST_F(PuppetDisplay, APuppetLeavesItsListsWhenItsHandleGoes) {
  Make();
  auto unregistered = puppet_t::make(stage.stage(), 'S', "actor", 1.0f, false, true);
  // The one entry in each list is the puppet from Make; the second puppet, made with the extra
  // arguments, joined neither.
  EXPECT_EQ(stage.advance_list.size(), 1u);
  EXPECT_EQ(stage.render_list.size(), 1u);
  puppet.reset();
  // The lists are counted after a Step and a Prepare, so entries may stay until the lists are next
  // walked.
  stage.Step(0.1);
  stage.Prepare();
  EXPECT_EQ(stage.advance_list.size(), 0u);
  EXPECT_EQ(stage.render_list.size(), 0u);
}

TEST_F(PuppetDisplay, SmokeEventsTakeTheBaseScaleAndTheHorizontalFactorOnceEach) {
  // The prepare keeps the drawn scale (base x factor); the smoke takes the
  // two factors themselves: 0.5 x 1.5 x 2, not 0.5 x 3 x 2.
  stage.points = {{"head", D3DXVECTOR3(1.0f, 2.0f, 3.0f)}};
  // Made directly because Make fixes the last argument at 1, and the test needs a base scale of 2.
  puppet = puppet_t::make(stage.stage(), 'S', "actor", 2.0f);
  // Must exist before the event fires, since its constructor puts the recording port in place.
  puppettest::RecordingEffects effects;
  impl().scale_h = 1.5f;
  stage.Prepare();
  ASSERT_FLOAT_EQ(impl().scale_x, 3.0f);
  smoke_t(2, 0.5f, false).fire(impl().owner_value(), impl());
  EXPECT_EQ(effects.calls, (std::vector<std::string>{
                               "dust_puff (1.000, 2.000, 3.000) size 1.500 colour 00000000 0.000 0.000 "
                               "elapsed 0.00 group 1",
                           }));
}

}  // namespace VARUNE_TEST_NS
