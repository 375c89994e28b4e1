// Fuzz target of the gallery's scene list ("data\showcase.txt"): any bytes
// give names without line breaks or surrounding blanks, and only the
// gallery's own scenes are known.
#include <algorithm>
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
  // A name is known only as one of the scenes, spelled exactly.
  const std::vector<std::string>& scenes = varune::app::showcase::SceneNames();
  for (const std::string& name : names) {
    const bool scene = std::find(scenes.begin(), scenes.end(), name) != scenes.end();
    if (varune::app::showcase::KnownScene(name) != scene) std::abort();
    if (scene && varune::app::showcase::KnownScene(name + "x")) std::abort();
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
