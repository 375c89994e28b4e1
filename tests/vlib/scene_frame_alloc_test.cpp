// A steady frame of a scene core allocates nothing. The allocation functions
// of this test program are replaced by counting ones (all of them, so that
// every new pairs with its delete). The port has guards but no device: what
// a device does inside its calls is not the scene's cost.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "scene_fixture.h"
#include "vlib/driver.h"
#include "vlib/pre_shared.h"

namespace VARUNE_TEST_NS {

thread_local bool counting = false;
thread_local long allocations = 0;

void* allocate(std::size_t size, std::size_t alignment = 0) {
  if (counting) ++allocations;
  if (size == 0) size = 1;
  void* p = alignment > alignof(std::max_align_t)
                ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                : std::malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

// What allocate gave back. Not inlined: the compiler would otherwise see a
// free() of a pointer from operator new and warn of a mismatch that this
// pairing of replacements rules out.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(std::size_t size) { return VARUNE_TEST_NS::allocate(size); }
void* operator new[](std::size_t size) { return VARUNE_TEST_NS::allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return VARUNE_TEST_NS::allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return VARUNE_TEST_NS::allocate(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return VARUNE_TEST_NS::allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return VARUNE_TEST_NS::allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return VARUNE_TEST_NS::allocate(size, static_cast<std::size_t>(a));
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return VARUNE_TEST_NS::allocate(size, static_cast<std::size_t>(a));
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { VARUNE_TEST_NS::release(p); }
void operator delete[](void* p) noexcept { VARUNE_TEST_NS::release(p); }
void operator delete(void* p, std::size_t) noexcept { VARUNE_TEST_NS::release(p); }
void operator delete[](void* p, std::size_t) noexcept { VARUNE_TEST_NS::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { VARUNE_TEST_NS::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { VARUNE_TEST_NS::release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { VARUNE_TEST_NS::release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { VARUNE_TEST_NS::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { VARUNE_TEST_NS::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { VARUNE_TEST_NS::release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { VARUNE_TEST_NS::release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { VARUNE_TEST_NS::release(p); }

namespace VARUNE_TEST_NS {

using namespace scenetest;

// A draw node that uses the draw context as nodes do.
class sprite_t : public varune::draw::node_t, public varune::suicider::node_t {
 public:
  sprite_t() : varune::draw::node_t(10, 1.0f) {}
  void draw(varune::draw_context_t& context) override {
    colour = varune::apply_opacity(context, 0xFF808080u, 0.5);
    where = varune::transform_point(context.transform, {100.0f, 50.0f});
  }
  std::uint32_t colour = 0;
  varune::point2_t where{};
};

TEST(SceneFrameAllocation, SteadyFramesAllocateNothing) {
  for (const bool boosted : {false, true}) {
    SCOPED_TRACE(boosted ? "booster running" : "plain frames");
    shell_t shell;
    DrawingRectangle = {0, 45, 1440, 855};
    ConfiguredScreenWidth = 1440;
    ConfiguredScreenHeight = 900;
    register_port(nullptr);
    auto core = varune::pre_shared::make_pre_shared<test_core_t>();
    body_t body("Battle", core);
    auto probe = add_probe(*core);
    probe->steps.reserve(1024);
    probe->inputs.reserve(1024);
    auto sprite = std::make_shared<sprite_t>();
    core->draw_list.add(sprite);
    varune::suicider::container_t::adopt(core->owned, sprite);
    varune::driver::container_t timeline(5);
    core->advance_list.add(timeline.engine());
    if (boosted) core->add_booster(1e9);

    auto frame = [&] {
      shell.new_poll();
      body.Update(1.0 / 60.0);
      body.Draw();
    };
    for (int i = 0; i < 5; ++i) frame();  // first uses make the lasting objects
    guard_log().clear();
    guard_log().reserve(2048);  // the fixture's own journal of the guards
    allocations = 0;
    counting = true;
    for (int i = 0; i < 100; ++i) frame();
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(probe->steps.size(), boosted ? 5u * 2u + 200u : 105u);
    EXPECT_EQ(sprite->colour, 0x7F808080u);
  }
}

}  // namespace
