#pragma once
// The "動作環境" page of the settings dialog (template 117): the machine's
// summary and the program's log.
#include <cstdint>
#include <string>

namespace varune::app {

// The processor clock (10 kHz units) as shown: "999.99MHz", "3.60GHz".
std::string ClockText(std::uint32_t clock);

}  // namespace varune::app
