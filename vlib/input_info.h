#pragma once
// Step input of the scene cores: an eight-way direction with auto-repeat from
// the keys, the pad and the right stick, the trigger axis, mouse-wheel
// notches, the pointer in the logical screen, fast-forward, and the
// program-wide cursor manager that hides the pointer while keys or the pad
// are in use. Everything reads the polled state of DIApplication without its
// lock (main thread only).
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "platform/input.h"

namespace varune::input_info {

struct vec2_t {
  float x;
  float y;
};

// A direction record.
struct input_inf_t {
  int source = -1;  // 1 digital (keys), 2 analogue (axes), -1 none
  int dir8 = -1;    // 0..7 clockwise from up
  int dir4 = -1;    // 0, 2, 4 or 6
  int fire = 0;     // 2 newly pressed, 1 auto-repeat fires now, -1 held without firing, 0 none
  float angle = std::numeric_limits<float>::quiet_NaN();  // radians clockwise from up, [0, 2π)
  float magnitude = 0;
  double next_repeat = std::numeric_limits<double>::infinity();  // clock seconds

  // Back to "none": source -1, fire 0, magnitude 0; the rest is kept.
  void set_none() {
    source = -1;
    fire = 0;
    magnitude = 0;
  }

  // Holds a value pair (here the pointer position and whether it lies inside
  // the logical screen) that update() refreshes.
  class updater_t {
   public:
    virtual ~updater_t() = default;
    virtual void update() = 0;

    vec2_t position{std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::quiet_NaN()};  // client pixels + 0.5
    bool inside = false;
  };

  class cursor_t;
};

// The cursor record of one scene core.
class input_inf_t::cursor_t : public input_inf_t::updater_t {
 public:
  cursor_t() = default;
  cursor_t(const cursor_t&) = delete;
  cursor_t& operator=(const cursor_t&) = delete;

  // Called at the start of every step (with the program's input devices).
  void update_step();
  void update_step(const DIApplication* in);
  // Refreshes `position` and `inside` from the pointer.
  void update() override;

  int version = 1;       // bumped every step
  int seen_version = 0;  // version at the last position refresh
  cursor_t* self = this;  // the record whose position_version is bumped
  input_inf_t combined;  // the direction the scene uses
  input_inf_t digital;   // keyboard
  input_inf_t pad;       // pad axes
  input_inf_t stick;     // XInput right stick
  int trigger_state = -1;  // 2 while the trigger axis is outside its dead zone
  float trigger_axis = 0;  // (left trigger - right trigger) / 255
  std::int64_t wheel_total = 0;
  int wheel_rest = 0x7fffffff;  // distance to the next notch; 0x7fffffff = not armed
  int wheel_notches = 0;
  int step_counter = 1;
  int position_version = 1;  // bumped when position or inside changes
};

// ---------------------------------------------------------------------------
// Key bindings: the top entry of each stack overrides the default keys.
struct direction_keys_t {
  int left, up, right, down;
};
struct diagonal_keys_t {
  int up_left, up_right, down_right, down_left;
};
struct fast_forward_keys_t {
  int key;
  int pad_button;  // 1-based, 0 for none
};
std::vector<const direction_keys_t*>& direction_bindings();
std::vector<const diagonal_keys_t*>& diagonal_bindings();
std::vector<const fast_forward_keys_t*>& fast_forward_bindings();
// The key (and pad button) that shows the battle's unit footers while held;
// the key configuration pushes it. Empty by default: no key.
std::vector<const fast_forward_keys_t*>& footer_bindings();

// What the shell provides: set by the shell at start-up, replaced by tests.
struct environment_t {
  std::function<double()> clock;                 // the high-resolution clock (GetSeconds)
  std::function<bool(int* x, int* y)> pointer;   // pointer in client pixels of the main window
  std::function<void(int type)> set_cursor_type;  // SetCursorType
  // The story fast-forward mode is on and the top process is "Script".
  std::function<bool()> story_skip;
  int drawing_rect[4] = {0, 0, 1280, 720};  // L, T, R, B of the scaled logical screen
  int wheel_enable = 1;                     // the "WheelEnable" setting
  // Moves the system pointer to client pixels of the main window at once.
  std::function<void(int x, int y)> warp_pointer;
};
environment_t& environment();
// The defaults: GetSeconds, the last pointer position seen, a SetCursorType
// stand-in that logs once, no story skip, 1280 x 720, wheel on.
environment_t default_environment();

// ---------------------------------------------------------------------------
// Direction building blocks.

// Up, right, down, left; and the numeric-pad group clockwise from up
// (8, 9, 6, 3, 2, 1, 4, 7).
struct digital_flags_t {
  bool dir[4] = {};
  bool pad[8] = {};
};
digital_flags_t digital_flags(const std::uint8_t keys[256]);
// now: the high-resolution clock; delay and interval: the repeat settings.
void digital_direction(input_inf_t& record, const digital_flags_t& current,
                       const digital_flags_t& previous, double now, double delay, double interval);
// x to the right and forward up, both in -1..1.
void analogue_direction(input_inf_t& record, float x, float forward, float previous_x,
                        float previous_forward, double now, double delay, double interval);

// The same modifier on the other side of the keyboard (Ctrl 29/157, Shift
// 42/54, Alt 56/184, Windows 219/220); 0 for any other key.
int modifier_key_twin(int key);
// Bit 0 while the left trigger is held, bit 1 the right (XInput pad only).
int pad_triggers(const DIApplication* in = DIApplication::Current());
bool fast_forward_held(const DIApplication* in = DIApplication::Current());
// Whether the top binding of footer_bindings is held (false without one).
bool key_binding_held(const DIApplication* in = DIApplication::Current());
bool skip_requested(const DIApplication* in = DIApplication::Current());

// ---------------------------------------------------------------------------
// The cursor manager.

struct pointer_t {
  float x;
  float y;
  bool inside;
};

class cursor_manager_t {
 public:
  // Drops expired entries; a core already present moves to the back (true);
  // otherwise it is appended (false). Scene cores pass their cursor record
  // as a weak reference that expires with the core.
  bool register_core(const std::weak_ptr<input_inf_t::cursor_t>& core);
  // The pointer of the last live core, else read directly.
  pointer_t current_position();
  // A hide request that lives as long as the caller keeps the token.
  std::shared_ptr<int> request_hide(int value);
  void refresh();
  // At the end of every step of the top scene.
  void step(bool top, bool top_running);

  struct requests_t {
    std::map<int, std::vector<std::weak_ptr<int>>> tokens;
    float x = std::numeric_limits<float>::quiet_NaN();  // position when hidden
    float y = std::numeric_limits<float>::quiet_NaN();
  };

  std::vector<std::weak_ptr<input_inf_t::cursor_t>> cores;
  std::unique_ptr<requests_t> requests;
  int applied_type = -1;  // none applied yet
  bool pending = false;

 private:
  void drop_expired_tokens();
  void store_current_position();
  void show();
  void hide();
};

cursor_manager_t& cursor_manager();

}  // namespace varune::input_info
