#pragma once
// The part of the device shared by both back ends: every state with its
// getter, resource creation, copies between memory resources, argument
// checks, the call log and injected failures. A back end adds the native
// objects, clears, draws and presentation through the hooks below.
#include <atomic>
#include <bitset>
#include <cstdarg>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "sys/gfx/d3d9.h"
#include "sys/gfx/resources.h"

namespace sys::gfx {

// Recording and failure injection shared by the object and the devices;
// while neither is on, a device call pays two flag reads.
namespace detail_seams {
extern std::atomic<bool> failures_armed;
extern std::atomic<bool> recording;
d3d9::HRESULT ArmedFailure(const char* call);
}  // namespace detail_seams
inline bool CallRecordingOn() { return detail_seams::recording.load(std::memory_order_relaxed); }
// Adds a line to the call log; callers test CallRecordingOn() first.
void RecordCall(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline d3d9::HRESULT InjectedFailure(const char* call) {
  return detail_seams::failures_armed.load(std::memory_order_relaxed) ? detail_seams::ArmedFailure(call)
                                                                      : d3d9::D3D_OK;
}
std::uint64_t NextNativeSerial();
// The test draw observer of sys/gfx/direct3d.h (both null when none).
struct DrawObservation;
using DrawObserver = void (*)(const DrawObservation& draw, void* context);
void CurrentDrawObserver(DrawObserver* observer, void** context);
bool PresentCaptureOn();
void StorePresentedPixels(std::vector<std::uint32_t> pixels, int width, int height);

struct DrawCall {
  d3d9::D3DPRIMITIVETYPE type = d3d9::D3DPT_TRIANGLELIST;
  d3d9::UINT primitiveCount = 0;
  d3d9::UINT vertexCount = 0;  // vertices (or indices) the primitives use
  bool indexed = false;
  bool user = false;  // vertices (and indices) from the caller's memory
  d3d9::UINT startVertex = 0;
  d3d9::INT baseVertex = 0;
  d3d9::UINT minIndex = 0, numVertices = 0, startIndex = 0;
  const void* vertices = nullptr;
  d3d9::UINT stride = 0;
  const void* indices = nullptr;
  d3d9::D3DFORMAT indexFormat = d3d9::D3DFMT_INDEX16;
};

// Vertex count for a primitive count.
d3d9::UINT VertexCountFor(d3d9::D3DPRIMITIVETYPE type, d3d9::UINT primitives);

class DeviceCore : public d3d9::IDirect3DDevice9 {
 public:
  static constexpr int kMaxStreams = 4;
  static constexpr int kMaxRenderTargets = 4;
  static constexpr int kMaxClipPlanes = 6;
  static constexpr int kMaxLights = 4096;

  DeviceCore(const d3d9::D3DCAPS9& caps, const d3d9::D3DDISPLAYMODE& desktop);
  ~DeviceCore() override;

  // Called once by the back end after its native set-up.
  d3d9::HRESULT Initialise(const d3d9::D3DPRESENT_PARAMETERS& present);

  // IUnknown
  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override;

  // Life cycle
  d3d9::HRESULT TestCooperativeLevel() override;
  d3d9::HRESULT Reset(d3d9::D3DPRESENT_PARAMETERS* present) override { return ResetEx(present, nullptr); }
  d3d9::HRESULT ResetEx(d3d9::D3DPRESENT_PARAMETERS* present, d3d9::D3DDISPLAYMODEEX* mode) override;
  d3d9::HRESULT Present(const d3d9::RECT* source, const d3d9::RECT* dest, d3d9::HWND window,
                        const void* dirty) override {
    return PresentEx(source, dest, window, dirty, 0);
  }
  d3d9::HRESULT PresentEx(const d3d9::RECT* source, const d3d9::RECT* dest, d3d9::HWND window, const void* dirty,
                          d3d9::DWORD flags) override;
  d3d9::HRESULT BeginScene() override;
  d3d9::HRESULT EndScene() override;
  d3d9::HRESULT Clear(d3d9::DWORD count, const d3d9::RECT* rects, d3d9::DWORD flags, d3d9::D3DCOLOR colour, float z,
                      d3d9::DWORD stencil) override;
  d3d9::UINT GetAvailableTextureMem() override;
  d3d9::HRESULT EvictManagedResources() override;
  d3d9::HRESULT SetDialogBoxMode(d3d9::BOOL enable) override;
  d3d9::HRESULT GetDeviceCaps(d3d9::D3DCAPS9* caps) override;
  d3d9::HRESULT GetDisplayMode(d3d9::UINT swapChain, d3d9::D3DDISPLAYMODE* mode) override;

  // Resources
  d3d9::HRESULT CreateTexture(d3d9::UINT width, d3d9::UINT height, d3d9::UINT levels, d3d9::DWORD usage,
                              d3d9::D3DFORMAT format, d3d9::D3DPOOL pool, d3d9::IDirect3DTexture9** out,
                              void* shared) override;
  d3d9::HRESULT CreateCubeTexture(d3d9::UINT edge, d3d9::UINT levels, d3d9::DWORD usage, d3d9::D3DFORMAT format,
                                  d3d9::D3DPOOL pool, d3d9::IDirect3DCubeTexture9** out, void* shared) override;
  d3d9::HRESULT CreateVertexBuffer(d3d9::UINT length, d3d9::DWORD usage, d3d9::DWORD fvf, d3d9::D3DPOOL pool,
                                   d3d9::IDirect3DVertexBuffer9** out, void* shared) override;
  d3d9::HRESULT CreateIndexBuffer(d3d9::UINT length, d3d9::DWORD usage, d3d9::D3DFORMAT format, d3d9::D3DPOOL pool,
                                  d3d9::IDirect3DIndexBuffer9** out, void* shared) override;
  d3d9::HRESULT CreateRenderTarget(d3d9::UINT width, d3d9::UINT height, d3d9::D3DFORMAT format,
                                   d3d9::D3DMULTISAMPLE_TYPE multiSample, d3d9::DWORD quality, d3d9::BOOL lockable,
                                   d3d9::IDirect3DSurface9** out, void* shared) override;
  d3d9::HRESULT CreateDepthStencilSurface(d3d9::UINT width, d3d9::UINT height, d3d9::D3DFORMAT format,
                                          d3d9::D3DMULTISAMPLE_TYPE multiSample, d3d9::DWORD quality,
                                          d3d9::BOOL discard, d3d9::IDirect3DSurface9** out, void* shared) override;
  d3d9::HRESULT CreateOffscreenPlainSurface(d3d9::UINT width, d3d9::UINT height, d3d9::D3DFORMAT format,
                                            d3d9::D3DPOOL pool, d3d9::IDirect3DSurface9** out,
                                            void* shared) override;
  d3d9::HRESULT CreateVertexDeclaration(const d3d9::D3DVERTEXELEMENT9* elements,
                                        d3d9::IDirect3DVertexDeclaration9** out) override;

  // Copies
  d3d9::HRESULT UpdateSurface(d3d9::IDirect3DSurface9* source, const d3d9::RECT* sourceRect,
                              d3d9::IDirect3DSurface9* dest, const d3d9::POINT* destPoint) override;
  d3d9::HRESULT UpdateTexture(d3d9::IDirect3DBaseTexture9* source, d3d9::IDirect3DBaseTexture9* dest) override;
  d3d9::HRESULT GetRenderTargetData(d3d9::IDirect3DSurface9* renderTarget, d3d9::IDirect3DSurface9* dest) override;
  d3d9::HRESULT StretchRect(d3d9::IDirect3DSurface9* source, const d3d9::RECT* sourceRect,
                            d3d9::IDirect3DSurface9* dest, const d3d9::RECT* destRect,
                            d3d9::D3DTEXTUREFILTERTYPE filter) override;
  d3d9::HRESULT ColorFill(d3d9::IDirect3DSurface9* surface, const d3d9::RECT* rect, d3d9::D3DCOLOR colour) override;
  d3d9::HRESULT GetBackBuffer(d3d9::UINT swapChain, d3d9::UINT index, d3d9::D3DBACKBUFFER_TYPE type,
                              d3d9::IDirect3DSurface9** out) override;
  d3d9::HRESULT SetRenderTarget(d3d9::DWORD index, d3d9::IDirect3DSurface9* surface) override;
  d3d9::HRESULT GetRenderTarget(d3d9::DWORD index, d3d9::IDirect3DSurface9** out) override;
  d3d9::HRESULT SetDepthStencilSurface(d3d9::IDirect3DSurface9* surface) override;
  d3d9::HRESULT GetDepthStencilSurface(d3d9::IDirect3DSurface9** out) override;

  // State
  d3d9::HRESULT SetRenderState(d3d9::D3DRENDERSTATETYPE state, d3d9::DWORD value) override;
  d3d9::HRESULT GetRenderState(d3d9::D3DRENDERSTATETYPE state, d3d9::DWORD* value) override;
  d3d9::HRESULT SetSamplerState(d3d9::DWORD sampler, d3d9::D3DSAMPLERSTATETYPE type, d3d9::DWORD value) override;
  d3d9::HRESULT GetSamplerState(d3d9::DWORD sampler, d3d9::D3DSAMPLERSTATETYPE type, d3d9::DWORD* value) override;
  d3d9::HRESULT SetTextureStageState(d3d9::DWORD stage, d3d9::D3DTEXTURESTAGESTATETYPE type,
                                     d3d9::DWORD value) override;
  d3d9::HRESULT GetTextureStageState(d3d9::DWORD stage, d3d9::D3DTEXTURESTAGESTATETYPE type,
                                     d3d9::DWORD* value) override;
  d3d9::HRESULT SetTexture(d3d9::DWORD stage, d3d9::IDirect3DBaseTexture9* texture) override;
  d3d9::HRESULT GetTexture(d3d9::DWORD stage, d3d9::IDirect3DBaseTexture9** out) override;
  d3d9::HRESULT SetFVF(d3d9::DWORD fvf) override;
  d3d9::HRESULT GetFVF(d3d9::DWORD* fvf) override;
  d3d9::HRESULT SetVertexDeclaration(d3d9::IDirect3DVertexDeclaration9* declaration) override;
  d3d9::HRESULT GetVertexDeclaration(d3d9::IDirect3DVertexDeclaration9** out) override;
  d3d9::HRESULT SetStreamSource(d3d9::UINT stream, d3d9::IDirect3DVertexBuffer9* buffer, d3d9::UINT offset,
                                d3d9::UINT stride) override;
  d3d9::HRESULT GetStreamSource(d3d9::UINT stream, d3d9::IDirect3DVertexBuffer9** out, d3d9::UINT* offset,
                                d3d9::UINT* stride) override;
  d3d9::HRESULT SetIndices(d3d9::IDirect3DIndexBuffer9* buffer) override;
  d3d9::HRESULT GetIndices(d3d9::IDirect3DIndexBuffer9** out) override;
  d3d9::HRESULT SetTransform(d3d9::D3DTRANSFORMSTATETYPE type, const d3d9::D3DMATRIX* matrix) override;
  d3d9::HRESULT GetTransform(d3d9::D3DTRANSFORMSTATETYPE type, d3d9::D3DMATRIX* matrix) override;
  d3d9::HRESULT SetViewport(const d3d9::D3DVIEWPORT9* viewport) override;
  d3d9::HRESULT GetViewport(d3d9::D3DVIEWPORT9* viewport) override;
  d3d9::HRESULT SetScissorRect(const d3d9::RECT* rect) override;
  d3d9::HRESULT GetScissorRect(d3d9::RECT* rect) override;
  d3d9::HRESULT SetLight(d3d9::DWORD index, const d3d9::D3DLIGHT9* light) override;
  d3d9::HRESULT GetLight(d3d9::DWORD index, d3d9::D3DLIGHT9* light) override;
  d3d9::HRESULT LightEnable(d3d9::DWORD index, d3d9::BOOL enable) override;
  d3d9::HRESULT GetLightEnable(d3d9::DWORD index, d3d9::BOOL* enable) override;
  d3d9::HRESULT SetMaterial(const d3d9::D3DMATERIAL9* material) override;
  d3d9::HRESULT GetMaterial(d3d9::D3DMATERIAL9* material) override;
  d3d9::HRESULT SetClipPlane(d3d9::DWORD index, const float* plane) override;
  d3d9::HRESULT GetClipPlane(d3d9::DWORD index, float* plane) override;

  // Draws
  d3d9::HRESULT DrawPrimitive(d3d9::D3DPRIMITIVETYPE type, d3d9::UINT startVertex, d3d9::UINT primitives) override;
  d3d9::HRESULT DrawIndexedPrimitive(d3d9::D3DPRIMITIVETYPE type, d3d9::INT baseVertex, d3d9::UINT minIndex,
                                     d3d9::UINT numVertices, d3d9::UINT startIndex, d3d9::UINT primitives) override;
  d3d9::HRESULT DrawPrimitiveUP(d3d9::D3DPRIMITIVETYPE type, d3d9::UINT primitives, const void* vertices,
                                d3d9::UINT stride) override;
  d3d9::HRESULT DrawIndexedPrimitiveUP(d3d9::D3DPRIMITIVETYPE type, d3d9::UINT minIndex, d3d9::UINT numVertices,
                                       d3d9::UINT primitives, const void* indices, d3d9::D3DFORMAT indexFormat,
                                       const void* vertices, d3d9::UINT stride) override;

  // Cursor
  d3d9::BOOL ShowCursor(d3d9::BOOL show) override;
  d3d9::HRESULT SetCursorProperties(d3d9::UINT hotX, d3d9::UINT hotY, d3d9::IDirect3DSurface9* image) override;
  void SetCursorPosition(int x, int y, d3d9::DWORD flags) override;

  // --- For resources and the back ends ---
  void Track(Tracked* t) { tracked_.insert(t); }
  void Untrack(Tracked* t) { tracked_.erase(t); }
  d3d9::HRESULT LockSurface(Surface& s, d3d9::D3DLOCKED_RECT* locked, const d3d9::RECT* rect, d3d9::DWORD flags);
  d3d9::HRESULT UnlockSurface(Surface& s);
  void BufferChanged(Buffer&) {}
  // Frees the back end's objects of a resource (on release or detach).
  virtual void DestroyNative(Surface&) {}
  virtual void DestroyNative(TextureBase&) {}
  virtual void DestroyNative(Buffer&) {}
  virtual void DestroyNative(EffectProgram&) {}
  // Effect programs (sys/gfx/effect_program.h).
  d3d9::HRESULT CreateEffectProgram(const std::string& vertexCode, const std::string& fragmentCode,
                                    const std::vector<UniformDesc>& uniforms, EffectProgram** out,
                                    std::string* errors);
  d3d9::HRESULT SetEffectProgram(EffectProgram* program);
  EffectProgram* BoundEffectProgram() const { return effect_; }
  // The texture bound to a stage has changed identity or contents.
  const d3d9::D3DPRESENT_PARAMETERS& PresentParameters() const { return present_; }
  // What was drawn into the back buffer this frame (sys/gfx/direct3d.h,
  // BackBufferSignature): empty while unknown or while the first render
  // target is not the back buffer.
  std::optional<std::uint64_t> BackBufferSignature() const;

 protected:
  // --- Hooks of the back ends ---
  // Whether resources of a pool live in memory on this back end.
  virtual bool InMemory(d3d9::D3DPOOL pool) const = 0;
  virtual d3d9::HRESULT CreateNative(Surface&) { return d3d9::D3D_OK; }
  virtual d3d9::HRESULT CreateNative(TextureBase&) { return d3d9::D3D_OK; }
  // Compiles and links; errors receives the compiler's messages.
  virtual d3d9::HRESULT CreateNative(EffectProgram&, std::string* /*errors*/) { return d3d9::D3D_OK; }
  virtual d3d9::HRESULT ReadNative(Surface&, const d3d9::RECT&, std::uint8_t*, std::size_t) { return E_NOTIMPL; }
  virtual d3d9::HRESULT WriteNative(Surface&, const d3d9::RECT&, const std::uint8_t*, std::size_t) {
    return E_NOTIMPL;
  }
  virtual d3d9::HRESULT FillNative(Surface&, const d3d9::RECT&, d3d9::D3DCOLOR) { return E_NOTIMPL; }
  virtual d3d9::HRESULT BlitNative(Surface&, const d3d9::RECT&, Surface&, const d3d9::RECT&,
                                   d3d9::D3DTEXTUREFILTERTYPE) {
    return E_NOTIMPL;
  }
  virtual d3d9::HRESULT ClearNative(d3d9::DWORD count, const d3d9::RECT* rects, d3d9::DWORD flags,
                                    d3d9::D3DCOLOR colour, float z, d3d9::DWORD stencil) = 0;
  virtual d3d9::HRESULT DrawNative(const DrawCall& call) = 0;
  virtual d3d9::HRESULT PresentNative() = 0;
  // The scene has ended: its draws go to the driver.
  virtual void EndSceneNative() {}
  // Applies new present parameters to the window (size, mode, interval).
  virtual d3d9::HRESULT ResetNative(const d3d9::D3DPRESENT_PARAMETERS&) { return d3d9::D3D_OK; }
  virtual void CursorChanged() {}
  virtual void MakeCurrent() {}
  // Whether the device keeps the back buffer's signature (the OpenGL back
  // end does; the recording null device answers "unknown").
  virtual bool KeepsSignature() const { return false; }

  // What a clear reaches now: the viewport, within the scissor rectangle
  // while the scissor test is on.
  d3d9::RECT ClearArea() const;
  // Index i of an index list of 2- or 4-byte entries.
  static std::uint32_t IndexAt(const std::uint8_t* indices, std::size_t i, std::size_t entryBytes) {
    if (entryBytes == 2) {
      std::uint16_t w;
      std::memcpy(&w, indices + i * 2, 2);
      return w;
    }
    std::uint32_t v;
    std::memcpy(&v, indices + i * 4, 4);
    return v;
  }

  // Software versions used for memory resources.
  d3d9::HRESULT FillMemory(Surface& s, const d3d9::RECT& r, d3d9::D3DCOLOR colour);
  d3d9::HRESULT ClearMemory(d3d9::DWORD count, const d3d9::RECT* rects, d3d9::DWORD flags, d3d9::D3DCOLOR colour,
                            float z, d3d9::DWORD stencil);

  void ResetStates();
  // The layout of the current FVF or declaration (valid=false when none).
  const VertexLayout& CurrentLayout() const;
  // Destroys the device's objects before the back end goes (back ends call
  // it from their destructors).
  void Shutdown();

  // State (read by the back ends).
  d3d9::DWORD rs_[256] = {};
  d3d9::DWORD samp_[d3d9::kMaxSamplers][d3d9::kSamplerStateCount] = {};
  d3d9::DWORD tss_[d3d9::kMaxTextureStages][d3d9::kTextureStageStateCount] = {};
  d3d9::D3DMATRIX world_{}, view_{}, proj_{}, texm_[d3d9::kMaxTextureStages]{};
  d3d9::D3DVIEWPORT9 viewport_{};
  d3d9::RECT scissor_{};
  struct LightSlot {
    d3d9::D3DLIGHT9 light{};
    bool enabled = false;
  };
  std::vector<LightSlot> lights_;
  std::vector<bool> lightSet_;
  d3d9::D3DMATERIAL9 material_{};
  float clip_[kMaxClipPlanes][4] = {};
  d3d9::IDirect3DBaseTexture9* textures_[d3d9::kMaxSamplers] = {};
  TextureBase* textureImpl_[d3d9::kMaxSamplers] = {};
  struct Stream {
    VertexBuffer* buffer = nullptr;
    d3d9::UINT offset = 0, stride = 0;
  };
  Stream streams_[kMaxStreams];
  IndexBuffer* indices_ = nullptr;
  d3d9::DWORD fvf_ = 0;
  VertexDeclaration* decl_ = nullptr;
  EffectProgram* effect_ = nullptr;  // bound effect program (one reference)
  VertexLayout fvfLayout_;
  Surface* renderTargets_[kMaxRenderTargets] = {};
  Surface* depthStencil_ = nullptr;
  Surface* backBuffer_ = nullptr;
  Surface* autoDepth_ = nullptr;
  d3d9::D3DPRESENT_PARAMETERS present_{};
  d3d9::D3DCAPS9 caps_{};
  d3d9::D3DDISPLAYMODE desktop_{};
  bool inScene_ = false;
  bool dialogBoxMode_ = false;
  bool cursorShown_ = false;
  d3d9::UINT cursorHotX_ = 0, cursorHotY_ = 0;
  std::vector<std::uint32_t> cursorPixels_;  // 0xAARRGGBB
  d3d9::UINT cursorWidth_ = 0, cursorHeight_ = 0;
  int cursorX_ = 0, cursorY_ = 0;

  // Dirty marks for the back end (set by the setters when a value changes).
  std::bitset<256> dirtyRender_;
  std::uint32_t dirtySampler_ = 0;     // bit per sampler
  std::uint32_t dirtyStage_ = 0;       // bit per stage
  std::uint32_t dirtyTexture_ = 0;     // bit per sampler
  std::uint32_t dirtyTransform_ = 0;   // bit 0 world, 1 view, 2 projection, 8+n texture n
  bool dirtyViewport_ = true, dirtyScissor_ = true, dirtyLights_ = true, dirtyMaterial_ = true;
  bool dirtyClip_ = true, dirtyLayout_ = true, dirtyTargets_ = true;
  std::uint64_t stateSerial_ = 0;  // bumps on any fixed-function-relevant change
  // Set by every setter of the states in the signature's state block
  // (render, sampler and stage states, transforms, lights, material, clip
  // planes).
  bool sigStateDirty_ = true;

 private:
  d3d9::HRESULT CreateSurfaceObject(const d3d9::D3DSURFACE_DESC& desc, Surface** out);
  d3d9::HRESULT CreateTextureObject(bool cube, d3d9::UINT width, d3d9::UINT height, d3d9::UINT levels,
                                    d3d9::DWORD usage, d3d9::D3DFORMAT format, d3d9::D3DPOOL pool,
                                    TextureBase** out);
  d3d9::HRESULT CreateSwapChainSurfaces();
  void ReleaseBindings();
  d3d9::HRESULT CheckDraw(const char* name) const;
  // Reports the draw to the test observer, when one is set.
  void ObserveDraw(const DrawCall& call) const;
  d3d9::HRESULT CopyRect(Surface& src, const d3d9::RECT& sr, Surface& dst, const d3d9::RECT& dr,
                         d3d9::D3DTEXTUREFILTERTYPE filter);

  // --- The back buffer's signature (sys/gfx/signature.cpp) ---
  // A running hash of every clear, draw and copy since the frame began
  // (the last Present, Reset or the device's start), and which parts of
  // the back buffer and of one depth-stencil surface are a function of it:
  // the colour from a clear of the whole back buffer on, the depth and the
  // stencil from a whole clear of that surface on, as long as nothing
  // outside the hash wrote them or was read into them.
  void SigFrameStart();
  // Whether the signature is followed now (the back end keeps it and some
  // caller wants it); when not, forgets what was known.
  bool SigFollowing();
  void SigColourUnknown() { sigColour_ = false; }
  void SigClear(d3d9::DWORD count, const d3d9::RECT* rects, d3d9::DWORD flags, d3d9::D3DCOLOR colour, float z,
                d3d9::DWORD stencil);
  void SigDraw(const DrawCall& call);
  void SigCopyIntoBack(const Surface* source, const d3d9::RECT& sourceRect, const d3d9::RECT& destRect,
                       d3d9::DWORD filter, d3d9::D3DCOLOR colour);
  // The render targets and the depth surface a clear or draw wrote.
  void TargetsWritten(bool colour, bool depth);
  std::uint64_t SigStateBlock();
  bool sigColour_ = false, sigZ_ = false, sigStencil_ = false;
  std::uint64_t sigDepth_ = 0;  // uid of the depth surface the flags above speak of
  std::uint64_t sig_ = 0;
  std::uint64_t sigState_ = 0;  // hash of the state block while !sigStateDirty_

  std::atomic<unsigned long> refs_{1};
  std::unordered_set<Tracked*> tracked_;
  bool shutDown_ = false;
};

}  // namespace sys::gfx
