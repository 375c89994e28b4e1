/*
 * Supports the battle tests with settable unit doubles, a world that makes and finds them, and
 * text dumps for comparing battles. Rows are read from a table file into a buffer that the world
 * owns, and its units carry bare pointers into that buffer, so the world has to outlive their use
 * of the rows. The world's own dump reads the doubles' fields directly, while the battle-wide dump
 * goes through the unit interface and so takes real units as well. Further helpers build table
 * bytes, load texts and swap the driver's sound hooks for recording ones until the recorder goes.
 */
#include "tests/support/battle_world.h"

#include <algorithm>
#include <fstream>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string>

#include "battle/records/btText.h"
#include "battle/unit/controllers.h"
#include "battle/main/main.h"
#include "battle/scene/system.h"
#include "battle/unit/enemy.h"
#include "battle/unit/factory.h"
#include "battle/unit/hug.h"
#include "battle/unit/lower.h"
#include "battle/unit/player.h"
#include "battle/unit/valet.h"
#include "battle/unit/type_word.h"
#include "tools/common/fldpack.h"
#include "vlib/packed_writer.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

battle_rows_t::battle_rows_t() {
  // A file that cannot be opened reads as no bytes. Like the size checks below, that leaves first_
  // null and count_ zero, so the table is empty and find() answers null.
  std::ifstream in(testsupport::source_path("").string() + "data/info/battle_units.dat", std::ios::binary);
  bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // FLD1: "FLD1", header size, row size, row count, then the rows.
  if (bytes_.size() < 16) return;
  const std::uint32_t row_size = varune::fld_detail::load_u32(bytes_.data() + 8);
  const std::uint32_t rows = varune::fld_detail::load_u32(bytes_.data() + 12);
  // The whole file is refused when its row size differs from the struct's, as the rows are viewed
  // in place. Three rows need 16 + 3 * row_size bytes; extra bytes after the last row are
  // accepted. Widening rows first keeps the product from wrapping at 32 bits where size_t is
  // wider.
  if (row_size != sizeof(varune::info::unitinf_t) || bytes_.size() < 16 + std::size_t{rows} * row_size) return;
  // The rows stay inside bytes_, so a pointer from find() is good for as long as that buffer lives
  // and keeps its size.
  first_ = reinterpret_cast<const varune::info::unitinf_t*>(bytes_.data() + 16);
  count_ = rows;
}

// A linear search in file order: with duplicate ids the first row wins.
const varune::info::unitinf_t* battle_rows_t::find(std::int32_t id) const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (first_[i].id() == id) return &first_[i];
  }
  return nullptr;
}

varune::info::level_result_t unit_double_t::set_level(std::int32_t n) {
  varune::info::level_result_t result;
  // kind holds the direction of the change: level 3 to 5 gives 1, 5 to 3 gives -1, and an equal
  // level keeps the result's default kind.
  if (n != level_value) result.kind = n > level_value ? 1 : -1;
  level_value = n;
  if (n > best_level_value) best_level_value = n;
  // A level without an entry keeps the present maximum. Current life is not touched here, so a
  // test that lowers the maximum must set the life itself if it wants it to follow.
  if (const auto it = max_life_at_level.find(n); it != max_life_at_level.end()) max_life_value = it->second;
  return result;
}

// The result tells whether the stored life really changed, while life_writes counts the call
// either way, so a test can tell a write without effect from no write.
bool unit_double_t::set_life_capped(double x, bool cap_flag, double cap) {
  const double before = life_value;
  life_value = varune::battle::unit::capped_life(life_value, x, cap_flag, cap);
  ++life_writes;
  return life_value != before;
}

// Works as set_life_capped does, with the double's own max_life_value as the cap.
bool unit_double_t::set_life(double x, bool cap_flag) {
  const double before = life_value;
  life_value = varune::battle::unit::capped_life(life_value, x, cap_flag, max_life_value);
  ++life_writes;
  return life_value != before;
}

bool unit_double_t::set_form(const varune::info::unitinf_t* row, bool flag_a, std::uint8_t flag_b) {
  const bool changed = unit_t::set_form(row, flag_a, flag_b);
  // The hook runs after the base has taken the new form and before the caller gets its answer, so
  // a maximum life set in the hook is already there when set_form returns. A call the base reports
  // as no change skips the hook.
  if (changed && on_form) on_form(*this);
  return changed;
}

void unit_double_t::place(std::int32_t x, std::int32_t y) {
  // The second corner is the first plus size: a unit of size 2 placed at (3, 4) gets the area {3,
  // 4, 5, 6}.
  has_area_t::area = {x, y, x + size, y + size};
}

std::shared_ptr<unit_double_t> battle_world_t::add_row(const varune::info::unitinf_t* row, std::uint32_t type,
                                                       std::int32_t x, std::int32_t y) {
  // The id -1 is there to find no row, so the unit is constructed without one and both row fields
  // are filled in afterwards. Anything the base constructor derives from a row is therefore not
  // derived from this one.
  auto unit = add(-1, type, x, y);
  unit->initial_row = row;
  unit->current_row = row;
  return unit;
}

std::shared_ptr<unit_double_t> battle_world_t::add(std::int32_t row_id, std::uint32_t type, std::int32_t x,
                                                   std::int32_t y, std::int32_t dir) {
  vb::unit::object_init_t init;
  init.system = system;
  // The counter goes up after use, so ids follow the order of the add calls, and so does the order
  // of the units map.
  init.id = varune::gameid::unit_id_of_serial(serial++);
  init.row = rows.find(row_id);
  init.x = x;
  init.z = y;
  init.dir = dir;
  init.type = type;
  // Seeds depend on the id alone, which makes a rerun with the same add order repeat its random
  // streams. The product wraps at 32 bits: id 0x20000001 gives 0xBE3779B1 here and 0x2139408C in
  // the second seed.
  init.seeds[0] = static_cast<std::uint32_t>(init.id) * 2654435761u;
  init.seeds[1] = static_cast<std::uint32_t>(init.id) ^ 0x0139408Du;
  auto unit = std::make_shared<unit_double_t>(init);
  units[unit->id] = unit;
  return unit;
}

std::shared_ptr<vb::unit::unit_t> add_real_enemy(vb::system_t& system, const varune::info::unitinf_t* row,
                                                 std::uint32_t type, std::int32_t x, std::int32_t y, double life) {
  // A null row and a refusal by the factory both return before the map is written, so a failed
  // call registers no unit. The life is set before the enemy is registered.
  if (!row) return nullptr;
  const vb::unit::object_init_t init = vb::unit::unit_init_from_parameters(system, row, x, y, 4, type, nullptr);
  std::shared_ptr<vb::unit::unit_t> enemy = vb::unit::unit_factory_t{}.make_enemy(init, 1, 0);
  if (!enemy) return nullptr;
  enemy->set_life(life, false);
  system.units[enemy->id] = enemy;
  return enemy;
}

std::string fld_table(std::size_t row_size, const std::vector<std::string>& rows) {
  std::string text = "format FLD1\nrow_size " + std::to_string(row_size) + "\n";
  for (const std::string& row : rows) text += "row " + row + "\n";
  // The description goes to the encoder as text, one "row" line for each entry, so an entry must
  // not contain a line break. The result is binary and may hold zero bytes: use the string's size,
  // not a terminator.
  std::vector<std::uint8_t> bytes;
  std::string message;
  if (!fldpack::Encode(text, &bytes, &message)) throw std::runtime_error("fld_table: " + message);
  return std::string(bytes.begin(), bytes.end());
}

std::string passive_row(std::int32_t owner, std::int32_t kind, std::int32_t a, std::int32_t b, float x, float y,
                        std::uint8_t flags) {
  // "at:" moves to a byte offset and the following values continue from there: owner at 0, kind at
  // 12, a at 16, b at 20, x at 32, y at 36, flags at 44. The values between b and x, and the one
  // after y, are not written. to_string gives floats six decimals, so 0.0000001 becomes zero.
  return "i32:" + std::to_string(owner) + " at:12 i32:" + std::to_string(kind) + " i32:" + std::to_string(a) +
         " i32:" + std::to_string(b) + " at:32 f32:" + std::to_string(x) + " f32:" + std::to_string(y) +
         " at:44 u8:" + std::to_string(flags);
}

std::shared_ptr<unit_double_t> battle_world_t::find(varune::gameid::UNIT_ID id) const {
  auto found = units.find(id);
  return found == units.end() ? nullptr : found->second;
}

std::shared_ptr<unit_double_t> battle_world_t::player() const {
  // The map is in id order, so with several players the one with the lowest id is returned.
  for (const auto& [id, unit] : units) {
    if (unit->type_word().is_player()) return unit;
  }
  return nullptr;
}

std::string battle_world_t::dump() const {
  std::string out;
  char b[160];
  const auto cells = [&](const vb::logic::cell_queue_t& q) {
    std::string s = "[";
    for (std::size_t i = 0; i < q.size(); ++i) s += (i ? "," : "") + std::to_string(q[i]);
    return s + "]";
  };
  // Map order keeps the lines stable between runs. The ids are written raw, so two dumps match
  // only if their units were added under the same serials.
  for (const auto& [id, u] : units) {
    std::snprintf(b, sizeof b, "0x%08x row 0x%x/0x%x area (%d,%d,%d,%d) dir %d seeds 0x%016llx type 0x%x",
                  static_cast<unsigned>(id), u->initial_row ? u->initial_row->id() : 0,
                  u->current_row ? u->current_row->id() : 0, u->area()->x0, u->area()->y0, u->area()->x1,
                  u->area()->y1, u->dir, static_cast<unsigned long long>(u->seeds.x), u->type);
    out += b;
    std::snprintf(b, sizeof b, " life %g/%g general %d", u->life_value, u->max_life_value, u->general);
    out += b;
    out += " conditions [";
    bool first = true;
    for (const auto& [kind, e] : u->condition_map) {
      std::snprintf(b, sizeof b, "%s%d:0x%08x:%g", first ? "" : ",", kind, static_cast<unsigned>(e.id), e.value);
      out += b;
      first = false;
    }
    out += "]";
    // The controllers are tried in this order and the first one present is printed, so a unit with
    // both an ai and a pc controller shows its ai.
    if (u->ai_controller) {
      const vb::logic::ai_t& ai = *u->ai_controller;
      std::snprintf(b, sizeof b, " ai goal %d streams 0x%016llx 0x%016llx 0x%016llx 0x%016llx", ai.goal_cell,
                    static_cast<unsigned long long>(ai.seeds[0].x), static_cast<unsigned long long>(ai.seeds[1].x),
                    static_cast<unsigned long long>(ai.seeds[2].x), static_cast<unsigned long long>(ai.seeds[3].x));
      out += b;
      out += " entrances " + cells(ai.entrances) + " trail " + cells(ai.trail);
    } else if (u->pc_controller) {
      out += " pc trail " + cells(u->pc_controller->trail) + " room " + std::to_string(u->pc_controller->last_room_cell);
    } else if (u->log_controller) {
      out += " log trail " + cells(u->log_controller->trail);
    }
    if (u->hug) {
      std::snprintf(b, sizeof b, " hug 0x%08x->0x%08x dir %d", static_cast<unsigned>(u->hug->holder_id),
                    static_cast<unsigned>(u->hug->held_id), u->hug->direction);
      out += b;
    }
    out += "\n";
  }
  return out;
}

std::vector<std::shared_ptr<unit_double_t>> battle_world_t::add_letters(const std::vector<std::string>& rows) {
  std::vector<std::shared_ptr<unit_double_t>> made;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    for (std::size_t x = 0; x < rows[y].size(); ++x) {
      std::uint32_t type = 0;
      switch (rows[y][x]) {
        case 'P': type = vb::unit::friend_player; break;
        case 'V': type = vb::unit::friend_valet; break;
        case 'E': type = vb::unit::foe_class1; break;
        // This continue belongs to the column loop: the cell is skipped and uses up no serial. The
        // rows "P." and ".E" thus give the player at (0, 0) and an enemy at (1, 1) with
        // consecutive ids.
        default: continue;
      }
      made.push_back(add(0x100, type, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)));
    }
  }
  return made;
}

std::string unit_state_dump(const vb::system_t& system) {
  namespace vu = vb::unit;
  std::map<varune::gameid::UNIT_ID, std::string> ranks;
  // C++17 evaluates the right side of an assignment first, so size() is read before the subscript
  // inserts the id, and the first unit becomes "u0". The other order would start at "u1".
  for (const auto& [id, object] : system.units) ranks[id] = "u" + std::to_string(ranks.size());
  std::vector<std::shared_ptr<vu::lower_t>> lowers;
  for (const auto& entry : system.lowers.entries) lowers.push_back(entry.object);
  // Sorting by id makes the "l" ranks independent of the order in which the entries are stored.
  // The comparison reads through the pointers, so each entry must hold an object.
  std::sort(lowers.begin(), lowers.end(), [](const auto& a, const auto& b) { return a->id < b->id; });
  for (std::size_t i = 0; i < lowers.size(); ++i) ranks[lowers[i]->id] = "l" + std::to_string(i);
  const auto rank = [&](varune::gameid::UNIT_ID id) {
    const auto found = ranks.find(id);
    // An id of zero prints "0", while a nonzero id that is in neither list prints "gone"; a link
    // to a removed unit thus reads the same under different ids.
    return found == ranks.end() ? (id ? "gone" : "0") : found->second;
  };
  const auto cells = [](const vb::logic::cell_queue_t& q) {
    std::string s = "[";
    for (std::size_t i = 0; i < q.size(); ++i) s += (i ? "," : "") + std::to_string(q[i]);
    return s + "]";
  };
  const auto hex = [](std::uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
    return std::string(b);
  };
  const auto item = [&](const varune::data::item_t& i) {
    // The cast to 32 bits keeps a negative id short: -1 prints as ffffffff. The count is decimal,
    // the other three parts are hex.
    return hex(static_cast<std::uint32_t>(i.id)) + "/" + hex(i.flags) + "/" + std::to_string(i.count) + "/" +
           hex(i.level_bits);
  };
  std::string out;
  char b[200];
  for (const auto& [id, object] : system.units) {
    // The battle's map may hold objects that are not units. They take a rank like the others but
    // get a short line.
    const auto* u = dynamic_cast<const vu::unit_t*>(object.get());
    if (!u) {
      out += rank(id) + " object\n";
      continue;
    }
    const char* kind = dynamic_cast<const vu::player_unit_t*>(u)  ? "player"
                       : dynamic_cast<const vu::valet_unit_t*>(u) ? "valet"
                       : dynamic_cast<const vu::enemy_unit_t*>(u) ? "enemy"
                                                                  : "unit";
    const vu::area_t& a = u->has_area_t::area;
    std::snprintf(b, sizeof b, "%s %s row 0x%x/0x%x area (%d,%d,%d,%d) dir %d seeds %llx type 0x%x", rank(id).c_str(),
                  kind, u->initial_row ? u->initial_row->id() : 0, u->current_row ? u->current_row->id() : 0, a.x0,
                  a.y0, a.x1, a.y1, u->dir, static_cast<unsigned long long>(u->seeds.x), u->type);
    out += b;
    std::snprintf(b, sizeof b, " level %d/%d life %g/%g general %d", u->level(), u->best_level(), u->life(),
                  u->max_life(), u->general);
    out += b;
    out += " conditions [";
    // A null map and an empty one both print as "[]".
    if (const vu::condition_map_t* map = u->conditions()) {
      bool first = true;
      for (const auto& [k, e] : *map) {
        std::snprintf(b, sizeof b, "%s%d:0x%08x:%g", first ? "" : ",", k, static_cast<unsigned>(e.id), e.value);
        out += b;
        first = false;
      }
    }
    out += "]";
    if (const auto* e = dynamic_cast<const vu::enemy_unit_t*>(u)) {
      const vu::enemy_state_t& st = e->state();
      out += " items [";
      for (std::size_t i = 0; i < st.carried_items.size(); ++i) out += (i ? "," : "") + item(st.carried_items[i]);
      out += "] stock " + std::to_string(st.stock) + (st.stock_set ? "" : "(unset)") + " form " + hex(static_cast<std::uint32_t>(st.form_id)) +
             " origin " + std::to_string(st.origin_level);
    }
    if (const vb::logic::pc_t* pc = u->pc_controller.get()) {
      std::snprintf(b, sizeof b, " pc moved %d mark %d mode %d stepped %d room %d stay %d/%d sight %d marked %d",
                    pc->moved, pc->mark, pc->player_mode, pc->stepped, pc->last_room_cell, pc->stay_cell,
                    pc->stay_turn, pc->sight, pc->marked_word);
      out += b;
      out += " trail " + cells(pc->trail);
    }
    if (const vb::logic::ai_t* ai = u->ai_controller.get()) {
      std::snprintf(b, sizeof b, " ai moved %d mark %d goal %d stepped %d sight %d stay %d/%d", ai->moved, ai->mark,
                    ai->goal_cell, ai->stepped, ai->sight, ai->stay_cell, ai->stay_turn);
      out += b;
      out += " streams";
      for (const auto& seed : ai->seeds) out += " " + hex(seed.x);
      if (ai->extra_seeds) out += " extra " + hex(ai->extra_seeds->x);
      out += " flags ";
      for (bool f : ai->step_flags) out += f ? '1' : '0';
      std::snprintf(b, sizeof b,
                    " words %d %d %d %d %d theft %d hits %d down %d countdown %d pending %d hidden %d warp %d/%d",
                    ai->saved_word1, ai->choice_word, ai->saved_word2, ai->saved_word3, ai->saved_word4,
                    ai->flee_count, ai->hits_taken, ai->down_level, ai->countdown, ai->pending_word, ai->hidden,
                    ai->warp_turn, ai->warp_cell);
      out += b;
      out += " entrances " + cells(ai->entrances) + " trail " + cells(ai->trail) + " held " + cells(ai->held_cells);
      if (ai->disguise) out += " disguise " + hex(ai->disguise->unit);
    }
    if (u->hug) {
      std::snprintf(b, sizeof b, " dir %d holder (%d,%d) start (%d,%d) held (%d,%d)", u->hug->direction,
                    u->hug->holder_cell[0], u->hug->holder_cell[1], u->hug->holder_start_cell[0],
                    u->hug->holder_start_cell[1], u->hug->held_cell[0], u->hug->held_cell[1]);
      // The link is weak: "(unlinked)" means that the held unit's object is gone or was not
      // linked, even if its id still has a rank. The cells were formatted into b above and are
      // appended last.
      const auto held = u->hug->held.lock();
      out += " hug " + rank(u->hug->holder_id) + "->" + rank(u->hug->held_id) + (held ? "" : "(unlinked)") + b;
    }
    if (const auto link = u->hug_partner.lock()) out += " held by " + rank(link->holder_id);
    out += "\n";
  }
  for (const auto& lower : lowers) {
    std::snprintf(b, sizeof b, "%s row 0x%x at (%d,%d)", rank(lower->id).c_str(),
                  lower->initial_row ? lower->initial_row->id() : 0, lower->cell_x, lower->cell_z);
    out += b;
    if (const auto* trap = dynamic_cast<const vu::ltrap_t*>(lower.get())) {
      out += " trap no " + std::to_string(trap->no) + " ext " + std::to_string(trap->ext) + " rem " +
             std::to_string(trap->rem);
    } else if (const auto* it = dynamic_cast<const vu::litem_t*>(lower.get())) {
      out += " item " + item(it->item);
    }
    out += "\n";
  }
  return out;
}

void load_battle_texts(const std::map<std::int32_t, std::map<std::int32_t, std::string>>& groups) {
  varune::value_writer_t w = varune::value_writer_t::object();
  for (const auto& [group, texts] : groups) {
    auto g = w.member_object(std::to_string(group));
    // g lives for one turn of the loop, so a group's writer is gone before the next group starts
    // and before finish() takes the bytes.
    for (const auto& [id, text] : texts) g.member(std::to_string(id), text);
  }
  const std::vector<std::uint8_t> bytes = w.finish();
  varune::bt_text_load_from(bytes.data(), bytes.size());
}

// Defined here because the header only declares it; the recorder's destructor is in this file too,
// since unique_ptr needs the complete type to delete it.
struct driver_sound_recorder_t::saved_t {
  vb::driver_sounds_t sounds;
};

// The hooks are copied in the initializer, before the body replaces two of them. Those two capture
// this, so the recorder must stay where it was made.
driver_sound_recorder_t::driver_sound_recorder_t() : saved_(std::make_unique<saved_t>(saved_t{vb::driver_sounds()})) {
  vb::driver_sounds().play = [this](const char* name, float volume) {
    char b[64];
    std::snprintf(b, sizeof b, " %g", static_cast<double>(volume));
    played.push_back(std::string(name ? name : "") + b);
  };
  vb::driver_sounds().play_voice_choice = [this](const std::vector<varune::sound::voice_t>& voices) {
    played.push_back("voices " + std::to_string(voices.size()));
  };
}

// The full set of hooks goes back, including changes made to others meanwhile. Nested recorders
// must therefore end in reverse order of their making.
driver_sound_recorder_t::~driver_sound_recorder_t() { vb::driver_sounds() = saved_->sounds; }

}  // namespace testsupport
