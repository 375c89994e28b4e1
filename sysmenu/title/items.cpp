/*
 * Reads the title's item and animation records, expands them into placed items, and hit-tests,
 * animates and draws those. build_items() turns each record into a grid of cells and gives each
 * item its own copy of the animations with its key, which advance_items() then moves on and
 * anim_values() evaluates at draw time. draw_title() sets the device up once, and draw_item()
 * relies on that, restoring the blend mode whenever it changes it. The shadow colour is shared by
 * all items until reset_shadow_colour() is called.
 */
#include "sysmenu/title/items.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/log.h"
#include "sysmenu/title/curves.h"
#include "widget/menu2/draw_state.h"

namespace varune::sysmenu::title {

namespace {

// Built byte by byte as little endian, so neither alignment nor the host's byte order matters.
std::int32_t i32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                   std::uint32_t{p[3]} << 24);
}
float f32(const std::uint8_t* p) {
  const std::uint32_t bits = static_cast<std::uint32_t>(i32(p));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
// A 32-byte text field, read up to its zero or its end; '*' first is none.
std::string name_field(const std::uint8_t* p) {
  // The search stops after 32 bytes, so a name that fills the field needs no zero.
  const void* zero = std::memchr(p, 0, 32);
  const std::size_t n = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p) : 32;
  std::string s(reinterpret_cast<const char*>(p), n);
  return !s.empty() && s.front() == '*' ? std::string() : s;
}

bool finite(float v) { return std::isfinite(v); }

// Values from data kept within int: coordinates saturate, counters wrap.
int saturate(double v) {
  // Written as negated comparisons so that NaN, which fails any comparison, ends up here and not
  // in the cast.
  if (!(v > -2147483648.0)) return std::numeric_limits<int>::min();
  if (!(v < 2147483647.0)) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}
// Adding as unsigned makes the largest value wrap to the smallest, where signed overflow would be
// undefined.
std::int32_t next(std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + 1u); }

// Filled by the first item drawn with a shadow; later shadows reuse that colour until the reset.
struct shadow_t {
  bool taken = false;
  float colour[4] = {};
};
shadow_t& shadow() {
  static shadow_t s;
  return s;
}

std::uint8_t channel(float m) {
  // NaN also lands here and becomes 255. Values in between are rounded: 0.5 gives 128.
  if (!(m < 1)) return 255;
  if (!(m > 0)) return 0;
  return static_cast<std::uint8_t>(static_cast<int>(m * 255 + 0.5f));
}
// The input order is red, green, blue, alpha.
std::uint32_t argb(const float c[4]) {
  return std::uint32_t{channel(c[3])} << 24 | std::uint32_t{channel(c[0])} << 16 | std::uint32_t{channel(c[1])} << 8 |
         channel(c[2]);
}

// The field order must match the vertex format flags that draw_quad() passes with it; the same
// goes for the plain vertex below.
struct vertex_t {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
struct plain_vertex_t {
  float x, y, z, rhw;
  D3DCOLOR colour;
};

// The quad's corners: top-left, top-right, bottom-left, bottom-right.
bool corners(const float rect[4], float sx, float sy, float angle, float out[4][2]) {
  // A NaN or infinity from the data makes the caller skip the quad.
  if (!finite(sx) || !finite(sy) || !finite(angle)) return false;
  for (int i = 0; i < 4; ++i)
    if (!finite(rect[i])) return false;
  // The plain case keeps the edges exactly as given; going through centre and half size could
  // round them.
  if (sx == 1 && sy == 1 && angle == 0) {
    const float l = rect[0] - 0.5f, t = rect[1] - 0.5f, r = rect[2] - 0.5f, b = rect[3] - 0.5f;
    const float c[4][2] = {{l, t}, {r, t}, {l, b}, {r, b}};
    std::memcpy(out, c, sizeof c);
    return true;
  }
  // Scaling and rotation are about the rectangle's centre. The half pixel is taken off the centre
  // only, so it is neither scaled nor turned.
  const float hw = (rect[2] - rect[0]) / 2 * sx, hh = (rect[3] - rect[1]) / 2 * sy;
  const float cx = (rect[0] + rect[2]) / 2 - 0.5f, cy = (rect[1] + rect[3]) / 2 - 0.5f;
  const float cs = std::cos(angle), sn = std::sin(angle);
  const float d[4][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
  for (int i = 0; i < 4; ++i) {
    out[i][0] = cx + d[i][0] * cs - d[i][1] * sn;
    out[i][1] = cy + d[i][0] * sn + d[i][1] * cs;
  }
  return true;
}

void draw_quad(const picture_t* picture, const float rect[4], const rect_t* source, std::uint32_t colour, float sx,
               float sy, float angle) {
  float c[4][2];
  if (!corners(rect, sx, sy, angle, c)) return;
  D3DTexture* texture = picture ? picture->texture.get() : nullptr;
  // Without a texture the quad is a flat colour, which the shadow and the glow use.
  if (!texture) {
    plain_vertex_t v[4];
    for (int i = 0; i < 4; ++i) v[i] = {c[i][0], c[i][1], 0, 1, colour};
    D3DTexture::DrawPrimitive(nullptr, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, v, sizeof(plain_vertex_t));
    return;
  }
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  // The source rectangle is in texels and is divided by the texture's size. Without a source or a
  // size the whole texture is shown.
  if (source && texture->width && texture->height) {
    const float w = static_cast<float>(texture->width), h = static_cast<float>(texture->height);
    u0 = source->left / w, v0 = source->top / h, u1 = source->right / w, v1 = source->bottom / h;
  }
  const float uv[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
  vertex_t v[4];
  for (int i = 0; i < 4; ++i) v[i] = {c[i][0], c[i][1], 0, 1, colour, uv[i][0], uv[i][1]};
  if (FAILED(D3DTexture::DrawPrimitive(texture, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, v, sizeof(vertex_t))))
    LogPrintf("%s: %s", "D3D_SetTexture", "the texture could not be set");
}

void set_blend(IDirect3DDevice9* device, DWORD source, DWORD destination) {
  if (!device) return;
  device->SetRenderState(D3DRS_SRCBLEND, source);
  device->SetRenderState(D3DRS_DESTBLEND, destination);
}

void draw_item(const item_t& item, int state, int alpha, double hover_time, draw_context_t& context) {
  // Falls back to the nearest lower state that has a picture, and draws nothing if there is none.
  // The animation values below still follow the state asked for.
  int s = state;
  while (s >= 0 && !item.has(s)) --s;
  if (s < 0) return;
  IDirect3DDevice9* device = menu2::WidgetDevice();
  const anim_values_t a = anim_values(item, state);
  float angle = a.angle;
  // The animation gives the angle in turns; one turn is 2π.
  if (angle != 0) angle = angle * static_cast<float>(2 * 3.14159274f);
  const float scale = static_cast<float>(context.scale);
  // The screen rectangle is scaled already, so only the animated offset is multiplied here.
  const float rect[4] = {item.screen.left + scale * a.offset_x, item.screen.top + scale * a.offset_y,
                         item.screen.right + scale * a.offset_x, item.screen.bottom + scale * a.offset_y};
  if (item.flags & 1) {
    shadow_t& sh = shadow();
    if (!sh.taken) {
      sh.taken = true;
      sh.colour[0] = 0.625f * a.colour[0], sh.colour[1] = 0.625f * a.colour[1], sh.colour[2] = 0.625f * a.colour[2];
      sh.colour[3] = a.colour[3];
    }
    // The shadow's width in whole pixels: 6 at scale 1, 9 at 1.5. A scale so small that it gives 0
    // has no shadow.
    const float d = static_cast<float>(static_cast<int>(context.scale * 6));
    if (d != 0) {
      // Multiplies what is on the screen by the colour, which darkens it without hiding it.
      set_blend(device, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR);
      const std::uint32_t colour = argb(sh.colour);
      // Two strips form an L at the right and bottom. They only touch, so for an item without
      // rotation or scaling no pixel is darkened twice.
      const float right[4] = {rect[2], rect[1] + d, rect[2] + d, rect[3]};
      const float below[4] = {rect[0] + d, rect[3], rect[2] + d, rect[3] + d};
      draw_quad(nullptr, right, nullptr, colour, a.scale_x, a.scale_y, angle);
      draw_quad(nullptr, below, nullptr, colour, a.scale_x, a.scale_y, angle);
      set_blend(device, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    }
  }
  float colour[4] = {a.colour[0], a.colour[1], a.colour[2], a.colour[3]};
  // Flag 4 halves the brightness of the normal picture only.
  if ((item.flags & 4) && s == 0) colour[0] *= 0.5f, colour[1] *= 0.5f, colour[2] *= 0.5f;
  float dest[4] = {rect[0], rect[1], rect[2], rect[3]};
  if (context.scale != 1) dest[2] += 0.5f, dest[3] += 0.5f;
  draw_quad(&item.pictures[s], dest, &item.source[s], argb(colour), a.scale_x, a.scale_y, angle);
  // The glow and the balloon are only for the hovered or clicked picture.
  if (s == 0) return;
  if (item.flags & 2) {
    set_blend(device, D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    // Added to the screen in blue only, with the strength given by the caller's alpha.
    const float glow[4] = {0, 0, 0.625f * a.colour[2], alpha / 255.0f * a.colour[3]};
    draw_quad(nullptr, dest, nullptr, argb(glow), a.scale_x, a.scale_y, angle);
    set_blend(device, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  }
  if (s == 1 && item.name_index != -1 && context.balloons && !context.balloons->empty()) {
    const std::size_t i = static_cast<std::size_t>(item.name_index);
    // An index past the list reads as '*', which the test below treats as no text.
    const std::string text = i < context.balloons->size() ? (*context.balloons)[i] : std::string("*");
    // hover_time is in seconds and the delay in milliseconds. balloon_open is only set here, so
    // the context's owner has to clear it before another balloon can open.
    if (!context.balloon_open && static_cast<long long>(hover_time * 1000) >= context.balloon_delay_ms &&
        !(text.empty() || text.front() == '*') && context.open_balloon) {
      context.open_balloon(static_cast<int>((rect[0] + rect[2]) / 2), static_cast<int>(rect[1]), text);
      context.balloon_open = true;
    }
  }
}

}  // namespace

std::vector<item_record_t> read_item_records(const std::uint8_t* data, std::size_t size) {
  std::vector<item_record_t> records;
  if (!data) return records;
  // Only whole records are read; leftover bytes at the end are ignored.
  for (std::size_t at = 0; at + kItemRecordSize <= size; at += kItemRecordSize) {
    const std::uint8_t* p = data + at;
    item_record_t r;
    r.key = i32(p);
    for (int k = 0; k < 3; ++k) r.pictures[k] = name_field(p + 4 + 32 * k);
    r.layer = i32(p + 100), r.flags = i32(p + 104);
    r.columns = i32(p + 108), r.rows = i32(p + 112), r.maximum = i32(p + 116), r.layout = i32(p + 120);
    r.cell_width = i32(p + 124), r.cell_height = i32(p + 128), r.step_x = i32(p + 132), r.step_y = i32(p + 136);
    r.x = i32(p + 140), r.y = i32(p + 144);
    // The three source positions are stored as x, y pairs, 8 bytes apart.
    for (int k = 0; k < 3; ++k) r.source_x[k] = i32(p + 148 + 8 * k), r.source_y[k] = i32(p + 152 + 8 * k);
    r.script = name_field(p + 172);
    if (r.script.empty()) r.script = "title";
    r.label = name_field(p + 204);
    r.left_result = i32(p + 236), r.right_result = i32(p + 240), r.gate = i32(p + 244), r.page_filter = i32(p + 248);
    records.push_back(std::move(r));
  }
  return records;
}

std::vector<anim_t> read_anim_records(const std::uint8_t* data, std::size_t size) {
  std::vector<anim_t> anims;
  if (!data) return anims;
  for (std::size_t at = 0; at + kAnimRecordSize <= size; at += kAnimRecordSize) {
    const std::uint8_t* p = data + at;
    anim_t a;
    a.key = i32(p), a.flags = i32(p + 4);
    a.start = f32(p + 8), a.duration = f32(p + 12), a.current = f32(p + 16);
    a.type = i32(p + 20), a.curve = i32(p + 24), a.reverse = i32(p + 28);
    for (int k = 0; k < 4; ++k) a.q[k] = f32(p + 32 + 4 * k);
    anims.push_back(a);
  }
  return anims;
}

// Appends to items. On false, the items built so far stay in the vector, so the caller has to deal
// with a partial list.
bool build_items(const std::vector<item_record_t>& records, const std::vector<anim_t>& anims,
                 const build_context_t& context, std::vector<item_t>& items) {
  const std::int32_t page = context.page;
  for (const item_record_t& r : records) {
    // Filter 0 fits every page, 3 only page 3 and -3 every page but 3. The negation is done in 64
    // bits because the smallest int has no positive counterpart.
    if (!(r.page_filter == 0 || (r.page_filter > 0 && page == r.page_filter) ||
          (r.page_filter < 0 && page != -static_cast<std::int64_t>(r.page_filter))))
      continue;
    const bool by_rows = r.layout == 1;
    const int columns = std::max(r.columns, 0), rows = std::max(r.rows, 0);
    int maximum = std::max(r.maximum, 0);
    if (maximum > kMaxCellsPerRecord) {
      LogPrintf("Title: a record of %d cells is cut to %d.", maximum, kMaxCellsPerRecord);
      maximum = kMaxCellsPerRecord;
    }
    // Layout 1 counts along rows, the others along columns. The direction decides which cell gets
    // which result number and which cells the maximum cuts off.
    const int outer = by_rows ? rows : columns, inner = by_rows ? columns : rows;
    // No cells: without this, a record of two billion columns and no rows
    // walked every column.
    if (outer == 0 || inner == 0) continue;
    std::int32_t left = r.left_result, right = r.right_result;
    std::int32_t name = r.gate != -1 ? (page == 0 ? -1 : r.left_result) : -1;
    int count = 0;
    for (int o = 0; o < outer && count < maximum; ++o) {
      for (int i = 0; i < inner && count < maximum; ++i, ++count) {
        // A layout other than 1 to 3 leaves each cell at column 0, row 0. Layout 3 runs
        // diagonally: steps 1 and 2 give column 2, row 2.
        int c = 0, row = 0;
        if (r.layout == 1) {
          c = i, row = o;
        } else if (r.layout == 2) {
          c = o, row = i;
        } else if (r.layout == 3) {
          c = row = std::max(o, i);
        }
        // The numbers are taken and advanced before the gate is tested, so a cell left out still
        // uses up its number: starting from 10, the third cell has 12 even if the second is
        // missing. A result of -1 means none and is not counted up.
        const std::int32_t cell_left = left, cell_right = right, cell_name = name;
        if (left != -1) left = next(left);
        if (right != -1) right = next(right);
        if (r.gate != -1) name = next(name);
        bool make = true;
        if (r.gate != -1) {
          // 0 is no name, 1 a name whose flag is clear and 2 a name whose flag is set. The cell is
          // made only if this equals the gate's low byte, so 0 never passes.
          int gate_state = 0;
          if (cell_name >= 0 && context.names && static_cast<std::size_t>(cell_name) < context.names->size()) {
            const std::string& n = (*context.names)[static_cast<std::size_t>(cell_name)];
            if (n.empty() || n.front() != '*') {
              const std::uint8_t flag = context.flags && static_cast<std::size_t>(cell_name) < context.flags->size()
                                            ? (*context.flags)[static_cast<std::size_t>(cell_name)]
                                            : 0;
              gate_state = flag ? 2 : 1;
            }
          }
          make = gate_state != 0 && gate_state == (r.gate & 0xFF);
        }
        if (!make) continue;
        item_t item;
        item.key = r.key;
        item.layer = r.layer, item.flags = r.flags;
        const double s = context.scale;
        // Worked out in double so that large record values cannot overflow before saturate()
        // bounds them.
        const double x = static_cast<double>(r.x) + static_cast<double>(c) * r.step_x;
        const double y = static_cast<double>(r.y) + static_cast<double>(row) * r.step_y;
        const int w = saturate(r.cell_width * s), h = saturate(r.cell_height * s);
        // Each cell is scaled from its own unscaled position, so rounding does not add up along
        // the grid. With scale 1.5, x = 101 lands on 151, and the offset is added after that.
        item.screen.left = saturate(static_cast<double>(saturate(x * s)) + context.offset_x);
        item.screen.top = saturate(static_cast<double>(saturate(y * s)) + context.offset_y);
        item.screen.right = saturate(static_cast<double>(item.screen.left) + w);
        item.screen.bottom = saturate(static_cast<double>(item.screen.top) + h);
        for (int k = 0; k < 3; ++k) {
          rect_t& src = item.source[k];
          // The source moves by the same column and row in unscaled cell sizes, so a grid of items
          // cuts a sheet laid out in the same grid.
          src.left = saturate(r.source_x[k] + static_cast<double>(c) * r.cell_width);
          src.top = saturate(r.source_y[k] + static_cast<double>(row) * r.cell_height);
          src.right = saturate(static_cast<double>(src.left) + r.cell_width);
          src.bottom = saturate(static_cast<double>(src.top) + r.cell_height);
        }
        item.script = r.script, item.label = r.label;
        // Cells of gate 1, whose flag is clear, get no left result, which takes them out of
        // hit_test_left().
        item.left_result = (r.gate & 0xFF) == 1 && r.gate != -1 ? -1 : cell_left;
        item.right_result = cell_right;
        item.name_index = r.gate != -1 ? cell_name : -1;
        for (int k = 0; k < 3; ++k) {
          if (r.pictures[k].empty()) continue;
          item.picture_names[k] = r.pictures[k];
          picture_t picture = context.load_picture ? context.load_picture("title\\" + r.pictures[k]) : picture_t{};
          // One picture that fails to load ends the whole build.
          if (!picture.texture) return false;
          rect_t& src = item.source[k];
          // The size is taken before the start is wrapped into the picture: in a picture 256 wide,
          // a 40 wide source at 300 becomes 44 to 84.
          const double sw = static_cast<double>(src.right) - src.left, sh = static_cast<double>(src.bottom) - src.top;
          if (picture.width > 0) src.left %= picture.width;
          if (picture.height > 0) src.top %= picture.height;
          src.right = saturate(src.left + sw), src.bottom = saturate(src.top + sh);
          item.pictures[k] = std::move(picture);
        }
        // Copied in file order, which anim_values() uses to choose between animations of one type.
        for (const anim_t& a : anims)
          if (a.key == item.key) item.anims.push_back(a);
        items.push_back(std::move(item));
      }
    }
  }
  return true;
}

// Searches from the end, so among overlapping items the one later in the list wins. Layers play no
// part.
int hit_test(const std::vector<item_t>& items, int x, int y) {
  for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i)
    if (items[static_cast<std::size_t>(i)].screen.holds(x, y)) return i;
  return -1;
}
int hit_test_left(const std::vector<item_t>& items, int x, int y) {
  for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i) {
    const item_t& it = items[static_cast<std::size_t>(i)];
    // Items without a left result are passed over, so one lying beneath can still be found; the
    // right-button search works the same way.
    if (it.left_result != -1 && it.screen.holds(x, y)) return i;
  }
  return -1;
}
int hit_test_right(const std::vector<item_t>& items, int x, int y) {
  for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i) {
    const item_t& it = items[static_cast<std::size_t>(i)];
    if (it.right_result != -1 && it.screen.holds(x, y)) return i;
  }
  return -1;
}

void advance_items(std::vector<item_t>& items, float dt) {
  for (item_t& item : items)
    for (anim_t& a : item.anims) {
      // A duration of 0 marks an animation as over. The original length is lost, so running it
      // again needs fresh records.
      if (a.duration == 0) continue;
      a.current += dt;
      if (a.current >= a.start + a.duration) a.duration = 0;
    }
}

// An animation that is over, meant for another state or without a valid curve is skipped, and the
// next one gets its chance. The first usable one sets the values, and neighbours of the same type
// after it are passed over, so a list of one type plays in sequence.
anim_values_t anim_values(const item_t& item, int state) {
  anim_values_t v;
  const std::vector<anim_t>& list = item.anims;
  for (std::size_t j = 0; j < list.size(); ++j) {
    const anim_t& a = list[j];
    if (a.duration == 0) continue;
    // Bit 2 is for the clicked state, bit 1 for the normal and hovered ones.
    if (!(a.flags & (state == 2 ? 2 : 1))) continue;
    if (!title_curve_valid(a.curve)) {
      static bool logged = false;
      if (!logged) LogPrintf("Title: an animation with curve %d is passed over.", a.curve);
      logged = true;
      continue;
    }
    // Before its start time an animation holds the curve's first value, or its last when reversed.
    const double e = std::clamp(static_cast<double>(a.current) - a.start, 0.0, 1.0);
    double t = e / a.duration;
    if (a.reverse) t = 1 - t;
    const double signed_t = a.reverse ? -e / a.duration : e / a.duration;
    switch (a.type) {
      case 1: {
        const float f = title_curve(a.curve, t);
        v.offset_x = a.q[0] * f, v.offset_y = a.q[1] * f;
        break;
      }
      case 2: {
        const float f = title_curve(a.curve, t);
        // Moves from 1 at f = 0 to the record's value at f = 1: a target of 1.5 with f = 0.5 gives
        // 1.25. Colours work the same way.
        v.scale_x = (a.q[0] - 1) * f + 1, v.scale_y = (a.q[1] - 1) * f + 1;
        break;
      }
      // The angle is in turns, so the added 1 is a full turn and does not show.
      case 3: v.angle = title_curve(a.curve, signed_t) * a.q[0] + 1; break;
      case 4: {
        const float f = title_curve(a.curve, t);
        for (int k = 0; k < 4; ++k) v.colour[k] = (a.q[k] - 1) * f + 1;
        break;
      }
      // Type 5 changes no value, but it still uses up its run of neighbours like the others.
      case 5: (void)title_curve(a.curve, signed_t); break;
      default: break;
    }
    while (j + 1 < list.size() && list[j + 1].type == a.type) ++j;
  }
  return v;
}

// Paints layers 0 to 15 in order and the effects just before layer 8. The hovered and clicked
// items are held back and drawn last, above all layers.
void draw_title(const std::vector<item_t>& items, draw_context_t& context) {
  IDirect3DDevice9* device = menu2::WidgetDevice();
  if (device) {
    const DWORD filter = context.scale == 1 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_FOGENABLE, 0);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_SPECULARENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    set_blend(device, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    device->SetRenderState(D3DRS_ALPHAREF, 0);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    // Clears the borders around the title. This has to come before SetViewport(), since Clear()
    // reaches only as far as the current viewport.
    if (context.offset_x != 0 || context.offset_y != 0) device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
    D3DVIEWPORT9 view{static_cast<DWORD>(context.offset_x), static_cast<DWORD>(context.offset_y),
                      static_cast<DWORD>(context.width), static_cast<DWORD>(context.height), 0, 1};
    device->SetViewport(&view);
  }
  const int hover = context.hover, clicked = context.clicked;
  const auto valid = [&](int i) { return i >= 0 && static_cast<std::size_t>(i) < items.size(); };
  for (int layer = 0; layer < 16; ++layer) {
    if (layer == 8 && context.draw_effects) {
      // Effects are additive; the normal blend has to be back before the items of layer 8.
      set_blend(device, D3DBLEND_SRCALPHA, D3DBLEND_ONE);
      context.draw_effects();
      set_blend(device, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      const item_t& item = items[i];
      if (item.layer != layer) continue;
      // Held back only if it has a picture for that state; otherwise it is drawn normally in its
      // layer.
      if (static_cast<int>(i) == hover && item.has(1)) continue;
      if (static_cast<int>(i) == clicked && item.has(2)) continue;
      draw_item(item, 0, 0, 0, context);
    }
  }
  // An item both hovered and clicked is drawn once, with its clicked picture if it has one.
  if (valid(hover) && items[static_cast<std::size_t>(hover)].has(1) &&
      !(hover == clicked && items[static_cast<std::size_t>(hover)].has(2))) {
    // The glow starts at full strength, fades to nothing after about 0.52 seconds and repeats
    // about every 1.05.
    const int alpha = static_cast<int>(std::fabs(std::cos(3 * context.hover_time)) * 255);
    draw_item(items[static_cast<std::size_t>(hover)], 1, alpha, context.hover_time, context);
  }
  if (valid(clicked) && items[static_cast<std::size_t>(clicked)].has(2))
    draw_item(items[static_cast<std::size_t>(clicked)], 2, 255, 0, context);
}

// The next item drawn with a shadow then sets the colour anew.
void reset_shadow_colour() { shadow() = shadow_t{}; }

}  // namespace varune::sysmenu::title
