#include "app/cli/port_inventory.h"

#include "app/cli/terminal_text.h"
#include "run/outcome.h"

namespace cli {

std::string describe(const InventoryEntry& p) {
  // Node names and holders' command lines are other people's text.
  std::string line = p.port + "  " + terminalText(p.device) + "  " + serial::portStateWord(p.state);
  if (!p.detail.empty()) line += ": " + terminalText(p.detail);
  if (p.adapterLatencyMs)
    line += "  (adapter latency timer " + std::to_string(*p.adapterLatencyMs) + " ms)";
  return line;
}

std::string toJson(const InventoryEntry& p) {
  return "{\"port\":" + run::jsonString(p.port) + ",\"device\":" + run::jsonString(p.device) +
         ",\"state\":" + run::jsonString(serial::portStateWord(p.state)) +
         ",\"detail\":" + (p.detail.empty() ? std::string("null") : run::jsonString(p.detail)) +
         ",\"adapter_latency_ms\":" +
         (p.adapterLatencyMs ? std::to_string(*p.adapterLatencyMs) : std::string("null")) + "}";
}

}  // namespace cli
