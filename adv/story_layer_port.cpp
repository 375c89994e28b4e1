// The script functions' side of the layer table.
#include "adv/story_layers.h"
#include "platform/log.h"
#include "puppet/sprite/sprite.h"
#include "render/image_cache.h"
#include "script/bind/ports.h"
#include "script/story_state.h"

namespace varune::adv {

namespace {

class layer_port_t final : public bind::StoryLayerPort {
 public:
  std::optional<std::string> find_layer(std::string_view prefix) override {
    if (layer_entry_t* e = find_layer_by_prefix(prefix)) return e->name;
    return std::nullopt;
  }
  std::int32_t timeline_state(std::string_view name) override { return adv::timeline_state(name); }
  bool has_layer(std::string_view name) override { return find_layer_plane(name) != nullptr; }
  bool has_sprite(std::string_view name) override { return find_layer_sprite(name) != nullptr; }
  void make_colour_layer(std::string_view name, std::uint32_t argb, std::int32_t priority, double width,
                         double height) override {
    create_color_layer(name, argb, priority, width, height);
  }
  void make_picture_layer(std::string_view name, std::string_view picture, std::int32_t priority, float tile_x,
                          float tile_y, bool from_visual) override {
    // Pictures of the visual folder may come from the image cache.
    const unsigned char bypass = ImageCacheBypass;
    if (from_visual) ImageCacheBypass = 0;
    create_picture_layer(0, name, picture, priority, tile_x, tile_y, from_visual);
    ImageCacheBypass = bypass;
  }
  void patch_layer(std::string_view name, std::string_view path, std::int32_t x, std::int32_t y) override {
    adv::patch_layer(name, std::string(path), x, y);
  }
  bool make_sprite(std::string_view name, std::string_view file, double x, double y) override {
    story_sprite_t* s = create_sprite_layer(name, file);
    if (!s) return false;
    s->player->x = static_cast<float>(x);
    s->player->y = static_cast<float>(y);
    s->home_x = s->player->x;
    s->home_y = s->player->y;
    return true;
  }
  void start_sprite_motion(std::string_view name, std::string_view motion, std::uint32_t flags) override {
    if (story_sprite_t* s = find_layer_sprite(name)) {
      const std::string m(motion);
      s->player->SetAnimationByName(m.c_str(), static_cast<int>(flags), 0);
    }
  }
  void draw_layers() override { layer_draw(); }
  void capture_layer(std::optional<std::string_view> name, std::optional<std::string_view> source, double scale,
                     std::int32_t priority) override {
    adv::capture_layer(name, source, scale, priority);
  }
  void set_live_capture(std::string_view name, double interval) override {
    live_capture() = {std::string(name), interval, 0};
  }
  void rename_layer(std::string_view prefix, std::string_view new_name) override {
    if (layer_entry_t* e = find_layer_by_prefix(prefix)) {
      e->name = std::string(new_name);
      if (e->sprite) e->sprite->name = e->name;
      if (e->plane) e->plane->SetName(e->name.c_str());
    }
  }
  void set_layer_priority(std::string_view prefix, std::int32_t priority) override {
    if (layer_entry_t* e = find_layer_by_prefix(prefix)) e->priority = priority;
  }
  void set_snapshot_exempt(std::string_view prefix, bool exempt) override {
    if (layer_entry_t* e = find_layer_by_prefix(prefix)) e->snapshot_exempt = exempt ? 1 : 0;
  }
  void clear_layers(std::optional<std::string_view> name) override { adv::clear_layers(name); }
  void commit_run_items(std::string_view target, std::int32_t mode) override { adv::commit_run_items(target, mode); }
  void step_layers(double seconds) override { layer_step(seconds); }
};

}  // namespace

bind::StoryLayerPort& story_layer_port() {
  static layer_port_t port;
  return port;
}

}  // namespace varune::adv
