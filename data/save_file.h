#pragma once
// Save files and the slot table. A slot file is one "ZF" blob holding the
// save image: a 208-byte header, then section 1 (the "SCR " variable chunk
// and the game record) and section 2 (the story replay state), each after
// its u32 length. Slots 0-99 are the player's, 100-109 the automatic ring,
// 110 the interrupt save; file number = slot + 1 ("save\save%03d.dat").
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sys {
class Menu;
}

namespace varune::data {

constexpr int kSlotCount = 111;
constexpr int kFirstAutoSlot = 100;
constexpr int kInterruptSlot = 110;
constexpr int kGlobalSaveNumber = 980;
constexpr int kConsumedInterruptNumber = 311;
constexpr std::uint32_t kSaveCommandBase = 40400;
constexpr std::uint32_t kLoadCommandBase = 40200;
// The high word of a posted load command that never asks and, refused,
// shows nothing (the scripts' _LoadGameData with its flag false).
constexpr std::uint32_t kQuietLoadCode = 0x7F02;
constexpr std::uint32_t kSaveMarker = 0xFFFFFFFFu;
constexpr std::uint32_t kSaveVersion = 5;
constexpr std::uint32_t kScriptChunkMagic = 0x20524353u;  // "SCR "
constexpr std::size_t kSaveHeaderSize = 208;
// Largest image a save file may unpack to.
constexpr std::uint32_t kMaxSaveImage = 64u << 20;

struct save_header_t {
  std::uint32_t size = kSaveHeaderSize;
  std::uint32_t version = kSaveVersion;
  std::uint32_t marker = 0;
  std::uint32_t product_ver = 0;
  char product_name[64] = {};
  char title[64] = {};
  char filename[32] = {};
  char label[32] = {};
};
static_assert(sizeof(save_header_t) == kSaveHeaderSize);

struct save_record_t {
  save_header_t header;
  std::vector<std::uint8_t> section1;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> chunks;  // {start, length}, memory only
  std::vector<std::uint8_t> section2;
  // Memory only: an automatic save of this record was skipped for want of
  // a save point, and the log said so.
  bool placeless_said = false;

  void reset();
};

struct save_slot_t {
  save_header_t header;
  std::uint64_t saved_at = 0;  // FILETIME (UTC)
  std::uint8_t present = 0;
  // The file is there but does not read as a save (kept aside as
  // "<file>.damaged"), or a folder stands in its place; the slot holds no
  // save.
  std::uint8_t damaged = 0;
};

// The two program-wide records.
save_record_t& interrupt_record();
save_record_t& normal_record();

// The slot's file path ("save\save%03d.dat" under the user folder) for a
// file number (slot + 1, 980, 311, ...).
std::wstring save_file_path(int number);
inline std::wstring slot_file_path(int slot) { return save_file_path(slot + 1); }

// Copies text into a fixed field, cut so that a NUL always ends it.
void set_header_text(char* field, std::size_t field_size, const char* text);

// The uncompressed image of a record (size field = image length).
std::vector<std::uint8_t> build_save_image(const save_record_t& record);
// Parses an image into the record (read_save_file's steps 4-6). False
// below 212 bytes, for a header whose size word is 0 or that lacks the save
// marker (it is no save), and for a section 1 that is stated non-empty but
// runs past the image (it would restore nothing); a section 2 past the end
// is left empty. The readers below put what is wrong into *why (when given).
bool parse_save_image(const std::uint8_t* image, std::size_t size, save_record_t& record,
                      std::string* why = nullptr);
// Writes the record as a "ZF" blob through a temporary file, synced and
// renamed; the save folder is made first. A file at the path that does not
// read as a save is kept aside first (keep_damaged_save).
bool write_save_file(const std::wstring& path, const save_record_t& record, bool write_through);
bool read_save_file(const std::wstring& path, save_record_t& record, std::string* why = nullptr);
// read_save_file on a blob in memory.
bool read_save_blob(const std::uint8_t* blob, std::size_t size, save_record_t& record, std::string* why = nullptr);
// Whether a blob is a save: a whole "ZF" stream whose image holds at least
// a save header. Logs nothing (for probes of files that may be something
// else); `header` (208 bytes), when given, gets the image's header.
bool holds_save_image(const std::uint8_t* blob, std::size_t size, std::uint8_t* header = nullptr);

// The slot table.
std::vector<save_slot_t>& slot_table();
bool slot_table_filled();
void clear_slot_table();
// Fills the table from the slot files; a file that is there but does not
// read as a save (a folder too) is marked damaged, kept aside and logged
// (keep_damaged_save). A file whose bytes were kept aside before, by a
// load that found its record damaged, stays damaged.
void load_slot_headers(bool force);
// A slot whose file a load refused as damaged: its entry says so, and its
// bytes are kept aside (keep_damaged_save).
void mark_slot_damaged(int slot, const std::string& why);
int find_newest_slot(int first, int last);
void choose_auto_slot();
// The automatic-slot cursor (-1 until chosen).
int& auto_slot_cursor();

// The caption of a slot's menu item: "データ無し", "データ破損" (a damaged
// file) or "<date> <time> <title>" (UTF-8).
std::string slot_item_text(int slot);
// Default (bold) state bit of a menu item.
constexpr unsigned kMenuDefaultState = 0x1000;
void set_slot_menu_item(sys::Menu* menu, int slot, bool is_default);
void clear_default_menu_items(sys::Menu* menu);
// Refreshes the table (not forced) and the slot items; null: the menu of
// the last call.
void scan_save_headers(sys::Menu* menu);

// Test seam: forgets the menu of the last scan.
void forget_slot_menu();

// Command id to slot (-1 when none).
int slot_of_save_command(std::uint32_t id);
int slot_of_load_command(std::uint32_t id);

// Test seam: the FILETIME "now" of saves made by the program (null: the
// system clock).
using filetime_clock_t = std::uint64_t (*)();
filetime_clock_t set_filetime_clock(filetime_clock_t clock);
std::uint64_t filetime_now();

}  // namespace varune::data
