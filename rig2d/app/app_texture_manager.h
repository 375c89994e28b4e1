#pragma once
// The model textures: loaded through the program's texture cache (shared by
// path), kept with one reference each under ids that count up from 1.
#include <cstdint>
#include <string>
#include <vector>

#include "render/d3d.h"

class D3DTexture;

namespace rig2d {

class AppTextureManager {
 public:
  struct TextureInfo {
    std::uint64_t id = 0;
    std::uint32_t width = 0, height = 0;
    std::string fileName;
  };

  AppTextureManager() = default;
  AppTextureManager(const AppTextureManager&) = delete;
  AppTextureManager& operator=(const AppTextureManager&) = delete;
  ~AppTextureManager() { ReleaseTextures(); }

  // None (logged "Texture Load Error : <path>") when the file gives no
  // texture. `mip_levels` applies while mip-mapping is allowed.
  const TextureInfo* CreateTextureFromFile(bool premultiply, int mip_levels, const char* path);
  // An id that is not present changes nothing.
  void ReleaseTexture(std::uint64_t id);
  void ReleaseTextures();
  IDirect3DTexture9* GetTexture(std::uint64_t id) const;
  int GetCount() const { return static_cast<int>(infos_.size()); }

  // The program's manager (made on first use).
  static AppTextureManager* GetInstance();

 private:
  std::vector<IDirect3DTexture9*> textures_;
  std::vector<D3DTexture*> program_textures_;
  std::vector<TextureInfo*> infos_;
  std::uint64_t last_id_ = 0;
};

}  // namespace rig2d
