/*
 * Turns input bindings into readable key names. A script call or a table cell asks
 * guide_input_text for an entry; guide_key_text picks the bound names or a fixed game text, and
 * the result is then cut, extended by the move keys and rewritten by regex rules, in that order.
 * The rules are built from the text table at first use and shared through one static pointer until
 * reset_text_rules drops them.
 */
#include "interface/hud/key_texts.h"

#include <regex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "battle/btText.h"
#include "battle/ports/driver.h"
#include "platform/input.h"
#include "vlib/log_stream.h"
#include "vlib/sjis.h"
#include "vlib/string_cast.h"

namespace varune::Interface {

namespace detail_key_texts {

using text_t = basic_string_t<char>;

text_t text(int group, int id) { return *bt_text_find(group, id); }

text_t concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return text_t(out);
}

// Device 2 or 3 as the input configuration counts it.
int config_device(int device) { return device == 2 ? 1 : 2; }

// Compares the byte size of the first Shift-JIS character with the whole length, so a two-byte
// character also counts as one. An empty text does not.
bool one_character(const text_t& t) {
  const std::string_view v = t.view();
  return !v.empty() && sjis::char_size(v, 0) == v.size();
}

struct rule_t {
  std::wregex pattern;
  std::wstring replacement;
};

std::vector<rule_t>*& rules_slot() {
  static std::vector<rule_t>* rules = nullptr;
  return rules;
}

// The returned reference is valid only until reset_text_rules. The slot is filled after the loop,
// so a half-built table is never visible through it.
const std::vector<rule_t>& rules() {
  std::vector<rule_t>*& slot = rules_slot();
  if (slot) return *slot;
  auto built = new std::vector<rule_t>();
  for (int i = 0; i < 10; ++i) {
    const text_t pattern = *bt_text_list_item(7, i, 0);
    const text_t replacement = *bt_text_list_item(6, i, 0);
    // A rule needs both texts, so an empty replacement cannot be used to delete a match; such a
    // rule is dropped.
    if (pattern.empty() || replacement.empty()) continue;
    try {
      built->push_back({std::wregex(string_cast_wide(pattern), std::regex::ECMAScript), string_cast_wide(replacement)});
    } catch (const std::regex_error& e) {
      LOG::logstream() << "key texts: rewrite rule " << i << " skipped: its pattern is not a valid expression ("
                       << e.what() << ")\r\n"
                       << std::flush;
    }
  }
  slot = built;
  return *slot;
}

// Matches from the blanks before the first slash to the end of the line: "A / B / C" matches at
// position 1, and erasing from there leaves "A". At least one character must follow the slash, so
// a key named just "/" is kept.
const std::wregex& first_alternative() {
  static const std::wregex pattern(L"\\s*/.+", std::regex::ECMAScript);
  return pattern;
}

bool pad_connected() {
  const DIApplication* in = DIApplication::Current();
  return in && (in->device_flags & 4) != 0;
}

}  // namespace detail_key_texts
using namespace detail_key_texts;

text_t action_key_text(int device, int action) { return battle::driver().input_key_text(device, action); }

text_t join_key_texts(const text_t& a, const text_t& b, const text_t& c, bool parenthesize) {
  std::set<std::string_view> taken;
  std::string joined;
  // The set holds views into the arguments, which outlive it. "A", "A", "B" gives "A / B", while
  // "A", "A" and an empty text give a plain "A", without parentheses even when they are asked for.
  for (const text_t* t : {&a, &b, &c}) {
    if (t->empty() || !taken.insert(t->view()).second) continue;
    if (!joined.empty()) joined += " / ";
    joined += t->view();
  }
  if (parenthesize && taken.size() >= 2) return text_t("(" + joined + ")");
  return text_t(joined);
}

text_t join_two_actions(int p, int q, bool parenthesize, int device) {
  const text_t first = action_key_text(device, p);  // p is asked first
  const text_t second = action_key_text(device, q);
  return join_key_texts(first, second, text_t(), parenthesize);
}

text_t guide_key_text(int id, int device, bool parenthesize) {
  const auto fallback = [&] { return *bt_text_list_item(0, id, device); };
  if (device != 2 && device != 3) return fallback();
  const int d = config_device(device);
  const auto key = [d](int n) { return action_key_text(d, n); };
  const battle::input_key_names_t names = battle::driver().input_key_names();
  // Entries 301 to 303 depend on this flag of the device. When it is zero, 301 has no branch here
  // and no case below, so it ends in the fixed text.
  if (names.combination[d - 1] != 0) {
    if (id == 301) return concat({key(1).view(), " + ", text(0, 300).view()});
    if (id == 302) return key(4);
    if (id == 303) return concat({key(1).view(), " + ", text(0, 302).view()});
  } else {
    if (id == 302) return concat({key(3).view(), " + ", text(0, 300).view()});
    if (id == 303) return concat({key(1).view(), " + ", text(0, 300).view()});
  }
  switch (id) {
    case 300:
      return key(2);
    case 304: {
      if (device != 2 || names.layout_marker == names.default_layout_marker) return fallback();
      // Actions 51, 50, 53 and 52 in that order.
      const text_t* four[4] = {&names.move_keys[1], &names.move_keys[0], &names.move_keys[3], &names.move_keys[2]};
      // Four one-character names are run together, as in "WASD". One longer or empty name switches
      // all four to the " / " form, for example "(Up / Left / Down / Right)" when parenthesized.
      bool single = true;
      for (const text_t* t : four) single = single && one_character(*t);
      std::string out;
      for (const text_t* t : four) {
        if (!single && !out.empty()) out += " / ";
        out += t->view();
      }
      if (!single && parenthesize) out = "(" + out + ")";
      return text_t(out);
    }
    case 305:
      return key(1);
    case 306:
      return key(5);
    case 307:
      return key(6);
    case 309:
      return device == 2 ? join_key_texts(key(7), text(5, 1), text_t(), parenthesize) : key(7);
    case 310:
      return join_key_texts(key(12), key(13), key(14), parenthesize);
    case 311:
      return join_two_actions(8, 9, parenthesize, d);
    case 312:
      return join_two_actions(10, 11, parenthesize, d);
    default:
      return fallback();
  }
}

text_t guide_input_text(int id, int device, int with_moves, bool first_only) {
  const bool moves = with_moves != 0 && (device == 2 || device == 3) && (id == 305 || id == 306 || id == 307);
  const text_t t = guide_key_text(id, device, moves);
  if (t.empty()) return text_t("-");
  const bool pad_rules = device == 3 && pad_connected();
  // Device 0 makes guide_key_text return the fixed text of entry 304 instead of the bound move
  // keys.
  const int move_device = with_moves == 1 ? 0 : device;
  // The order matters: the cut comes first so that it cannot remove the appended move keys, and
  // the rules come last so that they see the complete text. Regexes run on wide text to match
  // whole characters, not single bytes of a Shift-JIS pair.
  if (first_only || pad_rules) {
    std::wstring wide = string_cast_wide(t);
    if (first_only) {
      std::wsmatch m;
      try {
        if (std::regex_search(wide, m, first_alternative())) wide.erase(static_cast<std::size_t>(m.position(0)));
      } catch (const std::regex_error&) {
      }
    }
    if (moves) wide += L" + " + string_cast_wide(guide_key_text(304, move_device, true));
    if (pad_rules) wide = apply_text_rules(std::move(wide));
    return string_cast_narrow(wide);
  }
  if (moves) return concat({t.view(), " + ", guide_key_text(304, move_device, true).view()});
  return t;
}

std::wstring apply_text_rules(std::wstring text) {
  // Each rule works on the output of the one before: with A to B followed by B to C, an A ends as
  // C.
  for (const rule_t& rule : rules()) {
    try {
      text = std::regex_replace(text, rule.pattern, rule.replacement);
    } catch (const std::regex_error&) {
      // Too complex or too deep for this text: it stays as it was.
    }
  }
  return text;
}

text_t apply_text_rules(const text_t& text) { return string_cast_narrow(apply_text_rules(string_cast_wide(text))); }

void reset_text_rules() {
  // Clearing the slot after the delete is what makes rules() build a new table; otherwise it would
  // hand out freed memory. No reference from rules() may be in use here.
  delete rules_slot();
  rules_slot() = nullptr;
}

std::optional<text_t> script_input_key_text(int code, int device, bool flag3, bool flag4) {
  // The code range selects the source. Below 1000 it is an input action, and an unbound one gives
  // nothing. Codes 1001 and 2001 both mean guide entry 300 (1001 - 701, 2001 - 1701), but the
  // upper range ignores both flags. Guide entries without a name give "-", not nothing.
  if (code < 1000) {
    const int selector = device == 2 ? 1 : device == 3 ? 2 : 255;
    const text_t t = action_key_text(selector, code);
    if (t.empty()) return std::nullopt;
    return t;
  }
  if (code < 2000) return guide_input_text(code - 701, device, flag3 ? 0 : 2, flag4);
  return guide_input_text(code - 1701, device, 2, false);
}

}  // namespace varune::Interface
