// rigtrace over a writer-made folder: model M2 with two arm parts playing a
// motion with physics, a pose and an expression; the trace is a reviewed golden and
// the same on every run.
#include <gtest/gtest.h>

#include <string>

#include "tests/rig2d/rig_framework_fixture.h"
#include "tests/rig2d/rig_models.h"
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/golden_image.h"
#include "tests/support/temp_dir.h"
#include "tools/common/rig_folder.h"
#include "tools/common/rig_demo_character.h"
#include "tools/common/rigtrace.h"
#include "tools/common/rigview.h"
#include "sys/image.h"

namespace VARUNE_TEST_NS {

// Compares with tests/data/rig2d/golden/<name>.txt (rewritten instead with
// VARUNE_REFRESH_FIXTURES=1).
::testing::AssertionResult MatchesTraceGolden(const std::string& name, const std::string& actual) {
  const std::filesystem::path path =
      testsupport::source_path("") / "data" / "rig2d" / "golden" / (name + ".txt");
  // A refresh run writes the golden and succeeds without comparing, so it passes whatever the
  // trace holds. The new file has to be read by a person before it counts as expected output.
  if (testsupport::RefreshFixtures()) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << actual;
    return ::testing::AssertionSuccess();
  }
  // Binary mode here and in the writer above keeps line ends as they are on every platform.
  std::ifstream in(path, std::ios::binary);
  if (!in) return ::testing::AssertionFailure() << "no golden " << path << " (VARUNE_REFRESH_FIXTURES=1 makes it)";
  std::stringstream expected;
  expected << in.rdbuf();
  // Comparing line by line lets the failure name the first line that differs. getline drops the
  // newline, so a missing newline at the very end goes unnoticed.
  std::istringstream e(expected.str()), a(actual);
  std::string el, al;
  for (int line = 1;; ++line) {
    const bool more_e = static_cast<bool>(std::getline(e, el)), more_a = static_cast<bool>(std::getline(a, al));
    if (!more_e && !more_a) return ::testing::AssertionSuccess();
    if (!more_e || !more_a || el != al)
      return ::testing::AssertionFailure() << path << " differs at line " << line << ":\n  expected: "
                                           << (more_e ? el : "<end>") << "\n  actual:   " << (more_a ? al : "<end>");
  }
}

// Builds the folder in memory; the test writes it to disk with WriteModelFolder. The file names in
// the settings must equal the keys used for the motions and expressions maps further down.
rigfolder::ModelFolder BasicFolder() {
  rigfolder::ModelFolder folder;
  folder.name = "basic";
  rmd3builder::Builder model = rigtest::M2Builder();
  // The motion curves and the pose group below refer to these two ids, so a renamed part has to be
  // renamed there too.
  for (const char* id : {"PartArmA", "PartArmB"}) {
    rmd3builder::Part arm;
    arm.id = id;
    arm.binding_set = 2;  // M2's empty set
    model.AddPart(arm);
  }
  folder.rmd = model.Build();
  folder.settings.rmd = "basic.rmd3";
  folder.settings.physics = "basic.physics.json";
  folder.settings.pose = "basic.pose.json";
  folder.settings.expressions.push_back({"smile", "smile.exp.json", std::nullopt, {}});
  rigfolder::MotionEntry idle;
  idle.file = "idle.motion.json";
  folder.settings.motions.push_back({"Idle", {idle}});

  rigfolder::MotionDocument motion;
  motion.duration = 1.5;
  motion.fade_in = 0.25;
  motion.fade_out = 0.25;
  // The last pair, 1.5 and -30, lies on the motion's duration of 1.5, so the curve covers the
  // whole motion.
  motion.curves.push_back({"Parameter", "ParamAngle", {0, 0, 1, 0.25, 30, 0.5, 30, 0.75, 0, 0, 1.5, -30}, {}, {}});
  // At 0.5 s the pose switches from arm A to arm B.
  motion.curves.push_back({"Parameter", "PartArmA", {0, 1, 2, 0.5, 0}, {}, {}});
  // This mirrors the curve above: A goes from 1 to 0 and B from 0 to 1 at the same 0.5 s, so one
  // arm is on at any time.
  motion.curves.push_back({"Parameter", "PartArmB", {0, 0, 2, 0.5, 1}, {}, {}});
  folder.motions["idle.motion.json"] = motion;

  rigfolder::PhysicsDocument physics;
  physics.fps = 30;
  rigfolder::PhysicsSetting s;
  s.id = "Hair";
  // The input is the parameter that the motion's first curve drives, so the physics gets movement
  // to react to; its result goes to ParamBend.
  s.inputs = {{"ParamAngle", 100, "X", false}};
  s.outputs = {{"ParamBend", 2, 0.2, 100, "Angle", false}};
  s.vertices = {{0, 0, 1, 1, 1, 0}, {0, 3, 0.95, 0.9, 1.5, 3}, {0, 6, 0.9, 0.8, 1.5, 3}};
  physics.settings = {s};
  folder.physics = physics;

  rigfolder::PoseDocument pose;
  pose.groups = {{{"PartArmA", {}}, {"PartArmB", {}}}};
  folder.pose = pose;

  rigfolder::ExpressionDocument smile;
  smile.fade_in = 0.5;
  smile.parameters = {{"ParamAngle", 5, "Add"}};
  folder.expressions["smile.exp.json"] = smile;
  return folder;
}

TEST(RigTrace, BasicTraceMatchesItsGoldenAndRepeats) {
  rigtest::FrameworkScope framework(5);
  testsupport::TempDir dir;
  ASSERT_TRUE(rigfolder::WriteModelFolder(dir.path().string(), BasicFolder()));
  const std::vector<std::string> args = {dir.path().string(), "--motion", "Idle", "--frames", "120"};
  std::string first, second;
  // On failure the message shown is the output string itself.
  ASSERT_EQ(rigtrace::Run(args, &first), 0) << first;
  ASSERT_EQ(rigtrace::Run(args, &second), 0) << second;
  // This holds even in a refresh run, where the golden comparison below is skipped, so an unstable
  // trace is still caught.
  EXPECT_EQ(first, second);
  EXPECT_TRUE(MatchesTraceGolden("trace-basic", first));
}

TEST(RigTrace, UsageAndMissingFolders) {
  rigtest::FrameworkScope framework(5);
  std::string out;
  // Exit code 2 stands for wrong arguments and 1 for a folder that cannot be used. Here the motion
  // is missing, so the usage text comes back although no such folder exists.
  EXPECT_EQ(rigtrace::Run({"folder"}, &out), 2);
  EXPECT_NE(out.find("usage"), std::string::npos);
  testsupport::TempDir dir;
  EXPECT_EQ(rigtrace::Run({dir.path().string(), "--motion", "Idle"}, &out), 1);
  EXPECT_NE(out.find("no *.rig.json"), std::string::npos);
}

// rigview over the demo character: a reviewed trace, pictures that show the
// breath, the hair and a blink, and runs that repeat byte for byte.
std::vector<std::uint32_t> Png(const std::filesystem::path& path, std::uint32_t* width) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::uint32_t> pixels;
  sys::ImageInfo info;
  // EXPECT is used because ASSERT cannot return from a function with a result. After a failed
  // decode the test goes on, and the caller gets whatever pixels there are.
  EXPECT_TRUE(sys::DecodeImage(bytes.data(), bytes.size(), &pixels, &info)) << path;
  *width = info.width;
  return pixels;
}

// Pixels that differ inside rows [top, bottom) and columns [left, right).
int Differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::uint32_t width,
              std::uint32_t left, std::uint32_t top, std::uint32_t right, std::uint32_t bottom) {
  // Pixels lie row by row, so x 80, y 20 at width 320 is element 6480. Both pictures must have the
  // given width; at() throws if one is too small instead of reading past its end.
  int n = 0;
  for (std::uint32_t y = top; y < bottom; ++y)
    for (std::uint32_t x = left; x < right; ++x)
      if (a.at(y * width + x) != b.at(y * width + x)) ++n;
  return n;
}

// A file that cannot be opened gives an empty string, so callers have to test for that themselves.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RigView, DemoIdleTraceMatchesItsGolden) {
  rigtest::FrameworkScope framework(5);
  testsupport::TempDir dir;
  const std::string folder = (dir.path() / "s_ysmo_01").string();
  ASSERT_TRUE(rigdemo::WriteDemoCharacter(folder));
  std::string trace;
  // The golden belongs to exactly these arguments; another seed or frame count needs a refreshed
  // golden.
  ASSERT_EQ(rigview::Run({folder, "--motion", "idle", "--seed", "1", "--frames", "180", "--trace"}, &trace), 0)
      << trace;
  EXPECT_TRUE(MatchesTraceGolden("demo-idle", trace));
}

TEST(RigView, DemoFramesShowBreathHairAndBlinkAndRepeat) {
  rigtest::FrameworkScope framework(5);
  testsupport::TempDir dir;
  const std::string folder = (dir.path() / "s_ysmo_01").string();
  ASSERT_TRUE(rigdemo::WriteDemoCharacter(folder));
  const std::vector<std::string> base = {folder, "--motion", "idle", "--seed", "1", "--frames", "180"};
  std::string trace;
  // Copies the base arguments and adds the output option, so the trace and both picture runs share
  // motion, seed and frame count. The blink search below relies on this to go from a trace line to
  // a picture.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  ASSERT_EQ(rigview::Run(with({"--trace"}), &trace), 0) << trace;
  std::string message;
  ASSERT_EQ(rigview::Run(with({"--out", (dir.path() / "a").string()}), &message), 0) << message;
  ASSERT_EQ(rigview::Run(with({"--out", (dir.path() / "b").string()}), &message), 0) << message;
  for (int frame = 0; frame < 180; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04d.png", frame);
    const std::string a = ReadFile(dir.path() / "a" / name);
    // Without this check two missing pictures would compare as equal empty strings.
    ASSERT_FALSE(a.empty()) << name;
    ASSERT_EQ(a, ReadFile(dir.path() / "b" / name)) << name;
  }

  // 320 x 400 pictures; the character stands in the middle third.
  std::uint32_t width = 0;
  const auto f0 = Png(dir.path() / "a" / "frame_0000.png", &width);
  const auto f60 = Png(dir.path() / "a" / "frame_0060.png", &width);
  ASSERT_EQ(width, 320u);
  // The box is 160 by 370 pixels, 59200 in all; more than 50 must change between the two frames.
  EXPECT_GT(Differing(f0, f60, width, 80, 20, 240, 390), 50);

  // A frame whose eyes the trace shows closed against one before the blink:
  // they differ where the eyes are.
  std::istringstream lines(trace);
  std::string line;
  int closed = -1;
  // The loop counter serves as the frame number, so the trace must hold one line per frame, from
  // frame 0 on, with no heading.
  for (int frame = 0; std::getline(lines, line); ++frame) {
    const std::size_t at = line.find("ParamEyeLOpen=");
    ASSERT_NE(at, std::string::npos);
    // 14 is the length of "ParamEyeLOpen=", so stod starts at the number and stops after it.
    // Frames up to 10 are passed over, so closed is at least 11 and closed - 8 at least 3, a
    // picture that exists.
    if (std::stod(line.substr(at + 14)) < 0.2 && frame > 10) {
      closed = frame;
      break;
    }
  }
  ASSERT_GT(closed, 0) << "no blink in 180 frames";
  char name[32];
  std::snprintf(name, sizeof name, "frame_%04d.png", closed);
  const auto shut = Png(dir.path() / "a" / name, &width);
  std::snprintf(name, sizeof name, "frame_%04d.png", closed - 8);
  const auto open = Png(dir.path() / "a" / name, &width);
  // The box round the eyes is 80 by 65 pixels. Its small size keeps movement elsewhere, such as
  // the hair's ends, out of the count.
  EXPECT_GT(Differing(open, shut, width, 120, 95, 200, 160), 20);

  EXPECT_EQ(rigview::Run({folder}, &message), 2);
  EXPECT_EQ(rigview::Run({(dir.path() / "none").string(), "--motion", "idle"}, &message), 1);
}

}  // namespace VARUNE_TEST_NS
