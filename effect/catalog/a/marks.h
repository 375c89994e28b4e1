#pragma once
// The marks a unit carries and the moments a battle celebrates: status
// marks with their smoke and bubbles, magic circles and skill auras, heals
// and enchantments, combo bursts and aria auras, and the character cut-in.
//
// The classes on layer 16 draw nothing themselves: what shows is their
// parts. Main thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_model.h"
#include "effect/shared/catalog_effect.h"

struct EffectRequest;
class D3DTexture;

namespace efEffect {

// ---- status marks, magic circles, skill auras ----

// Coloured smoke gathers above pos (a trio every 0.04 s before 0.7 s), then
// bubbles rise (2 × 2 sheet of "bubble_00", holding the last cell) until
// 1.2 s. Plays "ef072" and "ef098" when built.
class CBatStatus : public CCatalogEffect {
 public:
  CBatStatus(const float pos[3], std::uint32_t smokeColour, std::uint32_t bubbleColour, int bubbleKind);
  bool Update(double dt) override;

  float pos[3];
  std::uint32_t smokeColour, bubbleColour;
  std::int32_t bubbleKind;
};

// With h > 0 a CSmoke column at pos + (0, h, 0) (size z, spread h, already
// 0.2 s in), then the mark.
void SpawnBatStatus(const float pos[3], std::uint32_t smokeColour, float h, float z, std::uint32_t bubbleColour,
                    int bubbleKind);
// Three ball streams of kind 5, 0.3 s apart, of size 0.6 × (z, or 3 for 0),
// then SpawnBatStatus with the ball colour for the bubbles.
void SpawnBatStatusBurst(const float pos[3], std::uint32_t smokeColour, float h, float z, std::uint32_t ballColour,
                         int kind);
void SpawnStatusMarkBlack(const float pos[3], float s);
void SpawnStatusMarkOlive(const float pos[3], float s);
// Six ball streams, five marks of five colours and six smoke columns.
void SpawnStatusMarkAll(const float pos[3], float s);

// A magic circle: a flat "s_ring0" quad spinning on the ground every 0.1 s
// until `duration` (SetAlpha(v ≠ 0) keeps it going past it until an alpha
// of 0 arrives).
class CMagicSquare : public CCatalogEffect {
 public:
  CMagicSquare(const float pos[3], std::uint32_t colour, float spinSpeed, double duration, float size);
  bool Update(double dt) override;
  void SetPosition(const D3DXVECTOR3* position) override;
  void SetAlpha(int alpha) override;

  std::uint8_t endMark = 1;
  double duration;
  float pos[3];
  float size;
  std::uint32_t colour;
  float spinSpeed;
};

// A skill aura: streaks rising off a circle every 0.02 / speed s, and four
// pulses (a ground circle and a ring pillar) every 0.1 / speed s; ends with
// the fourth pulse. A speed that is not positive and finite ends it at its
// first update; SetAlpha(0) at the next.
class CSkill : public CCatalogEffect {
 public:
  CSkill(const float pos[3], std::uint32_t colour, double speed, float size, float height);
  bool Update(double dt) override;
  void SetPosition(const D3DXVECTOR3* position) override;
  void SetAlpha(int alpha) override;

  std::uint8_t endMark = 0;
  float pos[3];
  float size, height;
  std::int32_t ringCount = 0;
  std::uint32_t colour;
  double speed;
};

// ---- heals and enchantments ----

// A double helix of sparkles winding up for 0.7 s; the burst form then
// throws 32 crosses and runs `rounds` rounds of two twinkles 0.05 s apart.
// SetAlpha(0) ends it at its next update. Plays "ef071"; "ef108" when the
// rounds start.
class CHeal : public CCatalogEffect {
 public:
  CHeal(const float pos[3], std::uint32_t colour, int rounds, bool burst, float width, float size);
  bool Update(double dt) override;
  void SetPosition(const D3DXVECTOR3* position) override;
  void SetAlpha(int alpha) override;

  std::int32_t phase = 0;
  float pos[3];
  float width, size;
  std::uint32_t colour, rgb;
  std::uint32_t alpha;
  std::uint8_t withSound = 1;
  std::int32_t rounds;
  std::int32_t roundsDone = 0;
  std::uint8_t burst;
  std::uint8_t hidden = 0;
};

// Sparks spiralling up from a ring every 0.05 s (layer 5); never ends by
// itself: its requester steps and deletes it.
class CEffectEnchant : public CCatalogEffect {
 public:
  CEffectEnchant(const float pos[3], std::uint32_t colour, float size);
  bool Update(double dt) override;
  void SetPosition(const D3DXVECTOR3* position) override;

  float pos[3];
  float size;
  std::uint32_t colour;
};

// One spark rising off a ring of radius ~size round P; a colour without RGB
// takes the next of seven (one index for the whole program).
CPrimitive* SpawnEnchantSpark(const float P[3], std::uint32_t colour, float size, float radius);
// The cycle's next RGB (advances the index); the reset starts it again at
// its first colour (a scene that must repeat itself).
std::uint32_t NextEnchantRgb();
void ResetEnchantCycle();
// A four-pointed sparkle (cross, two shines, circle, a ring 0.05 s late)
// and "ef906".
void SpawnSparkle(const float P[3], std::uint32_t colour, float size);
// Six expanding circles by type, three CConcentrate streak bursts, "ef906"
// (volume 88) and "ef802".
void SpawnEnchantCircle(const float P[3], int type);
std::uint32_t EnchantCircleColour(int type);

// The body of the in-place CSimpleHeal (id 281): crosses every 0.01 s, two
// twinkle rounds, ends at 0.4 s or when hidden.
bool UpdateSimpleHeal(CEffect& heal, double dt);

// ---- combo bursts and aria auras ----

// A rising burst at a unit's feet: a glow disc, streaks every 0.02 s, four
// bands 0.1 s apart, three waves 0.07 s apart; ends with its fourth band.
class CCombo : public CCatalogEffect {
 public:
  CCombo(const float pos[3], std::uint32_t colour, std::uint32_t colour2, bool withSound, int kind, float scale);
  bool Update(double dt) override;

  double unit = 0.35;
  float pos[3];
  float scale;
  std::uint32_t colour, colour2;
  std::int32_t kind;
  std::int32_t bandCount = 0, waveCount = 0;
  std::uint8_t withSound;
  std::uint8_t started = 0;
};

// A charging aura for `duration`: needles and sparks falling in every
// 0.03 s, ground rings every 0.2 s. Plays "ef805".
class CAria : public CCatalogEffect {
 public:
  CAria(const float pos[3], std::uint32_t ringColour, std::uint32_t sparkColour, std::uint32_t sparkColour2,
        double duration, float scale);
  bool Update(double dt) override;
  void SetPosition(const D3DXVECTOR3* position) override;
  void SetScale(float scale) override;
  void SetAlpha(int alpha) override;
  void SetSwitch(int on, int value) override;

  double duration;
  float pos[3];
  float size;
  float sizeScale = 1.0f;
  std::uint32_t ringColour, sparkColour, sparkColour2;
  std::int32_t alpha = 255;
  std::uint8_t ringsOn = 1;
};

CAria* SpawnAria(const float pos[3], int element, float scale, double duration);
CAria* SpawnAriaFromRequest(const EffectRequest& request);
// The colours of an element (RGB): ring, spark, spark 2.
void AriaColours(int element, std::uint32_t out[3]);

// ---- the character cut-in ----

// The name of a cut-in picture: "effect\cut%03d" (%04d from 1000) for a
// negative variant, else "effect\cutin%02d%c" (%03d, %04d) with the letter
// 'a' + variant; the second picture always takes the letter. False (and an
// empty name) when the letter would run past 'z'.
bool CutInPictureName(int number, int variant, bool letterAlways, char* out, std::size_t size);

// A character's picture over the scene with a trail of nine fading ghosts
// (layer 8, appended to the registry). Cut-in 10 sweeps across the screen
// along four keys, flashes white as it leaves, and is backed by two
// scrolling "cutin" bands and a flash plane; the others stay until the
// registry is cleared.
class CCutIn : public CCatalogEffect {
 public:
  static constexpr int kHistory = 16;

  CCutIn(int number, int variant, int secondNumber, float opacity, const float position[3], const float scale[2],
         bool mirror, bool withSounds);
  ~CCutIn() override;
  bool Update(double dt) override;
  bool Draw() override;
  // Builds the sweep of cut-in 10 (exit null: the same direction).
  void SetupSweep(const float direction[3], const float* exitDirection);
  // Sum of the key durations (0 without keys).
  double PathLength() const;

  struct Key {
    double time;
    EaseFunction ease;  // null: the final hold
    float pos[3], pos2[3];
    float flash;
  };

  float screenScale = 1.0f;
  float imageScale[2] = {1.0f, 1.0f}, imageScale2[2] = {1.0f, 1.0f};
  float imageOffset[2] = {0.0f, 0.0f}, imageOffset2[2] = {0.0f, 0.0f};
  float tint[3] = {1.0f, 1.0f, 1.0f};
  float opacity;
  std::uint8_t mirror;
  D3DTexture* image = nullptr;
  D3DTexture* image2 = nullptr;
  C2DPlane* bands[2] = {nullptr, nullptr};
  double trailInterval = 0.06666666766007741;
  int trailLength = 10;
  float trailPos[kHistory][3] = {}, trailPos2[kHistory][3] = {};
  float trailScale[kHistory][2] = {}, trailScale2[kHistory][2] = {};
  float flashLevel = 0.0f;
  float depthPoint = 5.0f;
  std::vector<Key> keys;

 private:
  D3DTexture* LoadPicture(int number, int variant, bool letterAlways);
  void DrawGhosts(D3DTexture* picture, const float pos[][3], const float scale[][2], const float imgScale[2],
                  const float offset[2]) const;
};

// Through the engine's inherit flag (update mask 2); mirrored for a
// negative mirror source.
void SpawnCutIn(int number, int variant, float scale, int mirrorSource, bool withSounds);

}  // namespace efEffect
