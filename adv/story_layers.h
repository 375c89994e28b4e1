#pragma once
// The story scene's layers: everything it shows under the message windows
// (backgrounds, colour fills, copies and live captures of the screen,
// standing pictures, sprites, Rig2D stands) in one table ordered by
// priority, with a timeline each (script/story_runs.h). The scene steps the
// table once a frame (layer_step) and draws it first (layer_draw).
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "render/plane.h"
#include "script/story_runs.h"

class ISprite;
class D3DTexture;
class D3DEffect;

namespace varune::adv {

// A picture, colour or capture quad with its timeline.
class CLayer : public D3DPlane {
 public:
  CLayer() = default;
  ~CLayer() override;

  story::run_items_t run_items;
  float tile_x = 1.0f, tile_y = 1.0f;
  float shake_x = 0, shake_y = 0;
  float home_x = 0, home_y = 0;
  double shake_clock = 0;
  float scroll_u = 0, scroll_v = 0;
  std::int32_t mosaic = 0;
  float fill_width = 0, fill_height = 0;
  D3DTexture* staging = nullptr;  // one reference
  std::uint8_t staging_dirty = 0;
  std::int32_t stand_slot = 0;
  float slot_scale = 1.0f;
  // 1: the rule picture's texture coordinates are to be made; -1 made.
  std::int32_t rule_uv_pending = 0;
};

// An animated sprite with its timeline.
struct story_sprite_t {
  story_sprite_t();
  ~story_sprite_t();
  story_sprite_t(const story_sprite_t&) = delete;
  story_sprite_t& operator=(const story_sprite_t&) = delete;

  std::unique_ptr<ISprite> player;
  std::string name;
  story::run_items_t run_items;
  float shake_x = 0, shake_y = 0;
  float home_x = 0, home_y = 0;
  double shake_clock = 0;
  std::int32_t stand_slot = 0;
};

// A Rig2D stand as its timeline sees it; owned by the model manager.
class stand_model_t {
 public:
  virtual ~stand_model_t() = default;
  float x = 0, y = 0, home_x = 0, home_y = 0;
  float scale_x = 1, scale_y = 1, rotation = 0;  // radians
  float pivot_x = 0, pivot_y = 0;
  float shake_x = 0, shake_y = 0;
  double shake_clock = 0;
  std::int32_t stand_slot = 0;
  bool drawn = false;
  story::run_items_t run_items;

  virtual float opacity() const { return opacity_; }
  virtual void set_opacity(float o) { opacity_ = o; }
  virtual void start_motion(const std::string& name, std::int32_t type) {
    (void)name;
    (void)type;
  }
  virtual void draw() {}

 private:
  float opacity_ = 1.0f;
};

struct layer_entry_t {
  layer_entry_t() = default;
  layer_entry_t(layer_entry_t&&) noexcept;
  layer_entry_t& operator=(layer_entry_t&&) noexcept;
  ~layer_entry_t();

  std::int32_t kind = 0;  // 0 scaled quad, 1 standing picture, 2 sprite
  std::int32_t priority = 0;
  std::string name;
  CLayer* plane = nullptr;  // one reference
  std::unique_ptr<story_sprite_t> sprite;
  stand_model_t* model = nullptr;
  std::uint8_t snapshot_exempt = 0;
  // A rule transition (adv/story_transitions.h): the shader or null, its
  // technique, the rule picture and the edge softness (below 0: multiply).
  D3DEffect* rule_effect = nullptr;    // one reference
  const char* rule_technique = nullptr;
  D3DTexture* rule_texture = nullptr;  // one reference
  float rule_vague = 0;
};

using layer_table_t = std::list<layer_entry_t>;
layer_table_t& layer_table();

// The capture that is refreshed from the screen at a fixed interval.
struct live_capture_t {
  std::string name;
  double interval = 0;
  double elapsed = 0;
};
live_capture_t& live_capture();

// Names compare without regard to ASCII letter case.
bool same_layer_name(std::string_view a, std::string_view b);
// The first entry whose name begins with the text (an empty text: the first).
layer_entry_t* find_layer_by_prefix(std::string_view text);
CLayer* find_layer_plane(std::string_view name);
story_sprite_t* find_layer_sprite(std::string_view name);
stand_model_t* find_layer_model(std::string_view name);
// No name: every entry; "*X": all but X; else entries of that name.
void clear_layers(std::optional<std::string_view> name = std::nullopt);
void push_layer_entry(layer_entry_t entry);

HRESULT create_color_layer(std::string_view name, D3DCOLOR colour, std::int32_t priority, double width,
                           double height);
// `file` a picture path, or "#<layer>" for a copy of that layer.
HRESULT create_picture_layer(std::int32_t kind, std::string_view name, std::string_view file, std::int32_t priority,
                             float tile_x, float tile_y, bool from_visual);
// `file` a sprite name, or "#<layer>" for a copy; null on failure.
story_sprite_t* create_sprite_layer(std::string_view name, std::string_view file);
// The back buffer (no source) or a layer's picture at a scale; 1 when the
// source layer is missing.
HRESULT capture_layer(std::optional<std::string_view> name, std::optional<std::string_view> source, double scale,
                      std::int32_t priority);
HRESULT refresh_capture(CLayer* layer);
// Writes a picture into a layer at (x, y) (the staging copy when it has one).
void patch_layer(std::string_view name, const std::string& path, std::int32_t x, std::int32_t y);

// The timelines' runners: 0 when the object is to be removed.
int run_layer_items(CLayer& layer, double dt);
int run_sprite_items(story_sprite_t& sprite, double dt);
int run_model_items(stand_model_t& model, double dt);
// Gives the pending items of _effect to the first layer whose name begins
// with `target` and runs them once; false when no layer took them.
bool commit_run_items(std::string_view target, std::int32_t mode);
// 2 with a timeline, 1 without, 0 when nothing has the name.
std::int32_t timeline_state(std::string_view name);

// Sorts the table into drawing order (priority, then planes right to left).
void sort_layers();
void layer_step(double dt);
// The screen underneath (or the background colour), every layer, the
// story's effects, the operation guides and the curtain bars.
void layer_draw();
// One entry as the layer draw paints it (set_blend: the plane's own blend).
void draw_layer_entry(layer_entry_t& e, bool set_blend = true);
// The layer part of leaving the story screen.
void leave_layers(bool release);

// The script functions' port on this table.
}  // namespace varune::adv
namespace varune::bind {
class StoryLayerPort;
}
namespace varune::adv {
bind::StoryLayerPort& story_layer_port();

// The filter a picture layer draws with this frame.
DWORD layer_filter(const CLayer& layer, bool moving);

}  // namespace varune::adv
