// Loading fontconfig's configuration, shared by the font engine, the font
// chooser and the dialogs' font lookup.
#pragma once

#include <fontconfig/fontconfig.h>

namespace sys::font {

// The system configuration with its fonts, or null. fontconfig keeps one
// block of a live configuration under a pointer a leak checker cannot
// follow (it is freed with the configuration), so under LeakSanitizer the
// load is left out of the checks made while the configuration lives.
FcConfig* LoadConfiguration();

}  // namespace sys::font
