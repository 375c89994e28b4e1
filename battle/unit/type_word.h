#pragma once
// The unit type word: one saved 32-bit word (key "type"). Its low byte, the
// friend flags, marks the party's units (an enemy has none); its second byte,
// the foe flags, marks enemy classes. Which class a unit belongs to (enemy,
// valet, other NPC, player) is its class, not a byte of this word.
#include <cstdint>

namespace varune::battle::unit {

inline constexpr std::uint32_t friend_player = 0x01;       // the player's unit
inline constexpr std::uint32_t friend_valet = 0x02;        // a valet (a chain member)
inline constexpr std::uint32_t friend_player_form = 0x04;  // the player's form flag
inline constexpr std::uint32_t friend_valet_form = 0x08;   // the valet's form flag
inline constexpr std::uint32_t foe_class1 = 0x100;
inline constexpr std::uint32_t foe_boss = 0x200;           // a boss ("leader")
inline constexpr std::uint32_t foe_class4 = 0x400;         // a mutant's form (a transformation moves it)
inline constexpr std::uint32_t foe_mutant = 0x800;         // made a mutant
// The two mutant kinds; an enemy made as a mutant has both.
inline constexpr std::uint32_t foe_mutant_kinds = foe_class4 | foe_mutant;

struct type_word_t {
  std::uint32_t type = 0;

  constexpr std::uint32_t friend_flags() const { return type & 0xFFu; }
  constexpr std::uint32_t foe_flags() const { return (type >> 8) & 0xFFu; }
  // A party unit has friend flags; an enemy has none.
  constexpr bool is_party() const { return friend_flags() != 0; }
  constexpr bool is_enemy_kind() const { return friend_flags() == 0; }
  constexpr bool is_player() const { return (type & friend_player) != 0; }
  // Any other nonzero low byte marks a valet; friend_valet is the chain bit.
  constexpr bool is_valet() const { return is_party() && !is_player(); }
  constexpr bool has_valet_form() const { return (type & friend_valet_form) != 0; }
  constexpr bool has_player_form() const { return (type & friend_player_form) != 0; }
  constexpr bool is_boss() const { return (type & foe_boss) != 0; }
  constexpr bool is_mutant() const { return (type & foe_mutant_kinds) != 0; }
  constexpr bool has(std::uint32_t flag) const { return (type & flag) != 0; }
};

constexpr std::uint32_t friend_flags(std::uint32_t type) { return type_word_t{type}.friend_flags(); }
constexpr std::uint32_t foe_flags(std::uint32_t type) { return type_word_t{type}.foe_flags(); }
constexpr bool is_boss(std::uint32_t type) { return type_word_t{type}.is_boss(); }

}  // namespace varune::battle::unit
