/*
 * Fetches URLs and posts forms over http and https through the backend that
 * sys::CurrentHttpBackend returns, and supplies the Base64 and URL escaping helpers that go with
 * it. A GET goes from OpenUrl straight to Send; a form goes from PostForm through CrackUrl,
 * Connect and OpenPostRequest to one of the two body builders and then Send. Nothing reaches the
 * network before Send, which leaves the running transfer in transfer_ for StatusCode,
 * QueryContentLength and ReadResponse. The request body is a list of pieces that point into memory
 * kept by the client or the caller, so that memory has to outlive the transfer. Live clients are
 * listed program-wide, so that a status report carrying only a root handle can find its client's
 * callback.
 */
#include "platform/http_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>

#include "platform/file_access.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/text.h"
#include "sys/clock.h"
#include "sys/codepage.h"
#include "sys/local_alloc.h"

namespace detail_http_client {

// The program-wide list of live clients.
struct client_list_t {
  // Guards clients. It is not recursive, so code holding it must not create or close a client.
  std::mutex lock;
  // Plain pointers, not owned: the constructor adds a client and Close takes it out.
  std::list<HttpClient*> clients;
};

// The list is built on first use, so a client constructed during static initialization finds it
// ready.
client_list_t& client_list() {
  static client_list_t list;
  return list;
}

// A URL split as InternetCrackUrl does (no decoding).
struct url_parts_t {
  std::string scheme, host, user, password, path, extra;
  // Stays 0 when the scheme is neither http nor https and the URL names no port.
  std::uint16_t port = 0;
  std::uint32_t scheme_number = INTERNET_SCHEME_UNKNOWN;

  // Wipes the credentials on every way out of CrackUrl and OpenUrl, the early returns included.
  ~url_parts_t() {
    sys::SecureZero(user);
    sys::SecureZero(password);
  }
};

// Folds only ASCII letters ('A' is 65, 'a' is 97, hence the 32), so the result does not depend on
// the locale.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool crack(std::string_view url, url_parts_t* out) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  out->scheme = std::string(url.substr(0, sep));
  if (iequals(out->scheme, "http")) {
    out->scheme_number = INTERNET_SCHEME_HTTP;
    out->port = 80;
  } else if (iequals(out->scheme, "https")) {
    out->scheme_number = INTERNET_SCHEME_HTTPS;
    out->port = 443;
  }
  std::string_view rest = url.substr(sep + 3);
  const std::size_t end = rest.find_first_of("/?#");
  // Without a '/', '?' or '#', end is npos and the whole rest is the authority.
  std::string_view authority = rest.substr(0, end);
  const std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  // The last '@' ends the credentials and the first ':' inside them ends the user, so "u:p@q@h"
  // gives user "u", password "p@q" and host "h".
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view credentials = authority.substr(0, at);
    const std::size_t colon = credentials.find(':');
    out->user = std::string(credentials.substr(0, colon));
    if (colon != std::string_view::npos) out->password = std::string(credentials.substr(colon + 1));
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // A bracketed host holds colons of its own, so it is split at ']' and not at a colon: "[::1]:81"
  // gives host "::1" and port 81. Only ":port" or nothing may follow the bracket.
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    port = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!port.empty()) {
      if (port.front() != ':') return false;
      port.remove_prefix(1);
    }
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (!port.empty()) {
    std::uint32_t value = 0;
    for (const char c : port) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      // Tested after each digit, so value stays small enough that the next multiplication by ten
      // cannot overflow, however long the digit string is.
      if (value > 65535) return false;
    }
    if (value == 0) return false;
    out->port = static_cast<std::uint16_t>(value);
  }
  out->host = std::string(host);
  const std::size_t extra = tail.find_first_of("?#");
  out->path = std::string(tail.substr(0, extra));
  if (extra != std::string_view::npos) out->extra = std::string(tail.substr(extra));
  return true;
}

// The capacity includes the terminating NUL: a buffer of 4 takes at most 3 characters. A longer
// part is refused, not cut, and out is left alone.
bool copy_part(char* out, std::size_t capacity, const std::string& part) {
  if (part.size() >= capacity) return false;
  std::memcpy(out, part.data(), part.size());
  out[part.size()] = '\0';
  return true;
}

// Rebuilds a URL from its parts, with the port spelled out and without credentials, which travel
// in the request's own fields. The brackets that crack took off an IPv6 host are put back. An
// object of "?a=1" becomes "/?a=1", since a path has to follow the port.
std::string url_of(std::uint32_t scheme, const std::string& host, std::uint16_t port, std::string_view object) {
  std::string url = scheme == INTERNET_SCHEME_HTTPS ? "https://" : "http://";
  if (host.find(':') != std::string::npos) {
    url += '[' + host + ']';
  } else {
    url += host;
  }
  url += ':' + std::to_string(port);
  if (object.empty() || (object.front() != '/')) url += '/';
  url += object;
  return url;
}

// A user name alone, or a password alone, already counts.
bool has_credentials(const char* user, const char* password) {
  return (user && *user) || (password && *password);
}

// A name that goes into a part head: no quote and no line break.
bool safe_part_name(const char* name) { return name && !std::strpbrk(name, "\"\r\n"); }

// Used for form posts; the GET of OpenUrl does not add these.
void add_common_headers(sys::HttpRequest& request) {
  for (const char* h : {"Accept:*/*", "Accept-Language: ja-JP", "Connection: Keep-Alive", "Cache-Control: no-cache"})
    request.headers.emplace_back(h);
}

void append_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// The test of c comes first because strchr also finds the terminating NUL, so a zero byte would
// count as a member of the list. '%' is in the list, so text that is already escaped is escaped
// again: "%41" becomes "%2541".
bool reserved(unsigned char c) { return c && std::strchr(";/?:@&=+,$#%<>\"", c) != nullptr; }

// Gives -1 for a character that is no hex digit; UrlUnescape tests for this before it combines two
// digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace detail_http_client

// If the backend does not attach, root_ stays null and Connect, OpenUrl and PostForm all return 0.
// The client is listed either way.
HttpClient::HttpClient() {
  if (sys::CurrentHttpBackend().Attach()) root_ = std::make_unique<Root>();
  std::lock_guard<std::mutex> guard(detail_http_client::client_list().lock);
  detail_http_client::client_list().clients.push_back(this);
}

HttpClient::~HttpClient() { Close(); }

// Ends the current transfer and drops everything that belonged to its request. The transfer goes
// first, while the request and the body memory its pieces point into still exist. The connection
// stays, so another post can follow on it.
void HttpClient::CloseRequest() {
  transfer_.reset();
  if (request_) {
    sys::SecureZero(request_->user);
    sys::SecureZero(request_->password);
    request_.reset();
  }
  for (std::string& text : body_texts_) sys::SecureZero(text);
  body_texts_.clear();
  // These are the blocks that PostMultipart got from LoadFileW; the client owns them until here.
  for (void* file : body_files_) sys::LocalFree(file);
  body_files_.clear();
}

void HttpClient::CloseConnection() {
  if (connection_) {
    sys::SecureZero(connection_->user);
    sys::SecureZero(connection_->password);
    connection_.reset();
  }
}

// May be called more than once: the destructor calls it again, and removing a client that is no
// longer listed does nothing. Root_ is not made anew, so a closed client cannot send again.
void HttpClient::Close() {
  CloseRequest();
  CloseConnection();
  root_.reset();
  sys::SecureZero(user_, sizeof user_);
  sys::SecureZero(password_, sizeof password_);
  std::lock_guard<std::mutex> guard(detail_http_client::client_list().lock);
  detail_http_client::client_list().clients.remove(this);
}

// Stores the parts of a URL in the members that PostForm then hands to Connect. It is all or
// nothing: the parts go to local buffers first, and if one does not fit, the members keep their
// former values.
int HttpClient::CrackUrl(const char* url) {
  if (!url) return 0;
  detail_http_client::url_parts_t parts;
  if (!detail_http_client::crack(url, &parts)) return 0;
  using detail_http_client::copy_part;
  char scheme[kSchemeSize], host[kHostSize], user[kUserSize], password[kPasswordSize], path[kPathSize],
      extra[kExtraSize];
  const bool fits = copy_part(scheme, kSchemeSize, parts.scheme) && copy_part(host, kHostSize, parts.host) &&
                    copy_part(user, kUserSize, parts.user) && copy_part(password, kPasswordSize, parts.password) &&
                    copy_part(path, kPathSize, parts.path) && copy_part(extra, kExtraSize, parts.extra);
  if (fits) {
    std::memcpy(scheme_, scheme, kSchemeSize);
    std::memcpy(host_, host, kHostSize);
    std::memcpy(user_, user, kUserSize);
    std::memcpy(password_, password, kPasswordSize);
    std::memcpy(path_, path, kPathSize);
    std::memcpy(extra_, extra, kExtraSize);
    scheme_number_ = parts.scheme_number;
    port_ = parts.port;
  }
  // The local copies are wiped whether the parts fitted or not.
  sys::SecureZero(user, sizeof user);
  sys::SecureZero(password, sizeof password);
  return fits ? 1 : 0;
}

bool HttpClient::CredentialsAllowed(std::uint32_t scheme, const char* user, const char* password) const {
  if (scheme == INTERNET_SCHEME_HTTPS || !detail_http_client::has_credentials(user, password)) return true;
  LogPrintf("HttpClient: a user name or password is sent over https only; request refused");
  return false;
}

// Records where later posts go; no traffic happens yet. The scheme comes from the last successful
// CrackUrl: https stays https, anything else counts as http. A port of 0 becomes 443 or 80 to
// match. The old connection is dropped before the credentials are checked, so a refused call
// leaves the client without one.
int HttpClient::Connect(const char* host, std::uint16_t port, const char* user, const char* password) {
  if (!root_) return 0;
  CloseRequest();
  CloseConnection();
  const std::uint32_t scheme = scheme_number_ == INTERNET_SCHEME_HTTPS ? INTERNET_SCHEME_HTTPS : INTERNET_SCHEME_HTTP;
  if (!CredentialsAllowed(scheme, user, password)) return 0;
  auto c = std::make_unique<Connection>();
  c->scheme_number = scheme;
  c->host = host ? host : "";
  c->port = port ? port : static_cast<std::uint16_t>(scheme == INTERNET_SCHEME_HTTPS ? 443 : 80);
  c->user = user ? user : "";
  c->password = password ? password : "";
  connection_ = std::move(c);
  return 1;
}

// Needs a connection: connection_ is used without a test, and OpenPostRequest checks it
// beforehand.
std::string HttpClient::ConnectionUrl(std::string_view object) const {
  return detail_http_client::url_of(connection_->scheme_number, connection_->host, connection_->port, object);
}

// Hands the request to the backend and keeps the transfer it returns. On failure the reason is
// logged and the request is left in place; OpenUrl and PostForm then call CloseRequest.
int HttpClient::Send(sys::HttpRequest& request, const char* host_for_log) {
  const void* root = root_.get();
  // The lambda captures the root handle and not the client, so each stage looks the client up in
  // the list and uses the callback it has at that moment.
  request.on_stage = [root](sys::HttpStage stage) { HttpStatusCallback(root, 0, stage, nullptr, 0); };
  request.abort = abort_;
  std::string error;
  transfer_ = sys::CurrentHttpBackend().Send(request, &error);
  if (!transfer_) {
    LogPrintf("HttpClient: %s: %s", host_for_log, error.c_str());
    return 0;
  }
  return 1;
}

// Fetches a complete URL with GET. It drops the connection as well, so the next PostForm must be
// given a complete URL. The members filled by CrackUrl are not touched.
int HttpClient::OpenUrl(const char* url) {
  if (!root_ || !url) return 0;
  CloseRequest();
  CloseConnection();
  detail_http_client::url_parts_t parts;
  if (!detail_http_client::crack(url, &parts)) {
    LogPrintf("HttpClient: not a URL");
    return 0;
  }
  if (parts.scheme_number != INTERNET_SCHEME_HTTP && parts.scheme_number != INTERNET_SCHEME_HTTPS) {
    LogPrintf("HttpClient: %s: only http and https are fetched", parts.host.c_str());
    return 0;
  }
  if (!CredentialsAllowed(parts.scheme_number, parts.user.c_str(), parts.password.c_str())) return 0;
  request_ = std::make_unique<sys::HttpRequest>();
  request_->method = "GET";
  request_->url = detail_http_client::url_of(parts.scheme_number, parts.host, parts.port, parts.path + parts.extra);
  request_->user = parts.user;
  request_->password = parts.password;
  const int ok = Send(*request_, parts.host.c_str());
  if (!ok) CloseRequest();
  return ok;
}

// Prepares a POST on the current connection but does not send it. CloseRequest empties body_texts_
// and body_files_ here, and PostMultipart relies on that when it indexes its texts from 0.
int HttpClient::OpenPostRequest(const char* object) {
  if (!root_ || !connection_) return 0;
  CloseRequest();
  request_ = std::make_unique<sys::HttpRequest>();
  request_->method = "POST";
  request_->url = ConnectionUrl(object ? object : "");
  request_->user = connection_->user;
  request_->password = connection_->password;
  return 1;
}

// What url means depends on the state: without a connection it is a complete URL and opens one,
// with a connection it is the object on that host. The connection remains after the post, so the
// following call is read the second way.
int HttpClient::PostForm(const char* url, const HttpForm& form) {
  if (!root_ || !url) return 0;
  // The URL in the work buffer (longer ones are cut).
  std::string work(url, std::min(std::strlen(url), kWorkSize - 1));
  std::string object;
  int ok = 1;
  if (!connection_) {
    // The order matters: CrackUrl fills the members that Connect receives, and the scheme number
    // that Connect reads by itself.
    ok = CrackUrl(work.c_str()) && Connect(host_, port_, user_, password_);
    if (ok) object = std::string(path_) + extra_;
  } else {
    object = work;
  }
  // The URL may carry a password, so both copies are wiped as soon as they have been used.
  sys::SecureZero(work);
  ok = ok && OpenPostRequest(object.c_str());
  sys::SecureZero(object);
  if (!ok) return 0;
  detail_http_client::add_common_headers(*request_);
  // One file field is enough to make the whole form multipart.
  ok = form.files.empty() ? PostUrlEncoded(*request_, form) : PostMultipart(*request_, form);
  // Covers every failure in the two builders, so they can simply return 0 and leave loaded files
  // and texts to be released here.
  if (!ok) CloseRequest();
  return ok;
}

// Joins the fields as name=value pairs with '&'. Names and values are escaped first, so a '&' or
// '=' inside them cannot be taken for a separator. A null name or value counts as empty.
int HttpClient::PostUrlEncoded(sys::HttpRequest& request, const HttpForm& form) {
  std::string body;
  for (const HttpForm::TextField& field : form.texts) {
    std::string pair = UrlEscape(field.name ? field.name : "") + '=' + UrlEscape(field.value ? field.value : "");
    // The extra 1 is the '&' before every pair but the first: "a=1" and "b=2" give 3 + 1 + 3 = 7
    // bytes.
    const std::size_t length = body.size() + (body.empty() ? 0 : 1) + pair.size();
    if (length >= kWorkSize) {
      sys::SecureZero(pair);
      sys::SecureZero(body);
      LogPrintf("HttpClient: the form does not fit %zu bytes; nothing sent", kWorkSize);
      return 0;
    }
    if (!body.empty()) body += '&';
    body += pair;
    sys::SecureZero(pair);
  }
  request.headers.emplace_back("Content-Type: application/x-www-form-urlencoded");
  body_texts_.push_back(std::move(body));
  // The piece must point at the string in its final place. Moving a short string moves its
  // characters, so the address is taken only after the push_back.
  const std::string& b = body_texts_.back();
  if (!b.empty()) request.body.emplace_back(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
  return Send(request, connection_->host.c_str());
}

// Builds the body in stages: check all names, load all files, write all part heads, and only then
// collect the pieces and their total length. A failure in the first two stages means that nothing
// was sent.
int HttpClient::PostMultipart(sys::HttpRequest& request, const HttpForm& form) {
  using detail_http_client::safe_part_name;
  for (const HttpForm::FileField& f : form.files) {
    // A size of 0 marks value as the name of a file to load; otherwise value points to size bytes
    // in memory.
    const bool named_file = f.size == 0;
    if (!f.value) {
      LogPrintf("HttpClient: a file field without a value; nothing sent");
      return 0;
    }
    // The names are copied unescaped into quoted header values, where a quote would end the value
    // early and a line break would end the header line.
    if (!safe_part_name(f.name) || (named_file && !safe_part_name(static_cast<const char*>(f.value))) ||
        (f.file_name && !safe_part_name(f.file_name))) {
      LogPrintf("HttpClient: a form name or file name with a quote or a line break was refused; nothing sent");
      return 0;
    }
  }
  for (const HttpForm::TextField& t : form.texts) {
    if (!safe_part_name(t.name)) {
      LogPrintf("HttpClient: a form name with a quote or a line break was refused; nothing sent");
      return 0;
    }
  }
  // Every file must exist and load before anything goes out; the part
  // sizes are the loaded sizes.
  struct file_data_t {
    const std::uint8_t* data;
    std::uint32_t size;
  };
  std::vector<file_data_t> data;
  for (const HttpForm::FileField& f : form.files) {
    if (f.size) {
      // Data in memory is not copied; the piece points at the caller's bytes, which must stay
      // valid while the request uses them.
      data.push_back({static_cast<const std::uint8_t*>(f.value), f.size});
      continue;
    }
    const char* name = static_cast<const char*>(f.value);
    if (!ResolveExistingPath(name)) {
      LogPrintf("HttpClient: a file of the form does not exist; nothing sent");
      return 0;
    }
    std::uint32_t size = 0;
    void* loaded = LoadFileW(MultiByteToWideString(name, -1, sys::CP_ACP).c_str(), &size);
    if (!loaded) {
      LogPrintf("HttpClient: a file of the form cannot be read; nothing sent");
      return 0;
    }
    // Handed over right after loading, so that a later file that fails does not leave this one
    // allocated.
    body_files_.push_back(loaded);
    data.push_back({static_cast<const std::uint8_t*>(loaded), size});
  }

  RandomSeed4 seed;
  GetRandomValue(seed);
  char boundary[64];
  // The masks limit each word to four hex digits, so the boundary always has the same length and
  // fits the buffer.
  std::snprintf(boundary, sizeof boundary, "---------------------------%04x%04x%04x", seed.word[0] & 0xFFFFu,
                seed.word[1] & 0xFFFFu, seed.word[2] & 0xFFFFu);

  // Texts first, so that the pieces can point into them.
  std::vector<std::string>& texts = body_texts_;
  texts.reserve(form.files.size() + form.texts.size() + 2);
  for (const HttpForm::FileField& f : form.files) {
    // The name sent is the one given, else "blob" for data in memory, else the file name in value
    // exactly as the caller wrote it.
    const char* file_name = f.file_name ? f.file_name : f.size ? "blob" : static_cast<const char*>(f.value);
    texts.push_back(std::string("--") + boundary + "\r\nContent-Disposition: form-data; name=\"" + f.name +
                    "\"; filename=\"" + file_name + "\"\r\nContent-Type: application/octet-stream\r\n\r\n");
  }
  for (const HttpForm::TextField& t : form.texts) {
    texts.push_back(std::string("--") + boundary + "\r\nContent-Disposition: form-data; name=\"" + t.name +
                    "\"\r\n\r\n" + (t.value ? t.value : "") + "\r\n");
  }
  // Texts now holds the file heads, the text parts, the closing boundary and the line end, in this
  // order. With 2 files and 1 text field these are indexes 0-1, 2, 3 and 4, and the loops below
  // depend on it.
  texts.push_back(std::string("--") + boundary + "--\r\n");
  texts.emplace_back("\r\n");

  // The span does not own its bytes, which is why the texts live in body_texts_ and not in a local
  // vector.
  const auto piece = [](const std::string& s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  const std::string& line_end = texts.back();
  std::uint64_t length = 0;
  for (std::size_t i = 0; i < form.files.size(); ++i) {
    request.body.push_back(piece(texts[i]));
    // An empty file adds no piece of its own, but its head and line end are still sent.
    if (data[i].size) request.body.emplace_back(data[i].data, data[i].size);
    request.body.push_back(piece(line_end));
  }
  // Starts after the file heads and stops before the last text, the shared line end, so the
  // closing boundary is the final piece.
  for (std::size_t i = form.files.size(); i + 1 < texts.size(); ++i) request.body.push_back(piece(texts[i]));
  for (const auto& p : request.body) length += p.size();

  request.headers.push_back(std::string("Content-Type: multipart/form-data; boundary=") + boundary);
  request.headers.push_back("Content-Length: " + std::to_string(length));
  return Send(request, connection_->host.c_str());
}

// 0 means that there is no transfer to ask.
int HttpClient::StatusCode() const { return transfer_ ? transfer_->Status() : 0; }

// Returns 0 and leaves *length alone when the backend reports a negative length. A null length
// just asks whether the length is known.
int HttpClient::QueryContentLength(std::uint64_t* length) const {
  if (!transfer_) return 0;
  const std::int64_t n = transfer_->ContentLength();
  if (n < 0) return 0;
  if (length) *length = static_cast<std::uint64_t>(n);
  return 1;
}

// Has three modes: without a buffer it reports how many bytes are available, with single it does
// one read, and otherwise it collects the response until it falls quiet. In the last mode *bytes
// is kept up to date, so it is right even when a later read fails.
int HttpClient::ReadResponse(void* buffer, std::uint32_t size, std::uint32_t* bytes, bool single) {
  if (!transfer_) return 0;
  if (!buffer || size == 0) {
    std::size_t available = 0;
    const bool ok = transfer_->Available(&available);
    // The count is capped to what 32 bits can hold.
    if (bytes) *bytes = static_cast<std::uint32_t>(std::min<std::size_t>(available, 0xFFFFFFFFu));
    return ok ? 1 : 0;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t got = 0;
  if (single) {
    const bool ok = transfer_->Read(out, size, &got);
    if (bytes) *bytes = static_cast<std::uint32_t>(got);
    return ok ? 1 : 0;
  }
  std::uint32_t total = 0;
  if (bytes) *bytes = 0;
  // Quiet counts reads in a row that brought nothing, and ten end the loop with success. Data sets
  // it to 0 and the same pass raises it to 1, so nine empty reads after the last data are enough.
  // With the 10 ms sleeps, a response without any data takes about 100 ms.
  for (int quiet = 0;;) {
    if (total < size) {
      if (!transfer_->Read(out + total, size - total, &got)) return 0;
    } else {
      // The buffer is full: more data means the response does not fit.
      std::uint8_t probe;
      if (!transfer_->Read(&probe, 1, &got)) return 0;
      // The probe byte is lost, but the call fails anyway; the buffer is full and *bytes equals
      // size.
      if (got) return 0;
    }
    if (got) {
      total += static_cast<std::uint32_t>(got);
      if (bytes) *bytes = total;
      quiet = 0;
      sys::Sleep(50);
    } else {
      sys::Sleep(10);
    }
    if (++quiet == 10) return 1;
  }
}

// Finds the client by its root handle and passes the report on; an unknown handle is ignored.
void HttpStatusCallback(const void* handle, std::uintptr_t context, std::uint32_t status, const void* information,
                        std::uint32_t length) {
  HttpStatusFunction callback;
  {
    std::lock_guard<std::mutex> guard(detail_http_client::client_list().lock);
    for (HttpClient* c : detail_http_client::client_list().clients) {
      if (c->RootHandle() == handle) {
        // The callback is copied under the lock and called after its release, so it may itself
        // create or close clients without blocking on the list.
        callback = c->StatusCallback();
        break;
      }
    }
  }
  if (callback) callback(handle, context, status, information, length);
}

// Turns each 3 bytes into 4 characters of 6 bits: "Man" gives "TWFu". With url_safe, '+' and '/'
// come out as "%2b" and "%2f", which makes the output longer than the count of encoded characters.
std::string Base64Encode(const void* data, std::size_t size, bool url_safe) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* in = static_cast<const std::uint8_t*>(data);
  std::string out;
  out.reserve((size + 2) / 3 * 4 * (url_safe ? 3 : 1) + (size / 38 + 2) * 2);
  std::size_t encoded = 0;
  const auto put = [&](char c) {
    if (url_safe && (c == '+' || c == '/')) {
      out += c == '+' ? "%2b" : "%2f";
    } else {
      out += c;
    }
    // Counts Base64 characters and not output bytes, so escapes and line breaks do not disturb the
    // padding at the end.
    ++encoded;
    if (out.size() % 76 == 0) out += "\r\n";
  };
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(in[i]) << 16 | static_cast<std::uint32_t>(in[i + 1]) << 8 | in[i + 2];
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put(kAlphabet[v & 63]);
  }
  // One byte left makes two characters, the second holding its low 2 bits shifted up by 4: "M"
  // (77) gives 19 and 16, so "TQ==".
  if (size - i == 1) {
    put(kAlphabet[in[i] >> 2]);
    put(kAlphabet[(in[i] & 3) << 4]);
  } else if (size - i == 2) {
    const std::uint32_t v = static_cast<std::uint32_t>(in[i]) << 8 | in[i + 1];
    put(kAlphabet[v >> 10]);
    put(kAlphabet[(v >> 4) & 63]);
    put(kAlphabet[(v & 15) << 2]);
  }
  for (; encoded % 4; ++encoded) out += '=';
  return out;
}

// Escapes byte by byte, with a space as "%20" and not '+'. Both bytes of a double-byte character
// are escaped, because the second may look like plain ASCII: where 0x95 is a lead byte, the pair
// 0x95 0x5C becomes "%95%5C".
std::string UrlEscape(std::string_view text) {
  using detail_http_client::append_escape;
  std::string out;
  out.reserve(3 * text.size() + 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A lead byte at the very end has no partner; it falls to the next branch and is escaped alone
    // if it is above 0x7F.
    if (sys::IsDBCSLeadByte(c) && i + 1 < text.size()) {
      append_escape(out, c);
      append_escape(out, static_cast<unsigned char>(text[++i]));
    } else if (detail_http_client::reserved(c) || c < 0x21 || c > 0x7F) {
      append_escape(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Maximum counts the terminating NUL, and 0 means no limit: output then needs up to three times
// the text plus one. The cut may fall inside an escape: "a b" with a maximum of 4 gives "a%2".
char* UrlEscape(const char* text, char* output, std::size_t maximum) {
  if (!output) return nullptr;
  const std::string escaped = UrlEscape(text ? std::string_view(text) : std::string_view());
  const std::size_t n = maximum ? std::min(escaped.size(), maximum - 1) : escaped.size();
  std::memcpy(output, escaped.data(), n);
  output[n] = '\0';
  return output;
}

// Undoes the %XX escapes and copies everything else, so '+' stays '+' and a '%' without two hex
// digits after it stays as it is. "%4a" gives 4 * 16 + 10 = 74, the letter 'J'.
std::string UrlUnescape(std::string_view text) {
  using detail_http_client::hex_value;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) << 4 | hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Writes at most kUrlUnescapeMax characters with the NUL and cuts longer results. The result is
// complete before output is written, so text and output may be the same buffer.
char* UrlUnescape(const char* text, char* output) {
  if (!output) return nullptr;
  const std::string plain = UrlUnescape(text ? std::string_view(text) : std::string_view());
  const std::size_t n = std::min(plain.size(), kUrlUnescapeMax - 1);
  std::memcpy(output, plain.data(), n);
  output[n] = '\0';
  return output;
}
