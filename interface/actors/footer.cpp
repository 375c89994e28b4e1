/*
 * Draws a label or gauge under an actor and keeps it in step with the actor's position and hit
 * points. The setters store text or a percentage in a drawer and mark it dirty; they make no
 * widgets. On prepare, each slot is compared with the shared switch and the gate, dirty drawers
 * build or drop their widgets, and the actor's position is projected to the screen. Between draws
 * the gauge's advance slides its value toward the target. Show requests and freezes are
 * program-wide lists of weak tokens, which end when their owners let go.
 */
#include "interface/actors/footer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "data/battle_options.h"
#include "interface/actors/actor.h"
#include "interface/actors/condition_icons.h"
#include "interface/core/implement.h"
#include "platform/input.h"
#include "platform/shell_settings.h"
#include "puppet/display.h"
#include "vlib/convert.h"
#include "vlib/fmath.h"
#include "vlib/input_info.h"
#include "widget/font_text.h"
#include "widget/image.h"

namespace varune::Interface {

namespace detail_footer {

// Drops expired tokens from the back; true when a live one remains.
bool any_live(std::vector<std::weak_ptr<const void>>& list) {
  while (!list.empty() && list.back().expired()) list.pop_back();
  // Only the tail is pruned: with live, expired, live nothing is dropped, and the answer is still
  // right because the last token is live.
  return !list.empty();
}

std::weak_ptr<footer_t::input_t>& input_cache() {
  static std::weak_ptr<footer_t::input_t> cache;
  return cache;
}

std::shared_ptr<footer_t::input_t> scene_input(core::core_t& scene) {
  std::shared_ptr<footer_t::input_t> input = input_cache().lock();
  // The cache holds a single switch, so a footer in another scene replaces it, while older footers
  // keep theirs through their `input` member.
  if (input && input->core == &scene) return input;
  input = std::make_shared<footer_t::input_t>(&scene);
  scene.input_list.add(std::shared_ptr<inputter::node_t>(input, static_cast<inputter::node_t*>(input.get())));
  input_cache() = input;
  return input;
}

// Zero at a screen scale of 1 and 3.25 at 2; the pictures add it to their y, the text subtracts
// it.
float widget_lift() { return (logical_screen_scale() - 1.0f) * 3.25f; }

}  // namespace detail_footer

namespace dft = detail_footer;

std::vector<std::weak_ptr<const void>>& footer_show_requests() {
  static std::vector<std::weak_ptr<const void>> list;
  return list;
}

std::vector<std::weak_ptr<const void>>& footer_freezes() {
  static std::vector<std::weak_ptr<const void>> list;
  return list;
}

void add_footer_show_request(std::weak_ptr<const void> token) {
  dft::any_live(footer_show_requests());
  if (!token.expired()) footer_show_requests().push_back(std::move(token));
}

void freeze_footer_gauges(implement_t& core, std::weak_ptr<const void> token) {
  if (token.expired()) return;
  dft::any_live(footer_freezes());
  footer_freezes().push_back(std::move(token));
  for (const auto& [unit, actor] : core.actors) {
    if (!actor || (actor->marker.kind != 12 && actor->marker.kind != 13)) continue;
    footer_t* footer = actor->footer.get();
    if (!footer || footer->frozen) continue;
    footer->frozen = true;
    // Hiding drops the widgets but keeps the drawer and its value, so prepare can rebuild the
    // gauge once no freeze token is live.
    if (footer_t::hp_t* gauge = footer->gauge()) gauge->hide();
  }
}

std::pair<std::int32_t, std::int32_t> footer_images(std::int32_t kind, bool alt) {
  std::int32_t frame = 1214, gauge = 1224;
  switch (kind) {
    case 8: frame = 1215, gauge = 1225; break;
    case 9:
    case 10:
    case 11: frame = 1216, gauge = 1226; break;
    case 12: frame = 1213, gauge = 1223; break;
    case 13: frame = 1212, gauge = 1222; break;
    default: break;
  }
  // Kind 9 gives 1216 and 1226, or 1221 and 1231 when alt.
  return alt ? std::pair{frame + 5, gauge + 5} : std::pair{frame, gauge};
}

void footer_t::input_t::input(inputter::state_t&) {
  shown = BtlTextVisible != 0 || input_info::key_binding_held() || dft::any_live(footer_show_requests());
}

footer_t::footer_t(const std::shared_ptr<footer_t>& self, implement_t& owner, const std::shared_ptr<actor_t>& body,
                   std::int32_t marker_kind)
    : draw::has_children_t(kFooterPriority + (body && body->unit_byte ? 1 : 0), 0.0f),
      enable_pre_shared_from_this(self),
      actor(body),
      gate_flags(&owner.reveal_flags),
      kind(marker_kind),
      always(marker_kind >= 6 && marker_kind <= 13),
      number(marker_kind >= 6 && marker_kind <= 11),
      gated(marker_kind == 2),
      core(owner.scene_core) {
  // The scene core must exist here; ensure checks it first. `gate_flags` points into the owner,
  // which must outlive this footer.
  input = dft::scene_input(*core);
  // The text slot has the switch even for always-shown kinds, so its first update takes over the
  // switch's state; the gauge slot of those kinds has none and stays shown.
  text_slot = {always, input.get(), false, {}};
  hp_slot = {always, always ? nullptr : input.get(), false, {}};
  core->draw_list.add(std::shared_ptr<draw::node_t>(self, static_cast<draw::node_t*>(this)));
}

footer_t::hp_t* footer_t::gauge() const { return static_cast<hp_t*>(hp_slot.drawer.get()); }
footer_t::text_t* footer_t::label() const { return static_cast<text_t*>(text_slot.drawer.get()); }

std::int32_t footer_t::slot_value(const slot_t& slot) const {
  const bool gate_open = (*gate_flags & 0x20) != 0;
  return slot.shown && !(gated && !gate_open) ? kind : 0;
}

bool footer_t::update_slot(slot_t& slot, drawer_t* drawer) {
  const bool gate_open = (*gate_flags & 0x20) != 0;
  if (slot.switch_ && slot.switch_->shown != slot.shown) {
    slot.shown = slot.switch_->shown;
    slot.gate = gate_open;
    if (drawer) drawer->dirty = true;
  } else if (gated && gate_open != slot.gate) {
    slot.gate = gate_open;
    if (drawer) drawer->dirty = true;
  }
  // Without a drawer the slot's state is still kept up to date; a new drawer starts dirty, so it
  // builds from that state.
  if (!drawer) return false;
  if (drawer->dirty) {
    drawer->dirty = false;
    if (drawer->update(*this, slot_value(slot))) sort_children();
  }
  return drawer->has_widget();
}

void footer_t::sort_children() {
  // Pictures first, then the gauge, the text last.
  children.clear();
  if (hp_t* g = gauge()) {
    if (g->frame) add_child(g->frame);
    if (g->gauge) add_child(g->gauge);
  }
  if (text_t* t = label(); t && t->widget) add_child(t->widget);
}

void footer_t::prepare(draw_context_t& parent) {
  if (frozen && !dft::any_live(footer_freezes())) {
    frozen = false;
    if (hp_t* g = gauge()) g->dirty = true;
  }
  // Both slots are updated before the test, since a short-circuited || could skip the text. A
  // frozen gauge is passed as null so it stays unbuilt.
  const bool a = update_slot(hp_slot, frozen ? nullptr : gauge());
  const bool b = update_slot(text_slot, label());
  if (a || b) {
    std::shared_ptr<actor_t> body = actor.lock();
    if (!body || !body->puppet) {
      if (hp_t* g = gauge()) g->hide();
      if (text_t* t = label()) t->hide();
    } else {
      puppet::implement_t& p = *body->puppet->impl;
      // The height is fixed at 0.05 rather than taken from the puppet, so a raised body does not
      // lift its footer.
      const D3DXVECTOR3 s =
          project_to_back_buffer(D3DXVECTOR3(p.position[0] + p.offset[0] * p.scale_x, 0.05f,
                                             p.position[2] + p.offset[2] * p.scale_x));
      // The negated range makes a NaN depth count as off screen too; the widgets are kept and
      // merely made transparent.
      if (!(s.z > 0.0f && s.z < 1.0f)) {
        alpha = 0.0;
      } else {
        const std::int32_t order = kFooterPriority + (body->unit_byte ? 1 : 0);
        if (priority != order || depth != s.z) {
          priority = order;
          depth = s.z;
          ++draw::detail::container_t::change_counter();
        }
        const std::int32_t x = to_i32(round_half_even(s.x));
        const std::int32_t y = to_i32(round_half_even(s.y));
        if (x != last_x || y != last_y || !transform) {
          last_x = x;
          last_y = y;
          const float screen = logical_screen_scale();
          const DrawingRect& box = DrawingRectangle;
          const float e = always ? 10.0f : -4.0f;
          auto m = std::make_shared<graphic::matrix_t>();
          D3DXMatrixIdentity(reinterpret_cast<D3DXMATRIX*>(m.get()));
          // With x 640, left 0 and a screen scale of 2 the footer goes to 320; below, the 10 or -4
          // is added before the division, in unscaled pixels.
          m->_41 = (static_cast<float>(x) - static_cast<float>(box.left)) / screen;
          m->_42 = (static_cast<float>(y) + e - static_cast<float>(box.top)) / screen;
          transform = std::move(m);
        }
        alpha = puppet::combine_alpha(p.alpha_tokens);
      }
    }
  }
  draw::has_children_t::prepare(parent);
}

void footer_t::set_text(const basic_string_t<char>& text) {
  // A plain label replaces the gauge, so a later set_hp makes a new one that starts at its value
  // without sliding.
  hp_slot.drawer.reset();
  set_text_drawer(text, false, 0xFFFFFFFFu);
}

void footer_t::set_text_drawer(const basic_string_t<char>& text, bool is_number, std::uint32_t colour) {
  if (!text_slot.drawer) {
    auto part = std::make_shared<text_t>();
    part->text = text;
    part->is_number = is_number;
    part->colour = colour;
    text_slot.drawer = std::move(part);
    return;
  }
  text_t& part = *label();
  if (part.text.view() != text.view() || part.is_number != is_number || part.colour != colour) {
    part.text = text;
    part.is_number = is_number;
    part.colour = colour;
    // Marked only on a real change, so repeating the same text costs no update; a new part needs
    // no mark because drawers start dirty.
    part.dirty = true;
  }
}

void footer_t::set_hp(const actorinf_t* row, std::int32_t look, double maximum, double current) {
  if (row && (row->flags & actorinf_t::kMarkerAndFooterText)) return;
  const double top = maximum >= 1.0 ? maximum : 1.0;  // NaN too
  // A value below 1 counts as empty and one above the maximum as full: 50 of 200 gives 25 percent,
  // 0.5 of 200 gives 0.
  const double shown = current < 1.0 ? 0.0 : std::min(current, top);
  const std::int32_t percent = to_i32_sat(shown * 100.0 / top);
  const bool alt = look == 1;
  if (!hp_slot.drawer) {
    auto part = std::make_shared<hp_t>(alt);
    part->set_now(percent);
    core->advance_list.add(std::shared_ptr<advancer::node_t>(part, static_cast<advancer::node_t*>(part.get())));
    hp_slot.drawer = std::move(part);
  } else {
    hp_t& part = *gauge();
    part.set_animated(percent);
    if (part.alt != alt) {
      part.alt = alt;
      // update picks images only when it makes a widget, so switching the look means dropping
      // both.
      part.frame.reset();
      part.gauge.reset();
      part.dirty = true;
    }
  }
  if (number) {
    std::int32_t n = 0;
    if (current >= 1.0) {
      // The digits jump to the new value while the gauge slides; the inner max keeps the clamp
      // bounds in order.
      n = std::clamp(to_i32_sat(current), 1, std::max(1, to_i32_sat(top)));
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", n);
    set_text_drawer(basic_string_t<char>(digits), true, alt ? kFooterAltColour : 0xFFFFFFFFu);
  }
}

void footer_t::text_t::hide() { widget.reset(); }

bool footer_t::text_t::update(footer_t& footer, std::int32_t value) {
  if (value == 0) {
    hide();
    return false;
  }
  bool made = false;
  if (!widget) {
    // Numbers get 3 * 125 / 100 = 3.75 added to their y, labels 0.
    const float y = (is_number ? 3.0f : 0.0f) * 125.0f / 100.0f - dft::widget_lift();
    widget = std::make_shared<widget::font_text_t>(is_number ? 12u : 15u, D3DXVECTOR2{0.0f, y}, 0xFFFFFFFFu, 1.0);
    widget->effect = 2;
    widget->set_align(0, -1);
    footer.add_child(widget);
    made = true;
  }
  if (widget->text != text.view()) widget->set_text(text.str());
  if (widget->color() != colour) widget->set_color(colour);
  return made;
}

void footer_t::hp_t::hide() {
  frame.reset();
  gauge.reset();
}

bool footer_t::hp_t::update(footer_t& footer, std::int32_t value) {
  if (value == 0) {
    hide();
    return false;
  }
  const std::pair<std::int32_t, std::int32_t> images = footer_images(value, alt);
  const D3DXVECTOR2 at{0.0f, dft::widget_lift()};
  bool made = false;
  if (!frame) {
    frame = std::make_shared<widget::image_box_t>(images.first, at, 1.0, D3DXVECTOR2{1.0f, 1.0f});
    footer.add_child(frame);
    made = true;
  }
  if (!gauge) {
    gauge = std::make_shared<widget::image_gauge_t>(images.second, static_cast<widget::directional_t>(1), at,
                                                    D3DXVECTOR2{1.0f, 1.0f}, 1.0);
    gauge->set_range(0.0, 100.0);
    footer.add_child(gauge);
    made = true;
  }
  // Truncated to a whole percent, matching advance, which compares whole numbers during a slide
  // before marking the part dirty.
  const double v = std::isnan(current) ? 0.0 : static_cast<double>(static_cast<std::int32_t>(current));
  if (gauge->value() != v) gauge->set_value(v);
  return made;
}

void footer_t::hp_t::set_now(std::int32_t v) {
  const double before = current;
  target = v;
  current = v;
  if (std::isnan(before)) {
    animating = false;
    dirty = true;
  } else {
    // `current` already equals the target, so the next running step sees a distance below 1, marks
    // the part dirty and stops.
    animating = true;
  }
}

void footer_t::hp_t::set_animated(std::int32_t v) {
  target = v;
  if (std::isnan(current)) {
    // NaN means no value yet: there is nothing to slide from, so the first one is taken at once.
    current = v;
    animating = false;
    dirty = true;
  } else {
    animating = static_cast<double>(v) != current;
  }
}

void footer_t::hp_t::advance(const inputter::state_t& step) {
  if (!step.running || !animating) return;
  const double d = std::fabs(target - current);
  const auto before = static_cast<std::int32_t>(current);
  if (d < 1.0) {
    current = target;
    animating = false;
    dirty = true;
    return;
  }
  // The speed falls as the gap closes: 16 points away gives 16^0.75 = 8, times 15 is 120 per
  // second, so a 1/60 s step moves 2. The min prevents overshoot.
  const double move = std::min(d, std::pow(d, 0.75) * step.advance_time * 15.0);
  current += target > current ? move : -move;
  if (static_cast<std::int32_t>(current) != before) dirty = true;
}

std::shared_ptr<footer_t> make_footer(implement_t& core, const std::shared_ptr<actor_t>& actor) {
  return pre_shared::make_pre_shared<footer_t>(core, actor, actor->marker.kind);
}

// --- the actor's operations ---

namespace detail_footer {

footer_t* ensure(actor_t& actor) {
  // The kind is fixed at construction, so a changed marker kind needs a new footer, which starts
  // without text or hit points. The result is null when there is no scene core to make one in.
  if (actor.footer && actor.footer->kind != actor.marker.kind) actor.footer.reset();
  if (!actor.footer && actor.core && actor.core->scene_core) actor.footer = make_footer(*actor.core, actor.shared_from_this());
  return actor.footer.get();
}

}  // namespace detail_footer

void actor_t::set_footer_text(const basic_string_t<char>& text) {
  if (footer_t* f = dft::ensure(*this)) f->set_text(text);
}

void actor_t::set_footer_hp(std::int32_t look, double current, double maximum) {
  // Mind the order: this method takes current before maximum, set_hp the reverse.
  if (footer_t* f = dft::ensure(*this)) f->set_hp(info_, look, maximum, current);
}

void actor_t::set_footer(const basic_string_t<char>& text, std::int32_t look, double maximum, double current) {
  footer_t* f = dft::ensure(*this);
  if (!f) return;
  // Rows with this flag get the label, since set_hp would ignore them; an actor without a row gets
  // the gauge.
  if (info_ && (info_->flags & actorinf_t::kMarkerAndFooterText)) {
    f->set_text(text);
  } else {
    f->set_hp(info_, look, maximum, current);
  }
}

}  // namespace varune::Interface
