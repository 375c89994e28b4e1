// Fuzz target of the model user-data reader: every getter over the entries
// that the document declares, and one past the end.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/rig_session.h"
#include "rig2d/framework/rig_json_readers.h"
#include "tools/common/rig_folder.h"

// Takes the entry count once, clamps it, and lets it drive one loop over the getters. The reader
// is created and deleted within the session's lifetime. Values are measured without a null check,
// so GetUserDataValue has to give a terminated string even one past the end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (std::size_t{1} << 20)) return 0;
  fuzz_rig::Session session;
  auto* u = rig2d::RigNew<rig2d::RigModelUserDataJson>(data, size);
  std::size_t sink = 0;
  // A count of -5 becomes 0 and still gives one pass, at e = 0; a huge one stops after e = 1024.
  const int entries = std::clamp(u->GetUserDataCount(), 0, 1024);
  for (int e = 0; e <= entries; ++e) {
    sink += static_cast<std::size_t>(u->GetUserDataTargetType(e).GetLength());
    sink += u->GetUserDataId(e) != nullptr;
    sink += std::strlen(u->GetUserDataValue(e));
  }
  volatile std::size_t keep = sink;
  (void)keep;
  rig2d::RigDelete(u);
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  rigfolder::UserDataDocument d;
  d.entries = {{"ArtMesh", "Mouth", "lip"}, {"ArtMesh", "Eye", std::string(80, 'v')}};
  rigfolder::UserDataDocument wrong = d;
  // Declares 9 entries while only two are present.
  wrong.count = 9;
  return {fuzz_rig::Bytes(d.Write()), fuzz_rig::Bytes(wrong.Write())};
}
