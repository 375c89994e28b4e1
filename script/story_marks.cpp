/*
 * Tracks read pages and picked options in two in-memory lists that read_marks() holds for the
 * whole run. The first mark call of each kind loads its file through load_once, then finds or adds
 * the script's entry and updates it. A newly read page changes memory and sets page_marks_dirty,
 * and flush_page_marks writes the file later; a newly picked option is written at once. Each file
 * format has a builder and a parser that must stay in step.
 */
#include "script/story_marks.h"

#include <cstring>

#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/shell_settings.h"
#include "script/runner.h"
#include "script/story_state.h"
#include "sys/file.h"
#include "vlib/sjis.h"

namespace varune::story {

namespace {

// Low byte first whatever the host's byte order: 900 goes out as 84 03 00 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_stem(std::vector<std::uint8_t>& out, const std::string& stem) {
  out.insert(out.end(), stem.begin(), stem.end());
  out.push_back(0);
}

// A bounded reader: every read checks what is left.
struct reader_t {
  const std::uint8_t* data;
  std::size_t size;
  // Never passes size, so size - at cannot wrap; code that moves it by hand must check left()
  // first.
  std::size_t at = 0;

  bool u32(std::uint32_t& v) {
    if (size - at < 4) return false;
    v = static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
        static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
    at += 4;
    return true;
  }
  // Takes the bytes up to the next zero and steps past it. With nothing left, memchr searches zero
  // bytes and finds none, so the read fails.
  bool stem(std::string& s) {
    const void* nul = std::memchr(data + at, 0, size - at);
    if (!nul) return false;
    const std::size_t end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data);
    s.assign(reinterpret_cast<const char*>(data + at), end - at);
    at = end + 1;
    return true;
  }
  std::size_t left() const { return size - at; }
};

std::string stem_of(std::string_view script) { return script_base_name(script); }

template <class Entry>
Entry* find_entry(std::vector<Entry>& list, std::string_view stem) {
  // The pointer goes into the list, so adding an entry can invalidate it; the callers take back()
  // afresh after a push_back.
  for (Entry& e : list)
    if (sjis::iequals(e.stem, stem)) return &e;
  return nullptr;
}

std::wstring marks_path(int number) {
  const wchar_t* p = GetFilePathW(CurrentUserPathTable, 1, number);
  return p ? p : L"";
}

// Reads the file when it exists; a missing file is an empty list.
template <class Read>
bool load_once(bool& loaded, const std::wstring& path, Read read) {
  if (loaded) return true;
  // The flag is set only after success, so a failed read is tried again at the next call, while a
  // missing file or an empty path counts as loaded.
  if (!path.empty() && sys::FileExists(path) && !read(path)) return false;
  loaded = true;
  return true;
}

bool save_bytes(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  if (path.empty()) return false;
  // The folder part, up to the last slash of either kind, is created first, so a save into a
  // folder that does not exist yet has somewhere to go.
  const std::size_t slash = path.find_last_of(L"/\\");
  if (slash != std::wstring::npos) sys::CreateDirectories(std::wstring_view(path).substr(0, slash));
  return SaveBufferFile(path.c_str(), bytes.data(), static_cast<std::uint32_t>(bytes.size())) != 0;
}

}  // namespace

read_marks_t& read_marks() {
  static read_marks_t marks;
  return marks;
}

// With pages 0 and 9 of the stem "a" read, the bytes are 01 00 00 00, 61 00, 02 00 00 00, 01 02.
std::vector<std::uint8_t> page_marks_bytes(const std::vector<page_mark_entry_t>& entries) {
  std::vector<std::uint8_t> out;
  put32(out, static_cast<std::uint32_t>(entries.size()));
  for (const page_mark_entry_t& e : entries) {
    put_stem(out, e.stem);
    put32(out, static_cast<std::uint32_t>(e.bits.size()));
    out.insert(out.end(), e.bits.begin(), e.bits.end());
  }
  return out;
}

std::vector<std::uint8_t> choice_marks_bytes(const std::vector<choice_mark_entry_t>& entries) {
  std::vector<std::uint8_t> out;
  put32(out, static_cast<std::uint32_t>(entries.size()));
  for (const choice_mark_entry_t& e : entries) {
    put_stem(out, e.stem);
    put32(out, static_cast<std::uint32_t>(e.choices.size()));
    for (const std::vector<std::int32_t>& options : e.choices) {
      put32(out, static_cast<std::uint32_t>(options.size()));
      // The cast keeps the bit pattern, so -1 is stored as FF FF FF FF and parse_choice_marks
      // casts it back.
      for (std::int32_t v : options) put32(out, static_cast<std::uint32_t>(v));
    }
  }
  return out;
}

bool parse_page_marks(const std::uint8_t* data, std::size_t size, std::vector<page_mark_entry_t>& out) {
  out.clear();
  if (size == 0) return true;
  reader_t r{data, size};
  std::uint32_t count = 0;
  // Each entry takes at least five bytes: no count can ask for more.
  if (!data || !r.u32(count) || count > r.left() / 5) return false;
  // Parsing fills a local list that is moved out at the end, so a failure halfway leaves out empty
  // rather than half filled.
  std::vector<page_mark_entry_t> list(count);
  for (page_mark_entry_t& e : list) {
    std::uint32_t n = 0;
    if (!r.stem(e.stem) || !r.u32(n) || n > r.left()) return false;
    e.bits.assign(data + r.at, data + r.at + n);
    r.at += n;
  }
  out = std::move(list);
  return true;
}

bool parse_choice_marks(const std::uint8_t* data, std::size_t size, std::vector<choice_mark_entry_t>& out) {
  out.clear();
  if (size == 0) return true;
  reader_t r{data, size};
  std::uint32_t count = 0;
  if (!data || !r.u32(count) || count > r.left() / 5) return false;
  std::vector<choice_mark_entry_t> list(count);
  for (choice_mark_entry_t& e : list) {
    std::uint32_t choices = 0;
    // Each choice needs at least its four-byte option count, so the resize below is bounded by the
    // bytes really present.
    if (!r.stem(e.stem) || !r.u32(choices) || choices > r.left() / 4) return false;
    e.choices.resize(choices);
    for (std::vector<std::int32_t>& options : e.choices) {
      std::uint32_t n = 0;
      if (!r.u32(n) || n > r.left() / 4) return false;
      options.resize(n);
      for (std::int32_t& v : options) {
        std::uint32_t u = 0;
        // Cannot fail: n was checked against left() / 4 above.
        r.u32(u);
        v = static_cast<std::int32_t>(u);
      }
    }
  }
  out = std::move(list);
  return true;
}

std::wstring page_marks_path() { return marks_path(900); }
std::wstring choice_marks_path() { return marks_path(901); }

namespace {

// Reads a mark file into the list: false when it cannot be loaded; a damaged
// file is logged and leaves the list empty (it counts as missing).
template <class Entry>
bool read_mark_file(const std::wstring& path, std::vector<Entry>& list,
                    bool (*parse)(const std::uint8_t*, std::size_t, std::vector<Entry>&), const char* what) {
  list.clear();
  sys::LocalBlock file = LoadFileBlockW(path.c_str());
  // False here keeps load_once from setting its flag. A damaged file still answers true, so the
  // run goes on with an empty list and the next successful save replaces the file.
  if (!file) return false;
  if (!parse(file.data(), file.size(), list)) LogPrintf("read marks: the %s file is damaged; it counts as missing", what);
  return true;
}

}  // namespace

bool read_page_marks(const std::wstring& path) {
  return read_mark_file(path, read_marks().pages, &parse_page_marks, "page-mark");
}

bool read_choice_marks(const std::wstring& path) {
  return read_mark_file(path, read_marks().choices, &parse_choice_marks, "choice-mark");
}

bool write_page_marks(const std::wstring& path) { return save_bytes(path, page_marks_bytes(read_marks().pages)); }

bool write_choice_marks(const std::wstring& path) {
  return save_bytes(path, choice_marks_bytes(read_marks().choices));
}

void clear_page_marks() {
  read_marks().pages.clear();
  story().page_marks_dirty = 0;
  story().current_page = -1;
}

void clear_choice_marks() { read_marks().choices.clear(); }

bool mark_page_read(std::string_view script, std::int32_t page) {
  story_t& s = story();
  // Cleared before the early returns, so a refused page does not leave the previous page's flag
  // behind for flush_page_marks.
  s.unread_page = 0;
  if (page < 0) return false;
  read_marks_t& marks = read_marks();
  if (!marks.pages_loaded) {
    clear_page_marks();
    if (!load_once(marks.pages_loaded, page_marks_path(), read_page_marks)) return false;
  }
  const std::string stem = stem_of(script);
  page_mark_entry_t* e = find_entry(marks.pages, stem);
  // Page 10 lives in byte 1 under mask 4.
  const std::size_t byte = static_cast<std::size_t>(page) / 8;
  if (!e) {
    marks.pages.push_back({stem, std::vector<std::uint8_t>(byte + 1, 0)});
    e = &marks.pages.back();
  }
  if (e->bits.size() < byte + 1) e->bits.resize(byte + 1, 0);
  const auto bit = static_cast<std::uint8_t>(1u << (page % 8));
  // Must be read before the bit is set below, or every page would look read.
  const bool unread = (e->bits[byte] & bit) == 0;
  s.unread_page = unread ? 1 : 0;
  if (unread) s.page_marks_dirty = 1;
  e->bits[byte] |= bit;
  if (MsgSkipUnseen == 0 && unread) s.skip_mode = false;
  s.current_page = page;
  return unread;
}

bool mark_option_picked(std::string_view script, std::int32_t choice, std::int32_t option) {
  if (choice < 0) return false;
  read_marks_t& marks = read_marks();
  if (!marks.choices_loaded) {
    clear_choice_marks();
    if (!load_once(marks.choices_loaded, choice_marks_path(), read_choice_marks)) return false;
  }
  const std::string stem = stem_of(script);
  choice_mark_entry_t* e = find_entry(marks.choices, stem);
  const auto index = static_cast<std::size_t>(choice);
  // An option already in the list returns here without a write.
  if (e && index < e->choices.size()) {
    for (std::int32_t v : e->choices[index])
      if (v == option) return true;
  }
  if (!e) {
    marks.choices.push_back({stem, std::vector<std::vector<std::int32_t>>(index + 1)});
    e = &marks.choices.back();
  }
  // Choices passed over so far get empty lists: marking choice 2 in an entry with one list grows
  // it to three.
  if (e->choices.size() < index + 1) e->choices.resize(index + 1);
  e->choices[index].push_back(option);
  write_choice_marks(choice_marks_path());
  return true;
}

bool option_picked(std::string_view script, std::int32_t choice, std::int32_t option) {
  if (choice < 0) return false;
  // Looks at memory alone and loads nothing, so drawing costs no file access.
  choice_mark_entry_t* e = find_entry(read_marks().choices, stem_of(script));
  if (!e || static_cast<std::size_t>(choice) >= e->choices.size()) return false;
  for (std::int32_t v : e->choices[static_cast<std::size_t>(choice)])
    if (v == option) return true;
  return false;
}

void flush_page_marks() {
  story_t& s = story();
  // A failed write leaves page_marks_dirty set, so a later call with unread_page set tries again.
  if (s.unread_page == 0 || s.page_marks_dirty == 0) return;
  if (write_page_marks(page_marks_path())) s.page_marks_dirty = 0;
}

}  // namespace varune::story
