#pragma once
// The scene cores: the heart of a battle or camp scene. A core owns the
// scene's nodes (the suicider list `owned`), keeps its role containers, and
// turns each frame of the shell into one or more steps (input, then advance)
// followed by one draw. core_t is the base (the camp scene); stepping::core_t
// adds the stepping operations of the battle scene. A process body on the
// process stack calls update, draw and message.
//
// Cores are made pre-shared (pre_shared::make_pre_shared), since the
// constructor already hands out references to the core. Main thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/input.h"
#include "platform/process.h"
#include "vlib/advancer.h"
#include "vlib/debugdraw.h"
#include "vlib/draw_node.h"
#include "vlib/input_info.h"
#include "vlib/inputter.h"
#include "vlib/noncopyable.h"
#include "vlib/pre_shared.h"
#include "vlib/suicider.h"
#include "sys/gfx/d3d9.h"
#include "sys/wintypes.h"

namespace varune::core {

class core_t;

// The smallest normal double: the frame time of the extra steps of a frame.
inline constexpr double kTinyTime = 2.2250738585072014e-308;
// Seconds of frame time during which input stays suppressed after the main
// window is activated, a system menu closes or a story scene ends.
inline constexpr double kInputBlockSeconds = 0.25;
// WM_COMMAND id of the system-menu command (pad button 10 posts it).
inline constexpr int kSystemMenuCommand = 41020;
// Posted by the shell after the device's dialog mode or the screen settings
// change; re-runs the restore callbacks.
inline constexpr sys::UINT kRestoreMessage = 0x416;
inline constexpr sys::UINT kActivateMessage = 0x0006;  // WM_ACTIVATE

// What the shell provides to the scene cores: set at start-up, replaced by
// tests. The defaults use the program's input devices.
struct environment_t {
  std::function<DIApplication*()> input;        // DIApplication::Current
  std::function<void()> poll;                   // DIApplication::Poll(7)
  std::function<void()> poll_mouse_buttons;     // DIApplication::PollMouseButtons
  std::function<sys::HWND()> main_window;       // the main window
  std::function<bool()> main_window_active;     // the main window is the active window
  std::function<void()> post_system_menu_command;  // posts WM_COMMAND 41020 to the main window
  // After message 0x416: every cached sound buffer is made to compute its
  // play factor again at its next playback.
  std::function<void()> reset_sound_factors;
};
environment_t& environment();
environment_t default_environment();

// The 3-D holder as the core drives it (the holder class derives from this).
class holder_3d_i {
 public:
  virtual ~holder_3d_i() = default;
  // Connects the holder to the scene's advance and input lists.
  virtual void attach(core_t& core) = 0;
  // Draws the 3-D scene. `prepare` runs the 2-D prepare pass under the 2-D
  // filter; `layer`(0) draws the 2-D nodes of negative priority inside the
  // 3-D scene, `layer`(1) the others over it.
  virtual void draw_3d(const std::function<void()>& prepare, const std::function<void(int layer)>& layer) = 0;
};

// The story-script holder as the core drives it (the holder class derives
// from this). Both hooks find the core through the holder's own reference.
class holder_adv_i {
 public:
  virtual ~holder_adv_i() = default;
  // Run in top-running steps: busy token, completion callback, queued script
  // calls. True when a call has started a story scene (the frame's stepping
  // ends).
  virtual bool step_hook() = 0;
  // Run after every draw of the core.
  virtual void draw_hook() = 0;
};

// Weak references that keep a scene alive while one of them lives.
struct busy_tokens_t {
  int purge_threshold = 8;
  std::vector<std::weak_ptr<const void>> tokens;
};

// The 2-D nodes that every core makes.
class letterbox_t : public draw::node_t, public suicider::node_t {
 public:
  static constexpr std::int32_t kPriority = 0x7ffffffe;
  letterbox_t(const sys::d3d9::RECT& first, const sys::d3d9::RECT& second);
  // Clears both bars (target and depth) to opaque black, depth 0.
  void draw(draw_context_t& context) override;

  sys::d3d9::RECT rects[2];
};

class restore_t : public draw::node_t, public suicider::node_t {
 public:
  static constexpr std::int32_t kPriority = 1;
  restore_t();
  // Puts the identity world transform back.
  void draw(draw_context_t& context) override;
};

class core_t : public noncopyable, public pre_shared::enable_pre_shared_from_this<core_t> {
 public:
  // The program-wide record that every core shares.
  struct state_maker_t {
    double time_scale = 1.0;      // multiplies the frame time of the top scene
    bool skip_next_time = true;   // the next update runs with zero time
    bool reacquire = false;       // window deactivated or system menu opened
    bool window_active = false;   // set by WM_ACTIVATE
    bool last_boosted = false;    // boosted state of the last update
    double input_block = 0.0;     // input suppressed while positive
    std::uint32_t last_poll = 0;  // input poll count at the last update
    std::weak_ptr<const void> modal_owner;  // while alive, no scene runs or takes input
    std::deque<std::weak_ptr<const void>> boost_blockers;  // while one lives, no fast-forward
    inputter::state_t* current_step = nullptr;

    // Ignored when already expired; else expired entries leave the front
    // (then the back) up to the first live one and the reference is appended.
    void add_boost_blocker(const std::weak_ptr<const void>& blocker);
    // Drops expired entries from the front; true when any entry remains.
    bool has_boost_blocker();
  };

  class advance_booster_t;

  struct restore_record_t {
    std::weak_ptr<int> owner;
    std::function<void()> callback;
  };
  struct timed_hold_t {
    double remaining;  // seconds; NaN once run out
    std::shared_ptr<const void> held;
  };

  // holder_3d and holder_adv may be null (the camp scene passes two nulls).
  core_t(const std::shared_ptr<core_t>& self, holder_3d_i* holder_3d, holder_adv_i* holder_adv);
  virtual ~core_t();

  // Connects the 3-D holder, then polls the mouse buttons. The derived scene
  // calls it at the end of its construction.
  virtual void attach();
  virtual void clear_fresh();
  virtual void on_boost(bool boosted);
  // The fast-forward factor; a factor of 1.0 or less switches it off.
  virtual double boost_factor();

  // One frame of steps.
  void update(CProcess* process, bool paused, double frame_time);
  // One frame of drawing; true while a busy token lives.
  bool draw(CProcess* process);
  // Window messages; always true.
  bool message(sys::HWND window, sys::UINT message, sys::WPARAM wparam);

  // Runs the scene in several steps per frame for `seconds` of advance time
  // (longer when one already runs).
  void add_booster(double seconds);
  // The callback runs after message 0x416 while the caller keeps the token.
  // An empty callback is refused (the token is still returned).
  std::shared_ptr<int> add_restore_callback(std::function<void()> callback);
  // Suppresses input for a while, and for the rest of the current step.
  void block_input();
  // The same on the shared state record alone: when the main window is
  // active, the next step waits for a new poll and input stays off for
  // kInputBlockSeconds; the current step's input is switched off.
  static void block_input(state_maker_t& state);
  // The prepare pass of a 3-D draw, under the 2-D filter.
  void draw_with_filter();
  // Releases kept_until_drawn.
  void release_kept_until_drawn();

  holder_3d_i* holder_3d;
  holder_adv_i* holder_adv;
  CProcess* process = nullptr;  // the process body last updated
  std::shared_ptr<state_maker_t> state;
  busy_tokens_t busy_tokens;
  suicider::list_t owned;
  draw::container_t draw_list;
  advancer::container_t advance_list;
  inputter::container_t input_list;
  // The debug overlay (its switchboard is in input_list, its text overlay
  // joins draw_list while shown).
  std::unique_ptr<debugdraw::debug_t> debug;
  std::shared_ptr<input_info::input_inf_t::cursor_t> cursor;  // owned; weak to the cursor manager
  std::weak_ptr<advance_booster_t> booster;
  double created_at;
  bool vsync_off;
  std::vector<restore_record_t> restore_callbacks;
  bool boosted_step = false;
  bool updated_since_draw = false;
  bool fresh = true;
  bool step_again = false;  // a node asks for one more step in this frame
  bool see_through = false;  // the process below is drawn first
  std::vector<std::shared_ptr<const void>> kept_until_drawn;
  std::vector<timed_hold_t> timed_holds;
  std::vector<std::shared_ptr<const void>> kept_for_life;  // released at teardown

 private:
  static void on_system_menu(bool opened, bool changed, void* user, int value);
  void build_step_record(inputter::state_t& record, bool suppressed, bool boosted, bool paused, double t);
  // One step; true ends the update.
  bool run_step(inputter::state_t& record);
  bool run_extra_step(inputter::state_t& record);
  void poll_with_system_menu_check();
  void add_tiny_input_time();
  void draw_layer(int layer);

  std::vector<std::shared_ptr<const void>> releasing_;  // scratch of release_kept_until_drawn
};

class core_t::advance_booster_t : public advancer::node_t,
                                  public suicider::node_t,
                                  public std::enable_shared_from_this<advance_booster_t> {
 public:
  advance_booster_t(core_t* core, double remaining);
  // While running: counts the advance time down; at 0 or less it moves itself
  // into the core's kept_until_drawn and leaves the owned list.
  void advance(const inputter::state_t& step) override;

  core_t* core;
  double remaining;  // seconds
};

// The minimum step count of a boosted frame (1 when vsync is off, else 2),
// decided at the first booster update of the program; tests forget it.
void reset_booster_steps();

namespace stepping {

class core_t : public core::core_t {
 public:
  using core::core_t::core_t;

  // Releases `held`, registers with the cursor manager, polls the mouse
  // buttons and makes the next update run with zero time.
  virtual void step();
  virtual void on_suspend();

  // The busy token that the derived scene makes and registers at construction.
  std::shared_ptr<const void> held;
};

}  // namespace stepping

// Take-along holders keep values alive for as long as their leaders live.
namespace TAKE_ALONG_HOLDER {

class holder_i {
 public:
  virtual ~holder_i() = default;
  virtual bool empty() const = 0;
  // Releases pairs from the back while their leaders have expired.
  virtual void purge() = 0;
};

template <class T>
class take_along_holder_t : public holder_i {
 public:
  void add(std::weak_ptr<const void> leader, T value) { pairs.emplace_back(std::move(leader), std::move(value)); }
  bool empty() const override { return pairs.empty(); }
  void purge() override {
    while (!pairs.empty() && pairs.back().first.expired()) pairs.pop_back();
  }

  std::vector<std::pair<std::weak_ptr<const void>, T>> pairs;
};

class implement_i {
 public:
  virtual ~implement_i() = default;
  // True while the node is still in a suicider list.
  virtual bool attached() const = 0;
};

// Drives one holder every step: purge, and leave when it is empty.
class implement_t : public implement_i, public advancer::node_t, public suicider::node_t {
 public:
  implement_t(const std::shared_ptr<implement_t>& self, std::shared_ptr<holder_i> holder);
  void advance(const inputter::state_t& step) override;
  bool attached() const override;

  std::shared_ptr<holder_i> holder;
  holder_i* holder_raw;
};

// Adds a driver of `holder` to the core's advance list and owned nodes.
std::shared_ptr<implement_t> make(core_t& core, std::shared_ptr<holder_i> holder);

}  // namespace TAKE_ALONG_HOLDER

}  // namespace varune::core
