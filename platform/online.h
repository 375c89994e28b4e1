#pragma once
// The online features' core: the stored account and the query that
// identifies the program, the requests to the information server (a text,
// the login test, the screenshot post), the update check's question and
// answer, and the update download.
//
// Safety rules kept here:
// - The account (in the query, "account=") goes only to https addresses;
//   a request that would carry it elsewhere is refused with one log line
//   and answers as if ConnectNetwork were 0.
// - The account lives in memory (UserAccount of shell_settings.h) and in
//   the desktop keyring (sys/keyring.h), never in the settings file.
// - Logged URLs are cut at their "?".
// - Downloaded files are saved, never run.
//
// Narrow texts are CP932.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http_client.h"
#include "platform/shell_settings.h"
#include "sys/wintypes.h"

// The product id of every request, and the build's edition word.
constexpr char kOnlineProductId[] = "brevane_1";
constexpr char kOnlineEdition[] = "std";

// ---------------------------------------------------------------------------
// Server addresses: two settings of section "main" (REG_SZ), each an
// absolute address ending in "/". Start-up reads them; tests set them.
constexpr char kInfoServerSetting[] = "InfoServerUrl";
constexpr char kUpdateServerSetting[] = "UpdateServerUrl";
constexpr char kDefaultInfoServer[] = "https://info.quillfen.example/brevane/";
constexpr char kDefaultUpdateServer[] = "https://update.quillfen.example/brevane/";
void LoadServerAddresses();
void SetServerAddresses(std::string info, std::string update);
std::string InfoServerBase();
std::string UpdateServerBase();

// The URL as it may be logged: cut at its "?".
std::string UrlForLog(std::string_view url);
// Whether the URL is https (scheme compared without regard to case).
bool IsHttpsUrl(std::string_view url);

// ---------------------------------------------------------------------------
// The account.
// Builds "username=<escaped>&password=<escaped>" (each at most 79 bytes),
// compresses it into UserAccount, keeps it in the keyring (without one: for
// this run only, said once in the log) and clears the logged-in flag.
bool StoreAccount(const char* user, const char* password);
// The account text; empty without an account. The caller clears it
// (sys::SecureZero) after use.
std::string ExpandAccount();
// The user name and password read back (unescaped); false without one.
bool ReadAccountFields(std::string* user, std::string* password);
// Forgets the account (memory, keyring, settings), the login parameters
// and the logged-in flag.
void ClearAccount();
// Start-up: an old "UserAccount" value of the settings is read once, moved
// to the keyring and deleted; otherwise the keyring's account is loaded.
void LoadStoredAccount();
bool AccountStored();

// "product=…&type=…&major=…&minor=…&revision=…" and, with an account,
// "&account=" and the URL-safe Base64 of the account's deflate data (its
// line breaks removed).
std::string AccountQuery();

// Whether a URL that carries the account query may be requested: https
// only; otherwise false and one log line (the URL cut at its "?"). The news
// page asks it before it navigates.
bool AccountUrlAllowed(const std::string& url);

// GETs "<info server>brevane_1/<path>?<account query>[&<extra>]" (no path:
// the base address alone) and reads at most 4,096 bytes into *out. 0
// without ConnectNetwork, without an account, over http, or on failure.
int WebGetText(const char* path, const char* extra, std::string* out);

// ---------------------------------------------------------------------------
// The login test.
struct ServerAnswer {
  bool has_code = false;  // a first token was there
  int code = -1;
  std::string message;
  LoginParams params;     // the login answer's key lines (at most 128)
};
// "code message" on the first line, then "key=value" lines.
ServerAnswer ParseLoginAnswer(std::string_view answer);
// The first line alone (the screenshot post's answer).
ServerAnswer ParseUploadAnswer(std::string_view answer);

struct LoginOutcome {
  bool connected = false;
  ServerAnswer answer;
};
// The request and its answer, on the calling thread.
LoginOutcome FetchLogin();
// The main-thread half: replaces the login parameters (under their lock)
// and sets the logged-in flag on code 100.
void ApplyLoginOutcome(const LoginOutcome& outcome);
// The message box the page shows for it: caption and text (CP932).
std::pair<std::string, std::string> LoginOutcomeNotice(const LoginOutcome& outcome);

bool LoggedIn();
// IsLogin of the scripts: ConnectNetwork and the logged-in flag.
bool IsLogin();

// The login test's worker: Start reads the settings and the account on the
// calling (main) thread and the worker only talks to the server. When it is
// done it posts
// `message` to `notify` (when given); the main thread then calls Finish.
class LoginTest {
 public:
  ~LoginTest();
  // false while one runs.
  bool Start(sys::HWND notify = nullptr, sys::UINT message = 0);
  bool Running() const { return thread_.joinable() && !done_.load(); }
  bool Started() const { return thread_.joinable(); }
  // Main thread: once the worker is done, joins it, applies the outcome
  // and returns it.
  std::optional<LoginOutcome> Finish();
  // Waits for the worker and finishes.
  std::optional<LoginOutcome> Wait();

 private:
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::mutex lock_;
  LoginOutcome outcome_;
};
LoginTest& TheLoginTest();

// _RequestGameServer: WebGetText's answer, or "".
std::string RequestGameServer(const char* path, const char* extra);

// ---------------------------------------------------------------------------
// The screenshot post: the form to "<info server>brevane_1/../ss_upload.php"
// with the account query; at most 4,095 bytes of answer. 0 without
// ConnectNetwork or an account, over http, or on failure.
int PostScreenshot(const HttpForm& form, std::string* answer);
// The caption and text (CP932) shown for an upload answer; `posted` false:
// the request failed.
std::pair<std::string, std::string> UploadNotice(bool posted, const ServerAnswer& answer);
// The connection message (CP932).
std::string ConnectionFailedText();

// ---------------------------------------------------------------------------
// The update check.
enum UpdateEntryId { kUpdateName = 0, kUpdateMajor, kUpdateMinor, kUpdateRevision, kUpdateFile, kUpdateExec };
using UpdateEntryList = std::vector<std::pair<int, std::string>>;
// Every entry read since the last download, in order.
UpdateEntryList& UpdateEntries();
using UpdateLatest = std::array<std::string, 6>;

// The status token's value (0 without one).
int UpdateStatus(std::string_view answer);
// Appends the entries after the status token to UpdateEntries and
// overwrites their latest values.
void ReadUpdateEntries(std::string_view answer, UpdateLatest* latest);
// "<update server>?product=…" (no account).
std::string UpdateRequestUrl();
// Asks the update server; the answer (at most 4,096 bytes) in *answer.
// true when its status is 101.
bool CheckUpdateAvailable(HttpClient& client, std::string* answer);
// The script function: a client of its own.
bool CheckUpdate();

struct UpdateVersion {
  std::uint16_t major = 0, minor = 0, revision = 0;
};
UpdateVersion UpdateVersionOf(const UpdateLatest& latest);
// "<name> ver.<major>.<minor 2 digits><letter>" (letter: blank for 0,
// 'a' + n - 1 otherwise).
std::string UpdateVersionText(const std::string& name, const UpdateVersion& version);

// The download folder: the private "brevane_1/update" under the cache
// folder (empty when it cannot be made safely).
std::wstring DownloadFolder();
// Deletes every file (not folders) in it.
void ClearDownloadFolder();
// A file's local name: the last segment of the URL's path; "", ".", ".."
// or a name with a separator becomes "update<index>.tmp".
std::string DownloadLocalName(std::string_view url, int index);
constexpr std::uint64_t kUpdateFileLimit = 512ull << 20;

// The download's worker. The main thread starts it with the id-4 entries
// of UpdateEntries (which it empties), polls its progress and result,
// cancels it and joins it.
class UpdateDownload {
 public:
  enum Result { kRunning = 0, kComplete = 1, kFailed = 3 };
  struct Progress {
    std::string text;  // CP932; changes at most every 100 ms and at a file's end
    int permille = 0;  // 0..1000
    std::uint64_t serial = 0;  // bumped with every change
  };
  ~UpdateDownload();
  void Start();
  void Start(std::vector<std::string> urls);
  // Sets the cancel flag: the worker stops within a read, empties the
  // download folder and ends with kFailed.
  void Cancel() { cancel_.store(true); }
  bool Cancelled() const { return cancel_.load(); }
  Progress progress() const;
  // kRunning until the worker ends. An error's message (CP932) in *error.
  int Poll(std::string* error = nullptr) const;
  void Join();
  // The pause before success is reported (ms).
  std::uint32_t finish_delay_ms = 1000;
  // Test seam: hears every progress step (text, permille) on the worker.
  std::function<void(const std::string&, int)> observer;

 private:
  void Run(std::vector<std::string> urls);
  int Fail(const std::string& message);
  void Publish(const std::string& text, int permille, bool force);

  std::thread thread_;
  std::atomic<bool> cancel_{false};
  std::atomic<int> result_{kRunning};
  mutable std::mutex lock_;
  Progress progress_;
  std::string error_;
  std::uint32_t last_text_ms_ = 0;  // when the text was last put, or the file started
};

// The message texts of the download (CP932).
std::string DownloadErrorText(const std::string& url);
std::string CreateErrorText(const std::string& path);
std::string DownloadProgressText(const std::string& name, std::uint64_t done, std::uint64_t size, int permille);
