#pragma once
// The "動作環境" page of the settings dialog (template 117): the machine's
// summary and the program's log.
#include <cstdint>
#include <string>

#include "sys/dialog.h"

namespace varune::app {

// The processor clock (10 kHz units) as shown: "999.99MHz", "3.60GHz".
std::string ClockText(std::uint32_t clock);
// A driver version (four 16-bit numbers, most significant first) as
// "%d.%02d.%02d.%04d".
std::string DriverVersionText(std::uint64_t version);

constexpr int kDriveCombo = 1356;
constexpr int kDetailSwitch = 1228;
constexpr int kCopyLogButton = 1229;
constexpr int kLogBox = 1230;

const sys::DialogModel& SystemInfoPageTemplate();
sys::INT_PTR SystemInfoPageProc(sys::Dialog& page, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);

// The detail box repaints whole when scrolled: the procedure is installed
// once (the previous one is kept in the box's user data).
void SetRepaintSubclass(sys::Control& box);
// How many repaint procedures the box carries.
int RepaintSubclassDepth(const sys::Control& box);

// The log file's text (UTF-16LE, with or without a byte-order mark) as
// UTF-8; false when it does not load.
bool LoadLogText(std::string* utf8);

}  // namespace varune::app
