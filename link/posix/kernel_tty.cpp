#include "link/posix/kernel_tty.h"

#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

namespace serial {

bool isEmptyUartSlot(const std::string& ttyFolder) {
  // Only serial drivers have the attribute; for anything else this says nothing.
  std::ifstream in(ttyFolder + "/type");
  int type = -1;
  return static_cast<bool>(in >> type) && type == 0;
}

std::vector<dev_t> activeConsoles(const std::string& procConsoles) {
  std::vector<dev_t> out;
  std::ifstream in(procConsoles);
  std::string line;
  while (std::getline(in, line)) {
    // The device number is the line's last word; the flags before it hold blanks.
    const auto end = line.find_last_not_of(" \t");
    if (end == std::string::npos) continue;
    const auto start = line.find_last_of(" \t", end);
    std::istringstream word(line.substr(start == std::string::npos ? 0 : start + 1));
    unsigned majorNumber = 0, minorNumber = 0;
    char colon = 0;
    if (word >> majorNumber >> colon >> minorNumber && colon == ':') {
      out.push_back(makedev(majorNumber, minorNumber));
    }
  }
  return out;
}

}  // namespace serial
