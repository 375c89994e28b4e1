// The motion, physics and user-data readers over writer-made documents;
// matrices, rectangles and FormatString.
#include <gtest/gtest.h>

#include <string>

#include "rig2d/framework/rig_json_readers.h"
#include "rig2d/framework/rig_support.h"
#include "tests/rig2d/rig_framework_fixture.h"
#include "sys/image.h"
#include "tests/rig2d/rig_models.h"
#include "tests/support/temp_dir.h"
#include "tools/common/rig_folder.h"

namespace VARUNE_TEST_NS {

using namespace rig2d;
using rigfolder::Json;
using rigtest::FrameworkScope;

// Feeds documents made by the rigfolder writers to the JSON readers and compares what the getters
// return; the matrix, rectangle and string helpers are checked alongside. Read owns one reader,
// which gets its text in the constructor and answers through operator->. Most tests pass a
// temporary string that is gone before the first getter runs, so a reader has to take what it
// needs while it is being built. The last test writes a whole model folder to disk and reads parts
// of it back.
template <class Reader>
struct Read {
  explicit Read(const std::string& text)
      : reader(RigNew<Reader>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {}
  // Pairs with the RigNew in the constructor, so the reader goes back the way it came.
  ~Read() { RigDelete(reader); }
  Reader* operator->() const { return reader; }
  Reader* reader;
};

// A motion with one fade time set and the other absent, at both document and curve level, so that
// the getters for existence see each case.
rigfolder::MotionDocument SampleMotion() {
  rigfolder::MotionDocument m;
  m.duration = 2.5;
  m.fps = 30;
  m.loop = true;
  m.beziers_restricted = true;
  m.fade_out = 0.75;
  // The array opens with a start point, then each segment has its kind followed by its points:
  // kind 0 goes to (1, 30) and kind 1 takes three points, the last (2.5, -30). That makes 2
  // segments and 5 points.
  m.curves.push_back({"Parameter", "ParamAngleX", {0, 0, 0, 1, 30, 1, 1.5, 30, 2, 0, 2.5, -30}, 0.25, std::nullopt});
  // A start point and one segment of kind 2 with a single point, so 1 segment and 2 points.
  m.curves.push_back({"PartOpacity", "PartArm", {0, 1, 2, 2.5, 0}, std::nullopt, std::nullopt});
  m.events.push_back({1.25, "voice_01"});
  return m;
}

TEST(RigMotionJson, GettersOverAWriterMadeDocument) {
  FrameworkScope framework;
  Read<RigMotionJson> r(SampleMotion().Write());
  EXPECT_EQ(r->GetMotionDuration(), 2.5f);
  EXPECT_TRUE(r->IsMotionLoop());
  EXPECT_TRUE(r->GetEvaluationOptionFlag(0));
  // An option the reader does not know counts as off.
  EXPECT_FALSE(r->GetEvaluationOptionFlag(1));
  EXPECT_EQ(r->GetMotionCurveCount(), 2);
  EXPECT_EQ(r->GetMotionFps(), 30.0f);
  // 2 + 1 segments and 5 + 2 points over the two curves, worked out by the writer.
  EXPECT_EQ(r->GetMotionTotalSegmentCount(), 3);
  EXPECT_EQ(r->GetMotionTotalPointCount(), 7);
  EXPECT_FALSE(r->IsExistMotionFadeInTime());
  // An absent time reads as 0, the same as a time set to 0, so IsExistMotionFadeInTime has to be
  // asked first to tell them apart.
  EXPECT_EQ(r->GetMotionFadeInTime(), 0.0f);
  EXPECT_TRUE(r->IsExistMotionFadeOutTime());
  EXPECT_EQ(r->GetMotionFadeOutTime(), 0.75f);
  EXPECT_STREQ(r->GetMotionCurveTarget(1), "PartOpacity");
  EXPECT_EQ(r->GetMotionCurveId(0), GetRigId("ParamAngleX"));
  EXPECT_TRUE(r->IsExistMotionCurveFadeInTime(0));
  EXPECT_EQ(r->GetMotionCurveFadeInTime(0), 0.25f);
  EXPECT_FALSE(r->IsExistMotionCurveFadeOutTime(0));
  EXPECT_FALSE(r->IsExistMotionCurveFadeInTime(9));  // past the end
  // Despite the name this is the length of the flat array, 12 numbers, and not the 2 segments they
  // describe.
  EXPECT_EQ(r->GetMotionCurveSegmentCount(0), 12);
  EXPECT_EQ(r->GetMotionCurveSegment(0, 4), 30.0f);
  EXPECT_EQ(r->GetEventCount(), 1);
  EXPECT_EQ(r->GetEventTime(0), 1.25f);
  EXPECT_STREQ(r->GetEventValue(0), "voice_01");
}

TEST(RigMotionJson, KindsAndKnobs) {
  FrameworkScope framework;
  rigfolder::MotionDocument m = SampleMotion();
  // The count is cut to a whole number and taken from the document as it stands: 3.9 gives 3,
  // though there are two curves.
  m.curve_count = 3.9;
  Json doc = m.ToJson();
  // Set on the Json tree, since the document's own loop field is a boolean and could not hold a
  // number.
  doc["Meta"]["Loop"] = 1;
  Read<RigMotionJson> r(doc.Dump());
  EXPECT_EQ(r->GetMotionCurveCount(), 3);
  EXPECT_FALSE(r->IsMotionLoop());  // only a boolean converts
  // One curve id in two motions is one handle.
  rigfolder::MotionDocument other;
  other.curves.push_back({"Parameter", "ParamAngleX", {0, 0}, std::nullopt, std::nullopt});
  Read<RigMotionJson> second(other.Write());
  // Handles are compared directly, so an id is the same handle whichever document it came from.
  EXPECT_EQ(second->GetMotionCurveId(0), r->GetMotionCurveId(0));
  Json bare = Json::Object();
  // A document with no "Meta" object at all: lookups below it have to fall back to defaults.
  bare["Curves"] = Json::Array();
  Read<RigMotionJson> no_meta(bare.Dump());
  EXPECT_FALSE(no_meta->IsExistMotionFadeInTime());
  EXPECT_EQ(no_meta->GetMotionDuration(), 0.0f);
}

TEST(RigPhysicsJson, GettersAndAMapForInput) {
  FrameworkScope framework;
  rigfolder::PhysicsDocument p;
  p.fps = 60;
  p.wind_x = 0.5;
  rigfolder::PhysicsSetting s;
  s.id = "Hair";
  s.inputs = {{"ParamAngleX", 60, "X", false}, {"ParamAngleZ", 40, "Angle", true}};
  s.outputs = {{"ParamHairFront", 1, 1.5, 100, "Angle", false}};
  s.vertices = {{0, 0, 1, 1, 1, 0}, {0, 3, 0.95, 0.9, 1.5, 3}};
  p.settings.push_back(s);
  Json doc = p.ToJson();
  Read<RigPhysicsJson> r(doc.Dump());
  // The test does not set gravity or the normalisation ranges; these values are the ones the
  // document starts with.
  EXPECT_EQ(r->GetGravity().Y, -1.0f);
  EXPECT_EQ(r->GetWind().X, 0.5f);
  EXPECT_EQ(r->GetFps(), 60.0f);
  EXPECT_EQ(r->GetSettingCount(), 1);
  EXPECT_EQ(r->GetTotalInputCount(), 2);
  EXPECT_EQ(r->GetTotalOutputCount(), 1);
  EXPECT_EQ(r->GetVertexCount(), 2);
  EXPECT_EQ(r->GetNormalizationPositionMinimumValue(0), -10.0f);
  EXPECT_EQ(r->GetNormalizationAngleMaximumValue(0), 10.0f);
  EXPECT_EQ(r->GetInputCount(0), 2);
  EXPECT_EQ(r->GetInputWeight(0, 1), 40.0f);
  EXPECT_TRUE(r->GetInputReflect(0, 1));
  EXPECT_STREQ(r->GetInputType(0, 1), "Angle");
  EXPECT_EQ(r->GetInputSourceId(0, 0), GetRigId("ParamAngleX"));
  EXPECT_EQ(r->GetOutputCount(0), 1);
  EXPECT_EQ(r->GetOutputVertexIndex(0, 0), 1);
  EXPECT_EQ(r->GetOutputScale(0, 0), 1.5f);
  EXPECT_EQ(r->GetOutputDestinationId(0, 0), GetRigId("ParamHairFront"));
  EXPECT_EQ(r->GetParticleCount(0), 2);
  EXPECT_EQ(r->GetParticleRadius(0, 1), 3.0f);
  EXPECT_EQ(r->GetParticlePosition(0, 1).Y, 3.0f);
  EXPECT_EQ(r->GetParticleMobility(0, 1), 0.95f);
  doc["PhysicsSettings"].items()[0]["Input"] = Json::Object();
  // The map gets a key that looks like an index, so the count of 0 below comes from its being a
  // map and not from its being empty.
  doc["PhysicsSettings"].items()[0]["Input"]["0"] = Json::Object();
  Read<RigPhysicsJson> map_input(doc.Dump());
  EXPECT_EQ(map_input->GetInputCount(0), 0);
}

TEST(RigUserDataJson, Getters) {
  FrameworkScope framework;
  rigfolder::UserDataDocument u;
  u.entries = {{"ArtMesh", "Mouth", "lip"}, {"ArtMesh", "Eye", "blink"}};
  Read<RigModelUserDataJson> r(u.Write());
  EXPECT_EQ(r->GetUserDataCount(), 2);
  EXPECT_TRUE(r->GetUserDataTargetType(1) == "ArtMesh");
  EXPECT_EQ(r->GetUserDataId(1), GetRigId("Eye"));
  EXPECT_STREQ(r->GetUserDataValue(0), "lip");
  // Past the end: a key on the error value gives the shared null value,
  // whose text says so; never a crash.
  EXPECT_STREQ(r->GetUserDataValue(5), "Error:type mismatch");
}

TEST(RigJsonReaders, DamagedDocumentsAnswerDefaults) {
  FrameworkScope framework(RigLogLevel_Error);
  // The empty place between the commas is what makes the text invalid.
  const std::string bad = "{\"Meta\": {\"Duration\": [3,,]}}";
  Read<RigMotionJson> m(bad);
  Read<RigPhysicsJson> p(bad);
  Read<RigModelUserDataJson> u(bad);
  // Taken before any getter runs: each reader reports the damage once, while it is being built.
  EXPECT_EQ(framework.log(), "[RIG][E][RigJsonHolder] Invalid Json document.\n"
                                 "[RIG][E][RigJsonHolder] Invalid Json document.\n"
                                 "[RIG][E][RigJsonHolder] Invalid Json document.\n");
  EXPECT_EQ(m->GetMotionDuration(), 0.0f);
  EXPECT_STREQ(m->GetMotionCurveTarget(0), "");
  // No handle is made for an id that cannot be read; callers get null.
  EXPECT_EQ(m->GetMotionCurveId(0), nullptr);
  EXPECT_FALSE(m->IsExistMotionFadeInTime());
  EXPECT_EQ(p->GetInputCount(0), 0);
  EXPECT_EQ(p->GetInputSourceId(0, 0), nullptr);
  EXPECT_STREQ(p->GetOutputType(0, 0), "");
  EXPECT_EQ(u->GetUserDataCount(), 0);
  EXPECT_TRUE(u->GetUserDataTargetType(0) == "");
}

TEST(RigMatrix, TransformsAndRectangles) {
  FrameworkScope framework;
  RigMatrix44 scaled;
  scaled.SetScale(2, 2);
  RigMatrix44 pre = scaled;
  pre.PreTranslate(1, 0);
  // PreTranslate acts before the scale, so the shift is scaled too: 2 * (0 + 1) = 2.
  EXPECT_EQ(pre.TransformX(0) - scaled.TransformX(0), 2.0f);
  RigMatrix44 set = scaled;
  set.SetTranslateX(1);
  // SetTranslateX writes the final offset, which the scale does not touch: 2 * 0 + 1 = 1.
  EXPECT_EQ(set.TransformX(0) - scaled.TransformX(0), 1.0f);
  RigMatrix44 m;
  // A negative scale, so that the way back has to undo a flip too: 8 becomes -0.75 * 8 + 0.3 =
  // -5.7, and (-5.7 - 0.3) / -0.75 = 8.
  m.SetScale(-0.75f, 3.0f);
  m.SetTranslateX(0.3f);
  m.SetTranslateY(-2.0f);
  for (float x : {-5.0f, 0.0f, 0.125f, 8.0f}) {
    EXPECT_FLOAT_EQ(m.InvertTransformX(m.TransformX(x)), x);
    EXPECT_FLOAT_EQ(m.InvertTransformY(m.TransformY(x)), x);
  }
  RigMatrix44 both;
  both.PreScale(2, 3);
  // Scales multiply up instead of replacing each other: 2 * 0.5 = 1 and 3 * 1 = 3.
  both.PreScale(0.5f, 1);
  EXPECT_EQ(both.GetScaleX(), 1.0f);
  EXPECT_EQ(both.GetScaleY(), 3.0f);
  float a[16], b[16];
  for (int i = 0; i < 16; ++i) {
    a[i] = static_cast<float>(i);
    b[i] = static_cast<float>(16 - i);
  }
  float out[16];
  RigMatrix44::MultiplyArrays(a, b, out);
  // The output is also an input here, so the product must be complete before anything is written
  // back. The separate result has to be made first, because this call overwrites a.
  RigMatrix44::MultiplyArrays(a, b, a);  // in place gives the same
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a[i], out[i]);
  rigRectF rect(1, 1, 2, 2);
  // Widening works on both sides: X moves left by 0.5 and the width grows by twice that, from 2 to
  // 3. A height amount of 0 leaves Y and Height alone.
  rect.Widen(0.5f, 0);
  EXPECT_EQ(rect.X, 0.5f);
  EXPECT_EQ(rect.Y, 1.0f);
  EXPECT_EQ(rect.Width, 3.0f);
  EXPECT_EQ(rect.Height, 2.0f);
  rigRectF copy;
  copy.CopyRect(rect);
  EXPECT_EQ(copy.Width, 3.0f);
  RigViewMatrix view;
  EXPECT_EQ(view.GetMaxScale(), 0.0f);
  // The fourth argument is the top. Setting the rectangle records limits and leaves the scale at
  // 1.
  view.SetScreenRect(-2, 2, -1, 1);
  EXPECT_EQ(view.GetScreenTop(), 1.0f);
  EXPECT_EQ(view.GetScaleX(), 1.0f);
}

TEST(RigFormatString, AnyLength) {
  FrameworkScope framework;
  EXPECT_TRUE(FormatString("%s-%d", "motion", 3) == "motion-3");
  // Long enough that a small fixed buffer would cut it; with the two brackets the result has 1002
  // characters.
  const std::string long_text(1000, 'q');
  const rigString formatted = FormatString("<%s>", long_text.c_str());
  EXPECT_EQ(formatted.GetLength(), 1002);
  EXPECT_TRUE(formatted == ("<" + long_text + ">").c_str());
}

TEST(RigFolderWriter, TotalsAndSegmentCounts) {
  // After the start point come one segment each of kinds 0, 1, 2 and 3. Kind 1 brings three points
  // and the others one, so 4 segments and 1 + 1 + 3 + 1 + 1 = 7 points.
  EXPECT_EQ(rigfolder::CountSegments({0, 0, 0, 1, 1, 1, 1, 1, 2, 1, 3, 1, 2, 4, 1, 3, 5, 1}),
            std::make_pair(4, 7));
  // An empty array has no start point either, so the point count is 0 and not 1.
  EXPECT_EQ(rigfolder::CountSegments({}), std::make_pair(0, 0));
  // The argument is a least size in bytes for the written text.
  const rigfolder::MotionDocument big = rigfolder::LargeMotion(100000);
  EXPECT_GE(big.Write().size(), 100000u);
}

TEST(RigFolderWriter, WritesAFolderTheReadersAccept) {
  FrameworkScope framework;
  testsupport::TempDir dir;
  rigfolder::ModelFolder folder;
  folder.name = "hero";
  folder.settings.rmd = "hero.rmd3";
  folder.settings.textures = {"hero.1024/texture_00.png"};
  folder.settings.physics = "hero.physics.json";
  folder.settings.user_data = "hero.userdata.json";
  rigfolder::MotionEntry idle;
  idle.file = "motion/idle.motion.json";
  folder.settings.motions = {{"Idle", {idle}}};
  folder.rmd = rigtest::M1();
  // The key is the same relative path that the settings list for the idle motion; the file is
  // written and read back under it.
  folder.motions["motion/idle.motion.json"] = SampleMotion();
  folder.physics = rigfolder::PhysicsDocument();
  folder.user_data = rigfolder::UserDataDocument();
  // Two pixels in one row, the second half transparent, to show that alpha survives the trip
  // through the PNG.
  folder.textures["hero.1024/texture_00.png"] = {2, 1, {0xFFFF0000u, 0x8000FF00u}};
  ASSERT_TRUE(rigfolder::WriteModelFolder(dir.path().string(), folder));
  // The settings file takes its name from folder.name.
  const std::string settings = dir.read("hero.rig.json");
  Read<RigMotionJson> motion(dir.read("motion/idle.motion.json"));
  EXPECT_EQ(motion->GetMotionCurveCount(), 2);
  EXPECT_EQ(dir.read("hero.rmd3").size(), folder.rmd.size());
  const std::string png = dir.read("hero.1024/texture_00.png");
  std::vector<std::uint32_t> pixels;
  sys::ImageInfo info{};
  ASSERT_TRUE(sys::DecodeImage(png.data(), png.size(), &pixels, &info));
  ASSERT_EQ(pixels.size(), 2u);
  // The colour comes back at full strength beside an alpha of 0x80, so it was not multiplied by
  // it.
  EXPECT_EQ(pixels[1], 0x8000FF00u);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "hero.physics.json"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "hero.userdata.json"));
  // Matches the written text itself, including the single space after the colon.
  EXPECT_NE(settings.find("\"Rmd\": \"hero.rmd3\""), std::string::npos);
}

}  // namespace VARUNE_TEST_NS
