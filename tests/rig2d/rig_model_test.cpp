// RigModel over a writer-made model: clamped and weighted parameter writes,
// extra parameters and parts, saved parameters, drawable flags and colours;
// the rmd wrapper's check.
#include <gtest/gtest.h>

#include <string>

#include "rig2d/core/rmd3_layout.h"
#include "rig2d/framework/rig_model.h"
#include "rig2d/framework/rig_rmd.h"
#include "tests/rig2d/rig_framework_fixture.h"
#include "tests/rig2d/rig_models.h"

namespace VARUNE_TEST_NS {

using namespace rig2d;
using rigtest::FrameworkScope;

// Five parameters ("ParamAngle" -30..30 among them), a part and three
// quads: "Add" (additive and multiplicative bits), "Both" (double-sided)
// and "Plain".
rmd3builder::Builder FiveParameterModel() {
  using namespace rigtest::detail_rig_models;
  // The version given here is what GetRmdVersion returns in the last test.
  Builder b(4);
  b.canvas = Canvas400();
  // The order fixes the indices: ParamAngle is 1, and the first extra parameter a test asks for
  // becomes 5.
  const struct {
    const char* id;
    float minimum, maximum, value;
  } parameters[] = {{"ParamX", -1, 1, 0},
                    {"ParamAngle", -30, 30, 0},
                    {"ParamY", -1, 1, 0},
                    {"ParamOpen", 0, 1, 1},
                    {"ParamBreath", 0, 1, 0}};
  int first_set = -1;
  for (const auto& p : parameters) {
    const int index = b.AddParameter({p.id, p.minimum, p.maximum, p.value});
    // Each parameter gets its own binding set, with keys at its lowest and highest value.
    const int set = b.AddBindingSet({b.AddBinding(index, {p.minimum, p.maximum})});
    if (first_set < 0) first_set = set;
  }
  // An empty set, used by the part and the quads, which no parameter moves.
  const int none = b.AddBindingSet({});
  Part root;
  root.id = "Root";
  root.binding_set = none;
  // The first part added has index 0, the value the quads below use as their parent.
  b.AddPart(root);
  const struct {
    const char* id;
    std::uint8_t flags;
  } meshes[] = {{"Add", 3}, {"Both", 4}, {"Plain", 0}};
  std::vector<GroupObject> objects;
  for (const auto& m : meshes) {
    ArtMesh quad = QuadMesh(m.id, none, -1, -1, 1, 1);
    quad.parent_part = 0;
    quad.flags = m.flags;
    // AddArtMesh returns the mesh's index, which the group's object list refers to, so the mesh is
    // added before the group.
    objects.push_back({0, b.AddArtMesh(quad), -1});
  }
  b.AddGroup({objects, 0, 1000, -1});
  return b;
}

// Keeps the file object and a model created from it together. The model goes back through the file
// object before that is freed, and a refused file leaves both pointers null, so tests assert on
// model first.
struct Loaded {
  RigRmd* rmd = nullptr;
  RigModel* model = nullptr;
  explicit Loaded(const rigtest::Bytes& bytes, bool check = true) {
    rmd = RigRmd::Create(bytes.data(), bytes.size(), check);
    if (rmd) model = rmd->CreateModel();
  }
  ~Loaded() {
    if (rmd) rmd->DeleteModel(model);
    RigRmd::Delete(rmd);
  }
};

TEST(RigModel, ClampedAndWeightedWrites) {
  FrameworkScope framework;
  Loaded loaded(FiveParameterModel().Build());
  ASSERT_NE(loaded.model, nullptr) << framework.log();
  RigModel& m = *loaded.model;
  ASSERT_EQ(m.GetParameterCount(), 5);
  EXPECT_EQ(loaded.rmd->GetModelCount(), 1);
  RigIdHandle angle = GetRigId("ParamAngle");
  EXPECT_EQ(m.GetParameterIndex(angle), 1);
  m.SetParameterValue(angle, 45.0f);
  EXPECT_EQ(m.GetParameterValue(angle), 30.0f);
  m.SetParameterValue(angle, 10.0f);
  // The target is clamped before it is blended: 45 becomes 30, and half of 10 plus half of 30 is
  // 20. Blending first would give 27.5.
  m.SetParameterValue(angle, 45.0f, 0.5f);
  EXPECT_EQ(m.GetParameterValue(angle), 20.0f);
  m.SetParameterValue(angle, 25.0f);
  // The weight scales the added amount: 25 + 10 * 0.5 lands exactly on the upper limit of 30.
  m.AddParameterValue(angle, 10.0f, 0.5f);
  EXPECT_EQ(m.GetParameterValue(angle), 30.0f);
  m.SetParameterValue(angle, -12.0f);
  // The weight pulls the factor towards 1, so 0 at half weight multiplies by 0.5 and -12 becomes
  // -6.
  m.MultiplyParameterValue(angle, 0.0f, 0.5f);
  EXPECT_EQ(m.GetParameterValue(angle), -6.0f);
  m.SetParameterValue(angle, -100.0f);
  EXPECT_EQ(m.GetParameterValue(angle), -30.0f);
}

TEST(RigModel, ExtraParametersAndParts) {
  FrameworkScope framework;
  Loaded loaded(FiveParameterModel().Build());
  ASSERT_NE(loaded.model, nullptr);
  RigModel& m = *loaded.model;
  RigIdHandle first = GetRigId("ParamMissingA");
  RigIdHandle second = GetRigId("ParamMissingB");
  // Merely reading an unknown id adds it with value 0, in the next free place after the five real
  // parameters; asking again returns the same index.
  EXPECT_EQ(m.GetParameterValue(first), 0.0f);
  EXPECT_EQ(m.GetParameterIndex(first), 5);
  EXPECT_EQ(m.GetParameterIndex(second), 6);
  EXPECT_EQ(m.GetParameterIndex(first), 5);
  // Extra parameters have no range, so 1000 is kept as it is.
  m.SetParameterValue(first, 1000.0f);
  EXPECT_EQ(m.GetParameterValue(first), 1000.0f);
  // The weighted write still blends: 1000 * 0.75 + 0 * 0.25 = 750.
  m.SetParameterValue(first, 0.0f, 0.25f);
  EXPECT_EQ(m.GetParameterValue(first), 750.0f);
  EXPECT_EQ(m.GetPartIndex(GetRigId("Root")), 0);
  const int extra_part = m.GetPartIndex(GetRigId("PartMissing"));
  EXPECT_EQ(extra_part, 1);
  EXPECT_EQ(m.GetPartOpacity(extra_part), 0.0f);
  // Opacity is stored without limiting it to 1, at least for a part that was added on demand.
  m.SetPartOpacity(extra_part, 2.5f);
  EXPECT_EQ(m.GetPartOpacity(extra_part), 2.5f);
  m.SetPartOpacity(0, 0.25f);
  EXPECT_EQ(m.GetPartOpacity(0), 0.25f);
  // Drawables are not added on demand like parameters and parts; an unknown id gives -1.
  EXPECT_EQ(m.GetDrawableIndex(GetRigId("PartMissing")), -1);
}

TEST(RigModel, SaveAndLoadParameters) {
  FrameworkScope framework;
  Loaded loaded(FiveParameterModel().Build());
  ASSERT_NE(loaded.model, nullptr);
  RigModel& m = *loaded.model;
  // 0.5 and 0.25 lie inside all five ranges, so clamping cannot disturb the comparison.
  for (int i = 0; i < 5; ++i) m.SetParameterValue(i, 0.5f);
  m.SaveParameters();
  ASSERT_EQ(m.GetSavedParameters().GetSize(), 5);
  for (int i = 0; i < 5; ++i) m.SetParameterValue(i, 0.25f);
  // Shortens the saved list below the parameter count. Loading must then stop after three entries
  // and leave the last two at 0.25.
  m.GetSavedParameters().Resize(3, 0.0f);
  m.LoadParameters();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.GetParameterValue(i), 0.5f) << i;
  for (int i = 3; i < 5; ++i) EXPECT_EQ(m.GetParameterValue(i), 0.25f) << i;
  // Saving again brings the list back to one entry for each of the five parameters.
  m.SaveParameters();
  EXPECT_EQ(m.GetSavedParameters().GetSize(), 5);
  EXPECT_EQ(m.GetSavedParameters()[4], 0.25f);
}

TEST(RigModel, DrawablesCanvasAndUpdate) {
  FrameworkScope framework;
  Loaded loaded(FiveParameterModel().Build());
  ASSERT_NE(loaded.model, nullptr);
  RigModel& m = *loaded.model;
  ASSERT_EQ(m.GetDrawableCount(), 3);
  const int add = m.GetDrawableIndex(GetRigId("Add"));
  const int both = m.GetDrawableIndex(GetRigId("Both"));
  const int plain = m.GetDrawableIndex(GetRigId("Plain"));
  ASSERT_GE(add, 0);
  // "Add" carries both blend bits, and the additive one wins, giving mode 1.
  EXPECT_EQ(m.GetDrawableBlendMode(add), 1);
  EXPECT_EQ(m.GetDrawableBlendMode(plain), 0);
  // The double-sided bit turns culling off, so the value is 0 for "Both" and 1 for a mesh without
  // it.
  EXPECT_EQ(m.GetDrawableCulling(both), 0);
  EXPECT_EQ(m.GetDrawableCulling(plain), 1);
  EXPECT_FALSE(m.GetDrawableInvertedMask(plain));
  EXPECT_FALSE(m.IsUsingMasking());
  // The canvas size is in model units: 4 units at 100 pixels per unit make 400 pixels.
  EXPECT_EQ(m.GetCanvasWidth(), 4.0f);
  EXPECT_EQ(m.GetCanvasHeight(), 4.0f);
  EXPECT_EQ(m.GetPixelsPerUnit(), 100.0f);
  // Visibility and vertex positions are read after an update, which works them out from the
  // current parameters.
  m.Update();
  EXPECT_TRUE(m.GetDrawableIsVisible(plain));
  EXPECT_EQ(m.GetDrawableVertexCount(plain), 4);
  EXPECT_EQ(m.GetDrawableVertexIndexCount(plain), 6);
  EXPECT_NE(m.GetDrawableVertexPositions(plain), nullptr);
  const auto multiply = m.GetMultiplyColor(plain);
  // These colours change nothing: multiplying by 1 and screening with 0 both leave the texture as
  // it is.
  EXPECT_EQ(multiply.R, 1.0f);
  EXPECT_EQ(multiply.A, 1.0f);
  const auto screen = m.GetScreenColor(plain);
  EXPECT_EQ(screen.R, 0.0f);
  // One list for each part; all three quads name Root as their parent.
  ASSERT_EQ(m.GetPartChildDrawables().GetSize(), 1);
  EXPECT_EQ(m.GetPartChildDrawables()[0].GetSize(), 3);
  EXPECT_EQ(m.GetModelOpacity(), 1.0f);
}

TEST(RigRmd, InconsistentFileIsRefusedEvenWithoutCheck) {
  for (bool check : {true, false}) {
    // A new scope on each turn starts a new log, so the message has to come from this call.
    FrameworkScope framework(RigLogLevel_Error);
    rmd3builder::Builder b = FiveParameterModel();
    // Each quad has four vertices, numbered 0 to 3, so a vertex index of 9 points outside its
    // mesh.
    b.faults.PokeInt(rig2d::rmd3::kIndices, 5, 9);
    const rigtest::Bytes bytes = b.Build();
    EXPECT_EQ(RigRmd::Create(bytes.data(), bytes.size(), check), nullptr);
    EXPECT_NE(framework.log().find("[RIG][E]Inconsistent RMD3.\n"), std::string::npos) << framework.log();
  }
  FrameworkScope framework(RigLogLevel_Error);
  const rigtest::Bytes bytes = FiveParameterModel().Build();
  RigRmd* rmd = RigRmd::Create(bytes.data(), bytes.size(), false);
  ASSERT_NE(rmd, nullptr);
  EXPECT_EQ(rmd->GetRmdVersion(), 4u);
  // One file object can serve several models; both are handed back before the file is deleted, and
  // the count falls to 0.
  RigModel* a = rmd->CreateModel();
  RigModel* b = rmd->CreateModel();
  EXPECT_EQ(rmd->GetModelCount(), 2);
  rmd->DeleteModel(a);
  rmd->DeleteModel(b);
  EXPECT_EQ(rmd->GetModelCount(), 0);
  RigRmd::Delete(rmd);
  // Four bytes are too few for a whole file, so creation fails whatever they spell.
  EXPECT_EQ(RigRmd::Create(reinterpret_cast<const std::uint8_t*>("RMD3"), 4, true), nullptr);
}

}  // namespace VARUNE_TEST_NS
