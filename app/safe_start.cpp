/*
 * Shows the safe-start dialog and reduces the player's answer to start or quit. The explanation is
 * read from disk once, turned into UTF-8 and placed in a model, and the same model is shown again
 * until one of the two is chosen.
 */
#include "app/safe_start.h"

#include <string>

#include "app/services.h"
#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/program_info.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "sys/codepage.h"

namespace varune::app {

sys::DialogModel SafeStartModel(const std::string& explanation) {
  sys::DialogModel m;
  m.template_id = kSafeStartDialog;
  m.caption = sys::Cp932ToUtf8(GetFileDescription());
  m.box_text = explanation;
  m.buttons = {{kSafeStartStart, "ゲームを起動する(&G)", sys::DialogRole::Yes},
               {kSafeStartQuit, "デスクトップに戻る(&X)", sys::DialogRole::Cancel},
               {kSafeStartSupportMail, "サポートにメールを送る(&S)", sys::DialogRole::None}};
  m.default_id = kSafeStartStart;
  m.cancel_id = kSafeStartQuit;
  return m;
}

std::string LoadEmergencyText() {
  const char* path = GetFilePath(CurrentDataPathTable, 4, "emergency.txt");
  if (!path) return {};
  const std::wstring wide = MultiByteToWideString(path, -1, sys::CP_THREAD_ACP);
  sys::LocalBlock block = LoadFileBlockW(wide.c_str());
  if (!block.data()) return {};
  // UTF-16LE; an odd last byte is dropped.
  std::wstring text;
  const std::size_t units = block.size() / 2;
  text.reserve(units);
  const std::uint8_t* p = block.data();
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t c = p[2 * i] | (p[2 * i + 1] << 8);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      const std::uint32_t low = p[2 * i + 2] | (p[2 * i + 3] << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. The extra step of i skips the low half; a half without its partner is
        // passed on unchanged.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    text.push_back(static_cast<wchar_t>(c));
  }
  return sys::WideToUtf8(text);
}

int ShowSafeStartDialog() {
  const sys::DialogModel model = SafeStartModel(LoadEmergencyText());
  for (;;) {
    const int answer = sys::RunModalDialog(model);
    if (answer == kSafeStartStart) {
      WriteRegistryDword("main", "SafetyQuit", 0);
      return kSafeStartStart;
    }
    if (answer == kSafeStartQuit) return kSafeStartQuit;
    if (answer == kSafeStartSupportMail) {
      services().shell->send_support_mail(nullptr);
      continue;
    }
    // An answer that belongs to none of the three buttons counts as quit, and SafetyQuit keeps its
    // value, as it does for the quit button.
    return kSafeStartQuit;
  }
}

}  // namespace varune::app
