#pragma once
// A story scene as the shell runs it, without a window: the recording device
// (or OpenGL headless), the real process stack, frame step, script runner
// and bindings, the story scene's screens, an injected clock, the input fake
// and recording neighbours (system menus, the message-window buttons and
// the backlog, the sounds played). Settings, user data and the program
// folder live in a fresh folder; the program folder's "script\_global" is
// the step helper tests/fixtures/script/_story_steps.scb with the global
// functions the host calls.
//
//   testsupport::story_harness_t h;
//   h.add_fixture_script("st_page");
//   ASSERT_TRUE(h.start("st_page"));
//   h.step();                                  // one frame of 1/60 s
//   h.input.key(sys::DIK_RETURN, true);
//   h.step();
#include <cstdint>
#include <string>
#include <vector>

#include "adv/story_scene.h"
#include "tests/support/fake_input.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace testsupport {

// What the story scene asks of the system menus; `open` answers is_open.
class recording_system_menu_t : public varune::adv::system_menu_port_t {
 public:
  bool is_open() override { return open; }
  void close_all_toplevel_menus() override { calls.push_back("close_all_toplevel_menus"); }
  void run_command(unsigned command, int slot) override {
    calls.push_back("command " + std::to_string(command) + " " + std::to_string(slot));
  }
  bool open = false;
  std::vector<std::string> calls;
};

// The two inputs of the update's button and backlog step, recorded.
class recording_story_input_t : public varune::adv::story_input_port_t {
 public:
  void bar_step(int x, int y, double) override { ++bar_steps, last_x = x, last_y = y; }
  bool backlog_input(int x, int y, double& dt) override {
    calls.push_back("backlog_input");
    return story_input_port_t::backlog_input(x, y, dt) || swallow_backlog;
  }
  bool button_input() override {
    calls.push_back("button_input");
    return swallow_buttons;
  }
  int bar_steps = 0;
  int last_x = 0, last_y = 0;
  bool swallow_backlog = false, swallow_buttons = false;
  std::vector<std::string> calls;
};

struct played_sound_t {
  std::string path;
  std::int32_t volume = 0;
  std::uint32_t flags = 0;
  float gain = 0;
};

class story_harness_t {
 public:
  enum class device_t { recording, opengl };
  // input: bytes written by the test, or the input layer's own devices,
  // which the frame polls as the game's does.
  explicit story_harness_t(device_t device = device_t::recording,
                           fake_input_t::mode_t input = fake_input_t::mode_t::bytes);
  ~story_harness_t();
  story_harness_t(const story_harness_t&) = delete;
  story_harness_t& operator=(const story_harness_t&) = delete;

  // Writes "script\<name>.scb" into the program folder.
  void add_script(const std::string& name, const std::string& text);
  // Copies tests/fixtures/script/<name>.scb there.
  void add_fixture_script(const std::string& name);
  // Starts the script host (as start-up does: "initialized" runs) and enters
  // the script at the label, as the shell enters its first script.
  bool start(const std::string& script, const std::string& label = "top");
  // One shell frame, the clock `dt` seconds on.
  void step(double dt = 1.0 / 60);
  void steps(int n, double dt = 1.0 / 60) {
    for (int i = 0; i < n; ++i) step(dt);
  }

  // The log since the start (UTF-8), and its lines that begin with `prefix`.
  std::string log() const { return capture_.utf8(); }
  std::vector<std::string> lines(const std::string& prefix) const;

  // Runs Lua in the script host: the error text, or "".
  std::string lua(const std::string& code);

  // The clock the frame step and GetSeconds read.
  double now() const { return now_; }

  TempDir folder;
  fake_input_t input;
  recording_system_menu_t system_menu;
  recording_story_input_t story_input;
  std::vector<played_sound_t> sounds;
  int music_stops = 0;
  // Where the pointer is (client pixels) and whether it is inside.
  int pointer_x = 640, pointer_y = 360;
  bool pointer_inside = true;

 private:
  struct clock_source_t;
  ScopedEnv program_dir_;
  ScopedEnv user_dir_;
  ScopedEnv config_dir_;
  LogCapture capture_;
  double now_;
  clock_source_t* clock_ = nullptr;
};

// The top process drawn once onto the device's back buffer, read back as
// 0xAARRGGBB pixels (empty when the read fails).
std::vector<std::uint32_t> DrawTopProcessPixels();

// What a story drawing test leaves behind: both windows' page texts, the
// message display, the fonts, the glyph rasteriser and its caches.
void ReleaseStoryDrawing();

}  // namespace testsupport
