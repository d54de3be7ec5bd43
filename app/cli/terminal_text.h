#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

// Text that came from outside (a device's designation and version, its reply, another
// program's command line) made safe to show on a terminal: printable UTF-8 stays as it is;
// control characters (C0, DEL, C1), which could recolour, move the cursor or rewrite the
// operator's screen, and bytes that are not UTF-8 are shown escaped as \xNN, one per byte. A
// NUL becomes \x00 and so cannot cut a line either. Every text message of the command line
// passes device text through here; JSON escapes in its own way.
std::string terminalText(std::string_view text);

// What a device sent (its designation, its version), shown as terminalText shows text, with the
// text's own backslash doubled: a device that sends the four characters "\x41" shows as \\x41,
// never as the escape of 'A'. Where the text is the system's or our own (a path such as
// \\.\COM7), a backslash is only a backslash and terminalText leaves it alone.
std::string deviceText(std::string_view text);

// Raw bytes (a reply in the device's code page) with only printable ASCII kept as it is and the
// backslash doubled, as deviceText does.
std::string escapedBytes(std::string_view bytes);

}  // namespace cli
