#pragma once
// The battle state record: the snapshot of a running battle floor kept
// under "battle" in a saved game. The writer fills an open object; the
// reader takes the parsed object into a freshly constructed core (the
// floor, the objects and the presentation are the restore's, restore.h).
#include <cstdint>
#include <set>
#include <vector>

namespace varune {
class packed_value_t;
class value_writer_base_t;
}  // namespace varune

namespace varune::battle {

class system_t;

// Writes every key of the record into `writer` (an open object); true.
bool write_battle_state(system_t& system, value_writer_base_t& writer);
// Reads "turn", "general", the floor conditions, "hi", "result", "lyki",
// "lyriki", "seeds" and the engines. Missing keys and values of the wrong
// kind leave the constructed state or take the stated defaults.
void read_battle_state(system_t& system, const packed_value_t& record);

// The "marker" bytes: an encoded array of object ids, and back (ids that
// are not integers are skipped; bytes that hold no array give none).
std::vector<std::uint8_t> encode_marker_ids(const std::set<std::int32_t>& ids);
std::set<std::int32_t> decode_marker_ids(const std::uint8_t* begin, const std::uint8_t* end);

// Makes the battle the save record's battle port: a battle runs while the
// battle process holds a core, and its state goes under "battle".
void install_battle_record_port();

}  // namespace varune::battle
