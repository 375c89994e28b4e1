/*
 * Walks CP932 path strings byte by byte, stepping over double-byte trail bytes, which can equal a
 * backslash or a letter. Each function works on its arguments alone and keeps no state.
 */
#include "render/resource_text.h"

#include <cstdlib>
#include <cstring>

#include "vlib/sjis.h"

char* CopyResourceText(const char* text) {
  if (!text) return nullptr;
  const std::size_t n = std::strlen(text) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (p) std::memcpy(p, text, n);
  return p;
}

const char* PathFileNamePart(const char* path) {
  if (!path) return nullptr;
  const char* part = path;
  for (const char* p = path; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (varune::sjis::is_lead_byte(c)) {
      if (p[1]) ++p;
      continue;
    }
    // A separator that ends the text is not counted: "a\b\" gives "b\", so the part is empty only
    // for an empty text.
    if ((c == '\\' || c == '/' || c == ':') && p[1]) part = p + 1;
  }
  return part;
}

bool SamePathNoCase(const char* a, const char* b) {
  if (!a || !b) return false;
  bool trail = false;
  for (;; ++a, ++b) {
    auto x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    // Trail bytes must match exactly; folding one would make two different characters equal.
    if (trail) {
      trail = false;
      if (x != y) return false;
    } else {
      if (x != y) {
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
      }
      trail = varune::sjis::is_lead_byte(x);
    }
    if (x == 0) return true;
  }
}

std::string LowerPathKey(const std::string& path) {
  std::string key = path;
  varune::sjis::lower_ascii(key.data(), key.size());
  return key;
}
