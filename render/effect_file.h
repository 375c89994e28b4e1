#pragma once
// The effect file format: a text file that declares an effect's named
// parameters and samplers, optional GLSL shared by every stage, and
// techniques made of passes, each pass with render states and the GLSL of
// its vertex and fragment stages.
//
//   effect 1
//   // A comment line.
//   parameter float4x4 mWVP
//   parameter float4 Colour = 1 1 1 1
//   parameter float Weights[4] = 0.25 0.25 0.25 0.25
//   parameter bool Enabled = true
//   parameter texture BaseTex
//   sampler BaseSampler 2d BaseTex MINFILTER=2 MAGFILTER=2 ADDRESSU=3
//   shared <<<
//   vec4 Tint(vec4 c) { return c * Colour; }
//   >>>
//   technique Main
//   pass P0
//   state ALPHABLENDENABLE TRUE
//   state SRCBLEND 5
//   vertex <<<
//   out vec2 uv;
//   void main() { gl_Position = DevicePosition(mWVP * vec4(aPos.xyz, 1.0)); uv = aTex0.xy; }
//   >>>
//   fragment <<<
//   in vec2 uv;
//   void main() { fragColor = Tint(texture(BaseSampler, uv)); }
//   >>>
//
// Lines outside code blocks are a keyword and words separated by blanks;
// empty lines and lines starting with "//" are skipped. A code block runs
// from the line after "<<<" to a line that is only ">>>" and is kept as it
// is. Parameter types: float, float2, float3, float4, float4x4, int, int2,
// int3, int4, bool, texture; an array takes "[n]". Every parameter but a
// texture is a uniform of its GLSL type under its own name; every sampler
// is a sampler2D or samplerCube uniform that reads its texture parameter
// on the sampler stage of its position (first sampler stage 0). Render and
// sampler states are the Direct3D names without their prefix; values are
// numbers (decimal or 0x hex), TRUE or FALSE. The vertex and fragment
// prologues of sys/gfx/effect_program.h come before the code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "render/d3d.h"
#include "sys/gfx/effect_program.h"

enum class EffectParameterType : std::uint8_t {
  Float, Float2, Float3, Float4, Matrix, Int, Int2, Int3, Int4, Bool, Texture,
};

struct EffectParameterDesc {
  std::string name;
  EffectParameterType type = EffectParameterType::Float;
  UINT count = 1;                     // array elements
  bool array = false;
  std::vector<std::uint32_t> values;  // every word of the value (floats or ints); empty for textures
};

struct EffectSamplerDesc {
  std::string name;
  bool cube = false;
  UINT texture = 0;  // index of the texture parameter
  UINT stage = 0;
  std::vector<std::pair<D3DSAMPLERSTATETYPE, DWORD>> states;
};

struct EffectPassDesc {
  std::string name;
  std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;
  std::string vertex, fragment;
  int vertexLine = 0, fragmentLine = 0;  // file line of each block's first line
};

struct EffectTechniqueDesc {
  std::string name;
  std::vector<EffectPassDesc> passes;
};

struct EffectFileDesc {
  std::vector<EffectParameterDesc> parameters;
  std::vector<EffectSamplerDesc> samplers;
  std::string shared;
  int sharedLine = 0;
  std::vector<EffectTechniqueDesc> techniques;
};

// Limits of the format.
constexpr UINT kMaxEffectParameters = 256;
constexpr UINT kMaxEffectSamplers = 8;
constexpr UINT kMaxEffectTechniques = 64;
constexpr UINT kMaxEffectPasses = 16;
constexpr UINT kMaxEffectArray = 1024;
constexpr std::size_t kMaxEffectName = 63;

// False with the messages ("memory(line): error: text", one per line) in
// *errors for text that breaks the format.
bool ParseEffectFile(const void* data, std::size_t size, EffectFileDesc* out, std::string* errors);

// Words of one element of a parameter (0 for textures).
UINT EffectParameterWords(EffectParameterType type);
// The GLSL type name of a parameter ("" for textures).
const char* EffectGlslType(EffectParameterType type);

// The uniforms of every pass program: the parameters but textures, in
// order, then the samplers.
std::vector<sys::gfx::UniformDesc> EffectUniforms(const EffectFileDesc& effect);
// A pass stage's code: the uniform declarations, the shared code and the
// stage's block, with #line directives that keep the file's line numbers.
std::string EffectStageCode(const EffectFileDesc& effect, const EffectPassDesc& pass, bool fragment);
