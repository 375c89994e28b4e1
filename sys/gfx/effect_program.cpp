// Effect programs: the object with its uniform values, and the device's
// entry points for making and binding them.
#include "sys/gfx/effect_program.h"

#include <cstring>

#include "sys/gfx/device_core.h"
#include "sys/gfx/resources.h"

namespace sys::gfx {

using namespace d3d9;

namespace {

const char* kVertexPrologue = R"(#version 330 core
in vec4 aPos;
in vec3 aNormal;
in vec4 aDiffuse;
in vec4 aSpecular;
in vec4 aTex0;
in vec4 aTex1;
in vec4 aTex2;
in vec4 aTex3;
uniform vec4 uDeviceViewport;
vec4 DevicePosition(vec4 clip) {
  return vec4(clip.x + clip.w / uDeviceViewport.z, -clip.y + clip.w / uDeviceViewport.w, 2.0 * clip.z - clip.w,
              clip.w);
}
#line 1
)";

const char* kFragmentPrologue = R"(#version 330 core
out vec4 fragColor;
#line 1
)";

DeviceCore* AsDevice(IDirect3DDevice9* device) { return dynamic_cast<DeviceCore*>(device); }

bool ValidDesc(const UniformDesc& u) {
  if (u.name.empty() || u.count == 0 || u.count > 4096) return false;
  if ((u.type == UniformType::Float || u.type == UniformType::Int) && (u.columns < 1 || u.columns > 4)) return false;
  return true;
}

}  // namespace

UINT UniformElementWords(const UniformDesc& u) {
  switch (u.type) {
    case UniformType::Float:
    case UniformType::Int: return u.columns;
    case UniformType::Matrix: return 16;
    case UniformType::Sampler2D:
    case UniformType::SamplerCube: return 1;
  }
  return 1;
}

// --- EffectProgram ---

EffectProgram::EffectProgram(DeviceCore* d, std::string vertex, std::string fragment, std::vector<UniformDesc> u)
    : vertexSource(std::move(vertex)), fragmentSource(std::move(fragment)), uniforms(std::move(u)) {
  device = d;
  UINT total = 0;
  for (const UniformDesc& desc : uniforms) {
    offsets.push_back(total);
    total += UniformElementWords(desc) * desc.count;
  }
  words.assign(total, 0);
  locations.assign(uniforms.size(), -1);
}

EffectProgram::~EffectProgram() = default;

unsigned long EffectProgram::Release() {
  const unsigned long left = --refs_;
  if (left == 0) {
    if (device) {
      device->DestroyNative(*this);
      device->Untrack(this);
    }
    delete this;
  }
  return left;
}

void EffectProgram::Detach() {
  if (device) device->DestroyNative(*this);
  device = nullptr;
}

HRESULT EffectProgram::Write(UINT index, const void* values, UINT count) {
  if (index >= uniforms.size() || (count && !values)) return D3DERR_INVALIDCALL;
  const UniformDesc& u = uniforms[index];
  if (count > UniformElementWords(u) * u.count) return D3DERR_INVALIDCALL;
  if (count == 0) return D3D_OK;
  std::uint32_t* at = words.data() + offsets[index];
  if (std::memcmp(at, values, count * 4u) != 0) {
    std::memcpy(at, values, count * 4u);
    ++valueSerial;
  }
  return D3D_OK;
}

HRESULT EffectProgram::Read(UINT index, void* values, UINT count) const {
  if (index >= uniforms.size() || (count && !values)) return D3DERR_INVALIDCALL;
  const UniformDesc& u = uniforms[index];
  if (count > UniformElementWords(u) * u.count) return D3DERR_INVALIDCALL;
  if (count) std::memcpy(values, words.data() + offsets[index], count * 4u);
  return D3D_OK;
}

HRESULT EffectProgram::SetFloats(UINT index, const float* values, UINT count) {
  if (index < uniforms.size() && uniforms[index].type != UniformType::Float &&
      uniforms[index].type != UniformType::Matrix) {
    return D3DERR_INVALIDCALL;
  }
  return Write(index, values, count);
}

HRESULT EffectProgram::SetInts(UINT index, const int* values, UINT count) {
  if (index < uniforms.size() &&
      (uniforms[index].type == UniformType::Float || uniforms[index].type == UniformType::Matrix)) {
    return D3DERR_INVALIDCALL;
  }
  return Write(index, values, count);
}

HRESULT EffectProgram::GetFloats(UINT index, float* values, UINT count) { return Read(index, values, count); }
HRESULT EffectProgram::GetInts(UINT index, int* values, UINT count) { return Read(index, values, count); }

std::uint32_t EffectProgram::SamplerStages() const {
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < uniforms.size(); ++i) {
    const UniformDesc& u = uniforms[i];
    if (u.type != UniformType::Sampler2D && u.type != UniformType::SamplerCube) continue;
    for (UINT e = 0; e < u.count; ++e) {
      const std::uint32_t stage = words[offsets[i] + e];
      if (stage < kMaxTextureStages) mask |= 1u << stage;
    }
  }
  return mask;
}

EffectProgram* AsEffectProgram(IEffectProgram* program) { return dynamic_cast<EffectProgram*>(program); }

// --- The device's side ---

HRESULT DeviceCore::CreateEffectProgram(const std::string& vertexCode, const std::string& fragmentCode,
                                        const std::vector<UniformDesc>& uniforms, EffectProgram** out,
                                        std::string* errors) {
  if (CallRecordingOn()) RecordCall("CreateEffectProgram(%zu)", uniforms.size());
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (HRESULT hr = InjectedFailure("CreateEffectProgram"); FAILED(hr)) return hr;
  for (const UniformDesc& u : uniforms) {
    if (!ValidDesc(u)) return D3DERR_INVALIDCALL;
  }
  auto* p = new EffectProgram(this, kVertexPrologue + vertexCode, kFragmentPrologue + fragmentCode, uniforms);
  Track(p);
  MakeCurrent();
  HRESULT hr = CreateNative(*p, errors);
  if (FAILED(hr)) {
    p->Release();
    return hr;
  }
  *out = p;
  return D3D_OK;
}

HRESULT DeviceCore::SetEffectProgram(EffectProgram* program) {
  if (CallRecordingOn()) RecordCall("SetEffectProgram(%p)", static_cast<void*>(program));
  if (HRESULT hr = InjectedFailure("SetEffectProgram"); FAILED(hr)) return hr;
  if (program && program->device != this) return D3DERR_INVALIDCALL;
  if (program == effect_) return D3D_OK;
  if (program) program->AddRef();
  if (effect_) effect_->Release();
  effect_ = program;
  ++stateSerial_;
  return D3D_OK;
}

HRESULT CreateEffectProgram(IDirect3DDevice9* device, const std::string& vertexCode, const std::string& fragmentCode,
                            const std::vector<UniformDesc>& uniforms, IEffectProgram** out, std::string* errors) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  DeviceCore* d = AsDevice(device);
  if (!d) return D3DERR_INVALIDCALL;
  EffectProgram* p = nullptr;
  const HRESULT hr = d->CreateEffectProgram(vertexCode, fragmentCode, uniforms, &p, errors);
  *out = p;
  return hr;
}

HRESULT SetEffectProgram(IDirect3DDevice9* device, IEffectProgram* program) {
  DeviceCore* d = AsDevice(device);
  EffectProgram* p = AsEffectProgram(program);
  if (!d || (program && !p)) return D3DERR_INVALIDCALL;
  return d->SetEffectProgram(p);
}

HRESULT GetEffectProgram(IDirect3DDevice9* device, IEffectProgram** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  DeviceCore* d = AsDevice(device);
  if (!d) return D3DERR_INVALIDCALL;
  EffectProgram* p = d->BoundEffectProgram();
  if (p) p->AddRef();
  *out = p;
  return D3D_OK;
}

}  // namespace sys::gfx
