/*
 * Runs scene cores as entries on the process stack. A template's adopt makes a body whose
 * constructor links itself into the template; Update, Draw and HandleMessage then go to the core,
 * and a Draw in which the core reports nothing asks the template's on_idle. The immediate template
 * answers by releasing the body, the stepping one by suspending it until resume. Template and body
 * point at each other, so whichever goes first clears the other's pointer.
 */
#include "vlib/process_body.h"

#include <algorithm>
#include <vector>

#include "platform/log.h"

namespace varune::process {

namespace common {

process_t::~process_t() {
  if (!body) return;
  // The body may outlive this template when someone else holds a reference.
  body_t* last = body;
  body = nullptr;
  // A body that lives on then finds no holder, so its Draw returns 0 instead of calling on_idle on
  // a destroyed template.
  last->holder = nullptr;
  last->Release();
}

process_t::body_t::body_t(process_t& holder, const char* name, std::shared_ptr<core::core_t> core)
    : CProcess(name ? name : ""), holder(&holder), core(std::move(core)), core_raw(this->core.get()) {
  holder.body = this;
}

process_t::body_t::~body_t() {
  if (holder && holder->body == this) holder->body = nullptr;
  core.reset();
}

int process_t::body_t::Update(double frame_time) {
  core_raw->update(this, paused, frame_time);
  return 1;
}

int process_t::body_t::Draw() {
  if (core_raw->draw(this)) return 1;
  return holder && holder->on_idle() ? 1 : 0;
}

int process_t::body_t::HandleMessage(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM) {
  return core_raw->message(window, message, wparam) ? 1 : 0;
}

}  // namespace common

namespace {

void log_no_scene(const char* name) { LogPrintf("error: %s: the factory made no scene.", name ? name : ""); }

}  // namespace

namespace immediate::detail {

int body_t::Update(double frame_time) {
  ProcessHold hold(this);
  return common::process_t::body_t::Update(frame_time);
}

int body_t::Draw() {
  ProcessHold hold(this);
  return common::process_t::body_t::Draw();
}

int process_t::adopt(std::shared_ptr<core::core_t> core) {
  if (!core) {
    log_no_scene(name);
    return 0;
  }
  auto* made = new detail::body_t(*this, name, std::move(core));
  made->active = true;
  made->visible = true;
  made->started = 1;
  made->paused = false;
  return 1;
}

bool process_t::on_idle() {
  // The pointer is left alone here: the body's destructor clears it, so start keeps returning -1
  // until the body is really deleted.
  if (body) body->Release();
  return false;
}

}  // namespace immediate::detail

namespace stepping::detail {

body_t::body_t(common::process_t& holder, const char* name, std::shared_ptr<core::stepping::core_t> core)
    : common::process_t::body_t(holder, name, core), stepping_core(core.get()) {}

int process_t::adopt(std::shared_ptr<core::stepping::core_t> core) {
  if (!core) {
    log_no_scene(name);
    return 0;
  }
  auto* made = new detail::body_t(*this, name, std::move(core));
  made->active = false;
  made->visible = false;
  made->started = 0;
  made->paused = false;
  suspend();
  return 1;
}

bool process_t::on_idle() {
  suspend();
  return true;
}

void process_t::suspend() {
  detail::body_t* self = current();
  ProcessStack& stack = GetProcessStack();
  // Scripts are collected before any is raised, since raising reorders the stack being walked.
  // With A, S1, S2, body (top last), the list is S2, S1; raising S1 and then S2 gives A, body, S1,
  // S2.
  if (self && stack.size() >= 2 && stack.back() == self) {
    // The run of "Script" screens directly beneath the body, shallowest first.
    std::vector<CProcess*> scripts;
    for (auto it = stack.rbegin() + 1; it != stack.rend(); ++it) {
      // An empty slot is skipped and does not end the run.
      if (!*it) continue;
      if ((*it)->name() != "Script") break;
      scripts.push_back(*it);
    }
    // Deepest first: each goes to the top, so the run keeps its order.
    for (auto it = scripts.rbegin(); it != scripts.rend(); ++it) RaiseProcess(*it);
  }
  if (running) {
    // Cleared before on_suspend, so a nested suspend from the core does not notify it again.
    running = false;
    if (self) {
      self->started = 0;
      self->paused = false;
      self->active = false;
      self->stepping_core->on_suspend();
    }
  }
}

void process_t::resume() {
  detail::body_t* self = current();
  if (!self) return;
  RaiseProcess(self);
  // A body already running is only raised; step is not called a second time.
  if (running) return;
  running = true;
  self->started = 1;
  self->paused = false;
  self->active = true;
  self->stepping_core->step();
}

}  // namespace stepping::detail

}  // namespace varune::process
