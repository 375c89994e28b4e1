#pragma once
// A companion's skills as the camp shows them: every skill its unit has at
// the level cap and its top rank, in master-record order, each marked as
// available at a given level and rank. Skills not yet available read as a
// placeholder, newly available ones carry a colour tag, and a skill that
// stands for the unit's innate nature lists its innate passives in brackets.
//
// Main thread only (reads the game tables and the saved record).
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/levels.h"

namespace varune::camp {

struct companion_skill_t {
  bool available = false;
  const info::skill_entry_t* entry = nullptr;
  std::string text;
};

// The skill ids of the unit's master entries at the level and rank.
std::set<std::int32_t> skill_ids_at(const data::valet_record_t& record, std::int32_t level, std::int32_t rank);
// Whether a passive row counts toward the summary of innate passives.
bool keeps_passive_row(const std::vector<info::skill_entry_ref_t>& full, const info::passiveinf_t& row);
// The lines for `level` and `rank`; `tag` goes before skills the record's
// own level and rank do not have yet.
std::vector<companion_skill_t> companion_skill_list(const data::valet_record_t& record, std::int32_t level,
                                                    std::int32_t rank, const std::string& tag);
// Orders texts as double-byte text: a double-byte character compares as one
// 16-bit code (lead byte high), a shorter text first.
bool mbcs_less(std::string_view a, std::string_view b);

}  // namespace varune::camp
