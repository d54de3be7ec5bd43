/*
 * Turns the facts of a port's run into what the program gives out: a sentence for people, a JSON
 * object on one line and an exit code. toJson joins the name functions, reasonJson and bootJson,
 * with text quoted by jsonString. describe picks its sentence by reason and looks at kind only
 * when the reason is None, while the exit code goes by kind and, after an update, by boot. The
 * functions keep no state between calls, so their order is free.
 */
#include "app/cli/outcome.h"

#include <algorithm>
#include <cstdio>

#include "app/cli/terminal_text.h"
#include "link/reception.h"
#include "writer/checksum.h"

namespace cli {

// toJson writes these words as the outcome field, so a script that reads the JSON depends on their
// spelling.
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
  return "unknown";
}

// Null stands for NotAsked and NotAwaited, where the restart taught nothing. A caller must test
// the pointer before using it as text, as bootJson does.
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
  return nullptr;
}

// Where kind alone leaves it open whether a device was there, the gathered facts decide: LineGone
// with block 0 counts as met and with block -1 not, and for NotIdentified a single reply byte is
// enough.
bool metDevice(const Outcome& o) {
  switch (o.kind) {
    case Outcome::Kind::Updated:
    case Outcome::Kind::Identified:
    case Outcome::Kind::TransferFailed:
      return true;
    case Outcome::Kind::LineGone:
      return o.block >= 0;
    case Outcome::Kind::Interrupted:
      // The device had named itself, so the transfer had begun or was about to.
      return !o.device.empty() || !o.version.empty() || o.blocksAcknowledged > 0;
    case Outcome::Kind::NotIdentified:
      return !o.reply.empty();
    case Outcome::Kind::NotOpened:
      return false;
  }
  return false;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  // Goes by whole UTF-8 sequences, not bytes, so that a C1 control, two bytes long in UTF-8, is
  // seen as one code point below. Each turn moves on by at least one byte, also when the length is
  // 0.
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t codePoint = 0;
    const std::size_t length = utf8SequenceAt(text, at, codePoint);
    if (length == 0) {
      // Not UTF-8 (a holder's command line in another encoding, say): JSON must be, so the
      // byte becomes the replacement character, as a strict reader would show it anyway.
      out += "\\uFFFD";
      // Only one byte is skipped, so a valid character right behind a broken one is still kept.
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
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      // The loop variable is unsigned so that byte 0xFF prints as FF; a signed char would widen to
      // a negative int and print eight digits.
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string reasonJson(const Outcome& o) {
  switch (o.reason) {
    case Outcome::Reason::None:
      return "null";
    case Outcome::Reason::WrongReply:
      return "{\"kind\":\"wrong-reply\",\"block\":" + std::to_string(o.block) +
             ",\"expected\":" + jsonString(o.expectedHex) +
             ",\"received\":" + jsonString(o.receivedHex) + "}";
    case Outcome::Reason::Silence:
      return "{\"kind\":\"silence\",\"after_block\":" + std::to_string(o.block) + "}";
    case Outcome::Reason::FinalMarkMissing:
      return "{\"kind\":\"final-mark-missing\",\"after_block\":" + std::to_string(o.block) + "}";
    case Outcome::Reason::WriteFailed:
      return "{\"kind\":\"write-failed\",\"after_block\":" + std::to_string(o.block) + "}";
    case Outcome::Reason::ClosingUnconfirmed:
      return "{\"kind\":\"closing-unconfirmed\",\"after_block\":" + std::to_string(o.block) + "}";
    case Outcome::Reason::LineGone:
      // A negative block means the transfer had not begun, so after_block is null instead of a
      // number that looks like a block.
      return "{\"kind\":\"line-gone\",\"after_block\":" +
             (o.block >= 0 ? std::to_string(o.block) : std::string("null")) + "}";
    case Outcome::Reason::NotIdentified:
      // The reply is escaped twice: printable turns byte 0x1B into \x1B, then jsonString doubles
      // the backslash, so a JSON reader gets the text \x1B back. reply_hex gives the same bytes
      // without escapes. The length is the larger of the two counts, since reply may hold only the
      // beginning of what came: 12 bytes kept with a replyLength of 40 gives 40.
      return "{\"kind\":\"not-identified\",\"reply\":" + jsonString(printable(o.reply)) +
             ",\"reply_hex\":" + jsonString(writer::bytesToHex(o.reply)) +
             ",\"reply_length\":" + std::to_string(std::max(o.replyLength, o.reply.size())) +
             ",\"never_quiet\":" + (o.replyNeverQuiet ? "true" : "false") + "}";
    case Outcome::Reason::NotOpened:
      return "{\"kind\":\"not-opened\",\"system_reason\":" + jsonString(o.systemReason) + "}";
    case Outcome::Reason::Interrupted:
      return "{\"kind\":\"interrupted\"}";
  }
  return "null";
}

// After an update whose restart was awaited: what the device named then.
std::string bootJson(const Outcome& o) {
  // With no restart check asked for, the three keys are absent, not null; with NotAwaited they are
  // present and boot is null. The leading comma lets toJson append the result straight behind the
  // reason.
  if (o.boot == Outcome::Boot::NotAsked) return {};
  auto optional = [](const std::string& s) {
    return s.empty() ? std::string("null") : jsonString(s);
  };
  const char* boot = bootName(o.boot);
  return ",\"device_after\":" + optional(o.deviceAfter) +
         ",\"version_after\":" + optional(o.versionAfter) +
         ",\"boot\":" + (boot ? jsonString(boot) : std::string("null"));
}

// "updated, runs 8.5" and its warnings.
std::string updatedWords(const Outcome& o) {
  switch (o.boot) {
    case Outcome::Boot::NotAsked:
      return "updated";
    case Outcome::Boot::NotAwaited:
      return "updated (its restart was not awaited)";
    case Outcome::Boot::Confirmed:
      return "updated, runs " + deviceText(o.versionAfter);
    case Outcome::Boot::OtherVersion:
      return "updated, but WARNING: after its restart the device names firmware " +
             deviceText(o.versionAfter) + ", not " + o.expectedVersion +
             ": the new firmware may not run";
    case Outcome::Boot::Silent:
      return "updated, but WARNING: the device named no firmware after its restart: the new "
             "firmware may not run";
    case Outcome::Boot::Unconfirmed:
      return "updated, but its restart is unconfirmed: during the boot wait a device named "
             "firmware " +
             deviceText(o.versionAfter) +
             " (this device, whose new firmware may not run, or the next one put on the port)";
  }
  return "updated";
}

}  // namespace

std::string toJson(const Outcome& o) {
  char seconds[32];
  // Fixes three decimals, so 12.5 is written as 12.500.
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

std::string describe(const Outcome& o) {
  // Everything that came from the device goes through deviceText: it may hold escape
  // sequences that would rewrite the operator's screen.
  const std::string head = o.port + (o.node.empty() ? "" : " (" + o.node + ")") + ": ";
  // Left out only when name and version are both empty; if one is known, both are worded. The word
  // "before" marks this version as the one named ahead of the restart, since updatedWords may name
  // another one in the same sentence.
  const std::string device = o.device.empty() && o.version.empty()
                                 ? ""
                                 : " (device " + deviceText(o.device) + ", firmware " +
                                       deviceText(o.version) +
                                       (o.boot == Outcome::Boot::NotAsked ? "" : " before") + ")";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", o.seconds);
  switch (o.reason) {
    case Outcome::Reason::None:
      return head + (o.kind == Outcome::Kind::Updated ? updatedWords(o) : "identified") + device +
             (o.kind == Outcome::Kind::Updated
                  ? ", " + std::to_string(o.blocksAcknowledged) + " blocks in " + seconds
                  : "");
    case Outcome::Reason::WrongReply: {
      // After the last block the device adds "FZ" (465A) to the CRC.
      const bool final = o.expectedHex.size() == 8 && o.expectedHex.ends_with("465A");
      return head + "transfer failed" + device + ": wrong reply to block " +
             std::to_string(o.block) + ", expected " +
             (o.expectedHex.empty() ? "-" : o.expectedHex) +
             (final ? " (the CRC, then \"FZ\")" : "") + ", received " +
             (o.receivedHex.empty() ? "nothing (empty read)" : o.receivedHex);
    }
    case Outcome::Reason::Silence:
      return head + "transfer failed" + device + ": no reply to block " + std::to_string(o.block) +
             " for 3 s";
    case Outcome::Reason::FinalMarkMissing:
      return head + "transfer failed" + device + ": the device confirmed the last block (" +
             std::to_string(o.block) + ") without the closing mark \"FZ\"";
    case Outcome::Reason::WriteFailed:
      return head + "transfer failed" + device + ": the line stopped taking bytes after block " +
             std::to_string(o.block) + " (write time-out or the program was stopped)";
    case Outcome::Reason::ClosingUnconfirmed:
      return head + "transfer failed" + device + ": the device confirmed block " +
             std::to_string(o.block) +
             ", but the closing command may not have reached the device (\"PUSK\" was not "
             "reported written and gone out)";
    case Outcome::Reason::LineGone:
      // Block 0 already lies within the transfer. metDevice, reasonJson and exitCodeFor draw the
      // line at the same place, so a change here must be made there too, or the sentence and the
      // code disagree.
      return head + "line gone" +
             (o.block >= 0 ? " after block " + std::to_string(o.block) + device
                           : std::string(" before the device was identified")) +
             ": the device or its adapter went away (unplugged?)";
    case Outcome::Reason::NotIdentified: {
      // The larger count is the full length of the reply. With 100 bytes kept of 250 the note says
      // "the first 100 of 250 bytes"; with equal counts it is left out.
      const std::size_t length = std::max(o.replyLength, o.reply.size());
      const std::string shown =
          "\"" + escapedBytes(o.reply) + "\"" +
          (length > o.reply.size() ? " (the first " + std::to_string(o.reply.size()) + " of " +
                                         std::to_string(length) + " bytes)"
                                   : "");
      if (o.replyNeverQuiet) {
        return head + "no device identified: the device never went quiet (it was still sending " +
               "after " + std::to_string(serial::kReplyLimitTime.count()) + " ms or " +
               std::to_string(serial::kReplyLimitBytes / 1024) + " KiB); it began with " + shown;
      }
      return head + "no device identified: " +
             (o.reply.empty() ? std::string("no reply to VERS") : "reply " + shown);
    }
    case Outcome::Reason::NotOpened:
      return head + "could not open the port: " + terminalText(o.systemReason);
    case Outcome::Reason::Interrupted:
      return head + "interrupted after " + std::to_string(o.blocksAcknowledged) +
             " blocks; the port was released";
  }
  return o.port;
}

int exitCodeFor(const Outcome& o) {
  switch (o.kind) {
    case Outcome::Kind::Updated:
      // A Boot value without a case of its own leaves this switch and gets the unconfirmed code,
      // never 0.
      switch (o.boot) {
        case Outcome::Boot::NotAsked:
        case Outcome::Boot::Confirmed:
          return 0;
        case Outcome::Boot::NotAwaited:
        case Outcome::Boot::OtherVersion:
        case Outcome::Boot::Silent:
        case Outcome::Boot::Unconfirmed:
          break;
      }
      // Written, but whether the new firmware runs is not known: a script must not take it
      // for a success, nor for a failed transfer.
      return kRestartUnconfirmedExit;
    case Outcome::Kind::Identified:
      return 0;
    case Outcome::Kind::TransferFailed:
      return 1;
    case Outcome::Kind::LineGone:
      return o.block >= 0 ? 1 : 2;
    case Outcome::Kind::NotIdentified:
      return 2;
    case Outcome::Kind::NotOpened:
      return 3;
    case Outcome::Kind::Interrupted:
      return 130;
  }
  // A kind without a case counts as a failure, not as success.
  return 1;
}

int exitCodeFor(const std::vector<Outcome>& outcomes) {
  int code = 0;
  // A failure outranks an update whose restart was not confirmed: the failed device needs a
  // hand first.
  auto rank = [](int c) {
    // The codes' own numbers do not follow their weight, so they are compared by rank. Outcomes
    // giving 0, kRestartUnconfirmedExit and 1 have ranks 0, 1 and 2, and the run returns 1.
    switch (c) {
      case 130:
        return 5;
      case 3:
        return 4;
      case 2:
        return 3;
      case 1:
        return 2;
      case kRestartUnconfirmedExit:
        return 1;
      default:
        return 0;
    }
  };
  for (const Outcome& o : outcomes) {
    const int c = exitCodeFor(o);
    // An empty list leaves the code at 0. A code missing from the ranks above counts like 0 and
    // can't replace it, so a new exit code needs its own rank or the run reports success.
    if (rank(c) > rank(code)) code = c;
  }
  return code;
}

}  // namespace cli
