// Ice needles on the stage: the needle count of a request, a row springing
// up one needle per interval with boxes by direction, the shards and their
// end with and without a reach, the end sound and the end, and the column
// of needles with its hanging box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "effect/catalog/a/ice.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_model.h"
#include "effect/shared/easings.h"
#include "tests/support/fx_stage.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::Frames;
using testsupport::Long;
namespace fx = efEffect;

// x and z are non-zero and differ, so a position that dropped or swapped them would miss the
// values expected below.
const float kAt[3] = {1.0f, 0.0f, -2.0f};

class IceNeedleTest : public FxStage {
 protected:
  // The seed comes after the base set-up, so every test begins its random draws from the same
  // state, whatever ran before it.
  void SetUp() override {
    FxStage::SetUp();
    seed(123456789u, 362436069u, 521288629u, 88675123u);
  }
  // Shards are told from other effect models by their expiry callback, so a model that ends in
  // another way is not counted.
  static std::vector<CEffectModel*> Shards() {
    std::vector<CEffectModel*> out;
    for (CEffectModel* m : Effects<CEffectModel>())
      if (m->onExpiry == fx::ShatterNeedle) out.push_back(m);
    return out;
  }
  // The first four floats of a record are the box's edges in the order left, top, right, bottom.
  // They are copied out because the bytes need not be aligned for float.
  static std::vector<std::vector<float>> Hits(CEffect& e) {
    std::vector<CEffect::Record> records;
    e.Collect(records);
    std::vector<std::vector<float>> out;
    for (const auto& r : records) {
      float f[4];
      std::memcpy(f, r.bytes, sizeof f);
      out.push_back({f[0], f[1], f[2], f[3]});
    }
    return out;
  }
  static int CueCount(const std::string& name) {
    return static_cast<int>(std::count(Cues().begin(), Cues().end(), name));
  }
  static EffectRequest Request(int id, float paramA, float facing, float scale) {
    EffectRequest r = MakeEffectRequest(id, kAt, nullptr, scale);
    r.param1 = paramA;
    r.rotation[0] = facing;
    return r;
  }
};

TEST_P(IceNeedleTest, TheRequestSetsTheCountAndTheSideOfTheRow) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The sign of paramA picks the side and its size the count: -2 gives two needles towards −x, 2.9
  // is cut to two, and both 0 and NaN fall back to one. 1e9 is held at 64, the one row that must
  // leave a line in the log.
  const struct {
    int id;
    float paramA;
    int total;
    float direction;
    bool logged;
  } rows[] = {{99, 0.0f, 1, 1.0f, false},  {99, -2.0f, 2, -1.0f, false}, {145, 2.9f, 2, 1.0f, false},
              {99, nan, 1, 1.0f, false},   {145, 1e9f, 64, 1.0f, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.paramA);
    // Emptied for each row, or the "64 made" line of one request could satisfy the search of
    // another.
    lines.clear();
    std::unique_ptr<CEffect> owned = DispatchEffectOwned(Request(row.id, row.paramA, 1.0f, 1.0f));
    auto* needle = dynamic_cast<fx::CIceNeedle*>(owned.get());
    ASSERT_NE(needle, nullptr);
    EXPECT_EQ(needle->total, row.total);
    EXPECT_EQ(needle->direction, row.direction);
    EXPECT_TRUE(Effects<fx::CIceNeedle>().empty()) << "its owner registers it";
    EXPECT_EQ(LinesText().find("64 made") != std::string::npos, row.logged) << LinesText();
    EXPECT_EQ(LinesText().find("not built yet"), std::string::npos) << LinesText();
  }
}

TEST_P(IceNeedleTest, ARowSpringsUpOneNeedlePerIntervalWithBoxesByDirection) {
  // Boxes: upright for direction 0, shifted by 0.8 × direction × s and wider
  // with one.
  const struct {
    float direction, shift, width;
  } rows[] = {{0.0f, 0.0f, 1.5f}, {1.0f, 0.8f, 2.1f}, {-1.0f, -0.8f, 2.1f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.direction);
    ClearEffects();
    ClearCues();
    EffectHolder holder(new fx::CIceNeedle(kAt, 3, 0, 0.0, row.direction, 2.0f));
    const auto* needle = static_cast<fx::CIceNeedle*>(holder.Get());
    // A frame of no length updates the effect without ageing it, so the first needle is seen at
    // its starting state.
    run({Long(0.0)});
    ASSERT_EQ(needle->spawned, 1) << "the first needle comes with the first update";
    const float s0 = 2.0f * 4.0f / 6.0f;  // half way between half and full size
    std::vector<CEffectModel*> shards = Shards();
    ASSERT_EQ(shards.size(), 5u);
    for (CEffectModel* m : shards) {
      EXPECT_TRUE(m->model.segments == 3u || m->model.segments == 4u) << m->model.segments;
      ASSERT_EQ(m->model.rings, 2u);
      ASSERT_NE(m->model.buffers, nullptr);
      // A ring has one vertex more than it has segments, so with 4 segments the rings start at
      // vertices 0, 5 and 10. The top byte of the diffuse colour is its alpha, which falls from
      // 255 through 8 to 0 along the shard.
      const std::uint32_t stride = m->model.segments + 1;
      EXPECT_EQ(m->model.buffers->vertices[0].diffuse >> 24, 255u);
      EXPECT_EQ(m->model.buffers->vertices[stride].diffuse >> 24, 8u);
      EXPECT_EQ(m->model.buffers->vertices[2 * stride].diffuse >> 24, 0u);
      EXPECT_EQ(m->expiryValue, 2) << "(unsigned)(2 s)";
      EXPECT_EQ(m->start.scale[1], 0.0f);
      EXPECT_EQ(m->scaleTween.user, fx::EaseSqrtFirst20);
      EXPECT_EQ(m->duration, 0.8);
    }
    // The tallest shard stands 2.3 × 3 s.
    EXPECT_FLOAT_EQ(shards[0]->scaleTween.a[1], 2.3f * 3.0f * s0);
    ASSERT_EQ(needle->hitBoxes.size(), 1u);
    const CBillboard* box = needle->hitBoxes[0];
    // The first needle's size is 2 × 4/6 = 1.333, so with direction 1 the box stands 1.067 to the
    // +x side, at x = 2.067. Its size target of 4.6 in y is half the tallest shard's 9.2.
    EXPECT_FLOAT_EQ(box->initial.position[0], kAt[0] + row.shift * s0);
    EXPECT_FLOAT_EQ(box->initial.position[1], kAt[1] + 0.3f);
    EXPECT_EQ(box->initial.anchor[1], 1.0f);
    EXPECT_FLOAT_EQ(box->channels[CHANNEL_SIZE].a[0], row.width * s0);
    EXPECT_FLOAT_EQ(box->channels[CHANNEL_SIZE].a[1], 1.15f * 3.0f * s0);
    EXPECT_EQ(Cues(), (std::vector<std::string>{"ef051"}));

    // One long frame makes the next needle, aged by its lateness, a step
    // along the row and larger.
    run({Long(0.2)});
    ASSERT_EQ(needle->spawned, 2);
    // The second needle was due at 0.18 s but the frame ends at 0.2 s, so its box must already be
    // 0.02 s old. Without that, long frames would put the row out of step.
    EXPECT_DOUBLE_EQ(needle->hitBoxes[1]->elapsed, 0.2 - 0.18);
    const float s1 = 2.0f * 5.0f / 6.0f;
    // With direction 1 the second size is 1.667: a step of 2.5 along the row and a box shift of
    // 1.333 give x = 1 + 2.5 + 1.333 = 4.833. With direction 0 both terms vanish and the needles
    // share one spot.
    EXPECT_FLOAT_EQ(needle->hitBoxes[1]->initial.position[0], kAt[0] + row.direction * s1 * 1.5f + row.shift * s1);
    EXPECT_EQ(Hits(*holder.Get()).size(), 2u);

    // "ef095" on every update from 0.8 s; (3 − 1) × 0.18 + 0.8 s in all.
    run({Long(0.55)});
    // The clock stands at 0.75 s here, then at 0.85, 1.15 and 1.17 s, which brackets both the
    // first end sound at 0.8 s and the end at 1.16 s.
    EXPECT_EQ(CueCount("ef095"), 0);
    run({Long(0.1)});
    EXPECT_EQ(CueCount("ef095"), 1);
    run({Long(0.3)});
    EXPECT_EQ(CueCount("ef095"), 2);
    EXPECT_FALSE(holder.Ended());
    run({Long(0.02)});
    EXPECT_TRUE(holder.Ended());
  }
}

TEST_P(IceNeedleTest, AShardWithAReachShattersIntoGlintsAndChipsAndOneWithoutOnlyBreaks) {
  // The reach is twice the size cut to a whole number: 0.4 gives 0.8 and so 0, while 2.0 gives 4.
  // Ten glints and twenty chips are two and four for each of the five shards.
  const struct {
    float size;
    int reach;
    std::size_t glints, chips;
  } rows[] = {{0.4f, 0, 0, 0}, {2.0f, 4, 10, 20}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    ClearEffects();
    EffectHolder holder(new fx::CIceNeedle(kAt, 1, 0, 0.0, 0.0f, row.size));
    // A shard's clock starts with the frame after the one that made it.
    run({Long(0.0), Long(0.0), Long(0.79)});
    ASSERT_EQ(Shards().size(), 5u);
    EXPECT_EQ(Shards()[0]->expiryValue, row.reach);
    EXPECT_TRUE(PartsTextured("ice_01").empty());
    run({Long(0.02)});
    EXPECT_TRUE(Shards().empty());
    // Five shards of at least 3 segments, 2 rings and 2 triangles a quad make 60. It is a lower
    // bound because a shard may have 4 segments.
    EXPECT_GE(PartsTextured("ice_00").size(), 5u * 3u * 2u * 2u) << "the triangles fly";
    std::size_t glints = 0;
    for (CBillboard* b : PartsTextured("cross_00")) {
      // Glints and their trails share one texture, so only the type tells them apart.
      const auto* glint = dynamic_cast<CBBAfter*>(b);
      if (!glint) continue;  // its trail
      ++glints;
      EXPECT_NEAR(glint->afterLife * 3.0, glint->life, 1e-9);
      EXPECT_GE(glint->life, 0.7);
      EXPECT_LT(glint->life, 1.1);
    }
    EXPECT_EQ(glints, row.glints);
    EXPECT_EQ(PartsTextured("ice_01").size(), row.chips);
  }
}

TEST_P(IceNeedleTest, TheColumnGrowsFromTheTopLevelDownUnderItsHangingBox) {
  std::unique_ptr<CEffect> owned = DispatchEffectOwned(MakeEffectRequest(149, kAt, nullptr, 1.0f));
  auto* column = dynamic_cast<fx::CIceSpecial*>(owned.get());
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(LinesText().find("not built yet"), std::string::npos) << LinesText();
  // S 1.5, W 2.25, R 30: six levels of three needles, 0.04 s apart.
  const std::vector<fx::CIceNeedle*> needles = Effects<fx::CIceNeedle>();
  ASSERT_EQ(needles.size(), 18u);
  for (std::size_t k = 0; k < needles.size(); ++k) {
    // Needles come in threes, level by level. Level 0 starts at once at height 30, level 1 waits
    // 0.04 s at 24, and level 5 waits 0.2 s at the foot; a negative elapsed time is the wait still
    // to come.
    const int level = static_cast<int>(k / 3);
    EXPECT_DOUBLE_EQ(needles[k]->elapsed, -0.04 * level) << k;
    EXPECT_FLOAT_EQ(needles[k]->pos[1], kAt[1] + 30.0f * static_cast<float>(5 - level) / 5.0f) << k;
    EXPECT_EQ(needles[k]->total, 1);
  }
  EXPECT_EQ(needles[0]->direction, 1.0f);
  EXPECT_FLOAT_EQ(needles[1]->pos[0], kAt[0] - 2.25f);
  EXPECT_FLOAT_EQ(needles[2]->size, 2.25f);

  // The holder takes over ownership here; column stays a plain pointer to the same effect and may
  // be used only until the holder sees it end.
  EffectHolder holder(owned.release());
  // Half a second is past the last level's wait of 0.2 s, so all eighteen needles have raised
  // their five shards.
  run({Long(0.0), Long(0.5)});
  EXPECT_EQ(Shards().size(), 18u * 5u);
  // Past 40 % of its life the box spans the column: 3 W wide from its top
  // down to its foot.
  const auto hits = Hits(*column);
  ASSERT_EQ(hits.size(), 1u);
  // The height is 22.5 + 30 = 52.5, so the box runs from y = 52.8 down to 0.3 and is 13.5 wide.
  const float height = 15.0f * 1.5f + 30.0f;
  EXPECT_NEAR(hits[0][2] - hits[0][0], 2.0f * 3.0f * 2.25f, 1e-4f);
  EXPECT_NEAR(hits[0][1], kAt[1] + height + 0.3f, 1e-4f);
  EXPECT_NEAR(hits[0][3], kAt[1] + 0.3f, 1e-4f);
  // This reaches 1.19 s and the next frame 1.21 s, so the end must fall between the two.
  run({Long(0.69)});
  EXPECT_FALSE(holder.Ended());
  run({Long(0.02)});
  EXPECT_TRUE(holder.Ended());
}

INSTANTIATE_TEST_SUITE_P(Null, IceNeedleTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
