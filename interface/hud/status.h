#pragma once
// The fixed drawers beside the unit gauges: the MP pips with their rolling
// number (and a short flash of one pip), the TP number at the top right,
// the floor number under it, and the two caption strips at the top centre.
#include <cstdint>
#include <memory>
#include <vector>

#include "interface/hud/drawers.h"
#include "vlib/basic_string.h"
#include "widget/font_text.h"
#include "widget/image.h"
#include "widget/image_text.h"
#include "widget/shapes.h"

namespace varune::Interface {

class mp_drawer_t : public widgets_drawer_t, public has_update_loss_t, public advancer::node_t {
 public:
  mp_drawer_t(const std::shared_ptr<mp_drawer_t>& self, core::core_t& core, std::int32_t mp, std::int32_t max_mp,
              bool visible);

  void set(std::int32_t mp, std::int32_t max_mp, bool immediate);
  // Flashes pip `index`: it grows to 4x and fades out in 0.75 s.
  void mp_flash(int index, core::core_t& core);
  void update_loss() override;
  void advance(const inputter::state_t& step) override;
  // Where pip i sits.
  static D3DXVECTOR2 pip_position(int index);

  std::shared_ptr<widget::image_box_t> frame;
  std::vector<std::shared_ptr<widget::image_box_t>> pips;
  std::int32_t mp = 0;
  std::int32_t max_mp = 0;
  std::shared_ptr<widget::image_text_t> mp_text;
  rolling_number_t shown_mp;

 private:
  void rebuild_pips();
};

class tp_drawer_t : public widgets_drawer_t, public advancer::node_t, public has_update_loss_t {
 public:
  tp_drawer_t(const std::shared_ptr<tp_drawer_t>& self, core::core_t& core, std::int32_t tp, std::int32_t max_tp,
              bool visible);

  void set(std::int32_t tp, std::int32_t max_tp);
  void refresh();
  void update_loss() override { refresh(); }
  void advance(const inputter::state_t& step) override;

  std::shared_ptr<widget::image_box_t> label;
  std::shared_ptr<widget::image_text_t> tp_text;
  rolling_number_t shown_tp;
};

class floor_drawer_t : public widgets_drawer_t {
 public:
  floor_drawer_t(const std::shared_ptr<floor_drawer_t>& self, core::core_t& core, std::int32_t floor_no, bool visible);

  std::shared_ptr<widget::image_box_t> label;
  std::shared_ptr<widget::image_text_t> floor_text;
  std::int32_t floor_no = 1;
};

struct caption_entry_t {
  string_t text;
  string_t sub_text;
  bool immediate = false;
  std::weak_ptr<const void> watch;  // the entry lives while it does
};

class caption_drawer_t : public widgets_drawer_t, public advancer::node_t {
 public:
  enum state_t : std::int32_t { idle = 0, fading_in = 1, shown = 2, fading_out = 3 };

  caption_drawer_t(const std::shared_ptr<caption_drawer_t>& self, core::core_t& core, bool wide);

  // Pushes an entry and fades in (strip 1 shows at once).
  void push(caption_entry_t entry);
  // Builds the strip from an entry's texts.
  void build(const caption_entry_t& entry);
  void advance(const inputter::state_t& step) override;

  std::vector<caption_entry_t> entries;
  std::int32_t state = idle;
  std::shared_ptr<draw::has_children_t> holder;
  std::shared_ptr<widget::gradation_box_t> backgrounds[2];
  std::shared_ptr<widget::font_text_t> lines[2];
  bool immediate = false;
  bool wide;
};

}  // namespace varune::Interface
