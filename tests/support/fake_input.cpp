/*
 * Feeds made-up input to DIApplication in one of two ways, chosen at construction. In bytes mode
 * the setters fill buffers in impl_t and step copies them into the current DIApplication; in
 * devices mode keys, buttons and the pad go through injected input and a virtual controller, and
 * step polls. Pointer ownership and clicks bypass both and go straight to the program-wide pointer
 * state, which the destructor resets.
 */
#include "tests/support/fake_input.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <optional>

#include "sys/input.h"

namespace testsupport {

namespace detail_fake_input {

constexpr Uint32 kSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
const sys::HWND kWindow = reinterpret_cast<sys::HWND>(0x4e50);

}  // namespace detail_fake_input

struct fake_input_t::impl_t {
  std::uint8_t keys[256] = {};
  std::uint8_t mouse[8] = {};
  std::uint8_t pad[128] = {};
  int stick_x = 0, stick_y = 0, wheel = 0;
  // Engaged only in devices mode with a pad asked for; otherwise pad_button does nothing there.
  std::optional<sys::VirtualPad> virtual_pad;
};

fake_input_t::fake_input_t(mode_t mode, bool with_pad) : mode_(mode), impl_(std::make_unique<impl_t>()) {
  using namespace detail_fake_input;
  // Step writes the state directly in this mode, so no SDL subsystem, window or listener is set
  // up, and the destructor returns early to match.
  if (mode_ == mode_t::bytes) {
    DIApplication::Initialize();
    return;
  }
  SDL_InitSubSystem(kSubsystems);
  sys::SetInputSystemSettings({});
  SetInputMainWindow(kWindow);
  sys::SetActiveWindowForTest(kWindow);
  if (with_pad) impl_->virtual_pad.emplace(sys::VirtualPad::GameController());
  DIApplication::Initialize();
  DIApplication::SetMouseDevice();
  DIApplication::SetKeyboardDevice();
  sys::SetRawInputListener([](sys::HRAWINPUT h) { DIApplication::OnRawInput(0, h); });
  if (with_pad) ChoosePad(PadSettings{});
}

fake_input_t::~fake_input_t() {
  varune::pointer_manager() = {};
  release_pointer();
  DIApplication::Release();
  if (mode_ == mode_t::bytes) return;
  sys::SetRawInputListener(nullptr);
  sys::ClearActiveWindowForTest();
  sys::SetInputSystemSettings({});
  SetInputMainWindow(nullptr);
  // The virtual pad goes before the SDL subsystems it was created under are shut down.
  impl_->virtual_pad.reset();
  sys::ResetInjectedInput();
  SDL_QuitSubSystem(detail_fake_input::kSubsystems);
}

void fake_input_t::key(int code, bool down) {
  if (code < 0 || code >= 256) return;
  // 0x80 is the high bit by which DirectInput marks a key or button as down.
  if (mode_ == mode_t::bytes) impl_->keys[code] = down ? 0x80 : 0;
  else sys::InjectKey(static_cast<sys::BYTE>(code), down);
}

void fake_input_t::mouse_button(int button, bool down) {
  if (button < 0 || button >= 8) return;
  if (mode_ == mode_t::bytes) impl_->mouse[button] = down ? 0x80 : 0;
  else sys::InjectMouseButton(button, down);
}

void fake_input_t::pad_button(int button, bool down) {
  if (mode_ == mode_t::bytes) {
    if (button >= 0 && button < 128) impl_->pad[button] = down ? 0x80 : 0;
  } else if (impl_->virtual_pad) {
    impl_->virtual_pad->set_button(button, down);
  }
}

void fake_input_t::step() {
  DIApplication* in = DIApplication::Current();
  if (!in) return;
  if (mode_ == mode_t::devices) {
    DIApplication::Poll(7);
    return;
  }
  // The current state must move to previous before it is overwritten, or a press and a release
  // could not be told from a held key.
  std::memcpy(in->previous_keys, in->keys, sizeof in->keys);
  std::memcpy(in->keys, impl_->keys, sizeof in->keys);
  in->previous_mouse = in->mouse;
  std::memcpy(in->mouse.rgbButtons, impl_->mouse, sizeof impl_->mouse);
  in->mouse.lZ = impl_->wheel;
  // Wheel movement is relative, so one call to wheel counts for a single step; keys, buttons and
  // the stick hold until changed.
  impl_->wheel = 0;
  in->previous_pad_state = in->pad_state;
  std::memcpy(in->pad_state.js.rgbButtons, impl_->pad, sizeof impl_->pad);
  in->pad_state.js.lX = impl_->stick_x;
  in->pad_state.js.lY = impl_->stick_y;
}

void fake_input_t::stick(int x, int y) {
  impl_->stick_x = x;
  impl_->stick_y = y;
}

void fake_input_t::wheel(int delta) { impl_->wheel = delta; }

void fake_input_t::own_pointer(bool first, bool second) {
  // Only the address matters: being static, it stays a valid, unchanging owner identity after the
  // call returns.
  static const int owner = 0;
  varune::set_pointer_owner({&owner, first, second});
}

void fake_input_t::release_pointer() { varune::set_pointer_owner({}); }

void fake_input_t::click(std::int32_t direction, std::int32_t kind, float distance) {
  // Kind 0 withdraws the click, from the frame record and the pending one alike, so the two stay
  // in agreement.
  if (kind == 0) {
    frame.click = {};
    varune::pointer_manager().pending_click.reset();
    return;
  }
  frame.click = varune::click_record_t{direction, kind, 0.0, distance};
  varune::pointer_manager().pending_click = frame.click;
}

void fake_input_t::pointer(bool active, bool moved) {
  varune::pointer_manager().active = active;
  varune::pointer_manager().moved = moved;
}

varune::frame_input_t fake_input_t::ready_frame() {
  // This local hides the member of the same name, so the member's click is neither copied nor
  // changed.
  varune::frame_input_t frame;
  frame.enabled = true;
  frame.active = true;
  frame.accepting = true;
  return frame;
}

}  // namespace testsupport
