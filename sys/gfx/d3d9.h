/*
 * Declares the vocabulary shared by the renderer's callers and its back ends: plain structs,
 * numeric constants and abstract interfaces, with no device logic of its own. A caller gets an
 * IDirect3D9 from Direct3DCreate9Ex, asks it about adapters, formats and capabilities, and has it
 * create an IDirect3DDevice9. The device then creates textures, buffers and surfaces, which are
 * filled through lock and unlock pairs, bound with the Set methods and used by the draw calls.
 * Numeric values and struct members follow Direct3D 9, so renumbering or reordering them changes
 * what callers and back ends mean to each other.
 */
#pragma once
// The Direct3D-9-shaped device interface: types, constants and the abstract
// object, device and resource interfaces. Two back ends implement it
// (OpenGL 3.3 core and a recording null device); see sys/gfx/direct3d.h.
//
// Conventions kept from Direct3D 9: row vectors (p x M), depth 0..1, pixel
// centres on integer coordinates, D3DCOLOR as 0xAARRGGBB (BGRA in memory),
// top-left origin for surfaces, left-handed culling.
#include <cstdint>

#include "sys/error.h"

namespace sys::d3d9 {

using sys::DWORD;
using sys::HRESULT;
using sys::S_OK;
using sys::S_FALSE;
using sys::E_FAIL;
using sys::E_NOTIMPL;
using sys::E_NOINTERFACE;
using sys::E_OUTOFMEMORY;
using sys::E_INVALIDARG;
using sys::SUCCEEDED;
using sys::FAILED;
using sys::D3DERR_DEVICELOST;
using sys::D3DERR_DEVICENOTRESET;
using sys::D3DERR_DRIVERINTERNALERROR;
using sys::D3DERR_INVALIDCALL;
using sys::D3DERR_NOTAVAILABLE;
using sys::D3DERR_NOTFOUND;
using sys::D3DERR_OUTOFVIDEOMEMORY;
using sys::D3DERR_WASSTILLDRAWING;

using UINT = std::uint32_t;
using INT = std::int32_t;
using BOOL = std::int32_t;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using LONG = std::int32_t;
using D3DCOLOR = std::uint32_t;
constexpr HRESULT D3D_OK = 0;
// BOOL is a 32-bit integer, so test it against FALSE or for non-zero; a true value need not equal
// 1.
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

// An opaque window handle (see sys/gfx/window.h).
struct HWND__;
using HWND = HWND__*;

// The right and bottom edges are exclusive: {0, 0, 4, 2} covers 4 by 2 pixels, and width is right
// - left.
struct RECT {
  LONG left, top, right, bottom;
};
struct POINT {
  LONG x, y;
};
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2, Data3;
  std::uint8_t Data4[8];
};

// Each channel is cut to its low 8 bits, not clamped, so 256 becomes 0. D3DCOLOR_ARGB(0xFF, 0x12,
// 0x34, 0x56) gives 0xFF123456.
constexpr D3DCOLOR D3DCOLOR_ARGB(unsigned a, unsigned r, unsigned g, unsigned b) {
  return ((a & 0xFFu) << 24) | ((r & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (b & 0xFFu);
}
constexpr D3DCOLOR D3DCOLOR_XRGB(unsigned r, unsigned g, unsigned b) { return D3DCOLOR_ARGB(0xFF, r, g, b); }

// The first character goes into the lowest byte, so 'D','X','T','1' (0x44, 0x58, 0x54, 0x31) gives
// 0x31545844, which reads as DXT1 in little-endian memory. The cast to uint8_t first stops a
// negative char from spreading its sign over the upper bytes.
constexpr DWORD MAKEFOURCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<std::uint8_t>(a)) |
         (static_cast<DWORD>(static_cast<std::uint8_t>(b)) << 8) |
         (static_cast<DWORD>(static_cast<std::uint8_t>(c)) << 16) |
         (static_cast<DWORD>(static_cast<std::uint8_t>(d)) << 24);
}

// Names list the channels from the highest bit to the lowest, so A8R8G8B8 lies in little-endian
// memory as B, G, R, A. The DWORD base type leaves room for the four-character codes beside the
// small numbers.
enum D3DFORMAT : DWORD {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_R8G8B8 = 20,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_X1R5G5B5 = 24,
  D3DFMT_A1R5G5B5 = 25,
  D3DFMT_A4R4G4B4 = 26,
  D3DFMT_R3G3B2 = 27,
  D3DFMT_A8 = 28,
  D3DFMT_A8R3G3B2 = 29,
  D3DFMT_X4R4G4B4 = 30,
  D3DFMT_A2B10G10R10 = 31,
  D3DFMT_A8B8G8R8 = 32,
  D3DFMT_X8B8G8R8 = 33,
  D3DFMT_G16R16 = 34,
  D3DFMT_A2R10G10B10 = 35,
  D3DFMT_A16B16G16R16 = 36,
  D3DFMT_A8P8 = 40,
  D3DFMT_P8 = 41,
  D3DFMT_L8 = 50,
  D3DFMT_A8L8 = 51,
  D3DFMT_A4L4 = 52,
  D3DFMT_V8U8 = 60,
  D3DFMT_L6V5U5 = 61,
  D3DFMT_X8L8V8U8 = 62,
  D3DFMT_Q8W8V8U8 = 63,
  D3DFMT_V16U16 = 64,
  D3DFMT_A2W10V10U10 = 67,
  D3DFMT_UYVY = MAKEFOURCC('U', 'Y', 'V', 'Y'),
  D3DFMT_R8G8_B8G8 = MAKEFOURCC('R', 'G', 'B', 'G'),
  D3DFMT_YUY2 = MAKEFOURCC('Y', 'U', 'Y', '2'),
  D3DFMT_G8R8_G8B8 = MAKEFOURCC('G', 'R', 'G', 'B'),
  // The DXT formats store blocks of 4 by 4 texels, 8 bytes each for DXT1 and 16 for the others.
  // Sizes round up to whole blocks: a 5 by 5 DXT1 image takes 2 by 2 blocks, 32 bytes. DXT2 and
  // DXT4 differ from DXT3 and DXT5 in meaning colour already multiplied by alpha.
  D3DFMT_DXT1 = MAKEFOURCC('D', 'X', 'T', '1'),
  D3DFMT_DXT2 = MAKEFOURCC('D', 'X', 'T', '2'),
  D3DFMT_DXT3 = MAKEFOURCC('D', 'X', 'T', '3'),
  D3DFMT_DXT4 = MAKEFOURCC('D', 'X', 'T', '4'),
  D3DFMT_DXT5 = MAKEFOURCC('D', 'X', 'T', '5'),
  D3DFMT_D16_LOCKABLE = 70,
  D3DFMT_D32 = 71,
  D3DFMT_D15S1 = 73,
  D3DFMT_D24S8 = 75,
  D3DFMT_D24X8 = 77,
  D3DFMT_D24X4S4 = 79,
  D3DFMT_D16 = 80,
  D3DFMT_D32F_LOCKABLE = 82,
  D3DFMT_D24FS8 = 83,
  D3DFMT_L16 = 81,
  D3DFMT_VERTEXDATA = 100,
  // As the format of an index buffer these give the index size, 2 or 4 bytes. 16-bit indices reach
  // vertex 65535 at most, before any base vertex is added.
  D3DFMT_INDEX16 = 101,
  D3DFMT_INDEX32 = 102,
  D3DFMT_Q16W16V16U16 = 110,
  D3DFMT_MULTI2_ARGB8 = MAKEFOURCC('M', 'E', 'T', '1'),
  D3DFMT_R16F = 111,
  D3DFMT_G16R16F = 112,
  D3DFMT_A16B16G16R16F = 113,
  D3DFMT_R32F = 114,
  D3DFMT_G32R32F = 115,
  D3DFMT_A32B32G32R32F = 116,
  D3DFMT_CxV8U8 = 117,
};

// The pool decides what happens at a device reset. Under Direct3D 9 rules, DEFAULT resources must
// be released before Reset and made again after it, while MANAGED and SYSTEMMEM ones survive.
enum D3DPOOL : DWORD { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };

// Usage values are bits that may be combined. Render targets and depth-stencil surfaces belong in
// D3DPOOL_DEFAULT.
constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;
constexpr DWORD D3DUSAGE_AUTOGENMIPMAP = 0x400;

enum D3DRESOURCETYPE : DWORD {
  D3DRTYPE_SURFACE = 1,
  D3DRTYPE_VOLUME = 2,
  D3DRTYPE_TEXTURE = 3,
  D3DRTYPE_VOLUMETEXTURE = 4,
  D3DRTYPE_CUBETEXTURE = 5,
  D3DRTYPE_VERTEXBUFFER = 6,
  D3DRTYPE_INDEXBUFFER = 7,
};

enum D3DDEVTYPE : DWORD { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3, D3DDEVTYPE_NULLREF = 4 };

// NONMASKABLE leaves the choice of samples to the quality level. Direct3D 9 also uses the values 2
// to 16 as plain sample counts, so code that switches on this type may meet numbers without a name
// here.
enum D3DMULTISAMPLE_TYPE : DWORD { D3DMULTISAMPLE_NONE = 0, D3DMULTISAMPLE_NONMASKABLE = 1 };

// After a present with DISCARD the back buffer's contents are undefined, so a frame must not rely
// on pixels left from the one before.
enum D3DSWAPEFFECT : DWORD { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };

// The faces follow the same order as OpenGL's cube map targets, so a face number can serve as an
// offset from GL_TEXTURE_CUBE_MAP_POSITIVE_X.
enum D3DCUBEMAP_FACES : DWORD {
  D3DCUBEMAP_FACE_POSITIVE_X = 0,
  D3DCUBEMAP_FACE_NEGATIVE_X = 1,
  D3DCUBEMAP_FACE_POSITIVE_Y = 2,
  D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
  D3DCUBEMAP_FACE_POSITIVE_Z = 4,
  D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};

enum D3DBACKBUFFER_TYPE : DWORD { D3DBACKBUFFER_TYPE_MONO = 0 };
enum D3DSCANLINEORDERING : DWORD { D3DSCANLINEORDERING_UNKNOWN = 0, D3DSCANLINEORDERING_PROGRESSIVE = 1 };

constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
constexpr DWORD D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL = 0x2;
// DEFAULT waits for the vertical retrace much as ONE does; IMMEDIATE is the value that asks for no
// wait. Zero therefore does not mean unsynchronised.
constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr UINT D3DPRESENT_INTERVAL_ONE = 1;
constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x2;
constexpr DWORD D3DCREATE_MULTITHREADED = 0x4;
constexpr DWORD D3DCREATE_PUREDEVICE = 0x10;
// A device is created with exactly one of the three vertex processing bits: software, hardware or
// mixed. The other creation flags are added to it.
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

// Combined with OR to choose what Clear touches: target, depth and stencil together are 7. Asking
// for stencil needs a depth format that has stencil bits, such as D24S8.
constexpr DWORD D3DCLEAR_TARGET = 0x1;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
constexpr DWORD D3DCLEAR_STENCIL = 0x4;

constexpr DWORD D3DLOCK_READONLY = 0x10;
constexpr DWORD D3DLOCK_NOSYSLOCK = 0x800;
// NOOVERWRITE is the caller's promise not to touch data that earlier draws may still read; DISCARD
// gives up the whole old contents. A dynamic buffer is usually appended to with the first and
// restarted with the second when it is full.
constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
constexpr DWORD D3DLOCK_DISCARD = 0x2000;
constexpr DWORD D3DLOCK_DONOTWAIT = 0x4000;

constexpr DWORD D3DCURSOR_IMMEDIATE_UPDATE = 0x1;

// Capability bits the program reads.
constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
constexpr DWORD D3DPRASTERCAPS_SCISSORTEST = 0x1000;
constexpr DWORD D3DPTEXTURECAPS_PERSPECTIVE = 0x1;
// Read together with NONPOW2CONDITIONAL. POW2 alone means that sizes must be powers of two, both
// bits mean other sizes work with restrictions, and neither means no such limit.
constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2;
constexpr DWORD D3DPTEXTURECAPS_ALPHA = 0x4;
constexpr DWORD D3DPTEXTURECAPS_SQUAREONLY = 0x20;
constexpr DWORD D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
constexpr DWORD D3DPTEXTURECAPS_CUBEMAP = 0x800;
constexpr DWORD D3DPTEXTURECAPS_MIPMAP = 0x4000;
constexpr DWORD D3DPTEXTURECAPS_MIPCUBEMAP = 0x10000;
// Minifying, mip and magnifying filters have separate bit groups, starting at bits 8, 16 and 24.
// Support for linear minification thus says nothing about linear magnification.
constexpr DWORD D3DPTFILTERCAPS_MINFPOINT = 0x100;
constexpr DWORD D3DPTFILTERCAPS_MINFLINEAR = 0x200;
constexpr DWORD D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400;
constexpr DWORD D3DPTFILTERCAPS_MIPFPOINT = 0x10000;
constexpr DWORD D3DPTFILTERCAPS_MIPFLINEAR = 0x20000;
constexpr DWORD D3DPTFILTERCAPS_MAGFPOINT = 0x1000000;
constexpr DWORD D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;
constexpr DWORD D3DPTFILTERCAPS_MAGFANISOTROPIC = 0x4000000;

// Version 3.0 gives 0xFFFE0300 here and 0xFFFF0300 for pixel shaders. The upper half marks the
// shader kind, so compare a version only with one of the same kind; every pixel version is
// numerically above every vertex version.
constexpr DWORD D3DVS_VERSION(unsigned major, unsigned minor) { return 0xFFFE0000u | (major << 8) | minor; }
constexpr DWORD D3DPS_VERSION(unsigned major, unsigned minor) { return 0xFFFF0000u | (major << 8) | minor; }
// Works for both kinds, as the mask removes the upper half: 0xFFFE0300 >> 8 is 0xFFFE03, and &
// 0xFF leaves 3.
constexpr unsigned D3DSHADER_VERSION_MAJOR(DWORD v) { return (v >> 8) & 0xFF; }
constexpr unsigned D3DSHADER_VERSION_MINOR(DWORD v) { return v & 0xFF; }

struct D3DVSHADERCAPS2_0 {
  DWORD Caps;
  INT DynamicFlowControlDepth, NumTemps, StaticFlowControlDepth;
};
struct D3DPSHADERCAPS2_0 {
  DWORD Caps;
  INT DynamicFlowControlDepth, NumTemps, StaticFlowControlDepth, NumInstructionSlots;
};

// One record of limits and feature bits, returned by GetDeviceCaps of both the Direct3D object and
// the device. The back end factories also take it as input, so what a device reports can be
// decided before it exists.
struct D3DCAPS9 {
  D3DDEVTYPE DeviceType;
  UINT AdapterOrdinal;
  DWORD Caps, Caps2, Caps3, PresentationIntervals, CursorCaps, DevCaps, PrimitiveMiscCaps, RasterCaps, ZCmpCaps,
      SrcBlendCaps, DestBlendCaps, AlphaCmpCaps, ShadeCaps, TextureCaps, TextureFilterCaps, CubeTextureFilterCaps,
      VolumeTextureFilterCaps, TextureAddressCaps, VolumeTextureAddressCaps, LineCaps, MaxTextureWidth,
      MaxTextureHeight, MaxVolumeExtent, MaxTextureRepeat, MaxTextureAspectRatio, MaxAnisotropy;
  float MaxVertexW, GuardBandLeft, GuardBandTop, GuardBandRight, GuardBandBottom, ExtentsAdjust;
  DWORD StencilCaps, FVFCaps, TextureOpCaps, MaxTextureBlendStages, MaxSimultaneousTextures, VertexProcessingCaps,
      MaxActiveLights, MaxUserClipPlanes, MaxVertexBlendMatrices, MaxVertexBlendMatrixIndex;
  float MaxPointSize;
  // The shader versions are in the D3DVS_VERSION and D3DPS_VERSION form; take them apart with
  // D3DSHADER_VERSION_MAJOR and D3DSHADER_VERSION_MINOR.
  DWORD MaxPrimitiveCount, MaxVertexIndex, MaxStreams, MaxStreamStride, VertexShaderVersion, MaxVertexShaderConst,
      PixelShaderVersion;
  float PixelShader1xMaxValue;
  DWORD DevCaps2;
  float MaxNpatchTessellationLevel;
  DWORD Reserved5;
  UINT MasterAdapterOrdinal, AdapterOrdinalInGroup, NumberOfAdaptersInGroup;
  DWORD DeclTypes, NumSimultaneousRTs, StretchRectFilterCaps;
  D3DVSHADERCAPS2_0 VS20Caps;
  D3DPSHADERCAPS2_0 PS20Caps;
  DWORD VertexTextureFilterCaps, MaxVShaderInstructionsExecuted, MaxPShaderInstructionsExecuted,
      MaxVertexShader30InstructionSlots, MaxPixelShader30InstructionSlots;
};

struct D3DADAPTER_IDENTIFIER9 {
  char Driver[512];
  char Description[512];
  char DeviceName[32];
  std::int64_t DriverVersion;  // four 16-bit parts, highest first
  DWORD VendorId, DeviceId, SubSysId, Revision;
  GUID DeviceIdentifier;
  DWORD WHQLLevel;
};

struct D3DDISPLAYMODE {
  UINT Width, Height, RefreshRate;
  D3DFORMAT Format;
};

// Size follows the Direct3D 9Ex convention of holding sizeof(D3DDISPLAYMODEEX), set by whoever
// fills the record.
struct D3DDISPLAYMODEEX {
  UINT Size, Width, Height, RefreshRate;
  D3DFORMAT Format;
  D3DSCANLINEORDERING ScanLineOrdering;
};

// Passed by non-const pointer to device creation and Reset, because Direct3D 9 writes the values
// it settled on back into it. In windowed mode a back buffer width or height of 0 stands for the
// window's client size, so read the record again after the call.
struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth, BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  // Has a meaning only while EnableAutoDepthStencil is set; the device then makes and binds a
  // depth surface of this format itself.
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  // Must be 0 for a windowed device, where the desktop sets the rate.
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  UINT Width, Height;
};

struct D3DVERTEXBUFFER_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
  DWORD FVF;
};

struct D3DINDEXBUFFER_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
};

// Pitch is the distance in bytes from one row to the next and may exceed the row's own data: 100
// pixels of R5G6B5 use 200 bytes, yet the next row may start later. Step by Pitch, not by width.
// When a rectangle was locked, pBits points at its top left corner.
struct D3DLOCKED_RECT {
  INT Pitch;
  void* pBits;
};

struct D3DVIEWPORT9 {
  DWORD X, Y, Width, Height;
  float MinZ, MaxZ;
};

// Both members name the same 16 floats, row by row: _11 is m[0][0] and _43 is m[3][2]. With row
// vectors the translation sits in the last row, _41, _42 and _43.
struct D3DMATRIX {
  union {
    struct {
      float _11, _12, _13, _14;
      float _21, _22, _23, _24;
      float _31, _32, _33, _34;
      float _41, _42, _43, _44;
    };
    float m[4][4];
  };
};

struct D3DVECTOR {
  float x, y, z;
};
// Floats in the order r, g, b, a, nominally 0 to 1, unlike the packed D3DCOLOR with alpha on top.
struct D3DCOLORVALUE {
  float r, g, b, a;
};

enum D3DLIGHTTYPE : DWORD { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };

// Which fields count depends on Type: a directional light has no position, range or attenuation,
// and Theta and Phi belong to spots, as the inner and outer cone angles in radians. Light at
// distance d is scaled by 1 / (A0 + A1*d + A2*d*d); with 1, 0 and 0.25 a point 2 units away gets 1
// / 2.
struct D3DLIGHT9 {
  D3DLIGHTTYPE Type;
  D3DCOLORVALUE Diffuse, Specular, Ambient;
  D3DVECTOR Position, Direction;
  float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};

struct D3DMATERIAL9 {
  D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
  float Power;
};

// Render states.
enum D3DRENDERSTATETYPE : DWORD {
  D3DRS_ZENABLE = 7,
  D3DRS_FILLMODE = 8,
  D3DRS_SHADEMODE = 9,
  D3DRS_ZWRITEENABLE = 14,
  D3DRS_ALPHATESTENABLE = 15,
  D3DRS_LASTPIXEL = 16,
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_CULLMODE = 22,
  D3DRS_ZFUNC = 23,
  // The reference is an integer from 0 to 255, compared with the pixel's alpha on that scale; 128
  // corresponds to about 0.5.
  D3DRS_ALPHAREF = 24,
  D3DRS_ALPHAFUNC = 25,
  D3DRS_DITHERENABLE = 26,
  D3DRS_ALPHABLENDENABLE = 27,
  D3DRS_FOGENABLE = 28,
  D3DRS_SPECULARENABLE = 29,
  D3DRS_FOGCOLOR = 34,
  D3DRS_FOGTABLEMODE = 35,
  // Every state travels as a DWORD, so float states such as this one carry the float's bit
  // pattern, not its rounded value: 1.0f is passed as 0x3F800000. The same holds for FOGEND,
  // FOGDENSITY, the point sizes and scales, and the depth biases.
  D3DRS_FOGSTART = 36,
  D3DRS_FOGEND = 37,
  D3DRS_FOGDENSITY = 38,
  D3DRS_RANGEFOGENABLE = 48,
  D3DRS_STENCILENABLE = 52,
  D3DRS_STENCILFAIL = 53,
  D3DRS_STENCILZFAIL = 54,
  D3DRS_STENCILPASS = 55,
  D3DRS_STENCILFUNC = 56,
  D3DRS_STENCILREF = 57,
  D3DRS_STENCILMASK = 58,
  D3DRS_STENCILWRITEMASK = 59,
  // One packed D3DCOLOR for all stages, read wherever a texture argument is D3DTA_TFACTOR.
  D3DRS_TEXTUREFACTOR = 60,
  // The wrap states are numbered in two runs: set n from 0 to 7 is 128 + n, and set n from 8 to 15
  // is 198 + (n - 8). Set 3 is therefore 131 and set 9 is 199.
  D3DRS_WRAP0 = 128,
  D3DRS_WRAP7 = 135,
  D3DRS_CLIPPING = 136,
  D3DRS_LIGHTING = 137,
  D3DRS_AMBIENT = 139,
  D3DRS_FOGVERTEXMODE = 140,
  D3DRS_COLORVERTEX = 141,
  D3DRS_LOCALVIEWER = 142,
  D3DRS_NORMALIZENORMALS = 143,
  D3DRS_DIFFUSEMATERIALSOURCE = 145,
  D3DRS_SPECULARMATERIALSOURCE = 146,
  D3DRS_AMBIENTMATERIALSOURCE = 147,
  D3DRS_EMISSIVEMATERIALSOURCE = 148,
  D3DRS_VERTEXBLEND = 151,
  // A bit mask, not a boolean: bit i, D3DCLIPPLANE0 << i, turns on the plane given to SetClipPlane
  // with index i.
  D3DRS_CLIPPLANEENABLE = 152,
  D3DRS_POINTSIZE = 154,
  D3DRS_POINTSIZE_MIN = 155,
  D3DRS_POINTSPRITEENABLE = 156,
  D3DRS_POINTSCALEENABLE = 157,
  D3DRS_POINTSCALE_A = 158,
  D3DRS_POINTSCALE_B = 159,
  D3DRS_POINTSCALE_C = 160,
  D3DRS_MULTISAMPLEANTIALIAS = 161,
  D3DRS_MULTISAMPLEMASK = 162,
  D3DRS_PATCHEDGESTYLE = 163,
  D3DRS_DEBUGMONITORTOKEN = 165,
  D3DRS_POINTSIZE_MAX = 166,
  D3DRS_INDEXEDVERTEXBLENDENABLE = 167,
  D3DRS_COLORWRITEENABLE = 168,
  D3DRS_TWEENFACTOR = 170,
  D3DRS_BLENDOP = 171,
  D3DRS_POSITIONDEGREE = 172,
  D3DRS_NORMALDEGREE = 173,
  D3DRS_SCISSORTESTENABLE = 174,
  D3DRS_SLOPESCALEDEPTHBIAS = 175,
  D3DRS_ANTIALIASEDLINEENABLE = 176,
  D3DRS_MINTESSELLATIONLEVEL = 178,
  D3DRS_MAXTESSELLATIONLEVEL = 179,
  D3DRS_ADAPTIVETESS_X = 180,
  D3DRS_ADAPTIVETESS_Y = 181,
  D3DRS_ADAPTIVETESS_Z = 182,
  D3DRS_ADAPTIVETESS_W = 183,
  D3DRS_ENABLEADAPTIVETESSELLATION = 184,
  // While this is on, the CCW_ states serve counter-clockwise triangles and the plain stencil
  // states clockwise ones. Both sides share the reference value and the masks.
  D3DRS_TWOSIDEDSTENCILMODE = 185,
  D3DRS_CCW_STENCILFAIL = 186,
  D3DRS_CCW_STENCILZFAIL = 187,
  D3DRS_CCW_STENCILPASS = 188,
  D3DRS_CCW_STENCILFUNC = 189,
  D3DRS_COLORWRITEENABLE1 = 190,
  D3DRS_COLORWRITEENABLE2 = 191,
  D3DRS_COLORWRITEENABLE3 = 192,
  D3DRS_BLENDFACTOR = 193,
  D3DRS_SRGBWRITEENABLE = 194,
  D3DRS_DEPTHBIAS = 195,
  D3DRS_WRAP8 = 198,
  D3DRS_WRAP15 = 205,
  // While this is off, the ordinary blend factors and operation apply to alpha as well, and the
  // three states after it have no effect.
  D3DRS_SEPARATEALPHABLENDENABLE = 206,
  D3DRS_SRCBLENDALPHA = 207,
  D3DRS_DESTBLENDALPHA = 208,
  D3DRS_BLENDOPALPHA = 209,
};
// One more than the highest state, 209, so an array of this size can be indexed by the state
// number. The numbering has gaps, and their slots belong to no named state.
constexpr DWORD kRenderStateCount = 210;

enum D3DZBUFFERTYPE : DWORD { D3DZB_FALSE = 0, D3DZB_TRUE = 1, D3DZB_USEW = 2 };
enum D3DFILLMODE : DWORD { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum D3DSHADEMODE : DWORD { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2 };
// The value names the winding that is thrown away: D3DCULL_CCW drops counter-clockwise triangles
// and keeps clockwise ones.
enum D3DCULL : DWORD { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
// The incoming value is on the left, so LESS passes when new < stored. Value - 1 is a mask of less
// (1), equal (2) and greater (4): LESSEQUAL is 4, and 3 is less plus equal. OpenGL numbers its
// functions in the same order, so GL_NEVER + (value - 1) is the match.
enum D3DCMPFUNC : DWORD {
  D3DCMP_NEVER = 1,
  D3DCMP_LESS = 2,
  D3DCMP_EQUAL = 3,
  D3DCMP_LESSEQUAL = 4,
  D3DCMP_GREATER = 5,
  D3DCMP_NOTEQUAL = 6,
  D3DCMP_GREATEREQUAL = 7,
  D3DCMP_ALWAYS = 8,
};
// Ordinary transparency uses SRCALPHA and INVSRCALPHA: with alpha 0.25 the result is 0.25 of the
// source plus 0.75 of the target. The two BOTH values are meant for the source factor and set the
// destination factor too.
enum D3DBLEND : DWORD {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
  D3DBLEND_SRCALPHASAT = 11,
  D3DBLEND_BOTHSRCALPHA = 12,
  D3DBLEND_BOTHINVSRCALPHA = 13,
  D3DBLEND_BLENDFACTOR = 14,
  D3DBLEND_INVBLENDFACTOR = 15,
};
// SUBTRACT is source minus target and REVSUBTRACT is target minus source. MIN and MAX compare the
// plain colours, without the blend factors.
enum D3DBLENDOP : DWORD {
  D3DBLENDOP_ADD = 1,
  D3DBLENDOP_SUBTRACT = 2,
  D3DBLENDOP_REVSUBTRACT = 3,
  D3DBLENDOP_MIN = 4,
  D3DBLENDOP_MAX = 5,
};
// The SAT forms stop at the ends of the range while INCR and DECR wrap: in an 8-bit stencil, 255
// stays 255 with INCRSAT and becomes 0 with INCR.
enum D3DSTENCILOP : DWORD {
  D3DSTENCILOP_KEEP = 1,
  D3DSTENCILOP_ZERO = 2,
  D3DSTENCILOP_REPLACE = 3,
  D3DSTENCILOP_INCRSAT = 4,
  D3DSTENCILOP_DECRSAT = 5,
  D3DSTENCILOP_INVERT = 6,
  D3DSTENCILOP_INCR = 7,
  D3DSTENCILOP_DECR = 8,
};
enum D3DFOGMODE : DWORD { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };
enum D3DMATERIALCOLORSOURCE : DWORD { D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2 };
// The bits run red, green, blue, alpha from the lowest, which is not the channel order of
// D3DCOLOR. All four together are 15, and 7 protects the alpha in the target.
constexpr DWORD D3DCOLORWRITEENABLE_RED = 1, D3DCOLORWRITEENABLE_GREEN = 2, D3DCOLORWRITEENABLE_BLUE = 4,
                D3DCOLORWRITEENABLE_ALPHA = 8;
constexpr DWORD D3DCLIPPLANE0 = 1;

// Texture stage states.
enum D3DTEXTURESTAGESTATETYPE : DWORD {
  // Each stage combines its arguments with COLOROP for rgb and ALPHAOP for alpha and hands the
  // result on as D3DTA_CURRENT. ARG0 is a third operand, needed by MULTIPLYADD and LERP.
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  D3DTSS_BUMPENVMAT00 = 7,
  D3DTSS_BUMPENVMAT01 = 8,
  D3DTSS_BUMPENVMAT10 = 9,
  D3DTSS_BUMPENVMAT11 = 10,
  // The low 16 bits choose a texture coordinate set and the upper bits one of the D3DTSS_TCI_
  // sources. 0x00001 reads set 1, while 0x10001 takes the camera-space normal as its coordinates.
  D3DTSS_TEXCOORDINDEX = 11,
  D3DTSS_BUMPENVLSCALE = 22,
  D3DTSS_BUMPENVLOFFSET = 23,
  D3DTSS_TEXTURETRANSFORMFLAGS = 24,
  D3DTSS_COLORARG0 = 26,
  D3DTSS_ALPHAARG0 = 27,
  D3DTSS_RESULTARG = 28,
  D3DTSS_CONSTANT = 32,
};
// Highest stage state plus one, for arrays indexed by the state number.
constexpr DWORD kTextureStageStateCount = 33;
constexpr DWORD kMaxTextureStages = 8;

// DISABLE as the colour operation ends the chain: that stage and the ones after it do nothing,
// whatever their own settings.
enum D3DTEXTUREOP : DWORD {
  D3DTOP_DISABLE = 1,
  D3DTOP_SELECTARG1 = 2,
  D3DTOP_SELECTARG2 = 3,
  D3DTOP_MODULATE = 4,
  D3DTOP_MODULATE2X = 5,
  D3DTOP_MODULATE4X = 6,
  D3DTOP_ADD = 7,
  // ADDSIGNED is a + b - 0.5, so 0.5 is its neutral value, and ADDSMOOTH is a + b - a * b: two
  // inputs of 0.5 give 0.5 and 0.75.
  D3DTOP_ADDSIGNED = 8,
  D3DTOP_ADDSIGNED2X = 9,
  D3DTOP_SUBTRACT = 10,
  D3DTOP_ADDSMOOTH = 11,
  D3DTOP_BLENDDIFFUSEALPHA = 12,
  D3DTOP_BLENDTEXTUREALPHA = 13,
  D3DTOP_BLENDFACTORALPHA = 14,
  D3DTOP_BLENDTEXTUREALPHAPM = 15,
  D3DTOP_BLENDCURRENTALPHA = 16,
  D3DTOP_PREMODULATE = 17,
  D3DTOP_MODULATEALPHA_ADDCOLOR = 18,
  D3DTOP_MODULATECOLOR_ADDALPHA = 19,
  D3DTOP_MODULATEINVALPHA_ADDCOLOR = 20,
  D3DTOP_MODULATEINVCOLOR_ADDALPHA = 21,
  D3DTOP_BUMPENVMAP = 22,
  D3DTOP_BUMPENVMAPLUMINANCE = 23,
  D3DTOP_DOTPRODUCT3 = 24,
  D3DTOP_MULTIPLYADD = 25,
  D3DTOP_LERP = 26,
};

// The low four bits choose the source and the bits above change it, so mask before comparing. 0x12
// is D3DTA_TEXTURE with D3DTA_COMPLEMENT, meaning 1 - texture.
constexpr DWORD D3DTA_SELECTMASK = 0xF;
constexpr DWORD D3DTA_DIFFUSE = 0x0;
constexpr DWORD D3DTA_CURRENT = 0x1;
constexpr DWORD D3DTA_TEXTURE = 0x2;
constexpr DWORD D3DTA_TFACTOR = 0x3;
constexpr DWORD D3DTA_SPECULAR = 0x4;
constexpr DWORD D3DTA_TEMP = 0x5;
constexpr DWORD D3DTA_CONSTANT = 0x6;
constexpr DWORD D3DTA_COMPLEMENT = 0x10;
constexpr DWORD D3DTA_ALPHAREPLICATE = 0x20;

// PROJECTED is added to a count and divides the coordinates by the last counted one: COUNT3 with
// PROJECTED is 259 and divides the first two by the third.
enum D3DTEXTURETRANSFORMFLAGS : DWORD {
  D3DTTFF_DISABLE = 0,
  D3DTTFF_COUNT1 = 1,
  D3DTTFF_COUNT2 = 2,
  D3DTTFF_COUNT3 = 3,
  D3DTTFF_COUNT4 = 4,
  D3DTTFF_PROJECTED = 256,
};
constexpr DWORD D3DTSS_TCI_PASSTHRU = 0x00000;
constexpr DWORD D3DTSS_TCI_CAMERASPACENORMAL = 0x10000;
constexpr DWORD D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000;
constexpr DWORD D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;

// Sampler states.
enum D3DSAMPLERSTATETYPE : DWORD {
  D3DSAMP_ADDRESSU = 1,
  D3DSAMP_ADDRESSV = 2,
  D3DSAMP_ADDRESSW = 3,
  D3DSAMP_BORDERCOLOR = 4,
  D3DSAMP_MAGFILTER = 5,
  D3DSAMP_MINFILTER = 6,
  D3DSAMP_MIPFILTER = 7,
  // Names the most detailed level that may be used, so 0 allows the whole chain and 1 leaves out
  // the full-size image.
  D3DSAMP_MIPMAPLODBIAS = 8,
  D3DSAMP_MAXMIPLEVEL = 9,
  D3DSAMP_MAXANISOTROPY = 10,
  D3DSAMP_SRGBTEXTURE = 11,
  D3DSAMP_ELEMENTINDEX = 12,
  D3DSAMP_DMAPOFFSET = 13,
};
// Again the highest state plus one. The 16 samplers exceed the 8 fixed-function stages, so the two
// limits are not interchangeable.
constexpr DWORD kSamplerStateCount = 14;
constexpr DWORD kMaxSamplers = 16;

enum D3DTEXTUREADDRESS : DWORD {
  D3DTADDRESS_WRAP = 1,
  D3DTADDRESS_MIRROR = 2,
  D3DTADDRESS_CLAMP = 3,
  D3DTADDRESS_BORDER = 4,
  D3DTADDRESS_MIRRORONCE = 5,
};
// NONE makes sense for the mip filter, where it turns mipmapping off and the base level is used.
// StretchRect takes the same type for its scaling.
enum D3DTEXTUREFILTERTYPE : DWORD {
  D3DTEXF_NONE = 0,
  D3DTEXF_POINT = 1,
  D3DTEXF_LINEAR = 2,
  D3DTEXF_ANISOTROPIC = 3,
};

enum D3DTRANSFORMSTATETYPE : DWORD {
  D3DTS_VIEW = 2,
  D3DTS_PROJECTION = 3,
  D3DTS_TEXTURE0 = 16,
  D3DTS_TEXTURE1 = 17,
  D3DTS_TEXTURE2 = 18,
  D3DTS_TEXTURE3 = 19,
  D3DTS_TEXTURE4 = 20,
  D3DTS_TEXTURE5 = 21,
  D3DTS_TEXTURE6 = 22,
  D3DTS_TEXTURE7 = 23,
  // World matrices are numbered from 256, matrix i being 256 + i, and texture matrices from 16,
  // stage n being 16 + n. Storage indexed by this type has to allow for the wide gap between them.
  D3DTS_WORLD = 256,
};

// Draw calls count primitives, not vertices. For n primitives a line list needs 2n vertices, a
// line strip n + 1, a triangle list 3n, and a triangle strip or fan n + 2; 4 triangles take 12
// vertices as a list and 6 as a strip.
enum D3DPRIMITIVETYPE : DWORD {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};

// Flexible vertex formats.
constexpr DWORD D3DFVF_XYZ = 0x002;
// These positions are already in screen space, with 1/w as the fourth value, so the world, view
// and projection transforms are skipped for them.
constexpr DWORD D3DFVF_XYZRHW = 0x004;
constexpr DWORD D3DFVF_XYZW = 0x4002;
// Mask first and compare for equality. XYZW (0x4002) contains the XYZ bit (0x002), so a plain bit
// test would take one for the other.
constexpr DWORD D3DFVF_POSITION_MASK = 0x400E;
constexpr DWORD D3DFVF_NORMAL = 0x010;
constexpr DWORD D3DFVF_PSIZE = 0x020;
constexpr DWORD D3DFVF_DIFFUSE = 0x040;
constexpr DWORD D3DFVF_SPECULAR = 0x080;
// The number of coordinate sets is (fvf & 0xF00) >> 8. Format 0x112 is XYZ, NORMAL and one set,
// which makes 12 + 12 + 8 = 32 bytes per vertex.
constexpr DWORD D3DFVF_TEXCOUNT_MASK = 0xF00;
constexpr DWORD D3DFVF_TEXCOUNT_SHIFT = 8;
constexpr DWORD D3DFVF_TEX0 = 0x000;
constexpr DWORD D3DFVF_TEX1 = 0x100;
constexpr DWORD D3DFVF_TEX2 = 0x200;
constexpr DWORD D3DFVF_TEX3 = 0x300;
constexpr DWORD D3DFVF_TEX4 = 0x400;
// Per-set coordinate sizes (bits 16 + 2 * set): 0 = 2 floats, 1 = 3, 2 = 4, 3 = 1.
constexpr DWORD D3DFVF_TEXCOORDSIZE1(unsigned set) { return 3u << (set * 2 + 16); }
// Two floats are the default, coded as 0, which is why the set number does not matter here.
constexpr DWORD D3DFVF_TEXCOORDSIZE2(unsigned) { return 0; }
// Each set has its own two bits: three floats for set 1 give 1 << 18, or 0x40000, and leave set 0
// untouched.
constexpr DWORD D3DFVF_TEXCOORDSIZE3(unsigned set) { return 1u << (set * 2 + 16); }
constexpr DWORD D3DFVF_TEXCOORDSIZE4(unsigned set) { return 2u << (set * 2 + 16); }

// Vertex declarations.
enum D3DDECLTYPE : BYTE {
  D3DDECLTYPE_FLOAT1 = 0,
  D3DDECLTYPE_FLOAT2 = 1,
  D3DDECLTYPE_FLOAT3 = 2,
  D3DDECLTYPE_FLOAT4 = 3,
  // Four bytes that reach the pipeline as r, g, b, a in 0 to 1, undoing the BGRA memory order.
  // UBYTE4 keeps its byte order and its range of 0 to 255; the types ending in N are scaled to 0
  // to 1, or -1 to 1 when signed.
  D3DDECLTYPE_D3DCOLOR = 4,
  D3DDECLTYPE_UBYTE4 = 5,
  D3DDECLTYPE_SHORT2 = 6,
  D3DDECLTYPE_SHORT4 = 7,
  D3DDECLTYPE_UBYTE4N = 8,
  D3DDECLTYPE_SHORT2N = 9,
  D3DDECLTYPE_SHORT4N = 10,
  D3DDECLTYPE_USHORT2N = 11,
  D3DDECLTYPE_USHORT4N = 12,
  D3DDECLTYPE_UDEC3 = 13,
  D3DDECLTYPE_DEC3N = 14,
  D3DDECLTYPE_FLOAT16_2 = 15,
  D3DDECLTYPE_FLOAT16_4 = 16,
  D3DDECLTYPE_UNUSED = 17,
};
enum D3DDECLMETHOD : BYTE { D3DDECLMETHOD_DEFAULT = 0 };
enum D3DDECLUSAGE : BYTE {
  D3DDECLUSAGE_POSITION = 0,
  D3DDECLUSAGE_BLENDWEIGHT = 1,
  D3DDECLUSAGE_BLENDINDICES = 2,
  D3DDECLUSAGE_NORMAL = 3,
  D3DDECLUSAGE_PSIZE = 4,
  D3DDECLUSAGE_TEXCOORD = 5,
  D3DDECLUSAGE_TANGENT = 6,
  D3DDECLUSAGE_BINORMAL = 7,
  D3DDECLUSAGE_TESSFACTOR = 8,
  D3DDECLUSAGE_POSITIONT = 9,
  D3DDECLUSAGE_COLOR = 10,
  D3DDECLUSAGE_FOG = 11,
  D3DDECLUSAGE_DEPTH = 12,
  D3DDECLUSAGE_SAMPLE = 13,
};
// Offset counts bytes from the start of a vertex within its own stream. Type, Method and Usage are
// plain bytes that hold values of the enums above. Usage and UsageIndex together identify the
// element, as with COLOR 0 for diffuse and COLOR 1 for specular.
struct D3DVERTEXELEMENT9 {
  WORD Stream;
  WORD Offset;
  BYTE Type;
  BYTE Method;
  BYTE Usage;
  BYTE UsageIndex;
};
// CreateVertexDeclaration takes no count, so an element array must finish with this entry; it is
// known by its stream number 0xFF.
constexpr D3DVERTEXELEMENT9 D3DDECL_END() { return {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}; }

// ---------------------------------------------------------------------------
// Interfaces. Reference counted like COM objects: every Create*/Get* that
// returns an interface adds a reference, the caller releases it.

class IDirect3DDevice9;

// The destructor is protected, so an object cannot be deleted through this interface. Its life
// ends through Release, balanced against the reference from creation and each AddRef.
class IUnknown {
 public:
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

class IDirect3DResource9 : public IUnknown {
 public:
  // The returned device carries a reference of its own, so a caller that only looks at it must
  // still release it.
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual D3DRESOURCETYPE GetType() = 0;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
 public:
  virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
  // A null rectangle locks the whole surface. The pointer in locked is valid until UnlockRect, so
  // each successful lock needs its unlock before the surface is used for drawing.
  virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect() = 0;
};

// The common base lets SetTexture, GetTexture and UpdateTexture handle flat and cube textures
// alike; GetType tells them apart.
class IDirect3DBaseTexture9 : public IDirect3DResource9 {
 public:
  virtual DWORD GetLevelCount() = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
 public:
  // Each level halves both sides, never below 1: level 7 of a 256 by 64 texture is 2 by 1.
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect(UINT level) = 0;
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                           DWORD flags) = 0;
  virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) = 0;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
 public:
  // Offset and size are in bytes, not vertices; 0 for both locks the entire buffer.
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
 public:
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};

class IDirect3DVertexDeclaration9 : public IUnknown {
 public:
  // elements may be null to ask only for the count (the end marker included).
  virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) = 0;
};

// The device, with the 9Ex additions folded in.
class IDirect3DDevice9 : public IUnknown {
 public:
  // Life cycle.
  virtual HRESULT TestCooperativeLevel() = 0;
  // References to D3DPOOL_DEFAULT resources are to be released first, and render states set again
  // afterwards, since a Direct3D 9 reset returns them to their defaults.
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* present) = 0;
  // The mode describes a full-screen display and is null for a windowed device.
  virtual HRESULT ResetEx(D3DPRESENT_PARAMETERS* present, D3DDISPLAYMODEEX* fullscreenMode) = 0;
  virtual HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirty) = 0;
  virtual HRESULT PresentEx(const RECT* source, const RECT* dest, HWND window, const void* dirty, DWORD flags) = 0;
  // Draw calls belong between BeginScene and EndScene, and Present comes after EndScene.
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  // A count of 0 with null rects clears the whole viewport. Only the buffers named in flags are
  // changed, so colour, z or stencil is ignored when its flag is absent.
  virtual HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) = 0;
  virtual UINT GetAvailableTextureMem() = 0;
  virtual HRESULT EvictManagedResources() = 0;
  virtual HRESULT SetDialogBoxMode(BOOL enable) = 0;
  virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
  virtual HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) = 0;

  // Resources.
  virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture9** texture, void* shared) = 0;
  // In Direct3D 9, levels of 0 asks for the complete chain down to 1 by 1: an edge of 256 gives 9
  // levels, 256, 128 and so on to 1.
  virtual HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DCubeTexture9** texture, void* shared) = 0;
  virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer9** buffer, void* shared) = 0;
  virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** buffer, void* shared) = 0;
  virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                     DWORD quality, BOOL lockable, IDirect3DSurface9** surface, void* shared) = 0;
  virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                            D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                            IDirect3DSurface9** surface, void* shared) = 0;
  virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DSurface9** surface, void* shared) = 0;
  virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                          IDirect3DVertexDeclaration9** declaration) = 0;

  // Copies.
  virtual HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                const POINT* destPoint) = 0;
  // Copies from a D3DPOOL_SYSTEMMEM texture to a D3DPOOL_DEFAULT one, the usual way to fill a
  // texture that cannot be locked itself.
  virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) = 0;
  // The destination must be a D3DPOOL_SYSTEMMEM surface of the same size and format. The call has
  // to wait for pending drawing, which makes it costly inside a frame.
  virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) = 0;
  virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const RECT* destRect, D3DTEXTUREFILTERTYPE filter) = 0;
  virtual HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour) = 0;
  virtual HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                IDirect3DSurface9** surface) = 0;
  // Index 0 must keep a surface; null is for switching off the further targets. Setting target 0
  // also resets the viewport to the full size of that surface, so set the viewport afterwards.
  virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;
  virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) = 0;
  virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) = 0;
  virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) = 0;

  // State; every setter has its getter.
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
  virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
  virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
  virtual HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) = 0;
  // The format code and a vertex declaration are two ways to describe the same input, and setting
  // one replaces the other.
  virtual HRESULT SetFVF(DWORD fvf) = 0;
  virtual HRESULT GetFVF(DWORD* fvf) = 0;
  virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) = 0;
  virtual HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) = 0;
  // Offset and stride are in bytes: vertex v is read at offset + v * stride, so with offset 64 and
  // stride 32 vertex 3 starts at byte 160.
  virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) = 0;
  virtual HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) = 0;
  virtual HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) = 0;
  virtual HRESULT GetIndices(IDirect3DIndexBuffer9** buffer) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
  // The rectangle limits drawing only while D3DRS_SCISSORTESTENABLE is on.
  virtual HRESULT SetScissorRect(const RECT* rect) = 0;
  virtual HRESULT GetScissorRect(RECT* rect) = 0;
  virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
  virtual HRESULT GetLight(DWORD index, D3DLIGHT9* light) = 0;
  virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
  virtual HRESULT GetLightEnable(DWORD index, BOOL* enable) = 0;
  virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
  virtual HRESULT GetMaterial(D3DMATERIAL9* material) = 0;
  // Reads four floats a, b, c, d; points with a*x + b*y + c*z + d*w >= 0 are kept. The plane has
  // no effect until its bit in D3DRS_CLIPPLANEENABLE is set.
  virtual HRESULT SetClipPlane(DWORD index, const float* plane) = 0;
  virtual HRESULT GetClipPlane(DWORD index, float* plane) = 0;

  // Draws.
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
  // baseVertex is added to each index after it is read, so index 5 with a base of 100 fetches
  // vertex 105. minIndex and numVertices state the range of index values used, before that
  // addition.
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                                       UINT startIndex, UINT primitiveCount) = 0;
  // Vertices come straight from the caller's memory. Under Direct3D 9 rules stream 0 is unbound
  // afterwards, so a later DrawPrimitive needs SetStreamSource again; the indexed form also drops
  // the index buffer.
  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                  UINT stride) = 0;
  virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                         UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                         const void* vertices, UINT stride) = 0;

  // Hardware cursor.
  virtual BOOL ShowCursor(BOOL show) = 0;
  virtual HRESULT SetCursorProperties(UINT hotX, UINT hotY, IDirect3DSurface9* image) = 0;
  virtual void SetCursorPosition(int x, int y, DWORD flags) = 0;
};
using IDirect3DDevice9Ex = IDirect3DDevice9;

// The Direct3D object: adapters, formats and device creation.
class IDirect3D9 : public IUnknown {
 public:
  virtual UINT GetAdapterCount() = 0;
  virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
  virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
  // Valid mode numbers run from 0 to GetAdapterModeCount - 1 for the same adapter and format.
  virtual HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) = 0;
  virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
  virtual HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                  D3DFORMAT backBufferFormat, BOOL windowed) = 0;
  virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT format) = 0;
  // qualityLevels receives a count, so a result of 4 allows MultiSampleQuality values 0 to 3.
  virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                             D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) = 0;
  virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) = 0;
  virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
  // On success the caller owns one reference to the device. The focus window may differ from
  // hDeviceWindow in present; when the latter is null, the focus window is drawn to.
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                               D3DPRESENT_PARAMETERS* present, IDirect3DDevice9** device) = 0;
  virtual HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                                 D3DPRESENT_PARAMETERS* present, D3DDISPLAYMODEEX* fullscreenMode,
                                 IDirect3DDevice9Ex** device) = 0;
};
using IDirect3D9Ex = IDirect3D9;

// Creates the Direct3D object of the selected back end (sys/gfx/direct3d.h).
HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** out);

}  // namespace sys::d3d9
