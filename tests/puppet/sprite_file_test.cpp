// Sprite files: versions, sections, bounds checks and script compilation.
#include <gtest/gtest.h>

#include "tests/puppet/sprite_fixture.h"

namespace VARUNE_TEST_NS {

using spritetest::Codes;
using spritetest::SpriteHolder;

// Runs on a program folder of its own with textures that are recorded instead of loaded. The
// fixture is built anew for each test, so the counts in resources start at 0, while
// LoadedSpriteDataCount is program-wide and only returns to 0 when every sprite has been deleted.
class SpriteFileTest : public spritetest::SpriteTest {};

// The version line is missing on purpose: each test puts its own in front. The points line counts
// as the first points record, so points lines that a test appends land at framePoints[1] and
// after.
const char* kBody =
    "texture sheet.png 0\n"
    "part 0 0 0 0 16 16 -8 -16\n"
    "part 0 1 16 0 16 16 -8 -16\n"
    "points 1 2\n"
    "anim idle p0,1\n";

TEST_F(SpriteFileTest, EveryVersionLoadsAndOtherMagicsAreRejected) {
  for (const char* magic : {"SPA2", "SPA3", "SPA4", "SPA5", "SPX0", "SPX3", "SPX4", "SPX5"}) {
    Write(magic, std::string("version ") + magic + "\n" + kBody);
    SpriteHolder s(ISprite::Create(magic, 1));
    ASSERT_NE(s.get(), nullptr) << magic;
    // The third letter of the magic decides the family: SPA files give 0 and SPX files give 1.
    EXPECT_EQ(s->data->family, magic[2] == 'X' ? 1 : 0) << magic;
    EXPECT_EQ(s->data->parts.size(), 2u);
    // The file spells the name in small letters, so this also shows that the lookup ignores case.
    EXPECT_EQ(s->FindAnimation("IDLE"), 0);
    // Texture names are resolved against the sprite folder, not the program folder.
    EXPECT_EQ(resources.paths.back(), (dir.path() / "sprite" / "sheet.png").string());
  }
  for (const char* magic : {"SPA6", "SPXZ", "SPQ2"}) {
    testsupport::LogCapture log;
    Write(magic, std::string("version ") + magic + "\n" + kBody);
    EXPECT_EQ(ISprite::Create(magic, 1), nullptr);
    EXPECT_TRUE(log.contains(std::string("ISprite::Create: error: \"sprite\\") + magic + ".spr\": unknown magic \"" +
                             magic + "\""))
        << log.utf8();
  }
  // The holders have deleted the loaded sprites by now, so a count above 0 would mean that a
  // deleted sprite or a rejected file left its data behind.
  EXPECT_EQ(LoadedSpriteDataCount(), 0u);
}

TEST_F(SpriteFileTest, FramePointsByVersion) {
  // P = 3 in the header of files that have no point section.
  for (const char* magic : {"SPA2", "SPX0"}) {
    // kBody still brings its points line. These two versions must come out without frame points in
    // spite of it and of the count in the header.
    Write(magic, std::string("version ") + magic + "\ncount points 3\n" + kBody);
    SpriteHolder s(ISprite::Create(magic, 1));
    ASSERT_NE(s.get(), nullptr);
    EXPECT_FALSE(s->data->hasFramePoints);
    EXPECT_TRUE(s->data->framePoints.empty());
  }
  Write("pairs",
        "version SPA3\n" + std::string(kBody) + "points 0x7fff7fff 5\npoints 7 0x7fff7fff\npoints 0x00020001 -1\n");
  SpriteHolder pairs(ISprite::Create("pairs", 1));
  ASSERT_NE(pairs.get(), nullptr);
  ASSERT_EQ(pairs->data->framePoints.size(), 4u);
  // A first value of 0x7fff7fff empties the whole record, so the 5 behind it is dropped. In the
  // second place, as in the next record, it drops only itself and leaves {7}.
  EXPECT_EQ(pairs->data->framePoints[1], std::vector<std::int32_t>{});
  EXPECT_EQ(pairs->data->framePoints[2], std::vector<std::int32_t>{7});
  // Each point is one 32-bit value: 0x00020001 is not split into halves, and -1 is an ordinary
  // value, not an end mark.
  EXPECT_EQ(pairs->data->framePoints[3], (std::vector<std::int32_t>{0x00020001, -1}));
  Write("counted", "version SPX4\n" + std::string(kBody) + "points\npoints 4 5 6\n");
  SpriteHolder counted(ISprite::Create("counted", 1));
  ASSERT_NE(counted.get(), nullptr);
  // SPX4 records hold any number of points. An empty points line still takes a place, so the three
  // values after it stay at index 2.
  ASSERT_EQ(counted->data->framePoints.size(), 3u);
  EXPECT_EQ(counted->data->framePoints[0], (std::vector<std::int32_t>{1, 2}));
  EXPECT_TRUE(counted->data->framePoints[1].empty());
  EXPECT_EQ(counted->data->framePoints[2], (std::vector<std::int32_t>{4, 5, 6}));
}

// An extra names a frame and a place counted from that frame's first part. It is applied only if
// the part found there belongs to the same frame.
TEST_F(SpriteFileTest, ExtrasApplyOnlyToContiguousFrames) {
  const std::string parts =
      "version SPA5\ntexture t.png 0\n"
      "part 0 7 0 0 8 8 0 0\npart 0 7 0 0 8 8 0 0\n";
  // Frame 7 has three contiguous parts: the third one takes the record.
  Write("contiguous", parts + "part 0 7 0 0 8 8 0 0\npart 0 8 0 0 8 8 0 0\nextra 7 2 0.5 0.25 1 2 3 4\n"
                              "extra 7 9 1 1 1 1 1 1\nanim a p7\n");
  // The parts are of frames 7, 7, 7 and 8. Place 2 from part 0 is part 2, which takes rotation
  // 0.5, 0.25, 1 and scale 2, 3, 4. Place 9 lies beyond the four parts, and that record changes
  // nothing while the file still loads.
  SpriteHolder a(ISprite::Create("contiguous", 1));
  ASSERT_NE(a.get(), nullptr);
  EXPECT_FLOAT_EQ(a->data->parts[2].rotX, 0.5f);
  EXPECT_FLOAT_EQ(a->data->parts[2].rotZ, 1.0f);
  EXPECT_FLOAT_EQ(a->data->parts[2].scaleX, 2.0f);
  EXPECT_FLOAT_EQ(a->data->parts[2].scaleZ, 4.0f);
  EXPECT_FLOAT_EQ(a->data->parts[1].rotX, 0.0f);
  EXPECT_FLOAT_EQ(a->data->parts[3].scaleX, 1.0f);
  // The part two places after the first of frame 7 belongs to frame 8.
  Write("split", parts + "part 0 8 0 0 8 8 0 0\npart 0 7 0 0 8 8 0 0\nextra 7 2 0.5 0 0 2 2 2\nanim a p7\n");
  SpriteHolder b(ISprite::Create("split", 1));
  ASSERT_NE(b.get(), nullptr);
  // The frames are 7, 7, 8 and 7. Place 2 is the part of frame 8, so the record is dropped and not
  // moved on to part 3, the next one of frame 7. Rotation 0 and scale 1 are the values of a part
  // without extras.
  for (const SpritePart& p : b->data->parts) {
    EXPECT_EQ(p.rotX, 0.0f);
    EXPECT_EQ(p.scaleX, 1.0f);
  }
}

TEST_F(SpriteFileTest, TextureCountsAndIndices) {
  {
    testsupport::LogCapture log;
    std::string many = "version SPA4\n";
    // One more than the 256 textures a file may have.
    for (int i = 0; i < 257; ++i) many += "texture t" + std::to_string(i) + ".png 0\n";
    Write("many", many + "anim a p0\n");
    EXPECT_EQ(ISprite::Create("many", 1), nullptr);
    EXPECT_TRUE(log.contains("texture count 257 is above 256")) << log.utf8();
    // The count is checked before the first load, so there are no textures to give back.
    EXPECT_EQ(resources.made, 0);
  }
  // Index 5 of two textures: an empty slot, drawn untextured.
  Write("slot", "version SPA4\ntexture a.png 0\ntexture b.png 2\npart 5 0 0 0 8 8 0 0\nanim a p0\n");
  SpriteHolder s(ISprite::Create("slot", 1));
  ASSERT_NE(s.get(), nullptr);
  // The file has two textures, yet slot 5 can be read: an index below 256 without a texture is a
  // null slot, not an error.
  EXPECT_EQ(s->data->textures[5], nullptr);
  std::vector<SpriteQuad> quads;
  s->BuildQuads(&quads);
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].texture, nullptr);
  EXPECT_EQ(quads[0].v[3].u, 0.0f);
  EXPECT_EQ(quads[0].v[3].v, 0.0f);
  {
    testsupport::LogCapture log;
    // 256 is the first index past the slots 0 to 255, so here the part makes the whole file fail.
    Write("index", "version SPA4\ntexture a.png 0\npart 256 0 0 0 8 8 0 0\nanim a p0\n");
    EXPECT_EQ(ISprite::Create("index", 1), nullptr);
    EXPECT_TRUE(log.contains("part 0 has texture index 256")) << log.utf8();
  }
}

// Names are judged by where they lead from the sprite folder. "../pic.png" ends in the program
// folder and loads, "../../pic.png" leaves it and is refused, as are absolute, drive and server
// paths.
TEST_F(SpriteFileTest, TextureNamesStayInsideTheDataFolder) {
  struct Case {
    const char* name;
    bool loads;
  } cases[] = {{"sub\\pic.png", true}, {"../pic.png", true}, {"../../pic.png", false},
               {"/etc/passwd", false}, {"C:\\pic.png", false}, {"\\\\server\\pic.png", false}};
  for (const Case& c : cases) {
    testsupport::LogCapture log;
    // The recorder lives through all the cases, so paths of an earlier case would make the check
    // for an empty list fail.
    resources.paths.clear();
    Write("named", std::string("version SPA4\ntexture ") + c.name + " 0\nanim a p0\n");
    ISprite* s = ISprite::Create("named", 1);
    EXPECT_EQ(s != nullptr, c.loads) << c.name;
    if (!c.loads) {
      // A refused name must not reach the loader at all.
      EXPECT_TRUE(resources.paths.empty()) << c.name;
      EXPECT_TRUE(log.contains("refused")) << log.utf8();
    }
    // Data is shared by path. A sprite left alive here would hand its data to the next case, which
    // writes a different file under the same name.
    delete s;
  }
  // A texture that fails to load fails the whole file.
  testsupport::LogCapture log;
  // The first texture has already loaded when the second fails, so the load must be undone from
  // the middle.
  Write("missing", "version SPA4\ntexture ok.png 0\ntexture missing.png 0\nanim a p0\n");
  EXPECT_EQ(ISprite::Create("missing", 1), nullptr);
  EXPECT_TRUE(log.contains("failed to load")) << log.utf8();
  EXPECT_EQ(LoadedSpriteDataCount(), 0u);
}

TEST_F(SpriteFileTest, EveryCutOfTheFileFailsCleanly) {
  for (const char* magic : {"SPA3", "SPA5", "SPX4"}) {
    const std::vector<std::uint8_t> whole = Encode(std::string("version ") + magic +
                                                   "\ntexture t.png 0\npart 0 0 0 0 8 8 0 0\npoints 1 2\n"
                                                   "extra 0 0 1 0 0 1 1 1\nanim run s50 p0-3 m24,0\n");
    // Runs from the empty file to one byte short of the whole. The last byte has to matter too: if
    // the loader did not need it, the longest cut would load and fail the test.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      testsupport::LogCapture log;
      WriteBytes("cut", std::vector<std::uint8_t>(whole.begin(), whole.begin() + cut));
      ISprite* s = ISprite::Create("cut", 1);
      EXPECT_EQ(s, nullptr) << magic << " cut at " << cut;
      // Has an effect only when the expectation above failed, and then keeps the next cut from
      // sharing this data.
      delete s;
      EXPECT_TRUE(log.contains("ISprite::Create: error: \"sprite\\cut.spr\"")) << cut << log.utf8();
    }
  }
  EXPECT_EQ(LoadedSpriteDataCount(), 0u);
}

// Each line is added after a complete body and spoils one entry, so the message must name the
// table concerned. A negative offset is reported with its sign and not as a huge number.
TEST_F(SpriteFileTest, BadOffsetsAndCountsAreRejected) {
  struct Case {
    const char* extra;
    const char* message;
  } cases[] = {
      {"offset parts 4096\n", "part table runs past the end of the file (offset 4096, size "},
      {"offset anims -4\n", "animation table runs past the end of the file (offset -4"},
      {"offset textures 100000\n", "texture table runs past"},
      {"count parts 300\n", "part table runs past"},
      {"script 0 10 65535\n", "script of animation 0 runs past the end of the file"},
      {"offset extras 60000\n", "part extras runs past"},
  };
  for (const Case& c : cases) {
    testsupport::LogCapture log;
    Write("bad", std::string("version SPA5\n") + kBody + c.extra);
    EXPECT_EQ(ISprite::Create("bad", 1), nullptr) << c.extra;
    // Only a part of each message is compared, as the rest can hold sizes that depend on the
    // file's layout.
    EXPECT_TRUE(log.contains(c.message)) << c.extra << log.utf8();
  }
}

TEST_F(SpriteFileTest, ScriptsCompileByteExact) {
  Write("s", "version SPA4\ntexture t.png 0\n"
             "anim walk s50 p0-3 m24,0 p4,a,5(step)\n"
             "anim back p5,4\nanim range p5-4\nanim bad p1 ; p2\nanim Walk p9\nanim x x\n");
  SpriteHolder s(ISprite::Create("s", 1));
  ASSERT_NE(s.get(), nullptr);
  const SpriteData* d = s->data;
  // Without a sound device the sound item is dropped.
  EXPECT_EQ(Codes(d, 0), (std::vector<std::uint16_t>{0xfffe, 50, 0xfffd, 0, 1, 2, 3, 0xff01, 0xfffc, 24, 0, 0xfffd, 4,
                                                     0xff03, 0, 5, 0xff01, 0xffff}));
  // The loader is asked for the sound even though it returns null and no code is written for it.
  EXPECT_EQ(resources.sounds, std::vector<std::string>{"step"});
  // The lists p0-3 and p4,a,5 show 4 + 2 = 6 frames of 50 ms each. The event between 4 and 5 takes
  // no time.
  EXPECT_EQ(d->animations[0].totalMs, 300);
  EXPECT_EQ(d->animations[0].frames, 6);
  EXPECT_EQ(Codes(d, 1), (std::vector<std::uint16_t>{0xfffd, 5, 4, 0xff01, 0xffff}));
  // A range that runs downwards gives only its first frame. To play backwards the frames have to
  // be listed, as in animation 1.
  EXPECT_EQ(Codes(d, 2), (std::vector<std::uint16_t>{0xfffd, 5, 0xff01, 0xffff}));
  // An unknown command throws away the codes compiled before it and leaves only the end code. The
  // animation keeps its index, so the ones after it do not shift.
  EXPECT_EQ(Codes(d, 3), (std::vector<std::uint16_t>{0xffff}));
  EXPECT_EQ(d->animations[3].frames, 1);  // counted before the unknown command
  EXPECT_EQ(Codes(d, 5), (std::vector<std::uint16_t>{0xffff}));
  EXPECT_EQ(d->animations[5].frames, 0);
  // The first of two equal names keeps it.
  EXPECT_EQ(s->FindAnimation("walk"), 0);
  // With a length, only that many characters are compared, so "WALK" is enough to match.
  EXPECT_EQ(s->FindAnimation("WALKER", 4), 0);
  EXPECT_EQ(s->FindAnimation(nullptr), -1);
  EXPECT_EQ(s->FindAnimation("none"), -1);
  // The block starts with its length and the name padded to an even size.
  std::uint16_t length;
  std::memcpy(&length, d->commands.data() + d->animations[0].block, 2);
  // The length counts its own 2 bytes, "walk" with its terminator padded from 5 to 6, and 18 codes
  // of 2 bytes: 44 in all.
  EXPECT_EQ(length, 2 + 6 + 18 * 2);
  EXPECT_STREQ(d->AnimationName(0), "walk");
}

TEST_F(SpriteFileTest, SoundNamesRunToTheParenthesisAndAreBounded) {
  Write("snd", "version SPX4\ntexture t.png 0\nanim a p1(" + std::string(80, 'x') + ")2\n");
  SpriteHolder s(ISprite::Create("snd", 1));
  ASSERT_NE(s.get(), nullptr);
  ASSERT_EQ(resources.sounds.size(), 1u);
  // At most 63 characters of the name are kept.
  EXPECT_EQ(resources.sounds[0], std::string(63, 'x'));
  // The other 17 characters are skipped up to the parenthesis, so the 2 behind it is still read as
  // a frame.
  EXPECT_EQ(Codes(s->data, 0), (std::vector<std::uint16_t>{0xfffd, 1, 2, 0xff01, 0xffff}));
}

TEST_F(SpriteFileTest, SpxMovesAreFloats) {
  Write("x", "version SPX3\ntexture t.png 0\nanim a p1-4 m-2.5,1,0.25\n");
  SpriteHolder s(ISprite::Create("x", 1));
  ASSERT_NE(s.get(), nullptr);
  const std::vector<std::uint16_t> c = Codes(s->data, 0);
  // The frame list takes 6 codes, the move code 1, three floats 2 codes each and the end code 1:
  // 14 together.
  ASSERT_EQ(c.size(), 14u);
  EXPECT_EQ(c[6], 0xfffc);
  float m[3];
  // The floats lie between 16-bit codes and need not be aligned for a float, so they are copied
  // out.
  std::memcpy(m, &c[7], 12);
  EXPECT_FLOAT_EQ(m[0], -2.5f);
  EXPECT_FLOAT_EQ(m[1], 1.0f);
  EXPECT_FLOAT_EQ(m[2], 0.25f);
}

TEST_F(SpriteFileTest, OversizedScriptsAndCodeFramesAreRejected) {
  {
    testsupport::LogCapture log;
    // 65280 is 0xff00, where the values used as codes begin. A frame number that high could not be
    // told from a code.
    Write("code", "version SPA4\ntexture t.png 0\nanim a p65280\n");
    EXPECT_EQ(ISprite::Create("code", 1), nullptr);
    EXPECT_TRUE(log.contains("frame number of 0xff00 or above")) << log.utf8();
  }
  {
    testsupport::LogCapture log;
    // The range starts below 0xff00 and crosses it, so checking its first number alone would not
    // be enough.
    Write("range", "version SPA4\ntexture t.png 0\nanim a p65270-65290\n");
    EXPECT_EQ(ISprite::Create("range", 1), nullptr);
  }
  {
    // "p0-9000" compiles to over 18,000 bytes; four of them exceed 65,536.
    testsupport::LogCapture log;
    std::string text = "version SPA4\ntexture t.png 0\n";
    for (int i = 0; i < 4; ++i) text += "anim a" + std::to_string(i) + " p1-9000\n";
    Write("big", text);
    EXPECT_EQ(ISprite::Create("big", 1), nullptr);
    // Animations count from 0: the fourth script is the one that passes the limit.
    EXPECT_TRUE(log.contains("compiled scripts exceed 65536 bytes (animation 3)")) << log.utf8();
  }
  // Three fit.
  std::string text = "version SPA4\ntexture t.png 0\n";
  // By the block layout each one takes 2 + 4 + 9003 * 2 = 18,012 bytes. Three make 54,036 and a
  // fourth would bring it to 72,048.
  for (int i = 0; i < 3; ++i) text += "anim a" + std::to_string(i) + " p1-9000\n";
  Write("fits", text);
  SpriteHolder s(ISprite::Create("fits", 1));
  EXPECT_NE(s.get(), nullptr);
}

TEST_F(SpriteFileTest, DataIsSharedByPathWithoutRegardToCase) {
  Write("Hero", std::string("version SPA4\n") + kBody);
  ISprite* a = ISprite::Create("Hero", 1);
  // Only "Hero" was written. The other spelling must find the same data and load no second
  // texture.
  ISprite* b = ISprite::Create("hero", 1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->data, b->data);
  EXPECT_EQ(a->data->refCount, 2);
  EXPECT_EQ(resources.made, 1);
  EXPECT_EQ(LoadedSpriteDataCount(), 1u);
  // Taken while the data still holds its texture. A difference is compared because the count
  // covers the whole program.
  const std::size_t before = TextureCount();
  delete a;
  // The first delete only drops a reference; the data and its texture go with the last sprite.
  EXPECT_EQ(LoadedSpriteDataCount(), 1u);
  delete b;
  EXPECT_EQ(LoadedSpriteDataCount(), 0u);
  EXPECT_EQ(TextureCount(), before - 1);
}

TEST_F(SpriteFileTest, RectWithoutDataAndBeforeDrawing) {
  ISprite empty;
  // Filled with ones so that a side GetRect does not set would show.
  RECT r{1, 1, 1, 1};
  empty.GetRect(&r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  // Right and bottom of -1 mean that there is no data, while a loaded sprite that was never drawn
  // gives 0 for them.
  EXPECT_EQ(r.right, -1);
  EXPECT_EQ(r.bottom, -1);
  Write("r", std::string("version SPA4\n") + kBody);
  SpriteHolder s(ISprite::Create("r", 1));
  ASSERT_NE(s.get(), nullptr);
  s->GetRect(&r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 0);
  EXPECT_EQ(r.bottom, 0);
}

}  // namespace VARUNE_TEST_NS
