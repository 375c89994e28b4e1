#pragma once
// Test doubles around the game-state interface until the battle and the
// camp menus exist: the battle's interface (as its contract says: questions
// look at the player, actions queue the player's turn), the battle's message
// log and notice boxes it writes to, and a stack of camp menus acting on the
// result codes.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/game_io.h"

namespace testsupport {

// The battle's message log and its notice boxes.
struct RecordingBattleLog {
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::int32_t>> notices;
};

// The battle's interface while a battle system exists. The shared bodies
// are those of the camp; the battle-only operations answer as the battle
// does: 6 when the action is queued as the player's turn, -1 without a
// player. The battle's own interface replaces this once it is built.
class FakeBattleIo : public varune::camp::camp_io_t {
 public:
  explicit FakeBattleIo(RecordingBattleLog& log) : log_(log) {}

  bool player = true;
  bool presentation_pending = false;  // details are shown once nothing is pending
  bool menu_blocked = false;          // the battle's menu-block flag
  bool switch_on = true;              // the program-wide on/off switch
  std::int32_t caption = 0;
  std::vector<std::string> queued;  // the actions queued as the player's turn

  bool in_dungeon() override { return true; }
  bool has_player() override { return player; }
  bool details_shown() override { return !presentation_pending; }
  bool menu_allowed() override { return !(menu_blocked && !switch_on); }
  std::int32_t battle_caption_id() override { return caption; }

  result_id throw_item(std::int32_t index, input_t&, std::int32_t mode) override {
    return queue("throw " + std::to_string(index) + " mode " + std::to_string(mode));
  }
  result_id put_down(std::int32_t index, std::uint8_t&) override { return queue("put_down " + std::to_string(index)); }
  result_id equip(std::int32_t index, input_t&) override {
    const result_id r = queue("equip " + std::to_string(index));
    if (r != refused) log_.lines.push_back("equip " + std::to_string(index));
    return r;
  }
  result_id unequip(std::int32_t index) override {
    const result_id r = queue("unequip " + std::to_string(index));
    if (r != refused) log_.lines.push_back("unequip " + std::to_string(index));
    return r;
  }
  std::int32_t notice(const varune::basic_string_t<char>& text, std::int32_t value) override {
    log_.notices.emplace_back(text.str(), value);
    return 0;
  }
  std::int32_t announce(const varune::basic_string_t<char>& text) override {
    log_.lines.push_back(text.str());
    return 0;
  }
  result_id apply_battle_option(std::int32_t first, std::int32_t second) override {
    queued.push_back("option " + std::to_string(first) + " " + std::to_string(second));
    return to_battle;
  }

 private:
  result_id queue(std::string action) {
    if (!player) return refused;
    queued.push_back(std::move(action));
    return to_battle;
  }

  RecordingBattleLog& log_;
};

}  // namespace testsupport
