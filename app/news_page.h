#pragma once
// The launcher's "お知らせ" page (template 128): the maker's news page when
// the player allows online features, else the local "doc\index.html",
// shown as text (news_html.h) with its links under it. A link to a web
// page goes to the desktop's browser through the opener.
#include <string>

#include "app/news_html.h"
#include "sys/dialog.h"

namespace varune::app {

constexpr int kNewsView = 1297;
// Sent by the launcher when the window's DPI changed.
constexpr unsigned kNewsDpiChanged = 0x0400 + 25;

const sys::DialogModel& NewsPageTemplate();
sys::INT_PTR NewsPageProc(sys::Dialog& page, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);

// The product's query: product id, edition word and version (never the
// account).
std::string ProductQuery();
// The URL of the local document: its path, "?", the product query and
// "&title=" with the program's description as percent-encoded UTF-8.
std::string LocalNewsUrl();
// The URL of the online page: the information server, "?" and the
// account query (with the stored account).
std::string OnlineNewsUrl();

// What the page shows: the document, where it came from and its zoom.
struct NewsPageState {
  NewsDocument document;
  std::string url;     // the URL shown (local with its query, online without)
  bool online = false; // the online page was loaded
  float zoom = 1.0f;   // the page's own zoom (1.0 = 100 %)
  int zoom_percent = 100;
};
const NewsPageState& CurrentNewsPage();

// Logs a failed navigation: the title line, the status code when there is
// one, the URL cut at its '?', then an empty line.
void LogNavigateError(long status, bool has_status, const std::string& url);
// The zoom in percent for a DPI scale and the page's zoom.
int NewsZoomPercent(float dpi_scale, float zoom);

}  // namespace varune::app
