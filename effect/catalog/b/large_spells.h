#pragma once
// The large spells: the world's end on its doubled clock, the camera spells
// (iceberg, catastrophe, tempest) that fly the camera along the effect
// camera path while any of them lives and give it back with a field fade,
// and Byako's falling bolts. Colours are ARGB, sizes half extents, times
// seconds; random values come from the program-wide xorshift in the order
// the functions draw them.
//
// Main thread only.
#include <cstdint>
#include <memory>

#include "effect/engine/effect_resources.h"
#include "effect/shared/catalog_effect.h"
#include "effect/shared/release.h"

class CEffectBeam;

namespace efEffect {

// ---- world's end ----

// Motes stream into the point and bars rise round it, then three flaring
// discs, a flash and a screen fade (white for a white second colour, black
// for a black one). Runs on a clock twice the frame clock: ends at 6.5 on
// it (3.25 s). Plays "ef075" and "ef104" when made.
class CWorldEnd : public CCatalogEffect {
 public:
  // Only the RGB of the two colours is used.
  CWorldEnd(const float position[3], std::uint32_t colour, std::uint32_t second, float size);
  bool Update(double dt) override;

  std::int32_t phase = 0;
  float position[3];
  float size;
  std::uint32_t colour, second;
};

// ---- camera spells ----
// Each holds one use of the camera path from its construction to its
// destruction; the destructor gives the use back, starts the field's fade
// back to normal and then lets go of its model or pictures.

// A giant ice mesh ("ice04", mesh\effect) over the point: frost rises to
// 1.27 s, flashes at 2.0 and 2.7 s, rings of light to 3.5 s, the shatter at
// 4.9 s throws shards and chips to the camera's side, streaks rise to 5.5 s;
// the mesh stops updating from 6.2 s; ends at 6.8 s, or at its first update
// without the mesh. Plays "ef077b" when the mesh loaded.
class CIceberg : public CCatalogEffect {
 public:
  CIceberg(const float position[3], const float scale[3], float size);
  bool Update(double dt) override;

  EffectFieldModel model;
  float position[3];
  float size;
  float frostRadius;   // 70 × the scale's x
  float shardHeight;   // 60 × the scale's y
  CameraSpellUse cameraUse;  // given back before the model is released
};

// Space stones thrown up out of the ground until 4.4 s, stone bursts and
// explosion sprites from 0.55 to 6.0 s; ends at 7.5 s.
class CCatastrophe : public CCatalogEffect {
 public:
  CCatastrophe(const float position[3], float size);
  bool Update(double dt) override;

  float position[3];
  float size;
  std::int32_t bursts = 0;
  CameraSpellUse cameraUse;
};

// A tornado mesh ("eftest_tornad", mesh\effect) that shows from the top
// down after 0.8 s, darkens the field, strikes lightning round itself and
// tears stones out of the ground, then vanishes from the bottom up; ends at
// 7.0 s, or at its first update without the mesh. Plays "ef077b" when the
// mesh loaded.
class CTempest : public CCatalogEffect {
 public:
  CTempest(const float position[3], float size);
  bool Update(double dt) override;

  EffectFieldModel model;
  float position[3];
  float size;
  float extent = 0.0f;  // half the mesh's horizontal diagonal × size
  float height = 0.0f;  // the mesh's height × size
  CameraSpellUse cameraUse;
};

// ---- Byako ----

// One bolt: its head runs from `start` to `end` in `travel` seconds
// drawing a beam with a head glow and shedding sparks (at most one a
// frame); it ends on arriving, the glow fading over the linger time and the
// beam by its points' life. A travel time that is not a positive finite
// number arrives at the first update. Without a beam it draws nothing and
// tries again next frame. Variants 1, 4, 5 and 7 have their colours, any
// other the green ones.
class CByako : public CCatalogEffect {
 public:
  CByako(const float start[3], const float end[3], float width, int variant, double travel);
  bool Update(double dt) override;

  std::uint8_t arrived = 0;
  double linger = 0.3;
  double travel;
  float head[3];
  float start[3];
  float end[3];
  float width;
  std::int32_t variant;
  CEffectBeam* beam = nullptr;  // registered on its own; not owned
  std::weak_ptr<const void> beamLife;
};

struct ByakoColours {
  std::uint32_t beam, glow, spark;
};
ByakoColours ByakoPalette(int variant);

// Thirty strikes within 20 units of the point over about two seconds: a
// floor disc each, two bolts 1.0 s later and an explosion 0.1 s after them.
void SpawnByakoStrikes(const float position[3], float s);
// Sparks and flashes at `position`, two bolts of the element's colour to
// `target` in `travel` seconds (not a positive finite number: at once) and
// the element's explosion at the target when they arrive.
void SpawnByakoBolt(const float position[3], const float target[3], float s, int element, double travel);

}  // namespace efEffect
