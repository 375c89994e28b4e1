/*
 * Works out what changed for a companion between two snapshots and reports it in a notice box. The
 * caller takes the first snapshot before the change; report_companion_change() takes the second of
 * the same kind, has companion_change_text() compare them, and shows the result. With nothing to
 * tell, no box appears and the caller's callback runs at once.
 */
#include "camp/companion_change.h"

#include <numeric>
#include <string>

#include "camp/command_menu.h"
#include "camp/system.h"
#include "data/config_rules.h"
#include "data/game_record.h"
#include "data/valets.h"
#include "interface/hud/msgbox.h"
#include "vlib/string_format.h"

namespace varune::camp {

namespace {

// Headlines take the companion's name as their argument; the lines of the second row take a level,
// a step text or a skill name.
constexpr std::int32_t kRankRose = 166, kYoukonRose = 148, kYoukonCleared = 149, kLevelRose = 165;
constexpr std::int32_t kNewLevelLine = 167, kYoukonStepLine = 168, kNewSkillLine = 169;
// The step texts exist for values 1-255 (the value is the key's low byte).
constexpr std::int32_t kHighestStepValue = 255;

// The text itself is the format string, so it needs a placeholder that fits a C string;
// format_number() needs one for an integer.
std::string format_text(std::int32_t id, const char* argument) {
  basic_string_t<char> out;
  printf_string(out, game_text(0, id).c_str(), argument);
  return out.str();
}

std::string format_number(std::int32_t id, std::int32_t value) {
  basic_string_t<char> out;
  printf_string(out, game_text(0, id).c_str(), value);
  return out.str();
}

bool applies_with_id(const std::vector<info::skill_entry_ref_t>& entries, std::int32_t id) {
  for (const info::skill_entry_ref_t& e : entries) {
    // An entry whose flag is unset does not count, so a skill that goes from unset to set is
    // reported as new.
    if (e.flag && e.entry && e.entry->skill_id() == id) return true;
  }
  return false;
}

}  // namespace

// Id 0 gives a default snapshot. The entries depend on level and rank, so those two are read
// first.
companion_snapshot_t take_companion_snapshot(std::int32_t id) {
  companion_snapshot_t s;
  if (id == 0) return s;
  if (const data::valet_record_t* r = data::dvalet_find_const(id)) s.level = r->level;
  s.ryriki = data::valet_youriki_rank(id);
  s.entries = info::master_entries_at(id, s.level, s.ryriki);
  const std::int32_t* youkon = data::dvalet_info(id);
  // Without youkon data the four values are 0, which keeps the sums in the comparison valid.
  for (std::size_t i = 0; i < 4; ++i) s.youkon[i] = youkon ? youkon[i] : 0;
  return s;
}

companion_snapshot_t take_buildup_snapshot(std::int32_t id) {
  companion_snapshot_t s = take_companion_snapshot(id);
  if (id == 0 || !data::dvalet_find_const(id)) return s;
  s.level = data::valet_build_level_of(id);
  // The entries from the plain snapshot belong to the other level and have to be looked up again
  // for the build-up level.
  s.entries = info::master_entries_at(id, s.level, s.ryriki);
  return s;
}

std::string companion_change_text(std::int32_t id, const companion_snapshot_t& old, const companion_snapshot_t& now) {
  std::vector<std::int32_t> headlines;
  std::vector<std::string> details;
  if (now.ryriki > old.ryriki) headlines.push_back(kRankRose);
  // Summed in 64 bits, so four large 32-bit values cannot overflow.
  const std::int64_t old_sum = std::accumulate(old.youkon.begin(), old.youkon.end(), std::int64_t{0});
  const std::int64_t new_sum = std::accumulate(now.youkon.begin(), now.youkon.end(), std::int64_t{0});
  // Only the sum decides: 4 to 6 is a rise and 4 to 0 a clearing, while 4 to 2 gives no headline.
  if (new_sum > old_sum) {
    headlines.push_back(kYoukonRose);
  } else if (old_sum > 0 && new_sum == 0) {
    headlines.push_back(kYoukonCleared);
  }
  if (now.level > old.level) {
    headlines.push_back(kLevelRose);
    details.push_back(format_number(kNewLevelLine, now.level));
  }
  // Value 0 counts in the sum but has no step lines. For the others, each step passed gets a line:
  // going from 2 to 5 lists 3, 4 and 5, and a fall lists nothing.
  for (std::int32_t stat = 1; stat <= 3; ++stat) {
    // Only values 1-255 have step texts; a corrupt saved value walks no further.
    const std::int64_t from = std::max<std::int64_t>(std::int64_t{old.youkon[static_cast<std::size_t>(stat)]} + 1, 1);
    const std::int64_t to = std::min(now.youkon[static_cast<std::size_t>(stat)], kHighestStepValue);
    for (std::int64_t v = from; v <= to; ++v) {
      // The key packs stat and value into its low bytes: stat 2 at value 5 gives 0x2C010205.
      const std::int32_t key = static_cast<std::int32_t>(0x2C000000u | ((0x10000u | static_cast<std::uint32_t>(stat) * 0x100u |
                                                                          static_cast<std::uint32_t>(v)) &
                                                                         0xFFFFFFu));
      const basic_string_t<char> second = game_text_item(1, key, 1);
      // An entry with at least two texts (a lone text has no list item 1).
      if (second.empty()) continue;
      details.push_back(format_text(kYoukonStepLine, second.c_str()));
    }
  }
  for (const info::skill_entry_ref_t& e : now.entries) {
    if (!e.flag || !e.entry) continue;
    const std::int32_t skill = e.entry->skill_id();
    if (applies_with_id(old.entries, skill)) continue;
    details.push_back(format_text(kNewSkillLine, game_text(1, skill).c_str()));
  }
  // An empty text tells the caller that there is nothing to report, as when values only fell
  // without being cleared.
  if (headlines.empty() && details.empty()) return std::string();
  const std::string name = game_text(1, id).str();
  std::string text;
  for (const std::int32_t m : headlines) text += format_text(m, name.c_str()) + "\n";
  // The blank line separates the two parts, so it is left out when either is missing.
  if (!headlines.empty() && !details.empty()) text += "\n";
  for (const std::string& line : details) text += line + "\n";
  return text;
}

std::shared_ptr<Interface::notice_msgbox_t> report_companion_change(companion_change_t& change, system_t* scene,
                                                                    std::function<void()> after, float offset) {
  const companion_snapshot_t now =
      change.buildup ? take_buildup_snapshot(change.id) : take_companion_snapshot(change.id);
  const std::string text = companion_change_text(change.id, change.before, now);
  // after() runs before this returns here, so callers must be ready for an immediate call.
  if (text.empty() || !scene) {
    change.keep_alive.clear();
    if (after) after();
    return nullptr;
  }
  std::function<void()> on_close = after;
  if (!change.keep_alive.empty()) {
    // The kept objects move into a shared vector because the callback outlives the caller's
    // change, and std::function needs something it can copy. On closing they are released before
    // after() runs.
    auto kept = std::make_shared<std::vector<std::shared_ptr<void>>>(std::move(change.keep_alive));
    change.keep_alive.clear();
    on_close = [kept, after] {
      for (std::shared_ptr<void>& p : *kept) p.reset();
      if (after) after();
    };
  }
  // Null when the box could not be made.
  return Interface::make_notice_msgbox(*scene, basic_string_t<char>(text), std::move(on_close), offset).lock();
}

}  // namespace varune::camp
