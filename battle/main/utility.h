#pragma once
// Small routines of the battle scene: directions and vectors written into
// debug texts, values remembered with the time they were set, and the walk
// of the system's live units.
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>

class DIApplication;

namespace varune::battle {

// A mouse button held on this frame, and newly pressed on it; without a
// device, the current one.
bool mouse_down(const DIApplication* in, unsigned button);
bool mouse_pressed(const DIApplication* in, unsigned button);
bool mouse_down(unsigned button);
bool mouse_pressed(unsigned button);

class system_t;
namespace unit {
class unit_t;
}

// "North", "NE", "East", "SE", "South", "SW", "West", "NW" for 0..7,
// "Unknown" for -1, the number for anything else.
void write_direction(std::ostream& out, std::int32_t direction);
// "(x,y,z)", "(x,y)" and "(x,y)" in the stream's own number format.
void write_vec3(std::ostream& out, float x, float y, float z);
void write_vec2(std::ostream& out, float x, float y);
void write_point(std::ostream& out, std::int32_t x, std::int32_t y);

// A value stamped with the game clock.
struct stamped_value_t {
  double time = 0.0;
  std::int32_t value = 0;
  std::uint8_t flag = 0;
};
void stamp_value(stamped_value_t& record, std::int32_t value);

// A latch of two bytes {fired, shared} with its time.
struct stamped_pair_t {
  double time = 0.0;
  std::uint8_t first = 0;
  std::uint8_t second = 0;
};
// The two bytes when at most 0.3 s passed since the stamp, else zeros; the
// stored bytes are cleared either way.
std::pair<std::uint8_t, std::uint8_t> take_recent_value(stamped_pair_t& record);

// Calls the handler for every live unit of the system's unit map, in id
// order. The outermost walk erases the expired entries it meets; a nested
// walk skips them.
void for_each_live_unit(system_t& system, const std::function<void(unit::unit_t&)>& handler);

}  // namespace varune::battle
