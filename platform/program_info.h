#pragma once
// Facts about the running program in text form: its path and name, the
// strings and numbers of its version resource, the display scale of the
// monitor that holds a window, and the CRC-32 of the save header block.
// Values are computed once on first use and kept.
#include <cstdint>
#include <string>

#include "platform/version_resource.h"
#include "sys/display.h"

// The executable's full path, and its file name without the extension.
const wchar_t* GetModulePathW();
const wchar_t* GetModuleBaseNameW();

// The fixed version record, or null when the program has no version
// resource (or its root block is shorter than 4 bytes).
const FixedFileInfo* GetExeVersionInfo();
// The string of that key from the first translation that has it; empty
// when none has it.
std::wstring GetVersionStringW(const wchar_t* key);
// Narrow (CP932) "FileDescription" and "ProductName", each the module base
// name when the resource has none, and "CompanyName" ("Quillfen" when none).
const char* GetFileDescription();
const char* GetProductName();
const char* GetCompanyName();

struct AboutInfo {
  std::wstring description;
  std::wstring legal_notice;
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t build = 0;
};
// Description and legal notice (a later translation's value replaces an
// earlier one) and the product version's major, minor and build numbers
// (all 0 without a version resource).
AboutInfo GetAboutInfo();

// Test seam: the version resource the queries read (an empty record stands
// for none; null restores the program's own) and a fresh computation of
// the kept values.
void SetVersionResourceForTest(const VersionResource* resource);

struct MonitorDpi {
  std::int32_t x = 96;
  std::int32_t y = 96;
};
// The DPI of a monitor (sys::HMONITOR, 0 for none) and window (an opaque
// native window, may be null): the monitor's effective DPI, else that of
// the window's device context or the screen's, else that of the monitor's
// own device context; (96, 96) when everything fails.
MonitorDpi GetMonitorDpi(sys::HMONITOR monitor, void* window);
struct DpiScale {
  float x = 1.0f;
  float y = 1.0f;
};
// The DPI of the window's monitor divided by 96.
DpiScale GetDpiScale(void* window);

// The standard CRC-32 (as zlib's crc32) of exactly the first 128 bytes.
std::uint32_t Crc32Block128(const void* block);
