// The field object on the recording device: the stage environment file,
// map loading with the texture divisor, the order of a field update, the
// after-image copies, the viewport clear, and the stage hook's work at each
// renderer phase as one call-order table.
#include <cmath>
#include <map>

#include "render/d3d_app.h"
#include "render/d3d_object.h"
#include "render/d3d_transform.h"
#include "render/field/field_model.h"
#include "render/mesh_hierarchy.h"
#include "render/texture.h"
#include "tests/field/field_fixture.h"
#include "tests/support/effect_port_fake.h"
#include "tests/support/log_capture.h"

namespace VARUNE_TEST_NS {

using namespace olvast;

// Checks the field object by what reaches its surroundings: hooks put in place of the world's work
// note what they are given, and the device's call log shows the rest. Tests that care about order
// gather everything in the one list behind Calls. StageHook goes further and has a fake renderer
// fire the phase hook that the field's Draw installs, turning the device log into named entries
// between the object and effect draws. The world hooks capture nothing, so they pass results out
// through statics, and the base fixture puts the hooks and settings back after each test.
class FieldStage : public fieldtest::FieldTest {
 protected:
  // Widths of the textures of every mesh container of a map.
  static std::vector<UINT> TextureWidths(CFieldMap* map) {
    std::vector<UINT> widths;
    // A map without a loaded model gives an empty list, so a failed load shows up as a mismatch
    // and not as a crash.
    if (!map || !map->model || !map->model->object) return widths;
    ForEachMeshContainer(
        map->model->object->root,
        [](MeshContainer* c, void* out) -> HRESULT {
          for (D3DTexture* t : c->textures) {
            // A material without a picture has a null texture here and adds no width.
            if (t) static_cast<std::vector<UINT>*>(out)->push_back(t->width);
          }
          return S_OK;
        },
        &widths);
    return widths;
  }
};

TEST_P(FieldStage, TheEnvironmentFileLiesBesideTheMapAndFailuresLeaveTheDefaults) {
  // The name is made from the map's: "stage\cave.x" loses its extension and gets "_env.txt". The
  // camera's angles are in degrees in the file and in radians in the settings, so 90 becomes
  // 1.5707964.
  dir.write("mesh/stage/cave_env.txt", "// cave\n@camera 1 2 3 90 30 99\n@fog 10 20 1 2 3\n");
  // The camera line is complete and only the fog line is a value short, so the failure comes after
  // settings have already been read and these must be taken back.
  dir.write("mesh/stage/bad_env.txt", "@camera 1 2 3 90 30 99\n@fog 1 2 3 4");
  const SFieldSettings defaults;
  // A reference, so the checks below see each later load without fetching the settings again.
  SFieldSettings& s = FieldSettings();
  s.specular_on = 1;  // left from an earlier stage
  ASSERT_TRUE(LoadStageEnvironment("stage\\cave.x"));
  EXPECT_EQ(s.camera.zoom, 99.0f);
  EXPECT_NEAR(s.camera.axis, 1.5707964f, 1e-6);
  EXPECT_EQ(s.fog_on, 1);
  EXPECT_EQ(s.specular_on, 0) << "reset before reading";
  EXPECT_TRUE(LoadStageEnvironment("stage/cave"));  // no extension, the other separator
  testsupport::LogCapture log;
  const struct {
    const char* map;
    const char* message;
  } failures[] = {{"stage\\none.x", nullptr}, {"stage\\bad.x", "フォグの指定が間違ってます。null"}};
  for (const auto& f : failures) {
    // A good load first fills in values that differ from the defaults; otherwise the checks after
    // the failure could pass without any reset.
    ASSERT_TRUE(LoadStageEnvironment("stage\\cave.x"));
    EXPECT_FALSE(LoadStageEnvironment(f.map)) << f.map;
    EXPECT_EQ(s.camera.zoom, defaults.camera.zoom) << f.map;
    EXPECT_EQ(s.camera.position[0], defaults.camera.position[0]) << f.map;
    EXPECT_EQ(s.fog_on, 0) << f.map;
    // The missing file has no message in the table, so only its result and the defaults are
    // checked.
    if (f.message) {
      EXPECT_TRUE(log.contains(f.message)) << log.utf8();
    }
  }
}

TEST_P(FieldStage, MapsLoadWithTheFieldTextureDivisorAndAddedMapsAreWeak) {
  FieldReduce = 1;
  CFieldObj field;
  ASSERT_TRUE(field.Load("field\\stage01.x")) << LinesText();
  ASSERT_EQ(field.maps().size(), 1u);
  EXPECT_EQ(TextureWidths(field.maps()[0].get()), (std::vector<UINT>{8, 8})) << "16 × 16 pictures halved";
  // The divisor for loading is shared by the whole program, so it has to stand at 1 again after
  // the load, and after the failed load below as well.
  EXPECT_EQ(TextureLoadDivisor, 1);
  EXPECT_FALSE(field.Load("field\\missing.x"));
  EXPECT_EQ(TextureLoadDivisor, 1);
  // A failed load does not keep the earlier maps: the field is left empty.
  EXPECT_TRUE(field.maps().empty());
  FieldReduce = 0;
  ASSERT_TRUE(field.Load("field\\stage01.x"));
  D3DXMATRIX moved;
  D3DXMatrixTranslation(&moved, 0.0f, 0.0f, 50.0f);
  std::weak_ptr<CFieldMap> added = field.AddMap("field\\post.x", &moved);
  EXPECT_FALSE(added.expired());
  EXPECT_EQ(field.maps().size(), 2u);
  // A map that can't be loaded comes back as an expired pointer and is not added to the field.
  EXPECT_TRUE(field.AddMap("field\\missing.x", nullptr).expired());
  field.Unload();
  EXPECT_TRUE(added.expired()) << "the field held the only pointer";
}

TEST_P(FieldStage, AnAnimatedMainMapStartsItsFirstSet) {
  CFieldObj field;
  ASSERT_TRUE(field.Load("field\\post.x"));
  // The post model has animation sets, so it has a controller, and loading alone must have picked
  // set 0.
  const D3DObject* object = field.maps()[0]->model->object;
  ASSERT_TRUE(object->controller);
  EXPECT_EQ(object->currentSetIndex, 0);
}

// One list for the hooks, the curve, the effects and the objects, so that their entries stand in
// the order in which they really ran. It lasts for the whole program, so each test that compares
// it has to clear it first.
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

// Returns its argument unchanged, so the track runs linearly, and notes each evaluation.
float RecordingCurve(double u) {
  Calls().push_back("track");
  return static_cast<float>(u);
}

TEST_P(FieldStage, AnUpdateStepsTrackValueModelsSceneLightsEffectsAndFlagsInThatOrder) {
  testsupport::EffectPortFake effects;
  Calls().clear();
  effects.Echo(&Calls());
  FieldWorldHooks().update_models = [](CFieldMap*, double dt) {
    char text[64];
    // The text carries the scene value as it is at this moment, which proves that field_value was
    // handed over before the models were stepped.
    std::snprintf(text, sizeof text, "models %g value %g", dt, FieldSettings().scene_value);
    Calls().push_back(text);
  };
  auto field = std::make_shared<CFieldObj>();
  ASSERT_TRUE(field->Load("field\\stage01.x"));
  ObjectList().push_back(field);
  TrackKey key;
  key.kind = kTrackPosition;
  key.duration = 1.0;
  key.curve = RecordingCurve;
  AddObjectTrack(field, {key});
  field->field_value = 2.0f;
  // Halves the time that models and effects get: 0.1 s becomes the 0.05 in the expected list.
  field->SetTimeScale(0.5);
  field->Update(0.1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"track", "track", "models 0.05 value 2", "apply", "lights",
                                               "update 0.05", "flags cleared"}));
  // Without maps, or inactive, nothing happens.
  Calls().clear();
  // The two conditions are tried one at a time: first inactive with a map loaded, then active with
  // none.
  field->flags &= ~ObjectFlag::Active;
  field->Update(0.1);
  field->flags |= ObjectFlag::Active;
  field->Unload();
  field->Update(0.1);
  EXPECT_TRUE(Calls().empty());
  effects.Echo(nullptr);
}

TEST_P(FieldStage, TheAfterImageIsCopiedAtMostSixtyTimesASecond) {
  testsupport::EffectPortFake effects;
  CFieldObj field;
  ASSERT_TRUE(field.Load("field\\stage01.x"));
  field.Update(1.0 / 60);
  // While alpha is 0 not even the texture for the copy is made.
  EXPECT_EQ(field.after_image_texture(), nullptr) << "off at alpha 0";
  field.after_image_alpha = 0.5f;
  const struct {
    int updates;
    // Both rates fill one second. At 128 updates the limit of 60 copies holds; at 32 each update
    // is longer than 1/60 s, so each one copies. Steps of 1/128 and 1/32 are exact in binary, so
    // their sums carry no rounding error.
    int copies;
  } rates[] = {{128, 60}, {32, 32}};
  for (const auto& r : rates) {
    // The clock is shared by the program, so time left over from the rate before would shift the
    // first copy.
    AfterImageClock() = 0.0;
    sys::gfx::TakeCallLog();
    for (int i = 0; i < r.updates; ++i) field.Update(1.0 / r.updates);
    EXPECT_EQ(fieldtest::Only(sys::gfx::TakeCallLog(), {"StretchRect("}).size(), static_cast<std::size_t>(r.copies))
        << r.updates;
  }
  ASSERT_NE(field.after_image_texture(), nullptr);
  EXPECT_EQ(field.after_image_texture()->width, 1280u);
  // The copy is marked as waiting from the update until a draw has used it.
  EXPECT_TRUE(field.after_image_flags & AfterImage::Waiting);
  FieldWorldHooks().draw_field = [](D3DTexture*, const SFieldSettings*, const RECT*, CFieldMap*) { return 0; };
  field.Draw(nullptr, nullptr);
  EXPECT_FALSE(field.after_image_flags & AfterImage::Waiting) << "drawn once";
}

TEST_P(FieldStage, AViewportAwayFromTheCornerIsClearedBeforeTheScene) {
  testsupport::EffectPortFake effects;
  CFieldObj field;
  ASSERT_TRUE(field.Load("field\\stage01.x"));
  static std::vector<std::string> before;
  FieldWorldHooks().draw_field = [](D3DTexture*, const SFieldSettings*, const RECT* rect, CFieldMap*) {
    // Taken inside the hook, so the log holds only what the field did before the scene: the Clear
    // if there was one.
    before = fieldtest::Only(sys::gfx::TakeCallLog(), {"Clear("});
    before.push_back(std::to_string(rect->left) + " " + std::to_string(rect->right));
    return 0;
  };
  const struct {
    RECT rect;
    // The clear covers colour and depth with opaque black and depth 1; a rectangle that begins at
    // the corner gets none.
    std::vector<std::string> seen;
  } cases[] = {{RECT{100, 0, 740, 480}, {"Clear(0, 0x3, 0xff000000, 1, 0)", "100 740"}},
               {RECT{0, 0, 640, 480}, {"0 640"}}};
  for (const auto& c : cases) {
    // Empties the log, so that a Clear from the load or from the case before is not counted.
    sys::gfx::TakeCallLog();
    field.Draw(&c.rect, nullptr);
    EXPECT_EQ(before, c.seen);
    EXPECT_EQ(g_d3dApp->viewport.X, static_cast<DWORD>(c.rect.left));
    EXPECT_EQ(g_d3dApp->viewport.Width, static_cast<DWORD>(c.rect.right - c.rect.left));
  }
  // The viewport's shape becomes the projection's aspect.
  EXPECT_NEAR(FieldSettings().perspective[1], 640.0f / 480.0f, 1e-6);
}

TEST_P(FieldStage, TheScenesSamplersFollowThePlayersFilterSettings) {
  testsupport::EffectPortFake effects;
  CFieldObj field;
  ASSERT_TRUE(field.Load("field\\stage01.x"));
  static DWORD seen[2][3];
  FieldWorldHooks().draw_field = [](D3DTexture*, const SFieldSettings*, const RECT*, CFieldMap*) {
    // Read while the scene is being drawn, since that is when the settings have to be in force;
    // both samplers must follow them.
    for (DWORD s = 0; s < 2; ++s) {
      g_d3dApp->device->GetSamplerState(s, D3DSAMP_MINFILTER, &seen[s][0]);
      g_d3dApp->device->GetSamplerState(s, D3DSAMP_MAGFILTER, &seen[s][1]);
      g_d3dApp->device->GetSamplerState(s, D3DSAMP_MAXANISOTROPY, &seen[s][2]);
    }
    return 0;
  };
  // The filter settings are program-wide and not among those FieldTest puts back, so this test
  // restores them itself.
  const int min_before = TextureFilterMin, mag_before = TextureFilterMag;
  const struct {
    int min, mag;
    // The minifying setting decides the anisotropy too: 3 gives anisotropic filtering at level 4,
    // while 0 and 1 leave it at 1.
    DWORD min_filter, mag_filter, anisotropy;
  } cases[] = {{1, 1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 1},  // the default settings
               {0, 1, D3DTEXF_POINT, D3DTEXF_LINEAR, 1},
               {3, 0, D3DTEXF_ANISOTROPIC, D3DTEXF_POINT, 4}};
  for (const auto& c : cases) {
    TextureFilterMin = c.min;
    TextureFilterMag = c.mag;
    field.Draw(nullptr, nullptr);
    for (DWORD s = 0; s < 2; ++s) {
      EXPECT_EQ(seen[s][0], c.min_filter) << c.min << " sampler " << s;
      EXPECT_EQ(seen[s][1], c.mag_filter) << c.mag << " sampler " << s;
      EXPECT_EQ(seen[s][2], c.anisotropy) << c.min << " sampler " << s;
    }
  }
  TextureFilterMin = min_before;
  TextureFilterMag = mag_before;
}

// The stage hook, called by a fake field renderer at every phase.
class StageHook : public fieldtest::FieldTest {
 protected:
  // An object that records its draws and checks the world is the identity.
  class Recorder : public CObject {
   public:
    Recorder() : CObject(ObjectDesc{}) {}
    void Draw(int pass, int layer) override {
      // Brings the device calls made so far into the list first, so that they stand before this
      // draw and not after it.
      Flush();
      D3DXMATRIX world;
      g_d3dApp->device->GetTransform(D3DTS_WORLD, &world);
      // A wrong world matrix adds words to the entry, so it fails the comparison of the whole
      // table.
      Calls().push_back("draw " + std::to_string(pass) + " " + std::to_string(layer) +
                        (D3DXMatrixIsIdentity(&world) ? "" : " (world not identity)"));
    }
  };
  // A field that turns down every stage, to show what the hook still does when nothing may be
  // drawn.
  class Refusing : public CFieldObj {
   public:
    bool AcceptStage(int, std::uint32_t, CFieldMap*) override { return false; }
  };

  // Device calls since the last flush, named.
  static void Flush() {
    // Direct3D render state numbers with short names for the table; a state not listed here
    // appears under its bare number.
    static const std::map<int, std::string> names = {
        {7, "z"},        {14, "z write"},  {15, "alpha test"}, {24, "alpha ref"},  {25, "alpha func"},
        {27, "blend"},   {19, "src"},      {20, "dest"},       {28, "fog"},        {137, "lighting"},
        {29, "specular"}};
    for (const std::string& line : sys::gfx::TakeCallLog()) {
      unsigned state = 0, value = 0;
      // Values are logged in hexadecimal and listed in decimal, so 0x60 reads as 96.
      if (std::sscanf(line.c_str(), "SetRenderState(%u, 0x%x)", &state, &value) == 2) {
        auto it = names.find(static_cast<int>(state));
        Calls().push_back((it == names.end() ? std::to_string(state) : it->second) + " " + std::to_string(value));
      } else if (line.rfind("SetTransform(256)", 0) == 0) {
        Calls().push_back("world");
      } else if (line.rfind("DrawPrimitiveUP(5, 2, 28)", 0) == 0) {
        Calls().push_back("shadow");
      }
    }
  }

  void SetUp() override {
    fieldtest::FieldTest::SetUp();
    varune::effect_port::operations_t o;
    o.draw = [](int layer, std::uint32_t) {
      // Same order rule as in Recorder: device calls first, then the effect layer that follows
      // them.
      Flush();
      Calls().push_back("effects " + std::to_string(layer));
      return true;
    };
    varune::effect_port::install(&o);
    const float eye[3] = {0.0f, 20.0f, -20.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    SetLookAt(eye, at, up);
    SetPerspectiveFov(0.8f, 1280.0f / 720.0f, 1.0f, 200.0f);
    UpdateViewMatrices();
    // Far from the identity, so a draw that misses the reset of the world matrix is noticed.
    D3DXMatrixTranslation(&world, 5.0f, 6.0f, 7.0f);
    SetDeviceTransform(D3DTS_WORLD, &world);
    IDirect3DDevice9Ex* d = g_d3dApp->device;
    // These differ from what phase 9 sets, so the table shows both the change, such as alpha ref
    // 96, and the value put back, alpha ref 7.
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    d->SetRenderState(D3DRS_ALPHAREF, 7);
    d->SetRenderState(D3DRS_FOGENABLE, TRUE);
    ASSERT_EQ(CreateBlankTexture(&shadow, 8, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), D3D_OK);
    SetSharedShadowTexture(shadow);
    auto a = std::make_shared<Recorder>(), b = std::make_shared<Recorder>();
    a->desc.radius = 1.0f;  // a shadow under the first only
    ObjectList() = {a, b};
    Calls().clear();
  }
  void TearDown() override {
    varune::effect_port::install(nullptr);
    // The shared pointer is withdrawn before the texture is released, so nothing can reach a dead
    // texture through it.
    SetSharedShadowTexture(nullptr);
    if (shadow) shadow->Release();
    fieldtest::FieldTest::TearDown();
  }
  // The field drawn by a renderer that calls the hook at these phases.
  void DrawAt(CFieldObj& field, const std::vector<int>& phases, std::uint32_t flags) {
    static std::vector<int> order;
    static std::uint32_t pass_flags;
    order = phases;
    pass_flags = flags;
    FieldWorldHooks().draw_field = [](D3DTexture*, const SFieldSettings*, const RECT*, CFieldMap* map) {
      // Drops what Draw did before the scene, so the first phase starts with an empty log.
      sys::gfx::TakeCallLog();
      for (int phase : order) {
        Calls().push_back("phase " + std::to_string(phase));
        // Fetched from the render state at each phase, so this calls whatever hook the field's
        // Draw has installed there.
        FieldRenderState().phase_hook(phase, pass_flags, map);
        Flush();
      }
      return 0;
    };
    field.Draw(nullptr, nullptr);
  }

  D3DXMATRIX world;
  D3DTexture* shadow = nullptr;
};

// Stands for a hook that someone else had installed; only its address matters, since it is
// compared after the draw.
int HolderHook(int, std::uint32_t, CFieldMap*) { return 1; }

TEST_P(StageHook, EachPhaseDrawsItsObjectsAndEffectLayersAndTheHolderHookComesBack) {
  CFieldObj field;
  ASSERT_TRUE(field.Load("field\\stage01.x"));
  SetDeviceTransform(D3DTS_WORLD, &world);  // the cached world, put back after each phase
  FieldSettings().fog_on = 1;               // on when the hook starts, so its restore shows
  int context = 0;
  FieldRenderState().phase_hook = HolderHook;
  FieldRenderState().phase_hook_context = &context;
  DrawAt(field, {8, 12, 14, 9, 13, 15, 1, 5, 6, 10, 11, 32}, 0);
  // After its "phase" line each group opens with the world set to the identity and closes with it
  // put back. Numbers after "draw" are pass and layer, and each pass shows twice because there are
  // two objects; in phase 14 the shadow follows the first only. Phases 1, 5, 6, 10, 11 and 32 have
  // no work, so just the two world calls remain.
  const std::vector<std::string> expected = {
      "phase 8", "world", "effects 1", "world",
      "phase 12", "world", "effects 4", "world",
      "phase 14", "world", "draw 3 1", "shadow", "draw 3 1", "effects 6", "world",
      "phase 9", "world",
      "fog 0", "z 1", "z write 1", "alpha test 0", "effects 0",
      "alpha test 1", "alpha func 7", "alpha ref 96", "draw 0 1", "draw 0 1",
      "z write 0", "alpha func 2", "z 0", "z write 0", "alpha test 1", "alpha ref 7",
      "draw 1 1", "draw 1 1", "effects 2", "fog 1", "world",
      "phase 13", "world", "draw 2 1", "draw 2 1", "effects 5", "world",
      "phase 15", "world", "alpha test 0", "blend 1", "src 5", "dest 6", "fog 0", "lighting 0", "specular 0",
      "z 0", "z write 0", "effects 8", "world",
      "phase 1", "world", "world", "phase 5", "world", "world", "phase 6", "world", "world",
      "phase 10", "world", "world", "phase 11", "world", "world", "phase 32", "world", "world"};
  EXPECT_EQ(Calls(), expected);
  EXPECT_EQ(FieldRenderState().phase_hook, HolderHook);
  EXPECT_EQ(FieldRenderState().phase_hook_context, &context);
  D3DXMATRIX now;
  g_d3dApp->device->GetTransform(D3DTS_WORLD, &now);
  EXPECT_TRUE(now == world) << "the cached world is back";
}

TEST_P(StageHook, ShadowPassesAndARefusedStageDrawNothing) {
  Refusing refusing;
  ASSERT_TRUE(refusing.Load("field\\stage01.x"));
  DrawAt(refusing, {9, 14}, 0);
  // The world is still set and put back, but no object, shadow or effect layer is drawn.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"phase 9", "world", "world", "phase 14", "world", "world"}));
  CFieldObj field;
  ASSERT_TRUE(field.Load("field\\stage01.x"));
  // Either bit alone makes the hook return before it touches the device, so not even the world
  // calls appear.
  for (std::uint32_t flags : {0x10000000u, 0x20000000u}) {
    // DrawAt adds to the list without clearing it, so the entries of the round before have to go.
    Calls().clear();
    DrawAt(field, {8, 9, 13, 14, 15}, flags);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"phase 8", "phase 9", "phase 13", "phase 14", "phase 15"}));
  }
}

// Both suites run on the Null backend alone, as they compare the text of its call log.
INSTANTIATE_TEST_SUITE_P(Null, FieldStage, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);
INSTANTIATE_TEST_SUITE_P(Null, StageHook, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
