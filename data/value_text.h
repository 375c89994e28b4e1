#pragma once
// The text form of a value cell as log lines show it, and lookups into a
// cell.
#include <ostream>
#include <string>
#include <string_view>
#include <typeinfo>

#include "data/variant.h"

namespace varune {

// Appends the cell's text form: "unknown" (empty), "true"/"false", integers
// in decimal, floats and boxed numbers in the stream's default format, texts
// as they are, "[a,b]" arrays, "{key:value,...}" tables in iteration order,
// "(<type>)" other boxed objects and "(UNKNOWN)" kinds above 8.
std::ostream& write_value_text(std::ostream& out, const variant_t& cell);
std::string value_text(const variant_t& cell);

// The member of a table cell (keys compared byte for byte); for any other
// cell or an absent key, one shared empty cell.
const variant_t* value_member(const variant_t& cell, std::string_view key);

// The run-time type name of a boxed body, cleaned: without the words class
// and struct, the held type of any::detail::any_body_t<T>, no blanks before
// '>' or at the end.
std::string cleaned_type_name(const std::type_info& type);

}  // namespace varune
