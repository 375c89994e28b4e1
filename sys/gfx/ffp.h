#pragma once
// The fixed-function pipeline as generated GLSL: a key made of every state
// that changes the code, and the vertex and fragment sources for a key.
// Values that only change numbers (matrices, colours, fog range, alpha
// reference) are uniforms, so one program serves many draws.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace sys::gfx {

constexpr int kFfpStages = 4;   // texture stages run by the generated code
constexpr int kFfpLights = 8;   // active lights
constexpr int kFfpClipPlanes = 6;

// Attribute locations.
enum FfpAttribute : int {
  kAttrPosition = 0,
  kAttrNormal = 1,
  kAttrDiffuse = 2,
  kAttrSpecular = 3,
  kAttrTex0 = 4,  // .. 7
};

struct FfpStage {
  std::uint8_t colorOp, colorArg0, colorArg1, colorArg2;
  std::uint8_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
  std::uint8_t resultArg;
  std::uint8_t texCoordSet;   // input set 0..3
  std::uint8_t texGen;        // TCI high word >> 16 (0 pass-through)
  std::uint8_t texTransform;  // count (0 = none), +8 when projected
  std::uint8_t textureKind;   // 0 none, 1 2-D, 2 cube
};

struct FfpKey {
  std::uint8_t pretransformed;
  std::uint8_t hasNormal, hasDiffuse, hasSpecular;
  std::uint8_t texSetMask;  // inputs present
  std::uint8_t texSetSize[4];  // components of each input set (1..4)
  std::uint8_t lighting;
  std::uint8_t lightCount;
  std::uint8_t lightType[kFfpLights];  // D3DLIGHTTYPE of each active light
  std::uint8_t specularEnable, localViewer, normalizeNormals, colorVertex;
  std::uint8_t diffuseSource, ambientSource, specularSource, emissiveSource;
  std::uint8_t fog;         // 0 off, 1 vertex, 2 table, 3 from specular alpha
  std::uint8_t fogFormula;  // D3DFOGMODE for vertex/table fog
  std::uint8_t rangeFog;
  std::uint8_t alphaFunc;   // D3DCMPFUNC, ALWAYS when the test is off
  std::uint8_t clipMask;
  std::uint8_t stageCount;
  FfpStage stage[kFfpStages];

  bool operator==(const FfpKey& o) const { return std::memcmp(this, &o, sizeof(FfpKey)) == 0; }
};

struct FfpKeyHash {
  std::size_t operator()(const FfpKey& k) const {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&k);
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < sizeof(FfpKey); ++i) h = (h ^ p[i]) * 1099511628211ull;
    return static_cast<std::size_t>(h);
  }
};

std::string FfpVertexSource(const FfpKey& key);
std::string FfpFragmentSource(const FfpKey& key);

}  // namespace sys::gfx
