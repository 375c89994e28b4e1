// The floor state of a saved battle: any bytes are restored onto a built
// floor or refused with a log line, and the floor stays usable either way
// (cells, routes, the radar flags and the grid dump).
#include <cstdint>
#include <utility>
#include <vector>

#include "stratum/floor.h"
#include "stratum/floor_dump.h"

namespace {

varune::stratum::floor_seed_t seed_of(std::uint32_t s) {
  return varune::stratum::floor_seed_from({s * 2654435761u, s, ~s, 0x9e3779b9u});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varune::stratum;
  // A generated floor, built once, so that its rooms and routes outlive the
  // restore; every input starts from its own record. It is never destroyed:
  // the device-reset registry it is on may go first at exit.
  static floor_holder_t* holder = new floor_holder_t;
  static std::vector<std::uint8_t> pristine;
  if (!*holder) {
    if (!holder->build_floor(seed_of(7), 0, 0, 0, 0, nullptr, make_room_rows({}))) return 0;
    (*holder)->write_floor_state(pristine);
  }
  implement_t& f = *holder->get();
  f.restore_floor_state(pristine);
  f.forget_radar();
  f.restore_floor_state({data, size});
  std::uint32_t sum = 0;
  for (grid_no n = -1; n <= static_cast<grid_no>(f.cell_count); ++n) sum += static_cast<std::uint32_t>(f.cell_at(n).kind);
  if (f.room_count >= 2) {
    const cell_rect_t a = f.room_rect(0), b = f.room_rect(f.room_count - 1);
    sum += static_cast<std::uint32_t>(f.route(f.cell_of({a.x0, a.y0}), f.cell_of({b.x1 - 1, b.y1 - 1})).size());
    f.enter_room(1);
  }
  f.mark_cell_seen(int_point_t{3, 3}, 2);
  f.reveal_radar_map();
  sum += static_cast<std::uint32_t>(floor_grid_lines(f).size());
  std::vector<std::uint8_t> again;
  f.write_floor_state(again);
  return sum == 0xFFFFFFFFu ? 1 : 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  using namespace varune::stratum;
  std::vector<std::vector<std::uint8_t>> out;
  // Small open floors (the generated floor's own record is restored first
  // on every input anyway).
  for (const auto& [w, h] : {std::pair{4, 3}, std::pair{9, 6}}) {
    floor_holder_t open;
    if (!open.build(seed_of(4), 0, 0, CreateOpenMap(w, h))) continue;
    open->mark_cell_seen(int_point_t{3, 3}, 1);
    out.emplace_back();
    open->write_floor_state(out.back());
  }
  return out;
}
