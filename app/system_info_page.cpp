#include "app/system_info_page.h"

#include <cstdio>

namespace varune::app {

std::string ClockText(std::uint32_t clock) {
  char text[32];
  if (clock < 100000) {
    std::snprintf(text, sizeof(text), "%u.%02uMHz", clock / 100, clock % 100);
  } else {
    std::snprintf(text, sizeof(text), "%u.%02uGHz", clock / 100000, (clock / 1000) % 100);
  }
  return text;
}

}  // namespace varune::app
