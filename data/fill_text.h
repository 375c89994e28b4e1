#pragma once
// A format from the game data applied without printf: the first "%s" takes
// the value, "%%" gives "%", and every other "%" is copied as it is.
#include <string>
#include <string_view>

namespace varune::data {

std::string fill_text(std::string_view format, std::string_view value);

}  // namespace varune::data
