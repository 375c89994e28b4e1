/*
 * Serves the battle's texts by group and id, and composes messages from them. A lookup loads the
 * table on first use, under a lock, and answers with a pointer into it or to the shared empty
 * text, never null. Composition starts with expand_text_tags, which puts a group 2 text into the
 * builder and strips its tags; the replace methods then fill the placeholders one after another,
 * taking names from group 1. Each replacement works on the result of the one before, so a
 * placeholder inside an inserted value can be filled by a later call.
 */
#include "battle/records/btText.h"

#include <climits>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <string_view>
#include <unordered_set>

// GCC 12 reports false "may be used uninitialized" warnings inside <regex>.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "data/game_ports.h"
#include "vlib/log_stream.h"
#include "vlib/critical_section.h"
#include "vlib/packed_value.h"
#include "vlib/string_cast.h"
#include "vlib/vxlDeserialize.h"
#include "vlib/vxlFLD.h"

namespace varune {

namespace {

void log_warning(const std::string& message) {
  const std::string line = "battle\\btText(-1): warning: " + message + "\r\n";
  LOG::logstream() << line << std::flush;
}

critical_section_t& text_table_lock() {
  static critical_section_t lock;
  return lock;
}
// Made during static initialisation, before the first lookup.
[[maybe_unused]] critical_section_t& g_touch_lock = text_table_lock();

// atoi: leading blanks, an optional sign, decimal digits up to the first
// other character; out-of-range values saturate.
std::int32_t key_number(std::string_view s) {
  // Text without leading digits gives 0 and "12abc" gives 12, so different keys can land on the
  // same number.
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    // Capped after each digit so that a long run cannot overflow v. The cap is 2147483648, one
    // above INT_MAX, so that "-2147483648" is still exact; without the minus sign it is lowered to
    // INT_MAX below.
    if (v > static_cast<std::int64_t>(INT_MAX) + 1) v = static_cast<std::int64_t>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return static_cast<std::int32_t>(v);
}

bool is_text(const dynamic_value_t& v) {
  return v.is_scalar() && (v.type() == packed_string || v.type() == packed_string_ref);
}

// The texts of one load, each stored once.
class interner_t {
 public:
  explicit interner_t(const packed_string_table_t* strings) : strings_(strings) {}

  // insert leaves an equal text already in the set alone and points to it, so repeats share the
  // first handle. Empty texts skip the set.
  text_handle_t intern(const text_handle_t& text) {
    if (text.empty()) return text;
    return *set_.insert(text).first;
  }
  // A scalar's text (a number as its decimal text); containers give the
  // empty text.
  text_handle_t of(const dynamic_value_t& v) {
    if (!v.is_scalar()) return {};
    return intern(value_to_text(v.data, v.end, strings_).value);
  }

 private:
  const packed_string_table_t* strings_;
  std::unordered_set<text_handle_t, string_hash_t, string_equal_t> set_;
};

void fill_table(bt_text_table_t& table, const std::uint8_t* data, std::size_t size) {
  const dynamic_document_t doc = decode_dynamic_value(data, data + size);
  if (!doc.root.is_table()) {
    log_warning("btText unknown root type.");
    return;
  }
  // The interner keeps a bare pointer to the document's string table, so doc has to be declared
  // first and outlive it.
  interner_t texts(doc.strings.get());
  for (const auto& [group_key, group_value] : doc.root.members) {
    bt_text_group_t& group = table.groups[key_number(group_key.view())];
    if (!group_value.is_table()) {
      log_warning("btText unknown group type.");
      continue;
    }
    for (const auto& [id_key, value] : group_value.members) {
      const std::int32_t id = key_number(id_key.view());
      // A bare number as a value is refused with the warning below, while a number inside an array
      // is turned into text.
      if (is_text(value)) {
        group.singles[id] = texts.of(value);
      } else if (value.is_array()) {
        const auto& elements = value.elements;
        if (elements.empty()) continue;
        // The first element is stored as the single text too, because lookup answers index 0 from
        // singles. An array of one element gets no list at all.
        group.singles[id] = texts.of(elements[0]);
        if (elements.size() < 2) continue;
        // The list keeps element 0 as well, so a list index equals the array index: for ["a",
        // "b"], index 1 gives "b" and index 2 the empty text. Two keys with the same number append
        // to one list.
        std::vector<text_handle_t>& list = group.lists[id];
        list.reserve(list.size() + elements.size());
        // A null element becomes an empty text instead of being dropped, which would shift the
        // indexes after it.
        for (const dynamic_value_t& e : elements)
          list.push_back(e.is_scalar() && e.type() == packed_null ? text_handle_t() : texts.of(e));
      } else {
        log_warning("btText unknown value type. " + id_key.str());
      }
    }
  }
}

const text_handle_t* lookup(std::int32_t group_number, std::int32_t id, std::int32_t index) {
  bt_text_table_t& table = bt_text_table();
  // The acquire pairs with the release store at the end of a load: a thread that sees the flag
  // down also sees the filled groups.
  if (table.needs_loading.load(std::memory_order_acquire)) bt_text_load();
  const auto g = table.groups.find(group_number);
  if (g == table.groups.end()) return &table.empty;
  if (index == 0) {
    const auto s = g->second.singles.find(id);
    return s == g->second.singles.end() ? &table.empty : &s->second;
  }
  if (index < 0) return &table.empty;
  const auto l = g->second.lists.find(id);
  if (l == g->second.lists.end() || static_cast<std::size_t>(index) >= l->second.size()) return &table.empty;
  return &l->second[static_cast<std::size_t>(index)];
}

// The table as the game data sees it.
class text_port_impl_t final : public data::text_port_t {
 public:
  const basic_string_t<char>& find(std::int32_t group, std::int32_t id) override { return *bt_text_find(group, id); }
  const basic_string_t<char>& list_item(std::int32_t group, std::int32_t id, std::int32_t index) override {
    return *bt_text_list_item(group, id, index);
  }
  void reset() override { bt_text_reset(); }
};

[[maybe_unused]] const bool g_text_registered = [] {
  static text_port_impl_t* port = new text_port_impl_t;  // lives until exit
  data::set_text_port(port);
  return true;
}();

const std::wregex& placeholder_pattern(std::int32_t kind) {
  // The position is the placeholder kind, so the order must follow the kind constants. Callers
  // must pass 0 to 7; replace_placeholder checks that. The patterns are compiled once, on first
  // use.
  static const std::wregex patterns[8] = {
      std::wregex(L"<unit>"), std::wregex(L"<skill>"), std::wregex(L"<item>"), std::wregex(L"<item2>"),
      std::wregex(L"<trap>"), std::wregex(L"<num>"),   std::wregex(L"<str>"),  std::wregex(L"<col>"),
  };
  return patterns[kind];
}

std::wstring name_of(std::int32_t id) { return to_wstring(*bt_text_find(1, id)); }

}  // namespace

bt_text_table_t& bt_text_table() {
  static bt_text_table_t table;
  return table;
}

const text_handle_t* bt_text_find(std::int32_t group, std::int32_t id) { return lookup(group, id, 0); }

const text_handle_t* bt_text_list_item(std::int32_t group, std::int32_t id, std::int32_t index) {
  return lookup(group, id, index);
}

void bt_text_load_from(const std::uint8_t* data, std::size_t size) {
  bt_text_table_t& table = bt_text_table();
  critical_section_lock_t lock(text_table_lock());
  // fill_table adds to what is there, so old groups have to go first or their lists would grow.
  // Pointers handed out by earlier lookups end here, as they do in bt_text_reset.
  table.groups.clear();
  fill_table(table, data, size);
  table.needs_loading.store(false, std::memory_order_release);
}

void bt_text_load() {
  bt_text_table_t& table = bt_text_table();
  critical_section_lock_t lock(text_table_lock());
  // Tested again under the lock: a thread that waited while another loaded finds the flag down and
  // must not fill the table twice. Relaxed is enough because the lock gives the ordering.
  if (!table.needs_loading.load(std::memory_order_relaxed)) return;
  // Not retried until the next reset, whatever happens here.
  struct done_t {
    // Lowers the flag on each way out, including a missing file or an exception. Being declared
    // after the lock, it is destroyed first, so the flag changes while the lock is still held.
    bt_text_table_t& t;
    ~done_t() { t.needs_loading.store(false, std::memory_order_release); }
  } done{table};
  const sys::LocalBlock file = load_data_file("btText");
  if (!file) {
    log_warning("btText load error.");
    return;
  }
  fill_table(table, file.data(), file.size());
}

void bt_text_reset() {
  bt_text_table_t& table = bt_text_table();
  table.groups.clear();
  // Raised after the clear, so that the load it triggers starts from an empty table.
  table.needs_loading.store(true, std::memory_order_release);
}

// ---- composition ----

text_builder_t& expand_text_tags(text_builder_t& builder, std::int32_t id, std::int32_t index) {
  static const std::wregex w_tag(L"<w([^>]+)>");
  static const std::wregex other_tags(L"<[dswi][^>]?>");
  builder.text = to_wstring(*bt_text_list_item(2, id, index));
  // Restarts the count so that the first item of this text goes to "<item>".
  builder.item_count = 0;
  // Must run before the next replacement: "<wA>" becomes "A" here, but the pattern below would
  // delete it together with its letter.
  builder.text = std::regex_replace(builder.text, w_tag, L"$1");
  // Allows at most one character after the tag letter, so "<d1>" and "<s>" go while "<skill>",
  // "<str>" and "<item>" stay for the placeholder calls.
  builder.text = std::regex_replace(builder.text, other_tags, L"");
  return builder;
}

// The value is used as a regex replacement format, where "$&" or "$1" is expanded; text that may
// hold a plain "$" goes through replace_input_placeholder. A null value removes the placeholder,
// and an unknown kind leaves the text unchanged.
text_builder_t& text_builder_t::replace_placeholder(std::int32_t kind, const wchar_t* value, const wchar_t* colour) {
  if (kind < 0 || kind >= 8) return *this;
  std::wstring v = value ? value : L"";
  if (colour) {
    v = colour + v + L"[]";
    // The cut counts the colour tag and the closing "[]", so an overlong value loses its end and
    // the "[]". Values without a colour are not cut.
    if (v.size() > 4095) v.resize(4095);
  }
  // The first item fills "<item>" and later ones "<item2>", so items must be given in the order
  // the text names them.
  if (kind == placeholder_item) {
    kind = item_count == 0 ? placeholder_item : placeholder_item2;
    ++item_count;
  }
  text = std::regex_replace(text, placeholder_pattern(kind), v);
  return *this;
}

text_builder_t& text_builder_t::replace_input_placeholder(std::int32_t kind, const wchar_t* value,
                                                          const wchar_t* colour) {
  // A "$" the player typed must not act as a replacement-format escape.
  std::wstring escaped;
  for (const wchar_t* p = value ? value : L""; *p; ++p) {
    // The format writes "$$" as one "$": "a$1" becomes "a$$1" here and appears as "a$1" again. The
    // colour is passed on unescaped.
    if (*p == L'$') escaped += L'$';
    escaped += *p;
  }
  return replace_placeholder(kind, escaped.c_str(), colour);
}

text_builder_t& text_builder_t::replace_placeholder_str(std::int32_t kind, const text_handle_t& value,
                                                        const wchar_t* colour) {
  const std::wstring wide = to_wstring(value);
  return replace_placeholder(kind, wide.c_str(), colour);
}

text_builder_t& text_builder_t::replace_unit_placeholder(std::int32_t id, const wchar_t* colour) {
  // The temporary name lives until the call ends, and replace_placeholder copies it.
  return replace_placeholder(placeholder_unit, name_of(id).c_str(), colour);
}

text_builder_t& text_builder_t::replace_placeholder_by_type(std::int32_t unit_id) {
  const bool ally = unit_id == 10 || unit_id == 20 || unit_id == 30;
  return replace_placeholder(placeholder_unit, name_of(unit_id).c_str(), ally ? kTextCyan : kTextOrange);
}

text_builder_t& text_builder_t::replace_name_placeholder(std::int32_t id) {
  // The top byte of the id chooses placeholder and colour: 0x02000005 gives 2, an item in yellow.
  // Shifting as unsigned keeps negative ids from smearing their sign, so 0x80000000 gives 128 and,
  // like other unlisted values, changes nothing.
  const std::uint32_t top = static_cast<std::uint32_t>(id) >> 24;
  if (top == 0) return replace_placeholder_by_type(id);
  if (top == 1) return replace_placeholder(placeholder_trap, name_of(id).c_str(), kTextGreen);
  if (top >= 2 && top <= 8) return replace_placeholder(placeholder_item, name_of(id).c_str(), kTextYellow);
  if (top == 16 || top == 18) return replace_placeholder(placeholder_skill, name_of(id).c_str(), kTextPink);
  return *this;
}

text_builder_t& text_builder_t::replace_skill_placeholder(std::int32_t id) {
  return replace_placeholder(placeholder_skill, name_of(id).c_str(), kTextPink);
}

text_builder_t& text_builder_t::replace_num_placeholder(std::int32_t n) {
  wchar_t buffer[64];
  // The longest result, "-2147483648", has 11 characters, well within the buffer.
  format_wide_64(buffer, L"%d", n);
  return replace_placeholder(placeholder_num, buffer, nullptr);
}

text_builder_t& text_builder_t::replace_colour_placeholder(const wchar_t* tag) {
  return replace_placeholder(placeholder_col, tag, nullptr);
}


// Returns the length without the terminator, or -1 for bad arguments or a result that does not
// fit. The args are used up by the call; the caller still has to do va_end.
int vformat_wide(wchar_t* buffer, std::size_t capacity, const wchar_t* format, va_list args) {
  if (!buffer || capacity == 0) return -1;
  buffer[0] = L'\0';
  if (!format) return -1;
  const int n = std::vswprintf(buffer, capacity, format, args);
  // After a failed call the contents are not dependable, so the last place is closed by hand to
  // keep the buffer a terminated string.
  buffer[capacity - 1] = L'\0';
  if (n < 0 || static_cast<std::size_t>(n) >= capacity) return -1;
  return n;
}

// Taking the array by reference lets the compiler reject a buffer of another size, so the capacity
// passed below is right. Up to 4095 characters fit.
int format_wide_4096(wchar_t (&buffer)[4096], const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vformat_wide(buffer, 4096, format, args);
  va_end(args);
  return n;
}

int format_wide_64(wchar_t (&buffer)[64], const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vformat_wide(buffer, 64, format, args);
  va_end(args);
  return n;
}

}  // namespace varune
