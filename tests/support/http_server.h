#pragma once
// A tiny HTTP server for the client tests: a socket on 127.0.0.1 with an
// ephemeral port, started by each test. It records the raw bytes of every
// request and answers each connection from a script (delays, partial
// bodies, long bodies), then closes it. With TLS it serves a certificate
// for 127.0.0.1 signed by a CA made for this server alone; ca_file() is
// that CA for the client's test-only CA setting.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

class HttpTestServer {
 public:
  // Bytes written after a pause.
  struct Step {
    int delay_ms = 0;
    std::string bytes;
  };
  using Reply = std::vector<Step>;

  explicit HttpTestServer(bool tls = false);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  // Queues the reply of the next connection. With none queued a connection
  // gets "200 OK" with an empty body.
  void Answer(Reply reply);
  // A complete "200 OK" reply with Content-Length.
  static Reply Ok(std::string_view body, int status = 200);

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https) followed by path.
  std::string url(std::string_view path = "/") const;
  const std::filesystem::path& ca_file() const { return ca_file_; }

  // The raw bytes of each request read so far, in order.
  std::vector<std::string> requests() const;
  // Connections accepted so far (also those that sent nothing).
  int connections() const { return connections_.load(); }
  // Waits (a cap of 5 s) until n requests were read; false when they were not.
  bool WaitForRequests(std::size_t n) const;

 private:
  struct Tls;
  void Run();
  void Serve(int fd);

  bool tls_on_;
  std::unique_ptr<Tls> tls_;
  TempDir dir_;
  std::filesystem::path ca_file_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex lock_;
  std::deque<Reply> replies_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace testsupport
