#pragma once
// The demo character "s_ysmo_01": a small original Rig2D model made with the
// project's writers. A head that tilts on a rotation deformer with eyes that
// blink and a mouth that opens, a hair strand moved by physics, a breathing
// body, two arm parts of one pose group, two expression layers, an "idle"
// group of three motions, a "tap" group with JumpIndex, EndDelay and Memo,
// lip sync on "ParamMouthOpenY", hit area "Head" and a layout block.
#include <string>

#include "tools/common/rig_folder.h"

namespace rigdemo {

inline constexpr const char* kName = "s_ysmo_01";

rigfolder::ModelFolder DemoCharacter();
// Writes the folder <directory> (its files are "<kName>.rig.json" and the
// files it names); false when a file cannot be written.
bool WriteDemoCharacter(const std::string& directory);

}  // namespace rigdemo
