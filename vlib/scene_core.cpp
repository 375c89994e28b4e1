/*
 * Runs a scene's frame: update turns elapsed time into one or more steps, and draw then paints the
 * draw list, either flat or through holder_3d. Each step passes one record first to the input list
 * and then to the advance list, so advancing nodes act after the input of the same step. Cores
 * share one state record with the input block, time scale and reacquire flag, so a change made
 * through one core affects the others. Nodes are owned through `owned` besides being entered in
 * their lists, and objects that end during a step can be parked in kept_until_drawn until the draw
 * is over.
 */
#include "vlib/scene_core.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/shell_settings.h"
#include "vlib/draw_context.h"
#include "vlib/graphic_port.h"
#include "vlib/system_menu_port.h"

namespace varune::core {

namespace {

namespace d3d = sys::d3d9;

// Marks a timed hold whose time has run out; the next update finds it with isnan and releases it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool is_top(const CProcess* process) {
  const ProcessStack& stack = GetProcessStack();
  return !stack.empty() && stack.back() == process;
}

// The program-wide state record, shared while any core lives.
std::weak_ptr<core_t::state_maker_t>& state_slot() {
  static std::weak_ptr<core_t::state_maker_t> slot;
  return slot;
}

// Shared by the whole program: the first boosted update sets it to 1 or 2 from its own core's
// vsync_off, and later cores use that value until reset_booster_steps.
int& booster_min_steps() {
  static int steps = 0;  // 0: not decided yet
  return steps;
}

// The flag belongs to the caller, so each callback below logs its own message once.
void log_once(bool& logged, const char* what) {
  if (logged) return;
  logged = true;
  LogPrintf("not built yet: %s", what);
}

bool rect_empty(const d3d::RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

}  // namespace

// ---------------------------------------------------------------------------

environment_t default_environment() {
  environment_t env;
  env.input = [] { return DIApplication::Current(); };
  env.poll = [] { DIApplication::Poll(7); };
  env.poll_mouse_buttons = [] { DIApplication::PollMouseButtons(); };
  env.main_window = [] { return InputMainWindow(); };
  env.main_window_active = [] { return sys::GetActiveWindow() == InputMainWindow(); };
  env.post_system_menu_command = [] {
    static bool logged = false;
    log_once(logged, "system-menu command");
  };
  env.reset_sound_factors = [] {
    static bool logged = false;
    log_once(logged, "sound factor reset");
  };
  return env;
}

// Returns the one changeable instance, so replacing a function here affects every core. A function
// may be left empty: the code below tests each one before calling it.
environment_t& environment() {
  static environment_t env = default_environment();
  return env;
}

void reset_booster_steps() { booster_min_steps() = 0; }

// ---------------------------------------------------------------------------

void core_t::state_maker_t::add_boost_blocker(const std::weak_ptr<const void>& blocker) {
  // Expired blockers are trimmed at both ends before the new one is added; those in the middle
  // stay until they reach an end.
  if (blocker.expired()) return;
  while (!boost_blockers.empty() && boost_blockers.front().expired()) boost_blockers.pop_front();
  while (!boost_blockers.empty() && boost_blockers.back().expired()) boost_blockers.pop_back();
  boost_blockers.push_back(blocker);
}

bool core_t::state_maker_t::has_boost_blocker() {
  while (!boost_blockers.empty() && boost_blockers.front().expired()) boost_blockers.pop_front();
  // The front entry, if there is one, was alive when trimmed, so a non-empty list means that
  // boosting is blocked.
  return !boost_blockers.empty();
}

// ---------------------------------------------------------------------------

letterbox_t::letterbox_t(const d3d::RECT& first, const d3d::RECT& second)
    : draw::node_t(kPriority, 1.0f), rects{first, second} {}

void letterbox_t::draw(draw_context_t&) {
  d3d::RECT bars[2];
  d3d::DWORD count = 0;
  for (const d3d::RECT& r : rects) {
    // Packs the non-empty rectangles at the front, so that count matches the part of bars handed
    // to the clear.
    if (!rect_empty(r)) bars[count++] = r;
  }
  // An empty rectangle clears nothing; a count of 0 would clear everything.
  if (count == 0) return;
  if (d3d::IDirect3DDevice9* device = graphic::device())
    graphic::clear(device, count, bars, d3d::D3DCLEAR_TARGET | d3d::D3DCLEAR_ZBUFFER, 0xff000000u, 0.0f, 0);
}

restore_t::restore_t() : draw::node_t(kPriority, 1.0f) {}

void restore_t::draw(draw_context_t&) { graphic::reset_world_transform(); }

// ---------------------------------------------------------------------------

core_t::advance_booster_t::advance_booster_t(core_t* core, double remaining)
    : advancer::node_t(0), core(core), remaining(remaining) {}

void core_t::advance_booster_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  // While paused, advance_time is 0 but running can stay true, so the booster keeps its remaining
  // time.
  remaining -= step.advance_time;
  // Once it has left the owned list it only waits for the next draw.
  if (remaining <= 0 && container) {
    // Taken before suicide() so that this object outlives the call. It also keeps the core's weak
    // booster pointer valid, so add_booster has to test container to tell an ended booster from a
    // running one.
    core->kept_until_drawn.push_back(shared_from_this());
    suicide();
  }
}

// ---------------------------------------------------------------------------

core_t::core_t(const std::shared_ptr<core_t>& self, holder_3d_i* holder_3d, holder_adv_i* holder_adv)
    : enable_pre_shared_from_this(self),
      holder_3d(holder_3d),
      holder_adv(holder_adv),
      cursor(std::make_shared<input_info::input_inf_t::cursor_t>()),
      created_at(GetSeconds()),
      vsync_off(PresentationInterval == 0x80000000u) {
  const environment_t& env = environment();
  state = state_slot().lock();
  if (!state) {
    state = std::make_shared<state_maker_t>();
    // The window is asked just for a new record. A later core joins the record as it stands, and
    // message() keeps the flag current.
    state->window_active = env.main_window_active && env.main_window_active();
    state_slot() = state;
  }

  // Letterbox bars beside or above and below the drawing rectangle.
  const DrawingRect r = DrawingRectangle;
  const int w = ConfiguredScreenWidth, h = ConfiguredScreenHeight;
  if (!(r.left <= 0 && r.top <= 0 && r.right > w && r.bottom > h)) {
    d3d::RECT first{0, 0, 0, 0}, second{0, 0, 0, 0};
    // One pair of bars is made at most, with the sides taking precedence. On a 1280 by 720 screen
    // with a rectangle from x = 160 to 1120, the bars span 0 to 160 and 1120 to 1280. If neither
    // case applies, both stay empty and the letterbox draws nothing.
    if (r.left > 0) {
      first = {0, 0, r.left, h};
      second = {r.right, 0, w, h};
    } else if (r.top > 0) {
      first = {0, 0, w, r.top};
      second = {0, r.bottom, w, h};
    }
    auto letterbox = std::make_shared<letterbox_t>(first, second);
    draw_list.add(letterbox);
    suicider::container_t::adopt(owned, letterbox);
  }
  auto restore = std::make_shared<restore_t>();
  draw_list.add(restore);
  suicider::container_t::adopt(owned, restore);

  debug = std::make_unique<debugdraw::debug_t>(draw_list);
  input_list.add(std::shared_ptr<inputter::node_t>(debug->implement));

  // Registers the raw pointer, so the destructor has to unregister with the same function and
  // pointer.
  system_menu::register_notification(&core_t::on_system_menu, this);

  input_info::cursor_manager_t& cursors = input_info::cursor_manager();
  cursors.register_core(cursor);
  cursors.refresh();
}

core_t::~core_t() {
  // Comes first, so that no menu notification reaches a core whose lists are being emptied.
  system_menu::unregister_notification(&core_t::on_system_menu, this);
  // Destructors run here may add new nodes or references to this core, so the release is repeated.
  // The fixed count of rounds keeps objects that recreate each other from looping forever.
  for (int round = 0; round < 10; ++round) {
    release_kept_until_drawn();
    { auto holds = std::move(timed_holds); }
    { auto kept = std::move(kept_for_life); }
    suicider::container_t::release_all(owned);
    busy_tokens = busy_tokens_t{};
    advance_list.clear();
    input_list.clear();
    draw_list.clear();
  }
}

// Opening the menu makes the next update treat the window as being in the background; closing it
// blocks input for kInputBlockSeconds. Both act on the shared record, hence on every core that
// uses it.
void core_t::on_system_menu(bool opened, bool, void* user, int) {
  auto* core = static_cast<core_t*>(user);
  if (!core) return;
  if (opened)
    core->state->reacquire = true;
  else
    core->state->input_block = kInputBlockSeconds;
}

void core_t::attach() {
  if (holder_3d) holder_3d->attach(*this);
  const environment_t& env = environment();
  if (env.poll_mouse_buttons) env.poll_mouse_buttons();
}

void core_t::clear_fresh() { fresh = false; }

void core_t::on_boost(bool) {}

// While fast forward is held, a frame of 1/60 s advances by 1/12 s. The update ignores a factor of
// 1 or less.
double core_t::boost_factor() { return 5.0; }

void core_t::release_kept_until_drawn() {
  // Destructors may keep new references meanwhile: release from a scratch
  // vector (both keep their capacity).
  releasing_.swap(kept_until_drawn);
  releasing_.clear();
}

// ---------------------------------------------------------------------------

void core_t::build_step_record(inputter::state_t& record, bool suppressed, bool boosted, bool paused, double t) {
  const environment_t& env = environment();
  record.frame_time = t;
  const bool active_window = env.main_window_active && env.main_window_active();
  // A pending reacquire makes this record count as background even though the window is active;
  // update clears the flag right after the record is built.
  record.foreground = active_window && !state->reacquire;
  record.top = is_top(process);
  // A core without a process counts as active. In the background the scene runs on only if
  // PauseInactive is 0, and an open system menu stops it in either case.
  record.running = (!process || process->active) && (record.foreground || PauseInactive == 0) &&
                   !system_menu::is_open();
  // Pausing zeroes advance_time but leaves running and frame_time alone, so nodes that go by those
  // two can still move.
  if (record.running && !paused) {
    record.advance_time = t;
    record.top_running = record.top;
  } else {
    record.advance_time = 0.0;
    record.top_running = false;
  }
  record.paused = paused;
  record.boosted = boosted;
  record.input_list = &input_list;
  record.cursor = cursor.get();
  // Needs the foreground as well, so a scene that runs on in the background takes no input.
  record.input_enabled = record.top_running && record.foreground && !suppressed && !paused;
  record.receiver.reset();
}

void core_t::update(CProcess* body, bool paused, double t) {
  // A script run inside a step may release the scene; it ends with the update.
  const std::shared_ptr<core_t> keep = weak_from_this().lock();
  const environment_t& env = environment();
  process = body;
  // The first update after a draw leaves the parked objects for the next draw. A second update
  // without a draw between them releases them, so they do not pile up while nothing is drawn.
  if (updated_since_draw)
    release_kept_until_drawn();
  else
    updated_since_draw = true;

  // A hold is released one update after its time runs out. With 0.02 s and updates of 1/60 s, the
  // second update marks it and the third lets it go. The time counted is the unscaled t.
  for (std::size_t i = 0; i < timed_holds.size();) {
    timed_hold_t& hold = timed_holds[i];
    if (std::isnan(hold.remaining)) {
      std::shared_ptr<const void> released = std::move(hold.held);
      timed_holds.erase(timed_holds.begin() + static_cast<std::ptrdiff_t>(i));
      continue;  // `released` goes here, after the record left the vector
    }
    hold.remaining -= t;
    if (hold.remaining <= 0) hold.remaining = kNaN;
    ++i;
  }

  DIApplication* in = env.input ? env.input() : nullptr;
  bool boosted = false;
  // The flag waits for an update with a positive time and swallows that one, so time that passed
  // outside the scene does not advance it.
  if (state->skip_next_time && t > 0) {
    state->skip_next_time = false;
    t = 0;
  } else {
    const bool fast_forward = input_info::fast_forward_held(in);
    const bool scaled = !(state->time_scale == 1.0);
    // Time is changed for the top process alone, and both factors multiply: 1/60 s with a boost of
    // 5 and a scale of 0.5 gives 1/24 s.
    if ((fast_forward || scaled) && is_top(process)) {
      if (fast_forward) {
        const double factor = boost_factor();
        if (factor > 1.0 && !state->has_boost_blocker()) {
          t *= factor;
          boosted = true;
        }
      }
      if (scaled) t *= state->time_scale;
    }
  }
  // The last value lives in the shared record, so a change is noticed even if another core ran the
  // previous update.
  if (boosted != state->last_boosted) {
    state->last_boosted = boosted;
    on_boost(boosted);
  }

  const std::uint32_t polls = in ? in->poll_count : 0;
  // An unchanged poll count means that no new input has arrived since the last update; handling it
  // again would repeat the same presses.
  const bool suppressed = state->input_block > 0 || polls == state->last_poll;
  inputter::state_t record;
  build_step_record(record, suppressed, boosted, paused, t);
  state->reacquire = false;
  state->last_poll = polls;
  // Lowered after the record was built, so a block covers at least one update. It counts in the t
  // of this update, after boost and scale.
  if (state->input_block > 0) state->input_block -= t;

  // The state record outlives this core when the update destroys it; the
  // record on the stack must not outlive the update.
  std::shared_ptr<state_maker_t> shared_state = state;
  // Clears the pointer on every way out of the update, including the early returns. It is declared
  // after shared_state and so is destroyed while the record still exists.
  struct current_step_t {
    state_maker_t& state;
    ~current_step_t() { state.current_step = nullptr; }
  } current_step{*shared_state};
  // Lets block_input switch off input in the step that is already running.
  shared_state->current_step = &record;
  boosted_step = record.boosted;

  // When the hook returns true the lists still run, but with top_running off. That also skips the
  // boosted path and the further hook calls in run_step.
  if (holder_adv && record.top_running && holder_adv->step_hook()) {
    record.top_running = false;
    record.paused = false;
  }
  // While a modal owner lives, the lists are still called, but with a record that neither runs nor
  // takes input.
  if (!state->modal_owner.expired()) {
    record.input_enabled = false;
    record.top_running = false;
    record.paused = false;
    record.running = false;
  }

  if (record.top_running && record.advance_time > 0 && !booster.expired()) {
    int& min_steps = booster_min_steps();
    if (min_steps == 0) min_steps = vsync_off ? 1 : 2;
    // Dividing by 1/59 s instead of 1/60 s leaves slack: a frame of 1/60 s gives 0.98, rounded up
    // to 1, while 0.05 s gives 2.95, rounded up to 3.
    const double steps = std::ceil(record.frame_time / (1.0 / 59.0));
    // A non-finite count falls back to the minimum, and the cap keeps the conversion to int in
    // range.
    const int n = std::isfinite(steps) && steps > min_steps ? static_cast<int>(std::min(steps, double{INT_MAX}))
                                                            : min_steps;
    // The frame is split evenly, so the n steps together advance by the original time.
    record.frame_time /= n;
    record.advance_time /= n;
    if (run_step(record)) return;
    // Matters for n = 1, where it forces one tiny step. For larger n each run_step clears it
    // again, so what counts is whether the last step asked for more.
    step_again = true;
    for (int i = 1; i < n; ++i) {
      add_tiny_input_time();
      poll_with_system_menu_check();
      if (run_step(record)) return;
    }
    record.frame_time = kTinyTime;
    record.advance_time = kTinyTime;
    // Goes on for as long as a step sets step_again; a node that sets it in every step would keep
    // the update from ending.
    while (step_again) {
      if (run_extra_step(record)) return;
    }
    // A closing pass for input alone: it polls and dispatches once more without running the
    // advance list.
    add_tiny_input_time();
    poll_with_system_menu_check();
    cursor->update_step(env.input ? env.input() : nullptr);
    input_list.dispatch(record);
    if (holder_adv && record.top_running) holder_adv->step_hook();
    return;
  }

  if (run_step(record)) return;
  // A booster added during the step above gets at least one tiny step in this same update.
  if (!booster.expired()) step_again = true;
  while (step_again) {
    record.frame_time = kTinyTime;
    record.advance_time = kTinyTime;
    if (run_extra_step(record)) return;
  }
}

// Clears step_again first, so that nodes can request another step while they run. A result of true
// means that the step hook took over, and update returns without further steps.
bool core_t::run_step(inputter::state_t& record) {
  const environment_t& env = environment();
  step_again = false;
  cursor->update_step(env.input ? env.input() : nullptr);
  input_list.dispatch(record);
  advance_list.run(record);
  input_info::cursor_manager().step(record.top, record.top_running);
  return holder_adv && record.top_running && holder_adv->step_hook();
}

bool core_t::run_extra_step(inputter::state_t& record) {
  add_tiny_input_time();
  poll_with_system_menu_check();
  return run_step(record);
}

void core_t::add_tiny_input_time() {
  const environment_t& env = environment();
  if (DIApplication* in = env.input ? env.input() : nullptr) in->input_clock += kTinyTime;
}

void core_t::poll_with_system_menu_check() {
  const environment_t& env = environment();
  if (env.poll) env.poll();
  const DIApplication* in = env.input ? env.input() : nullptr;
  if (!in) return;
  // The high bit of a DirectInput button is set while it is down. Comparing with the previous
  // state posts the command on the press and not again while the button is held.
  if ((in->pad_state.js.rgbButtons[9] & 0x80) && !(in->previous_pad_state.js.rgbButtons[9] & 0x80) &&
      env.post_system_menu_command)
    env.post_system_menu_command();
}

// ---------------------------------------------------------------------------

bool core_t::draw(CProcess* body) {
  // Keeps the core alive if something called during the draw releases the scene.
  const std::shared_ptr<core_t> keep = weak_from_this().lock();
  d3d::IDirect3DDevice9* device = graphic::device();
  if (!see_through) {
    if (device)
      graphic::clear(device, 0, nullptr, d3d::D3DCLEAR_TARGET | d3d::D3DCLEAR_ZBUFFER | d3d::D3DCLEAR_STENCIL,
                     0xff000000u, 1.0f, 0);
  } else {
    if (body && is_top(body)) {
      const ProcessStack& stack = GetProcessStack();
      CProcess* below = nullptr;
      // Walks down from the top to the nearest visible process, which is drawn first as the
      // background.
      for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (*it && *it != body && (*it)->visible) {
          below = *it;
          break;
        }
      }
      if (below) {
        const bool was_visible = body->visible;
        // Hidden meanwhile, so that a search like this one inside below->Draw() passes over it.
        body->visible = false;
        below->Draw();
        if (was_visible) body->visible = true;
      }
    }
    // Fetched again because the nested draw may have changed the device.
    device = graphic::device();
    // The colour is left alone, so the picture from below stays visible; depth and stencil start
    // afresh for this scene.
    if (device)
      graphic::clear(device, 0, nullptr, d3d::D3DCLEAR_ZBUFFER | d3d::D3DCLEAR_STENCIL, 0, 1.0f, 0);
  }

  if (!holder_3d) {
    graphic::guard_ptr flat = graphic::flat_draw_state();
    {
      // Preparation has its own context without guards, which is gone before the drawing context
      // makes its own.
      draw_context_t context;
      draw_list.prepare_all(context);
    }
    {
      draw_context_t context;
      context.make_guards();
      draw_list.draw_all(context);
    }
  } else {
    // Both callbacks capture this core, so holder_3d must not call them after the core is
    // destroyed.
    holder_3d->draw_3d([this] { draw_with_filter(); }, [this](int layer) { draw_layer(layer); });
  }

  if (holder_adv) holder_adv->draw_hook();

  release_kept_until_drawn();
  updated_since_draw = false;

  auto& tokens = busy_tokens.tokens;
  // A full purge runs when the list outgrows the threshold: if 10 tokens survive, the next one
  // comes above 42. Otherwise only the expired tail is dropped. In both cases a non-empty list
  // holds a live token, so true means that something is still busy.
  if (busy_tokens.purge_threshold < static_cast<int>(tokens.size())) {
    std::erase_if(tokens, [](const auto& token) { return token.expired(); });
    busy_tokens.purge_threshold = static_cast<int>(tokens.size()) + 32;
  } else {
    while (!tokens.empty() && tokens.back().expired()) tokens.pop_back();
  }
  return !tokens.empty();
}

void core_t::draw_with_filter() {
  graphic::guard_ptr filter = graphic::filter_guard(screen_filter());
  draw_context_t context;
  draw_list.prepare_all(context);
}

void core_t::draw_layer(int layer) {
  if (layer != 0 && layer != 1) return;
  // Layer 0 takes the negative priorities and layer 1 those from 0 up, so drawing both layers
  // draws each node once.
  const std::int32_t low = layer == 0 ? INT32_MIN : 0;
  const std::int32_t high = layer == 0 ? -1 : INT32_MAX;
  graphic::guard_ptr flat = graphic::flat_draw_state();
  draw_context_t context;
  context.make_guards();
  // Sorted here because this path walks the list itself instead of calling draw_all.
  draw_list.sort_if_changed();
  draw_list.for_each([&context, low, high](draw::node_t& node) {
    if (node.priority >= low && node.priority <= high) node.draw(context);
  });
}

// ---------------------------------------------------------------------------

bool core_t::message(sys::HWND window, sys::UINT message, sys::WPARAM wparam) {
  const environment_t& env = environment();
  if (message == kActivateMessage) {
    if (env.main_window && window == env.main_window()) {
      state->window_active = wparam != 0;
      // Coming back blocks input for a while, so that the click or key that activated the window
      // does not reach the scene; leaving requests a reacquire.
      if (wparam != 0)
        state->input_block = kInputBlockSeconds;
      else
        state->reacquire = true;
    }
  } else if (message == kRestoreMessage) {
    for (std::size_t i = 0; i < restore_callbacks.size();) {
      // The lock keeps the owner token alive while its callback runs. The index stays put after an
      // erase because the next record has moved into its place.
      std::shared_ptr<int> owner = restore_callbacks[i].owner.lock();
      if (!owner) {
        restore_callbacks.erase(restore_callbacks.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      // A copy: the callback may add records, which moves the vector.
      const std::function<void()> callback = restore_callbacks[i].callback;
      callback();
      ++i;
    }
    if (env.reset_sound_factors) env.reset_sound_factors();
  }
  return true;
}

void core_t::add_booster(double seconds) {
  std::shared_ptr<advance_booster_t> running = booster.lock();
  if (running && !running->container) running.reset();  // ended; only kept until drawn
  if (!running) {
    auto made = std::make_shared<advance_booster_t>(this, seconds);
    advance_list.add(made);
    suicider::container_t::adopt(owned, made);
    booster = made;
  } else if (seconds > 0) {
    // Requests do not add up: with 0.5 s left, asking for 0.3 s changes nothing and asking for 0.8
    // s sets 0.8 s. A new booster made with 0 s still lasts until its first running step.
    running->remaining = std::max(running->remaining, seconds);
  }
}

// The record holds the token weakly, so the caller must keep the result for as long as the
// callback should work. An empty callback gives a token without a record.
std::shared_ptr<int> core_t::add_restore_callback(std::function<void()> callback) {
  auto token = std::make_shared<int>(0);
  while (!restore_callbacks.empty() && restore_callbacks.back().owner.expired()) restore_callbacks.pop_back();
  if (callback) restore_callbacks.push_back({token, std::move(callback)});
  return token;
}

void core_t::block_input() { block_input(*state); }

void core_t::block_input(state_maker_t& shared) {
  // An inactive window needs no block here, since message() sets one when it becomes active.
  if (shared.window_active) {
    shared.reacquire = true;
    shared.input_block = kInputBlockSeconds;
  }
  if (shared.current_step) shared.current_step->input_enabled = false;
}

// ---------------------------------------------------------------------------

namespace stepping {

// Brings the core back into use: its cursor is registered again, and the first positive frame time
// is skipped so that the time spent away does not advance the scene.
void core_t::step() {
  held.reset();
  input_info::cursor_manager().register_core(cursor);
  const environment_t& env = environment();
  if (env.poll_mouse_buttons) env.poll_mouse_buttons();
  state->skip_next_time = true;
}

void core_t::on_suspend() {}

}  // namespace stepping

// ---------------------------------------------------------------------------

namespace TAKE_ALONG_HOLDER {

// `this->holder` names the member; the parameter of the same name has already been moved from.
implement_t::implement_t(const std::shared_ptr<implement_t>&, std::shared_ptr<holder_i> holder)
    : advancer::node_t(0), holder(std::move(holder)), holder_raw(this->holder.get()) {}

// Runs in paused steps too, since the record is ignored. The node ends itself once the purge has
// left its holder empty, or at once if it has no holder.
void implement_t::advance(const inputter::state_t&) {
  if (holder_raw) holder_raw->purge();
  if (!holder_raw || holder_raw->empty()) suicide();
}

bool implement_t::attached() const { return container != nullptr; }

// The core owns the node through `owned`. The returned pointer is a further reference, and
// attached() tells its holder whether the node is still in place.
std::shared_ptr<implement_t> make(core_t& core, std::shared_ptr<holder_i> holder) {
  auto node = pre_shared::make_pre_shared<implement_t>(std::move(holder));
  core.advance_list.add(node);
  suicider::container_t::adopt(core.owned, node);
  return node;
}

}  // namespace TAKE_ALONG_HOLDER

}  // namespace varune::core
