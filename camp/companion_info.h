#pragma once
// What the companion menus show beside the unit card while the cursor rests
// on a companion: a speech balloon listing its youriki skills or its youkon
// ranks per category, and the figure of the companion in the bottom-right
// corner, made once the cursor has rested a moment on one companion.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CBalloon;

namespace varune::camp {

class system_t;

// The text block of an info balloon.
struct info_cell_t {
  std::string text;
  float x = 0;
  bool operator==(const info_cell_t&) const = default;
};
struct info_line_t {
  std::uint32_t colour = 0xFF000000u;
  std::int32_t size = 0;    // the text height
  std::int32_t height = 0;  // the advance to the next line
  bool header = false;
  std::vector<info_cell_t> cells;
};
struct info_block_t {
  std::int32_t font_size = 20;  // 20 x the display scale
  std::int32_t line_height = 24;
  std::int32_t width = 240;
  std::int32_t margin = 0;
  std::vector<info_line_t> lines;

  void add_header(const std::string& text);
  void add_body(const std::string& text, std::uint32_t colour = 0xFF000000u);
  std::int32_t height() const;
};

// The youriki skills of a companion: held ones plain, those the extra ranks
// reach blue, the rest grey. None without a saved record.
std::optional<info_block_t> valet_skill_block(std::int32_t valet_id, std::int32_t extra_ranks);
// The youkon ranks of category 1-3 (any other value: all three), each
// rank's skill by name, coloured by the previewed changes (indexed by
// category; null: none) and the sign of the preview.
info_block_t valet_rank_block(std::int32_t valet_id, std::int32_t category, const std::int32_t* changes,
                              std::int32_t sign);

// The blocks in a balloon at their layout points; empty without lines.
std::shared_ptr<CBalloon> show_valet_skills(std::int32_t valet_id, std::int32_t extra_ranks);
std::shared_ptr<CBalloon> show_valet_ranks(std::int32_t valet_id, std::int32_t category, const std::int32_t* changes,
                                           std::int32_t sign);

// The figure of `id` (a companion's unit) in the bottom-right corner while
// the token is held; made after the cursor rested 0.1 s plus the input
// interval. Asking again while it counts down starts the count again.
std::shared_ptr<void> show_figure(system_t& system, std::int32_t id);
// The delay before a figure is made.
double figure_delay();

// Makes the figure of `id` at a device point with a scale (the sprite's own
// offset and scale applied on top); tests replace it. Answers the maker it
// replaced.
struct figure_request_t {
  std::int32_t id;
  float x, y, scale;
  std::int32_t draw_order;
};
using figure_maker_t = std::function<std::shared_ptr<void>(system_t&, const figure_request_t&)>;
figure_maker_t set_figure_maker(figure_maker_t maker);

}  // namespace varune::camp
