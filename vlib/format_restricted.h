#pragma once
// Formatting of texts that come from data files: a printf-style format
// whose conversions are not trusted.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace varune {

// Each "%s" takes the next of `texts` while one is left; "%%" gives "%";
// every other "%" (a conversion not supplied, "%n", "%d", a surplus "%s")
// is copied as it stands. The result is cut to `limit` bytes.
std::string format_restricted(std::string_view format, std::initializer_list<std::string_view> texts,
                              std::size_t limit = 1023);

}  // namespace varune
