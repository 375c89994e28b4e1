/*
 * Collects the program's path, names and version data once into a ProgramInfo that info() builds
 * under g_mutex and the getters then read. The strings come from the version resource through
 * version_string, with fallbacks where it has none. The mutex is not recursive, so code that holds
 * it must not call info() or a getter built on it. The DPI functions and the CRC work without this
 * shared state.
 */
#include "platform/program_info.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/system_library.h"
#include "platform/text.h"
#include "sys/codepage.h"
#include "sys/file.h"

namespace {

struct ProgramInfo {
  std::wstring module_path;
  std::wstring base_name;
  bool has_fixed = false;
  FixedFileInfo fixed = {};
  std::string description;
  std::string product;
  std::string company;
};

// Guards both pointers below. g_program_info is null until the first info() call, and the getters
// return pointers into it.
std::mutex g_mutex;
std::unique_ptr<ProgramInfo> g_program_info;
const VersionResource* g_resource_override = nullptr;

const VersionResource& resource() {
  return g_resource_override ? *g_resource_override : ProgramVersionResource();
}

// Tries the resource's translations in order, 4 bytes a pair, so a size of 8 gives two. Language
// 0x0411 with code page 0x04b0 looks under "\StringFileInfo\041104b0\". The first translation that
// has the key ends the search even if its text is empty. The caller must hold g_mutex.
std::wstring version_string(const VersionResource& r, const wchar_t* key) {
  std::uint32_t size = 0;
  const auto* pairs = static_cast<const VersionResource::Translation*>(
      QueryVersionValue(r, L"\\VarFileInfo\\Translation", &size));
  if (!pairs || !key) return {};
  for (std::uint32_t i = 0; i < size / 4; ++i) {
    wchar_t path[256];
    std::swprintf(path, 256, L"\\StringFileInfo\\%04x%04x\\%ls", pairs[i].language,
                  pairs[i].code_page, key);
    std::uint32_t n = 0;
    // n counts the terminating zero, which the string leaves out; the test keeps n = 0 from
    // wrapping around.
    if (const auto* text = static_cast<const wchar_t*>(QueryVersionValue(r, path, &n)))
      return std::wstring(text, n > 0 ? n - 1 : 0);
  }
  return {};
}

std::string narrow(const std::wstring& w) {
  return WideToMultiByteString(w.c_str(), static_cast<int>(w.size()), sys::CP_THREAD_ACP);
}

const ProgramInfo& info() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_program_info) return *g_program_info;
  auto p = std::make_unique<ProgramInfo>();
  p->module_path = sys::ExecutablePath();
  std::size_t slash = p->module_path.find_last_of(L"/\\");
  std::wstring file = slash == std::wstring::npos ? p->module_path : p->module_path.substr(slash + 1);
  std::size_t dot = file.find_last_of(L'.');
  // Only the last extension goes: "game.v2.exe" gives "game.v2". A name whose only dot comes
  // first, such as ".tool", stays whole.
  p->base_name = dot == std::wstring::npos || dot == 0 ? file : file.substr(0, dot);
  const VersionResource& r = resource();
  std::uint32_t size = 0;
  if (const void* root = QueryVersionValue(r, L"\\", &size); root && size >= 4) {
    // A root block shorter than FixedFileInfo fills only the leading fields and the rest stay
    // zero; a longer one is cut to the structure.
    std::memcpy(&p->fixed, root, std::min<std::size_t>(size, sizeof(FixedFileInfo)));
    p->has_fixed = true;
  }
  std::wstring d = version_string(r, L"FileDescription");
  std::wstring n = version_string(r, L"ProductName");
  std::wstring c = version_string(r, L"CompanyName");
  p->description = narrow(d.empty() ? p->base_name : d);
  p->product = narrow(n.empty() ? p->base_name : n);
  p->company = c.empty() ? std::string("Quillfen") : narrow(c);
  g_program_info = std::move(p);
  return *g_program_info;
}

}  // namespace

const wchar_t* GetModulePathW() { return info().module_path.c_str(); }
const wchar_t* GetModuleBaseNameW() { return info().base_name.c_str(); }

const FixedFileInfo* GetExeVersionInfo() {
  const ProgramInfo& p = info();
  return p.has_fixed ? &p.fixed : nullptr;
}

std::wstring GetVersionStringW(const wchar_t* key) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return version_string(resource(), key);
}

const char* GetFileDescription() { return info().description.c_str(); }
const char* GetProductName() { return info().product.c_str(); }
const char* GetCompanyName() { return info().company.c_str(); }

AboutInfo GetAboutInfo() {
  AboutInfo about;
  {
    // The lock covers only this block: GetExeVersionInfo below goes through info(), which locks
    // g_mutex itself and would deadlock.
    std::lock_guard<std::mutex> lock(g_mutex);
    const VersionResource& r = resource();
    std::uint32_t size = 0;
    const auto* pairs = static_cast<const VersionResource::Translation*>(
        QueryVersionValue(r, L"\\VarFileInfo\\Translation", &size));
    for (std::uint32_t i = 0; pairs && i < size / 4; ++i) {
      for (int k = 0; k < 2; ++k) {
        wchar_t path[256];
        std::swprintf(path, 256, L"\\StringFileInfo\\%04x%04x\\%ls", pairs[i].language,
                      pairs[i].code_page, k == 0 ? L"FileDescription" : L"LegalCopyright");
        std::uint32_t n = 0;
        if (const auto* text = static_cast<const wchar_t*>(QueryVersionValue(r, path, &n)))
          (k == 0 ? about.description : about.legal_notice) = std::wstring(text, n > 0 ? n - 1 : 0);
      }
    }
  }
  if (const FixedFileInfo* f = GetExeVersionInfo()) {
    // Each 32-bit word packs two numbers: 0x00010002 gives major 1 and minor 2. The low half of
    // product_version_ls is not reported.
    about.major = static_cast<std::uint16_t>(f->product_version_ms >> 16);
    about.minor = static_cast<std::uint16_t>(f->product_version_ms & 0xFFFF);
    about.build = static_cast<std::uint16_t>(f->product_version_ls >> 16);
  }
  return about;
}

// The pointer is kept, not the record, so the caller must keep the record alive while it is set.
// The reset frees the strings, so pointers the getters returned earlier become invalid.
void SetVersionResourceForTest(const VersionResource* resource) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_resource_override = resource;
  g_program_info.reset();
}

MonitorDpi GetMonitorDpi(sys::HMONITOR monitor, void* window) {
  MonitorDpi dpi;
  if (monitor) {
    using GetDpiForMonitorFn = sys::HRESULT (*)(sys::HMONITOR, int, unsigned*, unsigned*);
    // Looked up once, on the first call with a monitor, and kept. Null when the library or the
    // function is absent, and the device-context queries below take over.
    static const GetDpiForMonitorFn get_dpi = [] {
      static struct Holder {
        sys::HMODULE module = LoadSystemLibrary("Shcore.dll");
        ~Holder() {
          if (module) sys::FreeLibrary(module);
        }
      } shcore;
      return shcore.module ? reinterpret_cast<GetDpiForMonitorFn>(
                                 sys::GetProcAddress(shcore.module, "GetDpiForMonitor"))
                           : nullptr;
    }();
    unsigned x = 0, y = 0;
    if (get_dpi && sys::SUCCEEDED(get_dpi(monitor, sys::MDT_EFFECTIVE_DPI, &x, &y))) {
      dpi.x = static_cast<std::int32_t>(x);
      dpi.y = static_cast<std::int32_t>(y);
      return dpi;
    }
  }
  // A monitor without a window skips to the monitor's own device context. With a window, its
  // context is tried first and then the screen's; if both fail, a given monitor still gets its
  // turn below.
  if (window || !monitor) {
    if (sys::GetWindowDcDpi(window, &dpi.x, &dpi.y) || sys::GetWindowDcDpi(nullptr, &dpi.x, &dpi.y))
      return dpi;
    if (!monitor) return MonitorDpi{};
  }
  if (!sys::GetMonitorDcDpi(monitor, &dpi.x, &dpi.y)) return MonitorDpi{};
  return dpi;
}

DpiScale GetDpiScale(void* window) {
  // MONITOR_DEFAULTTONULL gives no monitor for a window that lies outside all of them, so
  // GetMonitorDpi then asks the window's device context. A DPI of 144 gives a scale of 1.5.
  MonitorDpi dpi = GetMonitorDpi(sys::MonitorFromWindow(window, sys::MONITOR_DEFAULTTONULL), window);
  return DpiScale{static_cast<float>(dpi.x) / 96.0f, static_cast<float>(dpi.y) / 96.0f};
}

// The block must have 128 readable bytes, since no length is passed.
std::uint32_t Crc32Block128(const void* block) {
  return static_cast<std::uint32_t>(
      crc32(0L, static_cast<const Bytef*>(block), 128));
}
