#include "effect/dispatch/in_place.h"

#include <cstring>

#include "effect/engine/billboard.h"
#include "effect/engine/lightning.h"

namespace efEffect {

CInPlaceEffect::CInPlaceEffect(catalog::InPlace kind_, int layer_, double elapsed_, int registerMode)
    : CEffect(layer_, 1, 1, elapsed_, registerMode), kind(kind_) {}

CPlanetThunderSpark::~CPlanetThunderSpark() {
  delete spark;
  delete beam;
}

void CPlanetThunderSpark::Collect(std::vector<Record>& records) {
  if (!spark) return;
  Record record;
  float r[4];
  spark->GetRect(r);
  std::memcpy(record.bytes, r, sizeof r);
  records.push_back(record);
}

}  // namespace efEffect
