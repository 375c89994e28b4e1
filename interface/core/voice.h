#pragma once
// The unit voice scheduler: one speaker never talks over itself. A speaker
// starts a gated line at most every 0.25 s (its gate), gated lines wait for
// the speaker's earlier ones, and a line may call a reply from another
// speaker, which follows 0.25 s after it.
//
// A request is {speaker, line, kind} (sound::voice_t: number, sub, klass).
// Kinds 1 and 3..14 are immediate (played at once whatever the gate); kind
// 2, 15 and above and negative kinds are gated. Kinds 33 and 34 also sound
// "sc025". Requests with speaker 0 or kind 0 are ignored.
//
// One scheduler at a time for the whole program: made by a gated request,
// stepped with the scene every frame, gone at the end of the first pass that
// leaves no queue.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "battle/ports/facade.h"
#include "vlib/advancer.h"
#include "vlib/sound_table.h"
#include "vlib/suicider.h"

namespace varune::core {
class core_t;
}

namespace varune::Interface {

inline constexpr double kVoiceGap = 0.25;

class speak_t : public advancer::node_t, public suicider::node_t {
 public:
  // Alternatives (one of them plays) and the replies they may call.
  struct item_t {
    std::vector<sound::voice_t> requests;
    reply_table_t replies;
  };

  explicit speak_t(core::core_t* core);
  // Every frame, whatever the step's flags.
  void advance(const inputter::state_t& step) override;

  std::map<std::int32_t, std::deque<item_t>> queues;  // by speaker
  core::core_t* core;
};

bool is_immediate_voice_kind(std::int32_t kind);

void speak(core::core_t& core, const sound::voice_t& request, const reply_table_t& replies);
void speak_any(core::core_t& core, std::vector<sound::voice_t> requests, const reply_table_t& replies);
// The live scheduler, or a new one registered with the core.
std::shared_ptr<speak_t> speak_instance(core::core_t& core);
// The live scheduler, or null.
std::shared_ptr<speak_t> current_speak();

// The gates: the time (of the voice clock) before which each speaker may
// not start a gated line; never cleared, only raised.
std::map<std::int32_t, double>& voice_gates();
// The voice clock: GetSeconds unless a test installs another (empty: back
// to GetSeconds).
void set_voice_clock(std::function<double()> clock);

}  // namespace varune::Interface
