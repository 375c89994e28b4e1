#pragma once
// The program-wide cache of articulated projects: one shared CaProject per
// project file while a player holds it, prepared for playback (name maps,
// part links, parent animations, attribute order, cell-map lists). The
// cache keeps weak references only.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "puppet/articulated/ca_project.h"

namespace articulated::shared {

// The shared project of a file (absolute path), loaded and prepared the
// first time; empty (logged) when it cannot be loaded.
std::shared_ptr<CaProject> GetProject(const std::string& absolutePath);
// The path without the articulated folder's or the user folder's prefix
// (compared without regard to case); other paths whole.
std::string MakeCacheKey(const std::string& path);
// Removes expired entries.
void PurgeCaches();
// Fills the members the player uses (no textures). Part chains that loop
// are walked at most as many steps as the model has parts.
void PrepareProject(CaProject& project);
// Loads a picture as a texture with the given mip levels; null when it
// fails. The reference returned is the caller's. Empty: the texture layer.
using TextureLoader = std::function<D3DTexture*(const std::string& path, int mipLevels)>;
void SetTextureLoader(TextureLoader loader);
// Gives each cell map its texture (shared through the texture cache) and
// its texture-coordinate scale.
void LoadCellMapTextures(CaProject& project, const std::string& projectPath);
// CP932-aware upper case.
std::string UpperCp932(const std::string& text);

// Project files loaded so far (tests and benchmarks).
std::size_t ProjectLoadCount();
// Entries of the project cache, live or not.
std::size_t ProjectCacheSize();

}  // namespace articulated::shared
