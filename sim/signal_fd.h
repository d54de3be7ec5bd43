#pragma once

#include <initializer_list>

#include "unique_fd.h"

namespace devsim {

// Blocks the given signals for the process and returns a signalfd that reports them, so that
// stopping is just another event in the poll loop. Throws std::system_error.
UniqueFd OpenSignalFd(std::initializer_list<int> signals);

// Reads one pending signal; returns 0 if none was pending.
int ReadSignal(int signal_fd);

}  // namespace devsim
