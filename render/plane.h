#pragma once
// D3DPlane: a 2-D picture on screen. A small vertex buffer of pre-transformed
// vertices (usually one quad) drawn with a texture, or an off-screen surface,
// with a position, pivot, scale, rotation, colour and blend mode and an
// optional per-frame update callback. Every plane is on the plane list: a
// device reset restores plane surfaces, and the frame step updates the
// planes and draws those marked for automatic drawing.
#include <cstdint>
#include <list>

#include "render/d3d.h"
#include "render/d3dx_texture.h"

class D3DTexture;
class D3DPlane;

using PlaneUpdateCallback = BOOL (*)(D3DPlane* plane, double frameTime, void* user);

class D3DPlane {
 public:
  enum : std::uint32_t {
    kExternalTexture = 0x1,   // the texture came from CreatePlaneFromTexture
    kHasSurface = 0x2,
    kHasVertexBuffer = 0x4,
    kDirtyPosition = 0x10000,
    kDirtyColour = 0x20000,   // vertex colours become the plane colour
    kDirtyAlpha = 0x40000,    // vertex alpha becomes the plane colour's alpha
    kUpdatePending = 0x80000, // used by the frame step
    kAutoDraw = 0x100000,     // drawn by the frame step
    kBlankTexture = 0x200000, // the texture was made by CreateTexture
    kMirrorU = 0x400000,      // texture coordinates mirrored horizontally
    kPixelCentres = 0x800000, // positions transformed around pixel centres
  };
  static constexpr DWORD kFvfTex1 = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x144, 28 bytes
  static constexpr DWORD kFvfTex2 = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2;  // 0x244, 36 bytes

  D3DPlane();  // reference count 1, appended to the plane list
  virtual ~D3DPlane();
  D3DPlane(const D3DPlane&) = delete;
  D3DPlane& operator=(const D3DPlane&) = delete;

  int AddRef() { return ++refCount; }
  int Release();  // remaining count; deleted at 0

  // A null text leaves no name and gives E_OUTOFMEMORY.
  HRESULT SetName(const char* text);
  void ReleaseVB();
  HRESULT CreateSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, const char* nameForLog);
  HRESULT LoadSurface(const char* path, D3DFORMAT format, D3DPOOL pool);
  // fvf must be kFvfTex1 or kFvfTex2.
  HRESULT CreateVB(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, UINT count, DWORD usage, D3DPOOL pool);
  // Turns 28-byte vertices into 36-byte ones whose second pair repeats the first.
  HRESULT RemakeVB_TVertex2();
  // Writes the transformed vertices (full: everything from the copy; else
  // what the dirty bits ask for).
  HRESULT Transform(bool full);
  HRESULT CreateTexture(UINT width, UINT height, DWORD usage, D3DFORMAT format, bool setSize);
  HRESULT LoadTexture(const char* path, DWORD loadFlags, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  // Draws the vertex buffer; primitives by type (strips and fans n - 2,
  // lists n / 3, line lists n / 2, line strips n - 1, points n); nothing
  // when that is below 1.
  HRESULT Draw(bool setBlend);
  HRESULT Update(double frameTime);

  // Setters: the field and its dirty bit.
  void SetTranslate(float x, float y, float z);
  void SetPivot(float x, float y);
  void SetScale(float x, float y);
  void SetRotation(float radians);
  void SetColour(D3DCOLOR c);
  void SetAlpha(BYTE alpha);
  void SetBlend(D3DBLEND src, D3DBLEND dest);
  void SetAutoDraw(bool on);
  void SetUpdateCallback(PlaneUpdateCallback callback, void* user);

  int refCount = 1;
  std::uint32_t flags = 0;
  char* name = nullptr;
  IDirect3DSurface9* surface = nullptr;
  IDirect3DSurface9* sysSurface = nullptr;
  PALETTEENTRY palette[256] = {};
  D3DPRIMITIVETYPE primitiveType = D3DPT_POINTLIST;
  UINT stride = 0;
  DWORD fvf = 0;
  std::uint8_t* vertices = nullptr;  // untransformed copy (owned)
  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  UINT vertexCount = 0;
  D3DTexture* texture = nullptr;  // one reference
  D3DPOOL surfacePool = D3DPOOL_DEFAULT;
  PlaneUpdateCallback updateCallback = nullptr;
  void* updateUser = nullptr;
  float boundsMin[2] = {};
  float boundsMax[2] = {};
  float translate[3] = {};
  UINT width = 0, height = 0;
  float pivot[2] = {0.0f, 0.0f};
  float scale[2] = {1.0f, 1.0f};
  float rotation = 0.0f;
  D3DCOLOR colour = 0xFFFFFFFFu;
  DWORD filter = 0;
  D3DBLEND srcBlend = D3DBLEND_SRCALPHA;
  D3DBLEND destBlend = D3DBLEND_INVSRCALPHA;

 private:
  void ReleaseSurfaces();
  void ReleaseTexture();
  HRESULT MakeQuad(UINT w, UINT h, float uMax, float vMax, DWORD usage, D3DPOOL pool);
};

// The plane stays in *out even when loading failed; the caller releases it.
HRESULT CreatePlaneFromFile(const char* path, D3DPlane** out, bool asTexture, DWORD loadFlags, D3DFORMAT format,
                            D3DPOOL pool);
// source null: the whole texture.
HRESULT CreatePlaneFromTexture(D3DTexture* texture, D3DPlane** out, const RECT* source);

// Primitives that count vertices of a type draw (0 when too few).
UINT PrimitiveCount(D3DPRIMITIVETYPE type, UINT vertices);

// The plane list in creation order; walk it under ResourceLock().
const std::list<D3DPlane*>& PlaneList();
// The plane list's reset and shutdown passes (run by D3DApplication).
void LosePlanes();
HRESULT RestorePlanes();
void ReleaseAllPlanes();
