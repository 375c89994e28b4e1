#pragma once
// Exchangeable skins of the grid menus (appearances) and the standard
// nine-part frame over the six frame pictures and "mainFrame.dat".
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/d3d.h"
#include "render/texture.h"
#include "vlib/menu_records.h"
#include "widget/menu2/draw_state.h"

namespace menu2 {

// x, y, scale, alpha (aux_factor) and the derived matrix.
using appearance_param_t = varune::SMenuPlacement;

class bokeh_t;

class CAppearance {
 public:
  CAppearance();
  virtual ~CAppearance();
  CAppearance(const CAppearance&) = delete;
  CAppearance& operator=(const CAppearance&) = delete;
  virtual void Refresh() = 0;
  virtual void Draw(const appearance_param_t& param) = 0;

  std::uint32_t serial;
  bool dirty = true;
};

struct FloatRect {
  float left, top, right, bottom;
};

class CFrameAppearance : public CAppearance {
 public:
  CFrameAppearance(float w, float h);
  virtual void SetScale(float value);
  virtual void SetAlpha(float value);
  virtual FloatRect GetRect(const appearance_param_t& param);
  virtual FloatRect GetOuterRect(const appearance_param_t& param) = 0;
  virtual void SetSize(float w, float h);

  float width, height;  // size of the framed area
  float scale;          // the screen scale at construction
  float alpha = 1.0f;
  bool stencil_phase = false;
};

// The frame metrics: sixteen int32 of "mainFrame.dat", zeros when the file
// is missing or of a wrong size (logged). Loaded on first use.
const std::array<std::int32_t, 16>& FrameMetrics();
// Forgets the metrics and the picture cache entries (tests change files).
void ResetFrameSkinForTest();
// Picture "frame<i>", i = 0..5, full resolution; shared while some
// appearance holds it, empty when it cannot be loaded.
std::shared_ptr<D3DTexture> GetFrameTexture(int i);

// A batch of textured quads drawn as one indexed triangle list.
struct QuadBatch {
  int count = 0;
  std::shared_ptr<D3DTexture> texture;
  std::vector<std::uint16_t> indices;
  std::vector<D3DXVECTOR3> local;  // 4 per quad
  std::vector<ScreenVertex> drawn;
  void Clear() {
    count = 0;
    local.clear();
    drawn.clear();
    indices.clear();
  }
  // x0..y1 already snapped; vertices get p - 0.5.
  void AddQuad(int x0, int y0, int x1, int y1, float u0, float v0, float u1, float v1);
  void Draw(IDirect3DDevice9* device, const appearance_param_t& param);
};

class CStandardFrameAppearance : public CFrameAppearance {
 public:
  CStandardFrameAppearance(float w, float h);
  ~CStandardFrameAppearance() override;
  void Refresh() override;
  void Draw(const appearance_param_t& param) override;
  FloatRect GetOuterRect(const appearance_param_t& param) override;

  // Corner size and insets (L, T, R, B) as the frame draws them.
  void CornerSize(float* cx, float* cy) const;
  void Insets(float* l, float* t, float* r, float* b) const;

  std::int32_t corner_override[2] = {INT_MIN, INT_MIN};
  std::int32_t margin_override[4] = {INT_MIN, INT_MIN, INT_MIN, INT_MIN};
  QuadBatch background, sides, top_bottom, corners;
  bool bokeh = false;
  std::shared_ptr<bokeh_t> bokeh_slot;
  // The screen box handed to the backdrop in the last draw.
  FloatRect last_bokeh_rect{0, 0, 0, 0};
};

// Refreshes a dirty appearance, then draws it with the parameters.
void RefreshAndDraw(CAppearance& appearance, const appearance_param_t& param);

// A point through the placement's matrix (untouched through the identity).
void TransformPoint(const appearance_param_t& param, float* x, float* y);

}  // namespace menu2
