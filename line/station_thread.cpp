#include "line/station_thread.h"

#include <algorithm>
#include <utility>

#include "firmware/firmware_image.h"
#include "line/held_line.h"
#include "link/system_backend.h"

namespace line {

namespace {

// A view's copy of a machine: it tells nobody.
PortMachine quiet(const PortMachine& m) {
  PortMachine copy = m;
  copy.onEvent = nullptr;
  return copy;
}

}  // namespace

StationThread::StationThread(StationSettings settings, bool keepNews)
    : StationThread(std::move(settings), Readers{keepNews, kRoundPeriod, nullptr}) {}

StationThread::StationThread(StationSettings settings, Readers readers)
    : readers_(std::move(readers)) {
  if (!settings.platform.openLine) {
    // The system's held line, as the station opens it by default, telling this thread when it
    // has a report.
    linesTell_ = true;
    settings.platform.openLine = [this, now = settings.now](const std::string& port) {
      return std::make_unique<HeldLine>(port, serial::systemBackend, firmware::image(), now,
                                        [this] { lineReported(); });
    };
  }
  station_ = std::make_unique<Station>(std::move(settings));
  station_->onEvent = [this](const Station::Port& p, PortMachine::Event e) { told(p, e); };
  station_->onPortAdded = [this](const Station::Port& p) { added(p); };
  verdicts_.assign(station_->ports().size(), 0);
  // Making the station touched nothing of the system: the first snapshot (the named ports,
  // each waiting for its port) is there at once.
  snapshot_ = take();
  thread_ = std::thread([this] { run(); });
}

StationThread::~StationThread() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::shared_ptr<const StationSnapshot> StationThread::snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_;
}

StationThread::News StationThread::takeNews() {
  std::lock_guard lock(mutex_);
  return {std::exchange(news_, {}), snapshot_};
}

void StationThread::goOn() {
  {
    std::lock_guard lock(mutex_);
    commands_.goOnAll = true;
  }
  wake_.notify_all();
}

void StationThread::goOn(std::size_t port) {
  {
    std::lock_guard lock(mutex_);
    commands_.goOnPorts.push_back(port);
  }
  wake_.notify_all();
}

void StationThread::interrupt() {
  {
    std::lock_guard lock(mutex_);
    commands_.interrupt = true;
  }
  wake_.notify_all();
}

void StationThread::lineReported() {
  {
    std::lock_guard lock(mutex_);
    reported_ = true;
  }
  wake_.notify_all();
}

bool StationThread::onlyLinesDue() const {
  if (!linesTell_) return false;
  // The port list is read on the clock.
  if (station_->discovering() && !station_->stopping()) return false;
  // A machine whose update is out asks for nothing until the update ends, and a held line
  // always reports its end.
  const auto& ports = station_->ports();
  return !ports.empty() && std::all_of(ports.begin(), ports.end(), [](const auto& p) {
    return p->line != nullptr && p->machine.stage() == PortMachine::Stage::Updating;
  });
}

bool StationThread::waitUntilStopped(std::chrono::milliseconds within) {
  std::unique_lock lock(mutex_);
  return stopped_.wait_for(lock, within, [this] { return snapshot_->stopped; });
}

void StationThread::apply(const Commands& c) {
  // The stop first: a go-on asked in the same breath would only start what it ends.
  if (c.interrupt) station_->interrupt();
  if (c.goOnAll) station_->goOn();
  const auto& ports = station_->ports();
  for (std::size_t i : c.goOnPorts) {
    if (i < ports.size()) station_->goOn(*ports[i]);
  }
}

void StationThread::run() {
  using Clock = std::chrono::steady_clock;
  auto nextRound = Clock::now();
  auto wakeAt = nextRound;
  for (;;) {
    Commands c;
    {
      std::unique_lock lock(mutex_);
      // A command is applied at once, with a round of its own: the operator's go-on and the
      // window's close show without waiting for the clock. So is a line's report: a device
      // that answered is heard at once, and an update's end is not left to the clock.
      const auto due = [this] { return ending_ || commands_.any() || reported_; };
      if (wakeAt == Clock::time_point::max()) {
        wake_.wait(lock, due);
      } else {
        wake_.wait_until(lock, wakeAt, due);
      }
      if (ending_) break;
      c = std::exchange(commands_, {});
      reported_ = false;
    }
    apply(c);
    station_->step();
    ++rounds_;
    // Rounds keep to their clock (a round that ran long is not made up for with a burst): the
    // machines' paces (the next question, the next look) fall due at most a period late.
    const auto now = Clock::now();
    if (now >= nextRound) {
      nextRound += kRoundPeriod;
      if (nextRound <= now) nextRound = now + kRoundPeriod;
    }
    if (!onlyLinesDue()) {
      wakeAt = nextRound;
    } else if (readers_.progressEvery.count() > 0) {
      wakeAt = now + readers_.progressEvery;
    } else {
      wakeAt = Clock::time_point::max();
    }
    std::shared_ptr<const StationSnapshot> s = take();
    const bool stopped = s->stopped;
    const bool told = std::exchange(roundTold_, false) || stopped;
    {
      std::lock_guard lock(mutex_);
      snapshot_ = std::move(s);
      if (readers_.keepNews) {
        news_.insert(news_.end(), std::make_move_iterator(roundNews_.begin()),
                     std::make_move_iterator(roundNews_.end()));
      }
    }
    roundNews_.clear();
    if (stopped) stopped_.notify_all();
    if (readers_.published) readers_.published(told);
  }
  // The held lines are let go here, where closing one may take its time.
  station_.reset();
}

std::size_t StationThread::indexOf(const Station::Port& p) const {
  const auto& ports = station_->ports();
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (ports[i].get() == &p) return i;
  }
  return ports.size();
}

void StationThread::told(const Station::Port& p, PortMachine::Event e) {
  const std::size_t i = indexOf(p);
  if (e == PortMachine::Event::Verdict && i < verdicts_.size()) ++verdicts_[i];
  roundTold_ = true;
  if (readers_.keepNews) roundNews_.push_back({StationNews::Kind::Told, i, e, quiet(p.machine)});
}

void StationThread::added(const Station::Port& p) {
  verdicts_.resize(station_->ports().size(), 0);
  roundTold_ = true;
  if (readers_.keepNews) {
    roundNews_.push_back({StationNews::Kind::PortAdded, indexOf(p),
                          PortMachine::Event::PortAppeared, quiet(p.machine)});
  }
}

std::shared_ptr<const StationSnapshot> StationThread::take() const {
  auto s = std::make_shared<StationSnapshot>();
  const Station& st = *station_;
  s->ports.reserve(st.ports().size());
  for (std::size_t i = 0; i < st.ports().size(); ++i) {
    const Station::Port& p = *st.ports()[i];
    s->ports.push_back(
        {quiet(p.machine), st.progress(p), p.adapter, i < verdicts_.size() ? verdicts_[i] : 0});
  }
  s->discovering = st.discovering();
  s->updated = st.updated();
  s->failed = st.failed();
  s->notOurs = st.notOurs();
  s->logFailure = st.logFailure();
  s->logError = st.logError();
  s->interrupted = st.interrupted();
  // A round that finds the station stopped lets go of every port before it ends.
  s->stopped = st.stopped();
  s->rounds = rounds_;
  return s;
}

}  // namespace line
