#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace linedays {

// What one simulated line day did to its boards and its records. A day is drawn whole from its
// seed: the fixture (an adapter that stays plugged, or native USB boards whose port comes and
// goes with them), the operator, the boards with their latencies, firmware, faults and noise,
// another program holding the port, Ctrl+C. The real port machine runs it on virtual time; the
// world plays its shell and every device, and judges the promises at the devices and in the
// records.
struct DayReport {
  std::uint64_t seed = 0;
  int boards = 0;
  int needingImage = 0;  // boards of ours that named an old version
  int updated = 0;       // ...that got the image whole, then "PUSK"
  int failedOnRecord = 0;
  int haltedOnScreen = 0;  // boards the port stopped for and said why
  int writes = 0;
  int rewrites = 0;  // writes beyond a board's first

  // Broken promises; a good day has none.
  int harmed = 0;           // boards that got a byte they must never get
  int missedInSilence = 0;  // boards that needed the image, got none, and nothing said why
  int writtenOverAndOver = 0;
  int falseRecords = 0;
  int missingRecords = 0;
  int haltsWithoutCause = 0;  // a port halted where the world knows nothing that stood in the way
  int unendedStops = 0;       // Ctrl+C, and the line went on holding its port
  int slowFinds = 0;  // a quick board on a line that declared its patience truly, found late
  // Why the port halted, as the world knows it, and what the operator had to do.
  std::map<std::string, int> haltCauses;
  int operatorActions = 0;
  // Boards on a line that declared them faster than they are, which took questions as image
  // data and whose failure said so.
  int tookQuestionsAsImage = 0;  // go on, or a board put back after a halt
  // Restarts recorded as confirmed from a board that only looked like the updated one (the
  // next board, already at the edition's version, put on within the boot wait): what was
  // known was true, the board was another.
  int lookAlikeConfirmations = 0;

  // From a board of ours, answering within 50 ms, put on a plugged adapter, to its first block.
  std::vector<double> connectToFirstBlock;
  std::vector<std::string> violations;  // each broken promise in words
  std::string trace;                    // what happened, when asked for

  bool good() const { return violations.empty(); }
};

struct DayOptions {
  bool trace = false;
  double answerWithin = 4.0;  // the port machine's patience for one question
  double slowest = 3.5;       // the longest a board of the line takes to answer
  // The chance that a day's line declares its boards faster than they are: a patience drawn
  // between 0.3 and 1 s while its boards still answer within `slowest`.
  double fastLineChance = 0.1;
  // One kind of line instead of a drawn one, for the operator's burden by kind; empty: drawn.
  std::string firmware;      // what new firmware names after its restart: new, old, nothing
  std::string operatorKind;  // fast (swaps at "PUSK"), patient (after the verdict), leaver
  std::string fixture;       // adapter (stays plugged), native-usb
  // Through the station, with a simulated held line and log (a log that stops taking writes
  // then joins the day), rather than the port machine alone.
  bool station = false;
};

DayReport runDay(std::uint64_t seed, const DayOptions& options = {});

// The command that replays a day with its trace.
std::string replayCommand(std::uint64_t seed, const DayOptions& options = {});

}  // namespace linedays
