// The settings store's key files: any bytes parse without a crash, and the
// normalised form reads back to itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sys/settings_store.h"

// Checks that normalising is stable: the first result, normalised again, must come out byte for
// byte the same. Malformed input is no failure in itself, as only the two results are compared.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The view carries its length, so NUL bytes count as input and no terminator is needed.
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string once = sys::SettingsNormalizeFile(bytes);
  if (sys::SettingsNormalizeFile(once) != once) std::abort();
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  // The second file covers a non-ASCII name containing a space, and a name with percent escapes.
  const std::string seeds[] = {
      "varune-settings 1\n"
      "REG_DWORD 01000000 SafetyQuit\n"
      "REG_BINARY 000000000000000000000000ff000000 WndColorHSV\n"
      "REG_SZ 61626300 Text\n"
      "REG_MULTI_SZ 6100620000 Multi\n"
      "TYPE:42 - Empty custom\n",
      "varune-settings 1\n"
      "REG_BINARY 3d0a573f \xe6\xba\x90\xe3\x83\x8e\xe8\xa7\x92 Bold\n"
      "REG_SZ 7800 a%25b%0Ac\n",
  };
  std::vector<std::vector<std::uint8_t>> out;
  for (const std::string& s : seeds) out.emplace_back(s.begin(), s.end());
  return out;
}
