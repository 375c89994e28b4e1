// The OpenGL 3.3 core back end. Everything is drawn into framebuffer objects
// whose row 0 is the top of the picture, as Direct3D surfaces are; the back
// buffer is such a texture and Present scales it into the window.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sys/debug_output.h"
#include "sys/gfx/backends.h"
#include "sys/gfx/device_core.h"
#include "sys/gfx/ffp.h"
#include "sys/gfx/gl_api.h"
#include "sys/gfx/gl_context.h"
#include "sys/input.h"
#include "sys/shown_picture.h"

namespace sys::gfx {

using namespace d3d9;

namespace {

// Passed by ApplySamplers as a sampler parameter. A driver without the anisotropy feature answers
// it with a GL error, which ApplySamplers reads and drops.
constexpr GLenum kMaxAnisotropy = 0x84FE;  // GL_TEXTURE_MAX_ANISOTROPY

void Report(const std::string& text) {
  // Each char becomes one wchar_t, with no UTF-8 decoding, which is enough for ASCII messages.
  std::wstring w(text.begin(), text.end());
  w += L"\r\n";
  sys::OutputDebugStringW(w.c_str());
}

// A compiled shader, or 0 with the compiler's log in `log`.
GLuint CompileShader(GLenum type, const char* text, std::string* log) {
  GLuint sh = gl.CreateShader(type);
  gl.ShaderSource(sh, 1, &text, nullptr);
  gl.CompileShader(sh);
  GLint ok = 0;
  gl.GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (ok) return sh;
  GLint length = 0;
  gl.GetShaderiv(sh, GL_INFO_LOG_LENGTH, &length);
  // The buffer gets at least one byte even when the driver reports a log length of 0, so the later
  // strlen has a terminator to find. The string is then cut at its first zero, which drops the
  // padding that the reported length includes.
  log->assign(static_cast<std::size_t>(std::max(length, 1)), '\0');
  gl.GetShaderInfoLog(sh, static_cast<GLsizei>(log->size()), nullptr, log->data());
  log->resize(std::strlen(log->c_str()));
  gl.DeleteShader(sh);
  return 0;
}

// How a format is stored in GL and moved between memory and GL.
struct GlFormat {
  // Left at 0 for a format the back end does not support. Both CreateNative functions for surfaces
  // and textures test this and return D3DERR_INVALIDCALL before making any GL object.
  GLenum internal = 0;
  GLenum format = 0;  // transfer format of the memory layout
  GLenum type = 0;
  // Applied when a shader samples the texture, not when the texture is rendered to, cleared or
  // read back. FillNative and ReadNative therefore have to move the channels of the alpha and
  // luminance formats themselves.
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  bool convert = false;  // memory is converted to/from BGRA8 (R8G8B8) or RG8 (A4L4)
  std::uint8_t transferBytes = 0;
};

// Maps a Direct3D format to its GL storage, transfer layout and swizzle. Colour formats set all
// three; depth formats set the internal format alone, since they live in renderbuffers that are
// never uploaded to or read back. An unknown format returns with internal 0.
GlFormat GlFormatOf(D3DFORMAT f) {
  GlFormat g;
  // Must be called after the assignment to g in a case: that assignment replaces the whole struct
  // and puts the swizzle back to plain red, green, blue, alpha.
  auto sw = [&g](GLint r, GLint gg, GLint b, GLint a) {
    g.swizzle[0] = r;
    g.swizzle[1] = gg;
    g.swizzle[2] = b;
    g.swizzle[3] = a;
  };
  switch (f) {
    case D3DFMT_A8R8G8B8:
      // The REV packed type reads a pixel as one 32-bit word with alpha in the top byte, so
      // 0xAARRGGBB words move without conversion whatever the byte order of the machine.
      g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};
      g.transferBytes = 4;
      break;
    case D3DFMT_X8R8G8B8:
      g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};
      g.transferBytes = 4;
      // The unused top byte may hold anything, so sampling takes alpha as 1 instead of what is
      // stored there.
      sw(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
      break;
    case D3DFMT_R8G8B8:
      g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};
      // Three-byte pixels are widened to 32-bit words by DecodePixels before an upload and packed
      // again by EncodePixels after a read.
      g.convert = true;
      g.transferBytes = 4;
      sw(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
      break;
    case D3DFMT_R5G6B5:
      g = {GL_RGBA8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
      g.transferBytes = 2;
      sw(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
      break;
    case D3DFMT_X1R5G5B5:
      g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
      g.transferBytes = 2;
      sw(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
      break;
    case D3DFMT_A1R5G5B5:
      g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
      g.transferBytes = 2;
      break;
    case D3DFMT_A4R4G4B4:
      g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
      g.transferBytes = 2;
      break;
    case D3DFMT_A8:
      g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
      g.transferBytes = 1;
      // The alpha byte sits in the red channel of a one-channel texture. The swizzle gives a
      // shader black with that value as alpha.
      sw(GL_ZERO, GL_ZERO, GL_ZERO, GL_RED);
      break;
    case D3DFMT_L8:
      g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
      g.transferBytes = 1;
      // One stored byte is seen as equal red, green and blue with alpha 1, which is how Direct3D
      // samples luminance.
      sw(GL_RED, GL_RED, GL_RED, GL_ONE);
      break;
    case D3DFMT_A8L8:
      g = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
      g.transferBytes = 2;
      sw(GL_RED, GL_RED, GL_RED, GL_GREEN);
      break;
    case D3DFMT_A4L4:
      g = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
      // GL has no matching transfer type for a byte holding two 4-bit values, so WriteNative and
      // ReadNative go through 32-bit pixels and then a byte pair of luminance and alpha.
      g.convert = true;
      g.transferBytes = 2;
      sw(GL_RED, GL_RED, GL_RED, GL_GREEN);
      break;
    case D3DFMT_R16F:
      g = {GL_R16F, GL_RED, GL_HALF_FLOAT};
      g.transferBytes = 2;
      // Direct3D 9 gives 1 for channels a float format lacks, where GL would give 0 for green and
      // blue. The same holds for the other one and two channel float formats.
      sw(GL_RED, GL_ONE, GL_ONE, GL_ONE);
      break;
    case D3DFMT_G16R16F:
      g = {GL_RG16F, GL_RG, GL_HALF_FLOAT};
      g.transferBytes = 4;
      sw(GL_RED, GL_GREEN, GL_ONE, GL_ONE);
      break;
    case D3DFMT_A16B16G16R16F:
      g = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
      g.transferBytes = 8;
      break;
    case D3DFMT_R32F:
      g = {GL_R32F, GL_RED, GL_FLOAT};
      g.transferBytes = 4;
      sw(GL_RED, GL_ONE, GL_ONE, GL_ONE);
      break;
    case D3DFMT_G32R32F:
      g = {GL_RG32F, GL_RG, GL_FLOAT};
      g.transferBytes = 8;
      sw(GL_RED, GL_GREEN, GL_ONE, GL_ONE);
      break;
    case D3DFMT_A32B32G32R32F:
      g = {GL_RGBA32F, GL_RGBA, GL_FLOAT};
      g.transferBytes = 16;
      break;
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: g.internal = GL_DEPTH_COMPONENT16; break;
    case D3DFMT_D24X8: g.internal = GL_DEPTH_COMPONENT24; break;
    case D3DFMT_D32: g.internal = GL_DEPTH_COMPONENT32; break;
    case D3DFMT_D32F_LOCKABLE: g.internal = GL_DEPTH_COMPONENT32F; break;
    case D3DFMT_D24FS8: g.internal = GL_DEPTH32F_STENCIL8; break;
    case D3DFMT_D24S8:
    case D3DFMT_D24X4S4:
    // These three formats share one GL storage with 8 stencil bits, even where the Direct3D format
    // names fewer.
    case D3DFMT_D15S1: g.internal = GL_DEPTH24_STENCIL8; break;
    default: break;
  }
  return g;
}

// Must agree with the stencil formats chosen in GlFormatOf: the answer decides whether a
// renderbuffer is attached as depth and stencil or as depth alone, and a mismatch would leave the
// framebuffer incomplete.
bool HasStencil(D3DFORMAT f) {
  return f == D3DFMT_D24S8 || f == D3DFMT_D24X4S4 || f == D3DFMT_D15S1 || f == D3DFMT_D24FS8;
}

// D3DCMP_ALWAYS has no case of its own; it and any value out of range end in GL_ALWAYS.
GLenum CompareFunc(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

GLenum StencilOp(DWORD op) {
  switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    // The names cross over. Direct3D's INCRSAT and DECRSAT stop at the ends of the range, which is
    // plain GL_INCR and GL_DECR, while its INCR and DECR wrap round and need the _WRAP forms.
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

// The two BOTH factors of Direct3D are not handled here, since each stands for a source and
// destination pair. ApplyRenderStates splits them up before calling this.
GLenum BlendFactor(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

GLenum BlendEquation(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

GLenum AddressMode(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRRORED_REPEAT;
    default: return GL_REPEAT;
  }
}

// Triangle lists take the default. The count passed on to GL is the number of vertices or indices
// in the DrawCall, not of primitives.
GLenum Primitive(D3DPRIMITIVETYPE t) {
  switch (t) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

// Takes a 0xAARRGGBB colour and writes red, green, blue, alpha in 0 to 1. For 0x80FF4000 the
// result is 1.0, 0.251, 0.0, 0.502.
void ColourFloats(D3DCOLOR c, float out[4]) {
  out[0] = ((c >> 16) & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = (c & 0xFF) / 255.0f;
  out[3] = (c >> 24) / 255.0f;
}

// Direct3D passes float render and sampler states as the bits of a DWORD. Copying the bytes keeps
// the bits, so 0x3F800000 gives 1.0, where a cast would give 1065353216.0.
float AsFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

// Row-vector matrix product a x b.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  // With row vectors v x (a x b) applies a first and b second, so the world matrix goes on the
  // left of the view matrix.
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  }
  return r;
}

// A linked fixed-function program with its uniform locations. An id of 0 records a build that
// failed, so the same key is not compiled again. A location stays -1 when the linked program has
// no such uniform. The serials start at 0 and the device's at 1, so the first use of a program
// finds its groups out of date.
struct Program {
  GLuint id = 0;
  GLint uWorld = -1, uWorldView = -1, uProj = -1, uViewport = -1, uDepth = -1, uTexMat = -1, uFog = -1,
        uFogColor = -1, uTFactor = -1, uConst = -1, uAlphaRef = -1, uClip = -1;
  GLint uMatDiffuse = -1, uMatAmbient = -1, uMatSpecular = -1, uMatEmissive = -1, uMatPower = -1, uAmbient = -1;
  GLint uLightPos = -1, uLightDir = -1, uLightDiffuse = -1, uLightSpecular = -1, uLightAmbient = -1,
        uLightAtten = -1, uLightSpot = -1;
  // Lit programs take the material, ambient and lights (any of whose
  // uniforms the compiler may have dropped).
  bool lit = false;
  // Serials of the uniform groups last given to this program.
  std::uint64_t transforms = 0, viewport = 0, fragment = 0, material = 0, lights = 0, clip = 0;
};

class GlDevice final : public DeviceCore {
 public:
  GlDevice(const D3DCAPS9& caps, const D3DDISPLAYMODE& desktop, std::unique_ptr<GlContext> ctx)
      : DeviceCore(caps, desktop), ctx_(std::move(ctx)) {
    // The context must already be in ctx_, because SetUpGl makes it current and creates the
    // objects the drawing code relies on.
    SetUpGl();
  }

  ~GlDevice() override {
    // Ends the mapping of pointer positions to back-buffer pixels, which has no meaning once the
    // device is gone.
    SetClientBackBufferSize(0, 0);
    // The GL deletes below act on whichever context is current, so the device's own has to be made
    // so first.
    ctx_->MakeCurrent();
    batch_.clear();
    Shutdown();
    for (auto& [key, p] : programs_) gl.DeleteProgram(p.id);
    gl.DeleteFramebuffers(1, &drawFbo_);
    gl.DeleteFramebuffers(1, &readFbo_);
    gl.DeleteFramebuffers(1, &blitFbo_);
    gl.DeleteBuffers(1, &ringVbo_);
    gl.DeleteBuffers(1, &ringIbo_);
    gl.DeleteVertexArrays(1, &vao_);
    gl.DeleteSamplers(kMaxSamplers, samplers_);
    if (presentProgram_) gl.DeleteProgram(presentProgram_);
    if (presentVao_) gl.DeleteVertexArrays(1, &presentVao_);
    if (presentSamplers_[0]) gl.DeleteSamplers(2, presentSamplers_);
    // Comes after Shutdown so that names queued while the device's objects are torn down are
    // deleted too. The context itself goes later, when the ctx_ member is destroyed.
    FlushDeletes();
    gl.Finish();
  }

  void DestroyNative(Surface& s) override {
    // The name is queued, not deleted. A batch still waiting may draw from or into the object, and
    // PresentNative draws the batch before it empties these lists. It also means that destroying
    // an object makes no GL call here.
    if (s.native.texture) deadTextures_.push_back(s.native.texture);
    if (s.native.renderbuffer) deadRenderbuffers_.push_back(s.native.renderbuffer);
    unstored_.erase(s.native.renderbuffer);
    // Without this attached_ could still name the dead object, and ApplyTargets could take a new
    // object with the same name for one already attached.
    ForgetAttachment(s.native);
    s.native = {};
  }
  void DestroyNative(TextureBase& t) override {
    if (t.native.texture) deadTextures_.push_back(t.native.texture);
    // GL may hand the name out again after the delete. A remembered binding of the old texture
    // would then make ApplySamplers skip binding the new one.
    for (GLuint& b : boundTexture_) {
      if (b == t.native.texture) b = 0;
    }
    ForgetAttachment(t.native);
    t.native = {};
  }
  void DestroyNative(EffectProgram& e) override {
    if (e.glProgram) deadPrograms_.push_back(e.glProgram);
    // Forgets the program as the current one, so a later effect whose program gets the same number
    // is still passed to UseProgram.
    if (effectInUse_ == e.glProgram) effectInUse_ = 0;
    e.glProgram = 0;
  }
  void DestroyNative(Buffer& b) override {
    if (b.glName) deadBuffers_.push_back(b.glName);
    // Makes the next SetAttributes point the vertex inputs again instead of trusting a buffer name
    // that may be reused.
    if (attribBuffer_ == b.glName) attribBuffer_ = 0;
    b.glName = 0;
  }

 protected:
  // Pools answered true here are kept in ordinary memory rather than in GL objects.
  bool InMemory(D3DPOOL pool) const override { return pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH; }

  void MakeCurrent() override { ctx_->MakeCurrent(); }
  bool KeepsSignature() const override { return true; }

  HRESULT CreateNative(Surface& s) override {
    const GlFormat f = GlFormatOf(s.desc.Format);
    if (!f.internal) return D3DERR_INVALIDCALL;
    // Errors left over from earlier calls are drained first, so that the GetError after the
    // creation speaks about this object alone.
    ClearGlErrors();
    if (s.info->depth) {
      // Storage comes with the first draw that tests depth or stencil.
      gl.GenRenderbuffers(1, &s.native.renderbuffer);
      unstored_[s.native.renderbuffer] = UnstoredDepth{f.internal, HasStencil(s.desc.Format)};
    } else {
      gl.GenTextures(1, &s.native.texture);
      AllocateTexture(GL_TEXTURE_2D, s.native.texture, f, s.desc.Width, s.desc.Height, 1, false);
    }
    // GL reuses names of deleted objects, so a name cannot tell two objects apart over time. The
    // serial can, and ApplyTargets and the solid back buffer check compare it.
    s.native.serial = NextNativeSerial();
    if (gl.GetError() != GL_NO_ERROR) {
      // Queues the half-made object for deletion and clears the native fields, leaving the surface
      // as if creation had never begun.
      DestroyNative(s);
      return D3DERR_OUTOFVIDEOMEMORY;
    }
    return D3D_OK;
  }

  HRESULT CreateNative(TextureBase& t) override {
    const GlFormat f = GlFormatOf(t.format);
    if (!f.internal) return D3DERR_INVALIDCALL;
    ClearGlErrors();
    gl.GenTextures(1, &t.native.texture);
    // With automatic mipmaps the texture gets a full chain of levels, whatever number t.levels
    // holds; WriteNative fills the lower ones after each write to level 0.
    const bool autogen = (t.usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    AllocateTexture(t.cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, t.native.texture, f, t.width, t.height, t.levels,
                    autogen);
    t.native.serial = NextNativeSerial();
    if (gl.GetError() != GL_NO_ERROR) {
      DestroyNative(t);
      return D3DERR_OUTOFVIDEOMEMORY;
    }
    return D3D_OK;
  }

  HRESULT CreateNative(EffectProgram& e, std::string* errors) override;

  HRESULT ReadNative(Surface& s, const RECT& r, std::uint8_t* dst, std::size_t pitch) override {
    // Batched draws may still have to land on this surface, so they are drawn before the pixels
    // are read.
    Flush();
    if (s.info->depth) return D3DERR_INVALIDCALL;
    const GlFormat f = GlFormatOf(s.desc.Format);
    BindForRead(s);
    const GLsizei w = r.right - r.left, h = r.bottom - r.top;
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    if (f.convert) {
      std::vector<std::uint32_t> tmp(static_cast<std::size_t>(w) * h);
      gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
      if (s.desc.Format == D3DFMT_A4L4) {
        std::vector<std::uint8_t> rg(static_cast<std::size_t>(w) * h * 2);
        gl.ReadPixels(r.left, r.top, w, h, GL_RG, GL_UNSIGNED_BYTE, rg.data());
        for (std::size_t i = 0; i < tmp.size(); ++i) {
          // Rebuilds a 32-bit pixel from the stored pair: alpha goes to the top byte and luminance
          // is copied to the three colour bytes by the multiplication. Luminance 0x88 with alpha
          // 0xFF gives 0xFF888888, which EncodePixels then packs.
          tmp[i] = (static_cast<std::uint32_t>(rg[i * 2 + 1]) << 24) | (rg[i * 2] * 0x010101u);
        }
      } else {
        gl.ReadPixels(r.left, r.top, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, tmp.data());
      }
      for (GLsizei y = 0; y < h; ++y) {
        EncodePixels(s.desc.Format, &tmp[static_cast<std::size_t>(y) * w], dst + y * pitch, w);
      }
    } else {
      // GL counts the row length in pixels, not bytes: a pitch of 1024 with 4-byte pixels is 256.
      // Rows need no turning over, as row 0 of a surface is its top row in GL too. The length is
      // put back to 0 because the converting path and other reads expect tight rows.
      gl.PixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch / s.info->bytes));
      gl.ReadPixels(r.left, r.top, w, h, f.format, f.type, dst);
      gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    }
    return gl.GetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
  }

  HRESULT WriteNative(Surface& s, const RECT& r, const std::uint8_t* src, std::size_t pitch) override {
    // Any write to the back buffer ends its state of holding one clear colour, or PresentNative
    // would show that colour in place of the new pixels.
    Written(s);
    // Draws issued before the upload must see the old contents of the texture, so they go out
    // first.
    Flush();
    if (s.info->depth) return D3DERR_INVALIDCALL;
    const GlFormat f = GlFormatOf(s.desc.Format);
    const Native& n = s.NativeObject();
    const GLenum target = s.container && s.container->cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    // A cube map is bound as a whole, but an upload names one face. The six face targets are
    // consecutive, so the face number is added to the first.
    const GLenum image = s.container && s.container->cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + s.face : GL_TEXTURE_2D;
    BindScratch(target, n.texture);
    const GLsizei w = r.right - r.left, h = r.bottom - r.top;
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (f.convert) {
      std::vector<std::uint32_t> tmp(static_cast<std::size_t>(w) * h);
      for (GLsizei y = 0; y < h; ++y) DecodePixels(s.desc.Format, src + y * pitch, &tmp[static_cast<std::size_t>(y) * w], w);
      gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      if (s.desc.Format == D3DFMT_A4L4) {
        std::vector<std::uint8_t> rg(tmp.size() * 2);
        for (std::size_t i = 0; i < tmp.size(); ++i) {
          // Luminance is taken from the lowest byte of the decoded pixel and alpha from the top
          // one, in the order red and green that the swizzle for this format expects.
          rg[i * 2] = static_cast<std::uint8_t>(tmp[i] & 0xFF);
          rg[i * 2 + 1] = static_cast<std::uint8_t>(tmp[i] >> 24);
        }
        gl.TexSubImage2D(image, static_cast<GLint>(s.level), r.left, r.top, w, h, GL_RG, GL_UNSIGNED_BYTE, rg.data());
      } else {
        gl.TexSubImage2D(image, static_cast<GLint>(s.level), r.left, r.top, w, h, GL_BGRA,
                         GL_UNSIGNED_INT_8_8_8_8_REV, tmp.data());
      }
    } else {
      gl.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / s.info->bytes));
      gl.TexSubImage2D(image, static_cast<GLint>(s.level), r.left, r.top, w, h, f.format, f.type, src);
      gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    // A write to level 0 makes the smaller levels stale, so GL builds them again. Writes to other
    // levels, or to textures without the flag, leave the chain alone.
    if (s.container && s.level == 0 && (s.container->usage & D3DUSAGE_AUTOGENMIPMAP)) gl.GenerateMipmap(target);
    return gl.GetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
  }

  HRESULT FillNative(Surface& s, const RECT& r, D3DCOLOR colour) override {
    Written(s);
    Flush();
    // The colour as the format would store it, in the GL storage channels.
    std::uint8_t px[16];
    std::uint32_t q;
    // Encoding and decoding one pixel rounds the colour to what the format can hold, so a fill
    // matches pixels written by an upload.
    EncodePixels(s.desc.Format, &colour, px, 1);
    DecodePixels(s.desc.Format, px, &q, 1);
    float c[4];
    ColourFloats(q, c);
    switch (s.desc.Format) {
      // Clears write raw storage channels and ignore the swizzle. Alpha-only storage keeps its
      // value in red, and the two-channel formats keep alpha in green, so the alpha component is
      // moved there.
      case D3DFMT_A8: c[0] = c[3]; break;
      case D3DFMT_A8L8:
      case D3DFMT_A4L4: c[1] = c[3]; break;
      default: break;
    }
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, blitFbo_);
    Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, s);
    gl.DrawBuffer(GL_COLOR_ATTACHMENT0);
    // Turns the scissor test off and opens the write masks, since GL applies both to a clear. The
    // scissor is then switched on again for the rectangle to fill.
    PrepareRawOp();
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    gl.ClearColor(c[0], c[1], c[2], c[3]);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    // The surface is detached again so that blitFbo_ keeps no reference to a texture that may be
    // deleted later.
    Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
    RestoreAfterRawOp();
    return gl.GetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
  }

  HRESULT BlitNative(Surface& src, const RECT& sr, Surface& dst, const RECT& dr,
                     D3DTEXTUREFILTERTYPE filter) override {
    Written(dst);
    Flush();
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, src);
    gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, blitFbo_);
    Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, dst);
    gl.DrawBuffer(GL_COLOR_ATTACHMENT0);
    PrepareRawOp();
    // Copies of equal size use nearest filtering even when linear was asked for, which keeps them
    // exact. Filtering matters only when the sizes differ.
    const bool same = sr.right - sr.left == dr.right - dr.left && sr.bottom - sr.top == dr.bottom - dr.top;
    gl.BlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                       GL_COLOR_BUFFER_BIT, filter == D3DTEXF_LINEAR && !same ? GL_LINEAR : GL_NEAREST);
    Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
    Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
    RestoreAfterRawOp();
    return gl.GetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
  }

  HRESULT ClearNative(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z,
                      DWORD stencil) override {
    // Draws gathered before the clear must reach the targets first, or they would appear on top of
    // it.
    Flush();
    const RECT area = ClearArea();
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
    if (flags & D3DCLEAR_ZBUFFER) mask |= GL_DEPTH_BUFFER_BIT;
    if ((flags & D3DCLEAR_STENCIL) && HasStencil(depthStencil_->desc.Format)) mask |= GL_STENCIL_BUFFER_BIT;
    if ((mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) && depthStencil_) {
      auto it = unstored_.find(depthStencil_->native.renderbuffer);
      if (it != unstored_.end()) {
        // The clear can be remembered in place of being done only if it covers the whole depth
        // surface: no rectangle list, and an area reaching all four edges. Anything smaller needs
        // real storage, because the rest of the surface keeps other values.
        if (count == 0 && area.left <= 0 && area.top <= 0 &&
            area.right >= static_cast<LONG>(depthStencil_->desc.Width) &&
            area.bottom >= static_cast<LONG>(depthStencil_->desc.Height)) {
          // A whole clear of storage not made yet: the values it starts from.
          if (mask & GL_DEPTH_BUFFER_BIT) it->second.clearDepth = true, it->second.depth = z;
          if (mask & GL_STENCIL_BUFFER_BIT) it->second.clearStencil = true, it->second.stencil = stencil & 0xFF;
          // The remembered parts leave the mask. If colour was not asked for, nothing is left and
          // the function returns without touching GL.
          mask &= ~static_cast<GLbitfield>(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
          if (mask == 0) return D3D_OK;
        } else {
          StoreDepth(*depthStencil_);
        }
      }
    }
    ApplyTargets(false);
    float c[4];
    ColourFloats(colour, c);
    PrepareRawOp();
    gl.ClearColor(c[0], c[1], c[2], c[3]);
    gl.ClearDepth(z);
    gl.ClearStencil(static_cast<GLint>(stencil & 0xFF));
    gl.Enable(GL_SCISSOR_TEST);
    // An empty list means one pass over the whole area. The rects pointer is not read in that
    // case, so it may be null.
    const DWORD n = count ? count : 1;
    bool wholeBackBuffer = false;
    for (DWORD i = 0; i < n; ++i) {
      RECT r = area;
      if (count) {
        // Each rectangle is cut down to the area. For an area of 0..640 and a rectangle of
        // 600..700, columns 600..640 are cleared; one wholly outside comes out empty and is
        // skipped.
        r.left = std::max(r.left, rects[i].left);
        r.top = std::max(r.top, rects[i].top);
        r.right = std::min(r.right, rects[i].right);
        r.bottom = std::min(r.bottom, rects[i].bottom);
      }
      if (r.left >= r.right || r.top >= r.bottom) continue;
      gl.Scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
      gl.Clear(mask);
      if (backBuffer_ && r.left <= 0 && r.top <= 0 && r.right >= static_cast<LONG>(backBuffer_->desc.Width) &&
          r.bottom >= static_cast<LONG>(backBuffer_->desc.Height)) {
        // One rectangle covering the back buffer is enough. Others in the same call use the same
        // colour, so they cannot spoil the result.
        wholeBackBuffer = true;
      }
    }
    if ((mask & GL_COLOR_BUFFER_BIT) && BackBufferIsTarget()) {
      const D3DFORMAT f = backBuffer_->desc.Format;
      // Limited to the two formats with 8 bits a channel. In a narrower one the stored colour
      // would be rounded, and clearing the window with the unrounded value could differ from a
      // copy.
      backSolid_ = wholeBackBuffer && (f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8);
      // Ties the remembered colour to this very texture. If the back buffer is made anew the
      // serial differs, and PresentNative goes back to copying.
      backSolidSerial_ = backBuffer_->native.serial;
      std::copy(c, c + 4, backSolidColour_);
    }
    RestoreAfterRawOp();
    return D3D_OK;
  }

  // Draws gathered into a batch are not held past the scene.
  void EndSceneNative() override {
    // Returns before making the context current, so a scene with nothing pending costs no context
    // switch.
    if (batchVertices_ == 0) return;
    MakeCurrent();
    Flush();
  }

  HRESULT PresentNative() override {
    // The waiting batch must be in the back buffer before it is copied to the window.
    Flush();
    int w = 0, h = 0;
    if (ctx_->DrawableSize(&w, &h) && w > 0 && h > 0 && backBuffer_) {
      // Framebuffer 0 is the window. RestoreAfterRawOp later marks the targets dirty, so the next
      // draw binds the device's own framebuffer with its attachments.
      gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      gl.DrawBuffer(GL_BACK);
      PrepareRawOp();
      // A window of another shape shows the picture at the largest size
      // that keeps its shape, centred between black bars. (GL rows count
      // from the bottom.)
      const GLint bw = static_cast<GLint>(backBuffer_->desc.Width), bh = static_cast<GLint>(backBuffer_->desc.Height);
      const ShownPicture shown = ShownPictureRect(bw, bh, w, h);
      // Turns a distance from the top into one from the bottom. A 1280 x 720 picture in a 1920 x
      // 1200 window is shown as 1920 x 1080 at y 60, so bottom is 1200 - 60 - 1080 = 60.
      const GLint left = shown.x, bottom = h - shown.y - shown.height;
      const bool bars = shown.width != w || shown.height != h;
      if (bars) {
        // The whole window is cleared to black first and the picture put over the middle, which
        // leaves the bars. It is done on each Present, as the buffer after a swap holds no
        // dependable contents.
        gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
      }
      if (backSolid_ && backSolidSerial_ == backBuffer_->native.serial) {
        // One colour, and the same as a copy would give: no copy, so on a
        // software rasteriser a frame of only a clear needs no shader built.
        if (bars) {
          gl.Enable(GL_SCISSOR_TEST);
          gl.Scissor(left, bottom, shown.width, shown.height);
        }
        gl.ClearColor(backSolidColour_[0], backSolidColour_[1], backSolidColour_[2], backSolidColour_[3]);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        if (bars) gl.Disable(GL_SCISSOR_TEST);
      } else {
        const bool same_size = bw == shown.width && bh == shown.height;
        // Drawing the quad is tried first; the blit is the way out when its program could not be
        // built.
        if (!DrawBackBufferToWindow(left, bottom, shown.width, shown.height, same_size)) {
          gl.BindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
          Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, *backBuffer_);
          gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
          // Row 0 of the back buffer is the top of the picture.
          gl.BlitFramebuffer(0, 0, bw, bh, left, bottom + shown.height, left + shown.width, bottom,
                             GL_COLOR_BUFFER_BIT, same_size ? GL_NEAREST : GL_LINEAR);
          Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
        }
      }
      // Read before SwapBuffers, because the contents of the window's back buffer are undefined
      // after it.
      CapturePresented(w, h);
      RestoreAfterRawOp();
      ctx_->SwapBuffers();
    } else {
      // Without a visible window nothing is swapped, so the queued commands are sent to the driver
      // explicitly.
      gl.Flush();
    }
    // Once a frame, after the pending batch was drawn and the picture copied, nothing recorded by
    // the device needs the queued names any more.
    FlushDeletes();
    return D3D_OK;
  }

  HRESULT ResetNative(const D3DPRESENT_PARAMETERS& p) override {
    Flush();
    // Full screen takes a mode of the display in the back buffer's size,
    // as an exclusive device would; without one the reset fails (the
    // picture is not stretched to another shape).
    std::vector<D3DDISPLAYMODE> modes;
    // The check is skipped for a windowed device, and also when the list of modes cannot be had;
    // in the latter case the change to full screen is simply tried.
    if (!p.Windowed && DisplayModes(&modes) &&
        std::none_of(modes.begin(), modes.end(), [&p](const D3DDISPLAYMODE& m) {
          return m.Width == p.BackBufferWidth && m.Height == p.BackBufferHeight;
        })) {
      return D3DERR_NOTAVAILABLE;
    }
    ctx_->SetFullscreen(!p.Windowed, static_cast<int>(p.BackBufferWidth), static_cast<int>(p.BackBufferHeight));
    ctx_->SetSwapInterval(p.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    // Keeps pointer positions in step with the new back-buffer size, as CreateGlDevice does for
    // the first one.
    SetClientBackBufferSize(static_cast<int>(p.BackBufferWidth), static_cast<int>(p.BackBufferHeight));
    return D3D_OK;
  }

  void CursorChanged() override {
    ctx_->SetCursor(cursorPixels_.empty() ? nullptr : cursorPixels_.data(), static_cast<int>(cursorWidth_),
                    static_cast<int>(cursorHeight_), static_cast<int>(cursorHotX_), static_cast<int>(cursorHotY_),
                    cursorShown_);
  }

  HRESULT DrawNative(const DrawCall& call) override;

 private:
  void SetUpGl();
  void ClearGlErrors() {
    // GL can hold several error flags at once and returns one per call, so it is asked until none
    // is left.
    while (gl.GetError() != GL_NO_ERROR) {
    }
  }
  void AllocateTexture(GLenum target, GLuint name, const GlFormat& f, UINT w, UINT h, UINT levels, bool autogen);
  void BindScratch(GLenum target, GLuint name) {
    // Unit 15 is kept for uploads so the stage bindings stay as they are.
    gl.ActiveTexture(GL_TEXTURE0 + kScratchUnit);
    gl.BindTexture(target, name);
  }
  void Attach(GLenum fbo, GLenum point, const Surface* s);
  void Attach(GLenum fbo, GLenum point, const Surface& s) { Attach(fbo, point, &s); }
  void BindForRead(Surface& s) {
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, s);
    gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
  }
  void ForgetAttachment(const Native& n) {
    for (auto& a : attached_) {
      // The test for a name other than 0 keeps an object that never had a GL name from matching
      // empty slots.
      if (a.texture == n.texture && a.renderbuffer == n.renderbuffer && (n.texture || n.renderbuffer)) a = {};
    }
  }
  bool BackBufferIsTarget() const {
    if (!backBuffer_) return false;
    // Looks at all target slots, as the back buffer may be bound at a slot other than 0.
    for (const Surface* t : renderTargets_) {
      if (t == backBuffer_) return true;
    }
    return false;
  }
  void Written(const Surface& s) {
    if (&s == backBuffer_) backSolid_ = false;
  }
  // For tests: what the window holds before the swap.
  void CapturePresented(int w, int h) {
    if (!PresentCaptureOn()) return;
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.ReadBuffer(GL_BACK);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
    std::vector<std::uint32_t> top(rows.size());
    // GL returns rows from the bottom up. Row y goes to row h - 1 - y, so with 720 rows the first
    // one read becomes row 719.
    for (int y = 0; y < h; ++y) {
      std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(y) * w, w,
                  top.begin() + static_cast<std::ptrdiff_t>(h - 1 - y) * w);
    }
    StorePresentedPixels(std::move(top), w, h);
  }
  // The back buffer into the window's rectangle (GL window coordinates),
  // turned upright, as one quad drawn with a small program of its own. (A
  // flipping framebuffer blit costs the software rasteriser shaders of its
  // own that its shader cache does not keep: about a quarter of the
  // start-up.) The GL state it changes is put back as it was. False when
  // the program cannot be made.
  bool DrawBackBufferToWindow(int x, int y, int w, int h, bool same_size);
  // Clears and blits must not be limited by the draw state.
  void PrepareRawOp() {
    // Call after Flush: a batch still waiting would otherwise be drawn with these settings and not
    // its own. Each use is paired with RestoreAfterRawOp.
    gl.Disable(GL_SCISSOR_TEST);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.DepthMask(GL_TRUE);
    gl.StencilMask(0xFF);
  }
  void RestoreAfterRawOp() {
    // Nothing is put back in GL here. The states that PrepareRawOp or a clear changed are marked
    // dirty, and the next draw sets them from the device's values. The dirty flags also stop the
    // next draw from joining an older batch.
    dirtyRender_.set(D3DRS_SCISSORTESTENABLE);
    dirtyRender_.set(D3DRS_COLORWRITEENABLE);
    dirtyRender_.set(D3DRS_ZWRITEENABLE);
    dirtyRender_.set(D3DRS_STENCILWRITEMASK);
    dirtyScissor_ = true;
    dirtyTargets_ = true;
  }
  void FlushDeletes() {
    // The waiting batch must have been drawn before this, since it may use the names. Both callers
    // see to that: PresentNative flushes, and the destructor is giving up the batch.
    if (!deadTextures_.empty()) gl.DeleteTextures(static_cast<GLsizei>(deadTextures_.size()), deadTextures_.data());
    if (!deadRenderbuffers_.empty()) {
      gl.DeleteRenderbuffers(static_cast<GLsizei>(deadRenderbuffers_.size()), deadRenderbuffers_.data());
    }
    if (!deadBuffers_.empty()) gl.DeleteBuffers(static_cast<GLsizei>(deadBuffers_.size()), deadBuffers_.data());
    for (GLuint p : deadPrograms_) gl.DeleteProgram(p);
    deadPrograms_.clear();
    deadTextures_.clear();
    deadRenderbuffers_.clear();
    deadBuffers_.clear();
  }

  // Pre-transformed quads and triangle lists drawn from memory one after
  // another with nothing changed in between are gathered and drawn at once,
  // as indexed triangles (a quad's four corners are stored once).
  bool NothingChangedSinceBatchStart() const {
    // Any dirty flag means the next draw would set GL state that differs from the batch's. Texture
    // and sampler changes count just for the stages the batch samples: a change on stage 3 does
    // not end a batch that uses stage 0 alone.
    return !dirtyTargets_ && dirtyRender_.none() && !dirtyViewport_ && !dirtyScissor_ && !dirtyTransform_ &&
           !dirtyLights_ && !dirtyMaterial_ && !dirtyClip_ && keySerial_ == stateSerial_ &&
           !((dirtyTexture_ | dirtySampler_) & batchStages_);
  }
  void AppendBatch(const DrawCall& c, bool quadStrip) {
    const auto* v = static_cast<const std::uint8_t*>(c.vertices);
    const std::size_t stride = c.stride;
    // A quad adds four vertices and six indices, a triangle list as many of each as it has
    // vertices.
    const std::size_t count = quadStrip ? 4 : c.vertexCount;
    // 16-bit indices: a full batch is drawn first (the state it was made
    // with still holds).
    if (batchVertices_ + count > kBatchMaxVertices) Flush();
    // Taken after the possible Flush, which sets the vertex count back to 0; read earlier, the
    // indices would point past the new batch.
    const auto base = static_cast<std::uint16_t>(batchVertices_);
    batch_.insert(batch_.end(), v, v + count * stride);
    if (quadStrip) {
      // Strip (0 1 2 3) as the triangles (0 1 2) (2 1 3), keeping the winding.
      static constexpr std::uint16_t kOrder[6] = {0, 1, 2, 2, 1, 3};
      // For a second quad after one of four vertices base is 4, and the indices are 4 5 6 and 6 5
      // 7.
      for (std::uint16_t k : kOrder) batchIndices_.push_back(static_cast<std::uint16_t>(base + k));
    } else {
      for (std::size_t i = 0; i < count; ++i) batchIndices_.push_back(static_cast<std::uint16_t>(base + i));
    }
    batchVertices_ += count;
  }
  // Draws the gathered triangles with the GL state set when the batch began. Code that is about to
  // change program, targets, bindings in use or masks has to call this first. With an empty batch
  // it does nothing, so it may be called freely.
  void Flush() {
    if (batchVertices_ == 0) return;
    // The write is aligned to the stride, so the offset is a whole number of vertices and can be
    // passed as the base vertex. The indices can then count from 0 within the batch and the
    // attribute pointers need not move.
    const std::size_t at = RingWrite(ringVbo_, ringVboPos_, ringVboSize_, kRingVertexBytes, GL_ARRAY_BUFFER,
                                     batch_.data(), batch_.size(), batchStride_);
    const std::size_t iat = RingWrite(ringIbo_, ringIboPos_, ringIboSize_, kRingIndexBytes, GL_ELEMENT_ARRAY_BUFFER,
                                      batchIndices_.data(), batchIndices_.size() * 2, 2);
    boundIbo_ = ringIbo_;
    gl.DrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(batchIndices_.size()), GL_UNSIGNED_SHORT,
                              reinterpret_cast<const void*>(iat), static_cast<GLint>(at / batchStride_));
    batch_.clear();
    batchIndices_.clear();
    batchVertices_ = 0;
  }
  // Binds the draw framebuffer with the device's targets; for a draw that
  // tests depth or stencil, the depth surface gets its storage first.
  void ApplyTargets(bool draw = true);
  bool IsStored(const Surface& s) const { return !s.info->depth || !unstored_.count(s.native.renderbuffer); }
  // Makes the storage of a depth surface made without it, with the values
  // of the whole clears it had meanwhile.
  void StoreDepth(const Surface& s);
  void ApplyRenderStates();
  void ApplySamplers(std::uint32_t stages);
  Program* ProgramFor(const FfpKey& key);
  FfpKey BuildKey();
  void UploadUniforms(Program& p);
  void UploadEffectUniforms(EffectProgram& e);
  void SetAttributes(GLuint buffer, std::size_t base, UINT stride, const VertexLayout& layout);
  void SyncBuffer(Buffer& b, GLenum target);
  std::size_t RingWrite(GLuint buffer, std::size_t& pos, std::size_t& capacity, std::size_t limit, GLenum target,
                        const void* data, std::size_t bytes, std::size_t align);

  // Fixed-function and effect samplers read from the stage units below kMaxTextureStages; this one
  // is for uploads and the window copy.
  static constexpr GLuint kScratchUnit = 15;
  static constexpr std::size_t kRingVertexBytes = 8u << 20;
  static constexpr std::size_t kRingIndexBytes = 2u << 20;
  // The rings start small and double when they wrap, up to the sizes
  // above: a large store made at set-up costs start-up its first touch.
  static constexpr std::size_t kRingVertexStart = 256u << 10;
  static constexpr std::size_t kRingIndexStart = 64u << 10;

  std::unique_ptr<GlContext> ctx_;
  GLuint drawFbo_ = 0, readFbo_ = 0, blitFbo_ = 0, vao_ = 0;
  // The window copy's program, its empty vertex array and its two samplers
  // (nearest for the same size, linear when scaled); presentFailed_ after a
  // failed build, so that the blit is used from then on.
  GLuint presentProgram_ = 0, presentVao_ = 0, presentSamplers_[2] = {};
  bool presentFailed_ = false;
  // Depth surfaces without storage yet (by renderbuffer name).
  struct UnstoredDepth {
    // What StoreDepth needs to create the storage later: the GL format, whether it has stencil,
    // and the values of whole clears made in the meantime. A clear flag left false means that part
    // starts with undefined contents, as fresh storage does.
    GLenum internal = 0;
    bool stencilBits = false;
    bool clearDepth = false, clearStencil = false;
    float depth = 1.0f;
    GLint stencil = 0;
  };
  std::unordered_map<GLuint, UnstoredDepth> unstored_;
  GLuint samplers_[kMaxSamplers] = {};
  GLuint ringVbo_ = 0, ringIbo_ = 0;
  std::size_t ringVboPos_ = 0, ringIboPos_ = 0;
  std::size_t ringVboSize_ = kRingVertexStart, ringIboSize_ = kRingIndexStart;
  // Names waiting to be deleted by FlushDeletes. The DestroyNative functions fill these lists.
  std::vector<GLuint> deadTextures_, deadRenderbuffers_, deadBuffers_, deadPrograms_;
  GLuint effectInUse_ = 0;  // the effect program made current last (0: the fixed-function one)
  std::unordered_map<FfpKey, Program, FfpKeyHash> programs_;
  // Points into programs_. Elements of an unordered_map stay where they are when it grows, so the
  // pointer holds. Null means another program may be current, which makes DrawNative select one
  // again.
  Program* program_ = nullptr;
  // The stateSerial_ that key_ was built from. While the two are equal the key is still right and
  // DrawNative skips building it.
  std::uint64_t keySerial_ = ~0ull;
  FfpKey key_{};
  // What the draw framebuffer has attached: colour 0..3, depth.
  Native attached_[5];
  // The texture last bound on each stage unit, so that setting the same texture again costs no GL
  // call.
  GLuint boundTexture_[kMaxSamplers] = {};
  // Attribute set-up in force.
  GLuint attribBuffer_ = ~0u;
  std::size_t attribBase_ = 0;
  UINT attribStride_ = 0;
  const VertexLayout* attribLayout_ = nullptr;
  // A layout can be changed in place at the same address, so comparing the pointer is not enough.
  // The contents are compared with this copy as well.
  VertexLayout attribLayoutCopy_;
  GLuint boundIbo_ = ~0u;
  std::vector<std::uint8_t> batch_;
  std::vector<std::uint16_t> batchIndices_;
  // Indices are 16 bits, so a batch ends at vertex 65535. Full of quads it has 16384 x 6 indices,
  // or 196608 bytes, well inside the index ring.
  static constexpr std::size_t kBatchMaxVertices = 0x10000;
  std::size_t batchVertices_ = 0;
  UINT batchStride_ = 0;
  // A bit for each stage the batch samples, as found when the batch began.
  std::uint32_t batchStages_ = 0;
  // The back buffer holds only this clear colour (set by a clear of all of
  // it, dropped by anything else that writes it).
  bool backSolid_ = false;
  std::uint64_t backSolidSerial_ = 0;
  float backSolidColour_[4] = {};
  // Serials of the uniform groups.
  // The material group holds the material and the ambient colour; the
  // lights group the lights in view space (so it follows the view too).
  std::uint64_t serialTransforms_ = 1, serialViewport_ = 1, serialFragment_ = 1, serialMaterial_ = 1,
                serialLights_ = 1, serialClip_ = 1;
};

void GlDevice::SetUpGl() {
  ctx_->MakeCurrent();
  gl.GenFramebuffers(1, &drawFbo_);
  gl.GenFramebuffers(1, &readFbo_);
  gl.GenFramebuffers(1, &blitFbo_);
  gl.GenVertexArrays(1, &vao_);
  // Core contexts refuse to draw without a vertex array. This one stays bound for the device's
  // life; DrawBackBufferToWindow swaps in its own and puts it back.
  gl.BindVertexArray(vao_);
  gl.GenBuffers(1, &ringVbo_);
  gl.BindBuffer(GL_ARRAY_BUFFER, ringVbo_);
  gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(ringVboSize_), nullptr, GL_STREAM_DRAW);
  gl.GenBuffers(1, &ringIbo_);
  gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ringIbo_);
  gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(ringIboSize_), nullptr, GL_STREAM_DRAW);
  boundIbo_ = ringIbo_;
  gl.GenSamplers(kMaxSamplers, samplers_);
  // Sampler objects override the parameters stored in a texture, so sampler state belongs to the
  // stage, as in Direct3D, and one texture can be sampled differently on two stages.
  for (GLuint i = 0; i < kMaxSamplers; ++i) gl.BindSampler(i, samplers_[i]);
  // Values of inputs a vertex does not have: white diffuse, black specular.
  gl.VertexAttrib4f(kAttrNormal, 0.0f, 0.0f, 0.0f, 0.0f);
  gl.VertexAttrib4f(kAttrDiffuse, 1.0f, 1.0f, 1.0f, 1.0f);
  gl.VertexAttrib4f(kAttrSpecular, 0.0f, 0.0f, 0.0f, 0.0f);
  for (int i = 0; i < 4; ++i) gl.VertexAttrib4f(kAttrTex0 + i, 0.0f, 0.0f, 0.0f, 1.0f);
  gl.Enable(GL_CULL_FACE);
  gl.FrontFace(GL_CCW);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
}

bool GlDevice::DrawBackBufferToWindow(int x, int y, int w, int h, bool same_size) {
  // After one failed build every later Present takes the blit at once and does not compile again.
  if (presentFailed_) return false;
  if (!presentProgram_) {
    // Four vertices from their numbers: a strip over the viewport, whose
    // top row samples the back buffer's row 0.
    static const char* kVertex = R"(#version 330 core
out vec2 uv;
void main() {
  vec2 p = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  uv = vec2(p.x, 1.0 - p.y);
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";
    static const char* kFragment = R"(#version 330 core
in vec2 uv;
uniform sampler2D image;
out vec4 colour;
void main() { colour = texture(image, uv); }
)";
    auto compile = [](GLenum type, const char* text) -> GLuint {
      std::string log;
      const GLuint sh = CompileShader(type, text, &log);
      if (!sh) Report("window copy shader: " + log);
      return sh;
    };
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertex);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragment);
    GLuint id = 0;
    if (vs && fs) {
      id = gl.CreateProgram();
      gl.AttachShader(id, vs);
      gl.AttachShader(id, fs);
      gl.BindFragDataLocation(id, 0, "colour");
      gl.LinkProgram(id);
      GLint ok = 0;
      gl.GetProgramiv(id, GL_LINK_STATUS, &ok);
      if (!ok) {
        Report("window copy program: not linked");
        gl.DeleteProgram(id);
        id = 0;
      }
    }
    // A linked program keeps its code, so the shader objects can go. One that did not compile was
    // already deleted in CompileShader and is 0 here.
    if (vs) gl.DeleteShader(vs);
    if (fs) gl.DeleteShader(fs);
    if (!id) {
      presentFailed_ = true;
      return false;
    }
    GLint was_program = 0;
    gl.GetIntegerv(GL_CURRENT_PROGRAM, &was_program);
    // A uniform is set on the current program, so this one is made current for a moment and the
    // earlier one put back. The device's record of its current program stays true.
    gl.UseProgram(id);
    gl.Uniform1i(gl.GetUniformLocation(id, "image"), static_cast<GLint>(kScratchUnit));
    gl.UseProgram(static_cast<GLuint>(was_program));
    presentProgram_ = id;
    gl.GenVertexArrays(1, &presentVao_);
    gl.GenSamplers(2, presentSamplers_);
    for (int i = 0; i < 2; ++i) {
      const GLint filter = i == 0 ? GL_NEAREST : GL_LINEAR;
      gl.SamplerParameteri(presentSamplers_[i], GL_TEXTURE_MIN_FILTER, filter);
      gl.SamplerParameteri(presentSamplers_[i], GL_TEXTURE_MAG_FILTER, filter);
      gl.SamplerParameteri(presentSamplers_[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      gl.SamplerParameteri(presentSamplers_[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
  }
  // What the draw changes, to be put back.
  GLint program = 0, vao = 0, active = 0, texture = 0, sampler = 0, viewport[4] = {}, polygon[2] = {};
  gl.GetIntegerv(GL_CURRENT_PROGRAM, &program);
  gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
  gl.GetIntegerv(GL_ACTIVE_TEXTURE, &active);
  gl.GetIntegerv(GL_VIEWPORT, viewport);
  gl.GetIntegerv(GL_POLYGON_MODE, polygon);
  gl.ActiveTexture(GL_TEXTURE0 + kScratchUnit);
  gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  gl.GetIntegerv(GL_SAMPLER_BINDING, &sampler);
  const GLenum caps[] = {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE};
  GLboolean enabled[4] = {};
  for (int i = 0; i < 4; ++i) {
    enabled[i] = gl.IsEnabled(caps[i]);
    // Blending, depth, stencil or culling left on by the last draw could drop or tint parts of the
    // picture. The scissor test and colour mask were already dealt with by PrepareRawOp.
    if (enabled[i]) gl.Disable(caps[i]);
  }
  gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  gl.Viewport(x, y, w, h);
  gl.BindTexture(GL_TEXTURE_2D, backBuffer_->NativeObject().texture);
  // At equal size nearest filtering copies pixel for pixel; a scaled picture is smoothed.
  gl.BindSampler(kScratchUnit, presentSamplers_[same_size ? 0 : 1]);
  gl.UseProgram(presentProgram_);
  // The program makes its corners from gl_VertexID and has no inputs, so an empty vertex array
  // serves and the device's attribute set-up is left alone.
  gl.BindVertexArray(presentVao_);
  gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl.BindVertexArray(static_cast<GLuint>(vao));
  gl.UseProgram(static_cast<GLuint>(program));
  // Must come before the active unit is changed back for the texture below it, which is bound on
  // the scratch unit.
  gl.BindSampler(kScratchUnit, static_cast<GLuint>(sampler));
  gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  gl.ActiveTexture(static_cast<GLenum>(active));
  gl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  gl.PolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygon[0]));
  for (int i = 0; i < 4; ++i) {
    if (enabled[i]) gl.Enable(caps[i]);
  }
  return true;
}

void GlDevice::AllocateTexture(GLenum target, GLuint name, const GlFormat& f, UINT w, UINT h, UINT levels,
                               bool autogen) {
  BindScratch(target, name);
  UINT total = levels;
  if (autogen) {
    total = 1;
    // Counts halvings down to 1 x 1. A 256 x 64 texture takes eight, the short side staying at 1
    // once it gets there, so it has nine levels.
    for (UINT a = w, b = h; a > 1 || b > 1; a = std::max(1u, a / 2), b = std::max(1u, b / 2)) ++total;
  }
  const GLenum fmt = f.format ? f.format : GL_RGBA;
  const GLenum type = f.type ? f.type : GL_UNSIGNED_BYTE;
  for (UINT l = 0; l < total; ++l) {
    // The shift reaches 0 on the shorter side of a long texture: 64 >> 7 is 0, and the level is
    // made 1 high.
    const GLsizei lw = static_cast<GLsizei>(std::max(1u, w >> l)), lh = static_cast<GLsizei>(std::max(1u, h >> l));
    if (target == GL_TEXTURE_CUBE_MAP) {
      for (GLenum face = 0; face < 6; ++face) {
        gl.TexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, static_cast<GLint>(l), static_cast<GLint>(f.internal), lw,
                      lh, 0, fmt, type, nullptr);
      }
    } else {
      gl.TexImage2D(target, static_cast<GLint>(l), static_cast<GLint>(f.internal), lw, lh, 0, fmt, type, nullptr);
    }
  }
  gl.TexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
  // GL's default highest level is 1000. Without this limit a texture with a shorter chain would
  // count as incomplete when sampled with mipmaps, and read as black.
  gl.TexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(total - 1));
  gl.TexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
}

void GlDevice::Attach(GLenum fbo, GLenum point, const Surface* s) {
  if (!s) {
    if (point == GL_DEPTH_STENCIL_ATTACHMENT || point == GL_DEPTH_ATTACHMENT) {
      // Depth is detached through the combined point, which clears the depth and the stencil
      // attachment together.
      gl.FramebufferRenderbuffer(fbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    } else {
      gl.FramebufferTexture2D(fbo, point, GL_TEXTURE_2D, 0, 0);
    }
    return;
  }
  const Native& n = s->NativeObject();
  if (s->info->depth) {
    if (!IsStored(*s)) {
      StoreDepth(*s);
      // StoreDepth may have bound blitFbo_ for its clear, so the framebuffer meant for this
      // attachment is bound again. Without it the renderbuffer would go to the wrong one.
      gl.BindFramebuffer(fbo, fbo == GL_READ_FRAMEBUFFER ? readFbo_ : fbo == GL_FRAMEBUFFER ? drawFbo_ : blitFbo_);
    }
    // Both points are emptied first. Going from a depth and stencil surface to one with depth
    // alone would otherwise leave the old stencil attached.
    gl.FramebufferRenderbuffer(fbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    gl.FramebufferRenderbuffer(fbo, HasStencil(s->desc.Format) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                               GL_RENDERBUFFER, n.renderbuffer);
    return;
  }
  const GLenum image = s->container && s->container->cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + s->face : GL_TEXTURE_2D;
  gl.FramebufferTexture2D(fbo, point, image, n.texture, static_cast<GLint>(s->level));
}

void GlDevice::StoreDepth(const Surface& s) {
  auto it = unstored_.find(s.native.renderbuffer);
  if (it == unstored_.end()) return;
  // Copied before the erase, which destroys the entry the iterator points at. With the entry gone
  // IsStored reports the surface as stored.
  const UnstoredDepth u = it->second;
  unstored_.erase(it);
  gl.BindRenderbuffer(GL_RENDERBUFFER, s.native.renderbuffer);
  gl.RenderbufferStorage(GL_RENDERBUFFER, u.internal, static_cast<GLsizei>(s.desc.Width),
                         static_cast<GLsizei>(s.desc.Height));
  // Only parts that had a whole clear are cleared now.
  const GLbitfield mask = (u.clearDepth ? GL_DEPTH_BUFFER_BIT : 0u) | (u.clearStencil ? GL_STENCIL_BUFFER_BIT : 0u);
  if (mask) {
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, blitFbo_);
    // The same choice of point as in Attach, made from the flag recorded at creation.
    const GLenum point = u.stencilBits ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, point, GL_RENDERBUFFER, s.native.renderbuffer);
    PrepareRawOp();
    gl.ClearDepth(u.depth);
    gl.ClearStencil(u.stencil);
    gl.Clear(mask);
    gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, point, GL_RENDERBUFFER, 0);
    RestoreAfterRawOp();
  }
  // The framebuffer binding may have changed, and the depth surface can now be attached, so the
  // next ApplyTargets has to go through its full path.
  dirtyTargets_ = true;
}

void GlDevice::ApplyTargets(bool draw) {
  if (draw && depthStencil_ && !IsStored(*depthStencil_) &&
      (rs_[D3DRS_ZENABLE] != D3DZB_FALSE || (rs_[D3DRS_STENCILENABLE] && HasStencil(depthStencil_->desc.Format)))) {
    StoreDepth(*depthStencil_);
  }
  // Bound even when the targets are unchanged, because reads and blits leave another framebuffer
  // bound.
  gl.BindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
  if (!dirtyTargets_) return;
  dirtyTargets_ = false;
  GLenum buffers[kMaxRenderTargets];
  GLsizei count = 0;
  for (int i = 0; i < kMaxRenderTargets; ++i) {
    Surface* s = renderTargets_[i];
    Native want = s ? s->NativeObject() : Native{};
    const Native& have = attached_[i];
    // A surface that is level 0 of nothing else is known by its texture name and serial. A level
    // or cube face of a texture shares both with its neighbours, so for those the attachment is
    // set again each time.
    if (want.texture != have.texture || want.serial != have.serial || (s && s->level != 0) || (s && s->container)) {
      Attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, s);
      attached_[i] = want;
    }
    buffers[i] = s ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    // The count ends at the last slot in use, with gaps filled by GL_NONE. Targets 0 and 2 give
    // three entries: attachment 0, none, attachment 2.
    if (s) count = i + 1;
  }
  const Native wantDepth = depthStencil_ && IsStored(*depthStencil_) ? depthStencil_->native : Native{};
  if (wantDepth.renderbuffer != attached_[4].renderbuffer || wantDepth.serial != attached_[4].serial ||
      !wantDepth.renderbuffer) {
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (depthStencil_) Attach(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depthStencil_);
    attached_[4] = wantDepth;
  }
  gl.DrawBuffers(count, buffers);
  // The depth test needs a depth buffer; stencil operations need stencil.
  dirtyRender_.set(D3DRS_ZENABLE);
  dirtyRender_.set(D3DRS_STENCILENABLE);
  dirtyViewport_ = true;
}

void GlDevice::ApplyRenderStates() {
  // The groups down to the clip planes have flags of their own and are handled before the early
  // return, which looks at the render states alone. Raising a serial uploads nothing; each program
  // compares it in UploadUniforms when next used, so a change reaches programs that are not
  // current now.
  if (dirtyViewport_) {
    dirtyViewport_ = false;
    gl.Viewport(static_cast<GLint>(viewport_.X), static_cast<GLint>(viewport_.Y),
                static_cast<GLsizei>(viewport_.Width), static_cast<GLsizei>(viewport_.Height));
    gl.DepthRange(viewport_.MinZ, viewport_.MaxZ);
    ++serialViewport_;
  }
  if (dirtyScissor_) {
    dirtyScissor_ = false;
    // An inverted rectangle would give a negative size, which GL rejects as an error and ignores,
    // leaving the old scissor. A size of 0 draws nothing instead.
    gl.Scissor(scissor_.left, scissor_.top, std::max<LONG>(0, scissor_.right - scissor_.left),
               std::max<LONG>(0, scissor_.bottom - scissor_.top));
  }
  if (dirtyTransform_) {
    // Lights are uploaded in view space, so this transform bit makes them out of date as well.
    if (dirtyTransform_ & 2u) ++serialLights_;
    dirtyTransform_ = 0;
    ++serialTransforms_;
  }
  if (dirtyMaterial_) {
    dirtyMaterial_ = false;
    ++serialMaterial_;
  }
  if (dirtyLights_) {
    dirtyLights_ = false;
    ++serialLights_;
  }
  if (dirtyClip_) {
    dirtyClip_ = false;
    ++serialClip_;
  }
  if (dirtyRender_.none()) return;
  const auto& d = dirtyRender_;
  const bool depth = depthStencil_ != nullptr;
  if (d[D3DRS_ZENABLE]) {
    // The test goes on only with a depth surface bound, whatever the render state says.
    if (rs_[D3DRS_ZENABLE] != D3DZB_FALSE && depth) {
      gl.Enable(GL_DEPTH_TEST);
    } else {
      gl.Disable(GL_DEPTH_TEST);
    }
  }
  if (d[D3DRS_ZFUNC]) gl.DepthFunc(CompareFunc(rs_[D3DRS_ZFUNC]));
  if (d[D3DRS_ZWRITEENABLE]) gl.DepthMask(rs_[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
  if (d[D3DRS_FILLMODE]) {
    const DWORD m = rs_[D3DRS_FILLMODE];
    gl.PolygonMode(GL_FRONT_AND_BACK, m == D3DFILL_POINT ? GL_POINT : m == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
  }
  if (d[D3DRS_CULLMODE]) {
    // Surfaces are drawn with rows from the top, which keeps Direct3D's
    // clockwise triangles counter-clockwise in GL's terms.
    switch (rs_[D3DRS_CULLMODE]) {
      case D3DCULL_NONE: gl.Disable(GL_CULL_FACE); break;
      case D3DCULL_CW:
        gl.Enable(GL_CULL_FACE);
        gl.CullFace(GL_FRONT);
        break;
      default:
        gl.Enable(GL_CULL_FACE);
        gl.CullFace(GL_BACK);
        break;
    }
  }
  if (d[D3DRS_ALPHABLENDENABLE]) {
    if (rs_[D3DRS_ALPHABLENDENABLE]) {
      gl.Enable(GL_BLEND);
    } else {
      gl.Disable(GL_BLEND);
    }
  }
  if (d[D3DRS_SRCBLEND] || d[D3DRS_DESTBLEND] || d[D3DRS_SRCBLENDALPHA] || d[D3DRS_DESTBLENDALPHA] ||
      d[D3DRS_SEPARATEALPHABLENDENABLE] || d[D3DRS_BLENDOP] || d[D3DRS_BLENDOPALPHA]) {
    const bool separate = rs_[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    DWORD src = rs_[D3DRS_SRCBLEND], dst = rs_[D3DRS_DESTBLEND];
    // These two source values set the pair by themselves, and whatever is in the destination state
    // is passed over.
    if (src == D3DBLEND_BOTHSRCALPHA) {
      src = D3DBLEND_SRCALPHA;
      dst = D3DBLEND_INVSRCALPHA;
    } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
      src = D3DBLEND_INVSRCALPHA;
      dst = D3DBLEND_SRCALPHA;
    }
    // With separate alpha off, alpha follows the colour factors after the replacement above, not
    // the raw states.
    const DWORD srcA = separate ? rs_[D3DRS_SRCBLENDALPHA] : src;
    const DWORD dstA = separate ? rs_[D3DRS_DESTBLENDALPHA] : dst;
    gl.BlendFuncSeparate(BlendFactor(src), BlendFactor(dst), BlendFactor(srcA), BlendFactor(dstA));
    gl.BlendEquationSeparate(BlendEquation(rs_[D3DRS_BLENDOP]),
                             BlendEquation(separate ? rs_[D3DRS_BLENDOPALPHA] : rs_[D3DRS_BLENDOP]));
  }
  if (d[D3DRS_BLENDFACTOR]) {
    float c[4];
    ColourFloats(rs_[D3DRS_BLENDFACTOR], c);
    gl.BlendColor(c[0], c[1], c[2], c[3]);
  }
  if (d[D3DRS_COLORWRITEENABLE] || d[D3DRS_COLORWRITEENABLE1] || d[D3DRS_COLORWRITEENABLE2] ||
      d[D3DRS_COLORWRITEENABLE3]) {
    static constexpr D3DRENDERSTATETYPE kMasks[4] = {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1,
                                                     D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3};
    for (GLuint i = 0; i < 4; ++i) {
      const DWORD m = rs_[kMasks[i]];
      // Bits 0 to 3 are red, green, blue and alpha: a mask of 7 writes colour and leaves alpha.
      // All four are set together because PrepareRawOp opens the masks of all targets at once,
      // while RestoreAfterRawOp marks just the first state.
      gl.ColorMaski(i, (m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
    }
  }
  if (d[D3DRS_SCISSORTESTENABLE]) {
    if (rs_[D3DRS_SCISSORTESTENABLE]) {
      gl.Enable(GL_SCISSOR_TEST);
    } else {
      gl.Disable(GL_SCISSOR_TEST);
    }
  }
  if (d[D3DRS_STENCILENABLE]) {
    if (rs_[D3DRS_STENCILENABLE] && depthStencil_ && HasStencil(depthStencil_->desc.Format)) {
      gl.Enable(GL_STENCIL_TEST);
    } else {
      gl.Disable(GL_STENCIL_TEST);
    }
  }
  if (d[D3DRS_STENCILFUNC] || d[D3DRS_STENCILREF] || d[D3DRS_STENCILMASK] || d[D3DRS_CCW_STENCILFUNC] ||
      d[D3DRS_TWOSIDEDSTENCILMODE] || d[D3DRS_STENCILFAIL] || d[D3DRS_STENCILZFAIL] || d[D3DRS_STENCILPASS] ||
      d[D3DRS_CCW_STENCILFAIL] || d[D3DRS_CCW_STENCILZFAIL] || d[D3DRS_CCW_STENCILPASS]) {
    const GLint ref = static_cast<GLint>(rs_[D3DRS_STENCILREF] & 0xFF);
    const GLuint mask = rs_[D3DRS_STENCILMASK];
    const bool two = rs_[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    // Direct3D's clockwise faces are GL's front faces here.
    gl.StencilFuncSeparate(GL_FRONT, CompareFunc(rs_[D3DRS_STENCILFUNC]), ref, mask);
    gl.StencilOpSeparate(GL_FRONT, StencilOp(rs_[D3DRS_STENCILFAIL]), StencilOp(rs_[D3DRS_STENCILZFAIL]),
                         StencilOp(rs_[D3DRS_STENCILPASS]));
    // Without two-sided mode the back faces take the same function and operations as the front,
    // since GL always keeps a set for each side.
    gl.StencilFuncSeparate(GL_BACK, CompareFunc(rs_[two ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC]), ref, mask);
    gl.StencilOpSeparate(GL_BACK, StencilOp(rs_[two ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL]),
                         StencilOp(rs_[two ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL]),
                         StencilOp(rs_[two ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS]));
  }
  if (d[D3DRS_STENCILWRITEMASK]) gl.StencilMask(rs_[D3DRS_STENCILWRITEMASK]);
  if (d[D3DRS_DEPTHBIAS] || d[D3DRS_SLOPESCALEDEPTHBIAS]) {
    const float bias = AsFloat(rs_[D3DRS_DEPTHBIAS]);
    const float slope = AsFloat(rs_[D3DRS_SLOPESCALEDEPTHBIAS]);
    if (bias != 0.0f || slope != 0.0f) {
      gl.Enable(GL_POLYGON_OFFSET_FILL);
      // Direct3D's bias is in depth units of 1; GL's unit is the smallest
      // resolvable step (2^-24 for 24-bit depth).
      gl.PolygonOffset(slope, bias * 16777216.0f);
    } else {
      gl.Disable(GL_POLYGON_OFFSET_FILL);
    }
  }
  if (d[D3DRS_TEXTUREFACTOR] || d[D3DRS_ALPHAREF] || d[D3DRS_FOGCOLOR] || d[D3DRS_FOGSTART] || d[D3DRS_FOGEND] ||
      d[D3DRS_FOGDENSITY]) {
    // These states reach the shader as uniforms and have no GL state of their own, so the group's
    // serial is raised.
    ++serialFragment_;
  }
  if (d[D3DRS_AMBIENT]) ++serialMaterial_;
  if (d[D3DRS_CLIPPLANEENABLE]) ++serialClip_;
  // Last, because d refers to this same bit set.
  dirtyRender_.reset();
}

void GlDevice::ApplySamplers(std::uint32_t stages) {
  for (DWORD s = 0; s < kMaxTextureStages; ++s) {
    // Stages not sampled by this draw are passed over and keep their dirty bits, so their changes
    // are applied when a draw first uses them.
    if (!(stages & (1u << s))) continue;
    if (dirtyTexture_ & (1u << s)) {
      TextureBase* t = textureImpl_[s];
      const GLuint name = t ? t->native.texture : 0;
      // Setting one texture and then the old one again before a draw ends here without a bind.
      if (boundTexture_[s] != name) {
        gl.ActiveTexture(GL_TEXTURE0 + s);
        gl.BindTexture(t && t->cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, name);
        boundTexture_[s] = name;
      }
      dirtyTexture_ &= ~(1u << s);
    }
    if (dirtySampler_ & (1u << s)) {
      const DWORD* st = samp_[s];
      const GLuint sm = samplers_[s];
      gl.SamplerParameteri(sm, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(st[D3DSAMP_ADDRESSU])));
      gl.SamplerParameteri(sm, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(st[D3DSAMP_ADDRESSV])));
      gl.SamplerParameteri(sm, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(st[D3DSAMP_ADDRESSW])));
      const DWORD mag = st[D3DSAMP_MAGFILTER], min = st[D3DSAMP_MINFILTER], mip = st[D3DSAMP_MIPFILTER];
      gl.SamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, mag == D3DTEXF_POINT || mag == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR);
      const bool minLinear = !(min == D3DTEXF_POINT || min == D3DTEXF_NONE);
      // GL folds the minification and mipmap filters into one value. With no mipmap filter the
      // plain form reads the base level alone; linear minification with a point mipmap filter
      // gives GL_LINEAR_MIPMAP_NEAREST.
      GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
      if (mip == D3DTEXF_POINT) minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
      if (mip >= D3DTEXF_LINEAR) minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
      gl.SamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, minFilter);
      gl.SamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, AsFloat(st[D3DSAMP_MIPMAPLODBIAS]));
      // Direct3D's maximum mip level is the largest image allowed, which is the smallest level
      // number. A value of 2 keeps sampling from going finer than level 2.
      gl.SamplerParameterf(sm, GL_TEXTURE_MIN_LOD, static_cast<float>(st[D3DSAMP_MAXMIPLEVEL]));
      float border[4];
      ColourFloats(st[D3DSAMP_BORDERCOLOR], border);
      gl.SamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, border);
      const bool aniso = min == D3DTEXF_ANISOTROPIC || mag == D3DTEXF_ANISOTROPIC;
      gl.SamplerParameterf(sm, kMaxAnisotropy,
                           aniso ? static_cast<float>(std::clamp<DWORD>(st[D3DSAMP_MAXANISOTROPY], 1, 16)) : 1.0f);
      gl.GetError();  // anisotropy may be missing; nothing else depends on it
      dirtySampler_ &= ~(1u << s);
    }
  }
}

FfpKey GlDevice::BuildKey() {
  FfpKey k;
  // Fields left unset, and padding too, are 0 in each key. Equal states thus give equal bytes,
  // which keeps hashing and comparison from making a second program for the same state.
  std::memset(&k, 0, sizeof(k));
  const VertexLayout& l = CurrentLayout();
  k.pretransformed = l.pretransformed;
  k.hasNormal = l.type[VertexLayout::kNormal] != VertexLayout::kNone;
  k.hasDiffuse = l.type[VertexLayout::kDiffuse] != VertexLayout::kNone;
  k.hasSpecular = l.type[VertexLayout::kSpecular] != VertexLayout::kNone;
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t t = l.type[VertexLayout::kTex0 + i];
    if (t == VertexLayout::kNone) continue;
    k.texSetMask |= 1u << i;
    // The float types run from 0 for one component to 3 for four, so the number of components is
    // the type plus 1. Other types count as four.
    k.texSetSize[i] = t <= D3DDECLTYPE_FLOAT4 ? static_cast<std::uint8_t>(t + 1) : 4;
  }
  // Vertices already in screen space have no normal or position to light, so lighting is off for
  // them whatever the state. The light fields then stay 0 and do not split otherwise equal keys.
  k.lighting = rs_[D3DRS_LIGHTING] && !l.pretransformed;
  if (k.lighting) {
    for (std::size_t i = 0; i < lights_.size() && k.lightCount < kFfpLights; ++i) {
      // Enabled lights are packed without gaps: with lights 0 and 3 on, the entries are 0 and 1.
      // UploadUniforms walks the lights with the same tests and the same limit, and the two must
      // stay alike or a shader would apply the wrong kind of light.
      if (lightSet_[i] && lights_[i].enabled) k.lightType[k.lightCount++] = static_cast<std::uint8_t>(lights_[i].light.Type);
    }
    k.localViewer = rs_[D3DRS_LOCALVIEWER] != 0;
    k.normalizeNormals = rs_[D3DRS_NORMALIZENORMALS] != 0;
    k.colorVertex = rs_[D3DRS_COLORVERTEX] != 0;
    k.diffuseSource = static_cast<std::uint8_t>(rs_[D3DRS_DIFFUSEMATERIALSOURCE]);
    k.ambientSource = static_cast<std::uint8_t>(rs_[D3DRS_AMBIENTMATERIALSOURCE]);
    k.specularSource = static_cast<std::uint8_t>(rs_[D3DRS_SPECULARMATERIALSOURCE]);
    k.emissiveSource = static_cast<std::uint8_t>(rs_[D3DRS_EMISSIVEMATERIALSOURCE]);
  }
  k.specularEnable = rs_[D3DRS_SPECULARENABLE] != 0;
  if (rs_[D3DRS_FOGENABLE]) {
    // Table fog goes before vertex fog. The value is 2 for table fog, 1 for vertex fog and 3 when
    // fog is on but neither formula applies, as for pretransformed vertices without a table mode.
    if (rs_[D3DRS_FOGTABLEMODE] != D3DFOG_NONE) {
      k.fog = 2;
      k.fogFormula = static_cast<std::uint8_t>(rs_[D3DRS_FOGTABLEMODE]);
    } else if (rs_[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE && !l.pretransformed) {
      k.fog = 1;
      k.fogFormula = static_cast<std::uint8_t>(rs_[D3DRS_FOGVERTEXMODE]);
      k.rangeFog = rs_[D3DRS_RANGEFOGENABLE] != 0;
    } else {
      k.fog = 3;
    }
  }
  // With the alpha test off the comparison is stored as ALWAYS, so changing the unused function
  // does not ask for another program. Values out of range end the same way.
  k.alphaFunc = static_cast<std::uint8_t>(rs_[D3DRS_ALPHATESTENABLE] ? rs_[D3DRS_ALPHAFUNC] : DWORD{D3DCMP_ALWAYS});
  if (k.alphaFunc < D3DCMP_NEVER || k.alphaFunc > D3DCMP_ALWAYS) k.alphaFunc = D3DCMP_ALWAYS;
  k.clipMask = l.pretransformed ? 0 : static_cast<std::uint8_t>(rs_[D3DRS_CLIPPLANEENABLE] & 0x3F);
  for (int s = 0; s < kFfpStages; ++s) {
    const DWORD* t = tss_[s];
    // The first disabled stage ends the cascade, as in Direct3D. Later stages are left at 0 and do
    // not take part in the key.
    if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    FfpStage& st = k.stage[s];
    st.colorOp = static_cast<std::uint8_t>(t[D3DTSS_COLOROP]);
    st.colorArg0 = static_cast<std::uint8_t>(t[D3DTSS_COLORARG0]);
    st.colorArg1 = static_cast<std::uint8_t>(t[D3DTSS_COLORARG1]);
    st.colorArg2 = static_cast<std::uint8_t>(t[D3DTSS_COLORARG2]);
    st.alphaOp = static_cast<std::uint8_t>(t[D3DTSS_ALPHAOP]);
    st.alphaArg0 = static_cast<std::uint8_t>(t[D3DTSS_ALPHAARG0]);
    st.alphaArg1 = static_cast<std::uint8_t>(t[D3DTSS_ALPHAARG1]);
    st.alphaArg2 = static_cast<std::uint8_t>(t[D3DTSS_ALPHAARG2]);
    st.resultArg = static_cast<std::uint8_t>(t[D3DTSS_RESULTARG]);
    st.texCoordSet = static_cast<std::uint8_t>(t[D3DTSS_TEXCOORDINDEX] & 3);
    st.texGen = static_cast<std::uint8_t>((t[D3DTSS_TEXCOORDINDEX] >> 16) & 3);
    const DWORD ttf = t[D3DTSS_TEXTURETRANSFORMFLAGS];
    // The low bits keep the count of coordinates and bit 3 the projected flag, to fit a byte: a
    // count of 3 with projection becomes 11.
    st.texTransform = static_cast<std::uint8_t>((ttf & 7) | ((ttf & D3DTTFF_PROJECTED) ? 8 : 0));
    TextureBase* tex = textureImpl_[s];
    // 0 is no texture, 1 a 2D texture and 2 a cube map. The kind is in the key because GLSL needs
    // a different sampler type, and DrawNative reads it back to learn which stages are sampled.
    st.textureKind = tex && tex->native.texture ? (tex->cube ? 2 : 1) : 0;
    ++k.stageCount;
  }
  return k;
}

Program* GlDevice::ProgramFor(const FfpKey& key) {
  auto it = programs_.find(key);
  if (it != programs_.end()) return &it->second;
  auto compile = [](GLenum type, const std::string& src) -> GLuint {
    std::string log;
    const GLuint sh = CompileShader(type, src.c_str(), &log);
    if (!sh) Report("fixed-function shader: " + log);
    return sh;
  };
  GLuint vs = compile(GL_VERTEX_SHADER, FfpVertexSource(key));
  GLuint fs = compile(GL_FRAGMENT_SHADER, FfpFragmentSource(key));
  Program p;
  // Tells UploadUniforms whether the material and light groups are worth sending to this program.
  p.lit = key.lighting && !key.pretransformed;
  if (vs && fs) {
    p.id = gl.CreateProgram();
    gl.AttachShader(p.id, vs);
    gl.AttachShader(p.id, fs);
    // Locations are fixed before linking, and are the same in the effect programs, so the
    // attribute set-up stays valid when the program changes.
    gl.BindAttribLocation(p.id, kAttrPosition, "aPos");
    gl.BindAttribLocation(p.id, kAttrNormal, "aNormal");
    gl.BindAttribLocation(p.id, kAttrDiffuse, "aDiffuse");
    gl.BindAttribLocation(p.id, kAttrSpecular, "aSpecular");
    for (int i = 0; i < 4; ++i) gl.BindAttribLocation(p.id, kAttrTex0 + i, ("aTex" + std::to_string(i)).c_str());
    gl.BindFragDataLocation(p.id, 0, "fragColor");
    gl.LinkProgram(p.id);
    GLint ok = 0;
    gl.GetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048] = {};
      gl.GetProgramInfoLog(p.id, sizeof(log), nullptr, log);
      Report(std::string("fixed-function program: ") + log);
      gl.DeleteProgram(p.id);
      p.id = 0;
    }
  }
  if (vs) gl.DeleteShader(vs);
  if (fs) gl.DeleteShader(fs);
  if (p.id) {
    auto loc = [&p](const char* n) { return gl.GetUniformLocation(p.id, n); };
    p.uWorld = loc("uWorld");
    p.uWorldView = loc("uWorldView");
    p.uProj = loc("uProj");
    p.uViewport = loc("uViewport");
    p.uDepth = loc("uDepth");
    p.uTexMat = loc("uTexMat");
    p.uFog = loc("uFog");
    p.uFogColor = loc("uFogColor");
    p.uTFactor = loc("uTFactor");
    p.uConst = loc("uConst");
    p.uAlphaRef = loc("uAlphaRef");
    p.uClip = loc("uClip");
    p.uMatDiffuse = loc("uMatDiffuse");
    p.uMatAmbient = loc("uMatAmbient");
    p.uMatSpecular = loc("uMatSpecular");
    p.uMatEmissive = loc("uMatEmissive");
    p.uMatPower = loc("uMatPower");
    p.uAmbient = loc("uAmbient");
    p.uLightPos = loc("uLightPos");
    p.uLightDir = loc("uLightDir");
    p.uLightDiffuse = loc("uLightDiffuse");
    p.uLightSpecular = loc("uLightSpecular");
    p.uLightAmbient = loc("uLightAmbient");
    p.uLightAtten = loc("uLightAtten");
    p.uLightSpot = loc("uLightSpot");
    gl.UseProgram(p.id);
    for (int i = 0; i < kFfpStages; ++i) {
      const GLint t = gl.GetUniformLocation(p.id, ("uTex" + std::to_string(i)).c_str());
      // Stage i reads texture unit i for the life of the program, so this is set once at build
      // time.
      if (t >= 0) gl.Uniform1i(t, i);
    }
    // The UseProgram above changed the current program behind the device's record. Clearing it
    // makes DrawNative select the program it wants.
    program_ = nullptr;
  }
  // A failed program is stored too, with id 0. Draws with that key return an error without
  // compiling again each time.
  return &programs_.emplace(key, p).first->second;
}

void GlDevice::UploadUniforms(Program& p) {
  // Uniform values stay with their program, so each program remembers the serial of the group it
  // last received. Switching between two programs uploads nothing while the state stands still.
  if (p.transforms != serialTransforms_) {
    p.transforms = serialTransforms_;
    const D3DMATRIX wv = Multiply(world_, view_);
    // The matrices are sent without transposing. Direct3D's rows become GL's columns, so matrix
    // times column vector in GLSL equals Direct3D's row vector times matrix.
    if (p.uWorld >= 0) gl.UniformMatrix4fv(p.uWorld, 1, GL_FALSE, &world_._11);
    if (p.uWorldView >= 0) gl.UniformMatrix4fv(p.uWorldView, 1, GL_FALSE, &wv._11);
    if (p.uProj >= 0) gl.UniformMatrix4fv(p.uProj, 1, GL_FALSE, &proj_._11);
    // Four matrices are sent in one call from texm_[0] onwards, which relies on them lying next to
    // each other.
    if (p.uTexMat >= 0) gl.UniformMatrix4fv(p.uTexMat, 4, GL_FALSE, &texm_[0]._11);
  }
  if (p.viewport != serialViewport_) {
    p.viewport = serialViewport_;
    if (p.uViewport >= 0) {
      gl.Uniform4f(p.uViewport, static_cast<float>(viewport_.X), static_cast<float>(viewport_.Y),
                   static_cast<float>(std::max<DWORD>(1, viewport_.Width)),
                   static_cast<float>(std::max<DWORD>(1, viewport_.Height)));
    }
    if (p.uDepth >= 0) gl.Uniform4f(p.uDepth, viewport_.MinZ, std::min(viewport_.MaxZ, 1.0f), 0.0f, 0.0f);
  }
  if (p.fragment != serialFragment_) {
    p.fragment = serialFragment_;
    float c[4];
    ColourFloats(rs_[D3DRS_TEXTUREFACTOR], c);
    if (p.uTFactor >= 0) gl.Uniform4fv(p.uTFactor, 1, c);
    if (p.uConst >= 0) {
      float k[16];
      for (int i = 0; i < 4; ++i) ColourFloats(tss_[i][D3DTSS_CONSTANT], k + i * 4);
      gl.Uniform4fv(p.uConst, 4, k);
    }
    // Sent as 0 to 255 and not scaled to 0 to 1.
    if (p.uAlphaRef >= 0) gl.Uniform1f(p.uAlphaRef, static_cast<float>(rs_[D3DRS_ALPHAREF] & 0xFF));
    if (p.uFog >= 0) {
      gl.Uniform4f(p.uFog, AsFloat(rs_[D3DRS_FOGSTART]), AsFloat(rs_[D3DRS_FOGEND]), AsFloat(rs_[D3DRS_FOGDENSITY]),
                   0.0f);
    }
    if (p.uFogColor >= 0) {
      ColourFloats(rs_[D3DRS_FOGCOLOR], c);
      gl.Uniform4fv(p.uFogColor, 1, c);
    }
  }
  if (p.material != serialMaterial_ && p.lit) {
    p.material = serialMaterial_;
    // A location of -1 (a dropped uniform) is ignored by the driver.
    gl.Uniform4fv(p.uMatDiffuse, 1, &material_.Diffuse.r);
    gl.Uniform4fv(p.uMatAmbient, 1, &material_.Ambient.r);
    gl.Uniform4fv(p.uMatSpecular, 1, &material_.Specular.r);
    gl.Uniform4fv(p.uMatEmissive, 1, &material_.Emissive.r);
    if (p.uMatPower >= 0) gl.Uniform1f(p.uMatPower, material_.Power);
    float amb[4];
    ColourFloats(rs_[D3DRS_AMBIENT], amb);
    if (p.uAmbient >= 0) gl.Uniform4fv(p.uAmbient, 1, amb);
  }
  if (p.lights != serialLights_ && p.lit) {
    p.lights = serialLights_;
    // Room for eight lights of four floats, so kFfpLights must not exceed 8. Zeros remain in
    // components that are not filled.
    float pos[32] = {}, dir[32] = {}, dif[32] = {}, spe[32] = {}, ambl[32] = {}, att[32] = {}, spot[32] = {};
    int n = 0;
    for (std::size_t i = 0; i < lights_.size() && n < kFfpLights; ++i) {
      if (!lightSet_[i] || !lights_[i].enabled) continue;
      const D3DLIGHT9& l = lights_[i].light;
      const D3DMATRIX& v = view_;
      const float px = l.Position.x, py = l.Position.y, pz = l.Position.z;
      // Position times the view matrix, with the fourth row added as the translation. The
      // direction below leaves that row out, since moving the camera does not turn a light.
      pos[n * 4 + 0] = px * v._11 + py * v._21 + pz * v._31 + v._41;
      pos[n * 4 + 1] = px * v._12 + py * v._22 + pz * v._32 + v._42;
      pos[n * 4 + 2] = px * v._13 + py * v._23 + pz * v._33 + v._43;
      float dx = l.Direction.x * v._11 + l.Direction.y * v._21 + l.Direction.z * v._31;
      float dy = l.Direction.x * v._12 + l.Direction.y * v._22 + l.Direction.z * v._32;
      float dz = l.Direction.x * v._13 + l.Direction.y * v._23 + l.Direction.z * v._33;
      const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
      // A direction of zero length stays zero rather than being divided by 0.
      if (len > 0.0f) {
        dx /= len;
        dy /= len;
        dz /= len;
      }
      // Turned round, so the shader gets the direction towards the light.
      dir[n * 4 + 0] = -dx;
      dir[n * 4 + 1] = -dy;
      dir[n * 4 + 2] = -dz;
      // Copies four floats, red to alpha, straight from the colour structure.
      std::memcpy(dif + n * 4, &l.Diffuse, 16);
      std::memcpy(spe + n * 4, &l.Specular, 16);
      std::memcpy(ambl + n * 4, &l.Ambient, 16);
      // A range of 0 or less is taken as no limit by using a very large distance.
      att[n * 4 + 0] = l.Range > 0.0f ? l.Range : 1e30f;
      att[n * 4 + 1] = l.Attenuation0;
      att[n * 4 + 2] = l.Attenuation1;
      att[n * 4 + 3] = l.Attenuation2;
      // Theta and Phi are full cone angles, so half of each is used. A cone of 60 degrees gives
      // the cosine of 30, about 0.866, which can be compared directly with a dot product.
      spot[n * 4 + 0] = std::cos(l.Theta * 0.5f);
      spot[n * 4 + 1] = std::cos(l.Phi * 0.5f);
      spot[n * 4 + 2] = l.Falloff;
      ++n;
    }
    if (n) {
      gl.Uniform4fv(p.uLightPos, n, pos);
      gl.Uniform4fv(p.uLightDir, n, dir);
      gl.Uniform4fv(p.uLightDiffuse, n, dif);
      gl.Uniform4fv(p.uLightSpecular, n, spe);
      gl.Uniform4fv(p.uLightAmbient, n, ambl);
      gl.Uniform4fv(p.uLightAtten, n, att);
      gl.Uniform4fv(p.uLightSpot, n, spot);
    }
  }
  if (p.clip != serialClip_ && p.uClip >= 0) {
    p.clip = serialClip_;
    gl.Uniform4fv(p.uClip, kFfpClipPlanes, &clip_[0][0]);
  }
}

HRESULT GlDevice::CreateNative(EffectProgram& e, std::string* errors) {
  std::string messages;
  auto compile = [&messages](GLenum type, const std::string& src) -> GLuint {
    std::string log;
    const GLuint sh = CompileShader(type, src.c_str(), &log);
    if (!sh) {
      // Both shaders are compiled even if the first fails, so the caller gets the messages of both
      // at once.
      messages += type == GL_VERTEX_SHADER ? "vertex: " : "fragment: ";
      messages += log;
    }
    return sh;
  };
  const GLuint vs = compile(GL_VERTEX_SHADER, e.vertexSource);
  const GLuint fs = compile(GL_FRAGMENT_SHADER, e.fragmentSource);
  GLuint id = 0;
  if (vs && fs) {
    id = gl.CreateProgram();
    gl.AttachShader(id, vs);
    gl.AttachShader(id, fs);
    gl.BindAttribLocation(id, kAttrPosition, "aPos");
    gl.BindAttribLocation(id, kAttrNormal, "aNormal");
    gl.BindAttribLocation(id, kAttrDiffuse, "aDiffuse");
    gl.BindAttribLocation(id, kAttrSpecular, "aSpecular");
    for (int i = 0; i < 4; ++i) gl.BindAttribLocation(id, kAttrTex0 + i, ("aTex" + std::to_string(i)).c_str());
    gl.BindFragDataLocation(id, 0, "fragColor");
    gl.LinkProgram(id);
    GLint ok = 0;
    gl.GetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[4096] = {};
      gl.GetProgramInfoLog(id, sizeof(log), nullptr, log);
      messages += "link: ";
      messages += log;
      gl.DeleteProgram(id);
      id = 0;
    }
  }
  if (vs) gl.DeleteShader(vs);
  if (fs) gl.DeleteShader(fs);
  if (!id) {
    // The text is handed over only on failure, and the caller may pass null if it does not want
    // it. e is left without a program.
    if (errors) *errors = messages;
    return D3DERR_INVALIDCALL;
  }
  e.glProgram = id;
  for (std::size_t i = 0; i < e.uniforms.size(); ++i) {
    // Kept by position: locations[i] belongs to uniforms[i]. A uniform dropped by the compiler
    // gets -1 and is skipped on upload.
    e.locations[i] = gl.GetUniformLocation(id, e.uniforms[i].name.c_str());
  }
  e.viewportLocation = gl.GetUniformLocation(id, "uDeviceViewport");
  e.uploadedSerial = 0;
  return D3D_OK;
}

void GlDevice::UploadEffectUniforms(EffectProgram& e) {
  // Sent on each draw with the effect, since the viewport can change without a change to the
  // effect's own values, which the serial below covers.
  if (e.viewportLocation >= 0) {
    gl.Uniform4f(e.viewportLocation, static_cast<float>(viewport_.X), static_cast<float>(viewport_.Y),
                 static_cast<float>(std::max<DWORD>(1, viewport_.Width)),
                 static_cast<float>(std::max<DWORD>(1, viewport_.Height)));
  }
  if (e.uploadedSerial == e.valueSerial) return;
  e.uploadedSerial = e.valueSerial;
  for (std::size_t i = 0; i < e.uniforms.size(); ++i) {
    const GLint loc = e.locations[i];
    if (loc < 0) continue;
    const UniformDesc& u = e.uniforms[i];
    const auto n = static_cast<GLsizei>(u.count);
    // Values are held as 32-bit words and read as floats or integers according to the uniform's
    // type, so no conversion takes place here.
    const std::uint32_t* w = e.Words(static_cast<UINT>(i));
    const auto* f = reinterpret_cast<const GLfloat*>(w);
    const auto* k = reinterpret_cast<const GLint*>(w);
    switch (u.type) {
      case UniformType::Float:
        switch (u.columns) {
          case 1: gl.Uniform1fv(loc, n, f); break;
          case 2: gl.Uniform2fv(loc, n, f); break;
          case 3: gl.Uniform3fv(loc, n, f); break;
          default: gl.Uniform4fv(loc, n, f); break;
        }
        break;
      case UniformType::Matrix: gl.UniformMatrix4fv(loc, n, GL_FALSE, f); break;
      case UniformType::Int:
        switch (u.columns) {
          case 1: gl.Uniform1iv(loc, n, k); break;
          case 2: gl.Uniform2iv(loc, n, k); break;
          case 3: gl.Uniform3iv(loc, n, k); break;
          default: gl.Uniform4iv(loc, n, k); break;
        }
        break;
      case UniformType::Sampler2D:
      case UniformType::SamplerCube: {
        // A stage out of range reads unit 0 rather than the upload unit.
        std::vector<GLint> units(u.count);
        // The words of a sampler uniform are stage numbers, which are also the texture units.
        for (UINT j = 0; j < u.count; ++j) units[j] = w[j] < kMaxTextureStages ? static_cast<GLint>(w[j]) : 0;
        gl.Uniform1iv(loc, n, units.data());
        break;
      }
    }
  }
}

void GlDevice::SetAttributes(GLuint buffer, std::size_t base, UINT stride, const VertexLayout& layout) {
  // Skips the work when buffer, base, stride and layout are what the pointers were last set from.
  // The address is compared first and the contents after it.
  if (attribBuffer_ == buffer && attribBase_ == base && attribStride_ == stride && attribLayout_ == &layout &&
      std::memcmp(&attribLayoutCopy_, &layout, sizeof(VertexLayout)) == 0) {
    return;
  }
  attribBuffer_ = buffer;
  attribBase_ = base;
  attribStride_ = stride;
  attribLayout_ = &layout;
  attribLayoutCopy_ = layout;
  gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
  for (int i = 0; i < 8; ++i) {
    const std::uint8_t type = layout.type[i];
    // Slot i of the layout feeds attribute location i. A disabled input falls back to the constant
    // given in SetUpGl, such as white for diffuse.
    if (type == VertexLayout::kNone) {
      gl.DisableVertexAttribArray(i);
      continue;
    }
    GLint size = 4;
    GLenum gtype = GL_FLOAT;
    GLboolean norm = GL_FALSE;
    switch (type) {
      case D3DDECLTYPE_FLOAT1: size = 1; break;
      case D3DDECLTYPE_FLOAT2: size = 2; break;
      case D3DDECLTYPE_FLOAT3: size = 3; break;
      case D3DDECLTYPE_FLOAT4: size = 4; break;
      // GL_BGRA in place of a size makes GL read the bytes as blue, green, red, alpha, the order
      // of a Direct3D colour in memory, and requires normalised unsigned bytes.
      case D3DDECLTYPE_D3DCOLOR: size = GL_BGRA; gtype = GL_UNSIGNED_BYTE; norm = GL_TRUE; break;
      // Not normalised: a byte of 200 reaches the shader as 200.0, while the N types give 0 to 1
      // or -1 to 1.
      case D3DDECLTYPE_UBYTE4: gtype = GL_UNSIGNED_BYTE; break;
      case D3DDECLTYPE_UBYTE4N: gtype = GL_UNSIGNED_BYTE; norm = GL_TRUE; break;
      case D3DDECLTYPE_SHORT2: size = 2; gtype = GL_SHORT; break;
      case D3DDECLTYPE_SHORT4: gtype = GL_SHORT; break;
      case D3DDECLTYPE_SHORT2N: size = 2; gtype = GL_SHORT; norm = GL_TRUE; break;
      case D3DDECLTYPE_SHORT4N: gtype = GL_SHORT; norm = GL_TRUE; break;
      case D3DDECLTYPE_USHORT2N: size = 2; gtype = GL_UNSIGNED_SHORT; norm = GL_TRUE; break;
      case D3DDECLTYPE_USHORT4N: gtype = GL_UNSIGNED_SHORT; norm = GL_TRUE; break;
      case D3DDECLTYPE_FLOAT16_2: size = 2; gtype = GL_HALF_FLOAT; break;
      case D3DDECLTYPE_FLOAT16_4: gtype = GL_HALF_FLOAT; break;
      default: gl.DisableVertexAttribArray(i); continue;
    }
    gl.EnableVertexAttribArray(i);
    // GL records the buffer bound now along with the pointer, which is why the bind comes before
    // the loop.
    gl.VertexAttribPointer(i, size, gtype, norm, static_cast<GLsizei>(stride),
                           reinterpret_cast<const void*>(base + layout.offset[i]));
  }
}

void GlDevice::SyncBuffer(Buffer& b, GLenum target) {
  // The GL buffer is made on the first draw that uses it, from the copy in b.data. Later calls
  // send the range changed since the last one and do nothing if there is none.
  if (!b.glName) {
    gl.GenBuffers(1, &b.glName);
    gl.BindBuffer(target, b.glName);
    const bool dynamic = (b.usage & D3DUSAGE_DYNAMIC) != 0;
    gl.BufferData(target, static_cast<GLsizeiptr>(b.data.size()), b.data.data(),
                  dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    b.dirtyLo = b.dirtyHi = 0;
    // Makes the following SetAttributes run in full, so the pointers are set against the buffer
    // just written.
    if (target == GL_ARRAY_BUFFER) attribBuffer_ = ~0u;
    return;
  }
  if (b.dirtyHi > b.dirtyLo) {
    gl.BindBuffer(target, b.glName);
    // A buffer changed from end to end gets a new store, so the driver need not wait for draws
    // still reading the old one. A smaller change is written in place.
    if (b.dirtyLo == 0 && b.dirtyHi == b.data.size()) {
      gl.BufferData(target, static_cast<GLsizeiptr>(b.data.size()), b.data.data(),
                    (b.usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    } else {
      gl.BufferSubData(target, static_cast<GLintptr>(b.dirtyLo), static_cast<GLsizeiptr>(b.dirtyHi - b.dirtyLo),
                       b.data.data() + b.dirtyLo);
    }
    b.dirtyLo = b.dirtyHi = 0;
    if (target == GL_ARRAY_BUFFER) attribBuffer_ = ~0u;
  }
}

std::size_t GlDevice::RingWrite(GLuint buffer, std::size_t& pos, std::size_t& capacity, std::size_t limit,
                                GLenum target, const void* data, std::size_t bytes, std::size_t align) {
  // Rounds up to a multiple of align, which need not be a power of two. From position 100 with a
  // stride of 24 the write starts at 120, which is vertex 5.
  std::size_t at = (pos + align - 1) / align * align;
  // Unsynchronised mapping does not wait for the GPU. That holds because a range is written once
  // and not again until the store has been replaced; changing the way pos advances would break it.
  GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT;
  if (at + bytes > capacity) {
    // Orphan the store: draws still reading the old one keep it. A ring
    // that wraps grows (to hold the write at least), up to its limit.
    if (capacity < limit) capacity *= 2;
    while (capacity < bytes && capacity < limit) capacity *= 2;
    capacity = std::min(capacity, limit);
    gl.BindBuffer(target, buffer);
    gl.BufferData(target, static_cast<GLsizeiptr>(capacity), nullptr, GL_STREAM_DRAW);
    at = 0;
  } else {
    gl.BindBuffer(target, buffer);
  }
  void* p = gl.MapBufferRange(target, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(bytes), access);
  if (p) {
    std::memcpy(p, data, bytes);
    gl.UnmapBuffer(target);
  } else {
    // If mapping fails the same range is written by an ordinary copy, so the caller need not know.
    gl.BufferSubData(target, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(bytes), data);
  }
  // The target stays bound to the ring on return; the index draws rely on that for their element
  // buffer.
  pos = at + bytes;
  return at;
}

HRESULT GlDevice::DrawNative(const DrawCall& c) {
  // Done before the batch test below, so that a draw merely gathered also ends the single-colour
  // state.
  if (backSolid_ && BackBufferIsTarget()) backSolid_ = false;
  const VertexLayout& layout = CurrentLayout();
  const bool quadStrip = c.type == D3DPT_TRIANGLESTRIP && c.vertexCount == 4;
  // Only draws from the caller's memory, without indices or an effect, are gathered, and they must
  // be small: under 2 MiB each, a quarter of the vertex ring.
  const bool batchable = !effect_ && c.user && !c.indexed && (c.type == D3DPT_TRIANGLELIST || quadStrip) &&
                         c.vertexCount <= kBatchMaxVertices &&
                         static_cast<std::size_t>(c.vertexCount + 2) * c.stride < kRingVertexBytes / 4;
  if (batchable && batchVertices_ && c.stride == batchStride_ && NothingChangedSinceBatchStart() &&
      batch_.size() + static_cast<std::size_t>(c.vertexCount + 2) * c.stride < kRingVertexBytes / 2) {
    // Joins the batch without any GL call. The state for it was set when the batch began, and the
    // test above has shown that nothing relevant changed since.
    AppendBatch(c, quadStrip);
    return D3D_OK;
  }
  Flush();
  // Order matters: the targets mark depth, stencil and viewport states dirty, the render states
  // apply them and raise the uniform serials, and the uploads further down compare those serials.
  ApplyTargets();
  ApplyRenderStates();
  std::uint32_t stages = 0;
  if (effect_) {
    EffectProgram& e = *effect_;
    if (!e.glProgram) return D3DERR_DRIVERINTERNALERROR;
    if (effectInUse_ != e.glProgram) {
      gl.UseProgram(e.glProgram);
      effectInUse_ = e.glProgram;
      e.uploadedSerial = 0;
    }
    // The fixed-function program is made current again on its next draw.
    program_ = nullptr;
    UploadEffectUniforms(e);
    stages = e.SamplerStages();
  } else {
    effectInUse_ = 0;
    // The key is built again when the state changed or when the current program is not known to be
    // the fixed-function one.
    if (keySerial_ != stateSerial_ || !program_) {
      key_ = BuildKey();
      keySerial_ = stateSerial_;
      Program* p = ProgramFor(key_);
      if (p != program_) {
        program_ = p;
        gl.UseProgram(p->id);
      }
    }
    if (!program_->id) return D3DERR_DRIVERINTERNALERROR;
    UploadUniforms(*program_);
    for (int s = 0; s < key_.stageCount; ++s) {
      // Stages without a texture are left out, so their pending texture and sampler changes wait
      // and do not break up batches.
      if (key_.stage[s].textureKind) stages |= 1u << s;
    }
  }
  if (stages & (dirtyTexture_ | dirtySampler_)) ApplySamplers(stages);
  // Streams other than 0 of a declaration are not drawn from; every input
  // is read from stream 0.
  const GLenum mode = Primitive(c.type);
  if (batchable) {
    // Pointers are set from the start of the ring before anything is written. Flush picks the
    // place with the base vertex, so this holds wherever the data ends up.
    SetAttributes(ringVbo_, 0, c.stride, layout);
    batchStride_ = c.stride;
    batchStages_ = stages;
    // The first draw of a batch is stored, not drawn. It goes out with a later Flush: on a change
    // of state, a full batch, a read, a clear, the end of the scene or Present.
    AppendBatch(c, quadStrip);
    return D3D_OK;
  }
  if (c.user) {
    if (c.indexed) {
      // Only the vertices in the range the indices use are copied, starting at minIndex.
      const std::size_t first = static_cast<std::size_t>(c.minIndex) * c.stride;
      const std::size_t bytes = static_cast<std::size_t>(c.numVertices) * c.stride;
      const std::size_t at = RingWrite(ringVbo_, ringVboPos_, ringVboSize_, kRingVertexBytes, GL_ARRAY_BUFFER,
                                       static_cast<const std::uint8_t*>(c.vertices) + first, bytes, c.stride);
      attribBuffer_ = ~0u;  // the ring may have been orphaned
      SetAttributes(ringVbo_, 0, c.stride, layout);
      const std::size_t isz = c.indexFormat == D3DFMT_INDEX32 ? 4 : 2;
      const std::size_t iat = RingWrite(ringIbo_, ringIboPos_, ringIboSize_, kRingIndexBytes, GL_ELEMENT_ARRAY_BUFFER,
                                        c.indices, c.vertexCount * isz, isz);
      boundIbo_ = ringIbo_;
      gl.DrawElementsBaseVertex(mode, static_cast<GLsizei>(c.vertexCount),
                                isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(iat),
                                static_cast<GLint>(at / c.stride) - static_cast<GLint>(c.minIndex));
    } else {
      const std::size_t bytes = static_cast<std::size_t>(c.vertexCount) * c.stride;
      // A write above the ring's limit would not fit however far the ring grows, so it is refused
      // before the ring is touched.
      if (bytes > kRingVertexBytes) return D3DERR_INVALIDCALL;
      const std::size_t before = ringVboPos_;
      const std::size_t at =
          RingWrite(ringVbo_, ringVboPos_, ringVboSize_, kRingVertexBytes, GL_ARRAY_BUFFER, c.vertices, bytes,
                    c.stride);
      // An offset below the earlier position means the ring wrapped and has a new store, so the
      // attribute pointers are set again.
      if (at < before) attribBuffer_ = ~0u;
      SetAttributes(ringVbo_, 0, c.stride, layout);
      gl.DrawArrays(mode, static_cast<GLint>(at / c.stride), static_cast<GLsizei>(c.vertexCount));
    }
    return D3D_OK;
  }
  Stream& s = streams_[0];
  // The buffer is brought up to date first, because SyncBuffer creates the GL name that
  // SetAttributes needs. Stream 0 must have a buffer by now.
  SyncBuffer(*s.buffer, GL_ARRAY_BUFFER);
  SetAttributes(s.buffer->glName, s.offset, s.stride, layout);
  if (c.indexed) {
    SyncBuffer(*indices_, GL_ELEMENT_ARRAY_BUFFER);
    // Bound here in any case: SyncBuffer binds nothing when the buffer is unchanged, and the index
    // ring may still be bound.
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->glName);
    boundIbo_ = indices_->glName;
    const std::size_t isz = c.indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    gl.DrawElementsBaseVertex(mode, static_cast<GLsizei>(c.vertexCount), isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                              reinterpret_cast<const void*>(c.startIndex * isz), c.baseVertex);
  } else {
    gl.DrawArrays(mode, static_cast<GLint>(c.startVertex), static_cast<GLsizei>(c.vertexCount));
  }
  return D3D_OK;
}

}  // namespace

HRESULT CreateGlDevice(const D3DCAPS9& caps, const D3DDISPLAYMODE& desktop, d3d9::HWND window,
                       D3DPRESENT_PARAMETERS* present, IDirect3DDevice9** out) {
  auto ctx = CreateGlContext(window);
  if (!ctx) return D3DERR_NOTAVAILABLE;
  // A size of 0 is filled in from the window, or 1280 x 720 if there is none. Width and height are
  // filled separately, so a caller may give one. The result is written back to the caller's
  // structure, which the rest of the function uses.
  if (present->BackBufferWidth == 0 || present->BackBufferHeight == 0) {
    int w = 0, h = 0;
    if (!ctx->DrawableSize(&w, &h) || w <= 0 || h <= 0) {
      w = 1280;
      h = 720;
    }
    if (present->BackBufferWidth == 0) present->BackBufferWidth = static_cast<UINT>(w);
    if (present->BackBufferHeight == 0) present->BackBufferHeight = static_cast<UINT>(h);
  }
  // Done while ctx is still held here; the next step moves it into the device.
  ctx->SetFullscreen(!present->Windowed, static_cast<int>(present->BackBufferWidth),
                     static_cast<int>(present->BackBufferHeight));
  ctx->SetSwapInterval(present->PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  auto* d = new GlDevice(caps, desktop, std::move(ctx));
  HRESULT hr = d->Initialise(*present);
  if (FAILED(hr)) {
    // The device is reference counted and now owns the context, so letting go of it cleans up
    // both. The caller's out pointer is left as it was.
    d->Release();
    return hr;
  }
  // Pointer positions are read and set in back-buffer pixels.
  SetClientBackBufferSize(static_cast<int>(present->BackBufferWidth), static_cast<int>(present->BackBufferHeight));
  *out = d;
  return D3D_OK;
}

}  // namespace sys::gfx
