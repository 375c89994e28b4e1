/*
 * Loads a news document, shows it in the page's document control and opens the links the player
 * clicks. On WM_INITDIALOG the dialog procedure resets the single shared NewsPageState, fills it
 * from the network or from the local file, and Show copies it into the control. Later messages
 * work from that state: a click uses the control's selection as an index into the stored links,
 * and a DPI change recomputes the zoom without loading again. Full URLs with their query are kept
 * apart from the shortened form that UrlForLog makes for logs, messages and the stored online
 * address.
 */
#include "app/news_page.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "platform/online.h"
#include "platform/program_info.h"
#include "platform/shell_settings.h"
#include "sys/codepage.h"
#include "sys/opener.h"

namespace varune::app {

namespace detail_news_page {

// Bytes of a page the launcher reads at most.
constexpr std::uint32_t kPageLimit = 1 << 20;

// The one state behind the page; LinkClicked and ApplyZoom read it long after the load, so it has
// to outlive each message.
NewsPageState& State() {
  static NewsPageState state;
  return state;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool IsWebLink(const std::string& href) { return StartsWith(href, "http:") || StartsWith(href, "https:"); }

// The local document; an empty document (and a logged error) when missing.
void LoadLocal(NewsPageState& s) {
  s.url = LocalNewsUrl();
  s.online = false;
  // LocalNewsUrl appends a query to the file path; cutting it off again gives the name to open.
  const std::string path = UrlForLog(s.url);
  std::uint32_t size = 0;
  void* data = LoadFileA(path.c_str(), &size, kPageLimit);
  if (!data) {
    LogNavigateError(0, false, s.url);
    s.document = {};
    return;
  }
  s.document = HtmlToText(std::string_view(static_cast<const char*>(data), size));
  // HtmlToText copies what it keeps into the document's own strings, so the buffer can be released
  // here.
  std::free(data);
}

// The online page; false (logged) when it cannot be fetched.
bool LoadOnline(NewsPageState& s) {
  std::string url = OnlineNewsUrl();
  // This test comes before the client is created, so a refusal makes no connection; the caller
  // then falls back to LoadLocal.
  if (!IsHttpsUrl(url) && AccountStored()) {
    LogPrintf("news: the account goes to the information server over https only; the local page is shown");
    sys::SecureZero(url);
    return false;
  }
  HttpClient client;
  // The page's room is made only for a page that came: an unreachable
  // server costs no megabyte of zeroed memory.
  std::vector<char> body;
  std::uint32_t got = 0;
  bool ok = false;
  if (client.RootHandle() && client.OpenUrl(url.c_str())) {
    const int status = client.StatusCode();
    if (status >= 200 && status < 300) body.resize(kPageLimit);
    // The status is tested again because the buffer has room only after a 2xx answer; for other
    // answers body is still empty.
    if (status >= 200 && status < 300 && client.ReadResponse(body.data(), kPageLimit, &got, false)) {
      ok = true;
    } else {
      LogNavigateError(status, true, url);
    }
  } else {
    LogNavigateError(0, false, url);
  }
  client.Close();
  // The state is written only on success, so after a failure LoadLocal starts from the reset
  // state. The stored URL is the shortened one, as the full one carries the account query.
  if (ok) {
    s.url = UrlForLog(url);
    s.online = true;
    s.document = HtmlToText(std::string_view(body.data(), got));
  }
  sys::SecureZero(url);
  return ok;
}

void ApplyZoom(sys::Dialog& page) {
  NewsPageState& s = State();
  const DpiScale scale = GetDpiScale(nullptr);
  // The font scale is derived from the rounded percentage, so the control and zoom_percent agree:
  // a DPI scale of 1.25 at zoom 1.0 gives 125 and a font scale of 1.25.
  s.zoom_percent = NewsZoomPercent(scale.y, s.zoom);
  if (sys::Control* view = page.Item(kNewsView)) view->font_scale = static_cast<float>(s.zoom_percent) / 100.0f;
}

void Show(sys::Dialog& page) {
  NewsPageState& s = State();
  sys::Control* view = page.Item(kNewsView);
  if (!view) return;
  view->text = s.document.text;
  view->items.clear();
  // One item per link in the same order: LinkClicked takes the item's index as the index into
  // document.links, so skipping or sorting entries here would open the wrong page.
  for (const NewsLink& link : s.document.links) view->items.push_back("→ " + link.text);
  view->selection = -1;
  // An online page is shown on black; the local page keeps its own look.
  view->background = s.online ? 0xFF000000u : 0u;
  ApplyZoom(page);
}

void LinkClicked(int index) {
  const NewsPageState& s = State();
  // With nothing selected the index is -1, which ends here.
  if (index < 0 || static_cast<std::size_t>(index) >= s.document.links.size()) return;
  const std::string& href = s.document.links[static_cast<std::size_t>(index)].href;
  // The shortened address is for the log and the message box; the full href is what goes to the
  // opener.
  const std::string shown = UrlForLog(href);
  // Only web pages go to the browser; mail and other links are not diverted.
  if (!IsWebLink(href)) {
    LogPrintf("launcher: the link \"%s\" is not a web page; it is not opened", shown.c_str());
    return;
  }
  sys::OpenFailure why;
  switch (sys::OpenWithDesktop(href, &why)) {
    case sys::OpenResult::Opened:
      LogPrintf("launcher: \"%s\" handed to the desktop's browser (xdg-open)", shown.c_str());
      return;
    case sys::OpenResult::Refused:
      LogPrintf("launcher: the page \"%s\" is not opened: not an address the game opens", shown.c_str());
      return;
    case sys::OpenResult::Failed:
      break;
  }
  // The log says why; the player is told that nothing opened, and where the
  // page is.
  std::string reason, told;
  // A nonzero spawn_error is an errno value from starting xdg-open, so it is examined first; the
  // exit status tells something only when the program ran.
  if (why.spawn_error == ENOENT) {
    reason = "xdg-open is not installed (the package xdg-utils)";
    told = "ブラウザを開くための xdg-open がありません（パッケージ xdg-utils）。";
  } else if (why.spawn_error != 0) {
    reason = std::strerror(why.spawn_error);
    told = "ブラウザを開くための xdg-open を起動できませんでした。";
  } else if (why.status == 3) {
    reason = "xdg-open found no program for it (status 3)";
    told = "このページを開くブラウザが見つかりません。";
  } else {
    reason = "xdg-open ended with status " + std::to_string(why.status);
    told = "ブラウザがページを開けませんでした。";
  }
  LogPrintf("launcher: the page \"%s\" could not be opened: %s", shown.c_str(), reason.c_str());
  // MessageBoxA takes the text in CP932, while the strings here are UTF-8.
  const std::string text = sys::Utf8ToCp932("ページを開けませんでした。\n" + shown + "\n" + told);
  const std::string caption = sys::Utf8ToCp932("エラー");
  sys::MessageBoxA(nullptr, text.c_str(), caption.c_str(), sys::MB_ICONWARNING);
}

}  // namespace detail_news_page

using namespace detail_news_page;

const NewsPageState& CurrentNewsPage() { return State(); }

std::string ProductQuery() {
  // The account query without the account.
  std::string query = AccountQuery();
  // Cuts from "&account=" to the end, so a parameter placed after the account would be lost too.
  // The bytes are zeroed before the resize because shrinking a string does not clear them.
  const std::size_t account = query.find("&account=");
  if (account != std::string::npos) {
    sys::SecureZero(&query[account], query.size() - account);
    query.resize(account);
  }
  return query;
}

std::string LocalNewsUrl() {
  const char* path = GetFilePath(DataPathTable, 4, "index.html");
  std::string url = path ? path : "";
  url += "?";
  url += ProductQuery();
  url += "&title=";
  // The description is CP932; the query carries it as UTF-8. Every byte
  // outside the unreserved set is escaped.
  const std::string title = sys::Cp932ToUtf8(GetFileDescription());
  static const char kHex[] = "0123456789ABCDEF";
  // The unsigned type matters: with a signed char, bytes from 0x80 up would give a negative index
  // into kHex. The bytes E3 81 82 become "%E3%81%82", and a space becomes "%20".
  for (unsigned char c : title) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

std::string OnlineNewsUrl() {
  std::string url = InfoServerBase();
  // A base that already has a query is extended with "&"; otherwise "?" starts one.
  url += url.find('?') == std::string::npos ? "?" : "&";
  url += AccountQuery();
  return url;
}

int NewsZoomPercent(float dpi_scale, float zoom) {
  // Adding 0.5 before the cast rounds positive values to the nearest percent: 1.125 at zoom 1.0
  // gives 112.5, then 113.
  return static_cast<int>(dpi_scale * zoom * 100.0f + 0.5f);
}

// Callers may pass the full URL, since the query is cut off here before anything is logged.
void LogNavigateError(long status, bool has_status, const std::string& url) {
  LogPrintf("[Infomation Navigate error]");
  if (has_status) LogPrintf("Status code: %ld", status);
  LogPrintf("URL        : %s", UrlForLog(url).c_str());
  LogPrintf("%s", "");
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The document control covers the whole page.
const sys::DialogModel& NewsPageTemplate() {
  static const sys::DialogModel model = [] {
    sys::DialogModel m;
    m.template_id = 128;
    m.width = 380;
    m.height = 196;
    m.x = 4;
    m.y = 16;
    m.controls.push_back({kNewsView, sys::ControlKind::Document, "", 0, 0, 380, 196, 0});
    return m;
  }();
  return model;
}

sys::INT_PTR NewsPageProc(sys::Dialog& page, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  switch (message) {
    case sys::WM_INITDIALOG: {
      sys::EmbedTabPage(page);
      NewsPageState& s = State();
      s = {};
      // LoadOnline runs only when ConnectNetwork is set, and any failure in it leads to the local
      // document. Loading finishes before Show, which copies the state as it stands.
      if (!ConnectNetwork || !LoadOnline(s)) LoadLocal(s);
      Show(page);
      return 1;
    }
    case sys::WM_NOTIFY:
      // Here lparam is the notification code itself, not a pointer to a structure as in a Win32
      // WM_NOTIFY.
      if (static_cast<int>(wparam) == kNewsView && lparam == sys::NM_CLICK) {
        LinkClicked(page.Selection(kNewsView));
        return 1;
      }
      return 0;
    case kNewsDpiChanged:
      ApplyZoom(page);
      return 1;
    default:
      return 0;
  }
}

}  // namespace varune::app
