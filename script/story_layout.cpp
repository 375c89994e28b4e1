/*
 * Breaks story text into window lines and turns it into positioned glyphs. lay_out_queued_line
 * expands global words, records the line in the backlog and the snapshot, then calls lay_out for
 * the speaker name and repeatedly for the text, each call consuming one segment. lay_out prepares
 * the page and computes the origin and indent, and set_segment does the breaking and hands glyphs
 * to the page or to the reveal schedule. The window's line_count, the page's pitches and the
 * colour passed by reference carry the position and state from one segment to the next.
 */
#include "script/story_layout.h"

#include "script/story_backlog.h"
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/log.h"
#include "platform/shell_settings.h"
#include "platform/text.h"
#include "script/bind/story_calls.h"
#include "script/story_backlog.h"
#include "script/story_names.h"
#include "script/story_state.h"

namespace varune::story {

namespace detail_story_layout {

// Lead bytes of double-byte characters in CP932. All scanning here steps by whole characters,
// because a trail byte can equal an ASCII character such as "[" or "{".
bool lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Bytes of the character at i (1 or 2; a lead byte at the end counts 1).
std::size_t char_len(std::string_view t, std::size_t i) {
  return lead_byte(static_cast<unsigned char>(t[i])) && i + 1 < t.size() ? 2 : 1;
}

std::string_view char_at(std::string_view t, std::size_t i) { return t.substr(i, char_len(t, i)); }

// ASCII digits and the full-width digits (CP932 0x824F to 0x8258).
bool digit_at(std::string_view t, std::size_t i) {
  const auto c = static_cast<unsigned char>(t[i]);
  if (c >= '0' && c <= '9') return true;
  if (c == 0x82 && i + 1 < t.size()) {
    const auto d = static_cast<unsigned char>(t[i + 1]);
    return d >= 0x4F && d <= 0x58;
  }
  return false;
}

struct char_sets_t {
  std::vector<std::string> no_line_start, opening;
  std::string ideographic_space;
};

std::vector<std::string> split_chars(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size(); i += char_len(text, i)) out.emplace_back(char_at(text, i));
  return out;
}

const char_sets_t& char_sets() {
  // Built once, on first use, and held in CP932 so that entries compare byte for byte with the
  // text. The opening set also contains the ideographic space, which the indent rules rely on.
  static const char_sets_t sets{
      split_chars(narrow("’”′″、。々〉》」』】〕ぁぃぅぇぉっゃゅょゎ゛゜ゝゞァィゥェォッャュョヮヵヶ・ーヽヾ！％），．：；？］｝‥♪")),
      split_chars(narrow("　‘“〈《「『【〔（［｛")), narrow("　")};
  return sets;
}

bool in(const std::vector<std::string>& set, std::string_view ch) {
  return std::find(set.begin(), set.end(), ch) != set.end();
}

// Centres the scaled 1280 x 720 area on the screen. For 1920 x 1200 at scale 1.5 the area is 1920
// x 1080, so left is 0 and top is 60.
screen_rect_t logical_rect(std::int32_t w, std::int32_t h, double s) {
  const auto lw = static_cast<std::int32_t>(1280 * s), lh = static_cast<std::int32_t>(720 * s);
  const std::int32_t left = (w - lw) / 2, top = (h - lh) / 2;
  return {left, top, left + lw, top + lh};
}

// "[" hex "]": the colour mark-up; the end of the mark-up, or npos when the
// bracket is plain text.
std::size_t colour_markup(std::string_view t, std::size_t i, std::uint32_t given, std::uint32_t& colour) {
  const std::size_t close = t.find(']', i + 1);
  // At most eight digits fit between the brackets; anything longer is plain text.
  if (close == std::string_view::npos || close - i > 9) return std::string_view::npos;
  std::uint32_t v = 0;
  for (std::size_t k = i + 1; k < close; ++k) {
    const auto c = static_cast<unsigned char>(t[k]);
    if (std::isdigit(c)) {
      v = v * 16 + (c - '0');
    } else if (std::isalpha(c)) {
      v = v * 16 + static_cast<std::uint32_t>(std::tolower(c) - 0x61 + 10);
    } else {
      return std::string_view::npos;
    }
  }
  // "[]" returns to the given colour. With given 0xFFFFFFFF, "[ff8000]" becomes 0xFFFF8000: below
  // 0xFF000000 only the low 24 bits count and the alpha is kept. Zero and values from 0xFF000000
  // up are taken whole.
  if (close == i + 1) {
    colour = given;
  } else if (v > 0 && v < 0xFF000000u) {
    colour = (v & 0xFFFFFFu) | (given & 0xFF000000u);
  } else {
    colour = v;
  }
  return close + 1;
}

}  // namespace detail_story_layout
namespace sl = detail_story_layout;

std::string narrow(std::string_view utf8) {
  const std::wstring wide = MultiByteToWideString(utf8.data(), static_cast<int>(utf8.size()), 65001);
  return WideToMultiByteString(wide.data(), static_cast<int>(wide.size()), 932);
}

std::string expand_global_words(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t hash = text.find('#', i);
    if (hash == std::string_view::npos) break;
    out.append(text.substr(i, hash - i));
    std::size_t k = hash + 1;
    std::int64_t n = 0;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') {
      // Further digits are skipped but no longer added, which keeps n within its 64 bits.
      if (n < 1000000000) n = n * 10 + (text[k] - '0');
      ++k;
    }
    // The search goes on in the source text, so a "#" inside the inserted word is not expanded
    // here.
    out += bind::global_word(static_cast<std::int32_t>(n));
    i = k;
  }
  if (i < text.size()) out.append(text.substr(i));
  return out;
}

std::size_t message_length(std::string_view text) {
  const std::string e = expand_global_words(text);
  std::string_view t = e;
  std::size_t length = 0;
  while (true) {
    const std::size_t open = t.find('{');
    if (open == std::string_view::npos) return length + t.size();
    length += open;
    const std::size_t close = t.find('}', open);
    const std::size_t slash = t.find('/', open);
    // "ab{cd/ef}g" gives 2 for "ab", 5 - 2 - 1 = 2 for the base and 1 for "g", so 5. Colour
    // mark-up is counted as it stands.
    if (slash != std::string_view::npos) length += std::min(slash, close) - open - 1;
    if (close == std::string_view::npos) return length;
    t = t.substr(close + 1);
  }
}

page_text_t& page_text(int window) {
  static page_text_t pages[3];
  // Any other window number falls back to page 0.
  return pages[window == 1 || window == kBacklogPage ? window : 0];
}

std::int32_t first_segment_indent(std::string_view line, const layout_font_t& font) {
  const sl::char_sets_t& sets = sl::char_sets();
  const std::string_view c = line.empty() ? std::string_view{} : sl::char_at(line, 0);
  // An empty line has no first character and gets the full space as indent.
  if (c == sets.ideographic_space || !sl::in(sets.opening, c)) return font.text_width(sets.ideographic_space);
  if ((font.mode_flags() & 2) != 0) return font.text_width(sets.ideographic_space) - font.text_width(c);
  return 0;
}

segment_t set_segment(int window, std::string_view text, bool is_name, std::int32_t x, std::int32_t y,
                      std::uint32_t& colour, const layout_env_t& env) {
  const story_t& s = story();
  const text_metrics_t m = text_metrics(env.screen_width, env.screen_height);
  const std::int32_t L = m.line;
  const std::shared_ptr<const layout_font_t>& font = env.line_font ? env.line_font : env.font;
  const layout_font_t& f = *font;
  std::int32_t n = (env.backlog_view ? 28 : s.text_columns) + 2;
  const std::int32_t h = f.height() ? f.height() : L;
  // Rescales the column count so that another font height fills about the same width. With L = 27,
  // h = 36 and 30 columns, n is 22 and the limit 792 pixels instead of 810.
  if (h != L && h != 0) n = (L * n) / h;
  const std::int32_t limit = n * h;
  // Names, skipped text, a pending wheel advance and a zero delay bypass the schedule, and their
  // glyphs are on the page when this function returns.
  const bool timed = !is_name && !env.skipping && !env.wheel_down && glyph_delay() > 0;
  const std::uint32_t given = colour;
  page_text_t& page = page_text(window);
  const sl::char_sets_t& sets = sl::char_sets();

  auto put = [&](canvas_glyph_t g) {
    if (!timed) {
      page.glyphs.push_back(std::move(g));
      return;
    }
    reveal_entry_t e;
    e.x = g.x;
    e.y = g.y;
    e.value = g.colour;
    e.text = g.text;
    e.holder = g.font;
    // The entry carries its own copy of the glyph and looks the page up when it is shown, so it
    // depends on nothing local to this call.
    e.show = [window, g](const reveal_entry_t&) { page_text(window).glyphs.push_back(g); };
    // Ruby characters appear with their base: they do not take a step.
    reveal().schedule(std::move(e), !g.ruby, g.font->glyph_width(), L, g.font->line_offset());
  };

  segment_t seg;
  std::int32_t pen = x;
  auto place = [&](std::string_view ch) {
    std::string shown(ch);
    // Control codes and lone bytes above 0x7E, among them a lead byte without its partner, are
    // measured and drawn as a space.
    if (shown.size() == 1 && (static_cast<unsigned char>(shown[0]) < 0x20 || static_cast<unsigned char>(shown[0]) > 0x7E)) {
      shown = " ";
    }
    const std::int32_t w = f.text_width(shown);
    put({pen, y, colour, shown, font, false, is_name});
    pen += w;
    seg.width += w;
    seg.placed_bytes += ch.size();
  };

  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!is_name) {
      const std::string_view rest = text.substr(i);
      std::size_t brk = 0;
      // The text may hold breaks as written-out escapes or as real control characters. The pairs
      // are tested first, so that one pair does not make two breaks. A name is never broken here.
      if (rest.starts_with("\\r\\n")) {
        brk = 4;
      } else if (rest.starts_with("\\r") || rest.starts_with("\\n")) {
        brk = 2;
      } else if (rest.starts_with("\r\n")) {
        brk = 2;
      } else if (c == '\r' || c == '\n') {
        brk = 1;
      }
      if (brk) {
        i += brk;
        break;
      }
    }
    if (c == '[') {
      // The segment's starting colour is passed as the given one, so "[]" returns to it, even when
      // it was carried over from an earlier segment.
      const std::size_t end = sl::colour_markup(text, i, given, colour);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    if (c == '{') {
      const std::size_t close = text.find('}', i);
      const std::size_t slash = text.find('/', i);
      if (close != std::string_view::npos && slash != std::string_view::npos && slash < close) {
        const std::string_view base = text.substr(i + 1, slash - i - 1);
        const std::string_view ruby = text.substr(slash + 1, close - slash - 1);
        const std::int32_t b = f.text_width(base);
        // A base is never split from its ruby: the whole group moves to the next segment. An empty
        // segment takes it at any width, since otherwise nothing would be consumed and the caller
        // could not advance.
        if (seg.width > 0 && seg.width + b > limit) break;
        const std::int32_t base_x = pen;
        for (std::size_t k = 0; k < base.size(); k += sl::char_len(base, k)) place(sl::char_at(base, k));
        if (MsgUseRuby != 0 && env.ruby_font && !ruby.empty()) {
          const std::int32_t r = 4 * L / 9;
          const auto rn = static_cast<std::int32_t>(ruby.size());
          const std::int32_t top = y + static_cast<std::int32_t>(0.25 * m.scale) - r;
          for (std::size_t k = 0; k < ruby.size(); k += sl::char_len(ruby, k)) {
            const auto kk = static_cast<std::int32_t>(k);
            // Each ruby byte is taken as r / 2 wide. With r = 12 and six bytes the ruby needs 36
            // pixels: over a base of 27 the centres are 1, 13 and 25, packed and overhanging both
            // sides. Over a base of 54 they are 9, 27 and 45, spread evenly.
            const std::int32_t centre =
                b < r * rn / 2 ? b / 2 - r * rn / 4 + r * kk / 2 + r / 2 : ((kk + 1) * b) / rn;
            put({base_x + centre - r / 2, top, colour, std::string(sl::char_at(ruby, k)), env.ruby_font, true, false});
          }
        }
        i = close + 1;
        continue;
      }
    }
    // Expanded text only has such a mark left if a global word contained it. One digit is read
    // here, unlike in expand_global_words.
    if (c == '#' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
      const std::string word = bind::global_word(text[i + 1] - '0');
      for (std::size_t k = 0; k < word.size(); k += sl::char_len(word, k)) place(sl::char_at(word, k));
      i += 2;
      continue;
    }
    if (sl::digit_at(text, i)) {
      std::size_t j = i;
      while (j < text.size() && sl::digit_at(text, j)) j += sl::char_len(text, j);
      if (j < text.size()) {
        const std::int32_t run = f.text_width(text.substr(i, j - i));
        // Keeps a number on one line when more text follows it. With limit 810 and 783 used, a run
        // of 26 stays (809) and one of 39 moves on. At the start of a segment it is placed at any
        // width.
        if (seg.width > 0 && seg.width + run >= limit) break;
        for (std::size_t k = i; k < j; k += sl::char_len(text, k)) place(sl::char_at(text, k));
        i = j;
        continue;
      }
    }
    const std::string_view ch = sl::char_at(text, i);
    // The width before this character is tested, so one that starts inside the limit may end past
    // it. At the limit, a single character barred from line starts may still hang over; if another
    // barred one follows, the line breaks before both.
    if (seg.width >= limit) {
      const std::size_t next = i + ch.size();
      const bool next_barred = next < text.size() && sl::in(sets.no_line_start, sl::char_at(text, next));
      if (!sl::in(sets.no_line_start, ch) || next_barred) break;
    }
    place(ch);
    i += ch.size();
  }
  seg.consumed = i;
  return seg;
}

std::function<void()>& layout_frame_hook() {
  static std::function<void()> hook;
  return hook;
}

face_hooks_t& face_hooks() {
  static face_hooks_t hooks;
  return hooks;
}

namespace detail_story_layout {

std::size_t lay_out(std::string_view text, bool is_name, bool first_segment, std::uint32_t& colour,
                    const layout_env_t& env) {
  story_t& s = story();
  const int wi = s.current_window == 1 ? 1 : 0;
  message_window_t& w = s.window();
  const text_metrics_t m = text_metrics(env.screen_width, env.screen_height);
  const std::int32_t L = m.line, P = m.pitch;
  page_text_t& page = page_text(wi);
  if (w.text_y == 0 && layout_frame_hook()) layout_frame_hook()();
  // A text_y of zero means the window has no layout yet. The hook gets the first chance to build
  // one, and the default is used if it is still zero.
  if (w.text_y == 0) {
    const std::optional<frame_point_t> none[4];
    default_layout(w, wi, m, logical_rect(env.screen_width, env.screen_height, m.scale), env.screen_width, none);
  }
  if (w.line_count < 0) {
    // A new page: the canvas is cleared, the reveal starts again.
    w.line_count = 0;
    page.glyphs.clear();
    page.pitches.clear();
    ++page.clears;
    page.auto_wait = static_cast<std::uint32_t>(std::max(MsgAutoInterval, 0));
    // Pending entries add their glyphs to the page when shown, so old ones must be dropped or they
    // would appear on the new page.
    reveal().clear();
  }
  // Canvas rows are counted from the higher of the name and the text.
  const std::int32_t top = std::min(w.name_y, w.text_y);
  const layout_font_t& f = *(env.line_font ? env.line_font : env.font);
  std::size_t placed = 0, consumed = 0;
  if (is_name) {
    // Reports the text as consumed although nothing is placed, and leaves the auto wait alone.
    if (w.name.empty()) return text.size();
    const speaker_record_t& rec = find_speaker(w.name);
    const std::string shown = format_speaker(rec.format, w.name);
    // Centres the name on name_x, then shifts it by the speaker's offset in units of L. It is
    // measured with the window font, which is why the line font is cleared below.
    const std::int32_t x = w.name_x - env.font->text_width(shown) / 2 + rec.offset * L;
    std::uint32_t name_colour = rec.colour;
    layout_env_t name_env = env;
    name_env.line_font = nullptr;
    const segment_t seg = set_segment(wi, shown, true, x, w.name_y - top, name_colour, name_env);
    placed = seg.placed_bytes;
    consumed = text.size();
  } else {
    // Starts one L to the left of text_x, where an opening mark can hang. With text_x = 200 and L
    // = 27, x0 is 173, and an indent of 27 brings ordinary text back to 200.
    std::int32_t x0 = w.text_x - L - (env.face_right ? 2 * L : 0);
    std::int32_t y0 = L / 2 + (w.text_y - top);
    if (s.text_draw_x != story_t::kUnsetPoint || s.text_draw_y != story_t::kUnsetPoint) {
      x0 = static_cast<std::int32_t>(0.25 * m.scale);
      y0 = x0 + 4 * L / 9;
    }
    // Earlier lines may have had other font heights, so their stored pitches are added up instead
    // of multiplying one.
    for (std::int32_t k = 0; k < w.line_count && k < static_cast<std::int32_t>(page.pitches.size()); ++k) {
      y0 += page.pitches[static_cast<std::size_t>(k)];
    }
    const char_sets_t& sets = char_sets();
    const std::string_view c = text.empty() ? std::string_view{} : char_at(text, 0);
    std::int32_t indent = 0;
    std::size_t indent_bytes = 0;
    // Since the ideographic space is in the opening set, a later segment that begins with it gets
    // no extra indent; only the first segment does.
    if ((first_segment && c == sets.ideographic_space) || !in(sets.opening, c)) {
      indent = f.text_width(sets.ideographic_space);
      indent_bytes = sets.ideographic_space.size();
    } else if ((f.mode_flags() & 2) != 0) {
      indent = f.text_width(sets.ideographic_space) - f.text_width(c);
    }
    const segment_t seg = set_segment(wi, text, false, x0 + indent, y0, colour, env);
    placed = seg.placed_bytes + indent_bytes;
    consumed = seg.consumed;
    // Keeps the gap between lines for any font height: L = 27, P = 40 and a font of 36 give 36 +
    // 13 = 49.
    const std::int32_t pitch = (f.height() ? f.height() : L) + P - L;
    // Makes the new entry's index equal line_count, whatever the list held before.
    page.pitches.resize(static_cast<std::size_t>(w.line_count));
    page.pitches.push_back(pitch);
    ++w.line_count;
  }
  if (!env.voice_started && MsgAutoNoVoiceToSkip != 0) {
    page.auto_wait = 1;
  } else {
    // Two bytes count as one unit, so 20 placed bytes at a unit of 100 add 1000. A full indent
    // counts as a placed character.
    page.auto_wait += static_cast<std::uint32_t>(placed * static_cast<std::uint32_t>(MsgAutoUnit)) / 2;
  }
  return consumed;
}

}  // namespace detail_story_layout

std::size_t lay_out_line(std::string_view text, bool is_name, bool first_segment, std::uint32_t& colour,
                         const layout_env_t& env) {
  return sl::lay_out(text, is_name, first_segment, colour, env);
}

bool lay_out_queued_line(std::string_view line, const layout_env_t& env) {
  story_t& s = story();
  message_window_t& w = s.window();
  const int wi = s.current_window == 1 ? 1 : 0;
  const std::string e = expand_global_words(line);
  backlog_t& backlog = get_backlog();
  if (!w.name.empty() && w.name[0] != '*') backlog.set_name(w.name);
  backlog.add_line(e);
  snapshot_state_t& snap = s.snapshot;
  // Text collects from one save point to the next; during a replay it holds only the current line.
  if (snap.new_save_point || s.replay.replaying) {
    snap.pending_text.clear();
    snap.new_save_point = false;
  }
  snap.pending_text += e;
  backlog.set_font(w.font);
  page_text_t& page = page_text(wi);
  // lay_out has not yet reset a new page here, so the value it will start from is used in place of
  // the old page's wait.
  const std::uint32_t before =
      w.line_count > 0 ? page.auto_wait : static_cast<std::uint32_t>(std::max(MsgAutoInterval, 0));
  bool ok = true;
  std::uint32_t colour = (MsgAlreadyColor != 0 && !env.unread_page) ? 0xFF00C0FFu : w.text_colour;
  if (!w.name.empty() && w.name[0] != '*') {
    // Only a placeholder: lay_out takes the name's colour from the speaker record.
    std::uint32_t name_colour = 0;
    sl::lay_out(w.name, true, false, name_colour, env);
    // Marks the name as placed, so the page's following lines do not set it again.
    w.name = "*";
  }
  std::size_t pos = 0;
  bool first = true;
  while (pos < e.size()) {
    const std::size_t n = sl::lay_out(std::string_view(e).substr(pos), false, first, colour, env);
    // Without progress the loop would never end, so the rest of the line is given up.
    if (n == 0) {
      ok = false;
      break;
    }
    pos += n;
    first = false;
  }
  if (page.auto_wait > before) {
    const std::uint32_t growth = page.auto_wait - before;
    // A line that lengthens the wait adds at least 200 or MsgAutoInterval, whichever is larger.
    // From 1000 to 1050 with an interval of 500, the result is 1500.
    page.auto_wait = before + std::max(static_cast<std::uint32_t>(std::max(200, MsgAutoInterval)), growth);
  }
  if (!ok) {
    LogPrintf("%s", "");
    LogPrintf("%s:%s: warning. %s", "script", "_text", std::string(line).c_str());
    backlog.dump();
    LogPrintf("%s", "");
  }
  return ok;
}

}  // namespace varune::story
