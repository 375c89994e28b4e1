#pragma once
// The key table of the controls manual and of the operation guides: a
// header row and thirteen command rows (label, second text, keyboard keys,
// pad buttons) over a blurred copy of the screen, drawn straight onto the
// device in back-buffer pixels. A guide fades in and out by wall-clock
// time; the manual shows it at once.
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "render/d3d.h"
#include "vlib/basic_string.h"

class D3DFont;
class ID3DXLine;
namespace menu2 {
class bokeh_t;
}

namespace varune::Interface {

class manual_draw_t {
 public:
  struct vertex_t {
    float x, y, z, rhw;
    std::uint32_t colour;
  };
  struct point_t {
    float x, y;
  };
  struct cell_text_t {
    basic_string_t<char> text;
    float width = 0, height = 0;
  };
  using cell_key_t = std::tuple<const D3DFont*, int, int>;  // font, command id, column

  // ratio NaN: 0.55 of the free height; fade_time > 1/60 s fades in.
  manual_draw_t(float ratio, double fade_time);
  virtual ~manual_draw_t();
  manual_draw_t(const manual_draw_t&) = delete;
  manual_draw_t& operator=(const manual_draw_t&) = delete;

  void draw();
  // Recolours the bands, lines and fonts after progress changed.
  void apply_progress();
  // Advances the fade by wall-clock time and draws; true when finished.
  bool update_guide();

  float label_width, column_width, row_height;
  float table_width, table_height;
  float left, top, right, bottom;
  std::int32_t pixel_rect[4];
  ID3DXLine* frame_line = nullptr;
  ID3DXLine* grid_line = nullptr;
  std::shared_ptr<D3DFont> header_font, row_font;
  std::vector<std::uint32_t> band_colours;
  std::vector<vertex_t> band_vertices;
  std::vector<std::uint16_t> band_indices;
  std::vector<point_t> frame_points, column_lines, row_lines;
  std::map<cell_key_t, cell_text_t> text_cache;
  std::shared_ptr<menu2::bokeh_t> backdrop;
  bool fading = false;
  bool shown = true;
  double fade_rate = 0;
  double progress = 0;
  double fade_mark = std::numeric_limits<double>::quiet_NaN();
  std::uint32_t line_colour = 0xFFFFFFFFu;

 private:
  static void on_reset(int phase, int ok, void* context);
  void add_band(float x0, float y0, float x1, float y1, std::uint32_t colour);
  void draw_row(D3DFont* font, int id, float y);
};

}  // namespace varune::Interface
