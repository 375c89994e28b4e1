/*
 * One worker thread accepts loopback connections and serves them one after another: it reads a
 * request, records it, takes the next scripted reply, writes the steps and closes. With TLS on,
 * the constructor first makes the keys, certificates and context; the socket is bound and
 * listening before the thread starts, so the thread finds these members ready. The test's thread
 * and the worker share the request list and the reply queue under lock_, while the stop flag and
 * the connection count are atomics. The destructor raises the flag, joins the worker and only then
 * closes the listener.
 */
#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "tests/support/caps.h"

namespace testsupport {

namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("HttpTestServer: ") + what); }

// OpenSSL works out "hash" and "keyid" from the certificates in ctx, so the public key must be set
// before this is called, and an issuer must already have its own key identifier. X509_add_ext
// stores a copy, which is why ext is freed here.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) fail("extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Without an issuer the certificate names itself as issuer and gets the CA extensions; with one it
// becomes a server certificate. `key` is the key being certified, `signer` the private key that
// signs. The caller owns the result.
X509* make_certificate(EVP_PKEY* key, int serial, const char* common_name, X509* issuer, EVP_PKEY* signer) {
  X509* cert = X509_new();
  // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                             0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* parent = issuer ? issuer : cert;
  if (!issuer) {
    add_extension(cert, parent, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, parent, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert, parent, NID_subject_key_identifier, "hash");
  } else {
    add_extension(cert, parent, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert, parent, NID_key_usage, "critical,digitalSignature");
    add_extension(cert, parent, NID_ext_key_usage, "serverAuth");
    // Clients connect by address, so the host check needs an IP entry here.
    add_extension(cert, parent, NID_subject_alt_name, "IP:127.0.0.1");
    add_extension(cert, parent, NID_authority_key_identifier, "keyid");
  }
  // The signature covers every field and extension, so signing has to come last.
  if (!X509_sign(cert, signer, EVP_sha256())) fail("sign");
  return cert;
}

// Reads one request: the head and a Content-Length body (a cap of 5 s).
std::string read_request(int fd, SSL* ssl, const std::atomic<bool>& stop) {
  std::string data;
  // npos means the full size is not known yet; the loop then runs until the end of the head has
  // been seen.
  std::size_t want = std::string::npos;
  const auto deadline = testsupport::deadline(std::chrono::seconds(5));
  while (data.size() < want && !stop && std::chrono::steady_clock::now() < deadline) {
    // Decrypted bytes may already wait inside the SSL object, where poll on the socket cannot see
    // them.
    if (!ssl || SSL_pending(ssl) == 0) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
    }
    char buffer[16384];
    const int n = ssl ? SSL_read(ssl, buffer, sizeof buffer) : static_cast<int>(recv(fd, buffer, sizeof buffer, 0));
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
    if (want == std::string::npos) {
      const std::size_t head = data.find("\r\n\r\n");
      if (head == std::string::npos) continue;
      std::size_t length = 0;
      std::string lower = data.substr(0, head);
      for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      const std::size_t at = lower.find("\r\ncontent-length:");
      // 17 is the length of the search text: 2 for the line break and 15 for "content-length:".
      // stoull skips the blank that follows.
      if (at != std::string::npos) length = std::stoull(lower.substr(at + 17));
      // A head of 50 bytes with Content-Length 10 gives 50 + 4 + 10 = 64 bytes to wait for.
      want = head + 4 + length;
    }
  }
  return data;
}

}  // namespace

struct HttpTestServer::Tls {
  SSL_CTX* ctx = nullptr;
  // SSL_CTX_free accepts null, so this also holds when making the context failed.
  ~Tls() { SSL_CTX_free(ctx); }
};

HttpTestServer::HttpTestServer(bool tls) : tls_on_(tls) {
  // SSL_write cannot be given MSG_NOSIGNAL, so a client that hangs up early would otherwise end
  // the whole test process.
  signal(SIGPIPE, SIG_IGN);
  if (tls) {
    EVP_PKEY* ca_key = EVP_EC_gen("P-256");
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!ca_key || !key) fail("key");
    X509* ca = make_certificate(ca_key, 1, "varune test CA", nullptr, ca_key);
    X509* leaf = make_certificate(key, 2, "127.0.0.1", ca, ca_key);
    ca_file_ = dir_.path() / "ca.pem";
    FILE* f = std::fopen(ca_file_.c_str(), "w");
    if (!f || !PEM_write_X509(f, ca)) fail("CA file");
    std::fclose(f);
    tls_ = std::make_unique<Tls>();
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    if (!tls_->ctx || SSL_CTX_use_certificate(tls_->ctx, leaf) != 1 || SSL_CTX_use_PrivateKey(tls_->ctx, key) != 1)
      fail("TLS context");
    // The context holds its own references to the leaf and its key, so the local ones can go.
    X509_free(leaf);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(ca_key);
  }
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one it was.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    fail("listen");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

HttpTestServer::~HttpTestServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

void HttpTestServer::Answer(Reply reply) {
  std::lock_guard<std::mutex> guard(lock_);
  replies_.push_back(std::move(reply));
}

HttpTestServer::Reply HttpTestServer::Ok(std::string_view body, int status) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Status") +
                     "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  return {Step{0, head + std::string(body)}};
}

std::string HttpTestServer::url(std::string_view path) const {
  return std::string(tls_on_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Returns a copy, because the worker may append to the list as soon as the lock is released.
std::vector<std::string> HttpTestServer::requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

bool HttpTestServer::WaitForRequests(std::size_t n) const {
  return testsupport::wait_until([&] { return requests().size() >= n; }, std::chrono::seconds(5),
                                 std::chrono::milliseconds(5));
}

void HttpTestServer::Run() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // The short timeout lets the loop look at stop_ again even when nobody connects.
    if (poll(&p, 1, 20) <= 0) continue;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    Serve(fd);
    close(fd);
  }
}

void HttpTestServer::Serve(int fd) {
  SSL* ssl = nullptr;
  if (tls_) {
    // Without a receive timeout, a client that connects and stays silent would block SSL_accept,
    // and with it the destructor's join.
    timeval timeout{static_cast<time_t>(testsupport::cap(5)), 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ssl = SSL_new(tls_->ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      // OpenSSL's error queue belongs to the thread, so leftovers could be taken for errors of a
      // later connection.
      ERR_clear_error();
      SSL_free(ssl);
      return;
    }
  }
  std::string request = read_request(fd, ssl, stop_);
  Reply reply;
  {
    // A connection that sent nothing is not recorded but still uses up a queued reply; one that
    // failed its handshake returned earlier and uses none.
    std::lock_guard<std::mutex> guard(lock_);
    if (!request.empty()) requests_.push_back(request);
    if (!replies_.empty()) {
      reply = std::move(replies_.front());
      replies_.pop_front();
    }
  }
  if (request.empty()) {
    SSL_free(ssl);
    return;
  }
  if (reply.empty()) reply = Ok("");
  for (const Step& step : reply) {
    // Sleeping in slices of 5 ms keeps the stop flag effective; a delay of 12 ms takes three
    // slices, so 15 ms.
    for (int waited = 0; waited < step.delay_ms && !stop_; waited += 5)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (stop_) break;
    std::size_t sent = 0;
    while (sent < step.bytes.size()) {
      const int n = ssl ? SSL_write(ssl, step.bytes.data() + sent, static_cast<int>(step.bytes.size() - sent))
                        : static_cast<int>(send(fd, step.bytes.data() + sent, step.bytes.size() - sent, MSG_NOSIGNAL));
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    // The client is gone or the write failed, so the remaining steps are dropped.
    if (sent < step.bytes.size()) break;
  }
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
}

}  // namespace testsupport
