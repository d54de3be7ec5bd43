#include "line_day.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <utility>

#include "board.h"
#include "line/port_line.h"
#include "line/port_machine.h"
#include "line/station.h"

namespace linedays {

namespace {

using line::PortMachine;
using run::Outcome;
using Stage = PortMachine::Stage;
using line::LineReport;

constexpr char kEdition[] = "8.5";
constexpr double kStep = 0.05;
constexpr double kQuiet = 0.03;      // an answer's last byte, then the link's quiet gap
constexpr double kBlockTime = 0.07;  // one block and its answer
constexpr int kBlocks = 508;
constexpr double kGiveUpAfter = 60;  // an operator who sees nothing happen takes the board off
const std::string kNoise = std::string("\x00\xFF\x7F\x80\xFE.\r\n", 8);

struct Reply {
  double at;
  std::string bytes;
};

enum class Fixture { Adapter, NativeUsb };
enum class Operator { Fast, Patient, Leaver };

const char* stageName(Stage s) {
  switch (s) {
    case Stage::WaitingForPort:
      return "waiting-for-port";
    case Stage::PortUnusable:
      return "unusable";
    case Stage::WaitingForDevice:
      return "waiting";
    case Stage::Updating:
      return "updating";
    case Stage::AwaitingBoot:
      return "awaiting-boot";
    case Stage::DeviceDone:
      return "done";
    case Stage::DeviceFailed:
      return "failed";
    case Stage::DeviceNotOurs:
      return "not-ours";
    case Stage::Halted:
      return "halted";
  }
  return "?";
}

class Day {
 public:
  Day(std::uint64_t seed, const DayOptions& options)
      : rng_(seed), options_(options), machine_("COM7", kEdition, timing(options)) {
    report_.seed = seed;
    fixture_ = chance(0.3) ? Fixture::NativeUsb : Fixture::Adapter;
    const double o = uniform(0, 1);
    operator_ = o < 0.4 ? Operator::Fast : o < 0.85 ? Operator::Patient : Operator::Leaver;
    boardsLeft_ = 4 + static_cast<int>(uniform(0, 9));
    if (chance(0.2)) idleNoiseEvery_ = uniform(3, 60);
    if (chance(0.1)) claimedUntil_ = uniform(2, 10);
    if (chance(0.05)) ctrlCAt_ = uniform(5, 600);
    placeAt_ = uniform(0, 3);
    machine_.onEvent = [this](PortMachine::Event e) { told(e); };
    if (options.station) {
      if (chance(0.1)) logFailsAt_ = uniform(30, 900);
      line::StationSettings settings;
      settings.ports = {"COM7"};
      settings.now = [this] { return t_; };
      settings.answerWithin = options.answerWithin;
      settings.platform = platform();
      station_ = std::make_unique<line::Station>(std::move(settings));
      station_->onEvent = [this](const line::Station::Port&, PortMachine::Event e) { told(e); };
    }
    note("day: " + std::string(fixture_ == Fixture::Adapter ? "adapter" : "native-usb") +
         ", operator " +
         (operator_ == Operator::Fast      ? "fast"
          : operator_ == Operator::Patient ? "patient"
                                           : "leaver") +
         ", " + std::to_string(boardsLeft_) + " boards");
  }

  DayReport run() {
    const double limit = 3600;
    while (t_ < limit && !over_) {
      step();
      if (updateEndsAt_) {
        // Ctrl+C in the middle of a transfer: the next step interrupts it.
        if (station_ && ctrlCAt_ && *ctrlCAt_ < *updateEndsAt_) {
          t_ = std::max(t_ + kStep, *ctrlCAt_);
          continue;
        }
        t_ = *updateEndsAt_;
        endUpdate();
      } else {
        t_ += kStep;
      }
    }
    if (board_) takeOff("the day ended", true);
    return report_;
  }

 private:
  static PortMachine::Timing timing(const DayOptions& o) {
    return PortMachine::Timing::withPatience(o.answerWithin);
  }

  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
  bool chance(double p) { return uniform(0, 1) < p; }
  char noiseByte() { return kNoise[static_cast<std::size_t>(uniform(0, 8)) % 8]; }

  void note(const std::string& what) {
    if (!options_.trace) return;
    char at[32];
    std::snprintf(at, sizeof at, "%9.3f ", t_);
    report_.trace += at + what + "\n";
  }

  void violation(const std::string& what) {
    char at[32];
    std::snprintf(at, sizeof at, "at %.3f s: ", t_);
    report_.violations.push_back(at + what);
    note("VIOLATION " + what);
  }

  bool portThere() const {
    if (t_ < adapterAwayUntil_) return false;
    if (fixture_ == Fixture::Adapter) return true;
    // A native USB board is its own port: there while it is on the fixture, away while it
    // re-enumerates after "PUSK".
    return board_ && !(board_->pusk && t_ < puskAt_ + board_->reenumerateFor);
  }
  bool claimed() const { return t_ < claimedUntil_; }

  // Why the port cannot be had, as the link says it: another program holds it, or it is gone.
  static serial::PortRefusal heldByOther() {
    serial::PortRefusal r;
    r.cause = serial::PortRefusal::Cause::HeldBy;
    r.node = "/dev/ttyUSB0";
    r.holders = {{4121, "picocom /dev/ttyUSB0"}};
    return r;
  }
  static serial::PortRefusal portGone() {
    serial::PortRefusal r;
    r.cause = serial::PortRefusal::Cause::NoDevice;
    r.node = "/dev/ttyUSB0";
    return r;
  }

  // ---- the line and the far end ----

  void schedule(double at, std::string bytes) {
    // Bytes closer than the link's quiet gap are one reply.
    for (Reply& r : replies_) {
      if (std::abs(r.at - at) < kQuiet) {
        if (at < r.at) {
          r.bytes = bytes + r.bytes;
        } else {
          r.bytes += bytes;
          r.at = at;
        }
        return;
      }
    }
    replies_.push_back({at, std::move(bytes)});
  }

  void boardHearsVers() {
    if (!board_ || !portThere()) return;
    Board& b = *board_;
    if (afterTheStop()) violation("a board put on after the line stopped got a question");
    switch (b.mode) {
      case Board::Mode::Bootloader:
        b.mode = Board::Mode::Answering;
        b.answerAt = t_ + b.latency;
        b.bytesAfterAnswer = 0;
        return;
      case Board::Mode::Answering:
        if (b.strict) b.bytesAfterAnswer += 4;
        return;
      case Board::Mode::Answered:
        if (b.strict && b.ours) {
          b.bytesAfterAnswer += 4;
          if (b.version != kEdition) {
            harm(b, "a \"VERS\" after its answer named an old version: image data to it");
          }
          return;
        }
        // A lenient bootloader, or a foreign board, answers again.
        b.mode = Board::Mode::Answering;
        b.answerAt = t_ + b.latency;
        return;
      case Board::Mode::MidImage:
        b.bytesAfterAnswer += 4;
        // A block's worth of questions makes a bootloader answer with a CRC.
        if (b.bytesAfterAnswer % 256 == 0) schedule(t_ + kQuiet, "\x12\x34");
        return;
      case Board::Mode::Booting:
        return;
      case Board::Mode::Running:
        ++b.versAfterPusk;
        if (b.firmware != Board::Firmware::Silent) {
          schedule(t_ + 0.02 + kQuiet, withStray(b, b.firmwareAnswer()));
          lastAnswerFrom_ = b.id;
        }
        return;
    }
  }

  std::string withStray(const Board& b, std::string answer) {
    if (b.strayAfterAnswers && chance(0.5)) answer += noiseByte();
    return answer;
  }

  void harm(Board& b, const std::string& what) {
    b.harms.push_back(what);
    violation("board " + std::to_string(b.id) + ": " + what);
  }

  void farEnd() {
    if (!board_) return;
    Board& b = *board_;
    if (b.mode == Board::Mode::Answering && t_ >= b.answerAt) {
      b.mode = Board::Mode::Answered;
      if (portThere() && lineOpen_) {
        schedule(b.answerAt + kQuiet, withStray(b, b.bootloaderAnswer()));
        lastAnswerFrom_ = b.id;
      }
    }
    if (b.mode == Board::Mode::Booting && t_ >= b.runningFrom) b.mode = Board::Mode::Running;
    if (restartAt_ && t_ >= *restartAt_) {
      restartAt_.reset();
      b.mode = Board::Mode::Bootloader;
      b.bytesAfterAnswer = 0;
      note("board " + std::to_string(b.id) + " restarts into its bootloader");
    }
    if (b.noiseEvery > 0 && b.mode == Board::Mode::Running && chance(kStep / b.noiseEvery)) {
      schedule(t_, std::string(1, noiseByte()));
    }
  }

  void lineEvents() {
    if (goneAt_ && t_ >= *goneAt_) {
      goneAt_.reset();
      if (line_ != nullptr) line_->reports.push_back({LineReport::Kind::Gone, {}});
    }
    if (lineOpen_ && !portThere()) {
      lineOpen_ = false;
      replies_.clear();
      note("line gone");
      if (station_) {
        if (line_ != nullptr) line_->reports.push_back({LineReport::Kind::Gone, {}});
      } else {
        machine_.lineGone(t_);
      }
    }
    if (idleNoiseEvery_ > 0 && chance(kStep / idleNoiseEvery_)) {
      schedule(t_, std::string(1, noiseByte()));
    }
    std::sort(replies_.begin(), replies_.end(),
              [](const Reply& a, const Reply& b) { return a.at < b.at; });
    while (!replies_.empty() && replies_.front().at <= t_) {
      const Reply r = replies_.front();
      replies_.erase(replies_.begin());
      if (!lineOpen_) continue;
      note("heard " + std::to_string(r.bytes.size()) + " bytes" + (asked_ ? " (asked)" : ""));
      if (station_) {
        if (line_ != nullptr) {
          line_->reports.push_back(
              {LineReport::Kind::Reply, r.bytes, false, std::exchange(asked_, false)});
        }
      } else {
        machine_.heard(r.bytes, false, std::exchange(asked_, false), t_);
      }
    }
  }

  void act(PortMachine::Action a) {
    switch (a) {
      case PortMachine::Action::None:
        return;
      case PortMachine::Action::LookAtPort:
        machine_.looked(!portThere() ? PortMachine::Presence::Absent
                        : claimed()  ? PortMachine::Presence::Unusable
                                     : PortMachine::Presence::Free,
                        claimed() ? heldByOther() : serial::PortRefusal{}, t_);
        return;
      case PortMachine::Action::OpenLine:
        if (!portThere() || claimed()) {
          machine_.lineNotOpened(claimed() ? std::optional(heldByOther()) : std::nullopt, t_);
          return;
        }
        lineOpen_ = true;
        asked_ = false;
        note("line opened");
        machine_.lineOpened("/dev/ttyUSB0", t_);
        return;
      case PortMachine::Action::Ask:
        asked_ = true;
        if (board_) askedSincePlaced_ = true;
        note("VERS");
        boardHearsVers();
        return;
      case PortMachine::Action::CloseLine:
        lineOpen_ = false;
        replies_.clear();
        return;
      case PortMachine::Action::Update:
        startUpdate(machine_.updateFrom());
        return;
    }
  }

  // ---- the update, played at the device ----

  void startUpdate(const std::string& identification) {
    replies_.clear();
    updateFrom_ = identification;
    // An answer still on its way when its board was taken off is written into nothing: the
    // record is that board's.
    written_ = board_ ? board_->id : lastAnswerFrom_;
    note("update from \"" + updateFrom_ + "\"");
    Outcome o;
    o.port = "COM7";
    if (!board_ || !portThere()) {
      o.kind = Outcome::Kind::TransferFailed;
      o.reason = Outcome::Reason::Silence;
      finishUpdateIn(3, o);
      return;
    }
    Board& b = *board_;
    if (afterTheStop()) violation("a board put on after the line stopped was written");
    ++b.writes;
    ++report_.writes;
    if (b.writes > 1) ++report_.rewrites;
    if (b.writes == 1 && fastCandidate_ && placedAt_) {
      report_.connectToFirstBlock.push_back(t_ - *placedAt_);
    }
    // The operator who put a halted board back asked for more: the bound is per stay.
    if (++writesThisStay_ > PortMachine::kMaxWritesInARow) {
      ++report_.writtenOverAndOver;
      violation("board " + std::to_string(b.id) + " written " + std::to_string(b.writes) +
                " times");
    }
    // Whom the image may go into: a board of ours that has just named an old version and has
    // taken nothing since.
    std::string wrong;
    if (!b.ours) {
      wrong = "image into a board that is not ours";
    } else if (b.mode == Board::Mode::Running) {
      if (b.firmware != Board::Firmware::NamesOld) wrong = "image into running firmware";
    } else if (b.mode != Board::Mode::Answered) {
      wrong = "image into a board that had not just named itself";
    } else if (b.version == kEdition) {
      wrong = "image into a board that named the edition's version";
    } else if (b.bytesAfterAnswer > 0) {
      wrong = "image after a second \"VERS\"";
    }
    if (!wrong.empty()) {
      harm(b, wrong);
      b.mode = Board::Mode::MidImage;
      o.kind = Outcome::Kind::TransferFailed;
      o.reason = Outcome::Reason::WrongReply;
      finishUpdateIn(kBlockTime, o);
      return;
    }
    if (b.mode == Board::Mode::Running) {
      // Firmware that names the old version does not speak the bootloader's protocol: the
      // first block goes unanswered.
      o.kind = Outcome::Kind::TransferFailed;
      o.reason = Outcome::Reason::Silence;
      finishUpdateIn(3, o);
      return;
    }
    if (b.fault != Board::Fault::None && b.writes <= b.faultyWrites) {
      const double until = b.faultAtBlock * kBlockTime;
      b.mode = Board::Mode::MidImage;
      o.block = b.faultAtBlock;
      o.blocksAcknowledged = b.faultAtBlock;
      switch (b.fault) {
        case Board::Fault::WrongCrc:
          o.kind = Outcome::Kind::TransferFailed;
          o.reason = Outcome::Reason::WrongReply;
          finishUpdateIn(until, o);
          return;
        case Board::Fault::Silence:
          o.kind = Outcome::Kind::TransferFailed;
          o.reason = Outcome::Reason::Silence;
          finishUpdateIn(until + 3, o);
          return;
        case Board::Fault::LineGone:
          o.kind = Outcome::Kind::LineGone;
          o.reason = Outcome::Reason::LineGone;
          adapterAwayUntil_ = t_ + until + uniform(1, 5);
          finishUpdateIn(until, o);
          return;
        case Board::Fault::RestartsIntoBootloader:
          o.kind = Outcome::Kind::TransferFailed;
          o.reason = Outcome::Reason::Silence;
          restartAt_ = t_ + until + uniform(2, 8);
          finishUpdateIn(until + 3, o);
          return;
        case Board::Fault::None:
          break;
      }
    }
    b.mode = Board::Mode::Booting;
    b.flashed = true;
    b.pusk = true;
    o.kind = Outcome::Kind::Updated;
    o.blocksAcknowledged = kBlocks;
    finishUpdateIn(kBlocks * kBlockTime, o);
    puskAt_ = *updateEndsAt_;
    b.runningFrom = puskAt_ + b.bootTime;
    if (fixture_ == Fixture::NativeUsb) {
      b.reenumerateFor = uniform(0.2, 15);
      b.runningFrom = std::max(b.runningFrom, puskAt_ + b.reenumerateFor);
    }
  }

  void finishUpdateIn(double seconds, const Outcome& o) {
    updateEndsAt_ = t_ + seconds;
    updateOutcome_ = o;
  }

  void endUpdate() {
    updateEndsAt_.reset();
    Outcome o = updateOutcome_;
    if (o.kind == Outcome::Kind::LineGone) lineOpen_ = false;
    note(std::string("update ended: ") + run::kindName(o.kind));
    if (!station_) {
      machine_.updateEnded(o, t_);
      return;
    }
    if (line_ == nullptr) return;
    line_->reports.push_back({LineReport::Kind::UpdateEnded, {}, false, false, o});
    // The update's line went with the device: the held line ends too, once it has closed,
    // which takes its time.
    if (o.kind == Outcome::Kind::LineGone) goneAt_ = t_ + uniform(0, 2.5);
  }

  // ---- records ----

  void told(PortMachine::Event e) {
    switch (e) {
      case PortMachine::Event::DeviceIdentified:
        note("identified");
        if (board_) responded_ = true;
        return;
      case PortMachine::Event::DeviceGone:
        note("device gone");
        goneTold_ = true;
        return;
      case PortMachine::Event::Halted:
        note("HALTED");
        if (board_) haltedFor_.insert(board_->id);
        if (board_) responded_ = true;
        return;
      case PortMachine::Event::Verdict:
        if (askedSincePlaced_ && m().lastVerdict()->kind == Outcome::Kind::NotIdentified) {
          responded_ = true;
        }
        record(*m().lastVerdict());
        return;
      default:
        return;
    }
  }

  void record(const Outcome& o) {
    note(std::string("record: ") + run::kindName(o.kind) +
         (o.boot != Outcome::Boot::NotAsked
              ? std::string(" boot ") + (run::bootName(o.boot) ? run::bootName(o.boot) : "null")
              : std::string()));
    Board* on = board_ ? &*board_ : nullptr;
    switch (o.kind) {
      case Outcome::Kind::NotIdentified:
        if (on == nullptr || on->ours) {
          ++report_.falseRecords;
          violation(std::string("a not-ours record with ") +
                    (on == nullptr ? "nothing" : "a board of ours") + " on the fixture");
        } else if (++notOursRecords_[on->id] > 1) {
          ++report_.falseRecords;
          violation("a second not-ours record for one board");
        }
        return;
      case Outcome::Kind::Updated: {
        const Board* w = writtenBoard();
        if (w == nullptr || !w->flashed) {
          ++report_.falseRecords;
          violation("an updated record for a board that does not hold the image");
          return;
        }
        if (o.boot == Outcome::Boot::Confirmed && (on == nullptr || on->id != w->id)) {
          ++report_.lookAlikeConfirmations;
        }
        // The updated board itself names the edition's version: its restart is not in doubt.
        if ((o.boot == Outcome::Boot::Unconfirmed || o.boot == Outcome::Boot::OtherVersion) &&
            on != nullptr && on->id == w->id && on->mode == Board::Mode::Running &&
            on->firmware == Board::Firmware::NamesNew) {
          ++report_.falseRecords;
          violation("a restart recorded as unconfirmed while the board names the new firmware");
        }
        return;
      }
      case Outcome::Kind::TransferFailed:
      case Outcome::Kind::LineGone:
      case Outcome::Kind::Interrupted: {
        const Board* w = writtenBoard();
        if (w == nullptr) {
          ++report_.falseRecords;
          violation("a failure record for no board");
          return;
        }
        failedFor_.insert(w->id);
        return;
      }
      default:
        return;
    }
  }

  const Board* writtenBoard() const {
    if (board_ && board_->id == written_) return &*board_;
    for (const Board& b : gone_) {
      if (b.id == written_) return &b;
    }
    return nullptr;
  }

  // ---- the operator ----

  void placeNext() {
    if (reseat_) {
      board_ = *reseat_;
      reseat_.reset();
    } else {
      if (boardsLeft_ == 0) {
        over_ = true;
        return;
      }
      --boardsLeft_;
      board_ = drawBoard(rng_, nextId_++, batch_ ? &*batch_ : nullptr, kEdition, options_.slowest);
      batch_ = *board_;
      ++report_.boards;
      if (board_->ours && board_->version != kEdition) ++report_.needingImage;
      // The port held by another program at the start: that program may update the first
      // board before the line gets to it.
      if (claimed() && board_->ours && board_->version != kEdition && chance(0.5)) {
        board_->mode = Board::Mode::Running;
        board_->firmware = Board::Firmware::NamesNew;
        board_->flashed = true;
        board_->pusk = true;
        byAnother_ = true;
        --report_.needingImage;
      }
    }
    Board& b = *board_;
    // A foreign board put on after an identical one, before the port could tell the first
    // one had gone, is the same board to anyone who only listens.
    lookAlikeForeign_ = !b.ours && previousForeign_ && !goneTold_;
    previousForeign_ = !b.ours;
    askedSincePlaced_ = false;
    writesThisStay_ = 0;
    placedAt_ = t_;
    responded_ = false;
    cueAt_.reset();
    stageAtPlacing_ = m().stage();
    fastCandidate_ = fixture_ == Fixture::Adapter && b.ours && b.version != kEdition &&
                     b.latency <= 0.05 && b.writes == 0 && !claimed() && !byAnother_ && lineOpen_ &&
                     stageAtPlacing_ != Stage::Halted;
    note("board " + std::to_string(b.id) + " on: " + (b.ours ? "ours " : "foreign ") +
         b.designation + " " + b.version + (b.strict ? " strict" : " lenient") + " latency " +
         std::to_string(b.latency) + " fault " + std::to_string(static_cast<int>(b.fault)) +
         " firmware " + std::to_string(static_cast<int>(b.firmware)) + " boot " +
         std::to_string(b.bootTime));
  }

  void takeOff(const std::string& why, bool dayOver = false) {
    Board b = *board_;
    board_.reset();
    restartAt_.reset();
    goneTold_ = false;  // from now on a departure told is this board's
    note("board " + std::to_string(b.id) + " off: " + why);
    const bool needed = b.ours && b.version != kEdition && !byAnother_;
    byAnother_ = false;
    if (b.flashed && b.writes > 0) ++report_.updated;
    // A day stopped (Ctrl+C, its end) with a board on the fixture missed nobody.
    // ...and so did a line that stopped because its log took no more writes, and said so.
    if (needed && !b.flashed && !dayOver && !logStoppedAt_) {
      if (failedFor_.count(b.id) != 0) {
        ++report_.failedOnRecord;
      } else if (haltedFor_.count(b.id) != 0) {
        ++report_.haltedOnScreen;
      } else {
        ++report_.missedInSilence;
        violation("board " + std::to_string(b.id) + " needed the image, got none, and " +
                  "nothing said why (" + why + ")");
      }
    }
    if (!b.ours && notOursRecords_[b.id] == 0 && !lookAlikeForeign_ && placedAt_ &&
        t_ - *placedAt_ >= 3 * options_.answerWithin + 2 && !haltedFor_.count(b.id) && lineOpen_) {
      ++report_.missingRecords;
      violation("a foreign board stayed " + std::to_string(t_ - *placedAt_) +
                " s and left no record");
    }
    if (!b.harms.empty()) ++report_.harmed;
    gone_.push_back(b);
    placeAt_ = t_ + uniform(0.3, 5);
  }

  // The operator reads the tile: a board is done with once the tile has shown it written (or
  // halted, or not ours), or shows it by name at the edition's version.
  bool cue(Stage s) const {
    if (!responded_) return false;
    switch (s) {
      case Stage::AwaitingBoot:
        return operator_ == Operator::Fast;
      case Stage::DeviceDone:
      case Stage::DeviceFailed:
      case Stage::DeviceNotOurs:
      case Stage::Halted:
        return true;
      default:
        return false;
    }
  }

  void operatorActs() {
    if (goOnAt_ && t_ >= *goOnAt_) {
      goOnAt_.reset();
      note("operator goes on");
      if (station_) {
        station_->goOn();
      } else {
        machine_.goOn(t_);
      }
    }
    const Stage s = m().stage();
    if (!board_) {
      // A port that says to check it is seen to before the next board goes on.
      if (s == Stage::Halted && !goOnAt_) goOnAt_ = t_ + uniform(1, 3);
      if (t_ >= placeAt_ && !goOnAt_) placeNext();
      return;
    }
    if (s == Stage::Halted) {
      haltedFor_.insert(board_->id);
      responded_ = true;
    }
    // Nobody pulls a board while its bar runs.
    if (s == Stage::Updating) {
      cueAt_.reset();
      return;
    }
    if (!responded_ && askedSincePlaced_ && s == Stage::DeviceDone && m().known() &&
        m().known()->designation == board_->designation &&
        m().known()->version == board_->version) {
      responded_ = true;
    }
    if (!cueAt_ && cue(s)) {
      cueAt_ = t_ + (operator_ == Operator::Fast      ? uniform(0.3, 5)
                     : operator_ == Operator::Patient ? uniform(0.5, 3)
                                                      : uniform(20, 60));
    }
    if (cueAt_ && t_ >= *cueAt_) {
      const bool halted = s == Stage::Halted;
      const Board b = *board_;
      takeOff(halted ? "the port said to check it" : stageName(s));
      if (halted) {
        goOnAt_ = t_ + uniform(1, 3);
        // Put back to try again (a fresh start of its bootloader), twice at most.
        if (!b.flashed && b.ours && ++reseats_[b.id] <= 2) {
          Board again = b;
          again.mode = Board::Mode::Bootloader;
          again.bytesAfterAnswer = 0;
          again.harms.clear();
          reseat_ = again;
          gone_.pop_back();
        }
      }
      return;
    }
    if (placedAt_ && t_ - *placedAt_ > kGiveUpAfter && !responded_) takeOff("the operator gave up");
  }

  void step() {
    if (ctrlCAt_ && t_ >= *ctrlCAt_) {
      note("Ctrl+C");
      ctrlCAt_.reset();
      if (!station_) {
        machine_.interrupt(t_);
        over_ = true;
        return;
      }
      station_->interrupt();
      stopAsked_ = true;
    }
    farEnd();
    lineEvents();
    if (station_) {
      station_->step();
      checkLogFailure();
      if (stopAsked_ && station_->stopped()) over_ = true;
    } else {
      for (int i = 0; i < 8; ++i) {
        const PortMachine::Action a = machine_.next(t_);
        if (a == PortMachine::Action::None) break;
        act(a);
        if (updateEndsAt_) return;
      }
    }
    if (!stopAsked_) operatorActs();
  }

  // ---- the station's shell, simulated ----

  // The held line of the simulated port: what the world hears goes into its reports.
  class SimulatedLine : public line::PortLine {
   public:
    explicit SimulatedLine(Day& day) : day_(day) {}
    ~SimulatedLine() override { day_.lineLetGo(this); }
    void ask() override { day_.act(PortMachine::Action::Ask); }
    void update(std::string identification) override { day_.startUpdate(identification); }
    void interrupt() override { day_.interruptUpdate(); }
    std::vector<LineReport> take() override { return std::exchange(reports, {}); }
    run::Progress progress() const override { return {}; }
    std::vector<LineReport> reports;

   private:
    Day& day_;
  };

  line::StationPlatform platform() {
    line::StationPlatform p;
    p.presentPortNames = [] { return std::vector<std::string>{"COM7"}; };
    p.lookAtPort = [this](const std::string&, serial::PortRefusal* why) {
      if (!portThere()) return serial::PortPresence::Absent;
      if (claimed()) {
        if (why != nullptr) *why = heldByOther();
        return serial::PortPresence::Held;
      }
      return serial::PortPresence::Free;
    };
    p.adapterBehindPort = [](const std::string&) { return serial::PortAdapter{}; };
    p.openLine = [this](const std::string&) -> std::unique_ptr<line::PortLine> {
      // The claim would meet the station's own exclusive mark, and take the port for another
      // program's.
      if (line_ != nullptr) violation("the port opened again while the station still held it");
      auto l = std::make_unique<SimulatedLine>(*this);
      if (!portThere() || claimed()) {
        run::Outcome refused;
        refused.refusal = claimed() ? heldByOther() : portGone();
        l->reports.push_back({LineReport::Kind::NotOpened, {}, false, false, refused});
      } else {
        lineOpen_ = true;
        asked_ = false;
        replies_.clear();
        note("line opened");
        l->reports.push_back({LineReport::Kind::Opened, "/dev/ttyUSB0"});
      }
      line_ = l.get();
      return l;
    };
    p.record = [this](const Outcome&, line::LogError& why) {
      if (logFailsAt_ && t_ >= *logFailsAt_) {
        why = {line::LogError::Kind::DiskFull, 28, "No space left on device",
               "No space left on device"};
        return false;
      }
      return true;
    };
    return p;
  }

  void lineLetGo(SimulatedLine* l) {
    if (line_ != l) return;
    line_ = nullptr;
    goneAt_.reset();
    lineOpen_ = false;
    replies_.clear();
    note("line let go");
  }

  void interruptUpdate() {
    if (!updateEndsAt_) return;
    if (board_ && board_->id == written_ && board_->mode == Board::Mode::Booting) {
      board_->mode = Board::Mode::MidImage;
      board_->flashed = false;
      board_->pusk = false;
    }
    updateOutcome_.kind = Outcome::Kind::Interrupted;
    updateOutcome_.reason = Outcome::Reason::Interrupted;
    updateEndsAt_ = t_;
  }

  // A log that stops taking writes stops the line: no board put on afterwards gets a byte.
  bool afterTheStop() const { return logStoppedAt_ && placedAt_ && *placedAt_ > *logStoppedAt_; }

  void checkLogFailure() {
    if (logStoppedAt_ || station_->logFailure().empty()) return;
    logStoppedAt_ = t_;
    note("the log stopped taking writes: the line stops");
    ctrlCAt_ = t_ + uniform(5, 30);  // the operator sees it and ends the day
  }

  PortMachine& m() { return station_ ? station_->ports().front()->machine : machine_; }

  std::mt19937_64 rng_;
  DayOptions options_;
  PortMachine machine_;
  std::unique_ptr<line::Station> station_;
  SimulatedLine* line_ = nullptr;
  std::optional<double> goneAt_;  // a held line that went reports so once it has closed
  std::optional<double> logFailsAt_;
  std::optional<double> logStoppedAt_;
  bool stopAsked_ = false;
  DayReport report_;
  double t_ = 0;
  bool over_ = false;

  Fixture fixture_;
  Operator operator_;
  int boardsLeft_;
  int nextId_ = 1;
  double idleNoiseEvery_ = 0;
  double claimedUntil_ = 0;
  std::optional<double> ctrlCAt_;
  double adapterAwayUntil_ = 0;

  std::optional<Board> board_;
  std::optional<Board> batch_;
  std::optional<Board> reseat_;
  std::vector<Board> gone_;
  std::map<int, int> reseats_;
  bool byAnother_ = false;
  double placeAt_ = 0;
  std::optional<double> placedAt_;
  std::optional<double> cueAt_;
  std::optional<double> goOnAt_;
  bool responded_ = false;
  Stage stageAtPlacing_ = Stage::WaitingForPort;
  bool fastCandidate_ = false;
  bool previousForeign_ = false;
  bool lookAlikeForeign_ = false;
  bool goneTold_ = false;
  bool askedSincePlaced_ = false;
  int writesThisStay_ = 0;
  std::optional<double> restartAt_;
  double puskAt_ = -1e9;

  bool lineOpen_ = false;
  bool asked_ = false;
  std::vector<Reply> replies_;
  std::optional<double> updateEndsAt_;
  Outcome updateOutcome_;
  std::string updateFrom_;
  int written_ = -1;
  int lastAnswerFrom_ = -1;
  std::set<int> failedFor_;
  std::set<int> haltedFor_;
  std::map<int, int> notOursRecords_;
};

}  // namespace

DayReport runDay(std::uint64_t seed, const DayOptions& options) {
  return Day(seed, options).run();
}

std::string replayCommand(std::uint64_t seed, const DayOptions& options) {
  std::string command = "build/bin/line_days --seed " + std::to_string(seed) + " --trace";
  if (options.station) command += " --station";
  if (options.answerWithin != DayOptions{}.answerWithin) {
    command += " --answer-within " + std::to_string(options.answerWithin);
  }
  if (options.slowest != DayOptions{}.slowest) {
    command += " --slowest " + std::to_string(options.slowest);
  }
  return command;
}

}  // namespace linedays
