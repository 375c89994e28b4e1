/*
 * Stands up the real effect engine around a test, lets the test spawn and step effects, then turns
 * what is left in the registry into text or a picture that can be compared with a golden. SetUp
 * installs the engine, the catalogue and a sound sink that records cue names; TearDown takes them
 * out again. In between a test builds effects, calls run to advance them, and reads them through
 * Parts, trace or render_sheet. The effect registry, the cue list and the random generator are
 * program-wide state, so every repeatable result here starts by clearing the first two and
 * reseeding the third.
 */
#include "tests/support/fx_stage.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/blows.h"
#include "effect/catalog/b/heals.h"
#include "effect/catalog/b/knives.h"
#include "effect/catalog/b/spells.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/catalog/built.h"
#include "effect/catalog/popup.h"
#include "effect/engine/billboard.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect.h"
#include "effect/engine/effect_light.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_scene.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/engine_port.h"
#include "effect/engine/lightning.h"
#include "effect/shared/easings.h"
#include "effect/shared/tracks.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "tests/render/render_files.h"
#include "tests/support/golden_image.h"
#include "vlib/d3dx_math.h"
#include "vlib/effect_port.h"
#include "vlib/global_xorshift.h"

namespace testsupport {

namespace {

// Every cue the first catalogue plays, as files of the stage's data folder.
const char* const kCues[] = {"sb000", "sb002", "sb024", "ef014", "ef044", "ef109b", "ef060", "ef061", "ef072",
                             "sb001", "sb021", "sb022", "sb023", "ef026", "ef064", "ef098", "ef109", "ef703",
                             "ef802", "ef908",
                             "ef153", "ef931", "ef930", "ef803", "ef925b", "ef925c", "ef077c", "ef077d", "ef048",
                             "ef082", "ef810",
                             "ef077", "ef121", "ef075b", "ef940", "ef077b", "ef063", "ef933", "ef117c", "ef075",
                             "ef112", "ef228", "ef146b",
                             "ef147", "ef148", "ef051", "ef095", "ef376", "ef806",
                             "ef073", "ef037", "ef704", "sb006", "ef807z", "ef104", "se089",
                             "ef071", "ef108", "ef805", "ef906", "ef907", "ef70z2", "ef720",
                             "ef929b", "ef078b", "ef079", "sb005", "sb020",
                             "ef930b", "ef909",
                             "ef107", "ef600",
                             "ef005", "ef093", "ef382", "ef117b", "ef940b"};

// Stands in for playback: a path such as "sound/ef014.ogg" is kept as "ef014", in the order
// played, and the other arguments are dropped.
int RecordCue(const char* path, std::int32_t, std::uint32_t, float) {
  FxStage::Cues().push_back(std::filesystem::path(path).stem().string());
  return 0;
}

// The sink that SetUp displaced, kept so that TearDown can put it back.
EffectSoundSink g_previousSink = nullptr;

// Puts a comma before every value but the first, so {0, 1.5, 0} gives "(0,1.5,0)". The caller must
// pass at least n readable floats.
std::string Floats(const float* v, int n) {
  std::string out = "(";
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + F9(v[i]);
  return out + ")";
}

// Eight digits with leading zeros, so colours line up in a golden: 0x00606060 gives "00606060".
std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// A missing texture and a texture without a path both give "-", which keeps the field present in
// the trace line.
std::string TextureName(const D3DTexture* t) {
  if (!t || !t->path) return "-";
  return std::filesystem::path(t->path).stem().string();
}

// Demangles the dynamic type's name and keeps what follows the last "::", so a class prints the
// same whichever namespace holds it. If demangling fails the raw type name is used.
std::string ClassName(const void* object, const std::type_info& type) {
  (void)object;
  int status = 0;
  // __cxa_demangle returns a buffer from malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string s = status == 0 && name ? name.get() : type.name();
  const std::size_t colon = s.rfind("::");
  return colon == std::string::npos ? s : s.substr(colon + 2);
}

// How many floats of a and b mean something for each channel. The index is the channel's slot in
// CBillboard::channels, so this table and the names below must keep the same order.
constexpr int kChannelWidth[kBillboardChannelCount] = {3, 2, 2, 1, 4, 1, 4};
const char* const kChannelNames[kBillboardChannelCount] = {"pos", "size", "pivot", "rot", "colour", "alpha", "uv"};

// Prints one channel as " label=function/easing a=(...) b=(...)". The channel's user value is read
// as an easing function's address and looked up by EaseName.
std::string Channel(const char* label, const BillboardChannel& c, int width) {
  return std::string(" ") + label + "=" + ChannelName(reinterpret_cast<const void*>(c.fn)) + "/" +
         EaseName(reinterpret_cast<const void*>(c.user)) + " a=" + Floats(c.a, width) + " b=" + Floats(c.b, width);
}

}  // namespace

// Nine significant digits are enough to tell any two floats apart, so a golden catches a change in
// the last bit.
std::string F9(float v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

// Seventeen digits do the same for a double.
std::string D17(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Looks the function up by address, since a pointer's value may change from run to run and can't
// go in a golden. A function in neither the table nor the separate test gives "?", so two unlisted
// functions look alike in a trace; a new channel function needs an entry here.
std::string ChannelName(const void* fn) {
  static const struct {
    ChannelFunction fn;
    const char* name;
  } kNames[] = {{DefaultChannel, "none"},
                {FadeWindow, "FadeWindow"},
                {MoveBallistic, "MoveBallistic"},
                {MoveByRate, "MoveByRate"},
                {MoveByVelocity, "MoveByVelocity"},
                {MoveToTarget, "MoveToTarget"},
                {OrbitChannel, "OrbitChannel"},
                {efEffect::LerpValue1, "LerpValue1"},
                {efEffect::LerpValue2, "LerpValue2"},
                {efEffect::LerpValue4, "LerpValue4"},
                {efEffect::DriftValue4, "DriftValue4"},
                {efEffect::ArcMotion, "ArcMotion"},
                {efEffect::TrackOrbitSlide3, "TrackOrbitSlide3"},
                {efEffect::TrackVortex, "TrackVortex"},
                {efEffect::BounceMotion, "BounceMotion"},
                {efEffect::PulseSize, "PulseSize"},
                {efEffect::HopMotion, "HopMotion"},
                {efEffect::SwayGlideA, "SwayGlideA"},
                {efEffect::SwayGlideB, "SwayGlideB"},
                {efEffect::FlutterValueA, "FlutterValueA"},
                {efEffect::FlutterValueB, "FlutterValueB"},
                {efEffect::ParabolaMotion, "ParabolaMotion"},
                {efEffect::LerpValue1Early, "LerpValue1Early"},
                {efEffect::LerpValue2Early, "LerpValue2Early"},
                {efEffect::LerpValue1Until, "LerpValue1Until"},
                {efEffect::LerpValue2TwoStage, "LerpValue2TwoStage"},
                {efEffect::SwayLerpMotion, "SwayLerpMotion"},
                {efEffect::OrbitPivot, "OrbitPivot"},
                {efEffect::RisingSpiralMotion, "RisingSpiralMotion"}};
  // Null and DefaultChannel share the name "none".
  if (!fn) return "none";
  if (fn == reinterpret_cast<const void*>(efEffect::SpiralMotion)) return "SpiralMotion";
  for (const auto& k : kNames)
    if (reinterpret_cast<const void*>(k.fn) == fn) return k.name;
  return "?";
}

// The counterpart of ChannelName for easing curves: the curves compared one by one below and those
// in the table are found by address, and any other gives "?".
std::string EaseName(const void* fn) {
  static const struct {
    EaseFunction fn;
    const char* name;
  } kNames[] = {{EaseLinear, "EaseLinear"},       {EaseSineHalf, "EaseSineHalf"},
                {EaseSineArch, "EaseSineArch"},   {EaseSineArchAbs, "EaseSineArchAbs"},
                {EaseSineBounce2, "EaseSineBounce2"}, {EaseSineBounce4, "EaseSineBounce4"},
                {EaseRoot2, "EaseRoot2"},         {EaseRoot4, "EaseRoot4"},
                {EaseRoot8, "EaseRoot8"},         {EaseRoot16, "EaseRoot16"},
                {EaseSquare, "EaseSquare"},       {EaseCube, "EaseCube"},
                {EaseFlicker, "EaseFlicker"},     {efEffect::EaseSqrtFirst20, "EaseSqrtFirst20"},
                {efEffect::EaseSqrtFirst25, "EaseSqrtFirst25"}, {efEffect::EaseSqrtFirst30, "EaseSqrtFirst30"},
                {efEffect::EaseSqrtFirst40, "EaseSqrtFirst40"}, {efEffect::EaseQuickRise, "EaseQuickRise"},
                {efEffect::EaseSquareRise, "EaseSquareRise"},   {efEffect::EaseRiseHoldFall, "EaseRiseHoldFall"},
                {efEffect::EaseStrikePulse, "EaseStrikePulse"}, {efEffect::EaseBeamPulse, "EaseBeamPulse"},
                {efEffect::EaseAbsSin5, "EaseAbsSin5"}};
  if (!fn) return "none";
  if (fn == reinterpret_cast<const void*>(efEffect::EaseSlashRiseHoldFall)) return "EaseSlashRiseHoldFall";
  if (fn == reinterpret_cast<const void*>(efEffect::EaseHoldFall)) return "EaseHoldFall";
  if (fn == reinterpret_cast<const void*>(efEffect::EaseLateRise65)) return "EaseLateRise65";
  if (fn == reinterpret_cast<const void*>(efEffect::EaseLateRise30)) return "EaseLateRise30";
  if (fn == reinterpret_cast<const void*>(efEffect::EaseDoublePulse)) return "EaseDoublePulse";
  if (fn == reinterpret_cast<const void*>(efEffect::EaseOvershoot3)) return "EaseOvershoot3";
  if (fn == reinterpret_cast<const void*>(efEffect::EaseRiseHoldFallLate)) return "EaseRiseHoldFallLate";
  for (const auto& k : kNames)
    if (reinterpret_cast<const void*>(k.fn) == fn) return k.name;
  return "?";
}

// Matches "/name." within the path, so the whole file stem has to agree: "fire" finds
// "effect/fire.png" but neither "fire2.png" nor "campfire.png". Parts without a texture or path
// are passed over.
std::vector<CBillboard*> FxStage::PartsTextured(const char* name) {
  std::vector<CBillboard*> out;
  const std::string wanted = std::string("/") + name + ".";
  for (CBillboard* b : Parts())
    if (b->texture && b->texture->path && std::string(b->texture->path).find(wanted) != std::string::npos)
      out.push_back(b);
  return out;
}

// Adds one for each matching part whose BILLBOARD_STARTED flag is still clear.
int FxStage::Fresh(const char* texture) {
  int n = 0;
  for (CBillboard* b : PartsTextured(texture)) n += !(b->flags & CBillboard::BILLBOARD_STARTED);
  return n;
}

// Remembers serials separately for each texture name; insert reports true only the first time a
// serial is seen, so a second call with no new parts returns an empty list.
std::vector<CBillboard*> FxStage::NewParts(const char* texture) {
  std::set<std::uint64_t>& known = newPartsSeen_[texture];
  std::vector<CBillboard*> out;
  for (CBillboard* b : PartsTextured(texture))
    if (known.insert(b->serial).second) out.push_back(b);
  return out;
}

::testing::AssertionResult FxStage::render_sheet(const std::string& family, const std::vector<FxCell>& cells) {
  // Four columns of 320 and three rows of 240 fill the 1280 × 720 back buffer, which is where the
  // limit of 12 cells below comes from; further cells are not drawn.
  constexpr DWORD kCellWidth = 320, kCellHeight = 240;
  const D3DVIEWPORT9 whole = g_d3dApp->viewport;
  // Clear works on the current viewport, so it has to come before the loop narrows the viewport to
  // a cell.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  for (std::size_t i = 0; i < cells.size() && i < 12; ++i) {
    // Registry, cues and generator are reset for each cell, so adding or changing one cell leaves
    // the random numbers of the others alone.
    ClearEffects();
    Cues().clear();
    seed(123456789u, 362436069u, 521288629u, 88675123u);
    // Cell 5, for example, falls in column 5 % 4 = 1 and row 5 / 4 = 1, so its corner is at (320,
    // 240).
    const D3DVIEWPORT9 cell{static_cast<DWORD>(i % 4) * kCellWidth, static_cast<DWORD>(i / 4) * kCellHeight,
                            kCellWidth, kCellHeight, 0.0f, 1.0f};
    SetDeviceViewport(&cell);
    const float eye[3] = {0.0f, 6.0f, -30.0f}, at[3] = {0.0f, 1.5f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    SetLookAt(eye, at, up);
    // The aspect is that of a cell, 320 / 240, not that of the back buffer.
    SetPerspectiveFov(0.6f, 4.0f / 3.0f, 0.5f, 200.0f);
    UpdateViewMatrices();
    CEffectScene::Apply();
    cells[i].spawn();
    // A zero-length update comes first, then the time rounded to whole 1/64 s frames: 0.5 s gives
    // 32 frames, and 0.1 s gives 6, as 6.4 rounds down.
    run({Long(0.0), Frames(static_cast<int>(std::lround(cells[i].seconds * 64.0)))});
    device->BeginScene();
    {
      using namespace varune::graphic;
      // The guards live in an inner block, so they end before EndScene and before the next cell is
      // set up.
      render_state_guard<D3DRS_ZWRITEENABLE> zWrite;
      render_state_guard<D3DRS_LIGHTING> lighting;
      render_state_guard_t cull(D3DRS_CULLMODE, D3DCULL_NONE);
      device->SetRenderState(D3DRS_LIGHTING, FALSE);
      // The layout has to match the vertex format set below: three floats of position, then a
      // packed 32-bit diffuse colour, 16 bytes in all.
      struct V {
        float x, y, z;
        std::uint32_t colour;
      };
      // Four corners in strip order make the two triangles of a floor at y = 0. Culling is off, so
      // their winding doesn't matter.
      const V floor[4] = {{-30.0f, 0.0f, 40.0f, 0xFF606060u}, {30.0f, 0.0f, 40.0f, 0xFF606060u},
                          {-30.0f, 0.0f, -20.0f, 0xFF808080u}, {30.0f, 0.0f, -20.0f, 0xFF808080u}};
      D3DXMATRIX identity;
      D3DXMatrixIdentity(&identity);
      device->SetTransform(D3DTS_WORLD, &identity);
      device->SetTexture(0, nullptr);
      device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
      device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, floor, sizeof(V));
      DrawFieldModelsAlone();
      // The floor and the field models are drawn by now. The blended layers that follow leave the
      // depth buffer alone, so one translucent part can't cut out another drawn after it.
      device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
      render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, TRUE);
      render_state_guard_t src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      render_state_guard_t dest(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      // Blending depends on what is already in the picture, so changing the order of the layers
      // would change the goldens.
      for (const int layer : {0, 2, 5, 6}) DrawEffects(layer, 0xFFFFFFFFu);
    }
    device->EndScene();
  }
  // Gives later drawing the full viewport again. The pictures are already in the back buffer, so
  // clearing the effects next doesn't touch them.
  SetDeviceViewport(&whole);
  ClearEffects();
  const rendertest::Pixels shot = rendertest::ReadBackBuffer(device);
  // The name goes without an extension, as MatchesGolden adds ".png".
  return MatchesGolden("data/effect/golden/" + family, shot.px, shot.width, shot.height);
}

const std::vector<CEffect*>& FxStage::RegistrySlots() { return EffectRegistry::Slots(); }

// A single list for the whole program, made on first use. It is static and public because
// RecordCue, a plain function, has to reach it.
std::vector<std::string>& FxStage::Cues() {
  static std::vector<std::string> c;
  return c;
}

// The base fixture goes first, as the steps below build on the application it sets up. Whatever an
// earlier test may have left in the program-wide effect state is overwritten here.
void FxStage::SetUp() {
  rendertest::AppTest::SetUp();
  namespace fs = std::filesystem;
  // The folders are made under the temporary directory that VARUNE_PROGRAM_DIR names for the
  // length of the test.
  fs::create_directories(data.path() / "bmp");
  // The demo's pictures are linked, not copied, so a test that wrote to this folder would change
  // the source tree.
  fs::create_directory_symlink(source_path("../demo/src/pak/bmp/effect"), data.path() / "bmp" / "effect");
  fs::create_directories(data.path() / "sound");
  // Each file holds just the word "cue" and no sound data; the recording sink needs no more than
  // the path.
  for (const char* cue : kCues) std::ofstream(data.path() / "sound" / (std::string(cue) + ".ogg")) << "cue";
  ClearEffects();
  ResetEffectLogOnce();
  // The effects' camera path whole, its easing too: a test before may have
  // left one.
  EffectCameraPath::Get() = EffectCameraPath{};
  // All bits set, so neither mask holds back any effect.
  EffectUpdateMask = 0xFFFFFFFFu;
  EffectDrawMask = 0xFFFFFFFFu;
  EffectSpawnFlag = 0;
  EffectFrameTime = 0.0;
  InstallEffectEngine();
  efEffect::catalog::InstallCatalog(&efEffect::catalog::BuiltCatalog());
  g_previousSink = SetEffectSoundSink(RecordCue);
  // Has to be read before the next line overwrites it; TearDown restores it.
  savedLevel_ = EffectChannelLevel;
  EffectChannelLevel = 10000;
  Cues().clear();
  // The same seed as in TraceEach and render_sheet, so effects that draw random numbers come out
  // alike in every run.
  seed(123456789u, 362436069u, 521288629u, 88675123u);
  const float eye[3] = {0.0f, 5.0f, -20.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
  SetLookAt(eye, at, up);
  // This camera uses the aspect of the whole back buffer; render_sheet replaces it with its own
  // for each cell.
  SetPerspectiveFov(0.9f, 1280.0f / 720.0f, 0.5f, 200.0f);
  // Comes after both the look-at and the projection are set, so that it works from the new values.
  UpdateViewMatrices();
  CEffectScene::Apply();
}

// Effects go first, while the catalogue and the engine are still installed. The base fixture is
// torn down last, mirroring SetUp.
void FxStage::TearDown() {
  ClearEffects();
  efEffect::catalog::InstallCatalog(nullptr);
  varune::effect_port::install(nullptr);
  SetEffectSoundSink(g_previousSink);
  EffectChannelLevel = savedLevel_;
  Cues().clear();
  rendertest::AppTest::TearDown();
}

// The same "/name." match as in PartsTextured; a null texture or path is simply false.
bool FxStage::HasTexture(const D3DTexture* t, const std::string& name) {
  return t && t->path && std::string(t->path).find("/" + name + ".") != std::string::npos;
}

void FxStage::seed(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t w) {
  varune::global_xorshift_seed(x, y, z, w);
}

// {Long(0.25), Frames(2)} makes three updates: one of 0.25 s, then two of 0.015625 s. A step with
// a count of zero does nothing.
void FxStage::run(const std::vector<FxStep>& schedule) {
  for (const FxStep& s : schedule)
    for (int i = 0; i < s.count; ++i) UpdateEffects(s.seconds);
}

// The pointers stay owned by their managers, so the list should not be kept across a call that
// clears the effects.
std::vector<CBillboard*> FxStage::Parts() {
  std::vector<CBillboard*> out;
  for (CEffect* e : EffectRegistry::Slots()) {
    // The cast gives null for an empty slot as well as for an effect that is no manager, so one
    // test skips both.
    auto* m = dynamic_cast<CVertexMgr*>(e);
    if (!m) continue;
    for (CBillboard* b : m->billboards)
      if (b) out.push_back(b);
  }
  return out;
}

// Writes the template the part was made with, not its present state, apart from life, elapsed and
// a changed colour. The order and spelling of the fields are part of the golden texts, so any
// change here means making them anew.
std::string FxStage::PartLine(const CBillboard& b) {
  const BillboardParam& p = b.initial;
  std::string line = ClassName(&b, typeid(b)) + " kind=" + std::to_string(b.kind) + " masks=" +
                     std::to_string(b.updateMask) + "/" + std::to_string(b.drawMask) + " tex=" + TextureName(b.texture) +
                     " pos=" + Floats(p.position, 3) + " size=" + Floats(p.size, 2) + " pivot=" + Floats(p.anchor, 2) +
                     " rot=" + F9(p.rotation) + " colour=" + Hex(p.color) + " uv=" + Floats(p.uv, 4) +
                     " life=" + D17(b.life) + " elapsed=" + D17(b.elapsed) + " depth=" + std::to_string(b.depthTest);
  // Shown only when the colour has moved away from the template, which keeps untouched parts
  // short.
  if (b.current.color != p.color) line += " now=" + Hex(b.current.color);
  // Fields of derived classes are added when the cast succeeds, so a part gets the groups that its
  // class really has.
  if (const auto* prim = dynamic_cast<const CPrimitive*>(&b)) {
    line += " axis=" + Floats(prim->axis, 3) + " align=" + std::to_string(prim->orient) +
            " face=" + std::to_string(prim->faceCamera);
  }
  if (const auto* s = dynamic_cast<const CBBSprite*>(&b)) {
    line += " sheet=" + std::to_string(s->sheet.mode) + "/" + D17(s->sheet.duration) + "/" +
            std::to_string(s->sheet.columns) + "/" + std::to_string(s->sheet.frameCount) + "/" +
            std::to_string(s->sheet.firstFrame);
  }
  // Channels still at their default are left out, so each one listed was set by a builder.
  for (int i = 0; i < kBillboardChannelCount; ++i)
    if (!b.channels[i].IsDefault()) line += Channel(kChannelNames[i], b.channels[i], kChannelWidth[i]);
  return line;
}

// Starts with what all effects share, then adds the fields of each known class. An effect of
// another class still gets its name, layer, masks and elapsed time.
std::string FxStage::EffectLine(CEffect& e) {
  std::string line = ClassName(&e, typeid(e)) + " layer=" + std::to_string(e.layer) + " masks=" +
                     std::to_string(e.updateMask) + "/" + std::to_string(e.drawMask) + " elapsed=" + D17(e.elapsed);
  if (auto* m = dynamic_cast<CEffectModel*>(&e)) {
    line += " tex=" + TextureName(m->texture) + " pos=" + Floats(m->start.position, 3) +
            " scale=" + Floats(m->start.scale, 3) + " colours=" + Hex(m->start.colour0) + "/" + Hex(m->start.colour1) +
            " uv=" + Floats(m->start.textureWindow, 4) + " life=" + D17(m->duration) +
            " face=" + std::to_string(m->faceCamera) + " depth=" + std::to_string(m->depthTest) +
            Channel("scale", m->scaleTween, 3) + Channel("alpha", m->alphaTween, 2);
  }
  if (auto* s = dynamic_cast<CSoundEffect*>(&e)) line += " cue=" + s->name + " volume=" + std::to_string(s->cueVolume);
  if (auto* t = dynamic_cast<CEffectThunder*>(&e)) {
    line += " tex=" + TextureName(t->texture) + " from=" + Floats(t->startPoint, 3) + " via=" + Floats(t->midPoint, 3) +
            " to=" + Floats(t->endPoint, 3) + " width=" + F9(t->width) + " jag=" + F9(t->jitter) +
            " segments=" + std::to_string(t->segments) + " pointed=" + std::to_string(t->pointedEnds) +
            " depth=" + std::to_string(t->depthTest);
    // The life is held by the two derived classes, not by CEffectThunder, so a plain
    // CEffectThunder prints none.
    if (auto* v = dynamic_cast<CLightningVolt*>(t)) line += " life=" + D17(v->duration);
    if (auto* r = dynamic_cast<CLightningRun*>(t)) line += " life=" + D17(r->duration) + " trail=" + F9(r->trail);
  }
  if (auto* b = dynamic_cast<CThunderBall*>(&e)) {
    line += " centre=" + Floats(b->centre, 3) + " size=" + F9(b->size) + " spark=" + F9(b->widthFactor) +
            " blue=" + std::to_string(b->blue) + " life=" + D17(b->duration);
  }
  // The box is a part of its own and is written by PartLine on the same line; an effect without
  // one adds nothing.
  if (auto* h = dynamic_cast<efEffect::CHitBoxEffect*>(&e); h && h->hitBox) line += " box: " + PartLine(*h->hitBox);
  return line;
}

// Keeps registry order, so a change in the order of spawning shows up as a difference.
std::vector<std::string> FxStage::traceLines() const {
  std::vector<std::string> out;
  for (CEffect* e : EffectRegistry::Slots()) {
    if (!e) continue;
    // A manager is represented by its parts alone: it has no line of its own, and an empty one
    // leaves no mark in the trace.
    if (auto* m = dynamic_cast<CVertexMgr*>(e)) {
      for (CBillboard* b : m->billboards)
        if (b) out.push_back(PartLine(*b));
      continue;
    }
    out.push_back(EffectLine(*e));
  }
  // Cues come after all the parts and effects, so the trace doesn't tell which effect played
  // which.
  for (const std::string& c : Cues()) out.push_back("cue " + c);
  return out;
}

// Resets the shared state before each builder, so a section of the text doesn't depend on the
// builders before it. What the last builder made stays in the registry on return.
std::string FxStage::TraceEach(const std::vector<NamedBuilder>& builders,
                                const std::function<void()>& after) const {
  std::string all;
  for (const auto& [name, build] : builders) {
    ClearEffects();
    ClearCues();
    seed(123456789u, 362436069u, 521288629u, 88675123u);
    build();
    // The trace is taken before `after` runs, so `after` may step or clear effects without
    // altering this section.
    all += std::string("## ") + name + "\n" + trace();
    // Calling an empty std::function throws, and the default argument is an empty one.
    if (after) after();
  }
  return all;
}

// Every line ends in a newline, the last included, so the next "## " heading in TraceEach starts
// on a line of its own.
std::string FxStage::trace() const {
  std::string out;
  for (const std::string& l : traceLines()) out += l + "\n";
  return out;
}

}  // namespace testsupport
