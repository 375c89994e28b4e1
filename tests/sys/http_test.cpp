/*
 * Checks HTTP requests and transfers at three levels: the request check alone, the current back
 * end against a local test server, and the recording fake that replays scripted answers. A test
 * builds a request with make, sends it, and reads the returned transfer to its end with read_all;
 * a null transfer means that sending failed and the error text says why. Server answers are queued
 * before the request that uses them. Settings changed for one test are shared by the process, so
 * they are reset at its end.
 */
#include "sys/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/http_server.h"

namespace sys {
namespace VARUNE_TEST_NS {

using testsupport::HttpTestServer;

HttpRequest make(std::string method, std::string url, std::string user = "", std::string password = "",
                 std::vector<std::string> headers = {}) {
  HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.user = std::move(user);
  r.password = std::move(password);
  r.headers = std::move(headers);
  return r;
}

// Stops at a failed read as well as at the end of the body, which is a successful read of zero
// bytes. The caller tells a cut transfer from a whole one by comparing the text.
std::string read_all(HttpTransfer& t) {
  std::string out;
  char buffer[1000];
  std::size_t got = 0;
  while (t.Read(buffer, sizeof buffer, &got) && got) out.append(buffer, got);
  return out;
}

TEST(HttpRequestChecks, RefusedBeforeAnythingIsSent) {
  struct case_t {
    const char* what;
    HttpRequest request;
    bool refused;
  };
  const case_t cases[] = {
      {"http", make("GET", "http://127.0.0.1/a?b=c"), false},
      {"https with credentials", make("GET", "https://127.0.0.1/", "u", "p"), false},
      {"upper-case scheme", make("GET", "HTTPS://127.0.0.1/"), false},
      {"ftp", make("GET", "ftp://127.0.0.1/"), true},
      {"file", make("GET", "file:///etc/passwd"), true},
      {"no scheme", make("GET", "127.0.0.1/"), true},
      {"a blank", make("GET", "http://127.0.0.1/a b"), true},
      {"a line break", make("GET", "http://127.0.0.1/a\r\nX: y"), true},
      {"credentials in the URL", make("GET", "https://u:p@127.0.0.1/"), true},
      {"credentials over http", make("GET", "http://127.0.0.1/", "u", ""), true},
      {"a password over http", make("GET", "http://127.0.0.1/", "", "p"), true},
      {"a header with a line break", make("GET", "http://127.0.0.1/", "", "", {"X-A: 1\r\nX-B: 2"}), true},
  };
  // CheckHttpRequest returns the reason for refusal, and an empty string means accepted. Schemes
  // match in any case, and over plain http a user or a password alone is enough to be refused.
  for (const case_t& c : cases) EXPECT_EQ(!CheckHttpRequest(c.request).empty(), c.refused) << c.what;
}

TEST(CurlHttp, AGetWithItsStatusStagesAndBody) {
  HttpTestServer server;
  server.Answer(HttpTestServer::Ok("not here", 404));
  std::vector<std::uint32_t> stages;
  HttpRequest request = make("GET", server.url("/missing?k=v"));
  request.on_stage = [&](HttpStage s) { stages.push_back(s); };
  std::string error;
  auto t = CurrentHttpBackend().Send(request, &error);
  ASSERT_TRUE(t) << error;
  // An error status is still an answer: Send succeeds, and the 404 and its body reach the caller.
  EXPECT_EQ(t->Status(), 404);
  EXPECT_EQ(read_all(*t), "not here");
  // Compared after the body has been read to its end, so that the closing stage is in the list
  // too.
  EXPECT_EQ(stages, (std::vector<std::uint32_t>{kHttpResolving, kHttpConnecting, kHttpSending, kHttpReceiving,
                                                kHttpComplete}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].rfind("GET /missing?k=v HTTP/1.1\r\n", 0), 0u);
}

TEST(CurlHttp, APostSendsItsPiecesAsTheyAre) {
  HttpTestServer server;
  // The sizes are 6 + 70000 + 6 = 70012, the Content-Length expected below. The last piece starts
  // with a line break to show that the bytes are not altered.
  const std::string a = "first,", b(70000, 'b'), c = "\r\nlast";
  HttpRequest request = make("POST", server.url("/up"));
  request.headers = {"Content-Type: application/octet-stream", "Accept:*/*"};
  for (const std::string* s : {&a, &b, &c})
    request.body.emplace_back(reinterpret_cast<const std::uint8_t*>(s->data()), s->size());
  std::string error;
  auto t = CurrentHttpBackend().Send(request, &error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->Status(), 200);
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string raw = server.requests()[0];
  const std::size_t head = raw.find("\r\n\r\n");
  EXPECT_EQ(raw.substr(head + 4), a + b + c);
  // Keeps the line break after the last header, so a search for a whole line between two breaks
  // also finds that one.
  const std::string h = raw.substr(0, head + 2);
  EXPECT_NE(h.find("\r\nContent-Length: 70012\r\n"), std::string::npos) << h;
  EXPECT_NE(h.find("\r\nAccept:*/*\r\n"), std::string::npos) << h;
  // libcurl can add an Expect header by itself to a large POST; none may be sent here.
  EXPECT_EQ(h.find("Expect:"), std::string::npos) << h;
}

TEST(CurlHttp, OnlyHttpAndHttpsAreSpoken) {
  HttpTestServer server;
  std::string error;
  // Aimed at the live server's port, so a connection attempt would be counted. The count of 1
  // below belongs to the redirected request alone.
  HttpRequest request = make("GET", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/");
  EXPECT_FALSE(CurrentHttpBackend().Send(request, &error));
  EXPECT_NE(error.find("only http and https"), std::string::npos) << error;
  // A redirect to another protocol is not followed.
  server.Answer({{0, "HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1/x\r\nContent-Length: 0\r\n\r\n"}});
  EXPECT_FALSE(CurrentHttpBackend().Send(make("GET", server.url("/")), &error));
  EXPECT_EQ(server.connections(), 1);
}

TEST(CurlHttp, CertificatesAreAlwaysVerified) {
  HttpTestServer server(true);
  std::string error;
  // The server's certificate is not yet known, so the first request must fail; the same URL works
  // once its CA file is set.
  EXPECT_FALSE(CurrentHttpBackend().Send(make("GET", server.url("/")), &error));
  EXPECT_FALSE(error.empty());
  HttpSettings settings;
  settings.ca_file = server.ca_file().string();
  SetHttpSettingsForTest(settings);
  server.Answer(HttpTestServer::Ok("tls"));
  auto t = CurrentHttpBackend().Send(make("GET", server.url("/")), &error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(read_all(*t), "tls");
  ResetHttpSettingsForTest();
}

TEST(CurlHttp, SilenceEndsTheTransfer) {
  HttpTestServer server;
  // The head promises 10 bytes, but only 3 come at once; the other 7 are held back well beyond the
  // idle timeout.
  server.Answer({{0, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, {3000, "defghij"}});
  HttpSettings settings;
  settings.idle_timeout_ms = 300;
  SetHttpSettingsForTest(settings);
  std::string error;
  auto t = CurrentHttpBackend().Send(make("GET", server.url("/")), &error);
  ASSERT_TRUE(t) << error;
  char buffer[16];
  std::size_t got = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(t->Read(buffer, sizeof buffer, &got));
  // Two seconds lies between the 300 ms timeout and the late piece, so passing shows that the
  // timeout ended the read.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ResetHttpSettingsForTest();
}

TEST(CurlHttp, ANoAnswerServerIsAFailure) {
  std::string error;
  // A port nobody listens on: the server is made and closed first.
  std::uint16_t port;
  {
    HttpTestServer server;
    port = server.port();
  }
  EXPECT_FALSE(CurrentHttpBackend().Send(make("GET", "http://127.0.0.1:" + std::to_string(port) + "/"), &error));
  EXPECT_FALSE(error.empty());
}

TEST(RecordingHttp, RecordsRequestsAndReplaysAnswers) {
  RecordingHttp fake;
  RecordingHttp::Answer first, failing;
  first.status = 201;
  first.chunks = {"ab", "c"};
  failing.fail_send = true;
  fake.answers.push_back(first);
  fake.answers.push_back(failing);
  const std::string body = "x=1";
  HttpRequest request = make("POST", "https://example.org/p", "u", "p", {"A: b"});
  request.body.emplace_back(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
  std::string error;
  auto t = fake.Send(request, &error);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Status(), 201);
  std::size_t available = 0;
  EXPECT_TRUE(t->Available(&available));
  // Only the first chunk, "ab", counts as available, although the whole body has 3 bytes.
  EXPECT_EQ(available, 2u);
  EXPECT_EQ(read_all(*t), "abc");
  ASSERT_EQ(fake.requests.size(), 1u);
  EXPECT_EQ(fake.requests[0].body, "x=1");
  EXPECT_EQ(fake.requests[0].user, "u");
  EXPECT_EQ(fake.stages, (std::vector<std::uint32_t>{kHttpResolving, kHttpConnecting, kHttpSending, kHttpReceiving,
                                                     kHttpComplete}));
  EXPECT_FALSE(fake.Send(request, &error)) << "the scripted failure";
  EXPECT_FALSE(fake.Send(make("GET", "http://u:p@h/"), &error)) << "the same checks as libcurl's";
  // Neither the scripted failure nor the refused request is recorded, so the count stays at 1.
  EXPECT_EQ(fake.requests.size(), 1u);
}

TEST(SecureZero, OverwritesTheWholeBuffer) {
  std::string secret = "a fairly long password that is not inline";
  // The string is empty after the call, so pointer and length are taken first. At 41 characters
  // the text is too long for the usual inline storage, and the loop depends on SecureZero keeping
  // the string's block allocated.
  const char* data = secret.data();
  const std::size_t n = secret.size();
  SecureZero(secret);
  EXPECT_TRUE(secret.empty());
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(data[i], '\0');
}

}  // namespace
}  // namespace sys
