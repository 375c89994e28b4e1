// Grid menu drawing, the menu text layout and the clip scope.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>

#include "platform/text.h"
#include "render/d3d_app.h"
#include "render/font.h"
#include "widget/menu2/menu2.h"

namespace menu2 {

// --- ClipScope ---

namespace {

// The application's own device is answered from the caps already held in g_d3dApp; another device
// is asked through GetDeviceCaps, and a failed query counts as no scissor support.
bool ScissorSupported(IDirect3DDevice9* device) {
  if (g_d3dApp && g_d3dApp->device == device) return (g_d3dApp->caps.RasterCaps & D3DPRASTERCAPS_SCISSORTEST) != 0;
  D3DCAPS9 caps{};
  return device && SUCCEEDED(device->GetDeviceCaps(&caps)) && (caps.RasterCaps & D3DPRASTERCAPS_SCISSORTEST) != 0;
}

// Saves a texture of stage 0 and puts it back.
class StageTexture {
 public:
  explicit StageTexture(IDirect3DDevice9* device) : device_(device) {
    if (device_) ok_ = SUCCEEDED(device_->GetTexture(0, &texture_));
  }
  // ok_ is kept apart from texture_ because a successful read with nothing bound gives null, and
  // that null has to be put back too. GetTexture added a reference, so the Release is needed even
  // after the texture is bound again.
  ~StageTexture() {
    if (ok_) device_->SetTexture(0, texture_);
    if (texture_) texture_->Release();
  }
  StageTexture(const StageTexture&) = delete;
  StageTexture& operator=(const StageTexture&) = delete;

 private:
  IDirect3DDevice9* device_;
  IDirect3DBaseTexture9* texture_ = nullptr;
  bool ok_ = false;
};

// Saves render states, sets them, and restores each one read.
class RenderStates {
 public:
  explicit RenderStates(IDirect3DDevice9* device) : device_(device) {}
  ~RenderStates() {
    // Newest first: when one state was set twice, the value from before the first Set is written
    // last and so remains.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->ok) device_->SetRenderState(it->type, it->value);
    }
  }
  RenderStates(const RenderStates&) = delete;
  RenderStates& operator=(const RenderStates&) = delete;
  // The new value is set even if the old one can't be read; the state is then left as set. The
  // device must not be null.
  void Set(D3DRENDERSTATETYPE type, DWORD value) {
    Saved s{type, 0, false};
    s.ok = SUCCEEDED(device_->GetRenderState(type, &s.value));
    saved_.push_back(s);
    device_->SetRenderState(type, value);
  }

 private:
  struct Saved {
    D3DRENDERSTATETYPE type;
    DWORD value;
    bool ok;
  };
  IDirect3DDevice9* device_;
  std::vector<Saved> saved_;
};

}  // namespace

// Only the pointer r is kept, and Apply reads through it again later, so the RECT must outlive the
// scope or its replacement by Switch. Without a device the scope does nothing.
ClipScope::ClipScope(const RECT* r, IDirect3DDevice9* device) : rect(r), device_(device ? device : WidgetDevice()) {
  if (!device_) return;
  if (ScissorSupported(device_)) {
    scissorEnableSaved = SUCCEEDED(device_->GetRenderState(D3DRS_SCISSORTESTENABLE, &savedScissorEnable));
    scissorRectSaved = SUCCEEDED(device_->GetScissorRect(&savedScissorRect));
  }
  viewportSaved = SUCCEEDED(device_->GetViewport(&savedViewport));
  pending = 0;
  Apply();
}

ClipScope::~ClipScope() {
  RestoreScissor();
  RestoreViewport();
}

// Clips with the scissor rectangle where the old one could be read, else narrows the viewport.
// Whichever succeeds undoes the other, so just one is in force. For the viewport, a rect of 100,
// 50, 300, 250 becomes X 100, Y 50, Width 200, Height 200.
void ClipScope::Apply() {
  if (!device_ || !rect) return;
  const RECT& r = *rect;
  if (scissorRectSaved && SUCCEEDED(device_->SetScissorRect(&r)) &&
      SUCCEEDED(device_->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE))) {
    scissorApplied = true;
    if (viewportApplied) RestoreViewport();
    return;
  }
  if (!viewportSaved) return;
  D3DVIEWPORT9 vp{};
  vp.X = static_cast<DWORD>(r.left);
  vp.Y = static_cast<DWORD>(r.top);
  vp.Width = static_cast<DWORD>(r.right - r.left);
  vp.Height = static_cast<DWORD>(r.bottom - r.top);
  vp.MinZ = 0.0f;
  vp.MaxZ = 1000.0f;
  if (SUCCEEDED(device_->SetViewport(&vp))) {
    viewportApplied = true;
    if (scissorApplied) RestoreScissor();
  }
}

// Goes back to the state saved by the constructor before clipping anew; nothing is saved again
// here, so the destructor still restores the outer state. A null r leaves clipping off.
void ClipScope::Switch(const RECT* r) {
  RestoreScissor();
  RestoreViewport();
  rect = r;
  pending = 0;
  Apply();
}

// Costs one test while nothing is pending, so the draw loops can call it before each cell.
void ClipScope::ApplyPending() {
  if (!pending) return;
  pending = 0;
  Apply();
}

// Goes by what was read, not by scissorApplied: if Apply set the rectangle but failed to enable
// the test, the rectangle still goes back.
void ClipScope::RestoreScissor() {
  if (device_) {
    if (scissorRectSaved) device_->SetScissorRect(&savedScissorRect);
    if (scissorEnableSaved) device_->SetRenderState(D3DRS_SCISSORTESTENABLE, savedScissorEnable);
  }
  scissorApplied = false;
}

void ClipScope::RestoreViewport() {
  // Only a viewport the scope changed goes back: with scissor support the
  // viewport is never touched.
  if (device_ && viewportSaved && viewportApplied) device_->SetViewport(&savedViewport);
  viewportApplied = false;
}

void FillFullScreenRects(RECT (&rects)[4]) {
  for (RECT& r : rects) r = {0, 0, 1280, 720};
}

// --- Text layout ---

namespace {

// The pattern must have exactly two groups, the text before the mark and the blanks after it;
// MenuTextLayout puts the replacement between them.
struct PunctuationRule {
  std::wregex pattern;
  wchar_t replacement;
};

const std::vector<PunctuationRule>& PunctuationRules() {
  static const std::vector<PunctuationRule> rules = [] {
    std::vector<PunctuationRule> out;
    // "、。" and their half-width forms "､｡" in the code page of the game.
    const std::wstring marks = MultiByteToWideString("\x81\x41\x81\x42", -1, 3);
    const std::wstring halves = MultiByteToWideString("\xa4\xa1", -1, 3);
    for (std::size_t i = 0; i < std::min(marks.size(), halves.size()); ++i) {
      // Only a mark at the end of the text matches, with nothing but white space after it. The
      // mark goes into the pattern unescaped, so it must not be a regex metacharacter.
      std::wstring pattern = L"^(.*)";
      pattern += marks[i];
      pattern += L"(\\s*)$";
      out.push_back({std::wregex(pattern), halves[i]});
    }
    return out;
  }();
  return rules;
}

struct ShadowOffsets {
  // No font size is -1, so the first call of ShadowOffsetsFor fills the table.
  int size = -1;
  float offsets[16] = {};
};

// Eight x, y pairs spread evenly on a circle of about one pixel at font size 24, scaled with the
// size: at 48, -0.92 becomes -1.84. Only the last size is kept, and a call with another size
// overwrites the array returned before.
const float* ShadowOffsetsFor(int fontSize) {
  static ShadowOffsets table;
  static const float kUnit[16] = {-0.92f, -0.38f, 0.92f, -0.38f, -0.92f, 0.38f, 0.92f, 0.38f,
                                  -0.38f, -0.92f, 0.38f, -0.92f, -0.38f, 0.92f, 0.38f, 0.92f};
  if (table.size != fontSize) {
    table.size = fontSize;
    const float k = std::max(static_cast<float>(fontSize) / 24.0f, 0.0f);
    for (int i = 0; i < 16; ++i) table.offsets[i] = kUnit[i] * k;
  }
  return table.offsets;
}

int FontSize(const D3DFont* font) {
  if (!font || !font->shared) return 0;
  // lfHeight is negative when it gives the character height instead of the cell height, hence the
  // absolute value.
  return std::abs(static_cast<int>(font->shared->desc.logfont.lfHeight));
}

void DrawShadowedText(D3DFont* font, int x, int y, std::uint32_t colour, std::uint32_t shadow, const char* text,
                      const char* end) {
  // Zero means no shadow, so a black one needs a non-zero top byte, such as 0xff000000. That byte
  // is otherwise ignored: the shadow's alpha follows from the text's. The shadow is drawn first so
  // that the text covers it.
  if (shadow != 0) {
    const int alpha = ShadowAlpha(static_cast<int>(colour >> 24));
    if (alpha != 0) {
      const std::uint32_t savedFlags = font->draw_flags;
      font->draw_flags |= 0x900;
      font->default_color = (static_cast<std::uint32_t>(alpha) << 24) | (shadow & 0xFFFFFFu);
      font->Draw(x, y, ShadowOffsetsFor(FontSize(font)), 8, text, end);
      font->draw_flags = savedFlags;
    }
  }
  font->default_color = colour;
  static const float kNone[2] = {0, 0};
  font->Draw(x, y, kNone, 1, text, end);
}

}  // namespace

// Fades faster than the text itself: alpha 255 gives 90, but 128 gives only 14.
int ShadowAlpha(int a) {
  double s;
  if (a < 255) {
    s = a * std::pow(a / 255.0, std::pow(8.0, 0.25)) / std::sqrt(8.0);
  } else {
    s = 255.0 / std::sqrt(8.0);
  }
  return static_cast<int>(std::clamp(std::trunc(s), 0.0, 255.0));
}

std::uint64_t& MeasureStringCount() {
  static std::uint64_t count = 0;
  return count;
}

SIZE MeasureString(D3DFont* font, const std::string& text) {
  ++MeasureStringCount();
  if (!font) return SIZE{0, 0};
  return font->MeasureText(text.data(), text.data() + text.size());
}

void MenuTextLayout(const CMenu2Item::SDrawParam& p, D3DFont* font, std::uint32_t colour, std::uint32_t shadow,
                    float offsetX, float offsetY, const char* text, int length, std::uint32_t flags,
                    MenuTextLayoutCache* cache, std::uint32_t revision) {
  if (!font || !text) return;
  const std::size_t n = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
  // Empty or fully transparent text leaves before the font's flags and the cache are touched.
  if (n == 0 || (colour >> 24) == 0) return;
  const char* end = text + n;
  const std::uint32_t base = font->draw_flags & ~0x7u;
  const std::uint32_t markup = (flags & CMenu2Item::NoMarkup) ? D3DFont::NoMarkup : 0u;
  font->draw_flags = base | markup;
  const std::uint32_t align = flags & CMenu2Item::AlignMask;
  // AlignTop alone means top left, which needs no measuring. Without a cache the alignment flags
  // have no effect and the text starts at the cell's corner.
  if (!cache || align == CMenu2Item::AlignTop) {
    DrawShadowedText(font, static_cast<int>(std::trunc(p.x + offsetX + 0.5f)),
                     static_cast<int>(std::trunc(p.y + offsetY + 0.5f)), colour, shadow, text, end);
    font->draw_flags = base;
    return;
  }
  // Offsets are relative to the cell, so its position is not part of the key and scrolling
  // measures nothing again. Text and flags are not compared: whoever changes them must move the
  // revision on. A fresh cache has revision 0, which an item never has, so it is always filled.
  if (cache->revision != revision || cache->font != font || cache->width != p.w || cache->height != p.h) {
    cache->revision = revision;
    cache->font = font;
    cache->width = p.w;
    cache->height = p.h;
    std::string measured(text, n);
    // Only the measured copy gets the half-width mark; the text is drawn unchanged. If that cuts
    // the width from 120 to 110 in a centred cell 200 wide, dx is 45 instead of 40.
    if (flags & CMenu2Item::EndPunctuation) {
      const std::wstring wide = MultiByteToWideString(measured.data(), static_cast<int>(measured.size()), 3);
      for (const PunctuationRule& rule : PunctuationRules()) {
        std::wsmatch match;
        if (std::regex_match(wide, match, rule.pattern) && match.size() == 3) {
          std::wstring replaced = match[1].str();
          replaced += rule.replacement;
          replaced += match[2].str();
          measured = WideToMultiByteString(replaced.data(), static_cast<int>(replaced.size()), 3);
        }
      }
    }
    font->draw_flags = base | markup | D3DFont::MeasureIcons;
    const SIZE s = MeasureString(font, measured);
    font->draw_flags = base | markup;
    const float tw = static_cast<float>(s.cx), th = static_cast<float>(s.cy);
    // With no flags the text is left-aligned but vertically centred; both bits of one axis
    // together act like none. For a text of 120 by 20 in a cell of 200 by 32, centring gives 40
    // and 6, right and bottom give 80 and 12. Text larger than the cell gets a negative offset
    // unless it is left- or top-aligned.
    const std::uint32_t hx = flags & 0x30000u, vy = flags & 0x300000u;
    cache->dx = hx == CMenu2Item::AlignCentre ? (p.w - tw) * 0.5f : hx == CMenu2Item::AlignRight ? p.w - tw : 0.0f;
    cache->dy = vy == CMenu2Item::AlignTop ? 0.0f : vy == CMenu2Item::AlignBottom ? p.h - th : (p.h - th) * 0.5f;
  }
  DrawShadowedText(font, static_cast<int>(std::trunc(p.x + cache->dx + offsetX + 0.5f)),
                   static_cast<int>(std::trunc(p.y + cache->dy + offsetY + 0.5f)), colour, shadow, text, end);
  font->draw_flags = base;
}

void CMenu2Item::CDefaultDraw::operator()(const CMenu2&, const SDrawParam& p) const {
  if (!p.item) return;
  const CMenu2Item& item = *p.item;
  const int state = std::clamp(p.state, 0, 2);
  // The same test as in MenuTextLayout, so that top-left items ask for no cache they would not
  // use.
  MenuTextLayoutCache* cache = (item.flags & AlignMask) == AlignTop ? nullptr : item.MakeCache();
  MenuTextLayout(p, p.font, item.colour[state], item.shadowColour, 0, 0, item.text.c_str(),
                 static_cast<int>(item.text.size()), item.flags, cache, item.Revision());
}

unsigned CMenu2Item::CDefaultBalloon::operator()(const CMenu2&, const SBalloonParam& p) const {
  if (!p.item || p.item->subText.empty()) return 0;
  // The hint points at the middle of the cell's width, and at half its height but at most 16 below
  // the top: 12 for a height of 24, 16 for 40.
  return CWidgets::Instance()->RequestBalloon(p.item->subText.c_str(), p.x + p.w * 0.5f,
                                              p.y + std::min(p.h * 0.5f, 16.0f));
}

// --- Draw ---

void CMenu2::Draw(bool phase) {
  IDirect3DDevice9* device = WidgetDevice();
  // The frame and the decorations set the vertex format and texture 0.
  StageTexture outerTexture(device);
  DWORD fvf = 0;
  const bool fvfSaved = device && SUCCEEDED(device->GetFVF(&fvf));
  // The held pointer keeps the menu alive while the hook runs, even if the hook drops its last
  // owner. A false result ends the draw, AfterDraw included.
  if (BeforeDraw) {
    auto hold = Hold();
    StageTexture texture(device);
    if (!BeforeDraw(*this, phase)) return;
  }
  // Layout, decorations and cursor are brought up to date before anything below reads their
  // parameters, and also when there is no device.
  AutoSize();
  UpdateDecorations();
  UpdateCursor();
  if (device) {
    {
      RenderStates states(device);
      states.Set(D3DRS_ALPHAREF, 0x80);
      if (showFrame && frameAppearance) {
        frameAppearance->stencil_phase = phase;
        RefreshAndDraw(*frameAppearance, frameParam);
      }
      if (showScrollBars || showArrows) {
        SamplerFilterScope filter(frameScale == 1.0f ? D3DTEXF_POINT : D3DTEXF_LINEAR, device);
        if (vbarVisible && bars[0].appearance) RefreshAndDraw(*bars[0].appearance, bars[0].param);
        if (hbarVisible && bars[1].appearance) RefreshAndDraw(*bars[1].appearance, bars[1].param);
        // Drawn in the order left, right, up, down.
        for (int i : {1, 3, 0, 2}) {
          if (arrowVisible[i] && arrows[i].appearance) RefreshAndDraw(*arrows[i].appearance, arrows[i].param);
        }
      }
    }
    // Cursor and cells belong to the false phase only; the frame and decorations above are drawn
    // in both. GetFont is checked here because DrawContents uses the font without a test.
    if (!phase && GetFont()) DrawContents(device);
  }
  if (AfterDraw) {
    auto hold = Hold();
    StageTexture texture(device);
    AfterDraw(*this, phase);
  }
  if (fvfSaved) device->SetFVF(fvf);
}

void CMenu2::DrawContents(IDirect3DDevice9* device) {
  StageTexture texture(device);
  // One scope serves all three passes, switched from body to header column to titles. The cursor
  // is drawn first, so the cells' text lies over it.
  ClipScope clip(&bodyClip[0], device);
  if (cursorShown && cursorAppearance && static_cast<unsigned>(cursor.column) >= firstVisible[0] &&
      static_cast<unsigned>(cursor.row) >= firstVisible[1] && cursorParam.x < lastPixel[0] &&
      cursorParam.y < lastPixel[1]) {
    const bool wholeRow = cursorAppearance->whole_row;
    // The bit is cleared only when the cursor is really drawn, so a size change made while it is
    // out of view is kept until then.
    if (changeFlags & kCursorSize) {
      changeFlags &= ~kCursorSize;
      cursorCellSize[0] = wholeRow ? lastPixel[0] - origin[0] : cellSize[0];
      cursorCellSize[1] = cellSize[1];
      cursorAppearance->SetSize(cursorCellSize[0], cursorCellSize[1]);
    }
    // A copy, so that cursorParam keeps the cell's own x when the bar is moved to the start of the
    // row.
    appearance_param_t param = cursorParam;
    if (wholeRow) param.set_position(origin[0], cursorParam.y);
    RefreshAndDraw(*cursorAppearance, param);
  }
  if (!ItemDraw) return;
  RenderStates states(device);
  states.Set(D3DRS_ZWRITEENABLE, 0);
  states.Set(D3DRS_ALPHATESTENABLE, 1);
  states.Set(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  states.Set(D3DRS_ALPHAREF, 0);
  const int state = DrawState();
  CMenu2Item::SDrawParam p;
  p.font = font.get();
  p.state = state;
  p.clip = &clip;
  p.w = cellSize[0];
  p.h = cellSize[1];
  ++drawPasses;
  float x = origin[0];
  // A cell is drawn if it starts before lastPixel, and the clip cuts what sticks out. With origin
  // 100, width 50 and lastPixel 230, columns start at 100, 150 and 200.
  for (unsigned c = firstVisible[0]; c < columns.size() && x < lastPixel[0]; ++c, x += cellSize[0]) {
    const std::deque<CMenu2Item>& cells = columns[c].cells;
    // Columns may differ in length; one that ends above the first visible row is skipped, but x
    // still moves on.
    if (firstVisible[1] >= cells.size()) continue;
    float y = origin[1];
    for (unsigned r = firstVisible[1]; r < cells.size() && y < lastPixel[1]; ++r, y += cellSize[1]) {
      clip.ApplyPending();
      p.item = &cells[r];
      p.cell = {static_cast<int>(c), static_cast<int>(r)};
      p.x = x;
      p.y = y;
      ++cellsVisited;
      ItemDraw(*this, p);
    }
  }
  // The header column scrolls only vertically: x stays at position[0] while y follows the rows.
  // Its hook gets column -1 and a row counted from the first visible one, whereas body cells carry
  // their real indices.
  if (headerCell[0] != 0 && cellSize[0] > 0 && firstVisible[1] < headerColumn.size()) {
    clip.Switch(&headerClip[0]);
    p.w = headerCell[0];
    p.h = cellSize[1];
    float y = origin[1];
    int k = 0;
    for (unsigned r = firstVisible[1]; r < headerColumn.size() && y < lastPixel[1]; ++r, y += cellSize[1], ++k) {
      clip.ApplyPending();
      p.item = &headerColumn[r];
      p.cell = {-1, k};
      p.x = position[0];
      p.y = y;
      ++cellsVisited;
      ItemDraw(*this, p);
    }
  }
  // Titles mirror this: y is fixed, x follows the columns, and the cell is row -1 with the column
  // counted from the first visible one.
  if (titleCell[1] != 0 && cellSize[1] > 0) {
    clip.Switch(&titleClip[0]);
    p.w = titleCell[0];
    p.h = titleCell[1];
    float tx = origin[0];
    int k = 0;
    for (unsigned c = firstVisible[0]; c < columns.size() && tx < lastPixel[0]; ++c, tx += cellSize[0], ++k) {
      clip.ApplyPending();
      p.item = &columns[c].title;
      p.cell = {k, -1};
      p.x = tx;
      p.y = position[1];
      ++cellsVisited;
      ItemDraw(*this, p);
    }
  }
}

}  // namespace menu2
