/*
 * Stands in for the two things parts and events talk to: the owner they question and the port that
 * makes effects. The owner answers from public fields that a test sets, and stores the calls it
 * gets. The effect recorder installs itself on construction and removes itself on destruction,
 * writing each smoke call as a line of text for comparison. Only one recorder may live at a time,
 * because its operations find it through a single shared pointer.
 */
#pragma once
// A recording puppet display (the owner the parts and events ask) and a
// recording effect port.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "puppet/effect_port.h"
#include "puppet/holder.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace puppettest {

// A program folder of its own for the life of the object.
struct ProgramFolder {
  testsupport::TempDir dir;
  // Declared after dir because it reads the folder's path. Members are destroyed in reverse, so
  // the variable is put back before the folder object goes.
  testsupport::ScopedEnv env{"VARUNE_PROGRAM_DIR", dir.path().string()};
};

class RecordingOwner : public varune::puppet::owner_t {
 public:
  void* owner_value() const override { return owner; }
  bool has_render_callback() const override { return render_answer >= 0; }
  bool render_callback(const varune::puppet::render_callback_param_t& param) override {
    // Keeps only the address, which may be dead after the call: count or compare these, but don't
    // read through them.
    render_calls.push_back(&param);
    return render_answer > 0;
  }
  bool has_event_callback() const override { return has_events; }
  void event_callback(void* who, int id, double value) override {
    char line[96];
    std::snprintf(line, sizeof line, "%p %d %.3f", who, id, value);
    events.push_back(line);
  }
  const varune::puppet::render_params_t& render_params() const override { return params; }
  const char* locater_name(int index) const override {
    // Null for an index outside the list, as the smoke tests need; otherwise valid until locaters
    // changes.
    return index >= 0 && index < static_cast<int>(locaters.size()) ? locaters[index].c_str() : nullptr;
  }
  float horizontal_scale() const override { return scale_h; }
  float base_scale() const override { return base; }
  varune::puppet::holder_t* part() const override { return held; }
  // Resetting alive makes this pointer expire, which lets a test play the owner's death while the
  // object still exists.
  std::weak_ptr<const void> life() const override { return alive; }

  void* owner = nullptr;
  int render_answer = -1;  // -1: no render callback; 0 answers false, 1 true
  std::vector<const varune::puppet::render_callback_param_t*> render_calls;
  bool has_events = true;
  std::vector<std::string> events;
  varune::puppet::render_params_t params;
  std::vector<std::string> locaters;
  float scale_h = 1.0f, base = 1.0f;
  varune::puppet::holder_t* held = nullptr;
  std::shared_ptr<const int> alive = std::make_shared<const int>(0);
};

// Appends one line per call: "<op> <arguments>" with the update group.
struct RecordingEffects {
  RecordingEffects() {
    current() = this;
    varune::puppet::effect_port::operations_t o;
    o.large_smoke = [](const float p[3], float size, std::uint32_t colour, float rate, float spread,
                       float elapsed) {
      current()->Add("large_smoke", p, size, colour, rate, spread, elapsed);
      return true;
    };
    // A puff has no colour, rate, spread or time, so its line shows zeros there.
    o.dust_puff = [](const float p[3], float size) { current()->Add("dust_puff", p, size, 0, 0, 0, 0); };
    o.update_group = [] { return current()->group; };
    o.set_update_group = [](std::uint8_t v) { current()->group = v; };
    varune::puppet::effect_port::install(&o);
  }
  ~RecordingEffects() {
    // The port is removed before the pointer is cleared, so no operation can run with a null
    // recorder.
    varune::puppet::effect_port::install(nullptr);
    current() = nullptr;
  }
  void Add(const char* op, const float p[3], float size, std::uint32_t colour, float rate, float spread,
           float elapsed) {
    char line[200];
    // The group is read at the time of the call, so the line shows what the event had set even if
    // it is restored afterwards.
    std::snprintf(line, sizeof line, "%s (%.3f, %.3f, %.3f) size %.3f colour %08X %.3f %.3f elapsed %.2f group %d",
                  op, p[0], p[1], p[2], size, colour, rate, spread, elapsed, group);
    calls.push_back(line);
  }
  static RecordingEffects*& current() {
    static RecordingEffects* c = nullptr;
    return c;
  }
  std::vector<std::string> calls;
  std::uint8_t group = 0;
};

}  // namespace puppettest
