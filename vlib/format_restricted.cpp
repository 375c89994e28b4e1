#include "vlib/format_restricted.h"

namespace varune {

std::string format_restricted(std::string_view format, std::initializer_list<std::string_view> texts,
                              std::size_t limit) {
  std::string out;
  const std::string_view* next = texts.begin();
  auto append = [&](std::string_view part) {
    if (out.size() >= limit) return;
    out.append(part.substr(0, limit - out.size()));
  };
  for (std::size_t i = 0; i < format.size() && out.size() < limit; ++i) {
    const char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      const char kind = format[i + 1];
      if (kind == '%') {
        append("%");
        ++i;
        continue;
      }
      if (kind == 's' && next != texts.end()) {
        append(*next++);
        ++i;
        continue;
      }
    }
    append(std::string_view(&format[i], 1));
  }
  return out;
}

}  // namespace varune
