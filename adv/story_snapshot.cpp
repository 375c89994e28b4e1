/*
 * Copies the visible part of the back buffer into a small texture and writes it as the thumbnail
 * of the save slots that wait for one. The tail of the update decides whether the screen is still
 * and raises a request; the frame step answers it after drawing, so the copy shows the finished
 * frame. Both halves communicate through the snapshot state in the story object. The published
 * copy and the render target kept here are one texture with two references.
 */
#include "adv/story_snapshot.h"

#include <algorithm>

#include "adv/story_layers.h"
#include "adv/story_scene.h"
#include "battle/scene/lifecycle.h"
#include "data/saveload.h"
#include "data/thumbnail.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/texture.h"
#include "script/story_state.h"

namespace varune::adv {

namespace {

// The render target that snapshots are copied into; kept between them.
struct thumbnail_target_t {
  D3DTexture* texture = nullptr;
  bool mosaic = false;
};
thumbnail_target_t& target() {
  static thumbnail_target_t t;
  return t;
}

// Releases a texture unless the device's end has freed it already.
void drop(D3DTexture*& t) {
  if (t && TextureListed(t)) t->Release();
  t = nullptr;
}

// A timeline item of a few seconds keeps the screen from being still.
bool holds_snapshot(const story::run_items_t& items) {
  // An item of 0.5 seconds holds the snapshot back; an instant one, or a scroll of 10 seconds,
  // does not.
  return std::any_of(items.begin(), items.end(),
                     [](const story::run_item_t& i) { return i.duration > 0 && i.duration <= 3.0; });
}

// The order decides: a layer whose plane has items is judged by those, whatever its sprite or
// model is doing.
const story::run_items_t* first_timeline(const layer_entry_t& e) {
  if (e.plane && !e.plane->run_items.empty()) return &e.plane->run_items;
  if (e.sprite && !e.sprite->run_items.empty()) return &e.sprite->run_items;
  if (e.model && !e.model->run_items.empty()) return &e.model->run_items;
  return nullptr;
}

// When the 16-bit format cannot be made as a render target, the back buffer's own format is tried.
HRESULT make_target(IDirect3DDevice9Ex* dev, UINT w, UINT h, D3DTexture** out) {
  if (SUCCEEDED(CreateBlankTexture(out, w, h, D3DUSAGE_RENDERTARGET, D3DFMT_X1R5G5B5, D3DPOOL_DEFAULT))) return D3D_OK;
  IDirect3DSurface9* back = nullptr;
  if (FAILED(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return E_FAIL;
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  back->Release();
  return CreateBlankTexture(out, w, h, D3DUSAGE_RENDERTARGET, desc.Format, D3DPOOL_DEFAULT);
}

}  // namespace

void check_save_point_ready() {
  story::story_t& s = story::story();
  story::snapshot_state_t& snap = s.snapshot;
  bool ready = !scene_ports().system_menu->is_open();
  bool busy = false;
  for (const layer_entry_t& e : layer_table()) {
    if (e.snapshot_exempt) continue;
    if (const story::run_items_t* items = first_timeline(e); items && holds_snapshot(*items)) busy = true;
  }
  if (battle::current_system() && !(battle::battle_visible() && battle::battle_active())) busy = true;
  if (busy) ready = false;
  const bool hold = snap.hold != 0;
  // A hold lasts one frame: it is read and cleared here, so it must be set again for each further
  // frame. A request already pending stays.
  snap.hold = 0;
  if (hold) {
    snap.ready = false;
    return;
  }
  snap.ready = ready;
  if (ready && (snap.requested || s.system_flags[11] == 0)) snap.pending = true;
}

bool take_save_point_snapshot() {
  story::story_t& s = story::story();
  story::snapshot_state_t& snap = s.snapshot;
  thumbnail_target_t& t = target();
  drop(snap.texture);
  if (t.texture && !TextureListed(t.texture)) t.texture = nullptr;
  const bool mosaic = s.system_flags[25] != 0;
  if (mosaic != t.mosaic) {
    t.mosaic = mosaic;
    drop(t.texture);
  }
  IDirect3DDevice9Ex* dev = g_d3dApp ? g_d3dApp->device : nullptr;
  if (!dev) return false;
  if (!t.texture) {
    const UINT n = mosaic ? 32 : 256;
    // With n = 256 this asks for min(256, 455) by min(256, 144), so 256 by 144; a mosaic target is
    // 32 by 18. The differing sizes are why a change of mode drops the old target above.
    if (FAILED(make_target(dev, std::min(n, n * 1280 / 720), std::min(n, n * 720 / 1280), &t.texture))) return false;
  }
  if (!t.texture || !t.texture->Texture2D()) return false;
  IDirect3DSurface9 *to = nullptr, *from = nullptr;
  HRESULT hr = t.texture->Texture2D()->GetSurfaceLevel(0, &to);
  if (SUCCEEDED(hr)) hr = dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &from);
  if (SUCCEEDED(hr)) {
    D3DSURFACE_DESC fd{}, td{};
    from->GetDesc(&fd);
    to->GetDesc(&td);
    // StretchRect fails on a rectangle that reaches beyond its surface, so the source is clipped
    // to the back buffer.
    const DrawingRect& r = DrawingRectangle;
    const RECT source{std::max<LONG>(0, static_cast<LONG>(r.left)), std::max<LONG>(0, static_cast<LONG>(r.top)),
                      std::min<LONG>(static_cast<LONG>(r.right), static_cast<LONG>(fd.Width)),
                      std::min<LONG>(static_cast<LONG>(r.bottom), static_cast<LONG>(fd.Height))};
    // Worked out from the surface's real size: if the texture came out as 256 by 256, the picture
    // still fills just the top 144 rows.
    const RECT dest{0, 0, static_cast<LONG>(std::min(td.Width, td.Width * 1280 / 720)),
                    static_cast<LONG>(std::min(td.Height, td.Width * 720 / 1280))};
    hr = dev->StretchRect(from, &source, to, &dest, D3DTEXF_NONE);
  }
  if (to) to->Release();
  if (from) from->Release();
  if (FAILED(hr)) return false;
  // The kept target and the snapshot state each own a reference, so either can be dropped alone.
  // The next copy draws over the same pixels.
  t.texture->AddRef();
  snap.texture = t.texture;
  snap.mosaic = t.mosaic;
  return true;
}

void publish_save_point_snapshot() {
  story::snapshot_state_t& snap = story::story().snapshot;
  take_save_point_snapshot();
  // While something moves the slots stay queued, and a later call with a still screen serves them.
  if (!snap.ready) return;
  snap.ready = false;
  std::vector<int>& slots = data::pending_thumbnails();
  while (!slots.empty()) {
    const int slot = slots.back();
    slots.pop_back();
    data::delete_thumbnail(slot);
    data::save_thumbnail(slot, snap.texture, snap.mosaic, snap.text.c_str());
  }
}

void commit_save_point_snapshot() {
  story::snapshot_state_t& snap = story::story().snapshot;
  snap.pending = false;
  // The caption is taken over before publishing, which stores it with the thumbnails.
  snap.text = snap.pending_text;
  snap.new_save_point = true;
  publish_save_point_snapshot();
}

void commit_frame_snapshot() {
  story::snapshot_state_t& snap = story::story().snapshot;
  const bool drawn = snap.story_drawn;
  snap.story_drawn = false;
  if (snap.page_pending && drawn) {
    snap.page_pending = false;
    snap.pending = true;
  }
  if (snap.pending) commit_save_point_snapshot();
}

void release_save_point_snapshot() {
  story::snapshot_state_t& snap = story::story().snapshot;
  snap.page_pending = false;
  snap.story_drawn = false;
  snap.text.clear();
  snap.pending_text.clear();
  drop(snap.texture);
  // The second reference; the texture can be freed once both are gone.
  drop(target().texture);
  data::pending_thumbnails().clear();
  snap.mosaic = false;
}

}  // namespace varune::adv
