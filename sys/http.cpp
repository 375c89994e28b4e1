/*
 * Sends one HTTP request over libcurl and hands the response back as a stream that the caller
 * pulls. A request is checked first; then a transfer is built from a copy of the settings and
 * pumped until the response head is in. Later reads pump the same transfer on the caller's thread,
 * so it makes no progress between them. curl's callbacks run inside that pumping and fill the
 * buffer and flags that the waiting loops test. The scripted backend applies the same checks and
 * reports the same stage numbers without a socket.
 */
#include "sys/http.h"

#include <curl/curl.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>

namespace sys {

namespace detail_http {

std::mutex& settings_lock() {
  static std::mutex lock;
  return lock;
}

HttpSettings& settings() {
  static HttpSettings s;
  return s;
}

// Returns a copy made under the lock, so a transfer keeps its values when the settings change
// later.
HttpSettings current_settings() {
  std::lock_guard<std::mutex> guard(settings_lock());
  return settings();
}

std::string_view scheme_of(std::string_view url) {
  const std::size_t colon = url.find("://");
  return colon == std::string_view::npos ? std::string_view() : url.substr(0, colon);
}

// Folds only the capitals of a, so b must be in lower case: ("Http", "http") matches, ("http",
// "HTTP") does not.
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// The authority of an http(s) URL: between "://" and the next '/', '?' or '#'.
std::string_view authority_of(std::string_view url) {
  const std::size_t start = url.find("://") + 3;
  const std::size_t end = url.find_first_of("/?#", start);
  return url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::once_flag& curl_once() {
  static std::once_flag once;
  return once;
}

using clock_type = std::chrono::steady_clock;

// One transfer on its own multi handle, driven on the calling thread.
class CurlTransfer : public HttpTransfer {
 public:
  // curl keeps this object's address for its callbacks, so the object must stay where it was made.
  // curl copies the option strings, but the body bytes and the abort flag are only pointed to and
  // must outlive the transfer.
  CurlTransfer(const HttpRequest& request, const HttpSettings& settings)
      : body_(request.body), on_stage_(request.on_stage), idle_(settings.idle_timeout_ms) {
    for (const auto& piece : body_) body_size_ += piece.size();
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (!easy_ || !multi_) return;
    curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.ca_file.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, settings.ca_file.c_str());
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout_ms));
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    if (!request.user.empty() || !request.password.empty()) {
      curl_easy_setopt(easy_, CURLOPT_USERNAME, request.user.c_str());
      curl_easy_setopt(easy_, CURLOPT_PASSWORD, request.password.c_str());
      curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
    for (const std::string& line : request.headers) headers_ = curl_slist_append(headers_, line.c_str());
    // The body goes as it is, without waiting for "100 Continue".
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);

    if (request.method == "GET") {
      curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(easy_, CURLOPT_POST, 1L);
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_size_));
      curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &CurlTransfer::OnRead);
      curl_easy_setopt(easy_, CURLOPT_READDATA, this);
      if (request.method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::OnWrite);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_SOCKOPTFUNCTION, &CurlTransfer::OnSocket);
    curl_easy_setopt(easy_, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &CurlTransfer::OnConnected);
    curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
    if (request.abort) {
      abort_ = request.abort;
      curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::OnProgress);
      curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    }
    added_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
  }

  // The easy handle leaves the multi handle before either is cleaned up; the header list, which
  // curl does not copy, is freed after them.
  ~CurlTransfer() override {
    if (multi_ && easy_ && added_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    curl_slist_free_all(headers_);
    SecureZero(buffer_);
  }

  // Runs until the response head is in; the failure reason in *error.
  bool Start(std::string* error) {
    if (!added_) {
      *error = "cannot start a transfer";
      return false;
    }
    Stage(kHttpResolving);
    // The silence clock starts here, so resolving and connecting count against the idle time-out
    // too.
    last_activity_ = clock_type::now();
    while (!head_done_ && !done_) Pump();
    if (failed_) {
      *error = reason_;
      return false;
    }
    return true;
  }

  int Status() const override { return status_; }

  std::int64_t ContentLength() const override {
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
    return length < 0 ? -1 : static_cast<std::int64_t>(length);
  }

  // Pumps until size bytes are buffered or the transfer is done. With 5 bytes left and a size of 8
  // it waits for the end and gives 5; the next call gives 0. After a failure, bytes still buffered
  // are not handed out.
  bool Read(void* buffer, std::size_t size, std::size_t* got) override {
    *got = 0;
    while (Buffered() < size && !done_) Pump();
    if (failed_) return false;
    const std::size_t n = std::min(size, Buffered());
    if (n) std::memcpy(buffer, buffer_.data() + read_at_, n);
    read_at_ += n;
    if (read_at_ == buffer_.size()) {
      buffer_.clear();
      read_at_ = 0;
    }
    *got = n;
    return true;
  }

  // Waits for the first bytes only, not for a full buffer; true with 0 bytes means the body has
  // ended.
  bool Available(std::size_t* bytes) override {
    while (Buffered() == 0 && !done_) Pump();
    *bytes = failed_ ? 0 : Buffered();
    return !failed_;
  }

 private:
  std::size_t Buffered() const { return buffer_.size() - read_at_; }

  void Stage(HttpStage stage) {
    if (on_stage_) on_stage_(stage);
  }

  // A short response can end while Start is still pumping, so kHttpComplete may be reported before
  // Send returns.
  void Finish(CURLcode code) {
    done_ = true;
    if (code == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
      status_ = static_cast<int>(status);
      Stage(kHttpComplete);
    } else {
      failed_ = true;
      reason_ = curl_easy_strerror(code);
    }
  }

  void Pump() {
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) Finish(msg->data.result);
    }
    if (done_) return;
    // Nothing running and no result message would leave the callers' loops without an end, so it
    // counts as a receive error.
    if (!running) {
      Finish(CURLE_RECV_ERROR);
      return;
    }
    // Checked after curl has run, so data that waited in the socket during a long pause between
    // reads refreshes the clock first. With the default of 60000 ms, a silence of 60001 ms fails.
    if (clock_type::now() - last_activity_ > std::chrono::milliseconds(idle_)) {
      done_ = true;
      failed_ = true;
      reason_ = "no data within the time-out";
      return;
    }
    // Waits for socket activity, but at most 20 ms, so the idle limit and the abort flag are soon
    // looked at again.
    curl_multi_poll(multi_, nullptr, 0, 20, nullptr);
  }

  void Touch() { last_activity_ = clock_type::now(); }

  static size_t OnWrite(char* data, size_t one, size_t n, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    t->Touch();
    t->head_done_ = true;
    t->buffer_.append(data, one * n);
    return one * n;
  }

  // Copies across piece borders until curl's buffer is full or the pieces run out. Pieces of 3 and
  // 5 bytes with room for 6 give 3 + 3 and leave piece_at_ at 3; the next call gives 2, and the
  // one after 0, which curl takes as the end of the body.
  static size_t OnRead(char* out, size_t one, size_t n, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    t->Touch();
    const std::size_t room = one * n;
    std::size_t written = 0;
    while (written < room && t->piece_ < t->body_.size()) {
      const auto& piece = t->body_[t->piece_];
      const std::size_t take = std::min(room - written, piece.size() - t->piece_at_);
      if (take) std::memcpy(out + written, piece.data() + t->piece_at_, take);
      written += take;
      t->piece_at_ += take;
      if (t->piece_at_ == piece.size()) {
        ++t->piece_;
        t->piece_at_ = 0;
      }
    }
    return written;
  }

  static size_t OnHeader(char* data, size_t one, size_t n, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    t->Touch();
    const std::string_view line(data, one * n);
    if (!t->receiving_) {
      t->receiving_ = true;
      t->Stage(kHttpReceiving);
    }
    // A status line opens a new head, so a location seen in the previous one no longer counts.
    if (line.starts_with("HTTP/")) {
      t->location_ = false;
    } else if (line.size() > 9 && iequal(line.substr(0, 9), "location:")) {
      t->location_ = true;
    } else if (line == "\r\n" || line == "\n") {
      long status = 0;
      curl_easy_getinfo(t->easy_, CURLINFO_RESPONSE_CODE, &status);
      t->status_ = static_cast<int>(status);
      // A 100 is followed by another head, and a 302 with a Location by its target's response, so
      // both keep Start waiting. A 304, or a 302 without a Location, goes to the caller as final.
      const bool interim = status >= 100 && status < 200;
      const bool redirect = status >= 300 && status < 400 && t->location_;
      if (!interim && !redirect) t->head_done_ = true;
      if (redirect) t->receiving_ = false;
    }
    return one * n;
  }

  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<CurlTransfer*>(self);
    return t->abort_ && t->abort_->load() ? 1 : 0;
  }

  // Runs for each socket curl opens, so kHttpConnecting can be reported again when a second
  // address is tried.
  static int OnSocket(void* self, curl_socket_t, curlsocktype) {
    static_cast<CurlTransfer*>(self)->Stage(kHttpConnecting);
    return CURL_SOCKOPT_OK;
  }

  static int OnConnected(void* self, char*, char*, int, int) {
    static_cast<CurlTransfer*>(self)->Stage(kHttpSending);
    return CURL_PREREQFUNC_OK;
  }

  const std::atomic<bool>* abort_ = nullptr;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headers_ = nullptr;
  bool added_ = false;
  std::vector<std::span<const std::uint8_t>> body_;
  std::size_t body_size_ = 0;
  std::size_t piece_ = 0, piece_at_ = 0;
  std::function<void(HttpStage)> on_stage_;
  std::uint32_t idle_;
  clock_type::time_point last_activity_;
  std::string buffer_;
  std::size_t read_at_ = 0;
  bool receiving_ = false, location_ = false;
  // failed_ is set only together with done_; head_done_ can be true while the body is still
  // coming.
  bool head_done_ = false, done_ = false, failed_ = false;
  int status_ = 0;
  std::string reason_;
};

class CurlBackend : public HttpBackend {
 public:
  std::unique_ptr<HttpTransfer> Send(const HttpRequest& request, std::string* error) override {
    std::string reason = CheckHttpRequest(request);
    if (reason.empty()) {
      // curl's global set-up has to run once, before the first handle is made, whichever thread
      // sends first.
      std::call_once(curl_once(), [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
      auto transfer = std::make_unique<CurlTransfer>(request, current_settings());
      // Start writes its reason without a null check, so it gets the local string; error may be
      // null.
      if (transfer->Start(&reason)) return transfer;
    }
    if (error) *error = reason;
    return nullptr;
  }
};

HttpBackend*& test_backend() {
  static HttpBackend* backend = nullptr;
  return backend;
}

// Recording backend's transfer: reads from the scripted chunks.
class RecordedTransfer : public HttpTransfer {
 public:
  // owner is a plain pointer: the RecordingHttp must outlive the transfers it gave out.
  RecordedTransfer(RecordingHttp* owner, RecordingHttp::Answer answer, std::function<void(HttpStage)> on_stage,
                   const std::atomic<bool>* abort)
      : owner_(owner), answer_(std::move(answer)), on_stage_(std::move(on_stage)), abort_(abort) {}

  int Status() const override { return answer_.status; }

  // Chunks of 3 and 4 bytes give 7 by default; a scripted 100 is returned whatever the chunks
  // hold, and -2 becomes -1.
  std::int64_t ContentLength() const override {
    if (answer_.content_length != -1) return answer_.content_length < 0 ? -1 : answer_.content_length;
    std::int64_t total = 0;
    for (const std::string& c : answer_.chunks) total += static_cast<std::int64_t>(c.size());
    return total;
  }

  // Gives at most the rest of one chunk, where the curl transfer would go on filling the buffer.
  // "abc" read with size 2 gives 2, then 1; with no chunk left, the next call goes to End. Aborted
  // calls are counted too.
  bool Read(void* buffer, std::size_t size, std::size_t* got) override {
    ++owner_->reads;
    *got = 0;
    if (abort_ && abort_->load()) return false;
    if (chunk_ == answer_.chunks.size()) return End();
    const std::string& c = answer_.chunks[chunk_];
    const std::size_t n = std::min(size, c.size() - at_);
    if (n) std::memcpy(buffer, c.data() + at_, n);
    at_ += n;
    if (at_ == c.size()) {
      ++chunk_;
      at_ = 0;
    }
    *got = n;
    return true;
  }

  bool Available(std::size_t* bytes) override {
    *bytes = chunk_ < answer_.chunks.size() ? answer_.chunks[chunk_].size() - at_ : 0;
    return chunk_ < answer_.chunks.size() || !answer_.fail_after_chunks;
  }

 private:
  // Reports completion once, however often the end is read; it takes a read past the last chunk to
  // get there.
  bool End() {
    if (answer_.fail_after_chunks) return false;
    if (!completed_) {
      completed_ = true;
      owner_->stages.push_back(kHttpComplete);
      if (on_stage_) on_stage_(kHttpComplete);
    }
    return true;
  }

  RecordingHttp* owner_;
  RecordingHttp::Answer answer_;
  std::function<void(HttpStage)> on_stage_;
  const std::atomic<bool>* abort_;
  std::size_t chunk_ = 0, at_ = 0;
  bool completed_ = false;
};

}  // namespace detail_http

HttpBackend& CurrentHttpBackend() {
  static detail_http::CurlBackend curl;
  HttpBackend* test = detail_http::test_backend();
  return test ? *test : curl;
}

HttpBackend* SetHttpBackendForTest(HttpBackend* backend) {
  HttpBackend* previous = detail_http::test_backend();
  detail_http::test_backend() = backend;
  return previous;
}

void SetHttpSettingsForTest(const HttpSettings& settings) {
  std::lock_guard<std::mutex> guard(detail_http::settings_lock());
  detail_http::settings() = settings;
}

void ResetHttpSettingsForTest() { SetHttpSettingsForTest(HttpSettings{}); }

// The scheme test has to come first, because authority_of relies on "://" being there.
std::string CheckHttpRequest(const HttpRequest& request) {
  const std::string_view url = request.url;
  const std::string_view scheme = detail_http::scheme_of(url);
  const bool https = detail_http::iequal(scheme, "https");
  if (!https && !detail_http::iequal(scheme, "http")) return "refused: only http and https";
  // Without the unsigned cast, a byte such as 0xC3 could be negative as a char and be refused as a
  // control character.
  for (const char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return "refused: a blank or control character in the URL";
  if (detail_http::authority_of(url).find('@') != std::string_view::npos)
    return "refused: credentials in the URL";
  if (!https && (!request.user.empty() || !request.password.empty())) return "refused: credentials over http";
  for (const std::string& line : request.headers)
    if (line.find_first_of("\r\n") != std::string::npos) return "refused: a line break in a header";
  return {};
}

void SecureZero(void* data, std::size_t size) {
  if (data && size) explicit_bzero(data, size);
}

// Wipes the whole capacity, not just the current length, since a cleared or shortened string can
// still hold older bytes behind its end.
void SecureZero(std::string& text) {
  SecureZero(text.data(), text.capacity());
  text.clear();
}

// A refused request records nothing and uses up no answer. A scripted fail_send uses one and
// leaves kHttpResolving in stages, but adds nothing to requests.
std::unique_ptr<HttpTransfer> RecordingHttp::Send(const HttpRequest& request, std::string* error) {
  const std::string reason = CheckHttpRequest(request);
  if (!reason.empty()) {
    if (error) *error = reason;
    return nullptr;
  }
  auto stage = [&](HttpStage s) {
    stages.push_back(s);
    if (request.on_stage) request.on_stage(s);
  };
  stage(kHttpResolving);
  Answer answer;
  if (!answers.empty()) {
    answer = std::move(answers.front());
    answers.pop_front();
  }
  if (answer.fail_send) {
    if (error) *error = "Couldn't connect to server";
    return nullptr;
  }
  Recorded r{request.method, request.url, request.user, request.password, request.headers, {}};
  for (const auto& piece : request.body) r.body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
  requests.push_back(std::move(r));
  stage(kHttpConnecting);
  stage(kHttpSending);
  stage(kHttpReceiving);
  return std::make_unique<detail_http::RecordedTransfer>(this, std::move(answer), request.on_stage, request.abort);
}

}  // namespace sys
