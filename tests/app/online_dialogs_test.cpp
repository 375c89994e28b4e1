/*
 * Tests the online dialogs from start to end: the update check with its download, the screenshot
 * upload, the support mail, and the rule that no log or clipboard text contains the account.
 * Requests go either to a recording backend with prepared answers or to a local HTTPS server.
 * Dialogs are run by a driver that records and answers message boxes and passes other dialogs to
 * the test. Downloads run on a worker thread, so a dialog sees progress only while it receives
 * idle messages. The fixture replaces global state such as the secret store, hooks and server
 * addresses, and puts it back afterwards.
 */
#include "app/online_dialogs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/safe_start.h"
#include "app/services.h"
#include "app/system_info_page.h"
#include "platform/log.h"
#include "platform/online.h"
#include "sys/clipboard.h"
#include "sys/clock.h"
#include "sys/codepage.h"
#include "sys/http.h"
#include "sys/opener.h"
#include "tests/platform/folders.h"
#include "tests/support/caps.h"
#include "tests/support/golden_image.h"
#include "tests/support/http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_keyring.h"

namespace VARUNE_TEST_NS {

using namespace varune::app;
using testsupport::HttpTestServer;

struct Box {
  std::string caption, text;
};

// Shared by the update, upload, mail and log tests. Prepared answers are used up from the front,
// one for each message box, so their order has to match the order in which the boxes appear.
class OnlineDialogsTest : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    // Accounts stored by a test land in the in-memory keyring; the store in use before is
    // remembered for TearDown.
    previous_store = sys::SetSecretStoreForTest(&keyring);
    ConnectNetwork = 1;
    UpdateEntries().clear();
  }
  void TearDown() override {
    // The hooks are removed first because they refer to this fixture or to locals of the test.
    sys::SetDialogDriver(nullptr);
    sys::SetClipboardHookForTest(nullptr);
    sys::SetOpenerSpawnForTest(nullptr);
    // Must run before the previous secret store returns below, otherwise it would clear the
    // account there instead of the one in the test's keyring.
    ClearAccount();
    UpdateEntries().clear();
    ConnectNetwork = 0;
    SetServerAddresses(kDefaultInfoServer, kDefaultUpdateServer);
    sys::SetHttpBackendForTest(nullptr);
    sys::ResetHttpSettingsForTest();
    sys::SetSecretStoreForTest(previous_store);
    // The tests put their log file into the temporary folder, so logging to it stops here.
    LogSetPath(L"");
  }
  void Trust(const HttpTestServer& server, std::uint32_t idle_ms = 5000) {
    sys::HttpSettings s;
    // The server signs with its own authority. Without this file the client could not verify its
    // certificate and requests would fail.
    s.ca_file = server.ca_file().string();
    s.idle_timeout_ms = idle_ms;
    sys::SetHttpSettingsForTest(s);
  }
  // Message boxes are recorded and answered from `answers` (IDOK when it
  // runs out); other dialogs go to `drive`.
  void Drive(std::function<void(sys::Dialog&)> drive) {
    // `drive` is captured by value, so the caller may pass a temporary; `this` gives access to the
    // recorded boxes and remaining answers.
    sys::SetDialogDriver([this, drive](sys::Dialog& d) {
      // Message boxes have template id 0, real dialogs have their own.
      if (d.model().template_id == 0) {
        boxes.push_back({d.caption(), d.model().text});
        int answer = sys::IDOK;
        if (!answers.empty()) {
          answer = answers.front();
          answers.erase(answers.begin());
        }
        // Presses the button if the box has it, then ends the box if it is still open. A wrong
        // prepared answer thus shows up in the results instead of hanging the test.
        if (d.Item(answer)) d.Click(answer);
        if (!d.ended()) d.End(answer);
        return;
      }
      drive(d);
    });
  }
  // Frames of a modal dialog until it ends (a cap of 10 s).
  static void Idle(sys::Dialog& d) {
    // The dialog takes over the worker's progress when it gets WM_ENTERIDLE, so it is sent every 5
    // ms. The end is checked first, so a dialog that has ended gets no further message. After the
    // limit the function returns even if the dialog is still open.
    testsupport::wait_until(
        [&d] {
          if (!d.ended()) d.Send(sys::WM_ENTERIDLE, 0, 0);
          return d.ended();
        },
        std::chrono::seconds(10), std::chrono::milliseconds(5));
  }
  // Where downloaded updates are saved; it follows from the cache folder that the environment
  // variable below points to.
  std::filesystem::path folder() const { return root.path() / "cache" / "brevane_1" / "update"; }

  testsupport::MemoryKeyring keyring;
  sys::SecretStore* previous_store = nullptr;
  // `root` belongs to the base class and so already exists when this is initialised. The variable
  // is in place before SetUp runs.
  testsupport::ScopedEnv cache{"VARUNE_CACHE_DIR", (root.path() / "cache").string()};
  testsupport::LogCapture log;
  std::vector<Box> boxes;
  std::vector<int> answers;
};

// Builds an answer whose body arrives in one piece; everything else keeps the backend's defaults.
sys::RecordingHttp::Answer Text(std::string body) {
  sys::RecordingHttp::Answer a;
  a.chunks = {std::move(body)};
  return a;
}

// --- Update check ---------------------------------------------------------------

TEST_F(OnlineDialogsTest, DecliningThenAcceptingFetchesTheFilesOfBothAnswersAndRunsNothing) {
  sys::RecordingHttp http;
  sys::SetHttpBackendForTest(&http);
  SetServerAddresses("https://info.example/", "https://update.example/");
  // The first line is the status, followed by one key=value pair per line, and `file` may repeat.
  // Minor 5 and revision 2 become "1.05b": two digits and a letter.
  http.answers.push_back(Text("101\nname=N\nmajor=1\nminor=5\nrevision=2\nfile=https://f/a.bin\n"
                              "file=https://f/b.bin\nexec=b.bin\n"));
  // No to the question, then OK to the notice that the check can be switched off. Any download
  // dialog fails the test.
  answers = {sys::IDNO, sys::IDOK};
  Drive([](sys::Dialog& d) { FAIL() << "no download dialog " << d.model().template_id; });
  EXPECT_EQ(CheckForUpdate(nullptr), 0);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "確認");
  EXPECT_EQ(boxes[0].text, "N ver.1.05b が見つかりました。\nアップデートを行いますか？");
  EXPECT_EQ(boxes[1].caption, "お知らせ");
  EXPECT_EQ(boxes[1].text, "環境設定でアップデートのチェックを行わないようにすることが出来ます。");

  // Later in the same run: another answer, accepted.
  boxes.clear();
  // The entries of the declined answer are still held and this answer adds to them. That is why
  // the next question names N, the first name, together with 2.03, the latest version.
  http.answers.push_back(Text("101\nname=M\nmajor=2\nminor=3\nrevision=0\nfile=https://f/c.bin\n"));
  // Three files need six answers, as the worker asks for the size of each file before fetching
  // them in a second round.
  for (const char* body : {"aa", "bbb", "c", "aa", "bbb", "c"}) http.answers.push_back(Text(body));
  // Only the question has a prepared answer; the closing notice gets the default OK.
  answers = {sys::IDYES};
  std::string title;
  int result_seen = 0;
  Drive([&](sys::Dialog& d) {
    ASSERT_EQ(d.model().template_id, kDownloadDialog);
    title = d.caption();
    Idle(d);
    result_seen = static_cast<int>(d.result());
  });
  EXPECT_EQ(CheckForUpdate(nullptr), 0) << "the update is saved, not run";
  // 1 is the result of a finished download; an error or a cancel gives 3.
  EXPECT_EQ(result_seen, 1);
  ASSERT_EQ(boxes.size(), 2u);
  // Revision 0 has no letter and leaves a blank in its place, hence the two spaces after 2.03.
  EXPECT_EQ(boxes[0].text, "N ver.2.03  が見つかりました。\nアップデートを行いますか？");
  EXPECT_EQ(title, "N ver.2.03  をダウンロードしています...");
  EXPECT_EQ(boxes[1].caption, "お知らせ");
  EXPECT_EQ(boxes[1].text, "更新ファイルを次のフォルダに保存しました。\n" + folder().string());
  std::vector<std::string> fetched;
  for (const auto& r : http.requests) fetched.push_back(r.url);
  std::string question = UpdateRequestUrl();
  // The backend records addresses with their port, UpdateRequestUrl() returns them without it, so
  // the default HTTPS port is put in before comparing.
  question.replace(question.find(".example/"), 9, ".example:443/");
  EXPECT_EQ(fetched, (std::vector<std::string>{question, question, "https://f:443/a.bin", "https://f:443/b.bin",
                                               "https://f:443/c.bin", "https://f:443/a.bin", "https://f:443/b.bin",
                                               "https://f:443/c.bin"}));
  // After a successful download the entries are used up, so a later check starts from an empty
  // list.
  EXPECT_TRUE(UpdateEntries().empty());
  EXPECT_TRUE(std::filesystem::exists(folder() / "c.bin"));
}

// Milliseconds that stand still, except that the worker's readings after
// its first (when its file starts) are 100 ms later.
struct WorkerStepClock : sys::ClockSource {
  // Counts in milliseconds, so counter() can pass on the value of milliseconds() and follows the
  // same rule for each thread.
  bool frequency(std::int64_t* f) override {
    *f = 1000;
    return true;
  }
  bool counter(std::int64_t* c) override {
    *c = milliseconds();
    return true;
  }
  std::uint32_t milliseconds() override {
    if (std::this_thread::get_id() == test_thread) return 5000;
    // exchange() returns the old flag, so exactly one reading off the test thread gets 5000 and
    // later ones get 5100. The flag is atomic because the reading happens on another thread than
    // the one that made the clock.
    return started.exchange(true) ? 5100 : 5000;
  }
  // Taken during construction, so the clock has to be created on the thread that runs the test.
  const std::thread::id test_thread = std::this_thread::get_id();
  std::atomic<bool> started{false};
};

TEST_F(OnlineDialogsTest, TheDownloadDialogEndsOnlyByTheWorkerOrAConfirmedCancel) {
  HttpTestServer server(true);
  // The idle limit of 120 s is longer than the 60 s gap in the second answer, so a timeout cannot
  // end the transfer in place of the cancel.
  Trust(server, 120000);
  // The first answer serves the size query. The second sends one byte and holds back the other
  // nine for a minute, which keeps the download open while the dialog is tested.
  server.Answer({{0, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789"}});
  server.Answer({{0, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0"}, {60000, "123456789"}});
  // The first text is due 100 ms into the file.
  WorkerStepClock clock;
  sys::SetClockSource(&clock);
  struct Restore {
    // Takes the clock out on every way out of the test, including a failed ASSERT. Declared after
    // the clock, it is destroyed before it.
    ~Restore() { sys::SetClockSource(nullptr); }
  } restore;
  UpdateEntries() = {{kUpdateFile, server.url("/slow.bin")}};
  std::chrono::steady_clock::time_point cancelled;
  std::filesystem::create_directories(folder());
  // A file from an earlier download, to show that a confirmed cancel clears the whole folder and
  // not just the current file.
  std::ofstream(folder() / "old.bin") << "old";
  Drive([&](sys::Dialog& d) {
    // The first progress text.
    testsupport::wait_until(
        [&d] {
          // Looks before sending another idle message, so the loop stops at the first text and the
          // 0 of 10 bytes below is stable.
          if (!d.ItemText(kDownloadText).empty()) return true;
          d.Send(sys::WM_ENTERIDLE, 0, 0);
          return false;
        },
        std::chrono::seconds(2), std::chrono::milliseconds(5));
    EXPECT_EQ(d.ItemText(kDownloadText), "slow.bin をダウンロードしています(0byte/10byte)\n0.0% 完了しました。");
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(sys::DrawDialogOffscreen(d, &pixels, &w, &h));
    // More than four colours rules out an empty or single-coloured drawing before the picture
    // itself is compared.
    EXPECT_GT(std::set<std::uint32_t>(pixels.begin(), pixels.end()).size(), 4u);
    EXPECT_TRUE(testsupport::MatchesGolden("data/app/golden/update-download", pixels, static_cast<std::uint32_t>(w),
                                           static_cast<std::uint32_t>(h), {.tolerance = 24}));
    d.PressEnter();
    EXPECT_FALSE(d.ended()) << "Enter is no success";
    answers = {sys::IDNO};
    d.Click(sys::IDCANCEL);
    // An idle message after the declined cancel gives the dialog a chance to end wrongly before it
    // is checked.
    d.Send(sys::WM_ENTERIDLE, 0, 0);
    EXPECT_FALSE(d.ended()) << "a cancel answered No goes on";
    // Yes confirms the cancel, OK closes the notice that follows it.
    answers = {sys::IDYES, sys::IDOK};
    // Measured with the real steady clock, since the application's clock is replaced during this
    // test.
    cancelled = std::chrono::steady_clock::now();
    d.Click(sys::IDCANCEL);
    Idle(d);
  });
  EXPECT_EQ(RunDownloadDialog(nullptr, "title"), 3);
  // The rest of the body would come a minute later.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(30)) << "the transfer was aborted";
  // The question appears twice, first answered No and then Yes, followed by the notice.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[1].text, "アップデートを中断しますか？");
  EXPECT_EQ(boxes[2].text, "環境設定でアップデートのチェックを行わないようにすることが出来ます。");
  EXPECT_TRUE(std::filesystem::is_empty(folder())) << "a confirmed cancel empties the folder";
}

TEST_F(OnlineDialogsTest, ADownloadErrorIsShownAndEndsWithThree) {
  sys::RecordingHttp http;
  sys::SetHttpBackendForTest(&http);
  // The address is plain http, which is turned down before anything is sent: the backend has
  // recorded no request at the end.
  UpdateEntries() = {{kUpdateFile, "http://plain.example/setup.bin"}};
  Drive([](sys::Dialog& d) { Idle(d); });
  EXPECT_EQ(RunDownloadDialog(nullptr, "t"), 3);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "エラー");
  EXPECT_EQ(boxes[0].text,
            "http://plain.example/setup.bin のダウンロードでエラーが発生しました。\nアップデートを中断します。");
  EXPECT_TRUE(http.requests.empty());
  // No file at all: 3 without a hang or a box.
  boxes.clear();
  // The failed run has used up the entries, so this call has nothing to download.
  EXPECT_EQ(RunDownloadDialog(nullptr, "t"), 3);
  EXPECT_TRUE(boxes.empty());
}

// --- Upload ---------------------------------------------------------------------

class UploadTest : public OnlineDialogsTest {
 protected:
  // The certificate authority and the addresses must be set before a dialog opens, since the
  // upload dialog fetches its rules from the server right away. The picture's content is a plain
  // marker that is easy to find in the request.
  void SetUp() override {
    OnlineDialogsTest::SetUp();
    Trust(server);
    SetServerAddresses(server.url("/info/"), server.url("/update/"));
    ASSERT_TRUE(StoreAccount("name", "pw"));
    shot = root.write("documents/ss/shot 1.png", "PNGDATA").string();
  }
  HttpTestServer server{true};
  std::string shot;
};

// Walks through one upload in order: an empty title is refused, an overlong one cut, a declined
// confirmation keeps the dialog, and an accepted one sends the form.
TEST_F(UploadTest, TheTitleIsAskedForConfirmedAndSentAfterThePicture) {
  // Answers are given out in order: the rules when the dialog opens, then the reply to the upload.
  // The leading star marks the rules as valid.
  server.Answer(HttpTestServer::Ok("*Post nothing rude."));
  server.Answer(HttpTestServer::Ok("100 Thank you"));
  Drive([&](sys::Dialog& d) {
    ASSERT_EQ(d.model().template_id, kUploadDialog);
    EXPECT_EQ(d.ItemText(kUploadRules), "*Post nothing rude.");
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(sys::DrawDialogOffscreen(d, &pixels, &w, &h));
    EXPECT_TRUE(testsupport::MatchesGolden("data/app/golden/screenshot-upload", pixels, static_cast<std::uint32_t>(w),
                                           static_cast<std::uint32_t>(h), {.tolerance = 24}));
    // No answer is prepared yet, so the box asking for a title is closed with the default OK.
    d.Click(sys::IDOK);
    EXPECT_FALSE(d.ended()) << "an empty title stays";
    // 150 characters go in and 140 remain; the field shortens the text instead of refusing it.
    ASSERT_TRUE(d.Type(kUploadTitle, std::string(150, 't')));
    EXPECT_EQ(d.ItemText(kUploadTitle).size(), 140u) << "the title's limit";
    d.Type(kUploadTitle, "My title");
    d.Click(kUploadSpoiler);
    answers = {sys::IDNO};
    d.Click(sys::IDOK);
    EXPECT_FALSE(d.ended()) << "No keeps the dialog";
    EXPECT_TRUE(d.Item(kUploadTitle)->enabled);
    answers = {sys::IDYES};
    d.Click(sys::IDOK);
    EXPECT_TRUE(d.ended());
  });
  ShowUploadDialog(nullptr, shot);
  // One box for the missing title, two for the confirmation answered No and then Yes, and one with
  // the server's reply.
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text, "タイトルを入力してください。");
  EXPECT_EQ(boxes[0].caption, "お知らせ");
  EXPECT_EQ(boxes[1].text, "My title\r\nネタバレ属性：あり\r\nこの内容でアップロードしてもよろしいですか？");
  EXPECT_EQ(boxes[1].caption, "確認");
  EXPECT_EQ(boxes[3].caption, "お知らせ");
  EXPECT_EQ(boxes[3].text, "Thank you");
  // The server records requests on its own side, so the test waits until both the rules query and
  // the upload have arrived before reading the second.
  ASSERT_TRUE(server.WaitForRequests(2));
  const std::string post = server.requests()[1];
  EXPECT_EQ(post.rfind("POST /info/ss_upload.php?product=brevane_1&", 0), 0u) << post.substr(0, 80);
  // The positions of these parts prove the order of the form: picture, title, spoiler mark. The
  // file name is sent without its folder, and its space is kept.
  const std::size_t ss = post.find("name=\"ss\"; filename=\"shot 1.png\"\r\n");
  const std::size_t data = post.find("PNGDATA");
  const std::size_t comment = post.find("name=\"comment\"\r\n\r\nMy title\r\n");
  // The ticked spoiler box travels as the field "secret" with the value 1.
  const std::size_t secret = post.find("name=\"secret\"\r\n\r\n1\r\n");
  ASSERT_NE(ss, std::string::npos) << post;
  EXPECT_LT(ss, data);
  EXPECT_LT(data, comment);
  EXPECT_LT(comment, secret);
  // Searches the whole request, headers and form included, for the temporary folder's path.
  EXPECT_EQ(post.find(root.path().string()), std::string::npos) << "no local path leaves";
}

// Rules without the leading star are taken as an error message. Message boxes do not reach the
// callback given to Drive, so `shown` stays false unless the upload dialog itself opens.
TEST_F(UploadTest, RulesWithoutAStarCloseTheDialogAsAnError) {
  server.Answer(HttpTestServer::Ok("Uploads are closed."));
  bool shown = false;
  Drive([&](sys::Dialog&) { shown = true; });
  ShowUploadDialog(nullptr, shot);
  EXPECT_FALSE(shown) << "closed before it is shown";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "エラー");
  EXPECT_EQ(boxes[0].text, "Uploads are closed.");
}

// Code 100 is the only success among the cases. 150 and -3 show the server's own text as an error,
// while 42 and an answer without a number show the connection text. Line ends are cut off, and an
// empty answer becomes "Error".
TEST(UploadAnswers, CodesGiveTheirCaptionAndText) {
  const std::string connection = sys::Cp932ToUtf8(ConnectionFailedText());
  struct Case {
    const char* answer;
    const char* caption;
    std::string text;
  } cases[] = {
      {"100 Posted\r\n", "お知らせ", "Posted"},
      {"150 Too large\n", "エラー", "Too large"},
      {"42 whatever", "エラー", connection},
      {"x nothing", "エラー", connection},
      {"", "エラー", "Error"},
      {"-3 Odd", "エラー", "Odd"},
  };
  for (const Case& c : cases) {
    // The first argument says whether the request went through. When it is false, as in the check
    // after the loop, the parsed answer is ignored.
    const auto [caption, text] = UploadNotice(true, ParseUploadAnswer(c.answer));
    EXPECT_EQ(sys::Cp932ToUtf8(caption), c.caption) << c.answer;
    EXPECT_EQ(sys::Cp932ToUtf8(text), c.text) << c.answer;
  }
  EXPECT_EQ(UploadNotice(false, {}).second, ConnectionFailedText());
}

// --- Support mail ---------------------------------------------------------------

std::string Utf16(const std::u16string& text) {
  // Copies the code units as they lie in memory, two bytes each and without a terminator, which
  // gives the file contents in the machine's byte order.
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

TEST_F(OnlineDialogsTest, TheSupportMailCopiesTheReportAndOpensOneMailto) {
  // Only the log starts with a byte order mark. The support text has none, so no stray mark ends
  // up in the middle when the two are joined.
  const std::string log_bytes = Utf16(u"\xFEFFログ line\r\n"), support_bytes = Utf16(u"サポート情報");
  const std::filesystem::path log_file = root.write("documents/brevane_1.log", log_bytes);
  root.write("program/doc/support.txt", support_bytes);
  LogSetPath(log_file.wstring());
  const std::vector<std::uint8_t> bytes = SupportMailClipboardBytes();
  // The two files follow each other directly, closed by one UTF-16 zero, which is two bytes.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), log_bytes + support_bytes + std::string(2, '\0'));

  std::vector<std::string> clipboard;
  std::vector<std::vector<std::string>> opened;
  sys::SetClipboardHookForTest([&](const std::string& text) {
    clipboard.push_back(text);
    return true;
  });
  sys::SetOpenerSpawnForTest([&](const std::vector<std::string>& argv) {
    opened.push_back(argv);
    return 0;
  });
  // The safe start's button sends it and the dialog stays.
  int clicks = 0;
  Drive([&](sys::Dialog& d) {
    ASSERT_EQ(d.model().template_id, kSafeStartDialog);
    // The driver is called again because the dialog stays after the mail button. The second call
    // presses Start, and a count of 2 proves that the first click did not end the dialog.
    if (++clicks == 1) {
      d.Click(kSafeStartSupportMail);
    } else {
      d.Click(kSafeStartStart);
    }
  });
  ResetServices();
  EXPECT_EQ(ShowSafeStartDialog(), kSafeStartStart);
  EXPECT_EQ(clicks, 2);
  // The hook receives UTF-8, where the byte order mark is three bytes. Comparing just the
  // beginning leaves room for lines logged since the file was written.
  ASSERT_EQ(clipboard.size(), 1u);
  // The log as it is then (the safe start has logged since), then the file.
  EXPECT_EQ(clipboard[0].rfind("\xEF\xBB\xBFログ line\r\n", 0), 0u);
  // Six characters of three UTF-8 bytes each make 18. The terminating zero from the byte form is
  // not part of this text.
  EXPECT_EQ(clipboard[0].substr(clipboard[0].size() - 18), "サポート情報");
  ASSERT_EQ(opened.size(), 1u);
  // The address is the last argument; what comes before it belongs to the command that opens it.
  const std::string url = opened[0].back();
  EXPECT_EQ(url, SupportMailUrl());
  EXPECT_EQ(url.rfind("mailto:support@quillfen.example?subject=", 0), 0u) << url;
  // Subject and body contain Japanese text, which must arrive percent-encoded as UTF-8, leaving
  // nothing but ASCII in the address.
  for (unsigned char c : url) EXPECT_LT(c, 0x80) << url;
  EXPECT_NE(url.find(":%E3%82%B5%E3%83%9D%E3%83%BC%E3%83%88%E4%BE%9D%E9%A0%BC&body=%0D%0ACtrl%E3%82%AD"),
            std::string::npos)
      << url;
  EXPECT_EQ(url.substr(url.size() - 6), "%0D%0A");
}

// --- Redaction ------------------------------------------------------------------

TEST_F(OnlineDialogsTest, NoLoggedPathHoldsTheAccount) {
  const std::filesystem::path log_file = root.path() / "documents" / "brevane_1.log";
  std::filesystem::create_directories(log_file.parent_path());
  LogSetPath(log_file.wstring());
  ASSERT_TRUE(StoreAccount("player", "hunter2-secret"));
  const std::string secret = keyring.secrets[kOnlineProductId];
  // An empty string is found in any text, so the searches below would mean nothing without a
  // secret.
  ASSERT_FALSE(secret.empty());

  // A failed login, an upload error, a failed size query of a file URL
  // with a query.
  SetServerAddresses("https://127.0.0.1:1/info/", "https://127.0.0.1:1/update/");
  EXPECT_FALSE(FetchLogin().connected);
  HttpForm form;
  form.texts.push_back({"comment", "c"});
  std::string answer;
  EXPECT_EQ(PostScreenshot(form, &answer), 0);
  {
    sys::RecordingHttp http;
    sys::SetHttpBackendForTest(&http);
    sys::RecordingHttp::Answer refused;
    refused.fail_send = true;
    http.answers.push_back(refused);
    UpdateDownload d;
    d.Start({"https://files.example/u.zip?account=" + secret});
    // Waits for the worker before the backend is removed, as the worker uses `http` until it has
    // finished and the block's end destroys it.
    d.Join();
    sys::SetHttpBackendForTest(nullptr);
  }
  // These messages prove that the failures were logged at all; an empty log would pass the
  // searches below without showing anything.
  EXPECT_TRUE(log.contains("Connect failed("));
  EXPECT_TRUE(log.contains("WebGetText: the request failed"));
  EXPECT_TRUE(log.contains("PostScreenshot: the request failed"));
  std::string file_text;
  {
    std::ifstream in(log_file, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), {});
    // The log is UTF-16, so every second byte is taken. Characters outside ASCII come out wrong,
    // which does not matter because the strings searched for are plain ASCII.
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) file_text += raw[i];  // ASCII is enough here
  }
  const std::vector<std::uint8_t> clip = SupportMailClipboardBytes();
  std::string clip_text;
  for (std::size_t i = 0; i + 1 < clip.size(); i += 2) clip_text += static_cast<char>(clip[i]);
  std::string page_copy;  // what the system page's "コピー" puts on the clipboard
  ASSERT_TRUE(LoadLogText(&page_copy));
  // The four places are the captured log, the log file, the support mail's clipboard data and the
  // system page's copy. The first check in the loop makes sure each of them really holds the log
  // before its contents are judged.
  for (const std::string& text : {log.utf8(), file_text, clip_text, page_copy}) {
    EXPECT_NE(text.find("Connect failed("), std::string::npos);
    EXPECT_EQ(text.find("account="), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find(secret), std::string::npos);
  }
}

}  // namespace VARUNE_TEST_NS
