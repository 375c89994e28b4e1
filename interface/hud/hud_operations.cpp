// The facade operations of the HUD's boxes, log history and manual.
#include <ostream>

#include "interface/core/cockpit.h"
#include "interface/core/implement.h"
#include "interface/hud/battle_log.h"
#include "interface/hud/click_wait.h"
#include "interface/hud/msgbox.h"

namespace varune::Interface {

std::weak_ptr<const void> implement_t::make_notice_msgbox(const basic_string_t<char>& text) {
  return Interface::make_notice_msgbox(*scene_core, text, nullptr, 0.0f);
}

std::weak_ptr<const void> implement_t::make_query_msgbox(const basic_string_t<char>& question,
                                                         const basic_string_t<char>& answer_text,
                                                         std::function<void(bool)> answer, bool default_choice) {
  return Interface::make_query_msgbox(*scene_core, question, answer_text, std::move(answer), default_choice);
}

void implement_t::dump_log(std::ostream& out) { write_log(out, cockpit->log_history()); }

std::weak_ptr<const void> implement_t::open_log_history(std::int32_t cursor, std::function<void()> on_close) {
  return cockpit->open_log_history(cursor, std::move(on_close));
}

std::weak_ptr<const void> implement_t::open_manual(std::function<void()> on_end) {
  return cockpit->open_manual(std::move(on_end));
}

}  // namespace varune::Interface
