// The staff roll: its timeline from the roll file and the music clock, the
// errors of bad files, the hurry, skip and fade with the capture at the end,
// one process at a time, and what it draws (call order, read-back and a
// golden picture from the OpenGL device).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/shell_settings.h"
#include "render/font.h"
#include "render/glyph_raster.h"
#include "script/bind/ports.h"
#include "sysmenu/staff_roll.h"
#include "tests/render/render_files.h"
#include "tests/script/recording_ports.h"
#include "tests/support/golden_image.h"
#include "tests/support/log_capture.h"
#include "tests/sysmenu/sysmenu_fixture.h"

namespace VARUNE_TEST_NS {

namespace sm = varune::sysmenu;

// One 265-byte record of a roll file.
std::string Record(int command, int value, char align = 0, const std::string& text = "") {
  std::string r(sm::kStaffRecordSize, '\0');
  std::memcpy(&r[0], &command, 4);
  std::memcpy(&r[4], &value, 4);
  r[8] = align;
  std::memcpy(&r[9], text.data(), std::min<std::size_t>(text.size(), 255));
  return r;
}

class StaffRoll : public sysmenutest::MenuLayerTest {
 protected:
  void SetUp() override {
    MenuLayerTest::SetUp();
    GdiplusInit();
    saved_rect = DrawingRectangle;
    DrawingRectangle = {0, 0, 1280, 720};
    ScreenScale = 1.0;
    sm::set_staff_music_clock([this] { return music; });
    varune::bind::ScriptPorts ports;
    ports.layers = &layers;
    previous_ports = varune::bind::install_script_ports(ports);
    rendertest::WritePng(root, "program/bmp/pic.png", 64, 32, rendertest::Solid(0xFFFFFFFFu));
  }
  void TearDown() override {
    if (CProcess* p = sm::staff_process()) p->Release();
    sm::set_staff_music_clock(nullptr);
    varune::bind::install_script_ports(previous_ports);
    DrawingRectangle = saved_rect;
    ReleaseAllFonts();
    GdiplusTerm();
    MenuLayerTest::TearDown();
  }
  void WriteRoll(const std::vector<std::string>& records, const char* name = "staff") {
    std::string bytes;
    for (const std::string& r : records) bytes += r;
    root.write(std::string("program/data/") + name + ".dat", bytes);
  }
  // The fixture's roll: start 3000, duration 60000, three lines in fonts
  // 0-2, a gap, a fixed picture fading in over 1000 ms, a line, the
  // picture's end fading out over 500 ms, the end.
  std::vector<std::string> Fixture() {
    return {Record(0, 3000),         Record(1, 60000),       Record(10, 0, 'C', "Director"),
            Record(11, 0, 'L', "Art"), Record(12, 0, 'R', "Music"), Record(100, 50),
            Record(23, 1000, 0, "pic"), Record(12, 0, 'C', "Thanks"), Record(26, 500, 0, "pic"),
            Record(101, 30)};
  }
  int Update(double dt) {
    CProcess* p = sm::staff_process();
    return p ? p->Update(dt) : -1;
  }
  void Draw() {
    if (CProcess* p = sm::staff_process()) {
      device->BeginScene();
      p->Draw();
      device->EndScene();
    }
  }

  std::optional<std::uint32_t> music = 1000;  // none: no music plays
  scripttest::RecordingStoryScenePort layers;
  varune::bind::ScriptPorts previous_ports;
  DrawingRect saved_rect{};
};

class StaffRollNull : public StaffRoll {
 protected:
  void SetUp() override {
    StaffRoll::SetUp();
    MakeDevice(sys::gfx::Backend::Null);
  }
};

TEST_F(StaffRollNull, LinesAndPicturesFollowTheMusicClock) {
  WriteRoll(Fixture());
  sm::create_staff_screen(true, false);
  ASSERT_TRUE(sm::begin_staff_roll("staff"));
  ASSERT_EQ(sm::staff_rolls().size(), 1u);
  const sm::staff_roll_t& roll = *sm::staff_rolls().front();
  EXPECT_EQ(roll.clock_at_start, 1000u);
  const auto& lh = roll.line_heights;
  ASSERT_GT(lh[0], lh[1]);
  ASSERT_GT(lh[1], lh[2]);
  // By hand: T0 = 3000 - 1000, D = 60000, B = 720.
  const double H = lh[0] + lh[1] + lh[2] + 50 + lh[2] + 30, T0 = 2000, D = 60000, B = 720;
  const double ys[] = {0, lh[0], lh[0] + lh[1], lh[0] + lh[1] + lh[2] + 50};
  ASSERT_EQ(roll.lines_pending.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(roll.lines_pending[i].start, D * ys[i] / H + T0);
    EXPECT_DOUBLE_EQ(roll.lines_pending[i].end, D * (ys[i] + 2 * B) / H + T0);
  }
  EXPECT_EQ(roll.lines_pending[0].font, 0);
  EXPECT_EQ(roll.lines_pending[2].font, 2);
  // Positions: left margin 10, right margin 10, centred.
  EXPECT_EQ(roll.lines_pending[1].x, 10);
  const int w_music = roll.fonts[2]->MeasureText("Music").cx;
  EXPECT_EQ(roll.lines_pending[2].x, 1280 - w_music - 10);
  const int w_dir = roll.fonts[0]->MeasureText("Director").cx;
  EXPECT_EQ(roll.lines_pending[0].x, (1280 - w_dir) / 2);
  // The fixed picture: from its height to where command 26 stood.
  ASSERT_EQ(roll.pictures_pending.size(), 1u);
  const sm::staff_picture_t& pic = roll.pictures_pending.front();
  EXPECT_DOUBLE_EQ(pic.start, D * ys[3] / H + T0);
  EXPECT_DOUBLE_EQ(pic.end, D * (ys[3] + lh[2]) / H + T0);
  EXPECT_EQ(pic.fade_in, 1000);
  EXPECT_EQ(pic.fade_out, 500);
  EXPECT_EQ(pic.x, (1280 - 64) / 2);
  EXPECT_DOUBLE_EQ(roll.end_time, D + T0);

  // A roll made after its start: shorter, ending at the same music time.
  music = 5000;
  ASSERT_TRUE(sm::begin_staff_roll("staff"));
  const sm::staff_roll_t& late = *sm::staff_rolls().back();
  EXPECT_DOUBLE_EQ(late.lines_pending[0].start, 0);
  EXPECT_DOUBLE_EQ(late.end_time + 5000, 63000);
  EXPECT_DOUBLE_EQ(late.lines_pending[1].start, 58000 * ys[1] / H);
}

TEST_F(StaffRollNull, BadRecordsAndFilesAreLogged) {
  struct row_t {
    const char* name;
    std::vector<std::string> records;
    const char* log;
    bool loads;
    double end;  // -1: never set
  };
  const row_t rows[] = {
      {"unknown command", {Record(0, 1000), Record(1, 1000), Record(7, 0), Record(10, 0, 'C', "x"), Record(101, 0)},
       "EndingData Error!", true, 1000},
      {"missing picture", {Record(1, 1000), Record(20, 0, 0, "x"), Record(10, 0, 'C', "y"), Record(101, 0)},
       "staffroll visual load error(x)", true, 1000},
      {"alignment letter", {Record(1, 1000), Record(10, 0, 'Q', "x"), Record(101, 0)}, "font pos err(Q)", true, 1000},
      {"no height", {Record(0, 1500), Record(1, 1000), Record(101, 0)}, "font time error(", true, 500},
      {"a second end", {Record(1, 1000), Record(10, 0, 'C', "x"), Record(101, 0), Record(101, 10)},
       "font time error(", true, 1000},
      {"300 bytes", {Record(1, 1000).substr(0, 265), std::string(35, '\0')}, "SSRData load error(size:300 265)", false,
       -1},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    WriteRoll(r.records);
    sm::create_staff_screen(true, true);
    testsupport::LogCapture log;
    EXPECT_EQ(sm::begin_staff_roll("staff"), r.loads);
    EXPECT_TRUE(log.contains(r.log)) << log.utf8();
    if (r.loads) {
      ASSERT_EQ(sm::staff_rolls().size(), 1u);
      EXPECT_DOUBLE_EQ(sm::staff_rolls().front()->end_time, r.end);
      if (std::string(r.name) == "alignment letter") {
        EXPECT_EQ(sm::staff_rolls().front()->lines_pending[0].x, 10);
      }
    }
  }
  // A missing file: logged as empty.
  testsupport::LogCapture log;
  EXPECT_FALSE(sm::begin_staff_roll("none"));
  EXPECT_TRUE(log.contains("SSRData load error(size:0 265)"));
}

TEST_F(StaffRollNull, AFailedRollFadesOutAtOnceAndIsCaptured) {
  WriteRoll({std::string(300, '\0')});
  sm::create_staff_screen(true, false);
  EXPECT_FALSE(sm::begin_staff_roll("staff"));
  ASSERT_TRUE(sm::staff_process());
  EXPECT_EQ(GetTopProcess(), sm::staff_process());
  Draw();  // no roll: all finished
  Update(0.5);
  EXPECT_DOUBLE_EQ(sm::staff_fade_time(), 0.5);
  Update(3.0);
  EXPECT_TRUE(sm::staff_process());
  EXPECT_TRUE(layers.calls.empty());
  Update(0.6);
  EXPECT_FALSE(sm::staff_process());
  EXPECT_EQ(FindProcess("Staffroll"), GetProcessStack().begin());
  ASSERT_EQ(layers.calls.size(), 1u);
  EXPECT_EQ(layers.calls[0], (scripttest::Call{"capture_layer", {"BG", "<none>", "1", "0"}})) << "priority 0, as the title's";
}

TEST_F(StaffRollNull, CtrlHurriesAndEscapeSkipsOnlyWithThePermission) {
  WriteRoll(Fixture());
  struct row_t {
    bool skippable;
    int key;  // held for the frame: 29 Ctrl, 1 Escape, -1 the right button
    double offset_after;
    bool fading;
  };
  const row_t rows[] = {
      {true, 29, 10000 * 0.1, false}, {false, 29, 0.1, false}, {true, 1, 0.1, true},
      {true, -1, 0.1, true},          {false, 1, 0.1, false},  {false, -1, 0.1, false},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(std::to_string(r.key) + (r.skippable ? " skippable" : ""));
    sm::create_staff_screen(true, r.skippable);
    ASSERT_TRUE(sm::begin_staff_roll("staff"));
    if (r.key > 0) input.key(r.key, true);
    if (r.key < 0) input.mouse_button(1, true);
    input.step();
    Update(0.1);
    EXPECT_DOUBLE_EQ(sm::staff_rolls().front()->offset, r.offset_after);
    EXPECT_EQ(sm::staff_fade_time() == 0.1, r.fading);
    if (r.key > 0) input.key(r.key, false);
    if (r.key < 0) input.mouse_button(1, false);
    input.step();
  }
  // Hurried, the fade takes 0.4 s.
  sm::create_staff_screen(true, true);
  ASSERT_TRUE(sm::begin_staff_roll("staff"));
  input.key(1, true);
  input.step();
  Update(0.01);
  input.key(1, false);
  input.key(157, true);
  input.step();
  Update(0.2);
  EXPECT_TRUE(sm::staff_process());
  Update(0.2);
  EXPECT_FALSE(sm::staff_process());
  input.key(157, false);
  input.step();
}

// Without music the music clock stands at 0: the frame clock times the
// roll, which ends and fades by itself; the skip works all the same.
TEST_F(StaffRollNull, WithoutMusicTheFrameClockTimesTheRollAndTheSkipWorks) {
  WriteRoll(Fixture());
  music.reset();
  for (const bool skip : {false, true}) {
    SCOPED_TRACE(skip ? "skipped" : "to its end");
    layers.calls.clear();
    sm::create_staff_screen(true, skip);
    ASSERT_TRUE(sm::begin_staff_roll("staff"));
    const sm::staff_roll_t& roll = *sm::staff_rolls().front();
    EXPECT_TRUE(roll.frame_timed);
    EXPECT_EQ(roll.clock_at_start, 0u);
    // The fixture's first line starts at 3000 ms, the end at 63000 ms.
    for (int frame = 0; frame < 35; ++frame) {
      Draw();
      Update(0.1);
    }
    Draw();
    EXPECT_DOUBLE_EQ(roll.offset, 3500);
    EXPECT_FALSE(roll.lines_shown.empty());
    if (skip) {
      input.key(1, true);
      input.step();
    }
    int frames = 0;
    for (; sm::staff_process() && frames < 1000; ++frames) {
      Update(0.1);
      Draw();
    }
    if (skip) {
      input.key(1, false);
      input.step();
    }
    EXPECT_FALSE(sm::staff_process());
    // Skipped: the 4 s fade at once; else the roll's last 59.5 s first.
    EXPECT_NEAR(frames, skip ? 40 : 595 + 40, 2);
    EXPECT_EQ(layers.calls.size(), 1u);
  }
}

TEST_F(StaffRollNull, ASecondRollReplacesTheRunningOne) {
  WriteRoll(Fixture());
  const std::size_t before = GetProcessStack().size();
  sm::create_staff_screen(true, true);
  ASSERT_TRUE(sm::begin_staff_roll("staff"));
  sm::create_staff_screen(false, true);
  ASSERT_TRUE(sm::begin_staff_roll("staff"));
  EXPECT_EQ(GetProcessStack().size(), before + 1);
  EXPECT_EQ(sm::staff_rolls().size(), 1u);
  int count = 0;
  for (CProcess* p : GetProcessStack()) count += p->name() == "Staffroll";
  EXPECT_EQ(count, 1);
}

TEST_F(StaffRollNull, TextDrawsItsGreyCopyFirstAndLinesFarAboveAreSkipped) {
  WriteRoll({Record(0, 1000), Record(1, 10000), Record(12, 0, 'L', "A"), Record(100, 150), Record(12, 0, 'L', "B"),
             Record(100, 2000),
             Record(101, 0)});
  sm::create_staff_screen(true, false);
  ASSERT_TRUE(sm::begin_staff_roll("staff"));
  sm::staff_roll_t& roll = *sm::staff_rolls().front();
  const sm::staff_line_t first = roll.lines_pending[0];
  // Both lines shown: "A" at y -101, "B" on screen below it.
  const double t = first.end - (first.end - first.start) * (720 - 101) / (2 * 720.0);
  roll.offset = t;
  Observe();
  Draw();
  sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
  ASSERT_EQ(roll.lines_shown.size(), 2u);
  std::vector<std::uint32_t> colours;
  for (const auto& d : draws)
    if (d.texture && d.count() > 0) colours.push_back(d.colour(0));
  // Only "B": its grey copy, then the white text.
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[0], 0xFF808080u);
  EXPECT_EQ(colours[1], 0xFFFFFFFFu);
}

class StaffRollPixels : public StaffRoll {
 protected:
  void SetUp() override {
    StaffRoll::SetUp();
    MakeDevice(sys::gfx::Backend::OpenGL, 1280, 720);
  }
  std::vector<std::uint32_t> Frame(UINT* w, UINT* h) {
    Draw();
    return BackBuffer(w, h);
  }
  static int Alpha(std::uint32_t p) { return static_cast<int>(p & 0xFF); }
};

TEST_F(StaffRollPixels, DarkRollMatchesItsGoldenAndPicturesFade) {
  WriteRoll(Fixture());
  sm::create_staff_screen(true, false);
  ASSERT_TRUE(sm::begin_staff_roll("staff"));
  sm::staff_roll_t& roll = *sm::staff_rolls().front();
  const sm::staff_picture_t pic = roll.pictures_pending.front();
  // Half way through the fade-in: the white picture over black reads 127.
  music = 1000;
  roll.offset = pic.start + 500;
  UINT w = 0, h = 0;
  std::vector<std::uint32_t> px = Frame(&w, &h);
  ASSERT_EQ(w, 1280u);
  const std::size_t centre = static_cast<std::size_t>(16) * w + 640;
  EXPECT_NEAR(static_cast<int>((px[centre] >> 16) & 0xFF), 127, 2);
  EXPECT_TRUE(testsupport::MatchesGolden("data/sysmenu/golden/staff-roll", px, w, h, {3, false}));
  // White text with its grey copy one pixel down and right, on black.
  bool white = false, grey = false;
  for (std::uint32_t p : px) {
    const int r = static_cast<int>((p >> 16) & 0xFF);
    white = white || r == 255;
    grey = grey || (r >= 0x70 && r <= 0x90);
  }
  EXPECT_TRUE(white);
  EXPECT_TRUE(grey);
  EXPECT_EQ(px[static_cast<std::size_t>(700) * w + 5] & 0xFFFFFFu, 0u);
  // Half way through the fade-out.
  roll.offset = pic.end - 250;
  px = Frame(&w, &h);
  EXPECT_NEAR(static_cast<int>((px[centre] >> 16) & 0xFF), 127, 2);
}

}  // namespace VARUNE_TEST_NS
