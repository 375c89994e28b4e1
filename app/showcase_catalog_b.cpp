// The showcase scenes of the second effect catalogue, requested by number
// along a row, one every 0.25 s from a fixed seed: "hit bursts" (the fatal
// hit of id 330, the impact burst of 672, the aura ring of 595, the streak
// hits of 596 and the cross impact of 401) and "rising burst" (the bursts
// of ids 41, 42, 45, 43, 350 and 652 and the stacks of 460 and 721).
#include <memory>
#include <vector>

#include "app/showcase.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/catalog/built.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"
#include "effect/engine/effect_resources.h"
#include "render/d3d_app.h"
#include "vlib/global_xorshift.h"

namespace varune::app::showcase {

namespace detail_showcase_catalog_b {

constexpr double kInterval = 0.25;

// A camera 17 units back and 6 up looking at the row, which runs through
// the origin along x.
const float kEye[3] = {0.0f, 6.0f, -17.0f};
const float kAt[3] = {0.0f, 0.8f, 0.0f};

class id_row_t : public effect_requests_t {
 public:
  id_row_t(std::vector<int> ids, float scale) : effect_requests_t(kInterval), ids_(std::move(ids)), scale_(scale) {
    StartBuiltCatalogue(kEye, kAt);
    efEffect::CUpper::ResetColourCycle();
  }

  void draw() override { DrawAddedLayer(kEye, kAt); }

 private:
  // The next id at the next place of the row, 3 units apart.
  void Request() override {
    const std::size_t k = count_++ % ids_.size();
    const float at[3] = {-10.5f + 3.0f * static_cast<float>(k), 0.0f, 0.0f};
    EffectRequest r = MakeEffectRequest(ids_[k], at, nullptr, scale_);
    r.param1 = 1.2f;
    EffectSpawnFlagScope group(0);
    DispatchEffect(r);
  }

  std::vector<int> ids_;
  float scale_;
  std::size_t count_ = 0;
};

// The row with the falling strike's weight, a field model: drawn before the
// effect layers, as a field frame would draw it.
class strikes_t : public id_row_t {
 public:
  using id_row_t::id_row_t;
  void draw() override {
    if (!g_d3dApp || !g_d3dApp->device) return;
    SetEffectCamera(kEye, kAt);
    g_d3dApp->device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    DrawFieldModelsAlone();
    DrawAddedLayer(kEye, kAt);
  }
};

}  // namespace detail_showcase_catalog_b

std::unique_ptr<scene_t> MakeHitBurstsScene() {
  return std::make_unique<detail_showcase_catalog_b::id_row_t>(std::vector<int>{330, 672, 595, 401, 330, 596, 672, 595},
                                                                0.6f);
}

std::unique_ptr<scene_t> MakeRisingBurstScene() {
  return std::make_unique<detail_showcase_catalog_b::id_row_t>(std::vector<int>{41, 42, 45, 460, 43, 350, 652, 721},
                                                                0.8f);
}

// The blows: "skill hits" (the skill hit in place and built, the single,
// ring and row composites, the one-shot hit), "fire bombs" (the bombs of
// 333-335 and 532, the burning grounds of 215 and 60, the moving fire of
// 527), "spark balls" (321, the bursts of 199-201, the large burst of 725,
// 605), "melee hits" (the imps' swipe 84, 548, 551, 552, 553, 602, 627) and
// "spin attacks" (the rotate attacks of 182 and 241, the sword slash of 194,
// the rotating hit of 84 between them).
std::unique_ptr<scene_t> MakeSkillHitsScene() {
  return std::make_unique<detail_showcase_catalog_b::id_row_t>(std::vector<int>{184, 223, 181, 185, 224, 184, 433, 185},
                                                                3.0f);
}

std::unique_ptr<scene_t> MakeFireBombsScene() {
  return std::make_unique<detail_showcase_catalog_b::id_row_t>(std::vector<int>{333, 215, 334, 527, 60, 335, 532, 215},
                                                                1.2f);
}

std::unique_ptr<scene_t> MakeSparkBallsScene() {
  return std::make_unique<detail_showcase_catalog_b::id_row_t>(std::vector<int>{321, 199, 200, 725, 201, 605, 321, 200},
                                                                1.5f);
}

std::unique_ptr<scene_t> MakeMeleeHitsScene() {
  return std::make_unique<detail_showcase_catalog_b::id_row_t>(std::vector<int>{84, 548, 551, 552, 84, 553, 602, 627},
                                                                1.0f);
}

std::unique_ptr<scene_t> MakeSpinAttacksScene() {
  return std::make_unique<detail_showcase_catalog_b::id_row_t>(std::vector<int>{182, 194, 84, 241, 194, 182, 84, 194},
                                                                1.2f);
}

// The weapon skills: "fire storm" (the storm of 568), "slashes" (the spiral
// slash of 618 and the spin slash of 253) and "crush" (the critical slashes
// of 508 and 509).
std::unique_ptr<scene_t> MakeFireStormScene() {
  return std::make_unique<detail_showcase_catalog_b::id_row_t>(std::vector<int>{568, 568, 568, 568}, 0.35f);
}

std::unique_ptr<scene_t> MakeSlashesScene() {
  return std::make_unique<detail_showcase_catalog_b::id_row_t>(std::vector<int>{618, 253, 618, 618, 253, 618, 253, 618},
                                                                1.2f);
}

std::unique_ptr<scene_t> MakeCrushScene() {
  return std::make_unique<detail_showcase_catalog_b::id_row_t>(std::vector<int>{508, 509, 509, 508}, 1.0f);
}

// "thrusts" (the thrust hits of 90 and 191, the piercing thrusts of 555
// and 622) and "pillars" (the pillars of 196 and 626, the flame pillar of
// 197, the gathering strikes of 67 and 576).
std::unique_ptr<scene_t> MakeThrustsScene() {
  return std::make_unique<detail_showcase_catalog_b::id_row_t>(std::vector<int>{90, 555, 191, 622, 90, 622, 191, 555},
                                                                1.0f);
}

std::unique_ptr<scene_t> MakePillarsScene() {
  return std::make_unique<detail_showcase_catalog_b::id_row_t>(std::vector<int>{196, 67, 197, 576, 626, 67, 197, 576},
                                                                1.0f);
}

// The knife skills and strikes: "knives" (the knife hits of 157 and 203,
// the slashes of 204 and 716, the dash of 206, the crossing hits of 228,
// the flurry of 207, the big impact of 719, the double burst of 159),
// "whirls" (the whirl blow of 188, the stone blasts of 62 and 192, the ring
// pillars of 236 and 235) and "strikes" (the shear hits of 186 and 465, the
// falling strike of 208, the music note of 612, the upward burst of 180,
// the big explosions of 187 and 386).
std::unique_ptr<scene_t> MakeKnivesScene() {
  return std::make_unique<detail_showcase_catalog_b::id_row_t>(std::vector<int>{157, 204, 206, 228, 207, 719, 159, 716},
                                                                1.0f);
}

std::unique_ptr<scene_t> MakeWhirlsScene() {
  return std::make_unique<detail_showcase_catalog_b::id_row_t>(std::vector<int>{188, 62, 236, 192, 235, 188, 236, 62},
                                                                0.8f);
}

std::unique_ptr<scene_t> MakeStrikesScene() {
  return std::make_unique<detail_showcase_catalog_b::strikes_t>(std::vector<int>{186, 208, 612, 180, 187, 465, 386, 208},
                                                                 1.0f);
}

// The heals and cures: "heals" (the healing spirals of ids 20, 21 and 22,
// the point cures of 213 and 686, the area heal of 23, the heal rain of
// 390) and "cures" (the cures of 27 and 366, the cure rain of 28, the
// revivals of 25, 417 and 317, the cure beside a heal of 89).
std::unique_ptr<scene_t> MakeHealsScene() {
  return std::make_unique<detail_showcase_catalog_b::id_row_t>(std::vector<int>{20, 213, 21, 23, 686, 22, 390, 213},
                                                                1.2f);
}

std::unique_ptr<scene_t> MakeCuresScene() {
  return std::make_unique<detail_showcase_catalog_b::id_row_t>(std::vector<int>{27, 366, 25, 28, 89, 417, 631, 317},
                                                                1.2f);
}

// "drain orbs" (the volleys of ids 315, 72, 81, 82, 566 flying to the row's
// middle, the violet motes of 314) and "leaves and fortune" (the leaf
// showers of 710-713 and 392, the fortunes of 722, the sparkle burst of
// 589).
std::unique_ptr<scene_t> MakeDrainOrbsScene() {
  return std::make_unique<detail_showcase_catalog_b::id_row_t>(std::vector<int>{315, 72, 314, 81, 82, 566, 314, 315},
                                                                1.0f);
}

std::unique_ptr<scene_t> MakeLeavesFortuneScene() {
  return std::make_unique<detail_showcase_catalog_b::id_row_t>(std::vector<int>{710, 722, 711, 589, 712, 392, 713, 722},
                                                                1.0f);
}

// "status effects": the poison clouds of 29 and 34, the blinding smoke of
// 365, the failed item of 364, the stat-down streaks of 38, the ring spiral
// of 388, the spider web of 93 and the seal rings of 647.
std::unique_ptr<scene_t> MakeStatusEffectsScene() {
  return std::make_unique<detail_showcase_catalog_b::id_row_t>(std::vector<int>{29, 365, 38, 34, 388, 93, 364, 647},
                                                                3.0f);
}

}  // namespace varune::app::showcase
