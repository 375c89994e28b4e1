#pragma once
// The evasive steps of an NPC (a side step for passive kind 157, a back
// step for 158) and the warp placement that puts a warped unit back when
// the last owner of its record lets go.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/unit/controllers.h"
#include "battle/logic/predicates.h"
#include "stratum/grid.h"

namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::logic {

// Side step: both top-left cells in one room; the step when the areas touch.
class side_step_data_t : public bs_step_t::data_t {
 public:
  explicit side_step_data_t(const unit::unit_t& unit) : data_t(unit, 157) {}
  bool applies(unit::unit_t& unit, unit::unit_t& foe) override;
  std::int32_t evaluate(unit::unit_t& unit, unit::unit_t& foe) override;
};

// Back step: away from the foe, unless the first standing party unit
// touches the NPC or the foe holds one of the blocking records.
class back_step_data_t : public bs_step_t::data_t {
 public:
  explicit back_step_data_t(const unit::unit_t& unit);
  bool applies(unit::unit_t& unit, unit::unit_t& foe) override;
  std::int32_t evaluate(unit::unit_t& unit, unit::unit_t& foe) override;

  std::vector<std::int32_t> blocking_ids;  // sorted
  bool first_check = false;
};

// The behaviour's data (null when none was made).
bs_step_t::data_t* step_data(const evasive_step_t& step);
// New data for the unit by the behaviour's passive kind (null for a kind
// that is neither 157 nor 158).
std::shared_ptr<bs_step_t::data_t> make_step_data(const evasive_step_t& step, const unit::unit_t& unit);
// Clears `enabled`; new data only while the unit holds the kind.
void refresh_step(evasive_step_t& step, const unit::unit_t& unit);
// A found unit lasts for the decision that found it and the next one.
void settle_step(evasive_step_t& step);

// The 8-way direction away from b's centre as seen from a's centre; -1
// when the centres coincide or are unset.
std::int32_t away_direction(const stratum::cell_rect_t& a, const stratum::cell_rect_t& b);

// One placement: a point and a direction; x, y kUnsetCoord and dir -1 unset.
struct placement_t {
  std::int32_t x = static_cast<std::int32_t>(0x80000000u);
  std::int32_t y = static_cast<std::int32_t>(0x80000000u);
  std::int32_t dir = -1;
};

class warp_locate_t {
 public:
  virtual ~warp_locate_t() = default;
  // Moves the unit, when it still lives, to (x, y) facing dir.
  void put(std::int32_t x, std::int32_t y, std::int32_t dir);

  std::weak_ptr<unit::unit_t> unit;
};

// A warped unit: put at the second placement when made; when the record
// ends it goes back to the first one (or next to its hug partner).
class warping_t : public warp_locate_t {
 public:
  warping_t(const placement_t& first, const placement_t& second, std::weak_ptr<void> search,
            const std::shared_ptr<unit::unit_t>& unit);
  ~warping_t() override;
  warping_t(const warping_t&) = delete;
  warping_t& operator=(const warping_t&) = delete;

  // The search record, locked.
  std::shared_ptr<void> search_record() const { return search.lock(); }
  // Puts the unit back at the first placement (or next to its hug partner)
  // and lets it go: a later place, and the end of the record, do nothing.
  void place();

  placement_t first;
  placement_t second;
  std::weak_ptr<void> search;
};

}  // namespace varune::battle::logic
