#pragma once
// The resource objects shared by both back ends. A resource lives either in
// memory (system-memory pool, or everything on the null back end) or in a
// native object of the back end (a GL texture or renderbuffer); buffers always
// keep a memory copy that the back end uploads when it changed.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "sys/gfx/d3d9.h"
#include "sys/gfx/effect_program.h"
#include "sys/gfx/format.h"

namespace sys::gfx {

class DeviceCore;

// A number unique to each call across the process (sys/gfx/direct3d.cpp).
std::uint64_t NextNativeSerial();

// A native object and its serial (unique across the process).
struct Native {
  std::uint32_t texture = 0;       // GL texture name
  std::uint32_t renderbuffer = 0;  // GL renderbuffer name (depth-stencil)
  std::uint64_t serial = 0;
};

// Base of everything the device tracks so that it can detach it when the
// device goes away before the resource.
class Tracked {
 public:
  virtual ~Tracked() = default;
  DeviceCore* device = nullptr;
  virtual void Detach() = 0;  // frees native objects, forgets the device
};

class TextureBase;

// Large memory pixel buffers are kept for the next surface of the device
// rather than returned: a fresh back buffer costs its page faults again.
void TakeSurfaceBuffer(std::vector<std::uint8_t>& v, std::size_t n);
void TakeSurfaceBuffer(std::vector<float>& v, std::size_t n);
void KeepSurfaceBuffer(std::vector<std::uint8_t>& v);
void KeepSurfaceBuffer(std::vector<float>& v);

class Surface final : public d3d9::IDirect3DSurface9, public Tracked {
 public:
  Surface(DeviceCore* device, const d3d9::D3DSURFACE_DESC& desc, TextureBase* container, d3d9::UINT level,
          d3d9::UINT face);
  ~Surface() override;

  unsigned long AddRef() override;
  unsigned long Release() override;
  d3d9::HRESULT GetDevice(d3d9::IDirect3DDevice9** out) override;
  d3d9::D3DRESOURCETYPE GetType() override { return d3d9::D3DRTYPE_SURFACE; }
  d3d9::HRESULT GetDesc(d3d9::D3DSURFACE_DESC* out) override;
  d3d9::HRESULT LockRect(d3d9::D3DLOCKED_RECT* locked, const d3d9::RECT* rect, d3d9::DWORD flags) override;
  d3d9::HRESULT UnlockRect() override;
  void Detach() override;

  // Memory pixels (inMemory) or the staging copy while locked; a whole
  // fill still pending is written first.
  std::uint8_t* Row(d3d9::UINT y) {
    if (fillPending) WritePendingFill();
    return memory.data() + y * pitch;
  }
  void WritePendingFill();
  bool IsRenderTarget() const { return (desc.Usage & d3d9::D3DUSAGE_RENDERTARGET) != 0; }
  bool IsDepthStencil() const { return (desc.Usage & d3d9::D3DUSAGE_DEPTHSTENCIL) != 0; }
  // The native object that holds this surface (its own or its texture's).
  const Native& NativeObject() const;

  d3d9::D3DSURFACE_DESC desc{};
  const FormatInfo* info = nullptr;
  TextureBase* container = nullptr;
  d3d9::UINT level = 0;
  d3d9::UINT face = 0;
  bool inMemory = true;
  std::vector<std::uint8_t> memory;
  std::size_t pitch = 0;
  Native native;  // standalone surfaces only
  bool locked = false;
  d3d9::RECT lockRect{};
  d3d9::DWORD lockFlags = 0;
  d3d9::BOOL lockable = d3d9::FALSE;
  d3d9::BOOL discard = d3d9::FALSE;
  // Depth surfaces that live in memory keep depth and stencil here.
  std::vector<float> depthValues;
  std::vector<std::uint8_t> stencilValues;
  // What a memory surface is known to hold everywhere, so that a clear to
  // the same value can be skipped: the colour of the last whole fill (until
  // the pixels are written otherwise), the depth and the stencil value.
  bool wholeColourKnown = false;
  d3d9::D3DCOLOR wholeColour = 0;
  bool wholeDepthKnown = false;
  float wholeDepth = 0.0f;
  bool wholeStencilKnown = false;
  std::uint8_t wholeStencil = 0;
  // A fill of the whole memory surface with wholeColour that is written
  // only when the pixels are next used (a clear whose pixels nobody reads
  // before the next clear costs nothing).
  bool fillPending = false;
  // Who it is (unique across the process, never reused) and how many times
  // its pixels were written (uploads, locks, copies, fills, clears, draws
  // into it): the back buffer's signature names what a draw reads by both.
  std::uint64_t uid = NextNativeSerial();
  std::uint64_t generation = 0;

 private:
  std::atomic<unsigned long> refs_{1};
};

class TextureBase : public Tracked {
 public:
  ~TextureBase() override;
  virtual d3d9::IDirect3DBaseTexture9* Interface() = 0;
  Surface* Level(d3d9::UINT face, d3d9::UINT level) const {
    return surfaces[face * levels + level].get();
  }
  d3d9::HRESULT LevelDesc(d3d9::UINT level, d3d9::D3DSURFACE_DESC* desc) const;
  void Detach() override;

  d3d9::D3DFORMAT format = d3d9::D3DFMT_UNKNOWN;
  d3d9::DWORD usage = 0;
  d3d9::D3DPOOL pool = d3d9::D3DPOOL_DEFAULT;
  d3d9::UINT width = 0, height = 0, levels = 1;
  bool cube = false;
  bool inMemory = true;
  Native native;
  // Sampler parameters last given to the native object (back end use).
  std::uint32_t samplerKey[8] = {};
  bool samplerKeyValid = false;
  std::vector<std::unique_ptr<Surface>> surfaces;  // face * levels + level
  // As the surface's: bumped whenever any of its levels is written.
  std::uint64_t uid = NextNativeSerial();
  std::uint64_t generation = 0;
};

// Every level of a texture may have been written.
void ContentChanged(TextureBase& t);
// A surface's pixels were written: its generation moves, and for a level
// of a texture the texture's and every level's (generated mipmaps follow
// the top level).
inline void ContentChanged(Surface& s) {
  if (s.container) {
    ContentChanged(*s.container);
  } else {
    ++s.generation;
  }
}

class Texture2D final : public d3d9::IDirect3DTexture9, public TextureBase {
 public:
  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override;
  d3d9::HRESULT GetDevice(d3d9::IDirect3DDevice9** out) override;
  d3d9::D3DRESOURCETYPE GetType() override { return d3d9::D3DRTYPE_TEXTURE; }
  d3d9::DWORD GetLevelCount() override { return levels; }
  d3d9::HRESULT GetLevelDesc(d3d9::UINT level, d3d9::D3DSURFACE_DESC* desc) override { return LevelDesc(level, desc); }
  d3d9::HRESULT GetSurfaceLevel(d3d9::UINT level, d3d9::IDirect3DSurface9** out) override;
  d3d9::HRESULT LockRect(d3d9::UINT level, d3d9::D3DLOCKED_RECT* locked, const d3d9::RECT* rect,
                         d3d9::DWORD flags) override;
  d3d9::HRESULT UnlockRect(d3d9::UINT level) override;
  d3d9::IDirect3DBaseTexture9* Interface() override { return this; }

 private:
  std::atomic<unsigned long> refs_{1};
};

class TextureCube final : public d3d9::IDirect3DCubeTexture9, public TextureBase {
 public:
  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override;
  d3d9::HRESULT GetDevice(d3d9::IDirect3DDevice9** out) override;
  d3d9::D3DRESOURCETYPE GetType() override { return d3d9::D3DRTYPE_CUBETEXTURE; }
  d3d9::DWORD GetLevelCount() override { return levels; }
  d3d9::HRESULT GetLevelDesc(d3d9::UINT level, d3d9::D3DSURFACE_DESC* desc) override { return LevelDesc(level, desc); }
  d3d9::HRESULT GetCubeMapSurface(d3d9::D3DCUBEMAP_FACES face, d3d9::UINT level,
                                  d3d9::IDirect3DSurface9** out) override;
  d3d9::HRESULT LockRect(d3d9::D3DCUBEMAP_FACES face, d3d9::UINT level, d3d9::D3DLOCKED_RECT* locked,
                         const d3d9::RECT* rect, d3d9::DWORD flags) override;
  d3d9::HRESULT UnlockRect(d3d9::D3DCUBEMAP_FACES face, d3d9::UINT level) override;
  d3d9::IDirect3DBaseTexture9* Interface() override { return this; }

 private:
  std::atomic<unsigned long> refs_{1};
};

// The texture behind an interface made by this module, else null.
TextureBase* AsTexture(d3d9::IDirect3DBaseTexture9* texture);
Surface* AsSurface(d3d9::IDirect3DSurface9* surface);

class Buffer : public Tracked {
 public:
  ~Buffer() override;
  void Detach() override;
  d3d9::HRESULT LockRange(d3d9::UINT offset, d3d9::UINT size, void** data, d3d9::DWORD flags);
  d3d9::HRESULT UnlockRange();

  std::vector<std::uint8_t> data;
  d3d9::DWORD usage = 0;
  d3d9::D3DPOOL pool = d3d9::D3DPOOL_DEFAULT;
  d3d9::DWORD fvf = 0;
  d3d9::D3DFORMAT indexFormat = d3d9::D3DFMT_UNKNOWN;
  // Changed bytes not yet given to the native buffer: [dirtyLo, dirtyHi).
  std::size_t dirtyLo = 0, dirtyHi = 0;
  std::uint32_t glName = 0;
  std::uint64_t serial = 0;
  int lockCount = 0;
  // Successful locks over the buffer's life (tests count them).
  int locksTaken = 0;
  // Who it is and how many times it was locked for writing or unlocked.
  std::uint64_t uid = NextNativeSerial();
  std::uint64_t generation = 0;
};

class VertexBuffer final : public d3d9::IDirect3DVertexBuffer9, public Buffer {
 public:
  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override;
  d3d9::HRESULT GetDevice(d3d9::IDirect3DDevice9** out) override;
  d3d9::D3DRESOURCETYPE GetType() override { return d3d9::D3DRTYPE_VERTEXBUFFER; }
  d3d9::HRESULT Lock(d3d9::UINT offset, d3d9::UINT size, void** out, d3d9::DWORD flags) override {
    return LockRange(offset, size, out, flags);
  }
  d3d9::HRESULT Unlock() override { return UnlockRange(); }
  d3d9::HRESULT GetDesc(d3d9::D3DVERTEXBUFFER_DESC* desc) override;

 private:
  std::atomic<unsigned long> refs_{1};
};

class IndexBuffer final : public d3d9::IDirect3DIndexBuffer9, public Buffer {
 public:
  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override;
  d3d9::HRESULT GetDevice(d3d9::IDirect3DDevice9** out) override;
  d3d9::D3DRESOURCETYPE GetType() override { return d3d9::D3DRTYPE_INDEXBUFFER; }
  d3d9::HRESULT Lock(d3d9::UINT offset, d3d9::UINT size, void** out, d3d9::DWORD flags) override {
    return LockRange(offset, size, out, flags);
  }
  d3d9::HRESULT Unlock() override { return UnlockRange(); }
  d3d9::HRESULT GetDesc(d3d9::D3DINDEXBUFFER_DESC* desc) override;

 private:
  std::atomic<unsigned long> refs_{1};
};

// Where the fixed-function inputs sit in a vertex.
struct VertexLayout {
  enum : std::uint8_t { kNone = 0xFF };
  bool valid = false;
  bool pretransformed = false;  // XYZRHW / POSITIONT
  std::uint8_t stream[8] = {};  // per input below
  std::uint16_t offset[8] = {};
  std::uint8_t type[8] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};  // D3DDECLTYPE or kNone
  // Inputs: 0 position, 1 normal, 2 diffuse, 3 specular, 4.. texture sets 0..3.
  static constexpr int kPosition = 0, kNormal = 1, kDiffuse = 2, kSpecular = 3, kTex0 = 4;
  std::uint16_t fvfStride = 0;  // stride implied by an FVF
};
VertexLayout LayoutFromFVF(d3d9::DWORD fvf);
std::uint32_t FVFStride(d3d9::DWORD fvf);

class VertexDeclaration final : public d3d9::IDirect3DVertexDeclaration9 {
 public:
  explicit VertexDeclaration(std::vector<d3d9::D3DVERTEXELEMENT9> elements);
  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override;
  d3d9::HRESULT GetDeclaration(d3d9::D3DVERTEXELEMENT9* out, d3d9::UINT* count) override;

  std::vector<d3d9::D3DVERTEXELEMENT9> elements;  // end marker included
  VertexLayout layout;

 private:
  std::atomic<unsigned long> refs_{1};
};

// An effect program (sys/gfx/effect_program.h): the full sources, the
// uniform values as 32-bit words, and the back end's program.
class EffectProgram final : public IEffectProgram, public Tracked {
 public:
  EffectProgram(DeviceCore* device, std::string vertex, std::string fragment, std::vector<UniformDesc> uniforms);
  ~EffectProgram() override;

  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override;
  d3d9::UINT GetUniformCount() override { return static_cast<d3d9::UINT>(uniforms.size()); }
  const UniformDesc* GetUniform(d3d9::UINT index) override {
    return index < uniforms.size() ? &uniforms[index] : nullptr;
  }
  d3d9::HRESULT SetFloats(d3d9::UINT index, const float* values, d3d9::UINT count) override;
  d3d9::HRESULT SetInts(d3d9::UINT index, const int* values, d3d9::UINT count) override;
  d3d9::HRESULT GetFloats(d3d9::UINT index, float* values, d3d9::UINT count) override;
  d3d9::HRESULT GetInts(d3d9::UINT index, int* values, d3d9::UINT count) override;
  void Detach() override;

  // Sampler stages the program reads (bit per stage).
  std::uint32_t SamplerStages() const;
  const std::uint32_t* Words(d3d9::UINT index) const { return words.data() + offsets[index]; }

  std::string vertexSource, fragmentSource;
  std::vector<UniformDesc> uniforms;
  std::vector<d3d9::UINT> offsets;  // first word of each uniform
  std::vector<std::uint32_t> words;
  std::uint64_t valueSerial = 1;    // bumps on every value change
  // Back end: the GL program, uniform locations and what it was given.
  std::uint32_t glProgram = 0;
  std::vector<int> locations;
  int viewportLocation = -1;
  std::uint64_t uploadedSerial = 0;
  std::uint64_t uid = NextNativeSerial();

 private:
  d3d9::HRESULT Write(d3d9::UINT index, const void* values, d3d9::UINT count);
  d3d9::HRESULT Read(d3d9::UINT index, void* values, d3d9::UINT count) const;
  std::atomic<unsigned long> refs_{1};
};

EffectProgram* AsEffectProgram(IEffectProgram* program);

}  // namespace sys::gfx
