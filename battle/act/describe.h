#pragma once
// One line per record: the kind, then every member in declaration order as
// name=value (bases first). Doubles print with %.17g, floats with %.9g, NaN
// as "nan"; flags as 0/1; pointers as null/set, weak references as
// none/live/expired; unit records inside a record as #id. Decision serials
// print relative to `serial_base`. Members that only live while an order
// plays (the play context, pointers to other members) are left out.
#include <cstdint>
#include <string>

#include "battle/act/visitor.h"

namespace varune::battle::act {

std::string describe(const order_t& order, std::uint64_t serial_base = 0);
std::string describe(const suborder_t& suborder, std::uint64_t serial_base = 0);
// A unit record (subject_t, user_t, unit_t, pileup_t or pre_unit_t).
std::string describe(const pre_unit_t& record);
// The number forms: doubles with %.17g, floats with %.9g, NaN as "nan".
std::string describe_number(double value);
std::string describe_number(float value);
// The serial of an order that carries one (action_t, log_t), else nothing.
bool order_serial(const order_t& order, std::uint64_t& serial);

}  // namespace varune::battle::act
