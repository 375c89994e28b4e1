// Staff roll, online and fixed answers: the scripts start the staff roll,
// ask about the online account, build the game server's addresses, encode
// texts for the web, open web pages, ask for the program's names and run
// the update check; a set of questions about the edition has fixed answers.
#include <string>

#include "platform/http_client.h"
#include "platform/log.h"
#include "platform/program_info.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "script/bind/ports.h"
#include "script/bind/registry.h"
#include "script/bind/system_calls.h"
#include "sys/opener.h"

namespace varune::bind {

// The maker's fixed pages of _ShowWebSite kinds 1 to 9.
constexpr const char* kFixedWebPages[9] = {
    "https://www.quillfen.example/",
    "https://www.quillfen.example/brevane/",
    "https://www.quillfen.example/brevane/support/",
    "https://www.quillfen.example/brevane/update/",
    "https://www.quillfen.example/brevane/faq/",
    "https://shop.minato-shobo.example/maker/quillfen/",
    "https://tsukuriba.example/shop/quillfen/",
    "https://www.digicom-dl.example/maker/quillfen/",
    "https://gameport-dl.example/circle/quillfen/",
};

// Returns the escaped text whole when it fits in limit bytes. Otherwise it cuts at limit and moves
// the cut back when it would split an escape: with limit 4, "ab%20" would leave "ab%2", the '%' is
// found two places back and the result is "ab".
std::string url_encode_bounded(std::string_view text, std::size_t limit) {
  std::string escaped = UrlEscape(text);
  if (escaped.size() <= limit) return escaped;
  std::size_t end = limit;
  // Never cut inside a "%XX".
  for (std::size_t back = 1; back <= 2 && back <= end; ++back) {
    if (escaped[end - back] == '%') {
      end -= back;
      break;
    }
  }
  escaped.resize(end);
  return escaped;
}

namespace ops_misc {
namespace {

constexpr const char* kStaffSkipSection = "main";
constexpr const char* kStaffSkipValue = "StaffSkip";

ShellPort& shell() { return *script_ports().shell; }

// A missing or zero StaffSkip value counts as the first showing: the screen is made with false as
// its second argument and 1 is stored, so later calls pass true. The value is written before the
// roll begins, so a start that fails leaves it at 1 too.
bool begin_staffroll(std::string_view file, bool dark) {
  std::uint32_t skip = 0;
  std::uint32_t size = 0;
  const bool read =
      ReadRegistryValue(HKEY_CURRENT_USER, kStaffSkipSection, kStaffSkipValue, &skip, sizeof(skip), &size) != 0;
  TitlePort& title = *script_ports().title;
  title.create_staff_screen(dark, read && skip != 0);
  if (!read || skip == 0) WriteRegistryDword(kStaffSkipSection, kStaffSkipValue, 1);
  if (!title.begin_staff_roll(file)) {
    LogPrintf("%s", "staffroll begin error(new CStaffRoll)");
    return false;
  }
  return true;
}

bool answer_false() { return false; }
std::int32_t answer_zero() { return 0; }
std::int32_t answer_one() { return 1; }
// The unnamed argument is ignored; it is there because the script call passes a number.
std::string answer_empty(std::int32_t) { return {}; }
void ignore_number(std::int32_t) {}

// With ConnectNetwork at 0 the shell isn't asked at all and the answer is false.
bool is_login() { return ConnectNetwork != 0 && shell().is_logged_in(); }
std::string request_game_server(std::string_view path, std::string_view query) {
  return shell().request_game_server(path, query);
}
std::string encode_base64(std::string_view text, bool escape) {
  return Base64Encode(text.data(), text.size(), escape);
}
std::string url_encode(std::string_view text) { return url_encode_bounded(text, 4095); }

// Kind 0 opens the address given by the script; for the other kinds that argument is ignored.
void show_web_site(std::int32_t kind, std::string_view address) {
  // As unsigned, a negative kind becomes a huge number (-1 turns into 4294967295), so the one test
  // below rejects both ends of the range.
  const auto k = static_cast<std::uint32_t>(kind);
  if (k > 9) return;
  // Kinds count from 1 and the table from 0, so kind 9 reads the last entry, index 8.
  const std::string target = k == 0 ? std::string(address) : std::string(kFixedWebPages[k - 1]);
  const sys::OpenResult r = sys::OpenWithDesktop(target);
  if (r == sys::OpenResult::Refused) {
    LogPrintf("_ShowWebSite: refused \"%s\"", target.c_str());
  } else if (r == sys::OpenResult::Failed) {
    LogPrintf("_ShowWebSite: could not open \"%s\"", target.c_str());
  }
}

std::string query_name(std::int32_t kind) {
  const char* text = nullptr;
  switch (kind) {
    case 1:
      text = GetFileDescription();
      break;
    case 2:
      text = GetProductName();
      break;
    case 3:
      text = GetCompanyName();
      break;
    default:
      break;
  }
  // An unknown kind and a name that can't be had both end as an empty text; building a std::string
  // from a null pointer is undefined.
  return text ? text : "";
}

bool check_update() { return shell().check_update(); }

}  // namespace
}  // namespace ops_misc

namespace {

// After the function come the kinds of its arguments, in the order of its parameters, so a changed
// signature needs its row changed as well. Names with the same fixed reply share one function.
constexpr Binding kMisc[] = {
    BIND("_BeginStaffroll", ops_misc::begin_staffroll, Str, Bool),
    BIND("IsDebug", ops_misc::answer_false),
    BIND("IsLeague", ops_misc::answer_false),
    BIND("IsLogin", ops_misc::is_login),
    BIND("_RequestGameServer", ops_misc::request_game_server, Str, Str),
    BIND("_EncodeBase64", ops_misc::encode_base64, Str, Bool),
    BIND("_UrlEncode", ops_misc::url_encode, Str),
    BIND("_ShowWebSite", ops_misc::show_web_site, I32, Str),
    BIND("_QueryName", ops_misc::query_name, I32),
    BIND("CheckUpdate", ops_misc::check_update),
    BIND("set_btlskipmode_id", ops_misc::ignore_number, I32),
    BIND("get_btlskipmode_id", ops_misc::answer_zero),
    BIND("get_btlskipmode_text", ops_misc::answer_empty, I32),
    BIND("IsSkipBattle", ops_misc::answer_false),
    BIND("IsSkipTrain", ops_misc::answer_false),
    BIND("IsEntryRanking", ops_misc::answer_false),
    BIND("_IsSteam", ops_misc::answer_false),
    BIND("_GetDastrel", ops_misc::answer_zero),
    BIND("_GetPelnord", ops_misc::answer_zero),
    BIND("_GetBrevane", ops_misc::answer_one),
};

}  // namespace

// A const object at namespace scope has internal linkage by default; extern lets other source
// files refer to this family.
extern const Family fam_misc{"misc and online", kMisc};

}  // namespace varune::bind
