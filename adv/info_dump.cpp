/*
 * Writes a snapshot of the running story to the log in one pass: the autosave header, the flags
 * that are set, the process stack with its script frames, then the backlog and the texts of a
 * choice. The process walk and the script frame index advance together, since scripts are matched
 * to their processes by order alone.
 */
#include "adv/info_dump.h"

#include <cstring>
#include <string>

#include "data/save_file.h"
#include "platform/log.h"
#include "platform/process.h"
#include "script/LuaScript.h"
#include "script/runner.h"
#include "script/story_backlog.h"
#include "script/story_state.h"

namespace varune::adv {

namespace detail_info_dump {
const std::string kDashes(44, '-');

// The header fields are fixed arrays that may be filled to the last byte without a terminator, so
// the length is bounded by the array size.
std::string field(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

// The names of the system flags that the flag line shows.
struct flag_name_t {
  int number;
  const char* text;
};
// Each name carries its own leading blank, so flag_line can append them directly; a flag whose
// number is not in the table, such as 9, is not shown.
constexpr flag_name_t kFlagNames[] = {
    {0, " LoadEnable"},        {1, " SaveEnable"},          {2, " RestartEnable"},     {3, " MsgAutoMode"},
    {4, " DisableSkip"},       {5, " DisableLog"},          {6, " DisableRecord"},     {7, " DisableSystemMenu"},
    {8, " DisableInput"},      {11, " DisableSavePoint"},   {12, " DisableSelSkip"},   {13, " SSUploadEnable"},
    {14, " MsgSkipFlag"},      {16, " SkipRender"},         {17, " MsgUpper"},         {18, " FaceRight"},
    {19, " MultiMsg"},         {20, " CancelLoadSkip"},     {21, " EnableRealtimeScene"},
    {22, " StrictWaitSkipped"}, {23, " MsgSkipMode"},       {24, " DisableCtrlSkip"},  {25, " ThumbnailMosaic"},
};

std::string flag_line() {
  const story::story_t& s = story::story();
  std::string line = "Flags      :";
  for (const flag_name_t& f : kFlagNames) {
    // 23 is the skip switch itself.
    if (f.number == 23 ? s.skip_mode : story::system_flag(f.number)) line += f.text;
  }
  if (s.replay.replaying) line += " Loading";
  return line;
}
}  // namespace detail_info_dump
namespace idump = detail_info_dump;

void write_information_dump() {
  const data::save_header_t& h = data::normal_record().header;
  LogPrintf("%s", "");
  LogPrintf("AutoSave   : %s", idump::field(h.title, sizeof h.title).c_str());
  LogPrintf("%s", idump::kDashes.c_str());
  LogPrintf("size       : %u", h.size);
  LogPrintf("version    : %u", h.version);
  // Only the low 16 bits are shown, as the last number: 0x00010203 prints as 0.0.515.
  LogPrintf("ProductVer : %u.%u.%u", 0u, 0u, h.product_ver & 0xFFFFu);
  LogPrintf("ProductName: %s", idump::field(h.product_name, sizeof h.product_name).c_str());
  LogPrintf("filename   : %s", idump::field(h.filename, sizeof h.filename).c_str());
  LogPrintf("label      : %s", idump::field(h.label, sizeof h.label).c_str());
  LogPrintf("%s", idump::flag_line().c_str());
  LogPrintf("%s", "");
  LogPrintf("%s", "");

  const ProcessStack& stack = GetProcessStack();
  const ScriptStack* scripts = script_stack();
  LogPrintf("ProcessStack: %d", static_cast<int>(stack.size()));
  LogPrintf("ScriptStack: %d", scripts ? static_cast<int>(scripts->frames.size()) : 0);
  LogPrintf("%s", idump::kDashes.c_str());
  std::string indent;
  int frame = 0;
  // Walks from the back of the stack, one indent deeper for each process. Only processes named
  // Script take a frame, so the first one met gets frame 0 and the next frame 1, however many
  // other processes lie between.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    const std::string& name = (*it)->name();
    std::string line = indent + "|- " + name;
    if (name == "Script") {
      const char* path = frame_name_at(frame);
      const char* label = frame_label_at(frame);
      ++frame;
      // Name and label may be null here, and a std::string must not be built from a null pointer.
      line += " \"" + script_base_name(path ? path : "") + "\" [" + (label ? label : "") + "]";
    }
    LogPrintf("%s", line.c_str());
    indent += "  ";
  }

  LogPrintf("%s", "");
  LogPrintf("%s", "ScreenInfo");
  LogPrintf("%s", idump::kDashes.c_str());
  story::get_backlog().dump();
  const story::story_t& s = story::story();
  if (s.menu) {
    LogPrintf("%s", "<select>");
    for (const story::choice_item_t& item : s.menu->items) LogPrintf("%s", item.text.c_str());
  }
  LogPrintf("%s", "");
}

}  // namespace varune::adv
