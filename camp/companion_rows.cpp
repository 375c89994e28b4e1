/*
 * Supplies the rows of the companion lists and of the summon list: which companions appear, in
 * what order, and what each row shows and does. Both read the saved roster and skip records whose
 * kind is not 0, but only the shared lists sort it. The summon list checks once, while filling,
 * whether the skill can be used, and hands the outcome to its rows as a skill pointer that is null
 * when it cannot. Each row then asks the io about its own companion.
 */
#include "camp/companion_rows.h"

#include <climits>
#include <map>

#include "camp/command_menu.h"
#include "camp/item_menu.h"
#include "camp/shop_menus.h"
#include "camp/system.h"
#include "camp/unit_card.h"
#include "camp/viewers.h"
#include "data/game_io.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/valets.h"
#include "vlib/string_format.h"
#include "widget/list_menu.h"
#include "widget/menu2/widgets.h"

namespace varune::camp {

namespace {

std::string level_text(std::int32_t level) { return std::to_string(level); }

}  // namespace

void valetslike_menu_t::data_t::describe(attachments_t& attachments, std::int32_t) const {
  // Without a system the balloon is null, which describe_into must accept.
  describe_into(attachments, system ? system->balloon_viewer.get() : nullptr);
  // Copies the whole list, including what the caller had put in before this row.
  description = attachments;
}

std::string base_valets_menu_t::data_t::label() const { return game_text(1, valet_id).str(); }

std::optional<std::string> base_valets_menu_t::data_t::right_text() const {
  const data::valet_record_t* record = data::dvalet_find_const(valet_id);
  // An empty string, not nullopt: the row has a right text, but nothing in it.
  if (!record) return std::string();
  return level_text(record->level);
}

void base_valets_menu_t::data_t::describe_into(attachments_t& attachments, balloon_viewer_t* balloon) const {
  if (balloon) attachments.push_back(show_unit_card(*balloon, valet_id, card_kind));
}

void base_valets_menu_t::plugin_t::adjust_placement(std::pair<std::int32_t, std::int32_t>& at) {
  at = trade_placement(width());
}

std::vector<std::int32_t> listed_companions() {
  // Sorted by file position; companions with equal positions keep the order in which the roster
  // gave them. With id 10 at position 7, id 20 at 3 and id 5 without a unit row, the result is 20,
  // 10, 5.
  std::multimap<std::int32_t, std::int32_t> ordered;
  for (const auto& [id, record] : data::dvalet_section()) {
    if (record.kind != 0) continue;
    const info::unitinf_t* row = info::unit_table().find(id);
    // The display order: the row's place in the unit file.
    ordered.emplace(row ? row->file_position() : INT_MAX, id);
  }
  std::vector<std::int32_t> ids;
  ids.reserve(ordered.size());
  for (const auto& [order, id] : ordered) ids.push_back(id);
  return ids;
}

void base_valets_menu_t::plugin_t::fill_rows(item_menu_t& menu, itemlike_menu_t& owner) {
  for (const std::int32_t id : listed_companions()) add_row(menu, make_row(owner, id));
}

// ---------------------------------------------------------------------------
// The summon list.

std::pair<std::int32_t, std::int32_t> summon2_menu_t::data_t::shortcut_key() const {
  // A row whose skill cannot be used has no shortcut to offer, hence the zero pair.
  if (!skill) return {0, 0};
  return {skill->id(), valet_id};
}

std::string summon2_menu_t::data_t::label() const { return game_text(1, valet_id).str(); }

std::optional<std::string> summon2_menu_t::data_t::right_text() const {
  const data::valet_record_t* record = data::dvalet_find_const(valet_id);
  basic_string_t<char> text;
  const basic_string_t<char> format = game_text(0, 125);
  // A companion without a record is shown as level 1, unlike in the other lists, where the text
  // stays empty.
  printf_string(text, format.c_str(), record ? record->level : 1);
  return text.str();
}

void summon2_menu_t::data_t::describe(attachments_t& attachments, std::int32_t) const {
  if (!system || !system->balloon_viewer) return;
  attachments.push_back(show_unit_card_shortcut(*system->balloon_viewer, valet_id, shortcut_key()));
}

bool summon2_menu_t::data_t::is_enabled() const {
  io_t* io = system ? system->io : nullptr;
  return skill && io && io->can_summon(valet_id);
}

std::uint32_t summon2_menu_t::data_t::colour(bool enabled) const {
  io_t* io = system ? system->io : nullptr;
  // Presence goes before the enabled state: a companion already there is yellow even when its row
  // cannot be chosen.
  if (io && io->valet_present(valet_id)) return kPresentYellow;
  return enabled ? kRowWhite : kRowGrey;
}

std::int32_t summon2_menu_t::data_t::decide(itemlike_menu_t&, menu2::CMenu2Item*, inputter::state_t& state,
                                            bool) const {
  io_t* io = system ? system->io : nullptr;
  // Without a usable skill or an io, summon is not called and the choice counts as refused, with
  // the refusal sound.
  const std::int32_t result = skill && io ? io->summon(skill->id(), valet_id, state) : io_t::refused;
  play_sound(result != io_t::refused ? "se001" : "se003");
  return result;
}

summon2_menu_t::plugin_t::plugin_t(system_t* system, std::int32_t skill_id_in)
    : itemlike_plugin_t(system), skill_id(skill_id_in), skill(info::skill_table().find(skill_id_in)) {
  // can_use_skill takes an entry, not a skill id, so the plugin keeps one of its own for the check
  // in fill_rows.
  entry.set(skill_id, 0, 0, 0.0f);
}

std::string summon2_menu_t::plugin_t::footer_left() { return game_text(1, skill_id).str(); }

std::optional<std::string> summon2_menu_t::plugin_t::footer_right() { return game_text(0, 124).str(); }

void summon2_menu_t::plugin_t::fill_rows(item_menu_t& menu, itemlike_menu_t&) {
  io_t* io = system ? system->io : nullptr;
  const bool dungeon = io && io->in_dungeon();
  // In a dungeon the rows come from the roster used for changing companions. Either way they keep
  // that roster's order and do not go through listed_companions.
  const auto& roster = dungeon ? data::dvalet_section_for_change() : data::dvalet_section();
  // One check serves every row. When it fails the list still opens, but all its rows are disabled
  // and refuse the choice.
  const info::skillinf_t* usable = skill && io && io->can_use_skill(info::skill_entry_ref_t{&entry}) ? skill : nullptr;
  for (const auto& [id, record] : roster) {
    if (record.kind != 0) continue;
    add_row(menu, std::make_unique<data_t>(system, id, usable));
  }
  // A cancel still held from the menu before does not close the new list.
  menu2::CWidget::CLongCancel::Consume();
}

bool open_summon_list(menu_node_t& parent, inputter::state_t& state) {
  std::shared_ptr<system_t> scene = parent.scene();
  if (!scene) return false;
  return open_item_list(parent, std::make_unique<summon2_menu_t::plugin_t>(scene.get(), kSummonSkill), state);
}

}  // namespace varune::camp
