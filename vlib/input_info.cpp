/*
 * Turns polled keyboard, pad, stick, trigger and wheel state into direction records with
 * auto-repeat, and decides when the mouse pointer is shown. Each scene step calls update_step(),
 * which samples the devices, merges keyboard and pad into one direction and bumps a version. The
 * cursor manager compares that version to refresh the pointer position lazily, then its step()
 * measures pointer travel against a stored reference to choose between hiding and showing. Clock,
 * pointer and cursor calls go through the shared environment(), and key tests consult the last
 * entry of the binding stacks before the defaults.
 */
#include "vlib/input_info.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/clock.h"
#include "platform/log.h"
#include "sys/main_window.h"

namespace varune::input_info {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180.0;
constexpr float kTwoPiF = static_cast<float>(2.0 * kPi);
constexpr float kThreshold = 0.4f;

constexpr int kDefaultDirection[4] = {200, 205, 208, 203};  // up, right, down, left
// Scan codes listed clockwise from up, so a slot's index can be used directly as dir8.
constexpr int kDefaultNumpad[8] = {72, 73, 77, 81, 80, 79, 75, 71};
// A diagonal key takes the next cardinal clockwise: slot 1 (up-right) gives 2 (right), and slot 7
// wraps round to 0 (up).
constexpr int kNumpadDir4[8] = {0, 2, 2, 4, 4, 6, 6, 0};

// Counters that skip 0 when they wrap.
void bump(int& counter) {
  // The addition is done unsigned because signed overflow is undefined; -1 would become 0 and is
  // moved on to 1.
  counter = static_cast<int>(static_cast<unsigned>(counter) + 1u);
  if (counter == 0) counter = 1;
}

// Codes outside 1..255 read as not pressed, so an unbound key or the 0 from modifier_key_twin()
// can be passed without a check.
bool key_down(const std::uint8_t keys[256], int code) {
  return code > 0 && code < 256 && (keys[code] & 0x80);
}

// Buttons count from 1, so button 1 reads rgbButtons[0]; 0, meaning no button, is never down.
bool pad_button_down(const DIApplication* in, int button) {
  return button >= 1 && button <= 128 && (in->pad_state.js.rgbButtons[button - 1] & 0x80);
}

bool ctrl_down(const DIApplication* in) { return key_down(in->keys, 29) || key_down(in->keys, 157); }

// Repeat of a pressed direction.
void repeat(input_inf_t& record, bool newly, double now, double delay, double interval) {
  // The next deadline counts from now rather than from the old deadline, so a late step fires once
  // instead of catching up in a burst. With delay 0.5 and interval 0.1, a press at 10.0 arms 10.5;
  // a step at 10.52 fires and arms 10.62.
  if (newly) {
    record.fire = 2;
    record.next_repeat = now + delay;
  } else if (now > record.next_repeat) {
    record.fire = 1;
    record.next_repeat = now + interval;
  } else {
    record.fire = -1;
  }
}

// An axis value as a fraction of its side of the range (0 without a range).
float axis_fraction(std::int32_t value, std::int32_t minimum, std::int32_t maximum) {
  // Each side is scaled by its own limit, so a lopsided range still reaches 1 and -1 at its ends:
  // -500 with minimum -1000 gives -0.5.
  if (value > 0) return maximum > 0 ? static_cast<float>(value) / static_cast<float>(maximum) : 0;
  if (value < 0) return minimum < 0 ? static_cast<float>(value) / static_cast<float>(-minimum) : 0;
  return 0;
}

// The left and top edges belong to the rectangle, the right and bottom ones do not.
bool inside_drawing_rect(const environment_t& env, int x, int y) {
  return env.drawing_rect[0] <= x && x < env.drawing_rect[2] && env.drawing_rect[1] <= y &&
         y < env.drawing_rect[3];
}

}  // namespace

// ---------------------------------------------------------------------------

std::vector<const direction_keys_t*>& direction_bindings() {
  // The stack holds plain pointers and owns nothing: a pushed binding must stay alive until its
  // entry is removed.
  static std::vector<const direction_keys_t*> stack;
  return stack;
}

std::vector<const diagonal_keys_t*>& diagonal_bindings() {
  static std::vector<const diagonal_keys_t*> stack;
  return stack;
}

std::vector<const fast_forward_keys_t*>& fast_forward_bindings() {
  static std::vector<const fast_forward_keys_t*> stack;
  return stack;
}

std::vector<const fast_forward_keys_t*>& footer_bindings() {
  static std::vector<const fast_forward_keys_t*> stack;
  return stack;
}

environment_t default_environment() {
  environment_t env;
  env.clock = [] { return GetSeconds(); };
  env.pointer = [](int* x, int* y) { return sys::GetCursorClientPos(x, y); };
  env.set_cursor_type = [](int) {
    // Static, so the message is logged once per program run however often the cursor type changes.
    static bool logged = false;
    if (!logged) {
      logged = true;
      LogPrintf("not built yet: SetCursorType");
    }
  };
  env.story_skip = [] { return false; };
  env.warp_pointer = [](int x, int y) { sys::SetCursorClientPos(sys::MainWindow(), x, y); };
  return env;
}

environment_t& environment() {
  static environment_t env = default_environment();
  return env;
}

// ---------------------------------------------------------------------------

digital_flags_t digital_flags(const std::uint8_t keys[256]) {
  digital_flags_t f;
  const direction_keys_t* binding =
      direction_bindings().empty() ? nullptr : direction_bindings().back();
  int dir_keys[4] = {kDefaultDirection[0], kDefaultDirection[1], kDefaultDirection[2],
                     kDefaultDirection[3]};
  if (binding) {
    dir_keys[0] = binding->up;
    dir_keys[1] = binding->right;
    dir_keys[2] = binding->down;
    dir_keys[3] = binding->left;
  }
  for (int i = 0; i < 4; ++i) f.dir[i] = key_down(keys, dir_keys[i]);
  // Opposite keys cancel before anything else looks at them: up, left and right together leave
  // just up. digital_direction() relies on this when it picks a diagonal.
  if (f.dir[1] && f.dir[3]) f.dir[1] = f.dir[3] = false;
  if (f.dir[0] && f.dir[2]) f.dir[0] = f.dir[2] = false;

  int group[8];
  std::copy(std::begin(kDefaultNumpad), std::end(kDefaultNumpad), group);
  const diagonal_keys_t* diagonal =
      diagonal_bindings().empty() ? nullptr : diagonal_bindings().back();
  // A diagonal binding replaces the odd slots. The even slots follow the direction binding only
  // when both bindings exist; otherwise they stay on the numeric pad.
  if (diagonal) {
    group[7] = diagonal->up_left;
    group[1] = diagonal->up_right;
    group[3] = diagonal->down_right;
    group[5] = diagonal->down_left;
    if (binding) {
      group[0] = binding->up;
      group[2] = binding->right;
      group[4] = binding->down;
      group[6] = binding->left;
    }
  }
  int count = 0;
  for (int i = 0; i < 8; ++i) {
    f.pad[i] = key_down(keys, group[i]);
    count += f.pad[i] ? 1 : 0;
  }
  // The group counts only when exactly one of its keys is down and no direction key survived the
  // cancelling, so at most one pad flag leaves this function.
  if (count > 1 || f.dir[0] || f.dir[1] || f.dir[2] || f.dir[3])
    std::fill(std::begin(f.pad), std::end(f.pad), false);
  return f;
}

void digital_direction(input_inf_t& record, const digital_flags_t& current,
                       const digital_flags_t& previous, double now, double delay, double interval) {
  auto any = [](const bool* flags, int n) { return std::any_of(flags, flags + n, [](bool b) { return b; }); };
  int dir8, dir4;
  bool newly;
  const bool* first = std::find(std::begin(current.pad), std::end(current.pad), true);
  if (first != std::end(current.pad)) {
    dir8 = static_cast<int>(first - std::begin(current.pad));
    dir4 = kNumpadDir4[dir8];
    // Only the same group is checked, so sliding from one numeric-pad key to another keeps the
    // running repeat, while changing over from the direction keys starts a new press.
    newly = !any(previous.pad, 8);
  } else if (any(current.dir, 4)) {
    const bool up = current.dir[0], right = current.dir[1], down = current.dir[2];
    const bool left = current.dir[3];
    if (up)
      dir8 = right ? 1 : left ? 7 : 0;
    else if (down)
      dir8 = right ? 3 : left ? 5 : 4;
    else
      dir8 = right ? 2 : 6;
    // Vertical wins for diagonals here: up with right gives dir8 1 but dir4 0.
    dir4 = up ? 0 : down ? 4 : right ? 2 : 6;
    newly = !any(previous.dir, 4);
  } else {
    record.set_none();
    return;
  }
  record.dir8 = dir8;
  record.dir4 = dir4;
  record.angle = static_cast<float>(dir8 * (kPi / 4));
  record.magnitude = 1.0f;
  record.source = 1;
  repeat(record, newly, now, delay, interval);
}

void analogue_direction(input_inf_t& record, float x, float forward, float previous_x,
                        float previous_forward, double now, double delay, double interval) {
  const float magnitude = std::sqrt(x * x + forward * forward);
  // Written as a negated comparison so that a NaN magnitude also ends as "none".
  if (!(magnitude > kThreshold)) {
    record.set_none();
    return;
  }
  // With x as the first argument the angle starts at up and grows clockwise: x 1, forward 0 gives
  // π/2, which is right.
  double a = std::atan2(static_cast<double>(x), static_cast<double>(forward));
  if (a < 0) a += 2 * kPi;
  float angle = static_cast<float>(a);
  // A tiny negative angle plus 2π can round up to 2π as a float; resetting it keeps the range half
  // open.
  if (angle >= kTwoPiF) angle = 0;
  record.angle = angle;
  record.magnitude = magnitude;
  // The offset centres each sector on its direction, and the modulo folds the last part of the
  // circle back to up. At 340 degrees, 363 / 45 truncates to 8, which becomes 0. At 30 degrees
  // dir8 is 1, while dir4 stays 0 because 76 / 90 truncates to 0.
  record.dir8 = static_cast<int>((angle + 23 * kDegree) / (45 * kDegree)) % 8;
  record.dir4 = 2 * (static_cast<int>((angle + 46 * kDegree) / (90 * kDegree)) % 4);
  const float previous = std::sqrt(previous_x * previous_x + previous_forward * previous_forward);
  record.source = 2;
  // A press is new only if the previous sample was within the threshold; turning the stick while
  // it is pushed out keeps the repeat timer.
  repeat(record, !(previous > kThreshold), now, delay, interval);
}

int modifier_key_twin(int key) {
  switch (key) {
    case 29: return 157;
    case 157: return 29;
    case 42: return 54;
    case 54: return 42;
    case 56: return 184;
    case 184: return 56;
    case 219: return 220;
    case 220: return 219;
    default: return 0;
  }
}

int pad_triggers(const DIApplication* in) {
  if (!in || !in->xinput) return 0;
  const std::uint32_t flags = in->xinput->current.flags;
  return ((flags & kXInputLeftTriggerFlag) ? 1 : 0) | ((flags & kXInputRightTriggerFlag) ? 2 : 0);
}

bool fast_forward_held(const DIApplication* in) {
  if (!in) return false;
  const auto& stack = fast_forward_bindings();
  // A live top binding replaces the defaults entirely, so Ctrl and pad button 2 stop working
  // unless it names them. A null top entry falls back to the defaults.
  if (!stack.empty() && stack.back()) {
    const fast_forward_keys_t& b = *stack.back();
    if (key_down(in->keys, b.key) || key_down(in->keys, modifier_key_twin(b.key))) return true;
    // Holding either trigger suppresses the pad button, but not the key.
    if (b.pad_button != 0 && pad_button_down(in, b.pad_button)) return pad_triggers(in) == 0;
    return false;
  }
  if (ctrl_down(in)) return true;
  return pad_button_down(in, 2) && pad_triggers(in) == 0;
}

bool key_binding_held(const DIApplication* in) {
  if (!in) return false;
  const auto& stack = footer_bindings();
  if (stack.empty() || !stack.back()) return false;
  const fast_forward_keys_t& b = *stack.back();
  // Unlike fast-forward, the pad button here works whatever the triggers do.
  if (b.key != 0 && (key_down(in->keys, b.key) || key_down(in->keys, modifier_key_twin(b.key)))) return true;
  return b.pad_button != 0 && pad_button_down(in, b.pad_button);
}

// Ignores the fast-forward bindings: Ctrl or pad button 2 is fixed here. Without a device object
// the story_skip callback still decides.
bool skip_requested(const DIApplication* in) {
  if (in && (ctrl_down(in) || (pad_button_down(in, 2) && pad_triggers(in) == 0))) return true;
  const environment_t& env = environment();
  return env.story_skip && env.story_skip();
}

// ---------------------------------------------------------------------------

void input_inf_t::cursor_t::update_step() { update_step(DIApplication::Current()); }

void input_inf_t::cursor_t::update_step(const DIApplication* in) {
  bump(step_counter);
  const environment_t& env = environment();
  const double now = env.clock ? env.clock() : 0.0;
  const double delay = in ? in->repeat_delay : 0.0;
  const double interval = in ? in->repeat_interval : 0.0;

  if (in && in->xinput) {
    const sys::XINPUT_GAMEPAD& g = in->xinput->current.gamepad;
    const sys::XINPUT_GAMEPAD& p = in->xinput->previous.gamepad;
    analogue_direction(stick, g.sThumbRX / 32767.0f, g.sThumbRY / 32767.0f, p.sThumbRX / 32767.0f,
                       p.sThumbRY / 32767.0f, now, delay, interval);
    // The two triggers oppose each other, so pulling both equally gives 0. Left alone at 30 gives
    // about 0.118 and state 2; at 25 it gives about 0.098 and state -1.
    trigger_axis = (static_cast<int>(g.bLeftTrigger) - static_cast<int>(g.bRightTrigger)) / 255.0f;
    trigger_state = std::fabs(trigger_axis) > 0.1f ? 2 : -1;
  } else {
    stick = input_inf_t{};
    trigger_state = -1;
    trigger_axis = 0;
  }

  if (in) {
    const sys::DIJOYSTATE2& js = in->pad_state.js;
    const sys::DIJOYSTATE2& pj = in->previous_pad_state.js;
    // DirectInput's Y axis grows downwards, hence the negation to make forward positive; the
    // XInput stick above already grows upwards.
    analogue_direction(pad, axis_fraction(js.lX, in->axis_min, in->axis_max),
                       -axis_fraction(js.lY, in->axis_min, in->axis_max),
                       axis_fraction(pj.lX, in->axis_min, in->axis_max),
                       -axis_fraction(pj.lY, in->axis_min, in->axis_max), now, delay, interval);
    digital_direction(digital, digital_flags(in->keys), digital_flags(in->previous_keys), now, delay,
                      interval);
  } else {
    pad.set_none();
    digital.set_none();
  }

  // The device in use keeps priority while held: after a keyboard direction the keyboard is asked
  // first, otherwise the pad. The right stick never feeds this record.
  if (combined.source == 1)
    combined = digital.source != -1 ? digital : pad;
  else
    combined = pad.source != -1 ? pad : digital;

  if (env.wheel_enable && in && in->wheel_step != 0 && in->mouse.lZ != 0) {
    const std::int64_t d = in->mouse.lZ;
    wheel_total += d;
    // The first movement starts on the far side of zero from its direction. With wheel_half_step
    // 60 and wheel_rearm 50, a delta of 120 gives -50 + 120 = 70, one notch, and the rest returns
    // to -50. One step yields at most one notch, however large the delta.
    if (wheel_rest == 0x7fffffff) wheel_rest = d >= 0 ? -in->wheel_rearm : in->wheel_rearm;
    const std::int64_t rest = static_cast<std::int64_t>(wheel_rest) + d;
    if (rest < -in->wheel_half_step) {
      --wheel_notches;
      wheel_rest = in->wheel_rearm;
    } else if (rest > in->wheel_half_step) {
      ++wheel_notches;
      wheel_rest = -in->wheel_rearm;
    } else {
      wheel_rest = static_cast<int>(rest);
    }
  }

  // Marks the stored pointer position as stale; current_position() then refreshes it at most once
  // per step.
  bump(version);
}

void input_inf_t::cursor_t::update() {
  const environment_t& env = environment();
  int x = 0, y = 0;
  if (!env.pointer || !env.pointer(&x, &y)) return;
  const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
  // The initial NaN position equals nothing, so the first successful read is always stored.
  if (fx == position.x && fy == position.y) return;
  position = {fx, fy};
  inside = inside_drawing_rect(env, x, y);
  bump(self->position_version);
}

// ---------------------------------------------------------------------------

bool cursor_manager_t::register_core(const std::weak_ptr<input_inf_t::cursor_t>& core) {
  std::erase_if(cores, [](const auto& c) { return c.expired(); });
  auto target = core.lock();
  if (!target) return false;
  auto it = std::find_if(cores.begin(), cores.end(),
                         [&](const auto& c) { return c.lock() == target; });
  if (it != cores.end()) {
    // Moves the entry to the back and keeps the others in order: A, B, C becomes B, C, A. The back
    // entry is the one current_position() reads.
    std::rotate(it, it + 1, cores.end());
    return true;
  }
  cores.push_back(core);
  return false;
}

pointer_t cursor_manager_t::current_position() {
  while (!cores.empty()) {
    auto cursor = cores.back().lock();
    if (!cursor) {
      cores.pop_back();
      continue;
    }
    if (cursor->version != cursor->seen_version) {
      cursor->seen_version = cursor->version;
      cursor->update();
    }
    return {cursor->position.x, cursor->position.y, cursor->inside};
  }
  const environment_t& env = environment();
  int x = 0, y = 0;
  if (!env.pointer || !env.pointer(&x, &y))
    return {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), false};
  return {static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, inside_drawing_rect(env, x, y)};
}

std::shared_ptr<int> cursor_manager_t::request_hide(int value) {
  if (!requests) requests = std::make_unique<requests_t>();
  auto token = std::make_shared<int>(value);
  requests->tokens[value].push_back(token);
  // A nonzero value makes the next running step skip refresh(), so the stored reference is left
  // alone; 0 lets it run.
  pending = value != 0;
  return token;
}

void cursor_manager_t::drop_expired_tokens() {
  if (!requests) return;
  for (auto it = requests->tokens.begin(); it != requests->tokens.end();) {
    std::erase_if(it->second, [](const auto& t) { return t.expired(); });
    // Emptied lists are removed as well, so an empty map means that no request is alive.
    it = it->second.empty() ? requests->tokens.erase(it) : std::next(it);
  }
}

// Needs requests to exist; callers create or check it first.
void cursor_manager_t::store_current_position() {
  pointer_t p = current_position();
  requests->x = p.x;
  requests->y = p.y;
}

void cursor_manager_t::refresh() {
  if (!requests) {
    requests = std::make_unique<requests_t>();
    store_current_position();
  } else {
    drop_expired_tokens();
    // While a token lives the older reference stays, so pointer travel adds up across steps.
    if (requests->tokens.empty()) store_current_position();
  }
  pending = false;
}

void cursor_manager_t::show() {
  if (applied_type == 1) return;
  applied_type = 1;
  const environment_t& env = environment();
  if (env.set_cursor_type) env.set_cursor_type(1);
}

void cursor_manager_t::hide() {
  if (applied_type == 0) return;
  const environment_t& env = environment();
  if (env.set_cursor_type) {
    env.set_cursor_type(4);
    env.set_cursor_type(0);
  }
  applied_type = 0;
}

void cursor_manager_t::step(bool top, bool top_running) {
  if (!top) return;
  auto stored_valid = [this] {
    return requests && !std::isnan(requests->x) && !std::isnan(requests->y);
  };
  if (!top_running) {
    // While the scene is not running the reference follows the pointer, so movement during that
    // time does not count afterwards.
    if (stored_valid()) store_current_position();
    show();
    pending = false;
    return;
  }
  if (!pending)
    refresh();
  else
    drop_expired_tokens();
  if (stored_valid()) {
    const pointer_t p = current_position();
    const float dx = p.x - requests->x, dy = p.y - requests->y;
    // The limit is a squared distance, 4 pixels: an offset of (3, 2) gives 13 and hides, (4, 0)
    // gives 16 and shows. Outside the drawing rectangle the pointer is hidden at any distance.
    if (!p.inside || dx * dx + dy * dy < 16.0f) {
      hide();
    } else {
      // Clearing the reference while setting pending keeps later running steps from taking a new
      // one, so the pointer stays visible until pending is cleared.
      requests->x = requests->y = std::numeric_limits<float>::quiet_NaN();
      show();
      pending = true;
    }
  } else {
    requests.reset();
    show();
    pending = true;
  }
}

cursor_manager_t& cursor_manager() {
  static cursor_manager_t manager;
  return manager;
}

}  // namespace varune::input_info
