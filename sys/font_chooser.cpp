/*
 * Runs a modal font dialog that edits a caller's LOGFONTA. ScalableFontFamilies reads the
 * installed families under one lock, or takes them from a test function, and ChooseFontA keeps
 * that list in a Run on its stack until the dialog returns. Messages first reach a lambda that
 * refills the style list when the face changes, and then ChooserProc, which fills the lists, calls
 * the hook and handles OK and Cancel. The code here writes to the caller's font on OK alone;
 * before that it reads the font for the starting selections and the wanted weight.
 */
#include "sys/font_chooser.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "sys/codepage.h"
#include "sys/fontconfig_load.h"

namespace sys {

namespace detail_font_chooser {

// Guards both the test function and the static Config inside ListFamilies, which takes no lock of
// its own.
std::mutex& FamiliesLock() {
  static std::mutex lock;
  return lock;
}

// The reference is to shared state, so callers hold FamiliesLock for as long as they use it.
std::function<std::vector<FontFamilyEntry>()>& TestFamilies() {
  static std::function<std::vector<FontFamilyEntry>()> families;
  return families;
}

// The value fontconfig returns belongs to the pattern, so it is copied into a string that outlives
// it. A missing object or an index past the last value gives an empty string, which FamilyName
// uses as its end mark.
std::string PatternString(FcPattern* p, const char* object, int index) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(p, object, index, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

// The family's Japanese name when it has one, else its first name.
std::string FamilyName(FcPattern* p) {
  std::string first = PatternString(p, FC_FAMILY, 0);
  for (int i = 0;; ++i) {
    const std::string name = PatternString(p, FC_FAMILY, i);
    if (name.empty()) break;
    // Names and languages are parallel lists in the pattern: language i describes family name i.
    if (PatternString(p, FC_FAMILYLANG, i) == "ja") return name;
  }
  return first;
}

// Converts from fontconfig's own weight scale to the LOGFONT one, for example 80 (regular) to 400
// and 200 (bold) to 700. A weight fontconfig cannot convert comes back as -1 and is taken as 400.
int LogfontWeight(int fc_weight) {
  const int w = FcWeightToOpenType(fc_weight);
  return w > 0 ? w : 400;
}

// A configuration of the chooser's own, loaded on first use and freed at exit.
struct Config {
  ~Config() {
    if (config) FcConfigDestroy(config);
  }
  FcConfig* get() {
    // The tried flag makes a failed load final: later calls return null at once instead of loading
    // again.
    if (!config && !tried) {
      tried = true;
      config = sys::font::LoadConfiguration();
    }
    return config;
  }
  FcConfig* config = nullptr;
  bool tried = false;
};

// Call with FamiliesLock held. Without a configuration or a pattern the list is empty, which
// ChooseFontA reports as -1.
std::vector<FontFamilyEntry> ListFamilies() {
  std::vector<FontFamilyEntry> out;
  static Config config;
  FcConfig* c = config.get();
  if (!c) return out;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return out;
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcObjectSet* objects =
      FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_STYLE, FC_WEIGHT, FC_SLANT, static_cast<char*>(nullptr));
  FcFontSet* set = objects ? FcFontList(c, pattern, objects) : nullptr;
  // Fonts of one family may come from several files; the map gathers them under one name and also
  // gives the result its name order, by bytes.
  std::map<std::string, FontFamilyEntry> families;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    const std::string family = FamilyName(p);
    if (family.empty() || family[0] == '@') continue;  // no vertical faces
    FontFamilyEntry& entry = families[family];
    entry.name = family;
    FontStyleEntry style;
    style.name = PatternString(p, FC_STYLE, 0);
    // These defaults stand when the font names no weight or slant, because a failed
    // FcPatternGetInteger leaves the variable as it was.
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    style.weight = LogfontWeight(weight);
    style.slanted = slant != FC_SLANT_ROMAN;
    if (style.name.empty()) style.name = style.weight >= 600 ? "Bold" : "Regular";
    // Style names stay unique within a family, the first font found winning. SelectedStyle depends
    // on this, since it finds a style by name.
    const bool known = std::any_of(entry.styles.begin(), entry.styles.end(),
                                   [&style](const FontStyleEntry& s) { return s.name == style.name; });
    if (!known) entry.styles.push_back(style);
  }
  if (set) FcFontSetDestroy(set);
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  for (auto& [name, entry] : families) {
    // Upright styles come before slanted ones, each group from light to heavy: Regular 400, Bold
    // 700, Italic 400, Bold Italic 700.
    std::stable_sort(entry.styles.begin(), entry.styles.end(), [](const FontStyleEntry& a, const FontStyleEntry& b) {
      return a.slanted != b.slanted ? !a.slanted : a.weight < b.weight;
    });
    out.push_back(std::move(entry));
  }
  return out;
}

constexpr int kSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

// The state of one chooser run.
struct Run {
  std::vector<FontFamilyEntry> families;
  font::LOGFONTA* font = nullptr;
  DialogProc hook;
  // The styles now in the style list (the hook may remove some).
  std::vector<FontStyleEntry> styles;
};

// The list index is used directly as an index into run.families, so the face list has to keep the
// order in which WM_INITDIALOG filled it. No selection, or one out of range, gives null.
const FontFamilyEntry* SelectedFamily(Dialog& d, const Run& run) {
  const int i = d.Selection(kChooserFaceList);
  return i >= 0 && i < static_cast<int>(run.families.size()) ? &run.families[static_cast<std::size_t>(i)] : nullptr;
}

// Fills the style list from the face, selecting the style of that name
// when there is one, else the one nearest the weight (upright first).
void FillStyles(Dialog& d, Run& run, const std::string& keep, int weight, bool italic) {
  d.ClearItems(kChooserStyleList);
  const FontFamilyEntry* family = SelectedFamily(d, run);
  run.styles = family ? family->styles : std::vector<FontStyleEntry>{};
  int chosen = -1, best = 1 << 30;
  for (std::size_t i = 0; i < run.styles.size(); ++i) {
    d.AddItem(kChooserStyleList, run.styles[i].name);
    if (!keep.empty() && run.styles[i].name == keep) chosen = static_cast<int>(i);
    // A wrong slant costs 10000, more than usual weight differences. For weight 700 italic, Bold
    // scores 10000, Italic 400 scores 300 and Bold Italic 0, so Bold Italic is chosen.
    const int distance = std::abs(run.styles[i].weight - weight) + (run.styles[i].slanted != italic ? 10000 : 0);
    if (chosen < 0 && distance < best) {
      best = distance;
    }
  }
  // No style had the wanted name, so best now holds the smallest distance and the first style at
  // that distance is selected. With no styles at all, chosen stays -1 and nothing is selected.
  if (chosen < 0) {
    for (std::size_t i = 0; i < run.styles.size(); ++i) {
      const int distance = std::abs(run.styles[i].weight - weight) + (run.styles[i].slanted != italic ? 10000 : 0);
      if (distance == best) {
        chosen = static_cast<int>(i);
        break;
      }
    }
  }
  d.SetSelection(kChooserStyleList, chosen);
}

void ShowSample(Dialog& d, const Run& run) {
  const FontFamilyEntry* family = SelectedFamily(d, run);
  d.SetItemText(kChooserSample, family ? "Aaあぁアァ亜宇" : "");
}

// The style the list shows as selected (the hook may have removed items).
const FontStyleEntry* SelectedStyle(Dialog& d, const Run& run) {
  const Control* list = d.Item(kChooserStyleList);
  if (!list || list->selection < 0 || list->selection >= static_cast<int>(list->items.size())) return nullptr;
  const std::string& name = list->items[static_cast<std::size_t>(list->selection)];
  for (const FontStyleEntry& s : run.styles) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

INT_PTR ChooserProc(Run& run, Dialog& d, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      const std::string face = Cp932ToUtf8(std::string(run.font->lfFaceName, strnlen(run.font->lfFaceName, 32)));
      // The first family is selected when the font's face name matches none in the list.
      int selection = 0;
      for (std::size_t i = 0; i < run.families.size(); ++i) {
        d.AddItem(kChooserFaceList, run.families[i].name);
        if (strcasecmp(run.families[i].name.c_str(), face.c_str()) == 0) selection = static_cast<int>(i);
      }
      d.SetSelection(kChooserFaceList, selection);
      FillStyles(d, run, "", run.font->lfWeight, run.font->lfItalic != 0);
      // The sign is dropped, so heights of -16 and 16 both select 16. A height of 13 is not in
      // kSizes and selects no entry here.
      const int height = std::abs(run.font->lfHeight);
      for (int s : kSizes) {
        const int index = d.AddItem(kChooserSizeList, std::to_string(s));
        if (s == height) d.SetSelection(kChooserSizeList, index);
      }
      d.AddItem(kChooserScriptList, "日本語");
      d.SetSelection(kChooserScriptList, 0);
      ShowSample(d, run);
      // The hook runs after the lists are filled so that it can change them. Its result is not
      // used for this message.
      if (run.hook) run.hook(d, message, wparam, lparam);
      return 1;
    }
    case WM_COMMAND: {
      // A non-zero answer from the hook ends the handling here, so a hook can also hold back OK or
      // Cancel.
      if (run.hook && run.hook(d, message, wparam, lparam)) return 1;
      const int id = static_cast<int>(LOWORD(wparam));
      const unsigned code = HIWORD(wparam);
      if (id == kChooserFaceList && code == CBN_SELCHANGE) {
        // Handled before the hook hears of it, as the dialog does.
        return 1;
      }
      if (id == IDOK && code == BN_CLICKED) {
        const FontFamilyEntry* family = SelectedFamily(d, run);
        const FontStyleEntry* style = SelectedStyle(d, run);
        if (!family) return 1;
        const std::string face = Utf8ToCp932(family->name);
        std::memset(run.font->lfFaceName, 0, sizeof(run.font->lfFaceName));
        // At most 31 bytes are copied into the cleared field, which leaves a terminating null.
        std::memcpy(run.font->lfFaceName, face.data(), std::min(face.size(), sizeof(run.font->lfFaceName) - 1));
        run.font->lfWeight = style ? style->weight : 400;
        run.font->lfItalic = style && style->slanted ? 1 : 0;
        const Control* sizes = d.Item(kChooserSizeList);
        // Without a selected size the font keeps the height it came with.
        if (sizes && sizes->selection >= 0) run.font->lfHeight = kSizes[sizes->selection];
        d.End(1);
        return 1;
      }
      if (id == IDCANCEL) {
        d.End(0);
        return 1;
      }
      return 0;
    }
    case WM_CLOSE:
      d.End(0);
      return 1;
    default:
      return run.hook ? run.hook(d, message, wparam, lparam) : 0;
  }
}

}  // namespace detail_font_chooser

namespace fc = detail_font_chooser;

std::vector<FontFamilyEntry> ScalableFontFamilies() {
  // The lock is held while the test function runs, so that function must not call
  // ScalableFontFamilies or SetFontFamiliesForTest: the mutex is not recursive and the call would
  // block.
  std::lock_guard<std::mutex> guard(fc::FamiliesLock());
  if (fc::TestFamilies()) return fc::TestFamilies()();
  return fc::ListFamilies();
}

void SetFontFamiliesForTest(std::function<std::vector<FontFamilyEntry>()> families) {
  std::lock_guard<std::mutex> guard(fc::FamiliesLock());
  fc::TestFamilies() = std::move(families);
}

int ChooseFontA(HWND owner, font::LOGFONTA* font, DialogProc hook) {
  if (!font) return -1;
  fc::Run run;
  run.families = ScalableFontFamilies();
  if (run.families.empty()) return -1;
  run.font = font;
  run.hook = std::move(hook);
  // Built on the first call and shared by later ones; what differs from run to run lives in Run.
  static const DialogModel model = [] {
    DialogModel m;
    m.template_id = kChooserTemplate;
    m.caption = "フォント";
    m.width = 250;
    m.height = 150;
    std::vector<ControlModel>& c = m.controls;
    c.push_back({0x440, ControlKind::Static, "フォント名:", 6, 6, 100, 10, 0});
    c.push_back({kChooserFaceList, ControlKind::ComboBox, "", 6, 18, 110, 12, 0});
    c.push_back({0x441, ControlKind::Static, "スタイル:", 122, 6, 70, 10, 0});
    c.push_back({kChooserStyleList, ControlKind::ComboBox, "", 122, 18, 70, 12, 0});
    c.push_back({0x442, ControlKind::Static, "サイズ:", 198, 6, 46, 10, 0});
    c.push_back({kChooserSizeList, ControlKind::ComboBox, "", 198, 18, 46, 12, 0});
    c.push_back({0x431, ControlKind::GroupBox, "サンプル", 6, 38, 238, 50, 0});
    c.push_back({kChooserSample, ControlKind::Static, "", 12, 52, 226, 28, CS_CENTER});
    c.push_back({0x443, ControlKind::Static, "文字セット:", 6, 96, 60, 10, 0});
    c.push_back({kChooserScriptList, ControlKind::ComboBox, "", 68, 94, 80, 12, 0});
    c.push_back({IDOK, ControlKind::Button, "OK", 134, 128, 54, 16, CS_DEFAULT, DialogRole::Yes});
    c.push_back({IDCANCEL, ControlKind::Button, "キャンセル", 192, 128, 54, 16, 0, DialogRole::Cancel});
    m.default_id = IDOK;
    m.cancel_id = IDCANCEL;
    return m;
  }();
  // The face list refills the styles before the hook hears of the change.
  auto procedure = [&run](Dialog& d, UINT message, WPARAM wparam, LPARAM lparam) -> INT_PTR {
    if (message == WM_COMMAND && LOWORD(wparam) == kChooserFaceList && HIWORD(wparam) == CBN_SELCHANGE) {
      const Control* styles = d.Item(kChooserStyleList);
      // The selected style's name is read before FillStyles clears the list, so Bold stays Bold
      // when the new face has it. Otherwise the font's weight decides, with upright styles
      // preferred.
      const std::string keep = styles && styles->selection >= 0 && styles->selection < static_cast<int>(styles->items.size())
                                   ? styles->items[static_cast<std::size_t>(styles->selection)]
                                   : std::string();
      fc::FillStyles(d, run, keep, run.font->lfWeight, false);
      fc::ShowSample(d, run);
    }
    return fc::ChooserProc(run, d, message, wparam, lparam);
  };
  // ChooserProc ends the dialog with 1 for OK and 0 for Cancel; any other result also counts as
  // not chosen.
  return DialogBoxParam(model, owner, procedure, 0) == 1 ? 1 : 0;
}

}  // namespace sys
