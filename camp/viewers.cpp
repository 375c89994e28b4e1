/*
 * Builds the camp overlays: a text balloon, a caption strip, money and pool counters, and the
 * status panel. Each viewer hangs its widgets under a root node in the scene's draw list and keeps
 * them in holder lists, which it swaps out to redraw. Temporary content is governed by tokens: the
 * caller keeps a shared_ptr, the viewer keeps a weak_ptr, and dropping the token withdraws the
 * content. The advance methods poll for expired or newer tokens and redraw from the most recent
 * live one. The counters have no frame of their own and send their lines to a caption strip
 * instead.
 */
#include "camp/viewers.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "camp/command_menu.h"
#include "camp/system.h"
#include "data/dungeon_modes.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/item_calls.h"
#include "data/reminiscence.h"
#include "data/info_tables.h"
#include "data/row_layouts.h"
#include "interface/core/helpers.h"
#include "platform/shell_settings.h"
#include "script/story_state.h"
#include "vlib/fmath.h"
#include "vlib/format_restricted.h"
#include "vlib/inputter_state.h"
#include "vlib/string_format.h"
#include "widget/font_text.h"
#include "widget/legacy/balloon_box.h"
#include "widget/line.h"
#include "widget/shapes.h"

namespace varune::camp {

namespace {

float rounded(float v) { return round_half_even(v); }

// The icon code of an image (0 when it is absent).
std::int32_t icon_code(std::int32_t image_id) {
  const imageinf_t* image = info::image_table().find(image_id);
  return image ? image->icon() : 0;
}

// The icons of a held and a missing reminiscence.
constexpr std::int32_t kHeldReminiscenceImage = 0x400;
constexpr std::int32_t kMissingReminiscenceImage = 0x401;

std::string text_of(std::int32_t group, std::int32_t id) { return game_text(group, id).str(); }

// Text markup that switches colour. The width of six is a minimum, so an eight-digit value such as
// 0xff6ab5ff comes out whole as "[ff6ab5ff]", which still fits the 16-byte buffer.
std::string colour_tag(std::uint32_t colour) {
  char tag[16];
  std::snprintf(tag, sizeof tag, "[%06x]", static_cast<unsigned>(colour));
  return tag;
}

// The aliasing constructor gives the list a pointer to the node base that shares the viewer's own
// reference count. Wrapping the raw pointer in a fresh shared_ptr would create a second owner and
// a double delete.
void join_advance(system_t& scene, advancer::node_t* node, const std::shared_ptr<void>& owner) {
  scene.advance_list.add(std::shared_ptr<advancer::node_t>(owner, node));
}

}  // namespace

void place_root(draw::has_children_t& root, float x, float y) {
  root.transform = Interface::make_translation(x, y);
}

// ---------------------------------------------------------------------------

base_viewer_t::base_viewer_t(const std::shared_ptr<base_viewer_t>& self, system_t& owner_in, std::int32_t draw_order)
    : enable_pre_shared_from_this(self), owner(&owner_in) {
  root = std::make_shared<draw::has_children_t>(draw_order, 0.0f);
  holders.push_back(root);
  owner->draw_list.add(std::static_pointer_cast<draw::node_t>(root));
}

base_viewer_t::~base_viewer_t() {
  holders.clear();
  root.reset();
}

// The text goes both under root and into the holder list passed in. That list is what callers
// clear to drop one group of texts, as the status panel does with its header and section, without
// touching the other.
std::shared_ptr<widget::font_text_t> base_viewer_t::make_text(holders_t& into, float x, float y) {
  auto text = std::make_shared<widget::font_text_t>(20, D3DXVECTOR2{x, y}, 0xFFFFFFFFu, 1.0);
  root->add_child(text);
  text->set_align(-1, 1);  // left; callers right-align with (1, 1)
  text->effect = 2;
  text->effect_color = 0xFF000000u;
  into.push_back(text);
  return text;
}

std::shared_ptr<widget::font_text_t> base_viewer_t::make_text_string(holders_t& into, float x, float y,
                                                                     const std::string& text) {
  auto made = make_text(into, x, y);
  made->set_text(text);
  return made;
}

std::shared_ptr<widget::font_text_t> base_viewer_t::make_text_format_id(holders_t& into, float x, float y,
                                                                        std::int32_t id, std::int32_t value) {
  auto made = make_text(into, x, y);
  // The format is game data: only its integer conversions are honoured.
  made->set_text(format_restricted(game_text(0, id).view(), {value}));
  return made;
}

base_status_viewer_t::base_status_viewer_t(const std::shared_ptr<base_viewer_t>& self, system_t& owner, float left,
                                           float top, float right, float bottom)
    : base_viewer_t(self, owner, kStatusDrawOrder), width(right - left) {
  const float height = bottom - top;
  // A rectangle with neither width nor height means no frame and no move of root. The money
  // viewers pass 0, 0, 0, 0 for this, as they draw only through captions.
  if (width <= 0 && height <= 0) return;
  place_root(*root, left, top);
  auto frame = std::make_shared<widget::frame_box_t>(widget::rect_t{0, 0, width, height});
  root->add_child(frame);
  holders.push_back(frame);
}

// ---------------------------------------------------------------------------
// Balloon

std::vector<balloon_piece_t> split_balloon_text(const std::string& text) {
  std::vector<balloon_piece_t> pieces;
  if (text.empty()) return pieces;
  // The pair "\r\n" has to be the first alternative; otherwise it would match as two breaks and
  // add an empty piece between them.
  static const std::regex delimiter("\r\n|[\r\n/]");
  auto it = std::sregex_iterator(text.begin(), text.end(), delimiter);
  if (it == std::sregex_iterator()) {
    pieces.push_back({text, 4});
    return pieces;
  }
  std::size_t start = 0;
  for (; it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const std::size_t at = static_cast<std::size_t>(m.position(0));
    // The advance belongs to the delimiter that ends the piece: a bare "\n" moves 1 line unit,
    // while "/", "\r" and "\r\n" move 4. So "a/b\nc" gives {a, 4}, {b, 1}, {c, 4}. A leading
    // delimiter yields an empty first piece, which still moves the line down.
    pieces.push_back({text.substr(start, at - start), m.str(0) == "\n" ? 1 : 4});
    start = at + static_cast<std::size_t>(m.length(0));
  }
  // Text ending in a delimiter adds no empty last piece, so "a/" gives just {a, 4}.
  if (start < text.size()) pieces.push_back({text.substr(start), 4});
  return pieces;
}

namespace {

// A deferred text line: it stores position and markup settings when a request is filled, and
// creates the widget when the balloon rebuilds. The same part can therefore be built again if its
// request becomes the newest once more.
class text_part_t : public balloon_viewer_t::part_t {
 public:
  text_part_t(double x, std::int32_t line, std::int32_t align, std::string text, bool icons,
              std::shared_ptr<D3DFont_UserIcon> icon)
      : x(x), line(line), align(align), text(std::move(text)), icon_markup(icons), user_icon(std::move(icon)) {}
  void build(draw::has_children_t& root, holders_t& widgets, balloon_viewer_t& viewer) override {
    const float px = rounded(static_cast<float>(x) * 20.0f * 0.5f);
    const float py = rounded(static_cast<float>(line) * 2800.0f / 100.0f * 0.25f + 20.0f - 3.75f);
    auto made = std::make_shared<widget::font_text_t>(20, D3DXVECTOR2{px, py}, colour, 1.0);
    made->set_text(text);
    made->set_align(align, 1);
    // An icon set captured when the text was added wins; without one, the balloon's own set is
    // used at build time.
    made->set_user_icon(user_icon ? user_icon : viewer.user_icon);
    made->format &= ~0x800u;
    if (icon_markup) {
      made->format |= 0x2000000u;
    } else {
      made->format &= ~0x2000000u;
    }
    if (viewer.in_battle) {
      made->effect = 3;
      made->effect_color = 0xFFF0F1DAu;
    }
    root.add_child(made);
    widgets.push_back(made);
  }

  double x;
  std::int32_t line;
  std::int32_t align;
  std::string text;
  std::uint32_t colour = 0xFF000000u;
  bool icon_markup;
  std::shared_ptr<D3DFont_UserIcon> user_icon;
};

// A deferred horizontal rule between two columns. Its y uses the same 7 units per line as the
// text, plus 4 more, so a rule given a text's line number sits just below that text's position.
class under_line_part_t : public balloon_viewer_t::part_t {
 public:
  under_line_part_t(double x1, double x2, std::int32_t line, float width) : x1(x1), x2(x2), line(line), width(width) {}
  void build(draw::has_children_t& root, holders_t& widgets, balloon_viewer_t&) override {
    // The drawing rectangle's offset is divided by the screen scale to bring it into layout units,
    // and the line width is multiplied by it. A scale of zero or less counts as 1 to avoid
    // dividing by zero.
    const double s = ScreenScale > 0 ? ScreenScale : 1.0;
    const double ox = DrawingRectangle.left / s, oy = DrawingRectangle.top / s;
    const float a = static_cast<float>(std::nearbyint(static_cast<float>(x1 * 10) - ox));
    const float b = static_cast<float>(std::nearbyint(static_cast<float>(x2 * 10) - ox));
    const float y = static_cast<float>(std::nearbyint(static_cast<float>(7 * line) + 16.25 - oy + 4.0));
    auto made = std::make_shared<widget::line_segment_t>(D3DXVECTOR2{a, y}, D3DXVECTOR2{b, y}, colour,
                                                          static_cast<float>(width * s), 1.0);
    root.add_child(made);
    widgets.push_back(made);
  }

  double x1, x2;
  std::int32_t line;
  float width;
  std::uint32_t colour = 0xFF4937ECu;
};

// Visibility token of the balloon. Dropping the last copy hides the whole root at once, with no
// fade; the weak pointer makes this a no-op when the viewer has already gone.
struct show_t {
  std::weak_ptr<base_viewer_t> viewer;
  ~show_t() {
    if (auto alive = viewer.lock()) alive->root->alpha = 0.0;
  }
};

}  // namespace

// Token for a see-through level of the balloon box. By the time its destructor runs its own weak
// pointers have expired, so update_sheer discards this entry and falls back to the next live
// level, or to 1.0.
struct balloon_viewer_t::sheer_t {
  std::weak_ptr<base_viewer_t> viewer;
  double alpha;
  ~sheer_t() {
    if (auto alive = viewer.lock()) static_cast<balloon_viewer_t&>(*alive).update_sheer();
  }
};

// Token that keeps the box's backdrop switched on. All live sheer results share one, so the
// backdrop goes off only when the last of them is released.
struct balloon_viewer_t::bokeh_t {
  std::weak_ptr<widget::balloon_box_t> box;
  ~bokeh_t() {
    if (auto alive = box.lock()) alive->set_backdrop(false);
  }
};

balloon_viewer_t::balloon_viewer_t(const std::shared_ptr<base_viewer_t>& self, system_t& owner)
    : base_viewer_t(self, owner, kBalloonDrawOrder) {
  advancer::node_t::priority = 0x7FFFFFFB;
  user_icon = widget::MakeUserIcon(1013);
  in_battle = owner.io && owner.io->in_dungeon();
  place_root(*root, kLeft, kTop);
  root->alpha = 0.0;
  join_advance(owner, this, self);
  const float d = 4.0f / static_cast<float>(ScreenScale > 0 ? ScreenScale : 1.0);
  box = std::make_shared<widget::balloon_box_t>(widget::rect_t{d, d, kWidth - d, kHeight - d});
  root->add_child(box);
}

balloon_viewer_t::~balloon_viewer_t() {
  widgets.clear();
  box.reset();
}

// Asking again while a token is alive returns that same token, so the balloon stays up until every
// caller has let go. A new token starts at alpha 0, and the next running advance step makes the
// root visible.
std::shared_ptr<const void> balloon_viewer_t::show() {
  if (std::shared_ptr<const void> alive = show_token.lock()) return alive;
  auto token = std::make_shared<show_t>();
  token->viewer = weak_from_this();
  root->alpha = 0.0;
  just_shown = true;
  show_token = token;
  return token;
}

// Returns a level token and a backdrop token bundled together, so a caller holds both through one
// pointer. Levels stack: the newest live one sets the target alpha that advance fades the box
// towards.
std::shared_ptr<std::pair<std::shared_ptr<balloon_viewer_t::sheer_t>, std::shared_ptr<balloon_viewer_t::bokeh_t>>>
balloon_viewer_t::sheer(std::uint8_t kind) {
  auto pair = std::make_shared<std::pair<std::shared_ptr<sheer_t>, std::shared_ptr<bokeh_t>>>();
  if (std::shared_ptr<bokeh_t> alive = bokeh.lock()) {
    pair->second = alive;
  } else {
    pair->second = std::make_shared<bokeh_t>();
    pair->second->box = box;
    if (box) box->set_backdrop(true);
    bokeh = pair->second;
  }
  // The level comes from the configuration entry 217 + kind, so kind 2 reads entry 219; 0.5 is the
  // fallback.
  const double alpha = data::config_real(217 + kind, 0.5);
  while (!sheers.empty() && sheers.back().expired()) sheers.pop_back();
  if (!sheers.empty()) {
    pair->first = sheers.back().lock();
    // Only the top of the stack is reused, and only if its alpha is within 0.01 of the wanted one.
    // Any other value gets a new token on top, so releasing it brings the earlier level back.
    if (pair->first && std::fabs(pair->first->alpha - alpha) > 0.01) pair->first.reset();
  }
  if (!pair->first) {
    pair->first = std::make_shared<sheer_t>();
    pair->first->viewer = weak_from_this();
    pair->first->alpha = alpha;
    sheers.push_back(pair->first);
  }
  update_sheer();
  return pair;
}

// Sets only the target; the box alpha itself moves in advance. Expired levels are removed from the
// top, and with none left the box returns to fully opaque.
void balloon_viewer_t::update_sheer() {
  while (!sheers.empty()) {
    if (std::shared_ptr<sheer_t> alive = sheers.back().lock()) {
      target_alpha = alive->alpha;
      return;
    }
    sheers.pop_back();
  }
  target_alpha = 1.0;
}

// Reads the stored parts rather than the widgets, so a request's texts are available before the
// balloon has been rebuilt. Underlines are skipped by the cast.
std::vector<balloon_text_t> request_texts(const balloon_viewer_t& balloon, const std::shared_ptr<const void>& token) {
  std::vector<balloon_text_t> out;
  for (const auto& [key, request] : balloon.requests) {
    // The null test matters: an expired request also locks to null and would otherwise match an
    // empty token.
    if (!token || request.token.lock() != token) continue;
    for (const auto& part : request.parts) {
      if (const auto* t = dynamic_cast<const text_part_t*>(part.get())) out.push_back({t->line, t->x, t->align, t->text});
    }
  }
  return out;
}

// Starts a request and returns a handle with its token and a direct pointer to its entry. The
// pointer is good only while the token lives, since expired requests are erased here and in
// advance. Callers add parts through the handle and then need keep just the token.
balloon_viewer_t::handle_t balloon_viewer_t::open_request() {
  for (auto it = requests.begin(); it != requests.end();) {
    it = it->second.token.expired() ? requests.erase(it) : std::next(it);
  }
  // Revision 0 is reserved for "nothing displayed", so the counter skips it when it wraps round.
  if (++revision_counter == 0) ++revision_counter;
  handle_t handle;
  handle.token = std::make_shared<std::int32_t>(0);
  // The new key is one above the highest still present, which keeps the newest request last in the
  // map; advance relies on that when it shows requests.rbegin().
  const std::int32_t key = requests.empty() ? 0 : requests.rbegin()->first + 1;
  request_t& entry = requests[key];
  entry.token = handle.token;
  entry.revision = revision_counter;
  while (!tokens.empty() && tokens.back().expired()) tokens.pop_back();
  tokens.push_back(handle.token);
  handle.request = &entry;
  return handle;
}

std::int32_t balloon_viewer_t::add_text(const handle_t& handle, std::int32_t line, std::int32_t align,
                                        const std::string& text, bool multi_line, bool icon_markup, double x) {
  if (!handle.request) return line;
  // The icon set is fixed at this moment, so a later change of the user_icons stack does not
  // affect text already added.
  std::shared_ptr<D3DFont_UserIcon> icon = user_icons.empty() ? nullptr : user_icons.back();
  if (!multi_line) {
    handle.request->parts.push_back(std::make_shared<text_part_t>(x, line, align, text, icon_markup, icon));
    return line + 4;
  }
  for (const balloon_piece_t& piece : split_balloon_text(text)) {
    handle.request->parts.push_back(std::make_shared<text_part_t>(x, line, align, piece.text, icon_markup, icon));
    line += piece.advance;
  }
  return line;
}

void balloon_viewer_t::add_underline(const handle_t& handle, std::int32_t line, float width, double x1, double x2) {
  if (handle.request) handle.request->parts.push_back(std::make_shared<under_line_part_t>(x1, x2, line, width));
}

std::shared_ptr<const void> balloon_viewer_t::show_text(const std::string& title, const std::string& body,
                                                        bool title_icons, bool body_icons) {
  handle_t handle = open_request();
  add_text(handle, 1, -1, title, false, title_icons, 0);
  add_text(handle, 5, -1, body, true, body_icons, 0);
  return handle.token;
}

std::shared_ptr<const void> balloon_viewer_t::show_text_id(std::int32_t id) {
  return show_text(text_of(0, id), game_text_item(0, id, 1).str(), false, false);
}

// Each running step handles visibility and fading, then request changes, then any pending rebuild.
// The fade runs only while a show token is alive, but requests are followed even when the balloon
// is hidden.
void balloon_viewer_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  if (!show_token.expired()) {
    // On the first step after show the box jumps straight to its target alpha instead of fading
    // from whatever it had before.
    if (just_shown) {
      just_shown = false;
      root->alpha = 1.0;
      if (box) box->set_alpha(target_alpha);
    } else if (box && box->alpha() != target_alpha) {
      // Alpha changes by 2 per unit of advance_time, so going from 1.0 to 0.5 takes 0.25. The min
      // and max stop it exactly on the target, which the inequality test above needs in order to
      // finish.
      const double d = 2.0 * step.advance_time;
      const double a = box->alpha();
      box->set_alpha(a < target_alpha ? std::min(a + d, target_alpha) : std::max(a - d, target_alpha));
    }
  }
  while (!requests.empty() && requests.rbegin()->second.token.expired()) requests.erase(std::prev(requests.end()));
  // When the newest request expires, the one before it has a different revision and is shown
  // again. Only when none is left does the revision go back to 0, so that the texts are cleared.
  if (requests.empty()) {
    if (displayed_revision != 0) {
      displayed_revision = 0;
      rebuild_countdown = 2;
    }
  } else if (requests.rbegin()->second.revision != displayed_revision) {
    displayed_revision = requests.rbegin()->second.revision;
    rebuild_countdown = 2;
  }
  // A countdown of 2 set in this step drops to 1 now and reaches 0 on the next running step, which
  // does the rebuild. Parts added to the request in between are still included; parts added after
  // the rebuild do not appear, because the revision stays the same.
  if (rebuild_countdown > 0 && --rebuild_countdown == 0) {
    if (requests.empty()) {
      displayed_revision = 0;
      widgets.clear();
    } else {
      // The new widgets are built in full before the swap, and the old ones are released when
      // fresh goes out of scope.
      holders_t fresh;
      for (const auto& part : requests.rbegin()->second.parts) part->build(*root, fresh, *this);
      widgets.swap(fresh);
      ++builds;
    }
  }
}

// ---------------------------------------------------------------------------
// Captions

captions_t::captions_t(system_t& owner) : scene(std::static_pointer_cast<system_t>(owner.shared_from_this())) {
  group = std::make_shared<draw::has_children_t>(kCaptionDrawOrder, 0.0f);
  place_root(*group, 1280, 60);
  owner.draw_list.add(std::static_pointer_cast<draw::node_t>(group));
}

captions_t::~captions_t() {
  texts.clear();
  stack.clear();
  backdrop.reset();
  group.reset();
}

bool captions_t::push_text(const basic_string_t<char>& text, std::shared_ptr<void> handle, bool clear) {
  caption_t caption;
  // Width 1 is enough here: it must not be 0, or rebuild would skip the segment, and right-aligned
  // text is placed by its right edge whatever its width.
  caption[0].push_back({text, 1, 1});
  return push_caption(caption, std::move(handle), clear);
}

// The stack stores the handle weakly, so a caption lasts only while the caller keeps its handle.
// With clear set, older captions are discarded for good; otherwise they return once the new one
// expires.
bool captions_t::push_caption(const caption_t& caption, std::shared_ptr<void> handle, bool clear) {
  if (clear) {
    stack.clear();
  } else {
    while (!stack.empty() && stack.back().handle.expired()) stack.pop_back();
  }
  stack.push_back({caption, handle});
  rebuild();
  return true;
}

// Redraws the top live caption, or removes backdrop and children when the stack is empty. The
// previous texts stay alive in the local list until the function returns.
void captions_t::rebuild() {
  holders_t old;
  old.swap(texts);
  while (!stack.empty() && stack.back().handle.expired()) stack.pop_back();
  if (stack.empty()) {
    backdrop.reset();
    backdrop_lines = 0;
    group->children.clear();
    return;
  }
  const caption_t& caption = stack.back().caption;
  const std::int32_t lines = caption.empty() ? 1 : caption.rbegin()->first + 1;
  // The backdrop depends only on the number of lines, so it is kept while that number stays the
  // same.
  if (lines != backdrop_lines) {
    backdrop_lines = lines;
    // Half the height between the first and last rows, which centres the block on the group's
    // origin. Three lines give one kLineSpacing, so the rows fall at minus one spacing, 0 and plus
    // one spacing.
    const float h = static_cast<float>(lines - 1) * kLineSpacing / 2;
    first_y = -h;
    backdrop = std::make_shared<widget::gradation_box_t>(
        widget::rect_t{-448, rounded(-22.1f - h), 0, rounded(h + 6.8f)}, 3, 0xA0000000u, 0x00000000u, 1.0, 179.2f);
    group->add_child(backdrop);
  }
  float y = first_y;
  for (const auto& [line, segments] : caption) {
    // Segments are laid out from right to left, starting 55 units inside the right edge, each one
    // moving the cursor left by its width. A label of width 50 aligned left and a value of width
    // 100 aligned right put the value's right edge at -55 and the label's left edge at -205.
    float cursor = -55;
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
      const float w = static_cast<float>(it->width);
      // A zero width hides a segment without moving the cursor; the youkon viewer uses this to
      // switch its extra columns off.
      if (it->width == 0) continue;
      const float x = it->align < 0 ? cursor - w : it->align == 0 ? cursor - w / 2 : cursor;
      auto text = std::make_shared<widget::font_text_t>(17, D3DXVECTOR2{x, y}, 0xFFFFFFFFu, 1.0);
      text->set_text(it->text.str());
      text->set_align(it->align, 1);
      text->effect = 2;
      text->effect_color = 0xFF000000u;
      text->set_user_icon(widget::MakeUserIcon(1013));
      text->format |= 0x2000000u;
      group->add_child(text);
      texts.push_back(text);
      cursor -= w;
    }
    y += kLineSpacing;
  }
  ++builds;
}

void captions_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  // Expired entries below a live one stay in the stack, as only the top is ever drawn. A changed
  // size means that the top has gone and another caption, or none, must be shown.
  const std::size_t before = stack.size();
  while (!stack.empty() && stack.back().handle.expired()) stack.pop_back();
  if (stack.size() != before) rebuild();
}

// Returns one strip shared by all callers and tied to the current camp scene. The static pointer
// is weak and the scene takes the ownership, so a strip whose scene has ended is replaced on the
// next call. Returns null when there is no camp scene, so callers must check.
std::shared_ptr<captions_t> captions() {
  static std::weak_ptr<captions_t> strip;
  if (std::shared_ptr<captions_t> alive = strip.lock()) {
    if (!alive->scene.expired()) return alive;
  }
  std::shared_ptr<system_t> scene = current_camp_system().lock();
  if (!scene) return nullptr;
  auto made = std::make_shared<captions_t>(*scene);
  scene->advance_list.add(std::static_pointer_cast<advancer::node_t>(made));
  suicider::container_t::adopt(scene->owned, std::static_pointer_cast<suicider::node_t>(made));
  strip = made;
  return made;
}

// ---------------------------------------------------------------------------
// Money

namespace {

constexpr std::int32_t kReminiscenceKey = 0x8000001;

std::int32_t reminiscence_count() {
  std::int32_t count = 0;
  for (const data::item_t& slot : data::item_store_t::slots(data::game_record().items)) {
    if (slot.id != kReminiscenceKey) continue;
    // A slot with flag bit 0 set counts as one whatever its count field holds.
    count += (slot.flags & 1u) ? 1 : slot.count;
  }
  return count;
}

std::int32_t label_of(std::int32_t kind) { return kind == 0 ? 104 : 107; }

}  // namespace

money_viewer_t::money_viewer_t(const std::shared_ptr<base_viewer_t>& self, system_t& owner, std::int32_t kind)
    : base_status_viewer_t(self, owner, 0, 0, 0, 0), kind(kind) {}

// Reads the live value each time rather than caching it. An unknown kind gives 0.
std::int32_t money_viewer_t::amount() const {
  switch (kind) {
    case 0:
      return data::get_ivalue(3);
    case 1:
      return reminiscence_count();
    case 2:
      return story::variables().script.get_int("TMP_KOTODAMA");
    default:
      return 0;
  }
}

static_money_viewer_t::static_money_viewer_t(const std::shared_ptr<base_viewer_t>& self, system_t& owner)
    : money_viewer_t(self, owner, 0) {
  basic_string_t<char> line;
  printf_string(line, "%s %d", text_of(0, label_of(kind)).c_str(), amount());
  // The handle goes into holders so that it lives exactly as long as this viewer; it is kept only
  // if there is an io to show the caption.
  auto handle = std::make_shared<std::int32_t>(0);
  if (owner.io && owner.io->show_caption(line, handle, true)) holders.push_back(handle);
}

static_reminiscence_viewer_t::static_reminiscence_viewer_t(const std::shared_ptr<base_viewer_t>& self,
                                                           system_t& owner)
    : money_viewer_t(self, owner, 0) {
  basic_string_t<char> line;
  // In a dungeon with reminiscences: the youkon pool, then one icon per
  // reminiscence of the dungeon, lit when it is held.
  const std::int32_t dungeon = owner.io && owner.io->in_dungeon() ? owner.io->battle_caption_id() : 0;
  // The icon line needs a dungeon id, an existing held icon and at least one number for that
  // dungeon. If one of these is missing, the list is empty and the plain line with money and value
  // 4 is used.
  const std::vector<std::int32_t> numbers =
      dungeon != 0 && info::image_table().find(kHeldReminiscenceImage) ? data::reminiscence_numbers(dungeon)
                                                                      : std::vector<std::int32_t>{};
  if (!numbers.empty()) {
    std::string text = text_of(0, 145) + " " + std::to_string(data::get_ivalue(4)) + "  " + text_of(0, 189);
    for (const std::int32_t i : numbers) {
      const bool held = story::variables().script.get_int(data::tuisou_name(static_cast<std::uint32_t>(i))) != 0;
      char icon[16];
      std::snprintf(icon, sizeof icon, "{%02x}",
                    static_cast<unsigned>(icon_code(held ? kHeldReminiscenceImage : kMissingReminiscenceImage)));
      text += icon;
    }
    line = basic_string_t<char>(text);
  } else {
    printf_string(line, "%s %d  %s %d", text_of(0, 104).c_str(), amount(), text_of(0, 145).c_str(),
                  data::get_ivalue(4));
  }
  auto handle = std::make_shared<std::int32_t>(0);
  if (owner.io && owner.io->show_caption(line, handle, true)) holders.push_back(handle);
}

// Prepares three rows, each a left-aligned label and a right-aligned value that update fills in. A
// derived class that still has to widen the rows passes false for show_now and calls show itself
// afterwards.
dynamic_money_viewer_t::dynamic_money_viewer_t(const std::shared_ptr<base_viewer_t>& self, system_t& owner,
                                               std::int32_t kind, bool show_now)
    : money_viewer_t(self, owner, kind) {
  join_advance(owner, this, self);
  for (std::int32_t line = 0; line < 3; ++line) {
    caption[line].push_back({basic_string_t<char>(text_of(0, 104 + line)), 50, -1});
    caption[line].push_back({basic_string_t<char>(), 100, 1});
  }
  if (show_now) show();
}

// Writes the value back to where amount reads it. It does not redraw the caption; that happens at
// the next show.
void dynamic_money_viewer_t::set_amount(std::int32_t value) {
  switch (kind) {
    case 0:
      data::set_ivalue(3, value);
      break;
    case 1: {
      const std::int32_t have = reminiscence_count();
      const std::int32_t want = std::max(0, value);
      // This kind can only be lowered, by removing items: with 5 held and a value of 3, two are
      // removed. Negative values count as 0, and a value at or above the present count changes
      // nothing.
      if (want < have) data::item_calls_t::remove_items_by_key(kReminiscenceKey, have - want);
      break;
    }
    case 2:
      story::variables().script.set_int("TMP_KOTODAMA", value);
      break;
    default:
      break;
  }
}

// Shows a pending change for as long as the caller keeps the token. The amount itself is not
// altered; several previews may be alive, and the newest wins.
std::shared_ptr<const void> dynamic_money_viewer_t::preview(std::int32_t value) {
  while (!queue.empty() && queue.front().expired()) queue.pop_front();
  while (!queue.empty() && queue.back().expired()) queue.pop_back();
  // Numbering starts at 1, so a serial_shown of 0 can stand for "no preview".
  static std::int32_t serials = 0;
  auto token = std::make_shared<money_t>(money_t{++serials, value});
  queue.push_back(token);
  show();
  return token;
}

// Row 0 shows the amount, row 1 the size of the change and row 2 the result. With 500 and a
// preview of -120 they read 500, 120 and 620 minus nothing but the sign, that is 380; the sign
// appears only through the colour of row 1.
void dynamic_money_viewer_t::update() {
  std::shared_ptr<money_t> live;
  while (!queue.empty()) {
    if ((live = queue.back().lock())) break;
    queue.pop_back();
  }
  serial_shown = live ? live->serial : 0;
  caption[0][1].text.assign(std::to_string(amount()));
  if (live) {
    const std::int32_t v = live->value;
    const std::uint32_t c = v > 0 ? 0xff6ab5ffu : v < 0 ? 0xffff796au : 0xffffffffu;
    caption[1][1].text.assign(colour_tag(c) + std::to_string(std::abs(v)));
    caption[2][1].text.assign(colour_tag(0xffffc060u) + std::to_string(amount() + v));
  } else {
    caption[1][1].text = {};
    caption[2][1].text = {};
  }
}

void dynamic_money_viewer_t::show() {
  // The previous entry expires first: the push then replaces it.
  handles.clear();
  update();
  if (std::shared_ptr<captions_t> strip = captions()) {
    auto handle = std::make_shared<std::int32_t>(0);
    strip->push_caption(caption, handle, false);
    handles.push_back(handle);
  }
}

// Redraws when the newest live preview is not the one on screen, or when the last one has just
// expired. With no previews queued it does nothing, so a change of the amount alone is not picked
// up here.
void dynamic_money_viewer_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  bool changed = false;
  while (!queue.empty()) {
    if (std::shared_ptr<money_t> live = queue.back().lock()) {
      changed = live->serial != serial_shown;
      break;
    }
    queue.pop_back();
    if (queue.empty()) changed = true;
  }
  if (changed) show();
}

dynamic_youkon_viewer_t::dynamic_youkon_viewer_t(const std::shared_ptr<base_viewer_t>& self, system_t& owner)
    : dynamic_money_viewer_t(self, owner, 0, false) {
  for (auto& [line, segments] : caption) {
    // Five segments per row: the money label and value from the base class, then a spacer, a
    // second label and a second value. The added ones start at width 0 and so stay hidden.
    segments.resize(5);
    segments[2] = {basic_string_t<char>(), 0, 1};
    segments[3] = {basic_string_t<char>(), 0, -1};
    segments[4] = {basic_string_t<char>(), 0, 1};
  }
  show();
}

// Targets go in at the front, so the newest comes first, unlike the money previews, whose newest
// is at the back. Only a weak reference is stored, so the caller must hold the target for it to
// count.
dynamic_youkon_viewer_t::target_t dynamic_youkon_viewer_t::set_target(target_t target, bool show_now) {
  while (!targets.empty() && targets.front().expired()) targets.pop_front();
  targets.push_front(target);
  if (show_now) show();
  return target;
}

std::shared_ptr<dynamic_youkon_viewer_t::modify_t> dynamic_youkon_viewer_t::modify(std::shared_ptr<modify_t> token) {
  // The target is set without a redraw because show follows once the change is queued too.
  set_target(token->target, false);
  while (!changes.empty() && changes.front().expired()) changes.pop_front();
  changes.push_front(token);
  show();
  return token;
}

std::shared_ptr<dynamic_youkon_viewer_t::modify_t> dynamic_youkon_viewer_t::modify_reminiscence(std::int32_t value) {
  // Here the change token is the sole owner of its target, so releasing it ends both at once and
  // the extra columns disappear.
  return modify(std::make_shared<modify_t>(modify_t{value, std::make_shared<std::int32_t>(kReminiscences)}));
}

void dynamic_youkon_viewer_t::update() {
  std::shared_ptr<std::int32_t> target;
  for (const auto& weak : targets) {
    if ((target = weak.lock())) break;
  }
  // The newest live target decides alone: if its value is 0, the extra columns are hidden even
  // when an older target is still alive.
  if (!target || *target == 0) {
    target_on = change_on = false;
    dynamic_money_viewer_t::update();
    for (auto& [line, segments] : caption) {
      for (std::size_t i = 2; i < segments.size(); ++i) segments[i].width = 0;
    }
    return;
  }
  target_on = true;
  target_shown = target;
  dynamic_money_viewer_t::update();
  const bool reminiscences = *target == kReminiscences;
  const std::string label = reminiscences ? text_of(0, 145) : std::string();
  const std::int32_t label_width = reminiscences ? 50 : 0;
  const std::int32_t base = reminiscences ? data::get_ivalue(4) : 0;
  std::shared_ptr<modify_t> change;
  for (const auto& weak : changes) {
    std::shared_ptr<modify_t> c = weak.lock();
    // Compared by pointer, not by value: a change is shown only with the very target object it was
    // made for.
    if (c && c->target == target) {
      change = c;
      break;
    }
  }
  std::string delta, after;
  if (change) {
    const std::int32_t d = change->value;
    const std::uint32_t c = d > 0 ? 0xff6ab5ffu : d < 0 ? 0xffff796au : 0xffffffffu;
    delta = colour_tag(c) + std::to_string(std::abs(d));
    after = colour_tag(0xffffc060u) + std::to_string(base + d);
    change_on = true;
    change_shown = change;
  } else {
    change_on = false;
  }
  for (auto& [line, segments] : caption) {
    segments[2] = {basic_string_t<char>(), 40, 1};
    segments[3] = {basic_string_t<char>(line == 0 ? label : std::string()), label_width, -1};
    // The second value column mirrors the money rows: with a base of 30 and a change of -5 it
    // shows 30, 5 and 25. Without a change the lower two stay empty.
    const std::string value = line == 0 ? std::to_string(base) : line == 1 ? delta : after;
    segments[4] = {basic_string_t<char>(value), 40, 1};
  }
}

// New targets and changes are normally drawn when they are set, so only their expiry has to be
// polled. The base step runs first; if it already redrew, update has renewed these flags and no
// second redraw follows.
void dynamic_youkon_viewer_t::advance(const inputter::state_t& step) {
  dynamic_money_viewer_t::advance(step);
  if (!step.running) return;
  if ((target_on && target_shown.expired()) || (change_on && change_shown.expired())) show();
}

// ---------------------------------------------------------------------------
// Status

struct status_viewer_t::remarkable_t {
  std::weak_ptr<base_viewer_t> viewer;
  std::int32_t row;
  // Once the token is gone its row no longer counts, so the refresh moves the underline to the
  // next live token's row or removes it.
  ~remarkable_t() {
    if (auto alive = viewer.lock()) static_cast<status_viewer_t&>(*alive).refresh();
  }
};

// Leaves one and a half more rows of 24 when values 15 and 16 are both set: the result is then
// 493, otherwise 457. The same condition in refresh adds the extra line. The constructor reads it
// once for the frame, so the frame's height is fixed from then on.
float status_panel_bottom() {
  const float k = data::get_ivalue(16) != 0 && data::get_ivalue(15) != 0 ? 1.5f : 0.0f;
  return rounded((k + 10.6f) * 24.0f - 2.0f + 205.0f);
}

status_viewer_t::status_viewer_t(const std::shared_ptr<base_viewer_t>& self, system_t& owner)
    : base_status_viewer_t(self, owner, kLeft, kTop, kLeft + kWidth, status_panel_bottom()) {
  join_advance(owner, this, self);
  user_icon = widget::MakeUserIcon(1013);
}

status_viewer_t::~status_viewer_t() {
  section.clear();
  header.clear();
}

void status_viewer_t::on_switch_player(std::int32_t) { refresh(); }

void status_viewer_t::refresh() {
  io_t* io = owner->io;
  if (!io) return;
  const std::int32_t difficulty = story::variables().script.get_int("Difficulty");
  const info::difficultyinf_t* record = data::find_difficultyinf(difficulty);
  const std::uint32_t flags = record ? static_cast<std::uint32_t>(record->get(info::fields::difficulty::flags)) : 0u;
  // The viewer registers for player switches on its first refresh with an io, and the flag keeps
  // later refreshes from adding it again.
  if (first_refresh) {
    first_refresh = false;
    owner->switch_player_listeners.push_back(
        std::shared_ptr<on_switch_player_t>(shared_from_this(), static_cast<on_switch_player_t*>(this)));
  }
  holders_t old;
  old.swap(header);
  const io_t::level_record_t leader = io->level_record();
  const float L = 24;
  float y = 8;
  {
    auto line = make_text(header, 0, y);
    line->set_user_icon(user_icon);
    line->format |= 0x2000000u;
    // The image id is built from the low 20 bits of the character id. A missing image gives icon
    // code 0.
    line->set_text(format_restricted(text_of(0, 278), {static_cast<int>(icon_code(0x21100000 | (leader.character & 0xFFFFF))),
                                                       text_of(1, leader.character)}));
    if (difficulty != 0 && record) {
      const std::string name = text_of(10, record->id());
      if (!name.empty()) make_text_string(header, kWidth, y, name)->set_align(1, 1);
    }
  }
  y += L;
  make_text_string(header, 0, y, text_of(0, 279));
  make_text_string(header, 110, y, std::to_string(leader.level))->set_align(1, 1);
  // With flag 0x08 set, the master level appears only if it is neither 0 nor equal to the level:
  // at level 12, a master level of 12 is hidden and 9 is shown. Without the flag it appears
  // whenever the facility's script is open.
  if (owner->facility && owner->facility->script_opened &&
      (!(flags & 0x08) || (leader.master_level != 0 && leader.master_level != leader.level))) {
    make_text_format_id(header, 110, y, 280, leader.master_level);
  }
  y += L;
  make_text_format_id(header, kWidth, y, 281, (flags & 0x40) ? 0 : leader.to_next)->set_align(1, 1);
  if (data::get_ivalue(16) != 0 && data::get_ivalue(15) != 0) {
    const float ey = rounded(11 * L + 10 + 0.5f * L);
    make_text_string(header, 0, ey, text_of(0, 138));
    const float ex = rounded(2.25f * L);
    // The name from value 15 is shown only while the current character is the one in value 16;
    // other characters get the fixed text 102.
    make_text_string(header, ex, ey,
                     data::get_ivalue(16) == io->current_character() ? text_of(1, data::get_ivalue(15))
                                                                     : text_of(0, 102));
  }
  rebuild_section(io->current_character());
}

// Redraws the part below the header: four stat rows, then three equipment rows. It picks the
// underlined row and the equipment preview from the newest live tokens, so calling it again is
// enough after a token changes.
void status_viewer_t::rebuild_section(std::int32_t unit_id) {
  io_t* io = owner->io;
  if (!io) return;
  holders_t old;
  old.swap(section);
  unit = unit_id;
  show_numbers = io->details_shown();
  // Stat rows run from 0 to 3, so 4 underlines none of them.
  underlined = 4;
  for (auto it = remarkables.rbegin(); it != remarkables.rend(); ++it) {
    if (std::shared_ptr<remarkable_t> live = it->lock()) {
      underlined = live->row;
      break;
    }
  }
  std::erase_if(remarkables, [](const auto& w) { return w.expired(); });
  std::shared_ptr<equipment_t> preview;
  while (!equipment.empty()) {
    if ((preview = equipment.back().lock())) break;
    equipment.pop_back();
  }
  serial_shown = preview ? preview->serial : 0;
  const float L = 24;
  pen_x = 0;
  // Starts at 92, below the header rows at 8, 32 and 56. The stats then take 92 to 164 in steps of
  // 24, and the equipment follows at 194, 218 and 242.
  pen_y = rounded(3 * L + 8 + 0.5f * L);
  const io_t::stats_record_t block = preview ? preview->block : io->stats_with_equipment(unit_id, nullptr, false, 0);
  for (int i = 0; i < 4; ++i) {
    make_text_string(section, 0, pen_y, text_of(0, 284 + i));
    const std::int32_t change = block.difference[i];
    if (change != 0 && show_numbers) {
      const std::uint32_t c = change > 0 ? 0xff6ab5ffu : 0xffff796au;
      make_text_string(section, 140, pen_y, colour_tag(c) + text_of(0, 4))->set_align(1, 1);
      // The new value is shown next to the present one: a total of 40 with a difference of -3
      // prints 40 at the first column and a coloured 37 at the last. Rows without a difference, or
      // with numbers hidden, leave these columns empty.
      make_text_string(section, 200, pen_y, colour_tag(c) + std::to_string(block.total[i] + change))
          ->set_align(1, 1);
    }
    make_text_string(section, 110, pen_y, show_numbers ? std::to_string(block.total[i]) : text_of(0, 17))
        ->set_align(1, 1);
    if (i == underlined) {
      const float s = static_cast<float>(ScreenScale > 0 ? ScreenScale : 1.0);
      const float x0 = -static_cast<float>(DrawingRectangle.left) / s;
      const float ly = pen_y + 10 - static_cast<float>(DrawingRectangle.top) / s;
      auto line = std::make_shared<widget::line_segment_t>(D3DXVECTOR2{x0, ly}, D3DXVECTOR2{x0 + kWidth, ly},
                                                           0xff6e69f1u, 1.75f * s, 1.0);
      root->add_child(line);
      section.push_back(line);
    }
    pen_y += L;
  }
  pen_y += rounded(0.25f * L);
  std::int32_t weapon_image = 0;
  if (const info::unitinf_t* row = info::unit_table().find(unit_id)) {
    const std::uint8_t classes = row->bits(info::fields::creature::weapon_classes);
    for (int bit = 0; bit < 5; ++bit) {
      // The lowest set bit wins: classes 0b00110 select bit 1 and image 0x21000021. With no bit
      // set the image stays 0, and the empty slot is drawn with icon code 0.
      if (classes & (1u << bit)) {
        weapon_image = 0x21000020 + bit;
        break;
      }
    }
  }
  const std::int32_t images[3] = {weapon_image, 0x21000030, 0x21000040};
  for (int i = 0; i < 3; ++i) {
    auto text = make_text(section, 0, pen_y);
    text->set_user_icon(user_icon);
    text->format |= 0x2000000u;
    if (!block.equipment[i].empty()) {
      text->set_text(block.equipment[i].str());
    } else {
      text->set_text(format_restricted(text_of(0, 103), {images[i] ? static_cast<int>(icon_code(images[i])) : 0}));
    }
    pen_y += L;
  }
}

// Checks only the newest token. If it has expired, one entry is popped here and rebuild_section
// skips any further dead ones; a live token with another serial also causes a redraw.
void status_viewer_t::advance(const inputter::state_t& step) {
  if (!step.running || equipment.empty()) return;
  bool changed = false;
  if (std::shared_ptr<equipment_t> live = equipment.back().lock()) {
    changed = live->serial != serial_shown;
  } else {
    // The next live token (or the plain view) shows at once.
    equipment.pop_back();
    changed = true;
  }
  if (changed && owner->io) rebuild_section(owner->io->current_character());
}

// Underlines a stat row while the returned token is held. Tokens stack, so a later one takes over
// the underline and gives it back when released.
std::shared_ptr<status_viewer_t::remarkable_t> status_viewer_t::make_remarkable(std::int32_t row) {
  auto token = std::make_shared<remarkable_t>();
  token->viewer = weak_from_this();
  token->row = row;
  while (!remarkables.empty() && remarkables.back().expired()) remarkables.pop_back();
  remarkables.push_back(token);
  if (owner->io) rebuild_section(owner->io->current_character());
  return token;
}

// Previews the stats with an item while the token is held. The stat block is computed once here
// and stored in the token, so it does not follow later changes; the sign only picks the colour
// passed along with the item. Returns null when there is no io.
std::shared_ptr<status_viewer_t::equipment_t> status_viewer_t::show_equipment(const data::item_t* item, bool replace,
                                                                              std::int32_t sign) {
  if (!owner->io) return nullptr;
  const std::uint32_t colour = sign > 0 ? 0xff6ab5ffu : sign < 0 ? 0xffff796au : 0u;
  // Shared by all status viewers and counted from 1, which leaves 0 free for "no preview shown".
  static std::int32_t serials = 0;
  auto token = std::make_shared<equipment_t>();
  token->block = owner->io->stats_with_equipment(item, replace, colour);
  token->serial = ++serials;
  equipment.push_back(token);
  rebuild_section(owner->io->current_character());
  return token;
}

}  // namespace varune::camp
