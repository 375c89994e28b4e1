#pragma once
// rigview: plays a model folder through the program's model class and
// renders every frame headless to PNG, or prints its parameter values.
//
//   rigview <model folder> --motion <group> [--seed N] [--frames N]
//           [--out <dir>] [--trace] [--expression <name>] [--size WxH]
//
// The model is loaded with AppModel::LoadAssets, its group started with
// StartNamedMotion (play mode 2) and advanced by the model manager at 1/60 s
// a frame. Random motions and blinks draw from generators seeded with N.
// --out writes <dir>/frame_0000.png ... drawn by the model's renderer on the
// OpenGL device; --trace prints each frame's parameters and part opacities.
#include <string>
#include <vector>

namespace rigview {

int Run(const std::vector<std::string>& args, std::string* out);

}  // namespace rigview
