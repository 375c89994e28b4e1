/*
 * Converts text in two passes through one shared step, work_t: a call with a null destination and
 * size 0 measures, then a second call writes into a block sized from that answer. Lengths are
 * passed explicitly, so the source needs no terminator and each cast makes its own room for one.
 */
#include "vlib/string_cast.h"

#include <cstring>
#include <cwchar>
#include <limits>
#include <stdexcept>

#include "sys/codepage.h"

namespace varune {

namespace {
constexpr std::size_t kLimit = static_cast<std::size_t>(std::numeric_limits<int>::max());
}

template <class R>
R string_cast_t<char, wchar_t>::work_t<R>::operator()(const wchar_t* source, std::size_t length, char* destination,
                                                      std::size_t size) const {
  // Checked before narrowing to int: a length of 0xFFFFFFFF would become -1, which the Win32
  // conversion functions read as "up to the NUL".
  if (length > kLimit)
    throw std::length_error(
        "string_cast_t<char,wchar_t>::work_t<R> length limit is std::numeric_limits<int>::max().");
  if (size > kLimit)
    throw std::length_error("string_cast_t<char,wchar_t>::work_t<R> size limit is std::numeric_limits<int>::max().");
  return static_cast<R>(sys::WideCharToMultiByte(sys::CP_THREAD_ACP, 0, source, static_cast<int>(length),
                                                 destination, static_cast<int>(size), nullptr, nullptr));
}

template <class R>
R string_cast_t<wchar_t, char>::work_t<R>::operator()(const char* source, std::size_t length, wchar_t* destination,
                                                      std::size_t size) const {
  if (length > kLimit)
    throw std::length_error(
        "string_cast_t<wchar_t,char>::work_t<R> length limit is std::numeric_limits<int>::max().");
  if (size > kLimit)
    throw std::length_error("string_cast_t<wchar_t,char>::work_t<R> size limit is std::numeric_limits<int>::max().");
  return static_cast<R>(sys::MultiByteToWideChar(sys::CP_THREAD_ACP, 0, source, static_cast<int>(length),
                                                 destination, static_cast<int>(size)));
}

// The operator bodies exist only in this source file, so the int versions that the header declares
// extern are instantiated here.
template struct string_cast_t<char, wchar_t>::work_t<int>;
template struct string_cast_t<wchar_t, char>::work_t<int>;

basic_string_t<char> string_cast_t<char, wchar_t>::cast(const wchar_t* source, std::size_t length) {
  const work_t<int> work;
  const int measured = work(source, length, nullptr, 0);
  // One wide character can take two bytes in CP932: a single kana measures 2, giving a capacity of
  // 3. A failed or empty measurement still yields a block of 1.
  const std::size_t capacity = static_cast<std::size_t>(measured > 0 ? measured : 0) + 1;
  basic_string_t<char> result = basic_string_t<char>::allocate(capacity);
  char* block = result.mutable_data();
  int converted = work(source, length, block, capacity);
  // For a result of -1 the length is taken from the block itself, with the search bounded by its
  // capacity.
  if (converted == -1) converted = static_cast<int>(strnlen(block, capacity));
  std::size_t n = converted > 0 ? static_cast<std::size_t>(converted) : 0;
  if (n > capacity) n = capacity;
  // The block was made one longer than the text; shrink also writes the NUL
  // after the text and makes an empty result the null string.
  result.shrink(static_cast<std::uint32_t>(n));
  return result;
}

std::wstring string_cast_t<wchar_t, char>::cast(const char* source, std::size_t length) {
  const work_t<int> work;
  const int measured = work(source, length, nullptr, 0);
  const std::size_t count = static_cast<std::size_t>(measured > 0 ? measured : 0);
  // Three measured characters give 5 zeroed units, of which the converter is offered 4, so the
  // last stays NUL and bounds the wcslen below; the resize then cuts the string to the converted
  // count.
  std::wstring result(count + 2, L'\0');
  int converted = work(source, length, result.data(), count + 1);
  if (converted == -1) converted = static_cast<int>(std::wcslen(result.c_str()));
  result.resize(converted > 0 ? static_cast<std::size_t>(converted) : 0);
  return result;
}

}  // namespace varune
