/*
 * Lists a companion's skills or ranks as coloured text lines in a balloon, and shows its figure
 * after a short delay. A text block is built first, then moved into a heap object that the
 * balloon's callback draws from and deletes when the balloon goes. Live blocks share one list, so
 * that of several stacked balloons just the last created is drawn. The figure is separate: the
 * caller holds a token that sits in the scene's advance list, counts down there and then makes the
 * sprite once.
 */
#include "camp/companion_info.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "camp/command_menu.h"
#include "camp/companion_skills.h"
#include "camp/item_texts.h"
#include "camp/system.h"
#include "data/config_rules.h"
#include "data/game_record.h"
#include "data/valets.h"
#include "interface/actors/sprite_puppet.h"
#include "platform/file_path.h"
#include "platform/input.h"
#include "platform/shell_settings.h"
#include "render/font.h"
#include "render/user_icon.h"
#include "vlib/format_restricted.h"
#include "vlib/inputter_state.h"
#include "widget/font_maker.h"
#include "widget/legacy/balloon.h"

namespace varune::camp {

namespace {

constexpr std::uint32_t kInfoHeaderColour = 0xFF3F7F3Fu;
constexpr std::uint32_t kInfoBlack = 0xFF000000u, kInfoGrey = 0xFFA0A0A0u, kInfoBlue = 0xFF3F7FFFu, kInfoRed = 0xFFFF3F3Fu;
constexpr std::uint32_t kInfoGreyTag = 0xA0A0A0u, kInfoBlueTag = 0x3F7FFFu;
// A skill entry whose from() has this value is a rank entry: its to() is then read as the rank.
constexpr std::int16_t kInfoRankEntry = 0x7FFF;
constexpr std::int32_t kInfoTopRank = 255;  // saved values beyond it are not walked
constexpr std::int32_t kInfoSkillsTitle = 59, kInfoCategoryFormat = 150, kInfoCategoryNames = 284;
constexpr std::uint32_t kInfoBalloonFlags = 0x4010000u;
constexpr float kInfoFigureX = 1184, kInfoFigureY = 684;
constexpr std::int32_t kInfoFigureOrder = 0x7FFF8011;

// A scale of zero or less counts as 1, so text sizes and positions do not collapse to nothing.
double display_scale() { return ScreenScale > 0 ? ScreenScale : 1.0; }

info_block_t new_block() {
  info_block_t b;
  const double s = display_scale();
  b.font_size = static_cast<std::int32_t>(20 * s);
  b.line_height = b.font_size * 120 / 100;
  b.width = b.font_size * 12;
  b.margin = static_cast<std::int32_t>((s - 1) / 0.875 * 8);
  return b;
}

// The text id packs the category and the rank into its two low bytes: category 2, rank 5 gives
// 0x2C010205. A rank above 255 would carry into the category byte, which the cap kInfoTopRank
// prevents.
std::string rank_skill_name(std::int32_t category, std::int32_t rank) {
  const std::int32_t id = 0x2C000000 + ((category | 0x100) << 8) + rank;
  return game_text_item(1, id, 1).str();
}

// A block drawn inside its balloon; the balloon owns it.
struct drawn_block_t {
  info_block_t block;
  std::shared_ptr<D3DFont> font;
  bool shown = false;
};

// The live blocks, oldest first. Menus one above another each hold the
// balloon of their row; only the newest is drawn, so they do not pile up.
std::vector<const drawn_block_t*>& live_blocks() {
  // The pointers do not own their blocks; they stay valid because a block leaves the list before
  // it is deleted.
  static std::vector<const drawn_block_t*> blocks;
  return blocks;
}

int balloon_callback(CBalloon* balloon, int code, void* data, void* user) {
  auto* drawn = static_cast<drawn_block_t*>(user);
  switch (code) {
    case CBalloon::kCreated:
      drawn->shown = true;
      live_blocks().push_back(drawn);
      break;
    case CBalloon::kBeforeDraw:
      // A result of 1 holds the drawing back. With A and then B live, A answers 1 and B 0; once B
      // is destroyed A is last again and comes back by itself.
      return live_blocks().empty() || live_blocks().back() == drawn ? 0 : 1;
    case CBalloon::kAfterDraw: {
      if (!drawn->font || !data) break;
      const POINT origin = *static_cast<const POINT*>(data);
      const double s = display_scale();
      const int inset = static_cast<int>(4 * s);
      int y = origin.y - static_cast<int>(2 * s);
      for (const info_line_t& line : drawn->block.lines) {
        // Set anew for each line, since the lines differ in colour and a cell's text may bring
        // colour tags of its own.
        drawn->font->default_color = line.colour;
        drawn->font->current_color = line.colour;
        drawn->font->pending_color = 0;
        for (const info_cell_t& cell : line.cells) {
          drawn->font->Draw(origin.x + inset + static_cast<int>(cell.x), y, cell.text.c_str());
        }
        y += line.height;
      }
      (void)balloon;
      break;
    }
    case CBalloon::kDestroyed:
      // The order matters: the block leaves the list first, so back() cannot point at freed
      // memory. A block that was never registered is simply not found.
      std::erase(live_blocks(), drawn);
      delete drawn;
      break;
    default:
      break;
  }
  return 0;
}

// Layout points are in unscaled units and become device pixels here: at scale 1.5 with the drawing
// area starting at x 100, layout x 192 lands on 388. A block without lines gives no balloon.
std::shared_ptr<CBalloon> make_balloon(info_block_t block, float layout_x, float layout_y) {
  if (block.lines.empty()) return nullptr;
  const double s = display_scale();
  const int x = static_cast<int>(layout_x * s) + DrawingRectangle.left;
  const int y = static_cast<int>(layout_y * s) + DrawingRectangle.top;
  const int width = block.width + 2 * block.margin;
  const int height = block.height() + 2 * block.margin;
  // The outer size must be measured before this move, as the moved-from block no longer has the
  // lines that height() adds up.
  auto* drawn = new drawn_block_t{std::move(block), nullptr, false};
  drawn->font = menu2::MakeSharedFont(drawn->block.font_size, 1, false, 0, std::nanf(""));
  // The icon strip is a picture of the data folders, found as the menus find it.
  const char* icons = GetFilePath(CurrentDataPathTable, 18, "battle\\bt_icons16");
  if (drawn->font && icons) drawn->font->user_icon = MakeUserIcon(icons, 16);
  CBalloon* balloon = CBalloon::CreateSized(x, y, width, height, balloon_callback, drawn, kInfoBalloonFlags);
  // Without a balloon there is no owner for the block, so it is freed here.
  if (!balloon) {
    delete drawn;
    return nullptr;
  }
  return std::shared_ptr<CBalloon>(balloon, CBalloonDeleter());
}

// ---------------------------------------------------------------------------
// The figure.

class figure_holder_t : public advancer::node_t {
 public:
  // The scene is held weakly, so a menu that keeps the token does not keep the scene alive with
  // it.
  figure_holder_t(system_t& scene, std::int32_t id, double countdown)
      : advancer::node_t(0), scene(scene.weak_from_this()), id(id), countdown(countdown) {}
  void advance(const inputter::state_t& step) override;

  std::weak_ptr<core::core_t> scene;
  std::int32_t id;
  std::shared_ptr<void> figure;
  bool made = false;
  double countdown;
};

// An empty maker stands for the default, the puppet loader in make_figure.
figure_maker_t& maker_slot() {
  static figure_maker_t maker;
  return maker;
}

std::shared_ptr<void> make_figure(system_t& scene, const figure_request_t& r) {
  if (const figure_maker_t& maker = maker_slot()) return maker(scene, r);
  return Interface::load_puppet(scene, r.id, D3DXVECTOR2{r.x, r.y}, r.scale,
                                static_cast<draw::priority_id>(r.draw_order), 1.0);
}

// Time counts only while the step is running. With 0.1 left and frames of 0.03, the fourth frame
// brings the countdown below zero and makes the figure.
void figure_holder_t::advance(const inputter::state_t& step) {
  if (step.running) countdown -= step.frame_time;
  if (countdown > 0 || made) return;
  // Set before the attempt, so a missing scene or a failed load is not tried again on every later
  // frame.
  made = true;
  const std::shared_ptr<core::core_t> core = scene.lock();
  auto* camp = dynamic_cast<system_t*>(core.get());
  if (!camp) return;
  const double s = display_scale();
  // At scale 1.5 with the drawing area at (100, 0) the figure stands at (1876, 1026) with scale
  // 0.6.
  const figure_request_t request{id, static_cast<float>(kInfoFigureX * s + DrawingRectangle.left),
                                 static_cast<float>(kInfoFigureY * s + DrawingRectangle.top), static_cast<float>(0.4 * s),
                                 kInfoFigureOrder};
  figure = make_figure(*camp, request);
}

}  // namespace

// ---------------------------------------------------------------------------
// The text block.

void info_block_t::add_header(const std::string& text) {
  info_line_t line;
  line.colour = kInfoHeaderColour;
  // A quarter larger than the body text, 25 for a font of 20, while the line advance stays the
  // same as for body lines.
  line.size = font_size * 5 / 4;
  line.height = line_height;
  line.header = true;
  line.cells.push_back({text, 0});
  lines.push_back(std::move(line));
}

void info_block_t::add_body(const std::string& text, std::uint32_t colour) {
  info_line_t line;
  line.colour = colour;
  line.size = font_size;
  line.height = line_height;
  line.cells.push_back({text, 0});
  lines.push_back(std::move(line));
}

// Added up line by line, because valet_rank_block makes some lines taller to part the categories.
std::int32_t info_block_t::height() const {
  std::int32_t h = 0;
  for (const info_line_t& line : lines) h += line.height;
  return h;
}

std::optional<info_block_t> valet_skill_block(std::int32_t valet_id, std::int32_t extra_ranks) {
  const data::valet_record_t* record = data::dvalet_find_const(valet_id);
  if (!record) return std::nullopt;
  info_block_t block = new_block();
  block.add_header(game_text(0, kInfoSkillsTitle).str());
  const std::int32_t rank = data::valet_youriki_rank(record->id) + extra_ranks;
  // Without extra ranks the tag is empty, so nothing is marked as newly reached.
  const std::string blue = extra_ranks > 0 ? rgb_tag(kInfoBlueTag) : std::string();
  // The top level is passed so that a skill's level requirement holds nothing back and the rank
  // decides what a rank entry shows.
  for (const companion_skill_t& s : companion_skill_list(*record, data::max_level(), rank, blue)) {
    // Keeps the entries for ranks 1 to 9 and drops those gained by level.
    if (!s.entry || s.entry->from() != kInfoRankEntry || s.entry->to() < 1 || s.entry->to() > 9) continue;
    // For a skill out of reach the list carries only a placeholder text, so its real name is
    // looked up again and shown in grey.
    block.add_body(s.available ? s.text : rgb_tag(kInfoGreyTag) + game_text(1, s.entry->skill_id()).str());
  }
  return block;
}

info_block_t valet_rank_block(std::int32_t valet_id, std::int32_t category, const std::int32_t* changes,
                              std::int32_t sign) {
  info_block_t block = new_block();
  const bool one = category >= 1 && category <= 3;
  const std::int32_t first = one ? category : 1, last = one ? category : 3;
  const data::valet_record_t* record = data::dvalet_find_const(valet_id);
  for (std::int32_t c = first; c <= last; ++c) {
    // Widens the last line of the category above, by 8 pixels at font size 20, rather than adding
    // an empty line.
    if (c > first && !block.lines.empty()) block.lines.back().height += 2 * block.font_size / 5;
    const std::string name = game_text(0, kInfoCategoryNames + c).str();
    block.add_header(format_restricted(game_text(0, kInfoCategoryFormat).str(), {name}));
    const std::int32_t now = std::clamp(record ? record->youkon[c] : 0, 0, kInfoTopRank);
    const std::int32_t change = changes ? changes[c] : 0;
    // A loss keeps the present rank as the end, so the lost ranks still get lines: 5 with +2 lists
    // up to 7, 5 with -2 lists up to 5.
    const std::int32_t top = std::clamp(change < 0 ? now : now + change, 0, kInfoTopRank);
    // Taken after the header, so the recolouring below searches only this category's skill lines.
    const std::size_t begin = block.lines.size();
    std::vector<std::int32_t> ranks;
    for (std::int32_t r = 1; r <= top; ++r) {
      const std::string skill = rank_skill_name(c, r);
      // Ranks without a name get no line, so a line's index does not tell its rank.
      if (skill.empty()) continue;
      std::uint32_t colour = kInfoBlack;
      // In the single view, ranks above the previewed total are grey. In the view of all three, 5
      // with +2 turns ranks 6 and 7 blue, and 5 with -2 turns 4 and 5 red.
      if (one) {
        colour = r > now + change ? kInfoGrey : kInfoBlack;
      } else if (r > now) {
        colour = kInfoBlue;
      } else if (r > now + change) {
        colour = kInfoRed;
      }
      block.add_body(skill, colour);
      ranks.push_back(r);
    }
    if (!one || change == 0 || sign == 0) continue;
    // The rank the preview gains (the highest reached) or loses (the lowest
    // not reached).
    if (sign > 0) {
      // The test comes before the decrement, so the unsigned index stops at `begin` and cannot
      // wrap. With 5 and +2 the line of rank 7 turns blue.
      for (std::size_t i = block.lines.size(); i-- > begin;) {
        if (block.lines[i].colour == kInfoBlack) {
          block.lines[i].colour = kInfoBlue;
          break;
        }
      }
    } else {
      // With 5 and -2 ranks 4 and 5 are grey, and the first of them, 4, turns red.
      for (std::size_t i = begin; i < block.lines.size(); ++i) {
        if (block.lines[i].colour == kInfoGrey) {
          block.lines[i].colour = kInfoRed;
          break;
        }
      }
    }
  }
  return block;
}

std::shared_ptr<CBalloon> show_valet_skills(std::int32_t valet_id, std::int32_t extra_ranks) {
  std::optional<info_block_t> block = valet_skill_block(valet_id, extra_ranks);
  if (!block) return nullptr;
  return make_balloon(std::move(*block), 192, 432);
}

std::shared_ptr<CBalloon> show_valet_ranks(std::int32_t valet_id, std::int32_t category, const std::int32_t* changes,
                                           std::int32_t sign) {
  return make_balloon(valet_rank_block(valet_id, category, changes, sign), 192, 360);
}

// Without an input device the delay is 0.1; a repeat interval of 0.05 makes it 0.15.
double figure_delay() {
  const DIApplication* input = DIApplication::Current();
  return (input ? input->repeat_interval : 0.0) + 0.1;
}

figure_maker_t set_figure_maker(figure_maker_t maker) {
  figure_maker_t previous = std::move(maker_slot());
  maker_slot() = std::move(maker);
  return previous;
}

// The same companion in the same scene shares one token among its callers. The list is weak, so a
// figure lives no longer for being remembered here.
std::shared_ptr<void> show_figure(system_t& system, std::int32_t id) {
  static std::vector<std::weak_ptr<figure_holder_t>> holders;
  std::erase_if(holders, [](const std::weak_ptr<figure_holder_t>& h) { return h.expired(); });
  for (const std::weak_ptr<figure_holder_t>& weak : holders) {
    const std::shared_ptr<figure_holder_t> holder = weak.lock();
    if (!holder || holder->id != id || holder->scene.lock().get() != &system) continue;
    // Only a running countdown starts again; a figure already made stays as it is.
    if (holder->countdown > 0) holder->countdown = figure_delay();
    return holder;
  }
  auto holder = std::make_shared<figure_holder_t>(system, id, figure_delay());
  // The second pointer shares the holder's ownership but points at its node base.
  system.advance_list.add(std::shared_ptr<advancer::node_t>(holder, static_cast<advancer::node_t*>(holder.get())));
  holders.push_back(holder);
  return holder;
}

}  // namespace varune::camp
