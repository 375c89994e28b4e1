#pragma once
// The battle options of the miscellaneous settings page: program-wide
// settings of the section "main", read at start-up by the shell and read
// directly by the battle and camp code.
#include <cstdint>

namespace varune {

// "BtlSkipEnable" (0): skipping stays on next to enemies or on something.
extern std::int32_t BtlSkipEnable;
// "BtlTextVisible" (1): enemies' HP, trap names and the like always shown.
extern std::int32_t BtlTextVisible;
// "BtlExclamation" (1): meeting an enemy in a corridor shows "！" and stops.
extern std::int32_t BtlExclamation;
// "BtlSortMode" (2): 0 no tidying, 1 not in dungeons, 2 tidying allowed,
// 3 tidy automatically.
extern std::int32_t BtlSortMode;

constexpr std::int32_t kBtlSkipEnableDefault = 0;
constexpr std::int32_t kBtlTextVisibleDefault = 1;
constexpr std::int32_t kBtlExclamationDefault = 1;
constexpr std::int32_t kBtlSortModeDefault = 2;

// Control ids of the battle box.
constexpr int kSkipEnableCheck = 1336;
constexpr int kTextVisibleCheck = 1337;
constexpr int kExclamationCheck = 1358;
constexpr int kSortModeCombo = 1359;
constexpr int kScenarioOptionCheck = 1318;

// The controls of the settings page that holds the battle box.
class options_page_t {
 public:
  virtual ~options_page_t() = default;
  virtual bool is_checked(int control) = 0;
  virtual void set_checked(int control, bool checked) = 0;
  virtual void add_combo_text(int control, const wchar_t* text) = 0;
  virtual void select_combo(int control, int index) = 0;
  virtual void hide(int control) = 0;
  virtual void attach_tooltip(int control, const wchar_t* text) = 0;
};

// The four tidying texts in combo-box order, and the tooltips of the four
// controls.
const wchar_t* battle_sort_mode_text(int index);
const wchar_t* battle_option_tooltip(int control);

// Checks the boxes from the options, fills and selects the tidying combo
// box, hides the scenario option and attaches the tooltips.
void init_battle_options_page(options_page_t& page);
// Takes the three check boxes into the options and writes the four options
// to "main" (a value equal to its default only when one is stored already).
// BtlSortMode is not read from the page: the page sets it on every change.
void store_battle_options(options_page_t& page);

}  // namespace varune
