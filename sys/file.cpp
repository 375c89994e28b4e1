/*
 * Offers Win32-style file access on top of POSIX calls: a File class that owns one descriptor,
 * operations on paths, and lookup of the program's folders. Wide paths go through NativePath,
 * which turns backslashes into slashes and matches existing names without regard to case, before
 * they reach a system call. Failed operations commonly return false and leave a Win32 code,
 * derived from errno, in the thread's last error. File times are passed as 100 ns counts since
 * 1601.
 */
#include "sys/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "sys/codepage.h"

namespace sys {

namespace {

// 134774 days lie between the two dates: 134774 * 86400 s * 10,000,000 ticks.
constexpr std::uint64_t kEpochDiff = 116444736000000000ull;  // 1601 → 1970 in 100 ns

// Times before 1970 are clamped to 1970, which avoids casting a negative number to unsigned.
// Fractions below 100 ns are cut off: 1 s and 250 ns add 10000002 ticks.
std::uint64_t to_filetime(const struct timespec& ts) {
  if (ts.tv_sec < 0) return kEpochDiff;
  return kEpochDiff + static_cast<std::uint64_t>(ts.tv_sec) * 10000000ull +
         static_cast<std::uint64_t>(ts.tv_nsec) / 100u;
}

// Folds just ASCII and full-width Latin letters, independent of the locale; accented or Greek
// letters keep their case and must match exactly.
wchar_t fold(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return c + (L'a' - L'A');
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;  // full-width letters
  return c;
}

// lstat doesn't follow links, so a symbolic link counts as existing even when its target is gone.
bool exists_native(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// Finds a directory entry of `dir` equal to `name` without regard to case.
bool find_no_case(const std::string& dir, const std::string& name, std::string* found) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  std::wstring wname = Utf8ToWide(name);
  std::vector<std::string> matches;
  while (struct dirent* e = ::readdir(d)) {
    if (CompareNoCase(Utf8ToWide(e->d_name), wname) == 0) matches.emplace_back(e->d_name);
  }
  ::closedir(d);
  if (matches.empty()) return false;
  // readdir returns entries in no fixed order; sorting makes the choice repeatable. With both
  // "Save.dat" and "save.dat" present, "SAVE.DAT" finds "Save.dat", as capitals sort first.
  std::sort(matches.begin(), matches.end());
  *found = matches.front();
  return true;
}

int open_flags(FileMode mode) {
  switch (mode) {
    case FileMode::Read: return O_RDONLY;
    case FileMode::ReadWrite: return O_RDWR;
    case FileMode::OpenAlways: return O_RDWR | O_CREAT;
    case FileMode::CreateAlways: return O_RDWR | O_CREAT | O_TRUNC;
    // O_EXCL makes an existing file an error, EEXIST, which callers see as ERROR_FILE_EXISTS.
    case FileMode::CreateNew: return O_RDWR | O_CREAT | O_EXCL;
    // O_NOFOLLOW covers only the last path component; links in the folders above it are still
    // followed.
    case FileMode::CreateAlwaysNoFollow: return O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW;
  }
  return O_RDONLY;
}

// A rename is durable only once the folder holding the name is flushed. This is best effort with
// no result; SyncFolderOf is the variant that reports failure. Examples: "a/b" syncs "a", "/b"
// syncs "/", and "b" syncs ".".
void sync_folder_of(const std::string& native) {
  auto slash = native.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// A simulated I/O failure: budget bytes still pass, then err is raised once. The instances are per
// thread, so arming one doesn't touch I/O on other threads.
struct Fault {
  bool armed = false;
  std::uint64_t budget = 0;
  int err = 0;
};
thread_local Fault t_write_fault;
thread_local Fault t_read_fault;

// How many of `want` bytes the next system call may move; 0 with the
// fault's error in *err when the fault fires now (and clears it).
std::size_t fault_allows(Fault& f, std::size_t want, int* err) {
  if (!f.armed || want == 0) return want;
  if (f.budget == 0) {
    *err = f.err;
    f.armed = false;
    return 0;
  }
  // Shortens the transfer so that it ends exactly at the budget. With budget 5 and a write of 8,
  // the first pass may move 5 bytes and the second fires, so File::Write fails with *done = 5.
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(want, f.budget));
  f.budget -= n;
  return n;
}

void arm(Fault& f, std::int64_t budget, int err) {
  // A negative budget disarms the fault; zero makes the next non-empty transfer fail at once.
  f.armed = budget >= 0;
  f.budget = budget >= 0 ? static_cast<std::uint64_t>(budget) : 0;
  f.err = err;
}

// The program's own variable wins and is taken as given, even if relative. The XDG variable counts
// only when absolute. The fallback is built under HOME, then the password database's home, then
// /tmp.
std::wstring folder_from_env(const char* var, const char* xdg, const char* fallback_under_home) {
  std::string v = GetEnv(var);
  if (!v.empty()) return WidePath(v);
  v = GetEnv(xdg);
  if (!v.empty() && v[0] == '/') return WidePath(v);
  std::string home = GetEnv("HOME");
  if (home.empty()) {
    if (const struct passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
  }
  if (home.empty()) home = "/tmp";
  return WidePath(home + "/" + fallback_under_home);
}

}  // namespace

// Orders by folded characters, and a name that is a prefix of the other comes first: "AB" sorts
// before "abc". ListDirectory and find_no_case share this rule.
int CompareNoCase(std::wstring_view a, std::wstring_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    wchar_t x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string GetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::wstring WidePath(std::string_view native) { return Utf8ToWide(native); }

// An exact match is returned at once, so correctly spelled paths skip the folder scans. Otherwise
// each component is matched against the disk. With a folder "data" on disk, "Data\New.txt" becomes
// "data/New.txt", so a file about to be created lands in the existing folder and keeps its
// requested spelling.
std::string NativePath(std::wstring_view path) {
  std::wstring w(path);
  std::replace(w.begin(), w.end(), L'\\', L'/');
  std::string spelled = WideToUtf8(w);
  if (spelled.empty() || exists_native(spelled)) return spelled;
  // Resolve component by component.
  std::string out;
  std::size_t pos = 0;
  if (spelled[0] == '/') {
    out = "/";
    pos = 1;
  }
  bool resolving = true;
  while (pos <= spelled.size()) {
    std::size_t next = spelled.find('/', pos);
    if (next == std::string::npos) next = spelled.size();
    std::string comp = spelled.substr(pos, next - pos);
    // Skipping empty components collapses doubled slashes and drops a trailing one.
    if (!comp.empty()) {
      std::string dir = out;
      std::string candidate = out.empty() || out.back() == '/' ? out + comp : out + "/" + comp;
      if (resolving && !exists_native(candidate) && comp != "." && comp != "..") {
        std::string found;
        std::string lookup_dir = dir.empty() ? "." : dir;
        if (find_no_case(lookup_dir, comp, &found)) {
          candidate = out.empty() || out.back() == '/' ? out + found : out + "/" + found;
        } else {
          // Nothing can exist below a missing component, so the rest is appended as written
          // without further scans.
          resolving = false;
        }
      }
      out = candidate;
    }
    if (next == spelled.size()) break;
    pos = next + 1;
  }
  return out;
}

File::~File() { Close(); }
// The source is reset to -1 so that just one object closes the descriptor.
File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the descriptor and then lose it.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool File::Open(std::wstring_view path, FileMode mode) { return OpenNative(NativePath(path), mode); }

// Any earlier file is closed first, so a failed open leaves the object closed and not on its old
// file. Success resets the last error to ERROR_SUCCESS.
bool File::OpenNative(const std::string& native, FileMode mode) {
  Close();
  if (native.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // O_CLOEXEC keeps programs started later from inheriting the descriptor. The 0644 mode matters
  // only when a file is created, and the umask narrows it.
  int fd = ::open(native.c_str(), open_flags(mode) | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  struct stat st;
  // POSIX lets a folder be opened for reading, so it is turned away here as access denied. errno
  // is set after close, which could change it.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    errno = EISDIR;
    return false;
  }
  fd_ = fd;
  SetLastError(ERROR_SUCCESS);
  return true;
}

void File::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Repeats short reads until n bytes have arrived or the file ends. End of file is success with
// *done below n, so callers must check the count. After a failure *done tells how many bytes were
// already placed in buf.
bool File::Read(void* buf, std::size_t n, std::size_t* done) {
  std::size_t total = 0;
  auto* p = static_cast<char*>(buf);
  while (total < n) {
    int fault = 0;
    std::size_t want = fault_allows(t_read_fault, n - total, &fault);
    if (want == 0) {
      // A fault armed with err 0 acts as end of file: a budget of 3 makes the file look 3 bytes
      // long to this read.
      if (fault == 0) break;
      errno = fault;
    }
    // An injected fault takes the same -1 path as a real error, so the handling below, including
    // the EINTR retry, applies to both.
    ssize_t r = want == 0 ? -1 : ::read(fd_, p + total, want);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (done) *done = total;
      SetLastError(errno == EBADF ? ERROR_INVALID_HANDLE : ERROR_READ_FAULT);
      return false;
    }
    if (r == 0) break;
    total += static_cast<std::size_t>(r);
  }
  if (done) *done = total;
  return true;
}

bool File::Write(const void* buf, std::size_t n, std::size_t* done) {
  std::size_t total = 0;
  auto* p = static_cast<const char*>(buf);
  while (total < n) {
    int fault = 0;
    std::size_t want = fault_allows(t_write_fault, n - total, &fault);
    // A write has no end-of-file case, so a fault armed with err 0 is given EIO.
    if (want == 0) errno = fault != 0 ? fault : EIO;
    ssize_t r = want == 0 ? -1 : ::write(fd_, p + total, want);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (done) *done = total;
      SetLastError(ErrorFromErrno(errno));
      return false;
    }
    // A write that moves nothing would repeat this loop forever, so it is reported as a full disk.
    if (r == 0) {
      if (done) *done = total;
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    total += static_cast<std::size_t>(r);
  }
  if (done) *done = total;
  return true;
}

bool File::Seek(std::int64_t offset, int whence, std::int64_t* position) {
  // 0 is from the start, 1 from the current position, and any other value from the end.
  int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), w);
  if (r < 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  if (position) *position = r;
  return true;
}

// Returns -1 when no file is open or fstat fails, keeping that apart from an empty file's 0. The
// last error is not set.
std::int64_t File::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool File::Sync() {
  if (::fsync(fd_) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  return true;
}

std::uint64_t File::LastWriteTime() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return to_filetime(st.st_mtim);
}

// stat follows links, so a link to a regular file counts, while folders and devices do not.
bool FileExists(std::wstring_view path) {
  struct stat st;
  return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::wstring_view path) {
  struct stat st;
  return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates each prefix in turn: "a/b/c" checks "a", "a/b" and "a/b/c". private_mode affects only
// folders made here; existing ones keep their permissions. Folders already created remain if a
// later step fails.
bool CreateDirectories(std::wstring_view path, bool private_mode) {
  std::string native = NativePath(path);
  if (native.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  // Starting after a leading slash keeps the first prefix from being empty.
  std::size_t pos = native[0] == '/' ? 1 : 0;
  while (true) {
    std::size_t next = native.find('/', pos);
    std::string part = native.substr(0, next);
    struct stat st;
    if (::stat(part.c_str(), &st) != 0) {
      // EEXIST is accepted because another process may create the folder between stat and mkdir.
      if (::mkdir(part.c_str(), private_mode ? 0700 : 0755) != 0 && errno != EEXIST) {
        SetLastError(ErrorFromErrno(errno));
        return false;
      }
    } else if (!S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      errno = ENOTDIR;
      return false;
    }
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  return true;
}

// rename replaces an existing target in one step, so others see either the old or the new file. It
// can't cross file systems. The folder is synced afterwards, but a failed sync doesn't change the
// result.
bool MoveFileReplace(std::wstring_view from, std::wstring_view to) {
  std::string dst = NativePath(to);
  if (::rename(NativePath(from).c_str(), dst.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  sync_folder_of(dst);
  return true;
}

bool DeleteFile(std::wstring_view path) {
  if (::unlink(NativePath(path).c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  return true;
}

bool SetFileWriteTime(std::wstring_view path, std::uint64_t write_time) {
  // Times before 1970 become 1970, avoiding unsigned wrap-around.
  const std::uint64_t since = write_time > kEpochDiff ? write_time - kEpochDiff : 0;
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time untouched.
  times[0].tv_nsec = UTIME_OMIT;
  // A remainder of 100 ns ticks becomes nanoseconds: since = 15000000 gives 1 s and 500000000 ns.
  times[1].tv_sec = static_cast<time_t>(since / 10000000ull);
  times[1].tv_nsec = static_cast<long>(since % 10000000ull) * 100;
  if (::utimensat(AT_FDCWD, NativePath(path).c_str(), times, 0) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  return true;
}

bool GetFileInfo(std::wstring_view path, std::uint64_t* size, std::uint64_t* write_time) {
  struct stat st;
  if (::stat(NativePath(path).c_str(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  if (size) *size = static_cast<std::uint64_t>(st.st_size);
  if (write_time) *write_time = to_filetime(st.st_mtim);
  return true;
}

bool GetFileStatus(std::wstring_view path, FileStatus* status) {
  std::string native = NativePath(path);
  struct statx sx;
  // statx is used because plain stat has no creation time.
  if (::statx(AT_FDCWD, native.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  auto filetime = [](const struct statx_timestamp& t) {
    struct timespec ts;
    ts.tv_sec = t.tv_sec;
    ts.tv_nsec = t.tv_nsec;
    return to_filetime(ts);
  };
  if (status) {
    FileStatus s;
    s.size = sx.stx_size;
    if (S_ISDIR(sx.stx_mode)) {
      s.attributes = FILE_ATTRIBUTE_DIRECTORY;
      s.size = 0;
    } else {
      s.attributes = FILE_ATTRIBUTE_ARCHIVE;
    }
    // Looks only at the owner's write bit, which doesn't tell whether the current user may write.
    if ((sx.stx_mode & S_IWUSR) == 0) s.attributes |= FILE_ATTRIBUTE_READONLY;
    s.last_write_time = filetime(sx.stx_mtime);
    s.last_access_time = filetime(sx.stx_atime);
    // File systems that store no creation time leave the mask bit clear; the last write time
    // stands in.
    s.creation_time = (sx.stx_mask & STATX_BTIME) ? filetime(sx.stx_btime) : s.last_write_time;
    *status = s;
  }
  return true;
}

bool SyncFolderOf(std::wstring_view path) {
  std::string native = NativePath(path);
  auto slash = native.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  bool ok = ::fsync(fd) == 0;
  // The error is recorded before close, which could overwrite errno.
  if (!ok) SetLastError(ErrorFromErrno(errno));
  ::close(fd);
  return ok;
}

void InjectWriteFault(std::int64_t budget, int err) { arm(t_write_fault, budget, err); }
void InjectReadFault(std::int64_t budget, int err) { arm(t_read_fault, budget, err); }

// A folder that can't be opened gives the same empty list as one without entries. Links are
// followed, so an entry describes the target, and a dangling link is left out.
std::vector<DirEntry> ListDirectory(std::wstring_view path) {
  std::vector<DirEntry> out;
  std::string native = NativePath(path);
  DIR* d = ::opendir(native.empty() ? "." : native.c_str());
  if (!d) return out;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    std::string full = (native.empty() ? std::string(".") : native) + "/" + e->d_name;
    struct stat st;
    if (::stat(full.c_str(), &st) != 0) continue;
    DirEntry entry;
    entry.name = Utf8ToWide(e->d_name);
    entry.is_directory = S_ISDIR(st.st_mode);
    entry.size = static_cast<std::uint64_t>(st.st_size);
    entry.write_time = to_filetime(st.st_mtim);
    out.push_back(std::move(entry));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
    int c = CompareNoCase(a.name, b.name);
    // Names that differ only in case compare equal above, so the exact comparison fixes their
    // order, for example "A.txt" before "a.txt".
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return out;
}

std::wstring ExecutablePath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  // readlink writes no terminating zero, so the length must come from n.
  return WidePath(std::string_view(buf, static_cast<std::size_t>(n)));
}

std::wstring ProgramFolder() {
  std::string v = GetEnv("VARUNE_PROGRAM_DIR");
  if (!v.empty()) return WidePath(v);
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return L".";
  std::string exe(buf, static_cast<std::size_t>(n));
  auto slash = exe.find_last_of('/');
  // For a program directly under the root, substr(0, 0) would be empty, hence the explicit "/".
  return WidePath(slash == 0 ? "/" : exe.substr(0, slash));
}

std::wstring DocumentsFolder() { return folder_from_env("VARUNE_USER_DIR", "XDG_DATA_HOME", ".local/share"); }

std::wstring ConfigFolder() { return folder_from_env("VARUNE_CONFIG_DIR", "XDG_CONFIG_HOME", ".config"); }

// The first folder found is kept for the life of the process, so later environment changes have no
// effect. The lock is held throughout, so concurrent first calls agree on one folder. A failure
// isn't cached, and the next call tries again.
std::wstring TempFolder() {
  static std::mutex m;
  static std::wstring cached;
  std::lock_guard<std::mutex> lock(m);
  if (!cached.empty()) return cached;
  std::string base = GetEnv("XDG_RUNTIME_DIR");
  struct stat st;
  if (base.empty() || ::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    const std::wstring cache = folder_from_env("VARUNE_CACHE_DIR", "XDG_CACHE_HOME", ".cache");
    CreateDirectories(cache, true);
    base = WideToUtf8(cache);
  }
  std::string dir = base + "/varune";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return L"";
  // Refuse a folder we do not own or that others can write (or a symlink).
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 0077) != 0) {
    char tmpl[] = "/tmp/varune-XXXXXX";
    // mkdtemp makes a new folder with a unique name and mode 0700, so this path depends on the
    // cache above to give every caller the same one.
    const char* made = ::mkdtemp(tmpl);
    if (!made) return L"";
    dir = made;
  }
  cached = WidePath(dir);
  return cached;
}

// Walks relative one component at a time below the cache folder, creating what is missing and
// checking each level before going deeper. An empty relative yields the cache folder itself.
std::wstring PrivateCacheFolder(std::string_view relative) {
  const std::wstring cache = folder_from_env("VARUNE_CACHE_DIR", "XDG_CACHE_HOME", ".cache");
  if (!CreateDirectories(cache, true)) return L"";
  std::string dir = WideToUtf8(cache);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::size_t pos = 0;
  while (pos <= relative.size()) {
    // Without a further slash, find returns npos; min limits it to the end, so pos then passes the
    // size and the loop stops.
    const std::size_t next = std::min(relative.find('/', pos), relative.size());
    const std::string_view part = relative.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty()) continue;
    // Refusing ".." keeps the result below the cache folder.
    if (part == "." || part == "..") return L"";
    dir += '/';
    dir += part;
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return L"";
    // O_NOFOLLOW: a symbolic link in its place is refused, not followed.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return L"";
    struct stat st;
    // Owner and mode are read through the descriptor, so the checks and fchmod act on the same
    // folder even if its name is replaced meanwhile.
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
    // Group or other permissions are removed in place, where TempFolder would move to a new
    // folder.
    if (ok && (st.st_mode & 0077) != 0) ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    if (!ok) return L"";
  }
  return WidePath(dir);
}

}  // namespace sys
