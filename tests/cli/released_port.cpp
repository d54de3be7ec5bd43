/*
 * Asks checkPort first, then opens the node itself to test the exclusive mark and the lock
 * separately.
 */
#include "released_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "link/posix/port_status.h"
#include "run/refusal_words.h"

namespace cli_tests {

void expectReleased(const std::string& node) {
  EXPECT_EQ(serial::checkPort(node).state, serial::PortState::Free)
      << run::refusalText(serial::checkPort(node).refusal);
  // Without O_NONBLOCK the open could wait for carrier.
  const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int exclusive = -1;
  // A privileged open succeeds despite TIOCEXCL, so the mark is read explicitly.
  ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0) << node << " is still marked for exclusive use";
  // A lock held through another open conflicts even within one process; LOCK_NB fails instead of
  // waiting.
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << node << " is still locked";
  ::close(fd);
}

}  // namespace cli_tests
