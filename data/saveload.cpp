// Saving and loading the game.
#include "data/saveload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "data/game_record.h"
#include "data/save_file.h"
#include "data/slot_ops.h"
#include "data/thumbnail.h"
#include "platform/clock.h"
#include "platform/file_access.h"
#include "platform/log.h"
#include "platform/program_info.h"
#include "sys/codepage.h"
#include "sys/file.h"

namespace varune::data {

namespace detail_saveload {

// Overwrites four bytes in place, lowest byte first, so the vector must already reach at + 4.
// 0x01020304 is stored as 04 03 02 01.
void put_word(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
  out[at + 2] = static_cast<std::uint8_t>(v >> 16);
  out[at + 3] = static_cast<std::uint8_t>(v >> 24);
}
void append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  put_word(out, out.size() - 4, v);
}
void append64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The caller must have checked that four bytes are there. The top byte is cast before its shift
// because a value of 0x80 or more, promoted to int, would be shifted into the sign bit.
std::uint32_t read32(const std::uint8_t* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}
// Starts at the highest byte and shifts down to the lowest, the reverse of append64, so both agree
// on any host byte order. Eight bytes must be readable.
std::uint64_t read64(const std::uint8_t* at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

// These two stand in whenever no port is registered, so the accessors below can hand out a
// reference without callers testing for null.
story_save_port_t g_neutral_story;
shell_save_port_t g_neutral_shell;
story_save_port_t* g_story = nullptr;
shell_save_port_t* g_shell = nullptr;
seconds_clock_t g_seconds_clock = nullptr;
// Holds -2 before any load, the slot after a load that succeeded, and -1 once save_game has moved
// on to another automatic slot. It is read together with g_last_load_time.
int g_last_loaded = -2;
double g_last_load_time = 0.0;
bool g_load_kept_game = true;

const char* const kSaveFailedNotice =
    "ゲームデータの保存に失敗しました。\r\n \r\nセーブが出来ない原因としてセキュリティソフトの影響が考えられます。"
    "\r\nお手数ですが、一時的に機能を停止するか除外指定してみてください。\r\n"
    "詳しくはお使いのセキュリティソフトのマニュアルをご覧ください。";

double now_seconds() { return g_seconds_clock ? g_seconds_clock() : GetSeconds(); }

// Packs the low byte of major and minor and the 16-bit build into one word: version 1.2 with build
// 3 gives 0x01020003. Without version information the result is 0.
std::uint32_t product_ver() {
  const FixedFileInfo* info = GetExeVersionInfo();
  if (!info) return 0;
  const std::uint32_t major = (info->product_version_ms >> 16) & 0xFF;
  const std::uint32_t minor = info->product_version_ms & 0xFF;
  const std::uint32_t build = info->product_version_ls >> 16;
  return major << 24 | minor << 16 | build;
}

std::string utf8(const char* cp932) { return sys::Cp932ToUtf8(cp932 ? cp932 : ""); }

// The interrupt slot is tested first because its number lies above the automatic slots and would
// otherwise be named "Auto".
const char* kind_name(int slot) {
  if (slot == kInterruptSlot) return "Interrupt";
  return slot >= kFirstAutoSlot ? "Auto" : "Normal";
}

// A header text field up to its first NUL.
std::string field_text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// Where a load of the record resumes: its script file and label, both
// needed.
bool names_a_place(const save_header_t& h) {
  return !field_text(h.filename, sizeof h.filename).empty() && !field_text(h.label, sizeof h.label).empty();
}

// The memory variables in the record's "SCR " chunk take their live values
// (added when the chunk lacks them); the game record after the chunk moves
// with it.
void refresh_memory_variables(save_record_t& record) {
  story_save_port_t& story = story_save_port();
  const std::vector<std::string> names = story.memory_variable_names();
  // Twelve bytes are the chunk's head; with fewer there is no length at offset 8 to read.
  if (names.empty() || record.section1.size() < 12) return;
  // The chunk states its own length. Capping it at the section size keeps the copy of the
  // following bytes in range.
  const std::size_t chunk_end = std::min<std::size_t>(read32(record.section1.data() + 8), record.section1.size());
  std::vector<script_variable_t> variables;
  if (!parse_script_chunk(record.section1.data(), chunk_end, variables)) return;
  for (const std::string& name : names) {
    const std::uint64_t value = story.script_variable(name);
    auto it = std::find_if(variables.begin(), variables.end(), [&](const script_variable_t& v) { return v.first == name; });
    if (it != variables.end()) {
      it->second = value;
    } else {
      variables.emplace_back(name, value);
    }
  }
  const std::vector<std::uint8_t> chunk = build_script_chunk(variables);
  // Only the script chunk is replaced; the bytes from the old chunk end on, the game record, are
  // carried over unchanged.
  std::vector<std::uint8_t> section1 = chunk;
  section1.insert(section1.end(), record.section1.begin() + static_cast<std::ptrdiff_t>(chunk_end), record.section1.end());
  record.section1 = std::move(section1);
  // The difference may be negative, hence the signed type. If the chunk grows from 40 to 51 bytes,
  // moved is 11 and a game record that began at 40 now begins at 51, its size unchanged.
  const std::int64_t moved = static_cast<std::int64_t>(chunk.size()) - static_cast<std::int64_t>(chunk_end);
  for (std::size_t i = 0; i < record.chunks.size(); ++i) {
    if (i == 0) {
      record.chunks[0].second = static_cast<std::uint32_t>(chunk.size());
    } else {
      record.chunks[i].first = static_cast<std::uint32_t>(record.chunks[i].first + moved);
    }
  }
}

// Leaves the section holding just the script chunk, with one {offset, size} entry for it.
// save_game relies on this when it appends the game record and its entry behind it.
void build_section1(save_record_t& record) {
  record.section1.clear();
  record.section1.reserve(2048);
  record.chunks.clear();
  record.section1 = build_script_chunk(story_save_port().script_variables());
  record.chunks.push_back({0, static_cast<std::uint32_t>(record.section1.size())});
}

// The global game data file with its "SCR " chunk; false when it is missing
// or damaged (kept aside, see keep_damaged_save).
bool read_global_file(save_record_t& global, std::vector<script_variable_t>& saved) {
  const std::wstring path = save_file_path(kGlobalSaveNumber);
  std::string why;
  bool read = false;
  {
    // A damaged file is said once, below, not at every read of it.
    LogQuietScope quiet;
    read = read_save_file(path, global, &why);
  }
  if (!read) {
    // A missing file is an ordinary false; only one that exists and does not read is kept aside.
    if (sys::FileExists(path)) keep_damaged_save(path, why);
    return false;
  }
  // The whole section is offered as the limit, and the parser stops at the length the chunk itself
  // states, so a game record behind the chunk does no harm.
  if (!parse_script_chunk(global.section1.data(), global.section1.size(), saved)) {
    keep_damaged_save(path, global.section1.empty() ? "section 1 is empty" : "the \"SCR \" chunk is damaged");
    return false;
  }
  return true;
}

}  // namespace detail_saveload

using namespace detail_saveload;

void keep_damaged_save(const std::wstring& path, const std::string& why) {
  sys::LocalBlock bytes = LoadFileBlockW(path.c_str());
  if (!bytes) return;
  const std::wstring kept = path + L".damaged";
  sys::LocalBlock before = sys::FileExists(kept) ? LoadFileBlockW(kept.c_str()) : sys::LocalBlock();
  if (before && before.size() == bytes.size() && std::memcmp(before.data(), bytes.data(), bytes.size()) == 0) return;
  // The outcome only picks the wording of the log line; callers are not told whether the copy was
  // made.
  const bool saved = SaveBufferFile(kept.c_str(), bytes.data(), static_cast<std::uint32_t>(bytes.size()), true) != 0;
  const std::wstring wide_why = sys::Utf8ToWide(why);
  LogPrintfW(L"saveload: error. \"%ls\" does not read (%ls); it starts anew, %ls \"%ls\"", path.c_str(),
             wide_why.c_str(), saved ? L"its bytes are kept in" : L"its bytes could not be kept in", kept.c_str());
}

// The port is stored as a bare pointer and not owned, so it must outlive its registration. Passing
// the returned value back in restores the former state, including null for the neutral port.
story_save_port_t* set_story_save_port(story_save_port_t* port) {
  story_save_port_t* old = g_story;
  g_story = port;
  return old;
}
shell_save_port_t* set_shell_save_port(shell_save_port_t* port) {
  shell_save_port_t* old = g_shell;
  g_shell = port;
  return old;
}
story_save_port_t& story_save_port() { return g_story ? *g_story : g_neutral_story; }
shell_save_port_t& shell_save_port() { return g_shell ? *g_shell : g_neutral_shell; }

// One list shared by the whole program and handed out by reference, so whoever makes the
// thumbnails can also empty it. SaveGameData appends without looking for duplicates, so a slot
// saved twice in between is listed twice.
std::vector<int>& pending_thumbnails() {
  static std::vector<int> list;
  return list;
}
int& last_loaded_slot() { return g_last_loaded; }
bool last_load_kept_game() { return g_load_kept_game; }
seconds_clock_t set_saveload_clock(seconds_clock_t clock) {
  const seconds_clock_t old = g_seconds_clock;
  g_seconds_clock = clock;
  return old;
}

// Writes the head with a provisional length, appends the entries, then fills in the real total.
// One variable "ab" with value 5 gives 12 head bytes, 3 for the name and its zero, and 8 for the
// value, so 23 is stored at offset 8. A name must not contain a zero byte, as that ends it for the
// reader.
std::vector<std::uint8_t> build_script_chunk(const std::vector<script_variable_t>& variables) {
  std::vector<std::uint8_t> out;
  out.reserve(2048);
  append32(out, kScriptChunkMagic);
  append32(out, 1);
  append32(out, 12);
  for (const script_variable_t& v : variables) {
    out.insert(out.end(), v.first.begin(), v.first.end());
    out.push_back(0);
    append64(out, v.second);
  }
  put_word(out, 8, static_cast<std::uint32_t>(out.size()));
  return out;
}

// Walks the entries from offset 12 up to the chunk's stated length, not to the end of the data.
// The output is cleared first, so every false leaves it empty rather than partly filled.
bool parse_script_chunk(const std::uint8_t* chunk, std::size_t size, std::vector<script_variable_t>& out) {
  out.clear();
  if (!chunk || size < 12 || read32(chunk) != kScriptChunkMagic) return false;
  const std::size_t end = read32(chunk + 8);
  // A total past the data, a name without its zero or a value cut short is
  // a damaged chunk: nothing of it is taken.
  if (end < 12 || end > size) return false;
  std::set<std::string, std::less<>> seen;
  std::size_t at = 12;
  while (at < end) {
    // The search is limited to the chunk, so a name that lacks its zero cannot run on into the
    // game record behind it.
    const void* nul = std::memchr(chunk + at, 0, end - at);
    const std::size_t name_end =
        nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - chunk) : end;
    // Testing for the missing zero first keeps the unsigned subtraction from wrapping. In a
    // 23-byte chunk with "ab" at 12 the zero is at 14, and 23 - 14 - 1 leaves exactly the 8 bytes
    // needed.
    if (!nul || end - name_end - 1 < 8) {
      out.clear();
      return false;
    }
    std::string name(reinterpret_cast<const char*>(chunk + at), name_end - at);
    const std::uint64_t value = read64(chunk + name_end + 1);
    // A name repeated in the chunk keeps its first value.
    if (seen.insert(name).second) out.emplace_back(std::move(name), value);
    // Skips the zero and the eight value bytes: from 14 to 23 in the same example, which ends the
    // loop.
    at = name_end + 9;
  }
  return true;
}

// Refuses separators, a drive colon and ".." anywhere, so even "a..b" fails. An empty name is
// refused too, which is why check_loaded_record tests for emptiness before calling this.
bool plain_script_name(const std::string& name) {
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return false;
  if (name.find("..") != std::string::npos) return false;
  return true;
}

// With a title it starts a new record: header, resume place and script chunk are taken from the
// running story. With a null title it keeps those from the last save point and renews only the
// game record behind them. Without write the result stays in memory for a later SaveGameData.
int save_game(const char* title, const char* label, bool write, bool ask, bool force, int interrupt) {
  save_record_t& record = interrupt ? interrupt_record() : normal_record();
  story_save_port_t& story = story_save_port();
  if (title) {
    save_header_t& h = record.header;
    h.size = kSaveHeaderSize;
    h.version = kSaveVersion;
    h.marker = kSaveMarker;
    h.product_ver = product_ver();
    set_header_text(h.product_name, sizeof h.product_name, "brevane_1");
    // An empty title, or one that starts with '*', leaves the title already in the record
    // standing.
    if (title[0] != 0 && title[0] != '*') set_header_text(h.title, sizeof h.title, title);
    const std::string script = story.top_frame_script().value_or("");
    set_header_text(h.filename, sizeof h.filename, script.c_str());
    // A given label wins over the runner's own. If both are missing the field stays empty, and
    // SaveGameData will refuse to write the record.
    std::string resume = label && label[0] ? std::string(label) : story.top_frame_label().value_or("");
    set_header_text(h.label, sizeof h.label, resume.c_str());
    build_section1(record);
  } else if (record.section1.size() >= 4 && !record.chunks.empty()) {
    // Cuts the section back to its script chunk, so that the old game record is replaced and not
    // followed by a second one. With a 40-byte chunk and a 60-byte record, 40 bytes remain.
    record.section1.resize(std::min<std::size_t>(record.chunks[0].second, record.section1.size()));
    record.chunks.resize(1);
  } else {
    build_section1(record);
  }
  const std::uint32_t start = static_cast<std::uint32_t>(record.section1.size());
  // The entry is added with size 0 because the size is known only after write_game_record has
  // appended its bytes. A failure takes back both the bytes and the entry, leaving a record with
  // just its script chunk.
  record.chunks.push_back({start, 0});
  if (!write_game_record(record.section1)) {
    record.section1.resize(start);
    record.chunks.pop_back();
    return kSaveBadRecord;
  }
  record.chunks.back().second = static_cast<std::uint32_t>(record.section1.size()) - start;
  if (!write) return kSaveDone;

  int slot = kInterruptSlot;
  if (!interrupt) {
    // A negative cursor means no automatic slot has been picked yet, so one is chosen before the
    // cursor is used.
    if (auto_slot_cursor() < 0) choose_auto_slot();
    int& cursor = auto_slot_cursor();
    // An automatic save less than a second after loading the slot under the cursor goes back into
    // that slot, so loading does not use up another one. If slot 101 was loaded at 50.0, a save at
    // 50.4 writes 101 again and one at 51.5 writes 102.
    if (g_last_loaded == cursor && now_seconds() - g_last_load_time < 1.0) {
      slot = cursor;
    } else {
      // Forgets the loaded slot, since -1 matches no cursor value; the one-second rule then
      // applies again only after another load.
      g_last_loaded = -1;
      // Steps through the automatic slots as a ring: 99 goes to 100 and 108 to 109, while 109, or
      // a cursor outside the range, starts again at kFirstAutoSlot.
      cursor = (cursor >= 99 && cursor <= 108) ? cursor + 1 : kFirstAutoSlot;
      slot = cursor;
    }
  }
  return SaveGameData(kSaveCommandBase + static_cast<std::uint32_t>(slot), ask, force);
}

int SaveGameData(std::uint32_t id, bool ask, bool force) {
  // The id is a save command, not a slot number; a command that maps to no slot ends here before
  // any record is touched.
  const int slot = slot_of_save_command(id);
  if (slot < 0) return kSaveNoSlot;
  save_record_t& record = slot == kInterruptSlot ? interrupt_record() : normal_record();
  story_save_port_t& story = story_save_port();
  shell_save_port_t& shell = shell_save_port();
  std::vector<save_slot_t>& table = slot_table();

  // The interrupt slot does not count as automatic: it keeps its script variables as they are, is
  // not copied over the global file and gets its thumbnail at once.
  const bool automatic = slot >= kFirstAutoSlot && slot < kInterruptSlot;

  // A record that names no script and label to resume at would not load
  // back: nothing is written, and a player who asked is told.
  if (!names_a_place(record.header)) {
    // No save point has built the record yet (a run that began past the
    // story's save points): the camp's and the battle's automatic saves
    // are skipped, which is no fault. The one thing such a save would keep
    // that needs no place, the memory variables, goes to the global file.
    if (automatic && record.header.marker != kSaveMarker) {
      if (!record.placeless_said) {
        LogPrintf("%s:%s: %s game data(%zu) is not written: no save point has been reached, so it has no place to "
                  "resume at.",
                  "saveload", "SaveGameData", kind_name(slot), static_cast<std::size_t>(slot));
      }
      // Limits the log line to once per record, while the memory variables are still stored at
      // every such attempt.
      record.placeless_said = true;
      save_memory_variables(nullptr);
      return kSaveBadRecord;
    }
    LogPrintf("%s:%s: error. %s game data(%zu) names no script or label to resume at; nothing is saved.", "saveload",
              "SaveGameData", kind_name(slot), static_cast<std::size_t>(slot));
    // Message boxes are for the player's own slots; automatic and interrupt saves report through
    // the log alone.
    if (slot < kFirstAutoSlot && ask) shell.message_box(kSaveFailedNotice, "警告！", shell_save_port_t::box_t::ok);
    return kSaveBadRecord;
  }

  // An occupied player slot is overwritten only with force or after the player agrees. With
  // neither force nor ask the save is refused, so a silent caller cannot replace a save by
  // accident.
  if (!force && slot < kFirstAutoSlot && table[slot].present) {
    if (!ask) return kSaveRefused;
    char number[8];
    // Slots count from 0 but are shown from 1, so slot 4 appears as "005".
    std::snprintf(number, sizeof number, "%03d", slot + 1);
    const std::string text = "   『" + utf8(record.header.title) + "』を\r\n" + number + "『" +
                             utf8(table[slot].header.title) + "』に\r\n上書き保存します。よろしいですか？";
    if (shell.message_box(text, "確認", shell_save_port_t::box_t::ok_cancel_default_cancel) != 1)
      return kSaveRefused;
  }

  // Section 2: the replay state since the save point.
  record.section2.clear();
  // The layout is a word 1, the page count, the number of choices and then 8 bytes for each
  // choice, so two choices make 12 + 16 = 28 bytes. LoadGameData reads the same offsets, and both
  // must change together.
  append32(record.section2, 1);
  // The page count is kept only when the last save point had no label and the state flag is off;
  // otherwise 0 is stored.
  append32(record.section2,
           story.last_save_point_without_label() && !story.state_flag() ? story.page_counter() : 0);
  const std::vector<std::uint64_t> choices = story.choices();
  append32(record.section2, static_cast<std::uint32_t>(choices.size()));
  for (std::uint64_t c : choices) append64(record.section2, c);

  // What an automatic slot holds is copied over the global file: its
  // memory variables are the live ones, not those of the save point or of
  // the loaded slot that gave the script half.
  if (automatic) refresh_memory_variables(record);

  const std::wstring path = slot_file_path(slot);
  const bool written = write_save_file(path, record, true);
  if (written) {
    if (automatic) {
      const std::wstring global = save_file_path(kGlobalSaveNumber);
      // A damaged global file is kept aside before the copy replaces it.
      if (sys::FileExists(global)) {
        save_record_t old;
        std::vector<script_variable_t> ignored;
        // Called for its side effect, keeping a damaged file aside; what it reads and answers is
        // not used.
        read_global_file(old, ignored);
      }
      // The finished slot file is copied first, and if that fails the same record is written
      // directly. Only when both fail is there a log line, and the slot's own save still counts.
      if (!copy_file_retry(global, path) && !write_save_file(global, record, true))
        LogPrintf("%s:%s: error. Global game data(%d) save error.", "saveload", "SaveGameData", kGlobalSaveNumber);
      // The old picture shows the slot's former contents, so it goes at once. A new one is queued
      // for later, except during a replay.
      delete_thumbnail(slot);
      if (!story.replaying()) pending_thumbnails().push_back(slot);
    } else {
      // Player and interrupt saves take the screen the story scene has already captured, so they
      // need no place in the pending list.
      const story_save_port_t::snapshot_t shot = story.captured_screen();
      save_thumbnail(slot, shot.texture, shot.flag, shot.caption.c_str());
    }
  } else {
    LogPrintf("%s:%s: error. %s game data(%zu) save error.", "saveload", "SaveGameData", kind_name(slot),
              static_cast<std::size_t>(slot));
    if (slot < kFirstAutoSlot) {
      if (ask) shell.message_box(save_failed_notice(slot), "警告！", shell_save_port_t::box_t::ok);
      return kSaveWriteFailed;
    }
  }

  save_slot_t& entry = table[slot];
  // The header from the marker on; size and version stay the entry's.
  std::memcpy(reinterpret_cast<std::uint8_t*>(&entry.header) + 8, reinterpret_cast<const std::uint8_t*>(&record.header) + 8,
              kSaveHeaderSize - 8);
  entry.saved_at = filetime_now();
  entry.damaged = 0;
  // The file carries the save's time, so that the slots read again show it.
  if (written) sys::SetFileWriteTime(path, entry.saved_at);
  entry.present = 1;
  if (slot < kFirstAutoSlot && ask) shell.message_box("ゲームデータを保存しました。", "お知らせ", shell_save_port_t::box_t::ok);
  return kSaveDone;
}

std::string save_failed_notice(int slot) {
  // The range is checked before a path is asked for; a slot outside it gets the general notice.
  const std::wstring path = slot >= 0 && slot < kSlotCount ? slot_file_path(slot) : std::wstring();
  if (path.empty() || !sys::DirectoryExists(path)) return kSaveFailedNotice;
  // Only the part after the last separator is shown to the player; a path without one is shown
  // whole.
  const std::size_t slash = path.find_last_of(L"/\\");
  const std::string name = sys::WideToUtf8(slash == std::wstring::npos ? path : path.substr(slash + 1));
  return "ゲームデータの保存に失敗しました。\r\n \r\nセーブファイル「" + name +
         "」の場所に同じ名前のフォルダがあるため、書き込めません。";
}

void log_load_refusal(const std::wstring& path, const std::string& why) {
  const std::wstring wide_why = sys::Utf8ToWide(why);
  LogPrintfW(L"saveload:LoadGameData: error. %ls \"%ls\"", wide_why.c_str(), path.c_str());
}

// Works on the record alone and changes nothing in the running game, so LoadGameData can call it
// before committing. An empty section 1 is accepted, with no variables read.
int check_loaded_record(const save_record_t& record, std::vector<script_variable_t>* variables,
                        std::string* damage) {
  variables->clear();
  // Pairs the answer with a reason. LoadGameData marks the slot as damaged only when a reason was
  // set, so refusals that return without this helper leave the slot unmarked.
  const auto damaged = [damage](std::string why) {
    if (damage) *damage = std::move(why);
    return kSaveBadRecord;
  };
  if (damage) damage->clear();
  if (!record.section1.empty()) {
    const std::uint8_t* s1 = record.section1.data();
    if (!parse_script_chunk(s1, record.section1.size(), *variables)) {
      LogPrintf("%s:%s: error. Script::SetData", "script", "LoadScriptData");
      LogPrintf("%s:%s: error. LoadScriptData", "saveload", "LoadGameData");
      return damaged("the \"SCR \" chunk is damaged");
    }
    const std::size_t chunk_end = std::min<std::size_t>(read32(s1 + 8), record.section1.size());
    const std::uint8_t* record_at = s1 + chunk_end;
    const std::uint8_t* record_end = s1 + record.section1.size();
    // The record as a whole is checked before its sections are looked at one by one.
    if (!check_game_record(record_at, record_end)) return damaged("the game record is damaged");
    // A section that does not read would come back as its defaults: the
    // goods or companions gone, and the next automatic save keeping that.
    if (const std::string key = damaged_record_section(record_at, record_end); !key.empty()) {
      LogPrintf("%s:%s: error. the record section \"%s\" is damaged", "saveload", "LoadGameData", key.c_str());
      return damaged("the record section \"" + key + "\" is damaged");
    }
  }
  // The save names the script to resume in: a plain name under the script
  // folder only.
  const std::string file = record.header.filename;
  if (!file.empty() && !plain_script_name(file)) {
    LogPrintf("%s:%s: error. Bad script name in the save.", "saveload", "LoadGameData");
    // No damage is reported here: the bytes read well, and it is the name that is refused.
    return kSaveBadRecord;
  }
  return kSaveDone;
}

// Runs in two halves. Up to the label check everything works on a local record and a refusal costs
// nothing; after that the old story is ended and the new state is put in place step by step, so a
// later failure cannot bring the old game back. last_load_kept_game tells the caller which half a
// failure came from.
int LoadGameData(std::uint32_t id, bool ask) {
  // Set before the first return, so that even a command without a slot reports the running game as
  // kept.
  g_load_kept_game = true;
  const int slot = slot_of_load_command(id);
  if (slot < 0) return kSaveNoSlot;
  story_save_port_t& story = story_save_port();
  shell_save_port_t& shell = shell_save_port();
  const std::wstring path = slot_file_path(slot);
  save_record_t loaded;
  std::string why;
  if (!read_save_file(path, loaded, &why)) {
    log_load_refusal(path, why);
    // A file that is there but does not read is damaged, not empty.
    if (sys::FileExists(path) || sys::DirectoryExists(path)) mark_slot_damaged(slot, why);
    if (ask) shell.message_box("", "警告！", shell_save_port_t::box_t::ok);
    return kLoadMissing;
  }
  // The whole file is read and checked before anything of the running game
  // changes: a refused load keeps it.
  std::vector<script_variable_t> variables;
  std::string damage;
  if (const int answer = check_loaded_record(loaded, &variables, &damage); answer != kSaveDone) {
    if (!damage.empty()) mark_slot_damaged(slot, damage);
    return answer;
  }
  // The place to resume at: a save without one, or whose label its script
  // lacks, would leave the game with no script running.
  const std::string file = field_text(loaded.header.filename, sizeof loaded.header.filename);
  const std::string label = field_text(loaded.header.label, sizeof loaded.header.label);
  if (!names_a_place(loaded.header)) {
    log_load_refusal(path, "the save names no script or label to resume at");
    return kSaveBadRecord;
  }
  if (!story.has_label(file, label)) {
    log_load_refusal(path, "the script \"" + file + "\" has no label \"" + label + "\" to resume at");
    return kSaveBadRecord;
  }

  save_record_t& record = slot == kInterruptSlot ? interrupt_record() : normal_record();
  record = std::move(loaded);
  // Cleared before end_story, the first step that touches the running game, so any later failure
  // is reported as one that lost it.
  g_load_kept_game = false;
  story.end_story();

  if (!record.section1.empty()) {
    story.replace_script_variables(variables);
    shell.play_load_sound();
    story.set_resume_flags();
    shell.stop_music();
    const std::size_t chunk_end =
        std::min<std::size_t>(read32(record.section1.data() + 8), record.section1.size());
    // Rebuilds the entries from the loaded bytes. A later save_game without a title needs the
    // first one to cut the section back to its script chunk.
    record.chunks.clear();
    record.chunks.push_back({0, static_cast<std::uint32_t>(chunk_end)});
    // These point into section 1, which must not be resized while the game record is being read.
    const std::uint8_t* cursor = record.section1.data() + chunk_end;
    const std::uint8_t* end = record.section1.data() + record.section1.size();
    if (!read_game_record(cursor, end)) return kSaveBadRecord;
    record.chunks.push_back({static_cast<std::uint32_t>(chunk_end),
                             static_cast<std::uint32_t>(record.section1.size() - chunk_end)});
  }
  // Comes after the slot's script variables are replaced, so the values from the global file win
  // over the older ones in the slot. If that file cannot be read, the slot's values stay.
  load_memory_variables();

  story.script_init();
  // A script that cannot be entered leaves no story running: a failure,
  // not a load.
  if (!story.run_script(file, label)) {
    log_load_refusal(path, "the script \"" + file + "\" could not be entered at \"" + label + "\"");
    return kSaveBadRecord;
  }
  if (story.has_runner()) story.call_function("load_init");
  // Saves of an earlier version, or with a section 2 shorter than its three-word head, resume at
  // the label without a replay.
  if (record.header.version >= 2 && record.section2.size() >= 12) {
    const std::uint8_t* s2 = record.section2.data();
    const std::uint32_t pages = read32(s2 + 4);
    const std::uint32_t n = read32(s2 + 8);
    std::vector<std::uint64_t> choices;
    // The stored count is not relied on alone: each choice must also lie within the section. With
    // 28 bytes the second choice ends at 28 and is read, while a third would end at 36 and stops
    // the loop. The 64-bit factor keeps the product from wrapping.
    for (std::uint32_t i = 0; i < n && 12 + (i + 1) * 8ull <= record.section2.size(); ++i)
      choices.push_back(read64(s2 + 12 + i * 8));
    story.start_replay(pages, choices);
  }

  if (slot == kInterruptSlot) {
    // The interrupt save is loaded once: moved aside, and deleted only
    // once its copy is safe.
    const std::wstring from = save_file_path(kInterruptSlot + 1);
    if (copy_file_retry(save_file_path(kConsumedInterruptNumber), from)) delete_file_retry(from);
    // The slot's file may be gone now, so the headers are read again to bring the slot table in
    // line with the disk.
    load_slot_headers(true);
  }
  // Recorded only when the load has fully succeeded, for save_game's rule about saving back into
  // the slot just loaded.
  g_last_loaded = slot;
  g_last_load_time = now_seconds();
  return kSaveDone;
}

bool load_memory_variables() {
  save_record_t global;
  std::vector<script_variable_t> saved;
  if (!read_global_file(global, saved)) return false;
  story_save_port_t& story = story_save_port();
  for (const std::string& name : story.memory_variable_names()) {
    // A memory variable that the file does not mention is set to 0 rather than left at its live
    // value.
    std::uint64_t value = 0;
    for (const script_variable_t& v : saved)
      if (v.first == name) value = v.second;
    story.set_script_variable(name, value);
  }
  return true;
}

// Patches only the wanted variables in the global file and leaves its other entries and the bytes
// behind the chunk alone. It does not create the file: a missing or damaged one gives false, as
// does an empty name.
bool save_memory_variables(const char* name) {
  const std::wstring path = save_file_path(kGlobalSaveNumber);
  save_record_t global;
  std::vector<script_variable_t> saved;
  if (!read_global_file(global, saved)) return false;
  story_save_port_t& story = story_save_port();
  std::vector<script_variable_t> wanted;
  if (!name) {
    for (const std::string& n : story.memory_variable_names()) wanted.emplace_back(n, story.script_variable(n));
  } else if (!name[0]) {
    return false;
  } else {
    wanted.emplace_back(name, story.script_variable(name));
  }
  std::vector<std::uint8_t>& s1 = global.section1;
  std::size_t chunk_end = std::min<std::size_t>(read32(s1.data() + 8), s1.size());
  // Marks which wanted names the file already has; the others are appended afterwards.
  std::vector<bool> found(wanted.size(), false);
  // Overwrite in place.
  for (std::size_t at = 12; at < chunk_end;) {
    // Follows the same entry layout and limits as parse_script_chunk, but works on the raw bytes
    // because the values are changed where they stand.
    const void* nul = std::memchr(s1.data() + at, 0, chunk_end - at);
    if (!nul) break;
    const std::size_t name_end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - s1.data());
    if (chunk_end - name_end - 1 < 8) break;
    const std::string entry(reinterpret_cast<const char*>(s1.data() + at), name_end - at);
    for (std::size_t i = 0; i < wanted.size(); ++i)
      if (wanted[i].first == entry) {
        // The value begins right after the name's zero and always takes eight bytes, so
        // overwriting it moves nothing else.
        for (int b = 0; b < 8; ++b) s1[name_end + 1 + b] = static_cast<std::uint8_t>(wanted[i].second >> (8 * b));
        found[i] = true;
      }
    at = name_end + 9;
  }
  // Append the rest at the end of the chunk.
  std::vector<std::uint8_t> extra;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (found[i]) continue;
    extra.insert(extra.end(), wanted[i].first.begin(), wanted[i].first.end());
    extra.push_back(0);
    append64(extra, wanted[i].second);
  }
  if (!extra.empty()) {
    // The new entries go in at the chunk's end, ahead of whatever follows it, and the length at
    // offset 8 must grow with them or the parser would not reach them. A new "ab" in a 40-byte
    // chunk adds 11 bytes, making the length 51.
    s1.insert(s1.begin() + static_cast<std::ptrdiff_t>(chunk_end), extra.begin(), extra.end());
    put_word(s1, 8, static_cast<std::uint32_t>(chunk_end + extra.size()));
  }
  return write_save_file(path, global, true);
}

}  // namespace varune::data
