/*
 * Plays a scrolling credits screen. create_staff_screen() starts the process, begin_staff_roll()
 * turns a file of fixed-size records into timed lines and pictures, and each frame Update() moves
 * the time offsets and the fade while Draw() paints the rolls. The two meet in staff_state():
 * Draw() stores whether the rolls have ended, and the next Update() starts the fade from that.
 * create_staff_screen() has to come first because it empties the roll list, and rolls have to be
 * added before the first Draw(), since an empty list counts as ended.
 */
#include "sysmenu/staff_roll.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/music.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/font.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "script/bind/ports.h"
#include "sys/codepage.h"
#include "widget/font_maker.h"
#include "widget/menu2/draw_state.h"

namespace varune::sysmenu {

namespace {

// A sentinel compared with ==, so the fade must hold exactly this value to mean that it has not
// begun.
constexpr double kNever = std::numeric_limits<double>::max();
// Draw() turns the fade into alpha with a factor of 0.25, one over this value, so the two have to
// change together.
constexpr double kFadeSeconds = 4;
// Indices into the DirectInput key array: DIK_ESCAPE, DIK_LCONTROL and DIK_RCONTROL.
constexpr int kStaffEscape = 1, kStaffLeftCtrl = 29, kStaffRightCtrl = 157;
// Indexed by a text record's command minus 10, so command 12 takes 28. These are unscaled; the
// constructor applies the display scale.
constexpr int kFontHeights[5] = {60, 48, 28, 20, 16};

// While the stored function is empty, the music window is asked instead.
music_clock_t& clock_seam() {
  static music_clock_t clock;
  return clock;
}

// A scale of zero or less counts as 1, so layout never multiplies its sizes by it.
double display_scale() { return ScreenScale > 0 ? ScreenScale : 1.0; }

int back_height() {
  return g_d3dApp && g_d3dApp->present.BackBufferHeight > 0 ? static_cast<int>(g_d3dApp->present.BackBufferHeight)
                                                            : 720;
}
int back_width() {
  return g_d3dApp && g_d3dApp->present.BackBufferWidth > 0 ? static_cast<int>(g_d3dApp->present.BackBufferWidth)
                                                           : 1280;
}

// Copied bytewise because records are 265 bytes long, so the integers of most records are not
// aligned.
std::int32_t read_int(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

class staff_process_t;

// The module's state: the process, its colours and permission, its rolls
// and the fade.
struct staff_state_t {
  staff_process_t* process = nullptr;
  bool dark = true;
  bool skippable = false;
  // Written by Draw() and read by Update(), so the end of the rolls takes effect one Update()
  // later.
  bool all_finished = false;
  double fade = kNever;
  // Owned here and not by the process, whose destructor empties the list.
  std::deque<std::unique_ptr<staff_roll_t>> rolls;
};
staff_state_t& staff_state() {
  static staff_state_t s;
  return s;
}

// DirectInput marks a held key or button with the high bit of its byte. Without an input object
// nothing counts as held.
bool staff_key_held(const DIApplication* in, int key) { return in && (in->keys[key] & 0x80) != 0; }
bool ctrl_held() {
  const DIApplication* in = DIApplication::Current();
  return staff_key_held(in, kStaffLeftCtrl) || staff_key_held(in, kStaffRightCtrl);
}
bool skip_held() {
  const DIApplication* in = DIApplication::Current();
  return staff_key_held(in, kStaffEscape) || (in && (in->mouse.rgbButtons[1] & 0x80) != 0);
}

// Returns an empty pointer on failure, which read() takes as a missing picture. The raw pointer
// from GetTexture() goes straight into a shared_ptr with its own releaser.
std::shared_ptr<D3DTexture> load_picture(const std::string& path) {
  D3DTexture* texture = nullptr;
  if (FAILED(GetTexture(path.c_str(), &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED)) || !texture) return {};
  return std::shared_ptr<D3DTexture>(texture, smart_ptr::releaser_t{});
}

// Takes pixel edges and texture coordinates. The half pixel taken off lines texels up with pixel
// centres, as Direct3D 9 needs for vertices that are already in screen space.
void draw_quad(D3DTexture* texture, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
               D3DCOLOR colour) {
  const menu2::ScreenVertex q[4] = {{x0 - 0.5f, y0 - 0.5f, 0, 1, colour, u0, v0},
                                    {x1 - 0.5f, y0 - 0.5f, 0, 1, colour, u1, v0},
                                    {x0 - 0.5f, y1 - 0.5f, 0, 1, colour, u0, v1},
                                    {x1 - 0.5f, y1 - 0.5f, 0, 1, colour, u1, v1}};
  D3DTexture::DrawPrimitive(texture, menu2::kScreenVertexFvf, q, sizeof q[0]);
}

void fill_back_buffer(D3DCOLOR colour) {
  const float rect[4] = {0, 0, static_cast<float>(back_width()), static_cast<float>(back_height())};
  D3D_ColorFill(rect, colour);
}

class staff_process_t final : public CProcess {
 public:
  staff_process_t() : CProcess("Staffroll") {}
  ~staff_process_t() override {
    staff_state_t& s = staff_state();
    s.rolls.clear();
    s.all_finished = false;
    s.fade = kNever;
    // The pointer may already be null, as both places that call Release() clear it first.
    if (s.process == this) s.process = nullptr;
  }

  // dt is in seconds while the offsets are in milliseconds.
  int Update(double dt) override {
    staff_state_t& s = staff_state();
    // Held for the whole body because Release() is called on this same object further down.
    ProcessHold hold(this);
    const bool fast = s.skippable && ctrl_held();
    // With dt = 0.02 the offset gains 200 while Ctrl hurries the roll and 20 when it is frame
    // timed. A roll that follows the music gets its normal progress from the music clock in
    // draw().
    for (auto& roll : s.rolls) roll->offset += fast ? 10000 * dt : roll->frame_timed ? 1000 * dt : dt;
    const bool skip = s.skippable && skip_held();
    // Once the fade has a number it runs to its end: letting go of the skip key does not stop it.
    if (s.fade == kNever) {
      if (!skip && !s.all_finished) return 1;
      s.fade = 0;
    }
    // Ctrl shortens the four seconds to 0.4.
    s.fade += fast ? 10 * dt : dt;
    if (s.fade >= kFadeSeconds) {
      // The capture comes before Release(), while the process and its rolls still exist. The
      // state's pointer is cleared first too, so staff_process() stops returning this process at
      // once.
      bind::script_ports().layers->capture_layer("BG", std::nullopt, 1.0, 0);
      s.process = nullptr;
      Release();
    }
    return 1;
  }

  int Draw() override {
    staff_state_t& s = staff_state();
    IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
    // Without a device all_finished keeps its old value, so only a skip can then start the fade.
    if (!device) return 1;
    using namespace graphic;
    // Depth and alpha tests are off, so what is drawn later covers what came before: background,
    // rolls, then the fade. The guards are named locals so that they last until the function
    // returns.
    render_state_guard_t alpha_test(D3DRS_ALPHATESTENABLE, 0), blend(D3DRS_ALPHABLENDENABLE, 1),
        src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), dest(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA), fog(D3DRS_FOGENABLE, 0),
        lighting(D3DRS_LIGHTING, 0), specular(D3DRS_SPECULARENABLE, 0), z(D3DRS_ZENABLE, 0);
    sampler_state_guard_t u(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), v(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // At scale 1 texels map one to one onto pixels and point sampling keeps them sharp; other
    // scales need smoothing.
    filter_guard_t filter(display_scale() == 1.0 ? D3DTEXF_POINT : D3DTEXF_LINEAR);
    // Texture times vertex colour in both colour and alpha, which lets a still picture fade by its
    // vertex alpha alone.
    texture_stage_guard_t color_op(0, D3DTSS_COLOROP, D3DTOP_MODULATE), color1(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
        color2(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE), alpha_op(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE),
        alpha1(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE), alpha2(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    const D3DCOLOR background = s.dark ? 0xFF000000u : 0xFFFFFFFFu;
    fill_back_buffer(background);
    bool finished = true;
    // draw() stands left of && so that it runs for every roll. The other way round, one unfinished
    // roll would keep those after it from being drawn.
    for (auto& roll : s.rolls) finished = roll->draw(s.dark) && finished;
    s.all_finished = finished;
    if (s.fade != kNever) {
      // The alpha grows evenly: 0 at the start, 127 after two seconds, 255 after four. The clamp
      // covers a last step that goes beyond the end.
      const int a = std::clamp(static_cast<int>(s.fade * 255 * 0.25), 0, 255);
      fill_back_buffer((static_cast<D3DCOLOR>(a) << 24) | (background & 0xFFFFFFu));
    }
    // Comes after the rolls' own result is stored, which would otherwise overwrite it. A press
    // seen only here still starts the fade in the next Update().
    if (s.skippable && skip_held()) s.all_finished = true;
    return 1;
  }
};

}  // namespace

// Passing an empty function goes back to the music window.
void set_staff_music_clock(music_clock_t clock) { clock_seam() = std::move(clock); }

std::uint32_t staff_music_clock() {
  if (clock_seam()) return clock_seam()().value_or(0);
  return static_cast<std::uint32_t>(MusicWindowMessage(kMusicElapsed, 0, 0));
}

// Paused music counts as not playing, so a roll made during a pause is frame timed.
bool staff_music_plays() {
  if (clock_seam()) return clock_seam()().has_value();
  if (!MusicWindow()) return false;
  const MusicStatus status = GetMusicStatus();
  return status.running && !status.paused;
}

// The choice between music and frame time is made once, here; music that starts later does not
// change it. Line heights come from the finished fonts and not from kFontHeights, and a font that
// could not be made leaves its height at 0.
staff_roll_t::staff_roll_t() : clock_at_start(staff_music_clock()), frame_timed(!staff_music_plays()) {
  const double scale = display_scale();
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    const int height = static_cast<int>(kFontHeights[i] * scale);
    fonts[i] = menu2::MakeSharedFont(height, 1, false, 0, std::numeric_limits<float>::quiet_NaN());
    if (fonts[i] && fonts[i]->shared) line_heights[i] = fonts[i]->shared->line_height;
  }
}

// A path that is not found leaves the block empty, and read() then logs and refuses it. read()
// copies the texts it keeps, so the block can go when this returns.
bool staff_roll_t::load(std::string_view name) {
  const std::string file(name);
  const char* path = GetFilePath(CurrentDataPathTable, 5, file.c_str());
  sys::LocalBlock block;
  if (path) block = LoadFileBlockW(sys::Cp932ToWide(path).c_str());
  return read(block ? block.data() : nullptr, block ? block.size() : 0);
}

// Works in two passes: the first adds up the height H of the whole roll, the second gives each
// item its times from its share of H. A record holds the command at byte 0, a value at 4, the
// alignment letter at 8 and text from 9. Size errors are found before anything is queued.
bool staff_roll_t::read(const std::uint8_t* data, std::size_t size) {
  if (!data || size == 0 || size % kStaffRecordSize != 0) {
    LogPrintf("SSRData load error(size:%lu %lu)", static_cast<unsigned long>(size),
              static_cast<unsigned long>(kStaffRecordSize));
    return false;
  }
  const std::size_t count = size / kStaffRecordSize;
  const double scale = display_scale();
  auto command_of = [&](std::size_t i) { return read_int(data + i * kStaffRecordSize); };
  auto value_of = [&](std::size_t i) { return read_int(data + i * kStaffRecordSize + 4); };
  // The length is bounded by the record, so a text that fills its field needs no terminating zero.
  auto text_of = [&](std::size_t i) {
    const char* t = reinterpret_cast<const char*>(data + i * kStaffRecordSize + 9);
    return std::string(t, strnlen(t, kStaffRecordSize - 9));
  };

  // The whole height, up to the end record.
  double H = 0;
  // Has to add the same heights in the same order as the second pass, which compares its sum with
  // H exactly.
  for (std::size_t i = 0; i < count; ++i) {
    const int c = command_of(i);
    if (c >= 10 && c <= 14) H += line_heights[static_cast<std::size_t>(c - 10)];
    if (c == 100 || c == 101) H += value_of(i) * scale;
    if (c == 101) break;
  }

  const double B = back_height();
  const int left = DrawingRectangle.left, right = DrawingRectangle.right;
  const int margin = static_cast<int>(scale * 10);
  // y is the height laid out so far, T0 the start and D the duration in milliseconds. at() reads
  // T0 and D when it is called, so commands 0 and 1 must come before the items they time.
  double y = 0, T0 = 0, D = 0;
  // With no height there is nothing to scroll: everything sits at T0.
  auto at = [&](double h) { return H > 0 ? D * h / H + T0 : T0; };
  for (std::size_t i = 0; i < count; ++i) {
    const int c = command_of(i), value = value_of(i);
    switch (c) {
      // The file gives a time on the music's clock, and this makes it relative to the roll's
      // creation: 5000 with the clock at 3000 gives 2000.
      case 0: T0 = value - static_cast<double>(clock_at_start); break;
      case 1:
        D = value;
        // The start has already passed, so the missed part is cut from the duration and the end
        // stays put: T0 = -1000 and D = 60000 become 0 and 59000. This needs command 0 to have
        // been read.
        if (T0 < 0) {
          D += T0;
          T0 = 0;
        }
        break;
      case 10: case 11: case 12: case 13: case 14: {
        const std::size_t k = static_cast<std::size_t>(c - 10);
        staff_line_t line;
        line.font = static_cast<int>(k);
        line.text = text_of(i);
        // The line lives while the roll moves two screen heights. With H = 7200, D = 72000, T0 = 0
        // and B = 720, a line at y = 100 starts at 1000 and ends at 15400.
        line.start = at(y);
        line.end = at(y + 2 * B);
        // Without a font the line is still queued with x = 0, and draw() passes over it.
        if (D3DFont* font = fonts[k].get()) {
          const int w = font->MeasureText(line.text.c_str()).cx;
          const char align = static_cast<char>(data[i * kStaffRecordSize + 8]);
          if (align == 'C') {
            line.x = (right - left - w) / 2 + left;
          } else if (align == 'R') {
            line.x = right - w - margin;
          } else {
            // An unknown letter is logged and then treated as left.
            if (align != 'L') LogPrintf("font pos err(%c)", align);
            line.x = left + margin;
          }
        }
        lines_pending.push_back(std::move(line));
        y += line_heights[k];
        break;
      }
      // Pictures take no height: y stays as it is, so text that follows runs beside or over them.
      case 20: case 21: case 22: case 23: case 24: case 25: {
        const std::string text = text_of(i);
        const char* p = GetFilePath(CurrentDataPathTable, 18, text.c_str());
        staff_picture_t picture;
        if (p) picture.path = p;
        if (p) picture.texture = load_picture(picture.path);
        // This break leaves the switch, so a missing picture costs one log line and the rest of
        // the layout is unchanged.
        if (!picture.texture) {
          LogPrintf("staffroll visual load error(%s)", text.c_str());
          break;
        }
        picture.kind = c;
        picture.width = static_cast<int>(picture.texture->imageWidth);
        picture.height = static_cast<int>(picture.texture->imageHeight);
        picture.start = at(y);
        // Scrolling pictures end like lines. Still ones keep an infinite end until a command 26
        // names them, and their value is the fade-in time in milliseconds.
        if (c <= 22) picture.end = at(y + 2 * B);
        if (c >= 23) picture.fade_in = value;
        const int W = static_cast<int>(picture.width * scale);
        switch (c) {
          // Scrolling pictures at a side keep the margin; still ones sit flush with the edge.
          case 20: case 23: picture.x = (right - W - left) / 2 + left; break;
          case 21: picture.x = left + margin; break;
          case 24: picture.x = left; break;
          case 22: picture.x = right - W - margin; break;
          default: picture.x = right - W; break;
        }
        pictures_pending.push_back(std::move(picture));
        break;
      }
      case 26: {
        const std::string text = text_of(i);
        const char* p = GetFilePath(CurrentDataPathTable, 18, text.c_str());
        // Finds the still picture by its resolved path, so it must already have been queued by an
        // earlier record. The break leaves only this loop, at the first match.
        for (staff_picture_t& picture : pictures_pending) {
          if (picture.kind >= 23 && p && picture.path == p) {
            picture.end = at(y);
            picture.fade_out = value;
            break;
          }
        }
        break;
      }
      case 100: y += value * scale; break;
      case 101:
        y += value * scale;
        // Comparing doubles exactly works because both passes add the same terms in the same
        // order.
        if (y != H || !(H > 0)) {
          LogPrintf("font time error(%f - %f)", y, H);
          // No height: the roll ends where it starts rather than never.
          if (!(H > 0)) end_time = T0;
        } else {
          // y equals H here, so this is T0 + D. A roll without record 101 keeps the largest double
          // as its end and never reports that it is over.
          end_time = at(y);
        }
        break;
      default: LogPrintf("%s", "EndingData Error!"); break;
    }
  }
  return true;
}

bool staff_roll_t::draw(bool dark) {
  // Unsigned subtraction stays right when the clock wraps: a start of 4294967000 and a reading of
  // 704 give 1000.
  const std::uint32_t elapsed = frame_timed ? 0 : staff_music_clock() - clock_at_start;
  const double now = static_cast<double>(elapsed) + offset;
  // Positions use the clamped time, so the picture stands still after the end, while finished
  // looks at the unclamped one.
  const double t = std::min(end_time, now);
  const bool finished = end_time <= now;
  const double scale = display_scale();
  const double B = back_height();
  const int top = DrawingRectangle.top;

  // Only the front is tested, which relies on the queue being in order of start time. Items are
  // queued in file order while y grows, and that gives this order.
  while (!pictures_pending.empty() && pictures_pending.front().start <= t) {
    pictures_shown.push_back(std::move(pictures_pending.front()));
    pictures_pending.pop_front();
  }
  while (!pictures_shown.empty() && pictures_shown.front().end <= t) pictures_shown.pop_front();
  for (const staff_picture_t& p : pictures_shown) {
    D3DTexture* texture = p.texture.get();
    if (!texture || !texture->texture) continue;
    // The image may fill only part of its texture: 800 pixels in a texture 1024 wide end at u =
    // 0.78125.
    const float u1 = texture->width ? static_cast<float>(p.width) / texture->width : 1.0f;
    const float v1 = texture->height ? static_cast<float>(p.height) / texture->height : 1.0f;
    const float w = static_cast<float>(p.width * scale), h = static_cast<float>(p.height * scale);
    const float x = static_cast<float>(p.x);
    if (p.kind <= 22) {
      // Runs from B, just below the screen, at the start to -B at the end. Halfway through, the
      // factor is 0.5 and the picture's top edge is at 0.
      const float y = static_cast<float>((t - p.end) / (p.start - p.end) * 2 * B - B);
      draw_quad(texture, x, y, x + w, y + h, 0, 0, u1, v1, 0xFFFFFFFFu);
      continue;
    }
    // With a fade-in of 0 the first test fails, because a shown picture has already started, so
    // nothing is divided by zero. An infinite end fails the second test and leaves the picture
    // opaque.
    double a = 255;
    if (t - p.start < p.fade_in)
      a = (t - p.start) / p.fade_in * 255;
    else if (p.end - t < p.fade_out)
      a = (p.end - t) / p.fade_out * 255;
    const D3DCOLOR colour = (static_cast<D3DCOLOR>(std::clamp(static_cast<int>(a), 0, 255)) << 24) | 0xFFFFFFu;
    const float y = static_cast<float>(top);
    // Still pictures lose one pixel on each side and one texel to match, so their outermost texels
    // are not drawn.
    const float du = texture->width ? 1.0f / texture->width : 0, dv = texture->height ? 1.0f / texture->height : 0;
    draw_quad(texture, x + 1, y + 1, x + w - 1, y + h - 1, du, dv, u1 - du, v1 - dv, colour);
  }

  while (!lines_pending.empty() && lines_pending.front().start <= t) {
    lines_shown.push_back(std::move(lines_pending.front()));
    lines_pending.pop_front();
  }
  while (!lines_shown.empty() && lines_shown.front().end <= t) lines_shown.pop_front();
  const D3DCOLOR colour = dark ? 0xFFFFFFFFu : 0xFF000000u;
  for (const staff_line_t& line : lines_shown) {
    D3DFont* font = fonts[static_cast<std::size_t>(line.font)].get();
    if (!font) continue;
    const double y = (t - line.end) / (line.start - line.end) * 2 * B - B;
    // The line stays queued until y reaches -B, but this far above the top there is no need to
    // draw it.
    if (y < -100 * scale) continue;
    const std::uint32_t flags = font->draw_flags;
    const D3DCOLOR previous = font->default_color;
    // The font object is shared, so its flags and colour are changed for these two calls only and
    // put back below.
    font->draw_flags = (flags & ~0x7u) | D3DFont::NoMarkup;
    // A grey copy one pixel right and down is the text's shadow, so it has to be drawn first.
    font->default_color = 0xFF808080u;
    font->Draw(line.x + 1, static_cast<int>(y) + 1, line.text.c_str());
    font->default_color = colour;
    font->Draw(line.x, static_cast<int>(y), line.text.c_str());
    font->draw_flags = flags;
    font->default_color = previous;
  }
  return finished;
}

void create_staff_screen(bool dark, bool skippable) {
  staff_state_t& s = staff_state();
  // A running roll goes first: one process at a time.
  if (staff_process_t* old = s.process) {
    // Cleared before Release() so that the state never points to a process that is going away.
    s.process = nullptr;
    old->Release();
  }
  s.process = new staff_process_t();
  // Set only after the old process has been released, because its destructor resets the fade, the
  // end mark and the rolls in the same state.
  s.dark = dark;
  s.skippable = skippable;
  s.all_finished = false;
  s.fade = kNever;
  s.rolls.clear();
}

bool begin_staff_roll(std::string_view name) {
  // The constructor reads the music clock, so the time spent loading the file already counts as
  // elapsed. A roll that fails to load is dropped and the list stays as it was.
  auto roll = std::make_unique<staff_roll_t>();
  if (!roll->load(name)) return false;
  staff_state().rolls.push_back(std::move(roll));
  return true;
}

CProcess* staff_process() { return staff_state().process; }
const std::deque<std::unique_ptr<staff_roll_t>>& staff_rolls() { return staff_state().rolls; }
// Gives callers infinity in place of the internal sentinel.
double staff_fade_time() { return staff_state().fade == kNever ? std::numeric_limits<double>::infinity() : staff_state().fade; }

}  // namespace varune::sysmenu
