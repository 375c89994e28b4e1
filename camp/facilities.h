#pragma once
// The facilities a camp is opened for: the camp itself, the shops, the
// refinery, the storage, the delivery box, the barn and the shortcut list.
// A command facility lists the commands of its command menu; the facility
// the script opened writes the script variable "Result" when the camp scene
// releases it.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "camp/facility.h"
#include "data/game_io.h"
#include "data/info_tables.h"
#include "vlib/draw_node.h"

namespace menu2 {
class bokeh_t;
}

namespace varune::camp {

inline constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
inline constexpr std::uint32_t kYellow = 0xFFFFFF00u;
inline constexpr std::uint32_t kGrey = 0xFF808080u;

// The panel beside the menus that shows money, youkon or reminiscences.
enum class money_panel_kind { none, static_money, live_money, live_youkon, static_reminiscence };

// A facility whose first menu is its command menu.
class command_facilitator_t : public facilitator_t {
 public:
  using add_t = std::function<void(std::int32_t id, bool enabled, std::uint32_t colour)>;
  using lower_lists_t = io_t::feet_objects_t;

  // Calls `add` once per command, in display order.
  virtual void list_commands(io_t& io, const add_t& add) = 0;
  // The lists of the lower menu (35), or null when there are none.
  virtual const lower_lists_t* lower_lists() { return nullptr; }
  virtual void reset_lists() {}
  // The command menu as the root node; "se003" when none opened.
  void open(system_t& scene) override;
  // The leader's status panel and the money panel of money_panel().
  std::shared_ptr<status_viewer_t> make_status_viewer(system_t& scene) override;
  std::shared_ptr<money_viewer_t> make_money_viewer(system_t& scene) override;
  // Which money panel the facility has.
  virtual money_panel_kind money_panel() const = 0;
  // The currency the live money panel shows.
  virtual std::int32_t currency() const { return 0; }
};

// The camp: in the dungeon the field camp, outside it the hub over a
// blurred picture of the scene beneath.
class camp_t : public command_facilitator_t, public draw::node_t, public std::enable_shared_from_this<camp_t> {
 public:
  static constexpr std::int32_t kDrawOrder = static_cast<std::int32_t>(0x80000001u);
  // By the script (`script_opened`: both flags) or from a dungeon.
  explicit camp_t(bool script_opened);
  ~camp_t() override;

  void list_commands(io_t& io, const add_t& add) override;
  const lower_lists_t* lower_lists() override;
  void reset_lists() override;
  void open(system_t& scene) override;
  bool describes_commands() override { return false; }
  money_panel_kind money_panel() const override { return money_panel_kind::static_reminiscence; }
  void draw(draw_context_t& context) override;

  std::shared_ptr<menu2::bokeh_t> backdrop;
  bool backdrop_on = false;
  std::int32_t result = 0;  // 0 leave, 1 save, 2 load, 3 the manual
  lower_lists_t lists;
};

// The goods of a shop: the unit rows in display order, the stock limit
// (0: none) and the shop's own copy of the row of id 0x080200FF.
struct goods_t {
  std::vector<const info::unitinf_t*> units;
  std::int32_t limit = 0;
  std::shared_ptr<info::unitinf_t> own;
};
// The unit id whose copy a negative goods id adds.
inline constexpr std::int32_t kOwnGoodsId = 0x080200FF;
// Builds the goods from the script's ids (shop kind 0 reads groups from the
// shop table, 1 and 2 from the exchange table).
goods_t make_goods(std::int32_t shop_kind, const std::vector<std::int32_t>& ids);

// A shop (kind 0) or an exchange shop (kind 2); Result 2 x sold + bought.
class shop_t : public command_facilitator_t {
 public:
  shop_t(std::int32_t shop_kind, const std::vector<std::int32_t>& ids);
  ~shop_t() override;
  void list_commands(io_t& io, const add_t& add) override;
  money_panel_kind money_panel() const override { return money_panel_kind::live_money; }
  std::int32_t currency() const override { return shop_kind; }

  std::int32_t shop_kind;
  bool bought = false;
  bool sold = false;
  goods_t goods;
};

// Result 1 when something was refined, else 0.
class refinery_t : public command_facilitator_t {
 public:
  refinery_t();
  ~refinery_t() override;
  void list_commands(io_t& io, const add_t& add) override;
  money_panel_kind money_panel() const override { return money_panel_kind::live_money; }

  bool refined = false;
};

class storage_t : public command_facilitator_t {
 public:
  storage_t();
  void list_commands(io_t& io, const add_t& add) override;
  money_panel_kind money_panel() const override { return money_panel_kind::static_money; }
};

class delivery_t : public command_facilitator_t {
 public:
  delivery_t();
  void list_commands(io_t& io, const add_t& add) override;
  money_panel_kind money_panel() const override { return money_panel_kind::static_money; }
};

class barn_t : public command_facilitator_t {
 public:
  barn_t();
  void list_commands(io_t& io, const add_t& add) override;
  money_panel_kind money_panel() const override { return money_panel_kind::live_youkon; }
};

// One shortcut list opened by a number key in the dungeon.
class shortcut_t : public facilitator_t {
 public:
  explicit shortcut_t(std::int32_t value) : value(value) {}
  std::shared_ptr<balloon_viewer_t> make_balloon(system_t&) override { return nullptr; }
  void open(system_t& scene) override;

  std::int32_t value;
};

// The facility of a script's request (kinds 1-7; 2 and 6 take the ids),
// or null for another kind.
std::shared_ptr<facilitator_t> make_script_facility(std::int32_t kind, const std::vector<std::int32_t>& ids);
// The facility of a dungeon request: 1 the camp, 10 the shortcut list.
std::shared_ptr<facilitator_t> make_dungeon_facility(std::int32_t kind, std::int32_t value);

// Writes the script variable "Result" while the script host lives.
void write_result(std::int32_t value);

}  // namespace varune::camp
