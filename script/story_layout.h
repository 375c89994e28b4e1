#pragma once
// The layout of story text: global words expanded, a page's lines broken
// into the message window's lines (indent, line-start rules, unsplit
// numbers, colour and ruby mark-up) and every character handed to the
// reveal schedule with its place on the window's text canvas.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/story_reveal.h"

namespace varune::story {

// "#" and decimal digits become global word n (no digits: 0).
std::string expand_global_words(std::string_view text);
// The byte length of the expanded text with each ruby group "{base/ruby}"
// reduced to its base.
std::size_t message_length(std::string_view text);

// A font as the layout measures it.
class layout_font_t {
 public:
  virtual ~layout_font_t() = default;
  // Pixel height (0: the default height L).
  virtual std::int32_t height() const = 0;
  // Width of a text (CP932, no mark-up).
  virtual std::int32_t text_width(std::string_view text) const = 0;
  // The font's mode flags (bit 1: proportional placing of opening marks).
  virtual std::uint32_t mode_flags() const { return 0; }
  // Width of a glyph cell (0: none), and the line's vertical offset, for the
  // text end that the click-wait indicator follows.
  virtual std::int32_t glyph_width() const { return 0; }
  virtual std::int32_t line_offset() const { return 0; }
};

// A glyph put on a window's text canvas.
struct canvas_glyph_t {
  std::int32_t x = 0, y = 0;  // top-left on the canvas
  std::uint32_t colour = 0;
  std::string text;           // one character
  std::shared_ptr<const layout_font_t> font;
  bool ruby = false;
  bool name = false;
};

// What one page of a window holds: the glyphs drawn so far (in order), the
// pitch of each laid-out line and the page's auto wait.
struct page_text_t {
  std::vector<canvas_glyph_t> glyphs;
  std::vector<std::int32_t> pitches;
  std::uint32_t auto_wait = 0;
  // The canvas was cleared to black (a new page).
  std::uint32_t clears = 0;
};
// Window 0 or 1, or kBacklogPage: the backlog view's rows.
constexpr int kBacklogPage = 2;
page_text_t& page_text(int window);

// The indent of a line's first segment in the backlog view: one
// ideographic space before that space or a character that opens no
// bracket; none before another opening mark, or with a proportional font
// the space's width less the mark's.
std::int32_t first_segment_indent(std::string_view line, const layout_font_t& font);

// The neighbours of the layout: the fonts, whether a face stands on the
// right, the reveal schedule's pending state of the frame.
struct layout_env_t {
  std::shared_ptr<const layout_font_t> font;       // the window font
  std::shared_ptr<const layout_font_t> line_font;  // for this line (none: the window font)
  std::shared_ptr<const layout_font_t> ruby_font;  // none: no ruby drawn
  bool face_right = false;
  bool skipping = false;     // skip_input in this frame: drawn at once
  bool wheel_down = false;   // a wheel advance pending: drawn at once
  bool backlog_view = false;
  bool voice_started = false;  // a voice was started for the page
  bool unread_page = true;
  std::int32_t screen_width = 1280, screen_height = 720;
};

struct segment_t {
  std::size_t consumed = 0;  // bytes of the text taken (breaks included)
  std::size_t placed_bytes = 0;
  std::int32_t width = 0;
};

// Sets one segment of `text` at (x, y) on the canvas of window `window`
// (line setter): characters are placed until the width limit or a line
// break; `colour` carries the colour mark-up over to the next segment.
segment_t set_segment(int window, std::string_view text, bool is_name, std::int32_t x, std::int32_t y,
                      std::uint32_t& colour, const layout_env_t& env);

// Builds the current window's frame and its layout (installed by the
// story scene) when a line is placed before the window has a layout.
std::function<void()>& layout_frame_hook();

// The current window's face picture, kept by the story scene: `set` drops
// it and, for a name that does not begin with "*", loads "face\<name>";
// `right` tells whether it stands on the right.
struct face_hooks_t {
  std::function<void(std::optional<std::string_view> name)> set;
  std::function<bool()> right;
};
face_hooks_t& face_hooks();

// Places the speaker name (is_name) or one segment of a text line of the
// current window; the bytes of `text` consumed.
std::size_t lay_out_line(std::string_view text, bool is_name, bool first_segment, std::uint32_t& colour,
                         const layout_env_t& env);

// One queued line of _page: expanded, the speaker name placed once per page,
// then every segment. False (with the warning in the log) when a part could
// not be placed.
bool lay_out_queued_line(std::string_view line, const layout_env_t& env);

// Text in the program's narrow code page, from UTF-8 (tables and tests).
std::string narrow(std::string_view utf8);

}  // namespace varune::story
