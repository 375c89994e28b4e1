/*
 * Builds the fixed status drawers as small groups of child widgets and animates them from the
 * advance list. The constructors create the children at alpha 0 and fill them in only when asked
 * to be visible; otherwise a later change shows them. MP and TP each pass their value to a rolling
 * number, which advance steps and copies into the text. The caption strip is a state machine over
 * a stack of entries, whose last live entry is the one shown.
 */
#include "interface/hud/status.h"

#include <algorithm>
#include <cmath>

#include "vlib/scene_core.h"

namespace varune::Interface {

namespace detail_status {

constexpr std::int32_t kMpFrame = 1101, kPipEmpty = 1003, kPipFilled = 1004;
constexpr std::int32_t kTpLabel = 1103, kFloorLabel = 1105;
constexpr std::int32_t kCaptionIcons = 1013;

std::shared_ptr<widget::image_text_t> make_number(std::int32_t font, float x, float y, double alpha,
                                                  std::int32_t align_h, std::int32_t align_v) {
  auto text = std::make_shared<widget::image_text_t>(font, D3DXVECTOR2{x, y}, alpha, 1.0f);
  text->set_align(align_h, align_v);
  return text;
}

std::shared_ptr<widget::image_box_t> make_image(std::int32_t id, float x, float y, double alpha) {
  return std::make_shared<widget::image_box_t>(id, D3DXVECTOR2{x, y}, alpha, D3DXVECTOR2{1, 1});
}

void join_advance_list(core::core_t& core, const std::shared_ptr<advancer::node_t>& node) { core.advance_list.add(node); }

// One flashing pip: grows to 4x and fades out, then removes itself.
class flasher_t : public advancer::node_t, public suicider::node_t {
 public:
  // The flasher shares ownership of its pip and changes only that image's scale and alpha.
  explicit flasher_t(std::shared_ptr<widget::image_box_t> pip) : pip(std::move(pip)) {}
  void advance(const inputter::state_t& step) override {
    if (!step.running) return;
    elapsed += step.advance_time;
    if (elapsed < duration) {
      // The square root makes the change fast at first: a quarter of the way through, p is 0.5,
      // the scale 2.5 and the alpha 0.5.
      const double p = std::sqrt(elapsed / duration);
      const auto s = static_cast<float>(1.0 + 3.0 * p);
      pip->set_scale(s, s).set_alpha(1.0 - p);
      return;
    }
    if (container) suicide();
  }

  double elapsed = 0.0;
  double duration = 0.75;
  std::shared_ptr<widget::image_box_t> pip;
};

}  // namespace detail_status
using namespace detail_status;

// ---------------------------------------------------------------------------

mp_drawer_t::mp_drawer_t(const std::shared_ptr<mp_drawer_t>& self, core::core_t& core, std::int32_t mp_value,
                         std::int32_t max_value, bool visible)
    : widgets_drawer_t(self, core, kMpDrawOrder) {
  place_at(280, 10);
  // The maximum is raised to 0 first because std::clamp needs its upper bound not to be below the
  // lower one. MP 7 of 5 becomes 5, and a negative maximum leaves 0 of 0. The unsigned casts below
  // depend on this.
  max_mp = std::max(max_value, 0);
  mp = std::clamp(mp_value, 0, max_mp);
  shown_mp.set(mp, true);
  frame = add_child(make_image(kMpFrame, 0, 0, 0.0));
  mp_text = add_child(make_number(11, 82, 23, 0.0, 0, 1));
  // Shares self's ownership but takes the address from this, already cast to the base that the
  // list needs.
  join_advance_list(core, std::shared_ptr<advancer::node_t>(self, static_cast<advancer::node_t*>(this)));
  // A hidden drawer has no pips yet. The first set that changes the value or maximum builds them
  // and shows the frame.
  if (!visible) return;
  mp_text->set_number(static_cast<std::uint32_t>(shown_mp.value()));
  rebuild_pips();
}

// Pips zigzag over two rows, even ones above and odd ones below: 0 is at (109, 9), 1 at (120, 21),
// 2 at (131, 9) and 3 at (142, 21).
D3DXVECTOR2 mp_drawer_t::pip_position(int i) {
  return {static_cast<float>(109 + 22 * (i / 2) + 11 * (i % 2)), static_cast<float>(9 + 12 * (i % 2))};
}

// Makes one pip per point of max_mp and fills the first mp of them: 3 of 5 gives filled pips 0 to
// 2 and empty pips 3 and 4. The frame gets full alpha, while pips and number take loss_alpha.
void mp_drawer_t::rebuild_pips() {
  frame->set_alpha(1.0);
  pips.clear();
  for (int i = 0; i < max_mp; ++i) {
    const D3DXVECTOR2 at = pip_position(i);
    pips.push_back(add_child(make_image(i < mp ? kPipFilled : kPipEmpty, at.x, at.y, loss_alpha)));
  }
  mp_text->set_alpha(loss_alpha);
}

void mp_drawer_t::set(std::int32_t mp_value, std::int32_t max_value, bool immediate) {
  const std::int32_t new_max = std::max(max_value, 0);
  const std::int32_t new_mp = std::clamp(mp_value, 0, new_max);
  // Comes before the early return so that an immediate request reaches the rolling number even
  // when the value is unchanged. The pips switch at once, whatever the number does.
  shown_mp.set(new_mp, immediate);
  if (new_mp == mp && new_max == max_mp) return;
  mp = new_mp;
  max_mp = new_max;
  rebuild_pips();
}

// Uses an extra filled image over the pip's place, so the pip itself is not touched. The index is
// not checked against max_mp.
void mp_drawer_t::mp_flash(int index, core::core_t& core) {
  const D3DXVECTOR2 at = pip_position(index);
  auto flasher = std::make_shared<flasher_t>(add_child(make_image(kPipFilled, at.x, at.y, 1.0)));
  core.advance_list.add(flasher);
  // The local pointer ends with this call, so the core's container takes the flasher over; it
  // removes itself from there when its time is up.
  suicider::container_t::adopt(core.owned, flasher);
}

// The frame is left out, so it keeps its alpha when loss_alpha changes.
void mp_drawer_t::update_loss() {
  for (const auto& pip : pips) pip->set_alpha(loss_alpha);
  mp_text->set_alpha(loss_alpha);
}

void mp_drawer_t::advance(const inputter::state_t& step) {
  // While the step is not running the number isn't stepped, so a roll pauses and later goes on
  // from the same place.
  if (step.running && shown_mp.step(step.advance_time))
    mp_text->set_number(static_cast<std::uint32_t>(shown_mp.value()));
}

// ---------------------------------------------------------------------------

tp_drawer_t::tp_drawer_t(const std::shared_ptr<tp_drawer_t>& self, core::core_t& core, std::int32_t tp,
                         std::int32_t max_tp, bool visible)
    : widgets_drawer_t(self, core, kGaugeDrawOrder) {
  // The anchor is the right edge of the 1280-wide layout, so the number's offset of -38 puts it at
  // x 1242.
  place_at(1280, 10);
  shown_tp.set(std::clamp(tp, 0, std::max(max_tp, 0)), false);
  label = add_child(make_image(kTpLabel, 0, 0, 0.0));
  tp_text = add_child(make_number(5, -38, 24, 0.0, 1, 1));
  join_advance_list(core, std::shared_ptr<advancer::node_t>(self, static_cast<advancer::node_t*>(this)));
  if (!visible) return;
  tp_text->set_number(static_cast<std::uint32_t>(shown_tp.value()));
  refresh();
}

void tp_drawer_t::set(std::int32_t tp, std::int32_t max_tp) {
  const std::int32_t before = shown_tp.target;
  shown_tp.set(std::clamp(tp, 0, std::max(max_tp, 0)), false);
  // Targets are compared, not the number on show, so setting the same value during a roll changes
  // no alpha.
  if (shown_tp.target != before) refresh();
}

void tp_drawer_t::refresh() {
  label->set_alpha(1.0);
  tp_text->set_alpha(loss_alpha);
}

void tp_drawer_t::advance(const inputter::state_t& step) {
  if (step.running && shown_tp.step(step.advance_time))
    tp_text->set_number(static_cast<std::uint32_t>(shown_tp.value()));
}

// ---------------------------------------------------------------------------

floor_drawer_t::floor_drawer_t(const std::shared_ptr<floor_drawer_t>& self, core::core_t& core, std::int32_t number,
                               bool visible)
    : widgets_drawer_t(self, core, kGaugeDrawOrder) {
  place_at(1280, 50);
  // Numbers below 1 are shown as 1. This drawer never joins the advance list, and its number is
  // written only here.
  floor_no = std::max(number, 1);
  label = add_child(make_image(kFloorLabel, 0, 0, 0.0));
  floor_text = add_child(make_number(6, -38, 24, 0.0, 1, 1));
  if (!visible) return;
  label->set_alpha(1.0);
  floor_text->set_number(static_cast<std::uint32_t>(floor_no)).set_alpha(1.0);
}

// ---------------------------------------------------------------------------

caption_drawer_t::caption_drawer_t(const std::shared_ptr<caption_drawer_t>& self, core::core_t& core, bool is_wide)
    : widgets_drawer_t(self, core, kCaptionDrawOrder), wide(is_wide) {
  place_at(640, 42);
  // All parts of the strip hang under this holder, so a fade changes one alpha. It stays empty
  // until the first build.
  holder = add_child(std::make_shared<draw::has_children_t>());
  holder->alpha = 0.0;
  join_advance_list(core, std::shared_ptr<advancer::node_t>(self, static_cast<advancer::node_t*>(this)));
}

// Runs on each shown step as well as on push, so widgets are made only when missing and a text is
// set only when it differs.
void caption_drawer_t::build(const caption_entry_t& entry) {
  const float W = wide ? 640.0f : 250.0f;
  if (!backgrounds[0]) {
    // The two halves meet at x 0. The last argument is 175 for the narrow strip and 448 for the
    // wide one, where the second line is also placed.
    backgrounds[0] = holder->add_child(std::make_shared<widget::gradation_box_t>(
        widget::rect_t{-W, 0, 0, 37}, 3, 0xC8001040u, 0x00001040u, 1.0, 0.7f * W));
    backgrounds[1] = holder->add_child(std::make_shared<widget::gradation_box_t>(
        widget::rect_t{0, 0, W, 37}, 1, 0xC8001040u, 0x00001040u, 1.0, 0.7f * W));
  }
  if (!lines[0]) {
    lines[0] = holder->add_child(std::make_shared<widget::font_text_t>(25, D3DXVECTOR2{0, 29.6f}, 0xFFFFFFFFu, 1.0));
    lines[0]->set_align(0, 1);
    lines[0]->effect = 2;
  }
  if (lines[0]->text != entry.text.view()) lines[0]->set_text(entry.text.str());
  if (wide) {
    if (!lines[1]) {
      // 0.75 * 25 is 18.75, which the cast cuts to 18.
      lines[1] = holder->add_child(std::make_shared<widget::font_text_t>(
          static_cast<std::uint32_t>(0.75 * 25), D3DXVECTOR2{448, 29.6f}, 0xFFFFFFFFu, 1.0));
      lines[1]->set_align(1, 1);
      lines[1]->effect = 2;
      lines[1]->set_user_icon(widget::MakeUserIcon(kCaptionIcons));
    }
    if (lines[1]->text != entry.sub_text.view()) lines[1]->set_text(entry.sub_text.str());
  } else {
    lines[1].reset();
  }
  // Remembered here because the entry has already been popped when the fade-out needs the flag.
  immediate = entry.immediate;
}

void caption_drawer_t::push(caption_entry_t entry) {
  entries.push_back(std::move(entry));
  // A push during a fade-out turns it round from the current alpha. On a strip already shown, the
  // new text simply replaces the old.
  if (state == idle || state == fading_out) state = fading_in;
  build(entries.back());
  if (wide) holder->alpha = 1.0;
}

// Fades take half a second at 2.0 per second. The states are tested in order without else, so one
// step can pass through several of them.
void caption_drawer_t::advance(const inputter::state_t& step) {
  if (!step.running || state == idle) return;
  const double dt = step.advance_time;
  if (state == fading_in) {
    holder->alpha += 2.0 * dt;
    if (holder->alpha < 1.0) return;
    holder->alpha = 1.0;
    state = shown;
  }
  // Only expired entries at the top are popped, so an older caption returns when the newer one's
  // watch ends, if its own is still alive. An entry pushed without a watch counts as expired.
  if (state == shown) {
    while (!entries.empty() && entries.back().watch.expired()) entries.pop_back();
    if (!entries.empty()) {
      build(entries.back());
      return;
    }
    state = fading_out;
    // With alpha already 0, the block below finishes the fade within this same step.
    if (immediate) holder->alpha = 0.0;
  }
  if (state == fading_out) {
    holder->alpha -= 2.0 * dt;
    if (holder->alpha > 0.0) return;
    holder->alpha = 0.0;
    state = idle;
    // The members must be cleared together with the holder's children: build creates only what is
    // null, and would otherwise go on using widgets no longer in the tree. entries is already
    // empty here.
    lines[0].reset();
    lines[1].reset();
    backgrounds[0].reset();
    backgrounds[1].reset();
    holder->children.clear();
  }
}

}  // namespace varune::Interface
