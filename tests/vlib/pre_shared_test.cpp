/*
 * Checks that an object built by make_pre_shared can hand out references to itself while its
 * constructor is still running. The self-reference arrives as the first constructor argument and
 * goes to the enabling base, which must be initialised before shared_from_this() is used. The
 * tests follow a normal lifetime, a throwing constructor and a derived class, counting destructor
 * bodies in a shared global that they reset first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "vlib/advancer.h"
#include "vlib/pre_shared.h"

namespace varune {
namespace VARUNE_TEST_NS {

int g_destroyed = 0;

struct base_t : pre_shared::enable_pre_shared_from_this<base_t> {
  explicit base_t(const std::shared_ptr<base_t>& self) : enable_pre_shared_from_this(self) {}
  virtual ~base_t() { ++g_destroyed; }
};

// A node that registers itself from its constructor, as scene parts do.
struct ticker_t : advancer::node_t, pre_shared::enable_pre_shared_from_this<ticker_t> {
  ticker_t(const std::shared_ptr<ticker_t>& self, advancer::container_t& list, std::weak_ptr<ticker_t>* seen,
           bool fail)
      : enable_pre_shared_from_this(self) {
    // Works this early only because the base received self in the initialiser list.
    list.add(shared_from_this());
    if (seen) *seen = weak_from_this();
    // Throws after registering, so the list is left with an entry for an object that was not
    // completed.
    if (fail) throw std::runtime_error("construction failed");
  }
  ~ticker_t() override { ++g_destroyed; }
  void advance(const inputter::state_t&) override { ++advanced; }
  int advanced = 0;
};

// A derived class hands its own self-reference to its pre-shared base.
struct derived_t : base_t {
  derived_t(const std::shared_ptr<derived_t>& self, int value) : base_t(self), value(value) {
    // shared_from_this() yields a base_t pointer, hence the cast before comparing.
    self_seen_in_constructor = shared_from_this().get() == static_cast<base_t*>(this);
  }
  ~derived_t() override { ++g_destroyed; }
  int value;
  bool self_seen_in_constructor = false;
};

TEST(PreShared, ConstructorHandsOutReferencesAndDestructorRunsOnce) {
  g_destroyed = 0;
  advancer::container_t list;
  std::weak_ptr<ticker_t> seen;
  auto t = pre_shared::make_pre_shared<ticker_t>(list, &seen, false);
  EXPECT_EQ(seen.lock(), t);
  EXPECT_EQ(t.use_count(), 1) << "the constructor's references are weak";
  list.run(inputter::state_t{});
  EXPECT_EQ(t->advanced, 1);
  t.reset();
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_TRUE(seen.expired());
}

TEST(PreShared, ThrowingConstructorLeavesOnlyExpiredReferences) {
  g_destroyed = 0;
  advancer::container_t list;
  std::weak_ptr<ticker_t> seen;
  EXPECT_THROW(pre_shared::make_pre_shared<ticker_t>(list, &seen, true), std::runtime_error);
  EXPECT_TRUE(seen.expired());
  EXPECT_EQ(g_destroyed, 0) << "no destructor for an object that was never built";
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list.all_expired());
  list.run(inputter::state_t{});  // never calls the dead node
  // Running the list also removes expired entries.
  EXPECT_TRUE(list.empty());
}

TEST(PreShared, DerivedClassesShareTheBaseSelfReference) {
  g_destroyed = 0;
  auto d = pre_shared::make_pre_shared<derived_t>(7);
  EXPECT_TRUE(d->self_seen_in_constructor);
  EXPECT_EQ(d->value, 7);
  std::shared_ptr<base_t> as_base = d;
  EXPECT_EQ(as_base->shared_from_this(), as_base);
  as_base.reset();
  d.reset();
  // One object adds two, as the derived and the base destructor both count.
  EXPECT_EQ(g_destroyed, 2);
}

}  // namespace
}  // namespace varune
