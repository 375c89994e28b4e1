/*
 * Runs an ambient particle scene described by the shared scene record. Update advances the camera
 * turn, spawns what the passed interval ticks call for and steps the pooled billboards under the
 * scene's own camera; Draw writes the live ones into the shared vertex scratch and sends them in
 * batches. Both swap the screen's matrices and camera for their duration through Saved. One
 * instance is current at a time, and its existence, activity and visibility live in the record,
 * not in the object. do_SceneExec and the port create it on demand, and it must be active before a
 * warm-up has any effect.
 */
#include "effect/engine/scene_mgr.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "effect/engine/effect_sound.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/texture.h"
#include "script/scene_state.h"
#include "vlib/effect_port.h"
#include "vlib/fmath.h"
#include "vlib/global_xorshift.h"

namespace detail_scene_mgr {

constexpr double kPi = 3.14159265358979323846;
CSceneMgr* current = nullptr;

varune::scene::scene_state_t& record() { return varune::scene::state(); }

float r() { return varune::random_unit_float(varune::float_range_t{0.0f, 1.0f}); }
std::uint32_t R() { return varune::global_xorshift_next(); }

// The spawn interval of a kind (0: none).
double spawn_interval(std::int32_t kind, double density) {
  // Seconds between two spawns: kind 0 at density 2 gives 0.025, so 40 a second. A density of 0
  // makes the interval of kinds 0 to 4 infinite, and Update then counts no tick.
  switch (kind) {
    case 0:
    case 2:
      return 0.05 / density;
    case 1:
      return 0.1 / density;
    case 3:
    case 4:
      return 0.005 / density;
    default:
      return density;
  }
}

bool usable(double v) { return std::isfinite(v) && v >= 0.0; }

// Sets the scene camera and projection on the device, then the effect scene
// and the lights.
void apply_scene_camera() {
  D3DXVECTOR3 up;
  // The eye stays at the origin, so the unit direction itself serves as the look-at point.
  const D3DXVECTOR3 look = CSceneMgr::CameraDirection(&up);
  const float eye[3] = {0.0f, 0.0f, 0.0f};
  const float at[3] = {look.x, look.y, look.z};
  const float upv[3] = {up.x, up.y, up.z};
  SetLookAt(eye, at, upv);
  // A field of view of 0 in the record selects 60 degrees.
  const float fov = record().fov != 0.0f ? record().fov : static_cast<float>(kPi / 3.0);
  SetPerspectiveFov(fov, 1280.0f / 720.0f, 1.0f, 2000.0f);
  CEffectScene::Apply();
  varune::effect_port::apply_lights();
}

}  // namespace detail_scene_mgr

// The screen's matrices and camera, put back after the scene's own.
struct CSceneMgr::Saved {
  D3DXMATRIX world, view, projection;
  float eye[3], lookAt[3], up[3];
  // Stays false when there was no app at construction; the destructor then leaves the device alone
  // instead of writing matrices that were never filled.
  bool saved = false;
  Saved() {
    if (!g_d3dApp) return;
    world = g_d3dApp->world;
    view = g_d3dApp->view;
    projection = g_d3dApp->projection;
    std::copy(g_d3dApp->eye, g_d3dApp->eye + 3, eye);
    std::copy(g_d3dApp->lookAt, g_d3dApp->lookAt + 3, lookAt);
    std::copy(g_d3dApp->up, g_d3dApp->up + 3, up);
    saved = true;
  }
  // Runs when the scope closes, so an early return after the swap, as in Draw without a device,
  // still puts the screen's camera back.
  ~Saved() {
    if (!saved || !g_d3dApp) return;
    SetDeviceTransform(D3DTS_WORLD, &world);
    SetDeviceTransform(D3DTS_VIEW, &view);
    SetDeviceTransform(D3DTS_PROJECTION, &projection);
    std::copy(eye, eye + 3, g_d3dApp->eye);
    std::copy(lookAt, lookAt + 3, g_d3dApp->lookAt);
    std::copy(up, up + 3, g_d3dApp->up);
    CEffectScene::Apply();
    varune::effect_port::apply_lights();
  }
};

bool SwayFall(float* out, const float* in, double elapsed, double life, EaseFunction, const float* a,
              const float* b) {
  double f = life != 0.0 ? elapsed / life : 1.0;
  // An infinite or NaN life, as a speed of 0 produces, can make this NaN; 0 keeps the particle
  // swaying around its start.
  if (!std::isfinite(f)) f = 0.0;
  const double wt = static_cast<double>(b[1]) * elapsed;
  const double amp = b[0];
  // At elapsed 0 the offset is already amp · (cos φ, 0, sin φ), so the path begins beside the
  // initial position, not on it.
  const double sway[3] = {amp * std::cos(wt) * std::cos(static_cast<double>(b[2])), amp * std::sin(wt),
                          amp * std::cos(wt) * std::sin(static_cast<double>(b[2]))};
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(in[i] + (a[i] - in[i]) * f + sway[i]);
  return true;
}

CSceneMgr::CSceneMgr() : CEffect(5, 0x80000000u, 0x80000000u, 0.0, 1) {
  // The old instance goes first, while it is still current: its destructor clears the record's
  // flags, which would otherwise wipe the `exists` set below.
  if (detail_scene_mgr::current && detail_scene_mgr::current != this) delete detail_scene_mgr::current;
  detail_scene_mgr::current = this;
  detail_scene_mgr::record().exists = true;
}

CSceneMgr::~CSceneMgr() {
  for (CBillboard*& b : particles) {
    if (!b) continue;
    // The flag is dropped before the delete, so the billboard's destructor sees itself as
    // detached.
    b->flags &= ~CBillboard::BILLBOARD_ATTACHED;
    delete b;
    b = nullptr;
  }
  if (texture) ReleaseListedTexture(texture);
  texture = nullptr;
  // Only the instance that is still current may clear the record, since the flags describe that
  // one.
  if (detail_scene_mgr::current == this) {
    detail_scene_mgr::current = nullptr;
    varune::scene::scene_state_t& s = detail_scene_mgr::record();
    s.exists = s.active = s.visible = false;
  }
}

CSceneMgr* CSceneMgr::Current() { return detail_scene_mgr::current; }

bool CSceneMgr::Active() const { return detail_scene_mgr::record().active; }
bool CSceneMgr::Visible() const { return detail_scene_mgr::record().visible; }
void CSceneMgr::SetActive(bool on) { detail_scene_mgr::record().active = on; }
void CSceneMgr::SetVisible(bool on) { detail_scene_mgr::record().visible = on; }

D3DXVECTOR3 CSceneMgr::CameraDirection(D3DXVECTOR3* up) {
  const varune::scene::camera_t& cam = detail_scene_mgr::record().camera;
  // A camera time of 0 counts as a finished turn and gives the `to` angles.
  const double t = cam.time != 0.0 ? cam.elapsed / cam.time : 1.0;
  D3DXQUATERNION from, to, q;
  D3DXQuaternionRotationYawPitchRoll(&from, cam.from[0], cam.from[1], cam.from[2]);
  D3DXQuaternionRotationYawPitchRoll(&to, cam.to[0], cam.to[1], cam.to[2]);
  D3DXQuaternionSlerp(&q, &from, &to, static_cast<float>(t));
  D3DXMATRIX m;
  D3DXMatrixRotationQuaternion(&m, &q);
  // The matrix columns are used, not the rows, so the rotation is applied inversely, as in a view
  // matrix: a yaw of +90 degrees looks along −x.
  if (up) *up = D3DXVECTOR3(m._12, m._22, m._32);
  return D3DXVECTOR3(m._13, m._23, m._33);
}

void CSceneMgr::Step(double dt) {
  elapsed += dt;
  Update(dt);
}

void CSceneMgr::WarmUp(int steps) {
  for (int i = 0; i < steps; ++i) Step(0.1);
}

void CSceneMgr::LoadTexture(std::optional<std::string_view> path) {
  if (texture) ReleaseListedTexture(texture);
  texture = nullptr;
  if (!path || path->empty()) return;
  // The copy supplies the terminating zero that a string_view does not promise.
  const std::string p(*path);
  D3DTexture* loaded = nullptr;
  if (FAILED(GetTexture(p.c_str(), &loaded, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED)) || !loaded) {
    LogPrintf("scene: texture \"%s\" not loaded", p.c_str());
    return;
  }
  texture = loaded;
}

bool CSceneMgr::Update(double dt) {
  if (!Active() || dt == 0.0) return true;
  varune::scene::camera_t& cam = detail_scene_mgr::record().camera;
  // Stops at cam.time, so the turn holds its final angle instead of slerping past it.
  cam.elapsed = std::min(cam.elapsed + dt, cam.time);
  // Must come before the scene camera is applied, or the scene's own matrices would be the ones
  // saved.
  Saved saved;
  detail_scene_mgr::apply_scene_camera();

  const varune::scene::description_t& s = detail_scene_mgr::record().info;
  const double interval = detail_scene_mgr::spawn_interval(s.type, s.value_c);
  // One unusable value stops the spawns only; particles already in the pool go on moving.
  if (interval != 0.0 && detail_scene_mgr::usable(s.value_a) && detail_scene_mgr::usable(s.value_b) &&
      detail_scene_mgr::usable(s.value_c)) {
    // Counts the interval borders crossed in this step, so `elapsed` must already include dt, as
    // Step ensures. With interval 0.05, dt 0.03 and elapsed 0.12 this is trunc(2.4) − trunc(1.8) =
    // 1.
    const double n = std::trunc(elapsed / interval) - std::trunc((elapsed - dt) / interval);
    // Capped while still a double, so a huge count cannot overflow the int; a NaN difference fails
    // the test and gives 0.
    const int count = n > 0.0 ? static_cast<int>(std::min(n, static_cast<double>(kMaxSpawnsPerUpdate))) : 0;
    for (int i = 0; i < count; ++i) SpawnOne();
  }

  for (std::size_t i = 0; i < particles.size(); ++i) {
    CBillboard* b = particles[i];
    if (!b) continue;
    b->elapsed += dt;
    // Dead particles waiting for reuse are stepped too. The flag test lets only the step in which
    // one dies lower firstDead_, which keeps every index below it free of dead particles.
    if (!b->Update(dt) && (b->flags & CBillboard::BILLBOARD_ATTACHED)) {
      b->flags &= ~CBillboard::BILLBOARD_ATTACHED;
      firstDead_ = std::min(firstDead_, i);
    }
  }
  return true;
}

void CSceneMgr::SpawnOne() {
  for (; firstDead_ < particles.size(); ++firstDead_) {
    CBillboard* b = particles[firstDead_];
    if (b && !(b->flags & CBillboard::BILLBOARD_ATTACHED)) {
      // If the build fails the slot stays dead and firstDead_ stays on it, so the next spawn tries
      // it again.
      if (BuildParticle(b)) b->flags |= CBillboard::BILLBOARD_ATTACHED;
      return;
    }
  }
  // Reached only when the scan found no dead particle, so the pool grows no further than the
  // highest number alive at once.
  if (static_cast<int>(particles.size()) >= kMaxParticles) {
    if (!poolFullLogged_) LogPrintf("scene: %d particles alive, spawns skipped", kMaxParticles);
    poolFullLogged_ = true;
    return;
  }
  auto* b = new CBillboard(BillboardParam{}, 5, 0.0);
  if (!BuildParticle(b)) {
    delete b;
    return;
  }
  b->flags |= CBillboard::BILLBOARD_ATTACHED;
  particles.push_back(b);
  // Everything in the pool is live here, so the next scan can start past the end until a particle
  // dies.
  firstDead_ = particles.size();
}

bool CSceneMgr::BuildParticle(CBillboard* b) {
  using detail_scene_mgr::r;
  using detail_scene_mgr::R;
  const varune::scene::description_t& s = detail_scene_mgr::record().info;
  const int kind = s.type;
  if (kind < 0 || kind > 4) return false;
  const D3DXVECTOR3 A = CameraDirection();
  const float top = s.top, bottom = s.bottom;
  const double H = static_cast<double>(top) - bottom;
  const float speedShare = 0.8f + 0.2f * r();
  // Each particle moves at 80 to 100 percent of value_a, and its life below is derived from this
  // same speed.
  const double f = static_cast<double>(speedShare) * s.value_a;
  const float x = A.x + (2.0f * r() - 1.0f) * s.extent_x;
  const float z = A.z + (2.0f * r() - 1.0f) * s.extent_z;
  const double pi = detail_scene_mgr::kPi;
  BillboardParam p;
  float end[3] = {x, 0.0f, z};
  double life = 0.0;
  float sway[3] = {0.0f, 0.0f, 0.0f};
  // sizeShare is the particle's size, so smaller ones swing wider: with value_b 2 and k 8, size
  // 0.2 gives 4 / 1.6 = 2.5 and size 0.4 gives 1.25. The angular speed is 30 to 90 degrees a
  // second, times speedShare.
  auto swayOf = [&](float sizeShare, float k) {
    const float omega = static_cast<float>((pi / 6.0 + pi / 3.0 * r()) * speedShare);
    const float phase = static_cast<float>(2.0 * pi * r());
    const float amp = sizeShare != 0.0f ? s.value_b * s.value_b / (k * sizeShare) : 0.0f;
    sway[0] = std::isfinite(amp) ? amp : 0.0f;
    sway[1] = omega;
    sway[2] = phase;
  };
  switch (kind) {
    case 0: {
      const float sz = (0.1f + 0.1f * r()) * s.value_b;
      p.position[0] = x, p.position[1] = A.y + top, p.position[2] = z;
      // Ends its own size plus one unit below the box, so it has left the box before its life is
      // over.
      end[1] = A.y + bottom - sz - 1.0f;
      // With H 8 and f 2 the fall lasts 8 / 2 · 0.25 = 1 second; the factors 0.1 and 0.01 of the
      // other kinds make that 0.4 and 0.04.
      life = std::fabs(H / f) * 0.25;
      p.size[0] = p.size[1] = sz;
      // The random part fills the alpha byte, here 102 to 203; the low 24 bits are the fixed tint.
      p.color = ((102u + R() % 102u) << 24) | 0xFFFFFFu;
      swayOf(sz, 8.0f);
      break;
    }
    case 1: {
      p.position[0] = x, p.position[1] = A.y + bottom + r() * static_cast<float>(H), p.position[2] = z;
      const D3DXVECTOR3 d1 = RandomDirection();
      const D3DXVECTOR3 d2 = RandomDirection();
      const float v = s.value_a * (0.7f + 0.6f * r());
      const float a = s.value_a * (1.0f + 0.6f * r());
      // For this kind `end` and `sway` are not a target and a swing but the two random vectors
      // handed to MoveBallistic below.
      end[0] = d1.x * v, end[1] = d1.y * v, end[2] = d1.z * v;
      sway[0] = d2.x * a, sway[1] = d2.y * a, sway[2] = d2.z * a;
      life = (2.0 + 2.0 * EffectRandom()) / f;
      const float sz = (0.3f + 0.3f * r()) * s.value_b;
      p.size[0] = p.size[1] = sz;
      p.color = ((160u + R() % 95u) << 24) | 0xFFFFFFu;
      break;
    }
    case 2: {
      const float sz = (0.2f + 0.2f * r()) * s.value_b;
      const float l = (1.3f + 0.4f * r()) * sz;
      p.position[0] = x, p.position[1] = A.y + bottom - l - 1.0f, p.position[2] = z;
      end[1] = A.y + top;
      life = std::fabs(H / f) * 0.1;
      p.size[0] = sz, p.size[1] = l;
      p.color = ((128u + R() % 127u) << 24) | 0xC86428u;
      swayOf(sz, 6.0f);
      break;
    }
    // Kinds 3 and 4 share everything but the tint: thin quads 40 to 80 times as long as they are
    // wide.
    default: {
      const float sz = (0.025f + 0.025f * r()) * s.value_b;
      const float l = (40.0f + 40.0f * r()) * sz;
      p.position[0] = x, p.position[1] = A.y + top, p.position[2] = z;
      end[1] = A.y + bottom - l - 1.0f;
      life = std::fabs(H / f) * 0.01;
      p.size[0] = sz, p.size[1] = l;
      p.color = ((102u + R() % 102u) << 24) | (kind == 3 ? 0x6464C8u : 0x64C832u);
      break;
    }
  }
  b->Reset(p, 5, life);
  switch (kind) {
    case 0:
    case 2:
      b->channels[CHANNEL_POSITION].Set(SwayFall, EaseLinear, end, sway, 3);
      break;
    case 1: {
      b->channels[CHANNEL_POSITION].Set(MoveBallistic, EaseLinear, end, sway, 3);
      const float window[2] = {0.3f, 0.7f};
      b->channels[CHANNEL_ALPHA].Set(FadeWindow, EaseLinear, &window[0], &window[1], 1);
      break;
    }
    default:
      b->channels[CHANNEL_POSITION].Set(MoveToTarget, EaseLinear, end, nullptr, 3);
      break;
  }
  return true;
}

bool CSceneMgr::Draw() {
  if (!Visible()) return true;
  Saved saved;
  detail_scene_mgr::apply_scene_camera();
  IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
  if (!device) return true;
  device->SetFVF(kScreenSpaceFvf);
  // A failure is only logged, and the particles are still drawn.
  if (const HRESULT hr = device->SetTexture(0, texture ? texture->texture : nullptr); FAILED(hr)) {
    LogFailure("D3D_SetTexture", hr);
  }
  BuildEffectQuadIndices();
  EffectVertexScratch& buffer = EffectVertexBuffer;
  buffer.count = 0;
  auto flush = [&] {
    if (buffer.count == 0) return;
    // Four vertices make two triangles, hence count / 2. The call has consumed the vertices when
    // it returns, so the scratch can be refilled at once.
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(buffer.count),
                                   static_cast<UINT>(buffer.count / 2), EffectQuadIndices, D3DFMT_INDEX16,
                                   buffer.bytes, 32);
    buffer.count = 0;
  };
  for (CBillboard* b : particles) {
    if (!b || !(b->flags & CBillboard::BILLBOARD_ATTACHED)) continue;
    // Tested before the write, since WriteVertices puts its vertices straight behind those already
    // there.
    if (buffer.count >= kEffectVertexCapacity) flush();
    buffer.count += b->WriteVertices(buffer.bytes + static_cast<std::size_t>(buffer.count) * 32);
  }
  flush();
  return true;
}

void do_SceneExec(bool prewarm) {
  CSceneMgr* m = CSceneMgr::Current();
  if (!m) m = new CSceneMgr();
  const varune::scene::description_t& d = detail_scene_mgr::record().info;
  std::optional<std::string> path;
  if (!d.texture.empty()) {
    const char* p = GetFilePath(CurrentDataPathTable, 20, d.texture.c_str());
    if (p && *p) path = p;
  }
  m->LoadTexture(path ? std::optional<std::string_view>(*path) : std::nullopt);
  // Has to precede WarmUp, because Update returns at once while the scene is inactive.
  m->SetActive(true);
  m->SetVisible(true);
  if (prewarm) m->WarmUp(varune::scene::warm_up_steps(d.type));
}

// --- The scene-effect port ---

namespace detail_scene_mgr {

class Port final : public varune::bind::SceneEffectPort {
 public:
  void create() override {
    // The constructor makes itself the current instance, so the pointer need not be kept here.
    if (!CSceneMgr::Current()) new CSceneMgr();
  }
  void destroy() override { delete CSceneMgr::Current(); }
  void load_texture(std::optional<std::string_view> path) override {
    create();
    CSceneMgr::Current()->LoadTexture(path);
  }
  void warm_up(std::int32_t steps) override {
    if (CSceneMgr* m = CSceneMgr::Current()) m->WarmUp(steps);
  }
};

}  // namespace detail_scene_mgr

varune::bind::ScriptPorts WithSceneEffectPort(varune::bind::ScriptPorts ports) {
  // Static, because the returned ports keep a plain pointer to it.
  static detail_scene_mgr::Port port;
  ports.scene = &port;
  return ports;
}
