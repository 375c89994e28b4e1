// The radar's modes and scales, and the marks and pings it builds for the
// registered actors by their marker kinds.
#include "interface/hud/radar.h"

#include <cmath>
#include <numbers>

#include "interface/core/cockpit.h"
#include "tests/interface/actors/actor_fixture.h"

namespace actortest {

class RadarMarks : public ActorStage {
 protected:
  vi::cockpit_t& cockpit() { return *stage->core().cockpit; }
  std::shared_ptr<vi::actor_t> marked(int kind, int x, int y) {
    auto actor = make(1, x, y);
    actor->marker.kind = kind;
    actor->marker.active = true;
    ++stage->core().actors_added;
    return actor;
  }
  // The quads built, as (colour, left, top) per quad.
  struct quad_t {
    std::uint32_t colour;
    float l, t, r, b, u, v;
  };
  std::vector<quad_t> quads(const vi::radar_t& radar) {
    std::vector<quad_t> out;
    for (std::size_t i = 0; i + 3 < radar.vertices.size(); i += 4) {
      const auto& a = radar.vertices[i];
      const auto& d = radar.vertices[i + 3];
      out.push_back({a.colour, a.x, a.y, d.x, d.y, a.u, a.v});
    }
    return out;
  }
};

TEST_F(RadarMarks, ModesSetTheScaleAndOnlyAChangeCounts) {
  cockpit().make_radar(0);
  vi::radar_t& radar = *cockpit().radar;
  EXPECT_EQ(radar.mode, 2) << "0 selects the small radar";
  EXPECT_EQ(radar.scale, 5.0f);
  radar.scale = 1.0f;
  cockpit().make_radar(2);
  EXPECT_EQ(radar.scale, 1.0f) << "the current mode changes nothing";
  cockpit().make_radar(3);
  EXPECT_EQ(radar.scale, 8.0f) << "min(1280 / 10 x 0.75, 720 / 9 x 0.75, 8)";
  cockpit().make_radar(1);
  EXPECT_EQ(radar.scale, 8.0f) << "off keeps the scale";
  radar.max_scale = 100.0f;
  cockpit().make_radar(3);
  EXPECT_EQ(radar.scale, 68.0f) << "720 / 8 x 0.75 = 67.5, ties to even";
  EXPECT_EQ(cockpit().radar.get(), &radar) << "one radar";
}

TEST_F(RadarMarks, MarksAreSortedByKindPlacedByCellAndBlink) {
  cockpit().make_radar(2);
  vi::radar_t& radar = *cockpit().radar;
  auto white = marked(13, 2, 3);
  auto red = marked(4, 5, 1);
  auto green = marked(1, 7, 6);
  auto none = marked(0, 1, 1);
  auto odd = marked(20, 1, 2);
  radar.ping_clock = 0.0;
  radar.blink_clock = std::numbers::pi / 3;
  radar.build(100.0f, 50.0f, 10.0f);
  const auto q = quads(radar);
  ASSERT_EQ(q.size(), 3u) << "kinds 0 and 20 draw nothing";
  EXPECT_EQ(radar.indices.size(), 18u);
  EXPECT_EQ(q[0].colour, 0xFF00FF00u);
  EXPECT_EQ(q[1].colour, 0xFFFF0000u);
  EXPECT_EQ(q[2].colour, 0xFFFFFFFFu) << "|cos(pi)| = 1: opaque";
  // Kind 4 at cell (5, 1): centre (155, 65), half size round(0.75 x 0.725 x 10) = 5, shape C.
  EXPECT_EQ(q[1].l, 150.0f);
  EXPECT_EQ(q[1].t, 60.0f);
  EXPECT_EQ(q[1].r, 160.0f);
  EXPECT_EQ(q[1].b, 70.0f);
  EXPECT_EQ(q[1].u, 0.5f);
  EXPECT_EQ(q[1].v, 0.5f);
  // Kind 1 (1.25 cells): half size round(9.0625) = 9, shape A.
  EXPECT_EQ(q[0].r - q[0].l, 18.0f);
  EXPECT_EQ(q[0].u, 0.5f);
  EXPECT_EQ(q[0].v, 0.0f);
  EXPECT_EQ(std::vector<std::uint16_t>(radar.indices.begin(), radar.indices.begin() + 6),
            (std::vector<std::uint16_t>{0, 1, 3, 0, 2, 3}));
  radar.blink_clock = std::numbers::pi / 6;
  radar.build(100.0f, 50.0f, 10.0f);
  EXPECT_EQ(quads(radar)[2].colour >> 24, 0u) << "|cos(pi / 2)| = 0: gone for a moment";

  // A held-back actor is skipped; an actor added later is sorted in.
  auto hold = std::make_shared<int>(0);
  red->marker.radar_holds.push_back(hold);
  auto second = marked(3, 4, 4);
  radar.build(100.0f, 50.0f, 10.0f);
  const auto r = quads(radar);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].colour, 0xFF00FF00u) << "kind 3 between 1 and 13";
  EXPECT_EQ(r[1].u, 0.0f);
  EXPECT_EQ(r[1].v, 0.5f);
}

TEST_F(RadarMarks, PingsRepeatUpToTheirKindsLimitUntilReset) {
  cockpit().make_radar(2);
  vi::radar_t& radar = *cockpit().radar;
  auto player = marked(1, 2, 2);
  auto wanderer = marked(8, 6, 6);
  auto odd = marked(20, 3, 3);
  int pings_of_1 = 0, pings_of_8 = 0;
  for (int second = 0; second < 8; ++second) {
    radar.build(0.0f, 0.0f, 10.0f);  // the first frame is a ping frame
    for (const auto& ping : radar.pings)
      if (ping.t == 0.0) (ping.kind == 1 ? pings_of_1 : pings_of_8)++;
    stage->run_for(1.0, 50);
  }
  EXPECT_EQ(pings_of_1, 4) << "kind 1 stops after four";
  EXPECT_EQ(pings_of_8, 8) << "kind 8 pings every second";
  radar.reset_pings(1);
  radar.reset_pings(20);
  radar.reset_pings(-3);
  radar.build(0.0f, 0.0f, 10.0f);
  EXPECT_EQ(radar.ping_counts[1], 1) << "reset: it pings again";

  // A ping grows and fades: half way, alpha 192 - 40 = 152, quad on the ring quarter.
  radar.pings.clear();
  radar.pings.push_back({player, 0.5, {0, 0, 0}, 1});
  radar.ping_clock = 0.0;
  radar.build(0.0f, 0.0f, 10.0f);
  const auto q = quads(radar);
  ASSERT_FALSE(q.empty());
  EXPECT_EQ(q.back().colour, 0x9800FF00u);
  EXPECT_EQ(q.back().u, 0.0f);
  EXPECT_EQ(q.back().v, 0.0f);
  const float half = static_cast<float>((3.4 * 0.5 + 1.1) * 1.25) * 0.5f * 10.0f;
  EXPECT_EQ(q.back().l, std::floor(25.0f - half) - 0.5f);
  EXPECT_EQ(q.back().r, std::floor(25.0f + half) - 0.5f);
  // Ended pings leave.
  radar.pings.front().t = 1.0;
  radar.build(0.0f, 0.0f, 10.0f);
  EXPECT_TRUE(radar.pings.empty());
}

TEST_F(RadarMarks, AnActorGoneBetweenFramesDrawsNothingAndAnOverrideMovesItsMark) {
  cockpit().make_radar(2);
  vi::radar_t& radar = *cockpit().radar;
  auto stays = marked(1, 2, 2);
  auto leaves = marked(4, 5, 5);
  radar.ping_clock = 0.0;  // no pings
  radar.build(0.0f, 0.0f, 10.0f);
  ASSERT_EQ(quads(radar).size(), 2u);
  // Removed from the registry without a new registration: the radar's sorted
  // list still names it, but it is gone.
  auto& registry = stage->core().actors;
  for (auto it = registry.begin(); it != registry.end(); ++it)
    if (it->second == leaves) {
      registry.erase(it);
      break;
    }
  std::erase(actors, leaves);
  leaves.reset();
  radar.build(0.0f, 0.0f, 10.0f);
  const auto q = quads(radar);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].colour, 0xFF00FF00u);
  // A position override moves the mark while it lives.
  const float before = q[0].l;
  auto over = std::make_shared<D3DXVECTOR3>(stays->position().x + 5.0f, stays->position().y, stays->position().z);
  stays->position_overrides.push_back(over);
  radar.build(0.0f, 0.0f, 10.0f);
  EXPECT_EQ(quads(radar)[0].l, before + 10.0f) << "one cell to the right";
  over.reset();
  radar.build(0.0f, 0.0f, 10.0f);
  EXPECT_EQ(quads(radar)[0].l, before);
}

}  // namespace actortest
