#pragma once
// What a step does to a unit's life by itself: regeneration and
// degeneration from passives and conditions, damage from the floor objects
// under it and the drain while it is held. The changes go into a step
// tally, are logged line by line and are applied later
// (battle/logic/deaths.h). Also the condition footer that follows a unit's
// step. Orders made with a partner name [partner, unit], else the unit.
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "battle/act/orders.h"
#include "vlib/basic_string.h"

namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

using order_list_t = std::vector<std::shared_ptr<act::order_t>>;

// One step of one unit, on the caller's stack.
struct step_tally_t {
  double maximum = std::numeric_limits<double>::quiet_NaN();  // the unit's maximum life, NaN until needed
  std::int32_t total = 0;
  std::vector<std::int32_t> singles;
  std::int32_t first_loss_kind = -1;  // the cause of the first loss, -1 until one is made
  std::uint64_t first_loss_detail = 0;
  double wait_a = 0.0;  // seconds until the step's logs and life orders play
  double wait_b = 0.0;  // extra delay of the life pop-ups
};

void init_step_tally(step_tally_t& tally);

// A data-derived amount as an int32: saturated at the range, NaN counts 0.
std::int32_t saturate_to_int32(double value);

// What the loggers work on.
struct step_log_t {
  unit::unit_t& unit;
  const unit::unit_t* partner;
  order_list_t& orders;
  step_tally_t& tally;
};

// `parts` bit 0: the passive changes; bit 1: the floor-object damage.
void gather_step_changes(unit::unit_t& unit, order_list_t& orders, const unit::unit_t* partner, step_tally_t& tally,
                         std::int32_t parts, bool skip);

// Nothing unless amount > 0 (log_gain) or < 0 (log_loss); text 0 logs no
// line.
void log_gain(step_log_t& log, std::int32_t text_id, double amount);
void log_loss(step_log_t& log, std::int32_t text_id, std::int32_t cause_kind, std::uint64_t cause_detail,
              double amount);

// The log lines of a text with "<unit>", "<num>" and "<col>" filled, one
// per non-empty line, trailing spaces dropped.
std::vector<basic_string_t<char>> step_text_lines(const unit::unit_t& unit, std::int32_t text_id, std::int32_t n);

// The condition footer after a unit's step.
void run_step_footer(unit::unit_t& unit, order_list_t& orders, const unit::unit_t* partner, bool leave_advance_out);

void push_footer(order_list_t& orders, const unit::unit_t& unit, const unit::unit_t* partner,
                 gameid::UNIT_ID record, const basic_string_t<char>& text);
// A sound by name with the unit's voice lines of a kind.
void push_se_speak(order_list_t& orders, unit::unit_t& unit, const unit::unit_t* partner, std::int32_t voice_kind,
                   const char* sound);

}  // namespace varune::battle::step
