// Articulated project (its packs and cell maps, named in it, are looked up under the program folder): arbitrary bytes read as its XML; what loads is
// walked whole.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/articulated_walk.h"
#include "platform/log.h"
#include "puppet/articulated/ca_project.h"
#include "sys/codepage.h"
#include "sys/file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LogEnabled = 0;
  static const std::string path = sys::WideToCp932(sys::ProgramFolder()) + "/articulated/fuzz.xml";
  auto object = articulated::ParseSsProject(data, size, path.c_str());
  if (object) fuzz_articulated::Walk(*object);
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() { return fuzz_articulated::Seeds("project"); }
