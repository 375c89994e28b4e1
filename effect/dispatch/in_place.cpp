/*
 * Implements the constructor shared by the in-place effects, and the cleanup and hit reporting of
 * one that owns two engine objects.
 */
#include "effect/dispatch/in_place.h"


#include "effect/engine/billboard.h"
#include "effect/engine/lightning.h"

namespace efEffect {

CInPlaceEffect::CInPlaceEffect(catalog::InPlace kind_, int layer_, double elapsed_, int registerMode)
    : CEffect(layer_, 1, 1, elapsed_, registerMode), kind(kind_) {}

CPlanetThunderSpark::~CPlanetThunderSpark() {
  delete spark;
  delete beam;
}

// The beam adds no record.
void CPlanetThunderSpark::Collect(std::vector<Record>& records) {
  if (spark) records.push_back(HitRecord(*spark));
}

}  // namespace efEffect
