/*
 * Sorts voice requests into those played on the spot and those queued per speaker. The entry
 * points speak and speak_any ask must_wait about gated requests, and advance later empties the
 * queues as gates open. Each successful start goes through started, which raises the gate and may
 * call speak again for a reply, so queues can grow while advance walks them. Gates and clock are
 * program-wide statics that outlive the scheduler, which is itself held here only weakly.
 */
#include "interface/core/voice.h"

#include <algorithm>
#include <utility>

#include "platform/clock.h"
#include "vlib/scene_core.h"

namespace varune::Interface {

namespace detail_voice {

std::function<double()>& clock() {
  static std::function<double()> installed;
  return installed;
}
double now() { return clock() ? clock()() : GetSeconds(); }

std::weak_ptr<speak_t>& instance() {
  static std::weak_ptr<speak_t> scheduler;
  return scheduler;
}

double gate_of(std::int32_t speaker) {
  // Looks up without inserting; a speaker with no gate yet reads as 0.0.
  const auto found = voice_gates().find(speaker);
  return found == voice_gates().end() ? 0.0 : found->second;
}

bool must_wait(const std::shared_ptr<speak_t>& scheduler, std::int32_t speaker) {
  // A time equal to the gate counts as open, matching the test in advance. The queue check below
  // stops a new line from overtaking earlier ones when the gate has just opened.
  if (now() < gate_of(speaker)) return true;
  const auto queue = scheduler->queues.find(speaker);
  return queue != scheduler->queues.end() && !queue->second.empty();
}

// After a line started: close the speaker's gate for 0.25 s, sound "sc025"
// for kinds 33 and 34, and call the reply of this kind.
void started(core::core_t& core, std::int32_t speaker, std::int32_t kind, const reply_table_t& replies) {
  double& gate = voice_gates()[speaker];
  // With the clock at 10.0 the gate becomes 10.25; max keeps a later gate if one is already set.
  gate = std::max(gate, now() + kVoiceGap);
  if (kind == 33 || kind == 34) sound::play("sc025", 1.0f, 0.0f);
  const auto reply = replies.find(kind);
  if (reply == replies.end()) return;
  const std::int32_t other = static_cast<std::int32_t>(reply->second.first);
  // Copying the gate before speak makes a gated reply queue up: a line at 10.0 holds it until the
  // first pass at or after 10.25. The empty table passed on means a reply calls no further reply.
  voice_gates()[other] = voice_gates()[speaker];
  speak(core, sound::voice_t{other, 0, reply->second.second}, {});
}

// Starts one of the alternatives; true when one started.
bool play_one(core::core_t& core, const std::vector<sound::voice_t>& requests, const reply_table_t& replies) {
  const sound::voice_result_t played = sound::play_voice(requests, 1.0f, 0.0f);
  // Without a buffer nothing started, so the gate stays as it was and no reply is called.
  if (!played.buffer) return false;
  started(core, played.number, played.klass, replies);
  return true;
}

}  // namespace detail_voice

bool is_immediate_voice_kind(std::int32_t kind) { return kind == 1 || (kind >= 3 && kind <= 14); }

std::map<std::int32_t, double>& voice_gates() {
  static std::map<std::int32_t, double> gates;
  return gates;
}

void set_voice_clock(std::function<double()> clock) { detail_voice::clock() = std::move(clock); }

speak_t::speak_t(core::core_t* scene) : advancer::node_t(0), core(scene) {}

void speak_t::advance(const inputter::state_t&) {
  // Keeps this scheduler alive through the replies it may call.
  const std::shared_ptr<speak_t> keep = detail_voice::instance().lock();
  for (auto it = queues.begin(); it != queues.end();) {
    const std::int32_t speaker = it->first;
    std::deque<item_t>& queue = it->second;
    // The gate is read again each round: a line that starts closes it and ends the loop, while one
    // that fails to start lets the next be tried in the same pass.
    while (!queue.empty() && detail_voice::gate_of(speaker) <= detail_voice::now()) {
      // Taken out before playing, because a reply may push onto this same queue. Map insertions
      // leave the iterator and the queue reference valid.
      item_t item = std::move(queue.front());
      queue.pop_front();
      detail_voice::play_one(*core, item.requests, item.replies);
    }
    it = queue.empty() ? queues.erase(it) : std::next(it);
  }
  // Tested after the walk, so a reply queued during it keeps the scheduler going.
  if (queues.empty()) suicide();
}

std::shared_ptr<speak_t> current_speak() {
  std::shared_ptr<speak_t> live = detail_voice::instance().lock();
  // A scheduler without a container counts as gone, even if something still holds it.
  return live && live->container ? live : nullptr;
}

std::shared_ptr<speak_t> speak_instance(core::core_t& core) {
  if (std::shared_ptr<speak_t> live = current_speak()) return live;
  auto made = std::make_shared<speak_t>(&core);
  core.advance_list.add(std::shared_ptr<advancer::node_t>(made, static_cast<advancer::node_t*>(made.get())));
  suicider::container_t::adopt(core.owned, made);
  detail_voice::instance() = made;
  return made;
}

void speak(core::core_t& core, const sound::voice_t& request, const reply_table_t& replies) {
  if (request.number == 0 || request.klass == 0) return;
  if (is_immediate_voice_kind(request.klass)) {
    // No gate is consulted, but a start still closes it, so the speaker's next gated line waits.
    detail_voice::play_one(core, {request}, replies);
    return;
  }
  const std::shared_ptr<speak_t> scheduler = speak_instance(core);
  if (detail_voice::must_wait(scheduler, request.number)) {
    scheduler->queues[request.number].push_back({{request}, replies});
    return;
  }
  detail_voice::play_one(core, {request}, replies);
}

void speak_any(core::core_t& core, std::vector<sound::voice_t> requests, const reply_table_t& replies) {
  std::erase_if(requests, [](const sound::voice_t& r) { return r.number == 0 || r.klass == 0; });
  // Gated requests move to the front and immediate ones to the back, each keeping their order. One
  // immediate request plays for the whole call, but one gated request per speaker.
  const auto immediate = std::stable_partition(requests.begin(), requests.end(), [](const sound::voice_t& r) {
    return !is_immediate_voice_kind(r.klass);
  });
  std::vector<sound::voice_t> now_list(immediate, requests.end());
  requests.erase(immediate, requests.end());
  if (!now_list.empty()) detail_voice::play_one(core, now_list, replies);
  if (requests.empty()) return;
  const std::shared_ptr<speak_t> scheduler = speak_instance(core);
  std::map<std::int32_t, std::vector<sound::voice_t>> groups;
  for (const sound::voice_t& r : requests) groups[r.number].push_back(r);
  for (auto& [speaker, group] : groups) {
    // Asked at each speaker's turn, since the immediate line or an earlier group's reply may just
    // have closed this gate.
    if (detail_voice::must_wait(scheduler, speaker)) {
      scheduler->queues[speaker].push_back({std::move(group), replies});
    } else {
      detail_voice::play_one(core, group, replies);
    }
  }
}

}  // namespace varune::Interface
