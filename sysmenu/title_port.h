#pragma once
// The scripts' and the camp's way to the save and load screens: a title
// port that opens them and hands everything else (title, gallery, staff
// roll) to the port it wraps.
#include "script/bind/ports.h"

namespace varune::sysmenu {

class title_port_t final : public bind::TitlePort {
 public:
  explicit title_port_t(bind::TitlePort* rest) : rest_(rest) {}
  // Source 1 (the scripts) opens a screen of its own; others (the camp) a
  // screen of the system-menu group.
  bool open_save_menu(std::int32_t source, bool flag) override;
  bool open_load_menu(std::int32_t source) override;

  void set_me_flag(std::string_view name, std::int32_t value) override { rest_->set_me_flag(name, value); }
  void create_title_process() override { rest_->create_title_process(); }
  void release_title_process() override { rest_->release_title_process(); }
  bool has_title_process() override { return rest_->has_title_process(); }
  void activate_title_process() override { rest_->activate_title_process(); }
  bool add_title_item(std::string_view name, std::string_view file) override {
    return rest_->add_title_item(name, file);
  }
  void drop_title_items(std::int32_t count) override { rest_->drop_title_items(count); }
  void end_title_items() override { rest_->end_title_items(); }
  std::int32_t title_item_count() override { return rest_->title_item_count(); }
  bool load_title_balloons() override { return rest_->load_title_balloons(); }
  void draw_title() override { rest_->draw_title(); }
  void open_gallery_popup(const std::vector<popup_entry_t>& entries) override { rest_->open_gallery_popup(entries); }
  void drop_gallery_popup() override { rest_->drop_gallery_popup(); }
  // The staff roll is the menu layer's own.
  void create_staff_screen(bool dark, bool skippable) override;
  bool begin_staff_roll(std::string_view file) override;

 private:
  bind::TitlePort* rest_;
};

// The ports with the title port wrapping theirs (made once).
bind::ScriptPorts with_title_port(bind::ScriptPorts ports);

}  // namespace varune::sysmenu
