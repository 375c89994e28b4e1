/*
 * Keeps four battle settings as program-wide integers and moves them between a settings page and
 * the registry. Filling the page copies the integers into check boxes and a combo box and hangs a
 * tooltip on those four controls. Storing goes the other way for the check boxes, then writes all
 * four integers to the registry.
 */
#include "data/battle_options.h"

#include "platform/registry.h"

namespace varune {

std::int32_t BtlSkipEnable = kBtlSkipEnableDefault;
std::int32_t BtlTextVisible = kBtlTextVisibleDefault;
std::int32_t BtlExclamation = kBtlExclamationDefault;
std::int32_t BtlSortMode = kBtlSortModeDefault;

namespace {

// The position of a text is the BtlSortMode value it stands for, since that value is passed to
// select_combo as the index. Reordering the texts would change what stored settings mean.
constexpr const wchar_t* kSortTexts[] = {
    L"整頓しない",
    L"ダンジョンでは整頓しない",
    L"整頓できる",
    L"自動で整頓する",
};

struct tooltip_t {
  int control;
  const wchar_t* text;
};

const tooltip_t* tooltips() {
  // The lookup stops at the null text, so the closing entry must stay last.
  static const tooltip_t table[] = {
      {kSkipEnableCheck, L"敵と接近中や、何かの上に乗ってもスキップ状態を解除しません。"},
      {kTextVisibleCheck, L"敵の残りＨＰや、罠の名前などを常に表示します。"},
      {kExclamationCheck, L"通路で敵と遭遇した時に、！マークを表示し一瞬立ち止まります。"},
      {kSortModeCombo,
       L"道具を整頓するかどうかを決めます。\n\n"
       L"整頓しない\t\t整頓コマンドが表示されません。\n"
       L"ダンジョンでは整頓しない\tダンジョン内では整頓コマンドが表示されません。\n"
       L"整頓できる\t\t整頓コマンドが表示されます。\n"
       L"自動で整頓する\t\t道具一覧を開くたびに自動で整頓します。\n\n"
       L"Shiftキーを押しながら道具一覧を開いたときは この設定を無視し、整頓コマンドを表示します。"},
      {0, nullptr},
  };
  return table;
}

}  // namespace

// Null for an index outside 0 to 3.
const wchar_t* battle_sort_mode_text(int index) {
  return index >= 0 && index < 4 ? kSortTexts[index] : nullptr;
}

// Linear search by control id; null for a control without an entry.
const wchar_t* battle_option_tooltip(int control) {
  for (const tooltip_t* t = tooltips(); t->text; ++t)
    if (t->control == control) return t->text;
  return nullptr;
}

void init_battle_options_page(options_page_t& page) {
  page.set_checked(kSkipEnableCheck, BtlSkipEnable != 0);
  page.set_checked(kTextVisibleCheck, BtlTextVisible != 0);
  page.set_checked(kExclamationCheck, BtlExclamation != 0);
  // The texts go in before the selection, whose index refers to them.
  for (const wchar_t* text : kSortTexts) page.add_combo_text(kSortModeCombo, text);
  page.select_combo(kSortModeCombo, BtlSortMode);
  page.hide(kScenarioOptionCheck);
  for (int control : {kSkipEnableCheck, kTextVisibleCheck, kSortModeCombo, kExclamationCheck})
    page.attach_tooltip(control, battle_option_tooltip(control));
}

void store_battle_options(options_page_t& page) {
  // Stores exactly 0 or 1: an option holding 5 shows as checked and comes back as 1.
  BtlSkipEnable = page.is_checked(kSkipEnableCheck) ? 1 : 0;
  BtlTextVisible = page.is_checked(kTextVisibleCheck) ? 1 : 0;
  BtlExclamation = page.is_checked(kExclamationCheck) ? 1 : 0;
  WriteRegistryDwordIfChanged("main", "BtlSkipEnable", static_cast<std::uint32_t>(BtlSkipEnable),
                              kBtlSkipEnableDefault);
  WriteRegistryDwordIfChanged("main", "BtlTextVisible", static_cast<std::uint32_t>(BtlTextVisible),
                              kBtlTextVisibleDefault);
  WriteRegistryDwordIfChanged("main", "BtlExclamation", static_cast<std::uint32_t>(BtlExclamation),
                              kBtlExclamationDefault);
  WriteRegistryDwordIfChanged("main", "BtlSortMode", static_cast<std::uint32_t>(BtlSortMode), kBtlSortModeDefault);
}

}  // namespace varune
