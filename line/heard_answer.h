#pragma once

#include <string>

namespace line {

// What a device of ours says it is. Compared as the device means it (see meantWord); shown
// and recorded as received.
struct Identity {
  std::string designation;
  std::string version;
  friend bool operator==(const Identity&, const Identity&) = default;
};

// One reply to the line's "VERS", read as the device means it.
//
// A line carries more than answers: a break when a board is plugged in, a stray byte from
// running firmware, a CR LF that the device ends its words with. None of that may make a
// running device look new (it would be written) or an old one look current (it would be
// missed), so an answer is read for its meaning:
// - a reply with fewer than kMeaningfulBytes bytes that are not line noise (control bytes, DEL,
//   0xFF) is noise: it answers nothing;
// - the identification word is read by the probe's own rule (the first word of what follows,
//   any case), so the line and the update never disagree on whom they met; stray bytes before
//   it are dropped, but a word that only contains it ("QUORVANDELL-PSU") is not it;
// - each word ends at a control byte, and its bytes before and after that are not ASCII letters
//   or digits are dropped, so "8.5\r\n", "8.5.", "8.5\xff" and "\xff8.5" all name 8.5.
// A byte glued onto a version that looks like part of it ("8.55") cannot be told from a
// version, and is not.
struct HeardAnswer {
  enum class Kind {
    Noise,  // too little to be anyone's answer
    Ours,   // a device of ours named itself: `meant` and `received`
    Other,  // a whole answer that names no device of ours (or a reply cut mid-stream)
  };
  Kind kind = Kind::Noise;
  // The identification word began it, though the answer names no device as a whole: the rest
  // may still come, or the device did not stop talking (`received` holds what it named).
  bool ourWord = false;
  Identity meant;     // compared
  Identity received;  // shown and recorded
  // The answer from the identification word on, for the update's own question: the update
  // starts from what the device said, without the stray bytes before it.
  std::string fromWord;
};

inline constexpr std::size_t kMeaningfulBytes = 5;

// `cut`: the device was still talking when the link stopped waiting; such a reply names no
// device, whatever it begins with.
HeardAnswer readAnswer(const std::string& bytes, bool cut);

// A word as the device means it: up to its first control byte, without the bytes before and
// after that are not ASCII letters or digits.
std::string meantWord(const std::string& word);

// A byte that is line noise, never part of anyone's words: control bytes, DEL, 0xFF.
bool isLineNoise(unsigned char c);

// Whether a version as received names `version` (the edition's).
bool namesVersion(const std::string& received, const std::string& version);

}  // namespace line
