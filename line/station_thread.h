#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "line/port_machine.h"
#include "line/station.h"
#include "line/station_snapshot.h"

namespace line {

// The station and its held lines on a thread of their own, so that closing a held line (the
// system may take seconds), looking up a port's adapter and syncing the log never hold up a
// window or the terminal's view. The thread runs the station's rounds on its own clock and
// applies the front end's commands; after each round it publishes a snapshot of what the
// views show. Front ends read snapshots and send commands, from any thread; the station
// itself stays single-threaded and deterministic (tests drive it directly).
//
// A line of eight transfers spends most of its time with every port updating, when no
// machine asks for anything until its line reports: the thread then sleeps until a line
// reports, a command comes, or the readers' progress is due, instead of waking on the clock.
class StationThread {
 public:
  static constexpr std::chrono::milliseconds kRoundPeriod{100};

  // What the thread's readers want of it.
  struct Readers {
    // Keep what the machines told for takeNews() (only a reader that takes it should ask, or
    // it piles up).
    bool keepNews = false;
    // How often the transfers' progress is brought into a snapshot while the ports are
    // updating and nothing else is due; zero: a reader that shows no progress.
    std::chrono::milliseconds progressEvery = kRoundPeriod;
    // Called on the station's thread after each snapshot is published; `told`: its round
    // told something (news, a port added) or found the station stopped. It should only wake
    // a reader: the rounds wait for it.
    std::function<void(bool told)> published;
  };

  explicit StationThread(StationSettings settings, bool keepNews = false);
  StationThread(StationSettings settings, Readers readers);
  // Ends the rounds and lets go of every port on the thread before it ends (a transfer
  // under way ends as interrupted, unrecorded); waits for that.
  ~StationThread();
  StationThread(const StationThread&) = delete;
  StationThread& operator=(const StationThread&) = delete;

  // The station as its last round left it; the first one is there before any round.
  std::shared_ptr<const StationSnapshot> snapshot() const;
  // What the machines told since the last call, in order, and the snapshot of the round that
  // told the last of it (with keepNews).
  struct News {
    std::vector<StationNews> told;
    std::shared_ptr<const StationSnapshot> snapshot;
  };
  News takeNews();

  // The operator has seen to the halted ports, or to the one at `port` (a snapshot's index).
  void goOn();
  void goOn(std::size_t port);
  // Ctrl+C or the window closed: a transfer under way ends as interrupted, a device awaiting
  // its restart is recorded without it, every port is let go (see Station::interrupt).
  void interrupt();
  // Blocks until a snapshot says stopped, or until the time is up; true when it did. For a
  // program whose system will not wait (the session ending), never for a window's ordinary
  // close.
  bool waitUntilStopped(std::chrono::milliseconds within);

 private:
  struct Commands {
    bool goOnAll = false;
    std::vector<std::size_t> goOnPorts;
    bool interrupt = false;
    bool any() const { return goOnAll || !goOnPorts.empty() || interrupt; }
  };

  void run();
  void apply(const Commands& c);
  void lineReported();
  // No round can find anything to do before a held line reports or a command comes.
  bool onlyLinesDue() const;
  void told(const Station::Port& p, PortMachine::Event e);
  void added(const Station::Port& p);
  std::size_t indexOf(const Station::Port& p) const;
  std::shared_ptr<const StationSnapshot> take() const;

  // The thread's own; touched by others only before the thread starts.
  std::unique_ptr<Station> station_;
  std::vector<int> verdicts_;           // per port
  std::vector<StationNews> roundNews_;  // told during the round under way
  std::uint64_t rounds_ = 0;
  bool roundTold_ = false;  // the round under way told something
  Readers readers_;
  // The station opens the system's held lines, which say when they have a report; a line of
  // another platform (a test's script) is looked at on the clock.
  bool linesTell_ = false;

  mutable std::mutex mutex_;
  std::condition_variable wake_;     // commands came, or the end
  std::condition_variable stopped_;  // a snapshot that says stopped was published
  Commands commands_;
  bool reported_ = false;  // a held line has a report to take
  bool ending_ = false;
  std::shared_ptr<const StationSnapshot> snapshot_;
  std::vector<StationNews> news_;
  std::thread thread_;
};

}  // namespace line
