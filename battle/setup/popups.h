#pragma once
// Kotodama and youkon pop-ups over the player, with their battle log lines.
// They only build presentation commands.
#include <cstdint>

#include "battle/ports/facade.h"

namespace varune::battle {

class system_t;

// The kotodama pop-up of `id` over `area`; with the log (and an id) a wait
// of 0.25 s and the line "obtained" (text 206 with the kotodama's name).
void do_BTL_PopupKotodama(system_t& system, std::uint32_t id, bool with_log, const Interface::grid_rect_t& area);
// The youkon pop-up of `amount`; with the log (and a positive amount) a
// wait of 0.25 s and text 207 (one) or 208 with the amount.
void do_BTL_PopupYoukon(system_t& system, std::int32_t amount, bool with_log, const Interface::grid_rect_t& area);

// The summon skills the valets have just unlocked: the program-wide valet
// counter moves, the skill set is looked up again, and every skill of the
// new set that the old one lacked gets a log line (text 235 with the
// skill's name in pink). Nothing is logged when the set did not grow.
void do_BTL_AddedSummons(system_t& system);

// The script functions: with a battle and its player, over the player's
// area (the kotodama id packed from a and b; nothing for b == 0; the
// youkon only for an amount of at least 1).
void popup_kotodama_for_script(std::int32_t a, std::int32_t b, bool with_log);
void popup_youkon_for_script(std::int32_t amount, bool with_log);
void added_summons_for_script();
// BTL_PreLoad: with a battle and a unit row of that id, the row's picture
// is made ready on the presentation.
void preload_unit_for_script(std::int32_t unit_id);

}  // namespace varune::battle
