// Title data and gallery flags: the title script loads the gallery items,
// the pages of the title modes and the player's gallery flags, and reads and
// writes those flags. The state lives in script/title_state.h.
#include "script/bind/ports.h"
#include "script/bind/registry.h"
#include "script/title_state.h"

namespace varune::bind {

namespace ops {
namespace {

bool load_title_scramble_data(std::string_view file) { return title::load_scramble_code(file); }
bool load_title_name_data(std::string_view file) { return title::load_item_names(file); }
// The texts are the title state's; the screen is told they changed.
bool load_title_balloon_data(std::string_view name) {
  const bool loaded = title::load_balloons(name);
  script_ports().title->load_title_balloons();
  return loaded;
}
bool load_title_page_data(std::string_view file) { return title::load_page_data(file); }
bool load_title_flag_data(std::int32_t number) { return title::load_flags(number); }

std::int32_t get_save99_flag(std::int32_t index) {
  const auto& bytes = title::state().flag_bytes;
  if (index < 0 || static_cast<std::size_t>(index) >= bytes.size()) return 0;
  return bytes[static_cast<std::size_t>(index)];
}

void set_save99_flag(std::int32_t index, std::int32_t value) {
  auto& bytes = title::state().flag_bytes;
  if (index < 0 || static_cast<std::size_t>(index) >= bytes.size()) return;
  bytes[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(value);
  title::save_flags();
}

bool check_flag(std::string_view part) { return title::check_flag(part); }
bool set_full_comp_flag(bool write) { return title::set_full_comp_flag(write); }
bool check_full_comp_flag() { return title::check_full_comp_flag(); }

}  // namespace
}  // namespace ops

namespace {

constexpr Binding kTitleData[] = {
    BIND("LoadTitleScranbleData", ops::load_title_scramble_data, Str),
    BIND("LoadTitleNameData", ops::load_title_name_data, Str),
    BIND("LoadTitleBalloonData", ops::load_title_balloon_data, Str),
    BIND("LoadTitlePageData", ops::load_title_page_data, Str),
    BIND("LoadTitleFlagData", ops::load_title_flag_data, I32),
    BIND("GetSave99Flag", ops::get_save99_flag, I32),
    BIND("SetSave99Flag", ops::set_save99_flag, I32, I32),
    BIND("CheckFlag", ops::check_flag, Str),
    BIND("SetFullCompFlag", ops::set_full_comp_flag, Bool),
    BIND("CheckFullCompFlag", ops::check_full_comp_flag),
};

}  // namespace

extern const Family fam_title_data{"title data", kTitleData};

}  // namespace varune::bind
