#pragma once
// The clipboard (OpenClipboard/SetClipboardData with CF_UNICODETEXT) over
// SDL's clipboard: text goes in as UTF-8.
#include <functional>
#include <string>
#include <string_view>

namespace sys {

// Replaces the clipboard's contents with the text (UTF-8). False when there
// is no video subsystem or SDL refuses it.
bool SetClipboardText(std::string_view utf8);
// The clipboard's text (UTF-8), empty when none.
std::string GetClipboardText();

// Test seam: receives every text put on the clipboard instead (empty: the
// clipboard again); its answer is SetClipboardText's.
void SetClipboardHookForTest(std::function<bool(const std::string&)> hook);

}  // namespace sys
