#pragma once

namespace varune {

// Remaps x in [0, 1] in place through seven linear bands and tells whether
// x's band is allowed by `level`: the outer bands (x <= 0.15, x >= 0.85) from
// level 1, the next ones (to 0.3, from 0.7) from level 2, the middle band
// (0.45, 0.55) from level 3; the bands between are never allowed. A NaN is in
// no band: unchanged, false.
bool ease_piecewise(double& x, unsigned level);

}  // namespace varune
