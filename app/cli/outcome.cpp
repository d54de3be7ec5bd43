#include "app/cli/outcome.h"

#include <cstdio>

#include "writer/checksum.h"

namespace cli {

const char* kindName(Outcome::Kind kind) {
  switch (kind) {
    case Outcome::Kind::Updated:
      return "updated";
    case Outcome::Kind::Identified:
      return "identified";
    case Outcome::Kind::TransferFailed:
      return "transfer-failed";
    case Outcome::Kind::NotIdentified:
      return "not-identified";
    case Outcome::Kind::NotOpened:
      return "not-opened";
    case Outcome::Kind::Interrupted:
      return "interrupted";
  }
  return "unknown";
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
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
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

namespace {

// A reply may hold any bytes; show printable ASCII as it is and the rest as \xNN.
std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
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
    case Outcome::Reason::WriteFailed:
      return "{\"kind\":\"write-failed\",\"after_block\":" + std::to_string(o.block) + "}";
    case Outcome::Reason::NotIdentified:
      return "{\"kind\":\"not-identified\",\"reply\":" + jsonString(printable(o.reply)) +
             ",\"reply_hex\":" + jsonString(writer::bytesToHex(o.reply)) + "}";
    case Outcome::Reason::NotOpened:
      return "{\"kind\":\"not-opened\",\"system_reason\":" + jsonString(o.systemReason) + "}";
    case Outcome::Reason::Interrupted:
      return "{\"kind\":\"interrupted\"}";
  }
  return "null";
}

}  // namespace

std::string toJson(const Outcome& o) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", o.seconds);
  auto optional = [](const std::string& s) {
    return s.empty() ? std::string("null") : jsonString(s);
  };
  return "{\"port\":" + jsonString(o.port) + ",\"outcome\":" + jsonString(kindName(o.kind)) +
         ",\"device\":" + optional(o.device) + ",\"version\":" + optional(o.version) +
         ",\"blocks_acknowledged\":" + std::to_string(o.blocksAcknowledged) +
         ",\"seconds\":" + seconds + ",\"reason\":" + reasonJson(o) + "}";
}

std::string describe(const Outcome& o) {
  const std::string device = o.device.empty() && o.version.empty()
                                 ? ""
                                 : " (device " + o.device + ", firmware " + o.version + ")";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", o.seconds);
  switch (o.reason) {
    case Outcome::Reason::None:
      return o.port + ": " + (o.kind == Outcome::Kind::Updated ? "updated" : "identified") +
             device +
             (o.kind == Outcome::Kind::Updated
                  ? ", " + std::to_string(o.blocksAcknowledged) + " blocks in " + seconds
                  : "");
    case Outcome::Reason::WrongReply:
      return o.port + ": transfer failed" + device + ": wrong reply to block " +
             std::to_string(o.block) + ", expected " +
             (o.expectedHex.empty() ? "-" : o.expectedHex) + ", received " +
             (o.receivedHex.empty() ? "nothing (empty read)" : o.receivedHex);
    case Outcome::Reason::Silence:
      return o.port + ": transfer failed" + device + ": no answer after block " +
             std::to_string(o.block) + " for three ticks";
    case Outcome::Reason::WriteFailed:
      return o.port + ": transfer failed" + device +
             ": the line stopped taking bytes after block " + std::to_string(o.block) +
             " (write time-out or the program was stopped)";
    case Outcome::Reason::NotIdentified:
      return o.port + ": no device identified: " +
             (o.reply.empty() ? std::string("no reply to VERS")
                              : "reply \"" + printable(o.reply) + "\"");
    case Outcome::Reason::NotOpened:
      return o.port + ": could not open the port: " + o.systemReason;
    case Outcome::Reason::Interrupted:
      return o.port + ": interrupted after " + std::to_string(o.blocksAcknowledged) +
             " blocks; the port was released";
  }
  return o.port;
}

int exitCodeFor(const std::vector<Outcome>& outcomes) {
  int code = 0;
  auto rank = [](int c) {
    switch (c) {
      case 130:
        return 4;
      case 3:
        return 3;
      case 2:
        return 2;
      case 1:
        return 1;
      default:
        return 0;
    }
  };
  for (const Outcome& o : outcomes) {
    int c = 0;
    switch (o.kind) {
      case Outcome::Kind::Updated:
      case Outcome::Kind::Identified:
        c = 0;
        break;
      case Outcome::Kind::TransferFailed:
        c = 1;
        break;
      case Outcome::Kind::NotIdentified:
        c = 2;
        break;
      case Outcome::Kind::NotOpened:
        c = 3;
        break;
      case Outcome::Kind::Interrupted:
        c = 130;
        break;
    }
    if (rank(c) > rank(code)) code = c;
  }
  return code;
}

}  // namespace cli
