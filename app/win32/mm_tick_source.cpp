/*
 * Turns a periodic multimedia timer into ticks on the window's thread: start() arms the timer,
 * onTimer() posts a message from the timer's thread, and deliver() runs the tick when that message
 * arrives. The two threads share the Target, whose tickWaiting flag goes up with a post and down
 * on delivery.
 */
#include "app/win32/mm_tick_source.h"

#include <mmsystem.h>

#include <utility>

namespace app::win32 {

MmTickSource::MmTickSource(HWND window, std::function<void()> tick)
    : target_(std::make_unique<Target>()), tick_(std::move(tick)) {
  target_->window = window;
}

MmTickSource::~MmTickSource() {
  stop();
}

void MmTickSource::start() {
  if (timer_ != 0) return;
  target_->tickWaiting = false;
  // TIME_KILL_SYNCHRONOUS: once timeKillEvent has returned no callback runs any more, so
  // the target may go.
  timer_ = timeSetEvent(kPeriodMs, kResolutionMs, &MmTickSource::onTimer,
                        reinterpret_cast<DWORD_PTR>(target_.get()),
                        TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
}

void MmTickSource::stop() {
  if (timer_ == 0) return;
  timeKillEvent(timer_);
  timer_ = 0;
}

void CALLBACK MmTickSource::onTimer(UINT timer, UINT, DWORD_PTR target, DWORD_PTR, DWORD_PTR) {
  auto* to = reinterpret_cast<Target*>(target);
  if (to->tickWaiting.exchange(true)) return;
  // A refused post brings no deliver(), so the flag is lowered here; left up, it would hold back
  // every later tick.
  if (!PostMessageW(to->window, kTickMessage, timer, 0)) to->tickWaiting = false;
}

void MmTickSource::deliver(WPARAM timer) {
  target_->tickWaiting = false;
  // The message carries the id of the timer that posted it, so one left in the queue by a stopped
  // timer is dropped once timer_ is 0 or holds another id.
  if (timer_ == 0 || timer != timer_) return;
  tick_();
}

}  // namespace app::win32
