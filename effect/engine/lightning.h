#pragma once
// Electric and trailing effects drawn as screen-space ribbons: camera-facing
// triangle strips computed on the processor each frame from a polyline in
// world space. CEffectThunder is a jagged bolt along a smooth curve through
// three points whose jitter is rebuilt at a fixed interval; CLightningVolt
// fades out over its life, CLightningRun sweeps from its start to its end.
// CEffectBeam draws a trail of up to 129 points that age out, with sprites
// at its head. CThunderBall draws nothing: every 15 ms it throws short bolts
// from its centre and glowing billboards around it.
//
// Each family has one scratch array of transformed points and vertices (33
// points for the bolts, 129 for the beam), used within one draw call.
// Main thread only.
#include <cstdint>
#include <vector>

#include "effect/engine/billboard.h"
#include "effect/engine/effect.h"

class D3DTexture;

constexpr int kBoltMaxSegments = 32;
constexpr int kBeamMaxPoints = 129;

class CEffectThunder : public CEffect {
 public:
  // Layer 5, registered at once unless `registerNow` is false. The bolt is
  // not built: the creator sets `segments` (and `lastPoint`) and calls BuildBolt.
  CEffectThunder(const float start[3], const float mid[3], const float end[3], float width, float jitter,
                 double regenInterval, bool registerNow = true);
  ~CEffectThunder() override;

  // Clamps `segments` to 1..32, recomputes the curve when the count
  // changed, jitters the inner points and moves the texture window on. True.
  bool BuildBolt();
  // Rebuilds the bolt when a regeneration tick passed in this frame. True.
  bool Update(double dt) override;
  bool Draw() override;
  // Takes one reference of `t` (null: untextured), releasing the old one.
  void SetTexture(D3DTexture* t);

  std::int32_t cachedSegments = -1;
  float basePoints[kBoltMaxSegments + 1][3] = {};
  float boltPoints[kBoltMaxSegments + 1][3] = {};
  D3DTexture* texture = nullptr;
  float startPoint[3], midPoint[3], endPoint[3];
  float width;
  float jitter;
  std::int32_t segments = 0;
  double regenInterval;
  std::uint32_t colour = 0xFFFFA0FFu;
  float uMin = 0.0f, vMin = 0.0f, uMax = 0.25f, vMax = 0.25f;
  std::int32_t firstPoint = 0, lastPoint = 0;
  std::uint8_t pointedEnds = 0;
  std::uint32_t tipColour = 0xFF603EFAu;
  std::uint8_t depthTest = 1;

 protected:
  // The regeneration step shared by the three classes.
  void Regenerate(double dt);
  // Jitter from the length and width when 0; the segment count likewise,
  // computed in double and clamped to 1..32 (NaN: 1).
  void AutomaticShape(float givenJitter, int givenSegments);
};

// A bolt that fades out over its duration and stops flickering for its last fifth.
class CLightningVolt : public CEffectThunder {
 public:
  // jitter 0 and segments 0 are automatic. A duration of 0 or less ends at
  // the first update.
  CLightningVolt(const float start[3], const float mid[3], const float end[3], float width, double duration,
                 float jitter, int segments, bool registerNow = true);
  bool Update(double dt) override;

  double duration;
};

// A bolt whose visible part (`trail` of its length) runs from start to end.
class CLightningRun : public CEffectThunder {
 public:
  static CLightningRun* Create(const char* textureName, const float start[3], const float mid[3], const float end[3],
                               float width, float trail, float jitter, int segments, double duration);
  bool Update(double dt) override;

  double duration = 0.0;
  float trail = 0.0f;

 private:
  CLightningRun(const float start[3], const float mid[3], const float end[3], float width);
};

// A ribbon through the last 129 points that a creator feeds, with head
// sprites drawn at the newest point.
class CEffectBeam : public CEffect {
 public:
  // Layer 5, registered at once.
  CEffectBeam(std::uint32_t colour, std::uint8_t fadeAlpha, float width, double pointLife, float scrollSpeed);
  // Deletes the head sprites and releases the texture.
  ~CEffectBeam() override;

  // A full history drops its oldest point. v grows with the distance from
  // the previous point (not at all for a width of 0 or less).
  void AddPoint(const float p[3]);
  // Moves the newest point (and recomputes its v).
  void MoveHead(const float p[3]);
  bool Update(double dt) override;
  bool Draw() override;
  void SetTexture(D3DTexture* t);
  int PointCount() const { return lastIndex + 1; }

  std::uint8_t finished = 0;
  std::int32_t lastIndex = -1;
  double ages[kBeamMaxPoints] = {};
  float points[kBeamMaxPoints][3] = {};
  std::uint32_t colour;
  float texV[kBeamMaxPoints] = {};
  std::vector<CBillboard*> heads;  // owned; not attached to a manager
  D3DTexture* texture = nullptr;
  float uMin = 0.0f, uMax = 1.0f;
  float width;
  double pointLife;
  float scrollSpeed;
  std::uint8_t fadeAlpha;
  std::uint8_t depthTest = 1;

 private:
  float NextV(int index) const;
};

// Throws bolts and glows from its centre every 15 ms, for duration × 35 ticks.
class CThunderBall : public CEffect {
 public:
  static CThunderBall* Create(const float centre[3], float size, float widthFactor, std::uint8_t blue,
                              double duration);
  bool Update(double dt) override;

  double duration = 0.0;
  float centre[3] = {0.0f, 0.0f, 0.0f};
  float size = 0.0f;
  float widthFactor = 0.0f;
  float unit = 0.0f;  // size / 18
  std::int32_t ticks = 0;
  std::int32_t glow = 1;
  std::uint8_t blue = 0;

 private:
  CThunderBall();
  void Tick(double reach);
};
