#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace linedays {

// One board a line meets, as the fixture sees it: its bootloader, the firmware it restarts
// into after "PUSK", and the faults it brings. What it took is kept, so that a day can be
// judged at the devices.
struct Board {
  // What it is.
  int id = 0;
  bool ours = true;  // false: a foreign board that answers in words of its own
  std::string designation = "A1";
  std::string version = "8.4";     // what its bootloader names
  bool strict = true;              // every byte after the "VERS" it answers is image data
  double latency = 0.02;           // from a "VERS" to its answer
  bool crlf = false;               // its answers end in CR LF
  bool strayAfterAnswers = false;  // a stray byte glued to its answers now and then
  double noiseEvery = 0;           // mean seconds between stray bytes it sends (0: none)
  // Its bootloader's answer comes in two pieces, the version this long after the rest (a busy
  // bootloader, an adapter's timer); 0: in one piece.
  double splitPause = 0;
  // Its bootloader does not go quiet after its answer: the link cuts the reply.
  bool neverQuiet = false;
  enum class Firmware { NamesNew, NamesOld, Silent } firmware = Firmware::NamesNew;
  double bootTime = 1.0;      // after "PUSK", before the firmware answers
  double reenumerateFor = 0;  // a native USB device's port is away this long after "PUSK"
  // A fault on its first `faultyWrites` writes.
  enum class Fault {
    None,
    WrongCrc,
    Silence,
    LineGone,
    RestartsIntoBootloader
  } fault = Fault::None;
  int faultAtBlock = 0;
  int faultyWrites = 0;

  // What happens to it.
  enum class Mode {
    Bootloader,  // waiting for "VERS"
    Answering,   // took a "VERS"; its answer is on the way
    Answered,    // answered; waiting for the image
    MidImage,    // a transfer stopped in the middle (or bytes it took as image)
    Booting,     // after "PUSK"
    Running,     // its firmware runs
  };
  Mode mode = Mode::Bootloader;
  double answerAt = 0;
  int bytesAfterAnswer = 0;  // taken as image data after the "VERS" it answers
  int writes = 0;
  bool flashed = false;  // holds the image, whole and right
  bool pusk = false;     // got "PUSK" after a whole image
  int versAfterPusk = 0;
  double runningFrom = 0;
  std::vector<std::string> harms;  // what it got that it should never have got
  // What the world knows makes the truth about this board unknowable from the line (its new
  // firmware names the old version, it answers later than the line's patience, ...): the
  // only reasons a port may halt for it.
  std::vector<std::string> causes;
  void cause(const std::string& why) {
    if (std::find(causes.begin(), causes.end(), why) == causes.end()) causes.push_back(why);
  }

  // The answer its bootloader gives, in its own words.
  std::string bootloaderAnswer() const;
  std::string firmwareAnswer() const;
  bool namesEdition(const std::string& edition) const { return ours && version == edition; }
  bool hasCause(const std::string& why) const {
    return std::find(causes.begin(), causes.end(), why) != causes.end();
  }
  // Its first block failed because it took questions as image data, and the line was told so:
  // nothing more may go into it.
  bool failedTellingWhy = false;
  // When the line heard its bootloader's answer, and whether a question left after that: then
  // the line knew the answer came before that question, and writing it is no longer the
  // declaration's doing.
  double answerHeardAt = 1e9;
  bool askedAfterAnswerHeard = false;
};

// Draws a board from the envelope a line meets. `batch`: the board before it, whose kind the
// next one shares unless the batch changes.
// `slowest`: the longest a board of this line takes to answer.
Board drawBoard(std::mt19937_64& rng, int id, const Board* batch, const std::string& edition,
                double slowest = 3.5);

}  // namespace linedays
