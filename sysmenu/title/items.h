#pragma once
// The title's items: the item file (252-byte records: pictures, layer,
// flags, a grid of cells, results, gallery gate, page filter) and the
// animation file (48-byte records) turned into items on the back buffer,
// and their drawing, layer by layer with the hovered and clicked items on
// top.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/texture.h"

namespace varune::sysmenu::title {

constexpr std::size_t kItemRecordSize = 252;
constexpr std::size_t kAnimRecordSize = 48;
// Cells one record may make at most.
constexpr int kMaxCellsPerRecord = 4096;

struct rect_t {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const rect_t&) const = default;
};

struct anim_t {
  std::int32_t key = 0;
  std::int32_t flags = 0;  // bit 0: normal and hovered, bit 1: pressed
  float start = 0, duration = 0, current = 0;
  std::int32_t type = 0;  // 1 move, 2 scale, 3 rotate, 4 colour, 5 curve only
  std::int32_t curve = 0;
  std::int32_t reverse = 0;
  float q[4] = {};
};

// One item record as read (names within their fields; '*' is none).
struct item_record_t {
  std::int32_t key = 0;
  std::string pictures[3];
  std::int32_t layer = 0, flags = 0;
  std::int32_t columns = 0, rows = 0, maximum = 0, layout = 0;
  std::int32_t cell_width = 0, cell_height = 0, step_x = 0, step_y = 0;
  std::int32_t x = 0, y = 0;
  std::int32_t source_x[3] = {}, source_y[3] = {};
  std::string script, label;
  std::int32_t left_result = -1, right_result = -1, gate = -1, page_filter = 0;
};

std::vector<item_record_t> read_item_records(const std::uint8_t* data, std::size_t size);
std::vector<anim_t> read_anim_records(const std::uint8_t* data, std::size_t size);

struct picture_t {
  std::shared_ptr<D3DTexture> texture;  // null: not loaded
  int width = 0, height = 0;            // of the image
};

struct item_t {
  std::int32_t key = 0;
  picture_t pictures[3];
  std::string picture_names[3];
  std::int32_t layer = 0, flags = 0;
  rect_t screen;
  rect_t source[3];
  std::string script, label;
  std::int32_t left_result = -1, right_result = -1, name_index = -1;
  std::vector<anim_t> anims;
  bool has(int k) const { return pictures[k].texture != nullptr; }
};

// What building needs besides the files: the page (-1: none), the gallery's
// names and flag bytes, the display scale and letterbox offset, and the
// picture loader (a null texture: not loadable).
struct build_context_t {
  std::int32_t page = -1;
  const std::vector<std::string>* names = nullptr;
  const std::vector<std::uint8_t>* flags = nullptr;
  double scale = 1;
  int offset_x = 0, offset_y = 0;
  std::function<picture_t(const std::string& name)> load_picture;
};

// Appends the items of the records to `items`; false when a picture did not
// load (the items made before it stay).
bool build_items(const std::vector<item_record_t>& records, const std::vector<anim_t>& anims,
                 const build_context_t& context, std::vector<item_t>& items);

// Index of the last item holding the point, or -1.
int hit_test(const std::vector<item_t>& items, int x, int y);
// The same among the items with a left (right) result.
int hit_test_left(const std::vector<item_t>& items, int x, int y);
int hit_test_right(const std::vector<item_t>& items, int x, int y);

// Advances every running animation by dt; an animation ends (duration 0) at
// start + duration.
void advance_items(std::vector<item_t>& items, float dt);

// The values an item's animations give now (state: 0 normal, 1 hovered,
// 2 pressed).
struct anim_values_t {
  float offset_x = 0, offset_y = 0, scale_x = 1, scale_y = 1, angle = 0;
  float colour[4] = {1, 1, 1, 1};
};
anim_values_t anim_values(const item_t& item, int state);

// Drawing. A balloon request is made when the hovered item shows one.
struct draw_context_t {
  double scale = 1;
  int offset_x = 0, offset_y = 0, width = 1280, height = 720;  // the letterbox area
  int hover = -1, clicked = -1;
  double hover_time = 0;
  // The balloon texts by name index (empty: none), the delay in ms and
  // whether a balloon is up; `open_balloon` (x, y, text) makes one.
  const std::vector<std::string>* balloons = nullptr;
  int balloon_delay_ms = 500;
  bool balloon_open = false;
  std::function<void(int x, int y, const std::string& text)> open_balloon;
  // Effects of layer 5, drawn when layer 8 begins.
  std::function<void()> draw_effects;
};
void draw_title(const std::vector<item_t>& items, draw_context_t& context);

// The shadow colour is taken once a run; tests put it back.
void reset_shadow_colour();

}  // namespace varune::sysmenu::title
