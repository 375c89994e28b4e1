#pragma once
// The silent replay of the story: after loading a save the script, entered
// again at its save point, runs without waiting up to the saved page,
// taking its choices from the recorded answers; the fast-forward runs it up
// to the next choice or link. Sounds are silenced meanwhile; the music asked
// for and the looping sounds are started at the end. A replay whose script
// stops producing pages ends when the runner has no frame left or after
// kReplayIdleSteps steps in a row that end no page and meet no choice or
// link, with one log line; the scene then shows where it stopped.
#include <cstdint>
#include <functional>

namespace varune::adv {

inline constexpr int kReplayIdleSteps = 10000;

// One step of a replay: a waiting page ends at once (windows hidden, waits
// cleared), auto and skip switch off, the script takes one step, and the
// layer step catches up with the waits the script met: trunc(t / 0.1) + 1
// passes of 0.1 s.
void replay_step();
// The replay after loading up to page_counter (none without a runner;
// nothing to do at 0).
bool replay_to_save_point();
// The replay up to the next stop point (a choice, a link, InterruptSkip),
// when the scene takes input and nothing else is open.
bool fast_forward();

// The layer step that a replay step runs (seconds of scene time); the
// default is the story's layer step.
std::function<void(double)>& replay_layer_step();

}  // namespace varune::adv
