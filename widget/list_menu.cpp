/*
 * Wraps a CMenu2 grid as a scene node with one or two columns, where each row carries a value for
 * its owner. The grid's hooks do not act on input or results themselves: they queue them, and
 * input later hands them to the owner's hooks and back to the grid. Changes of place, scroll or
 * cursor are likewise noted as pending and applied in prepare, which lays the grid out first.
 * Drawing goes through the grid's own hooks, which call back into item_draw for cells and
 * draw_buttons for the buttons.
 */
#include "widget/list_menu.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>

#include "platform/file_path.h"
#include "platform/input.h"
#include "platform/shell_settings.h"
#include "render/user_icon.h"
#include "vlib/fmath.h"
#include "vlib/input_info.h"
#include "vlib/scene_core.h"
#include "widget/font_maker.h"
#include "widget/menu2/draw_state.h"
#include "widget/shapes.h"

namespace varune::widget::menu {

namespace detail_list_menu {

// One colour for the whole program; a menu copies it at construction, so a later change reaches
// new menus only.
std::uint32_t& shadow_colour() {
  static std::uint32_t colour = 0;
  return colour;
}

// The registration token of opened menus.
std::weak_ptr<int>& token_ref() {
  static std::weak_ptr<int> ref;
  return ref;
}

bool has_backquote(const std::string& text) { return text.find('`') != std::string::npos; }

// Ties to even, at least 1.
int pixel_size(int size, float scale) {
  const float v = round_half_even(static_cast<float>(size) * scale);
  return std::max(1, static_cast<int>(v));
}

// Without an installed source this falls back to the current DIApplication; the result can still
// be null, which pad_held accepts.
const DIApplication* input_record() {
  const auto& source = varune::core::environment().input;
  return source ? source() : DIApplication::Current();
}

bool pad_held(const DIApplication* in, int button) {
  return in && (in->pad_state.js.rgbButtons[button] & 0x80) != 0;
}

// The screen scale of the shell (1 while unset).
float screen_scale() { return ScreenScale > 0 ? static_cast<float>(ScreenScale) : 1.0f; }

// Text width in pixels with the font's current flags.
float text_width(D3DFont* font, const std::string& text) {
  if (!font || text.empty()) return 0;
  return static_cast<float>(menu2::MeasureString(font, text).cx);
}

}  // namespace detail_list_menu

using namespace detail_list_menu;

std::uint32_t default_shadow_color() { return shadow_colour(); }
void set_default_shadow_color(std::uint32_t colour) { shadow_colour() = colour; }
// True while at least one opened menu still holds the shared token; draw picks its path by this.
bool registration_alive() { return !token_ref().expired(); }

// Builds the grid and ties it to this object through hooks. layout_rev starts one behind
// place_rev, which makes the first prepare run a layout.
menu_t::menu_t(std::int32_t priority, std::int32_t font_size, bool two_columns, const D3DXVECTOR2& position,
               float width, std::int32_t rows, std::pair<std::int32_t, std::int32_t> align)
    : draw::node_t(priority),
      inputter::node_t(priority),
      origin(position),
      width(width),
      rows(rows),
      font_size(font_size),
      line_height(font_size * 120 / 100),
      layout_rev(place_rev - 1),
      shadow_color(shadow_colour()) {
  // A NaN coordinate selects the default for that axis, 640 across or 360 down.
  position_ = {std::isnan(position.x) ? 640.0f : position.x, std::isnan(position.y) ? 360.0f : position.y};
  align_h_ = align.first;
  align_v_ = align.second;
  grid = menu2::CMenu2::Create();
  grid->visible = false;
  grid->warpState = 0;
  grid->SetWrap(false, true);
  grid->decideNoCell = false;
  grid->cancelNoCell = true;
  if (bokeh_enabled()) {
    if (auto* frame = dynamic_cast<menu2::CStandardFrameAppearance*>(grid->frameAppearance.get())) frame->bokeh = true;
  }
  if (!grid->longCancel) grid->longCancel = menu2::CWidget::CLongCancel::Acquire();
  // The hooks hold the menu weakly: the grid may outlive it for a moment
  // inside a pass.
  menu_t* self = this;
  // Puts the input into input_queue and returns -1 in place of its code; menu_t::input later shows
  // it to the owner and runs it through ExecuteInput.
  grid->PostInputFilter = [self](menu2::CMenu2&, menu2::Input_ID code, bool repeat, bool by_pointer,
                                 bool drag_step) -> menu2::Input_ID {
    if (!by_pointer) {
      const DIApplication* in = input_record();
      if (input_info::pad_triggers(in) != 0) {
        // With triggers reported, a code that did not come from the pointer is dropped if a pad
        // button for that same code is held, such as 4 for page up. With no input record no button
        // counts as held, so nothing is dropped.
        const bool drop = (code == menu2::Input_PageUp && pad_held(in, 4)) ||
                          (code == menu2::Input_PageDown && pad_held(in, 5)) ||
                          (code == menu2::Input_Decide && (pad_held(in, 0) || pad_held(in, 3))) ||
                          (code == menu2::Input_Cancel && (pad_held(in, 1) || pad_held(in, 2)));
        if (drop) return static_cast<menu2::Input_ID>(-1);
      }
    }
    if (drag_step) return menu2::Input_None;
    self->input_queue.push_back({code, repeat, by_pointer});
    return static_cast<menu2::Input_ID>(-1);
  };
  // Results wait in a queue until deliver_results has an input state to pass to the owner. A
  // result without a cell is stored with column and row -1.
  grid->OnResult = [self](menu2::CMenu2&, bool decided, const menu2::Cell* cell, bool by_pointer) {
    self->result_queue.push_back({decided, cell ? cell->column : -1, cell ? cell->row : -1, by_pointer});
  };
  // A shown button over the body takes the pointer from the cells under it.
  grid->HitFilter = [self](menu2::CMenu2&, const menu2::Cell&, const menu2::CMenu2::FRect&, int x, int y) {
    const float px = static_cast<float>(x), py = static_cast<float>(y);
    // A NaN left edge marks a rectangle that has not been placed, which cannot be hit.
    const auto in = [px, py](const float r[4]) {
      return !std::isnan(r[0]) && px >= r[0] && px < r[2] && py >= r[1] && py < r[3];
    };
    for (const std::unique_ptr<aux_button_t>& b : self->buttons_) {
      if (b && (in(b->hit) || (b->placement && in(b->placement->computed)))) return false;
    }
    return true;
  };
  grid->BeforeDraw = [](const menu2::CMenu2&, bool) { return true; };
  grid->AfterDraw = [self](const menu2::CMenu2& g, bool stencil) { self->draw_buttons(g, stencil); };
  grid->ItemDraw = [self](const menu2::CMenu2& g, const menu2::CMenu2Item::SDrawParam& p) { self->item_draw(g, p); };
  if (two_columns) {
    pair = std::make_unique<pair_t>();
    if (!(grid->InsertColumn() >= 2 || grid->ColumnCount() == 2)) grid->ResizeColumns(2);
    if (menu2::CCursorAppearance* cursor = grid->CursorAppearance(); cursor && !cursor->whole_row) {
      cursor->whole_row = true;
      cursor->Restart();
    }
    // The two columns act as a single row, so left and right have no cell to move to and turn
    // pages instead.
    grid->PreInputFilter = [](menu2::CMenu2&, menu2::Input_ID code, bool, bool, bool drag_step) -> menu2::Input_ID {
      if (drag_step) return menu2::Input_None;
      switch (code) {
        case menu2::Input_Left:
        case menu2::Input_ShiftPageUp: return menu2::Input_PageUp;
        case menu2::Input_Right:
        case menu2::Input_ShiftPageDown: return menu2::Input_PageDown;
        case menu2::Input_ShiftHome: return menu2::Input_Home;
        case menu2::Input_ShiftEnd: return menu2::Input_End;
        default: return menu2::Input_None;
      }
    };
    // Keeps the cursor in the last column. The test for a different column also ends the recursion
    // if SetCursor runs this hook again.
    grid->OnCursorMoved = [](menu2::CMenu2& g, const menu2::Cell& cursor) {
      const int last = g.ColumnCount() - 1;
      if (last > 0 && cursor.column != last) g.SetCursor({last, cursor.row}, false);
    };
  }
}

menu_t::~menu_t() {
  // The grid may outlive the menu (a pass holds it): its hooks must not
  // reach back.
  if (grid) {
    grid->PostInputFilter = {};
    grid->PreInputFilter = {};
    grid->HitFilter = {};
    grid->OnResult = {};
    grid->AfterDraw = {};
    // A drawer that does not refer to this menu, for a grid that is still held by a pass.
    grid->ItemDraw = menu2::CMenu2Item::CDefaultDraw{};
    grid->OnCursorMoved = {};
    grid->visible = false;
  }
}

// --- Items ---

void menu_t::give_index(menu2::CMenu2Item& item, std::uint32_t index) {
  item.shadowColour = shadow_color;
  item.SetUserPointer(reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)));
  if (has_backquote(item.text)) {
    item.flags |= kSplitFlag;
  } else {
    item.flags &= ~kSplitFlag;
  }
}

// The value goes in first, so the new size is the row's 1-based index. Both cells get the same
// index, and with a single column the second item is ignored.
void menu_t::add_item(menu2::CMenu2Item&& first, menu2::CMenu2Item&& second, const any::CAny& value) {
  values.push_back(value);
  const auto index = static_cast<std::uint32_t>(values.size());
  give_index(first, index);
  grid->AppendItem(std::move(first));
  if (two_columns()) {
    give_index(second, index);
    menu2::CMenu2::InsertScope scope(*grid, 1);
    grid->AppendItem(std::move(second));
  }
}

// Mode 0 centres, 1 aligns right and other modes leave the alignment to flags. Centred text gets
// the prefix on both sides, which keeps it in the middle. The empty second cell keeps the columns
// equally long in a two-column menu.
void menu_t::add_text_row(int mode, const std::string& text, const any::CAny& value, std::uint32_t colour,
                          std::uint32_t flags) {
  menu2::CMenu2Item first;
  if (mode == 0) {
    first = menu2::CMenu2Item(prefix + text + prefix, flags | menu2::CMenu2Item::AlignCentre);
  } else if (mode == 1) {
    first = menu2::CMenu2Item(prefix + text, flags | menu2::CMenu2Item::AlignRight);
  } else {
    first = menu2::CMenu2Item(prefix + text, flags);
  }
  first.SetColor(colour);
  add_item(std::move(first), menu2::CMenu2Item(std::string(), flags), value);
}

// The prefix goes on the outer sides, before the label and after the right-aligned value, as a
// margin at both edges of the row.
void menu_t::add_pair_item(const std::string& label, const std::string& value_text, const any::CAny& value,
                           std::uint32_t colour, std::uint32_t label_flags, std::uint32_t value_flags) {
  menu2::CMenu2Item first(prefix + label, label_flags);
  menu2::CMenu2Item second(value_text + prefix, value_flags | menu2::CMenu2Item::AlignRight);
  first.SetColor(colour);
  second.SetColor(colour);
  add_item(std::move(first), std::move(second), value);
}

void menu_t::add_number_item(const std::string& label, int number, const any::CAny& value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", number);
  menu2::CMenu2Item first(prefix + label, 0);
  menu2::CMenu2Item second(text + prefix, menu2::CMenu2Item::AlignRight);
  first.SetColor(0xffffffffu);
  second.SetColor(0xffffffffu);
  add_item(std::move(first), std::move(second), value);
}

void menu_t::set_titles(menu2::CMenu2Item&& first, menu2::CMenu2Item&& second) {
  const bool had = grid->HasColumnTitles();
  first.shadowColour = shadow_color;
  second.shadowColour = shadow_color;
  grid->SetColumnTitle(std::move(first), 0);
  if (two_columns()) grid->SetColumnTitle(std::move(second), 1);
  // Gaining or losing the title row changes the height, so the next prepare must lay out again.
  if (grid->HasColumnTitles() != had) ++place_rev;
}

void menu_t::set_title(const std::string& text, std::uint32_t colour) {
  menu2::CMenu2Item title(prefix + text + prefix, 0x1001a);
  title.SetColor(colour);
  set_titles(std::move(title), menu2::CMenu2Item());
}

void menu_t::set_user_icon(const std::string& name) {
  if (name == user_icon && icon_divisions == 20) return;
  user_icon = name;
  icon_divisions = 20;
  ++place_rev;
  // pixel_size returns at least 1, so 0 cannot match and the next layout rebuilds the fonts with
  // the new icon.
  font_px = 0;
}

// Changes the cells and titles present now; rows added afterwards still take shadow_color.
void menu_t::set_shadow_black() {
  auto paint = [](menu2::CMenu2Item& item) {
    if (item.shadowColour == 0xff000000u) return;
    item.shadowColour = 0xff000000u;
    item.Touch();
  };
  const bool titles = grid->HasColumnTitles();
  for (menu2::CMenu2::column_t& column : grid->columns) {
    for (menu2::CMenu2Item& item : column.cells) paint(item);
    if (titles) paint(column.title);
  }
  grid->changeFlags |= menu2::CMenu2::kCursorBoth;
}

// Null for a null item, for index 0 and for an index beyond the stored values. The 1-based index
// is turned back here.
const any::CAny* menu_t::value_of(const menu2::CMenu2Item* item) const {
  if (!item) return nullptr;
  const auto index = reinterpret_cast<std::uintptr_t>(item->GetUserPointer());
  if (index == 0 || index > values.size()) return nullptr;
  return &values[index - 1];
}

const any::CAny* menu_t::value_at(int row) const { return value_of(grid->GetItem({0, row})); }

int menu_t::item_count() const { return grid->GetColumnCellCount(); }

// Rows without a value are passed over, and the walk stops as soon as visit returns false. The
// second item is null in a menu with one column.
void menu_t::for_each_row(
    const std::function<bool(const any::CAny&, menu2::CMenu2Item&, menu2::CMenu2Item*)>& visit) {
  menu2::CMenu2::InsertScope scope(*grid, 0);
  const int n = grid->GetColumnCellCount();
  for (int row = 0; row < n; ++row) {
    menu2::CMenu2Item* first = grid->GetItemAt(0, row);
    const any::CAny* value = value_of(first);
    if (!first || !value) continue;
    menu2::CMenu2Item* second = two_columns() ? grid->GetItemAt(1, row) : nullptr;
    if (!visit(*value, *first, second)) return;
  }
}

// The cursor's row counted from the top of the view: row 7 at offset 60 with cells of 20 gives 7 -
// 3 = 4. A pending row counts as the cursor already, so callers need not wait for prepare.
int menu_t::visible_cursor_row() {
  int row = grid->GetCursor().row;
  if (pending_row != INT_MIN) {
    row = resolve_pending_row(pending_row, item_count());
    row = std::clamp(row, 0, std::max(0, item_count() - 1));
  }
  const float cell = grid->GetCellSize().second;
  const float offset = grid->GetScrollOffset().second;
  return row - (cell > 0 ? static_cast<int>(round_half_away(offset / cell)) : 0);
}

float menu_t::scroll_offset() {
  return std::isnan(pending_scroll) ? grid->GetScrollOffset().second : pending_scroll;
}

void menu_t::reapply_cursor_hook() {
  if (grid->OnCursorMoved) grid->OnCursorMoved(*grid, grid->GetCursor());
}

// The decide step first asks for row 0, while the cancel step carries INT_MIN and leaves the
// cursor where it is.
void menu_t::queue_scripted_decide() { script_queue.push_back({menu2::Input_Decide, false, false, 0}); }
void menu_t::queue_scripted_cancel() { script_queue.push_back({menu2::Input_Cancel, false, false, INT_MIN}); }

void menu_t::open() {
  menu2::CWidgets* widgets = menu2::CWidgets::Instance();
  // The first open joins the token shared by the opened menus, or creates it, and gives the grid
  // its layer. Later calls just raise that layer, since the token is already held.
  if (!token) {
    token = token_ref().lock();
    if (!token) {
      token = std::make_shared<int>(0);
      token_ref() = token;
    }
    widgets->PutOnNewLayer(grid.get());
  }
  widgets->RaiseLayer(grid.get());
}

// --- Layout ---

void menu_t::build_fonts() {
  // Returns null when no font could be made, in which case the callers below keep the font they
  // have.
  auto make = [this](int kind) -> std::shared_ptr<D3DFont> {
    std::shared_ptr<D3DFont> font = menu2::MakeSharedFont(font_px, kind, false, 0, menu2::kWidgetFontTail);
    if (!font) return font;
    font->user_icon = icon_;
    font->draw_flags = 0x10c00u;
    return font;
  };
  if (!user_icon.empty()) {
    icon_.reset();
    if (const char* path = GetFilePath(CurrentDataPathTable, 18, user_icon.c_str())) {
      auto strip = std::make_shared<D3DFont_UserIcon>(path, 0);
      if (strip->texture && icon_divisions > 0) {
        // The strip is cut into square cells by its width: 640 pixels in 20 divisions give cells
        // of 32, and a height of 64 then gives 2 rows.
        const int cell = std::max(1, static_cast<int>(strip->texture->imageWidth) / icon_divisions);
        strip->size = cell;
        strip->columns = icon_divisions;
        strip->rows = std::max(1, static_cast<int>(strip->texture->imageHeight) / cell);
      }
      icon_ = strip;
    }
  } else {
    // The shared strip of that division count, when one was made; else the
    // program-wide icon applies.
    icon_ = FindUserIcon(icon_divisions);
  }
  if (std::shared_ptr<D3DFont> f = make(2)) grid->SetFont(std::move(f));
  if (pair) {
    if (std::shared_ptr<D3DFont> f = make(1)) pair->font = std::move(f);
    // Moves the second column's text down by 12 percent of the font size, 3 pixels for a font of
    // 25.
    pair->offset_y = static_cast<float>(font_px * 12 / 100);
  }
}

// Sizes fonts, rows and grid, and places the grid last, because on_layout may still change the
// width that the alignment uses.
void menu_t::layout(const draw_context_t& context, float scale_x, float scale_y) {
  const int px = pixel_size(font_size, scale_y);
  // Fonts are rebuilt only when their pixel size changes, so moving the menu does not recreate
  // them.
  if (px != font_px) {
    font_px = px;
    build_fonts();
  }
  for (D3DFont* f : {grid->GetFont(), pair && pair->font ? pair->font.get() : nullptr}) {
    if (!f) continue;
    f->draw_flags = bold ? (f->draw_flags | kBoldFlag) : (f->draw_flags & ~kBoldFlag);
    f->draw_flags &= ~7u;
  }
  line_height = font_size * line_spacing / 100;
  // The spacing is a percentage of the font size: 120 with a font of 30 pixels gives rows of 36.
  const int row_px = line_spacing * px / 100;
  int n = rows;
  // A negative row count makes the menu as tall as its items.
  if (rows < 0) n = item_count();
  if (rows == 1 && grid->showScrollBars) {
    grid->showScrollBars = false;
    grid->changeFlags |= menu2::CMenu2::kDecorations;
  }
  const bool titles = grid->HasColumnTitles();
  if (titles) grid->SetHeaderSize(FLT_MIN, static_cast<float>(row_px));
  const float H = static_cast<float>((titles ? row_px : 0) + n * row_px);
  const int columns = two_columns() ? 2 : 1;
  if (!std::isnan(width)) {
    const float W = round_half_even(scale_x * width);
    // Rounding the cell down keeps the columns together within the width: 401 over two columns
    // gives 200 each.
    grid->SetCellSize(std::floor(W / static_cast<float>(columns)), static_cast<float>(row_px));
    grid->SetSize(W, H);
  } else if (two_columns()) {
    D3DFont* f0 = grid->GetFont();
    D3DFont* f1 = pair->font ? pair->font.get() : f0;
    float W = 0;
    // Measures label, gap and value together, as they share one row: 100 and 40 pixels with a font
    // of 30 need 100 + 15 + 40 = 155. The widest row sets the width.
    auto row_width = [&](const menu2::CMenu2Item* a, const menu2::CMenu2Item* b) {
      float w = a ? text_width(f0, a->text) : 0;
      if (a && b) w += static_cast<float>(px / 2);
      if (b) w += text_width(f1, b->text);
      W = std::max(W, w);
    };
    const int count = std::max(grid->columns[0].cells.size(), grid->columns[1].cells.size());
    for (int r = 0; r < count; ++r) row_width(grid->GetItemAt(0, r), grid->GetItemAt(1, r));
    if (titles) row_width(&grid->columns[0].title, &grid->columns[1].title);
    W = std::ceil(W);
    grid->SetCellSize(std::floor(W / 2), static_cast<float>(row_px));
    grid->SetSize(W, H);
  } else {
    // The automatic width: the widest text of the column and its title.
    D3DFont* f0 = grid->GetFont();
    float widest = 0;
    for (const menu2::CMenu2Item& item : grid->columns[0].cells) widest = std::max(widest, text_width(f0, item.text));
    if (titles) widest = std::max(widest, text_width(f0, grid->columns[0].title.text));
    grid->SetCellSize(grid->fixedCell[0], static_cast<float>(row_px));
    grid->SetSize(std::trunc(widest + 0.9f), H);
  }
  grid->Layout();
  if (on_layout) on_layout(*grid);
  logical_width = grid->size[0];
  const point2_t anchor = transform_point(context.transform, {position_.x, position_.y});
  const float w = grid->size[0];
  float x = anchor.x, y = anchor.y;
  // 0 centres on the anchor and 1 puts the right edge there; other values keep the left edge. An
  // anchor at 640 and a width of 300 give 490 when centred.
  if (align_h_ == 0) {
    x -= w / 2;
  } else if (align_h_ == 1) {
    x -= w;
  }
  if (align_v_ == 0) {
    y -= H / 2;
  } else if (align_v_ == 1 || align_v_ == 2) {
    y -= H;
  }
  grid->SetPosition(round_half_even(x), round_half_even(y));
  // Back from pixels to the shell's units: 450 at a screen scale of 2 becomes 225.
  logical_width = std::ceil(logical_width / screen_scale());
}

// Applies what has been noted since the last frame, in a fixed order: layout first, because
// scrolling needs the cell sizes, then scroll, cursor and reveal. The reveal comes last so that
// the cursor ends up in view even after a scroll request.
void menu_t::prepare(draw_context_t& context) {
  std::shared_ptr<menu_t> hold = weak_from_this().lock();
  sys::d3d9::D3DVECTOR scale{1, 1, 1}, translation{0, 0, 0};
  quaternion_t rotation{};
  if (decompose_transform(context.transform, &scale, &rotation, &translation)) {
    const float s[3] = {scale.x, scale.y, scale.z}, t[3] = {translation.x, translation.y, translation.z};
    // The layout depends on scale and translation, so a change in either makes it stale; rotation
    // is not compared. If the transform cannot be decomposed, the previous values stay in use.
    if (!std::equal(s, s + 3, cached_scale) || !std::equal(t, t + 3, cached_translation)) {
      std::copy(s, s + 3, cached_scale);
      std::copy(t, t + 3, cached_translation);
      layout_rev = place_rev - 1;
    }
  }
  if (layout_rev != place_rev) {
    // Marked current before the call, so a place_rev raised by on_layout during it causes another
    // layout next time.
    layout_rev = place_rev;
    layout(context, cached_scale[0], cached_scale[1]);
  }
  const bool two = two_columns();
  if (!std::isnan(pending_scroll)) {
    grid->SetScrollOffset(0, round_half_even(pending_scroll));
    // Asks for a plain reveal unless one is already set, so a requested reveal with margin is
    // kept.
    if (pending_reveal == 0) pending_reveal = 1;
    pending_scroll = std::numeric_limits<float>::quiet_NaN();
  }
  if (pending_row != INT_MIN) {
    int row = resolve_pending_row(pending_row, item_count());
    row = std::clamp(row, 0, std::max(0, item_count() - 1));
    // Two-column menus keep the cursor in column 1, as the OnCursorMoved hook does.
    grid->SetCursor({two ? 1 : 0, row}, false);
    if (pending_reveal == 0) pending_reveal = 1;
    pending_row = INT_MIN;
  }
  if (pending_reveal == 1) {
    grid->ScrollIntoView(grid->GetCursor());
  } else if (pending_reveal == 2) {
    grid->ScrollIntoViewWithMargin(grid->GetCursor(), kRevealMargin);
  }
  pending_reveal = 0;
  if (first_prepare) {
    first_prepare = false;
    if (two && grid->ColumnCount() > 1) {
      const menu2::Cell c = grid->GetCursor();
      if (c.column != grid->ColumnCount() - 1) grid->SetCursor({grid->ColumnCount() - 1, c.row}, false);
    }
    grid->warpState = 1;
    grid->warpForce = false;
    menu2::CWidgets::Instance()->warpCountdown = 2;
  }
}

// While an opened menu holds the token this merely marks the grid visible. Otherwise the grid is
// drawn here at once, in a draw state of its own, and hidden again.
void menu_t::draw(draw_context_t&) {
  grid->visible = true;
  if (registration_alive()) return;
  {
    menu2::CWidgetDrawState state(false);
    if (grid->visible) {
      grid->drawnFrame = menu2::CWidgets::Instance()->currentFrame;
      grid->Draw(false);
    }
  }
  grid->visible = false;
}

// --- Drawing of the cells ---

void menu_t::item_draw(const menu2::CMenu2& g, const menu2::CMenu2Item::SDrawParam& p) const {
  if (!p.item) return;
  const menu2::CMenu2Item& item = *p.item;
  // The state indexes the item's three colours, so it is forced into 0 to 2.
  const int state = std::clamp(p.state, 0, 2);
  const std::uint32_t colour = item.colour[state];
  if (pair && pair->font && p.cell.column > 0) {
    menu2::MenuTextLayout(p, pair->font.get(), colour, item.shadowColour, pair->offset_x, pair->offset_y,
                          item.text.c_str(), static_cast<int>(item.text.size()), item.flags, item.MakeCache(),
                          item.Revision());
    return;
  }
  D3DFont* font = p.font;
  const bool title = p.cell.row < 0 || p.cell.column < 0;
  if (title) {
    if (!font) return;
    // The font is shared with the other cells, so its flags are changed for the title alone and
    // put back afterwards, apart from the low three bits, which stay clear.
    const std::uint32_t saved = font->draw_flags;
    font->draw_flags &= ~0x807u;
    menu2::MenuTextLayout(p, font, colour, item.shadowColour, 0, 0, item.text.c_str(),
                          static_cast<int>(item.text.size()), item.flags, item.MakeCache(), item.Revision());
    font->draw_flags = saved & ~7u;
    return;
  }
  // Draws the pieces between backquotes one by one, each after the first with the prefix in front.
  // For "A`B`" that is A, then the prefix and B; the empty piece at the end is left out. No cache
  // is passed, since one item stands for several texts here.
  if ((item.flags & kSplitFlag) && has_backquote(item.text)) {
    const std::string& text = item.text;
    std::size_t start = 0;
    bool first = true;
    for (;;) {
      const std::size_t mark = text.find('`', start);
      const std::string piece = text.substr(start, mark == std::string::npos ? std::string::npos : mark - start);
      if (first || mark != std::string::npos || !piece.empty()) {
        const std::string drawn = first ? piece : prefix + piece;
        menu2::MenuTextLayout(p, font, colour, item.shadowColour, 0, 0, drawn.c_str(), static_cast<int>(drawn.size()),
                              item.flags, nullptr, item.Revision());
      }
      if (mark == std::string::npos) break;
      first = false;
      start = mark + 1;
    }
    (void)g;
    return;
  }
  menu2::MenuTextLayout(p, font, colour, item.shadowColour, 0, 0, item.text.c_str(),
                        static_cast<int>(item.text.size()), item.flags, item.MakeCache(), item.Revision());
}

// --- Input ---

void menu_t::reset_buttons() {
  for (auto& b : buttons_) {
    if (b) b->set_state(0);
  }
}

// Hands queued results to the owner and returns true if a hook ran. With neither hook set the
// queue is emptied, and a result whose own hook is missing is dropped.
bool menu_t::deliver_results(inputter::state_t& state) {
  if (!on_decide && !on_cancel) {
    result_queue.clear();
    return false;
  }
  bool used = false;
  while (!result_queue.empty()) {
    // Copied and removed before the hook runs, so the hook may change the queue.
    const result_notice_t notice = result_queue.front();
    result_queue.pop_front();
    const result_hook_t& hook = notice.decided ? on_decide : on_cancel;
    if (!hook) continue;
    menu2::CMenu2Item* item = notice.row >= 0 ? grid->GetItem({0, notice.row}) : nullptr;
    hook(state, item, value_of(item), notice.by_pointer);
    used = true;
  }
  return used;
}

// Works through queued input, or, with none waiting, advances a script by one step or lets the
// buttons take input. The buttons are reset whenever the grid or a script has something to do.
void menu_t::input(inputter::state_t& state) {
  // The owner's hooks may drop the owner's last reference to the menu.
  std::shared_ptr<menu_t> hold = weak_from_this().lock();
  // Input that arrives while disabled is thrown away rather than replayed later; scripted steps
  // stay queued.
  if (!state.input_enabled) {
    input_queue.clear();
    result_queue.clear();
    return;
  }
  if (input_queue.empty()) {
    if (script_queue.empty()) {
      std::weak_ptr<inputter::node_t> owner;
      if (hold) owner = std::static_pointer_cast<inputter::node_t>(hold);
      if (buttons_[close_slot]) {
        auto close = [this, &state](const inputter::state_t&, menu2::CMenu2Item* item, const any::CAny* value,
                                    bool repeat, bool) {
          // A held press must not cancel repeatedly, so repeats are refused; accepted ones reach
          // on_cancel as pointer input.
          if (repeat || !on_cancel) return false;
          return on_cancel(state, item, value, true);
        };
        buttons_[close_slot]->input(owner, state, close, true);
      }
      if (buttons_[left_slot]) buttons_[left_slot]->input(owner, state, on_left, true);
      if (buttons_[right_slot]) buttons_[right_slot]->input(owner, state, on_right, true);
      return;
    }
    reset_buttons();
    script_step_t& step = script_queue.front();
    // A step with a row takes several calls: the first requests the row, prepare moves the cursor
    // and clears pending_row, a later call queues the code, and the one after that runs it. This
    // lets the decision fall on the new row.
    if (step.row != INT_MIN) {
      pending_row = step.row;
      step.row = INT_MIN;
      return;
    }
    if (pending_row == INT_MIN) {
      input_queue.push_back({step.code, step.repeat, step.by_pointer});
      script_queue.pop_front();
    }
    return;
  }
  reset_buttons();
  // Results left from earlier go out before new input is run, which keeps them in order.
  bool used = deliver_results(state);
  while (!input_queue.empty()) {
    input_event_t event = input_queue.front();
    input_queue.pop_front();
    menu2::Input_ID code = event.code;
    bool repeat = event.repeat, by_pointer = event.by_pointer;
    if (on_input && on_input(state, *grid, code, repeat, by_pointer)) used = true;
    // A hook that leaves Input_None behind gets the original code back, so the grid still receives
    // the input even when the hook returned true.
    if (code == menu2::Input_None) code = event.code;
    if (grid->ExecuteInput(code, repeat, by_pointer)) used = true;
    // Delivered inside the loop so that the owner hears of this event's result before the next
    // event runs.
    if (deliver_results(state)) used = true;
  }
  // Tells nodes that receive this state later that the input has been taken.
  if (used) state.input_enabled = false;
}

}  // namespace varune::widget::menu
