// Fuzz target of "mainCursor.dat": any bytes become the cursor table, and
// one UpdateCursor pass over it (no device) with a set and a type taken from
// the input must neither read past a record nor divide by zero.
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/cursor.h"
#include "app/cursor_table.h"
#include "platform/log.h"
#include "platform/shell_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varune::app;
  LogEnabled = 0;
  CursorEnvironment& env = GetCursorEnvironment();
  env.windowed = [] { return false; };
  env.mouse_in_window = [] { return true; };
  env.mouse = [](int* x, int* y) {
    *x = *y = 0;
    return true;
  };
  env.system_cursor = [](bool) {};
  ReadCursorTable(data, size, &CursorTable());
  // The last bytes choose the set and the type (a negative or large set
  // too, as a stored CursorImage may be).
  std::int32_t pick[2] = {0, 4};
  if (size >= 8) std::memcpy(pick, data + size - 8, 8);
  CursorImage = pick[0];
  GetCursorState() = CursorState{};
  SetCursorType(pick[1]);
  UpdateCursor(0.25);
  UpdateCursor(1e9);
  const int set = CursorSetIndex();
  if (!CursorTable().empty() && (set < 0 || set >= static_cast<int>(CursorTable().size()))) __builtin_trap();
  for (int column = 0; column < 16; ++column) {
    const int frame = CursorFrameAt(set, column, 12345.678);
    if (frame < 0 || (set >= 0 && frame > 0 && frame >= CursorTable()[static_cast<std::size_t>(set)].animation[column].frames)) {
      __builtin_trap();
    }
  }
  DrawSoftwareCursor();
  ReleaseCursor();
  CursorTable().clear();
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  varune::app::CursorRecord r;
  std::memset(&r, 0, sizeof r);
  std::strcpy(r.name, "set");
  std::strcpy(r.file, "cursor");
  r.width = r.height = 32;
  r.animation[0] = {3, 100};
  r.animation[1] = {2, 0};
  std::vector<std::uint8_t> one(sizeof r);
  std::memcpy(one.data(), &r, sizeof r);
  seeds.push_back(one);
  std::memset(r.file, '*', sizeof r.file);  // no NUL in the field
  std::memset(r.name, 'n', sizeof r.name);
  std::vector<std::uint8_t> two = one;
  two.resize(2 * sizeof r);
  std::memcpy(two.data() + sizeof r, &r, sizeof r);
  seeds.push_back(two);
  seeds.push_back({});
  return seeds;
}
