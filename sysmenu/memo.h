#pragma once
// The text editor disguise's notes file: its bytes to text and back.
// Text is edited as wide characters; a file is read in any of the
// encodings a plain editor writes and written in the system code page
// (CR LF, no byte-order mark) when every character fits, else as UTF-8
// with its mark.
#include <cstddef>
#include <string>
#include <string_view>

namespace varune::sysmenu {

// Files larger than this are not loaded (and so never written over).
constexpr std::size_t kMemoMaxBytes = 4u << 20;

// The text of a file with line ends made CR LF: UTF-8 (EF BB BF),
// UTF-32 LE/BE (FF FE 00 00 / 00 00 FE FF), UTF-16 LE/BE (FF FE / FE FF),
// anything else CP932. False (text untouched) for bytes that are not valid
// in the encoding their mark names.
bool decode_memo(std::string_view bytes, std::wstring* text);
// The file's bytes: CR LF line ends; CP932 without a mark when every
// character maps there and back, else UTF-8 with its mark.
std::string encode_memo(std::wstring_view text);

}  // namespace varune::sysmenu
