#pragma once
// The capture switch of a run: VARUNE_CAPTURE=<folder>:<frames> saves the
// back buffer of the listed frames ("30,45,120"; "a-b" a range) as
// <folder>/frame-<n>.png after they are drawn, each logged as
// "capture: <file>".
#include <optional>
#include <string>
#include <vector>

namespace varune::app {

struct capture_plan_t {
  std::string folder;
  std::vector<int> frames;  // ascending, without repeats
};
// The plan of a switch's value; none when it names no folder or no frame.
std::optional<capture_plan_t> parse_capture_switch(const std::string& value);

// Reads the switch and hooks the captures into the frame's draw.
void StartFrameCapture();
void StopFrameCapture();
// Saves the next drawn frame as the PNG file `path`, logged the same way
// (menus of the system menu included): the frame step calls
// SaveRequestedCapture once the frame is drawn.
void CaptureNextFrame(const std::string& path);
void SaveRequestedCapture();

}  // namespace varune::app
