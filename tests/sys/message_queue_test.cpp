/*
 * Checks the order and lifetime rules of the message queue using windows whose procedure writes
 * each message down as text. Posted messages wait until a loop takes and dispatches them, while
 * sent ones run the procedure before the call returns. The queue and the recorded list are shared
 * by all tests here, so the fixture resets both before each one. One test also posts and sends
 * from a second thread while the main thread pumps.
 */
#include "sys/message_queue.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace VARUNE_TEST_NS {

std::vector<std::string>& Seen() {
  static std::vector<std::string> seen;
  return seen;
}

// Entries read message:wparam:lparam. The result is ten times wparam, so a sender can prove that
// the procedure's answer came back to it: 5 gives 50.
sys::LRESULT Recorder(sys::HWND, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  Seen().push_back(std::to_string(message) + ":" + std::to_string(wparam) + ":" + std::to_string(lparam));
  return static_cast<sys::LRESULT>(wparam * 10);
}

class MessageQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys::ResetMessageQueue();
    Seen().clear();
  }
  void TearDown() override { sys::ResetMessageQueue(); }

  // Takes and dispatches everything waiting.
  void Drain() {
    sys::MSG msg;
    while (sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE)) sys::DispatchMessage(&msg);
  }
};

TEST_F(MessageQueueTest, PostedMessagesArriveInOrderAndSentOnesRunAtOnce) {
  sys::HWND w = sys::CreateMessageWindow(&Recorder);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Seen(), std::vector<std::string>{"1:0:0"});  // WM_CREATE
  Seen().clear();

  EXPECT_TRUE(sys::PostMessage(w, 1034, 1, 2));
  EXPECT_TRUE(sys::PostMessage(w, 1036, 3, 4));
  EXPECT_EQ(sys::SendMessage(w, 1042, 5, 0), 50);
  // Only the sent message has run, though two were posted before it. Those wait for Drain.
  EXPECT_EQ(Seen(), std::vector<std::string>{"1042:5:0"});

  sys::MSG msg;
  ASSERT_TRUE(sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_NOREMOVE));
  EXPECT_EQ(msg.message, 1034u);
  ASSERT_TRUE(sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_NOREMOVE));
  EXPECT_EQ(msg.message, 1034u) << "looking does not take it";
  Drain();
  EXPECT_EQ(Seen(), (std::vector<std::string>{"1042:5:0", "1034:1:2", "1036:3:4"}));
  EXPECT_FALSE(sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE));
}

TEST_F(MessageQueueTest, QuitComesAfterThePostedMessagesAndOnlyOnce) {
  sys::HWND w = sys::CreateMessageWindow(&Recorder);
  // Posted first but delivered last: GetMessage hands out the waiting message with 1, then reports
  // the quit with 0 and the exit code in wParam. After that the quit is used up.
  sys::PostQuitMessage(7);
  sys::PostMessage(w, 1034, 0, 0);
  sys::MSG msg;
  ASSERT_EQ(sys::GetMessage(&msg, nullptr, 0, 0), 1);
  EXPECT_EQ(msg.message, 1034u);
  ASSERT_EQ(sys::GetMessage(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(msg.message, sys::WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE));
}

TEST_F(MessageQueueTest, ADestroyedWindowLosesItsMessagesAndTakesNoMore) {
  sys::HWND w = sys::CreateMessageWindow(&Recorder);
  sys::HWND other = sys::CreateMessageWindow(&Recorder);
  sys::PostMessage(w, 1040, 0, 0);
  sys::PostMessage(other, 1041, 0, 0);
  Seen().clear();
  EXPECT_TRUE(sys::DestroyWindow(w));
  EXPECT_EQ(Seen(), std::vector<std::string>{"2:0:0"});  // WM_DESTROY
  EXPECT_FALSE(sys::IsWindow(w));
  EXPECT_FALSE(sys::PostMessage(w, 1040, 0, 0));
  // With wparam 1 the procedure would answer 10, so 0 shows that it was not called.
  EXPECT_EQ(sys::SendMessage(w, 1040, 1, 0), 0);
  EXPECT_FALSE(sys::DestroyWindow(w));
  Seen().clear();
  Drain();
  // Message 1040 was posted before its window was destroyed and went with it, while the other
  // window's message still arrives.
  EXPECT_EQ(Seen(), std::vector<std::string>{"1041:0:0"});
}

TEST_F(MessageQueueTest, DefaultProcedureDestroysOnClose) {
  sys::HWND w = sys::CreateMessageWindow(
      [](sys::HWND h, sys::UINT m, sys::WPARAM wp, sys::LPARAM lp) { return sys::DefWindowProc(h, m, wp, lp); });
  sys::SendMessage(w, sys::WM_CLOSE, 0, 0);
  EXPECT_FALSE(sys::IsWindow(w));
}

TEST_F(MessageQueueTest, OtherThreadsPostAndSendThroughTheMainThread) {
  sys::HWND w = sys::CreateMessageWindow(&Recorder);
  Seen().clear();
  // Starts at -1, a value the procedure's answer of 4 * 10 = 40 cannot be confused with.
  std::atomic<sys::LRESULT> sent{-1};
  std::thread worker([&] {
    EXPECT_FALSE(sys::IsMessageThread());
    sys::PostMessage(w, 1036, 1, 0);
    sent = sys::SendMessage(w, 1042, 4, 0);  // waits for the main thread
    // Runs only once the send has returned, so the main loop cannot end before both messages are
    // handled.
    sys::PostQuitMessage(0);
  });
  sys::MSG msg;
  int got;
  while ((got = sys::GetMessage(&msg, nullptr, 0, 0)) == 1) sys::DispatchMessage(&msg);
  // Joined after the loop, never before it: the worker's send waits for this thread to pump, so an
  // earlier join would leave each waiting for the other.
  worker.join();
  EXPECT_EQ(got, 0);
  EXPECT_EQ(sent.load(), 40);
  // The sent message ran on this thread, inside GetMessage. Sent messages go
  // before posted ones, so which comes first depends on when this thread woke.
  ASSERT_EQ(Seen().size(), 2u);
  std::vector<std::string> seen = Seen();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen[0], "1036:1:0");
  EXPECT_EQ(seen[1], "1042:4:0");
}

TEST_F(MessageQueueTest, IdleHookRunsWhileWaiting) {
  int idle = 0;
  // Nothing is queued, so GetMessage can return only because the hook's third run posts the quit.
  sys::SetMessageIdleHook([&] {
    if (++idle == 3) sys::PostQuitMessage(0);
  });
  sys::MSG msg;
  EXPECT_EQ(sys::GetMessage(&msg, nullptr, 0, 0), 0);
  EXPECT_GE(idle, 3);
}

}  // namespace
