#pragma once
// Ice of the first catalogue: crystals (arc meshes that shoot up along an
// axis, scroll their ice picture and break into flying triangles when
// their life ends), the twinkle of a cross and a soft disc, and the
// glaciation of 25 crystals on a fixed fan of directions.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "effect/catalog/a/catalog_a.h"

struct EffectRequest;

namespace efEffect {

// Two billboards that swell to `size` at mid-life and shrink away: a
// "cross_01" turned by `rotation` and a "circle_01" a third as opaque.
void SpawnCrossFlash(const float pos[3], std::uint32_t colour, float size, float rotation, double life, double delay);

// An ice crystal on layer 5 at pos: a spindle of `segments` sides along
// `axis` that grows from startScale to endScale in the first 15 % of its
// life, opaque at its foot and clear at its tip, and shatters when its life
// ends, two cross glints flying off (shatterCount: their reach; 0 none).
// Null when its mesh cannot be built.
struct IceCrystal {
  const float* pos;
  const float* startScale;
  const float* endScale;
  const float* axis;
  double life;
  int segments;
  int shatterCount;
  int alpha0 = 255, alpha1 = -240;
  int rings = 2;
  float uvHeight = 3.0f, uvWidth = 2.0f;
  EaseFunction growth = nullptr;                // null: EaseQuickRise
  bool (*onEnd)(CEffectModel*) = nullptr;       // null: ShatterCrystal
};
CEffectModel* SpawnIceCrystalModel(const IceCrystal& crystal);
// The crystal's end: its triangles fly apart with its picture's part on
// each; false (the crystal ends).
bool ShatterCrystal(CEffectModel* crystal);
// The triangles alone (what ShatterCrystal and ShatterNeedle share).
void ShatterCrystalMesh(CEffectModel* crystal);
// The matrix that maps the unit square onto the uv rectangle (u0, v0, u1, v1).
void UvRectMatrix(const float uv[4], D3DXMATRIX* out);

namespace detail_ice {
// A "ball_02" glow of kind 5, envelope 0.1 / 0.9, not depth tested.
CBillboard* Glow(const float at[3], float size, std::uint32_t colour, double life);
// Two winds of W and 0.7 W (sizes 0.4 W and 0.2 W) at pos.
void WindPair(const float pos[3], std::uint32_t colour, float W, double life);
}  // namespace detail_ice

// The 25 directions of the glaciation's fan, entry 0 straight up.
const float (&GlaciationFan())[25][3];

// 25 crystals 0.01 s apart on the fan round pos, all shattering at `life`,
// with winds until 0.6 s, glows and twinkles; ends 1.9 s after its life.
// Sizes of 1 and more report a fixed 100 × 100 box, smaller ones a box
// growing to 12 × size from its foot.
class CGlaciation : public CHitBoxEffect {
 public:
  CGlaciation(const float pos[3], float size, double life, double delay);
  bool Update(double dt) override;
  void Collect(std::vector<Record>& records) override;

  double life;
  float pos[3];
  float size;
  std::int32_t crystals = 0;
  std::uint8_t endSounds = 1;
};
// Ids 146 and 147.
CGlaciation* SpawnGlaciation(const EffectRequest& request);

// One crystal leaning by tilt with its winds, glows, twinkle and sounds.
CEffectModel* SpawnIceCrystal(const float pos[3], const float tilt[3], float size);

}  // namespace efEffect

namespace efEffect {

// (2t)² below 0.5, then 1 is EaseSquareRise (effect/shared/easings.h).

// Six rows of three spots of four crystals advancing along `direction`
// from pos, a row per 0.01 s, all shattering at 0.8 s; the tilted crystals
// lean in turn to +z, −z, +x and −x. Ends in the first frame with all rows
// built at or after 0.8 s.
class CIce : public CCatalogEffect {
 public:
  CIce(const float pos[3], const float direction[3], float size, float spacing);
  bool Update(double dt) override;

  float pos[3], dir[3], side[3];
  float size, spacing;
  std::int32_t rows = 0;
  std::int32_t tiltIndex = 0;
};
// Ids 535-537: along the angle (radians) in the ground plane.
CIce* SpawnIce(const float pos[3], float angle, float size, float spacing);
// A star of 5 (centre and diagonals) or 9 crystals leaning out.
void SpawnIceCluster(const float pos[3], int count, float size, bool breakSound);
// Five crystals that fall and land at half their lives.
void SpawnIcicleRain(const float pos[3], float size, bool breakSound);
// Two lumps of ice that pop up and shatter after 1 s.
void SpawnIceBoulder(const float pos[3], float size);

}  // namespace efEffect

namespace efEffect {

// A row of ice needles 0.18 s apart stepping 1.5 × size' along x by
// `direction` (size' growing from about half to the full size), each five
// shards shooting up in their first 20 % and shattering at 0.8 s, with
// glows, winds and a hit box. Built unregistered unless registerNow (mode
// 5): its owner registers and deletes it. Ends (count - 1) × 0.18 + 0.8 s
// after its start.
class CIceNeedle : public CCatalogEffect {
 public:
  CIceNeedle(const float pos[3], int count, std::uint8_t registerNow, double startElapsed, float direction,
             float size);
  ~CIceNeedle() override;
  bool Update(double dt) override;
  void Collect(std::vector<Record>& records) override;

  double needleLife = 0.8;
  double interval = 0.18;
  float pos[3];
  float direction;
  float needleAxis[3];
  float size;
  std::int32_t spawned = 0;
  std::int32_t total;
  std::vector<CBillboard*> hitBoxes;
};

// The hit box of a column of needles: hangs from `top` and grows down to
// the column's foot in its first 40 %; ends after `life`. Unregistered.
class CIceSpecial : public CCatalogEffect {
 public:
  CIceSpecial(const float top[3], float height, float width, double startElapsed);
  ~CIceSpecial() override;
  bool Update(double dt) override;
  void Collect(std::vector<Record>& records) override;

  double life = 1.2;
  float top[3];
  float height;
  float width;
  std::vector<CBillboard*> hitBoxes;
};

// The needle count of a request: |trunc(paramA)| up to 64 (NaN 0, one log
// line when cut).
int IceNeedles(double paramA);
// Ids 99, 145: paramA needles (negative: against the facing, rotation[0])
// of the scale, from the start time; unregistered.
CIceNeedle* MakeIceNeedle(const EffectRequest& request);
// Id 149: 18 registered needles in six levels from the top down, 0.04 s
// apart, and the column's hit box (returned, unregistered).
CIceSpecial* SpawnIceSpecial(const EffectRequest& request);
// A shard's end: its triangles fly apart; with a reach (its expiry value)
// two cross glints and four chips of ice. False (the shard ends).
bool ShatterNeedle(CEffectModel* shard);

}  // namespace efEffect
