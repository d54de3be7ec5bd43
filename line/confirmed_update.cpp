#include "line/confirmed_update.h"

#include <chrono>
#include <memory>
#include <optional>

#include "line/boot_confirmation.h"
#include "line/held_line.h"
#include "link/port_presence.h"

namespace line {

using run::Outcome;

namespace {
// How often the run serves its line; the line's own thread does the waiting.
constexpr std::chrono::milliseconds kServeEvery(20);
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

run::Progress ConfirmedUpdate::progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

Outcome ConfirmedUpdate::join() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  return outcome_;
}

namespace {

// The port opened, and went away before the device named itself: nothing was written.
Outcome goneBeforeTransfer(const std::string& port, const std::string& node) {
  Outcome o;
  o.port = port;
  o.node = node;
  o.kind = Outcome::Kind::LineGone;
  o.reason = Outcome::Reason::LineGone;
  o.block = -1;
  return o;
}

}  // namespace

void ConfirmedUpdate::run() {
  auto line = std::make_unique<HeldLine>(port_, makeBackend_, image_, now_);
  std::string node;
  std::optional<BootConfirmation> boot;
  std::optional<Outcome> verdict;
  const auto take = [&](std::vector<HeldLine::Report> reports) {
    bool lineEnded = false;
    for (HeldLine::Report& r : reports) {
      switch (r.kind) {
        case HeldLine::Report::Kind::Opened:
          node = r.bytes;
          if (boot) {
            boot->lineOpened();
          } else if (!interrupted_) {
            // The update asks the device itself, as every single run does.
            line->update({});
          }
          break;
        case HeldLine::Report::Kind::NotOpened:
          lineEnded = true;
          if (boot) {
            // The port came back but would not open (gone again, or taken): look on.
            boot->lineGone(now_());
          } else {
            Outcome o;
            o.port = port_;
            o.node = r.outcome.node;
            o.kind = Outcome::Kind::NotOpened;
            o.reason = Outcome::Reason::NotOpened;
            o.refusal = r.outcome.refusal;
            verdict = o;
          }
          break;
        case HeldLine::Report::Kind::UpdateEnded:
          if (r.outcome.kind == Outcome::Kind::Updated && !interrupted_) {
            boot.emplace(r.outcome, editionVersion_, now_(), bootWait_);
          } else if (r.outcome.kind == Outcome::Kind::NotOpened) {
            // The held line opened, but was gone before the update could borrow it.
            verdict = goneBeforeTransfer(port_, node);
          } else {
            verdict = r.outcome;
            if (r.outcome.kind == Outcome::Kind::Updated) verdict->boot = Outcome::Boot::NotAwaited;
          }
          break;
        case HeldLine::Report::Kind::Reply:
          if (boot) boot->heard(r.bytes, r.cut, r.asked, now_());
          break;
        case HeldLine::Report::Kind::Asked:
          break;
        case HeldLine::Report::Kind::Gone:
          lineEnded = true;
          if (boot) {
            // A device that re-enumerates when it restarts takes its port away: it is looked
            // for until it is back, within the boot wait.
            boot->lineGone(now_());
          } else if (!verdict) {
            // Gone before the update could begin: nothing more will come on this line.
            verdict = goneBeforeTransfer(port_, node);
          }
          break;
      }
    }
    // A line that did not open, or was let go, holds nothing; its thread has ended.
    if (lineEnded) line.reset();
  };
  while (!verdict) {
    if (line) {
      take(line->take());
      if (line && !boot) {
        // The bar follows the update; during the restart it stays where the update left it.
        std::lock_guard lock(mutex_);
        progress_ = line->progress();
        progress_.finished = false;
      }
    }
    if (verdict) break;
    if (boot) {
      const double now = now_();
      if (auto v = boot->verdict(now)) {
        verdict = v;
        break;
      }
      if (line && boot->askNow(now)) line->ask();
      // Looking is not touching: the port is opened only once it is back and free.
      if (!line && boot->lookNow(now) &&
          boot->looked(serial::lookAtPort(port_) == serial::PortPresence::Free)) {
        line = std::make_unique<HeldLine>(port_, makeBackend_, image_, now_);
      }
    }
    if (interrupted_) {
      // An update under way ends as interrupted and reports so; an update awaiting its
      // restart is given its verdict without it.
      if (line) take(line->stop());
      if (!verdict && boot) verdict = boot->interrupted();
      if (!verdict) {
        Outcome o;
        o.port = port_;
        o.node = node;
        o.kind = Outcome::Kind::Interrupted;
        o.reason = Outcome::Reason::Interrupted;
        verdict = o;
      }
      break;
    }
    std::this_thread::sleep_for(kServeEvery);
  }
  line.reset();
  std::lock_guard lock(mutex_);
  outcome_ = *verdict;
  progress_.finished = true;
}

}  // namespace line
