/*
 * Loads the named textures one by one and keeps only the references that loaded.
 */
#include "effect/shared/catalog_effect.h"

#include "render/texture.h"

namespace efEffect {

void CCatalogEffect::Preload(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    D3DTexture* t = nullptr;
    if (LoadEffectTexture(t, name) && t) resources.textures.push_back(t);
  }
}

}  // namespace efEffect
