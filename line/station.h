#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "line/port_machine.h"
#include "line/run_log.h"
#include "line/run_recorder.h"
#include "link/port_presence.h"
#include "link/usb_adapter.h"
#include "run/outcome.h"
#include "run/progress.h"

namespace line {

class PortLine;

// What the station needs of the system, as values: the system's own unless a test or a
// simulated line day brings its own.
struct StationPlatform {
  std::function<std::vector<std::string>()> presentPortNames;
  // `why`: the reason when the port is held or cannot be used.
  std::function<serial::PortPresence(const std::string& port, serial::PortRefusal* why)> lookAtPort;
  std::function<serial::PortAdapter(const std::string& port)> adapterBehindPort;
  // Claims the port and holds it; it reports Opened or NotOpened first.
  std::function<std::unique_ptr<PortLine>(const std::string& port)> openLine;
  // Writes a run's record: true when it is on the disk (or needs none), false with `why`.
  // Empty: the recorder of the settings, if any.
  std::function<bool(const run::Outcome& o, LogError& why)> record;
};

struct StationSettings {
  // The ports to watch; empty: every port that appears after the start.
  std::vector<std::string> ports;
  RunRecorder* recorder = nullptr;  // null without a log
  // After "PUSK": how long the device may take to restart and name its new firmware.
  double bootWait = 10.0;
  std::function<double()> now;
  // How long one "VERS" waits for its answer before the next may go out: longer than the
  // slowest board of the line takes to answer.
  double answerWithin = 4.0;
  // Empty members are the system's.
  StationPlatform platform{};
};

// A production line's station: a machine and a held line per watched port, the log, the
// counts. Everything is called from one thread: step() every tenth of a second or so, and the
// operator's commands between steps. The front ends run it on a StationThread, off their own
// thread, and show its snapshots; a simulated line day steps it directly on its own clock.
// Making one touches nothing of the system; the first step does.
class Station {
 public:
  struct Port {
    PortMachine machine;
    std::unique_ptr<PortLine> line;  // the port held open: asking, updating, watching
    // The USB adapter behind the port, read once the line was opened: a record of a device
    // whose adapter was pulled still names it.
    serial::PortAdapter adapter;
    // ...and the one the update under way (or awaiting its restart) found its device on: a
    // port that comes back during the restart is read again, but the record is the update's.
    serial::PortAdapter updateAdapter;
    Port(const std::string& name, PortMachine::Timing timing);
    ~Port();
  };

  explicit Station(StationSettings settings);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // A port's machine told something; for a Verdict the record was written (or could not be)
  // before this is called.
  std::function<void(const Port&, PortMachine::Event)> onEvent;
  // A port that appeared was taken into the watch (only when no ports were named).
  std::function<void(const Port&)> onPortAdded;

  // One round: the port list (when no ports were named), then every port's reports and
  // actions.
  void step();
  // Ctrl+C or the window closed: a transfer under way ends as interrupted, a device awaiting
  // its restart is recorded without it, every port is released once done.
  void interrupt();
  // True once a stop was asked for and no transfer is under way any more.
  bool stopped() const;
  // The operator has seen to the halted ports (or to one): they are asked again.
  void goOn();
  void goOn(const Port& port);
  bool stopping() const { return stopping_; }
  // Ctrl+C or the window's close was applied.
  bool interrupted() const { return interrupted_; }

  const std::vector<std::unique_ptr<Port>>& ports() const { return ports_; }
  // The progress of the update under way on a port (nothing when none is).
  run::Progress progress(const Port& p) const;
  bool discovering() const { return discover_; }
  int updated() const { return updated_; }
  int failed() const { return failed_; }
  int notOurs() const { return notOurs_; }
  // Why the log could not be written: the station then touches no further device.
  const std::string& logFailure() const { return logFailure_; }
  // ...as the system said it, for a front end that says it in its own language.
  const LogError& logError() const { return logError_; }
  // The last verdict on each port that has one, in the ports' order.
  std::vector<run::Outcome> lastVerdicts() const;

 private:
  void add(const std::string& port);
  void discover();
  void serve(Port& p);
  void hear(Port& p, double now);
  void told(Port& p, PortMachine::Event e);
  void stopTouching(const std::string& why);

  StationSettings s_;
  PortMachine::Timing timing_;
  bool discover_;
  std::set<std::string> untouchable_;
  bool started_ = false;  // the ports present at the start were noted
  double nextDiscovery_ = 0;
  std::vector<std::unique_ptr<Port>> ports_;
  int updated_ = 0;
  int failed_ = 0;
  int notOurs_ = 0;
  bool stopping_ = false;
  bool interrupted_ = false;
  std::string logFailure_;
  LogError logError_;
};

}  // namespace line
