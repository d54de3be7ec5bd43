/*
 * Builds the warning about a slow adapter timer, or an empty string when none is due.
 */
#include "app/cli/latency_note.h"

#include <cstdio>

namespace cli {

std::string latencyNote(const std::string& port, std::optional<int> ms, int replies,
                        const std::string& advice) {
  if (!ms || *ms <= kLatencyWorthNoting) return {};
  char cost[32];
  // Multiplied as double, so the product cannot overflow an int: 500 replies at 16 ms give 8.0.
  std::snprintf(cost, sizeof cost, "%.1f", static_cast<double>(replies) * *ms / 1000.0);
  return port + ": the USB adapter's latency timer is " + std::to_string(*ms) +
         " ms: it holds each of the device's " + std::to_string(replies) + " replies up to " +
         std::to_string(*ms) + " ms, up to " + cost + " s more for this update; " + advice;
}

}  // namespace cli
