/*
 * Shows a scenario text as a legacy menu and answers that menu's callback codes. show_message_box
 * remembers the focused menu, adds one item per line, takes the focus and records the text. The
 * callback then either closes the box, handing the focus back to the remembered menu, or opens the
 * log through the button bar. While the backlog view is open it refuses both.
 */
#include "adv/message_box.h"

#include "adv/message_buttons.h"
#include "adv/story_scene.h"
#include "platform/input.h"
#include "script/bind/ports.h"
#include "script/story_backlog.h"
#include "script/story_state.h"
#include "vlib/sjis.h"
#include "widget/legacy/menu.h"

namespace varune::adv {

namespace {

constexpr D3DCOLOR kBoxHighlight = 0xFF0090FFu;

void rearm_box_input() {
  const DIApplication* in = DIApplication::Current();
  story::story().wheel_accumulator = in ? in->wheel_rearm : 0;
  DIApplication::PollMouseButtons();
}

bool box_over_backlog() { return scene_ports().input->backlog_view_open(); }

// Decision and cancel: the box goes and the menu focused before it takes
// the focus back; nothing during the input guard or over the backlog.
int close_box(CMenu* menu, void* user) {
  if (box_over_backlog() || story::story().input_guard_time > 0) return 0;
  // Either menu may be gone by the time the callback runs, so both pointers are tested before use.
  // After the delete, menu must not be touched again.
  if (CMenu::IsLive(menu)) delete menu;
  auto* before = static_cast<CMenu*>(user);
  if (before && CMenu::IsLive(before)) before->SetFocus();
  return 1;
}

void box_open_log() { button_bar().press(kLog, true); }

}  // namespace

std::string message_box_log_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // Steps by whole Shift-JIS characters, because a trail byte can equal a brace. "ab{cd}e{f"
    // gives "abe".
    const std::size_t n = sjis::char_size(text, i);
    if (n == 1 && text[i] == '{') {
      std::size_t j = i + 1;
      while (j < text.size() && !(sjis::char_size(text, j) == 1 && text[j] == '}')) j += sjis::char_size(text, j);
      if (j >= text.size()) break;
      i = j + 1;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

CMenu* show_message_box(std::string_view text, std::int32_t y, bool wait) {
  // The fraction is dropped: a base size of 24 gives 28.8, so 28.
  const auto item_height = static_cast<std::int32_t>(static_cast<float>(story::story().base_text_size) * 1.2f);
  CMenu* focused = CMenu::Focused();
  const std::uint32_t style = wait ? CMenu::kKeepFocus : CMenu::kInactive;
  CMenu* menu = (new CMenu)->Init(y, item_height, &message_box_callback, focused, style);
  if (!menu) return nullptr;
  // Over a visible battle the toolkit blurs a backdrop behind the box.
  if (bind::BattlePort* battle = bind::script_ports().battle; battle && battle->is_visible())
    menu->style |= CMenu::kBackdrop;
  std::string collected;
  for (std::string_view piece : sjis::split(text, "\r\n/")) {
    const std::string line(piece);
    CMenu::ItemTemplate item;
    item.flags = CMenu::kItemNoHighlight;
    std::string shown = line;
    // One mark at most is read and removed, so "*+abc" is shown highlighted as "+abc". An empty
    // line reads the string's terminating null here and becomes a plain item.
    if (line[0] == '*') {
      item.flags |= CMenu::kItemSkipped;
      item.colour = kBoxHighlight;
      shown.erase(0, 1);
    } else if (line[0] == '+') {
      item.flags |= CMenu::kItemCentred;
      shown.erase(0, 1);
    }
    item.text = shown.c_str();
    menu->AddItem(item);
    collected += shown;
    collected += '\n';
  }
  rearm_box_input();
  menu->SetFocus();
  story::get_backlog().record_message(message_box_log_text(collected).c_str(), nullptr, nullptr, nullptr);
  return menu;
}

int message_box_callback(CMenu* menu, int code, std::intptr_t value, void* user) {
  switch (code) {
    case 1:
    case 2:
      return close_box(menu, user);
    case 10:
      // With four items, value 3 closes the box and value 2 does nothing.
      return value >= menu->ItemCount() - 1 ? close_box(menu, user) : 0;
    case 13:
      // Positive closes, negative opens the log, zero does neither.
      if (box_over_backlog() || value == 0) return 0;
      if (value > 0) return close_box(menu, user);
      box_open_log();
      return 0;
    case 5:
    case 9:
      if (!box_over_backlog() && value == 0) box_open_log();
      return 0;
    case 20:
      rearm_box_input();
      return 0;
    default:
      return 0;
  }
}

}  // namespace varune::adv
