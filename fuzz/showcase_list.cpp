// Fuzz target of the gallery's scene list ("data\showcase.txt"): any bytes
// give names without line breaks or surrounding blanks, and only the
// gallery's own scenes are known.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/showcase.h"
#include "platform/log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LogEnabled = 0;
  const std::vector<std::string> names =
      varune::app::showcase::ParseSceneList(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const std::string& name : names) {
    if (name.empty() || name.find('\n') != std::string::npos) std::abort();
    const char edges[] = {name.front(), name.back()};
    for (char c : edges) {
      if (c == ' ' || c == '\t' || c == '\r') std::abort();
    }
  }
  // The known names are exactly the scenes there are (making a scene needs
  // the device and the data, which the start does).
  for (const std::string& name : names) {
    const bool scene = name == "layers" || name == "widgets" || name == "sprites" || name == "articulated" ||
                       name == "balloons" || name == "legacy" || name == "floor" || name == "grid" ||
                       name == "weather" || name == "puppet parts" ||
                       name == "puppets" || name == "lightning" || name == "list" ||
                       name == "effect ids" ||
                       name == "cockpit" ||
                       name == "battle log" ||
                       name == "actors";
    if (varune::app::showcase::KnownScene(name) != scene) std::abort();
  }
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  for (const char* text : {"layers\n", "layers\r\nwidgets\r\n", " layers \n\n\tnone\t", ""}) {
    const std::string s = text;
    seeds.emplace_back(s.begin(), s.end());
  }
  return seeds;
}
