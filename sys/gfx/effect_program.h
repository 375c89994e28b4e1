#pragma once
// Effect programs: GLSL vertex and fragment code with named uniforms that
// replaces the fixed-function stages while it is bound to the device. The
// effects of the rendering layer compile their passes into these.
//
// The device puts a prologue before each stage's code ("#version 330
// core", then the declarations below) and a "#line 1" after it, so the
// compiler's line numbers count from the caller's first line.
//
// Vertex stage inputs (what the vertex format or declaration provides;
// missing ones read as diffuse white, everything else 0):
//   in vec4 aPos; in vec3 aNormal; in vec4 aDiffuse; in vec4 aSpecular;
//   in vec4 aTex0; in vec4 aTex1; in vec4 aTex2; in vec4 aTex3;
// and the helper
//   vec4 DevicePosition(vec4 clip)
// that turns a Direct3D clip-space position (depth 0..w, y up) into
// gl_Position, with Direct3D's pixel centres.
// Fragment stage output: out vec4 fragColor;
//
// Matrices are given as Direct3D matrices (row vectors, 16 floats _11.._44)
// and arrive in GLSL so that "M * v" is Direct3D's v x M. Sampler uniforms
// hold the sampler stage they read; the texture and sampler states bound to
// that stage (SetTexture, SetSamplerState) apply. Render states apply as for
// fixed-function drawing, except alpha test and fog, which an effect does in
// its own code.
#include <cstdint>
#include <string>
#include <vector>

#include "sys/gfx/d3d9.h"

namespace sys::gfx {

enum class UniformType : std::uint8_t {
  Float,   // float, vec2, vec3, vec4: `columns` floats per element
  Matrix,  // mat4: 16 floats per element
  Int,     // int, ivec2..4 and bool: `columns` ints per element
  Sampler2D,
  SamplerCube,
};

struct UniformDesc {
  std::string name;
  UniformType type = UniformType::Float;
  std::uint8_t columns = 1;  // 1..4 for Float and Int
  d3d9::UINT count = 1;      // array elements (1 for a plain value)
};

// Words (floats or ints) that one element of a uniform takes.
d3d9::UINT UniformElementWords(const UniformDesc& u);

class IEffectProgram : public d3d9::IUnknown {
 public:
  // Uniforms in the order they were described.
  virtual d3d9::UINT GetUniformCount() = 0;
  virtual const UniformDesc* GetUniform(d3d9::UINT index) = 0;
  // Writes `count` words from the start of the uniform (floats for Float
  // and Matrix, ints for Int and the stage of a sampler). More words than
  // the uniform holds is D3DERR_INVALIDCALL; fewer leave the rest as it was.
  virtual d3d9::HRESULT SetFloats(d3d9::UINT index, const float* values, d3d9::UINT count) = 0;
  virtual d3d9::HRESULT SetInts(d3d9::UINT index, const int* values, d3d9::UINT count) = 0;
  virtual d3d9::HRESULT GetFloats(d3d9::UINT index, float* values, d3d9::UINT count) = 0;
  virtual d3d9::HRESULT GetInts(d3d9::UINT index, int* values, d3d9::UINT count) = 0;
};

// Compiles and links a program on the device. A compiler or linker failure
// returns D3DERR_INVALIDCALL with the compiler's messages in *errors (when
// given). The null back end checks nothing and keeps the values only.
d3d9::HRESULT CreateEffectProgram(d3d9::IDirect3DDevice9* device, const std::string& vertexCode,
                                  const std::string& fragmentCode, const std::vector<UniformDesc>& uniforms,
                                  IEffectProgram** out, std::string* errors);
// Binds a program in place of the fixed-function stages; null unbinds. The
// device holds a reference while bound. A reset unbinds it.
d3d9::HRESULT SetEffectProgram(d3d9::IDirect3DDevice9* device, IEffectProgram* program);
// The bound program with one more reference, or null.
d3d9::HRESULT GetEffectProgram(d3d9::IDirect3DDevice9* device, IEffectProgram** out);

}  // namespace sys::gfx
