// The debug words typed while a battle runs: results, floor jumps, the
// state dump, the player's values and the quit key.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <optional>
#include <regex>
#include <string>

#include "battle/floor_select.h"
#include "battle/main/debug_log.h"
#include "battle/main/keycfg.h"
#include "battle/main/main.h"
#include "battle/main/utility.h"
#include "battle/system.h"
#include "battle/unit/player.h"
#include "battle/unit/unit.h"
#include "data/dungeon_modes.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "platform/input.h"
#include "platform/shell_settings.h"
#include "vlib/input_dispatch.h"
#include "vlib/log_stream.h"

namespace varune::battle {

namespace detail_debug_commands {

constexpr unsigned kApplicationsKey = 0xDD;
constexpr unsigned kEscapeKey = 0x01;
constexpr unsigned kSecondExtraButton = 3;
constexpr std::int32_t kNext = static_cast<std::int32_t>(0x80000001u);
constexpr std::int32_t kSkip = static_cast<std::int32_t>(0x80000002u);
// The largest floor number a jump can reach within its block.
constexpr std::uint64_t kMaxJump = 1000;

void play(const char* name) {
  if (driver_sounds().play) driver_sounds().play(name, 1.0f);
}

bool key_down(const DIApplication* in, unsigned code) { return in && (in->keys[code] & 0x80) != 0; }

// The result-word test: on a match the frame's input is taken, "se001"
// plays and the result record is written.
bool try_result_word(main_t& scene, frame_input_t& frame, const char* word, std::int32_t kind, std::int32_t value) {
  if (!typed_word_matches(word)) return false;
  frame.unconsumed = false;
  play("se001");
  data::result_t& result = data::result_section_for_change();
  switch (kind) {
    case 1:
    case 2: result.first = kind; break;
    case 4:
      result.second = value;
      result.first = 4;
      break;
    case 3: {
      result.first = 3;
      bool boss = false;
      for (const auto& [id, object] : scene.system->units) {
        const auto* u = dynamic_cast<const unit::unit_t*>(object.get());
        if (u && u->type_word().is_boss() && u->life() >= 1.0) {
          boss = true;
          break;
        }
      }
      result.flag = boss;
      break;
    }
    default: break;
  }
  return true;
}

bool end_with(main_t& scene, const char* tag) {
  log_floor_line(*scene.system, tag);
  scene.suicide();
  return true;
}

// The number before a trailing "f" of the typed text: nullopt when the text
// does not end that way; a number above kMaxJump (or too long to read)
// comes back as kMaxJump + 1.
std::optional<std::uint64_t> jump_number() {
  const std::size_t length = ::strnlen(TypedText, sizeof TypedText);
  if (length == 0 || (TypedText[length - 1] != 'f' && TypedText[length - 1] != 'F')) return std::nullopt;
  static const std::regex pattern("(\\d+)[fF]$");
  std::cmatch match;
  const char* text = TypedText;
  if (!std::regex_search(text, text + length, match, pattern)) return std::nullopt;
  const char* first = match[1].first;
  const char* last = match[1].second;
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(first, last, n);
  if (error != std::errc() || end != last || n > kMaxJump) return kMaxJump + 1;
  return n;
}

// The floor block of the jump, or nullopt when the dungeon has none.
std::optional<std::int64_t> jump_block(const system_t& system) {
  switch (system.floor_entry.dungeon_mode) {
    case 0: return 0;
    case 1: {
      const std::int32_t maze = data::game_mode_state().maze_rank;
      if (maze < 0) return std::nullopt;
      return static_cast<std::int64_t>(maze) + 10;
    }
    case 3: return 6;
    default: return std::nullopt;
  }
}

// The floor jump: nullopt when the words go on, else whether the scene
// ended.
std::optional<bool> floor_jump(main_t& scene, frame_input_t& frame) {
  const std::optional<std::uint64_t> n = jump_number();
  if (!n || *n == 0) return std::nullopt;
  typed_word_matches(static_cast<const char*>(nullptr));
  const system_t& system = *scene.system;
  const auto word = static_cast<std::uint32_t>(system.floor_entry.floor_word) >> 16;
  const std::optional<std::int64_t> block = jump_block(system);
  const info::floorinf_t* row = nullptr;
  std::int64_t serial = 0;
  if (*n <= kMaxJump && (word & 0xFFu) == 0 && (word & 0x8000u) == 0 && block) {
    serial = *block * 1000 + static_cast<std::int64_t>(*n) - 1;
    if (serial <= INT32_MAX) row = info::floor_table().find(static_cast<std::int32_t>(serial));
  }
  if (!row || row->id() / 1000 != *block || data::result_section().second == kSkip) {
    play("se003");
    return false;
  }
  std::ostream& log = LOG::logstream();
  log << '@' << *n << 'F' << LOG::log_end_line;
  log_floor_line(system, "before");
  write_floor_fields(log, "after ", row->id(), row->level(), row->floor_number(), row->u16(14));
  log << LOG::log_end_line << LOG::log_end_line;
  data::result_t& result = data::result_section_for_change();
  result.first = 4;
  result.second = kNext;
  data::set_ivalue(33, row->id());
  frame.unconsumed = false;
  play("se001");
  scene.suicide();
  return true;
}

// The player-value words: each logs its tag, changes the value and its
// gauge (the value alone without a player unit) and plays "se001".
template <class Push>
void push_gauge(main_t& scene, Push make) {
  Interface::interface_t* view = scene.presentation;
  if (!view) return;
  if (auto node = view->main_node()) node->push(make(*view));
}

bool player_value_word(main_t& scene, frame_input_t& frame) {
  system_t& system = *scene.system;
  const std::shared_ptr<unit::unit_t> player = system.active_player();
  if (typed_word_matches("dying")) {
    log_floor_line(system, "@DYING");
    if (player) {
      player->set_life(1.0, false);
      const double max = player->max_life();
      push_gauge(scene, [&](Interface::interface_t& v) { return v.set_hp(player->life(), max, false); });
    }
    frame.unconsumed = false;
  } else if (typed_word_matches("flabby")) {
    log_floor_line(system, "@FLABBY");
    if (player) {
      unit::player_set_mp(0);
      push_gauge(scene, [&](Interface::interface_t& v) { return v.set_mp(0, data::get_ivalue(14), false); });
    }
  } else if (typed_word_matches("denied")) {
    log_floor_line(system, "@DENIED");
    if (player && unit::player_dp() > 0.0f) {
      unit::player_set_dp(0.0f);
      push_gauge(scene, [&](Interface::interface_t& v) { return v.set_dp(0, false); });
    }
  } else if (typed_word_matches("hungry")) {
    log_floor_line(system, "@HUNGRY");
    if (player) {
      unit::player_set_tp(0);
      push_gauge(scene,
                 [&](Interface::interface_t& v) { return v.set_tp(player->id, 0, unit::player_max_tp(), false); });
    }
  } else {
    const bool up = typed_word_matches("spup");
    if (!up && !typed_word_matches("spdn")) return false;
    log_floor_line(system, up ? "@SPUP" : "@SPDN");
    if (player) {
      const std::int32_t old_max = data::get_ivalue(14);
      const std::int32_t max = up ? (old_max > INT32_MAX - 2 ? INT32_MAX : old_max + 2) : std::max(old_max - 2, 2);
      data::set_ivalue(14, max);
      unit::player_set_mp(std::min(unit::player_mp(), max));
      push_gauge(scene, [&](Interface::interface_t& v) { return v.set_mp(unit::player_mp(), max, false); });
    }
  }
  play("se001");
  return true;
}

}  // namespace detail_debug_commands

bool& debug_save_switch() {
  static bool on = false;
  return on;
}

bool run_debug_commands(main_t& scene, frame_input_t& frame) {
  using namespace detail_debug_commands;
  if (!scene.in_control || !frame.unconsumed || data::result_section().first != -1) return false;
  const DIApplication* in = DIApplication::Current();
  if (key_down(in, kApplicationsKey)) {
    if (const std::optional<bool> jumped = floor_jump(scene, frame)) return *jumped;
    if (typed_word_matches("log")) {
      run_state_dump(scene);
      play("se001");
      return false;
    }
    if (try_result_word(scene, frame, "lose", 3, 0)) {
      log_floor_line(*scene.system, "@LOSE");
      data::result_section_for_change().second = kNext;
      scene.suicide();
      return true;
    }
    if (try_result_word(scene, frame, "esc", 1, 0)) return end_with(scene, "@ESC");
    if (try_result_word(scene, frame, "out", 2, 0)) return end_with(scene, "@OUT");
    if (try_result_word(scene, frame, "next", 4, kNext)) return end_with(scene, "@NEXT");
    if (typed_word_matches("save")) {
      if (scene.system->save_disabled) {
        play("se003");
      } else {
        bool& on = debug_save_switch();
        on = !on;
        play(on ? "se001" : "se002");
        log_floor_line(*scene.system, on ? "@SAVE on " : "@SAVE off");
      }
      return false;
    }
    if (player_value_word(scene, frame)) return false;
    if (typed_word_matches("route") && scene.system->active_player()) {
      log_floor_line(*scene.system, "@ROUTE");
      play("se001");
      return false;
    }
  }
  // The quit key.
  if (scene.system->quit_allowed) {
    if (key_just_pressed(kEscapeKey, in) || mouse_pressed(in, 1) ||
        (mouse_pressed(in, kSecondExtraButton) && current_pointer_owner().owner == nullptr)) {
      frame.unconsumed = false;
      play("se002");
      data::result_section_for_change().first = 1;
      scene.suicide();
      return true;
    }
  }
  return false;
}

bool main_t::run_debug_commands(frame_input_t& frame) { return battle::run_debug_commands(*this, frame); }

}  // namespace varune::battle
