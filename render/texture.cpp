/*
 * Makes, shares, draws and rebuilds the renderer's reference-counted textures. An object joins a
 * global list when constructed and leaves it when its count reaches zero; lookups and the reset
 * and shutdown passes walk that list under the recursive resource lock, so a locked method may
 * call another that locks. A file load goes from GetTexture through CreateFromFile to the Create
 * that decodes bytes in memory and settles format, pool and sizes. Around a device reset
 * LoseTextures has to run before RestoreTextures, which reads the copies it made. Drawing uses the
 * stored sizes to turn picture pixels into texture coordinates.
 */
#include "render/texture.h"

#include <cmath>
#include <cstdlib>
#include <list>
#include <mutex>

#include "render/back_buffer.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/d3dx_texture.h"
#include "render/image_cache.h"
#include "render/resource_lock.h"
#include "render/resource_text.h"

// The mip count and the divisor are read at the moment a texture is created from picture data, so
// a change affects later textures and leaves existing ones as they are.
int TextureMipLevels = 1;
int TextureLoadDivisor = 1;
int MipMapAllowed = 1;

namespace {

// A function-local static is built on first use, so a texture constructed during static
// initialisation already finds a list.
std::list<D3DTexture*>& TextureList() {
  static std::list<D3DTexture*> list;
  return list;
}

// Read and changed under the resource lock, like the list itself.
std::uint64_t list_generation = 0;

void RegisterTextureHooks() {
  static std::once_flag once;
  // The first texture constructed installs the reset and shutdown passes; call_once keeps later
  // constructors, on whatever thread, from installing them again.
  std::call_once(once, [] {
    DeviceResourceHooks hooks;
    hooks.lose = LoseTextures;
    hooks.restore = RestoreTextures;
    hooks.releaseAll = ReleaseAllTextures;
    SetDeviceResourceHooks(DeviceResourceKind::Textures, hooks);
  });
}

// Null until the application object and its device exist. The creation methods test this first,
// which is also what lets FallbackFormat use g_d3dApp without a test of its own.
IDirect3DDevice9Ex* TextureDevice() { return g_d3dApp ? g_d3dApp->device : nullptr; }

const char* TextureNameOrNull(const char* name) { return name ? name : "(NULL)"; }

// Managed textures are made in the default pool; a default-pool creation
// that runs out of memory is tried once more in system memory. pool
// receives the pool used.
template <class Make>
HRESULT WithPoolRules(D3DPOOL* pool, Make&& make) {
  // A Direct3D 9Ex device refuses the managed pool, hence the replacement. A request for MANAGED
  // that runs out of memory is thus tried as DEFAULT and then as SYSTEMMEM. The caller has to
  // store the pool that comes back, because the reset passes handle default-pool textures and skip
  // the rest.
  if (*pool == D3DPOOL_MANAGED) *pool = D3DPOOL_DEFAULT;
  HRESULT hr = make(*pool);
  if (*pool == D3DPOOL_DEFAULT && (hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY)) {
    *pool = D3DPOOL_SYSTEMMEM;
    hr = make(*pool);
  }
  return hr;
}

// The wanted format, replaced while the device refuses it.
HRESULT FallbackFormat(D3DFORMAT* format, D3DRESOURCETYPE type) {
  // The loop ends because each refusal moves along a fixed chain. A8R8G8B8 goes to A4R4G4B4, then
  // X8R8G8B8, then R5G6B5, whose refusal is returned as the error; another format, such as DXT1,
  // enters the chain at X8R8G8B8. The caller's format is overwritten with the accepted one.
  for (;;) {
    const HRESULT hr = g_d3dApp->d3d->CheckDeviceFormat(g_d3dApp->adapter, D3DDEVTYPE_HAL,
                                                        g_d3dApp->present.BackBufferFormat, 0, type, *format);
    if (SUCCEEDED(hr)) return hr;
    switch (*format) {
      case D3DFMT_A8R8G8B8: *format = D3DFMT_A4R4G4B4; break;
      case D3DFMT_X8R8G8B8: *format = D3DFMT_R5G6B5; break;
      case D3DFMT_R5G6B5: return hr;
      default: *format = D3DFMT_X8R8G8B8; break;
    }
  }
}

// The global can be set without SetTextureLoadDivisor, so the lower bound is applied again here; a
// 0 would otherwise divide the picture size by zero.
UINT Divisor() { return static_cast<UINT>(TextureLoadDivisor < 1 ? 1 : TextureLoadDivisor); }

bool UseImageCache() { return EnableImageCache != 0 && ImageCacheBypass == 0; }

// The member order is fixed by the vertex format DrawQuad passes: position with rhw (16 bytes),
// diffuse colour (4), one pair of texture coordinates (8), 28 bytes in all. A member added or
// moved here needs the matching change in that format.
struct TextureVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
static_assert(sizeof(TextureVertex) == 28);

}  // namespace

void SetTextureLoadDivisor(const unsigned* divisor) {
  if (!divisor) return;
  // The upper bound keeps the value positive as an int: 0x80000000 would turn negative in the
  // cast. A 0 becomes 1, and a null pointer leaves the setting unchanged.
  TextureLoadDivisor = *divisor < 1 ? 1 : static_cast<int>(std::min(*divisor, 0x7FFFFFFFu));
}

// --- Life cycle ---

D3DTexture::D3DTexture() {
  RegisterTextureHooks();
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  TextureList().push_back(this);
}

// Frees nothing itself: Release gives up the Direct3D objects and strings before it deletes the
// object, and the private destructor keeps other code from deleting one directly.
D3DTexture::~D3DTexture() = default;

// At zero the object is taken off the list before it is deleted, so a pass over the list cannot
// meet a freed texture. The count is kept in a local because the member is gone after the delete.
// Both strings are released with std::free, so whatever is stored in path or name has to come from
// a matching allocation.
int D3DTexture::Release() {
  const int left = --refCount;
  if (left == 0) {
    std::lock_guard<std::recursive_mutex> lock(ResourceLock());
    ReleaseTexture();
    std::free(path);
    std::free(name);
    path = name = nullptr;
    TextureList().remove(this);
    delete this;
  }
  return left;
}

void D3DTexture::ReleaseTexture() {
  if (texture) texture->Release();
  texture = nullptr;
  // A copy of the texture being replaced would bring the old contents back
  // at the next reset.
  if (backup) backup->Release();
  backup = nullptr;
}

void D3DTexture::SetName(const char* text) {
  std::free(name);
  name = CopyResourceText(text);
}

// --- Creation ---

HRESULT D3DTexture::Create(UINT w, UINT h, DWORD use, D3DFORMAT fmt, D3DPOOL p) {
  IDirect3DDevice9Ex* device = TextureDevice();
  if (!device) return E_FAIL;
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  ReleaseTexture();
  // Assigning the whole word also drops kCube, so an object that held a cube before is treated as
  // a plain texture from here on.
  flags = kBlank;
  if (fmt == D3DFMT_UNKNOWN) fmt = g_d3dApp->present.BackBufferFormat;
  IDirect3DTexture9* t = nullptr;
  const HRESULT hr = WithPoolRules(&p, [&](D3DPOOL pl) { return D3DXCreateTexture(device, w, h, 1, use, fmt, pl, &t); });
  if (FAILED(hr)) {
    LogFailure("D3DTexture::Create", hr);
    return hr;
  }
  texture = t;
  // The size is read back because D3DX may adjust the one asked for, for example 100 to 128 on a
  // device that needs powers of two. A blank texture has no picture of its own, so all three sizes
  // are the real one.
  D3DSURFACE_DESC d{};
  t->GetLevelDesc(0, &d);
  width = imageWidth = sourceWidth = d.Width;
  height = imageHeight = sourceHeight = d.Height;
  usage = use;
  format = fmt;
  pool = p;
  filter = 0;
  return D3D_OK;
}

// Decodes a picture file held in memory. The header supplies the size, and the format too when the
// caller passes D3DFMT_UNKNOWN. The old Direct3D texture is released before decoding, so after a
// failure the object holds none.
HRESULT D3DTexture::Create(const void* data, UINT size, DWORD use, D3DFORMAT fmt, D3DPOOL p, const char* nameForLog) {
  static const char* kLabel = "D3DTexture::Create(memory)";
  IDirect3DDevice9Ex* device = TextureDevice();
  if (!device) return E_FAIL;
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  ReleaseTexture();
  D3DXIMAGE_INFO info{};
  HRESULT hr = D3DXGetImageInfoFromFileInMemory(data, size, &info);
  if (SUCCEEDED(hr)) {
    if (fmt == D3DFMT_UNKNOWN) fmt = info.Format;
    hr = FallbackFormat(&fmt, D3DRTYPE_TEXTURE);
  }
  IDirect3DTexture9* t = nullptr;
  const UINT divisor = Divisor();
  // Without a divisor the pixels are copied one to one; a reduced picture has to be resampled to
  // fill the smaller texture.
  const DWORD f = divisor > 1 ? D3DX_FILTER_LINEAR : D3DX_FILTER_NONE;
  if (SUCCEEDED(hr)) {
    hr = WithPoolRules(&p, [&](D3DPOOL pl) {
      return D3DXCreateTextureFromFileInMemoryEx(device, data, size, info.Width / divisor, info.Height / divisor,
                                                 static_cast<UINT>(TextureMipLevels), use, fmt, pl, f, D3DX_DEFAULT,
                                                 0, nullptr, nullptr, &t);
    });
  }
  if (FAILED(hr)) {
    LogNamedFailure(kLabel, hr, TextureNameOrNull(nameForLog));
    return hr;
  }
  texture = t;
  D3DSURFACE_DESC d{};
  t->GetLevelDesc(0, &d);
  width = d.Width;
  height = d.Height;
  // Three sizes are kept: the texture, the part of it the picture covers, and the picture in the
  // file. A 100 pixel wide file in a texture rounded up to 128 gives 128, 100, 100; a 256 pixel
  // wide file with divisor 2 gives 128, 128, 256. DrawQuad depends on all three.
  imageWidth = std::min(width, info.Width);
  imageHeight = std::min(height, info.Height);
  sourceWidth = info.Width;
  sourceHeight = info.Height;
  usage = use;
  format = fmt;
  pool = p;
  filter = f;
  // The object may have held a cube before. Backup, Restore, Load and ColorFill choose their path,
  // and with it the cast of the texture pointer, by this bit.
  flags &= ~static_cast<std::uint32_t>(kCube);
  return D3D_OK;
}

// Works like the 2D form, except that the picture's width alone sets the edge length, as cube
// faces are square. The pool starts as the default one and usage is 0.
HRESULT D3DTexture::CreateCubeTex(const void* data, UINT size) {
  static const char* kLabel = "D3DTexture::CreateCubeTex(memory)";
  IDirect3DDevice9Ex* device = TextureDevice();
  if (!device) return E_FAIL;
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  ReleaseTexture();
  D3DXIMAGE_INFO info{};
  D3DFORMAT fmt = D3DFMT_UNKNOWN;
  HRESULT hr = D3DXGetImageInfoFromFileInMemory(data, size, &info);
  if (SUCCEEDED(hr)) {
    fmt = info.Format;
    hr = FallbackFormat(&fmt, D3DRTYPE_TEXTURE);
  }
  const UINT divisor = Divisor();
  const DWORD f = divisor > 1 ? D3DX_FILTER_LINEAR : D3DX_FILTER_NONE;
  D3DPOOL p = D3DPOOL_DEFAULT;
  IDirect3DCubeTexture9* t = nullptr;
  if (SUCCEEDED(hr)) {
    hr = WithPoolRules(&p, [&](D3DPOOL pl) {
      return D3DXCreateCubeTextureFromFileInMemoryEx(device, data, size, info.Width / divisor,
                                                     static_cast<UINT>(TextureMipLevels), 0, fmt, pl, f, D3DX_DEFAULT,
                                                     0, nullptr, nullptr, &t);
    });
  }
  if (FAILED(hr)) {
    LogFailure(kLabel, hr);
    return hr;
  }
  texture = t;
  D3DSURFACE_DESC d{};
  t->GetLevelDesc(0, &d);
  width = height = d.Width;
  imageWidth = std::min(width, info.Width);
  imageHeight = std::min(height, info.Height);
  sourceWidth = info.Width;
  sourceHeight = info.Height;
  usage = 0;
  format = fmt;
  pool = p;
  filter = f;
  // From here on Load and ColorFill refuse the object, and Backup and Restore go through its six
  // faces.
  flags |= kCube;
  return D3D_OK;
}

HRESULT D3DTexture::CreateFromFile(const char* file, bool cube, DWORD use, D3DFORMAT fmt, D3DPOOL p,
                                   const char* label) {
  if (!TextureDevice()) return E_FAIL;
  // The bytes are read before the old texture is touched, so a missing file leaves the object as
  // it was.
  ImageBytes bytes;
  if (!file || !LoadImageBytes(file, UseImageCache(), &bytes)) {
    LogNamedFailure(label, E_FAIL, TextureNameOrNull(file));
    return E_FAIL;
  }
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  ReleaseTexture();
  std::free(path);
  // The path is what FindTexture compares, so it is stored with the texture and taken back below
  // if the creation fails.
  path = CopyResourceText(file);
  if (!path) {
    LogNamedFailure(label, E_OUTOFMEMORY, file);
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = cube ? CreateCubeTex(bytes.data, bytes.size)
                          : Create(bytes.data, bytes.size, use, fmt, p, file);
  if (FAILED(hr)) {
    // A texture that could not be made is not found under its path.
    std::free(path);
    path = nullptr;
    return hr;
  }
  // A name set earlier through SetName is kept; otherwise the file name part of the path serves in
  // log lines.
  if (!name) name = CopyResourceText(PathFileNamePart(file));
  return D3D_OK;
}

HRESULT D3DTexture::Create(const char* file, DWORD use, D3DFORMAT fmt, D3DPOOL p) {
  return CreateFromFile(file, false, use, fmt, p, "D3DTexture::Create(file)");
}

HRESULT D3DTexture::CreateCubeTex(const char* file) {
  return CreateFromFile(file, true, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, "D3DTexture::CreateCubeTex(file)");
}

// --- Reset support ---

HRESULT D3DTexture::Backup() {
  // Needs a live texture. An existing backup is reused and overwritten, so repeated resets do not
  // allocate a new one; ReleaseTexture drops it when the contents are replaced. Only the top level
  // is saved.
  IDirect3DDevice9Ex* device = TextureDevice();
  if (!device || !texture) return E_FAIL;
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  HRESULT hr = D3D_OK;
  if (flags & kCube) {
    if (!backup) {
      IDirect3DCubeTexture9* b = nullptr;
      hr = D3DXCreateCubeTexture(device, width, 1, 0, format, D3DPOOL_SYSTEMMEM, &b);
      backup = b;
    }
    // Each step runs only while the previous ones succeeded, and the surfaces obtained are
    // released on failure too, since every GetCubeMapSurface adds a reference.
    for (UINT face = 0; face < 6 && SUCCEEDED(hr); ++face) {
      IDirect3DSurface9 *from = nullptr, *to = nullptr;
      const auto f = static_cast<D3DCUBEMAP_FACES>(face);
      hr = Cube()->GetCubeMapSurface(f, 0, &from);
      if (SUCCEEDED(hr)) hr = static_cast<IDirect3DCubeTexture9*>(backup)->GetCubeMapSurface(f, 0, &to);
      if (SUCCEEDED(hr)) hr = D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_NONE, 0);
      if (from) from->Release();
      if (to) to->Release();
    }
    if (FAILED(hr)) LogNamedFailure("D3DTexture::Backup(cube)", hr, name);
    return hr;
  }
  if (!backup) {
    IDirect3DTexture9* b = nullptr;
    hr = D3DXCreateTexture(device, width, height, 1, 0, format, D3DPOOL_SYSTEMMEM, &b);
    backup = b;
  }
  IDirect3DSurface9 *from = nullptr, *to = nullptr;
  if (SUCCEEDED(hr)) hr = Texture2D()->GetSurfaceLevel(0, &from);
  if (SUCCEEDED(hr)) hr = static_cast<IDirect3DTexture9*>(backup)->GetSurfaceLevel(0, &to);
  if (SUCCEEDED(hr)) hr = D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_NONE, 0);
  if (from) from->Release();
  if (to) to->Release();
  if (FAILED(hr)) LogNamedFailure("D3DTexture::Backup", hr, name);
  return hr;
}

// Rebuilds the Direct3D texture from the stored size, usage, format and pool if it is missing,
// then copies the backup into it. The object itself stays the same, so pointers to it held
// elsewhere remain good across a reset.
HRESULT D3DTexture::Restore() {
  IDirect3DDevice9Ex* device = TextureDevice();
  if (!device) return E_FAIL;
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  HRESULT hr = D3D_OK;
  if (flags & kCube) {
    if (!texture) {
      IDirect3DCubeTexture9* t = nullptr;
      hr = D3DXCreateCubeTexture(device, width, 1, usage, format, pool, &t);
      texture = t;
    }
    for (UINT face = 0; face < 6 && SUCCEEDED(hr) && backup; ++face) {
      IDirect3DSurface9 *from = nullptr, *to = nullptr;
      const auto f = static_cast<D3DCUBEMAP_FACES>(face);
      hr = static_cast<IDirect3DCubeTexture9*>(backup)->GetCubeMapSurface(f, 0, &from);
      if (SUCCEEDED(hr)) hr = Cube()->GetCubeMapSurface(f, 0, &to);
      if (SUCCEEDED(hr)) hr = D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_NONE, 0);
      if (from) from->Release();
      if (to) to->Release();
    }
    if (FAILED(hr)) LogNamedFailure("D3DTexture::Restore(cube)", hr, name);
    return hr;
  }
  if (!texture) {
    IDirect3DTexture9* t = nullptr;
    hr = D3DXCreateTexture(device, width, height, 1, usage, format, pool, &t);
    texture = t;
  }
  if (SUCCEEDED(hr)) {
    if (backup) {
      IDirect3DSurface9 *from = nullptr, *to = nullptr;
      hr = static_cast<IDirect3DTexture9*>(backup)->GetSurfaceLevel(0, &from);
      if (SUCCEEDED(hr)) hr = Texture2D()->GetSurfaceLevel(0, &to);
      if (SUCCEEDED(hr)) hr = D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_NONE, 0);
      if (from) from->Release();
      if (to) to->Release();
    } else {
      // With no backup to copy, a 2D texture becomes opaque black instead of showing undefined
      // memory. This also happens to a texture that is still alive, so Restore is not to be called
      // on one that has no backup.
      hr = ColorFill(nullptr, 0xFF000000u);
    }
  }
  if (FAILED(hr)) LogNamedFailure("D3DTexture::Restore", hr, name);
  return hr;
}

// The copy has to be made before the release, as Backup reads the live texture. The pointer is
// then set to null, which is how Restore knows that it has to create a new one. The objects stay
// on the list with their counts unchanged.
void LoseTextures() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  for (D3DTexture* t : TextureList()) {
    if (!t->texture || t->pool != D3DPOOL_DEFAULT) continue;
    t->Backup();
    t->texture->Release();
    t->texture = nullptr;
  }
}

HRESULT RestoreTextures() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  for (D3DTexture* t : TextureList()) {
    // A texture that was never made has nothing to bring back.
    if (t->pool != D3DPOOL_DEFAULT || t->width == 0) continue;
    const HRESULT hr = t->Restore();
    // The first failure ends the pass, and textures further down the list stay without a Direct3D
    // texture.
    if (FAILED(hr)) return hr;
  }
  return D3D_OK;
}

// Release takes an object off the list when its count reaches zero, so the loop asks for the head
// anew each time instead of holding an iterator. Pointers kept elsewhere dangle afterwards; their
// holders have to use TextureListed, ReleaseListedTexture or the generation number before touching
// them.
void ReleaseAllTextures() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  auto& list = TextureList();
  // Releasing the head until the list is empty: an object still referenced
  // elsewhere is released as often as needed.
  while (!list.empty()) list.front()->Release();
  // Raised under the same lock as the emptying, so a reader does not see the new number while old
  // textures are still listed.
  ++list_generation;
}

// Compares addresses and does not read through the argument, so it may be given a pointer whose
// texture has already been freed.
bool TextureListed(const D3DTexture* texture) {
  if (!texture) return false;
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  for (const D3DTexture* t : TextureList()) {
    if (t == texture) return true;
  }
  return false;
}

int ReleaseListedTexture(D3DTexture* texture) {
  // One lock spans the test and the release; otherwise a shutdown pass on another thread could
  // free the texture between them.
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  return TextureListed(texture) ? texture->Release() : 0;
}

std::size_t TextureCount() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  return TextureList().size();
}

std::uint64_t TextureListGeneration() {
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  return list_generation;
}

// --- Lookup ---

D3DTexture* FindTexture(const char* file, int flags, D3DFORMAT format) {
  // Returns the first match in order of construction. The format compared is the one the texture
  // ended up with, after FallbackFormat may have replaced the requested one. A caller that keeps
  // the result has to add a reference before the texture can be released elsewhere.
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  for (D3DTexture* t : TextureList()) {
    if ((flags & 1) && (t->flags & D3DTexture::kBlank)) continue;
    if (!SamePathNoCase(t->path, file)) continue;
    if (format != D3DFMT_UNKNOWN && t->format != format) continue;
    return t;
  }
  return nullptr;
}

HRESULT GetTexture(const char* file, D3DTexture** out, int flags, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
  if (out) *out = nullptr;
  if (!out || !TextureDevice()) return E_FAIL;
  // Held over both the search and the creation, so two threads asking for the same file at once
  // get one shared texture instead of two.
  std::lock_guard<std::recursive_mutex> lock(ResourceLock());
  if (!(flags & 1)) {
    // The 1 passed here makes the search skip blank textures; it is unrelated to bit 0 of this
    // function's flags, which bypasses the search. Usage and pool are not compared, so a shared
    // texture may have been made with others than those asked for.
    if (D3DTexture* t = FindTexture(file, 1, format)) {
      t->AddRef();
      *out = t;
      return D3D_OK;
    }
  }
  auto* t = new D3DTexture();
  const HRESULT hr = t->Create(file, usage, format, pool);
  if (FAILED(hr)) {
    // Drops the only reference, which deletes the object and takes it off the list again.
    t->Release();
    return hr;
  }
  *out = t;
  return D3D_OK;
}

HRESULT capture_back_buffer(D3DTexture* texture) {
  IDirect3DDevice9Ex* device = TextureDevice();
  if (!device || !texture || !texture->Texture2D()) return E_FAIL;
  IDirect3DSurface9 *from = nullptr, *to = nullptr;
  HRESULT hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &from);
  if (SUCCEEDED(hr)) hr = texture->Texture2D()->GetSurfaceLevel(0, &to);
  // Scales when the sizes differ. Direct3D 9 accepts a texture as the target here only if it was
  // created as a render target in the default pool.
  if (SUCCEEDED(hr)) hr = device->StretchRect(from, nullptr, to, nullptr, D3DTEXF_LINEAR);
  // Both getters added a reference. One left on the back buffer would stand in the way of a later
  // device reset.
  if (to) to->Release();
  if (from) from->Release();
  return hr;
}

HRESULT CreateBlankTexture(D3DTexture** out, UINT width, UINT height, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
  if (out) *out = nullptr;
  if (!out) return E_FAIL;
  auto* t = new D3DTexture();
  const HRESULT hr = t->Create(width, height, usage, format, pool);
  if (FAILED(hr)) {
    t->Release();
    return hr;
  }
  *out = t;
  return D3D_OK;
}

HRESULT CreateTextureFromMemory(const void* data, UINT size, D3DTexture** out, D3DFORMAT format) {
  if (out) *out = nullptr;
  if (!out) return E_FAIL;
  auto* t = new D3DTexture();
  // No path is stored with the object, and with no name to log a failure is reported as "(NULL)".
  const HRESULT hr = t->Create(data, size, 0, format, D3DPOOL_DEFAULT, nullptr);
  if (FAILED(hr)) {
    t->Release();
    return hr;
  }
  *out = t;
  return D3D_OK;
}

// --- Contents ---

HRESULT D3DTexture::Load(const void* data, UINT size, const RECT* dest) {
  if (!TextureDevice()) return E_FAIL;
  if (!texture || (flags & kCube)) return D3DERR_INVALIDCALL;
  IDirect3DSurface9* s = nullptr;
  HRESULT hr = Texture2D()->GetSurfaceLevel(0, &s);
  if (SUCCEEDED(hr)) {
    // Without a filter the picture is not scaled to the rectangle. Only level 0 is written; lower
    // mip levels keep their old contents.
    hr = D3DXLoadSurfaceFromFileInMemory(s, nullptr, dest, data, size, nullptr, D3DX_FILTER_NONE, 0, nullptr);
    s->Release();
  }
  if (FAILED(hr)) LogNamedFailure("D3DTexture::Load", hr, name);
  return hr;
}

HRESULT D3DTexture::LoadAt(const char* file, int x, int y) {
  if (!TextureDevice()) return E_FAIL;
  ImageBytes bytes;
  if (!file || !LoadImageBytes(file, UseImageCache(), &bytes)) return E_FAIL;
  D3DXIMAGE_INFO info{};
  const HRESULT hr = D3DXGetImageInfoFromFileInMemory(bytes.data, bytes.size, &info);
  if (FAILED(hr)) {
    LogNamedFailure("D3DTexture::Load", hr, name);
    return hr;
  }
  // The rectangle gets the picture's own size so that nothing needs scaling: a 64x32 picture at
  // (10, 20) goes to (10, 20, 74, 52). The load divisor plays no part, so the position is in
  // texels of this texture.
  const RECT dest{x, y, x + static_cast<LONG>(info.Width), y + static_cast<LONG>(info.Height)};
  return Load(bytes.data, bytes.size, &dest);
}

HRESULT D3DTexture::ColorFill(const RECT* rect, D3DCOLOR colour) {
  IDirect3DDevice9Ex* device = TextureDevice();
  if (!device) return E_FAIL;
  if (!texture || (flags & kCube)) return D3DERR_INVALIDCALL;
  RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  // Clips the rectangle to the texture: (-5, 0, 300, 10) on a 256x256 texture becomes (0, 0, 256,
  // 10).
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, static_cast<LONG>(width));
  r.bottom = std::min<LONG>(r.bottom, static_cast<LONG>(height));
  IDirect3DSurface9* s = nullptr;
  HRESULT hr = Texture2D()->GetSurfaceLevel(0, &s);
  if (SUCCEEDED(hr)) {
    hr = device->ColorFill(s, &r, colour);
    s->Release();
  }
  if (FAILED(hr)) LogNamedFailure("D3DTexture::ColorFill", hr, name);
  return hr;
}

// --- Drawing ---

HRESULT D3DTexture::DrawPrimitive(D3DTexture* t, DWORD fvf, const void* vertices, UINT stride) {
  IDirect3DDevice9Ex* device = TextureDevice();
  if (!device) return E_FAIL;
  HRESULT hr = device->SetTexture(0, t ? t->texture : nullptr);
  if (FAILED(hr)) LogFailure("D3D_SetTexture", hr);
  if (SUCCEEDED(hr)) hr = device->SetFVF(fvf);
  // Two triangles of a strip take four vertices, so the caller's array must hold that many, each
  // stride bytes long. The data is consumed during the call and may live on the stack. Direct3D
  // leaves stream 0 unset afterwards, so code that draws from a vertex buffer has to set it again.
  if (SUCCEEDED(hr)) hr = device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, stride);
  if (FAILED(hr)) LogNamedFailure("D3DTexture::DrawPrimitive", hr, t ? t->name : nullptr);
  return hr;
}

// Coordinates are converted in two steps: file pixels to texels by image size over source size,
// then texels to the range 0..1 by the texture size. For a 256 pixel wide file loaded with divisor
// 2, a right edge of 256 becomes 128 and then 1.0. For a 100 pixel wide picture in a 128 wide
// texture, 100 needs no scaling and becomes 0.78125.
HRESULT D3DTexture::DrawQuad(const float dest[4], const float source[4], D3DCOLOR colour, float angle) {
  IDirect3DDevice9Ex* device = TextureDevice();
  if (!device || !dest) return E_FAIL;
  float u0 = 0.0f, u1 = 1.0f, v0 = 0.0f, v1 = 1.0f;
  if (source) {
    u0 = source[0];
    u1 = source[2];
    v0 = source[1];
    v1 = source[3];
    if (imageWidth != sourceWidth && sourceWidth != 0) {
      const float k = static_cast<float>(imageWidth) / static_cast<float>(sourceWidth);
      u0 *= k;
      u1 *= k;
    }
    if (imageHeight != sourceHeight && sourceHeight != 0) {
      const float k = static_cast<float>(imageHeight) / static_cast<float>(sourceHeight);
      v0 *= k;
      v1 *= k;
    }
    // A texture with no size leaves the coordinates in texels.
    if (width) {
      u0 /= static_cast<float>(width);
      u1 /= static_cast<float>(width);
    }
    if (height) {
      v0 /= static_cast<float>(height);
      v1 /= static_cast<float>(height);
    }
  }
  // Direct3D 9 puts pixel centres at whole coordinates, so the half pixel shift lines texels up
  // with pixels; without it an unscaled picture would be blurred under linear filtering.
  const float l = dest[0] - 0.5f, t = dest[1] - 0.5f, r = dest[2] - 0.5f, b = dest[3] - 0.5f;
  // The order left top, right top, left bottom, right bottom is what a strip needs to form two
  // triangles sharing a diagonal. The positions are final screen coordinates, hence rhw 1.
  TextureVertex q[4] = {{l, t, QuadDepth, 1.0f, colour, u0, v0},
                   {r, t, QuadDepth, 1.0f, colour, u1, v0},
                   {l, b, QuadDepth, 1.0f, colour, u0, v1},
                   {r, b, QuadDepth, 1.0f, colour, u1, v1}};
  // Turns the corners about the centre of dest. Screen y grows downwards, so a positive angle
  // turns clockwise: at a quarter turn a point right of the centre moves below it.
  if (angle != 0.0f) {
    const float cx = (dest[2] - dest[0]) * 0.5f + dest[0], cy = (dest[3] - dest[1]) * 0.5f + dest[1];
    const float c = std::cos(angle), s = std::sin(angle);
    for (TextureVertex& v : q) {
      const float x = v.x - cx, y = v.y - cy;
      v.x = x * c - y * s + cx;
      v.y = x * s + y * c + cy;
    }
  }
  const HRESULT hr = device->SetTexture(0, texture);
  if (FAILED(hr)) {
    LogFailure("D3D_SetTexture", hr);
    return hr;
  }
  return DrawPrimitive(this, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, q, sizeof(TextureVertex));
}

HRESULT D3DTexture::DrawAt(const int dest[4], const int source[4], D3DCOLOR colour, float angle) {
  if (!dest) return E_FAIL;
  const float d[4] = {static_cast<float>(dest[0]), static_cast<float>(dest[1]), static_cast<float>(dest[2]),
                      static_cast<float>(dest[3])};
  // Source rectangles are in file pixels: without one, the whole picture
  // (the picture's own size, which a load divisor does not shrink).
  float s[4] = {0.0f, 0.0f, static_cast<float>(sourceWidth), static_cast<float>(sourceHeight)};
  // The default differs from passing no source to DrawQuad: a 100 pixel wide picture in a 128 wide
  // texture is drawn here up to 0.78125, without the unused border that the full 0..1 range would
  // include.
  if (source) {
    for (int i = 0; i < 4; ++i) s[i] = static_cast<float>(source[i]);
  }
  return DrawQuad(d, s, colour, angle);
}

// --- The widget toolkit's file texture ---

HRESULT varune::graphic::file_texture_t::load() {
  // The mip count reaches the creation code through a global, so these loads run one at a time and
  // put the old value back after success and failure alike. This lock is taken before the resource
  // lock inside GetTexture; calling load with the resource lock held would reverse that order and
  // could deadlock.
  static std::mutex loads;
  std::lock_guard<std::mutex> lock(loads);
  const int before = TextureMipLevels;
  TextureMipLevels = MipMapAllowed ? mip_levels : 1;
  D3DTexture* t = nullptr;
  // A texture already loaded for this file is shared as it is, with the mip levels it was created
  // with.
  const HRESULT hr = GetTexture(file_name.c_str(), &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT);
  if (SUCCEEDED(hr)) {
    // The handle takes over the reference GetTexture handed out, so none is added. A texture from
    // an earlier load is given back by this assignment, while a failed load keeps it.
    holder = std::shared_ptr<D3DTexture>(t, smart_ptr::releaser_t{});
    texture = t;
  }
  TextureMipLevels = before;
  return hr;
}
