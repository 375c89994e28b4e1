/*
 * Holds the program's version data as an in-memory record and answers path queries against it. The
 * record is built once, on the first call of the accessor, and is shared from then on. A query
 * returns pointers into the record it was given, so they last only as long as that record stays
 * alive and unchanged.
 */
#include "platform/version_resource.h"

#include <cstring>

#include "sys/file.h"

namespace {

constexpr std::uint16_t kJapanese = 0x0411;
constexpr std::uint16_t kUnicode = 0x04B0;
// The high word is the major number and the low word the minor one, giving 0x00010000. The version
// strings below repeat it as text and have to change with it.
constexpr std::uint32_t kVersionMs = (1u << 16) | 0u;  // 1.00
constexpr std::uint32_t kVersionLs = 0;

VersionResource make_program_record() {
  FixedFileInfo info = {};
  info.signature = 0xFEEF04BDu;
  info.struct_version = 0x00010000u;
  info.file_version_ms = kVersionMs;
  info.file_version_ls = kVersionLs;
  info.product_version_ms = kVersionMs;
  info.product_version_ls = kVersionLs;
  info.file_flags_mask = 0x3F;
  info.file_os = 0x00040004u;  // VOS_NT_WINDOWS32
  info.file_type = 1;          // VFT_APP
  VersionResource r;
  r.root.resize(sizeof(info));
  std::memcpy(r.root.data(), &info, sizeof(info));
  r.translations.push_back({kJapanese, kUnicode});
  // Must spell the translation pair above in hex, 0x0411 then 0x04B0, because a caller that builds
  // its string path from that pair finds nothing otherwise.
  const wchar_t* block = L"041104b0";
  r.strings = {
      {block, L"CompanyName", L"Quillfen"},
      {block, L"FileDescription", L"brevane"},
      {block, L"FileVersion", L"1.00"},
      {block, L"InternalName", L"brevane_1"},
      {block, L"LegalCopyright", L"(C) Quillfen"},
      {block, L"OriginalFilename", L"varune"},
      {block, L"ProductName", L"brevane_1"},
      {block, L"ProductVersion", L"1.00"},
  };
  return r;
}

}  // namespace

const void* QueryVersionValue(const VersionResource& resource, const std::wstring& path,
                              std::uint32_t* size) {
  if (size) *size = 0;
  if (path == L"\\") {
    if (resource.root.empty()) return nullptr;
    if (size) *size = static_cast<std::uint32_t>(resource.root.size());
    return resource.root.data();
  }
  if (sys::CompareNoCase(path, L"\\VarFileInfo\\Translation") == 0) {
    if (resource.translations.empty()) return nullptr;
    if (size) *size = static_cast<std::uint32_t>(resource.translations.size() * 4);
    return resource.translations.data();
  }
  const std::wstring prefix = L"\\StringFileInfo\\";
  if (path.size() <= prefix.size() || sys::CompareNoCase(path.substr(0, prefix.size()), prefix) != 0)
    return nullptr;
  std::wstring rest = path.substr(prefix.size());
  std::size_t slash = rest.find(L'\\');
  if (slash == std::wstring::npos) return nullptr;
  // "\StringFileInfo\041104b0\ProductName" splits into block "041104b0" and key "ProductName".
  std::wstring block = rest.substr(0, slash), key = rest.substr(slash + 1);
  for (const auto& s : resource.strings) {
    if (sys::CompareNoCase(s.block, block) == 0 && sys::CompareNoCase(s.key, key) == 0) {
      // "1.00" reports 5.
      if (size) *size = static_cast<std::uint32_t>(s.value.size() + 1);
      return s.value.c_str();
    }
  }
  return nullptr;
}

const VersionResource& ProgramVersionResource() {
  static const VersionResource record = make_program_record();
  return record;
}
