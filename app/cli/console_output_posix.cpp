/*
 * Passes the bytes to the stream unchanged; a short count is failure.
 */
#include "app/cli/console_output.h"

namespace cli {

bool writeText(std::FILE* stream, const char* text, std::size_t length) {
  return std::fwrite(text, 1, length, stream) == length;
}

}  // namespace cli
