/*
 * Finds ports whose verdict count differs from the one kept under their index; a port new to the
 * list starts at 0, so its earlier verdicts count as new.
 */
#include "app/line_window/new_verdicts.h"

namespace app::line_window {

std::vector<run::Outcome> NewVerdicts::in(const line::StationSnapshot& snapshot) {
  std::vector<run::Outcome> out;
  heard_.resize(snapshot.ports.size(), 0);
  for (std::size_t i = 0; i < snapshot.ports.size(); ++i) {
    const line::PortSnapshot& p = snapshot.ports[i];
    if (p.verdicts == heard_[i]) continue;
    heard_[i] = p.verdicts;
    if (p.machine.lastVerdict()) out.push_back(*p.machine.lastVerdict());
  }
  return out;
}

}  // namespace app::line_window
