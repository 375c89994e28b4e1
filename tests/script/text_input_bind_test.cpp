// The scripts' text input and login parameters.
#include "platform/shell_settings.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"
#include "tests/script/lua_fixture.h"

namespace VARUNE_TEST_NS {

using TextInputBindings = scripttest::LuaFixture;

// Answers 0 and does nothing, so no dialog opens and the test can play its part.
sys::LRESULT Quiet(sys::HWND, sys::UINT, sys::WPARAM, sys::LPARAM) { return 0; }

TEST_F(TextInputBindings, ARequestIsPostedAndTakenOnce) {
  sys::ResetMessageQueue();
  const sys::HWND window = sys::CreateMainWindow("t", 64, 64, &Quiet);
  ASSERT_NE(window, nullptr);
  // A key waiting in the queue is dropped before the request goes out.
  sys::PostMessage(window, sys::WM_KEYDOWN, 'A', 0);
  // -2 means that there is no request to take.
  EXPECT_EQ(eval("_inputed_text()"), "-2");
  ASSERT_EQ(run("_input_text('Name?', nil)"), "");
  sys::MSG msg;
  ASSERT_TRUE(sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE));
  EXPECT_EQ(msg.message, WM_GAME_INPUT_TEXT);
  // The message carries the address of the shared pointer itself, not of the request it holds.
  EXPECT_EQ(msg.lParam, reinterpret_cast<sys::LPARAM>(&CurrentInputTextRequest()));
  // The queue must be empty now: neither the key press nor a second request is left.
  EXPECT_FALSE(sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE));
  // The test's own reference keeps the request alive and lets it fill in the fields that the
  // dialog would set.
  std::shared_ptr<INPUTTEXTINFO> request = CurrentInputTextRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->prompt, "Name?");
  EXPECT_EQ(request->text, "") << "nil is the empty text";
  // The dialog closes with OK.
  request->text = "Alicia";
  request->accepted = true;
  request->state = kInputTextClosed;
  // Both results go into globals with one call, because the call uses the request up and a second
  // one would answer -2.
  ASSERT_EQ(run("a, t = _inputed_text()"), "");
  EXPECT_EQ(eval("a"), "1");
  EXPECT_EQ(eval("t"), "Alicia");
  EXPECT_EQ(eval("_inputed_text()"), "-2") << "taken once";
  // Taken before the dialog ran: unchanged.
  ASSERT_EQ(run("_input_text('Q', 'init'); a, t = _inputed_text()"), "");
  EXPECT_EQ(eval("a"), "0");
  EXPECT_EQ(eval("t"), "init");
  sys::ReleaseMainWindow();
  sys::ResetMessageQueue();
  // The current request outlives the test, so it is dropped here.
  CurrentInputTextRequest().reset();
}

TEST_F(TextInputBindings, LoginParametersByKeyThenContinued) {
  // The search ignores case and takes the first match, "a". A nil key goes on behind it, passes
  // over "x" and finds "b"; the next call gives nil. A new key starts from the front again, so 'X'
  // still finds the entry before "b".
  SetLoginParams({{"NICKNAME", "a"}, {"x", "1"}, {"nickname", "b"}});
  EXPECT_EQ(eval("_GetLoginParam()"), "nil");
  EXPECT_EQ(eval("_GetLoginParam('nickname')"), "a");
  EXPECT_EQ(eval("_GetLoginParam(nil)"), "b");
  EXPECT_EQ(eval("_GetLoginParam()"), "nil");
  EXPECT_EQ(eval("_GetLoginParam('X')"), "1");
  // The parameters are shared between tests and are emptied again.
  SetLoginParams({});
}

}  // namespace
