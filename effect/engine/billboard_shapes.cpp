/*
 * Each shape turns the current state it inherits from CBillboard into four vertices in
 * WriteVertices. CTriangle and C2DPlane write screen-space vertices and return 0 when a point lies
 * before the near plane, while CPrimitive writes world-space vertices and leaves the projection to
 * the device. ShapeOrientation supplies the world matrix for the triangle and for a primitive that
 * does not face the camera. The Update overrides run the base step first and add their own work
 * only while it reports that the billboard goes on: CBBAfter spawns still copies, and the two
 * sprite classes remap the uv rectangle into the sheet's cell.
 */
#include "effect/engine/billboard_shapes.h"

#include <cmath>

#include "render/d3d_app.h"
#include "render/geometry.h"

namespace detail_billboard_shapes {

// The axis as a unit vector; (0, 1, 0) when it has no direction.
D3DXVECTOR3 unit_axis(const float axis[3]) {
  D3DXVECTOR3 a(axis[0], axis[1], axis[2]);
  const float length = D3DXVec3Length(&a);
  // Written as a negated comparison so that a NaN length also takes the default; the finite test
  // covers an overflow to infinity.
  if (!(length > 1e-6f) || !std::isfinite(length)) return D3DXVECTOR3(0.0f, 1.0f, 0.0f);
  return a * (1.0f / length);
}

std::uint32_t diffuse_of(const CBillboard& b, std::uint32_t colour) {
  return b.kind == 6 ? PremultiplyColor(colour) : colour;
}

}  // namespace detail_billboard_shapes

// Orient 1 with axis (1, 0, 0) lays the shape's local +y along world +x, and the rotation then
// spins it about its own normal. With orient 0 the shape is not tilted onto the axis; the axis
// only serves as the line to rotate about.
void ShapeOrientation(D3DXMATRIX* out, float rotation, std::uint8_t orient, const float axis[3],
                      const float position[3]) {
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
  const D3DXVECTOR3 a = detail_billboard_shapes::unit_axis(axis);
  D3DXQUATERNION q;
  D3DXQuaternionIdentity(&q);
  if (orient) {
    D3DXVECTOR3 turnAxis;
    float angle = 0.0f;
    RotationBetween(&up, &a, &turnAxis, &angle);
    D3DXQUATERNION turn;
    D3DXQuaternionIdentity(&turn);
    // A zero angle keeps the identity, so turnAxis is not used in that case.
    if (angle != 0.0f) D3DXQuaternionRotationAxis(&turn, &turnAxis, angle);
    if (rotation != 0.0f) {
      D3DXQUATERNION spin;
      D3DXQuaternionRotationAxis(&spin, &up, rotation);
      // The D3DX product applies its left operand first: spin about +y, then turn. Swapped, the
      // spin would be about world +y instead of the turned axis.
      D3DXQuaternionMultiply(&q, &spin, &turn);
    } else {
      q = turn;
    }
  } else if (rotation != 0.0f) {
    D3DXQuaternionRotationAxis(&q, &a, rotation);
  }
  D3DXMatrixRotationQuaternion(out, &q);
  // Vectors are rows here, so the translation goes into the fourth row, after the rotation has
  // filled the matrix.
  out->_41 = position[0];
  out->_42 = position[1];
  out->_43 = position[2];
}

// --- CTriangle ---

CTriangle::CTriangle(const BillboardParam& param, int kind_, double life_, const float axis_[3])
    : CBillboard(param, kind_, life_) {
  // A null axis keeps the member's default of (0, 1, 0).
  if (axis_) {
    axis[0] = axis_[0];
    axis[1] = axis_[1];
    axis[2] = axis_[2];
  }
}

// All three corners are transformed before the first is written, so a return of 0 leaves the
// output untouched.
int CTriangle::WriteVertices(void* out) {
  const CEffectScene& scene = CEffectScene::Get();
  D3DXMATRIX m, mvp;
  ShapeOrientation(&m, current.rotation, orient, axis, current.position);
  D3DXMatrixMultiply(&mvp, &m, &scene.viewProj);
  D3DXVECTOR4 t[3];
  for (int i = 0; i < 3; ++i) {
    const D3DXVECTOR3 local(vertices[i][0], vertices[i][1], vertices[i][2]);
    D3DXVec3Transform(&t[i], &local, &mvp);
    // Clip-space z below 0 is in front of the near plane. These vertices are already projected and
    // get no clipping here, so one such corner drops the whole triangle.
    if (t[i].z < 0.0f) return 0;
  }
  float su, sv;
  TextureScale(&su, &sv);
  const std::uint32_t alpha = current.color >> 24;
  auto* v = static_cast<ScreenSpaceVertex*>(out);
  for (int i = 0; i < 3; ++i) {
    const float rhw = 1.0f / t[i].w;
    // The corner's alpha is scaled by the billboard's: 128 and 128 give 16384 / 255 = 64. The
    // result cannot pass 255, so the shift below keeps it within its byte.
    const std::uint32_t a = (colors[i] >> 24) * alpha / 255u;
    const std::uint32_t colour = detail_billboard_shapes::diffuse_of(*this, (colors[i] & 0x00FFFFFFu) | (a << 24));
    // Clip coordinates become pixels, with y flipped because screen y grows downwards. With
    // offsetX 1 and halfWidth 400, an x / w of -1 lands on 0 and 1 lands on 800.
    v[i] = {(t[i].x * rhw + scene.offsetX) * scene.halfWidth,
            (scene.offsetY - t[i].y * rhw) * scene.halfHeight,
            t[i].z * rhw,
            rhw,
            colour,
            scene.fog.active ? scene.FogFactor(t[i].w, 0) : 0u,
            current.uv[0] * su + texOffsets[i][0],
            current.uv[1] * sv + texOffsets[i][1]};
  }
  // The last corner is repeated to fill the four-vertex layout the other shapes use; a triangle
  // that uses both corners 2 and 3 has no area.
  v[3] = v[2];
  return 4;
}

bool CTriangle::DrawDirect() {
  // Room for four vertices of eight 4-byte values: 4 * 32 = 128 bytes.
  alignas(16) std::uint8_t local[128];
  return DrawAlone(local, WriteVertices(local), true);
}

// --- CPrimitive ---

CPrimitive::CPrimitive(const BillboardParam& param, int kind_, std::uint8_t orient_, const float axis_[3],
                       std::uint32_t, double life_)
    : CBillboard(param, kind_, life_), orient(orient_) {
  if (axis_) {
    axis[0] = axis_[0];
    axis[1] = axis_[1];
    axis[2] = axis_[2];
  }
}

int CPrimitive::WriteVertices(void* out) {
  const float w = current.size[0], h = current.size[1];
  const float ax = current.anchor[0], ay = current.anchor[1];
  // The size is a half extent and the anchor shifts the quad by it. With w = 2, anchor 0 spans -2
  // to 2 and anchor 1 spans -4 to 0; in height, anchor 1 puts the bottom edge on the position.
  const float left = -(ax + 1.0f) * w, right = (1.0f - ax) * w;
  const float top = (ay + 1.0f) * h, bottom = -(1.0f - ay) * h;
  D3DXMATRIX m;
  // The facing branch uses neither rotation nor orient. Without an app object there is no eye to
  // face, so the fixed orientation is used.
  if (faceCamera && g_d3dApp) {
    const D3DXVECTOR3 a = detail_billboard_shapes::unit_axis(axis);
    D3DXVECTOR3 d(g_d3dApp->eye[0] - current.position[0], g_d3dApp->eye[1] - current.position[1],
                  g_d3dApp->eye[2] - current.position[2]);
    const float length = D3DXVec3Length(&d);
    // An eye practically at the position gives no direction, and dividing by that length would
    // blow up.
    if (length > 1e-6f) d = d * (1.0f / length);
    D3DXVECTOR3 facing;
    // Dropping the part of the view direction along the axis leaves the quad free to turn only
    // around the axis, so its height stays on it.
    ProjectOnPlane(&facing, &a, &d);
    const D3DXVECTOR3 normal(0.0f, 1.0f, 0.0f), height(0.0f, 0.0f, 1.0f);
    AlignToDirection(&m, &normal, &height, &facing, &a);
    m._41 = current.position[0];
    m._42 = current.position[1];
    m._43 = current.position[2];
  } else {
    ShapeOrientation(&m, current.rotation, orient, axis, current.position);
  }
  float su, sv;
  TextureScale(&su, &sv);
  const float u0 = current.uv[0] * su, v0 = current.uv[1] * sv, u1 = current.uv[2] * su, v1 = current.uv[3] * sv;
  const float corners[4][4] = {{left, top, u0, v0}, {right, top, u1, v0}, {left, bottom, u0, v1}, {right, bottom, u1, v1}};
  const std::uint32_t diffuse = detail_billboard_shapes::diffuse_of(*this, current.color);
  auto* v = static_cast<WorldSpaceVertex*>(out);
  for (int i = 0; i < 4; ++i) {
    const D3DXVECTOR3 local(corners[i][0], 0.0f, corners[i][1]);
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &local, &m);
    v[i] = {p.x, p.y, p.z, diffuse, 0u, corners[i][2], corners[i][3]};
  }
  return 4;
}

// --- C2DPlane ---

int C2DPlane::WriteVertices(void* out) {
  float sx = current.position[0], sy = current.position[1], sz = current.position[2];
  if (project) {
    const CEffectScene& scene = CEffectScene::Get();
    const D3DXVECTOR3 p(current.position[0], current.position[1], current.position[2]);
    D3DXVECTOR4 t;
    D3DXVec3Transform(&t, &p, &scene.viewProj);
    // A point before the near plane hides the plane altogether.
    if (t.z < 0.0f) return 0;
    const float rhw = 1.0f / t.w;
    sx = (t.x * rhw + scene.offsetX) * scene.halfWidth;
    sy = (scene.offsetY - t.y * rhw) * scene.halfHeight;
    sz = current.position[2] * rhw;
  }
  // The rhw passed is 1 and the size is not divided by depth, so the quad keeps its pixel size at
  // any distance.
  WriteScreenQuad(out, sx, sy, sz, 1.0f, current.size[0], current.size[1],
                  detail_billboard_shapes::diffuse_of(*this, current.color), 0u);
  return 4;
}

// --- CBBAfter ---

CBBAfter::CBBAfter(const BillboardParam& param, int kind_, double life_)
    : CBillboard(param, kind_, life_), spawnInterval(static_cast<double>(0.1f)), afterLife(life_) {}

bool CBBAfter::Update(double dt) {
  if (!CBillboard::Update(dt)) return false;
  // An image is due when this step crossed a multiple of the interval. With interval 0.5, elapsed
  // 0.6 and dt 0.2, the floors are 0 and 1, so one spawns. A long step that crosses several
  // multiples still spawns one; interval 0 turns spawning off.
  if (spawnInterval != 0.0 &&
      std::floor((elapsed - dt) / spawnInterval) != std::floor(elapsed / spawnInterval)) {
    SpawnAfterImage();
  }
  return true;
}

bool CBBAfter::SpawnAfterImage() {
  // Copying through the base type gives a plain CBillboard, so an after-image leaves no images of
  // its own.
  auto* copy = new CBillboard(static_cast<const CBillboard&>(*this));
  // The slot and flags were copied from the source and describe its registration, so they are
  // cleared before the copy is added.
  copy->slot = -1;
  copy->flags = 0;
  copy->life = afterLife;
  copy->holdMask = 0;
  copy->elapsed = 0.0;
  // A copy that was not taken is still owned here and must be deleted. The result stays true
  // either way.
  if (!CVertexMgr::AddBillboard(copy)) {
    delete copy;
    return true;
  }
  for (int i = 0; i < 3; ++i) copy->initial.position[i] = copy->current.position[i] = current.position[i];
  // Without its position channel the copy stays where it was left; the other copied channels are
  // kept.
  copy->channels[CHANNEL_POSITION] = BillboardChannel{};
  return true;
}

// --- Sprite sheets ---

std::uint32_t SpriteSheetFrame(const SpriteSheet& sheet, double elapsed) {
  const std::uint32_t count = sheet.frameCount;
  if (count == 0) return 0;
  double f = 0.0;
  bool runOut = !(sheet.duration > 0.0);
  bool loopAtStart = runOut;
  if (!runOut) {
    const double x = elapsed / sheet.duration;
    f = sheet.easing ? static_cast<double>(sheet.easing(x)) : x;
    // An easing function may return anything; a value that is not finite counts as the start.
    if (!std::isfinite(f)) f = 0.0;
    runOut = f > 1.0;
  }
  if (!runOut) {
    // With 4 frames, f = 0.5 gives floor(2.5) = 2. From f = 0.6 on the result is 3 or more and is
    // held at 3, so the last frame stays up longer than the others. The clamps come before the
    // cast because a negative double cannot be converted to unsigned.
    const double frame = std::floor((static_cast<double>(count) + 1.0) * f);
    if (!(frame > 0.0)) return 0;
    return frame >= static_cast<double>(count - 1) ? count - 1 : static_cast<std::uint32_t>(frame);
  }
  switch (sheet.mode) {
    case 1: {
      const double fraction = loopAtStart ? 0.0 : std::fmod(f, 1.0);
      // Later passes use another scale than the first: with 4 frames, f = 1.5 gives floor(0.5 *
      // 3.5) = 1, where f = 0.5 gave 2. The factor stays below the frame count, so the index does
      // too.
      const double frame = std::floor(fraction * (static_cast<double>(count) - 0.5));
      if (!(frame > 0.0) || frame >= static_cast<double>(count)) return 0;
      return static_cast<std::uint32_t>(frame);
    }
    case 2:
      return count - 1;
    default:
      return 0;
  }
}

void ApplySpriteSheet(const SpriteSheet& sheet, double elapsed, float uv[4]) {
  const std::uint32_t columns = sheet.columns ? sheet.columns : 1;
  const std::uint32_t frame = SpriteSheetFrame(sheet, elapsed) + sheet.firstFrame;
  // Frames run along a row, then down: with 4 columns, frame 6 is column 2, row 1. With cells of
  // 0.25 a full 0 to 1 rectangle becomes u 0.5 to 0.75 and v 0.25 to 0.5.
  const float column = static_cast<float>(frame % columns), row = static_cast<float>(frame / columns);
  const float cu = sheet.cellSize[0], cv = sheet.cellSize[1];
  const float left = column * cu, top = row * cv;
  const float right = left + cu, bottom = top + cv;
  uv[0] = left + (right - left) * uv[0];
  uv[2] = left + (right - left) * uv[2];
  uv[1] = top + (bottom - top) * uv[1];
  uv[3] = top + (bottom - top) * uv[3];
}

bool CBBSprite::Update(double dt) {
  // ApplySpriteSheet rewrites uv in place, so each step must start from the initial rectangle.
  // Otherwise it would map last frame's cell into a cell again and shrink it every frame.
  for (int i = 0; i < 4; ++i) current.uv[i] = initial.uv[i];
  if (!CBillboard::Update(dt)) return false;
  ApplySpriteSheet(sheet, elapsed, current.uv);
  return true;
}

bool CPRSprite::Update(double dt) {
  // Restored for the same reason as in CBBSprite; CPrimitive has no Update of its own, so the base
  // step is CBillboard's.
  for (int i = 0; i < 4; ++i) current.uv[i] = initial.uv[i];
  if (!CBillboard::Update(dt)) return false;
  ApplySpriteSheet(sheet, elapsed, current.uv);
  return true;
}
