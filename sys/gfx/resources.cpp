/*
 * Holds the memory side of surfaces, textures, buffers and vertex layouts, and leaves surface
 * locking and native clean-up to DeviceCore. A surface inside a texture forwards its reference
 * count to that texture, so one count decides the life of the whole group; a standalone surface
 * counts for itself. At the last reference a texture or buffer that still has a device is stripped
 * of its native object, untracked and deleted, while Detach cuts the device link early. Large
 * surface allocations pass through a mutex-guarded shelf for reuse. FVF codes and vertex
 * declarations both end up as a VertexLayout.
 */
#include "sys/gfx/resources.h"

#include <cstring>
#include <mutex>

#include "sys/gfx/device_core.h"

namespace sys::gfx {

using namespace d3d9;

// --- Buffers of memory surfaces ---

namespace detail_surface_buffers {

constexpr std::size_t kSmallest = 1u << 20;  // bytes; smaller buffers go back at once
constexpr std::size_t kKept = 4;             // buffers kept per element type

// Spare vectors of one element type. They are stored cleared, so only their capacity matters, and
// `lock` must be held while `free` is touched.
template <typename T>
struct shelf_t {
  std::mutex lock;
  std::vector<std::vector<T>> free;
};

template <typename T>
shelf_t<T>& shelf() {
  static shelf_t<T> s;
  return s;
}

// Gives `v` the storage of the smallest kept buffer that holds n elements.
template <typename T>
void take(std::vector<T>& v, std::size_t n) {
  // The limit counts bytes, not elements: 512 x 512 floats are exactly 1 MiB and qualify, while
  // the same number of single bytes does not. A vector that is already large enough keeps its
  // storage.
  if (n * sizeof(T) < kSmallest || v.capacity() >= n) return;
  shelf_t<T>& s = shelf<T>();
  std::lock_guard<std::mutex> hold(s.lock);
  auto best = s.free.end();
  for (auto it = s.free.begin(); it != s.free.end(); ++it) {
    if (it->capacity() >= n && (best == s.free.end() || it->capacity() < best->capacity())) best = it;
  }
  if (best == s.free.end()) return;
  // The vector arrives with size 0 and enough capacity, so the caller still has to resize it. When
  // no kept buffer fits, `v` is left as it was.
  v = std::move(*best);
  s.free.erase(best);
}

// Moves the storage of `v` to the shelf if it is large enough and a place is free. Otherwise `v`
// keeps its storage and frees it in the usual way when it is destroyed.
template <typename T>
void keep(std::vector<T>& v) {
  if (v.capacity() * sizeof(T) < kSmallest) return;
  shelf_t<T>& s = shelf<T>();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.free.size() >= kKept) return;
  v.clear();
  s.free.push_back(std::move(v));
  v = std::vector<T>();
}

}  // namespace detail_surface_buffers

void TakeSurfaceBuffer(std::vector<std::uint8_t>& v, std::size_t n) { detail_surface_buffers::take(v, n); }
void TakeSurfaceBuffer(std::vector<float>& v, std::size_t n) { detail_surface_buffers::take(v, n); }
void KeepSurfaceBuffer(std::vector<std::uint8_t>& v) { detail_surface_buffers::keep(v); }
void KeepSurfaceBuffer(std::vector<float>& v) { detail_surface_buffers::keep(v); }

// --- Surface ---

Surface::Surface(DeviceCore* d, const D3DSURFACE_DESC& dsc, TextureBase* tex, UINT lvl, UINT fc)
    : desc(dsc), info(GetFormatInfo(dsc.Format)), container(tex), level(lvl), face(fc) {
  device = d;
  if (info) pitch = RowPitch(*info, desc.Width);
  // Only standalone surfaces are tracked one by one; those in a texture are reached through their
  // container.
  if (device && !container) device->Track(this);
}

Surface::~Surface() {
  // A surface that was detached has no device any more, so it skips this and only gives its memory
  // back.
  if (device && !container) {
    device->DestroyNative(*this);
    device->Untrack(this);
  }
  KeepSurfaceBuffer(memory);
  KeepSurfaceBuffer(depthValues);
  KeepSurfaceBuffer(stencilValues);
}

void Surface::Detach() {
  if (device && !container) device->DestroyNative(*this);
  device = nullptr;
}

// Carries out a postponed whole-surface fill: it encodes `wholeColour` once, repeats that pixel
// along the first row, then copies the row downwards. For a 4 x 3 surface with 4-byte pixels that
// means four pixel copies and two row copies of 16 bytes. Bytes between the row's end and the
// pitch stay untouched.
void Surface::WritePendingFill() {
  fillPending = false;
  const std::size_t bytes = info ? info->bytes : 0;
  // The pending flag is already cleared here, so a surface without memory or with an unusable
  // pixel size drops the fill instead of trying again. The upper bound protects the 16-byte
  // `pixel` array.
  if (bytes == 0 || bytes > 16 || memory.empty()) return;
  std::uint8_t pixel[16] = {};  // the widest format's pixel
  EncodePixels(desc.Format, &wholeColour, pixel, 1);
  const std::size_t width = static_cast<std::size_t>(desc.Width) * bytes;
  std::uint8_t* first = memory.data();
  for (std::size_t x = 0; x < width; x += bytes) std::memcpy(first + x, pixel, bytes);
  for (d3d9::UINT y = 1; y < desc.Height; ++y) std::memcpy(first + y * pitch, first, width);
}

const Native& Surface::NativeObject() const { return container ? container->native : native; }

// Holding any level of a texture keeps the whole texture alive, because the reference is counted
// on the container and `refs_` is used only by standalone surfaces.
unsigned long Surface::AddRef() {
  if (container) return container->Interface()->AddRef();
  return ++refs_;
}

unsigned long Surface::Release() {
  if (container) return container->Interface()->Release();
  const unsigned long left = --refs_;
  if (left == 0) delete this;
  return left;
}

// On success the caller owns a new device reference and must release it. After a detach the call
// fails and `*out` is null.
HRESULT Surface::GetDevice(IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = device;
  if (!device) return D3DERR_INVALIDCALL;
  device->AddRef();
  return D3D_OK;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = desc;
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!device) return D3DERR_INVALIDCALL;
  return device->LockSurface(*this, locked, rect, flags);
}

HRESULT Surface::UnlockRect() {
  if (!device) return D3DERR_INVALIDCALL;
  return device->UnlockSurface(*this);
}

// --- Textures ---

TextureBase::~TextureBase() = default;

// The contained surfaces lose their device pointer directly, since the native object belongs to
// the texture and is destroyed once, for all of them. Locks on those surfaces fail from then on.
void TextureBase::Detach() {
  if (device) device->DestroyNative(*this);
  for (auto& s : surfaces) s->device = nullptr;
  device = nullptr;
}

HRESULT TextureBase::LevelDesc(UINT level, D3DSURFACE_DESC* desc) const {
  if (!desc || level >= levels) return D3DERR_INVALIDCALL;
  *desc = surfaces[level]->desc;
  return D3D_OK;
}

namespace {
template <class T>
unsigned long ReleaseTexture(T* t, std::atomic<unsigned long>& refs) {
  // The count is kept in a local because `refs` lives inside the object and must not be read after
  // the delete.
  const unsigned long left = --refs;
  if (left == 0) {
    if (t->device) {
      t->device->DestroyNative(*t);
      t->device->Untrack(t);
    }
    delete t;
  }
  return left;
}
}  // namespace

unsigned long Texture2D::Release() { return ReleaseTexture(this, refs_); }
unsigned long TextureCube::Release() { return ReleaseTexture(this, refs_); }

HRESULT Texture2D::GetDevice(IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = device;
  if (!device) return D3DERR_INVALIDCALL;
  device->AddRef();
  return D3D_OK;
}

HRESULT TextureCube::GetDevice(IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = device;
  if (!device) return D3DERR_INVALIDCALL;
  device->AddRef();
  return D3D_OK;
}

HRESULT Texture2D::GetSurfaceLevel(UINT lvl, IDirect3DSurface9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (lvl >= levels) return D3DERR_INVALIDCALL;
  // `*out` is already null at this point, so an injected failure leaves the caller with no pointer
  // and no reference to release.
  if (HRESULT hr = InjectedFailure("GetSurfaceLevel"); FAILED(hr)) return hr;
  Surface* s = Level(0, lvl);
  // This reference lands on the texture, as the surface has a container.
  s->AddRef();
  *out = s;
  return D3D_OK;
}

HRESULT Texture2D::LockRect(UINT lvl, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (lvl >= levels) return D3DERR_INVALIDCALL;
  return Level(0, lvl)->LockRect(locked, rect, flags);
}

HRESULT Texture2D::UnlockRect(UINT lvl) {
  if (lvl >= levels) return D3DERR_INVALIDCALL;
  return Level(0, lvl)->UnlockRect();
}

HRESULT TextureCube::GetCubeMapSurface(D3DCUBEMAP_FACES f, UINT lvl, IDirect3DSurface9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (lvl >= levels || f > D3DCUBEMAP_FACE_NEGATIVE_Z) return D3DERR_INVALIDCALL;
  if (HRESULT hr = InjectedFailure("GetCubeMapSurface"); FAILED(hr)) return hr;
  Surface* s = Level(f, lvl);
  s->AddRef();
  *out = s;
  return D3D_OK;
}

HRESULT TextureCube::LockRect(D3DCUBEMAP_FACES f, UINT lvl, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (lvl >= levels || f > D3DCUBEMAP_FACE_NEGATIVE_Z) return D3DERR_INVALIDCALL;
  return Level(f, lvl)->LockRect(locked, rect, flags);
}

HRESULT TextureCube::UnlockRect(D3DCUBEMAP_FACES f, UINT lvl) {
  if (lvl >= levels || f > D3DCUBEMAP_FACE_NEGATIVE_Z) return D3DERR_INVALIDCALL;
  return Level(f, lvl)->UnlockRect();
}

// Finds the concrete class first and then converts to TextureBase. Null, or an object of another
// implementation, gives null.
TextureBase* AsTexture(IDirect3DBaseTexture9* texture) {
  if (!texture) return nullptr;
  if (auto* t = dynamic_cast<Texture2D*>(texture)) return t;
  if (auto* c = dynamic_cast<TextureCube*>(texture)) return c;
  return nullptr;
}

Surface* AsSurface(IDirect3DSurface9* surface) { return surface ? dynamic_cast<Surface*>(surface) : nullptr; }

// --- Buffers ---

void ContentChanged(TextureBase& t) {
  ++t.generation;
  for (auto& s : t.surfaces) {
    if (s) ++s->generation;
  }
}

Buffer::~Buffer() = default;

void Buffer::Detach() {
  if (device) device->DestroyNative(*this);
  device = nullptr;
}

// Hands out a pointer straight into `data` and, unless the lock is read-only, widens the dirty
// range. The device is not consulted, so a detached buffer passes the same checks as before.
HRESULT Buffer::LockRange(UINT offset, UINT size, void** out, DWORD flags) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (offset > data.size()) return D3DERR_INVALIDCALL;
  // Size 0 means everything from the offset to the end: in a 100-byte buffer, offset 60 gives 40
  // bytes.
  if (size == 0) size = static_cast<UINT>(data.size() - offset);
  // Subtracting from the data size avoids the overflow that offset + size could cause. The check
  // above ensures that the difference is not negative.
  if (size > data.size() - offset) return D3DERR_INVALIDCALL;
  if (HRESULT hr = InjectedFailure("Lock"); FAILED(hr)) return hr;
  *out = data.data() + offset;
  if (!(flags & D3DLOCK_READONLY)) {
    ++generation;
    // A `dirtyHi` of 0 stands for an empty range. Later locks grow it to one span that also covers
    // the gap: 16 to 32 followed by 64 to 80 becomes 16 to 80.
    if (dirtyHi == 0) {
      dirtyLo = offset;
      dirtyHi = offset + size;
    } else {
      if (offset < dirtyLo) dirtyLo = offset;
      if (offset + size > dirtyHi) dirtyHi = offset + size;
    }
  }
  ++lockCount;
  ++locksTaken;
  return D3D_OK;
}

HRESULT Buffer::UnlockRange() {
  // Locks may nest, and each needs its own unlock; an unlock without a lock is refused.
  if (lockCount <= 0) return D3DERR_INVALIDCALL;
  --lockCount;
  ++generation;  // the caller wrote through the pointer until now
  return D3D_OK;
}

namespace {
template <class T>
unsigned long ReleaseBuffer(T* b, std::atomic<unsigned long>& refs) {
  const unsigned long left = --refs;
  if (left == 0) {
    if (b->device) {
      b->device->DestroyNative(*b);
      b->device->Untrack(b);
    }
    delete b;
  }
  return left;
}
}  // namespace

unsigned long VertexBuffer::Release() { return ReleaseBuffer(this, refs_); }
unsigned long IndexBuffer::Release() { return ReleaseBuffer(this, refs_); }

HRESULT VertexBuffer::GetDevice(IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = device;
  if (!device) return D3DERR_INVALIDCALL;
  device->AddRef();
  return D3D_OK;
}

HRESULT IndexBuffer::GetDevice(IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = device;
  if (!device) return D3DERR_INVALIDCALL;
  device->AddRef();
  return D3D_OK;
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* d) {
  if (!d) return D3DERR_INVALIDCALL;
  *d = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, static_cast<UINT>(data.size()), fvf};
  return D3D_OK;
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* d) {
  if (!d) return D3DERR_INVALIDCALL;
  *d = {indexFormat, D3DRTYPE_INDEXBUFFER, usage, pool, static_cast<UINT>(data.size())};
  return D3D_OK;
}

// --- Vertex layouts ---

std::uint32_t FVFStride(DWORD fvf) { return LayoutFromFVF(fvf).fvfStride; }

// Walks the components in the fixed FVF order and adds up their sizes in `off`, which serves as
// the offset of the next component and finally as the stride. XYZ, diffuse and one two-float
// texture set give offsets 0, 12 and 16 and a stride of 24.
VertexLayout LayoutFromFVF(DWORD fvf) {
  VertexLayout l;
  std::uint16_t off = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
      l.type[VertexLayout::kPosition] = D3DDECLTYPE_FLOAT3;
      off = 12;
      break;
    case D3DFVF_XYZRHW:
      l.type[VertexLayout::kPosition] = D3DDECLTYPE_FLOAT4;
      l.pretransformed = true;
      off = 16;
      break;
    case D3DFVF_XYZW:
      l.type[VertexLayout::kPosition] = D3DDECLTYPE_FLOAT4;
      off = 16;
      break;
    case 0:
      return l;  // no position: not drawable
    default:
      // Blend weights (XYZB1..5) are skipped over; only the position is used.
      l.type[VertexLayout::kPosition] = D3DDECLTYPE_FLOAT3;
      // The masked codes rise by 2 per weight, starting at 6 for XYZB1: that gives 12 + 4 = 16
      // bytes, and XYZB5 with code 14 gives 12 + 20 = 32.
      off = static_cast<std::uint16_t>(12 + 4 * ((((fvf & D3DFVF_POSITION_MASK) - 6) >> 1) + 1));
      break;
  }
  l.offset[VertexLayout::kPosition] = 0;
  if (fvf & D3DFVF_NORMAL) {
    l.type[VertexLayout::kNormal] = D3DDECLTYPE_FLOAT3;
    l.offset[VertexLayout::kNormal] = off;
    off += 12;
  }
  // Point size has no slot in the layout, but its four bytes must be counted or every later offset
  // would be wrong.
  if (fvf & D3DFVF_PSIZE) off += 4;
  if (fvf & D3DFVF_DIFFUSE) {
    l.type[VertexLayout::kDiffuse] = D3DDECLTYPE_D3DCOLOR;
    l.offset[VertexLayout::kDiffuse] = off;
    off += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    l.type[VertexLayout::kSpecular] = D3DDECLTYPE_D3DCOLOR;
    l.offset[VertexLayout::kSpecular] = off;
    off += 4;
  }
  const unsigned sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  for (unsigned i = 0; i < sets && i < 8; ++i) {
    // Each set has a two-bit size code from bit 16 upwards, so set 1 uses bits 18 and 19. Code 0
    // means two floats and code 3 means one, hence the order of the tables.
    const unsigned code = (fvf >> (16 + 2 * i)) & 3u;
    static constexpr std::uint8_t kType[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                                              D3DDECLTYPE_FLOAT1};
    static constexpr std::uint8_t kSize[4] = {8, 12, 16, 4};
    // Sets from the fifth on get no slot, yet still add to the stride.
    if (i < 4) {
      l.type[VertexLayout::kTex0 + i] = kType[code];
      l.offset[VertexLayout::kTex0 + i] = off;
    }
    off += kSize[code];
  }
  l.fvfStride = off;
  l.valid = true;
  return l;
}

// Builds the layout from the stored elements; the loop must read `elements`, because `e` has been
// moved from. If two elements map to the same slot, the later one wins.
VertexDeclaration::VertexDeclaration(std::vector<D3DVERTEXELEMENT9> e) : elements(std::move(e)) {
  for (const D3DVERTEXELEMENT9& el : elements) {
    if (el.Stream == 0xFF) break;
    int slot = -1;
    switch (el.Usage) {
      case D3DDECLUSAGE_POSITION:
        if (el.UsageIndex == 0) slot = VertexLayout::kPosition;
        break;
      case D3DDECLUSAGE_POSITIONT:
        if (el.UsageIndex == 0) {
          slot = VertexLayout::kPosition;
          layout.pretransformed = true;
        }
        break;
      case D3DDECLUSAGE_NORMAL:
        if (el.UsageIndex == 0) slot = VertexLayout::kNormal;
        break;
      case D3DDECLUSAGE_COLOR:
        if (el.UsageIndex <= 1) slot = VertexLayout::kDiffuse + el.UsageIndex;
        break;
      case D3DDECLUSAGE_TEXCOORD:
        if (el.UsageIndex < 4) slot = VertexLayout::kTex0 + el.UsageIndex;
        break;
      default:
        break;
    }
    // Elements without a slot are left out of the layout but remain in `elements`, so
    // GetDeclaration still returns them.
    if (slot < 0) continue;
    layout.type[slot] = el.Type;
    layout.offset[slot] = el.Offset;
    layout.stream[slot] = static_cast<std::uint8_t>(el.Stream);
  }
  layout.valid = layout.type[VertexLayout::kPosition] != VertexLayout::kNone;
}

unsigned long VertexDeclaration::Release() {
  const unsigned long left = --refs_;
  if (left == 0) delete this;
  return left;
}

// With a null `out` this is a size query. Otherwise `out` must have room for all elements, as the
// incoming value of `*count` is not used as a limit.
HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count) {
  if (!count) return D3DERR_INVALIDCALL;
  if (out) std::memcpy(out, elements.data(), elements.size() * sizeof(D3DVERTEXELEMENT9));
  *count = static_cast<UINT>(elements.size());
  return D3D_OK;
}

}  // namespace sys::gfx
