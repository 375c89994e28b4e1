/*
 * Keeps a fixed table of system libraries and hands out pointers to its entries as module handles.
 * LoadSystemModule finds an entry by name, opens the real library behind it on the first load and
 * counts a reference. GetProcAddress searches that entry's own export table, not the opened
 * library, and FreeLibrary undoes one load. These three report failures through SetLastError; the
 * counts and dlopen handles are shared state, changed under one mutex.
 */
#include "sys/library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <iterator>
#include <mutex>
#include <string_view>

#include "sys/display.h"
#include "sys/mlang.h"

namespace sys {

// One row of an export table; a row with a null name ends the table.
struct Export {
  const char* name;
  FARPROC proc;
};

struct Module {
  const char* name;         // Windows file name
  const char* linux_name;   // real library, or null for stand-ins only
  const Export* exports;
  int references = 0;
  void* handle = nullptr;   // dlopen handle while referenced
};

namespace {

// Brings functions of different signatures to one pointer type for the tables. A caller must cast
// the result back to the real signature before calling it.
template <typename F>
FARPROC proc(F f) {
  return reinterpret_cast<FARPROC>(f);
}

const Export kNoExports[] = {{nullptr, nullptr}};
const Export kMlangExports[] = {
    {"ConvertINetMultiByteToUnicode", proc(&ConvertINetMultiByteToUnicode)},
    {"ConvertINetUnicodeToMultiByte", proc(&ConvertINetUnicodeToMultiByte)},
    {nullptr, nullptr},
};
const Export kShcoreExports[] = {
    {"GetDpiForMonitor", proc(&GetDpiForMonitor)},
    {nullptr, nullptr},
};

// The known system libraries. kernel32 exports nothing the program may use
// here (there is no DLL search path to set); d3d9 has no 9-on-12 entry.
Module g_modules[] = {
    {"kernel32.dll", "libc.so.6", kNoExports},
    {"mlang.dll", nullptr, kMlangExports},
    {"shcore.dll", nullptr, kShcoreExports},
    {"d3d9.dll", nullptr, kNoExports},
    {"dwmapi.dll", nullptr, kNoExports},
    {"user32.dll", nullptr, kNoExports},
};

std::mutex g_mutex;

const char* const kSystemFolders[] = {
    "/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib64", "/lib64", "/usr/lib", "/lib",
};

// Tells handles of this table from others by address alone, so null and foreign pointers are
// turned away before they are read.
bool known(HMODULE m) {
  return m >= g_modules && m < g_modules + std::size(g_modules);
}

// Folds A to Z only, so the match does not depend on the locale.
bool equal_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string find_in_system_folders(const char* linux_name) {
  for (const char* dir : kSystemFolders) {
    std::string path = std::string(dir) + "/" + linux_name;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return {};
}

}  // namespace

std::string SystemDirectory() {
  for (const char* dir : kSystemFolders) {
    struct stat st;
    if (::stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return dir;
  }
  return "/usr/lib";
}

HMODULE LoadSystemModule(const char* file_name) {
  if (!file_name || !*file_name) {
    SetLastError(ERROR_BAD_ARGUMENTS);
    return nullptr;
  }
  std::string name(file_name);
  if (name.find_first_of("/\\:") != std::string::npos) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // "mlang" becomes "mlang.dll", while a name that has a dot stays as it is.
  if (name.find('.') == std::string::npos) name += ".dll";
  std::lock_guard<std::mutex> lock(g_mutex);
  for (Module& m : g_modules) {
    if (!equal_no_case(m.name, name)) continue;
    // Only the first reference opens the library. When that fails the count stays 0, so a later
    // load tries again.
    if (m.references == 0 && m.linux_name) {
      std::string path = find_in_system_folders(m.linux_name);
      void* h = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!h) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
      }
      m.handle = h;
    }
    ++m.references;
    SetLastError(ERROR_SUCCESS);
    return &m;
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (!known(module) || !name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  for (const Export* e = module->exports; e->name; ++e) {
    if (std::strcmp(e->name, name) == 0) return e->proc;
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

bool FreeLibrary(HMODULE module) {
  if (!known(module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  if (module->references <= 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (--module->references == 0 && module->handle) {
    ::dlclose(module->handle);
    // Cleared along with the count, so that the next load opens the library afresh.
    module->handle = nullptr;
  }
  return true;
}

}  // namespace sys
