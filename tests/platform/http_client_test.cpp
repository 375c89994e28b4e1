#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "platform/random.h"
#include "tests/support/http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

using testsupport::HttpTestServer;

// The body of a raw request (after the blank line).
std::string body_of(const std::string& request) {
  const std::size_t at = request.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : request.substr(at + 4);
}

std::string head_of(const std::string& request) { return request.substr(0, request.find("\r\n\r\n") + 2); }

sys::RecordingHttp::Answer answer(std::vector<std::string> chunks, bool fail_after_chunks = false) {
  sys::RecordingHttp::Answer a;
  a.chunks = std::move(chunks);
  a.fail_after_chunks = fail_after_chunks;
  return a;
}

// Reads a whole response with the read loop.
std::string read_all(HttpClient& client, std::uint32_t size = 4096) {
  std::string buffer(size, '\0');
  std::uint32_t n = 0;
  if (!client.ReadResponse(buffer.data(), size, &n, false)) return "(failed)";
  buffer.resize(n);
  return buffer;
}

// Each case scans the log for what must never be in it.
class HttpClientTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& secret : secrets) EXPECT_FALSE(log.contains(secret)) << secret << " in " << log.utf8();
    sys::ResetHttpSettingsForTest();
    SetRandomValueSourceForTest(nullptr);
  }
  testsupport::LogCapture log;
  std::vector<std::string> secrets;
};

TEST_F(HttpClientTest, ATextFormIsPostedUrlEncoded) {
  HttpTestServer server;
  server.Answer(HttpTestServer::Ok("thanks"));
  HttpForm form;
  form.texts = {{"a", "1"}, {"b", "x y"}};
  HttpClient client;
  ASSERT_EQ(client.PostForm(server.url("/post.php?token=abc").c_str(), form), 1);
  EXPECT_EQ(read_all(client), "thanks");
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests()[0];
  EXPECT_EQ(body_of(request), "a=1&b=x%20y");
  const std::string head = head_of(request);
  EXPECT_EQ(head.rfind("POST /post.php?token=abc HTTP/1.1\r\n", 0), 0u) << head;
  for (const char* line : {"\r\nAccept:*/*\r\n", "\r\nAccept-Language: ja-JP\r\n", "\r\nConnection: Keep-Alive\r\n",
                           "\r\nCache-Control: no-cache\r\n",
                           "\r\nContent-Type: application/x-www-form-urlencoded\r\n", "\r\nContent-Length: 11\r\n"})
    EXPECT_NE(head.find(line), std::string::npos) << line << " in " << head;
  secrets = {"token=abc", "x%20y", "a=1"};
}

TEST_F(HttpClientTest, AFormThatDoesNotFitTheBodyBufferSendsNothing) {
  sys::RecordingHttp fake;
  sys::SetHttpBackendForTest(&fake);
  // "a=" and a value: 2,083 characters fit the 2,084-byte buffer with its
  // terminator, one more does not.
  const std::string fits(2081, 'v'), too_long(2082, 'w');
  HttpForm form;
  form.texts = {{"a", fits.c_str()}};
  HttpClient client;
  EXPECT_EQ(client.PostForm("http://127.0.0.1:9/p", form), 1);
  ASSERT_EQ(fake.requests.size(), 1u);
  EXPECT_EQ(fake.requests[0].body.size(), 2083u);
  form.texts = {{"a", "1"}, {"b", too_long.c_str()}};
  HttpClient second;
  EXPECT_EQ(second.PostForm("http://127.0.0.1:9/p", form), 0);
  EXPECT_EQ(fake.requests.size(), 1u) << "nothing sent";
  EXPECT_EQ(second.ReadResponse(nullptr, 0, nullptr, false), 0) << "no request is left open";
  sys::SetHttpBackendForTest(nullptr);
  secrets = {too_long};
}

TEST_F(HttpClientTest, AMultipartPostByteForByte) {
  testsupport::TempDir dir;
  const std::string path = dir.write("shot.png", std::string("PNG\0data", 8)).string();
  SetRandomValueSourceForTest([](RandomSeed4& out) { out = {{0x1234ABCDu, 0xFFFF0001u, 0x00000BEEu, 9}}; });
  const std::string boundary = "---------------------------abcd00010bee";
  const char block[] = {'\x01', '\x00', '\xFF'};
  HttpForm form;
  form.files = {{"ss", path.c_str(), 0}, {"raw", block, 3}};
  form.texts = {{"comment", "a title"}, {"secret", "0"}};

  HttpTestServer server;
  server.Answer(HttpTestServer::Ok("100 ok"));
  HttpClient client;
  ASSERT_EQ(client.PostForm(server.url("/ss_upload.php?username=u&password=p").c_str(), form), 1);
  EXPECT_EQ(read_all(client), "100 ok");
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests()[0];

  const std::string want = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"ss\"; filename=\"" + path +
                           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + std::string("PNG\0data", 8) +
                           "\r\n" + "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"raw\"; filename=\"blob\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           std::string(block, 3) + "\r\n" + "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"comment\"\r\n\r\na title\r\n" + "--" +
                           boundary + "\r\nContent-Disposition: form-data; name=\"secret\"\r\n\r\n0\r\n" + "--" +
                           boundary + "--\r\n";
  EXPECT_EQ(body_of(request), want);
  const std::string head = head_of(request);
  EXPECT_NE(head.find("\r\nContent-Type: multipart/form-data; boundary=" + boundary + "\r\n"), std::string::npos)
      << head;
  EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(want.size()) + "\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.rfind("POST /ss_upload.php?username=u&password=p HTTP/1.1\r\n", 0), 0u) << head;

  // With the real random source: 27 dashes and three 4-digit words.
  SetRandomValueSourceForTest(nullptr);
  server.Answer(HttpTestServer::Ok(""));
  HttpClient again;
  ASSERT_EQ(again.PostForm(server.url("/p").c_str(), form), 1);
  ASSERT_TRUE(server.WaitForRequests(2));
  std::smatch match;
  const std::string second = head_of(server.requests()[1]);
  EXPECT_TRUE(std::regex_search(second, match, std::regex("boundary=(-{27}[0-9a-f]{12})\r\n"))) << second;
  secrets = {"password=p", "a title"};
}

TEST_F(HttpClientTest, BadFilesAndNamesFailBeforeAnyConnection) {
  testsupport::TempDir dir;
  const std::string path = dir.write("ok.bin", "data").string();
  const std::string missing = (dir.path() / "missing.bin").string();
  const std::string quoted_file = dir.write("a\"b.bin", "data").string();
  struct case_t {
    const char* what;
    HttpForm form;
  };
  const case_t cases[] = {
      {"a file that does not exist", {{{"ss", missing.c_str(), 0}}, {}}},
      {"a quote in a field name", {{{"s\"s", path.c_str(), 0}}, {}}},
      {"a line break in a field name", {{{"s\r\nX-Injected: 1", path.c_str(), 0}}, {}}},
      {"a quote in a file name", {{{"ss", quoted_file.c_str(), 0}}, {}}},
      {"a line feed in a text name", {{{"ss", "abc", 3}}, {{"c\nd", "v"}}}},
  };
  HttpTestServer server;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    HttpClient client;
    EXPECT_EQ(client.PostForm(server.url("/p?q=1").c_str(), c.form), 0);
  }
  EXPECT_EQ(server.connections(), 0);
  secrets = {"q=1"};
}

TEST_F(HttpClientTest, ReadResponseEndsAfterATenthOfASecondOfSilence) {
  HttpTestServer server;
  server.Answer(HttpTestServer::Ok("hello"));
  HttpClient client;
  ASSERT_EQ(client.OpenUrl(server.url("/news").c_str()), 1);
  char buffer[64];
  std::uint32_t n = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.ReadResponse(buffer, sizeof buffer, &n, false), 1);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(std::string(buffer, n), "hello");
  EXPECT_GE(seconds, 0.09);
  EXPECT_LE(seconds, 0.3);
}

TEST_F(HttpClientTest, ReadResponseReportsAnAnswerLongerThanTheBuffer) {
  struct case_t {
    std::size_t body, buffer;
    int result;
  };
  for (const case_t c : {case_t{100, 50, 0}, case_t{50, 50, 1}, case_t{49, 50, 1}}) {
    SCOPED_TRACE(c.body);
    HttpTestServer server;
    server.Answer(HttpTestServer::Ok(std::string(c.body, 'z')));
    HttpClient client;
    ASSERT_EQ(client.OpenUrl(server.url("/").c_str()), 1);
    std::string buffer(c.buffer, '\0');
    std::uint32_t n = 0;
    EXPECT_EQ(client.ReadResponse(buffer.data(), static_cast<std::uint32_t>(c.buffer), &n, false), c.result);
  }
}

TEST_F(HttpClientTest, ReadResponseWaitsThroughDelaysAndPartialBodies) {
  HttpTestServer server;
  const std::string body(20000, 'q');
  server.Answer({{0, "HTTP/1.1 200 OK\r\nContent-Length: 20005\r\n\r\n" + body.substr(0, 7000)},
                 {150, body.substr(7000)},
                 {150, "-end-"}});
  HttpClient client;
  ASSERT_EQ(client.OpenUrl(server.url("/long").c_str()), 1);
  EXPECT_EQ(read_all(client, 30000), body + "-end-");
}

TEST_F(HttpClientTest, ReadResponseWithTheFakeSingleNoRequestAndNoBuffer) {
  sys::RecordingHttp fake;
  sys::SetHttpBackendForTest(&fake);
  HttpClient client;
  char buffer[16];
  std::uint32_t n = 99;
  EXPECT_EQ(client.ReadResponse(buffer, sizeof buffer, &n, false), 0) << "no request";

  fake.answers.push_back(answer({"abc", "def"}));
  ASSERT_EQ(client.OpenUrl("http://127.0.0.1:9/a"), 1);
  EXPECT_EQ(client.ReadResponse(nullptr, 0, &n, false), 1);
  EXPECT_EQ(n, 3u) << "the bytes available";
  fake.reads = 0;
  EXPECT_EQ(client.ReadResponse(buffer, sizeof buffer, &n, true), 1);
  EXPECT_EQ(fake.reads, 1);
  EXPECT_EQ(std::string(buffer, n), "abc");
  EXPECT_EQ(client.ReadResponse(buffer, sizeof buffer, &n, false), 1);
  EXPECT_EQ(std::string(buffer, n), "def");

  fake.answers.push_back(answer({"abc"}, true));
  ASSERT_EQ(client.OpenUrl("http://127.0.0.1:9/b"), 1);
  EXPECT_EQ(client.ReadResponse(buffer, sizeof buffer, &n, false), 0) << "a failed read";
  sys::SetHttpBackendForTest(nullptr);
}

TEST_F(HttpClientTest, StatusNotificationsReachTheirClient) {
  HttpTestServer server;
  server.Answer(HttpTestServer::Ok("x"));
  HttpClient quiet, client;
  std::vector<std::uint32_t> seen, other;
  quiet.SetStatusCallback([&](const void*, std::uintptr_t, std::uint32_t s, const void*, std::uint32_t) {
    other.push_back(s);
  });
  const void* root = client.RootHandle();
  ASSERT_NE(root, nullptr);
  client.SetStatusCallback([&](const void* handle, std::uintptr_t context, std::uint32_t s, const void*, std::uint32_t) {
    EXPECT_EQ(handle, root);
    EXPECT_EQ(context, 0u);
    seen.push_back(s);
  });
  ASSERT_EQ(client.OpenUrl(server.url("/").c_str()), 1);
  EXPECT_EQ(read_all(client), "x");
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{INTERNET_STATUS_RESOLVING_NAME, INTERNET_STATUS_CONNECTING_TO_SERVER,
                                              INTERNET_STATUS_SENDING_REQUEST, INTERNET_STATUS_RECEIVING_RESPONSE,
                                              INTERNET_STATUS_REQUEST_COMPLETE}));
  EXPECT_TRUE(other.empty());
  // A closed client is off the list.
  client.Close();
  seen.clear();
  HttpStatusCallback(root, 0, INTERNET_STATUS_RESOLVING_NAME, nullptr, 0);
  EXPECT_TRUE(seen.empty());
}

TEST_F(HttpClientTest, CrackUrlSplitsAndCloseClearsTheCredentials) {
  HttpClient client;
  ASSERT_EQ(client.CrackUrl("https://alice:s3cret@example.org:8443/a/b.php?x=1#top"), 1);
  EXPECT_EQ(client.SchemeNumber(), INTERNET_SCHEME_HTTPS);
  EXPECT_EQ(client.Port(), 8443);
  EXPECT_STREQ(client.Scheme(), "https");
  EXPECT_STREQ(client.Host(), "example.org");
  EXPECT_STREQ(client.User(), "alice");
  EXPECT_STREQ(client.Password(), "s3cret");
  EXPECT_STREQ(client.Path(), "/a/b.php");
  EXPECT_STREQ(client.Extra(), "?x=1#top");
  ASSERT_EQ(client.CrackUrl("http://example.org"), 1);
  EXPECT_EQ(client.Port(), 80);
  EXPECT_EQ(client.SchemeNumber(), INTERNET_SCHEME_HTTP);
  EXPECT_EQ(client.CrackUrl("no scheme"), 0);
  EXPECT_EQ(client.CrackUrl(("http://" + std::string(300, 'h') + "/").c_str()), 0) << "the host buffer is 256";
  EXPECT_EQ(client.CrackUrl("http://h:99999/"), 0);

  ASSERT_EQ(client.CrackUrl("https://alice:s3cret@example.org/"), 1);
  client.Close();
  const char* user = client.User();
  const char* password = client.Password();
  for (std::size_t i = 0; i < HttpClient::kUserSize; ++i) EXPECT_EQ(user[i], '\0');
  for (std::size_t i = 0; i < HttpClient::kPasswordSize; ++i) EXPECT_EQ(password[i], '\0');
  EXPECT_EQ(client.RootHandle(), nullptr);
  EXPECT_EQ(client.OpenUrl("https://example.org/"), 0) << "a closed client answers 0";
}

TEST_F(HttpClientTest, CredentialsNeverTravelOverPlainHttp) {
  HttpTestServer server;
  const std::string authority = "alice:s3cret@127.0.0.1:" + std::to_string(server.port());
  HttpClient client;
  log.clear();
  EXPECT_EQ(client.OpenUrl(("http://" + authority + "/get?token=abc").c_str()), 0);
  EXPECT_EQ(std::count(log.text().begin(), log.text().end(), L'\n'), 1) << log.utf8();
  HttpForm form;
  form.texts = {{"a", "1"}};
  EXPECT_EQ(client.PostForm(("http://" + authority + "/post?token=abc").c_str(), form), 0);
  EXPECT_EQ(server.connections(), 0);
  secrets = {"alice", "s3cret", "token=abc"};
}

TEST_F(HttpClientTest, OverHttpsCertificatesAreVerifiedAndCredentialsGo) {
  HttpTestServer server(true);
  const std::string url = "https://alice:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/get?token=abc";
  HttpClient client;
  // Not trusted by the system's store: refused.
  EXPECT_EQ(client.OpenUrl(url.c_str()), 0);
  EXPECT_TRUE(server.requests().empty());
  // Trusted through the test-only CA setting.
  sys::HttpSettings settings;
  settings.ca_file = server.ca_file().string();
  sys::SetHttpSettingsForTest(settings);
  server.Answer(HttpTestServer::Ok("secure"));
  ASSERT_EQ(client.OpenUrl(url.c_str()), 1);
  EXPECT_EQ(read_all(client), "secure");
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string head = head_of(server.requests()[0]);
  EXPECT_EQ(head.rfind("GET /get?token=abc HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nAuthorization: Basic YWxpY2U6czNjcmV0\r\n"), std::string::npos) << head;
  secrets = {"alice", "s3cret", "token=abc", "YWxpY2U6czNjcmV0"};
}

TEST(HttpEncoders, Table) {
  struct case_t {
    const char* what;
    std::string got, want;
  };
  std::string bytes57(57, '\0');
  for (int i = 0; i < 57; ++i) bytes57[static_cast<std::size_t>(i)] = static_cast<char>(i * 7);
  const std::string b57 = Base64Encode(bytes57.data(), bytes57.size(), false);
  const unsigned char fb = 0xFB, ff = 0xFF;
  char out[16];
  std::string long_text(2000, 'a');
  char capped[kUrlUnescapeMax + 16];
  const case_t cases[] = {
      {"base64 abc", Base64Encode("abc", 3, false), "YWJj"},
      {"base64 one byte", Base64Encode("a", 1, false), "YQ=="},
      {"base64 two bytes", Base64Encode("ab", 2, false), "YWI="},
      {"base64 nothing", Base64Encode("", 0, false), ""},
      {"base64 57 bytes: 76 characters and a line end", b57.substr(76), "\r\n"},
      {"base64 57 bytes: no padding", std::to_string(b57.find('=')), std::to_string(std::string::npos)},
      {"base64 url-safe plus", Base64Encode(&fb, 1, true), "%2bw=="},
      {"base64 url-safe slash", Base64Encode(&ff, 1, true), "%2fw=="},
      {"base64 plain plus", Base64Encode(&fb, 1, false), "+w=="},
      {"escape CP932 kaku", UrlEscape("\x8A\x6D"), "%8A%6D"},
      {"escape reserved", UrlEscape(";/?:@&=+,$#%<>\""), "%3B%2F%3F%3A%40%26%3D%2B%2C%24%23%25%3C%3E%22"},
      {"escape blank and controls", UrlEscape(std::string(" \t\x01", 3)), "%20%09%01"},
      {"escape copies 0x21-0x7F", UrlEscape("!'()*-._~AZaz09\x7F"), "!'()*-._~AZaz09\x7F"},
      {"escape single-byte kana", UrlEscape("\xB1"), "%B1"},
      {"escape a lead byte at the end", UrlEscape("a\x8A"), "a%8A"},
      {"escape into a cut buffer", UrlEscape("a b", out, 4), "a%2"},
      {"unescape hex", UrlUnescape("%41%62%3d"), "Ab="},
      {"unescape plus stays", UrlUnescape("a+b"), "a+b"},
      {"unescape trailing percent", UrlUnescape("ab%"), "ab%"},
      {"unescape percent and one character", UrlUnescape("ab%4"), "ab%4"},
      {"unescape non-hex", UrlUnescape("%zz%4g"), "%zz%4g"},
      {"unescape round trip", UrlUnescape(UrlEscape("\x8A\x6D a&b=%")), "\x8A\x6D a&b=%"},
      {"unescape capped at 1,024 with the terminator", std::to_string(std::strlen(UrlUnescape(long_text.c_str(), capped))),
       "1023"},
  };
  for (const case_t& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  // Line ends come whenever the output reaches a multiple of 76, line ends
  // and escapes counted: later lines hold 74 characters.
  const std::string many(300, '\xFB');
  const std::string text = Base64Encode(many.data(), many.size(), false);
  EXPECT_EQ(text.find("\r\n"), 76u);
  EXPECT_EQ(text.find("\r\n", 78), 152u);
  // Escapes are never split by a line end.
  std::string safe = Base64Encode(many.data(), many.size(), true), plain = text;
  for (std::string* s : {&safe, &plain})
    for (std::size_t at; (at = s->find("\r\n")) != std::string::npos;) s->erase(at, 2);
  for (std::size_t at; (at = safe.find("%2b")) != std::string::npos;) safe.replace(at, 3, "+");
  for (std::size_t at; (at = safe.find("%2f")) != std::string::npos;) safe.replace(at, 3, "/");
  EXPECT_EQ(safe, plain);
}

}  // namespace
