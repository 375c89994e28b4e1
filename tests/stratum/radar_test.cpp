// The radar: the plan and the mask read back from the textures of the
// recording device, the knowledge operations of the floor object and the
// device reset.
#include "stratum/radar.h"

#include <gtest/gtest.h>

#include "render/texture.h"
#include "stratum/floor.h"
#include "sys/gfx/format.h"
#include "tests/render/render_test_app.h"
#include "tests/stratum/floor_fixture.h"
#include "tests/support/ascii_floor.h"

namespace varune::stratum {
namespace VARUNE_TEST_NS {

using testsupport::ascii_floor;

// A4R4G4B4 read back: every channel is a multiple of 0x11.
constexpr std::uint32_t kGrey = 0xFF666666;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kFloor = 0xFF4444FF;
constexpr std::uint32_t kKnown = 0xFF000000;

struct picture_t {
  std::int32_t w = 0, h = 0;
  std::vector<std::uint32_t> px;
  std::uint32_t at(std::int32_t x, std::int32_t y) const { return px[static_cast<std::size_t>(y * w + x)]; }
  // Every pixel of one cell (8 x 8) has this colour.
  bool cell_is(std::int32_t cx, std::int32_t cy, std::uint32_t colour) const {
    for (std::int32_t y = cy * 8; y < cy * 8 + 8; ++y)
      for (std::int32_t x = cx * 8; x < cx * 8 + 8; ++x)
        if (at(x, y) != colour) return false;
    return true;
  }
};

picture_t read_back(D3DTexture* t) {
  picture_t p;
  if (!t) return p;
  p.w = static_cast<std::int32_t>(t->width);
  p.h = static_cast<std::int32_t>(t->height);
  p.px.resize(static_cast<std::size_t>(p.w * p.h));
  D3DLOCKED_RECT lr{};
  EXPECT_EQ(t->Texture2D()->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  for (std::int32_t y = 0; y < p.h; ++y)
    sys::gfx::DecodePixels(D3DFMT_A4R4G4B4, static_cast<const std::uint8_t*>(lr.pBits) + y * lr.Pitch,
                           p.px.data() + static_cast<std::size_t>(y * p.w), static_cast<std::size_t>(p.w));
  t->Texture2D()->UnlockRect(0);
  return p;
}

const std::vector<std::string> kTenByEight = {
    "##########",  //
    "#111111###",  //
    "#111111.##",  //
    "#111111.##",  //
    "#######.##",  //
    "#22222...#",  //
    "#22222####",  //
    "##########",
};

class Radar : public rendertest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    holder = std::make_unique<floor_holder_t>();
    ASSERT_TRUE(holder->build(testsupport::seed_of(1, 2, 3, 4), 0, 0, ascii_floor(kTenByEight)));
    f = holder->get();
  }
  void TearDown() override {
    holder.reset();  // before the device goes
    AppTest::TearDown();
  }
  picture_t mask() const { return read_back(f->radar.open_texture); }
  // The mask says exactly what the flags say (built independently here).
  void expect_mask_follows_flags() const {
    const picture_t m = mask();
    for (std::int32_t y = 0; y < 8; ++y) {
      for (std::int32_t x = 0; x < 10; ++x) {
        const std::uint32_t flags = f->cell_at(int_point_t{x, y}).radar_flags;
        bool open = (flags & radar_visited) != 0;
        if (!open && f->cell_at(int_point_t{x, y}).kind == ROGUE::TILE_WALL) {
          for (std::int32_t dy = -1; dy <= 1; ++dy)
            for (std::int32_t dx = -1; dx <= 1; ++dx)
              if ((dx || dy) && (f->cell_at(int_point_t{x + dx, y + dy}).radar_flags & 7)) open = true;
        }
        const std::uint32_t want = open ? kWhite : (flags & 6) ? kKnown : 0u;
        EXPECT_TRUE(m.cell_is(x, y, want)) << x << "," << y << " wants " << std::hex << want;
      }
    }
  }
  std::unique_ptr<floor_holder_t> holder;
  implement_t* f = nullptr;
};

TEST_P(Radar, ThePlanFillsFloorsAndOutlinesWallsWhereTheyTouchTheFloor) {
  ASSERT_NE(f->radar.radar_texture, nullptr);
  ASSERT_NE(f->radar.open_texture, nullptr);
  EXPECT_STREQ(f->radar.radar_texture->name, "RadarMap");
  EXPECT_STREQ(f->radar.open_texture->name, "OpenMap");
  const picture_t plan = read_back(f->radar.radar_texture);
  EXPECT_EQ(plan.w, 80);
  EXPECT_EQ(plan.h, 64);
  EXPECT_EQ(mask().w, 80);
  EXPECT_EQ(mask().h, 64);
  EXPECT_EQ(f->radar.radar_texture->format, D3DFMT_A4R4G4B4);
  EXPECT_TRUE(plan.cell_is(1, 1, kFloor));
  EXPECT_TRUE(plan.cell_is(7, 2, kFloor)) << "corridors too";
  // Wall (0, 0): its only floor neighbour is down-right: a 3 x 3 grey corner
  // with a 2 x 2 white corner inside, nothing else.
  for (std::int32_t y = 0; y < 8; ++y) {
    for (std::int32_t x = 0; x < 8; ++x) {
      const std::uint32_t want = (x >= 6 && y >= 6) ? kWhite : (x >= 5 && y >= 5) ? kGrey : 0u;
      EXPECT_EQ(plan.at(x, y), want) << x << "," << y;
    }
  }
  // Wall (1, 0) has floor below and down-right and down-left is wall (0, 1):
  // a full bottom band, 3 deep, white in its last 2 rows.
  for (std::int32_t x = 8; x < 16; ++x) {
    EXPECT_EQ(plan.at(x, 4), 0u);
    EXPECT_EQ(plan.at(x, 5), kGrey);
    EXPECT_EQ(plan.at(x, 6), kWhite);
  }
  // A wall with no floor around stays empty.
  EXPECT_TRUE(plan.cell_is(9, 0, 0u));
  // The mask starts empty.
  EXPECT_TRUE(mask().cell_is(1, 1, 0u));
}

TEST_P(Radar, MarkingEnteringForgettingAndRevealingKeepTheMaskAndTheFlagsTogether) {
  // A corner with radius 2 stays on the floor.
  f->state_dirty = false;
  f->mark_cell_seen(int_point_t{0, 0}, 2);
  EXPECT_TRUE(f->state_dirty);
  EXPECT_EQ(f->cell_at(int_point_t{0, 0}).radar_flags, radar_visited | radar_seen);
  EXPECT_EQ(f->cell_at(int_point_t{2, 2}).radar_flags, radar_seen);
  EXPECT_EQ(f->cell_at(int_point_t{3, 0}).radar_flags, 0u);
  EXPECT_EQ(f->cell_at(int_point_t{0, 3}).radar_flags, 0u);
  EXPECT_TRUE(mask().cell_is(0, 0, kWhite)) << "stood on";
  EXPECT_TRUE(mask().cell_is(1, 1, kKnown));
  expect_mask_follows_flags();
  // A point outside the floor is ignored.
  f->mark_cell_seen(int_point_t{-1, 0}, 3);
  f->mark_cell_seen(int_point_t{10, 0}, 3);
  EXPECT_EQ(f->cell_at(int_point_t{9, 0}).radar_flags, 0u);

  // Entering the room opens its area once.
  f->state_dirty = false;
  f->enter_room(1);
  EXPECT_EQ(f->current_room, 1);
  EXPECT_TRUE(f->state_dirty);
  EXPECT_EQ(f->cell_at(int_point_t{5, 6}).radar_flags, radar_seen);
  const picture_t after_enter = mask();
  expect_mask_follows_flags();
  f->state_dirty = false;
  f->map->tiles[static_cast<std::size_t>(f->cell_of({3, 5}))].radar_flags = 0;
  f->enter_room(1);
  EXPECT_EQ(f->cell_at(int_point_t{3, 5}).radar_flags, 0u) << "the current room again changes nothing";
  EXPECT_FALSE(f->state_dirty);
  EXPECT_EQ(mask().px, after_enter.px);

  f->forget_radar();
  EXPECT_EQ(f->current_room, -1);
  EXPECT_TRUE(f->state_dirty);
  EXPECT_TRUE(f->state_cache.empty());
  for (const auto& t : f->map->tiles) ASSERT_EQ(t.radar_flags, 0u);
  EXPECT_TRUE(mask().cell_is(0, 0, 0u));
  f->enter_room(1);
  EXPECT_EQ(f->cell_at(int_point_t{3, 5}).radar_flags, radar_seen) << "opened again after forgetting";

  // Visiting several cells redraws the whole mask.
  const std::vector<grid_no> visited = {f->cell_of({7, 2}), -1, f->cell_of({7, 3})};
  f->state_dirty = false;
  f->mark_cells_visited(visited);
  EXPECT_TRUE(f->state_dirty);
  EXPECT_EQ(f->cell_at(int_point_t{7, 3}).radar_flags, radar_visited | radar_seen);
  expect_mask_follows_flags();

  // Revealing: every floor cell dark, walls beside the floor white, cells
  // stood on stay white.
  f->reveal_radar_map();
  const picture_t m = mask();
  for (std::int32_t y = 0; y < 8; ++y) {
    for (std::int32_t x = 0; x < 10; ++x) {
      const ROGUE::RogueTile& t = f->cell_at(int_point_t{x, y});
      if (t.radar_flags & radar_visited) {
        EXPECT_TRUE(m.cell_is(x, y, kWhite)) << x << "," << y;
      } else if (t.kind != ROGUE::TILE_WALL) {
        EXPECT_TRUE(m.cell_is(x, y, kKnown)) << x << "," << y;
      } else {
        EXPECT_TRUE(m.cell_is(x, y, kWhite)) << "every wall cell has a revealed neighbour: " << x << "," << y;
      }
    }
  }
  expect_mask_follows_flags();
}

TEST_P(Radar, AfterADeviceResetTheMaskIsWhatTheFlagsSay) {
  f->mark_cell_seen(int_point_t{3, 2}, 1);
  f->enter_room(1);
  sys::gfx::SimulateDeviceState(D3DERR_DEVICENOTRESET);
  ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK) << LinesText();
  ASSERT_NE(f->radar.open_texture, nullptr);
  EXPECT_EQ(read_back(f->radar.radar_texture).w, 80);
  expect_mask_follows_flags();
  // And a restored state record redraws it too.
  std::vector<std::uint8_t> record;
  f->write_floor_state(record);
  f->forget_radar();
  ASSERT_TRUE(f->restore_floor_state(record));
  expect_mask_follows_flags();
  EXPECT_EQ(f->cell_at(int_point_t{3, 2}).radar_flags, radar_visited | radar_seen);
}

TEST_P(Radar, DrawingPutsThePlanThroughTheMaskAtTheScreenEdge) {
  ScreenScale = 1.0;
  DrawingRectangle = {0, 0, 1280, 720};
  sys::gfx::TakeCallLog();
  f->radar.DrawRadar(0, 2.0f);
  EXPECT_FLOAT_EQ(f->radar.radar_scale, 0.25f);
  EXPECT_FLOAT_EQ(f->radar.radar_w, 20.0f);
  EXPECT_FLOAT_EQ(f->radar.radar_h, 16.0f);
  DWORD op = 0;
  device->GetTextureStageState(1, D3DTSS_COLOROP, &op);
  EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_DISABLE)) << "stage 1 is put back";
  IDirect3DBaseTexture9* bound = nullptr;
  device->GetTexture(1, &bound);
  EXPECT_EQ(bound, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Backends, Radar, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace varune::stratum
