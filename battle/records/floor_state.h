#pragma once
// Floor-wide conditions of a battle: a flag block (word 0 the combined
// flags, words 1-4 its sources), condition sources with their flag words,
// and the records of the running floor conditions (alert, silence, loss,
// darkness, time stop). Held by the battle scene core as floor_state.
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace varune::info {
struct difficultyinf_t;
}

namespace varune::battle {

// {turns, rate, extra}: the alert and silence conditions (other words:
// turns, spawn factor added, spawn cap added).
struct alert_state_t {
  std::int32_t turns = 0;
  float rate = 0.0f;
  std::int32_t extra = 0;
};

// The stop-the-world condition: turns and the overlay it keeps.
struct stw_state_t {
  std::int32_t turns = 0;
  std::shared_ptr<const void> overlay;
};

struct floor_state_t {
  floor_state_t() = default;
  // Zeroed flags; script integer variable 25 set to 0; the difficulty row's
  // flag bit 0 ors 0x7F into word 1.
  explicit floor_state_t(const info::difficultyinf_t* difficulty);
  // The same on a record made empty (the battle scene core's construction).
  void start(const info::difficultyinf_t* difficulty);
  floor_state_t(const floor_state_t&) = delete;
  floor_state_t& operator=(const floor_state_t&) = delete;

  // combined_flags = words 1-4 or the flag word of every gacnd entry.
  void recompute_flags();
  std::uint32_t combined_flags() const { return flags[0]; }

  // Word 0 combined ("detect"); words 1-4 the source words: 1 the
  // difficulty bits, 2 saved as "general" item 5, 3 as item 10, 4 not saved.
  std::array<std::uint32_t, 5> flags = {0, 0, 0, 0, 0};
  // Condition sources {turns or condition id, flag word} ("detect_sources").
  std::vector<std::pair<std::int32_t, std::uint32_t>> gacnd;
  bool general_flag = false;  // saved as "general" item 9
  std::unique_ptr<alert_state_t> alert;
  std::unique_ptr<alert_state_t> anacoustic;
  std::unique_ptr<std::int32_t> loss;
  std::unique_ptr<float> dkfh;  // darkness
  std::unique_ptr<stw_state_t> stw;  // the world stopped
  // The no-heal level ("sacrifice_mark"); script variable 25 mirrors it.
  std::int32_t condition_level = 0;
  std::int32_t condition_count = 0;
  // Nonzero: only traps of kind 3 spring.
  std::int32_t trap_suppression = 0;
};

// What the weather roll reads of the floor's field record: whether one was
// found, its flag byte (bit 3 copied into the condition word) and the
// chances of weather kinds 1 and 2.
struct floor_terrain_t {
  bool valid = false;
  std::uint8_t flags = 0;
  float chance1 = 0.0f;
  float chance2 = 0.0f;
};

}  // namespace varune::battle
