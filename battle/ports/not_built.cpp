/*
 * Logs each port operation once by keeping the "port::operation" strings already reported in one
 * set, which lasts until exit unless forget_not_built_yet empties it.
 */
#include "battle/ports/not_built.h"

#include <set>
#include <string>

#include "platform/log.h"

namespace varune::battle {

namespace detail_not_built {
std::set<std::string>& logged() {
  static std::set<std::string> seen;
  return seen;
}
}  // namespace detail_not_built

void not_built_yet(const char* port, const char* operation) {
  std::string what = std::string(port) + "::" + operation;
  // insert gives false for a known pair, so repeats end here.
  if (!detail_not_built::logged().insert(what).second) return;
  LogPrintf("not built yet: %s", what.c_str());
}

void forget_not_built_yet() { detail_not_built::logged().clear(); }

}  // namespace varune::battle
