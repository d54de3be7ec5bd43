#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/cli/outcome.h"
#include "link/port_presence.h"

namespace cli {

// One watched port on a production line, as a machine of its own: wait for the port, ask
// "VERS" at a modest pace until a device names itself, update it, record the verdict, then
// ask until the device has gone before anything on the port counts as new. One update per
// connection: a device whose new firmware still answers is not updated twice, and a failed
// one is not retried until it has been taken away.
//
// Opening a serial port raises DTR and RTS and many boards reset on that, so the asking goes
// over one presence line per waiting phase: opened once, kept open while "VERS" goes out at
// the pace, let go only to hand the port to the update (which opens it once, as any update
// does) or when the line hangs up. Deterministic: the shell runs what next() asks for and
// reports back with the time; nothing here reads a clock or touches a port.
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
    OpenLine,    // claim the port as an update does and keep it open: lineOpened() or
                 // lineNotOpened(); what arrives on it is heard(), a hang-up lineGone()
    Ask,         // write "VERS" on the open line; no report of its own
    CloseLine,   // let go of the line (to hand the port over, or after a hang-up)
    Update,      // with the line let go: the whole update as --port runs it; updateEnded()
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

  // What to do now; None while a look, an open or an update is out, or until its time has
  // come. Several actions can be due at once: ask again until None.
  Action next(double now);
  void looked(serial::PortPresence presence, double now);
  void lineOpened(const std::string& node, double now);
  void lineNotOpened(double now);
  // One reply on the open line, whole once the line went quiet; `cut` when the device was
  // still talking when the link stopped waiting for quiet.
  void heard(const std::string& bytes, bool cut, double now);
  // The line hung up (the device or its adapter went away), or stopped taking bytes.
  void lineGone(double now);
  void updateEnded(const Outcome& o, double now);

  const std::string& port() const { return port_; }
  Phase phase() const { return phase_; }
  bool lineOpen() const { return line_ == Line::Open; }
  const std::optional<Outcome>& lastVerdict() const { return lastVerdict_; }

 private:
  enum class Line { Closed, Opening, Open };
  Action asking(double now);
  void waitForPort(double now, Phase then);
  void seenGoneIfSilent(double now);
  void verdict(const Outcome& o);
  void emit(Event e) {
    if (onEvent) onEvent(e);
  }

  std::string port_;
  Timing timing_;
  Phase phase_ = Phase::WaitingForPort;
  // Where a port that is there again goes on: whether a device was on it when it went away
  // is only settled once it is seen gone.
  Phase afterPort_ = Phase::WaitingForDevice;
  Line line_ = Line::Closed;
  Action out_ = Action::None;  // a look, an open or an update that has not reported yet
  bool letGo_ = false;         // the line is to be let go before anything else
  bool handOver_ = false;      // a device named itself: the update takes the port
  std::string node_;
  double nextLookAt_ = 0;
  double nextAskAt_ = 0;
  double updateAt_ = 0;
  // The start of the last "VERS" or open: a port that is listed but cannot be opened is not
  // tried faster than the pace either.
  std::optional<double> lastAskAt_;
  bool vanishedTold_ = false;
  // Waiting for departure: the first "VERS" since the last byte heard.
  std::optional<double> silentSince_;
  std::optional<Outcome> lastVerdict_;
};

}  // namespace cli
