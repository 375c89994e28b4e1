#pragma once
// The battle scene core: one visit of the party to a battle floor. It owns
// the floor holder, the units and floor objects, the turn order, the link
// to the presentation, the rule random engines, the floor-wide conditions,
// the turn counters and the bookkeeping that the battle state record saves.
// At most one lives; it runs as the body of the stepping process "Battle".
//
// The plain members sit in system_data_t with their initial values; the
// constructor fills the rest from the script variables and the seeds.
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "battle/records/distributer.h"
#include "battle/records/floor_state.h"
#include "battle/records/gameid.h"
#include "battle/records/turn_key.h"
#include "battle/unit/lower.h"
#include "battle/ports/facade.h"
#include "battle/records/seeds.h"
#include "stratum/grid.h"
#include "vlib/basic_string.h"
#include "vlib/holder_3d.h"
#include "vlib/input_dispatch.h"
#include "vlib/rng.h"
#include "vlib/scene_core.h"
#include "vlib/story_holder.h"

namespace varune::info {
struct unitinf_t;
struct difficultyinf_t;
struct floorinf_t;
struct skill_set_t;
}  // namespace varune::info

namespace varune::stratum {
class floor_holder_t;
}

namespace varune::battle::unit {
class object_t;
class unit_t;
class lower_t;
}  // namespace varune::battle::unit

namespace varune::battle::logic {
struct reaction_record_t;
struct queued_action_t;
struct handover_record_t;
}  // namespace varune::battle::logic

namespace varune::battle {
struct valet_extra_t;
}

namespace varune::battle {

class main_t;

// How the current floor was made: 1 loaded from floor data, 2 generated.
struct stratum_desc_t {
  std::int32_t kind = 0;
  std::int32_t ver = 0;
  std::int32_t id = 0;        // kind 1
  std::int16_t width = 0;     // kind 2
  std::int16_t height = 0;
  basic_string_t<char> name;
};

// The floor the party is on (copies of script variables 6, 7 and 18).
struct floor_entry_t {
  std::int32_t floor_word = 0;
  std::int32_t floor_serial = 0;
  std::int32_t floor_level = 0;
  std::int32_t dungeon_mode = 0;  // 1 or 3 by script variable 12, else 0
  const info::floorinf_t* floor_row = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// A script label call queued by the presentation, run by the battle.
// The battle's condition record: per unit-info id, the condition ids that
// units of that id hold off, one set per unit kind (0 an enemy, 1 the
// player's side, 2 a valet: the kind of the unit's ally flags).
struct condition_record_t {
  using entry_t = std::array<std::set<std::int32_t>, 3>;
  std::map<std::int32_t, entry_t> entries;
  // The entry of a unit-info id; null when absent.
  const entry_t* entry(std::int32_t info_id) const {
    const auto it = entries.find(info_id);
    return it == entries.end() ? nullptr : &it->second;
  }
};

struct script_request_t {
  basic_string_t<char> label;
  std::function<void()> first;
  std::function<void()> second;
};

// Units whose turn end waits, keyed by unit id (so the walk order does not
// depend on addresses): load factor 1.0, 8 buckets to start with.
struct pending_units_t : std::unordered_map<gameid::UNIT_ID, std::weak_ptr<unit::unit_t>> {
  pending_units_t() {
    max_load_factor(1.0f);
    rehash(8);
  }
};

// The relocation record of the scene driver: a multi-step move and the
// placements waiting for it.
struct relocation_t {
  std::int32_t steps_left = 0;
  bool armed = true;
  std::int32_t last_x = 0;
  std::int32_t last_y = 0;
  std::map<gameid::UNIT_ID, std::pair<std::int32_t, std::int32_t>> placements;
};

// Floor objects by cell (its version is the battle's lower_version).
using unit::lower_index_t;

class system_data_t {
 public:
  struct race_distributer_t;

  system_data_t() = default;
  system_data_t(const system_data_t&) = delete;
  system_data_t& operator=(const system_data_t&) = delete;

  const info::difficultyinf_t* difficulty = nullptr;
  xorshift128_t seeds;  // the master state; every rule engine comes from it
  floor_state_t floor_state;
  std::shared_ptr<stratum::floor_holder_t> stratum;
  std::shared_ptr<std::int32_t> stratum_token;  // handle counter, made as 1
  std::unique_ptr<Interface::interface_t> interface;
  std::unique_ptr<stratum_desc_t> stratum_desc;
  std::unique_ptr<std::set<std::int32_t>> revealed_set;
  std::weak_ptr<unit::unit_t> active_player_cache;
  // The turn order and its indexes.
  std::map<turn_key_t, std::weak_ptr<unit::object_t>> turn_order;
  std::int32_t turn_order_busy = 0;
  std::map<gameid::UNIT_ID, turn_key_t> turn_key_by_id;
  std::map<std::int32_t, std::weak_ptr<unit::object_t>> units_by_handle;
  std::map<gameid::UNIT_ID, std::weak_ptr<unit::object_t>> units_by_id;
  floor_entry_t floor_entry;
  std::uint32_t condition_word = 0;  // weather kind and flags
  std::weak_ptr<main_t> main;
  // Rule engines.
  Xorshift::xorshift_t<64> rlocate;  // placement
  Xorshift::xorshift_t<64> rtrap;    // traps
  Xorshift::xorshift_t<64> reloc;    // relocation
  std::shared_ptr<race_distributer_t> renemy;  // made on demand
  std::shared_ptr<std::int32_t> init_booster;
  std::shared_ptr<std::int32_t> run_booster;
  bool entry_pending = true;  // not no_entry
  bool mp_gained = false;
  std::shared_ptr<void> pending_idle;
  // Cell lists of the unit queries; null until first use.
  std::unique_ptr<std::vector<std::int32_t>> blocking_unit_cells;
  std::unique_ptr<std::vector<std::int32_t>> marker_object_cells;
  // Turn milestones.
  std::int32_t milestone_passed = 0;
  std::uint32_t milestone_next = 0;
  std::int32_t milestone_next_index = 0;
  std::int32_t rate_index = -1;
  bool milestone_final = false;
  std::set<std::int32_t> lyki;
  std::set<std::int32_t> lyriki;
  std::int32_t stage_rank = 0;  // the cached answer; 0 until asked
  bool main_begun = false;
  bool floor_initialized = false;
  // Floor-table rows, computed on first use for the current floor.
  std::optional<const info::floorinf_t*> enemy_table_row;
  std::optional<const info::floorinf_t*> object_table_row;
  std::optional<const info::floorinf_t*> reward_table_row;
  std::optional<const info::floorinf_t*> extra_table_row;
  std::map<gameid::UNIT_ID, std::shared_ptr<unit::object_t>> units;
  std::int32_t units_version = 0;  // never 0 once raised
  // Floor objects by cell; lowers.version is the battle's lower_version
  // (one counter) and lowers.seen_version the version last sorted.
  lower_index_t lowers;
  Xorshift::xorshift_t<64> ritem;  // the battle's 64-bit item generator
  std::array<Xorshift::xorshift_t<64>, 4> racqs;  // acquisitions
  Xorshift::xorshift_t<64> rbomb;
  Xorshift::xorshift_t<64>* rtrap_source = &rtrap;
  // The "turn" items 6, 7, 1, 5, 2, 8.
  std::int32_t player_turns = 0;
  std::int32_t stopped_turns = 0;
  std::int32_t turn_first = 1;
  // The step counter the driver watches: one per counted step (with
  // turn_first); floor_start_turn is its value when the player entered the
  // floor, from which the floor milestones count.
  std::int32_t turn_total = 0;
  std::int32_t turn_second = 1;  // the turn stamp
  std::int32_t floor_start_turn = 0;
  // "turn" items 3 and 4: the side's step ends are due (set at each new
  // turn, by a plan row and by a wake; the side's first row clears it).
  bool side_start_valets = true;
  bool side_start_enemies = true;
  std::int32_t player_cell = -1;
  // "general" items 2, 3, 6, 4, 7.
  std::int32_t win_event = 0;
  std::int32_t hunger_progress = 0;
  bool zako_reserved = false;
  std::int32_t mutant_reserved = 0;
  bool enemy_defeated = false;
  bool opening_pending = true;  // the floor-entry flag
  bool no_entry = false;
  std::optional<std::deque<gameid::UNIT_ID>> hi;  // the immediate actor queue
  std::pair<std::int32_t, std::int32_t> turn_mark = {0, 0};  // turn item 2 and an object id
  // Work queues.
  std::deque<std::shared_ptr<logic::reaction_record_t>> reaction_queue;  // the follow-up queue
  std::deque<std::shared_ptr<logic::queued_action_t>> pending_player_actions;
  std::deque<std::shared_ptr<logic::queued_action_t>> sub_action_queue;
  std::deque<std::shared_ptr<logic::queued_action_t>> command_queue;
  std::deque<std::shared_ptr<logic::queued_action_t>> late_command_queue;
  // The handover heap: smallest p2 first, ties in insertion order.
  std::multimap<std::int32_t, std::shared_ptr<logic::handover_record_t>> action_queue;
  std::int32_t valet_generation = 0;  // the program-wide valet counter - 1
  const info::skill_set_t* valet_skill_set = nullptr;
  // Reward switches (kotodama, youkon, youriki: zako, then boss grab).
  bool zako_kotodama_enabled = true;
  bool boss_grab_enabled_a = true;
  bool zako_youkon_enabled = true;
  bool boss_grab_enabled_b = true;
  bool zako_youriki_enabled = true;
  bool boss_grab_enabled_c = true;
  bool finish_asap = false;
  bool save_disabled = false;  // the no-save flag
  // The notice list with its guard.
  std::set<gameid::UNIT_ID> tagged_enemy_ids;
  std::weak_ptr<void> tag_token;
  std::set<gameid::UNIT_ID> tagging_unit_ids;
  std::shared_ptr<void> tag_holder;
  std::int32_t checked_turn = 0;   // the timed-event mark
  std::int32_t idle_turn = 0;      // the status refresh mark
  double idle_time = 0.0;          // and its timer, seconds
  bool first_turn_pending = true;  // the turn-end flag
  pending_units_t pending_units;
  std::vector<std::weak_ptr<unit::unit_t>> staying_units;
  std::shared_ptr<void> look_token;
  bool camera_reset = false;
  double special_stop_factor = std::numeric_limits<double>::quiet_NaN();  // computed on first use

  // --- kept by the turn step and the actions ---
  bool spawning = false;
  std::array<std::int32_t, 4> spawn_record = {0, 0, 0, 0};  // the floor's spawn values
  // The pending-step stack (top at the back).
  std::vector<std::weak_ptr<unit::unit_t>> pending_steps;
  std::set<gameid::UNIT_ID> hidden_units;
  std::set<gameid::UNIT_ID> exclamation_units;
  std::weak_ptr<void> exclamation_token;
  std::set<gameid::UNIT_ID> contact_units;
  std::array<std::int32_t, 2> trail_reset_stamps = {0, 0};
  // --- kept by the units and the resolution ---
  std::map<std::int32_t, std::weak_ptr<unit::unit_t>> placed_valets;  // the companion map
  std::map<gameid::UNIT_ID, std::pair<std::int32_t, bool>> rank_map;  // party rank: value, flag
  std::weak_ptr<void> display_object;
  bool immediate_presentation = false;
  // Captures allowed: the floor's level class is 0 or less (set when a
  // floor is loaded or restored; true again when the battle is released).
  bool capture_enabled = true;
  // Summons refused: the floor set-up's mode byte, kept with the battle.
  bool summon_block = false;
  std::int32_t player_warp_mark = 0;
  std::vector<std::shared_ptr<void>> tokens;
  std::map<std::int32_t, std::int32_t> boss_groups_dp;
  std::map<std::int32_t, std::int32_t> boss_groups_force;
  std::int32_t global_condition_word = 0;  // nonzero: condition 0x2400002F is appended to every unit
  // Bit 0x04: the no-death (keep-alive) switch: the player's and the valets'
  // stored life never falls below 1.0.
  std::uint8_t no_death_flags = 0;
  // The floor settings' count base of the player's count limit, and the
  // floor flags (bit 0x0400: the player gets condition 0x2400001E).
  std::int32_t count_base = 0;
  std::uint32_t floor_flags = 0;
  // --- kept by the scene driver ---
  bool menu_open = false;
  std::weak_ptr<void> menu_widget;
  bool hud_refresh = false;
  std::vector<std::weak_ptr<void>> cutins;
  bool victory_check = false;
  bool auto_end = false;
  bool busy = false;
  std::shared_ptr<void> held_handle;
  std::shared_ptr<void> setup_holder;
  bool initialized = false;
  bool input_flag = false;
  // The click record of the system's own input record (kind 0: none).
  click_record_t input_click;
  std::vector<std::weak_ptr<void>> window_stack;
  std::vector<std::weak_ptr<const void>> presentation_waits;
  bool autosave_off = false;
  // The battle's current caption value, which the menus' viewers read to
  // leave the caption area alone (0: none). Nothing in the game sets it.
  std::int32_t caption_value = 0;
  // Nothing in the game sets it: off, so Escape or a right click does not
  // end a battle.
  bool quit_allowed = false;
  // The floor radar's debug record: the reveal-flag word (bits 0-5: map,
  // units, portals, traps, fountains, items) the debug words toggle, and the
  // level-step switch that lets "uu" and "nn" work without the debug key.
  // Both last as long as the floor.
  struct floor_radar_t {
    std::uint32_t reveal = 0;
    bool level_step = false;
  };
  floor_radar_t floor_radar;
  std::shared_ptr<void> move_token;
  std::vector<std::int32_t> action_cache;
  std::shared_ptr<condition_record_t> condition_record;
  std::deque<script_request_t> requests;  // the script request queue
  // The camera and perspective slots (six values, four floats) that stand
  // in for the 3-D holder's until the holder joins the bases.
  std::shared_ptr<std::array<float, 6>> camera_slot;
  std::shared_ptr<std::array<float, 4>> perspective_slot;
  // --- kept by the scene driver (the scene's turn snapshot, the unit-map walks) ---
  // The (turn_first, turn_second) pair for which the scene last finished its
  // turn-end work; the scene keeps its address as its turn mark.
  std::array<std::int32_t, 2> scene_turn_mark = {0, 0};
  std::int32_t units_by_id_walk = 0;  // nesting counter of for_each_live_unit
  std::vector<std::weak_ptr<void>> scene_nodes;  // the scene's node list
  // --- kept by the attack action ---
  // Breakable units an attack left at 1 life, in order (made on first use).
  std::unique_ptr<std::vector<gameid::UNIT_ID>> downed_units;
  // --- kept by the resolution's predicates and costs ---
  // The floor settings' flag byte: 0x02 MP costs are not checked (nor
  // paid), 0x20 no TP cost. The floor settings are the difficulty row's
  // flag word (byte 192 on), taken when the battle is made.
  std::uint8_t floor_settings_flags = 0;
  // --- kept by the map and floor-state actions ---
  // The floor rules' flag byte: 0x01 forbids map forgetting.
  std::uint8_t floor_rule_flags = 0;
  // --- read by the player's step start (hunger) ---
  // The stage record's mode byte: the floor type of the floor word (2 a
  // rest floor, 3 a boss floor), taken when a floor is loaded or restored;
  // the hunger, the skill swap and the valets' stage check read it.
  std::uint8_t stage_mode = 0;
  std::uint8_t stage_flag = 0;  // the stage flag byte; nothing in the game sets it
  // The floor settings' second flag byte (0x04: the stage hunger factor).
  std::uint8_t floor_settings_flags_b = 0;
  // --- read by the NPC deciders ---
  // The detection record's two counts: the first steers the enemies'
  // pursuit and patrol, the second stops the valets' skills and engaging.
  std::int32_t detection_count = 0;
  std::int32_t detection_second_count = 0;
};

// The enemy-race picker: both engines from word y of the seeds.
struct system_data_t::race_distributer_t : hitcheck_distributer_t<gameid::RACE_ID> {
  explicit race_distributer_t(const xorshift128_t& seeds) : hitcheck_distributer_t<gameid::RACE_ID>(seeds, 1) {}
};

// Bases: the stepping scene core, the 3-D holder and the story-script
// holder, then the plain members.
class system_t : public core::stepping::core_t,
                 public core::has_3d_t,
                 public core::has_adv_t,
                 public system_data_t {
 public:
  // Made by the battle process (pre-shared). `no_entry` skips the floor
  // entry sequence; `mp_gained` says one MP was regained on arrival.
  system_t(const std::shared_ptr<core::core_t>& self, bool no_entry, bool mp_gained);
  // Adds the passive-131 units to "avalet", hands the presentation's
  // resources to the backup step and empties the restore bytes.
  ~system_t() override;

  // The scene's pace: 5.0 while "BtlSkipEnable" is set; 1.0 (dropping
  // pending_idle) while the battle main lives and the scene driver can
  // take a command; else 5.0.
  double pace();
  double boost_factor() override { return pace(); }
  // Hands the presentation's script requests (the labels a death or a win
  // raises), in order, to the story holder as its queued calls (the
  // request's first function before the label, its second as the
  // completion), then runs the holder's step.
  bool step_hook() override;

  // Seeds and engines.
  void seed_seeds();
  Xorshift::xorshift_t<64> engine_from_seeds(std::int32_t a, std::uint64_t b) const;
  // The enemy-race picker, made on first use (filled by the floor loading).
  race_distributer_t& race_distributer();

  // Turn order. Register: under the object's key, re-keyed to (last order
  // + 1, last tie) when the key is taken. Enter: register, then resort.
  // Batch: after every object already there, in its own sorted order.
  void register_in_turn_order(const std::shared_ptr<unit::object_t>& object);
  void enter_turn_order(const std::shared_ptr<unit::object_t>& object);
  void enter_turn_order_batch(std::vector<std::shared_ptr<unit::object_t>> list);
  void resort_turn_order();
  // The sort key of the turn step: (-1, 0) for the player, the registered
  // key for other party units, (INT_MAX, 0) for the rest.
  turn_key_t turn_key(const unit::unit_t& unit) const;
  // The live unit before (after) `unit` in the turn order, with HP when
  // asked; at the first (last) unit the active player.
  std::shared_ptr<unit::unit_t> chain_previous(const unit::unit_t& unit, bool player_with_hp, bool with_hp);
  std::shared_ptr<unit::unit_t> chain_next(const unit::unit_t& unit, bool player_with_hp, bool with_hp);
  std::shared_ptr<unit::unit_t> chain_first(bool with_hp);
  // Walks of the turn order. Only an outermost counting, collecting or
  // any-unit walk erases expired entries; nested ones skip them.
  std::int32_t living_unit_count();
  bool any_turn_unit(bool with_hp);
  std::vector<std::shared_ptr<unit::unit_t>> collect_turn_units(const std::function<bool(unit::unit_t&)>& predicate);
  std::shared_ptr<unit::unit_t> first_living_or_player();
  // The ids of the live turn-order units that hold passive 131 go into
  // `out` (erasing expired entries when not nested).
  void collect_passive131_units(std::set<std::int32_t>& out);

  // Units by id: 0, absent or expired is not alive; with_hp also asks for
  // at least 1.0 HP.
  bool unit_alive(gameid::UNIT_ID id, bool with_hp) const;
  std::shared_ptr<unit::unit_t> find_unit(gameid::UNIT_ID id, bool with_hp) const;
  std::shared_ptr<unit::unit_t> active_player();
  bool has_player();
  // The active player's voice line for an event code: its voice entries for
  // that situation (none without a player; see unit_t::append_voice_entries).
  std::vector<sound::voice_t> player_voice_request(std::int32_t code);
  // Pops dead or expired entries off the top of pending_steps; true when
  // the top unit has at least 1.0 HP, false once the stack is empty.
  bool pending_step_alive();
  // Enters the unit into pending_units (defer) or removes it.
  void defer_turn_end(unit::unit_t& unit, bool defer);
  // The stage rank the scripts give for the floor's stage ("BTL_GetStageRank"),
  // at least 1; asked once per core.
  std::int32_t stage_rank_of_floor();

  // The cells of the blocking units (row flag byte 70 bit 0x02; the cell of
  // the area origin, -1 off the floor), sorted; built on first use and kept
  // until whoever makes, defeats or moves such a unit drops it (null).
  const std::vector<std::int32_t>& blocking_cells();
  // The cells of the marker objects (floor objects of row 0x3F7) at their
  // points, sorted; built on first use and dropped (null) by add_lower
  // when such an object is made.
  const std::vector<std::int32_t>& marker_cells();
  // Whether a cell of the rectangle (-1 for a cell off the floor) is one of
  // marker_cells().
  bool rect_has_marker_object(const stratum::cell_rect_t& rect);

  // Hands the 3-D models and the presentation's resources to the script
  // state ("btl_backuped_resource") for the next floor; run by the
  // destructor before any member goes.
  void backup_presentation_resources();
  // Presentation: the command that makes the unit's new actor from its
  // actor record, with the actor's dressing for mode `a` chained after it
  // (setup_unit_actor); a wait of zero length when no actor is asked for.
  Interface::node_ptr make_unit_actor(unit::unit_t& unit, std::int32_t a);
  // The same for a floor object (setup_lower_actor).
  Interface::node_ptr make_lower_actor(unit::lower_t& lower, std::int32_t a);
  // The scene driver's view.
  bool logic_ready();
  bool can_command();
  // The scene exists and holds a relocation record.
  bool main_mode_active();
  // Plays the held-back turn-end orders of the live deferred units (in
  // unit-id order) in one run and empties the map.
  void flush_deferred_turn_ends();
  void on_initialized();
  // Turn milestones: run by the scene driver whenever turn_total changed
  // (replay false) and by the restore (replay true).
  void check_milestones(bool replay);
  void clear_floor_optionals();
  const info::floorinf_t* floor_row_at_offset(std::int32_t offset);
  void push_window(std::weak_ptr<void> window);
  // Resets the per-action records (footprints, the player's action ids)
  // before a player action.
  void clear_action_marks();

  // --- camera looks (battle/floor/camera_looks.cpp) ---
  // The camera to the live event units (bosses != 0) or to the player, with
  // angles, field of view and a focus effect (NaN: not given); false when
  // no event unit is found. Queued on the main node; returns at once.
  bool do_BTL_LookBoss(std::int32_t bosses, float x, float height, float z, float angle1, float angle2,
                       float distance, float fov, float focus, float duration);
  // Back to the player and the field's camera; whether a player exists.
  bool do_BTL_LookPlayer(float duration);

  // --- floor loading ---
  // Builds the floor of the script floor variables (rest, rescue, boss,
  // sized and open floors by the row and the configuration); false for a
  // serial without a row or a failed build.
  bool do_BTL_LoadStratum(bool keep);
  // Kind 0 a generated floor from the key's parameter row, 1 an open room
  // of the row's open size, 2 an open room of a random size.
  bool load_stratum(std::int32_t kind, std::int32_t key, const basic_string_t<char>& name, std::int32_t variant,
                    bool keep);
  // An open room of width x height interior cells.
  bool generate_stratum(std::int32_t width, std::int32_t height, const basic_string_t<char>& name,
                        std::int32_t variant, bool keep);
  // The stage into the 3-D holder; always true.
  bool finish_stratum(const basic_string_t<char>& name, std::int32_t variant, bool keep);
  // The 3-D holder's mode value (5 on floors whose field row has flag bit
  // 0, else 1).
  std::int32_t holder_mode() const;

  // --- lifecycle ---
  // The end of set-up, the run booster dropped, the floor opening queued
  // with the battle main's making at its end.
  void begin_main();

  // --- floor entry ---
  // Asks the presentation to prepare the actors of the companions.
  void prepare_valet_presentations();
  // Queues the entry presentation of the player (nothing for null).
  void play_floor_entry(const std::shared_ptr<unit::unit_t>& player);
  // The status display after `node`.
  void queue_status_display(const Interface::node_ptr& node);

  // --- placement cells (placement.cpp) ---
  // Candidate cells, taken from the back: occupied cells first, then free
  // ones, each part shuffled; empty when fewer than 10 qualify. Advances
  // rlocate by one step per call.
  std::vector<std::int32_t> placement_cells(std::int32_t player_margin, bool avoid_player_room, bool corridors_only,
                                            bool rooms_only, const stratum::cell_rect_t* exclude_rect);
  // A direction of 8 or more is drawn from rlocate; a set point is kept;
  // else the last fitting cell of `cells` (with room balancing on three or
  // more rooms when reloc's trial with `balance` succeeds).
  bool choose_placement_cell(const info::unitinf_t& info, stratum::int_point_t& point, std::uint32_t& dir,
                             const std::vector<std::int32_t>& cells, double balance);
  bool place_in_random_room_cell(const info::unitinf_t& info, stratum::int_point_t& point, std::uint32_t& dir,
                                 std::int32_t player_margin, bool avoid_player_room, double balance);

  // --- player entry (player_entry.cpp) ---
  struct set_player_result_t {
    bool ok = false;
    std::shared_ptr<unit::unit_t> player;
    std::map<gameid::UNIT_ID, std::shared_ptr<unit::unit_t>> valets;  // by party member id
    Interface::node_ptr command;
  };
  struct entered_unit_t {
    std::shared_ptr<unit::unit_t> unit;
    Interface::node_ptr command;
  };
  // Makes the player (at the point, or a room centre drawn from rlocate's
  // next state without advancing it) and the valets that follow it.
  set_player_result_t set_player(std::int32_t member_id, stratum::int_point_t point, std::int32_t dir,
                                 std::int32_t mode);
  entered_unit_t enter_player_unit(std::int32_t member_id, stratum::int_point_t point, std::int32_t dir,
                                   std::int32_t mode);
  void finish_set_player(const Interface::node_ptr& command,
                         const std::map<gameid::UNIT_ID, std::shared_ptr<unit::unit_t>>& valets);
  // One valet next to the player; empty when the member is on the floor
  // already, or there is no row, no player or no cell.
  entered_unit_t add_valet(std::int32_t member_id, std::int32_t value, bool keep_dir, const Interface::node_ptr& arrival,
                           const stratum::int_point_t* near, const Interface::node_ptr& cockpit,
                           const stratum::int_point_t* point, std::uint8_t flag, std::int32_t mode);
  // Makes a valet from its row at the cell, clears its passing conditions
  // and enters it last in the turn order and in the unit map; null when no
  // valet is made. The join number of `extra` is set here.
  std::shared_ptr<unit::unit_t> enter_valet(const info::unitinf_t& row, stratum::int_point_t cell, std::int32_t dir,
                                            valet_extra_t extra);
  // The unit-table row of a party member (its member id is the row id).
  const info::unitinf_t* member_row(std::int32_t member_id) const;
  // The member id the unit stands for (its row id), 0 for none.
  static std::int32_t member_id_of(const unit::unit_t& unit);
  std::int32_t active_player_id();

  // --- unit and floor-object creation (creation.cpp) ---
  // An enemy or NPC of the row at the point (kind 1 an enemy; level
  // 0x80000000 the floor's). A mutant request on a row with flag byte 73
  // bit 0x02 takes the row's mutant form (each row once per call, so a
  // looping mutant table ends).
  entered_unit_t make_npc_unit(const info::unitinf_t& row, stratum::int_point_t point, std::int32_t dir,
                               std::int32_t kind, std::int32_t level, bool rank, bool mutant, bool quiet,
                               const Interface::node_ptr& chain, std::uint8_t flag, std::int32_t extra);
  struct made_lower_t {
    std::shared_ptr<unit::lower_t> object;
    gameid::UNIT_ID handle = 0;
    // The appearance: the object's actor and its dressing (present_lower,
    // through the second pusher when `look` is nonzero); null without a
    // presentation.
    Interface::node_ptr command;
  };
  // A trap (kinds 3, 4, 5, 12) or plain floor object; item kinds (6..11)
  // are refused.
  made_lower_t add_lower(const info::unitinf_t& row, stratum::int_point_t point, std::int32_t level,
                         std::int32_t hidden, const Interface::node_ptr& chain, std::int32_t look);
  // The next object handle: 0x20000000 | (stratum_token & 0xFFFFFF), the
  // token then advanced.
  gameid::UNIT_ID next_object_handle();

 private:
  void fire_milestone(std::int32_t index, std::uint32_t elapsed, std::int32_t count, bool replay);
};

// The four seed words of a unit made at (x, y): the battle's seed words
// rotated left by (x ^ y), x, y and (x + y), each & 31.
std::array<std::uint32_t, 4> unit_seed(const xorshift128_t& seeds, std::int32_t x, std::int32_t y);

// The gated race pick of one spawning call: the first pick decides (force,
// or fewer counted enemies than round-half-even(configuration 88 x rooms))
// and the answer holds for the rest of the call.
struct gated_pick_t {
  std::optional<bool> answer;
  bool force = false;
  system_t* system = nullptr;
};
std::int32_t gated_race_pick(gated_pick_t& context, system_data_t::race_distributer_t& distributer);

// Rolls the floor's condition word (weather) when a floor is loaded, from
// the floor's field record.
void roll_condition_word(std::uint32_t& word, const floor_entry_t& floor_entry, const floor_terrain_t& terrain);

// An exit object of the floor (a trap whose row marks an exit) with its
// exit code 0x80000001..0x80000007.
struct exit_candidate_t {
  std::shared_ptr<unit::object_t> object;
  std::uint32_t code = 0;
};
// The exit search's answer: the object (null when none), kind 4 for an
// exit found, its code; value and byte come from the request.
struct exit_record_t {
  std::shared_ptr<unit::object_t> object;
  std::int32_t kind = -1;
  std::uint32_t code = 0;
  std::int32_t value = 0;
  std::uint8_t byte = 0;
};
// Over the exits in floor order: 0x80000003, 0x80000005 or 0x80000007 wins
// at once; otherwise the last 0x80000002, else the last 0x80000001.
exit_record_t find_exit_object(const std::vector<exit_candidate_t>& candidates, const exit_record_t& request);

}  // namespace varune::battle
