#pragma once
// Device state for drawing widgets, and the small drawing helpers that the
// toolkit shares.
#include <cstdint>
#include <vector>

#include "render/d3d.h"
#include "render/render_state.h"

namespace menu2 {

// Saves, then sets, the states widgets are drawn with; restores each state
// whose read succeeded, in reverse order, when it ends. Stage 0 modulates
// by the vertex colour, so a widget's opacity fades it.
class CWidgetDrawState {
 public:
  explicit CWidgetDrawState(bool linearFilter, IDirect3DDevice9* device = nullptr);
  ~CWidgetDrawState();
  CWidgetDrawState(const CWidgetDrawState&) = delete;
  CWidgetDrawState& operator=(const CWidgetDrawState&) = delete;

 private:
  enum class Kind : std::uint8_t { Render, Sampler };
  struct Saved {
    Kind kind;
    DWORD type;
    DWORD value;
    bool ok;
  };
  void Set(Kind kind, DWORD type, DWORD value);

  varune::graphic::modulated_stage_guard_t stage_;
  IDirect3DDevice9* device_;
  std::vector<Saved> saved_;
  IDirect3DVertexBuffer9* stream_ = nullptr;
  UINT streamOffset_ = 0, streamStride_ = 0;
  bool streamOk_ = false;
  IDirect3DIndexBuffer9* indices_ = nullptr;
  bool indicesOk_ = false;
  IDirect3DBaseTexture9* texture_ = nullptr;
  bool textureOk_ = false;
  DWORD fvf_ = 0;
  bool fvfOk_ = false;
  int divisor_ = 1;
};

// Saves sampler 0's magnification and minification filters and sets both to
// one value (point 1, linear 2); puts them back when it ends.
class SamplerFilterScope {
 public:
  explicit SamplerFilterScope(DWORD filter, IDirect3DDevice9* device = nullptr);
  ~SamplerFilterScope();
  SamplerFilterScope(const SamplerFilterScope&) = delete;
  SamplerFilterScope& operator=(const SamplerFilterScope&) = delete;

 private:
  IDirect3DDevice9* device_;
  DWORD mag_ = 0, min_ = 0;
  bool magOk_ = false, minOk_ = false;
};

// The 28-byte screen vertex (XYZRHW | DIFFUSE | TEX1).
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
static_assert(sizeof(ScreenVertex) == 28);
constexpr DWORD kScreenVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Every vertex's colour becomes white with the opacity as alpha.
void FillVertexOpacity(float opacity, ScreenVertex* vertices, int count);

// The device widgets draw on (null while none exists).
IDirect3DDevice9* WidgetDevice();

}  // namespace menu2
