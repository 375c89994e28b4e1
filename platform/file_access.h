#pragma once
// Reading and writing whole files. Reading goes through one lookup that
// tries the disk first and the mounted archives second, so a loose file
// beside the program replaces the archived one of the same name. Loaded
// files are LocalAlloc blocks with four zero bytes after the data, freed by
// the caller with sys::LocalFree. Saves write a temporary file in the
// target's folder and move it over the target only when the writer
// succeeded, so a failed save leaves the old file in place.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/archive.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/local_alloc.h"

// CreateFile's access, share and disposition values and the flags used here.
constexpr sys::DWORD GENERIC_READ = 0x80000000u;
constexpr sys::DWORD GENERIC_WRITE = 0x40000000u;
constexpr sys::DWORD FILE_SHARE_READ = 0x1;
constexpr sys::DWORD FILE_SHARE_WRITE = 0x2;
constexpr sys::DWORD CREATE_NEW = 1;
constexpr sys::DWORD CREATE_ALWAYS = 2;
constexpr sys::DWORD OPEN_EXISTING = 3;
constexpr sys::DWORD OPEN_ALWAYS = 4;
constexpr sys::DWORD TRUNCATE_EXISTING = 5;
constexpr sys::DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;

// Largest file LoadFileW hands out: the block (data and four zero bytes)
// must fit a 32-bit size.
constexpr std::uint32_t kMaxLoadSize = 0xFFFFFFFFu - 4;

// A file handle and the last error of its calls (0 after a success).
class _CFile {
 public:
  _CFile() = default;
  ~_CFile() { close(); }
  _CFile(const _CFile&) = delete;
  _CFile& operator=(const _CFile&) = delete;

  // Closes a handle that is still open, then opens. When writing fails
  // because the folder is missing, the folders are made and the open is
  // tried once more. 1 or 0.
  int open(const wchar_t* path, sys::DWORD access, sys::DWORD share, sys::DWORD disposition,
           sys::DWORD flags);
  // Moves to `offset` from the beginning; the 32-bit form sign-extends the
  // low part unless a high part is given.
  int seek(std::int64_t offset);
  int seek(std::int32_t low, const std::int32_t* high);
  // Reads up to n bytes; *done receives the count read.
  int read(void* buffer, std::uint32_t n, std::uint32_t* done);
  // Writes n bytes, going on after partial writes; *done receives the count
  // written. Any shortfall is a failure (ERROR_DISK_FULL for a full disk).
  int write(const void* buffer, std::uint32_t n, std::uint32_t* done);
  // Flushes the file's data to disk.
  int flush();
  // Closes (flushing to disk first when asked); 0 when nothing was open or
  // the flush failed.
  int close(bool flush_first = false);

  bool is_open() const { return file_.IsOpen(); }
  sys::DWORD error() const { return error_; }
  void set_error(sys::DWORD error) { error_ = error; }
  std::int64_t size() const { return file_.Size(); }

 private:
  int fail();

  sys::File file_;
  sys::DWORD error_ = 0;
};

// Writes a file's contents into the open file; non-zero on success.
using FileWriter = std::function<int(_CFile&)>;

// The writer of one memory block. A null block succeeds without writing
// (an empty file); a write that falls short fails and logs
// "StandardWriter:_CFile::write: error. %lu".
struct StandardWriter {
  const void* data = nullptr;
  std::uint32_t size = 0;

  StandardWriter(const void* d, std::uint32_t n) : data(d), size(n) {}
  int operator()(_CFile& file) const;
};

// Looks a file up on disk (a relative name is taken from the program
// folder), then in the archives (a leading program folder is dropped
// there). Wildcards in the last component find the first match. The
// record (when given) receives what was found; *in_archive (when given)
// 0 for a disk file, 1 when the archives were searched. 1 found, 0 not.
// A relative name with a ".." component is refused.
int ResolveExistingPathW(const wchar_t* name, FileFindRecord* record = nullptr,
                         int* in_archive = nullptr);
// The same for a narrow (CP932) name; the found path comes back narrow.
struct FileFindRecordA {
  std::string path;
  std::uint64_t size = 0;
  std::uint32_t attributes = 0;
  std::uint64_t creation_time = 0;
  std::uint64_t last_access_time = 0;
  std::uint64_t last_write_time = 0;
};
int ResolveExistingPath(const char* name, FileFindRecordA* record = nullptr, int* in_archive = nullptr);

// The whole file, or its first `limit` bytes when limit is non-zero and
// smaller; null when it is missing (logged as "File not found."), larger
// than kMaxLoadSize, or cannot be read in full. *size (when given) gets the
// data size on success and is left alone when the file is missing.
void* LoadFileW(const wchar_t* name, std::uint32_t* size = nullptr, std::uint32_t limit = 0);
// The same for a narrow (CP932) name.
void* LoadFileA(const char* name, std::uint32_t* size = nullptr, std::uint32_t limit = 0);
// LoadFileA with no limit, as a {block, size} pair ({null, 0} on failure).
using FileBytes = std::pair<void*, std::uint32_t>;
FileBytes& LoadFileBytes(FileBytes* out, const char* name);
// LoadFileW as an owned block (empty on failure).
sys::LocalBlock LoadFileBlockW(const wchar_t* name, std::uint32_t limit = 0);

// Writes the target in place. `flush`: the data reaches the disk before
// the call returns. 1 or 0.
int SaveFileNoTmp(const wchar_t* path, const FileWriter& writer, bool flush = false);
// Writes a temporary file in the target's folder and moves it over the
// target when the writer succeeded; otherwise the target is untouched and
// the temporary file removed. Falls back to SaveFileNoTmp when no
// temporary file can be made there (a folder that does not exist yet).
int SaveFile(const wchar_t* path, const FileWriter& writer, bool flush = false);
// SaveFile with a StandardWriter over the block.
int SaveBufferFile(const wchar_t* path, const void* data, std::uint32_t size, bool flush = false);
// Compresses the block into a "ZF" blob (default level) and saves that.
int SaveZippedFile(const wchar_t* path, const void* data, std::uint32_t size, bool flush = false);

// Installs ResolveExistingPathW as the existence test of file-path
// fallback chains (disk, then archives).
void InstallFileExistsTest();
