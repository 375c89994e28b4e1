/*
 * Holds the single actor table, built on first use, and finds rows by id.
 */
#include "interface/core/actorinf.h"

namespace varune::Interface {

actorinf_table_t& actorinf_table() {
  static actorinf_table_t table("btActor");
  return table;
}

const actorinf_t* find_actorinf(std::int32_t id) { return actorinf_table().find(id); }

}  // namespace varune::Interface
