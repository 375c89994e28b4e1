#pragma once
// The HTTP client of the online features, shaped like the WinInet one it
// stands for: a root handle with at most one connection and one request at
// a time; it fetches a URL, posts a form (URL-encoded, or multipart with
// file parts) and reads the response into a buffer. Every call answers 1 or
// 0. Transfers go through sys/http.h (libcurl): http and https only,
// certificates always checked; a URL's user and password go only over
// https. No URL query, body or credential is ever logged.
//
// Beside it the text encoders the online features build their forms and
// URLs with: Base64Encode, UrlEscape and UrlUnescape.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sys/http.h"

// InternetCrackUrl scheme numbers.
constexpr std::uint32_t INTERNET_SCHEME_UNKNOWN = static_cast<std::uint32_t>(-1);
constexpr std::uint32_t INTERNET_SCHEME_HTTP = 3;
constexpr std::uint32_t INTERNET_SCHEME_HTTPS = 4;
// Status notifications passed to a client's status callback.
constexpr std::uint32_t INTERNET_STATUS_RESOLVING_NAME = sys::kHttpResolving;
constexpr std::uint32_t INTERNET_STATUS_CONNECTING_TO_SERVER = sys::kHttpConnecting;
constexpr std::uint32_t INTERNET_STATUS_SENDING_REQUEST = sys::kHttpSending;
constexpr std::uint32_t INTERNET_STATUS_RECEIVING_RESPONSE = sys::kHttpReceiving;
constexpr std::uint32_t INTERNET_STATUS_REQUEST_COMPLETE = sys::kHttpComplete;

// A form: file fields and text fields, each in order. Nothing is owned:
// names, texts and blocks stay alive while the form is posted.
struct HttpForm {
  struct FileField {
    const char* name;
    const void* value;   // a memory block, or (size 0) a narrow file name
    std::uint32_t size;  // the block's size; 0: value is a file name
    // The file name the part carries; null: value's name (a block: "blob").
    const char* file_name = nullptr;
  };
  struct TextField {
    const char* name;
    const char* value;
  };
  std::vector<FileField> files;
  std::vector<TextField> texts;
};

// handle: the client's root handle; context: 0; information and length:
// none (null, 0).
using HttpStatusFunction = std::function<void(const void* handle, std::uintptr_t context, std::uint32_t status,
                                              const void* information, std::uint32_t length)>;

class HttpClient {
 public:
  // Buffer sizes of the URL parts, terminator included.
  static constexpr std::size_t kSchemeSize = 32, kHostSize = 256, kUserSize = 128, kPasswordSize = 128,
                               kPathSize = 2048, kExtraSize = 1024;
  // The work buffer of a posted URL and the URL-encoded body.
  static constexpr std::size_t kWorkSize = 2084;

  // Open: the root handle when the machine may go online, and a place on
  // the program-wide list of clients.
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Closes the request, the connection and the root handle, clears the
  // buffers that held credentials and leaves the client list.
  void Close();

  // Splits a URL into the six parts below; 0 when it has no scheme or a
  // part does not fit its buffer.
  int CrackUrl(const char* url);
  // Closes the current request and connection and keeps a new connection.
  // With a user or password over anything but https: 0 and one log line.
  int Connect(const char* host, std::uint16_t port, const char* user, const char* password);
  // Closes the current request and connection and fetches the URL (GET).
  int OpenUrl(const char* url);
  // Closes the current request and opens a POST request for the object
  // name on the connection; nothing is sent yet.
  int OpenPostRequest(const char* object);
  // Posts the form: multipart/form-data when it has file fields, else
  // application/x-www-form-urlencoded. Without a connection the URL is
  // cracked and connected first; with one, url is the object name.
  int PostForm(const char* url, const HttpForm& form);
  // Reads the response into buffer. single: one read. Otherwise reads until
  // ten rounds in a row bring nothing (about 0.1 s of silence); 0 when the
  // response does not fit the buffer. A null buffer or a size of 0 gives
  // the bytes available in *bytes.
  int ReadResponse(void* buffer, std::uint32_t size, std::uint32_t* bytes, bool single);

  // The status code of the open request's response (0 without one).
  int StatusCode() const;
  // The response's Content-Length (HttpQueryInfo); 0 without the header or
  // without a request.
  int QueryContentLength(std::uint64_t* length) const;
  // Requests sent from now on end as failed once *flag is set (a running
  // transfer within about 20 ms). Null: none. The flag outlives the client.
  void SetAbortFlag(const std::atomic<bool>* flag) { abort_ = flag; }

  void SetStatusCallback(HttpStatusFunction callback) { status_callback_ = std::move(callback); }
  const HttpStatusFunction& StatusCallback() const { return status_callback_; }
  // The root handle (null when it could not be opened or after Close).
  const void* RootHandle() const { return root_.get(); }

  // The parts of the last cracked URL.
  std::uint32_t SchemeNumber() const { return scheme_number_; }
  std::uint16_t Port() const { return port_; }
  const char* Scheme() const { return scheme_; }
  const char* Host() const { return host_; }
  const char* User() const { return user_; }
  const char* Password() const { return password_; }
  const char* Path() const { return path_; }
  const char* Extra() const { return extra_; }

 private:
  struct Root {};
  struct Connection {
    std::uint32_t scheme_number = INTERNET_SCHEME_HTTP;
    std::string host, user, password;
    std::uint16_t port = 0;
  };

  void CloseRequest();
  void CloseConnection();
  bool CredentialsAllowed(std::uint32_t scheme, const char* user, const char* password) const;
  std::string ConnectionUrl(std::string_view object) const;
  int Send(sys::HttpRequest& request, const char* host_for_log);
  int PostUrlEncoded(sys::HttpRequest& request, const HttpForm& form);
  int PostMultipart(sys::HttpRequest& request, const HttpForm& form);

  std::unique_ptr<Root> root_;
  std::unique_ptr<Connection> connection_;
  // The open request: its head before sending, the transfer after.
  std::unique_ptr<sys::HttpRequest> request_;
  std::unique_ptr<sys::HttpTransfer> transfer_;
  std::vector<std::string> body_texts_;   // the parts the transfer sends
  std::vector<void*> body_files_;         // files loaded for it (LocalFree)
  HttpStatusFunction status_callback_;
  const std::atomic<bool>* abort_ = nullptr;
  std::uint32_t scheme_number_ = INTERNET_SCHEME_UNKNOWN;
  std::uint16_t port_ = 0;
  char scheme_[kSchemeSize] = {};
  char host_[kHostSize] = {};
  char user_[kUserSize] = {};
  char password_[kPasswordSize] = {};
  char path_[kPathSize] = {};
  char extra_[kExtraSize] = {};
};

// The status callback of every client's root handle: passes the
// notification to the first live client with that root handle, if it has a
// status callback.
void HttpStatusCallback(const void* handle, std::uintptr_t context, std::uint32_t status, const void* information,
                        std::uint32_t length);

// Base64 with the standard alphabet, "=" padding and a CR LF whenever the
// output (line ends and escapes counted) reaches a multiple of 76
// characters. url_safe writes "+" and "/" as "%2b" and "%2f".
std::string Base64Encode(const void* data, std::size_t size, bool url_safe);

// Escapes the reserved characters ;/?:@&=+,$#%<>" and every byte outside
// 0x21-0x7F as "%XX" (both bytes of a double-byte CP932 character).
std::string UrlEscape(std::string_view text);
// The same into output: cut to maximum - 1 characters and a terminator when
// maximum is not 0 (0: output holds the whole text). Returns output.
char* UrlEscape(const char* text, char* output, std::size_t maximum);

// "%" and two hex digits become one byte; everything else is copied ("+"
// stays "+", a "%" without two hex digits after it stays "%").
std::string UrlUnescape(std::string_view text);
// The same into output, at most 1,024 bytes with the terminator. Returns
// output.
constexpr std::size_t kUrlUnescapeMax = 1024;
char* UrlUnescape(const char* text, char* output);
