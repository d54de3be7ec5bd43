#include "board.h"

#include <algorithm>

namespace linedays {

namespace {

double uniform(std::mt19937_64& rng, double a, double b) {
  return std::uniform_real_distribution<double>(a, b)(rng);
}

bool chance(std::mt19937_64& rng, double p) {
  return uniform(rng, 0, 1) < p;
}

// Most bootloaders answer at once; some take their time (a flash check before answering), a
// few very long.
double drawLatency(std::mt19937_64& rng) {
  const double p = uniform(rng, 0, 1);
  if (p < 0.7) return uniform(rng, 0.0, 0.05);
  if (p < 0.95) return uniform(rng, 0.05, 1.0);
  return uniform(rng, 1.0, 3.5);
}

Board freshKind(std::mt19937_64& rng, const std::string& edition) {
  Board b;
  const double kind = uniform(rng, 0, 1);
  if (kind < 0.05) {
    b.ours = false;
    b.designation = "B2";
    b.version = "1.0";
  } else if (kind < 0.10) {
    b.version = edition;  // a board already at the edition's version, put on again
  } else {
    b.version = chance(rng, 0.7) ? "8.4" : "8.3";
  }
  b.designation = b.ours ? (chance(rng, 0.7) ? "A1" : "A2") : "B2";
  b.strict = chance(rng, 0.7);
  b.latency = drawLatency(rng);
  b.crlf = chance(rng, 0.2);
  b.strayAfterAnswers = chance(rng, 0.1);
  b.noiseEvery = chance(rng, 0.1) ? uniform(rng, 2, 20) : 0;
  const double fw = uniform(rng, 0, 1);
  b.firmware = fw < 0.75   ? Board::Firmware::NamesNew
               : fw < 0.85 ? Board::Firmware::NamesOld
                           : Board::Firmware::Silent;
  b.bootTime = chance(rng, 0.7) ? uniform(rng, 0.0, 3.0) : uniform(rng, 3.0, 15.0);
  return b;
}

}  // namespace

std::string Board::bootloaderAnswer() const {
  std::string a = ours ? "QUORVANDELL " + designation + " " + version : "OTHERDEVICE B2 1.0";
  if (crlf) a += "\r\n";
  return a;
}

std::string Board::firmwareAnswer() const {
  std::string a = "QUORVANDELL " + designation + " " +
                  (firmware == Firmware::NamesOld ? version : std::string("8.5"));
  if (crlf) a += "\r\n";
  return a;
}

Board drawBoard(std::mt19937_64& rng, int id, const Board* batch, const std::string& edition,
                double slowest) {
  Board b = batch != nullptr && chance(rng, 0.8) ? *batch : freshKind(rng, edition);
  // The same kind, but a board of its own: nothing it took, its own small differences.
  Board fresh;
  fresh.id = id;
  fresh.ours = b.ours;
  fresh.designation = b.designation;
  fresh.version = b.version;
  fresh.strict = b.strict;
  fresh.latency = b.latency * uniform(rng, 0.8, 1.2);
  fresh.latency = std::min(fresh.latency, slowest);
  fresh.crlf = b.crlf;
  fresh.strayAfterAnswers = b.strayAfterAnswers;
  fresh.noiseEvery = b.noiseEvery;
  fresh.firmware = b.firmware;
  fresh.bootTime = b.bootTime * uniform(rng, 0.8, 1.2);
  // Faults belong to a board, not to its batch: a bad contact, a flaky cable.
  if (chance(rng, 0.08)) {
    const double f = uniform(rng, 0, 1);
    fresh.fault = f < 0.35   ? Board::Fault::WrongCrc
                  : f < 0.55 ? Board::Fault::Silence
                  : f < 0.75 ? Board::Fault::LineGone
                             : Board::Fault::RestartsIntoBootloader;
    fresh.faultAtBlock = static_cast<int>(uniform(rng, 0, 508));
    fresh.faultyWrites = chance(rng, 0.7) ? 1 : 5;
  }
  return fresh;
}

}  // namespace linedays
