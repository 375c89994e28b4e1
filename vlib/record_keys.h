#pragma once
// The keys of the saved packed records, one program-wide string per key and
// set, made once on first use: the readers and writers of the records use
// these objects instead of literals. Equal texts in different sets are
// separate strings (with equal hashes).
#include <cstddef>
#include <span>

#include "vlib/basic_string.h"

namespace varune::record_keys {

// The saved game record.
enum class game : std::size_t {
  battle, inf, ivalue, fvalue, svalue, pc, exist, svalet, lvalet, cvalet,
  hvalet, kvalet, pvalet, dvalet, avalet, valet, vyriki, ryriki, oyriki, skill,
  items, strage, delivery, notimport, build, result, rvalue, rflags, key_kb, status,
  dungeon, dung2, shortcut, pwords, kill, bexp, rdrp, rem,
  count_
};

// The unit controller records of the battle.
enum class controller : std::size_t { pc, ai, general, t_pt, t_ent, move_seed, count_ };

// The battle floor record.
enum class floor : std::size_t {
  seeds, stratum, marker, type, x, z, dir, name, rank, units,
  lowers, ver, turn, general, gacnd, radar, result, rlocate, ritem, rtrap,
  racqs, racq, rbomb, renemy, alert, anacoustic, loss, dkfh, stw, hi,
  reloc, lyki, lyriki, poison_rain,
  count_
};

// The battle unit record.
enum class unit : std::size_t {
  unit, race, type, x, z, dir, seeds, m_base, no, ext, item, npc, rem, general, valet, hug2,
  count_
};

// Each set in its order.
std::span<const string_t> game_keys();
std::span<const string_t> controller_keys();
std::span<const string_t> floor_keys();
std::span<const string_t> unit_keys();

inline const string_t& key(game k) { return game_keys()[static_cast<std::size_t>(k)]; }
inline const string_t& key(controller k) { return controller_keys()[static_cast<std::size_t>(k)]; }
inline const string_t& key(floor k) { return floor_keys()[static_cast<std::size_t>(k)]; }
inline const string_t& key(unit k) { return unit_keys()[static_cast<std::size_t>(k)]; }

}  // namespace varune::record_keys
