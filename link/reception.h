#pragma once

#include <chrono>
#include <cstddef>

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

// A device that keeps talking (a long banner, a stream with no pause) is not waited for
// beyond these: what came by then is judged, and the link says that the line never went
// quiet. No identification is anywhere near as long.
inline constexpr std::size_t kReplyLimitBytes = 64 * 1024;
inline constexpr std::chrono::milliseconds kReplyLimitTime{1000};

// The quiet-gap rule itself, free of any waiting: a receive thread reports what it sees and
// is told how long to wait before it looks again. A change counts from the look that saw it,
// never earlier, so a look that comes late cannot shorten the gap.
class QuietGap {
 public:
  using Clock = std::chrono::steady_clock;
  // Looks come at most this far apart while the line is quiet; a notification therefore
  // comes between gap and gap + kLookEvery after the last byte was seen.
  static constexpr std::chrono::microseconds kLookEvery{1000};

  // `limitBytes`: as many bytes as the receiver can hold while it waits; once they are there
  // nothing more can change, so the reply is taken as it stands.
  explicit QuietGap(Clock::duration gap = kReplyQuietGap, long limitBytes = kReplyLimitBytes,
                    Clock::duration limitTime = kReplyLimitTime)
      : gap_(gap), limitBytes_(limitBytes), limitTime_(limitTime) {}

  // Bytes were first seen: `waiting` of them at `now`.
  void begin(long waiting, Clock::time_point now) {
    seen_ = waiting;
    lastChange_ = now;
    firstSeen_ = now;
    cut_ = false;
  }

  // A later look. Zero when the line has been quiet long enough to notify, or when the reply
  // reached a limit (see cut()); otherwise how long to wait before the next look (never
  // negative).
  Clock::duration look(long waiting, Clock::time_point now) {
    if (waiting != seen_) {
      seen_ = waiting;
      lastChange_ = now;
    }
    const Clock::duration quietFor = now - lastChange_;
    if (quietFor >= gap_) return Clock::duration::zero();
    if (waiting >= limitBytes_ || now - firstSeen_ >= limitTime_) {
      cut_ = true;
      return Clock::duration::zero();
    }
    const Clock::duration left = gap_ - quietFor;
    return left < kLookEvery ? left : Clock::duration(kLookEvery);
  }

  // The last zero from look() came from a limit: the device was still talking.
  bool cut() const { return cut_; }

 private:
  Clock::duration gap_;
  long limitBytes_;
  Clock::duration limitTime_;
  long seen_ = 0;
  Clock::time_point lastChange_{};
  Clock::time_point firstSeen_{};
  bool cut_ = false;
};

}  // namespace serial
