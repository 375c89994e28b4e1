/*
 * Shows a gallery of demo scenes one after another and can save pictures of them. Start-up hooks
 * run Start, which creates the process whose core_t reads the scene names from showcase.txt into a
 * showcase_t; the core's node then passes it time, drawing and input. showcase_t owns one scene at
 * a time, made by name in MakeScene, and moves to the next when its time is up, wrapping at the
 * end of the list. Its time steps are cut at the capture marks, because the capture hook saves a
 * picture when the scene time equals a mark. Several scenes use program-wide state such as the
 * widget container and the effect registry, so the old scene has to be destroyed before the new
 * one is built.
 */
#include "app/showcase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "app/startup.h"
#include "effect/engine/effect.h"
#include "effect/engine/scene_mgr.h"
#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/process.h"
#include "puppet/articulated/articulated.h"
#include "puppet/sprite/sprite.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/font.h"
#include "render/font_tables.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "script/scene_state.h"
#include "stratum/floor.h"
#include "sys/gfx/direct3d.h"
#include "sys/local_alloc.h"
#include "vlib/system_menu_port.h"
#include "vlib/advancer.h"
#include "vlib/draw_context.h"
#include "vlib/draw_node.h"
#include "vlib/global_xorshift.h"
#include "vlib/pre_shared.h"
#include "vlib/process_body.h"
#include "vlib/scene_core.h"
#include "vlib/suicider.h"
#include "widget/font_text.h"
#include "widget/image.h"
#include "widget/image_text.h"
#include "widget/legacy/balloon.h"
#include "widget/legacy/balloon_box.h"
#include "widget/legacy/menu.h"
#include "widget/line.h"
#include "widget/list_menu.h"
#include "widget/menu2/draw_state.h"
#include "widget/menu2/menu2.h"
#include "widget/menu2/widgets.h"
#include "widget/shapes.h"

namespace varune::app::showcase {

namespace detail_showcase {

// A translucent panel of the "layers" scene; a click on it while it is in
// front sends the other panel to the front.
class panel_t : public menu2::CWidget {
 public:
  panel_t(RECT rect, D3DCOLOR colour, RECT hole) : rect_(rect), colour_(colour), hole_(hole) {}

  // Weak, because the two panels point at each other: two strong pointers would keep both alive
  // after layers_t has let them go.
  std::weak_ptr<panel_t> other;

  void Draw(bool) override {
    IDirect3DDevice9* device = menu2::WidgetDevice();
    if (!device) return;
    // The vertices are already in screen pixels (XYZRHW), so no transform applies, and with no
    // texture bound the vertex colour alone gives the fill.
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetTexture(0, nullptr);
    const float l = rect_.left, t = rect_.top, r = rect_.right, b = rect_.bottom;
    const float hl = hole_.left, ht = hole_.top, hr = hole_.right, hb = hole_.bottom;
    // The area around the hole is cut into four strips that meet without overlapping, since a
    // pixel covered twice would come out too dense in a translucent panel. For the back panel the
    // top strip is x 240 to 760, y 160 to 220, and the left one is x 240 to 300, y 220 to 300.
    Quad(device, l, t, r, ht, colour_);
    Quad(device, l, hb, r, b, colour_);
    Quad(device, l, ht, hl, hb, colour_);
    Quad(device, hr, ht, r, hb, colour_);
    // The hole is drawn, fully transparent: it must not hide what lies below.
    Quad(device, hl, ht, hr, hb, colour_ & 0x00FFFFFFu);
  }

  // Right and bottom edges are exclusive. Outside the panel the flags pass through unchanged;
  // inside, the pointer is reported as over it even when the panel is behind, but a click is
  // consumed just by the front one. The hole counts as inside.
  std::uint32_t Input(const menu2::SInputEvent& event, std::uint32_t flags) override {
    const bool inside = event.x >= rect_.left && event.x < rect_.right && event.y >= rect_.top &&
                        event.y < rect_.bottom;
    if (!inside) return flags;
    flags |= menu2::kInputPointerOver;
    if (event.id == menu2::Input_LeftClick && (event.flags & menu2::kEventDown) && IsFront()) {
      // Raising the other panel makes this one the back one, so the next click on the overlap is
      // answered by the other. If the other panel is gone, nothing is raised and the click is
      // still consumed.
      if (std::shared_ptr<panel_t> back = other.lock()) menu2::CWidgets::Instance()->RaiseLayer(back.get());
      flags |= menu2::kInputConsumed | menu2::kInputHandled;
    }
    return flags;
  }

 private:
  static void Quad(IDirect3DDevice9* device, float l, float t, float r, float b, D3DCOLOR c) {
    // The member order is fixed by the vertex format set in Draw: position with rhw first, then
    // the diffuse colour. A changed layout needs a changed format.
    struct V {
      float x, y, z, rhw;
      D3DCOLOR colour;
    };
    // Direct3D 9 puts pixel centres on whole coordinates, so half a pixel is taken off to line the
    // edges up with the pixel grid. The corners go top left, top right, bottom left, bottom right,
    // which a strip turns into two triangles.
    const V v[4] = {{l - 0.5f, t - 0.5f, 0, 1, c},
                    {r - 0.5f, t - 0.5f, 0, 1, c},
                    {l - 0.5f, b - 0.5f, 0, 1, c},
                    {r - 0.5f, b - 0.5f, 0, 1, c}};
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
  }

  RECT rect_;
  D3DCOLOR colour_;
  RECT hole_;
};

// Two overlapping translucent panels on two layers; the front one has a
// transparent window through which the back one shows.
class layers_t : public scene_t {
 public:
  layers_t() {
    // The panels overlap in x 520 to 760, y 280 to 480. The front hole, x 600 to 720 and y 340 to
    // 440, lies wholly within that area, so the back panel is what shows through it.
    back_ = std::make_shared<panel_t>(RECT{240, 160, 760, 480}, 0x80E04830u, RECT{300, 220, 400, 300});
    front_ = std::make_shared<panel_t>(RECT{520, 280, 1040, 600}, 0x803070F0u, RECT{600, 340, 720, 440});
    // The links can be set just after both panels exist; each is then able to raise its partner.
    back_->other = front_;
    front_->other = back_;
    menu2::CWidgets::Instance()->PutOnNewLayer(front_.get());
  }

 private:
  std::shared_ptr<panel_t> back_;
  std::shared_ptr<panel_t> front_;
};

// Draws game-namespace widgets (draw nodes) as one widget of the container.
class node_host_t : public menu2::CWidget {
 public:
  // Drawn in the order of the vector, so a node added later covers the earlier ones where they
  // overlap.
  std::vector<std::shared_ptr<draw::node_t>> nodes;

  void Draw(bool) override {
    draw_context_t context;
    // Two passes: the whole set is prepared before the first node is drawn, with one context
    // shared by both passes.
    for (const auto& n : nodes) n->prepare(context);
    for (const auto& n : nodes) n->draw(context);
  }
  // Returns the flags as they came, so the hosted nodes never claim the pointer or a click.
  std::uint32_t Input(const menu2::SInputEvent&, std::uint32_t flags) override { return flags; }
};

// The widgets of the game namespace: framed boxes, a gauge filling over 4 s,
// a line, image boxes, an image-font counter, labels with their effects, and
// a frame box with the blurred backdrop over moving stripes.
class widgets_t : public scene_t {
 public:
  // Fills the host from back to front: background, stripes, frames, then the contents of the
  // frames. The moving members are kept as well, for advance to change them.
  widgets_t() : host_(std::make_shared<node_host_t>()) {
    using namespace varune::widget;
    auto& n = host_->nodes;
    n.push_back(std::make_shared<gradation_box_t>(rect_t{0, 0, 1280, 720}, 2, 0xFF102030u, 0xFF304860u, 1.0,
                                                  std::numeric_limits<float>::quiet_NaN()));
    for (int i = 0; i < 6; ++i) {
      // The horizontal place given here is provisional; advance sets the real one from the time
      // before the first draw.
      stripes_.push_back(std::make_shared<solid_box_t>(rect_t{0, 80, 24, 640}, i % 2 ? 0xFFF0C040u : 0xFF40A0F0u,
                                                       1.0));
      n.push_back(stripes_.back());
    }
    n.push_back(std::make_shared<frame_box_t>(rect_t{80, 90, 560, 330}));
    n.push_back(std::make_shared<frame_box_t>(rect_t{80, 400, 560, 630}));
    gauge_ = std::make_shared<solid_gauge_t>(rect_t{120, 150, 520, 180}, 1, 0xFF40E060u, 1.0);
    n.push_back(std::make_shared<solid_box_t>(rect_t{118, 148, 522, 182}, 0xFF000000u, 0.6));
    n.push_back(gauge_);
    bar_ = std::make_shared<image_gauge_t>(300, 1, D3DXVECTOR2{120, 200}, D3DXVECTOR2{3.125f, 1.0f}, 1.0);
    n.push_back(bar_);
    n.push_back(std::make_shared<line_segment_t>(D3DXVECTOR2{120, 240}, D3DXVECTOR2{520, 240}, 0xFFE0D0A0u, 2.0f,
                                                 1.0));
    n.push_back(std::make_shared<image_box_t>(200, D3DXVECTOR2{150, 285}, 1.0, D3DXVECTOR2{1, 1}));
    n.push_back(std::make_shared<image_box_t>(201, D3DXVECTOR2{210, 285}, 1.0, D3DXVECTOR2{1.5f, 1.5f}));
    counter_ = std::make_shared<image_text_t>(1, D3DXVECTOR2{520, 285}, 1.0, 2.0f);
    counter_->set_align(1, 0).set_round(true).set_number(0);
    n.push_back(counter_);
    const char* texts[] = {"Plain label", "Shadow", "Outline", "Thick outline"};
    for (int i = 0; i < 4; ++i) {
      // The labels stand 44 pixels apart, at y 440, 484, 528 and 572. The index doubles as the
      // effect number, so the order of the texts has to match it.
      auto t = std::make_shared<font_text_t>(24, D3DXVECTOR2{120.0f, 440.0f + i * 44.0f}, 0xFFFFFFFFu, 1.0);
      t->set_align(-1, 0);
      t->effect = i;
      t->effect_color = i == 1 ? 0xFF000000u : 0xFF802040u;
      t->set_text(texts[i]);
      n.push_back(t);
    }
    // The blur switch is shared by the whole program, so its state is saved, turned on around the
    // making of this one frame box and then put back. Without that, frame boxes made later
    // elsewhere would find it changed.
    const bool was = bokeh_enabled();
    set_bokeh_enabled(true);
    n.push_back(std::make_shared<frame_box_t>(rect_t{700, 200, 1160, 520}));
    set_bokeh_enabled(was);
    // A step of zero puts the gauges, the counter and the stripes into their state for time 0, so
    // the first frame does not show the constructor's values.
    advance(0.0);
  }
  void advance(double seconds) override {
    time_ += seconds;
    // Reaches the full value at 4 s and stays there: 1 s gives 0.25, 6 s gives 1.0.
    gauge_->set_value(std::min(time_ / 4.0, 1.0));
    bar_->set_value(std::min(time_ / 4.0, 1.0));
    // Counts hundredths of a second, with the fraction cut off: 1.5 s shows 150.
    counter_->set_number(static_cast<std::uint32_t>(time_ * 100.0));
    for (std::size_t i = 0; i < stripes_.size(); ++i) {
      // The stripes are 40 wide and 90 apart and swing together by 40 to either side. The first
      // one's left edge moves between 620 and 700, the last one's between 1070 and 1150, so they
      // pass behind the blurred frame at x 700 to 1160.
      const float x = 660.0f + static_cast<float>(i) * 90.0f + static_cast<float>(40.0 * std::sin(time_ * 2.0));
      stripes_[i]->set_rect({x, 80, x + 40, 640});
    }
  }

 private:
  double time_ = 0.0;
  std::shared_ptr<node_host_t> host_;
  std::vector<std::shared_ptr<varune::widget::solid_box_t>> stripes_;
  std::shared_ptr<varune::widget::solid_gauge_t> gauge_;
  std::shared_ptr<varune::widget::image_gauge_t> bar_;
  std::shared_ptr<varune::widget::image_text_t> counter_;
};

// The demo sprites of every file version side by side, shown and advanced
// by the frame step.
class sprites_t : public scene_t {
 public:
  sprites_t() {
    static const char* const kNames[] = {"spa2", "spa3", "spa4", "spa5", "spx0", "spx3", "spx4", "spx5"};
    float x = 120.0f;
    for (const char* name : kNames) {
      // A sprite that cannot be created is left out, but x still moves on below, so the others
      // keep their columns: the first at 120, the eighth at 1100.
      ISprite* sprite = ISprite::Create(name, 1);
      if (sprite) {
        sprite->SetAnimationByName("idle", 0x19, 0.0);
        sprite->x = x;
        sprite->y = 420.0f;
        sprite->scaleX = sprite->scaleY = 3.0f;
        sprites_.push_back(sprite);
      }
      x += 140.0f;
    }
  }
  ~sprites_t() override {
    // The scene owns the sprites through plain pointers and has to delete them itself.
    for (ISprite* sprite : sprites_) delete sprite;
  }

 private:
  std::vector<ISprite*> sprites_;
};

// The demo's articulated figure looping, large, in the middle.
class articulated_t : public scene_t {
 public:
  // Without the figure the pointer stays empty, and advance and draw then do nothing.
  articulated_t() {
    figure_ = articulated::CArticulated::Create("figure");
    if (!figure_) return;
    figure_->placement.position[0] = 640.0f;
    figure_->placement.position[1] = 600.0f;
    figure_->placement.scale[0] = figure_->placement.scale[1] = 4.0f;
  }
  void advance(double seconds) override {
    if (figure_) figure_->Advance(seconds);
  }
  void draw() override {
    if (!figure_) return;
    articulated::CRenderPreprocess context(nullptr, 0);
    figure_->Draw(context, {});
  }

 private:
  std::shared_ptr<articulated::CArticulated> figure_;
};

// Speech balloons: free balloons standing above and hanging below their
// anchors (marked by small squares), one with a title, and a balloon box
// around a label.
class balloons_t : public scene_t {
 public:
  balloons_t() : host_(std::make_shared<node_host_t>()) {
    using namespace varune::widget;
    auto& n = host_->nodes;
    // These points repeat the anchors passed to CBalloon::Create further down and have to be
    // changed together with them. The marker is an 8 by 8 square around the point, so (260, 420)
    // gives 256 to 264 and 416 to 424.
    for (const auto& [x, y] : {std::pair{260, 420}, std::pair{640, 110}, std::pair{1000, 460}}) {
      n.push_back(std::make_shared<solid_box_t>(rect_t{x - 4.0f, y - 4.0f, x + 4.0f, y + 4.0f}, 0xFFFF6040u, 1.0));
    }
    box_ = std::make_shared<balloon_box_t>(rect_t{460, 520, 820, 600});
    n.push_back(box_);
    auto label = std::make_shared<font_text_t>(24, D3DXVECTOR2{640.0f, 560.0f}, 0xFF302010u, 1.0);
    label->set_align(0, 0);
    label->set_text("A balloon box around a label");
    n.push_back(label);
    balloons_.emplace_back(CBalloon::Create(260, 420, "Standing above/its anchor"));
    balloons_.emplace_back(CBalloon::Create(640, 110, "Hanging below the anchor:/no room above"));
    CBalloon* titled = CBalloon::Create(1000, 460, "A balloon with/a title line");
    if (titled) {
      // The title is set after creation, so the size has to be made to fit it here. The rectangle
      // is rebuilt at the origin with its old width and one more line of height, then Place
      // positions it. For instance, a 200 by 60 balloon with lines of 24 becomes 200 by 84.
      titled->SetTitle("Title");
      titled->rect = {0, 0, titled->rect.right - titled->rect.left,
                      titled->rect.bottom - titled->rect.top + titled->lineHeight};
      titled->Place();
    }
    balloons_.emplace_back(titled);
  }

 private:
  std::shared_ptr<node_host_t> host_;
  std::shared_ptr<varune::widget::balloon_box_t> box_;
  std::vector<BalloonPtr> balloons_;
};

// Two overlapping legacy menus with scroll parts, driven by the frame step
// (keys, wheel and pointer); the focused one shows a hint balloon for its
// cursor item after "BalloonTime"; and a free balloon.
class legacy_t : public scene_t {
 public:
  legacy_t() {
    static const char* const kFirst[] = {"New journey", "Continue", "Load a record", "Settings",
                                         "Gallery",     "Music room", "Staff",       "Leave"};
    // Runs parallel to kFirst, entry for entry; a null leaves that item without a hint. The loop
    // below reads 8 of both, so a new item needs an entry in each array.
    static const char* const kHints[] = {"Start from the first floor", "Go on from the last save point",
                                         nullptr, "Sound, text and pad", nullptr, nullptr, nullptr,
                                         "Close the game"};
    back_ = Make(300, 150);
    if (back_) {
      for (const char* text : {"Camp", "Floor map", "Party", "Items"}) {
        CMenu::ItemTemplate t;
        t.text = text;
        back_->AddItem(t);
      }
      // Items and the fixed size go in first and Layout follows, because the layout made in Make
      // knew neither.
      back_->fixedWidth = 220;
      back_->Layout();
    }
    front_ = Make(480, 260);
    if (front_) {
      for (int i = 0; i < 8; ++i) {
        CMenu::ItemTemplate t;
        t.text = kFirst[i];
        t.hint = kHints[i];
        t.colour = i == 7 ? 0xFFFFC0A0u : 0xFFFFFFFFu;
        front_->AddItem(t);
      }
      front_->fixedWidth = 260;
      front_->fixedHeight = 150;
      front_->Layout();
      // Focus goes to the menu in front, after its items and size are settled.
      front_->SetFocus();
    }
    free_.reset(CBalloon::Create(1040, 120, "A free balloon/drawn at the end of the frame"));
  }
  // Undone in reverse order of creation. The menus are plain pointers owned here, and deleting one
  // that could not be made does nothing.
  ~legacy_t() override {
    free_.reset();
    delete front_;
    delete back_;
  }

 private:
  static CMenu* Make(int x, int y) {
    // Init receives the vertical place but not the horizontal one, so x is set afterwards and
    // Layout is run with both known. A null from Init is passed on, and the constructor then skips
    // that menu.
    CMenu* m = (new CMenu())->Init(y, 30, nullptr, nullptr, 0);
    if (!m) return nullptr;
    m->x = x;
    m->Layout();
    return m;
  }
  CMenu* back_ = nullptr;
  CMenu* front_ = nullptr;
  BalloonPtr free_;
};

// A generated floor explored room by room: the radar's plan top left, and
// the radar as the battle shows it (the plan through what is known) at the
// bottom right, while a walker follows the routes between room centres.
class floor_t : public scene_t {
 public:
  floor_t() {
    // Constant seed words give the same generated floor on each run, which keeps the pictures
    // comparable.
    const stratum::floor_seed_t seed = stratum::floor_seed_from({0x2545F491u, 0x9E3779B9u, 0x7F4A7C15u, 0x1234567u});
    // When the floor cannot be built, no route is made; advance and draw ask the holder again and
    // stop if it has nothing.
    if (!holder_.build_floor(seed, 0, 0, 0, 0, nullptr)) return;
    next_leg();
  }
  void advance(double seconds) override {
    stratum::implement_t* f = holder_.get();
    if (!f) return;
    // One cell is walked per 0.08 s and the rest of the time is carried over: a first step of 0.2
    // s walks two cells and leaves 0.04 s.
    for (clock_ += seconds; clock_ >= 0.08; clock_ -= 0.08) {
      if (step_ >= path_.size()) {
        // Choosing a new leg uses up one 0.08 s step, since continue still runs the subtraction.
        // That also ends the loop when no leg can be made, as on a floor with fewer than two
        // rooms.
        next_leg();
        continue;
      }
      const stratum::grid_no cell = path_[step_++];
      f->mark_cell_seen(cell, 1);
      // A negative room number means that the cell belongs to no room, and then just the cell
      // itself is marked as seen.
      if (const std::int32_t room = f->room_of_cell(cell); room >= 0) f->enter_room(room);
    }
  }
  void draw() override {
    stratum::implement_t* f = holder_.get();
    if (!f || !f->radar.radar_texture) return;
    D3DTexture* plan = f->radar.radar_texture;
    // The longer side of the plan is fitted to 480 pixels and the proportions stay. A plan of 160
    // by 120 gets scale 3 and fills 480 by 360 from the corner (40, 80).
    const float scale = 480.0f / static_cast<float>(std::max(plan->width, plan->height));
    const float dest[4] = {40.0f, 80.0f, 40.0f + static_cast<float>(plan->width) * scale,
                           80.0f + static_cast<float>(plan->height) * scale};
    plan->DrawQuad(dest, nullptr, 0xFFFFFFFF, 0.0f);
    // DrawRadar takes screen pixels per cell.
    f->radar.DrawRadar(0, scale * static_cast<float>(f->radar.radar_cell_px));
  }

 private:
  // The cells from one room centre to the next, one cell at a time.
  void next_leg() {
    // Used without a test: the constructor calls this after a successful build, and advance has
    // already tested the holder.
    stratum::implement_t* f = holder_.get();
    if (f->room_count < 2) return;
    // After the last room the tour starts again from room 0 with an empty radar. With 5 rooms the
    // legs run 0 to 1 up to 3 to 4, and the next call forgets the radar and plans 0 to 1.
    if (room_ + 1 >= f->room_count) {
      f->forget_radar();
      room_ = 0;
    }
    auto centre = [f](std::uint32_t r) {
      // x1 and y1 lie one past the room, hence the minus 1: x0 = 4 and x1 = 9 cover cells 4 to 8,
      // and the centre is (4 + 9 - 1) / 2 = 6.
      const stratum::cell_rect_t b = f->room_rect(r);
      return f->cell_of({(b.x0 + b.x1 - 1) / 2, (b.y0 + b.y1 - 1) / 2});
    };
    const std::vector<stratum::grid_no> waypoints = f->route(centre(room_), centre(room_ + 1));
    // Advanced even if no route was found, so an unreachable room is passed over at the next leg
    // rather than tried for ever.
    ++room_;
    path_.clear();
    step_ = 0;
    // Written as i + 1 < size because size - 1 would wrap round for an empty route.
    for (std::size_t i = 0; i + 1 < waypoints.size(); ++i) {
      // Straight steps towards the next waypoint, x first.
      stratum::int_point_t at = f->point_of(waypoints[i]);
      const stratum::int_point_t to = f->point_of(waypoints[i + 1]);
      // The start of a stretch is stored and its end is not, since the end is the start of the
      // next stretch; the very last waypoint is added after the loops. From (2, 3) to (4, 4) this
      // stores (2, 3), (3, 3) and (4, 3).
      while (!(at == to)) {
        path_.push_back(f->cell_of(at));
        if (at.x != to.x) {
          at.x += at.x < to.x ? 1 : -1;
        } else {
          at.y += at.y < to.y ? 1 : -1;
        }
      }
    }
    if (!waypoints.empty()) path_.push_back(waypoints.back());
  }

  stratum::floor_holder_t holder_;
  std::vector<stratum::grid_no> path_;
  std::size_t step_ = 0;
  // The room the current leg leads to, which is where the following leg begins.
  std::uint32_t room_ = 0;
  // Time not yet spent on a cell; below 0.08 once advance has run.
  double clock_ = 0.0;
};


// A 4 x 10 grid menu with a header column, column titles, scroll bar,
// arrows and a pulsing cursor; keys, pad, wheel and pointer drive it, its
// items show hints, and a decision or a cancel is written under it.
class grid_t : public scene_t {
 public:
  grid_t() {
    // The callback keeps a plain pointer to the scene and writes the line that draw shows. The
    // cell may be null, and then the line names no position.
    menu_ = menu2::CMenu2::Create(340, 200, 600, 192, [this](menu2::CMenu2&, bool decided, const menu2::Cell* cell,
                                                              bool) {
      char line[96];
      if (cell) {
        std::snprintf(line, sizeof line, "%s: column %d, row %d", decided ? "Decided" : "Cancelled", cell->column,
                      cell->row);
      } else {
        std::snprintf(line, sizeof line, "%s", decided ? "Decided" : "Cancelled");
      }
      result_ = line;
    });
    // The columns have to exist before the titles and cells below can address them by number.
    menu_->ResizeColumns(4);
    static const char* const kTitles[] = {"Name", "Level", "Class", "Home"};
    static const char* const kNames[] = {"Aster", "Brin", "Cole", "Dara", "Edda",
                                         "Fenn", "Gale", "Hale", "Ivo",  "Juno"};
    static const char* const kClasses[] = {"Fighter", "Scout", "Mage", "Cleric"};
    static const char* const kHomes[] = {"North", "Harbour", "Hills", "Mire", "Vale"};
    for (int c = 0; c < 4; ++c) {
      menu_->SetColumnTitle(menu2::CMenu2Item(kTitles[c], menu2::CMenu2Item::AlignCentre), c);
      // Directs the appended items to column c until the end of this pass of the loop; the next
      // pass opens its own scope for the next column.
      menu2::CMenu2::InsertScope scope(*menu_, c);
      for (int r = 0; r < 10; ++r) {
        std::string text;
        std::uint32_t flags = 0;
        switch (c) {
          case 0: text = kNames[r]; break;
          case 1:
            // The product is taken before the remainder, and the 3 is added last: row 5 gives 3 +
            // 35 = 38, row 6 gives 3 + 42 % 40 = 5.
            text = std::to_string(3 + r * 7 % 40);
            flags = menu2::CMenu2Item::AlignCentre;
            break;
          case 2: text = kClasses[r % 4]; break;
          default: text = kHomes[r % 5]; break;
        }
        menu2::CMenu2Item item(text, flags);
        item.shadowColour = 0xFF000000u;
        if (c == 0) item.subText = std::string("Hired at level 1/") + kClasses[r % 4];
        // One cell is disabled as a sample: row 6 of the last column, which reads "Harbour"
        // because 6 % 5 is 1.
        if (r == 6 && c == 3) item.flags |= menu2::CMenu2Item::Disabled;
        menu_->AppendItem(std::move(item));
      }
    }
    {
      // Column -1 is the header column; its ten items, "#1" to "#10", match the ten rows filled
      // above.
      menu2::CMenu2::InsertScope scope(*menu_, -1);
      for (int r = 0; r < 10; ++r) {
        menu_->AppendItem(menu2::CMenu2Item("#" + std::to_string(r + 1), menu2::CMenu2Item::AlignCentre));
      }
    }
    menu_->SetHeaderSize(60, FLT_MIN);
    menu_->SetWrap(true, true);
    // The cursor is placed once the cells it can stand on are there.
    menu_->SetCursor({1, 3}, true);
    menu_->SetScrollOffset(0, 24);
    menu_->BringToFront();
  }
  void draw() override {
    // The result line borrows the menu's own font, so nothing is written without a menu or before
    // the first decision or cancel.
    D3DFont* font = menu_ ? menu_->GetFont() : nullptr;
    if (!font || result_.empty()) return;
    font->default_color = 0xFFFFFFFFu;
    font->Draw(340, 440, result_.c_str());
  }

 private:
  std::shared_ptr<menu2::CMenu2> menu_;
  std::string result_;
};

// A two-column list menu with a title, twelve rows of a 36-row list, the
// close and page-arrow buttons and the blurred backdrop over three stripes, owned
// as the camp owns its lists: a draw and an input container of its own,
// fed by the showcase screen's scene core. The arrows turn pages (the menu
// is rebuilt under the pointer and a held arrow goes on repeating); the
// result of a decision, a cancel or a page turn is written under it.
class list_t : public scene_t {
 public:
  list_t() {
    for (int i = 0; i < 3; ++i) {
      const float x = 470.0f + static_cast<float>(i) * 130.0f;
      stripes_.push_back(std::make_shared<widget::solid_box_t>(widget::rect_t{x, 120, x + 50, 620},
                                                               i % 2 ? 0xFFF0C040u : 0xFF40A0F0u, 1.0));
      // Added before the menu is built, so that the stripes lie beneath it and show through its
      // backdrop.
      draws_.add(stripes_.back());
    }
    // No arrow is held at the start, so there is no capture to hand over.
    build(nullptr);
  }
  void draw() override {
    draw_context_t context;
    draws_.prepare_all(context);
    draws_.draw_all(context);
    D3DFont* font = menu_ && menu_->grid ? menu_->grid->GetFont() : nullptr;
    if (!font || result_.empty()) return;
    font->default_color = 0xFFFFFFFFu;
    font->Draw(440, 640, result_.c_str());
  }
  void input(inputter::state_t& state) override {
    // The scene's own container stands in for the caller's while it is dispatched, so that a
    // handler that looks at the state, as turn does, finds the list its menu lives in. The
    // caller's list has to be put back, or later input would go to this scene's menu.
    inputter::container_t* outer = state.input_list;
    state.input_list = &inputs_;
    inputs_.dispatch(state);
    state.input_list = outer;
  }

 private:
  using menu_t = widget::menu::menu_t;
  static constexpr int kRows = 36, kPage = 12;

  // The menu of the current page; `capture` carries a held arrow over.
  void build(inputter::state_t* capture) {
    static const char* const kNames[] = {"Potion", "Ether", "Antidote", "Torch", "Rope", "Map"};
    // As with the frame box of widgets_t, the blur is switched on just for the making of the menu
    // and the former state is put back.
    const bool was = widget::bokeh_enabled();
    widget::set_bokeh_enabled(true);
    auto m = std::make_shared<menu_t>(0, 22, true, D3DXVECTOR2{640, 360}, 360.0f, kPage);
    widget::set_bokeh_enabled(was);
    m->set_title("Supplies", 0xFFFFE080u);
    // Page 1 covers rows 12 to 23. Row 14 is "Antidote 3", since 14 % 6 is 2 and 14 / 6 + 1 is 3,
    // with the number 3 + 98 % 20 = 21. The second bound would cut off a last page that is not
    // full.
    for (int i = page_ * kPage; i < (page_ + 1) * kPage && i < kRows; ++i) {
      m->add_number_item(std::string(kNames[i % 6]) + " " + std::to_string(i / 6 + 1), 3 + i * 7 % 20, any::CAny(i));
    }
    m->set_shadow_black();
    m->make_aux_button(menu_t::close_slot, 1021, 1022, 1023, nullptr, any::CAny(), capture,
                       std::make_unique<menu_t::close_traits_t>());
    // The argument is read before the assignment, so the new arrow's traits receive the previous
    // menu's arrow, or null on the first build. With the capture this lets a held arrow carry on
    // across the rebuild; the right arrow works the same way.
    left_ = m->make_aux_button(menu_t::left_slot, 1026, 1027, 1028, nullptr, any::CAny(), capture,
                               std::make_unique<menu_t::left_traits_t>(left_));
    right_ = m->make_aux_button(menu_t::right_slot, 1029, 1030, 1031, nullptr, any::CAny(), capture,
                                std::make_unique<menu_t::right_traits_t>(right_));
    m->on_decide = [this](const inputter::state_t&, menu2::CMenu2Item* item, const any::CAny* value, bool) {
      // The value is the row number in the full list, not the place on the page, so a decision
      // means the same row whatever page is shown.
      result_ = item && value ? "Decided:" + item->text + " (row value " + std::to_string(value->as_int()) +
                                    ")"
                              : "Decided";
      return true;
    };
    m->on_cancel = [this](const inputter::state_t&, menu2::CMenu2Item*, const any::CAny*, bool) {
      result_ = "Cancelled";
      return true;
    };
    m->on_left = [this](const inputter::state_t& s, menu2::CMenu2Item*, const any::CAny*, bool, bool) {
      return turn(-1, s);
    };
    m->on_right = [this](const inputter::state_t& s, menu2::CMenu2Item*, const any::CAny*, bool, bool) {
      return turn(1, s);
    };
    // The menu is both a draw node and an input node, and goes into both containers of the scene.
    draws_.add(std::static_pointer_cast<draw::node_t>(m));
    inputs_.add(std::static_pointer_cast<inputter::node_t>(m));
    m->open();
    menu_ = m;  // the old menu goes here (it holds itself through its input step)
  }
  bool turn(int step, const inputter::state_t& state) {
    // Rounded up, so that a partly filled page would count: (36 + 12 - 1) / 12 = 3.
    constexpr int pages = (kRows + kPage - 1) / kPage;
    // The page count is added because a remainder of a negative number is negative in C++: going
    // left from page 0 gives (0 - 1 + 3) % 3 = 2, the last page.
    page_ = (page_ + step + pages) % pages;
    result_ = "Page " + std::to_string(page_ + 1) + " of " + std::to_string(pages);
    // A fresh state that takes over just the input list: the running step is const here, while
    // build needs one it may change.
    inputter::state_t capture;
    capture.input_list = state.input_list;
    build(&capture);
    return true;
  }

  int page_ = 0;
  std::string result_;
  draw::container_t draws_;
  inputter::container_t inputs_;
  std::vector<std::shared_ptr<widget::solid_box_t>> stripes_;
  std::shared_ptr<menu_t> menu_;
  // The arrow parts of the current menu, kept so that the next build can pass them to their
  // successors.
  std::shared_ptr<virtual_t> left_, right_;
};

// Snow around the scene manager's slowly turning camera, from a fixed seed:
// the scene runs and draws the effect registry itself, as the title and
// story scenes will.
class weather_t : public scene_t {
 public:
  weather_t() {
    // The effect registry is shared by the whole program, so effects left from before are dropped.
    // The generator is then seeded before the scene runs, because a different seed or a later
    // seeding would change the snow.
    ClearEffects();
    global_xorshift_seed(0x2545F491u, 0x9E3779B9u, 0x7F4A7C15u, 0x1234567u);
    scene::scene_state_t& s = scene::state();
    s = scene::scene_state_t{};
    s.info.type = 0;
    s.info.value_a = 3.0f;  // speed
    s.info.value_b = 3.0f;  // size
    s.info.value_c = 6.0;   // density
    s.info.texture = "ball_02";
    const float start[3] = {-0.5f, -0.3f, 0.0f};
    // Both ends of the camera path are the same at first, so the camera stands still while
    // do_SceneExec runs the scene ahead.
    std::copy(start, start + 3, s.camera.from);
    std::copy(start, start + 3, s.camera.to);
    do_SceneExec(true);  // already snowing when it is first shown
    // Then the camera turns over 20 s.
    s.camera.to[0] = 0.7f;
    s.camera.to[1] = 0.1f;
    // The elapsed time is set back together with the new duration, so that the turn starts from
    // its beginning when the scene is first shown.
    s.camera.time = 20.0;
    s.camera.elapsed = 0.0;
  }
  ~weather_t() override {
    // Leaves the shared registry and scene state empty, so that no snow and no camera turn reach
    // the scene that follows.
    ClearEffects();
    scene::state() = scene::scene_state_t{};
  }
  void advance(double seconds) override { UpdateEffects(seconds); }
  void draw() override {
    // Depth testing is off, and the blending adds the source colour, weighted by its alpha, to the
    // picture: overlapping flakes grow brighter, and their order does not matter.
    graphic::render_state_guard_t z(D3DRS_ZENABLE, FALSE);
    graphic::render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, TRUE);
    graphic::render_state_guard_t src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    graphic::render_state_guard_t dest(D3DRS_DESTBLEND, D3DBLEND_ONE);
    DrawEffects(5, 0xFFFFFFFFu);
  }
};

void LogUnknown(const std::string& name) { LogPrintf("showcase: unknown scene \"%s\"", name.c_str()); }

}  // namespace detail_showcase

// Takes one name per line, trims both ends and skips blank lines: "layers\r\n\n  grid " gives
// "layers" and "grid". Spaces inside a name stay, since names such as "puppet parts" need them.
std::vector<std::string> ParseSceneList(std::string_view text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // A last line without a line break is still read. There the end is the text size, so the next
  // start lies one past it and the loop stops; an empty text makes one pass and yields nothing.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string_view::npos) {
      const std::size_t last = line.find_last_not_of(" \t\r");
      names.emplace_back(line.substr(first, last - first + 1));
    }
    start = end + 1;
  }
  return names;
}

// A missing or unreadable file gives an empty list, and the showcase then shows nothing.
std::vector<std::string> LoadSceneList() {
  const char* path = GetFilePath(CurrentDataPathTable, 5, "showcase.txt");
  std::uint32_t size = 0;
  void* data = path ? LoadFileA(path, &size) : nullptr;
  if (!data) return {};
  // The view looks straight into the loaded buffer and takes its length from the size. The parser
  // copies the names out, so the buffer can be freed right after.
  std::vector<std::string> names = ParseSceneList(std::string_view(static_cast<const char*>(data), size));
  sys::LocalFree(data);
  return names;
}

// The names that a list may contain; showcase_t drops others. A new scene needs its name here and
// a branch in MakeScene: with the name alone, the caption would stand over an empty screen for the
// scene's whole time.
const std::vector<std::string>& SceneNames() {
  static const std::vector<std::string> names = {"layers", "widgets", "sprites", "articulated", "balloons", "legacy", "floor", "grid", "weather",
        "puppet parts",
        "puppets", "lightning", "list",
        "effect ids",
        "effect parts",
        "hit bursts",
        "rising burst",
        "fades and lights",
        "fire",
        "ice",
        "cockpit",
        "battle log",
        "actors",
        "field",
        "camp",
        "menu layer",
        "thunder",
        "wind and fire",
        "frost and dark",
        "arrows",
        "upper hits",
        "thrusts and blood",
        "marks and heals",
        "cut-in",
        "skill hits",
        "fire bombs",
        "spark balls",
        "melee hits",
        "spin attacks",
        "fire storm",
        "slashes",
        "crush",
        "thrusts",
        "pillars",
        "knives",
        "whirls",
        "strikes",
        "heals",
        "cures",
        "drain orbs",
        "leaves and fortune",
        "status effects",
        "ice needles",
        "projectiles",
        "explosions",
        "fireballs and blades",
        "bombs",
        "charms",
        "dark magic",
        "traps",
        "ground fire",
        "capture and light",
        "weapon rain",
        "charged strikes",
        "curse rain",
        "ground bursts",
        "ice and thunder",
        "field marks",
        "energy balls",
        "world's end",
        "iceberg",
        "tempest",
        "byako",
        "laser and curse",
        "fire vortex",
        "petal storms",
        "element bursts",
        "magic circles",
        "spirals"};
  return names;
}

// The comparison is exact, including case and inner spaces, so "Grid" is not known.
bool KnownScene(const std::string& name) {
  for (const std::string& known : SceneNames()) {
    if (name == known) return true;
  }
  return false;
}

// Makes a new scene on each call, so a scene that comes round again starts from its beginning. An
// unlisted name gives null, which showcase_t tests for before it uses the scene.
std::unique_ptr<scene_t> MakeScene(const std::string& name) {
  if (name == "layers") return std::make_unique<detail_showcase::layers_t>();
  if (name == "widgets") return std::make_unique<detail_showcase::widgets_t>();
  if (name == "sprites") return std::make_unique<detail_showcase::sprites_t>();
  if (name == "articulated") return std::make_unique<detail_showcase::articulated_t>();
  if (name == "balloons") return std::make_unique<detail_showcase::balloons_t>();
  if (name == "legacy") return std::make_unique<detail_showcase::legacy_t>();
  if (name == "floor") return std::make_unique<detail_showcase::floor_t>();
  if (name == "grid") return std::make_unique<detail_showcase::grid_t>();
  if (name == "weather") return std::make_unique<detail_showcase::weather_t>();
  if (name == "puppet parts") return MakePuppetPartsScene();
  if (name == "puppets") return MakePuppetsScene();
  if (name == "lightning") return MakeLightningScene();
  if (name == "list") return std::make_unique<detail_showcase::list_t>();
  if (name == "effect ids") return MakeEffectIdsScene();
  if (name == "effect parts") return MakeEffectPartsScene();
  if (name == "hit bursts") return MakeHitBurstsScene();
  if (name == "rising burst") return MakeRisingBurstScene();
  if (name == "skill hits") return MakeSkillHitsScene();
  if (name == "fire bombs") return MakeFireBombsScene();
  if (name == "spark balls") return MakeSparkBallsScene();
  if (name == "melee hits") return MakeMeleeHitsScene();
  if (name == "spin attacks") return MakeSpinAttacksScene();
  if (name == "fire storm") return MakeFireStormScene();
  if (name == "slashes") return MakeSlashesScene();
  if (name == "crush") return MakeCrushScene();
  if (name == "thrusts") return MakeThrustsScene();
  if (name == "pillars") return MakePillarsScene();
  if (name == "knives") return MakeKnivesScene();
  if (name == "whirls") return MakeWhirlsScene();
  if (name == "strikes") return MakeStrikesScene();
  if (name == "heals") return MakeHealsScene();
  if (name == "cures") return MakeCuresScene();
  if (name == "drain orbs") return MakeDrainOrbsScene();
  if (name == "leaves and fortune") return MakeLeavesFortuneScene();
  if (name == "status effects") return MakeStatusEffectsScene();
  if (name == "ice needles") return MakeIceNeedlesScene();
  if (name == "projectiles") return MakeProjectilesScene();
  if (name == "explosions") return MakeExplosionsScene();
  if (name == "fireballs and blades") return MakeFireballsBladesScene();
  if (name == "bombs") return MakeBombsScene();
  if (name == "charms") return MakeCharmsScene();
  if (name == "dark magic") return MakeDarkMagicScene();
  if (name == "traps") return MakeTrapsScene();
  if (name == "ground fire") return MakeGroundFireScene();
  if (name == "capture and light") return MakeCaptureAndLightScene();
  if (name == "weapon rain") return MakeWeaponRainScene();
  if (name == "charged strikes") return MakeChargedStrikesScene();
  if (name == "curse rain") return MakeCurseRainScene();
  if (name == "ground bursts") return MakeGroundBurstsScene();
  if (name == "ice and thunder") return MakeIceAndThunderScene();
  if (name == "world's end") return MakeWorldsEndScene();
  if (name == "iceberg") return MakeIcebergScene();
  if (name == "tempest") return MakeTempestScene();
  if (name == "byako") return MakeByakoScene();
  if (name == "laser and curse") return MakeLaserCurseScene();
  if (name == "fire vortex") return MakeFireVortexScene();
  if (name == "petal storms") return MakePetalStormsScene();
  if (name == "element bursts") return MakeElementBurstsScene();
  if (name == "magic circles") return MakeMagicCirclesScene();
  if (name == "spirals") return MakeSpiralsScene();
  if (name == "fades and lights") return MakeFadesLightsScene();
  if (name == "fire") return MakeFireScene();
  if (name == "ice") return MakeIceScene();
  if (name == "cockpit") return MakeCockpitScene();
  if (name == "battle log") return MakeBattleLogScene();
  if (name == "actors") return MakeActorsScene();
  if (name == "field") return MakeFieldScene();
  if (name == "camp") return MakeCampScene();
  if (name == "menu layer") return MakeMenuLayerScene();
  if (name == "thunder") return MakeThunderScene();
  if (name == "wind and fire") return MakeWindAndFireScene();
  if (name == "frost and dark") return MakeFrostAndDarkScene();
  if (name == "arrows") return MakeArrowsScene();
  if (name == "upper hits") return MakeUpperHitsScene();
  if (name == "thrusts and blood") return MakeThrustsAndBloodScene();
  if (name == "marks and heals") return MakeMarksScene();
  if (name == "cut-in") return MakeCutInScene();
  if (name == "field marks") return MakeFieldMarksScene();
  if (name == "energy balls") return MakeEnergyBallsScene();
  return nullptr;
}

// The order of the list is the order of the show, and a name given twice is shown twice. Unknown
// names cost a log line; if none is left, no scene is started and the other methods return early.
showcase_t::showcase_t(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (KnownScene(name)) {
      names_.push_back(name);
    } else {
      detail_showcase::LogUnknown(name);
    }
  }
  if (!names_.empty()) start(0);
}

showcase_t::~showcase_t() {
  scene_.reset();
  // The font comes from GetFont in draw_caption and is given back here, if a caption was ever
  // drawn.
  if (font_) font_->Release();
}

const std::string& showcase_t::scene_name() const {
  // The function returns a reference, so the empty case needs a string that stays alive.
  static const std::string none;
  return names_.empty() ? none : names_[index_];
}

void showcase_t::start(std::size_t index) {
  // The old scene goes before the new one is made. The other way round, a destructor such as
  // weather_t's would clear the shared effects and scene state that the new scene had just set up.
  scene_.reset();
  index_ = index;
  time_ = 0.0;
  captured_ = 0;
  scene_ = MakeScene(names_[index_]);
}

void showcase_t::advance(double seconds) {
  // Written as a negated comparison, so that a NaN step is refused along with zero and negative
  // ones.
  if (names_.empty() || !(seconds > 0)) return;
  double limit = kSceneSeconds;
  // Finds the first capture mark still ahead, which needs the marks in rising order; past the last
  // one, the end of the scene is the limit.
  for (double mark : kCaptureTimes) {
    if (time_ < mark) {
      limit = mark;
      break;
    }
  }
  // A long frame is cut at the limit so that a mark is not jumped over. With a mark at 2.0, a time
  // of 1.9375 and a frame of 0.125, the step is 0.0625; the other half is dropped, so the gallery
  // may run slower than the clock.
  const double step = std::min(seconds, limit - time_);
  time_ += step;
  if (scene_) scene_->advance(step);
  // The last scene is followed by the first, and a list with a single name starts that scene
  // afresh.
  if (time_ >= kSceneSeconds) start((index_ + 1) % names_.size());
}

void showcase_t::draw() {
  if (names_.empty() || !g_d3dApp || !g_d3dApp->device) return;
  if (scene_) scene_->draw();
}

void showcase_t::draw_caption() {
  if (names_.empty() || !g_d3dApp || !g_d3dApp->device) return;
  // Made at the first caption, when the device is known to exist. After a failure the pointer
  // stays null, the caption is left out, and the next frame tries again.
  if (!font_) {
    // A copy of the font set's entry, so the changed height does not reach other users of the set.
    D3DFontDesc desc = GetFontSet(0).entries[0];
    desc.logfont.lfHeight = 28;
    if (FAILED(GetFont(&font_, desc, 0))) font_ = nullptr;
    if (!font_) return;
  }
  // A scene may choose the place of its caption, to keep it clear of its own picture.
  const D3DXVECTOR2 at = scene_ ? scene_->caption_at() : D3DXVECTOR2{24.0f, 16.0f};
  menu2::CWidgetDrawState state(false);
  font_->default_color = 0xFFFFFFFFu;
  font_->Draw(static_cast<int>(at.x), static_cast<int>(at.y), scene_name().c_str());
}

void showcase_t::input(inputter::state_t& state) {
  if (scene_) scene_->input(state);
}

void showcase_t::capture(const std::string& folder) {
  // captured_ is both the number of pictures done and the index of the next mark. It is tested
  // first, because after two pictures there is no further mark to look up.
  if (names_.empty() || captured_ >= 2 || time_ != kCaptureTimes[captured_]) return;
  // Counted before the saving is tried: the time may stand on the mark for several frames while
  // the clock is stopped, and a picture must neither be saved again nor retried after an error.
  ++captured_;
  if (!g_d3dApp || !g_d3dApp->device) return;
  IDirect3DSurface9* back = nullptr;
  if (FAILED(g_d3dApp->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return;
  // The number starts at 1, so the scene "grid" gives grid-1.png and grid-2.png. A later round of
  // the list uses the same names again.
  const std::string path =
      (std::filesystem::path(folder) / (scene_name() + "-" + std::to_string(captured_) + ".png")).string();
  if (!sys::gfx::SaveSurfacePng(g_d3dApp->device, back, path)) LogPrintf("showcase: cannot save %s", path.c_str());
  // GetBackBuffer adds a reference, which has to be given back whether or not the saving worked; a
  // held back buffer would make a later device reset fail.
  back->Release();
}

// --- The screen ---

namespace detail_showcase {

// The scene core of the showcase screen: it advances the showcase with the
// scene time and draws its caption.
class core_t : public varune::core::core_t {
 public:
  // The showcase is built from the file in the initializer list, so its first scene already exists
  // when the node below is connected.
  explicit core_t(const std::shared_ptr<core_t>& self)
      : varune::core::core_t(self, nullptr, nullptr), showcase(LoadSceneList()) {
    busy_tokens.tokens.push_back(busy_);
    // One node stands in the advance, draw and input lists and is handed to the core's owned set.
    // It reaches the showcase through a plain pointer to the core, so it must not be used after
    // the core is gone.
    auto node = std::make_shared<node_t>(this);
    advance_list.add(node);
    draw_list.add(node);
    input_list.add(node);
    suicider::container_t::adopt(owned, node);
    attach();
  }

  showcase_t showcase;

 private:
  class node_t : public advancer::node_t, public draw::node_t, public inputter::node_t, public suicider::node_t {
   public:
    explicit node_t(core_t* core) : core_(core) {}
    // The gallery's clock goes on under the menu layer (which stops the
    // scenes' own), so that a scene can open a box and answer it on time.
    void advance(const inputter::state_t& step) override {
      // Just the case of a stopped but not paused step with the menu layer open takes the frame
      // time; a pause still holds the gallery, because it goes by the scene time.
      const bool under_menus = !step.running && !step.paused && varune::system_menu::is_open();
      core_->showcase.advance(under_menus ? step.frame_time : step.advance_time);
    }
    void input(inputter::state_t& state) override { core_->showcase.input(state); }
    void draw(draw_context_t&) override { core_->showcase.draw(); }

   private:
    core_t* core_;
  };

  std::shared_ptr<int> busy_ = std::make_shared<int>(1);
};

// One process for the whole run, made at the first call. Start, Stop and the two hooks reach the
// showcase through it.
process::immediate::process_t<core_t>& Process() {
  static process::immediate::process_t<core_t> process("Showcase");
  return process;
}

// Empty means that no pictures are wanted. Start fills it from the environment, and Stop uses the
// same test to know whether the capture hook was added.
std::string& CaptureFolder() {
  static std::string folder;
  return folder;
}

// The scene's name, drawn after the widgets, which a scene may spread over
// the whole screen.
void CaptionHook(void*) {
  process::immediate::process_t<core_t>& process = Process();
  // The hook may be called while no screen process is current, and then there is nothing to draw.
  // The cast below holds because this process is started with a core_t.
  if (!process.current()) return;
  static_cast<core_t*>(process.current()->core.get())->showcase.draw_caption();
}

void CaptureHook(void*) {
  process::immediate::process_t<core_t>& process = Process();
  if (!process.current() || CaptureFolder().empty()) return;
  auto* core = static_cast<core_t*>(process.current()->core.get());
  core->showcase.capture(CaptureFolder());
}

void Start() {
  // The container is made first, so that it outlives the screen's process
  // at exit.
  menu2::CWidgets::Instance();
  // make_pre_shared is needed because the constructor of core_t takes a shared pointer to the very
  // object being built.
  Process().start([] { return pre_shared::make_pre_shared<core_t>(); });
  AddToplevelDrawHook(&CaptionHook, nullptr);
  const char* folder = std::getenv("VARUNE_SHOWCASE_CAPTURE");
  // An unset and an empty variable both leave capturing off.
  if (folder && *folder) {
    CaptureFolder() = folder;
    // An error is ignored here, since a folder that cannot be written shows up later as one log
    // line per picture that fails to save.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    AddToplevelDrawHook(&CaptureHook, nullptr);
  }
}

// Takes back what Start set up. The hooks go first, because they reach into the core that the
// released process body leads to; the body may be missing if the process has already ended.
void Stop() {
  if (!CaptureFolder().empty()) RemoveToplevelDrawHook(&CaptureHook, nullptr);
  RemoveToplevelDrawHook(&CaptionHook, nullptr);
  if (Process().body) Process().body->Release();
}

}  // namespace detail_showcase

// Just registers the two functions; the scenes are not touched until start-up has run its first
// script. It therefore has to be called before start-up reaches that point.
void InstallGallery() {
  StartupHooks hooks;
  hooks.after_first_script = &detail_showcase::Start;
  hooks.before_shutdown = &detail_showcase::Stop;
  SetStartupHooks(hooks);
}

}  // namespace varune::app::showcase
