// The 3-D draw of a sprite: parts as screen quads sized by perspective,
// layered in depth, standing upright or facing the camera, optionally lit.
#include <algorithm>
#include <cmath>

#include "platform/error_text.h"
#include "platform/log.h"
#include "platform/shell_settings.h"
#include "puppet/sprite/sprite.h"
#include "render/d3d_app.h"
#include "render/texture.h"

namespace detail_sprite_draw3d {

// While set, g_camera replaces the device's camera for every caller of CurrentSpriteCamera.
bool g_fixed = false;
SpriteCamera g_camera;

// A projected point before the divide by w; x / w and y / w are pixels.
struct Projected {
  float x, y, z, w;
};

// Leaves the divide to the caller, who must first rule out w = 0.
Projected Project(const SpriteCamera& cam, float x, float y, float z) {
  const D3DXVECTOR3 p(x, y, z);
  D3DXVECTOR4 out;
  D3DXVec3Transform(&out, &p, &cam.worldToScreen);
  return {out.x, out.y, out.z, out.w};
}

// Both ends of the depth range are accepted, and w = 0 is refused before it can be divided by.
bool InRange(const SpriteCamera& cam, const Projected& p) {
  if (p.w == 0) return false;
  const float z = p.z / p.w;
  return z >= cam.zMin && z <= cam.zMax;
}

// A zero vector comes back unchanged, which avoids a division by zero.
D3DXVECTOR3 Normalized(D3DXVECTOR3 v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return length > 0 ? v * (1.0f / length) : v;
}

// The field order must match the XYZ, NORMAL and TEX1 vertex format of the lit draw. There is no
// colour field because the material carries the sprite's colour.
struct LitVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};

}  // namespace detail_sprite_draw3d

namespace d3 = detail_sprite_draw3d;

// A fixed record wins over the device. Otherwise the cached transforms are copied into a new
// record, so later changes to the device's camera do not reach it.
SpriteCamera CurrentSpriteCamera() {
  if (d3::g_fixed) return d3::g_camera;
  SpriteCamera cam;
  if (!g_d3dApp) return cam;
  cam.worldToScreen = g_d3dApp->viewProjViewport;
  for (int i = 0; i < 3; ++i) {
    cam.eye[i] = g_d3dApp->eye[i];
    cam.viewDir[i] = g_d3dApp->viewDir[i];
  }
  cam.zMin = g_d3dApp->viewport.MinZ;
  cam.zMax = g_d3dApp->viewport.MaxZ;
  // Element [1][1] of a perspective projection is the cotangent of half the vertical field of
  // view. At 90 degrees it is 1, so a viewport 600 high gives 300 pixels per world unit at w = 1,
  // and 150 at w = 2.
  cam.focal = g_d3dApp->projection.m[1][1] * static_cast<float>(g_d3dApp->viewport.Height) * 0.5f;
  if (g_d3dApp->inverseValid) {
    cam.hasScreenToWorld = true;
    cam.screenToWorld = g_d3dApp->inverseViewProjViewport;
  }
  return cam;
}

// Copies the record, so the caller need not keep it alive.
void SetFixedSpriteCamera(const SpriteCamera* camera) {
  d3::g_fixed = camera != nullptr;
  if (camera) d3::g_camera = *camera;
}

// Draws the parts that belong to one blend pass. Size and screen position come from the projected
// anchor W, while the depth of each row is projected separately. Blend states are not set here, so
// the caller has to set them for the pass. Without data or a device it returns before marking the
// sprite as drawn.
void ISprite::Draw3D(int pass) {
  if (!data) return;
  IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
  if (!device) return;
  const SpriteCamera cam = CurrentSpriteCamera();
  const D3DXVECTOR3 W(x + moveX, y + moveY, depth + moveZ);
  const bool lit = (flags & 0x800) != 0;
  D3DMATERIAL9 savedMaterial{};
  D3DXVECTOR3 shading;
  D3DVIEWPORT9 viewport{};
  D3DXMATRIX projection, view, world;
  if (lit) {
    device->GetMaterial(&savedMaterial);
    device->GetViewport(&viewport);
    device->GetTransform(D3DTS_PROJECTION, &projection);
    device->GetTransform(D3DTS_VIEW, &view);
    device->GetTransform(D3DTS_WORLD, &world);
    D3DMATERIAL9 material{};
    // Maps colour bytes to material values: at brightness 1 a byte of 255 becomes 1.0, at
    // brightness 2 it becomes 2.0. Alpha is not brightened.
    const float k = brightness / 255.0f;
    material.Diffuse = {((colour >> 16) & 0xff) * k, ((colour >> 8) & 0xff) * k, (colour & 0xff) * k,
                        ((colour >> 24) & 0xff) / 255.0f};
    material.Ambient = material.Diffuse;
    device->SetMaterial(&material);
    // Unit vector from the sprite toward the eye.
    const D3DXVECTOR3 D = d3::Normalized(D3DXVECTOR3(cam.eye[0], cam.eye[1], cam.eye[2]) - W);
    struct Kept {
      float weight;
      D3DXVECTOR3 half;
    };
    std::vector<Kept> kept;
    for (DWORD i = 0; i < 8; ++i) {
      BOOL enabled = 0;
      if (FAILED(device->GetLightEnable(i, &enabled)) || !enabled) continue;
      D3DLIGHT9 light{};
      if (FAILED(device->GetLight(i, &light))) continue;
      float attenuation = 1.0f;
      D3DXVECTOR3 L;
      if (light.Type == D3DLIGHT_DIRECTIONAL) {
        L = D3DXVECTOR3(light.Direction.x, light.Direction.y, light.Direction.z);
      } else {
        // Points from the light to the sprite, the same sense as a directional light's Direction,
        // so both kinds can share the half-vector step below.
        L = W - D3DXVECTOR3(light.Position.x, light.Position.y, light.Position.z);
        const float d = std::sqrt(L.x * L.x + L.y * L.y + L.z * L.z);
        if (d > light.Range) continue;
        const float denominator = light.Attenuation0 + light.Attenuation1 * d + light.Attenuation2 * d * d;
        attenuation = denominator != 0 ? 1.0f / denominator : 0.0f;
        if (!(attenuation > 0)) continue;
      }
      const float hi = std::max({light.Diffuse.r, light.Diffuse.g, light.Diffuse.b});
      const float lo = std::min({light.Diffuse.r, light.Diffuse.g, light.Diffuse.b});
      // Lightness of the light's colour times its attenuation. Diffuse (1, 0.5, 0) at attenuation
      // 0.5 weighs 0.25.
      const float weight = attenuation * (hi + lo) * 0.5f;
      if (!(weight > 0)) continue;
      // L runs toward the sprite and D away from it, so this is the half vector between light and
      // eye with its sign reversed; the sign is turned back once the lights are blended.
      kept.push_back({weight, d3::Normalized(d3::Normalized(L) - D)});
    }
    // With no usable light the normal simply faces the eye.
    if (kept.empty()) {
      shading = D;
    } else {
      // Equal weights keep their slot order.
      std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.weight > b.weight; });
      D3DXVECTOR3 H = kept[0].half;
      float w = kept[0].weight;
      for (std::size_t i = 1; i < kept.size(); ++i) {
        // Each weaker light pulls the direction by half its weight ratio. After a light of 0.8,
        // one of 0.4 gives f = 0.25 and lowers w to 0.7, which the next light is compared with.
        const float f = (kept[i].weight / w) * 0.5f;
        if (w <= 0 || f <= 0) break;
        w += (kept[i].weight - w) * f;
        H = d3::Normalized(H + (kept[i].half - H) * f);
      }
      shading = H * -1.0f;
    }
  }
  DWORD savedMip = 0, savedCull = 0, minFilter = 0;
  device->GetSamplerState(0, D3DSAMP_MIPFILTER, &savedMip);
  device->GetSamplerState(0, D3DSAMP_MINFILTER, &minFilter);
  // Unlike Draw, this follows the min filter already set on the device, not the sprite's own
  // filter field.
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, (MipMap && minFilter > 1) ? ((flags & 0x1000) ? 1 : 2) : 0);
  device->GetRenderState(D3DRS_CULLMODE, &savedCull);
  // Mirroring, negative scales and part turns can reverse the winding, and culling would then hide
  // the quad.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

  std::size_t count = 0;
  const std::uint32_t* list = data->FrameParts(currentFrame, &count);
  // Flag 0x10000 lifts the depth range tests, but points with w = 0 are still skipped because they
  // cannot be divided.
  const bool keepAll = (flags & 0x10000) != 0;
  const bool upright = (flags & 0x400) || (flags & 0x40000);
  // The anchor moved against the view direction by scaleZ. It serves only for depth and rhw; the
  // screen position still comes from W.
  const D3DXVECTOR3 Wp(W.x - scaleZ * cam.viewDir[0], W.y - scaleZ * cam.viewDir[1], W.z - scaleZ * cam.viewDir[2]);
  bool firstDrawn = true;
  float centreY = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const SpritePart& part = data->parts[list[k]];
    // Passes 0 to 4 take the parts whose effective blend equals the pass. A pass of 5 or more
    // takes every part whose texture blend is below 5, whatever its effective blend.
    if (pass < 5 ? PartBlend(part) != pass : data->textureBlend[part.texture] >= 5) continue;
    const d3::Projected anchor = d3::Project(cam, W.x, W.y, W.z);
    if (!keepAll && !d3::InRange(cam, anchor)) continue;
    if (anchor.w == 0) continue;
    const float rhw = 1.0f / anchor.w, ax0 = anchor.x * rhw, ay0 = anchor.y * rhw;
    const float width = static_cast<float>(part.right - part.left), height = static_cast<float>(part.bottom - part.top);
    if (width == 0 || height == 0) continue;
    // The anchor's place within the part, as a fraction of its size from the centre. A 64 by 64
    // part with offsets (-32, -64) gives ax 0 and ay 0.5, so it spans -0.5 to 0.5 across and -1 to
    // 0 down: centred, with its bottom edge on the anchor.
    float ax = -part.offsetX / width - 0.5f, ay = -part.offsetY / height - 0.5f;
    float u0 = static_cast<float>(part.left), u1 = static_cast<float>(part.right);
    float v0 = static_cast<float>(part.top), v1 = static_cast<float>(part.bottom);
    if (flags & 0x2) {
      ax = -ax;
      std::swap(u0, u1);
    }
    if (flags & 0x4) {
      ay = -ay;
      std::swap(v0, v1);
    }
    const float left = -ax - 0.5f, right = 0.5f - ax, top = -ay - 0.5f, bottom = 0.5f - ay;
    const float spacing = layerSpacing;
    // Lowers world z by 1.75 times the spacing for each place in the frame's list. Since k also
    // counts parts skipped by this pass, a part keeps its layer in every pass.
    auto layered = [&](float px, float py, float pz, float rowY) {
      return d3::Project(cam, px, py, pz + 0.15f * spacing * rowY - 1.75f * spacing * static_cast<float>(k));
    };
    // Screen pixels per source pixel. With focal 640, w 5 and 64 pixels per unit, s is 2, so a
    // part 64 wide covers 128 pixels before scaleX.
    const float s = rhw * cam.focal / pixelsPerUnit;
    const float xl = ax0 + left * width * s * scaleX, xr = ax0 + right * width * s * scaleX;
    const float yt = ay0 + top * height * s * scaleY, yb = ay0 + bottom * height * s * scaleY;
    const float H = height / pixelsPerUnit * scaleY;
    // World y grows upward while the row fractions grow downward, hence the subtraction. For H = 2
    // and a part spanning -1 to 0, topH is Wp.y + 2 and bottomH is Wp.y.
    const float topH = Wp.y - top * H, bottomH = Wp.y - bottom * H;
    // A transformed part is kept to two rows, because the bend at the anchor is only built for an
    // upright, untransformed quad.
    const bool transformed = rotation != 0 || part.rotX != 0 || part.rotY != 0 || part.rotZ != 0 ||
                             part.scaleX != 1 || part.scaleY != 1;
    // One horizontal edge of the quad: y in pixels, z already divided by w, and v in texels until
    // the division by the texture size.
    struct Row {
      float y, z, rhw, v;
    };
    Row rows[3];
    int rowCount = 2;
    if (!upright) {
      const d3::Projected pt = layered(Wp.x, Wp.y + topH, Wp.z, topH);
      const d3::Projected pb = layered(Wp.x, Wp.y + bottomH, Wp.z, bottomH);
      if (!keepAll && (!d3::InRange(cam, pt) || !d3::InRange(cam, pb))) continue;
      if (pt.w == 0 || pb.w == 0) continue;
      rows[0] = {yt, pt.z / pt.w, 1.0f / pt.w, v0};
      rows[1] = {yb, pb.z / pb.w, 1.0f / pb.w, v1};
    } else {
      // Moves the bottom edge along z in proportion to how far the art reaches below the anchor.
      // With bottom 0.25, H 2 and a level view the shift is about 1.57 units; looking straight
      // down it is zero.
      const float groundZ = Wp.z - (1.0f - std::fabs(cam.viewDir[1])) * 3.14159265f * bottom * H;
      const d3::Projected pt = layered(Wp.x, topH, Wp.z, topH);
      const d3::Projected pa = layered(Wp.x, Wp.y, Wp.z, Wp.y);
      const d3::Projected pg = layered(Wp.x, Wp.y, groundZ, Wp.y);
      if (!keepAll && (!d3::InRange(cam, pt) || !d3::InRange(cam, pa) || !d3::InRange(cam, pg))) continue;
      if (pt.w == 0 || pa.w == 0 || pg.w == 0) continue;
      // Share of the part's height that lies above the anchor: a span of -0.75 to 0.25 gives 0.75.
      // Below 1 the art reaches under the anchor, so a middle row is added there, and v from 0 to
      // 64 is split at 48. A height of zero gives 1 and avoids the division.
      const float f = bottomH != topH ? (Wp.y - topH) / (bottomH - topH) : 1.0f;
      if (f < 1 && !transformed) {
        rowCount = 3;
        rows[0] = {yt, pt.z / pt.w, 1.0f / pt.w, v0};
        rows[1] = {ay0, pa.z / pa.w, 1.0f / pa.w, v0 + (v1 - v0) * f};
        rows[2] = {yb, pg.z / pg.w, 1.0f / pg.w, v1};
        // Ground test: the bottom row never lies behind the ground under W.
        if ((flags & 0x40000) && cam.hasScreenToWorld && W.y < cam.eye[1]) {
          float nearest = rows[2].z;
          bool any = false;
          for (float sx : {xl, xr}) {
            // Casts a ray from the eye through each bottom corner and finds where it meets the
            // plane y = W.y. With the eye at height 10, the plane at 0 and dir.y -20, t is 0.5. A
            // ray parallel to the plane, or meeting it behind the eye, gives no hit.
            D3DXVECTOR3 screen(sx, yb, 1.0f), far;
            D3DXVec3TransformCoord(&far, &screen, &cam.screenToWorld);
            const D3DXVECTOR3 eye(cam.eye[0], cam.eye[1], cam.eye[2]);
            const D3DXVECTOR3 dir = far - eye;
            if (dir.y == 0) continue;
            const float t = (W.y - eye.y) / dir.y;
            if (t <= 0) continue;
            const D3DXVECTOR3 hit = eye + dir * t;
            const d3::Projected ph = d3::Project(cam, hit.x, hit.y, hit.z);
            if (ph.w == 0) continue;
            // The first hit replaces the starting value, so the result depends on the ground
            // alone.
            nearest = any ? std::min(nearest, ph.z / ph.w) : ph.z / ph.w;
            any = true;
          }
          if (any && rows[2].z > nearest) rows[2].z = nearest;
        }
      } else {
        rows[0] = {yt, pt.z / pt.w, 1.0f / pt.w, v0};
        rows[1] = {yb, pg.z / pg.w, 1.0f / pg.w, v1};
      }
    }
    SpriteQuad::Vertex vertices[6];
    for (int r = 0; r < rowCount; ++r) {
      vertices[r * 2] = {xl, rows[r].y, rows[r].z, rows[r].rhw, colour, u0, rows[r].v};
      vertices[r * 2 + 1] = {xr, rows[r].y, rows[r].z, rows[r].rhw, colour, u1, rows[r].v};
    }
    // The first part that gets this far in the pass sets the turning height for the rest. Parts
    // skipped above do not count, so with a NaN pivot the height can differ between passes.
    if (firstDrawn) {
      centreY = std::isnan(pivot) ? (yt + yb) * 0.5f
                                  : ((flags & 0x4) ? ay0 + pivot * s * scaleY : ay0 - pivot * s * scaleY);
    }
    firstDrawn = false;
    if (transformed) {
      D3DXMATRIX m, step;
      D3DXMatrixIdentity(&m);
      const float mx = (xl + xr) * 0.5f, my = (yt + yb) * 0.5f;
      const bool h = (flags & 0x2) != 0, v = (flags & 0x4) != 0;
      // Order matters: scale and turn about the part's own centre, then the sprite's rotation
      // about the anchor column. The part's scale enters only here, not in the edges above. Depth
      // and rhw keep their row values, since only x and y are transformed.
      D3DXMatrixTranslation(&m, -mx, -my, 0);
      D3DXMatrixScaling(&step, part.scaleX, part.scaleY, 1);
      D3DXMatrixMultiply(&m, &m, &step);
      D3DXMatrixRotationYawPitchRoll(&step, v ? -part.rotY : part.rotY, h ? part.rotX : -part.rotX,
                                     h == v ? -part.rotZ : part.rotZ);
      D3DXMatrixMultiply(&m, &m, &step);
      D3DXMatrixTranslation(&step, mx, my, 0);
      D3DXMatrixMultiply(&m, &m, &step);
      if (rotation != 0) {
        D3DXMatrixTranslation(&step, -ax0, -centreY, 0);
        D3DXMatrixMultiply(&m, &m, &step);
        D3DXMatrixRotationZ(&step, rotation);
        D3DXMatrixMultiply(&m, &m, &step);
        D3DXMatrixTranslation(&step, ax0, centreY, 0);
        D3DXMatrixMultiply(&m, &m, &step);
      }
      for (int i = 0; i < rowCount * 2; ++i) {
        const float vx = vertices[i].x, vy = vertices[i].y;
        vertices[i].x = vx * m.m[0][0] + vy * m.m[1][0] + m.m[3][0];
        vertices[i].y = vx * m.m[0][1] + vy * m.m[1][1] + m.m[3][1];
      }
    }
    // The colour is shared by all parts, so zero alpha means that nothing is sent, yet the sprite
    // is still marked as drawn.
    if ((colour >> 24) == 0) continue;
    D3DTexture* texture = data->textures[part.texture];
    const float tw = texture && texture->width ? static_cast<float>(texture->width) : 0.0f;
    const float th = texture && texture->height ? static_cast<float>(texture->height) : 0.0f;
    for (int i = 0; i < rowCount * 2; ++i) {
      vertices[i].u = tw ? vertices[i].u / tw : 0.0f;
      vertices[i].v = th ? vertices[i].v / th : 0.0f;
    }
    const HRESULT hr = device->SetTexture(0, texture ? texture->texture : nullptr);
    if (FAILED(hr)) LogPrintf("%s: %s", "ISprite::Draw3D", GetErrorText(hr));
    // A strip of n vertices makes n - 2 triangles: six vertices give 4, four give 2.
    const UINT triangles = rowCount == 3 ? 4 : 2;
    if (!lit) {
      device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
      device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, triangles, vertices, sizeof(SpriteQuad::Vertex));
    } else {
      d3::LitVertex litVertices[6];
      // Fixed-function lighting needs untransformed positions, so the screen corners are taken
      // back through the saved transforms. All corners use the anchor's depth, so the row depths
      // and part layers have no effect on a lit sprite.
      const float anchorDepth = anchor.z * rhw;
      for (int i = 0; i < rowCount * 2; ++i) {
        const D3DXVECTOR3 screen(vertices[i].x, vertices[i].y, anchorDepth);
        D3DXVECTOR3 p;
        D3DXVec3Unproject(&p, &screen, &viewport, &projection, &view, &world);
        litVertices[i] = {p.x, p.y, p.z, shading.x, shading.y, shading.z, vertices[i].u, vertices[i].v};
      }
      device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
      device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, triangles, litVertices, sizeof(d3::LitVertex));
    }
  }
  // Puts back the cull mode, mip filter and material, so that later draws do not inherit this
  // sprite's settings.
  device->SetRenderState(D3DRS_CULLMODE, savedCull);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, savedMip);
  if (lit) device->SetMaterial(&savedMaterial);
  drawn = 1;
}
