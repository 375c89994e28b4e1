#pragma once
// The game information tables: typed tables over the table files
// "data\bt<Name>.dat", loaded on first use, sorted by key (stable), searched
// by binary search; and the small rules over their rows.
//
// Rows are byte records used in place in the loaded file; the accessors
// read the fields at their offsets (little-endian). Ids are 32-bit with a
// kind in the top byte: 0 units, 1 skills, 0x25 stages, 0x26, 0x29 and 0x2a
// stops, others item-like.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "data/row_layouts.h"
#include "vlib/vxlFLD.h"

namespace varune {

// The fields of a row of N bytes.
template <std::size_t N>
struct row_bytes_t {
  std::uint8_t bytes[N];

  std::int32_t i32(std::size_t at) const { return fld_detail::load_i32(bytes + at); }
  std::uint32_t u32(std::size_t at) const { return fld_detail::load_u32(bytes + at); }
  std::int16_t i16(std::size_t at) const { return fld_detail::load_i16(bytes + at); }
  std::uint16_t u16(std::size_t at) const { return fld_detail::load_u16(bytes + at); }
  std::int8_t i8(std::size_t at) const { return static_cast<std::int8_t>(bytes[at]); }
  std::uint8_t u8(std::size_t at) const { return bytes[at]; }
  float f32(std::size_t at) const { return fld_detail::load_f32(bytes + at); }
  std::uint64_t u64(std::size_t at) const { return fld_detail::load_u64(bytes + at); }

  // The bits of a flag field that are set.
  std::uint8_t bits(info::fields::flag_t f) const { return static_cast<std::uint8_t>(bytes[f.at] & f.bits); }
  // A named field of the row's layout (data/row_layouts.h).
  template <class T>
  T get(info::fields::word_t<T> f) const {
    static_assert(sizeof(T) <= 4);
    if constexpr (sizeof(T) == 1) return static_cast<T>(bytes[f.at]);
    else if constexpr (std::is_same_v<T, float>) return f32(f.at);
    else if constexpr (sizeof(T) == 2) return static_cast<T>(u16(f.at));
    else return static_cast<T>(u32(f.at));
  }
  bool has(info::fields::flag_t f) const { return (bytes[f.at] & f.bits) != 0; }
  void set(info::fields::flag_t f) { bytes[f.at] = static_cast<std::uint8_t>(bytes[f.at] | f.bits); }
  const std::uint8_t* block(info::fields::block_t b) const { return bytes + b.at; }
  // Element i of a block read as an array of T; 0 past the block's end.
  template <class T>
  T element(info::fields::block_t b, std::size_t i) const {
    static_assert(sizeof(T) <= 4);
    if (b.at + b.width > N || (i + 1) * sizeof(T) > b.width) return T{};
    return get(info::fields::word_t<T>{b.at + i * sizeof(T)});
  }
};

// Orders rows by the signed 32-bit key at byte 0.
struct id_less_t {
  template <class T>
  bool operator()(const T& a, const T& b) const {
    return a.i32(0) < b.i32(0);
  }
  template <class T>
  bool operator()(const T& a, std::int32_t key) const {
    return a.i32(0) < key;
  }
  template <class T>
  bool operator()(std::int32_t key, const T& b) const {
    return key < b.i32(0);
  }
};

// Writes each row's 0-based file position into the int32 at Offset.
template <std::size_t Offset>
struct recorde_order_t {
  template <class T>
  void operator()(T* rows, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) fld_detail::store_i32(rows[i].bytes + Offset, static_cast<std::int32_t>(i));
  }
};

// A 64-byte image row.
struct imageinf_t : row_bytes_t<64> {
  std::int32_t id() const { return get(info::fields::image::id); }
  std::int32_t icon() const { return get(info::fields::image::icon); }
};
static_assert(sizeof(imageinf_t) == 64);

// A 124-byte image-font row: the font id, then six 20-byte entries (a
// glyph, or a pair adjustment when the entry starts with -1).
struct charcodeinf_t : row_bytes_t<124> {
  std::int32_t id() const { return i32(0); }
};
static_assert(sizeof(charcodeinf_t) == 124);

namespace info {

// 12 bytes inside table rows: skill id (0 = empty), from, to, factor.
struct skill_entry_t : row_bytes_t<12> {
  std::int32_t skill_id() const { return i32(0); }
  std::int16_t from() const { return i16(4); }
  std::int16_t to() const { return i16(6); }
  float factor() const { return f32(8); }
  void set(std::int32_t skill, std::int16_t from_level, std::int16_t to_level, float f) {
    fld_detail::store_i32(bytes, skill);
    fld_detail::store_i16(bytes + 4, from_level);
    fld_detail::store_i16(bytes + 6, to_level);
    fld_detail::store_f32(bytes + 8, f);
  }
};

struct unitinf_t : row_bytes_t<76> {
  std::int32_t id() const { return get(fields::unit_common::id); }
  std::int32_t second_id() const { return get(fields::unit_common::second_id); }
  // 1 companion rows; 6 to 11 item rows.
  std::int32_t type() const { return get(fields::unit_common::type); }
  // Types 6, 10, 11; in rows of type 7 its low byte holds flag bits 0-4.
  std::int32_t stack_limit() const { return get(fields::item::parameter); }
  std::int32_t stack_init() const { return get(fields::item::stack_init); }
  std::int8_t min_level() const { return get(fields::creature::min_level); }
  std::int32_t grow_id() const { return get(fields::creature::grow_id); }
  std::int32_t move_frames() const { return get(fields::creature::move_frames); }
  float grow_value(int i) const { return f32(fields::creature::grow_values.at + 4 * static_cast<std::size_t>(i)); }
  std::int32_t file_position() const { return get(fields::unit_common::file_position); }

  // 1 to 13, by type, flag bits and second id.
  static int category(const unitinf_t& row);
};

struct growinf_t : row_bytes_t<72> {
  std::int32_t id() const { return i32(0); }
};

// Row n: the experience needed for level n (file order; row 0 is no level).
struct levelinf_t : row_bytes_t<12> {
  std::int32_t experience() const { return get(fields::level_row::experience); }
  double defeat_bonus() const { return std::bit_cast<double>(u64(fields::level_row::defeat_bonus.at)); }
};

// The two class bytes at byte 84 of a skill row.
struct skill_class_t {
  std::uint8_t c0 = 0;
  std::uint8_t c1 = 0;

  // 2 when bit 1 of the second byte is set, else 1 when it is not zero, else 0.
  static int kind3(skill_class_t c);
};

struct skillinf_t : row_bytes_t<88> {
  std::int32_t id() const { return get(fields::skill::id); }
  std::int16_t set_key() const { return get(fields::skill::dp_cost); }
  std::int32_t file_position() const { return get(fields::skill::file_position); }
  std::uint8_t flags() const { return u8(fields::skill::acts_at_once.at); }
  skill_class_t skill_class() const { return {u8(fields::skill::class_a.at), u8(fields::skill::class_e.at)}; }
  // Named fields.
  std::int8_t mp_cost() const { return get(fields::skill::mp_cost); }  // 127 = all
  std::int16_t dp_cost() const { return get(fields::skill::dp_cost); }
  std::int32_t action_id() const { return get(fields::skill::action_id); }      // the range action; 0x22FFFFFF normal attack
  std::int32_t source_kind() const { return get(fields::skill::source_kind); }  // the random-source (area) kind
  std::int32_t effect_kind() const { return get(fields::skill::effect_kind); }
  std::uint8_t targeting() const { return u8(fields::skill::class_a.at); }  // bits 4-5 reach mode, 6 line, 7 basic attack
  bool is_basic_attack() const { return has(fields::skill::basic_attack); }
};

struct masterinf_t : row_bytes_t<128> {
  std::int32_t id() const { return i32(0); }
  const skill_entry_t& entry(int i) const {
    return *reinterpret_cast<const skill_entry_t*>(bytes + 8 + 12 * static_cast<std::size_t>(i));
  }
};

// A group's row of four goods (unit ids, 0 none).
struct shopinf_t : row_bytes_t<20> {
  std::int32_t id() const { return get(fields::goods::group); }
  std::int32_t goods(int i) const { return element<std::int32_t>(fields::goods::ids, static_cast<std::size_t>(i)); }
};
struct exchangeinf_t : row_bytes_t<20> {
  std::int32_t id() const { return get(fields::goods::group); }
  std::int32_t goods(int i) const { return element<std::int32_t>(fields::goods::ids, static_cast<std::size_t>(i)); }
};

struct floorinf_t : row_bytes_t<168> {
  std::int32_t id() const { return get(fields::floor_row::id); }
  std::int32_t level() const { return get(fields::floor_row::level); }
  std::int32_t stage_id() const { return get(fields::floor_row::stage_id); }
  std::uint16_t floor_number() const { return get(fields::floor_row::number); }
  std::uint8_t floor_kind() const { return get(fields::floor_row::kind); }
  // Weight columns 1 to 16.
  float weight(int column) const { return f32(fields::floor_row::weights.at + 4 * static_cast<std::size_t>(column - 1)); }
  void set_weight(int column, float w) {
    fld_detail::store_f32(bytes + fields::floor_row::weights.at + 4 * static_cast<std::size_t>(column - 1), w);
  }
  std::uint8_t cap_flags() const { return get(fields::floor_row::cap_flags); }

  // The load operation: caps one weight column from configuration ids 91
  // to 93 and spreads the excess over the row's other positive weights.
  struct modify_t {
    void operator()(floorinf_t* rows, std::size_t count) const;
  };
};

struct passiveinf_t : row_bytes_t<48> {
  std::int32_t owner_id() const { return get(fields::passive::owner_id); }
  std::int32_t second() const { return get(fields::passive::second); }
  std::int32_t source() const { return get(fields::passive::source); }
  std::int32_t kind() const { return get(fields::passive::kind); }
  std::int32_t target_id() const { return value_a(); }
  std::int32_t value() const { return value_b(); }
  float f32_at32() const { return x(); }
  float f32_at36() const { return y(); }
  // Values A-D and the float columns X, Y, Z.
  std::int32_t value_a() const { return get(fields::passive_values::a); }
  std::int32_t value_b() const { return get(fields::passive_values::b); }
  std::int32_t value_c() const { return get(fields::passive_values::c); }
  std::int32_t value_d() const { return get(fields::passive_values::d); }
  float x() const { return get(fields::passive::x); }
  float y() const { return get(fields::passive::y); }
  float z() const { return get(fields::passive::z); }
  bool cured() const { return has(fields::passive::cured); }  // a cure removes it
};

struct conditioninf_t : row_bytes_t<54> {
  std::int32_t id() const { return get(fields::condition::id); }
  bool negative() const { return has(fields::condition::negative); }
  bool kept_when_transient() const { return has(fields::condition::kept_when_transient); }
  bool copied_to_same() const { return has(fields::condition::copied_to_same); }
  bool copied_to_other() const { return has(fields::condition::copied_to_other); }
  // The conditions it removes (i 0 to 2; 0 none).
  std::int32_t removes(int i) const { return element<std::int32_t>(fields::condition::removes, static_cast<std::size_t>(i)); }
  bool has_variants() const { return get(fields::condition::reflected_a) != 0 || get(fields::condition::reflected_b) != 0; }
  // The int16 at byte 2 * i of the duration table.
  std::int16_t duration_half(std::size_t i) const { return element<std::int16_t>(fields::condition::durations, i); }
};

struct difficultyinf_t : row_bytes_t<196> {
  std::int32_t id() const { return get(fields::difficulty::id); }
};
struct mazeinf_t : row_bytes_t<136> {
  std::int32_t id() const { return i32(0); }
};
struct captureinf_t : row_bytes_t<32> {
  std::int32_t id() const { return i32(0); }
  std::int32_t valet_id() const { return i32(4); }
  std::int32_t attempts() const { return i32(8); }
  float first_rate() const { return f32(12); }
  float last_rate() const { return f32(16); }
  float full_factor() const { return f32(20); }
  float pinch_factor() const { return f32(24); }
  float auto_rate() const { return f32(28); }
};

struct deviltryinf_t : row_bytes_t<28> {
  std::int32_t skill_id() const { return i32(0); }
  std::uint16_t level_needed() const { return u16(6); }
  std::uint16_t order_value() const { return u16(10); }
  std::int32_t rebuild_marker() const { return i32(12); }
  void clear_rebuild_marker() { fld_detail::store_i32(bytes + 12, 0); }
  skill_entry_t& entry() { return *reinterpret_cast<skill_entry_t*>(bytes + 16); }
  const skill_entry_t& entry() const { return *reinterpret_cast<const skill_entry_t*>(bytes + 16); }
};

// One entry of a unit's mutant list (rows of equal ids in file order): the
// unit id, the entry kind (0x31 names the mutant form), the entry's unit.
struct mutantinf_t : row_bytes_t<52> {
  std::int32_t id() const { return i32(0); }
  std::int32_t kind() const { return i32(4); }
  std::int32_t unit_id() const { return i32(8); }
};

struct removerinf_t : row_bytes_t<8> {
  std::int32_t id() const { return i32(0); }
  std::int32_t remover_id() const { return i32(4); }
};

// Ordered as unsigned 64-bit keys (bytes 4-7 the high half).
struct racenoinf_t : row_bytes_t<12> {
  std::uint64_t key() const { return u64(0); }
  std::int32_t unit() const { return get(fields::race_number::unit); }
  std::int32_t code() const { return get(fields::race_number::code); }
  std::int32_t race() const { return get(fields::race_number::race); }
  struct less_t {
    bool operator()(const racenoinf_t& a, const racenoinf_t& b) const { return a.key() < b.key(); }
    bool operator()(const racenoinf_t& a, std::uint64_t k) const { return a.key() < k; }
    bool operator()(std::uint64_t k, const racenoinf_t& b) const { return k < b.key(); }
  };
};

// One row of "btRoom", the floor generator's parameters: seventeen 32-bit
// words.
struct roominf_t : row_bytes_t<68> {
  enum column : int {
    key, block_cols, block_rows, room_min_w, room_min_h, room_max_w, room_max_h, rooms_lo, rooms_hi,
    cell_min_w, cell_min_h, cell_max_w, cell_max_h, area_min_w, area_min_h, open_w, open_h, column_count
  };
  static constexpr const char* column_names[column_count] = {
      "key", "block_cols", "block_rows", "room_min_w", "room_min_h", "room_max_w", "room_max_h", "rooms_lo",
      "rooms_hi", "cell_min_w", "cell_min_h", "cell_max_w", "cell_max_h", "area_min_w", "area_min_h", "open_w",
      "open_h"};

  std::int32_t at(int c) const { return i32(static_cast<std::size_t>(c) * 4); }
  void set(int c, std::int32_t v) { fld_detail::store_i32(bytes + static_cast<std::size_t>(c) * 4, v); }
  std::uint32_t key_value() const { return u32(0); }

  // The built-in row: no key, words 1 to 14 as below, open size 21 x 15.
  static roominf_t builtin();

  // Orders by the unsigned key.
  struct less_t {
    bool operator()(const roominf_t& a, const roominf_t& b) const { return a.key_value() < b.key_value(); }
    bool operator()(const roominf_t& a, std::uint32_t k) const { return a.key_value() < k; }
    bool operator()(std::uint32_t k, const roominf_t& b) const { return k < b.key_value(); }
  };
};
struct expansioninf_t : row_bytes_t<4> {
  std::int32_t value() const { return i32(0); }
};
struct reminiscenceinf_t : row_bytes_t<16> {
  std::int32_t id() const { return get(fields::reminiscence::floor); }
  std::uint32_t mask() const { return get(fields::reminiscence::mask); }
};

// The nine drop tables share one row layout.
struct dropped_row_t : row_bytes_t<36> {
  std::int32_t id() const { return i32(0); }
};
struct droppedinf_nml_dungeon_t : dropped_row_t {};
struct droppedinf_kaeraz1_t : dropped_row_t {};
struct droppedinf_kaeraz2_t : dropped_row_t {};
struct droppedinf_kodoku1_t : dropped_row_t {};
struct droppedinf_veryeasy_t : dropped_row_t {};
struct droppedinf_easy_t : dropped_row_t {};
struct droppedinf_normal_t : dropped_row_t {};
struct droppedinf_hard_t : dropped_row_t {};
struct droppedinf_nightmare_t : dropped_row_t {};

using no_operate = fld_detail::no_operate;

using unit_table_t = fld_t<unitinf_t, id_less_t, recorde_order_t<64>>;
using grow_table_t = fld_t<growinf_t, id_less_t>;
using level_table_t = fld_t<levelinf_t>;
using skill_table_t = fld_t<skillinf_t, id_less_t, recorde_order_t<24>>;
using master_table_t = fld_t<masterinf_t, id_less_t>;
using shop_table_t = fld_t<shopinf_t, id_less_t>;
using exchange_table_t = fld_t<exchangeinf_t, id_less_t>;
using floor_table_t = fld_t<floorinf_t, id_less_t, floorinf_t::modify_t>;
using passive_table_t = fld_t<passiveinf_t, id_less_t>;
using condition_table_t = fld_t<conditioninf_t, id_less_t>;
using difficulty_table_t = fld_t<difficultyinf_t, id_less_t>;
using maze_table_t = fld_t<mazeinf_t, id_less_t>;
using capture_table_t = fld_t<captureinf_t, id_less_t>;
using deviltry_table_t = fld_t<deviltryinf_t, id_less_t>;
using mutant_table_t = fld_t<mutantinf_t, id_less_t>;
using remover_table_t = fld_t<removerinf_t, id_less_t>;
using raceno_table_t = fld_t<racenoinf_t, racenoinf_t::less_t>;
using expansion_table_t = fld_t<expansioninf_t>;
using reminiscence_table_t = fld_t<reminiscenceinf_t, id_less_t>;
template <class Row>
using dropped_table_t = fld_t<Row, id_less_t>;
using image_table_t = fld_t<imageinf_t, id_less_t>;
using chcode_table_t = fld_t<charcodeinf_t, id_less_t>;
using room_table_t = fld_t<roominf_t, roominf_t::less_t>;

// The program-wide tables ("btUnit", "btGrow", ...).
unit_table_t& unit_table();
grow_table_t& grow_table();
level_table_t& level_table();
skill_table_t& skill_table();
master_table_t& master_table();
shop_table_t& shop_table();
exchange_table_t& exchange_table();
floor_table_t& floor_table();
passive_table_t& passive_table();
condition_table_t& condition_table();
difficulty_table_t& difficulty_table();
maze_table_t& maze_table();
capture_table_t& capture_table();
deviltry_table_t& deviltry_table();
mutant_table_t& mutant_table();
remover_table_t& remover_table();
raceno_table_t& raceno_table();
expansion_table_t& expansion_table();
reminiscence_table_t& reminiscence_table();
dropped_table_t<droppedinf_nml_dungeon_t>& dropped_table();
dropped_table_t<droppedinf_kaeraz1_t>& dropped_kaeraz1_table();
dropped_table_t<droppedinf_kaeraz2_t>& dropped_kaeraz2_table();
dropped_table_t<droppedinf_kodoku1_t>& dropped_kodoku1_table();
dropped_table_t<droppedinf_veryeasy_t>& dropped_veryeasy_table();
dropped_table_t<droppedinf_easy_t>& dropped_easy_table();
dropped_table_t<droppedinf_normal_t>& dropped_normal_table();
dropped_table_t<droppedinf_hard_t>& dropped_hard_table();
dropped_table_t<droppedinf_nightmare_t>& dropped_nightmare_table();
image_table_t& image_table();
chcode_table_t& chcode_table();
room_table_t& room_table();

// Unloads every table of the game data but btRaceNo, in the order of the
// game-data reset; each is read again on its next use.
void unload_info_tables();

// A 32-bit flag word of a caller's record: bit 0 chooses a requirement (set)
// or an exclusion list (clear); bits 1-5 select class tests.
struct flag_set_t {
  static bool matches(std::uint32_t set, skill_class_t c);
};

// An effect of an action: int32 kind at byte 28, three int32 values at 32,
// 36 and 40.
struct effect_entry_t : row_bytes_t<44> {
  std::int32_t kind() const { return i32(28); }
  std::int32_t value(int i) const { return i32(32 + 4 * static_cast<std::size_t>(i)); }
  static bool is_negative(const effect_entry_t& entry);
};

// Display names of ids for diagnostics. Each text stays valid until eight
// more hexadecimal names were made (or, for a text of the text table, until
// the table is reset).
// "0x%08x" in the next of eight rotating buffers.
const char* id_hex_name(std::int32_t id);
// The group-1 text of the id (stop kinds 0x26, 0x29, 0x2a without their
// kind byte), else the hexadecimal form.
const char* id_display_name(std::int32_t id);
// The name of an equipment state.
const char* equip_state_name(std::int32_t state);

}  // namespace info
}  // namespace varune
