// AppTextureManager.
#include "rig2d/app/app_texture_manager.h"

#include "render/texture.h"
#include "rig2d/app/app_allocator.h"

namespace rig2d {

// Loads model textures through the shared texture cache and hands them out by id. Each entry lives
// at one index across three parallel vectors and owns two references, one on the cache's texture
// object and one on the Direct3D texture, so additions and removals must touch all three together.
// Ids are not reused, even after everything is released.
const AppTextureManager::TextureInfo* AppTextureManager::CreateTextureFromFile(bool premultiply, int mip_levels,
                                                                               const char* path) {
  if (!path) return nullptr;
  D3DTexture* program = FindTexture(path, 1, D3DFMT_UNKNOWN);
  if (program) {
    program->AddRef();
  } else {
    // The loader reads its mip count from this global, so it is swapped for one call and put back
    // on failure too.
    const int previous = TextureMipLevels;
    TextureMipLevels = MipMapAllowed ? mip_levels : 1;
    if (FAILED(::GetTexture(path, &program, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED))) program = nullptr;
    TextureMipLevels = previous;
  }
  IDirect3DTexture9* texture = program ? program->Texture2D() : nullptr;
  if (!texture) {
    ModelLog("Texture Load Error : %s", path);
    if (program) program->Release();
    return nullptr;
  }
  auto* info = new TextureInfo{last_id_ + 1, program->width, program->height, path};
  texture->AddRef();
  textures_.push_back(texture);
  program_textures_.push_back(program);
  infos_.push_back(info);
  last_id_ = info->id;

  if (premultiply) {
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
      for (std::uint32_t y = 0; y < info->height; ++y) {
        auto* row = static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch;
        for (std::uint32_t x = 0; x < info->width; ++x) {
          std::uint8_t* p = row + 4 * x;
          // Adding one lets a shift replace division by 255: alpha 255 keeps the colour, alpha 0
          // gives 0, and colour 200 at alpha 128 gives 200 * 129 >> 8 = 100.
          const unsigned alpha = p[3] + 1u;
          for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * alpha) >> 8);
        }
      }
      texture->UnlockRect(0);
    }
  }
  return info;
}

// Also frees the TextureInfo that CreateTextureFromFile returned, so pointers to it end here.
void AppTextureManager::ReleaseTexture(std::uint64_t id) {
  for (std::size_t i = 0; i < infos_.size(); ++i) {
    if (infos_[i]->id != id) continue;
    delete infos_[i];
    infos_.erase(infos_.begin() + static_cast<std::ptrdiff_t>(i));
    textures_[i]->Release();
    textures_.erase(textures_.begin() + static_cast<std::ptrdiff_t>(i));
    program_textures_[i]->Release();
    program_textures_.erase(program_textures_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void AppTextureManager::ReleaseTextures() {
  for (std::size_t i = 0; i < infos_.size(); ++i) {
    delete infos_[i];
    textures_[i]->Release();
    program_textures_[i]->Release();
  }
  infos_.clear();
  textures_.clear();
  program_textures_.clear();
}

// The pointer is borrowed: no reference is added for the caller.
IDirect3DTexture9* AppTextureManager::GetTexture(std::uint64_t id) const {
  for (std::size_t i = 0; i < infos_.size(); ++i)
    if (infos_[i]->id == id) return textures_[i];
  return nullptr;
}

AppTextureManager* AppTextureManager::GetInstance() {
  static AppTextureManager* manager = new AppTextureManager();
  return manager;
}

}  // namespace rig2d
