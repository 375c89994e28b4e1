#pragma once
// The effects the dispatcher puts together itself: it allocates the class,
// runs the CEffect construction (update mask 1, or 2 under EffectSpawnFlag;
// draw mask 1), sets the fields below from the request and registers it
// with the case's mode (or returns it unregistered). Their update and draw
// bodies are the catalogue's (effect/catalog/manifest.h).
#include <cstdint>
#include <string>
#include <vector>

#include "effect/catalog/manifest.h"
#include "effect/engine/effect.h"
#include "effect/engine/effect_resources.h"
#include "vlib/d3dx_math.h"

class CBillboard;
class CEffectBeam;

namespace efEffect {

class CInPlaceEffect : public CEffect {
 public:
  CInPlaceEffect(catalog::InPlace kind_, int layer_, double elapsed_, int registerMode);
  bool Update(double dt) override { return catalog::UpdateInPlace(kind, *this, dt); }
  bool Draw() override { return catalog::DrawInPlace(kind, *this); }

  const catalog::InPlace kind;
  float position[3] = {0.0f, 0.0f, 0.0f};
  float scale = 1.0f;
};

// Id 19: an arrow from `start` over `control` to `end`. The shots and
// throws (ids 68, 73) build one of ten kinds: meshes (0-5, kind 1 with a
// glow and a trail, 2 exploding on arrival) or a "throw" picture of its
// own (6-9, 7 bursting into fire), registered with mode 1.
class CProjectile : public CInPlaceEffect {
 public:
  CProjectile() : CInPlaceEffect(catalog::InPlace::CProjectile, 0, 0.0, 5) { D3DXMatrixIdentity(&world); }
  CProjectile(int kind, const float start[3], const float apex[3], const float end[3], float size, double duration);
  ~CProjectile() override;
  float start[3] = {0.0f, 0.0f, 0.0f};
  float control[3] = {0.0f, 0.0f, 0.0f};
  float end[3] = {0.0f, 0.0f, 0.0f};
  double param1 = 0.0;  // the flight time
  float size = 0.0f;
  D3DObject* mesh = nullptr;  // "arrow01", held in resources
  CEffectResources resources;
  std::int32_t projectile = 0;  // the kind, 0..9
  float lead = 3.0f;            // pushed ahead along its own axis at launch
  D3DXMATRIX world;             // from the last update
  CBillboard* own = nullptr;    // drawn by the projectile alone, never by a manager
};

// Id 105: owns its spark billboard (the hit box) and its thunder beam.
class CPlanetThunderSpark : public CInPlaceEffect {
 public:
  explicit CPlanetThunderSpark(double elapsed_) : CInPlaceEffect(catalog::InPlace::CPlanetThunderSpark, 5, elapsed_, 0) {}
  ~CPlanetThunderSpark() override;
  void Collect(std::vector<Record>& records) override;
  float point[3] = {0.0f, 0.0f, 0.0f};
  CBillboard* spark = nullptr;
  CEffectBeam* beam = nullptr;
  std::int32_t beams = 0;  // thunder beams started (0..4)
};

// Ids 184 (placed) and 223 (built): the burst of a skill hit along its axis.
class CSkillHit10 : public CInPlaceEffect {
 public:
  CSkillHit10() : CInPlaceEffect(catalog::InPlace::CSkillHit10, 16, 0.0, 5) {}
  explicit CSkillHit10(int registerMode) : CInPlaceEffect(catalog::InPlace::CSkillHit10, 16, 0.0, registerMode) {}
  float axis[3] = {0.0f, 1.0f, 0.0f};
  float reach = 0.0f;     // 12 × strength
  float strength = 0.0f;
  std::uint8_t sounds = 0;
  bool placed = false;    // the fields above are set
};

// Id 208: a field model whose world matrix the case sets.
class CPilmStrike : public CInPlaceEffect {
 public:
  CPilmStrike() : CInPlaceEffect(catalog::InPlace::CPilmStrike, 16, 0.0, 5) {}
  float angle = 0.0f;
  EffectFieldModel model;  // "effect\obj033"
  D3DXMATRIX world;
  // The fall, squash and fade times; scale and angles taken from the
  // fields above at the first update.
  double fallTime = 0.5, squashTime = 0.5, fadeTime = 0.5;
  float modelScale = 0.0f;  // scale / 7
  float smokeSize = 0.0f;   // scale
  float dropHeight = 25.0f;
  float startAngle = 0.0f;  // angle + π
  float turn = 0.0f;
  std::uint8_t placed = 0;
  std::uint8_t landed = 0;
};

// Ids 216-219 and 462: one stream of puffs from the position to the target
// (the dispatcher makes one per 0.2 s of param1, each 0.2 s later).
class CFireBreath : public CInPlaceEffect {
 public:
  CFireBreath() : CInPlaceEffect(catalog::InPlace::CFireBreath, 16, 0.0, 5) {}
  float target[3] = {0.0f, 0.0f, 0.0f};
  float param1 = 0.0f;
  std::uint32_t colour = 0xC8C85032u;
  std::uint8_t heavyPuffs = 1;
};

// Id 221: its clock runs twice as fast as the frame time (its update adds
// dt again); its size is scale / 10.
class CLastCurse : public CInPlaceEffect {
 public:
  CLastCurse() : CInPlaceEffect(catalog::InPlace::CLastCurse, 16, 0.0, 5) {}
  std::int32_t phase = 0;  // 1 once the clock passed 1.0
};

// Id 281: returned unregistered. Its size is `scale`; the requester moves
// it and hides it (alpha 0 ends it at its next update).
class CSimpleHeal : public CInPlaceEffect {
 public:
  CSimpleHeal() : CInPlaceEffect(catalog::InPlace::CSimpleHeal, 16, 0.0, 0) {}
  void SetPosition(const D3DXVECTOR3* p) override {
    position[0] = p->x, position[1] = p->y, position[2] = p->z;
  }
  void SetAlpha(int value) override { hidden = value == 0 ? 1 : 0; }
  std::uint32_t rgb = 0x5050F0u;
  std::uint32_t alpha = 200;
  std::int32_t rounds = 2;
  std::int32_t roundsDone = 0;
  std::uint8_t hidden = 0;
};

class CBatBlind : public CInPlaceEffect {
 public:
  CBatBlind() : CInPlaceEffect(catalog::InPlace::CBatBlind, 16, 0.0, 5) {}
  std::uint32_t colour = 0xA0C86432u;
  std::int32_t bursts = 0;
};

// Id 392: falling leaves, the second started 0.2 s late. The other leaf
// showers are built whole (registered with mode 1, started after `delay`):
// ten leaves each 0.01 s until `limit` were thrown.
class CSakura : public CInPlaceEffect {
 public:
  explicit CSakura(double elapsed_) : CInPlaceEffect(catalog::InPlace::CSakura, 16, elapsed_, 5) {}
  CSakura(const char* texture_, const float position_[3], float leafSize_, std::uint32_t colour_, float spread_,
          int limit_, float floorHeight_, int leafKind_, bool glide_, double duration_, double delay)
      : CInPlaceEffect(catalog::InPlace::CSakura, 16, -delay, 1),
        textureName(texture_ ? texture_ : "leaf00"),
        duration(duration_),
        leafSize(leafSize_),
        colour(colour_),
        spread(spread_),
        limit(limit_),
        floorHeight(floorHeight_),
        leafKind(leafKind_),
        glide(glide_ ? 1 : 0) {
    texture = textureName.c_str();
    for (int k = 0; k < 3; ++k) position[k] = position_[k];
  }
  // Id 392's leaves over a heal of scale s standing on `ground`.
  void HealLeaves(float s, float ground) {
    spread = 1.3f * s * 1.4f;
    limit = static_cast<std::int32_t>(1.3f * s * 10.0f);
    floorHeight = ground;
  }

  const char* texture = "leaf00";
  std::string textureName;
  double duration = 3.0;
  float leafSize = 0.5f;
  std::uint32_t colour = 0xD2FFFFFFu;
  float spread = 1.82f;
  std::int32_t limit = 13;
  std::int32_t count = 0;
  float floorHeight = 0.0f;
  std::int32_t leafKind = 2;
  std::uint8_t glide = 1;
};

// Id 402: returned registered; its keeper moves it, scales it, pauses it
// (SetSwitch) and hides it (SetAlpha(0) ends it at its next update).
class CFlowerLight : public CInPlaceEffect {
 public:
  CFlowerLight() : CInPlaceEffect(catalog::InPlace::CFlowerLight, 16, 0.0, 5) {}
  void SetPosition(const D3DXVECTOR3* p) override {
    position[0] = p->x, position[1] = p->y, position[2] = p->z;
  }
  void SetScale(float s) override { scale = s; }
  void SetAlpha(int alpha) override { hidden = alpha == 0 ? 1 : 0; }
  // The second argument is not read.
  void SetSwitch(int on, int value) override {
    (void)value;
    active = on != 0 ? 1 : 0;
  }
  std::uint8_t active = 1;
  std::uint8_t hidden = 0;
};

// Id 551: ground waves 0.1 s apart, ending on the second.
class CWaveImpact : public CInPlaceEffect {
 public:
  CWaveImpact() : CInPlaceEffect(catalog::InPlace::CWaveImpact, 16, 0.0, 5) {}
  double waveLife = 0.4;
  double waveInterval = 0.1;
  float size = 1.0f;
  std::uint32_t inner = 0x4B6464C8u;
  std::uint32_t outer = 0x5AC86432u;
  std::int32_t waveLimit = 3;
  std::int32_t waves = 0;
};

// Id 584: seven rings, one per 0.09 s mark; its size is `scale`.
class CResonance : public CInPlaceEffect {
 public:
  CResonance() : CInPlaceEffect(catalog::InPlace::CResonance, 16, 0.0, 5) {}
  std::int32_t step = 0;  // the next colour to send, 0..7
};

// Id 679: returned unregistered; its owner moves it (slot 1) and deletes it.
class CEnergyBall : public CInPlaceEffect {
 public:
  CEnergyBall() : CInPlaceEffect(catalog::InPlace::CEnergyBall, 5, 0.0, 0) {}
  void SetPosition(const D3DXVECTOR3* p) override {
    if (p) position[0] = p->x, position[1] = p->y, position[2] = p->z;
  }
  std::int32_t subKind = 0;
};

// Id 681: returned unregistered, kept like the energy ball.
class CMagma : public CInPlaceEffect {
 public:
  CMagma() : CInPlaceEffect(catalog::InPlace::CMagma, 5, 0.0, 0) {}
  void SetPosition(const D3DXVECTOR3* p) override {
    if (p) position[0] = p->x, position[1] = p->y, position[2] = p->z;
  }
};

// Id 707: returned unregistered; size `scale`. Alpha 0 pauses it.
class CMagicBarrier : public CInPlaceEffect {
 public:
  CMagicBarrier() : CInPlaceEffect(catalog::InPlace::CMagicBarrier, 16, 0.0, 0) {}
  void SetPosition(const D3DXVECTOR3* p) override {
    if (p) position[0] = p->x, position[1] = p->y, position[2] = p->z;
  }
  void SetScale(float s) override { scale = s; }
  void SetColor(std::uint32_t argb) override { colour = argb; }
  void SetAlpha(int value) override { alpha = value < 0 ? 0 : value > 255 ? 255 : value; }
  std::uint32_t colour = 0xC8C85032u;
  std::int32_t alpha = 255;
  std::uint8_t laid = 0;  // the full barrier's shells were laid
};

// Id 708: returned unregistered; size `scale`. Keeps its alpha but never
// reads it.
class CEncount : public CInPlaceEffect {
 public:
  CEncount() : CInPlaceEffect(catalog::InPlace::CEncount, 16, 0.0, 0) {}
  void SetPosition(const D3DXVECTOR3* p) override {
    if (p) position[0] = p->x, position[1] = p->y, position[2] = p->z;
  }
  void SetScale(float s) override { scale = s; }
  void SetAlpha(int value) override { alpha = value < 0 ? 0 : value > 255 ? 255 : value; }
  std::int32_t alpha = 255;
};

// Id 715: returned registered; it never ends by itself. Its size is
// `scale`; each stream's toggle flips with every piece of the stream.
class CYinyang : public CInPlaceEffect {
 public:
  CYinyang() : CInPlaceEffect(catalog::InPlace::CYinyang, 16, 0.0, 5) {}
  std::uint8_t ringToggle = 0;
  std::uint8_t sparkToggle = 0;
  std::uint8_t moteToggle = 0;
};

}  // namespace efEffect
