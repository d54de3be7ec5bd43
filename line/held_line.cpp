#include "line/held_line.h"

#include <chrono>
#include <utility>

#include "line/lent_line.h"
#include "link/chain_loop.h"
#include "link/loop_tick_source.h"
#include "link/serial_port.h"
#include "probe/device_probe.h"
#include "run/port_run.h"
#include "run/port_worker.h"

namespace line {

using elements::Value;

namespace {
// The device named itself on this line a moment ago and its answer is replayed to the update:
// this only covers the hop to the update's own loop.
constexpr std::chrono::milliseconds kIdentifyTimeout(3000);
}  // namespace

HeldLine::HeldLine(std::string port, serial::BackendFactory makeBackend,
                   std::span<const std::uint8_t> image, std::function<double()> now,
                   std::function<void()> reported)
    : port_(std::move(port)),
      makeBackend_(std::move(makeBackend)),
      image_(image),
      now_(std::move(now)),
      reported_(std::move(reported)) {
  thread_ = std::thread([this] { run(); });
}

HeldLine::~HeldLine() {
  stop();
}

std::vector<HeldLine::Report> HeldLine::stop() {
  if (!thread_.joinable()) return take();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // A write to a line that stopped taking bytes gives up now rather than in a second.
    if (abortTransfers_) abortTransfers_();
    if (post_) post_(interruptUpdate_ ? interruptUpdate_ : [] {});
  }
  thread_.join();
  return take();
}

void HeldLine::ask() {
  std::lock_guard lock(mutex_);
  askDue_ = true;
  if (post_) post_([] {});
}

void HeldLine::update(std::string identification) {
  std::lock_guard lock(mutex_);
  updateDue_ = std::move(identification);
  if (post_) post_([] {});
}

void HeldLine::interrupt() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  if (abortTransfers_) abortTransfers_();
  if (post_) post_(interruptUpdate_ ? interruptUpdate_ : [] {});
}

std::vector<HeldLine::Report> HeldLine::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(reports_, {});
}

run::Progress HeldLine::progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

void HeldLine::report(Report r) {
  {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(r));
  }
  // Told once the lock is let go: the station wakes to take the report at once.
  if (reported_) reported_();
}

run::Outcome HeldLine::runUpdate(serial::ChainLoop& loop, LineLender& lender,
                                 const std::string& identification) {
  run::PortRun* current = nullptr;
  serial::LoopTickSource ticks(loop.poster(), [&current] {
    if (current) current->tick();
  });
  run::PortRun run({port_, false},
                   std::make_unique<LentBackend>(lender, loop.poster(), identification), ticks,
                   image_, loop.poster(), now_);
  const auto publish = [this, &run] {
    std::lock_guard lock(mutex_);
    run::followRun(progress_, run.identified(), run.blocksAcknowledged(), run.finished(), true,
                   now_());
  };
  {
    std::lock_guard lock(mutex_);
    progress_ = {};
  }
  run.changed = publish;
  current = &run;
  std::function<void()> systemAbort;
  {
    std::lock_guard lock(mutex_);
    interruptUpdate_ = [&run] { run.interrupt(); };
    systemAbort = std::exchange(abortTransfers_, [&run] { run.abortTransfers(); });
    if (stopping_) loop.post(interruptUpdate_);
  }
  run::driveRun(loop, run, ticks, kIdentifyTimeout);
  {
    std::lock_guard lock(mutex_);
    interruptUpdate_ = nullptr;
    abortTransfers_ = std::move(systemAbort);
  }
  run.changed = nullptr;
  publish();
  current = nullptr;
  return run.outcome();
}

void HeldLine::run() {
  serial::ChainLoop loop;
  std::unique_ptr<serial::SerialBackend> system = makeBackend_(loop.poster());
  LineLender lender(*system);
  if (!system->open(port_, [&lender] { lender.notify(); })) {
    run::Outcome where;
    where.node = system->deviceNode();
    where.refusal = system->lastOpenError();
    report({Report::Kind::NotOpened, {}, false, false, where});
    return;
  }
  report({Report::Kind::Opened, system->deviceNode(), false, false, {}});

  // The watch's own questions go through a port element of their own over the held line.
  serial::SerialPort watch(std::make_unique<LentBackend>(lender, loop.poster()));
  watch.PortName.link([this] { return Value::string(port_); });
  std::optional<std::int32_t> sent;
  bool asked = false;
  bool over = false;
  watch.onSent.link([&sent](const Value& v) { sent = v.toInteger(); });
  watch.onBytesWaiting.link([&watch](const Value& v) { watch.doRead(v); });
  watch.onRead.link([&](const Value& v) {
    if (v.text().empty()) return;
    report({Report::Kind::Reply, v.text(), watch.replyCut(), std::exchange(asked, false), {}});
  });
  watch.onLineGone.link([&](const Value&) { over = true; });
  watch.doOpenPort(Value());
  {
    std::lock_guard lock(mutex_);
    post_ = loop.poster();
    abortTransfers_ = [&system] { system->abortTransfers(); };
  }

  const auto somethingToDo = [this, &over] {
    std::lock_guard lock(mutex_);
    return stopping_ || over || askDue_ || updateDue_.has_value();
  };
  while (!over) {
    loop.runUntil(somethingToDo, std::chrono::hours(1));
    bool ask = false;
    std::optional<std::string> identification;
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || over) break;
      ask = std::exchange(askDue_, false);
      identification = std::exchange(updateDue_, std::nullopt);
    }
    if (identification) {
      watch.doClosePort(Value());
      run::Outcome o = runUpdate(loop, lender, *identification);
      // A write that stopped, or a hang-up seen by the update, ends the held line too.
      if (lender.goneSeen() || o.reason == run::Outcome::Reason::WriteFailed ||
          o.kind == run::Outcome::Kind::LineGone) {
        over = true;
      }
      report({Report::Kind::UpdateEnded, {}, false, false, std::move(o)});
      if (!over) watch.doOpenPort(Value());
      continue;
    }
    if (!ask) continue;
    sent.reset();
    watch.doSend(Value::string(std::string(probe::kQuery)));
    if (sent != static_cast<std::int32_t>(probe::kQuery.size())) {
      // A line that no longer takes bytes (an adapter pulled out where the system does not
      // say so at once) is as good as gone: the port table says whether it is still there.
      over = true;
      break;
    }
    asked = true;
    // The question's patience counts from here: it may have waited behind the line's work.
    report({Report::Kind::Asked, {}, false, false, {}, now_()});
  }
  {
    std::lock_guard lock(mutex_);
    post_ = nullptr;
    abortTransfers_ = nullptr;
  }
  bool stopping = false;
  {
    std::lock_guard lock(mutex_);
    stopping = stopping_;
  }
  watch.doClosePort(Value());
  // The line closes here, before the loop goes: no receive thread outlives what it feeds.
  system->close();
  if (over && !stopping) report({Report::Kind::Gone, {}, false, false, {}});
}

}  // namespace line
