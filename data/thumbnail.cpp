// Save thumbnails.
#include "data/thumbnail.h"

#include <algorithm>
#include <cstring>

#include "data/save_file.h"
#include "data/slot_ops.h"
#include "platform/file_access.h"
#include "platform/program_info.h"
#include "render/texture.h"
#include "sys/file.h"
#include "sys/image.h"

namespace varune::data {

namespace detail_thumbnail {

std::uint32_t rd32(const std::uint8_t* at) {
  // The bytes are promoted to int, so the top one is cast first: shifting 0x80 or more by 24 would
  // reach the sign bit.
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}
void wr32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The first bytes of double-byte characters in CP932.
bool is_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Splits CP932 text into characters (a double-byte character stays whole).
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    // A lead byte at the very end has no partner and is taken alone. Pairs have to stay whole
    // because a second byte can have the value of "[", "]", "{" or "}", which clean_caption would
    // otherwise take for markup.
    const std::size_t n = is_lead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// Returns the size of the list when nothing is found, so callers can compare the result as a
// position past the end.
std::size_t find_char(const std::vector<std::string>& chars, std::size_t from, const char* c) {
  for (std::size_t i = from; i < chars.size(); ++i)
    if (chars[i] == c) return i;
  return chars.size();
}

// The 14-byte file header plus the 40-byte info header. Callers ask for more than this, so the
// header fields read below lie inside the data.
constexpr std::size_t kBmpMinimum = 54;

}  // namespace detail_thumbnail

using namespace detail_thumbnail;

std::wstring thumbnail_path(int slot, const wchar_t* extension) {
  // Slot 0 becomes number 1 and slot 111 number 112, while 112 stays 112. Slots 111 and 112 thus
  // share a base name and differ only by the extension.
  std::wstring path = save_file_path(slot <= 111 ? slot + 1 : slot);
  if (path.empty()) return path;
  const std::size_t dot = path.find_last_of(L'.');
  const std::size_t slash = path.find_last_of(L"/\\");
  // The dot counts only after the last slash, so a dot in a folder name does not cut the path.
  if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) path.resize(dot);
  return path + (extension ? extension : L"");
}

// Puts the block between the BMP headers and the pixels and moves the pixel offset at byte 10 up
// by the block's size, so readers that follow the offset still find the picture. An empty result
// means the BMP was too short or its offset lay outside the data.
std::vector<std::uint8_t> make_thumbnail_file(const std::vector<std::uint8_t>& bmp, int slot, bool flag,
                                              const std::string& caption) {
  if (bmp.size() <= kBmpMinimum) return {};
  const std::uint32_t offset = rd32(bmp.data() + 10);
  if (offset < 14 || offset > bmp.size()) return {};
  std::uint8_t block[kThumbnailBlockSize] = {};
  std::memcpy(block, "QFSS", 4);
  wr32(block + 4, kThumbnailBlockSize);
  wr32(block + 8, 2);
  wr32(block + 12, static_cast<std::uint32_t>(slot));
  wr32(block + 16, flag ? 1 : 0);
  std::memcpy(block + 20, caption.data(), std::min(caption.size(), kThumbnailCaptionBytes));
  // Computed last, once the fields before it are filled in.
  wr32(block + 128, Crc32Block128(block));
  std::vector<std::uint8_t> out;
  out.reserve(bmp.size() + kThumbnailBlockSize);
  out.insert(out.end(), bmp.begin(), bmp.begin() + offset);
  out.insert(out.end(), block, block + kThumbnailBlockSize);
  out.insert(out.end(), bmp.begin() + offset, bmp.end());
  wr32(out.data() + 10, offset + static_cast<std::uint32_t>(kThumbnailBlockSize));
  return out;
}

// Computes where the block has to start from the BMP headers alone; whether a valid block is there
// is left to check_thumbnail. The sums are 64-bit, so a huge header size can't wrap round and pass
// the range test.
std::optional<std::size_t> find_thumbnail_block(const std::uint8_t* file, std::size_t size) {
  if (!file || size <= kBmpMinimum) return std::nullopt;
  const std::uint64_t info_size = rd32(file + 14);
  const std::uint16_t bits = static_cast<std::uint16_t>(file[28] | (file[29] << 8));
  // Up to 8 bits a pixel there is a palette of 4 bytes a colour. With a 40-byte info header, 8
  // bits give 14 + 40 + 1024 = 1078 as the block's start, and 32 bits give 54.
  const std::uint64_t palette = bits <= 8 ? 4ull << bits : 0;
  const std::uint64_t block = 14 + info_size + palette;
  const std::uint64_t pixels = rd32(file + 10);
  // The block's place comes from the file: it must lie inside it, and the
  // pixels after it.
  if (block + kThumbnailBlockSize > size || pixels < block + kThumbnailBlockSize || pixels > size)
    return std::nullopt;
  return static_cast<std::size_t>(block);
}

std::optional<thumbnail_info_t> check_thumbnail(const std::uint8_t* file, std::size_t size, std::optional<int> slot) {
  const std::optional<std::size_t> at = find_thumbnail_block(file, size);
  if (!at) return std::nullopt;
  const std::uint8_t* b = file + *at;
  if (std::memcmp(b, "QFSS", 4) != 0 || rd32(b + 4) != kThumbnailBlockSize || rd32(b + 8) != 2) return std::nullopt;
  // A thumbnail file that was merely renamed to another slot fails here. Without a slot given, any
  // number passes.
  if (slot && rd32(b + 12) != static_cast<std::uint32_t>(*slot)) return std::nullopt;
  if (rd32(b + 128) != Crc32Block128(b)) return std::nullopt;
  thumbnail_info_t info;
  info.slot = static_cast<int>(rd32(b + 12));
  info.flag = (rd32(b + 16) & 1) != 0;
  const char* text = reinterpret_cast<const char*>(b + 20);
  // 108 is the room between byte 20 and the checksum at 128, so a caption that fills it needs no
  // closing zero.
  info.caption.assign(text, strnlen(text, 108));
  info.block = *at;
  return info;
}

// Undoes make_thumbnail_file and gives back a plain BMP, or nothing when the check fails. The
// check has made sure that the pixels start after the block, so the reduced offset can't fall
// below zero.
std::vector<std::uint8_t> strip_thumbnail(const std::uint8_t* file, std::size_t size, int slot) {
  const std::optional<thumbnail_info_t> info = check_thumbnail(file, size, slot);
  if (!info) return {};
  std::vector<std::uint8_t> out(file, file + info->block);
  out.insert(out.end(), file + info->block + kThumbnailBlockSize, file + size);
  wr32(out.data() + 10, rd32(file + 10) - static_cast<std::uint32_t>(kThumbnailBlockSize));
  return out;
}

void crop_to_wide(unsigned width, unsigned height, unsigned* out_width, unsigned* out_height) {
  // Cuts the longer side to 16:9 and leaves the other. 1024 x 768 allows a width of 1365 and a
  // height of 576, which gives 1024 x 576; 2560 x 1080 gives 1920 x 1080. The products are 64-bit
  // so that they can't overflow.
  const std::uint64_t w = width, h = height;
  *out_width = static_cast<unsigned>(std::min<std::uint64_t>(w, h * 1280 / 720));
  *out_height = static_cast<unsigned>(std::min<std::uint64_t>(h, w * 720 / 1280));
}

// Works in two passes, so that tags inside a kept base are removed too: "{AB/cd}[x]E" becomes
// "AB[x]E" and then "ABE". Line breaks go in the second pass.
std::string clean_caption(const std::string& text) {
  // Ruby groups {base/reading} keep their base.
  std::vector<std::string> chars = characters(text);
  std::vector<std::string> step;
  for (std::size_t i = 0; i < chars.size();) {
    if (chars[i] != "{") {
      step.push_back(chars[i++]);
      continue;
    }
    const std::size_t close = find_char(chars, i + 1, "}");
    const std::size_t slash = find_char(chars, i + 1, "/");
    if (close < chars.size()) {
      // Without a slash, or with one only after the closing brace, the whole group is the base:
      // "{AB}" gives "AB".
      const std::size_t base_end = std::min(slash, close);
      step.insert(step.end(), chars.begin() + static_cast<std::ptrdiff_t>(i + 1),
                  chars.begin() + static_cast<std::ptrdiff_t>(base_end));
      i = close + 1;
    } else if (slash < chars.size()) {
      // A group with a slash but no closing brace keeps its base, and the rest of the text is
      // taken as its reading and dropped.
      step.insert(step.end(), chars.begin() + static_cast<std::ptrdiff_t>(i + 1),
                  chars.begin() + static_cast<std::ptrdiff_t>(slash));
      i = chars.size();
    } else {
      // With neither slash nor closing brace only the brace itself goes, and the text after it is
      // kept.
      ++i;
    }
  }
  // Bracket tags go; an open one takes the rest.
  std::string out;
  for (std::size_t i = 0; i < step.size(); ++i) {
    if (step[i] == "[") {
      const std::size_t close = find_char(step, i + 1, "]");
      if (close >= step.size()) break;
      i = close;
      continue;
    }
    if (step[i] == "\r" || step[i] == "\n") continue;
    out += step[i];
  }
  return out;
}

// Returns an empty vector for a missing or cube texture, an unsupported format or any failed step;
// save_thumbnail turns that into a failure.
std::vector<std::uint8_t> texture_to_bmp(D3DTexture* texture) {
  if (!texture || !texture->texture || (texture->flags & D3DTexture::kCube)) return {};
  IDirect3DTexture9* t = texture->Texture2D();
  D3DSURFACE_DESC desc{};
  if (FAILED(t->GetLevelDesc(0, &desc))) return {};
  const bool wide = desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8;
  // The 16-bit snapshot target (X1R5G5B5) is widened to 8 bits a channel.
  if (!wide && desc.Format != D3DFMT_X1R5G5B5) return {};
  D3DLOCKED_RECT locked{};
  // A render target is read through a system-memory copy.
  IDirect3DSurface9* copy = nullptr;
  if (FAILED(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* level = nullptr;
    // The chain stops at the first failure, so each pointer is tested before its release below.
    // The copy takes the size and format of the level because GetRenderTargetData requires both to
    // match.
    bool read = SUCCEEDED(t->GetDevice(&device)) && device && SUCCEEDED(t->GetSurfaceLevel(0, &level)) &&
                SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                              D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
                SUCCEEDED(device->GetRenderTargetData(level, copy)) &&
                SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
    if (level) level->Release();
    if (device) device->Release();
    if (!read) {
      if (copy) copy->Release();
      return {};
    }
  }
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(desc.Width) * desc.Height);
  for (UINT y = 0; y < desc.Height; ++y) {
    // Rows are found by the pitch, which may be larger than the row's pixels, and are packed
    // without gaps in the output.
    const std::uint8_t* row = static_cast<const std::uint8_t*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch;
    std::uint32_t* out = pixels.data() + static_cast<std::size_t>(y) * desc.Width;
    if (wide) {
      std::memcpy(out, row, desc.Width * 4u);
      continue;
    }
    for (UINT x = 0; x < desc.Width; ++x) {
      std::uint16_t p = 0;
      std::memcpy(&p, row + x * 2u, 2);
      // Repeats the top bits in the low ones so that the full range is reached: 31 becomes 248 + 7
      // = 255 and 16 becomes 128 + 4 = 132.
      const auto five = [](unsigned v) { return (v << 3) | (v >> 2); };
      out[x] = 0xFF000000u | five((p >> 10) & 31u) << 16 | five((p >> 5) & 31u) << 8 | five(p & 31u);
    }
  }
  // Whether a copy exists tells which of the two surfaces was locked.
  if (copy) {
    copy->UnlockRect();
    copy->Release();
  } else {
    t->UnlockRect(0);
  }
  std::vector<std::uint8_t> bmp;
  if (!sys::EncodeBmp(pixels.data(), desc.Width, desc.Height, false, &bmp)) return {};
  return bmp;
}

// Returns 0 on success and 2 on failure. Once the path is known, each failure also deletes the
// slot's thumbnail, so the picture of an earlier save does not stay beside the new one.
int save_thumbnail(int slot, D3DTexture* texture, bool flag, const char* caption) {
  const std::wstring path = thumbnail_path(slot, L".bmp");
  if (path.empty()) return 2;
  const std::vector<std::uint8_t> bmp = texture_to_bmp(texture);
  const std::vector<std::uint8_t> file = make_thumbnail_file(bmp, slot, flag, caption ? caption : "");
  if (file.empty()) {
    delete_file_retry(path);
    return 2;
  }
  const std::size_t slash = path.find_last_of(L"/\\");
  if (slash != std::wstring::npos) sys::CreateDirectories(path.substr(0, slash));
  if (!SaveBufferFile(path.c_str(), file.data(), static_cast<std::uint32_t>(file.size()), true)) {
    delete_file_retry(path);
    return 2;
  }
  return 0;
}

// Returns 0 on success and 1 otherwise. The texture and caption are cleared first, but the flag is
// written only on success. Without a place for the texture it returns 1 even for a good file.
int load_thumbnail(int slot, D3DTexture** texture, bool* flag, std::string* caption) {
  if (texture) *texture = nullptr;
  if (caption) caption->clear();
  const std::wstring path = thumbnail_path(slot, L".bmp");
  if (path.empty() || !sys::FileExists(path)) return 1;
  sys::LocalBlock file = LoadFileBlockW(path.c_str());
  if (!file || file.size() <= kBmpMinimum) return 1;
  const std::optional<thumbnail_info_t> info = check_thumbnail(file.data(), file.size(), slot);
  if (!info) return 1;
  const std::vector<std::uint8_t> bmp = strip_thumbnail(file.data(), file.size(), slot);
  if (bmp.empty() || !texture) return 1;
  const int saved_levels = TextureMipLevels;
  // This global is changed only around the creation and put back before the result is tested, so a
  // failure does not leave the 3 behind for other textures.
  TextureMipLevels = 3;
  D3DTexture* made = nullptr;
  for (D3DFORMAT format : {D3DFMT_R8G8B8, D3DFMT_UNKNOWN})
    if (SUCCEEDED(CreateTextureFromMemory(bmp.data(), static_cast<UINT>(bmp.size()), &made, format))) break;
  TextureMipLevels = saved_levels;
  if (!made) return 1;
  unsigned w = 0, h = 0;
  // Only the recorded image size is reduced; the texture itself is not scaled or copied.
  crop_to_wide(made->imageWidth, made->imageHeight, &w, &h);
  made->imageWidth = w;
  made->imageHeight = h;
  *texture = made;
  if (flag) *flag = info->flag;
  if (caption) *caption = clean_caption(info->caption);
  return 0;
}

bool delete_thumbnail(int slot) {
  const std::wstring path = thumbnail_path(slot, L".bmp");
  return !path.empty() && delete_file_retry(path) == 0;
}

// Returns false only for an empty path or a file that can't be loaded or is too short. A missing
// or dropped thumbnail counts as success, so that copying or exchanging slots goes on without a
// picture.
bool renumber_thumbnail(const std::wstring& path, int new_slot, int old_slot) {
  if (path.empty()) return false;
  if (!sys::FileExists(path)) return true;
  sys::LocalBlock file = LoadFileBlockW(path.c_str());
  if (!file || file.size() <= kBmpMinimum) return false;
  const std::optional<thumbnail_info_t> info = check_thumbnail(file.data(), file.size(), old_slot);
  bool written = false;
  if (info) {
    std::vector<std::uint8_t> bytes(file.data(), file.data() + file.size());
    std::uint8_t* b = bytes.data() + info->block;
    wr32(b + 12, static_cast<std::uint32_t>(new_slot));
    // The sum has to be made again after the number changes, or check_thumbnail would refuse the
    // file.
    wr32(b + 128, Crc32Block128(b));
    written = SaveBufferFile(path.c_str(), bytes.data(), static_cast<std::uint32_t>(bytes.size()), true) != 0;
  }
  // A damaged thumbnail or one of another slot is dropped.
  if (!written) delete_file_retry(path);
  return true;
}

}  // namespace varune::data
