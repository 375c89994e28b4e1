/*
 * Draws the HP gauges of the player and the valets, and the three-bar DP gauge, as widgets on
 * sliding drawers. New values come in through set_hp or set_value, which clamp them; a rolling
 * number then steps in advance, and the widgets are rewritten as it moves. Both HP gauges share
 * that number, the maximum and the colour rule, but the player's gauge creates its widgets up
 * front while a valet's gauge creates them on demand inside fixed holders. set_hp only stores
 * values, so its caller has to refresh when it returns true. loss_alpha sets the opacity of the HP
 * and DP parts and is applied again through update_loss.
 */
#include "interface/hud/gauges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/game_ports.h"
#include "data/levels.h"
#include "interface/core/actorinf.h"
#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "render/texture.h"
#include "vlib/convert.h"

namespace varune::Interface {

// The fields are filled by position, so their order must follow the struct. Drawers keep a pointer
// to the layout, which therefore has to outlive them, as this constant does. The bar spans 136 to
// 252, 116 units, and hp_x 193 parts the two numbers near its middle.
const hp_gauge_layout_t kPlayerGaugeLayout = {
    2, 1000, 40, 27, 40, 27, 3, 4, 193, 22, {136, 23, 252, 27}, 0xFF36C100u, 0xFFF2BE17u, 1100};
// The narrower form: the bar spans 76 to 148, 72 units, and is 2 units high against the player's
// 4. The two colours are the same in both layouts.
const hp_gauge_layout_t kValetGaugeLayout = {
    2, 1000, 38, 22, 38, 23, 4, 7, 114, 17, {76, 19, 148, 21}, 0xFF36C100u, 0xFFF2BE17u, 1109};

namespace detail_gauges {

// The DP percentage also uses this glyph number, as its suffix in font 2.
constexpr std::int32_t kHpGlyph = 10;  // the glyph between the current and the maximum HP
// The nine segments take consecutive images from the first one, 1203 to 1211.
constexpr std::int32_t kDpRowImage = 1202, kDpFirstSegment = 1203, kDpBackground = 1107;
constexpr float kDpBaseX = 65, kDpBaseY = 16;

std::shared_ptr<widget::image_text_t> make_number(std::int32_t font, float x, float y, double alpha, float scale,
                                                  std::int32_t align_h, std::int32_t align_v) {
  auto text = std::make_shared<widget::image_text_t>(font, D3DXVECTOR2{x, y}, alpha, scale);
  text->set_align(align_h, align_v);
  return text;
}

// The cast wraps a negative number, so -1 would show as 4294967295. set_hp keeps the maximum at 1
// or more and the HP target at 0 or more before they get here.
std::uint32_t shown_number(std::int32_t value) { return static_cast<std::uint32_t>(value); }

}  // namespace detail_gauges
using namespace detail_gauges;

// Both a missing actor row and a null path from the table end as an empty string, which build_face
// takes as "no picture". Number 7 gives "battle\ch007"; the 32 bytes hold the prefix and the
// longest 32-bit number.
std::string face_picture_path(std::int32_t actor_id) {
  const actorinf_t* row = find_actorinf(actor_id);
  if (!row) return {};
  char name[32];
  std::snprintf(name, sizeof name, "battle\\ch%03d", static_cast<int>(row->number));
  const char* path = GetFilePath(CurrentDataPathTable, 18, name);
  return path ? std::string(path) : std::string();
}

// The first call on an empty holder pays for the build, and later calls read the kept set. A set
// that is already there is used as it is, whatever level it was built for.
std::int32_t highest_skill_cost() {
  info::skill_set_holder_t& holder = info::skill_set_holder();
  if (!holder.get()) holder.reset(std::make_unique<info::skill_set_t>(info::skill_set_t::build_for_level(99)));
  return holder.get()->highest_key;
}

// ---------------------------------------------------------------------------

base_hp_drawer_t::base_hp_drawer_t(const std::shared_ptr<base_hp_drawer_t>& self, core::core_t& core,
                                   const float at[2], const hp_gauge_layout_t& layout)
    : movable_widgets_drawer_t(self, core, at), face_layout(&layout), gauge_layout(&layout) {}

// The maximum is raised to at least 1, which keeps the division in colour_by_ratio valid, and the
// HP is held between 0 and that maximum: 150 of 120 is stored as 120 of 120, and 5 of 0 as 1 of 1.
// NaN fails both comparisons and ends as HP 0 or maximum 1.
bool base_hp_drawer_t::set_hp(double hp_value, double max_value, bool immediate) {
  const double m = max_value >= 1.0 ? max_value : 1.0;
  const double v = hp_value > 0.0 ? std::min(hp_value, m) : 0.0;
  const std::int32_t M = std::max(to_i32(m), 1);
  const std::int32_t V = std::clamp(to_i32(v), 0, M);
  // Taken before hp.set replaces the target. It compares the target and not the shown value, so
  // repeating the same HP during a roll does not count as a change.
  const bool changed = !(hp.target == V && max_hp == M);
  hp.set(V, immediate);
  max_hp = M;
  return changed;
}

// Uses the rolling value, so the colour can switch in the middle of a roll. The comparison is
// strict: with a ratio of 0.25 and a maximum of 120, 30 HP keeps the normal colour and 29 takes
// the low one. With the fallback of 0 no HP counts as low.
std::uint32_t base_hp_drawer_t::colour_by_ratio() const {
  const float r = static_cast<float>(hp.value()) / static_cast<float>(max_hp);
  const float t = data::config_float(26, 0.0f);
  return t > r ? gauge_layout->low_colour : gauge_layout->normal_colour;
}

// Writes only what changes during a roll; the maximum and the bar's range belong to refresh. The
// null checks matter for a valet gauge built invisible, which has no HP widgets yet but may
// already be rolling.
void base_hp_drawer_t::show_hp() {
  const std::int32_t v = hp.value();
  if (hp_text) hp_text->set_number(shown_number(v));
  if (hp_bar) hp_bar->set_value(v).set_color(colour_by_ratio());
}

// The roll stands still while the step is not running, but the base class is advanced either way.
void base_hp_drawer_t::advance(const inputter::state_t& step) {
  if (step.running && hp.step(step.advance_time)) show_hp();
  movable_widgets_drawer_t::advance(step);
}

std::shared_ptr<widget::solid_box_t> base_hp_drawer_t::make_border() const {
  // One screen pixel in drawer units, moved up to the next float so that rounding cannot make it
  // thinner than a pixel. At a ScreenScale of 2 it is just above 0.5.
  const float d = std::nextafter(static_cast<float>(1.0 / ScreenScale), INFINITY);
  const widget::rect_t& r = gauge_layout->bar;
  return std::make_shared<widget::solid_box_t>(widget::rect_t{r.left - d, r.top - d, r.right + d, r.bottom + d},
                                               0xFF000000u, loss_alpha);
}

// The holder is emptied before the path is looked up, so an id without a picture leaves no old
// face behind. Only the holder's children change, and the face keeps its place among the gauge's
// other parts.
void base_hp_drawer_t::build_face() {
  face_holder->children.clear();
  face.reset();
  const std::string path = face_picture_path(face_id);
  if (path.empty()) return;
  face = std::make_shared<widget::image_box_t>(std::make_shared<graphic::file_texture_t>(path),
                                               D3DXVECTOR2{0, 0}, 1.0, D3DXVECTOR2{1, 1});
  face_holder->add_child(face);
}

// ---------------------------------------------------------------------------

namespace detail_gauges {
constexpr float kPlayerAt[2] = {0, 10};
// The negative y marks a gauge that has not been placed yet; place tests for it.
constexpr float kValetAt[2] = {-300, -100};
// The same point hide moves to, so the first show slides in along y = 50.
constexpr float kDpAt[2] = {-300, 50};
}  // namespace detail_gauges
using namespace detail_gauges;

// Creates each widget except the face picture whether or not the gauge is visible, so refresh,
// set_face and set_level can use the pointers without checks. The frame and both HP numbers start
// at alpha 0 until one of those methods raises them.
pc_drawer_t::pc_drawer_t(const std::shared_ptr<pc_drawer_t>& self, core::core_t& core, std::int32_t face,
                         std::int32_t level_value, bool visible, double hp_value, double max_value)
    : base_hp_drawer_t(self, core, kPlayerAt, kPlayerGaugeLayout) {
  const hp_gauge_layout_t& l = *gauge_layout;
  frame = std::make_shared<widget::image_box_t>(l.frame_image, D3DXVECTOR2{0, 0}, 0.0, D3DXVECTOR2{1, 1});
  face_holder = std::make_shared<draw::has_children_t>();
  face_id = face;
  level_label = std::make_shared<widget::image_box_t>(l.level_label_image, D3DXVECTOR2{l.level_label_x, l.level_label_y},
                                                      1.0, D3DXVECTOR2{1, 1});
  level_text = make_number(l.level_font, l.level_text_x, l.level_text_y, 1.0, 1.0f, -1, 1);
  level = level_value;
  hp_border = make_border();
  max_text = make_number(l.max_font, l.hp_x, l.hp_y, 0.0, 1.0f, -1, 1);
  max_text->set_prefix(kHpGlyph);
  max_hp = -1;
  hp_bar = std::make_shared<widget::solid_gauge_t>(l.bar, 1, l.normal_colour, 1.0);
  hp_text = make_number(l.hp_font, l.hp_x, l.hp_y, 0.0, 1.0f, 1, 1);
  // Only stores the values; nothing reaches the widgets until show_hp and refresh run.
  set_hp(hp_value, max_value, true);
  // The border is a filled black box larger than the bar, so it is added before the bar, and the
  // numbers come after both.
  for (const std::shared_ptr<draw::node_t>& child :
       {std::shared_ptr<draw::node_t>(frame), std::shared_ptr<draw::node_t>(face_holder),
        std::shared_ptr<draw::node_t>(level_text), std::shared_ptr<draw::node_t>(level_label),
        std::shared_ptr<draw::node_t>(hp_border), std::shared_ptr<draw::node_t>(hp_bar),
        std::shared_ptr<draw::node_t>(max_text), std::shared_ptr<draw::node_t>(hp_text)})
    add_child(child);
  if (!visible) return;
  frame->set_alpha(1.0);
  build_face();
  set_level();
  // Both calls are needed: show_hp writes the current HP and the bar's value, while refresh writes
  // the maximum, the bar's range and the opacities.
  show_hp();
  refresh();
}

// Only the HP parts follow loss_alpha; the frame, face and level keep their own alpha.
void pc_drawer_t::refresh() {
  hp_text->set_alpha(loss_alpha);
  max_text->set_alpha(loss_alpha);
  hp_bar->set_alpha(loss_alpha);
  hp_border->set_alpha(loss_alpha);
  max_text->set_number(shown_number(max_hp));
  hp_bar->set_range(0, max_hp).set_color(colour_by_ratio());
}

void pc_drawer_t::set_face() {
  frame->set_alpha(1.0);
  build_face();
}

void pc_drawer_t::set_level() {
  level_label->set_alpha(1.0);
  level_text->set_number(shown_number(level)).set_alpha(1.0);
}

// ---------------------------------------------------------------------------

vl_drawer_t::vl_drawer_t(const std::shared_ptr<vl_drawer_t>& self, core::core_t& core, std::int32_t id,
                         std::int32_t level_value, double hp_value, double max_value, bool visible)
    : base_hp_drawer_t(self, core, kValetAt, kValetGaugeLayout), valet_id(id) {
  // The four holders are added at once, even for an invisible gauge, so the layers keep this order
  // however late their contents are created.
  frame_holder = add_child(std::make_shared<draw::has_children_t>());
  face_holder = add_child(std::make_shared<draw::has_children_t>());
  level_holder = add_child(std::make_shared<draw::has_children_t>());
  hp_holder = add_child(std::make_shared<draw::has_children_t>());
  face_id = id;
  level = level_value;
  set_hp(hp_value, max_value, true);
  if (!visible) return;
  frame = frame_holder->add_child(
      std::make_shared<widget::image_box_t>(gauge_layout->frame_image, D3DXVECTOR2{0, 0}, 1.0, D3DXVECTOR2{1, 1}));
  build_face();
  show_level(false);
  refresh(false);
}

// A rebuild has to drop the pointers and also clear the holder: with the pointers alone reset, the
// old widgets would stay in the holder beside the new ones. Without a rebuild only missing widgets
// are created, and the existing ones just get new values.
void vl_drawer_t::refresh(bool rebuild) {
  const hp_gauge_layout_t& l = *gauge_layout;
  if (rebuild) {
    max_text.reset();
    hp_text.reset();
    hp_border.reset();
    hp_bar.reset();
    hp_holder->children.clear();
  }
  if (!max_text) {
    max_text = hp_holder->add_child(make_number(l.max_font, l.hp_x, l.hp_y, loss_alpha, 1.0f, -1, 1));
    max_text->set_prefix(kHpGlyph);
  }
  if (!hp_text) hp_text = hp_holder->add_child(make_number(l.hp_font, l.hp_x, l.hp_y, loss_alpha, 1.0f, 1, 1));
  // A new border calls for a new bar, so that the bar is a later child than the filled box round
  // it.
  if (!hp_border) {
    hp_border = hp_holder->add_child(make_border());
    hp_bar.reset();
  }
  if (!hp_bar) hp_bar = hp_holder->add_child(std::make_shared<widget::solid_gauge_t>(l.bar, 1, l.normal_colour, loss_alpha));
  max_text->set_number(shown_number(max_hp)).set_alpha(loss_alpha);
  hp_text->set_number(shown_number(hp.value())).set_alpha(loss_alpha);
  hp_border->set_alpha(loss_alpha);
  hp_bar->set_value(hp.value()).set_range(0, max_hp).set_color(colour_by_ratio()).set_alpha(loss_alpha);
}

// Follows the same pattern as refresh, but the level stays at full alpha whatever loss_alpha is.
void vl_drawer_t::show_level(bool rebuild) {
  const hp_gauge_layout_t& l = *gauge_layout;
  if (rebuild) {
    level_label.reset();
    level_text.reset();
    level_holder->children.clear();
  }
  if (!level_label)
    level_label = level_holder->add_child(std::make_shared<widget::image_box_t>(
        l.level_label_image, D3DXVECTOR2{l.level_label_x, l.level_label_y}, 1.0, D3DXVECTOR2{1, 1}));
  if (!level_text) level_text = level_holder->add_child(make_number(l.level_font, l.level_text_x, l.level_text_y, 1.0, 1.0f, -1, 1));
  level_text->set_number(shown_number(level)).set_alpha(1.0);
}

void vl_drawer_t::rebuild_face() { build_face(); }

void vl_drawer_t::place(int row, bool immediate) {
  if (!shown || !registered()) return;
  const float y = 52.0f + 26.0f * static_cast<float>(row);
  // A gauge still at its starting height first jumps to x = -300 at the row's own y, so the slide
  // that follows is purely horizontal. Row 1, for example, enters at y = 78.
  if (position[1] < 0 && !immediate) {
    const float off[2] = {-300, y};
    move_to(off, true, false);
  }
  const float at[2] = {0, y};
  move_to(at, immediate, false);
  rebuild_face();
  show_level(true);
  refresh(true);
}

// ---------------------------------------------------------------------------

dp_drawer_t::dp_drawer_t(const std::shared_ptr<dp_drawer_t>& self, core::core_t& core, double loss)
    : movable_widgets_drawer_t(self, core, kDpAt) {
  loss_alpha = loss;
  capacity = highest_skill_cost();
  // Integer division: a capacity of 100 gives bars of 33, and one below 3 gives 0, which layout
  // treats as a gauge with nothing to show.
  bar = capacity / 3;
  percent_base = data::config_int(42, 100);
  background = add_child(std::make_shared<widget::image_box_t>(kDpBackground, D3DXVECTOR2{0, 0}, 1.0, D3DXVECTOR2{1, 1}));
  for (int k = 0; k < 3; ++k) {
    row_images[k] = add_child(
        std::make_shared<widget::image_box_t>(kDpRowImage, D3DXVECTOR2{kDpBaseX, kDpBaseY}, 0.0, D3DXVECTOR2{1, 1}));
    for (int g = 3 * k; g < 3 * k + 3; ++g) {
      segments[g] = add_child(std::make_shared<widget::image_gauge_t>(
          kDpFirstSegment + g, 1, D3DXVECTOR2{kDpBaseX, kDpBaseY}, D3DXVECTOR2{1, 1}, 0.0));
      // Multiplying before dividing leaves no gaps between segments. With a bar of 10 the first
      // three cover 0 to 3, 3 to 6 and 6 to 10, and the next begins at 10.
      segments[g]->set_range((g * bar) / 3, ((g + 1) * bar) / 3);
    }
  }
  percent_text = add_child(make_number(2, 100, 10, 1.0, 0.8f, 1, 1));
  percent_text->set_suffix(kHpGlyph);
}

void dp_drawer_t::set_value(std::int32_t value, bool immediate) {
  // The inner max keeps the upper bound from falling below 0, since std::clamp is undefined when
  // its bounds are reversed.
  const std::int32_t v = std::clamp(value, 0, std::max(capacity, 0));
  if (dp.set(v, immediate)) layout();
}

void dp_drawer_t::show(bool immediate) {
  // Any value that is not positive cancels a pending hide, because advance counts down only above
  // 0.
  hide_timer = -1.0;
  const float at[2] = {0, 50};
  move_to(at, immediate, false);
}

void dp_drawer_t::hide(bool immediate) {
  hide_timer = 0.0;
  const float at[2] = {-300, 50};
  move_to(at, immediate, true);
}

void dp_drawer_t::layout() {
  if (bar == 0 || percent_base == 0) {  // no divisor: no rows and no percentage
    for (int i = 0; i < 3; ++i) {
      row_images[i]->set_alpha(0.0);
      for (int g = 3 * i; g < 3 * i + 3; ++g) segments[g]->set_alpha(0.0);
    }
    percent_text->set_alpha(0.0);
    return;
  }
  struct place_t {
    float dx, dy, scale;
  };
  // Indexed by the front bar, then by the row. The front bar sits at full scale, while the fuller
  // ones behind it shrink and shift right. A NAN in dx marks a row that is not in use and keeps
  // its old place at alpha 0.
  static constexpr place_t kRows[3][3] = {
      {{0, 0, 1.0f}, {NAN, 0, 0}, {NAN, 0, 0}},
      {{13, 4, 0.9f}, {-1, -2, 1.0f}, {NAN, 0, 0}},
      {{26, 6, 0.8f}, {12, 1, 0.9f}, {-2, -5, 1.0f}},
  };
  const std::int32_t v = dp.value();
  // Subtracting 1 keeps an exactly full bar in front: with bars of 30, 30 gives 0, 31 gives 1 and
  // 90 gives 2. A value of 0 also gives 0, as the division truncates towards zero. The upper limit
  // catches the remainder of an uneven capacity: 100 with bars of 33 would give 3.
  const std::int32_t b = std::clamp((v - 1) / bar, 0, 2);
  for (int i = 0; i < 3; ++i) {
    const place_t& p = kRows[b][i];
    const double alpha = i <= b ? loss_alpha : 0.0;
    const bool moved = !std::isnan(p.dx);
    const D3DXVECTOR2 at{kDpBaseX + p.dx, kDpBaseY + p.dy};
    if (moved) row_images[i]->set_position(at.x, at.y).set_scale(p.scale, p.scale);
    row_images[i]->set_alpha(alpha);
    for (int g = 3 * i; g < 3 * i + 3; ++g) {
      if (moved) segments[g]->set_position(at.x, at.y).set_scale(p.scale, p.scale);
      // Each segment gets the whole value; the range set in the constructor decides which part of
      // it the segment stands for.
      segments[g]->set_value(v).set_alpha(alpha);
    }
  }
  // Widened to 64 bits so the product cannot overflow, then cut down: 50 on a base of 120 shows
  // 41. The result can pass 100 when the capacity is above the base.
  const auto percent = static_cast<std::int64_t>(v) * 100 / percent_base;
  percent_text->set_number(static_cast<std::uint32_t>(percent)).set_alpha(loss_alpha);
}

void dp_drawer_t::advance(const inputter::state_t& step) {
  if (step.running) {
    // The countdown runs only in running steps. With 0.5 left and steps of 0.2, the third step
    // calls hide, which sets the timer to 0 so that it fires once.
    if (hide_timer > 0) {
      hide_timer -= step.advance_time;
      if (hide_timer <= 0) hide(false);
    }
    if (dp.step(step.advance_time)) layout();
  }
  movable_widgets_drawer_t::advance(step);
}

}  // namespace varune::Interface
