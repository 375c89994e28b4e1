#pragma once
// A device (the recording one or OpenGL) with a program folder of the test
// holding the field fixtures of tests/data/field (the stage "field\stage01"
// with its material and environment texts, the model "field\post" with the
// sets STAND and MOVE, the sprite "field\runner" packed by sprpack), and
// the field objects' program-wide state put back after each test.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "field/camera.h"
#include "field/field_object.h"
#include "field/model_object.h"
#include "field/object.h"
#include "field/track.h"
#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "render/field/field_map.h"
#include "tests/render/render_test_app.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"
#include "tools/common/sprpack.h"

namespace fieldtest {

inline std::string ReadSource(const std::string& relative) {
  std::ifstream in(testsupport::source_path(relative), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A vector's components, for comparisons.
inline std::vector<float> V(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }

// Puts back what the field objects keep program-wide.
inline void ResetFieldState() {
  olvast::ObjectList().clear();
  olvast::ObjectTracks().clear();
  InitFieldSettings(&olvast::FieldSettings());
  olvast::SetSharedShadowTexture(nullptr);
  olvast::FieldWorldHooks() = olvast::DefaultFieldWorld();
  olvast::FieldCameraInput() = olvast::DefaultFieldCameraInput();
  olvast::AfterImageClock() = 0.0;
  olvast::SpriteTextureReduce = 0;
}

class FieldTest : public rendertest::AppTest {
 protected:
  void SetUp() override {
    rendertest::AppTest::SetUp();
    ResetFieldState();
    map_count_ = FieldMapCount();
    for (const char* name : {"stage01.txt", "stage01_env.txt", "stage01_floor.png", "stage01_wall.png", "post.x",
                             "post.png"}) {
      dir.write(std::string("mesh/field/") + name, ReadSource(std::string("data/field/") + name));
    }
    dir.write("mesh/field/stage01.x", StageX());
    dir.write("sprite/field/runner.png", ReadSource("data/field/runner.png"));
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(sprpack::Encode(ReadSource("data/field/runner.spd"), &bytes, &message)) << message;
    dir.write("sprite/field/runner.spr", std::string(bytes.begin(), bytes.end()));
  }
  void TearDown() override {
    ResetFieldState();
    EXPECT_EQ(FieldMapCount(), map_count_) << "field maps left";
    FieldReduce = 0;
    rendertest::AppTest::TearDown();
  }
  // The stage in the binary encoding (written by xconv at build time) when
  // it is there, else the text.
  static std::string StageX() {
#ifdef VARUNE_FIELD_X_FIXTURES
    std::ifstream in(testsupport::binary_path("field_xbin").string() + "/stage01.x", std::ios::binary);
    if (in) {
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    }
#endif
    return ReadSource("data/field/stage01.x");
  }
  // Lines of the log that begin with prefix.
  std::vector<std::string> Logged(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }

  testsupport::TempDir dir;
  testsupport::ScopedEnv program{"VARUNE_PROGRAM_DIR", dir.path().string()};
  std::size_t map_count_ = 0;
};

// The lines of a call log that begin with one of the prefixes.
inline std::vector<std::string> Only(const std::vector<std::string>& log, const std::vector<std::string>& prefixes) {
  std::vector<std::string> out;
  for (const auto& l : log) {
    for (const auto& p : prefixes) {
      if (l.rfind(p, 0) == 0) {
        out.push_back(l);
        break;
      }
    }
  }
  return out;
}

}  // namespace fieldtest
