/*
 * Builds a curved arrow as a flat ribbon of coloured triangles along a parabola and draws it with
 * an outline. The constructor does nearly all the work: it samples the curve, widens it in screen
 * space with the camera of that moment, and keeps vertices, indices and a closed outline. draw
 * only submits them, so the shape doesn't adapt when the camera moves. If the constructor returns
 * early, the index list stays empty and draw does nothing. The line object belongs to the device,
 * so a reset callback accompanies it until destruction.
 */
#include "interface/hud/arrow.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>

#include "interface/actors/motion.h"
#include "interface/core/implement.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/d3dx_line.h"
#include "render/render_state.h"
#include "vlib/fmath.h"
#include "vlib/holder_3d.h"

namespace varune::Interface {

namespace detail_arrow {

constexpr int kSamples = 30;
constexpr float kShortest = 1e-4f;

float arrow_layout_scale() { return ScreenScale > 0.0 ? static_cast<float>(ScreenScale) : 1.0f; }

}  // namespace detail_arrow
using namespace detail_arrow;

// Longer or steeper arcs get a head of fewer samples. Length 10 with slope 0 gives q = 2500 / 10 /
// 30 = 8.33, so the head takes 8 samples and starts at 22; slope 1 halves q to 4.17 and the start
// moves to 26.
arrow_head_t arrow_head(float length, float slope) {
  const float q = (1.0f / (std::sqrt(slope) + 1.0f)) * 2500.0f / length / 30.0f;
  int n = 1;
  // Casting NaN or an out-of-range float to int is undefined, so such values leave n at 1.
  if (!std::isnan(q) && q >= -2147483648.0f && q < 2147483648.0f) n = std::max(static_cast<int>(q), 1);
  return {n, std::max(kSamples - n, 1)};
}

arrow_t::arrow_t(const float from[3], const float to[3], float height, std::uint32_t colour)
    : outline_colour(((colour >> 1) & 0x7F7F7Fu) | 0xFF000000u) {
  // The fill keeps its colour at half alpha, while the outline is opaque at half brightness:
  // 0xFFFF0000 gives 0x7FFF0000 and 0xFF7F0000.
  const std::uint32_t fill_colour = (colour & 0xFFFFFFu) | ((colour >> 1) & 0x7F000000u);
  const D3DXVECTOR3 a(from[0], from[1], from[2]);
  const D3DXVECTOR3 d(to[0] - from[0], to[1] - from[1], to[2] - from[2]);
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // A zero-length arc leaves the parabola undetermined: no ribbon.
  if (!(length >= kShortest)) return;
  graphic::device_camera_record_t camera;
  if (!graphic::read_device_camera(camera)) return;
  const bool forward = d.z > 0.0f;
  const bool along_z = std::fabs(d.z) > 3.0f * std::fabs(d.x);
  const quad_curve_t y = fit_quad_curve(0.0, 0.0, length / 2.0f, d.y / 2.0f + height, length, d.y);
  const auto at = [&](double t) {
    return D3DXVECTOR3(a.x + d.x * static_cast<float>(t), a.y + static_cast<float>(y(length * t)),
                       a.z + d.z * static_cast<float>(t));
  };
  // The height change over 0.2 of a sample interval around the end point, as an angle from 0 to
  // pi/2; it can't be negative, so the square root in arrow_head is defined.
  const float slope = static_cast<float>(
      std::atan2(std::fabs(y(length * 30.1 / 30.0) - y(length * 29.9 / 30.0)), 0.2));
  const arrow_head_t head = arrow_head(length, slope);
  const int m = head.start;
  head_start = m;
  const float s = arrow_layout_scale();
  const auto* projection = reinterpret_cast<const D3DXMATRIX*>(&camera.projection);
  const auto* view = reinterpret_cast<const D3DXMATRIX*>(&camera.view);
  for (int i = 0; i <= kSamples; ++i) {
    // The outer two points, a tenth of an interval to either side, give the curve's direction on
    // screen. Turned by a quarter circle, it is the direction in which the middle point is
    // widened.
    D3DXVECTOR3 world[3] = {at((i - 0.1) / kSamples), at(static_cast<double>(i) / kSamples), at((i + 0.1) / kSamples)};
    D3DXVECTOR3 q[3];
    D3DXVec3ProjectArray(q, sizeof(D3DXVECTOR3), world, sizeof(D3DXVECTOR3), &camera.viewport, projection, view,
                         nullptr, 3);
    const float theta = std::atan2(q[2].y - q[0].y, q[2].x - q[0].x) - std::numbers::pi_v<float> / 2.0f;
    // With m = 22 and scale 1, the half width grows from 0.5 pixels at the tail to 10 at sample
    // 22, then shrinks from 30 there to 0.5 at the tip.
    float f;
    if (i <= m)
      f = 0.95f * static_cast<float>(i) / static_cast<float>(m);
    else
      f = m == kSamples ? 2.95f : 2.95f * static_cast<float>(i - kSamples) / static_cast<float>(m - kSamples);
    const float c = cos_float(theta), sn = sin_float(theta);
    std::vector<float> widths = {10.0f * s * (f + 0.05f)};
    if (i == m) widths.push_back(30.0f * s);
    for (float w : widths) {
      D3DXVECTOR3 pair[2] = {{q[1].x + c * w, q[1].y + sn * w, q[1].z}, {q[1].x - c * w, q[1].y - sn * w, q[1].z}};
      D3DXVECTOR3 out[2];
      D3DXVec3UnprojectArray(out, sizeof(D3DXVECTOR3), pair, sizeof(D3DXVECTOR3), &camera.viewport, projection, view,
                             nullptr, 2);
      // Keeps each side of the ribbon on the same side in x for arcs running mainly along z; a
      // pair in the opposite order would cross the quads next to it.
      if (along_z && out[0].x != out[1].x && (forward ? out[0].x < out[1].x : out[0].x > out[1].x))
        std::swap(out[0], out[1]);
      for (const D3DXVECTOR3& p : out) fill.push_back({p.x, p.y, p.z, fill_colour});
    }
  }
  // Sample m contributes two pairs, narrow then wide, so there are 32 pairs and quad i joins pairs
  // i and i + 1. Quad m would join the two pairs of the same sample, so it is skipped.
  for (int i = 0; i <= kSamples; ++i) {
    if (i == m) continue;
    for (int k : {0, 2, 1, 1, 2, 3}) indices.push_back(static_cast<std::uint16_t>(2 * i + k));
  }
  outline_vertices = fill;
  for (arrow_vertex_t& v : outline_vertices) v.colour = outline_colour;
  // Even vertices lie along one edge and odd ones along the other; adding them at opposite ends
  // yields one continuous walk round the ribbon.
  std::deque<D3DXVECTOR3> ring;
  for (std::size_t i = 0; i < outline_vertices.size(); ++i) {
    const D3DXVECTOR3 p(outline_vertices[i].x, outline_vertices[i].y, outline_vertices[i].z);
    if (i % 2 == 0)
      ring.push_back(p);
    else
      ring.push_front(p);
  }
  outline.assign(ring.begin(), ring.end());
  if (!outline.empty()) outline.push_back(outline.front());
  IDirect3DDevice9* device = g_d3dApp ? g_d3dApp->device : nullptr;
  if (device && SUCCEEDED(D3DXCreateLine(device, &line)) && line) {
    line->SetAntialias(TRUE);
    line->SetWidth(1.5f * s);
    // The callback holds a raw pointer to this object, so the destructor has to remove it before
    // the line is released.
    AddDeviceResetCallback(&arrow_t::on_reset, this);
  }
}

arrow_t::~arrow_t() {
  if (line) {
    RemoveDeviceResetCallback(&arrow_t::on_reset, this);
    line->Release();
  }
}

void arrow_t::on_reset(int phase, int, void* context) {
  auto* self = static_cast<arrow_t*>(context);
  if (!self->line) return;
  if (phase == 0)
    self->line->OnLostDevice();
  else
    self->line->OnResetDevice();
}

void arrow_t::draw(render_context_t& context) {
  if (context.pass != 7 || indices.empty()) return;
  IDirect3DDevice9* device = g_d3dApp ? g_d3dApp->device : nullptr;
  if (!device) return;
  // Clearing depth puts the arrow over the scene, while its own triangles still hide each other by
  // depth.
  device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  graphic::fvf_guard_t fvf(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  graphic::render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, TRUE);
  graphic::render_state_guard_t alpha_test(D3DRS_ALPHATESTENABLE, FALSE);
  graphic::render_state_guard_t depth(D3DRS_ZENABLE, TRUE);
  graphic::render_state_guard_t depth_write(D3DRS_ZWRITEENABLE, TRUE);
  graphic::render_state_guard_t depth_func(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  graphic::render_state_guard_t fog(D3DRS_FOGENABLE, FALSE);
  graphic::render_state_guard_t lighting(D3DRS_LIGHTING, FALSE);
  graphic::render_state_guard_t cull(D3DRS_CULLMODE, D3DCULL_CW);
  // Untextured: the vertex colour alone.
  graphic::texture_guard_t texture(0);
  texture.save_and_clear();
  const graphic::modulated_stage_guard_t stage;
  const auto count = static_cast<UINT>(fill.size());
  const auto triangles = static_cast<UINT>(indices.size() / 3);
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, count, triangles, indices.data(), D3DFMT_INDEX16,
                                 outline_vertices.data(), sizeof(arrow_vertex_t));
  // The first draw showed the faces of one winding in the outline colour; this one shows the
  // opposite faces in the fill colour.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, count, triangles, indices.data(), D3DFMT_INDEX16, fill.data(),
                                 sizeof(arrow_vertex_t));
  graphic::device_camera_record_t camera;
  if (line && outline.size() >= 2 && graphic::read_device_camera(camera)) {
    // Without this the ribbon's own depth could hide parts of its outline.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    D3DXMATRIX transform;
    D3DXMatrixMultiply(&transform, reinterpret_cast<const D3DXMATRIX*>(&camera.view),
                       reinterpret_cast<const D3DXMATRIX*>(&camera.projection));
    line->Begin();
    line->DrawTransform(outline.data(), static_cast<DWORD>(outline.size()), &transform, outline_colour);
    line->End();
  }
}

std::shared_ptr<arrow_t> implement_t::make_arrow(const float from[3], const float to[3], float height) {
  auto arrow = std::make_shared<arrow_t>(from, to, height, 0xFFFF0000u);
  if (holder3d && holder3d->render_list)
    holder3d->render_list->add(std::shared_ptr<render::node_t>(arrow, static_cast<render::node_t*>(arrow.get())));
  return arrow;
}

}  // namespace varune::Interface
