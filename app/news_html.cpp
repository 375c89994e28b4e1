/*
 * Turns HTML into plain text plus a list of links in one forward pass with no tree. HtmlToText
 * looks at the next byte: tags become line breaks, spaces, link boundaries or the start of a
 * skipped element, while other bytes go through DecodeEntity or Utf8Length to a Writer. The Writer
 * appends straight to the document's text and holds white space back until more text arrives, so
 * runs collapse across tags. A link is remembered as an offset into that same text and cut out
 * when its anchor closes. Attribute and DecodeEntity work on views of the input and carry no state
 * between calls.
 */
#include "app/news_html.h"

#include <cstdint>
#include <cstring>

namespace varune::app {

namespace detail_news_html {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case folding covers ASCII letters alone, so the bytes of multi-byte characters are compared
// unchanged and the result does not depend on the locale.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Zero, surrogates and values above 0x10FFFF are written as '?', so the output stays valid UTF-8
// whatever number an entity held. Example: 0xA5 takes the two-byte branch and gives 0xC2 0xA5.
void AppendUtf8(std::uint32_t cp, std::string* out) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = '?';
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The length of a valid UTF-8 sequence at p (0: not one).
std::size_t Utf8Length(std::string_view s, std::size_t p) {
  const auto b = static_cast<unsigned char>(s[p]);
  std::size_t n = 0;
  // The smallest code point that needs this many bytes. The check at the end uses it to reject
  // overlong forms: 0xC0 0x80 decodes to 0, which is below 0x80, so the result is 0.
  std::uint32_t min = 0;
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) n = 2, min = 0x80;
  else if ((b & 0xF0) == 0xE0) n = 3, min = 0x800;
  else if ((b & 0xF8) == 0xF0) n = 4, min = 0x10000;
  else return 0;
  // A sequence cut off by the end of the input is invalid; this test also keeps the loop below
  // inside the view.
  if (p + n > s.size()) return 0;
  // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
  // for four.
  std::uint32_t cp = b & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[p + i]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// The no-break space is not in this set, so it passes through as text and does not collapse with
// its neighbours.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The text being built: white space joined, breaks kept.
class Writer {
 public:
  explicit Writer(std::string* out) : out_(out) {}
  // Nothing is written yet: Text turns the request into one space, and Break or the end of the
  // page discards it.
  void Space() { pending_space_ = true; }
  void Text(std::string_view t) {
    // A held space is dropped at the start of the text, after a line break and after a space
    // already written, so lines made from indented HTML begin with their first word.
    if (pending_space_ && !out_->empty() && out_->back() != '\n' && out_->back() != ' ') out_->push_back(' ');
    pending_space_ = false;
    out_->append(t);
  }
  // A line break: a hard one ("<br>") always adds one; a block ends the
  // line and leaves at least `lines` breaks (2: a paragraph).
  void Break(int lines, bool hard = false) {
    pending_space_ = false;
    while (!out_->empty() && out_->back() == ' ') out_->pop_back();
    // Breaks before the first text are ignored, so the result has no blank lines at the top.
    if (out_->empty()) return;
    if (hard) {
      out_->push_back('\n');
      return;
    }
    // Counts the breaks already at the end and adds just the missing ones, so adjoining block tags
    // do not pile up. After "a\n", Break(2) adds one; the "</p><p>" between two paragraphs gives
    // two breaks, not four.
    int have = 0;
    for (auto it = out_->rbegin(); it != out_->rend() && *it == '\n'; ++it) ++have;
    while (have < lines) {
      out_->push_back('\n');
      ++have;
    }
  }
  void Finish() {
    while (!out_->empty() && (out_->back() == '\n' || out_->back() == ' ')) out_->pop_back();
  }

 private:
  std::string* out_;
  bool pending_space_ = false;
};

// The value of an attribute of a tag's inside ("a href=... target=...").
std::string Attribute(std::string_view tag, std::string_view name) {
  std::size_t p = 0;
  while (p < tag.size() && !IsSpace(tag[p])) ++p;  // the tag name
  while (p < tag.size()) {
    while (p < tag.size() && (IsSpace(tag[p]) || tag[p] == '/')) ++p;
    const std::size_t start = p;
    while (p < tag.size() && !IsSpace(tag[p]) && tag[p] != '=' && tag[p] != '/') ++p;
    const std::string_view key = tag.substr(start, p - start);
    while (p < tag.size() && IsSpace(tag[p])) ++p;
    std::string_view value;
    if (p < tag.size() && tag[p] == '=') {
      ++p;
      while (p < tag.size() && IsSpace(tag[p])) ++p;
      if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
        const char quote = tag[p++];
        const std::size_t end = tag.find(quote, p);
        // A value whose closing quote is missing runs to the end of the tag.
        const std::size_t stop = end == std::string_view::npos ? tag.size() : end;
        value = tag.substr(p, stop - p);
        p = stop == tag.size() ? stop : stop + 1;
      } else {
        // An unquoted value ends at white space alone, so the slashes of an address stay in it.
        const std::size_t vs = p;
        while (p < tag.size() && !IsSpace(tag[p])) ++p;
        value = tag.substr(vs, p - vs);
      }
    } else if (key.empty()) {
      ++p;  // a stray character
      continue;
    }
    // The first attribute with this name decides; later duplicates are not looked at. One without
    // a value gives an empty string, the same as an absent one.
    if (EqualsNoCase(key, name)) {
      std::string decoded;
      // One pass from left to right, so decoded text is not decoded again. A '&' that starts no
      // entity is kept as it is: in "?a=1&b=2" there is no ';', so the address comes out
      // unchanged.
      for (std::size_t i = 0; i < value.size();) {
        if (value[i] == '&') {
          const std::size_t n = DecodeEntity(value.substr(i + 1), &decoded);
          if (n > 0) {
            i += n + 1;
            continue;
          }
        }
        decoded.push_back(value[i++]);
      }
      // No control characters or invalid bytes in a link.
      std::string clean;
      // The filter has to run after decoding, since an entity such as "&#10;" becomes a control
      // character only there.
      for (std::size_t i = 0; i < decoded.size();) {
        const std::size_t n = Utf8Length(decoded, i);
        if (n == 0 || static_cast<unsigned char>(decoded[i]) < 0x20 || decoded[i] == 0x7F) {
          ++i;
          continue;
        }
        clean.append(decoded, i, n);
        i += n;
      }
      return clean;
    }
  }
  return {};
}

// "p" and "br" are absent here because HtmlToText handles them before it asks.
bool IsBlock(std::string_view name) {
  static const char* const kBlocks[] = {"div", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li",
                                        "table", "tr", "blockquote", "pre", "hr", "dl", "dt", "dd", "section",
                                        "article", "header", "footer", "nav", "body", "html"};
  for (const char* b : kBlocks) {
    if (EqualsNoCase(name, b)) return true;
  }
  return false;
}

}  // namespace detail_news_html

using namespace detail_news_html;

// Works on the bytes after '&' and returns a count that leaves the '&' out, so callers advance by
// the result plus one: "amp;" gives 4 and five bytes are consumed. On a result of 0, *out is
// untouched and the caller can keep the '&' as plain text.
std::size_t DecodeEntity(std::string_view in, std::string* out) {
  // The ';' must be among the first 12 bytes, so a lone '&' in running text does not pair up with
  // a distant semicolon.
  const std::size_t semi = in.substr(0, 12).find(';');
  if (semi == std::string_view::npos || semi == 0) return 0;
  const std::string_view name = in.substr(0, semi);
  if (name[0] == '#') {
    std::uint32_t cp = 0;
    std::size_t i = 1;
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    if (hex) ++i;
    // "&#;" and "&#x;" have no digits and are not entities.
    if (i >= name.size()) return 0;
    for (; i < name.size(); ++i) {
      const char c = name[i];
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return 0;
      cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
      // Pinning the value just above the valid range keeps long digit strings from wrapping round
      // to a valid character; AppendUtf8 then writes '?'.
      if (cp > 0x10FFFF) cp = 0x110000;  // stays out of range
    }
    // Control characters other than the white space ones become '?'.
    if ((cp < 0x20 && cp != '\t' && cp != '\n') || cp == 0x7F) cp = '?';
    AppendUtf8(cp, out);
    return semi + 1;
  }
  static const struct {
    const char* name;
    std::uint32_t cp;
  } kNamed[] = {{"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},   {"apos", '\''},
                {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},     {"hellip", 0x2026}, {"mdash", 0x2014},
                {"ndash", 0x2013}, {"yen", 0xA5},     {"laquo", 0xAB},   {"raquo", 0xBB}, {"middot", 0xB7},
                {"times", 0xD7},   {"trade", 0x2122}, {"rarr", 0x2192},  {"larr", 0x2190}};
  for (const auto& e : kNamed) {
    // Names are compared with their case, so "&AMP;" is not recognised and stays as typed.
    if (name == e.name) {
      AppendUtf8(e.cp, out);
      return semi + 1;
    }
  }
  return 0;
}

NewsDocument HtmlToText(std::string_view html) {
  NewsDocument doc;
  Writer w(&doc.text);
  // Acts as a flag, 0 or 1, not a nesting count: the first closing tag named skip_name ends the
  // skipping. A "title" inside "head" therefore does not end the head, and an element left open
  // drops the rest of the page.
  int skip_depth = 0;           // inside script, style, title or head
  std::string skip_name;
  bool in_link = false;
  std::size_t link_start = 0;
  std::string link_href;
  // Ends the open link, if there is one. The trimming works on a copy, so the page text keeps its
  // breaks. An anchor without an href leaves its text on the page but adds no link; one with an
  // href but no text, such as a lone image, is listed under its address.
  auto close_link = [&] {
    if (!in_link) return;
    in_link = false;
    std::string text = doc.text.substr(link_start);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::size_t lead = 0;
    while (lead < text.size() && (text[lead] == '\n' || text[lead] == ' ')) ++lead;
    text.erase(0, lead);
    if (link_href.empty()) return;
    if (text.empty()) text = link_href;
    doc.links.push_back({link_href, text});
  };
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      // A comment runs to "-->".
      if (html.substr(i, 4) == "<!--") {
        const std::size_t end = html.find("-->", i + 4);
        i = end == std::string_view::npos ? html.size() : end + 3;
        continue;
      }
      const std::size_t end = html.find('>', i + 1);
      if (end == std::string_view::npos) {
        // A tag that never closes ends the page.
        break;
      }
      const std::string_view inside = html.substr(i + 1, end - i - 1);
      i = end + 1;
      const bool closing = !inside.empty() && inside[0] == '/';
      std::size_t ns = closing ? 1 : 0;
      std::size_t ne = ns;
      while (ne < inside.size() && !IsSpace(inside[ne]) && inside[ne] != '/') ++ne;
      const std::string_view name = inside.substr(ns, ne - ns);
      if (skip_depth > 0) {
        if (closing && EqualsNoCase(name, skip_name)) skip_depth = 0;
        continue;
      }
      if (!closing && (EqualsNoCase(name, "script") || EqualsNoCase(name, "style") || EqualsNoCase(name, "title") ||
                       EqualsNoCase(name, "head"))) {
        if (inside.empty() || inside.back() != '/') {
          skip_depth = 1;
          skip_name = std::string(name);
        }
        continue;
      }
      // From here on, opening and closing tags act alike except for "a". Names that match no
      // branch, "!DOCTYPE" among them, vanish without a trace in the text.
      if (EqualsNoCase(name, "br")) {
        w.Break(1, true);
      } else if (EqualsNoCase(name, "p")) {
        w.Break(2);
      } else if (IsBlock(name)) {
        // List items and rows ask for one break, other blocks for two:
        // "<ul><li>a</li><li>b</li></ul>" comes out as "a\nb" once Finish has removed the trailing
        // breaks.
        w.Break(EqualsNoCase(name, "li") || EqualsNoCase(name, "tr") || EqualsNoCase(name, "dt") ||
                        EqualsNoCase(name, "dd")
                    ? 1
                    : 2);
      } else if (EqualsNoCase(name, "td") || EqualsNoCase(name, "th")) {
        w.Space();
      } else if (EqualsNoCase(name, "a")) {
        if (closing) {
          close_link();
        } else {
          // An anchor still open when the next one starts ends here, so links do not nest.
          close_link();
          link_href = Attribute(inside, "href");
          in_link = true;
          link_start = doc.text.size();
        }
      }
      continue;
    }
    if (skip_depth > 0) {
      ++i;
      continue;
    }
    if (IsSpace(c)) {
      w.Space();
      ++i;
      continue;
    }
    if (c == '&') {
      std::string decoded;
      const std::size_t n = DecodeEntity(html.substr(i + 1), &decoded);
      if (n > 0) {
        // An encoded line feed or tab counts as white space, so it cannot add a line break of its
        // own.
        if (decoded == "\n" || decoded == "\t") {
          w.Space();
        } else {
          w.Text(decoded);
        }
        i += n + 1;
        continue;
      }
    }
    // A '&' that began no entity also arrives here and is written literally. An invalid byte costs
    // one '?' and one step, after which decoding tries again at the next byte.
    const std::size_t n = Utf8Length(html, i);
    if (n == 0) {
      w.Text("?");
      ++i;
    } else if (n == 1 && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)) {
      ++i;  // control characters are dropped
    } else {
      w.Text(html.substr(i, n));
      i += n;
    }
  }
  // Closes an anchor left open at the end of the page. This has to precede Finish, which may
  // shorten the text below link_start: in "a<br><a href=x>" the link starts at offset 2, but
  // Finish leaves one character.
  close_link();
  w.Finish();
  return doc;
}

}  // namespace varune::app
