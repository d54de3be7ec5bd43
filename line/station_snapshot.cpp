/*
 * Collects copies of the ports' last verdicts; ports without one are skipped, so result indexes
 * can differ from port indexes.
 */
#include "line/station_snapshot.h"

namespace line {

std::vector<run::Outcome> StationSnapshot::lastVerdicts() const {
  std::vector<run::Outcome> out;
  for (const PortSnapshot& p : ports) {
    if (p.machine.lastVerdict()) out.push_back(*p.machine.lastVerdict());
  }
  return out;
}

}  // namespace line
