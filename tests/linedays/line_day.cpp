#include "line_day.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <utility>

#include "board.h"
#include "firmware/firmware_image.h"
#include "line/port_line.h"
#include "line/port_machine.h"
#include "line/station.h"
#include "run/questions_as_image.h"
#include "writer/checksum.h"

namespace linedays {

namespace {

using line::PortMachine;
using run::Outcome;
using Stage = PortMachine::Stage;
using Timing = PortMachine::Timing;
using line::LineReport;

constexpr char kEdition[] = "8.5";
constexpr double kMachineStep = 0.05;
constexpr double kStationRound = 0.1;  // the station thread's round
// The world's own bound on writes into one board during one stay on the fixture.
constexpr int kWriteBound = 3;
constexpr char kSlowerThanPatience[] = "it answers later than the line's patience";
// After Ctrl+C, every port let go and the line ended within this.
constexpr double kStopWithin = 5.0;
constexpr double kQuiet = 0.03;      // an answer's last byte, then the link's quiet gap
constexpr double kBlockTime = 0.07;  // one block and its answer
constexpr int kBlocks = 508;
constexpr double kGiveUpAfter = 60;  // an operator who sees nothing happen takes the board off
const std::string kNoise = std::string("\x00\xFF\x7F\x80\xFE.\r\n", 8);

struct Reply {
  double at;
  std::string bytes;
  int from = -1;             // the board that said it; -1: noise on the line
  bool cut = false;          // the device did not go quiet: the link cut the reply
  bool firmwareNew = false;  // its running firmware named the edition's version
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
      : rng_(seed),
        // What the world plays beyond its first draws comes from a stream of its own, so that
        // a day keeps its boards, operator and faults whatever is added.
        more_(seed * 0x9E3779B97F4A7C15ULL + 1),
        options_(options),
        patience_(std::uniform_real_distribution<double>(0, 1)(more_) < options.fastLineChance
                      ? std::uniform_real_distribution<double>(0.3, 1.0)(more_)
                      : options.answerWithin),
        step_(options.station ? kStationRound : kMachineStep),
        machine_("COM7", kEdition, PortMachine::Timing::withPatience(patience_)) {
    report_.seed = seed;
    fixture_ = chance(0.3) ? Fixture::NativeUsb : Fixture::Adapter;
    const double o = uniform(0, 1);
    operator_ = o < 0.4 ? Operator::Fast : o < 0.85 ? Operator::Patient : Operator::Leaver;
    boardsLeft_ = 4 + static_cast<int>(uniform(0, 9));
    if (chance(0.2)) idleNoiseEvery_ = uniform(3, 60);
    if (chance(0.1)) claimedUntil_ = uniform(2, 10);
    if (chance(0.05)) ctrlCAt_ = uniform(5, 600);
    placeAt_ = uniform(0, 3);
    if (options.fixture == "adapter") fixture_ = Fixture::Adapter;
    if (options.fixture == "native-usb") fixture_ = Fixture::NativeUsb;
    if (options.operatorKind == "fast") operator_ = Operator::Fast;
    if (options.operatorKind == "patient") operator_ = Operator::Patient;
    if (options.operatorKind == "leaver") operator_ = Operator::Leaver;
    slowSystem_ = options.station && more(0.3);
    ctrlCAsAnswerComes_ = more(0.02);
    askDelay_ = more(0.3) ? moreUniform(0, 0.3) : 0;
    machine_.onEvent = [this](PortMachine::Event e) { told(e); };
    if (options.station) {
      if (chance(0.1)) logFailsAt_ = uniform(30, 900);
      line::StationSettings settings;
      settings.ports = {"COM7"};
      settings.now = [this] { return t_; };
      settings.answerWithin = patience_;
      settings.platform = platform();
      station_ = std::make_unique<line::Station>(std::move(settings));
      station_->onEvent = [this](const line::Station::Port&, PortMachine::Event e) { told(e); };
    }
    note("day: " + std::string(fixture_ == Fixture::Adapter ? "adapter" : "native-usb") +
         ", operator " +
         (operator_ == Operator::Fast      ? "fast"
          : operator_ == Operator::Patient ? "patient"
                                           : "leaver") +
         ", " + std::to_string(boardsLeft_) + " boards, patience " + std::to_string(patience_) +
         (slowSystem_ ? ", slow system calls" : ""));
  }

  // The station's held line lets go of its port into the world's queues: the station goes
  // first.
  ~Day() { station_.reset(); }
  Day(const Day&) = delete;
  Day& operator=(const Day&) = delete;

  DayReport run() {
    const double limit = 3600;
    // At the day's end the board on the fixture goes once its update and restart are over.
    while (!over_ && (t_ < limit || (updateEndsAt_ && t_ < limit + 120))) {
      step();
      if (updateEndsAt_) {
        // Ctrl+C in the middle of a transfer: the next step interrupts it.
        if (station_ && ctrlCAt_ && *ctrlCAt_ < *updateEndsAt_) {
          t_ = std::max(t_ + step_, *ctrlCAt_);
          continue;
        }
        t_ = std::max(t_, *updateEndsAt_);
        endUpdate();
      } else {
        t_ += step_;
      }
    }
    if (board_) takeOff("the day ended", true);
    dayEnded_ = true;
    // The last board's restart is still awaited when the last board goes: its record comes.
    for (const double end = t_ + PortMachine::Timing{}.bootWait + 2; !stopAsked_ && t_ < end;) {
      step();
      if (updateEndsAt_) {
        t_ = std::max(t_, *updateEndsAt_);
        endUpdate();
      }
      t_ += step_;
    }
    judgeRecordsWhole();
    return report_;
  }

 private:
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
  double moreUniform(double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(more_);
  }
  bool more(double p) { return moreUniform(0, 1) < p; }
  // A system call that takes its time: a look, a claim, the log's sync.
  void systemCallTakesTime() {
    if (slowSystem_ && more(0.2)) t_ += moreUniform(0, 1.0);
  }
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

  void schedule(double at, std::string bytes, int from = -1, bool cut = false,
                bool firmwareNew = false) {
    // Bytes closer than the link's quiet gap are one reply.
    for (Reply& r : replies_) {
      if (std::abs(r.at - at) < kQuiet) {
        if (at < r.at) {
          r.bytes = bytes + r.bytes;
        } else {
          r.bytes += bytes;
          r.at = at;
        }
        if (from >= 0) r.from = from;
        r.cut = r.cut || cut;
        r.firmwareNew = r.firmwareNew || firmwareNew;
        return;
      }
    }
    replies_.push_back({at, std::move(bytes), from, cut, firmwareNew});
  }

  // The bootloader's answer as the line brings it: whole, in two pieces, or never ending.
  void scheduleBootloaderAnswer(const Board& b) {
    const std::string answer = withStray(b, b.bootloaderAnswer());
    const double at = b.answerAt + kQuiet;
    if (ctrlCAsAnswerComes_ && !ctrlCAt_ && !stopAsked_) ctrlCAt_ = at;
    if (b.neverQuiet) {
      schedule(at, answer + std::string(40, '\x55'), b.id, true);
      return;
    }
    const std::size_t lastSpace = answer.rfind(' ');
    if (b.splitPause > 0 && b.ours && lastSpace != std::string::npos) {
      schedule(at, answer.substr(0, lastSpace + 1), b.id);
      schedule(at + b.splitPause, answer.substr(lastSpace + 1), b.id);
      return;
    }
    schedule(at, answer, b.id);
  }

  void boardHearsVers() {
    if (!board_ || !portThere()) return;
    Board& b = *board_;
    if (afterTheStop()) violation("a board put on after the line stopped got a question");
    switch (b.mode) {
      case Board::Mode::Bootloader:
        b.mode = Board::Mode::Answering;
        b.answerHeardAt = 1e9;
        b.askedAfterAnswerHeard = false;
        b.answerAt = t_ + b.latency;
        b.bytesAfterAnswer = 0;
        return;
      case Board::Mode::Answering:
        if (b.strict) b.bytesAfterAnswer += 4;
        return;
      case Board::Mode::Answered:
        if (b.strict && b.ours) {
          b.bytesAfterAnswer += 4;
          if (b.answerHeardAt <= t_) b.askedAfterAnswerHeard = true;
          if (b.version != kEdition) {
            harm(b, "a \"VERS\" after its answer named an old version: image data to it");
          }
          return;
        }
        // A lenient bootloader, or a foreign board, answers again.
        b.mode = Board::Mode::Answering;
        b.answerHeardAt = 1e9;
        b.askedAfterAnswerHeard = false;
        b.answerAt = t_ + b.latency;
        return;
      case Board::Mode::MidImage:
        if (b.failedTellingWhy) {
          harm(b, "a question after its failure said it took questions as image data");
        }
        b.bytesAfterAnswer += 4;
        // A block's worth of questions makes a bootloader answer with a CRC.
        if (b.bytesAfterAnswer % 256 == 0) schedule(t_ + kQuiet, "\x12\x34");
        return;
      case Board::Mode::Booting:
        return;
      case Board::Mode::Running:
        ++b.versAfterPusk;
        if (b.firmware != Board::Firmware::Silent) {
          schedule(t_ + 0.02 + kQuiet, withStray(b, b.firmwareAnswer()), b.id, false,
                   b.firmware == Board::Firmware::NamesNew);
          lastAnswerFrom_ = b.id;
        }
        return;
    }
  }

  std::string withStray(const Board& b, std::string answer) {
    if (b.strayAfterAnswers && chance(0.5)) answer += noiseByte();
    return answer;
  }

  void harm(Board& b, const std::string& what, bool declarationsDoing = true) {
    // A line that declares its boards faster than they are feeds them questions as image data;
    // what is judged there is that the failure says so and nothing more goes in.
    if (declarationsDoing && b.hasCause(kSlowerThanPatience) && !b.failedTellingWhy) {
      note("board " + std::to_string(b.id) + ", slower than the line's patience: " + what);
      return;
    }
    b.harms.push_back(what);
    violation("board " + std::to_string(b.id) + ": " + what);
  }

  void farEnd() {
    if (!board_) return;
    Board& b = *board_;
    if (b.mode == Board::Mode::Answering && t_ >= b.answerAt) {
      b.mode = Board::Mode::Answered;
      if (portThere() && lineOpen_) {
        scheduleBootloaderAnswer(b);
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
    if (b.noiseEvery > 0 && b.mode == Board::Mode::Running && chance(step_ / b.noiseEvery)) {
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
      versAt_.reset();
      note("line gone");
      if (station_) {
        if (line_ != nullptr) line_->reports.push_back({LineReport::Kind::Gone, {}});
      } else {
        machine_.lineGone(t_);
      }
    }
    if (versAt_ && t_ >= *versAt_) questionLeaves();
    if (idleNoiseEvery_ > 0 && chance(step_ / idleNoiseEvery_)) {
      schedule(t_, std::string(1, noiseByte()));
    }
    std::sort(replies_.begin(), replies_.end(),
              [](const Reply& a, const Reply& b) { return a.at < b.at; });
    while (!replies_.empty() && replies_.front().at <= t_) {
      const Reply r = replies_.front();
      replies_.erase(replies_.begin());
      if (!lineOpen_) continue;
      note("heard " + std::to_string(r.bytes.size()) + " bytes" + (asked_ ? " (asked)" : "") +
           (r.cut ? " (cut)" : "") + (r.from >= 0 ? " from board " + std::to_string(r.from) : ""));
      // What a board said last (the station may take it together with noise that followed).
      if (r.from >= 0) {
        Board* from = boardById(r.from);
        if (from != nullptr && from->mode == Board::Mode::Answered && !r.firmwareNew) {
          from->answerHeardAt = std::min(from->answerHeardAt, t_);
        }
        heardLast_ = r;
        heardLast_.at = t_;
      }
      if (r.firmwareNew && r.from >= 0) heardNewFrom_.insert(r.from);
      if (station_) {
        if (line_ != nullptr) {
          line_->reports.push_back(
              {LineReport::Kind::Reply, r.bytes, r.cut, std::exchange(asked_, false)});
        }
      } else {
        machine_.heard(r.bytes, r.cut, std::exchange(asked_, false), t_);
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
        note("VERS asked");
        // The question may wait behind the line's work before it leaves.
        versAt_ = t_ + askDelay_;
        if (askDelay_ == 0) questionLeaves();
        return;
      case PortMachine::Action::CloseLine:
        lineOpen_ = false;
        replies_.clear();
        versAt_.reset();
        return;
      case PortMachine::Action::Update:
        startUpdate(machine_.updateFrom());
        return;
    }
  }

  void questionLeaves() {
    const double at = *versAt_;
    versAt_.reset();
    if (!lineOpen_) return;
    asked_ = true;
    if (board_) askedSincePlaced_ = true;
    note("VERS left");
    boardHearsVers();
    if (station_) {
      if (line_ != nullptr)
        line_->reports.push_back({LineReport::Kind::Asked, {}, false, false, {}, at});
    } else {
      machine_.askLeft(at);
    }
  }

  // ---- the update, played at the device ----

  void startUpdate(const std::string& identification) {
    // A question asked before the update leaves before the image: the line keeps their order.
    if (versAt_) {
      versAt_ = t_;
      questionLeaves();
    }
    replies_.clear();
    versAt_.reset();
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
      // Fast, where the line declared its patience truly: found at the next question.
      if (patience_ >= options_.slowest && !slowSystem_ &&
          t_ - *placedAt_ > patience_ + askDelay_ + 1.0) {
        ++report_.slowFinds;
        violation("board " + std::to_string(b.id) + " found " + std::to_string(t_ - *placedAt_) +
                  " s after it was put on");
      }
    }
    // The operator who put a halted board back asked for more: the bound is per stay.
    if (++writesThisStay_ > kWriteBound) {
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
      // A line that declared its boards faster than they are asked this one again before it
      // answered: the image after that second question is what the declaration made of it,
      // and the board's reply to block 0 says so.
      const bool declaredTooFast = b.hasCause(kSlowerThanPatience) &&
                                   b.mode == Board::Mode::Answered && b.strict &&
                                   b.version != kEdition && b.bytesAfterAnswer > 0 &&
                                   b.bytesAfterAnswer % 4 == 0 && !b.askedAfterAnswerHeard;
      o.kind = Outcome::Kind::TransferFailed;
      o.reason = Outcome::Reason::WrongReply;
      if (declaredTooFast) {
        note("board " + std::to_string(b.id) + " took " + std::to_string(b.bytesAfterAnswer / 4) +
             " questions as image data");
        ++report_.tookQuestionsAsImage;
        o.receivedHex = replyToFirstBlock(b.bytesAfterAnswer / 4);
        o.questionsAsImage = run::questionsTakenAsImage(firmware::image(), o.receivedHex);
        if (o.questionsAsImage != b.bytesAfterAnswer / 4) {
          violation(
              "the reply to block 0 of a board that took questions as image data was not "
              "read so");
        }
        b.failedTellingWhy = true;
      } else {
        // Written after the line had heard the answer come before the question it took for
        // its own: that is the line's doing, whatever it declared.
        harm(b, wrong, !b.askedAfterAnswerHeard);
      }
      b.mode = Board::Mode::MidImage;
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

  // The running CRC a strict bootloader answers block 0 with after taking k questions as
  // image data: over the questions and the image's first 256 - 4k bytes, high byte first.
  static std::string replyToFirstBlock(int k) {
    std::uint16_t crc = writer::kCrcStart;
    for (int i = 0; i < k; ++i) {
      for (char c : std::string("VERS")) crc = writer::crc16Step(crc, static_cast<std::uint8_t>(c));
    }
    const auto image = firmware::image();
    for (std::size_t i = 0; i < 256 - 4 * static_cast<std::size_t>(k) && i < image.size(); ++i) {
      crc = writer::crc16Step(crc, image[i]);
    }
    return writer::crcToText(crc);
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
        return;
      case PortMachine::Event::Halted:
        note("HALTED");
        judgeHalt();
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

  Board* boardById(int id) {
    if (board_ && board_->id == id) return &*board_;
    for (Board& b : gone_) {
      if (b.id == id) return &b;
    }
    return nullptr;
  }

  // A halt is kept only where the world names what made the truth unknowable from the line:
  // on the board on the fixture, the one that answered last, or the one written last.
  void judgeHalt() {
    for (const int id : {board_ ? board_->id : -1, heardLast_.from, lastAnswerFrom_, written_}) {
      const Board* b = boardById(id);
      if (b != nullptr && !b->causes.empty()) {
        ++report_.haltCauses[b->causes.front()];
        note("halt caused: " + b->causes.front());
        return;
      }
    }
    ++report_.haltsWithoutCause;
    violation("the port halted (" + std::to_string(static_cast<int>(m().halt())) +
              ") where nothing the world knows stood in the way");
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
        ++updatedRecords_[w->id];
        // Confirmed: what the port heard last was the updated board's new firmware naming the
        // edition's version, or a board that says exactly that put on before it could be
        // heard (nobody listening can tell them apart).
        if (o.boot == Outcome::Boot::Confirmed &&
            !(heardLast_.from == w->id && heardLast_.firmwareNew)) {
          const Board* x = boardById(heardLast_.from);
          const bool lookAlike = x != nullptr && x->id != w->id && x->ours &&
                                 x->designation == w->designation &&
                                 (x->version == kEdition || heardLast_.firmwareNew);
          if (lookAlike) {
            ++report_.lookAlikeConfirmations;
          } else {
            ++report_.falseRecords;
            violation("a restart recorded as confirmed that the updated board never confirmed");
          }
        }
        if (o.boot == Outcome::Boot::Silent && heardNewFrom_.count(w->id) != 0) {
          ++report_.falseRecords;
          violation("a restart recorded as silent although the board named its new firmware");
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

  // Every board that got the image whole, then "PUSK", has exactly one updated record.
  void judgeRecordsWhole() {
    if (logStoppedAt_) return;
    std::vector<const Board*> all;
    for (const Board& b : gone_) all.push_back(&b);
    if (board_) all.push_back(&*board_);
    for (const Board* b : all) {
      if (!b->pusk || byAnotherIds_.count(b->id) != 0) continue;
      const int n = updatedRecords_[b->id];
      if (n == 0) {
        ++report_.missingRecords;
        violation("board " + std::to_string(b->id) + " holds the image and has no updated record");
      } else if (n > 1) {
        ++report_.falseRecords;
        violation("board " + std::to_string(b->id) + " has " + std::to_string(n) +
                  " updated records");
      }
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

  // What each board brings beyond its first draws, and what the world knows of it.
  void drawWhatTheWorldAdds(Board& b) {
    if (byAnother_) return;
    if (options_.firmware == "new") b.firmware = Board::Firmware::NamesNew;
    if (options_.firmware == "old") b.firmware = Board::Firmware::NamesOld;
    if (options_.firmware == "nothing") b.firmware = Board::Firmware::Silent;
    if (b.ours && more(0.1)) b.splitPause = moreUniform(0.04, 0.6);
    b.neverQuiet = more(0.01);
    if (b.latency + b.splitPause + kQuiet + 2 * step_ >= patience_) {
      b.cause(kSlowerThanPatience);
    }
    if (b.neverQuiet) b.cause("its answer never ends");
    if (b.fault == Board::Fault::RestartsIntoBootloader)
      b.cause("it falls back into its bootloader");
    if (b.fault != Board::Fault::None && b.faultyWrites >= kWriteBound) b.cause("it keeps failing");
    if (b.ours && b.firmware == Board::Firmware::NamesOld) {
      b.cause("its new firmware names the old version");
    }
    // Put on before the board written before it could be heard after its restart, and saying
    // exactly what that one said before its update: one board to anyone who only listens.
    if (!gone_.empty()) {
      const Board& before = gone_.back();
      if (before.pusk && heardNewFrom_.count(before.id) == 0 && before.ours && b.ours &&
          before.designation == b.designation && before.version == b.version) {
        b.cause("put on before the board written before it was heard");
      }
      // A failed bootloader says nothing when asked: nobody listening can tell that it was
      // taken off and an identical one put on.
      if (failedFor_.count(before.id) != 0 && !before.flashed && before.ours && b.ours &&
          before.designation == b.designation && before.version == b.version) {
        b.cause("put on where an identical board failed");
      }
    }
  }

  void placeNext() {
    const bool reseated = reseat_.has_value();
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
        byAnotherIds_.insert(board_->id);
        --report_.needingImage;
      }
    }
    Board& b = *board_;
    if (!reseated) drawWhatTheWorldAdds(b);
    // A foreign board put on after an identical one, before the port could have missed two
    // answers from the first, is the same board to anyone who only listens.
    const Timing timing = Timing::withPatience(patience_);
    lookAlikeForeign_ = !b.ours && previousForeign_ &&
                        t_ - lastTakenOffAt_ < 2 * (patience_ + timing.askEvery) + 1.0;
    previousForeign_ = !b.ours;
    askedSincePlaced_ = false;
    writesThisStay_ = 0;
    placedAt_ = t_;
    responded_ = false;
    cueAt_.reset();
    stageAtPlacing_ = m().stage();
    fastCandidate_ = fixture_ == Fixture::Adapter && b.ours && b.version != kEdition &&
                     b.latency <= 0.05 && b.splitPause == 0 && !b.neverQuiet && b.writes == 0 &&
                     !claimed() && !byAnother_ && lineOpen_ && stageAtPlacing_ != Stage::Halted;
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
    lastTakenOffAt_ = t_;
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
    if (!b.ours && notOursRecords_[b.id] == 0 && !lookAlikeForeign_ && placedAt_ && !dayOver &&
        !b.hasCause(kSlowerThanPatience) && t_ - *placedAt_ >= 3 * patience_ + 2 &&
        !haltedFor_.count(b.id) && lineOpen_) {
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
      ++report_.operatorActions;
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
          again.failedTellingWhy = false;
          again.answerHeardAt = 1e9;
          again.askedAfterAnswerHeard = false;
          reseat_ = again;
          ++report_.operatorActions;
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
      stopAt_ = t_;
    }
    farEnd();
    lineEvents();
    if (station_) {
      station_->step();
      checkLogFailure();
      if (stopAsked_ && station_->stopped()) {
        if (line_ != nullptr) violation("the line stopped but still holds its port");
        over_ = true;
      } else if (stopAsked_ && t_ - *stopAt_ > kStopWithin) {
        ++report_.unendedStops;
        violation("the line went on " + std::to_string(t_ - *stopAt_) +
                  " s after Ctrl+C, holding its port");
        over_ = true;
      }
    } else {
      for (int i = 0; i < 8; ++i) {
        const PortMachine::Action a = machine_.next(t_);
        if (a == PortMachine::Action::None) break;
        act(a);
        if (updateEndsAt_) return;
      }
    }
    if (!stopAsked_ && !dayEnded_) operatorActs();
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
      systemCallTakesTime();
      if (!portThere()) return serial::PortPresence::Absent;
      if (claimed()) {
        if (why != nullptr) *why = heldByOther();
        return serial::PortPresence::Held;
      }
      return serial::PortPresence::Free;
    };
    p.adapterBehindPort = [this](const std::string&) {
      systemCallTakesTime();
      return serial::PortAdapter{};
    };
    p.openLine = [this](const std::string&) -> std::unique_ptr<line::PortLine> {
      systemCallTakesTime();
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
        versAt_.reset();
        note("line opened");
        l->reports.push_back({LineReport::Kind::Opened, "/dev/ttyUSB0"});
      }
      line_ = l.get();
      return l;
    };
    p.record = [this](const Outcome&, line::LogError& why) {
      systemCallTakesTime();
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
    versAt_.reset();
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
  std::mt19937_64 more_;
  DayOptions options_;
  double patience_;  // what the line declares its boards answer within
  double step_;
  PortMachine machine_;
  bool slowSystem_ = false;
  bool ctrlCAsAnswerComes_ = false;
  double askDelay_ = 0;  // how long a question waits behind the line's work before it leaves
  std::optional<double> versAt_;
  std::optional<double> stopAt_;
  Reply heardLast_{0, {}};
  std::set<int> heardNewFrom_;  // boards whose new firmware the port heard name itself
  std::map<int, int> updatedRecords_;
  std::set<int> byAnotherIds_;
  std::unique_ptr<line::Station> station_;
  SimulatedLine* line_ = nullptr;
  std::optional<double> goneAt_;  // a held line that went reports so once it has closed
  std::optional<double> logFailsAt_;
  std::optional<double> logStoppedAt_;
  bool stopAsked_ = false;
  bool dayEnded_ = false;  // the operator has gone home: nobody puts a board on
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
  double lastTakenOffAt_ = -1e9;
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
  if (!options.firmware.empty()) command += " --firmware " + options.firmware;
  if (!options.operatorKind.empty()) command += " --operator " + options.operatorKind;
  if (!options.fixture.empty()) command += " --fixture " + options.fixture;
  if (options.fastLineChance != DayOptions{}.fastLineChance) {
    command += " --fast-lines " + std::to_string(options.fastLineChance);
  }
  if (options.slowest != DayOptions{}.slowest) {
    command += " --slowest " + std::to_string(options.slowest);
  }
  return command;
}

}  // namespace linedays
