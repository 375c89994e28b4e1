#pragma once
// The program-wide decision serial of the battle logic: every presentation
// order of a use, every log order and every log sub-order copies it, so the
// battle log can tell which lines belong to one decision. It is 0 when the
// program starts, becomes 1 whenever a battle scene core is made, and is
// raised by one only where a rule says so (an executed action, an AI
// decision, a player step, the end of set-up, each battle io made).
// Unsigned 64-bit: the largest value wraps to 0. Main thread only.
#include <cstdint>

namespace varune::battle {

std::uint64_t decision_serial();
// Raises the serial by one; returns the new value.
std::uint64_t advance_decision_serial();
// Called by every battle scene core's construction: the serial becomes 1.
void on_battle_created();

// Puts every program-wide battle value that is read once or counted (the
// decision serial among them) back to its state at program start. Defined
// in main/program_caches.cpp, above every layer whose caches it clears.
void test_reset_program_caches();
// Test seam: sets the serial.
void test_set_decision_serial(std::uint64_t value);

}  // namespace varune::battle
