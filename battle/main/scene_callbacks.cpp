/*
 * Builds callables that the battle runs later, so each keeps copies or a weak reference instead of
 * pointing at its caller's data. A log builder that has lines to write formats each from a text
 * entry, narrows it and appends it to the suborder list it is given, stamped with the decision
 * serial read at that moment. The end-of-battle callback goes from the system to its scene and
 * does nothing if either is gone.
 */
#include "battle/main/scene_callbacks.h"

#include <string>
#include <utility>

#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "battle/main/main.h"
#include "battle/scene/system.h"
#include "data/item_calls.h"

namespace varune::battle {

namespace detail_scene_callbacks {

constexpr std::int32_t kSlotLine = 97;
constexpr std::int32_t kPairLine = 101;
constexpr std::int32_t kIdentifiedLine = 256;

void append_line(logic::suborder_list_t& list, const std::wstring& text) {
  basic_string_t<char> narrow = to_narrow_text(text);
  // Tested after narrowing, so an empty line adds no part to the list.
  if (narrow.empty()) return;
  auto part = std::make_unique<act::show_log_t<4>>();
  part->serial = decision_serial();
  part->text = std::move(narrow);
  list.push_back(std::move(part));
}

// The entry's text with its tags expanded and the slots' names filled in,
// in order.
std::wstring item_line(std::int32_t entry, std::initializer_list<const data::item_t*> slots) {
  text_builder_t builder;
  expand_text_tags(builder, entry, 0);
  for (const data::item_t* slot : slots) {
    builder.replace_placeholder_str(placeholder_item, data::item_calls_t::format_item_name_count(*slot), nullptr);
  }
  return builder.text;
}

}  // namespace detail_scene_callbacks

std::function<void()> make_end_of_battle_callback(std::weak_ptr<system_t> system) {
  return [system = std::move(system)] {
    const std::shared_ptr<system_t> owner = system.lock();
    if (!owner) return;
    if (const std::shared_ptr<main_t> scene = owner->main.lock()) scene->suicide();
  };
}

logic::order_hook_t make_item_set_log_builder(item_slot_set_t slots, bool identified) {
  // The roll's outcome is kept by value: the builder outlives the roll.
  return [slots = std::move(slots), identified](logic::suborder_list_t& list) {
    using namespace detail_scene_callbacks;
    // The set yields its slots in item_slot_less_t order and holds equivalent slots once, which
    // fixes both the order and the number of lines. The identification line follows them, even
    // when the set is empty.
    for (const data::item_t& slot : slots) append_line(list, item_line(kSlotLine, {&slot}));
    if (identified) append_line(list, item_line(kIdentifiedLine, {}));
  };
}

logic::order_hook_t make_item_pair_log_builder(const data::item_t& first, const data::item_t& second) {
  // Both items are captured by copy, since the references need not outlive this call.
  return [first, second](logic::suborder_list_t& list) {
    using namespace detail_scene_callbacks;
    append_line(list, item_line(kPairLine, {&first, &second}));
  };
}

logic::order_hook_t make_inert_log_builder(const data::item_t& slot) {
  return [slot](logic::suborder_list_t&) { (void)slot; };
}

}  // namespace varune::battle
