// The shared project cache and the preparation of loaded projects.
#include "puppet/articulated/ca_cache.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/shell_settings.h"
#include "render/texture.h"
#include "sys/codepage.h"
#include "sys/file.h"

namespace articulated::shared {

namespace detail_ca_cache {

// Shares loaded projects and textures between players and links up the data of a freshly loaded
// project. GetProject looks up a key made from the upper-cased path; on a miss it loads the file,
// lets PrepareProject resolve names into pointers, lets LoadCellMapTextures attach the pictures,
// and then stores a weak reference. Players own the projects and projects own the textures, so the
// caches keep nothing alive. One lock guards the shared state and must be recursive, because
// GetProject calls other functions here that take it again.
struct Caches {
  std::recursive_mutex lock;
  std::unordered_map<std::string, std::weak_ptr<CaProject>> projects;
  std::unordered_map<std::string, std::weak_ptr<D3DTexture>> textures;
  // Project entries that remained after the last purge; GetProject measures growth against it.
  std::size_t lastPurgeCount = 0;
  // Counts attempts, including those that fail.
  std::size_t loads = 0;
  TextureLoader loader;
};

Caches& TheCaches() {
  // The object is not deleted, so no destructor runs at exit and code that runs late in the
  // shutdown can still take the lock.
  static Caches* caches = new Caches();  // lives to the end of the program
  return *caches;
}

bool LeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// A folder as an upper-cased prefix with '/' separators and a trailing '/'.
std::string FolderPrefixOf(const std::wstring& folder) {
  std::string s = sys::WideToCp932(folder);
  std::replace(s.begin(), s.end(), '\\', '/');
  // An empty folder stays empty rather than becoming "/", which would match every rooted path;
  // HasPrefixNoCase refuses an empty prefix.
  if (s.empty()) return s;
  if (s.back() != '/') s += '/';
  return UpperCp932(s);
}

// The same, remembered for the last folder of each slot (the folders change
// only in tests).
std::string FolderPrefix(const std::wstring& folder, int slot) {
  struct Memo {
    std::wstring folder;
    std::string prefix;
    bool set = false;
  };
  // One memo per thread, so no lock is needed. Each caller needs its own slot, 0 or 1; sharing one
  // would make two folders evict each other on every call.
  thread_local Memo memo[2];
  Memo& m = memo[slot];
  if (!m.set || m.folder != folder) {
    m.folder = folder;
    m.prefix = FolderPrefixOf(folder);
    m.set = true;
  }
  return m.prefix;
}

// The prefix must already be in upper case; only the path is converted here.
bool HasPrefixNoCase(const std::string& path, const std::string& prefix) {
  if (prefix.empty() || path.size() < prefix.size()) return false;
  return UpperCp932(path.substr(0, prefix.size())) == prefix;
}

std::string RemoveExtension(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  const std::size_t slash = name.find_last_of("\\/");
  // A dot before the last separator belongs to a folder: "a.b/c" stays whole, while "a.b/c.d"
  // becomes "a.b/c".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
  return name.substr(0, dot);
}

constexpr std::size_t kMaxCellMapName = 1024;

// The mip count travels through a global, which is put back right after the call so that other
// texture loads keep their setting. Returns null on failure; the caller must release the texture.
D3DTexture* LoadWithTextureLayer(const std::string& path, int mipLevels) {
  const int saved = TextureMipLevels;
  TextureMipLevels = mipLevels;
  D3DTexture* texture = nullptr;
  const HRESULT hr = GetTexture(path.c_str(), &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
  TextureMipLevels = saved;
  return SUCCEEDED(hr) ? texture : nullptr;
}

// An installed loader replaces the texture layer entirely. Call it with the cache lock held, as it
// reads c.loader.
D3DTexture* LoadPicture(Caches& c, const std::string& path, int mipLevels) {
  return c.loader ? c.loader(path, mipLevels) : LoadWithTextureLayer(path, mipLevels);
}

// Factor from a picture pixel to a texture coordinate. A 200-pixel picture in a 256-pixel texture
// gives 1/256, so its right edge lies at 200/256. A 512-pixel picture reduced to 256 gives 1/512,
// so its right edge lies at 1. An unknown size gives 0.
float Scale(UINT texture, UINT image) {
  if (texture == 0 || image == 0) return 0;
  const float used = static_cast<float>(std::min(texture, image));
  return used / static_cast<float>(image) / static_cast<float>(texture);
}

}  // namespace detail_ca_cache

std::string UpperCp932(const std::string& text) {
  std::string out = text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (detail_ca_cache::LeadByte(c)) {
      // A trail byte can have the value of a lower-case letter; changing it would produce a
      // different character. A lead byte at the very end simply ends the loop.
      ++i;  // the trail byte is not a letter
    } else if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

// Paths below the articulated or user folder are keyed by the rest of the path, others by the
// whole path. Case is kept, so callers upper-case the path first. The prefixes end in '/', so a
// folder whose name merely starts the same does not match.
std::string MakeCacheKey(const std::string& path) {
  using namespace detail_ca_cache;
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  const std::string articulated = FolderPrefix(sys::ProgramFolder() + L"/articulated", 0);
  const std::string user = FolderPrefix(sys::DocumentsFolder() + UserSubfolder, 1);
  if (HasPrefixNoCase(p, articulated)) return p.substr(articulated.size());
  if (HasPrefixNoCase(p, user)) return p.substr(user.size());
  return p;
}

// Fills the lookup maps and cross pointers. They point into the project's own containers, so
// cells, parts, animations and part animations must not be added, removed or moved afterwards.
// emplace keeps the first entry when names repeat.
void PrepareProject(CaProject& project) {
  using namespace detail_ca_cache;
  std::unordered_map<std::string, CaCellMap*> cellMaps;
  for (const auto& map : project.cellMaps) {
    cellMaps.emplace(UpperCp932(map->name), map.get());
    map->cellMap.clear();
    for (const CaCell& cell : map->cells) map->cellMap.emplace(cell.name, &cell);
  }
  for (const auto& pack : project.animePacks) {
    project.packMap.emplace(UpperCp932(pack->name), pack.get());
    std::unordered_map<std::string, const CaPart*> parts;
    std::unordered_map<int, const CaPart*> byIndex;
    for (const CaPart& part : pack->model.parts) {
      parts.emplace(part.name, &part);
      byIndex.emplace(part.arrayIndex, &part);
    }
    const std::size_t steps = pack->model.parts.size();
    for (CaAnimation& anime : pack->animations) {
      pack->animationMap.emplace(UpperCp932(anime.name), &anime);
      for (CaPartAnime& pa : anime.partAnimes) {
        // Puts the CELL attributes first; the order within both groups is kept.
        std::stable_partition(pa.attributes.begin(), pa.attributes.end(),
                              [](const CaAttribute& a) { return a.tag == kTagCELL; });
        const auto it = parts.find(pa.partName);
        // A part animation naming no part of the model keeps a null part and gets no parent.
        pa.part = it == parts.end() ? nullptr : it->second;
        pa.parentAnime = nullptr;
      }
      // The nearest ancestor animated here; a looping chain ends after as
      // many steps as there are parts, and a part is never its own parent.
      for (CaPartAnime& pa : anime.partAnimes) {
        if (!pa.part) continue;
        // Suppose part 3 hangs on part 1, which hangs on part 0. If part 1 has no animation here
        // but part 0 does, the walk goes from 1 to 0 and links part 3 to part 0's animation. An
        // index of -1 or one missing from the model ends the walk without a parent.
        int parent = pa.part->parentIndex;
        for (std::size_t step = 0; parent != -1 && step < steps; ++step) {
          const auto owner = std::find_if(anime.partAnimes.begin(), anime.partAnimes.end(),
                                          [&](const CaPartAnime& o) {
                                            return &o != &pa && o.part && o.part->arrayIndex == parent;
                                          });
          if (owner != anime.partAnimes.end()) {
            pa.parentAnime = &*owner;
            break;
          }
          const auto model = byIndex.find(parent);
          if (model == byIndex.end()) break;
          parent = model->second->parentIndex;
        }
      }
    }
    // Rebuilt only when the lengths differ. Each name gets one entry, null if it is too long or
    // unknown, so that positions match cellmapNames. The extension and ASCII case are ignored in
    // the match.
    if (pack->cellMapList.size() != pack->cellmapNames.size()) {
      pack->cellMapList.clear();
      for (const std::string& name : pack->cellmapNames) {
        CaCellMap* found = nullptr;
        if (name.size() <= kMaxCellMapName) {
          const auto it = cellMaps.find(UpperCp932(RemoveExtension(name)));
          if (it != cellMaps.end()) found = it->second;
        }
        pack->cellMapList.push_back(found);
      }
    }
  }
}

// An empty loader brings back the texture layer. Textures that are still alive in the cache are
// not loaded again.
void SetTextureLoader(TextureLoader loader) {
  auto& c = detail_ca_cache::TheCaches();
  std::lock_guard<std::recursive_mutex> hold(c.lock);
  c.loader = std::move(loader);
}

void LoadCellMapTextures(CaProject& project, const std::string& projectPath) {
  using namespace detail_ca_cache;
  Caches& c = TheCaches();
  std::lock_guard<std::recursive_mutex> hold(c.lock);
  const std::size_t slash = projectPath.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string() : projectPath.substr(0, slash + 1);
  for (const auto& map : project.cellMaps) {
    // Cleared first, so a map whose picture is rejected or fails to load ends up with no texture
    // and zero scales.
    map->texture.reset();
    map->uPerPixel = map->vPerPixel = 0;
    std::string reason;
    const std::string full = CombineDataPath(folder, project.imageBaseDirectory, map->imagePath, &reason);
    if (full.empty()) {
      LogPrintf("articulated::shared::GetProject: skipped image \"%s\": %s", map->imagePath.c_str(), reason.c_str());
      continue;
    }
    // Cell maps that name the same picture share one texture. The key comes from the full path
    // even if the file beside the others is the one loaded.
    std::weak_ptr<D3DTexture>& entry = c.textures[MakeCacheKey(UpperCp932(full))];
    std::shared_ptr<D3DTexture> texture = entry.lock();
    if (!texture) {
      const int mips = MipMap ? 3 : 1;
      D3DTexture* loaded = nullptr;
      std::string name = map->imagePath;
      std::replace(name.begin(), name.end(), '\\', '/');
      const std::size_t cut = name.find_last_of('/');
      // For "img/a.png" this tries "a.png" in the base directory first and falls back to
      // "img/a.png", whose failure is not silenced.
      if (cut != std::string::npos) {
        // The picture beside the others first, quietly: a miss there is normal.
        const std::string beside = CombineDataPath(folder, project.imageBaseDirectory, name.substr(cut + 1), &reason);
        if (!beside.empty()) {
          LogQuietScope quiet;
          loaded = LoadPicture(c, beside, mips);
        }
      }
      if (!loaded) loaded = LoadPicture(c, full, mips);
      if (loaded) {
        // The pointer takes over the loaded reference and releases it with the last user; the
        // cache entry is only weak.
        texture = std::shared_ptr<D3DTexture>(loaded, smart_ptr::releaser_t());
        entry = texture;
      }
    }
    map->texture = texture;
    if (texture) {
      map->uPerPixel = Scale(texture->width, texture->imageWidth);
      map->vPerPixel = Scale(texture->height, texture->imageHeight);
    }
  }
}

// Expects an absolute path in canonical form. The lock is held during the whole load, so a second
// caller asking for the same path waits and then receives the same project. Returns null when
// loading fails; the entry stays expired and the next call tries again.
std::shared_ptr<CaProject> GetProject(const std::string& absolutePath) {
  using namespace detail_ca_cache;
  Caches& c = TheCaches();
  std::lock_guard<std::recursive_mutex> hold(c.lock);
  std::weak_ptr<CaProject>& entry = c.projects[MakeCacheKey(UpperCp932(absolutePath))];
  if (std::shared_ptr<CaProject> live = entry.lock()) return live;
  ++c.loads;
  std::shared_ptr<CaProject> project(LoadSsProject(absolutePath.c_str()).release());
  if (!project) {
    LogPrintf("%s: error: %s \"%s\"", "articulated::shared::GetProject", "Articulated project load error.",
              absolutePath.c_str());
    return nullptr;
  }
  PrepareProject(*project);
  LoadCellMapTextures(*project, absolutePath);
  // Must come before the purge, which erases expired entries; this one would otherwise be removed,
  // leaving the reference dangling.
  entry = project;
  const std::size_t n = c.projects.size();
  // Purges when the number of entries has moved by more than 15 since the last purge: with 4 left
  // then, the 20th entry triggers it. The comparison avoids unsigned wrap-around.
  if ((n > c.lastPurgeCount ? n - c.lastPurgeCount : c.lastPurgeCount - n) > 15) PurgeCaches();
  return project;
}

// Removes only entries whose object is gone, so projects and textures in use stay shared.
void PurgeCaches() {
  using namespace detail_ca_cache;
  Caches& c = TheCaches();
  std::lock_guard<std::recursive_mutex> hold(c.lock);
  std::erase_if(c.projects, [](const auto& e) { return e.second.expired(); });
  std::erase_if(c.textures, [](const auto& e) { return e.second.expired(); });
  c.lastPurgeCount = c.projects.size();
}

std::size_t ProjectLoadCount() {
  auto& c = detail_ca_cache::TheCaches();
  std::lock_guard<std::recursive_mutex> hold(c.lock);
  return c.loads;
}

// Includes expired entries that have not been purged yet, so it can exceed the number of live
// projects.
std::size_t ProjectCacheSize() {
  auto& c = detail_ca_cache::TheCaches();
  std::lock_guard<std::recursive_mutex> hold(c.lock);
  return c.projects.size();
}

}  // namespace articulated::shared
