/*
 * Keeps the 2D planes of the renderer: pre-transformed quads with an optional texture, and
 * offscreen surfaces loaded from images. Setters only store values and raise dirty flags; Draw has
 * Transform rewrite the vertex buffer from an untransformed copy in memory before it issues the
 * primitive. The creation methods build the texture or surface first and then, for textures, a
 * matching quad through CreateVB. Every plane enters a shared list in its constructor and leaves
 * it in its destructor, and the device reset passes walk that list. ResourceLock guards the list
 * and the creation of resources; it is recursive because locked methods call one another.
 */
#include "render/plane.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_access.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "vlib/d3dx_math.h"
#include "render/resource_lock.h"
#include "render/resource_text.h"
#include "render/texture.h"
#include "sys/codepage.h"
#include "sys/local_alloc.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Built on first use, so a plane constructed during static initialisation elsewhere still finds a
// valid list.
std::list<D3DPlane*>& Planes() {
  static std::list<D3DPlane*> list;
  return list;
}

// Run by the constructor, so the reset passes are hooked up as soon as the first plane exists;
// call_once keeps later planes from registering them again.
void RegisterPlaneHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    DeviceResourceHooks hooks;
    hooks.lose = LosePlanes;
    hooks.restore = RestorePlanes;
    hooks.releaseAll = ReleaseAllPlanes;
    SetDeviceResourceHooks(DeviceResourceKind::Planes, hooks);
  });
}

IDirect3DDevice9Ex* PlaneDevice() { return g_d3dApp ? g_d3dApp->device : nullptr; }

const char* PlaneNameOrNull(const char* text) { return text ? text : "(NULL)"; }

// The layout both vertex formats start with.
struct TVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse;
  float u, v;
};
// TVertex with a second pair of texture coordinates appended, which lets Transform handle the
// first 28 bytes of either layout alike.
struct TVertex2 {
  float x, y, z, rhw;
  D3DCOLOR diffuse;
  float u, v, u2, v2;
};
// The literal 28 and 36 used as strides and copy sizes below depend on these layouts having no
// padding: seven and nine fields of four bytes.
static_assert(sizeof(TVertex) == 28 && sizeof(TVertex2) == 36);

}  // namespace

// Leftover vertices are dropped: 7 vertices make 2 triangles in a list but 5 in a strip. The strip
// and fan cases test n first because n is unsigned and n - 2 would wrap to a huge count. An
// unknown type gives 0, which Draw takes as nothing to draw.
UINT PrimitiveCount(D3DPRIMITIVETYPE type, UINT n) {
  switch (type) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return n / 2;
    case D3DPT_LINESTRIP: return n >= 2 ? n - 1 : 0;
    case D3DPT_TRIANGLELIST: return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n >= 3 ? n - 2 : 0;
  }
  return 0;
}

// The live list, not a copy: the constructor and destructor change it under ResourceLock, so hold
// that lock while iterating.
const std::list<D3DPlane*>& PlaneList() { return Planes(); }

// --- Life cycle ---

D3DPlane::D3DPlane() {
  RegisterPlaneHooks();
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  Planes().push_back(this);
}

D3DPlane::~D3DPlane() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  ReleaseSurfaces();
  ReleaseTexture();
  ReleaseVB();
  std::free(name);
  name = nullptr;
  Planes().remove(this);
}

// The count is kept in a local because the object may be gone by the return. A plane must come
// from new, since the last release deletes it.
int D3DPlane::Release() {
  const int left = --refCount;
  if (left == 0) delete this;
  return left;
}

// The old name is freed first, so after a failed copy the plane has no name at all.
HRESULT D3DPlane::SetName(const char* text) {
  std::free(name);
  name = CopyResourceText(text);
  return name ? D3D_OK : E_OUTOFMEMORY;
}

// Leaves kHasSurface as it is; a caller that does not go on to create a new surface has to clear
// the flag itself.
void D3DPlane::ReleaseSurfaces() {
  if (surface) surface->Release();
  if (sysSurface) sysSurface->Release();
  surface = sysSurface = nullptr;
}

void D3DPlane::ReleaseTexture() {
  if (texture) texture->Release();
  texture = nullptr;
  flags &= ~static_cast<std::uint32_t>(kExternalTexture);
}

// Frees the device buffer together with the untransformed copy, since Transform needs both.
// Stride, format and count keep their old values, so test vertexBuffer before relying on them.
void D3DPlane::ReleaseVB() {
  if (vertexBuffer) vertexBuffer->Release();
  vertexBuffer = nullptr;
  std::free(vertices);
  vertices = nullptr;
  flags &= ~static_cast<std::uint32_t>(kHasVertexBuffer);
}

// --- Setters ---

void D3DPlane::SetTranslate(float x, float y, float z) {
  translate[0] = x;
  translate[1] = y;
  translate[2] = z;
  flags |= kDirtyPosition;
}

void D3DPlane::SetPivot(float x, float y) {
  pivot[0] = x;
  pivot[1] = y;
  flags |= kDirtyPosition;
}

void D3DPlane::SetScale(float x, float y) {
  scale[0] = x;
  scale[1] = y;
  flags |= kDirtyPosition;
}

void D3DPlane::SetRotation(float radians) {
  rotation = radians;
  flags |= kDirtyPosition;
}

void D3DPlane::SetColour(D3DCOLOR c) {
  colour = c;
  flags |= kDirtyColour;
}

void D3DPlane::SetAlpha(BYTE alpha) {
  // Replaces the top byte only: alpha 0x80 on 0xFF112233 gives 0x80112233.
  colour = (colour & 0x00FFFFFFu) | (static_cast<D3DCOLOR>(alpha) << 24);
  flags |= kDirtyAlpha;
}

void D3DPlane::SetBlend(D3DBLEND src, D3DBLEND dest) {
  srcBlend = src;
  destBlend = dest;
}

void D3DPlane::SetAutoDraw(bool on) {
  if (on) {
    flags |= kAutoDraw;
  } else {
    flags &= ~static_cast<std::uint32_t>(kAutoDraw);
  }
}

void D3DPlane::SetUpdateCallback(PlaneUpdateCallback callback, void* user) {
  updateCallback = callback;
  updateUser = user;
}

// --- Surfaces ---

HRESULT D3DPlane::CreateSurface(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool, const char* nameForLog) {
  static const char* kLabel = "D3DPlane::CreateSurface";
  IDirect3DDevice9Ex* device = PlaneDevice();
  if (!device) return E_FAIL;
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  ReleaseSurfaces();
  HRESULT hr = device->CreateOffscreenPlainSurface(w, h, format, pool, &surface, nullptr);
  // A default-pool surface is lost on a device reset, so a system-memory twin of the same size and
  // format is kept. LoadSurface decodes into the twin, and RestorePlanes uploads it again.
  if (SUCCEEDED(hr) && pool == D3DPOOL_DEFAULT) {
    hr = device->CreateOffscreenPlainSurface(w, h, format, D3DPOOL_SYSTEMMEM, &sysSurface, nullptr);
  }
  if (FAILED(hr)) {
    ReleaseSurfaces();
    flags &= ~static_cast<std::uint32_t>(kHasSurface);
    LogNamedFailure(kLabel, hr, PlaneNameOrNull(nameForLog));
    return hr;
  }
  flags |= kHasSurface;
  width = w;
  height = h;
  surfacePool = pool;
  return D3D_OK;
}

// Decodes an image file into the plane's surface, creating one of the image's size when there is
// none. An existing surface is reused with its own size and format, and the format and pool
// arguments then have no effect.
HRESULT D3DPlane::LoadSurface(const char* path, D3DFORMAT format, D3DPOOL pool) {
  static const char* kLabel = "D3DPlane::LoadSurface";
  IDirect3DDevice9Ex* device = PlaneDevice();
  if (!device) return E_FAIL;
  // Drops even a surface that existed before the call, so a failed read or decode never leaves old
  // pixels behind.
  auto fail = [&](HRESULT hr) {
    ReleaseSurfaces();
    flags &= ~static_cast<std::uint32_t>(kHasSurface);
    LogNamedFailure(kLabel, hr, PlaneNameOrNull(path));
    return hr;
  };
  std::uint32_t size = 0;
  void* file = nullptr;
  if (path) {
    const std::wstring wide = sys::Cp932ToWide(path);
    file = LoadFileW(wide.c_str(), &size);
  }
  if (!file) return fail(E_FAIL);
  // Hands the file memory to an owner that frees it on every return path below.
  sys::LocalBlock bytes = sys::LocalBlock::Adopt(file, size);
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  if (!surface) {
    D3DXIMAGE_INFO info{};
    HRESULT hr = D3DXGetImageInfoFromFileInMemory(bytes.data(), size, &info);
    if (FAILED(hr)) return fail(hr);
    if (format == D3DFMT_UNKNOWN) format = info.Format;
    // Steps down until the adapter accepts the format as a surface: A8R8G8B8, then A4R4G4B4, then
    // X8R8G8B8, then R5G6B5. Any other starting format goes to X8R8G8B8 next. R5G6B5 is the last
    // resort, which also guarantees that the loop ends.
    for (;;) {
      hr = g_d3dApp->d3d->CheckDeviceFormat(g_d3dApp->adapter, D3DDEVTYPE_HAL, g_d3dApp->present.BackBufferFormat, 0,
                                            D3DRTYPE_SURFACE, format);
      if (SUCCEEDED(hr)) break;
      if (format == D3DFMT_R5G6B5) return fail(hr);
      format = format == D3DFMT_A8R8G8B8 ? D3DFMT_A4R4G4B4
               : format == D3DFMT_X8R8G8B8 ? D3DFMT_R5G6B5
                                           : D3DFMT_X8R8G8B8;
    }
    // Direct3D 9Ex devices have no managed pool, so the default pool with its system twin stands
    // in for it. CreateSurface has already logged and cleaned up when it fails, hence the plain
    // return.
    hr = CreateSurface(info.Width, info.Height, format, pool == D3DPOOL_MANAGED ? D3DPOOL_DEFAULT : pool, path);
    if (FAILED(hr)) return hr;
  }
  // With a twin present the pixels go there first and UpdateSurface copies them to the
  // default-pool surface; that call requires a system-memory source.
  IDirect3DSurface9* target = sysSurface ? sysSurface : surface;
  HRESULT hr = D3DXLoadSurfaceFromFileInMemory(target, palette, nullptr, bytes.data(), size, nullptr,
                                               D3DX_FILTER_NONE, 0, nullptr);
  if (FAILED(hr)) return fail(hr);
  if (sysSurface) {
    hr = device->UpdateSurface(sysSurface, nullptr, surface, nullptr);
    if (FAILED(hr)) {
      LogNamedFailure(kLabel, hr, PlaneNameOrNull(path));
      return hr;
    }
  }
  if (!name) name = CopyResourceText(PathFileNamePart(path));
  return D3D_OK;
}

// --- Vertex buffer ---

HRESULT D3DPlane::CreateVB(D3DPRIMITIVETYPE type, DWORD vertexFvf, const void* data, UINT count, DWORD usage,
                           D3DPOOL pool) {
  static const char* kLabel = "D3DPlane::CreateVB";
  IDirect3DDevice9Ex* device = PlaneDevice();
  if (!device) return E_FAIL;
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  ReleaseVB();
  UINT size = 0;
  if (vertexFvf == kFvfTex1) {
    size = 28;
  } else if (vertexFvf == kFvfTex2) {
    size = 36;
  } else {
    LogPrintf("%s: invalid fvf format.", kLabel);
    LogNamedFailure(kLabel, E_INVALIDARG, name);
    return E_INVALIDARG;
  }
  if (count && !data) {
    LogNamedFailure(kLabel, E_INVALIDARG, name);
    return E_INVALIDARG;
  }
  // Multiplied in 64 bits so that a large count cannot wrap to a small allocation before the limit
  // is checked.
  const std::uint64_t bytes = static_cast<std::uint64_t>(count) * size;
  if (bytes > 0x7FFFFFFFu) {
    LogNamedFailure(kLabel, E_OUTOFMEMORY, name);
    return E_OUTOFMEMORY;
  }
  // Asks for at least one byte, because malloc(0) may return null and would look like a failure.
  auto* copy = static_cast<std::uint8_t*>(std::malloc(bytes ? bytes : 1));
  if (!copy) {
    LogNamedFailure(kLabel, E_OUTOFMEMORY, name);
    return E_OUTOFMEMORY;
  }
  if (bytes) std::memcpy(copy, data, bytes);
  IDirect3DVertexBuffer9* vb = nullptr;
  const HRESULT hr = device->CreateVertexBuffer(static_cast<UINT>(bytes), usage, vertexFvf, pool, &vb, nullptr);
  if (FAILED(hr)) {
    std::free(copy);
    LogNamedFailure(kLabel, hr, name);
    return hr;
  }
  vertices = copy;
  vertexBuffer = vb;
  stride = size;
  flags |= kHasVertexBuffer;
  primitiveType = type;
  fvf = vertexFvf;
  vertexCount = count;
  // The new buffer's contents are undefined until this full pass writes every field.
  return Transform(true);
}

// Widens a one-texture buffer to the two-texture layout, with the second coordinates starting as a
// copy of the first. Does nothing when the buffer is already wide.
HRESULT D3DPlane::RemakeVB_TVertex2() {
  static const char* kLabel = "D3DPlane::RemakeVB_TVertex2";
  if (!vertices) {
    LogNamedFailure(kLabel, E_FAIL, name);
    return E_FAIL;
  }
  if (fvf == kFvfTex2) return D3D_OK;
  if (fvf != kFvfTex1) {
    LogNamedFailure(kLabel, E_FAIL, name);
    return E_FAIL;
  }
  // A separate array is needed because CreateVB frees the old vertices before it copies the new
  // ones.
  std::vector<TVertex2> wide(vertexCount);
  for (UINT i = 0; i < vertexCount; ++i) {
    TVertex v;
    std::memcpy(&v, vertices + static_cast<std::size_t>(i) * 28, 28);
    wide[i] = {v.x, v.y, v.z, v.rhw, v.diffuse, v.u, v.v, v.u, v.v};
  }
  DWORD usage = 0;
  D3DPOOL pool = D3DPOOL_SYSTEMMEM;
  // Read before CreateVB releases the old buffer, so that the new one keeps its usage and pool.
  if (vertexBuffer) {
    D3DVERTEXBUFFER_DESC d{};
    if (SUCCEEDED(vertexBuffer->GetDesc(&d))) {
      usage = d.Usage;
      pool = d.Pool;
    }
  }
  const HRESULT hr = CreateVB(primitiveType, kFvfTex2, wide.data(), vertexCount, usage, pool);
  if (FAILED(hr)) LogNamedFailure(kLabel, hr, name);
  return hr;
}

// Rewrites the device buffer from the untransformed copy, so repeated calls never accumulate. A
// full pass writes every field; otherwise only what the dirty flags name changes and the rest is
// read back from the buffer. Without a buffer it fails and leaves the flags raised for a later
// pass.
HRESULT D3DPlane::Transform(bool full) {
  static const char* kLabel = "D3DPlane::Transform";
  if (!vertexBuffer || !vertices) return E_FAIL;
  D3DXMATRIX m, t;
  // D3DX treats vectors as rows, so the factors act in the order they are multiplied: pivot to the
  // origin, flips, scale, rotation about Z, translation. Changing the order would move the point
  // the plane turns and scales around.
  D3DXMatrixTranslation(&m, -pivot[0], -pivot[1], 0.0f);
  // A negative scale becomes a half turn about the other axis plus a positive scale: x scale -2
  // takes x = 10 to -10 and then to -20.
  if (scale[0] < 0.0f) D3DXMatrixMultiply(&m, &m, D3DXMatrixRotationY(&t, kPi));
  if (scale[1] < 0.0f) D3DXMatrixMultiply(&m, &m, D3DXMatrixRotationX(&t, kPi));
  D3DXMatrixMultiply(&m, &m, D3DXMatrixScaling(&t, std::abs(scale[0]), std::abs(scale[1]), 1.0f));
  D3DXMatrixMultiply(&m, &m, D3DXMatrixRotationZ(&t, rotation));
  D3DXMatrixMultiply(&m, &m, D3DXMatrixTranslation(&t, translate[0], translate[1], translate[2]));
  // Starts inverted so that the first vertex sets both ends; with no vertices the bounds stay
  // inverted.
  boundsMin[0] = boundsMin[1] = FLT_MAX;
  boundsMax[0] = boundsMax[1] = -FLT_MAX;
  void* locked = nullptr;
  HRESULT hr = vertexBuffer->Lock(0, 0, &locked, 0);
  if (FAILED(hr)) {
    LogNamedFailure(kLabel, hr, name);
    return hr;
  }
  const bool positions = full || (flags & kDirtyPosition);
  const bool centres = (flags & kPixelCentres) != 0;
  for (UINT i = 0; i < vertexCount; ++i) {
    const std::uint8_t* src = vertices + static_cast<std::size_t>(i) * stride;
    auto* dst = static_cast<std::uint8_t*>(locked) + static_cast<std::size_t>(i) * stride;
    TVertex s, d;
    std::memcpy(&s, src, sizeof(s));
    std::memcpy(&d, dst, sizeof(d));
    if (full) {
      d.rhw = s.rhw;
      d.diffuse = s.diffuse;
      d.u = s.u;
      d.v = s.v;
      // The second texture coordinates lie beyond the 28 bytes that TVertex covers and have to be
      // copied separately.
      if (stride == 36) std::memcpy(dst + 28, src + 28, 8);
    }
    if (positions) {
      // Quads start at -0.5, so this shift makes their corner the exact origin while the matrix is
      // applied. With scale 2 and no pivot or translation, the corner goes -0.5 to 0 to 0 and back
      // to -0.5; without the shift it would land on -1.
      const float off = centres ? 0.5f : 0.0f;
      const D3DXVECTOR3 p(s.x + off, s.y + off, s.z);
      D3DXVECTOR3 q;
      D3DXVec3TransformCoord(&q, &p, &m);
      d.x = q.x - off;
      d.y = q.y - off;
      // Vertices with rhw bypass the pipeline's transform, so depth is brought into the 0 to 1
      // range here.
      d.z = std::clamp(q.z, 0.0f, 1.0f);
    }
    if (flags & kDirtyColour) d.diffuse = colour;
    if (flags & kDirtyAlpha) d.diffuse = (colour & 0xFF000000u) | (s.diffuse & 0x00FFFFFFu);
    // Taken from every vertex even when positions did not change, because the bounds were reset
    // above.
    boundsMin[0] = std::min(boundsMin[0], d.x);
    boundsMin[1] = std::min(boundsMin[1], d.y);
    boundsMax[0] = std::max(boundsMax[0], d.x);
    boundsMax[1] = std::max(boundsMax[1], d.y);
    std::memcpy(dst, &d, sizeof(d));
  }
  hr = vertexBuffer->Unlock();
  flags &= ~static_cast<std::uint32_t>(kDirtyPosition | kDirtyColour | kDirtyAlpha);
  if (FAILED(hr)) LogNamedFailure(kLabel, hr, name);
  return hr;
}

// --- Textures ---

HRESULT D3DPlane::MakeQuad(UINT w, UINT h, float uMax, float vMax, DWORD /*usage*/, D3DPOOL pool) {
  const float fw = static_cast<float>(w) - 0.5f, fh = static_cast<float>(h) - 0.5f;
  float u0 = 0.0f, u1 = uMax;
  if (flags & kMirrorU) std::swap(u0, u1);
  const TVertex quad[4] = {{-0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, u0, 0.0f},
                           {fw, -0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, u1, 0.0f},
                           {-0.5f, fh, 0.0f, 1.0f, 0xFFFFFFFFu, u0, vMax},
                           {fw, fh, 0.0f, 1.0f, 0xFFFFFFFFu, u1, vMax}};
  return CreateVB(D3DPT_TRIANGLESTRIP, kFvfTex1, quad, 4, 0, pool);
}

HRESULT D3DPlane::CreateTexture(UINT w, UINT h, DWORD usage, D3DFORMAT format, bool setSize) {
  static const char* kLabel = "D3DPlane::CreateTexture";
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  ReleaseTexture();
  ReleaseVB();
  HRESULT hr = CreateBlankTexture(&texture, w, h, usage, format, D3DPOOL_DEFAULT);
  if (FAILED(hr)) {
    LogFailure(kLabel, hr);
    return hr;
  }
  flags |= kBlankTexture;
  // Limits the quad to the requested part when the texture is larger: 100 pixels in a 128-wide
  // texture give uMax 0.78125.
  const float uMax = texture->width ? static_cast<float>(w) / static_cast<float>(texture->width) : 0.0f;
  const float vMax = texture->height ? static_cast<float>(h) / static_cast<float>(texture->height) : 0.0f;
  hr = MakeQuad(w, h, uMax, vMax, 0, D3DPOOL_SYSTEMMEM);
  if (FAILED(hr)) {
    LogFailure(kLabel, hr);
    return hr;
  }
  if (setSize) {
    width = texture->imageWidth;
    height = texture->imageHeight;
    surfacePool = D3DPOOL_DEFAULT;
  }
  return D3D_OK;
}

// Replaces the texture and quad, sizing the quad by the image rather than by the texture that
// holds it. The size fields are updated only after both steps succeed.
HRESULT D3DPlane::LoadTexture(const char* path, DWORD loadFlags, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
  static const char* kLabel = "D3DPlane::LoadTexture";
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  ReleaseTexture();
  ReleaseVB();
  HRESULT hr = GetTexture(path, &texture, static_cast<int>(loadFlags), usage, format, pool);
  if (FAILED(hr)) {
    LogNamedFailure(kLabel, hr, PlaneNameOrNull(path));
    return hr;
  }
  if (!name) name = CopyResourceText(PathFileNamePart(path));
  const float uMax = texture->width ? static_cast<float>(texture->imageWidth) / static_cast<float>(texture->width) : 0.0f;
  const float vMax =
      texture->height ? static_cast<float>(texture->imageHeight) / static_cast<float>(texture->height) : 0.0f;
  // The same bit serves in loadFlags and in the plane's flags. It is stored before MakeQuad, which
  // reads it to swap the u coordinates.
  if (loadFlags & kMirrorU) {
    flags |= kMirrorU;
  } else {
    flags &= ~static_cast<std::uint32_t>(kMirrorU);
  }
  hr = MakeQuad(texture->imageWidth, texture->imageHeight, uMax, vMax, 0, D3DPOOL_SYSTEMMEM);
  if (FAILED(hr)) {
    LogNamedFailure(kLabel, hr, PlaneNameOrNull(path));
    return hr;
  }
  width = texture->imageWidth;
  height = texture->imageHeight;
  surfacePool = pool;
  return D3D_OK;
}

// --- Drawing ---

HRESULT D3DPlane::Draw(bool setBlend) {
  static const char* kLabel = "D3DPlane::Draw";
  IDirect3DDevice9Ex* device = PlaneDevice();
  if (!device) return E_FAIL;
  if (flags & (kDirtyPosition | kDirtyColour | kDirtyAlpha)) Transform(false);
  // A filter of zero leaves the device's current sampler settings in force.
  if (filter) {
    device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  }
  if (setBlend) {
    device->SetRenderState(D3DRS_SRCBLEND, srcBlend);
    device->SetRenderState(D3DRS_DESTBLEND, destBlend);
  }
  // Too few vertices for one primitive of the type: nothing to draw.
  const UINT primitives = vertexBuffer ? PrimitiveCount(primitiveType, vertexCount) : 0;
  if (primitives == 0) return D3D_OK;
  HRESULT hr = device->SetStreamSource(0, vertexBuffer, 0, stride);
  if (SUCCEEDED(hr)) hr = device->SetFVF(fvf);
  if (SUCCEEDED(hr)) {
    hr = device->SetTexture(0, texture ? texture->texture : nullptr);
    if (FAILED(hr)) LogFailure("D3D_SetTexture", hr);
  }
  if (SUCCEEDED(hr)) hr = device->DrawPrimitive(primitiveType, 0, primitives);
  if (FAILED(hr)) LogNamedFailure(kLabel, hr, name);
  return hr;
}

// The callback reports failure by returning false, which becomes E_FAIL here; a plane without a
// callback succeeds.
HRESULT D3DPlane::Update(double frameTime) {
  if (!updateCallback) return D3D_OK;
  if (!updateCallback(this, frameTime, updateUser)) {
    LogNamedFailure("D3DPlane::Update", E_FAIL, name);
    return E_FAIL;
  }
  return D3D_OK;
}

// --- Creation functions ---

HRESULT CreatePlaneFromFile(const char* path, D3DPlane** out, bool asTexture, DWORD loadFlags, D3DFORMAT format,
                            D3DPOOL pool) {
  if (!out) return E_INVALIDARG;
  *out = new D3DPlane();
  return asTexture ? (*out)->LoadTexture(path, loadFlags, 0, format, pool) : (*out)->LoadSurface(path, format, pool);
}

// Makes a plane that shows part of an existing texture, or its full extent when source is null.
// Once the plane has been created it is handed out whatever the result, and the caller releases
// it.
HRESULT CreatePlaneFromTexture(D3DTexture* texture, D3DPlane** out, const RECT* source) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!texture) return E_INVALIDARG;
  const RECT r = source ? *source
                        : RECT{0, 0, static_cast<LONG>(texture->width), static_cast<LONG>(texture->height)};
  const float tw = texture->width ? static_cast<float>(texture->width) : 1.0f;
  const float th = texture->height ? static_cast<float>(texture->height) : 1.0f;
  const float w = static_cast<float>(r.right - r.left) - 0.5f, h = static_cast<float>(r.bottom - r.top) - 0.5f;
  // Right and bottom are exclusive: left 32 and right 96 in a 128-wide texture give u from 0.25 to
  // 0.75 on a quad 64 pixels wide.
  const float u0 = static_cast<float>(r.left) / tw, u1 = static_cast<float>(r.right) / tw;
  const float v0 = static_cast<float>(r.top) / th, v1 = static_cast<float>(r.bottom) / th;
  const TVertex quad[4] = {{-0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v0},
                           {w, -0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v0},
                           {-0.5f, h, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v1},
                           {w, h, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v1}};
  auto* plane = new D3DPlane();
  *out = plane;
  const HRESULT hr = plane->CreateVB(D3DPT_TRIANGLESTRIP, D3DPlane::kFvfTex1, quad, 4, 0, D3DPOOL_DEFAULT);
  if (FAILED(hr)) return hr;
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  if (plane->surface) plane->surface->Release();
  if (plane->sysSurface) plane->sysSurface->Release();
  plane->surface = plane->sysSurface = nullptr;
  plane->flags &= ~static_cast<std::uint32_t>(D3DPlane::kHasSurface);
  // The plane takes its own reference, which ReleaseTexture gives back; the caller keeps the one
  // it had.
  texture->AddRef();
  plane->texture = texture;
  plane->flags |= D3DPlane::kExternalTexture;
  return D3D_OK;
}

// --- Reset passes ---

void LosePlanes() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  for (D3DPlane* p : Planes()) {
    if ((p->flags & D3DPlane::kHasSurface) && p->surface && p->surfacePool == D3DPOOL_DEFAULT) {
      p->surface->Release();
      p->surface = nullptr;
    }
  }
}

HRESULT RestorePlanes() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  IDirect3DDevice9Ex* device = PlaneDevice();
  if (!device) return E_FAIL;
  for (D3DPlane* p : Planes()) {
    if (!(p->flags & D3DPlane::kHasSurface) || !p->sysSurface || p->surfacePool != D3DPOOL_DEFAULT) continue;
    // Planes that still have their surface are left alone.
    if (p->surface) continue;
    // Size and format come from the twin, which must match the new surface for the upload.
    D3DSURFACE_DESC d{};
    HRESULT hr = p->sysSurface->GetDesc(&d);
    if (SUCCEEDED(hr)) {
      hr = device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, p->surfacePool, &p->surface, nullptr);
    }
    if (SUCCEEDED(hr)) hr = device->UpdateSurface(p->sysSurface, nullptr, p->surface, nullptr);
    if (FAILED(hr)) {
      LogNamedFailure("D3DPlane::RestoreSurface", hr, p->name);
      return hr;
    }
  }
  return D3D_OK;
}

// Each pass drops one reference from the front plane, so a plane with three references takes three
// passes before its destructor removes it from the list. Pointers held elsewhere are invalid
// afterwards. Reading the front anew each time avoids an iterator that the removal would
// invalidate.
void ReleaseAllPlanes() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  while (!Planes().empty()) Planes().front()->Release();
}
