#pragma once
// The after-action phases of the battle scene: after the player's step the
// floor objects it touched are collected (phase 0) and handled one per call
// (phase 1), the turn is closed (phase 2), then the auto-save is marked and
// the radar redrawn (phase 3); phase 4 is done.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/main/item_pickup.h"
#include "battle/main/main.h"

namespace varune::battle {

namespace unit {
class lower_t;
class ltrap_t;
}  // namespace unit

// A floor object found in phase 0, with whether the player stepped there.
struct lower_candidate_t {
  std::shared_ptr<unit::lower_t> object;
  bool stepped = false;
};

struct main_t::lowers_t {
  struct entry_t {
    std::weak_ptr<unit::lower_t> object;
    bool stepped = false;
  };
  // The live candidates, by kind, greatest first (phase 1 takes from the
  // back: the smallest kind is handled first).
  static std::shared_ptr<lowers_t> from_candidates(const std::vector<lower_candidate_t>& candidates);

  std::vector<entry_t> entries;
};

// The definition's kind of a floor object (0 without one).
std::int32_t lower_kind(const unit::lower_t& object);
// True when a's kind is greater than b's (expired objects count as kind 0).
bool lowers_kind_order(const main_t::lowers_t::entry_t& a, const main_t::lowers_t::entry_t& b);

// True when a's object lies farther from the centre than b's; a coordinate
// of INT_MIN (or no object) is not a number, farther than every number.
struct candidate_distance_order {
  float centre_x = 0.0f;
  float centre_y = 0.0f;
  bool operator()(const lower_candidate_t& a, const lower_candidate_t& b) const;
};

// Adds one to the counter when it goes while armed.
class phase_guard_t {
 public:
  explicit phase_guard_t(std::int32_t* counter) : counter_(counter), armed_(*counter < 4) {}
  phase_guard_t(const phase_guard_t&) = delete;
  phase_guard_t& operator=(const phase_guard_t&) = delete;
  ~phase_guard_t() {
    if (!armed_) return;
    armed_ = false;
    ++*counter_;
  }
  void disarm() { armed_ = false; }
  bool armed() const { return armed_; }

 private:
  std::int32_t* counter_;
  bool armed_;
};

// The turn-end pass: the idle step while the logic has sub-turns to run;
// else the turn snapshot, the residues aged, the turn-end orders played and
// the player's blocked-state lines.
void close_turn(main_t& main);

}  // namespace varune::battle
