#pragma once
// The cockpit: the container of the battle's head-up display, made by the
// presentation core with the battle and kept for the whole battle. It keeps
// only pointers to the drawers, so that the timeline's HUD operations can
// reach them; it neither draws nor advances itself.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "vlib/basic_string.h"

namespace varune::core {
class core_t;
}

namespace varune::Interface {

class implement_t;
class radar_t;
class pc_drawer_t;
class mp_drawer_t;
class tp_drawer_t;
class dp_drawer_t;
class vl_drawer_t;
class valet_relocater_t;
class floor_drawer_t;
class caption_drawer_t;
class scope_overlay_t;
class alert_overlay_t;
class anacoustic_overlay_t;
class loss_overlay_t;
class dark_overlay_t;
class miasma_overlay_t;
class log_text_pool_t;
class log_history_t;
class dynamic_log_t;
class stable_log_t;
class manual_t;
struct log_entry_t;
struct valet_order_t;  // battle/ports/facade.h

// Set to 1 by every cockpit made (never cleared); menus made afterwards
// read it.
std::uint8_t& battle_hud_menu_flag();

// The darkness light as models see it.
struct dark_light_t {
  bool lit = false;
  std::int32_t slot = -1;
  std::uint32_t base_ambient = 0;
  friend bool operator==(const dark_light_t&, const dark_light_t&) = default;
};

class cockpit_t : public std::enable_shared_from_this<cockpit_t> {
 public:
  explicit cockpit_t(implement_t& owner);
  cockpit_t(const cockpit_t&) = delete;
  cockpit_t& operator=(const cockpit_t&) = delete;

  // {lit, light slot, base ambient}; {false, -1, 0} while no darkness holds
  // a light.
  dark_light_t dark_light_state() const;

  implement_t* owner;
  core::core_t* core;
  // The battle log.
  std::shared_ptr<log_text_pool_t> text_pool;
  std::shared_ptr<log_history_t> history;
  bool history_changed = false;
  std::weak_ptr<dynamic_log_t> live_log;
  // Gauges and drawers.
  std::shared_ptr<radar_t> radar;
  std::shared_ptr<pc_drawer_t> pc;
  std::shared_ptr<mp_drawer_t> mp;
  std::shared_ptr<tp_drawer_t> tp;
  std::weak_ptr<dp_drawer_t> dp;
  std::map<int, std::weak_ptr<vl_drawer_t>> valets;
  std::map<int, std::weak_ptr<vl_drawer_t>> links;
  std::weak_ptr<valet_relocater_t> relocater;
  std::int32_t dp_value = 0;
  std::shared_ptr<floor_drawer_t> floor;
  std::shared_ptr<caption_drawer_t> captions[2];
  // Overlays.
  std::weak_ptr<scope_overlay_t> scope;
  std::weak_ptr<alert_overlay_t> alert;
  std::weak_ptr<anacoustic_overlay_t> anacoustic;
  std::weak_ptr<loss_overlay_t> loss;
  std::weak_ptr<dark_overlay_t> dark;
  std::unique_ptr<std::unordered_map<int, float>> darkness_requests;
  std::weak_ptr<miasma_overlay_t> miasma;

  // --- the HUD's gauges and captions (interface/hud/) ---
  // What setup reads of the battle system's current and maximum records.
  struct current_t {
    double hp = 0.0;
    std::int32_t mp = 0;
    std::int32_t tp = 0;
  };
  struct maximum_t {
    double hp = 0.0;
    std::int32_t mp = 0;
    std::int32_t tp = 0;
  };
  // Makes (replacing) the player, MP, TP and floor drawers and the two
  // caption strips; the old drawers leave the scene's lists.
  void setup(int face, int level, const current_t* cur, const maximum_t* max, int floor_no);
  // The live, registered valet gauge under a valet id or a link key.
  vl_drawer_t* find_valet(int id);
  vl_drawer_t* find_linked_valet(int key);
  void update_valet(int id, int level, bool immediate, double hp, double max_hp);
  // *id 0 unlinks `key` and gives its valet id back in *id.
  void link_valet(int key, const valet_order_t* order, int* id, bool immediate);
  void remove_valet(int key, bool immediate);
  // One relocation pass at the next advance (several requests, one pass).
  void request_relocate(bool immediate);
  // Runs a pending pass now.
  void flush_relocation();
  // A caption on strip 0 or 1 while `watch` lives (empty texts count as none).
  void show_caption(const string_t& text, const string_t& sub_text, std::weak_ptr<const void> watch,
                    int strip);

  // --- the battle log, its review list and the manual (interface/hud/) ---
  // Logs one line (trimmed; an empty one only while a keeper lives).
  void show_log(std::uint64_t stamp, const string_t& text, const std::weak_ptr<void>& keeper);
  // The history sorted by stamp (stable: equal stamps in arrival order).
  const std::vector<log_entry_t>& log_history();
  // Empty when the history is empty.
  std::weak_ptr<stable_log_t> open_log_history(int cursor, std::function<void()> on_close);
  std::weak_ptr<manual_t> open_manual(std::function<void()> on_end);

  // --- the screen overlays (interface/hud/overlays.cpp) ---
  // The scope of a size class while `watcher` lives.
  void show_scope(int size_class, std::weak_ptr<const void> watcher, bool instant);
  void set_loss(bool on, bool immediate);
  // The live loss overlay's alpha, 1.0 without one.
  double hud_alpha() const;
  void set_miasma(int level, bool immediate);
  // Records (darkness > 0) or withdraws one request and shows the strongest.
  void set_darkness(int key, float darkness);
  // --- the alert and silence pictures (interface/hud/alerts.cpp) ---
  void show_alert(bool on, core::core_t& scene);
  void show_anacoustic(bool on, core::core_t& scene);
  // --- the radar (interface/hud/radar.cpp) ---
  // Makes the radar on first use and sets its mode (0 means 2).
  void make_radar(int mode);
  void reset_pings(int kind);
  // --- pop-ups (interface/hud/popups.cpp) ---
  // The picture of a unit-information row over a cell; nothing without a row.
  void pop_item(int id, int cell_x, int cell_y, int kind);
  void pop_exclamation(int cell_x, int cell_y);
};

}  // namespace varune::Interface
