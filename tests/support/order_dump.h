#pragma once
// The order dump of the battle goldens: one line per order (describe), the
// unit records and sub-orders of an action indented under it; decision
// serials relative to the first order that carries one.
#include <string>

#include "battle/act/describe.h"

namespace testsupport {

std::string order_dump(const varune::battle::act::order_list_t& orders);

}  // namespace testsupport
