#pragma once
// The smallest form of the two resources the frame rendering keeps in the
// shared field state: the shadow map object (its depth target) and the
// holder of the material effect. The frame rendering grows them.
#include "render/d3dx_effect.h"

class D3DTexture;

class CShadowMap {
 public:
  CShadowMap() = default;
  CShadowMap(const CShadowMap&) = delete;
  CShadowMap& operator=(const CShadowMap&) = delete;
  ~CShadowMap();  // releases the depth target

  D3DTexture* depth_target = nullptr;
};

struct SMaterialEffect {
  ID3DXEffect* effect = nullptr;  // one reference
};
