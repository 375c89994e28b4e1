/*
 * Turns an effect request into catalogue builds, engine objects and sounds. The public functions
 * report the request to the trace and call Run, which finds the id's table row, copies the request
 * into a Case, fills in missing zero fields and picks a spelled-out case, the forwarding path or
 * the composed path. The composed path walks the row's build list and tries replacements, in-place
 * classes and engine objects in a fixed order before an ordinary catalogue build. Case::Consider
 * decides which object is handed back. The trace pointer and EffectSpawnFlag are shared state; the
 * flag is raised around certain builds and lowered again.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effect/catalog/manifest.h"
#include "effect/dispatch/id_table.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/effect_scene.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/field/field_map.h"
#include "render/field/field_model.h"
#include "render/texture.h"
#include "vlib/convert.h"
#include "vlib/fmath.h"

namespace efEffect::dispatch::cases {

#include "effect/dispatch/case_constants.inc"

using efEffect::catalog::Arg;
using efEffect::catalog::ArgKind;
using efEffect::catalog::Builder;
using efEffect::catalog::Registration;
using efEffect::catalog::Result;
using efEffect::dispatch::IdRow;

// Returns a reference to the static pointer itself, so that SetDispatchTrace can write through it
// while the other users read it. Null means that nobody is tracing; the object pointed to is not
// owned here.
DispatchTrace*& TraceSlot() {
  static DispatchTrace* trace = nullptr;
  return trace;
}

// Collects the named arguments of one catalogue call. The setters append and return the object, so
// calls can be chained. Nothing is merged: a name that is added twice stays in the list twice, in
// the order of the calls. Names and the request are kept as pointers, so what they point to must
// live until the build has returned.
class Args {
 public:
  Args& Point(const char* name, const float p[3]) {
    Arg a = Make(name, ArgKind::kPoint);
    std::copy(p, p + 3, a.point);
    return Add(a);
  }
  Args& Real(const char* name, double value) {
    Arg a = Make(name, ArgKind::kReal);
    a.real = value;
    return Add(a);
  }
  Args& Int(const char* name, std::int64_t value) {
    Arg a = Make(name, ArgKind::kInteger);
    a.integer = value;
    return Add(a);
  }
  // Shares the integer slot with Int and Flag; the kind is what tells a colour from a number or a
  // switch.
  Args& Colour(const char* name, std::uint32_t value) {
    Arg a = Make(name, ArgKind::kColour);
    a.integer = value;
    return Add(a);
  }
  Args& Flag(const char* name, bool on) {
    Arg a = Make(name, ArgKind::kFlag);
    a.integer = on ? 1 : 0;
    return Add(a);
  }
  Args& Text(const char* name, const char* text) {
    Arg a = Make(name, ArgKind::kText);
    a.text = text;
    return Add(a);
  }
  // Stores the address, not a copy. Case154 relies on this being read during the build, since it
  // changes the same request object between two builds.
  Args& Request(const EffectRequest* request) {
    Arg a = Make("request", ArgKind::kRequest);
    a.request = request;
    return Add(a);
  }
  // The request fields of an id, under their field names.
  Args& Fields(const EffectRequest& r, std::uint16_t fields) {
    using namespace efEffect::dispatch;
    // The row's bit mask decides which request fields a builder gets to see, and the order here is
    // fixed. kFieldRotation0 passes the first angle alone as a real, kFieldRotation all three as a
    // point. Both parameters are read as floats here; cases that need their integer bits add them
    // separately.
    if (fields & kFieldTime) Real("time", r.time);
    if (fields & kFieldTarget) Point("target", r.target);
    if (fields & kFieldRotation0) Real("rotation0", r.rotation[0]);
    if (fields & kFieldRotation) Point("rotation", r.rotation);
    if (fields & kFieldSubKind) Int("sub_kind", r.sub_kind);
    if (fields & kFieldParam1) Real("param1", r.param1.AsFloat());
    if (fields & kFieldParam2) Real("param2", r.param2.AsFloat());
    return *this;
  }

  std::vector<Arg> list;

 private:
  static Arg Make(const char* name, ArgKind kind) {
    Arg a;
    a.name = name;
    a.kind = kind;
    return a;
  }
  Args& Add(const Arg& a) {
    list.push_back(a);
    return *this;
  }
};

// The trace is told first and the sound is played either way, so tracing does not mute the effect.
void PlayCue(const char* name, int volume, double delay) {
  if (DispatchTrace* t = TraceSlot()) t->Sound(name, volume, delay);
  PlayEffectSound(name, volume, delay);
}

void TraceEngine(const char* name, const Args& args) {
  if (DispatchTrace* t = TraceSlot()) t->Engine(name, args.list.data(), static_cast<int>(args.list.size()));
}

// One running case: the request after the case's zero-field rules, and the
// main object once it is made.
struct Case {
  // The case's own copy. ApplyZeroRules rewrites fields in it, and the caller's request stays as
  // it was.
  EffectRequest r;
  const IdRow& row;
  // Starts at 0 in Run and is filled from r.scale[0] after the zero rules, because those may
  // replace a zero scale. Nothing may be built before that.
  float scale;
  // Set by Consider alone. The engine builders below do not call Consider, so what they make never
  // ends up here.
  CEffect* main = nullptr;

  // Keeps the main object; an unregistered object nobody returns is deleted
  // (it would never run).
  void Consider(CEffect* e) {
    // The second test matters when the same object is offered twice: without it the main object
    // could fall through to the delete below.
    if (!e || e == main) return;
    const bool registered = (e->flags & CEffect::EFFECT_REGISTERED) != 0;
    // The first object that fits the row wins. A row marked unregistered wants an object without
    // the registered flag, other returning rows want one with it. Later objects that are
    // registered are left alone, and unregistered ones are deleted.
    if (row.returned && !main && registered == !row.unregistered) {
      main = e;
      return;
    }
    if (!registered) delete e;
  }

  Result Build(const char* builderName, const Args& args) {
    Builder b;
    // An unknown name is logged and gives an empty result. Callers go on with the rest of the
    // case, so one missing builder costs one part of the effect and not all of it.
    if (!efEffect::catalog::FindBuilder(builderName, &b)) {
      LogPrintf("effect dispatch: no builder %s", builderName);
      return {};
    }
    efEffect::catalog::Call call;
    call.builder = b;
    call.args = args.list;
    const Result result = efEffect::catalog::Build(call);
    // Runs for each result that comes back, so that an object the case does not want is dealt with
    // before the caller goes on.
    Consider(result.effect);
    return result;
  }
  // The two arguments most builds start from. It uses the case's scale, thus the value after the
  // zero rules, and returns a fresh list that the caller may extend.
  Args Base() const {
    Args a;
    a.Point("position", r.position).Real("scale", scale);
    return a;
  }
  // The catalogue function the body calls by name, else its spawn case.
  std::string SpawnCaseName() const { return row.call.empty() ? "SpawnCase" + std::to_string(row.body) : row.call; }
};

// Writes a start delay into what a builder returned.
void Delay(const Result& result, double delay) {
  // A start delay is a negative elapsed time: a delay of 0.08 sets -0.08, and the object reaches
  // zero 0.08 s later. A result may hold a billboard, an effect, both or neither, hence the
  // separate tests.
  if (result.billboard) result.billboard->elapsed = -delay;
  if (result.effect) result.effect->elapsed = -delay;
}

// ---- engine objects ----

void BuildThunderBall(Case& c) {
  // The size is worked out for the trace and again for the engine call with the same expression,
  // so the two must be changed together.
  Args a = c.Base();
  a.Real("size", kCaseThunderBallSize * c.scale).Fields(c.r, c.row.fields);
  TraceEngine("CThunderBall", a);
  CThunderBall::Create(c.r.position, kCaseThunderBallSize * c.scale, kCaseThunderBallWidth, 0,
                       kCaseThunderBallDuration);
}

void BuildLightningRun(Case& c) {
  const float s = c.scale;
  const float* p = c.r.position;
  // The bolt begins above and to the side of the position, by the same rise in -x and +y, scaled
  // with the effect.
  const float start[3] = {p[0] - kCaseLightningRise * s, p[1] + kCaseLightningRise * s, p[2]};
  float end[3] = {p[0], p[1], p[2]};
  // A target counts when the row has that field and at least one coordinate is not zero. A target
  // of (0, 0, 0) is taken as not given, and the bolt then ends at the position.
  const bool aimed = (c.row.fields & efEffect::dispatch::kFieldTarget) &&
                     (c.r.target[0] != 0.0f || c.r.target[1] != 0.0f || c.r.target[2] != 0.0f);
  if (aimed) std::copy(c.r.target, c.r.target + 3, end);
  // The middle point lies halfway between the ends and is lifted by half the scale, which bows the
  // run upwards. Ends at heights 4 and 0 with scale 2 give a middle height of 2 + 1 = 3.
  const float mid[3] = {(start[0] + end[0]) * 0.5f, (start[1] + end[1]) * 0.5f + 0.5f * s, (start[2] + end[2]) * 0.5f};
  double duration = kCaseLightningDuration;
  // param1 replaces the default duration when it lies strictly between 0 and 60. Zero, negative
  // values, 60 or more and NaN fail the comparisons and leave the default in force.
  if (c.row.fields & efEffect::dispatch::kFieldParam1) {
    const double d = c.r.param1.AsFloat();
    if (d > 0.0 && d < 60.0) duration = d;
  }
  Args a = c.Base();
  a.Point("start", start).Point("end", end).Real("duration", duration).Fields(c.r, c.row.fields);
  TraceEngine("CLightningRun", a);
  CLightningRun::Create(kCaseLightningTexture, start, mid, end, kCaseLightningWidth * s, kCaseLightningTrail, 0.0f,
                        kCaseLightningSegments, duration);
}

void BuildEffectModel(Case& c) {
  EffectModelParams params;
  std::copy(c.r.position, c.r.position + 3, params.position);
  params.scale[0] = params.scale[2] = c.scale;
  // The height is flattened to 0.4 of the width; a scale of 5 gives 5 by 2 by 5.
  params.scale[1] = 0.4f * c.scale;
  params.colour0 = kCaseModelColour0;
  // The remainder keeps the index in 0..3 for any id, as Run has already turned away rows with
  // body 0.
  params.colour1 = kCaseModelColours1[c.row.body % 4];
  if (c.row.fields & efEffect::dispatch::kFieldRotation0) params.angle = c.r.rotation[0];
  Args a = c.Base();
  a.Colour("colour0", params.colour0).Colour("colour1", params.colour1).Fields(c.r, c.row.fields);
  TraceEngine("CEffectModel", a);
  auto* model = new CEffectModel(params, 5, kCaseModelDuration);
  model->model.BuildShape(kCaseModelSegments, 1.0f, 1.0f);
  // Unpacks the red, green and blue bytes of colour1 into the range 0..1, so 0xFF becomes 1.0. The
  // alpha byte is not read here; the ring call below gives its own values.
  const float r1 = ((params.colour1 >> 16) & 0xFF) / 255.0f, g1 = ((params.colour1 >> 8) & 0xFF) / 255.0f,
              b1 = (params.colour1 & 0xFF) / 255.0f;
  model->model.SetRingColor(1.0f, 1.0f, 1.0f, 1.0f, r1, g1, b1, 0.25f, EaseLinear);
  model->axis[0] = 1.0f;
  model->axis[1] = 0.0f;
  // The rate is passed by address from a local. The other channel and tween calls do the same with
  // their local arrays.
  const float rate = kCaseModelTurnRate;
  model->angleTween.Set(MoveByRate, EaseLinear, &rate, nullptr, 1);
}

void BuildSprite(Case& c) {
  BillboardParam param;
  const float size[2] = {kCaseSpriteSize * c.scale, kCaseSpriteSize * c.scale};
  const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  InitBillboardParam(&param, 0.0f, c.r.position, size, kCaseColour, uv);
  Args a = c.Base();
  a.Text("sprite_sheet", kCaseSpriteTexture).Fields(c.r, c.row.fields);
  TraceEngine("CBBSprite", a);
  auto* sprite = new CBBSprite(param, kCaseBillboardKind, kCaseSpriteLife);
  sprite->sheet.mode = 0;
  sprite->sheet.duration = kCaseSpriteLife;
  // A quarter of the texture per cell in four columns: 16 frames fill a four by four sheet once.
  // Cell size, column count and frame count have to change together.
  sprite->sheet.cellSize[0] = sprite->sheet.cellSize[1] = 0.25f;
  sprite->sheet.columns = 4;
  sprite->sheet.frameCount = 16;
  D3DTexture* t = nullptr;
  if (LoadEffectTexture(t, kCaseSpriteTexture)) sprite->SetTexture(t);
  // Checked apart from the load's result, so that a texture pointer that was handed out is given
  // back in either case.
  if (t) ReleaseListedTexture(t);
  // The manager takes the sprite on success. On a refusal this function still owns it, so it is
  // deleted, after its texture has been set and the loader's claim released.
  if (!CVertexMgr::AddBillboard(sprite)) delete sprite;
}

// Maps a listed name to one of the engine builders. False means that the name is none of them, and
// Composed goes on to treat it as a catalogue builder.
bool BuildEngine(Case& c, const std::string& name) {
  if (name == "CThunderBall") BuildThunderBall(c);
  else if (name == "CLightningRun") BuildLightningRun(c);
  else if (name == "CEffectModel") BuildEffectModel(c);
  else if (name == "CBBSprite") BuildSprite(c);
  else return false;
  return true;
}

// ---- in-place effects ----

template <class T>
T* Place(Case& c, T* e, const char* name, Args args) {
  // Sets what the in-place classes have in common. Position and scale are overwritten here, so a
  // caller that wants a shifted position has to change it after this call, as the CSakura case
  // does.
  std::copy(c.r.position, c.r.position + 3, e->position);
  e->scale = c.scale;
  TraceEngine(name, args);
  c.Consider(e);
  return e;
}

void BuildProjectile(Case& c) {
  auto* e = new efEffect::CProjectile;
  std::copy(c.r.position, c.r.position + 3, e->start);
  std::copy(c.r.target, c.r.target + 3, e->end);
  // The control point starts as the midpoint of the flight and is then raised by param2. With
  // start height 0, end height 2 and param2 = 3 its height is 1 + 3 = 4; with param2 = 0 it lies
  // on the straight line.
  for (int i = 0; i < 3; ++i) e->control[i] = (c.r.position[i] + c.r.target[i]) * 0.5f;
  e->control[1] += c.r.param2.AsFloat();
  e->param1 = c.r.param1.AsFloat();
  e->size = 1.5f * c.scale;
  // The mesh is also entered in the effect's resource list, and only if loading succeeded and gave
  // a pointer.
  if (LoadEffectMesh(e->mesh, "arrow01", "arrow01") && e->mesh) e->resources.meshes.push_back(e->mesh);
  Args a = c.Base();
  a.Point("target", c.r.target).Real("param1", e->param1).Real("param2", c.r.param2.AsFloat()).Text("mesh", "arrow01");
  Place(c, e, "@CProjectile", a);
}

void BuildPlanetThunderSpark(Case& c) {
  auto* e = new efEffect::CPlanetThunderSpark(c.r.time);
  // x and y follow the camera's look-at point when the application object exists; otherwise they
  // keep the values the constructor gave them. z is taken from the request in both cases, one unit
  // below its z.
  if (g_d3dApp) {
    e->point[0] = g_d3dApp->lookAt[0];
    e->point[1] = g_d3dApp->lookAt[1];
  }
  e->point[2] = c.r.position[2] - 1.0f;
  // Its hit box; the body starts the beams.
  BillboardParam param;
  const float size[2] = {100.0f, 100.0f};
  const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  InitBillboardParam(&param, 0.0f, e->point, size, 0xFFFFFFFFu, uv);
  // Built from the same point that is traced below, so it must come after the point has been
  // filled in.
  e->spark = new CBillboard(param, 5, 1.0);
  Args a = c.Base();
  a.Real("time", c.r.time).Point("point", e->point);
  Place(c, e, "@CPlanetThunderSpark", a);
}

void BuildPilmStrike(Case& c) {
  auto* e = new efEffect::CPilmStrike;
  e->angle = c.r.rotation[0];
  // Until its first update the weight hangs at the top of its fall.
  D3DXMatrixTranslation(&e->world, c.r.position[0], c.r.position[1] + 25.0f, c.r.position[2]);
  // The matrix is passed on when the model has loaded and holds a mesh. If not, the effect is
  // still placed and keeps the start matrix in its own world field.
  if (LoadEffectFieldModel(e->model, "effect\\obj033", 21, false) && e->model.map->model)
    e->model.map->model->SetMatrix(e->world);
  Args a = c.Base();
  a.Real("rotation0", e->angle).Text("model", "effect\\obj033");
  Place(c, e, "@CPilmStrike", a);
}

void BuildInPlace(Case& c, const std::string& name) {
  // Shared by the branches below. A branch that builds more than one object has to copy it or add
  // to it once, or arguments would pile up from one object to the next.
  Args a = c.Base();
  if (name == "CProjectile") return BuildProjectile(c);
  if (name == "CPlanetThunderSpark") return BuildPlanetThunderSpark(c);
  if (name == "CPilmStrike") return BuildPilmStrike(c);
  if (name == "CFireBreath") {
    // One stream per 0.2 s of param1 (at least one, at most 64), each 0.2 s later.
    static const std::uint32_t kBreathColours[4] = {0xC8C85032u, 0xC86464C8u, 0xC8969632u, 0xC832C832u};
    // param1 = 1.0 gives 5 streams with elapsed times 0, -0.2, -0.4, -0.6 and -0.8; param1 = 0.5
    // gives 2.5, cut to 2. The clamp works on the double, before the cast, so huge or infinite
    // values cannot overflow the int. NaN would pass through the clamp and is caught first, as one
    // stream.
    const double per = static_cast<double>(c.r.param1.AsFloat()) / 0.2;
    int streams = std::isnan(per) ? 1 : static_cast<int>(std::clamp(per, 1.0, 64.0));
    if (per > 64.0) {
      LogPrintf("effect %d: %g breath streams asked, 64 made", c.row.body, per);
    }
    for (int j = 0; j < streams; ++j) {
      auto* e = new efEffect::CFireBreath;
      std::copy(c.r.target, c.r.target + 3, e->target);
      e->param1 = c.r.param1.AsFloat();
      // The table is indexed by id - 216, so the range test guards the array as well as the
      // meaning. Another id would keep the class's own colour.
      if (c.row.body >= 216 && c.row.body <= 219) e->colour = kBreathColours[c.row.body - 216];
      e->elapsed = -0.2 * j;
      if (j == 0) {
        a.Point("target", e->target).Real("param1", e->param1);
        Place(c, e, "@CFireBreath", a);
      } else {
        // The later streams of the same request: traced once.
        std::copy(c.r.position, c.r.position + 3, e->position);
        e->scale = c.scale;
        // The same hand-over as in Place, without the trace. If the row returns an object, the
        // first stream has already been offered, so these later ones are extras.
        c.Consider(e);
      }
    }
    return;
  }
  if (name == "CSakura") {
    // Two, the second 0.2 s late, at the position raised by param1.
    for (double start : {0.0, -0.2}) {
      auto* e = new efEffect::CSakura(start);
      // Copied inside the loop so that the second object's trace does not also carry the first
      // one's texture and start time.
      Args s = a;
      s.Real("param1", c.r.param1.AsFloat()).Text("texture", e->texture).Real("elapsed", start);
      Place(c, e, "@CSakura", s);
      // Has to follow Place, which writes the request's position over whatever was there. The
      // leaves get the raised height through the position, while HealLeaves is given the request's
      // own height.
      e->position[1] += c.r.param1.AsFloat();
      e->HealLeaves(c.scale, c.r.position[1]);
    }
    return;
  }
  if (name == "CEnergyBall") {
    auto* e = new efEffect::CEnergyBall;
    e->subKind = c.r.sub_kind;
    a.Int("sub_kind", c.r.sub_kind);
    Place(c, e, "@CEnergyBall", a);
    return;
  }
// Writes the class once and derives the comparison, the construction and the trace name from it,
// so these cannot drift apart. It fits classes that need nothing beyond position and scale; one
// with more inputs needs its own branch above.
#define VARUNE_PLAIN_IN_PLACE(cls)                         \
  if (name == #cls) {                                      \
    Place(c, new efEffect::cls, "@" #cls, a);             \
    return;                                                \
  }
  VARUNE_PLAIN_IN_PLACE(CSkillHit10)
  VARUNE_PLAIN_IN_PLACE(CLastCurse)
  VARUNE_PLAIN_IN_PLACE(CSimpleHeal)
  VARUNE_PLAIN_IN_PLACE(CBatBlind)
  VARUNE_PLAIN_IN_PLACE(CFlowerLight)
  VARUNE_PLAIN_IN_PLACE(CWaveImpact)
  VARUNE_PLAIN_IN_PLACE(CResonance)
  VARUNE_PLAIN_IN_PLACE(CMagma)
  VARUNE_PLAIN_IN_PLACE(CMagicBarrier)
  VARUNE_PLAIN_IN_PLACE(CEncount)
  VARUNE_PLAIN_IN_PLACE(CYinyang)
#undef VARUNE_PLAIN_IN_PLACE
}

// The in-place class an id builds itself, or null.
const char* InPlaceOf(int body, const std::string& cls) {
  // Both id and class must match. The same class listed under another id is built some other way:
  // CSkillHit10 is in place for 184, while 223 replaces it with a spawn function. Each class named
  // here needs a branch in BuildInPlace, which otherwise builds nothing.
  static const struct {
    int id;
    const char* cls;
  } kInPlace[] = {{19, "CProjectile"},   {105, "CPlanetThunderSpark"}, {184, "CSkillHit10"},
                  {208, "CPilmStrike"},  {216, "CFireBreath"},  {217, "CFireBreath"},         {218, "CFireBreath"},
                  {219, "CFireBreath"},  {221, "CLastCurse"},   {281, "CSimpleHeal"},         {365, "CBatBlind"},
                  {392, "CSakura"},      {402, "CFlowerLight"}, {551, "CWaveImpact"},         {584, "CResonance"},
                  {679, "CEnergyBall"},  {681, "CMagma"},       {707, "CMagicBarrier"},       {708, "CEncount"},
                  {715, "CYinyang"}};
  for (const auto& e : kInPlace)
    if (e.id == body && cls == e.cls) return e.cls;
  // The non-null result above points into the static table, so the caller may keep it after the
  // class string is gone.
  return nullptr;
}

// ---- colour tables ----

std::uint32_t Id6RingColour(int subKind) {
  // Colours in these tables are packed as alpha, red, green, blue from the top byte down:
  // 0x64C85050 has alpha 0x64 and red 0xC8. A sub kind outside 1..6, 0 included, gets white at the
  // same alpha.
  switch (subKind) {
    case 1: return 0x64C85050u;
    case 2: return 0x646464C8u;
    case 3: return 0x5064FA14u;
    case 4: return 0x64969632u;
    case 5: return 0x78643296u;
    case 6: return 0x64C86432u;
    default: return 0x64FFFFFFu;
  }
}

// Two colours that belong together. Callers pass a and b under separate argument names, so their
// order matters.
struct ColourPair {
  std::uint32_t a, b;
};

ColourPair Id331Colours(int selector) {
  // The selector is param1 converted to an integer, not the sub kind as in the neighbouring
  // tables. Values outside 1..6 take the blue default.
  switch (selector) {
    case 1: return {0x64C86432u, 0x78C83232u};
    case 2: return {0x646464C8u, 0x783232C8u};
    case 3: return {0x6464FA14u, 0x78145014u};
    case 4: return {0x64969632u, 0x78502814u};
    case 5: return {0x64643296u, 0x7828143Cu};
    case 6: return {0x64C86432u, 0x78502814u};
    default: return {0x646464C8u, 0x786464C8u};
  }
}

ColourPair Id461Colours(int subKind) {
  // The second colour has the higher alpha in each row, 0xF0 against 0xC8. Case461 gives the first
  // to the burst and the second to the rings and sparks.
  switch (subKind) {
    case 1: return {0xC8C85032u, 0xF0C83232u};
    case 2: return {0xC86464C8u, 0xF03232C8u};
    case 3: return {0xC864FA14u, 0xF0145014u};
    case 4: return {0xC8969632u, 0xF03C3C14u};
    case 5: return {0xC8643296u, 0xF050283Cu};
    case 6: return {0xC8C86432u, 0xF0C85032u};
    default: return {0xC8C86432u, 0xF0C83232u};
  }
}

std::uint32_t Id511Colour(int subKind) {
  switch (subKind) {
    case 1: return 0xC8C85032u;
    case 2: return 0xC86464C8u;
    case 3: return 0xA064FA14u;
    case 4: return 0xC8969632u;
    case 5: return 0xC8643296u;
    case 6: return 0xC8C86432u;
    case 7: return 0xC86464C8u;
    default: return 0xC8FFFFFFu;
  }
}

std::uint32_t Id600Colour(int subKind) {
  switch (subKind) {
    case 1: return 0x6EFA5032u;
    case 2: return 0x823C3CFAu;
    case 3: return 0x6432C832u;
    case 4: return 0x64789632u;
    case 5: return 0x785032A0u;
    case 6: return 0x6EC88232u;
    case 7: return 0x6E64A0DCu;
    default: return 0x64787878u;
  }
}

ColourPair Id667Colours(int subKind) {
  // Sub kinds 1, 4, 5 and 7 have rows of their own; 2, 3 and 6 share the green default with values
  // out of range.
  switch (subKind) {
    case 1: return {0xC8C86432u, 0x78C83232u};
    case 4: return {0xC8969632u, 0x78502814u};
    case 5: return {0xC8643296u, 0x7828143Cu};
    case 7: return {0xC86464C8u, 0x783232C8u};
    default: return {0xC832C832u, 0x78145014u};
  }
}

// A colour with its alpha halved, the colour bytes unchanged.
std::uint32_t HalfAlpha(std::uint32_t argb) { return ((argb >> 25) << 24) | (argb & 0x00FFFFFFu); }

// ---- spelled-out cases ----

void Case1(Case& c) {
  Args a = c.Base();
  // The size never falls below 1.3: scale 1 gives 1.3, not 0.3, and scale 10 gives 3.0. The bound
  // is passed at a scale of about 4.3. PickedArgs repeats these constants for id 680.
  a.Real("size", std::max(1.3f, 0.3f * c.scale))
      .Real("real0", 0.0)
      .Int("int0", 1)
      .Colour("colour", 0x8CC85032u)
      .Int("int1", 1)
      .Int("int2", 0)
      .Real("time0", 0.5);
  c.Build("CExplode", a);
}

void Case6(Case& c) {
  const std::uint32_t ring = Id6RingColour(c.r.sub_kind);
  // Two rounds 0.1 s apart. The rings start at 0 and 0.08 s in the first round and at 0.1 and 0.18
  // s in the second, so their waves interleave.
  for (int r = 0; r < 2; ++r) {
    const double d = 0.1 * r;
    auto billboard = [&](const char* texture, std::uint32_t colour, const char* colourName, float size, double delay) {
      Args a;
      a.Text("texture", texture).Point("position", c.r.position).Colour(colourName, colour);
      a.Int("kind", 5).Real("life", 0.4).Real("size", size);
      // The delay is not among the builder's arguments; it is written into the returned billboard
      // afterwards.
      Delay(c.Build("SpawnBillboard", a), delay);
    };
    billboard("circle_11", ring, "sub_kind_colour", 40.0f, d);
    billboard("circle_11", ring, "sub_kind_colour", 40.0f, d + 0.08);
    billboard("circle_04", 0x64FFFFFFu, "colour", 80.0f, d);
    Args a = c.Base();
    a.Colour("colour", 0x786464C8u).Int("kind", 5).Real("size", 40.0).Real("life", 0.2);
    a.Real("v0", 2.0).Real("v1", 1.525).Real("v2", 2.0).Real("v3", 0.955);
    Delay(c.Build("CConcentrate", a), d);
  }
}

void CaseCombination(Case& c) {
  struct Row {
    std::uint32_t a1, b1;
    int i1, j1;
    std::uint32_t a2, b2;
    int i2, j2;
    std::uint32_t stream;
  };
  // One row per id with the colours and integers of both combos and the colour of the ball stream.
  // The combos take the first and second half of the row in turn.
  static const Row k7 = {0x64C85050u, 0x78C83232u, 0, 5, 0x64000000u, 0x78000000u, 1, 2, 0xC8C83232u};
  static const Row k8 = {0x643232C8u, 0x783232C8u, 0, 5, 0x32FFFFFFu, 0x3CFFFFFFu, 1, 2, 0xC83232C8u};
  static const Row k10 = {0x64C85050u, 0x78C83232u, 0, 5, 0x64C86432u, 0x78502814u, 1, 5, 0xC8C86432u};
  const Row& row = c.row.body == 7 ? k7 : c.row.body == 8 ? k8 : k10;
  // The flag is global and is raised for id 10 alone. It has to stay up over all three builds and
  // come down at the end, or later effects would see it too.
  if (c.row.body == 10) EffectSpawnFlag = 1;
  Args first = c.Base();
  first.Colour("colour_a", row.a1).Colour("colour_b", row.b1).Int("int0", row.i1).Int("int1", row.j1);
  c.Build("CCombo", first);
  Args second = c.Base();
  second.Colour("colour_a", row.a2).Colour("colour_b", row.b2).Int("int0", row.i2).Int("int1", row.j2);
  c.Build("CCombo", second);
  Args stream;
  stream.Point("position", c.r.position).Colour("colour", row.stream).Int("count", 5).Real("scale", c.scale);
  stream.Real("delay", 0.0);
  c.Build("SpawnBallStream", stream);
  if (c.row.body == 10) EffectSpawnFlag = 0;
}

// Two magic squares with opposite values, -1 and 1, the larger one 1.3 times the scale and fainter
// (alpha 0x28 against 0x50), followed by three ball streams 0.3 s apart. It plays its own cue,
// which is why CaseSounds leaves this id out.
void Case9(Case& c) {
  PlayCue("ef805", 100, 0.0);
  Args big = c.Base();
  big.Real("size", 1.3f * c.scale).Colour("colour", 0x286464C8u).Real("value", -1.0).Real("time0", 1.0);
  c.Build("CMagicSquare", big);
  Args small = c.Base();
  small.Real("size", c.scale).Colour("colour", 0x506464C8u).Real("value", 1.0).Real("time0", 1.0);
  c.Build("CMagicSquare", small);
  const double delays[3] = {0.0, 0.3, 0.6};
  const std::uint32_t colours[3] = {0xC83232C8u, 0xC86464C8u, 0xC86464C8u};
  for (int i = 0; i < 3; ++i) {
    Args stream;
    stream.Point("position", c.r.position).Colour("colour", colours[i]).Int("count", 5).Real("scale", c.scale);
    stream.Real("delay", delays[i]);
    c.Build("SpawnBallStream", stream);
  }
}

// Bounds the number of builds and cues one request can cause, since the count comes from a float
// in the request.
constexpr int kMaxBursts = 64;

void Case154(Case& c) {
  EffectRequest copy = c.r;
  // param1 and param2 are replaced in the copy by the values the spawn function wants. The burst
  // count is therefore read from c.r further down and not from the copy.
  copy.param1 = 90.0f;
  copy.param2 = 3.0f;
  Args first;
  first.Request(&copy);
  c.Build("SpawnCase154", first);
  PlayCue("sb024", 100, 0.0);
  // The first burst is already made, so the loop starts at 1 and a count of 0, 1 or less still
  // shows one. A count of 3 gives the first burst and two more.
  int n = varune::to_i32(c.r.param1.AsFloat());
  if (n > kMaxBursts) {
    if (EffectLogOnce("effect 154 bursts")) LogPrintf("effect 154: %d bursts asked, %d made", n, kMaxBursts);
    n = kMaxBursts;
  }
  for (int i = 1; i < n; ++i) {
    // Later bursts scatter round the original position, up to half a scale sideways and one scale
    // up or down. Each offset starts from c.r, so the bursts do not wander off step by step.
    copy.position[0] = c.r.position[0] + varune::random_unit_float({-0.5f, 0.5f}) * c.scale;
    copy.position[1] = c.r.position[1] + varune::random_unit_float({-1.0f, 1.0f}) * c.scale;
    copy.position[2] = c.r.position[2];
    // The time goes down by 0.05 per burst while the sound's delay goes up by the same amount,
    // which keeps a burst and its cue together: burst 4 is at time - 0.2 with a cue delay of 0.2.
    copy.time = c.r.time - 0.05 * i;
    Args again;
    again.Request(&copy);
    c.Build("SpawnCase154", again);
    PlayCue("sb024", 100, 0.05 * i);
  }
}

// The healing glow of ids 515-526, 21, 22, 89, 614, 615 and 690: form A, B or C.
Args HealingArgs(const Case& c, std::uint32_t colour, char form, bool param1Size) {
  Args a = c.Base();
  // The size comes from param1 or from twice the scale, under different argument names, so the
  // builder can tell which it was given.
  if (param1Size) a.Real("param1", c.r.param1.AsFloat());
  else a.Real("size2", 2.0f * c.scale);
  a.Colour("colour", colour);
  // Any letter other than A or B takes the last branch, which is form C and the one form with a
  // third size that is not zero.
  switch (form) {
    case 'A': a.Int("int0", 0).Real("real0", 0.9).Real("size3", 0.0); break;
    case 'B': a.Int("int0", 4).Real("real0", 1.0).Real("size3", 0.0); break;
    default: a.Int("int0", 6).Real("real0", 1.0).Real("size3", 3.6f * c.scale); break;
  }
  return a;
}

// The fireballs' colours and the glaciations' constants by id; the shots
// and bursts that an id's own spawn function builds from the whole request
// are not built twice (the class is told so by "own_call").
bool FireIceArgs(const Case& c, const std::string& cls, Args& a) {
  // Like the other argument helpers, it returns true when it has filled in the whole list. On
  // false the caller's list is untouched and the next helper may try.
  const int id = c.row.body;
  std::uint32_t colour = 0;
  if ((cls == "CFireShoot" && ((id >= 114 && id <= 117) || id == 158)) ||
      (cls == "CFireBurst" && id >= 121 && id <= 125)) {
    a = c.Base();
    a.Fields(c.r, c.row.fields).Flag("own_call", true);
    return true;
  }
  if (cls == "CFireBall" && id >= 110 && id <= 113) {
    static const std::uint32_t kBalls[4] = {0xC8C85032u, 0xC86464C8u, 0xC8969632u, 0xC8643296u};
    colour = kBalls[id - 110];
  } else if (cls == "CFireBreath2" && (id == 119 || id == 120)) {
    colour = id == 119 ? 0xC8969632u : 0xC8643296u;
  } else if (cls == "CGlaciation" && id != 146 && id != 147) {
    // Size, life and delay; id 101 stands under the camera's look-at point,
    // id 665 follows its icicle rains.
    double size = c.scale, life = 1.3, delay = 0.0;
    // Ids 49 and 564 have a fixed size, whatever the scale. Id 101 divides by 10, so scale 10
    // gives 1.3. The one second of delay for 665 lets the icicle rains, built earlier by
    // ExtraCalls, go first.
    switch (id) {
      case 49: size = 1.0; life = 0.6; break;
      case 101: size = c.scale * 1.3 / 10.0; break;
      case 338: size = c.scale / 5.0; break;
      case 564: size = 0.5; life = 0.6; break;
      case 665: size = 1.3 * c.scale; delay = 1.0; break;
      default: break;
    }
    // Starts from an empty list, because position and scale are added by hand here and Base would
    // enter them twice.
    a = Args();
    a.Point("position", c.r.position).Real("scale", c.scale).Real("size", size).Real("life", life);
    a.Real("delay", delay).Flag("look_at", id == 101);
    return true;
  } else {
    return false;
  }
  a = c.Base();
  a.Colour("colour", colour).Fields(c.r, c.row.fields);
  return true;
}

// The upper hits' forms, the thrusts' directions and sizes, the flare
// burst's box, the poison's direction and colour, and the arrows' forms by id.
bool HitArgs(const Case& c, const std::string& cls, Args& a) {
  const int id = c.row.body;
  const float f = c.r.rotation[0];
  // Two flags encode three variants: 131 is rising and warm, 133 is warm alone, 156 is neither.
  if (cls == "CUpperHitEx" && (id == 131 || id == 133 || id == 156)) {
    a = c.Base();
    a.Fields(c.r, c.row.fields).Flag("rising", id == 131).Flag("warm", id != 156);
    return true;
  }
  if (cls == "CUpperHitEx2" && (id == 601 || id == 651)) {
    a = c.Base();
    a.Fields(c.r, c.row.fields).Flag("blue", id == 651);
    return true;
  }
  if (cls == "CHitThrust2" && (id == 137 || id == 144 || id == 574 || id == 575)) {
    // Ids 137 and 144 pass the first rotation value itself as x, with half the scale as size. Ids
    // 574 and 575 replace this below with a direction worked out from the angle and use the full
    // scale.
    float d[3] = {f, 0.0f, 0.0f};
    float size = c.scale / 2.0f;
    if (id >= 574) {
      // Along the facing angle, normalised.
      d[0] = std::sin(f), d[2] = std::cos(f);
      const float n = std::sqrt(d[0] * d[0] + d[2] * d[2]);
      // The test avoids a division by zero. A facing angle of 0 gives the direction (0, 0, 1).
      if (n > 0.0f) d[0] /= n, d[2] /= n;
      size = c.scale;
    }
    a = c.Base();
    a.Point("direction", d).Flag("blue", id == 575).Real("size", size).Fields(c.r, c.row.fields);
    return true;
  }
  if (cls == "CFlareBurst" && id == 144) {
    a = c.Base();
    a.Real("life", 0.6).Fields(c.r, c.row.fields);
    return true;
  }
  if (cls == "CBubblePoison" && (id == 577 || id == 578)) {
    const float d[3] = {std::sin(f), 0.0f, std::cos(f)};
    a = c.Base();
    a.Point("direction", d).Colour("colour", id == 577 ? 0xC832C832u : 0xC8C86432u).Fields(c.r, c.row.fields);
    return true;
  }
  if (cls == "CArrow") {
    // The form (1..3 shots, 4..6 arcs), the colour and the sakura impact.
    int form = 0, blue = 0;
    // The first id of a run maps to form 1: 70, 238 and 275 all give form 2. Ids 69 to 71 are the
    // ones where param2 chooses the blue version; elsewhere the id settles it.
    if (id >= 69 && id <= 71) form = id - 68, blue = c.r.param2.IsZero() ? 0 : 1;
    else if (id >= 237 && id <= 239) form = id - 236;
    else if (id >= 274 && id <= 276) form = id - 273, blue = 1;
    else if (id == 76 || id == 271 || id == 272 || id == 273) form = 6, blue = id >= 271 ? 1 : 0;
    else if (id == 592) form = 5;
    else if (id == 245 || id == 265 || id == 267) form = id == 265 ? 4 : id == 245 ? 5 : 6;
    // An arrow under an id without a form is left to the neutral constants.
    if (form == 0) return false;
    a = c.Base();
    a.Int("form", form).Flag("blue", blue != 0).Flag("sakura", id == 592).Fields(c.r, c.row.fields);
    if (id >= 69 && id <= 71) a.Flag("param2!=0", blue != 0);
    return true;
  }
  return false;
}

// The blows' constants: the rotating hits' colour, duration and size, the
// blue fire bombs' row, the burning grounds' colours and the moving fires'
// line and travel time, by id.
bool BlowArgs(const Case& c, const std::string& cls, Args& a) {
  const int id = c.row.body;
  if (cls == "CRotateHit") {
    std::uint32_t colour = 0xC8C83232u;
    // Overwritten by the tests below. Ids 550 and 581 set sizes that do not depend on the scale,
    // while 430, 567, 456 and 457 use a multiple of it.
    float size = 3.0f * c.scale;  // the imps' swipe (84) and the plain hits
    if (id == 550) size = 9.0f;
    if (id == 581) colour = 0xC86464C8u, size = 12.0f;
    if (id == 430 || id == 567) colour = 0xC86464C8u, size = c.scale;
    if (id == 456 || id == 457) colour = 0xC8C85032u, size = 1.2f * c.scale;
    a = Args();
    a.Point("position", c.r.position).Colour("colour", colour).Real("size", size).Real("time0", 0.3);
    a.Fields(c.r, c.row.fields);
    return true;
  }
  if (cls == "CMolotov" && id >= 532 && id <= 534) {
    a = c.Base();
    // Ids 532 to 534 become the rows 0 to 2.
    a.Int("blue_size", id - 532).Fields(c.r, c.row.fields);
    return true;
  }
  if (cls == "CFire" && (id == 60 || id == 215)) {
    a = c.Base();
    a.Flag("blue", id == 60).Fields(c.r, c.row.fields);
    return true;
  }
  if (cls == "CMoveFire" && (id == 527 || id == 528)) {
    a = c.Base();
    // The travel time is the request's param1.
    a.Point("end", c.r.target).Flag("blue", id == 528).Fields(c.r, c.row.fields);
    return true;
  }
  return false;
}

// The weapon and character skills' constants: the critical slash's colours
// by id.
bool SwordSkillArgs(const Case& c, const std::string& cls, Args& a) {
  const int id = c.row.body;
  if (cls == "CCriticalHit" && (id == 508 || id == 509)) {
    a = Args();
    // The size is fixed at 1.0; the request's scale does not enter for these two ids.
    a.Point("position", c.r.position).Real("size", 1.0);
    a.Colour("colour", id == 508 ? 0x7864B4DCu : 0x78C83232u).Colour("flash", id == 508 ? 0xA06464C8u : 0xA0C83232u);
    return true;
  }
  if (cls == "CHitThrust3" && (id == 90 || id == 249 || id == 660)) {
    // The id's own spawn function builds the thrust from the whole request.
    a = c.Base();
    a.Fields(c.r, c.row.fields).Flag("own_call", true);
    return true;
  }
  return false;
}

// The healing spirals, point cures, bad-status cures and revivals the
// heal constants above leave out.
bool HealArgs(const Case& c, const std::string& cls, Args& a) {
  const int id = c.row.body;
  if (cls == "CHealing" && (id == 91 || id == 691 || id == 692)) {
    // Id 691 becomes form B and 692 form C, counted from 690, whose form A is set in SpelledArgs.
    // Id 91 stands apart with form A and its own colour.
    const char form = id == 91 ? 'A' : static_cast<char>('A' + (id - 690));
    a = HealingArgs(c, id == 91 ? 0xC8C86496u : 0xC850C810u, form, true);
    return true;
  }
  if (cls == "CPointCure") {
    static const struct {
      int id;
      std::uint32_t colour;
      bool large;
      float cross;
    } kCures[] = {{213, 0xC8C86496u, false, 1.0f}, {214, 0xC8C85032u, true, 1.0f},  {685, 0xC864FA14u, false, 1.0f},
                  {686, 0xC864FA14u, true, 1.2f},  {687, 0xC8FFD700u, false, 1.0f}, {688, 0xFFFF6446u, false, 1.0f},
                  {689, 0xFFFF6446u, true, 1.2f}};
    for (const auto& k : kCures) {
      // The table is searched by id, and an id that is not listed ends in false, thus in the
      // neutral constants.
      if (k.id != id) continue;
      // 213 and 214 stand raised by the scale.
      const float raise = id == 213 || id == 214 ? c.scale : 0.0f;
      const float at[3] = {c.r.position[0], c.r.position[1] + raise, c.r.position[2]};
      a = Args();
      a.Point("position", at).Real("size", c.scale).Colour("colour", k.colour).Flag("large", k.large);
      a.Real("cross_scale", k.cross);
      return true;
    }
    return false;
  }
  if (cls == "CRevival") {
    // The flash pairs, the large flash's size and the colour set by id.
    const double number = c.r.param1.AsFloat();
    double flashes = number;
    float flashSize = c.scale;
    // Ids 416 to 418 ignore param1 and use 3, 4 and 8 flashes, with large flashes of size 0, 2 and
    // 3. Id 317 keeps param1 as its count but has no large flash. Other ids take param1 and the
    // scale.
    if (id == 317) flashSize = 0.0f;
    if (id == 416) flashes = 3.0, flashSize = 0.0f;
    if (id == 417) flashes = 4.0, flashSize = 2.0f;
    if (id == 418) flashes = 8.0, flashSize = 3.0f;
    a = c.Base();
    a.Real("flashes", flashes).Real("flash_size", flashSize).Int("blue", id == 317 ? 0 : 1).Fields(c.r, c.row.fields);
    return true;
  }
  if (cls == "CSakura" && id >= 710 && id <= 713) {
    const float s = c.scale;
    const float* P = c.r.position;
    a = Args();
    static const struct {
      const char* texture;
      std::uint32_t colour;
      float size;
    } kLeaves[4] = {{"sakura", 0xD2FFFFFFu, 0.5f}, {"maple", 0xE1FFFFFFu, 0.8f}, {"ginkgo", 0xE1FFFFFFu, 0.7f},
                    {"plume", 0xD2FFFFFFu, 0.8f}};
    const auto& k = kLeaves[id - 710];
    // The leaves start two scales above the request's position, and the floor argument is that
    // position's own height: height 1 and scale 3 give a start at 7 and a floor at 1.
    const float start[3] = {P[0], P[1] + 2.0f * s, P[2]};
    a.Text("texture", k.texture).Point("position", start).Colour("colour", k.colour);
    a.Real("v0", 10.0f * s).Real("v1", k.size * s).Int("i0", 120).Int("i1", 2).Int("i2", 1).Real("floor", P[1]);
    a.Real("param1", c.r.param1.AsFloat()).Real("param2", c.r.param2.AsFloat());
    return true;
  }
  if (cls == "CBatPoison" && (id == 34 || id == 582)) {
    // The pink cloud (34), the purple one with a dark one beside it (582).
    std::uint32_t smoke = 0xA0C86496u, bubbles = 0x78C86496u;
    if (id == 582) smoke = 0xA0643296u, bubbles = 0x78643296u;
    a = c.Base();
    a.Colour("colour", smoke).Int("bubble_colour", bubbles).Int("bubble_kind", 5).Flag("dark", id == 582);
    a.Fields(c.r, c.row.fields);
    return true;
  }
  if (cls == "CDowner") {
    static const struct {
      int id;
      std::uint32_t colour;
    } kDowners[] = {{38, 0xC8969632u}, {357, 0xC8643296u}, {358, 0xC832C832u}, {359, 0xC83232C8u}};
    for (const auto& k : kDowners) {
      if (k.id != id) continue;
      a = c.Base();
      a.Colour("colour", k.colour);
      return true;
    }
    return false;
  }
  if (cls == "CBatFailItem" && (id == 37 || id == 364)) {
    a = c.Base();
    a.Colour("colour", id == 37 ? 0xA0B4B4B4u : 0xA0C86432u).Fields(c.r, c.row.fields);
    return true;
  }
  if (cls == "CCureBadStatus") {
    static const struct {
      int id;
      std::uint32_t colour;
    } kCures[] = {{89, 0x78FFFFFFu},  {366, 0xA032C832u}, {367, 0xA0C86496u}, {368, 0xA0C86432u}, {369, 0xA0969632u},
                  {370, 0xA064FA14u}, {371, 0x78FFFFFFu}, {630, 0xA05050FFu}, {631, 0xA0C83232u}};
    for (const auto& k : kCures) {
      // Listed ids share a spread of 1.0 and differ in colour alone, so a new id needs just a
      // table row.
      if (k.id != id) continue;
      a = c.Base();
      a.Colour("colour", k.colour).Real("spread", 1.0);
      return true;
    }
    return false;
  }
  return false;
}

// The heals', enchantments', combos', arias' and status marks' constants.
bool MarkArgs(const Case& c, const std::string& cls, Args& a) {
  const int id = c.row.body;
  if (cls == "CHeal" && (id == 318 || id == 319 || id == 348 || id == 349)) {
    // 318/319 the plain helix, 348/349 the burst with param1 rounds.
    const bool burst = id >= 348;
    const std::uint32_t colour = id == 318   ? 0xC828C828u
                                 : id == 319 ? 0xC85014F0u
                                 : id == 348 ? 0xC85050F0u
                                             : 0xC89664F0u;
    a = c.Base();
    a.Colour("heal_colour", colour);
    a.Int("rounds", burst ? varune::to_i32(c.r.param1.AsFloat()) : 0).Int("burst", burst ? 1 : 0);
    // The width is param2. ApplyZeroRules has turned a zero param2 into 1 for these four ids, so a
    // width left at zero does not reach this line.
    a.Real("width", c.r.param2.AsFloat()).Fields(c.r, c.row.fields);
    return true;
  }
  if (cls == "CEffectEnchant" && id == 372) {
    a = c.Base();
    a.Colour("enchant_colour", 0x64000000u).Fields(c.r, c.row.fields);
    return true;
  }
  if (cls == "CCombo" && (id == 178 || id == 179)) {
    a = c.Base();
    a.Colour("combo_colour", id == 178 ? 0x64C86432u : 0x646464C8u);
    a.Colour("combo_colour2", id == 178 ? 0x78C83232u : 0x783232C8u);
    a.Int("int0", 1).Int("int1", 5);
    return true;
  }
  if (cls == "CAria" && (id == 211 || id == 212)) {
    // The aria hangs 4 units above the position. This height, the scale of 10 and the duration are
    // fixed and do not follow the request's scale.
    const float at[3] = {c.r.position[0], c.r.position[1] + 4.0f, c.r.position[2]};
    a = Args();
    a.Point("position", at).Real("scale", 10.0).Real("duration", 0.8);
    a.Colour("ring", id == 211 ? 0xFFC86432u : 0xFF6464C8u).Colour("spark", id == 211 ? 0xFFC85032u : 0xFF3232C8u);
    a.Colour("spark2", id == 211 ? 0xFFC83232u : 0xFF5032C8u);
    return true;
  }
  if (cls == "CCutIn" && (id == 556 || id == 557 || id == 558 || id == 666)) {
    // 556/557: pictures 10 and 20; 558: the bits of param1; 666: param1,
    // param2, the scale and the facing's mirror.
    a = Args();
    // Id 558 takes the stored bits of param1 as an integer, while 666 converts the float's value.
    // A caller therefore has to store an integer for the one and a float for the other.
    const int number = id == 556 ? 10 : id == 557 ? 20 : id == 558 ? c.r.param1.AsInt()
                                                                     : varune::to_i32(c.r.param1.AsFloat());
    a.Int("number", number).Int("variant", id == 666 ? varune::to_i32(c.r.param2.AsFloat()) : -1);
    a.Real("scale", id == 666 ? c.scale : 1.0).Flag("mirror", id == 666 && varune::to_i32(c.r.rotation[0]) < 0);
    a.Fields(c.r, c.row.fields);
    return true;
  }
  if (cls == "CBatStatus" && id == 583) {
    a = c.Base();
    a.Colour("smoke", 0xA032C832u).Colour("bubble", 0x7832C832u).Int("kind", 5);
    return true;
  }
  return false;
}

// Id 488's crystals are five of the catalogue's, not the plain model: one
// in the middle and two leaning out to each side.
bool FireIceEngine(Case& c, const std::string& name) {
  // True means that the listed object has been dealt with. This test has to run before
  // BuildEngine, which would otherwise make the plain model for the same name.
  if (c.row.body != 488 || name != "CEffectModel") return false;
  static const struct {
    float dx, dz, tilt, size;
  } kFive[5] = {{0.0f, 0.0f, 0.0f, 0.55f},
                {-1.0f, -1.0f, -0.15f, 0.4f},
                {1.0f, -1.0f, 0.15f, 0.4f},
                {-2.0f, 0.0f, -0.3f, 0.35f},
                {2.0f, 0.0f, 0.3f, 0.35f}};
  for (const auto& k : kFive) {
    const float* p = c.r.position;
    // Offsets and sizes are in world units; the request's scale does not spread or enlarge the
    // group.
    const float at[3] = {p[0] + k.dx, p[1], p[2] + k.dz};
    const float tilt[3] = {k.tilt, 0.0f, 0.0f};
    Args a;
    a.Point("position", at).Point("tilt", tilt).Real("size", k.size);
    c.Build("SpawnIceCrystal", a);
  }
  return true;
}

// Id 683: two enchant sparks and six ring particles on a circle of the
// scale round the point, not one particle.
bool EnchantRingEngine(Case& c, const std::string& name) {
  if (c.row.body != 683 || name != "SpawnRingParticle") return false;
  // param1 sets the sparks' radius and, halved, the size of the particles. The circle the
  // particles stand on comes from the scale instead.
  const float radius = c.r.param1.AsFloat();
  for (const std::uint32_t colour : {0x64C86432u, 0x64969632u}) {
    Args a = c.Base();
    a.Colour("colour", colour).Real("param1", radius);
    c.Build("SpawnEnchantSpark", a);
  }
  const float* p = c.r.position;
  for (int i = 0; i < 6; ++i) {
    // Each particle gets its own random angle in the full circle, so the six are not evenly
    // spaced. Odd and even ones alternate between two colours, three of each.
    const float b = 6.2831855f * varune::random_unit_float({0.0f, 1.0f});
    const float at[3] = {p[0] + c.scale * std::cos(b), p[1], p[2] + c.scale * std::sin(b)};
    Args a;
    a.Point("position", at).Real("size", 0.5f * radius).Colour("colour", i % 2 == 0 ? 0x5AC86432u : 0x3C969632u);
    a.Real("life", 1.0);
    c.Build("SpawnRingParticle", a);
  }
  return true;
}

// Ids 222 and 709 compose the upward burst and the gale column in place of
// their smoke and models.
bool StrikeEngine(Case& c, const std::string& name) {
  const int id = c.row.body;
  if (!(id == 222 && name == "CSmoke") && !(id == 709 && name == "CEffectModel")) return false;
  // Calls the function the row names or, without a name, the one made from the id, such as
  // SpawnCase222. It passes position and scale alone, not the request fields.
  c.Build(c.SpawnCaseName().c_str(), c.Base());
  return true;
}

// What a fire or ice case builds beside a class: id 680's explosion
// flip-book with its explosion.
void FireIceBeside(Case& c, const std::string& name) {
  // Runs after the class itself has been built, and does nothing for other ids or names.
  if (c.row.body != 680 || name != "CExplode") return;
  Args a;
  a.Point("position", c.r.position).Real("size", 3.0f * c.scale).Real("life", 0.6).Int("depth_test", 0);
  c.Build("SpawnExplosionSprite", a);
}

// The constants no list spells out for classes beside a named function:
// the gathering of 396, 398 and 442 as the charged strikes gather (white,
// seven scales out), 458's smoke as the dust smoke, 680's explosion as id
// 1's, 385's thrust as the ringed thrust hit's (cold, half the scale), 567's
// blow blue, the down hits of 602 and 603 at the scale, and 593's smoke
// ball living 1.5 s.
bool PickedArgs(Case& c, const std::string& cls, Args& a) {
  const int id = c.row.body;
  const float s = c.scale;
  if (cls == "CConcentrate" && (id == 396 || id == 398 || id == 442)) {
    a = c.Base();
    a.Colour("colour", 0x78FFFFFFu).Int("kind", 5).Real("life", 0.15).Real("interval", 0.005);
    a.Real("streak", 7.0f * s).Real("size", 0.2);
    return true;
  }
  if (cls == "CSmoke" && id == 458) {
    // The smoke starts a quarter of the scale above the position.
    const float at[3] = {c.r.position[0], c.r.position[1] + 0.25f * s, c.r.position[2]};
    a = Args();
    a.Point("position", at).Real("size", s).Colour("colour", 0xA0F0F0F0u).Real("rate", 0.015).Real("spread", 1.0);
    a.Real("time0", 0.0);
    return true;
  }
  if (cls == "CExplode" && id == 680) {
    a = c.Base();
    a.Real("size", std::max(1.3f, 0.3f * s)).Real("real0", 0.0).Int("int0", 1).Colour("colour", 0x8CC85032u);
    a.Int("int1", 1).Int("int2", 0).Real("time0", 0.5);
    return true;
  }
  if (cls == "CHitThrust3" && id == 385) {
    a = c.Base();
    a.Fields(c.r, c.row.fields).Flag("cold", true).Real("size", 0.5f * s);
    return true;
  }
  if (cls == "CRotateBlow" && id == 567) {
    a = c.Base();
    a.Flag("blue", true);
    return true;
  }
  if (cls == "CDownHitEx" && (id == 602 || id == 603)) {
    // The bare position and scale are the whole list. Returning true with it keeps Composed from
    // adding its neutral colour and life.
    a = c.Base();
    return true;
  }
  if (cls == "CSmokeBall" && id == 593) {
    a = c.Base();
    a.Real("life", 1.5);
    return true;
  }
  return false;
}

// The constants of a class that a composed case builds, where spelled out.
// False: the neutral constants.
bool SpelledArgs(Case& c, const std::string& cls, Args& a) {
  const int id = c.row.body;
  // The order decides, as the first helper that recognises the pair of class and id wins.
  // PickedArgs comes first, so its exceptions beat the wider rules. A helper that returns false
  // has not written to the list, so the next one starts clean.
  if (PickedArgs(c, cls, a)) return true;
  if (FireIceArgs(c, cls, a)) return true;
  if (HitArgs(c, cls, a)) return true;
  if (BlowArgs(c, cls, a)) return true;
  if (SwordSkillArgs(c, cls, a)) return true;
  if (HealArgs(c, cls, a)) return true;
  if (cls == "CHealing") {
    if (id >= 515 && id <= 526) {
      static const std::uint32_t kColours[4] = {0xC8969632u, 0xC86464C8u, 0xC8643296u, 0xC8C83296u};
      // Twelve ids cover four colours in three forms. Id 520 gives 520 - 515 = 5, thus colour 5 /
      // 3 = 1 and form 5 % 3 = 2, which is C.
      a = HealingArgs(c, kColours[(id - 515) / 3], static_cast<char>('A' + (id - 515) % 3), false);
      return true;
    }
    switch (id) {
      // These six take their size from param1, unlike the block above, which uses twice the scale.
      case 21: a = HealingArgs(c, 0xC86464C8u, 'B', true); return true;
      case 22: a = HealingArgs(c, 0xC86464C8u, 'C', true); return true;
      case 89: a = HealingArgs(c, 0xC86464C8u, 'A', true); return true;
      case 614: a = HealingArgs(c, 0xC8A050F0u, 'B', true); return true;
      case 615: a = HealingArgs(c, 0xC8A050F0u, 'C', true); return true;
      case 690: a = HealingArgs(c, 0xC850C810u, 'A', true); return true;
      default: return false;
    }
  }
  if (cls == "CUpper") {
    static const struct {
      int id;
      std::uint32_t colour;
      int i0, i1;
      float size;
    } kUpper[] = {{43, 0xC8643296u, 1, 5, 1.0f},  {350, 0xC8C83232u, 1, 5, 1.0f}, {351, 0xC8C86432u, 1, 5, 1.0f},
                  {352, 0xC8643296u, 1, 5, 1.0f}, {353, 0xC864F064u, 1, 5, 1.0f}, {354, 0xC83232C8u, 1, 5, 1.0f},
                  {372, 0xC8000000u, 1, 5, 1.0f}, {404, 0xC864FA14u, 0, 5, 0.8f}, {405, 0xC864FA14u, 1, 5, 1.0f},
                  {458, 0xC8C83232u, 0, 5, 1.0f}, {652, 0xC832C832u, 1, 5, 1.0f}, {653, 0xC8C83232u, 1, 2, 1.0f}};
    for (const auto& u : kUpper) {
      if (u.id != id) continue;
      a = Args();
      a.Point("position", c.r.position).Real("size", u.size * c.scale).Colour("colour", u.colour);
      // Id 372 passes param2 in the place where the other ids pass a constant 1.0.
      if (id == 372) a.Real("param2", c.r.param2.AsFloat());
      else a.Real("real0", 1.0);
      a.Int("int0", u.i0).Int("int1", u.i1);
      return true;
    }
    return false;
  }
  if (cls == "CThunder" && id >= 538 && id <= 540) {
    // Bolt width, ring scale, height.
    static const float kStorms[3][2] = {{0.65f, 0.65f}, {0.9f, 0.95f}, {1.25f, 1.35f}};
    a = Args();
    a.Point("position", c.r.position).Real("width", kStorms[id - 538][0]).Real("circle", kStorms[id - 538][1]);
    a.Real("height", 40.0);
    return true;
  }
  if (cls == "CThunderVolt") {
    // Ids 102 and 127 strike in front of the ground point; 342 and 343 at
    // the point, two thirds the size (343 with a flash first); 673 three
    // strikes round the point.
    const float* p = c.r.position;
    const bool ground = id == 102 || id == 127;
    // Ground strikes use a fixed height of 0.3 whatever the request says, and stand one unit lower
    // in z. The other ids strike at the position itself.
    const float at[3] = {p[0], ground ? 0.3f : p[1], ground ? p[2] - 1.0f : p[2]};
    a = Args();
    // Off the ground the size is two thirds of the scale: a scale of 3 gives 2.
    a.Point("position", at).Real("size", ground ? c.scale : c.scale * 2.0f / 3.0f).Int("blue", id == 127 ? 1 : 0);
    if (id == 343) a.Flag("flash", true);
    if (id == 673) a.Int("count", 3);
    a.Fields(c.r, c.row.fields);
    return true;
  }
  if (cls == "CTrap" && id >= 469 && id <= 480) {
    static const struct {
      std::uint32_t colour;
      int first, second;
    } kTraps[12] = {{0xB4F01414u, 0, 0}, {0x6400FF00u, 0, 0}, {0x64FFFF00u, 0, 0}, {0x78000000u, 0, 0},
                    {0xF02828FFu, 1, 0}, {0xF01E30FFu, 1, 0}, {0xF02A1EFFu, 1, 0}, {0xF03C14F0u, 1, 0},
                    {0xF01450F0u, 1, 0}, {0x64FFFFFFu, 0, 0}, {0x64FFFFFFu, 0, 1}, {0xAA3CC8F0u, 1, 0}};
    // The range test above keeps the index in 0..11. Id 479 lands on row 10, the one row with the
    // second flag set.
    const auto& t = kTraps[id - 469];
    a = Args();
    a.Point("position", c.r.position).Colour("colour", t.colour).Flag("flag1", t.first).Flag("flag2", t.second);
    a.Real("scale", c.scale);
    // Id 480 sets the trap's third flag after construction.
    if (id == 480) a.Flag("flag3", true);
    return true;
  }
  if (cls == "CPopup" && id >= 696 && id <= 704) {
    a = Args();
    a.Point("position", c.r.position);
    if (id <= 697) {
      // 10 and 11 are the picture kinds CPopup calls kMiss and kLevelUp; they have to stay in step
      // with that class.
      a.Int("value", id == 696 ? 10 : 11);
      return true;
    }
    static const int kStyles[7] = {0, 3, 0, 1, 2, 3, 4};  // 698..704
    // The number is read through AsInt, so the request must hold an integer in param1. Any param2
    // that is not zero sets the flag. Id 701 is entry 3 and has style 1.
    a.Int("param1", c.r.param1.AsInt()).Int("style", kStyles[id - 698]).Flag("param2!=0", !c.r.param2.IsZero());
    return true;
  }
  if (cls == "CSakura" && id >= 710 && id <= 713) {
    static const char* const kTextures[4] = {"sakura", "maple", "ginkgo", "plume"};
    const float s = c.scale;
    const float start[3] = {c.r.position[0], c.r.position[1] + 2.0f * s, c.r.position[2]};
    a = Args();
    a.Text("texture", kTextures[id - 710]).Point("position", start).Colour("colour", 0xD2FFFFFFu);
    a.Real("v0", 10.0f * s).Real("v1", 0.5f * s).Int("i0", 120).Int("i1", 2).Int("i2", 1);
    a.Real("param1", c.r.param1.AsFloat()).Real("param2", c.r.param2.AsFloat());
    return true;
  }
  if (cls == "CGroundFire" && (id == 282 || id == 283)) {
    a = c.Base();
    // The two ground fires differ in this flag alone: 283 smokes and 282 does not.
    a.Flag("smoke", id == 283);
    return true;
  }
  if (cls == "CSquareTrap" && (id == 597 || id == 598)) {
    a = c.Base();
    a.Colour("colour", id == 597 ? 0xC832C832u : 0xC83232C8u);
    return true;
  }
  if (cls == "CSkill" && id == 511) {
    a = c.Base();
    a.Colour("sub_kind_colour", Id511Colour(c.r.sub_kind));
    return true;
  }
  if (cls == "CHokaku" && id == 600) {
    a = c.Base();
    a.Colour("sub_kind_colour", Id600Colour(c.r.sub_kind));
    return true;
  }
  if (MarkArgs(c, cls, a)) return true;
  if (cls == "CWorldEnd") {
    // A white spell (419) and a dark one (420), size 1.5 whatever the scale.
    a = Args();
    a.Point("position", c.r.position).Colour("colour", id == 420 ? 0x141450u : 0xA0D2F0u);
    a.Colour("second", id == 420 ? 0x000000u : 0xFFFFFFu).Real("size", 1.5);
    return true;
  }
  if (cls == "CCombo" && id == 331) {
    // Here param1 is a selector for the colour table and is passed on as the two colours it stands
    // for.
    const ColourPair p = Id331Colours(varune::to_i32(c.r.param1.AsFloat()));
    a = c.Base();
    a.Colour("param1_colour_a", p.a).Colour("param1_colour_b", p.b);
    return true;
  }
  return false;
}

// The pictures a composed case names that no class of its own takes, with
// the size (× scale), life and colour the sibling cases give the same
// picture; a ring picture as the spark balls and bombs draw it, a flash as
// large as their "circle_04".
struct CasePicture {
  const char* texture;
  float size;
  std::uint32_t colour;
};
constexpr CasePicture kCasePictures[] = {
    {"circle_11", kCaseRingSize, kCaseRingColour},  {"circle_04", kCaseFlashSize, kCaseFlashColour},
    {"circle_02", kCaseRingSize, kCaseFlashColour}, {"circle_30", kCaseRingSize, kCaseFlashColour},
    {"s_ring0", kCaseRingSize, kCaseFlashColour},   {"ball_03", kCaseGlowSize, kCaseFlashColour},
};

void CasePictures(Case& c, const std::vector<std::string>& textures) {
  const IdRow& row = c.row;
  const int id = row.body;
  // Ids whose billboards are their main part hand them the request fields.
  // The flame pillar's (197) and the upward burst's (222) are ground
  // flashes, sized by the scale as the other pillars' are.
  const bool pillar = id == 197 || id == 222;
  const bool billboards = std::find(row.builds.begin(), row.builds.end(), "SpawnBillboard") != row.builds.end();
  for (const std::string& t : textures) {
    if (id == 396 && t == "s_spiderweb") {
      // The web of the spider-web case.
      c.Build("SpawnSpiderWeb", c.Base().Text("texture", t.c_str()));
      continue;
    }
    if (id == 584 && t == "circle_11") {
      // The resonance's two rings, lying flat.
      for (int i = 0; i < 2; ++i) {
        // Built by hand and delayed through the returned billboard: the first ring starts at once,
        // the second after 0.08 s. Both would otherwise fall under the general rule below.
        Args a;
        a.Text("texture", t.c_str()).Point("position", c.r.position).Colour("colour", kCaseFlashColour);
        a.Int("kind", kCaseBillboardKind).Real("life", kCaseBillboardLife).Real("size", 4.0 * c.scale);
        a.Flag("primitive", true);
        Delay(c.Build("SpawnBillboard", a), 0.08 * i);
      }
      continue;
    }
    const bool ring = t == "circle_11";
    // A texture that is not in the table is drawn with the glow's size and the flash's colour. The
    // table may replace that, and a pillar id replaces either.
    CasePicture picture{t.c_str(), kCaseGlowSize, kCaseFlashColour};
    for (const CasePicture& p : kCasePictures)
      if (t == p.texture) picture = p;
    if (pillar) picture = {t.c_str(), ring ? 2.0f : 4.0f, ring ? 0x64C86432u : 0x64FFFFFFu};
    Args a;
    a.Text("texture", t.c_str()).Point("position", c.r.position).Colour("colour", picture.colour);
    a.Int("kind", kCaseBillboardKind).Real("life", kCaseBillboardLife).Real("size", picture.size * c.scale);
    // When the row lists SpawnBillboard, these pictures are its main part, since Composed skips
    // that name and leaves the building to this loop.
    if (billboards) a.Fields(c.r, row.fields);
    c.Build("SpawnBillboard", a);
  }
}

// The catalogue spawn functions an id's listed object leads to: the one
// that makes the engine object the id lists (in its place), or the ones the
// id adds beside a class or spawn function it lists.
struct Route {
  // The range includes both ends, and name is the listed object that triggers the route.
  int first, last;
  const char* name;
  const char* builder;
  // True adds the builder after the listed object; false puts it in that object's place.
  bool beside;
};
// Several rows may share an id and a name when they add something beside it: id 255 gets smoke, a
// fire burst and sparks, and id 405 two of these extras. For a replacement the first matching row
// is the one used.
constexpr Route kRoutes[] = {
    {252, 252, "CEffectModel", "SpawnSparkBurst", false},   {434, 434, "CEffectModel", "SpawnSparkBurst", false},
    {308, 310, "CEffectModel", "SpawnIceBall", false},      {671, 671, "CLightningRun", "SpawnSparkBallBolts", false},
    {63, 63, "CLightningRun", "SpawnWindBladeThrow", false}, {669, 669, "SpawnHitSparks", "SpawnSmokeSwirl", true},
    {670, 670, "SpawnHitSparks", "SpawnIceShards", true},   {285, 286, "SpawnHitFlash", "SpawnFireSmokeRing", true},
    {404, 405, "CUpper", "SpawnPetalSwirl", true},          {405, 405, "CUpper", "SpawnRisingSparks", true},
    {399, 399, "CDrain", "SpawnWindBladeThrow", true},      {586, 586, "CSakura", "SpawnWindBladeThrow", true},
    {414, 414, "CEffectModel", "SpawnIceBurst", false},     {585, 585, "CLightningRun", "SpawnModelImpact", false},
    {255, 255, "CSwordSkill05", "SpawnSmokeRise", true},    {255, 255, "CSwordSkill05", "SpawnFireBurst", true},
    {255, 255, "CSwordSkill05", "SpawnSparkShower", true},
};

// The builder that takes the place of the listed object, else null.
const char* RoutedInPlace(int id, const std::string& name) {
  // A class listed under an id without a matching row gives null, and Composed carries on with its
  // next test.
  for (const Route& r : kRoutes)
    if (!r.beside && id >= r.first && id <= r.last && name == r.name) return r.builder;
  return nullptr;
}

void BuildBeside(Case& c, const std::string& name) {
  const int id = c.row.body;
  // Goes through the whole table without stopping at a match, since one listed object may have
  // several companions.
  for (const Route& r : kRoutes)
    if (r.beside && id >= r.first && id <= r.last && name == r.name)
      c.Build(r.builder, c.Base().Fields(c.r, c.row.fields));
}

// The constants a named catalogue function takes from the id that calls it.
void CallArgs(const Case& c, const std::string& name, Args& a) {
  // Appends to the list the caller has begun. SpawnLeafShower is the exception: it throws that
  // list away and writes its own, because its position is the target.
  const int id = c.row.body;
  const float s = c.scale;
  if (name == "SpawnBloodSpray") a.Real("size", id == 26 ? s / 3.0f : s);
  if (name == "SpawnRisingMotes") {
    // Blue, green, orange, red and white motes over a disc of the scale.
    std::uint32_t colour = 0xC8C8C8C8u;
    if (id == 83) colour = 0xC86464C8u;
    if (id == 312) colour = 0xC832C832u;
    if (id == 403) colour = 0xC8C86432u;
    if (id == 453) colour = 0xC8C83232u;
    a.Colour("colour", colour).Real("radius", s).Int("kind", 5);
  }
  if (name == "SpawnSparkle") {
    static const std::uint32_t kSparkles[6] = {0xC8FF4646u, 0xC8DCDC28u, 0xC8648CFFu,
                                               0xC8A028FFu, 0xC8C8C8C8u, 0xC8FFFFFFu};
    // Ids 559 to 563 pick entries 0 to 4; any other caller gets the last entry, white.
    a.Colour("colour", id >= 559 && id <= 563 ? kSparkles[id - 559] : kSparkles[5]);
  }
  if (name == "SpawnBigExplosion" && id == 386) a.Flag("big", true);
  if (name == "SpawnIceCluster") a.Int("count", id == 337 ? 9 : 5).Flag("break_sound", id == 337);
  if (name == "SpawnIcicleRain") a.Flag("break_sound", id == 664);
  if (name == "SpawnIce") {
    static const float kRows[3][2] = {{0.45f, 4.5f}, {0.6f, 5.5f}, {0.75f, 6.5f}};
    // Ids 535 to 537 are rows 0 to 2. The clamp keeps any other id inside the table by giving it
    // the nearest end row.
    const int row = std::clamp(id - 535, 0, 2);
    a.Real("size", kRows[row][0]).Real("spacing", kRows[row][1]);
  }
  if (name == "SpawnCutIn") a.Flag("sounds", id == 599);
  if (name == "SpawnThunderBurst") {
    // Ids 412 and 413 ask for a grid and pass no size; the others pass a size, fixed at 3 for 489.
    if (id == 412 || id == 413) a.Int("grid", id == 412 ? 2 : 4);
    else a.Real("size", id == 489 ? 3.0f : s);
  }
  if (name == "SpawnGalaxyBall") a.Int("variant", id == 424 ? 1 : 0).Real("duration", id == 424 ? 3.0 : 2.0);
  if (name == "SpawnFireSpiral") a.Real("speed", id == 675 ? 2.0 : 1.0);
  if (name == "SpawnWindVortex") {
    const bool wide = id == 442;
    a.Colour("colour", wide ? 0xC8C86432u : 0xC8C85032u).Int("count", wide ? 5 : 3).Real("flare", 3.2);
  }
  if (name == "SpawnThrownWeapon") a.Text("texture", id == 449 ? "sword_n" : "spear_n");
  if (name == "SpawnColdGatherRow") a.Flag("loud", id == 565);
  if ((name == "SpawnIbukiBurstSmall" || name == "SpawnIbukiBurstLarge") && (id == 623 || id == 624))
    a.Int("variant", 1);
  if (name == "SpawnAzusaThrust") a.Flag("smoke", id == 622);
  if (name == "MakeGroundFlame") a.Colour("colour", id == 126 ? 0xC8643296u : 0xC8C85032u).Flag("strong", id == 143);
  // The impact combos and the orange magic hits of 84, 602 and 603 are
  // struck at angle 0; 13-16 pass their param1.
  if ((name == "SpawnImpactCombo" || name == "SpawnMagicHitOrange" || name == "SpawnMagicHitOrangeSet") &&
      !(c.row.fields & efEffect::dispatch::kFieldParam1))
    a.Real("angle", 0.0);
  // The slashes of 65 and 717: the orange slash's colour along the knife
  // streak's angle; 435's burst in the double burst's violet along its
  // angle; the charged strikes of 456 (flat and weak) and 628 (upright and
  // strong); the diamonds of 456 (two cells out) and 457 (three).
  if (name == "SpawnKnifeSlash") a.Colour("colour", 0xDCC85032u).Real("angle", -0.1);
  if (name == "SpawnKnifeBurst") a.Colour("colour", 0xC8643296u).Real("length", 7.5f * s).Real("angle", -1.6707964);
  if (name == "SpawnKnifeBurstBlue") a.Real("delay", 0.0);
  if (name == "SpawnChargedStrike") a.Flag("strong", id == 628).Flag("upright", id == 628);
  if (name == "SpawnGroundBurstDiamond") a.Int("cells", id == 456 ? 2 : 3).Real("delay", 0.0);
  if (name == "SpawnCrushCross") a.Real("delay", 0.0);
  // The delays of 1.3 for id 397 and 0.9 for 94 are the ones CaseSounds gives to the later cues of
  // the same ids, so picture and sound must be changed together.
  if (name == "SpawnPoisonVortex") a.Real("radius", 4.0f * s).Real("sweep", 6.28318548).Real("delay", id == 397 ? 1.3 : 0.9);
  if (name == "SpawnWind") a.Colour("colour", 0x64FFFFFFu);
  if (name == "SpawnAria") a.Int("element", c.r.sub_kind).Real("duration", c.r.param1.AsFloat());
  if (name == "SpawnLeafShower") {
    // Over the target, falling 5 below it, started after the first offset.
    const float* T = c.r.target;
    // Starts afresh, as the list handed in already holds the request's position and scale.
    a = Args();
    a.Text("texture", "sakura").Point("position", T).Colour("colour", 0xF0643296u);
    a.Real("v0", 12.0).Real("v1", 0.39999998).Int("i0", 100).Int("i1", 5);
    a.Real("floor", T[1] - 5.0f).Real("duration", 1.5).Real("delay", c.r.param1.AsFloat());
    a.Fields(c.r, c.row.fields);
  }
}

// A class an id's list names that the catalogue function it calls builds:
// the function in its place ("" when another call of the case builds it).
struct Replacement {
  // Matched together with the class, so the same class can be replaced under one id and built
  // normally under another.
  int id;
  const char* cls;
  const char* function;
};
constexpr Replacement kReplacements[] = {
    {47, "CMolotov", "SpawnMolotov"},          {65, "CKnifeSkill", "SpawnKnifeSlash"},
    {717, "CKnifeSkill", "SpawnKnifeSlash"},    {92, "CBatPoison", "SpawnPoisonCloud"},
    {92, "CDrain", "SpawnDrainBlue2"},          {399, "CDrain", "SpawnDrainPurple2"},
    {94, "CBatPoison", "SpawnPoisonVortex"},    {397, "CBatPoison", "SpawnPoisonVortex"},
    {97, "CGroundFlame", ""},                   {126, "CGroundFlame", ""},
    {143, "CGroundFlame", ""},                  {198, "CSwordSkill05", "SpawnSpinSlash"},
    {255, "CSwordSkill05", "SpawnSpinSlash"},   {223, "CSkillHit10", "SpawnSkillHit10"},
    {242, "CRotateAttack", "SpawnRotateAttack2"}, {398, "CKnifeSkill", "SpawnKnifeDoubleBurst"},
    {435, "CKnifeSkill", "SpawnKnifeBurst"},    {410, "CCrush", "SpawnCrushCross"},
    {456, "CConcentrate", "SpawnChargedStrike"}, {457, "CConcentrate", "SpawnChargedStrikeHeavy"},
    {628, "CConcentrate", "SpawnChargedStrike"}, {581, "CRotateHit", "SpawnRotateHitBurst"},
    {430, "CRotateHit", "SpawnBlueRotateHit"},  {567, "CRotateHit", "SpawnBlueRotateHit"},
    {550, "CRotateHit", "SpawnRotateHit"},      {586, "CSakura", "SpawnLeafShower"},
    {658, "CAria", "SpawnAria"},                {668, "CFire", ""},
    {668, "CFireball", "SpawnFireballElement"},
};

const char* ReplacedBy(int id, const std::string& cls) {
  // Null and the empty string mean different things: null says to build the class as usual, the
  // empty string says to build nothing for it. Callers have to test the pointer first and then the
  // text.
  for (const Replacement& r : kReplacements)
    if (r.id == id && cls == r.cls) return r.function;
  return nullptr;
}

// The functions a case calls beside the classes of its list, before them.
struct ExtraCall {
  // The id whose case makes the call. Since the search does not stop at a match, an id may have
  // more than one row.
  int id;
  const char* function;
};
constexpr ExtraCall kExtraCalls[] = {
    {84, "SpawnImpactCombo"},  {602, "SpawnMagicHitOrange"},    {603, "SpawnMagicHitOrangeSet"},
    {409, "SpawnGroundBurst"}, {717, "SpawnGroundBurst"},        {430, "SpawnSmallImpact"},
    {456, "SpawnGroundBurstDiamond"}, {457, "SpawnGroundBurstDiamond"}, {442, "SpawnWindVortex"},
    {650, "SpawnKnifeBurstBlue"}, {464, "SpawnWind"},
};

// Calls a named function with the case's position, scale, request fields
// (or whole request) and the constants it takes from the id.
Result BuildNamed(Case& c, const std::string& name, bool wholeRequest) {
  Args a;
  // A builder that takes the whole request gets the case's copy, with the zero rules applied, and
  // no separate position, scale or fields. Constants that depend on the id are added in both
  // forms.
  if (wholeRequest) a.Request(&c.r);
  else a = c.Base().Fields(c.r, c.row.fields);
  CallArgs(c, name, a);
  return c.Build(name.c_str(), a);
}

void ExtraCalls(Case& c) {
  const int id = c.row.body;
  for (const ExtraCall& e : kExtraCalls)
    if (e.id == id) BuildNamed(c, e.function, false);
  if (id == 220) {
    // The laser's flash before the beam.
    Args a = c.Base();
    a.Colour("colour", 0x00C86432u).Real("size", 3.0f * c.scale).Int("end_colour", 0x00C83232).Real("life", 2.0);
    a.Real("delay", 0.0);
    c.Build("SpawnFlash", a);
  }
  if (id == 665) {
    // 24 icicle rains over a disc of 18 × scale, then the glaciation.
    const float* p = c.r.position;
    for (int i = 0; i < 24; ++i) {
      // The square root spreads the rains evenly over the disc. A random 0.25 gives half the
      // radius, 9 * scale, and the inner half of the radius holds a quarter of the area; without
      // the root they would crowd at the centre.
      const float reach = std::sqrt(varune::random_unit_float({0.0f, 1.0f})) * 18.0f * c.scale;
      const float b = 6.2831855f * varune::random_unit_float({0.0f, 0.99999994f});
      const float rain[3] = {p[0] + reach * std::cos(b), p[1], p[2] + reach * std::sin(b)};
      Args a;
      a.Point("position", rain).Real("scale", 2.0f * c.scale).Flag("break_sound", false);
      c.Build("SpawnIcicleRain", a);
    }
  }
}

// The arrow function a level or arc of the arrow class stands for; the
// arrow class itself for the blue third arc (271-273) and the sakura
// arrow (592).
const char* ArrowFunction(const Args& a) {
  std::int64_t form = 0, blue = 0, sakura = 0;
  // Reads back the flags HitArgs has written. A list without them leaves all three at 0, which
  // leads to null below, and the arrow class itself is built.
  for (const Arg& arg : a.list) {
    if (std::strcmp(arg.name, "form") == 0) form = arg.integer;
    if (std::strcmp(arg.name, "blue") == 0) blue = arg.integer;
    if (std::strcmp(arg.name, "sakura") == 0) sakura = arg.integer;
  }
  if (sakura || (form == 6 && blue)) return nullptr;
  static const char* const kArrows[6] = {"SpawnArrowShot", "SpawnArrowShot2", "SpawnArrowShot3",
                                         "SpawnArrowArc",  "SpawnArrowArc2",  "SpawnArrowArc3"};
  // Forms 1 to 6 are entries 0 to 5, so form 4 is the first arc. The range test guards the array.
  return form >= 1 && form <= 6 ? kArrows[form - 1] : nullptr;
}

// The catalogue function a composed case calls for its own part.
void OwnCall(Case& c, bool param2Flag) {
  const IdRow& row = c.row;
  const int id = row.body;
  // Ids 144, 593 and 596 are composed here by hand and return before the general call at the end.
  if (id == 144) {
    // The thrust's impact (a spark burst along the facing, its angle a
    // quarter turn per radian of the facing), then the spark rays.
    const float s = c.scale;
    Args impact = c.Base();
    impact.Flag("flag", false).Real("size", s).Real("angle", static_cast<double>(c.r.rotation[0]) * 1.5707963267948966);
    impact.Real("real0", 1.0).Real("real1", 1.4).Real("size2", 1.5 * s).Int("int0", 0).Int("int1", 0);
    c.Build("SpawnSparkBurst", impact);
    Args rays;
    rays.Request(&c.r);
    c.Build("SpawnSparkRays", rays);
    return;
  }
  if (id == 593) {
    // Four maple bursts stacked 0.8 apart, 0.1 s after each other.
    for (int i = 0; i < 4; ++i) {
      // Burst 2 stands 1.6 above the position and starts after 0.2 s. The spacing does not follow
      // the scale.
      const float at[3] = {c.r.position[0], c.r.position[1] + 0.8f * static_cast<float>(i), c.r.position[2]};
      Args a;
      a.Point("position", at).Real("size", 4.0).Real("delay", 0.1 * i);
      c.Build("SpawnMapleBurst", a);
    }
    return;
  }
  if (id == 596) {
    // Nine streak hits at random angles, stretched 6, 0.15 s apart.
    for (int i = 0; i < 9; ++i) {
      Args a = c.Base();
      // A new random angle in degrees for each hit. The ninth starts 8 * 0.15 = 1.2 s after the
      // first.
      a.Real("angle", varune::random_unit_float({0.0f, 1.0f}) * 360.0f).Real("flip", 1.0).Real("stretch", 6.0);
      a.Real("delay", 0.15 * i);
      c.Build("SpawnStreakHit", a);
    }
    return;
  }
  Args a;
  // The same choice as in BuildNamed, repeated here because the param2 flag has to go between the
  // request and the constants.
  if (row.wholeRequest) a.Request(&c.r);
  else a = c.Base().Fields(c.r, row.fields);
  if (param2Flag) a.Flag("param2!=0", !c.r.param2.IsZero());
  CallArgs(c, c.SpawnCaseName(), a);
  c.Build(c.SpawnCaseName().c_str(), a);
}

// The case of an id whose constants are not spelled out, and of the
// spelled-out ones that build what their lists say.
void Composed(Case& c) {
  const IdRow& row = c.row;
  const int id = row.body;
  // For these ids the global spawn flag is up during the whole case, extra calls, own call and
  // pictures included. The function must not return early, or the flag would stay up.
  const bool flag = id == 178 || id == 179 || id == 331 || id == 666;
  // Ids whose effect takes whether param2 is set.
  const bool param2Flag = id == 52 || id == 54 || (id >= 69 && id <= 71);
  if (flag) EffectSpawnFlag = 1;
  // Either the row asks for its own call, or the case's function takes the whole request and the
  // row does not merely forward it.
  bool ownCall = row.ownSet || (row.wholeRequest && !row.forwarding);
  // A copy, as entries that some class has used are taken out before the rest become billboards.
  std::vector<std::string> textures = row.resources;
  ExtraCalls(c);
  for (const std::string& name : row.builds) {
    // The tests in this loop go from the most specific to the most general, and the first that
    // applies ends the round with continue. Moving one changes what is built: a replaced class
    // must not reach the in-place or engine builders.
    if (const char* function = ReplacedBy(id, name)) {
      // With an empty function the class is dropped, but its companions are still built. Id 399
      // shows the usual path: CDrain becomes SpawnDrainPurple2, then SpawnWindBladeThrow is added
      // beside it.
      if (*function) BuildNamed(c, function, false);
      BuildBeside(c, name);
      continue;
    }
    if (name == "CThunderBeam" && id == 105) continue;  // the spark's own beam
    if (name == "CThunderBall" && (id == 52 || id == 54 || id == 412 || id == 413)) continue;  // the grid's own balls
    if (name == "CSakura" && (id == 591 || id == 593)) continue;  // the bursts' own showers
    if (const char* placed = InPlaceOf(id, name)) {
      BuildInPlace(c, placed);
      continue;
    }
    if (const char* routed = RoutedInPlace(id, name)) {
      c.Build(routed, c.Base().Fields(c.r, row.fields));
      continue;
    }
    // These three have to come before BuildEngine. Ids 488 and 709 list CEffectModel, which
    // BuildEngine would accept and turn into the plain model.
    if (FireIceEngine(c, name)) continue;
    if (EnchantRingEngine(c, name)) continue;
    if (StrikeEngine(c, name)) continue;
    if (BuildEngine(c, name)) continue;
    if (name == "SpawnBillboard") continue;  // made below, one per texture
    if ((id >= 350 && id <= 354) || id == 372) {
      // For these ids the class is built when param1 is zero; any other value leaves it out.
      if (name == "CUpper" && !c.r.param1.IsZero()) continue;
    }
    Args a;
    if (!SpelledArgs(c, name, a)) {
      // The neutral constants: default colour and life plus the request fields, used when no
      // helper knows the pair of class and id.
      a = c.Base();
      // The first texture of the row goes to the leaves and is removed from the list after the
      // loop, so that it does not show up again as a billboard.
      if (name == "CSakura" && !textures.empty()) {
        a.Text("texture", textures.front().c_str());
      }
      a.Colour("colour", kCaseColour).Real("life", kCaseLife).Fields(c.r, row.fields);
      if (param2Flag) a.Flag("param2!=0", !c.r.param2.IsZero());
      Builder b;
      // Builders that register on request are told to do so unless the row hands the object back.
      // Without registration, Consider would delete an object that nobody is given.
      if (efEffect::catalog::FindBuilder(name, &b) &&
          efEffect::catalog::Manifest(b).registration == Registration::kOnRequest)
        a.Flag("register", !row.returned);
    }
    // The crush block's mesh and the spear's picture are the classes' own.
    if (id == 409 && name == "CCrush") a.Text("mesh", "crush_break");
    if (id == 436 && name == "CFireSpear") a.Text("texture", "spear_p");
    if (name == "CArrow") {
      // The form is not passed on, because the choice of function already expresses it. The blue
      // flag is copied from the arrow's list; the other arguments are rebuilt from the case.
      if (const char* arrow = ArrowFunction(a)) {
        Args named = c.Base().Fields(c.r, row.fields);
        for (const Arg& arg : a.list)
          if (std::strcmp(arg.name, "blue") == 0) named.Flag("blue", arg.integer != 0);
        if (param2Flag) named.Flag("param2!=0", !c.r.param2.IsZero());
        c.Build(arrow, named);
        continue;
      }
    }
    c.Build(name.c_str(), a);
    // Companions come after the class they belong to, and are skipped for names that left the loop
    // earlier, apart from the replaced ones.
    FireIceBeside(c, name);
    BuildBeside(c, name);
  }
  // Textures named by the case: the CSakura's, the mesh and model of the
  // in-place arrow and strike and the leaves are taken; so are the blue
  // bomb's rings (534, made by its spawn function), the crush block's mesh
  // (409) and the spear's picture (436). The rest are billboards.
  if (id == 19 || id == 208 || id == 392 || id == 409 || id == 436 || id == 534) textures.clear();
  // Tested after the clear above, as erasing from an empty list is not allowed.
  if (!textures.empty() && std::find(row.builds.begin(), row.builds.end(), "CSakura") != row.builds.end())
    textures.erase(textures.begin());
  // The own call follows the listed classes and comes before the billboards. As the first object
  // that fits the row becomes the main one, the order also decides what is returned.
  if (ownCall) OwnCall(c, param2Flag);
  CasePictures(c, textures);
  if (flag) EffectSpawnFlag = 0;
}

void Case392(Case& c) {
  // The healing glow from its spawn function, then the two leaves.
  c.Build("SpawnHealSmall", c.Base().Fields(c.r, c.row.fields));
  // Called directly and not through the composed loop, so the row's texture list is not drawn as
  // billboards for this id.
  BuildInPlace(c, "CSakura");
}

void Case363(Case& c) {
  // The pink bubble pool, built directly.
  Args a = c.Base();
  a.Colour("colour", 0xA0C86496u).Int("count", 60);
  c.Build("SpawnBubblePool", a);
}

void Case461(Case& c) {
  // The pair is chosen once so that all three parts match: the burst takes the first colour, the
  // rings and the sparks the second.
  const ColourPair p = Id461Colours(c.r.sub_kind);
  Args burst = c.Base();
  burst.Colour("sub_kind_colour_a", p.a);
  c.Build("SpawnBallBurst", burst);
  Args rings = c.Base();
  rings.Colour("sub_kind_colour_b", p.b);
  c.Build("SpawnMagicRings", rings);
  Args sparks = c.Base();
  sparks.Colour("sub_kind_colour_b", p.b);
  c.Build("SpawnHitSparks", sparks);
}

void Case600(Case& c) {
  Args a = c.Base();
  a.Colour("sub_kind_colour", Id600Colour(c.r.sub_kind));
  c.Build("CHokaku", a);
  // The list is reused, so the second ring has the same position, scale and colour as the first
  // and differs by this flag alone.
  a.Flag("second", true);  // the full-colour ring
  c.Build("CHokaku", a);
  for (const double delay : {0.0, 0.5}) {
    Args inflow = c.Base();
    inflow.Colour("sub_kind_colour", Id600Colour(c.r.sub_kind)).Real("delay", delay);
    c.Build("SpawnCaptureInflow", inflow);
  }
}

void Case667(Case& c) {
  const ColourPair p = Id667Colours(c.r.sub_kind);
  // The flag covers the combo and the upper part. It is lowered before the enchant effect, which
  // is built without it.
  EffectSpawnFlag = 1;
  Args combo = c.Base();
  // The third colour is the first one at half alpha: for sub kind 1, 0xC8C86432 and 0x64C86432.
  // The enchant effect below is given the same faded colour.
  combo.Colour("sub_kind_colour_a", p.a).Colour("sub_kind_colour_c", HalfAlpha(p.a)).Fields(c.r, c.row.fields);
  combo.Colour("sub_kind_colour_b", p.b);
  c.Build("CCombo", combo);
  Args upper = c.Base();
  upper.Colour("sub_kind_colour_a", p.a).Fields(c.r, c.row.fields);
  c.Build("CUpper", upper);
  EffectSpawnFlag = 0;
  Args enchant = c.Base();
  enchant.Colour("sub_kind_colour_c", HalfAlpha(p.a)).Fields(c.r, c.row.fields);
  c.Build("CEffectEnchant", enchant);
}

void Case64(Case& c) {
  // The impact waits at the target for the first of three wind spinners
  // flying param1 seconds, 0.1 s apart, each with its "ef907".
  double travel = c.r.param1.AsFloat();
  // NaN or an infinite flight time would go into delays and lives, so it counts as 0: the impact
  // and the first spinner then start at once.
  if (!std::isfinite(travel)) travel = 0.0;
  Args reppa;
  // The impact's delay equals the spinner's life, so it begins at the target just as the first
  // spinner's time runs out.
  reppa.Point("position", c.r.target).Real("scale", c.scale).Real("delay", travel).Real("param1", travel);
  c.Build("CReppa", reppa);
  for (int i = 0; i < 3; ++i) {
    Args spinner = c.Base();
    spinner.Point("target", c.r.target).Real("size", 0.8f * c.scale).Colour("colour", 0xC86464C8u);
    spinner.Real("life", travel).Real("delay", 0.1 * i);
    c.Build("SpawnWindSpinner", spinner);
    PlayCue("ef907", 100, 0.1 * i);
  }
}

void Case654(Case& c) {
  // One, two or three charms 0.08 s apart; the later cues wait for the
  // last one to settle.
  const bool on = !c.r.param1.IsZero();
  Result r;
  // Id 654 makes one charm, 655 two and 656 three; with three the delays are 0, 0.08 and 0.16.
  for (int i = 0; i <= c.row.body - 654; ++i) {
    Args a = c.Base();
    a.Int("sub_kind", c.r.sub_kind).Real("param1", c.r.param1.AsFloat()).Flag("param1!=0", on);
    a.Real("delay", 0.08 * i);
    // Overwritten on each round, so after the loop it belongs to the last charm, whose time the
    // later cues wait for.
    r = c.Build("SpawnSealCharm", a);
  }
  PlayCue("ef037", 100, 0.0);
  if (on) {
    PlayCue("ef906", 90, r.time);
    PlayCue("ef014", 100, r.time);
  } else {
    PlayCue("se023", 100, r.time);
  }
}

void VariantBurst(Case& c) {
  // The row is the variant less one and the column the level less one: id 607 is row 1, column 1,
  // thus variant 2 at level 2. Variant 5 has no ids; its zeros cannot match, as Run returns before
  // this for a body of 0.
  static const int kIds[7][3] = {{632, 633, 634}, {606, 607, 608}, {644, 645, 646}, {638, 639, 640},
                                 {0, 0, 0},       {641, 642, 643}, {635, 636, 637}};
  for (int v = 0; v < 7; ++v)
    for (int l = 0; l < 3; ++l)
      if (kIds[v][l] == c.row.body) {
        Args a;
        a.Point("position", c.r.position).Int("variant", v + 1).Real("scale", c.scale).Int("level", l + 1);
        c.Build("SpawnElementBurst", a);
      }
}

void Forwarding(Case& c) {
  const IdRow& row = c.row;
  std::string spawn = row.call;
  // Without a name in the row, the last listed builder whose name begins with Spawn is used, since
  // the loop does not stop at the first. If there is none, the name is made from the id.
  if (spawn.empty())
    for (const std::string& name : row.builds)
      if (name.rfind("Spawn", 0) == 0) spawn = name;
  // This function needs a variant and a level worked out from the id, which the general call does
  // not supply.
  if (spawn == "SpawnElementBurst") return VariantBurst(c);
  if (spawn.empty()) spawn = c.SpawnCaseName();
  BuildNamed(c, spawn, row.wholeRequest);
}

// The sounds a case plays itself, where they are not part of its body.
void CaseSounds(const Case& c) {
  const int id = c.row.body;
  // These cases have already played their cues with their own delays; going on would play the
  // row's list on top of them.
  if (id == 9 || id == 154 || id == 64 || (id >= 654 && id <= 656)) return;
  const std::vector<std::string>& cues = c.row.sounds;
  for (std::size_t i = 0; i < cues.size(); ++i) {
    double delay = 0.0;
    // The first cue starts at once and later ones wait as long as the poison vortex of the same id
    // does.
    if (i > 0 && id == 94) delay = 0.9;
    if (i > 0 && id == 397) delay = 1.3;
    PlayCue(cues[i].c_str(), 100, delay);
  }
}

// Zero fields that a case treats as missing (NaN is not zero).
void ApplyZeroRules(EffectRequest& r, int id) {
  float replacement = 0.0f;
  switch (id) {
    case 63: case 64: replacement = 5.0f; break;
    case 625: case 629: replacement = 6.0f; break;
    case 628: replacement = 7.0f; break;
    case 668: replacement = 3.0f; break;
    default: break;
  }
  // Only the first scale component is looked at and replaced, as it is the one Run turns into the
  // case's scale. The replacement doubles as the marker for having a rule, so 0 stands for none.
  if (replacement != 0.0f && r.scale[0] == 0.0f) r.scale[0] = replacement;
  // param2 is the width of these heals in MarkArgs; a missing one becomes 1.
  if ((id == 318 || id == 319 || id == 348 || id == 349) && r.param2.IsZero()) r.param2 = 1.0f;
  if (id >= 710 && id <= 713 && r.param1.IsZero()) r.param1 = 2.0f;
}

CEffect* Run(const EffectRequest& request) {
  const IdRow& row = efEffect::dispatch::EffectIdRow(request.id);
  if (row.body == 0) return nullptr;  // out of range, 106, 108, 109: nothing
  // The request is copied, and the scale of 0 is a placeholder until the zero rules have run.
  Case c{request, row, 0.0f};
  // The zero rules go by the requested id, while the choice below goes by the row's body.
  ApplyZeroRules(c.r, request.id);
  c.scale = c.r.scale[0];
  switch (row.body) {
    case 1: Case1(c); break;
    case 6: Case6(c); break;
    case 7: case 8: case 10: CaseCombination(c); break;
    case 9: Case9(c); break;
    case 64: Case64(c); break;
    case 154: Case154(c); break;
    case 363: Case363(c); break;
    case 392: Case392(c); break;
    case 461: Case461(c); break;
    case 600: Case600(c); break;
    case 654: case 655: case 656: Case654(c); break;
    case 667: Case667(c); break;
    default:
      // Reached by bodies without a spelled-out case. A forwarding row leads to one named
      // function, any other row is put together from its build list.
      if (row.forwarding) Forwarding(c);
      else Composed(c);
      break;
  }
  // Comes after the building for all cases, and so does not depend on whether an object came back.
  CaseSounds(c);
  // Null when the row returns nothing or no object fitted it; the effect may still have been built
  // and be running.
  return c.main;
}

}  // namespace efEffect::dispatch::cases

using efEffect::dispatch::cases::Run;
using efEffect::dispatch::cases::TraceSlot;

EffectRequest MakeEffectRequest(int id, const float position[3], const float* target, float scale) {
  EffectRequest r;
  r.id = id;
  std::copy(position, position + 3, r.position);
  // Without a target the request keeps its default one. Likewise the scale fills just the first
  // component, which is the one the dispatcher reads.
  if (target) std::copy(target, target + 3, r.target);
  r.scale[0] = scale;
  return r;
}

// For callers that do not take ownership: what it returns is registered, and an object that is not
// registered is deleted and reported as null. Use DispatchEffectOwned for the ids whose object
// comes back unregistered.
CEffect* DispatchEffect(const EffectRequest& request) {
  if (DispatchTrace* trace = TraceSlot()) trace->Request(request);
  CEffect* e = Run(request);
  if (e && !(e->flags & CEffect::EFFECT_REGISTERED)) {
    delete e;  // nobody keeps it, so it would never run
    return nullptr;
  }
  return e;
}

CEffect* RequestEffect(int id, const float position[3], const float* target, float scale) {
  return DispatchEffect(MakeEffectRequest(id, position, target, scale));
}

CEffect* RequestEffectAt(int id, const float position[3]) { return RequestEffect(id, position, nullptr, 1.0f); }

// Keeps an unregistered object alive by giving it to the caller. The pointer owns whatever Run
// returns, registered or not, so the effect is deleted together with it. An empty pointer means
// that nothing was returned.
std::unique_ptr<CEffect> DispatchEffectOwned(const EffectRequest& request) {
  if (DispatchTrace* trace = TraceSlot()) trace->Request(request);
  return std::unique_ptr<CEffect>(Run(request));
}

std::unique_ptr<CEffect> RequestEffectOwned(int id, const float position[3], const float* target, float scale) {
  return DispatchEffectOwned(MakeEffectRequest(id, position, target, scale));
}

// Reads the table row without building anything, so a caller can choose between the plain and the
// owning request beforehand.
bool ReturnsObject(int id) { return efEffect::dispatch::EffectIdRow(id).returned; }
bool ReturnsUnregistered(int id) { return efEffect::dispatch::EffectIdRow(id).unregistered; }

// Hands back the previous trace so that a caller can restore it afterwards; null switches tracing
// off. The trace is not owned and has to live until it is replaced.
DispatchTrace* SetDispatchTrace(DispatchTrace* trace) {
  DispatchTrace* old = TraceSlot();
  TraceSlot() = trace;
  return old;
}
