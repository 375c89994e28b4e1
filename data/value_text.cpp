/*
 * Writes a variant cell as text by switching on its kind, calling itself for the elements of
 * arrays and tables. Boxed cells are tried as double, then as long double, and otherwise shown by
 * their cleaned type name. Nested values go to the same stream, so the caller's number formatting
 * holds throughout, while value_text starts from a fresh stream.
 */
#include "data/value_text.h"

#include <cxxabi.h>

#include <cstdlib>
// GCC 12 reports false "may be used uninitialized" warnings inside <regex>.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <sstream>

namespace varune {

namespace {

std::string readable_name(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // A name that cannot be demangled is used in its raw form. The demangler's buffer comes from
  // malloc and belongs to the caller, hence the free once it is copied; free accepts null.
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  return name;
}

}  // namespace

// The order matters: the keywords go first, then the wrapper, then the blanks.
// "any::detail::any_body_t<struct foo<int> >" loses "struct", then yields "foo<int> " with a blank
// that the last step removes.
std::string cleaned_type_name(const std::type_info& type) {
  static const std::regex keywords(R"((^|[^\w])(class|struct)\s+)", std::regex::ECMAScript);
  static const std::regex body(R"(^\s*any\s*\:\:\s*detail\s*\:\:\s*any_body_t\s*\<\s*(.+)\s*\>\s*$)",
                               std::regex::ECMAScript);
  static const std::regex before_close(R"(\s+\>)", std::regex::ECMAScript);
  static const std::regex trailing(R"(\s+$)", std::regex::ECMAScript);
  std::string name = std::regex_replace(readable_name(type), keywords, "$1");
  std::smatch m;
  // The match refers into name, so str() copies the group out before name is overwritten.
  if (std::regex_match(name, m, body)) name = m[1].str();
  name = std::regex_replace(name, before_close, ">");
  return std::regex_replace(name, trailing, "");
}

std::ostream& write_value_text(std::ostream& out, const variant_t& cell) {
  switch (cell.kind()) {
    case variant_t::empty: out << "unknown"; break;
    case variant_t::boolean: out << (cell.as_bool() ? "true" : "false"); break;
    case variant_t::signed_integer: out << cell.as_int(); break;
    case variant_t::unsigned_integer: out << cell.as_uint(); break;
    case variant_t::single_float: out << cell.as_float(); break;
    // Texts are neither quoted nor escaped, so an array of the one text "a,b" looks the same as
    // one of "a" and "b".
    case variant_t::text: out << *cell.text_value(); break;
    case variant_t::array: {
      out << '[';
      bool first = true;
      for (const variant_t& e : *cell.array_value()) {
        if (!first) out << ',';
        first = false;
        write_value_text(out, e);
      }
      out << ']';
      break;
    }
    case variant_t::table: {
      out << '{';
      bool first = true;
      for (const auto& [key, value] : *cell.table_value()) {
        if (!first) out << ',';
        first = false;
        out << key << ':';
        write_value_text(out, value);
      }
      out << '}';
      break;
    }
    case variant_t::boxed:
      if (const double* d = double_of(cell)) {
        out << *d;
      } else if (holds_long_double(cell)) {
        out << *long_double_of(cell);
      } else {
        out << '(' << cleaned_type_name(cell.body()->type()) << ')';
      }
      break;
    default: out << "(UNKNOWN)"; break;
  }
  return out;
}

std::string value_text(const variant_t& cell) {
  std::ostringstream out;
  write_value_text(out, cell);
  return out.str();
}

// The result is never null, so lookups can be chained through absent members. The shared empty
// cell lives as long as the program; a found member belongs to the table.
const variant_t* value_member(const variant_t& cell, std::string_view key) {
  static const variant_t none;
  const variant_table_t* table = cell.table_value();
  if (!table) return &none;
  const variant_t* found = table->find(key);
  return found ? found : &none;
}

}  // namespace varune
