// The legacy menu: data, layout and drawing (input and focus are in
// menu_input.cpp).
#include "widget/legacy/menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/font.h"
#include "render/font_tables.h"
#include "render/render_state.h"
#include "render/resource_lock.h"
#include "render/texture.h"
#include "vlib/input_info.h"
#include "vlib/scene_core.h"
#include "widget/menu2/appearance.h"
#include "widget/menu2/bokeh.h"

namespace detail_legacy_menu {

// Shared by all menus: the live list in creation order, the common frame pictures (one reference
// held per filled slot) and the font that Init gives to new menus.
struct Globals {
  std::vector<CMenu*> list;
  D3DTexture* frames[5] = {};
  bool haveDefaultFont = false;
  D3DFontDesc defaultFont{};
};

// A function-local static is built on first use, so a menu created during static initialisation
// still finds the list ready.
Globals& globals() {
  static Globals g;
  return g;
}

IDirect3DDevice9* device() { return g_d3dApp ? g_d3dApp->device : nullptr; }

// Gives the font back through ReleaseListedFont when the last shared_ptr to it goes, instead of
// deleting it.
struct FontReleaser {
  void operator()(D3DFont* f) const {
    if (f) ReleaseListedFont(f);
  }
};

// Returns an empty pointer when the font cannot be made; callers have to test for that.
std::shared_ptr<D3DFont> make_font(const D3DFontDesc& desc) {
  D3DFont* font = nullptr;
  if (FAILED(GetFont(&font, desc, 0)) || !font) return {};
  return std::shared_ptr<D3DFont>(font, FontReleaser{});
}

// The configured size stands in while there is no device or the present parameters still hold a
// zero, so Layout can run before the device exists.
int back_buffer_width() {
  if (g_d3dApp && g_d3dApp->present.BackBufferWidth) return static_cast<int>(g_d3dApp->present.BackBufferWidth);
  return ConfiguredScreenWidth;
}
int back_buffer_height() {
  if (g_d3dApp && g_d3dApp->present.BackBufferHeight) return static_cast<int>(g_d3dApp->present.BackBufferHeight);
  return ConfiguredScreenHeight;
}

// A missing texture or an empty target is skipped here, so callers pass optional pictures and
// collapsed rectangles without checking them first.
void quad(D3DTexture* t, float l, float top, float r, float b, float sl, float st, float sr, float sb,
          D3DCOLOR colour) {
  if (!t || r <= l || b <= top) return;
  const float dest[4] = {l, top, r, b};
  const float source[4] = {sl, st, sr, sb};
  t->DrawQuad(dest, source, colour, 0.0f);
}

void empty_rect(RECT* r) { *r = {0, 0, 0, 0}; }

// Returns false without touching the outputs when the main window is inactive. If no activity hook
// is installed, the window counts as active.
bool pointer(int* px, int* py) {
  const auto& active = varune::core::environment().main_window_active;
  if (active && !active()) return false;
  const auto& get = varune::input_info::environment().pointer;
  return get && get(px, py);
}

}  // namespace detail_legacy_menu

namespace dlm = detail_legacy_menu;

CMenuInputState& LegacyMenuInput() {
  static CMenuInputState state;
  return state;
}

// --- Program-wide state ---

const std::vector<CMenu*>& CMenu::List() { return dlm::globals().list; }

// Compares addresses only and never reads through the pointer, so it can be asked about a menu
// that has already been deleted.
bool CMenu::IsLive(const CMenu* menu) {
  const auto& list = dlm::globals().list;
  return menu && std::find(list.begin(), list.end(), menu) != list.end();
}

CMenu* CMenu::Focused() { return LegacyMenuInput().focused; }

D3DTexture* CMenu::FrameTexture(int i) { return i >= 0 && i < 5 ? dlm::globals().frames[i] : nullptr; }

void CMenu::SetDefaultFont(const D3DFontDesc& description) {
  dlm::globals().defaultFont = description;
  dlm::globals().haveDefaultFont = true;
}

// Also true when there are no menus.
bool CMenu::AllClosed() {
  for (const CMenu* m : dlm::globals().list) {
    if (!(m->style & kClosed)) return false;
  }
  return true;
}

// Drops only the references held by the common slots. Menus made earlier keep their pictures,
// because Init took a reference for each.
void CMenu::ReleaseFrameTextures() {
  for (D3DTexture*& t : dlm::globals().frames) {
    if (t) ReleaseListedTexture(t);
    t = nullptr;
  }
}

namespace {

// The five pictures "<stem><i><extension>" into the slots (released
// first); a missing one leaves its slot empty.
void load_frames(const char* name, D3DTexture* (&slots)[5]) {
  const std::string full = name ? name : "";
  const std::size_t dot = full.find_last_of('.');
  const std::size_t slash = full.find_last_of("\\/");
  // A dot counts only after the last slash: "ui/frame.png" becomes "ui/frame0.png" to
  // "ui/frame4.png", while "skin.v2/frame" has no extension and becomes "skin.v2/frame0".
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = has_extension ? full.substr(0, dot) : full;
  const std::string extension = has_extension ? full.substr(dot) : "";
  for (int i = 0; i < 5; ++i) {
    D3DTexture*& slot = slots[i];
    if (slot) ReleaseListedTexture(slot);
    slot = nullptr;
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "%d%s", i, extension.c_str());
    const std::string file = stem + suffix;
    // A path (what the script function hands over) is taken as it is; a bare
    // name (the start-up's) is looked up as a picture.
    std::string path = file;
    if (ResolveExistingPath(path.c_str()) != 1) {
      const char* found = GetFilePath(CurrentDataPathTable, 18, file.c_str());
      if (!found) continue;
      path = found;
      if (ResolveExistingPath(path.c_str()) != 1) continue;
    }
    D3DTexture* texture = nullptr;
    // Taken before the program-wide divisor is changed and held until this pass of the loop ends,
    // so no other holder of the lock sees the temporary value 1.
    std::lock_guard<std::recursive_mutex> lock(ResourceLock());
    const int saved = TextureLoadDivisor;
    TextureLoadDivisor = 1;
    const HRESULT hr = GetTexture(path.c_str(), &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    TextureLoadDivisor = saved < 1 ? 1 : saved;
    if (SUCCEEDED(hr) && texture) slot = texture;
  }
}

}  // namespace

void CMenu::LoadFrameTextures(const char* name) { load_frames(name, dlm::globals().frames); }

void CMenu::LoadOwnFrameTextures(const char* name) {
  load_frames(name, frameTextures);
  // The insets come from the picture sizes, so new pictures can move both rectangles.
  Layout();
}

// --- Life ---

CMenu::CMenu() {
  dlm::globals().list.push_back(this);
  menu2::FrameMetrics();
}

CMenu::~CMenu() {
  auto& list = dlm::globals().list;
  // Off the list before code 20 goes out: during that callback IsLive already answers false, while
  // the items and the font still exist.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  Notify(20, 0);
  for (D3DTexture*& t : frameTextures) {
    if (t) ReleaseListedTexture(t);
    t = nullptr;
  }
  itemFonts.clear();
  font.reset();
  items.clear();
  backdrop.reset();
  contentWidth = contentHeight = 0;
  Layout();
  Unfocus();
}

// On a nonzero answer to code 0 the menu deletes itself and null comes back, so it must have been
// made with new, and the caller may go on only with the returned pointer. That callback runs
// before the frame pictures and the font are set.
CMenu* CMenu::Init(int y_value, int item_height, Callback callback_fn, void* user_data, std::uint32_t style_bits) {
  x = INT_MIN;
  y = y_value;
  // At least 1, because drawing divides by the row height.
  itemHeight = std::max(1, item_height);
  callback = callback_fn;
  user = user_data;
  style = style_bits | kPointerToCursor;
  if ((style & 0x8802u) == 0) LegacyMenuInput().latch = true;
  // INT_MIN means "not fixed": Layout then takes the size from the content, just as it centres the
  // menu for an x or y of INT_MIN.
  fixedWidth = fixedHeight = INT_MIN;
  Layout();
  if (callback && Notify(0, 0) != 0) {
    delete this;
    return nullptr;
  }
  const auto& g = dlm::globals();
  // Slot 0 decides for the whole set: if it is empty, none of the common pictures is taken over.
  // Each copied pointer gets its own reference, which the destructor releases.
  if (g.frames[0]) {
    for (int i = 0; i < 5; ++i) {
      frameTextures[i] = g.frames[i];
      if (frameTextures[i]) frameTextures[i]->AddRef();
    }
  }
  if (g.haveDefaultFont) {
    SetFont(g.defaultFont);
  } else {
    D3DFontDesc d = DefaultMessageFontDesc();
    d.logfont.lfHeight = 24;
    SetFont(d);
  }
  Layout();
  return this;
}

void CMenu::SetFont(const D3DFontDesc& description) {
  fontDesc = description;
  font.reset();
  font = dlm::make_font(fontDesc);
}

// Tries again after an earlier failure, so a menu whose font could not be made can recover at the
// next AddItem or Draw.
void CMenu::EnsureFont() {
  if (!font) font = dlm::make_font(fontDesc);
}

int CMenu::AddItem(const ItemTemplate& t) {
  auto item = std::make_unique<Item>();
  item->flags = t.flags;
  item->text = t.text ? t.text : "";
  item->colour = t.colour;
  if (t.hint) item->hint = std::make_unique<std::string>(t.hint);
  item->value = t.value;
  EnsureFont();
  const int lines = 1 + static_cast<int>(std::count(item->text.begin(), item->text.end(), '\n'));
  int w = 0, h = 0;
  if (font) {
    const SIZE size = font->MeasureText(item->text.data(), item->text.data() + item->text.size());
    w = size.cx;
    h = size.cy;
  }
  if (lines > 1 && h != 0) {
    // With a measured height of 20, a two-line item gives 2.8 * 20 = 56. The height belongs to the
    // menu, not to the item, since rows are placed at index * itemHeight.
    itemHeight = static_cast<std::int32_t>((lines + 0.8) * h);
    linesPerItem = std::max(linesPerItem, lines);
  }
  item->rect = {0, 0, w, itemHeight};
  contentWidth = std::max(contentWidth, w);
  contentHeight += itemHeight;
  items.push_back(std::move(item));
  // Kept parallel to items: DrawItems looks up the shrunken font of row i at the same index. The
  // empty entry is filled when the row first needs it.
  itemFonts.emplace_back();
  Layout();
  return static_cast<int>(items.size()) - 1;
}

// A negative index means the cursor row. If that is out of range too, as in an empty menu, this
// throws, whereas CursorItem returns null.
CMenu::Item& CMenu::GetItem(int index) {
  if (index < 0) index = cursor;
  if (index < 0 || index >= static_cast<int>(items.size())) throw std::out_of_range("CMenu::GetItem");
  return *items[static_cast<std::size_t>(index)];
}

CMenu::Item* CMenu::CursorItem() {
  if (cursor < 0 || cursor >= static_cast<int>(items.size())) return nullptr;
  return items[static_cast<std::size_t>(cursor)].get();
}

// The row is clamped to the list, so one scrolled out of view still returns true but has no
// height: with the list at 100 to 200, rows of 30 and no scroll, index 5 gives top and bottom 200.
bool CMenu::ItemRect(RECT* out, int index) {
  if (index < 0) index = cursor;
  if (index < 0 || index >= static_cast<int>(items.size())) return false;
  const int top = listRect.top + index * itemHeight - scroll;
  *out = {listRect.left, std::clamp<LONG>(top, listRect.top, listRect.bottom), listRect.right,
          std::clamp<LONG>(top + itemHeight, listRect.top, listRect.bottom)};
  return true;
}

// Without a callback the answer is 0, which every caller here takes as "carry on".
int CMenu::Notify(int code, std::intptr_t value) { return callback ? callback(this, code, value, user) : 0; }

// --- Layout ---

void CMenu::Layout() {
  const auto& skin = menu2::FrameMetrics();
  const D3DTexture* t1 = frameTextures[1];
  const D3DTexture* t2 = frameTextures[2];
  const D3DTexture* t3 = frameTextures[3];
  // A metric of zero means the inset is taken from the picture, which holds the left and right
  // edges side by side: a 32-pixel picture gives 16. A nonzero metric replaces that, but only
  // where the picture exists.
  if (skin[0] == 0) {
    leftInset = t1 ? static_cast<int>(t1->sourceWidth) / 2 : 0;
    cornerWidth = leftInset != 0 ? leftInset : (t3 ? static_cast<int>(t3->sourceWidth) / 2 : 0);
  } else {
    leftInset = t1 ? skin[0] : 0;
    cornerWidth = t3 ? skin[0] : 0;
  }
  if (skin[1] == 0) {
    topInset = t2 ? static_cast<int>(t2->sourceHeight) / 2 : 0;
    cornerHeight = topInset != 0 ? topInset : (t3 ? static_cast<int>(t3->sourceHeight) / 2 : 0);
  } else {
    topInset = t2 ? skin[1] : 0;
    cornerHeight = t3 ? skin[1] : 0;
  }
  const int W = fixedWidth != INT_MIN ? fixedWidth : contentWidth;
  const int H = fixedHeight != INT_MIN ? fixedHeight : contentHeight;
  const int bw = dlm::back_buffer_width(), bh = dlm::back_buffer_height();
  int left = x != INT_MIN ? x : (bw - W) / 2;
  int top = y != INT_MIN ? y : (bh - H) / 2;
  // Example: screen 1280, width 400, inset 16 and x 1000 reach 1416, so left moves back by 136 to
  // 864. The lower limit comes second, so a menu too wide for the screen keeps its left edge
  // visible and runs over on the right. The vertical pair works the same way.
  if (left + W + leftInset > bw) left -= left + W + leftInset - bw;
  left = std::max(left, leftInset);
  if (top + H + topInset > bh) top -= top + H + topInset - bh;
  top = std::max(top, topInset);
  listRect = {left, top, left + W, top + H};
  outerRect = {left - leftInset, top - topInset, left + W + leftInset, top + H + topInset};
}

// --- Drawing ---

void CMenu::DrawScrollParts(float k) {
  D3DTexture* t4 = frameTextures[4];
  // The rectangles are emptied, not left alone, so that no area from an earlier frame stays behind
  // for parts that are no longer drawn.
  if (!t4 || items.size() < 2) {
    dlm::empty_rect(&upArrowRect);
    dlm::empty_rect(&downArrowRect);
    dlm::empty_rect(&thumbRect);
    return;
  }
  const auto& skin = menu2::FrameMetrics();
  // The picture is a 2 x 2 sheet: top left holds the two thumb caps, one above the other, top
  // right the thumb body, bottom left the down arrow and bottom right the up arrow.
  const int cw4 = static_cast<int>(t4->sourceWidth) / 2, ch4 = static_cast<int>(t4->sourceHeight) / 2;
  const int sw = static_cast<int>(k * cw4), sh = static_cast<int>(k * ch4);
  const int W = listRect.right - listRect.left, H = listRect.bottom - listRect.top;
  const int L = listRect.left, T = listRect.top;
  const float fcw = static_cast<float>(cw4), fch = static_cast<float>(ch4);
  const D3DCOLOR white = 0xFFFFFFFFu;

  if (!(style & 0x8022u) && H < contentHeight) {
    // The body is normally one scaled cell high. Only a very low list shrinks it in proportion to
    // the visible share: height 20 over content 900 gives 400 / 900 = 0, and the body quad is then
    // skipped.
    const int th = H >= contentHeight / itemHeight + sh ? sh : std::min(sh, H * H / std::max(1, contentHeight));
    const int left = L + W + static_cast<int>(k * skin[6] + 0.5f);
    // Maps the scroll range onto the free travel: height 300, body 16, content 900 and scroll 300
    // give 284 * 300 / 600 = 142, half way down. The product is formed in 64 bits so it cannot
    // overflow.
    const int top = T + static_cast<int>(static_cast<long long>(H - th) * scroll / std::max(1, contentHeight - H)) +
                    static_cast<int>(k * skin[7] + 0.5f);
    const float l = static_cast<float>(left), r = static_cast<float>(left + sw);
    if (th > 0) dlm::quad(t4, l, top, r, top + th, fcw, 1, 2 * fcw, fch - 1, white);
    dlm::quad(t4, l, top - sh / 2, r, top, 0, 0, fcw, fch / 2, white);
    dlm::quad(t4, l, top + th, r, top + th + sh / 2, 0, fch / 2, fcw, fch, white);
    // Covers both caps as well as the body, each cap reaching half a cell beyond it.
    thumbRect = {left, top - sh / 2, left + sw, top + th + sh / 2};
  } else {
    // A hidden thumb cannot be dragged.
    dlm::empty_rect(&thumbRect);
  }
  const int count = static_cast<int>(items.size());
  // Needs both hidden content below and a cursor that is not on the last row; the up arrow mirrors
  // this at the other end.
  if (!(style & 0x8012u) && scroll + H < contentHeight && cursor < count - 1) {
    const int left = L + W / 2 - sw / 2 + static_cast<int>(k * skin[10]) + downArrowOffset[0];
    const int top = T + H + static_cast<int>(k * skin[11]) + downArrowOffset[1];
    dlm::quad(t4, left, top, left + sw, top + sh, 0, fch, fcw, 2 * fch, white);
    downArrowRect = {left, top, left + sw, top + sh};
  } else {
    dlm::empty_rect(&downArrowRect);
  }
  if (!(style & 0x8012u) && scroll > 0 && cursor > 0) {
    const int left = L + W / 2 - sw / 2 + static_cast<int>(k * skin[8]) + upArrowOffset[0];
    const int top = T - sh + static_cast<int>(k * skin[9]) + upArrowOffset[1];
    dlm::quad(t4, left, top, left + sw, top + sh, fcw, fch, 2 * fcw, 2 * fch, white);
    upArrowRect = {left, top, left + sw, top + sh};
  } else {
    dlm::empty_rect(&upArrowRect);
  }
}

void CMenu::DrawItems() {
  IDirect3DDevice9* dev = dlm::device();
  CMenuInputState& in = LegacyMenuInput();
  // DrawAll tests alpha against 0x60, which would cut off faint glyph edges; for the rows the
  // limit drops to 1.
  varune::graphic::render_state_guard_t alpha_ref(D3DRS_ALPHAREF, 1);
  const int L = listRect.left, T = listRect.top, R = listRect.right, B = listRect.bottom;
  // Without kSmooth the list moves by whole rows: scroll 70 with rows of 30 is drawn as 60.
  const int s = (style & kSmooth) ? scroll : scroll / itemHeight * itemHeight;
  const bool highlight_menu = in.focused == this && !(style & 0x8002u);
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    Item& item = *items[static_cast<std::size_t>(i)];
    const int top = T - s + i * itemHeight;
    const int bottom = top + itemHeight;
    // Rows wholly outside the list are skipped before code 16, so the callback hears only of rows
    // that are at least partly visible.
    if (bottom <= T || top >= B) continue;
    RECT row = {L, std::max(top, T), R, std::min(bottom, B)};
    if (highlight_menu && i == cursor && !(item.flags & kItemNoHighlight) && dev) {
      // The absolute cosine makes the bar pulse: alpha is 255 at hoverTime 0, falls to 0 at pi/4
      // and is back at 255 at pi/2. With the destination factor at one, the blue is added to what
      // lies beneath.
      const std::uint32_t a = static_cast<std::uint32_t>(std::fabs(std::cos(2.0 * in.hoverTime)) * 255.0);
      const D3DCOLOR c = (a << 24) | 0xA0u;
      varune::graphic::render_state_guard_t z(D3DRS_ZENABLE, FALSE), at(D3DRS_ALPHATESTENABLE, FALSE);
      varune::graphic::render_state_guard_t db(D3DRS_DESTBLEND, D3DBLEND_ONE);
      struct V {
        float x, y, z, rhw;
        D3DCOLOR c;
      };
      // Direct3D 9 puts pixel centres at whole coordinates, so transformed vertices move by half a
      // pixel to cover the row exactly.
      const float l = row.left - 0.5f, t = row.top - 0.5f, r = row.right - 0.5f, b = row.bottom - 0.5f;
      const V v[4] = {
          {l, t, QuadDepth, 1, c}, {r, t, QuadDepth, 1, c}, {l, b, QuadDepth, 1, c}, {r, b, QuadDepth, 1, c}};
      dev->SetTexture(0, nullptr);
      dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
      dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
      const int middle = (row.top + row.bottom) / 2;
      if (style & kPointerToCursor) {
        // The pointer glides onto the row (the frame step moves it),
        // keeping its x inside the row.
        int px = (row.left + row.right) / 2, py = 0;
        if (!dlm::pointer(&px, &py)) px = (row.left + row.right) / 2;
        FrameState& glide = GetFrameState();
        // The upper bound is raised to the lower one when the row is narrower than 16 pixels,
        // because std::clamp requires ordered bounds.
        glide.cursor_target_x = std::clamp<int>(px, row.left + 8, std::max<int>(row.left + 8, row.right - 8));
        glide.cursor_target_y = middle;
        glide.cursor_x = glide.cursor_y = -1.0;
      } else if ((style & (kWarpPointer | kWarpFromKeys)) && in.dragged == 0) {
        if (const auto& warp = varune::input_info::environment().warp_pointer) warp(row.right - 1, middle);
        // A warp asked for by the keys happens once; kWarpPointer stays set and repeats at each
        // draw while nothing is dragged.
        style &= ~kWarpFromKeys;
      }
    }
    // Lives on the stack, so the callback may use the pointer only during the call. A nonzero
    // answer replaces the built-in drawing of the row.
    ItemDraw record{i, row, &item};
    if (Notify(16, reinterpret_cast<std::intptr_t>(&record)) != 0) continue;
    if (!IsLive(this)) return;
    if (!font) continue;
    // A second owner, so the font outlives the drawing of this row even if the menu's own pointer
    // is replaced.
    std::shared_ptr<D3DFont> use = font;
    SIZE size = font->MeasureText(item.text.data(), item.text.data() + item.text.size());
    const int rowHeight = itemHeight;
    if (shrink && (size.cx > R - L || size.cy > rowHeight)) {
      std::shared_ptr<D3DFont>& slot = itemFonts[static_cast<std::size_t>(i)];
      if (!slot) {
        D3DFontDesc d = fontDesc;
        const int height = std::abs(d.logfont.lfHeight);
        // A width of 0 lets the system choose, which leaves nothing to scale, so half the height
        // is assumed. Height 24 gives width 12, and text 300 wide in a 200-pixel row brings that
        // to 12 * 200 / 300 = 8.
        int width = d.logfont.lfWidth != 0 ? d.logfont.lfWidth : height / 2;
        int h = height;
        if (size.cx > R - L && size.cx > 0) width = std::max(1, width * (R - L) / size.cx);
        if (size.cy > rowHeight && size.cy > 0) h = std::max(1, h * rowHeight / size.cy);
        d.logfont.lfWidth = width;
        // The sign is kept because GDI reads a negative height as character height and a positive
        // one as cell height.
        d.logfont.lfHeight = d.logfont.lfHeight < 0 ? -h : h;
        slot = dlm::make_font(d);
      }
      if (slot) {
        use = slot;
        size = use->MeasureText(item.text.data(), item.text.data() + item.text.size());
      }
    }
    const int fontHeight = use->shared ? static_cast<int>(use->shared->line_height) : size.cy;
    // Starts from the unclipped top, so the text of a half-scrolled row does not shift. The block
    // is sized by the largest line count in the menu: a 56-pixel row with two lines of 20 starts 8
    // down, and a one-line item starts level with the first line of the others.
    const int ty = top + (rowHeight - linesPerItem * fontHeight) / 2;
    int tx = L;
    if (item.flags & kItemCentred) tx = L + (R - L - size.cx) / 2;
    else if (item.flags & kItemRight) tx = R - size.cx;
    D3DFont& f = *use;
    // The font object can be shared with other users, so its default colour is remembered and put
    // back after the row.
    const D3DCOLOR previous = f.default_color;
    f.default_color = item.colour;
    f.pending_color = 0;
    f.current_color = item.colour;
    if (dev) {
      DWORD scissor_on = FALSE;
      RECT old_scissor{};
      const bool got = SUCCEEDED(dev->GetRenderState(D3DRS_SCISSORTESTENABLE, &scissor_on));
      dev->GetScissorRect(&old_scissor);
      // Clips the text to the visible part of the row; partly scrolled rows and text that is too
      // wide would otherwise spill over the frame.
      dev->SetScissorRect(&row);
      dev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
      f.Draw(tx, ty, item.text.data(), item.text.data() + item.text.size());
      dev->SetScissorRect(&old_scissor);
      if (got) dev->SetRenderState(D3DRS_SCISSORTESTENABLE, scissor_on);
    }
    f.default_color = previous;
    f.pending_color = 0;
    f.current_color = previous;
  }
}

void CMenu::Draw() {
  if (style & kClosed) return;
  // Set before anything can return, so DrawAll passes over a menu that was already drawn by hand,
  // even if its callback suppressed the picture.
  style |= kDrawn;
  if (style & kDisplayOnly) style &= ~kPointerToCursor;
  if (Notify(15, 0) != 0 || !IsLive(this)) return;
  if (!items.empty()) EnsureFont();
  // With items but no font nothing is drawn, not even the frame.
  if (!items.empty() && !font) return;
  IDirect3DDevice9* dev = dlm::device();
  if (!dev) return;
  // The frame art is made for rows of 30 pixels: rows of 45 scale it by 1.5.
  const float k = static_cast<float>(itemHeight / 30.0);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  const DWORD filter = (ScreenScale == 1.0 && k == 1.0f) ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);

  const auto& skin = menu2::FrameMetrics();
  const float ol = listRect.left - leftInset * k, ot = listRect.top - topInset * k;
  const float orr = listRect.right + leftInset * k, ob = listRect.bottom + topInset * k;
  if (!(style & kNoBackground)) {
    // The background source rectangle runs past the picture's edge, so wrapping repeats the
    // picture instead of stretching it.
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    const float bl = ol + skin[2] * k, bt = ot + skin[3] * k, br = orr - skin[4] * k, bb = ob - skin[5] * k;
    if (style & kBackdrop) {
      const std::uint32_t alpha = frameColour >> 24;
      menu2::bokeh_t::ensure(backdrop, static_cast<int>(bl), static_cast<int>(bt), static_cast<int>(br),
                             static_cast<int>(bb), static_cast<float>(alpha / 255.0));
      style |= kBackdropPresent;
    } else if (style & kBackdropPresent) {
      backdrop.reset();
      style &= ~kBackdropPresent;
    }
    const float sx = static_cast<float>(skin[2]), sy = static_cast<float>(skin[3]);
    // Dividing by k keeps the pattern in step with the frame scale: 300 pixels at scale 1.5 show
    // 200 texels.
    dlm::quad(frameTextures[0], bl, bt, br, bb, sx, sy, sx + (br - bl) / k, sy + (bb - bt) / k, frameColour);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  } else if (style & kBackdropPresent) {
    backdrop.reset();
    style &= ~kBackdropPresent;
  }
  if (!(style & kNoEdges)) {
    const float cw = cornerWidth * k, chh = cornerHeight * k;
    const float li = leftInset * k, ti = topInset * k;
    if (D3DTexture* t3 = frameTextures[3]) {
      const float hw = t3->sourceWidth / 2.0f, hh = t3->sourceHeight / 2.0f;
      dlm::quad(t3, ol, ot, ol + cw, ot + chh, 0, 0, hw, hh, 0xFFFFFFFFu);
      dlm::quad(t3, orr - cw, ot, orr, ot + chh, hw, 0, 2 * hw, hh, 0xFFFFFFFFu);
      dlm::quad(t3, ol, ob - chh, ol + cw, ob, 0, hh, hw, 2 * hh, 0xFFFFFFFFu);
      dlm::quad(t3, orr - cw, ob - chh, orr, ob, hw, hh, 2 * hw, 2 * hh, 0xFFFFFFFFu);
    }
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    if (D3DTexture* t1 = frameTextures[1]) {
      // Length between the corners in unscaled texels; beyond the picture's height the wrap mode
      // repeats the edge. The top and bottom edges do the same along their width.
      const float hw = t1->sourceWidth / 2.0f, len = (ob - chh - (ot + chh)) / k;
      dlm::quad(t1, ol, ot + chh, ol + li, ob - chh, 0, 0, hw, len, 0xFFFFFFFFu);
      dlm::quad(t1, orr - li, ot + chh, orr, ob - chh, hw, 0, 2 * hw, len, 0xFFFFFFFFu);
    }
    if (D3DTexture* t2 = frameTextures[2]) {
      const float hh = t2->sourceHeight / 2.0f, len = (orr - cw - (ol + cw)) / k;
      dlm::quad(t2, ol + cw, ot, orr - cw, ot + ti, 0, 0, len, hh, 0xFFFFFFFFu);
      dlm::quad(t2, ol + cw, ob - ti, orr - cw, ob, 0, hh, len, 2 * hh, 0xFFFFFFFFu);
    }
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  }
  DrawScrollParts(k);
  DrawItems();
  if (!IsLive(this)) return;
  // The request to glide the pointer is spent by one completed draw; otherwise the pointer would
  // be pulled back to the row each frame.
  style &= ~kPointerToCursor;
  // Comes last because the callback may destroy the menu; no member is read afterwards.
  Notify(18, 0);
}

void CMenu::DrawAll() {
  auto& g = dlm::globals();
  if (g.list.empty()) return;
  IDirect3DDevice9* dev = dlm::device();
  if (!dev) return;
  // Menus are drawn front to back and sorted by depth. The nearest gets 0.01 and those behind get
  // larger values, so with LESSEQUAL a later menu shows only where nothing nearer was written. The
  // alpha test keeps nearly transparent pixels from writing depth and hiding what lies behind
  // them.
  dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  varune::graphic::render_state_guard_t z(D3DRS_ZENABLE, TRUE), zw(D3DRS_ZWRITEENABLE, TRUE);
  varune::graphic::render_state_guard_t zf(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  varune::graphic::render_state_guard_t at(D3DRS_ALPHATESTENABLE, TRUE), af(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  varune::graphic::render_state_guard_t ar(D3DRS_ALPHAREF, 0x60);
  const varune::graphic::modulated_stage_guard_t stage;
  const DWORD filter = ScreenScale == 1.0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  const float saved_depth = QuadDepth;
  float depth = 0.01f;
  QuadDepth = depth;

  CMenuInputState& in = LegacyMenuInput();
  auto draw_focused = [&in]() {
    CMenu* f = in.focused;
    if (!f) return;
    f->Draw();
    // A callback during the draw may move the focus; the newly focused menu is then drawn in the
    // same frame.
    if (in.focused && in.focused != f && IsLive(in.focused)) in.focused->Draw();
  };
  CMenu* first = in.focused;
  const bool drawn_first = first && first->drawLevel == 0;
  if (drawn_first) draw_focused();

  // Callbacks can create or destroy menus while this runs, so a copy is walked and each entry is
  // checked with IsLive before use.
  const std::vector<CMenu*> snapshot = g.list;
  bool started = false;
  int previous_level = 0;
  // Newest first, so later menus lie in front of earlier ones.
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
    CMenu* m = *it;
    if (!IsLive(m) || (m->style & (kDrawn | kClosed))) continue;
    if (!drawn_first && m == in.focused) continue;
    // Neighbours with the same drawLevel of 1 or more share one depth; a menu below level 1 gets
    // its own step. After a focused menu at 0.01, the first gets 0.02.
    if (!started || m->drawLevel != previous_level || m->drawLevel < 1) depth += 0.01f;
    started = true;
    previous_level = m->drawLevel;
    QuadDepth = depth;
    m->Draw();
  }
  // A focused menu with a nonzero drawLevel is drawn last, yet at the front depth, so it still
  // covers the others.
  if (!drawn_first && in.focused && IsLive(in.focused)) {
    QuadDepth = 0.01f;
    draw_focused();
  }
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  // Copied again so that menus created during the drawing also get code 19. It goes to every live
  // menu that is not closed, whether or not it was drawn.
  const std::vector<CMenu*> after = g.list;
  for (CMenu* m : after) {
    if (IsLive(m) && !(m->style & kClosed)) m->Notify(19, 0);
  }
  QuadDepth = saved_depth;
}
