/*
 * Checks that text put on the clipboard goes to an installed hook, whose answer becomes the result
 * of the call, and that without SDL video a put fails and a get gives an empty string.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "sys/clipboard.h"

namespace VARUNE_TEST_NS {

TEST(Clipboard, HookReceivesTheTextAndAnswers) {
  std::vector<std::string> put;
  sys::SetClipboardHookForTest([&](const std::string& text) {
    put.push_back(text);
    return text != "refuse";
  });
  EXPECT_TRUE(sys::SetClipboardText("ログ\r\nline 2"));
  EXPECT_FALSE(sys::SetClipboardText("refuse"));
  // The hook refers to the local vector, so it has to go before the test returns.
  sys::SetClipboardHookForTest(nullptr);
  EXPECT_EQ(put, (std::vector<std::string>{"ログ\r\nline 2", "refuse"}));
}

TEST(Clipboard, WithoutVideoNothingIsPut) {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "video is up in this test program";
  EXPECT_FALSE(sys::SetClipboardText("text"));
  EXPECT_EQ(sys::GetClipboardText(), "");
}

}  // namespace VARUNE_TEST_NS
