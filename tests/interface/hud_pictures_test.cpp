// The log, the manual and a question box drawn: golden pictures from the
// OpenGL device headless at 1280 x 720, and the manual's draws on the
// recording device.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/records/btText.h"
#include "interface/core/cockpit.h"
#include "interface/hud/battle_log.h"
#include "interface/hud/click_wait.h"
#include "interface/hud/msgbox.h"
#include "render/d3dx_line.h"
#include "tests/interface/support/hud_fixture.h"
#include "tests/support/golden_image.h"
#include "vlib/packed_writer.h"
#include "widget/menu2/widgets.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;
using testsupport::HudTest;
using varune::basic_string_t;

// Group 0: yes/no and the manual's rows 299..313 (label, second text,
// keyboard, pad).
void load_manual_texts() {
  // The table is built in memory with the packed writer: an object keyed by group number, in it an
  // object keyed by text id. An id holds either one string or, for a row, a list whose index picks
  // the column.
  varune::value_writer_t w = varune::value_writer_t::object();
  auto g = w.member_object("0");
  g.member("1", "Yes");
  g.member("2", "No");
  // The array is indexed with id - 299, so its 15 entries must match the loop below; a wider id
  // range would read past its end.
  const char* labels[] = {"Command", "Move", "Attack", "Item", "Look", "Run", "Wait", "Turn",
                          "(none)",  "Map",  "Menu",   "Swap", "Page", "Skip", "Help"};
  for (int id = 299; id <= 313; ++id) {
    auto list = g.member_array(std::to_string(id));
    list.write(labels[id - 299]);
    list.write(id == 299 ? "Note" : "-");
    list.write(id == 299 ? "Keyboard" : "Key " + std::to_string(id - 299));
    // These pad texts are long on purpose: ManualCallsOnTheRecordingDevice expects at least one
    // measured cell wider than 97% of its column, and the short labels and key names are not meant
    // to supply it.
    list.write(id == 299 ? "Pad" : "Button " + std::to_string(id - 299) + " with a rather long name to squeeze");
  }
  // The group is still in scope when the writer finishes, so it is closed by hand first;
  // load_guide_texts in the texts test uses inner blocks instead.
  g.close();
  const std::vector<std::uint8_t> bytes = w.finish();
  varune::bt_text_load_from(bytes.data(), bytes.size());
}

class HudPictures : public HudTest {
 protected:
  // The text table is global, so it is emptied here; otherwise the next test in the process would
  // start with these rows.
  void TearDown() override {
    varune::bt_text_reset();
    HudTest::TearDown();
  }
  // Draws one frame and returns its pixels. The checks are EXPECT and not ASSERT because
  // googletest's ASSERT macros need a function that returns void.
  std::vector<std::uint32_t> Render(bool widgets = false) {
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    // The opaque clear colour is part of the golden pictures and shows through translucent parts
    // such as the bands, so changing it means making the pictures again.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF304030u, 1.0f, 0);
    DrawStage();
    // The menu widgets are drawn after the stage, so they lie on top of it, and still inside the
    // scene.
    if (widgets) menu2::CWidgets::Instance()->Draw();
    device->EndScene();
    UINT w = 0, h = 0;
    std::vector<std::uint32_t> px = BackBuffer(&w, &h);
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 720u);
    return px;
  }
};

TEST_F(HudPictures, ManualCallsOnTheRecordingDevice) {
  MakeScreen(sys::gfx::Backend::Null, 1280, 720);
  load_manual_texts();
  auto manual = vi::make_manual(*stage->scene, nullptr);
  const vi::manual_draw_t& d = *manual->drawer;
  // The table is centred across the screen, (1280 - 1136) / 2 = 72, but not down it: centring
  // would give 80, and it starts at 88 and ends at 648.
  EXPECT_EQ(d.left, 72.0f);
  EXPECT_EQ(d.top, 88.0f);
  EXPECT_EQ(d.right - d.left, 1136.0f);
  EXPECT_EQ(d.bottom - d.top, 560.0f);
  ASSERT_NE(d.row_font, nullptr);
  ASSERT_NE(d.header_font, nullptr);
  EXPECT_NE(d.row_font, d.header_font) << "bold header, regular rows";
  D3DVIEWPORT9 vp_before{}, vp_after{};
  DWORD fvf_before = 0, fvf_after = 0, blend_before = 0, blend_after = 0;
  D3DMATRIX world_before{}, world_after{};
  // A vertex format the bands don't use is set first, so the later comparison can tell a restored
  // format from one left behind by the drawing.
  device->SetFVF(D3DFVF_XYZ);
  device->GetViewport(&vp_before);
  device->GetFVF(&fvf_before);
  device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend_before);
  device->GetTransform(D3DTS_WORLD, &world_before);
  Observe();
  // The qualified call turns off virtual dispatch, so manual_draw_t's own draw runs even if the
  // drawer's class overrides it. The second call is there for the text cache check below.
  manual->drawer->manual_draw_t::draw();
  manual->drawer->manual_draw_t::draw();
  device->GetViewport(&vp_after);
  device->GetFVF(&fvf_after);
  device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend_after);
  device->GetTransform(D3DTS_WORLD, &world_after);
  EXPECT_EQ(std::memcmp(&vp_before, &vp_after, sizeof vp_before), 0) << "the viewport is put back";
  EXPECT_EQ(fvf_before, fvf_after);
  EXPECT_EQ(blend_before, blend_after);
  EXPECT_EQ(std::memcmp(&world_before, &world_after, sizeof world_before), 0);
  ASSERT_FALSE(draws.empty());
  // The bands: one indexed list of three quads in their colours.
  const widgettest::Observed* bands = nullptr;
  // Three quads make six triangles. The loop has no break, so with two draws bands ends up at the
  // last match, from the later draw.
  for (const widgettest::Observed& o : draws)
    if (o.type == D3DPT_TRIANGLELIST && o.primitives == 6 && o.fvf == (D3DFVF_XYZRHW | D3DFVF_DIFFUSE)) bands = &o;
  ASSERT_NE(bands, nullptr);
  ASSERT_GE(bands->count(), 12u);
  // Each quad has four vertices, so 0, 4 and 8 are the first corners of the three bands.
  EXPECT_EQ(bands->colour(0), 0xB300000Eu);
  EXPECT_EQ(bands->colour(4), 0xB3113172u);
  EXPECT_EQ(bands->colour(8), 0xB3222121u);
  EXPECT_EQ(bands->f(4, 0), 72.0f);
  EXPECT_EQ(bands->f(5, 0), 272.0f) << "the label column is 200 wide";
  // The grid: the vertical lines at x 584 and 896.
  EXPECT_EQ(d.column_lines[0].x, 584.0f);
  // Each line takes two points, so index 2 starts the second line. After the 200 wide label column
  // come three of 312: 272, 584, 896 and the right edge at 1208.
  EXPECT_EQ(d.column_lines[2].x, 896.0f);
  ASSERT_NE(d.frame_line, nullptr);
  EXPECT_EQ(d.frame_line->GetWidth(), 3.0f);
  EXPECT_EQ(d.grid_line->GetWidth(), 1.0f);
  // One (font, id, column) text is measured once: a second draw adds no entry.
  EXPECT_EQ(manual->drawer->text_cache.size(), 14u * 4u);
  bool squeezed = false;
  for (const auto& [key, cell] : manual->drawer->text_cache) {
    const float width = std::get<2>(key) == 0 ? d.label_width : d.column_width;
    if (cell.width > width * 0.97f) squeezed = true;
    EXPECT_NE(std::get<1>(key), 308) << "no row for 308";
  }
  EXPECT_TRUE(squeezed) << "the long pad names are wider than their cells";
}

TEST_F(HudPictures, ManualGolden) {
  MakeScreen(sys::gfx::Backend::OpenGL, 1280, 720);
  load_manual_texts();
  SetupPlayer();
  // The steps run before the manual is made, so they settle the stage and the player's drawers
  // without advancing the manual.
  for (int i = 0; i < 30; ++i) Step();
  auto manual = vi::make_manual(*stage->scene, nullptr);
  const auto px = Render();
  EXPECT_TRUE(testsupport::MatchesGolden("data/interface/golden/manual", px, 1280, 720));
}

TEST_F(HudPictures, LiveLogGolden) {
  MakeScreen(sys::gfx::Backend::OpenGL, 1280, 720);
  cockpit().show_log(1, basic_string_t<char>("The first line"), {});
  // The step counts fix the age of each line in the picture: at the capture the first has had 300
  // steps, the second 210 and the third 150. Changing one count changes how the log looks.
  for (int i = 0; i < 90; ++i) Step();
  cockpit().show_log(2, basic_string_t<char>("A second line"), {});
  for (int i = 0; i < 60; ++i) Step();
  cockpit().show_log(3, basic_string_t<char>("The third line"), {});
  for (int i = 0; i < 150; ++i) Step();
  const auto px = Render();
  EXPECT_TRUE(testsupport::MatchesGolden("data/interface/golden/log", px, 1280, 720));
}

TEST_F(HudPictures, QueryGolden) {
  MakeScreen(sys::gfx::Backend::OpenGL, 1280, 720);
  // The table is needed here for its Yes and No entries, not for the manual's rows.
  load_manual_texts();
  auto box = vi::make_query_msgbox(*stage->scene, basic_string_t<char>("Leave the floor?"), nullptr, false).lock();
  ASSERT_NE(box, nullptr);
  for (int i = 0; i < 30; ++i) {
    Step();
    // The widgets have their own clock, so they are advanced beside the stage, 30 times 1/60 s,
    // which brings them half a second on before the capture.
    menu2::CWidgets::Instance()->Update(1.0 / 60.0);
  }
  const auto px = Render(true);
  EXPECT_TRUE(testsupport::MatchesGolden("data/interface/golden/query", px, 1280, 720));
}

}  // namespace VARUNE_TEST_NS
