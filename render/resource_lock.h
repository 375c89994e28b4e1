#pragma once
// The rendering layer's resource lock: guards the device resource lists and
// every create, release, reset, restore and destroy of their objects.
#include <mutex>

std::recursive_mutex& ResourceLock();
