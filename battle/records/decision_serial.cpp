/*
 * Keeps the counter in one namespace-scope variable and returns it by value, so a serial copied
 * earlier keeps its number when the counter later moves.
 */
#include "battle/records/decision_serial.h"

namespace varune::battle {

namespace detail_decision_serial {
std::uint64_t g_serial = 0;
}  // namespace detail_decision_serial

std::uint64_t decision_serial() { return detail_decision_serial::g_serial; }

std::uint64_t advance_decision_serial() { return ++detail_decision_serial::g_serial; }

void on_battle_created() { detail_decision_serial::g_serial = 1; }

void test_set_decision_serial(std::uint64_t value) { detail_decision_serial::g_serial = value; }

}  // namespace varune::battle
