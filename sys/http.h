#pragma once
// HTTP transfers over libcurl: one request (method, URL, headers and a body
// given as byte pieces that the caller built), the response status, and the
// body read in chunks. Only http and https; TLS certificates are always
// verified, against the system's store or a CA file that tests set; credentials
// travel only over https. Time-outs on connecting and on silence. The stages
// of a transfer are reported with the numbers of the WinInet status
// notifications. RecordingHttp stands in for tests that need no socket.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sys {

// The stages of a transfer (INTERNET_STATUS_* numbers).
enum HttpStage : std::uint32_t {
  kHttpResolving = 10,   // RESOLVING_NAME
  kHttpConnecting = 20,  // CONNECTING_TO_SERVER
  kHttpSending = 30,     // SENDING_REQUEST
  kHttpReceiving = 40,   // RECEIVING_RESPONSE
  kHttpComplete = 100,   // REQUEST_COMPLETE: the whole response is in
};

struct HttpRequest {
  std::string method = "GET";  // "GET", "POST", or another method sent with the body
  std::string url;             // http:// or https://, without user or password
  std::string user;            // basic authentication, https only
  std::string password;
  std::vector<std::string> headers;  // "Name: value" lines without CR LF
  // The body in pieces, sent in order as they are; the caller keeps them
  // alive until the transfer is destroyed.
  std::vector<std::span<const std::uint8_t>> body;
  // Called on the thread that drives the transfer.
  std::function<void(HttpStage)> on_stage;
  // Once set, the transfer ends as failed ("aborted"); may be set from any
  // thread. Null: never.
  const std::atomic<bool>* abort = nullptr;
};

class HttpTransfer {
 public:
  virtual ~HttpTransfer() = default;
  // The response status (200, 404, ...).
  virtual int Status() const = 0;
  // Fills the buffer, or takes what is left when the body ends first (*got
  // is then smaller, 0 at the end); waits for the data. False when the
  // transfer failed.
  virtual bool Read(void* buffer, std::size_t size, std::size_t* got) = 0;
  // Waits until body bytes are there or the body has ended: *bytes is the
  // count that a Read gets without waiting (0 at the end).
  virtual bool Available(std::size_t* bytes) = 0;
  // The response's Content-Length; -1 when it sent none.
  virtual std::int64_t ContentLength() const { return -1; }
};

class HttpBackend {
 public:
  virtual ~HttpBackend() = default;
  // Whether transfers can be made at all (InternetAttemptConnect).
  virtual bool Attach() { return true; }
  // Sends the request and waits for the response head. Null on failure,
  // with a short reason in *error (never the URL's query, the body or a
  // credential).
  virtual std::unique_ptr<HttpTransfer> Send(const HttpRequest& request, std::string* error) = 0;
};

// libcurl, unless a test set another backend.
HttpBackend& CurrentHttpBackend();
// Test seam: replaces the backend (null restores libcurl); returns the
// previous replacement.
HttpBackend* SetHttpBackendForTest(HttpBackend* backend);

struct HttpSettings {
  std::uint32_t connect_timeout_ms = 30000;
  std::uint32_t idle_timeout_ms = 60000;  // no byte moved for this long ends a transfer
  std::string ca_file;                    // PEM file of trusted CAs; empty: the system's store
};
// Test seam: the settings of every new transfer (the CA file is only ever
// set by tests); ResetHttpSettingsForTest restores the defaults.
void SetHttpSettingsForTest(const HttpSettings& settings);
void ResetHttpSettingsForTest();

// Refusals made before anything is sent; empty when the request may go.
// Checks the scheme (http or https only), blanks and control characters in
// the URL, line breaks in header lines, and credentials (in the URL they
// are refused; as fields they need https).
std::string CheckHttpRequest(const HttpRequest& request);

// Overwrites memory that held a secret (never optimised away).
void SecureZero(void* data, std::size_t size);
void SecureZero(std::string& text);

// A backend that records every request and answers from a script.
class RecordingHttp : public HttpBackend {
 public:
  struct Answer {
    int status = 200;
    std::vector<std::string> chunks;  // the body; a Read never spans two chunks
    bool fail_send = false;           // Send fails
    bool fail_after_chunks = false;   // a Read after the chunks fails
    std::int64_t content_length = -1; // -1: the chunks' total; -2: no header
  };
  struct Recorded {
    std::string method, url, user, password;
    std::vector<std::string> headers;
    std::string body;  // the pieces joined
  };

  bool Attach() override { return attach; }
  std::unique_ptr<HttpTransfer> Send(const HttpRequest& request, std::string* error) override;

  bool attach = true;
  std::deque<Answer> answers;  // taken in order; none left: 200 with no body
  std::vector<Recorded> requests;
  std::vector<std::uint32_t> stages;  // every stage reported, in order
  int reads = 0;                      // Read calls over all transfers
};

}  // namespace sys
