/*
 * Each accessor holds its table in a function-local static, built from its name on the first call,
 * and the find functions search that instance.
 */
#include "interface/actors/effect_tables.h"

namespace varune::Interface {

singlyinf_table_t& singlyinf_table() {
  static singlyinf_table_t table("btSingly");
  return table;
}

effectinf_table_t& effectinf_table() {
  static effectinf_table_t table("btEffect");
  return table;
}

const singlyinf_t* find_singlyinf(std::int32_t id) { return singlyinf_table().find(id); }
const effectinf_t* find_effectinf(std::int32_t id) { return effectinf_table().find(id); }

}  // namespace varune::Interface
