/*
 * Checks how the account, the web requests, the login, the update check and the update download
 * behave together, on fakes and loopback servers in place of the real services. The fixture swaps
 * in an in-memory keyring, a private cache folder and a log capture, then puts the process-wide
 * state back, since accounts, addresses, HTTP settings and update entries outlive a test. Request
 * tests queue answers on a local server, make the call, then read what arrived; an untouched
 * server shows that a request was refused before connecting. Download tests mostly script the HTTP
 * backend, size queries before bodies.
 */
#include "platform/online.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/log.h"
#include "platform/registry.h"
#include "platform/zf.h"
#include "sys/clock.h"
#include "sys/codepage.h"
#include "sys/http.h"
#include "sys/keyring.h"
#include "tests/platform/folders.h"
#include "tests/support/caps.h"
#include "tests/support/http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_keyring.h"

namespace VARUNE_TEST_NS {

using testsupport::HttpTestServer;

using testsupport::MemoryKeyring;

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Takes a UTF-8 literal and returns CP932, the encoding in which the login notices are compared.
std::string utf8(const char* text) { return sys::Utf8ToCp932(text); }


// tests/support/https_server.py with the certificate of tests/data/tls/,
// started for one test and ended by it (it also ends by itself).
class PythonHttps {
 public:
  // Returns once the child has printed its "PORT n" line, or has ended or stayed silent too long;
  // in the latter cases port() stays 0, which the caller has to check.
  PythonHttps(const std::string& body, const std::filesystem::path& log) {
    int out[2];
    if (::pipe(out) != 0) return;
    // The strings are built before the fork, so the child only makes plain system calls until
    // exec; after a fork in a threaded process, allocating could block on a lock that no thread is
    // left to release.
    const std::string script = testsupport::source_path("support/https_server.py").string();
    const std::string cert = testsupport::source_path("data/tls/server.pem").string();
    const std::string key = testsupport::source_path("data/tls/server.key").string();
    const std::string lifetime = std::to_string(testsupport::cap(60));
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execlp("python3", "python3", script.c_str(), "--cert", cert.c_str(), "--key", key.c_str(), "--body",
               body.c_str(), "--log", log.c_str(), "--seconds", lifetime.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its copy of the write end, so a child that dies early gives an end of
    // file here instead of a wait for the full timeout.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    // The line may arrive in pieces, so reads are appended until a newline is seen. The timeout
    // applies to each poll, not to the whole loop.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, testsupport::cap(30000)) > 0) {
      char c[64];
      const ssize_t n = ::read(out[0], c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // "PORT 8443" gives 8443: the number starts after the five characters of the prefix.
    if (line.rfind("PORT ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
  }
  ~PythonHttps() {
    // The guard matters because kill with -1, the value left by a failed pipe or fork, would
    // signal every process this user may signal. The wait reaps the child so that no zombie
    // remains.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Derived tests that replace SetUp must call this one first, or they run against the real keyring
// and with the network flag unset.
class OnlineTest : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    previous_store = sys::SetSecretStoreForTest(&keyring);
    ConnectNetwork = 1;
    UpdateEntries().clear();
  }
  // The account is cleared while the fake keyring is still installed; after the last line the same
  // call would act on the previous store.
  void TearDown() override {
    ClearAccount();
    UpdateEntries().clear();
    ConnectNetwork = 0;
    SetServerAddresses(kDefaultInfoServer, kDefaultUpdateServer);
    sys::SetHttpBackendForTest(nullptr);
    sys::ResetHttpSettingsForTest();
    sys::SetSecretStoreForTest(previous_store);
  }
  // Trusts the server's own CA (never switches verification off).
  void Trust(const HttpTestServer& server, std::uint32_t idle_ms = 5000) {
    sys::HttpSettings s;
    s.ca_file = server.ca_file().string();
    s.idle_timeout_ms = idle_ms;
    sys::SetHttpSettingsForTest(s);
  }
  // The raw text of the settings file, used to show that the account was not written there.
  std::string settings_file() const { return root.read("config/Quillfen/brevane_1/main.cfg"); }

  MemoryKeyring keyring;
  sys::SecretStore* previous_store = nullptr;
  // Sends downloads below the test's own root. The base class owns root and is constructed before
  // this member, so the path is ready here.
  testsupport::ScopedEnv cache{"VARUNE_CACHE_DIR", (root.path() / "cache").string()};
  testsupport::LogCapture log;
};

// --- The account --------------------------------------------------------------

TEST_F(OnlineTest, AnAccountWithReservedCharactersRoundTripsThroughTheKeyringOnly) {
  ASSERT_TRUE(StoreAccount("ta&ro=u", "p=ss&w%rd"));
  std::string user, password;
  ASSERT_TRUE(ReadAccountFields(&user, &password));
  EXPECT_EQ(user, "ta&ro=u");
  EXPECT_EQ(password, "p=ss&w%rd");
  // Reserved characters inside the fields are percent-escaped, so the separators stay unambiguous:
  // & becomes %26, = becomes %3D and % becomes %25.
  EXPECT_EQ(ExpandAccount(), "username=ta%26ro%3Du&password=p%3Dss%26w%25rd");
  ASSERT_EQ(keyring.secrets.count(kOnlineProductId), 1u);
  EXPECT_EQ(keyring.secrets[kOnlineProductId].find("p=ss"), std::string::npos) << "the keyring holds the blob";
  EXPECT_EQ(settings_file().find("UserAccount"), std::string::npos);

  // The next run finds it in the keyring.
  const std::vector<std::uint8_t> blob = UserAccount;
  // Emptying the in-memory blob stands for a restart; the keyring entry is then the only source
  // left to load from.
  UserAccount.clear();
  LoadStoredAccount();
  EXPECT_EQ(UserAccount, blob);

  ClearAccount();
  EXPECT_FALSE(AccountStored());
  EXPECT_TRUE(keyring.secrets.empty());
}

TEST_F(OnlineTest, WithoutAKeyringTheAccountIsKeptForThisRunAndSaidOnce) {
  keyring.available = false;
  ASSERT_TRUE(StoreAccount("a", "b"));
  // The second store is there to show that the notice isn't repeated.
  ASSERT_TRUE(StoreAccount("c", "d"));
  EXPECT_TRUE(AccountStored());
  const std::string text = log.utf8();
  const std::string line = "no keyring service; the account is kept for this run only";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  // Searches again from one character past the first hit; the assertion above guarantees that
  // there is a first hit.
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << "said once";
  EXPECT_EQ(settings_file().find("UserAccount"), std::string::npos);
}

TEST_F(OnlineTest, AnOldSettingsValueIsMovedToTheKeyringAndDeleted) {
  const char text[] = "username=old&password=pw";
  std::uint32_t size = 0;
  // sizeof counts the terminating NUL, so 25 bytes are packed for 24 characters of text.
  // ExpandAccount still has to give back the text without it.
  sys::LocalBlock blob = ByteToZip(text, 6, sizeof text, &size);
  ASSERT_TRUE(blob);
  ASSERT_EQ(WriteRegistryValue(HKEY_CURRENT_USER, "main", "UserAccount", sys::REG_BINARY, blob.data(), size), 1);
  // Loading does the move: afterwards the value is gone from the settings, the keyring has one
  // entry and the account expands as before.
  LoadStoredAccount();
  EXPECT_EQ(ExpandAccount(), "username=old&password=pw");
  EXPECT_EQ(RegistryValueExists("main", "UserAccount"), 0);
  EXPECT_EQ(keyring.secrets.count(kOnlineProductId), 1u);
  EXPECT_TRUE(log.contains("moved out of the settings file"));
}

TEST_F(OnlineTest, TheAccountQueryCarriesTheDeflateDataWithoutLineBreaks) {
  // rfind with position 0 tests for a prefix: it can only match at the start. The same idiom is
  // used for the request lines below.
  EXPECT_EQ(AccountQuery().rfind("product=brevane_1&type=std&major=", 0), 0u);
  EXPECT_EQ(AccountQuery().find("account="), std::string::npos);
  // Long fields make the encoded form longer than one 76-character line.
  const std::string user(79, 'u'), password = "p@ss/+word with spaces and more text to reach the limit.......";
  ASSERT_TRUE(StoreAccount(user.c_str(), password.c_str()));
  // Only the data after the zip header goes into the query, so the header is skipped before
  // encoding.
  const std::string raw = Base64Encode(UserAccount.data() + kZipHeaderSize, UserAccount.size() - kZipHeaderSize, true);
  ASSERT_NE(raw.find("\r\n"), std::string::npos) << "the encoder keeps its line breaks";
  std::string joined;
  for (char c : raw) {
    if (c != '\r' && c != '\n') joined += c;
  }
  const std::string query = AccountQuery();
  EXPECT_EQ(query.find_first_of("\r\n"), std::string::npos);
  // The 9 is the length of "&account=". Taking the rest of the string also fixes that the account
  // comes last, and the comparison expects the Base64 text without percent-escapes.
  EXPECT_EQ(query.substr(query.find("&account=") + 9), joined);
}

// --- Requests -------------------------------------------------------------------

TEST_F(OnlineTest, WithoutAnAccountNothingIsSentButTheUpdateCheckGoes) {
  HttpTestServer server;
  SetServerAddresses(server.url("/info/"), server.url("/update/"));
  std::string out;
  EXPECT_EQ(WebGetText("../login.html", nullptr, &out), 0);
  EXPECT_FALSE(FetchLogin().connected);
  HttpForm form;
  form.texts.push_back({"comment", "x"});
  EXPECT_EQ(PostScreenshot(form, &out), 0);
  // Counts connections rather than requests, so even an opened and unused socket would show.
  EXPECT_EQ(server.connections(), 0);
  server.Answer(HttpTestServer::Ok("100 none\n"));
  EXPECT_FALSE(CheckUpdate());
  EXPECT_EQ(server.requests().size(), 1u);
  // With the network flag off, a stored account changes nothing: the count stays at the one
  // connection made by the update check.
  ConnectNetwork = 0;
  ASSERT_TRUE(StoreAccount("a", "b"));
  EXPECT_EQ(WebGetText(nullptr, nullptr, &out), 0);
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(OnlineTest, AnAccountIsNeverSentToAnHttpAddress) {
  HttpTestServer server;
  // The server speaks plain HTTP, so each call that would carry the account has to fail before it
  // connects.
  SetServerAddresses(server.url("/info/"), server.url("/update/"));
  ASSERT_TRUE(StoreAccount("name", "secret-pw"));
  std::string out;
  EXPECT_EQ(WebGetText("../login.html", nullptr, &out), 0);
  EXPECT_FALSE(FetchLogin().connected);
  HttpForm form;
  form.texts.push_back({"comment", "x"});
  EXPECT_EQ(PostScreenshot(form, &out), 0);
  EXPECT_EQ(RequestGameServer("game.php", "a=1"), "");
  EXPECT_EQ(server.connections(), 0);
  // The scheme is compared without regard to case, in both directions: HTTP is refused and HTTPS
  // is allowed.
  EXPECT_FALSE(AccountUrlAllowed("HTTP://news.example/?product=x"));
  EXPECT_TRUE(AccountUrlAllowed("HTTPS://news.example/?product=x"));
  // The refusal depends on a stored account, not on the address alone; once it is cleared the same
  // kind of http address is accepted.
  ClearAccount();
  EXPECT_TRUE(AccountUrlAllowed("http://news.example/?product=x")) << "nothing secret in it";
  EXPECT_TRUE(log.contains("the account goes over https only; refused http://127.0.0.1"));
  // The refusal may name the host but must leave out the query, where the account would be.
  EXPECT_FALSE(log.contains("account=")) << log.utf8();
  EXPECT_FALSE(log.contains("product=")) << log.utf8();
}

TEST_F(OnlineTest, OverHttpsTheRequestCarriesTheQueryAndAPathQueryGetsAnAmpersand) {
  // The argument true makes the server speak TLS; Trust then hands its CA file to the HTTP
  // settings.
  HttpTestServer server(true);
  Trust(server);
  SetServerAddresses(server.url("/info/"), server.url("/update/"));
  ASSERT_TRUE(StoreAccount("name", "pw"));
  server.Answer(HttpTestServer::Ok("the text"));
  std::string out;
  // The path already has a ?, so the account query is joined with & and the extra text follows at
  // the end: game.php?id=3&product=...&account=...&extra=1. A relative path is taken below the
  // product's folder, here /info/brevane_1/.
  ASSERT_EQ(WebGetText("game.php?id=3", "extra=1", &out), 1);
  EXPECT_EQ(out, "the text");
  server.Answer(HttpTestServer::Ok("x"));
  // With a null path the request goes to the info address itself, without the product folder, and
  // the query starts with ?.
  ASSERT_EQ(WebGetText(nullptr, nullptr, &out), 1);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string line = requests[0].substr(0, requests[0].find("\r\n"));
  EXPECT_EQ(line.rfind("GET /info/brevane_1/game.php?id=3&product=brevane_1&type=std&", 0), 0u) << line;
  EXPECT_NE(line.find("&account="), std::string::npos);
  EXPECT_NE(line.find("&extra=1 HTTP/1.1"), std::string::npos) << line;
  EXPECT_EQ(requests[1].rfind("GET /info/?product=brevane_1", 0), 0u) << requests[1];
}

TEST_F(OnlineTest, ACertificateFromAnotherAuthorityFailsTheRequest) {
  HttpTestServer trusted(true), other(true);
  Trust(trusted);
  SetServerAddresses(other.url("/info/"), other.url("/update/"));
  ASSERT_TRUE(StoreAccount("name", "pw"));
  other.Answer(HttpTestServer::Ok("should not be read"));
  std::string out;
  EXPECT_EQ(WebGetText("x", nullptr, &out), 0);
  // No request was recorded, so the connection was dropped during the handshake, before the query
  // with the account was sent.
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(OnlineTest, APythonHttpsServerTrustedThroughTheTestCaGetsTheAccount) {
  // The Python server writes the request lines it receives to this file, which is read back at the
  // end.
  const std::filesystem::path requests = root.path() / "python-requests.txt";
  PythonHttps server("100 OK\nnickname=Py\n", requests);
  ASSERT_GT(server.port(), 0) << "python3 did not start the server";
  const std::string base = "https://127.0.0.1:" + std::to_string(server.port()) + "/info/";
  SetServerAddresses(base, base);
  ASSERT_TRUE(StoreAccount("name", "pw"));
  sys::HttpSettings s;
  s.ca_file = testsupport::source_path("data/tls/other-ca.pem").string();
  sys::SetHttpSettingsForTest(s);
  std::string out;
  EXPECT_EQ(WebGetText("../login.html", nullptr, &out), 0) << "a certificate from another authority";
  s.ca_file = testsupport::source_path("data/tls/ca.pem").string();
  sys::SetHttpSettingsForTest(s);
  const LoginOutcome o = FetchLogin();
  ASSERT_TRUE(o.connected);
  // FetchLogin only returns the outcome; the login flag and the parameters change when it is
  // applied.
  ApplyLoginOutcome(o);
  EXPECT_TRUE(IsLogin());
  EXPECT_STREQ(NextLoginParam("nickname"), "Py");
  const std::string seen = slurp(requests);
  // The path "../login.html" leaves the product folder, so /info/brevane_1/../login.html arrives
  // as /info/login.html.
  EXPECT_EQ(seen.rfind("GET /info/login.html?product=brevane_1&type=std&", 0), 0u) << seen;
  EXPECT_NE(seen.find("&account="), std::string::npos);
  // The log holds a single line, so the first call, made with the wrong CA, left no request
  // behind.
  EXPECT_EQ(seen.find("\n", seen.find("\n") + 1), std::string::npos) << "one request arrived";
}

// --- Login ----------------------------------------------------------------------

TEST(OnlineAnswers, LoginAnswersAreReadAsTheTokenizerReadsThem) {
  ServerAnswer a = ParseLoginAnswer("100 OK\na=1\nb=\n");
  EXPECT_TRUE(a.has_code);
  EXPECT_EQ(a.code, 100);
  EXPECT_EQ(a.message, "OK");
  EXPECT_EQ(a.params, (LoginParams{{"a", "1"}, {"b", ""}}));

  // The tokenizer ends a line at the CR, so the LF after it becomes the first character of the
  // next key.
  a = ParseLoginAnswer("100 Welcome back\r\nnickname=Taro\r\nrank=3\r\n");
  EXPECT_EQ(a.message, "Welcome back");
  EXPECT_EQ(a.params, (LoginParams{{"\nnickname", "Taro"}, {"\nrank", "3"}})) << "keys keep the LF before them";

  // An empty answer gets the message "Error" and no code, whereas a bare code, as in the next
  // case, gets an empty message.
  a = ParseLoginAnswer("");
  EXPECT_FALSE(a.has_code);
  EXPECT_EQ(a.message, "Error");
  EXPECT_TRUE(a.params.empty());

  a = ParseLoginAnswer("300");
  EXPECT_EQ(a.code, 300);
  EXPECT_EQ(a.message, "");

  std::string many = "100 OK\n";
  // 129 pairs are k0 to k128. The parser keeps the first 128, so the last one kept is k127 and
  // k128 is dropped.
  for (int i = 0; i < 129; ++i) many += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  a = ParseLoginAnswer(many);
  ASSERT_EQ(a.params.size(), 128u);
  EXPECT_EQ(a.params.back().first, "k127");
}

TEST_F(OnlineTest, TheLoginWorkerFetchesAndTheMainThreadApplies) {
  HttpTestServer server(true);
  Trust(server);
  SetServerAddresses(server.url("/info/"), server.url("/update/"));
  ASSERT_TRUE(StoreAccount("name", "pw"));
  server.Answer(HttpTestServer::Ok("100 OK\nnickname=Taro\nrank=\n"));
  ASSERT_TRUE(TheLoginTest().Start());
  EXPECT_FALSE(TheLoginTest().Start()) << "one at a time";
  // Wait also applies the outcome: the test never calls ApplyLoginOutcome, yet the flag and the
  // parameters are set afterwards on this thread.
  std::optional<LoginOutcome> o = TheLoginTest().Wait();
  ASSERT_TRUE(o);
  ASSERT_TRUE(o->connected);
  EXPECT_TRUE(LoggedIn());
  EXPECT_TRUE(IsLogin());
  EXPECT_STREQ(NextLoginParam("nickname"), "Taro");
  EXPECT_EQ(LoginOutcomeNotice(*o), std::make_pair(utf8("ログインに成功しました"), std::string("OK")));
  ASSERT_TRUE(server.WaitForRequests(1));
  EXPECT_EQ(server.requests()[0].rfind("GET /info/login.html?product=brevane_1", 0), 0u) << server.requests()[0];

  // Another code shows the server's message and keeps the flag as it was.
  server.Answer(HttpTestServer::Ok("301 Wrong password\n"));
  ASSERT_TRUE(TheLoginTest().Start());
  o = TheLoginTest().Wait();
  ASSERT_TRUE(o);
  EXPECT_EQ(LoginOutcomeNotice(*o), std::make_pair(utf8("エラー"), std::string("Wrong password")));
  EXPECT_TRUE(LoggedIn());
  // The parameters belong to the latest answer; this one had none, so the nickname of the first
  // login is gone although the login flag stays.
  EXPECT_EQ(NextLoginParam("nickname"), nullptr);
  // Editing the account clears it.
  StoreAccount("other", "pw");
  EXPECT_FALSE(LoggedIn());

  // No connection: the connection message.
  SetServerAddresses("https://127.0.0.1:1/", "https://127.0.0.1:1/");
  ASSERT_TRUE(TheLoginTest().Start());
  o = TheLoginTest().Wait();
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->connected);
  EXPECT_EQ(LoginOutcomeNotice(*o).second, ConnectionFailedText());
}

// --- Update check ---------------------------------------------------------------

TEST(OnlineAnswers, UpdateEntriesAndVersions) {
  // This test has no fixture, so it empties the process-wide list itself, here and at its end.
  UpdateEntries().clear();
  UpdateLatest latest;
  EXPECT_EQ(UpdateStatus("101\nname=N"), 101);
  EXPECT_EQ(UpdateStatus(""), 0);
  // Keys match without regard to case but only in full: NAME is taken, files isn't read as file. A
  // repeated file key keeps both values in order, and unknown keys are dropped.
  ReadUpdateEntries(
      "101\nNAME=N\nmajor=1\nminor=5\nrevision=2\nfiles=nope\nfile=https://h/a.zip\nfile=https://h/b.zip\n"
      "exec=setup.exe\nother=1\n\n",
      &latest);
  EXPECT_EQ(UpdateEntries(), (UpdateEntryList{{kUpdateName, "N"},
                                              {kUpdateMajor, "1"},
                                              {kUpdateMinor, "5"},
                                              {kUpdateRevision, "2"},
                                              {kUpdateFile, "https://h/a.zip"},
                                              {kUpdateFile, "https://h/b.zip"},
                                              {kUpdateExec, "setup.exe"}}));
  // The minor number is padded to two digits and the revision becomes a letter, so 1, 5, 2 reads
  // 1.05b.
  EXPECT_EQ(UpdateVersionText(latest[kUpdateName], UpdateVersionOf(latest)), "N ver.1.05b");
  // The major number wraps at 16 bits: 65537 - 65536 = 1. Revision 0 shows as a space where the
  // letter would be.
  latest[kUpdateMajor] = "65537";
  latest[kUpdateRevision] = "0";
  EXPECT_EQ(UpdateVersionText("N", UpdateVersionOf(latest)), "N ver.1.05 ");
  // A CR stays in the value.
  ReadUpdateEntries("101\r\nname=X\r\n", &latest);
  EXPECT_EQ(latest[kUpdateName], "X\r");
  UpdateEntries().clear();
}

TEST_F(OnlineTest, TheUpdateQuestionCarriesNoAccountAndQuietAnswersLogNothing) {
  HttpTestServer server;
  // The info address is a name that no request here should need; only the update address leads to
  // the server.
  SetServerAddresses("https://unused.example/", server.url("/update/"));
  ASSERT_TRUE(StoreAccount("name", "pw"));
  server.Answer(HttpTestServer::Ok("101\nname=N\n"));
  server.Answer(HttpTestServer::Ok("100\n"));
  server.Answer(HttpTestServer::Ok(""));
  // Drops whatever the setup logged, so the later comparison with an empty log covers just the
  // three checks.
  log.clear();
  HttpClient client;
  std::string answer;
  EXPECT_TRUE(CheckUpdateAvailable(client, &answer));
  EXPECT_EQ(answer, "101\nname=N\n");
  // The answers are used up in order: 101 means an update is available, while 100 and an empty
  // body both mean none, without an error.
  EXPECT_FALSE(CheckUpdateAvailable(client, &answer));
  EXPECT_FALSE(CheckUpdateAvailable(client, &answer));
  EXPECT_EQ(log.utf8(), "");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].rfind("GET /update/?product=brevane_1&type=std&major=", 0), 0u) << requests[0];
  EXPECT_EQ(requests[0].find("account="), std::string::npos);

  SetServerAddresses("https://unused.example/", "http://127.0.0.1:1/update/");
  EXPECT_FALSE(CheckUpdateAvailable(client, &answer));
  EXPECT_TRUE(log.contains("Connect failed(")) << log.utf8();
  EXPECT_FALSE(log.contains("product=")) << log.utf8();
}

// --- Download -------------------------------------------------------------------

class DownloadTest : public OnlineTest {
 protected:
  void SetUp() override {
    OnlineTest::SetUp();
    sys::SetHttpBackendForTest(&http);
  }
  // With the default length of -1 the reported size follows from the body; other values let a test
  // announce a size that differs from what is sent, or none at all.
  static sys::RecordingHttp::Answer File(std::string body, std::int64_t length = -1) {
    sys::RecordingHttp::Answer a;
    if (!body.empty()) a.chunks = {body};
    a.content_length = length;
    return a;
  }
  // Set the observer before calling this. Joining before Poll means that the state returned is the
  // final one, and error receives its text.
  int Run(UpdateDownload& d, std::vector<std::string> urls) {
    d.finish_delay_ms = 0;
    d.Start(std::move(urls));
    d.Join();
    return d.Poll(&error);
  }
  std::filesystem::path folder() const { return root.path() / "cache" / "brevane_1" / "update"; }
  // Directory order is unspecified, hence the sort. A folder that doesn't exist counts as empty.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder())) return names;
    for (const auto& e : std::filesystem::directory_iterator(folder())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  sys::RecordingHttp http;
  std::string error;
};

TEST_F(DownloadTest, TwoFilesAreSavedInOrderWithProgressOverTheTotal) {
  const std::string a(600 * 1024, 'a'), b(400 * 1024, 'b');
  // Both sizes are asked for before the first body, because the progress is measured against the
  // total of the files.
  for (const auto& body : {a, b}) http.answers.push_back(File(body));  // the sizes
  // The files, in reads of at most 64 KiB.
  for (const auto& body : {a, b}) {
    sys::RecordingHttp::Answer answer;
    // 600 KB is 614400 bytes, which makes nine full reads and a shorter tenth.
    for (std::size_t at = 0; at < body.size(); at += 65536) answer.chunks.push_back(body.substr(at, 65536));
    http.answers.push_back(answer);
  }
  std::vector<std::pair<std::string, int>> seen;
  std::mutex lock;
  UpdateDownload d;
  d.observer = [&](const std::string& text, int permille) {
    // The observer runs on the download thread. After Run has joined that thread, seen can be read
    // without the lock.
    std::lock_guard<std::mutex> guard(lock);
    seen.emplace_back(sys::Cp932ToUtf8(text), permille);
  };
  ASSERT_EQ(Run(d, {"https://h/up/a.bin", "https://h/up/b.bin?x=1"}), UpdateDownload::kComplete) << error;
  EXPECT_EQ(files(), (std::vector<std::string>{"a.bin", "b.bin"}));
  EXPECT_EQ(slurp(folder() / "a.bin"), a);
  EXPECT_EQ(slurp(folder() / "b.bin"), b);
  struct stat st {};
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  // Only the owner may enter the folder or change what is in it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The first file's last text, when it is complete.
  bool found = false;
  // 600 KB done out of 1000 KB in total is 600 permille, shown as 60.0%: the sizes in the text are
  // those of the file, the percentage is that of the whole run.
  for (const auto& [text, permille] : seen) {
    if (text == "a.bin をダウンロードしています(600KB/600KB)\n60.0% 完了しました。") {
      found = true;
      EXPECT_EQ(permille, 600);
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(seen.back().second, 1000);
  ASSERT_EQ(http.requests.size(), 4u);
  // Requests 0 and 1 are the size queries, so index 2 is the first body. The default port is
  // written out in the recorded URL.
  EXPECT_EQ(http.requests[2].url, "https://h:443/up/a.bin");
}

TEST_F(DownloadTest, LocalNamesStayInTheFolder) {
  // The name is the last path segment, cut before ? or #. A segment that is empty, a dot name or
  // contains a backslash is replaced by update<index>.tmp, so no URL can point outside the folder.
  EXPECT_EQ(DownloadLocalName("https://h/a/setup.exe", 0), "setup.exe");
  EXPECT_EQ(DownloadLocalName("https://h/a/setup.exe?v=2#x", 0), "setup.exe");
  EXPECT_EQ(DownloadLocalName("https://h/a/", 1), "update1.tmp");
  EXPECT_EQ(DownloadLocalName("https://h/a/..", 2), "update2.tmp");
  EXPECT_EQ(DownloadLocalName("https://h/a/.", 3), "update3.tmp");
  EXPECT_EQ(DownloadLocalName("https://h/a/x\\..\\y", 4), "update4.tmp");
}

TEST_F(DownloadTest, BadSizesBodiesAndAddressesEndWithTheDownloadError) {
  const std::string expected = "https://h/f.bin のダウンロードでエラーが発生しました。\nアップデートを中断します。";
  // In each case the first answer is for the size query and the second for the body. The first
  // size is 536870913 bytes, one over the limit, and is refused before a body is requested; the
  // next two bodies have 5 bytes for 10 announced and 10 for 5.
  struct Case {
    const char* what;
    std::vector<sys::RecordingHttp::Answer> answers;
    const char* url;
  } cases[] = {
      {"above 512 MiB", {File("", (512ll << 20) + 1)}, "https://h/f.bin"},
      {"short body", {File("", 10), File("12345", 10)}, "https://h/f.bin"},
      {"long body", {File("", 5), File("1234567890", 5)}, "https://h/f.bin"},
      {"not https", {}, "http://h/f.bin"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces answers the previous case may have left over, which would otherwise be served to
    // this one.
    http.answers.assign(c.answers.begin(), c.answers.end());
    http.requests.clear();
    UpdateDownload d;
    EXPECT_EQ(Run(d, {c.url}), UpdateDownload::kFailed);
    const std::string shown = sys::Cp932ToUtf8(error);
    if (std::string(c.url).rfind("http:", 0) == 0) {
      EXPECT_EQ(shown, "http://h/f.bin のダウンロードでエラーが発生しました。\nアップデートを中断します。");
      // The scheme is checked before the size query, so nothing was requested.
      EXPECT_TRUE(http.requests.empty());
    } else {
      EXPECT_EQ(shown, expected);
    }
    EXPECT_EQ(files(), std::vector<std::string>{}) << "nothing half-written is kept";
  }
}

TEST_F(DownloadTest, AFailedSizeQueryOrNoFilesEndsWithoutAHang) {
  sys::RecordingHttp::Answer refused;
  // The request itself fails, so no size ever arrives; the log line must still leave out the query
  // with the token.
  refused.fail_send = true;
  http.answers.push_back(refused);
  UpdateDownload d;
  EXPECT_EQ(Run(d, {"https://h/f.bin?token=abc"}), UpdateDownload::kFailed);
  EXPECT_TRUE(log.contains("Connect failed("));
  EXPECT_FALSE(log.contains("token=abc"));
  http.answers.push_back(File("", -2));  // no Content-Length
  // The same object is started again after each finished run, so Start has to reset what the last
  // one left.
  EXPECT_EQ(Run(d, {"https://h/f.bin"}), UpdateDownload::kFailed);
  EXPECT_EQ(Run(d, {}), UpdateDownload::kFailed);
  // With an empty list there is no URL to name, so the run fails without a text.
  EXPECT_TRUE(error.empty());
}

TEST_F(DownloadTest, EmptyFilesCompleteWithAPercentageOfZero) {
  // Two empty size answers and two empty bodies make a total of 0 bytes. The percentage must not
  // divide by it and stays 0, even though the run completes.
  http.answers = {File(""), File(""), File(""), File("")};
  int last = -1;
  UpdateDownload d;
  d.observer = [&](const std::string&, int permille) { last = permille; };
  EXPECT_EQ(Run(d, {"https://h/a", "https://h/b"}), UpdateDownload::kComplete);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(files(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(DownloadTest, ACancelStopsWithinAReadAndEmptiesTheFolder) {
  const std::string body(256 * 1024, 'z');
  http.answers = {File(body), File(body), File(body)};
  http.answers.push_back(File(""));
  // The 256 KB body comes in pieces of 64, 64 and 128 KB.
  http.answers.back().chunks = {body.substr(0, 65536), body.substr(65536, 65536), body.substr(131072)};
  UpdateDownload d;
  d.observer = [&](const std::string& text, int) {
    // Cancels from the download thread itself, at the first text that reports 64 KB of a file.
    if (text.find("(64KB/") != std::string::npos) d.Cancel();
  };
  EXPECT_EQ(Run(d, {"https://h/one", "https://h/two"}), UpdateDownload::kFailed);
  // A cancel ends as kFailed like an error does; the empty text is what tells the two apart.
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(files(), std::vector<std::string>{});
}

// Milliseconds that move only by the test's steps and by Sleep.
struct SteppedClock : sys::ClockSource {
  // 1000 ticks a second makes the counter and milliseconds() count in the same unit, so both can
  // come from ms.
  bool frequency(std::int64_t* f) override {
    *f = 1000;
    return true;
  }
  bool counter(std::int64_t* c) override {
    *c = ms.load();
    return true;
  }
  std::uint32_t milliseconds() override { return ms.load(); }
  std::atomic<std::uint32_t> ms{5000};
};

TEST_F(DownloadTest, AFilesFirstTextWaitsItsHundredMillisecondsLikeTheOthers) {
  SteppedClock clock;
  sys::SetClockSource(&clock);
  // Sleeping advances the clock instead of waiting, so the download's delays take no real time but
  // still count in its timing.
  sys::SetSleepHookForTest([&](std::uint32_t ms) { clock.ms += ms; });
  // Declared after the clock, so it is destroyed first: hook and source are removed before the
  // object they use, also when an assertion leaves the test early.
  struct Restore {
    ~Restore() {
      sys::SetSleepHookForTest(nullptr);
      sys::SetClockSource(nullptr);
    }
  } restore;
  http.answers = {File("aabbcc"), File("ddeeff")};
  for (const char* parts : {"aabbcc", "ddeeff"}) {
    const std::string body = parts;
    sys::RecordingHttp::Answer answer;
    // Each body arrives as three reads of 2 bytes, out of 12 bytes in total.
    for (std::size_t at = 0; at < body.size(); at += 2) answer.chunks.push_back(body.substr(at, 2));
    http.answers.push_back(answer);
  }
  // Every step is 60 ms after the one before; each file starts 100 ms
  // (its wait for the first data) after the other's last text.
  std::vector<std::pair<std::string, bool>> seen;
  UpdateDownload d;
  d.observer = [&](const std::string& text, int) {
    // The flag records whether the text was also published in progress(). The observer sees each
    // text, but progress() only takes one when 100 ms have passed since the last.
    seen.emplace_back(sys::Cp932ToUtf8(text), d.progress().text == text);
    clock.ms += 60;
  };
  ASSERT_EQ(Run(d, {"https://h/a.bin", "https://h/b.bin"}), UpdateDownload::kComplete) << error;
  const auto text = [](const char* file, int done, const char* percent) {
    return std::string(file) + " をダウンロードしています(" + std::to_string(done) + "byte/6byte)\n" + percent +
           "% 完了しました。";
  };
  // The percentages are cut, not rounded: 2 of 12 bytes is 16.66 and shows as 16.6. Even 100.0
  // isn't published at first, because it comes only 60 ms after the text before it.
  const std::vector<std::pair<std::string, bool>> expected = {
      {text("a.bin", 0, "0.0"), false},    // 0 ms into the file
      {text("a.bin", 2, "16.6"), false},   // 60 ms
      {text("a.bin", 4, "33.3"), true},    // 120 ms
      {text("a.bin", 6, "50.0"), false},   // 60 ms after the last text
      {text("a.bin", 6, "50.0"), true},    // complete
      {text("b.bin", 0, "50.0"), false},   // 160 ms after a.bin's last text, 0 into b.bin
      {text("b.bin", 2, "66.6"), false},
      {text("b.bin", 4, "83.3"), true},
      {text("b.bin", 6, "100.0"), false},
      {text("b.bin", 6, "100.0"), true},
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(OnlineTest, ACancelAbortsARunningTransfer) {
  HttpTestServer server(true);
  // The idle timeout of 120 s is longer than the server's 60 s pause, so neither a timeout nor the
  // late data can end the transfer within the 30 s allowed below.
  Trust(server, 120000);
  // The size, then a body whose rest would arrive a minute later.
  server.Answer({{0, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789"}});
  server.Answer({{0, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0"}, {60000, "123456789"}});
  UpdateDownload d;
  d.finish_delay_ms = 0;
  std::atomic<bool> reading{false};
  d.observer = [&](const std::string&, int) { reading = true; };
  d.Start({server.url("/slow.bin")});
  EXPECT_TRUE(testsupport::wait_until([&] { return reading.load(); }, std::chrono::seconds(10),
                                      std::chrono::milliseconds(5)));
  // The observer reports before the transfer stalls; the short pause gives the worker time to
  // block in its read, which is the state the cancel has to break.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto cancelled = std::chrono::steady_clock::now();
  d.Cancel();
  d.Join();
  EXPECT_EQ(d.Poll(), UpdateDownload::kFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(30));
}

TEST_F(OnlineTest, AnUpdateIsFetchedOverHttps) {
  HttpTestServer server(true);
  Trust(server);
  // One answer is for the size query, the other for the body.
  server.Answer(HttpTestServer::Ok("abc"));
  server.Answer(HttpTestServer::Ok("abc"));
  UpdateDownload d;
  d.finish_delay_ms = 0;
  d.Start({server.url("/files/setup.bin")});
  d.Join();
  std::string error;
  ASSERT_EQ(d.Poll(&error), UpdateDownload::kComplete) << error;
  EXPECT_EQ(slurp(root.path() / "cache" / "brevane_1" / "update" / "setup.bin"), "abc");
}

}  // namespace VARUNE_TEST_NS
