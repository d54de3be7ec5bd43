#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "line/heard_answer.h"
#include "link/port_refusal.h"
#include "run/outcome.h"

namespace line {

// One watched port of a production line, and who is on it, decided from what the device says.
//
// On a line the adapter usually stays plugged and only the board at its far end changes. The
// port is opened once and held (every open raises DTR and RTS, and many boards reset on that);
// finding a device, updating it and watching for it to go all run on that one open. The rules
// keep the line's promises, a higher one first: no harm, no device missed in silence, no loop,
// true records, words as the device means them, fast.
//
// - One question at a time: "VERS" goes out only when none is in flight (answered, or its
//   patience passed). A strict bootloader takes every byte after the question it answers as
//   image data, so a second question to a device still preparing its answer would end up in
//   its image.
// - Answers are read as the device means them (HeardAnswer): trailing CR, LF, NUL and stray
//   bytes around an answer change nothing. Bytes that come unasked are counted, never judged.
// - A device of ours naming the edition's version is never written, wherever it came from.
// - A device of ours naming any other version is written at once, with nothing between its
//   answer and the image. During a restart's wait that answer may come from the updated
//   device (new firmware that names the old version) or from the next board put on the
//   fixture; nobody can tell, so the updated one's restart is recorded as unconfirmed and the
//   answer is written.
// - So that nothing is written over and over, a port that has written kMaxWritesInARow times
//   with no sign that the device changed stops there: it sends nothing at all (the device
//   waits for its image) and says why, until the port goes away or the operator goes on.
// - An answer that comes after its question was given up on is never written into: if it
//   names an old version the port stops the same way.
// - A failed transfer may leave a bootloader mid-image: it is asked at the slow pace, silence
//   never makes it gone, and an answer naming an old version (the next board of the batch,
//   or the same one restarted) is written again, within the bound.
// - Something that gives two whole answers in a row that name no device of ours is recorded
//   once, and watched until it has gone.
// - Gone: outside the restart's wait, two questions in a row unanswered by a device that
//   answered, or the port away longer than a loose contact.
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
    double askEvery = 0.75;  // from an answer to the next "VERS"
    // How long one "VERS" waits for its answer before the next may go out: longer than the
    // slowest device takes to answer, or a slow strict bootloader would take the next one as
    // image data.
    double answerWithin = 4.0;
    // A failed device may take every "VERS" as image data: fewer questions feed it less.
    double failedAskEvery = 4.0;
    // A port that is back within this, with the same device answering, never went away.
    double looseContact = 2.0;
    // After "PUSK": how long the device may take to restart and name its new firmware.
    double bootWait = 10.0;
    // A port the claim refused is tried again no sooner than this.
    double reopenAfterRefusal = 1.0;

    // The pace for a line whose boards answer within `answerWithin`: a line of quick boards
    // is asked more often, a failed board no more often than its patience allows.
    static Timing withPatience(double answerWithin) {
      Timing t;
      t.answerWithin = answerWithin;
      t.askEvery = std::min(t.askEvery, std::max(0.25, answerWithin));
      t.failedAskEvery = std::max(1.0, answerWithin);
      return t;
    }
  };

  // Updates in a row with no sign that the device changed, before the port stops writing.
  static constexpr int kMaxWritesInARow = 3;

  enum class Stage {
    WaitingForPort,    // not there: looked at, never opened
    PortUnusable,      // there, but not ours to open: reason() says why
    WaitingForDevice,  // the line is held; nothing of ours has answered
    Updating,          // a device named itself and is being written
    AwaitingBoot,      // "PUSK" went out; waiting for the device to name its new firmware
    DeviceDone,        // the device runs the edition's version (or was updated): disconnect it
    DeviceFailed,      // its update failed: disconnect it
    DeviceNotOurs,     // something answered that is not ours
    Halted,            // nothing is sent until the operator goes on: halt() says why
  };

  // Why a port stopped sending.
  enum class Halt {
    None,
    // Written kMaxWritesInARow times and the port still hears an old version: new firmware
    // that names the old version, or a device that keeps failing.
    WrittenOverAndOver,
    // An old version answered after its question was given up on: a device slower than the
    // line's patience, which may have taken the next question as image data.
    LateAnswer,
    // A device of ours began an answer that never became whole: it did not end (the device
    // kept talking), or its rest did not come within the patience. A strict bootloader takes
    // a further question as image data, and the image may only follow a whole answer.
    AnswerNotWhole,
    // The board took questions as image data before its first block (its reply to that block
    // shows it): it answers slower than the line's patience, and every further question would
    // feed it more.
    SlowerThanPatience,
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
    Halted,            // the port stopped sending: halt() says why
  };

  enum class Presence { Absent, Unusable, Free };

  PortMachine(std::string port, std::string editionVersion, Timing timing);
  PortMachine(std::string port, std::string editionVersion)
      : PortMachine(std::move(port), std::move(editionVersion), Timing{}) {}

  std::function<void(Event)> onEvent;

  // What to do now; None while a look, an open or an update is out, or until its time has
  // come. Several actions can be due at once: ask again until None.
  Action next(double now);
  // `reason`: why an Unusable port cannot be used.
  void looked(Presence presence, const serial::PortRefusal& reason, double now);
  void lineOpened(const std::string& node, double now);
  // The claim refused the port for `reason`; nullopt: the line could not be opened and nobody
  // said why (the port went as it was opened).
  void lineNotOpened(const std::optional<serial::PortRefusal>& reason, double now);
  // One reply on the held line, whole once the line went quiet; `cut` when the device was
  // still talking when the link stopped waiting; `asked` when a "VERS" went out since the
  // previous reply.
  void heard(const std::string& bytes, bool cut, bool asked, double now);
  // The held line hung up (the device or its adapter went away), or stopped taking bytes.
  void lineGone(double now);
  void updateEnded(const run::Outcome& o, double now);
  // The question asked last left the port at `at` (it may have waited behind the line's
  // other work): its patience counts from then.
  void askLeft(double at);
  // Ctrl+C: a verdict still waiting for the device's restart is given now, and an update
  // asked for but not yet started is dropped (nothing was written).
  void interrupt(double now);
  // The operator has seen to a halted port (taken the device away, put the next one on):
  // it is asked again.
  void goOn(double now);

  const std::string& port() const { return port_; }
  Stage stage() const;
  Halt halt() const { return halt_; }
  const std::string& node() const { return node_; }
  // PortUnusable: why the port cannot be used.
  const serial::PortRefusal& reason() const { return reason_; }
  bool lineOpen() const { return line_ == Line::Open; }
  // Action::Update: the reply the device named itself with, from the identification word on.
  const std::string& updateFrom() const { return updateFrom_; }
  const std::optional<run::Outcome>& lastVerdict() const { return lastVerdict_; }
  // The identity the device on the port named last (after an update: after its restart), as
  // the device means it.
  const std::optional<Identity>& known() const { return known_; }
  // Bytes that came without being asked for, dropped.
  std::size_t unaskedBytes() const { return unasked_; }
  // Updates started since the last sign that the device on the port changed.
  int writesInARow() const { return writesInARow_; }

 private:
  enum class Line { Closed, Opening, Open };
  enum class Occupant { Nobody, Booting, Ours, Failed, NotOurs };

  Action asking(double now);
  void unanswered(double now);
  // Part of an answer of ours, or one the device did not end (`cut`).
  void halfAnswer(bool cut);
  void unaskedAnswer(const HeardAnswer& a, std::size_t size);
  void odd(const HeardAnswer& a, const std::string& bytes, bool cut, double now);
  void oldVersion(const HeardAnswer& a);
  void stopSending(Halt why);
  // `heard`: what named itself within the restart's wait; null when the wait ran out.
  void judgeBoot(const HeardAnswer* heard);
  // The restart's wait ends without a name anyone can trust: unconfirmed.
  void bootInDoubt();
  void goAway(double now);
  // `changedSign`: whatever comes next is surely another device (or the operator's).
  void departed(bool changedSign);
  void changed() { writesInARow_ = 0; }
  void verdict(const run::Outcome& o);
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
  serial::PortRefusal reason_;

  // The port as the system shows it.
  bool away_ = true;  // looked at until it is there and free
  bool seen_ = false;
  bool vanishedTold_ = false;
  bool unusableTold_ = false;
  bool claimRefused_ = false;  // the reason shown came from a refused claim
  double nextOpenAt_ = 0;
  double nextLookAt_ = 0;
  std::optional<double> awaySince_;  // when a held line was lost, for the loose contact
  bool awayInRestart_ = false;       // ...while the device restarted

  // Asking: at most one question in flight.
  std::optional<double> askedAt_;   // the "VERS" now waiting for its answer
  bool askWentOut_ = false;         // ...and the line has said it went out
  bool lineSaysWhenAsked_ = false;  // the line reports each question as it leaves
  std::optional<double> gaveUpAt_;  // the last question given up on
  double lastAskAt_ = -1e9;         // when the last question was asked, for a failed board's pace
  // The answer so far to the question in flight: a device of ours whose answer came in pieces
  // (an adapter's timer, a busy bootloader) is judged once it is whole.
  std::string answerSoFar_;
  double nextAskAt_ = 0;
  int unansweredInARow_ = 0;
  int oddAnswersInARow_ = 0;  // whole answers that name no device of ours
  std::size_t unasked_ = 0;

  // Who is on the port.
  Occupant occupant_ = Occupant::Nobody;
  bool answeredBefore_ = false;  // the occupant has answered a question
  // ...since the line was opened: a port back from away shows no device as done (or not ours)
  // until it answers again, for the board behind it may be another.
  bool answeredSinceOpen_ = false;
  bool recordedNotOurs_ = false;
  std::optional<Identity> known_;
  Identity updating_;  // the identity the device named before the update under way
  std::string updateFrom_;
  std::optional<double> bootUntil_;
  // The question out when the restart was judged silent.
  std::optional<double> questionAtBootEnd_;
  std::optional<run::Outcome> pending_;  // an update's verdict waiting for the restart
  int writesInARow_ = 0;
  Halt halt_ = Halt::None;
  std::optional<run::Outcome> lastVerdict_;
};

}  // namespace line
