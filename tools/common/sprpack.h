#pragma once
// sprpack: a text description → a sprite file of any of the eight versions.
//
// One directive per line; '#' starts a comment.
//
//   version SPA5                 SPA2..SPA5, SPX0, SPX3..SPX5, or any four bytes (faults)
//   texture <name> <blend>       a texture record (name relative to the sprite's folder)
//   part <texture> <frame> <x> <y> <width> <height> <offset x> <offset y>
//   points <value> ...           a frame-point list (fixed pairs: the first two values,
//                                0x7fff7fff filling a missing one)
//   extra <frame> <k> <rx> <ry> <rz> <sx> <sy> <sz>   a part extras record (versions 5)
//   anim <name> <script>         an animation; the script runs to the end of the line
// Deliberate faults:
//   count textures|parts|points|anims <n>              the header's count
//   offset table|textures|points|parts|extras|anims <n> a section offset (versions 5)
//   script <index> <offset> <length>                   an animation's script range
//   truncate <n>                                       keeps the first n bytes
// Integers are decimal or 0x hexadecimal.
#include <cstdint>
#include <string>
#include <vector>

namespace sprpack {

bool Encode(const std::string& text, std::vector<std::uint8_t>* out, std::string* message);

// The command line: sprpack <input.txt> <output.spr>.
int Run(const std::vector<std::string>& args, std::string* message);

}  // namespace sprpack
