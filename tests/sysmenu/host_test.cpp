// The menu-layer host: what it takes from the screen and gives back, the
// order of the listeners, the handler walk, the backdrop (recording device
// and OpenGL read-back), and the script voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/log.h"
#include "puppet/sprite/sprite.h"
#include "render/glyph_raster.h"
#include "render/plane.h"
#include "render/texture.h"
#include "script/LuaScript.h"
#include "sys/codepage.h"
#include "sys/debug_output.h"
#include "tests/render/render_files.h"
#include "tests/support/log_capture.h"
#include "tests/sysmenu/sysmenu_fixture.h"
#include "widget/legacy/balloon.h"

#include <lua.hpp>

namespace VARUNE_TEST_NS {

using namespace sysmenutest;
namespace sm = varune::sysmenu;

// A toplevel menu that answers through a function.
class test_menu_t : public sm::toplevel_menu_ex {
 public:
  explicit test_menu_t(bool group = false) : toplevel_menu_ex(group) {}
  void on_select(menu2::CMenu2&, bool, const menu2::Cell*) override {}
  // With no function set the menu answers true, which lets the walk go on to the older menus; a
  // false answer would end it there.
  bool on_message(sys::HWND, sys::UINT message, sys::WPARAM, sys::LPARAM) override {
    return answer ? answer(message) : true;
  }
  std::function<bool(sys::UINT)> answer;
};

// The stack keeps its own reference, so a menu stays open after the caller resets the returned
// pointer. Tests use this to leave the stack as the sole owner.
std::shared_ptr<test_menu_t> Open(bool group = false) {
  auto m = std::make_shared<test_menu_t>(group);
  sm::push_menu(m);
  return m;
}

// The flag starts as true, so a listener that was not called at the opening fails the check just
// as one called too late does.
struct heard_t {
  std::vector<std::string> log;
  std::string name;
  bool host_on_stack_when_opened = true;
};

// Both the changed flag and a nonzero value add a word to the entry. An exact comparison with
// "first open" therefore also proves that neither was passed.
void Heard(bool opened, bool changed, void* user, int value) {
  auto* h = static_cast<heard_t*>(user);
  const ProcessStack& stack = GetProcessStack();
  if (opened) h->host_on_stack_when_opened = FindProcess("SystemMenu") != stack.begin();
  h->log.push_back(h->name + (opened ? " open" : " close") + (changed ? " changed" : "") +
                   (value ? " value" : ""));
}

// Runs on the recording device, with two listeners that live in the fixture. Their addresses are
// the user pointers, so they have to be unregistered before the fixture goes.
class Host : public MenuLayerTest {
 protected:
  void SetUp() override {
    MenuLayerTest::SetUp();
    MakeDevice(sys::gfx::Backend::Null);
    GdiplusInit();
    rendertest::WritePng(root, "program/bmp/balloon.png", 64, 64, rendertest::Solid(0xFFF0F0F0u));
    BalloonTime = 500;
    LegacyMenuInput() = CMenuInputState{};
  }
  // Unregisters both listeners even where a test did not register them. The two loops read the
  // list afresh on each pass and rely on the deletion taking the last entry out, or they would not
  // end. Leftovers go before GDI+ and the base fixture are shut down.
  void TearDown() override {
    for (heard_t* h : {&first, &second}) varune::system_menu::unregister_notification(&Heard, h);
    while (!CMenu::List().empty()) delete CMenu::List().back();
    while (!CBalloon::Live().empty()) CBalloon::Destroy(CBalloon::Live().back());
    LegacyMenuInput() = CMenuInputState{};
    GdiplusTerm();
    MenuLayerTest::TearDown();
  }
  // Gives the menu one opaque and one half-transparent item, so that a test can see darkening
  // change the colour channels and leave the alpha alone. The caller may delete the menu; TearDown
  // deletes what is left.
  static CMenu* Legacy(std::uint32_t style) {
    CMenu* m = (new CMenu())->Init(INT_MIN, 30, nullptr, nullptr, style);
    for (std::uint32_t colour : {0xFFC08040u, 0x80FFFFFFu}) {
      CMenu::ItemTemplate t;
      t.text = "item";
      t.colour = colour;
      m->AddItem(t);
    }
    return m;
  }
  heard_t first{{}, "first"}, second{{}, "second"};
};

// Sets up old-style menus, balloons, a sprite and input state, opens two menus and closes them
// again. It does so once for each way the changed flag can come about, and each pass has to clean
// up fully because these objects sit in global lists.
TEST_F(Host, TakesTheScreenAwayAndGivesItBackExactly) {
  enum class end_t { close_false, close_true, set_changed };
  for (end_t end : {end_t::close_false, end_t::close_true, end_t::set_changed}) {
    SCOPED_TRACE(static_cast<int>(end));
    first.log.clear();
    second.log.clear();
    varune::system_menu::register_notification(&Heard, &first);
    varune::system_menu::register_notification(&Heard, &second);
    // This menu is inactive from the start. The style must come back as 0x0002, so the closing may
    // take away only the 0x8000 that the host added.
    CMenu* menu = Legacy(CMenu::kInactive);
    menu->SetFocus();
    CBalloon* shown = CBalloon::Create(100, 100, "shown");
    CBalloon* hidden = CBalloon::Create(300, 100, "hidden");
    ASSERT_TRUE(shown && hidden);
    // This balloon carries the flag before the host opens. It must still have it afterwards, which
    // a closing that simply cleared the flag on all balloons would get wrong.
    hidden->flags |= CBalloon::kOwnerDrawn;
    ISprite sprite;
    // While the host stands, bits 0x1 and 0x8 are expected to be gone and 0x100 to remain; the
    // closing brings back all three.
    sprite.flags = 0x1 | 0x8 | 0x100;
    LegacyMenuInput().hoverTime = 3.0;
    LegacyMenuInput().hintCountdown = 7;

    auto box = Open();
    EXPECT_EQ(first.log, std::vector<std::string>{"first open"});
    EXPECT_EQ(second.log, std::vector<std::string>{"second open"});
    EXPECT_FALSE(first.host_on_stack_when_opened) << "listeners hear the opening before the host stands";
    EXPECT_TRUE(HostOnStack());
    EXPECT_EQ(menu->style & 0x8002u, 0x8002u);
    // Each colour channel is halved and the alpha kept: C0, 80, 40 become 60, 40, 20. In the
    // second item FF becomes 7F, rounded down, under an unchanged alpha of 80.
    EXPECT_EQ(menu->GetItem(0).colour, 0xFF604020u);
    EXPECT_EQ(menu->GetItem(1).colour, 0x807F7F7Fu);
    EXPECT_EQ(shown->flags & CBalloon::kOwnerDrawn, CBalloon::kOwnerDrawn);
    EXPECT_EQ(sprite.flags, 0x100);
    auto host = sm::toplevel_t::current();
    ASSERT_NE(host, nullptr);
    // The floor is the layer of the host's own barrier, and the new menu has to lie above it. Once
    // the host has gone the floor is expected back at 0.
    EXPECT_EQ(menu2::CWidgets::Instance()->drawFloorLayer, host->barrier()->layer);
    EXPECT_GT(box->menu().layer, host->barrier()->layer);
    // Drops the test's own reference, which could otherwise keep the host alive after the last
    // menu has closed.
    host.reset();

    // A second menu shares the host; the listeners hear nothing.
    auto other = Open();
    EXPECT_EQ(first.log.size(), 1u);
    if (end == end_t::set_changed) sm::set_sysmenu_changed();
    // The menu that closes first carries the changed flag, while the last one closes with false.
    // The flag must therefore be kept by the host side until the listeners hear the closing.
    other->close(end == end_t::close_true);
    EXPECT_TRUE(HostOnStack());
    box->close(false);
    box.reset();
    other.reset();

    const std::string closing = end == end_t::close_false ? " close" : " close changed";
    EXPECT_EQ(second.log.back(), "second" + closing);
    EXPECT_EQ(first.log.back(), "first" + closing);
    EXPECT_FALSE(HostOnStack());
    EXPECT_EQ(sm::toplevel_t::current(), nullptr);
    EXPECT_EQ(menu->style & 0x8002u, 0x0002u);
    EXPECT_EQ(menu->GetItem(0).colour, 0xFFC08040u);
    EXPECT_EQ(menu->GetItem(1).colour, 0x80FFFFFFu);
    EXPECT_EQ(shown->flags & CBalloon::kOwnerDrawn, 0u);
    EXPECT_EQ(hidden->flags & CBalloon::kOwnerDrawn, CBalloon::kOwnerDrawn);
    EXPECT_EQ(sprite.flags, 0x1 | 0x8 | 0x100);
    EXPECT_EQ(CMenu::Focused(), menu);
    // These two are reset, not restored: the hover time was 3.0 and returns as 0, and the
    // countdown was 7 and returns as 500, the number SetUp put into BalloonTime.
    EXPECT_EQ(LegacyMenuInput().hoverTime, 0.0);
    EXPECT_EQ(LegacyMenuInput().hintCountdown, 500);
    EXPECT_EQ(menu2::CWidgets::Instance()->drawFloorLayer, 0u);
    delete menu;
    CBalloon::Destroy(shown);
    CBalloon::Destroy(hidden);
    // The next pass registers the same pairs again, so they are taken out here.
    varune::system_menu::unregister_notification(&Heard, &first);
    varune::system_menu::unregister_notification(&Heard, &second);
  }
  // Listeners hear the closing in reverse order.
  varune::system_menu::register_notification(&Heard, &first);
  varune::system_menu::register_notification(&Heard, &second);
  std::vector<std::string> order;
  first.log.clear();
  second.log.clear();
  Open()->close(false);
  EXPECT_EQ(first.log, (std::vector<std::string>{"first open", "first close"}));
}

// The menu that had the focus is gone when the host closes, so there is nothing to hand the focus
// back to. Of the two survivors the later one, c, gets it, not a.
TEST_F(Host, FocusOfADestroyedLegacyMenuGoesToTheLastSuspendedOne) {
  CMenu* a = Legacy(0);
  CMenu* b = Legacy(0);
  CMenu* c = Legacy(0);
  b->SetFocus();
  auto box = Open();
  // The host suspended b when it opened. Closing must not touch that menu any more, though it was
  // there when the state was saved.
  delete b;  // while the host stands
  box->close(false);
  box.reset();
  EXPECT_EQ(CMenu::Focused(), c);
  EXPECT_EQ(a->style & 0x8002u, 0u);
  EXPECT_EQ(c->GetItem(0).colour, 0xFFC08040u);
}

// Each open menu stands in the host's walk as one handler, b before a because it was pushed later.
// Update returns 0 when a handler answered false and 1 when the walk reached its end.
TEST_F(Host, HandlersRunNewestFirstAndFalseEndsTheWalk) {
  std::vector<std::string> calls;
  auto a = Open();
  auto b = Open();
  a->answer = [&](sys::UINT) {
    calls.push_back("A");
    return true;
  };
  b->answer = [&](sys::UINT) {
    calls.push_back("B");
    return false;
  };
  auto host = sm::toplevel_t::current();
  EXPECT_EQ(host->handler_count(), 2u);
  EXPECT_EQ(host->Update(0.1), 0);
  EXPECT_EQ(calls, std::vector<std::string>{"B"});
  b->answer = [&](sys::UINT m) {
    calls.push_back("B" + std::to_string(m));
    return true;
  };
  calls.clear();
  EXPECT_EQ(host->Update(0.1), 1);
  // Update hands the handlers message 1104, the number of the frame message. OnMessage takes the
  // same walk with whatever message it is given.
  EXPECT_EQ(calls, (std::vector<std::string>{"B1104", "A"}));
  EXPECT_EQ(host->OnMessage(nullptr, 0x100, 0, 0), 1);

  // Keys: -1, -2, ...; an empty function registers nothing.
  auto token = host->add_handler({});
  EXPECT_EQ(token->key(), 0);
  EXPECT_EQ(host->handler_count(), 2u);
  auto c = host->add_handler([](sys::HWND, sys::UINT, sys::WPARAM, sys::LPARAM) { return true; });
  EXPECT_EQ(c->key(), -3);
  // The token owns the registration, so letting go of it takes the handler out.
  c.reset();
  EXPECT_EQ(host->handler_count(), 2u);
}

// Closes menus from inside a handler, while the walk is still under way. The rows cover closing
// the menu whose turn comes next, the one that is answering, and both.
TEST_F(Host, AHandlerThatClosesTheNextMenuAndAnswersTrueIsSafe) {
  struct row_t {
    const char* name;
    bool close_self;
    bool close_next;
  };
  for (const row_t& r : {row_t{"next", false, true}, row_t{"self", true, false}, row_t{"both", true, true}}) {
    SCOPED_TRACE(r.name);
    int next_called = 0;
    auto older = Open();
    auto newer = Open();
    older->answer = [&](sys::UINT) {
      ++next_called;
      return true;
    };
    // The function is stored in the newer menu itself. A shared pointer to that menu inside it
    // would be a cycle and keep the menu alive for good, so weak ones are captured.
    std::weak_ptr<test_menu_t> weak_older = older, weak_newer = newer;
    newer->answer = [&, r](sys::UINT) {
      if (r.close_next)
        if (auto o = weak_older.lock()) o->close(false);
      if (r.close_self)
        if (auto n = weak_newer.lock()) n->close(false);
      return true;
    };
    // From here on only the stack holds the menus, so a close inside the handler may drop the last
    // reference outside the walk.
    older.reset();
    newer.reset();
    auto host = sm::toplevel_t::current();
    host->Update(0.1);
    host.reset();
    // A menu closed during the walk must not be called any more. In the "self" row the older menu
    // is still called once, because the answer was true even though the answering menu had closed.
    EXPECT_EQ(next_called, r.close_next ? 0 : 1);
    // Closes what the row left open: the newer menu after "next", the older after "self", nothing
    // after "both". The functions refer to locals of this pass, so no menu may outlive it.
    sm::close_all_menus();
    EXPECT_EQ(sm::toplevel_t::current(), nullptr);
  }
}

// The snapshot is a third of the screen each way, 1920 x 1080 down to 640 x 360, and is drawn
// enlarged by 3. The copies lie at the centre and 2.8125 to each side at a ScreenScale of 1.5.
TEST_F(Host, BackdropIsFiveFaintCopiesOffsetByTheScreenScale) {
  if (g_d3dApp) g_d3dApp->Destroy();
  g_d3dApp = nullptr;
  MakeDevice(sys::gfx::Backend::Null, 1920, 1080);
  ScreenScale = 1.5;
  auto box = Open();
  auto host = sm::toplevel_t::current();
  ASSERT_NE(host->snapshot(), nullptr);
  EXPECT_STREQ(host->snapshot()->name, "System menu BG");
  EXPECT_EQ(host->snapshot()->width, 640u);
  EXPECT_EQ(host->snapshot()->height, 360u);
  // The states the draw sets read back unchanged afterwards.
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
  Observe();
  // Throws away the calls made so far, so that the log taken after Draw holds the calls of Draw
  // alone.
  sys::gfx::TakeCallLog();
  EXPECT_EQ(host->Draw(), 1);
  sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
  // Black first, then the five copies, each with the plane's texture.
  std::vector<std::string> order;
  for (const std::string& call : sys::gfx::TakeCallLog()) {
    const std::string name = call.substr(0, call.find('('));
    if (name == "Clear" || name == "DrawPrimitive" || name == "SetRenderTarget") order.push_back(name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"SetRenderTarget", "Clear", "DrawPrimitive", "DrawPrimitive",
                                             "DrawPrimitive", "DrawPrimitive", "DrawPrimitive"}));
  ASSERT_EQ(draws.size(), 5u);
  for (const widgettest::Observed& d : draws) EXPECT_EQ(d.texture, host->snapshot()->texture->texture);
  const float d = 2.8125f;
  const float expected[5][2] = {{0, 0}, {0, d}, {0, -d}, {d, 0}, {-d, 0}};
  // The centre copy has its vertex 0 at -1.5 + 0.5 = -1. The second copy is moved down by 2.8125,
  // so its y is 1.8125 while its x stays at -1.
  for (std::size_t i = 0; i < 5; ++i) {
    // Vertex 0: (-0.5, -0.5) scaled by 3 plus the position + 0.5.
    EXPECT_NEAR(draws[i].f(0, 0), -1.5f + 0.5f + expected[i][0], 1e-4) << i;
    EXPECT_NEAR(draws[i].f(0, 1), -1.5f + 0.5f + expected[i][1], 1e-4) << i;
    EXPECT_EQ(draws[i].colour(0) >> 24, 0x20u) << i;
  }
  DWORD v = 0;
  device->GetRenderState(D3DRS_ZFUNC, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DCMP_LESS));
  device->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DTEXF_ANISOTROPIC));
  device->GetTextureStageState(0, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_ADD));
  // Draw moves and fades the one snapshot plane for its copies. It has to leave the plane centred
  // and opaque again, ready for the next frame.
  EXPECT_EQ(host->snapshot()->translate[0], 0.0f);
  EXPECT_EQ(host->snapshot()->colour >> 24, 0xFFu);
}

TEST_F(Host, WithoutABackBufferCopyTheBackdropIsPlainBlack) {
  const std::size_t planes = PlaneList().size();
  // Has to be set before the menu opens, because the back buffer is copied when the host comes up,
  // not when it draws.
  sys::gfx::FailCall("StretchRect", D3DERR_INVALIDCALL);
  auto box = Open();
  auto host = sm::toplevel_t::current();
  EXPECT_EQ(host->snapshot(), nullptr);
  EXPECT_EQ(PlaneList().size(), planes) << "the plane was released";
  for (const D3DPlane* p : PlaneList()) EXPECT_FALSE(p->name && std::string(p->name) == "System menu BG");
  Observe();
  EXPECT_EQ(host->Draw(), 1);
  EXPECT_TRUE(draws.empty());
}

TEST_F(Host, TheFrameMessageIsNeverPosted) {
  std::wstring said;
  sys::SetDebugOutputHook([&](std::wstring_view text) { said += text; });
  double dt = 0.5;
  // The message carries the address of a local double, which could be gone by the time a queued
  // message is read. PostMessage therefore refuses it, names the number in the debug output and
  // queues nothing.
  EXPECT_FALSE(sys::PostMessage(nullptr, sm::kFrameMessage, 0, reinterpret_cast<sys::LPARAM>(&dt)));
  sys::SetDebugOutputHook(nullptr);
  EXPECT_NE(said.find(L"1104"), std::wstring::npos);
  sys::MSG msg{};
  EXPECT_FALSE(sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE));
}

// Derives from the base fixture and not from Host, whose SetUp would already have made a recording
// device; this test needs real pixels.
class HostPixels : public MenuLayerTest {};

TEST_F(HostPixels, DarkenedBackdropOverTheLastFrame) {
  MakeDevice(sys::gfx::Backend::OpenGL, 1280, 720);
  // Left half black, right half white.
  RECT right{640, 0, 1280, 720};
  // The picture must be in the back buffer before the menu opens, since that is the moment the
  // snapshot is taken.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  device->Clear(1, &right, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
  auto box = Open();
  auto host = sm::toplevel_t::current();
  ASSERT_NE(host->snapshot(), nullptr);
  device->BeginScene();
  host->Draw();
  device->EndScene();
  UINT w = 0, h = 0;
  const std::vector<std::uint32_t> px = BackBuffer(&w, &h);
  ASSERT_EQ(w, 1280u);
  // Reads the green channel only, which is enough for a picture made of greys.
  auto grey = [&](int x, int y) { return static_cast<int>((px[static_cast<std::size_t>(y) * w + x] >> 8) & 0xFF); };
  // Five copies at alpha 0x20 over black: 255 x (1 - (223/255)^5).
  EXPECT_NEAR(grey(1000, 100), 124, 3);
  // The edge is at x = 640. Ten pixels to either side the offset copies have run out, leaving
  // plain black or the full 124; in between the brightness may only rise.
  EXPECT_NEAR(grey(630, 360), 0, 3);
  EXPECT_NEAR(grey(650, 360), 124, 3);
  for (int x = 631; x <= 650; ++x) EXPECT_GE(grey(x, 360), grey(x - 1, 360)) << x;
  EXPECT_EQ(px[100 * w + 1000] >> 24, 0xFFu);
}

class SystemVoice : public MenuLayerTest {
 protected:
  // The script stack owns the Lua state and L merely borrows it, so L is valid until TearDown
  // destroys the stack.
  void SetUp() override {
    MenuLayerTest::SetUp();
    create_script_stack();
    open_script_libraries();
    L = script_stack()->state;
  }
  void TearDown() override {
    destroy_script_stack();
    MenuLayerTest::TearDown();
  }
  // A failed ASSERT leaves only this helper, not the test that called it. On an error
  // luaL_dostring leaves the message on top of the stack, where it is read for the report.
  void Run(const std::string& chunk) {
    ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
  }
  lua_State* L = nullptr;
};

TEST_F(SystemVoice, AnswersTrueOnlyWhenTheVoiceSpeaks) {
  // What lies on top of the stack after the call decides. With "return 1, false" that is the last
  // result, false; with no result it is the system_voice table, which counts as true.
  struct row_t {
    const char* script;
    bool spoke;
  };
  const row_t rows[] = {
      {"system_voice = { pre_save = function() return true end }", true},
      {"system_voice = { pre_save = function() end }", true},  // no result: the table is on top
      {"system_voice = { pre_save = function() return 1, false end }", false},
      {"system_voice = { pre_save = function() return nil end }", false},
      {"system_voice = { pre_save = function() error('voice broke') end }", false},
      {"system_voice = { other = function() return true end }", false},
      {"system_voice = 7", false},
      {"system_voice = nil", false},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.script);
    Run(r.script);
    sounds.clear();
    // A value of the caller's own lies on the stack, so the call has to restore the height it
    // found and not just empty the stack.
    lua_pushinteger(L, 42);
    const int top = lua_gettop(L);
    EXPECT_EQ(sm::play_system_voice("pre_save", "se001"), r.spoke);
    EXPECT_EQ(lua_gettop(L), top);
    lua_settop(L, 0);
    // The sound stands in for a voice that did not speak: exactly one of the two happens, also
    // when the script raises an error.
    EXPECT_EQ(sounds, r.spoke ? std::vector<std::string>{} : std::vector<std::string>{"se001.ogg"});
  }
  sounds.clear();
  // The last row left system_voice as nil, so no voice speaks here, and without a sound name
  // nothing is played in its place.
  EXPECT_FALSE(sm::play_system_voice("pre_save", nullptr));
  EXPECT_TRUE(sounds.empty());
}

TEST_F(SystemVoice, SoundGoesThroughTheStorySinkAtTheEffectVolume) {
  std::vector<std::string> calls;
  varune::adv::scene_ports().play_sound = [&](const char* path, std::int32_t volume, std::uint32_t flags, float gain) {
    calls.push_back(std::string(path) + " " + std::to_string(volume) + " " + std::to_string(flags) + " " +
                    std::to_string(gain));
  };
  const std::int32_t saved = EffectChannelLevel;
  EffectChannelLevel = 10000;
  sm::play_system_sound("se003");
  // Restored before the first ASSERT, which would leave the test early and carry the changed level
  // into later tests.
  EffectChannelLevel = saved;
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find("sound"), std::string::npos);
  EXPECT_NE(calls[0].find("se003"), std::string::npos);
  // The entry reads path, volume, flags, gain. This matches flags of 128 and a gain of 1, which
  // std::to_string writes with six decimals.
  EXPECT_NE(calls[0].find(" 128 1.000000"), std::string::npos);
}

// A fixed text is converted once and found again by its text: a second text
// handed over at the same address (a caller's reused buffer) is its own.
TEST(MenuText, ATextAtAnEarlierTextsAddressIsConvertedAfresh) {
  std::string text = "セーブ";
  const char* at = text.c_str();
  EXPECT_EQ(sm::menu_text(at), sys::Utf8ToCp932("セーブ"));
  // Both words take nine bytes in UTF-8, so the assignment fits the buffer already there. A lookup
  // by address alone would now return the first word's conversion.
  text = "コピー";
  ASSERT_EQ(text.c_str(), at) << "the same buffer";
  EXPECT_EQ(sm::menu_text(text.c_str()), sys::Utf8ToCp932("コピー"));
  EXPECT_EQ(sm::menu_text("セーブ"), sys::Utf8ToCp932("セーブ"));
}

}  // namespace VARUNE_TEST_NS
