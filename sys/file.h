#pragma once
// Files and folders. Game paths are wide, with '\' or '/' separators; at the
// OS boundary they become UTF-8 with '/', and each component that does not
// exist as spelled is looked up case-insensitively (ASCII and full-width
// letters), as Windows would.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sys/error.h"

namespace sys {

// Native (UTF-8) spelling of a path, resolved case-insensitively against what
// exists. Components that exist nowhere are kept as spelled.
std::string NativePath(std::wstring_view path);
// Wide path from a native one.
std::wstring WidePath(std::string_view native);

enum class FileMode {
  Read,          // existing file, read only
  ReadWrite,     // existing file
  OpenAlways,    // read/write, created when missing
  CreateAlways,  // read/write, created or truncated
  CreateNew,     // read/write, fails when the file exists
  CreateAlwaysNoFollow,  // as CreateAlways, refusing a symbolic link in its place
};

// A file handle. Failures set the thread's last error (sys::GetLastError)
// and leave the system's own reason in errno.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool Open(std::wstring_view path, FileMode mode);
  bool OpenNative(const std::string& native, FileMode mode);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  // Reads up to n bytes; *done receives the count (0 at the end of the file).
  bool Read(void* buf, std::size_t n, std::size_t* done);
  // Writes all n bytes, looping on partial writes; a shortfall is a failure.
  bool Write(const void* buf, std::size_t n, std::size_t* done = nullptr);
  // whence: 0 begin, 1 current, 2 end.
  bool Seek(std::int64_t offset, int whence, std::int64_t* position = nullptr);
  std::int64_t Size() const;  // -1 on failure
  bool Sync();
  // Last-write time as a Windows FILETIME value (100 ns since 1601).
  std::uint64_t LastWriteTime() const;

 private:
  int fd_ = -1;
};

bool FileExists(std::wstring_view path);
bool DirectoryExists(std::wstring_view path);
// Creates the folder and its parents (mode 0700 for new folders when
// private). On failure errno holds the reason.
bool CreateDirectories(std::wstring_view path, bool private_mode = false);
// Renames, replacing the target; syncs the target's folder.
bool MoveFileReplace(std::wstring_view from, std::wstring_view to);
bool DeleteFile(std::wstring_view path);
// Size and last-write time (FILETIME) of a file; false when it does not exist.
bool GetFileInfo(std::wstring_view path, std::uint64_t* size, std::uint64_t* write_time);
// Sets a file's last-write time (FILETIME); false (with the last error) when
// it cannot.
bool SetFileWriteTime(std::wstring_view path, std::uint64_t write_time);

// What a directory search reports about one file or folder.
constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
struct FileStatus {
  std::uint64_t size = 0;
  std::uint32_t attributes = 0;
  std::uint64_t creation_time = 0;     // FILETIME (birth time where known)
  std::uint64_t last_access_time = 0;  // FILETIME
  std::uint64_t last_write_time = 0;   // FILETIME
};
// False (with the last error) when nothing of that name exists.
bool GetFileStatus(std::wstring_view path, FileStatus* status);

// Flushes the folder that holds `path` to disk (after a file was made,
// renamed or removed in it).
bool SyncFolderOf(std::wstring_view path);

// Test seams for the calling thread. The next File::Write calls let
// `budget` bytes through in all; the call that would go past writes what
// still fits and then fails with `err` (an errno value, ENOSPC for a full
// disk), as a filling disk does. The fault then clears itself; a negative
// budget clears it at once.
void InjectWriteFault(std::int64_t budget, int err);
// The same for File::Read; an `err` of 0 ends the read early, as if the
// file had ended there.
void InjectReadFault(std::int64_t budget, int err);

struct DirEntry {
  std::wstring name;
  bool is_directory = false;
  std::uint64_t size = 0;
  std::uint64_t write_time = 0;  // FILETIME
};
// Lists a folder sorted case-insensitively; empty when it does not exist.
std::vector<DirEntry> ListDirectory(std::wstring_view path);

// Case-insensitive comparison of wide names (ASCII and full-width letters).
int CompareNoCase(std::wstring_view a, std::wstring_view b);

// The full path of the running executable (/proc/self/exe); empty when it
// cannot be read.
std::wstring ExecutablePath();

// Folders. Each can be overridden by an environment variable.
// VARUNE_PROGRAM_DIR: the folder of the executable.
std::wstring ProgramFolder();
// VARUNE_USER_DIR: stands in for the user's documents folder
// ($XDG_DATA_HOME, default ~/.local/share).
std::wstring DocumentsFolder();
// VARUNE_CONFIG_DIR: the settings root ($XDG_CONFIG_HOME, default ~/.config).
std::wstring ConfigFolder();
// A private 0700 folder for temporary files ($XDG_RUNTIME_DIR or the cache
// folder), created on first use.
std::wstring TempFolder();
// A private folder under the cache folder (VARUNE_CACHE_DIR, else
// $XDG_CACHE_HOME, default ~/.cache): each component of `relative`
// ('/'-separated) is made 0700 when missing, and must be a real folder (no
// symbolic link) that we own and nobody else can enter. Empty on refusal.
std::wstring PrivateCacheFolder(std::string_view relative);

// Reads an environment variable (empty when unset).
std::string GetEnv(const char* name);

}  // namespace sys
