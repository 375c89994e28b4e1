#pragma once
// D3DEffect: one effect file of the shader folder (render/effect_file.h)
// made into an ID3DXEffect, reference counted, on the effect list so that a
// device reset reaches it, found again by path, and begun one at a time:
// the process keeps a single current effect, and beginning another one ends
// it first with a warning in the log. Callers set parameters, techniques and
// passes through `effect`.
#include "render/d3d.h"
#include "render/d3dx_effect.h"

class D3DEffect {
 public:
  int AddRef() { return ++refCount; }
  // Remaining count; at zero a current effect is ended first (with a log
  // line) and the object goes.
  int Release();

  HRESULT Load(const char* path);
  // Ends the current effect (logging its name) and begins this one.
  HRESULT Begin();
  HRESULT End();

  int refCount = 1;
  char* path = nullptr;  // as given to Load; FindEffect compares it
  char* name = nullptr;  // file-name part, for log lines
  ID3DXEffect* effect = nullptr;

 private:
  friend HRESULT CreateEffect(D3DEffect** out, const char* path);
  D3DEffect();
  ~D3DEffect();
};

// *out is null first; an effect that fails to load is never handed out.
HRESULT CreateEffect(D3DEffect** out, const char* path);
// By path in any letter case; no reference added.
D3DEffect* FindEffect(const char* path);
// The effect whose technique is begun, or null.
D3DEffect* CurrentEffect();

// The effect list's reset and shutdown passes (run by D3DApplication).
void LoseEffects();
HRESULT RestoreEffects();
void ReleaseAllEffects();
std::size_t EffectCount();
