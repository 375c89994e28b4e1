/*
 * Decides which targets may be opened and starts other programs. OpenWithDesktop passes its target
 * through AllowedOpenTarget, then runs xdg-open by way of RealSpawn, which waits briefly for an
 * exit status. SpawnProgram starts a given path directly and hands back a process id, which the
 * caller polls with ProgramEnded or gives up with ReleaseProgram, so that the child is reaped. One
 * hook, guarded by a mutex, can replace both kinds of start.
 */
#include "sys/opener.h"

#include "sys/codepage.h"
#include "sys/file.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cerrno>
#include <mutex>
#include <thread>

extern char** environ;

namespace sys {

namespace {

struct SpawnHook {
  std::mutex lock;
  OpenerSpawn spawn;
};

// Built on first use, which C++ makes thread-safe; the mutex guards the later reads and writes of
// spawn.
SpawnHook& TheHook() {
  static SpawnHook hook;
  return hook;
}

bool HasControlCharacters(std::string_view s) {
  // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and taken for control characters.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Only s is folded to lower case, so prefix must be given in lower case. The folding is ASCII only
// and ignores the locale.
bool StartsWith(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as one.
  return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An existing regular file whose real path lies in the program's "doc"
// folder.
bool IsProgramDocument(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string folder = WideToUtf8(ProgramFolder());
  char real_doc[PATH_MAX], real_file[PATH_MAX];
  // Resolving both sides removes links and ".." parts, so a path is judged by where it really
  // leads.
  if (!::realpath((folder + "/doc").c_str(), real_doc) || !::realpath(path.c_str(), real_file)) return false;
  // The closing slash keeps a sibling such as "/x/docs/a" from matching "/x/doc".
  const std::string doc = std::string(real_doc) + "/";
  return std::string(real_file).rfind(doc, 0) == 0;
}

// How long a start waits for xdg-open to end (it takes under a second to
// find that it has no program for a target, also on a busy machine).
constexpr auto kHandOverWait = std::chrono::seconds(2);

// Starts the handler; its status in *status when it ended within the wait
// (0 when it still runs).
int RealSpawn(const std::vector<std::string>& args, int* status) {
  *status = 0;
  std::vector<char*> argv;
  // The pointers borrow the strings of args, which must stay unchanged until the spawn returns.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The child keeps only the standard descriptors and leaves our session.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  // Searches PATH for the program and returns the error number itself rather than setting errno.
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return rc;
  // Polls about every 10 ms until the deadline; the steady clock keeps changes of the system time
  // from stretching the wait.
  const auto end = std::chrono::steady_clock::now() + kHandOverWait;
  for (;;) {
    int st = 0;
    const pid_t got = ::waitpid(pid, &st, WNOHANG);
    // An exit code is passed on as it is, a death by signal as 128 plus its number: signal 9 gives
    // 137.
    if (got == pid) {
      *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return 0;
    }
    if (got < 0 && errno != EINTR) return 0;  // reaped already: nothing to tell
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Still running after the wait: a detached thread blocks until the child ends, so no zombie is
  // left. *status stays 0, which the caller takes as opened.
  std::thread([pid] {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

}  // namespace

std::string AllowedOpenTarget(std::string_view target) {
  if (target.empty() || target.front() == '-' || HasControlCharacters(target)) return {};
  // Length of the matched prefix, which also tells where the host begins; 0 when the target is no
  // web address.
  const std::size_t scheme = StartsWith(target, "https://") ? 8 : (StartsWith(target, "http://") ? 7 : 0);
  if (scheme != 0) {
    const std::string_view rest = target.substr(scheme);
    // The authority ends at the first slash, question mark or hash: "host/a?b" gives "host". An @
    // is therefore refused here but allowed later in the address.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty() || authority.find('@') != std::string_view::npos ||
        authority.find_first_of(" \\\"'<>") != std::string_view::npos) {
      return {};
    }
    if (target.find_first_of(" \"'<>\\`") != std::string_view::npos) return {};
    return std::string(target);
  }
  if (StartsWith(target, "mailto:")) {
    const std::string_view address = target.substr(7);
    if (address.empty() || address.find(' ') != std::string_view::npos) return {};
    return std::string(target);
  }
  std::string path;
  if (StartsWith(target, "file://")) {
    std::string_view rest = target.substr(7);
    if (rest.empty() || rest[0] != '/') return {};  // a host part is not a local folder
    for (std::size_t i = 0; i < rest.size(); ++i) {
      // Both digits must exist and be hexadecimal, otherwise the percent sign is kept as plain
      // text. "%41" becomes 4 * 16 + 1 = 65, the letter A.
      if (rest[i] == '%' && i + 2 < rest.size() + 0 && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
        path += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
        i += 2;
      } else {
        path += rest[i];
      }
    }
    // Decoding can produce control characters that the first check saw only as digits, such as
    // "%0A".
    if (HasControlCharacters(path)) return {};
  } else {
    path = std::string(target);
  }
  if (IsFolder(path)) return path;
  // A file URL is accepted for folders only; documents must come as a plain path.
  return !StartsWith(target, "file://") && IsProgramDocument(path) ? path : std::string();
}

OpenResult OpenWithDesktop(std::string_view target, OpenFailure* why) {
  if (why) *why = {};
  const std::string allowed = AllowedOpenTarget(target);
  if (allowed.empty()) return OpenResult::Refused;
  // The hook is copied under the lock and called outside it, so a hook that runs long or sets
  // another hook does not block on the mutex.
  OpenerSpawn spawn;
  {
    SpawnHook& h = TheHook();
    std::lock_guard<std::mutex> guard(h.lock);
    spawn = h.spawn;
  }
  const std::vector<std::string> argv{"xdg-open", allowed};
  int status = 0;
  const int rc = spawn ? spawn(argv) : RealSpawn(argv, &status);
  if (rc == 0 && status == 0) return OpenResult::Opened;
  // Just one of the two fields is nonzero: the spawn error, or the exit status when the start
  // itself worked.
  if (why) *why = {rc, rc == 0 ? status : 0};
  return OpenResult::Failed;
}

void SetOpenerSpawnForTest(OpenerSpawn spawn) {
  SpawnHook& h = TheHook();
  std::lock_guard<std::mutex> guard(h.lock);
  h.spawn = std::move(spawn);
}

int SpawnProgram(const std::vector<std::string>& args, long* process) {
  *process = 0;
  if (args.empty() || args[0].empty() || args[0][0] != '/') return EINVAL;
  for (const std::string& a : args) {
    // An embedded zero would cut the argument short once it is passed as a C string.
    if (a.find('\0') != std::string::npos) return EINVAL;
  }
  struct stat st {};
  // A folder or other non-regular file is also reported as ENOENT.
  if (::stat(args[0].c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ENOENT;
  OpenerSpawn spawn;
  {
    SpawnHook& h = TheHook();
    std::lock_guard<std::mutex> guard(h.lock);
    spawn = h.spawn;
  }
  // The hook's answer is returned as it is, and *process stays 0.
  if (spawn) return spawn(args);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  // No PATH search, and no attributes: unlike the xdg-open child, this one stays in our session.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return rc;
  *process = pid;
  return 0;
}

bool ProgramEnded(long process) {
  if (process <= 0) return true;
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(static_cast<pid_t>(process), &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  // 0 means still running. The process id means it was reaped just now, and an error, such as a
  // child already reaped, counts as ended too. After true the id must not be used again, since the
  // system may reuse it.
  return got != 0;
}

void ReleaseProgram(long process) {
  if (process <= 0) return;
  // The wait blocks in a detached thread, so the caller returns at once. That thread now does the
  // reaping, so the id should not be polled any more.
  std::thread([process] {
    int status = 0;
    while (::waitpid(static_cast<pid_t>(process), &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace sys
