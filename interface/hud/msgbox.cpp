/*
 * Shows a notice or a yes/no question as a list menu whose rows are the text lines or the answers.
 * The constructors build the menu, register it for drawing and input and hand the box to the scene
 * core, so callers get only a weak pointer. Deciding or cancelling blocks further input and calls
 * suicide; on_suicide then plays a sound and runs the caller's callback at most once.
 */
#include "interface/hud/msgbox.h"

#include <limits>
#include <string>
#include <string_view>

#include "battle/records/btText.h"
#include "interface/core/helpers.h"
#include "platform/input.h"
#include "sys/input.h"
#include "vlib/scene_core.h"
#include "widget/list_menu.h"

namespace varune::Interface {

namespace detail_msgbox {

using text_t = basic_string_t<char>;

std::shared_ptr<widget::menu::menu_t> make_box_menu() {
  widget::menu::set_default_shadow_color(0xFF000000u);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto menu = std::make_shared<widget::menu::menu_t>(static_cast<std::int32_t>(0x80000003u), 25, false, D3DXVECTOR2{nan, nan}, nan, -1,
                                                     std::pair<std::int32_t, std::int32_t>{0, 0});
  menu->set_user_icon("battle\\bt_icons16");
  return menu;
}

void place_on_top(widget::menu::menu_t& menu) {
  draw::set_draw_order(menu, kMsgboxDrawOrder, 1.0f);
  menu.open();
}

void add_row(widget::menu::menu_t& menu, std::string_view text, std::uint32_t colour, std::uint32_t flags,
             const any::CAny& value = {}) {
  menu2::CMenu2Item row(menu.prefix + std::string(text), flags);
  row.SetColor(colour);
  menu.add_item(std::move(row), menu2::CMenu2Item(), value);
}

// The menu enters the draw and input lists under its two base types, while the box itself goes to
// the core's owned container. The box must be adopted here, since the make functions return no
// owning pointer.
void register_box(core::core_t& core, const std::shared_ptr<widget::menu::menu_t>& menu,
                  const std::shared_ptr<suicider::node_t>& box) {
  core.draw_list.add(std::static_pointer_cast<draw::node_t>(menu));
  core.input_list.add(std::static_pointer_cast<inputter::node_t>(menu));
  suicider::container_t::adopt(core.owned, box);
}

// Cancel and decide close the box (the press is taken, the input pause
// starts); `mark` records a decide (with the decided row's value) first.
template <class Box, class Mark>
void close_on_decide_or_cancel(widget::menu::menu_t& menu, std::weak_ptr<Box> weak, Mark mark) {
  // The menu stores these callbacks and the box holds the menu, so a strong pointer here would
  // form a cycle that keeps both alive. If the box is already gone, the press is still reported as
  // handled.
  auto close_box = [weak, mark](bool decided, const any::CAny* value) {
    auto me = weak.lock();
    if (!me) return true;
    // The mark has to be set before suicide, because on_suicide reads it to choose the sound and
    // the answer. A cancel leaves it as it was.
    if (decided) mark(*me, value);
    me->core->block_input();
    me->suicide();
    return true;
  };
  menu.on_cancel = [close_box](const inputter::state_t&, menu2::CMenu2Item*, const any::CAny* value, bool) {
    return close_box(false, value);
  };
  menu.on_decide = [close_box](const inputter::state_t&, menu2::CMenu2Item*, const any::CAny* value, bool) {
    return close_box(true, value);
  };
}

// Only a non-zero signed integer means yes. The yes row carries 1; the no row carries no value and
// so gives false.
bool yes_value(const any::CAny* value) {
  if (!value || !value->has_value()) return false;
  return value->kind() == any::CAny::signed_integer && value->as_int() != 0;
}

}  // namespace detail_msgbox
using namespace detail_msgbox;

// --- notice ---

notice_msgbox_t::notice_msgbox_t(const std::shared_ptr<notice_msgbox_t>& self, core::core_t& scene,
                                 const text_t& text, std::function<void()> close, float x_offset)
    : enable_pre_shared_from_this(self), core(&scene), on_close(std::move(close)) {
  // An empty text returns before anything is built: the menu stays null and the scene never
  // receives the box.
  if (text.empty()) return;
  menu = make_box_menu();
  std::string_view rest = text.view();
  while (true) {
    // One row is made per line, and a carriage return is dropped only in front of a line feed.
    // "A\r\n+B" gives the rows "A" and "B", the second with the other flags. Empty lines are kept,
    // so a text that ends in a line feed gets a blank last row.
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '+')
      add_row(*menu, line.substr(1), 0xFFFFFFFFu, 0x41A);
    else
      add_row(*menu, line, 0xFFFFFFFFu, 0x1A);
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  place_on_top(*menu);
  menu->first_prepare = false;
  menu->grid->decideNoCell = true;
  // The offset is a fraction of 640 units: 0.25 moves the box 160 to the right, and a negative
  // value moves it left.
  if (x_offset != 0.0f) menu->set_position(menu->position().x + x_offset * 640.0f, menu->position().y);
  close_on_decide_or_cancel(*menu, std::weak_ptr<notice_msgbox_t>(self),
                            [](notice_msgbox_t& box, const any::CAny*) { box.decided = true; });
  // This pointer shares ownership with self but points to the node base of the object still under
  // construction.
  register_box(scene, menu, std::shared_ptr<suicider::node_t>(self, static_cast<suicider::node_t*>(this)));
}

notice_msgbox_t::~notice_msgbox_t() = default;

void notice_msgbox_t::on_suicide(bool by_owner) {
  // When the owner removes the box, it goes silently: no sound, and the callback is not called.
  if (by_owner) return;
  play_hud_sound(decided ? "se001" : "se002");
  if (!on_close) return;
  // The callback is moved to a local and the member cleared before the call. It therefore cannot
  // run twice, and it stays valid even if it leads to the box being destroyed.
  const std::function<void()> call = std::move(on_close);
  on_close = nullptr;
  call();
}

std::weak_ptr<notice_msgbox_t> make_notice_msgbox(core::core_t& core, const text_t& text,
                                                  std::function<void()> on_close, float x_offset) {
  return pre_shared::make_pre_shared<notice_msgbox_t>(core, text, std::move(on_close), x_offset);
}

// --- question ---

query_msgbox_t::query_msgbox_t(const std::shared_ptr<query_msgbox_t>& self, core::core_t& scene,
                               const text_t& question, const text_t& yes_text, std::function<void(bool)> answered,
                               bool yes_first)
    : enable_pre_shared_from_this(self), core(&scene), default_yes(yes_first), on_answer(std::move(answered)) {
  menu = make_box_menu();
  add_row(*menu, question.view(), 0xFF00FFFFu, 0x1001A);
  // An empty yes_text selects the game's own text. Only this row is given a value, which is how a
  // decide on it is told from one on the no row.
  add_row(*menu, (yes_text.empty() ? *bt_text_find(0, 1) : yes_text).view(), 0xFFFFFFFFu, 0,
          any::CAny(1));
  add_row(*menu, bt_text_find(0, 2)->view(), 0xFFFFFFFFu, 0);
  place_on_top(*menu);
  // Row 0 is the question, so the cursor starts on 1 for yes or 2 for no. The menu and its grid
  // each hold a row, and both are set to the same one.
  menu->pending_row = default_yes ? 1 : 2;
  menu->grid->SetCursor({0, menu->pending_row}, false);
  close_on_decide_or_cancel(*menu, std::weak_ptr<query_msgbox_t>(self),
                            [](query_msgbox_t& box, const any::CAny* value) { box.answer = yes_value(value); });
  std::weak_ptr<query_msgbox_t> weak = self;
  // The grid belongs to the menu, so this callback too holds the box weakly. Keys are ignored
  // unless the grid is in front, so a covered box does not react.
  menu->grid->OnAdvance = [weak](menu2::CMenu2& grid, double) {
    auto me = weak.lock();
    const DIApplication* in = DIApplication::Current();
    if (!me || !me->menu || !in || !grid.IsFront()) return;
    // The key is only queued as menu input, not acted on here, so closing still runs through
    // on_decide or on_cancel. If both keys are pressed, Y wins.
    if (key_pressed(*in, sys::DIK_Y))
      me->menu->input_queue.push_back({menu2::Input_Decide, false, false});
    else if (key_pressed(*in, sys::DIK_N))
      me->menu->input_queue.push_back({menu2::Input_Cancel, false, false});
    else
      return;
    DIApplication::PollMouseButtons();
  };
  register_box(scene, menu, std::shared_ptr<suicider::node_t>(self, static_cast<suicider::node_t*>(this)));
}

query_msgbox_t::~query_msgbox_t() = default;

void query_msgbox_t::on_suicide(bool by_owner) {
  if (by_owner) return;
  play_hud_sound(answer ? "se001" : "se002");
  if (!on_answer) return;
  // Moved out and cleared first, as for the notice, so the answer is delivered at most once.
  const std::function<void(bool)> call = std::move(on_answer);
  on_answer = nullptr;
  call(answer);
}

std::weak_ptr<query_msgbox_t> make_query_msgbox(core::core_t& core, const text_t& question, const text_t& yes_text,
                                                std::function<void(bool)> on_answer, bool default_yes) {
  return pre_shared::make_pre_shared<query_msgbox_t>(core, question, yes_text, std::move(on_answer), default_yes);
}

std::weak_ptr<query_msgbox_t> make_query_msgbox(core::core_t& core, const text_t& question,
                                                std::function<void(bool)> on_answer, bool default_yes) {
  // Passing an empty yes text makes the constructor fall back to the game's standard one.
  return make_query_msgbox(core, question, text_t(), std::move(on_answer), default_yes);
}

}  // namespace varune::Interface
