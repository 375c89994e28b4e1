#pragma once
// The debug overlay of a scene core: lines of diagnostic text on a
// half-transparent black panel at the bottom of the screen, one line per
// registered text source. Hidden until a developer holds the Applications
// key and types "debugdraw"; "t" followed by "visible" then toggles the text
// overlay's own switch.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vlib/basic_string.h"
#include "vlib/draw_node.h"
#include "vlib/inputter.h"
#include "vlib/noncopyable.h"

namespace varune::debugdraw {

// A source of text lines: line(0), line(1), ... until null. The text stays
// valid until the next call on the same source.
class supplier_t : public noncopyable {
 public:
  virtual ~supplier_t() = default;
  virtual const char* line(int index) = 0;
};

}  // namespace varune::debugdraw

namespace varune::debugdraw {

// One switchable overlay: shown exactly while the master switch and its own
// switch (`enabled`) are both on.
class node_t : public noncopyable {
 public:
  virtual ~node_t() = default;
  virtual void show() {}
  virtual void hide() {}

  bool visible = false;
  bool enabled = true;
};

// The text overlay: the lines of every live source on a black panel of
// alpha 128 at the bottom of the screen, in opaque green, the first
// source's first line lowest.
class text_draw_t : public node_t, public draw::node_t, public std::enable_shared_from_this<text_draw_t> {
 public:
  static constexpr std::int32_t kPriority = 256;
  static constexpr float kLineHeight = 14.0f;
  static constexpr std::uint32_t kPanelColour = 0x80000000u;
  static constexpr std::uint32_t kTextColour = 0xFF00FF00u;

  struct vertex_t {
    float x, y, z, rhw;
    std::uint32_t colour;
  };

  explicit text_draw_t(draw::container_t* container);
  void show() override;
  void hide() override;
  void draw(draw_context_t& context) override;
  // Drops expired sources, then appends this one.
  void add_source(const std::weak_ptr<supplier_t>& source);

  std::int32_t panel_height = 0;
  draw::container_t* container;
  bool shown = false;
  std::vector<std::weak_ptr<supplier_t>> sources;
  std::vector<const char*> lines;
  bool font_taken = false;
  vertex_t panel[4];
};

// The switchboard: reads the typed text while the Applications key is held.
class implement_t : public inputter::node_t {
 public:
  static constexpr std::uint8_t kApplicationsKey = 0xDD;

  explicit implement_t(draw::container_t* container);
  void input(inputter::state_t& step) override;

  std::shared_ptr<text_draw_t> text;
  text_draw_t* text_raw;
  std::map<char, std::weak_ptr<debugdraw::node_t>> overlays;
  bool master = false;

 private:
  void update_visible(debugdraw::node_t& node);
};

// The debug object of a scene core.
class debug_t : public noncopyable {
 public:
  explicit debug_t(draw::container_t& container);

  // One line from `fill`, shown while the returned pointer lives. An empty
  // function registers nothing (a pointer to a new 0 comes back).
  std::shared_ptr<void> raw_push(std::function<void(basic_string_t<char>&)> fill);
  void add_source(const std::weak_ptr<supplier_t>& source);
  // The Applications key is held and the text overlay is shown.
  bool text_shown() const;

  std::shared_ptr<implement_t> implement;
};

// What plays the switch sounds ("se001" on, "se002" off); tests replace it.
std::function<void(const char* name)>& sound_player();

}  // namespace varune::debugdraw
