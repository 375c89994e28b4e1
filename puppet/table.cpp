/*
 * Turns a packed document into the shared table. acquire_shared hands out the live table or builds
 * one, load_puppet_table fetches and parses the bytes, and loader_t walks the nested maps from
 * kind letter to puppet to motion. Unusable pieces are skipped one at a time; only a root that is
 * not a map fails the load. Motions leave here with their source filled and their timeline still
 * empty.
 */
#include "puppet/table.h"

#include <cmath>
#include <unordered_set>
#include <utility>

#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "sys/local_alloc.h"
#include "vlib/packed_value.h"
#include "vlib/sjis.h"

namespace varune::puppet {

namespace detail_puppet_table {

// Marks a number that could not be read where 0.0 would be a valid value, as with an event time.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A string of digits does not count as a number here.
bool is_number(const packed_value_t& v) {
  if (!v.is_view()) return false;
  const unsigned t = v.type();
  return t == packed_int || t == packed_uint || t == packed_real;
}

// A text of a scalar; none for null, containers and what cannot be read.
bool read_text(const packed_value_t& v, string_t& out) {
  // On false, out keeps its old value, so callers pass a fresh string and may use it as "no text".
  if (!v.is_view() || v.type() == packed_null) return false;
  packed_result_t<string_t> t = v.text();
  if (!t.ok) return false;
  out = std::move(t.value);
  return true;
}

class loader_t {
 public:
  explicit loader_t(shared_t& table) : table_(table) {}

  // The root must be an object; load_puppet_table checks that before calling.
  void root(const packed_value_t& root) {
    for (const auto& [key, value] : *root.object()) {
      if (key.length() != 1 || !value.is_object()) continue;
      const char c = key.data()[0];
      // Lower-case a, s and m fill the same group as their capitals but set a flag. A puppet
      // listed under both 'a' and 'A' gets one merged entry, whose flags come from the motion read
      // last.
      kind_t kind{c, 0, 0};
      if (c == 'a') kind = {'A', 1, 0};
      else if (c == 's') kind = {'S', 1, 0};
      else if (c == 'm') kind = {'M', 0, 1};
      kind_map(kind, value);
    }
  }

 private:
  struct kind_t {
    char letter;
    std::int32_t form_flag;
    std::int32_t model_flag;
  };

  // insert returns the stored string whether it was new or already there, so "walk" and "Walk"
  // both come back as "WALK".
  string_t intern(std::string_view text) {
    string_t upper(sjis::upper_ascii(text));
    return *names_.insert(std::move(upper)).first;
  }

  void kind_map(const kind_t& kind, const packed_value_t& map) {
    for (const auto& [name, value] : *map.object()) {
      // Tested before entry(), which inserts: an empty map would otherwise leave a record for
      // find() to return.
      if (!value.is_object() || value.object()->empty()) continue;
      puppet_entry_t& entry = table_.entry(kind.letter, intern(name.view()));
      puppet_map(kind, entry, value);
    }
  }

  void puppet_map(const kind_t& kind, puppet_entry_t& entry, const packed_value_t& map) {
    for (const auto& [key, value] : *map.object()) {
      const std::string_view k = key.view();
      if (k == ".l") {
        locaters(entry, value);
      } else if (k == ".s") {
        anchors(entry, value);
      } else if (k.size() == 2 && k[0] == '.') {
        // Other two-character dot keys never become motions. The raw key is compared, so ".L" is
        // skipped here and not read as ".l".
        continue;
      } else {
        motion(kind, entry, intern(k), value);
      }
    }
  }

  // Accepts a list or a single string. The text is not interned, which keeps its case.
  static void locaters(puppet_entry_t& entry, const packed_value_t& value) {
    auto add = [&entry](const packed_value_t& cell) {
      string_t text;
      if (read_text(cell, text) && !text.empty()) entry.locater_names.push_back(text.str());
    };
    if (value.is_array()) {
      for (const packed_value_t& cell : *value.array()) add(cell);
    } else if (value.is_string()) {
      add(value);
    }
  }

  static void anchors(puppet_entry_t& entry, const packed_value_t& value) {
    // Only indices >= 0 are kept: a negative one would index before the names.
    auto add = [&entry](const packed_value_t& cell) {
      // Null and unreadable cells turn into -1 and fall to the same test as negative indices.
      const std::int32_t i = cell.is_view() && cell.type() != packed_null ? packed_value_to_integer_or(cell, -1) : -1;
      if (i >= 0) entry.shadow_anchors.push_back(i);
    };
    if (value.is_array()) {
      for (const packed_value_t& cell : *value.array()) add(cell);
    } else if (is_number(value)) {
      add(value);
    }
  }

  void motion(const kind_t& kind, puppet_entry_t& entry, const string_t& name, const packed_value_t& value) {
    entry.form_flag = kind.form_flag;
    entry.model_flag = kind.model_flag;
    // Creates the motion on first use. Fields call it only once they have something to store, so a
    // value with nothing usable adds no motion to the entry.
    auto make = [&]() -> anime_inf_t& {
      std::shared_ptr<anime_inf_t>& m = entry.motions[name];
      if (!m) m = std::make_shared<anime_inf_t>();
      if (!m->source) m->source = std::make_unique<anime_src_t>();
      return *m;
    };
    if (!value.is_object()) {
      parts(value, make);
    } else {
      for (const auto& [key, field] : *value.object()) {
        if (key.length() != 2) continue;
        // Only the second character picks the field; the first is not looked at.
        switch (key.data()[1]) {
          case 'A': parts(field, make); break;
          case 'L':
            if (is_number(field)) make().source->L = packed_value_to_real(field, 0.0);
            break;
          case 'H':
            if (is_number(field)) {
              anime_src_t& s = *make().source;
              s.H = packed_value_to_real(field, 0.0);
              // One flag covers both marks. With H alone it is set too, and D stays NaN.
              s.has_hd = true;
            }
            break;
          case 'D':
            if (is_number(field)) {
              anime_src_t& s = *make().source;
              s.D = packed_value_to_real(field, kNaN);
              s.has_hd = true;
            }
            break;
          case 'P':
            if (is_number(field)) make().bias = packed_value_to_float(field, std::nanf(""));
            break;
          case 'V':
            if (field.is_string()) {
              string_t text;
              if (read_text(field, text)) make().follow_up = intern(text.view());
            }
            break;
          case 'E': events(field, make); break;
          default: break;
        }
      }
    }
    // Looked up with find, not make, so that a motion without usable fields is not created here
    // after all.
    auto found = entry.motions.find(name);
    if (found == entry.motions.end() || !found->second || !found->second->source) return;
    anime_src_t& s = *found->second->source;
    // Done after the loop, because H and D depend on L and the fields may come in any order. A
    // positive L makes H and D relative to it: L 0.5 and H 0.25 give H 0.75. A negative L means
    // they are already absolute: L -0.5 becomes 0.5 and H stays 0.25. A NaN D stays NaN.
    if (s.L > 0.0) {
      s.H += s.L;
      s.D += s.L;
    } else if (s.L < 0.0) {
      s.L = -s.L;
    }
  }

  // The list is built aside and attached only when it has elements, so an empty or unusable value
  // leaves earlier parts in place.
  template <class Make>
  void parts(const packed_value_t& value, Make&& make) {
    if (!value.is_array()) return;
    auto list = std::make_shared<std::vector<anime_part_t>>();
    for (const packed_value_t& element : *value.array()) {
      const packed_value_t::array_t* cells = element.array();
      if (!cells || cells->empty()) continue;
      const packed_result_t<std::int32_t> mask = (*cells)[0].as_int32();
      if (!mask.ok) continue;
      anime_part_t part;
      // The end bit is kept for the timeline's own end mark; a document cannot set it.
      part.mask = static_cast<std::uint32_t>(mask.value) & ~anime_part_t::kEnd;
      std::size_t next = 1;
      // Cells after the mask are packed without gaps, in bit order. Mask 5 (duration and offset)
      // reads cell 1 as the duration and cell 2 as the offset. The four tests below must therefore
      // keep their order. A list that is too short yields null and the field keeps its default.
      auto cell = [&]() -> const packed_value_t* { return next < cells->size() ? &(*cells)[next++] : nullptr; };
      if (part.mask & anime_part_t::kDuration) {
        if (const packed_value_t* c = cell()) part.duration = packed_value_to_real(*c, 0.0);
      }
      if (part.mask & anime_part_t::kCount) {
        if (const packed_value_t* c = cell()) part.count = packed_value_to_integer_or(*c, 0);
      }
      if (part.mask & anime_part_t::kOffset) {
        if (const packed_value_t* c = cell()) part.offset = packed_value_to_real(*c, 0.0);
      }
      if (part.mask & anime_part_t::kName) {
        string_t text;
        if (const packed_value_t* c = cell(); c && read_text(*c, text)) part.name = intern(text.view());
      }
      list->push_back(std::move(part));
    }
    if (list->empty()) return;
    make().source->parts = std::move(list);
  }

  // Like parts, this replaces the motion's events as a whole, and only when at least one was read.
  template <class Make>
  void events(const packed_value_t& value, Make&& make) {
    if (!value.is_array()) return;
    std::multimap<double, std::unique_ptr<event_t>> out;
    for (const packed_value_t& element : *value.array()) {
      const packed_value_t::array_t* cells = element.array();
      if (!cells || cells->size() < 2) continue;
      const packed_result_t<std::int32_t> kind = (*cells)[0].as_int32();
      const packed_value_t& time_cell = (*cells)[1];
      const double time = time_cell.is_view() ? packed_value_to_real(time_cell, kNaN) : kNaN;
      // A NaN key would break the ordering of the multimap, so such events are dropped before the
      // insert.
      if (!kind.ok || std::isnan(time)) continue;
      auto at = [cells](std::size_t i) -> const packed_value_t* { return i < cells->size() ? &(*cells)[i] : nullptr; };
      std::unique_ptr<event_t> event;
      // Missing cells get defaults: [0, 0.5, "step"] becomes a sound at 0.5 with volume 1.0.
      switch (kind.value) {
        case 0: {
          string_t name;
          if (const packed_value_t* c = at(2)) read_text(*c, name);
          const packed_value_t* volume = at(3);
          event = std::make_unique<sound_t>(name, volume ? packed_value_to_float(*volume, 1.0f) : 1.0f);
          break;
        }
        case 1: {
          const packed_value_t* id = at(2);
          const packed_value_t* v = at(3);
          event = std::make_unique<callback_t>(id ? packed_value_to_integer_or(*id, 0) : 0,
                                               v ? packed_value_to_real(*v, 0.0) : 0.0);
          break;
        }
        case 2: {
          const packed_value_t* locater = at(2);
          const packed_value_t* size = at(3);
          const packed_value_t* large = at(4);
          packed_result_t<bool> flag = large ? large->as_bool() : packed_result_t<bool>{};
          event = std::make_unique<smoke_t>(locater ? packed_value_to_integer_or(*locater, -1) : -1,
                                            size ? packed_value_to_float(*size, 0.0f) : 0.0f, flag.ok && flag.value);
          break;
        }
        // This continues the for loop, so an unknown kind never reaches emplace with a null event.
        default: continue;
      }
      out.emplace(time, std::move(event));
    }
    if (out.empty()) return;
    make().events = std::move(out);
  }

  shared_t& table_;
  std::unordered_set<string_t, string_hash_t, string_equal_t> names_;
};

}  // namespace detail_puppet_table

puppet_entry_t* shared_t::find(char kind, const string_t& name) {
  auto g = groups.find(kind);
  if (g == groups.end()) return nullptr;
  auto e = g->second.find(name);
  return e == g->second.end() ? nullptr : &e->second;
}

string_t upper_name(std::string_view text) { return string_t(sjis::upper_ascii(text)); }

bool load_puppet_table(shared_t& table, const std::uint8_t* begin, const std::uint8_t* end) {
  const std::uint8_t* cursor = begin;
  const packed_value_t root = packed_parse(cursor, end);
  if (!root.is_object()) {
    LogPrintf("btPuppet: the table is not a map; no puppet information");
    return false;
  }
  detail_puppet_table::loader_t(table).root(root);
  return true;
}

void load_puppet_table(shared_t& table) {
  const char* path = GetFilePath(CurrentDataPathTable, 5, "btPuppet");
  if (!path) return;
  std::uint32_t size = 0;
  void* data = LoadFileA(path, &size);
  if (!data) return;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The result is dropped: the callee has logged the reason, and the table stays empty as it does
  // without a file.
  load_puppet_table(table, bytes, bytes + size);
  sys::LocalFree(data);
}

std::shared_ptr<shared_t> acquire_shared() {
  // Weak, so this static does not keep the table alive. An empty table from a failed load is
  // shared too, until its last holder lets go.
  static std::weak_ptr<shared_t> live;
  if (std::shared_ptr<shared_t> table = live.lock()) return table;
  auto table = std::make_shared<shared_t>();
  load_puppet_table(*table);
  live = table;
  return table;
}

}  // namespace varune::puppet
