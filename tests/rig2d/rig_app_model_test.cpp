// The program's model: loading a folder, motion chaining and queued groups,
// priorities and fades, expression layers, lip sync, the manager's time and
// deletion queue, hit areas and duplication.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/archive.h"
#include "rig2d/framework/rig_physics.h"
#include "rig2d/framework/rig_pose.h"
#include "tests/rig2d/rig_app_fixture.h"
#include "tools/common/pakpack.h"
#include "tools/common/rig_demo_character.h"

namespace rigtest {
namespace VARUNE_TEST_NS {

using rig2d::AppModel;

// Every motion start of `frames` updates of 1/60 s: (index, priority).
std::vector<std::pair<int, int>> Starts(AppModel* m, int frames) {
  // The list opens with the motion already running at the call, so entry 0 is not a start seen
  // here; callers read the chained ones from entry 1.
  std::vector<std::pair<int, int>> starts = {{m->GetLastIndex(), m->GetLastPriority()}};
  for (int i = 0; i < frames; ++i) {
    const float before = m->GetMotionTime();
    m->Update(1.0 / 60.0);
    // Within a motion its time grows, so a fall across one update marks a start. This also catches
    // a motion restarted by its own chain, where index and priority stay the same and comparing
    // them would show nothing.
    if (m->GetMotionTime() < before) starts.push_back({m->GetLastIndex(), m->GetLastPriority()});
  }
  return starts;
}

TEST_F(RigAppTest, TheDemoCharacterLoadsEverythingAndWaitsForItsFirstMotion) {
  const std::string path = temp.path().string() + "/s_ysmo_01/s_ysmo_01.rig.json";
  ASSERT_TRUE(rigdemo::WriteDemoCharacter(temp.path().string() + "/s_ysmo_01"));
  AppModel* m = Load(path);
  ASSERT_NE(m, nullptr) << log.utf8();
  EXPECT_NE(m->GetModel(), nullptr);
  EXPECT_NE(m->GetPhysics(), nullptr);
  EXPECT_NE(m->GetPose(), nullptr);
  ASSERT_NE(m->GetUserData(), nullptr);
  EXPECT_EQ(m->GetUserData()->GetArtMeshUserDatas().GetSize(), 1);
  EXPECT_NE(m->FindExpression("smile"), nullptr);
  EXPECT_NE(m->FindExpression("wink"), nullptr);
  EXPECT_NE(m->GetEyeBlink(), nullptr);
  EXPECT_EQ(m->GetHomeDirectory().GetRawString(), temp.path().string() + "/s_ysmo_01/");
  // The expression goes to the layer numbered by its PartsNo, so layer 0 exists below it with an
  // empty name.
  m->SetExpression("wink");  // "PartsNo" 1
  EXPECT_EQ(m->GetLayerExpressionNames(), (std::vector<std::string>{"", "wink"}));
  EXPECT_EQ(rig2d::AppRig2DManager::GetInstance()->GetModels(), std::vector<AppModel*>{m});

  // Loaded, but neither updated nor (initialized) drawn before a motion.
  EXPECT_TRUE(m->IsUpdating());
  EXPECT_FALSE(m->IsInitialized());
  // The 0.1 s handed to the manager must not reach a model that has no motion yet. IsUpdating
  // reads true while the manager passes the model over and false once it advances it.
  rig2d::AppRig2DManager::GetInstance()->OnUpdate(0.1);
  EXPECT_EQ(m->GetUserTime(), 0.0f);
  m->StartNamedMotion("idle", 2);
  EXPECT_TRUE(m->IsInitialized());
  EXPECT_FALSE(m->IsUpdating());
  rig2d::AppRig2DManager::GetInstance()->OnUpdate(0.1);
  EXPECT_FLOAT_EQ(m->GetUserTime(), 0.1f);
  EXPECT_EQ(std::string(m->GetMotionMemo("tap")), "nod");
  EXPECT_EQ(std::string(m->GetMotionMemo(nullptr)), "");
}

TEST_F(RigAppTest, TheDemoCharacterLoadsFromAnArchiveAsFromLooseFiles) {
  // The folder to be packed is "pak", so the archive's entries begin at "model", the path the
  // packed model is loaded by below.
  ASSERT_TRUE(rigdemo::WriteDemoCharacter((temp.path() / "pak/model/s_ysmo_01").string()));
  std::string message;
  const std::string pak = (temp.path() / "demo.pak").string();
  ASSERT_EQ(pakpack::Run({(temp.path() / "pak").string(), pak}, &message), 0) << message;
  ASSERT_EQ(MountArchives(std::vector<std::wstring>{temp.wpath() + L"/demo.pak"}), 1);
  AppModel* packed = Load("model\\s_ysmo_01\\s_ysmo_01.rig.json");
  // The same files are read a second time from disk under their full path, which gives the
  // reference for the comparison.
  AppModel* loose = Load((temp.path() / "pak/model/s_ysmo_01/s_ysmo_01.rig.json").string());
  ASSERT_NE(packed, nullptr) << log.utf8();
  ASSERT_NE(loose, nullptr);
  // Motion groups load on their first start: the archive stays mounted.
  for (AppModel* m : {packed, loose}) {
    m->StartNamedMotion("idle", 2);
    // Both models take the same 30 steps, 0.5 s in all, so their parameters can be compared for
    // exact equality rather than nearness.
    for (int i = 0; i < 30; ++i) m->Update(1.0 / 60.0);
  }
  EXPECT_NE(packed->GetPhysics(), nullptr);
  EXPECT_NE(packed->GetPose(), nullptr);
  EXPECT_EQ(Param(packed, "ParamAngleZ"), Param(loose, "ParamAngleZ")) << log.utf8();
  EXPECT_EQ(Param(packed, "ParamHairFront"), Param(loose, "ParamHairFront"));
  EXPECT_FALSE(log.contains("File not found."));
  // Closing comes after the updates because the first start of "idle" still reads its motions from
  // the archive.
  CloseArchives();
}

TEST_F(RigAppTest, LoadingFailuresAnswerFalseWithTheirLines) {
  EXPECT_EQ(Load((temp.path() / "none/none.rig.json").string()), nullptr);
  EXPECT_TRUE(log.contains("File not found.")) << log.utf8();

  log.clear();
  rigfolder::ModelFolder no_rmd = LogicFolder();
  // An empty file name in the settings gets past the settings stage and fails at the model setup.
  no_rmd.settings.rmd.clear();
  EXPECT_EQ(Load(Write(no_rmd)), nullptr);
  const std::string text = log.utf8();
  // The second search starts at the first hit, so the test fixes the order of the two lines as
  // well as their presence.
  const std::size_t setup = text.find("Failed to SetupModel().\r\n");
  ASSERT_NE(setup, std::string::npos) << text;
  EXPECT_NE(text.find("Failed to LoadAssets().\r\n", setup), std::string::npos);

  // Data the Core refuses: the framework's lines, then the same two.
  log.clear();
  framework.clear();
  rigfolder::ModelFolder bad = LogicFolder();
  bad.rmd.resize(100);
  EXPECT_EQ(Load(Write(bad, "bad")), nullptr);
  EXPECT_NE(framework.log().find("[RIG][E]Failed to RigRmd::Create().\n"), std::string::npos);
  EXPECT_TRUE(log.contains("Failed to LoadAssets()."));
  // None of the three failed loads leaves an entry in the manager's list.
  EXPECT_TRUE(rig2d::AppRig2DManager::GetInstance()->GetModels().empty());
}

TEST_F(RigAppTest, CurrentGroupChainsByJumpIndexAndEndDelay) {
  struct Case {
    const char* name;
    // An empty initializer leaves all three optionals unset, so "plain" writes neither a jump nor
    // a delay and shows the default order: up by one, then from the last motion back to 0.
    std::optional<double> jump[3];
    std::optional<double> delay[3];
    std::vector<int> indices;  // the starts after the first
  };
  const Case cases[] = {
      {"plain", {}, {}, {1, 2, 0, 1}},
      {"last jumps to 0", {std::nullopt, std::nullopt, 0}, {}, {1, 2, 0, 1}},
      {"middle jumps to 0", {std::nullopt, 0, std::nullopt}, {}, {1, 0, 1, 0}},
      {"end delay -1 stops", {}, {-1, std::nullopt, std::nullopt}, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rigfolder::ModelFolder f = LogicFolder();
    for (int i = 0; i < 3; ++i) {
      // motions[0] is the "idle" group of the logic folder and its second member holds the three
      // motion entries.
      f.settings.motions[0].second[static_cast<std::size_t>(i)].jump_index = c.jump[i];
      f.settings.motions[0].second[static_cast<std::size_t>(i)].end_delay = c.delay[i];
    }
    // Each case is written to a folder of its own, so no case reads files left by the one before.
    AppModel* m = Load(Write(f, "case" + std::to_string(n++)));
    ASSERT_NE(m, nullptr);
    m->StartNamedMotion("idle", 2);
    const auto starts = Starts(m, 150);  // 2.5 s: four more starts at most
    ASSERT_GE(starts.size(), 1u);
    // The 2 given to StartNamedMotion is not the priority: motions of the current group run at
    // priority 1, the chained ones too.
    EXPECT_EQ(starts[0], std::make_pair(0, 1));
    std::vector<int> indices;
    for (std::size_t i = 1; i < starts.size() && indices.size() < c.indices.size() + 1; ++i) {
      indices.push_back(starts[i].first);
      EXPECT_EQ(starts[i].second, 1);
    }
    // Starts beyond the expected ones are cut off, so a case fixes only the beginning of its
    // chain. For the stopping case this leaves nothing to compare, which is why the last index and
    // the held parameter are checked separately.
    if (indices.size() > c.indices.size()) indices.resize(c.indices.size());
    EXPECT_EQ(indices, c.indices);
    if (c.indices.empty()) {
      // Nothing follows and the last pose stays.
      EXPECT_EQ(m->GetLastIndex(), 0);
      const float held = Param(m, "ParamX");
      // Another 0.5 s, a full motion length, in which ParamX may not move at all.
      for (int i = 0; i < 30; ++i) m->Update(1.0 / 60.0);
      EXPECT_EQ(Param(m, "ParamX"), held);
    }
  }
}

TEST_F(RigAppTest, EndDelayWaitsInUserTimeFromWhenTheEndWasNoticed) {
  rigfolder::ModelFolder f = LogicFolder();
  // Only the first motion gets the delay, so the wait falls between idle 0 and idle 1.
  f.settings.motions[0].second[0].end_delay = 1.5;
  AppModel* m = Load(Write(f));
  ASSERT_NE(m, nullptr);
  m->StartNamedMotion("idle", 2);
  // A negative value means the end has not been noticed yet.
  float noticed = -1;
  // The limit of 300 steps, 15 s of user time, ends the loop even if the chain never goes on.
  for (int i = 0; i < 300 && m->GetLastIndex() == 0; ++i) {
    m->Update(0.05);
    // The wait end turns positive in the update that notices the motion's end, and the user time
    // of that update is the base of the delay, not the exact moment the motion ran out.
    if (noticed < 0 && m->GetChainWaitEnd() > 0) noticed = m->GetUserTime();
    if (m->GetLastIndex() == 0) {
      // While motion 0 is still the last one the delay may not have passed. Before the end is
      // noticed there is no limit yet, so 1e9 lets the check hold.
      EXPECT_LT(m->GetUserTime(), noticed < 0 ? 1e9f : noticed + 1.5f);
    }
  }
  ASSERT_GT(noticed, 0.0f);
  EXPECT_EQ(m->GetLastIndex(), 1);
  EXPECT_GE(m->GetUserTime(), noticed + 1.5f - 1e-4f);
  // The next motion starts on the first update that reaches the limit, so it is less than one step
  // of 0.05 late. With the end noticed at 0.5, the start would lie from 2.0 up to just under 2.05.
  // The 1e-4 above allows for float rounding.
  EXPECT_LT(m->GetUserTime(), noticed + 1.5f + 0.05f);
  EXPECT_EQ(m->GetChainWaitEnd(), 0.0f);
}

TEST_F(RigAppTest, AQueuedGroupPlaysOnceForwardAndHandsBackAtZero) {
  rigfolder::ModelFolder f = LogicFolder();
  f.settings.motions[1].second[1].jump_index = 0;  // ignored on a queued group
  AppModel* m = Load(Write(f));
  ASSERT_NE(m, nullptr);
  m->StartNamedMotion("idle", 2);
  // 40 steps are about 0.67 s; idle 0 lasts 0.5 s, so its successor is playing when the queue is
  // used.
  for (int i = 0; i < 40; ++i) m->Update(1.0 / 60.0);  // inside idle 1
  ASSERT_EQ(m->GetLastIndex(), 1);
  // Mode 1 interrupts the running motion at once but keeps "idle" as the current group, to return
  // to later; mode 2 makes the named group the current one.
  m->StartNamedMotion("q", 1);
  EXPECT_EQ(m->GetLastGroup(), "q");  // at once
  EXPECT_EQ(m->GetLastIndex(), 0);
  EXPECT_EQ(m->GetCurrentGroup(), "idle");
  EXPECT_EQ(m->GetQueuedGroup(), "q");
  // Starts records no group names, so the same check on a falling motion time is repeated here
  // with the group kept.
  std::vector<std::pair<std::string, int>> seen;
  for (int i = 0; i < 150; ++i) {
    const float before = m->GetMotionTime();
    m->Update(1.0 / 60.0);
    if (m->GetMotionTime() < before) seen.push_back({m->GetLastGroup(), m->GetLastIndex()});
  }
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(std::string("q"), 1));
  // After q 1 the current group begins again at motion 0, although it was interrupted in motion 1.
  // The jump index of 0 on q 1 would have led back to q 0.
  EXPECT_EQ(seen[1], std::make_pair(std::string("idle"), 0));
  EXPECT_EQ(seen[2], std::make_pair(std::string("idle"), 1));
  EXPECT_EQ(m->GetQueuedGroup(), "");
}

TEST_F(RigAppTest, FadeInsPrioritiesAndMissingGroups) {
  AppModel* m = Load(Write(LogicFolder()));
  ASSERT_NE(m, nullptr);
  // The first motion ever fades in with 0 whatever the settings say.
  m->StartNamedMotion("solo", 2);
  ASSERT_NE(m->FindMotion("solo", 0), nullptr);
  EXPECT_EQ(m->FindMotion("solo", 0)->GetFadeInSeconds(), 0.0f);
  // The chain restarting the motion that has just finished: 0 again.
  m->FindMotion("solo", 0)->SetFadeInSeconds(0.7f);
  const auto starts = Starts(m, 45);
  // 45 steps are 0.75 s: "solo" ends once, near 0.5 s, and a second end would come only near 1.0
  // s. The two entries are the opening one and one restart.
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(m->FindMotion("solo", 0)->GetFadeInSeconds(), 0.0f);
  // Another motion takes the settings' fade-in; the one before fades out by it.
  m->LoadMotionGroup("idle");
  m->StartMotion("idle", 0, 2);
  m->StartMotion("solo", 0, 3);
  EXPECT_EQ(m->FindMotion("solo", 0)->GetFadeInSeconds(), 0.5f);
  // The file gives idle 0 a fade-out of 0.1; starting "solo" replaces it with the new motion's
  // fade-in, so the two fades take equally long.
  EXPECT_EQ(m->FindMotion("idle", 0)->GetFadeOutSeconds(), 0.5f);

  // Priority -1 after 2: 3 with a forced reservation.
  AppModel* p = Load(Write(LogicFolder(), "p"));
  ASSERT_NE(p, nullptr);
  p->StartNamedMotion("idle", 2);
  p->Update(0.01);
  // Priority 2 gets past the running motion because the named start plays at 1.
  p->StartMotion("idle", 1, 2);
  EXPECT_EQ(p->GetLastPriority(), 2);
  EXPECT_NE(p->StartMotion("idle", 2, -1), nullptr);
  EXPECT_EQ(p->GetLastPriority(), 3);
  EXPECT_EQ(p->GetMotionManager()->GetCurrentPriority(), 3);
  // A priority that cannot be reserved changes nothing.
  EXPECT_EQ(p->StartMotion("idle", 0, 2), rig2d::InvalidRigMotionQueueEntryHandleValue);
  EXPECT_EQ(p->StartMotion("idle", 0, 1), rig2d::InvalidRigMotionQueueEntryHandleValue);
  EXPECT_EQ(p->GetLastIndex(), 2);

  log.clear();
  EXPECT_EQ(p->StartMotion("nothing", 0, 3), nullptr);
  EXPECT_TRUE(log.contains("[APP]motion[nothing] is null \r\n")) << log.utf8();
}

TEST_F(RigAppTest, ExpressionLayersAndPartsNo) {
  rigfolder::ModelFolder f = LogicFolder();
  rigfolder::ExpressionDocument e;
  e.parameters = {{"ParamX", 0.1, "Add"}};
  f.expressions["neg.exp.json"] = e;
  f.expressions["huge.exp.json"] = e;
  f.settings.expressions.push_back({"neg", "neg.exp.json", -1, {}});
  f.settings.expressions.push_back({"huge", "huge.exp.json", 2147483647, {}});
  AppModel* m = Load(Write(f));
  ASSERT_NE(m, nullptr);
  // The lines about unusable numbers are written while the folder loads, before any expression is
  // set.
  const std::string text = log.utf8();
  for (const char* name : {"[APP]expression[neg] PartsNo -1", "[APP]expression[huge] PartsNo 2147483647"}) {
    const std::size_t at = text.find(name);
    EXPECT_NE(at, std::string::npos) << name << "\n" << text;
    // The second search begins one character past the first hit, so a repeated line would be
    // found.
    EXPECT_EQ(text.find(name, at + 1), std::string::npos) << "one line";
  }

  m->StartNamedMotion("idle", 2);
  m->SetExpression("e2");
  // The layers grow to the PartsNo plus one: 2 gives three, and the two below stay null until
  // something is set on them.
  ASSERT_EQ(m->GetExpressionLayers().GetSize(), 3);
  EXPECT_EQ(m->GetExpressionLayers()[0], nullptr);
  EXPECT_EQ(m->GetExpressionLayers()[1], nullptr);
  ASSERT_NE(m->GetExpressionLayers()[2], nullptr);
  EXPECT_EQ(m->GetLayerExpressionNames(), (std::vector<std::string>{"", "", "e2"}));
  EXPECT_EQ(m->FindExpression("e2")->GetFadeInSeconds(), 0.0f);  // shows at once
  m->Update(0.1);
  EXPECT_FLOAT_EQ(m->GetExpressionLayers()[2]->GetUserTime(), 0.1f);

  // The out-of-range ones land on layer 0.
  m->SetExpression("neg");
  m->SetExpression("huge");
  // Both expressions fall back to layer 0 and the later one replaces the earlier. The number
  // 2147483647 must not enlarge the array, which stays at three.
  EXPECT_EQ(m->GetLayerExpressionNames(), (std::vector<std::string>{"huge", "", "e2"}));
  ASSERT_NE(m->GetExpressionLayers()[0], nullptr);
  EXPECT_EQ(m->GetExpressionLayers().GetSize(), 3);

  log.clear();
  m->SetExpression("missing");
  EXPECT_TRUE(log.contains("[APP]expression[missing] is null \r\n"));
  // The name is stored on layer 0 even though no such expression exists, so the names alone do not
  // tell what is showing.
  EXPECT_EQ(m->GetLayerExpressionNames()[0], "missing");
}

TEST_F(RigAppTest, LipTimersSwitchTheLipValueBetweenIds) {
  rigfolder::ModelFolder f = LogicFolder();
  // The lip parameters belong to the model, so that each frame starts from
  // their saved values.
  rmd3builder::Builder b = M1Builder();
  for (const char* id : {"ParamLipA", "ParamLipB", "ParamLipC"}) b.AddParameter({id, 0, 2, 0});
  f.rmd = b.Build();
  rigfolder::MotionEntry talk;
  talk.file = "motions/talk.json";
  // The three lists run in parallel: parameter ids, factors for the lip value, and the motion
  // times at which an id hands over. The -1 leaves ParamLipB without an end.
  talk.lip = {{"ParamLipA", "ParamLipB"}, {1.0, 0.5}, {1.5, -1}};
  rigfolder::MotionEntry short_timers = talk;
  // Three ids share a single timer and no factors, so each id that is active takes the lip value
  // unscaled.
  short_timers.lip = {{"ParamLipA", "ParamLipB", "ParamLipC"}, {}, {1.5}};
  // The motion lasts 3 s so that the times checked below, up to 2.0, fall before its end.
  f.motions["motions/talk.json"] = ParamXMotion(0.0, 3.0);
  f.settings.motions.push_back({"talk", {talk, short_timers}});
  AppModel* m = Load(Write(f));
  ASSERT_NE(m, nullptr);
  m->StartNamedMotion("talk", 2);
  m->SetLipValue(0.8f);
  m->Update(0.75);
  // At 0.75 the timer of 1.5 has not run out, so ParamLipA has the value: 0.8 x 1.0.
  EXPECT_FLOAT_EQ(Param(m, "ParamLipA"), 0.8f);
  EXPECT_FLOAT_EQ(Param(m, "ParamLipB"), 0.0f);
  m->Update(0.75);  // motion time 1.5
  EXPECT_FLOAT_EQ(Param(m, "ParamLipA"), 0.0f);
  // At 1.5 exactly the first id is already over and the second takes the value with its own
  // factor: 0.8 x 0.5.
  EXPECT_FLOAT_EQ(Param(m, "ParamLipB"), 0.4f);

  // Fewer timers than ids: the missing ones count as absent.
  m->StartMotion("talk", 1, 3);
  m->Update(2.0);
  EXPECT_FLOAT_EQ(Param(m, "ParamLipA"), 0.0f);
  EXPECT_FLOAT_EQ(Param(m, "ParamLipB"), 0.8f);
  // At 2.0 the only timer has passed, which silences ParamLipA. ParamLipB and ParamLipC have no
  // timer to hold them back, so both carry 0.8 together.
  EXPECT_FLOAT_EQ(Param(m, "ParamLipC"), 0.8f);
}

TEST_F(RigAppTest, TheManagerGathersScaledTimeAndDeletesThroughItsQueue) {
  rig2d::AppRig2DManager* manager = rig2d::AppRig2DManager::GetInstance();
  AppModel* m = Load(Write(LogicFolder()));
  ASSERT_NE(m, nullptr);
  m->StartNamedMotion("idle", 2);
  manager->OnUpdate(0.001);
  // A step this short is held back, not lost: the next call passes both on as 0.002.
  EXPECT_EQ(m->GetUserTime(), 0.0f);
  manager->OnUpdate(0.001);
  EXPECT_FLOAT_EQ(m->GetUserTime(), 0.002f);
  rig2d::GetR2DFrameTime()->scale = 0.5;
  manager->OnUpdate(0.004);
  // The scale of 0.5 turns 0.004 into 0.002, added to the 0.002 already there.
  EXPECT_FLOAT_EQ(m->GetUserTime(), 0.004f);
  manager->OnUpdate(0.0);
  EXPECT_FLOAT_EQ(m->GetUserTime(), 0.004f);

  manager->ReleaseAllModels();
  // Release takes the model off the list at once but leaves the object alive in the queue, so it
  // can still be read here. After the queue has run empty the pointer must not be used.
  EXPECT_TRUE(m->IsReleased());
  EXPECT_TRUE(manager->GetModels().empty());
  ASSERT_EQ(manager->GetDeletionQueue().size(), 1u);
  EXPECT_EQ(manager->GetDeletionQueue()[0].countdown, 2);
  // Each step lowers the countdown by one and the entry goes when it reaches 0, so a model
  // outlives its release by one step. The fixture's end steps the queue twice for this reason.
  manager->StepDeletionQueue();
  ASSERT_EQ(manager->GetDeletionQueue().size(), 1u);
  manager->StepDeletionQueue();
  EXPECT_TRUE(manager->GetDeletionQueue().empty());
}

TEST_F(RigAppTest, TheManagersDestructorDisposesTheFramework) {
  AppModel* m = Load(Write(LogicFolder()));
  ASSERT_NE(m, nullptr);
  // The log is emptied first so that the line found below belongs to the deletion.
  framework.clear();
  rig2d::AppRig2DManager::DeleteInstance();
  EXPECT_NE(framework.log().find("[RIG][I]RigFramework::Dispose() is complete.\n"), std::string::npos)
      << framework.log();
  EXPECT_FALSE(rig2d::RigFramework::IsInitialized());
  rig2d::RigFramework::Initialize();  // for the fixture's end
}

TEST_F(RigAppTest, HitAreasAndTheirScreenRectangles) {
  rigfolder::ModelFolder f = LogicFolder();
  rmd3builder::Builder builder = M1Builder();
  rmd3builder::ArtMesh empty;  // a drawable without vertices
  empty.id = "Empty";
  empty.binding_set = 1;
  empty.keys = {rmd3builder::MeshKey{}};
  builder.AddArtMesh(empty);
  f.rmd = builder.Build();
  // One area on a real mesh, one naming a drawable the model does not have and one on the mesh
  // without vertices; the last two must miss without failing.
  f.settings.hit_areas = {
      {"Quad", "Body", 10, -4, 0.5, 2}, {"Nothing", "Ghost", 0, 0, 1, 1}, {"Empty", "Hollow", 0, 0, 1, 1}};
  AppModel* m = Load(Write(f));
  ASSERT_NE(m, nullptr);
  // No motion runs in this test, so the model is updated by hand to compute the vertex positions
  // the areas are measured from.
  m->GetModel()->Update();
  // M1's quad spans -2..2 model units; the model matrix halves them.
  EXPECT_TRUE(m->HitTestArea("Body", 1.0f, -1.0f));  // on the edge
  EXPECT_FALSE(m->HitTestArea("Body", 1.01f, 0.0f));
  EXPECT_FALSE(m->HitTestArea("Ghost", 0.0f, 0.0f));
  EXPECT_FALSE(m->HitTestArea("Nobody", 0.0f, 0.0f));
  EXPECT_FALSE(m->HitTestArea("Hollow", 0.0f, 0.0f));

  AppModel::ScreenPlacement placement;
  placement.width = 400;
  placement.height = 400;
  placement.display_scale = 2.0f;
  placement.world[0] = placement.world[5] = 0.5f;  // the quad onto -1..1
  float l = 0, t = 0, r = 0, b = 0;
  ASSERT_TRUE(m->GetHitAreaScreenRect("Body", placement, &l, &t, &r, &b));
  // Centre (200, 200) + (10, -4) x 2; half sizes 200 x 0.5 and 200 x 2.
  EXPECT_FLOAT_EQ(l, 120.0f);
  EXPECT_FLOAT_EQ(r, 320.0f);
  // The centre is at 200 - 8 = 192 and the half height is 400, which gives -208 and 592. The
  // rectangle is not clipped to the 400 units of the screen.
  EXPECT_FLOAT_EQ(t, -208.0f);
  EXPECT_FLOAT_EQ(b, 592.0f);
  EXPECT_FALSE(m->GetHitAreaScreenRect("Ghost", placement, &l, &t, &r, &b));
  EXPECT_FALSE(m->GetHitAreaScreenRect("Nobody", placement, &l, &t, &r, &b));
  EXPECT_FALSE(m->GetHitAreaScreenRect("Hollow", placement, &l, &t, &r, &b));
  m->SetOpacity(0.99f);
  // Anything below full opacity switches the areas off: 0.99 is enough, at the very point in the
  // middle of the quad.
  EXPECT_FALSE(m->HitTestArea("Body", 0.0f, 0.0f));
  EXPECT_FALSE(m->GetHitAreaScreenRect("Body", placement, &l, &t, &r, &b));
}

TEST_F(RigAppTest, DuplicateIntoCopiesPlacementGroupAndLayers) {
  AppModel* source = Load(Write(LogicFolder()));
  ASSERT_NE(source, nullptr);
  source->StartNamedMotion("idle", 2);
  source->SetExpression("e2");
  // "e0" goes to layer 0 beside "e2" on layer 2, so the copy has to reproduce two filled layers
  // with an empty one between them.
  source->SetExpression("e0");
  source->SetDragTarget(1.0f, 0.5f);
  // Half a second of updates lets the face move towards the drag target before the copy is taken.
  for (int i = 0; i < 10; ++i) source->Update(0.05);
  source->SetLookWeight(0.4f);
  // The values set here differ between the axes, so a copy that swapped X and Y would fail.
  source->SetAnchor(10, 20);
  source->SetPosition(640, 360);
  source->SetScale(0.5f, 0.75f);
  source->SetRotation(0.25f);
  source->SetOpacity(0.6f);

  auto* copy = new AppModel();
  ASSERT_TRUE(source->DuplicateInto(copy));
  EXPECT_EQ(copy->GetLookWeight(), 0.4f);
  EXPECT_EQ(copy->GetAnchorX(), 10.0f);
  EXPECT_EQ(copy->GetAnchorY(), 20.0f);
  EXPECT_EQ(copy->GetPositionX(), 640.0f);
  EXPECT_EQ(copy->GetPositionY(), 360.0f);
  EXPECT_EQ(copy->GetScaleX(), 0.5f);
  EXPECT_EQ(copy->GetScaleY(), 0.75f);
  EXPECT_EQ(copy->GetRotation(), 0.25f);
  EXPECT_EQ(copy->GetOpacity(), 0.6f);
  EXPECT_EQ(copy->GetCurrentGroup(), "idle");
  EXPECT_EQ(copy->GetPlayMode(), 2);
  EXPECT_EQ(copy->GetLastGroup(), "idle");
  EXPECT_EQ(copy->GetLastIndex(), 0);
  EXPECT_TRUE(copy->IsInitialized());
  EXPECT_EQ(copy->GetLayerExpressionNames(), source->GetLayerExpressionNames());
  // The copy's face heads for where the source's face is.
  for (int i = 0; i < 10; ++i) copy->Update(0.05);
  // The source was dragged towards positive X and the copy never gets a target of its own, so a
  // positive face X can only come from the source.
  EXPECT_GT(copy->GetFaceX(), 0.0f);

  AppModel* idle = Load(Write(LogicFolder(), "idle"));
  ASSERT_NE(idle, nullptr);
  log.clear();
  auto* unstarted = new AppModel();
  // Copying a model that has never started a motion still succeeds; it only writes a warning with
  // the settings path, and the copy stays uninitialized until a motion starts on it.
  ASSERT_TRUE(idle->DuplicateInto(unstarted));
  EXPECT_TRUE(log.contains("警告：複製したモデルにモーションがありません。" + idle->GetSettingsPath())) << log.utf8();
  EXPECT_FALSE(unstarted->IsInitialized());
}

TEST_F(RigAppTest, MotionEventsReachTheModel) {
  rigfolder::ModelFolder f = LogicFolder();
  // The event is put into the file of idle 0, the motion that StartNamedMotion plays first.
  f.motions["motions/idle0.json"].events = {{0.1, "wave"}};
  AppModel* m = Load(Write(f));
  ASSERT_NE(m, nullptr);
  m->StartNamedMotion("idle", 2);
  framework.clear();
  // 12 steps are 0.2 s, past the event at 0.1 and well before the motion ends at 0.5.
  for (int i = 0; i < 12; ++i) m->Update(1.0 / 60.0);
  EXPECT_NE(framework.log().find("[RIG][I]wave is fired on AppModel!!\n"), std::string::npos) << framework.log();
}

}  // namespace VARUNE_TEST_NS
}  // namespace rigtest
