#pragma once
// The floor object of a battle: the generator's map whose tiles are the
// cells, the rooms with their rectangles and exit cells, the corridor table
// and the route graph between exits, the radar, the stage row and the
// overlay caches; and the holder the battle core keeps, which owns at most
// one floor object.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "stratum/floor_build.h"
#include "stratum/grid.h"
#include "stratum/radar.h"
#include "stratum/rogue_map.h"
#include "stratum/stage.h"

namespace varune::stratum {

// One corridor between two rooms (room indexes; room_b -1 for a corridor
// that ends blind): its end cells and its cells from cell_a to cell_b, and
// the same cells sorted.
struct corridor_t {
  std::int32_t room_a = -1;
  std::int32_t room_b = -1;
  grid_no cell_a = -1;
  grid_no cell_b = -1;
  std::vector<grid_no> cells;
  std::vector<grid_no> sorted;
};

// (room_b, room_a) as unsigned numbers, so blind corridors come last;
// equal keys keep their insertion order.
struct corridor_key_less {
  bool operator()(const corridor_t& a, const corridor_t& b) const {
    const auto ab = static_cast<std::uint32_t>(a.room_b), bb = static_cast<std::uint32_t>(b.room_b);
    if (ab != bb) return ab < bb;
    return static_cast<std::uint32_t>(a.room_a) < static_cast<std::uint32_t>(b.room_a);
  }
};
using room_links_t = std::multiset<corridor_t, corridor_key_less>;

// An edge of the route graph: its cost and the corridor's sorted cells
// (none for a room crossing or a route end's connection).
struct link_edge_t {
  std::int32_t cost = 0;
  const std::vector<grid_no>* corridor = nullptr;
};
using link_graph_t = std::map<grid_no, std::map<grid_no, link_edge_t>>;

// Steps the corridor walk may take on one floor before it gives up on an
// exit (looping corridor networks have exponentially many simple paths);
// 2,000,000.
extern std::int64_t corridor_walk_budget;

class overlay_cache_t;

class implement_t {
 public:
  // Runs the generator on a new map; its exception leaves the constructor.
  implement_t(const floor_seed_t& seed, std::uintptr_t owner_a, std::uintptr_t owner_b,
              const floor_generator_t& generator);
  ~implement_t();
  implement_t(const implement_t&) = delete;
  implement_t& operator=(const implement_t&) = delete;

  // The cell record, `off_floor_cell` outside the floor.
  const ROGUE::RogueTile& cell_at(grid_no n) const;
  const ROGUE::RogueTile& cell_at(int_point_t p) const;
  grid_no cell_of(int_point_t p) const;  // -1 outside this floor
  int_point_t point_of(grid_no n) const;  // unset outside this floor
  // Room index of a room tile, else -1.
  std::int32_t room_of_cell(grid_no n) const;
  // The room's rectangle, (0, 0, 0, 0) for an index out of range.
  cell_rect_t room_rect(std::uint32_t index) const;
  // The room's exit cells, sorted; empty for an index out of range.
  const std::vector<grid_no>& room_exit_cells(std::uint32_t index) const;

  // Route waypoints from `from` to `to`, both included; empty when there is
  // none. Corridors through a `blocked` cell (sorted) are not used.
  std::vector<grid_no> route(grid_no from, grid_no to, std::span<const grid_no> blocked = {}) const;

  // The floor state record, appended to `out`.
  void write_floor_state(std::vector<std::uint8_t>& out) const;
  // The record for the battle state: rebuilt only when `state_dirty`.
  const std::vector<std::uint8_t>& state_record();
  // Replaces the map's blocks, rooms, tiles and areas with the record's;
  // false (logged, nothing changed) for a record that does not add up.
  bool restore_floor_state(std::span<const std::uint8_t> record);

  // Radar knowledge.
  void mark_cell_seen(int_point_t p, std::int32_t radius);
  void mark_cell_seen(grid_no n, std::int32_t radius);
  void mark_cells_visited(std::span<const grid_no> cells);
  void enter_room(std::int32_t room_index);
  void forget_radar();
  void reveal_radar_map();

  // The stage: `field` from "btField" and the pieces of every cell, the
  // frame and the water handed to `sink`. False when the environment file
  // or a model was missing (the assembly still runs to the end).
  bool assemble_stage(stage_sink_t& sink, const floor_seed_t& seed, std::int32_t mode, const char* stage_name);
  // The same into the 3-D holder's field work record.
  bool assemble_stage(core::field_work_t& field_work, const floor_seed_t& seed, std::int32_t mode,
                      const char* stage_name);

  // The overlays laid over this floor and their caches (stratum/overlay.h).
  overlay_cache_t& overlays();

  std::unique_ptr<ROGUE::CRogueMap> map;
  fieldinf_t field{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t cell_count = 0;
  std::uint32_t room_count = 0;
  std::vector<cell_rect_t> room_rects;
  std::vector<std::vector<grid_no>> room_exits;
  room_links_t room_links;
  link_graph_t link_graph;
  std::int32_t current_room = -1;
  bool state_dirty = true;
  std::vector<std::uint8_t> state_cache;
  std::uintptr_t owner_a = 0;
  std::uintptr_t owner_b = 0;
  radar_map_t radar;
  // Steps the corridor walk took (for tests and tuning).
  std::int64_t walk_steps = 0;

 private:
  void find_rooms();
  void build_routes();
  void publish_size() const;
  std::unique_ptr<overlay_cache_t> overlays_;
};

// The record every cell number outside the floor reads.
extern const ROGUE::RogueTile off_floor_cell;

// The battle core's one floor.
class floor_holder_t {
 public:
  floor_holder_t();
  ~floor_holder_t();
  floor_holder_t(const floor_holder_t&) = delete;
  floor_holder_t& operator=(const floor_holder_t&) = delete;

  // Makes the floor object with `generator`. False (and the holder as it
  // was) when a floor exists already or the construction throws.
  bool build(const floor_seed_t& seed, std::uintptr_t owner_a, std::uintptr_t owner_b,
             const floor_generator_t& generator);
  // The build of a battle floor: mode 0 the generated floor, other modes an
  // open floor (stratum/floor_build.h); `out_size` (may be null) receives
  // the open size, (0, 0) in mode 0.
  bool build_floor(const floor_seed_t& seed, std::uintptr_t owner_a, std::uintptr_t owner_b, std::int32_t mode,
                   std::uint32_t key, int_point_t* out_size, room_rows_t rows = nullptr);

  implement_t* get() const { return floor_.get(); }
  implement_t* operator->() const { return floor_.get(); }
  explicit operator bool() const { return floor_ != nullptr; }
  // The cell record of the current floor (`off_floor_cell` without one).
  const ROGUE::RogueTile& cell_at(grid_no n) const;
  const ROGUE::RogueTile& cell_at(int_point_t p) const;

 private:
  std::unique_ptr<implement_t> floor_;
};

}  // namespace varune::stratum
