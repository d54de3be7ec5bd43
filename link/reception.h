#pragma once

#include <chrono>

namespace serial {

// How a receive thread turns arriving bytes into notifications. Both links follow it.
enum class Reception {
  // While the probe waits for the identification, which has no length of its own: one
  // notification once the line has been quiet for kReplyQuietGap. A USB adapter hands over
  // what it holds on its own timer (1 ms in low-latency mode, 16 ms by default), so a reply
  // can come in pieces a few milliseconds apart; the gap keeps such a reply whole.
  WholeReply,
  // During the transfer: a notification as soon as bytes are there. The writer knows how
  // long each reply is and gathers it across chunks, so waiting for quiet would only cost
  // time on every block.
  AtOnce,
};

// Pauses of up to 20 ms inside a reply (an adapter's 16 ms timer and a late wake-up) must
// not cut it; the 10 ms beyond that are room for scheduling delays on a busy machine. It is
// paid once per identification, never per block.
inline constexpr std::chrono::milliseconds kReplyQuietGap{30};

// The quiet-gap rule itself, free of any waiting: a receive thread reports what it sees and
// is told how long to wait before it looks again. A change counts from the look that saw it,
// never earlier, so a look that comes late cannot shorten the gap.
class QuietGap {
 public:
  using Clock = std::chrono::steady_clock;
  // Looks come at most this far apart while the line is quiet; a notification therefore
  // comes between gap and gap + kLookEvery after the last byte was seen.
  static constexpr std::chrono::microseconds kLookEvery{1000};

  explicit QuietGap(Clock::duration gap = kReplyQuietGap) : gap_(gap) {}

  // Bytes were first seen: `waiting` of them at `now`.
  void begin(long waiting, Clock::time_point now) {
    seen_ = waiting;
    lastChange_ = now;
  }

  // A later look. Zero when the line has been quiet long enough to notify; otherwise how long
  // to wait before the next look (never negative).
  Clock::duration look(long waiting, Clock::time_point now) {
    if (waiting != seen_) {
      seen_ = waiting;
      lastChange_ = now;
    }
    const Clock::duration quietFor = now - lastChange_;
    if (quietFor >= gap_) return Clock::duration::zero();
    const Clock::duration left = gap_ - quietFor;
    return left < kLookEvery ? left : Clock::duration(kLookEvery);
  }

 private:
  Clock::duration gap_;
  long seen_ = 0;
  Clock::time_point lastChange_{};
};

}  // namespace serial
