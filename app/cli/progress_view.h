#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "run/progress.h"

namespace cli {

// Progress of every port, formatted once here: on a terminal one redrawn bar per port
// (blocks, and once the rate is steady bytes per second and time left); elsewhere a plain
// line per port at every tenth. Above them, once per port, what a slow adapter latency timer
// costs (see latencyNote). Progress is a courtesy: once a write to it fails (its reader
// went away, the disk is full) the view falls silent and the update goes on.
class ProgressView {
 public:
  ProgressView(std::FILE* out, bool terminal, std::vector<std::string> ports);
  void show(const std::vector<run::Progress>& progress, double now);
  bool silenced() const { return silenced_; }

 private:
  std::string bar(const std::string& port, const run::Progress& p, double now) const;

  std::FILE* out_;
  bool terminal_;
  std::vector<std::string> ports_;
  std::vector<int> lastTenth_;
  std::vector<bool> latencyNoted_;
  bool drawn_ = false;
  bool silenced_ = false;
};

}  // namespace cli
