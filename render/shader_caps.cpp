#include "render/shader_caps.h"

#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/render_state.h"

namespace detail_shader_caps {

// Off while drawing code has shaders suspended (the inverted stages).
bool ShadersAllowed() {
  return ShaderEnable != 0 && varune::graphic::shader_path_flag != 0 && g_d3dApp != nullptr;
}

// The major and minor numbers of a shader version token.
unsigned VersionNumber(DWORD token) { return token & 0xFFFFu; }

}  // namespace detail_shader_caps

bool HasVertexShader2() {
  return detail_shader_caps::ShadersAllowed() &&
         detail_shader_caps::VersionNumber(g_d3dApp->caps.VertexShaderVersion) >= 0x0200;
}

bool HasPixelShader2() {
  return detail_shader_caps::ShadersAllowed() &&
         detail_shader_caps::VersionNumber(g_d3dApp->caps.PixelShaderVersion) >= 0x0200;
}
