/*
 * Turns widget-local corners into screen vertices and submits them as triangle fans. A widget has
 * place_vertices fill in the positions, writes colours and texture coordinates itself, and hands
 * the array to draw_fan. transform_moved holds no state of its own: the last seen values live in
 * the caller's two vectors.
 */
#include "widget/base.h"

#include "render/d3d_app.h"
#include "vlib/fmath.h"

namespace varune::widget {

bool is_identity(const graphic::matrix_ptr& transform) {
  return !transform || transform.get() == graphic::identity_matrix().get();
}

void place_vertices(const draw_context_t& context, const D3DXVECTOR3* local, int count, bool round, void* out,
                    std::size_t stride) {
  const bool identity = is_identity(context.transform);
  auto* bytes = static_cast<unsigned char*>(out);
  for (int i = 0; i < count; ++i) {
    D3DXVECTOR3 p = local[i];
    if (!identity) {
      const D3DXMATRIX m(*context.transform);
      D3DXVec3TransformCoord(&p, &local[i], &m);
    }
    float x = p.x, y = p.y;
    if (round) {
      x = round_half_even(x);
      y = round_half_even(y);
    }
    // Both vertex types begin with x, y, z, rhw, so four floats at the start of each stride fit
    // either one.
    float* v = reinterpret_cast<float*>(bytes + stride * static_cast<std::size_t>(i));
    // Direct3D 9 puts pixel centres on whole coordinates, hence the half-pixel shift. It follows
    // the snapping: 10.3 becomes 10, then 9.5.
    v[0] = x - 0.5f;
    v[1] = y - 0.5f;
    v[2] = 0.0f;
    v[3] = 1.0f;
  }
}

bool transform_moved(const draw_context_t& context, D3DXVECTOR3* cached_scale, D3DXVECTOR3* cached_translation) {
  D3DVECTOR scale{}, translation{};
  quaternion_t rotation{};
  if (!decompose_transform(context.transform, &scale, &rotation, &translation)) return false;
  const D3DXVECTOR3 s{scale.x, scale.y, scale.z}, t{translation.x, translation.y, translation.z};
  // The comparison is exact and leaves rotation out; a turn alone returns false.
  if (s.x == cached_scale->x && s.y == cached_scale->y && s.z == cached_scale->z && t.x == cached_translation->x &&
      t.y == cached_translation->y && t.z == cached_translation->z) {
    return false;
  }
  *cached_scale = s;
  *cached_translation = t;
  return true;
}

IDirect3DDevice9* widget_device() { return g_d3dApp ? g_d3dApp->device : nullptr; }

void draw_fan(IDirect3DDevice9* device, DWORD fvf, IDirect3DBaseTexture9* texture, const void* vertices,
              int vertex_count, std::size_t stride) {
  if (!device) return;
  DWORD old_fvf = 0;
  const bool fvf_ok = SUCCEEDED(device->GetFVF(&old_fvf));
  if (fvf_ok) device->SetFVF(fvf);
  IDirect3DBaseTexture9* old_texture = nullptr;
  const bool texture_ok = SUCCEEDED(device->GetTexture(0, &old_texture));
  device->SetTexture(0, texture);
  // A fan of n vertices holds n - 2 triangles, so a quad gives 2; vertex_count must be at least 3.
  device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, static_cast<UINT>(vertex_count - 2), vertices,
                          static_cast<UINT>(stride));
  if (texture_ok) device->SetTexture(0, old_texture);
  // GetTexture added a reference, which has to be given back.
  if (old_texture) old_texture->Release();
  if (fvf_ok) device->SetFVF(old_fvf);
}

}  // namespace varune::widget
