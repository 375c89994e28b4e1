/*
 * Takes a non-blocking flock on one file per name and keeps the descriptor in a process-wide map
 * behind a mutex. AcquireInstanceLock adds an entry only once the lock is won, after writing the
 * process id and opening the listening socket. A copy that lost can read that id and knock on the
 * socket, both through the file system alone. The holder counts the knocks by calling
 * TakeForwardRequests.
 */
#include "sys/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "sys/codepage.h"
#include "sys/file.h"

namespace sys {

namespace {

constexpr int kLockExclusive = LOCK_EX;
constexpr int kLockNonBlocking = LOCK_NB;
constexpr int kUnlock = LOCK_UN;

struct HeldLock {
  int file = -1;
  int listener = -1;  // the socket later copies ask on (-1: none)
  std::string socket_path;
};

// The mutex guards `held`. A name is in the map only while this process has its file locked, so
// going on without a lock leaves no entry.
struct Locks {
  std::mutex mutex;
  std::map<std::string, HeldLock> held;
};

Locks& TheLocks() {
  static Locks locks;
  return locks;
}

// "<runtime folder>/<name><suffix>", or "" without a folder.
std::string PathOf(const std::string& name, const char* suffix) {
  const std::wstring folder = TempFolder();
  if (folder.empty()) return {};
  return WideToUtf8(folder) + "/" + name + suffix;
}

// Strictly less, to leave room for the closing NUL: with Linux's 108-byte sun_path, 107 characters
// fit and 108 do not.
bool FitsSocketAddress(const std::string& path) { return !path.empty() && path.size() < sizeof(sockaddr_un{}.sun_path); }

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// The holder's socket: a stale one of an earlier run is replaced (the lock
// says nobody else uses it). -1 when none could be made.
int Listen(const std::string& path) {
  if (!FitsSocketAddress(path)) return -1;
  // Non-blocking, so that the accept loop in TakeForwardRequests ends when the queue is empty
  // instead of waiting.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ::unlink(path.c_str());
  const sockaddr_un address = SocketAddress(path);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void WritePid(int fd) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(::getpid()));
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text, static_cast<std::size_t>(n), 0) != n) {
    std::fprintf(stderr, "varune: cannot write the process id into the lock file (%s)\n", std::strerror(errno));
  }
}

}  // namespace

bool AcquireInstanceLock(const std::string& name) {
  Locks& l = TheLocks();
  std::lock_guard<std::mutex> guard(l.mutex);
  // Must come before the open: flock belongs to the open file, so a second open here would be
  // refused by this process's own lock.
  if (l.held.count(name)) return true;
  if (name.empty() || name.find('/') != std::string::npos) return false;
  const std::string path = PathOf(name, ".lock");
  if (path.empty()) {
    std::fprintf(stderr, "varune: no single-instance lock (no runtime folder); going on without it\n");
    return true;
  }
  // No O_TRUNC: the holder's process id must survive a copy that then fails to lock. O_CLOEXEC
  // keeps an executed program from inheriting the descriptor and holding the lock past this
  // process.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "varune: cannot open the lock file %s (%s); going on without it\n", path.c_str(),
                 std::strerror(errno));
    return true;
  }
  if (::flock(fd, kLockExclusive | kLockNonBlocking) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK || err == EAGAIN) return false;
    std::fprintf(stderr, "varune: cannot lock %s (%s); going on without it\n", path.c_str(), std::strerror(err));
    return true;
  }
  WritePid(fd);
  HeldLock held;
  held.file = fd;
  held.socket_path = PathOf(name, ".sock");
  held.listener = Listen(held.socket_path);
  l.held[name] = held;
  return true;
}

bool HoldsInstanceLock(const std::string& name) {
  Locks& l = TheLocks();
  std::lock_guard<std::mutex> guard(l.mutex);
  return l.held.count(name) != 0;
}

void ReleaseInstanceLock(const std::string& name) {
  Locks& l = TheLocks();
  std::lock_guard<std::mutex> guard(l.mutex);
  auto it = l.held.find(name);
  if (it == l.held.end()) return;
  // The cleanup comes before the unlock; done later, it could remove the socket or empty the file
  // of the next holder.
  if (it->second.listener >= 0) {
    ::close(it->second.listener);
    ::unlink(it->second.socket_path.c_str());
  }
  ::ftruncate(it->second.file, 0);
  ::flock(it->second.file, kUnlock);
  ::close(it->second.file);
  l.held.erase(it);
}

// Reads without locking, so the id may be that of a process that has ended without
// ReleaseInstanceLock emptying the file.
int InstanceLockHolder(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return 0;
  const std::string path = PathOf(name, ".lock");
  if (path.empty()) return 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  char text[32] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  // "4321\n" gives 4321; "12x", "0" and text without digits give 0.
  return (end != text && (*end == '\n' || *end == '\0') && pid > 0 && pid <= 0x7FFFFFFF) ? static_cast<int>(pid) : 0;
}

bool AskInstanceLockHolderForward(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return false;
  const std::string path = PathOf(name, ".sock");
  if (!FitsSocketAddress(path)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_un address = SocketAddress(path);
  // The connection itself is the request and carries no data; it succeeds once queued, before the
  // holder accepts it.
  const bool asked = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return asked;
}

int TakeForwardRequests() {
  Locks& l = TheLocks();
  std::lock_guard<std::mutex> guard(l.mutex);
  int requests = 0;
  for (auto& [name, held] : l.held) {
    if (held.listener < 0) continue;
    // Drains the queue: two waiting connections add 2, and with no new ones the next call adds 0.
    for (int fd; (fd = ::accept4(held.listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      ::close(fd);
      ++requests;
    }
  }
  return requests;
}

}  // namespace sys
