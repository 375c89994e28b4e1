/*
 * Gives each HUD test a complete small world: a temporary program folder with synthetic pictures
 * and tables, a configuration, and a battle stage. The pictures are computed pixel by pixel, and
 * the table rows that refer to them are written as text and packed next to them. Tables, fonts,
 * configuration and screen values are program-wide, so they are dropped or reset around each test
 * and loaded again from the new folder. A test calls MakeScreen for its device before it draws,
 * steps the stage, and then draws the stage's list between its own BeginScene and EndScene.
 */
#include "tests/interface/support/hud_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "battle/records/btConfig.h"
#include "data/info_tables.h"
#include "data/levels.h"
#include "interface/core/actorinf.h"
#include "platform/shell_settings.h"
#include "render/font.h"
#include "render/glyph_raster.h"
#include "tests/render/render_files.h"
#include "tools/common/fldpack.h"
#include "vlib/d3dx_math.h"
#include "vlib/draw_context.h"
#include "vlib/packed_writer.h"
#include "widget/image_text.h"

namespace testsupport {

namespace detail_hud {

using rendertest::PixelFunction;

// Seven segments (a top, b top right, c bottom right, d bottom, e bottom
// left, f top left, g middle) per digit.
constexpr const char* kSegments[10] = {"abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"};

// A sheet of glyphs 0..10 (10: a slash, or a percent sign), each w x h, one
// column apart.
PixelFunction glyph_sheet(std::uint32_t w, std::uint32_t h, std::uint32_t colour, bool percent) {
  return [=](std::uint32_t x, std::uint32_t y) -> std::uint32_t {
    // Cells are w + 1 wide, the extra column being the clear gap: with w = 10, x = 23 falls in
    // glyph 2 at its column 1.
    const std::uint32_t k = x / (w + 1), gx = x % (w + 1);
    if (gx >= w || k > 10) return 0;
    const std::uint32_t t = 2, mid = h / 2;
    if (k == 10) {  // a slash from bottom left to top right
      // The slash runs from column w - 1 in the top row to column 0 in the bottom row. As y stays
      // below h, the unsigned subtraction cannot wrap.
      const int expect = static_cast<int>((h - 1 - y) * (w - 1) / (h - 1));
      // The percent sign adds 2 x 2 dots in the top left and bottom right corners, which the slash
      // leaves free, and thins its line so that they stay apart.
      const bool dot = percent && ((gx < 2 && y < 2) || (gx + 2 >= w && y + 2 >= h));
      return dot || std::abs(static_cast<int>(gx) - expect) <= (percent ? 0 : 1) ? colour : 0;
    }
    const auto on = [&](char s) {
      switch (s) {
        case 'a': return y < t;
        case 'd': return y >= h - t;
        // The middle bar is two rows thick around the half height: rows 7 and 8 for h = 16.
        case 'g': return y + 1 >= mid && y < mid + 1;
        case 'b': return gx >= w - t && y < mid;
        case 'c': return gx >= w - t && y >= mid;
        case 'e': return gx < t && y >= mid;
        case 'f': return gx < t && y < mid;
      }
      return false;
    };
    // Segments overlap at the corners, but they share one colour, so the first one that covers the
    // pixel decides.
    for (const char* s = kSegments[k]; *s; ++s) {
      if (on(*s)) return colour;
    }
    return 0;
  };
}

// A panel: a fill with a lighter one-pixel border.
PixelFunction panel(std::uint32_t w, std::uint32_t h, std::uint32_t fill, std::uint32_t border) {
  return [=](std::uint32_t x, std::uint32_t y) {
    // The comparison adds 1 to x and y instead of subtracting from w and h, so unsigned sizes
    // cannot wrap.
    return x == 0 || y == 0 || x + 1 == w || y + 1 == h ? border : fill;
  };
}

// A round pip: a disc, filled or a ring.
PixelFunction pip(std::uint32_t size, std::uint32_t colour, bool filled) {
  return [=](std::uint32_t x, std::uint32_t y) -> std::uint32_t {
    // The centre lies between pixels for an even size. For size 11 it is 5, so the disc reaches to
    // 5.2 and a ring keeps only what lies beyond 3.5.
    const double c = (size - 1) / 2.0, dx = x - c, dy = y - c, r = std::sqrt(dx * dx + dy * dy);
    if (r > c + 0.2) return 0;
    return filled || r > c - 1.5 ? colour : 0;
  };
}

// A face: a disc with two eyes and a mouth on a dark square.
PixelFunction face(std::uint32_t size) {
  return [=](std::uint32_t x, std::uint32_t y) -> std::uint32_t {
    const double c = (size - 1) / 2.0, dx = x - c, dy = y - c;
    // Everything outside the disc is opaque too, so the face fills its whole square. For size 36
    // the centre is 17.5 and the radius 15.5.
    if (dx * dx + dy * dy > (c - 2) * (c - 2)) return 0xFF203040u;
    const bool eye = (std::abs(dx + 6) < 2 || std::abs(dx - 6) < 2) && std::abs(dy + 4) < 2;
    const bool mouth = std::abs(dy - 6) < 1.2 && std::abs(dx) < 7;
    return eye || mouth ? 0xFF302010u : 0xFFF0C890u;
  };
}

// One sheet of eleven glyphs: glyph k gets image id first_image + k, and every font id listed in
// fonts uses the same images.
struct glyph_set_t {
  const char* file;
  std::uint32_t w, h, colour;
  std::int32_t first_image;
  std::vector<std::int32_t> fonts;
};
const std::vector<glyph_set_t>& glyph_sets() {
  // The first ids are 20 apart, which leaves room for the eleven images of each sheet without a
  // clash.
  static const std::vector<glyph_set_t> sets = {
      {"hud_digits_big", 10, 16, 0xFFFFFFFFu, 3000, {3, 6}},
      {"hud_digits_tp", 10, 16, 0xFF70E0FFu, 3020, {5}},
      {"hud_digits_level", 7, 11, 0xFFFFE060u, 3040, {2}},
      {"hud_digits_small", 7, 11, 0xFFC8C8C8u, 3060, {4, 7}},
      {"hud_digits_mp", 7, 11, 0xFF80B0FFu, 3080, {11}},
  };
  return sets;
}

void pack(const TempDir& root, const std::string& relative, const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::string message;
  // A failed encoding records a fatal failure and leaves this function before the write, but the
  // caller goes on.
  ASSERT_TRUE(fldpack::Encode(text, &bytes, &message)) << message;
  root.write("program/" + relative, std::string(bytes.begin(), bytes.end()));
}

// Makes one row of the image table. Two integers, six floats and a 32-byte name add up to the 64
// bytes that the table's header announces, so a new field would have to change both.
std::string image_row(std::int32_t id, float px, float py, float l, float t, float r, float b, const char* file) {
  char line[256];
  std::snprintf(line, sizeof line, "row i32:%d i32:0 f32:%g f32:%g f32:%g f32:%g f32:%g f32:%g str:32:\"%s\"\n", id,
                px, py, l, t, r, b, file);
  return line;
}

void make_files(const TempDir& root) {
  struct picture_t {
    std::int32_t id;
    const char* file;
    std::uint32_t w, h;
    float px, py;
    PixelFunction pixels;
  };
  // The two numbers after the size are the picture's offset. Minus half the size centres it, as
  // with -120, -30 for the 240 x 60 alert, and -130 sets a 130 wide panel to the left of its
  // anchor.
  const std::vector<picture_t> pictures = {
      {1000, "hud_level", 12, 7, 0, -19, panel(12, 7, 0xFFE0A030u, 0xFFFFE0A0u)},
      {1003, "hud_pip_empty", 11, 11, -5, -5, pip(11, 0xFF6080A0u, false)},
      {1004, "hud_pip_full", 11, 11, -5, -5, pip(11, 0xFF60D0FFu, true)},
      {1100, "hud_player", 262, 40, 0, 0, panel(262, 40, 0xB0182838u, 0xFF5080A0u)},
      {1101, "hud_mp", 190, 32, 0, 0, panel(190, 32, 0xB0182838u, 0xFF5080A0u)},
      {1103, "hud_tp", 130, 32, -130, 0, panel(130, 32, 0xB0182838u, 0xFF70A070u)},
      {1105, "hud_floor", 130, 32, -130, 0, panel(130, 32, 0xB0182838u, 0xFFA07070u)},
      {1107, "hud_dp", 160, 26, 0, 0, panel(160, 26, 0xB0281828u, 0xFFA060A0u)},
      {1109, "hud_valet", 156, 24, 0, 0, panel(156, 24, 0xB0182838u, 0xFF5080A0u)},
      {1202, "hud_dp_row", 60, 6, 0, 0, panel(60, 6, 0xFF202020u, 0xFF606060u)},
      {1300, "hud_alert", 240, 60, -120, -30, panel(240, 60, 0xC0A01818u, 0xFFFF8060u)},
  };
  // Rows from the pictures, the DP segments and the glyphs are all collected in this one text,
  // which is packed only when every row is in.
  std::string rows = "format FLD1\nrow_size 64\n";
  for (const picture_t& p : pictures) {
    rendertest::WritePng(root, std::string("program/bmp/") + p.file + ".png", p.w, p.h, p.pixels);
    rows += image_row(p.id, p.px, p.py, 0, 0, static_cast<float>(p.w), static_cast<float>(p.h), p.file);
  }
  // The nine DP segments: three colours, one per row.
  constexpr std::uint32_t kSegmentColours[3] = {0xFFE040E0u, 0xFF40C0F0u, 0xFFF0D040u};
  // Three segments in a row share a file, so the picture is written only for the first of them.
  // Segment 4 gets id 1207 and file hud_dp_seg1.
  for (int g = 0; g < 9; ++g) {
    const std::string file = "hud_dp_seg" + std::to_string(g / 3);
    if (g % 3 == 0)
      rendertest::WritePng(root, "program/bmp/" + file + ".png", 60, 6, rendertest::Solid(kSegmentColours[g / 3]));
    rows += image_row(1203 + g, 0, 0, 0, 0, 60, 6, file.c_str());
  }
  std::string fonts = "format FLD1\nrow_size 124\n";
  for (const glyph_set_t& set : glyph_sets()) {
    // The sheet for the images from 3040 on is the one with a percent sign as glyph 10; the others
    // have a slash.
    rendertest::WritePng(root, std::string("program/bmp/") + set.file + ".png", 11 * (set.w + 1), set.h,
                         glyph_sheet(set.w, set.h, set.colour, set.first_image == 3040));
    for (int k = 0; k <= 10; ++k) {
      // Each glyph's rectangle leaves out the gap column: glyph 3 of a 10 wide set spans 33 to 43.
      // The negative height in its offset puts the glyph above its anchor.
      const float l = static_cast<float>(k * (set.w + 1));
      rows += image_row(set.first_image + k, 0, -static_cast<float>(set.h), l, 0, l + static_cast<float>(set.w),
                        static_cast<float>(set.h), set.file);
    }
    for (std::int32_t font : set.fonts) {
      // A row holds six entries, so the eleven glyphs of a font need two rows with the same font
      // id: glyphs 0 to 5, then 6 to 10 and one filler.
      for (int first : {0, 6}) {
        std::string row = "row i32:" + std::to_string(font);
        for (int k = first; k < first + 6; ++k) {
          char entry[128];
          // Used and filler entries must both take 20 bytes. With the 4-byte font id, six of them
          // make the 124 bytes of a row.
          if (k <= 10)
            std::snprintf(entry, sizeof entry, " i32:%d i32:%d f32:0 f32:%u f32:%u", k, set.first_image + k,
                          set.w + 2, set.w);
          else
            std::snprintf(entry, sizeof entry, " i32:-1 u16:0 u16:0 f32:0 pad:8");
          row += entry;
        }
        fonts += row + "\n";
      }
    }
  }
  pack(root, "data/btImage.dat", rows);
  pack(root, "data/btChCode.dat", fonts);
  rendertest::WritePng(root, "program/bmp/battle/ch017.png", 36, 36, face(36));
  // The scope's hole: clear inside a soft-edged disc, opaque outside.
  rendertest::WritePng(root, "program/bmp/battle/hole.png", 64, 64, [](std::uint32_t x, std::uint32_t y) {
    const double dx = x - 31.5, dy = y - 31.5, r = std::sqrt(dx * dx + dy * dy) / 32.0;
    // The alpha climbs from 0 at 0.7 of the half width to 1 at 0.9, that is from 22.4 to 28.8
    // pixels from the centre; the clamp holds it flat on both sides.
    const double a = std::clamp((r - 0.7) / 0.2, 0.0, 1.0);
    return static_cast<std::uint32_t>(a * 255.0 + 0.5) << 24 | 0xFFFFFFu;
  });
  // The radar's 2 x 2 atlas of white marks: a disc, a diamond, a square, a ring.
  rendertest::WritePng(root, "program/bmp/battle/radar.png", 64, 64, [](std::uint32_t x, std::uint32_t y) {
    const double dx = (x % 32) - 15.5, dy = (y % 32) - 15.5;
    // Integer division picks the tile, row first: pixel (40, 10) is in quarter 1, the diamond. The
    // distances above are measured from the centre of that tile.
    const int quarter = static_cast<int>(y / 32 * 2 + x / 32);
    const double r = std::sqrt(dx * dx + dy * dy);
    bool in = false;
    if (quarter == 0) in = r < 14;
    if (quarter == 1) in = std::abs(dx) + std::abs(dy) < 15;
    if (quarter == 2) in = std::abs(dx) < 12 && std::abs(dy) < 12;
    if (quarter == 3) in = r < 14 && r > 9;
    // Clear pixels stay white as well, so filtering across a mark's edge does not mix in a dark
    // colour.
    return in ? 0xFFFFFFFFu : 0x00FFFFFFu;
  });
  // The 17 in this single actor row matches the face picture ch017.png written above.
  pack(root, "data/btActor.dat", "format FLD1\nrow_size 96\nrow i32:1 i32:0x55 i32:17\n");
}

// The files are made (PNGs encoded) once per program and copied for each test.
void write_files(const TempDir& root) {
  // The master copy is kept in a static, so it lasts until the program ends, and each test gets a
  // copy of its own that it can change freely.
  static std::unique_ptr<TempDir> made;
  if (!made) {
    made = std::make_unique<TempDir>();
    std::filesystem::create_directories(made->path() / "program" / "bmp" / "battle");
    make_files(*made);
  }
  // Overwriting is allowed because the copy merges into a folder that may already hold some of
  // these paths.
  std::filesystem::copy(made->path(), root.path(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

// These tables outlive a test. Without the unloading, a test could go on with rows read from an
// earlier test's folder.
void forget_tables() {
  varune::info::image_table().unload();
  varune::info::chcode_table().unload();
  varune::widget::reset_font_tables_for_test();
  varune::Interface::actorinf_table().unload();
}

}  // namespace detail_hud

// The order matters: files are in place before the tables are forgotten, so any later load finds
// them, and the configuration and skill set are ready before the stage builds its presentation
// core.
void HudTest::SetUp() {
  DeviceTest::SetUp();
  std::filesystem::create_directories(root.path() / "program" / "bmp" / "battle");
  detail_hud::write_files(root);
  detail_hud::forget_tables();
  LoadConfig({});
  SetHighestSkillCost(90);
  GdiplusInit();
  // Kept here because MakeScreen overwrites the global scale; TearDown puts it back.
  screen_scale_ = ScreenScale;
  stage = std::make_unique<battle_stage_t>();
}

void HudTest::TearDown() {
  // The stage goes first, while the configuration, tables, fonts and device its nodes may use
  // still exist.
  stage.reset();
  ScreenScale = screen_scale_;
  DrawingRectangle = {0, 0, 1280, 720};
  varune::reset_screen_values();
  varune::config_store().reset();
  varune::info::skill_set_holder().reset();
  detail_hud::forget_tables();
  // Fonts are released while GDI+ is still running, and GDI+ is shut down before the device's own
  // teardown.
  ReleaseAllFonts();
  GdiplusTerm();
  DeviceTest::TearDown();
}

// Replaces the whole configuration, so cells given in an earlier call do not carry over. Every id
// must lie in 0 to 255, since it is used as an index without a check.
void HudTest::LoadConfig(const std::vector<config_cell_t>& cells) {
  std::vector<const config_cell_t*> by_id(256, nullptr);
  // When an id is given twice, the later cell wins. The pointers refer to the caller's vector and
  // are used only during this call.
  for (const config_cell_t& c : cells) by_id[static_cast<std::size_t>(c.id)] = &c;
  varune::value_writer_t w = varune::value_writer_t::array();
  // The position in the array is the cell's id, so something is written for every id, null where
  // the test gave no value.
  for (std::int32_t id = 0; id < 256; ++id) {
    bool guard = false;
    for (std::int32_t g : varune::kConfigGuardIds) guard = guard || g == id;
    // A guard id gets its fixed value even when the test supplies a cell for it. For other ids an
    // integer takes precedence over a real.
    if (guard)
      w.write(static_cast<std::int64_t>(varune::kConfigGuardValue));
    else if (const config_cell_t* c = by_id[static_cast<std::size_t>(id)]; c && c->integer)
      w.write(*c->integer);
    else if (c && c->real)
      w.write(*c->real);
    else
      w.write_null();
  }
  const std::vector<std::uint8_t> bytes = w.finish();
  varune::config_store().load_from(bytes.data(), bytes.size());
}

void HudTest::SetHighestSkillCost(std::optional<std::int32_t> cost) {
  // No cost means no skill set at all, which is different from a set whose highest key is 0.
  if (!cost) {
    varune::info::skill_set_holder().reset();
    return;
  }
  auto set = std::make_unique<varune::info::skill_set_t>();
  set->highest_key = *cost;
  varune::info::skill_set_holder().reset(std::move(set));
}

// The reference belongs to the current stage, so it is valid only after SetUp and until TearDown.
varune::Interface::cockpit_t& HudTest::cockpit() { return *stage->core().cockpit; }

void HudTest::SetupPlayer(int face, int level, double hp, double max_hp, int mp, int max_mp, int tp, int max_tp,
                          int floor_no) {
  // Both value sets are locals passed by address, and they end with this call.
  const varune::Interface::cockpit_t::current_t cur{hp, mp, tp};
  const varune::Interface::cockpit_t::maximum_t max{max_hp, max_mp, max_tp};
  cockpit().setup(face, level, &cur, &max, floor_no);
}

// One flag drives both running flags of the stage, so a step with running false pauses the top as
// well.
void HudTest::Step(double dt, bool running) { stage->step(dt, {running, running}); }

void HudTest::DrawStage() {
  // As the scene core draws its 2-D list without a 3-D holder.
  varune::graphic::guard_ptr flat = varune::graphic::flat_draw_state();
  {
    // The whole list is prepared in a context of its own, which ends before the first node is
    // drawn. The flat draw state stays in force over both passes.
    varune::draw_context_t context;
    stage->scene->draw_list.prepare_all(context);
  }
  varune::draw_context_t context;
  // The guards are made only for the drawing context, before the first draw.
  context.make_guards();
  stage->scene->draw_list.draw_all(context);
}

void HudTest::MakeScreen(sys::gfx::Backend backend, unsigned width, unsigned height) {
  // The smaller ratio wins, so the 1280 x 720 picture fits whole and is centred between bars. A
  // 1920 x 1200 screen gives scale 1.5, a 1920 x 1080 picture and the rectangle {0, 60, 1920,
  // 1140}.
  ScreenScale = std::min(width / 1280.0, height / 720.0);
  const int w = static_cast<int>(1280 * ScreenScale), h = static_cast<int>(720 * ScreenScale);
  const int left = (static_cast<int>(width) - w) / 2, top = (static_cast<int>(height) - h) / 2;
  DrawingRectangle = {left, top, left + w, top + h};
  // The scale and rectangle must be set before this reset, and the device is made last, when all
  // screen values are in place.
  varune::reset_screen_values();
  MakeDevice(backend, width, height);
}

// Needs the device from MakeScreen. The eye must not be straight above or below the target,
// because the view direction would then be parallel to the up vector and the matrix would be
// undefined.
void HudTest::LookAt(float eye_x, float eye_y, float eye_z, float at_x, float at_y, float at_z) {
  D3DXMATRIX view, projection;
  const D3DXVECTOR3 eye(eye_x, eye_y, eye_z), at(at_x, at_y, at_z), up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // The vertical field of view is 0.8 radians, about 46 degrees, and only depths from 1 to 500 are
  // visible. Aspect and viewport are fixed at 1280 x 720, so this suits screens of that size.
  D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1280.0f / 720.0f, 1.0f, 500.0f);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  D3DVIEWPORT9 viewport{0, 0, 1280, 720, 0.0f, 1.0f};
  device->SetViewport(&viewport);
}

}  // namespace testsupport
