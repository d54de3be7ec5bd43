/*
 * Turns the result of one port's run into fixed names and a JSON object without raw line breaks.
 * toJson builds the object and takes fragments from reasonJson and bootJson; the record's texts
 * pass through jsonString, so the fragments can be joined as plain strings. metDevice answers a
 * separate question from the same record: whether a device showed itself during the run. Nothing
 * here keeps state between calls.
 */
#include "run/outcome.h"

#include <algorithm>
#include <cstdio>

#include "elements/utf8.h"
#include "run/refusal_words.h"
#include "writer/checksum.h"

namespace run {

const char* kindName(Outcome::Kind kind) {
  switch (kind) {
    case Outcome::Kind::Updated:
      return "updated";
    case Outcome::Kind::Identified:
      return "identified";
    case Outcome::Kind::TransferFailed:
      return "transfer-failed";
    case Outcome::Kind::LineGone:
      return "line-gone";
    case Outcome::Kind::NotIdentified:
      return "not-identified";
    case Outcome::Kind::NotOpened:
      return "not-opened";
    case Outcome::Kind::Interrupted:
      return "interrupted";
  }
  // Reached only by a value outside the listed kinds. The switch has no default, so a compiler
  // that warns about unhandled enumerators points here when a kind is added.
  return "unknown";
}

const char* bootName(Outcome::Boot boot) {
  switch (boot) {
    case Outcome::Boot::Confirmed:
      return "confirmed";
    case Outcome::Boot::OtherVersion:
      return "other-version";
    case Outcome::Boot::Silent:
      return "silent";
    case Outcome::Boot::Unconfirmed:
      return "unconfirmed";
    case Outcome::Boot::NotAsked:
    case Outcome::Boot::NotAwaited:
      break;
  }
  // No name for a restart that was not asked about or not awaited: callers must test for null
  // before they make a string of it.
  return nullptr;
}

bool metDevice(const Outcome& o) {
  switch (o.kind) {
    case Outcome::Kind::Updated:
    case Outcome::Kind::Identified:
    case Outcome::Kind::TransferFailed:
      return true;
    case Outcome::Kind::LineGone:
      // A negative block means that no block number is known, which reasonJson writes as null.
      return o.block >= 0;
    case Outcome::Kind::Interrupted:
      // The device had named itself, so the transfer had begun or was about to.
      return !o.device.empty() || !o.version.empty() || o.blocksAcknowledged > 0;
    case Outcome::Kind::NotIdentified:
      // Any byte received counts, even though the reply did not name a device of ours.
      return !o.reply.empty();
    case Outcome::Kind::NotOpened:
      return false;
  }
  return false;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t codePoint = 0;
    const std::size_t length = elements::utf8SequenceAt(text, at, codePoint);
    if (length == 0) {
      // Not UTF-8 (a holder's command line in another encoding, say): JSON must be, so the
      // byte becomes the replacement character, as a strict reader would show it anyway.
      out += "\\uFFFD";
      // Only one byte is skipped, so the next one is examined afresh: 0xFF followed by 'A' gives
      // the replacement escape and then a plain A.
      ++at;
      continue;
    }
    switch (codePoint) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // C0, DEL and C1 controls escaped: a JSON line shown on a terminal stays harmless.
        if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F)) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(codePoint));
          out += buf;
        } else {
          out.append(text, at, length);
        }
    }
    at += length;
  }
  return out + "\"";
}

namespace {

// A reply in JSON: printable ASCII as it is and the rest as \xNN, upper case as it has always
// been there; the reply's own backslash doubled, so that "\x41" sent by the device is not read
// as the escape of 'A'.
std::string printable(const std::string& bytes) {
  std::string out;
  // Unsigned, so that bytes from 0x80 up compare as large values and print as two hex digits, not
  // as a sign-extended number.
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// Chosen by o.reason alone, not by o.kind. Each case gives a complete JSON value, an object or
// null, that toJson puts after "reason" unchanged.
std::string reasonJson(const Outcome& o) {
  switch (o.reason) {
    case Outcome::Reason::None:
      return "null";
    case Outcome::Reason::WrongReply:
      return "{\"kind\":\"wrong-reply\",\"block\":" + std::to_string(o.block) +
             ",\"expected\":" + jsonString(o.expectedHex) +
             ",\"received\":" + jsonString(o.receivedHex) +
             (o.questionsAsImage > 0
                  ? ",\"questions_taken_as_image\":" + std::to_string(o.questionsAsImage)
                  : std::string()) +
             "}";
    case Outcome::Reason::Silence:
      return "{\"kind\":\"silence\",\"after_block\":" + std::to_string(o.block) + "}";
    case Outcome::Reason::FinalMarkMissing:
      return "{\"kind\":\"final-mark-missing\",\"after_block\":" + std::to_string(o.block) + "}";
    case Outcome::Reason::WriteFailed:
      return "{\"kind\":\"write-failed\",\"after_block\":" + std::to_string(o.block) + "}";
    case Outcome::Reason::ClosingUnconfirmed:
      return "{\"kind\":\"closing-unconfirmed\",\"after_block\":" + std::to_string(o.block) + "}";
    case Outcome::Reason::LineGone:
      return "{\"kind\":\"line-gone\",\"after_block\":" +
             (o.block >= 0 ? std::to_string(o.block) : std::string("null")) + "}";
    case Outcome::Reason::NotIdentified:
      // printable's backslashes are doubled again by jsonString: byte 0x01 becomes \x01, then
      // \\x01 in the JSON, and a JSON reader gets \x01 back. The length is never given below the
      // bytes held: replyLength 0 with 5 bytes gives 5, while 300 with 64 bytes gives 300.
      return "{\"kind\":\"not-identified\",\"reply\":" + jsonString(printable(o.reply)) +
             ",\"reply_hex\":" + jsonString(writer::bytesToHex(o.reply)) +
             ",\"reply_length\":" + std::to_string(std::max(o.replyLength, o.reply.size())) +
             ",\"never_quiet\":" + (o.replyNeverQuiet ? "true" : "false") + "}";
    case Outcome::Reason::NotOpened:
      return "{\"kind\":\"not-opened\",\"system_reason\":" + jsonString(refusalText(o.refusal)) +
             "}";
    case Outcome::Reason::Interrupted:
      return "{\"kind\":\"interrupted\"}";
  }
  return "null";
}

// After an update whose restart was awaited: what the device named then.
std::string bootJson(const Outcome& o) {
  // Empty means that the three fields are left out altogether; NotAwaited keeps them and gives
  // "boot" as null. The text otherwise starts with its own comma, so toJson can append it in both
  // cases.
  if (o.boot == Outcome::Boot::NotAsked) return {};
  auto optional = [](const std::string& s) {
    return s.empty() ? std::string("null") : jsonString(s);
  };
  const char* boot = bootName(o.boot);
  return ",\"device_after\":" + optional(o.deviceAfter) +
         ",\"version_after\":" + optional(o.versionAfter) +
         ",\"boot\":" + (boot ? jsonString(boot) : std::string("null"));
}

}  // namespace

std::string toJson(const Outcome& o) {
  char seconds[32];
  // Goes into the object unquoted, as a number with three decimals: 2.5 is written as 2.500.
  std::snprintf(seconds, sizeof seconds, "%.3f", o.seconds);
  auto optional = [](const std::string& s) {
    return s.empty() ? std::string("null") : jsonString(s);
  };
  return "{\"port\":" + jsonString(o.port) + ",\"node\":" + optional(o.node) +
         ",\"outcome\":" + jsonString(kindName(o.kind)) + ",\"device\":" + optional(o.device) +
         ",\"version\":" + optional(o.version) +
         ",\"blocks_acknowledged\":" + std::to_string(o.blocksAcknowledged) +
         ",\"seconds\":" + seconds + ",\"reason\":" + reasonJson(o) + bootJson(o) + "}";
}

}  // namespace run
