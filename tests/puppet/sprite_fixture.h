#pragma once
// A program folder of its own with sprite files written by sprpack, and
// textures that are recorded instead of loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_path.h"
#include "platform/log.h"
#include "puppet/sprite/sprite.h"
#include "render/texture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tools/common/sprpack.h"

namespace spritetest {

// Textures: a bare D3DTexture of 64 x 32 per load; names containing
// "missing" fail.
struct RecordingResources : SpriteResources {
  D3DTexture* LoadTexture(const std::string& path, int mipLevels) override {
    paths.push_back(path);
    mips.push_back(mipLevels);
    if (path.find("missing") != std::string::npos) return nullptr;
    auto* t = new D3DTexture();
    t->width = 64;
    t->height = 32;
    ++made;
    return t;
  }
  DSSound* LoadSound(const std::string& name) override {
    sounds.push_back(name);
    return nullptr;
  }
  std::vector<std::string> paths, sounds;
  std::vector<int> mips;
  int made = 0;
};

class SpriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogSetPath(L"");
    const char* old = std::getenv("VARUNE_PROGRAM_DIR");
    if (old) saved = old;
    hadSaved = old != nullptr;
    setenv("VARUNE_PROGRAM_DIR", dir.path().c_str(), 1);
    SetSpriteResources(&resources);
  }
  void TearDown() override {
    SetSpriteResources(nullptr);
    if (hadSaved) setenv("VARUNE_PROGRAM_DIR", saved.c_str(), 1);
    else unsetenv("VARUNE_PROGRAM_DIR");
  }
  // Writes sprite\<name>.spr from a sprpack description.
  void Write(const std::string& name, const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(sprpack::Encode(text, &bytes, &message)) << message;
    dir.write("sprite/" + name + ".spr", std::string(bytes.begin(), bytes.end()));
  }
  void WriteBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    dir.write("sprite/" + name + ".spr", std::string(bytes.begin(), bytes.end()));
  }
  static std::vector<std::uint8_t> Encode(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::string message;
    EXPECT_TRUE(sprpack::Encode(text, &bytes, &message)) << message;
    return bytes;
  }

  testsupport::TempDir dir;
  RecordingResources resources;
  std::string saved;
  bool hadSaved = false;
};

// The compiled codes of an animation, from its first code to 0xffff.
inline std::vector<std::uint16_t> Codes(const SpriteData* data, int index) {
  std::vector<std::uint16_t> out;
  const SpriteAnimation& a = data->animations[index];
  std::uint16_t length;
  std::memcpy(&length, data->commands.data() + a.block, 2);
  for (std::uint32_t at = a.codes; at + 2 <= a.block + length; at += 2) {
    std::uint16_t v;
    std::memcpy(&v, data->commands.data() + at, 2);
    out.push_back(v);
  }
  return out;
}

// Deletes a sprite at the end of a scope.
struct SpriteHolder {
  ISprite* sprite;
  explicit SpriteHolder(ISprite* s) : sprite(s) {}
  ~SpriteHolder() { delete sprite; }
  ISprite* operator->() const { return sprite; }
  ISprite* get() const { return sprite; }
};

}  // namespace spritetest
