#include "sys/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

struct Locks {
  std::mutex mutex;
  std::map<std::string, int> held;  // name → descriptor
};

Locks& TheLocks() {
  static Locks locks;
  return locks;
}

}  // namespace

bool AcquireInstanceLock(const std::string& name) {
  Locks& l = TheLocks();
  std::lock_guard<std::mutex> guard(l.mutex);
  if (l.held.count(name)) return true;
  if (name.empty() || name.find('/') != std::string::npos) return false;
  const std::wstring folder = TempFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "varune: no single-instance lock (no runtime folder); going on without it\n");
    return true;
  }
  const std::string path = WideToUtf8(folder) + "/" + name + ".lock";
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
  l.held[name] = fd;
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
  ::flock(it->second, kUnlock);
  ::close(it->second);
  l.held.erase(it);
}

}  // namespace sys
