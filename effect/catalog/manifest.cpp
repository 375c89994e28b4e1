/*
 * Holds the builder table and the one installed catalogue, and routes build, in-place update and
 * in-place draw calls to it. The table turns a builder into its name and back, and the formatters
 * use it to print a call as text. The installed catalogue is shared, mutable state with no lock
 * here, so installing one changes what later calls reach.
 */
#include "effect/catalog/manifest.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>

#include "effect/dispatch/request.h"

namespace efEffect::catalog {

namespace {

// Manifest indexes this table by the enum's value, so its entries must stand in the order of
// Builder.
const Entry kCatalogEntries[] = {
#define VARUNE_CATALOG_ENTRY(name, registration, takes) {#name, registration, takes},
    VARUNE_EFFECT_CATALOG(VARUNE_CATALOG_ENTRY)
#undef VARUNE_CATALOG_ENTRY
};
// Catches an entry missing or added on one side; it can't catch two entries swapped.
static_assert(sizeof(kCatalogEntries) / sizeof(kCatalogEntries[0]) == kBuilderCount);

const char* const kInPlaceNames[] = {
#define VARUNE_IN_PLACE_NAME(name) #name,
    VARUNE_EFFECT_IN_PLACE(VARUNE_IN_PLACE_NAME)
#undef VARUNE_IN_PLACE_NAME
};

// %g keeps six significant digits and drops trailing zeros: 0.50 gives "0.5", 1234567 gives
// "1.23457e+06".
std::string CatalogNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string CatalogPoint(const float p[3]) { return "(" + CatalogNumber(p[0]) + "," + CatalogNumber(p[1]) + "," + CatalogNumber(p[2]) + ")"; }

// Built on first use, so a caller running during static initialisation still finds a complete
// catalogue.
Catalog& CurrentCatalogue() {
  static Catalog catalog = StandInCatalog();
  return catalog;
}

}  // namespace

const Entry& Manifest(Builder builder) {
  const int index = static_cast<int>(builder);
  static const Entry kNone = {"?", Registration::kNothing, ""};
  return index >= 0 && index < kBuilderCount ? kCatalogEntries[index] : kNone;
}

// On an unknown name *out is left untouched. Were a name listed twice, emplace would keep the
// first builder.
bool FindBuilder(const std::string& name, Builder* out) {
  static const std::map<std::string, Builder> byName = [] {
    std::map<std::string, Builder> m;
    for (int i = 0; i < kBuilderCount; ++i) m.emplace(kCatalogEntries[i].name, static_cast<Builder>(i));
    return m;
  }();
  const auto it = byName.find(name);
  if (it == byName.end()) return false;
  *out = it->second;
  return true;
}

std::string FormatArg(const Arg& arg) {
  std::string value;
  char text[32];
  switch (arg.kind) {
    case ArgKind::kReal: value = CatalogNumber(arg.real); break;
    case ArgKind::kInteger:
    case ArgKind::kFlag: value = std::to_string(arg.integer); break;
    case ArgKind::kColour:
      // The cast keeps the low 32 bits, so a negative integer still prints as eight hex digits.
      std::snprintf(text, sizeof text, "0x%08" PRIX32, static_cast<std::uint32_t>(arg.integer));
      value = text;
      break;
    case ArgKind::kPoint: value = CatalogPoint(arg.point); break;
    case ArgKind::kText: value = std::string("\"") + (arg.text ? arg.text : "") + "\""; break;
    case ArgKind::kRequest: {
      const EffectRequest* r = arg.request;
      if (!r) {
        value = "request()";
        break;
      }
      value = "request(id=" + std::to_string(r->id) + ",time=" + CatalogNumber(r->time) + ",position=" + CatalogPoint(r->position) +
              ",target=" + CatalogPoint(r->target) + ",rotation=" + CatalogPoint(r->rotation) + ",scale=" + CatalogNumber(r->scale[0]) +
              ",sub_kind=" + std::to_string(r->sub_kind) + ",param1=" + CatalogNumber(r->param1.AsFloat()) +
              ",param2=" + CatalogNumber(r->param2.AsFloat()) + ")";
      break;
    }
  }
  return std::string(arg.name) + "=" + value;
}

// The first argument of that name wins; the pointer refers into args and must not outlive it.
const Arg* Call::Find(const char* name) const {
  for (const Arg& a : args)
    if (std::strcmp(a.name, name) == 0) return &a;
  return nullptr;
}

std::string FormatCall(const Call& call) {
  std::string out = Manifest(call.builder).name;
  out += "(";
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    if (i) out += " ";
    out += FormatArg(call.args[i]);
  }
  return out + ")";
}

const char* InPlaceName(InPlace kind) {
  const int index = static_cast<int>(kind);
  return index >= 0 && index < static_cast<int>(InPlace::kCount) ? kInPlaceNames[index] : "?";
}

void InstallCatalog(const Catalog* catalog) {
  Catalog& c = CurrentCatalogue();
  c = StandInCatalog();
  if (!catalog) return;
  if (catalog->build) c.build = catalog->build;
  if (catalog->update) c.update = catalog->update;
  if (catalog->draw) c.draw = catalog->draw;
}

Result Build(const Call& call) {
  if (static_cast<int>(call.builder) < 0 || call.builder >= Builder::kCount) return {};
  return CurrentCatalogue().build(call);
}
bool UpdateInPlace(InPlace kind, CEffect& effect, double dt) { return CurrentCatalogue().update(kind, effect, dt); }
bool DrawInPlace(InPlace kind, CEffect& effect) { return CurrentCatalogue().draw(kind, effect); }

}  // namespace efEffect::catalog
