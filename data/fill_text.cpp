/*
 * Walks the format once into a new string; the value is appended without being scanned, so a "%%"
 * inside it stays doubled, and a lone final "%" is copied.
 */
#include "data/fill_text.h"

namespace varune::data {

std::string fill_text(std::string_view format, std::string_view value) {
  std::string out;
  bool filled = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (format[i + 1] == 's' && !filled) {
        out += value;
        filled = true;
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

}  // namespace varune::data
