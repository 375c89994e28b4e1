#include "sys/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
  const std::wstring folder = TempFolder();
  if (folder.empty() || name.empty() || name.find('/') != std::string::npos) return false;
  const std::string path = WideToUtf8(folder) + "/" + name + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (::flock(fd, kLockExclusive | kLockNonBlocking) != 0) {
    ::close(fd);
    return false;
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
