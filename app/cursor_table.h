#pragma once
// The cursor sets read from "mainCursor.dat": 360-byte records, one per set.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace varune::app {

struct CursorRecord {
  char name[64];        // shown by the settings page (CP932, NUL-terminated)
  char file[32];        // the sheet (file id 18); "*..." means the system cursor
  std::int32_t width;   // cell size
  std::int32_t height;
  struct {
    std::int32_t x, y;
  } hot_spot[16];       // per cursor type, in the cell
  struct {
    std::int32_t frames;
    std::uint32_t interval_ms;
  } animation[16];      // per cursor type
};
static_assert(sizeof(CursorRecord) == 360);

// The table and the set in use (the cursor applies "CursorImage" to it
// every frame).
std::vector<CursorRecord>& CursorTable();
extern int CurrentCursorSet;
// The set in effect at start-up: the other-settings page's default.
extern int StartupCursorSet;

// Step 12: loads "data\mainCursor.dat"; with a file, the table holds
// size / 360 records and CursorImage is brought below the count (a file
// shorter than one record makes it -1); the current set becomes
// CursorImage, and so does the start-up set. A missing file leaves the
// table empty and CursorImage as it was.
void LoadCursorTable();
// The records of a file's bytes (size / 360 of them; the rest is ignored).
void ReadCursorTable(const void* data, std::size_t size, std::vector<CursorRecord>* table);
// The set to use as an index into the table: CurrentCursorSet clamped into
// [0, count - 1] (a -1 left by a short file, or stored, must not index the
// table); -1 while the table is empty.
int CursorSetIndex();
// StartupCursorSet clamped the same way.
int StartupCursorSetIndex();

}  // namespace varune::app
