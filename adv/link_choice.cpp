/*
 * Runs a choice among named layers of the scene, driven by window messages. Mouse moves go to the
 * hover test, which alone makes a link the selected one; arrow keys only move the pointer, and the
 * wheel posts arrow keys. A click or Return hands the selected link to choose_link, which starts
 * the picked animations, stores the result in the script variable Code and clears the links. Links
 * with equal values light up and are picked as one group. link_busy outlives the list: a running
 * picked animation holds one count until its end hook gives it back.
 */
#include "adv/link_choice.h"

#include <climits>
#include <cmath>
#include <string>

#include "adv/script_process.h"
#include "adv/story_layers.h"
#include "adv/story_scene.h"
#include "platform/input.h"
#include "platform/process.h"
#include "puppet/sprite/sprite.h"
#include "script/bind/ports.h"
#include "script/story_state.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"
#include "vlib/input_info.h"

namespace varune::adv {

namespace {

using story::link_t;
using story::story_t;

// Positions in a link's state_animations. A shorter list is allowed: with three names the two
// turning states are missing and light_link goes straight to the steady loop.
constexpr int kLinkIdle = 0, kLinkHovered = 1, kLinkPicked = 2, kLinkTurningHovered = 3, kLinkTurningIdle = 4;
constexpr int kLinkLoop = 25, kLinkOnce = 9;
constexpr double kLinkHintShown = 2.0, kLinkHintFade = 1.0;

// What a link points at: its layer's sprite, else the layer's picture.
struct link_target_t {
  ISprite* sprite = nullptr;
  CLayer* plane = nullptr;
  // x and y read the plane when there is no sprite, so this must hold before either is called.
  bool exists() const { return sprite || plane; }
  // The position in whole pixels.
  double x() const { return std::trunc(sprite ? sprite->x : plane->translate[0]); }
  double y() const { return std::trunc(sprite ? sprite->y : plane->translate[1]); }
};

link_target_t link_target_of(const link_t& link) {
  link_target_t t;
  if (story_sprite_t* s = find_layer_sprite(link.name); s && s->player) {
    t.sprite = s->player.get();
  } else {
    t.plane = find_layer_plane(link.name);
  }
  return t;
}

const std::string* link_animation(const link_t& link, int state) {
  const auto i = static_cast<std::size_t>(state);
  return i < link.state_animations.size() ? &link.state_animations[i] : nullptr;
}

void set_link_cursor(int type) {
  if (auto& set = input_info::environment().set_cursor_type) set(type);
}

// The pointer in client pixels; (INT_MIN, INT_MIN) while the main window is
// not the active window.
void link_pointer(int* x, int* y) {
  const scene_ports_t& ports = scene_ports();
  *x = *y = INT_MIN;
  if (ports.main_window_active && !ports.main_window_active()) return;
  int px = 0, py = 0;
  if (ports.cursor) {
    ports.cursor(&px, &py);
    *x = px, *y = py;
  }
}

// The link whose sprite ends an animation with one of our hooks.
const link_t* link_of_sprite(const ISprite* sprite) {
  for (const link_t& l : story::story().links)
    if (link_target_of(l).sprite == sprite) return &l;
  return nullptr;
}

// Starts a state's animation; false when the link has none or the sprite
// lacks it.
bool play_link_state(ISprite& sprite, const link_t& link, int state, int flags) {
  const std::string* name = link_animation(link, state);
  return name && sprite.SetAnimationByName(name->c_str(), flags, 0);
}

// The hook is removed before the loop starts, so it fires once. The link is searched for again
// instead of being passed in, as the list may have been cleared while the animation ran.
int link_loop_after(ISprite* sprite, int state) {
  sprite->endCallback = nullptr;
  sprite->endUser = nullptr;
  if (const link_t* l = link_of_sprite(sprite)) play_link_state(*sprite, *l, state, kLinkLoop);
  return 1;
}

int link_hover_hook(ISprite* sprite, double, void*) { return link_loop_after(sprite, kLinkHovered); }
int link_idle_hook(ISprite* sprite, double, void*) { return link_loop_after(sprite, kLinkIdle); }

// The end of a picked animation; the hook goes with it, so that a later
// pass of the same sprite cannot count down again.
int link_picked_hook(ISprite* sprite, double, void*) {
  sprite->endCallback = nullptr;
  sprite->endUser = nullptr;
  story_t& s = story::story();
  // Gives back the count that choose_link took for this sprite; no link is needed, so it works
  // after the list is cleared.
  --s.link_busy;
  s.selected_link = -1;
  return 1;
}

// A turning animation with its end hook, else the steady state looping.
void light_link(const link_t& link, int turning, ISprite::EndCallback hook, int steady, float shake) {
  const link_target_t t = link_target_of(link);
  if (t.sprite) {
    // The hook goes in before the start because an animation without frames ends during it; it is
    // taken out again only if the turning animation could not start.
    t.sprite->endCallback = hook;
    t.sprite->endUser = nullptr;
    if (play_link_state(*t.sprite, link, turning, kLinkOnce)) return;
    t.sprite->endCallback = nullptr;
    play_link_state(*t.sprite, link, steady, kLinkLoop);
  } else if (t.plane) {
    t.plane->shake_x = t.plane->shake_y = shake;
  }
}

void light_link_group(std::int32_t value, int turning, ISprite::EndCallback hook, int steady, float shake) {
  // Copies: a hook may run while the group starts.
  const std::vector<link_t> links = story::story().links;
  for (const link_t& l : links)
    if (l.value == value) light_link(l, turning, hook, steady, shake);
}

bool valid_link(std::int32_t index) { return index >= 0 && index < link_count(); }

// The hint layers ("_<link name>"): the hovered link's stays; every other
// shows for a while and fades.
void refresh_link_hints() {
  const story_t& s = story::story();
  const link_t* hovered = valid_link(s.selected_link) ? &s.links[static_cast<std::size_t>(s.selected_link)] : nullptr;
  for (layer_entry_t& e : layer_table()) {
    if (e.name.empty() || e.name[0] != '_') continue;
    story::run_items_t* items = nullptr;
    D3DCOLOR* colour = nullptr;
    if (e.plane) {
      items = &e.plane->run_items;
      colour = &e.plane->colour;
      e.plane->flags |= D3DPlane::kDirtyAlpha;
    } else if (e.sprite && e.sprite->player) {
      items = &e.sprite->run_items;
      colour = &e.sprite->player->colour;
    } else {
      continue;
    }
    *colour = (*colour & 0x00FFFFFFu) | 0xFF000000u;
    // Opaque again and without queued steps, each hint starts afresh. This runs on every hover
    // test, so pointer movement keeps restarting the wait of the hints that are to fade.
    items->clear();
    if (hovered && same_layer_name(std::string_view(e.name).substr(1), hovered->name)) continue;
    items->push_back(story::make_run_item(7, 0, kLinkHintShown, 0, 0));
    items->push_back(story::make_run_item_int(4, 0, kLinkHintFade));
  }
}

void link_hover_test() {
  story_t& s = story::story();
  int cx = 0, cy = 0;
  link_pointer(&cx, &cy);
  int best = -1;
  double best_distance = INFINITY;
  for (int i = 0; i < link_count(); ++i) {
    const link_target_t t = link_target_of(s.links[static_cast<std::size_t>(i)]);
    if (t.sprite) {
      const RECT& r = t.sprite->bounds;
      if (cx < r.left || cx >= r.right || cy < r.top || cy >= r.bottom) continue;
      const double dx = t.x() - cx, dy = t.y() - cy;
      const double d = dx * dx + dy * dy;
      if (d < best_distance) best = i, best_distance = d;
    } else if (t.plane) {
      // The pivot is taken as half the size: translate 200 and pivot 50 cover 150 to 249. A plane
      // that is hit replaces the best so far and leaves best_distance alone, so the order in the
      // list matters.
      const double left = std::trunc(t.plane->translate[0] - t.plane->pivot[0]);
      const double top = std::trunc(t.plane->translate[1] - t.plane->pivot[1]);
      const double w = std::trunc(t.plane->pivot[0] * 2), h = std::trunc(t.plane->pivot[1] * 2);
      if (cx >= left && cx < left + w && cy >= top && cy < top + h) best = i;
    }
  }
  const auto group = [&s](int i) { return s.links[static_cast<std::size_t>(i)].value; };
  const bool selected = valid_link(s.selected_link);
  // unhover_link reads selected_link, so it must run before the new index is stored. Moving
  // between links of one group restarts no animation: with values 5, 5 and 7, going from the first
  // to the second changes only the index and the hints.
  if (selected && best != s.selected_link && (best == -1 || group(best) != group(s.selected_link))) unhover_link();
  if (best != -1) {
    if (!selected || group(best) != group(s.selected_link)) hover_link(best);
    set_link_cursor(2);
  }
  s.selected_link = best;
  refresh_link_hints();
}

// The arrow keys: the link best placed in the key's direction.
void navigate_links(sys::WPARAM key) {
  story_t& s = story::story();
  double ox = 0, oy = 0;
  const link_target_t from = valid_link(s.selected_link) ? link_target_of(s.links[static_cast<std::size_t>(s.selected_link)])
                                               : link_target_t{};
  if (from.sprite) {
    ox = from.x(), oy = from.y();
  } else {
    int cx = 0, cy = 0;
    link_pointer(&cx, &cy);
    ox = cx, oy = cy;
  }
  // Doubles throughout: the origin may be (-2^31, -2^31).
  int best = -1, nearest = -1;
  double best_score = INFINITY, nearest_distance = INFINITY;
  for (int i = 0; i < link_count(); ++i) {
    if (i == s.selected_link) continue;
    const link_target_t t = link_target_of(s.links[static_cast<std::size_t>(i)]);
    if (!t.exists()) continue;
    const double vx = t.x() - ox, vy = t.y() - oy;
    const double d2 = vx * vx + vy * vy;
    if (d2 < nearest_distance) nearest = i, nearest_distance = d2;
    const double length = std::sqrt(d2);
    double c = 0;
    bool side = false;
    switch (key) {
      case sys::VK_LEFT: side = vx < 0, c = -vx / length; break;
      case sys::VK_UP: side = vy < 0, c = -vy / length; break;
      case sys::VK_RIGHT: side = vx > 0, c = vx / length; break;
      default: side = vy > 0, c = vy / length; break;
    }
    // A link exactly at the origin makes c a NaN, but it is on neither side and is dropped here.
    if (!side) continue;
    // Distance off the axis weighs most: straight ahead costs 0.01 of the squared distance, 45
    // degrees aside 0.51. So a link 300 pixels ahead scores 900 and beats one 100 pixels away on
    // the diagonal, which scores 5100.
    const double score = (1.01 - c * c) * d2;
    if (score < best_score) best = i, best_score = score;
  }
  // With nothing selected and no link in that direction the nearest one is taken; with a selection
  // the key does nothing.
  if (best == -1 && !valid_link(s.selected_link)) best = nearest;
  if (best == -1) return;
  const link_target_t t = link_target_of(s.links[static_cast<std::size_t>(best)]);
  // selected_link is not set here: the hover test picks the link up once the pointer is over it.
  if (auto& warp = input_info::environment().warp_pointer) warp(static_cast<int>(t.x()), static_cast<int>(t.y()));
  set_link_cursor(2);
}

// The wheel's notches become arrow keys.
void link_wheel_turn(sys::WPARAM wparam) {
  story_t& s = story::story();
  // The cast keeps the sign of a backward turn. A sum of several notches sends one key and keeps
  // the remainder: -300 posts one VK_DOWN and leaves -60.
  s.link_wheel += static_cast<std::int16_t>(sys::HIWORD(wparam));
  if (s.link_wheel <= -120) {
    link_message_sink()(sys::WM_KEYDOWN, sys::VK_DOWN, 0, false);
    s.link_wheel = -(-s.link_wheel % 120);
  }
  if (s.link_wheel >= 120) {
    link_message_sink()(sys::WM_KEYDOWN, sys::VK_UP, 0, false);
    s.link_wheel %= 120;
  }
}

// The choice ends: no link, no cancel, nothing hovered.
void end_link_choice(story_t& s) {
  // link_busy is not reset here, so picked animations still playing keep their counts.
  clear_links();
  s.cancel_link_name.clear();
  s.link_mode = 0;
  s.link_cancellable = false;
  s.cancel_latch = false;
  s.selected_link = -1;
}

void record_link_choice(std::int32_t index) {
  story_t& s = story::story();
  if (s.replay.replaying) return;
  s.replay.answers.push_back({index, story::variables().script.get_int("Code")});
}

class link_port_t final : public bind::LinkPort {
 public:
  bool start_link_sprite(const link_t& link) override {
    story_sprite_t* s = find_layer_sprite(link.name);
    if (!s || !s->player) return false;
    const std::string* idle = link_animation(link, kLinkIdle);
    s->player->SetAnimationByName(idle ? idle->c_str() : "", kLinkLoop, 0);
    return true;
  }
  void release_link_sprites() override {
    for (const link_t& l : story::story().links) {
      ISprite* sprite = link_target_of(l).sprite;
      // A picked hook stays in place: choose_link clears the links right after starting those
      // animations, and without the hook their counts in link_busy would never come down.
      if (sprite && (sprite->endCallback == &link_hover_hook || sprite->endCallback == &link_idle_hook)) {
        sprite->endCallback = nullptr;
        sprite->endUser = nullptr;
      }
    }
  }
  void show_link_pointer(std::string_view link) override {
    set_link_cursor(1);
    if (link.empty()) return;
    int x = 0, y = 0;
    bool found = false;
    // The end of the first move of the link's sprite, else where it stands.
    if (layer_entry_t* e = find_layer_by_prefix(link); e && e->sprite && e->sprite->player) {
      for (const story::run_item_t& i : e->sprite->run_items) {
        if (i.command == 2) {
          x = static_cast<int>(i.a), y = static_cast<int>(i.b), found = true;
        } else if (i.command == 3) {
          const ISprite& p = *e->sprite->player;
          // Command 3 is a relative move, so its end is start plus offset: begun at 80 with an
          // offset of 200 it ends at 280, even if the sprite now stands at 100. Before it starts,
          // the present position serves as the start.
          const float from_x = i.started ? i.start_a : p.x, from_y = i.started ? i.start_b : p.y;
          x = static_cast<int>(from_x + i.a), y = static_cast<int>(from_y + i.b), found = true;
        }
        if (found) break;
      }
    }
    if (!found) {
      const story_sprite_t* s = find_layer_sprite(link);
      if (!s || !s->player) return;
      x = static_cast<int>(s->player->x), y = static_cast<int>(s->player->y);
    }
    if (auto& warp = input_info::environment().warp_pointer) warp(x, y);
  }
};

}  // namespace

int link_count() { return static_cast<int>(story::story().links.size()); }

void hover_link(int index) {
  if (!valid_link(index)) return;
  const float shake = 3.0f;
  light_link_group(story::story().links[static_cast<std::size_t>(index)].value, kLinkTurningHovered, &link_hover_hook,
              kLinkHovered, shake);
}

void unhover_link() {
  const story_t& s = story::story();
  if (!valid_link(s.selected_link)) return;
  const float shake = 0.5f;
  light_link_group(s.links[static_cast<std::size_t>(s.selected_link)].value, kLinkTurningIdle, &link_idle_hook, kLinkIdle,
              shake);
}

void clear_links() {
  story_link_port().release_link_sprites();
  story::story().links.clear();
}

// A negative index cancels, if that is allowed. With a cancel link named and found, its index is
// taken over and it is handled like a pick, value and animation included; otherwise Code gets the
// negative number itself, such as -1. An index past the end changes nothing.
void choose_link(int index) {
  story_t& s = story::story();
  bool cancelled = false;
  if (index < 0) {
    if (!s.link_cancellable) return;
    unhover_link();
    int named = -1;
    if (!s.cancel_link_name.empty()) {
      for (int i = 0; i < link_count() && named < 0; ++i)
        if (s.links[static_cast<std::size_t>(i)].name == s.cancel_link_name) named = i;
    }
    if (named < 0) {
      end_link_choice(s);
      play_story_sound("se002");
      story::variables().script.set_int("Code", index);
      record_link_choice(index);
      return;
    }
    index = named;
    cancelled = true;
  }
  if (!valid_link(index)) return;
  const std::int32_t value = s.links[static_cast<std::size_t>(index)].value;
  const std::vector<link_t> links = s.links;
  for (const link_t& l : links) {
    const link_target_t t = link_target_of(l);
    if (t.sprite) {
      t.sprite->endCallback = nullptr;
      t.sprite->endUser = nullptr;
      if (l.value != value || !link_animation(l, kLinkPicked)) continue;
      // Counted before the start: an animation without frames ends in it.
      ++s.link_busy;
      t.sprite->endCallback = &link_picked_hook;
      // If the start failed but the hook is gone, the hook has already run and lowered the count;
      // lowering it here again would count twice.
      if (!play_link_state(*t.sprite, l, kLinkPicked, kLinkOnce) && t.sprite->endCallback == &link_picked_hook) {
        t.sprite->endCallback = nullptr;
        --s.link_busy;
      }
    } else if (t.plane) {
      t.plane->shake_x = t.plane->shake_y = 0.5f;
    }
  }
  story::variables().script.set_int("Code", value);
  end_link_choice(s);
  // A finished choice lowers link_busy once beyond the animations' own counts. For a cancel,
  // cancel_link_choice does that after this returns, with or without a named cancel link.
  if (!cancelled) --s.link_busy;
  set_link_cursor(0);
  play_story_sound("se001");
  record_link_choice(index);
}

// For a link's sprite a mouse move is sent at once, so that the hover test runs again under a
// still pointer. The test fetches the pointer itself and does not use the coordinates sent.
void refresh_link_hover(const story_sprite_t& sprite) {
  for (const link_t& l : story::story().links) {
    const layer_entry_t* e = find_layer_by_prefix(l.name);
    if (!e || e->sprite.get() != &sprite) continue;
    int x = 0, y = 0;
    if (auto& cursor = scene_ports().cursor) cursor(&x, &y);
    link_message_sink()(sys::WM_MOUSEMOVE, 0, sys::MAKELPARAM(x, y), true);
    return;
  }
}

namespace {

bool link_choice_takes_input() {
  return story::story().link_mode != 0 && !scene_ports().input->backlog_view_open();
}

void pick_selected_link() {
  const story_t& s = story::story();
  if (link_choice_takes_input() && valid_link(s.selected_link)) choose_link(s.selected_link);
}

void cancel_link_choice() {
  story_t& s = story::story();
  // link_cancellable is checked here as well, since choose_link returns silently without it and
  // the decrement below would still run.
  if (!link_choice_takes_input() || !s.link_cancellable) return;
  choose_link(-1);
  --s.link_busy;
}

// Returns 0 for the keys it knows, even when they have no effect at the moment, and 1 for the
// others.
int link_key_down(sys::WPARAM key) {
  story_t& s = story::story();
  switch (key) {
    case sys::VK_RETURN:
      pick_selected_link();
      return 0;
    case sys::VK_ESCAPE:
    case sys::VK_SPACE:
      if (!s.cancel_latch) cancel_link_choice();
      return 0;
    case sys::VK_LEFT:
    case sys::VK_UP:
    case sys::VK_RIGHT:
    case sys::VK_DOWN:
      if (link_choice_takes_input() && !s.links.empty()) navigate_links(key);
      return 0;
    default:
      return 1;
  }
}

}  // namespace

int link_window_message(sys::HWND, sys::UINT message, sys::WPARAM wparam, sys::LPARAM) {
  if (GetFrameState().blocked) return 1;
  // System flag 8 blocks clicks and keys, but not hovering. The wheel is not tested either, yet
  // the arrow keys it posts come back through WM_KEYDOWN and are.
  const bool input_on = story::story().system_flags[8] != 1;
  switch (message) {
    case sys::WM_MOUSEMOVE:
      set_link_cursor(1);
      if (link_choice_takes_input() && !story::story().links.empty()) link_hover_test();
      return 0;
    case sys::WM_LBUTTONDOWN:
      if (input_on) pick_selected_link();
      return 0;
    case sys::WM_RBUTTONDOWN:
      if (input_on) cancel_link_choice();
      return 0;
    case sys::WM_KEYDOWN:
      return input_on ? link_key_down(wparam) : 0;
    case sys::WM_MOUSEWHEEL:
      link_wheel_turn(wparam);
      return 0;
    default:
      return 1;
  }
}

bind::LinkPort& story_link_port() {
  static link_port_t port;
  return port;
}

// Callers can replace the sink. By default a sent message is handled before the call returns, as
// refresh_link_hover uses it; a posted one waits in the queue, so the wheel's key is handled after
// the wheel message.
link_message_sink_t& link_message_sink() {
  static link_message_sink_t sink = [](sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam, bool sent) {
    if (sent) {
      sys::SendMessage(sys::MainWindow(), message, wparam, lparam);
    } else {
      sys::PostMessage(sys::MainWindow(), message, wparam, lparam);
    }
  };
  return sink;
}

}  // namespace varune::adv

int CScriptProcess::HandleMessage(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  return varune::adv::link_window_message(window, message, wparam, lparam);
}
