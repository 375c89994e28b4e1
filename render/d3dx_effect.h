#pragma once
// ID3DXEffect: an effect made from an effect file (render/effect_file.h):
// parameters set by handle or name, techniques of passes, each pass one
// effect program of the device (sys/gfx/effect_program.h) with its render
// states. Begin saves what the technique's passes change (the render and
// sampler states they set, the textures of the sampler stages and the bound
// program) and End puts it back, unless told not to.
#include <cstdint>
#include <string>
#include <vector>

#include "render/d3d.h"
#include "vlib/d3dx_math.h"
#include "render/effect_file.h"
#include "sys/gfx/effect_program.h"

// A handle is the pointer returned by a Get...ByName call, or a name.
using D3DXHANDLE = const char*;

constexpr DWORD D3DXFX_DONOTSAVESTATE = 0x1;
constexpr DWORD D3DXFX_DONOTSAVESHADERSTATE = 0x2;
constexpr DWORD D3DXFX_DONOTSAVESAMPLERSTATE = 0x4;
constexpr DWORD D3DXFX_NOT_CLONEABLE = 0x800;
constexpr DWORD D3DXSHADER_SKIPVALIDATION = 0x2;

class ID3DXEffect {
 public:
  unsigned long AddRef() { return ++refs_; }
  unsigned long Release();

  D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name);
  D3DXHANDLE GetTechniqueByName(const char* name);
  D3DXHANDLE GetTechnique(UINT index);
  D3DXHANDLE GetCurrentTechnique() const;
  HRESULT SetTechnique(D3DXHANDLE technique);

  // Values go in as 32-bit words in the parameter's order; a value longer
  // than the parameter is D3DERR_INVALIDCALL.
  HRESULT SetValue(D3DXHANDLE parameter, const void* data, UINT bytes);
  HRESULT GetValue(D3DXHANDLE parameter, void* data, UINT bytes);
  HRESULT SetFloat(D3DXHANDLE parameter, float value);
  HRESULT GetFloat(D3DXHANDLE parameter, float* value);
  HRESULT SetFloatArray(D3DXHANDLE parameter, const float* values, UINT count);
  HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector);
  HRESULT SetVectorArray(D3DXHANDLE parameter, const D3DXVECTOR4* vectors, UINT count);
  HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix);
  HRESULT SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* matrices, UINT count);
  HRESULT SetInt(D3DXHANDLE parameter, INT value);
  HRESULT SetBool(D3DXHANDLE parameter, BOOL value);
  HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture);
  HRESULT GetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9** texture);

  HRESULT Begin(UINT* passes, DWORD flags);
  HRESULT BeginPass(UINT pass);
  // Gives the values and textures set inside a pass to the device.
  HRESULT CommitChanges();
  HRESULT EndPass();
  HRESULT End();
  HRESULT OnLostDevice();
  HRESULT OnResetDevice();

  // For tests and tools.
  const EffectFileDesc& Desc() const { return desc_; }
  bool InBegin() const { return begun_; }
  int CurrentPass() const { return pass_; }
  int lostCount = 0;
  int resetCount = 0;

 private:
  friend HRESULT D3DXCreateEffect(IDirect3DDevice9*, const void*, UINT, const void*, void*, DWORD, void*,
                                  ID3DXEffect**, std::string*);
  ID3DXEffect() = default;
  ~ID3DXEffect();
  int ParameterIndex(D3DXHANDLE h) const;
  int TechniqueIndex(D3DXHANDLE h) const;
  HRESULT Write(D3DXHANDLE parameter, const void* data, UINT words, bool floats);
  HRESULT ApplyValues();
  void RestoreSaved();

  struct Parameter {
    std::vector<std::uint32_t> values;
    IDirect3DBaseTexture9* texture = nullptr;
    int uniform = -1;  // index in every pass program, -1 for textures
  };
  struct SavedRender {
    D3DRENDERSTATETYPE state;
    DWORD value;
  };
  struct SavedSampler {
    DWORD stage;
    D3DSAMPLERSTATETYPE type;
    DWORD value;
  };

  unsigned long refs_ = 1;
  IDirect3DDevice9* device_ = nullptr;
  EffectFileDesc desc_;
  std::vector<Parameter> params_;
  // programs_[technique][pass]
  std::vector<std::vector<sys::gfx::IEffectProgram*>> programs_;
  int technique_ = 0;
  bool begun_ = false;
  int pass_ = -1;
  DWORD beginFlags_ = 0;
  std::vector<SavedRender> savedRender_;
  std::vector<SavedSampler> savedSampler_;
  struct SavedTexture {
    bool valid = false;
    IDirect3DBaseTexture9* texture = nullptr;  // one reference
  };
  std::vector<SavedTexture> savedTextures_;  // per sampler stage
  sys::gfx::IEffectProgram* savedProgram_ = nullptr;
  bool savedProgramValid_ = false;
};

// Parses the effect file and compiles every pass. On failure *errors gets
// the messages (the format's, or the GLSL compiler's with the technique and
// pass named) and E_FAIL is returned. defines, include and pool are not
// supported and must be null.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT size, const void* defines, void* include,
                         DWORD flags, void* pool, ID3DXEffect** effect, std::string* errors);
