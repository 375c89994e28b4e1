/*
 * Builds shared translation matrices, detects fresh key presses by comparing two keyboard polls,
 * and draws random floats from one engine that all callers share.
 */
#include "interface/core/helpers.h"

#include "platform/input.h"
#include "platform/random.h"

namespace varune::Interface {

std::shared_ptr<D3DXMATRIX> make_translation(float x, float y) {
  if (x == 0.0f && y == 0.0f) return identity_matrix_ptr();
  auto matrix = std::make_shared<D3DXMATRIX>();
  D3DXMatrixTranslation(matrix.get(), x, y, 0.0f);
  return matrix;
}

bool key_pressed(const DIApplication& input, int code) {
  if (code < 0 || code >= 256) return false;
  return (input.keys[code] & 0x80) != 0 && (input.previous_keys[code] & 0x80) == 0;
}

singly_random_t& singly_random_t::instance() {
  static singly_random_t engine;
  return engine;
}

float singly_random_t::uniform(float lo, float hi) {
  if (!seeded) {
    RandomSeed4 seed{};
    GetRandomValue(seed);
    engine.x = seed.word[0];
    seeded = true;
  }
  const double unit = static_cast<double>(engine.next()) / xorshift32_t::output_range;
  // For example, lo 2 and hi 6 with an engine output of half the range give unit 0.5 and return 4.
  return lo + (hi - lo) * static_cast<float>(unit);
}

}  // namespace varune::Interface
