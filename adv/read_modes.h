#pragma once
// The story scene's read modes (standard, auto, skip): the skip test of a
// frame, the player's switches and the click-wait indicator's animations
// that show the mode.
class ISprite;

namespace varune::adv {

// What the skip test reads of the frame's input.
struct skip_keys_t {
  bool ctrl_held = false;
  bool main_active = true;
  bool skip_key_pressed = false;  // the key of key-configuration action 6
  bool pad2_held = false;
};
// The frame's input as the input object and the shell report it.
skip_keys_t read_skip_keys();
// Whether skipping is in effect this frame. A Ctrl held while the Ctrl
// latch (system flag 24) is set counts as not held; its release clears the
// latch.
bool skip_input(const skip_keys_t& keys);
bool skip_input();

// The player's switches (buttons, keys, pad button 3, system flags).
void toggle_skip();
void toggle_auto();

// The click-wait indicator (none: the "▼" glyph stands in). The indicator's
// per-frame and end hooks follow mode changes during its animations.
ISprite*& indicator_sprite();
void show_mode_indicator();
void indicator_to_mode();
void indicator_to_standard();
// The indicator's shown bit in the read-mode flags, and its sprite's
// visibility.
void set_indicator_shown(bool on);
// Forgets the indicator's mode (story end).
void reset_indicator_mode();

}  // namespace varune::adv
