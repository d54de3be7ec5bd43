#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "app/cli/outcome.h"

namespace line {

// What a device of ours says it is, as received (code page 1251).
struct Identity {
  std::string designation;
  std::string version;
  friend bool operator==(const Identity&, const Identity&) = default;
};

// One watched port of a production line, and who is on it, decided from what the device says.
//
// On a line the adapter usually stays plugged and only the device at its far end changes, so
// silence alone never makes a device new: the machine keeps the identity the device last
// named (after an update, the one it named after its restart) and compares every answer with
// it. The port is opened once and held (every open raises DTR and RTS, and many boards reset on
// that); finding a device, updating it and watching for it to go all run on that one open.
//
//   same device   it names the identity last heard on the port, or stays silent
//   new device    it names another designation or version: updated at once
//   gone          two asks in a row unanswered, or the port away longer than a loose contact
//                 (a port back sooner with the same device answering is the same device)
//   restarting    after "PUSK", for the boot wait, silence and a port that vanishes and comes
//                 back are the device restarting; the first identification of its designation
//                 confirms the firmware it now runs (another designation is another board)
//   failed        a device whose transfer failed may still sit there in the middle of an
//                 image, taking every "VERS" as image data: it is asked seldom, nothing it
//                 answers is recorded, and silence does not make it gone. Only the port going
//                 away, or a device of ours naming itself (which a bootloader in the middle of an
//                 image never does), ends it; a device with the same identity that fails again
//                 is left alone until the port has gone away
//   another's     the first device heard after another program let go of the port (a single
//                 run, a second watch) that already names this edition's version was updated by
//                 that program: it is the device on the port, not written again
//   not ours      something that answers two asks in a row without naming a device of ours
//                 (one odd answer may be noise: a break on plugging in, a boot banner) is
//                 recorded once, then only watched until it has gone
//
// Only a whole answer to the machine's own "VERS" counts; bytes that arrive unasked are counted
// and dropped. A reply cut because the device never went quiet names no device.
//
// Deterministic: the shell runs what next() asks for and reports back with the time; nothing
// here reads a clock or touches a port.
class PortMachine {
 public:
  struct Timing {
    double lookEvery = 0.5;  // a port that appears is noticed within this
    // A port that went away under a device is looked at more often while it may be a loose
    // contact, so that a short return is not missed between two looks.
    double lookEveryWhileAway = 0.1;
    double askEvery = 0.75;  // from one "VERS" to the next while a device answers
    // How long one "VERS" waits for its answer: the patience of a single run.
    double answerWithin = 3.0;
    // ...but while a device restarts: a question it gets before it is up is lost, and one it
    // gets after is answered at once, so the next goes out soon.
    double bootAnswerWithin = 1.0;
    // A failed device takes every "VERS" as image data: fewer questions feed it less.
    double failedAskEvery = 3.0;
    // A port that is back within this, with the same device answering, never went away.
    double looseContact = 2.0;
    // After "PUSK": how long the device may take to restart and name its new firmware.
    double bootWait = 10.0;
    // A port the claim refused is tried again no sooner than this.
    double reopenAfterRefusal = 1.0;
  };

  enum class Stage {
    WaitingForPort,    // not there: looked at, never opened
    PortUnusable,      // there, but not ours to open: reason() says why
    WaitingForDevice,  // the line is held; nothing of ours has answered
    Updating,          // a device named itself and is being written
    AwaitingBoot,      // "PUSK" went out; waiting for the device to name its new firmware
    DeviceDone,        // updated and confirmed (or warned): disconnect it
    DeviceFailed,      // its update failed: disconnect it
    DeviceNotOurs,     // something answered that is not ours
  };

  enum class Action {
    None,
    LookAtPort,  // call looked() with what the system shows, opening nothing
    OpenLine,    // claim the port and hold it: lineOpened() or lineNotOpened()
    Ask,         // write "VERS" on the held line
    CloseLine,   // let go of the line (it hung up or stopped taking bytes)
    Update,      // write the image on the held line, starting from updateFrom(): updateEnded()
  };

  enum class Event {
    PortAppeared,      // seen for the first time
    PortBack,          // there again after PortVanished or PortUnusable
    PortVanished,      // once, however long it stays away
    PortUnusable,      // once per reason
    DeviceIdentified,  // an update starts
    Verdict,           // lastVerdict() holds a verdict to show and record
    DeviceGone,        // the device on the port has gone; the next one is new
  };

  enum class Presence { Absent, Unusable, Free };

  PortMachine(std::string port, std::string editionVersion, Timing timing);
  PortMachine(std::string port, std::string editionVersion)
      : PortMachine(std::move(port), std::move(editionVersion), Timing{}) {}

  std::function<void(Event)> onEvent;

  // What to do now; None while a look, an open or an update is out, or until its time has
  // come. Several actions can be due at once: ask again until None.
  Action next(double now);
  // `reason`: why an Unusable port cannot be used, in the classifier's words.
  void looked(Presence presence, const std::string& reason, double now);
  void lineOpened(const std::string& node, double now);
  // The claim refused the port: `reason` in the classifier's or the system's words.
  void lineNotOpened(const std::string& reason, double now);
  // One reply on the held line, whole once the line went quiet; `cut` when the device was
  // still talking when the link stopped waiting; `asked` when a "VERS" went out since the
  // previous reply.
  void heard(const std::string& bytes, bool cut, bool asked, double now);
  // The held line hung up (the device or its adapter went away), or stopped taking bytes.
  void lineGone(double now);
  void updateEnded(const cli::Outcome& o, double now);
  // Ctrl+C: a verdict still waiting for the device's restart is given now.
  void interrupt(double now);

  const std::string& port() const { return port_; }
  Stage stage() const;
  const std::string& node() const { return node_; }
  const std::string& reason() const { return reason_; }
  bool lineOpen() const { return line_ == Line::Open; }
  // Action::Update: the reply the device named itself with.
  const std::string& updateFrom() const { return updateFrom_; }
  const std::optional<cli::Outcome>& lastVerdict() const { return lastVerdict_; }
  // The identity the device on the port named last (after an update: after its restart).
  const std::optional<Identity>& known() const { return known_; }
  // Bytes that came without being asked for, dropped.
  std::size_t unaskedBytes() const { return unasked_; }

 private:
  enum class Line { Closed, Opening, Open };
  enum class Occupant { Nobody, Booting, Ours, Failed, NotOurs };

  Action asking(double now);
  void unanswered(double now);
  void update(const Identity& id, const std::string& reply);
  void confirm(const Identity& id);
  void bootOver();
  void goAway(double now);
  void departed();
  void verdict(const cli::Outcome& o);
  // Named so that the header can be read where Qt's "emit" keyword is defined.
  void tell(Event e) {
    if (onEvent) onEvent(e);
  }

  std::string port_;
  std::string editionVersion_;
  Timing timing_;
  Line line_ = Line::Closed;
  Action out_ = Action::None;  // a look, an open or an update that has not reported yet
  bool letGo_ = false;         // the line is to be let go before anything else
  bool updateDue_ = false;
  std::string node_;
  std::string reason_;

  // The port as the system shows it.
  bool away_ = true;  // looked at until it is there and free
  bool seen_ = false;
  bool vanishedTold_ = false;
  bool unusableTold_ = false;
  bool claimRefused_ = false;  // the reason shown came from a refused claim
  bool heldByOther_ = false;   // another program held the port since the last answer
  double nextOpenAt_ = 0;
  double nextLookAt_ = 0;
  std::optional<double> awaySince_;  // when a held line was lost, for the loose contact

  // Asking.
  std::optional<double> askedAt_;  // the "VERS" now waiting for its answer
  double nextAskAt_ = 0;
  int unansweredInARow_ = 0;
  int oddAnswersInARow_ = 0;  // answers that name no device, while nobody is known
  std::size_t unasked_ = 0;

  // Who is on the port.
  Occupant occupant_ = Occupant::Nobody;
  std::optional<Identity> known_;
  Identity updating_;  // the identity the device named before the update under way
  std::string updateFrom_;
  std::optional<double> bootUntil_;
  std::optional<cli::Outcome> pending_;  // an update's verdict waiting for the restart
  int failuresInARow_ = 0;               // of the identity in known_, while the port stays
  std::optional<cli::Outcome> lastVerdict_;
};

}  // namespace line
