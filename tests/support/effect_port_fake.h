#pragma once
// A recording stand-in for the effect engine behind vlib/effect_port.h: each
// call becomes a line ("apply", "lights", "update 0.016", "draw 5 ffffffff",
// "clear", "flags cleared"), flags and mask are kept. Installed for the
// life of the object; the stubs come back at its end.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "vlib/effect_port.h"

namespace testsupport {

class EffectPortFake {
 public:
  EffectPortFake() {
    varune::effect_port::operations_t o;
    o.apply_scene = [] {
      state().record("apply");
      state().applied = true;
      return true;
    };
    o.apply_lights = [] { state().record("lights"); };
    o.update = [](double seconds) {
      char text[64];
      std::snprintf(text, sizeof text, "update %g", seconds);
      state().record(text);
      return true;
    };
    o.draw = [](int layer, std::uint32_t mask) {
      char text[64];
      std::snprintf(text, sizeof text, "draw %d %x", layer, static_cast<unsigned>(mask));
      state().record(text);
      return true;
    };
    o.clear = [] { state().record("clear"); };
    o.scene_applied = [] { return state().applied; };
    o.clear_scene_flags = [] {
      state().record("flags cleared");
      state().applied = false;
    };
    o.drawing = [] { return state().drawing; };
    o.set_drawing = [](bool on) { state().drawing = on; };
    o.update_mask = [] { return state().mask; };
    o.set_update_mask = [](std::uint32_t mask) { state().mask = mask; };
    state() = State{};
    varune::effect_port::install(&o);
  }
  ~EffectPortFake() { varune::effect_port::install(nullptr); }
  EffectPortFake(const EffectPortFake&) = delete;
  EffectPortFake& operator=(const EffectPortFake&) = delete;

  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(state().calls);
    return out;
  }
  bool drawing() const { return state().drawing; }
  std::uint32_t mask() const { return state().mask; }
  // Every call is also appended to `log` (a call log shared with other
  // fakes) while it is set.
  void Echo(std::vector<std::string>* log) { state().echo = log; }

 private:
  struct State {
    void record(std::string line) {
      if (echo) echo->push_back(line);
      calls.push_back(std::move(line));
    }
    std::vector<std::string> calls;
    std::vector<std::string>* echo = nullptr;
    bool applied = false;
    bool drawing = false;
    std::uint32_t mask = 0xFFFFFFFFu;
  };
  static State& state() {
    static State s;
    return s;
  }
};

}  // namespace testsupport
