/*
 * Holds the OpenGL entry points as function pointers in one table, built from a single macro list.
 * The list is expanded once here to declare the members of GlApi and once in LoadGl to fill them,
 * so the declarations and the loading cannot drift apart. Control runs in one order: the context's
 * loader is handed to LoadGl, LoadGl stores what it returns in the global gl, and after that
 * callers go through the members, as in gl.Clear(mask). Until LoadGl has run the members are null,
 * so no GL call may be made through the table before it.
 */
#pragma once
// The OpenGL 3.3 core functions the device uses, loaded from the context's
// loader (EGL or SDL) into one table.
#include <GL/glcorearb.h>

namespace sys::gfx {

// Each row gives the pointer type from glcorearb.h and the function name without its gl prefix.
// LoadGl puts the prefix back, so X(PFNGLCLEARPROC, Clear) becomes a member named Clear and a
// lookup of "glClear". A new function needs just one more row, but it also becomes mandatory,
// since LoadGl returns false if the loader gives null for it. The type must belong to the named
// function: the loader's untyped pointer is cast to it, and the compiler cannot notice a mismatch.
// Every row but the last ends in a backslash, and a line comment between rows would swallow the
// rows after it.
#define VARUNE_GL_FUNCTIONS(X)                                                  \
  X(PFNGLGETSTRINGPROC, GetString)                                              \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                                          \
  X(PFNGLGETERRORPROC, GetError)                                                \
  X(PFNGLENABLEPROC, Enable)                                                    \
  X(PFNGLISENABLEDPROC, IsEnabled)                                              \
  X(PFNGLDISABLEPROC, Disable)                                                  \
  X(PFNGLVIEWPORTPROC, Viewport)                                                \
  X(PFNGLDEPTHRANGEPROC, DepthRange)                                            \
  X(PFNGLSCISSORPROC, Scissor)                                                  \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                            \
  X(PFNGLCLEARDEPTHPROC, ClearDepth)                                            \
  X(PFNGLCLEARSTENCILPROC, ClearStencil)                                        \
  X(PFNGLCLEARPROC, Clear)                                                      \
  X(PFNGLCOLORMASKPROC, ColorMask)                                              \
  X(PFNGLCOLORMASKIPROC, ColorMaski)                                            \
  X(PFNGLDEPTHMASKPROC, DepthMask)                                              \
  X(PFNGLDEPTHFUNCPROC, DepthFunc)                                              \
  X(PFNGLSTENCILFUNCSEPARATEPROC, StencilFuncSeparate)                          \
  X(PFNGLSTENCILOPSEPARATEPROC, StencilOpSeparate)                              \
  X(PFNGLSTENCILMASKPROC, StencilMask)                                          \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                              \
  X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate)                      \
  X(PFNGLBLENDCOLORPROC, BlendColor)                                            \
  X(PFNGLCULLFACEPROC, CullFace)                                                \
  X(PFNGLFRONTFACEPROC, FrontFace)                                              \
  X(PFNGLPOLYGONMODEPROC, PolygonMode)                                          \
  X(PFNGLPOLYGONOFFSETPROC, PolygonOffset)                                      \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                                          \
  X(PFNGLREADPIXELSPROC, ReadPixels)                                            \
  X(PFNGLREADBUFFERPROC, ReadBuffer)                                            \
  X(PFNGLDRAWBUFFERPROC, DrawBuffer)                                            \
  X(PFNGLDRAWBUFFERSPROC, DrawBuffers)                                          \
  X(PFNGLFINISHPROC, Finish)                                                    \
  X(PFNGLFLUSHPROC, Flush)                                                      \
  X(PFNGLGENTEXTURESPROC, GenTextures)                                          \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                    \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                                          \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                      \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                            \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                      \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                      \
  X(PFNGLTEXPARAMETERIVPROC, TexParameteriv)                                    \
  X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap)                                    \
  X(PFNGLGENSAMPLERSPROC, GenSamplers)                                          \
  X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                    \
  X(PFNGLBINDSAMPLERPROC, BindSampler)                                          \
  X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                              \
  X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)                              \
  X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv)                            \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                  \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                            \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                  \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                        \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                  \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                    \
  X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                  \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                          \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                          \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                                            \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                      \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                                            \
  X(PFNGLBUFFERDATAPROC, BufferData)                                            \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                                      \
  X(PFNGLMAPBUFFERRANGEPROC, MapBufferRange)                                    \
  X(PFNGLUNMAPBUFFERPROC, UnmapBuffer)                                          \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                  \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                            \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                  \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                  \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)                \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                          \
  X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                                    \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                                            \
  X(PFNGLDRAWELEMENTSPROC, DrawElements)                                        \
  X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)                    \
  X(PFNGLCREATESHADERPROC, CreateShader)                                        \
  X(PFNGLDELETESHADERPROC, DeleteShader)                                        \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                                        \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                                      \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                                          \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                      \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                      \
  X(PFNGLATTACHSHADERPROC, AttachShader)                                        \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                            \
  X(PFNGLBINDFRAGDATALOCATIONPROC, BindFragDataLocation)                        \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                                          \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                        \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                              \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                                            \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                            \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                              \
  X(PFNGLUNIFORM1FPROC, Uniform1f)                                              \
  X(PFNGLUNIFORM4FPROC, Uniform4f)                                              \
  X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                            \
  X(PFNGLUNIFORM3FVPROC, Uniform3fv)                                            \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                                \
  X(PFNGLUNIFORM1FVPROC, Uniform1fv)                                            \
  X(PFNGLUNIFORM2FVPROC, Uniform2fv)                                            \
  X(PFNGLUNIFORM1IVPROC, Uniform1iv)                                            \
  X(PFNGLUNIFORM2IVPROC, Uniform2iv)                                            \
  X(PFNGLUNIFORM3IVPROC, Uniform3iv)                                            \
  X(PFNGLUNIFORM4IVPROC, Uniform4iv)

// A plain set of public pointers with no constructor or destructor of its own; it owns nothing and
// does not know which context it was loaded from. Running LoadGl again overwrites every member,
// including with null where the new loader lacks a function. After a failed load the table is
// partly filled: the functions that were found are set and the others are null, so the return
// value has to be checked before drawing. Nothing here is locked, so loading must be finished
// before another thread reads the table.
struct GlApi {
// Turns one row into one member, for example PFNGLCLEARPROC Clear = nullptr. The initializer
// matters: it gives a function that was never loaded a definite null value that can be tested. The
// macro is undefined straight after use, so its name does not leak into the files that include
// this header.
#define VARUNE_GL_MEMBER(type, name) type name = nullptr;
  // Members are laid out in the order of the list. Reordering or adding rows changes the layout of
  // the struct, so everything that includes this header has to be rebuilt together.
  VARUNE_GL_FUNCTIONS(VARUNE_GL_MEMBER)
#undef VARUNE_GL_MEMBER
};

// Declared here and defined once in gl_api.cpp, so all users share the same pointers and one
// LoadGl call serves them all. The null initializers are constants, which means the table is
// already null before any dynamic initialization runs and a static object elsewhere cannot have
// its LoadGl results wiped by a later constructor.
extern GlApi gl;

// Loads every function through the loader; false when one is missing.
bool LoadGl(void* (*loader)(const char* name));

}  // namespace sys::gfx
