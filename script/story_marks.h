#pragma once
// Read marks: which pages of which scripts the player has read, and which
// options of which choices the player has picked, kept across program runs
// in two files of the save folder (save900.dat and save901.dat). Both files
// are little-endian with no header: an entry count, then per entry the
// script's stem with its zero byte and its data (page marks: a byte count
// and that many bit bytes; choice marks: a choice count, then per choice an
// option count and that many int32 values). The files are read once per
// program run, on first use; a damaged file counts as missing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varune::story {

struct page_mark_entry_t {
  std::string stem;
  std::vector<std::uint8_t> bits;  // bit (n mod 8) of byte n / 8: page n
  bool operator==(const page_mark_entry_t&) const = default;
};

struct choice_mark_entry_t {
  std::string stem;
  std::vector<std::vector<std::int32_t>> choices;  // picked values, in order
  bool operator==(const choice_mark_entry_t&) const = default;
};

struct read_marks_t {
  std::vector<page_mark_entry_t> pages;
  std::vector<choice_mark_entry_t> choices;
  bool pages_loaded = false;
  bool choices_loaded = false;
};
// The program-wide marks (main thread only).
read_marks_t& read_marks();

// The two files' bytes, and their readers: false (the list left empty) for
// a file shorter than its counts or a stem without its zero.
std::vector<std::uint8_t> page_marks_bytes(const std::vector<page_mark_entry_t>& entries);
std::vector<std::uint8_t> choice_marks_bytes(const std::vector<choice_mark_entry_t>& entries);
bool parse_page_marks(const std::uint8_t* data, std::size_t size, std::vector<page_mark_entry_t>& out);
bool parse_choice_marks(const std::uint8_t* data, std::size_t size, std::vector<choice_mark_entry_t>& out);

// The files: wide file id 1 with the numbers 900 and 901.
std::wstring page_marks_path();
std::wstring choice_marks_path();

// Records that page `page` of the script (any path; its stem is used,
// without regard to case) is shown; true when it was unread. Sets the
// story's unread_page, page_marks_dirty and current_page; an unread page
// switches skipping off unless "MsgSkipUnseen" is on. A negative page, or
// a mark file that cannot be read, answers false.
bool mark_page_read(std::string_view script, std::int32_t page);
// Records a picked option of choice `choice` of the script; the file is
// written at once when the option is new. False for a negative choice or
// an unreadable file.
bool mark_option_picked(std::string_view script, std::int32_t choice, std::int32_t option);
// Whether an option was picked before (for drawing).
bool option_picked(std::string_view script, std::int32_t choice, std::int32_t option);

bool write_page_marks(const std::wstring& path);
bool write_choice_marks(const std::wstring& path);
// Replace the lists by the file's content; a damaged file is logged and
// leaves an empty list (false).
bool read_page_marks(const std::wstring& path);
bool read_choice_marks(const std::wstring& path);
// Empty the lists; the page marks' clearing also resets page_marks_dirty
// and current_page (-1).
void clear_page_marks();
void clear_choice_marks();

// The update's write when the script resumes: with unread_page and
// page_marks_dirty both set, the page-mark file is written and, when that
// succeeded, the dirty mark cleared.
void flush_page_marks();

}  // namespace varune::story
