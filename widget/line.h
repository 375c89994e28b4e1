#pragma once
// The anti-aliased line widget: a segment between two local points, drawn
// through an ID3DXLine that follows device resets.
#include <cstdint>
#include <vector>

#include "widget/base.h"

class ID3DXLine;

namespace varune::widget {

// Owns the line object and its reset-callback registration.
class aa_line_drawer_t {
 public:
  aa_line_drawer_t();
  virtual ~aa_line_drawer_t();
  aa_line_drawer_t(const aa_line_drawer_t&) = delete;
  aa_line_drawer_t& operator=(const aa_line_drawer_t&) = delete;

 protected:
  static void on_reset(int phase, int ok, void* context);
  ID3DXLine* line_ = nullptr;
  std::vector<D3DXVECTOR2> points_;
};

class line_segment_t : public draw::node_t,
                       public aa_line_drawer_t,
                       public writable_color_t<line_segment_t>,
                       public writable_width_t<line_segment_t> {
 public:
  line_segment_t(const D3DXVECTOR2& from, const D3DXVECTOR2& to, std::uint32_t colour, float width, double alpha);
  void draw(draw_context_t& context) override;

  D3DXVECTOR2 from, to;
};

}  // namespace varune::widget
