#pragma once
// The title's data that the title and gallery script functions keep: the
// gallery items (part names joined by "+", one flag bit per part), the flag
// bytes and the flag file, the pages of each title mode, and the title data
// object of the title screen (its item batch, selection indices, exit flag).
// The title screen and its gallery popup are reached through TitlePort.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varune::title {

// A number of its own for every title data object made.
std::uint32_t next_title_serial();

// The title screen's data object (InitTitle makes it).
struct title_data_t {
  std::uint32_t serial = next_title_serial();
  std::vector<std::pair<std::string, std::string>> items;  // name, picture file
  std::int32_t add_mark = 0;  // the item count when the batch began
  std::int32_t selection[5] = {-1, -1, -1, -1, -1};  // hover, pressed, clicked, chosen, last chosen
  bool exit = false;
};

struct title_state_t {
  std::vector<std::string> item_names;  // title_item_names
  std::vector<std::uint8_t> flag_bytes;  // title_flag_bytes
  // The names seen, in the order first marked: what the flag file stores
  // (the flag bytes are rebuilt from it at each load).
  std::vector<std::string> seen_names;
  std::vector<std::int32_t> page_max;  // by title mode; grown with 0
  std::vector<std::int32_t> page;
  std::int32_t mode = -1;
  std::uint32_t scramble_code = 0;
  std::wstring flag_path;
  std::int32_t gallery_item = -1;
  // The memory menu's chosen entry (-1: none): the title enters "_mecall"
  // with it as "Result" at its next update.
  std::int32_t memory_chosen = -1;
  std::vector<std::string> balloons;  // balloon texts by item
  std::optional<title_data_t> data;
};

// A file of the title data folder (file id 5), whole; empty when it cannot
// be read. `title_data_file_exists` finds it without reading.
std::vector<std::uint8_t> load_title_data_file(std::string_view file);
bool title_data_file_exists(std::string_view file);

// The program-wide title state (main thread only).
title_state_t& state();

// The parts of an item name, split at "+".
std::vector<std::string_view> item_parts(std::string_view name);
// The flag bit of part k: 1 << k, 0 from the ninth part on.
constexpr std::uint32_t part_bit(std::size_t k) { return k < 8 ? 1u << k : 0u; }

// Marks the part of that name (case ignored) seen in the first item that
// has it; a newly set bit appends the name to seen_names, and with value 1
// the flag file is then written. False for a name no item has.
bool set_me_flag(std::string_view name, std::int32_t value);

// The data files (names in the title data folder, file id 5).
bool load_scramble_code(std::string_view file);
bool load_item_names(std::string_view file);
bool load_page_data(std::string_view file);
// The balloon texts (64-byte records): a missing file keeps the list (true);
// one shorter than a record is "Title: LoadBalloon error." (false).
bool load_balloons(std::string_view file);
// The flag file of file id 1 with the number.
bool load_flags(std::int32_t number);
// The readers behind them, on bytes in memory: the 64-byte name records
// (each up to its zero, or all 64 bytes); a flag file's bytes applied to the
// loaded items (fewer than 10 bytes: nothing; false when its header or
// checksum does not match the code), without writing.
std::vector<std::string> parse_item_names(const std::uint8_t* data, std::size_t size);
bool apply_flag_file(const std::uint8_t* data, std::size_t size);
// Writes the seen list to the flag file, scrambled; false when nothing was
// seen, there is no file or code yet, or the write failed.
bool save_flags();

// The flag file's form: the mode (0 plain, 1 or 2 scrambled; written as 2)
// and a start value (the next global generator output), then the seen
// names, each 32-bit word XORed with a running value: v = v * 1664525 +
// code per word, renewed at every 256th word (mode 1: v ^= code, mode 2:
// v ^= code rotated by 16). `scramble_flag_data` does it in place (the same
// undoes it) and sets the header's mode to 0; false for another mode.
// `restore_flags` undoes it on a copy of the header. Files of the earlier
// form ("VTF1", a checksum, a key stream) are read by `restore_old_flags`
// once and written anew.
bool scramble_flag_data(std::uint8_t* header, std::uint8_t* payload, std::size_t size, std::uint32_t code);
std::vector<std::uint8_t> scramble_flags(const std::vector<std::uint8_t>& plain, std::uint32_t code);
bool restore_flags(const std::uint8_t* header, std::uint8_t* data, std::size_t size, std::uint32_t code);
bool restore_old_flags(const std::uint8_t* header, std::uint8_t* data, std::size_t size, std::uint32_t code);

bool check_flag(std::string_view part);
bool set_full_comp_flag(bool write);
bool check_full_comp_flag();

// Entry `mode` of a list, -1 when missing; setting grows the list with 0.
std::int32_t list_entry(const std::vector<std::int32_t>& list, std::int32_t mode);
void set_list_entry(std::vector<std::int32_t>& list, std::int32_t mode, std::int32_t value);
// Steps the current mode's page by s (-1 or +1), wrapping within 1..max.
void step_page(std::int32_t s);

// Formats a script text with one number: "%%" gives "%", the integer
// conversions (d i u x X o c with flags, width and precision) take the
// number, any other conversion is copied as written. At most 263 bytes, cut
// without splitting a double-byte character.
std::string format_title_text(std::string_view format, std::int32_t number);

}  // namespace varune::title
