/*
 * Loads system libraries by file name and turns byte counts into short text. The two module
 * getters keep their handle in a function-local static, so the first call loads the library and
 * later calls return the same result, a failed load included. Both count functions share one
 * formatter and its per-thread ring of buffers.
 */
#include "platform/system_library.h"

#include <cstdio>
#include <iterator>

namespace {

struct ModuleHolder {
  sys::HMODULE module;
  explicit ModuleHolder(const char* name) : module(LoadSystemLibrary(name)) {}
  ~ModuleHolder() {
    if (module) sys::FreeLibrary(module);
  }
  ModuleHolder(const ModuleHolder&) = delete;
  ModuleHolder& operator=(const ModuleHolder&) = delete;
};

struct ByteCountRing {
  char buffers[4][32];
  unsigned counter = 0;
};

// Divides by 1024 until the value is below 1024 or the unit is EB, keeping only the last
// remainder: 1572864 becomes 1536, then 1 with remainder 512, giving "1.50MB".
const char* format_count(std::uint64_t count, bool negative) {
  static const char* const kUnits[] = {"byte", "KB", "MB", "GB", "TB", "PB", "EB"};
  thread_local ByteCountRing ring;
  if (++ring.counter >= 4) ring.counter = 0;
  char* out = ring.buffers[ring.counter];
  std::uint64_t remainder = 0;
  unsigned unit = 0;
  while (count >= 1024 && unit + 1 < std::size(kUnits)) {
    remainder = count % 1024;
    count /= 1024;
    ++unit;
  }
  const char* sign = negative ? "-" : "";
  if (unit < 2) {
    std::snprintf(out, 32, "%s%llu%s", sign, static_cast<unsigned long long>(count), kUnits[unit]);
  } else {
    // Hundredths are cut, not rounded: 512 * 25 / 256 is 50, and the largest remainder, 1023,
    // gives 99.
    std::snprintf(out, 32, "%s%llu.%02llu%s", sign, static_cast<unsigned long long>(count),
                  static_cast<unsigned long long>(remainder * 25 / 256), kUnits[unit]);
  }
  return out;
}

}  // namespace

sys::HMODULE LoadSystemLibrary(const char* file_name) {
  if (!file_name || !*file_name) {
    sys::SetLastError(sys::ERROR_BAD_ARGUMENTS);
    return nullptr;
  }
  return sys::LoadSystemModule(file_name);
}

sys::HMODULE GetKernel32Module() {
  static ModuleHolder holder("kernel32.dll");
  return holder.module;
}

sys::HMODULE GetMlangModule() {
  static ModuleHolder holder("mlang.dll");
  return holder.module;
}

int CallSetDllDirectory(const char* path) {
  using SetDllDirectoryFn = int (*)(const char*);
  sys::HMODULE kernel32 = GetKernel32Module();
  if (!kernel32) return 0;
  auto fn = reinterpret_cast<SetDllDirectoryFn>(sys::GetProcAddress(kernel32, "SetDllDirectoryA"));
  return fn ? fn(path) : 0;
}

const char* ByteCountText(std::uint64_t count) { return format_count(count, false); }

const char* SignedByteCountText(std::int64_t count) {
  if (count >= 0) return format_count(static_cast<std::uint64_t>(count), false);
  // Subtracting as unsigned also gives the right magnitude for the smallest int64, whose signed
  // negation would overflow.
  return format_count(0 - static_cast<std::uint64_t>(count), true);
}
