// The effect port: stubs until an engine is installed (one log line), the
// recording fake, and the drawing scope that puts flag and mask back.
#include "vlib/effect_port.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/log.h"
#include "tests/support/effect_port_fake.h"
#include "tests/support/log_capture.h"

namespace VARUNE_TEST_NS {

namespace port = varune::effect_port;

TEST(EffectPort, StubsSayOnceThatTheEngineIsMissingAndKeepTheFlags) {
  LogSetPath(L"");
  testsupport::LogCapture log;
  // Installing null leaves the port without an engine, whatever an earlier test had installed.
  port::install(nullptr);
  EXPECT_FALSE(port::installed());
  // The stubs report success, so a caller goes on as if an engine were there.
  EXPECT_TRUE(port::apply_scene());
  EXPECT_TRUE(port::update(0.016));
  EXPECT_TRUE(port::draw(5));
  port::clear();
  port::apply_lights();
  // apply_scene sets this flag even without an engine, and it stays set until clear_scene_flags.
  EXPECT_TRUE(port::scene_applied());
  port::clear_scene_flags();
  EXPECT_FALSE(port::scene_applied());
  const std::string text = log.utf8();
  const std::string line = "not built yet: effect engine";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  // The second search starts one character after the first hit, so five calls without an engine
  // may leave one line between them.
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << text;
}

TEST(EffectPort, TheFakeRecordsAndTheScopeRestoresOnExceptions) {
  // Constructing the fake installs it in the port.
  testsupport::EffectPortFake fake;
  EXPECT_TRUE(port::installed());
  port::apply_scene();
  port::apply_lights();
  try {
    // The scope sets the drawing flag and the mask. The exception leaves the block early, so its
    // destructor is what puts them back.
    port::drawing_scope_t scope(true, 2u);
    EXPECT_TRUE(fake.drawing());
    EXPECT_EQ(fake.mask(), 2u);
    port::update(0.5);
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(fake.drawing());
  EXPECT_EQ(fake.mask(), 0xFFFFFFFFu);
  if (port::scene_applied()) port::clear_scene_flags();
  port::draw(8);
  port::clear();
  // The draw after the scope is recorded with mask ffffffff, so the restored mask is the one the
  // engine works with.
  EXPECT_EQ(fake.Take(), (std::vector<std::string>{"apply", "lights", "update 0.5", "flags cleared", "draw 8 ffffffff",
                                                   "clear"}));
}

}  // namespace VARUNE_TEST_NS
