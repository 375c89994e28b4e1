/*
 * Runs a scene in which a script loads a stage and a character and tries motions on them. The port
 * at the end takes the script's calls and passes them to the current process, which holds the
 * scene and forwards update, draw and message calls to it. An update moves the character from
 * input first, then advances the listed objects, then aims the camera at the result. The scene
 * keeps weak pointers to its objects, so they are locked before use. A process must be created
 * before loading, and a field loaded before meshes can be added.
 */
#include "field/efftest.h"

#include <algorithm>
#include <cmath>

#include "effect/engine/effect_sound.h"
#include "field/model_object.h"
#include "field/track.h"
#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/input.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "script/story_state.h"
#include "sys/input.h"
#include "sys/message_queue.h"
#include "vlib/effect_port.h"
#include "vlib/input_info.h"

namespace detail_efftest {

constexpr int kPlayerId = -10;
constexpr int kCameraId = -20;
constexpr int kFieldId = -1;
constexpr double kPrimeStep = 1.0 / 30.0;
// Upper limit for one update, applied after the fast-forward factor, so a long frame cannot turn
// into one huge walking step.
constexpr double kLongestFrame = 1.0 / 12.0;
constexpr float kPi = 3.1415927f;
constexpr float kEyeHeight = 2.6666667f;

// DirectInput marks a pressed key or button with the high bit of its byte.
bool Down(std::uint8_t b) { return (b & 0x80) != 0; }

// "<name>" with ".x" when it has no extension.
std::string WithExtension(std::string_view name, const char* extension) {
  std::string s(name);
  const std::size_t slash = s.find_last_of("\\/");
  // A dot in front of the last slash belongs to a folder: "v1.2\town" has its dot at 2 and its
  // slash at 4, so the extension is still added, while "town.x" is returned unchanged.
  const std::size_t dot = s.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) s += extension;
  return s;
}

// The sprite file of the name exists (on disk or in an archive).
bool SpriteExists(std::string_view name) {
  const FilePathEntry* table = CurrentDataPathTable ? CurrentDataPathTable : DataPathTable;
  const std::string file = WithExtension(name, ".spr");
  const char* path = GetFilePath(table, 6, file.c_str());
  // A null path counts as no sprite, which makes Create fall back to a model.
  return path && ResolveExistingPath(path) == 1;
}

// The sprite name keeps its "%d" for the animation call to fill in. A null model name means that
// models have no such motion, and StepPlayer then uses the ordinary walking or standing one.
struct Motion {
  const char* sprite;
  const char* model;
};
// Test motions 1..10 (keys 1..9, 0).
constexpr Motion kMotions[10] = {
    {"ATTACK0_%d", "ATTACK01"}, {"ATTACK10_%d", "ATTACK02"}, {"CAST0_%d", "ATTACK03"}, {"CAST1_%d", "ATTACK04"},
    {"DAMAGE_%d", "CAST"},      {"DEFENSE_%d", "DAMAGE"},    {"JUMP0_%d", "DEATH"},    {"JUMP1_%d", nullptr},
    {"FAINT_%d", nullptr},      {"BASIC_%d", nullptr},
};

// Returned by reference so that the port can set and clear it. The pointer does not own the
// process.
olvast::CEffTestProcess*& Current() {
  static olvast::CEffTestProcess* current = nullptr;
  return current;
}

// Navigation keys that keep the input busy.
constexpr int kNavigation[] = {
    sys::DIK_UP,      sys::DIK_DOWN,    sys::DIK_LEFT,    sys::DIK_RIGHT,   sys::DIK_RETURN,  sys::DIK_ESCAPE,
    sys::DIK_BACK,    sys::DIK_SPACE,   sys::DIK_TAB,     sys::DIK_NEXT,    sys::DIK_PRIOR,   sys::DIK_HOME,
    sys::DIK_END,     sys::DIK_NUMPAD1, sys::DIK_NUMPAD2, sys::DIK_NUMPAD3, sys::DIK_NUMPAD4, sys::DIK_NUMPAD5,
    sys::DIK_NUMPAD6, sys::DIK_NUMPAD7, sys::DIK_NUMPAD8, sys::DIK_NUMPAD9, sys::DIK_NUMPADENTER,
};

}  // namespace detail_efftest

namespace olvast {

namespace det = detail_efftest;

// Creating or destroying a scene does not reset these two, so a looping motion requested in one
// scene is still requested in the next.
int CEffTest::pending_motion = 0;
bool CEffTest::loop_motion = false;

EffTestShell DefaultEffTestShell() {
  EffTestShell shell;
  // Both functions below share this number, and copies of the shell share it too. It starts at 4,
  // and a later request for 4 is passed on to the environment but not remembered, so cursor_type
  // keeps reporting the last other type.
  auto type = std::make_shared<int>(4);
  shell.cursor_type = [type] { return *type; };
  shell.set_cursor_type = [type](int t) {
    if (t != 4) *type = t;
    if (varune::input_info::environment().set_cursor_type) varune::input_info::environment().set_cursor_type(t);
  };
  shell.play_sound = [](const char* id) { PlayEffectSound(id, 100, 0.0); };
  return shell;
}

EffTestShell& EffTestShellHooks() {
  // Built on the first call and returned by reference, so a replaced function stays in force for
  // later calls.
  static EffTestShell shell = DefaultEffTestShell();
  return shell;
}

CEffTest::~CEffTest() {
  // Both lists are global, so this drops whatever is listed, including objects the scene did not
  // create.
  ObjectList().clear();
  ObjectTracks().clear();
  varune::effect_port::clear();
  if (collision) Collision_Release(collision);
  collision = nullptr;
}

bool CEffTest::SpritePlayer() const {
  const ObjectPtr p = player.lock();
  return p && p->desc.kind == kSpriteObject;
}

// Builds in a fixed order: environment, stage, walk mesh, player, camera, then the settling
// updates. Failures on the way do not stop it; the two weak pointers locked at the end decide the
// result.
bool CEffTest::Create(std::string_view stage, std::string_view player_name) {
  // The stage, listed while it loads.
  auto stage_object = std::make_shared<CEffFieldObj>();
  stage_object->id = det::kFieldId;
  const std::string stage_file = det::WithExtension(stage, ".x");
  // Comes before the mesh because loading a map reads the shared field settings that this call
  // fills.
  LoadStageEnvironment(stage_file.c_str());
  // A stage that fails to load is not listed, so its last owner goes away at the reset below and
  // the field pointer expires.
  if (stage_object->Load(stage_file.c_str())) ObjectList().push_back(stage_object);
  // The walk mesh.
  const FilePathEntry* table = CurrentDataPathTable ? CurrentDataPathTable : DataPathTable;
  // "town" gives "townwayB.x".
  const std::string way_file = det::WithExtension(std::string(stage) + "wayB", ".x");
  const char* way_path = GetFilePath(table, 21, way_file.c_str());
  Collision* loaded = nullptr;
  // The walk mesh is optional: without it collision stays null, the player starts at the origin
  // and StepPlayer moves it unhindered.
  if (way_path && SUCCEEDED(Collision_Load(&loaded, way_path))) {
    collision = loaded;
    probe = CollisionProbe::Make(D3DXVECTOR3(), 0.1f, 4.0f);
    collision->Place(&probe, D3DXVECTOR3());
  }
  field = stage_object;
  stage_object.reset();
  // The player: a sprite when its file exists, else a model.
  const bool sprite = det::SpriteExists(player_name);
  const std::string player_file = sprite ? std::string(player_name) : det::WithExtension(player_name, ".x");
  ObjectPtr p = CreateFieldObject(sprite ? kSpriteObject : kModelObject, player_file.c_str());
  if (p) {
    p->id = det::kPlayerId;
    ObjectDesc d = p->desc;
    d.direction_mode = sprite ? 4 : 0;
    d.radius = sprite ? 2.0f : 1.0f;
    d.height = 8.0f;
    p->desc = d;
    p->SetPosition(collision ? probe.position : D3DXVECTOR3());
    p->SetScale(1.0f, 1.0f, 1.0f);
    p->SetDirection(sprite ? 4 : 2);
    p->SetAnimation(sprite ? "STAND_%d" : "STAND", true, 0.0);
    // This is a weak pointer, so once p is reset the character lives on only if something else
    // owns it; the final check notices when nothing does.
    player = p;
  }
  p.reset();
  // The camera, following the player.
  auto cam = CCameraObj::Create();
  cam->id = det::kCameraId;
  cam->TakePose();
  camera = cam;
  cam.reset();
  // A step of 1/30 s is below the 1/12 s limit, so without fast-forward the thirty steps add up to
  // one second of scene time.
  for (int i = 0; i < 30; ++i) Update(det::kPrimeStep);
  const ObjectPtr alive_player = player.lock();
  const std::shared_ptr<CEffFieldObj> alive_field = field.lock();
  if (alive_player && alive_field) return true;
  LogPrintf("error: is not 3d-data. %p %p", static_cast<void*>(alive_field.get()),
            static_cast<void*>(alive_player.get()));
  return false;
}

// The values are position in 0 to 2, scale in 3 to 5 and rotation in 6 to 8. The quaternion call
// expects yaw, pitch, roll, hence the order 7, 6, 8.
bool CEffTest::AddObject(std::string_view mesh, const float (&v)[9]) {
  const std::shared_ptr<CEffFieldObj> f = field.lock();
  if (!f) return false;
  D3DXMATRIX scaling, rotation, translation, world;
  D3DXMatrixScaling(&scaling, v[3], v[4], v[5]);
  D3DXQUATERNION q;
  D3DXQuaternionRotationYawPitchRoll(&q, v[7], v[6], v[8]);
  D3DXMatrixRotationQuaternion(&rotation, &q);
  D3DXMatrixTranslation(&translation, v[0], v[1], v[2]);
  // Row vectors apply the leftmost matrix first. With scale 2, no rotation and position (10, 0,
  // 0), the mesh point (1, 0, 0) becomes (2, 0, 0) and then (12, 0, 0); translating first would
  // scale the offset as well.
  world = scaling * rotation * translation;
  const std::string file = det::WithExtension(mesh, ".x");
  // A failed load returns an empty pointer, which reads as expired; a loaded map is kept alive by
  // the field.
  return !f->AddMap(file.c_str(), &world).expired();
}

void CEffTest::Update(double dt) {
  const CProcess* top = GetTopProcess();
  // Taken before StepPlayer, which may raise another process; the second look further down detects
  // that change.
  const bool on_top = top && top->name() == name_;
  const DIApplication* in = DIApplication::Current();
  const bool fast = in && (det::Down(in->keys[sys::DIK_LCONTROL]) || det::Down(in->keys[sys::DIK_RCONTROL]) ||
                           det::Down(in->pad_state.js.rgbButtons[2]));
  if (fast) dt *= 4.0;
  // Limiting after the factor matters: 1/60 s becomes 1/15 s and passes, while 1/30 s becomes 4/30
  // s and is cut to 1/12 s, only 2.5 times normal speed.
  dt = std::min(dt, det::kLongestFrame);
  if (on_top) StepPlayer(dt);
  const ObjectPtr p = player.lock();
  // Copy: an update may list or unlist objects.
  const std::vector<ObjectPtr> objects = ObjectList();
  for (const ObjectPtr& o : objects) {
    // The camera is updated after this loop, when the player has its new position, so that it does
    // not trail by a frame.
    if (o->desc.kind == kCameraObject) continue;
    o->Update(o == p ? dt * speed : dt);
  }
  if (const std::shared_ptr<CCameraObj> cam = camera.lock()) {
    const D3DXVECTOR3 at = p ? *p->GetPosition() : D3DXVECTOR3();
    cam->TakePose();
    cam->SetTarget(at.x, at.y + det::kEyeHeight, at.z);
    cam->Update(dt);
  }
  // Stops at exactly 0.0, which StepPlayer relies on when it compares the lock with zero.
  motion_lock = std::max(0.0, motion_lock - dt);
  // Another screen took the top during this update or since the last one.
  const CProcess* now = GetTopProcess();
  const bool still_on_top = now && now->name() == name_;
  // The remembered flag covers a change between two updates, the local one a change within this
  // update. Suspending keeps a key or button used for the other screen from acting here until it
  // is let go.
  if ((on_top || was_on_top_) && !still_on_top) {
    press_point = {-1, -1};
    suspended = true;
  }
  was_on_top_ = still_on_top;
  auto& list = ObjectList();
  list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
}

void CEffTest::Draw() {
  if (!g_d3dApp || !g_d3dApp->device) return;
  D3D_SetRenderTarget(static_cast<D3DTexture*>(nullptr));
  g_d3dApp->device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  if (const std::shared_ptr<CEffFieldObj> f = field.lock()) f->Draw(nullptr, nullptr);
}

int CEffTest::HandleMessage(sys::UINT message, sys::WPARAM) {
  const CProcess* top = GetTopProcess();
  // Walking by keys sets cursor type 0; the next mouse movement brings type 1 back.
  if (message == sys::WM_MOUSEMOVE && top && top->name() == name_) {
    EffTestShell& shell = EffTestShellHooks();
    if (shell.cursor_type && shell.cursor_type() == 0 && shell.set_cursor_type) shell.set_cursor_type(1);
  }
  return 1;
}

// Works in order: wait for free input, leave, pick a direction, move the camera, choose a test
// motion, then walk and animate. The early returns also skip the cursor change at the end.
void CEffTest::StepPlayer(double dt) {
  const DIApplication* in = DIApplication::Current();
  if (!in) return;
  EffTestShell& shell = EffTestShellHooks();
  const int cursor = shell.cursor_type ? shell.cursor_type() : 0;
  const bool idle = IsMouseIdle();
  // v is the cursor type set at the end. Type 0 stays 0, type 2 stays 2 while the mouse is not
  // idle, and other cases become 1; walking or camera keys can still turn it to 0.
  int v = cursor != 0 && idle ? 1 : cursor;
  // 1-2: whether the input is free; a suspended scene waits for it.
  bool free = idle;
  for (int key : det::kNavigation) free = free && !det::Down(in->keys[key]);
  if (in->device_flags & 0x4) {
    const auto& js = in->pad_state.js;
    // Small stick offsets count as rest: 499 is free, 500 is busy.
    free = free && std::abs(js.lX) <= 499 && std::abs(js.lY) <= 499;
    for (std::uint32_t b = 0; b < 128 && free; ++b) free = !det::Down(js.rgbButtons[b]);
  }
  input_free = free;
  if (suspended) {
    if (!free) return;
    suspended = false;
  }
  const auto held = [&](int key) { return det::Down(in->keys[key]); };
  // True just in the frame the key goes down, so holding it does not repeat the action.
  const auto pressed = [&](int key) { return held(key) && !det::Down(in->previous_keys[key]); };
  const auto button = [&](int b) { return det::Down(in->mouse.rgbButtons[b]); };
  const auto button_was = [&](int b) { return det::Down(in->previous_mouse.rgbButtons[b]); };
  const bool pad1 = det::Down(in->pad_state.js.rgbButtons[1]) && !det::Down(in->previous_pad_state.js.rgbButtons[1]);
  const bool shift = held(sys::DIK_LSHIFT) || held(sys::DIK_RSHIFT);
  const bool control = held(sys::DIK_LCONTROL) || held(sys::DIK_RCONTROL);
  int cx = 0, cy = 0;
  const CameraInput& pointer = FieldCameraInput();
  if (pointer.cursor) pointer.cursor(&cx, &cy);
  // 4-5: the press point and leaving.
  const bool right_pressed = button(1) && !button_was(1);
  // Escape and the pad button store the point in the same frame that tests it, so their distance
  // is 0 and they pass the check below.
  if (right_pressed || pressed(sys::DIK_ESCAPE) || pad1) press_point = {cx, cy};
  const bool right_released = !button(1) && button_was(1);
  const ObjectPtr p = player.lock();
  const bool sprite = SpritePlayer();
  if (right_released || pressed(sys::DIK_ESCAPE) || pad1) {
    // Tells a click from a drag: pressed at (100, 100), a release at (102, 99) leaves the scene,
    // one at (103, 100) does not. A held left button also prevents leaving.
    if (!button(0) && std::abs(cx - press_point[0]) <= 2 && std::abs(cy - press_point[1]) <= 2) {
      auto it = FindProcess("Script");
      // The entry just before "Script" is raised; the guard keeps the iterator from stepping in
      // front of the first entry. "Result" is set in either case.
      if (it != GetProcessStack().begin()) RaiseProcess(*(it - 1));
      varune::story::variables().script.set_int("Result", 1);
      if (shell.play_sound) shell.play_sound("se001");
    }
    if (p) p->SetAnimation(sprite ? "STAND_%d" : "STAND", true, 0.0);
    return;
  }
  // 6-7: direction input.
  if (cursor != 0 && cursor != 2) v = 1;
  D3DXVECTOR3 move, face;
  if (!shift) {
    // Stays set until both buttons are up, so a left button still held after a right drag does not
    // start a walk.
    if (button(1)) right_drag = true;
    if (!button(0) && !button(1)) right_drag = false;
    const D3DXVECTOR3 at = p ? *p->GetPosition() : D3DXVECTOR3();
    if (button(0) && !right_drag) {
      GetCursorGroundDirection(at, &move);
      face = move;
    } else if (!button(0)) {
      std::int32_t axes[2];
      D3DXVECTOR3 world;
      if (GetMoveInput(axes) && MoveInputToWorld(axes[0], axes[1], &world)) {
        move = face = world;
        v = 0;
      } else if (v != 0 && MouseMovedBoth()) {
        GetCursorGroundDirection(at, &face);
      }
    }
  }
  // 8: the camera's own controls.
  if (!control) {
    // Both controls are stored before being tested, so the key camera runs even when the mouse has
    // already moved the view.
    const bool by_mouse = UpdateMouseCamera(mouse_camera, dt);
    const bool by_keys = UpdateKeyCamera(dt, shift, true);
    // Camera input stops the walk but leaves face alone, so the character can still turn.
    if (by_mouse || by_keys) move = D3DXVECTOR3();
    if (by_keys) v = 0;
  }
  // 9: test motions.
  if (shift) {
    static constexpr int kDigits[10] = {sys::DIK_1, sys::DIK_2, sys::DIK_3, sys::DIK_4, sys::DIK_5,
                                        sys::DIK_6, sys::DIK_7, sys::DIK_8, sys::DIK_9, sys::DIK_0};
    int highest = 0;  // 0 counts as 10
    for (int i = 0; i < 10; ++i) {
      // The loop does not stop at a match, so with 2 and 5 pressed in the same frame motion 5
      // wins.
      if (pressed(kDigits[i])) highest = i + 1;
    }
    if (highest) {
      pending_motion = highest;
      loop_motion = held(sys::DIK_Z);
    }
  }
  // 10-12: walking, facing and the motion.
  const bool moving = move.x != 0.0f || move.z != 0.0f;
  // Walking ends a looping test motion; a single-run request is kept.
  if (moving && loop_motion) pending_motion = 0;
  // While a single-run motion plays, the character neither moves, turns nor changes animation.
  if (motion_lock == 0.0 && p) {
    if (moving) {
      // A direction of length 1 at speed 1 covers 24 units a second, or 0.4 in a frame of 1/60 s.
      const D3DXVECTOR3 step = move * static_cast<float>(speed * 24.0 * dt);
      if (collision && !held(sys::DIK_C)) {
        // Holding C moves the player without the probe, so the probe has to be put back at the
        // player's position before the next collision step.
        if (replace) {
          probe.position = *p->GetPosition();
          collision->Place(&probe, *p->GetPosition());
          replace = false;
        }
        Collision_MoveStepped(collision, &probe, step);
        p->SetPosition(probe.position);
      } else {
        p->SetPosition(*p->GetPosition() + step);
        if (collision) replace = true;
      }
    }
    // Yaw 0 looks along +z, and models get half a turn more. Facing (1, 0, 0) gives about 1.57 for
    // a sprite and 4.71 for a model.
    if (face.x != 0.0f || face.z != 0.0f) p->SetYaw(std::atan2(face.x, face.z) + (sprite ? 0.0f : det::kPi));
    const char* test = nullptr;
    if (pending_motion >= 1 && pending_motion <= 10) {
      test = sprite ? det::kMotions[pending_motion - 1].sprite : det::kMotions[pending_motion - 1].model;
    }
    const char* motion = test ? test : moving ? (sprite ? "RUN_%d" : "MOVE") : (sprite ? "STAND_%d" : "STAND");
    p->SetAnimation(motion, pending_motion ? loop_motion : true, 0.0);
    if (pending_motion && !loop_motion) {
      if (test) {
        std::string once = test;
        // The length is looked up under a concrete name: "ATTACK0_%d" becomes "ATTACK0_1".
        if (const std::size_t at = once.find("%d"); at != std::string::npos) once.replace(at, 2, "1");
        motion_lock = p->GetAnimationLength(once.c_str());
      }
      // Cleared even if the model has no such motion, so the request does not linger.
      pending_motion = 0;
    }
  }
  // 13.
  if (shell.set_cursor_type) shell.set_cursor_type(v);
}

// --- the process ------------------------------------------------------------

CEffTestProcess::CEffTestProcess(std::shared_ptr<CEffTest> scene)
    : CProcess("EffTest"), scene_(std::move(scene)) {}

CEffTestProcess::~CEffTestProcess() {
  // Clears the pointer only if it still names this process, since it may already be null or name a
  // newer one.
  if (det::Current() == this) det::Current() = nullptr;
  scene_.reset();
}

int CEffTestProcess::Update(double elapsed) {
  if (scene_) scene_->Update(elapsed);
  return 0;
}

int CEffTestProcess::Draw() {
  if (!scene_) return 0;
  if (IsTopProcess(name())) {
    // The screen beneath: the first visible screen other than this one and
    // the system menu that is not the script's, drawn under a second one
    // above it; else the script's.
    CProcess* remembered = nullptr;
    CProcess* script = nullptr;
    CProcess* second = nullptr;
    for (CProcess* q : GetProcessStack()) {
      if (q == this || !q->visible || q->name() == "SystemMenu") continue;
      if (q->name() == "Script") {
        if (!script) script = q;
        continue;
      }
      if (!remembered) {
        remembered = q;
      } else {
        second = q;
        break;
      }
    }
    // This process is invisible while the other one draws, so a stack search like the one above
    // passes over it.
    const auto draw = [this](CProcess* q) {
      if (!q) return;
      visible = false;
      q->Draw();
      visible = true;
    };
    // The farther screen goes first so that the nearer one covers it. If the walk meets A, B and
    // then "Script", B is drawn, then A, and the script's screen is left out.
    if (second) {
      draw(second);
      draw(remembered);
    } else {
      draw(remembered ? remembered : script);
    }
  }
  scene_->Draw();
  return 0;
}

int CEffTestProcess::HandleMessage(sys::HWND, sys::UINT message, sys::WPARAM wparam, sys::LPARAM) {
  return scene_ ? scene_->HandleMessage(message, wparam) : 1;
}

CEffTestProcess* CurrentEffTest() { return det::Current(); }

namespace {

// Holds no state of its own: each call looks up the current process, and without one the loading
// calls return false and the others do nothing.
class Port final : public varune::bind::EffTestPort {
 public:
  bool create() override {
    auto* process = new CEffTestProcess(std::make_shared<CEffTest>());
    det::Current() = process;
    return true;
  }
  void release() override {
    CEffTestProcess* p = det::Current();
    // Cleared before the release, so nothing can reach the process through the pointer while it
    // goes away.
    det::Current() = nullptr;
    if (p) p->Release();
  }
  bool load_field(std::string_view stage, std::string_view player) override {
    CEffTestProcess* p = det::Current();
    return p && p->scene() && p->scene()->Create(stage, player);
  }
  bool add_object(std::string_view name, const float (&values)[9]) override {
    CEffTestProcess* p = det::Current();
    return p && p->scene() && p->scene()->AddObject(name, values);
  }
  void begin() override {
    CEffTestProcess* p = det::Current();
    if (!p) return;
    p->active = p->visible = true;
    RaiseProcess(p);
  }
  void set_enable(bool on) override {
    if (CEffTestProcess* p = det::Current()) p->active = p->visible = on;
  }
  void capture() override {
    CEffTestProcess* p = det::Current();
    if (!p) return;
    // A step of zero time refreshes the camera and the input without advancing the animation, and
    // the draw puts the current picture up before the layer is captured.
    p->Update(0.0);
    p->Draw();
    if (varune::bind::StoryLayerPort* layers = varune::bind::script_ports().layers) {
      layers->capture_layer(p->name(), std::nullopt, 1.0, 0);
    }
  }
};

}  // namespace

varune::bind::ScriptPorts WithEffTestPort(varune::bind::ScriptPorts ports) {
  // Static because the returned ports keep a plain pointer to it.
  static Port port;
  ports.efftest = &port;
  return ports;
}

}  // namespace olvast
