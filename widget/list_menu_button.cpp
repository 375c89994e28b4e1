// The close and page-arrow buttons of the list menu.
#include <algorithm>
#include <cfloat>
#include <cstring>

#include "platform/input.h"
#include "platform/shell_settings.h"
#include "vlib/fmath.h"
#include "vlib/input_info.h"
#include "vlib/scene_core.h"
#include "widget/image.h"
#include "widget/list_menu.h"
#include "widget/menu2/draw_state.h"

namespace varune::widget::menu {

namespace detail_list_button {

// Draws the close and page-arrow buttons around the grid, tracks the pointer on them and fires
// their hooks. make_aux_button loads the images and fills a slot; draw then picks the image for
// the state and works out the hit area, and until it has an image, input ignores the button. input
// moves the state between idle 0, hover 1, held inside 2 and held outside 3, and the traits decide
// whether a press, hold or release fires. Repeatable traits keep state and timer in a shared
// storage, so a rebuilt button can carry on a held press.
const DIApplication* input_record() {
  const auto& source = varune::core::environment().input;
  return source ? source() : DIApplication::Current();
}

// A zero or negative ScreenScale counts as 1, so the quads never collapse or flip.
float scale() { return ScreenScale > 0 ? static_cast<float>(ScreenScale) : 1.0f; }

// Left and top edges belong to the rectangle, right and bottom do not. A NaN edge or coordinate
// fails the comparisons, so an area not yet computed contains nothing.
bool in_rect(const float r[4], float x, float y) { return x >= r[0] && x < r[2] && y >= r[1] && y < r[3]; }

}  // namespace detail_list_button

using namespace detail_list_button;

// Without a clock the time stands at 0: a hold never passes its due time, but a release inside
// still counts as a click.
double button_clock() {
  const auto& clock = input_info::environment().clock;
  return clock ? clock() : 0.0;
}

double button_repeat_delay() {
  const DIApplication* in = input_record();
  return in ? in->repeat_delay : 0.5;
}

double button_repeat_interval() {
  const DIApplication* in = input_record();
  return in ? in->repeat_interval : 0.05;
}

// --- Traits ---

using repeatable_t = menu_t::aux_button_t::repeatable_traits_t;

// The storage is shared with the previous owner, not copied. The cast gives null for an empty
// pointer or another storage type, and a new one is then made.
repeatable_t::repeatable_traits_t(const std::shared_ptr<virtual_t>& previous)
    : storage_(std::dynamic_pointer_cast<storage_t>(previous)) {
  if (!storage_) storage_ = std::make_shared<storage_t>();
}

repeatable_t::~repeatable_traits_t() = default;

bool repeatable_t::press() {
  storage_->due = button_clock() + button_repeat_delay();
  storage_->repeated = false;
  return false;
}

// With a delay of 0.5 and an interval of 0.05, a press at 10.0 first fires on a hold after 10.5,
// with repeat false. If that hold comes at 10.52, the next fires after 10.57 with repeat true.
aux_traits_t::fire_t repeatable_t::hold(bool inside) {
  const double now = button_clock();
  if (!inside) {
    // Leaving the button spoils the click and restarts the full delay, so after coming back the
    // next firing is already marked as a repeat.
    storage_->repeated = true;
    storage_->due = now + button_repeat_delay();
    return {};
  }
  if (now > storage_->due) {
    const fire_t f{true, storage_->repeated};
    storage_->repeated = true;
    storage_->due = now + button_repeat_interval();
    return f;
  }
  return {};
}

bool repeatable_t::release(bool inside, bool) {
  // Only a short press clicks: once a hold has fired, the pointer has left or the due time has
  // passed, the release does nothing. This keeps a long press from firing once more at its end.
  const bool fire = inside && !storage_->repeated && button_clock() <= storage_->due;
  storage_->due = std::numeric_limits<double>::infinity();
  storage_->repeated = false;
  return fire;
}

void repeatable_t::reset() {
  // -1 marks that there is no state for a rebuilt button to resume.
  storage_->value = -1;
  storage_->due = std::numeric_limits<double>::infinity();
  storage_->repeated = false;
}

namespace {

float middle(const rect_t& body) {
  if (body.top == body.bottom) return body.top;
  return round_half_even((body.top + body.bottom) * 0.5f);
}

}  // namespace

D3DXVECTOR2 menu_t::left_traits_t::anchor(menu2::CMenu2&, const rect_t& body) { return {body.left, middle(body)}; }

D3DXVECTOR2 menu_t::right_traits_t::anchor(menu2::CMenu2&, const rect_t& body) { return {body.right, middle(body)}; }

D3DXVECTOR2 menu_t::close_traits_t::anchor(menu2::CMenu2& grid, const rect_t& body) {
  float y = body.top;
  // With column titles the button goes up to the grid's own top when that lies above the body.
  if (grid.HasColumnTitles()) y = std::min(y, grid.position[1]);
  return {body.right, y};
}

// --- The button ---

menu_t::aux_button_t::aux_button_t(std::unique_ptr<traits_t> traits, const image_t (&images_in)[4],
                                   const any::CAny& value, std::unique_ptr<placement_t> placement)
    : traits(std::move(traits)), value(value), placement(std::move(placement)) {
  std::copy(images_in, images_in + 4, images);
  // draw rewrites only x, y, u and v, so the other values set here stay for the button's life.
  for (textured_vertex_t& v : vertices) v = {0, 0, 0, 1.0f, 0xffffffffu, 0, 0};
}

menu_t::aux_button_t::~aux_button_t() = default;

// The state is mirrored into the traits, since the storage outlives the button and make_aux_button
// reads it back.
void menu_t::aux_button_t::set_state(int s) {
  state = s;
  traits->set_value(s);
}

bool menu_t::aux_button_t::fire(const traits_t::fire_t& f, inputter::state_t& input_state,
                                const fire_hook_t& fire_hook, bool enabled) {
  if (!f.fire) return false;
  // The hook gets no item, only the button's value, and its result is dropped. When disabled, the
  // press is still tracked and used up, but the hook is not called.
  if (fire_hook && enabled) fire_hook(input_state, nullptr, &value, f.repeat, true);
  return true;
}

bool menu_t::aux_button_t::input(const std::weak_ptr<inputter::node_t>& owner, inputter::state_t& input_state,
                                 const fire_hook_t& fire_hook, bool enabled) {
  if (!image) return false;
  float px = std::numeric_limits<float>::quiet_NaN(), py = px;
  if (input_state.cursor) {
    input_state.cursor->update();
    px = input_state.cursor->position.x;
    py = input_state.cursor->position.y;
  } else {
    const input_info::pointer_t p = input_info::cursor_manager().current_position();
    px = p.x;
    py = p.y;
  }
  const DIApplication* in = input_record();
  const bool down = in && in->mouse.rgbButtons[0] != 0;
  const bool was_down = in && in->previous_mouse.rgbButtons[0] != 0;
  // A button rebuilt during a press has no hit area until it is drawn idle, so while the mouse
  // button is down the pointer counts as inside and the hold goes on.
  bool inside = (std::isnan(hit[0]) && down) || in_rect(hit, px, py);
  if (!inside && placement && !std::isnan(placement->computed[0])) inside = in_rect(placement->computed, px, py);
  inputter::container_t* list = input_state.input_list;
  if (state == 0 || state == 1) {
    if (!inside) {
      set_state(0);
      return false;
    }
    // Only a fresh press starts the button; dragging onto it with the mouse button already down
    // just hovers.
    if (down && !was_down) {
      if (list) list->capture = owner;
      input_state.input_enabled = false;
      // The state is stored before the hook runs, so a button rebuilt from the storage inside the
      // hook finds the press.
      set_state(2);
      fire({traits->press(), false}, input_state, fire_hook, enabled);
      return true;
    }
    set_state(1);
    return false;
  }
  if (down) {
    set_state(inside ? 2 : 3);
    fire(traits->hold(inside), input_state, fire_hook, enabled);
    return true;
  }
  // The capture is released only if this menu still holds it. An expired owner and an empty
  // capture would both lock to null and compare equal, hence the expiry test.
  if (list && !owner.expired() && list->capture.lock() == owner.lock()) list->capture.reset();
  input_state.input_enabled = false;
  set_state(inside ? 1 : 0);
  fire({traits->release(inside, false), false}, input_state, fire_hook, enabled);
  return true;
}

void menu_t::aux_button_t::draw(const menu_t& menu, menu2::CMenu2& grid, bool shown) {
  // Hiding drops the image and the areas, which turns input off, and ends the cursor hold. The
  // state stays, and shown_state -1 makes the next shown draw set everything up again.
  if (!shown) {
    if (shown_state != -1) {
      shown_state = -1;
      image = nullptr;
      anchor[0] = FLT_MAX;
      hit[0] = std::numeric_limits<float>::quiet_NaN();
      quad[0] = std::numeric_limits<float>::quiet_NaN();
      if (placement) placement->computed[0] = std::numeric_limits<float>::quiet_NaN();
      cursor_hold.reset();
    }
    return;
  }
  if (state != shown_state) {
    shown_state = state;
    const image_t* chosen = &images[std::clamp(state, 0, 3)];
    // A missing pressed image falls back to hover and then to normal; a missing hover image falls
    // back to normal.
    if (chosen->missing()) {
      if (state == 2) chosen = &images[1];
      if (state == 3) chosen = &images[0];
      if (chosen->missing() && chosen == &images[1]) chosen = &images[0];
    }
    image = chosen;
    const image_quad_t q = make_image_quad(chosen->row, chosen->texture.get());
    if (chosen->missing() || !q.loaded || q.local.right == q.local.left) {
      image = nullptr;
    } else {
      quad[0] = q.local.left;
      quad[1] = q.local.top;
      quad[2] = q.local.right;
      quad[3] = q.local.bottom;
      std::memcpy(uv, q.uv, sizeof(uv));
      // No real anchor equals FLT_MAX, so the vertices are recomputed below for the new image even
      // if the grid has not moved.
      anchor[0] = FLT_MAX;
    }
    if (state == 1 || state == 2) {
      // One hide request is kept from hover into press; idle or held outside lets it go.
      if (!cursor_hold) cursor_hold = input_info::cursor_manager().request_hide(2);
    } else {
      cursor_hold.reset();
    }
  }
  if (!image) return;
  const RECT view = grid.GetViewRect();
  const rect_t body{static_cast<float>(view.left), static_cast<float>(view.top), static_cast<float>(view.right),
                    static_cast<float>(view.bottom)};
  const D3DXVECTOR2 a = traits->anchor(grid, body);
  if (a.x != anchor[0] || a.y != anchor[1]) {
    anchor[0] = a.x;
    anchor[1] = a.y;
    const float s = scale();
    // The half pixel lines texels up with pixels in Direct3D 9. With an anchor x of 200, a quad
    // from -16 to 16 and scale 2, the button spans 167.5 to 231.5.
    const float l = a.x + quad[0] * s - 0.5f, t = a.y + quad[1] * s - 0.5f;
    const float r = a.x + quad[2] * s - 0.5f, b = a.y + quad[3] * s - 0.5f;
    const float corners[4][2] = {{l, t}, {r, t}, {r, b}, {l, b}};
    for (int i = 0; i < 4; ++i) {
      vertices[i].x = corners[i][0];
      vertices[i].y = corners[i][1];
      vertices[i].u = uv[i][0];
      vertices[i].v = uv[i][1];
    }
    // The hit area follows the normal image only, so a hover or pressed image of another size
    // cannot make the state flicker at the edge.
    if (state == 0) {
      hit[0] = l;
      hit[1] = t;
      hit[2] = r;
      hit[3] = b;
      if (placement) {
        // With units set, font size 20 and scale 2 give 20 pixels across per unit, so a left of -1
        // reaches 20 pixels beyond the chosen side.
        const float ux = placement->units ? static_cast<float>(menu.font_size) * s * 0.5f : s;
        const float uy = placement->units ? grid.GetCellSize().second : s;
        const float rx = placement->from_right ? body.right : body.left;
        const float ry = placement->from_bottom ? body.bottom : body.top;
        placement->computed[0] = rx + placement->left * ux - 0.5f;
        placement->computed[1] = ry + placement->top * uy - 0.5f;
        placement->computed[2] = rx + placement->right * ux - 0.5f;
        placement->computed[3] = ry + placement->bottom * uy - 0.5f;
      }
    }
  }
  IDirect3DDevice9* device = widget_device();
  if (!device) return;
  IDirect3DBaseTexture9* texture = image->texture ? image->texture->d3d_texture() : nullptr;
  // The scope needs a name: an unnamed temporary would end before the draw.
  menu2::SamplerFilterScope linear(D3DTEXF_LINEAR, device);
  draw_fan(device, kTexturedFvf, texture, vertices, 4, sizeof(textured_vertex_t));
}

// --- On the menu ---

std::shared_ptr<virtual_t> menu_t::make_aux_button(button_slot_t slot, std::int32_t id_normal,
                                                   std::int32_t id_hover, std::int32_t id_pressed,
                                                   std::unique_ptr<placement_t> placement, const any::CAny& value,
                                                   inputter::state_t* capture, std::unique_ptr<aux_traits_t> traits) {
  aux_button_t::image_t resolved[4];
  aux_button_t::image_t cache[4];
  int cached = 0;
  const aux_button_t::image_t* previous = nullptr;
  const std::int32_t ids[3] = {id_normal, id_hover, id_pressed};
  for (int i = 0; i < 3; ++i) {
    if (ids[i] == 0) {
      // Id 0 repeats the image before it, so 12, 0, 13 resolves to 12, 12, 13. A leading 0 leaves
      // its image missing.
      if (previous) resolved[i] = *previous;
      continue;
    }
    const aux_button_t::image_t* hit = nullptr;
    // Equal ids share one texture instead of loading the file again; a failed load is remembered
    // too.
    for (int k = 0; k < cached; ++k) {
      if (cache[k].id == ids[i]) hit = &cache[k];
    }
    if (!hit) {
      aux_button_t::image_t image;
      image.id = ids[i];
      image.row = info::image_table().find(ids[i]);
      if (image.row) {
        const std::string path = image_path(*image.row);
        if (!path.empty()) {
          image.texture = std::make_shared<graphic::file_texture_t>(path);
          image.texture->load();
          if (!image.texture->d3d_texture()) image.texture.reset();
        }
      }
      cache[cached] = image;
      hit = &cache[cached++];
    }
    resolved[i] = *hit;
    previous = &resolved[i];
  }
  // Held outside looks like idle.
  resolved[3] = resolved[0];
  std::shared_ptr<menu_t> self = shared_from_this();
  auto b = std::make_unique<aux_button_t>(std::move(traits), resolved, value, std::move(placement));
  bool keep = false;
  if (capture && self) {
    const int v = b->traits->get_value();
    if (v != -1) {
      b->state = v;
      // Only a held press, 2 or 3, takes the capture back and keeps its timer. Any other state
      // resets the storage, which the caller may share.
      if (v == 2 || v == 3) {
        if (capture->input_list) capture->input_list->capture = std::static_pointer_cast<inputter::node_t>(self);
        keep = true;
      }
    }
  }
  if (!keep) b->traits->reset();
  buttons_[slot] = std::move(b);
  return buttons_[slot]->traits->storage();
}

menu_t::aux_button_t* menu_t::button(button_slot_t slot) const { return buttons_[slot].get(); }

// A storage the caller still holds survives the button.
void menu_t::remove_button(button_slot_t slot) { buttons_[slot].reset(); }

void menu_t::draw_buttons(const menu2::CMenu2& g, bool stencil) {
  if (stencil) return;
  auto& grid_menu = const_cast<menu2::CMenu2&>(g);
  // Unless the grid is at the front of the top layer, its buttons are hidden and so take no input.
  const bool shown = g.IsFrontOfLayer() && g.IsOnTopLayer();
  for (button_slot_t slot : {left_slot, right_slot, close_slot}) {
    if (buttons_[slot]) buttons_[slot]->draw(*this, grid_menu, shown);
  }
}

}  // namespace varune::widget::menu
