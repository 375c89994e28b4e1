/*
 * Reads the cursor records into one shared vector and turns set numbers into usable indexes.
 * LoadCursorTable fills the vector and settles the current and start-up sets; the index functions
 * clamp on every call, so they follow later changes.
 */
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
int StartupCursorSet = 2;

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
  ReadCursorTable(block.data(), block.size(), &table);
  const std::size_t count = table.size();
  // With 3 records a CursorImage of 5 becomes 2. The signed 64-bit comparison keeps a stored -1
  // negative, and ClampedSet later turns it into 0.
  if (CursorImage >= static_cast<std::int64_t>(count)) CursorImage = static_cast<int>(count) - 1;
  CurrentCursorSet = CursorImage;
  StartupCursorSet = CursorImage;
}

void ReadCursorTable(const void* data, std::size_t size, std::vector<CursorRecord>* table) {
  const std::size_t count = data ? size / sizeof(CursorRecord) : 0;
  table->resize(count);
  if (count) std::memcpy(table->data(), data, count * sizeof(CursorRecord));
}

namespace {

int ClampedSet(int set) {
  const int count = static_cast<int>(CursorTable().size());
  // std::clamp needs its lower bound not above the upper one, which an empty table would break.
  if (count == 0) return -1;
  return std::clamp(set, 0, count - 1);
}

}  // namespace

int CursorSetIndex() { return ClampedSet(CurrentCursorSet); }

int StartupCursorSetIndex() { return ClampedSet(StartupCursorSet); }

}  // namespace varune::app
