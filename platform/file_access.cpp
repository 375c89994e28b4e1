/*
 * Finds, loads and saves whole files. Loads lead to LoadFileW, which asks ResolveExistingPathW
 * where the name lives and then reads the disk file through _CFile or has the archive entry
 * inflated. Saves lead to SaveFile, which claims a temporary name, runs the writer on it, closes
 * it and only then renames it over the target, with SaveFileNoTmp as the fallback. Errors travel
 * in the sys last-error value, which _CFile copies into its own field, so no other sys call may
 * come between a failing step and fail().
 */
#include "platform/file_access.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/zf.h"
#include "sys/codepage.h"

namespace {

constexpr const wchar_t* kTempPrefix = L"vrn";

bool is_separator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Only a leading separator makes a name absolute; an empty name and one like "c:x" count as
// relative.
bool is_relative(std::wstring_view name) { return name.empty() || !is_separator(name.front()); }

bool path_has_wildcard(std::wstring_view s) { return s.find_first_of(L"*?") != std::wstring_view::npos; }

// True when some component of the name is "..".
bool climbs_out(std::wstring_view name) {
  // The loop runs one step past the end so that the last component is closed like the others. In
  // "a\..\b" the second component spans 2 to 4, has length 2 and is caught, while "..." has length
  // 3 and passes.
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !is_separator(name[i])) continue;
    if (i - start == 2 && name[start] == L'.' && name[start + 1] == L'.') return true;
    start = i + 1;
  }
  return false;
}

// Everything before the last separator ("" when there is none).
std::wstring folder_part(std::wstring_view path) {
  std::size_t sep = path.find_last_of(L"/\\");
  return sep == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, sep));
}

std::wstring join(std::wstring folder, std::wstring_view name) {
  if (folder.empty()) return std::wstring(name);
  if (!is_separator(folder.back())) folder.push_back(L'/');
  folder.append(name);
  return folder;
}

void fill_record(FileFindRecord* record, std::wstring path, const sys::FileStatus& status) {
  if (!record) return;
  record->path = std::move(path);
  record->size = status.size;
  record->attributes = status.attributes;
  record->creation_time = status.creation_time;
  record->last_access_time = status.last_access_time;
  record->last_write_time = status.last_write_time;
  record->search_open = false;
}

// FindFirstFile on disk: the candidate itself, or the first match of a
// wildcard in its last component (names without a '.' match as if they
// ended in one, so "*.*" matches every name).
bool find_on_disk(const std::wstring& candidate, FileFindRecord* record) {
  std::size_t sep = candidate.find_last_of(L"/\\");
  std::wstring_view last = sep == std::wstring::npos ? std::wstring_view(candidate)
                                                     : std::wstring_view(candidate).substr(sep + 1);
  sys::FileStatus status;
  if (!path_has_wildcard(last)) {
    if (!sys::GetFileStatus(candidate, &status)) return false;
    fill_record(record, candidate, status);
    return true;
  }
  std::wstring folder = sep == std::wstring::npos ? std::wstring(L".") : candidate.substr(0, sep);
  if (folder.empty()) folder = L"/";
  for (const sys::DirEntry& entry : sys::ListDirectory(folder)) {
    bool match = MatchWildcard(last, entry.name) ||
                 (entry.name.find(L'.') == std::wstring::npos && MatchWildcard(last, entry.name + L"."));
    if (!match) continue;
    std::wstring found = join(candidate.substr(0, sep), entry.name);
    // A match whose status cannot be read, perhaps because it was deleted since the listing, gives
    // way to the next one.
    if (!sys::GetFileStatus(found, &status)) continue;
    fill_record(record, std::move(found), status);
    return true;
  }
  return false;
}

// The name as the archive tree knows it: a relative name, or an absolute
// one inside the program folder without that folder; '\' separators. False
// for an absolute name elsewhere, which no archive holds.
bool archive_name(std::wstring_view name, std::wstring* out) {
  std::wstring_view rest = name;
  if (!is_relative(name)) {
    // Trailing separators go first, so that name[program.size()] must be the separator after the
    // folder. With "/opt/game", the name "/opt/game/data/a.dat" gives "data\a.dat", while
    // "/opt/gamedata/a" fails because character 9 is 'd'.
    std::wstring program = sys::ProgramFolder();
    while (!program.empty() && is_separator(program.back())) program.pop_back();
    if (name.size() <= program.size() || !is_separator(name[program.size()])) return false;
    for (std::size_t i = 0; i < program.size(); ++i) {
      wchar_t a = name[i], b = program[i];
      if (is_separator(a) ? !is_separator(b) : ArchiveUpper(a) != ArchiveUpper(b)) return false;
    }
    rest = name.substr(program.size() + 1);
  }
  out->assign(rest);
  for (wchar_t& c : *out)
    if (c == L'/') c = L'\\';
  return true;
}

// A failed step of a save in one line: the step, its code, the target and
// the temporary file.
void log_save_step(const wchar_t* step, const wchar_t* code, const wchar_t* path, const std::wstring& temp) {
  LogPrintfW(L"SaveFile:%ls: error. %ls \"%ls\" + \"%ls\"", step, code, path, temp.c_str());
}
std::wstring error_code(std::uint32_t error) { return std::to_wstring(error); }

// GetTempFileName in the folder: makes a new empty file "<prefix>XXXX.tmp"
// with a name nobody holds yet. Empty when the folder cannot take one.
std::wstring make_temp_file(const std::wstring& folder) {
  // Stepped atomically, so two threads saving at once draw different numbers. The clock sets the
  // first value, so separate runs tend to start at different names.
  static std::atomic<unsigned> counter{static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() & 0xFFFF)};
  for (int attempt = 0; attempt < 0x10000; ++attempt) {
    unsigned unique = (counter.fetch_add(1) & 0xFFFF);
    if (unique == 0) continue;
    wchar_t name[32];
    std::swprintf(name, 32, L"%ls%X.tmp", kTempPrefix, unique);
    std::wstring path = join(folder.empty() ? std::wstring(L".") : folder, name);
    sys::File file;
    // CreateNew fails on an existing file, so success also claims the name against other
    // processes; a separate test beforehand would leave a gap.
    if (file.Open(path, sys::FileMode::CreateNew)) return path;
    // Only a taken name is worth another try; any other error, such as a missing folder, would
    // just repeat up to 65535 times.
    if (sys::GetLastError() != sys::ERROR_FILE_EXISTS) return {};
  }
  sys::SetLastError(sys::ERROR_FILE_EXISTS);
  return {};
}

// Folds the writer's result to 1 or 0 and turns an exception into 0, so that the save functions
// still reach their close and clean-up steps.
int call_writer(const FileWriter& writer, _CFile& file) {
  if (!writer) return 0;
  try {
    return writer(file) != 0 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// _CFile

int _CFile::fail() {
  // A last error of zero is replaced, which keeps error() non-zero after every failure.
  error_ = sys::GetLastError();
  if (error_ == 0) error_ = sys::ERROR_INVALID_FUNCTION;
  return 0;
}

// share and flags are accepted but not used. The access bits choose the mode only when no case
// below sets one, as for OPEN_EXISTING; otherwise the disposition decides.
int _CFile::open(const wchar_t* path, sys::DWORD access, sys::DWORD /*share*/, sys::DWORD disposition,
                 sys::DWORD /*flags*/) {
  close();
  if (!path || !*path) {
    sys::SetLastError(sys::ERROR_PATH_NOT_FOUND);
    return fail();
  }
  const bool writing = (access & GENERIC_WRITE) != 0;
  sys::FileMode mode = writing ? sys::FileMode::ReadWrite : sys::FileMode::Read;
  switch (disposition) {
    case CREATE_NEW: mode = sys::FileMode::CreateNew; break;
    case CREATE_ALWAYS: mode = sys::FileMode::CreateAlways; break;
    case OPEN_ALWAYS: mode = sys::FileMode::OpenAlways; break;
    // CreateAlways would make a missing file, so existence is checked first to let this case fail.
    case TRUNCATE_EXISTING:
      if (!sys::FileExists(path)) {
        sys::SetLastError(sys::ERROR_FILE_NOT_FOUND);
        return fail();
      }
      mode = sys::FileMode::CreateAlways;
      break;
    default: break;
  }
  if (file_.Open(path, mode)) {
    error_ = 0;
    return 1;
  }
  sys::DWORD error = sys::GetLastError();
  // A missing folder: Linux reports the file as missing where Windows
  // reports the path.
  std::wstring folder = folder_part(path);
  // Only an open for writing may create folders; a failed read leaves the disk as it was.
  if (writing && (error == sys::ERROR_PATH_NOT_FOUND || error == sys::ERROR_FILE_NOT_FOUND) &&
      !folder.empty() && !sys::DirectoryExists(folder)) {
    if (sys::CreateDirectories(folder) && file_.Open(path, mode)) {
      error_ = 0;
      return 1;
    }
    // If the second attempt left no error behind, the first one is put back, so that fail()
    // reports the real cause.
    if (sys::GetLastError() == sys::ERROR_SUCCESS) sys::SetLastError(error);
  }
  return fail();
}

int _CFile::seek(std::int64_t offset) {
  if (!file_.Seek(offset, 0)) return fail();
  error_ = 0;
  return 1;
}

int _CFile::seek(std::int32_t low, const std::int32_t* high) {
  // The low part passes through uint32 so that its sign does not flood the high half. With low -1,
  // a high part of 0 gives 4294967295; without a high part the offset is -1.
  std::int64_t offset = high ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(*high)) << 32) |
                                                          static_cast<std::uint32_t>(low))
                             : static_cast<std::int64_t>(low);
  return seek(offset);
}

// A short count is not a failure here, so a caller that needs all n bytes must compare *done, as
// LoadFileW does. *done is set on failure too, to 0 for a closed file.
int _CFile::read(void* buffer, std::uint32_t n, std::uint32_t* done) {
  std::size_t got = 0;
  bool ok = file_.IsOpen() ? file_.Read(buffer, n, &got) : (sys::SetLastError(sys::ERROR_INVALID_HANDLE), false);
  if (done) *done = static_cast<std::uint32_t>(got);
  if (!ok) return fail();
  error_ = 0;
  return 1;
}

int _CFile::write(const void* buffer, std::uint32_t n, std::uint32_t* done) {
  std::size_t put = 0;
  bool ok = file_.IsOpen() ? file_.Write(buffer, n, &put) : (sys::SetLastError(sys::ERROR_INVALID_HANDLE), false);
  if (done) *done = static_cast<std::uint32_t>(put);
  // A write can succeed and still store fewer bytes. That case has no error of its own, so a full
  // disk is entered for fail() to pick up.
  if (!ok || put != n) {
    if (ok) sys::SetLastError(sys::ERROR_DISK_FULL);
    return fail();
  }
  error_ = 0;
  return 1;
}

int _CFile::flush() {
  if (!file_.IsOpen()) {
    sys::SetLastError(sys::ERROR_INVALID_HANDLE);
    return fail();
  }
  if (!file_.Sync()) return fail();
  return 1;
}

// The handle is closed even when the flush failed; only the result keeps the failure. With nothing
// open it just returns 0, which makes the destructor's call harmless after an explicit close.
int _CFile::close(bool flush_first) {
  if (!file_.IsOpen()) return 0;
  int ok = flush_first ? flush() : 1;
  file_.Close();
  return ok;
}

// ---------------------------------------------------------------------------
// Writers

int StandardWriter::operator()(_CFile& file) const {
  if (!data) return 1;
  std::uint32_t done = 0;
  if (file.write(data, size, &done) && done == size) return 1;
  if (file.error() == 0) file.set_error(sys::ERROR_DISK_FULL);
  LogPrintf("StandardWriter:_CFile::write: error. %lu", static_cast<unsigned long>(file.error()));
  return 0;
}

// ---------------------------------------------------------------------------
// Lookup

int ResolveExistingPathW(const wchar_t* name, FileFindRecord* record, int* in_archive) {
  if (!name || !*name) {
    sys::SetLastError(sys::ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring_view view(name);
  const bool relative = is_relative(view);
  // Checked before the join, because afterwards the name is absolute and its ".." would lead out
  // of the program folder. *in_archive is not written on this path.
  if (relative && climbs_out(view)) {
    LogPrintfW(L"%ls \"%ls\"", L"Warning: File path refused.", name);
    sys::SetLastError(sys::ERROR_INVALID_NAME);
    return 0;
  }
  std::wstring candidate = relative ? join(sys::ProgramFolder(), view) : std::wstring(view);
  if (find_on_disk(candidate, record)) {
    if (in_archive) *in_archive = 0;
    return 1;
  }
  // Set before the archive search, so 1 says only where the lookup ended; the return value tells
  // whether the file was found.
  if (in_archive) *in_archive = 1;
  std::wstring inside;
  if (!archive_name(view, &inside)) {
    sys::SetLastError(sys::ERROR_FILE_NOT_FOUND);
    return 0;
  }
  FileFindRecord local;
  return FindArchiveFile(record ? record : &local, inside.c_str());
}

int ResolveExistingPath(const char* name, FileFindRecordA* record, int* in_archive) {
  if (!name) return ResolveExistingPathW(nullptr, nullptr, in_archive);
  std::wstring wide = MultiByteToWideString(name, -1, sys::CP_THREAD_ACP);
  // The wide lookup fills a local record, so the caller's stays untouched on failure.
  FileFindRecord found;
  if (!ResolveExistingPathW(wide.c_str(), record ? &found : nullptr, in_archive)) return 0;
  if (record) {
    record->path = WideToMultiByteString(found.path.c_str(), static_cast<int>(found.path.size()),
                                         sys::CP_THREAD_ACP);
    record->size = found.size;
    record->attributes = found.attributes;
    record->creation_time = found.creation_time;
    record->last_access_time = found.last_access_time;
    record->last_write_time = found.last_write_time;
  }
  return 1;
}

void InstallFileExistsTest() {
  SetFileExistsTest([](const wchar_t* path) { return ResolveExistingPathW(path) != 0; });
}

// ---------------------------------------------------------------------------
// Loading

void* LoadFileW(const wchar_t* name, std::uint32_t* size, std::uint32_t limit) {
  FileFindRecord found;
  int in_archive = 0;
  if (!ResolveExistingPathW(name, &found, &in_archive)) {
    LogPrintfW(L"%ls \"%ls\"", L"File not found.", name ? name : L"(NULL)");
    return nullptr;
  }
  std::uint64_t wanted = found.size;
  // The limit comes before the size check, so a file above kMaxLoadSize can still be loaded in
  // part. For 10 bytes and a limit of 4, wanted is 4 and the block takes 8.
  if (limit != 0 && limit < wanted) wanted = limit;
  if (wanted > kMaxLoadSize) {
    LogPrintfW(L"LoadFileW: error. the file is too large (%llu bytes). \"%ls\"",
               static_cast<unsigned long long>(found.size), name);
    sys::SetLastError(sys::ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const std::uint32_t n = static_cast<std::uint32_t>(wanted);
  if (in_archive) {
    // The entry's stated size is not allocated up front: the block grows as
    // the data inflates.
    std::wstring inside;
    sys::LocalBlock block = archive_name(name, &inside) ? LoadArchiveEntry(inside, n) : sys::LocalBlock();
    // Written whether or not the entry could be loaded, so callers must test the pointer and not
    // the size.
    if (size) *size = n;
    return block.release();
  }
  auto* block = static_cast<std::uint8_t*>(sys::LocalAlloc(sys::LMEM_FIXED, std::size_t{n} + 4));
  if (!block) return nullptr;
  std::memset(block + n, 0, 4);

  std::uint32_t got = 0;
  bool ok = false;
  _CFile file;
  if (file.open(found.path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                sys::FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN)) {
    ok = file.read(block, n, &got) != 0;
    file.close();
    if (ok && got != n) {
      // The file shrank since it was looked up: the tail would be stale.
      LogPrintfW(L"LoadFileW: error. read %lu of %lu bytes. \"%ls\"", static_cast<unsigned long>(got),
                 static_cast<unsigned long>(n), name);
      sys::SetLastError(sys::ERROR_HANDLE_EOF);
      ok = false;
    }
  }
  if (size) *size = got;
  if (!ok) {
    sys::LocalFree(block);
    return nullptr;
  }
  return block;
}

void* LoadFileA(const char* name, std::uint32_t* size, std::uint32_t limit) {
  if (!name) return LoadFileW(nullptr, size, limit);
  std::wstring wide = MultiByteToWideString(name, -1, sys::CP_THREAD_ACP);
  return LoadFileW(wide.c_str(), size, limit);
}

// The size is forced to 0 beside a null block, because LoadFileA may have written one before
// failing. A block already held in *out is overwritten without being freed, so the caller must
// release it first.
FileBytes& LoadFileBytes(FileBytes* out, const char* name) {
  std::uint32_t size = 0;
  void* block = LoadFileA(name, &size, 0);
  *out = FileBytes(block, block ? size : 0);
  return *out;
}

sys::LocalBlock LoadFileBlockW(const wchar_t* name, std::uint32_t limit) {
  std::uint32_t size = 0;
  void* block = LoadFileW(name, &size, limit);
  return sys::LocalBlock::Adopt(block, size);
}

// ---------------------------------------------------------------------------
// Saving

int SaveFileNoTmp(const wchar_t* path, const FileWriter& writer, bool flush) {
  _CFile file;
  // CREATE_ALWAYS empties the target before the writer runs, so a failure after this has already
  // cost the old contents.
  if (!file.open(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS,
                 sys::FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN)) {
    LogPrintf("SaveFileNoTmp:_CFile::open: error. %lu", static_cast<unsigned long>(file.error()));
    return 0;
  }
  int ok = call_writer(writer, file);
  if (!file.close(flush)) ok = 0;
  // Flushing the file does not cover its directory entry, so the folder is synced afterwards;
  // otherwise a new file could vanish in a crash.
  if (ok && flush) sys::SyncFolderOf(path);
  if (!ok) LogPrintf("SaveFileNoTmp:writer: error. --");
  return ok;
}

namespace {

// A folder that is there but takes no temporary file: the target is written
// in place, which a crash can leave half written.
void log_in_place(const wchar_t* path) {
  LogPrintfW(L"SaveFile: warning. no temporary file beside the target; written in place, not atomically \"%ls\"",
             path);
}

}  // namespace

int SaveFile(const wchar_t* path, const FileWriter& writer, bool flush) {
  if (!writer || !path) return SaveFileNoTmp(path, writer, flush);
  const std::wstring folder = folder_part(path);
  // The temporary file lies in the target's own folder because a rename can replace a file in one
  // step only within one file system.
  std::wstring temp = make_temp_file(folder);
  if (temp.empty()) {
    // A missing folder is made by the in-place writer: no old target to lose.
    if (sys::DirectoryExists(folder.empty() ? std::wstring(L".") : folder)) log_in_place(path);
    return SaveFileNoTmp(path, writer, flush);
  }

  _CFile file;
  if (!file.open(temp.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS,
                 sys::FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN)) {
    log_save_step(L"_CFile::open", error_code(file.error()).c_str(), path, temp);
    // The writer has not run yet, so falling back does not call it a second time.
    sys::DeleteFile(temp);
    log_in_place(path);
    return SaveFileNoTmp(path, writer, flush);
  }
  int ok = call_writer(writer, file);
  // Closing, with its flush, comes before the rename; in the other order a crash could leave the
  // target's name on data not yet written.
  if (!file.close(flush)) ok = 0;
  if (ok) {
    // The rename also flushes the folder, so the new name is on disk.
    if (sys::MoveFileReplace(temp, path)) return 1;
    log_save_step(L"MoveFileEx", error_code(sys::GetLastError()).c_str(), path, temp);
  } else {
    log_save_step(L"writer", L"--", path, temp);
  }
  sys::DeleteFile(temp);
  return 0;
}

int SaveBufferFile(const wchar_t* path, const void* data, std::uint32_t size, bool flush) {
  // StandardWriter keeps the pointer and no copy, which is enough because SaveFile runs the writer
  // before it returns. Null data gives an empty file.
  return SaveFile(path, StandardWriter(data, size), flush);
}

int SaveZippedFile(const wchar_t* path, const void* data, std::uint32_t size, bool flush) {
  std::uint32_t blob_size = 0;
  sys::LocalBlock blob = ByteToZip(data, -1, size, &blob_size);
  if (!blob) {
    LogPrintf("SaveZippedFile:ByteToZip: error. --");
    return 0;
  }
  // The blob must outlive this call, since the writer borrows its memory. The length is blob_size,
  // the compressed one; a failed compression has returned before the target is touched.
  int ok = SaveFile(path, StandardWriter(blob.data(), blob_size), flush);
  if (!ok) LogPrintf("SaveZippedFile:SaveFile: error. --");
  return ok;
}
