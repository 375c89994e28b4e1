/*
 * Finds the band of x by a chain of range tests, rewrites x with that band's linear formula and
 * returns the level test.
 */
#include "vlib/ease_piecewise.h"

namespace varune {

bool ease_piecewise(double& x, unsigned level) {
  if (x <= 0.15) {
    x = x / 0.15 * 0.175;
    return level >= 1;
  }
  if (x >= 0.85) {
    x = (x - 0.85) / 0.15 * 0.176 + 0.825;
    return level >= 1;
  }
  if (x > 0.15 && x <= 0.3) {
    // x = 0.225 gives 0.5 * 0.176 + 0.149 = 0.237, allowed from level 2.
    x = (x - 0.15) / 0.15 * 0.176 + 0.149;
    return level >= 2;
  }
  if (x >= 0.7 && x < 0.85) {
    x = (x - 0.7) / 0.15 * 0.176 + 0.675;
    return level >= 2;
  }
  if (x > 0.3 && x <= 0.45) {
    x = (x - 0.3) / 0.15 * 0.176 + 0.299;
    return false;
  }
  if (x >= 0.55 && x < 0.7) {
    x = (x - 0.55) / 0.15 * 0.176 + 0.525;
    return false;
  }
  if (x > 0.45 && x < 0.55) return level >= 3;
  return false;
}

}  // namespace varune
