#pragma once

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace app {

// The flow takes no lock: every one of its chains must run on the one thread that runs them
// all. Checked builds (debug and the sanitizer trees) stop at the first chain that comes from
// another thread, where the fault is, instead of leaving a race to be found later.
class ChainThreadCheck {
 public:
  // The thread that calls this first is the chain thread from then on.
  void operator()() {
#if !defined(NDEBUG) || defined(UPDATER_CHECK_CHAIN_THREAD)
    const std::thread::id here = std::this_thread::get_id();
    if (owner_ == std::thread::id()) owner_ = here;
    if (owner_ != here) {
      std::fputs("main flow: a chain came from a thread other than the chain thread\n", stderr);
      std::abort();
    }
#endif
  }

 private:
#if !defined(NDEBUG) || defined(UPDATER_CHECK_CHAIN_THREAD)
  std::thread::id owner_;
#endif
};

}  // namespace app
