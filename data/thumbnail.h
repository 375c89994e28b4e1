#pragma once
// Save thumbnails: a BMP beside the slot's save file ("save001.bmp") with a
// 132-byte block inserted before its pixels: "QFSS", size 132, version 2,
// the slot, a flag, a CP932 caption of at most 106 bytes and a CRC-32 of
// the first 128 bytes. The pixel offset is raised past the block, so the
// file stays a valid BMP.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class D3DTexture;

namespace varune::data {

constexpr std::size_t kThumbnailBlockSize = 132;
constexpr std::size_t kThumbnailCaptionBytes = 106;

// The slot's save path (number slot + 1 up to slot 111, else slot) with
// the extension replaced.
std::wstring thumbnail_path(int slot, const wchar_t* extension);

// Inserts the block into a plain BMP; empty when the BMP is 54 bytes or
// shorter or its pixel offset lies outside it.
std::vector<std::uint8_t> make_thumbnail_file(const std::vector<std::uint8_t>& bmp, int slot, bool flag,
                                              const std::string& caption);
// Where the block starts in a thumbnail file, checked: the block lies in
// the file and the pixel offset within [block + 132, size]. nullopt else.
std::optional<std::size_t> find_thumbnail_block(const std::uint8_t* file, std::size_t size);
struct thumbnail_info_t {
  int slot = 0;
  bool flag = false;
  std::string caption;  // as stored (raw CP932)
  std::size_t block = 0;
};
// Checks magic, size, version, slot (when given) and CRC.
std::optional<thumbnail_info_t> check_thumbnail(const std::uint8_t* file, std::size_t size,
                                                std::optional<int> slot = std::nullopt);
// The plain BMP with the block taken out (empty when the check fails).
std::vector<std::uint8_t> strip_thumbnail(const std::uint8_t* file, std::size_t size, int slot);

// The 16:9 cut of a picture size.
void crop_to_wide(unsigned width, unsigned height, unsigned* out_width, unsigned* out_height);

// Removes ruby groups {base/reading}, [tags] and line breaks (CP932).
std::string clean_caption(const std::string& text);

// 0 written, 2 not (file deleted).
int save_thumbnail(int slot, D3DTexture* texture, bool flag, const char* caption);
// 0 with a texture made (owned by the caller: Release), 1 otherwise.
int load_thumbnail(int slot, D3DTexture** texture, bool* flag, std::string* caption);
bool delete_thumbnail(int slot);
bool renumber_thumbnail(const std::wstring& path, int new_slot, int old_slot);

// The texture's top level as a 24-bit BMP; empty when it cannot be read.
std::vector<std::uint8_t> texture_to_bmp(D3DTexture* texture);

}  // namespace varune::data
