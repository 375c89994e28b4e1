#pragma once
// Text casts between narrow text in the thread's ANSI code page (CP932) and
// wide text. Lengths of 2^31 or more throw std::length_error; a conversion
// that the system refuses gives an empty result.
#include <cstddef>
#include <string>
#include <string_view>

#include "vlib/basic_string.h"

namespace varune {

template <class To, class From>
struct string_cast_t;

// Wide → narrow.
template <>
struct string_cast_t<char, wchar_t> {
  // The single conversion step: measures (null destination) or converts and
  // returns the count.
  template <class R>
  struct work_t {
    R operator()(const wchar_t* source, std::size_t length, char* destination, std::size_t size) const;
  };
  static basic_string_t<char> cast(const wchar_t* source, std::size_t length);
};

// Narrow → wide.
template <>
struct string_cast_t<wchar_t, char> {
  template <class R>
  struct work_t {
    R operator()(const char* source, std::size_t length, wchar_t* destination, std::size_t size) const;
  };
  static std::wstring cast(const char* source, std::size_t length);
};

extern template struct string_cast_t<char, wchar_t>::work_t<int>;
extern template struct string_cast_t<wchar_t, char>::work_t<int>;

inline basic_string_t<char> string_cast_narrow(const wchar_t* text, std::size_t length) {
  return string_cast_t<char, wchar_t>::cast(text, length);
}
inline basic_string_t<char> string_cast_narrow(std::wstring_view text) {
  return string_cast_narrow(text.data(), text.size());
}
inline std::wstring string_cast_wide(const char* text, std::size_t length) {
  return string_cast_t<wchar_t, char>::cast(text, length);
}
inline std::wstring string_cast_wide(std::string_view text) { return string_cast_wide(text.data(), text.size()); }
inline std::wstring string_cast_wide(const basic_string_t<char>& text) {
  return string_cast_wide(text.data(), text.length());
}

}  // namespace varune
