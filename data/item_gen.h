#pragma once
// Item generation: the append shuffle engine kept in script variable 23.
// The slot rules themselves are members of item_t (data/item_slot.h).
#include <cstdint>

#include "data/item_slot.h"
#include "vlib/rng.h"

namespace varune::data {

// The script variable that carries the append shuffle state.
constexpr std::uint32_t append_shuffle_variable = 23;

struct append_shuffle_t {
  // The state in variable 23; when it is 0 (or the list is too short) a
  // fresh program-wide seed stepped once.
  static xorshift32_t load();
  static void store(const xorshift32_t &engine);
  // A uniform index in [0, n) (n >= 1) by rejection over 31-bit draws.
  static std::uint32_t uniform_index(xorshift32_t &engine, std::uint32_t n);
};

// The random context of a floor, held by the running battle and handed in
// by the callers: one engine per kind of roll.
struct item_roll_context_t {
  xorshift64_t append;
  xorshift64_t special;
  xorshift64_t lock;
  xorshift64_t identify;
};

// The row flag of kinds that start hidden when first met.
constexpr std::uint32_t item_starts_hidden = 0x80000000u;
// The row flag of equipment that always gets an append.
constexpr std::uint32_t item_guaranteed_append = 0x200;
// Floors of this stage roll no lock.
constexpr std::int32_t unlocked_stage_id = 0x25000001;

// Records the kind as revealed and seen in the dungeon record's known items
// (state 2, seen 1); false for id 0 and for a kind already so recorded
// (nothing changes then).
bool mark_item_seen(std::int32_t id);

struct item_generation_t {
  // lock: 0 leaves the locked bit, -1 clears it, anything else sets it.
  // reveal: 0 by what is known of the kind, 1 unidentified, 2 and more
  // identified. A null context means no battle runs: the slot becomes
  // identified. Answers whether the kind had been met before.
  static bool settle_identity(item_t &slot, item_roll_context_t *context, std::int32_t lock, std::int32_t reveal);
  // Appends, special append, lock and plus value for a floor, then
  // settle_identity. The context's append engine advances one step.
  static void roll_equipment(item_t &slot, const info::floorinf_t *floor, item_roll_context_t &context,
                             std::int32_t difficulty, std::int32_t lock, std::int32_t reveal);
  // roll_equipment without its settle_identity.
  static void roll_attributes(item_t &slot, const info::floorinf_t *floor, item_roll_context_t &context,
                              std::int32_t difficulty);
  // A reward: always identified and never locked.
  static void init_reward(item_t &slot, const info::floorinf_t *floor, item_roll_context_t &context,
                          std::int32_t difficulty, std::int32_t count);
  // The process-wide streak record of the identification chance.
  static streak_chance_t &identify_streak();
};

}  // namespace varune::data
