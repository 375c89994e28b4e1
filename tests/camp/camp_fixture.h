#pragma once
// Fixture of the camp tests: a device of the recording back end with the
// list menu's button pictures, the shell's services over a fake input
// record (scenetest::shell_t), fake screens on the process stack, the
// sounds played, and a test facility whose menu nodes list a few rows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "battle/ports/camp.h"
#include "interface/hud/msgbox.h"
#include "camp/camp_port.h"
#include "camp/facility.h"
#include "camp/menu_node.h"
#include "camp/system.h"
#include "data/info_tables.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "render/font.h"
#include "script/story_state.h"
#include "tests/render/render_files.h"
#include "tests/support/fake_input.h"
#include "tests/vlib/scene_fixture.h"
#include "tests/widget/device_fixture.h"
#include "tests/widget/list_menu_fixture.h"
#include "tools/common/fldpack.h"
#include "vlib/inputter_state.h"
#include "vlib/pre_shared.h"
#include "vlib/sound_table.h"
#include "widget/menu2/widgets.h"
#include "widget/shapes.h"

namespace camptest {

namespace vc = varune::camp;

// What a fake screen saw in one update.
struct update_seen_t {
  double dt;
  bool top;          // it was the top of the stack
  bool camp_active;  // the "Camp" process's active flag (true without one)
  int busy;          // the story's busy depth
};

// A screen of the process stack that records its updates and draws (the
// draw writes "Draw <name>" into the device's call log).
class fake_process_t : public CProcess {
 public:
  explicit fake_process_t(std::string name) : CProcess(std::move(name)) {}
  int Update(double dt) override {
    CProcess* camp = nullptr;
    for (CProcess* p : GetProcessStack()) {
      if (p->name() == "Camp") camp = p;
    }
    updates.push_back({dt, GetTopProcess() == this, camp ? camp->active : true, varune::story::script_busy_depth()});
    // A copy: the hook may replace itself while it runs.
    if (const std::function<void()> hook = on_update) hook();
    return 1;
  }
  int Draw() override {
    ++draws;
    sys::gfx::RecordCall("Draw %s", name().c_str());
    return 1;
  }

  std::vector<update_seen_t> updates;
  int draws = 0;
  std::function<void()> on_update;
};

// A menu node listing `rows` rows ("row 0", ...) with their index as value;
// it records decisions, cursor moves and party switches.
class test_node_t : public vc::menu_node_t {
 public:
  test_node_t(const std::shared_ptr<test_node_t>& self, vc::system_t& scene, const vc::path_t& parent_path,
              std::string name, int rows = 4, bool two_columns = false, bool command = false)
      : menu_node_t(self, scene, parent_path),
        name(std::move(name)),
        rows(rows),
        two_columns(two_columns),
        command(command) {}

  void build() override {
    ++builds;
    make_menu_at(vc::kDefaultFontSize, {200, 133}, -1, 300, two_columns ? kTwoColumns : 0u,
                 [this](menu_t& m, store_t&) {
                   for (int i = 0; i < rows; ++i) {
                     if (two_columns) {
                       m.add_pair_item("row " + std::to_string(i), std::to_string(i), any::CAny(i), 0xFFFFFFFFu, 0,
                                       0);
                     } else {
                       m.add_text_row(2, "row " + std::to_string(i), any::CAny(i), 0xFFFFFFFFu, 0);
                     }
                   }
                 });
  }
  void on_decide(menu2::CMenu2Item*, const any::CAny* value, varune::inputter::state_t&, bool) override {
    decided.push_back(value ? static_cast<int>(value->as_int()) : -1);
  }
  void on_cursor(menu2::CMenu2Item* entry, vc::attachments_t& kept) override {
    ++cursor_moves;
    if (entry) kept.push_back(std::make_shared<int>(0));
  }
  void on_switch_player(std::int32_t unit) override {
    if (switch_log) switch_log->push_back(name + " " + std::to_string(unit));
    menu_node_t::on_switch_player(unit);
  }
  bool is_command_menu() const override { return command; }

  std::string name;
  int rows;
  bool two_columns;
  bool command;
  int builds = 0;
  int cursor_moves = 0;
  std::vector<int> decided;
  std::vector<std::string>* switch_log = nullptr;
};

// Makes a node under `parent` (none: a root) and builds its menu.
inline std::shared_ptr<test_node_t> open_node(vc::system_t& scene, const std::shared_ptr<vc::node_t>& parent,
                                              std::string name, bool command = false) {
  const vc::path_t path = parent ? parent->path : vc::path_t{};
  auto node = varune::pre_shared::make_pre_shared<test_node_t>(scene, path, std::move(name), 4, false, command);
  node->build();
  return node;
}

// A facility that opens one root node, counts its own destruction and
// drives what its flags say.
class test_facility_t : public vc::facilitator_t {
 public:
  explicit test_facility_t(int* destroyed = nullptr, bool drive_script = false, bool script_opened = false)
      : destroyed(destroyed) {
    this->drive_script = drive_script;
    this->script_opened = script_opened;
  }
  ~test_facility_t() override {
    if (destroyed) ++*destroyed;
  }
  void open(vc::system_t& scene) override {
    root = open_node(scene, nullptr, "root");
    ++opens;
  }

  int* destroyed;
  int opens = 0;
  std::weak_ptr<test_node_t> root;
};

// Decides the row of value `answer` (1 yes, none: the first row) of the
// newest message box.
inline void answer_box(vc::system_t& scene, std::int64_t answer) {
  varune::widget::menu::menu_t* box = nullptr;
  scene.draw_list.for_each([&](varune::draw::node_t& node) {
    if (node.priority == varune::Interface::kMsgboxDrawOrder) box = dynamic_cast<varune::widget::menu::menu_t*>(&node);
  });
  ASSERT_TRUE(box && box->on_decide);
  varune::inputter::state_t state;
  state.input_enabled = true;
  const any::CAny value(static_cast<std::int32_t>(answer));
  box->on_decide(state, box->grid->GetItem({0, 1}), &value, false);
}

class CampTest : public widgettest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    MakeDevice(DeviceBackend());
    menu2::CWidgets::Instance()->ResetForTest();
    // No pointer glide left by a test before: while one runs the menus
    // take no pointer hits.
    GetFrameState() = FrameState{};
    GdiplusInit();
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(fldpack::Encode(widgettest::ListButtonImages(), &bytes, &message)) << message;
    WriteProgramFile("data/btImage.dat", std::string(bytes.begin(), bytes.end()));
    varune::info::image_table().unload();
    for (const char* name : {"lm_close0", "lm_close1", "lm_close2"}) {
      rendertest::WritePng(root, std::string("program/bmp/") + name + ".png", 24, 24,
                           rendertest::Solid(0xFFC04040u));
    }
    shell = std::make_unique<scenetest::shell_t>();
    RegisterGraphicPort();  // the shell's stand-in port is not wanted here
    screen_scale_ = ScreenScale;
    ScreenScale = 1.0;
    varune::sound::set_play_observer({[this](const char* name, float) {
                                        sounds.push_back(name);
                                        return true;
                                      },
                                      nullptr});
    vc::install_camp_port();
    varune::story::script_busy_depth() = 0;
    // The camp facility switches the program-wide backdrop on: each test
    // starts with it off and leaves it as it found it.
    bokeh_before_ = varune::widget::bokeh_enabled();
    varune::widget::set_bokeh_enabled(false);
  }
  void TearDown() override {
    while (CProcess* body = vc::camp_process().body) body->Release();
    for (CProcess* p : fakes) delete p;
    fakes.clear();
    varune::battle::install_camp(nullptr);
    varune::sound::set_play_observer({});
    ScreenScale = screen_scale_;
    shell.reset();
    program_input.reset();
    menu2::CWidgets::Instance()->ResetForTest();
    varune::info::image_table().unload();
    varune::widget::set_bokeh_enabled(bokeh_before_);
    ReleaseAllFonts();
    GdiplusTerm();
    DeviceTest::TearDown();
  }

  // The recording device; golden tests take the OpenGL one.
  virtual sys::gfx::Backend DeviceBackend() const { return sys::gfx::Backend::Null; }

  // The newest node of type T on the focus stack that is still open.
  template <class T>
  std::shared_ptr<T> TopNode() {
    for (auto it = vc::focus_stack().rbegin(); it != vc::focus_stack().rend(); ++it) {
      auto node = std::dynamic_pointer_cast<T>(it->lock());
      if (node && node->container) return node;
    }
    return nullptr;
  }
  // A step state with the press still to be taken.
  static varune::inputter::state_t PressState() {
    varune::inputter::state_t state;
    state.input_enabled = true;
    return state;
  }
  // Decides the node's line as a press would.
  static void DecideLine(vc::menu_node_t& node, int line) {
    auto state = PressState();
    ASSERT_GE(line, 0);
    menu2::CMenu2Item* entry = node.menu->grid->GetItem({0, line});
    node.on_decide(entry, node.menu->value_of(entry), state, false);
  }

  fake_process_t* Fake(const std::string& name) {
    fakes.push_back(new fake_process_t(name));
    return fakes.back();
  }
  void Forget(fake_process_t* p) {
    std::erase(fakes, p);
    delete p;
  }
  vc::system_t* Scene() { return vc::running_camp(); }

  // A frame of the frame step: the top process is updated and drawn (both
  // held), then the widgets are drawn.
  void Frame(double dt) {
    shell->new_poll();
    if (program_input && ++Input().poll_count == 0) Input().poll_count = 1;
    if (CProcess* top = GetTopProcess(); top && top->active) {
      ProcessHold hold(top);
      top->Update(dt);
    }
    if (CProcess* top = GetTopProcess(); top && top->visible) {
      ProcessHold hold(top);
      top->Draw();
    }
    menu2::CWidgets::Instance()->Draw();
    menu2::CWidgets::Instance()->AdvanceFrame();
  }

  // The scene reads the program's input record instead of the shell's,
  // the one the key configuration's press tests read.
  void ShareInputRecord() {
    program_input = std::make_unique<testsupport::fake_input_t>();
    varune::core::environment().input = [] { return DIApplication::Current(); };
  }
  // The record the scene reads.
  DIApplication& Input() { return *varune::core::environment().input(); }

  std::unique_ptr<scenetest::shell_t> shell;
  std::unique_ptr<testsupport::fake_input_t> program_input;
  std::vector<fake_process_t*> fakes;
  std::vector<std::string> sounds;

 private:
  double screen_scale_ = 1.0;
  bool bokeh_before_ = false;
};

}  // namespace camptest
