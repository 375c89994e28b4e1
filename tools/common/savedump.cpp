/*
 * Turns a saved game into lines of text, and such text back into a save. Dumping goes through
 * read_like_load, which loads the file into the one global game, and print_save, which prints that
 * game section by section. Writing runs the other way: parse_line collects the lines in a Parsed,
 * apply resets the game and copies them in, and build_record serialises the game into a save
 * record. Resaving loads a file and writes the game out again. Since these paths share the global
 * game, the record clock and the log, each holds a Quiet while it works.
 */
#include "tools/common/savedump.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "data/dungeon_modes.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/game_reset.h"
#include "data/save_file.h"
#include "data/saveload.h"
#include "platform/log.h"
#include "platform/zf.h"
#include "sys/codepage.h"
#include "tools/common/tool_files.h"
#include "vlib/packed_writer.h"
#include "vlib/record_keys.h"

namespace savedump {

namespace {

using namespace varune::data;
using varune::rdrp_t;
using varune::streak_chance_t;
using varune::string_t;

constexpr const char* kUsage =
    "usage: savedump FILE\n"
    "       savedump --resave FILE OUT\n"
    "       savedump --write TEXT OUT\n";

double zero_clock() { return 0.0; }

// The tool's surroundings for one run: the dungeon clock at 0, no log
// file, the log into the error text.
class Quiet {
 public:
  // Members are initialised in the order they are declared, so path_ takes the current log path
  // before the body clears it, and clock_ keeps the clock that set_record_clock hands back. The
  // text behind err must outlive this object.
  explicit Quiet(std::string* err) : log_(err), clock_(set_record_clock(&zero_clock)), path_(LogCurrentPath()) {
    LogSetPath(L"");
  }
  ~Quiet() {
    // The body runs before the members are destroyed, so the log still goes to the error text
    // while the path and the clock are put back.
    LogSetPath(path_);
    set_record_clock(clock_);
  }
  // A copy would put the clock and the log path back a second time, possibly in the middle of
  // another run.
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  toolfiles::LogToText log_;
  record_clock_t clock_;
  std::wstring path_;
};

// ---- printing ----

std::string hex(const std::uint8_t* p, std::size_t n) {
  // Fields are separated by single spaces, so no bytes at all need a visible form; unhex turns the
  // dash back into an empty string. The bytes 4A and 0F print as "4A0F".
  if (n == 0) return "-";
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}
std::string hex(std::string_view s) { return hex(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }
std::string hex(const std::vector<std::uint8_t>& b) { return hex(b.data(), b.size()); }

// Pads with zeros to at least the given width: 0x1F with 8 digits gives "0000001F". The width has
// to match the one parse_line asks of hex_word, which refuses shorter and longer words. The buffer
// has room for the 16 digits of a full 64-bit value.
std::string word_hex(std::uint64_t v, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*" PRIX64, digits, v);
  return buf;
}

std::string real_text(double v, const char* format) {
  char buf[40];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Reads little-endian whatever the host's byte order. The top byte is widened to unsigned before
// its shift, since a byte of 0x80 or more moved up 24 places does not fit a signed int. The bytes
// 01 02 00 80 give 0x80000201.
std::uint32_t u32_at(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::int32_t i32_at(const std::uint8_t* p) { return static_cast<std::int32_t>(u32_at(p)); }

// Appends to a string owned by the caller and never clears it. The line format has no quoting, so
// a field or list item that holds a space would be read back as two; texts therefore go through
// hex first.
class Printer {
 public:
  explicit Printer(std::string* out) : out_(out) {}

  template <class... T>
  void line(const std::string& key, const T&... fields) {
    *out_ += key;
    ((*out_ += ' ', *out_ += text(fields)), ...);
    *out_ += '\n';
  }
  // "<key> <n> <item...>"
  template <class Range, class Format>
  void list(const std::string& key, const Range& items, Format format) {
    *out_ += key + ' ' + std::to_string(std::size(items));
    // An empty range leaves just the key and a 0, which items_of reads back as an empty list.
    for (const auto& item : items) *out_ += ' ' + format(item);
    *out_ += '\n';
  }

 private:
  // These overloads take text and integers only. A double matches none of them and does not
  // compile, which makes the caller choose a format through real_text.
  static std::string text(const std::string& s) { return s; }
  static std::string text(const char* s) { return s; }
  template <class T>
    requires std::is_integral_v<T>
  static std::string text(T v) {
    return std::to_string(v);
  }

  std::string* out_;
};

// The 64-bit parameters hold both signed and unsigned 32-bit values unchanged, so one function
// serves the id maps and the dung2 pairs, whose second value is unsigned.
std::string pair_text(std::int64_t a, std::int64_t b) { return std::to_string(a) + ":" + std::to_string(b); }

// The store line goes out before its slots and the slots follow in index order, because parse_line
// refuses a slot that has no store line yet or whose number is out of turn. One field holds either
// the level or the rot, as is_equipment decides; nine significant digits are enough for a float to
// read back exactly.
void print_store(Printer& p, const char* key, item_store_t& store) {
  const std::vector<item_t>& slots = item_store_t::slots(store);
  p.line(key, item_store_t::slot_limit(store), slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const item_t& s = slots[i];
    p.line("slot", key, i, s.id, word_hex(s.flags, 8), s.count,
           s.is_equipment() ? std::to_string(s.level()) : real_text(s.rot(), "%.9g"), s.appends[0], s.appends[1]);
  }
}

// The downcasts rely on kind naming the entry's real type. Kind 2 with id 7 and values 1, 0 and 9
// gives "2:7:1:0:9"; kind 3 adds one more value, and other kinds stop after the second.
std::string pending_text(const reserve_t<0>& e) {
  std::string s = std::to_string(e.kind) + ":" + std::to_string(e.id) + ":" + std::to_string(e.first) + ":" +
                  std::to_string(e.second);
  if (e.kind == 2) s += ":" + std::to_string(static_cast<const reserve_t<2>&>(e).third);
  if (e.kind == 3) {
    const auto& three = static_cast<const reserve_t<3>&>(e);
    s += ":" + std::to_string(three.third) + ":" + std::to_string(three.fourth);
  }
  return s;
}

// A null pointer stands for a section the game does not have and prints as a lone dash, which
// parse_line reads as absent.
void print_bytes_section(Printer& p, const char* key, const std::vector<std::uint8_t>* bytes) {
  if (!bytes) {
    p.line(key, "-");
    return;
  }
  p.line(key, bytes->size(), hex(*bytes));
}

// The game as a load leaves it, every section decoded.
void print_game(Printer& p) {
  game_record_t& r = game_record();
  const game_mode_state_t& m = game_mode_state();
  p.line("inf", m.mode, m.maze_rank, m.maze_value, m.maze_flag != 0 ? 1 : 0, m.plain != 0 ? 1 : 0);
  p.list("ivalue", ivalue_values(), [](std::int32_t v) { return std::to_string(v); });
  // Seventeen significant digits identify a double exactly, so real gets the same value back from
  // the text.
  p.list("fvalue", fvalue_values(), [](double v) { return real_text(v, "%.17g"); });
  p.list("svalue", svalue_values(), [](const string_t& s) { return hex(s.view()); });
  const pc_record_t& pc = pc_section();
  p.line("pc", pc.level, pc.master_level, pc.experience);
  auto ids = [](std::int32_t id) { return std::to_string(id); };
  p.list("exist", exist_section(), ids);
  p.list("avalet", keyed_section_t::entries_b(r.avalet), ids);
  p.list("kill", keyed_section_t::entries_b(r.kill), ids);
  p.list("notimport", notimport_section(), ids);
  // The youkon counters run from index 1 to 3 here; index 0 is not printed, and parse_line fills
  // the same three.
  for (const auto& [id, v] : dvalet_section())
    p.line("dvalet", id, v.level, v.highest_level, v.experience, v.youkon[1], v.youkon[2], v.youkon[3]);
  auto pairs = [](const auto& e) { return pair_text(e.first, e.second); };
  p.list("cvalet", keyed_section_t::entries(r.cvalet), pairs);
  p.list("vyriki", keyed_section_t::entries(r.vyriki), pairs);
  p.list("ryriki", keyed_section_t::entries(r.ryriki), pairs);
  p.list("bexp", keyed_section_t::entries(r.bexp), pairs);
  // The section is an unordered map, whose order can differ between equal games. Copying it into a
  // sorted map makes equal games print equal lines.
  const std::map<std::int32_t, std::int32_t> rem(rem_section().begin(), rem_section().end());
  p.list("rem", rem, pairs);
  const rdrp_t& d = rdrp_section();
  p.line("rdrp", d.first.last ? 1 : 0, d.first.run, word_hex(d.first.engine.x, 16), d.second.last ? 1 : 0,
         d.second.run, word_hex(d.second.engine.x, 16));
  print_store(p, "items", r.items);
  print_store(p, "strage", r.strage);
  print_store(p, "delivery", r.delivery);
  for (const auto& [race, b] : build_section())
    p.line("build", race, b.experience, b.vyriki, b.ryriki, b.youkon[0], b.youkon[1], b.youkon[2]);
  // Printer::line fixes its number of fields at compile time, so the row is joined into one text
  // with spaces between the values. In the output they are separate fields again, and parse_line
  // counts them one by one.
  p.line("shortcut", [] {
    std::string s;
    for (std::int64_t v : shortcut_section()) s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
  }());
  // The bodies are fetched for the decoding alone and their values are dropped. The line printed
  // next shows the saved bytes.
  if (r.status) {
    status_t& s = status_store_t::body(*r.status);
    for (auto& [id, e] : s.entries) status_entry_t::body(e);
  }
  print_bytes_section(p, "status", r.status ? &r.status->saved_bytes : nullptr);
  if (r.dungeon) known_items_t::items(dungeon_store_t::body(*r.dungeon).known);
  print_bytes_section(p, "dungeon", r.dungeon ? &r.dungeon->saved_bytes : nullptr);
  // The battle is held as plain bytes, so an empty vector is what marks it as absent.
  print_bytes_section(p, "battle", r.battle.empty() ? nullptr : &r.battle);
  if (!r.dung2) {
    p.line("dung2", "-");
  } else {
    const dung2_t& g = *r.dung2;
    p.line("dung2", g.first, g.second, g.third, g.flag ? 1 : 0, g.fourth, g.fifth);
    p.list("dung2.pairs", g.pairs, pairs);
    p.list("dung2.queue", g.queue, [](std::uint32_t v) { return std::to_string(v); });
    p.list("dung2.rows", g.rows, [](const auto& e) {
      return std::to_string(e.first) + ":" + std::to_string(e.second.first) + ":" + std::to_string(e.second.second);
    });
    p.list("dung2.pairq", g.pair_queue, pairs);
    // Entries without an object are left out. They are filtered into a vector first because list
    // prints the size of its range, and the stated count must equal the number of items that
    // follow.
    std::vector<const reserve_t<0>*> pending;
    for (const auto& [kind, e] : g.pending)
      if (e) pending.push_back(e.get());
    p.list("dung2.pending", pending, [](const reserve_t<0>* e) { return pending_text(*e); });
  }
  const result_t& res = result_section();
  p.line("result", res.first, res.second, res.third, res.flag ? 1 : 0);
}

void print_save(Printer& p, const save_record_t& rec, const std::vector<script_variable_t>& variables) {
  const save_header_t& h = rec.header;
  p.line("header", h.size, h.version, word_hex(h.marker, 8), word_hex(h.product_ver, 8));
  p.line("title", hex(h.title));
  p.line("filename", hex(h.filename));
  p.line("label", hex(h.label));
  p.line("product", hex(h.product_name));
  p.line("section1", rec.section1.size());
  p.line("section2", rec.section2.size());
  // Each 64-bit value prints as two signed words, the low one first: 0xFFFFFFFF00000005 appears as
  // 5 and -1.
  for (const auto& [name, value] : variables)
    p.line("var", hex(name), static_cast<std::int32_t>(value), static_cast<std::int32_t>(value >> 32));
  print_game(p);
  // A record with an empty second section gets no replay line at all. In the other direction,
  // build_record leaves that section empty when the text has no such line.
  if (rec.section2.empty()) return;
  // The zeroed buffer lets a section shorter than 12 bytes print too: the bytes it lacks count as
  // 0, and nothing past its end is read.
  std::uint8_t head[12] = {};
  std::memcpy(head, rec.section2.data(), std::min<std::size_t>(12, rec.section2.size()));
  p.line("replay", u32_at(head), u32_at(head + 4), u32_at(head + 8));
  // Choices are 8-byte pairs after the 12-byte head, and a tail of fewer than 8 bytes is not
  // printed. With 31 bytes there are choices at 12 and 20, and the last 3 bytes are skipped.
  for (std::size_t at = 12; at + 8 <= rec.section2.size(); at += 8)
    p.line("choice", i32_at(rec.section2.data() + at), i32_at(rec.section2.data() + at + 4));
}

// The last line of a text, without its "\n".
std::string last_line(const std::string& text) {
  // Closing newlines go first, otherwise the search would stop at the final one and return
  // nothing: "a\nb\n" gives "b". A text without a newline comes back whole.
  std::string_view rest(text);
  while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  const std::size_t start = rest.rfind('\n');
  return std::string(start == std::string_view::npos ? rest : rest.substr(start + 1));
}

// Reads as the load does: the file, then its chunk and record checked
// whole, then the record read into the game. 0, or 1 with *refusal set to
// the line the load logged.
int read_like_load(const std::uint8_t* blob, std::size_t size, const std::wstring& name, const std::string& log,
                   save_record_t* rec, std::vector<script_variable_t>* variables, std::string* refusal) {
  // The log argument must be the very string the caller's Quiet collects into. The refusal is
  // found by taking its last line right after the failing step has logged it.
  std::string why;
  if (!read_save_blob(blob, size, *rec, &why)) {
    log_load_refusal(name, why);
    *refusal = last_line(log);
    return 1;
  }
  if (check_loaded_record(*rec, variables) != kSaveDone) {
    *refusal = last_line(log);
    return 1;
  }
  // The reset waits until the file and the record have passed their checks, so a refusal above
  // leaves the game as it was. A failure in read_game_record comes after it, and by then the
  // earlier game is gone.
  varune::reset_game_state();
  if (!rec->section1.empty()) {
    const std::uint8_t* s1 = rec->section1.data();
    // The word at offset 8 is the length of the variable chunk, and the game record starts right
    // behind it. The clamp keeps the cursor inside the section: in 100 bytes a length of 40 leaves
    // 60 for the record, while a length of 300 puts the cursor at the end.
    const std::size_t chunk_end = std::min<std::size_t>(u32_at(s1 + 8), rec->section1.size());
    const std::uint8_t* cursor = s1 + chunk_end;
    if (!read_game_record(cursor, s1 + rec->section1.size())) {
      *refusal = last_line(log);
      return 1;
    }
  }
  return 0;
}

// ---- the text form ----

struct Fail {
  // Holds only what is wrong. The helpers that throw it do not know their position; build_record
  // catches it and adds the file name, the line number and the line itself.
  std::string what;
};

// One line split at single spaces.
struct Fields {
  // The items are views into the text being parsed, so they last only as long as that text does.
  // Indexing is unchecked, which is why the branches of parse_line test the field count before
  // they reach for a value.
  std::vector<std::string_view> items;
  std::size_t size() const { return items.size(); }
  std::string_view operator[](std::size_t i) const { return items[i]; }
};

// The loop also runs when at equals the length, so a trailing space yields an empty last field and
// an empty line yields one empty field. A doubled space is not skipped either: "a  b" gives three
// fields, the middle one empty, and number then refuses it.
Fields split(std::string_view line) {
  Fields f;
  std::size_t at = 0;
  while (at <= line.size()) {
    std::size_t next = line.find(' ', at);
    if (next == std::string_view::npos) next = line.size();
    f.items.push_back(line.substr(at, next - at));
    at = next + 1;
  }
  return f;
}

// The whole field has to be the number: leading spaces, a plus sign, trailing characters and
// values outside T are refused. So 4294967296 fails for a 32-bit type, and -1 fails for an
// unsigned one. The test for an empty field comes first because s[0] is read later in the same
// condition.
template <class T>
T number(std::string_view s, const char* field) {
  T v{};
  const char* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, v);
  if (s.empty() || ec != std::errc() || ptr != end || (s[0] == '+'))
    throw Fail{"'" + std::string(s) + "' does not fit " + field};
  return v;
}

// The width is exact, so a digit lost from or added to a flag word or an engine state is an error
// and not another value. For 8 digits "1F" is refused and "0000001F" accepted; lower-case digits
// work as well.
std::uint64_t hex_word(std::string_view s, std::size_t digits, const char* field) {
  std::uint64_t v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (s.size() != digits || ec != std::errc() || ptr != s.data() + s.size())
    throw Fail{"'" + std::string(s) + "' is not " + std::to_string(digits) + " hex digits for " + field};
  return v;
}

bool flag(std::string_view s, const char* field) {
  if (s == "0") return false;
  if (s == "1") return true;
  throw Fail{"'" + std::string(s) + "' is not 0 or 1 for " + field};
}

// strtod needs a terminated string, and a view into the line has no terminator of its own, hence
// the copy. Comparing end with the full length refuses trailing characters and also an embedded
// zero byte, where strtod would stop early.
double real(std::string_view s, const char* field) {
  const std::string text(s);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || text[0] == ' ') throw Fail{"'" + text + "' is not a real for " + field};
  return v;
}

// The dash is the only spelling for no bytes; an empty field is an error, and so is an odd number
// of digits. Each pair goes through hex_word with a width of 2, so "4A0F" becomes two bytes.
std::string unhex(std::string_view s, const char* field) {
  if (s == "-") return {};
  std::string out;
  if (s.empty() || s.size() % 2) throw Fail{"'" + std::string(s) + "' is not hex bytes for " + field};
  for (std::size_t i = 0; i < s.size(); i += 2) out += static_cast<char>(hex_word(s.substr(i, 2), 2, field));
  return out;
}

// Splits at colons and insists on the exact count, so callers may index the result freely: "5:-3"
// with a count of 2 gives "5" and "-3". A colon at the end yields an empty last part, which counts
// here and is then refused by number.
std::vector<std::string_view> parts(std::string_view s, std::size_t count, const char* field) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t next = s.find(':', at);
    out.push_back(s.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  if (out.size() != count) throw Fail{"'" + std::string(s) + "' is not " + std::to_string(count) + " values for " + field};
  return out;
}

// The count n includes the key, while the message leaves it out: want_fields(f, 4) reports that 3
// fields are expected.
void want_fields(const Fields& f, std::size_t n) {
  if (f.size() != n) throw Fail{"expects " + std::to_string(n - 1) + " fields"};
}

// A list line "<key> <n> <item...>": the items, their count checked.
std::vector<std::string_view> items_of(const Fields& f) {
  // This has to come before the subtraction below, which would wrap around for a line holding
  // nothing but its key. In "kill 2 5 9" there are 4 fields, so the stated 2 matches.
  if (f.size() < 2) throw Fail{"expects a count"};
  const std::size_t n = number<std::size_t>(f[1], "a count");
  if (n != f.size() - 2) throw Fail{"states " + std::to_string(n) + " items but holds " + std::to_string(f.size() - 2)};
  return {f.items.begin() + 2, f.items.end()};
}

// The slots arrive on later lines, so the stated count is kept and compared by build_record only
// when the whole text has been read.
struct Store {
  std::int32_t limit = 0;
  std::size_t stated = 0;
  std::vector<item_t> slots;
};

struct Dung2 {
  dung2_t record;
  std::set<std::string> lists;
};

// Everything a text sets, checked before anything is applied.
struct Parsed {
  save_header_t header;
  std::vector<script_variable_t> variables;
  // An unset optional means the text has no such line, and apply then leaves the reset value
  // alone. That differs from an empty list: "ivalue 0" sets the section to no values.
  std::optional<game_mode_state_t> inf;
  std::optional<std::vector<std::int32_t>> ivalue;
  std::optional<std::vector<double>> fvalue;
  std::optional<std::vector<std::string>> svalue;
  std::optional<pc_record_t> pc;
  std::map<std::string, id_set_t> sets;
  std::map<std::int32_t, valet_record_t> dvalet;
  std::map<std::string, id_map_t> maps;
  std::optional<rdrp_t> rdrp;
  std::map<std::string, Store> stores;
  std::map<std::int32_t, stored_build_t> build;
  std::optional<shortcut_row_t> shortcut;
  // No entry means no line, and an entry without a value means the line held a dash. Neither gives
  // the game such a section.
  std::map<std::string, std::optional<std::vector<std::uint8_t>>> bytes;  // status, dungeon, battle
  std::optional<std::unique_ptr<Dung2>> dung2;                           // null: "dung2 -"
  std::optional<result_t> result;
  std::optional<std::array<std::uint32_t, 3>> replay;
  std::vector<std::uint64_t> choices;
};

std::vector<std::uint8_t> byte_vector(const std::string& s) { return {s.begin(), s.end()}; }

// Handles one line and changes only p and seen, never the game. Malformed fields throw Fail, and
// build_record then drops the whole Parsed, so a value stored before the throw does no harm.
void parse_line(const Fields& f, Parsed& p, std::set<std::string>& seen) {
  const std::string key(f[0]);
  static const std::set<std::string> repeated = {"var", "dvalet", "build", "slot", "choice"};
  // The insert both records the key and tests for a repeat, and it is skipped for keys that may
  // recur. Those are guarded in their own branches where a repeat would clash: var by name, dvalet
  // by id, build by race and slot by its number.
  if (!repeated.count(key) && !seen.insert(key).second) throw Fail{"'" + key + "' is given twice"};
  // The size counts the closing zero byte, so a 16-byte field takes at most 15 characters. An
  // inner zero byte is refused because the text is handed on as a C string and would be cut there.
  auto text_field = [&](char* field, std::size_t size) {
    want_fields(f, 2);
    const std::string t = unhex(f[1], key.c_str());
    if (t.size() >= size || t.find('\0') != std::string::npos) throw Fail{"the text does not fit " + key};
    set_header_text(field, size, t.c_str());
  };
  if (key == "header") {
    want_fields(f, 5);
    // Checked for form and then dropped, so dump output can be used as input unchanged. The
    // header's size field is not set from the text.
    number<std::uint32_t>(f[1], "the size");
    p.header.version = number<std::uint32_t>(f[2], "the version");
    p.header.marker = static_cast<std::uint32_t>(hex_word(f[3], 8, "the marker"));
    p.header.product_ver = static_cast<std::uint32_t>(hex_word(f[4], 8, "the product version"));
  } else if (key == "title") {
    text_field(p.header.title, sizeof p.header.title);
  } else if (key == "filename") {
    text_field(p.header.filename, sizeof p.header.filename);
  } else if (key == "label") {
    text_field(p.header.label, sizeof p.header.label);
  } else if (key == "product") {
    text_field(p.header.product_name, sizeof p.header.product_name);
  } else if (key == "section1" || key == "section2") {
    want_fields(f, 2);
    // The lengths are informative only: build_record makes both sections from the other lines, so
    // editing a value does not require correcting a length.
    number<std::uint32_t>(f[1], "a section length");
  } else if (key == "var") {
    want_fields(f, 4);
    const std::string name = unhex(f[1], "a variable name");
    if (name.find('\0') != std::string::npos) throw Fail{"a variable name holds a zero byte"};
    // A linear search keeps the variables in a vector, and so in the order of the text, which is
    // the order build_script_chunk receives.
    for (const auto& [n, v] : p.variables)
      if (n == name) throw Fail{"variable '" + name + "' is given twice"};
    // Each signed word becomes unsigned before the two are joined; otherwise a negative low word
    // would spread its sign over the high half. The words 5 and -1 give 0xFFFFFFFF00000005.
    const auto low = static_cast<std::uint32_t>(number<std::int32_t>(f[2], "a variable's first word"));
    const auto high = static_cast<std::uint32_t>(number<std::int32_t>(f[3], "a variable's second word"));
    p.variables.emplace_back(name, static_cast<std::uint64_t>(high) << 32 | low);
  } else if (key == "inf") {
    want_fields(f, 6);
    game_mode_state_t m;
    m.mode = number<std::int32_t>(f[1], "the mode");
    m.maze_rank = number<std::int32_t>(f[2], "the maze rank");
    m.maze_value = number<std::int32_t>(f[3], "the maze value");
    m.maze_flag = flag(f[4], "the maze flag");
    m.plain = flag(f[5], "the plain flag");
    p.inf = m;
  } else if (key == "ivalue") {
    p.ivalue.emplace();
    for (std::string_view v : items_of(f)) p.ivalue->push_back(number<std::int32_t>(v, "an integer variable"));
  } else if (key == "fvalue") {
    p.fvalue.emplace();
    for (std::string_view v : items_of(f)) p.fvalue->push_back(real(v, "a real variable"));
  } else if (key == "svalue") {
    p.svalue.emplace();
    for (std::string_view v : items_of(f)) p.svalue->push_back(unhex(v, "a text variable"));
  } else if (key == "pc") {
    want_fields(f, 4);
    p.pc = pc_record_t{number<std::int32_t>(f[1], "the level"), number<std::int32_t>(f[2], "the master level"),
                       number<std::int32_t>(f[3], "the experience")};
  } else if (key == "exist" || key == "avalet" || key == "kill" || key == "notimport") {
    // Looking the key up creates its entry even when no items follow, so "kill 0" makes apply
    // install an empty set.
    id_set_t& s = p.sets[key];
    for (std::string_view v : items_of(f))
      if (!s.insert(number<std::int32_t>(v, "an id")).second) throw Fail{"id " + std::string(v) + " is given twice"};
  } else if (key == "dvalet") {
    want_fields(f, 8);
    valet_record_t v;
    v.id = number<std::int32_t>(f[1], "a companion id");
    v.level = number<std::int32_t>(f[2], "the level");
    v.highest_level = number<std::int32_t>(f[3], "the highest level");
    v.experience = number<std::int32_t>(f[4], "the experience");
    for (int i = 1; i <= 3; ++i) v.youkon[i] = number<std::int32_t>(f[4 + i], "a youkon counter");
    if (!p.dvalet.emplace(v.id, v).second) throw Fail{"companion " + std::to_string(v.id) + " is given twice"};
  } else if (key == "cvalet" || key == "vyriki" || key == "ryriki" || key == "bexp" || key == "rem") {
    id_map_t& m = p.maps[key];
    for (std::string_view v : items_of(f)) {
      const auto kv = parts(v, 2, key.c_str());
      if (!m.emplace(number<std::int32_t>(kv[0], "a key"), number<std::int32_t>(kv[1], "a value")).second)
        throw Fail{"key " + std::string(kv[0]) + " is given twice"};
    }
  } else if (key == "rdrp") {
    want_fields(f, 7);
    rdrp_t d;
    std::size_t i = 1;
    // Each pass takes three fields: first uses fields 1 to 3 and second uses 4 to 6, the order
    // print_game writes.
    for (streak_chance_t* c : {&d.first, &d.second}) {
      c->last = flag(f[i], "the last outcome");
      c->run = number<std::int32_t>(f[i + 1], "the run");
      c->engine.x = hex_word(f[i + 2], 16, "the state");
      i += 3;
    }
    p.rdrp = d;
  } else if (key == "items" || key == "strage" || key == "delivery") {
    want_fields(f, 3);
    Store& s = p.stores[key];
    s.limit = number<std::int32_t>(f[1], "the slot limit");
    s.stated = number<std::size_t>(f[2], "the slot count");
  } else if (key == "slot") {
    want_fields(f, 9);
    if (f[1] != "items" && f[1] != "strage" && f[1] != "delivery") throw Fail{"unknown item store"};
    const auto store = p.stores.find(std::string(f[1]));
    if (store == p.stores.end()) throw Fail{"the slot comes before its store line"};
    Store& s = store->second;
    // The number must equal the count of slots read so far. That makes the first one 0, allows no
    // gaps and catches a repeated slot, which seen does not track.
    if (number<std::size_t>(f[2], "the slot number") != s.slots.size()) throw Fail{"the slot is out of order"};
    item_t slot;
    slot.id = number<std::int32_t>(f[3], "the item id");
    slot.flags = static_cast<std::uint32_t>(hex_word(f[4], 8, "the flags"));
    slot.count = number<std::int32_t>(f[5], "the owner or stack");
    // The id, flags and count are filled in before this because is_equipment has only the slot
    // itself to go by. Its answer decides whether the field is an integer level or a real rot, the
    // same choice print_store made.
    if (slot.is_equipment()) slot.set_level(number<std::int32_t>(f[6], "the level"));
    else slot.set_rot(static_cast<float>(real(f[6], "the rot")));
    slot.appends[0] = number<std::int32_t>(f[7], "an append");
    slot.appends[1] = number<std::int32_t>(f[8], "an append");
    s.slots.push_back(slot);
  } else if (key == "build") {
    want_fields(f, 8);
    stored_build_t b;
    const std::int32_t race = number<std::int32_t>(f[1], "the race");
    b.experience = number<std::int32_t>(f[2], "the experience");
    b.vyriki = number<std::int32_t>(f[3], "the vyriki value");
    b.ryriki = number<std::int32_t>(f[4], "the ryriki value");
    for (int i = 0; i < 3; ++i) b.youkon[i] = number<std::int32_t>(f[5 + i], "a youkon value");
    if (!p.build.emplace(race, b).second) throw Fail{"race " + std::to_string(race) + " is given twice"};
  } else if (key == "shortcut") {
    // Eleven is the key plus ten values. It must stay in step with the length of the row, since
    // the loop below indexes the fields by row.size().
    want_fields(f, 11);
    shortcut_row_t row{};
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = number<std::int64_t>(f[i + 1], "a shortcut");
    p.shortcut = row;
  } else if (key == "status" || key == "dungeon" || key == "battle") {
    if (f.size() == 2 && f[1] == "-") {
      p.bytes[key] = std::nullopt;
    } else {
      want_fields(f, 3);
      const std::size_t n = number<std::size_t>(f[1], "a byte count");
      const std::string b = unhex(f[2], key.c_str());
      // The count guards against bytes lost or added by hand: "battle 3 0102FF" passes and "battle
      // 2 0102FF" does not. A count of 0 is refused, as a section that is not there is written
      // with a dash.
      if (n == 0 || b.size() != n) throw Fail{"states " + std::to_string(n) + " bytes but holds " + std::to_string(b.size())};
      p.bytes[key] = byte_vector(b);
    }
  } else if (key == "dung2") {
    if (f.size() == 2 && f[1] == "-") {
      // Stores a null pointer, which is not the same as leaving the optional unset. Later dung2
      // detail lines are refused either way, and apply creates nothing.
      p.dung2 = std::unique_ptr<Dung2>();
    } else {
      want_fields(f, 7);
      auto d = std::make_unique<Dung2>();
      d->record.first = number<std::int32_t>(f[1], "the first value");
      d->record.second = number<std::uint32_t>(f[2], "the second value");
      d->record.third = number<std::int32_t>(f[3], "the third value");
      d->record.flag = flag(f[4], "the flag");
      d->record.fourth = number<std::int32_t>(f[5], "the fourth value");
      d->record.fifth = number<std::int32_t>(f[6], "the fifth value");
      p.dung2 = std::move(d);
    }
  } else if (key.starts_with("dung2.")) {
    if (!p.dung2 || !*p.dung2) throw Fail{"the line comes before its dung2 line"};
    dung2_t& d = (*p.dung2)->record;
    const std::vector<std::string_view> items = items_of(f);
    if (key == "dung2.pairs" || key == "dung2.pairq") {
      for (std::string_view v : items) {
        const auto ab = parts(v, 2, key.c_str());
        const std::pair<std::int32_t, std::uint32_t> pair{number<std::int32_t>(ab[0], "a pair's first value"),
                                                          number<std::uint32_t>(ab[1], "a pair's second value")};
        if (key == "dung2.pairs") d.pairs.push_back(pair);
        else d.pair_queue.push_back(pair);
      }
    } else if (key == "dung2.queue") {
      for (std::string_view v : items) d.queue.push_back(number<std::uint32_t>(v, "a queue value"));
    } else if (key == "dung2.rows") {
      for (std::string_view v : items) {
        const auto row = parts(v, 3, key.c_str());
        const std::int32_t k = number<std::int32_t>(row[0], "a row key");
        if (!d.rows.emplace(k, dungeon_row_t{number<std::uint32_t>(row[1], "a row's first value"),
                                              number<std::int32_t>(row[2], "a row's second value")})
                 .second)
          throw Fail{"row " + std::to_string(k) + " is given twice"};
      }
    } else if (key == "dung2.pending") {
      for (std::string_view v : items) {
        // The kind is read ahead of the split because it decides how many parts to expect: 4, 5 or
        // 6 for kinds 1, 2 and 3. "3:8:0:1:4:2" therefore has id 8, first 0, second 1, third 4 and
        // fourth 2.
        const std::int32_t kind = number<std::int32_t>(v.substr(0, v.find(':')), "a pending entry's kind");
        if (kind < 1 || kind > 3) throw Fail{"'" + std::string(v) + "' has no kind 1, 2 or 3"};
        const auto e = parts(v, kind == 1 ? 4 : kind == 2 ? 5 : 6, "a pending entry");
        std::unique_ptr<reserve_t<0>> entry;
        if (kind == 1) entry = std::make_unique<reserve_t<1>>();
        // The extra values are set through the derived pointer before the move, since entry points
        // to the base type and cannot reach them. The id and the two shared values are filled in
        // once for all kinds below.
        if (kind == 2) {
          auto two = std::make_unique<reserve_t<2>>();
          two->third = number<std::int32_t>(e[4], "a pending value");
          entry = std::move(two);
        }
        if (kind == 3) {
          auto three = std::make_unique<reserve_t<3>>();
          three->third = number<std::int32_t>(e[4], "a pending value");
          three->fourth = number<std::int32_t>(e[5], "a pending value");
          entry = std::move(three);
        }
        entry->id = number<std::int32_t>(e[1], "a pending id");
        entry->first = number<std::int32_t>(e[2], "a pending value");
        entry->second = number<std::int32_t>(e[3], "a pending value");
        d.pending.emplace(kind, std::move(entry));
      }
    } else {
      throw Fail{"unknown line"};
    }
  } else if (key == "result") {
    want_fields(f, 5);
    p.result = result_t{number<std::int32_t>(f[1], "the first value"), number<std::int32_t>(f[2], "the second value"),
                        number<std::uint32_t>(f[3], "the third value"), flag(f[4], "the flag")};
  } else if (key == "replay") {
    want_fields(f, 4);
    p.replay = std::array<std::uint32_t, 3>{number<std::uint32_t>(f[1], "the first word"),
                                            number<std::uint32_t>(f[2], "the page count"),
                                            number<std::uint32_t>(f[3], "the choice count")};
  } else if (key == "choice") {
    want_fields(f, 3);
    // Choices are written only behind a replay head, so without this check their values would be
    // dropped silently.
    if (!p.replay) throw Fail{"the choice comes before its replay line"};
    const auto low = static_cast<std::uint32_t>(number<std::int32_t>(f[1], "a choice's first word"));
    const auto high = static_cast<std::uint32_t>(number<std::int32_t>(f[2], "a choice's second word"));
    p.choices.push_back(static_cast<std::uint64_t>(high) << 32 | low);
  } else {
    throw Fail{"unknown line"};
  }
}

// The lazy sections a text sets: the value, marked changed.
template <class T>
void set_section(lazy_section_t<T>& section, T value) {
  // The flags say that the value is current and that the saved bytes no longer match it; left
  // valid, the old bytes could be taken for the section's content. The status and dungeon in apply
  // use the opposite pair, as there the bytes are the source.
  section.value = std::move(value);
  section.decoded = 1;
  section.saved_valid = 0;
}

void apply(Parsed& p) {
  // Starting from a reset game gives each section the text does not mention its new-game state,
  // with nothing left over from an earlier load.
  varune::reset_game_state();
  game_record_t& r = game_record();
  if (p.ivalue) set_section(r.ivalue, *p.ivalue);
  if (p.fvalue) set_section(r.fvalue, *p.fvalue);
  if (p.svalue) {
    std::vector<string_t> texts;
    for (const std::string& s : *p.svalue) texts.emplace_back(s);
    set_section(r.svalue, std::move(texts));
  }
  if (p.inf) set_game_mode(p.inf->mode, p.inf->maze_rank, p.inf->maze_value, p.inf->maze_flag);
  if (p.pc) pc_section_for_change() = *p.pc;
  // The two arrays are matched by index, so a section added to one needs its key at the same place
  // in the other. The same goes for the maps and the stores below.
  lazy_section_t<id_set_t>* sets[] = {&r.exist, &r.avalet, &r.kill, &r.notimport};
  const char* set_keys[] = {"exist", "avalet", "kill", "notimport"};
  for (int i = 0; i < 4; ++i)
    if (auto it = p.sets.find(set_keys[i]); it != p.sets.end()) set_section(*sets[i], it->second);
  if (!p.dvalet.empty()) dvalet_section_for_change() = p.dvalet;
  lazy_section_t<id_map_t>* maps[] = {&r.cvalet, &r.vyriki, &r.ryriki, &r.bexp};
  const char* map_keys[] = {"cvalet", "vyriki", "ryriki", "bexp"};
  for (int i = 0; i < 4; ++i)
    if (auto it = p.maps.find(map_keys[i]); it != p.maps.end()) set_section(*maps[i], it->second);
  // Handled apart from the other maps because this section's container is an unordered map, so the
  // parsed pairs are copied into that type.
  if (auto it = p.maps.find("rem"); it != p.maps.end())
    set_section(r.rem, std::unordered_map<std::int32_t, std::int32_t>(it->second.begin(), it->second.end()));
  if (p.rdrp) set_section(r.rdrp, *p.rdrp);
  item_store_t* stores[] = {&r.items, &r.strage, &r.delivery};
  const char* store_keys[] = {"items", "strage", "delivery"};
  for (int i = 0; i < 3; ++i) {
    auto it = p.stores.find(store_keys[i]);
    if (it == p.stores.end()) continue;
    item_store_t::slots_for_change(*stores[i]) = it->second.slots;
    // The delivery store reads -1 whatever was saved, so its printed limit
    // says nothing of the saved one: it stays as a new game saves it.
    if (stores[i] != &r.delivery) stores[i]->limit = it->second.limit;
  }
  if (!p.build.empty()) set_section(r.build, p.build);
  if (p.shortcut) set_section(r.shortcut, *p.shortcut);
  for (auto& [key, bytes] : p.bytes) {
    // A dash leaves the section as the reset left it. The battle bytes have no branch here,
    // because build_record adds them to the finished record itself.
    if (!bytes) continue;
    if (key == "status") {
      // The bytes are installed undecoded, with the flags saying that they are valid and that the
      // body has yet to be read from them.
      r.status = std::make_unique<status_t>();
      r.status->saved_bytes = *bytes;
      r.status->saved_valid = 1;
      r.status->decoded = 0;
    } else if (key == "dungeon") {
      // As a load makes it: seeds from the variables, then the bytes.
      r.dungeon = std::make_unique<dungeon_t>();
      create_dungeon(*r.dungeon);
      r.dungeon->saved_bytes = *bytes;
      r.dungeon->saved_valid = 1;
      r.dungeon->decoded = 0;
    }
  }
  if (p.dung2 && *p.dung2) {
    dung2_t& d = dung2_store();
    dung2_t& from = (*p.dung2)->record;
    d.first = from.first;
    d.second = from.second;
    d.third = from.third;
    d.flag = from.flag;
    d.fourth = from.fourth;
    d.fifth = from.fifth;
    d.pairs = from.pairs;
    d.queue = from.queue;
    d.rows = from.rows;
    d.pair_queue = from.pair_queue;
    // The pending entries are held by unique pointers and can only be moved. This is why p is not
    // const, and its list is spent afterwards.
    d.pending = std::move(from.pending);
  }
  if (p.result) result_section_for_change() = *p.result;
}

// The record's map with the battle's own bytes under "battle", as a save
// during a battle has them: the entry goes last, before the map closes.
void add_battle_entry(std::vector<std::uint8_t>& record, const std::vector<std::uint8_t>& battle) {
  // The writer is used only to encode the key and the bytes one after the other. Its own first and
  // last byte, which open and close the array, are cut off below, so the two items land in the
  // record's map as one more entry. The record must not be empty, since its last byte is taken off
  // and put back behind the new entry.
  varune::value_writer_t entry = varune::value_writer_t::array();
  write_binary_entry(entry, varune::record_keys::key(varune::record_keys::game::battle), battle);
  const std::vector<std::uint8_t> bytes = entry.finish();
  // The record ends with its map's end marker, after the binary "result".
  record.pop_back();
  record.insert(record.end(), bytes.begin() + 1, bytes.end() - 1);
  record.push_back(varune::packed_end_marker);
}

// The save record a text describes; 0, or 2 with the message.
int build_record(const std::string& text, const std::string& name, save_record_t* rec, std::string* err) {
  Parsed p;
  // Marker and product name are set before the lines are read, so a text may leave them out; a
  // header or product line overrides them.
  p.header.marker = kSaveMarker;
  set_header_text(p.header.product_name, sizeof p.header.product_name, "brevane_1");
  std::set<std::string> seen;
  std::size_t number_of_line = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    // Counted before blank lines are skipped, so the number in a message matches the line in the
    // text file.
    ++number_of_line;
    if (line.empty()) continue;
    try {
      parse_line(split(line), p, seen);
    } catch (const Fail& f) {
      *err += "savedump: " + name + ":" + std::to_string(number_of_line) + ": " + f.what + ": " + std::string(line) + "\n";
      return 2;
    }
  }
  // The counts can only be compared after the last line. It still happens before apply, so a text
  // that is refused leaves the game untouched.
  for (const auto& [key, store] : p.stores)
    if (store.slots.size() != store.stated) {
      *err += "savedump: " + name + ": " + key + " states " + std::to_string(store.stated) + " slots but " +
              std::to_string(store.slots.size()) + " are given\n";
      return 2;
    }

  apply(p);
  rec->reset();
  rec->header = p.header;
  // The order matters: the loader looks for the game record right behind the variable chunk, and
  // add_battle_entry expects the record's end marker to be the last byte of the section.
  rec->section1 = build_script_chunk(p.variables);
  write_game_record(rec->section1);
  if (auto it = p.bytes.find("battle"); it != p.bytes.end() && it->second) add_battle_entry(rec->section1, *it->second);
  if (p.replay) {
    // Writes little-endian, the order u32_at reads: 0x0102 is appended as 02 01 00 00. The low
    // half of a choice goes first, as in the text.
    auto put = [&](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) rec->section2.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    for (std::uint32_t v : *p.replay) put(v);
    for (std::uint64_t c : p.choices) {
      put(static_cast<std::uint32_t>(c));
      put(static_cast<std::uint32_t>(c >> 32));
    }
  }
  return 0;
}

std::wstring wide(const std::string& path) { return sys::Utf8ToWide(path); }

int dump_file(const std::string& path, std::string* out, std::string* err) {
  std::string bytes;
  if (!toolfiles::ReadAll(path, &bytes)) {
    *err += "savedump: cannot read " + path + "\n";
    return 2;
  }
  // No Quiet is needed here because DumpBlob sets up its own.
  return DumpBlob(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), wide(path), out, err);
}

int resave(const std::string& from, const std::string& to, std::string* out, std::string* err) {
  std::string bytes;
  if (!toolfiles::ReadAll(from, &bytes)) {
    *err += "savedump: cannot read " + from + "\n";
    return 2;
  }
  // Quiet collects the log into err, and the same string goes to read_like_load as the log, so a
  // refusal can be picked out of it.
  Quiet quiet(err);
  save_record_t rec;
  std::vector<script_variable_t> variables;
  std::string refusal;
  if (read_like_load(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), wide(from), *err, &rec,
                     &variables, &refusal)) {
    *out = "refused: " + refusal + "\n";
    return 1;
  }
  if (!rec.section1.empty()) {
    // The variable chunk as read, then the record as a save after a load
    // writes it.
    rec.section1.resize(std::min<std::size_t>(u32_at(rec.section1.data() + 8), rec.section1.size()));
    // Appends behind the chunk. The old record has been cut off just above, otherwise the section
    // would hold it and the new one; the header and the second section stay as they were read.
    write_game_record(rec.section1);
  }
  if (!write_save_file(wide(to), rec, true)) {
    *err += "savedump: cannot write " + to + "\n";
    return 1;
  }
  return 0;
}

int write_text(const std::string& from, const std::string& to, std::string* err) {
  std::string text;
  if (!toolfiles::ReadAll(from, &text)) {
    *err += "savedump: cannot read " + from + "\n";
    return 2;
  }
  Quiet quiet(err);
  save_record_t rec;
  // The message is already in err at this point, and nothing has been written to the output path.
  if (const int status = build_record(text, from, &rec, err)) return status;
  if (!write_save_file(wide(to), rec, true)) {
    *err += "savedump: cannot write " + to + "\n";
    return 1;
  }
  return 0;
}

}  // namespace

// A refusal replaces what out holds, while a dump is appended to it, so pass an empty string to
// get the dump alone. On success err may still hold lines logged during the load. Quiet lives
// until the printing is done, which keeps anything logged while sections are read in err too.
int DumpBlob(const std::uint8_t* blob, std::size_t size, const std::wstring& name, std::string* out, std::string* err) {
  Quiet quiet(err);
  save_record_t rec;
  std::vector<script_variable_t> variables;
  std::string refusal;
  if (read_like_load(blob, size, name, *err, &rec, &variables, &refusal)) {
    *out = "refused: " + refusal + "\n";
    return 1;
  }
  Printer p(out);
  print_save(p, rec, variables);
  return 0;
}

// Does in memory what the --write form does with files: the record becomes a save image, which is
// packed and copied into blob. When the text is refused, blob keeps its old content and the status
// is 2.
int WriteText(const std::string& text, const std::string& name, std::vector<std::uint8_t>* blob, std::string* err) {
  Quiet quiet(err);
  save_record_t rec;
  if (const int status = build_record(text, name, &rec, err)) return status;
  const std::vector<std::uint8_t> image = build_save_image(rec);
  std::uint32_t size = 0;
  sys::LocalBlock packed = ByteToZip(image.data(), -1, static_cast<std::uint32_t>(image.size()), &size);
  blob->assign(packed.data(), packed.data() + size);
  return 0;
}

// Both strings are cleared first because the messages and the dump are appended. The result is 0
// when done, 1 when a save is refused or the output cannot be written, and 2 for wrong arguments,
// an unreadable input or a text with errors.
int Run(const std::vector<std::string>& args, std::string* out, std::string* err) {
  out->clear();
  err->clear();
  // A single argument that starts with two dashes is not taken as a file name, so a mistyped or
  // incomplete option shows the usage text.
  if (args.size() == 1 && !args[0].starts_with("--")) return dump_file(args[0], out, err);
  if (args.size() == 3 && args[0] == "--resave") return resave(args[1], args[2], out, err);
  if (args.size() == 3 && args[0] == "--write") return write_text(args[1], args[2], err);
  *err = kUsage;
  return 2;
}

}  // namespace savedump
