#pragma once
// The report after a companion changed: a menu takes a snapshot of the
// companion, changes it, and hands the snapshot to the report, which shows
// what changed (a rank, youkon, levels, new skills) in one notice box and
// runs the caller's follow-up once the box is closed, or at once when
// nothing changed.
//
// Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "data/levels.h"

namespace varune::Interface {
class notice_msgbox_t;
}

namespace varune::camp {

class system_t;

// The camp callers' box offset: 48 pixels left of the centre.
inline constexpr float kChangeReportOffset = -0.075f;

struct companion_snapshot_t {
  std::int32_t level = 0;
  std::int32_t ryriki = 0;
  std::vector<info::skill_entry_ref_t> entries;
  std::array<std::int32_t, 4> youkon{};
};

struct companion_change_t {
  std::int32_t id = 0;
  companion_snapshot_t before;
  // Held until the report is over; the report leaves it empty.
  std::vector<std::shared_ptr<void>> keep_alive;
  // The levels compared are the build-up levels (take_buildup_snapshot).
  bool buildup = false;
};

companion_snapshot_t take_companion_snapshot(std::int32_t id);
// The same with the build-up level (the level a build-up raises: the
// stored level stays the battle's).
companion_snapshot_t take_buildup_snapshot(std::int32_t id);
// The box, or none when nothing changed (then `after` has run).
std::shared_ptr<Interface::notice_msgbox_t> report_companion_change(companion_change_t& change, system_t* scene,
                                                                    std::function<void()> after, float offset);
// The report's text (lines ended by LF), empty when nothing changed.
std::string companion_change_text(std::int32_t id, const companion_snapshot_t& old, const companion_snapshot_t& now);

}  // namespace varune::camp
