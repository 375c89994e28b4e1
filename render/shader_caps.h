#pragma once
// Whether programmable shading of version 2.0 may be used: read by the
// field renderer and by the shell's settings pages alike.

// "ShaderEnable" and shader_path_flag are on, a Direct3D application object
// exists and its device's vertex (pixel) shader version is at least 2.0.
bool HasVertexShader2();
bool HasPixelShader2();
