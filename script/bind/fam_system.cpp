// System functions: so far the user icon (a picture loaded by a script,
// divided into cells for the icon markup of text) and its layout record.
#include "platform/file_path.h"
#include "platform/log.h"
#include "script/bind/ports.h"
#include "script/bind/registry.h"
#include "script/bind/usertypes.h"
#include "vlib/sjis.h"

namespace varune::bind {

namespace ops {
namespace {

UserIconPort& user_icon() { return *script_ports().user_icon; }

// No path (nil or empty) releases the icon. A name is looked up under "bmp"
// (file id 18); one that would leave that folder is refused.
OwnedBool load_user_icon(std::optional<std::string_view> path, std::int32_t div_x, std::int32_t div_y,
                         std::int32_t size) {
  if (!path || path->empty()) {
    user_icon().release_user_icon();
    return {0};
  }
  const std::string name(*path);
  if (!sjis::is_contained_name(name)) {
    LogPrintf("%s \"%s\"", "Warning: File path refused.", name.c_str());
    return {0};
  }
  const char* file = GetFilePath(CurrentDataPathTable, 18, name.c_str());
  if (!file) return {0};
  return {user_icon().load_user_icon(file, div_x, div_y, size)};
}

void release_user_icon() { user_icon().release_user_icon(); }
std::string get_user_icon_path() { return user_icon().user_icon_path(); }
OwnedIconInfo get_user_icon_info() { return {user_icon().user_icon_info()}; }

}  // namespace
}  // namespace ops

namespace {

constexpr Binding kSystem[] = {
    BIND_INSTALL("USERICONINF", &install_usericoninf),
    BIND("_LoadUserIcon", ops::load_user_icon, OptStr, I32, I32, I32),
    BIND("_ReleaseUserIcon", ops::release_user_icon),
    BIND("_GetUserIconPath", ops::get_user_icon_path),
    BIND("_GetUserIconInfo", ops::get_user_icon_info),
};

}  // namespace

extern const Family fam_system{"system", kSystem};

}  // namespace varune::bind
