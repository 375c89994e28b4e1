#pragma once
// The game text table and its composition kit.
//
// "data\btText.dat" is one packed table: group number (decimal key) → table
// of id (decimal key) → a text or an array of texts. A one-element array is
// a single text; longer arrays are lists whose element 0 is also the single
// text. Keys are read as atoi reads them ("07" is group 7, letters are 0).
// The table loads on the first lookup; a failed load is not retried until
// the table is reset.
//
// Messages are composed in a text_builder_t: a template from group 2, its
// inline tags expanded, then placeholders replaced in the order they are to
// be consumed ("<unit>", "<skill>", "<item>"/"<item2>", "<trap>", "<num>",
// "<str>", "<col>"), coloured with tags such as "[ff8000]" ... "[]".
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vlib/basic_string.h"
#include "vlib/string_format.h"

namespace varune {

// A text handle: the reference-counted narrow text (CP932); the null string
// is the empty text.
using text_handle_t = basic_string_t<char>;

struct bt_text_group_t {
  std::map<std::int32_t, text_handle_t> singles;
  std::map<std::int32_t, std::vector<text_handle_t>> lists;
};

struct bt_text_table_t {
  std::map<std::int32_t, bt_text_group_t> groups;
  text_handle_t empty;
  std::atomic<bool> needs_loading{true};
};

// The program-wide table.
bt_text_table_t& bt_text_table();

// The single text of (group, id), or the empty text. Loads first when needed.
// Valid until the table is reset.
const text_handle_t* bt_text_find(std::int32_t group, std::int32_t id);
// Index 0: the single text; n >= 1: element n of the id's list; else empty.
const text_handle_t* bt_text_list_item(std::int32_t group, std::int32_t id, std::int32_t index);

// Loads the data file when the table needs loading (once, under the table's
// lock).
void bt_text_load();
// Replaces the table with what the bytes of a data file give and marks it
// loaded (the load without the file).
void bt_text_load_from(const std::uint8_t* data, std::size_t size);
// Empties the table and marks it for loading. Main thread, while no one
// reads it.
void bt_text_reset();

// Colour tags.
inline constexpr const wchar_t* kTextOrange = L"[ff8000]";
inline constexpr const wchar_t* kTextCyan = L"[80ffff]";
inline constexpr const wchar_t* kTextGreen = L"[40ff40]";
inline constexpr const wchar_t* kTextPink = L"[ff80ff]";
inline constexpr const wchar_t* kTextYellow = L"[ffff40]";
inline constexpr const wchar_t* kTextDefaultColour = L"[]";

// Placeholder kinds.
enum text_placeholder_t : std::int32_t {
  placeholder_unit = 0,
  placeholder_skill = 1,
  placeholder_item = 2,  // "<item>" first, "<item2>" after
  placeholder_item2 = 3,
  placeholder_trap = 4,
  placeholder_num = 5,
  placeholder_str = 6,
  placeholder_col = 7,
};

struct text_builder_t {
  std::wstring text;
  std::int32_t item_count = 0;

  // Every occurrence of the kind's placeholder becomes the value (coloured:
  // colour + value + "[]"), through the regular-expression replacement with
  // the value as its format ("$$" gives "$", "$&" the placeholder). Kinds 8
  // and above do nothing. Kind 2 takes "<item>" for the first item of the
  // message and "<item2>" for every later one.
  text_builder_t& replace_placeholder(std::int32_t kind, const wchar_t* value, const wchar_t* colour);
  // The same for a value the player typed: its "$" signs stay as they are.
  text_builder_t& replace_input_placeholder(std::int32_t kind, const wchar_t* value, const wchar_t* colour);
  text_builder_t& replace_placeholder_str(std::int32_t kind, const text_handle_t& value, const wchar_t* colour);
  // The group-1 name of id, placeholder kind 0.
  text_builder_t& replace_unit_placeholder(std::int32_t id, const wchar_t* colour);
  // Kind 0; cyan for the units 10, 20 and 30, orange for the others.
  text_builder_t& replace_placeholder_by_type(std::int32_t unit_id);
  // By the id's top byte: 0 as by type, 1 a trap (green), 2-8 an item
  // (yellow), 16 and 18 a skill (pink); others change nothing.
  text_builder_t& replace_name_placeholder(std::int32_t id);
  text_builder_t& replace_skill_placeholder(std::int32_t id);
  text_builder_t& replace_num_placeholder(std::int32_t n);
  text_builder_t& replace_colour_placeholder(const wchar_t* tag);
};

// Fills the builder from the group-2 entry (id, index), keeps the inner
// text of "<w...>" tags and removes the tags d, s, w and i with at most one
// more character; the item count starts again at 0.
text_builder_t& expand_text_tags(text_builder_t& builder, std::int32_t id, std::int32_t index);

// Conversions through the thread's ANSI code page (to_wstring:
// vlib/string_format.h).
inline basic_string_t<char> to_narrow_text(const std::wstring& text) { return from_wstring(text); }

// printf-style formatting into wide buffers of 4096 and 64 characters
// (terminator included; "%ls" for wide texts). The number of characters
// written, or -1 when formatting failed or the text was cut (the buffer then
// holds the cut text).
int vformat_wide(wchar_t* buffer, std::size_t capacity, const wchar_t* format, va_list args);
int format_wide_4096(wchar_t (&buffer)[4096], const wchar_t* format, ...);
int format_wide_64(wchar_t (&buffer)[64], const wchar_t* format, ...);

}  // namespace varune
