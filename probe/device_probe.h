#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "elements/points.h"

namespace probe {

// What the probe sends to ask a device who it is.
inline constexpr std::string_view kQuery = "VERS";

// A device of ours as one reply chunk names it (code page 1251, as received).
struct Identification {
  std::string word;  // the identification word, as received
  std::string designation;
  std::string version;
};

// The probe's rule for one reply chunk, on its own: word 1 must be the identification word
// (any case), words 2 and 3 are the designation and the version. nullopt when the chunk names
// no device of ours. Every front end that asks "VERS" judges the answer by this.
std::optional<Identification> identification(const std::string& chunk);

// Asks the device on a freshly opened port who it is ("VERS") and judges each reply chunk
// on its own: word 1 must be the identification word, words 2 and 3 are the designation
// and the firmware version. Once a device is identified, Mode is 1 for the rest of the run.
class DeviceProbe {
 public:
  DeviceProbe();

  // Inputs.
  void doPortOpened(const elements::Value& portNumber);  // 0: the open failed
  void doPortChosen(const elements::Value& v);           // passed on to onOpenPort
  void doReply(const elements::Value& chunk);
  // A reply the link cut because the device never went quiet: judged as naming no device,
  // whatever it begins with, since what follows it would be taken for answers to the image.
  void doReplyCut(const elements::Value& chunk);

  // Outputs.
  elements::Output onSend;      // "VERS"
  elements::Output onStatus;    // the status line text (code page 1251)
  elements::Output onOpenPort;  // the value of doPortChosen
  elements::Output onNotFound;  // empty, the whole chunk, or word 1
  elements::Output onFound;     // word 1 as received

  // Data output.
  std::int32_t Mode() const { return mode_; }

  // The words of the chunk judged last: identification word, designation, version.
  const std::array<std::string, 3>& words() const { return words_; }

  static const std::string& notFoundText();
  static const std::string& statusFormat();

 private:
  void notFound(const elements::Value& why);
  std::array<std::string, 3> words_;
  std::int32_t mode_ = 0;
};

// Cuts the first three space-separated words from a chunk; consecutive spaces give empty
// words and text after the third word is dropped.
std::array<std::string, 3> splitWords(const std::string& chunk);

// Replaces %1 and %2 of the format by the two values, exactly as given.
std::string formatStatus(const std::string& format, const std::string& v1, const std::string& v2);

}  // namespace probe
