/*
 * Keeps one menu layer alive for as long as menus exist, through shared ownership and not through
 * explicit open and shut calls. Each toplevel menu holds a reference to one common host and one
 * common caller record; the first menu creates both, and the last to be destroyed lets both go.
 * The host's constructor suspends the older interface objects and its destructor puts them back,
 * while the record's constructor path and destructor tell the listeners. Window messages and the
 * frame tick enter through the host's process and run down the handler map until one answers
 * false. Handlers may close menus in the middle of a call, so the code takes temporary shared
 * references before calling out and searches the menu stack again afterwards.
 */
#include "sysmenu/host.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "render/back_buffer.h"
#include "adv/story_scene.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "puppet/sprite/sprite.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/plane.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "script/LuaScript.h"
#include "script/errors.h"
#include "sys/codepage.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"
#include "vlib/system_menu_port.h"
#include "widget/legacy/balloon.h"
#include "widget/legacy/menu.h"

#include <lua.hpp>

namespace varune::sysmenu {

namespace {

// The snapshot is half this size, 640 by 360; the full size also stands in for the back buffer's
// when there is no g_d3dApp.
constexpr int kLogicalWidth = 1280, kLogicalHeight = 720;
constexpr std::uint32_t kMenuLocked = 0x8002;  // CMenu::kInactive | CMenu::kDisplayOnly

// A weak pointer, so that this function does not keep the host alive: the menus' references alone
// decide when it is destroyed and the old state restored.
std::weak_ptr<toplevel_t>& live_host() {
  static std::weak_ptr<toplevel_t> host;
  return host;
}

std::weak_ptr<toplevel_menu_t::caller_t>& live_caller() {
  static std::weak_ptr<toplevel_menu_t::caller_t> caller;
  return caller;
}

// The pointer is only compared, not followed, so it may belong to a menu that has been destroyed
// since it was saved. Null is never listed.
bool legacy_menu_listed(const CMenu* menu) {
  const auto& list = CMenu::List();
  return menu && std::find(list.begin(), list.end(), menu) != list.end();
}

// A new widget over everything that exists.
void put_in_front(menu2::CWidget* widget) { menu2::CWidgets::Instance()->PutOnNewLayer(widget); }

void flush_range(sys::UINT first, sys::UINT last) {
  const sys::HWND window = sys::MainWindow();
  sys::MSG msg{};
  while (sys::PeekMessage(&msg, window, first, last, sys::PM_REMOVE)) {
    // WM_QUIT can come through PeekMessage whatever the message range. It is put back so the main
    // loop still sees it, and the flush ends there, because the next peek could take the same
    // message again and loop for ever.
    if (msg.message == sys::WM_QUIT) {
      sys::PostMessage(msg.hwnd, sys::WM_QUIT, msg.wParam, msg.lParam);
      return;
    }
  }
}

}  // namespace

// The host's place on the process stack. It outlives the host while the
// frame step holds it; the story's shutdown may release it first, and the
// host then forgets it.
class toplevel_t::process_t final : public CProcess {
 public:
  explicit process_t(toplevel_t* owner) : CProcess("SystemMenu"), owner(owner) {}
  ~process_t() override {
    // When the process goes first, the host's pointer must be cleared, or the host's destructor
    // would use a dead process. When the host went first, owner is already null and there is
    // nothing to tell.
    if (owner) owner->process_ = nullptr;
  }
  // Without a host the three operations answer 1, the same as when no handler stopped the message.
  int Update(double dt) override { return owner ? owner->Update(dt) : 1; }
  int Draw() override { return owner ? owner->Draw() : 1; }
  int HandleMessage(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) override {
    return owner ? owner->OnMessage(window, message, wparam, lparam) : 1;
  }
  toplevel_t* owner;
};

handler_token_t::~handler_token_t() {
  // The lock keeps the host alive through the removal. If it is already gone, its handler map went
  // with it and there is nothing to remove.
  if (std::shared_ptr<toplevel_t> host = host_.lock()) host->remove_handler(key_);
}

std::shared_ptr<toplevel_t> toplevel_t::instance() {
  if (std::shared_ptr<toplevel_t> live = live_host().lock()) return live;
  // The constructor is private, so std::make_shared cannot reach it. The host must still be owned
  // by a shared_ptr, because Update, OnMessage and add_handler call shared_from_this.
  std::shared_ptr<toplevel_t> made(new toplevel_t());
  live_host() = made;
  return made;
}

std::shared_ptr<toplevel_t> toplevel_t::current() { return live_host().lock(); }

toplevel_t::toplevel_t() {
  process_ = new process_t(this);
  take_snapshot();
  saved_focus_ = CMenu::Focused();
  // try_emplace lets a menu be suspended once only. A second pass would record the locked bits and
  // dimmed colours as the ones to restore.
  for (CMenu* menu : CMenu::List()) {
    auto [it, added] = suspended_.try_emplace(menu);
    if (added) suspend_legacy_menu(menu, it->second);
  }
  // The barrier: an invisible widget whose layer is the lowest that still
  // draws and takes input.
  barrier_ = menu2::CMenu2::Create();
  barrier_->visible = false;
  {
    menu2::CWidgets* widgets = menu2::CWidgets::Instance();
    std::lock_guard<varune::critical_section_t> guard(menu2::WidgetLock());
    put_in_front(barrier_.get());
    widgets->drawFloorLayer = barrier_->layer;
  }
  for (CBalloon* balloon : CBalloon::Live()) {
    // The map keeps true when the bit was clear, and this must be read before the next line sets
    // it. restore clears the bit again only for those balloons.
    balloons_[balloon] = (balloon->flags & CBalloon::kOwnerDrawn) == 0;
    balloon->flags |= CBalloon::kOwnerDrawn;
  }
  for (ISprite* sprite : ISprite::LiveSprites()) {
    sprites_[sprite] = {(sprite->flags & 0x1) != 0, (sprite->flags & 0x8) != 0};
    sprite->flags &= ~0x9;
  }
}

// Copies the back buffer into a half-size render target and scales the plane up to fill the
// screen. If any step fails the plane is released and snapshot_ stays null; Draw then shows plain
// black.
void toplevel_t::take_snapshot() {
  auto* plane = new D3DPlane();
  const UINT w = kLogicalWidth / 2, h = kLogicalHeight / 2;
  bool ok = SUCCEEDED(plane->CreateTexture(w, h, D3DUSAGE_RENDERTARGET, D3DFMT_UNKNOWN, true)) &&
            SUCCEEDED(capture_back_buffer(plane->texture));
  if (ok) {
    plane->SetName("System menu BG");
    const double screen_w = g_d3dApp ? g_d3dApp->present.BackBufferWidth : kLogicalWidth;
    const double screen_h = g_d3dApp ? g_d3dApp->present.BackBufferHeight : kLogicalHeight;
    plane->SetTranslate(0.0f, 0.0f, 0.0f);
    // The divisors are the halved sizes: a back buffer 1920 wide gives 1920 / 640 = 3, one 1280
    // wide gives 2.
    plane->SetScale(static_cast<float>(screen_w / w), static_cast<float>(screen_h / h));
    ok = SUCCEEDED(plane->Transform(true));
  }
  if (!ok) {
    plane->Release();
    return;
  }
  snapshot_ = plane;
}

void toplevel_t::suspend_legacy_menu(CMenu* menu, legacy_menu_state_t& state) {
  if (state.suspended) return;
  if (!legacy_menu_listed(menu)) {
    state.suspended = false;
    return;
  }
  // The old bits must be read before kMenuLocked sets both. The values are -1 for set and 1 for
  // clear, leaving 0 for nothing recorded, which restore leaves alone.
  state.old_disabled = (menu->style & CMenu::kInactive) ? -1 : 1;
  state.old_display_only = (menu->style & CMenu::kDisplayOnly) ? -1 : 1;
  menu->style |= kMenuLocked;
  for (const auto& item : menu->items) {
    const std::uint32_t c = item->colour;
    const std::uint32_t dimmed = menu2::CMenu2Item::Dim(c);
    // Colours are kept by item address, so restore can match them even if the list has been
    // reordered, and items added meanwhile keep their own colour.
    state.colours[item.get()] = {c, dimmed};
    item->colour = dimmed;
  }
  state.suspended = true;
}

toplevel_t::~toplevel_t() {
  restore();
  handlers_.clear();
  if (process_) {
    // Cut the link before releasing: a process that survives through another hold then answers 1
    // by itself, and its destructor does not write into this host.
    process_->owner = nullptr;
    // Off the stack, its reference was released already (the story's
    // shutdown releases every process); a hold still keeps it.
    const ProcessStack& stack = GetProcessStack();
    if (std::find(stack.begin(), stack.end(), process_) != stack.end()) process_->Release();
  }
}

void toplevel_t::restore() {
  // The walks here go over the live lists and look each object up in the saved maps, not the other
  // way round. A saved object may have been destroyed while the menus were open, and its pointer
  // must not be followed; objects created since are not in the maps and keep their flags.
  for (ISprite* sprite : ISprite::LiveSprites()) {
    auto it = sprites_.find(sprite);
    if (it == sprites_.end()) continue;
    // Only bits 0x1 and 0x8 are put back; changes made to the other flags in the meantime survive.
    sprite->flags = (sprite->flags & ~0x9) | (it->second.first ? 0x1 : 0) | (it->second.second ? 0x8 : 0);
  }
  sprites_.clear();
  for (CBalloon* balloon : CBalloon::Live()) {
    auto it = balloons_.find(balloon);
    if (it == balloons_.end()) continue;
    if (it->second)
      balloon->flags &= ~CBalloon::kOwnerDrawn;
    else
      balloon->flags |= CBalloon::kOwnerDrawn;
  }
  balloons_.clear();
  if (barrier_) {
    {
      // The floor goes back to 0 before the barrier is dropped, so that the older widgets draw and
      // take input again.
      std::lock_guard<varune::critical_section_t> guard(menu2::WidgetLock());
      menu2::CWidgets::Instance()->drawFloorLayer = 0;
    }
    barrier_.reset();
  }
  // Decided before the loop, because the loop itself changes saved_focus_. If the saved menu is
  // gone, each restored menu replaces it in turn and the last one in list order gets the focus; if
  // none is restored, no focus is set.
  const bool focus_lost = !legacy_menu_listed(saved_focus_);
  for (CMenu* menu : CMenu::List()) {
    auto it = suspended_.find(menu);
    if (it == suspended_.end()) continue;
    legacy_menu_state_t& state = it->second;
    if (!state.suspended) continue;
    auto put = [menu](std::uint32_t bit, int old) {
      if (old < 0) menu->style |= bit;
      if (old > 0) menu->style &= ~bit;
    };
    put(CMenu::kInactive, state.old_disabled);
    put(CMenu::kDisplayOnly, state.old_display_only);
    for (const auto& item : menu->items) {
      auto c = state.colours.find(item.get());
      if (c != state.colours.end()) item->colour = c->second.first;
    }
    state = legacy_menu_state_t{};
    if (focus_lost) saved_focus_ = menu;
  }
  suspended_.clear();
  if (legacy_menu_listed(saved_focus_)) {
    saved_focus_->SetFocus();
    CMenu::ResetHint();
  }
  if (snapshot_) {
    snapshot_->Release();
    snapshot_ = nullptr;
  }
  DIApplication::PollMouseButtons();
}

// An empty function still gets a token, with key 0. Real keys start at -1, so destroying that
// token erases nothing.
std::unique_ptr<handler_token_t> toplevel_t::add_handler(const handler_t& handler) {
  std::weak_ptr<toplevel_t> self = shared_from_this();  // throws std::bad_weak_ptr when not owned
  const int key = handler ? insert_handler(handler) : 0;
  return std::make_unique<handler_token_t>(self, key);
}

int toplevel_t::insert_handler(const handler_t& handler) {
  // Keys count down from -1, and the map walks in ascending order, which puts the newest handler
  // first: -3, then -2, then -1.
  const int key = --key_counter_;
  handlers_[key] = handler;
  return key;
}

// True means that no handler stopped the message, also when there are none. A handler added during
// the walk is not in the copied keys and first hears the next message.
bool toplevel_t::dispatch(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  // A handler may close menus and so remove entries: walk a copy of the
  // keys, looking each up again, and call a copy of the function.
  std::vector<int> keys;
  keys.reserve(handlers_.size());
  for (const auto& [key, handler] : handlers_) keys.push_back(key);
  for (int key : keys) {
    auto it = handlers_.find(key);
    if (it == handlers_.end() || !it->second) continue;
    const handler_t handler = it->second;
    if (!handler(window, message, wparam, lparam)) return false;
  }
  return true;
}

int toplevel_t::Update(double dt) {
  // A handler may close the last menu and with it the last outside reference to the host; this one
  // keeps the host alive until dispatch returns. OnMessage needs the same.
  std::shared_ptr<toplevel_t> hold = shared_from_this();
  // The message carries the address of the local dt, so a handler may read it only during the call
  // and must not keep it.
  return dispatch(sys::MainWindow(), kFrameMessage, 0, reinterpret_cast<sys::LPARAM>(&dt)) ? 1 : 0;
}

int toplevel_t::OnMessage(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  std::shared_ptr<toplevel_t> hold = shared_from_this();
  return dispatch(window, message, wparam, lparam) ? 1 : 0;
}

int toplevel_t::Draw() {
  using namespace varune::graphic;
  IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
  if (!device) return 1;
  render_state_guard_t lighting(D3DRS_LIGHTING, 0), alpha_ref(D3DRS_ALPHAREF, 0),
      src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), dest(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
      fog(D3DRS_FOGENABLE, 0), cull(D3DRS_CULLMODE, D3DCULL_CCW), specular(D3DRS_SPECULARENABLE, 0),
      stencil(D3DRS_STENCILENABLE, 0), z(D3DRS_ZENABLE, 1), z_write(D3DRS_ZWRITEENABLE, 0),
      z_func(D3DRS_ZFUNC, D3DCMP_ALWAYS), separate(D3DRS_SEPARATEALPHABLENDENABLE, 0),
      blend(D3DRS_ALPHABLENDENABLE, 1), alpha_test(D3DRS_ALPHATESTENABLE, 0),
      alpha_func(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  sampler_state_guard_t address_u(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP),
      address_v(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  filter_guard_t point(D3DTEXF_POINT);
  texture_stage_guard_t color_op(0, D3DTSS_COLOROP, D3DTOP_MODULATE), color1(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
      color2(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE), alpha_op(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE),
      alpha1(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE), alpha2(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE),
      coords(0, D3DTSS_TEXCOORDINDEX, 0), transform(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
  D3D_SetRenderTarget(nullptr);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  if (snapshot_) {
    filter_guard_t linear(D3DTEXF_LINEAR);
    const float x0 = snapshot_->translate[0], y0 = snapshot_->translate[1], z0 = snapshot_->translate[2];
    const float x = x0 + 0.5f, y = y0 + 0.5f;
    // The blur offset grows with the screen: at a ScreenScale of 1 it is 1.25 * 1.5 = 1.875
    // pixels, at 1.5 about 2.81.
    const float d = static_cast<float>(static_cast<float>(ScreenScale * 1.25) * 1.5);
    snapshot_->SetAlpha(0x20);
    const float offsets[5][2] = {{0, 0}, {0, d}, {0, -d}, {d, 0}, {-d, 0}};
    // Five faint copies, one centred and four shifted, blend over the black clear and make both
    // the blur and the darkening. At alpha 32 of 255 an opaque picture ends at about 1 -
    // (223/255)^5, or 49 percent of its brightness.
    for (const auto& o : offsets) {
      snapshot_->SetTranslate(x + o[0], y + o[1], z0);
      snapshot_->Draw(false);
    }
    snapshot_->SetAlpha(0xFF);
    // The saved position must go back: the next Draw starts from translate again, and the offsets
    // would otherwise add up frame by frame.
    snapshot_->SetTranslate(x0, y0, z0);
  }
  return 1;
}

// --- Toplevel menus ---

std::shared_ptr<toplevel_menu_t::caller_t> toplevel_menu_t::caller_t::instance() {
  if (std::shared_ptr<caller_t> live = live_caller().lock()) return live;
  auto made = std::make_shared<caller_t>();
  // Stored before the listeners are told, so that one calling current or set_sysmenu_changed
  // already finds this record.
  live_caller() = made;
  system_menu::notify(true, false);
  return made;
}

std::shared_ptr<toplevel_menu_t::caller_t> toplevel_menu_t::caller_t::current() { return live_caller().lock(); }

// Runs when the last menu lets go. The flag gathers the whole session: one menu closed with true,
// or one set_sysmenu_changed call, is enough. The weak pointer has expired by now, so current
// already gives null.
toplevel_menu_t::caller_t::~caller_t() { system_menu::notify(false, changed); }

void set_sysmenu_changed() {
  if (std::shared_ptr<toplevel_menu_t::caller_t> caller = live_caller().lock()) caller->changed = true;
}

int menu_font_height(double scale) {
  // Rounds to the nearest whole height, with 10 as the floor: a scale of 1 gives 25, 1.5 gives 38,
  // and 0.3 gives 8, raised to 10.
  const auto h = static_cast<unsigned>(scale * 1.25 * 20.0 + 0.5);
  return std::max(10, static_cast<int>(h));
}

toplevel_menu_t::toplevel_menu_t(bool system_group)
    : caller_(caller_t::instance()), system_group_(system_group), host_(toplevel_t::instance()) {
  // The widget forwards to this menu while it lives, keeping it alive
  // across the call (a box closes itself from there).
  self_ = std::make_shared<toplevel_menu_t*>(this);
  // The callback holds the cell weakly and the destructor nulls it, so a widget that someone else
  // keeps longer than the menu calls nothing.
  std::weak_ptr<toplevel_menu_t*> self = self_;
  menu_ = menu2::CMenu2::Create(menu2::CMenu2::kAuto, menu2::CMenu2::kAuto, menu2::CMenu2::kAuto,
                                menu2::CMenu2::kAuto,
                                [self](menu2::CMenu2& menu, bool decided, const menu2::Cell* cell, bool) {
                                  std::shared_ptr<toplevel_menu_t*> cell_of_menu = self.lock();
                                  if (!cell_of_menu || !*cell_of_menu) return;
                                  toplevel_menu_t* owner = *cell_of_menu;
                                  std::shared_ptr<toplevel_menu_t> hold = owner->weak_from_this().lock();
                                  owner->on_select(menu, decided, cell);
                                });
  {
    std::lock_guard<varune::critical_section_t> guard(menu2::WidgetLock());
    put_in_front(menu_.get());
  }
  menu_->SetFont(menu_font_height(ScreenScale), std::numeric_limits<float>::quiet_NaN());
  if (menu_->frameScale != 1.0f) {
    menu_->frameScale = 1.0f;
    menu_->changeFlags |= menu2::CMenu2::kItemsCleared;
  }
}

toplevel_menu_t::~toplevel_menu_t() {
  *self_ = nullptr;
  // Must come before caller_ is released, since the record's destructor reads the flag. The host
  // is also let go before the record, so for the last menu the old state is back when the
  // listeners hear the closing.
  if (close_result_ && caller_) caller_->changed = true;
  menu_.reset();
  host_.reset();
  caller_.reset();
}

// The result is stored even if the menu is not on the stack, and reaches the caller record only
// when the menu is destroyed. That can happen as entry goes out of scope, so after this call the
// menu may be used only by someone who holds a reference.
void toplevel_menu_t::close(bool result) {
  close_result_ = result;
  auto& stack = menu_stack();
  auto it = std::find_if(stack.begin(), stack.end(), [this](const auto& m) { return m.get() == this; });
  if (it == stack.end()) return;
  // The entry may be the last reference: erase it before it dies.
  std::shared_ptr<toplevel_menu_t> entry = std::move(*it);
  stack.erase(it);
}

toplevel_menu_ex::toplevel_menu_ex(bool system_group) : toplevel_menu_t(system_group) {
  // The handler captures a bare this, which is valid only while token_ exists; the hold keeps the
  // menu alive if on_message closes it.
  token_ = host_->add_handler([this](sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
    std::shared_ptr<toplevel_menu_t> hold = weak_from_this().lock();
    return on_message(window, message, wparam, lparam);
  });
}

// The handler goes while host_ is still held, before the base destructor starts taking the menu
// apart.
toplevel_menu_ex::~toplevel_menu_ex() { token_.reset(); }

std::deque<std::shared_ptr<toplevel_menu_t>>& menu_stack() {
  static std::deque<std::shared_ptr<toplevel_menu_t>> stack;
  return stack;
}

void push_menu(const std::shared_ptr<toplevel_menu_t>& menu) {
  if (menu) menu_stack().push_front(menu);
}

bool group_menu_is_open() {
  for (const auto& m : menu_stack()) {
    if (m->system_group()) return true;
  }
  return false;
}

bool close_system_menus(bool result) {
  bool closed = false;
  for (;;) {
    // The search starts over after each close, because closing erases from the deque and may
    // destroy further menus, which makes old iterators invalid.
    auto& stack = menu_stack();
    auto it = std::find_if(stack.begin(), stack.end(), [](const auto& m) { return m->system_group(); });
    if (it == stack.end()) return closed;
    std::shared_ptr<toplevel_menu_t> hold = *it;
    hold->close(result);
    // A menu whose close leaves it on the stack is taken off here, so the
    // loop ends.
    auto again = std::find(stack.begin(), stack.end(), hold);
    if (again != stack.end()) stack.erase(again);
    closed = true;
  }
}

void close_all_menus() {
  auto& stack = menu_stack();
  while (!stack.empty()) {
    std::shared_ptr<toplevel_menu_t> hold = stack.front();
    hold->close(true);
    // Pops only if the same menu is still in front, as when an override of close left it there;
    // after the usual close the front is already another menu.
    if (!stack.empty() && stack.front() == hold) stack.pop_front();
  }
}

// --- Helpers ---

void play_system_sound(const char* name) { adv::play_story_sound(name); }

bool play_system_voice(const char* label, const char* fallback_sound) {
  bool spoke = false;
  ScriptStack* runner = script_stack();
  lua_State* L = runner ? runner->state : nullptr;
  if (L) {
    const int top = lua_gettop(L);
    lua_getglobal(L, "system_voice");
    if (lua_istable(L, -1) && label) {
      lua_getfield(L, -1, label);
      if (lua_isfunction(L, -1)) {
        int handler = 0;
        // The error handler has to sit below the function for lua_pcall. With the table at top + 1
        // and the function at top + 2, the insert moves the function to top + 3 and leaves the
        // handler at top + 2, which is lua_gettop - 1.
        if (runner->error_handler) {
          lua_pushcfunction(L, runner->error_handler);
          lua_insert(L, -2);
          handler = lua_gettop(L) - 1;
        }
        const int status = lua_pcall(L, 0, LUA_MULTRET, handler);
        if (status != 0) {
          report_script_error(L, status, label);
        } else {
          // Without results the top is the table itself: a function that
          // answers nothing counts as speaking.
          if (handler) lua_remove(L, handler);
          // With several results the last one decides; nil or false counts as not spoken and lets
          // the fallback sound play.
          spoke = lua_toboolean(L, -1) != 0;
        }
      }
    }
    // Drops the table, results or error value on every path, so the scripts' stack is left as it
    // was found.
    lua_settop(L, top);
  }
  if (!spoke && fallback_sound) play_system_sound(fallback_sound);
  return spoke;
}

const std::string& menu_text(const char* utf8) {
  // The texts are few and fixed: convert each once. Keyed by the text, not
  // its address: a caller's temporary string can reuse an earlier one's.
  static auto* cache = new std::map<std::string, std::string, std::less<>>;
  const std::string_view key = utf8 ? utf8 : "";
  auto it = cache->find(key);
  if (it == cache->end()) it = cache->emplace(std::string(key), sys::Utf8ToCp932(key)).first;
  return it->second;
}

void flush_key_messages() { flush_range(0x100, 0x109); }
void flush_mouse_messages() { flush_range(0x201, 0x20E); }

}  // namespace varune::sysmenu
