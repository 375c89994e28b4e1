#pragma once
// The other shapes batched like billboards: a free triangle, a quad lying in
// world space, a flat screen-space plane, a billboard that leaves
// after-images, and sprite-sheet animations (camera-facing and in world
// space).
#include <cstdint>

#include "effect/engine/billboard.h"
#include "vlib/d3dx_math.h"

// The world matrix of a world-space shape at `position`: rotation 0 and
// orient 0 none; orient 1 turns (0, 1, 0) onto the axis; a rotation turns
// about the axis (orient 0) or about (0, 1, 0) before the turn (orient 1).
void ShapeOrientation(D3DXMATRIX* out, float rotation, std::uint8_t orient, const float axis[3],
                      const float position[3]);

// Three local vertices around the position, drawn as one triangle.
class CTriangle : public CBillboard {
 public:
  CTriangle(const BillboardParam& param, int kind, double life, const float axis[3]);
  int WriteVertices(void* out) override;
  bool DrawDirect() override;

  float vertices[3][3] = {};
  float texOffsets[3][2] = {};
  std::uint32_t colors[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::uint8_t orient = 0;
  float axis[3] = {0.0f, 1.0f, 0.0f};
};

// A quad in its local x–z plane (normal +y): width along x from size x,
// height along z from size y. Drawn in world space.
class CPrimitive : public CBillboard {
 public:
  CPrimitive(const BillboardParam& param, int kind, std::uint8_t orient, const float axis[3], std::uint32_t unused,
             double life);
  int WriteVertices(void* out) override;
  std::uint32_t GetFVF() const override { return kWorldSpaceFvf; }
  std::uint32_t GetStride() const override { return 28; }

  float axis[3] = {0.0f, 1.0f, 0.0f};
  std::uint8_t orient = 0;
  std::uint8_t faceCamera = 0;  // keep the height on the axis, turn the face toward the eye
};

// A screen-space quad of a fixed pixel size; with `project` its position is
// a world point projected to the screen.
class C2DPlane : public CBillboard {
 public:
  using CBillboard::CBillboard;
  int WriteVertices(void* out) override;

  std::uint8_t project = 0;
};

// A billboard that leaves a still copy of itself every spawn interval.
class CBBAfter : public CBillboard {
 public:
  CBBAfter(const BillboardParam& param, int kind, double life);
  bool Update(double dt) override;
  // A plain copy with the after-image life standing at the current position.
  virtual bool SpawnAfterImage();

  double spawnInterval;
  double afterLife;
};

struct SpriteSheet {
  int mode = 1;            // 1 loop, 2 hold the last frame, other: frame 0 once run out
  double duration = 1.0;   // seconds
  float cellSize[2] = {1.0f, 1.0f};
  std::uint32_t columns = 1;
  std::uint32_t frameCount = 1;
  std::uint32_t firstFrame = 0;
  EaseFunction easing = nullptr;  // null: linear
};
// The frame shown at `elapsed` (firstFrame not added). No columns count as
// one, no frames show frame 0, a duration of 0 or less has run out.
std::uint32_t SpriteSheetFrame(const SpriteSheet& sheet, double elapsed);
// Maps the uv rectangle into the sheet's cell at `elapsed`.
void ApplySpriteSheet(const SpriteSheet& sheet, double elapsed, float uv[4]);

class CBBSprite : public CBillboard {
 public:
  using CBillboard::CBillboard;
  bool Update(double dt) override;

  SpriteSheet sheet;
};

class CPRSprite : public CPrimitive {
 public:
  using CPrimitive::CPrimitive;
  bool Update(double dt) override;

  SpriteSheet sheet;
};
