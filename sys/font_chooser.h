#pragma once
// ChooseFontA: the font chooser dialog over fontconfig's scalable
// families. The face list (0x470), the style list (0x471), the size list
// (0x472, starting at the font's height) and the script list (0x474,
// "日本語"), a sample, OK and Cancel. A hook procedure sees WM_INITDIALOG
// and every notification first, as CF_ENABLEHOOK does.
#include <functional>
#include <string>
#include <vector>

#include "sys/dialog.h"
#include "sys/font.h"

namespace sys {

constexpr int kChooserFaceList = 0x470;
constexpr int kChooserStyleList = 0x471;
constexpr int kChooserSizeList = 0x472;
constexpr int kChooserScriptList = 0x474;
constexpr int kChooserSample = 0x444;
constexpr int kChooserTemplate = 1543;

struct FontStyleEntry {
  std::string name;  // UTF-8, as fontconfig names it ("Regular", "Bold Italic")
  int weight = 400;  // LOGFONT weight
  bool slanted = false;
};
struct FontFamilyEntry {
  std::string name;  // UTF-8 (the Japanese name when the family has one)
  std::vector<FontStyleEntry> styles;
};

// The installed scalable families, sorted by name, each with its styles.
std::vector<FontFamilyEntry> ScalableFontFamilies();
// Test seam: lists these families instead (empty function: fontconfig).
void SetFontFamiliesForTest(std::function<std::vector<FontFamilyEntry>()> families);

// Runs the chooser owned by `owner`, starting from *font (face, weight,
// italic, height). 1 after OK (*font then holds the choice: face in CP932,
// weight, italic, height), 0 after Cancel, -1 when it cannot run (no
// scalable family).
int ChooseFontA(HWND owner, font::LOGFONTA* font, DialogProc hook);

}  // namespace sys
