// Model settings: the standard queries, the program's own keys, absent and
// mistyped values, a document that does not parse; breathing and blinking.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rig2d/framework/model_setting.h"
#include "rig2d/framework/rig_effects.h"
#include "rig2d/framework/rig_model.h"
#include "rig2d/framework/rig_rmd.h"
#include "tests/rig2d/rig_framework_fixture.h"
#include "tests/rig2d/rig_models.h"
#include "tools/common/rig_folder.h"

namespace VARUNE_TEST_NS {

using namespace rig2d;
using rigfolder::Json;
using rigtest::FrameworkScope;

// Checks that a model settings document gives the right answers through typed queries, and that
// blinking and breathing move a model's parameters by amounts worked out by hand. Sample fills a
// complete document; the tests turn it into text, sometimes after editing its JSON tree, and
// Settings builds the query object from that text. The two tests that drive an effect on a model
// build the model file in memory, then step time through UpdateParameters and compare states and
// values. Settings returns its object with a deleter, because what RigNew made has to go back
// through RigDelete.
std::unique_ptr<ModelSettingJsonEx, void (*)(ModelSettingJsonEx*)> Settings(const std::string& text) {
  // Callers pass temporary texts that are gone before the queries run, so the object must not go
  // on pointing into these bytes. The lambda captures nothing and so converts to the function
  // pointer in the return type.
  return {RigNew<ModelSettingJsonEx>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
          [](ModelSettingJsonEx* s) { RigDelete(s); }};
}

rigfolder::ModelSettings Sample() {
  rigfolder::ModelSettings s;
  s.rmd = "hero.rmd3";
  s.textures = {"hero.2048/texture_00.png", "hero.2048/texture_01.png"};
  s.physics = "hero.physics.json";
  s.pose = "hero.pose.json";
  s.display_info = "hero.cdi.json";
  s.user_data = "hero.userdata.json";
  // The three inner lists are lip ids, weights and timers, read back by the GetExpressionLip
  // queries; the 2 comes back under "PartsNo".
  s.expressions = {{"smile", "exp/smile.exp.json", 2, {{"ParamMouthOpenY"}, {0.8}, {0.25}}}};
  rigfolder::MotionEntry idle;
  idle.file = "motion/idle.motion.json";
  idle.sound = "voice/idle.ogg";
  idle.fade_in = 0.5;
  idle.fade_out = 0.25;
  // Fractional on purpose of the reading: the jump index query returns an int and must give 2.
  idle.jump_index = 2.9;
  idle.end_delay = 1.5;
  idle.memo = "loop";
  // Only ids are filled in; a later test adds weights and timers to the tree itself.
  idle.lip = {{"ParamMouthOpenY", "ParamMouthForm"}, {}, {}};
  // With nothing but a file name, this motion shows the default of each optional value.
  rigfolder::MotionEntry plain;
  plain.file = "motion/plain.motion.json";
  s.motions = {{"Idle", {idle, plain}}, {"Tap", {plain}}};
  s.eye_blink_ids = {"ParamEyeLOpen", "ParamEyeROpen"};
  s.lip_sync_ids = {"ParamMouthOpenY"};
  s.layout = {{"center_x", 0.25}, {"width", 2}};
  s.hit_areas = {{"HitAreaHead", "Head", 0.1, 0.2, 1.5, 2}};
  return s;
}

TEST(RigModelSetting, StandardQueries) {
  FrameworkScope framework;
  auto s = Settings(Sample().Write());
  EXPECT_STREQ(s->GetRmdFileName(), "hero.rmd3");
  EXPECT_EQ(s->GetTextureCount(), 2);
  EXPECT_STREQ(s->GetTextureFileName(1), "hero.2048/texture_01.png");
  EXPECT_STREQ(s->GetTextureDirectory(), "hero.2048");
  EXPECT_STREQ(s->GetPhysicsFileName(), "hero.physics.json");
  EXPECT_STREQ(s->GetPoseFileName(), "hero.pose.json");
  EXPECT_STREQ(s->GetDisplayInfoFileName(), "hero.cdi.json");
  EXPECT_STREQ(s->GetUserDataFileName(), "hero.userdata.json");
  EXPECT_EQ(s->GetHitAreaCount(), 1);
  // Ids are compared as handles, so the same name must always lead to the same handle.
  EXPECT_EQ(s->GetHitAreaId(0), GetRigId("HitAreaHead"));
  EXPECT_STREQ(s->GetHitAreaName(0), "Head");
  EXPECT_EQ(s->GetExpressionCount(), 1);
  EXPECT_STREQ(s->GetExpressionName(0), "smile");
  EXPECT_STREQ(s->GetExpressionFileName(0), "exp/smile.exp.json");
  ASSERT_EQ(s->GetMotionGroupCount(), 2);
  EXPECT_STREQ(s->GetMotionGroupName(0), "Idle");
  EXPECT_STREQ(s->GetMotionGroupName(1), "Tap");
  EXPECT_EQ(s->GetMotionCount("Idle"), 2);
  EXPECT_EQ(s->GetMotionCount("Missing"), 0);
  EXPECT_STREQ(s->GetMotionFileName("Idle", 0), "motion/idle.motion.json");
  // An unknown group gives an empty text rather than null, and a motion count of 0.
  EXPECT_STREQ(s->GetMotionFileName("Missing", 0), "");
  EXPECT_STREQ(s->GetMotionSoundFileName("Idle", 0), "voice/idle.ogg");
  EXPECT_EQ(s->GetMotionFadeInTime("Idle", 0), 0.5f);
  EXPECT_EQ(s->GetMotionFadeOutTime("Idle", 0), 0.25f);
  rigMap<rigString, float> layout;
  ASSERT_TRUE(s->GetLayoutMap(layout));
  ASSERT_EQ(layout.GetSize(), 2);
  EXPECT_EQ(layout[rigString("center_x")], 0.25f);
  EXPECT_EQ(layout[rigString("width")], 2.0f);
  EXPECT_TRUE(s->HasEyeBlinkGroup());
  ASSERT_EQ(s->GetEyeBlinkParameterCount(), 2);
  EXPECT_EQ(s->GetEyeBlinkParameterId(1), GetRigId("ParamEyeROpen"));
  ASSERT_EQ(s->GetLipSyncParameterCount(), 1);
  EXPECT_EQ(s->GetLipSyncParameterId(0), GetRigId("ParamMouthOpenY"));
  // The node table's order is what the model layer reads by index.
  ASSERT_EQ(s->GetNodes().GetSize(), 10);
  EXPECT_TRUE(s->GetNode(ModelSettingJsonEx::kMotions)->IsMap());
  EXPECT_TRUE(s->GetNode(ModelSettingJsonEx::kExpressions)->IsArray());
  EXPECT_EQ((*s->GetNode(ModelSettingJsonEx::kHitAreas))[0]["ScaleX"].ToFloat(), 1.5f);
  EXPECT_EQ((*s->GetNode(ModelSettingJsonEx::kExpressions))[0]["PartsNo"].ToInt(), 2);
  EXPECT_STREQ((*s->GetNode(ModelSettingJsonEx::kMotions))["Idle"][0]["Memo"].GetRawString(), "loop");
}

TEST(RigModelSetting, ProgramKeysAndAbsentValues) {
  FrameworkScope framework;
  Json doc = Sample().ToJson();
  // A reference into the tree, so the edits below change doc itself before it is dumped.
  Json& idle = doc["FileReferences"]["Motions"]["Idle"].items()[0];
  // Three weights against two lip ids: the count returned follows this array. The text in the
  // middle is kept as an entry and reads as the default weight 1, so later weights do not move up.
  idle["LipWeight"] = Json::Array({0.5, "x", 2});
  idle["LipTimer"] = Json::Array({"x"});
  Json& plain = doc["FileReferences"]["Motions"]["Idle"].items()[1];
  plain["FadeOutTime"] = "soon";
  auto s = Settings(doc.Dump());
  EXPECT_EQ(s->GetMotionJumpIndex("Idle", 0), 2);
  EXPECT_EQ(s->GetMotionJumpIndex("Idle", 1), -1);
  EXPECT_EQ(s->GetMotionEndDelay("Idle", 0), 1.5f);
  EXPECT_EQ(s->GetMotionEndDelay("Idle", 1), 0.0f);
  // An absent fade time gives -1, but one that is present with the wrong type gives 0, as the
  // fade-out below shows.
  EXPECT_EQ(s->GetMotionFadeInTime("Idle", 1), -1.0f);
  EXPECT_EQ(s->GetMotionFadeOutTime("Idle", 1), 0.0f);  // a text gives the default
  rigVector<float> weights, timers;
  ASSERT_EQ(s->GetMotionLipWeights("Idle", 0, weights), 3);
  EXPECT_EQ(weights[0], 0.5f);
  EXPECT_EQ(weights[1], 1.0f);
  EXPECT_EQ(weights[2], 2.0f);
  ASSERT_EQ(s->GetMotionLipTimers("Idle", 0, timers), 1);
  EXPECT_EQ(timers[0], -1.0f);
  // The vector still holds the entry from the call before; a motion without timers must clear it,
  // or old values would leak into this one.
  EXPECT_EQ(s->GetMotionLipTimers("Idle", 1, timers), 0);
  EXPECT_EQ(timers.GetCapacity(), 0);  // emptied and released
  rigVector<RigIdHandle> ids;
  ASSERT_EQ(s->GetMotionLipIds("Idle", 0, ids), 2);
  EXPECT_EQ(ids[1], GetRigId("ParamMouthForm"));
  // Reuses the vector that held two ids, so the call has to replace its content and not append.
  ASSERT_EQ(s->GetExpressionLipIds(0, ids), 1);
  ASSERT_EQ(s->GetExpressionLipWeights(0, weights), 1);
  EXPECT_EQ(weights[0], 0.8f);
  ASSERT_EQ(s->GetExpressionLipTimers(0, timers), 1);
  EXPECT_EQ(timers[0], 0.25f);
  // There is only one expression, so index 3 is out of range and gives an empty result.
  EXPECT_EQ(s->GetExpressionLipIds(3, ids), 0);
}

TEST(RigModelSetting, GroupsLayoutAndTextureDirectory) {
  FrameworkScope framework;
  Json doc = Sample().ToJson();
  // A second "EyeBlink" group and a lower-case one: the first counts.
  Json extra = Json::Object();
  extra["Name"] = "EyeBlink";
  extra["Ids"] = Json::Texts({"ParamOther"});
  doc["Groups"].Push(extra);
  Json lower = Json::Object();
  lower["Name"] = "eyeblink";
  lower["Ids"] = Json::Texts({"A", "B", "C"});
  // The lower-case group goes first and has three ids, so a match that ignored case would return 3
  // instead of the expected 2.
  Json groups = Json::Array({lower});
  for (Json& g : doc["Groups"].items()) groups.Push(g);
  doc["Groups"] = groups;
  // "Layout" at the top level is not read.
  doc["Layout"] = doc["FileReferences"]["Layout"];
  // Erased only after the copy above, so the layout exists at the top level alone.
  doc["FileReferences"].Erase("Layout");
  doc["FileReferences"]["Textures"] = Json::Texts({"a/b/c/d.png"});
  auto s = Settings(doc.Dump());
  EXPECT_EQ(s->GetEyeBlinkParameterCount(), 2);
  EXPECT_EQ(s->GetEyeBlinkParameterId(0), GetRigId("ParamEyeLOpen"));
  rigMap<rigString, float> layout;
  EXPECT_FALSE(s->GetLayoutMap(layout));
  EXPECT_STREQ(s->GetTextureDirectory(), "a/b/c");
  // The directory is what stands before the last slash: "x/y/" keeps "x/y", while a name with no
  // slash, or only a leading one, gives an empty text.
  const struct {
    const char* name;
    const char* directory;
  } cases[] = {{"a.png", ""}, {"a/b.png", "a"}, {"x/y/", "x/y"}, {"/t.png", ""}};
  for (const auto& c : cases) {
    doc["FileReferences"]["Textures"] = Json::Texts({c.name});
    // The temporary settings object lives until the comparison is done, so the text it returns is
    // still valid there.
    EXPECT_STREQ(Settings(doc.Dump())->GetTextureDirectory(), c.directory) << c.name;
  }
  doc["Groups"] = Json::Array({lower});
  auto none = Settings(doc.Dump());
  EXPECT_FALSE(none->HasEyeBlinkGroup());
  EXPECT_EQ(none->GetEyeBlinkParameterCount(), 0);
  // With no matching group, even index 0 is out of range and gives a null handle.
  EXPECT_EQ(none->GetEyeBlinkParameterId(0), nullptr);
}

TEST(RigModelSetting, DocumentThatDoesNotParse) {
  FrameworkScope framework(RigLogLevel_Warning);
  auto s = Settings("{\"FileReferences\": {\"Rmd\": \"x\", \"Textures\": [1,,2]}}");
  // At warning level the parser's own information line is filtered out, which leaves the holder's
  // error as the whole log.
  EXPECT_EQ(framework.log(), "[RIG][E][RigJsonHolder] Invalid Json document.\n");
  // "Rmd" stands before the faulty comma and is well formed, yet it reads as empty: nothing from a
  // broken document is kept.
  EXPECT_STREQ(s->GetRmdFileName(), "");
  EXPECT_EQ(s->GetTextureCount(), 0);
  EXPECT_STREQ(s->GetTextureDirectory(), "");
  EXPECT_STREQ(s->GetTextureFileName(0), "");
  EXPECT_EQ(s->GetHitAreaCount(), 0);
  EXPECT_EQ(s->GetHitAreaId(0), nullptr);
  EXPECT_EQ(s->GetExpressionCount(), 0);
  EXPECT_EQ(s->GetMotionGroupCount(), 0);
  // Unlike the file names, a missing group name is null, so callers must check it before using it
  // as text.
  EXPECT_EQ(s->GetMotionGroupName(0), nullptr);
  EXPECT_EQ(s->GetMotionCount("Idle"), 0);
  EXPECT_STREQ(s->GetMotionFileName("Idle", 0), "");
  EXPECT_EQ(s->GetMotionFadeInTime("Idle", 0), -1.0f);
  EXPECT_EQ(s->GetMotionFadeOutTime("Idle", 0), -1.0f);
  EXPECT_STREQ(s->GetUserDataFileName(), "");
  rigMap<rigString, float> layout;
  EXPECT_FALSE(s->GetLayoutMap(layout));
  EXPECT_EQ(s->GetEyeBlinkParameterCount(), 0);
  EXPECT_EQ(s->GetLipSyncParameterId(0), nullptr);
  EXPECT_EQ(s->GetMotionJumpIndex("Idle", 0), -1);
  EXPECT_EQ(s->GetMotionEndDelay("Idle", 0), 0.0f);
  rigVector<float> weights;
  EXPECT_EQ(s->GetMotionLipWeights("Idle", 0, weights), 0);
  // The table is empty here instead of holding ten null entries, so its fixed indices are only
  // usable after a successful parse.
  EXPECT_EQ(s->GetNodes().GetSize(), 0);
}

// A model of five parameters for the effects: ParamAngleX/Y/Z, ParamBodyAngleX
// and ParamBreath are not in it; "ParamEyeLOpen" 0..1 is.
rmd3builder::Builder EyeModel() {
  rmd3builder::Builder b = rigtest::M1Builder();
  const int eye = b.AddParameter({"ParamEyeLOpen", 0, 1, 1});
  b.AddBindingSet({b.AddBinding(eye, {0, 1})});
  return b;
}

// Owns a model file and one model made from it. The destructor gives the model back first, since
// that goes through the file object, and then frees the file. If the file is refused both pointers
// stay null, which the tests check before use.
struct LoadedModel {
  RigRmd* rmd = nullptr;
  RigModel* model = nullptr;
  explicit LoadedModel(const rigtest::Bytes& bytes) {
    rmd = RigRmd::Create(bytes.data(), bytes.size(), true);
    if (rmd) model = rmd->CreateModel();
  }
  ~LoadedModel() {
    if (rmd) rmd->DeleteModel(model);
    RigRmd::Delete(rmd);
  }
};

// Global because the blink effect takes its random source as a plain function pointer, which
// cannot carry a value of its own.
double g_draw = 0.5;
double FixedDraw() { return g_draw; }

TEST(RigEffects, EyeBlinkPhases) {
  FrameworkScope framework;
  LoadedModel loaded(EyeModel().Build());
  ASSERT_NE(loaded.model, nullptr);
  RigModel& model = *loaded.model;
  rigfolder::ModelSettings doc;
  doc.eye_blink_ids = {"ParamEyeLOpen"};
  auto s = Settings(doc.Write());
  EyeBlinkEx blink(s.get());
  ASSERT_EQ(blink.GetParameterIds().GetSize(), 1);
  // Has to be set before the first update, since that update already draws the waiting time.
  blink.SetRandomSource(&FixedDraw);
  RigIdHandle eye = GetRigId("ParamEyeLOpen");
  model.SetParameterValue(eye, 0.5f);
  // The captured 0.5 becomes the fully open value, so the phases below scale 0.5 rather than the
  // parameter's maximum of 1.
  blink.CaptureParameterValues(&model);
  ASSERT_EQ(blink.GetSavedValues().GetSize(), 1);
  EXPECT_EQ(blink.GetSavedValues()[0], 0.5f);
  // Initial: the gap is drawn, (2 * 4 - 1) * r = 3.5 s.
  g_draw = 0.5;
  blink.UpdateParameters(&model, 0.0f);
  EXPECT_EQ(blink.GetState(), EyeBlinkEx::kWaiting);
  EXPECT_FLOAT_EQ(blink.GetNextBlinkTime(), 3.5f);
  EXPECT_FLOAT_EQ(model.GetParameterValue(eye), 0.5f);
  // Time now equals the blink time of 3.5 exactly; the change needs a later time, which the next
  // step of 0.01 supplies.
  blink.UpdateParameters(&model, 3.5f);  // not strictly later yet
  EXPECT_EQ(blink.GetState(), EyeBlinkEx::kWaiting);
  blink.UpdateParameters(&model, 0.01f);
  EXPECT_EQ(blink.GetState(), EyeBlinkEx::kClosing);
  blink.UpdateParameters(&model, 0.05f);  // half closed
  // Closing takes 0.1 s, so 0.05 s leaves half of the captured 0.5, which is 0.25. A tolerance is
  // used because the time is a sum of float steps.
  EXPECT_NEAR(model.GetParameterValue(eye), 0.25f, 1e-4);
  blink.UpdateParameters(&model, 0.06f);
  EXPECT_EQ(blink.GetState(), EyeBlinkEx::kClosed);
  EXPECT_NEAR(model.GetParameterValue(eye), 0.0f, 1e-4);
  blink.UpdateParameters(&model, 0.03f);
  EXPECT_EQ(blink.GetState(), EyeBlinkEx::kClosed);
  EXPECT_EQ(model.GetParameterValue(eye), 0.0f);
  // Now 0.06 s into the closed phase; at 0.03 s it was still closed, so the hold ends between the
  // two.
  blink.UpdateParameters(&model, 0.03f);
  EXPECT_EQ(blink.GetState(), EyeBlinkEx::kOpening);
  blink.UpdateParameters(&model, 0.075f);  // half open
  // Opening lasts 0.15 s, so 0.075 s brings back half of 0.5.
  EXPECT_NEAR(model.GetParameterValue(eye), 0.25f, 1e-3);
  // Changed before the update that ends the opening, because the next gap is drawn there: (2 * 4 -
  // 1) * 1 = 7 s.
  g_draw = 1.0;
  const float before = blink.GetUserTime();
  blink.UpdateParameters(&model, 0.1f);
  EXPECT_EQ(blink.GetState(), EyeBlinkEx::kWaiting);
  EXPECT_FLOAT_EQ(model.GetParameterValue(eye), 0.5f);
  // The next blink time is a point on the effect's own clock, so the current time is subtracted to
  // get the gap.
  EXPECT_NEAR(blink.GetNextBlinkTime() - (before + 0.1f), 7.0f, 1e-4);  // the longest gap
  // Disabled: nothing moves.
  blink.SetEnabled(false);
  model.SetParameterValue(eye, 0.9f);
  // Ten seconds is beyond the 7 s gap, so an enabled blink would have begun to close the eye.
  blink.UpdateParameters(&model, 10.0f);
  EXPECT_FLOAT_EQ(model.GetParameterValue(eye), 0.9f);
}

TEST(RigEffects, DefaultBlinkDrawStaysInTheUnitRange) {
  // Both ends are allowed; a draw of 1 simply gives the longest gap.
  for (int i = 0; i < 1000; ++i) {
    const double r = EyeBlinkEx::DefaultRandom();
    ASSERT_GE(r, 0.0);
    ASSERT_LE(r, 1.0);
  }
}

rigVector<BreathEx::BreathParameterData> BreathTable() {
  rigVector<BreathEx::BreathParameterData> t;
  t.PushBack({GetRigId("ParamAngleX"), 0, 15, 6.5345f, 0.5f});
  t.PushBack({GetRigId("ParamAngleY"), 0, 8, 3.5345f, 0.5f});
  t.PushBack({GetRigId("ParamAngleZ"), 0, 10, 5.5345f, 0.5f});
  t.PushBack({GetRigId("ParamBodyAngleX"), 0, 4, 15.5345f, 0.5f});
  t.PushBack({GetRigId("ParamBreath"), 0.5f, 0.5f, 3.2345f, 0.5f});
  return t;
}

// The expected sway before weighting: a sine with the given period, scaled by peak and shifted by
// offset. For ParamBreath at 1 s the phase is 6.28318 / 3.2345 = 1.9426, its sine 0.9317, and the
// result 0.9658; times the weight 0.4 that gives about 0.386.
float Wave(float time, float cycle, float peak, float offset) {
  const float phase = time * 2.0f * 3.14159f;
  return static_cast<float>(std::sin(static_cast<double>(phase / cycle))) * peak + offset;
}

TEST(RigEffects, BreathFadeAndSway) {
  FrameworkScope framework;
  LoadedModel loaded(EyeModel().Build());
  ASSERT_NE(loaded.model, nullptr);
  RigModel& model = *loaded.model;
  // Faded in over one second with scale 0.8: ParamBreath's weight reaches
  // 0.4 and stays there. The breath and angle ids are extra parameters.
  BreathEx breath;
  breath.SetParameters(BreathTable());
  breath.SetFadeParameter(GetRigId("ParamBreath"));
  breath.SetFadeActive(true);
  breath.SetWeightScale(0.8f);
  breath.SetFadeDuration(1.0f);
  RigIdHandle id = GetRigId("ParamBreath");
  // One step of a full second completes the fade, so the weight is already 0.5 * 0.8 = 0.4.
  breath.UpdateParameters(&model, 1.0f);
  EXPECT_NEAR(model.GetParameterValue(id), Wave(1.0f, 3.2345f, 0.5f, 0.5f) * 0.4f, 1e-5);
  // Back to zero, so that the next expected value is again the wave times the weight alone.
  model.SetParameterValue(id, 0.0f);
  breath.UpdateParameters(&model, 0.5f);
  // The fade clock stops at its duration although 1.5 s have passed; the wave below does run on to
  // 1.5.
  EXPECT_EQ(breath.GetFadeElapsed(), 1.0f);
  EXPECT_NEAR(model.GetParameterValue(id), Wave(1.5f, 3.2345f, 0.5f, 0.5f) * 0.4f, 1e-5);

  // SetFadeActive is not called here, so the fade parameter is left untouched while the other rows
  // sway at their full weight times the scale.
  BreathEx off;
  off.SetParameters(BreathTable());
  off.SetFadeParameter(id);
  off.SetWeightScale(0.8f);
  model.SetParameterValue(id, 0.125f);
  RigIdHandle angle = GetRigId("ParamAngleX");
  // The first effect ran the same table over this model, so the angle is cleared before it is
  // measured again.
  model.SetParameterValue(angle, 0.0f);
  off.UpdateParameters(&model, 0.7f);
  EXPECT_EQ(model.GetParameterValue(id), 0.125f);
  EXPECT_NEAR(model.GetParameterValue(angle), Wave(0.7f, 6.5345f, 15, 0) * 0.5f * 0.8f, 1e-4);
}

}  // namespace VARUNE_TEST_NS
