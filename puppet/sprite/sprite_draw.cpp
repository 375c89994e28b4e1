// The 2-D draw of a sprite: one screen quad per part of the current frame.
#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/error_text.h"
#include "platform/log.h"
#include "platform/shell_settings.h"
#include "puppet/sprite/sprite.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/texture.h"

namespace detail_sprite_draw {

// Treats the point as (x, y, 0, 1) in Direct3D's row-vector form, so the translation sits in row
// 3. The z and w results are dropped, which is why a tilted part is flattened on screen and gets
// no perspective.
void Transform(const D3DXMATRIX& m, float* px, float* py) {
  const float x = *px, y = *py;
  *px = x * m.m[0][0] + y * m.m[1][0] + m.m[3][0];
  *py = x * m.m[0][1] + y * m.m[1][1] + m.m[3][1];
}

}  // namespace detail_sprite_draw

// Turns each part of the current frame into one quad in screen pixels, in the order FrameParts
// gives. It changes nothing in the sprite, so it can be called just to measure; Draw sends the
// result to the device. Without data the output is left empty.
void ISprite::BuildQuads(std::vector<SpriteQuad>* out) const {
  out->clear();
  if (!data) return;
  std::size_t count = 0;
  const std::uint32_t* list = data->FrameParts(currentFrame, &count);
  const float z = (flags & 0x20000) ? depth : 0.0f;
  const bool exact = (flags & 0x40000) != 0;
  // Without flag 0x40000 the position and each scaled edge are cut to whole pixels separately,
  // toward zero: 10.7 becomes 10 and -10.7 becomes -10.
  const float px = exact ? x : std::trunc(x), py = exact ? y : std::trunc(y);
  float centreY = y;
  bool firstDrawn = true;
  for (std::size_t i = 0; i < count; ++i) {
    const SpritePart& part = data->parts[list[i]];
    SpriteQuad q;
    q.texture = data->textures[part.texture];
    q.blend = PartBlend(part);
    const float width = static_cast<float>(part.right - part.left), height = static_cast<float>(part.bottom - part.top);
    float u0 = static_cast<float>(part.left), u1 = static_cast<float>(part.right);
    float v0 = static_cast<float>(part.top), v1 = static_cast<float>(part.bottom);
    float cx = static_cast<float>(part.offsetX), cy = static_cast<float>(part.offsetY);
    // Mirroring reflects the part about the sprite's position, not about its own centre. With
    // offsetX -10 and width 30 the part spans -10 to 20; cx becomes -20, so it spans -20 to 10.
    if (flags & 0x2) {
      std::swap(u0, u1);
      cx = -(width + cx);
    }
    if (flags & 0x4) {
      std::swap(v0, v1);
      cy = -(height + cy);
    }
    float spanL = cx * scaleX, spanR = (cx + width) * scaleX, spanT = cy * scaleY, spanB = (cy + height) * scaleY;
    if (!exact) {
      spanL = std::trunc(spanL);
      spanR = std::trunc(spanR);
      spanT = std::trunc(spanT);
      spanB = std::trunc(spanB);
    }
    q.dest[0] = px + spanL;
    q.dest[1] = py + spanT;
    q.dest[2] = px + spanR;
    q.dest[3] = py + spanB;
    q.source[0] = u0;
    q.source[1] = v0;
    q.source[2] = u1;
    q.source[3] = v1;
    // The first part fixes the turning height for the whole frame, so that all parts rotate as one
    // body. A set pivot is measured upward from y: y 300, pivot 40 and scaleY 2 give 220, or 380
    // when flipped by 0x4.
    if (firstDrawn && rotation != 0) {
      if (std::isnan(pivot)) centreY = (q.dest[1] + q.dest[3]) * 0.5f;
      else centreY = (flags & 0x4) ? y + pivot * scaleY : y - pivot * scaleY;
    }
    firstDrawn = false;
    const float tw = q.texture && q.texture->width ? static_cast<float>(q.texture->width) : 0.0f;
    const float th = q.texture && q.texture->height ? static_cast<float>(q.texture->height) : 0.0f;
    const float uu0 = tw ? u0 / tw : 0.0f, uu1 = tw ? u1 / tw : 0.0f;
    const float vv0 = th ? v0 / th : 0.0f, vv1 = th ? v1 / th : 0.0f;
    q.rotated = rotation != 0 || part.rotX != 0 || part.rotY != 0 || part.rotZ != 0;
    // Direct3D 9 puts pixel centres on whole coordinates, so an edge pair 10 to 42 becomes 9.5 to
    // 41.5 to line texels up with pixels. Only the vertices are shifted; dest keeps the unshifted
    // edges.
    const float off = q.rotated ? 0.0f : 0.5f;
    const float l = q.dest[0] - off, t = q.dest[1] - off, r = q.dest[2] - off, b = q.dest[3] - off;
    q.v[0] = {l, t, z, 1.0f, colour, uu0, vv0};
    q.v[1] = {r, t, z, 1.0f, colour, uu1, vv0};
    q.v[2] = {l, b, z, 1.0f, colour, uu0, vv1};
    q.v[3] = {r, b, z, 1.0f, colour, uu1, vv1};
    if (q.rotated) {
      D3DXMATRIX m, step;
      D3DXMatrixIdentity(&m);
      if (part.rotX != 0 || part.rotY != 0 || part.rotZ != 0) {
        const float mx = (q.dest[0] + q.dest[2]) * 0.5f, my = (q.dest[1] + q.dest[3]) * 0.5f;
        // A mirrored part must turn the opposite way to remain a true mirror image. Flipping on
        // both axes equals a half turn, so the roll then keeps its usual sign.
        const bool h = (flags & 0x2) != 0, v = (flags & 0x4) != 0;
        const float yaw = v ? -part.rotY : part.rotY;
        const float pitch = h ? part.rotX : -part.rotX;
        const float roll = (h == v) ? -part.rotZ : part.rotZ;
        D3DXMatrixTranslation(&m, -mx, -my, 0);
        D3DXMatrixRotationYawPitchRoll(&step, yaw, pitch, roll);
        D3DXMatrixMultiply(&m, &m, &step);
        D3DXMatrixTranslation(&step, mx, my, 0);
        D3DXMatrixMultiply(&m, &m, &step);
      }
      // The sprite's rotation comes after the part's own turn about its centre; swapping the two
      // would move the parts relative to each other.
      if (rotation != 0) {
        D3DXMatrixTranslation(&step, -x, -centreY, 0);
        D3DXMatrixMultiply(&m, &m, &step);
        D3DXMatrixRotationZ(&step, rotation);
        D3DXMatrixMultiply(&m, &m, &step);
        D3DXMatrixTranslation(&step, x, centreY, 0);
        D3DXMatrixMultiply(&m, &m, &step);
      }
      for (auto& vertex : q.v) detail_sprite_draw::Transform(m, &vertex.x, &vertex.y);
    }
    out->push_back(q);
  }
}

void ISprite::Draw(bool applyBlend) {
  // Starts inside out so that the first quad replaces every edge. The rectangle stays that way
  // when nothing is drawn.
  bounds = RECT{INT_MAX, INT_MAX, -INT_MAX, -INT_MAX};
  if (!data) return;
  thread_local std::vector<SpriteQuad> quads;
  BuildQuads(&quads);
  IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
  const float savedDepth = QuadDepth;
  // QuadDepth is shared, so the old value is put back after the loop.
  QuadDepth = (flags & 0x20000) ? depth : 0.0f;
  for (const SpriteQuad& q : quads) {
    // With no device the quads still widen bounds and the sprite still counts as drawn.
    if (device) {
      if (applyBlend) {
        DWORD src, dst;
        SpriteBlendStates(q.blend, &src, &dst);
        device->SetRenderState(D3DRS_SRCBLEND, src);
        device->SetRenderState(D3DRS_DESTBLEND, dst);
      }
      if (filter != 0) {
        device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
      }
      DWORD savedMip = 0;
      device->GetSamplerState(0, D3DSAMP_MIPFILTER, &savedMip);
      // Mipmaps need both the MipMap setting and a filter above 1 (point); flag 0x1000 then picks
      // point over linear between levels.
      device->SetSamplerState(0, D3DSAMP_MIPFILTER, (MipMap && filter > 1) ? ((flags & 0x1000) ? 1 : 2) : 0);
      // DrawQuad works from the plain rectangles, so a quad with transformed vertices, or with no
      // texture, has to be sent from v instead.
      if (!q.rotated && q.texture) {
        q.texture->DrawQuad(q.dest, q.source, colour, 0.0f);
      } else {
        const HRESULT hr = device->SetTexture(0, q.texture ? q.texture->texture : nullptr);
        if (FAILED(hr)) {
          LogPrintf("%s: %s", "ISprite::Draw", GetErrorText(hr));
        } else {
          device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
          device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q.v, sizeof(SpriteQuad::Vertex));
        }
      }
      device->SetSamplerState(0, D3DSAMP_MIPFILTER, savedMip);
    }
    // A negative scale swaps the edges: x 100, width 32 and scaleX -1 give 100 to 68. Bounds come
    // from dest, so they ignore rotation.
    const float l = std::min(q.dest[0], q.dest[2]), r = std::max(q.dest[0], q.dest[2]);
    const float t = std::min(q.dest[1], q.dest[3]), b = std::max(q.dest[1], q.dest[3]);
    bounds.left = std::min<std::int32_t>(bounds.left, static_cast<std::int32_t>(l));
    bounds.top = std::min<std::int32_t>(bounds.top, static_cast<std::int32_t>(t));
    bounds.right = std::max<std::int32_t>(bounds.right, static_cast<std::int32_t>(r));
    bounds.bottom = std::max<std::int32_t>(bounds.bottom, static_cast<std::int32_t>(b));
  }
  QuadDepth = savedDepth;
  drawn = 1;
}
