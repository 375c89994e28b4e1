/*
 * Keeps the player's online account, asks the information server for texts and logins, posts
 * screenshots, and checks for and downloads updates. The account lives in UserAccount as a packed
 * "username=…&password=…" text; its body goes into the query of information-server URLs, so those
 * URLs are wiped after use and cut at '?' before logging. Answers start with a status number,
 * which the parsers here split from the lines after it. LoginTest and UpdateDownload run their
 * requests on a worker thread and hand results back through an atomic flag and a mutex. An update
 * goes from CheckUpdateAvailable through ReadUpdateEntries into the shared entry list, which
 * UpdateDownload::Start empties.
 */
#include "platform/online.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "platform/program_info.h"
#include "platform/registry.h"
#include "platform/system_library.h"
#include "platform/zf.h"
#include "sys/clock.h"
#include "sys/codepage.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/keyring.h"
#include "sys/message_queue.h"

namespace detail_online {

constexpr char kMain[] = "main";
constexpr char kAccountValue[] = "UserAccount";
// Bytes kept of the user name and of the password, counted before escaping.
constexpr std::size_t kFieldLimit = 79;
// Size of the account text including its terminating zero, so at most 1023 characters are packed.
constexpr std::size_t kAccountTextSize = 1024;
constexpr std::uint32_t kAnswerSize = 4096;

// The lock covers both strings, so SetServerAddresses replaces them as a pair.
struct Addresses {
  std::mutex lock;
  std::string info = kDefaultInfoServer;
  std::string update = kDefaultUpdateServer;
};
Addresses& addresses() {
  static Addresses a;
  return a;
}

// Becomes 1 when an answer with code 100 is applied; storing or clearing the account sets it back
// to 0.
std::atomic<int>& logged_in() {
  static std::atomic<int> flag{0};
  return flag;
}

std::string cp(const char* utf8) { return sys::Utf8ToCp932(utf8); }

// Two lower-case digits per byte, high half first: 0x3F gives "3f".
std::string hex_of(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Reverses hex_of and also takes upper-case digits: "3f" gives 3 * 16 + 15 = 63. Odd length or a
// foreign character returns false, and then out may already hold the bytes decoded before it, so
// the caller has to clear it.
bool bytes_of_hex(std::string_view hex, std::vector<std::uint8_t>* out) {
  out->clear();
  if (hex.size() % 2) return false;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return true;
}

// Keeps the account in the keyring; one log line (once per run) when there
// is none.
void keep_in_keyring() {
  sys::SecretStore& store = sys::CurrentSecretStore();
  bool kept = false;
  // An empty account removes the stored secret, so the keyring follows whatever UserAccount holds
  // when this is called.
  if (UserAccount.empty()) {
    kept = store.Clear(kOnlineProductId);
  } else {
    // The packed account is binary and may contain zero bytes; as hex it stays plain text that
    // LoadStoredAccount can turn back into bytes.
    std::string secret = hex_of(UserAccount);
    kept = store.Store(kOnlineProductId, "brevane_1 account", secret);
    sys::SecureZero(secret);
  }
  static std::atomic<bool> said{false};
  // The exchange comes last, so the flag is used up by a real failure with an account present and
  // not by a successful call.
  if (!kept && !UserAccount.empty() && !said.exchange(true)) {
    LogPrintf("%s", "online: no keyring service; the account is kept for this run only");
  }
}

// The C library's strtok over a copy: the next token after skipping the
// delimiters; the delimiter that ended it is consumed.
struct Tokenizer {
  std::string text;
  std::size_t pos = 0;
  // The delimiter set may differ from call to call, as in "code message" followed by "key=value"
  // lines. strchr also finds its own terminator, hence the separate tests for '\0': a zero byte in
  // the text counts as an ordinary character. Returns false, leaving token alone, when nothing but
  // delimiters remains.
  bool next(const char* delims, std::string* token) {
    while (pos < text.size() && std::strchr(delims, text[pos]) && text[pos] != '\0') ++pos;
    if (pos >= text.size()) return false;
    const std::size_t start = pos;
    while (pos < text.size() && !(text[pos] != '\0' && std::strchr(delims, text[pos]))) ++pos;
    token->assign(text, start, pos - start);
    if (pos < text.size()) ++pos;
    return true;
  }
  // Peeks at the next unread character without consuming it; '\0' at the end of the text.
  char at() const { return pos < text.size() ? text[pos] : '\0'; }
};

// Splits "100 OK\n…" into code 100 and message "OK", leaving the tokenizer behind the line end for
// the parameters. An answer without a token gets has_code false and the message "Error". A first
// token that is not a number still counts as a code, with atoi giving 0.
ServerAnswer parse_head(Tokenizer* t) {
  ServerAnswer a;
  std::string token;
  if (!t->next(" ", &token)) {
    a.message = "Error";
    return a;
  }
  a.has_code = true;
  a.code = std::atoi(token.c_str());
  if (t->next("\r\n", &token)) a.message = token;
  return a;
}

// The search is bounded by n, so the buffer needs no terminator.
std::string answer_text(const char* buffer, std::uint32_t n) {
  // The answer ends at its first zero byte, as a C string would.
  const char* end = static_cast<const char*>(std::memchr(buffer, '\0', n));
  return std::string(buffer, end ? static_cast<std::size_t>(end - buffer) : n);
}

// The last path component, without query or fragment: "a/b.zip?x=1/2" is first cut to "a/b.zip"
// and then gives "b.zip". npos is the largest value, so min picks whichever mark comes first and
// keeps the whole text when there is neither. A path ending in '/' gives an empty string.
std::string file_part(std::string_view url) {
  const std::string_view path = url.substr(0, std::min(url.find('?'), url.find('#')));
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace detail_online

using detail_online::cp;

// ---------------------------------------------------------------------------

void LoadServerAddresses() {
  char buffer[2084] = {};
  std::uint32_t size = 0;
  std::string info = kDefaultInfoServer, update = kDefaultUpdateServer;
  // A setting that is missing, unreadable or of size 0 leaves the default address in place.
  // strnlen drops a terminator stored with the value, and the read is one byte shorter than the
  // buffer.
  if (ReadRegistryValue(HKEY_CURRENT_USER, detail_online::kMain, kInfoServerSetting, buffer, sizeof buffer - 1,
                        &size) && size) {
    info = std::string(buffer, strnlen(buffer, size));
  }
  std::memset(buffer, 0, sizeof buffer);
  if (ReadRegistryValue(HKEY_CURRENT_USER, detail_online::kMain, kUpdateServerSetting, buffer, sizeof buffer - 1,
                        &size) && size) {
    update = std::string(buffer, strnlen(buffer, size));
  }
  SetServerAddresses(std::move(info), std::move(update));
}

void SetServerAddresses(std::string info, std::string update) {
  auto& a = detail_online::addresses();
  std::lock_guard<std::mutex> guard(a.lock);
  a.info = std::move(info);
  a.update = std::move(update);
}

// Returns a copy made while the lock is held, so a later SetServerAddresses cannot change it under
// the caller.
std::string InfoServerBase() {
  auto& a = detail_online::addresses();
  std::lock_guard<std::mutex> guard(a.lock);
  return a.info;
}

std::string UpdateServerBase() {
  auto& a = detail_online::addresses();
  std::lock_guard<std::mutex> guard(a.lock);
  return a.update;
}

// Information-server URLs carry the account in the query, so log lines get just the part before
// '?'. Without a '?' the whole URL is kept.
std::string UrlForLog(std::string_view url) { return std::string(url.substr(0, url.find('?'))); }

// Compares the scheme without regard to ASCII case; a text shorter than the prefix is refused
// before any indexing.
bool IsHttpsUrl(std::string_view url) {
  constexpr std::string_view kHttps = "https://";
  if (url.size() < kHttps.size()) return false;
  for (std::size_t i = 0; i < kHttps.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kHttps[i]) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

bool StoreAccount(const char* user, const char* password) {
  using namespace detail_online;
  // Null counts as empty. The cut comes before the escaping, so it can't split an escape sequence.
  const auto field = [](const char* text) {
    std::string s(text ? text : "");
    if (s.size() > kFieldLimit) s.resize(kFieldLimit);
    std::string escaped = UrlEscape(s);
    sys::SecureZero(s);
    return escaped;
  };
  std::string escaped_user = field(user), escaped_password = field(password);
  std::string text = "username=" + escaped_user + "&password=" + escaped_password;
  // With percent escapes of three characters per byte, two full fields need 9 + 237 + 10 + 237 =
  // 493 characters, well inside the limit.
  if (text.size() > kAccountTextSize - 1) text.resize(kAccountTextSize - 1);
  std::uint32_t blob_size = 0;
  // The terminating zero is packed too; ExpandAccount stops at it when it reads the text back.
  sys::LocalBlock blob = ByteToZip(text.c_str(), 6, static_cast<std::uint32_t>(text.size() + 1), &blob_size);
  sys::SecureZero(text);
  sys::SecureZero(escaped_user);
  sys::SecureZero(escaped_password);
  // clear() alone leaves the old bytes in the vector's memory, so they are overwritten first.
  if (!UserAccount.empty()) sys::SecureZero(UserAccount.data(), UserAccount.size());
  UserAccount.clear();
  // If packing failed, UserAccount stays empty: keep_in_keyring then clears the stored secret as
  // well, and the function returns false.
  if (blob) {
    UserAccount.assign(blob.data(), blob.data() + blob_size);
    sys::SecureZero(blob.data(), blob_size);
  }
  // The server has not yet accepted the new account, so an earlier login no longer counts.
  logged_in().store(0);
  keep_in_keyring();
  DeleteRegistryValue(HKEY_CURRENT_USER, kMain, kAccountValue);
  return !UserAccount.empty();
}

// Returns the account as readable text, or an empty string when there is none or it can't be
// unpacked. The unpacked block is wiped here; wiping the returned string is up to the caller, as
// ReadAccountFields does.
std::string ExpandAccount() {
  if (UserAccount.empty()) return {};
  std::uint32_t size = 0;
  sys::LocalBlock text = ZipToByte(UserAccount.data(), UserAccount.size(), &size);
  if (!text) return {};
  std::string out(reinterpret_cast<const char*>(text.data()), strnlen(reinterpret_cast<const char*>(text.data()), size));
  sys::SecureZero(text.data(), size);
  return out;
}

bool ReadAccountFields(std::string* user, std::string* password) {
  std::string text = ExpandAccount();
  if (text.empty()) return false;
  // Finds key at or after from, unescapes the value up to the next '&' or the end of the text, and
  // returns where the value ended. For "username=ab&password=c" the user runs from 9 to 11, and
  // the password search starts at 11. On a missing password the user has already been written
  // although the function returns false.
  const auto take = [&text](const char* key, std::size_t from, std::string* out) -> std::size_t {
    const std::size_t at = text.find(key, from);
    if (at == std::string::npos) return std::string::npos;
    const std::size_t start = at + std::strlen(key);
    const std::size_t end = std::min(text.find('&', start), text.size());
    std::string raw = text.substr(start, end - start);
    *out = UrlUnescape(raw);
    sys::SecureZero(raw);
    return end;
  };
  const std::size_t after = take("username=", 0, user);
  const bool ok = after != std::string::npos && take("password=", after, password) != std::string::npos;
  sys::SecureZero(text);
  return ok;
}

// Removes the account from memory, keyring and settings, and drops the login parameters and flag
// that came from it.
void ClearAccount() {
  if (!UserAccount.empty()) sys::SecureZero(UserAccount.data(), UserAccount.size());
  UserAccount.clear();
  sys::CurrentSecretStore().Clear(kOnlineProductId);
  DeleteRegistryValue(HKEY_CURRENT_USER, detail_online::kMain, detail_online::kAccountValue);
  SetLoginParams({});
  detail_online::logged_in().store(0);
}

void LoadStoredAccount() {
  using namespace detail_online;
  UserAccount.clear();
  std::vector<std::uint8_t> old(kUserAccountLimit);
  std::uint32_t size = 0;
  // An account in the settings takes precedence over the keyring: it is loaded, handed to the
  // keyring and deleted from the settings, so later runs take the keyring path below.
  if (ReadRegistryValue(HKEY_CURRENT_USER, kMain, kAccountValue, old.data(), kUserAccountLimit, &size) && size) {
    old.resize(size);
    UserAccount = old;
    sys::SecureZero(old.data(), old.size());
    keep_in_keyring();
    DeleteRegistryValue(HKEY_CURRENT_USER, kMain, kAccountValue);
    LogPrintf("%s", "online: the account was moved out of the settings file");
    return;
  }
  // Reached when the value was absent, empty or could not be read; a leftover is removed before
  // the keyring is asked.
  if (RegistryValueExists(kMain, kAccountValue)) DeleteRegistryValue(HKEY_CURRENT_USER, kMain, kAccountValue);
  std::string secret;
  bool found = false;
  if (sys::CurrentSecretStore().Lookup(kOnlineProductId, &secret, &found) && found) {
    // A secret that is not valid hex or is longer than the limit counts as no account. The clear
    // also drops bytes decoded before a bad digit.
    if (!bytes_of_hex(secret, &UserAccount) || UserAccount.size() > kUserAccountLimit) UserAccount.clear();
  }
  sys::SecureZero(secret);
}

bool AccountStored() { return !UserAccount.empty(); }

namespace detail_online {

// "product=…&type=…&major=…&minor=…&revision=…" from the product version.
std::string product_query() {
  const FixedFileInfo* v = GetExeVersionInfo();
  // Each word holds two 16-bit parts: ms 0x00010002 and ls 0x00030000 give major 1, minor 2,
  // revision 3. The low half of ls is not sent, and without version information all three are 0.
  const unsigned ms = v ? v->product_version_ms : 0, ls = v ? v->product_version_ls : 0;
  char head[256];
  std::snprintf(head, sizeof head, "product=%s&type=%s&major=%d&minor=%d&revision=%d", kOnlineProductId,
                kOnlineEdition, static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF), static_cast<int>(ls >> 16));
  return head;
}

}  // namespace detail_online

std::string AccountQuery() {
  std::string query = detail_online::product_query();
  // The packed account is sent without its first kZipHeaderSize bytes. One no longer than that
  // adds no account parameter, which also keeps the subtraction below from wrapping.
  if (UserAccount.size() > kZipHeaderSize) {
    std::string encoded = Base64Encode(UserAccount.data() + kZipHeaderSize, UserAccount.size() - kZipHeaderSize, true);
    // The encoder breaks its lines; a query carries none.
    encoded.erase(std::remove_if(encoded.begin(), encoded.end(), [](char c) { return c == '\r' || c == '\n'; }),
                  encoded.end());
    query += "&account=";
    query += encoded;
    sys::SecureZero(encoded);
  }
  return query;
}

namespace detail_online {

// Appends product id, '/' and path to the server base, or uses the base alone when path is null or
// empty. No separator is put before the product id, so the base has to end with one. A path
// beginning with "../" steps out of the product's folder. The result contains the account, and
// callers wipe it.
std::string info_url(const char* path) {
  std::string url = InfoServerBase();
  if (path && *path) {
    url += kOnlineProductId;
    url += '/';
    url += path;
  }
  // The base or the path may already carry a query; then the account query is joined to it.
  url += url.find('?') == std::string::npos ? '?' : '&';
  std::string query = AccountQuery();
  url += query;
  sys::SecureZero(query);
  return url;
}

}  // namespace detail_online

// Without an account there is nothing to protect, so any scheme passes. A refusal is logged
// without the query.
bool AccountUrlAllowed(const std::string& url) {
  if (IsHttpsUrl(url) || UserAccount.empty()) return true;
  LogPrintf("online: the account goes over https only; refused %s", UrlForLog(url).c_str());
  return false;
}

namespace detail_online {

// The URL of an information-server text; empty when none may be asked for
// (offline, no account, not https).
std::string text_url(const char* path, const char* extra) {
  if (!ConnectNetwork || UserAccount.empty()) return {};
  std::string url = info_url(path);
  // info_url has already put a '?' into the URL, so '&' is right here. extra is added as it stands
  // and must already be escaped.
  if (extra && *extra) {
    url += '&';
    url += extra;
  }
  if (AccountUrlAllowed(url)) return url;
  sys::SecureZero(url);
  return {};
}

// The network half of WebGetText (any thread); clears the URL.
int fetch_text(std::string* url, std::string* out) {
  if (out) out->clear();
  // An empty URL is text_url's refusal; it returns 0 without a request or a log line.
  if (url->empty()) return 0;
  int ok = 0;
  HttpClient client;
  // One byte larger than the read below may fill, so a zero always follows the answer.
  char buffer[kAnswerSize + 1] = {};
  std::uint32_t n = 0;
  if (client.RootHandle() && client.OpenUrl(url->c_str()) && client.ReadResponse(buffer, kAnswerSize, &n, false)) {
    if (out) *out = answer_text(buffer, n);
    ok = 1;
  } else {
    LogPrintf("WebGetText: the request failed: %s", UrlForLog(*url).c_str());
  }
  client.Close();
  sys::SecureZero(*url);
  return ok;
}

// connected means that some answer arrived, whatever its code. Nothing global is changed here, so
// LoginTest can run this on its worker and leave ApplyLoginOutcome to the thread that collects the
// result.
LoginOutcome login_from(std::string* url) {
  LoginOutcome o;
  std::string text;
  if (fetch_text(url, &text)) {
    o.connected = true;
    o.answer = ParseLoginAnswer(text);
  }
  return o;
}

}  // namespace detail_online

// The two halves are separate so that LoginTest can build the URL on the caller's thread and fetch
// on another.
int WebGetText(const char* path, const char* extra, std::string* out) {
  std::string url = detail_online::text_url(path, extra);
  return detail_online::fetch_text(&url, out);
}

// ---------------------------------------------------------------------------

ServerAnswer ParseLoginAnswer(std::string_view answer) {
  detail_online::Tokenizer t{std::string(answer), 0};
  ServerAnswer a = detail_online::parse_head(&t);
  if (!a.has_code) return a;
  std::string key, value;
  // At most 128 parameters are taken; further lines are ignored.
  for (int i = 0; i < 128; ++i) {
    if (!t.next("=", &key)) break;
    // next() skips leading delimiters, so for "rank=" directly followed by a line end it would
    // take the next line as the value. Peeking first turns that case into an empty value.
    const char c = t.at();
    if (c == '\r' || c == '\n') {
      value.clear();
    } else if (!t.next("\r\n", &value)) {
      // The text ended right after the key, which is therefore not added.
      break;
    }
    a.params.emplace_back(key, value);
  }
  return a;
}

ServerAnswer ParseUploadAnswer(std::string_view answer) {
  detail_online::Tokenizer t{std::string(answer), 0};
  return detail_online::parse_head(&t);
}

// Blocks until the request ends and does not apply the result; the caller passes it to
// ApplyLoginOutcome.
LoginOutcome FetchLogin() {
  std::string url = detail_online::text_url("../login.html", nullptr);
  return detail_online::login_from(&url);
}

void ApplyLoginOutcome(const LoginOutcome& outcome) {
  // A failed connection says nothing about the account, so the earlier parameters and login flag
  // stay.
  if (!outcome.connected) return;
  SetLoginParams(outcome.answer.params);
  if (outcome.answer.has_code && outcome.answer.code == 100) detail_online::logged_in().store(1);
}

std::string ConnectionFailedText() {
  return cp("サーバーとの接続に失敗しました。\nネットワーク接続に異常がなければ\nしばらく間を空けてから試してみてください。");
}

// Gives a heading and a body. The fixed texts are converted to code page 932, while the server's
// message is passed on as received.
std::pair<std::string, std::string> LoginOutcomeNotice(const LoginOutcome& outcome) {
  if (!outcome.connected) return {cp("エラー"), ConnectionFailedText()};
  const bool ok = outcome.answer.has_code && outcome.answer.code == 100;
  return {cp(ok ? "ログインに成功しました" : "エラー"), outcome.answer.message};
}

bool LoggedIn() { return detail_online::logged_in().load() != 0; }
bool IsLogin() { return ConnectNetwork != 0 && LoggedIn(); }

LoginTest::~LoginTest() {
  // The worker writes to this object, so it must end first; destroying a joinable std::thread
  // would also terminate the program.
  if (thread_.joinable()) thread_.join();
}

// Returns false while a request is still running. A finished one that nobody collected is
// collected first, which also applies its outcome, and then a new request starts.
bool LoginTest::Start(sys::HWND notify, sys::UINT message) {
  if (thread_.joinable()) {
    if (!done_.load()) return false;
    Finish();
  }
  // Must come before the thread starts, or Finish could take the previous run's flag for this
  // one's.
  done_.store(false);
  // The settings and the account are read here, on the caller's thread;
  // the worker only talks to the server.
  thread_ = std::thread([this, notify, message, url = detail_online::text_url("../login.html", nullptr)]() mutable {
    LoginOutcome o = detail_online::login_from(&url);
    {
      std::lock_guard<std::mutex> guard(lock_);
      outcome_ = std::move(o);
    }
    // Set after the outcome is stored and before the message is posted, so a handler that calls
    // Finish on that message finds the result ready.
    done_.store(true);
    if (notify) sys::PostMessage(notify, message, 0, 0);
  });
  return true;
}

// Gives nullopt when nothing was started or the worker is still busy. Otherwise the join is short,
// since the worker has at most its message left to post. The outcome is applied on the calling
// thread and can be collected once.
std::optional<LoginOutcome> LoginTest::Finish() {
  if (!thread_.joinable() || !done_.load()) return std::nullopt;
  thread_.join();
  LoginOutcome o;
  {
    std::lock_guard<std::mutex> guard(lock_);
    o = std::move(outcome_);
    outcome_ = {};
  }
  ApplyLoginOutcome(o);
  return o;
}

// Polls every 5 ms until the worker is done, for callers that can't wait for the message; nullopt
// when no request is pending.
std::optional<LoginOutcome> LoginTest::Wait() {
  if (!thread_.joinable()) return std::nullopt;
  while (!done_.load()) sys::Sleep(5);
  return Finish();
}

LoginTest& TheLoginTest() {
  static LoginTest test;
  return test;
}

// A failed request and an empty answer look the same to the caller.
std::string RequestGameServer(const char* path, const char* extra) {
  std::string out;
  if (!WebGetText(path, extra, &out)) out.clear();
  return out;
}

// ---------------------------------------------------------------------------

int PostScreenshot(const HttpForm& form, std::string* answer) {
  using namespace detail_online;
  if (answer) answer->clear();
  if (!ConnectNetwork || UserAccount.empty()) return 0;
  // The account travels in the URL's query and the form in the body, so the same https rule
  // applies as for texts.
  std::string url = info_url("../ss_upload.php");
  int ok = 0;
  if (AccountUrlAllowed(url)) {
    HttpClient client;
    char buffer[kAnswerSize] = {};
    std::uint32_t n = 0;
    if (client.RootHandle() && client.PostForm(url.c_str(), form) &&
        client.ReadResponse(buffer, kAnswerSize - 1, &n, false)) {
      if (answer) *answer = answer_text(buffer, n);
      // Success means that an answer arrived; whether the server took the picture is in its code,
      // which ParseUploadAnswer extracts and UploadNotice turns into text.
      ok = 1;
    } else {
      LogPrintf("PostScreenshot: the request failed: %s", UrlForLog(url).c_str());
    }
    client.Close();
  }
  sys::SecureZero(url);
  return ok;
}

// Code 100 shows the server's message as a notice. Codes 0 to 99 show the connection text in place
// of that message, so 42 hides it; others, such as 101 or a negative code, show it under the error
// heading.
std::pair<std::string, std::string> UploadNotice(bool posted, const ServerAnswer& answer) {
  if (!posted) return {cp("エラー"), ConnectionFailedText()};
  if (!answer.has_code) return {cp("エラー"), "Error"};
  if (answer.code == 100) return {cp("お知らせ"), answer.message};
  if (answer.code >= 0 && answer.code < 100) return {cp("エラー"), ConnectionFailedText()};
  return {cp("エラー"), answer.message};
}

// ---------------------------------------------------------------------------

UpdateEntryList& UpdateEntries() {
  // Filled by ReadUpdateEntries and emptied by UpdateDownload::Start. It has no lock; Start copies
  // the URLs out before its thread begins, so the worker does not touch it.
  static UpdateEntryList entries;
  return entries;
}

// The leading number of the answer; 0 when the answer is empty or does not start with a number.
int UpdateStatus(std::string_view answer) {
  detail_online::Tokenizer t{std::string(answer), 0};
  std::string token;
  return t.next(" \r\n", &token) ? std::atoi(token.c_str()) : 0;
}

// Skips the status and reads "key=value" lines: "101\nmajor=1\nfile=a.zip" appends (1, "1") and
// (4, "a.zip"). Entries are added to what the list already holds. A repeated key gives several
// entries, while latest keeps its last value.
void ReadUpdateEntries(std::string_view answer, UpdateLatest* latest) {
  // The position is the id stored with the value, and other code looks ids up as kUpdateMajor or
  // kUpdateFile, so the order must not change.
  static constexpr const char* kKeys[] = {"name", "major", "minor", "revision", "file", "exec"};
  detail_online::Tokenizer t{std::string(answer), 0};
  std::string token;
  if (!t.next(" \r\n", &token)) return;
  const std::string_view rest = std::string_view(t.text).substr(std::min(t.pos, t.text.size()));
  std::size_t at = 0;
  while (at < rest.size()) {
    const std::size_t end = std::min(rest.find('\n', at), rest.size());
    const std::string_view piece = rest.substr(at, end - at);
    at = end + 1;
    if (piece.empty()) continue;
    for (int id = 0; id < 6; ++id) {
      const std::string_view key = kKeys[id];
      // The line must be longer than the key, which makes the later look at the character behind
      // the key valid.
      if (piece.size() <= key.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < key.size() && same; ++i) {
        char c = piece[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        same = c == key[i];
      }
      if (!same) continue;
      if (piece[key.size()] == '=') {
        std::string value(piece.substr(key.size() + 1));
        // A zero byte ends the value, as in a C string.
        value.resize(strnlen(value.c_str(), value.size()));
        UpdateEntries().emplace_back(id, value);
        if (latest) (*latest)[static_cast<std::size_t>(id)] = value;
      }
      // No key is a prefix of another, so once one matches the rest can't; a match without '='
      // drops the line.
      break;
    }
  }
}

// Sends product and version without the account, unlike info_url.
std::string UpdateRequestUrl() { return UpdateServerBase() + "?" + detail_online::product_query(); }

// The client belongs to the caller, who also closes it. True means status 101; with another status
// the answer is still filled in, and after a failed request it is empty.
bool CheckUpdateAvailable(HttpClient& client, std::string* answer) {
  answer->clear();
  if (!client.RootHandle()) return false;
  const std::string url = UpdateRequestUrl();
  char buffer[detail_online::kAnswerSize + 1] = {};
  std::uint32_t n = 0;
  if (!client.OpenUrl(url.c_str()) || !client.ReadResponse(buffer, detail_online::kAnswerSize, &n, false)) {
    LogPrintf("Connect failed(%d) : %s", static_cast<int>(sys::GetLastError()), UrlForLog(UpdateServerBase()).c_str());
    return false;
  }
  *answer = detail_online::answer_text(buffer, n);
  return UpdateStatus(*answer) == 101;
}

bool CheckUpdate() {
  HttpClient client;
  std::string answer;
  const bool available = CheckUpdateAvailable(client, &answer);
  client.Close();
  return available;
}

// Missing or non-numeric parts become 0, and larger numbers keep their low 16 bits.
UpdateVersion UpdateVersionOf(const UpdateLatest& latest) {
  UpdateVersion v;
  v.major = static_cast<std::uint16_t>(std::atoi(latest[kUpdateMajor].c_str()));
  v.minor = static_cast<std::uint16_t>(std::atoi(latest[kUpdateMinor].c_str()));
  v.revision = static_cast<std::uint16_t>(std::atoi(latest[kUpdateRevision].c_str()));
  return v;
}

std::string UpdateVersionText(const std::string& name, const UpdateVersion& version) {
  // 96 is the character before 'a', so revisions 1 to 26 give 'a' to 'z': 1, 2, 3 is shown as "
  // ver.1.02c". Revision 0 gives a blank.
  const char letter = version.revision == 0 ? ' ' : static_cast<char>(96 + version.revision);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, " ver.%d.%02d%c", version.major, version.minor, letter);
  return name + buffer;
}

std::wstring DownloadFolder() {
  std::string relative = std::string(kOnlineProductId) + "/update";
  return sys::PrivateCacheFolder(relative);
}

void ClearDownloadFolder() {
  const std::wstring folder = DownloadFolder();
  // With an empty folder name the paths below would start at the root directory.
  if (folder.empty()) return;
  for (const sys::DirEntry& e : sys::ListDirectory(folder)) {
    // Partial files go too; subfolders are left alone.
    if (!e.is_directory) sys::DeleteFile(folder + L"/" + e.name);
  }
}

std::string DownloadLocalName(std::string_view url, int index) {
  std::string name = detail_online::file_part(url);
  // The name comes from the server's URL and is joined to the download folder, so one that is
  // empty, a dot name, or contains a separator, colon or zero byte is replaced by one built from
  // the index, such as "update3.tmp".
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos ||
      name.find('\0') != std::string::npos) {
    name = "update" + std::to_string(index) + ".tmp";
  }
  return name;
}

std::string DownloadErrorText(const std::string& url) {
  return UrlForLog(url) + cp(" のダウンロードでエラーが発生しました。\nアップデートを中断します。");
}

std::string CreateErrorText(const std::string& path) {
  return path + cp(" の作成に失敗しました。\nアップデートを中断します。");
}

std::string DownloadProgressText(const std::string& name, std::uint64_t done, std::uint64_t size, int permille) {
  std::string text = name + cp(" をダウンロードしています(");
  text += ByteCountText(done);
  text += '/';
  text += ByteCountText(size);
  char tail[32];
  // Tenths of a percent: 437 is shown as "43.7%".
  std::snprintf(tail, sizeof tail, ")\n%d.%01d%%", permille / 10, permille % 10);
  text += tail;
  text += cp(" 完了しました。");
  return text;
}

// ---------------------------------------------------------------------------

UpdateDownload::~UpdateDownload() {
  // Cancelling first lets Run leave its loops early; Join alone would wait for the whole download.
  Cancel();
  Join();
}

void UpdateDownload::Start() {
  std::vector<std::string> urls;
  for (const auto& [id, value] : UpdateEntries()) {
    if (id == kUpdateFile) urls.push_back(value);
  }
  // The list is used up here; a further start without newly read entries finds no URLs, and Run
  // ends as failed.
  UpdateEntries().clear();
  Start(std::move(urls));
}

void UpdateDownload::Start(std::vector<std::string> urls) {
  // Waits for a previous run to its end without cancelling it. Assigning to a thread that is still
  // joinable would terminate the program.
  Join();
  cancel_.store(false);
  // Set before the thread exists, so Poll can't report the previous run's result for this one.
  result_.store(kRunning);
  {
    std::lock_guard<std::mutex> guard(lock_);
    progress_ = {};
    error_.clear();
  }
  thread_ = std::thread([this, u = std::move(urls)]() mutable { Run(std::move(u)); });
}

UpdateDownload::Progress UpdateDownload::progress() const {
  std::lock_guard<std::mutex> guard(lock_);
  return progress_;
}

// The error is written once the run has ended. It can be empty with kFailed, for example after a
// cancel or a failed size request.
int UpdateDownload::Poll(std::string* error) const {
  const int r = result_.load();
  if (error && r != kRunning) {
    std::lock_guard<std::mutex> guard(lock_);
    *error = error_;
  }
  return r;
}

void UpdateDownload::Join() {
  if (thread_.joinable()) thread_.join();
}

// Stores the text and returns the code for finish(), so the error is in place before the result
// that Poll checks first.
int UpdateDownload::Fail(const std::string& message) {
  LogPrintf("%s", message.c_str());
  {
    std::lock_guard<std::mutex> guard(lock_);
    error_ = message;
  }
  return kFailed;
}

void UpdateDownload::Publish(const std::string& text, int permille, bool force) {
  const std::uint32_t now = sys::timeGetTime();
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The text changes at most every 100 ms unless forced; permille and serial change with each
    // call. The unsigned difference survives the tick counter's wrap: 20 - 0xFFFFFFF0 is 36.
    if (force || now - last_text_ms_ >= 100) {
      progress_.text = text;
      last_text_ms_ = now;
    }
    progress_.permille = permille;
    ++progress_.serial;
  }
  // Called on the worker thread and outside the lock, so the observer may call progress(). It also
  // gets the texts held back above.
  if (observer) observer(text, permille);
}

void UpdateDownload::Run(std::vector<std::string> urls) {
  const auto finish = [this](int result) { result_.store(result); };
  HttpClient client;
  client.SetAbortFlag(&cancel_);
  if (!client.RootHandle() || urls.empty()) {
    if (urls.empty()) LogPrintf("%s", "update: the answer lists no file");
    return finish(kFailed);
  }
  for (const std::string& url : urls) {
    // All URLs are checked before the first request, so one bad entry stops the update with
    // nothing fetched.
    if (!IsHttpsUrl(url)) return finish(Fail(DownloadErrorText(url)));
  }
  // Sizes first: the total is the bar's range.
  std::vector<std::uint64_t> sizes;
  std::uint64_t total = 0;
  for (const std::string& url : urls) {
    std::uint64_t size = 0;
    // A file whose length the server does not state is refused, because the progress total and the
    // checks on received bytes depend on it.
    if (!client.OpenUrl(url.c_str()) || client.StatusCode() != 200 || !client.QueryContentLength(&size)) {
      LogPrintf("Connect failed(%d) : %s", static_cast<int>(sys::GetLastError()), UrlForLog(url).c_str());
      return finish(kFailed);
    }
    if (size > kUpdateFileLimit) return finish(Fail(DownloadErrorText(url)));
    sizes.push_back(size);
    total += size;
  }
  client.Close();
  HttpClient files;
  files.SetAbortFlag(&cancel_);
  const std::wstring folder = DownloadFolder();
  if (folder.empty()) return finish(Fail(CreateErrorText(sys::WideToCp932(L"brevane_1/update"))));
  std::vector<std::uint8_t> buffer;
  std::uint64_t done_all = 0;
  for (std::size_t i = 0; i < urls.size() && !cancel_.load(); ++i) {
    const std::string& url = urls[i];
    const std::string name = DownloadLocalName(url, static_cast<int>(i));
    const std::wstring wname = sys::Cp932ToWide(name);
    const std::wstring final_path = folder + L"/" + wname;
    // Data is written under this name and renamed when complete, so an unfinished file never
    // carries its final name.
    const std::wstring part_path = folder + L"/." + wname + L".part";
    const std::string shown_path = sys::WideToCp932(final_path);
    sys::File file;
    if (!file.Open(part_path, sys::FileMode::CreateAlways)) return finish(Fail(CreateErrorText(shown_path)));
    const auto drop = [&] {
      file.Close();
      sys::DeleteFile(part_path);
    };
    if (!files.RootHandle() || !files.OpenUrl(url.c_str()) || files.StatusCode() != 200) {
      drop();
      return finish(Fail(DownloadErrorText(url)));
    }
    sys::Sleep(100);
    std::uint32_t available = 0;
    files.ReadResponse(nullptr, 0, &available, true);
    // The count just sizes the buffer, with 64 KB as the minimum; the buffer is kept for the next
    // file and grows if needed.
    const std::size_t want = std::max<std::size_t>(available, 64 * 1024);
    if (buffer.size() < want) buffer.resize(want);
    std::uint64_t done_file = 0;
    const std::string shown_name = detail_online::file_part(url);
    {
      // Each file's first text waits its 100 ms like the later ones.
      std::lock_guard<std::mutex> guard(lock_);
      last_text_ms_ = sys::timeGetTime();
    }
    bool first = true, last_empty = false;
    while (!cancel_.load()) {
      // Counts all files together while the text shows this file's bytes: 300 of 1200 gives 250,
      // or 25.0%. A total of 0 would divide by zero.
      const int permille = total ? static_cast<int>(done_all * 1000 / total) : 0;
      Publish(DownloadProgressText(shown_name, done_file, sizes[i], permille), permille, last_empty);
      // An empty read marks the end of the data. The loop goes round once more so that the final
      // state is published with force, and then leaves.
      if (!first && last_empty) break;
      first = false;
      std::uint32_t got = 0;
      if (!files.ReadResponse(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &got, true)) {
        drop();
        // A read that failed because of the cancel is not reported as an error.
        if (cancel_.load()) break;
        return finish(Fail(DownloadErrorText(url)));
      }
      last_empty = got == 0;
      // Checked before writing, so a file never grows past its announced size and permille stays
      // within 1000.
      if (done_file + got > sizes[i]) {
        drop();
        return finish(Fail(DownloadErrorText(url)));
      }
      if (got && !file.Write(buffer.data(), got)) {
        drop();
        return finish(Fail(CreateErrorText(shown_path)));
      }
      done_file += got;
      done_all += got;
    }
    if (cancel_.load()) {
      drop();
      break;
    }
    // The connection may end early without a read error; the byte count shows it.
    if (done_file != sizes[i]) {
      drop();
      return finish(Fail(DownloadErrorText(url)));
    }
    // The data is flushed to disk before the rename, so that after a crash the final name does not
    // stand for missing content.
    const bool synced = file.Sync();
    file.Close();
    if (!synced || !sys::MoveFileReplace(part_path, final_path)) {
      sys::DeleteFile(part_path);
      return finish(Fail(CreateErrorText(shown_path)));
    }
  }
  files.Close();
  if (cancel_.load()) {
    // A cancel also removes the files already completed, so no partial set of an update remains.
    ClearDownloadFolder();
    return finish(kFailed);
  }
  // Poll keeps returning kRunning during this pause, so the last progress stays readable before
  // completion is reported.
  sys::Sleep(finish_delay_ms);
  finish(kComplete);
}
