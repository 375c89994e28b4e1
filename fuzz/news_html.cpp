// Fuzz target of the news page's HTML-to-text pass: any bytes become text
// and links that are valid UTF-8, without control characters other than
// line breaks, and never more than twice the input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/news_html.h"

namespace {

// Converts the input to text and links, then aborts if a string has bad bytes, a link has an empty
// part or the output is too large. The checker steps through a string one character at a time,
// taking the length from the lead byte, and its flag says whether line feeds are allowed.
bool ValidText(const std::string& s, bool breaks) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // Tab and carriage return are refused even when breaks are allowed; only the line feed
      // passes.
      if ((b < 0x20 && !(breaks && b == '\n')) || b == 0x7F) return false;
      ++i;
      continue;
    }
    // For example 0xE3 masked with 0xF0 gives 0xE0, so three bytes; a stray 0x81 matches no
    // pattern and gives 0.
    const std::size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    // Tested before the loop below, which would otherwise index past the end on a cut-off
    // character.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  const varune::app::NewsDocument doc = varune::app::HtmlToText(html);
  std::size_t total = doc.text.size();
  if (!ValidText(doc.text, true)) std::abort();
  for (const varune::app::NewsLink& link : doc.links) {
    if (link.href.empty() || link.text.empty()) std::abort();
    if (!ValidText(link.href, false) || !ValidText(link.text, true)) std::abort();
    total += link.href.size() + link.text.size();
  }
  // Link addresses and labels count on top of the text. For empty input the limit is 0, so nothing
  // may come out.
  if (total > 2 * size) std::abort();
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  for (const std::string& s :
       {std::string("<p>Hello &amp; <b>world</b><br>line</p>"),
        std::string("<a href=\"https://example.org/?a=1&amp;b=2\">site</a> <a href=mailto:x@y>mail</a>"),
        std::string("<script>alert(1)</script><style>p{}</style>text&#x3042;&#12354;&#0;&#x110000;"),
        std::string("<div><ul><li>one<li>two</ul></div><!-- c --><a href='x'></a>"),
        std::string("<a href=\"unterminated>text</a><p"), std::string("\xE3\x81\x82\xFF\xC0\x80<br/>&bogus;")}) {
    seeds.emplace_back(s.begin(), s.end());
  }
  return seeds;
}
