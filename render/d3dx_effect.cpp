/*
 * Turns a parsed effect file into device programs and plays its techniques pass by pass.
 * D3DXCreateEffect builds one program per pass and a CPU copy of the parameter values; the setters
 * change only that copy, and BeginPass or CommitChanges uploads it. The calls nest as Begin,
 * BeginPass, EndPass, End, with begun_ and pass_ recording the position and rejecting calls out of
 * order. Begin reads the device state into the saved lists before a pass changes it, and End
 * writes it back. The effect holds a reference on its device, its programs, its set textures and
 * whatever Begin saved.
 */
#include "render/d3dx_effect.h"

#include <algorithm>
#include <cstring>

namespace {

// Relies on the integer-valued types standing together in the enum, from Int to Bool. These hold
// int32 bits in their words; the other non-texture types are treated as float bits.
bool IntLike(EffectParameterType t) { return t >= EffectParameterType::Int && t <= EffectParameterType::Bool; }

}  // namespace

// Saved textures and the saved program are still held here if the effect dies between Begin and
// End; they are released but not put back on the device. The device reference goes last, after the
// objects used with it.
ID3DXEffect::~ID3DXEffect() {
  for (auto& passes : programs_) {
    for (auto* p : passes) {
      if (p) p->Release();
    }
  }
  for (Parameter& p : params_) {
    if (p.texture) p.texture->Release();
  }
  for (SavedTexture& t : savedTextures_) {
    if (t.texture) t.texture->Release();
  }
  if (savedProgram_) savedProgram_->Release();
  if (device_) device_->Release();
}

unsigned long ID3DXEffect::Release() {
  // The count is kept in a local because refs_ no longer exists once the object is deleted.
  const unsigned long left = --refs_;
  if (left == 0) delete this;
  return left;
}

// Accepts both kinds of handle: first by pointer identity, which finds the exact parameter without
// reading text, then by comparing names, where the first match wins. Handles point into the
// strings of desc_, so desc_ must not change after creation.
int ID3DXEffect::ParameterIndex(D3DXHANDLE h) const {
  if (!h) return -1;
  for (std::size_t i = 0; i < desc_.parameters.size(); ++i) {
    if (desc_.parameters[i].name.c_str() == h) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < desc_.parameters.size(); ++i) {
    if (desc_.parameters[i].name == h) return static_cast<int>(i);
  }
  return -1;
}

int ID3DXEffect::TechniqueIndex(D3DXHANDLE h) const {
  if (!h) return -1;
  for (std::size_t i = 0; i < desc_.techniques.size(); ++i) {
    if (desc_.techniques[i].name.c_str() == h) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < desc_.techniques.size(); ++i) {
    if (desc_.techniques[i].name == h) return static_cast<int>(i);
  }
  return -1;
}

D3DXHANDLE ID3DXEffect::GetParameterByName(D3DXHANDLE parent, const char* name) {
  if (parent) return nullptr;  // no structures
  const int i = ParameterIndex(name);
  return i < 0 ? nullptr : desc_.parameters[static_cast<std::size_t>(i)].name.c_str();
}

D3DXHANDLE ID3DXEffect::GetTechniqueByName(const char* name) {
  const int i = TechniqueIndex(name);
  return i < 0 ? nullptr : desc_.techniques[static_cast<std::size_t>(i)].name.c_str();
}

D3DXHANDLE ID3DXEffect::GetTechnique(UINT index) {
  return index < desc_.techniques.size() ? desc_.techniques[index].name.c_str() : nullptr;
}

// Indexes without a check: technique_ starts at 0 and SetTechnique stores only found indices, so
// the effect needs at least one technique.
D3DXHANDLE ID3DXEffect::GetCurrentTechnique() const {
  return desc_.techniques[static_cast<std::size_t>(technique_)].name.c_str();
}

HRESULT ID3DXEffect::SetTechnique(D3DXHANDLE technique) {
  const int i = TechniqueIndex(technique);
  // Refused between Begin and End, because the saved states and the pass count given to the caller
  // belong to the technique that was current at Begin.
  if (i < 0 || begun_) return D3DERR_INVALIDCALL;
  technique_ = i;
  return D3D_OK;
}

// Shared path of the typed setters. The input is read as 32-bit words, `floats` telling whether
// they hold float or int bits, and each word is converted to the parameter's own type. Input
// shorter than the parameter leaves the remaining words as they were, and zero words with null
// data succeeds without a change.
HRESULT ID3DXEffect::Write(D3DXHANDLE parameter, const void* data, UINT words, bool floats) {
  const int i = ParameterIndex(parameter);
  if (i < 0 || (words && !data)) return D3DERR_INVALIDCALL;
  const EffectParameterDesc& d = desc_.parameters[static_cast<std::size_t>(i)];
  Parameter& p = params_[static_cast<std::size_t>(i)];
  if (d.type == EffectParameterType::Texture) return D3DERR_INVALIDCALL;
  // Longer arrays are cut to the parameter; values convert between float
  // and integer parameters.
  const UINT n = std::min<UINT>(words, static_cast<UINT>(p.values.size()));
  const auto* in = static_cast<const std::uint32_t*>(data);
  for (UINT k = 0; k < n; ++k) {
    std::uint32_t w = in[k];
    if (floats && IntLike(d.type)) {
      float f;
      std::memcpy(&f, &w, 4);
      // Bool tests against zero before any truncation, so 0.5 becomes 1, while an Int parameter
      // given 2.7 stores 2.
      const auto v = d.type == EffectParameterType::Bool ? static_cast<std::int32_t>(f != 0.0f)
                                                          : static_cast<std::int32_t>(f);
      std::memcpy(&w, &v, 4);
    } else if (!floats && !IntLike(d.type)) {
      std::int32_t v;
      std::memcpy(&v, &w, 4);
      // An int given to a float parameter is converted by value: 3 is stored as the bits of 3.0f,
      // not as the bit pattern 3.
      const auto f = static_cast<float>(v);
      std::memcpy(&w, &f, 4);
    } else if (d.type == EffectParameterType::Bool) {
      // Integer input to a Bool parameter is normalised, so 5 is stored as 1.
      w = w != 0;
    }
    p.values[k] = w;
  }
  return D3D_OK;
}

// Unlike the typed setters this copies the words unconverted, so the caller must supply them in
// the parameter's own type. Too much data is refused here rather than cut.
HRESULT ID3DXEffect::SetValue(D3DXHANDLE parameter, const void* data, UINT bytes) {
  const int i = ParameterIndex(parameter);
  if (i < 0 || (bytes && !data)) return D3DERR_INVALIDCALL;
  Parameter& p = params_[static_cast<std::size_t>(i)];
  if (desc_.parameters[static_cast<std::size_t>(i)].type == EffectParameterType::Texture) {
    // For a texture parameter the data is the pointer itself, so its size must be exactly that of
    // a pointer; SetTexture then handles the references.
    if (bytes != sizeof(IDirect3DBaseTexture9*)) return D3DERR_INVALIDCALL;
    IDirect3DBaseTexture9* t = nullptr;
    std::memcpy(&t, data, sizeof(t));
    return SetTexture(parameter, t);
  }
  if (bytes > p.values.size() * 4) return D3DERR_INVALIDCALL;
  if (bytes) std::memcpy(p.values.data(), data, bytes);
  return D3D_OK;
}

HRESULT ID3DXEffect::GetValue(D3DXHANDLE parameter, void* data, UINT bytes) {
  const int i = ParameterIndex(parameter);
  if (i < 0 || (bytes && !data)) return D3DERR_INVALIDCALL;
  const Parameter& p = params_[static_cast<std::size_t>(i)];
  if (bytes > p.values.size() * 4) return D3DERR_INVALIDCALL;
  if (bytes) std::memcpy(data, p.values.data(), bytes);
  return D3D_OK;
}

HRESULT ID3DXEffect::SetFloat(D3DXHANDLE parameter, float value) { return Write(parameter, &value, 1, true); }

HRESULT ID3DXEffect::GetFloat(D3DXHANDLE parameter, float* value) {
  const int i = ParameterIndex(parameter);
  if (i < 0 || !value || params_[static_cast<std::size_t>(i)].values.empty()) return D3DERR_INVALIDCALL;
  const std::uint32_t w = params_[static_cast<std::size_t>(i)].values[0];
  // Integer and bool parameters are converted back by value, so a stored 3 reads as 3.0f. Only the
  // first word of a longer parameter is read.
  if (IntLike(desc_.parameters[static_cast<std::size_t>(i)].type)) {
    std::int32_t v;
    std::memcpy(&v, &w, 4);
    *value = static_cast<float>(v);
  } else {
    std::memcpy(value, &w, 4);
  }
  return D3D_OK;
}

HRESULT ID3DXEffect::SetFloatArray(D3DXHANDLE parameter, const float* values, UINT count) {
  return Write(parameter, values, count, true);
}

HRESULT ID3DXEffect::SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector) {
  // Always offers four words; a parameter with three takes x, y and z, and Write drops the fourth.
  return Write(parameter, vector, 4, true);
}

HRESULT ID3DXEffect::SetVectorArray(D3DXHANDLE parameter, const D3DXVECTOR4* vectors, UINT count) {
  return Write(parameter, vectors, count * 4, true);
}

HRESULT ID3DXEffect::SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix) {
  return Write(parameter, matrix, 16, true);
}

HRESULT ID3DXEffect::SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* matrices, UINT count) {
  return Write(parameter, matrices, count * 16, true);
}

HRESULT ID3DXEffect::SetInt(D3DXHANDLE parameter, INT value) { return Write(parameter, &value, 1, false); }

HRESULT ID3DXEffect::SetBool(D3DXHANDLE parameter, BOOL value) { return Write(parameter, &value, 1, false); }

HRESULT ID3DXEffect::SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) {
  const int i = ParameterIndex(parameter);
  if (i < 0 || desc_.parameters[static_cast<std::size_t>(i)].type != EffectParameterType::Texture) {
    return D3DERR_INVALIDCALL;
  }
  Parameter& p = params_[static_cast<std::size_t>(i)];
  // The new texture gains its reference before the old one loses its own, so setting the same
  // texture again cannot destroy it in between. Null clears the parameter.
  if (texture) texture->AddRef();
  if (p.texture) p.texture->Release();
  p.texture = texture;
  return D3D_OK;
}

HRESULT ID3DXEffect::GetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9** texture) {
  const int i = ParameterIndex(parameter);
  if (!texture || i < 0 || desc_.parameters[static_cast<std::size_t>(i)].type != EffectParameterType::Texture) {
    return D3DERR_INVALIDCALL;
  }
  *texture = params_[static_cast<std::size_t>(i)].texture;
  // The caller receives its own reference and must release it.
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

// Saves the device state the technique will touch, but sets nothing on the device itself.
// D3DXFX_DONOTSAVESTATE skips all saving; the other two flags skip only the sampler and texture
// part or the program part.
HRESULT ID3DXEffect::Begin(UINT* passes, DWORD flags) {
  if (begun_) return D3DERR_INVALIDCALL;
  const EffectTechniqueDesc& t = desc_.techniques[static_cast<std::size_t>(technique_)];
  beginFlags_ = flags;
  savedRender_.clear();
  savedSampler_.clear();
  if (!(flags & D3DXFX_DONOTSAVESTATE)) {
    // All passes are scanned up front, since End restores once for the whole technique. A state
    // set by several passes is recorded once, and one that cannot be read is left out and so not
    // restored.
    for (const EffectPassDesc& p : t.passes) {
      for (const auto& [state, value] : p.states) {
        (void)value;
        const bool seen = std::any_of(savedRender_.begin(), savedRender_.end(),
                                      [s = state](const SavedRender& r) { return r.state == s; });
        DWORD v = 0;
        if (!seen && SUCCEEDED(device_->GetRenderState(state, &v))) savedRender_.push_back({state, v});
      }
    }
    if (!(flags & D3DXFX_DONOTSAVESAMPLERSTATE)) {
      for (const EffectSamplerDesc& s : desc_.samplers) {
        for (const auto& [type, value] : s.states) {
          (void)value;
          DWORD v = 0;
          if (SUCCEEDED(device_->GetSamplerState(s.stage, type, &v))) savedSampler_.push_back({s.stage, type, v});
        }
        savedTextures_.resize(desc_.samplers.size());
        // The list is indexed by stage but sized by the number of samplers, so stages must lie
        // below that number.
        SavedTexture& saved = savedTextures_[s.stage];
        if (saved.texture) saved.texture->Release();
        saved.texture = nullptr;
        // `valid` is kept apart from the pointer so that a stage that had no texture bound can be
        // told from one whose read failed.
        saved.valid = SUCCEEDED(device_->GetTexture(s.stage, &saved.texture));
      }
    }
    if (!(flags & D3DXFX_DONOTSAVESHADERSTATE)) {
      if (savedProgram_) savedProgram_->Release();
      savedProgram_ = nullptr;
      savedProgramValid_ = SUCCEEDED(sys::gfx::GetEffectProgram(device_, &savedProgram_));
    }
  }
  begun_ = true;
  pass_ = -1;
  if (passes) *passes = static_cast<UINT>(t.passes.size());
  return D3D_OK;
}

// Uploads every non-texture parameter to the current pass's program, changed or not, then binds
// the sampler textures. A failed texture bind does not stop the others; the last failure is
// returned.
HRESULT ID3DXEffect::ApplyValues() {
  if (pass_ < 0) return D3DERR_INVALIDCALL;
  sys::gfx::IEffectProgram* program = programs_[static_cast<std::size_t>(technique_)][static_cast<std::size_t>(pass_)];
  for (std::size_t i = 0; i < params_.size(); ++i) {
    const Parameter& p = params_[i];
    if (p.uniform < 0) continue;
    const auto u = static_cast<UINT>(p.uniform);
    const auto n = static_cast<UINT>(p.values.size());
    if (IntLike(desc_.parameters[i].type)) {
      program->SetInts(u, reinterpret_cast<const int*>(p.values.data()), n);
    } else {
      program->SetFloats(u, reinterpret_cast<const float*>(p.values.data()), n);
    }
  }
  HRESULT result = D3D_OK;
  for (const EffectSamplerDesc& s : desc_.samplers) {
    const HRESULT hr = device_->SetTexture(s.stage, params_[s.texture].texture);
    if (FAILED(hr)) result = hr;
  }
  return result;
}

HRESULT ID3DXEffect::BeginPass(UINT pass) {
  const EffectTechniqueDesc& t = desc_.techniques[static_cast<std::size_t>(technique_)];
  if (!begun_ || pass_ >= 0 || pass >= t.passes.size()) return D3DERR_INVALIDCALL;
  // The program is bound before pass_ is set, so a failure here leaves no pass open and the caller
  // can try again. If ApplyValues fails at the end, the pass is already open and still needs
  // EndPass.
  HRESULT hr = sys::gfx::SetEffectProgram(device_, programs_[static_cast<std::size_t>(technique_)][pass]);
  if (FAILED(hr)) return hr;
  pass_ = static_cast<int>(pass);
  for (const auto& [state, value] : t.passes[pass].states) device_->SetRenderState(state, value);
  for (const EffectSamplerDesc& s : desc_.samplers) {
    for (const auto& [type, value] : s.states) device_->SetSamplerState(s.stage, type, value);
  }
  return ApplyValues();
}

HRESULT ID3DXEffect::CommitChanges() { return ApplyValues(); }

HRESULT ID3DXEffect::EndPass() {
  if (pass_ < 0) return D3DERR_INVALIDCALL;
  // Only closes the pass: its program, states and textures stay on the device until the next pass
  // or End.
  pass_ = -1;
  return D3D_OK;
}

void ID3DXEffect::RestoreSaved() {
  for (const SavedRender& r : savedRender_) device_->SetRenderState(r.state, r.value);
  for (const SavedSampler& s : savedSampler_) device_->SetSamplerState(s.stage, s.type, s.value);
  for (std::size_t stage = 0; stage < savedTextures_.size(); ++stage) {
    SavedTexture& saved = savedTextures_[stage];
    // A valid entry with a null texture unbinds the stage, as it was before Begin. The saved
    // reference is dropped only after the device has been given the texture.
    if (saved.valid) device_->SetTexture(static_cast<DWORD>(stage), saved.texture);
    if (saved.texture) saved.texture->Release();
    // Clearing the entry keeps a later Begin or the destructor from releasing the texture twice.
    saved = {};
  }
  if (savedProgramValid_) sys::gfx::SetEffectProgram(device_, savedProgram_);
  if (savedProgram_) savedProgram_->Release();
  savedProgram_ = nullptr;
  savedProgramValid_ = false;
  savedRender_.clear();
  savedSampler_.clear();
}

HRESULT ID3DXEffect::End() {
  if (!begun_) return D3DERR_INVALIDCALL;
  // Tests the flags given to Begin, because nothing was saved under D3DXFX_DONOTSAVESTATE. A pass
  // still open is closed here too.
  if (!(beginFlags_ & D3DXFX_DONOTSAVESTATE)) RestoreSaved();
  begun_ = false;
  pass_ = -1;
  return D3D_OK;
}

HRESULT ID3DXEffect::OnLostDevice() {
  // Only counts the call; programs, textures and values are kept.
  ++lostCount;
  return D3D_OK;
}

HRESULT ID3DXEffect::OnResetDevice() {
  ++resetCount;
  return D3D_OK;
}

HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT size, const void* defines, void* include,
                         DWORD /*flags*/, void* pool, ID3DXEffect** effect, std::string* errors) {
  if (errors) errors->clear();
  if (!effect) return D3DERR_INVALIDCALL;
  *effect = nullptr;
  if (!device || !data || size == 0 || defines || include || pool) return D3DERR_INVALIDCALL;
  auto* e = new ID3DXEffect();
  e->device_ = device;
  device->AddRef();
  if (!ParseEffectFile(data, size, &e->desc_, errors)) {
    // The new effect starts with one reference, so Release destroys it, along with the device
    // reference and any programs built so far.
    e->Release();
    return E_FAIL;
  }
  const auto uniforms = EffectUniforms(e->desc_);
  int next = 0;
  for (const EffectParameterDesc& p : e->desc_.parameters) {
    ID3DXEffect::Parameter param;
    param.values = p.values;
    // Non-texture parameters are numbered in file order and textures take no number: float,
    // texture, int gives 0, -1, 1 and leaves next at 2. The order must agree with the list from
    // EffectUniforms.
    if (p.type != EffectParameterType::Texture) param.uniform = next++;
    e->params_.push_back(std::move(param));
  }
  for (const EffectTechniqueDesc& t : e->desc_.techniques) {
    e->programs_.emplace_back();
    for (const EffectPassDesc& p : t.passes) {
      sys::gfx::IEffectProgram* program = nullptr;
      std::string messages;
      const HRESULT hr = sys::gfx::CreateEffectProgram(device, EffectStageCode(e->desc_, p, false),
                                                       EffectStageCode(e->desc_, p, true), uniforms, &program,
                                                       &messages);
      if (FAILED(hr)) {
        if (errors) *errors = "technique " + t.name + ", pass " + p.name + ": " + messages;
        e->Release();
        return E_FAIL;
      }
      for (const EffectSamplerDesc& s : e->desc_.samplers) {
        const int stage = static_cast<int>(s.stage);
        // Sampler uniforms follow the parameters: with next at 2, the first sampler is uniform 2
        // and the second 3. Each is set once to its stage number, as ApplyValues does not touch
        // them.
        program->SetInts(static_cast<UINT>(next) + static_cast<UINT>(&s - e->desc_.samplers.data()), &stage, 1);
      }
      // The list takes over the program's reference, which the destructor releases.
      e->programs_.back().push_back(program);
    }
  }
  *effect = e;
  return D3D_OK;
}
