/*
 * Reads and writes the slots packed in the record's shortcut section, decides which ids may go
 * into one, and runs the menu that puts a key into a slot or takes it out. open_register_shortcut
 * builds that menu over a list; build works out which of the two choices applies, and on_decide
 * checks the same flags before set_shortcut_at stores anything. While the menu is open, a hook in
 * the scene's input list feeds key_input, which replaces the menu with one for another slot. The
 * panel's preview line is a token kept in the cursor's attachments, so it goes when they do.
 */
#include "camp/shortcut_menus.h"

#include <utility>

#include "camp/command_menu.h"
#include "camp/item_menu.h"
#include "camp/item_rows.h"
#include "camp/system.h"
#include "data/game_io.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/row_layouts.h"
#include "platform/input.h"
#include "vlib/format_restricted.h"
#include "vlib/inputter_state.h"
#include "vlib/scene_core.h"
#include "widget/font_text.h"
#include "widget/legacy/balloon_box.h"

namespace varune::camp {

namespace {

constexpr std::int32_t kMenuFontSize = 25;
constexpr std::uint32_t kRegisterTitleFlags = 0x1A;
constexpr std::int32_t kRegisterHolderText = 10;
constexpr std::uint32_t kChoiceWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kChoiceGrey = 0xFF808080u;
// The skills every player may put into a slot.
constexpr std::int32_t kFreeSkills[] = {kSpecialKeySkill, 0x10000050, 0x10000051, 0x10000052};
// Comes to (128 - 8) / 12 = 10 and bounds the walk over a master row's entries in
// shortcut_registrable.
constexpr std::int32_t kMasterEntries = (0x80 - 8) / 12;

using choice_t = std::pair<std::int32_t, std::int32_t>;

// The shift is done unsigned so that an id with its top bit set gives a small positive kind
// instead of a sign-extended one; 0x10000050 gives 0x10 and id 0 gives 0.
std::int32_t kind_of(std::int32_t id) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(id) >> 24); }

// Wear rules of unit 10: body and accessory rows always, weapons when their
// class mask meets the unit's.
bool wearable_by_shortcut_unit(const info::unitinf_t& row) {
  const std::int32_t type = row.type();
  if (type == 8 || type == 9) return true;
  if (type != 7) return false;
  const info::unitinf_t* unit = info::unit_table().find(kShortcutUnit);
  if (!unit) return false;
  const auto weapon = static_cast<std::uint32_t>(row.get(info::fields::item::parameter));
  // One shared bit is enough: masks 6 and 4 meet in 4 and pass, while a zero mask on either side
  // lets nothing through.
  return (weapon & unit->get(info::fields::creature::equip_mask)) != 0;
}

// An input source set in the environment takes the place of the application's own record. The
// result may be null, which pad_shortcut_index checks.
const DIApplication* shortcut_input_record() {
  const auto& source = core::environment().input;
  return source ? source() : DIApplication::Current();
}

// Buttons are counted from 1. Only the change from up to down counts, so a held button gives one
// press and not one in each frame.
bool pad_just_pressed(const DIApplication& in, int button) {
  return (in.pad_state.js.rgbButtons[button - 1] & 0x80) && !(in.previous_pad_state.js.rgbButtons[button - 1] & 0x80);
}

// The slot of a pad button with one trigger held, or -1.
std::int32_t pad_shortcut_index(const DIApplication* in) {
  if (!in || !in->xinput) return -1;
  const std::uint32_t m = in->xinput->current.flags;
  const bool left = (m & kXInputLeftTriggerFlag) != 0, right = (m & kXInputRightTriggerFlag) != 0;
  // Both triggers held is as ambiguous as none, so neither case selects a slot.
  if (left == right) return -1;
  const std::int32_t base = right ? 5 : 0;
  for (int button = 1; button <= 4; ++button) {
    // With the right trigger, button 3 gives 5 + 3 - 1 = 7, the slot shown as number 8.
    if (pad_just_pressed(*in, button)) return base + button - 1;
  }
  // Buttons 5 and 6 share the last slot of each half, 4 or 9. They are looked at after buttons
  // 1-4, which win when pressed in the same frame.
  if (pad_just_pressed(*in, 5) || pad_just_pressed(*in, 6)) return base + 4;
  return -1;
}

// Null for lines whose value is of another type, such as the title or the close line. The pointer
// refers into `value` and must not be kept beyond it.
const choice_t* choice_of(const any::CAny* value) {
  return value && value->is<choice_t>() ? &value->get<choice_t>() : nullptr;
}

// Passes the scene's input on to the menu. The owner is a plain pointer, so the menu's destructor
// has to clear it.
class shortcut_keys_t : public inputter::node_t {
 public:
  explicit shortcut_keys_t(register_shortcut_menu_t* owner)
      : inputter::node_t(itemlike_menu_t::kNumberKeyOrder), owner(owner) {}
  void input(inputter::state_t& state) override {
    if (owner) owner->key_input(state);
  }
  register_shortcut_menu_t* owner;
};

}  // namespace

// The id sits in the low 32 bits and the holder in the high 32: id 0x10000050 with holder 3 is
// stored as 0x0000000310000050.
shortcut_key_t shortcut_at(std::int32_t slot) {
  if (slot < 0 || slot >= kShortcutSlots) return {0, 0};
  const auto bits = static_cast<std::uint64_t>(data::shortcut_section()[static_cast<std::size_t>(slot)]);
  return {static_cast<std::int32_t>(bits & 0xFFFFFFFFu), static_cast<std::int32_t>(bits >> 32)};
}

// Each half goes through an unsigned 32-bit cast first; a negative id would otherwise sign-extend
// and overwrite the holder's bits. A slot out of range is ignored.
void set_shortcut_at(std::int32_t slot, shortcut_key_t key) {
  if (slot < 0 || slot >= kShortcutSlots) return;
  data::shortcut_section()[static_cast<std::size_t>(slot)] = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.second)) << 32) |
      static_cast<std::uint32_t>(key.first));
  data::game_record().shortcut.saved_valid = 0;
}

std::string shortcut_name(std::int32_t id) {
  return id == 0 ? game_text(0, kEmptySlotText).str() : game_text(1, id).str();
}

bool shortcut_registrable(std::int32_t id) {
  switch (kind_of(id)) {
    case 2: {
      const info::unitinf_t* row = info::unit_table().find(id);
      return row && wearable_by_shortcut_unit(*row);
    }
    case 0x10: {
      // Checked before the master table, so these skills pass even when unit 10 has no master row.
      for (const std::int32_t free : kFreeSkills) {
        if (id == free) return true;
      }
      const info::masterinf_t* master = info::master_table().find(kShortcutUnit);
      if (!master) return false;
      for (int i = 0; i < kMasterEntries; ++i) {
        if (master->entry(i).skill_id() == id) return true;
      }
      return false;
    }
    default:
      // Id 0 would pass here as well, since its kind is 0; build sorts it out before it asks.
      return true;
  }
}

// A number key wins over the pad, which is read only when no number key was pressed.
std::int32_t shortcut_index_pressed() {
  const std::int32_t key = pressed_number_key();
  return key >= 0 ? key : pad_shortcut_index(shortcut_input_record());
}

// ---------------------------------------------------------------------------

shortcut_viewer_t::shortcut_viewer_t(const std::shared_ptr<base_viewer_t>& self, system_t& owner, float x, float y,
                                     std::int32_t count_in, std::int32_t slot_in, shortcut_key_t key_in)
    : base_viewer_t(self, owner, kDrawOrder), count(count_in), slot(slot_in), key(key_in) {
  place_root(*root, x, y - 143.0f);
  auto box = std::make_shared<widget::balloon_box_t>(widget::rect_t{0, 0, 240, 260});
  holders.push_back(box);
  root->add_child(box);
  fixed.push_back(line(0, game_text(0, kSlotPanelTitle).str(), kSlotTitleColour));
  // Any other count stops with the box and the title, and preview then returns null.
  if (count != kShortcutSlots) return;
  for (std::int32_t i = 0; i < kShortcutSlots; ++i) {
    // The edited slot's line is left as a gap at row slot + 1; preview draws there, and a fixed
    // line would lie under it.
    if (i == slot) continue;
    fixed.push_back(line(i + 1, std::to_string(shortcut_number(i)) + " " + shortcut_name(shortcut_at(i).first),
                           kSlotLineColour));
  }
}

// Rows are 24 apart starting at 20, so the title is at y 20 and slot 9, on row 10, at 260. The
// caller has to hold the result: `fixed` does so for the lasting lines, the returned token for a
// preview.
std::shared_ptr<widget::font_text_t> shortcut_viewer_t::line(std::int32_t row, const std::string& text,
                                                             std::uint32_t colour) {
  auto made = std::make_shared<widget::font_text_t>(20, D3DXVECTOR2{0.0f, 20.0f + 24.0f * static_cast<float>(row)},
                                                    colour, 1.0);
  made->set_text(text);
  made->set_align(-1, 1);
  root->add_child(made);
  return made;
}

std::shared_ptr<const void> shortcut_viewer_t::preview(std::int32_t text_id) {
  if (count != kShortcutSlots) return nullptr;
  std::string name;
  std::uint32_t colour = kSlotPreviewColour;
  if (text_id == kRegisterText) {
    name = shortcut_name(key.first);
  } else if (text_id == kUnregisterText) {
    name = shortcut_name(0);
  } else {
    // For the close line the slot's present content is shown in the ordinary line colour, as
    // nothing would change.
    name = shortcut_name(shortcut_at(slot).first);
    colour = kSlotLineColour;
  }
  auto made = line(slot + 1, std::to_string(shortcut_number(slot)) + " " + name, colour);
  // Held weakly, so that the caller's token alone decides how long the line stays.
  previewed = made;
  return made;
}

std::shared_ptr<shortcut_viewer_t> make_shortcut_viewer(system_t& scene, float x, float y, std::int32_t count,
                                                        std::int32_t slot, shortcut_key_t key) {
  return pre_shared::make_pre_shared<shortcut_viewer_t>(scene, x, y, count, slot, key);
}

// ---------------------------------------------------------------------------

register_shortcut_menu_t::register_shortcut_menu_t(const std::shared_ptr<node_t>& self, system_t& scene,
                                                   const path_t& parent_path, std::int32_t slot_in,
                                                   shortcut_key_t key_in, attachments_t opener_attachments)
    : menu_node_t(self, scene, parent_path), slot(slot_in), key(key_in), kept(std::move(opener_attachments)) {
  keys = std::make_shared<shortcut_keys_t>(this);
  scene.input_list.add(keys);
}

register_shortcut_menu_t::~register_shortcut_menu_t() {
  // Whoever still holds the hook after this then calls input without reaching a destroyed menu.
  if (auto* hook = static_cast<shortcut_keys_t*>(keys.get())) hook->owner = nullptr;
}

void register_shortcut_menu_t::build() {
  can_register = false;
  registered = false;
  // At most one flag ends up true. `registered` needs both id and holder to match the slot, so the
  // same id with another holder counts as a new key. The same key in a different slot is not
  // looked at, and id 0 leaves both choices grey.
  if (key.first != 0) {
    if (shortcut_at(slot) == key) {
      registered = true;
    } else {
      can_register = shortcut_registrable(key.first);
    }
  }
  make_menu_at(kMenuFontSize, {kMenuX, kMenuY}, -1, -1, 0, [this](menu_t& m, store_t&) {
    m.add_text_row(2, std::to_string(shortcut_number(slot)) + " " + game_text(1, key.first).str(), any::CAny(),
                   kTitleCyan, kRegisterTitleFlags);
    const std::string holder = game_text(1, kRegisterHolderText).str();
    // Read before the line is added, when the count equals the index the new line will get;
    // pending_row needs that index below.
    const int register_row = m.item_count();
    m.add_text_row(2, format_restricted(game_text(0, kRegisterText).view(), {holder}),
                   any::CAny::box(choice_t{kRegisterText, kRegisterHolderText}),
                   can_register ? kChoiceWhite : kChoiceGrey, 0);
    const int unregister_row = m.item_count();
    m.add_text_row(2, format_restricted(game_text(0, kUnregisterText).view(), {holder}),
                   any::CAny::box(choice_t{kUnregisterText, kRegisterHolderText}),
                   registered ? kChoiceWhite : kChoiceGrey, 0);
    if (io && io->in_dungeon()) {
      add_close_button();
    } else {
      m.add_text_row(2, game_text(0, kCloseLine).str(), any::CAny(kCloseLine), kChoiceWhite, 0);
    }
    std::shared_ptr<system_t> scene = this->scene();
    // A rebuild keeps the panel that is already there.
    if (!viewer && scene) {
      viewer = make_shortcut_viewer(*scene, kViewerX, kViewerY, kShortcutSlots, slot, key);
    }
    // Starts the cursor on the choice that can be taken; with neither available the menu's own
    // default stands.
    if (can_register) {
      m.pending_row = register_row;
    } else if (registered) {
      m.pending_row = unregister_row;
    }
  });
}

void register_shortcut_menu_t::on_decide(menu2::CMenu2Item*, const any::CAny* value, inputter::state_t& state,
                                         bool) {
  // Keeps the menu alive to the end of the method, even if closing drops its last other owner.
  const std::shared_ptr<node_t> keep = shared_from_this();
  if (command_id_of(value) == kCloseLine) {
    play_sound("se002");
    close(2, state);
    return;
  }
  const choice_t* choice = choice_of(value);
  const bool set = choice && choice->first == kRegisterText && can_register;
  const bool clear = choice && choice->first == kUnregisterText && registered;
  // Grey lines can still be decided. They end here with the refusal sound, and the menu stays
  // open.
  if (!set && !clear) {
    play_sound("se003");
    return;
  }
  // Registering replaces whatever the slot held; unregistering writes the empty key.
  set_shortcut_at(slot, set ? key : shortcut_key_t{0, 0});
  play_sound("se001");
  close(2, state);
}

void register_shortcut_menu_t::on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) {
  const any::CAny* value = menu ? menu->value_of(entry) : nullptr;
  if (command_id_of(value) == kCloseLine) {
    std::shared_ptr<system_t> scene = this->scene();
    if (scene && scene->balloon_viewer) attachments.push_back(scene->balloon_viewer->show_text_id(kCloseLine));
    if (viewer) attachments.push_back(viewer->preview(kCloseLine));
    return;
  }
  if (const choice_t* choice = choice_of(value); choice && viewer) {
    attachments.push_back(viewer->preview(choice->first));
  }
}

void register_shortcut_menu_t::key_input(inputter::state_t& state) {
  if (!state.input_enabled || !menu || !menu->grid) return;
  const menu2::CMenu2& grid = *menu->grid;
  // Number keys count only while this menu is in front and active, so a menu lying over it does
  // not lose its input to this one.
  if (!grid.IsVisible() || !grid.IsEnabled() || !grid.IsOnTopLayer() || !grid.IsFrontOfLayer()) return;
  const std::int32_t pressed = shortcut_index_pressed();
  // Pressing the input of the slot already shown does nothing and leaves the press untaken.
  if (pressed < 0 || pressed >= kShortcutSlots || pressed == slot) return;
  const std::shared_ptr<node_t> keep = shared_from_this();
  std::shared_ptr<menu_node_t> parent;
  // The entry before the last is the menu this one was opened over; the replacement is opened over
  // the same parent.
  if (path.size() >= 2) parent = std::dynamic_pointer_cast<menu_node_t>(path[path.size() - 2].lock());
  // The new menu is opened first and this one removes itself only on success, so a failure leaves
  // the present menu in place. `kept` is handed on so that what the opener showed stays visible
  // across the change.
  if (parent && open_register_shortcut(*parent, pressed, key, kept, state)) {
    suicide();
    play_sound("se001");
  } else {
    state.input_enabled = false;
    play_sound("se003");
  }
}

bool open_register_shortcut(menu_node_t& parent, std::int32_t slot, shortcut_key_t key,
                            const attachments_t& attachments, inputter::state_t& state) {
  std::shared_ptr<system_t> scene = parent.scene();
  if (!scene) return false;
  // Taken before the new menu is built but stored only once that menu has opened, so a failed
  // attempt leaves the parent's stored placement as it was.
  const menu_node_t::store_t placed = parent.menu_placement(parent.menu.get());
  auto made = pre_shared::make_pre_shared<register_shortcut_menu_t>(*scene, parent.path, slot, key, attachments);
  made->build();
  if (!made->opened || !made->menu) return false;
  parent.store = placed;
  state.input_enabled = false;
  return true;
}

}  // namespace varune::camp
