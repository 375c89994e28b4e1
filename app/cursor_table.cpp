#include "app/cursor_table.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "platform/text.h"
#include "sys/codepage.h"

namespace varune::app {

int CurrentCursorSet = 2;

std::vector<CursorRecord>& CursorTable() {
  static std::vector<CursorRecord> table;
  return table;
}

void LoadCursorTable() {
  std::vector<CursorRecord>& table = CursorTable();
  const char* path = GetFilePath(CurrentDataPathTable, 5, "mainCursor.dat");
  if (!path) return;
  const std::wstring wide = MultiByteToWideString(path, -1, sys::CP_THREAD_ACP);
  sys::LocalBlock block = LoadFileBlockW(wide.c_str());
  if (!block.data()) return;
  const std::uint32_t count = static_cast<std::uint32_t>(block.size() / sizeof(CursorRecord));
  table.resize(count);
  if (count) std::memcpy(table.data(), block.data(), count * sizeof(CursorRecord));
  if (CursorImage >= static_cast<std::int64_t>(count)) CursorImage = static_cast<int>(count) - 1;
  CurrentCursorSet = CursorImage;
}

int CursorSetIndex() {
  const int count = static_cast<int>(CursorTable().size());
  if (count == 0) return -1;
  return std::clamp(CurrentCursorSet, 0, count - 1);
}

}  // namespace varune::app
