#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "link/chain_handover.h"
#include "link/posix/unique_fd.h"

namespace serial {

// A notification is taken once the line has been quiet this long after bytes arrived: about
// three character times at 38462 bit/s (a character takes 260 us). A real line brings a
// reply byte by byte, and the probe and the writer judge each chunk on its own, so a
// notification at the first byte would cut a good reply into pieces.
inline constexpr std::chrono::microseconds kQuietGap{800};
// While waiting for quiet, the count of waiting bytes is looked at this often; a notification
// comes between kQuietGap and kQuietGap + kQuietCheck after the last byte was seen.
inline constexpr std::chrono::microseconds kQuietCheck{50};

// The receive thread of one open port. It waits for bytes without polling in a loop, waits
// for the line to go quiet, then runs the notification on the thread that runs every chain
// through the hand-over and waits for that chain to return before it waits again, so chunks
// stay as the line delivered them and no byte is left without a notification. Reading is
// the chain's business; this thread only polls and counts. After a hang-up it stops looking
// at the port and only waits to be stopped.
class ReceiveThread {
 public:
  // Starts the thread. Throws std::system_error when it cannot.
  ReceiveThread(int portFd, ChainHandover& handover, std::function<void()> notification);
  // Stops and joins. Cancel the hand-over first when a notification may be in flight.
  ~ReceiveThread();
  ReceiveThread(const ReceiveThread&) = delete;
  ReceiveThread& operator=(const ReceiveThread&) = delete;

 private:
  enum class Wake { Stop, Bytes, LineGone };
  void run();
  Wake waitForBytes();
  Wake waitForQuiet();
  // Waits on the stop signal alone, at most `timeout`; true when stopping.
  bool stopSignalled(std::chrono::nanoseconds timeout);

  int portFd_;
  ChainHandover& handover_;
  std::function<void()> notification_;
  UniqueFd stop_;
  std::thread thread_;
};

}  // namespace serial
