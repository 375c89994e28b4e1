/*
 * Builds the version text and shows it in a modal box whose template is made in code. ShowAboutBox
 * passes the template and AboutProc to the dialog layer; AboutProc fills in the caption and text
 * when the dialog starts and ends it on OK, cancel or close.
 */
#include "app/about_box.h"

#include <cstdio>

#include "platform/shell_settings.h"
#include "sys/codepage.h"

namespace varune::app {

std::string VersionText(const AboutInfo& about) {
  char version[64];
  // The minor number is padded to two digits: major 1, minor 5 gives " Ver.1.05".
  std::snprintf(version, sizeof(version), " Ver.%u.%02u", static_cast<unsigned>(about.major),
                static_cast<unsigned>(about.minor));
  std::string text = sys::WideToUtf8(about.description) + version;
  // Build 1 gives 97, 'a', and build 26 gives 'z'; above 26 no letter is added, as for 0.
  if (about.build != 0 && about.build <= 26) text += static_cast<char>(about.build + 96);
  text += "\r\nCopyright " + sys::WideToUtf8(about.legal_notice);
  return text;
}

std::string GetVersionText() {
  static const std::string text = VersionText(GetAboutInfo());
  return text;
}

const sys::DialogModel& AboutBoxTemplate() {
  static const sys::DialogModel model = [] {
    sys::DialogModel m;
    m.template_id = 110;
    m.caption = "バージョン情報";
    m.width = 200;
    m.height = 84;
    m.controls = {
        {kAboutIcon, sys::ControlKind::Static, "", 8, 8, 32, 32, 0},
        {kAboutText, sys::ControlKind::Static, "", 44, 8, 150, 48, sys::CS_CENTER},
        {sys::IDOK, sys::ControlKind::Button, "OK", 72, 62, 56, 16, sys::CS_DEFAULT, sys::DialogRole::Yes},
    };
    m.default_id = sys::IDOK;
    m.cancel_id = sys::IDCANCEL;
    return m;
  }();
  return model;
}

sys::INT_PTR AboutProc(sys::Dialog& dialog, sys::UINT message, sys::WPARAM wparam, sys::LPARAM) {
  switch (message) {
    case sys::WM_INITDIALOG: {
      dialog.SetCaption(sys::Cp932ToUtf8(GetFileDescription()) + "について");
      std::string text = GetVersionText();
      // Without a nickname parameter the login line is left out.
      if (const char* nickname = NextLoginParam("nickname")) {
        text += "\r\n　'" + sys::Cp932ToUtf8(nickname) + "' でログインしています。";
      }
      dialog.SetItemText(kAboutText, text);
      return 1;
    }
    case sys::WM_COMMAND: {
      const int id = static_cast<int>(sys::LOWORD(wparam));
      if (id == sys::IDOK || id == sys::IDCANCEL) dialog.End(0);
      // Other command ids also count as handled but leave the box open.
      return 1;
    }
    case sys::WM_CLOSE:
      dialog.End(0);
      return 1;
    default:
      return 0;
  }
}

sys::INT_PTR ShowAboutBox(sys::HWND owner) { return sys::DialogBoxParam(AboutBoxTemplate(), owner, &AboutProc, 0); }

}  // namespace varune::app
