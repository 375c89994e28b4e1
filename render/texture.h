#pragma once
// D3DTexture: the program's reference-counted texture object. It remembers
// how it was made so that a device reset can copy it aside and rebuild it;
// textures loaded from picture files are shared by path (GetTexture). Every
// texture is on the texture list under the resource lock. A texture draws
// itself as a screen quad, fills rectangles and takes pictures pasted in.
#include <cstdint>
#include <memory>
#include <string>

#include "render/d3d.h"

class D3DTexture {
 public:
  enum : std::uint32_t {
    kBlank = 0x1,  // made by Create(width, height, ...): never found by path
    kCube = 0x2,
  };

  D3DTexture();  // reference count 1, appended to the texture list
  D3DTexture(const D3DTexture&) = delete;
  D3DTexture& operator=(const D3DTexture&) = delete;

  int AddRef() { return ++refCount; }
  int Release();  // remaining count; deleted at 0

  // Each releases a previous Direct3D texture first.
  HRESULT Create(UINT width, UINT height, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  HRESULT Create(const void* data, UINT size, DWORD usage, D3DFORMAT format, D3DPOOL pool, const char* nameForLog);
  HRESULT Create(const char* path, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  HRESULT CreateCubeTex(const void* data, UINT size);
  HRESULT CreateCubeTex(const char* path);

  // Reset support: copy the default-pool texture into system memory, and
  // rebuild it from that copy.
  HRESULT Backup();
  HRESULT Restore();

  // Loads a picture file in memory into a rectangle of the top level.
  HRESULT Load(const void* data, UINT size, const RECT* dest);
  // Loads a picture file at (x, y) in its own size.
  HRESULT LoadAt(const char* path, int x, int y);
  HRESULT ColorFill(const RECT* rect, D3DCOLOR colour);
  // Draws two triangles of a strip with the texture (null: untextured).
  static HRESULT DrawPrimitive(D3DTexture* texture, DWORD fvf, const void* vertices, UINT stride);
  // dest and source are (left, top, right, bottom); source in picture
  // pixels (null: the whole texture); angle in radians about the centre.
  HRESULT DrawQuad(const float dest[4], const float source[4], D3DCOLOR colour, float angle);
  // Integer rectangles; a null source is the whole picture.
  HRESULT DrawAt(const int dest[4], const int source[4], D3DCOLOR colour, float angle);
  // Stores a copy of the name used in log lines.
  void SetName(const char* text);

  IDirect3DTexture9* Texture2D() const { return static_cast<IDirect3DTexture9*>(texture); }
  IDirect3DCubeTexture9* Cube() const { return static_cast<IDirect3DCubeTexture9*>(texture); }

  int refCount = 1;
  std::uint32_t flags = 0;
  char* path = nullptr;  // lookups
  char* name = nullptr;  // log lines
  IDirect3DBaseTexture9* texture = nullptr;
  IDirect3DBaseTexture9* backup = nullptr;  // system-memory twin made by Backup
  DWORD usage = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  D3DPOOL pool = D3DPOOL_DEFAULT;
  DWORD filter = 0;
  UINT width = 0, height = 0;
  UINT imageWidth = 0, imageHeight = 0;
  UINT sourceWidth = 0, sourceHeight = 0;

 private:
  ~D3DTexture();
  void ReleaseTexture();
  HRESULT CreateFromFile(const char* path, bool cube, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                         const char* label);
};

// Loading parameters (process-wide).
extern int TextureMipLevels;   // mip levels of file textures, 1
extern int TextureLoadDivisor; // file textures are divided by it, 1
extern int MipMapAllowed;      // 1; cleared when the device cannot mip-map
// TextureLoadDivisor = *divisor, at least 1.
void SetTextureLoadDivisor(const unsigned* divisor);

// The texture loaded for path and format (format 0: any) with one more
// reference, or a new one. flags bit 0 forces a new texture.
HRESULT GetTexture(const char* path, D3DTexture** out, int flags, DWORD usage, D3DFORMAT format, D3DPOOL pool);
// No reference added; flags bit 0 skips blank textures.
D3DTexture* FindTexture(const char* path, int flags, D3DFORMAT format);
HRESULT CreateBlankTexture(D3DTexture** out, UINT width, UINT height, DWORD usage, D3DFORMAT format, D3DPOOL pool);
HRESULT CreateTextureFromMemory(const void* data, UINT size, D3DTexture** out, D3DFORMAT format);

// The texture list's reset and shutdown passes (run by D3DApplication).
void LoseTextures();
HRESULT RestoreTextures();
void ReleaseAllTextures();
// The texture is still on the list (not freed by ReleaseAllTextures).
bool TextureListed(const D3DTexture* texture);
// Releases one reference while the texture is on the list; a texture that
// the shutdown already freed is left alone (0).
int ReleaseListedTexture(D3DTexture* texture);
// Textures on the list (for tests and reports).
std::size_t TextureCount();
// Grows by one each time ReleaseAllTextures empties the list: a holder of
// texture pointers drops them all when it changed.
std::uint64_t TextureListGeneration();

namespace smart_ptr {
// Deleter of shared handles that own one texture reference.
struct releaser_t {
  void operator()(D3DTexture* t) const {
    if (t) t->Release();
  }
};
}  // namespace smart_ptr

// One counted reference to a texture (or none): a copy adds a reference,
// destruction and reset give it back.
class D3DTextureRef {
 public:
  D3DTextureRef() = default;
  // Takes over a reference the caller holds.
  explicit D3DTextureRef(D3DTexture* adopted) : texture_(adopted) {}
  D3DTextureRef(const D3DTextureRef& other) : texture_(other.texture_) {
    if (texture_) texture_->AddRef();
  }
  D3DTextureRef(D3DTextureRef&& other) noexcept : texture_(other.texture_) { other.texture_ = nullptr; }
  D3DTextureRef& operator=(const D3DTextureRef& other) {
    if (other.texture_) other.texture_->AddRef();
    reset(other.texture_);
    return *this;
  }
  D3DTextureRef& operator=(D3DTextureRef&& other) noexcept {
    if (this != &other) {
      reset(other.texture_);
      other.texture_ = nullptr;
    }
    return *this;
  }
  ~D3DTextureRef() { reset(); }

  // Gives back the held reference and takes over `adopted`.
  void reset(D3DTexture* adopted = nullptr) {
    D3DTexture* old = texture_;
    texture_ = adopted;
    if (old) old->Release();
  }
  D3DTexture* get() const { return texture_; }
  explicit operator bool() const { return texture_ != nullptr; }

 private:
  D3DTexture* texture_ = nullptr;
};

namespace varune::graphic {

// A texture whose single operation is loading it.
class texture_t {
 public:
  virtual ~texture_t() = default;
  virtual HRESULT load() = 0;
};

// The widget toolkit's texture bound to a file.
class file_texture_t : public texture_t {
 public:
  explicit file_texture_t(std::string fileName, int mipLevels = 1)
      : file_name(std::move(fileName)), mip_levels(mipLevels) {}
  // GetTexture under the process-wide lock of these loads, with the wanted
  // mip levels while mip-mapping is allowed; keeps the texture on success.
  HRESULT load() override;
  IDirect3DTexture9* d3d_texture() const { return texture ? texture->Texture2D() : nullptr; }

  std::string file_name;
  D3DTexture* texture = nullptr;  // owned through holder
  std::shared_ptr<D3DTexture> holder;
  int mip_levels = 1;
};

}  // namespace varune::graphic
