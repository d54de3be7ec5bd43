#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "link/chain_handover.h"
#include "link/held_input.h"
#include "link/posix/unique_fd.h"
#include "link/reception.h"

namespace serial {

// The receive thread of one open port. It waits for bytes without polling in a loop; in
// WholeReply reception it then waits for the line to go quiet (the shared QuietGap rule), in
// AtOnce it does not. It runs the notification on the thread that runs every chain through
// the hand-over. It waits for the line while that chain runs, but looks at the port and hands
// over again only once the chain has returned, so chunks stay as the line delivered them and
// no byte is left without a notification. Reading is the chain's business, except while it
// waits for quiet:
// then it takes the bytes into `held` as they come (see HeldInput), up to kReplyLimitBytes,
// and sets `replyCut` when the reply reached a limit instead of quiet. On a hang-up it sets
// `lineGone`, runs one last notification so that the chain learns of it, then stops looking at the
// port and only waits to be stopped.
class ReceiveThread {
 public:
  // Starts the thread. Throws std::system_error when it cannot. `reception` is read each
  // time bytes arrive; both it and `lineGone` must outlive the thread.
  ReceiveThread(int portFd, ChainHandover& handover, std::function<void()> notification,
                const std::atomic<Reception>& reception, std::atomic<bool>& lineGone,
                HeldInput& held, std::atomic<bool>& replyCut);
  // Stops and joins. Cancel the hand-over first when a notification may be in flight.
  ~ReceiveThread();
  ReceiveThread(const ReceiveThread&) = delete;
  ReceiveThread& operator=(const ReceiveThread&) = delete;

 private:
  enum class Wake { Stop, Bytes, LineGone };
  void run();
  // Waits until bytes came or the line hung up since the last look, or until stopped.
  Wake waitForLine();
  Wake waitForQuiet();
  // Moves what the driver holds into held_, up to the reply limit.
  void holdWaiting(long queued);
  // Waits on the stop signal alone, at most `timeout`; true when stopping.
  bool stopSignalled(std::chrono::nanoseconds timeout);

  int portFd_;
  ChainHandover& handover_;
  const std::atomic<Reception>& reception_;
  std::atomic<bool>& lineGone_;
  HeldInput& held_;
  std::atomic<bool>& replyCut_;
  std::function<void()> notification_;
  UniqueFd stop_;
  UniqueFd lineWatch_;
  std::thread thread_;
};

}  // namespace serial
