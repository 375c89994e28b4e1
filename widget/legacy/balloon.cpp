/*
 * Sizes, places and draws balloons: a stretched frame with a tail, an optional icon and lines of
 * text. Create measures a text and CreateSized takes a content size; both load the sheet, set the
 * rect and call Place once. Balloons are on a shared live list from constructor to destructor.
 * DrawAll walks that list and passes over those marked as drawn, so ClearDrawnMarks has to run
 * before the next round. A callback hears of creation, drawing and destruction, and can refuse the
 * first two.
 */
#include "widget/legacy/balloon.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/font.h"
#include "render/render_state.h"
#include "render/resource_lock.h"
#include "render/texture.h"
#include "vlib/sjis.h"
#include "widget/font_maker.h"

namespace detail_balloon {

std::vector<CBalloon*>& live_list() {
  static std::vector<CBalloon*> list;
  return list;
}

IDirect3DDevice9* device() { return g_d3dApp ? g_d3dApp->device : nullptr; }

bool breaks_line(char c, bool slash_literal) { return c == '\n' || (!slash_literal && c == '/'); }

}  // namespace detail_balloon

namespace db = detail_balloon;

// Lengths are in bytes and bracketed markup counts for nothing: "ab/c[x]de" gives 2 lines and a
// longest of 3, unless slashes are literal. Empty text is one line of length 0. Stepping by whole
// characters keeps the second byte of a Shift-JIS character from being taken for '['.
BalloonTextCount CountBalloonText(const char* text, bool slash_literal) {
  BalloonTextCount count;
  if (!text) return count;
  const std::string_view view(text);
  int line = 0;
  count.lines = 1;
  for (std::size_t i = 0; i < view.size();) {
    const char c = view[i];
    if (db::breaks_line(c, slash_literal)) {
      count.longest = std::max(count.longest, line);
      line = 0;
      ++count.lines;
      ++i;
      continue;
    }
    if (c == '[') {
      const std::size_t close = view.find(']', i + 1);
      // An unclosed bracket ends the count; the line so far is still considered after the loop.
      if (close == std::string_view::npos) break;
      i = close + 1;
      continue;
    }
    const std::size_t n = varune::sjis::char_size(view, i);
    line += static_cast<int>(n);
    i += n;
  }
  count.longest = std::max(count.longest, line);
  return count;
}

// Markup stays in the pieces. There is at least one piece even for empty text, and "a//b" gives
// three, the middle one empty.
std::vector<std::string> SplitBalloonLines(const std::string& text, bool slash_literal) {
  std::vector<std::string> lines;
  std::string piece;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (db::breaks_line(c, slash_literal)) {
      lines.push_back(piece);
      piece.clear();
      ++i;
      continue;
    }
    const std::size_t n = varune::sjis::char_size(text, i);
    piece.append(text, i, n);
    i += n;
  }
  lines.push_back(piece);
  return lines;
}

CBalloon::CBalloon() { db::live_list().push_back(this); }

CBalloon::~CBalloon() {
  if (icon) ReleaseListedTexture(icon);
  if (sheet) ReleaseListedTexture(sheet);
  icon = sheet = nullptr;
  font.reset();
  title.reset();
  body.reset();
  auto& list = db::live_list();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // Comes last: the balloon is already off the live list and its textures, font and texts are
  // gone, so the callback must not expect to use them.
  if (callback) callback(this, kDestroyed, nullptr, user);
}

void CBalloon::Destroy(CBalloon* balloon) { delete balloon; }

const std::vector<CBalloon*>& CBalloon::Live() { return db::live_list(); }

bool CBalloon::IsLive(const CBalloon* balloon) {
  const auto& list = db::live_list();
  return std::find(list.begin(), list.end(), balloon) != list.end();
}

// The sheet is a grid of 4 by 4 cells, so a width of 64 gives cells 16 wide. Without a sheet the
// cell size is 0.
int CBalloon::CellWidth() const { return sheet ? static_cast<int>(sheet->sourceWidth) / 4 : 0; }
int CBalloon::CellHeight() const { return sheet ? static_cast<int>(sheet->sourceHeight) / 4 : 0; }

bool CBalloon::LoadSheet() {
  const char* path = GetFilePath(CurrentDataPathTable, 18, "balloon");
  if (!path) return false;
  D3DTexture* texture = nullptr;
  const HRESULT hr = GetTexture(path, &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
  if (FAILED(hr) || !texture) return false;
  sheet = texture;
  return true;
}

void CBalloon::SetTitle(const char* text) { title = text ? std::make_unique<std::string>(text) : nullptr; }
void CBalloon::SetBody(const char* text) { body = text ? std::make_unique<std::string>(text) : nullptr; }

bool CBalloon::Init(int x, int y, const char* text) {
  if (!LoadSheet()) return false;
  menu2::SFontRequest request;
  request.height = 20;
  request.kind = 1;
  request.bold = true;
  font = menu2::MakeSharedFont(request);
  const BalloonTextCount count = CountBalloonText(text, slashLiteral != 0);
  contentA = count.longest;
  contentB = count.lines;
  SetBody(text);
  anchorX = x;
  anchorY = y;
  flags = 0;

  // Measure the longest line's length in bytes of the text without markup
  // and line breaks.
  int width = 0, height = 0;
  if (font && text) {
    std::string plain;
    const std::string_view view(text);
    for (std::size_t i = 0; i < view.size();) {
      if (view[i] == '[') {
        const std::size_t close = view.find(']', i + 1);
        if (close == std::string_view::npos) break;
        i = close + 1;
        continue;
      }
      if (db::breaks_line(view[i], slashLiteral != 0)) {
        ++i;
        continue;
      }
      const std::size_t n = varune::sjis::char_size(view, i);
      plain.append(view.substr(i, n));
      i += n;
    }
    // The joined text is cut to the byte length of the longest line, so for "ab/cde" the measured
    // width is that of "abc".
    const std::size_t take = std::min(plain.size(), static_cast<std::size_t>(contentA));
    const SIZE size = font->MeasureText(plain.data(), plain.data() + take);
    width = size.cx;
    height = size.cy;
  }
  lineHeight = static_cast<std::int32_t>(height * 1.2);
  const int cw = CellWidth(), ch = CellHeight();
  // Sized at the origin, as Place expects, with a border cell on each side; an icon adds four
  // cells of width. Text 100 wide, two lines of 24 and cells of 16, without icon or title, give
  // 132 by 80.
  rect = {0, 0, width + (icon ? 6 : 2) * cw, (contentB + (title ? 1 : 0)) * lineHeight + 2 * ch};
  Place();
  dirty = 1;
  textVisibility = 0.0;
  callback = nullptr;
  return true;
}

CBalloon* CBalloon::Create(int x, int y, const char* text) {
  CBalloon* balloon = new CBalloon();
  if (!balloon->Init(x, y, text)) {
    delete balloon;
    return nullptr;
  }
  return balloon;
}

CBalloon* CBalloon::CreateSized(int x, int y, int width, int height, Callback callback_fn, void* user_data,
                                std::uint32_t flag_bits) {
  CBalloon* balloon = new CBalloon();
  if (!balloon->LoadSheet()) {
    delete balloon;
    return nullptr;
  }
  balloon->anchorX = x;
  balloon->anchorY = y;
  balloon->contentA = width;
  balloon->contentB = height;
  balloon->lineHeight = 1;
  balloon->flags = flag_bits;
  const int cw = balloon->CellWidth(), ch = balloon->CellHeight();
  // The border takes a cell above and below, and one more row is added unless kNoTailRow is set.
  // The flags must be stored before Place, which reads them.
  balloon->rect = {0, 0, width + 2 * cw, height + ((flag_bits & kNoTailRow) ? 2 : 3) * ch};
  balloon->Place();
  balloon->textVisibility = 0.0;
  balloon->dirty = 1;
  balloon->callback = callback_fn;
  balloon->user = user_data;
  // The callback is already stored, so a nonzero answer deletes the balloon and also sends
  // kDestroyed.
  if (callback_fn && callback_fn(balloon, kCreated, nullptr, user_data) != 0) {
    delete balloon;
    return nullptr;
  }
  return balloon;
}

// Works by offsets: rect must still start at 0,0, so that right and bottom are its width and
// height. A second call would shift it again.
void CBalloon::Place() {
  const int ch = CellHeight();
  const int dx = anchorX - rect.right / 2;
  int dy;
  if (flags & kNoTailRow) {
    dy = anchorY - rect.bottom / 2;
  } else {
    const int s = tailHidden ? ch : -ch;
    // The balloon goes above the anchor, or below it when its height does not fit above. With
    // height 80, cells of 16, lines of 24 and a visible tail, anchor 200 gives 104 to 184, and
    // anchor 50 gives a top of 74.
    if (anchorY < rect.bottom) {
      dy = anchorY + lineHeight + ch + s;
    } else {
      dy = anchorY - rect.bottom + s;
    }
  }
  rect.left += dx;
  rect.right += dx;
  rect.top += dy;
  rect.bottom += dy;
}

// The font must not be null. Its colour fields are changed for each pass, so the former default is
// put back at the end for later users of the font.
void CBalloon::DrawLine(int x, int y, const std::string& line, D3DCOLOR c) {
  D3DFont& f = *font;
  const D3DCOLOR previous = f.default_color;
  auto pass = [&f, &line](int px, int py, D3DCOLOR value) {
    f.default_color = value;
    f.pending_color = 0;
    f.current_color = value;
    f.Draw(px, py, line.data(), line.data() + line.size());
  };
  if (c != 0xFF000000u) pass(x + 1, y + 1, 0xFF000000u);
  pass(x, y, c);
  const std::uint32_t alpha = c >> 24;
  // A repeat at the same place with a quarter of the alpha, 63 for 255. Below 4 the quarter would
  // be 0, so the pass is left out.
  if (alpha >= 4) pass(x, y, ((alpha / 4) << 24) | (c & 0x00FFFFFFu));
  f.default_color = previous;
  f.pending_color = 0;
  f.current_color = previous;
}

void CBalloon::Draw() {
  // Marked before the callback is asked, so a refused draw also counts as drawn.
  flags |= kDrawn;
  if (callback && callback(this, kBeforeDraw, nullptr, user) != 0) return;
  IDirect3DDevice9* device = db::device();
  if (!device) return;
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

  // The shift into the drawing area holds for this draw only; restoring the rect at the end keeps
  // shifts from adding up. The anchor is not shifted, so the tail keeps its horizontal place while
  // the frame moves.
  const RECT saved = rect;
  if (!(flags & kFree)) {
    // Right, left, down, up, in that order: a rect larger than the area
    // ends at its right and bottom edges.
    const DrawingRect& area = DrawingRectangle;
    auto move = [this](int dx, int dy) {
      rect.left += dx;
      rect.right += dx;
      rect.top += dy;
      rect.bottom += dy;
    };
    if (rect.left < area.left) move(area.left - rect.left, 0);
    if (rect.right > area.right) move(area.right - rect.right, 0);
    if (rect.top < area.top) move(0, area.top - rect.top);
    if (rect.bottom > area.bottom) move(0, area.bottom - rect.bottom);
  }

  const int cw = CellWidth(), ch = CellHeight();
  const float L = static_cast<float>(rect.left), T = static_cast<float>(rect.top);
  const float W = static_cast<float>(rect.right - rect.left), H = static_cast<float>(rect.bottom - rect.top);
  const float fw = static_cast<float>(cw), fh = static_cast<float>(ch);
  if (sheet && !(flags & kNoFrame)) {
    // The first three columns and rows of the sheet form the frame: corners keep their size, edges
    // and middle stretch. Column 3 holds the tail.
    auto cell = [&](int col, int row, float x0, float y0, float x1, float y1) {
      const float dest[4] = {L + x0, T + y0, L + x1, T + y1};
      const float source[4] = {col * fw, row * fh, (col + 1) * fw, (row + 1) * fh};
      sheet->DrawQuad(dest, source, colour, 0.0f);
    };
    cell(0, 0, 0, 0, fw, fh);
    cell(2, 0, W - fw, 0, W, fh);
    cell(2, 2, W - fw, H - fh, W, H);
    cell(0, 2, 0, H - fh, fw, H);
    cell(1, 0, fw, 0, W - fw, fh);
    cell(1, 2, fw, H - fh, W - fw, H);
    cell(0, 1, 0, fh, fw, H - fh);
    cell(2, 1, W - fw, fh, W, H - fh);
    cell(1, 1, fw, fh, W - fw, H - fh);
    if (!tailHidden) {
      // kTailUp wins over kTailDown. With neither, the tail points up when the anchor lies above
      // the shifted rect.
      const bool up = (flags & kTailUp) || (!(flags & kTailDown) && anchorY < rect.top);
      const float left = static_cast<float>(anchorX - cw / 2);
      // The tail is two cells high and overlaps the frame by about one: for a rect from 104 to 184
      // and cells of 16, a downward tail covers 168 to 200.
      const float top = up ? T - fh - 1.0f : T + H - fh;
      const float dest[4] = {left, top, left + fw, top + 2 * fh};
      // Pointing up: the source read bottom to top.
      const float down_source[4] = {3 * fw, 0, 4 * fw, 2 * fh};
      const float up_source[4] = {3 * fw, 2 * fh, 4 * fw, 0};
      sheet->DrawQuad(dest, up ? up_source : down_source, colour, 0.0f);
    }
  }

  // Text starts one cell in, or five with an icon, which takes four cells.
  POINT origin{rect.left + (icon ? 5 : 1) * cw, rect.top + ch};
  {
    varune::graphic::render_state_guard_t z(D3DRS_ZENABLE, FALSE), zw(D3DRS_ZWRITEENABLE, FALSE);
    varune::graphic::render_state_guard_t at(D3DRS_ALPHATESTENABLE, TRUE), af(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    varune::graphic::render_state_guard_t ar(D3DRS_ALPHAREF, 0);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // A negative value hides title, body and icon, while the frame and the callbacks are
    // unaffected.
    if (textVisibility >= 0.0) {
      int y = origin.y;
      // A title takes a row even without a font. The origin moves below it, both for the body and
      // for kAfterDraw.
      if (font && title) {
        DrawLine(origin.x, y, *title, 0xFF40C0FFu);
        y += lineHeight;
        origin.y = y;
      } else if (title) {
        y += lineHeight;
        origin.y = y;
      }
      if (font && body) {
        for (const std::string& line : SplitBalloonLines(*body, slashLiteral != 0)) {
          if (line.empty()) continue;
          DrawLine(origin.x, y, line, 0xFF000000u);
          y += lineHeight;
        }
      }
      if (icon) {
        const float left = static_cast<float>(rect.left + cw);
        // With cells of 16 the icon is 64 high and starts 86 above the bottom, leaving 22 below
        // it.
        const float top = static_cast<float>(rect.bottom - static_cast<int>(ch * 1.4) - 4 * ch);
        const float dest[4] = {left, top, left + 4 * fw, top + 4 * fh};
        icon->DrawQuad(dest, nullptr, 0xFFFFFFFFu, 0.0f);
      }
    }
  }
  // Called before rect is restored, so the callback sees the rect as drawn, matching the origin it
  // is given.
  if (callback) callback(this, kAfterDraw, &origin, user);
  rect = saved;
}

void CBalloon::DrawAll() {
  auto& list = db::live_list();
  if (list.empty()) return;
  IDirect3DDevice9* device = db::device();
  varune::graphic::render_state_guard_t z(D3DRS_ZENABLE, FALSE), zw(D3DRS_ZWRITEENABLE, TRUE);
  varune::graphic::render_state_guard_t zf(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  varune::graphic::render_state_guard_t at(D3DRS_ALPHATESTENABLE, TRUE), af(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  varune::graphic::render_state_guard_t ar(D3DRS_ALPHAREF, 1);
  const varune::graphic::modulated_stage_guard_t stage;
  if (device) {
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  }
  // Callbacks may make or destroy balloons: walk a snapshot.
  const std::vector<CBalloon*> snapshot = list;
  for (CBalloon* balloon : snapshot) {
    // Checked by address before a member is read, since an earlier callback may have deleted the
    // balloon. One made during the walk is not in the snapshot and waits for a later call.
    if (!IsLive(balloon)) continue;
    if (balloon->flags & (kDrawn | kOwnerDrawn)) continue;
    balloon->Draw();
  }
}

void CBalloon::ClearDrawnMarks() {
  // Clears kDrawn alone; a balloon with kOwnerDrawn is still passed over by DrawAll.
  for (CBalloon* balloon : db::live_list()) balloon->flags &= ~kDrawn;
}
