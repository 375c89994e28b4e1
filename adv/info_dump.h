#pragma once
// The information dump of the running story scene, written to the log for
// diagnosis: the last save header, the process stack and the script call
// frames, and the screen's state (the open choice menu's texts).
namespace varune::adv {

void write_information_dump();

}  // namespace varune::adv
