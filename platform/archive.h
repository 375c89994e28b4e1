#pragma once
// PAK archives: every mounted archive's index is merged by a loader thread of
// its own into one program-wide tree of upper-case names, so that all
// archives together look like one read-only folder tree. When two archives
// hold the same path, the entry with the later last-write time is seen.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sys/local_alloc.h"

// Archive layout (little-endian). Header, 16 bytes.
constexpr std::size_t kArchiveHeaderSize = 16;
// Index block, 24 bytes at the header size.
constexpr std::size_t kArchiveIndexBlockSize = 24;
// One index entry, 52 bytes, then the name and a 0 byte.
constexpr std::size_t kArchiveEntrySize = 52;
constexpr std::uint32_t kArchiveDirectoryAttribute = 0x10;  // FILE_ATTRIBUTE_DIRECTORY
// Deepest folder nesting an index may have.
constexpr int kArchiveMaxDepth = 128;

// One index entry as stored.
struct ArchiveEntryRecord {
  std::uint64_t data_offset = 0;   // from the start of the data area
  std::uint64_t size = 0;          // file: size after inflating; folder: child count
  std::uint64_t stored_size = 0;   // file: size of the deflated data
  std::uint32_t attributes = 0;
  std::uint64_t creation_time = 0;     // FILETIME
  std::uint64_t last_access_time = 0;  // FILETIME
  std::uint64_t last_write_time = 0;   // FILETIME

  bool is_directory() const { return (attributes & kArchiveDirectoryAttribute) != 0; }
  // Reads the 52 bytes at p.
  static ArchiveEntryRecord Decode(const std::uint8_t* p);
  // Writes the 52 bytes at p.
  void Encode(std::uint8_t* p) const;
};

// Result of a file lookup, on disk or in the archives. For an archive entry
// the path is the entry's name (its last component, upper case). Archive
// searches keep their state here, so that a search can be continued.
struct FileFindRecord {
  std::wstring path;
  std::uint64_t size = 0;
  std::uint32_t attributes = 0;
  std::uint64_t creation_time = 0;
  std::uint64_t last_access_time = 0;
  std::uint64_t last_write_time = 0;

  // Archive search state: the folder searched (upper-case components joined
  // by '\'), the name pattern and the position in that folder.
  std::wstring search_folder;
  std::wstring search_pattern;
  std::size_t search_position = 0;
  bool search_open = false;
};

// A manual-reset event: set once by an archive's loader when its index is
// merged, or when the mount failed.
class ArchiveEvent {
 public:
  void Set();
  bool IsSet() const;
  // True when set within the time-out.
  bool Wait(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool set_ = false;
};

// Mounts every archive matching a wildcard path ("…/*.pak"), in name order
// (case-insensitive); stops at the first archive that fails. 1 or 0 (the
// result of the last archive tried; 0 when nothing matched).
int MountArchives(std::wstring_view wildcard_path);
// The same over a given list of archive files, in the order given.
int MountArchives(const std::vector<std::wstring>& archive_paths);

// Mounts one archive. With an event its index is merged in the background
// and the event set when done; without one the call waits for the merge. A
// failure sets the thread's last error (ERROR_BAD_FORMAT for a malformed
// archive) and the event, and returns 0.
int OpenArchive(std::wstring_view path, std::shared_ptr<ArchiveEvent> event = nullptr);

// The last archive that could not be read and why: a mount that was refused
// (the reason of its "OpenArchive" log line, or the system's text of the
// failure) or an entry whose data could not be read. Empty while none
// failed since the last ClearArchiveFailure.
struct ArchiveFailure {
  std::wstring archive;  // the path as mounted
  std::string reason;
};
ArchiveFailure LastArchiveFailure();
void ClearArchiveFailure();

// True when every loader started by MountArchives has set its event within
// the time-out (the launcher polls this with 0).
bool ArchiveLoadersDone(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

// Looks a name up in the archive tree: a pattern ('\'-separated, '*' and '?'
// allowed in its last component; a leading program folder is dropped) starts
// a search, null continues the search held in the record. 1 found, 0 not
// (ERROR_FILE_NOT_FOUND). Waits for loaders that are still merging.
int FindArchiveFile(FileFindRecord* record, const wchar_t* pattern);

// Reads an entry: with a null buffer only *size_out = its size; otherwise it
// inflates the first min(size, capacity) bytes into the buffer and stores
// that count. 0 with the last error set when the entry is missing or its
// data is damaged.
int ReadArchiveEntry(std::wstring_view name, void* buffer, std::uint32_t capacity,
                     std::uint32_t* size_out);

// Reads an entry's first min(size, limit) bytes (limit 0: all of it) into a
// block that grows as the data inflates, so that a stated size the stored
// data cannot fill is never allocated. Empty, with the last error set, when
// the entry is missing, a folder or damaged.
sys::LocalBlock LoadArchiveEntry(std::wstring_view name, std::uint32_t limit);

// '*' and '?' matching without regard to case.
bool MatchWildcard(std::wstring_view pattern, std::wstring_view name);

// Upper case as names are kept in the tree: a-z only; full-width and
// accented letters keep their case.
wchar_t ArchiveUpper(wchar_t c);

// Ends the archive set as at exit: waits for the loaders, empties the tree,
// closes every archive and drops the loader events.
void CloseArchives();
