#pragma once
// The catalogue the program runs on (installed at start-up): the builders
// of the classes and spawn functions built so far answer their manifest
// entries; every other entry stays the stand-in's. Both effect catalogues
// add their answers to this one table.
#include "effect/catalog/manifest.h"

namespace efEffect::catalog {

const Catalog& BuiltCatalog();
// Whether the built catalogue answers that builder itself.
bool BuiltAnswers(Builder builder);

}  // namespace efEffect::catalog
