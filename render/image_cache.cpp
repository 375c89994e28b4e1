/*
 * Loads picture bytes by name, converting what it can decode to BMP and sharing the results
 * through one process-wide cache. A lookup either hands out a cached block or reads the file,
 * converts it, evicts old entries to make room and stores the new block; a file that does not
 * convert is returned raw. The cache, the converter state and the failure switch are guarded by
 * the shared resource lock, which is recursive because these functions call one another while
 * holding it.
 */
#include "render/image_cache.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/error_text.h"
#include "platform/file_access.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/resource_lock.h"
#include "render/resource_text.h"
#include "sys/codepage.h"
#include "sys/image.h"
#include "sys/local_alloc.h"
#include "sys/system_info.h"

int WicState = 0;
unsigned char ImageCacheBypass = 0;

namespace {

struct Entry {
  ImageBlock block;
  double lastUse = 0.0;
};

struct Cache {
  Cache() {
    entries.max_load_factor(1.0f);
    entries.rehash(8);
  }
  std::uint64_t total = 0;
  UINT capacity = DefaultImageCacheCapacity();
  std::unordered_map<std::string, Entry> entries;
  UINT hits = 0;
  UINT lookups = 0;
};

// Built on first use, so the default capacity is worked out at that moment.
Cache& TheCache() {
  static Cache cache;
  return cache;
}

// Read only while WicState is 0, so a change has no effect on a converter already started or
// failed.
bool converterFails = false;

void ReleaseConverter() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  ClearImageCache();
  // Only the ready state goes back to 0; a failed start (-1) survives the device wrapper.
  if (WicState > 0) WicState = 0;
}

// Destroying the device wrapper empties the cache and lets the converter
// start again.
void RegisterImageCacheHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    DeviceResourceHooks hooks;
    hooks.releaseAll = ReleaseConverter;
    SetDeviceResourceHooks(DeviceResourceKind::ImageCache, hooks);
  });
}

}  // namespace

UINT DefaultImageCacheCapacity() {
  sys::MemoryFacts facts;
  if (!sys::CurrentMachineInfo().Memory(&facts)) facts = {};
  const std::uint64_t limit = facts.total_virtual >= 0xA0000000ull ? 0x20000000ull : 0x10000000ull;
  // With 2 GiB of physical memory an eighth is 256 MiB and is used as is; with 512 MiB the eighth
  // is 64 MiB and is raised to 128 MiB.
  const std::uint64_t capacity = std::max<std::uint64_t>(std::min(limit, facts.total_physical / 8), 0x8000000ull);
  return static_cast<UINT>(capacity);
}

// --- ImageBytes ---

ImageBytes::ImageBytes(ImageBytes&& o) noexcept
    : fileBuffer(o.fileBuffer), block(std::move(o.block)), size(o.size), data(o.data) {
  o.fileBuffer = nullptr;
  o.size = 0;
  o.data = nullptr;
}

ImageBytes& ImageBytes::operator=(ImageBytes&& o) noexcept {
  if (this != &o) {
    // Frees this object's own buffer first, since overwriting the pointer would leak it. Moving
    // the block keeps its bytes in place, so the copied data pointer stays valid.
    Release();
    fileBuffer = o.fileBuffer;
    block = std::move(o.block);
    size = o.size;
    data = o.data;
    o.fileBuffer = nullptr;
    o.size = 0;
    o.data = nullptr;
  }
  return *this;
}

void ImageBytes::Release() {
  block.reset();
  if (fileBuffer) sys::LocalFree(fileBuffer);
  fileBuffer = nullptr;
  size = 0;
  data = nullptr;
}

// --- Loading ---

bool LoadImageBytes(const std::string& name, bool useCache, ImageBytes* out) {
  if (!out) return false;
  out->Release();
  if (useCache) {
    *out = GetImageBytes(name);
  } else {
    std::uint32_t size = 0;
    const std::wstring wide = sys::Cp932ToWide(name);
    void* file = LoadFileW(wide.c_str(), &size);
    if (file) {
      out->fileBuffer = file;
      out->size = size;
      out->data = file;
    }
  }
  return out->data != nullptr;
}

ImageBytes GetImageBytes(const std::string& name) {
  RegisterImageCacheHooks();
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  Cache& c = TheCache();
  const std::string key = LowerPathKey(name);
  ++c.lookups;
  ImageBytes out;
  if (auto it = c.entries.find(key); it != c.entries.end()) {
    ++c.hits;
    it->second.lastUse = GetSeconds();
    out.block = it->second.block;
    out.size = static_cast<UINT>(out.block->size());
    out.data = out.block->data();
    return out;
  }
  std::uint32_t fileSize = 0;
  const std::wstring wide = sys::Cp932ToWide(name);
  void* file = LoadFileW(wide.c_str(), &fileSize);
  if (!file) return out;
  // On failure the raw file buffer passes to the result, which then frees it.
  ImageBlock bmp = ConvertImageToBmp(file, fileSize);
  if (!bmp) {
    out.fileBuffer = file;
    out.size = fileSize;
    out.data = file;
    return out;
  }
  const std::uint64_t size = bmp->size();
  // With a capacity of 100, a total of 80 and a new block of 30, entries go until the total is 70
  // or less.
  while (c.total + size > c.capacity) {
    // A picture larger than the whole capacity empties the cache and is still stored, so the total
    // can exceed the limit.
    if (c.entries.empty()) {
      c.total = 0;
      break;
    }
    auto oldest = c.entries.begin();
    for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    // Whoever still holds the block keeps it alive.
    c.total -= std::min<std::uint64_t>(c.total, oldest->second.block->size());
    c.entries.erase(oldest);
  }
  // The lock has been held since the failed lookup, so the key is still absent and its size is
  // counted once.
  c.entries[key] = Entry{bmp, GetSeconds()};
  c.total += size;
  sys::LocalFree(file);
  out.block = std::move(bmp);
  out.size = static_cast<UINT>(size);
  out.data = out.block->data();
  return out;
}

ImageBlock ConvertImageToBmp(const void* data, UINT size) {
  RegisterImageCacheHooks();
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  if (WicState == 0) {
    if (converterFails) {
      WicState = -1;
      LogPrintf("Warning: WIC cannot initialized. %s", GetErrorText(static_cast<std::uint32_t>(E_FAIL)));
    } else {
      WicState = 1;
    }
  }
  if (WicState < 0 || !data || size == 0) return nullptr;
  sys::PixelBlock pixels;
  sys::ImageInfo info;
  if (!sys::DecodeImage(data, size, &pixels, &info)) return nullptr;
  // A BMP whose alpha is 0 everywhere reads back as opaque: such a
  // (wholly transparent) picture is not converted.
  const std::uint32_t* first = pixels.get();
  const std::uint32_t* last = first + static_cast<std::size_t>(info.width) * info.height;
  // The top byte of each pixel is its alpha; one non-zero value is enough for the picture to be
  // converted.
  if (info.HasAlpha() && std::all_of(first, last, [](std::uint32_t p) { return (p >> 24) == 0; })) return nullptr;
  auto bmp = std::make_shared<std::vector<std::uint8_t>>();
  if (!sys::EncodeBmp(first, info.width, info.height, info.HasAlpha(), bmp.get())) return nullptr;
  return bmp;
}

void ClearImageCache() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  Cache& c = TheCache();
  c.hits = 0;
  c.lookups = 0;
  // Blocks still held by an ImageBytes outlive this.
  c.entries.clear();
  c.total = 0;
}

ImageCacheStats GetImageCacheStats() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  const Cache& c = TheCache();
  ImageCacheStats s;
  s.total = static_cast<UINT>(std::min<std::uint64_t>(c.total, 0xFFFFFFFFu));
  s.capacity = c.capacity;
  s.entries = static_cast<UINT>(c.entries.size());
  s.hits = c.hits;
  s.lookups = c.lookups;
  return s;
}

// Lowering the limit evicts nothing by itself; the next picture stored does.
void SetImageCacheCapacity(UINT bytes) {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  TheCache().capacity = bytes;
}

void SimulateImageConverterFailure(bool fail) {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  converterFails = fail;
}
