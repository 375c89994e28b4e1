// Layers, sprites, stands, captures, transitions, effect lists, names,
// priorities, the background colour and the curtain.
#include "platform/shell_settings.h"
#include "tests/script/lua_fixture.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

using scripttest::Call;
using varune::story::story;

// Fixture for the picture functions of the scripts. Tests run Lua snippets, where an empty result
// of run() means no error, then compare the calls recorded in ports.story and the planes it holds.
class StoryPicture : public scripttest::LuaFixture {
 protected:
  // One test switches effects off, which takes the time out of later steps, so they are switched
  // on again even when that test stops early.
  void TearDown() override {
    AdvEffectEnable = 1;
    LuaFixture::TearDown();
  }
  // Names in the order in which ports.story holds its planes, so the comparisons fix the order
  // too.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& p : ports.story.planes) out.push_back(p.name);
    return out;
  }
};

TEST_F(StoryPicture, LayersOfColourPictureAndCopy) {
  // The four numbers after the name are alpha, red, green and blue, then come priority, width and
  // height. A size of -1 takes the full 1280 x 720.
  ASSERT_EQ(run("_layer('', 'BG', 255, 0, 0, 0, -1, -1, -1)"), "");
  EXPECT_EQ(ports.story.calls.back(), (Call{"make_colour_layer", {"BG", "FF000000 1280x720", "1"}}));
  EXPECT_EQ(story().last_layer_name, "BG");
  // Only the low byte of a colour part counts: 259 becomes 3, giving 80010203.
  ASSERT_EQ(run("_layer('', '', 128, 1, 2, 259, -1, 64, 32)"), "");
  EXPECT_EQ(ports.story.calls.back(), (Call{"make_colour_layer", {"BG", "80010203 64x32", "0"}}))
      << "no name: BG at priority 0";

  // A bare '#' copies the current layer, which is BG after the calls above, so the source is
  // passed on as "#BG".
  ASSERT_EQ(run("_layer('#', 'copy', 0, 0, 0, 0, 3, -1, 2)"), "");
  EXPECT_EQ(ports.story.calls.back(), (Call{"make_picture_layer", {"copy", "#BG", "3", "1", "2", "false"}}))
      << "a negative tile factor is 1";
  ASSERT_EQ(run("_layer('#copy', 'copy2', 0, 0, 0, 0, 3, -1, -1)"), "");
  EXPECT_EQ(ports.story.calls.back().args.at(1), "#copy");
  EXPECT_TRUE(ports.title.calls.empty()) << "copies do not touch the gallery flags";

  // A picture from a file also sets its gallery flag and gets the "visual\" prefix; its last
  // argument is true where a copy has false.
  ASSERT_EQ(run("_layer('ev01', 'CG', 0, 0, 0, 0, 5, -1, -1)"), "");
  EXPECT_EQ(ports.title.calls, (std::vector<Call>{{"set_me_flag", {"ev01", "1"}}}));
  EXPECT_EQ(ports.story.calls.back(), (Call{"make_picture_layer", {"CG", "visual\\ev01", "5", "1", "1", "true"}}));
  EXPECT_EQ(names(), (std::vector<std::string>{"BG", "copy", "copy2", "CG"})) << "BG replaced, not doubled";
}

TEST_F(StoryPicture, SpritesStandsAndClear) {
  // Positions are fractions of the screen: 0.5 x 1280 = 640 and 0.25 x 720 = 180. Sprites without
  // a name are numbered from sp0000.
  ASSERT_EQ(run("_sprite('fx', '', 0.5, 0.25, 'run', true) _sprite('fx', '', 0, 0, '', false)"), "");
  EXPECT_EQ(names(), (std::vector<std::string>{"sp0000", "sp0001"}));
  EXPECT_EQ(ports.story.calls[0], (Call{"make_sprite", {"sp0000", "FX", "640", "180"}}));
  EXPECT_EQ(ports.story.calls[1], (Call{"start_sprite_motion", {"sp0000", "run", "24"}}));
  EXPECT_EQ(story().last_layer_name, "sp0001");
  // Only single-byte letters change: the trail byte 0x61 of a double-byte
  // character stays.
  ASSERT_EQ(run("_sprite('\\131\\097ab', 'kana', 0, 0, '', false)"), "");
  // Lua's decimal escapes \131\097 are the bytes 0x83 0x61. The expected literal is split because
  // "a", "A" and "B" are hex digits and would otherwise join the \x83 escape.
  EXPECT_EQ(ports.story.calls.back(), (Call{"make_sprite", {"kana", "\x83" "aAB", "0", "0"}}));

  ASSERT_EQ(run("_layer('', 'BG', 255, 0, 0, 0, -1, -1, -1) _stand('girl', 2, -1, 0) _stand('boy', 3, 1, 0)"), "");
  EXPECT_EQ(ports.story.calls.back(), (Call{"show_stand", {"boy", "3", "1", "0"}}));
  // An empty picture name removes the stands instead of showing one.
  ASSERT_EQ(run("_stand('', 1, -1, 0)"), "");
  EXPECT_EQ(names(), (std::vector<std::string>{"sp0000", "sp0001", "kana", "BG"})) << "only the standing pictures go";
  // The fade is looked up second from the end because one more call follows it.
  EXPECT_EQ(ports.story.calls[ports.story.calls.size() - 2], (Call{"fade_screen", {"0.3"}}));

  // A leading '*' turns the choice round: all planes go except the named one, and 'bg' matches BG
  // in spite of its case.
  ASSERT_EQ(run("_clear('*bg')"), "");
  EXPECT_EQ(names(), (std::vector<std::string>{"BG"}));
  // A colour other than the default, so that the reset to opaque black by _clear('') can be seen.
  story().background_colour = 0xFF123456;
  ASSERT_EQ(run("_clear('')"), "");
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(story().background_colour, 0xFF000000u);
  ASSERT_EQ(run("_setbgcolor(300, 1, 2)"), "");
  // 300 keeps its low byte, 300 - 256 = 44 = 0x2C; the alpha is FF.
  EXPECT_EQ(story().background_colour, 0xFF2C0102u);
}

TEST_F(StoryPicture, FadeOutThenRemoved) {
  ASSERT_EQ(run("_layer('', 'BG', 255, 0, 0, 0, -1, -1, -1)"), "");
  ASSERT_EQ(run("_effect(4, 0.5, 0, 0, 0, 0, 0, '', 2, 0) _effect(10, 0, 0, 0, 0, 0, 0, '', 0, 0)"), "");
  // Steps only gather in the pending list; kind 0 then hands the whole list to the named plane and
  // empties it.
  EXPECT_EQ(story().pending_run_items.size(), 2u);
  EXPECT_EQ(ports.story.planes.at(0).alpha, 255) << "nothing changes before kind 0";
  ASSERT_EQ(run("_effect(0, 0, 0, 0, 0, 0, 0, 'BG', 0, 0)"), "");
  EXPECT_TRUE(story().pending_run_items.empty());
  // The fade's two seconds are all there is to wait for, as the removal step takes no time.
  EXPECT_EQ(number("_wait('BG', 0, false)"), 2);
  ports.story.frame(1.0);
  // Halfway through the fade from 255 to 127: 255 - 128 / 2 = 191.
  EXPECT_NEAR(ports.story.planes.at(0).alpha, 191, 0.01);
  ports.story.frame(1.0);
  EXPECT_TRUE(ports.story.planes.empty()) << "faded to 127, then removed";

  // A kind-0 call for a name that nothing has only empties the list.
  ASSERT_EQ(run("_effect(4, 0.5, 0, 0, 0, 0, 0, '', 2, 0) _effect(0, 0, 0, 0, 0, 0, 0, 'none', 0, 0)"), "");
  EXPECT_TRUE(story().pending_run_items.empty());
}

TEST_F(StoryPicture, EffectStepValues) {
  // A scale and an offset rectangle that differ from the defaults, so a missing factor or offset
  // changes the result.
  ScreenScale = 1.5;
  DrawingRectangle = {10, 20, 1930, 1100};
  ASSERT_EQ(run("_effect(2, 0.5, 0.5, 0, 0, 0, 0, '', -3, 0)"), "");
  ASSERT_EQ(run("_effect(16, 0, 0, 0x80, 1, 2, 3, '', 1000, 1000)"), "");
  ASSERT_EQ(run("_effect(11, 2, 0, 0, 0, 0, 0, 'walk', 0, 7)"), "");
  // Put back before the first ASSERT, which could leave the test early. The steps keep their
  // values, since they were computed when _effect ran.
  ScreenScale = 1.0;
  DrawingRectangle = {0, 0, 1280, 720};
  const auto& steps = story().pending_run_items;
  ASSERT_EQ(steps.size(), 3u);
  // Half of the 1920 x 1080 rectangle plus its corner: 960 + 10 = 970 and 540 + 20 = 560.
  EXPECT_FLOAT_EQ(steps[0].a, 970);
  EXPECT_FLOAT_EQ(steps[0].b, 560);
  EXPECT_EQ(steps[0].duration, 3) << "a negative duration as its size";
  EXPECT_EQ(steps[0].flags, varune::story::run_item_t::running) << "not blocking";
  EXPECT_EQ(steps[0].command, 2);
  EXPECT_EQ(static_cast<std::uint32_t>(steps[1].ia), 0x80010203u) << "alpha from the fourth argument";
  EXPECT_EQ(steps[1].duration, 0) << "1000 means none";
  EXPECT_EQ(steps[1].easing, 0);
  EXPECT_EQ(steps[2].label, "walk");
  // For kind 11 the second argument is stored as a whole number, and the last one arrives as the
  // easing.
  EXPECT_EQ(steps[2].ia, 2);
  EXPECT_EQ(steps[2].easing, 7);
  AdvEffectEnable = 0;
  ASSERT_EQ(run("_effect(4, 0.5, 0, 0, 0, 0, 0, '', 2, 0)"), "");
  // The step is still queued; only its duration of 2 is dropped.
  EXPECT_EQ(story().pending_run_items.back().duration, 0) << "no effects: no time";
}

TEST_F(StoryPicture, LoopsWithoutTimeDoNotHangAFrame) {
  ASSERT_EQ(run("_layer('', 'BG', 255, 0, 0, 0, -1, -1, -1)"), "");
  // 17 marks the loop, 13 sets the priority, 12 loops back: no timed step.
  ASSERT_EQ(run("_effect(17, 0, 0, 0, 0, 0, 0, 'top', 0, 0) _effect(13, 4, 0, 0, 0, 0, 0, '', 0, 0)"
                "_effect(12, 0, 0, 0, 0, 0, 0, 'top', 0, 0) _effect(0, 0, 0, 0, 0, 0, 0, 'BG', 0, 0)"),
            "");
  // Steps without time run as soon as kind 0 starts the list, before any frame.
  EXPECT_EQ(ports.story.planes.at(0).priority, 4);
  // Reaching the next line is the point here: a frame has to end although the list loops without
  // ever meeting a timed step.
  ports.story.frame(0.016);
  ports.story.frame(0.016);
  EXPECT_EQ(ports.story.planes.size(), 1u);
  // A loop to a label that the list does not have runs it all again.
  ASSERT_EQ(run("_effect(13, 5, 0, 0, 0, 0, 0, '', 0, 0) _effect(12, 0, 0, 0, 0, 0, 0, 'gone', 0, 0)"
                "_effect(0, 0, 0, 0, 0, 0, 0, 'BG', 0, 0)"),
            "");
  ports.story.frame(0.016);
  EXPECT_TRUE(log.contains("rewind error. is not found label [gone]"));
  EXPECT_EQ(ports.story.planes.at(0).priority, 5);
}

TEST_F(StoryPicture, NamesPrioritiesThumbnailsAndExistence) {
  ports.story.planes = {{.name = "Background"}, {.name = "fx", .type = "sprite"}};
  ASSERT_EQ(run("_priority('back', -1)"), "");
  // A priority of -1 leaves the plane's value alone. 'back' finds "Background", so a part of the
  // name in another case is enough.
  EXPECT_EQ(ports.story.planes[0].priority, 0);
  EXPECT_EQ(story().last_layer_name, "back") << "only the current name changes";
  ASSERT_EQ(run("_priority('back', 9) _rename('BACK', 'sky')"), "");
  EXPECT_EQ(ports.story.planes[0].priority, 9);
  EXPECT_EQ(ports.story.planes[0].name, "sky");
  // The empty name stands for the current layer, which the rename above made "sky".
  ASSERT_EQ(run("_block_thumbnail('', false)"), "");
  EXPECT_FALSE(ports.story.planes[0].in_thumbnail);
  ASSERT_EQ(run("_rename('nothing', 'x')"), "");
  // A rename that finds no plane leaves the current name as it was.
  EXPECT_EQ(story().last_layer_name, "sky");

  const std::string file = testsupport::source_path("fixtures/bindings.manifest").string();
  struct Row {
    std::string name;
    int kind;
    const char* answer;
  };
  // Kind 1 looks for a file by its path. Kind 3 accepts "sky" but not the sprite "fx", which kind
  // 4 finds. Kind 0 answers false even for a plane that exists.
  const Row rows[] = {{file, 1, "true"}, {file + ".none", 1, "false"}, {"none.png", 2, "false"}, {"sky", 3, "true"}, {"fx", 3, "false"},
                      {"fx", 4, "true"},    {"sky", 5, "false"},   {"fx", 0, "false"}};
  for (const Row& r : rows)
    EXPECT_EQ(eval("_is_exist('" + r.name + "', " + std::to_string(r.kind) + ")"), r.answer)
        << r.name << " " << r.kind;
}

TEST_F(StoryPicture, CaptureTransitionAndCurtain) {
  ASSERT_EQ(run("_capture('', '', -1, 0.5, 1)"), "");
  // The layers are drawn before the capture, so it takes the current picture. The fifth argument,
  // 1, is the interval that starts a live capture, here on BG as no name was given.
  EXPECT_EQ(ports.story.calls, (std::vector<Call>{{"draw_layers", {}},
                                                  {"capture_layer", {"<none>", "<none>", "0.5", "1"}},
                                                  {"set_live_capture", {"BG", "1"}}}));
  EXPECT_EQ(story().last_layer_name, "BG");
  // Emptied so that the next comparison covers only the calls that follow.
  ports.story.calls.clear();
  ASSERT_EQ(run("_capture('shot', 'BG', 3, 1, 0)"), "");
  EXPECT_EQ(ports.story.calls, (std::vector<Call>{{"draw_layers", {}},
                                                  {"capture_layer", {"shot", "BG", "1", "3"}}}))
      << "no interval: no live capture";
  ports.story.calls.clear();
  // The third argument is the edge softness, handed on as it is (the
  // scene decides between the shader and the alpha test).
  ShaderEnable = 0;
  ASSERT_EQ(run("_trans('', 'wipe', 0.2) _trans('bg', '', 1) _trans('none', 'wipe', 1) _trans('bg', 'wipe', -1)"),
            "");
  // Four calls leave three records: '' means the current layer "shot", 'bg' is passed on as the
  // plane's real name BG, and 'none' matches no plane and is dropped.
  EXPECT_EQ(ports.story.calls, (std::vector<Call>{{"set_transition", {"shot", "wipe", "0.2"}},
                                                  {"set_transition", {"BG", "<none>", "1"}},
                                                  {"set_transition", {"BG", "wipe", "-1"}}}));
  ShaderEnable = 1;
  ports.story.calls.clear();
  // Skip mode has to be on beforehand, or the check that the curtain ends it would prove nothing.
  story().skip_mode = true;
  ports.story.margin = true;
  ASSERT_EQ(run("_curtain(true, -1)"), "");
  // A negative time becomes 0.5 seconds; after the curtain call the indicator is hidden and
  // skipping is stopped.
  EXPECT_EQ(ports.story.calls, (std::vector<Call>{{"set_curtain", {"true", "0.5"}},
                                                  {"show_read_mode_indicator", {"false"}},
                                                  {"stop_skip_mode", {}}}));
  EXPECT_FALSE(story().skip_mode);
}

}  // namespace VARUNE_TEST_NS
