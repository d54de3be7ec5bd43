#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/cli/outcome.h"
#include "app/cli/port_presence.h"

namespace cli {

// One watched port on a production line, as a machine of its own: wait for the port, ask
// "VERS" at a modest pace until a device names itself, update it, record the verdict, then
// ask until the device has gone before anything on the port counts as new. One update per
// connection: a device whose new firmware still answers is not updated twice, and a failed
// one is not retried until it has been taken away. Deterministic: the shell runs what next()
// asks for and reports back with the time; nothing here reads a clock or touches a port.
class WatchPort {
 public:
  enum class Phase {
    WaitingForPort,       // not there (or held by someone else): looked at, never opened
    WaitingForDevice,     // asking "VERS"; a device that names itself is updated at once
    WaitingForDeparture,  // a verdict stands; asking "VERS" until nothing answers
  };
  enum class Action {
    None,
    LookAtPort,  // call looked() with what the system shows, opening nothing
    Update,      // run the whole update: a device that names itself is written; updateEnded()
    Ask,         // identify only; askEnded()
  };
  struct Timing {
    double lookEvery = 0.5;  // a port that appears is noticed within this
    double askEvery = 0.75;  // from the start of one "VERS" to the next
    // No byte in answer to "VERS" for this long means the device has gone.
    double goneAfterSilence = 3.0;
  };
  enum class Event {
    PortAppeared,  // once after PortVanished
    PortVanished,  // once, however long the port stays away
    Verdict,       // a run that met a device ended: lastVerdict() holds it
    DeviceGone,    // the next device on the port counts as new
  };

  explicit WatchPort(std::string port) : WatchPort(std::move(port), Timing{}) {}
  WatchPort(std::string port, Timing timing);

  std::function<void(Event)> onEvent;

  // What to do now; None while a run is out or until its time has come.
  Action next(double now);
  void looked(PortPresence presence, double now);
  void updateEnded(const Outcome& o, double now);
  void askEnded(const Outcome& o, double now);

  const std::string& port() const { return port_; }
  Phase phase() const { return phase_; }
  bool runOut() const { return out_ != Action::None; }
  const std::optional<Outcome>& lastVerdict() const { return lastVerdict_; }

 private:
  void waitForPort(double now, Phase then);
  void emit(Event e) {
    if (onEvent) onEvent(e);
  }

  std::string port_;
  Timing timing_;
  Phase phase_ = Phase::WaitingForPort;
  // Where a port that is there again goes on: whether a device was on it when it went away
  // is only settled once it is seen gone.
  Phase afterPort_ = Phase::WaitingForDevice;
  Action out_ = Action::None;
  double nextAt_ = 0;
  double askedAt_ = 0;
  // The start of the last "VERS": a port that is listed but cannot be opened is not asked
  // faster than the pace either.
  std::optional<double> lastAskAt_;
  bool vanishedTold_ = false;
  std::optional<double> silentSince_;
  std::optional<Outcome> lastVerdict_;
};

}  // namespace cli
