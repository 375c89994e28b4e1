#pragma once
// rigtrace: plays a motion of a Rig2D model folder with its physics, pose
// and first expression, without drawing, and prints the parameter values
// and part opacities of every frame.
//
//   rigtrace <model folder> --motion <group> [--frames N]
#include <string>
#include <vector>

namespace rigtrace {

// 0 on success; the trace or the error goes to `out`.
int Run(const std::vector<std::string>& args, std::string* out);

}  // namespace rigtrace
