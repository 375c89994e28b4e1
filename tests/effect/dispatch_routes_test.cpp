// Every effect id reaches the catalogue functions and classes the catalogue
// pages name for it (tests/fixtures/effect_functions.tsv), on the recording
// catalogue, and none of them builds something else with the dispatcher's
// neutral stand-in values in their place.
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "effect/catalog/manifest.h"
#include "effect/dispatch/id_table.h"
#include "effect/dispatch/request.h"
#include "tests/effect/billboard_fixture.h"
#include "tests/support/recording_catalog.h"
#include "tests/support/temp_dir.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

struct Route {
  std::set<std::string> functions;
  std::string request;  // "param1=0" and the like
};

std::map<int, Route> ReadRoutes() {
  std::ifstream in(testsupport::source_path("").string() + "fixtures/effect_functions.tsv");
  std::map<int, Route> routes;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream cells(line);
    std::string ids, names, request;
    std::getline(cells, ids, '\t');
    std::getline(cells, names, '\t');
    std::getline(cells, request, '\t');
    for (int id : efEffect::dispatch::ParseIdList(ids.c_str())) {
      Route& r = routes[id];
      std::istringstream words(names);
      for (std::string w; words >> w;) r.functions.insert(w);
      if (!request.empty()) r.request = request;
    }
  }
  return routes;
}

// The request of the id table's fixture, with the row's own values.
EffectRequest RouteRequest(int id, const std::string& values) {
  const float at[3] = {1.0f, 2.0f, 3.0f}, target[3] = {7.5f, 7.25f, 7.125f};
  EffectRequest r = MakeEffectRequest(id, at, target, 1.25f);
  r.time = -0.125;
  r.rotation[0] = 0.375f;
  r.sub_kind = 3;
  r.param1 = 2.5f;
  r.param2 = 1.5f;
  std::istringstream words(values);
  for (std::string w; words >> w;) {
    const std::string name = w.substr(0, w.find('='));
    const float value = std::stof(w.substr(w.find('=') + 1));
    if (name == "param1") r.param1 = value;
    else if (name == "param2") r.param2 = value;
    else ADD_FAILURE() << "unknown request value " << w;
  }
  return r;
}

// A builder name as recorded, without the marks of in-place effects and
// engine objects.
std::string Plain(const std::string& builder) {
  return !builder.empty() && (builder[0] == '@' || builder[0] == '=') ? builder.substr(1) : builder;
}

class DispatchRoutes : public BillboardTest {};

TEST_P(DispatchRoutes, EveryIdReachesTheFunctionsItsCataloguePageNames) {
  const std::map<int, Route> routes = ReadRoutes();
  ASSERT_GT(routes.size(), 500u);
  testsupport::RecordingCatalog rec;
  for (const auto& [id, route] : routes) {
    SCOPED_TRACE("id " + std::to_string(id));
    ASSERT_GE(id, 1);
    ASSERT_LE(id, efEffect::dispatch::kEffectIdCount);
    rec.Clear();
    DispatchEffectOwned(RouteRequest(id, route.request)).reset();
    std::set<std::string> called;
    for (const testsupport::RecordedCall& c : rec.calls) {
      called.insert(Plain(c.builder));
      // A class or function the page does not name for the id, built with
      // the neutral values of a case that spells out nothing, stands in for
      // what the page names.
      const bool neutral = c.Arg("colour") == "0xC8FFFFFF" && c.Arg("life") == "1";
      EXPECT_FALSE(neutral && !route.functions.count(Plain(c.builder))) << "neutral: " << c.Text();
    }
    std::string missing;
    for (const std::string& f : route.functions)
      if (!called.count(f)) missing += " " + f;
    EXPECT_TRUE(missing.empty()) << "not called:" << missing << "\ncalled: " << rec.Builders();
    ClearEffects();
  }
}

INSTANTIATE_TEST_SUITE_P(Null, DispatchRoutes, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
