// The debug words typed while a battle runs: results, floor jumps, the
// state dump, the player's values and the quit key.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "battle/creation.h"
#include "battle/floor_initialized.h"
#include "battle/floor_select.h"
#include "battle/initial_items.h"
#include "battle/main/debug_log.h"
#include "battle/main/keycfg.h"
#include "battle/main/main.h"
#include "battle/main/utility.h"
#include "battle/populate.h"
#include "battle/ports/presentation_link.h"
#include "battle/step/deaths.h"
#include "battle/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/player.h"
#include "battle/unit/unit.h"
#include "battle/unit/valet.h"
#include "data/dungeon_modes.h"
#include "data/dungeon_records.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/levels.h"
#include "data/valets.h"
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
// Only compared in this code: a floor jump is refused while the result's second field holds it.
constexpr std::int32_t kSkip = static_cast<std::int32_t>(0x80000002u);
// The largest floor number a jump can reach within its block.
constexpr std::uint64_t kMaxJump = 1000;

void play(const char* name) {
  if (driver_sounds().play) driver_sounds().play(name, 1.0f);
}

// The high bit of a key's state byte marks it as held. Without an input object the key counts as
// up.
bool key_down(const DIApplication* in, unsigned code) { return in && (in->keys[code] & 0x80) != 0; }

// The result-word test: on a match the frame's input is taken, "se001"
// plays and the result record is written.
bool try_result_word(main_t& scene, frame_input_t& frame, const char* word, std::int32_t kind, std::int32_t value) {
  // The value is used by kind 4 alone. Kinds 1 and 2 write just the first field, and kind 3 leaves
  // the second for the caller to fill, as "lose" does.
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
      // The flag tells whether a boss with at least 1.0 life is still among the units at the
      // moment of defeat.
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

// The line is logged while the scene is still running, before suicide. The result is always true,
// so callers can return it directly as "the scene ended".
bool end_with(main_t& scene, const char* tag) {
  log_floor_line(*scene.system, tag);
  scene.suicide();
  return true;
}

// The number before a trailing "f" of the typed text: nullopt when the text
// does not end that way; a number above kMaxJump (or too long to read)
// comes back as kMaxJump + 1.
std::optional<std::uint64_t> jump_number() {
  // The length is bounded by the buffer, so the text need not end in a zero byte.
  const std::size_t length = ::strnlen(TypedText, sizeof TypedText);
  if (length == 0 || (TypedText[length - 1] != 'f' && TypedText[length - 1] != 'F')) return std::nullopt;
  // Compiled once, on the first text that ends in "f"; the test above spares other frames the
  // search. Other text may stand before the digits: "ab12f" gives 12.
  static const std::regex pattern("(\\d+)[fF]$");
  std::cmatch match;
  const char* text = TypedText;
  if (!std::regex_search(text, text + length, match, pattern)) return std::nullopt;
  const char* first = match[1].first;
  const char* last = match[1].second;
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(first, last, n);
  // "1000f" is returned as 1000, while "1001f" and a number too large for 64 bits both give 1001.
  // The caller can thus refuse them with a sound instead of treating them as no jump at all.
  if (error != std::errc() || end != last || n > kMaxJump) return kMaxJump + 1;
  return n;
}

// The floor block of the jump, or nullopt when the dungeon has none.
std::optional<std::int64_t> jump_block(const system_t& system) {
  // The block is the thousands part of a floor serial. Widening to 64 bits before adding 10 keeps
  // a very large maze rank from overflowing.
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
  // No number, or 0, lets the other words be tried. Once a number is found the jump decides the
  // frame: false when refused, true when the scene has ended.
  const std::optional<std::uint64_t> n = jump_number();
  if (!n || *n == 0) return std::nullopt;
  typed_word_matches(static_cast<const char*>(nullptr));
  const system_t& system = *scene.system;
  // A jump is allowed only while the low byte and bit 15 of the floor word's upper half are clear.
  const auto word = static_cast<std::uint32_t>(system.floor_entry.floor_word) >> 16;
  const std::optional<std::int64_t> block = jump_block(system);
  const info::floorinf_t* row = nullptr;
  std::int64_t serial = 0;
  if (*n <= kMaxJump && (word & 0xFFu) == 0 && (word & 0x8000u) == 0 && block) {
    // In block 6, "12f" gives 6 * 1000 + 12 - 1 = 6011. Taking off 1 also keeps the largest jump
    // inside its block: "1000f" gives 6999.
    serial = *block * 1000 + static_cast<std::int64_t>(*n) - 1;
    if (serial <= INT32_MAX) row = info::floor_table().find(static_cast<std::int32_t>(serial));
  }
  // A row can only have been found when the block was set, so the block is read after the null
  // test. The row's own id must also lie in the same block.
  if (!row || row->id() / 1000 != *block || data::result_section().second == kSkip) {
    play("se003");
    return false;
  }
  std::ostream& log = LOG::logstream();
  log << '@' << *n << 'F' << LOG::log_end_line;
  log_floor_line(system, "before");
  // The shift binds before the or, so the kind sits in the low byte and the flags in the byte
  // above it.
  write_floor_fields(log, "after ", row->id(), row->level(), row->floor_number(),
                    static_cast<std::uint16_t>(row->get(info::fields::floor_row::kind) | row->get(info::fields::floor_row::flags) << 8));
  log << LOG::log_end_line << LOG::log_end_line;
  data::result_t& result = data::result_section_for_change();
  // This is the same result that "next" writes; the chosen floor travels separately, in value 33.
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
  // The node is built only once there is a main node to take it.
  Interface::interface_t* view = scene.presentation;
  if (!view) return;
  if (auto node = view->main_node()) node->push(make(*view));
}

// Returns false only if none of the words matched. Of these words just "dying" takes the frame's
// input; the others leave it open.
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
    // Already at zero, there is nothing to change and no gauge node is pushed.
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
    // "spdn" is tested only after "spup" has failed, and this is the one way out without a match.
    if (!up && !typed_word_matches("spdn")) return false;
    log_floor_line(system, up ? "@SPUP" : "@SPDN");
    if (player) {
      const std::int32_t old_max = data::get_ivalue(14);
      // The maximum moves by 2 and stays between 2 and INT32_MAX: 10 becomes 12 or 8, while 3
      // going down would be 1 and is held at 2.
      const std::int32_t max = up ? (old_max > INT32_MAX - 2 ? INT32_MAX : old_max + 2) : std::max(old_max - 2, 2);
      data::set_ivalue(14, max);
      // Lowering the maximum pulls the current value down with it: 10 of 10 becomes 8 of 8.
      // Raising it does not refill.
      unit::player_set_mp(std::min(unit::player_mp(), max));
      push_gauge(scene, [&](Interface::interface_t& v) { return v.set_mp(unit::player_mp(), max, false); });
    }
  }
  play("se001");
  return true;
}


// ---- the presentation's gauges and redraws ----

void push_node(main_t& scene, const Interface::node_ptr& node) {
  // A null node is accepted and ignored, so callers can pass on what the view returned without
  // testing it.
  Interface::interface_t* view = scene.presentation;
  if (!view || !node) return;
  if (auto main = view->main_node()) main->push(node);
}

// The floor redraw: the radar map, revealed when the dungeon says so.
void floor_redraw(main_t& scene) {
  if (!scene.presentation) return;
  scene.presentation->redraw_radar((data::dungeon_store_t::body(data::dungeon_store()).map_flags & 0x01) != 0);
}

// This holds back the level changes of run_level_step and full_party; radar_toggle does not ask
// it. Without a difficulty row nothing is locked.
bool reveal_locked(const system_t& system) {
  return system.difficulty && (system.difficulty->get(info::fields::difficulty::flags) & info::fields::kNoExperience) != 0;
}

// The list owns its valets, so a caller's loop neither walks the unit table nor loses a valet
// partway through.
std::vector<std::shared_ptr<unit::valet_unit_t>> valets_of(system_t& system) {
  std::vector<std::shared_ptr<unit::valet_unit_t>> out;
  for (const auto& [id, object] : system.units)
    if (auto v = std::dynamic_pointer_cast<unit::valet_unit_t>(object)) out.push_back(std::move(v));
  return out;
}

// ---- the per-valet actions ----

void max_valet_level(main_t& scene, unit::valet_unit_t& valet) {
  // A valet without an id or a stored record is passed over. Result kind 0 also ends here, without
  // a gauge update.
  if (valet.valet_id == 0 || !data::dvalet_find_const(valet.valet_id)) return;
  const info::level_result_t result = valet.set_level(99);
  if (result.kind == 0) return;
  if (Interface::interface_t* view = scene.presentation)
    push_node(scene, view->set_valet_level(valet.valet_id, valet.level()));
}

void set_valet_life(main_t& scene, unit::valet_unit_t& valet, double value) {
  valet.set_life(value, false);
  Interface::interface_t* view = scene.presentation;
  if (!view) return;
  // The life is read back and capped, because callers pass values as large as DBL_MAX: with a
  // maximum of 120 the gauges get 120. One gauge is keyed by the valet id, the other by the unit
  // id.
  const double life = std::min(valet.life(), valet.max_life());
  push_node(scene, view->set_valet_hp(valet.valet_id, life, valet.max_life(), false));
  push_node(scene, view->set_footer_hp(valet.id, life, valet.max_life(), 0));
}

// ---- the restore of "cure", "full" and the level steps ----

void restore_party(main_t& scene, frame_input_t& frame) {
  system_t& system = *scene.system;
  Interface::interface_t* view = scene.presentation;
  if (const std::shared_ptr<unit::unit_t> player = system.active_player()) {
    // The values written are far above any normal maximum; the gauges below are therefore fed from
    // the clamped readers or a min, not from these numbers.
    player->set_life(DBL_MAX, false);
    unit::player_set_mp(0x7fffffff);
    unit::player_set_tp(0x7fffffff);
    unit::player_set_dp(32767.0f);
    if (view) {
      push_node(scene, view->set_hp(std::min(player->life(), player->max_life()), player->max_life(), false));
      push_node(scene, view->set_mp(unit::player_mp_clamped(), unit::player_max_mp(), false));
      push_node(scene, view->set_tp(player->id, unit::player_tp_clamped(), unit::player_max_tp(), false));
      push_node(scene, view->set_dp(static_cast<std::int32_t>(unit::player_dp_clamped()), false));
    }
  }
  // Remembers who was restored as a unit, so that the pass over the saved table skips them.
  std::set<std::int32_t> on_floor;
  for (const auto& valet : valets_of(system)) {
    set_valet_life(scene, *valet, DBL_MAX);
    on_floor.insert(valet->valet_id);
  }
  // The living members of the saved status table that are not on the
  // floor: their saved record (no unit shows a gauge for them).
  data::status_t& status = data::status_store_t::body_for_change(data::status_store());
  for (auto& [member, stored] : status.entries) {
    if (member == 0 || on_floor.count(member) != 0) continue;
    data::status_entry_t& entry = data::status_entry_t::body(stored);
    // Members below 1.0 are not revived. Written as a negation, the test also skips a value that
    // is not a number.
    if (!(entry.hit_points >= 1.0)) continue;
    entry.hit_points = DBL_MAX;
    entry.saved_valid = 0;
  }
  frame.unconsumed = false;
  play("se001");
}

// The level step of "lvu", "lvd" (with the debug key) or "uu", "nn"
// (without it, once the switch is set): +1, -1, or 0 for none.
std::int32_t level_step(system_t& system, bool applications, const char*& tag) {
  // The words used with the key also set a switch, after which "uu" and "nn" work without it. This
  // code never clears the switch again.
  struct word_t {
    const char* word;
    const char* tag;
    std::int32_t step;
  };
  static constexpr word_t kWithKey[] = {{"lvu", "@LVU", 1}, {"lvd", "@LVD", -1}};
  static constexpr word_t kWithout[] = {{"uu", "@UU", 1}, {"nn", "@NN", -1}};
  if (applications) {
    for (const word_t& w : kWithKey) {
      if (!typed_word_matches(w.word)) continue;
      // Set before the difficulty's lock is looked at, so a step that is held back still enables
      // the short words.
      system.floor_radar.level_step = true;
      tag = w.tag;
      return w.step;
    }
    return 0;
  }
  if (!system.floor_radar.level_step) return 0;
  for (const word_t& w : kWithout) {
    if (!typed_word_matches(w.word)) continue;
    tag = w.tag;
    return w.step;
  }
  return 0;
}

// The level step's work: true when the restore follows (a step that the
// difficulty's lock holds back does nothing).
bool run_level_step(main_t& scene, bool applications) {
  system_t& system = *scene.system;
  const char* tag = nullptr;
  const std::int32_t step = level_step(system, applications, tag);
  // The tag is filled only along with a non-zero step, so this return also keeps a null tag from
  // being logged.
  if (step == 0 || reveal_locked(system)) return false;
  log_floor_line(system, tag);
  if (const std::shared_ptr<unit::unit_t> player = system.active_player()) {
    const std::int32_t before = player->level();
    // Counted from the saved record's level in 64 bits, then clamped: level 1 with "lvd" asks for
    // 0 and gets 1, and the upper end cannot wrap.
    const std::int64_t wanted = static_cast<std::int64_t>(data::pc_section().level) + step;
    if (auto* pc = dynamic_cast<unit::player_unit_t*>(player.get()))
      pc->force_level(static_cast<std::int32_t>(std::clamp<std::int64_t>(wanted, 1, INT_MAX)));
    if (player->level() != before && scene.presentation)
      push_node(scene, scene.presentation->set_level(player->level()));
  }
  // True even when the level was already at its limit, so the party is still restored.
  return true;
}

// "full": the party at the level of configuration 6 (99), every saved
// valet at 99 (the caller runs the restore).
void full_party(main_t& scene) {
  system_t& system = *scene.system;
  log_floor_line(system, "@FULL");
  if (!reveal_locked(system)) {
    Interface::interface_t* view = scene.presentation;
    const std::int32_t target = data::config_int(6, 99);
    if (const std::shared_ptr<unit::unit_t> player = system.active_player()) {
      const std::int32_t before = player->level();
      const info::level_result_t result = player->set_level(target);
      bool changed = result.kind != 0;
      // Kind 0 means the unit's own path changed nothing, so the saved record is edited directly.
      if (!changed) {
        // The player's unit keeps its level in the saved record: set it there,
        // with the level as its own cap.
        data::pc_record_t& pc = data::pc_section_for_change();
        info::level_state_t levels{pc.level, pc.master_level, pc.experience};
        info::level_result_t direct;
        // The levels are worked out on a copy and then written back field by field; the target is
        // passed as its own cap, so the normal limit does not hold it down.
        levels.set_level(direct, target, target, 0);
        pc.level = levels.level;
        pc.master_level = levels.highest;
        pc.experience = levels.experience;
        changed = direct.kind != 0 || player->level() != before;
        // Called after the record has been rewritten and before the unit's level is read for the
        // gauge.
        player->release_records();
      }
      if (changed && view) push_node(scene, view->set_level(player->level()));
    }
    std::set<std::int32_t> levelled;
    for (const auto& valet : valets_of(system)) {
      max_valet_level(scene, *valet);
      // Noted even when max_valet_level did nothing, so the pass over the saved records deals just
      // with valets that have no unit on the floor.
      levelled.insert(valet->valet_id);
    }
    for (auto& [id, record] : data::dvalet_section_for_change()) {
      if (levelled.count(id) != 0) continue;
      info::level_state_t levels{record.level, record.highest_level, record.experience};
      info::level_result_t result;
      levels.set_level(result, data::max_level(), 99, 99 < record.level ? 1 : 0);
      // Compares the levels themselves rather than the result kind, so the gauge node is made only
      // for a visible change.
      const bool changed = levels.level != record.level;
      record.level = levels.level;
      record.highest_level = levels.highest;
      record.experience = levels.experience;
      if (changed && view) push_node(scene, view->set_valet_level(id, record.level));
    }
  }
}

// ---- the radar reveal toggles ----

bool radar_toggle(main_t& scene, frame_input_t& frame) {
  struct toggle_t {
    const char* word;
    std::uint32_t bit;  // 0: the whole word
  };
  static constexpr toggle_t kToggles[] = {{"opm", 0},     {"rmap", 0x01},   {"runit", 0x02}, {"rportal", 0x04},
                                          {"rtrap", 0x08}, {"rfount", 0x10}, {"ritem", 0x20}};
  system_t& system = *scene.system;
  for (const toggle_t& t : kToggles) {
    if (!typed_word_matches(t.word)) continue;
    std::uint32_t& word = system.floor_radar.reveal;
    bool on = false;
    if (t.bit == 0) {
      // "opm" clears the word if any bit is set and sets all bits only from zero: 0x06 becomes 0,
      // and the next "opm" gives 0xFFFFFFFF. The other words flip their own bit, so "rtrap" turns
      // 0x06 into 0x0E.
      word = word == 0 ? 0xFFFFFFFFu : 0u;
      on = word != 0;
    } else {
      word ^= t.bit;
      on = (word & t.bit) != 0;
    }
    char tag[32];
    std::snprintf(tag, sizeof tag, "@%s %s", t.word, on ? "on " : "off");
    log_floor_line(system, tag);
    frame.unconsumed = false;
    play(on ? "se001" : "se002");
    if (Interface::interface_t* view = scene.presentation) {
      push_node(scene, view->set_reveal_flags(static_cast<std::int32_t>(word)));
      push_node(scene, view->reveal_markers(true));
      floor_redraw(scene);
    }
    // Runs with or without a presentation, after the new reveal word has been stored.
    do_BTL_OnInitializedFloor_b(system, difficulty_reveal_flags(system));
    return true;
  }
  return false;
}

// ---- "win" ----

// The exits under the player as if it had stepped on them; then, without a
// result, the massacre. nullopt when the words go on.
std::optional<bool> win_word(main_t& scene, frame_input_t& frame) {
  // Three outcomes: true when an exit gave a result and the scene ended, false when the massacre's
  // orders were played, and nullopt when there was nothing to do.
  system_t& system = *scene.system;
  if (const std::shared_ptr<unit::unit_t> player = system.active_player()) {
    const auto& area = player->has_area_t::area;
    std::vector<exit_candidate_t> exits;
    for (const auto& entry : system.lowers.entries) {
      auto trap = std::dynamic_pointer_cast<unit::ltrap_t>(entry.object);
      if (!trap || trap->no == 0) continue;
      // The area is half open: x0 = 4 and x1 = 5 cover only column 4.
      if (trap->cell_x < area.x0 || trap->cell_x >= area.x1 || trap->cell_z < area.y0 || trap->cell_z >= area.y1)
        continue;
      // The same trap may occur more than once in the entries; it is offered as a candidate once.
      const bool listed = std::any_of(exits.begin(), exits.end(),
                                      [&](const exit_candidate_t& c) { return c.object == trap; });
      if (!listed) exits.push_back({trap, static_cast<std::uint32_t>(trap->no)});
    }
    const exit_record_t found = find_exit_object(exits, exit_record_t{});
    if (found.kind != -1) {
      data::result_t& result = data::result_section_for_change();
      result.first = found.kind;
      result.second = static_cast<std::int32_t>(found.code);
      result.flag = found.byte != 0;
    }
  }
  // The caller lets no command run unless this field is -1, so another value here was written by
  // the exit just found.
  if (data::result_section().first != -1) {
    log_floor_line(system, "@WIN");
    frame.unconsumed = false;
    play("se001");
    scene.suicide();
    return true;
  }
  // Reached when no exit applied. An empty order list means that no enemy step came out of it, so
  // the refusal sound plays and later words are still tried.
  act::order_list_t orders = step::massacre_enemies(system);
  if (orders.empty()) {
    play("se003");
    return std::nullopt;
  }
  log_floor_line(system, "@WIN massacre");
  if (scene.presentation) presentation().play_orders(*scene.presentation, orders);
  play("se001");
  return false;
}

// ---- the floor-object words ----

void sweetfruit_word(main_t& scene, frame_input_t& frame) {
  system_t& system = *scene.system;
  log_floor_line(system, "@SWEETFRUIT");
  const std::shared_ptr<unit::unit_t> player = system.active_player();
  const info::unitinf_t* row = info::unit_table().find(0x6000004);
  bool placed = false;
  // Both a player and the item's unit row are needed; the item goes to the low corner of the
  // player's area. Any failure plays the refusal sound and leaves the frame's input open.
  if (player && row) {
    const stratum::int_point_t cell{player->has_area_t::area.x0, player->has_area_t::area.y0};
    data::item_t item = floor_item_record(*row, false);
    roll_floor_item(system, item);
    placed = add_select_item(system, *row, cell, 2, item, nullptr).object != nullptr;
  }
  if (!placed) {
    play("se003");
    return;
  }
  floor_redraw(scene);
  frame.unconsumed = false;
  play("se001");
}

// "itm" and "trp" play the success sound whatever the placement gave, and they do not take the
// frame's input; "sweetfruit" reports its own outcome.
bool floor_object_word(main_t& scene, frame_input_t& frame) {
  system_t& system = *scene.system;
  if (typed_word_matches("sweetfruit")) {
    sweetfruit_word(scene, frame);
  } else if (typed_word_matches("itm")) {
    log_floor_line(system, "@ITM");
    add_initial_item(system, true);
    floor_redraw(scene);
    play("se001");
  } else if (typed_word_matches("trp")) {
    log_floor_line(system, "@TRP");
    do_BTL_AddInitialTrap(system, true, false, static_cast<std::int32_t>(0x80000000u));
    floor_redraw(scene);
    play("se001");
  } else {
    return false;
  }
  return true;
}

}  // namespace detail_debug_commands

// Starts as off and lasts for the whole run of the program, across battles. The reference lets
// "save" flip it in place.
bool& debug_save_switch() {
  static bool on = false;
  return on;
}

// Returns true exactly when the scene has been ended. At most one command acts per call, and the
// order of the tests decides which.
bool run_debug_commands(main_t& scene, frame_input_t& frame) {
  using namespace detail_debug_commands;
  // Nothing is read without control, after the input was taken, or once a result stands, so a
  // finished battle's result is not overwritten here.
  if (!scene.in_control || !frame.unconsumed || data::result_section().first != -1) return false;
  const DIApplication* in = DIApplication::Current();
  const bool applications = key_down(in, kApplicationsKey);
  bool restore = false;
  // Everything but "uu", "nn" and the quit key needs this key held down.
  if (applications) {
    if (const std::optional<bool> jumped = floor_jump(scene, frame)) return *jumped;
    if (typed_word_matches("log")) {
      run_state_dump(scene);
      play("se001");
      return false;
    }
    if (try_result_word(scene, frame, "lose", 3, 0)) {
      log_floor_line(*scene.system, "@LOSE");
      // Filled in here because kind 3 leaves the second field alone; it must be written before the
      // scene ends.
      data::result_section_for_change().second = kNext;
      scene.suicide();
      return true;
    }
    if (try_result_word(scene, frame, "esc", 1, 0)) return end_with(scene, "@ESC");
    if (try_result_word(scene, frame, "out", 2, 0)) return end_with(scene, "@OUT");
    if (try_result_word(scene, frame, "next", 4, kNext)) return end_with(scene, "@NEXT");
    if (typed_word_matches("win")) {
      // Without a value the search goes on through the later words and on to the quit key.
      if (const std::optional<bool> won = win_word(scene, frame)) return *won;
    }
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
    if (radar_toggle(scene, frame)) return false;
    if (typed_word_matches("cure")) {
      log_floor_line(*scene.system, "@CURE");
      // "cure" and "full" only raise the flag; the shared restore below then runs once, and the
      // level step is skipped.
      restore = true;
    } else if (typed_word_matches("full")) {
      full_party(scene);
      restore = true;
    } else if (typed_word_matches("barely")) {
      log_floor_line(*scene.system, "@BARELY");
      // Each valet on the floor drops to 1.0 life, the lowest value that restore_party still
      // counts as living; the player is not touched.
      for (const auto& valet : valets_of(*scene.system)) set_valet_life(scene, *valet, 1.0);
      frame.unconsumed = false;
      play("se001");
      return false;
    } else if (player_value_word(scene, frame) || floor_object_word(scene, frame)) {
      return false;
    } else if (typed_word_matches("route") && scene.system->active_player()) {
      log_floor_line(*scene.system, "@ROUTE");
      play("se001");
      return false;
    }
  }
  if (!restore) restore = run_level_step(scene, applications);
  if (restore) {
    restore_party(scene, frame);
    return false;
  }
  // The quit key.
  if (scene.system->quit_allowed) {
    // The second extra button counts only while nothing owns the pointer; Escape and the right
    // button have no such condition. The result written is that of "esc".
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

// The namespace must be spelled out: inside the class the bare name would find this member and not
// the free function.
bool main_t::run_debug_commands(frame_input_t& frame) { return battle::run_debug_commands(*this, frame); }

}  // namespace varune::battle
