#include "line/heard_answer.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "probe/device_probe.h"

namespace line {

namespace {

constexpr char kWord[] = "quorvandell";

bool asciiAlnum(unsigned char c) {
  return c < 0x80 && std::isalnum(c) != 0;
}

char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Where the identification word begins as the probe reads it: a word of its own, after
// nothing but stray bytes that are no letter or digit.
std::size_t findWord(const std::string& bytes) {
  const std::string word(kWord);
  for (auto from = bytes.begin();;) {
    const auto it = std::search(from, bytes.end(), word.begin(), word.end(),
                                [](char a, char b) { return lower(a) == b; });
    if (it == bytes.end()) return std::string::npos;
    const auto at = static_cast<std::size_t>(it - bytes.begin());
    const bool startsWord = at == 0 || !asciiAlnum(static_cast<unsigned char>(bytes[at - 1]));
    if (startsWord && probe::identification(bytes.substr(at))) return at;
    from = it + 1;
  }
}

// The reply ends in the identification word, or in enough of its beginning to be it cut short
// ("\0QUORV"): the rest of the answer may be on its way.
bool endsInWordBegun(const std::string& bytes) {
  const std::string word(kWord);
  std::size_t start = bytes.size();
  while (start > 0 && asciiAlnum(static_cast<unsigned char>(bytes[start - 1]))) --start;
  const std::size_t n = bytes.size() - start;
  if (n < 4 || n > word.size()) return false;
  return std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end(), word.begin(),
                    [](char a, char b) { return lower(a) == b; });
}

}  // namespace

bool isLineNoise(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == 0xFF;
}

std::string meantWord(const std::string& word) {
  std::string w = word;
  // Stray bytes before it first (line noise glued onto the word), then its end.
  w.erase(w.begin(), std::find_if(w.begin(), w.end(), [](char c) {
            return asciiAlnum(static_cast<unsigned char>(c));
          }));
  const auto control = std::find_if(w.begin(), w.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F;
  });
  w.erase(control, w.end());
  while (!w.empty() && !asciiAlnum(static_cast<unsigned char>(w.back()))) w.pop_back();
  return w;
}

bool namesVersion(const std::string& received, const std::string& version) {
  return meantWord(received) == meantWord(version);
}

HeardAnswer readAnswer(const std::string& bytes, bool cut) {
  HeardAnswer a;
  const auto meaningful =
      static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) {
        return !isLineNoise(static_cast<unsigned char>(c));
      }));
  if (meaningful < kMeaningfulBytes) return a;
  a.kind = HeardAnswer::Kind::Other;
  const std::size_t start = findWord(bytes);
  if (start == std::string::npos) {
    a.ourWord = !cut && endsInWordBegun(bytes);
    return a;
  }
  a.fromWord = bytes.substr(start);
  const std::optional<probe::Identification> id = probe::identification(a.fromWord);
  a.received.designation = id->designation;
  a.received.version = id->version;
  // A second answer glued on without a pause ("8.5QUORVANDELL A2 8.5") is no part of the
  // version.
  const std::string word(kWord);
  const auto glued = std::search(a.received.version.begin(), a.received.version.end(), word.begin(),
                                 word.end(), [](char x, char y) { return lower(x) == y; });
  a.received.version.erase(glued, a.received.version.end());
  a.meant = {meantWord(a.received.designation), meantWord(a.received.version)};
  a.ourWord = true;
  // The word alone, or without a version (an answer cut at a space looks so), or a device
  // still talking: nobody named a device as a whole, and nothing is written on a guess.
  if (cut || a.meant.designation.empty() || a.meant.version.empty()) return a;
  a.kind = HeardAnswer::Kind::Ours;
  return a;
}

}  // namespace line
