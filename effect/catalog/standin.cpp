// The catalogue the program runs on until the effect catalogues exist: every
// builder logs "not built yet: <name>" once and builds nothing; the in-place
// classes end at their first update.
#include <string>

#include "effect/catalog/manifest.h"
#include "effect/engine/effect.h"
#include "platform/log.h"

namespace efEffect::catalog {

namespace detail_standin {

void StandInNotBuilt(const char* name) {
  if (EffectLogOnce(std::string("not built yet: ") + name)) LogPrintf("not built yet: %s", name);
}

Result StandInBuild(const Call& call) {
  StandInNotBuilt(Manifest(call.builder).name);
  return {};
}
bool StandInUpdate(InPlace kind, CEffect&, double) {
  StandInNotBuilt(InPlaceName(kind));
  return false;
}
bool StandInDraw(InPlace, CEffect&) { return true; }

}  // namespace detail_standin
using namespace detail_standin;

const Catalog& StandInCatalog() {
  static const Catalog catalog = {StandInBuild, StandInUpdate, StandInDraw};
  return catalog;
}

}  // namespace efEffect::catalog
