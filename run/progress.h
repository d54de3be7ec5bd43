#pragma once

#include <optional>

namespace run {

// What the progress view may read of a run while it goes on.
struct Progress {
  bool identified = false;
  bool writing = false;
  bool finished = false;
  int blocks = 0;
  // Where the rate is measured from: the first look after the transfer settled (see
  // kRateFromBlock), on the worker's clock.
  bool rateOrigin = false;
  int rateFromBlocks = 0;
  double rateFromAt = 0;
  // When the block count last moved, on the same clock.
  double lastBlockAt = 0;
  // The adapter's latency timer, once the port is open and it was read.
  std::optional<int> adapterLatencyMs;
};

// Moves the progress on with what a run shows at `now`: whether its device named itself,
// how many blocks it confirmed, whether it ended. `writes`: the run goes on to write the image
// once identified.
void followRun(Progress& p, bool identified, int blocks, bool finished, bool writes, double now);

// The first blocks carry the start of the transfer (the click, the first replies) and give a
// rate far off the real one: the rate is measured from this block on...
inline constexpr int kRateFromBlock = 4;
// ...and shown once this many more blocks give it (about a second at the line rate).
inline constexpr int kRateSteadyAfter = 16;

// A block takes about 70 ms at the line rate: a second without one is a line that stalled,
// and a time left computed from the old rate would be a promise nobody can keep.
inline constexpr double kStalledAfterSeconds = 1.0;

// What a transfer's figures say at `now`, for each front end to word its own way: how long no
// block has moved (once that is a stall), the rate and the time left (once kRateSteadyAfter
// blocks have been measured, while blocks move, and while blocks are left).
struct ProgressFigures {
  std::optional<double> stalledSeconds;
  std::optional<double> bytesPerSecond;
  std::optional<double> secondsLeft;
};
ProgressFigures progressFigures(const Progress& p, double now);

}  // namespace run
