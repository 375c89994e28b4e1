#include "camp/camp_port.h"

#include "camp/facilities.h"
#include "camp/menu_node.h"
#include "camp/system.h"
#include "camp/viewers.h"

namespace varune::camp {

bool camp_port_t::camp_open() { return camp_process().body != nullptr; }

void camp_port_t::player_switched(std::int32_t member_id) {
  if (system_t* scene = running_camp()) scene->notify_switch_player(member_id);
}

bool camp_port_t::open_facility(const battle::facility_request_t& request) {
  std::shared_ptr<facilitator_t> facility = make_script_facility(request.kind, request.ids);
  return facility && start_camp(std::move(facility));
}

battle::shortcut_facility_t camp_port_t::make_shortcut_facility(std::shared_ptr<io_t> io, std::int32_t kind,
                                                               std::int32_t position) {
  battle::shortcut_facility_t made;
  std::shared_ptr<system_t> scene = open_camp_in_dungeon(std::move(io), kind, position);
  // A scene whose facility opened no menu ends at its next frame.
  if (scene && live_camp_nodes() > 0) made.node = scene;
  return made;
}

namespace {

// io slot 21: a caption of one line on the strip of the running camp,
// replacing every caption before it when `clear` is set.
class camp_caption_port_t : public caption_port_t {
 public:
  bool show(const basic_string_t<char>& text, std::shared_ptr<void> holder, bool clear) override {
    std::shared_ptr<captions_t> strip = captions();
    return strip && strip->push_text(text, std::move(holder), clear);
  }
};

}  // namespace

void install_camp_port() {
  static camp_caption_port_t caption_port;
  set_caption_port(&caption_port);
  battle::install_camp(std::make_shared<camp_port_t>());
  set_dungeon_facility_maker(&make_dungeon_facility);
}

}  // namespace varune::camp
