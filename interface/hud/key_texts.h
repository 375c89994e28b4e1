#pragma once
// The texts that name the keys and pad buttons of the game's input
// commands: the names bound to input actions (from the scene driver's
// input configuration), joined, completed with fixed game texts, cut to
// their first alternative and, for a connected game pad, rewritten by the
// text table's rules (groups 7 and 6). The controls manual, the operation
// guides and the script function _BTL_GetInputKeyText use them.
//
// Devices: 2 keyboard, 3 game pad (the input configuration counts them 1
// and 2). Main thread only.
#include <optional>
#include <string>

#include "vlib/basic_string.h"

namespace varune::Interface {

// The names bound to an input action on device 1 (keyboard) or 2 (pad).
basic_string_t<char> action_key_text(int device, int action);
// The distinct non-empty texts of a, b and c joined with " / "; in
// parentheses when parenthesized and two or more were taken.
basic_string_t<char> join_key_texts(const basic_string_t<char>& a, const basic_string_t<char>& b,
                                    const basic_string_t<char>& c, bool parenthesize);
basic_string_t<char> join_two_actions(int p, int q, bool parenthesize, int device);
// The text of guide entry 300..312 on device 2 or 3 (may be empty).
basic_string_t<char> guide_key_text(int id, int device, bool parenthesize);
// The guide text with the move keys appended (with_moves), cut to its
// first alternative (first_only) and rewritten for a connected pad; "-"
// when the entry names nothing.
basic_string_t<char> guide_input_text(int id, int device, int with_moves, bool first_only);
// Every rewrite rule in table order, each replacing every match. A rule
// whose pattern does not compile is skipped (logged once when the table is
// built); a match that fails leaves the text as it was.
std::wstring apply_text_rules(std::wstring text);
basic_string_t<char> apply_text_rules(const basic_string_t<char>& text);
// Forgets the rule table (built again at its next use).
void reset_text_rules();
// _BTL_GetInputKeyText(code, device, flag3, flag4); nothing = nil.
std::optional<basic_string_t<char>> script_input_key_text(int code, int device, bool flag3, bool flag4);

}  // namespace varune::Interface
