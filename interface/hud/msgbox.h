#pragma once
// The notice and question boxes of the battle and the camp: list menus in
// self-removing nodes of a scene core. A notice closes on decide or cancel;
// a question reports yes (decide on the yes row, or Y there) or no (cancel,
// decide on the no row, N). The caller gets a weak pointer and learns the
// end through its callback, called once after the box left its list.
#include <cstdint>
#include <functional>
#include <memory>

#include "interface/hud/battle_log.h"
#include "vlib/basic_string.h"
#include "vlib/pre_shared.h"
#include "vlib/suicider.h"

namespace varune::Interface {

inline constexpr std::int32_t kMsgboxDrawOrder = 0x7FFFFF83;

class notice_msgbox_t : public has_menu_t,
                        public suicider::has_on_suicide,
                        public pre_shared::enable_pre_shared_from_this<notice_msgbox_t> {
 public:
  notice_msgbox_t(const std::shared_ptr<notice_msgbox_t>& self, core::core_t& core, const basic_string_t<char>& text,
                  std::function<void()> on_close, float x_offset);
  ~notice_msgbox_t() override;
  void on_suicide(bool by_owner) override;

  core::core_t* core;
  std::shared_ptr<widget::menu::menu_t> menu;
  bool decided = false;
  std::function<void()> on_close;
};

class query_msgbox_t : public has_menu_t,
                       public suicider::has_on_suicide,
                       public pre_shared::enable_pre_shared_from_this<query_msgbox_t> {
 public:
  query_msgbox_t(const std::shared_ptr<query_msgbox_t>& self, core::core_t& core,
                 const basic_string_t<char>& question, const basic_string_t<char>& yes_text,
                 std::function<void(bool)> on_answer, bool default_yes);
  ~query_msgbox_t() override;
  void on_suicide(bool by_owner) override;

  core::core_t* core;
  std::shared_ptr<widget::menu::menu_t> menu;
  bool default_yes;
  bool answer = false;
  std::function<void(bool)> on_answer;
};

// An empty text shows nothing: the pointer is expired at once and on_close
// never runs. x_offset moves the box by x_offset x 640 layout units.
std::weak_ptr<notice_msgbox_t> make_notice_msgbox(core::core_t& core, const basic_string_t<char>& text,
                                                  std::function<void()> on_close, float x_offset = 0.0f);
// An empty yes text shows the game text (0, 1).
std::weak_ptr<query_msgbox_t> make_query_msgbox(core::core_t& core, const basic_string_t<char>& question,
                                                const basic_string_t<char>& yes_text,
                                                std::function<void(bool)> on_answer, bool default_yes);
std::weak_ptr<query_msgbox_t> make_query_msgbox(core::core_t& core, const basic_string_t<char>& question,
                                                std::function<void(bool)> on_answer, bool default_yes);

}  // namespace varune::Interface
