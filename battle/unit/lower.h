#pragma once
// Floor objects ("lowers"): traps, items and other markers that lie on one
// cell and never act, and the floor-object index of the battle, a vector
// sorted by cell number that answers what lies on a cell or in a rectangle.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "battle/unit/object.h"
#include "data/item_slot.h"

namespace varune::battle::unit {

// The cell of a floor object and read-only views of it, set once.
class has_lt_t {
 public:
  has_lt_t(std::int32_t x, std::int32_t z) : cell_x(x), cell_z(z), x(&cell_x), z(&cell_z) {}
  has_lt_t(const has_lt_t&) = delete;
  has_lt_t& operator=(const has_lt_t&) = delete;

  std::int32_t cell_x;
  std::int32_t cell_z;
  const std::int32_t* x;
  const std::int32_t* z;
};

class lower_t : public object_t, public has_lt_t {
 public:
  explicit lower_t(const object_init_t& init);

  // object_t keys, then "x" and "z".
  void save(value_writer_base_t& writer) const override;
  // The cell block: its first two values are the cell (x0, y0); x1 and y1
  // are the cell plus one.
  const area_t* area() const override;
  bool is_present() const override { return true; }

  // Moves the object; the index must be told (lower_index_t::bump_version).
  void move_to(std::int32_t x, std::int32_t z);

  // The object's state; 4: removed (the step sweeps it off the index).
  std::int32_t state = 0;

 private:
  area_t cell_area_;
};

inline constexpr std::int32_t kTrapNoCount = 2147483647;

class ltrap_t : public lower_t {
 public:
  // ext: low byte of the first seed word; rem: the second seed word; no:
  // the dir word.
  explicit ltrap_t(const object_init_t& init);

  // Plus "no" (when nonzero), "ext" (when set), "rem" (when counted).
  void save(value_writer_base_t& writer) const override;
  // The name, and "name(rem)" while the trap counts down.
  basic_string_t<char> display_name() const override;

  bool ext = false;
  std::int32_t rem = kTrapNoCount;  // kTrapNoCount: not counted
  std::int32_t no = 0;
};

class litem_t : public lower_t {
 public:
  // The item: id from dir, info row from item_info, flag word from the
  // second seed word, then count and level word (npc_tail 0, 1), and the two
  // append words (npc_tail 2, 3) only when flag bit 0 is set.
  explicit litem_t(const object_init_t& init);

  // Plus "item" (the item's saved value) when the item id is nonzero.
  void save(value_writer_base_t& writer) const override;
  basic_string_t<char> name() const override;
  basic_string_t<char> display_name() const override;
  basic_string_t<char> debug_name() const override;

  data::item_t item;
};

// The words of a construction record that an item fills, in record order
// (id, info, flags, then four words with flag bit 0, else two).
void put_item_words(object_init_t& init, const data::item_t& item);

// A trap's construction record from its saved map: a fresh id from the
// running serial, the cell from "x" and "z", dir from "no" (0 unless an
// int), the first seed word's low byte from "ext" (false unless a boolean),
// the second seed word from "rem" (kTrapNoCount unless an int).
object_init_t ltrap_init_from_save(system_t* system, std::int32_t& serial, const info::unitinf_t* row,
                                   const packed_value_t& map);
// A plain floor object's record: the id, the row and the cell only.
object_init_t lower_init_from_save(system_t* system, std::int32_t& serial, const info::unitinf_t* row,
                                   const packed_value_t& map);
// An item's record: the plain record, and the item of an "item" array (all
// words 0 when the key is missing or not an array).
object_init_t litem_init_from_save(system_t* system, std::int32_t& serial, const info::unitinf_t* row,
                                   const packed_value_t& map);

// "unit" or "race" of a saved object into `out` when the key holds an int.
void read_saved_unit(const packed_value_t& map, std::int32_t& out);
void read_saved_race(const packed_value_t& map, std::int32_t& out);

// The floor-object index. Cell numbers are the floor grid's (x + z *
// width on the floor, -1 off it; stratum::to_grid_no).
class lower_index_t {
 public:
  struct entry_t {
    std::uint32_t cell = 0xFFFFFFFFu;  // valid only after refresh()
    std::shared_ptr<lower_t> object;
  };
  using iterator = std::vector<entry_t>::const_iterator;
  struct range_t {
    iterator first;
    iterator last;
    bool empty() const { return first == last; }
    iterator begin() const { return first; }
    iterator end() const { return last; }
  };
  using predicate_t = std::function<bool(const lower_t&)>;

  lower_index_t() = default;
  lower_index_t(const lower_index_t&) = delete;
  lower_index_t& operator=(const lower_index_t&) = delete;

  // Appends the object (null: false) and bumps the version.
  bool add(std::shared_ptr<lower_t> object);
  // version + 1, skipping 0.
  lower_index_t& bump_version();
  // Recomputes the cells and sorts (unsigned, -1 last) when the version
  // moved since the last refresh.
  void refresh();
  // The entries of one cell number.
  range_t cell_range(std::uint32_t cell);
  range_t cell_range(std::int32_t cell) { return cell_range(static_cast<std::uint32_t>(cell)); }
  bool any_in_rect(const area_t& rect);
  bool any_in_rect(const area_t& rect, const predicate_t& predicate);
  bool any_at_cell(std::int32_t cell, const predicate_t& predicate);
  void collect_in_rect(const area_t& rect, std::vector<std::shared_ptr<lower_t>>& out);
  void collect_at_cells(const std::vector<std::int32_t>& cells, std::vector<std::shared_ptr<lower_t>>& out);

  // Erases every entry of the object, keeping the order of the rest; the
  // number erased. The version stays.
  std::uint32_t remove_object(gameid::UNIT_ID id);
  // A floor object in the rectangle (one that the predicate accepts).
  bool occupied(const area_t& rect);
  bool occupied_if(const area_t& rect, const predicate_t& predicate);
  // Calls the visitor on the distinct objects of the rectangle or of the
  // cells until it answers true. One cell: its objects in index order;
  // more: in ascending object id.
  void visit_in_rect(const area_t& rect, const predicate_t& visitor);
  void visit_at_cells(const std::vector<std::int32_t>& cells, const predicate_t& visitor);
  // The objects of one cell in index order (repeats kept).
  std::vector<std::shared_ptr<lower_t>> objects_at_cell(std::int32_t cell);
  // The distinct objects of a rectangle (one cell: as objects_at_cell) or
  // of a list of cells, in ascending object id.
  std::vector<std::shared_ptr<lower_t>> objects_in_rect(const area_t& rect);
  std::vector<std::shared_ptr<lower_t>> objects_at_cells(const std::vector<std::int32_t>& cells);
  // objects_in_rect without the objects the predicate refuses.
  std::vector<std::shared_ptr<lower_t>> objects_in_rect_if(const area_t& rect, const predicate_t& predicate);

  static std::int32_t cell_of(std::int32_t x, std::int32_t z);
  bool empty() const { return entries.empty(); }
  std::size_t size() const { return entries.size(); }
  void clear() { entries.clear(); }
  // How many times refresh() sorted (tests and benches count it).
  std::uint64_t sort_count() const { return sorts_; }

  std::vector<entry_t> entries;
  std::int32_t seen_version = 0;
  std::int32_t version = 0;  // the battle's lower_version

 private:
  template <typename Visit>
  bool walk_rect(const area_t& rect, Visit&& visit);

  std::uint64_t sorts_ = 0;
};

}  // namespace varune::battle::unit
