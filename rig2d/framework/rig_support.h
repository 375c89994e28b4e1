#pragma once
// Support pieces under the user model and the renderer: the column-major
// 4 x 4 matrix, the view matrix with its screen limits, the rectangle and
// string formatting.
#include <cstdint>

#include "rig2d/framework/rig_framework.h"

namespace rig2d {

// Entries 0..3 are the first column: 0 is the x scale, 5 the y scale, 12
// and 13 the translation. (x, y) maps to (m0 x + m4 y + m12, m1 x + m5 y + m13).
class RigMatrix44 {
 public:
  RigMatrix44() { LoadIdentity(); }
  virtual ~RigMatrix44() = default;

  // out[4j + i] = sum over k of a[4j + k] * b[4k + i]; out may be a or b.
  static void MultiplyArrays(const float* a, const float* b, float* out);
  void LoadIdentity();
  const float* GetArray() const { return tr_; }
  void SetArray(const float* values);
  void SetScale(float x, float y) {
    tr_[0] = x;
    tr_[5] = y;
  }
  void SetTranslateX(float x) { tr_[12] = x; }
  void SetTranslateY(float y) { tr_[13] = y; }
  // The scale or translation acts on a point before the existing transform.
  void PreScale(float x, float y);
  void PreTranslate(float x, float y);
  float GetScaleX() const { return tr_[0]; }
  float GetScaleY() const { return tr_[5]; }
  float TransformX(float x) const { return tr_[0] * x + tr_[12]; }
  float TransformY(float y) const { return tr_[5] * y + tr_[13]; }
  float InvertTransformX(float x) const { return (x - tr_[12]) / tr_[0]; }
  float InvertTransformY(float y) const { return (y - tr_[13]) / tr_[5]; }

 protected:
  float tr_[16];
};

class RigViewMatrix : public RigMatrix44 {
 public:
  void SetScreenRect(float left, float right, float bottom, float top) {
    screen_left_ = left;
    screen_right_ = right;
    screen_bottom_ = bottom;
    screen_top_ = top;
  }
  void SetMaxScreenRect(float left, float right, float bottom, float top) {
    max_left_ = left;
    max_right_ = right;
    max_bottom_ = bottom;
    max_top_ = top;
  }
  void SetMaxScale(float scale) { max_scale_ = scale; }
  void SetMinScale(float scale) { min_scale_ = scale; }
  float GetScreenLeft() const { return screen_left_; }
  float GetScreenRight() const { return screen_right_; }
  float GetScreenTop() const { return screen_top_; }
  float GetScreenBottom() const { return screen_bottom_; }
  float GetMaxLeft() const { return max_left_; }
  float GetMaxRight() const { return max_right_; }
  float GetMaxTop() const { return max_top_; }
  float GetMaxBottom() const { return max_bottom_; }
  float GetMaxScale() const { return max_scale_; }
  float GetMinScale() const { return min_scale_; }

 private:
  float screen_left_ = 0, screen_right_ = 0, screen_top_ = 0, screen_bottom_ = 0;
  float max_left_ = 0, max_right_ = 0, max_top_ = 0, max_bottom_ = 0;
  float max_scale_ = 0, min_scale_ = 0;
};

struct rigRectF {
  rigRectF() = default;
  rigRectF(float x, float y, float w, float h) : X(x), Y(y), Width(w), Height(h) {}
  void Widen(float w, float h) {
    X -= w;
    Y -= h;
    Width += 2 * w;
    Height += 2 * h;
  }
  void CopyRect(const rigRectF& other) {
    X = other.X;
    Y = other.Y;
    Width = other.Width;
    Height = other.Height;
  }
  float X = 0, Y = 0, Width = 0, Height = 0;
};

// printf formatting into a string of any length.
rigString FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace rig2d
