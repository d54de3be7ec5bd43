/*
 * Measures the formatted text, builds it whole, then passes it to the platform's writeText() in
 * one call.
 */
#include "app/cli/console_output.h"

#include <cstdarg>
#include <string>

namespace cli {

void printText(std::FILE* stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  // The measuring pass uses up the first list, so the second needs its own.
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  if (length > 0) {
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    writeText(stream, text.data(), static_cast<std::size_t>(length));
  }
  va_end(again);
}

}  // namespace cli
