#pragma once

#include <optional>
#include <string>

namespace cli {

// An adapter that holds each reply longer than this slows an update down noticeably: the
// device answers every block and the next block waits for that answer.
inline constexpr int kLatencyWorthNoting = 2;

// The line that names a port's adapter latency timer of `ms`, what it costs an update of
// `replies` replies (each waits up to the timer: replies x ms) and, in `advice`, how to set it
// lower. Empty when there is no timer or it costs too little to mention.
std::string latencyNote(const std::string& port, std::optional<int> ms, int replies,
                        const std::string& advice);

}  // namespace cli
