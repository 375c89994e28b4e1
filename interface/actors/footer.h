#pragma once
// The footer under an actor's feet: a short text label, or a hit-point
// gauge with its frame and, for some marker kinds, the hit points as a
// number. It follows the actor on screen and fades with it. Kinds 6..13
// always show the gauge; otherwise the parts show only while the player
// asks for them: the "BtlTextVisible" setting, the footer key held, or a
// live show token (add_footer_show_request). Kind 2 also needs marker
// kind 2 to be visible. While a freeze token lives, kinds 12 and 13 show
// no gauge. Main thread only.
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "vlib/advancer.h"
#include "vlib/basic_string.h"
#include "vlib/draw_children.h"
#include "vlib/inputter.h"
#include "vlib/pre_shared.h"
#include "vlib/scene_core.h"

namespace varune::widget {
class font_text_t;
class image_box_t;
class image_gauge_t;
}  // namespace varune::widget

namespace varune::Interface {

class actor_t;
class implement_t;
struct actorinf_t;

inline constexpr std::int32_t kFooterPriority = 0x7FFF8001;
inline constexpr std::uint32_t kFooterAltColour = 0xFFFF952Bu;

class footer_t : public draw::has_children_t, public pre_shared::enable_pre_shared_from_this<footer_t> {
 public:
  class drawer_t {
   public:
    virtual ~drawer_t() = default;
    virtual bool has_widget() const = 0;
    virtual void hide() = 0;
    // True when widgets were made (the footer re-orders its children).
    virtual bool update(footer_t& footer, std::int32_t value) = 0;
    bool dirty = true;
  };
  class text_t;
  class hp_t;
  // The scene's "show on request" switch, shared by its footers.
  class input_t : public inputter::node_t {
   public:
    explicit input_t(core::core_t* scene) : core(scene) {}
    void input(inputter::state_t& state) override;
    bool shown = false;
    core::core_t* core;
  };
  struct slot_t {
    bool shown = false;
    input_t* switch_ = nullptr;
    bool gate = false;
    std::shared_ptr<drawer_t> drawer;
  };

  footer_t(const std::shared_ptr<footer_t>& self, implement_t& core, const std::shared_ptr<actor_t>& actor,
           std::int32_t kind);

  void prepare(draw_context_t& parent) override;
  void set_text(const basic_string_t<char>& text);
  void set_text_drawer(const basic_string_t<char>& text, bool is_number, std::uint32_t colour);
  void set_hp(const actorinf_t* row, std::int32_t look, double maximum, double current);
  // The value handed to a part: the kind while shown, else 0.
  std::int32_t slot_value(const slot_t& slot) const;
  bool update_slot(slot_t& slot, drawer_t* drawer);
  void sort_children();
  // The gauge part, if any.
  hp_t* gauge() const;
  text_t* label() const;

  std::weak_ptr<actor_t> actor;
  const std::int32_t* gate_flags;
  std::int32_t kind;
  bool always;
  bool number;
  bool gated;
  std::int32_t last_x = 0;
  std::int32_t last_y = 0;
  std::shared_ptr<input_t> input;
  slot_t text_slot;
  slot_t hp_slot;
  bool frozen = false;
  core::core_t* core;
};

class footer_t::text_t final : public footer_t::drawer_t {
 public:
  bool has_widget() const override { return widget != nullptr; }
  void hide() override;
  bool update(footer_t& footer, std::int32_t value) override;

  std::shared_ptr<widget::font_text_t> widget;
  basic_string_t<char> text;
  std::uint32_t colour = 0xFFFFFFFFu;
  bool is_number = false;
};

class footer_t::hp_t final : public footer_t::drawer_t, public advancer::node_t {
 public:
  explicit hp_t(bool alternative) : alt(alternative) {}
  bool has_widget() const override { return frame != nullptr || gauge != nullptr; }
  void hide() override;
  bool update(footer_t& footer, std::int32_t value) override;
  void advance(const inputter::state_t& step) override;
  // The value set at once (a change shows on the next step) or animated.
  void set_now(std::int32_t v);
  void set_animated(std::int32_t v);

  std::int32_t target = std::numeric_limits<std::int32_t>::min();
  double current = std::numeric_limits<double>::quiet_NaN();
  bool animating = false;
  bool alt;
  std::shared_ptr<widget::image_box_t> frame;
  std::shared_ptr<widget::image_gauge_t> gauge;
};

// Makes the footer of an actor (its kind: the actor's marker kind).
std::shared_ptr<footer_t> make_footer(implement_t& core, const std::shared_ptr<actor_t>& actor);
// The frame and gauge images of a kind (the second of each pair when alt).
std::pair<std::int32_t, std::int32_t> footer_images(std::int32_t kind, bool alt);

// The program-wide token lists: show requests and gauge freezes.
std::vector<std::weak_ptr<const void>>& footer_show_requests();
std::vector<std::weak_ptr<const void>>& footer_freezes();
void add_footer_show_request(std::weak_ptr<const void> token);
// Freezes the gauges of kinds 12 and 13 of the core's actors while the
// token lives.
void freeze_footer_gauges(implement_t& core, std::weak_ptr<const void> token);

}  // namespace varune::Interface
