#pragma once
// The story-script holder (a base of the battle scene): calls of script
// labels queued by the scene, run inside the scene's frame. A call whose
// label starts a story scene ends the frame's stepping; the scene then waits
// (busy) until the story scene has ended and the remaining calls have run.
//
// Main thread only.
#include <lua.hpp>

#include <deque>
#include <functional>
#include <memory>

#include "vlib/basic_string.h"
#include "vlib/scene_core.h"

namespace varune::core {

class has_adv_t : public holder_adv_i {
 public:
  // A queued call of `label` in the script `file` (the scene's default file
  // when empty).
  struct queued_call_t {
    string_t label;
    string_t file;
    std::function<void()> before;      // run just before the call; may be empty
    std::function<void()> completion;  // becomes the holder's completion
  };

  // Made inside the scene's constructor with the scene as `core`: takes the
  // runner's Lua state and the default file, then collects the state's
  // garbage.
  explicit has_adv_t(core_t& core);
  // Runs a held completion once, drops the busy token, collects the state's
  // garbage and drops the queued calls without running them.
  ~has_adv_t() override;
  has_adv_t(const has_adv_t&) = delete;
  has_adv_t& operator=(const has_adv_t&) = delete;

  void queue_call(queued_call_t call) { calls.push_back(std::move(call)); }

  // Top-running steps: the busy token while calls are queued, the held
  // completion once, then the queued calls when the scene is on top. True
  // when a call has started a story scene.
  bool step_hook() override;
  // After every draw: the busy token while calls are queued; once none is
  // and the scene is on top again, the token goes and input is blocked.
  void draw_hook() override;
  // Runs queued calls in order until one starts a story scene (true) or the
  // queue is empty (false).
  bool run_calls();

  lua_State* script_state;  // the runner's Lua state when the holder was made
  string_t default_file;    // find_script_file() when the holder was made
  std::deque<queued_call_t> calls;
  std::function<void()> completion;
  bool in_call = false;     // a call has started a story scene
  std::shared_ptr<int> token;  // busy token while calls are queued
  core_t* core;

 private:
  void take_token();
  bool scene_on_top() const;
};

// The script file of the innermost call frame that is not a test harness
// ("test" or "battle_test", any case), as a path of file id 7; the innermost
// frame's when there is none (or a frame without a name comes first). Empty
// without frames.
string_t find_script_file();

}  // namespace varune::core
