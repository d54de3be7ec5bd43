/*
 * Asks gethostname for the name, keeping the last byte zero so it stays terminated.
 */
#include <unistd.h>

#include "line/host_name.h"

namespace line {

std::string hostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace line
