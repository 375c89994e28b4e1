#pragma once
// The D3DX texture functions the rendering layer uses, over the picture
// decoders of sys/image.h: image information, textures and cube textures
// from image files in memory, blank textures, and loading surfaces from
// files or other surfaces with the D3DX filters.
//
// Picture files give A8R8G8B8 when they carry alpha and X8R8G8B8 otherwise.
// Textures for the default pool are filled through a system-memory copy.
// D3DX_DEFAULT (or 0) sizes take the file's size; sizes are not rounded to
// powers of two.
#include "render/d3d.h"

constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;

enum D3DXIMAGE_FILEFORMAT : DWORD {
  D3DXIFF_BMP = 0,
  D3DXIFF_JPG = 1,
  D3DXIFF_TGA = 2,
  D3DXIFF_PNG = 3,
  D3DXIFF_DDS = 4,
  D3DXIFF_PPM = 5,
};

struct D3DXIMAGE_INFO {
  UINT Width, Height, Depth, MipLevels;
  D3DFORMAT Format;
  D3DRESOURCETYPE ResourceType;
  D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};

// D3DXERR_INVALIDDATA for data no decoder takes.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info);

// levels 0 or D3DX_DEFAULT: the whole chain (one level for a render target).
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** out);
HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** out);

// A texture from a picture file: scaled to width x height with filter, the
// lower levels made with mipFilter (D3DX_DEFAULT: box). Format
// D3DFMT_UNKNOWN takes the file's. colorKey 0 keys nothing; other values
// make that colour transparent black. srcInfo (may be null) receives the
// file's information. A six-face cube is made from one picture: every face
// gets it.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                            IDirect3DTexture9** out);
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT edge,
                                                UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                                D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                                IDirect3DCubeTexture9** out);

// Copies a rectangle of one surface into a rectangle of another (null: the
// whole surface), converting formats. D3DX_FILTER_NONE copies without
// scaling (what the source does not cover becomes transparent black);
// POINT scales by the nearest pixel, the other filters bilinearly.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const PALETTEENTRY* destPalette, const RECT* destRect,
                                   IDirect3DSurface9* source, const PALETTEENTRY* sourcePalette,
                                   const RECT* sourceRect, DWORD filter, D3DCOLOR colorKey);
HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* dest, PALETTEENTRY* destPalette, const RECT* destRect,
                                        const void* data, UINT size, const RECT* sourceRect, DWORD filter,
                                        D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo);
