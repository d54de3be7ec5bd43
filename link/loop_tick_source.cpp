/*
 * A worker thread sleeps until the next deadline and posts a tick, while start() and stop() change
 * the shared state under its mutex and wake that thread. A change of running state bumps the
 * generation, which outdates both the wait in progress and a tick still queued. Posted tasks share
 * ownership of the state, so one that runs after destruction still finds a valid mutex and returns
 * without ticking.
 */
#include "link/loop_tick_source.h"

#include <utility>

namespace serial {

// thread_ is declared last, so run() starts with every other member already built.
LoopTickSource::LoopTickSource(PostToChainThread post, std::function<void()> tick,
                               std::chrono::milliseconds period)
    : post_(std::move(post)),
      tick_(std::move(tick)),
      period_(period),
      state_(std::make_shared<State>()),
      thread_([this] { run(); }) {}

LoopTickSource::~LoopTickSource() {
  {
    std::lock_guard lock(state_->mutex);
    state_->quitting = true;
    state_->running = false;
    ++state_->generation;
  }
  state_->changed.notify_all();
  thread_.join();
}

void LoopTickSource::start() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->running) return;
    state_->running = true;
    state_->tickWaiting = false;
    ++state_->generation;
    state_->origin = Clock::now();
  }
  state_->changed.notify_all();
}

void LoopTickSource::stop() {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->running) return;
    state_->running = false;
    ++state_->generation;
  }
  state_->changed.notify_all();
}

void LoopTickSource::run() {
  std::unique_lock lock(state_->mutex);
  while (!state_->quitting) {
    if (!state_->running) {
      state_->changed.wait(lock);
      continue;
    }
    const unsigned long generation = state_->generation;
    // The next whole period after now: late wake-ups skip ticks rather than shift them.
    const Clock::duration sinceOrigin = Clock::now() - state_->origin;
    // With a 1000 ms period and 2300 ms gone, 2300 / 1000 + 1 is 3: the deadline is origin + 3000
    // ms.
    const auto next = state_->origin + period_ * (sinceOrigin / period_ + 1);
    state_->changed.wait_until(
        lock, next, [&] { return state_->quitting || state_->generation != generation; });
    if (state_->quitting || state_->generation != generation) continue;
    if (Clock::now() < next) continue;  // woken early by the system
    if (state_->tickWaiting) continue;  // the chain thread has not taken the last one yet
    state_->tickWaiting = true;
    lock.unlock();
    post_([state = state_, generation, tick = tick_] {
      {
        std::lock_guard taskLock(state->mutex);
        // A stale task leaves the flag alone, since it may now stand for a tick queued by a newer
        // run.
        if (state->generation == generation) state->tickWaiting = false;
        if (!state->running || state->generation != generation) return;
      }
      tick();
    });
    lock.lock();
  }
}

}  // namespace serial
