// Ring particles and aura rings on the stage: the fade of a particle whose
// end colour has another alpha, rings round a point of no radius, the raised
// rings' two particles, the colour tables by index and element (an index
// outside the table makes nothing), and the wind quad's spin.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "effect/catalog/a/catalog_a.h"
#include "tests/support/draw_ledger.h"
#include "tests/support/fx_stage.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
namespace fx = efEffect;

const float kCentre[3] = {2.0f, 0.5f, -1.0f};

class RingTest : public FxStage {};

TEST_P(RingTest, AParticleFadesByTheEnvelopeOfItsStartAlphaWhateverItsEndAlpha) {
  // The end alpha is 0x32, or 50, against a start alpha of 0xB4, or 180. Were the alpha blended
  // towards the end colour's, the samples below would miss their expected values.
  CBillboard* p = fx::SpawnRingParticle(kCentre, 1.0f, 0xB43232C8u, 0x32000000u, 2, 1.0);
  ASSERT_NE(p, nullptr);
  struct case_t {
    // The four samples fit a rise over the first 0.2 s, a hold until 0.6 s and a straight fall to
    // zero at the one-second life: 0.95 leaves 0.05 of the 0.4 s fall, which is 0.125.
    double t;
    double envelope;
  } cases[] = {{0.1, 0.5}, {0.4, 1.0}, {0.8, 0.5}, {0.95, 0.125}};
  for (const case_t& c : cases) {
    // The clock is set by hand and Update gets a zero step, so the colour is sampled at exactly
    // c.t.
    p->elapsed = c.t;
    p->Update(0.0);
    EXPECT_NEAR(static_cast<double>(p->current.color >> 24), 180.0 * c.envelope, 1.0) << c.t;
  }
  // Its colour runs to the end colour's meanwhile (black here).
  EXPECT_LT(p->current.color & 0xFFu, 0x20u);
}

TEST_P(RingTest, ARingOfNoRadiusPutsAllTenOnTheCentreDriftingApart) {
  fx::SpawnAuraRing(kCentre, 0.0f, 1.2f);
  const std::vector<CBillboard*> ring = Parts();
  ASSERT_EQ(ring.size(), 10u);
  // The set compares floats exactly, so ten entries mean that no two particles share a first
  // component. If a zero radius gave every particle the same direction, one entry would be left.
  std::set<float> drifts;
  for (CBillboard* b : ring) {
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(b->initial.position[i], kCentre[i]);
    EXPECT_EQ(b->initial.color, 0x3CC85032u);
    EXPECT_EQ(b->life, 1.0);
    drifts.insert(b->channels[CHANNEL_POSITION].a[0]);
  }
  EXPECT_EQ(drifts.size(), 10u);
}

TEST_P(RingTest, RaisedRingsMakeTwoParticlesAPointAboveTheCentre) {
  // The braced list needs one common pair type, so both builders must keep the same signature.
  for (const auto& [raised, blue] : {std::pair{&fx::SpawnAuraRingRaised, 0x646464C8u},
                                     std::pair{&fx::SpawnAuraRingRaised2, 0x643232C8u}}) {
    // Without this the second builder's count would include the first one's twenty particles.
    ClearEffects();
    raised(kCentre, 2.0f, 0.7f);
    const std::vector<CBillboard*> parts = Parts();
    ASSERT_EQ(parts.size(), 20u);
    int kind2 = 0;
    for (CBillboard* b : parts) {
      EXPECT_FLOAT_EQ(b->initial.position[1], kCentre[1] + 0.6f);
      const float dx = b->initial.position[0] - kCentre[0], dz = b->initial.position[2] - kCentre[2];
      EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 2.0f, 1e-5);
      if (b->kind == 2) {
        ++kind2;
        EXPECT_EQ(b->initial.color, blue);
      } else {
        // The other half shares the blue one's RGB but has alpha 0x1E, 30 against 100.
        EXPECT_EQ(b->initial.color & 0xFFFFFFu, blue & 0xFFFFFFu);
        EXPECT_EQ(b->initial.color >> 24, 0x1Eu);
      }
    }
    EXPECT_EQ(kind2, 10);
  }
}

TEST_P(RingTest, RingColoursComeFromTheTablesAndAnIndexOutsideMakesNothing) {
  // The two lookups differ at their edges: an index outside the table makes nothing, while
  // elements 0 and 9 fall back to white. Black with some alpha goes to kind 2, but index 0, black
  // with no alpha, stays on kind 5.
  struct case_t {
    const char* name;
    bool byElement;
    int value;
    std::uint32_t colour;  // 0 with count 0: nothing
    int kind;
    std::size_t count;
  } cases[] = {
      {"index 0 is transparent", false, 0, 0x00000000u, 5, 10},
      {"index 5 is black on kind 2", false, 5, 0x64000000u, 2, 10},
      {"index 7", false, 7, 0x78C85032u, 5, 10},
      {"index 8", false, 8, 0, 0, 0},
      {"index -1", false, -1, 0, 0, 0},
      {"element 2", true, 2, 0x503232C8u, 5, 10},
      {"element 7 as 2", true, 7, 0x503232C8u, 5, 10},
      {"element 12 is black on kind 2", true, 12, 0x3C000000u, 2, 10},
      {"element 0 is white", true, 0, 0x32FFFFFFu, 5, 10},
      {"element 9 is white", true, 9, 0x32FFFFFFu, 5, 10},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    const std::size_t logged = lines.size();
    if (c.byElement) fx::SpawnAuraRing5(kCentre, c.value, 1.0f, 1.2f);
    else fx::SpawnAuraRing4(kCentre, c.value, 1.0f, 1.2f);
    const std::vector<CBillboard*> parts = Parts();
    // For the rows of count 0 the loop below never runs, so their colour and kind are not
    // compared.
    ASSERT_EQ(parts.size(), c.count);
    for (CBillboard* b : parts) {
      EXPECT_EQ(b->initial.color, c.colour);
      EXPECT_EQ(b->kind, c.kind);
    }
    // Only index 8 is held to exactly one new log line; index -1 is checked just for making
    // nothing.
    if (c.count == 0 && c.value == 8) {
      ASSERT_EQ(lines.size(), logged + 1);
      EXPECT_NE(lines.back().find("SpawnAuraRing4"), std::string::npos);
    }
  }
}

TEST_P(RingTest, WindSpinsEitherWayAtHalfToOneRadianASecondOnOneCoin) {
  int left = 0, right = 0;
  for (int i = 0; i < 40; ++i) {
    ClearEffects();
    // A new ledger each round, made before the spawn, holds the draws of that one spawn, so the
    // text also fixes their number and order.
    testsupport::DrawLedger ledger;
    CPrimitive* w = fx::SpawnWind(kCentre, 0xA0FFFFFFu, 1.0f, 3.0f, 0.8, 5);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ledger.Text(), "random_unit_floatx2 global_xorshift_next");
    const float rate = w->channels[CHANNEL_ROTATION].a[0];
    EXPECT_GE(std::fabs(rate), 0.5f);
    EXPECT_LT(std::fabs(rate), 1.0f);
    (rate > 0 ? right : left) += 1;
    EXPECT_EQ(w->orient, 1);
    EXPECT_EQ(w->depthTest, 1);
  }
  // A fair coin gives about twenty of each in forty spawns, so more than five leaves wide room for
  // chance.
  EXPECT_GT(left, 5);
  EXPECT_GT(right, 5);
}

INSTANTIATE_TEST_SUITE_P(Null, RingTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
