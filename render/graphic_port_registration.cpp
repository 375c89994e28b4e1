/*
 * Connects the graphic port to this renderer by filling in its function table. Each guard hook
 * returns a heap object that changes device state when made and undoes it when destroyed, so the
 * caller's guard_ptr sets how long the state lasts. These guards are short-lived, and their memory
 * is therefore recycled through small per-thread lists.
 */
#include "render/graphic_port_registration.h"

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/render_state.h"
#include "vlib/graphic_port.h"

namespace {

using varune::graphic::guard_ptr;
using varune::graphic::guard_t;

// Class-level storage recycling: a freed guard's block goes on a per-thread
// list of its class and serves the next one.
template <class T>
class recycled {
 public:
  static void* operator new(std::size_t size) {
    std::vector<void*>& free = list();
    // The size test keeps a class derived from T, with larger objects, from getting a block that
    // is too small.
    if (size == sizeof(T) && !free.empty()) {
      void* p = free.back();
      free.pop_back();
      return p;
    }
    return ::operator new(size);
  }
  static void operator delete(void* p, std::size_t size) {
    if (!p) return;
    std::vector<void*>& free = list();
    // At most 16 blocks are kept. The list reserved that many at its start, so this push never
    // allocates and cannot throw inside a delete.
    if (size == sizeof(T) && free.size() < kKeep) {
      free.push_back(p);
      return;
    }
    ::operator delete(p);
  }

 private:
  static constexpr std::size_t kKeep = 16;
  struct free_list {
    std::vector<void*> blocks;
    free_list() { blocks.reserve(kKeep); }
    ~free_list() {
      for (void* p : blocks) ::operator delete(p);
    }
  };
  static std::vector<void*>& list() {
    thread_local free_list l;
    return l.blocks;
  }
};

class filter_port_guard final : public guard_t, public recycled<filter_port_guard> {
 public:
  explicit filter_port_guard(int filter) : guard_(static_cast<DWORD>(filter)) {}
  using recycled<filter_port_guard>::operator new;
  using recycled<filter_port_guard>::operator delete;

 private:
  varune::graphic::filter_guard_t guard_;
};

// Records SRCBLEND, DESTBLEND and BLENDOP, applies a raw blend preset, and
// puts the recorded values back at its end.
class blend_port_guard final : public guard_t, public recycled<blend_port_guard> {
 public:
  // The capture runs in the initialiser, before the preset is applied; the other way round the
  // preset itself would be recorded. Nested guards must end in reverse order to bring back the
  // outermost state.
  explicit blend_port_guard(int preset) : saved_(varune::graphic::raw_blend_t::capture()) {
    // A preset without a blend leaves the device as it is.
    if (const auto wanted = varune::graphic::raw_blend(preset)) wanted->apply();
  }
  ~blend_port_guard() override {
    if (saved_) saved_->apply();
  }
  using recycled<blend_port_guard>::operator new;
  using recycled<blend_port_guard>::operator delete;

 private:
  std::shared_ptr<varune::graphic::raw_blend_t> saved_;
};

class flat_port_guard final : public guard_t, public recycled<flat_port_guard> {
 public:
  using recycled<flat_port_guard>::operator new;
  using recycled<flat_port_guard>::operator delete;

 private:
  varune::graphic::flat_draw_state_t state_;
};

}  // namespace

void RegisterGraphicPort() {
  varune::graphic::port_t& p = varune::graphic::port();
  // Reads g_d3dApp at each call, so the port can be registered before the application object
  // exists and gives null until then.
  p.device = []() -> IDirect3DDevice9* { return g_d3dApp ? g_d3dApp->device : nullptr; };
  p.filter_guard = [](int filter) -> guard_ptr { return guard_ptr(new filter_port_guard(filter)); };
  p.blend_guard = [](int preset) -> guard_ptr { return guard_ptr(new blend_port_guard(preset)); };
  p.flat_draw_state = []() -> guard_ptr { return guard_ptr(new flat_port_guard()); };
  p.reset_world_transform = [] { SetDeviceTransform(D3DTS_WORLD, world_identity_ptr().get()); };
  p.identity = identity_matrix_ptr();
}
