#pragma once
// Checks of camp frames: where the panels and menus draw, in order, on
// the recording device; the plain frame skin of the golden pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/render/render_files.h"
#include "tests/support/golden_image.h"
#include "tests/support/temp_dir.h"
#include "tests/widget/device_fixture.h"

namespace camptest {

struct region_t {
  const char* name;
  float left, top, right, bottom;
};

// Expects a draw in every region, the first in each region after the first
// in the region before it (a draw counts where its vertices' centre lies).
inline void ExpectDrawOrder(const std::vector<widgettest::Observed>& draws, const std::vector<region_t>& regions) {
  std::vector<int> first(regions.size(), -1);
  for (std::size_t d = 0; d < draws.size(); ++d) {
    const auto& draw = draws[d];
    if (draw.count() == 0) continue;
    float cx = 0, cy = 0;
    for (std::size_t i = 0; i < draw.count(); ++i) {
      cx += draw.f(i, 0);
      cy += draw.f(i, 1);
    }
    cx /= static_cast<float>(draw.count());
    cy /= static_cast<float>(draw.count());
    for (std::size_t r = 0; r < regions.size(); ++r) {
      const region_t& g = regions[r];
      if (first[r] < 0 && cx >= g.left && cx <= g.right && cy >= g.top && cy <= g.bottom) first[r] = static_cast<int>(d);
    }
  }
  for (std::size_t r = 0; r < regions.size(); ++r) {
    EXPECT_GE(first[r], 0) << regions[r].name << " drawn";
    if (r > 0) {
      EXPECT_GT(first[r], first[r - 1]) << regions[r].name << " after " << regions[r - 1].name;
    }
  }
}

// A plain frame skin: a dark fill, light edges and corners.
inline void WritePlainFrameSkin(const testsupport::TempDir& root) {
  rendertest::WritePng(root, "program/bmp/frame0.png", 16, 16, rendertest::Solid(0xC0182030u));
  rendertest::WritePng(root, "program/bmp/frame1.png", 32, 16, rendertest::Solid(0xFFA0B0C0u));
  rendertest::WritePng(root, "program/bmp/frame2.png", 16, 32, rendertest::Solid(0xFFA0B0C0u));
  rendertest::WritePng(root, "program/bmp/frame3.png", 32, 32, rendertest::Solid(0xFFD0D8E0u));
}

// Draws four frames of `frame` on the device over a slate clear, then
// compares the back buffer with the golden image of that name.
template <class Device, class Frame, class BackBuffer>
void ExpectGoldenFrames(Device* device, Frame frame, BackBuffer back_buffer, const std::string& golden) {
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF405060u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    frame();
    ASSERT_EQ(device->EndScene(), D3D_OK);
  }
  UINT w = 0, h = 0;
  const auto px = back_buffer(&w, &h);
  testsupport::GoldenOptions options;
  options.tolerance = 8;
  EXPECT_TRUE(testsupport::MatchesGolden("data/camp/golden/" + golden, px, w, h, options));
}

}  // namespace camptest
