#pragma once
// Object ids of the battle: the top byte tells the family (0x20 battle
// objects, 0x22 actions, 0x24 conditions, 0x25 difficulty records).
#include <cstdint>

namespace varune::gameid {

// A battle object: 0x20000000 | (serial & 0xFFFFFF); 0 = none.
using UNIT_ID = std::int32_t;

inline constexpr UNIT_ID unit_id_of_serial(std::int32_t serial) {
  return static_cast<UNIT_ID>(0x20000000u | (static_cast<std::uint32_t>(serial) & 0xFFFFFFu));
}

}  // namespace varune::gameid

namespace varune {

// A condition id: top byte 0x24, a small number below.
using condition_id = std::int32_t;

}  // namespace varune

namespace varune::gameid {

// An enemy race (a row of the race table).
using RACE_ID = std::int32_t;

}  // namespace varune::gameid
