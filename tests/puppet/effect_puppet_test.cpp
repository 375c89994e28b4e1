// The effect puppet with a recording effect port.
#include <gtest/gtest.h>

#include <memory>

#include "puppet/effect_part.h"
#include "tests/puppet/display_fixture.h"

namespace VARUNE_TEST_NS {

using namespace varune::puppet;

// Effects made by the recording dispatcher, with their flag bits, and one
// line per call.
struct EffectRegistry {
  // Stands in memory for the port's opaque effect. It holds just the two flags that the port lets
  // callers ask about.
  struct effect {
    bool registered = false;
    bool owned = false;
  };
  EffectRegistry() {
    // The lambdas below capture nothing and reach the registry through current(), so it is set
    // before the port is installed, and one registry can be active at a time.
    current() = this;
    effect_port::operations_t o;
    o.dispatch = [](const effect_port::request_t& r) -> effect_port::effect_t* {
      char line[200];
      // The update group is part of the line because it is changed just for the dispatch and could
      // not be seen afterwards.
      std::snprintf(line, sizeof line, "dispatch %d (%.1f %.1f %.1f) angle %.2f scale %.2f kind %d %.1f %.1f group %d",
                    r.id, r.position[0], r.position[1], r.position[2], r.angle, r.scale, r.sub_kind, r.parameter[0],
                    r.parameter[1], current()->group);
      current()->calls.push_back(line);
      // The line is already logged at this point, so a test can tell a request that made nothing
      // from no request at all.
      if (r.id == current()->barren) return nullptr;
      current()->effects.push_back(std::make_unique<effect>());
      // The port's type is opaque to its callers, so a pointer to our own struct can pass as one;
      // get() casts it back.
      return reinterpret_cast<effect_port::effect_t*>(current()->effects.back().get());
    };
    o.is_registered = [](effect_port::effect_t* e) { return get(e).registered; };
    o.register_effect = [](effect_port::effect_t* e) {
      get(e).registered = true;
      current()->calls.push_back("register");
    };
    o.unregister = [](effect_port::effect_t* e) {
      get(e).registered = false;
      current()->calls.push_back("unregister");
    };
    o.owned = [](effect_port::effect_t* e) { return get(e).owned; };
    o.set_owned = [](effect_port::effect_t* e, bool on) { get(e).owned = on; };
    o.set_position = [](effect_port::effect_t*, const float p[3]) {
      char line[80];
      std::snprintf(line, sizeof line, "position (%.1f %.1f %.1f)", p[0], p[1], p[2]);
      current()->calls.push_back(line);
    };
    o.set_scale = [](effect_port::effect_t*, float s) {
      // Cuts the six decimals of to_string: 2.000000 becomes "2.00". This suits scales below 10.
      current()->calls.push_back("scale " + std::to_string(s).substr(0, 4));
    };
    o.destroy = [](effect_port::effect_t* e) {
      current()->calls.push_back("delete");
      auto& list = current()->effects;
      for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == &get(e)) {
          // Erasing frees the effect, so e must not be used again, and the loop must stop because
          // its iterator is no longer valid.
          list.erase(it);
          break;
        }
    };
    o.update_group = [] { return current()->group; };
    o.set_update_group = [](std::uint8_t v) { current()->group = v; };
    effect_port::install(&o);
  }
  ~EffectRegistry() {
    // The port is removed before current() is cleared, so no callback can run without a registry.
    effect_port::install(nullptr);
    current() = nullptr;
  }
  static effect& get(effect_port::effect_t* e) { return *reinterpret_cast<effect*>(e); }
  static EffectRegistry*& current() {
    static EffectRegistry* c = nullptr;
    return c;
  }
  std::string Take() {
    std::string out;
    for (const std::string& l : calls) out += (out.empty() ? "" : "; ") + l;
    calls.clear();
    return out;
  }

  std::vector<std::string> calls;
  std::vector<std::unique_ptr<effect>> effects;
  std::uint8_t group = 0;
  // The default -1 matches none of the ids these tests use.
  int barren = -1;  // an id that makes nothing
};

class EffectPuppet : public ::testing::Test {
 protected:
  // Puppets made in a test body are destroyed before these members, so their last calls still find
  // the registry and the lists.
  puppettest::Stage stage;
  EffectRegistry registry;

  std::shared_ptr<puppet_t> Make(int id, bool fresh = false, bool detached = false) {
    // The numbers come back in the dispatch line: kind 3, scale 2.00 and parameters 0.5 and 1.5.
    // Position and facing are set before the first pose, which is when the request reads them.
    auto p = puppet_t::make_effect(stage.stage(), id, fresh, 3, 2.0f, 0.5f, 1.5f, detached);
    p->impl->position[0] = 1.0f;
    p->impl->position[2] = 2.0f;
    p->impl->holder->facing = 0.75f;
    return p;
  }
  void Pose(const std::shared_ptr<puppet_t>& p, std::uint32_t alpha) {
    // Poses the part directly, without the display, with white and the given alpha in the top
    // byte.
    p->impl->holder->pose(nullptr, p->impl->position, scale, 0.0, 0.0f, (alpha << 24) | 0xFFFFFFu);
  }
  float scale[2] = {1.0f, 2.0f};
};

TEST_F(EffectPuppet, IsRequestedOnceWhenItBecomesVisible) {
  auto p = Make(42);
  EXPECT_EQ(p->impl->kind, 'E');
  EXPECT_EQ(p->impl->invert_stamp, 0u);
  EXPECT_TRUE(p->impl->requests.empty()) << "no default requests";
  EXPECT_FALSE(p->play_direct("WALK", 0.0).first);
  // The limit lies between these two poses: alpha 0x10 still counts as transparent, and 0x11 makes
  // the request.
  Pose(p, 0x10);
  EXPECT_EQ(registry.Take(), "");
  Pose(p, 0x11);
  // The effect is dispatched in group 1, then registered, and then gets its position and scale.
  // The last two are sent again only when they change, as the poses below show.
  EXPECT_EQ(registry.Take(),
            "dispatch 42 (1.0 0.0 2.0) angle 0.75 scale 2.00 kind 3 0.5 1.5 group 1; register; "
            "position (1.0 0.0 2.0); scale 2.00");
  EXPECT_EQ(registry.group, 0u) << "the update group is put back";
  ASSERT_EQ(registry.effects.size(), 1u);
  EXPECT_TRUE(registry.effects[0]->owned);
  Pose(p, 0xFF);
  EXPECT_EQ(registry.Take(), "") << "nothing moved";
  p->impl->position[0] = 4.0f;
  Pose(p, 0xFF);
  EXPECT_EQ(registry.Take(), "position (4.0 0.0 2.0)") << "moved without a new request";
}

TEST_F(EffectPuppet, FadingOutDeletesTheEffectAndFadingInRequestsItAnew) {
  auto p = Make(7, true);
  Pose(p, 0x80);
  EXPECT_NE(registry.Take().find("group 0"), std::string::npos) << "a fresh effect takes the first group";
  // Alpha 0x10 is enough to drop the effect. It is unregistered before it is deleted, so no list
  // is left holding a freed effect.
  Pose(p, 0x10);
  EXPECT_EQ(registry.Take(), "unregister; delete");
  EXPECT_TRUE(registry.effects.empty());
  EXPECT_EQ(static_cast<effect_t&>(*p->impl->holder).effect_request.id, 7) << "the id is restored";
  // Both values change while no effect exists, so the new request has to read the current ones and
  // not those of the first.
  p->impl->holder->facing = 1.5f;
  p->impl->position[0] = 9.0f;
  Pose(p, 0x20);
  EXPECT_EQ(registry.Take().substr(0, 40), "dispatch 7 (9.0 0.0 2.0) angle 1.50 scal");
  p.reset();
  EXPECT_EQ(registry.Take(), "unregister; delete") << "the part drops its effect";
}

TEST_F(EffectPuppet, AnIdThatMakesNothingIsNotRetriedUntilTransparent) {
  registry.barren = 9;
  auto p = Make(9);
  Pose(p, 0xFF);
  // The failed request is remembered: the two opaque poses that follow do not ask again, which
  // avoids a request per frame. The transparent pose further down clears that memory.
  EXPECT_EQ(registry.Take().substr(0, 10), "dispatch 9");
  Pose(p, 0xFF);
  Pose(p, 0xFF);
  EXPECT_EQ(registry.Take(), "");
  Pose(p, 0x00);
  Pose(p, 0xFF);
  EXPECT_EQ(registry.Take().substr(0, 10), "dispatch 9");
}

TEST_F(EffectPuppet, IsPosedThroughTheDisplayAndADetachedOneIsInNoList) {
  auto p = Make(5);
  // The effect has a table entry of its own under a name made from its id.
  EXPECT_EQ(p->impl->entry, p->impl->table->find('E', varune::string_t(".EFFECT_5")));
  EXPECT_EQ(stage.advance_list.size(), 1u);
  EXPECT_EQ(stage.render_list.size(), 1u);
  stage.Prepare();
  EXPECT_EQ(registry.Take().substr(0, 10), "dispatch 5");
  // An alpha of 0 added on the puppet reaches the part through the display's pose, so the next
  // Prepare drops the effect.
  std::shared_ptr<double> fade = p->add_alpha(0.0);
  stage.Prepare();
  EXPECT_EQ(registry.Take(), "unregister; delete");
  // The first puppet is still alive, so a size of 1 in both lists means that the detached one
  // joined neither.
  auto detached = Make(6, false, true);
  EXPECT_EQ(stage.advance_list.size(), 1u);
  EXPECT_EQ(stage.render_list.size(), 1u);
}

}  // namespace VARUNE_TEST_NS
