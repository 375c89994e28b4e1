/*
 * Works out the skills a companion can ever have and writes a line for each, as held, newly
 * reached or not yet reached. The full list, taken at the highest level and rank, fixes which
 * skills appear and in what order; two smaller sets, for now and for the previewed state, decide
 * how each is shown. A summary skill also gathers the unit's innate passives in brackets. One set
 * of seen ids runs through all of it, so a skill named in brackets is as a rule not listed again.
 */
#include "camp/companion_skills.h"

#include <algorithm>

#include "camp/command_menu.h"
#include "data/config_rules.h"
#include "data/item_passives.h"
#include "data/valets.h"
#include "vlib/sjis.h"

namespace varune::camp {

namespace {

// Marks an entry gained by rank: from() holds this value and to() the rank. Otherwise from() is
// compared as a level.
constexpr std::int16_t kRankEntry = 0x7FFF;
// Rank entries below this rank are listed even when their skill was seen before.
constexpr std::int32_t kRankBelowRepeat = 10;
// Passive kinds the summary names.
constexpr std::int32_t kGrantedSkill = 2;
constexpr std::int32_t kSummaryKindA = 19;
constexpr std::int32_t kSummaryKindB = 21;
constexpr std::int32_t kNotYetText = 100;
constexpr std::int32_t kSeparatorText = 16;

std::int32_t source_of(const info::passiveinf_t& row) { return row.source(); }
std::int32_t parameter_of(const info::passiveinf_t& row) { return row.target_id(); }
bool inverted(const info::passiveinf_t& row) { return row.has(info::fields::passive::without_source); }
// Inverted rows enter the seen set as 0, so they do not hide the skill they name as their source.
std::int32_t key_of(const info::passiveinf_t& row) { return inverted(row) ? 0 : source_of(row); }

bool is_summary_skill(std::int32_t id) {
  const info::skillinf_t* row = info::skill_table().find(id);
  // The summary flag is the sign of the targeting byte: the basic-attack
  // bit, under which such a skill is registered (0x10000001).
  return row && row->has(info::fields::skill::basic_attack);
}

// Reads one character and moves `i` past it; a double-byte one becomes lead byte times 256 plus
// trail byte, so 0x82 0xA0 reads as 0x82A0. `i` must lie inside the text.
std::uint32_t char_code(std::string_view text, std::size_t& i) {
  const std::size_t size = sjis::char_size(text, i);
  std::uint32_t code = static_cast<unsigned char>(text[i]);
  if (size == 2) code = (code << 8) | static_cast<unsigned char>(text[i + 1]);
  i += size;
  return code;
}

void sort_texts(std::vector<std::string>& texts) {
  std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) { return mbcs_less(a, b); });
  // unique drops only neighbouring duplicates, so the sort has to come first.
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

// The bracketed items of the unit's innate passives.
std::vector<std::string> summary_items(std::int32_t unit, const std::vector<info::skill_entry_ref_t>& full,
                                       const std::string& name, std::set<std::int32_t>& seen) {
  // Three groups, each sorted and freed of duplicates by itself, then joined in this order:
  // granted skills by id, plain texts, marked texts.
  std::vector<std::int32_t> granted;
  std::vector<std::string> plain;
  std::vector<std::string> marked;
  for (const info::passiveinf_t& row : data::passive_rows_for(unit)) {
    const std::int32_t kind = row.kind();
    if (kind == kGrantedSkill || kind == kSummaryKindA || kind == kSummaryKindB) {
      // These three kinds are checked against the full list but not against `seen`, so they are
      // named even if their source was listed earlier.
      if (!keeps_passive_row(full, row)) continue;
      if (kind == kGrantedSkill) {
        if (parameter_of(row) != 0) granted.push_back(parameter_of(row));
      } else {
        plain.push_back(game_text(0, kind == kSummaryKindA ? 315 : 316).str());
      }
      seen.insert(key_of(row));
      continue;
    }
    const std::int32_t source = source_of(row);
    // Other rows need a source skill to take their text from, and one not dealt with before.
    if (source == 0 || !keeps_passive_row(full, row) || seen.count(source)) continue;
    const std::string text = game_text_item(1, source, 3).str();
    if (text.empty()) continue;
    if (!name.empty() && name[0] == '@') {
      marked.push_back(text.substr(1));
    } else {
      plain.push_back(text);
    }
    seen.insert(key_of(row));
  }
  std::sort(granted.begin(), granted.end());
  granted.erase(std::unique(granted.begin(), granted.end()), granted.end());
  sort_texts(plain);
  sort_texts(marked);
  std::vector<std::string> items;
  for (const std::int32_t id : granted) items.push_back(game_text(1, id).str());
  items.insert(items.end(), plain.begin(), plain.end());
  items.insert(items.end(), marked.begin(), marked.end());
  return items;
}

}  // namespace

// Compares whole characters, not bytes. When one text is the start of the other the shorter comes
// first, and equal texts give false, as std::sort requires of its comparison.
bool mbcs_less(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const std::uint32_t x = char_code(a, i);
    const std::uint32_t y = char_code(b, j);
    if (x != y) return x < y;
  }
  return i >= a.size() && j < b.size();
}

std::set<std::int32_t> skill_ids_at(const data::valet_record_t& record, std::int32_t level, std::int32_t rank) {
  std::set<std::int32_t> ids;
  for (const info::skill_entry_ref_t& e : info::master_entries_at(record.id, level, rank)) {
    if (e.entry) ids.insert(e.entry->skill_id());
  }
  return ids;
}

// Decides whether a passive is innate. A row without a source always is; an inverted one only if
// the companion can never learn the source; any other only if the source is held from level 1 or
// below.
bool keeps_passive_row(const std::vector<info::skill_entry_ref_t>& full, const info::passiveinf_t& row) {
  const std::int32_t source = source_of(row);
  if (source == 0) return true;
  // Only the first entry of the source counts. If that one starts at level 5, the row is dropped
  // even when a later entry would start at 1.
  const auto first = std::find_if(full.begin(), full.end(), [&](const info::skill_entry_ref_t& e) {
    return e.entry && e.entry->skill_id() == source;
  });
  if (inverted(row)) return first == full.end();
  return first != full.end() && first->entry->from() != kRankEntry && first->entry->from() <= 1;
}

std::vector<companion_skill_t> companion_skill_list(const data::valet_record_t& record, std::int32_t level,
                                                    std::int32_t rank, const std::string& tag) {
  const std::int32_t unit = record.id;
  const std::int32_t top_rank = data::youriki_rank_limit(unit);
  // Uses the saved level and rank, whatever the caller previews; what `then` has beyond this set
  // gets the tag.
  const std::set<std::int32_t> now = skill_ids_at(record, record.level, data::valet_youriki_rank(unit));
  const std::set<std::int32_t> then = skill_ids_at(record, level, rank);
  const std::vector<info::skill_entry_ref_t> full = info::master_entries_at(unit, data::max_level(), top_rank);
  std::set<std::int32_t> seen;
  std::vector<companion_skill_t> out;
  for (const info::skill_entry_ref_t& ref : full) {
    if (!ref.entry) continue;
    const info::skill_entry_t& e = *ref.entry;
    const std::int32_t id = e.skill_id();
    const bool low_rank_entry = e.from() == kRankEntry && e.to() < kRankBelowRepeat;
    // A repeated skill at rank 3 gets a second line, while one at rank 12 or one gained by level
    // is skipped.
    if (seen.count(id) && !low_rank_entry) continue;
    // Marked before the availability check, so a skill not yet reached also takes just one line
    // unless a low rank entry repeats it.
    seen.insert(id);
    if (!then.count(id)) {
      out.push_back({false, &e, game_text(0, kNotYetText).str()});
      continue;
    }
    const std::string name = game_text(1, id).str();
    std::string text = name;
    if (is_summary_skill(id)) {
      // Passing `seen` lets the summary add its sources, which affects the entries that follow but
      // not those already written.
      const std::vector<std::string> items = summary_items(unit, full, name, seen);
      if (!items.empty()) {
        const std::string separator = game_text_item(0, kSeparatorText, 1).str();
        text += "(";
        for (std::size_t i = 0; i < items.size(); ++i) text += (i ? separator : std::string()) + items[i];
        text += ")";
      }
    }
    // The tag goes before the whole text, brackets included. With an empty tag the text is
    // unchanged.
    if (!now.count(id)) text = tag + text;
    out.push_back({true, &e, std::move(text)});
  }
  return out;
}

}  // namespace varune::camp
