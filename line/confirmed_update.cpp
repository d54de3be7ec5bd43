#include "line/confirmed_update.h"

#include <chrono>
#include <optional>

#include "line/boot_confirmation.h"
#include "line/held_line.h"

namespace line {

using cli::Outcome;

namespace {
// How often the run looks at its line; the line's own thread does the waiting.
constexpr std::chrono::milliseconds kLookEvery(20);
}  // namespace

ConfirmedUpdate::ConfirmedUpdate(std::string port, std::span<const std::uint8_t> image,
                                 serial::BackendFactory makeBackend, std::function<double()> now,
                                 std::string editionVersion, double bootWait)
    : port_(std::move(port)),
      image_(image),
      makeBackend_(std::move(makeBackend)),
      now_(std::move(now)),
      editionVersion_(std::move(editionVersion)),
      bootWait_(bootWait) {
  outcome_.port = port_;
}

ConfirmedUpdate::~ConfirmedUpdate() {
  if (thread_.joinable()) {
    interrupt();
    thread_.join();
  }
}

void ConfirmedUpdate::start() {
  thread_ = std::thread([this] { run(); });
}

cli::Progress ConfirmedUpdate::progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

Outcome ConfirmedUpdate::join() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  return outcome_;
}

void ConfirmedUpdate::run() {
  HeldLine line(port_, makeBackend_, image_, now_);
  std::optional<BootConfirmation> boot;
  std::optional<Outcome> verdict;
  const auto take = [&](std::vector<HeldLine::Report> reports) {
    for (HeldLine::Report& r : reports) {
      switch (r.kind) {
        case HeldLine::Report::Kind::Opened:
          // The update asks the device itself, as every single run does.
          line.update({});
          break;
        case HeldLine::Report::Kind::NotOpened: {
          Outcome o;
          o.port = port_;
          o.node = r.outcome.node;
          o.kind = Outcome::Kind::NotOpened;
          o.reason = Outcome::Reason::NotOpened;
          o.systemReason = r.bytes;
          verdict = o;
          break;
        }
        case HeldLine::Report::Kind::UpdateEnded:
          if (r.outcome.kind == Outcome::Kind::Updated && !interrupted_) {
            boot.emplace(r.outcome, editionVersion_, now_(), bootWait_);
          } else {
            verdict = r.outcome;
            if (r.outcome.kind == Outcome::Kind::Updated) verdict->boot = Outcome::Boot::NotAwaited;
          }
          break;
        case HeldLine::Report::Kind::Reply:
          if (boot) boot->heard(r.bytes, r.cut, r.asked, now_());
          break;
        case HeldLine::Report::Kind::Gone:
          // A device that re-enumerates after "PUSK" takes its port away; without a watch
          // of the port this run only waits out the boot wait.
          break;
      }
    }
  };
  while (!verdict) {
    take(line.take());
    {
      std::lock_guard lock(mutex_);
      progress_ = line.progress();
      progress_.finished = false;
    }
    if (verdict) break;
    if (boot) {
      if (auto v = boot->verdict(now_())) {
        verdict = v;
        break;
      }
      if (boot->askNow(now_())) line.ask();
    }
    if (interrupted_) {
      // An update under way ends as interrupted and reports so; an update awaiting its
      // restart is given its verdict without it.
      take(line.stop());
      if (!verdict && boot) {
        verdict = boot->verdict(now_() + bootWait_);
        if (verdict->boot == Outcome::Boot::Silent) verdict->boot = Outcome::Boot::NotAwaited;
      }
      if (!verdict) {
        Outcome o;
        o.port = port_;
        o.kind = Outcome::Kind::Interrupted;
        o.reason = Outcome::Reason::Interrupted;
        verdict = o;
      }
      break;
    }
    std::this_thread::sleep_for(kLookEvery);
  }
  line.stop();
  std::lock_guard lock(mutex_);
  outcome_ = *verdict;
  progress_.finished = true;
}

}  // namespace line
