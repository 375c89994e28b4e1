/*
 * Builds the rows of the skill, devil and repos lists and opens the list for a command. Opening
 * picks a plugin by command and hands it to the item list, and the plugin's fill_rows then makes
 * one row object per skill. Each row looks up its table row once, when constructed, and answers
 * label, cost, enabled state and description from it. Deciding a row goes to the io, except for
 * two skills that open a further list. A missing system, io or table row is tolerated throughout.
 */
#include "camp/skill_menus.h"

#include <algorithm>
#include <cstdio>

#include "camp/command_menu.h"
#include "camp/companion_rows.h"
#include "camp/item_menu.h"
#include "camp/item_texts.h"
#include "camp/shortcut_menus.h"
#include "camp/system.h"
#include "camp/target_menus.h"
#include "camp/viewers.h"
#include "data/config_rules.h"
#include "data/game_record.h"
#include "data/row_layouts.h"

namespace varune::camp {

namespace {

constexpr std::uint8_t kCostFreeFlag = 0x02;
// A cost equal to this is not shown as a number: right_text prints the text kAllCostText in its
// place.
constexpr std::int8_t kAllCost = 0x7f;
constexpr std::int32_t kMaxSkillRows = 15;
// The relocation effect previews with its target's values.
constexpr std::int32_t kRelocationEffect = 55;
constexpr std::int32_t kRelocationTarget = 0x220000f0;

// Three spaces are always put in front, whatever the number's width: 12 gives "   12", 5 gives "
// 5".
std::string padded_number(std::int32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "   %d", value);
  return text;
}

bool cost_free_difficulty() {
  const info::difficultyinf_t* difficulty = data::current_difficulty_info();
  return difficulty && (difficulty->get(info::fields::difficulty::flags) & kCostFreeFlag) != 0;
}

// Opens `plugin` as an item list over the menu the row was decided in.
std::int32_t open_from_row(itemlike_menu_t& menu, std::unique_ptr<itemlike_plugin_t> plugin,
                           inputter::state_t& state) {
  open_item_list(menu, std::move(plugin), state);
  return io_t::stay;
}

// Adds nothing when the io returns no handle, so a skill without a preview leaves the attachments
// as they were.
void use_preview_of(system_t* system, const info::skillinf_t* row, attachments_t& attachments) {
  if (!system || !system->io || !row) return;
  io_t::preview_record_t preview = system->io->preview_use(row, 0);
  if (preview.handle) add_attachment(system, attachments, preview.handle, preview.below);
}

}  // namespace

bool special_key_skill(const info::skillinf_t* row) {
  return row && row->has(info::fields::skill::basic_attack);
}

bool repos_skill(const info::skillinf_t* row) {
  return row && row->has(info::fields::skill::repos);
}

// Reads the game record on every call, so rows that ask it follow a change without being rebuilt.
bool any_active_companion() { return !data::keyed_section_t::entries_b(data::game_record().avalet).empty(); }

// ---------------------------------------------------------------------------

skill_row_base_t::skill_row_base_t(system_t* system_in, std::int32_t id)
    : system(system_in), skill_id(id), info(info::skill_table().find(id)) {
  // Filled even when the table has no such row; entry_ref decides by info whether to hand it out.
  // It takes the address anew on each call, so a cloned row refers to its own copy, and the
  // reference is good only while the row lives.
  own.set(id, 0, 0, 0.0f);
}

std::string skill_row_base_t::label() const { return game_text(1, skill_id).str(); }

void skill_row_base_t::describe_at_cursor(attachments_t& attachments) const {
  if (system && system->balloon_viewer) {
    attachments.push_back(show_skill(*system->balloon_viewer, skill_id, shortcut_key(), info));
  }
  use_preview_of(system, info, attachments);
}

// The difficulty is read once here, so the cost column keeps its answer until the rows are built
// again.
skill_menu_t::data_t::data_t(system_t* system, std::int32_t skill_id)
    : skill_row_base_t(system, skill_id), cost_free(cost_free_difficulty()), opens_summon(skill_id == kSummonSkill) {}

// All special-key skills share one key, so a slot registered from any of them holds
// kSpecialKeySkill and not the particular skill. A row missing from the table keeps its own id.
std::pair<std::int32_t, std::int32_t> skill_menu_t::data_t::shortcut_key() const {
  return {special_key_skill(info) ? kSpecialKeySkill : skill_id, 0};
}

std::optional<std::string> skill_menu_t::data_t::right_text() const {
  // Comes before the cost is read, since info may be null; a missing row therefore shows a cost of
  // 0 as well.
  if (!info || cost_free) return std::string("   0");
  const auto cost = info->get(info::fields::skill::mp_cost);
  if (cost == kAllCost) return game_text(0, kAllCostText).str();
  return padded_number(cost);
}

bool skill_menu_t::data_t::is_enabled() const {
  // The summoning skill opens a list instead of being used, so it stays enabled without asking the
  // io.
  if (opens_summon) return true;
  return system && system->io && system->io->can_use_skill(entry_ref());
}

std::int32_t skill_menu_t::data_t::decide(itemlike_menu_t& menu, menu2::CMenu2Item*, inputter::state_t& state,
                                          bool) const {
  // 0 stands for a missing table row. It cannot match the food skill, so such a row falls through
  // to the io with a null entry.
  const std::int32_t first = info ? info->id() : 0;
  if (opens_summon) return open_from_row(menu, std::make_unique<summon2_menu_t::plugin_t>(system, first), state);
  if (first == kFoodToSweetsSkill) {
    return open_from_row(menu, std::make_unique<food2sweets_menu_t::plugin_t>(system, skill_id, 0, info), state);
  }
  if (!system || !system->io) return io_t::refused;
  return system->io->use_skill(entry_ref(), state);
}

// Reads the list from the io the first time a player is asked for and keeps it under that player's
// number. Map nodes do not move, so the returned reference survives lists added later for other
// players. Without an io it returns a shared empty list that is not stored, so a later call can
// still read the real one.
const io_t::skill_list_t& skill_menu_t::plugin_t::current_list() {
  static const io_t::skill_list_t none;
  if (!system || !system->io) return none;
  const std::int32_t player = system->io->current_character();
  auto it = skill_lists.find(player);
  if (it == skill_lists.end()) it = skill_lists.emplace(player, system->io->skill_list()).first;
  return it->second;
}

std::int32_t skill_menu_t::plugin_t::visible_rows() {
  const auto entries = static_cast<std::int32_t>(current_list().size());
  // One row more than the entries outside the dungeon, capped at 15: 4 entries give 5 rows there
  // and 4 in the dungeon, while 20 give 15 in both.
  return std::min(kMaxSkillRows, entries + (in_dungeon() ? 0 : 1));
}

std::string skill_menu_t::plugin_t::footer_left() { return game_text(0, kSkillCommand).str(); }
std::optional<std::string> skill_menu_t::plugin_t::footer_right() {
  return game_text(0, kSkillColumnCaption).str();
}

void skill_menu_t::plugin_t::fill_rows(item_menu_t& menu, itemlike_menu_t&) {
  // Refilling drops a first cursor line that was not yet taken by initial_cursor.
  cursor = -1;
  for (const info::skill_entry_ref_t& entry : current_list()) {
    if (entry.entry) add_row(menu, std::make_unique<data_t>(system, entry.entry->skill_id()));
  }
}

// ---------------------------------------------------------------------------

std::optional<std::string> devil_menu_t::data_t::right_text() const {
  if (!info) return std::nullopt;
  // The flag wins over any rate in the row. Without it, a rate of 0 shows nothing and a rate of 5
  // shows as "     5%", padded to three digits after the three spaces.
  if (info->has(info::fields::skill::no_dp_cost)) return game_text(0, kDevilFlagText).str();
  const std::int16_t rate = info->get(info::fields::skill::dp_cost);
  if (rate == 0) return std::nullopt;
  char text[32];
  std::snprintf(text, sizeof text, "   %3d%s", rate, "%");
  return std::string(text);
}

bool devil_menu_t::data_t::is_enabled() const {
  // usable comes from the list entry's flag; when it is false the io is not asked.
  return usable && system && system->io && system->io->can_use_devil(entry_ref());
}

std::int32_t devil_menu_t::data_t::decide(itemlike_menu_t&, menu2::CMenu2Item*, inputter::state_t& state,
                                          bool) const {
  if (!system || !system->io) return io_t::refused;
  return system->io->use_devil(entry_ref(), state);
}

std::string devil_menu_t::plugin_t::footer_left() { return game_text(0, kDevilCommand).str(); }
std::optional<std::string> devil_menu_t::plugin_t::footer_right() {
  return game_text(0, kSkillColumnCaption).str();
}

void devil_menu_t::plugin_t::fill_rows(item_menu_t& menu, itemlike_menu_t&) {
  cursor = -1;
  if (!system || !system->io) return;
  for (const info::skill_entry_ref_t& entry : system->io->devil_list()) {
    if (entry.entry) add_row(menu, std::make_unique<data_t>(system, entry.entry->skill_id(), entry.flag != 0));
  }
}

// ---------------------------------------------------------------------------

bool repos_menu_t::data_t::is_enabled() const {
  return any_active_companion() && system && system->io && system->io->can_use_skill(entry_ref());
}

void repos_menu_t::data_t::describe_at_cursor(attachments_t& attachments) const {
  if (system && system->balloon_viewer) {
    attachments.push_back(show_skill(*system->balloon_viewer, skill_id, shortcut_key(), info));
  }
  // The skill card above is added for disabled rows too; only the preview depends on the row being
  // usable.
  if (!info || !is_enabled()) return;
  // The table row is shared and const, so the preview values are written into a copy. That copy
  // lives only until this method returns.
  info::skillinf_t shown = *info;
  if (shown.effect_kind() == kRelocationEffect) {
    // The first skill parameter takes the place of the action id, and the source kind becomes
    // kRelocationTarget, so the preview is worked out from these two and not from the skill's own
    // values.
    fld_detail::store_i32(shown.bytes + info::fields::skill::action_id.at, shown.get(info::fields::skill_params::first));
    fld_detail::store_i32(shown.bytes + info::fields::skill::source_kind.at, kRelocationTarget);
  }
  use_preview_of(system, &shown, attachments);
}

std::int32_t repos_menu_t::data_t::decide(itemlike_menu_t&, menu2::CMenu2Item*, inputter::state_t& state,
                                          bool) const {
  if (!system || !system->io) return io_t::refused;
  return system->io->use_skill(entry_ref(), state);
}

std::string repos_menu_t::plugin_t::footer_left() { return game_text(0, kReposCommand).str(); }

void repos_menu_t::plugin_t::fill_rows(item_menu_t& menu, itemlike_menu_t&) {
  cursor = -1;
  // Walks the whole skill table, not the player's list, so every repos skill gets a row and
  // can_use_skill settles which are enabled.
  for (const info::skillinf_t& row : info::skill_table().rows()) {
    if (repos_skill(&row)) add_row(menu, std::make_unique<data_t>(system, row.id()));
  }
}

// ---------------------------------------------------------------------------

bool open_skill_list(menu_node_t& parent, std::int32_t command, inputter::state_t& state) {
  // Keeps the scene alive while the list is opened. The plugin receives only the raw pointer, so
  // it must not be used after the scene is gone.
  std::shared_ptr<system_t> scene = parent.scene();
  if (!scene) return false;
  std::unique_ptr<itemlike_plugin_t> plugin;
  switch (command) {
    case kSkillCommand: plugin = std::make_unique<skill_menu_t::plugin_t>(scene.get()); break;
    case kDevilCommand: plugin = std::make_unique<devil_menu_t::plugin_t>(scene.get()); break;
    case kReposCommand: plugin = std::make_unique<repos_menu_t::plugin_t>(scene.get()); break;
    default: return false;
  }
  return open_item_list(parent, std::move(plugin), state);
}

}  // namespace varune::camp
