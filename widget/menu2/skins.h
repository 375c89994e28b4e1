/*
 * Declares drawable menu parts that keep their settings and the geometry computed from them side
 * by side. Setters and public fields hold the input, Refresh derives corners from it, and Draw
 * projects those corners for the current param. Hit tests ask the virtual rectangle methods with
 * the same param, so a derived class supplies only its rectangles and gets the tests from its
 * base. The button class owns three images and reuses the scroll bar's point test.
 */
#pragma once
// The standard cursor, scroll-bar, arrow-button and image appearances of
// the grid menus.
#include <cstdint>
#include <memory>
#include <vector>

#include "widget/menu2/appearance.h"
#include "widget/menu2/widgets.h"

namespace menu2 {

class CCursorAppearance : public CAppearance {
 public:
  CCursorAppearance(float w, float h) : width(w), height(h) {}
  virtual void SetSize(float w, float h);
  virtual void Restart() {}

  float width, height;
  bool whole_row = false;
  // When set, Draw stops the pulse and uses corner_colors as they are, so Restart must have filled
  // them first.
  bool steady = false;
  std::int32_t color_index = 0;
  std::int32_t cell[2] = {-1, -1};
};

// The CAdvancable base registers the cursor on construction and removes it on destruction; in
// between, AdvanceAll can move time forward.
class CStandardCursorAppearance : public CCursorAppearance, public CAdvancable {
 public:
  CStandardCursorAppearance(float w, float h);
  void Advance(double seconds) override { time += seconds; }
  void Refresh() override;
  void Draw(const appearance_param_t& param) override;
  void Restart() override;

  // The top byte is alpha. By default entries 1 and 2 have alpha 0, so Draw shows nothing for
  // them.
  std::uint32_t colors[3] = {0xff0000a0u, 0x000000a0u, 0x000000a0u};
  std::int32_t dest_blend = 2;
  double time = 0.0;
  std::uint32_t corner_colors[4] = {};
  D3DXVECTOR3 corners[4];
};

class CScrollBarAppearance : public CAppearance {
 public:
  // A negative start position becomes 0; no upper limit is applied.
  CScrollBarAppearance(std::int32_t index, float length, std::int32_t position)
      : index(index), length(length), position(position < 0 ? 0 : position) {}
  virtual float Query() { return 1.0f; }
  virtual FloatRect GetThumbRect(const appearance_param_t& param) = 0;
  virtual FloatRect GetBarRect(const appearance_param_t& param) = 0;
  virtual FloatRect GetRectBeforeThumb(const appearance_param_t& param) = 0;
  virtual FloatRect GetRectAfterThumb(const appearance_param_t& param) = 0;
  bool HitThumb(float x, float y, const appearance_param_t& p) { return Inside(GetThumbRect(p), x, y); }
  bool HitBar(float x, float y, const appearance_param_t& p) { return Inside(GetBarRect(p), x, y); }
  bool HitBeforeThumb(float x, float y, const appearance_param_t& p) { return Inside(GetRectBeforeThumb(p), x, y); }
  bool HitAfterThumb(float x, float y, const appearance_param_t& p) { return Inside(GetRectAfterThumb(p), x, y); }
  // Left and top edges count as inside, right and bottom do not, so neighbouring areas do not both
  // claim a point.
  static bool Inside(const FloatRect& r, float x, float y) {
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
  }

  std::int32_t index;  // 0 vertical, 1 horizontal
  float length;
  std::int32_t range_min = 0, range_max = 100;
  // Share of length covered by the thumb; at 0 only the end caps are drawn.
  float thumb_ratio = 0.0f;
  std::int32_t position;
  // Must be set again when index changes, or Refresh keeps the old rotation.
  bool orientation_dirty = true;
};

class CStandardScrollBarAppearance : public CScrollBarAppearance {
 public:
  CStandardScrollBarAppearance(std::int32_t index, float length, std::int32_t position, float offset_x,
                               float offset_y, const float (&margins)[4]);
  void Refresh() override;
  void Draw(const appearance_param_t& param) override;
  FloatRect GetThumbRect(const appearance_param_t& param) override;
  FloatRect GetBarRect(const appearance_param_t& param) override;
  FloatRect GetRectBeforeThumb(const appearance_param_t& param) override;
  FloatRect GetRectAfterThumb(const appearance_param_t& param) override;

  // The thumb offset and length along the track.
  float ThumbOffset() const;
  float ThumbLength() const;

  // Shifts the drawn quads before rotation; the rectangle queries do not include it.
  float offset[2];
  // Left, top, right and bottom, in units of half the picture's width or height.
  float margins[4];
  std::shared_ptr<D3DTexture> texture;
  D3DXMATRIX orientation;
  // Number of quads built by Refresh, at most 3, which is why the arrays below hold 12 points.
  int count = 0;
  D3DXVECTOR3 corners[12];
  ScreenVertex drawn[12];

 private:
  void PictureSize(float* w, float* h) const;
  FloatRect Oriented(float l, float t, float r, float b, const appearance_param_t& param) const;
};

class CImageAppearance : public CAppearance {
 public:
  CImageAppearance() = default;
  ~CImageAppearance() override;
  // The picture and a source rectangle (null: the whole picture); false
  // when the picture has no device texture.
  bool SetImage(const std::shared_ptr<D3DTexture>& picture, const FloatRect* source);
  bool SetTexture(const std::shared_ptr<D3DTexture>& picture);
  void SetPosition(float x, float y);
  void Refresh() override;
  void Draw(const appearance_param_t& param) override;

  std::shared_ptr<D3DTexture> texture;
  // Holds its own COM reference, separate from the shared pointer above, and is released in the
  // destructor.
  IDirect3DBaseTexture9* device_texture = nullptr;
  bool whole = true;
  FloatRect source{0, 0, 0, 0};
  float texel_scale[2] = {1.0f, 1.0f};
  float position[2] = {0, 0};
  D3DXVECTOR3 corners[4];
  ScreenVertex drawn[4];
};

class CButtonAppearance : public CAppearance {
 public:
  virtual FloatRect GetRect(const appearance_param_t& param) = 0;
  bool HitTest(float x, float y, const appearance_param_t& param) {
    return CScrollBarAppearance::Inside(GetRect(param), x, y);
  }
};

class CStandardButtonAppearance : public CButtonAppearance {
 public:
  // 0 up, 1 left, 2 down, 3 right.
  explicit CStandardButtonAppearance(std::int32_t index);
  // Nothing to do here: each image has its own dirty flag, which Draw checks before using it.
  void Refresh() override {}
  void Draw(const appearance_param_t& param) override;
  FloatRect GetRect(const appearance_param_t& param) override;

  // Picks the image to draw; Draw clamps it to 0 to 2.
  std::int32_t state = 0;
  CImageAppearance images[3];
};

}  // namespace menu2
