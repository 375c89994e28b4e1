/*
 * Turns four tables of key texts into string_t arrays, one each for game, controller, floor and
 * unit records. Each accessor builds its array on the first call and afterwards returns a span
 * over the same storage, so callers may keep the span but do not own the strings.
 */
#include "vlib/record_keys.h"

#include <array>

namespace varune::record_keys {

namespace detail_record_keys {

template <std::size_t N>
struct key_set_t {
  std::array<string_t, N> keys;
  explicit key_set_t(const std::array<const char*, N>& texts) {
    // Positions carry over unchanged, so a text inserted mid-table shifts the index of those after
    // it: "general" is at 2 in kController only while "pc" and "ai" precede it.
    for (std::size_t i = 0; i < N; ++i) keys[i].assign(texts[i]);
  }
};

// The length comes from the enum's count_. A surplus text fails to compile, but a missing one
// leaves a null pointer at the end, so enum and table must change together.
constexpr std::array<const char*, static_cast<std::size_t>(game::count_)> kGame = {
    "battle", "inf", "ivalue", "fvalue", "svalue", "pc", "exist", "svalet", "lvalet", "cvalet",
    "hvalet", "kvalet", "pvalet", "dvalet", "avalet", "valet", "vyriki", "ryriki", "oyriki", "skill",
    "items", "strage", "delivery", "notimport", "build", "result", "rvalue", "rflags", "key_kb", "status",
    "dungeon", "dung2", "shortcut", "pwords", "kill", "bexp", "rdrp", "rem"};

constexpr std::array<const char*, static_cast<std::size_t>(controller::count_)> kController = {
    "pc", "ai", "general", "t_pt", "t_ent", "move_seed"};

constexpr std::array<const char*, static_cast<std::size_t>(floor::count_)> kFloor = {
    "seeds", "stratum", "marker", "type", "x", "z", "dir", "name", "rank", "units",
    "lowers", "ver", "turn", "general", "gacnd", "radar", "result", "rlocate", "ritem", "rtrap",
    "racqs", "racq", "rbomb", "renemy", "alert", "anacoustic", "loss", "dkfh", "stw", "hi",
    "reloc", "lyki", "lyriki", "poison_rain"};

// Tables are independent: "general" and "seeds" also stand in kFloor, at other positions, so an
// index is valid only for its own table.
constexpr std::array<const char*, static_cast<std::size_t>(unit::count_)> kUnit = {
    "unit", "race", "type", "x", "z", "dir", "seeds", "m_base", "no", "ext",
    "item", "npc", "rem", "general", "valet", "hug2"};

}  // namespace detail_record_keys

std::span<const string_t> game_keys() {
  static const detail_record_keys::key_set_t set(detail_record_keys::kGame);
  return set.keys;
}

std::span<const string_t> controller_keys() {
  static const detail_record_keys::key_set_t set(detail_record_keys::kController);
  return set.keys;
}

std::span<const string_t> floor_keys() {
  static const detail_record_keys::key_set_t set(detail_record_keys::kFloor);
  return set.keys;
}

std::span<const string_t> unit_keys() {
  static const detail_record_keys::key_set_t set(detail_record_keys::kUnit);
  return set.keys;
}

}  // namespace varune::record_keys
