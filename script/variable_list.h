#pragma once
// The variable list: the script variables that the index file
// "script\_variable.esc" names, with their values, for the maintainer while
// the game runs in a window ("checkvar" typed opens it). The index file is
// free text up to a line "グローバル変数インデックス", then one name a line
// with an optional comment after "/" ("//" as a rule); lines that begin
// with "/" are skipped and a line "end" ends the list. A missing file gives
// an empty list.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varune::story {

struct variable_entry_t {
  std::string name;
  std::string comment;
  bool operator==(const variable_entry_t&) const = default;
};

// The index file's entries (CP932 text, double-byte characters stepped
// whole).
std::vector<variable_entry_t> parse_variable_index(std::string_view text);

// One row as the list shows it: No., Name, Dec, Hex, Comment.
struct variable_row_t {
  std::string number, name, dec, hex, comment;
  bool operator==(const variable_row_t&) const = default;
};

// The list window: "Value List" with the five columns; its rows are filled
// again each time the script resumes. The window itself is drawn by a
// display the shell installs; without one the list is kept all the same.
struct variable_list_t {
  static constexpr const char* kTitle = "Value List";
  struct column_t {
    const char* title;
    int width;
  };
  static constexpr column_t kColumns[5] = {{"No.", 0}, {"Name", 120}, {"Dec", 40}, {"Hex", 80}, {"Comment", 200}};

  bool open = false;
  std::vector<variable_entry_t> entries;
  std::vector<variable_row_t> rows;
};
variable_list_t& variable_list();

// Opens the list (the index file read, the rows filled); false, with nothing
// opened, while it is open already.
bool open_variable_list();
// Fills "Dec" and "Hex" again from the current values (nothing while shut).
void refresh_variable_list();
void close_variable_list();
// The story update's check: in windowed mode, when the last characters
// typed end with "checkvar", the typed text is emptied and the list opens
// unless it is open. True when it opened.
bool check_variable_list_command(bool windowed);

// The shell's display of the list (the window); called after open and each
// refresh, and with the list shut to take the window away.
std::function<void(const variable_list_t&)>& variable_list_display();

}  // namespace varune::story
