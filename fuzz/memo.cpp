// Fuzz target of the editor's notes file: any bytes either decode or are
// refused; a decoded text has CR LF line ends and survives being written
// and read back unchanged.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sysmenu/memo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::wstring text;
  if (!varune::sysmenu::decode_memo(bytes, &text)) return 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) __builtin_trap();
    if (text[i] == L'\r' && (i + 1 == text.size() || text[i + 1] != L'\n')) __builtin_trap();
  }
  std::wstring again;
  if (!varune::sysmenu::decode_memo(varune::sysmenu::encode_memo(text), &again) || again != text) __builtin_trap();
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  using namespace std::string_view_literals;
  return {
      bytes("plain\r\nlines\n"sv),
      bytes("\xEF\xBB\xBF\xE3\x83\xA1\xE3\x83\xA2\n"sv),
      bytes("\xFF\xFE\x61\x00\x0A\x00\x3D\xD8\x00\xDE"sv),
      bytes("\xFE\xFF\x00\x61\x00\x0D"sv),
      bytes("\xFF\xFE\x00\x00\x61\x00\x00\x00"sv),
      bytes("\x00\x00\xFE\xFF\x00\x01\xF6\x00"sv),
      bytes("\x83\x81\x83\x82\r\n"sv),
  };
}
