#pragma once
// The damage and state pop-ups: the numbers that float up over a unit when
// it takes damage or recovers, and the "miss" and level-up pictures. A
// one-shot spawner: its first update lays the billboards out facing the
// camera and ends; the billboards animate and fade on their own.
//
// Main thread only.
#include <cstdint>

#include "effect/catalog/manifest.h"
#include "effect/engine/billboard.h"
#include "effect/engine/effect.h"
#include "effect/shared/easings.h"

namespace efEffect {

class CPopup : public CEffect {
 public:
  // Kinds: 0..4 a number in that colour row, 10 the miss picture, 11 the
  // level-up picture; any other kind shows nothing.
  static constexpr std::int32_t kMiss = 10;
  static constexpr std::int32_t kLevelUp = 11;

  // A picture; registered at once.
  CPopup(const float position[3], std::int32_t kind);
  // A number (its magnitude, least significant digit first); registered at
  // once.
  CPopup(const float position[3], std::int32_t number, std::int32_t kind, bool emphasis);

  // Lays the billboards out; false, so the registry deletes the pop-up.
  bool Update(double dt) override;

  float position[3] = {0.0f, 0.0f, 0.0f};
  std::int32_t magnitude = 0;
  std::int32_t kind = 0;
  std::int32_t digits[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::int32_t count = 0;
  std::int32_t next = 0;
  std::int32_t row = 0;
  std::uint8_t emphasis = 0;

 private:
  void LayOutNumber(float s);
  void LayOutPicture(float s, float distance);
};

}  // namespace efEffect
