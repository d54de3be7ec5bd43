#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/port_worker.h"

namespace cli {

// Progress of every port, formatted once here: on a terminal one redrawn bar per port
// (blocks, bytes per second, time left); elsewhere a plain line per port at every tenth.
class ProgressView {
 public:
  ProgressView(std::FILE* out, bool terminal, std::vector<std::string> ports);
  void show(const std::vector<Progress>& progress, double now);

 private:
  std::string bar(const std::string& port, const Progress& p, double now) const;

  std::FILE* out_;
  bool terminal_;
  std::vector<std::string> ports_;
  std::vector<int> lastTenth_;
  bool drawn_ = false;
};

// "[#####.....] 254/508 blocks  3.7 kB/s  17 s left" for one port.
std::string formatBar(const Progress& p, double now, int width = 30);

}  // namespace cli
