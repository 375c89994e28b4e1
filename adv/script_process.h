#pragma once
// The story scene's screen: one CScriptProcess stands on the process stack
// for each call frame of the script runner. It is the per-frame driver of
// the program-wide story state (script/story_state.h): guards, effects, the
// screen underneath, input, read modes, waits, and the one place where the
// scripts are stepped.
#include <cstdint>

#include "script/story_hook.h"

class CScriptProcess : public story_screen_t {
 public:
  CScriptProcess() = default;
  int Update(double dt) override;
  int Draw() override;
  // The link choice's input (adv/link_choice.h).
  int HandleMessage(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) override;
};

namespace varune::adv {

// The frame's milliseconds: trunc(dt x 1000), at least 1 when dt > 0; 0
// otherwise.
std::uint32_t frame_millis(double dt);

}  // namespace varune::adv
