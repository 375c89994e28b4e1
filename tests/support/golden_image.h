#pragma once
// The one golden-image comparison of the test suite.
//
// A picture (0xAARRGGBB pixels, rows from the top, as the device reads them
// back) is compared with tests/<relative>.png, e.g.
// "data/widget/golden/layers" (an absolute path is taken as it is). Channels may differ by `tolerance`. On a
// mismatch the actual picture and a difference picture are written beside
// the test's working folder (golden-out/<relative>{.actual,.diff}.png) and
// the message gives the number of differing pixels and the worst one.
// VARUNE_REFRESH_FIXTURES=1 rewrites the golden file instead of comparing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct GoldenOptions {
  int tolerance = 2;          // per channel
  bool compare_alpha = false; // back buffers carry no meaningful alpha
};

::testing::AssertionResult MatchesGolden(const std::string& relative, const std::uint32_t* pixels,
                                         std::uint32_t width, std::uint32_t height,
                                         GoldenOptions options = {});

inline ::testing::AssertionResult MatchesGolden(const std::string& relative,
                                                const std::vector<std::uint32_t>& pixels,
                                                std::uint32_t width, std::uint32_t height,
                                                GoldenOptions options = {}) {
  if (pixels.size() != static_cast<std::size_t>(width) * height) {
    return ::testing::AssertionFailure() << "picture has " << pixels.size() << " pixels, not " << width << "x"
                                         << height;
  }
  return MatchesGolden(relative, pixels.data(), width, height, options);
}

// True when VARUNE_REFRESH_FIXTURES=1: tests rewrite their expected files.
bool RefreshFixtures();

}  // namespace testsupport
