#include "run/port_worker.h"

#include <chrono>

#include "link/chain_loop.h"
#include "link/loop_tick_source.h"

namespace run {

namespace {
// A device that is there answers "VERS" within milliseconds; the window would wait for
// ever, a batch job must not.
constexpr std::chrono::milliseconds kIdentifyTimeout(3000);
}  // namespace

void driveRun(serial::ChainLoop& loop, PortRun& run, serial::LoopTickSource& ticks,
              std::chrono::milliseconds identifyTimeout) {
  run.begin();
  const auto identifiedOrOver = [&] { return run.finished() || run.identified(); };
  if (!loop.runUntil(identifiedOrOver, identifyTimeout)) run.identifyTimedOut();
  // The silence rule ends a transfer that the device stops answering, so this returns.
  const auto over = [&] { return run.finished(); };
  while (!loop.runUntil(over, std::chrono::hours(1))) {
  }
  // Let «OK» and the port's closing run, then make sure the port is released.
  loop.runFor(std::chrono::milliseconds(0));
  run.interrupt();
  ticks.stop();
}

PortWorker::PortWorker(PortRun::Settings settings, std::span<const std::uint8_t> image,
                       serial::BackendFactory makeBackend, std::function<double()> now)
    : settings_(std::move(settings)),
      image_(image),
      makeBackend_(std::move(makeBackend)),
      now_(std::move(now)) {
  outcome_.port = settings_.port;
}

PortWorker::~PortWorker() {
  if (thread_.joinable()) {
    interrupt();
    thread_.join();
  }
}

void PortWorker::start() {
  thread_ = std::thread([this] { run(); });
}

void PortWorker::interrupt() {
  std::lock_guard lock(mutex_);
  interruptRequested_ = true;
  // The chain thread may be blocked in a write to a line that stopped taking bytes; the
  // posted task runs only once that write gives up.
  if (abortTransfers_) abortTransfers_();
  if (post_ && interruptTask_) post_(interruptTask_);
}

Progress PortWorker::progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

Outcome PortWorker::join() {
  if (thread_.joinable()) thread_.join();
  return outcome_;
}

void PortWorker::publish(const PortRun& run) {
  std::lock_guard lock(mutex_);
  followRun(progress_, run.identified(), run.blocksAcknowledged(), run.finished(),
            !settings_.identifyOnly, now_());
  progress_.adapterLatencyMs = run.outcome().adapterLatencyMs;
}

void PortWorker::run() {
  serial::ChainLoop loop;
  PortRun* current = nullptr;
  serial::LoopTickSource ticks(loop.poster(), [&current] {
    if (current) current->tick();
  });
  PortRun portRun(settings_, makeBackend_(loop.poster()), ticks, image_, loop.poster(), now_);
  portRun.changed = [this, &portRun] { publish(portRun); };
  current = &portRun;
  {
    std::lock_guard lock(mutex_);
    post_ = loop.poster();
    interruptTask_ = [&portRun] { portRun.interrupt(); };
    abortTransfers_ = [&portRun] { portRun.abortTransfers(); };
    if (interruptRequested_) loop.post(interruptTask_);
  }

  driveRun(loop, portRun, ticks, identifyTimeout_.value_or(kIdentifyTimeout));
  {
    std::lock_guard lock(mutex_);
    post_ = nullptr;
    interruptTask_ = nullptr;
    abortTransfers_ = nullptr;
    outcome_ = portRun.outcome();
  }
  portRun.changed = nullptr;
  publish(portRun);
  current = nullptr;
}

}  // namespace run
