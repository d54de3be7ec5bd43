#pragma once

#include <cstdio>

namespace cli {

#if defined(__MINGW32__)
#define CLI_PRINTF_FORMAT(string_at, first_argument) \
  __attribute__((format(gnu_printf, string_at, first_argument)))
#else
#define CLI_PRINTF_FORMAT(string_at, first_argument) \
  __attribute__((format(printf, string_at, first_argument)))
#endif

// Writes the formatted text, UTF-8 as the program holds every text, to `stream`. A Windows
// console shows it whatever its code page (a Russian one is 866): it gets the text as UTF-16
// through the console's own call. A pipe, a file and every terminal on Linux get the UTF-8
// bytes. Errors show in ferror(stream) where the stream itself wrote.
void printText(std::FILE* stream, const char* format, ...) CLI_PRINTF_FORMAT(2, 3);

// The same for text that is already made, written whole; false when it was not.
bool writeText(std::FILE* stream, const char* text, std::size_t length);

}  // namespace cli
