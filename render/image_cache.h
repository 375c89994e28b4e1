#pragma once
// Picture bytes for the texture loaders, and the image cache: while the
// shell's "EnableImageCache" setting is on, each picture is decoded once,
// kept as a BMP file in a size-bounded cache keyed by its lower-cased name,
// and later loads take it from there. The least recently used pictures go
// first when the cache would grow beyond its capacity.
//
// Cached blocks are shared: a block handed out in an ImageBytes stays valid
// until that ImageBytes is released, even when the cache drops the entry in
// between (eviction only drops the cache's reference).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/d3d.h"

// The bytes of one BMP file made by the converter.
using ImageBlock = std::shared_ptr<const std::vector<std::uint8_t>>;

// The result of a load: the file's bytes (fileBuffer, LoadFileW memory) or
// a cache block (block); data and size describe what to decode. Moved,
// never copied; Release (or the destructor) gives everything back.
class ImageBytes {
 public:
  ImageBytes() = default;
  ~ImageBytes() { Release(); }
  ImageBytes(ImageBytes&& other) noexcept;
  ImageBytes& operator=(ImageBytes&& other) noexcept;
  ImageBytes(const ImageBytes&) = delete;
  ImageBytes& operator=(const ImageBytes&) = delete;

  void Release();
  explicit operator bool() const { return data != nullptr; }

  void* fileBuffer = nullptr;  // freed with LocalFree
  ImageBlock block;            // the cache block this result holds
  UINT size = 0;
  const void* data = nullptr;
};

// Cached (GetImageBytes) or straight from the file. False when there are
// no bytes (out is then empty).
bool LoadImageBytes(const std::string& name, bool useCache, ImageBytes* out);
// Through the cache; an empty record when the file is missing. A picture
// the converter cannot read comes back as the file's bytes, uncached.
ImageBytes GetImageBytes(const std::string& name);
// Decodes a picture file and encodes it as a BMP file; null when the data
// is no picture (or the converter failed to start, which it then never
// tries again).
ImageBlock ConvertImageToBmp(const void* data, UINT size);
// Drops every entry; hits and lookups start again, the capacity stays.
void ClearImageCache();

// The converter's state: 0 not tried, 1 ready, -1 failed (for good).
extern int WicState;
// While set, the texture loaders read pictures without the cache.
extern unsigned char ImageCacheBypass;

struct ImageCacheStats {
  UINT total = 0;     // bytes of the cached blocks
  UINT capacity = 0;  // byte limit
  UINT entries = 0;
  UINT hits = 0;
  UINT lookups = 0;
};
ImageCacheStats GetImageCacheStats();
// The capacity taken from the machine's memory: min(512 MiB, or 256 MiB
// below 2.5 GiB of address space; physical / 8), at least 128 MiB.
UINT DefaultImageCacheCapacity();

// Test seams: the byte limit, and a converter that fails to start.
void SetImageCacheCapacity(UINT bytes);
void SimulateImageConverterFailure(bool fail);
