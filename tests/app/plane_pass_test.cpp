// The frame step's plane updates: every plane with an update callback is
// updated once per frame, also when updates add or remove planes.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/services.h"
#include "render/plane.h"

namespace VARUNE_TEST_NS {

std::map<std::string, int>& Calls() {
  static std::map<std::string, int> calls;
  return calls;
}

struct Script {
  std::string name;
  D3DPlane* to_release = nullptr;
  D3DPlane** to_create = nullptr;
};

BOOL Count(D3DPlane*, double, void* user) {
  auto* s = static_cast<Script*>(user);
  ++Calls()[s->name];
  if (s->to_release) {
    s->to_release->Release();
    s->to_release = nullptr;
  }
  if (s->to_create && !*s->to_create) {
    static Script late{"late"};
    *s->to_create = new D3DPlane();
    (*s->to_create)->SetUpdateCallback(&Count, &late);
  }
  return TRUE;
}

TEST(PlanePass, EachMarkedPlaneUpdatesOnceWhileTheListChanges) {
  Calls().clear();
  D3DPlane* late = nullptr;
  auto* a = new D3DPlane();
  auto* b = new D3DPlane();
  auto* c = new D3DPlane();
  auto* quiet = new D3DPlane();  // no callback: never updated
  Script sa{"a"}, sb{"b", c, &late}, sc{"c"};
  a->SetUpdateCallback(&Count, &sa);
  b->SetUpdateCallback(&Count, &sb);
  c->SetUpdateCallback(&Count, &sc);

  varune::app::RenderService service;
  service.update_planes(1.0 / 60.0);
  // b released c before its turn and made a plane that was not marked.
  EXPECT_EQ(Calls(), (std::map<std::string, int>{{"a", 1}, {"b", 1}}));

  service.update_planes(1.0 / 60.0);
  EXPECT_EQ(Calls(), (std::map<std::string, int>{{"a", 2}, {"b", 2}, {"late", 1}}));

  for (D3DPlane* p : {a, b, quiet, late}) p->Release();
}

}  // namespace
