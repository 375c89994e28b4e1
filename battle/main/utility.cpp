/*
 * Small helpers for the battle main: mouse button tests, text output of directions and points,
 * time-stamped values and a walk over the live units. The walk shares a depth counter with nested
 * walks through the system, so that entries are erased only when no other walk is under way.
 */
#include "battle/main/utility.h"

#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "platform/clock.h"
#include "platform/input.h"

namespace varune::battle {

namespace detail_utility {
constexpr const char* kDirectionNames[8] = {"North", "NE", "East", "SE", "South", "SW", "West", "NW"};
constexpr double kRecentSeconds = 0.3;
}  // namespace detail_utility

bool mouse_down(const DIApplication* in, unsigned button) {
  // The high bit marks a held button; a missing input or a button above 7 reads as up.
  return in && button < 8 && (in->mouse.rgbButtons[button] & 0x80) != 0;
}
bool mouse_pressed(const DIApplication* in, unsigned button) {
  // mouse_down comes first because it also guards the pointer and index used for the previous
  // state.
  return mouse_down(in, button) && (in->previous_mouse.rgbButtons[button] & 0x80) == 0;
}
bool mouse_down(unsigned button) { return mouse_down(DIApplication::Current(), button); }
bool mouse_pressed(unsigned button) { return mouse_pressed(DIApplication::Current(), button); }

void write_direction(std::ostream& out, std::int32_t direction) {
  if (direction >= 0 && direction < 8) {
    out << detail_utility::kDirectionNames[direction];
  } else if (direction == -1) {
    out << "Unknown";
  } else {
    out << direction;
  }
}

void write_vec3(std::ostream& out, float x, float y, float z) { out << '(' << x << ',' << y << ',' << z << ')'; }
void write_vec2(std::ostream& out, float x, float y) { out << '(' << x << ',' << y << ')'; }
void write_point(std::ostream& out, std::int32_t x, std::int32_t y) { out << '(' << x << ',' << y << ')'; }

void stamp_value(stamped_value_t& record, std::int32_t value) {
  record.time = GetSeconds();
  record.value = value;
  record.flag = 0;
}

std::pair<std::uint8_t, std::uint8_t> take_recent_value(stamped_pair_t& record) {
  std::pair<std::uint8_t, std::uint8_t> answer{0, 0};
  if (GetSeconds() - record.time <= detail_utility::kRecentSeconds) answer = {record.first, record.second};
  // Cleared even when too old, so a value is handed out at most once: read after 0.2 s it is
  // returned, after 0.4 s it is lost.
  record.first = 0;
  record.second = 0;
  return answer;
}

void for_each_live_unit(system_t& system, const std::function<void(unit::unit_t&)>& handler) {
  const bool outermost = system.units_by_id_walk++ == 0;
  auto& map = system.units_by_id;
  for (auto it = map.begin(); it != map.end();) {
    std::shared_ptr<unit::object_t> object = it->second.lock();
    auto* unit = dynamic_cast<unit::unit_t*>(object.get());
    if (!unit) {
      // Only dead entries are erased, and only by the outermost walk, since a nested erase could
      // invalidate an outer iterator. Live objects that are not units are skipped.
      it = outermost && !object ? map.erase(it) : std::next(it);
      continue;
    }
    // The next entry is looked up after the handler: it may add or drop units.
    const gameid::UNIT_ID id = it->first;
    handler(*unit);
    object.reset();
    // If the handler at id 5 adds 3 and 7, this walk still visits 7 but not 3.
    it = map.upper_bound(id);
  }
  // The count falls only here, so a handler has to return normally for later walks to erase
  // entries again.
  --system.units_by_id_walk;
}

}  // namespace varune::battle
