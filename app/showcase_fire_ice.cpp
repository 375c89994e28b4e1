// The showcase scenes "fire" and "ice": the first effect catalogue's fire
// and ice requested by number along a row, one every 0.2 s from a fixed
// seed. Fire: the fire rain at a point (662), a straight shot (96), a
// fireball (110), a lobbed shot (117), the spiral (118), the thrown
// fireball (119), the burst (121), the fire rain under the camera's look-at
// point (98) and the explosion (680). Ice: glaciations (49, 146), rows of
// crystals (535), a star (336), icicles (663), a boulder (682), the
// glaciation under the look-at point (101), the icicle field (665), a row
// of needles (99), the needle column (149) and five crystals (488).
// The ids that hand back their shot or fireball get it registered here.
#include <memory>

#include "app/showcase.h"
#include "effect/catalog/built.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"
#include "render/d3d_app.h"
#include "vlib/global_xorshift.h"

namespace varune::app::showcase {

namespace detail_showcase_fire_ice {

struct Shown {
  int id;
  float x, y;
  float paramA, paramB, facing, scale;
};

// The rains are 60 wide: the camera stands far back, the others are large.
constexpr Shown kFire[] = {
    {662, -34.0f, 0.0f, 0.3f, 0.0f, 0.0f, 1.0f},  {96, -60.0f, 8.0f, 25.0f, 0.8f, 1.0f, 3.0f},
    {110, -44.0f, 22.0f, -1.0f, 0.0f, 0.4f, 3.0f}, {117, -8.0f, 4.0f, 24.0f, 12.0f, 1.0f, 3.0f},
    {118, 26.0f, 12.0f, 0.25f, 0.0f, 0.0f, 2.0f},  {119, 44.0f, 22.0f, 0.3f, 0.0f, -1.0f, 3.0f},
    {121, 58.0f, 22.0f, 0.35f, 0.0f, 1.0f, 3.0f},  {98, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
    {680, 38.0f, 2.0f, 0.0f, 0.0f, 0.0f, 4.0f},
};
// The needles (99, a row of four; 149, the column) and the five crystals
// (488) come early enough to stand at 2.0 s; the small glaciation (146) last.
constexpr Shown kIce[] = {
    {49, -24.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},   {665, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.3f},
    {99, -32.0f, 0.0f, 4.0f, 0.0f, 1.0f, 1.2f},   {535, -10.0f, 0.0f, 0.0f, 0.0f, 1.5707964f, 1.0f},
    {336, 8.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f},    {149, 31.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.4f},
    {663, 16.0f, 0.0f, 0.0f, 0.0f, 0.0f, 4.0f},   {682, 24.0f, 1.0f, 0.0f, 0.0f, 0.0f, 2.0f},
    {488, -17.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},  {101, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f},
    {146, -4.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f},
};

struct Look {
  const Shown* shown;
  int count;
  float eye[3], at[3];
};

const Look kFireLook = {kFire, static_cast<int>(sizeof kFire / sizeof kFire[0]), {0.0f, 22.0f, -72.0f},
                        {0.0f, 8.0f, 0.0f}};
const Look kIceLook = {kIce, static_cast<int>(sizeof kIce / sizeof kIce[0]), {0.0f, 14.0f, -62.0f},
                       {0.0f, 6.0f, 0.0f}};

class fire_ice_t : public effect_requests_t {
 public:
  explicit fire_ice_t(const Look& look) : effect_requests_t(0.2), look_(look) {
    StartBuiltCatalogue(look_.eye, look_.at);
  }

  void draw() override { DrawAddedLayer(look_.eye, look_.at); }

 private:

  void Request() override {
    const Shown& s = look_.shown[count_++ % look_.count];
    const float at[3] = {s.x, s.y, 0.0f};
    EffectRequest r = MakeEffectRequest(s.id, at, nullptr, s.scale);
    r.param1 = s.paramA;
    r.param2 = s.paramB;
    r.rotation[0] = s.facing;
    EffectSpawnFlagScope group(0);
    std::unique_ptr<CEffect> kept = DispatchEffectOwned(r);
    if (kept && !(kept->flags & CEffect::EFFECT_REGISTERED)) kept->Register(1);
    kept.release();  // the registry deletes it when it ends
  }

  const Look& look_;
  int count_ = 0;
};

}  // namespace detail_showcase_fire_ice

std::unique_ptr<scene_t> MakeFireScene() {
  return std::make_unique<detail_showcase_fire_ice::fire_ice_t>(detail_showcase_fire_ice::kFireLook);
}

std::unique_ptr<scene_t> MakeIceScene() {
  return std::make_unique<detail_showcase_fire_ice::fire_ice_t>(detail_showcase_fire_ice::kIceLook);
}

}  // namespace varune::app::showcase
