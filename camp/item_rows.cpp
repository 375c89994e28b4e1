/*
 * Turns item slots into list lines and fills the side panels for the line under the cursor.
 * add_row asks a row for its texts, state and colour once, then stores the row itself in the
 * line's value, where row_of finds it again. When the row is described, identified items first add
 * their skill, plus and status previews, each under its own conditions, and the balloon text
 * follows for identified and unidentified items alike. Previews reach the screen as handles
 * appended to the attachments. Whether a row counts as lying in the inventory is decided by
 * comparing store addresses, which steers the status preview.
 */
#include "camp/item_rows.h"

#include <algorithm>
#include <cstdio>

#include "battle/logic/action.h"
#include "camp/item_texts.h"
#include "camp/system.h"
#include "camp/viewers.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/item_lists.h"
#include "data/item_names.h"
#include "widget/list_menu.h"

namespace varune::camp {

namespace {

constexpr std::uint32_t kIndentedFlags = 0x1A;

}  // namespace

data::item_store_t& inventory_store() { return data::game_record().items; }

bool row_identified(const data::item_t& item) { return item.id != 0 && data::item_t::is_identified(item); }

bool identified_consumable(const data::item_t& item) { return !item.is_equipment() && row_identified(item); }

const data::item_t* throw_preview_item(const data::item_t& item) {
  // The result points at the caller's own item, not a copy, so it must not be kept longer than
  // that item.
  return identified_consumable(item) && info::skill_table().find(item.id) ? &item : nullptr;
}

std::int32_t item_category(const data::item_t& item) { return item.info ? item.info->type() : 0; }

// A null value and a value of another type both give null, so command lines can be passed in
// unchecked. The pointer leads into the line's value and lasts only as long as that does.
const row_value_t* row_of(const any::CAny* value) {
  if (!value || !value->is<row_value_t>()) return nullptr;
  return &value->get<row_value_t>();
}

void add_row(widget::menu::menu_t& menu, std::unique_ptr<itemlike_data_t> row) {
  if (!row) return;
  // Everything the line needs is read before the row is moved into the shared pointer below; after
  // that move `row` is null. The enabled answer is taken once, so the colour and the stored flag
  // agree.
  const std::string label = row->label();
  const std::optional<std::string> right = row->right_text();
  const bool enabled = row->is_enabled();
  const std::uint32_t flags = row->is_indented() ? kIndentedFlags : 0u;
  const std::uint32_t colour = row->colour(enabled);
  row_value_t value{std::shared_ptr<const itemlike_data_t>(std::move(row)), enabled};
  menu.add_pair_item(label, right.value_or(std::string()), any::CAny::box(std::move(value)), colour, flags, flags);
}

std::shared_ptr<const void> show_item_text(system_t& system, const data::item_t& item) {
  return system.balloon_viewer ? show_item(*system.balloon_viewer, item) : nullptr;
}

// ---------------------------------------------------------------------------

std::pair<std::int32_t, std::int32_t> item_data_t::shortcut_key() const { return item_shortcut_key(item); }

std::string item_data_t::label() const {
  std::int32_t icon = 0;
  if (item.is_equipment() && item.owner() != 0) {
    // The image id is a fixed high part with the low 20 bits of the wearer's id: owner 5 looks up
    // 0x21100005. With no such image the icon stays 0 and the label starts with "{00}".
    const std::int32_t image_id = static_cast<std::int32_t>(0x21100000u | (static_cast<std::uint32_t>(item.owner()) & 0xFFFFFu));
    if (const imageinf_t* image = info::image_table().find(image_id)) icon = image->icon();
  }
  char code[16];
  // The mask keeps the icon to two hex digits, so the code is four characters long and fits the
  // buffer.
  std::snprintf(code, sizeof code, "{%02x}", static_cast<unsigned>(icon) & 0xFFu);
  return code + data::format_item_name(item, 0, 3, 8, 3, 8, true, true, false).str();
}

std::optional<std::string> item_data_t::right_text() const {
  if (item.is_equipment()) return std::nullopt;
  // A stackable item shows its count even for a single piece, "x1"; an item with a stack limit of
  // 1 shows one only when the slot holds two or more.
  if (item.count >= 2 || (item.info && item.info->stack_limit() >= 2)) return "x" + std::to_string(item.count);
  return std::nullopt;
}

bool item_data_t::can_register() const {
  if (!item.info || item.id == 0) return false;
  const std::int32_t category = item_category(item);
  return category >= 6 && category <= 10 && row_identified(item);
}

bool item_data_t::in_inventory() const {
  // A cast across to a sibling base: it succeeds only for rows that also derive from holding_t,
  // and a plain item row gives null and so false. Belonging is decided by the store's address, not
  // by its contents.
  const auto* holding = dynamic_cast<const holding_t*>(this);
  return holding && holding->store == &inventory_store();
}

void item_data_t::describe(attachments_t& attachments, std::int32_t mode) const {
  if (!system) return;
  // Unidentified and empty slots skip every preview, so the panels do not reveal what the item
  // does. The checks of io and, below, of the status viewer are what let the private preview
  // methods use both without testing again.
  if (item.id != 0 && row_identified(item) && system->io) {
    const std::int32_t key = system->io->current_character();
    skill_preview(attachments);
    if (system->status_viewer) {
      plus_change_preview(attachments, key);
      const std::int32_t category = item_category(item);
      if (category >= 7 && category <= 9) status_preview(attachments, mode, key, in_inventory());
    }
  }
  if (std::shared_ptr<const void> text = show_item_text(*system, item)) add_attachment(system, attachments, text, false);
}

void item_data_t::skill_preview(attachments_t& attachments) const {
  // Goods of category 6 share one skill, so the item is passed along to tell the preview which
  // good is used. The return keeps them from also getting the preview of a skill of their own.
  if (item_category(item) == 6) {
    if (const info::skillinf_t* skill = info::skill_table().find(kGoodsSkill)) {
      if (std::shared_ptr<void> shown = system->io->preview_throw(skill, &item).handle) attachments.push_back(shown);
    }
    return;
  }
  if (!item.is_equipment()) use_preview(*system, item, attachments);
}

void item_data_t::plus_change_preview(attachments_t& attachments, std::int32_t key) const {
  camp::plus_change_preview(*system, item, key, attachments);
}

void use_preview(system_t& system, const data::item_t& item, attachments_t& attachments) {
  if (!system.io) return;
  if (const info::skillinf_t* skill = info::skill_table().find(item.id)) {
    if (std::shared_ptr<void> shown = system.io->preview_use(skill, 0).handle) attachments.push_back(shown);
  }
}

void plus_change_preview(system_t& system, const data::item_t& item, std::int32_t key, attachments_t& attachments) {
  // A key of 0 has to stop here: unworn equipment has owner 0, so the search below would take an
  // unworn piece for a worn one.
  if (!system.status_viewer || item.is_equipment() || !row_identified(item) || key == 0) return;
  const info::skillinf_t* skill = info::skill_table().find(item.id);
  if (!skill) return;
  const info::skillinf_t* raise = nullptr;
  // Only the first effect row of the raising kind counts; later ones are ignored.
  for (const info::skillinf_t* row : battle::logic::effect_rows(*skill)) {
    if (row->effect_kind() == kRaisePlusEffect) {
      raise = row;
      break;
    }
  }
  if (!raise) return;
  const std::int32_t amount = raise->get(info::fields::refine_params::amount);
  const std::int32_t target = raise->get(info::fields::refine_params::item_kind);
  if (target != 7 && target != 8) return;
  const std::vector<data::item_t>& slots = data::item_store_t::slots(inventory_store());
  const auto worn = std::find_if(slots.begin(), slots.end(), [&](const data::item_t& slot) {
    return slot.info && slot.info->type() == target && slot.is_equipment() && slot.owner() == key;
  });
  if (worn == slots.end()) return;
  const std::int64_t limit = data::config_int(kPlusLimitConfig, kPlusLimitDefault);
  // The sum is formed in 64 bits so that it cannot overflow before the clamp. A worn plus of 98
  // with amount 3 and limit 99 gives 99, shown as a change of +1. At the limit nothing changes and
  // no preview is added.
  const std::int32_t raised =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{worn->level()} + amount, -limit, limit));
  if (raised == worn->level()) return;
  // The changes go to a copy; the worn slot in the inventory keeps its owner and level.
  data::item_t preview = *worn;
  preview.set_owner(0);
  preview.set_level(raised);
  // The sign colours the change: a lowered plus previews in the loss colour.
  attachments.push_back(system.status_viewer->show_equipment(&preview, true, raised - worn->level()));
}

// Works in three steps: mode 3 is resolved to put on or take off, the row may then adjust the
// mode, and the result is shown. Expects `system`, its io and its status viewer to be present,
// which describe() has checked.
void item_data_t::status_preview(attachments_t& attachments, std::int32_t mode, std::int32_t key,
                                 bool inventory) const {
  data::item_store_t& store = inventory_store();
  const std::vector<data::item_t>& slots = data::item_store_t::slots(store);
  const std::int32_t index = inventory_index();
  const bool valid = index >= 0 && static_cast<std::size_t>(index) < slots.size();
  if (mode == 3) {
    mode = 1;
    if (inventory && valid) {
      const data::item_t& slot = slots[static_cast<std::size_t>(index)];
      // Automatic mode means take off only when the current character wears this very slot.
      // Equipment worn by somebody else is previewed as put on.
      if (slot.is_equipment() && slot.owner() != 0 && slot.owner() == key) mode = 2;
    }
  }
  mode = adjust_preview(mode);
  status_viewer_t& status = *system->status_viewer;
  if (mode < 0) {
    const std::int32_t limit = data::config_int(kPlusLimitConfig, kPlusLimitDefault);
    if (item.level() < limit) {
      data::item_t raised = item;
      // The mode is negative, so subtracting it raises the plus: level 5 with mode -2 previews
      // level 7.
      raised.set_level(item.level() - mode);
      // The put-on preview of an item outside the inventory: only what the
      // current character can wear shows its stats.
      if (data::item_t::check_equip_kind(raised, key) == 0) {
        attachments.push_back(status.show_equipment(&raised, true, 1));
      }
      if (system->balloon_viewer) attachments.push_back(show_item(*system->balloon_viewer, item, -mode));
      return;
    }
    // At the plus limit there is nothing left to raise, so the item is previewed as an ordinary
    // put on.
    mode = 1;
  }
  if (mode == 2) {
    if (inventory && valid) attachments.push_back(status.show_equipment(&slots[static_cast<std::size_t>(index)], false, -1));
    return;
  }
  if (mode != 1) return;
  if (inventory) {
    // An inventory row asks io by slot index, so a stale index shows nothing. Other rows have no
    // such index and are judged by the item and the character alone.
    if (!valid || !system->io->can_equip(index, true)) return;
  } else if (data::item_t::check_equip_kind(item, key) != 0) {
    return;
  }
  attachments.push_back(status.show_equipment(&item, true, 1));
}

// ---------------------------------------------------------------------------

belongings_item_data_t::belongings_item_data_t(system_t* system, const data::item_t& item, std::int32_t slot_index)
    : packed_items_item_data_t(system, item), slot_index(slot_index) {
  store = &inventory_store();
}

std::int32_t belongings_item_data_t::inventory_index() const {
  // The index is meaningful only within the inventory. If `store` is pointed elsewhere the answer
  // becomes -1, which status_preview treats as no valid slot.
  return store == &inventory_store() ? slot_index : -1;
}

}  // namespace varune::camp
