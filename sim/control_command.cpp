/*
 * Turns one line of control text into a Command or an error message. ParseCommand cuts off the
 * first word and hands the trimmed rest to a helper for that command, which checks the argument
 * and its range. Device options go on to ParseDeviceArgs, so they follow the same rules as there.
 * Bad input comes back as text in the result, with no command set.
 */
#include "control_command.h"

#include <charconv>

namespace devsim {
namespace {

constexpr std::uint32_t kMaxBannerCommandBytes = 1U << 20;
constexpr std::uint32_t kMaxHangupMs = 600'000;
// Below this a blinking port is hardly ever there long enough to open.
constexpr std::uint32_t kMinBlinkMs = 10;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Accepts plain digits that fill the whole text. "", "-1", "+5", "12x" and "4294967296" (one past
// the 32-bit range) all give nullopt.
std::optional<std::uint32_t> Count(std::string_view text) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

ParsedCommand Error(std::string message) {
  return {.command = std::nullopt, .error = std::move(message)};
}

// Both bounds are allowed values. A missing argument arrives as empty text, which Count refuses,
// so it gets the same message as a number out of range.
ParsedCommand CountCommand(CommandKind kind, std::string_view word, std::string_view arg,
                           std::uint32_t low, std::uint32_t high) {
  const auto n = Count(arg);
  if (!n || *n < low || *n > high) {
    return Error(std::string(word) + " needs a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high));
  }
  return {.command = Command{.kind = kind, .count = *n}, .error = {}};
}

// "blink ON_MS OFF_MS", or "blink off".
ParsedCommand BlinkCommand(std::string_view rest) {
  if (rest == "off") return {.command = Command{.kind = CommandKind::kSteady}};
  const auto words = SplitWords(rest);
  // Both stay empty on a wrong word count or an unclosed quote, so one check below covers every
  // bad form. "blink 200 50" gives count 200 and off_ms 50; "blink 5 50" is refused because 5 is
  // under the minimum.
  std::optional<std::uint32_t> on;
  std::optional<std::uint32_t> off;
  if (words && words->size() == 2) {
    on = Count((*words)[0]);
    off = Count((*words)[1]);
  }
  if (!on || !off || *on < kMinBlinkMs || *off < kMinBlinkMs || *on > kMaxHangupMs ||
      *off > kMaxHangupMs) {
    return Error("blink needs 'off', or ON_MS and OFF_MS, each from " +
                 std::to_string(kMinBlinkMs) + " to " + std::to_string(kMaxHangupMs));
  }
  return {.command = Command{.kind = CommandKind::kBlink, .count = *on, .off_ms = *off}};
}

// "device TEXT" names the device by its identification alone; "device --opt ..." takes device
// options as on the command line.
ParsedCommand DeviceCommand(std::string_view rest, const Options& line_options) {
  if (rest.empty()) return Error("device needs an identification or device options");
  ParsedArgs parsed;
  if (rest.starts_with("--")) {
    const auto words = SplitWords(rest);
    if (!words) return Error("unclosed quote or trailing backslash");
    // These views point into words, which has to stay alive until ParseDeviceArgs returns.
    const std::vector<std::string_view> args(words->begin(), words->end());
    parsed = ParseDeviceArgs(args, line_options);
  } else {
    // The text goes in as a single argument without SplitWords, so its inner blanks, quotes and
    // backslashes reach --id unchanged.
    const std::string_view args[] = {"--id", rest};
    parsed = ParseDeviceArgs(args, line_options);
  }
  if (!parsed.options) return Error(parsed.error);
  return {.command = Command{.kind = CommandKind::kDevice, .device = parsed.options->device},
          .error = {}};
}

}  // namespace

ParsedCommand ParseCommand(std::string_view text, const Options& line_options) {
  text = Trim(text);
  std::string_view word = text;
  std::string_view rest;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsBlank(text[i])) {
      word = text.substr(0, i);
      // Trimming again drops the whole run of blanks after the word: "hangup   50" leaves "50".
      rest = Trim(text.substr(i));
      break;
    }
  }
  if (word == "device") return DeviceCommand(rest, line_options);
  const bool bare = rest.empty();
  if (word == "absent" && bare) return {.command = Command{.kind = CommandKind::kAbsent}};
  if (word == "nul" && bare) return {.command = Command{.kind = CommandKind::kNul}};
  if (word == "banner") {
    return CountCommand(CommandKind::kBanner, word, rest, 1, kMaxBannerCommandBytes);
  }
  if (word == "hangup") return CountCommand(CommandKind::kHangup, word, rest, 0, kMaxHangupMs);
  if (word == "blink") return BlinkCommand(rest);
  // Reached only when an argument followed, since the bare forms returned above.
  if (word == "absent" || word == "nul") return Error(std::string(word) + " takes no argument");
  return Error("unknown command '" + std::string(word) + "'");
}

std::optional<std::vector<std::string>> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      // Tested before quotes and blanks, so an escaped quote doesn't toggle quoting and an escaped
      // blank doesn't end the word.
      if (++i == text.size()) return std::nullopt;
      word += text[i];
      in_word = true;
    } else if (c == '"') {
      quoted = !quoted;
      // Marks a word even with nothing in it, so a pair of quotes alone yields an empty word.
      in_word = true;
    } else if (IsBlank(c) && !quoted) {
      if (in_word) words.push_back(std::move(word));
      // A moved-from string has no guaranteed content, so it is cleared before reuse.
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quoted) return std::nullopt;
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace devsim
