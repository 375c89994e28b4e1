// Save files and the slot table.
#include "data/save_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>

#include "data/saveload.h"
#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/zf.h"
#include "sys/codepage.h"
#include "sys/file.h"
#include "sys/menu.h"

namespace varune::data {

namespace detail_save_file {

// Little-endian at any alignment: 208 is stored as D0 00 00 00.
void put32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
  at[2] = static_cast<std::uint8_t>(v >> 16);
  at[3] = static_cast<std::uint8_t>(v >> 24);
}
std::uint32_t get32(const std::uint8_t* at) {
  // The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int; the
  // lower bytes cannot reach it.
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// Header fields from bytes, with the strings forced to end in a NUL.
void header_from_bytes(const std::uint8_t* bytes, save_header_t& h) {
  // Copies the raw struct layout, so `bytes` must hold at least 208 bytes; both callers test the
  // length first.
  std::memcpy(&h, bytes, kSaveHeaderSize);
  h.product_name[63] = 0;
  h.title[63] = 0;
  h.filename[31] = 0;
  h.label[31] = 0;
}

std::uint64_t system_filetime() {
  // 100 ns ticks since 1601-01-01.
  const std::time_t now = std::time(nullptr);
  // 11644473600 is the number of seconds from 1601 to 1970, so a time of 0 gives
  // 116444736000000000. The clock counts whole seconds, so two calls within one second return the
  // same value.
  return (static_cast<std::uint64_t>(now) + 11644473600ull) * 10000000ull;
}

// Returns false so that a reader can give its reason and leave in one statement.
bool refuse(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

filetime_clock_t g_filetime_clock = nullptr;
// Not owned: the menu must stay alive while a scan with a null menu can still use it, or be
// dropped with forget_slot_menu.
sys::Menu* g_menu = nullptr;
bool g_filled = false;
int g_cursor = -1;

// Inflates a blob keeping only its first 208 bytes; true when the stream
// is whole. *image_size gets the image length.
bool inflate_header(const std::uint8_t* blob, std::size_t size, std::uint8_t* head, std::size_t* image_size) {
  *image_size = 0;
  if (size < kZipHeaderSize || (blob[0] | (blob[1] << 8)) != kZipMagic || (blob[2] | (blob[3] << 8)) != kZipVersion)
    return false;
  const std::uint32_t raw = get32(blob + 4);
  const std::uint32_t packed = get32(blob + 8);
  // `size` is known to cover the header here, so the subtraction cannot wrap.
  if (raw > kMaxSaveImage || packed > size - kZipHeaderSize) return false;
  z_stream zs{};
  // The negative window size selects raw deflate data, with no zlib header or checksum around it.
  if (inflateInit2(&zs, -15) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(blob + kZipHeaderSize);
  zs.avail_in = packed;
  // Each round overwrites this buffer, so checking a large image takes no more memory than a small
  // one. zlib keeps its own window and does not need the earlier output.
  thread_local std::uint8_t scratch[16384];
  std::size_t total = 0;
  int r = Z_OK;
  while (r == Z_OK) {
    zs.next_out = scratch;
    zs.avail_out = sizeof scratch;
    r = inflate(&zs, Z_NO_FLUSH);
    const std::size_t got = sizeof scratch - zs.avail_out;
    // The header may arrive in pieces: if the first round gives 100 bytes, the next one adds at
    // most 108 at offset 100.
    if (total < kSaveHeaderSize) std::memcpy(head + total, scratch, std::min(got, kSaveHeaderSize - total));
    total += got;
    // More output than the header states is an error, even if the stream has just ended properly.
    if (total > raw) r = Z_DATA_ERROR;
    // All input is used and this round gave nothing, yet the end of the stream has not come: the
    // data is cut short.
    if (r == Z_OK && got == 0 && zs.avail_in == 0) r = Z_BUF_ERROR;
  }
  inflateEnd(&zs);
  *image_size = total;
  return r == Z_STREAM_END;
}

// Whether the file's bytes are those kept beside it as damaged: a load
// found its record damaged.
bool kept_as_damaged(const std::wstring& path, const sys::LocalBlock& file) {
  const std::wstring kept = path + L".damaged";
  if (!sys::FileExists(kept)) return false;
  std::uint64_t size = 0;
  // The sizes are compared first, so the kept copy is loaded only when it could match.
  if (!sys::GetFileInfo(kept, &size, nullptr) || size != file.size()) return false;
  const sys::LocalBlock bytes = LoadFileBlockW(kept.c_str());
  // A later save with different bytes at the same path does not match, so an old kept copy does
  // not condemn it.
  return bytes && bytes.size() == file.size() && std::memcmp(bytes.data(), file.data(), file.size()) == 0;
}

}  // namespace detail_save_file

using namespace detail_save_file;

void save_record_t::reset() {
  // The default header has marker 0, not kSaveMarker. An image built from a freshly reset record
  // is refused by parse_save_image until the marker is set.
  header = save_header_t{};
  section1.clear();
  chunks.clear();
  section2.clear();
  placeless_said = false;
}

save_record_t& interrupt_record() {
  static save_record_t r;
  return r;
}
save_record_t& normal_record() {
  static save_record_t r;
  return r;
}

std::wstring save_file_path(int number) {
  const wchar_t* p = GetFilePathW(CurrentUserPathTable, 1, number);
  // An empty string stands for "no path"; the readers, the writer and the slot scan all test for
  // it.
  return p ? std::wstring(p) : std::wstring();
}

void set_header_text(char* field, std::size_t field_size, const char* text) {
  // Clearing the whole field first supplies the final NUL, since the copy stops one byte short: a
  // 64-byte title takes at most 63 bytes. Null text leaves the field empty. field_size must be at
  // least 1.
  std::memset(field, 0, field_size);
  if (!text) return;
  std::strncpy(field, text, field_size - 1);
}

std::vector<std::uint8_t> build_save_image(const save_record_t& record) {
  std::vector<std::uint8_t> out;
  // The 8 is for the two length words.
  out.reserve(std::max<std::size_t>(2048, kSaveHeaderSize + 8 + record.section1.size() + record.section2.size()));
  out.resize(kSaveHeaderSize);
  std::memcpy(out.data(), &record.header, kSaveHeaderSize);
  std::uint8_t word[4];
  put32(word, static_cast<std::uint32_t>(record.section1.size()));
  out.insert(out.end(), word, word + 4);
  out.insert(out.end(), record.section1.begin(), record.section1.end());
  put32(word, static_cast<std::uint32_t>(record.section2.size()));
  out.insert(out.end(), word, word + 4);
  out.insert(out.end(), record.section2.begin(), record.section2.end());
  // The total is known only now, so it is patched over the copied header; the record's own size
  // field is unchanged. Sections of 100 and 20 bytes give 208 + 4 + 100 + 4 + 20 = 336.
  put32(out.data(), static_cast<std::uint32_t>(out.size()));
  return out;
}

bool parse_save_image(const std::uint8_t* image, std::size_t size, save_record_t& record, std::string* why) {
  record.reset();
  // The extra 4 bytes cover section 1's length word, which is read below without another check.
  if (!image || size < kSaveHeaderSize + 4) return refuse(why, "the image is shorter than 212 bytes");
  header_from_bytes(image, record.header);
  if (record.header.size == 0) {
    // Each refusal after the header is copied resets the record, so a caller is not left with a
    // half-filled one.
    record.reset();
    return refuse(why, "the header's size word is 0");
  }
  if (record.header.marker != kSaveMarker) {
    record.reset();
    return refuse(why, "the header lacks the save marker");
  }
  std::size_t at = kSaveHeaderSize;
  const std::uint32_t len1 = get32(image + at);
  at += 4;
  // Comparing with the bytes left avoids an overflowing sum: in a 300-byte image, `at` is 212 and
  // section 1 may take up to 88 bytes.
  if (len1 > size - at) {
    record.reset();
    return refuse(why, "section 1 runs past the end of the image");
  }
  record.section1.assign(image + at, image + at + len1);
  at += len1;
  // Section 2 is optional: a version below 2, or an image that ends after section 1, still parses
  // and leaves it empty.
  if (record.header.version >= 2 && at + 4 <= size) {
    const std::uint32_t len2 = get32(image + at);
    at += 4;
    if (len2 != 0 && len2 <= size - at) record.section2.assign(image + at, image + at + len2);
  }
  return true;
}

bool write_save_file(const std::wstring& path, const save_record_t& record, bool write_through) {
  if (path.empty()) return false;
  // The folder exists before the write, so the save always goes through a
  // temporary file and a rename.
  const std::size_t slash = path.find_last_of(L"/\\");
  if (slash != std::wstring::npos) sys::CreateDirectories(path.substr(0, slash));
  // The old file gets the same full check as a load, section 1 included, and this must come before
  // the write replaces it. `before` is only a place to parse into.
  if (sys::FileExists(path)) {
    sys::LocalBlock old = LoadFileBlockW(path.c_str());
    save_record_t before;
    std::string why;
    if (old && !read_save_blob(old.data(), old.size(), before, &why)) keep_damaged_save(path, why);
  }
  const std::vector<std::uint8_t> image = build_save_image(record);
  return SaveZippedFile(path.c_str(), image.data(), static_cast<std::uint32_t>(image.size()), write_through) != 0;
}

bool read_save_blob(const std::uint8_t* blob, std::size_t size, save_record_t& record, std::string* why) {
  record.reset();
  record.section1.reserve(2048);
  // Twelve bytes are enough for the size word read at offset 4 below.
  if (!blob || size < 12) return refuse(why, "the file is shorter than 12 bytes");
  // The stated image size is checked before anything is allocated.
  if (get32(blob + 4) > kMaxSaveImage) return refuse(why, "the stated image size is too large");
  std::uint32_t image_size = 0;
  sys::LocalBlock image = ZipToByte(blob, size, &image_size);
  if (!image) return refuse(why, "the compressed data is damaged");
  return parse_save_image(image.data(), image_size, record, why);
}

bool holds_save_image(const std::uint8_t* blob, std::size_t size, std::uint8_t* header) {
  std::uint8_t head[kSaveHeaderSize] = {};
  std::size_t image_size = 0;
  // Neither the size word nor the marker is tested, so a blob accepted here can still be refused
  // by parse_save_image. The header goes through a local buffer, so the caller's stays untouched
  // on failure.
  if (!blob || !inflate_header(blob, size, head, &image_size) || image_size < kSaveHeaderSize) return false;
  if (header) std::memcpy(header, head, kSaveHeaderSize);
  return true;
}

bool read_save_file(const std::wstring& path, save_record_t& record, std::string* why) {
  record.reset();
  if (path.empty() || !sys::FileExists(path)) return refuse(why, "there is no such file");
  sys::LocalBlock file = LoadFileBlockW(path.c_str());
  if (!file) return refuse(why, "the file cannot be read");
  return read_save_blob(file.data(), file.size(), record, why);
}

std::vector<save_slot_t>& slot_table() {
  static std::vector<save_slot_t> table(kSlotCount);
  return table;
}
bool slot_table_filled() { return g_filled; }
void clear_slot_table() {
  for (save_slot_t& s : slot_table()) s = save_slot_t{};
  // Makes the next unforced load_slot_headers read the files again.
  g_filled = false;
}

void load_slot_headers(bool force) {
  // Once filled, the table does not follow changes on disk until a forced call or
  // clear_slot_table.
  if (!force && g_filled) return;
  std::vector<save_slot_t>& table = slot_table();
  // The loop skips a slot without a file, so its old entry has to be wiped here.
  for (save_slot_t& s : table) s = save_slot_t{};
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const std::wstring path = slot_file_path(slot);
    std::uint64_t file_size = 0, written = 0;
    if (path.empty() || !sys::GetFileInfo(path, &file_size, &written)) continue;
    // A file that is there but does not read is not an empty slot: a save
    // into it would lose it.
    const auto damaged = [&](const char* why) {
      table[slot].damaged = 1;
      keep_damaged_save(path, why);
    };
    // A folder in the file's place: nothing to keep, and no save can be
    // written there.
    if (sys::DirectoryExists(path)) {
      table[slot].damaged = 1;
      continue;
    }
    if (file_size < 12) {
      damaged("the file is shorter than 12 bytes");
      continue;
    }
    // Judged from the file info, so a file over 67108864 bytes is refused without being loaded.
    if (file_size > kMaxSaveImage) {
      damaged("the file is larger than a save can be");
      continue;
    }
    sys::LocalBlock file = LoadFileBlockW(path.c_str());
    // A file that cannot be read (no bytes to keep) is no empty slot either.
    if (!file || file.size() < 12) {
      table[slot].damaged = 1;
      continue;
    }
    std::uint8_t head[kSaveHeaderSize] = {};
    std::size_t image_size = 0;
    // Runs the whole stream, so damage behind the header shows too, but the sections are not
    // parsed. A section 1 that runs past the image is found only by a load; kept_as_damaged below
    // carries that finding into later scans.
    if (!inflate_header(file.data(), file.size(), head, &image_size)) {
      damaged("the compressed data is damaged");
      continue;
    }
    if (image_size < kSaveHeaderSize) {
      damaged("the image is shorter than its header");
      continue;
    }
    if (get32(head) == 0) {
      damaged("the header's size word is 0");
      continue;
    }
    // Offset 8 is the marker, after the size and version words.
    if (get32(head + 8) != kSaveMarker) {
      damaged("the header lacks the save marker");
      continue;
    }
    if (kept_as_damaged(path, file)) {
      table[slot].damaged = 1;
      continue;
    }
    header_from_bytes(head, table[slot].header);
    // The file's write time, not a header field, decides which slot is newest.
    table[slot].saved_at = written;
    table[slot].present = 1;
  }
  g_filled = true;
}

void mark_slot_damaged(int slot, const std::string& why) {
  if (slot < 0 || slot >= kSlotCount) return;
  save_slot_t& entry = slot_table()[slot];
  // Wiping the entry also clears `present`, so the slot drops out of the newest-slot searches and
  // its load item is grayed.
  entry = save_slot_t{};
  entry.damaged = 1;
  keep_damaged_save(slot_file_path(slot), why);
}

// Searches first up to but not including last, in the table as it stands, and returns -1 when no
// slot there is present. On equal times the lowest slot wins: times 5, 9, 9 in slots 0 to 2 give
// 1.
int find_newest_slot(int first, int last) {
  const std::vector<save_slot_t>& table = slot_table();
  int best = -1;
  for (int s = std::max(first, 0); s < last && s < kSlotCount; ++s) {
    if (!table[s].present) continue;
    if (best < 0 || table[s].saved_at > table[best].saved_at) best = s;
  }
  return best;
}

int& auto_slot_cursor() { return g_cursor; }

void choose_auto_slot() {
  // With no automatic save present the cursor stays at 109, the end of the ring.
  g_cursor = kInterruptSlot - 1;
  load_slot_headers(false);
  const std::vector<save_slot_t>& table = slot_table();
  std::uint64_t newest = 0;
  for (int s = kFirstAutoSlot; s < kInterruptSlot; ++s)
    if (table[s].present && table[s].saved_at >= newest) {
      g_cursor = s;
      newest = table[s].saved_at;
    }
  // Equal times can span the ring's wrap. If 109, 100 and 101 share the newest time, the loop
  // above picks 109; this one follows the run from the start of the ring and moves the cursor to
  // 101. An older save at the start stops it at once, and the first choice stands.
  for (int s = kFirstAutoSlot; s < kInterruptSlot; ++s) {
    if (!table[s].present) continue;
    if (table[s].saved_at != newest) break;
    g_cursor = s;
  }
}

std::string slot_item_text(int slot) {
  // Tested before `present`, which is 0 for a damaged slot too and would make it look empty.
  if (slot >= 0 && slot < kSlotCount && slot_table()[slot].damaged) return "データ破損";
  if (slot < 0 || slot >= kSlotCount || !slot_table()[slot].present) return "データ無し";
  const save_slot_t& s = slot_table()[slot];
  // The reverse of system_filetime. Signed arithmetic lets a time before 1970 come out negative
  // instead of wrapping.
  const std::int64_t seconds = static_cast<std::int64_t>(s.saved_at / 10000000ull) - 11644473600ll;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  {
    static std::mutex m;
    // std::localtime may return a shared buffer, so the result is copied out while the lock is
    // held; the lock covers only calls made here.
    std::lock_guard<std::mutex> lock(m);
    if (const std::tm* p = std::localtime(&t)) local = *p;
  }
  char date[32], time_text[16];
  std::strftime(date, sizeof date, "%Y/%m/%d", &local);
  std::strftime(time_text, sizeof time_text, "%H:%M", &local);
  char title_cp932[64];
  std::memcpy(title_cp932, s.header.title, 64);
  title_cp932[63] = 0;
  std::string out = std::string(date) + " " + time_text + " ";
  // Titles are CP932; the menu model holds UTF-8.
  const std::string title = sys::Cp932ToUtf8(title_cp932);
  return out + title;
}

void set_slot_menu_item(sys::Menu* menu, int slot, bool is_default) {
  if (!menu || slot < 0 || slot >= kSlotCount) return;
  const bool present = slot_table()[slot].present != 0;
  const std::string text = slot_item_text(slot);
  auto apply = [&](std::uint32_t id, bool grayed) {
    sys::MenuItem* item = menu->Find(id);
    if (!item) return;
    item->text = text;
    // Clears just these three bits, so a slot that was the default or grayed before does not stay
    // so, and other state bits survive.
    item->state &= ~(sys::MF_GRAYED | sys::MF_DISABLED | kMenuDefaultState);
    if (grayed) item->state |= sys::MF_GRAYED | sys::MF_DISABLED;
    if (is_default) item->state |= kMenuDefaultState;
  };
  // Slots from 100 up cannot be saved to from the menu. A damaged slot below 100 can, and
  // write_save_file then checks the old file first.
  apply(kSaveCommandBase + slot, slot >= kFirstAutoSlot);
  // A damaged slot has `present` 0, so its load item is grayed as well. Slot 100 has save id 40500
  // and load id 40300.
  apply(kLoadCommandBase + slot, !present);
}

void clear_default_menu_items(sys::Menu* menu) {
  if (!menu) return;
  // Looks exactly one popup level below the given menu, which is why scan_save_headers passes in
  // the popups of the top items.
  for (sys::MenuItem& sub : menu->items()) {
    if (!sub.popup) continue;
    for (sys::MenuItem& item : sub.popup->items())
      if (item.state & kMenuDefaultState) {
        item.text.clear();
        item.state = 0;
      }
  }
}

void scan_save_headers(sys::Menu* menu) {
  if (menu) g_menu = menu;
  menu = g_menu;
  // Must come before the searches, which read the table without filling it. It also runs when
  // there is no menu.
  load_slot_headers(false);
  const int newest_normal = find_newest_slot(0, kFirstAutoSlot);
  const int newest_auto = find_newest_slot(kFirstAutoSlot, kInterruptSlot);
  if (!menu) return;
  // Clearing comes before the slot items are set, because it blanks text and state that the loops
  // below write again.
  for (int i = 0; i < 2; ++i)
    if (sys::MenuItem* sub = menu->At(i); sub && sub->popup) clear_default_menu_items(sub->popup.get());
  for (int s = 0; s < kFirstAutoSlot; ++s) set_slot_menu_item(menu, s, s == newest_normal);
  // Includes the interrupt slot 110, but newest_auto comes from 100 to 109, so 110 gets no default
  // mark. A result of -1 matches no slot.
  for (int s = kFirstAutoSlot; s < kSlotCount; ++s) set_slot_menu_item(menu, s, s == newest_auto);
}

void forget_slot_menu() { g_menu = nullptr; }

int slot_of_save_command(std::uint32_t id) {
  // Accepts 40400 to 40510; the lower bound is tested first, so the unsigned subtraction cannot
  // wrap.
  return id >= kSaveCommandBase && id < kSaveCommandBase + kSlotCount ? static_cast<int>(id - kSaveCommandBase) : -1;
}
int slot_of_load_command(std::uint32_t id) {
  // Accepts 40200 to 40310, which does not overlap the save ids.
  return id >= kLoadCommandBase && id < kLoadCommandBase + kSlotCount ? static_cast<int>(id - kLoadCommandBase) : -1;
}

filetime_clock_t set_filetime_clock(filetime_clock_t clock) {
  // The previous clock is returned so that the caller can put it back.
  const filetime_clock_t old = g_filetime_clock;
  g_filetime_clock = clock;
  return old;
}
std::uint64_t filetime_now() { return g_filetime_clock ? g_filetime_clock() : system_filetime(); }

}  // namespace varune::data
