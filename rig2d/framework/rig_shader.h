#pragma once
// The one effect every Rig renderer draws with (seven techniques: the mask
// setup and the normal, masked and inverted-masked draws, each also for
// premultiplied textures) and its vertex declaration: x, y, u, v floats.
#include <cstddef>

#include "render/d3d.h"
#include "render/d3dx_effect.h"

namespace rig2d {

class RigShader_D3D9 {
 public:
  RigShader_D3D9() = default;
  ~RigShader_D3D9();
  RigShader_D3D9(const RigShader_D3D9&) = delete;
  RigShader_D3D9& operator=(const RigShader_D3D9&) = delete;

  // Creates the effect and the declaration when neither exists, then sets
  // the declaration on the device.
  void SetupShader(IDirect3DDevice9* device);
  // Releases the declaration and the effect (before a device reset).
  void ReleaseProgram();
  ID3DXEffect* GetShaderEffect() const { return effect_; }
  IDirect3DVertexDeclaration9* GetVertexDeclaration() const { return declaration_; }

  // The effect text (tests replace it to see a broken one refused; null
  // puts the built-in text back).
  static const char* EffectText();
  static void SetEffectTextForTest(const char* text);

 private:
  ID3DXEffect* effect_ = nullptr;
  IDirect3DVertexDeclaration9* declaration_ = nullptr;
};

}  // namespace rig2d
