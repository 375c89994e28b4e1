#pragma once
// Helpers of the system functions that tests check without a window or a
// version resource.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/version_resource.h"

namespace varune::bind {

// major x 256 + min(minor x 10 + third, 255), the major capped at 255; 256
// without version information.
std::int32_t version_number(const FixedFileInfo* info);
// The WM_COMMAND parameter of a slot command: base + slot (0 for a slot
// outside 0..110), the mode code in the high word (0x7F01 negative, 0 zero,
// 0x7F00 positive).
std::uint32_t slot_command(std::uint32_t base, std::int32_t slot, std::int32_t mode);
// The URL escape of a text, cut to at most `limit` characters without
// splitting a "%XX".
std::string url_encode_bounded(std::string_view text, std::size_t limit);

}  // namespace varune::bind
