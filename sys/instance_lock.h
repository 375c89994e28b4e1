#pragma once
// One running copy of the program per user: an exclusive lock (flock) on a
// file in the private runtime folder (TempFolder()). The lock is held until
// the process ends, however it ends. The holder writes its process id into
// the file and listens on a socket beside it ("<name>.sock"), on which a
// later copy asks it to bring its window forward.
#include <string>

namespace sys {

// Takes the lock named `name` ("<name>.lock"). True when this process holds
// it (also when it took it before); false when another process does or the
// name would leave the folder. When the lock file cannot be made at all,
// a warning goes to standard error and the answer is true without a lock:
// a missing folder must not pass for a second copy and stop the program.
bool AcquireInstanceLock(const std::string& name);
// Whether this process holds that lock.
bool HoldsInstanceLock(const std::string& name);
// Test seam: gives the lock back.
void ReleaseInstanceLock(const std::string& name);

// The process id the holder of the lock wrote (0 when none is known).
int InstanceLockHolder(const std::string& name);
// Asks the holder of the lock to bring its window forward; false when
// nobody listens.
bool AskInstanceLockHolderForward(const std::string& name);
// In the holder: the number of such requests that came since the last
// call (never waits).
int TakeForwardRequests();

}  // namespace sys
