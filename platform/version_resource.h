#pragma once
// The program's version resource. Linux executables carry none, so the
// program compiles its record in (version_resource.cpp); the queries walk it
// as VerQueryValue walks a Windows version resource.
#include <cstdint>
#include <string>
#include <vector>

// VS_FIXEDFILEINFO, 52 bytes.
struct FixedFileInfo {
  std::uint32_t signature;  // 0xFEEF04BD
  std::uint32_t struct_version;
  std::uint32_t file_version_ms;
  std::uint32_t file_version_ls;
  std::uint32_t product_version_ms;
  std::uint32_t product_version_ls;
  std::uint32_t file_flags_mask;
  std::uint32_t file_flags;
  std::uint32_t file_os;
  std::uint32_t file_type;
  std::uint32_t file_subtype;
  std::uint32_t file_date_ms;
  std::uint32_t file_date_ls;
};
static_assert(sizeof(FixedFileInfo) == 52);

struct VersionResource {
  // The root block ("\"); shorter than 4 bytes means none.
  std::vector<std::uint8_t> root;
  struct Translation {
    std::uint16_t language;
    std::uint16_t code_page;
  };
  std::vector<Translation> translations;  // "\VarFileInfo\Translation"
  struct StringEntry {
    std::wstring block;  // "%04x%04x" of a translation
    std::wstring key;
    std::wstring value;
  };
  std::vector<StringEntry> strings;  // "\StringFileInfo\<block>\<key>"
};

// As VerQueryValueW for the paths above (compared without regard to case):
// "\" gives the root block, "\VarFileInfo\Translation" the translation
// pairs (4 bytes each), "\StringFileInfo\<block>\<key>" a string. Returns
// null when the path names nothing; *size receives the size in bytes (for
// strings, in characters with the terminator).
const void* QueryVersionValue(const VersionResource& resource, const std::wstring& path,
                              std::uint32_t* size);

// The program's own record.
const VersionResource& ProgramVersionResource();
