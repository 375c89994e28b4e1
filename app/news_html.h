#pragma once
// The news page's HTML as plain text: tags stripped, entities decoded,
// "<br>" a line break and "<p>" (and the other blocks) a paragraph break,
// the contents of <script>, <style>, <title> and <head> dropped, runs of
// white space joined, and each "<a href>" kept as a link. The text is
// UTF-8 (a byte that is not becomes '?'). The result is never larger than
// twice the input.
#include <string>
#include <string_view>
#include <vector>

namespace varune::app {

struct NewsLink {
  std::string href;  // entities decoded
  std::string text;  // the anchor's text, or the href when it has none
};

struct NewsDocument {
  std::string text;
  std::vector<NewsLink> links;
};

NewsDocument HtmlToText(std::string_view html);

// Decodes one entity at the start of `in` (just after '&'): the UTF-8 text
// and the bytes read (the ';' included); 0 read when it is no entity.
std::size_t DecodeEntity(std::string_view in, std::string* out);

}  // namespace varune::app
