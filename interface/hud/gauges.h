#pragma once
// The unit gauges of the HUD's top-left corner: the player's gauge (frame,
// face, level, a rolling HP bar with its numbers), the valet gauges stacked
// under it, and the DP gauge (three bars of three segments and a
// percentage) in row 0 of the valet stack.
#include <cstdint>
#include <memory>

#include "battle/ports/facade.h"
#include "interface/hud/drawers.h"
#include "widget/image.h"
#include "widget/image_text.h"
#include "widget/shapes.h"

namespace varune::Interface {

// The layout of a player or valet gauge (drawer coordinates).
struct hp_gauge_layout_t {
  std::int32_t level_font;
  std::int32_t level_label_image;
  float level_text_x, level_text_y;
  float level_label_x, level_label_y;
  std::int32_t hp_font;
  std::int32_t max_font;
  float hp_x, hp_y;  // the current HP ends here, the maximum starts here
  widget::rect_t bar;
  std::uint32_t normal_colour;
  std::uint32_t low_colour;
  std::int32_t frame_image;
};
extern const hp_gauge_layout_t kPlayerGaugeLayout;
extern const hp_gauge_layout_t kValetGaugeLayout;

// The picture file of an actor's face ("battle\ch%03d" with the actor row's
// number); empty without a row.
std::string face_picture_path(std::int32_t actor_id);

// The player and valet gauges' common part: the HP with its colour rule.
class base_hp_drawer_t : public movable_widgets_drawer_t, public has_update_loss_t {
 public:
  base_hp_drawer_t(const std::shared_ptr<base_hp_drawer_t>& self, core::core_t& core, const float position[2],
                   const hp_gauge_layout_t& layout);

  // Stores the clamped values; whether the target or the maximum changed.
  // The caller refreshes when it did.
  bool set_hp(double hp, double max_hp, bool immediate);
  // The bar's colour for the shown HP: the low colour below configuration
  // 26's ratio.
  std::uint32_t colour_by_ratio() const;
  void advance(const inputter::state_t& step) override;

  const hp_gauge_layout_t* face_layout;
  const hp_gauge_layout_t* gauge_layout;
  std::shared_ptr<widget::image_box_t> frame;
  std::shared_ptr<widget::image_box_t> face;
  std::shared_ptr<draw::has_children_t> face_holder;
  std::int32_t face_id = 0;
  std::shared_ptr<widget::image_box_t> level_label;
  std::shared_ptr<widget::image_text_t> level_text;
  std::int32_t level = 0;
  std::shared_ptr<widget::solid_box_t> hp_border;
  std::shared_ptr<widget::image_text_t> max_text;
  std::int32_t max_hp = -1;
  std::shared_ptr<widget::solid_gauge_t> hp_bar;
  std::shared_ptr<widget::image_text_t> hp_text;
  rolling_number_t hp;

 protected:
  // The border one screen pixel round the bar.
  std::shared_ptr<widget::solid_box_t> make_border() const;
  // Puts the face picture of face_id into face_holder (none without a row).
  void build_face();
  // The shown HP into the text and the bar.
  void show_hp();
};

class pc_drawer_t : public base_hp_drawer_t {
 public:
  pc_drawer_t(const std::shared_ptr<pc_drawer_t>& self, core::core_t& core, std::int32_t face_id, std::int32_t level,
              bool visible, double hp, double max_hp);

  void refresh();
  void update_loss() override { refresh(); }
  // After a new face_id: the frame shows and the face is rebuilt.
  void set_face();
  // After a new level: the label and the number show.
  void set_level();
};

class vl_drawer_t : public base_hp_drawer_t {
 public:
  vl_drawer_t(const std::shared_ptr<vl_drawer_t>& self, core::core_t& core, std::int32_t valet_id, std::int32_t level,
              double hp, double max_hp, bool visible);

  // Builds the missing HP widgets (all when `rebuild`) and writes them.
  void refresh(bool rebuild);
  // The same for the level widgets.
  void show_level(bool rebuild);
  void rebuild_face();
  // Row r sits at y = 52 + 26 r; a gauge never placed slides in from the
  // left (unless immediate).
  void place(int row, bool immediate);
  void update_loss() override { refresh(false); }

  std::shared_ptr<draw::has_children_t> frame_holder;
  std::shared_ptr<draw::has_children_t> level_holder;
  std::shared_ptr<draw::has_children_t> hp_holder;
  bool shown = true;
  std::int32_t valet_id;
  valet_order_t order{-1, false};  // -1: no order (after every ordered valet)
};

class dp_drawer_t : public movable_widgets_drawer_t, public has_update_loss_t {
 public:
  dp_drawer_t(const std::shared_ptr<dp_drawer_t>& self, core::core_t& core, double loss_alpha);

  // Clamped to [0, capacity].
  void set_value(std::int32_t value, bool immediate);
  void show(bool immediate);
  void hide(bool immediate);
  void layout();
  void update_loss() override { layout(); }
  void advance(const inputter::state_t& step) override;

  rolling_number_t dp;
  std::int32_t capacity = 0;
  std::int32_t bar = 0;
  std::int32_t percent_base = 100;
  std::shared_ptr<widget::image_box_t> background;
  std::shared_ptr<widget::image_box_t> row_images[3];
  std::shared_ptr<widget::image_gauge_t> segments[9];
  std::shared_ptr<widget::image_text_t> percent_text;
  // 0 at construction, -1 while shown, positive while a hide is pending.
  double hide_timer = 0.0;
};

// The highest skill cost of the program-wide skill set, built for level 99
// and kept when the holder is empty.
std::int32_t highest_skill_cost();

}  // namespace varune::Interface
