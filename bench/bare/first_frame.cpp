// The bare side of the start-up pair in bench_shell: a small program that
// does what the game's first frame needs of the system and no more. It
// opens the window the game opens (1280 x 720, resizable, an OpenGL 3.3
// core context, double-buffered, no depth or stencil), compiles and links
// one shader program, uploads a 64 x 64 texture, draws one textured quad
// and presents it. At the present it writes CLOCK_MONOTONIC in
// nanoseconds to the descriptor named by BENCH_SHELL_FD, and ends.
#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using GLenum = unsigned;
using GLuint = unsigned;
using GLint = int;
using GLsizei = int;
using GLchar = char;

// Runs one straight path from SDL's video start to a presented picture, with no event loop and no
// second frame. The OpenGL functions are looked up at run time into a table that the later drawing
// calls go through, so the context has to be current before the table is filled. Each failed stage
// of the set-up ends the program with its own exit code, 4 to 8, and 3 means the time could not be
// written. The constants below carry the values from the OpenGL headers, which are not included.
constexpr GLenum kVertexShader = 0x8B31, kFragmentShader = 0x8B30, kCompileStatus = 0x8B81, kLinkStatus = 0x8B82;
constexpr GLenum kArrayBuffer = 0x8892, kStaticDraw = 0x88E4, kFloat = 0x1406, kTriangleStrip = 0x0005;
constexpr GLenum kTexture2D = 0x0DE1, kRgba = 0x1908, kRgba8 = 0x8058, kUnsignedByte = 0x1401;
constexpr GLenum kMinFilter = 0x2801, kMagFilter = 0x2800, kLinear = 0x2601, kColorBufferBit = 0x4000;

// Each signature must agree with the OpenGL function of that name, because the cast in Load checks
// nothing: a wrong parameter type would compile and fail at the call.
struct Gl {
  GLuint (*CreateShader)(GLenum);
  void (*ShaderSource)(GLuint, GLsizei, const GLchar* const*, const GLint*);
  void (*CompileShader)(GLuint);
  void (*GetShaderiv)(GLuint, GLenum, GLint*);
  GLuint (*CreateProgram)();
  void (*AttachShader)(GLuint, GLuint);
  void (*LinkProgram)(GLuint);
  void (*GetProgramiv)(GLuint, GLenum, GLint*);
  void (*UseProgram)(GLuint);
  void (*GenVertexArrays)(GLsizei, GLuint*);
  void (*BindVertexArray)(GLuint);
  void (*GenBuffers)(GLsizei, GLuint*);
  void (*BindBuffer)(GLenum, GLuint);
  void (*BufferData)(GLenum, std::ptrdiff_t, const void*, GLenum);
  void (*VertexAttribPointer)(GLuint, GLint, GLenum, unsigned char, GLsizei, const void*);
  void (*EnableVertexAttribArray)(GLuint);
  void (*GenTextures)(GLsizei, GLuint*);
  void (*BindTexture)(GLenum, GLuint);
  void (*TexParameteri)(GLenum, GLenum, GLint);
  void (*TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
  void (*Viewport)(GLint, GLint, GLsizei, GLsizei);
  void (*ClearColor)(float, float, float, float);
  void (*Clear)(GLenum);
  void (*DrawArrays)(GLenum, GLint, GLsizei);
};

// F is deduced from the table member, so the address is cast to that member's own type.
template <typename F>
bool Load(F* f, const char* name) {
  *f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
  return *f != nullptr;
}

// Stops at the first function not found and leaves the members after it null, so the table may be
// used only when this returns true.
bool LoadGl(Gl* gl) {
  return Load(&gl->CreateShader, "glCreateShader") && Load(&gl->ShaderSource, "glShaderSource") &&
         Load(&gl->CompileShader, "glCompileShader") && Load(&gl->GetShaderiv, "glGetShaderiv") &&
         Load(&gl->CreateProgram, "glCreateProgram") && Load(&gl->AttachShader, "glAttachShader") &&
         Load(&gl->LinkProgram, "glLinkProgram") && Load(&gl->GetProgramiv, "glGetProgramiv") &&
         Load(&gl->UseProgram, "glUseProgram") && Load(&gl->GenVertexArrays, "glGenVertexArrays") &&
         Load(&gl->BindVertexArray, "glBindVertexArray") && Load(&gl->GenBuffers, "glGenBuffers") &&
         Load(&gl->BindBuffer, "glBindBuffer") && Load(&gl->BufferData, "glBufferData") &&
         Load(&gl->VertexAttribPointer, "glVertexAttribPointer") &&
         Load(&gl->EnableVertexAttribArray, "glEnableVertexAttribArray") && Load(&gl->GenTextures, "glGenTextures") &&
         Load(&gl->BindTexture, "glBindTexture") && Load(&gl->TexParameteri, "glTexParameteri") &&
         Load(&gl->TexImage2D, "glTexImage2D") && Load(&gl->Viewport, "glViewport") &&
         Load(&gl->ClearColor, "glClearColor") && Load(&gl->Clear, "glClear") && Load(&gl->DrawArrays, "glDrawArrays");
}

// The fixed locations 0 and 1 are the indices given to VertexAttribPointer in main, which
// therefore need not be asked of the program. Positions are already in clip space, so no matrix is
// set.
constexpr const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
out vec2 v_uv;
void main() {
  v_uv = uv;
  gl_Position = vec4(position, 0.0, 1.0);
})";

// The sampler is never assigned: it keeps its initial value 0, texture unit 0, which is also the
// unit active when main binds the texture.
constexpr const char* kFragment = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D picture;
out vec4 colour;
void main() { colour = texture(picture, v_uv); })";

// Returns 0 when compilation fails, a name OpenGL gives to no shader, so the caller can test the
// result directly. The null length array means the source ends at its terminating zero.
GLuint Shader(const Gl& gl, GLenum kind, const char* source) {
  const GLuint s = gl.CreateShader(kind);
  gl.ShaderSource(s, 1, &source, nullptr);
  gl.CompileShader(s);
  GLint ok = 0;
  gl.GetShaderiv(s, kCompileStatus, &ok);
  return ok ? s : 0;
}

// Widened to 64 bits before the multiplication: 12 s and 345 ns give 12000000345. Processes on one
// system share this clock, so a parent can subtract a reading of its own.
std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

int main() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 4;
  // SDL applies these attributes when the window and context are created, so they must all be set
  // before SDL_CreateWindow.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
  if (!window) return 5;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  Gl gl{};
  // The order matters: the context is tested, then made current, and only then are the functions
  // looked up.
  if (!context || SDL_GL_MakeCurrent(window, context) != 0 || !LoadGl(&gl)) return 6;

  const GLuint vertex = Shader(gl, kVertexShader, kVertex);
  const GLuint fragment = Shader(gl, kFragmentShader, kFragment);
  if (!vertex || !fragment) return 7;
  const GLuint program = gl.CreateProgram();
  gl.AttachShader(program, vertex);
  gl.AttachShader(program, fragment);
  gl.LinkProgram(program);
  GLint linked = 0;
  // Asking for the status makes the driver finish the link, so its cost falls before the time
  // taken at the end.
  gl.GetProgramiv(program, kLinkStatus, &linked);
  if (!linked) return 8;

  std::vector<std::uint8_t> texels(64 * 64 * 4);
  // The cast keeps the low byte, so the pattern wraps: byte 36 is 252 and byte 37 is 259 - 256 =
  // 3. Alpha varies as well, but blending is off by default and the quad covers what lies under
  // it.
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i * 7);
  GLuint texture = 0;
  gl.GenTextures(1, &texture);
  gl.BindTexture(kTexture2D, texture);
  // The default minifying filter reads mipmaps, and just level 0 is uploaded; without this line
  // the texture would be incomplete and sample as black.
  gl.TexParameteri(kTexture2D, kMinFilter, kLinear);
  gl.TexParameteri(kTexture2D, kMagFilter, kLinear);
  gl.TexImage2D(kTexture2D, 0, static_cast<GLint>(kRgba8), 64, 64, 0, kRgba, kUnsignedByte, texels.data());

  // Each vertex is x, y, u, v, in strip order: bottom left, bottom right, top left, top right. v
  // is 1 at the bottom, which puts the first row of texels at the top. From -0.5 to 0.5 the quad
  // spans half of each side, 640 x 360 in a 1280 x 720 drawable.
  const float quad[] = {-0.5f, -0.5f, 0, 1, 0.5f, -0.5f, 1, 1, -0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 1, 0};
  GLuint array = 0, buffer = 0;
  gl.GenVertexArrays(1, &array);
  // A core context draws only with a vertex array bound, and this one records the attribute set-up
  // below, so it is bound first.
  gl.BindVertexArray(array);
  gl.GenBuffers(1, &buffer);
  gl.BindBuffer(kArrayBuffer, buffer);
  gl.BufferData(kArrayBuffer, sizeof quad, quad, kStaticDraw);
  // With a buffer bound, the last argument is a byte offset into it. Vertices are 16 bytes apart,
  // the position at 0 and the texture coordinates at 8.
  gl.VertexAttribPointer(0, 2, kFloat, 0, 4 * sizeof(float), nullptr);
  gl.VertexAttribPointer(1, 2, kFloat, 0, 4 * sizeof(float), reinterpret_cast<const void*>(2 * sizeof(float)));
  gl.EnableVertexAttribArray(0);
  gl.EnableVertexAttribArray(1);

  int width = 0, height = 0;
  // The drawable can differ from the requested 1280 x 720, on a high-density display for instance,
  // so the viewport uses its real size.
  SDL_GL_GetDrawableSize(window, &width, &height);
  gl.Viewport(0, 0, width, height);
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(kColorBufferBit);
  gl.UseProgram(program);
  gl.DrawArrays(kTriangleStrip, 0, 4);
  SDL_GL_SwapWindow(window);
  // Taken as soon as the swap returns, before the environment lookup and the text conversion, so
  // neither is counted.
  const std::int64_t at = MonotonicNs();

  // Without the variable the program writes nothing and still ends with 0, so it can be run by
  // hand.
  const char* fd_text = std::getenv("BENCH_SHELL_FD");
  if (fd_text) {
    const std::string text = std::to_string(at);
    // The decimal digits go out without a newline or terminator. The write is unbuffered, so the
    // immediate exit below loses nothing.
    if (::write(std::atoi(fd_text), text.data(), text.size()) < 0) return 3;
  }
  // Skips exit handlers and static destructors; the window, context and OpenGL objects are left
  // for the system to reclaim, so the run does not spend time on taking them down.
  std::_Exit(0);
}
