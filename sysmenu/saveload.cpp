/*
 * Runs the save and load screens and the system menu that leads to them. A screen is constructed,
 * then opened, then pushed on the menu stack; opening rereads the slots and builds a frame, a tab
 * strip, a side menu and a command menu, while page grids are built when first shown. Input
 * filters move the focus between these widgets and turn pages, and a decided cell goes either to
 * the current file operation or to the save or load routine. The widget hooks hold weak references
 * to the screen, so they do nothing once it is gone. Drawing reads the cached slot cells and the
 * marks for the pending and source slots.
 */
#include "sysmenu/saveload.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "data/thumbnail.h"
#include "platform/file_path.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "script/story_state.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"
#include "sysmenu/flows.h"
#include "sysmenu/message_box.h"
#include "widget/font_maker.h"
#include "widget/menu2/draw_state.h"
#include "widget/menu2/skins.h"

namespace varune::sysmenu {

namespace {

constexpr int kNormalPages = 10, kAllPages = 12;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFF808080u, kCurrent = 0xFF7FF4FFu;
constexpr std::uint32_t kNotSelectable = 0x10u, kEntry = 0x10000u;
constexpr int kSlotsPerPage = 10, kRows = 5, kColumns = 2;
// The input filters return this for a key they acted on or swallowed, and Input_None for one they
// did nothing with.
constexpr menu2::Input_ID kHandled = static_cast<menu2::Input_ID>(-1);
// Text colours and shadows of the cell texts (0: none).
constexpr std::uint32_t kCellColour[5] = {0xFFFFFFFFu, 0xFFC0FFC0u, 0xFFFFFFFFu, 0xFFFFFF80u, 0xFFFFFF80u};
constexpr std::uint32_t kCellShadow[5] = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0, 0xFF000000u};

// Rounds to the nearest integer with halves going up: 18.75 gives 19 and 22.5 gives 23.
int r(double x) { return static_cast<int>(std::floor(x + 0.5)); }

std::uint32_t dim(std::uint32_t c) { return menu2::CMenu2Item::Dim(c); }

// A picture of the menu folder; empty when it cannot be loaded.
std::shared_ptr<D3DTexture> menu_picture(const char* name) {
  const char* path = GetFilePath(CurrentDataPathTable, 18, name);
  if (!path) return {};
  D3DTexture* texture = nullptr;
  if (FAILED(GetTexture(path, &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED)) || !texture) return {};
  // The releaser gives the texture back when the last holder goes, so cells can share one picture
  // without tracking who owns it.
  return std::shared_ptr<D3DTexture>(texture, smart_ptr::releaser_t{});
}

float text_width(D3DFont* font, const std::string& text) {
  return font && !text.empty() ? static_cast<float>(menu2::MeasureString(font, text).cx) : 0.0f;
}
float text_height(D3DFont* font, const std::string& text) {
  return font && !text.empty() ? static_cast<float>(menu2::MeasureString(font, text).cy) : 0.0f;
}

// The pointer follows the cursor for keyboard moves. For mouse input it stays put, as it would
// otherwise jump away under the player's hand.
void warp(menu2::CMenu2* menu, bool by_mouse) {
  if (menu && !by_mouse) menu->WarpPointerToCursor(false, false);
}

}  // namespace

bool saving_enabled() { return story::system_flag(1); }
bool loading_enabled() { return story::system_flag(0); }

// Derives every position from one factor P, 1.25 times the screen scale. At 1280x720 P is 1.25, so
// a cell is 450x110, the grid 900x550, the header 30 high, and the frame starts at 255, 85 when
// the drawing area starts at 0, 0.
saveload_layout_t saveload_layout(int back_width, int back_height, int left, int top, int page_count) {
  saveload_layout_t l;
  // The smaller ratio wins so that the layout fits both ways: 1920x1080 gives 1.5, while 1280x960
  // stays at 1. A zero or negative size falls back to 1.
  l.scale = std::min(back_width / 1280.0, back_height / 720.0);
  if (!(l.scale > 0)) l.scale = 1;
  const double P = l.p = 1.25 * l.scale;
  l.left = left;
  l.top = top;
  l.page_count = page_count;
  l.tab_label_width = r(60 * P);
  l.font_grid = r(15 * P);
  l.font_frame = r(16 * P);
  l.font_side = r(18 * P);
  l.font_prompt = r(22 * P);
  l.font_cell = {r(15 * P), r(12 * P), r(15 * P), r(12 * P), r(15 * P)};
  l.header_height = r(24 * P);
  l.cell_width = r(360 * P);
  l.cell_height = r(88 * P);
  l.grid_width = kColumns * l.cell_width;
  l.grid_height = kRows * l.cell_height;
  l.tab_strip_width = l.grid_width - l.tab_label_width;
  // Cut to whole pixels so that all tabs are equally wide. At 1280x720 the strip is 825 wide;
  // twelve tabs get 68 each and 9 pixels stay free at the right.
  l.tab_width = static_cast<int>(static_cast<double>(l.tab_strip_width) / page_count);
  l.frame_width = l.grid_width;
  l.frame_height = l.grid_height + l.header_height;
  l.frame_left = static_cast<int>((1024 - l.frame_width / P) * P * 0.67 + left + 0.5);
  l.frame_top = static_cast<int>((576 - l.frame_height / P) * P * 0.5 + top + 12 * P + 0.5);
  l.tab_x = static_cast<float>(l.frame_left + l.tab_label_width);
  l.tab_y = static_cast<float>(l.frame_top - 4 * P);
  l.grid_x = l.frame_left;
  l.grid_y = static_cast<int>(l.frame_top + l.header_height + 0.5);
  l.title_x = static_cast<float>(left + (l.frame_left - left) * 0.5);
  l.title_y = static_cast<float>(16 * P + top);
  // The widest entry, in CP932 bytes ("ロード", "セーブ", "コピー": 6).
  const int n = 6;
  // Half the width of the widest entry is taken off the frame's left edge, then a gap that grows
  // with P. At 1280x720 this is 255 - 69 - 67.2 - 12, rounded to 107.
  l.side_x = static_cast<int>(l.frame_left - l.font_side * n / 2.0 - 67.2 - 48 * (P - 1) + 0.5);
  l.command_x = l.side_x;
  l.command_y = l.frame_top + l.frame_height - static_cast<int>(3 * l.font_side * 1.2 + 0.5);
  // The thumbnail takes 85 percent of the cell height at 16:9. For a cell 110 high that is 166x94,
  // which leaves a margin of 8 above and below; the margin also serves as the cell's inner
  // spacing.
  l.thumb_height = static_cast<int>(static_cast<float>(l.cell_height) * 85.0f / 100.0f + 0.5f);
  l.thumb_width = static_cast<int>(static_cast<float>(l.cell_height) * (16.0f / 9.0f) * 85.0f / 100.0f + 0.5f);
  l.margin = (l.cell_height - l.thumb_height) / 2.0f;
  l.prompt_x = static_cast<float>(back_width * 0.55);
  l.prompt_y = static_cast<float>(l.frame_top - l.font_prompt - ((P - 1) * 0.5 + 1) * 36);
  return l;
}

// Finds the newest manual save and, apart from it, the newest automatic one. Slot 0 takes no part,
// since the search starts at 1. The comparison is strict, so of two equal times the lower slot
// wins, and a time of 0 never counts.
newest_t find_newest(const std::vector<data::save_slot_t>& table) {
  newest_t n;
  std::uint64_t newest = 0;
  auto at = [&](int slot) -> const data::save_slot_t* {
    return slot < static_cast<int>(table.size()) && table[slot].present ? &table[slot] : nullptr;
  };
  for (int slot = 1; slot < data::kFirstAutoSlot; ++slot) {
    if (const auto* s = at(slot); s && s->saved_at > newest) {
      newest = s->saved_at;
      n.slot = slot;
      // Ten slots make a page, so slot 23 lies on page 2, counted from 0.
      n.page = slot / kSlotsPerPage;
    }
  }
  // The interrupt slot competes with the manual ones and sits on the last page. The running
  // maximum is not updated here because it is reset for the automatic slots just below.
  if (const auto* s = at(data::kInterruptSlot); s && s->saved_at > newest) {
    n.slot = data::kInterruptSlot;
    n.page = kAllPages - 1;
  }
  newest = 0;
  for (int slot = data::kFirstAutoSlot; slot < data::kInterruptSlot; ++slot) {
    if (const auto* s = at(slot); s && s->saved_at > newest) {
      newest = s->saved_at;
      n.auto_slot = slot;
    }
  }
  return n;
}

// The range test uses all twelve pages, although a save screen has ten; the final clamp covers
// that. A newest save on page 11 opens a ten-page screen on page 9.
int opening_page(int initial, int newest_page, int page_count) {
  const int p = initial >= 0 && initial < kAllPages ? initial : newest_page;
  return std::min(p, page_count - 1);
}

std::string slot_date_text(std::uint64_t filetime) {
  // A file time counts 100-nanosecond steps from 1601. Dividing by ten million gives seconds, and
  // the constant is the number of seconds from 1601 to 1970, where time_t starts.
  const std::time_t t = static_cast<std::time_t>(static_cast<std::int64_t>(filetime / 10000000ull) - 11644473600ll);
  std::tm local{};
  {
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    // localtime returns a shared buffer, so the result is copied out under the lock. If it returns
    // null, local stays zeroed and the text reads 1900/01/00 0:00:00.
    if (const std::tm* p = std::localtime(&t)) local = *p;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string slot_number_text(int slot) {
  char text[16];  // any int with its sign
  // Slots count from 0 and are shown from 1: slot 0 reads 001 and slot 119 reads 120. Widening
  // before the addition keeps the largest int from overflowing.
  std::snprintf(text, sizeof text, "%03lld", static_cast<long long>(slot) + 1);
  return text;
}

// --- The frame skin: the standard frame and the grid's lines ---

class save_load_menu_t::frame_skin_t final : public menu2::CStandardFrameAppearance {
 public:
  // Works out the grid lines once: the divider between the two columns, a line on top of each row
  // and one at the left of each tab. Each line adds exactly two vertices, which Draw relies on
  // when it halves the count.
  frame_skin_t(const saveload_layout_t& l, bool save)
      : CStandardFrameAppearance(static_cast<float>(l.frame_width), static_cast<float>(l.frame_height)) {
    const std::uint32_t c = save ? 0xFF72869Eu : 0xFF9B7979u;
    auto line = [&](float x0, float y0, float x1, float y1) {
      lines.push_back({x0, y0, 0, 1, c, 0, 0});
      lines.push_back({x1, y1, 0, 1, c, 0, 0});
    };
    const float gx = static_cast<float>(l.grid_x), gy = static_cast<float>(l.grid_y);
    const float divider = std::trunc(l.grid_width * 0.5f + gx + 0.5f);
    line(divider, std::trunc(gy + 0.5f), divider, std::trunc(gy + l.grid_height + 0.5f));
    for (int row = 0; row < kRows; ++row) {
      const float y = std::trunc(row * l.cell_height + gy + 0.5f);
      line(std::trunc(gx) + 1, y, std::trunc(gx + l.grid_width), y);
    }
    for (int p = 0; p < l.page_count; ++p) {
      const float x = std::trunc(p * l.tab_width + l.tab_x + 0.5f);
      line(x, std::trunc(l.tab_y) + 1, x, std::trunc(l.tab_y + l.header_height));
    }
  }
  void Draw(const menu2::appearance_param_t& param) override {
    {
      // The wrap addressing is confined to this block, so it covers the standard frame and not the
      // lines drawn after it.
      graphic::sampler_state_guard_t u(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP),
          v(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
      CStandardFrameAppearance::Draw(param);
    }
    IDirect3DDevice9* device = menu2::WidgetDevice();
    if (!device || lines.empty()) return;
    device->SetTexture(0, nullptr);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    struct vertex_t {
      float x, y, z, rhw;
      D3DCOLOR colour;
    };
    // The stored vertices also carry texture coordinates, which the vertex format set above does
    // not have. They are copied into a matching struct so that the stride is right.
    std::vector<vertex_t> v;
    v.reserve(lines.size());
    for (const auto& l : lines) v.push_back({l.x, l.y, l.z, l.rhw, l.colour});
    device->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<UINT>(v.size() / 2), v.data(), sizeof(vertex_t));
  }
  std::vector<menu2::ScreenVertex> lines;
};

// --- The cursor skin of the tabs and the page grids ---

// The standard cursor, its corners on the pixel centres inside the cell, so
// that the cell's top and left lines stay visible.
class save_load_menu_t::cursor_skin_t final : public menu2::CStandardCursorAppearance {
 public:
  cursor_skin_t() : CStandardCursorAppearance(0.0f, 0.0f) {}
  void Refresh() override {
    CStandardCursorAppearance::Refresh();
    // For a cell 450 wide the corners run from 0.5 to 449.5. They are set after the base class has
    // refreshed, so that they replace whatever it worked out.
    const float right = std::trunc(width + 0.5f) - 0.5f, bottom = std::trunc(height + 0.5f) - 0.5f;
    corners[0] = {0.5f, 0.5f, 0};
    corners[1] = {right, 0.5f, 0};
    corners[2] = {right, bottom, 0};
    corners[3] = {0.5f, bottom, 0};
  }
};

// --- The screen ---

save_load_menu_t::save_load_menu_t(bool system_group, bool second, int mode, bool switch_forced, int initial_page,
                                   int last_normal_page)
    : toplevel_menu_ex(system_group),
      mode_(mode),
      second_(second),
      switch_forced_(switch_forced),
      switch_enabled_(switch_forced || (system_group && (mode == 1 ? loading_enabled() : saving_enabled()))),
      initial_page_(initial_page),
      last_normal_page_(last_normal_page) {
  // Without a device or a known back buffer size the layout is made for 1280x720.
  int w = 1280, h = 720;
  if (g_d3dApp && g_d3dApp->present.BackBufferWidth > 0) {
    w = static_cast<int>(g_d3dApp->present.BackBufferWidth);
    h = static_cast<int>(g_d3dApp->present.BackBufferHeight);
  }
  layout_ = saveload_layout(w, h, DrawingRectangle.left, DrawingRectangle.top, mode == 1 ? kNormalPages : kAllPages);
  // The entries start out empty; show_page builds a grid the first time its page is needed.
  pages_.resize(static_cast<std::size_t>(layout_.page_count));
}

// Page items hold raw pointers into cells_, which goes away with this object. Putting the default
// drawing back and hiding the widgets keeps a widget that is still referenced elsewhere from
// leading back here.
save_load_menu_t::~save_load_menu_t() {
  // The widgets may outlive the screen inside a pass: no hook reaches back.
  auto quiet = [](const std::shared_ptr<menu2::CMenu2>& m) {
    if (!m) return;
    m->OnResult = {};
    m->PreInputFilter = {};
    m->ItemDraw = menu2::CMenu2Item::CDefaultDraw{};
    m->AfterDraw = {};
    m->OnCursorMoved = {};
    m->visible = false;
  };
  quiet(frame_);
  quiet(side_);
  quiet(command_);
  for (const auto& g : pages_) quiet(g);
  for (const auto& g : retired_) quiet(g);
  if (menu_) {
    menu_->PreInputFilter = {};
    menu_->ItemDraw = menu2::CMenu2Item::CDefaultDraw{};
    menu_->OnCursorMoved = {};
    menu_->AfterDraw = {};
  }
}

menu2::CMenu2* save_load_menu_t::page_grid(int page) const {
  return page >= 0 && page < static_cast<int>(pages_.size()) ? pages_[static_cast<std::size_t>(page)].get() : nullptr;
}

std::shared_ptr<menu2::CMenu2> save_load_menu_t::make_list(const std::vector<std::pair<std::string, int>>& items,
                                                          int x, int y) {
  auto m = menu2::CMenu2::Create(static_cast<float>(x), static_cast<float>(y));
  m->showArrows = false;
  m->showScrollBars = false;
  m->SetWrap(false, true);
  m->SetFont(layout_.font_side, std::numeric_limits<float>::quiet_NaN());
  // Rows of 1.2 font heights, wide enough for three full-width
  // characters.
  const float row = std::trunc(layout_.font_side * 1.2f + 0.5f);
  // With a side font of 23 a row is 28 high (27.6 rounded) and the list 92 wide; three entries
  // make it 84 high.
  m->SetSize(static_cast<float>(layout_.font_side * 4), row * static_cast<float>(items.size()));
  m->frameScale = 1.0f;
  for (const auto& [text, id] : items) {
    menu2::CMenu2Item item(menu_text(text.c_str()), kEntry, kWhite);
    item.SetUserInt(id);
    m->AppendItem(std::move(item));
  }
  return m;
}

// Prepares everything the screen shows. It has to run after a shared_ptr owns the object, because
// the hooks are built from weak_from_this, and the openers here call it before push_menu. A cell,
// when given, is where the grid cursor starts; switch_mode uses that to keep the player's place.
void save_load_menu_t::open(const menu2::Cell* cell) {
  std::weak_ptr<toplevel_menu_t> weak = weak_from_this();
  // The hooks call this and get null once the screen is destroyed. Capturing a shared_ptr instead
  // would form a cycle, the screen owning the widget and the widget's hook owning the screen.
  auto self = [weak]() -> std::shared_ptr<save_load_menu_t> {
    return std::static_pointer_cast<save_load_menu_t>(weak.lock());
  };
  // Treats every page key as already down, so a key held while the screen opens does not turn the
  // page until it is released and pressed again.
  key_down_.fill(true);
  // The files as they are now: a slot changed since the last screen (made
  // unreadable, replaced, removed) shows as it is.
  save_service().reread_slots();
  data::scan_save_headers(nullptr);
  const saveload_layout_t& l = layout_;
  for (int i = 0; i < 5; ++i)
    cell_fonts_[static_cast<std::size_t>(i)] =
        menu2::MakeSharedFont(l.font_cell[static_cast<std::size_t>(i)], i == 0 || i == 3 ? 0 : 1, false, 0,
                              std::numeric_limits<float>::quiet_NaN());
  prompt_font_ = menu2::MakeSharedFont(l.font_prompt, 1, false, 0, std::numeric_limits<float>::quiet_NaN());
  new_picture_ = menu_picture("new");
  quick_picture_ = menu_picture("quick");
  title_picture_ = menu_picture(is_save() ? "save" : "load");
  bin_picture_ = menu_picture("bin");
  const float S = static_cast<float>(l.scale);
  // The layout gave the centre of the title; half the scaled picture width turns that into its
  // left edge.
  if (title_picture_) layout_.title_x -= title_picture_->imageWidth * S * 0.5f;
  if (bin_picture_) {
    const float w = bin_picture_->imageWidth * S, h = bin_picture_->imageHeight * S;
    // Stored as left, top, right and bottom. The left edge lies 16 pixels plus half a picture to
    // the right of the frame, and the height is taken upward from near the frame's lower edge.
    bin_[0] = static_cast<int>(std::trunc(l.frame_left + l.frame_width + 16.0f) + w / 2);
    bin_[1] = static_cast<int>(std::trunc(l.frame_top + l.frame_height - 32 * (l.p - 1)) - h / 2);
    bin_[2] = static_cast<int>(bin_[0] + w);
    bin_[3] = static_cast<int>(bin_[1] + h);
  }
  menu2::CWidgets* widgets = menu2::CWidgets::Instance();
  // Held until open returns. show_page takes the same lock again when it adds a new grid, so this
  // depends on a lock that the same thread may enter twice.
  std::lock_guard<varune::critical_section_t> guard(menu2::WidgetLock());

  // The frame: its skin with the grid lines, the header label, the
  // pictures; it takes no input.
  frame_ = menu2::CMenu2::Create(static_cast<float>(l.frame_left), static_cast<float>(l.frame_top),
                                 static_cast<float>(l.frame_width), static_cast<float>(l.frame_height));
  frame_->frameAppearance = std::make_shared<frame_skin_t>(l, is_save());
  frame_->showCursor = false;
  frame_->showArrows = false;
  frame_->showScrollBars = false;
  frame_->SetFont(l.font_frame, std::numeric_limits<float>::quiet_NaN());
  frame_->SetCellSize(static_cast<float>(l.tab_label_width), static_cast<float>(l.header_height));
  frame_->AppendItem(menu2::CMenu2Item(menu_text("ページ"), 0x1Au | menu2::CMenu2Item::AlignCentre, kCurrent));
  frame_->AfterDraw = [self](const menu2::CMenu2&, bool stencil) {
    if (auto s = self(); s && !stencil) s->draw_frame_overlay();
  };
  frame_->SetEnabled(false);
  widgets->PutOnNewLayer(frame_.get());
  if (title_picture_) {
    const menu2::appearance_param_t& param = frame_->frameParam;
    const menu2::FloatRect outer = frame_->frameAppearance->GetOuterRect(param);
    const menu2::FloatRect inner = frame_->frameAppearance->GetRect(param);
    // Shifts the title left by half of what the frame's border adds to its width. This can only be
    // done now, since the border is asked from the skin that was just made.
    layout_.title_x -= ((outer.right - outer.left) - (inner.right - inner.left)) * 0.5f;
  }
  layout_.title_x = std::floor(layout_.title_x + 0.5f);
  layout_.title_y = std::floor(layout_.title_y + 0.5f);
  // The tab strip gets a layer of its own after the frame's; the side menu, the command menu and
  // the page grids all join that layer later, so they must come after this call.
  widgets->PutOnNewLayer(menu_.get());

  // The side menu: the other mode, or only "もどる" when switching is off.
  int side_y = l.frame_top;
  if (title_picture_)
    side_y = static_cast<int>(layout_.title_y + title_picture_->imageHeight + ((l.p - 1) * 2.5 + 1) * 32);
  // The ids 1 and 0 are the mode numbers that on_side_decide compares with mode_ and hands to
  // switch_mode; 2 means going back.
  side_ = make_list({{"セーブ", 1}, {"ロード", 0}, {"もどる", 2}}, l.side_x, side_y);
  for (int row = 0; row < 2; ++row) {
    menu2::CMenu2Item* item = side_->GetItemAt(0, row);
    // Row 0 is save and row 1 is load, so this is true for the row of the mode now on screen. That
    // row gets the highlight colour even when switching is off.
    const bool current = (row == 0) == is_save();
    const std::uint32_t c = current ? kCurrent : (switch_enabled_ ? kWhite : kGrey);
    item->colour[0] = item->colour[1] = c;
    item->colour[2] = dim(c);
    if (!switch_enabled_) item->flags |= kNotSelectable;
  }
  // Starts on the entry for the other mode, row 1 from saving and row 0 from loading, or on the
  // last row when the first two cannot be selected.
  side_->SetCursor({0, switch_enabled_ ? (is_save() ? 1 : 0) : 2}, false);
  side_->OnResult = [self](menu2::CMenu2&, bool decided, const menu2::Cell* c, bool) {
    if (auto s = self()) s->on_side_decide(decided, c);
  };
  side_->PreInputFilter = [self](menu2::CMenu2&, menu2::Input_ID code, bool repeat, bool mouse, bool drag) {
    auto s = self();
    // Input that comes with the drag flag is not used for moving between widgets; the same holds
    // when the screen is gone.
    return !s || drag ? menu2::Input_None : s->filter_side(code, repeat, mouse);
  };
  // The side menu, the command menu and the tab strip share this hook, each grid has its own like
  // it, and the frame calls the same drawing from its overlay. Each passes itself, so the ghost is
  // drawn once for every widget.
  auto ghost = [self](const menu2::CMenu2& m, bool stencil) {
    if (auto s = self(); s && !stencil) s->draw_drag_ghost(m);
  };
  side_->AfterDraw = ghost;
  widgets->JoinLayer(side_.get(), menu_.get());

  // The command menu: copy, move, delete.
  command_ = make_list({{"コピー", 1}, {"移動", 2}, {"削除", 3}}, l.command_x, l.command_y);
  command_->OnResult = [self](menu2::CMenu2&, bool decided, const menu2::Cell* c, bool) {
    if (auto s = self()) s->on_command_decide(decided, c);
  };
  command_->PreInputFilter = [self](menu2::CMenu2&, menu2::Input_ID code, bool repeat, bool mouse, bool drag) {
    auto s = self();
    return !s || drag ? menu2::Input_None : s->filter_command(code, repeat, mouse);
  };
  command_->ItemDraw = [self](const menu2::CMenu2&, const menu2::CMenu2Item::SDrawParam& p) {
    if (auto s = self()) s->draw_command_item(p);
  };
  command_->AfterDraw = ghost;
  widgets->JoinLayer(command_.get(), menu_.get());

  // The tab strip: one column a page.
  menu2::CMenu2& tabs = *menu_;
  tabs.SetPosition(l.tab_x, l.tab_y);
  tabs.SetSize(static_cast<float>(l.tab_strip_width), static_cast<float>(l.header_height));
  tabs.showFrame = false;
  tabs.showArrows = false;
  tabs.showScrollBars = false;
  tabs.SetCursorAppearance(std::make_shared<cursor_skin_t>());
  tabs.SetWrap(false, false);
  tabs.SetFont(l.font_frame, std::numeric_limits<float>::quiet_NaN());
  tabs.SetCellSize(static_cast<float>(l.tab_width), static_cast<float>(l.header_height));
  tabs.SetColumnCount(l.page_count);
  for (int t = 0; t < l.page_count; ++t) {
    // Directs the next item into column t, so that each tab is a column with a single row and the
    // column number is the page number.
    menu2::CMenu2::InsertScope scope(tabs, t);
    const std::string label = t < kNormalPages ? std::to_string(t + 1) : t == kNormalPages ? "Auto" : menu_text("中断");
    menu2::CMenu2Item item(label, kEntry | menu2::CMenu2Item::AlignCentre, kWhite);
    item.colour[2] = 0xFF7F7F7Fu;
    item.SetUserInt(t);
    tabs.AppendItem(std::move(item));
  }
  // The strip is the base class's own menu, so decisions on it arrive in on_select; its cursor
  // moves are reported separately to on_tab_moved.
  tabs.PreInputFilter = [self](menu2::CMenu2&, menu2::Input_ID code, bool repeat, bool mouse, bool drag) {
    auto s = self();
    return !s || drag ? menu2::Input_None : s->filter_tabs(code, repeat, mouse);
  };
  tabs.ItemDraw = [self](const menu2::CMenu2&, const menu2::CMenu2Item::SDrawParam& p) {
    if (auto s = self()) s->draw_tab_item(p);
  };
  tabs.AfterDraw = ghost;
  tabs.OnCursorMoved = [self](menu2::CMenu2&, const menu2::Cell& c) {
    if (auto s = self()) s->on_tab_moved(c.column);
  };
  if (tabs.enabled) tabs.BringToFront();

  // The page of the newest save, or the one given.
  newest_ = find_newest(data::slot_table());
  const bool switched = initial_page_ >= 0 && initial_page_ < kAllPages;
  // No page is current yet. show_page returns at once for the page already shown, so without this
  // the first page might never be built.
  current_page_ = -1;
  show_page(opening_page(initial_page_, newest_.page, l.page_count));
  menu2::CMenu2* grid = page_grid(current_page_);
  // A screen opened without a page starts in its grid, on the page of the newest save. One opened
  // with a page comes from a mode switch, and the side menu keeps the focus, as that is where the
  // switch was chosen.
  if (!switched && grid) {
    grid->BringToFront();
    tabs.SetCursor({current_page_, 0}, false);
  }
  if (cell && grid) grid->SetCursor(*cell, false);
  if (switched) side_->BringToFront();
}

// Makes page n the visible one, building its grid on the first visit and reusing it later. The old
// grid is hidden and disabled but kept, so coming back is cheap and its cursor is still there.
// Focus is left alone; callers decide which widget comes to the front.
void save_load_menu_t::show_page(int n) {
  if (n == current_page_ || n < 0 || n >= layout_.page_count) return;
  if (menu2::CMenu2* old = page_grid(current_page_)) {
    old->visible = false;
    old->SetEnabled(false);
    if (menu2::CMenu2Item* tab = menu_->GetItemAt(current_page_, 0)) tab->SetColor(kWhite);
  }
  current_page_ = n;
  // Remembers the last page both screens have. switch_mode opens the save screen there, since the
  // two extra pages do not exist in it.
  if (n < kNormalPages) last_normal_page_ = n;
  std::shared_ptr<menu2::CMenu2>& grid = pages_[static_cast<std::size_t>(n)];
  if (!grid) {
    const saveload_layout_t& l = layout_;
    std::weak_ptr<toplevel_menu_t> weak = weak_from_this();
    auto self = [weak]() { return std::static_pointer_cast<save_load_menu_t>(weak.lock()); };
    grid = menu2::CMenu2::Create(static_cast<float>(l.grid_x), static_cast<float>(l.grid_y),
                                 static_cast<float>(l.grid_width), static_cast<float>(l.grid_height));
    grid->showFrame = false;
    grid->showArrows = false;
    grid->showScrollBars = false;
    grid->SetWrap(false, false);
    grid->SetFont(l.font_grid, std::numeric_limits<float>::quiet_NaN());
    grid->frameScale = 1.0f;
    grid->SetCursorAppearance(std::make_shared<cursor_skin_t>());
    grid->SetCellSize(static_cast<float>(l.cell_width), static_cast<float>(l.cell_height));
    grid->SetColumnCount(kColumns);
    for (int c = 0; c < kColumns; ++c) {
      menu2::CMenu2::InsertScope scope(*grid, c);
      for (int row = 0; row < kRows; ++row) {
        // Slots run down the left column first, then the right one: page 2, column 1, row 3 is
        // slot 20 + 5 + 3 = 28.
        const int s = n * kSlotsPerPage + c * kRows + row;
        // The newest mark is tested before the quick mark, so a slot that met both conditions
        // would show as new.
        const slot_kind_t kind = s == newest_.slot || s == newest_.auto_slot ? kind_new
                                 : s == 0                                     ? kind_quick
                                                                              : kind_normal;
        make_slot_cell(*grid, s, kind);
      }
    }
    grid->OnResult = [self](menu2::CMenu2&, bool decided, const menu2::Cell* c, bool) {
      if (auto s = self()) s->on_page_decide(decided, c);
    };
    grid->PreInputFilter = [self](menu2::CMenu2& g, menu2::Input_ID code, bool repeat, bool mouse, bool drag) {
      auto s = self();
      return !s || drag ? menu2::Input_None : s->filter_page(g, code, repeat, mouse);
    };
    grid->ItemDraw = [self](const menu2::CMenu2&, const menu2::CMenu2Item::SDrawParam& p) {
      auto s = self();
      if (!s || !p.item) return;
      auto* cell = static_cast<save_slot_cell_t*>(p.item->GetUserPointer());
      if (!cell) return;
      // Notes where the cell was last painted, in the same coordinates the widget passed for
      // drawing.
      cell->drawn[0] = p.x, cell->drawn[1] = p.y, cell->drawn[2] = p.w, cell->drawn[3] = p.h;
      // Disabled cells draw in the disabled state; below a box the
      // others take the item's dimmed colour.
      const int state = cell->enabled ? 0 : 2;
      s->draw_slot_cell(p.x, p.y, p.w, p.h, state, *cell, p.item->colour[cell->enabled && p.state == 2 ? 2 : 0]);
    };
    grid->AfterDraw = [self](const menu2::CMenu2& m, bool stencil) {
      if (auto s = self(); s && !stencil) s->draw_drag_ghost(m);
    };
    // The lock covers just the joining of the finished grid to the strip's layer; until then no
    // layer knows the grid.
    std::lock_guard<varune::critical_section_t> guard(menu2::WidgetLock());
    menu2::CWidgets::Instance()->JoinLayer(grid.get(), menu_.get());
  } else {
    grid->visible = true;
    grid->SetEnabled(true);
  }
  if (menu2::CMenu2Item* tab = menu_->GetItemAt(n, 0)) tab->SetColor(kCurrent);
}

// Fills the cached cell for a slot and adds the menu item that points to it. The texts, their
// places, the thumbnail and the enabled state are worked out here, so drawing has to do no file
// access or measuring for cells.
void save_load_menu_t::make_slot_cell(menu2::CMenu2& grid, int slot, slot_kind_t kind) {
  const saveload_layout_t& l = layout_;
  const auto& table = data::slot_table();
  data::save_slot_t info{};
  const bool exists = slot <= data::kInterruptSlot && slot < static_cast<int>(table.size()) && table[slot].present;
  if (exists) info = table[slot];
  // The item keeps the address of this entry as its user pointer, so cells_ must not move or erase
  // entries while a grid can still draw them.
  save_slot_cell_t& cell = cells_[slot];
  cell.exists = exists;
  cell.slot = slot;
  cell.kind = kind;
  cell.enabled = false;
  for (auto& t : cell.texts) t.text.clear();
  const bool in_range = slot <= data::kInterruptSlot;
  if (exists) {
    D3DTexture* texture = nullptr;
    bool flag = false;
    std::string memo;
    if (data::load_thumbnail(slot, &texture, &flag, &memo) == 0 && texture) {
      cell.thumbnail.reset(texture, smart_ptr::releaser_t{});
      cell.point_filter = flag;
    }
    // Shows the first line of the memo only; without a line end find_first_of returns npos and the
    // whole memo is taken.
    const std::string first = memo.substr(0, memo.find_first_of("\r\n"));
    if (!first.empty()) {
      // The room left of the thumbnail: at 1280x720 it is 450 - 15 - 166 - 16 = 253 pixels.
      // fit_line gets the same font the cell is drawn with, so the measure agrees with the
      // picture.
      const int limit = static_cast<int>(l.cell_width - r(12 * l.p) - l.thumb_width - 2 * l.margin + 0.5);
      D3DFont* font = cell_fonts_[2].get();
      cell.texts[2].text = fit_line(first, limit, [font](const std::string& s) { return text_width(font, s); });
    }
    cell.texts[3].text = slot_date_text(info.saved_at);
    // One byte longer than the field and zeroed, so the text is terminated even when the title
    // fills the whole field.
    char title[sizeof info.header.title + 1] = {};
    std::memcpy(title, info.header.title, sizeof info.header.title);
    cell.texts[1].text = title;
    // Which filled slots can be picked depends on the running operation. Automatic slots may be
    // copied from but not moved, deleted or written to; the interrupt slot may be deleted but not
    // copied or moved.
    switch (file_op_) {
      case fop_none: cell.enabled = slot_selectable(slot, info); break;
      case fop_copy_from: cell.enabled = slot < data::kInterruptSlot; break;
      case fop_delete: cell.enabled = slot < data::kFirstAutoSlot || slot == data::kInterruptSlot; break;
      default: cell.enabled = slot < data::kFirstAutoSlot; break;
    }
  } else {
    // An empty slot is of use for saving or as the target of a copy or move, never as a source or
    // for deleting.
    cell.enabled = in_range && (file_op_ == fop_none     ? slot_selectable(slot, info)
                                : file_op_ == fop_copy_to || file_op_ == fop_move_to ? slot < data::kFirstAutoSlot
                                                                                      : false);
    // A file that does not read is no empty slot: the player is told.
    const bool damaged = slot < static_cast<int>(table.size()) && table[slot].damaged;
    cell.texts[1].text = menu_text(damaged ? "データ破損" : "データ無し");
  }
  cell.kind_picture = kind == kind_quick ? quick_picture_ : kind == kind_new ? new_picture_ : nullptr;
  cell.texts[0].text = slot_number_text(slot);
  if (!cell.kind_picture && kind != kind_normal) cell.texts[4].text = kind == kind_quick ? "Quick" : "New";
  const float m = l.margin, P = static_cast<float>(l.p), ch = static_cast<float>(l.cell_height);
  const float f15 = static_cast<float>(l.font_cell[0]), f12 = static_cast<float>(l.font_cell[1]);
  auto w = [&](int i) { return text_width(cell_fonts_[static_cast<std::size_t>(i)].get(), cell.texts[i].text); };
  auto h = [&](int i) { return text_height(cell_fonts_[static_cast<std::size_t>(i)].get(), cell.texts[i].text); };
  // The places are offsets from the cell's corner. The number uses a larger font than the title,
  // so it is raised by the difference of the two sizes: with fonts 19 and 15 and margin 8 its y is
  // 16 - 4 + 1.875.
  cell.texts[0].x = m, cell.texts[0].y = 2 * m - (f15 - f12) + 1.5f * P;
  cell.texts[1].x = m + r(30 * P), cell.texts[1].y = 2 * m;
  cell.texts[2].x = m + r(12 * P), cell.texts[2].y = 2.75f * P + (ch - 3 * m) / 2;
  // The date is set against the right edge, so its own measured width is taken off, along with the
  // thumbnail and two margins.
  cell.texts[3].x = l.cell_width - l.thumb_width - 2 * m - w(3), cell.texts[3].y = ch - m - h(3) + 7 * P;
  cell.texts[4].x = f15 / 2 + m, cell.texts[4].y = (f15 - f12) + (ch - m - h(4)) + 2.5f * (P - 1);
  // The placeholder is loaded when a cell first needs it and then shared by the others.
  if (!cell.thumbnail && (exists || in_range)) {
    if (!empty_thumbnail_) empty_thumbnail_ = menu_picture("thumbnail_empty");
    cell.thumbnail = empty_thumbnail_;
    cell.point_filter = false;
  }
  const std::uint32_t colour = cell.enabled ? kWhite : kGrey;
  // The flag keeps the cursor's choice off a disabled cell, while the grey tells draw_slot_cell to
  // drop the per-text colours.
  menu2::CMenu2Item item(cell.texts[1].text, cell.enabled ? 0u : kNotSelectable, colour);
  item.SetUserPointer(&cell);
  grid.AppendItem(std::move(item));
}

// --- Input ---

void save_load_menu_t::focus(menu2::CMenu2* menu, bool by_mouse) {
  if (!menu) return;
  menu->BringToFront();
  warp(menu, by_mouse);
}

// Shows another page, puts its cursor on the given cell and gives the grid the focus. Callers read
// the cell from the old grid first, because each grid keeps a cursor of its own.
void save_load_menu_t::turn_page(int page, const menu2::Cell& cell, bool by_mouse) {
  if (page < 0 || page >= layout_.page_count) return;
  show_page(page);
  menu2::CMenu2* grid = page_grid(current_page_);
  if (!grid) return;
  grid->SetCursor(cell, false);
  focus(grid, by_mouse);
}

// The keys shared by all four widgets. Each filter handles its own directions first and falls back
// to this one, so page turning works wherever the focus is.
menu2::Input_ID save_load_menu_t::filter_page_keys(menu2::Input_ID code, bool repeat, bool by_mouse) {
  const int last = layout_.page_count - 1;
  menu2::CMenu2* grid = page_grid(current_page_);
  const menu2::Cell cell = grid ? grid->GetCursor() : menu2::Cell{0, 0};
  // Moves by one page and either wraps or stops at the end. A fresh press on page 0 going back
  // lands on the last page, while an auto-repeat stops at 0, so holding the key does not run round
  // in circles.
  auto step = [&](int delta, bool wrap) {
    int p = current_page_ + delta;
    if (p < 0) p = wrap ? last : 0;
    if (p > last) p = wrap ? 0 : last;
    if (p != current_page_) turn_page(p, cell, by_mouse);
  };
  switch (code) {
    case 9: case 11: step(-1, !repeat); return kHandled;
    case 10: case 12: step(1, !repeat); return kHandled;
    case 23: step(-1, false); return kHandled;
    case 24: step(1, false); return kHandled;
    case 13: case 15: if (current_page_ != 0) turn_page(0, cell, by_mouse); return kHandled;
    case 14: case 16: if (current_page_ != last) turn_page(last, cell, by_mouse); return kHandled;
    // If one of the two menus does not exist the other takes its place; focus ignores null when
    // neither does.
    case 17: focus(side_ ? side_.get() : command_.get(), by_mouse); return kHandled;
    case 18: focus(command_ ? command_.get() : side_.get(), by_mouse); return kHandled;
    default: return menu2::Input_None;
  }
}

menu2::Input_ID save_load_menu_t::filter_page(menu2::CMenu2& grid, menu2::Input_ID code, bool repeat,
                                              bool by_mouse) {
  const menu2::Cell c = grid.GetCursor();
  const int last = layout_.page_count - 1;
  // Leaving the grid at its top or bottom leads to the tab strip. An auto-repeat is swallowed, so
  // holding the key stops at the edge.
  if ((code == menu2::Input_Up && c.row == 0) || (code == menu2::Input_Down && c.row == kRows - 1)) {
    if (!repeat) {
      focus(menu_.get(), by_mouse);
      menu_->SetCursor({current_page_, 0}, false);
      // focus has already moved the pointer to where the tab cursor was; after SetCursor it has to
      // be moved again.
      warp(menu_.get(), by_mouse);
    }
    return kHandled;
  }
  if (code == menu2::Input_Left && c.column == 0) {
    if (current_page_ == 0 && repeat) return kHandled;
    // Enters the neighbouring page from the side the cursor left by: going left from column 0
    // lands in column 1 of the page before, on the same row. Wrapping from the first page to the
    // last takes a fresh press.
    turn_page(current_page_ == 0 ? last : current_page_ - 1, {kColumns - 1, c.row}, by_mouse);
    return kHandled;
  }
  if (code == menu2::Input_Right && c.column == kColumns - 1) {
    if (current_page_ == last && repeat) return kHandled;
    turn_page(current_page_ == last ? 0 : current_page_ + 1, {0, c.row}, by_mouse);
    return kHandled;
  }
  return filter_page_keys(code, repeat, by_mouse);
}

menu2::Input_ID save_load_menu_t::filter_tabs(menu2::Input_ID code, bool repeat, bool by_mouse) {
  menu2::CMenu2* grid = page_grid(current_page_);
  const int last = layout_.page_count - 1;
  if (code == menu2::Input_Up || code == menu2::Input_Down) {
    if (!repeat && grid) {
      // Together with filter_page this closes a vertical ring: up from the tabs enters the bottom
      // row, down enters the top row, and the column is kept.
      grid->SetCursor({grid->GetCursor().column, code == menu2::Input_Up ? kRows - 1 : 0}, false);
      focus(grid, by_mouse);
    }
    return kHandled;
  }
  if (code == menu2::Input_Left || code == menu2::Input_Right) {
    const bool left = code == menu2::Input_Left;
    // Steps from the page being shown, not from the tab cursor, so the two agree again after the
    // move.
    int p = current_page_ + (left ? -1 : 1);
    if (p < 0 || p > last) {
      if (repeat) return kHandled;
      p = p < 0 ? last : 0;
    }
    // Taken before show_page, then set on the new grid, so that the player keeps the same position
    // across pages. The strip is brought to the front afterwards and keeps the focus.
    const menu2::Cell cell = grid ? grid->GetCursor() : menu2::Cell{0, 0};
    show_page(p);
    if (menu2::CMenu2* now = page_grid(current_page_)) now->SetCursor(cell, false);
    menu_->SetCursor({current_page_, 0}, false);
    menu_->BringToFront();
    warp(menu_.get(), by_mouse);
    return kHandled;
  }
  return filter_page_keys(code, repeat, by_mouse);
}

// Side menu, page grid and command menu form a tab order: from here forward is the grid and
// backward the command menu. filter_command holds the matching steps, forward to the side menu and
// backward to the grid.
menu2::Input_ID save_load_menu_t::filter_side(menu2::Input_ID code, bool repeat, bool by_mouse) {
  if (code == menu2::Input_PrevTab) {
    focus(command_ ? command_.get() : page_grid(current_page_), by_mouse);
    return kHandled;
  }
  if (code == menu2::Input_NextTab) {
    focus(page_grid(current_page_), by_mouse);
    return kHandled;
  }
  return filter_page_keys(code, repeat, by_mouse);
}

menu2::Input_ID save_load_menu_t::filter_command(menu2::Input_ID code, bool repeat, bool by_mouse) {
  if (code == menu2::Input_NextTab) {
    focus(side_ ? side_.get() : page_grid(current_page_), by_mouse);
    return kHandled;
  }
  if (code == menu2::Input_PrevTab) {
    focus(page_grid(current_page_), by_mouse);
    return kHandled;
  }
  return filter_page_keys(code, repeat, by_mouse);
}

// Handles the tab strip, where the chosen column is the page. The page changes under the strip,
// which keeps the focus, and the cell cursor is carried over.
void save_load_menu_t::on_select(menu2::CMenu2&, bool chosen, const menu2::Cell* position) {
  if (!chosen) {
    on_cancel();
    return;
  }
  const int t = position ? position->column : -1;
  if (t < 0 || t >= layout_.page_count) {
    play_system_sound("se003");
    return;
  }
  play_system_sound("se001");
  menu2::CMenu2* grid = page_grid(current_page_);
  const menu2::Cell cell = grid ? grid->GetCursor() : menu2::Cell{0, 0};
  show_page(t);
  if (menu2::CMenu2* now = page_grid(current_page_)) now->SetCursor(cell, false);
  menu_->BringToFront();
}

void save_load_menu_t::on_page_decide(bool decided, const menu2::Cell* c) {
  // Choosing or cancelling can close this screen and drop its last outside reference while its
  // members are still in use; this reference keeps it alive until the function returns.
  std::shared_ptr<toplevel_menu_t> hold = weak_from_this().lock();
  if (!decided) {
    on_cancel();
    return;
  }
  menu2::CMenu2* grid = page_grid(current_page_);
  const menu2::CMenu2Item* item = grid && c ? grid->GetItem(*c) : nullptr;
  const auto* cell = item ? static_cast<const save_slot_cell_t*>(item->GetUserPointer()) : nullptr;
  if (!cell) {
    play_system_sound("se003");
    return;
  }
  // While a copy, move or delete is under way a chosen cell is an operand for it; otherwise it is
  // the slot to save to or load from.
  if (file_op_ != fop_none)
    choose_slot(cell->slot, -1);
  else
    on_slot_chosen(cell->slot);
}

void save_load_menu_t::on_side_decide(bool decided, const menu2::Cell* c) {
  std::shared_ptr<toplevel_menu_t> hold = weak_from_this().lock();
  if (!decided) {
    on_cancel();
    return;
  }
  const menu2::CMenu2Item* item = c ? side_->GetItem(*c) : nullptr;
  const int id = item ? static_cast<int>(item->UserInt()) : -1;
  if (id == 2) {
    on_cancel();
  } else if (id < 0) {
    play_system_sound("se003");
  } else if (id == 0 || id == 1) {
    // Choosing the mode already on screen ends a running file operation. With none running there
    // is nothing to do, and the refusal sound plays.
    if (id == mode_ && file_op_ != fop_none) {
      play_system_sound("se001");
      set_file_op(fop_none, false, -1);
    } else if (id == mode_) {
      play_system_sound("se003");
    } else
      switch_mode(id);
  }
}

void save_load_menu_t::on_cancel() {
  std::shared_ptr<toplevel_menu_t> hold = weak_from_this().lock();
  // A slot is being dragged, so cancel is refused and the operation stays as it is.
  if (dragged_ >= 0) {
    play_system_sound("se003");
    return;
  }
  play_system_sound("se002");
  // Goes back one stage at a time: from choosing a copy target to choosing its source, from there
  // to no operation, and from there out of the screen, which on_slot_chosen takes as slot -1.
  switch (file_op_) {
    case fop_none: on_slot_chosen(-1); return;
    case fop_copy_to: set_file_op(fop_copy_from, false, -1); return;
    case fop_move_to: set_file_op(fop_move_from, false, -1); return;
    default: set_file_op(fop_none, false, -1); return;
  }
}

// Replaces this screen with the one for the other mode and returns true if that happened. A forced
// switch makes the side entries selectable, but the story flag still decides here; when it says
// no, a notice is pushed and this screen stays.
bool save_load_menu_t::switch_mode(int m) {
  if (m != 0 && m != 1) {
    play_system_sound("se003");
    return false;
  }
  std::shared_ptr<toplevel_menu_t> hold = weak_from_this().lock();
  if (!(m == 1 ? saving_enabled() : loading_enabled())) {
    push_menu(std::make_shared<messagebox_t>(system_group_,
                                             menu_text(m == 1 ? "セーブ禁止です。" : "ロード禁止です。").c_str(),
                                             menu_text("お知らせ").c_str(), 0, nullptr));
    play_system_sound("se001");
    return false;
  }
  menu2::CMenu2* grid = page_grid(current_page_);
  const menu2::Cell cell = grid ? grid->GetCursor() : menu2::Cell{0, 0};
  // All that the new screen needs is copied before this one closes. A change to saving opens the
  // last normal page, so leaving the automatic page 10 lands on a page the save screen has; a
  // change to loading keeps the page.
  const int page = current_page_, last = last_normal_page_;
  const bool group = system_group_, second = second_, forced = switch_forced_;
  // The qualified name calls the base class version directly, past any override.
  toplevel_menu_t::close(false);
  std::shared_ptr<save_load_menu_t> other;
  if (m == 1)
    other = std::make_shared<save_menu_t>(group, second, forced, last, last);
  else
    other = std::make_shared<load_menu_t>(group, second, forced, page, last);
  other->open(&cell);
  push_menu(other);
  play_system_sound("se001");
  return true;
}

// Turns the number row into page keys. DirectInput codes 2 to 11 are the keys 1 to 0 and 12 is the
// minus key, so i runs from page 0 to page 10, and a ten-page screen ignores the last one.
void save_load_menu_t::step_page_keys() {
  const DIApplication* input = DIApplication::Current();
  const bool on_top = !menu_stack().empty() && menu_stack().front().get() == this;
  for (int i = 0; i < 11; ++i) {
    const bool down = input && (input->keys[2 + i] & 0x80) != 0;
    const bool pressed = down && !key_down_[static_cast<std::size_t>(i)];
    // The state is stored before the tests below, so a key pressed while another menu is on top is
    // used up and does not turn the page later.
    key_down_[static_cast<std::size_t>(i)] = down;
    if (!pressed || !on_top || !menu_->enabled || i >= layout_.page_count) continue;
    menu2::CMenu2* grid = page_grid(current_page_);
    const menu2::Cell cell = grid ? grid->GetCursor() : menu2::Cell{0, 0};
    if (i != current_page_) {
      show_page(i);
      if (menu2::CMenu2* now = page_grid(current_page_)) now->SetCursor(cell, false);
    }
    if (menu2::CMenu2* now = page_grid(current_page_)) now->BringToFront();
    menu_->SetCursor({current_page_, 0}, false);
    play_system_sound("se001");
  }
}

bool save_load_menu_t::on_message(sys::HWND, sys::UINT message, sys::WPARAM, sys::LPARAM) {
  if (message == kFrameMessage) {
    // Grids put in retired_ stay alive until the next frame message reaches this screen.
    retired_.clear();
    step_page_keys();
    update_tabs();
  }
  return true;
}

// --- The two screens ---

void save_menu_t::on_slot_chosen(int slot) {
  if (slot < 0) {
    close_screen();
    return;
  }
  // Marks the slot in red while the save runs. It is cleared on failure alone, since success
  // closes the screen.
  pending_ = slot;
  // The answer may come after the screen is gone; the weak reference lets the callback notice that
  // and do nothing.
  std::weak_ptr<toplevel_menu_t> weak = weak_from_this();
  save_and_notify(slot, 0, system_group(), 0, 0, [weak](int result) {
    auto self = std::static_pointer_cast<save_menu_t>(weak.lock());
    if (!self) return;
    if (result != 0) {
      self->pending_ = -1;
    } else if (self->system_group()) {
      close_system_menus(false);
    } else {
      self->close_screen();
    }
  });
}

// Filled and empty manual slots can both be saved to; the automatic and interrupt slots cannot.
bool save_menu_t::slot_selectable(int slot, const data::save_slot_t&) const { return slot < data::kFirstAutoSlot; }

void load_menu_t::on_slot_chosen(int slot) {
  if (slot < 0) {
    close_screen();
    return;
  }
  pending_load_ = slot;
  std::weak_ptr<toplevel_menu_t> weak = weak_from_this();
  load_and_notify(slot, 0, system_group(), 0, 0, [weak](int result) {
    auto self = std::static_pointer_cast<load_menu_t>(weak.lock());
    // A successful load closes the system menus even if this screen is already gone, so that test
    // comes before self is checked.
    if (result == 0) {
      close_system_menus(true);
    } else if (self) {
      self->pending_load_ = -1;
      // A slot the load found damaged shows so.
      self->set_file_op(self->file_op(), true, -1);
    }
  });
}

bool load_menu_t::slot_selectable(int slot, const data::save_slot_t& info) const {
  return info.present && slot <= data::kInterruptSlot;
}

// --- Drawing ---

void save_load_menu_t::fill_rect(float x, float y, float w, float h, std::uint32_t colour, bool additive) {
  // Draws a plain rectangle that leaves the first pixel column and row free, so the cell's grid
  // lines stay visible. For x 10 and width 20 the edges are 10.5 and 29.5, which covers pixels 11
  // to 29.
  IDirect3DDevice9* device = menu2::WidgetDevice();
  if (!device) return;
  // Additive filling brightens what is below, as the slot and tab marks need; the other blend
  // covers it, as the ghost's dark background needs.
  graphic::render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, 1), src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
      dest(D3DRS_DESTBLEND, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA), z(D3DRS_ZENABLE, 1),
      z_func(D3DRS_ZFUNC, D3DCMP_ALWAYS), z_write(D3DRS_ZWRITEENABLE, 0);
  struct vertex_t {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  const float x0 = std::trunc(x + 1) - 0.5f, y0 = std::trunc(y + 1) - 0.5f;
  const float x1 = std::trunc(x + w) - 0.5f, y1 = std::trunc(y + h) - 0.5f;
  const vertex_t v[4] = {{x0, y0, 0, 1, colour}, {x1, y0, 0, 1, colour}, {x0, y1, 0, 1, colour}, {x1, y1, 0, 1, colour}};
  D3DTexture::DrawPrimitive(nullptr, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, v, sizeof(vertex_t));
}

// Draws a picture scaled to w by h. A state of 2 or more halves the base brightness to 128, and
// the brightness argument multiplies on top: 0.4 gives 102 in the normal state and 51 in the
// disabled one.
void save_load_menu_t::draw_picture(int state, float w, float h, float x, float y, D3DTexture* texture, float alpha,
                                    float brightness, bool point) {
  if (!texture || !texture->texture) return;
  IDirect3DDevice9* device = menu2::WidgetDevice();
  if (!device) return;
  const int base = state >= 2 ? 128 : 255;
  const int a = std::clamp(static_cast<int>(255 * alpha), 0, 255);
  const int lum = std::clamp(static_cast<int>(base * brightness), 0, 255);
  const D3DCOLOR colour = (static_cast<D3DCOLOR>(a) << 24) | (static_cast<D3DCOLOR>(lum) << 16) |
                          (static_cast<D3DCOLOR>(lum) << 8) | static_cast<D3DCOLOR>(lum);
  graphic::render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, 1), src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
      dest(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA), z(D3DRS_ZENABLE, 1), z_func(D3DRS_ZFUNC, D3DCMP_ALWAYS),
      z_write(D3DRS_ZWRITEENABLE, 0);
  graphic::sampler_state_guard_t u(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), v(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  graphic::filter_guard_t filter(point ? D3DTEXF_POINT : D3DTEXF_LINEAR);
  // The image may fill just part of its texture, as with 300 pixels in a 512 wide one; the
  // coordinates then end at 300/512 so the unused rest is not drawn.
  const float u1 = texture->width ? static_cast<float>(texture->imageWidth) / texture->width : 1.0f;
  const float v1 = texture->height ? static_cast<float>(texture->imageHeight) / texture->height : 1.0f;
  // Direct3D 9 puts pixel centres on whole numbers, so the half-pixel shift lines texels up with
  // pixels and keeps the picture sharp.
  const float x0 = std::trunc(x) - 0.5f, y0 = std::trunc(y) - 0.5f;
  const float x1 = std::trunc(x + w) - 0.5f, y1 = std::trunc(y + h) - 0.5f;
  const menu2::ScreenVertex q[4] = {{x0, y0, 0, 1, colour, 0, 0},
                                    {x1, y0, 0, 1, colour, u1, 0},
                                    {x0, y1, 0, 1, colour, 0, v1},
                                    {x1, y1, 0, 1, colour, u1, v1}};
  D3DTexture::DrawPrimitive(texture, menu2::kScreenVertexFvf, q, sizeof q[0]);
}

// Paints one cell, in the grid or as the half-transparent copy under the pointer during a drag.
// The order matters: background mark, thumbnail, texts, then the small kind picture on top of
// them.
void save_load_menu_t::draw_slot_cell(float x, float y, float w, float h, int state, const save_slot_cell_t& cell,
                                      std::uint32_t colour, bool ghost) const {
  const saveload_layout_t& l = layout_;
  const float m = l.margin;
  // An empty disabled cell shows its placeholder at normal strength, while a filled one that
  // cannot be chosen is dimmed further. During a drag all disabled cells are dimmed, so the
  // possible targets stand out.
  const bool live = cell.exists || cell.enabled || ghost || dragged_ >= 0;
  if (ghost)
    fill_rect(x, y, w, h, 0xA0000000u, false);
  else if (cell.slot == pending_)
    fill_rect(x, y, w, h, 0xA0FF0000u, true);
  else if (cell.slot == source_ || cell.slot == pending_load_)
    fill_rect(x, y, w, h, 0x64C0FF00u, true);
  {
    // Mipmaps are left out for thumbnails that ask for point filtering.
    graphic::sampler_state_guard_t mip(0, D3DSAMP_MIPFILTER,
                                       MipMapAllowed && !cell.point_filter ? D3DTEXF_POINT : D3DTEXF_NONE);
    draw_picture(state, static_cast<float>(l.thumb_width), static_cast<float>(l.thumb_height),
                 x + l.cell_width - l.thumb_width - m, y + m, cell.thumbnail.get(), ghost ? 0.5f : 1.0f,
                 live && !cell.enabled ? 0.4f : 1.0f, cell.point_filter);
  }
  std::uint32_t base, shadow_override = 0;
  if (state >= 2) {
    base = colour ? colour : 0xFF7F7F7Fu;
    shadow_override = 0xFF303030u;
  } else {
    base = colour ? colour : kWhite;
  }
  static const float kWide[8] = {-2, 0, 2, 0, 0, -2, 0, 2};
  static const float kNear[16] = {-1, 0, 1, 0, 0, -1, 0, 1, -1, -1, -1, 1, 1, -1, 1, 1};
  static const float kNone[2] = {0, 0};
  for (int i = 0; i < 5; ++i) {
    const std::string& text = cell.texts[static_cast<std::size_t>(i)].text;
    D3DFont* font = cell_fonts_[static_cast<std::size_t>(i)].get();
    if (text.empty() || !font) continue;
    // White stands for no special colour, and each text then takes its own from the table. Another
    // base colour, such as the grey of a disabled cell, applies to all five texts.
    const std::uint32_t c = base == kWhite ? kCellColour[i] : base;
    // Disabled: every text, the date too, over the dark grey halo.
    const std::uint32_t shadow = state >= 2 ? shadow_override : kCellShadow[i];
    const int tx = static_cast<int>(std::trunc(x + cell.texts[static_cast<std::size_t>(i)].x));
    const int ty = static_cast<int>(std::trunc(y + cell.texts[static_cast<std::size_t>(i)].y));
    const std::uint32_t flags = font->draw_flags;
    // Player text must appear as typed, so markup is turned off and the low style bits cleared.
    // The flags are put back after drawing because the font is shared by all cells.
    font->draw_flags = (flags & ~0x7u) | D3DFont::NoMarkup;
    if (shadow) {
      // Builds a soft halo: four copies two pixels away at a third of the alpha (0xFF becomes
      // 0x55), then eight solid ones a pixel away. The text itself goes last, so it lies on top.
      font->default_color = ((shadow >> 24) / 3) << 24 | (shadow & 0xFFFFFFu);
      font->Draw(tx, ty, kWide, 4, text.c_str());
      font->default_color = shadow;
      font->Draw(tx, ty, kNear, 8, text.c_str());
    }
    font->default_color = c;
    font->Draw(tx, ty, kNone, 1, text.c_str());
    font->draw_flags = flags;
  }
  if (D3DTexture* picture = cell.kind_picture.get()) {
    const float S = static_cast<float>(l.scale);
    draw_picture(state, picture->imageWidth * S, picture->imageHeight * S, x + m,
                 y + m + l.thumb_height - picture->imageHeight * S, picture, 1, 1, false);
  }
}

void save_load_menu_t::draw_tab_item(const menu2::CMenu2Item::SDrawParam& p) const {
  if (!p.item) return;
  const int t = static_cast<int>(p.item->UserInt());
  const bool current = t == current_page_;
  // Marks the tab that holds the source slot, so it can be found from other pages: slot 37 marks
  // tab 3. This comes before the mark of the current page.
  if (source_ >= 0 && source_ / kSlotsPerPage == t)
    fill_rect(p.x, p.y, p.w, p.h, 0x64C0FF00u, true);
  else if (current)
    fill_rect(p.x, p.y, p.w, p.h, 0x6400FFA0u, true);
  menu2::CMenu2Item::SDrawParam q = p;
  menu2::MenuTextLayout(q, p.font, p.item->colour[std::clamp(p.state, 0, 2)],
                        current ? 0xFF000000u : p.item->shadowColour, 0, 0, p.item->text.c_str(),
                        static_cast<int>(p.item->text.size()), p.item->flags, p.item->MakeCache(), p.item->Revision());
}

// Keeps the command lit through both stages of a copy or move. The target stages are named one by
// one because their values are not the command ids 1 and 2.
void save_load_menu_t::draw_command_item(const menu2::CMenu2Item::SDrawParam& p) const {
  const int id = p.item ? static_cast<int>(p.item->UserInt()) : 0;
  const bool lit = p.item && (id == file_op_ || (file_op_ == fop_copy_to && id == 1) ||
                              (file_op_ == fop_move_to && id == 2));
  if (!lit) {
    menu2::CMenu2Item::CDefaultDraw{}(*command_, p);
    return;
  }
  fill_rect(p.x, p.y, p.w, p.h, 0x6400FFA0u, true);
  menu2::CMenu2Item::SDrawParam q = p;
  menu2::MenuTextLayout(q, p.font, p.item->colour[std::clamp(p.state, 0, 2)], 0xFF000000u, 0, 0, p.item->text.c_str(),
                        static_cast<int>(p.item->text.size()), p.item->flags, p.item->MakeCache(), p.item->Revision());
}

void save_load_menu_t::draw_frame_overlay() const {
  // Depth is off so the overlay lies over the widgets drawn before it, and the alpha test drops
  // fully transparent pixels.
  graphic::render_state_guard_t z(D3DRS_ZENABLE, 0), z_write(D3DRS_ZWRITEENABLE, 0), test(D3DRS_ALPHATESTENABLE, 1),
      ref(D3DRS_ALPHAREF, 0), func(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  const float S = static_cast<float>(layout_.scale);
  if (D3DTexture* t = title_picture_.get())
    draw_picture(0, t->imageWidth * S, t->imageHeight * S, layout_.title_x, layout_.title_y, t, 1, 1, false);
  if (D3DFont* font = prompt_font_.get(); font && !prompt_.empty()) {
    static const float kHalo[16] = {-1, 0, 1, 0, 0, -1, 0, 1, -1, -1, -1, 1, 1, -1, 1, 1};
    static const float kNone[2] = {0, 0};
    const int w = static_cast<int>(text_width(font, prompt_));
    // The layout gives the middle of the prompt, so half its measured width is taken off to find
    // the left end.
    const int x = static_cast<int>(layout_.prompt_x) - w / 2, y = static_cast<int>(layout_.prompt_y);
    const std::uint32_t flags = font->draw_flags;
    const D3DCOLOR colour = font->default_color;
    font->draw_flags = (flags & ~0x7u) | D3DFont::NoMarkup;
    font->default_color = 0xFF000000u;
    font->Draw(x, y, kHalo, 8, prompt_.c_str());
    font->default_color = 0xFFC8FFFFu;
    font->Draw(x, y, kNone, 1, prompt_.c_str());
    font->draw_flags = flags;
    font->default_color = colour;
  }
  if (D3DTexture* b = bin_picture_.get())
    draw_picture(0, b->imageWidth * S, b->imageHeight * S, static_cast<float>(bin_[0]), static_cast<float>(bin_[1]),
                 b, 1, 1, false);
  if (frame_) draw_drag_ghost(*frame_);
}

// --- The system menu ---

namespace {

constexpr int kSystemSave = 1, kSystemLoad = 2, kSystemBack = 3, kSystemScreen = 4, kSystemSettings = 5,
              kSystemTitle = 6, kSystemQuit = 7;
constexpr sys::UINT kRefreshScreenMode = 1109;
constexpr std::uint32_t kToggleScreenCommand = 41004, kSettingsCommand = 41012, kTitleCommand = 41002;

// The label names the mode the command leads to, not the one in use.
const char* screen_mode_text() { return WindowMode ? kTextToFullScreen : kTextToWindowMode; }

void add_system_item(menu2::CMenu2& menu, const char* utf8, int value, bool enabled) {
  menu2::CMenu2Item item(menu_text(utf8), kEntry, enabled ? kWhite : kGrey);
  // A disabled entry carries 0 and stays selectable; choosing it reaches the default case in
  // on_select, which plays the refusal sound.
  item.SetUserInt(enabled ? value : 0);
  menu.AppendItem(std::move(item));
}

}  // namespace

system_menu_t::system_menu_t() : toplevel_menu_ex(true) {
  menu_->SetWrap(false, true);
  menu_->SetFont(menu_font_height(ScreenScale), std::numeric_limits<float>::quiet_NaN());
  // Saving and loading are greyed while another save or load screen is open, and otherwise follow
  // the story flags. These states are fixed when the menu is made, not updated while it is open.
  const bool free = !save_load_menu_is_open();
  add_system_item(*menu_, "セーブ", kSystemSave, free && saving_enabled());
  add_system_item(*menu_, "ロード", kSystemLoad, free && loading_enabled());
  add_system_item(*menu_, screen_mode_text(), kSystemScreen, true);
  add_system_item(*menu_, "環境設定", kSystemSettings, true);
  add_system_item(*menu_, "タイトルに戻る", kSystemTitle, story::system_flag(2));
  add_system_item(*menu_, "ゲーム終了", kSystemQuit, true);
  add_system_item(*menu_, "もどる", kSystemBack, true);
}

void system_menu_t::on_select(menu2::CMenu2& menu, bool chosen, const menu2::Cell* position) {
  // Several choices below close the system menus, which can drop the last reference to this one
  // while it is still running.
  std::shared_ptr<toplevel_menu_t> hold = weak_from_this().lock();
  if (!chosen) {
    play_system_sound("se002");
    close_system_menus(false);
    return;
  }
  const int row = position ? position->row : -1;
  if (row < 0 || row >= menu.GetColumnCellCount()) return;
  DIApplication::PollMouseButtons();
  flush_key_messages();
  flush_mouse_messages();
  const menu2::CMenu2Item* item = menu.GetItemAt(0, row);
  const sys::HWND window = sys::MainWindow();
  switch (item ? static_cast<int>(item->UserInt()) : 0) {
    case kSystemSave:
    case kSystemLoad: {
      play_system_sound("se001");
      std::shared_ptr<save_load_menu_t> screen;
      if (item->UserInt() == kSystemSave)
        screen = std::make_shared<save_menu_t>(true, false, false, -1, 0);
      else
        screen = std::make_shared<load_menu_t>(true, false, false, -1, 0);
      // The screen is opened before it is pushed, so the stack receives it with its widgets built.
      // The page -1 asks for the page of the newest save.
      screen->open(nullptr);
      push_menu(screen);
      return;
    }
    case kSystemBack:
      play_system_sound("se002");
      close_system_menus(false);
      return;
    case kSystemScreen:
      play_system_sound("se001");
      sys::PostMessage(window, sys::WM_COMMAND, kToggleScreenCommand, 0);
      return;
    case kSystemSettings:
      play_system_sound("se001");
      // The menus go first, so the posted command does not find this menu still open and
      // on_message does not have to send it round again.
      close_system_menus(false);
      sys::PostMessage(window, sys::WM_COMMAND, kSettingsCommand, 0);
      return;
    case kSystemTitle: sys::PostMessage(window, sys::WM_COMMAND, kTitleCommand, 0); return;
    case kSystemQuit: sys::PostMessage(window, sys::WM_CLOSE, 0, 0); return;
    default: play_system_sound("se003"); return;
  }
}

bool system_menu_t::on_message(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM) {
  if (message == sys::WM_COMMAND && (wparam & 0xFFFF) == kToggleScreenCommand) {
    // The label depends on the window mode, which the command is about to change. Posting the
    // refresh puts it behind the command, so the text is read after the change instead of before
    // it.
    sys::PostMessage(window, kRefreshScreenMode, 0, 0);
    return true;
  }
  if (message == sys::WM_COMMAND && (wparam & 0xFFFF) == kSettingsCommand) {
    // The settings command came while menus were open. They are closed, a mouse move with the
    // present pointer position is posted, and the command is posted again to arrive with no menu
    // in its way; returning false ends this first one here.
    close_all_menus();
    int x = 0, y = 0;
    sys::GetCursorClientPos(&x, &y);
    sys::PostMessage(window, sys::WM_MOUSEMOVE, 0, sys::MAKELPARAM(x, y));
    sys::PostMessage(window, sys::WM_COMMAND, kSettingsCommand, 0);
    return false;
  }
  if (message == kRefreshScreenMode) {
    const std::string& text = menu_text(screen_mode_text());
    for (int row = 0; row < menu_->GetColumnCellCount(); ++row) {
      menu2::CMenu2Item* item = menu_->GetItemAt(0, row);
      // The entry is found by its value and not by its row, so reordering the menu does not break
      // this. Text that is already right is left alone, which saves a needless Touch.
      if (item && item->UserInt() == kSystemScreen && item->text != text) {
        item->text = text;
        item->Touch();
      }
    }
    if (menu_->size[0] != menu2::CMenu2::kAuto || std::isnan(menu_->size[1])) {
      // The new label may be longer or shorter, so the width goes back to automatic and the menu
      // is flagged for a new layout; the height stays as it was.
      menu_->SetSize(menu2::CMenu2::kAuto, menu_->size[1]);
      menu_->changeFlags |= menu2::CMenu2::kItemsCleared;
    }
    return true;
  }
  return true;
}

// --- Queries and openers ---

bool system_menu_is_open() { return menu_kind_is_open<system_menu_t>(); }
bool save_load_menu_is_open() { return menu_kind_is_open<save_load_menu_t>(); }
// Counts only screens outside the system group, unlike save_load_menu_is_open. The openers below
// use it to refuse a second standalone screen.
bool save_load_menu_is_active() {
  for (const auto& m : menu_stack()) {
    if (dynamic_cast<save_load_menu_t*>(m.get()) && !m->system_group()) return true;
  }
  return false;
}

bool open_system_menu() {
  if (system_menu_is_open()) return false;
  push_menu(std::make_shared<system_menu_t>());
  return true;
}

bool system_menu_allowed() {
  if (save_load_menu_is_open()) return false;
  // With the menu already open it is allowed as long as no other member of its group, such as a
  // message box, is on the stack.
  if (system_menu_is_open()) {
    for (const auto& m : menu_stack()) {
      if (m->system_group() && !dynamic_cast<system_menu_t*>(m.get())) return false;
    }
    return true;
  }
  return Quitting == 0;
}

// Closes the menu if it is open, whatever else is on the stack; the permission test applies to
// opening alone.
bool toggle_system_menu() {
  if (system_menu_is_open()) return close_system_menus(false);
  return system_menu_allowed() && open_system_menu();
}

// Standalone is the opposite of belonging to the system group, hence the negation. The option is
// passed on as the forced switch, which makes both mode entries selectable outside the system menu
// too.
bool open_save_menu(bool standalone, bool option) {
  if (save_load_menu_is_active()) return false;
  auto screen = std::make_shared<save_menu_t>(!standalone, true, option, -1, 0);
  screen->open(nullptr);
  push_menu(screen);
  return true;
}

// The forced switch is off here, so a standalone load screen offers no change to saving.
bool open_load_menu(bool standalone) {
  if (save_load_menu_is_active()) return false;
  auto screen = std::make_shared<load_menu_t>(!standalone, true, false, -1, 0);
  screen->open(nullptr);
  push_menu(screen);
  return true;
}

}  // namespace varune::sysmenu
