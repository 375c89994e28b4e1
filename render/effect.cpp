/*
 * Keeps the process's list of shader effects and a pointer to the one currently begun.
 * CreateEffect puts a new object on the list, loads its file and hands it out with one reference;
 * Release takes it off again and deletes it when the count reaches zero. The lose, restore and
 * release-all passes walk the same list and are installed as device hooks by the first
 * CreateEffect call. The list and the current pointer are shared and used only under ResourceLock,
 * which has to be recursive because Begin and Release call End while holding it.
 */
#include "render/effect.h"

#include <cstdlib>
#include <list>
#include <mutex>
#include <string>

#include "platform/file_access.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/resource_lock.h"
#include "render/resource_text.h"
#include "sys/codepage.h"
#include "sys/local_alloc.h"

namespace {

std::list<D3DEffect*>& EffectList() {
  static std::list<D3DEffect*> list;
  return list;
}

// Not a counted reference. Release ends a current effect before deleting it, so the pointer does
// not outlive its object.
D3DEffect* current = nullptr;

void RegisterHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    DeviceResourceHooks hooks;
    hooks.lose = LoseEffects;
    hooks.restore = RestoreEffects;
    hooks.releaseAll = ReleaseAllEffects;
    SetDeviceResourceHooks(DeviceResourceKind::Effects, hooks);
  });
}

const char* NameForLog(const D3DEffect* e) { return e->name ? e->name : "(no name)"; }

}  // namespace

D3DEffect::D3DEffect() = default;
D3DEffect::~D3DEffect() = default;

D3DEffect* CurrentEffect() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  return current;
}

HRESULT CreateEffect(D3DEffect** out, const char* path) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  RegisterHooks();
  auto* e = new D3DEffect();
  {
    std::lock_guard<std::recursive_mutex> lock(ResourceLock());
    EffectList().push_back(e);
  }
  const HRESULT hr = e->Load(path);
  if (FAILED(hr)) {
    // The object is already listed, so a failed load goes through the ordinary Release: its count
    // of 1 drops to 0, which unlists and deletes it.
    e->Release();
    return hr;
  }
  *out = e;
  return hr;
}

D3DEffect* FindEffect(const char* path) {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  for (D3DEffect* e : EffectList()) {
    if (SamePathNoCase(e->path, path)) return e;
  }
  return nullptr;
}

HRESULT D3DEffect::Load(const char* file) {
  static const char* kLabel = "D3DEffect::Load";
  // The earlier effect goes before the new file is read, so any failure below leaves `effect` null
  // instead of keeping the old one.
  if (effect) effect->Release();
  effect = nullptr;
  std::uint32_t size = 0;
  void* data = nullptr;
  if (file) {
    const std::wstring wide = sys::Cp932ToWide(file);
    data = LoadFileW(wide.c_str(), &size);
  }
  // A null path and a file that could not be read both end here.
  if (!data) return E_OUTOFMEMORY;
  const char* logName = file ? file : "(NULL)";
  HRESULT hr = E_FAIL;
  if (!g_d3dApp || !g_d3dApp->device) {
    LogNamedFailure(kLabel, hr, logName);
  } else {
    std::string errors;
    hr = D3DXCreateEffect(g_d3dApp->device, data, size, nullptr, nullptr,
                          D3DXFX_NOT_CLONEABLE | D3DXSHADER_SKIPVALIDATION, nullptr, &effect, &errors);
    if (FAILED(hr)) {
      if (!errors.empty()) {
        while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.pop_back();
        LogPrintf("%s", errors.c_str());
      }
      LogNamedFailure(kLabel, hr, logName);
    } else {
      std::free(path);
      path = CopyResourceText(file);
      if (!path) {
        hr = E_OUTOFMEMORY;
        LogNamedFailure(kLabel, hr, logName);
        // Without its path the effect could not be found again, so it is dropped and the load
        // fails as a whole.
        effect->Release();
        effect = nullptr;
      } else if (!name) {
        name = CopyResourceText(PathFileNamePart(file));
      }
    }
  }
  sys::LocalFree(data);
  return hr;
}

HRESULT D3DEffect::Begin() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  if (current) {
    LogPrintf("%s: %s", "D3DEffect::Begin", NameForLog(current));
    // Also runs when this same effect is the current one, and before the check that this object
    // has anything loaded.
    current->End();
  }
  if (!effect) return E_FAIL;
  current = this;
  return effect->Begin(nullptr, 0);
}

HRESULT D3DEffect::End() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  if (current == this) current = nullptr;
  return effect ? effect->End() : E_FAIL;
}

int D3DEffect::Release() {
  const int left = --refCount;
  if (left == 0) {
    std::lock_guard<std::recursive_mutex> lock(ResourceLock());
    if (current == this) {
      LogPrintf("%s: %s", "D3DEffect::destructor", NameForLog(this));
      // Has to precede the release below, because End still calls into the ID3DXEffect.
      End();
    }
    if (effect) effect->Release();
    effect = nullptr;
    std::free(path);
    std::free(name);
    path = name = nullptr;
    EffectList().remove(this);
    delete this;
  }
  return left;
}

void LoseEffects() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  for (D3DEffect* e : EffectList()) {
    if (e->effect) e->effect->OnLostDevice();
  }
}

HRESULT RestoreEffects() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  for (D3DEffect* e : EffectList()) {
    if (!e->effect) continue;
    const HRESULT hr = e->effect->OnResetDevice();
    // The first failure ends the pass, so effects further down the list are not reset.
    if (FAILED(hr)) return hr;
  }
  return D3D_OK;
}

// Each round drops one reference of the front effect, which leaves the list only at zero: a count
// of 3 takes three rounds. References held elsewhere are used up too.
void ReleaseAllEffects() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  while (!EffectList().empty()) EffectList().front()->Release();
}

std::size_t EffectCount() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  return EffectList().size();
}
