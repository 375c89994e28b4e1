#pragma once
// The radar of a floor: "RadarMap", the plan drawn once from the tiles
// (floor cells filled, walls outlined where they touch the floor), and
// "OpenMap", the mask of what the player knows, kept from the tiles' radar
// flags. Both are A4R4G4B4 textures of `radar_cell_px` pixels per cell,
// composed in memory and uploaded whole (or by the rectangle that changed);
// the device-reset callback rebuilds them from the flags.
#include <cstdint>
#include <vector>

#include "stratum/rogue_map.h"

class D3DTexture;

namespace varune::stratum {

// Bits of a tile's radar flags.
constexpr std::uint32_t radar_visited = 0x1;  // stood on / marked
constexpr std::uint32_t radar_seen = 0x2;
constexpr std::uint32_t radar_revealed = 0x4;

// Colours of the fills.
constexpr std::uint32_t radar_floor_colour = 0xFF4040FF;
constexpr std::uint32_t radar_wall_outer = 0xFF606060;
constexpr std::uint32_t radar_wall_inner = 0xFFFFFFFF;
constexpr std::uint32_t radar_known_colour = 0xFF010101;
constexpr std::uint32_t radar_open_colour = 0xFFFFFFFF;
constexpr std::uint32_t radar_tint = 0x9CFFFFFF;
constexpr std::int32_t radar_default_cell_px = 8;

class radar_map_t {
 public:
  // Registers the device-reset callback; the textures come with CreateRadar.
  explicit radar_map_t(ROGUE::CRogueMap& map);
  ~radar_map_t();  // releases the textures and the registration
  radar_map_t(const radar_map_t&) = delete;
  radar_map_t& operator=(const radar_map_t&) = delete;

  // Makes and draws both textures (the mask only with `open_layer`); px <= 0
  // is the default 8. False when a texture cannot be made.
  bool CreateRadar(std::int32_t px, bool open_layer);
  // The mask from the tiles' flags.
  void RedrawRadar();
  // Marks the inclusive cell rectangle seen and updates the mask there.
  void MarkSeen(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
  // Draws the plan through the mask at the screen's right and bottom edges
  // (layout 0) or centred (1).
  void DrawRadar(std::uint8_t layout, float scale);
  // Empties the mask (the flags are the caller's).
  void clear_open();
  // Device loss (restoring false) and reset.
  void device_callback(bool restoring);

  D3DTexture* radar_texture = nullptr;
  D3DTexture* open_texture = nullptr;
  std::int32_t radar_cell_px = 0;
  bool open_layer = false;
  std::uint8_t radar_layout = 0;
  float radar_scale = 0.0f;
  float radar_w = 0.0f;
  float radar_h = 0.0f;
  // What the textures hold, ARGB per pixel (tests and uploads read them).
  std::vector<std::uint32_t> plan_pixels;
  std::vector<std::uint32_t> open_pixels;
  std::int32_t pixel_width = 0;
  std::int32_t pixel_height = 0;

 private:
  void release();
  void fill(std::vector<std::uint32_t>& px, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
            std::uint32_t colour);
  // The wall rule of the mask over the inclusive cell rectangle.
  void open_walls(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
  void upload(D3DTexture* texture, const std::vector<std::uint32_t>& px, std::int32_t x0, std::int32_t y0,
              std::int32_t x1, std::int32_t y1);
  const ROGUE::RogueTile* tile(std::int32_t x, std::int32_t y) const;
  ROGUE::CRogueMap& map_;
};

}  // namespace varune::stratum
