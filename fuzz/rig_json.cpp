// Fuzz target of the Rig2D JSON parser: a document that parses is walked
// whole (every value converted, every key and index looked up, keys that
// are missing and indices past the end too) and printed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/rig_session.h"
#include "rig2d/framework/rig_json.h"
#include "tools/common/rig_folder.h"

namespace fuzz_rig_json {

using rig2d::Utils::Value;

// Parses the input and walks the resulting tree from its root, converting each value and probing
// it by key and by index. Wrong lookups must give a null or error value rather than fail, and the
// aborts fix which of the two applies to each kind of value. The session is opened before parsing,
// and the document is deleted while it is still open.
void Walk(Value& v, int depth, float& sink) {
  sink += v.ToFloat(0) + static_cast<float>(v.ToInt(0)) + (v.ToBoolean(false) ? 1.0f : 0.0f);
  // Arrays and maps are not printed here, since each level would print again all the levels below
  // it.
  if (!v.IsArray() && !v.IsMap()) sink += static_cast<float>(v.GetString().GetLength());
  if (v.IsNull() && !v.IsStatic()) sink += 1;
  // The root has depth 0, so a value at depth 601 is the first to abort.
  if (depth > 600) std::abort();  // the parser's nesting limit holds
  if (v.IsArray()) {
    const int n = v.GetSize();
    if (n != v.GetVector()->GetSize()) std::abort();
    for (int i = 0; i < n; ++i) Walk(v[i], depth + 1, sink);
    // Index n is one past the end; for an empty array that is index 0.
    if (!v[n].IsError() || !v["key"].IsError()) std::abort();
  } else if (v.IsMap()) {
    rig2d::rigVector<rig2d::rigString>& keys = v.GetKeys();
    // A repeated key, as with the two "k" in a seed, must not leave the key list longer than the
    // map.
    if (keys.GetSize() != v.GetSize()) std::abort();
    for (int i = 0; i < keys.GetSize(); ++i) {
      const rig2d::rigString key = keys[i];
      Walk(v[key.GetRawString()], depth + 1, sink);
    }
    // This result is only summed, since an input might hold this very key. The escape ends before
    // the m, which is not a hex digit.
    sink += v["\x01missing"].IsNull() ? 1.0f : 0.0f;
    sink += v[0].IsError() ? 1.0f : 0.0f;
  } else {
    // A plain value answers a key with null but an index with an error.
    if (!v["x"].IsNull() || !v[0].IsError()) std::abort();
  }
}

}  // namespace fuzz_rig_json

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (std::size_t{1} << 20)) return 0;
  fuzz_rig::Session session;
  rig2d::Utils::RigJson* json = rig2d::Utils::RigJson::Create(data, size);
  if (!json) return 0;
  float sink = 0;
  fuzz_rig_json::Walk(json->GetRoot(), 0, sink);
  // The root prints the whole tree once, and only for inputs under 16384 bytes, to bound the cost.
  if (size < 16384) sink += static_cast<float>(json->GetRoot().GetString().GetLength());
  volatile float keep = sink;
  (void)keep;
  rig2d::Utils::RigJson::Delete(json);
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  using fuzz_rig::Bytes;
  rigfolder::MotionDocument motion;
  motion.curves.push_back({"Parameter", "ParamAngleX", {0, 0, 1, 0.3, 5, 0.6, 8, 1, 10}, 0.5, std::nullopt});
  motion.events.push_back({0.5, "a\"b\\c"});
  rigfolder::UserDataDocument user;
  user.entries = {{"ArtMesh", "Mouth", "lip"}};
  // Besides the written documents there are broken literals, an unknown escape, empty containers
  // and a list with a gap.
  return {Bytes(motion.Write()), Bytes(user.Write()),
          Bytes("[trux, nil0, 1e3, -.5, \"\\q\\n\", {}, [], {\"k\": 1, \"k\": 2}]"),
          Bytes("{\n\"a\": [1,,2]\n}"), Bytes("\"\\u0041\"")};
}
