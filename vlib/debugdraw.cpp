/*
 * Draws lines of debug text on a panel that grows upwards from the bottom of the drawing
 * rectangle, and switches it by words typed while the applications key is held. Input flips a
 * master switch or an overlay's own switch, and a change in the combined result adds the overlay
 * to the draw container or removes it. On each draw the text overlay asks its sources for their
 * lines afresh. Sources are held weakly, so whoever registers one must keep it alive for its text
 * to appear.
 */
#include "vlib/debugdraw.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/input.h"
#include "platform/shell_settings.h"
#include "vlib/field_port.h"
#include "vlib/graphic_port.h"
#include "vlib/scene_core.h"
#include "vlib/sound_table.h"

namespace varune::debugdraw {

namespace {

// The typed text ends with `word`, ignoring case.
bool typed_ends_with(const char* word) {
  const std::size_t n = std::strlen(TypedText), k = std::strlen(word);
  // The lengths are unsigned, so a shorter text must be turned away before n - k is used as an
  // index.
  if (n < k) return false;
  for (std::size_t i = 0; i < k; ++i) {
    // tolower is undefined for negative values other than EOF, hence the unsigned char.
    const auto a = static_cast<unsigned char>(TypedText[n - k + i]);
    const auto b = static_cast<unsigned char>(word[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

// The high bit of a DirectInput key byte means the key is down. Without an input callback or
// device the key counts as up.
bool applications_key_down() {
  const core::environment_t& env = core::environment();
  DIApplication* input = env.input ? env.input() : nullptr;
  return input && (input->keys[implement_t::kApplicationsKey] & 0x80) != 0;
}

// Supplies one line from a callback. The string is kept between calls and is not cleared first, so
// the callback must replace the text rather than append to it. The returned pointer is good only
// until the next call or the end of the source.
class push_source_t : public supplier_t {
 public:
  explicit push_source_t(std::function<void(basic_string_t<char>&)> fill) : fill_(std::move(fill)) {}
  const char* line(int index) override {
    if (index != 0) return nullptr;
    fill_(text_);
    return text_.empty() ? "" : text_.c_str();
  }

 private:
  std::function<void(basic_string_t<char>&)> fill_;
  basic_string_t<char> text_;
};

}  // namespace

// Returns a reference to the stored function, so a caller can replace the player. Assigning an
// empty function would make the next toggle throw.
std::function<void(const char*)>& sound_player() {
  static std::function<void(const char*)> player = [](const char* name) { sound::play(name, 1.0f, 0.0f); };
  return player;
}

// ---------------------------------------------------------------------------

text_draw_t::text_draw_t(draw::container_t* container) : draw::node_t(kPriority, 0.0f), container(container) {
  // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift lines the panel up
  // with pixel edges. The corners run clockwise from top left, as the triangle fan needs; draw
  // later moves the two top ones.
  const float l = static_cast<float>(DrawingRectangle.left) - 0.5f;
  const float t = static_cast<float>(DrawingRectangle.top) - 0.5f;
  const float r = static_cast<float>(DrawingRectangle.right) - 0.5f;
  const float b = static_cast<float>(DrawingRectangle.bottom) - 0.5f;
  panel[0] = {l, t, 0.0f, 1.0f, kPanelColour};
  panel[1] = {r, t, 0.0f, 1.0f, kPanelColour};
  panel[2] = {r, b, 0.0f, 1.0f, kPanelColour};
  panel[3] = {l, b, 0.0f, 1.0f, kPanelColour};
}

void text_draw_t::show() {
  // The aliasing pointer shares ownership of the whole object while pointing at its draw node
  // base. shared_from_this needs an owning shared_ptr, so this can't run from the constructor.
  if (container) container->add(std::shared_ptr<draw::node_t>(shared_from_this(), static_cast<draw::node_t*>(this)));
  shown = true;
}

void text_draw_t::hide() {
  if (container) container->remove(static_cast<draw::node_t*>(this));
  shown = false;
  lines.clear();
  lines.shrink_to_fit();
  // The font is released only if a draw has taken it since the last hide, which keeps take and
  // release paired.
  if (font_taken) graphic::field_port().release_debug_font();
  font_taken = false;
}

void text_draw_t::add_source(const std::weak_ptr<supplier_t>& source) {
  // Expired sources are dropped only here; draw just skips them.
  std::erase_if(sources, [](const std::weak_ptr<supplier_t>& s) { return s.expired(); });
  sources.push_back(source);
}

void text_draw_t::draw(draw_context_t&) {
  using namespace sys::d3d9;
  lines.clear();
  // The sources stay alive until the lines are drawn.
  std::vector<std::shared_ptr<supplier_t>> live;
  for (const auto& weak : sources) {
    std::shared_ptr<supplier_t> source = weak.lock();
    if (!source) continue;
    // A source ends its list with null, so one that never returns null would hang the draw. An
    // empty string takes no row but does not end the list.
    for (int i = 0;; ++i) {
      const char* text = source->line(i);
      if (!text) break;
      if (*text) lines.push_back(text);
    }
    live.push_back(std::move(source));
  }
  if (lines.empty()) {
    panel_height = 0;
    return;
  }
  const float bottom = static_cast<float>(DrawingRectangle.bottom);
  // If kLineHeight were 10 and bottom 480, three lines would put the panel top at 448.5 and the
  // highest text row at 450.
  const float top = bottom - kLineHeight * static_cast<float>(lines.size()) - 1.5f;
  panel[0].y = panel[1].y = top;

  IDirect3DDevice9* device = graphic::device();
  IDirect3DBaseTexture9* texture = nullptr;
  DWORD fvf = 0;
  bool fvf_read = false;
  if (device) {
    // GetTexture adds a reference, which the Release at the end gives back. The texture is unbound
    // so that the panel shows its plain vertex colour.
    device->GetTexture(0, &texture);
    device->SetTexture(0, nullptr);
    fvf_read = device->GetFVF(&fvf) >= 0;
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, panel, sizeof(vertex_t));
  }
  font_taken = true;
  float y = bottom;
  const float x = static_cast<float>(DrawingRectangle.left) + 1.0f;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The first line lands on the lowest row and later ones stack above it.
    y = bottom - kLineHeight * static_cast<float>(i + 1);
    graphic::field_port().debug_text(x, y, lines[i], kTextColour);
  }
  panel_height = std::max(0, static_cast<std::int32_t>(bottom - y));
  if (device) {
    // The old vertex format goes back only if it was read; otherwise fvf is still 0. A null
    // texture is set back as well.
    if (fvf_read) device->SetFVF(fvf);
    device->SetTexture(0, texture);
    if (texture) texture->Release();
  }
}

// ---------------------------------------------------------------------------

implement_t::implement_t(draw::container_t* container)
    : inputter::node_t(static_cast<std::int32_t>(0x80000001u)),
      text(std::make_shared<text_draw_t>(container)),
      text_raw(text.get()) {
  // The map entry does not keep the overlay alive; the text member does.
  overlays['t'] = std::shared_ptr<debugdraw::node_t>(text, static_cast<debugdraw::node_t*>(text_raw));
  text_raw->visible = master && text_raw->enabled;
}

// An overlay shows only when both the master and its own switch are on. Returning early when
// nothing changed means show and hide run only on real transitions.
void implement_t::update_visible(debugdraw::node_t& node) {
  const bool visible = master && node.enabled;
  if (visible == node.visible) return;
  node.visible = visible;
  if (visible)
    node.show();
  else
    node.hide();
}

void implement_t::input(inputter::state_t& step) {
  if (!step.foreground || !applications_key_down()) return;
  if (typed_ends_with("debugdraw")) {
    // Emptying the text stops the same word from toggling again on the next step, and keeps the
    // "visible" test below from matching in this one.
    TypedText[0] = 0;
    // Each overlay's enabled flag is left alone, so turning the master back on restores the
    // earlier choice.
    master = !master;
    for (auto& [key, weak] : overlays)
      if (std::shared_ptr<debugdraw::node_t> node = weak.lock()) update_visible(*node);
    sound_player()(master ? "se001" : "se002");
  }
  if (master && typed_ends_with("visible")) {
    for (auto& [key, weak] : overlays) {
      std::shared_ptr<debugdraw::node_t> node = weak.lock();
      if (!node) continue;
      // The overlay's key letter goes before the word: 't' makes "tvisible", which toggles the
      // text overlay.
      const char word[] = {key, 'v', 'i', 's', 'i', 'b', 'l', 'e', 0};
      if (!typed_ends_with(word)) continue;
      TypedText[0] = 0;
      node->enabled = !node->enabled;
      sound_player()(node->enabled ? "se001" : "se002");
      update_visible(*node);
      break;
    }
  }
}

// ---------------------------------------------------------------------------

debug_t::debug_t(draw::container_t& container) : implement(std::make_shared<implement_t>(&container)) {}

// The returned handle is the only owner of the source, so dropping it removes the line. An empty
// callback still yields a non-null handle, but nothing is registered.
std::shared_ptr<void> debug_t::raw_push(std::function<void(basic_string_t<char>&)> fill) {
  if (!fill) return std::make_shared<int>(0);
  auto source = std::make_shared<push_source_t>(std::move(fill));
  add_source(source);
  return source;
}

void debug_t::add_source(const std::weak_ptr<supplier_t>& source) { implement->text_raw->add_source(source); }

// True only while the applications key is held as well, and it does not tell whether there were
// any lines to draw.
bool debug_t::text_shown() const {
  if (!applications_key_down()) return false;
  const auto it = implement->overlays.find('t');
  if (it == implement->overlays.end()) return false;
  const std::shared_ptr<debugdraw::node_t> node = it->second.lock();
  return node && node->visible;
}

}  // namespace varune::debugdraw
