/*
 * Words a run's outcome for the terminal and turns it into an exit code. describe puts the port in
 * front, picks the sentence by reason and takes from updatedWords what the restart showed.
 * exitCodeFor goes by kind and, after an update, by boot; its list overload keeps the weightiest
 * code of the run. Sentence and code read different fields, so whoever fills the outcome must set
 * kind and reason to match, or the two contradict each other.
 */
#include "app/cli/outcome_words.h"

#include <algorithm>
#include <cstdio>

#include "app/cli/terminal_text.h"
#include "link/reception.h"
#include "run/refusal_words.h"

namespace cli {

namespace {

// "updated, runs 8.5" and its warnings.
std::string updatedWords(const run::Outcome& o) {
  // Each wording starts with "updated", because the write itself succeeded whatever the restart
  // showed; only the rest of the sentence differs.
  switch (o.boot) {
    case run::Outcome::Boot::NotAsked:
      return "updated";
    case run::Outcome::Boot::NotAwaited:
      return "updated (its restart was not awaited)";
    case run::Outcome::Boot::Confirmed:
      return "updated, runs " + deviceText(o.versionAfter);
    case run::Outcome::Boot::OtherVersion:
      return "updated, but WARNING: after its restart the device names firmware " +
             deviceText(o.versionAfter) + ", not " + o.expectedVersion +
             ": the new firmware may not run";
    case run::Outcome::Boot::Silent:
      return "updated, but WARNING: the device named no firmware after its restart: the new "
             "firmware may not run";
    case run::Outcome::Boot::Unconfirmed:
      return "updated, but its restart is unconfirmed: during the boot wait a device named "
             "firmware " +
             deviceText(o.versionAfter) +
             " (this device, whose new firmware may not run, or the next one put on the port)";
  }
  return "updated";
}

}  // namespace

std::string describe(const run::Outcome& o) {
  // Everything that came from the device goes through deviceText: it may hold escape
  // sequences that would rewrite the operator's screen.
  const std::string head = o.port + (o.node.empty() ? "" : " (" + o.node + ")") + ": ";
  // One known field is enough to show both. Once a restart check was asked for, "before" tells
  // this version from the one that updatedWords names after the restart.
  const std::string device =
      o.device.empty() && o.version.empty()
          ? ""
          : " (device " + deviceText(o.device) + ", firmware " + deviceText(o.version) +
                (o.boot == run::Outcome::Boot::NotAsked ? "" : " before") + ")";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", o.seconds);
  switch (o.reason) {
    case run::Outcome::Reason::None:
      return head + (o.kind == run::Outcome::Kind::Updated ? updatedWords(o) : "identified") +
             device +
             (o.kind == run::Outcome::Kind::Updated
                  ? ", " + std::to_string(o.blocksAcknowledged) + " blocks in " + seconds
                  : "");
    case run::Outcome::Reason::WrongReply: {
      // After the last block the device adds "FZ" (465A) to the CRC.
      const bool final = o.expectedHex.size() == 8 && o.expectedHex.ends_with("465A");
      // Comes ahead of the general wording because it names the cause: the block and the CRCs are
      // left out, and the operator is pointed to the option instead. A count of 1 gives "1
      // question", 2 gives "2 questions".
      if (o.questionsAsImage > 0) {
        return head + "transfer failed" + device + ": the board took " +
               std::to_string(o.questionsAsImage) + " question" +
               (o.questionsAsImage == 1 ? "" : "s") +
               " as image data: it answers slower than --answer-within";
      }
      return head + "transfer failed" + device + ": wrong reply to block " +
             std::to_string(o.block) + ", expected " +
             (o.expectedHex.empty() ? "-" : o.expectedHex) +
             (final ? " (the CRC, then \"FZ\")" : "") + ", received " +
             (o.receivedHex.empty() ? "nothing (empty read)" : o.receivedHex);
    }
    case run::Outcome::Reason::Silence:
      return head + "transfer failed" + device + ": no reply to block " + std::to_string(o.block) +
             " for 3 s";
    case run::Outcome::Reason::FinalMarkMissing:
      return head + "transfer failed" + device + ": the device confirmed the last block (" +
             std::to_string(o.block) + ") without the closing mark \"FZ\"";
    case run::Outcome::Reason::WriteFailed:
      return head + "transfer failed" + device + ": the line stopped taking bytes after block " +
             std::to_string(o.block) + " (write time-out or the program was stopped)";
    case run::Outcome::Reason::ClosingUnconfirmed:
      return head + "transfer failed" + device + ": the device confirmed block " +
             std::to_string(o.block) +
             ", but the closing command may not have reached the device (\"PUSK\" was not "
             "reported written and gone out)";
    case run::Outcome::Reason::LineGone:
      // The device is named only from block 0 on; with -1 the line went away before there was one
      // to name. exitCodeFor makes the same cut.
      return head + "line gone" +
             (o.block >= 0 ? " after block " + std::to_string(o.block) + device
                           : std::string(" before the device was identified")) +
             ": the device or its adapter went away (unplugged?)";
    case run::Outcome::Reason::NotIdentified: {
      // reply may hold less than what arrived. Taking the larger count keeps the length from
      // falling below the bytes shown, for example 20 kept with a replyLength of 0 gives 20.
      const std::size_t length = std::max(o.replyLength, o.reply.size());
      const std::string shown =
          "\"" + escapedBytes(o.reply) + "\"" +
          (length > o.reply.size() ? " (the first " + std::to_string(o.reply.size()) + " of " +
                                         std::to_string(length) + " bytes)"
                                   : "");
      // Checked ahead of the plain reply, or a device that was still sending would be shown as
      // having given a finished answer.
      if (o.replyNeverQuiet) {
        return head + "no device identified: the device never went quiet (it was still sending " +
               "after " + std::to_string(serial::kReplyLimitTime.count()) + " ms or " +
               std::to_string(serial::kReplyLimitBytes / 1024) + " KiB); it began with " + shown;
      }
      return head + "no device identified: " +
             (o.reply.empty() ? std::string("no reply to VERS") : "reply " + shown);
    }
    case run::Outcome::Reason::NotOpened:
      // The refusal is put into words first and the whole text then goes through terminalText, so
      // whatever the words quote is covered too.
      return head + "could not open the port: " + terminalText(run::refusalText(o.refusal));
    case run::Outcome::Reason::Interrupted:
      return head + "interrupted after " + std::to_string(o.blocksAcknowledged) +
             " blocks; the port was released";
  }
  return o.port;
}

int exitCodeFor(const run::Outcome& o) {
  switch (o.kind) {
    case run::Outcome::Kind::Updated:
      // Only a restart that was confirmed, or not asked about, gives 0; a Boot value without a
      // case falls to the unconfirmed code.
      switch (o.boot) {
        case run::Outcome::Boot::NotAsked:
        case run::Outcome::Boot::Confirmed:
          return 0;
        case run::Outcome::Boot::NotAwaited:
        case run::Outcome::Boot::OtherVersion:
        case run::Outcome::Boot::Silent:
        case run::Outcome::Boot::Unconfirmed:
          break;
      }
      // Written, but whether the new firmware runs is not known: a script must not take it
      // for a success, nor for a failed transfer.
      return kRestartUnconfirmedExit;
    case run::Outcome::Kind::Identified:
      return 0;
    case run::Outcome::Kind::TransferFailed:
      return 1;
    case run::Outcome::Kind::LineGone:
      return o.block >= 0 ? 1 : 2;
    case run::Outcome::Kind::NotIdentified:
      return 2;
    case run::Outcome::Kind::NotOpened:
      return 3;
    case run::Outcome::Kind::Interrupted:
      return 130;
  }
  return 1;
}

int exitCodeFor(const std::vector<run::Outcome>& outcomes) {
  int code = 0;
  // A failure outranks an update whose restart was not confirmed: the failed device needs a
  // hand first.
  auto rank = [](int c) {
    // A plain maximum would be wrong: kRestartUnconfirmedExit is 4, yet it weighs least of the
    // failures. Codes 4 and 1 have ranks 1 and 2, so the run returns 1; add a 3 and it returns 3.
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
  for (const run::Outcome& o : outcomes) {
    const int c = exitCodeFor(o);
    // A code without a rank of its own counts like 0 and is dropped, so a new code must be added
    // above. No outcomes at all give 0.
    if (rank(c) > rank(code)) code = c;
  }
  return code;
}

}  // namespace cli
