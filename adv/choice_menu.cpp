/*
 * Turns a choice record into a live menu and serves it through one callback until it closes.
 * show_choice_menu builds the menu, publishes it in choice_state, focuses it and has
 * place_choice_menu size it; choice_menu_notify then receives its events by code number. A pick in
 * the menu and a pick by accelerator key both end in decide, which hands the index to the script
 * side before deleting the menu. Code 20 clears the shared state and the menu's stored position.
 */
#include "adv/choice_menu.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "adv/message_frame.h"
#include "adv/read_modes.h"
#include "puppet/sprite/sprite.h"
#include "adv/story_scene.h"
#include "platform/input.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/font.h"
#include "script/bind/story_calls.h"
#include "script/story_layout.h"
#include "sys/main_window.h"

namespace varune::adv {

namespace {

using story::story_t;

// The options that cannot be picked are drawn grey.
constexpr std::uint32_t kGreyed = 1 | CMenu::kItemSkipped | CMenu::kItemNoAccept;

void reset_wheel_and_mouse() {
  const DIApplication* in = DIApplication::Current();
  story::story().wheel_accumulator = in ? in->wheel_rearm : 0;
  DIApplication::PollMouseButtons();
}

void destroy(CMenu* menu) {
  if (CMenu::IsLive(menu)) delete menu;
}

// The place of a menu as fractions of the display, with 0.5 as the centre. show_choice_menu adds
// the entry and code 20 erases it, so that a later menu at the same address cannot inherit it.
std::map<CMenu*, std::pair<float, float>>& positions() {
  static std::map<CMenu*, std::pair<float, float>> map;
  return map;
}

std::int32_t line_height() {
  const screen_t sc = current_screen();
  return static_cast<std::int32_t>(static_cast<float>(sc.m.line) * 1.2f);
}

int decide(CMenu* menu, std::intptr_t index) {
  if (index < 0) return 0;
  varune::bind::choose_menu_item(static_cast<std::size_t>(index));
  play_story_sound("se001");
  destroy(menu);
  return 1;
}

int cancel(CMenu* menu) {
  if (!choice_state().cancelable) return 0;
  varune::bind::cancel_menu();
  play_story_sound("se002");
  destroy(menu);
  reset_wheel_and_mouse();
  return 1;
}

// Picks on the press edge. The stored state starts at 0xFF, so a key already held when the menu
// opens must be let go first. It is updated without focus too, so a key pressed in another window
// and still held does not pick on return. With several new presses the lowest key code wins, as
// the map is ordered.
void poll_accelerators(CSelectMenu* menu) {
  if (!menu->accelerators || menu->accelerators->empty()) return;
  const scene_ports_t& ports = scene_ports();
  const bool focused = !ports.main_window_active || ports.main_window_active();
  std::int32_t picked = -1;
  for (auto& [key, entry] : *menu->accelerators) {
    const std::uint8_t state = choice_key_down()(key) ? 0x80 : 0;
    if (focused && picked == -1 && (state & 0x80) && !(entry.previous & 0x80) && entry.index >= 0 &&
        entry.index < menu->ItemCount() && !(menu->GetItem(entry.index).flags & kGreyed)) {
      picked = entry.index;
    }
    entry.previous = state;
  }
  // Acting waits until the loop is over because a decision deletes the menu, and the map being
  // walked with it.
  if (picked == -1) return;
  menu->MoveCursor(picked - menu->cursor);
  if (CMenu::IsLive(menu)) menu->Notify(1, picked);
}

void set_grey(CMenu* menu, bool on) {
  if (!menu->font) return;
  // The flag sits on the menu's font, not on the item, so it is set anew for each item drawn and
  // taken off at code 18.
  menu->font->draw_flags &= ~(D3DFont::GreyText | 0x7u);
  if (on) menu->font->draw_flags |= D3DFont::GreyText;
}

}  // namespace

choice_state_t& choice_state() {
  static choice_state_t state;
  return state;
}

std::function<bool(int)>& choice_key_down() {
  static std::function<bool(int)> down = [](int key) { return (sys::GetKeyState(key) & 0x8000) != 0; };
  return down;
}

bool choice_open() { return choice_state().open; }

int choice_menu_notify(CMenu* menu, int code, std::intptr_t value, void*) {
  switch (code) {
    case 1:
      return decide(menu, value);
    case 2:
      return cancel(menu);
    case 14: {
      const story_t& s = story::story();
      if (!s.menu || s.menu->function_name.empty()) return 0;
      if (value >= 0) varune::bind::call_menu_function(static_cast<double>(value), static_cast<std::size_t>(value));
      return 1;
    }
    case 16: {
      const auto* record = reinterpret_cast<const CMenu::ItemDraw*>(value);
      set_grey(menu, record && record->item && (record->item->flags & kGreyed) != 0);
      return 0;
    }
    case 17:
      poll_accelerators(static_cast<CSelectMenu*>(menu));
      return 0;
    case 18:
      set_grey(menu, false);
      return 0;
    case 20: {
      choice_state_t& c = choice_state();
      // An older menu that closes after a new one was published must not clear the new one's
      // state.
      if (c.menu == menu) {
        c.open = false;
        c.menu = nullptr;
      }
      story_t& s = story::story();
      s.window().line_count = -1;
      s.window().name.clear();
      positions().erase(menu);
      reset_wheel_and_mouse();
      return 0;
    }
    default:
      return 0;
  }
}

void place_choice_menu(CMenu* menu) {
  if (!menu || !CMenu::IsLive(menu)) return;
  story_t& s = story::story();
  if (s.window().text_y == 0) build_frame();
  const screen_t sc = current_screen();
  const std::int32_t h = line_height();
  const auto r = static_cast<std::int32_t>(static_cast<float>(sc.m.line) * -1.2f);
  const std::int32_t anchor = message_frame().choice_anchor;
  const std::int32_t bottom = anchor > sc.top && anchor <= sc.bottom ? anchor : sc.bottom;
  const std::int32_t top = sc.top;
  const std::int32_t n = menu->ItemCount();
  menu->fixedWidth = INT_MIN;
  if (r == 0) return;
  // r is the negative row height, so q is minus the number of rows that fit, and -4 - q is that
  // number less four. With a 30 pixel line, rows are 36 high; 720 pixels give q = -20 and a limit
  // of 16 rows, 576 pixels, while ten options take only 360.
  const std::int32_t q = (bottom - top) / r;
  if (top - (n + 1) * r > bottom) {
    menu->fixedHeight = (-4 - q) * h;
  } else {
    menu->fixedHeight = std::min(n, -4 - q) * h;
  }
  // The first layout measures the width that the centring needs; the second applies the position.
  menu->Layout();
  float fx = 0.5f, fy = 0.5f;
  if (const auto it = positions().find(menu); it != positions().end()) std::tie(fx, fy) = it->second;
  const std::int32_t width = menu->outerRect.right - menu->outerRect.left;
  // On a 1280 pixel display a 400 pixel menu starts at 440; a fraction of 0.75 moves it right by
  // 320 to 760.
  menu->x = (sc.width - width) / 2 + static_cast<std::int32_t>(static_cast<float>(sc.right - sc.left) * (fx - 0.5f));
  menu->y = (sc.height - menu->fixedHeight) / 2 +
            static_cast<std::int32_t>(static_cast<float>(sc.bottom - sc.top) * (fy - 0.5f));
  menu->Layout();
}

void show_choice_menu(const story::choice_menu_t& record) {
  story_t& s = story::story();
  choice_state_t& c = choice_state();
  if (c.menu && CMenu::IsLive(c.menu)) delete c.menu;
  auto* made = new CSelectMenu;
  CMenu* menu = made->Init(INT_MIN, line_height(), &choice_menu_notify, nullptr, 0);
  if (!menu) {
    s.menu_x = s.menu_y = 0.5f;
    s.menu_colour = 0xFFFFFFFFu;
    return;
  }
  // Over a visible battle the toolkit blurs a backdrop behind the menu.
  if (varune::bind::BattlePort* battle = varune::bind::script_ports().battle; battle && battle->is_visible())
    menu->style |= CMenu::kBackdrop;
  positions()[menu] = {s.menu_x, s.menu_y};
  s.menu_x = s.menu_y = 0.5f;
  D3DFontDesc font = menu->fontDesc;
  font.logfont.lfHeight = current_screen().m.line;
  menu->SetFont(font);
  menu->frameColour = s.menu_colour;
  s.indicator_flags &= ~2;
  if (ISprite* sprite = indicator_sprite()) sprite->flags &= ~1u;
  for (const story::choice_item_t& item : record.items) {
    CMenu::ItemTemplate t;
    t.flags = item.flags;
    t.text = item.text.c_str();
    t.colour = item.colour;
    t.hint = item.extra && !item.extra->empty() ? item.extra->c_str() : nullptr;
    t.value = item.value;
    menu->AddItem(t);
  }
  for (const auto& [key, index] : record.keys) {
    if (!made->accelerators) made->accelerators = std::make_unique<std::map<std::uint8_t, CSelectMenu::accelerator_t>>();
    // emplace keeps the first option given for a key; a later one for the same key is ignored.
    made->accelerators->emplace(static_cast<std::uint8_t>(key),
                                CSelectMenu::accelerator_t{static_cast<std::int32_t>(index), 0xFF});
  }
  // The state is complete before SetFocus, since the hover function may run in it and end the
  // choice, which is why the menu is checked afterwards.
  c.open = true;
  c.id = record.id;
  c.cancelable = record.cancel;
  c.menu = made;
  menu->SetFocus();
  if (!CMenu::IsLive(menu)) return;
  place_choice_menu(menu);
  if (record.cursor != menu->cursor) menu->MoveCursor(record.cursor - menu->cursor);
  story::show_window(true);
  if (MsgSkipLowCancel == 0) {
    s.skip_mode = false;
    s.skip_active = false;
  }
  story::message_window_t& w = s.window();
  if (!w.lines.empty()) {
    const story::layout_env_t env = story::current_layout_env();
    for (const std::string& line : w.lines) story::lay_out_queued_line(line, env);
    w.lines.clear();
  }
}

}  // namespace varune::adv
