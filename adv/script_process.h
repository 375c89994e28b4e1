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

// The effects' update group of the story scene.
inline constexpr std::uint32_t kStoryEffectGroup = 0x80000000u;
// The effect scene and its lights onto the device.
void apply_effect_scene();
// One update of the effects under the update mask (the mask in force comes
// back after it); the effect scene's applied flags are cleared.
void update_effect_group(double seconds, std::uint32_t mask);
// The first active screen from the top of the process stack that is not a
// story screen or the system menu is updated; an inactive one ends the
// search.
void update_process_beneath(double seconds);

}  // namespace varune::adv
