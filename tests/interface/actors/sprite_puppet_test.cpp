// The flat sprite picture of load_puppet: which rows make one, where it
// stands, its alpha byte, the bob of a floating row, and the weak hold of
// the scene's lists.
#include "interface/actors/sprite_puppet.h"

#include <cmath>
#include <memory>
#include <vector>

#include "platform/shell_settings.h"
#include "puppet/sprite/sprite.h"
#include "tests/interface/actors/actor_fixture.h"
#include "tests/puppet/sprite_fixture.h"
#include "tools/common/sprpack.h"

namespace actortest {

class SpritePuppet : public ActorStage {
 protected:
  void SetUp() override {
    ActorStage::SetUp();
    // Rows: 21 a still picture (scale 2, offset (3, -4)), 22 a floating
    // one, 23 a model, 24 a sprite set without a file.
    std::vector<std::uint8_t> table;
    std::string message;
    ASSERT_TRUE(fldpack::Encode("format FLD1\nrow_size 96\n"
                                "row i32:21 i32:0x53 i32:1 at:56 f32:2 at:84 f32:3 f32:-4\n"
                                "row i32:22 i32:0x53 i32:1 at:56 f32:1 at:92 u8:0x04\n"
                                "row i32:23 i32:0x4D i32:5 str:24:\"walker\" at:56 f32:1\n"
                                "row i32:24 i32:0x53 i32:9 at:56 f32:1\n",
                                &table, &message))
        << message;
    root.write("program/data/btActor.dat", std::string(table.begin(), table.end()));
    vi::actorinf_table().unload();
    std::vector<std::uint8_t> sprite;
    ASSERT_TRUE(sprpack::Encode("version SPA5\ntexture ch001.png 0\npart 0 0 0 0 32 32 -16 -16\n"
                                "anim BASIC_1 s100 p0\nanim RUN_1 s100 p0\n",
                                &sprite, &message))
        << message;
    root.write("program/sprite/unit/ch001.spr", std::string(sprite.begin(), sprite.end()));
    SetSpriteResources(&resources);
    scale_ = ScreenScale;
    ScreenScale = 1.5;
  }
  void TearDown() override {
    ScreenScale = scale_;
    SetSpriteResources(nullptr);
    ActorStage::TearDown();
  }
  varune::core::core_t& scene() { return *stage->scene; }
  // The sprite made last.
  static ISprite* last() { return ISprite::LiveSprites().empty() ? nullptr : ISprite::LiveSprites().back(); }
  std::size_t drawn_nodes() {
    std::size_t n = 0;
    scene().draw_list.for_each([&n](varune::draw::node_t&) { ++n; });
    return n;
  }

  spritetest::RecordingResources resources;
  double scale_ = 1.0;
};

TEST_F(SpritePuppet, OnlySpriteRowsMakeAPicture) {
  const D3DXVECTOR2 at(100.0f, 200.0f);
  EXPECT_EQ(vi::load_puppet(scene(), 23, at, 1.0f, varune::draw::priority_id{7}, 1.0), nullptr);  // a model
  EXPECT_EQ(vi::load_puppet(scene(), 99, at, 1.0f, varune::draw::priority_id{7}, 1.0), nullptr);  // no row
  // No file: a picture that draws nothing.
  const std::size_t before = drawn_nodes();
  auto missing = vi::load_puppet(scene(), 24, at, 1.0f, varune::draw::priority_id{7}, 1.0);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(drawn_nodes(), before + 1);
  missing->set_alpha(1.0);
  missing->draw();
}

TEST_F(SpritePuppet, PlacesScalesAndFadesThePicture) {
  auto still = vi::load_puppet(scene(), 21, D3DXVECTOR2(100.0f, 200.0f), 1.5f, varune::draw::priority_id{7}, 0.5);
  ASSERT_NE(still, nullptr);
  ISprite* s = last();
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->x, 109.0f);  // 100 + 3 x 3
  EXPECT_FLOAT_EQ(s->y, 188.0f);  // 200 - 4 x 3
  EXPECT_EQ(s->depth, 0.0f);
  EXPECT_EQ(s->scaleX, 3.0f);
  EXPECT_EQ(s->scaleY, 3.0f);
  EXPECT_EQ(s->scaleZ, 3.0f);
  EXPECT_EQ(s->blendMode, 2);
  EXPECT_EQ(s->animationName, "RUN_1");  // the first of STAND_1, RUN_1, BASIC_1
  EXPECT_EQ(s->colour >> 24, 127u);      // made: truncated
  EXPECT_EQ(s->flags & 0x1, 0);
  struct case_t {
    double alpha;
    std::uint32_t byte;
  };
  for (const case_t c : {case_t{0.5, 128u}, case_t{2.0, 255u}, case_t{-1.0, 0u}, case_t{NAN, 0u}}) {
    still->set_alpha(c.alpha);
    EXPECT_EQ(s->colour >> 24, c.byte) << c.alpha;
    EXPECT_EQ(s->colour & 0xFFFFFFu, 0xFFFFFFu);
  }

  // Without bit 2 the picture stays put.
  stage->run_for(1.0, 60.0);
  EXPECT_FLOAT_EQ(s->y, 188.0f);

  // The scene's lists hold it weakly.
  const std::size_t before = drawn_nodes();
  still.reset();
  EXPECT_EQ(drawn_nodes(), before - 1);
}

TEST_F(SpritePuppet, AFloatingRowBobsWithAPeriodOfPi) {
  auto bob = vi::load_puppet(scene(), 22, D3DXVECTOR2(50.0f, 60.0f), 1.0f, varune::draw::priority_id{7}, 1.0);
  ASSERT_NE(bob, nullptr);
  ISprite* s = last();
  ASSERT_NE(s, nullptr);
  stage->step(0.25);  // phase 0.5
  EXPECT_NEAR(s->y, 60.0f + std::cos(0.5) * 5.0 * 1.5, 1e-4);
  EXPECT_FLOAT_EQ(s->x, 50.0f);
  stage->step(0.25, testsupport::stage_flags_t{false, false});  // paused: no move
  EXPECT_NEAR(s->y, 60.0f + std::cos(0.5) * 5.0 * 1.5, 1e-4);
  stage->step(M_PI - 0.25);  // a whole period: phase 2 pi
  EXPECT_NEAR(s->y, 60.0f + 5.0 * 1.5, 1e-3);
}

}  // namespace actortest
